/*
 * Streams audio on two sound channels, driven by the commands RpcCallBack gets through tqsd. A
 * channel is opened by path or by disc sector, its header is read and its two-half buffer
 * preloaded; play then starts an AutoDMA over that buffer. A transfer interrupt flags its channel
 * in s_uiOperate and wakes the one refill thread, which writes the next data into the half not
 * being played. Loop, pause, volume and end requests travel in the same flag words, while
 * s_iamData holds each channel's state. ModuleStart has to run first, then command 0x10000 to set
 * volumes and the disc read mode.
 */
#include "runtime/iop/ads/ads.h"

#include <cstdio>
#include <cstring>

#include "runtime/iop/sd.h"
#include "runtime/iop/tqsd.h"
#include "runtime/log/log.h"

namespace ads {

// The reply word of the last command. RpcCallBack returns its address, so it must outlive the
// call, and the next command overwrites it.
int32_t s_iRpcRet;
uint32_t s_uiTransPcmDataToEEAddr;
// Progress of one PCM copy request: 0 none, 1 requested by command 0x3100000, 2 taken by an
// interrupt, 3 handed to the SIF DMA, 4 copied. A new request is accepted at 0 or 4.
uint8_t s_ucTransPcmDataToEE;
uint8_t s_cdrm[4];
// Flag bits per channel, written by the RPC commands, the DMA interrupt and the refill thread.
// Stopping or freeing a channel clears its whole word, the loop flag included.
uint32_t s_uiOperate[kChannels];
Stream s_iamData[kChannels];
Threads s_iemData;
int32_t t_refills;
uint32_t t_last_fill;

// Bit 31 of the type word means the sound data starts on the second sector of the file; otherwise
// it follows the 40 header bytes directly.
int32_t seek_data(const Stream& s) { return (TypeWord(s) & 0x80000000u) ? 2048 : 40; }

// The argument is the destination address the copy was started with, so a completion that belongs
// to another address does not mark the present request as done.
void _PcmDataSendCallback(void* argument) {
  if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument)) == s_uiTransPcmDataToEEAddr)
    s_ucTransPcmDataToEE = 4;
}

namespace {

// These numbers have their lowest bit clear, so OR-ing in 0 or 1 picks the core: kBvolL | 1 is
// 0x0F81.
enum : uint32_t {
  kMmix = 0x0800,
  kMvolL = 0x0980,
  kMvolR = 0x0A80,
  kEvolL = 0x0B80,
  kEvolR = 0x0C80,
  kBvolL = 0x0F80,
  kBvolR = 0x1080,
  kEea = 0x1D00,
};
// A smaller number is more urgent on the IOP. The RPC thread drops from 25 to 86, behind the
// refill thread (82) and the set-up thread (84), when it needs them to run, and then goes back to
// 25.
constexpr int kRpcPriority = 25;
constexpr int kLowPriority = 86;
constexpr int kRefillPriority = 82;
constexpr int kSetupPriority = 84;
constexpr int kSector = 2048;

// Set when the refill thread is created and shared by both channels, as one thread serves them.
bool g_lsn_kind;  // the refill thread serves sector streams
// Decides the turn when both channels have an interrupt pending.
int g_last_served;
bool g_warned_header[kChannels];  // a set-up by path has logged its first short header read
// Short reads of a set-up by path, one a pass, and the IOP time of the first of them.
int g_setup_fails[kChannels];
// Meaningful only while g_setup_fails of the channel is above 0; the first failure of a run sets
// it.
uint64_t g_setup_since[kChannels];
iopk::SifDmaData g_pcm_dma;

// Copied bytewise because neither the header nor a command's data has to be aligned for a 32-bit
// load.
uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// A word the caller did not send reads as 0: with size 8, indexes 0 and 1 are real and index 2
// gives 0. Commands therefore see a missing buffer size or loop switch as 0.
uint32_t arg(const void* data, int size, int index) {
  if (!data || size < (index + 1) * 4) return 0;
  return rd32(static_cast<const uint8_t*>(data) + index * 4);
}
uint8_t* ptr(uint32_t address) { return static_cast<uint8_t*>(iopk::Ptr(address)); }

void set_bvol(int ch, uint16_t l, uint16_t r) {
  sd::SetParam(kBvolL | ch, l);
  sd::SetParam(kBvolR | ch, r);
}
// Hands over both halves as one block. The hardware moves between them while the refill thread
// rewrites the half that is not being read.
void start_autodma(int ch) {
  Stream& s = s_iamData[ch];
  sd::BlockTrans(ch, 0x10, s.buffer, static_cast<uint32_t>(2 * s.half_size), 0);
}
// Stops the transfer and mutes the channel, but keeps its file and buffer, so that play can start
// it again. Pending volume, pause, loop and end requests are dropped.
void stop_channel(int ch, int32_t state) {
  sd::BlockTrans(ch, 2, 0, 0, 0);
  set_bvol(ch, 0, 0);
  s_iamData[ch].state = state;
  s_uiOperate[ch] = 0;
}
uint32_t buffer_bytes(const Stream& s) { return static_cast<uint32_t>(2 * s.half_size); }

// Retries `attempt` after scheduling steps until it succeeds or about a second of IOP time has
// passed; a damaged disc would otherwise hold the sound driver's RPC thread for good.
template <typename F>
bool retry(F attempt) {
  const uint64_t begin = iopk::Now();
  for (int tries = 0; tries < kMaxTries; ++tries) {
    if (attempt()) return true;
    // The time is checked after an attempt, so a slow first attempt still counts if it succeeds.
    if (iopk::Now() - begin >= iopk::kCyclesPerSecond) break;
    iopk::CdDiskReady(0);
    iopk::WaitNextEvent();
  }
  return false;
}

// True means the drive took the read, not that the data has arrived; the set-up pass asks CdSync
// before it uses the buffer.
bool read_sectors(uint32_t lsn, uint32_t count, uint32_t address) {
  return retry([&] { return iopk::CdRead(lsn, count, ptr(address), s_cdrm) == 1; });
}

// The interrupt handler is removed before the buffer goes, since it takes copy addresses from
// s.buffer. A running transfer is not stopped here, so callers with a playing channel stop it
// first. The header stays behind and is what install_intr may look at on the next set-up.
void free_channel(int ch) {
  Stream& s = s_iamData[ch];
  if (s.file >= 0) iopk::Close(s.file);
  s.file = -1;
  sd::SetTransIntrHandler(ch, nullptr, nullptr);
  if (s.buffer) iopk::FreeSysMemory(s.buffer);
  s.buffer = 0;
  s.state = kFree;
  s_uiOperate[ch] = 0;
}

// One line naming the channel, what failed and on what (a path or a sector run).
void give_up(int ch, const char* what, const char* subject) {
  // After this the channel is kFree with no file or buffer, so a caller has to leave the channel
  // alone and go on.
  plat_log("ads: channel %d: %s of %s failed, giving up", ch, what, subject);
  free_channel(ch);
}

int dma_intr(int ch) {
  // Bit 24 of the status tells which half the transfer is in. With half_size 4096 and bit value 1,
  // the copy below takes buffer + 4096 while refill writes buffer + 0.
  const uint32_t half = (sd::BlockTransStatus(ch) >> 24) & 1;
  // Once the refill thread has ended there is nobody to wake, and no flag is left for a later one.
  if (s_iemData.refill_running) {
    s_uiOperate[ch] |= kOpIntr;
    iopk::iWakeupThread(s_iemData.refill_id);
  }
  // The request names no channel: whichever channel interrupts first takes it, and moving to 2
  // keeps the other from taking it too.
  if (s_ucTransPcmDataToEE == 1) {
    s_ucTransPcmDataToEE = 2;
    const Stream& s = s_iamData[ch];
    g_pcm_dma.source = ptr(s.buffer + half * static_cast<uint32_t>(s.half_size));
    g_pcm_dma.dest = s_uiTransPcmDataToEEAddr;
    g_pcm_dma.size = static_cast<uint32_t>(s.half_size);
    g_pcm_dma.attr = 0;
    int old = 0;
    iopk::CpuSuspendIntr(&old);
    iopk::FlushDcache();
    iopk::SifSetDmaIntr(&g_pcm_dma, 1, _PcmDataSendCallback, reinterpret_cast<void*>(uintptr_t{s_uiTransPcmDataToEEAddr}));
    iopk::CpuResumeIntr(old);
    s_ucTransPcmDataToEE = 3;
  }
  return 1;
}

}  // namespace

int adsDmaIntr0(int, void*) { return dma_intr(0); }
int adsDmaIntr1(int, void*) { return dma_intr(1); }

namespace {

// An open looks at the type word's low half; a set-up at the whole word (still the previous
// stream's header then).
void install_intr(int ch, uint32_t mask) {
  if ((TypeWord(s_iamData[ch]) & mask) != 0x10) sd::SetTransIntrHandler(ch, ch ? adsDmaIntr1 : adsDmaIntr0, nullptr);
}

// Seeks and waits, one scheduling step per try, until the file reports no operation in progress.
void seek_wait(int32_t file, int32_t offset) {
  iopk::Lseek(file, offset, 0);
  // The wait is bounded and its end is not reported; if the file is still busy, the preload that
  // follows has to notice the short read.
  for (int tries = 0; tries < kMaxTries; ++tries) {
    int status = 0;
    iopk::Ioctl(file, 1, &status);
    if (status == 0) return;
    iopk::WaitNextEvent();
  }
}

void warn_open(int ch, const char* path) { plat_log("ads: channel %d: cannot open %s, retrying", ch, path); }
void warn_header(int ch, const char* path) {
  plat_log("ads: channel %d: short header read of %s, retrying", ch, path);
}

// The header as read, field by field: the player checks nothing in it but the type word.
void print_info(const Stream& s) {
  const auto word = [&s](int i) { return static_cast<int32_t>(rd32(s.header + 4 * i)); };
  // The tags are four bytes without a terminator, hence the %.4s in the output.
  const char* tag = reinterpret_cast<const char*>(s.header);
  iopk::Printf("====================================\n");
  iopk::Printf("           ADS file info\n");
  iopk::Printf("====================================\n");
  iopk::Printf("%.4s : size %d\n", tag, word(1));
  iopk::Printf("  iType(0:PCM big, 1:PCM little, 2:ADPCM) : %d\n", word(2));
  iopk::Printf("  rate : %d\n", word(3));
  iopk::Printf("  channels : %d\n", word(4));
  iopk::Printf("  interleave size : %d\n", word(5));
  iopk::Printf("  interleave start block address : %d\n", word(6));
  iopk::Printf("  interleave end block address : %d\n", word(7));
  iopk::Printf("%.4s : size %d\n", tag + 32, word(9));
  iopk::Printf("====================================\n");
}

// Reads min(data size, buffer) bytes from the file's current position into the buffer; the
// buffer is zeroed first when the data is shorter. A short read seeks back to the data start.
void file_preload(int ch) {
  Stream& s = s_iamData[ch];
  if (!s.buffer || s.half_size <= 0) return;  // no buffer allocated yet
  const int32_t size = DataSize(s);
  int32_t want = static_cast<int32_t>(buffer_bytes(s));
  // With an 8192 byte buffer and 5000 bytes of data, the buffer is zeroed and 5000 bytes are read,
  // so the rest plays as silence. A negative size from a damaged header counts as 0, which needs
  // no read and still ends in kReady.
  if (size < want) {
    std::memset(ptr(s.buffer), 0, buffer_bytes(s));
    want = size > 0 ? size : 0;
  }
  const int got = want ? iopk::Read(s.file, ptr(s.buffer), static_cast<uint32_t>(want)) : 0;
  if (got != want) {
    iopk::Lseek(s.file, seek_data(s), 0);
    return;
  }
  // data_pos counts the data bytes already fetched into the buffer, not those played; refill works
  // out from it what is left.
  s.data_pos = want;
  s.state = kReady;
}

}  // namespace

void adsPreset(int ch) {
  Stream& s = s_iamData[ch];
  if (s.state == kFree || s.file < 0 || !s.buffer) return;
  // Without bit 31 the file is read from where it stands, so the caller must have placed it at the
  // data; play seeks to 40 for this.
  if (TypeWord(s) & 0x80000000u) iopk::Lseek(s.file, kSector, 0);
  file_preload(ch);
}

namespace {

// One pass of a set-up thread over both channels; false when none is being set up.
bool setup_pass_lsn() {
  bool any = false;
  for (int ch = 0; ch < kChannels; ++ch) {
    Stream& s = s_iamData[ch];
    // Bit 0x10 is set in the states that belong to a set-up, header and preload alike.
    if (!(s.state & 0x10)) continue;
    any = true;
    // The last read is still running. The channel waits for the next wake, and nothing may touch
    // the buffer until then.
    if (iopk::CdSync(1) == 1) continue;
    if (s.state == kSetupHeader) {
      // Command 0x3020000 read the header sector into the sound buffer, so it has to be saved
      // before the preload overwrites it.
      std::memcpy(s.header, ptr(s.buffer), sizeof s.header);
      // The data begins on the sector after the header, and this is also where a loop returns to.
      s.start_sector += 1;
      s.cur_sector = s.start_sector;
      const int32_t size = DataSize(s);
      uint32_t sectors = buffer_bytes(s) / kSector;
      if (size < static_cast<int32_t>(buffer_bytes(s))) {
        std::memset(ptr(s.buffer), 0, buffer_bytes(s));
        // Rounded up to whole sectors: 5000 bytes give (5000 + 2047) / 2048 = 3. With no data, no
        // read starts and the next pass makes the channel ready.
        sectors = size > 0 ? (static_cast<uint32_t>(size) + kSector - 1) / kSector : 0;
      }
      if (sectors && !read_sectors(s.start_sector, sectors, s.buffer)) {
        char run[40];
        std::snprintf(run, sizeof run, "sectors %u+%u", s.start_sector, sectors);
        give_up(ch, "preload read", run);
        continue;
      }
      s.state = kSetupPreload;
    } else {
      const int32_t size = DataSize(s);
      s.data_pos = size < static_cast<int32_t>(buffer_bytes(s)) ? (size > 0 ? size : 0)
                                                                 : static_cast<int32_t>(buffer_bytes(s));
      // Moves past the whole buffer even when the data was shorter; data_pos then equals the data
      // size, so refill finds nothing left to read from there.
      s.cur_sector += buffer_bytes(s) / kSector;
      s.state = kReady;
    }
  }
  return any;
}

// A set-up by path whose header or preload read keeps coming back short gives up like a failing
// open: otherwise the game's syncs would wait on a damaged file for ever. True when it gave up.
bool setup_read_failed(int ch, const char* what) {
  Stream& s = s_iamData[ch];
  // The clock starts at the first failure of a run; a complete read resets the counter, so
  // separate hiccups do not add up.
  if (g_setup_fails[ch]++ == 0) g_setup_since[ch] = iopk::Now();
  if (g_setup_fails[ch] < kMaxTries && iopk::Now() - g_setup_since[ch] < iopk::kCyclesPerSecond) return false;
  give_up(ch, what, s.name);
  return true;
}

bool setup_pass_file() {
  bool any = false;
  for (int ch = 0; ch < kChannels; ++ch) {
    Stream& s = s_iamData[ch];
    if (!(s.state & 0x10)) continue;
    any = true;
    if (s.state == kSetupHeader) {
      // The open in command 0x30C0000 failed, so it is tried again here, off the RPC thread.
      if (s.file < 0) {
        s.file = iopk::Open(s.name, 0x8001);
        if (s.file < 0) {
          warn_open(ch, s.name);
          if (!retry([&] { return (s.file = iopk::Open(s.name, 0x8001)) >= 0; })) {
            s.file = -1;
            give_up(ch, "open", s.name);
          }
        }
        // Whether it is now open or given up, the header is left to a later pass.
        continue;
      }
      int status = 0;
      iopk::Ioctl(s.file, 1, &status);
      if (status != 0) continue;
      if (iopk::Read(s.file, s.header, sizeof s.header) != static_cast<int>(sizeof s.header)) {
        if (!g_warned_header[ch]) warn_header(ch, s.name);
        g_warned_header[ch] = true;
        // Giving up has closed the file, so the rewind below must not happen.
        if (setup_read_failed(ch, "header read")) continue;
        iopk::Lseek(s.file, 0, 0);
        continue;
      }
      g_setup_fails[ch] = 0;
      s.state = kSetupPreload;
      seek_wait(s.file, kSector);
      iopk::Printf("seek to next of header : %d\n", kSector);
      print_info(s);
    } else {
      file_preload(ch);
      if (s.state == kReady) {
        g_setup_fails[ch] = 0;
      } else if (!setup_read_failed(ch, "preload read")) {
        iopk::Lseek(s.file, seek_data(s), 0);
      }
    }
  }
  return any;
}

// Each wake, normally from command 0x3030000, runs one pass. For a sector stream the shortest
// course is three wakes: one saves the header and starts the preload, one marks the channel ready,
// and one finds nothing to do and ends the thread.
void setup_thread(bool lsn) {
  for (;;) {
    iopk::SleepThread();
    if (!(lsn ? setup_pass_lsn() : setup_pass_file())) break;
  }
  // Tells the next 0x3030000 that it can delete the thread and answer 1.
  s_iemData.setup_running = 0;
}

}  // namespace

void adsSetProcLsn(void*) { setup_thread(true); }
void adsSetProcFile(void*) { setup_thread(false); }

namespace {

// Refills one half; returns false when the read failed and the half keeps its old contents.
void refill(int ch, uint32_t half) {
  Stream& s = s_iamData[ch];
  // A volume change during play is applied here, at the next refill, not at the moment of the
  // command.
  if (s_uiOperate[ch] & kOpVolume) {
    set_bvol(ch, s.vol_l, s.vol_r);
    s_uiOperate[ch] &= ~kOpVolume;
  }
  const uint32_t hs = static_cast<uint32_t>(s.half_size);
  // The half not being played: for half 1 this is the start of the buffer, for half 0 it is buffer
  // + hs.
  const uint32_t dst = s.buffer + (1 - half) * hs;
  ++t_refills;
  t_last_fill = dst;
  const int32_t remaining = DataSize(s) - s.data_pos;
  const bool loop = (s_uiOperate[ch] & kOpLoop) != 0;
  // Data that exactly fills the half already counts as the last piece, because nothing would
  // remain for another refill.
  if (remaining > s.half_size) {
    if (g_lsn_kind) {
      // Leaving before the position moves means the next interrupt asks for the same sectors
      // again.
      if (iopk::CdRead(s.cur_sector, hs / kSector, ptr(dst), s_cdrm) != 1) return;
      iopk::CdSync(0);
      s.cur_sector += hs / kSector;
      s.data_pos += s.half_size;
    } else {
      const int got = iopk::Read(s.file, ptr(dst), hs);
      if (got != static_cast<int>(hs)) return;
      s.data_pos += got;
    }
  } else {
    const uint32_t rem = remaining > 0 ? static_cast<uint32_t>(remaining) : 0;
    if (g_lsn_kind) {
      const uint32_t sectors = (rem + kSector - 1) / kSector;
      if (sectors && iopk::CdRead(s.cur_sector, sectors, ptr(dst), s_cdrm) != 1) {
        iopk::CdDiskReady(0);
        return;
      }
      iopk::CdSync(0);
      // A looping sector stream pads this half with zeros and restarts in the next one, since
      // reads begin on sector borders. A file stream instead joins its end and start inside one
      // half.
      if (loop) {
        s.cur_sector = s.start_sector;
        s.data_pos = 0;
      } else {
        s.data_pos += static_cast<int32_t>(rem);
      }
      if (hs - rem > 3) std::memset(ptr(dst + rem), 0, (hs - rem) & ~3u);
    } else {
      if (rem && iopk::Read(s.file, ptr(dst), rem) != static_cast<int>(rem)) return;
      if (loop) {
        // With a half of 4096 and 1000 bytes left, rest is 3096: these come from the data start,
        // go in at dst + 1000, and data_pos becomes 3096.
        const uint32_t rest = hs - rem;
        bool warned = false;
        const bool ok = rest == 0 || retry([&] {
          // Seeks on every try, because a short read has moved the file position.
          if (iopk::Lseek(s.file, seek_data(s), 0) >= 0 &&
              iopk::Read(s.file, ptr(dst + rem), rest) == static_cast<int>(rest))
            return true;
          if (!warned) plat_log("ads: channel %d: loop re-read failed, retrying", ch);
          warned = true;
          return false;
        });
        if (!ok) {
          // The AutoDMA reads the buffer that giving up frees.
          stop_channel(ch, s.state);
          give_up(ch, "loop re-read", s.name[0] ? s.name : "its file");
          return;
        }
        s.data_pos = static_cast<int32_t>(rest);
      } else {
        s.data_pos += static_cast<int32_t>(rem);
        std::memset(ptr(dst + rem), 0, hs - rem);
      }
    }
    if (!loop) s_uiOperate[ch] |= kOpEnd | kOpIntr;
  }
  // Pausing after the refill means the half just written already holds the next data. The early
  // returns above skip this, so the request then stays pending for a later refill.
  if (s_uiOperate[ch] & kOpPause) {
    sd::BlockTrans(ch, 2, 0, 0, 0);
    set_bvol(ch, 0, 0);
    s.state = kPaused;
    s_uiOperate[ch] &= ~kOpPause;
  }
}

void refill_thread() {
  for (;;) {
    iopk::SleepThread();
    // A wake with both channels free is the signal to end, which end_threads relies on.
    if (s_iamData[0].state == kFree && s_iamData[1].state == kFree) break;
    int ch = -1;
    const bool f0 = (s_uiOperate[0] & kOpIntr) != 0, f1 = (s_uiOperate[1] & kOpIntr) != 0;
    // Takes the channel not served last, so one cannot starve the other. Only one is served per
    // wake; the other interrupt has queued a wake of its own.
    if (f0 && f1) ch = 1 - g_last_served;
    else if (f0) ch = 0;
    else if (f1) ch = 1;
    if (ch < 0) continue;
    g_last_served = ch;
    // Cleared before the work, so that an interrupt arriving during the refill is kept for the
    // next round.
    s_uiOperate[ch] &= ~kOpIntr;
    const uint32_t half = (sd::BlockTransStatus(ch) >> 24) & 1;
    // The last data went into the waiting half at the previous refill and is only now being
    // played, so the thread sleeps through to another wake before it stops the channel.
    if (s_uiOperate[ch] & kOpEnd) {
      iopk::SleepThread();
      // A command may have stopped, paused or freed the channel during that sleep.
      if (s_iamData[ch].state == kPlaying) stop_channel(ch, kStopped);
      continue;
    }
    if (s_iamData[ch].state != kPlaying) continue;
    refill(ch, half);
  }
  s_iemData.refill_running = 0;
}

}  // namespace

void adsProcLsn(void*) { refill_thread(); }
void adsProcFile(void*) { refill_thread(); }

namespace {

// Returns 0 when the thread could not be created or started, which in s_iemData also means that
// there is no thread.
int make_thread(void (*entry)(void*), int priority) {
  iopk::ThreadParam p{0x2000000, 0, entry, 2048, priority};
  const int id = iopk::CreateThread(&p);
  if (id <= 0) return 0;
  if (iopk::StartThread(id, nullptr) < 0) {
    iopk::DeleteThread(id);
    return 0;
  }
  return id;
}

bool ensure_refill(bool lsn) {
  if (s_iemData.refill_id) return true;
  const int id = make_thread(lsn ? adsProcLsn : adsProcFile, kRefillPriority);
  if (!id) return false;
  // Setting these after the start is early enough: the thread sleeps first and looks at them only
  // after a wake.
  g_lsn_kind = lsn;
  s_iemData.refill_id = id;
  s_iemData.refill_running = 1;
  return true;
}

// A running set-up thread is reused, because each pass looks at both channels and so picks up the
// new one.
bool start_setup(bool lsn) {
  if (s_iemData.setup_id) {
    // A set-up thread that has ended but was not yet collected by a sync.
    if (s_iemData.setup_running) return true;
    iopk::DeleteThread(s_iemData.setup_id);
    s_iemData.setup_id = 0;
  }
  const int id = make_thread(lsn ? adsSetProcLsn : adsSetProcFile, kSetupPriority);
  if (!id) return false;
  s_iemData.setup_id = id;
  s_iemData.setup_running = 1;
  return true;
}

// The buffer block the player accepts: 16-byte aligned and ending below 0x200000.
bool alloc_buffer(Stream& s, uint32_t size) {
  const uint32_t a = iopk::AllocSysMemory(0, size, 0);
  if (!a) return false;
  s.buffer = a;
  // The sum is made in 64 bits, as size comes from the command and could wrap round in 32.
  if ((a & 15) || static_cast<uint64_t>(a) + size >= 0x200000) return false;
  s.half_size = static_cast<int32_t>(size >> 1);
  return true;
}

// Called once both channels are free. The caller steps behind the two threads in priority so that
// they get to run, and returns to the RPC priority at the end.
void end_threads() {
  const int self = iopk::GetThreadId();
  if (self > 0) iopk::ChangeThreadPriority(self, kLowPriority);
  if (s_iemData.setup_id) {
    iopk::CancelWakeupThread(s_iemData.setup_id);
    iopk::WakeupThread(s_iemData.setup_id);
    iopk::TerminateThread(s_iemData.setup_id);
    iopk::DeleteThread(s_iemData.setup_id);
    s_iemData.setup_id = s_iemData.setup_running = 0;
  }
  if (s_iemData.refill_id) {
    iopk::CancelWakeupThread(s_iemData.refill_id);
    iopk::WakeupThread(s_iemData.refill_id);
    // DeleteThread fails while the thread is alive, so it is woken again until it has seen both
    // channels free and left its loop.
    for (int tries = 0; iopk::DeleteThread(s_iemData.refill_id) < 0 && tries < kMaxTries; ++tries) {
      iopk::WakeupThread(s_iemData.refill_id);
      iopk::WaitNextEvent();
    }
    s_iemData.refill_id = s_iemData.refill_running = 0;
  }
  if (self > 0) iopk::ChangeThreadPriority(self, kRpcPriority);
}

// Starts from the beginning in kOpened, kPlaying and kStopped, which includes a fresh preload. A
// kReady channel plays what is already preloaded, and a kPaused one goes on with its buffer as it
// is. The reply stays 0 unless playing starts.
void play(int ch, uint32_t loop) {
  Stream& s = s_iamData[ch];
  if (s.state < kOpened || s.state > kPaused) return;
  if (s.state == kOpened || s.state == kPlaying || s.state == kStopped) {
    // A sector channel has no file to preload through: only a new set-up replays it.
    if (s.file < 0) return;
    // The transfer must end before the preload rewrites the buffer. Passing the present state
    // keeps the channel acceptable to adsPreset.
    if (s.state != kOpened) stop_channel(ch, s.state);
    iopk::Lseek(s.file, 40, 0);
    adsPreset(ch);
    if (s.state != kReady) return;
  }
  start_autodma(ch);
  set_bvol(ch, s.vol_l, s.vol_r);
  s.state = kPlaying;
  // Any other value leaves the flag alone, so resuming from a pause keeps the looping chosen
  // earlier.
  if (loop == 1) s_uiOperate[ch] |= kOpLoop;
  s_iRpcRet = 1;
}

void init_all() {
  sd::SetAddr(kEea | 0, 0x1DFFFF);
  sd::SetAddr(kEea | 1, 0x1FFFFF);
  sd::SetParam(kMmix | 0, 0xFC0);
  sd::SetParam(kMmix | 1, 0xFCC);
  for (int c = 0; c < 2; ++c) {
    sd::SetParam(kEvolL | c, 0);
    sd::SetParam(kEvolR | c, 0);
    set_bvol(c, 0, 0);
  }
  sd::ClearEffectWorkArea(1, 0, 7);
  s_iemData = Threads{};
  s_iemData.master_vol = 0x3FFF;
  // Only the records are reset; closing files and freeing buffers is the work of free_channel.
  for (Stream& s : s_iamData) {
    s.buffer = 0;
    s.half_size = 0;
    s.file = -1;
    s.state = kFree;
    s.vol_l = s.vol_r = 0x3FFF;
  }
  std::memset(s_cdrm, 0, sizeof s_cdrm);
  // s_cdrm is the mode handed to CdRead. ModuleStart leaves it all zero, so this value holds only
  // after command 0x10000.
  s_cdrm[1] = 1;
}

}  // namespace

uint32_t TypeWord(const Stream& s) { return rd32(s.header + 8); }
// Signed, so a damaged header can give a negative size; the readers treat that as no data.
int32_t DataSize(const Stream& s) { return static_cast<int32_t>(rd32(s.header + 36)); }

int ModuleStart(const iopk::ModuleArgs*) {
  s_iRpcRet = 0;
  s_uiTransPcmDataToEEAddr = 0;
  s_ucTransPcmDataToEE = 0;
  std::memset(s_cdrm, 0, sizeof s_cdrm);
  std::memset(s_uiOperate, 0, sizeof s_uiOperate);
  std::memset(s_iamData, 0, sizeof s_iamData);
  // After the memset the file number would be 0, which the file >= 0 tests take for an open file.
  for (Stream& s : s_iamData) s.file = -1;
  s_iemData = Threads{};
  t_refills = 0;
  t_last_fill = 0;
  g_lsn_kind = false;
  g_last_served = 0;
  g_warned_header[0] = g_warned_header[1] = false;
  g_setup_fails[0] = g_setup_fails[1] = 0;
  g_pcm_dma = iopk::SifDmaData{};
  tqsd::Register(kSlot, RpcCallBack);
  return 0;
}

void* RpcCallBack(uint32_t command, void* data, int size, int32_t* reply_size) {
  s_iRpcRet = 0;
  *reply_size = 4;
  // Most channel commands carry the channel in the first data word. Those whose data starts with a
  // path or a switch take it from the lowest command bit instead.
  const int ch = static_cast<int>(arg(data, size, 0) & 1);
  const int cmd_ch = static_cast<int>(command & 1);
  Stream& s = s_iamData[ch];
  // Drops the channel bit and the top four bits: 0x030C0001 becomes 0x030C0000 with cmd_ch 1.
  switch (command & 0x0FFF0000) {
    case 0x10000:
      init_all();
      s_iRpcRet = 1;
      break;
    // Undoes 0x40000, which stops the transfers without changing any state; channels still marked
    // kPlaying are therefore the ones to start again.
    case 0x30000:
      for (int c = 1; c >= 0; --c) {
        if (s_iamData[c].state == kPlaying) {
          start_autodma(c);
          set_bvol(c, s_iamData[c].vol_l, s_iamData[c].vol_r);
        }
        const uint16_t v = c ? s_iemData.master_vol : 0x3FFF;
        sd::SetParam(kMvolL | c, v);
        sd::SetParam(kMvolR | c, v);
      }
      break;
    case 0x40000:
      for (int c = 1; c >= 0; --c) {
        sd::SetParam(kMvolL | c, 0xFFFF);
        sd::SetParam(kMvolR | c, 0xFFFF);
        sd::BlockTrans(c, 2, 0, 0, 0);
        set_bvol(c, 0, 0);
      }
      break;
    case 0x50000:
      // Kept so that 0x30000 can restore it on core 1; core 0 stays at 0x3FFF.
      s_iemData.master_vol = static_cast<uint16_t>(arg(data, size, 0));
      sd::SetParam(kMvolL, 0x3FFF);
      sd::SetParam(kMvolR, 0x3FFF);
      sd::SetParam(kMvolL | 1, s_iemData.master_vol);
      sd::SetParam(kMvolR | 1, s_iemData.master_vol);
      break;
    case 0x3000000: {
      Stream& o = s_iamData[cmd_ch];
      if (o.state != kFree || !data || size <= 0) break;
      char path[64] = {};
      // At most 63 bytes go into the zeroed array, so the path is terminated even if the data is
      // not.
      std::memcpy(path, data, static_cast<size_t>(size < 63 ? size : 63));
      int fd = -1;
      bool warned = false;
      const bool opened = retry([&] {
        fd = iopk::Open(path, 0);
        if (fd < 0 && !warned) warn_open(cmd_ch, path);
        warned = true;
        return fd >= 0;
      });
      if (!opened) {
        give_up(cmd_ch, "open", path);
        break;
      }
      // Stored before the header is read, so that giving up closes the file.
      o.file = fd;
      warned = false;
      if (!retry([&] {
            if (iopk::Read(fd, o.header, sizeof o.header) == static_cast<int>(sizeof o.header)) return true;
            if (!warned) warn_header(cmd_ch, path);
            warned = true;
            iopk::Lseek(fd, 0, 0);
            return false;
          })) {
        give_up(cmd_ch, "header read", path);
        break;
      }
      o.state = kOpened;
      o.data_pos = 0;
      s_uiOperate[cmd_ch] = 0;
      if (!ensure_refill(false)) break;
      install_intr(cmd_ch, 0xFFFF);
      s_iRpcRet = 1;
      break;
    }
    case 0x3010000:
      // A set-up by path leaves kFree at once, so its buffer has to be allocated before command
      // 0x30C0000.
      if (s.state != kFree && s.state != kOpened) break;
      s_iRpcRet = alloc_buffer(s, arg(data, size, 1)) ? 1 : 0;
      break;
    case 0x3020000: {
      if (s.state != kFree) break;
      // Whole sectors per half: a last read rounded up to a sector must stay inside its half.
      if (arg(data, size, 2) == 0 || arg(data, size, 2) % (2 * kSector)) {
        plat_log("ads: channel %d: buffer size %u is not a multiple of 4096", ch, arg(data, size, 2));
        break;
      }
      if (!alloc_buffer(s, arg(data, size, 2))) break;
      s.start_sector = s.cur_sector = arg(data, size, 1);
      if (!read_sectors(s.start_sector, 1, s.buffer)) {
        char run[40];
        std::snprintf(run, sizeof run, "sector %u", s.start_sector);
        give_up(ch, "header read", run);
        break;
      }
      s.state = kSetupHeader;
      s.data_pos = 0;
      s_uiOperate[ch] = 0;
      if (!ensure_refill(true)) break;
      install_intr(ch, 0xFFFFFFFFu);
      if (!start_setup(true)) break;
      s_iRpcRet = 1;
      break;
    }
    case 0x3030000:
      // Lets the set-up thread take a step and answers 0. The caller repeats the command until it
      // gets 1, which comes once the thread has ended and been deleted.
      if (s_iemData.setup_id && s_iemData.setup_running) {
        const int self = iopk::GetThreadId();
        if (self > 0) iopk::ChangeThreadPriority(self, kLowPriority);
        iopk::WakeupThread(s_iemData.setup_id);
        if (self > 0) iopk::ChangeThreadPriority(self, kRpcPriority);
      } else {
        if (s_iemData.setup_id) iopk::DeleteThread(s_iemData.setup_id);
        s_iemData.setup_id = 0;
        s_iemData.setup_running = 0;
        s_iRpcRet = 1;
      }
      break;
    case 0x3040000:
      // Stop first: the AutoDMA must not go on reading a freed buffer.
      if (s.state == kPlaying || s.state == kPaused) sd::BlockTrans(ch, 2, 0, 0, 0);
      set_bvol(ch, 0, 0);
      free_channel(ch);
      if (s_iamData[0].state == kFree && s_iamData[1].state == kFree) end_threads();
      s_iRpcRet = 1;
      break;
    case 0x3050000:
      if (s.file >= 0) adsPreset(ch);
      break;
    case 0x3060000:
      play(ch, arg(data, size, 1));
      break;
    case 0x3070000:
      if (s.state == kPlaying || s.state == kPaused) {
        stop_channel(ch, kStopped);
        s_iRpcRet = 1;
      } else if (s.state > kPaused) {
        s_iRpcRet = 1;
      }
      break;
    case 0x3080000:
      if (s.state == kPlaying) {
        // The reply 1 means that the request was noted. The refill thread does the pausing, and
        // 0x30B0000 answers 1 once the state is kPaused.
        s_uiOperate[ch] |= kOpPause;
        s_iRpcRet = 1;
      }
      break;
    case 0x3090000:
      s.vol_l = static_cast<uint16_t>(arg(data, size, 1));
      s.vol_r = static_cast<uint16_t>(arg(data, size, 2));
      // Outside play the stored values are enough, because play sets them when it starts.
      if (s.state == kPlaying) s_uiOperate[ch] |= kOpVolume;
      s_iRpcRet = 1;
      break;
    case 0x30A0000:
      sd::SetParam(kMmix | cmd_ch, arg(data, size, 0) == 1 ? 0xFFC : 0xFCC);
      break;
    case 0x30B0000:
      s_iRpcRet = (s.state == kOpened || s.state == kReady || s.state == kStopped || s.state == kPaused) ? 1 : 0;
      break;
    case 0x30C0000: {
      Stream& o = s_iamData[cmd_ch];
      if (o.state != kFree || !data || size <= 0) break;
      std::memset(o.name, 0, sizeof o.name);
      std::memcpy(o.name, data, static_cast<size_t>(size < 63 ? size : 63));
      o.file = iopk::Open(o.name, 0x8001);
      // The channel enters set-up even when the open failed; -1 tells the set-up thread to try
      // again with the stored name.
      if (o.file < 0) o.file = -1;
      o.state = kSetupHeader;
      o.data_pos = 0;
      s_uiOperate[cmd_ch] = 0;
      g_warned_header[cmd_ch] = false;
      g_setup_fails[cmd_ch] = 0;
      if (!ensure_refill(false)) break;
      install_intr(cmd_ch, 0xFFFFFFFFu);
      if (!start_setup(false)) break;
      s_iRpcRet = 1;
      break;
    }
    case 0x3100000: {
      // The first word is a destination address here. The reply is 0 for an accepted request, -1
      // while another is pending or under way, and -2 for a cancel.
      const uint32_t addr = arg(data, size, 0);
      // Address 0 cancels a request the interrupt has not taken up yet; a copy under way is kept.
      const bool in_flight = s_ucTransPcmDataToEE == 2 || s_ucTransPcmDataToEE == 3;
      if (addr == 0 && !in_flight) {
        s_ucTransPcmDataToEE = 0;
        s_uiTransPcmDataToEEAddr = 0;
        s_iRpcRet = -2;
      } else if (s_ucTransPcmDataToEE == 0 || s_ucTransPcmDataToEE == 4) {
        s_uiTransPcmDataToEEAddr = addr;
        s_ucTransPcmDataToEE = 1;
      } else {
        s_iRpcRet = -1;
      }
      break;
    }
    default:
      s_iRpcRet = -1;
  }
  return &s_iRpcRet;
}

void GetView(View* out) {
  out->refill_id = s_iemData.refill_id;
  out->refill_running = s_iemData.refill_running;
  out->setup_id = s_iemData.setup_id;
  out->setup_running = s_iemData.setup_running;
  for (int c = 0; c < kChannels; ++c) {
    out->state[c] = s_iamData[c].state;
    out->buffer[c] = s_iamData[c].buffer;
  }
  // Counts refills begun, so one whose read failed is included.
  out->refills = t_refills;
  out->last_fill = t_last_fill;
}

}  // namespace ads
