// Sound host and IOP host wiring: the native module table, the tap, mixer events and AutoDMA,
// the channel-message resolver, module loading, binds, EE servers and IOP time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/iop/iophost.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sdr.h"
#include "runtime/iop/sndhost.h"
#include "runtime/iop/tqsd.h"
#include "runtime/spu2/snd_mixer.h"
#include "runtime/log/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_host_fixture.h"
#include "tests/support/tempdir.h"

namespace {

namespace fx = soundhost_fixture;

// Gives a test a started host and stops it afterwards. The expected module numbers and the free
// server tables count from a fresh start, so nothing a test loads or registers may carry over.
// Plain TEST cases either need no running host or call Init and Quit themselves.
class SoundHost : public ::testing::Test {
 protected:
  void SetUp() override { fx::start(); }
  void TearDown() override { fx::stop(); }
};

TEST(IopHostTable, NativeStartIsExactAndNameBySizeTakesTheFirstRow) {
  struct Case {
    const char* name;
    iopk::ModuleStart start;
    uint32_t size;
  };
  // A miss must return null and leave the caller's size as it was, which is why the last three
  // rows expect the 99 put there before the call. They differ from real names by case, by a
  // trailing space, or by being empty.
  const Case cases[] = {
      {"tqsd", tqsd::ModuleStart, 3424},
      {"sdr_driver", sdr::ModuleStart, 6680},
      {"Sound_Device_Library", iophost::libsd_start, 22912},
      {"TQSD", nullptr, 99},
      {"tqsd ", nullptr, 99},
      {"", nullptr, 99},
  };
  for (const Case& c : cases) {
    uint32_t size = 99;
    EXPECT_EQ(iophost::NativeStart(c.name, &size), c.start) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
  }
  EXPECT_STREQ(iophost::NameBySize(6680), "sdr_driver");
  EXPECT_STREQ(iophost::NameBySize(3424), "tqsd");
  EXPECT_EQ(iophost::NameBySize(6681), nullptr);
  // The lookup returns the first row with a matching size, so two modules sharing a size under
  // different names would fail here: the later one could not be found by size.
  for (const iophost::Mod& m : iophost::MODS) EXPECT_STREQ(iophost::NameBySize(m.memory_size), m.name);
  const IopHostBinding* b = iophost::HostBinding();
  EXPECT_EQ(b->native_start, iophost::NativeStart);
  EXPECT_EQ(b->name_by_size, iophost::NameBySize);
  EXPECT_EQ(b->native_server, iophost::NativeServer);
  // The servers the native modules register.
  EXPECT_EQ(iophost::NativeServer("tqsd"), tqsd::kServer);
  EXPECT_EQ(iophost::NativeServer("sdr_driver"), sdr::kServer);
  EXPECT_EQ(iophost::NativeServer("TqMFStrm"), 0x4010u);
  // 0 stands for no known server. Bind relies on this to answer without waiting when the running
  // modules have none to offer.
  EXPECT_EQ(iophost::NativeServer("tqsdsyth"), 0u);
  EXPECT_EQ(iophost::NativeServer("synth_usbd"), 0u);
  EXPECT_EQ(iophost::NativeServer(nullptr), 0u);
}

std::vector<int> g_pieces;
void count_tap(void*, const int16_t*, int frames) { g_pieces.push_back(frames); }

TEST_F(SoundHost, MixingHandsTheTapPiecesOfAtMost256Frames) {
  SndMixer* m = sndhost::Mixer();
  ASSERT_NE(m, nullptr);
  g_pieces.clear();
  const uint64_t before = snd_mixer_frames(m);
  iophost::spu_run(nullptr, 600);  // no tap: mixed and discarded
  EXPECT_EQ(snd_mixer_frames(m), before + 600);
  EXPECT_TRUE(g_pieces.empty());

  sndhost::SetMixTap(count_tap, nullptr);
  iophost::spu_run(nullptr, 600);
  // 600 frames split as 256 + 256 + 88: full pieces first, then the remainder.
  EXPECT_EQ(g_pieces, (std::vector<int>{256, 256, 88}));
  EXPECT_EQ(snd_mixer_frames(m), before + 1200);

  // Through the kernel's mix hook: one 16-frame piece per tick.
  g_pieces.clear();
  // Rounds up to the next tick boundary strictly after now: from 2.5 ticks to 3, and from exactly
  // 3 to 4. Advancing there first and dropping what it mixed leaves exactly four whole ticks for
  // the next advance.
  const uint64_t tick = (iopk::Now() / iopk::kMixTick + 1) * iopk::kMixTick;
  sndhost::Advance(tick);
  g_pieces.clear();
  sndhost::Advance(tick + 4 * iopk::kMixTick);
  EXPECT_EQ(g_pieces, (std::vector<int>{16, 16, 16, 16}));
  sndhost::SetMixTap(nullptr, nullptr);
  g_pieces.clear();
  sndhost::Advance(iopk::Now() + 4 * iopk::kMixTick);
  EXPECT_TRUE(g_pieces.empty());
}

TEST(SoundHostTap, SetBeforeInitIsForwardedAtInit) {
  g_pieces.clear();
  // No host exists yet, so the tap has to be kept and handed on by Init; the ten frames mixed
  // below show that it arrived.
  sndhost::SetMixTap(count_tap, nullptr);
  const sndhost::Config c{iophost::HostBinding(), nullptr, nullptr, nullptr};
  sndhost::Init(c);
  EXPECT_EQ(sndhost::Ready(), 1);
  iophost::spu_run(nullptr, 10);
  EXPECT_EQ(g_pieces, (std::vector<int>{10}));
  sndhost::Quit();
  EXPECT_EQ(sndhost::Ready(), 0);
  iophost::spu_run(nullptr, 10);  // Quit switched the wiring's tap off
  EXPECT_EQ(g_pieces.size(), 1u);
  // A tap set while no host runs is passed on by the next Init, so the counter is taken out here
  // rather than left for a later test.
  sndhost::SetMixTap(nullptr, nullptr);
  iopk::Reset();
}

TEST_F(SoundHost, AutoDmaReadsOnlyWhatLiesInsideIopMemory) {
  // A marked tail tells real reads from zero fill. 32 bytes cover the reads starting 16 and 15
  // bytes before the end; the second needs one byte past it.
  std::memset(iopk::Ram() + iopk::kRamSize - 32, 0x5A, 32);
  struct Case {
    uint32_t address;
    uint32_t length;
    bool copied;
  };
  // The last row guards the range check against wrapping: 0xFFFFFFF8 + 16 is 8 in 32 bits, which a
  // check on the sum alone would accept.
  const Case cases[] = {
      {iopk::kRamSize - 16, 16, true},
      {iopk::kRamSize - 15, 16, false},
      {0xA0000000u | (iopk::kRamSize - 16), 16, true},  // segment bits are ignored
      {iopk::kRamSize, 16, false},
      {0xFFFFFFF8u, 16, false},
  };
  for (const Case& c : cases) {
    uint8_t dst[16];
    // The 0x11 fill is neither expected value, so a refused read must actively write zeros;
    // leaving the buffer untouched, or copying the part that fits, fails.
    std::memset(dst, 0x11, sizeof dst);
    iophost::mix_adma(nullptr, 0, c.address, dst, c.length);
    const uint8_t want = c.copied ? 0x5A : 0;
    for (uint8_t b : dst) EXPECT_EQ(b, want) << std::hex << c.address;
  }
}

uint32_t g_base = 0;
std::vector<std::pair<int, uint32_t>> g_chmsg;

TEST_F(SoundHost, ChannelCallbacksResolveOnlyAtTheSynthesizersFourSlots) {
  g_base = 0x20000;
  g_chmsg.clear();
  // The lambdas capture nothing and keep their state in globals. Returning msg + 1 shows that the
  // caller gets the synthesizer's answer and not its own message back.
  const iophost::SynthLink link{[] { return g_base; },
                                [](int port, uint32_t msg) {
                                  g_chmsg.push_back({port, msg});
                                  return msg + 1;
                                }};
  iophost::SetSynthLink(&link);
  LogCapture log;
  // Slots start at base + 8180 and lie 92 bytes apart: 184 / 92 gives port 2, and an offset of 0
  // gives port 0. 368 / 92 would be port 4, one past the last.
  EXPECT_EQ(iophost::md_chmsg(nullptr, g_base + 8180 + 184, 0x90, 0), 0x91u);
  EXPECT_EQ(iophost::md_chmsg(nullptr, g_base + 8180, 0x80, 0), 0x81u);
  EXPECT_EQ(g_chmsg, (std::vector<std::pair<int, uint32_t>>{{2, 0x90}, {0, 0x80}}));
  EXPECT_TRUE(log.starting("iophost:").empty());
  // Off the stride, past the fourth slot, below the base, or no synthesizer: passed, warned once.
  EXPECT_EQ(iophost::md_chmsg(nullptr, g_base + 8181, 0x90, 0), 0x90u);
  EXPECT_EQ(iophost::md_chmsg(nullptr, g_base + 8180 + 368, 0x90, 0), 0x90u);
  EXPECT_EQ(iophost::md_chmsg(nullptr, g_base + 8179, 0x90, 0), 0x90u);
  // With a base of 0 the address 8180 would still work out as slot 0, so the missing synthesizer
  // has to be checked before the arithmetic.
  g_base = 0;
  EXPECT_EQ(iophost::md_chmsg(nullptr, 8180, 0x90, 0), 0x90u);
  EXPECT_EQ(g_chmsg.size(), 2u);
  // Four calls were passed through, but only the first is logged: 0x20000 + 8181 is 0x21ff5.
  EXPECT_EQ(log.starting("iophost:"),
            (std::vector<std::string>{"iophost: modmidi channel callback 021ff5 is not a SYTH chMsgCB (passed)"}));
}

TEST_F(SoundHost, MixerEventsBecomeTheLibrarysInterrupts) {
  ASSERT_GE(fx::start_native("Sound_Device_Library"), 1);
  // The library's DMA handler takes line 36; a DMA end event raises it after sd::DmaEnd.
  int hits = 0;
  // A lambda without captures can't reach the local count, but it can use a static pointer to it.
  static int* counter;
  counter = &hits;
  // Starting the library has already claimed this line, so its handler must go before the test's
  // own can take the place.
  iopk::ReleaseIntrHandler(sd::kLineDma0);
  iopk::RegisterIntrHandler(sd::kLineDma0, 1, [](void*) { return ++*counter; }, nullptr);
  iopk::EnableIntr(sd::kLineDma0);
  iophost::mix_event(nullptr, SND_EVENT_DMA_END, 0);
  iophost::mix_event(nullptr, 7, 0);  // ignored
  // The handler is checked only after the IOP has run for a tick. One hit covers both events: the
  // DMA end raised the line once and event 7 added nothing.
  sndhost::Advance(iopk::Now() + iopk::kMixTick);
  EXPECT_EQ(hits, 1);
}

TEST_F(SoundHost, ModulesRunNativelyByNameOrMemorySizeAndOthersAreSkipped) {
  LogCapture log;
  int result = -5;
  EXPECT_EQ(fx::load_image(fx::irx("tqsd", 3424), "", &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(sndhost::Bind(tqsd::kServer), 1);
  // No name: the row with that memory size.
  EXPECT_EQ(fx::load_image(fx::irx("", 6680)), 2);
  EXPECT_EQ(sndhost::Bind(sdr::kServer), 1);
  // The image had no name, yet the module is found under the name of the table row its size
  // selected.
  EXPECT_EQ(iopk::ModuleBase("sdr_driver"), sdr::Base());
  // A name the wiring does not know, named or by size: not run, the count unchanged.
  log.clear();
  // A skipped module yields 1000 plus the number of running ones, here 1000 + 2. It takes no
  // number itself, so the second skip also gives 1002 and the next real start gets 3.
  EXPECT_EQ(fx::load_image(fx::irx("mystery", 100)), 1002);
  EXPECT_EQ(fx::load_image(fx::irx("", 101)), 1002);
  EXPECT_EQ(log.starting("sndhost:"),
            (std::vector<std::string>{"sndhost: module mystery (iopmem:010000) not run",
                                      "sndhost: module iopmem:010000 (iopmem:010000) not run"}));
  // Not an IRX, or an address outside IOP memory.
  log.clear();
  EXPECT_EQ(fx::load_image("irx module 3"), -1);
  // Only the text image is logged; the address outside memory fails without a line, so the list
  // below holds one entry.
  EXPECT_EQ(sndhost::LoadModuleBuffer(iopk::kRamSize, nullptr, 0, nullptr), -1);
  EXPECT_EQ(log.starting("sndhost:"), (std::vector<std::string>{"sndhost: iopmem:010000: not an IRX"}));
  // A start function given by the caller runs under any name; one that cannot start fails.
  int r = 0;
  EXPECT_EQ(sndhost::StartModule("own", "p", 64, nullptr, 0, [](const iopk::ModuleArgs*) { return 2; }, nullptr, &r), 3);
  EXPECT_EQ(r, 2);
  log.clear();
  // 0x300000 bytes is 3 MiB, more than the IOP can provide, so the start fails although the
  // function itself would return 0.
  EXPECT_EQ(sndhost::StartModule("huge", "p", 0x300000, nullptr, 0, [](const iopk::ModuleArgs*) { return 0; }, nullptr,
                                 &r),
            -1);
  EXPECT_EQ(log.starting("sndhost:"), (std::vector<std::string>{"sndhost: module huge (p) failed to start"}));
}

TEST_F(SoundHost, ModuleFilesNeedADeviceAndADiscFile) {
  LogCapture log;
  EXPECT_EQ(sndhost::LoadModuleFile("TQSD.IRX", nullptr, 0, nullptr), -1);
  EXPECT_EQ(sndhost::LoadModuleFile(nullptr, nullptr, 0, nullptr), -1);
  // A null path is treated as an empty one, hence the two spaces in the second line.
  EXPECT_EQ(log.starting("sndhost:"), (std::vector<std::string>{"sndhost: module TQSD.IRX not found",
                                                                "sndhost: module  not found"}));
}

TEST_F(SoundHost, BindWaitsOnlyForServersARunningModuleMayRegister) {
  LogCapture log;
  // Nothing runs: nothing can come.
  uint64_t t = iopk::Now();
  EXPECT_EQ(sndhost::Bind(tqsd::kServer), 0);
  EXPECT_EQ(iopk::Now(), t);
  // The native modules name their servers: the USB servers are none of them, so binding to them
  // answers at once, again and again, and leaves the IOP's clock alone.
  ASSERT_EQ(fx::start_native("tqsdsyth"), 1);
  ASSERT_EQ(fx::load_image(fx::irx("synth_usbd", 1234)), 1001);  // not run
  t = iopk::Now();
  // 0x1020 comes twice to show that a repeated bind is just as quick. The sdr server is a known
  // one, but its module isn't running yet, so it gets no wait either.
  for (uint32_t sid : {0x1020u, 0x1021u, 0x1020u, sdr::kServer}) EXPECT_EQ(sndhost::Bind(sid), 0) << sid;
  EXPECT_EQ(iopk::Now(), t);
  // A module that runs but has not registered its server yet is waited for.
  ASSERT_EQ(fx::start_native("sdr_driver"), 2);
  EXPECT_EQ(sndhost::Bind(sdr::kServer), 1);
  const std::vector<std::string> lines = log.starting("sndhost:");
  ASSERT_EQ(lines.size(), 1u);
  // Matches only the start of the line, leaving the load address out of the comparison.
  EXPECT_EQ(lines[0].rfind("sndhost: module synth_usbd (iopmem:", 0), 0u) << lines[0];
}

TEST_F(SoundHost, BindWaitsOnceForAMissingServerAndRemembers32) {
  ASSERT_EQ(fx::start_native("tqsd"), 1);
  EXPECT_EQ(sndhost::Bind(tqsd::kServer), 1);  // after a wait for its server thread: remembered
  EXPECT_EQ(sndhost::Bind(tqsd::kServer), 1);
  // A module of the caller's own may register any server: from now on every missing one is waited for.
  int r = 0;
  ASSERT_EQ(sndhost::StartModule("own", "p", 64, nullptr, 0, [](const iopk::ModuleArgs*) { return 0; }, nullptr, &r), 2);
  uint64_t t = iopk::Now();
  EXPECT_EQ(sndhost::Bind(0x5000), 0);
  EXPECT_GT(iopk::Now(), t);  // waited
  t = iopk::Now();
  EXPECT_EQ(sndhost::Bind(0x5000), 0);
  EXPECT_EQ(iopk::Now(), t);  // at once
  // Binds 0x5001 to 0x501E, 30 ids. With the tqsd server and 0x5000 that makes 32 remembered
  // answers, which fills the table exactly.
  for (uint32_t sid = 0x5001; sid < 0x5000 + 31; ++sid) sndhost::Bind(sid);
  // The 33rd is waited for but not remembered: a second bind waits again.
  t = iopk::Now();
  EXPECT_EQ(sndhost::Bind(0x6000), 0);
  EXPECT_GT(iopk::Now(), t);
  t = iopk::Now();
  EXPECT_EQ(sndhost::Bind(0x6000), 0);
  EXPECT_GT(iopk::Now(), t);
  t = iopk::Now();
  // The last id that fitted is still answered at once, so the overflowing binds pushed out no
  // earlier entry.
  EXPECT_EQ(sndhost::Bind(0x501E), 0);
  EXPECT_EQ(iopk::Now(), t);
}

// Two handlers only so that a replacement differs from the original; these tests bind to the
// servers but never call them.
void* server_a(uint32_t, void*, int) { return nullptr; }
void* server_b(uint32_t, void*, int) { return nullptr; }

TEST_F(SoundHost, EeServerTableHolds16AndReplacesBySid) {
  int keys[17];
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(sndhost::RegisterEeServer(0x100 + i, server_a, nullptr, nullptr, &keys[i]), 0);
  LogCapture log;
  EXPECT_EQ(sndhost::RegisterEeServer(0x200, server_a, nullptr, nullptr, &keys[16]), -1);
  EXPECT_EQ(log.starting("sndhost:"), (std::vector<std::string>{"sndhost: EE server table full (sid 00000200)"}));
  // Works although the table is full, because sid 0x105 already has an entry and the new handler
  // takes it over.
  EXPECT_EQ(sndhost::RegisterEeServer(0x105, server_b, nullptr, nullptr, &keys[5]), 0);
  // The kernel sees the servers through the host.
  iopk::RpcClient c{};
  iopk::SifBindRpc(&c, 0x105, 0);
  EXPECT_NE(c.server, 0u);
  // Removal goes by the key's address, not by sid. The freed entry is what lets 0x200, refused
  // earlier, register at the end.
  sndhost::RemoveEeServer(&keys[5]);
  iopk::SifBindRpc(&c, 0x105, 0);
  EXPECT_EQ(c.server, 0u);
  EXPECT_EQ(sndhost::RegisterEeServer(0x200, server_a, nullptr, nullptr, &keys[16]), 0);
}

TEST_F(SoundHost, EeTimeIsAnEighthOfTheEeClockAndNeverGoesBack) {
  sndhost::AdvanceEe(8000000);
  EXPECT_EQ(sndhost::Now(), 1000000u);
  sndhost::AdvanceEe(4000000);
  EXPECT_EQ(sndhost::Now(), 1000000u);
  // The base counts in IOP cycles and is added after the division: 8000007 / 8 drops its remainder
  // to 1000000, and 2000000 more gives 3000000.
  sndhost::SetEeBase(2000000);
  sndhost::AdvanceEe(8000007);
  EXPECT_EQ(sndhost::Now(), 3000000u);
}

std::vector<std::string> g_traced;
// The user pointer carries a letter naming the slot, so one function can serve the three register
// traces and still show which one fired.
void note_reg(void* user, uint32_t reg, uint16_t value) {
  g_traced.push_back(std::string(static_cast<const char*>(user)) + " " + std::to_string(reg) + " " +
                     std::to_string(value));
}

TEST_F(SoundHost, LibraryTracesReachTheWiringsTraceSlots) {
  g_traced.clear();
  static const char kW[] = "W", kR[] = "R", kP[] = "P";
  iophost::Init(sndhost::Mixer(), nullptr, note_reg, const_cast<char*>(kW));
  iophost::SetReadTrace(note_reg, const_cast<char*>(kR));
  iophost::SetPreWriteTrace(note_reg, const_cast<char*>(kP));
  static int dma_host_null = -1;
  iophost::SetDmaTrace([](void*, int, uint32_t, uint32_t bytes, int host_null, uint32_t, void*) {
    // Folds two checks into one number: 64 bytes plus 1 for the null host pointer gives the 65
    // expected below.
    dma_host_null = host_null + static_cast<int>(bytes);
  }, nullptr);
  iophost::sd_trace(nullptr, 'W', 0x19A, 0x1234);
  iophost::sd_trace(nullptr, 'R', 0x19A, 0x4321);
  // Neither a write nor a read, so it must reach no slot; the expected list has no entry for it.
  iophost::sd_trace(nullptr, 'X', 0x19A, 1);
  iophost::sd_pre_write(nullptr, 0x100, 7);
  iophost::sd_trace_dma(nullptr, 0, 0x1000, 0x201, 64, nullptr);
  EXPECT_EQ(g_traced, (std::vector<std::string>{"W 410 4660", "R 410 17185", "P 256 7"}));
  EXPECT_EQ(dma_host_null, 65);
  iophost::SetReadTrace(nullptr, nullptr);
  iophost::SetPreWriteTrace(nullptr, nullptr);
  iophost::SetDmaTrace(nullptr, nullptr);
  iophost::Init(sndhost::Mixer(), nullptr, nullptr, nullptr);
}

TEST_F(SoundHost, ModuleStartsAreTracedOnTheIopChannelWhileTracingIsOn) {
  TempDir dir;
  setenv("YRBO_SND_TRACE", dir.file("snd.txt").c_str(), 1);
  trace_reset_for_test();  // the switch undecided: the environment turns it on
  uint32_t base = 0;
  fx::start_native("tqsd", "", &base);
  fx::load_image(fx::irx("", 6680));
  fx::start_native("mystery");
  // Stops tracing between two starts in the same run. The image loaded by size above is sdr_driver
  // too, but it is traced as unnamed, so that name must not appear in the file at all.
  snd_trace_on = 0;  // the switch off
  fx::start_native("sdr_driver");
  trace_reset_for_test();
  unsetenv("YRBO_SND_TRACE");
  const std::string t = read_file_bytes(dir.file("snd.txt"));
  char want[128];
  // The size is printed in hex, 0xd60 being 3424. The text stops before the cycle count, which
  // isn't compared.
  std::snprintf(want, sizeof want, "IOP MOD load tqsd (tqsd) at %06x size d60 args 0 cyc ", base);
  EXPECT_NE(t.find(want), std::string::npos) << t;
  EXPECT_NE(t.find("IOP MOD load (unnamed) (iopmem:"), std::string::npos) << t;
  EXPECT_NE(t.find("IOP MOD skip mystery (mystery)"), std::string::npos) << t;
  EXPECT_EQ(t.find("sdr_driver"), std::string::npos) << t;
}

}  // namespace
