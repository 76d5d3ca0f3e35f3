/*
 * Sends commands to the synth module through its RPC callback and checks the reply word, the reply
 * size, the IOP memory block and the sound registers. Below the module sit tables of recording
 * callbacks, which append each call to one shared log as text, so the order and arguments of the
 * calls can be compared as a string. The fixture wires the rig, starts the modules on a zeroed
 * block and takes them down again. Command 0x100 builds the tables and 0x400 starts the tick,
 * after which simulated time moves only when a test runs the rig. Later fixtures add a sound bank
 * image, sequence ends and sound effect packets.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/iop/iopk.h"
#include "runtime/iop/sd.h"
#include "runtime/iop/sein/sein.h"
#include "runtime/iop/synth/synth.h"
#include "runtime/iop/tqsd.h"
#include "tests/support/sd_rig.h"
#include "tests/support/sound_bank.h"

namespace {

// The recording callbacks capture nothing, so what they log and the results they are told to give
// live in globals. SetUp resets them, otherwise one test would see the calls of another.
std::vector<std::string> g_log;
// Read when the driver's init callback runs, so a test may set it after SetUp but has to do so
// before command 0x100.
int g_init_result = 0;
// Nonzero makes the recorded tick sleep that long on the calling thread, which stretches a tick
// beyond its timer interval.
uint32_t g_tick_delay_us = 0;
constexpr uint64_t kSecond = 36864000;  // IOP clock

// Unused arguments are still passed and snprintf ignores them. A line longer than 95 characters is
// cut.
void Rec(const char* fmt, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
  char line[96];
  std::snprintf(line, sizeof line, fmt, a, b, c);
  g_log.emplace_back(line);
}

// The results differ from callback to callback (7, 5, 9, 3, 4), so a reply shows which callback's
// result came back through the RPC. The callbacks seretr and semax are left out here; the tests
// that need them fill them in.
synth::Hsyn RecordingHsyn() {
  synth::Hsyn h{};
  h.atick = [](void*, uint32_t) {
    Rec("h.atick");
    if (g_tick_delay_us) iopk::DelayThread(g_tick_delay_us);
    return 0;
  };
  h.load = [](void*, uint32_t, uint32_t port, uint32_t body, uint32_t hd, uint32_t) {
    Rec("h.load %u %x %x", port, body, hd);
    return 7;
  };
  h.vtrans = [](void*, int16_t ch, uint32_t iop, uint32_t spu, uint32_t) {
    // The cast widens the signed channel first, so -2 becomes 0xFFFFFFFE and %d prints it as -2
    // again.
    Rec("h.vtrans %d %x %x", static_cast<uint32_t>(ch), iop, spu);
    return 5;
  };
  h.effect = [](void*, uint32_t) {
    Rec("h.effect");
    return 9;
  };
  h.setvol = [](void*, uint32_t, uint32_t port, uint32_t v) {
    Rec("h.setvol %u %x", port, v);
    return 3;
  };
  h.allnoteoff = [](void*, uint32_t, uint32_t port) {
    Rec("h.allnoteoff %u", port);
    return 4;
  };
  h.resetctl = [](void*, uint32_t, uint32_t port) {
    Rec("h.resetctl %u", port);
    return 0;
  };
  h.statbuf = [](void*, uint32_t) { return 0; };
  h.chstat = [](void*, uint32_t, uint32_t, uint32_t addr) {
    // Bytes 1, 2, 3, 4 in front make the first little-endian word of the reply 0x04030201, the
    // value the command table expects.
    for (uint32_t i = 0; i < 16; ++i) synth::Wr8(addr + i, static_cast<uint8_t>(i + 1));
    return 0;
  };
  h.outmode = [](void*, int mode) {
    Rec("h.outmode %u", static_cast<uint32_t>(mode));
    return 0;
  };
  return h;
}

// The tempo that the abstempo callback reports for all ports; relative tempo limits depend on it.
uint32_t g_bpm = 120;
uint32_t g_midi_env = 0;  // IOP address of MIDI port 0's environment

synth::Midi RecordingMidi() {
  synth::Midi m{};
  m.load = [](void*, uint32_t table, uint32_t port) {
    // The SQ address the front end stored as the port's group 0 entry 2j.
    Rec("m.load %u %x", port, synth::Rd32(synth::Rd32(synth::Rd32(table + 4) + 4) + 16 * port + 4));
    return 0;
  };
  m.select = [](void*, uint32_t, uint32_t port, uint32_t block) {
    Rec("m.select %u %u", port, block);
    return 0;
  };
  m.loc = [](void*, uint32_t, uint32_t port, uint32_t at) {
    Rec("m.loc %u %u", port, at);
    // A rewound port has not reached its end.
    const uint32_t flags = g_midi_env + port * synth::kMidiEnvSize + 12;
    // Bit 2 is the end mark that End() sets. Left in place, a port would still look ended after
    // its rewind.
    synth::Wr32(flags, synth::Rd32(flags) & ~4u);
    return 0;
  };
  m.abstempo = [](void*, uint32_t, uint32_t) { return g_bpm; };
  m.play = [](void*, uint32_t, uint32_t port, uint32_t on) {
    Rec("m.play %u %u", port, on);
    return 0;
  };
  m.reltempo = [](void*, uint32_t, uint32_t port, uint32_t t) {
    Rec("m.reltempo %u %u", port, t);
    return 0;
  };
  return m;
}

// Owns the callback tables and the address of the module's block. One test calls TearDown and
// SetUp by hand to change the kernel backend, so the pair must stay repeatable within a single
// test.
class Synth : public ::testing::Test {
 protected:
  void SetUp() override {
    sdrig::wire();
    ASSERT_EQ(sd::Init(0), 0);
    g_log.clear();
    g_init_result = 0;
    g_tick_delay_us = 0;
    base_ = iopk::AllocSysMemory(0, synth::kBlockSize, 0);
    ASSERT_NE(base_, 0u);
    // PortBytesOnlyInsideTheTable scans the whole block for stray writes and relies on it starting
    // as zeros.
    std::memset(iopk::Ram() + base_, 0, synth::kBlockSize);
    iopk::ModuleArgs targs{};
    targs.base = iopk::AllocSysMemory(0, 3424, 0);
    ASSERT_EQ(tqsd::ModuleStart(&targs), 0);
    iopk::ModuleArgs args{};
    args.base = base_;
    synth::ModuleStart(&args);
    tqsd_ = tqsd::Hsyn{};
    tqsd_.init = [](void*, int, int) { return g_init_result; };
    tqsd::SetHsyn(&tqsd_);
    hsyn_ = RecordingHsyn();
    midi_ = RecordingMidi();
    // The block is allocated anew in each SetUp, so this address has to be worked out again before
    // a MIDI callback uses it.
    g_midi_env = base_ + synth::kMidiEnv;
    g_bpm = 120;
    synth::SetHsyn(&hsyn_);
    synth::SetMidi(&midi_);
  }
  void TearDown() override {
    // Quits only when a test has left the synth initialised, and does so while the callback tables
    // and the rig are still in place.
    if (synth::s_iIsInit) synth::synthQuit();
    synth::SetHsyn(nullptr);
    synth::SetMidi(nullptr);
    tqsd::SetHsyn(nullptr);
    sdrig::unwire();
  }

  // Pads the arguments with zeros to eight words and passes a length of 32 bytes. Only the first
  // word of the reply is returned; for longer replies, such as the 152 bytes of 0x810200, the size
  // argument tells the length.
  int32_t Call(uint32_t cmd, std::vector<int32_t> words = {}, int32_t* size = nullptr) {
    words.resize(8);
    int32_t rs = 0;
    void* r = synth::RpcCallBack(cmd, words.data(), 32, &rs);
    if (size) *size = rs;
    int32_t w;
    std::memcpy(&w, r, 4);
    return w;
  }
  // Empties the log as it reads it, so each check covers just the calls made since the previous
  // one.
  std::string Log() {
    std::string s;
    for (auto& l : g_log) s += l + ";";
    g_log.clear();
    return s;
  }

  uint32_t base_ = 0;
  tqsd::Hsyn tqsd_{};
  synth::Hsyn hsyn_{};
  synth::Midi midi_{};
};

// The cases run in order on one fixture without a 0x100 before them, so these commands must answer
// on a synth that was never initialised. An unknown command replies -1 and calls nothing. For the
// volume command 0 stays 0, 0x100 becomes 0x20f and 0x3FFF becomes the full 0x7FFF.
TEST_F(Synth, CommandTableRepliesAndCalls) {
  struct Case {
    uint32_t cmd;
    std::vector<int32_t> args;
    int32_t reply;
    int32_t size;
    const char* log;
  };
  const Case cases[] = {
      {0x123456, {}, -1, 4, ""},
      {0xFF00, {}, 0, 4, ""},
      {0x10001, {-2, 0x1000, 0x5010}, 5, 4, "h.vtrans -2 1000 5010;"},
      {0x10100, {3, 0x5010, 0x2000, 1}, 7, 4, "h.load 3 5010 2000;"},
      {0x10300, {2}, 4, 4, "h.allnoteoff 2;"},
      {0x10600, {1, 0}, 3, 4, "h.setvol 1 0;"},
      {0x10600, {1, 0x100}, 3, 4, "h.setvol 1 20f;"},
      {0x10600, {1, 0x3FFF}, 3, 4, "h.setvol 1 7fff;"},
      {0xC00, {2}, 0, 4, "h.outmode 0;"},
      {0xC00, {1}, 0, 4, "h.outmode 1;"},
      {0x10900, {0}, 0x04030201, 16, ""},
      {0x810200, {}, 0, 152, ""},
      {0x811100, {}, 0, 64, ""},
      {0x811800, {}, 0, 64, ""},
      {0x300, {0x1234}, 0, 4, ""},
      {0x200, {}, 1, 4, ""},
  };
  for (const Case& c : cases) {
    int32_t size = 0;
    EXPECT_EQ(Call(c.cmd, c.args, &size), c.reply) << std::hex << c.cmd;
    EXPECT_EQ(size, c.size) << std::hex << c.cmd;
    EXPECT_EQ(Log(), c.log) << std::hex << c.cmd;
  }
  EXPECT_EQ(Call(0xA00), static_cast<int32_t>(base_ + synth::kTransfer));
  EXPECT_EQ(Call(0x11D00), static_cast<int32_t>(base_ + synth::kSePackets));
  EXPECT_EQ(synth::s_tick.master, 0x1234);
  EXPECT_EQ(sd::GetParam(0x981), 0x1234);
  // Bit 0 of the register number selects the core. Command 0x300 moved core 1's master volume to
  // 0x1234, while core 0's still reads 0x3FFF.
  EXPECT_EQ(sd::GetParam(0x980), 0x3FFF);
}

// Ports run from 0 to 15 and values are cut to a byte, so 0x1AB is stored as 0xAB. Ports 16 and -1
// must write nothing, which the scan over every other byte of the block confirms.
TEST_F(Synth, PortBytesOnlyInsideTheTable) {
  Call(0x10400, {15, 0x1AB});
  Call(0x10500, {15, 0x22});
  Call(0x10400, {16, 0x77});
  Call(0x10500, {-1, 0x77});
  const uint32_t env15 = base_ + synth::kHsynEnv + 15 * synth::kHsynEnvSize;
  EXPECT_EQ(synth::Rd8(env15), 0xAB);
  EXPECT_EQ(synth::Rd8(env15 + 1), 0x22);
  for (uint32_t i = 0; i < synth::kBlockSize; ++i) {
    if (base_ + i != env15 && base_ + i != env15 + 1) {
      ASSERT_EQ(synth::Rd8(base_ + i), 0) << i;
    }
  }
  // Four bytes from here would run two past the end of RAM. Such a read gives 0 and such a write
  // is dropped whole, so even the bytes that lie inside RAM stay unchanged.
  EXPECT_EQ(synth::Rd32(iopk::kRamSize - 2), 0u);
  synth::Wr32(iopk::kRamSize - 2, 0xFFFFFFFF);
  EXPECT_EQ(synth::Rd8(iopk::kRamSize - 2), 0);
}

TEST_F(Synth, TransferCopyIsCappedAtTheBuffer) {
  const uint32_t dst = iopk::AllocSysMemory(0, 20000, 0);
  ASSERT_NE(dst, 0u);
  // A fill different from the source pattern shows exactly where the copy ends: a length of 0
  // copies nothing, and a length of 20000 stops after 16384 bytes, leaving byte 16384 at 0xEE.
  std::memset(iopk::Ram() + dst, 0xEE, 20000);
  std::memset(iopk::Ram() + base_ + synth::kTransfer, 0x11, synth::kTransferSize);
  Call(0xB00, {static_cast<int32_t>(dst), 0});
  EXPECT_EQ(iopk::Ram()[dst], 0xEE);
  Call(0xB00, {static_cast<int32_t>(dst), 20000});
  EXPECT_EQ(iopk::Ram()[dst + 16383], 0x11);
  EXPECT_EQ(iopk::Ram()[dst + 16384], 0xEE);
}

// Only the first 0x100 does the work and replies 1; a repeat replies 0 and makes no calls. The
// timer waits for 0x400, and after 0x200 the tick count must stand still.
TEST_F(Synth, InitOnceBuildsTablesAndStartsTheTick) {
  EXPECT_EQ(Call(0x100), 1);
  const std::string init = Log();
  EXPECT_EQ(init.rfind("h.setvol 15 20f;h.resetctl 15;", 0), 0u) << init;
  EXPECT_EQ(Call(0x100), 0);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(synth::Rd32(base_ + synth::kHsynTable), 1u);
  // Entries are 16 bytes with the stream address at offset 4, so entry 3 has to point at stream 3.
  // A stream's own first word holds its size.
  EXPECT_EQ(synth::Rd32(base_ + synth::kHsynEntries + 16 * 3 + 4), base_ + synth::kStreams + 3 * synth::kStreamSize);
  EXPECT_EQ(synth::Rd32(base_ + synth::kStreams + 2 * synth::kStreamSize), synth::kStreamSize);
  EXPECT_EQ(synth::Rd32(base_ + synth::kRepeat + 12), 0xFFFFFFFFu);
  EXPECT_EQ(synth::Rd16(base_ + synth::kRelTempo + 6), 256);
  // MIDI port 2 sends every channel to output stream 2.
  EXPECT_EQ(synth::Rd16(base_ + synth::kMidiEnv + 2 * synth::kMidiEnvSize + 16 + 2 * 7), 4);

  // No tick before the first start.
  sdrig::run_for(kSecond / 10);
  EXPECT_EQ(synth::s_nTicks, 0u);
  Call(0x400);
  sdrig::run_for(kSecond / 10);
  synth::View v{};
  synth::GetView(&v);
  // A tenth of a second gives 20 to 25 ticks, an interval of roughly 4 to 5 ms.
  EXPECT_GE(v.ticks, 20u);
  EXPECT_LE(v.ticks, 25u);
  EXPECT_EQ(v.ticks, v.wakes + 1);  // the start's own wake-up
  EXPECT_EQ(v.state, synth::kIdle);
  EXPECT_EQ(Call(0x200), 1);
  EXPECT_EQ(synth::s_iIsInit, 0);
  const uint32_t ticks = synth::s_nTicks;
  sdrig::run_for(kSecond / 20);
  EXPECT_EQ(synth::s_nTicks, ticks);
}

// A failing driver init is not passed on: the reply is still 1 and the tick still runs. What shows
// it is the size word of the 16 streams, which stays 0, and the absence of any synthesizer call.
TEST_F(Synth, FailingSynthesizerInitLeavesStreamsEmptyButReportsSuccess) {
  g_init_result = -1;
  EXPECT_EQ(Call(0x100), 1);
  EXPECT_EQ(Log(), "");
  for (int k = 0; k < 16; ++k) EXPECT_EQ(synth::Rd32(base_ + synth::kStreams + k * synth::kStreamSize), 0u);
  Call(0x400);
  sdrig::run_for(kSecond / 50);
  EXPECT_GT(synth::s_nTicks, 0u);
}

// Every tick sleeps 10 ms, so 100 ms hold at most 10 of them. The wake count stays one below the
// tick count, which means that wake-ups missed during a busy tick are not made up later.
TEST_F(Synth, BusyTickLetsWakeUpsLapse) {
  g_tick_delay_us = 10000;  // longer than two intervals
  Call(0x100);
  Call(0x400);
  sdrig::run_for(kSecond / 10);
  EXPECT_EQ(synth::s_nWakes + 1, synth::s_nTicks);
  EXPECT_GE(synth::s_nTicks, 5u);
  EXPECT_LE(synth::s_nTicks, 10u);
}

// State 0x12 on port 1 counts as playing and 0x01 on port 3 does not, so only port 1 shows up in
// the logs. The second stop in a row must neither log a call nor forget that port 1 is to be
// resumed with tempo 300.
TEST_F(Synth, StopThenStartResumesPlayingPortsWithTheirTempo) {
  Call(0x100);
  Log();
  synth::Wr8(base_ + synth::kMidiState + 1, 0x12);
  synth::Wr16(base_ + synth::kRelTempo + 2, 300);
  synth::Wr8(base_ + synth::kMidiState + 3, 0x01);
  Call(0x400);
  EXPECT_EQ(Log(), "m.play 1 1;m.reltempo 1 300;");
  Call(0x500);
  EXPECT_EQ(Log(), "m.play 1 0;");
  EXPECT_EQ(sd::GetParam(0x981), 0xFFFF);
  Call(0x500);
  Call(0x400);
  EXPECT_EQ(Log(), "m.play 1 1;m.reltempo 1 300;");
  EXPECT_EQ(sd::GetParam(0x981), 0x3FFF);
}

// The command runs on a rig thread in a lambda without captures, so its reply and duration come
// back through globals.
int32_t g_reverb_reply = 0;
uint64_t g_reverb_took = 0;
bool g_hold_volume = false;

// Every read puts core 1's master volume back to a fixed level, so the sweep never ends.
void HoldVolume(void*, int kind, uint32_t, uint16_t) {
  if (kind != 'R' || !g_hold_volume) return;
  // The flag is down during SetParam, so a traced access made inside it returns at once instead of
  // recursing.
  g_hold_volume = false;
  sd::SetParam(0x981, 0x3FFF);
  g_hold_volume = true;
}

// With the volume held up, the wait can end only by its time limit. The command must take at least
// kReverbWaitCycles, finish within four times that, still return the effect callback's 9, and
// leave core 1's master volume at the value in s_tick.master.
TEST_F(Synth, ReverbWaitIsBounded) {
  sdrig::rig().hw.trace = HoldVolume;
  sdrig::reattach();
  sd::SetParam(0x981, 0x3FFF);
  sd::SetParam(0xA81, 0x3FFF);
  sdrig::run_for(4 * iopk::kMixTick);
  // The current level must have left zero before the command starts; the mix ticks above give it
  // time for that.
  ASSERT_NE(sd::GetParam(0x1181), 0);
  g_hold_volume = true;
  synth::s_tick.master = 0x2000;
  ASSERT_TRUE(sdrig::run_thread(
      [] {
        int32_t rec[8] = {};
        const uint64_t t0 = iopk::Now();
        int32_t size = 0;
        void* r = synth::RpcCallBack(0x400700, rec, 24, &size);
        std::memcpy(&g_reverb_reply, r, 4);
        g_reverb_took = iopk::Now() - t0;
      },
      40, 4 * synth::kReverbWaitCycles));
  // The hold ends before the hook is removed, and the rig is reattached after the change just as
  // it was when the hook went in.
  g_hold_volume = false;
  sdrig::rig().hw.trace = nullptr;
  sdrig::reattach();
  EXPECT_EQ(g_reverb_reply, 9);
  EXPECT_GE(g_reverb_took, synth::kReverbWaitCycles);
  EXPECT_EQ(Log(), "h.effect;");
  EXPECT_EQ(sd::GetParam(0x981), 0x2000);
}

}  // namespace

namespace {

// Adds a bank header image in IOP memory to the base fixture. The tests work on its address, as
// the commands do.
class SynthHd : public Synth {
 protected:
  // Three programs; program 0 has two splits, the second naming sample set 1, so it sounds
  // samples 0 and 1; program 1 is then made missing.
  uint32_t Put(std::vector<uint8_t>* out = nullptr) {
    sndbank::Sound s;
    s.vag = sndbank::vag(4);
    std::vector<sndbank::Sound> sounds(3, s);
    sounds[0].splits = 2;
    sounds[2].volume = 90;
    sndbank::Bank b = sndbank::build(sounds);
    const uint32_t p0 = sndbank::entry(b.hd, sndbank::kProgOffset, 0);
    // A program's first word is the offset of its first split, so the second split lies one
    // kSplitSize further on. Its first byte names the sample set.
    const uint32_t split1 = p0 + sndbank::get32(b.hd, p0) + sndbank::kSplitSize;
    b.hd[split1] = 1;
    const uint32_t prog = sndbank::get32(b.hd, sndbank::kProgOffset);
    // The offset table starts 16 bytes into the program chunk with four bytes per entry, so this
    // is entry 1. An offset of 0xFFFFFFFF marks the program as missing.
    sndbank::put32(b.hd, prog + 16 + 4, 0xFFFFFFFF);
    for (uint32_t k = 0; k < 3; ++k) {
      // Gives the programs a pan away from the centre, so the mono copy has something to change.
      // Program 1 is skipped because its offset no longer leads anywhere inside the image.
      if (k != 1) b.hd[sndbank::entry(b.hd, sndbank::kProgOffset, static_cast<int>(k)) + 7] = 10;
    }
    const uint32_t at = iopk::AllocSysMemory(0, static_cast<uint32_t>(b.hd.size()), 0);
    std::memcpy(iopk::Ram() + at, b.hd.data(), b.hd.size());
    if (out) *out = b.hd;
    return at;
  }
};

TEST_F(SynthHd, MonoCopyCentresPansAndLeavesMissingProgramsAsCopied) {
  std::vector<uint8_t> hd;
  const uint32_t src = Put(&hd);
  const uint32_t size = static_cast<uint32_t>(hd.size());
  const uint32_t dst = iopk::AllocSysMemory(0, size, 0);
  EXPECT_EQ(Call(0x10700, {static_cast<int32_t>(dst), static_cast<int32_t>(src), static_cast<int32_t>(size)}), 0);
  EXPECT_EQ(std::memcmp(iopk::Ram() + src, hd.data(), size), 0);  // the source is untouched
  for (int k : {0, 2}) {
    const uint32_t p = sndbank::entry(hd, sndbank::kProgOffset, k);
    EXPECT_EQ(iopk::Ram()[dst + p + 7], 63) << k;
    EXPECT_EQ(iopk::Ram()[dst + p + 10], 0) << k;
    EXPECT_EQ(iopk::Ram()[dst + p + sndbank::get32(hd, p) + 17], 63) << k;
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(iopk::Ram()[dst + sndbank::entry(hd, sndbank::kSmplOffset, k) + 13], 63) << k;
  // Outside the pan bytes the copy is the source.
  int differing = 0;
  for (uint32_t i = 0; i < size; ++i) differing += iopk::Ram()[dst + i] != hd[i];
  // The sum counts two program pans, two program bytes at offset 10, three split pans (two in
  // program 0, one in program 2) and three sample pans. It is an upper limit because a byte that
  // already held the target value does not differ.
  EXPECT_LE(differing, 2 + 2 + 3 + 3);
}

// Programs share nothing here: program 0 reaches samples 0 and 1, program 2 its own. Reading a
// missing program or a number above the largest gives 0.
TEST_F(SynthHd, AdsrWriteReachesEverySampleAndReadsBack) {
  const uint32_t hd = Put();
  EXPECT_EQ(Call(0x1200, {static_cast<int32_t>(hd), 0, 0, 0x12345678}), 0);
  EXPECT_EQ(static_cast<uint32_t>(Call(0x1100, {static_cast<int32_t>(hd), 0, 0})), 0x12345678u);
  EXPECT_EQ(synth::GetHdAdsr(hd, 1), 0u);  // missing
  EXPECT_EQ(synth::GetHdAdsr(hd, 7), 0u);  // above the largest
  // Program 2 has a sample of its own: writing it leaves program 0's samples alone.
  synth::SetHdAdsr(hd, 2, 0x0A0B0C0D);
  EXPECT_EQ(synth::GetHdAdsr(hd, 2), 0x0A0B0C0Du);
  EXPECT_EQ(synth::GetHdAdsr(hd, 0), 0x12345678u);
}

// Without a header address, for a missing program and for a number above the largest, the volume
// falls back to 127; only program 2 has a stored 90 to return.
TEST_F(SynthHd, ProgramVolume) {
  const uint32_t hd = Put();
  EXPECT_EQ(Call(0x1300, {0, 2}), 127);
  EXPECT_EQ(Call(0x1300, {static_cast<int32_t>(hd), 2}), 90);
  EXPECT_EQ(Call(0x1300, {static_cast<int32_t>(hd), 1}), 127);
  EXPECT_EQ(Call(0x1300, {static_cast<int32_t>(hd), 3}), 127);
}

}  // namespace

namespace {

class SynthSeq : public Synth {
 protected:
  // Marks one port as ended and then offers all four ports to the end handler, so the log also
  // shows that the ports without the mark are left alone.
  void End(uint32_t port) {
    const uint32_t flags = g_midi_env + port * synth::kMidiEnvSize + 12;
    synth::Wr32(flags, synth::Rd32(flags) | 4u);
    for (int j = 3; j >= 0; --j) synth::EndOfSequence(j);
  }
};

// A count of 3 includes the first play: the first two ends rewind and play again, the third stops
// the port and puts its counter back to 0xFFFFFFFF. Command 0x20100 replies 1 as long as the port
// plays.
TEST_F(SynthSeq, RepeatCountPlaysThreeTimesThenStops) {
  Call(0x100);
  Log();
  EXPECT_EQ(Call(0x20000, {2, 0x4000}), 0);
  EXPECT_EQ(Log(), "m.load 2 4000;m.select 2 0;m.loc 2 0;");
  EXPECT_EQ(Call(0x20100, {2}), 0);
  EXPECT_EQ(Call(0x20300, {2, 3}), 0);
  EXPECT_EQ(Log(), "h.resetctl 2;m.play 2 1;m.reltempo 2 256;");
  EXPECT_EQ(Call(0x20100, {2}), 1);
  End(2);
  EXPECT_EQ(Log(), "m.select 2 0;m.loc 2 0;m.play 2 1;m.reltempo 2 256;");
  EXPECT_EQ(Call(0x20100, {2}), 1);
  End(2);
  EXPECT_EQ(Call(0x20100, {2}), 1);
  Log();
  End(2);
  EXPECT_EQ(Log(), "m.play 2 0;");
  EXPECT_EQ(Call(0x20100, {2}), 0);
  EXPECT_EQ(synth::Rd32(base_ + synth::kRepeat + 8), 0xFFFFFFFFu);

  // Play on a port that has ended restarts it from the start.
  const uint32_t flags = g_midi_env + 2 * synth::kMidiEnvSize + 12;
  synth::Wr32(flags, 4);
  EXPECT_EQ(Call(0x20300, {2, 0}), 0);
  EXPECT_EQ(Log(), "m.play 2 0;m.select 2 0;m.loc 2 0;h.resetctl 2;m.play 2 1;m.reltempo 2 256;");
  EXPECT_EQ(Call(0x20100, {2}), 1);
}

// A paused port has 3 in its low state bits and still answers 1 to 0x20100; only stop makes it 0.
// Sequences have ports 0 to 3, so 4 and -1 are refused with 1 from load, 0 from the status query
// and -1 from the others, without a callback.
TEST_F(SynthSeq, PauseResumeStopAndRefusedPorts) {
  Call(0x100);
  Call(0x20000, {1, 0x4000});
  Call(0x20300, {1, -1});
  Log();
  EXPECT_EQ(Call(0x20500, {1}), 0);
  EXPECT_EQ(synth::Rd8(base_ + synth::kMidiState + 1) & 0xF, 3);
  EXPECT_EQ(Call(0x20100, {1}), 1);
  EXPECT_EQ(Call(0x20600, {1}), 0);
  EXPECT_EQ(Call(0x20400, {1}), 0);
  EXPECT_EQ(Log(), "m.play 1 0;m.play 1 1;m.reltempo 1 256;m.play 1 0;m.select 1 0;m.loc 1 0;");
  EXPECT_EQ(Call(0x20100, {1}), 0);
  for (int32_t port : {4, -1}) {
    EXPECT_EQ(Call(0x20000, {port, 0x4000}), 1);
    EXPECT_EQ(Call(0x20100, {port}), 0);
    for (uint32_t cmd : {0x20300u, 0x20400u, 0x20500u, 0x20600u, 0x20700u, 0x20800u})
      EXPECT_EQ(Call(cmd, {port, 1}), -1) << std::hex << cmd;
  }
  EXPECT_EQ(Log(), "");
}

// Limits follow the sequence's own tempo. At 120 bpm a request of 1 is raised to 20 * 256 / 120 =
// 42, rounded down; at 20 bpm the same limit is 20 * 256 / 20 = 256.
TEST_F(SynthSeq, RelativeTempoIsClamped) {
  EXPECT_EQ(Call(0x20800, {0, 0x4000}), 0);
  EXPECT_EQ(synth::Rd16(base_ + synth::kRelTempo), 2184);
  EXPECT_EQ(Call(0x20800, {0, 1}), 0);
  EXPECT_EQ(synth::Rd16(base_ + synth::kRelTempo), 42);
  g_bpm = 0x100;  // the low byte 0 counts as 20 bpm
  Call(0x20800, {3, 1});
  EXPECT_EQ(synth::Rd16(base_ + synth::kRelTempo + 6), 256);
  EXPECT_EQ(Log(), "m.reltempo 0 2184;m.reltempo 0 42;m.reltempo 3 256;");
}

// The message holds status, controller and value from the low byte up: 0x000AB3 is controller 10,
// pan, with value 0 on channel 3, and mono replaces the value with 63 (0x3F). The mark belongs to
// the port and is set when a sequence is loaded during mono output, so port 2 passes its pan
// through.
TEST_F(SynthSeq, MonoCentresPanControllers) {
  Call(0x100);
  Call(0xC00, {0});
  Call(0x20000, {3, 0x4000});
  EXPECT_EQ(synth::ChMsgCB(3, 0x000AB3), 0x3F0AB3u);
  EXPECT_EQ(synth::ChMsgCB(3, 0x400BB3), 0x400BB3u);  // other controllers pass
  Call(0xC00, {1});
  EXPECT_EQ(synth::ChMsgCB(3, 0x7F0AB3), 0x3F0AB3u);  // the mono mark holds in stereo output
  EXPECT_EQ(synth::ChMsgCB(2, 0x7F0AB3), 0x7F0AB3u);
  // The last argument decides the mark when a bank is loaded: 1 clears it and 0 sets it again,
  // whatever the output mode is.
  EXPECT_EQ(Call(0x20700, {3, 0x5010, 0x2000, 0, 1}), 7);
  EXPECT_EQ(synth::ChMsgCB(3, 0x000AB3), 0x000AB3u);
  Call(0x20700, {3, 0x5010, 0x2000, 0, 0});
  EXPECT_EQ(synth::ChMsgCB(3, 0x000AB3), 0x3F0AB3u);
}

}  // namespace

namespace {

class SynthSe : public SynthHd {
 protected:
  // Writes the packet as the flush expects it: a byte count first, then the messages. The flush
  // sets the count back to 0.
  void Packet(std::vector<uint8_t> bytes) {
    const uint32_t p = base_ + synth::kSePackets;
    synth::Wr32(p, static_cast<uint32_t>(bytes.size()));
    std::memcpy(iopk::Ram() + p + 4, bytes.data(), bytes.size());
  }
  uint32_t Used(uint32_t port) { return synth::Rd32(base_ + synth::kStreams + port * synth::kStreamSize + 4); }
};

// A message is 0xFF, port, length and then its bytes. With 1020 bytes in use, 4 more fill the
// stream to exactly 1024 and the next message is still handled; 5 more would make 1025, so that
// message and everything after it is dropped. A wrong marker, port 16 or a length beyond the
// packet also appends nothing.
TEST_F(SynthSe, FlushAppendsFramedMessagesUntilOneDoesNotFit) {
  Call(0x100);
  struct Case {
    std::vector<uint8_t> packet;
    uint32_t used4_before, used4_after, used5_after;
  };
  const Case cases[] = {
      {{0xFF, 4, 3, 0xF9, 0, 1}, 0, 3, 0},
      {{0xFE, 4, 3, 0xF9, 0, 1}, 0, 0, 0},
      {{0xFF, 4, 4, 1, 2, 3, 4, 0xFF, 5, 1, 9}, 1020, 1024, 1},
      {{0xFF, 4, 5, 1, 2, 3, 4, 5, 0xFF, 5, 1, 9}, 1020, 1020, 0},  // no room: the rest is dropped
      {{0xFF, 16, 1, 0, 0xFF, 5, 1, 9}, 0, 0, 0},                    // no such port
      {{0xFF, 4, 9, 1}, 0, 0, 0},                                     // runs past the packet
  };
  for (const Case& c : cases) {
    synth::Wr32(base_ + synth::kStreams + 4 * synth::kStreamSize + 4, c.used4_before);
    synth::Wr32(base_ + synth::kStreams + 5 * synth::kStreamSize + 4, 0);
    Packet(c.packet);
    EXPECT_EQ(Call(0x10800), 0);
    EXPECT_EQ(Used(4), c.used4_after) << int(c.packet[2]);
    EXPECT_EQ(Used(5), c.used5_after) << int(c.packet[2]);
    EXPECT_EQ(synth::Rd32(base_ + synth::kSePackets), 0u);
  }
  // The data starts at offset 8 of a stream, so this is its last byte. It still holds the 4 from
  // the message that filled it, untouched by the refused cases.
  EXPECT_EQ(synth::Rd8(base_ + synth::kStreams + 4 * synth::kStreamSize + 8 + 1023), 4);
}

// The streams' size words stay 0 after the failed init, so even a three-byte message finds no
// room.
TEST_F(SynthSe, FailedSynthesizerInitLeavesNoRoomForTheFlush) {
  g_init_result = -1;
  Call(0x100);
  Packet({0xFF, 4, 3, 0xF9, 0, 1});
  Call(0x10800);
  EXPECT_EQ(Used(4), 0u);
}

TEST_F(SynthSe, VolumePackScalesByProgramVolumeAndTheQueueIsBounded) {
  // 0x2000 * 64 / 127 is 0x1020, rounded down. A value with bit 14 set counts as negative in 15
  // bits: 0x6000 is -0x2000, which scales to -0x1020 and is stored as 0x6FE0.
  EXPECT_EQ(synth::ScaleSeVolume(0x2000, 64), 0x1020);
  EXPECT_EQ(synth::ScaleSeVolume(0x6000, 64), 0x6FE0);
  // A negative volume with bit 14 set keeps its sign in the record's 32-bit word.
  EXPECT_EQ(synth::ScaleSeVolume(static_cast<int16_t>(0xC000), 127), -0x4000);
  Call(0x100);
  const uint32_t hd = Put();
  const uint32_t prog2 = hd + sndbank::entry(std::vector<uint8_t>(iopk::Ram() + hd, iopk::Ram() + hd + 4096),
                                             sndbank::kProgOffset, 2);
  synth::Wr8(prog2 + 6, 64);
  // Sixteen entries of six halfwords: left, right, program, id and a 32-bit header address. The
  // entries not filled in below stay zero and count as unused because their address is 0.
  int16_t pack[16 * 6] = {};
  auto entry = [&](int i, int16_t l, int16_t r, int16_t prog, uint16_t id, uint32_t h) {
    pack[6 * i] = l;
    pack[6 * i + 1] = r;
    pack[6 * i + 2] = prog;
    pack[6 * i + 3] = static_cast<int16_t>(id);
    std::memcpy(&pack[6 * i + 4], &h, 4);
  };
  entry(0, 0x2000, 0x6000, 2, 77, hd);
  entry(1, 0x2000, 0x2000, 1, 78, hd);   // missing program
  entry(2, 0x2000, 0x2000, -1, 79, hd);  // negative program
  entry(3, 0x2000, 0x2000, 2, 80, 0);    // unused entry
  entry(4, 0x7FFF, 0, 9, 81, hd);        // above the largest program
  void* buf = iopk::Ptr(iopk::AllocSysMemory(0, sizeof pack, 0));
  std::memcpy(buf, pack, sizeof pack);
  int32_t rs = 0;
  synth::RpcCallBack(0x411C00, buf, sizeof pack, &rs);
  // Of the filled entries only the first has a header, a program that exists and a number in
  // range, so the pack leaves a single record.
  ASSERT_EQ(synth::s_iSurroundCalledNum, 1);
  EXPECT_EQ(synth::Rd32(base_ + synth::kSeVolumes), 0x10000000u + 77);
  EXPECT_EQ(synth::Rd32(base_ + synth::kSeVolumes + 4), 0x1020u);
  EXPECT_EQ(synth::Rd32(base_ + synth::kSeVolumes + 8), 0x6FE0u);

  // Adds 126 records to the one already queued, which makes 127, the limit. The last one has id
  // 1126 in slot 126, and the next request is dropped without overwriting it.
  for (int i = 1; i < 127; ++i) Call(0x11B00, {0, 1000 + i, 1, 2});
  EXPECT_EQ(synth::s_iSurroundCalledNum, 127);
  Call(0x11B00, {0, 500, 1, 2});
  EXPECT_EQ(synth::s_iSurroundCalledNum, 127);
  EXPECT_EQ(synth::Rd32(base_ + synth::kSeVolumes + 126 * 16), 0x10000000u + 1126);

  // The tick writes each record to the voices sounding with its id, then empties the queue:
  // id 77 sounds on core 1 voice 2 (voice number 26) of port 5 only.
  hsyn_.seretr = [](void*, uint32_t, uint32_t port, uint32_t key, uint32_t out, int) {
    if (port != 5 || key != 0x10000000u + 77) return 0;
    synth::Wr8(out, 26);
    return 1;
  };
  synth::SetHsyn(&hsyn_);
  synth::ApplySeVolumes();
  EXPECT_EQ(synth::s_iSurroundCalledNum, 0);
  // The voice is shifted left by one and bit 0 is the core, so voice 2 of core 1 is 5; adding
  // 0x100 selects the right volume.
  EXPECT_EQ(sd::GetParam(2 << 1 | 1), 0x1020);
  EXPECT_EQ(sd::GetParam((2 << 1 | 1) | 0x100), 0x6FE0);
  Call(0x11B00, {0, 500, 1, 2});
  EXPECT_EQ(synth::s_iSurroundCalledNum, 1);
  EXPECT_EQ(Call(0x11700, {5, 78}), 0);
  EXPECT_EQ(Call(0x11700, {5, 77}), 1);
  int32_t size = 0;
  EXPECT_EQ(Call(0x811800, {}, &size) & 0xFF, 26);
  EXPECT_EQ(size, 64);
}

// Defining table 2 on port 6 ties the table to stream 6 and sets the port's byte at offset 2,
// which 0x11100 clears again. A note written through the table then has to land in stream 6, where
// it takes 13 bytes.
TEST_F(SynthSe, StreamDefinitionAndVoiceRegisters) {
  Call(0x100);
  int semax = -1;
  hsyn_.user = &semax;
  hsyn_.semax = [](void* user, uint32_t n) {
    *static_cast<int*>(user) = static_cast<int>(n);
    return 0;
  };
  synth::SetHsyn(&hsyn_);
  EXPECT_EQ(Call(0x11600, {6, 2}), 0);
  EXPECT_EQ(semax, 0);
  const uint32_t t = base_ + synth::kSeTables + 2 * 72;
  EXPECT_EQ(sein::Init(t), 0);
  EXPECT_EQ(synth::Rd32(t + 40), base_ + synth::kStreams + 6 * synth::kStreamSize);
  EXPECT_EQ(synth::Rd8(base_ + synth::kHsynEnv + 6 * synth::kHsynEnvSize + 2), 1);
  EXPECT_EQ(sein::NoteOn(t, 0, 0x01020304, 1, 2, 60, 100, 64), 0);
  EXPECT_EQ(Used(6), 13u);
  Call(0x11100, {6});
  EXPECT_EQ(synth::Rd8(base_ + synth::kHsynEnv + 6 * synth::kHsynEnvSize + 2), 0);
  // Refused: port 16, table 16.
  semax = -1;
  Call(0x11600, {16, 2});
  Call(0x11600, {6, 16});
  // The semax callback did not run, so a port or table of 16 is turned away before the synthesizer
  // is touched.
  EXPECT_EQ(semax, -1);
  EXPECT_EQ(synth::Rd32(base_ + synth::kSeTables + 16 * 72), 0u);

  Call(0x11200, {0, 3, 0x1234});
  Call(0x11300, {0, 3, 0x2345});
  EXPECT_EQ(sd::GetParam(6), 0x1234);
  EXPECT_EQ(sd::GetParam(0x106), 0x2345);
  EXPECT_EQ(Call(0x11400, {0, 3}), 0x1234);
  EXPECT_EQ(Call(0x11500, {0, 3}), 0x2345);
}

}  // namespace

namespace {

// The tick thread, its timer and the sequence ends under each kernel backend.
std::string TickScenario() {
  g_log.clear();
  synth::Hsyn h = RecordingHsyn();
  h.atick = [](void*, uint32_t) {
    // Logs the simulated time as well as the count, so both backends must agree on when each tick
    // ran and not just on the order of calls.
    Rec("h.atick t%u n%u", static_cast<uint32_t>(iopk::Now() / 1000), synth::s_nTicks);
    // Port 0's sequence reaches its end on the third tick.
    if (synth::s_nTicks == 3) synth::Wr32(g_midi_env + 12, 4);
    return 0;
  };
  synth::SetHsyn(&h);
  std::vector<int32_t> w(8, 0);
  int32_t rs;
  synth::RpcCallBack(0x100, w.data(), 32, &rs);
  w[0] = 0;
  w[1] = 0x4000;
  synth::RpcCallBack(0x20000, w.data(), 32, &rs);
  w[1] = 2;
  synth::RpcCallBack(0x20300, w.data(), 32, &rs);
  synth::RpcCallBack(0x400, w.data(), 32, &rs);
  sdrig::run_for(kSecond / 40);
  synth::RpcCallBack(0x200, w.data(), 32, &rs);
  std::string s;
  for (auto& l : g_log) s += l + ";";
  return s;
}

// The backend is changed only while the fixture is down. The last SetUp gives the framework's own
// TearDown a live fixture to take apart.
TEST_F(Synth, TickScenarioIsTheSameUnderBothBackends) {
  const int original = iopk::Backend();
  std::string logs[2];
  for (int b : {0, 1}) {
    TearDown();
    ASSERT_EQ(iopk::SetBackend(b), 0);
    SetUp();
    logs[b] = TickScenario();
  }
  TearDown();
  iopk::SetBackend(original);
  SetUp();
  EXPECT_EQ(logs[0], logs[1]);
  // The end mark set during the third tick has to be handled right after that tick's callback and
  // before the next one: rewind, play again, tempo.
  EXPECT_NE(logs[0].find("n3;m.select 0 0;m.loc 0 0;m.play 0 1;m.reltempo 0 256;h.atick"), std::string::npos) << logs[0];
}

}  // namespace

namespace {

// The driver passes on numbers with 0x40000000 added to the synth's command, so 0x40810200 gets
// the same 152-byte reply as 0x810200. Its last byte, 151, is checked to show that the whole
// status block is reachable through the returned pointer.
TEST_F(Synth, CommandsArriveThroughTheSoundDriverSlot) {
  std::vector<int32_t> w(8, 0);
  int32_t r;
  std::memcpy(&r, tqsd::EeToIopRpcDispatch(static_cast<int>(0x40000000u | 0x123456), w.data(), 32), 4);
  EXPECT_EQ(r, -1);
  std::memcpy(&r, tqsd::EeToIopRpcDispatch(0x40000A00, w.data(), 32), 4);
  EXPECT_EQ(static_cast<uint32_t>(r), base_ + synth::kTransfer);
  synth::Wr8(base_ + synth::kVoiceStatus + 151, 0x5A);
  const uint8_t* reply = static_cast<const uint8_t*>(tqsd::EeToIopRpcDispatch(0x40810200, w.data(), 32));
  EXPECT_EQ(reply[151], 0x5A);
}

}  // namespace
