// The tqsd base module and the sound remote server on the IOP kernel, reached through the sound
// host's RPC calls as the EE reaches them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/iop/iophost.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sd.h"
#include "runtime/iop/sdr.h"
#include "runtime/iop/sndhost.h"
#include "runtime/iop/tqsd.h"
#include "runtime/spu2/snd_mixer.h"
#include "tests/support/log_capture.h"
#include "tests/support/sd_rig.h"
#include "tests/support/sound_host_fixture.h"

namespace {

namespace fx = soundhost_fixture;

// Starts a fresh sound host for each test and loads tqsd after the sound library, then binds to
// its server, which the calls made through base() need.
class Tqsd : public ::testing::Test {
 protected:
  void SetUp() override {
    fx::start();
    // The expected results 1 and 2 follow the load order, so another module started ahead of these
    // two would break the fixture.
    ASSERT_EQ(fx::start_native("Sound_Device_Library"), 1);
    ASSERT_EQ(fx::start_native("tqsd"), 2);
    ASSERT_EQ(sndhost::Bind(tqsd::kServer), 1);
  }
  void TearDown() override { fx::stop(); }
  // Sends one request to tqsd's server and returns the first reply word. The words become the send
  // block, and an empty list sends a length of 0.
  static uint32_t base(uint32_t fno, std::vector<uint32_t> words = {}) {
    return fx::call(tqsd::kServer, fno, words.data(), static_cast<int>(words.size()));
  }
  // Reads the volume from the mixer itself and not through a tqsd command, so a test sees what
  // really reached the sound chip.
  static uint16_t mvol(int core, int kind) { return snd_mixer_core_get(sndhost::Mixer(), core, kind); }
};

// The top four bits of a function number choose the slot and the other 28 are the command. Slot 0
// answers a command only if all 28 bits match.
TEST_F(Tqsd, SlotZeroCommandsMatchExactly) {
  EXPECT_EQ(base(0x10000), 0u);
  for (int core = 0; core < 2; ++core) {
    EXPECT_EQ(mvol(core, SND_C_MVOLL), 0x3FFF);
    EXPECT_EQ(mvol(core, SND_C_MVOLR), 0x3FFF);
  }
  // The words are core, left and right: core 1 gets 0x1234 on the left and 0x2345 on the right.
  // Values other than the 0x3FFF set by init make a second init that wrote again visible.
  EXPECT_EQ(base(0x40000, {1, 0x1234, 0x2345}), 0u);
  EXPECT_EQ(mvol(1, SND_C_MVOLL), 0x1234);
  EXPECT_EQ(mvol(1, SND_C_MVOLR), 0x2345);
  // A second init changes nothing.
  EXPECT_EQ(base(0x10000), 0u);
  EXPECT_EQ(mvol(1, SND_C_MVOLL), 0x1234);
  EXPECT_EQ(base(0x30000), iopk::QueryMaxFreeMemSize());
  // These four have zero top bits, so they go to slot 0, and no command there matches. 0x10001 is
  // one bit away from the init command 0x10000 and is still refused with 0xFFFFFFFF.
  for (uint32_t fno : {0x10001u, 0x70000u, 0u, 0x0FFFFFFFu}) EXPECT_EQ(base(fno), 0xFFFFFFFFu) << std::hex << fno;
  EXPECT_EQ(base(0x30000000), 0u);  // slot 3 without a handler
}

TEST_F(Tqsd, AfterTheSynthesizersInitBaseInitLeavesTheChipAlone) {
  base(0x40000, {0, 0x1234, 0x2345});
  EXPECT_EQ(tqsd::HsynInit(1, 2), 7);
  // A repeated init answers 0 and does not reach the synthesizer again, which is why its init
  // count stays at 1.
  EXPECT_EQ(tqsd::HsynInit(1, 2), 0);
  EXPECT_EQ(fx::hsyn_calls().init, 1);
  // If this init still wrote to the chip, both volumes would go back to 0x3FFF as they do in the
  // test above.
  EXPECT_EQ(base(0x10000), 0u);
  EXPECT_EQ(mvol(0, SND_C_MVOLL), 0x1234);
  EXPECT_EQ(mvol(0, SND_C_MVOLR), 0x2345);
}

TEST_F(Tqsd, ReservedVoiceMask) {
  uint32_t m[2];
  base(0x50000, {0x00F0F0, 0x000003, 1});
  // The words are the mask of core 0, the mask of core 1 and a set or clear flag. Clearing takes
  // out just the named bits: 0xF0F0 without 0x30 leaves 0xF0C0, and 3 without 1 leaves 2.
  base(0x50000, {0x000030, 0x000001, 0});
  tqsd::ReserveMask(m);
  EXPECT_EQ(m[0], 0x00F0C0u);
  EXPECT_EQ(m[1], 0x000002u);
  // Nothing is pushed before the synthesizer's init.
  const uint32_t more[2] = {1, 0};
  // The result 0 means that nothing was pushed, yet the mask is still merged: voice 0 joins the
  // reserved set here and shows up as bit 0 in the 0xF081 checked below.
  EXPECT_EQ(tqsd::HsynSetReservVoice(more), 0);
  EXPECT_EQ(tqsd::HsynValidateReservVoice(), 0);
  base(0x60000);
  EXPECT_EQ(fx::hsyn_calls().reserve, 0);

  // Voices are numbered through both cores, 24 to a core, so voice 47 is bit 23 of core 1,
  // 0x800000. Voices 48 and -1 are out of range and leave the masks as they are.
  tqsd::HsynSetReservVoiceFlag(47, 1);
  tqsd::HsynSetReservVoiceFlag(48, 1);
  tqsd::HsynSetReservVoiceFlag(-1, 1);
  // Voice 6 is bit 0x40 of core 0, so 0xF0C1 becomes 0xF081.
  tqsd::HsynSetReservVoiceFlag(6, 0);
  tqsd::ReserveMask(m);
  EXPECT_EQ(m[0], 0x00F081u);
  EXPECT_EQ(m[1], 0x800002u);

  tqsd::HsynInit(0, 0);
  EXPECT_EQ(tqsd::HsynSetReservVoice(more), 1);
  base(0x60000);
  EXPECT_EQ(tqsd::HsynValidateReservVoice(), 1);
  // Setting a mask, RPC command 0x60000 and the validate call account for the three pushes.
  // Clearing then pushes an empty mask as the fourth.
  EXPECT_EQ(fx::hsyn_calls().reserve, 3);
  EXPECT_EQ(fx::hsyn_calls().last_mask[1], 0x800002u);
  tqsd::HsynClearReservVoice();
  EXPECT_EQ(fx::hsyn_calls().reserve, 4);
  EXPECT_EQ(fx::hsyn_calls().last_mask[0], 0u);
}

int32_t g_reply_size = 0;
uint32_t g_seen_command = 0;
uint8_t g_reply[400];

// Notes the command it was given and replies with g_reply_size bytes of g_reply. The buffer is
// static because the reply is read after this function has returned, and its 400 bytes cover the
// 300-byte case.
void* slot_handler(uint32_t command, void*, int, int32_t* n) {
  g_seen_command = command;
  *n = g_reply_size;
  return g_reply;
}

TEST_F(Tqsd, SlotHandlersGetTheCommandAndRepliesAreCutTo256Bytes) {
  for (size_t i = 0; i < sizeof g_reply; ++i) g_reply[i] = static_cast<uint8_t>(i + 1);
  tqsd::Register(3, slot_handler);
  g_reply_size = 8;
  std::vector<uint32_t> send(16, 0), recv(80, 0);
  // The 3 in the top digit picks the slot and is taken off, so the handler sees 0x00040001. The
  // reply is 8 bytes long, so the third received word stays 0.
  sndhost::RpcCall(tqsd::kServer, 0x30040001, send.data(), 64, recv.data(), 16);
  EXPECT_EQ(g_seen_command, 0x00040001u);
  EXPECT_EQ(recv[0], 0x04030201u);
  EXPECT_EQ(recv[1], 0x08070605u);
  EXPECT_EQ(recv[2], 0u);
  LogCapture log;
  g_reply_size = 300;
  sndhost::RpcCall(tqsd::kServer, 0x30000000, send.data(), 64, recv.data(), 300);
  // Word 63 is the last one before the cut. Its bytes 252 to 255 hold FD, FE, FF and, as the fill
  // wraps at 256, 00, which reads as 0x00FFFEFD in little-endian order. The mask drops bit 32 of
  // the literal.
  EXPECT_EQ(recv[63], 0x100FFFEFDu & 0xFFFFFFFFu);
  EXPECT_EQ(log.starting("tqsd:"), (std::vector<std::string>{"tqsd: slot 3 reply of 300 bytes cut to 256"}));
  tqsd::Register(3, nullptr);
}

uint32_t g_ee_words[16];
int g_ee_calls = 0;
uint32_t g_ee_fno = 0;
alignas(16) uint8_t g_ee_buf[64];
uint32_t g_ee_answer = 0x55;
// Stands in for a server on the EE side. It copies 64 bytes whatever size it is told, so the
// registered buffer must be at least that long. The counters are shared between tests and have to
// be reset before use.
void* ee_server(uint32_t fno, void* data, int) {
  ++g_ee_calls;
  g_ee_fno = fno;
  std::memcpy(g_ee_words, data, 64);
  return &g_ee_answer;
}

TEST_F(Tqsd, CallsTheEesCallbackServerOnceBound) {
  int key = 0;
  g_ee_calls = 0;
  // The server has to be registered before command 0x20000, which binds tqsd to it; CallRpc then
  // has somewhere to send.
  ASSERT_EQ(sndhost::RegisterEeServer(tqsd::kEeServer, ee_server, g_ee_buf, nullptr, &key), 0);
  EXPECT_EQ(base(0x20000), 0u);
  // Static because the thread body is a lambda without captures, and it is written after
  // run_thread has returned.
  static uint32_t got;
  sdrig::run_thread(
      [] {
        const uint32_t w[8] = {11, 12, 13, 14, 15, 16, 17, 18};
        got = tqsd::CallRpc(2, 1, 0xF040000, w);
      },
      40, iopk::kMixTick);
  sndhost::Advance(iopk::Now() + 4 * iopk::kMixTick);  // served after the advance
  sndhost::Advance(iopk::Now() + 4 * iopk::kMixTick);  // the caller runs on
  EXPECT_EQ(g_ee_calls, 1);
  EXPECT_EQ(g_ee_fno, 0x2F040000u);  // slot 2 over the command's low 28 bits
  EXPECT_EQ(g_ee_words[0], 11u);
  EXPECT_EQ(g_ee_words[7], 18u);
  EXPECT_EQ(got, 0x55u);
}

// Loads just the sound library in SetUp. Each test calls start() itself, so that one of them can
// pass driver arguments, and must do so before the first cmd().
class Sdr : public ::testing::Test {
 protected:
  void SetUp() override {
    fx::start();
    ASSERT_EQ(fx::start_native("Sound_Device_Library"), 1);
  }
  void TearDown() override { fx::stop(); }
  // A failed ASSERT here leaves start() but not the calling test, which then goes on without a
  // bound server.
  void start(const std::string& args = "") {
    ASSERT_EQ(fx::start_native("sdr_driver", args, &base_), 2);
    ASSERT_EQ(sndhost::Bind(sdr::kServer), 1);
  }
  // Puts a zero word in front, so the caller's first word lands at byte 4 of the block:
  // cmd(0x9010, {5}) sends 0 and then 5.
  static uint32_t cmd(uint32_t fno, std::vector<uint32_t> w = {}) {
    w.insert(w.begin(), 0);  // the sender's own address
    return fx::call(sdr::kServer, fno, w.data(), static_cast<int>(w.size()));
  }
  // Where start_native put the driver. The handler handles replied by the relay commands are
  // offsets from it.
  uint32_t base_ = 0;
};

std::vector<std::string> iop_lines(const LogCapture& log) { return log.starting("[iop]"); }

TEST_F(Sdr, StartArgumentsSetTheThreadPriorities) {
  struct Case {
    const char* args;
    int main, callback;
    std::vector<std::string> errors;
  };
  const std::string invalid = "[iop]  SDR driver error: invalid priority ";
  const std::vector<std::string> higher = {"[iop]  SDR driver ERROR:",
                                           "[iop]    callback th. priority is higher than main th. priority."};
  // A lower number is a higher priority. With "30,20" the callback thread would outrank the main
  // thread, so it is set to 30 too. A refused number leaves the default of 24, an overlong one is
  // held at 2147483647, and an empty first number also drops the second.
  const std::vector<Case> cases = {
      {"", 24, 24, {}},
      {"thpri=30,20", 30, 30, higher},
      {"thpri=30,40", 30, 40, {}},
      {"thpri=200", 24, 24, {invalid + "200"}},
      {"thpri=99999999999999999999,50", 24, 50, {invalid + "2147483647"}},
      {"thpri=8", 24, 24, {invalid + "8"}},
      {"thpri=,30", 24, 24, {}},
      {"other=40", 24, 24, {}},
  };
  for (const Case& c : cases) {
    // Each case needs a driver that has not started yet, so the host is restarted. The log is
    // opened after the library has loaded and holds the driver's own lines.
    fx::stop();
    fx::start();
    ASSERT_EQ(fx::start_native("Sound_Device_Library"), 1);
    LogCapture log;
    // The argument block carries its terminating zero as part of the length, so it is appended
    // explicitly. The default case passes no block.
    const std::string args = c.args[0] ? std::string(c.args) + '\0' : "";
    start(args);
    EXPECT_EQ(sdr::MainPriority(), c.main) << c.args;
    EXPECT_EQ(sdr::CallbackPriority(), c.callback) << c.args;
    std::vector<std::string> want = {"[iop] SDR driver version 4.0.1"};
    want.insert(want.end(), c.errors.begin(), c.errors.end());
    want.push_back("[iop]  SDR driver: thread priority: main=" + std::to_string(c.main) +
                   ", callback=" + std::to_string(c.callback));
    want.push_back("[iop]  Exit rsd_main ");
    EXPECT_EQ(iop_lines(log), want) << c.args;
  }
}

TEST_F(Sdr, CommandsReachTheLibrary) {
  start();
  EXPECT_EQ(cmd(0x8000, {0}), 0u);
  // Voice 3's pitch of core 1 (parameter id 0x0207 | voice << 1).
  const uint32_t pitch = 0x0200 | 3 << 1 | 1;
  // The value is wider than the 16-bit register, so 0xABCDE is stored as 0xBCDE. The read command
  // and the mixer must both show the cut value.
  EXPECT_EQ(cmd(0x8010, {0x10000 | pitch, 0xABCDE}), 0u);
  EXPECT_EQ(cmd(0x8020, {pitch}), 0xBCDEu);
  EXPECT_EQ(snd_mixer_voice_get(sndhost::Mixer(), 1, 3, SND_V_PITCH), 0xBCDE);
  EXPECT_EQ(cmd(0x8090, {60, 0, 72, 0}), sd::Note2Pitch(60, 0, 72, 0));

  // Effects of core 1: set, then read back the attribute block.
  EXPECT_EQ(cmd(0x8131, {2, 0x1000, 0, 0}), 0u);
  sd::EffectAttr a{};
  std::vector<uint32_t> send(16, 0), recv(16, 0);
  // The attribute block is 20 bytes, more than the single word cmd() returns, so the call is made
  // directly. The 1 at the end of 0x8131 and 0x8141 selects the core.
  sndhost::RpcCall(sdr::kServer, 0x8141, send.data(), 64, recv.data(), 20);
  std::memcpy(&a, recv.data(), sizeof a);
  EXPECT_EQ(a.core, 1);
  EXPECT_EQ(a.mode, 2);

  LogCapture log;
  EXPECT_EQ(cmd(0x8F20), 0u);
  EXPECT_EQ(iop_lines(log), (std::vector<std::string>{"[iop] SDR driver ERROR: unknown command 8f20 "}));
  // A priority of 8 is refused here just as in the start arguments, and the negative result comes
  // back as an unsigned word.
  EXPECT_EQ(cmd(0x8F10, {8, 30}), static_cast<uint32_t>(-403));
  EXPECT_EQ(cmd(0x8F10, {30, 40}), 0u);
  EXPECT_EQ(sdr::CallbackPriority(), 40);
}

uint32_t g_cb_command = 0;
// Reads the word at byte 4, past the sender's address, and returns it plus one, so a request with
// 5 is answered with 6.
uint32_t callback_fn(uint32_t command, const void* block) {
  g_cb_command = command;
  uint32_t w;
  std::memcpy(&w, static_cast<const uint8_t*>(block) + 4, 4);
  return w + 1;
}

TEST_F(Sdr, CallbackCommandsAnswerOnlyThroughHostFunctions) {
  start();
  LogCapture log;
  EXPECT_EQ(cmd(0x9010, {5}), 0u);  // table word 0
  EXPECT_EQ(sdr::SetCallbackFn(0x9010, 0x1234, callback_fn), 0);
  EXPECT_EQ(cmd(0x9010, {5}), 6u);
  EXPECT_EQ(g_cb_command, 0x9010u);
  EXPECT_TRUE(log.starting("sdr:").empty());
  // Setting a callback returns the address it replaces, here 0x1234, and setting a bare address
  // also drops the host function. 0x90F0 is still accepted, while 0x9100 is past the table and
  // gives -1.
  EXPECT_EQ(sdr::SetCallback(0x9010, 0x2000), 0x1234);
  EXPECT_EQ(sdr::SetCallback(0x90F0, 0x3000), 0);
  EXPECT_EQ(sdr::SetCallback(0x9100, 0x3000), -1);
  EXPECT_EQ(cmd(0x9010, {5}), 0u);
  // This callback has no host function either, but the log holds a single line: the message is not
  // repeated.
  EXPECT_EQ(cmd(0x90F0, {5}), 0u);
  EXPECT_EQ(log.starting("sdr:"),
            (std::vector<std::string>{"sdr: callback 9010 at IOP address 2000 has no host function (replied 0)"}));
}

TEST_F(Sdr, RelaySwitchingRepliesThePreviousHandlersHandle) {
  start();
  EXPECT_EQ(cmd(0x8160, {0, 1}), 0u);
  // The words are DMA channel and on/off. Each switch replies the handler that was in place before
  // it: 0 at first, then SDR's own, given as an address inside the module.
  EXPECT_EQ(cmd(0x8160, {0, 0}), base_ + sdr::kHandleDma0);
  EXPECT_EQ(cmd(0x8160, {1, 1}), 0u);
  EXPECT_EQ(cmd(0x8160, {1, 1}), base_ + sdr::kHandleDma1);
  EXPECT_EQ(cmd(0x8170, {1}), 0u);
  EXPECT_EQ(cmd(0x8170, {0}), base_ + sdr::kHandleSpu2);
  LogCapture log;
  sd::SetSpu2IntrHandler([](int, void*) { return 0; }, nullptr);
  EXPECT_EQ(cmd(0x8170, {0}), 0u);
  // A second foreign handler is replied as 0 as well, but the message from the first one is not
  // logged again.
  sd::SetSpu2IntrHandler([](int, void*) { return 0; }, nullptr);
  EXPECT_EQ(cmd(0x8170, {0}), 0u);
  EXPECT_EQ(log.starting("sdr:"),
            (std::vector<std::string>{"sdr: previous interrupt handler is not SDR's (replied as 0)"}));
}

TEST_F(Sdr, InterruptsBeforeTheCallbackThreadRunsGoInOneEeCall) {
  start();
  int key = 0;
  g_ee_calls = 0;
  ASSERT_EQ(sndhost::RegisterEeServer(sdr::kEeServer, ee_server, g_ee_buf, nullptr, &key), 0);
  LogCapture log;
  // This command has the callback thread created; the advance after it gives the thread time to
  // run and log its line.
  EXPECT_EQ(cmd(0xE620), 0u);
  sndhost::Advance(iopk::Now() + 4 * iopk::kMixTick);
  EXPECT_EQ(iop_lines(log), (std::vector<std::string>{"[iop] SDR callback thread created"}));
  // Two relays at a priority above the callback thread's.
  ASSERT_TRUE(sdrig::run_thread(
      [] {
        sdr::Spu2IntrHandler()(1, nullptr);
        sdr::Spu2IntrHandler()(2, nullptr);
      },
      10));
  sndhost::Advance(iopk::Now() + 8 * iopk::kMixTick);
  EXPECT_EQ(g_ee_calls, 1);
  EXPECT_EQ(g_ee_fno, 0u);
  EXPECT_EQ(g_ee_words[0], sdr::kEventSpu2);
  EXPECT_EQ(g_ee_words[1], 2u);
  // A DMA end later is a call of its own.
  ASSERT_TRUE(sdrig::run_thread([] { sdr::TransIntrHandler(1)(1, nullptr); }, 10));
  sndhost::Advance(iopk::Now() + 8 * iopk::kMixTick);
  EXPECT_EQ(g_ee_calls, 2);
  EXPECT_EQ(g_ee_words[0], sdr::kEventDma1);
}

TEST_F(Sdr, BatchCountsAreCutToIopMemoryAndTheReceiveBlock) {
  start();
  LogCapture log;
  // Entries from 8 bytes before the end of IOP memory: one fits.
  std::memset(iopk::Ram() + iopk::kRamSize - 8, 0, 8);
  cmd(0x80B0, {iopk::kRamSize - 8, 0x100000, 5});
  // Results from 8 bytes before the end: two fit, and ProcBatchEx may give 24 per entry.
  cmd(0x80C0, {0x100000, iopk::kRamSize - 8, 2, 0});
  // Inline: seven entries fit in the 64-byte block.
  std::vector<uint32_t> block(16, 0);
  // The count sits in the upper half of the first word. With that word in the block, 60 bytes are
  // left, enough for seven entries of 8 bytes.
  block[0] = 20 << 16;
  std::vector<uint32_t> recv(4, 0);
  sndhost::RpcCall(sdr::kServer, 0x81C0, block.data(), 64, recv.data(), 16);
  EXPECT_EQ(log.starting("sdr:"), (std::vector<std::string>{"sdr: batch 80b0 count 5 cut to 1 (IOP memory)",
                                                            "sdr: batch 80c0 count 2 cut to 0 (IOP memory)",
                                                            "sdr: batch 81c0 count 20 cut to 7 (receive block)"}));
  log.clear();
  cmd(0x80B0, {0x100000, 0x100100, 3});
  EXPECT_TRUE(log.starting("sdr:").empty());
}

}  // namespace
