/*
 * Carries out the EE's sound commands for driver slot 4 and runs a periodic tick over the
 * synthesizer and the MIDI sequencer. ModuleStart clears the shared state and registers
 * RpcCallBack, whose command 0x100 runs synthInit to lay out the port tables in IOP memory and
 * start a timer and a thread. IntFunc, the timer handler, wakes ATick only while the tick state is
 * idle, and ATick holds it busy during a pass. The state begins busy, so no tick runs until
 * synthSystemStart first makes it idle. Commands and the tick share s_tick, the records at s_base
 * and the two interface tables.
 */
#include "runtime/iop/synth/synth.h"

#include <cstring>
#include <initializer_list>

#include "runtime/iop/sd.h"
#include "runtime/iop/tqsd.h"
#include "runtime/log/log.h"

namespace synth {

Tick s_tick{};
uint32_t s_base = 0;
uint32_t s_nTicks = 0;
uint32_t s_nWakes = 0;
uint8_t s_iIsInit = 0;
uint8_t s_iIsStart = 0;
int32_t s_iRpcRet = 0;
int32_t s_iSurroundCalledNum = 0;
int32_t s_sema = -1;

namespace {

Hsyn s_hsyn{};
Midi s_midi{};
uint8_t s_reply[kVoiceStatusSize];

// Comparing the space left instead of address + n avoids 32-bit wrap-around. With 2 MB of RAM, a
// 4-byte access at 0x1FFFFE has 2 bytes left and is refused whole.
bool InRam(uint32_t address, uint32_t n) { return address < iopk::kRamSize && iopk::kRamSize - address >= n; }

uint32_t B(uint32_t offset) { return s_base + offset; }
// Records are found by stride from the block base: stream 2 lies at s_base + 35776 + 2 * 1032 =
// s_base + 37840. The index is not checked here.
uint32_t Stream(int k) { return B(kStreams + kStreamSize * static_cast<uint32_t>(k)); }
uint32_t HsynEnv(int k) { return B(kHsynEnv + kHsynEnvSize * static_cast<uint32_t>(k)); }
uint32_t MidiEnv(int j) { return B(kMidiEnv + kMidiEnvSize * static_cast<uint32_t>(j)); }

// Word i of the command payload. A word that does not fit whole reads as 0: with size 8, word 1 is
// read and word 2 gives 0, so short commands act as if padded with zeros.
int32_t Arg(const void* data, int size, int i) {
  int32_t w = 0;
  if (data && size >= (i + 1) * 4) std::memcpy(&w, static_cast<const uint8_t*>(data) + 4 * i, 4);
  return w;
}

void Entry(uint32_t at, uint32_t a, uint32_t b) {
  Wr32(at, a);
  Wr32(at + 4, b);
}

// Slot calls: an empty slot is a no-op with result 0.
int HAtick() { return s_hsyn.atick ? s_hsyn.atick(s_hsyn.user, B(kHsynTable)) : 0; }
int HSetvol(uint32_t port, uint32_t v) { return s_hsyn.setvol ? s_hsyn.setvol(s_hsyn.user, B(kHsynTable), port, v) : 0; }
int HResetctl(uint32_t port) { return s_hsyn.resetctl ? s_hsyn.resetctl(s_hsyn.user, B(kHsynTable), port) : 0; }
int MPlay(uint32_t port, uint32_t on) { return s_midi.play ? s_midi.play(s_midi.user, B(kMidiTable), port, on) : 0; }
int MRelTempo(uint32_t port, uint32_t t) {
  return s_midi.reltempo ? s_midi.reltempo(s_midi.user, B(kMidiTable), port, t) : 0;
}

// Bit 0 of the parameter id picks the core, and each core's two master volume registers get the
// same value.
void SetCoreMaster(uint16_t core0, uint16_t core1) {
  sd::SetParam(0x980, core0);
  sd::SetParam(0xA80, core0);
  sd::SetParam(0x981, core1);
  sd::SetParam(0xA81, core1);
}

// Two groups: eight entries, an empty one and an environment for each of the four ports, then four
// entries holding the streams. MIDI port j is given the same stream address as synthesizer port j,
// so both modules work on one buffer.
void BuildMidiTable() {
  const uint32_t t = B(kMidiTable);
  Wr32(t, 2);
  Wr32(t + 4, B(kMidiGroups));
  Wr32(t + 12, 0);
  Wr32(t + 16, 0);
  Entry(B(kMidiGroups), 8, B(kMidiGroup0));
  Entry(B(kMidiGroups) + 8, 4, B(kMidiGroup1));
  for (int j = 0; j < kMidiPorts; ++j) {
    Entry(B(kMidiGroup0) + 16 * j, 0, 0);
    Entry(B(kMidiGroup0) + 16 * j + 8, 0, MidiEnv(j));
    Entry(B(kMidiGroup1) + 8 * j, 0, Stream(j));
    Wr32(B(kRepeat) + 4 * j, 0xFFFFFFFFu);
    Wr8(B(kMidiState) + j, 0);
    Wr16(B(kRelTempo) + 2 * j, 256);
  }
}

// One group of 32 entries, two for each of the 16 ports: first its stream, then its environment.
// Entries are 8 bytes, hence the step of 16 per port.
void BuildHsynTable() {
  const uint32_t t = B(kHsynTable);
  Wr32(t, 1);
  Wr32(t + 4, B(kHsynGroup));
  Wr32(t + 12, 0);
  Wr32(t + 16, 0);
  Entry(B(kHsynGroup), 32, B(kHsynEntries));
  for (int k = 0; k < kHsynPorts; ++k) {
    Entry(B(kHsynEntries) + 16 * k, 0, Stream(k));
    Entry(B(kHsynEntries) + 16 * k + 8, 0, HsynEnv(k));
    Wr8(HsynEnv(k), 0);
    for (uint32_t o = 4; o <= 16; o += 4) Wr32(HsynEnv(k) + o, 0);
  }
}

// Stops at the first step that fails. Each handle is stored in s_tick as soon as it exists, so
// synthQuit can release whatever was obtained.
void StartTimerAndThread() {
  iopk::SysClock c{};
  iopk::USec2SysClock(kTickUs, &c);
  s_tick.interval = c.low;
  // A 32-bit timer is needed: 4167 us at the IOP's 36.864 MHz is about 153612 clocks, more than 16
  // bits hold.
  const int timer = iopk::AllocHardTimer(1, 32, 1);
  if (timer <= 0) return;
  s_tick.timer = timer;
  if (iopk::SetTimerHandler(timer, s_tick.interval, IntFunc, &s_tick) < 0) return;
  if (iopk::SetupHardTimer(timer, 1, 0, 1) < 0) return;
  if (iopk::StartHardTimer(timer) < 0) return;
  // Lower numbers are more urgent on the IOP, so priority 23 runs ahead of the 25 that
  // synthVoiceTransStatus gives its caller.
  iopk::ThreadParam p{0x2000000, 0, ATick, 0x800, 23};
  const int th = iopk::CreateThread(&p);
  if (th <= 0) return;
  s_tick.thread = th;
  if (iopk::StartThread(th, nullptr) < 0) return;
  // Also replaces a kQuitting left by an earlier synthQuit, which would otherwise make the new
  // thread exit at its first wake-up.
  s_tick.state = kBusy;
}


// The reply lives in one shared buffer, so it holds only until the next command. n must not exceed
// kVoiceStatusSize, the buffer's size.
void* Reply(int32_t* reply_size, const void* bytes, uint32_t n) {
  std::memcpy(s_reply, bytes, n);
  *reply_size = static_cast<int32_t>(n);
  return s_reply;
}
void* ReplyBlock(int32_t* reply_size, uint32_t offset, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) s_reply[i] = Rd8(B(offset + i));
  *reply_size = static_cast<int32_t>(n);
  return s_reply;
}

bool HsynPort(int32_t port) { return port >= 0 && port < kHsynPorts; }

// Voice parameter id of commands 0x11200-0x11500; the odd ones address the right-volume register.
uint32_t VoiceParam(uint32_t reg, uint32_t voice, uint32_t function) {
  // The voice number starts at bit 1, leaving bit 0 of reg for the core. With reg 0 and voice 3,
  // command 0x11200 gives id 0x006 and 0x11300 gives 0x106.
  const uint32_t id = (reg & 0xFFFF) | ((voice * 2) & 0xFFFF);
  return (function & 0x100) ? id | 0x100 : id;
}

}  // namespace

const Midi& MidiTable() { return s_midi; }
const Hsyn& HsynTable() { return s_hsyn; }
int ResetCtl(uint32_t port) { return HResetctl(port); }
int HLoad(uint32_t port, uint32_t body, uint32_t hd, uint32_t slot) {
  return s_hsyn.load ? s_hsyn.load(s_hsyn.user, B(kHsynTable), port, body, hd, slot) : 0;
}

uint32_t Rd32(uint32_t a) {
  uint32_t v = 0;
  if (InRam(a, 4)) std::memcpy(&v, iopk::Ram() + a, 4);
  return v;
}
uint16_t Rd16(uint32_t a) {
  uint16_t v = 0;
  if (InRam(a, 2)) std::memcpy(&v, iopk::Ram() + a, 2);
  return v;
}
uint8_t Rd8(uint32_t a) { return InRam(a, 1) ? iopk::Ram()[a] : 0; }
void Wr32(uint32_t a, uint32_t v) {
  if (InRam(a, 4)) std::memcpy(iopk::Ram() + a, &v, 4);
}
void Wr16(uint32_t a, uint16_t v) {
  if (InRam(a, 2)) std::memcpy(iopk::Ram() + a, &v, 2);
}
void Wr8(uint32_t a, uint8_t v) {
  if (InRam(a, 1)) iopk::Ram()[a] = v;
}

// The interface tables are left alone, so they may be set before the module starts. Registration
// comes last, when the state is already cleared for the first command.
int ModuleStart(const iopk::ModuleArgs* args) {
  s_base = args ? args->base : 0;
  s_tick = Tick{};
  s_nTicks = s_nWakes = 0;
  s_iIsInit = s_iIsStart = 0;
  s_iRpcRet = 0;
  s_iSurroundCalledNum = 0;
  s_sema = -1;
  ResetSeqDiv();
  tqsd::Register(kSlot, RpcCallBack);
  return 0;
}

// The struct is copied, so the caller's table need not outlive the call, but its user pointer
// must. Null empties the slots and turns their calls into no-ops.
void SetHsyn(const Hsyn* table) { s_hsyn = table ? *table : Hsyn{}; }
void SetMidi(const Midi* table) { s_midi = table ? *table : Midi{}; }
uint32_t Base() { return s_base; }

void GetView(View* v) {
  if (!v) return;
  *v = View{static_cast<uint32_t>(s_tick.thread), static_cast<uint32_t>(s_tick.timer), s_tick.state, s_tick.interval,
            s_nTicks, s_nWakes, s_iIsInit, s_iIsStart};
}

// Returns 1 when it does the set-up and 0 when that was already done. Tables are built before the
// module that receives their address is initialised, and the timer starts last.
int synthInit() {
  if (s_iIsInit) return 0;
  sd::SetAddr(0x1D00, 0x1DFFFF);
  sd::SetAddr(0x1D01, 0x1FFFFF);
  sd::SetParam(0x800, 0xFC0);
  sd::SetParam(0x801, 0xFCC);
  for (uint32_t id : {0x0B80u, 0x0B81u, 0x0C80u, 0x0C81u, 0x0F80u, 0x0F81u, 0x1080u, 0x1081u}) sd::SetParam(id, 0);
  sd::ClearEffectWorkArea(1, 0, 7);
  s_tick.master = 0x3FFF;
  s_tick.outmode = 1;
  BuildMidiTable();
  // A missing init slot counts as success, so the environments are still filled in.
  const int m = s_midi.init ? s_midi.init(s_midi.user, B(kMidiTable), kTickUs) : 0;
  if (m == 0) {
    for (int j = 0; j < kMidiPorts; ++j) {
      // Channel output masks, then the system-exclusive mask, then the three filters.
      const uint32_t env = MidiEnv(j);
      for (int c = 0; c < 16; ++c) Wr16(env + 16 + 2 * c, static_cast<uint16_t>(1u << j));
      Wr16(env + 48, static_cast<uint16_t>(1u << j));
      Wr32(env + 52, B(kChMsgTokens + 92 * static_cast<uint32_t>(j)));
      Wr32(env + 52 + 4, Stream(j));
      Wr32(env + 60 + 4, Stream(j));
      Wr32(env + 76 + 4, Stream(j));
    }
  }
  BuildHsynTable();
  if (tqsd::HsynInit(static_cast<int>(B(kHsynTable)), kTickUs) == 0) {
    for (int k = kHsynPorts - 1; k >= 0; --k) {
      // 0x20F is what command 0x10600 would set for volume 0x100: (0x100 * 2) | 15.
      HSetvol(static_cast<uint32_t>(k), 0x20F);
      HResetctl(static_cast<uint32_t>(k));
    }
    // Names the record that command 0x810200 later sends back.
    if (s_hsyn.statbuf) s_hsyn.statbuf(s_hsyn.user, B(kVoiceStatus));
    for (int k = 0; k < kHsynPorts; ++k) {
      // The first word is the whole record size, 1032, including these two words, which leaves
      // 1024 bytes after them.
      Wr32(Stream(k), kStreamSize);
      Wr32(Stream(k) + 4, 0);
    }
    // Initial and maximum count are both 1, so the lock starts free. If the synthesizer's set-up
    // fails, this is skipped and s_sema keeps its value.
    iopk::SemaParam sp{1, 0, 1, 1};
    s_sema = iopk::CreateSema(&sp);
  }
  StartTimerAndThread();
  s_iIsInit = 1;
  return 1;
}

// Runs in interrupt context, hence the i-prefixed wake call. A tick that arrives while a pass is
// running is dropped, not queued. The returned interval sets the next interrupt.
uint32_t IntFunc(void* tick) {
  Tick* t = static_cast<Tick*>(tick);
  if (t->state == kIdle) {
    ++s_nWakes;
    iopk::iWakeupThread(t->thread);
  }
  return t->interval;
}

void ATick(void*) {
  for (;;) {
    iopk::SleepThread();
    // Checked straight after waking, because synthQuit sets this state and then wakes the thread
    // so that it can leave.
    if (s_tick.state == kQuitting) break;
    int old = 0;
    // Interrupt 15 stays masked for the whole pass. The state turns idle before the interrupt is
    // enabled again, so the next timer interrupt finds the thread ready to be woken.
    iopk::DisableIntr(15, &old);
    ++s_nTicks;
    s_tick.state = kBusy;
    HAtick();
    ApplySeVolumes();
    if (s_midi.atick) s_midi.atick(s_midi.user, B(kMidiTable));
    for (int j = kMidiPorts - 1; j >= 0; --j) EndOfSequence(j);
    s_tick.state = kIdle;
    iopk::EnableIntr(15);
  }
  iopk::ExitThread();
}

// Resumes the ports whose state has 2 in its low four bits, each with its stored tempo.
// synthSystemStop pauses the same ports without changing that byte, which is how they are found
// again.
void synthSystemStart() {
  if (s_iIsStart) return;
  for (int j = kMidiPorts - 1; j >= 0; --j)
    if ((Rd8(B(kMidiState) + j) & 0xF) == 2) {
      MPlay(static_cast<uint32_t>(j), 1);
      MRelTempo(static_cast<uint32_t>(j), Rd16(B(kRelTempo) + 2 * j));
    }
  // True on the first start after set-up. Later starts normally find the state idle, since
  // stopping does not touch it.
  if (s_tick.state == kBusy) {
    s_tick.state = kIdle;
    if (s_tick.thread > 0) iopk::WakeupThread(s_tick.thread);
    iopk::EnableIntr(15);
  }
  SetCoreMaster(0x3FFF, s_tick.master);
  s_iIsStart = 1;
}

// Silences the masters and pauses the sequences, but the timer and ATick keep running.
void synthSystemStop() {
  if (!s_iIsStart) return;
  SetCoreMaster(0xFFFF, 0xFFFF);
  for (int j = kMidiPorts - 1; j >= 0; --j)
    if ((Rd8(B(kMidiState) + j) & 0xF) == 2) MPlay(static_cast<uint32_t>(j), 0);
  s_iIsStart = 0;
}

// Order matters: the quitting state stops IntFunc from waking the thread, and the timer is freed
// before the thread it would wake is deleted. Zeroed handles make a second call skip the releases.
void synthQuit() {
  int old = 0;
  iopk::DisableIntr(15, &old);
  s_tick.state = kQuitting;
  if (s_tick.thread > 0) iopk::WakeupThread(s_tick.thread);
  if (s_tick.timer > 0) iopk::FreeHardTimer(s_tick.timer);
  if (s_tick.thread > 0) iopk::DeleteThread(s_tick.thread);
  s_tick.thread = s_tick.timer = 0;
  s_iIsInit = 0;
}

// The value is kept because synthSystemStart and synthSetReberb write it back to core 1 later.
// Core 0 stays at 0x3FFF.
void synthSetMasterVolume(uint16_t volume) {
  s_tick.master = volume;
  SetCoreMaster(0x3FFF, volume);
}

// Sweeps core 1's master volume down, applies the effect record once both sides read 0, then
// restores the stored volume. If the wait runs out, it logs this and applies the record anyway.
int synthSetReberb(uint32_t record) {
  sd::SetParam(0x981, 0xA001);
  sd::SetParam(0xA81, 0xA001);
  // The sweep takes a few samples; a voice that never gets there must not hold the RPC thread.
  const uint64_t until = iopk::Now() + kReverbWaitCycles;
  while (sd::GetParam(0x1181) != 0 || sd::GetParam(0x1281) != 0) {
    if (iopk::Now() >= until) {
      plat_log("tqsdsyth: reverb set while core 1 master volume is still %04x/%04x", sd::GetParam(0x1181),
               sd::GetParam(0x1281));
      break;
    }
    iopk::WaitNextEvent();
  }
  const int r = s_hsyn.effect ? s_hsyn.effect(s_hsyn.user, record) : 0;
  sd::SetParam(0xA81, s_tick.master);
  sd::SetParam(0x981, s_tick.master);
  return r;
}

// Unless a command returns a record, the reply is the 4-byte s_iRpcRet: 0 for commands that set no
// result, -1 for unknown ones.
void* RpcCallBack(uint32_t function, void* data, int size, int32_t* reply_size) {
  int32_t dummy = 0;
  if (!reply_size) reply_size = &dummy;
  s_iRpcRet = 0;
  *reply_size = 4;
  auto a = [&](int i) { return Arg(data, size, i); };
  auto u = [&](int i) { return static_cast<uint32_t>(Arg(data, size, i)); };
  const uint32_t table = B(kHsynTable);
  const Hsyn& h = s_hsyn;
  // The low byte and the top eight bits do not take part in the choice: 0x10105 runs the same case
  // as 0x10100.
  switch (function & 0xFFFF00) {
    case 0x100: s_iRpcRet = synthInit(); break;
    case 0x200: synthQuit(); s_iRpcRet = 1; break;
    case 0x300: synthSetMasterVolume(static_cast<uint16_t>(a(0))); break;
    case 0x400: synthSystemStart(); break;
    case 0x500: synthSystemStop(); break;
    case 0x800: s_iRpcRet = synthVoiceTransStatus(static_cast<int16_t>(a(0)), static_cast<int16_t>(a(1))); break;
    case 0x900: s_iRpcRet = sd::VoiceTrans(static_cast<int16_t>(a(0)), static_cast<uint16_t>(a(1)), u(2), u(3), u(4)); break;
    // Gives the IOP address of the transfer buffer, from which command 0xB00 copies to its
    // destination.
    case 0xA00: s_iRpcRet = static_cast<int32_t>(B(kTransfer)); break;
    case 0xB00: synthCopyFromPacket(u(0), u(1)); break;
    case 0xC00:
      s_tick.outmode = static_cast<uint16_t>(a(0));
      if (h.outmode) h.outmode(h.user, s_tick.outmode == 1);
      break;
    case 0xD00: sd::SetParam(static_cast<uint16_t>(a(0)), static_cast<uint16_t>(a(1))); break;
    case 0xE00: s_iRpcRet = sd::BlockTrans(static_cast<int16_t>(a(0)), static_cast<uint16_t>(a(1)), u(2), u(3), 0); break;
    case 0xF00: s_iRpcRet = static_cast<int32_t>(sd::BlockTransStatus(static_cast<int16_t>(a(0)))); break;
    // Payload word 1 is not used here or in 0x1200; the program number is word 2.
    case 0x1100: s_iRpcRet = static_cast<int32_t>(GetHdAdsr(u(0), u(2))); break;
    case 0x1200: SetHdAdsr(u(0), u(2), u(3)); break;
    case 0x1300: s_iRpcRet = static_cast<int32_t>(HdProgramVolume(u(0), u(1))); break;
    case 0x10700: MakeMonoHd(u(0), u(1), u(2)); break;
    case 0x1000: sd::SetCoreAttr(static_cast<uint16_t>(a(0)), static_cast<uint16_t>(a(1))); break;
    case 0xFF00: break;
    case 0x10000:
      s_iRpcRet = h.vtrans ? h.vtrans(h.user, static_cast<int16_t>(a(0)), u(1), u(2), u(3)) : 0;
      break;
    case 0x10100: s_iRpcRet = HLoad(u(0), u(1), u(2), u(3)); break;
    case 0x10300: s_iRpcRet = h.allnoteoff ? h.allnoteoff(h.user, table, u(0)) : 0; break;
    case 0x10400:
      // The check matters because HsynEnv only multiplies: port 17 would give offset 13884 + 17 *
      // 1368 = 37140, inside the streams.
      if (HsynPort(a(0))) Wr8(HsynEnv(a(0)), static_cast<uint8_t>(a(1)));
      break;
    case 0x10500:
      if (HsynPort(a(0))) Wr8(HsynEnv(a(0)) + 1, static_cast<uint8_t>(a(1)));
      break;
    case 0x10600: {
      const uint16_t v = static_cast<uint16_t>(a(1));
      // Zero is kept apart so that it stays 0; the formula would turn it into 15.
      s_iRpcRet = HSetvol(u(0), v == 0 ? 0 : static_cast<uint16_t>((v * 2) | 15));
      break;
    }
    case 0x10900:
      if (h.chstat) h.chstat(h.user, table, u(0), B(kChStat));
      return ReplyBlock(reply_size, kChStat, 16);
    case 0x10800: FlushSe(); break;
    case 0x11000:
      // Only the call's result is returned here. The record it is pointed at is fetched separately
      // with 0x811100, as 0x811800 does for 0x11700.
      s_iRpcRet = h.msget ? h.msget(h.user, table, u(0), u(1) & 0xFF, B(kVoiceStates), 48) : 0;
      break;
    case 0x11200: case 0x11300:
      sd::SetParam(VoiceParam(u(0), u(1), function), static_cast<uint16_t>(a(2)));
      break;
    case 0x11400: case 0x11500: s_iRpcRet = sd::GetParam(VoiceParam(u(0), u(1), function)); break;
    case 0x11600:
      if (HsynPort(a(0)) && u(1) < 16) SetCslSeStream(u(0), u(1));
      break;
    case 0x11700:
      s_iRpcRet = h.seretr ? h.seretr(h.user, table, u(0), 0x10000000u + u(1), B(kVoiceNumbers), 48) : 0;
      break;
    case 0x11B00: QueueSeVolume(u(1), u(2), u(3)); break;
    // Passes the payload's IOP address instead of its words, or 0 without a payload; 0x400700 does
    // the same.
    case 0x411C00: GeEeVolumePack(data ? iopk::Addr(data) : 0); break;
    case 0x11100:
      if (HsynPort(a(0))) Wr8(HsynEnv(a(0)) + 2, 0);
      break;
    case 0x11D00: s_iRpcRet = static_cast<int32_t>(B(kSePackets)); break;
    // A MIDI port outside 0..3 changes nothing and replies as a missing port would.
    case 0x20000: s_iRpcRet = MidiPort(a(0)) ? midiLoad(u(0), u(1)) : 1; break;
    case 0x20100: s_iRpcRet = MidiPort(a(0)) ? midiIsPlay(u(0)) : 0; break;
    case 0x20300: s_iRpcRet = MidiPort(a(0)) ? midiPlay(u(0), a(1)) : -1; break;
    case 0x20400: s_iRpcRet = MidiPort(a(0)) ? midiStop(u(0)) : -1; break;
    case 0x20500: s_iRpcRet = MidiPort(a(0)) ? midiPause(u(0)) : -1; break;
    case 0x20600: s_iRpcRet = MidiPort(a(0)) ? midiReplay(u(0)) : -1; break;
    case 0x20700: s_iRpcRet = MidiPort(a(0)) ? midiSwitchStereo(u(0), u(1), u(2), u(3), u(4)) : -1; break;
    case 0x20800: s_iRpcRet = MidiPort(a(0)) ? midiRelTempo(u(0), static_cast<uint16_t>(a(1))) : -1; break;
    case 0x400700: s_iRpcRet = synthSetReberb(data ? iopk::Addr(data) : 0); break;
    case 0x810200: return ReplyBlock(reply_size, kVoiceStatus, kVoiceStatusSize);
    case 0x811100: return ReplyBlock(reply_size, kVoiceStates, 64);
    case 0x811800: return ReplyBlock(reply_size, kVoiceNumbers, 64);
    default: s_iRpcRet = -1; break;
  }
  return Reply(reply_size, &s_iRpcRet, 4);
}

}  // namespace synth
