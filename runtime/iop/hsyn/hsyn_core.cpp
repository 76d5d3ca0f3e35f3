// Synthesizer module core: the state block, lists, start and Init, ports, reserved voices and the
// public operations on ports, effects and the voice-status buffer.
#include <cstring>

#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/iop/iopk.h"
#include "runtime/log/log.h"

namespace hsyn {

uint32_t g_base = 0;
const SdOps* g_sdMock = nullptr;
// Indexed by the low four bits of the requested type; 11 to 15 fall back to mode 0.
const uint8_t kEffectMode[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0};

uint32_t Base() { return g_base; }
uint32_t W() { return g_base + kOffWork; }

// A linear congruential step whose product wraps at 32 bits. The state lives in module memory and
// is seeded by ModuleStart, so the sequence repeats after each start. The signed shift returns the
// upper half, -32768 to 32767.
int32_t Rand() {
  uint32_t s = Rd32(g_base + kOffRand) * 1103515245u + 12345u;
  Wr32(g_base + kOffRand, s);
  return static_cast<int32_t>(s) >> 16;
}

uint32_t VoiceAddr(int core, int index) {
  return g_base + kOffVoices + static_cast<uint32_t>(core) * kVoicesPerCore * kVoiceSize +
         static_cast<uint32_t>(index) * kVoiceSize;
}

// ---- lists ----
// Nodes are voice addresses; lo is the offset of the link pair in the node (0 core, 8 channel).
void ListInit(uint32_t head, uint32_t lo) {
  // An empty list is a head linked to itself in both directions, so inserting and unlinking need
  // no null checks. The head must be initialised before its first use.
  Wr32(head + lo, head);
  Wr32(head + lo + 4, head);
}
bool ListEmpty(uint32_t head, uint32_t lo) { return Rd32(head + lo) == head; }
void ListInsertFront(uint32_t head, uint32_t node, uint32_t lo) {
  // The old first node is read before the head is overwritten; for an empty list it is the head
  // itself, and the same four writes still hold.
  uint32_t next = Rd32(head + lo);
  Wr32(node + lo, next);
  Wr32(node + lo + 4, head);
  Wr32(next + lo + 4, node);
  Wr32(head + lo, node);
}
void ListInsertTail(uint32_t head, uint32_t node, uint32_t lo) {
  uint32_t prev = Rd32(head + lo + 4);
  Wr32(node + lo, head);
  Wr32(node + lo + 4, prev);
  Wr32(prev + lo, node);
  Wr32(head + lo + 4, node);
}
void ListUnlink(uint32_t node, uint32_t lo) {
  uint32_t next = Rd32(node + lo), prev = Rd32(node + lo + 4);
  Wr32(prev + lo, next);
  Wr32(next + lo + 4, prev);
  // Linking the node to itself makes a second unlink harmless, but a loop that unlinks must fetch
  // the next node first.
  Wr32(node + lo, node);
  Wr32(node + lo + 4, node);
}

// Accepts only the exact start of a voice record, comparing addresses within the 2 MB IOP range. A
// negative core accepts voices of both cores.
bool IsVoice(uint32_t node, int core) {
  node &= 0x1FFFFF;
  uint32_t first = (g_base & 0x1FFFFF) + kOffVoices;
  if (node < first) return false;
  uint32_t off = node - first;
  if (off % kVoiceSize) return false;
  uint32_t n = off / kVoiceSize;
  if (n >= 2 * kVoicesPerCore) return false;
  return core < 0 || static_cast<int>(n / kVoicesPerCore) == core;
}

int WalkOrder(uint32_t head, int core, uint32_t* out, int max, uint32_t lo) {
  int n = 0;
  for (uint32_t node = Rd32(head + lo); node != head; node = Rd32(node + lo)) {
    // Links are followed only after the node proves to be a voice, and the step limit ends a ring
    // that never returns to its head.
    if (n >= kWalkMax || !IsVoice(node, core)) {
      plat_log("hsyn: voice list at %06x damaged after %d voices", head & 0x1FFFFF, n);
      return -1;
    }
    // Counting goes on past max, so the result is the list's full length even when out is null or
    // too small to hold it.
    if (out && n < max) out[n] = node;
    ++n;
  }
  return n;
}

// ---- SPU2 access ----
namespace {
// The entry argument is evaluated before the body runs, so each log entry is opened ahead of the
// SPU2 call and completed with its result.
template <class Fn>
uint32_t logged(uint32_t entry, Fn fn) {
  const uint32_t r = static_cast<uint32_t>(fn());
  LogDone(entry, r);
  return r;
}
}  // namespace

void SdSetParam(uint32_t id, uint16_t value) {
  logged(LogBegin(1, id, value), [&] {
    if (g_sdMock) g_sdMock->set_param(g_sdMock->user, id, value);
    else sd::SetParam(id, value);
    return 0;
  });
}
uint16_t SdGetParam(uint32_t id) {
  return static_cast<uint16_t>(logged(LogBegin(2, id), [&] {
    return g_sdMock ? g_sdMock->get_param(g_sdMock->user, id) : sd::GetParam(id);
  }));
}
void SdSetSwitch(uint32_t id, uint32_t value) {
  logged(LogBegin(3, id, value), [&] {
    if (g_sdMock) g_sdMock->set_switch(g_sdMock->user, id, value);
    else sd::SetSwitch(id, value);
    return 0;
  });
}
uint32_t SdGetSwitch(uint32_t id) {
  return logged(LogBegin(4, id), [&] {
    return g_sdMock ? g_sdMock->get_switch(g_sdMock->user, id) : sd::GetSwitch(id);
  });
}
void SdSetAddr(uint32_t id, uint32_t address) {
  logged(LogBegin(5, id, address), [&] {
    // This callback is optional in a mock, and without it the write is logged and dropped. The
    // parameter and switch callbacks above are called without a test, so a mock must supply them.
    if (!g_sdMock) sd::SetAddr(id, address);
    else if (g_sdMock->set_addr) g_sdMock->set_addr(g_sdMock->user, id, address);
    return 0;
  });
}
int SdSetCoreAttr(uint32_t id, uint32_t value) {
  return static_cast<int>(logged(LogBegin(7, id, value), [&] {
    if (!g_sdMock) return sd::SetCoreAttr(id, value);
    // An absent callback reports 0; the transfer and effect wrappers below do the same.
    return g_sdMock->set_core_attr ? g_sdMock->set_core_attr(g_sdMock->user, id, value) : 0;
  }));
}
// The pitch conversions go to the library even while a mock is installed.
uint16_t SdNote2Pitch(uint16_t base_note, uint16_t note, int16_t fine) {
  return static_cast<uint16_t>(logged(LogBegin(9, base_note, 0, note, static_cast<uint32_t>(fine)),
                                      [&] { return sd::Note2Pitch(base_note, 0, note, fine); }));
}
uint16_t SdPitch2Note(uint16_t base_note, uint16_t base_fine, uint16_t pitch) {
  return static_cast<uint16_t>(logged(LogBegin(10, base_note, base_fine, pitch),
                                      [&] { return sd::Pitch2Note(base_note, base_fine, pitch); }));
}
int SdVoiceTrans(int channel, uint32_t iop, uint32_t spu, uint32_t size) {
  return static_cast<int>(logged(LogBegin(13, static_cast<uint32_t>(channel), 0, iop, spu, size), [&] {
    if (!g_sdMock) return sd::VoiceTrans(channel, 0, iop, spu, size);
    return g_sdMock->voice_trans ? g_sdMock->voice_trans(g_sdMock->user, channel, 0, iop, spu, size) : 0;
  }));
}
int SdTransStatus(int channel) {
  // The constant 1 asks the library to wait for the transfer to finish instead of polling it,
  // which is why VoiceTrans calls this on both sides of a transfer.
  return static_cast<int>(logged(LogBegin(15, static_cast<uint32_t>(channel), 1), [&] {
    if (!g_sdMock) return sd::VoiceTransStatus(channel, 1);
    return g_sdMock->trans_status ? g_sdMock->trans_status(g_sdMock->user, channel, 1) : 0;
  }));
}
int SdSetEffect(int core, const sd::EffectAttr* attr) {
  return static_cast<int>(logged(LogBegin(19, static_cast<uint32_t>(core)), [&] {
    if (!g_sdMock) return sd::SetEffectAttr(core, attr);
    return g_sdMock->set_effect ? g_sdMock->set_effect(g_sdMock->user, core, attr) : 0;
  }));
}
int SdGetEffect(int core, sd::EffectAttr* attr) {
  return static_cast<int>(logged(LogBegin(20, static_cast<uint32_t>(core)), [&] {
    if (!g_sdMock) return sd::GetEffectAttr(core, attr);
    return g_sdMock->get_effect ? g_sdMock->get_effect(g_sdMock->user, core, attr) : 0;
  }));
}

// ---- start and Init ----
int ModuleStart(const iopk::ModuleArgs* args) {
  // The base must be set first, because the log ring and the random state written below are
  // addressed from it. Null args place the block at address 0.
  g_base = args ? (args->base & 0x1FFFFF) : 0;
  g_sdMock = nullptr;
  Wr32(g_base + kOffLogRing, 0);
  StubReset();
  ParseSeReset();
  VoiceDiagReset();
  SeDiagReset();
  Wr32(g_base + kOffRand, 0x2CEE9D7);
  return 0;
}

void ChannelInit(uint32_t ch, uint32_t env) {
  // A voice sits in a core list and a channel list at once, through separate link pairs; offset 8
  // selects the channel pair here.
  for (uint32_t l = 0; l < 3; ++l) ListInit(ChanHead(ch, l), 8);
  Wr32(ch + 24, 0);
  // The back pointer lets code holding only a channel reach its port's environment.
  Wr32(ch + 28, env);
  Wr32(ch + 32, 0);
  Wr16(ch + 36, 0);
  Wr16(ch + 38, 0);
  Wr16(ch + 40, 0xFFFF);
  Wr8(ch + 42, 0);
  Wr8(ch + 43, 128);
  Wr8(ch + 44, 128);
  Wr8(ch + 45, 0);
  Wr8(ch + 46, 0);
  Wr8(ch + 47, 255);
  Wr8(ch + 48, 255);
  Wr8(ch + 49, 0);
  Wr8(ch + 50, 0);
  Wr8(ch + 51, 255);
  Wr8(ch + 53, 255);
  Wr8(ch + 54, 255);
  Wr8(ch + 55, 255);
}

// Puts every voice on its core's free list and empties the other lists by resetting their heads
// alone. That works because each voice is relinked here, whatever its old links were.
void PoolInit() {
  const uint32_t wa = W();
  for (int c = 0; c < 2; ++c) {
    ListInit(wa + w::kFree + 8 * c);
    ListInit(wa + w::kResList + 8 * c);
    ListInit(g_base + kOffWaitLists + 8 * c);
    ListInit(wa + w::kPlaying + 8 * c);
    for (int i = 0; i < kVoicesPerCore; ++i) {
      uint32_t vo = VoiceAddr(c, i);
      Wr16(vo + v::kBend, 0xFFFF);
      Wr16(vo + v::kFlags, 0);
      Wr16(vo + v::kEnv, 0);
      Wr16(vo + v::kPrio, 0);
      Wr32(vo + v::kPorta, 0);
      for (uint32_t r = v::kRecs; r < 120; r += 4) Wr32(vo + r, 0);
      Wr8(vo + v::kCoreNo, static_cast<uint8_t>(c));
      Wr8(vo + v::kIndex, static_cast<uint8_t>(i));
      Wr8(vo + v::kExprPreset, 255);
      Wr8(vo + v::kPanPreset, 128);
      Wr8(vo + v::kKind, 255);
      Wr8(vo + v::kSeBank, 255);
      Wr32(vo + v::kId, 255);
      Wr16(vo + 44, 0);
      IdleRamps(vo);
      // Tail insertion leaves the free list in ascending voice order.
      ListInsertTail(wa + w::kFree + 8 * c, vo);
    }
    // The count is kept apart from the list, so code that moves voices on or off the free list
    // must update both.
    Wr8(wa + w::kFreeCount + c, kVoicesPerCore);
    Wr32(wa + w::kNoise + 4 * c, 0);
    Wr32(wa + w::kKeyOn + 4 * c, 0);
    Wr32(wa + w::kKeyOff + 4 * c, 0);
    Wr32(wa + w::kDry + 8 * c, 0);
    Wr32(wa + w::kDry + 8 * c + 4, 0);
    Wr32(wa + w::kEffMix + 8 * c, 0);
    Wr32(wa + w::kEffMix + 8 * c + 4, 0);
  }
}

int Init(uint32_t table, uint32_t tick_us) {
  const uint32_t wa = W();
  Wr32(wa + w::kStatBuf, 0);
  // Converts microseconds to 1/256 ms, dropping the fraction: 1000 gives 256 and 16667 gives 4266.
  // This and the buffer reset above take effect even when the table is then rejected.
  Wr32(wa + w::kTick, static_cast<uint32_t>((static_cast<uint64_t>(tick_us & 0xFFFFFF) * 256) / 1000));
  if (!table) return -1;
  uint32_t groups = Rd32(table), group = Rd32(table + 4);
  if (!groups || !group) return -1;
  uint32_t count = Rd32(group), entries = Rd32(group + 4);
  // Buffers come in pairs, one input and one environment per port, so an odd count is refused.
  if (!entries || (count & 1)) return -1;
  for (uint32_t k = 0; 2 * k + 1 < count; ++k) {
    // Each port takes 16 bytes of the entry table, two 8-byte entries, with the two addresses at
    // +4 and +12. Ports lacking either one are skipped, not treated as an error.
    uint32_t buf = Rd32(entries + 16 * k + 4), env = Rd32(entries + 16 * k + 12);
    if (!buf || !env) continue;
    for (uint32_t b = 0; b < 18; ++b) Wr8(env + b, 0);
    Wr8(env + 1, 48);
    // The starting port volume, in the field SetVolume and GetVolume use.
    Wr16(env + 20, 256);
    Wr8(env + 22, 0);
    for (uint32_t b = 0; b < 16 * kBankSlotSize; ++b) Wr8(env + kEnvBanks + b, 0);
    for (uint32_t c = 0; c < 16; ++c) ChannelInit(env + kEnvChannels + c * kChannelSize, env);
  }
  // Runs after the channel lists have been emptied, so no channel still refers to a voice that is
  // now free.
  PoolInit();
  Wr8(wa + w::kLastVoice, 255);
  Wr8(wa + w::kSeLimit, 0);
  Wr32(wa + w::kReserved, 0);
  Wr32(wa + w::kReserved + 4, 0);
  Wr8(wa + w::kMono, 0);
  Wr8(wa + w::kMidiInUse, 0);
  Wr8(wa + w::kSeInUse, 0);
  Wr32(wa + w::kEnvChecked, 1);
  return 0;
}

// ---- reserved voices ----
int SetReservVoice(const uint32_t mask[2]) {
  const uint32_t wa = W();
  for (int c = 0; c < 2; ++c) {
    Wr32(wa + w::kReserved + 4 * c, mask[c]);
    const uint32_t res = wa + w::kResList + 8 * c, fr = wa + w::kFree + 8 * c;
    uint8_t count = Rd8(wa + w::kFreeCount + c);
    // All reserved voices go back to the free list first, so the new mask replaces the old one
    // instead of adding to it.
    for (int guard = 0; !ListEmpty(res) && guard < kWalkMax; ++guard) {
      uint32_t vo = Rd32(res);
      ListUnlink(vo);
      ListInsertTail(fr, vo);
      ++count;
    }
    uint32_t node = Rd32(fr);
    // Only voices that are free right now can be reserved. A masked voice in use stays where it
    // is, though the stored mask still names it.
    for (int guard = 0; node != fr && guard < kWalkMax && IsVoice(node, c); ++guard) {
      // Read before the unlink, which points the node at itself and would otherwise stall the
      // walk.
      uint32_t next = Rd32(node);
      // Bits count voices within their own core, so mask[1] bit 0 is the first voice of core 1.
      if (mask[c] & (1u << Rd8(node + v::kIndex))) {
        ListUnlink(node);
        ListInsertFront(res, node);
        --count;
      }
      node = next;
    }
    Wr8(wa + w::kFreeCount + c, count);
  }
  return 0;
}

int GetReservVoice(uint32_t out[2]) {
  // These are the masks as last requested, not a tally of the voices actually on the reserved
  // lists.
  out[0] = Rd32(W() + w::kReserved);
  out[1] = Rd32(W() + w::kReserved + 4);
  return 0;
}

// ---- ports ----
int PortLookup(uint32_t table, uint32_t port, uint32_t* env, uint32_t* env_vol) {
  if (!table) return 0;
  uint32_t group = Rd32(table + 4);
  uint32_t count = Rd32(group), entries = Rd32(group + 4);
  // The environment is the second buffer of the pair, hence 2 * port + 1. Widening to 64 bits
  // stops a huge port from wrapping: 0x80000000 doubled would be 0 in 32 bits and pass as port 0.
  if (static_cast<uint64_t>(2) * port + 1 >= count) return 0;
  uint32_t e = Rd32(entries + 16 * port + 12);
  if (env) *env = e;
  if (env_vol) *env_vol = e + 20;
  return 1;
}

int SetVolume(uint32_t table, uint32_t port, uint16_t volume) {
  uint32_t env = 0;
  if (!PortLookup(table, port, &env, nullptr)) return -1;
  Wr16(env + 20, volume);
  return 0;
}

int GetVolume(uint32_t table, uint32_t port) {
  uint32_t env = 0;
  // An unknown port reads as 0, the same as a port whose volume is 0.
  if (!PortLookup(table, port, &env, nullptr)) return 0;
  return Rd16(env + 20);
}

namespace {
// Applies one operation to all 16 channels of a port, and returns -1 without calling it when the
// port is not in the table.
int each_channel(uint32_t table, uint32_t port, void (*fn)(uint32_t channel)) {
  uint32_t env = 0;
  if (!PortLookup(table, port, &env, nullptr)) return -1;
  for (uint32_t c = 0; c < 16; ++c) fn(env + kEnvChannels + c * kChannelSize);
  return 0;
}
}  // namespace

int AllNoteOff(uint32_t table, uint32_t port) { return each_channel(table, port, AllNotesOff); }
int AllSoundOff(uint32_t table, uint32_t port) { return each_channel(table, port, AllSoundOffCh); }
int ResetAllControler(uint32_t table, uint32_t port) { return each_channel(table, port, ResetControllers); }

// ---- voice-status buffer ----
int SetVoiceStatBuffer(uint32_t address) {
  Wr32(W() + w::kStatBuf, address);
  return 0;
}

void StatusWrite(uint32_t voice, uint8_t and_mask, uint8_t or_bits) {
  uint32_t buf = Rd32(W() + w::kStatBuf);
  // A zero address means no buffer was registered, and status updates are then dropped.
  if (!buf) return;
  // One byte per voice follows an 8-byte header, core 0 first. With the SPU2's 24 voices a core,
  // voice 3 of core 1 is at byte 35.
  uint32_t a = buf + 8 + Rd8(voice + v::kCoreNo) * kVoicesPerCore + Rd8(voice + v::kIndex);
  // The mask is applied before the new bits, so a mask of 0 replaces the byte and 0xFF only adds
  // to it.
  Wr8(a, static_cast<uint8_t>((Rd8(a) & and_mask) | or_bits));
}

int ResetBankSlot(uint32_t table, uint32_t port, uint32_t slot) {
  uint32_t env = 0;
  if (slot >= 16 || !PortLookup(table, port, &env, nullptr) || !env) return -1;
  // Same redirection as in Load: with this byte at 1 the port keeps a single bank, in slot 0.
  if (Rd8(env + 3) == 1) slot = 0;
  const uint32_t bs = env + kEnvBanks + slot * kBankSlotSize;
  for (uint32_t b = 0; b < kBankSlotSize; ++b) Wr8(bs + b, 0);
  for (uint32_t c = 0; c < 16; ++c) {
    uint32_t ch = env + kEnvChannels + c * kChannelSize;
    // Channels using the slot return to their full initial state, whereas Load only drops their
    // binding.
    if (Rd32(ch + 32) == bs) ChannelInit(ch, env);
  }
  return 0;
}

// ---- effects ----
int SetEffectAttr(uint32_t rec) {
  const int core = static_cast<int>(Rd32(rec) & 1);
  const uint32_t mode = Rd32(rec + 4), type = mode & 15;
  sd::EffectAttr a{};
  a.core = core;
  // Bit 0 of the byte at +5 is bit 8 of the little-endian mode word, so a mode of 0x105 is passed
  // on as 0x105.
  a.mode = kEffectMode[type] + ((Rd8(rec + 5) & 1) ? 0x100 : 0);
  a.depth_l = static_cast<int16_t>(Rd16(rec + 8));
  a.depth_r = static_cast<int16_t>(Rd16(rec + 10));
  a.delay = static_cast<int32_t>(Rd32(rec + 12));
  a.feedback = static_cast<int32_t>(Rd32(rec + 16));
  SdSetEffect(core, &a);
  // Effects are switched on for types 1 to 10 alone; type 0 and the unmapped 11 to 15 switch them
  // off.
  SdSetCoreAttr(2 | static_cast<uint32_t>(core), (type >= 1 && type <= 10) ? 1 : 0);
  SdSetParam(0x0B80 | static_cast<uint32_t>(core), Rd16(rec + 20));
  SdSetParam(0x0C80 | static_cast<uint32_t>(core), Rd16(rec + 22));
  return 0;
}

void NrpnEffectType(uint8_t low, uint8_t value) {
  // Low byte 0x00 addresses core 0 and 0x10 core 1; other values, and types above 9, are ignored.
  if (value > 9 || (low != 0x00 && low != 0x10)) return;
  const int core = (low >> 4) & 1;
  sd::EffectAttr a{};
  // The current attributes are read first so that changing the type keeps depth, delay and
  // feedback.
  SdGetEffect(core, &a);
  a.mode = value | 0x100;
  SdSetEffect(core, &a);
}

void NrpnEffectParam(uint8_t low, uint8_t value) {
  // Values from 0x20 up are ignored. Below that, bit 4 picks the core and the low four bits the
  // parameter: 0x12 sets the delay of core 1.
  if (low & 0xE0) return;
  const int core = low > 15 ? 1 : 0;
  sd::EffectAttr a{};
  SdGetEffect(core, &a);
  switch (low & 15) {
    // A 7-bit value becomes the high byte of the depth: 64 gives 16384 and 127 gives 32512, still
    // within 16 bits. The next case gives the same range with negative sign.
    case 0: a.depth_l = a.depth_r = static_cast<int16_t>(value * 256); break;
    case 1: a.depth_l = a.depth_r = static_cast<int16_t>(-value * 256); break;
    case 2: a.delay = value; break;
    case 3: a.feedback = value; break;
    default: break;
  }
  SdSetEffect(core, &a);
}

// ---- queries and modes ----
int GetChStat(uint32_t table, uint32_t port, uint32_t out) {
  uint32_t env = 0;
  if (!PortLookup(table, port, &env, nullptr)) return -1;
  for (uint32_t c = 0; c < 16; ++c) {
    uint32_t ch = env + kEnvChannels + c * kChannelSize;
    uint8_t bits = 0;
    // Bit l is set when list l holds a voice, so a channel with voices in its first and third
    // lists reports 5.
    for (uint32_t l = 0; l < 3; ++l)
      if (!ListEmpty(ChanHead(ch, l), 8)) bits |= static_cast<uint8_t>(1u << l);
    Wr8(out + c, bits);
  }
  return 0;
}

int SetOutputMode(int mode) {
  if (mode != 0 && mode != 1) return -1;
  // The flag is the inverse of the mode: mode 0 stores 1 and mode 1 stores 0. GetOutputMode
  // inverts it again.
  Wr8(W() + w::kMono, mode == 0 ? 1 : 0);
  return 0;
}
int GetOutputMode() { return Rd8(W() + w::kMono) ? 0 : 1; }

int SESetMaxVoices(uint32_t n) {
  uint8_t b = static_cast<uint8_t>(n);
  if (b > 48) return -1;
  Wr8(W() + w::kSeLimit, b);
  return 0;
}

namespace {
// Walks lists A, B, C of the port's channels from their tails, calling fn for each voice with the id.
template <class Fn>
int each_voice_by_id(uint32_t env, uint32_t id, int count, Fn fn) {
  int n = 0;
  for (uint32_t c = 0; c < 16; ++c) {
    uint32_t ch = env + kEnvChannels + c * kChannelSize;
    for (uint32_t l = 0; l < 3; ++l) {
      const uint32_t head = ChanHead(ch, l);
      int steps = 0;
      // The link at +12 is the backward half of the channel pair, so voices come out last to
      // first.
      for (uint32_t vo = Rd32(head + 12); vo != head; vo = Rd32(vo + 12)) {
        // The limit covers the whole port, not one list, and keeps the callers from writing past
        // their output array.
        if (n >= count) return n;
        if (++steps > kWalkMax || !IsVoice(vo, -1)) {
          plat_log("hsyn: channel list at %06x damaged", (head + 8) & 0x1FFFFF);
          // Leaves only the damaged list; the port's remaining lists are still searched.
          break;
        }
        // Only the low byte of the ids is compared. The running count passed to fn is the output
        // index, so results are packed without gaps.
        if ((Rd32(vo + v::kId) & 0xFF) == (id & 0xFF)) fn(vo, n++);
      }
    }
  }
  return n;
}

// Numbers voices across both cores, in the order the status buffer stores them.
uint32_t voice_number(uint32_t vo) { return Rd8(vo + v::kCoreNo) * kVoicesPerCore + Rd8(vo + v::kIndex); }
}  // namespace

int MSGetVoiceStateByID(uint32_t table, uint32_t port, uint32_t id, uint32_t out, int count) {
  uint32_t env = 0;
  const uint32_t buf = Rd32(W() + w::kStatBuf);
  // Needs a registered status buffer, and refuses ports that have bit 0 of the byte at env + 2
  // set.
  if (!PortLookup(table, port, &env, nullptr) || !buf || (Rd8(env + 2) & 1)) return -1;
  return each_voice_by_id(env, id, count,
                          [&](uint32_t vo, int n) { Wr8(out + n, Rd8(buf + 8 + voice_number(vo))); });
}

int MSGetVoiceEnvByID(uint32_t table, uint32_t port, uint32_t id, uint32_t out, int count) {
  uint32_t env = 0;
  if (!PortLookup(table, port, &env, nullptr) || (Rd8(env + 2) & 1)) return -1;
  const uint32_t buf = Rd32(W() + w::kStatBuf);
  if (!buf) return 1;
  return each_voice_by_id(env, id, count, [&](uint32_t vo, int n) {
    // Envelope values are 16-bit and start at +56, after the 8-byte header and 48 status bytes:
    // voice 3 is at +62.
    Wr16(out + 2 * n, Rd16(buf + 56 + 2 * voice_number(vo)));
  });
}

}  // namespace hsyn
