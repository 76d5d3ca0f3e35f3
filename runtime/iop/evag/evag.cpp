/*
 * Streams one VAG sound through a two-half ring in SPU2 memory. vagSetup requests up to two halves
 * from the EE, vagTransFinish reports their arrival, and the play thread _vagProc copies them
 * across; vagStart then keys the voice on. From there each half-buffer interrupt lets the thread
 * copy the waiting piece into the half just played, and the end of that copy requests the next
 * piece. Interrupt handlers set a flag byte and signal play_sem, while the low 12 bits of status
 * choose the thread's next step. A sound must reach state 3 before its first vagStart, and
 * vagClose must return status to 0 before another vagSetup.
 */
#include "runtime/iop/evag/evag.h"

#include <cstring>

#include "runtime/iop/tqsd.h"
#include "runtime/log/log.h"

namespace evag {

Player s_ivmData;
VagThread s_itpData;
// The first three are event flags: vagTransFinish and the two interrupt handlers raise them before
// signalling, and the thread clears them once handled. s_ucSafeIttr is 0 from the first transfer
// until vagStart has finished; an SPU2 interrupt in that time only raises s_ucEmergency, which
// makes vagStart try again.
uint8_t s_ucSifdmaFlag, s_ucTransFlag, s_ucIrqFlag, s_ucSafeIttr, s_ucEmergency;
int32_t s_iRpcRet;
const Io* g_io;

namespace {

enum : uint32_t {
  kVolL = 0x0000,
  kVolR = 0x0100,
  kPitch = 0x0200,
  kAdsr1 = 0x0300,
  kAdsr2 = 0x0400,
  kKon = 0x1500,
  kKoff = 0x1600,
  kVmixL = 0x1900,
  kVmixR = 0x1B00,
  kIrqa = 0x1F00,
  kSsa = 0x2040,
  kIrqEnable = 0x0004,
};
constexpr int kPlayPriority = 84;
constexpr int kRpcPriority = 25;
constexpr int kClosePriority = 92;
constexpr uint32_t kIopMemory = 0x200000;
constexpr uint32_t kSpuMemory = 0x200000;

bool g_warned_rem[2];

}  // namespace

// The fallback is an unevaluated operand while a table is installed, so the sd library is not
// touched then, not even for an entry the table leaves empty.
#define EVAG_IO(entry, fallback, ...) (g_io ? (g_io->entry ? g_io->entry(g_io->user, __VA_ARGS__) : 0) : (fallback))

void SetIo(const Io* io) { g_io = io; }
void IoSetParam(uint32_t id, uint16_t v) {
  if (!g_io) return sd::SetParam(id, v);
  if (g_io->set_param) g_io->set_param(g_io->user, id, v);
}
void IoSetSwitch(uint32_t id, uint32_t m) {
  if (!g_io) return sd::SetSwitch(id, m);
  if (g_io->set_switch) g_io->set_switch(g_io->user, id, m);
}
uint32_t IoGetSwitch(uint32_t id) { return EVAG_IO(get_switch, sd::GetSwitch(id), id); }
void IoSetAddr(uint32_t id, uint32_t a) {
  if (!g_io) return sd::SetAddr(id, a);
  if (g_io->set_addr) g_io->set_addr(g_io->user, id, a);
}
uint32_t IoGetAddr(uint32_t id) { return EVAG_IO(get_addr, sd::GetAddr(id), id); }
int IoSetCoreAttr(uint32_t id, uint32_t v) { return EVAG_IO(set_core_attr, sd::SetCoreAttr(id, v), id, v); }
uint32_t IoGetCoreAttr(uint32_t id) { return EVAG_IO(get_core_attr, sd::GetCoreAttr(id), id); }
int IoVoiceTrans(int ch, uint32_t mode, uint32_t iop, uint32_t spu, uint32_t size) {
  return EVAG_IO(voice_trans, sd::VoiceTrans(ch, mode, iop, spu, size), ch, mode, iop, spu, size);
}
int IoVoiceTransStatus(int ch, int wait) { return EVAG_IO(voice_trans_status, sd::VoiceTransStatus(ch, wait), ch, wait); }
sd::TransHandler IoSetTransIntrHandler(int ch, sd::TransHandler h, void* a) {
  if (!g_io) return sd::SetTransIntrHandler(ch, h, a);
  return g_io->set_trans_intr_handler ? g_io->set_trans_intr_handler(g_io->user, ch, h, a) : nullptr;
}
sd::Spu2Handler IoSetSpu2IntrHandler(sd::Spu2Handler h, void* a) {
  if (!g_io) return sd::SetSpu2IntrHandler(h, a);
  return g_io->set_spu2_intr_handler ? g_io->set_spu2_intr_handler(g_io->user, h, a) : nullptr;
}
uint32_t IoCallRpcRead(uint32_t offset, uint32_t size) {
  if (!g_io) {
    const uint32_t words[8] = {offset, size, 0, 0, 0, 0, 0, 0};
    return tqsd::CallRpc(kSlot, 1, 0x2040000, words);
  }
  return g_io->call_rpc_read ? g_io->call_rpc_read(g_io->user, offset, size) : 0;
}

namespace {

Player& P() { return s_ivmData; }
uint32_t core_id(uint32_t reg) { return reg | P().core; }
uint32_t voice_bit() { return 1u << P().voice; }

}  // namespace

// The voice number sits above the core bit, so core 1, voice 23 gives 23 * 2 + 1 = 0x2F, and the
// pitch register 0x0200 becomes 0x022F. Switches and core attributes take core_id instead, with
// the voice as a bit in the value.
uint32_t VoiceEntry(uint32_t reg) { return reg | static_cast<uint32_t>(P().voice) << 1 | P().core; }

void StampTime() {
  iopk::SysClock c{};
  iopk::GetSystemTime(&c);
  iopk::SysClock2USec(&c, &P().stamp[0], &P().stamp[1]);
}
// The pass limit keeps a clock that stands still from hanging the caller. Outside a thread nothing
// else moves time on, so each pass advances the clock by 10 microseconds itself; a full wait then
// takes seven passes.
void Wait63us() {
  for (int i = 0; i < 100000; ++i) {
    iopk::SysClock c{};
    uint32_t s = 0, us = 0;
    iopk::GetSystemTime(&c);
    iopk::SysClock2USec(&c, &s, &us);
    if (s != P().stamp[0] || us - P().stamp[1] >= 63) return;
    iopk::WaitNextEvent();
    if (iopk::GetThreadId() <= 0) iopk::Advance(iopk::Now() + iopk::kCyclesPerSecond / 100000);
  }
}

namespace {

// T mod m; a modulus of 0 (half size 0) falls back to T with one line per place.
int32_t rem_or(int32_t t, int32_t m, int place) {
  // Callers want the size of the last piece, so an exact multiple gives m and not 0: 0x5000 mod
  // 0x2000 gives 0x1000, but 0x6000 mod 0x2000 gives 0x2000.
  if (m == 0) {
    if (!g_warned_rem[place]) {
      g_warned_rem[place] = true;
      plat_log("evag: half size 0: remainder taken as the total size (%d)", t);
    }
    return t;
  }
  const int32_t r = t % m;
  return r ? r : m;
}

uint8_t* iop(uint32_t address) { return static_cast<uint8_t*>(iopk::Ptr(address)); }
// Sets the flag byte of the block at `offset` inside a piece of `bytes`; outside it nothing.
void flag_at(uint32_t base, int32_t offset, int32_t bytes, uint8_t flag) {
  // Callers pass n - 32 and n - 16 without checking, so a piece shorter than two blocks yields a
  // negative offset that has to be dropped here.
  if (offset < 0 || offset + 16 > bytes) return;
  iop(base)[offset + 1] = flag;
}
void flag_all(uint32_t base, int32_t bytes, uint8_t flag) {
  for (int32_t o = 0; o + 16 <= bytes; o += 16) iop(base)[o + 1] = flag;
}

void request(int32_t offset, int32_t size, uint16_t status) {
  // The status is set before the call because the data may arrive, and vagTransFinish wake the
  // thread, before the call returns; the thread must then already see the new state.
  P().status = status;
  IoCallRpcRead(static_cast<uint32_t>(offset), static_cast<uint32_t>(size));
}

// Asks for the next piece after one has gone into SPU2 memory (or at start).
void next_request() {
  const int32_t remaining = P().total_size - P().received;
  // Code 5 marks a full piece with more to follow, 7 the last piece, and 10 means nothing is left
  // to ask for. With 0x5000 bytes in total and 0x4000 received, the remaining 0x1000 goes out as a
  // 7.
  if (remaining > P().half_size) {
    request(P().received, P().half_size, kRequested | 5);
  } else if (remaining > 0) {
    request(P().received, remaining, kRequested | 7);
  } else {
    P().status = 10;
  }
}

void irq_enable(bool on) { IoSetCoreAttr(core_id(kIrqEnable), on ? 1 : 0); }

void key_off_now() {
  // The previous key event must be 63 microseconds old before another key switch is written. The
  // volumes go to 0 first so that the release is not heard.
  Wait63us();
  IoSetParam(VoiceEntry(kVolL), 0);
  IoSetParam(VoiceEntry(kVolR), 0);
  IoSetSwitch(core_id(kKoff), voice_bit());
}

void wait_trans() {
  if (IoVoiceTransStatus(0, 0) != 1) IoVoiceTransStatus(0, 1);
}

// The end stop: handlers off before the interrupt, as the operation step does it.
void stop_sound() {
  wait_trans();
  IoSetSpu2IntrHandler(nullptr, nullptr);
  IoSetTransIntrHandler(0, nullptr, nullptr);
  irq_enable(false);
  key_off_now();
}

}  // namespace

// The semaphore is binary and does not count signals, so two events close together may give one
// wake-up. The flag bytes, not the number of wake-ups, tell the thread what happened.
int MakePlaySem() {
  const iopk::SemaParam sp{1, 0, 0, 1};
  return iopk::CreateSema(&sp);
}

int MakePlayThread(void (*entry)(void*), int priority) {
  const iopk::ThreadParam tp{0x2000000, 0, entry, 2048, priority};
  return iopk::CreateThread(&tp);
}

void DeletePlayThread(VagThread* t) {
  // The thread goes before the semaphore it waits on. Clearing the record afterwards makes the
  // next vagSetup create both again.
  if (t->thread_id) {
    t->quit = 1;
    if (t->play_sem) iopk::SignalSema(t->play_sem);
    iopk::TerminateThread(t->thread_id);
    iopk::DeleteThread(t->thread_id);
  }
  if (t->play_sem) iopk::DeleteSema(t->play_sem);
  if (t->second_sem) iopk::DeleteSema(t->second_sem);
  *t = VagThread{};
}

void _SetVoiceAttr() {
  Player& p = P();
  IoSetParam(VoiceEntry(kVolL), 0);
  IoSetParam(VoiceEntry(kVolR), 0);
  // A pitch of 4096 plays at 48000 Hz, so a rate of 22050 gives 22050 * 4096 / 48000 = 1881,
  // rounded down.
  IoSetParam(VoiceEntry(kPitch), static_cast<uint16_t>(static_cast<uint32_t>(p.rate) * 4096 / 48000));
  IoSetParam(VoiceEntry(kAdsr1), 0x80FF);
  IoSetParam(VoiceEntry(kAdsr2), 0xDFE0);
  IoSetAddr(VoiceEntry(kSsa), p.spu_buffer);
  // The mixer switches hold one bit for each voice of the core, so they are read and written back
  // with this voice's bit alone changed.
  IoSetSwitch(core_id(kVmixL), IoGetSwitch(core_id(kVmixL)) & ~voice_bit());
  IoSetSwitch(core_id(kVmixR), IoGetSwitch(core_id(kVmixR)) & ~voice_bit());
}

namespace {

void first_transfer() {
  Player& p = P();
  irq_enable(false);
  s_ucSafeIttr = 0;
  s_ucSifdmaFlag = 0;
  p.received += 2 * p.half_size;
  int32_t n = 2 * p.half_size;
  // A sound longer than both halves becomes a ring: with halves of 0x2000 the block at 0 starts
  // the loop and the one at 0x3FF0 jumps back to it. A sound that fits, such as 0x3000 bytes,
  // instead ends with the flags at 0x2FE0 and 0x2FF0 and never loops.
  if (p.received < p.total_size) {
    flag_all(p.iop_buffer, n, kFlagLoop);
    flag_at(p.iop_buffer, 0, n, kFlagLoopStart);
    flag_at(p.iop_buffer, n - 16, n, kFlagLoopEnd);
  } else {
    n = p.total_size;
    flag_all(p.iop_buffer, n, kFlagLoop);
    flag_at(p.iop_buffer, n - 32, n, kFlagNone);
    flag_at(p.iop_buffer, n - 16, n, kFlagEnd);
  }
  // The flag bytes were written through the cache and must reach memory before the transfer reads
  // the buffer. The completion handler is likewise installed before the transfer starts, or its
  // interrupt could be missed.
  iopk::FlushDcache();
  IoSetTransIntrHandler(0, _IntrTransCB, nullptr);
  IoVoiceTrans(0, 0, p.iop_buffer, p.spu_buffer, static_cast<uint32_t>(n));
  p.status = 9;
}

}  // namespace

// Runs when playback has crossed into the half filled last, which leaves the half chosen by toggle
// free. Either the waiting piece is copied there, or, with everything already copied, the
// interrupt is moved to the end of the sound.
void _vagIRQProc() {
  Player& p = P();
  s_ucIrqFlag = 0;
  p.played += p.half_size;
  if (p.played >= p.total_size) return;
  if (p.transferred < p.total_size) {
    int32_t n = p.half_size;
    flag_all(p.iop_buffer, n, kFlagLoop);
    // The loop marks depend on the half being replaced: the first half carries the loop start in
    // its first block, the second the jump back in its last.
    if ((p.toggle & 1) == 0) {
      flag_at(p.iop_buffer, 0, n, kFlagLoopStart);
    } else {
      flag_at(p.iop_buffer, n - 16, n, kFlagLoopEnd);
    }
    // received already counts the piece waiting in the IOP buffer, so reaching the total means
    // this is the last one. For 0x5000 bytes in halves of 0x2000, n is 0x1000 and the end marks go
    // to 0xFE0 and 0xFF0.
    if (p.received >= p.total_size) {
      n = rem_or(p.total_size, p.half_size, 0);
      if (n > p.half_size) n = p.half_size;
      flag_at(p.iop_buffer, n - 32, n, kFlagNone);
      flag_at(p.iop_buffer, n - 16, n, kFlagEnd);
    }
    iopk::FlushDcache();
    IoVoiceTrans(0, 0, p.iop_buffer, p.spu_buffer + (p.toggle & 1u) * static_cast<uint32_t>(p.half_size),
                 static_cast<uint32_t>(n));
    p.status = 4;
  } else {
    // The remainder by both halves gives where the sound ends in the ring, whichever half that is.
    // 0x7000 bytes with halves of 0x2000 end at 0x3000, so the interrupt is set on the block at
    // 0x2FE0, the last but one.
    int32_t r = rem_or(p.total_size, 2 * p.half_size, 1);
    if (r > 2 * p.half_size && p.half_size) r = 2 * p.half_size;
    IoSetAddr(core_id(kIrqa), p.spu_buffer + static_cast<uint32_t>(r) - 32);
    irq_enable(true);
  }
}

void _vagSpu2TransProc() {
  Player& p = P();
  p.transferred += p.half_size;
  s_ucTransFlag = 0;
  // The interrupt address is the start of the half just written, reached when the other half has
  // been played out. It must be computed before toggle flips, since the flipped value names the
  // half to fill next.
  IoSetAddr(core_id(kIrqa), p.spu_buffer + (p.toggle & 1u) * static_cast<uint32_t>(p.half_size));
  if (p.transferred <= p.total_size) p.toggle ^= 1;
  irq_enable(true);
  next_request();
}

// Called for an SPU2 interrupt while kOpWait is set. An end uses up its countdown first, leaving
// kOpWait set so that the same interrupt still drives the normal half-buffer step; a pause acts at
// the first interrupt, and only when no end is pending.
void _vagOperateProc() {
  Player& p = P();
  if (p.operate & kOpEnd) {
    if (p.countdown > 0) {
      --p.countdown;
      return;
    }
    stop_sound();
    p.status = 8;
    p.operate &= static_cast<uint16_t>(~(kOpEnd | kOpWait));
  } else if (p.operate & kOpPause) {
    Wait63us();
    IoSetSwitch(core_id(kKoff), voice_bit());
    StampTime();
    p.status = 6;
    p.operate &= static_cast<uint16_t>(~(kOpPause | kOpWait));
  }
}

int _IntrSpu2CB(int, void*) {
  // Each interrupt switches itself off. _vagSpu2TransProc or the end branch of _vagIRQProc arms
  // the next one after moving the address.
  irq_enable(false);
  if (s_ucSafeIttr) {
    s_ucIrqFlag = 1;
    iopk::iSignalSema(s_itpData.play_sem);
  } else {
    ++s_ucEmergency;
  }
  return 1;
}

int _IntrTransCB(int, void*) {
  s_ucTransFlag = 1;
  iopk::iSignalSema(s_itpData.play_sem);
  return 1;
}

void _vagProc(void*) {
  for (;;) {
    if (iopk::WaitSema(s_itpData.play_sem) < 0) break;
    // DeletePlayThread sets quit before it signals, so this wake-up leaves the loop without
    // touching the player.
    if (s_itpData.quit) break;
    Player& p = P();
    if (s_ucIrqFlag && (p.operate & kOpWait)) {
      _vagOperateProc();
      // A finished stop or pause has used this interrupt up.
      if (!(p.operate & kOpWait)) s_ucIrqFlag = 0;
    }
    switch (p.status & 0xFFF) {
      case 2:
        if (s_ucSifdmaFlag) first_transfer();
        break;
      case 9:
        if (s_ucTransFlag) {
          s_ucTransFlag = 0;
          p.transferred += 2 * p.half_size;
          p.status = 3;
        }
        break;
      case 5:
      case 7:
        if ((p.status & 0xFFF) == 7) {
          p.operate |= kOpEnd | kOpWait;
          // Three more interrupts belong to the last piece: the first copies it, the second moves
          // the interrupt address to the sound's end, and the third, with the countdown at 0,
          // stops the voice.
          p.countdown = 2;
        }
        // A full half is added even for a shorter last piece, so received may pass the total
        // (0x4000 + 0x2000 = 0x6000 for a sound of 0x5000). Comparisons with the total therefore
        // use >= and not equality.
        p.received += p.half_size;
        s_ucSifdmaFlag = 0;
        p.status = 10;
        break;
      case 10:
        if (s_ucIrqFlag) _vagIRQProc();
        break;
      case 4:
        if (s_ucTransFlag) _vagSpu2TransProc();
        break;
      default:
        break;
    }
  }
}

// Out-of-range numbers wrap: the core keeps its lowest bit and voice 24 becomes voice 0.
void vagSetCoreVoice(uint32_t core, uint32_t voice) {
  P().core = static_cast<uint8_t>(core & 1);
  P().voice = static_cast<uint8_t>(voice % 24);
  int old = 0;
  iopk::CpuSuspendIntr(&old);
  uint32_t mask[2] = {0, 0};
  mask[P().core] = voice_bit();
  tqsd::HsynSetReservVoice(mask);  // adds to the voices reserved before
  iopk::CpuResumeIntr(old);
  IoSetSwitch(core_id(kVmixL), IoGetSwitch(core_id(kVmixL)) & ~voice_bit());
  IoSetSwitch(core_id(kVmixR), IoGetSwitch(core_id(kVmixR)) & ~voice_bit());
}

int vagSetup(uint32_t iop_buffer, int32_t total, uint32_t rate, int32_t half) {
  Player& p = P();
  if (p.status != 0) {
    iopk::Printf("<vagSetup> vag module is busy. - pivm->stat=%d\n", p.status);
    return 0;
  }
  // Both halves must lie in IOP memory and in sound memory: the pieces are written there.
  const uint64_t span = half > 0 ? 2ull * static_cast<uint32_t>(half) : 0;
  // span is 64 bits wide, so a large address or half size cannot wrap round and pass the test.
  // Halves must be whole 16-byte blocks because the flags are written per block. The SPU2 address
  // has to be set before this call; from the default 0x1E0000, a half can be at most 0x10000
  // bytes.
  if (half < 0 || (half & 15) || iop_buffer + span > kIopMemory || p.spu_buffer + span > kSpuMemory) {
    plat_log("evag: set-up refused: buffer %08x half size %d outside memory", iop_buffer, half);
    return 0;
  }
  p.iop_buffer = iop_buffer;
  VagThread& t = s_itpData;
  // The semaphore must exist before the thread starts, as waiting on it is the thread's first act.
  // Both are kept if already present.
  if (!t.play_sem) {
    const int id = MakePlaySem();
    if (id <= 0) {
      t.quit = 1;
      return 0;
    }
    t.play_sem = id;
  }
  if (!t.thread_id) {
    const int id = MakePlayThread(_vagProc, kPlayPriority);
    if (id <= 0) {
      t.quit = 1;
      return 0;
    }
    t.thread_id = id;
    t.quit = 0;
    iopk::StartThread(id, nullptr);
  }
  p.total_size = total;
  p.rate = static_cast<uint16_t>(rate);
  p.half_size = half;
  p.transferred = p.received = p.played = 0;
  p.toggle = 0;
  s_ucSifdmaFlag = s_ucIrqFlag = 0;
  // The state is in place before the request goes out, so the reply finds the thread ready for it.
  // The request covers both halves or the whole sound, whichever is smaller: 0x4000 of 0x5000
  // bytes with halves of 0x2000.
  p.status = kRequested | 2;
  if (total > 0) IoCallRpcRead(0, static_cast<uint32_t>(total < 2 * half ? total : 2 * half));
  return 1;
}

int vagStart() {
  Player& p = P();
  if ((p.status & 0xFFF) != 3 && (p.status & 0xFFF) != 6) return 0;
  // From 3 this leaves 1, a state the play thread has no step for, so it stays idle until the
  // request below sets the next one.
  p.status &= 5;
  for (;;) {
    const uint8_t before = s_ucEmergency;
    if (IoGetCoreAttr(core_id(kIrqEnable))) irq_enable(false);
    IoSetSwitch(core_id(kKoff), voice_bit());
    _SetVoiceAttr();
    IoSetSpu2IntrHandler(_IntrSpu2CB, nullptr);
    // A longer sound interrupts first on entering the second half, when the first can be refilled.
    // One that fits in the buffer interrupts at its last block but one, which is where it is to be
    // stopped.
    const uint32_t irqa = 2 * p.half_size < p.total_size ? p.spu_buffer + static_cast<uint32_t>(p.half_size)
                                                         : p.spu_buffer + static_cast<uint32_t>(p.total_size) - 32;
    IoSetAddr(core_id(kIrqa), irqa);
    irq_enable(true);
    StampTime();
    Wait63us();
    IoSetSwitch(core_id(kKon), voice_bit());
    StampTime();
    IoSetParam(VoiceEntry(kVolL), p.vol_l);
    IoSetParam(VoiceEntry(kVolR), p.vol_r);
    // An unchanged counter means no early interrupt came during key-on. The handler and the retry
    // each add 1, so with one early interrupt per try the counter reads 1, 3, 5, 7 and 9 on tries
    // that are repeated, and 11 on the sixth, which gives up.
    if (s_ucEmergency == before) break;
    if (s_ucEmergency <= 9) {
      iopk::Printf("<vagStart> !!!! emergency (%d) !!!! -> restart\n", s_ucEmergency);
      ++s_ucEmergency;
      continue;
    }
    iopk::Printf("<vagStart> !!!! emergency (%d) !!!! giveup -> error\n", s_ucEmergency);
    break;
  }
  s_ucEmergency = 0;
  // The whole sound is already in SPU2 memory, so the first interrupt is also the last: a
  // countdown of 0 stops the voice there.
  if (p.total_size - p.received <= 0) {
    p.operate |= kOpEnd | kOpWait;
    p.countdown = 0;
    p.status = 10;
  } else {
    next_request();
  }
  // From here an SPU2 interrupt is passed on to the play thread instead of being counted as an
  // early one.
  s_ucSafeIttr = 1;
  return 1;
}

// Mutes at once, but the key-off waits for the next SPU2 interrupt, where _vagOperateProc sets
// state 6. Accepted only in the streaming states; anything else returns 0.
int vagPause() {
  Player& p = P();
  const int s = p.status & 0xFFF;
  if (s != 4 && s != 5 && s != 7 && s != 10) return 0;
  IoSetParam(VoiceEntry(kVolL), 0);
  IoSetParam(VoiceEntry(kVolR), 0);
  p.operate |= kOpPause | kOpWait;
  return 1;
}

int vagClose() {
  Player& p = P();
  if (p.status == 0) return 0;
  // State 8 means stop_sound has already removed the handlers and keyed the voice off.
  if (p.status != 8) {
    wait_trans();
    irq_enable(false);
    IoSetSpu2IntrHandler(nullptr, nullptr);
    IoSetTransIntrHandler(0, nullptr, nullptr);
    key_off_now();
    StampTime();
  }
  p.status = 0;
  p.operate = 0;
  const int self = iopk::GetThreadId();
  // A larger number is a lower priority on the IOP. At 92 the caller drops below the play thread's
  // 84, so the signal in DeletePlayThread lets that thread run and leave its loop before it is
  // terminated. The caller then gets the fixed priority 25, not the one it had before.
  if (self > 0) iopk::ChangeThreadPriority(self, kClosePriority);
  DeletePlayThread(&s_itpData);
  if (self > 0) iopk::ChangeThreadPriority(self, kRpcPriority);
  return 1;
}

// The values are also stored because _SetVoiceAttr writes 0 to both registers at every start and
// vagStart restores them after key-on.
void vagVolume(uint16_t left, uint16_t right) {
  P().vol_l = left;
  P().vol_r = right;
  IoSetParam(VoiceEntry(kVolL), left);
  IoSetParam(VoiceEntry(kVolR), right);
}

void vagInit() {
  s_ivmData = Player{};
  s_itpData = VagThread{};
  vagSetCoreVoice(1, 23);
  P().spu_buffer = 0x1E0000;
}

// The kRequested bit is included, so a caller sees 0x4005 and not 5 while a piece is outstanding.
int vagGetStatus() { return static_cast<int16_t>(P().status); }

void vagTransFinish() {
  // The flag is raised before the signal, since state 2 ignores a wake-up that finds it clear.
  s_ucSifdmaFlag = 1;
  iopk::FlushDcache();
  if (s_itpData.play_sem) iopk::SignalSema(s_itpData.play_sem);
}

void vagSetSpu2Addr(uint32_t address) { P().spu_buffer = address; }

namespace {

// A word that a short or absent request does not contain reads as 0, and memcpy allows data of any
// alignment.
uint32_t word(const void* data, int size, int i) {
  uint32_t v = 0;
  if (data && size >= (i + 1) * 4) std::memcpy(&v, static_cast<const uint8_t*>(data) + i * 4, 4);
  return v;
}

}  // namespace

int ModuleStart(const iopk::ModuleArgs*) {
  s_ivmData = Player{};
  s_itpData = VagThread{};
  s_ucSifdmaFlag = s_ucTransFlag = s_ucIrqFlag = s_ucSafeIttr = s_ucEmergency = 0;
  s_iRpcRet = 0;
  // Starting the module removes an installed table, so SetIo has to come after it.
  g_io = nullptr;
  g_warned_rem[0] = g_warned_rem[1] = false;
  tqsd::Register(kSlot, RpcCallBack);
  return 0;
}

void* RpcCallBack(uint32_t command, void* data, int size, int32_t* reply_size) {
  s_iRpcRet = 0;
  *reply_size = 4;
  // The top four bits and the low 16 bits of the command are ignored. Commands without a result
  // answer 0 and unknown ones -1. The reply points at the static s_iRpcRet, so it holds until the
  // next command.
  switch (command & 0x0FFF0000) {
    case 0x10000:
      vagInit();
      s_iRpcRet = 1;
      break;
    case 0x2000000:
      s_iRpcRet = vagSetup(word(data, size, 0), static_cast<int32_t>(word(data, size, 1)), word(data, size, 2),
                           static_cast<int32_t>(word(data, size, 3)));
      break;
    case 0x2010000:
      s_iRpcRet = vagStart();
      break;
    case 0x2020000:
      vagSetCoreVoice(word(data, size, 0), word(data, size, 1));
      break;
    case 0x2030000:
      vagSetSpu2Addr(word(data, size, 0));
      break;
    case 0x2050000:
      vagTransFinish();
      break;
    case 0x2060000:
      s_iRpcRet = vagClose();
      break;
    case 0x2070000:
      s_iRpcRet = vagGetStatus();
      break;
    case 0x2080000:
      vagVolume(static_cast<uint16_t>(word(data, size, 0)), static_cast<uint16_t>(word(data, size, 1)));
      break;
    case 0x2090000:
      s_iRpcRet = vagPause();
      break;
    default:
      s_iRpcRet = -1;
  }
  return &s_iRpcRet;
}

}  // namespace evag
