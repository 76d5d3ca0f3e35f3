// Sound device library on the IOP kernel and the SPU2 mixer: voice and block transfers with their
// ends, interrupts, effect presets and work areas, batches, initialisation, and a looping VAG
// played through the library on both backends.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/iop/iopk.h"
#include "runtime/iop/sd.h"
#include "runtime/spu2/snd_mixer.h"
#include "tests/support/log_capture.h"
#include "tests/support/sd_rig.h"
#include "tests/support/sound.h"

namespace {

SndMixer* m() { return sdrig::rig().mixer; }
// Indexed in 16-bit units, while the library takes byte addresses: 0x10000 passed to a transfer is
// ram()[0x8000] here.
int16_t* ram() { return snd_mixer_ram(m()); }
// Turns an IOP address into a host pointer without a range check.
uint8_t* iop(uint32_t a) { return iopk::Ram() + a; }
constexpr uint64_t kFramesPerTick = 16;
// Divides first, so a rest below 16 frames is dropped: 3000 frames become 187 ticks, which mix
// 2992.
uint64_t ticks_for(uint64_t frames) { return frames / kFramesPerTick * iopk::kMixTick; }

// What the thread bodies report.
struct Seen {
  // One slot per call of interest; the meaning of an index is local to its test.
  int results[8];
  int passes_before, passes_after;
  int handler_calls, handler_core, handler_in_intr;
  void* handler_arg;
  std::vector<uint32_t> callbacks;
  std::vector<uint64_t> callback_frames;
  int spu2_cores;
  uint16_t spu2_attr1;
  int reads;
};
// Global because the thread bodies are lambdas without captures. They store what they saw here,
// and the test checks it once the thread has run.
Seen g;
uint32_t g_buf = 0;  // an IOP buffer for the bodies

int on_handler(int core, void* arg) {
  ++g.handler_calls;
  g.handler_core = core;
  g.handler_arg = arg;
  g.handler_in_intr = iopk::QueryIntrContext();
  return 0;
}

// Notes the mixer's frame count beside the value, so tests can measure the distance between two
// callbacks in frames.
int on_callback(uint32_t value) {
  g.callbacks.push_back(value);
  g.callback_frames.push_back(snd_mixer_frames(m()));
  return 0;
}

// Adds 1 for a register read and 0 for a write.
void count_reads(void*, int kind, uint32_t, uint16_t) { g.reads += kind == 'R'; }

class SdTrans : public ::testing::Test {
 protected:
  void SetUp() override {
    // The SSE control register belongs to the whole thread. Its value is saved before the rig is
    // wired and put back in TearDown, so a changed rounding or denormal mode does not reach the
    // next test.
    csr_ = _mm_getcsr();
    sdrig::wire();
    // Comes before g is cleared, so nothing noted during the start counts in a test.
    ASSERT_EQ(sd::Init(0), 0);
    g = Seen{};
    g_buf = iopk::AllocSysMemory(0, 0x10000, 0);
    ASSERT_NE(g_buf, 0u);
  }
  void TearDown() override {
    sdrig::unwire();
    _mm_setcsr(csr_);
  }
  // Sound data routed from core 0's AutoDMA input to the output at full volume.
  static void route_sound_data() {
    // Init leaves 0xFF0 in this register, so 0xFFC adds bits 2 and 3.
    sd::SetParam(0x0800, 0xFFC);   // core 0 mix switches + sound data to dry
    sd::SetParam(0x0F80, 0x7FFF);  // sound-data input volumes, core 0
    sd::SetParam(0x1080, 0x7FFF);
    // The low bit of an id is the core. Both cores need their left and right masters open, because
    // core 0's output passes through core 1 on the SPU2.
    for (uint32_t id : {0x0980u, 0x0A80u, 0x0981u, 0x0A81u}) sd::SetParam(id, 0x3FFF);  // masters
  }
  uint32_t csr_ = 0;
};

// The step 7 is odd, so the low byte runs through all 256 values before it repeats. A block copied
// to a shifted place inside that span would not compare equal.
void fill_pattern(uint32_t at, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) *iop(at + i) = static_cast<uint8_t>(i * 7 + 3);
}

// Sizes are rounded up to whole 64-byte blocks: 100 asked gives 128 moved. Those fill halfwords 0
// to 63 at the target, so halfword 64 has to stay 0.
TEST_F(SdTrans, VoiceTransMovesWholeBlocksAndEndsAPassLater) {
  fill_pattern(g_buf, 256);
  ASSERT_TRUE(sdrig::run_thread([] {
    g.passes_before = sdrig::rig().passes;
    g.results[0] = sd::VoiceTrans(0, 0, g_buf, 0x10000, 100);
    // A second argument of 1 waits for the end, with 0 it just asks. The pass counter around the
    // two calls shows that the wait let the mixer run.
    g.results[1] = sd::VoiceTransStatus(0, 1);
    g.passes_after = sdrig::rig().passes;
  }));
  EXPECT_EQ(g.results[0], 128);
  EXPECT_EQ(g.results[1], 1);
  EXPECT_GE(g.passes_after - g.passes_before, 1);
  EXPECT_EQ(std::memcmp(&ram()[0x8000], iop(g_buf), 128), 0);
  EXPECT_EQ(ram()[0x8000 + 64], 0);
  EXPECT_EQ(sdrig::rig().irq_lines[sd::kLineDma0], 1);
  // Started outside a thread (nothing yields), the transfer runs until the next pass.
  EXPECT_EQ(sd::VoiceTrans(1, 0, g_buf, 0x10000, 64), 64);
  EXPECT_EQ(sd::VoiceTransStatus(1, 0), 0);
  // The first transfer is still running, so the channel refuses a new one. After a single tick it
  // has ended.
  EXPECT_EQ(sd::VoiceTrans(1, 0, g_buf, 0x10000, 64), sd::kErrBusy);
  sdrig::run_for(iopk::kMixTick);
  EXPECT_EQ(sd::VoiceTransStatus(1, 0), 1);
}

// A finished transfer keeps its channel until its end has been reported once. The status call
// between the second and third attempts does that, even though it does not wait.
TEST_F(SdTrans, AnUncollectedTransferRefusesTheNext) {
  ASSERT_TRUE(sdrig::run_thread([] {
    g.results[0] = sd::VoiceTrans(1, 0, g_buf, 0x10000, 64);
    iopk::DelayThread(1000);  // the transfer ends meanwhile, nobody collects it
    // Refused with a code of its own, not the busy code: the data has moved, but the result has
    // not been fetched.
    g.results[1] = sd::VoiceTrans(1, 0, g_buf, 0x10000, 64);
    g.results[2] = sd::VoiceTransStatus(1, 0);
    g.results[3] = sd::VoiceTrans(1, 0, g_buf, 0x10000, 64);
    g.results[4] = sd::VoiceTransStatus(1, 1);
  }));
  EXPECT_EQ(g.results[0], 64);
  EXPECT_EQ(g.results[1], sd::kErrNotCollected);
  EXPECT_EQ(g.results[2], 1);
  EXPECT_EQ(g.results[3], 64);
  EXPECT_EQ(g.results[4], 1);
}

// Mode 8 feeds the data port by program instead of DMA. The size is rounded as before, 70 to 128,
// but the DMA line stays silent and a status call without waiting reports the end.
TEST_F(SdTrans, DataPortTransferIsCompleteOnReturn) {
  fill_pattern(g_buf, 128);
  ASSERT_TRUE(sdrig::run_thread([] {
    g.results[0] = sd::VoiceTrans(1, 8, g_buf, 0x30000, 70);
    g.results[1] = sd::VoiceTransStatus(1, 0);
    // Compared inside the thread, right after the call, so that data arriving later could not hide
    // a transfer that returned too early.
    g.results[2] = std::memcmp(&ram()[0x18000], iop(g_buf), 128);
    g.results[3] = sd::VoiceTrans(1, 8, g_buf, 0x30000, 64);
  }));
  EXPECT_EQ(g.results[0], 128);
  EXPECT_EQ(g.results[1], 1);
  EXPECT_EQ(g.results[2], 0);
  EXPECT_EQ(g.results[3], 64);
  EXPECT_EQ(sdrig::rig().irq_lines[sd::kLineDma1], 0);
}

// Mode 1 copies from sound memory to the IOP; byte address 0x12000 is halfword 0x9000. Modes 2 and
// 3 are refused before anything starts, so they leave nothing to collect.
TEST_F(SdTrans, ReadsAndBadModes) {
  for (int i = 0; i < 32; ++i) ram()[0x9000 + i] = static_cast<int16_t>(0x1111 * (i % 7));
  ASSERT_TRUE(sdrig::run_thread([] {
    g.results[0] = sd::VoiceTrans(0, 1, g_buf + 0x100, 0x12000, 64);
    g.results[1] = sd::VoiceTransStatus(0, 1);
    g.results[2] = sd::VoiceTrans(0, 2, g_buf, 0x12000, 64);
    g.results[3] = sd::VoiceTrans(0, 3, g_buf, 0x12000, 64);
  }));
  EXPECT_EQ(g.results[0], 64);
  EXPECT_EQ(g.results[1], 1);
  EXPECT_EQ(std::memcmp(iop(g_buf + 0x100), &ram()[0x9000], 64), 0);
  EXPECT_EQ(g.results[2], sd::kErrArg);
  EXPECT_EQ(g.results[3], sd::kErrArg);
}

// Core 0 reports through a handler with an argument, core 1 through a callback. Either one takes
// over the end of a transfer, so the second pair starts without the status call that the
// uncollected case needs.
TEST_F(SdTrans, HandlerAndCallbackReportTheEnd) {
  static int arg;
  sd::SetTransIntrHandler(0, on_handler, &arg);
  EXPECT_EQ(sd::GetTransIntrHandlerArgument(0), &arg);
  EXPECT_TRUE(sd::SetTransCallback(1, on_callback) == nullptr);
  ASSERT_TRUE(sdrig::run_thread([] {
    sd::VoiceTrans(0, 0, g_buf, 0x10000, 64);
    sd::VoiceTrans(1, 0, g_buf, 0x20000, 64);
    // Gives the transfers time to end, since no status call waits for them.
    iopk::DelayThread(1000);
    // Both were handed over at their end: the channels are idle again.
    g.results[0] = sd::VoiceTrans(0, 0, g_buf, 0x10000, 64);
    g.results[1] = sd::VoiceTrans(1, 0, g_buf, 0x20000, 64);
    iopk::DelayThread(1000);
  }));
  EXPECT_EQ(g.results[0], 64);
  EXPECT_EQ(g.results[1], 64);
  EXPECT_EQ(g.handler_calls, 2);
  EXPECT_EQ(g.handler_core, 0);
  EXPECT_EQ(g.handler_arg, &arg);
  EXPECT_EQ(g.handler_in_intr, 1);
  ASSERT_EQ(g.callbacks.size(), 2u);
  EXPECT_GT(g.callbacks[0], 0u);  // the core's event-flag id
  // Setting a handler returns the one it replaces, so this both checks and removes it.
  EXPECT_TRUE(sd::SetTransIntrHandler(0, nullptr, nullptr) == on_handler);
}

struct DmaTrace {
  int core;
  uint32_t iop, chcr, bytes;
  bool host;
};
std::vector<DmaTrace> g_dma;
void on_trace_dma(void*, int core, uint32_t iop_address, uint32_t chcr, uint32_t bytes, void* host) {
  // host is null when the IOP address has no memory behind it, so its presence is kept as a flag.
  g_dma.push_back({core, iop_address, chcr, bytes, host != nullptr});
}

// The three targets follow one another in 64-byte steps: halfwords 0, 32 and 64 from 0x8000. The
// first two sources lie outside memory and must leave the fill value; the third has 64 of its 128
// bytes inside, so halfwords 64 to 95 change and 96 does not.
TEST_F(SdTrans, TransferOutsideIopMemoryMovesNothingAndStillEnds) {
  LogCapture log;
  g_dma.clear();
  sdrig::rig().hw.trace_dma = on_trace_dma;
  sdrig::reattach();
  // Covers the three targets with a value that no source holds, so a stray copy of zeros would
  // show up as well.
  for (int i = 0; i < 96; ++i) ram()[0x8000 + i] = 0x7777;
  std::memset(iop(iopk::kRamSize - 64), 0x22, 64);
  sd::SetTransIntrHandler(0, on_handler, nullptr);
  ASSERT_TRUE(sdrig::run_thread([] {
    g.results[0] = sd::VoiceTrans(0, 0, 0x00300000, 0x10000, 64);
    iopk::DelayThread(1000);
    g.results[1] = sd::VoiceTrans(0, 8, 0x00300000, 0x10040, 64);  // the data port moves nothing too
    // A transfer that runs past the end of IOP memory is cut there.
    g.results[2] = sd::VoiceTrans(1, 0, iopk::kRamSize - 64, 0x10080, 128);
    g.results[3] = sd::VoiceTransStatus(1, 1);
  }));
  EXPECT_EQ(g.results[0], 64);
  EXPECT_EQ(g.results[1], 64);
  // The return value is the size asked for, not the 64 bytes that could be moved.
  EXPECT_EQ(g.results[2], 128);
  EXPECT_EQ(g.results[3], 1);
  // Just the DMA transfer calls the handler and raises the line; the one through the data port
  // does neither.
  EXPECT_EQ(g.handler_calls, 1);
  EXPECT_EQ(sdrig::rig().irq_lines[sd::kLineDma0], 1);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(ram()[0x8000 + i], 0x7777) << i;
  for (int i = 64; i < 96; ++i) ASSERT_EQ(ram()[0x8000 + i], 0x2222) << i;
  EXPECT_EQ(ram()[0x8000 + 96], 0);
  const std::vector<std::string> want(2, "sd: DMA core 0 IOP 00300000 outside IOP memory");
  EXPECT_EQ(log.starting("sd: "), want);
  // Two entries for three transfers, because the data port makes no DMA. The second has its size
  // already cut to 64.
  ASSERT_EQ(g_dma.size(), 2u);
  EXPECT_EQ(g_dma[0].core, 0);
  EXPECT_EQ(g_dma[0].iop, 0x00300000u);
  EXPECT_EQ(g_dma[0].chcr, 0x01000201u);
  EXPECT_FALSE(g_dma[0].host);
  EXPECT_EQ(g_dma[1].core, 1);
  EXPECT_EQ(g_dma[1].bytes, 64u);
  EXPECT_TRUE(g_dma[1].host);
}

// Half 0 of the buffer holds +8000 on both sides, half 1 -8000.
void fill_halves(uint32_t bytes) {
  for (uint32_t off = 0; off < bytes; off += 2) {
    // For 0x4000 bytes the sign changes at 0x2000, the border between the two halves that are
    // played in turn.
    const int16_t v = off < bytes / 2 ? 8000 : -8000;
    std::memcpy(iop(g_buf + off), &v, 2);
  }
}

// Bit 4 of the mode makes the transfer loop. A stereo frame is 4 bytes, so a half of 0x2000 bytes
// lasts 2,048 frames, and that distance must show both between sign changes in the output and
// between callbacks.
TEST_F(SdTrans, LoopingBlockTransferPlaysHalvesAndCallsBackAtEachEnd) {
  route_sound_data();
  fill_halves(0x4000);
  sd::SetTransCallback(0, on_callback);
  sdrig::rig().record = true;
  ASSERT_TRUE(sdrig::run_thread([] { g.results[0] = sd::BlockTrans(0, 0x10, g_buf, 0x4000, 0); }));
  EXPECT_EQ(g.results[0], 0x4000);
  // Five halves and some room, so at least four sign changes are recorded even with a delay at the
  // start.
  sdrig::run_for(ticks_for(5 * 2048 + 600));
  const std::vector<int16_t>& out = sdrig::rig().out;
  // Runs of one sign, 2,048 frames (0x2000 bytes) each after the first.
  std::vector<size_t> flips;
  // The samples are interleaved, so steps of 2 follow the left side and i / 2 is the frame.
  // Silence counts as not positive, which makes the start of the sound a flip too.
  for (size_t i = 2; i < out.size(); i += 2)
    if ((out[i] > 0) != (out[i - 2] > 0)) flips.push_back(i / 2);
  ASSERT_GE(flips.size(), 4u);
  for (size_t k = 1; k < flips.size(); ++k) EXPECT_EQ(flips[k] - flips[k - 1], 2048u) << k;
  // Taken 100 frames into a run, away from the change of sign. The volumes are just below full
  // scale, so 8000 comes out slightly smaller.
  EXPECT_NEAR(std::abs(out[2 * (flips[1] + 100)]), 7998, 2);
  // One callback per half, each as a half is taken; the status names the half being fed.
  ASSERT_GE(g.callbacks.size(), 5u);
  for (uint32_t v : g.callbacks) EXPECT_EQ(v, 0xBF8010C0u);
  for (size_t k = 1; k < g.callback_frames.size(); ++k)
    EXPECT_EQ(g.callback_frames[k] - g.callback_frames[k - 1], 2048u) << k;
  const uint32_t st = sd::BlockTransStatus(0);
  // The top byte is the half being fed and flips with each callback: after five callbacks it is 1
  // and the address is g_buf + 0x2000.
  EXPECT_EQ(st >> 24, g.callbacks.size() % 2);
  EXPECT_EQ(st & 0xFFFFFF, g_buf + (st >> 24) * 0x2000);
}

// Without bit 4 the buffer plays once. Its 0x2000 bytes last 2,048 frames, so about 3,000 frames
// leave time for the end, after which the status and the AutoDMA control both read 0.
TEST_F(SdTrans, OneShotBlockTransferEndsWithItsCode) {
  route_sound_data();
  fill_halves(0x2000);
  sd::SetTransCallback(1, on_callback);
  ASSERT_TRUE(sdrig::run_thread([] { g.results[0] = sd::BlockTrans(1, 0, g_buf, 0x2000, 0); }));
  EXPECT_EQ(g.results[0], 0x2000);
  EXPECT_NE(sd::BlockTransStatus(1) & 0xFFFFFF, 0u);
  sdrig::run_for(ticks_for(3000));
  ASSERT_EQ(g.callbacks.size(), 1u);
  // The code is the one for core 0 plus 0x400, the distance between the register blocks of the two
  // cores.
  EXPECT_EQ(g.callbacks[0], 0xBF90019Au + 0x400);
  EXPECT_EQ(sd::GetParam(0x2701), 0);  // AutoDMA control
  EXPECT_EQ(sd::BlockTransStatus(1), 0u);
}

TEST_F(SdTrans, StoppingARunningAutoDmaReturnsAtOnce) {
  route_sound_data();
  fill_halves(0x4000);
  ASSERT_TRUE(sdrig::run_thread([] { sd::BlockTrans(0, 0x10, g_buf, 0x4000, 0); }));
  // 2,560 frames are 160 ticks, and one half takes 2,048 frames.
  sdrig::run_for(ticks_for(2048 + 512));  // into the second half
  sdrig::rig().hw.trace = count_reads;
  sdrig::reattach();
  const uint64_t t0 = iopk::Now();
  ASSERT_TRUE(sdrig::run_thread([] {
    g.results[0] = sd::VoiceTrans(0, 0, g_buf, 0x10000, 64);
    // Cleared just before the stop, so the count covers the reads of that one call. Fewer than 24
    // means it does not poll a register until the transfer runs out.
    g.reads = 0;
    // Mode 2 stops the channel and returns the position in the form of the status: half 1,
    // starting at g_buf + 0x2000.
    g.results[1] = sd::BlockTrans(0, 2, 0, 0, 0);
    g.results[2] = g.reads;
    // Accepted at once: a stopped transfer leaves nothing to wait for or to collect.
    g.results[3] = sd::VoiceTrans(0, 0, g_buf, 0x10000, 64);
  }));
  EXPECT_LT(iopk::Now() - t0, 4 * iopk::kMixTick);
  EXPECT_EQ(g.results[0], sd::kErrBusy);
  EXPECT_EQ(static_cast<uint32_t>(g.results[1]), (1u << 24) | (g_buf + 0x2000));
  EXPECT_LT(g.results[2], 24);
  EXPECT_EQ(g.results[3], 64);
  EXPECT_EQ(snd_mixer_adma_remaining(m(), 0), 0u);
  EXPECT_EQ(snd_mixer_core_get(m(), 0, SND_C_ADMA), 0);
}

// The low bits 3 of the mode add a start position. It is rounded down to a multiple of 0x400 from
// the start of the buffer: offset 0x2500 becomes 0x2400, which lies in half 1.
TEST_F(SdTrans, BlockTransferFromAStartPosition) {
  ASSERT_TRUE(sdrig::run_thread([] {
    g.results[0] = sd::BlockTrans(0, 0x13, g_buf, 0x4000, g_buf + 0x2000 + 0x500);
    g.results[1] = static_cast<int>(sd::BlockTransStatus(0));
    // The channel must be free first, or the next two calls could be refused as busy and would not
    // test the position.
    sd::BlockTrans(0, 2, 0, 0, 0);
    // The end of the buffer is already outside; so is a position 2 bytes before its start, tried
    // next without looping.
    g.results[2] = sd::BlockTrans(0, 0x13, g_buf, 0x4000, g_buf + 0x4000);
    g.results[3] = sd::BlockTrans(0, 0x03, g_buf, 0x4000, g_buf - 2);
  }));
  EXPECT_EQ(g.results[0], 0x4000);
  EXPECT_EQ(static_cast<uint32_t>(g.results[1]), (1u << 24) | (g_buf + 0x2400));
  EXPECT_EQ(g.results[2], sd::kErrArg);
  EXPECT_EQ(g.results[3], sd::kErrArg);
}

// Collects the reported cores as bits and reads the attributes during the interrupt, which shows
// what was already cleared when the handler was entered.
int on_spu2(int cores, void*) {
  g.spu2_cores |= cores;
  g.spu2_attr1 = snd_mixer_core_get(m(), 1, SND_C_ATTR);
  return 0;
}

// Both cores have their interrupt enabled, but just core 1's address lies among the bytes written.
// The handler gets bit 1, value 2, and core 0 has to stay enabled.
TEST_F(SdTrans, Spu2InterruptClearsTheIrqEnableOfTheCoreItReports) {
  sd::SetCoreAttr(4, 1);
  sd::SetCoreAttr(5, 1);
  // Far from the transfer at 0x60000, so core 0 has no reason to report.
  sd::SetAddr(0x1F00, 0x40000);
  sd::SetAddr(0x1F01, 0x60010);  // inside the transfer below
  sd::SetSpu2IntrHandler(on_spu2, nullptr);
  ASSERT_TRUE(sdrig::run_thread([] {
    sd::VoiceTrans(0, 0, g_buf, 0x60000, 64);
    sd::VoiceTransStatus(0, 1);
  }));
  EXPECT_EQ(sdrig::rig().irq_lines[sd::kLineSpu2], 1);
  EXPECT_EQ(g.spu2_cores, 2);
  EXPECT_EQ(g.spu2_attr1 & 0x40, 0);
  EXPECT_EQ(sd::GetCoreAttr(5), 0u);
  EXPECT_EQ(sd::GetCoreAttr(4), 1u);
  EXPECT_EQ(snd_mixer_irqinfo(m()), 0);
}

// The address is the first byte written. The callback gets 0 for core 0, and the enable is cleared
// here as well, so a second interrupt needs it set again.
TEST_F(SdTrans, IrqCallbackWithoutAHandler) {
  sd::SetCoreAttr(4, 1);
  sd::SetAddr(0x1F00, 0x60000);
  sd::SetIRQCallback(on_callback);
  ASSERT_TRUE(sdrig::run_thread([] {
    sd::VoiceTrans(0, 0, g_buf, 0x60000, 64);
    sd::VoiceTransStatus(0, 1);
  }));
  ASSERT_EQ(g.callbacks.size(), 1u);
  EXPECT_EQ(g.callbacks[0], 0u);
  EXPECT_EQ(sd::GetCoreAttr(4), 0u);
}

// ---- effects ----

uint32_t ofs(int core, int kind) { return snd_mixer_core_addr_get(m(), core, kind); }
// Coefficients are signed 16-bit values, so 32768 reads back as -32768 and the expected numbers
// are cast in the same way.
int16_t coef(int core, int n) { return static_cast<int16_t>(snd_mixer_core_get(m(), core, SND_C_COEF8 + n)); }

TEST_F(SdTrans, EffectAttrRecomputesDelayModes) {
  // The fields after the core are mode, left and right depth, delay and feedback.
  sd::EffectAttr a{0, 7, 0x1000, 0x2000, 0, 0x40};
  EXPECT_EQ(sd::SetEffectAttr(0, &a), 0);
  EXPECT_EQ(ofs(0, 4), 3u * 4);   // value 0
  // Delay values are stored in units of 4 halfwords. This one equals (delay + 1) * 64 - 3: delay 0
  // gives 61, and 127 further down gives 8189.
  EXPECT_EQ(ofs(0, 6), 61u * 4);  // value 10
  EXPECT_EQ(ofs(0, 7), 29u * 4);  // value 11
  EXPECT_EQ(ofs(0, 8), 41u * 4);  // value 12
  EXPECT_EQ(ofs(0, 12), 41u * 4);  // value 16
  EXPECT_EQ(ofs(0, 22), 40u * 4);  // value 26
  EXPECT_EQ(ofs(0, 23), 36u * 4);  // value 27
  // The feedback is scaled by 258: 0x40 gives 16512, and 128 below gives 33024, which is negative
  // as a signed value.
  EXPECT_EQ(coef(0, 5), 16512);     // value 7
  EXPECT_EQ(coef(0, 9), static_cast<int16_t>(32768));  // value 31
  // Core 0's area ends below halfword 0xF0000 and mode 7 takes 98368 bytes, 49184 halfwords, so it
  // starts at 0xE3FE0.
  EXPECT_EQ(snd_mixer_core_addr_get(m(), 0, SND_CA_ESA), 0xF0000u - 98368 / 2);
  EXPECT_EQ(snd_mixer_core_get(m(), 0, SND_C_EVOLL), 0x1000);
  sd::EffectAttr got{};
  EXPECT_EQ(sd::GetEffectAttr(0, &got), 0);
  EXPECT_EQ(got.mode, 7);
  EXPECT_EQ(got.depth_r, 0x2000);
  EXPECT_EQ(got.delay, 0);
  EXPECT_EQ(got.feedback, 0x40);
  // Back to the stored preset's delay and feedback, without the other values.
  sd::EffectAttr p{0, 7, 0x300, 0x400, 127, 128};
  EXPECT_EQ(sd::SetEffectModeParams(0, &p), 0);
  EXPECT_EQ(ofs(0, 6), 8189u * 4 & 0xFFFF);
  EXPECT_EQ(coef(0, 5), static_cast<int16_t>(33024));
  EXPECT_EQ(snd_mixer_core_get(m(), 0, SND_C_EVOLR), 0x400);
  // Parameters can be changed just for the mode in force; the core is in mode 7, so 6 is refused.
  p.mode = 6;
  EXPECT_EQ(sd::SetEffectModeParams(0, &p), sd::kErrArg);
  // Modes above 9 change nothing.
  sd::EffectAttr bad{0, 10, 0, 0, 0, 0};
  EXPECT_EQ(sd::SetEffectAttr(1, &bad), sd::kErrArg);
  EXPECT_EQ(sd::SetEffectMode(1, &bad), sd::kErrArg);
  // Still the start that Init gave core 1, 8 halfwords below the end of sound memory.
  EXPECT_EQ(snd_mixer_core_addr_get(m(), 1, SND_CA_ESA), 0xFFFF8u);
  // A mode set keeps the effect enable as it was.
  sd::SetCoreAttr(3, 1);
  sd::EffectAttr mode3{1, 3, 0x7FFF, 0x7FFF, 0, 0};
  EXPECT_EQ(sd::SetEffectMode(1, &mode3), 0);
  EXPECT_EQ(sd::GetCoreAttr(3), 1u);
  // The depths given were 0x7FFF, yet setting a mode leaves the effect volume at 0.
  EXPECT_EQ(snd_mixer_core_get(m(), 1, SND_C_EVOLL), 0);
  EXPECT_EQ(ofs(1, 6), 2308u * 4);
}

// Fills [from, to) in halfwords, with to excluded.
void fill_ram(uint32_t from, uint32_t to, int16_t v) {
  for (uint32_t a = from; a < to; ++a) ram()[a] = v;
}

// The work area [lo, hi] (halfwords) is zero and its neighbours untouched.
void expect_cleared(uint32_t lo, uint32_t hi) {
  // Relies on a fill_ram() with 0x5555 that reaches past both ends of the area; otherwise the
  // neighbour checks mean nothing.
  EXPECT_EQ(ram()[lo - 1], 0x5555);
  // Sound memory ends at halfword 0x100000, so an area that reaches the top has no upper neighbour
  // to read.
  if (hi + 1 < 0x100000) {
    EXPECT_EQ(ram()[hi + 1], 0x5555);
  }
  // Counted first and checked once, so a failed clearing gives one message instead of thousands.
  uint32_t nonzero = 0;
  for (uint32_t a = lo; a <= hi; ++a) nonzero += ram()[a] != 0;
  EXPECT_EQ(nonzero, 0u);
}

// The Clear call returns when the area is zero, while the Clean call leaves a transfer running on
// its channel. A status call without waiting therefore gives 0, and the waiting one gives 1. Mode
// 0 is accepted, mode 10 is not.
TEST_F(SdTrans, ClearingsZeroTheWorkArea) {
  fill_ram(0xE0000, 0x100000, 0x5555);
  sd::SetTransIntrHandler(0, on_handler, nullptr);
  ASSERT_TRUE(sdrig::run_thread([] {
    g.results[0] = sd::ClearEffectWorkArea(0, 0, 7);
    g.results[1] = sd::CleanEffectWorkArea(1, 1, 4);
    g.results[2] = sd::VoiceTransStatus(1, 0);
    g.results[3] = sd::VoiceTransStatus(1, 1);
    g.results[4] = sd::ClearEffectWorkArea(0, 0, 0);
    g.results[5] = sd::ClearEffectWorkArea(0, 0, 10);
  }));
  EXPECT_EQ(g.results[0], 0);
  EXPECT_EQ(g.results[1], 0);
  EXPECT_EQ(g.results[2], 0);  // still clearing in the background
  EXPECT_EQ(g.results[3], 1);
  EXPECT_EQ(g.results[4], 0);
  EXPECT_EQ(g.results[5], sd::kErrArg);
  expect_cleared(0xF0000 - 98368 / 2, 0xEFFFF);
  // Mode 4 takes 28640 bytes, 14320 halfwords, so core 1's area runs from 0xFC810 to the top.
  expect_cleared(0x100000 - 28640 / 2, 0xFFFFF);
  EXPECT_EQ(g.handler_calls, 0);  // the clearing's ends are its own
  // The clearing used the channel without calling the handler, and it has left the user's handler
  // installed.
  EXPECT_TRUE(sd::SetTransIntrHandler(0, nullptr, nullptr) == on_handler);
}

TEST_F(SdTrans, EffectAttrClearsTheNewArea) {
  // Reaches 16 halfwords beyond core 0's area, so the upper neighbour holds the pattern too.
  fill_ram(0xE0000, 0xF0010, 0x5555);
  ASSERT_TRUE(sdrig::run_thread([] {
    // Bit 8 of the mode asks for the area to be cleared as well; the low part is the mode itself.
    sd::EffectAttr a{0, 0x100 | 5, 0, 0, 0, 0};
    g.results[0] = sd::SetEffectAttr(0, &a);
  }));
  EXPECT_EQ(g.results[0], 0);
  expect_cleared(0xF0000 - 44512 / 2, 0xEFFFF);
  // A mode set clears in the background, on the channel of bit 9.
  fill_ram(0xF0000, 0x100000, 0x5555);
  ASSERT_TRUE(sdrig::run_thread([] {
    // 0x300 sets bits 8 and 9: clear, and do it on channel 1. That is why the status is asked of
    // channel 1.
    sd::EffectAttr a{1, 0x300 | 2, 0, 0, 0, 0};
    g.results[1] = sd::SetEffectMode(1, &a);
    g.results[2] = sd::VoiceTransStatus(1, 1);
  }));
  EXPECT_EQ(g.results[1], 0);
  EXPECT_EQ(g.results[2], 1);
  expect_cleared(0x100000 - 8000 / 2, 0xFFFFF);
}

// ---- batches ----

alignas(16) uint8_t g_ee[32];

// The negative result is the place of the failing entry counted from 1, so -3 is the third. The
// two before it stay applied. The fourth is not reached: voice 2 keeps the pitch from Init and the
// later results keep their 7.
TEST_F(SdTrans, BatchStopsAtAnUnknownCommand) {
  const sd::BatchEntry e[] = {{1, 0x0202, 0x1234}, {2, 0x1401, 0xABCDEF}, {9, 0, 0}, {1, 0x0204, 0x999}};
  uint32_t results[4] = {7, 7, 7, 7};
  EXPECT_EQ(sd::ProcBatch(e, results, 4), -3);
  EXPECT_EQ(snd_mixer_voice_get(m(), 0, 1, SND_V_PITCH), 0x1234);
  EXPECT_EQ(snd_mixer_core_mask_get(m(), 1, SND_M_NON), 0xABCDEFu);
  EXPECT_EQ(snd_mixer_voice_get(m(), 0, 2, SND_V_PITCH), 0x3FFF);
  EXPECT_EQ(results[0], 0u);
  EXPECT_EQ(results[1], 0u);
  EXPECT_EQ(results[2], 7u);
}

TEST_F(SdTrans, BatchMemoryAndSifCommands) {
  const auto ee = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_ee));
  // EE addresses are 32 bits wide, so the buffer must lie low enough for the cast to lose nothing.
  ASSERT_EQ(reinterpret_cast<uintptr_t>(g_ee), ee);
  std::memset(g_ee, 0, sizeof g_ee);
  // Command 5 stores a word in IOP memory, 6 one in EE memory, 17 reads a parameter, 20 a core
  // attribute, and 7 copies results to the EE. The second entry has 2 bytes left before the end of
  // IOP memory, yet the batch goes on.
  const sd::BatchEntry e[] = {
      {5, 0xBEEF, g_buf}, {5, 1, iopk::kRamSize - 2}, {6, 0x4321, ee}, {17, 0x2900, 0}, {20, 9, 0},
      {7, 16, ee + 16}, {0x1D, 0, 0}};
  sd::SetCoreAttr(9, 5);
  uint32_t results[7] = {};
  EXPECT_EQ(sd::ProcBatch(e, results, 6), 6);
  uint32_t word = 0;
  std::memcpy(&word, iop(g_buf), 4);
  EXPECT_EQ(word, 0xBEEFu);
  uint32_t got = 0;
  std::memcpy(&got, g_ee, 4);
  EXPECT_EQ(got, 0x4321u);
  EXPECT_EQ(results[3], 0u);  // an id above 0x28FF is skipped
  EXPECT_EQ(results[4], 5u);
  // Command 7 copied 16 bytes, the first four results, all of them settled before it ran.
  EXPECT_EQ(std::memcmp(g_ee + 16, results, 16), 0);
  // Now the seventh entry is included and stops the batch: ~6 is -7, its place counted from 1. The
  // results pointer may be null.
  EXPECT_EQ(sd::ProcBatch(e, nullptr, 7), ~6);
}

// Voice number 31 in an id, the bits 0x3E, stands for the voices of the mask. 0b1011 selects 0, 1
// and 3, so the two voice entries give three results each and the switch gives one: seven in all.
TEST_F(SdTrans, BatchExGivesOneResultPerVoiceOfTheMask) {
  for (int v = 0; v < 24; ++v) snd_mixer_voice_set(m(), 0, v, SND_V_PITCH, static_cast<uint16_t>(0x1000 + v));
  const sd::BatchEntry e[] = {{17, 0x023E, 0}, {1, 0x003F, 0x155}, {18, 0x1501, 0}};
  uint32_t results[8] = {};
  EXPECT_EQ(sd::ProcBatchEx(e, results, 3, 0b1011), 7);
  EXPECT_EQ(results[0], 0x1000u);
  EXPECT_EQ(results[1], 0x1001u);
  EXPECT_EQ(results[2], 0x1003u);
  for (int v : {0, 1, 3}) EXPECT_EQ(snd_mixer_voice_get(m(), 1, v, SND_V_VOLL), 0x155) << v;
  // Voice 2 is not in the mask and must not be written.
  EXPECT_EQ(snd_mixer_voice_get(m(), 1, 2, SND_V_VOLL), 0);
  EXPECT_EQ(results[6], 0xFFFFFFu);  // key-on of core 1 as Init left it
}

// ---- initialisation ----

TEST_F(SdTrans, InitLeavesTheChipQuietAndReady) {
  // Marks the 16 bytes where Init points the voices, so the zeros found later are its work.
  for (int i = 0; i < 8; ++i) ram()[0x2800 + i] = 0x4444;
  // Moves a register away from its start value, so the check below shows that Init sets it again.
  sd::SetParam(0x0800, 0);
  EXPECT_EQ(sd::Init(0), 0);
  EXPECT_EQ(snd_mixer_core_get(m(), 0, SND_C_MMIX), 0xFF0);
  EXPECT_EQ(snd_mixer_core_get(m(), 1, SND_C_MMIX), 0xFFC);
  EXPECT_EQ(snd_mixer_core_addr_get(m(), 0, SND_CA_EEA), 0xEFFFFu);
  EXPECT_EQ(snd_mixer_core_addr_get(m(), 1, SND_CA_EEA), 0xFFFFFu);
  EXPECT_EQ(snd_mixer_core_addr_get(m(), 0, SND_CA_ESA), 0xEFFF8u);
  EXPECT_EQ(snd_mixer_core_get(m(), 0, SND_C_ATTR), 0xC000);
  EXPECT_EQ(snd_mixer_core_get(m(), 1, SND_C_ATTR), 0xC001);
  EXPECT_EQ(snd_mixer_core_get(m(), 1, SND_C_AVOLL), 0x7FFF);
  EXPECT_EQ(snd_mixer_core_mask_get(m(), 1, SND_M_VMIXER), 0xFFFFFFu);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ram()[0x2800 + i], 0) << i;
  // Init keys the voices on; a short mix lets them run to their end before they are checked for
  // silence.
  snd_mixer_mix(m(), nullptr, 16);
  for (int core = 0; core < 2; ++core)
    for (int v = 0; v < 24; ++v) {
      EXPECT_EQ(snd_mixer_voice_addr_get(m(), core, v, SND_VA_START), 0x2800u);
      EXPECT_EQ(snd_mixer_voice_get(m(), core, v, SND_V_PITCH), 0x3FFF);
      EXPECT_EQ(snd_mixer_voice_phase(m(), core, v), SND_PH_OFF);
    }
  // An argument of 1 differs in the result by bit 0x80, the effect enable, which is then set on
  // both cores.
  EXPECT_EQ(sd::Init(1), 0);
  EXPECT_EQ(snd_mixer_core_get(m(), 0, SND_C_ATTR), 0xC080);
  EXPECT_EQ(snd_mixer_core_get(m(), 1, SND_C_ATTR), 0xC081);
}

// Quit first gives back the library's own flags. The loop then takes flags until the kernel has
// none left, so Init must fail. Once they are released it succeeds, so a failed start does not
// block a later one.
TEST_F(SdTrans, InitWithoutEventFlagsFails) {
  EXPECT_EQ(sd::Quit(), 0);
  std::vector<int> ids;
  for (;;) {
    iopk::EventFlagParam p{0, 0, 0};
    const int id = iopk::CreateEventFlag(&p);
    if (id <= 0) break;
    ids.push_back(id);
  }
  EXPECT_EQ(ids.size(), 63u);  // Quit deleted both of the library's flags
  EXPECT_EQ(sd::Init(0), sd::kErrEventFlag);
  for (int id : ids) iopk::DeleteEventFlag(id);
  EXPECT_EQ(sd::Init(0), 0);
}

// The interrupt lines as the library hands them to the kernel: Init disables all three lines
// before releasing any, then enables and registers them; Quit disables 40, 36, 9, then releases.
std::vector<std::string> g_line_calls;

// Works on a copy of the kernel's table in which four entries log their line and then call the
// real one. The kernel still does its work, and the log shows the order across different calls.
TEST_F(SdTrans, InitAndQuitHandleTheLinesInOrder) {
  sd::Kernel k = *iopk::SdKernel();
  k.disable = [](void* u, int line, int* old) {
    g_line_calls.push_back("disable " + std::to_string(line));
    return iopk::SdKernel()->disable(u, line, old);
  };
  k.rel_intr = [](void* u, int line) {
    g_line_calls.push_back("release " + std::to_string(line));
    return iopk::SdKernel()->rel_intr(u, line);
  };
  k.enable = [](void* u, int line) {
    g_line_calls.push_back("enable " + std::to_string(line));
    return iopk::SdKernel()->enable(u, line);
  };
  k.reg_intr = [](void* u, int line, int mode, sd::IntrHandler h, void* arg) {
    g_line_calls.push_back("register " + std::to_string(line));
    return iopk::SdKernel()->reg_intr(u, line, mode, h, arg);
  };
  sd::Attach(&k, &sdrig::rig().hw);
  // The fixture has already run Init once through the plain table; the log starts here.
  g_line_calls.clear();
  EXPECT_EQ(sd::Init(0), 0);
  EXPECT_EQ(g_line_calls, (std::vector<std::string>{"disable 36", "disable 40", "disable 9", "release 36",
                                                    "release 40", "release 9", "enable 36", "enable 40",
                                                    "enable 9", "register 36", "register 40", "register 9"}));
  g_line_calls.clear();
  EXPECT_EQ(sd::Quit(), 0);
  EXPECT_EQ(g_line_calls, (std::vector<std::string>{"disable 40", "disable 36", "disable 9", "release 40",
                                                    "release 36", "release 9"}));
  // Puts the rig's own table back, so the fixture's TearDown does not go through the logging
  // entries.
  sdrig::reattach();
}

// ---- the kernel's table ----

TEST_F(SdTrans, KernelTableSlots) {
  const sd::Kernel* k = iopk::SdKernel();
  EXPECT_EQ(k->user, nullptr);
  const sd::EventFlagParam p{0, 0, 6};
  const int id = k->cevf(nullptr, &p);
  ASSERT_GT(id, 0);
  // Clearing keeps the bits that are set in the mask: 6 and ~2 leave 4, the bit the wait below
  // asks for.
  EXPECT_EQ(k->clevf(nullptr, id, ~2u), 0);
  uint32_t bits = 0;
  EXPECT_EQ(k->wevf(nullptr, id, 4, 1, &bits), 0);
  EXPECT_EQ(bits, 4u);
  EXPECT_EQ(k->devf(nullptr, id), 0);
  // The flag is gone, so its id is refused.
  EXPECT_EQ(k->clevf(nullptr, id, 0), -409);
  EXPECT_EQ(k->reg_intr(nullptr, 64 + 12, 0, sd::DmaIsr, nullptr), 0);
  int old = 0;
  EXPECT_EQ(k->enable(nullptr, 12), 0);
  EXPECT_EQ(k->disable(nullptr, 12, &old), 0);
  // Disabling reports the line that was enabled; doing it a second time fails because the line is
  // already off.
  EXPECT_EQ(old, 12);
  EXPECT_EQ(k->disable(nullptr, 12, &old), -104);
  EXPECT_EQ(k->query(nullptr), 0);
  EXPECT_EQ(k->sif_dma_stat(nullptr, 1), -1);
  // At most 64 transfers, each padded to 16 bytes at the EE.
  static uint8_t src[65][16];
  alignas(16) static uint8_t dst[66][16];
  // One more than the limit, so the last entry shows what happens to the excess.
  std::vector<sd::SifDmaTransfer> t(65);
  for (int i = 0; i < 65; ++i) {
    std::memset(src[i], i + 1, 16);
    t[i] = {src[i], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dst[i])), 4, 0};
  }
  std::memset(dst, 0, sizeof dst);
  LogCapture log;
  const uint32_t first = k->sif_set_dma(nullptr, t.data(), 65);
  // Ids count calls, not entries: the oversized call used up one number like any other.
  EXPECT_EQ(k->sif_set_dma(nullptr, t.data(), 1), first + 1);
  EXPECT_EQ(log.starting("iopk: "), std::vector<std::string>{"iopk: sd SifSetDma with 65 transfers (max 64)"});
  // The 64th entry arrives whole. Byte 4 is 0 although its source holds 64 there, so the padding
  // is not read from the source, and the 65th entry is dropped.
  EXPECT_EQ(dst[63][3], 64);
  EXPECT_EQ(dst[63][4], 0);
  EXPECT_EQ(dst[64][0], 0);
  EXPECT_EQ(sd::ModuleStart(), 0);
}

// ---- a looping VAG played through the library ----

std::vector<int16_t> play_vag_on(int backend) {
  // The backend is chosen on a freshly reset kernel and before the library is started, so threads
  // of two backends do not mix.
  iopk::Reset();
  EXPECT_EQ(iopk::SetBackend(backend), 0);
  sdrig::wire();
  EXPECT_EQ(sd::Init(0), 0);
  g_buf = iopk::AllocSysMemory(0, 0x1000, 0);
  // 336 samples = 12 blocks = 7 cycles of 1 kHz at 48 kHz; played an octave up.
  const std::vector<uint16_t> vag = sndfx::vag_encode_loop(sndfx::pcm_sine(336, 1000, 48000, 20000));
  std::memcpy(iop(g_buf), vag.data(), vag.size() * 2);
  // 12 blocks of 16 bytes, which is also three whole 64-byte transfer blocks, so nothing is
  // rounded up.
  EXPECT_EQ(vag.size() * 2, 192u);
  EXPECT_TRUE(sdrig::run_thread([] {
    sd::VoiceTrans(0, 0, g_buf, 0x20000, 192);
    // The data must be in sound memory before the voice starts to read it.
    sd::VoiceTransStatus(0, 1);
    sd::SetAddr(0x2000, 0x20000);
    sd::SetParam(0x0000, 0x3FFF);
    sd::SetParam(0x0100, 0x3FFF);
    // 12 semitones above the base note doubles the pitch to 0x2000, so the 1 kHz sine sounds at 2
    // kHz.
    sd::SetParam(0x0200, sd::Note2Pitch(60, 0, 72, 0));
    sd::SetParam(0x0300, 0x000F);
    sd::SetParam(0x0400, 0x0000);
    for (uint32_t id : {0x0980u, 0x0A80u, 0x0981u, 0x0A81u}) sd::SetParam(id, 0x3FFF);
    // Key-on comes last, since the voice starts with the address, pitch and envelope set by then.
    sd::SetSwitch(0x1500, 1);
  }));
  sdrig::rig().record = true;
  sdrig::run_for(ticks_for(48000 + 480));
  // Skips the first 480 frames, 10 ms, where the sound is still starting, and keeps exactly one
  // second. The factor 2 is for the two channels.
  std::vector<int16_t> out(sdrig::rig().out.begin() + 2 * 480, sdrig::rig().out.begin() + 2 * (480 + 48000));
  sdrig::unwire();
  return out;
}

TEST_F(SdTrans, LoopingVagThroughTheLibrarySoundsTheSameOnBothBackends) {
  // Each run wires a rig of its own, so the fixture's is taken down first. It is wired again
  // below, on backend 0, to give TearDown and later tests the usual state.
  sdrig::unwire();
  const std::vector<int16_t> fiber = play_vag_on(0);
  const std::vector<int16_t> thread = play_vag_on(1);
  iopk::Reset();
  iopk::SetBackend(0);
  sdrig::wire();
  ASSERT_EQ(fiber.size(), 2u * 48000);
  EXPECT_TRUE(fiber == thread);
  // The RMS of a sine is its peak divided by the square root of 2, here about 14142, and 2 percent
  // of that is allowed.
  const double want = 20000 / std::sqrt(2.0);
  for (int ch = 0; ch < 2; ++ch) {
    const sndfx::PcmStats st = sndfx::pcm_stats(fiber.data(), 48000, 2, ch);
    EXPECT_NEAR(st.rms, want, want * 0.02) << ch;
    // Searches 1500 to 2500 Hz in steps of 5. The tolerance is one step.
    EXPECT_NEAR(sndfx::pcm_dominant_freq(fiber.data(), 48000, 48000, 1500, 2500, 5, 2, ch), 2000, 5) << ch;
  }
}

}  // namespace
