#include "runtime/kernel/ps2c.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint64_t> g_fired;  // EE time of each delivered interrupt
void record_irq(int cause) {
  EXPECT_EQ(cause, 9);
  g_fired.push_back(ps2c_now());
}

class Ps2cTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ps2c_reset();
    g_fired.clear();
  }
  void TearDown() override { ps2c_reset(); }
  static void mode(uint32_t v) { ps2c_timer0_write(PS2C_T0_MODE, v); }
  static void comp(uint32_t v) { ps2c_timer0_write(PS2C_T0_COMP, v); }
  static uint32_t count() { return ps2c_timer0_read(PS2C_T0_COUNT); }
};

TEST_F(Ps2cTest, CompareInterruptsFallAtExactTimesForEveryClockSelect) {
  struct Case {
    uint32_t select;
    uint64_t div;
    uint32_t comp;
  };
  const Case cases[] = {{0, 2, 100}, {1, 32, 60000}, {2, 512, 7}, {3, 18743, 3}, {1, 32, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "select " << c.select << " comp " << c.comp);
    ps2c_reset();
    g_fired.clear();
    ps2c_advance_to(1000, 0, nullptr);  // start from a time that is not 0
    comp(c.comp);
    mode(0x1C0 | c.select);  // zero return, count, compare interrupt
    const uint64_t period = (c.comp + 1ull) * c.div;
    const uint64_t first = 1000 + c.comp * c.div + (c.comp == 0 ? c.div : 0);
    EXPECT_EQ(ps2c_advance_to(first - 1, 0, record_irq), 0);
    EXPECT_EQ(ps2c_advance_to(first + 2 * period, 0, record_irq), 3);
    ASSERT_EQ(g_fired.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_fired[i], first + i * period);
    EXPECT_EQ(ps2c_now(), first + 2 * period);
    EXPECT_EQ(ps2c_timer0_read(PS2C_T0_MODE) & 0xC00, 0x400u);  // equal flag, not overflow
  }
}

TEST_F(Ps2cTest, GameProgrammingGivesTwoOrThreeInterruptsPerVblank) {
  comp(60000);
  mode(0x1C1);
  int total = 0;
  for (uint64_t vb = 0; vb < 4; ++vb) {
    int n = ps2c_advance_to((vb + 1) * PS2C_EE_PER_VBLANK, 0, record_irq);
    EXPECT_TRUE(n == 2 || n == 3) << n;
    total += n;
  }
  ASSERT_EQ(static_cast<int>(g_fired.size()), total);
  for (size_t i = 0; i < g_fired.size(); ++i) EXPECT_EQ(g_fired[i], 1920000 + i * 1920032);
}

TEST_F(Ps2cTest, HandlerClearingTheFlagPutsTheNextInterruptOnePeriodLater) {
  static uint32_t count_in_handler;
  comp(10);
  mode(0x1C0);
  ps2c_advance_to(1000, 0, [](int) {
    count_in_handler = ps2c_timer0_read(PS2C_T0_COUNT);
    ps2c_timer0_write(PS2C_T0_MODE, ps2c_timer0_read(PS2C_T0_MODE) | 0x400);
    g_fired.push_back(ps2c_now());
  });
  EXPECT_EQ(count_in_handler, 10u);
  ASSERT_GE(g_fired.size(), 2u);
  EXPECT_EQ(g_fired[0], 20u);
  EXPECT_EQ(g_fired[1], 42u);
  EXPECT_EQ(ps2c_timer0_read(PS2C_T0_MODE) & 0x400, 0u);
}

TEST_F(Ps2cTest, CountWhileStoppedAndAcrossAClockChange) {
  ps2c_timer0_write(PS2C_T0_COUNT, 0x12345);  // stopped: just stored, low 16 bits
  EXPECT_EQ(count(), 0x2345u);
  ps2c_advance_to(5000, 0, nullptr);
  EXPECT_EQ(count(), 0x2345u);

  ps2c_timer0_write(PS2C_T0_COUNT, 0);
  mode(0x80);  // count at 2 cycles per tick
  ps2c_advance_to(5000 + 200, 0, nullptr);
  EXPECT_EQ(count(), 100u);
  mode(0x82);  // 512 cycles per tick: the count carries on from 100
  EXPECT_EQ(count(), 100u);
  ps2c_advance_to(5200 + 512 * 3 + 511, 0, nullptr);
  EXPECT_EQ(count(), 103u);
  ps2c_timer0_write(PS2C_T0_COUNT, 7);  // counting: moves the base
  EXPECT_EQ(count(), 7u);
  mode(0x02);  // stop: the count is held
  ps2c_advance_to(ps2c_now() + 100000, 0, nullptr);
  EXPECT_EQ(count(), 7u);
  EXPECT_EQ(ps2c_timer0_read(0x30), 0u);
}

TEST_F(Ps2cTest, FlagsAreClearedOnlyByWritingOne) {
  comp(0);
  mode(0x380);  // both interrupts, no zero return: overflow at 65535, compare at 0
  ps2c_advance_to(2 * 65536 * 2, 0, nullptr);
  ASSERT_EQ(ps2c_timer0_read(PS2C_T0_MODE) & 0xC00, 0x400u);  // compare wins when both are on
  ps2c_timer0_write(PS2C_T0_MODE, 0x280);                     // overflow only
  ps2c_advance_to(ps2c_now() + 65536 * 2, 0, nullptr);
  EXPECT_EQ(ps2c_timer0_read(PS2C_T0_MODE) & 0xC00, 0xC00u);
  mode(0x280);  // both flag bits 0: both stay
  EXPECT_EQ(ps2c_timer0_read(PS2C_T0_MODE) & 0xC00, 0xC00u);
  mode(0x680);  // bit 10: equal flag cleared, overflow kept
  EXPECT_EQ(ps2c_timer0_read(PS2C_T0_MODE), 0xA80u);
  mode(0xFFFFF880);  // upper bits are never stored
  EXPECT_EQ(ps2c_timer0_read(PS2C_T0_MODE), 0x080u);
}

TEST_F(Ps2cTest, PeriodRules) {
  // Zero return with COMP 0: a plain 16-bit count, yet an enabled interrupt falls due every tick.
  comp(0);
  mode(0x1C0);
  ps2c_advance_to(2 * 70000, 0, nullptr);
  EXPECT_EQ(count(), 70000u & 0xFFFF);
  EXPECT_EQ(ps2c_advance_to(ps2c_now() + 10, 0, record_irq), 5);

  // Overflow only, no zero return: at count 65535, every 65536 ticks.
  ps2c_reset();
  g_fired.clear();
  mode(0x280);
  ps2c_advance_to(3 * 65536 * 2, 0, record_irq);
  ASSERT_EQ(g_fired.size(), 3u);
  EXPECT_EQ(g_fired[0], 65535u * 2);
  EXPECT_EQ(g_fired[1], 65535u * 2 + 65536 * 2);

  // Counting without an interrupt bit: nothing ever falls due.
  ps2c_reset();
  mode(0x80);
  EXPECT_EQ(ps2c_advance_to(~0ull >> 8, 0, record_irq), 0);
}

TEST_F(Ps2cTest, CountAheadOfTheClockStillReachesItsCompare) {
  // Started at time 0 with a count past COMP: the count's zero lies before time 0, and the
  // compare value comes only after the 16-bit wrap.
  ps2c_timer0_write(PS2C_T0_COUNT, 100);
  comp(50);
  mode(0x180);  // 2 cycles per tick, compare interrupt, no zero return
  EXPECT_EQ(count(), 100u);
  EXPECT_EQ(ps2c_advance_to(PS2C_EE_PER_VBLANK, 0, record_irq), 37);
  ASSERT_FALSE(g_fired.empty());
  EXPECT_EQ(g_fired[0], (65536u - 100 + 50) * 2);
  EXPECT_EQ(g_fired[1], g_fired[0] + 65536u * 2);
}

TEST_F(Ps2cTest, AdvanceNeverGoesBackAndSingleFiresAtMostOnce) {
  comp(0);
  mode(0x1C0);
  ps2c_advance_to(100, 1, record_irq);
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0], 100u);  // single: delivered with the clock at the target
  EXPECT_EQ(ps2c_advance_to(50, 0, record_irq), 0);
  EXPECT_EQ(ps2c_now(), 100u);
  EXPECT_EQ(ps2c_advance_to(200, 1, nullptr), 1);  // null irq: the flag still updates
  EXPECT_EQ(ps2c_now(), 200u);
}

TEST_F(Ps2cTest, FieldToggles) {
  EXPECT_EQ(ps2c_gs_field(), 0u);
  ps2c_toggle_field();
  EXPECT_EQ(ps2c_gs_field(), 1u);
  ps2c_toggle_field();
  EXPECT_EQ(ps2c_gs_field(), 0u);
}

}  // namespace
