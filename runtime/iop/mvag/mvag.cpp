/*
 * Drives a streaming audio module from remote commands: ModuleStart resets the state and registers
 * RpcCallBack, which splits each command word into an operation and a track or core and calls the
 * matching Command function. Those functions change the shared track table, write voice registers
 * directly or raise request flags such as s_boMstrmKeyOn. The stream status orders the calls:
 * CommandInit sets 1, CommandStart needs 1 and sets 2, CommandPlay needs 2, and CommandStop needs
 * 4. Sound, file, disc and DMA access goes through the Io functions, which an installed table can
 * replace.
 */
#include "runtime/iop/mvag/mvag.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/iop/mvag/mvag_int.h"
#include "runtime/iop/tqsd.h"
#include "runtime/log/log.h"

namespace mvag {

Track s_trTable[kTracks];
uint8_t s_rmode[4];
int32_t s_iMaxBuffSize, s_iBuffSize, s_iHalfBuffSize, s_iReadSector, s_iMaxTr;
// s_iPlaySem is -1 while no semaphore exists, as 0 counts as a valid id. s_iMode 1 sets the track
// s_iMasterTr apart: it cannot be played by a track command.
int32_t s_iPlaySem, s_iMstrmStatus, s_iMode, s_iMasterTr, s_iMstTrTransSize;
uint8_t s_fmCur;
uint8_t* s_pucFileBuf;
// Points 80 bytes into the block that starts at s_pucFileBuf. Only s_pucFileBuf may be handed back
// to the system; the two are set and cleared together.
uint8_t* s_pucSendBuf;
uint16_t s_usCore;
int32_t s_iPlayThreadId;
uint32_t s_uiVoice[2];
// Requests raised by the commands. They are shared by all tracks, so a track's own wish is kept in
// its record, for instance in key_request.
uint32_t s_boMstrmKeyOn, s_boMstrmKeyOff, s_boMstrmSetVolume, s_boMstrmEntryLoad, s_boCommandStop, s_boMstrmActive;
uint32_t s_uiSubMode;
int32_t s_iTransTr, s_iBusSide, s_iBuffTime;
// Static because RpcCallBack returns its address, which has to stay valid after the call.
int32_t g_iDispatchResult;
iopk::SifDmaData s_sdd;
// Null selects the real sound, file and DMA calls.
const Io* g_io;
int32_t s_iSubStep;

namespace {

// Handed out by TrAt for a bad index, so callers need no null check.
Track g_spare;
bool g_warned_index;

}  // namespace

Diag g_diag;
iopdiv::Site s_divCount{"mvag ReadPreloadFile count", 0x51001, false};
iopdiv::Site s_divRest{"mvag ReadPreloadFile rest", 0x51002, false};

// Puts every value back to its start, but only forgets the buffer, thread and semaphore; releasing
// them is the work of CommandQuit. It also drops the installed table, so SetIo has to come after
// ModuleStart.
void Reset() {
  std::memset(s_trTable, 0, sizeof s_trTable);
  std::memset(s_rmode, 0, sizeof s_rmode);
  s_iMaxBuffSize = s_iBuffSize = 0x20000;
  s_iHalfBuffSize = 0x10000;
  s_iReadSector = 32;
  s_iMaxTr = kTracks;
  s_iPlaySem = -1;
  s_iMstrmStatus = 1;
  s_iMode = 1;
  s_iMasterTr = 15;
  s_iMstTrTransSize = 0x10000;
  s_fmCur = 0;
  s_pucFileBuf = s_pucSendBuf = nullptr;
  s_iSendBufBytes = 0;
  s_usCore = 0;
  s_iPlayThreadId = 0;
  s_uiVoice[0] = s_uiVoice[1] = 0;
  s_boMstrmKeyOn = s_boMstrmKeyOff = s_boMstrmSetVolume = s_boMstrmEntryLoad = s_boCommandStop = s_boMstrmActive = 0;
  s_uiSubMode = 0;
  s_iTransTr = kNone;
  s_iBusSide = 0;
  s_iBuffTime = 0;
  g_iDispatchResult = 0;
  s_sdd = iopk::SifDmaData{};
  g_io = nullptr;
  s_iSubStep = 0;
  g_spare = Track{};
  g_warned_index = false;
  g_diag = Diag{};
  s_divCount.seen = s_divRest.seen = false;
}

int ModuleStart(const iopk::ModuleArgs*) {
  Reset();
  tqsd::Register(kSlot, RpcCallBack);
  return 0;
}

// The result is never null. An index outside the table gets the spare record, zeroed on each such
// call, so reads see 0 and writes are lost. The line is logged once until the next Reset.
Track* TrAt(int index) {
  if (index >= 0 && index < kTracks) return &s_trTable[index];
  if (!g_warned_index) {
    g_warned_index = true;
    plat_log("mvag: track index %d outside the table", index);
  }
  g_spare = Track{};
  return &g_spare;
}

// Each place reports once until Reset clears g_diag; a number outside the array is ignored.
void Diag::once(int which, const char* text) {
  if (which < 0 || which >= kDiagPlaces || seen[which]) return;
  seen[which] = true;
  plat_log("mvag: %s", text);
}

// ---- replacement operations ----

void SetIo(const Io* io) { g_io = io; }

// Chooses between three cases: no table makes the real call, a table with the entry calls that,
// and a table without it yields the empty value and leaves the real device alone. Only the chosen
// branch is evaluated.
#define MVAG_IO(entry, fallback, empty, ...) \
  (g_io ? (g_io->entry ? g_io->entry(g_io->user, __VA_ARGS__) : (empty)) : (fallback))

int IoSdInit(int mode) { return MVAG_IO(sd_init, sd::Init(mode), 0, mode); }
// Functions without a result spell out the same choice by hand, since the macro needs a value for
// the missing entry.
void IoSetParam(uint32_t id, uint16_t value) {
  if (!g_io) return sd::SetParam(id, value);
  if (g_io->set_param) g_io->set_param(g_io->user, id, value);
}
uint16_t IoGetParam(uint32_t id) { return MVAG_IO(get_param, sd::GetParam(id), 0, id); }
void IoSetSwitch(uint32_t id, uint32_t mask) {
  if (!g_io) return sd::SetSwitch(id, mask);
  if (g_io->set_switch) g_io->set_switch(g_io->user, id, mask);
}
void IoSetAddr(uint32_t id, uint32_t address) {
  if (!g_io) return sd::SetAddr(id, address);
  if (g_io->set_addr) g_io->set_addr(g_io->user, id, address);
}
int IoSetCoreAttr(uint32_t id, uint32_t value) { return MVAG_IO(set_core_attr, sd::SetCoreAttr(id, value), 0, id, value); }
int IoVoiceTrans(int channel, uint32_t mode, uint32_t iop_address, uint32_t spu_address, uint32_t size) {
  return MVAG_IO(voice_trans, sd::VoiceTrans(channel, mode, iop_address, spu_address, size), 0, channel, mode,
                 iop_address, spu_address, size);
}
sd::TransHandler IoSetTransIntrHandler(int channel, sd::TransHandler handler, void* argument) {
  return MVAG_IO(set_trans_intr_handler, sd::SetTransIntrHandler(channel, handler, argument), nullptr, channel,
                 handler, argument);
}
sd::Spu2Handler IoSetSpu2IntrHandler(sd::Spu2Handler handler, void* argument) {
  return MVAG_IO(set_spu2_intr_handler, sd::SetSpu2IntrHandler(handler, argument), nullptr, handler, argument);
}
uint32_t IoCallRpc(uint32_t command, const uint32_t words[8]) {
  return MVAG_IO(call_rpc, tqsd::CallRpc(kSlot, 1, command, words), 0u, command, words);
}
uint32_t IoSifSetDma(const iopk::SifDmaData* transfers, int count) {
  return MVAG_IO(sif_set_dma, iopk::SifSetDma(transfers, count), 0u, transfers, count);
}
// A missing entry answers -1 and not 0: a negative SIF DMA status stands for a finished transfer,
// so a caller waiting on it does not hang.
int IoSifDmaStat(uint32_t id) { return MVAG_IO(sif_dma_stat, iopk::SifDmaStat(id), -1, id); }
int IoOpen(const char* path, int mode) { return MVAG_IO(open, iopk::Open(path, mode), 0, path, mode); }
int IoClose(int fd) { return MVAG_IO(close, iopk::Close(fd), 0, fd); }
int IoRead(int fd, void* buffer, uint32_t size) { return MVAG_IO(read, iopk::Read(fd, buffer, size), 0, fd, buffer, size); }
int IoLseek(int fd, int32_t offset, int whence) {
  return MVAG_IO(lseek, iopk::Lseek(fd, offset, whence), 0, fd, offset, whence);
}
int IoCdSearchFile(iopk::CdlFILE* file, const char* path) {
  return MVAG_IO(cd_search_file, iopk::CdSearchFile(file, path), 0, file, path);
}
int IoCdRead(uint32_t lsn, uint32_t sectors, void* buffer, const void* mode) {
  return MVAG_IO(cd_read, iopk::CdRead(lsn, sectors, buffer, mode), 0, lsn, sectors, buffer, mode);
}
int IoCdSync(int mode) { return MVAG_IO(cd_sync, iopk::CdSync(mode), 0, mode); }
// The disc spin is only reachable through an installed table.
int IoDevctl(const char* name, int command) {
  return g_io && g_io->devctl ? g_io->devctl(g_io->user, name, command) : 0;
}
void IoFlushDcache() {
  if (!g_io) return iopk::FlushDcache();
  if (g_io->flush_dcache) g_io->flush_dcache(g_io->user);
}
void IoHsynReserve(const uint32_t mask[2]) {
  if (!g_io) {
    tqsd::HsynSetReservVoice(mask);
    return;
  }
  if (g_io->hsyn_reserve) g_io->hsyn_reserve(g_io->user, mask);
}

#undef MVAG_IO

// Text beyond 255 characters is cut off. The finished text is passed on through "%s", so a percent
// sign in a file name is not read as a format again.
void Log(const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (g_io) {
    if (g_io->log) g_io->log(g_io->user, text);
    return;
  }
  iopk::Printf("%s", text);
}

// Only reports; execution carries on after a failed check.
void Assert(int flag, const char* source, int line) {
  if (!flag) Log("*** Assertion failed ! *** [%s](%d)\n", source, line);
}

// ---- commands ----

namespace {

// The limit is s_iMaxTr, not the table size kTracks that TrAt checks.
bool track_ok(int tr) { return tr >= 0 && tr < s_iMaxTr; }

// Voice parameter id of a track's voice.
uint32_t vid(uint32_t reg, const Track* t) {
  // The voice sits in bits 1 to 5 and the core in bit 0: register 0x0200 for voice 5 on core 1 is
  // 0x020B. This relies on voice being below 24 and s_usCore being 0 or 1.
  return reg | (static_cast<uint32_t>(t->voice) << 1) | s_usCore;
}

// Gives a track a new file, allowed only in status 0 or 7, so a track in use is refused with 0.
// Success rewinds the track, drops any pending key request and sets status 1.
int set_file_common(int tr, bool by_sector, const uint32_t* a) {
  Track* t = TrAt(tr);
  if (t->status != 0 && t->status != 7) return 0;
  if (by_sector) {
    File_OpenSector(&t->file, static_cast<int32_t>(a[0]), static_cast<int32_t>(a[1]), static_cast<int32_t>(a[2]));
  } else {
    char path[129];
    // The path fills 128 bytes of the arguments and may use them all without a terminator, hence
    // the extra byte.
    std::memcpy(path, a, 128);
    path[128] = 0;
    // Opened into a copy: a file that cannot be opened leaves the track as it was.
    File f = t->file;
    if (!File_Open(&f, path, static_cast<int32_t>(a[32]), static_cast<int32_t>(a[33]))) {
      Log("file open failed. %s \n", path);
      return 0;
    }
    t->file = f;
  }
  // The same three words follow either form: after three sector words, or after the path (128
  // bytes, 32 words) and two more, at word 34.
  const uint32_t* flags = by_sector ? a + 3 : a + 34;
  t->ee_track = flags[0] & 1;
  t->ee_addr = flags[1];
  t->partner = static_cast<int32_t>(flags[2]);
  t->read_pos = t->played = t->loaded = 0;
  t->key_request = 0;
  t->on_memory = 0;
  t->status = 1;
  // With the stream already in status 4 the new track also needs an entry load request.
  if (s_iMstrmStatus == 4) s_boMstrmEntryLoad = 1;
  return 1;
}

// Frees the IOP block of the send buffer (interrupts masked).
void free_send_block() {
  if (!s_pucFileBuf) return;
  int old = 0;
  // Interrupts stay masked around the system memory calls here and in CommandInit.
  iopk::CpuSuspendIntr(&old);
  iopk::FreeSysMemory(iopk::Addr(s_pucFileBuf));
  iopk::CpuResumeIntr(old);
  s_pucFileBuf = s_pucSendBuf = nullptr;
  s_iSendBufBytes = 0;
}

}  // namespace

// Clears the tracks and sets up the stream from six argument words. The semaphore, thread and send
// buffer are created only when absent, so a repeated init reuses them. The buffer is allocated
// after SetupBuffer has run because its size comes from s_iHalfBuffSize.
int CommandInit(const uint32_t* a) {
  for (Track& t : s_trTable) {
    t.voice = 0;
    t.vol_l = t.vol_r = 0;
    t.loop = t.void_auto_play = t.ee_track = t.key_request = 0;
    t.read_pos = t.played = t.read_count = t.head = t.tail_cut = t.loaded = 0;
    t.spu_addr = 0;
    t.on_memory = t.status = 0;
  }
  s_uiVoice[0] = s_uiVoice[1] = 0;
  // A core other than 0 or 1, like an unknown mode below, keeps the earlier setting.
  if (a[0] == 0 || a[0] == 1) s_usCore = static_cast<uint16_t>(a[0]);
  const uint8_t mode = static_cast<uint8_t>(a[4]);
  if (mode == 1 || mode == 2) s_iMode = mode;
  s_uiSubMode = a[5];
  int32_t max = static_cast<int32_t>(a[3]);
  // At least 0x1000 and then rounded down to a multiple of it: 0x12345 becomes 0x12000. A value
  // with the top bit set is negative here and becomes 0x1000.
  if (max < 0x1000) max = 0x1000;
  s_iMaxBuffSize = max & ~0xFFF;
  // The send buffer holds one half of the new size: a smaller block from an earlier init goes.
  if (s_iSendBufBytes < s_iMaxBuffSize / 2) free_send_block();
  SetupBuffer(kTracks, s_iMaxBuffSize, 0x180000, 1);
  if (logging())
    Log("<CommandInit> core=%d, is_sdinit=%d, is_cdvd=%d, max_buffer_size=%d, mode=%d ... set core=%d, "
        "buffer_size=%d, mode=%d\n",
        static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]), static_cast<int>(a[3]), mode,
        s_usCore, s_iMaxBuffSize, s_iMode);
  if (a[1]) {
    IoSdInit(0);
    IoSetCoreAttr(10, 0);
  }
  // Mode 1 is the disc; CommandStart and CommandEnd test for it before changing the spin speed.
  File_SetMode(a[2] ? 1 : 3);
  if (s_iPlaySem < 0) {
    const iopk::SemaParam sp{0, 0, 0, 1};
    s_iPlaySem = iopk::CreateSema(&sp);
  }
  // An id of 0 or less means there is no thread, so a failed creation is tried again at the next
  // init.
  if (s_iPlayThreadId <= 0) {
    const iopk::ThreadParam tp{0x2000000, 0, ProcPlayThread, 2048, 29};
    s_iPlayThreadId = iopk::CreateThread(&tp);
    if (s_iPlayThreadId > 0) iopk::StartThread(s_iPlayThreadId, nullptr);
    if (logging())
      Log("%s(%d): >>> QueryMaxFreeMemSize=%d\n", kSource, __LINE__, static_cast<int>(iopk::QueryMaxFreeMemSize()));
  }
  if (!s_pucFileBuf) {
    int old = 0;
    iopk::CpuSuspendIntr(&old);
    // The extra 80 bytes make up for the send buffer starting that far into the block, which
    // leaves it a full half buffer.
    const uint32_t at = iopk::AllocSysMemory(0, static_cast<uint32_t>(s_iHalfBuffSize + 80), 0);
    iopk::CpuResumeIntr(old);
    s_pucFileBuf = static_cast<uint8_t*>(iopk::Ptr(at));
    s_pucSendBuf = s_pucFileBuf ? s_pucFileBuf + 80 : nullptr;
    s_iSendBufBytes = s_pucFileBuf ? s_iHalfBuffSize : 0;
  }
  s_iMstrmStatus = 1;
  s_boMstrmActive = 0;
  return 1;
}

int32_t s_iSendBufBytes;

// The handlers go first: they were installed with the semaphore as their argument and must not run
// once it is deleted. The thread is ended before the semaphore for the same reason of order.
int CommandQuit() {
  IoSetTransIntrHandler(0, nullptr, nullptr);
  IoSetSpu2IntrHandler(nullptr, nullptr);
  free_send_block();
  if (s_iPlayThreadId > 0) {
    iopk::TerminateThread(s_iPlayThreadId);
    iopk::DeleteThread(s_iPlayThreadId);
    s_iPlayThreadId = 0;
  }
  if (s_iPlaySem >= 0) {
    iopk::DeleteSema(s_iPlaySem);
    s_iPlaySem = -1;
  }
  return 1;
}

// Accepted only in status 1, so a second start without a new init returns 0 and changes nothing.
int CommandStart(int tracks, int buffer_size, uint32_t spu_addr, int from_start) {
  if (s_iMstrmStatus != 1) return 0;
  s_boMstrmActive = 1;
  s_iMstrmStatus = 2;
  // The semaphore id itself travels in the pointer argument; it is not an address and must not be
  // dereferenced.
  void* sem = reinterpret_cast<void*>(static_cast<intptr_t>(s_iPlaySem));
  IoSetTransIntrHandler(0, interruptMstrmDma, sem);
  IoSetSpu2IntrHandler(interruptMstrmSpu2, sem);
  SetupBuffer(tracks, buffer_size, spu_addr, from_start);
  if (File_GetMode() == 1) Log("(devctl result %d): set streaming-spin\n", IoDevctl("cdrom0:", 0x4381));
  return 1;
}

// Does not look at the current status. It forces 4, the status CommandStop asks for, and raises
// the same stop flag.
int CommandEnd() {
  if (File_GetMode() == 1) Log("(devctl result %d): set normal-spin\n", IoDevctl("cdrom0:", 0x4380));
  s_iMstrmStatus = 4;
  s_boCommandStop = 1;
  s_boMstrmActive = 0;
  return 1;
}

int CommandSetFile(int tr, const uint32_t* a) { return set_file_common(tr, false, a); }
int CommandSetSector(int tr, const uint32_t* a) { return set_file_common(tr, true, a); }

int CommandPlay() {
  if (s_iMstrmStatus != 2) return 0;
  PreLoad();
  return 1;
}

// Only requests the stop; the status does not change here.
int CommandStop() {
  if (s_iMstrmStatus != 4) return 0;
  s_boCommandStop = 1;
  return 1;
}

void InitPlayTrack(int tr) {
  Track* t = TrAt(tr);
  t->read_pos = t->played = t->loaded = 0;
  t->on_memory = 0;
}

namespace {

// True when the track can sound by a key-on alone: its data is all in memory, it does not loop, it
// is in status 2 or 7, and bit 0 of the sub mode is clear.
bool se_ready(const Track* t) {
  return !(s_uiSubMode & 1) && (t->status == 2 || t->status == 7) && t->on_memory && !t->loop;
}

}  // namespace

// The cases are tried in order. A track ready in memory is keyed on directly and keeps its status.
// This test must come first, or a stopped one with read_pos 0 would be sent back to status 1 for
// loading. Otherwise an EE track moves straight to status 5, while others leave a key-on request.
int CommandTrPlay(int tr) {
  if (s_iMode == 1 && tr == s_iMasterTr) return 0;
  Track* t = TrAt(tr);
  if (se_ready(t)) {
    // Volumes are written before the key-on so that the voice does not start at an old level.
    IoSetParam(vid(0x0000, t), t->vol_l);
    IoSetParam(vid(0x0100, t), t->vol_r);
    IoSetSwitch(0x1500 | s_usCore, 1u << t->voice);
    return 1;
  }
  if (t->status == 7 && t->read_pos == 0) {
    InitPlayTrack(tr);
    t->status = 1;
    if (s_iMstrmStatus == 4) s_boMstrmEntryLoad = 1;
    return 1;
  }
  if (t->status == 2 || t->status == 6 || t->status == 7) {
    if (t->ee_track) {
      t->status = 5;
    } else {
      t->key_request = 1;
      s_boMstrmKeyOn = 1;
    }
    t->loaded = 0;
    return 1;
  }
  return 0;
}

// An EE track changes status at once; for others key_request 2 asks for a stop, as 3 does for a
// pause and 1 for a key-on.
int CommandTrStop(int tr) {
  Track* t = TrAt(tr);
  if (t->status < 1 || t->status > 6) return 0;
  if (t->ee_track) {
    t->status = 7;
  } else {
    t->key_request = 2;
    s_boMstrmKeyOff = 1;
  }
  return 1;
}

int CommandTrPause(int tr) {
  Track* t = TrAt(tr);
  // Status 6 is the paused one, so pausing twice returns 0, while CommandTrStop still accepts it.
  if (t->status < 1 || t->status > 5) return 0;
  if (t->ee_track) {
    t->status = 6;
  } else {
    t->key_request = 3;
    s_boMstrmKeyOff = 1;
  }
  return 1;
}

int CommandSetVoice(int tr, uint32_t voice, int reserve) {
  Track* t = TrAt(tr);
  // Wraps the number into the 24 voices of a core, 25 becoming 1. It has to be stored before the
  // writes below, because vid reads it from the track.
  t->voice = static_cast<int32_t>(voice % 24);
  IoSetParam(vid(0x0200, t), 0x1000);
  IoSetParam(vid(0x0300, t), 0x000F);
  IoSetParam(vid(0x0400, t), 0x1FC0);
  IoSetAddr(vid(0x2040, t), t->spu_addr);
  if (reserve) {
    // Bits are added for each core and not taken back when a track moves to another voice;
    // CommandInit clears them.
    s_uiVoice[s_usCore & 1] |= 1u << t->voice;
    int old = 0;
    iopk::CpuSuspendIntr(&old);
    IoHsynReserve(s_uiVoice);
    iopk::CpuResumeIntr(old);
  }
  return 1;
}

int CommandSetLoop(int tr, uint32_t flag) {
  TrAt(tr)->loop = static_cast<uint8_t>(flag);
  return 1;
}
int CommandSetVoidAutoPlay(int tr, uint32_t flag) {
  TrAt(tr)->void_auto_play = static_cast<uint8_t>(flag);
  return 1;
}
// Stores the level and raises a flag for a later write; the Now variants write the register
// themselves and leave the flag alone.
int CommandSetVolumeLeft(int tr, uint32_t volume) {
  TrAt(tr)->vol_l = static_cast<uint16_t>(volume);
  s_boMstrmSetVolume = 1;
  return 1;
}
int CommandSetVolumeRight(int tr, uint32_t volume) {
  TrAt(tr)->vol_r = static_cast<uint16_t>(volume);
  s_boMstrmSetVolume = 1;
  return 1;
}
int CommandSetVolumeLeftNow(int tr, uint32_t volume) {
  Track* t = TrAt(tr);
  t->vol_l = static_cast<uint16_t>(volume);
  IoSetParam(vid(0x0000, t), t->vol_l);
  return 1;
}
int CommandSetVolumeRightNow(int tr, uint32_t volume) {
  Track* t = TrAt(tr);
  t->vol_r = static_cast<uint16_t>(volume);
  IoSetParam(vid(0x0100, t), t->vol_r);
  return 1;
}
// The core number is cut to its lowest bit, which picks the register of that core: 0x0980 or
// 0x0981.
int CommandSetMasterVolumeLeftNow(int core, uint32_t volume) {
  IoSetParam(0x0980u | (static_cast<uint32_t>(core) & 1), static_cast<uint16_t>(volume));
  return 1;
}
int CommandSetMasterVolumeRightNow(int core, uint32_t volume) {
  IoSetParam(0x0A80u | (static_cast<uint32_t>(core) & 1), static_cast<uint16_t>(volume));
  return 1;
}
int CommandGetStatus() { return s_iMstrmStatus; }
int CommandGetTrStatus(int tr) { return TrAt(tr)->status; }
// Repeats the first two tests of CommandTrPlay, so 1 means a play command would key the voice on
// directly. Keep the two in step.
int CommandIsEnableSeTr(int tr) {
  if (s_iMode == 1 && tr == s_iMasterTr) return 0;
  return se_ready(TrAt(tr)) ? 1 : 0;
}
// Asks the voice for its level instead of returning the stored vol_l, which may not have been
// written yet.
int CommandGetVolumeLeft(int tr) { return IoGetParam(vid(0x0600, TrAt(tr))); }
int CommandGetVolumeRight(int tr) { return IoGetParam(vid(0x0700, TrAt(tr))); }
int CommandGetMasterVolumeLeft(int core) { return IoGetParam(0x1180u | (static_cast<uint32_t>(core) & 1)); }
int CommandGetMasterVolumeRight(int core) { return IoGetParam(0x1280u | (static_cast<uint32_t>(core) & 1)); }

// The low byte of the command is the track and the rest the operation: 0x0903 plays track 3. The
// result goes out through g_iDispatchResult, four bytes long.
void* RpcCallBack(uint32_t command, void* data, int size, int32_t* reply_size) {
  if (reply_size) *reply_size = 4;
  // The argument block: a short one reads as zeros rather than past its end.
  uint32_t a[40] = {};
  if (data && size > 0) std::memcpy(a, data, static_cast<size_t>(size) < sizeof a ? static_cast<size_t>(size) : sizeof a);
  const uint32_t cmd = command & 0xFFFFFF00u;
  const int tr = static_cast<int>(command & 0xFF);
  int32_t& r = g_iDispatchResult;
  // Track commands go through this check, so a number outside the range gives 0 and the command
  // does not run.
  auto per_track = [&](auto fn) { r = track_ok(tr) ? fn() : 0; };
  switch (cmd) {
    case 0x000: r = CommandInit(a); break;
    case 0x100: r = CommandQuit(); break;
    case 0x200: r = CommandStart(static_cast<int>(a[0]), static_cast<int>(a[1]), a[2], static_cast<int>(a[3])); break;
    case 0x300: r = CommandEnd(); break;
    case 0x400: per_track([&] { return CommandSetFile(tr, a); }); break;
    case 0x500: per_track([&] { return CommandSetSector(tr, a); }); break;
    case 0x600: r = CommandPlay(); break;
    case 0x700: r = CommandStop(); break;
    case 0x800: r = CommandForceStop(); break;
    case 0x900: per_track([&] { return CommandTrPlay(tr); }); break;
    case 0xA00: per_track([&] { return CommandTrStop(tr); }); break;
    case 0xB00: per_track([&] { return CommandTrPause(tr); }); break;
    case 0x1000: per_track([&] { return CommandSetVoice(tr, a[0], 1); }); break;
    case 0x2000: per_track([&] { return CommandSetLoop(tr, a[0] & 0xFF); }); break;
    case 0x4000: per_track([&] { return CommandSetVoidAutoPlay(tr, a[0] & 0xFF); }); break;
    case 0x6000: per_track([&] { return CommandSetVolumeLeft(tr, a[0] & 0xFFFF); }); break;
    case 0x7000: per_track([&] { return CommandSetVolumeRight(tr, a[0] & 0xFFFF); }); break;
    case 0x8000: per_track([&] { return CommandSetVolumeLeftNow(tr, a[0] & 0xFFFF); }); break;
    case 0x9000: per_track([&] { return CommandSetVolumeRightNow(tr, a[0] & 0xFFFF); }); break;
    // For the master volumes the low byte is a core and not a track, so the track check is left
    // out.
    case 0xA000: r = CommandSetMasterVolumeLeftNow(tr, a[0] & 0xFFFF); break;
    case 0xB000: r = CommandSetMasterVolumeRightNow(tr, a[0] & 0xFFFF); break;
    case 0x10000: r = CommandGetStatus(); break;
    case 0x20000: per_track([&] { return CommandGetTrStatus(tr); }); break;
    case 0x40000: per_track([&] { return CommandIsEnableSeTr(tr); }); break;
    case 0x60000: per_track([&] { return CommandGetVolumeLeft(tr); }); break;
    case 0x70000: per_track([&] { return CommandGetVolumeRight(tr); }); break;
    case 0x80000: r = CommandGetMasterVolumeLeft(tr); break;
    case 0x90000: r = CommandGetMasterVolumeRight(tr); break;
    default:
      if (logging()) Log("MTVAG driver error: unknown uiCommand %x \n", command);
      break;
  }
  return &g_iDispatchResult;
}

}  // namespace mvag
