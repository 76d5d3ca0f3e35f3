/*
 * Streams VAG sound tracks to SPU2 voices: it reads a stream's header, gives the track voice slots
 * and a double buffer in SPU memory, and controls playback, volume and reverb. RpcCallBack turns
 * numbered commands into calls of the ivag functions. Play, pause, close and reserved set-ups go
 * through a two-entry queue per track to the command thread; play, pause and close then set the
 * track's pending operation, which _Operate carries out. The operation lock guards set-up and
 * these operations, and interrupts are masked around voice register writes. Set-up needs a packet
 * buffer, which ivagInit requests at a default size.
 */
#include "runtime/iop/ivag/ivag.h"

#include "runtime/iop/ivag/ivag_int.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/iop/mfstrm/mfstrm.h"
#include "runtime/iop/sd.h"
#include "runtime/iop/tqsd.h"
#include "runtime/log/log.h"

namespace ivag {

// The state field decides what is accepted: 0 is free, 1 reserved and 2 set up; play takes 2, 3 or
// 5, pause takes 4, and close takes 1 to 6.
IVagTrack s_IVagTrack[kTracks];
IVagVoice s_IVagVoice[kVoiceSlots];
IVagMng s_IVagMng;
// entry[track][0] holds the stream of a reserved set-up, or -1 when none is outstanding;
// entry[track][1] holds the result of the last one.
IVagStatePack s_IVagStatePack;
IvagCmdQueue s_IvagCmdQueue[kTracks];
int32_t s_IVagSema[kTracks];
int32_t s_iSetupThreadID;
int32_t s_iInitialize;
uint32_t g_base;
int32_t s_iRpcRet;

namespace {

// Two cores of 24 voices give the numbers 0 to 47.
constexpr int kMaxVoiceNumber = 47;
constexpr int kSpuMemoryEnd = 0x200000;
constexpr uint32_t kDefaultSpuStart = 0x5010;
constexpr int kDefaultSpuSize = 0x40000;
constexpr int kDefaultPacket = 8192;
// The header is read into the module block's work area.
constexpr uint32_t kWorkArea = 0x5960;
enum : uint32_t { kCmdSetup = 1, kCmdPlay = 2, kCmdPause = 3, kCmdClose = 4 };

// Slots whose voice number has no SPU2 voice have been reported once.
bool g_no_voice_logged[kVoiceSlots];
// The reply of the status command: the pack copied so the RPC thread never reads it half-written.
IVagStatePack g_stat_reply;

IVagTrack* TrackAt(int track) { return track >= 0 && track < kTracks ? &s_IVagTrack[track] : nullptr; }

void WriteVolumeMasked(const IVagVoice& v) {
  int old = 0;
  iopk::CpuSuspendIntr(&old);
  WriteVolume(v);
  iopk::CpuResumeIntr(old);
}

// Gives a slot voice number n, moving its synthesizer reservation.
void AssignVoice(IVagVoice& v, int n) {
  // A voice number is core * 24 + voice, so 30 means core 1, voice 6. The old number is worked out
  // before the fields change so that its reservation can be given up.
  const int old = v.core * 24 + v.voice;
  if (v.core != kNone && old <= kMaxVoiceNumber) tqsd::HsynSetReservVoiceFlag(old, 0);
  v.core = static_cast<uint8_t>(n / 24);
  v.voice = static_cast<uint8_t>(n % 24);
  if (n >= 0 && n <= kMaxVoiceNumber) tqsd::HsynSetReservVoiceFlag(n, 1);
  // The slot index comes from pointer distance, so v must be an element of s_IVagVoice. A new
  // number earns a new report from HasVoice.
  g_no_voice_logged[&v - s_IVagVoice] = false;
}

bool Busy(const char* op) {
  if (s_IVagMng.trans_state == 0) return false;
  Error(op, "VAG stream system is busy...stat=%d\n", s_IVagMng.trans_state);
  return true;
}

int32_t Word(const void* data, int offset) {
  int32_t w;
  std::memcpy(&w, static_cast<const uint8_t*>(data) + offset, 4);
  return w;
}

uint16_t Half(const void* data, int offset) {
  uint16_t h;
  std::memcpy(&h, static_cast<const uint8_t*>(data) + offset, 2);
  return h;
}

// Locks are made with 0 and then signalled, so they start free at 1; the wake and command
// semaphores stay at 0 and block until a first signal.
int NewSema(int attr, int initial, int max, bool signal) {
  const iopk::SemaParam sp{static_cast<uint32_t>(attr), 0, initial, max};
  const int id = iopk::CreateSema(&sp);
  if (id > 0 && signal) iopk::SignalSema(id);
  return id;
}

void DropThread(int32_t& id) {
  // Ids of 0 or below, including error codes left by a failed creation, are skipped, so DropAll
  // also works after a partial start.
  if (id > 0) {
    iopk::TerminateThread(id);
    iopk::DeleteThread(id);
  }
  id = -1;
}

void DropSema(int32_t& id) {
  if (id > 0) iopk::DeleteSema(id);
  id = 0;
}

void DropAll() {
  DropThread(s_IVagMng.thread);
  DropThread(s_iSetupThreadID);
  DropSema(s_IVagMng.wake_sema);
  DropSema(s_IVagMng.op_lock);
  DropSema(s_IVagMng.cmd_sema);
  DropSema(s_IVagMng.queue_lock);
  for (int32_t& id : s_IVagSema) DropSema(id);
}

// Makes both threads and every semaphore and starts the threads; on a failure prints its line
// after the operation's name, deletes what was made and gives false.
bool MakeThreadsAndSemas(const char* op) {
  const iopk::ThreadParam main{0x2000000, 0, _ThreadProc, 0x800, 85};
  // Lower numbers are more urgent, so the command thread at 26 takes precedence over the main
  // thread at 85.
  const iopk::ThreadParam cmd{0x2000000, 0, _CommandProc, 0x800, 26};
  int ret = 0;
  const char* failed = nullptr;
  if ((ret = s_IVagMng.thread = iopk::CreateThread(&main)) <= 0) {
    failed = "Can't creaet thread... ret=%d\n";
  } else if ((ret = s_iSetupThreadID = iopk::CreateThread(&cmd)) <= 0) {
    failed = "Can't creaet setup thread... ret=%d\n";
  } else if ((ret = s_IVagMng.wake_sema = NewSema(1, 0, 1, false)) <= 0) {
    failed = "Can't create semaphore... ret=%d\n";
  } else if ((ret = s_IVagMng.op_lock = NewSema(0, 0, 1, true)) <= 0) {
    failed = "Can't create semaphore for operation... ret=%d\n";
  } else if ((ret = s_IVagMng.cmd_sema = NewSema(0, 0, 16, false)) <= 0) {
    failed = "Can't create semaphore for command thread... ret=%d\n";
  } else if ((ret = s_IVagMng.queue_lock = NewSema(0, 0, 1, true)) <= 0) {
    failed = "Can't create semaphore for command queue... ret=%d\n";
  } else {
    for (int32_t& id : s_IVagSema) {
      if ((ret = id = NewSema(0, 0, 1, true)) <= 0) {
        failed = "Can't create semaphore for track ctrl... ret=%d\n";
        break;
      }
    }
  }
  // The threads start only after every semaphore exists, since the command thread waits on
  // cmd_sema as its first act.
  if (!failed && (ret = iopk::StartThread(s_IVagMng.thread, nullptr)) < 0) failed = "Can't start thread... ret=%d\n";
  if (!failed && (ret = iopk::StartThread(s_iSetupThreadID, nullptr)) < 0)
    failed = "Can't start setup thread... ret=%d\n";
  if (!failed) return true;
  Error(op, failed, ret);
  DropAll();
  return false;
}

void ClearTracks() {
  std::memset(s_IVagTrack, 0, sizeof s_IVagTrack);
  std::memset(s_IvagCmdQueue, 0, sizeof s_IvagCmdQueue);
  s_IVagStatePack = IVagStatePack{};
  for (auto& e : s_IVagStatePack.entry) e[0] = -1;
  s_IVagMng.trans_state = 0;
  s_IVagMng.master_track = kNone;
  s_IVagMng.trans_track = kNone;
}

// A failed set-up gives back what it took and leaves the track free; operation lock held.
void FailSetup(int track, bool reached) {
  s_IVagStatePack.state[track] = 0;
  s_IVagStatePack.entry[track][0] = -1;
  s_IVagStatePack.entry[track][1] = 0;
  // reached tells whether ivagSetup has taken over the track record; before that only the status
  // pack needs undoing.
  if (!reached) return;
  IVagTrack& t = s_IVagTrack[track];
  // The slots are released before the record is wiped, because its pointers are how they are
  // found.
  for (IVagVoice*& v : t.slot) ReleaseSlot(v);
  t = IVagTrack{};
}

// Queues a command for the track (at most two) and wakes the command thread.
int Enqueue(int track, uint32_t command) {
  Lock(s_IVagMng.queue_lock);
  IvagCmdQueue& q = s_IvagCmdQueue[track];
  const bool room = q.count < 2;
  if (room) {
    // A ring of two: with head 1 and count 1 the new command goes to index 0.
    q.cmd[(q.head + q.count) & 1] = command;
    ++q.count;
  }
  Unlock(s_IVagMng.queue_lock);
  if (!room) return 0;
  // One signal per queued command, sent after the queue lock is released so that a woken command
  // thread does not block on it at once.
  iopk::SignalSema(s_IVagMng.cmd_sema);
  return 1;
}

bool Dequeue(int track, uint32_t* command) {
  Lock(s_IVagMng.queue_lock);
  IvagCmdQueue& q = s_IvagCmdQueue[track];
  const bool any = q.count > 0;
  if (any) {
    *command = q.cmd[q.head];
    q.head = static_cast<uint16_t>((q.head + 1) & 1);
    --q.count;
  }
  Unlock(s_IVagMng.queue_lock);
  return any;
}

bool MasterPlaying() {
  return s_IVagMng.master_track < kTracks && s_IVagTrack[s_IVagMng.master_track].state == 4;
}

}  // namespace

void Error(const char* op, const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  char line[320];
  std::snprintf(line, sizeof line, "%s : ERROR!!! ", op);
  IoDebugOut(line);
  IoDebugOut(text);
}


// Voice numbers above 47 name no SPU2 voice; writing their registers with a core of 2 or more
// would land on a core-0 voice that belongs to someone else, so every access is dropped.
bool HasVoice(const IVagVoice& v) {
  if (v.core <= 1 && v.voice < 24) return true;
  const int slot = static_cast<int>(&v - s_IVagVoice);
  if (slot >= 0 && slot < kVoiceSlots && !g_no_voice_logged[slot]) {
    g_no_voice_logged[slot] = true;
    plat_log("ivag: voice slot %d has voice number %d (no SPU2 voice), its registers are not written", slot,
             v.core * 24 + v.voice);
  }
  return false;
}

uint32_t VoiceId(int reg, const IVagVoice& v) {
  // The register sits from bit 8 up, the voice from bit 1 and the core in bit 0: register 1, voice
  // 5, core 1 gives 0x10B.
  return static_cast<uint32_t>(reg) << 8 | static_cast<uint32_t>(v.voice) << 1 | v.core;
}

// VOLL/VOLR of a slot's voice from its volumes and the master volumes; interrupts masked by the caller.
void WriteVolume(const IVagVoice& v) {
  if (!HasVoice(v)) return;
  IoSetParam(VoiceId(0, v), VolScale(v.vol_l, s_IVagMng.master_l));
  IoSetParam(VoiceId(1, v), VolScale(v.vol_r, s_IVagMng.master_r));
}

// While an id is 0 or below, as before the semaphores are made, the section runs unlocked.
void Lock(int sema) {
  if (sema > 0) iopk::WaitSema(sema);
}
void Unlock(int sema) {
  if (sema > 0) iopk::SignalSema(sema);
}

// Frees the slot's SPU memory and clears it for reuse but keeps core and voice, since the voice
// number belongs to the slot and not to the track using it. The caller's pointer becomes null.
void ReleaseSlot(IVagVoice*& slot) {
  if (!slot) return;
  if (slot->spu_addr) SpuMmng_Free(slot->spu_addr);
  const uint8_t core = slot->core, voice = slot->voice;
  *slot = IVagVoice{};
  slot->core = core;
  slot->voice = voice;
  slot = nullptr;
}

void ForgetNoVoiceLogs() { std::memset(g_no_voice_logged, 0, sizeof g_no_voice_logged); }

// Forgets the thread and semaphore ids without deleting what they name; ivagQuit is the way to end
// a running module.
void ResetState() {
  std::memset(s_IVagTrack, 0, sizeof s_IVagTrack);
  std::memset(s_IVagVoice, 0, sizeof s_IVagVoice);
  s_IVagMng = IVagMng{};
  s_IVagStatePack = IVagStatePack{};
  std::memset(s_IvagCmdQueue, 0, sizeof s_IvagCmdQueue);
  std::memset(s_IVagSema, 0, sizeof s_IVagSema);
  s_iSetupThreadID = -1;
  s_iInitialize = 0;
  g_base = 0;
  s_iRpcRet = 0;
  std::memset(g_no_voice_logged, 0, sizeof g_no_voice_logged);
  g_stat_reply = IVagStatePack{};
  ResetEngine();
}

int ModuleStart(const iopk::ModuleArgs* args) {
  // Must come before the base is stored, as it sets g_base to 0.
  ResetState();
  g_base = args ? args->base : 0;
  tqsd::Register(kSlot, RpcCallBack);
  return 0;
}

uint32_t Base() { return g_base; }
uint32_t PacketBuffer() { return s_IVagMng.packet_buffer; }

int module_init() {
  tqsd::Register(kSlot, RpcCallBack);
  return 1;
}

// For a negative product: -131071 divides to -8, and 8 with the low 15 bits flipped gives 0x7FF7.
uint16_t _Change15bitVolume(int32_t product) { return static_cast<uint16_t>((-(product / 0x3FFF) & 0x3FFF) ^ 0x7FFF); }

// 0x3FFF is full scale: volume 0x3FFF with master 0x2000 gives 0x2000.
uint16_t VolScale(uint16_t volume, uint16_t master) {
  // The product is taken in 32-bit signed arithmetic; it goes negative only when it overflows.
  const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(volume) * master);
  // Products from -16382 to -1 divide to 0 by truncation, so the helper takes over at -16383, the
  // first that gives -1.
  if (product < -16382) return _Change15bitVolume(product);
  return static_cast<uint16_t>(product / 0x3FFF);
}

// The old buffer is freed before the new one is allocated, so a failure leaves none, and ivagSetup
// refuses until one is set. A size of 0 just frees it.
int ivagSetPacketBuffer(int size) {
  if (Busy("ivagSetPacketBuffer")) return 0;
  if (s_IVagMng.packet_buffer != 0) {
    iopk::FreeSysMemory(s_IVagMng.packet_buffer);
    s_IVagMng.packet_buffer = 0;
  }
  if (size > 0) {
    const uint32_t at = iopk::AllocSysMemory(0, static_cast<uint32_t>(size), 0);
    if (at == 0) {
      Error("ivagSetPacketBuffer", "Can't allocate IOP memory...size=%d\n", size);
      s_IVagMng.packet_size = 0;
      return 0;
    }
    s_IVagMng.packet_buffer = at;
  }
  s_IVagMng.packet_size = size;
  return 1;
}

int ivagSetSpuMemory(int address, int size) {
  if (Busy("ivagSetSpuMemory")) return 0;
  // Summed in 64 bits so that a large address and size cannot wrap; a range ending exactly at
  // 0x200000 is refused too.
  if (static_cast<int64_t>(address) + size >= kSpuMemoryEnd) {
    Error("ivagSetSpuMemory", "Invalid spu memory size...iSpuAddr=%d, iSize=%d\n", address, size);
    return 0;
  }
  s_IVagMng.spu_start = static_cast<uint32_t>(address);
  s_IVagMng.spu_size = size;
  SpuMmng_Init(address, size);
  return 1;
}

int ivagSetDmaChannel(int channel) {
  s_IVagMng.dma_channel = static_cast<int16_t>(channel & 1);
  return 0;
}

int ivagSetCoreVoice(int first) {
  // Slots get consecutive numbers. One that receives 48 gets core 2, reserves nothing, and has its
  // register writes dropped by HasVoice.
  for (int i = 0; i < kVoiceSlots; ++i) AssignVoice(s_IVagVoice[i], first + i);
  tqsd::HsynValidateReservVoice();
  return 0;
}

int ivagSetChannelCoreVoice(int track, int channel, int n) {
  IVagTrack* t = TrackAt(track);
  if (!t || channel < 0 || channel >= t->channels || channel >= 2) return 0;
  if (!t->slot[channel]) {
    plat_log("ivag: %s(%d): channel %d has no voice slot", "ivagSetChannelCoreVoice", track, channel);
    return 0;
  }
  AssignVoice(*t->slot[channel], n);
  tqsd::HsynValidateReservVoice();
  return 1;
}

int ivagSetTrackCoreVoice(int track, int first) {
  IVagTrack* t = TrackAt(track);
  // Every channel must fit below 48: a stereo track may start at 46 but not at 47.
  if (!t || first + t->channels > kMaxVoiceNumber + 1) return 0;
  const int channels = t->channels < 2 ? t->channels : 2;
  // All slots are checked before one is moved, so a refusal leaves the track's voices unchanged.
  for (int c = 0; c < channels; ++c) {
    if (!t->slot[c]) {
      plat_log("ivag: %s(%d): channel %d has no voice slot", "ivagSetTrackCoreVoice", track, c);
      return 0;
    }
  }
  for (int c = 0; c < channels; ++c) AssignVoice(*t->slot[c], first + c);
  tqsd::HsynValidateReservVoice();
  return 1;
}

int ivagGetReserveSetupResult(int track) {
  if (!TrackAt(track)) {
    plat_log("ivag: ivagGetReserveSetupResult(%d): bad track", track);
    return -1;
  }
  // Here -1 means the reservation is still waiting or running; afterwards the reply is the 1 or 0
  // from ivagSetup.
  if (s_IVagStatePack.entry[track][0] != -1) return -1;
  return s_IVagStatePack.entry[track][1];
}

int ivagGetChNum(int track) {
  const IVagTrack* t = TrackAt(track);
  return t && (t->flags & kFlagSetUp) ? t->channels : 0;
}

IVagStatePack* ivagGetTrackStat(int* size) {
  *size = static_cast<int>(sizeof(IVagStatePack));
  return &s_IVagStatePack;
}

int ivagSetChVolume(int track, int channel, uint16_t left, uint16_t right) {
  IVagTrack* t = TrackAt(track);
  if (!t || t->state == 0 || t->state == 6 || channel < 0 || channel >= t->channels) return 0;
  IVagVoice* v = channel < 2 ? t->slot[channel] : nullptr;
  if (!v) {
    plat_log("ivag: ivagSetChVolume(%d, %d): channel outside the track's slots", track, channel);
    return 0;
  }
  v->vol_l = left;
  v->vol_r = right;
  // Written at once in any accepted state, unlike ivagSetVolumePack, which only stores the volumes
  // unless the state is 4.
  WriteVolumeMasked(*v);
  return 1;
}

int ivagSetMasterVolume(uint16_t left, uint16_t right) {
  if (!s_iInitialize) return 0;
  s_IVagMng.master_l = left;
  s_IVagMng.master_r = right;
  int old = 0;
  iopk::CpuSuspendIntr(&old);
  for (const IVagVoice& v : s_IVagVoice) {
    if (v.flags & kSlotTaken) WriteVolume(v);
  }
  iopk::CpuResumeIntr(old);
  return 1;
}

int ivagSetVolumePack(const unsigned char* records, int count) {
  int result = 1;
  for (int i = 0; i < count; ++i) {
    // An 8-byte record holds track, channel, left and right as 16-bit values; they are unsigned,
    // so only the upper bounds need checking.
    const int track = Half(records, i * 8);
    const int channel = Half(records, i * 8 + 2);
    if (track >= kTracks || channel >= s_IVagTrack[track].channels) {
      // A bad record makes the reply 0, but the records after it are still applied.
      result = 0;
      continue;
    }
    IVagTrack& t = s_IVagTrack[track];
    if (!(t.flags & kFlagSetUp)) continue;
    IVagVoice* v = channel < 2 ? t.slot[channel] : nullptr;
    if (!v) {
      plat_log("ivag: ivagSetVolumePack: track %d channel %d has no slot", track, channel);
      continue;
    }
    v->vol_l = Half(records, i * 8 + 4);
    v->vol_r = Half(records, i * 8 + 6);
    if (t.state == 4) WriteVolumeMasked(*v);
  }
  return result;
}

int ivagSetTrackReverb(int track, int on) {
  IVagTrack* t = TrackAt(track);
  if (!t || !(t->flags & kFlagSetUp)) return 0;
  const bool want = (on & 1) != 0;
  if (((t->flags & kFlagReverb) != 0) == want) return 0;
  t->flags = static_cast<uint8_t>(want ? t->flags | kFlagReverb : t->flags & ~kFlagReverb);
  int old = 0;
  iopk::CpuSuspendIntr(&old);
  const int channels = t->channels < 2 ? t->channels : 2;
  for (int c = 0; c < channels; ++c) {
    const IVagVoice* v = t->slot[c];
    if (!v) {
      plat_log("ivag: ivagSetTrackReverb: track %d channel %d has no slot", track, c);
      continue;
    }
    if (!HasVoice(*v)) continue;
    for (uint32_t sw : {0x1900u, 0x1B00u}) {
      // These switch words hold one bit per voice of a core, so each is read and rewritten with
      // the other bits kept: core 1, voice 6 changes bit 0x40 of 0x1901. Masked interrupts keep a
      // handler from changing the word in between.
      const uint32_t id = sw | v->core;
      const uint32_t bit = 1u << v->voice;
      IoSetSwitch(id, want ? IoGetSwitch(id) | bit : IoGetSwitch(id) & ~bit);
    }
  }
  iopk::CpuResumeIntr(old);
  return 0;
}

int ivagInit() {
  if (s_iInitialize) return 0;
  ClearTracks();
  for (IVagVoice& v : s_IVagVoice) v = IVagVoice{};
  ForgetNoVoiceLogs();
  s_IVagMng.dma_channel = 0;
  s_IVagMng.spu_start = kDefaultSpuStart;
  s_IVagMng.spu_size = kDefaultSpuSize;
  s_IVagMng.master_l = s_IVagMng.master_r = 0x3FFF;
  for (int i = 0; i < kVoiceSlots; ++i) {
    s_IVagVoice[i].core = 0;
    s_IVagVoice[i].voice = static_cast<uint8_t>(i);
    tqsd::HsynSetReservVoiceFlag(i, 1);
  }
  tqsd::HsynValidateReservVoice();
  if (!MakeThreadsAndSemas("ivagInit")) return 0;
  SpuMmng_Init(static_cast<int>(s_IVagMng.spu_start), s_IVagMng.spu_size);
  // Needs trans_state 0, which ClearTracks has set, and frees a buffer kept from an earlier run. A
  // failure here does not fail the init; ivagSetup tests for the buffer itself.
  ivagSetPacketBuffer(kDefaultPacket);
  s_IVagMng.trans_state = 0;
  s_iInitialize = 1;
  return 1;
}

namespace {

// Ends the main thread and closes every set-up track through the operation pass.
void CloseAllForShutdown() {
  // The main thread goes first, so it cannot work on the tracks during the close pass below.
  DropThread(s_IVagMng.thread);
  for (IVagTrack& t : s_IVagTrack) {
    if (t.flags & kFlagSetUp) t.pending = kOpClose;
  }
  const OpRes none{};
  _Operate(&none);
}

}  // namespace

int ivagQuit() {
  if (!s_iInitialize) return 0;
  CloseAllForShutdown();
  // No handler may call into the module once its threads and semaphores are gone.
  IoSetTransIntrHandler(s_IVagMng.dma_channel, nullptr, nullptr);
  IoSetSpu2IntrHandler(nullptr, nullptr);
  DropAll();
  iopk::ChangeThreadPriority(0, 25);
  s_iInitialize = 0;
  for (const IVagVoice& v : s_IVagVoice) {
    const int n = v.core * 24 + v.voice;
    if (v.core != kNone && n <= kMaxVoiceNumber) tqsd::HsynSetReservVoiceFlag(n, 0);
  }
  tqsd::HsynValidateReservVoice();
  return 1;
}

// Restarts the module in place: tracks are closed and the threads and semaphores rebuilt, while
// the SPU range and voice numbers stay. The packet buffer is freed and not replaced, so
// ivagSetPacketBuffer must come before the next ivagSetup. The reply is 0 in every case.
int ivagForceReset() {
  if (!s_iInitialize) return 0;
  CloseAllForShutdown();
  IoSetTransIntrHandler(s_IVagMng.dma_channel, nullptr, nullptr);
  IoSetCoreAttr(4 | 0, 0);
  IoSetCoreAttr(4 | 1, 0);
  if (s_IVagMng.packet_buffer) iopk::FreeSysMemory(s_IVagMng.packet_buffer);
  s_IVagMng.packet_buffer = 0;
  s_IVagMng.packet_size = 0;
  ClearTracks();
  for (IVagVoice& v : s_IVagVoice) {
    IVagVoice* p = &v;
    const uint8_t core = v.core, voice = v.voice;
    v = IVagVoice{};
    p->core = core;
    p->voice = voice;
  }
  SpuMmng_Init(static_cast<int>(s_IVagMng.spu_start), s_IVagMng.spu_size);
  DropAll();
  if (!MakeThreadsAndSemas("ivagForceReset")) return 0;
  return 0;
}

int ivagReserveSetup(int track, int stream) {
  IVagTrack* t = TrackAt(track);
  if (!t || stream < 0) return 0;
  if (t->state != 0) {
    Error("ivagReserveSetup", "track is busy... select track id = %d, stat = %d\n", track, t->state);
    return 0;
  }
  Lock(s_IVagMng.op_lock);
  // The stream and state are written before Enqueue, as the command thread may run the set-up as
  // soon as it is signalled.
  s_IVagStatePack.entry[track][0] = stream;
  s_IVagStatePack.entry[track][1] = 0;
  t->state = 1;
  s_IVagStatePack.state[track] = 1;
  Unlock(s_IVagMng.op_lock);
  if (Enqueue(track, kCmdSetup)) return 1;
  // The queue is full: the reservation is taken back rather than left without a command to run it.
  Lock(s_IVagMng.op_lock);
  FailSetup(track, false);
  t->state = 0;
  Unlock(s_IVagMng.op_lock);
  return 0;
}

int ivagSetup(int track, int stream) {
  IVagTrack* t = TrackAt(track);
  if (!t) return 0;
  // Takes the operation lock itself, so callers must have released it; the lock counts to 1, and a
  // second take by the same thread would block for ever.
  auto fail = [&](bool reached) {
    Lock(s_IVagMng.op_lock);
    FailSetup(track, reached);
    if (!reached && t->state == 1) t->state = 0;
    Unlock(s_IVagMng.op_lock);
    return 0;
  };
  if (s_IVagMng.packet_buffer == 0) {
    Error("ivagSetup", "データ転送用パケットバッファが確保されていません\n");
    // A reserved track is given back like any failed set-up, not left reserved for ever.
    return s_IVagTrack[track].state == 1 ? fail(false) : 0;
  }
  if (!IoIsAttached(stream)) {
    Error("ivagSetup", "this stream is not attached...stream index = %d\n", stream);
    return fail(false);
  }
  Lock(s_IVagMng.op_lock);
  // State 0 is a direct set-up and 1 a reserved one; a track in a higher state is refused and left
  // untouched.
  if (t->state > 1) {
    Error("ivagSetup", "track is busy... select track id = %d, stat = %d\n", track, t->state);
    Unlock(s_IVagMng.op_lock);
    return 0;
  }
  Unlock(s_IVagMng.op_lock);

  // Without a module block the header goes to a scratch block rather than to IOP address 0x5960.
  const uint32_t scratch = g_base ? 0 : iopk::AllocSysMemory(0, 48, 0);
  const uint32_t work = g_base ? g_base + kWorkArea : scratch;
  struct FreeScratch {
    uint32_t at;
    // Runs on every return path below, so no exit has to free the scratch block itself.
    ~FreeScratch() {
      if (at) iopk::FreeSysMemory(at);
    }
  } free_scratch{scratch};
  if (work == 0) return fail(false);
  uint8_t* head = static_cast<uint8_t*>(iopk::Ptr(work));
  const int got = IoGetDataSync(stream, work, 32);
  if (got < 32) {
    Error("ivagSetup", "can't read from stream buffer... strmID=%d, ret=%d\n", stream, got);
    return fail(false);
  }
  Lock(s_IVagMng.op_lock);
  *t = IVagTrack{};
  const auto word = [head](int i) { return Word(head, i * 4); };
  int body = 0;
  if (std::memcmp(head, "SShd", 4) == 0) {
    if (word(2) != 0x10) {
      Error("ivagSetup", "16bit PCM data is not supported...\n");
      Unlock(s_IVagMng.op_lock);
      return fail(true);
    }
    t->rate = word(3);
    t->channels = word(4);
    t->interleave = word(5);
    t->loop_start = word(6);
    t->loop_end = word(7);
    if (t->loop_start != -1 && t->loop_end != -1) t->flags |= kFlagLoop;
    const int more = IoGetData(stream, work + 32, 8);
    if (more < 8) {
      Error("ivagSetup", "can't read from stream buffer...ret=%d\n", more);
      Unlock(s_IVagMng.op_lock);
      return fail(true);
    }
    body = word(9);
    // 40 bytes were read, and 2008 more complete the 2048-byte header sector, so the body comes
    // next. The VAGp branch gets there with 48 + 2000.
    IoReleaseData(stream, 2008);
  } else if (std::memcmp(head, "VAGp", 4) == 0) {
    t->rate = word(4);
    t->channels = 1;
    t->interleave = 0;
    body = word(3);
    const int more = IoGetData(stream, work + 32, 16);
    if (more < 16) {
      Error("ivagSetup", "can't read from stream buffer...ret=%d\n", more);
      Unlock(s_IVagMng.op_lock);
      return fail(true);
    }
    IoReleaseData(stream, 2000);
  } else {
    Error("ivagSetup", "read file is not supported... %c%c%c%c\n", head[0], head[1], head[2], head[3]);
    Unlock(s_IVagMng.op_lock);
    return fail(true);
  }
  t->body_size = body;
  // The lock stays held from here to the end: a pass of the operation thread in between would
  // take the cleared record for a free track and drop a reserved set-up's status entry.
  if (t->rate % 12000 != 0) {
    // 48000, 24000 and 12000 pass; 44100 leaves 8100 and is refused. A rate of 0 gets past this
    // test but is stopped by the half_size test below.
    Error("ivagSetup", "This vag data is not supported...sampling rate=%d\n", t->rate);
    Unlock(s_IVagMng.op_lock);
    return fail(true);
  }
  if (t->channels < 1 || t->channels > 2) {
    plat_log("ivag: ivagSetup(%d, %d): %d channels not supported (1 or 2)", track, stream, t->channels);
    Unlock(s_IVagMng.op_lock);
    return fail(true);
  }
  // A body size the header cannot mean is read as empty, so nothing is taken beyond the stream.
  if (t->body_size < 0) t->body_size = 0;

  for (int c = 0; c < t->channels; ++c) {
    for (IVagVoice& v : s_IVagVoice) {
      if (!(v.flags & kSlotTaken)) {
        // Marked at once so that the second channel cannot pick the same slot; on a later failure
        // FailSetup gives it back.
        v.flags = kSlotTaken;
        t->slot[c] = &v;
        break;
      }
    }
    if (!t->slot[c]) {
      Error("ivagSetup", "can't allocate free voice info. slot...\n");
      Unlock(s_IVagMng.op_lock);
      return fail(true);
    }
  }
  // One half of a channel's SPU buffer, scaled by rate: 24000 with a packet size of 8192 gives
  // 4096. The 64-bit product keeps large packets from overflowing.
  t->half_size = static_cast<int32_t>(static_cast<int64_t>(t->rate) * s_IVagMng.packet_size / 48000);
  for (int c = 0; c < t->channels; ++c) {
    IVagVoice& v = *t->slot[c];
    // Two halves per channel, 8192 bytes in that example. A half of 0, from a zero rate or packet
    // size, counts as a failed allocation.
    const int addr = t->half_size > 0 ? SpuMmng_Alloc(2 * t->half_size) : 0;
    if (addr <= 0) {
      Error("ivagSetup", "can't allocate spu memory...\n");
      Unlock(s_IVagMng.op_lock);
      return fail(true);
    }
    v.spu_addr = static_cast<uint32_t>(addr);
    v.spu_size = 2 * t->half_size;
    v.write_offset = 0;
    v.ch_size = t->body_size / t->channels;
    v.played = v.read = v.transferred = v.last_transfer = 0;
    v.flags = kSlotTaken;
    v.vol_l = v.vol_r = 0x3FFF;
  }
  t->played = t->transferred = 0;
  t->stream = stream;
  t->current = 0;
  t->flags |= kFlagFirstHalf | kFlagReverb;
  t->state = 2;
  t->held = 1;
  s_IVagStatePack.state[track] = 2;
  if (t->flags & kFlagLoop) {
    const int ch_size = t->slot[0]->ch_size;
    // Loop points count 16-byte blocks per channel, and the end may not pass the channel's data:
    // 32000 bytes allow at most block 2000.
    if (t->loop_end > ch_size / 16) t->loop_end = ch_size / 16;
    // The stream restarts at the sector holding the loop start (the body follows a one-sector
    // header); rounding up instead would start the loop past its first blocks.
    const int start = ((t->loop_start * t->channels * 16) & ~2047) + 2048;
    // Rounds the end up to a whole sector and adds the header sector: block 1000 in stereo is
    // 32000 bytes, which gives 34816, or 17 sectors.
    const int end = (t->loop_end * t->channels * 16 + 4080) & ~2047;
    IoSetLoopPoint(stream, start, end, -1);
    if (t->loop_end * 16 < IoGetStreamBufferSize(stream)) IoSeek(stream, 2048);
  }
  t->flags |= kFlagSetUp;
  const bool master_playing = MasterPlaying();
  // When another track is playing or a transfer is running, the start is left pending for
  // _Operate; otherwise the first transfer begins here.
  if (master_playing || s_IVagMng.trans_state != 0) {
    t->pending = kOpStart;
  } else {
    t->held = 0;
    _StartTransTrackProc(track);
  }
  Unlock(s_IVagMng.op_lock);
  return 1;
}

int ivagPlay(int track) {
  const IVagTrack* t = TrackAt(track);
  if (!t || (t->state != 2 && t->state != 3 && t->state != 5)) return 0;
  // A reply of 1 means the command was queued, not that the track plays; a full queue gives 0.
  // _CommandPlay tests the state again under the lock, as it may have changed by then.
  return Enqueue(track, kCmdPlay);
}

int ivagPause(int track) {
  const IVagTrack* t = TrackAt(track);
  if (!t || t->state != 4) return 0;
  return Enqueue(track, kCmdPause);
}

int ivagClose(int track) {
  const IVagTrack* t = TrackAt(track);
  if (!t || t->state < 1 || t->state > 6) return 0;
  return Enqueue(track, kCmdClose);
}

void _CommandProc(void*) {
  for (;;) {
    // A negative result ends the thread instead of looping on a semaphore that can no longer be
    // waited for.
    if (iopk::WaitSema(s_IVagMng.cmd_sema) < 0) return;
    for (int track = 0; track < kTracks; ++track) {
      uint32_t command = 0;
      // A wake takes at most one command from each track. Since one wake can serve several tracks,
      // a later one may find the queues empty, which is normal.
      if (!Dequeue(track, &command)) continue;
      switch (command) {
        case kCmdSetup: {
          const int stream = s_IVagStatePack.entry[track][0];
          if (stream == -1) break;
          const int result = ivagSetup(track, stream);
          Lock(s_IVagMng.op_lock);
          // Ending the reservation lets ivagGetReserveSetupResult report the result instead of -1.
          s_IVagStatePack.entry[track][0] = -1;
          s_IVagStatePack.entry[track][1] = result;
          Unlock(s_IVagMng.op_lock);
          break;
        }
        case kCmdPlay: _CommandPlay(track); break;
        case kCmdPause: _CommandPause(track); break;
        case kCmdClose: _CommandClose(track); break;
        default: break;
      }
    }
  }
}

void _CommandPlay(int track) {
  IVagTrack& t = s_IVagTrack[track];
  Lock(s_IVagMng.op_lock);
  if (t.state == 3) t.flags &= static_cast<uint8_t>(~kFlagFirstHalf);
  if (t.state == 2 || t.state == 3 || t.state == 5) t.pending = kOpPlay;
  // While a master track plays, the request stays pending for a later pass; without one, the pass
  // is run here.
  if (!MasterPlaying()) {
    const OpRes context{{32, g_base + 24112 + 64u * static_cast<uint32_t>(track), static_cast<uint32_t>(track), 0, 0, 0}};
    _Operate(&context);
    s_IVagMng.master_track = _UpdateMasterTrack(0);
    if (s_IVagMng.trans_state != 1) _SetIntrMasterTrack();
    // Track locks are only polled by the engine, so this stays under the operation lock.
    if (s_IVagMng.trans_state == 0 && !_StartTransTrackProc(track) && s_IVagMng.master_track != kNone) {
      s_IVagMng.trans_state = 2;
      _SetIntrMasterTrack();
    }
  }
  Unlock(s_IVagMng.op_lock);
}

void _CommandPause(int track) {
  Lock(s_IVagMng.op_lock);
  // Only marks the track; the state is tested again because it may have changed since ivagPause
  // queued the command.
  if (s_IVagTrack[track].state == 4) s_IVagTrack[track].pending = kOpPause;
  Unlock(s_IVagMng.op_lock);
}

void _CommandClose(int track) {
  IVagTrack& t = s_IVagTrack[track];
  Lock(s_IVagMng.op_lock);
  if (t.state >= 1 && t.state <= 6) t.pending = kOpClose;
  const bool now = t.pending == kOpClose && !MasterPlaying();
  // Released before waiting on the track lock, so a long wait there does not stall other users of
  // the operation lock. Both are then taken in the order track, operation.
  Unlock(s_IVagMng.op_lock);
  if (!now) return;
  // The track's lock waits for a half in flight.
  Lock(s_IVagSema[track]);
  Lock(s_IVagMng.op_lock);
  const OpRes context{{32, g_base + 23200 + 4u * static_cast<uint32_t>(track), static_cast<uint32_t>(track), 0, 0, 0}};
  _Operate(&context);
  Unlock(s_IVagMng.op_lock);
  Unlock(s_IVagSema[track]);
}

void* RpcCallBack(uint32_t command, void* data, int size, int32_t* reply_size) {
  s_iRpcRet = 0;
  *reply_size = 4;
  // Bits 16 to 27 carry the command number: 0x70000 is 7, a play.
  const int no = static_cast<int>((command >> 16) & 0xFFF);
  // Arguments beyond the received block read as 0.
  uint8_t args[16] = {};
  if (data && size > 0) std::memcpy(args, data, static_cast<size_t>(size < 16 ? size : 16));
  switch (no) {
    case 1: s_iRpcRet = ivagInit(); break;
    case 2: s_iRpcRet = ivagQuit(); break;
    case 3: s_iRpcRet = ivagSetup(Word(args, 0), Word(args, 4)); break;
    case 4: s_iRpcRet = ivagReserveSetup(Word(args, 0), Word(args, 4)); break;
    case 5: s_iRpcRet = ivagSetPacketBuffer(Word(args, 0)); break;
    case 6: s_iRpcRet = ivagSetSpuMemory(Word(args, 0), Word(args, 4)); break;
    case 7: s_iRpcRet = ivagPlay(Word(args, 0)); break;
    case 8: s_iRpcRet = ivagClose(Word(args, 0)); break;
    case 9: s_iRpcRet = ivagPause(Word(args, 0)); break;
    case 10:
      s_iRpcRet = ivagSetChVolume(Word(args, 0), Word(args, 4), Half(args, 8), static_cast<uint16_t>(Word(args, 12)));
      break;
    case 11: s_iRpcRet = ivagSetMasterVolume(Half(args, 0), Half(args, 4)); break;
    case 12: s_iRpcRet = ivagGetChNum(Word(args, 0)); break;
    case 13: {
      // Counts the records that arrived after the 4-byte count: 20 bytes hold (20 - 4) / 8 = 2. A
      // larger count is cut to this, so the loop does not read past the block.
      const int held = size < 4 ? 0 : (size - 4) / 8;
      int count = Word(args, 0);
      if (count > held) {
        plat_log("ivag: ivagSetVolumePack: %d records, %d received", count, held);
        count = held;
      }
      // Read from data because args keeps only the first 16 bytes. A count of 0 or less replies 1.
      s_iRpcRet = count > 0 ? ivagSetVolumePack(static_cast<const unsigned char*>(data) + 4, count) : 1;
      break;
    }
    case 14: {
      int n = 0;
      g_stat_reply = *ivagGetTrackStat(&n);
      *reply_size = n;
      return &g_stat_reply;
    }
    case 15: s_iRpcRet = ivagSetCoreVoice(Word(args, 0)); break;
    case 16: s_iRpcRet = ivagSetDmaChannel(Word(args, 0)); break;
    case 17: s_iRpcRet = ivagGetReserveSetupResult(Word(args, 0)); break;
    case 18: s_iRpcRet = ivagSetChannelCoreVoice(Word(args, 0), Word(args, 4), Word(args, 8)); break;
    case 19: s_iRpcRet = ivagSetTrackCoreVoice(Word(args, 0), Word(args, 4)); break;
    case 20: s_iRpcRet = ivagSetTrackReverb(Word(args, 0), Word(args, 4)); break;
    case 21: s_iRpcRet = ivagForceReset(); break;
    default: break;
  }
  // The reply is static storage, so it outlives the call but is overwritten by the next command.
  return &s_iRpcRet;
}

}  // namespace ivag
