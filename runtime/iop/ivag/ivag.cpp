#include "runtime/iop/ivag/ivag.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/iop/sd.h"
#include "runtime/iop/tqsd.h"
#include "runtime/log/log.h"

namespace ivag {

IVagTrack s_IVagTrack[kTracks];
IVagVoice s_IVagVoice[kVoiceSlots];
IVagMng s_IVagMng;
IVagStatePack s_IVagStatePack;
IvagCmdQueue s_IvagCmdQueue[kTracks];
int32_t s_IVagSema[kTracks];
int32_t s_iSetupThreadID;
int32_t s_iInitialize;
uint32_t g_base;
int32_t s_iRpcRet;

namespace {

constexpr int kMaxVoiceNumber = 47;
constexpr int kSpuMemoryEnd = 0x200000;

// Slots whose voice number has no SPU2 voice have been reported once.
bool g_no_voice_logged[kVoiceSlots];
// The reply of the status command: the pack copied so the RPC thread never reads it half-written.
IVagStatePack g_stat_reply;

void Error(const char* op, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Error(const char* op, const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  iopk::Printf("%s : ERROR!!! ", op);
  iopk::Printf("%s", text);
}

IVagTrack* TrackAt(int track) { return track >= 0 && track < kTracks ? &s_IVagTrack[track] : nullptr; }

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
  return static_cast<uint32_t>(reg) << 8 | static_cast<uint32_t>(v.voice) << 1 | v.core;
}

// VOLL/VOLR of a slot's voice from its volumes and the master volumes; interrupts masked by the caller.
void WriteVolume(const IVagVoice& v) {
  if (!HasVoice(v)) return;
  sd::SetParam(VoiceId(0, v), VolScale(v.vol_l, s_IVagMng.master_l));
  sd::SetParam(VoiceId(1, v), VolScale(v.vol_r, s_IVagMng.master_r));
}

void WriteVolumeMasked(const IVagVoice& v) {
  int old = 0;
  iopk::CpuSuspendIntr(&old);
  WriteVolume(v);
  iopk::CpuResumeIntr(old);
}

// Gives a slot voice number n, moving its synthesizer reservation.
void AssignVoice(IVagVoice& v, int n) {
  const int old = v.core * 24 + v.voice;
  if (v.core != kNone && old <= kMaxVoiceNumber) tqsd::HsynSetReservVoiceFlag(old, 0);
  v.core = static_cast<uint8_t>(n / 24);
  v.voice = static_cast<uint8_t>(n % 24);
  if (n >= 0 && n <= kMaxVoiceNumber) tqsd::HsynSetReservVoiceFlag(n, 1);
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

}  // namespace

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
}

int ModuleStart(const iopk::ModuleArgs* args) {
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

uint16_t _Change15bitVolume(int32_t product) { return static_cast<uint16_t>((-(product / 0x3FFF) & 0x3FFF) ^ 0x7FFF); }

uint16_t VolScale(uint16_t volume, uint16_t master) {
  // The product is taken in 32-bit signed arithmetic; it goes negative only when it overflows.
  const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(volume) * master);
  if (product < -16382) return _Change15bitVolume(product);
  return static_cast<uint16_t>(product / 0x3FFF);
}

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
  if (!t || first + t->channels > kMaxVoiceNumber + 1) return 0;
  const int channels = t->channels < 2 ? t->channels : 2;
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
    const int track = Half(records, i * 8);
    const int channel = Half(records, i * 8 + 2);
    if (track >= kTracks || channel >= s_IVagTrack[track].channels) {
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
      const uint32_t id = sw | v->core;
      const uint32_t bit = 1u << v->voice;
      sd::SetSwitch(id, want ? sd::GetSwitch(id) | bit : sd::GetSwitch(id) & ~bit);
    }
  }
  iopk::CpuResumeIntr(old);
  return 0;
}

void* RpcCallBack(uint32_t command, void* data, int size, int32_t* reply_size) {
  s_iRpcRet = 0;
  *reply_size = 4;
  const int no = static_cast<int>((command >> 16) & 0xFFF);
  // Arguments beyond the received block read as 0.
  uint8_t args[16] = {};
  if (data && size > 0) std::memcpy(args, data, static_cast<size_t>(size < 16 ? size : 16));
  switch (no) {
    case 5: s_iRpcRet = ivagSetPacketBuffer(Word(args, 0)); break;
    case 6: s_iRpcRet = ivagSetSpuMemory(Word(args, 0), Word(args, 4)); break;
    case 10:
      s_iRpcRet = ivagSetChVolume(Word(args, 0), Word(args, 4), Half(args, 8), static_cast<uint16_t>(Word(args, 12)));
      break;
    case 11: s_iRpcRet = ivagSetMasterVolume(Half(args, 0), Half(args, 4)); break;
    case 12: s_iRpcRet = ivagGetChNum(Word(args, 0)); break;
    case 13: {
      const int held = size < 4 ? 0 : (size - 4) / 8;
      int count = Word(args, 0);
      if (count > held) {
        plat_log("ivag: ivagSetVolumePack: %d records, %d received", count, held);
        count = held;
      }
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
    default: break;  // init, quit, set-up, play, pause, close and force-reset are not served yet
  }
  return &s_iRpcRet;
}

}  // namespace ivag
