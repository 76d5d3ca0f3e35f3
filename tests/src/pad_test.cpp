// Pad libraries over the console pad service: the maker's per-slot state machine, edge and
// key-repeat bits, motors, and the game's pad table with its neutral record and compact form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/tqlibpad/tqpad.h"
#include "runtime/input/ps2pad.h"
#include "runtime/log/log.h"
#include "src/lib/pad.h"

namespace {

// PadFrame button bits (the console's order) of the buttons the tests press.
constexpr uint16_t F_START = 1u << 11;
constexpr uint16_t F_CROSS = 1u << 6;
constexpr uint16_t F_UP = 1u << 12;

std::vector<std::string> g_lines;

int count_lines(const char* what) {
  int n = 0;
  for (const std::string& l : g_lines) n += l.find(what) != std::string::npos;
  return n;
}

class Pad : public ::testing::Test {
 protected:
  void SetUp() override {
    trace_reset_for_test();
    ps2pad_reset();
    tqpad_reset();
    g_lines.clear();
    pad_trace_set_sink([](const char* line) { g_lines.emplace_back(line); });
    Pad_Init();
  }
  void TearDown() override {
    trace_reset_for_test();
    ps2pad_reset();
    tqpad_reset();
  }
  static TqPadSlot& slot(int port) { return __PADMNG.slot[port][0]; }
  // One frame: latch the host's frame for port 0, then the game's per-frame read.
  static void frame(uint16_t buttons, uint8_t lx = 0x80, uint8_t ly = 0x80) {
    const PadFrame f = {buttons, lx, ly, 0x80, 0x80};
    ps2pad_latch(0, &f);
    Pad_UpdateData();
  }
  // Port 0 from its first frame to reading: 0, 70, 254, 200, 201 and on into the read.
  static void ready() {
    for (int i = 0; i < 5; ++i) frame(0);
    ASSERT_EQ(slot(0).state, TQPAD_ST_ANALOG);
    ASSERT_EQ(slot(0).aligned, 1);
  }
};

TEST_F(Pad, StatesRunOnceThroughTheMotorAlignmentThenRead) {
  const uint8_t want[] = {70, 254, 200, 201, 254, 254, 254, 254};
  const uint8_t cur_mode[] = {0xFF, 0xFF, 1, 1, 1, 1, 1, 1};
  for (size_t i = 0; i < sizeof want; ++i) {
    g_lines.clear();
    frame(F_CROSS, 0x10, 0xF0);
    EXPECT_EQ(slot(0).state, want[i]) << i;
    EXPECT_EQ(tqpad_PadGetCurrentMode(0, 0), cur_mode[i]) << i;
    EXPECT_EQ(count_lines("SetActAlign"), i == 3 ? 1 : 0) << i;
    EXPECT_EQ(count_lines("Read port=0"), i >= 4 ? 1 : 0) << i;
  }
  EXPECT_EQ(slot(0).flags, TQPAD_CAN_ANALOG | TQPAD_HAS_MOTORS | TQPAD_CAN_PRESSURE);
  EXPECT_EQ(slot(0).motors, 2);
  uint8_t align[6];
  ps2pad_get_act(0, nullptr, align);
  const uint8_t want_align[6] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(align, want_align, 6));

  // Active-low bits turned active-high, sticks right-first, the status and mode bytes.
  const TqPadData* d = tqpad_PadRead(0, 0);
  EXPECT_EQ(d, &slot(0).data);
  EXPECT_EQ(d->status, 0);
  EXPECT_EQ(d->mode, 0x73);
  EXPECT_EQ(d->on, TQPAD_CROSS);
  EXPECT_EQ(d->lx, 0x10);
  EXPECT_EQ(d->ly, 0xF0);
  EXPECT_EQ(d->rx, 0x80);
  EXPECT_EQ(Pad_GetOnBits(0), TQPAD_CROSS);
  EXPECT_EQ(Pad_IsOn(0, TQPAD_CROSS | TQPAD_START), 1);
  EXPECT_EQ(Pad_IsOn(0, TQPAD_START), 0);
  EXPECT_EQ(Pad_GetL3h(0), 0x10);
  EXPECT_EQ(Pad_GetL3v(0), 0xF0);
  EXPECT_EQ(Pad_GetR3h(0), 0x80);
  EXPECT_EQ(Pad_GetR3v(0), 0x80);
}

TEST_F(Pad, HeldFaceButtonRepeatsAfterThirtyFramesThenEveryThree) {
  ready();
  std::vector<int> trig, rep, start_trig, start_rep;
  for (int f = 1; f <= 40; ++f) {
    frame(F_CROSS | F_START);
    if (Pad_IsTrigger(0, TQPAD_CROSS)) trig.push_back(f);
    if (s_padd[0].repeat & TQPAD_CROSS) rep.push_back(f);
    if (Pad_GetTriggerBits(0) & TQPAD_START) start_trig.push_back(f);
    if (s_padd[0].repeat & TQPAD_START) start_rep.push_back(f);
  }
  EXPECT_EQ(trig, std::vector<int>{1});
  EXPECT_EQ(rep, (std::vector<int>{1, 31, 34, 37, 40}));
  EXPECT_EQ(start_trig, std::vector<int>{1});
  EXPECT_TRUE(start_rep.empty());

  // Released, then pressed again: a fresh first delay.
  frame(0);
  EXPECT_EQ(s_padd[0].repeat, 0);
  frame(F_CROSS);
  EXPECT_EQ(s_padd[0].trigger, TQPAD_CROSS);
  EXPECT_EQ(s_padd[0].repeat, TQPAD_CROSS);
  frame(F_CROSS);
  EXPECT_EQ(s_padd[0].trigger, 0);
  EXPECT_EQ(s_padd[0].repeat, 0);
}

TEST_F(Pad, ChangedModeNibbleSendsTheSlotBackWithoutUpdatingTheRecord) {
  ready();
  frame(F_CROSS, 0x20, 0x30);
  const TqPadData before = slot(0).data;
  slot(0).mode_nibble = 4;  // last good read came from a digital controller
  frame(F_UP, 0x90, 0x90);
  EXPECT_EQ(slot(0).state, TQPAD_ST_FIND);
  EXPECT_EQ(slot(0).mode_nibble, 7);
  EXPECT_EQ(0, std::memcmp(&slot(0).data, &before, 32));
  // Found again, and the motors aligned again since the mode changed.
  g_lines.clear();
  for (int i = 0; i < 5; ++i) frame(F_UP, 0x90, 0x90);
  EXPECT_EQ(count_lines("SetActAlign"), 1);
  EXPECT_EQ(slot(0).state, TQPAD_ST_ANALOG);
  EXPECT_EQ(Pad_GetOnBits(0), TQPAD_UP);
}

TEST_F(Pad, MotorBytesAreSentEveryFrameOnlyWhileThePadIsStable) {
  ps2pad_set_connected(1, 1);
  ready();
  ASSERT_EQ(slot(1).state, TQPAD_ST_ANALOG);
  tqpad_PadSetVibra(0, 0, 200);
  tqpad_PadSetVibra(1, 0, 200);
  EXPECT_EQ(slot(1).act[0], 1);
  EXPECT_EQ(slot(1).act[1], 200);
  for (int i = 0; i < 3; ++i) {
    g_lines.clear();
    frame(0);
    EXPECT_EQ(count_lines("SetActDirect port=0"), 1) << i;
    EXPECT_EQ(count_lines("SetActDirect port=1"), 1) << i;
  }
  const uint8_t want[6] = {1, 200, 0, 0, 0, 0};
  for (int port = 0; port < 2; ++port) {
    uint8_t direct[6];
    ps2pad_get_act(port, direct, nullptr);
    EXPECT_EQ(0, std::memcmp(direct, want, 6)) << port;
  }

  // Gone: state 0, no pad in the game's table, nothing sent.
  ps2pad_set_connected(1, 0);
  g_lines.clear();
  frame(0);
  frame(0);
  EXPECT_EQ(slot(1).state, TQPAD_ST_FIND);
  EXPECT_EQ(count_lines("SetActDirect port=1"), 0);
  EXPECT_EQ(tqpad_PadGetCurrentMode(1, 0), TQPAD_MODE_NONE);

  tqpad_PadSetVibra(1, 0, 0);
  EXPECT_EQ(slot(1).act[0], 0);
  EXPECT_EQ(slot(1).act[1], 0);
}

TEST_F(Pad, MissingPortReadsNeutral) {
  ready();
  frame(F_CROSS, 0x00, 0xFF);
  const uint8_t* e = reinterpret_cast<const uint8_t*>(&s_padd[1]);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(e[i], (i >= 4 && i <= 7) ? 0x80 : 0) << i;
  uint16_t c[2];
  Pad_GetCompactData(1, c);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 0x8888);
  uint16_t n[2] = {0xFFFF, 0xFFFF};
  Pad_NeutralDataCompact(n);
  EXPECT_EQ(0, std::memcmp(n, c, 4));

  // Port 0: left stick in the low nibbles, right stick in the high ones.
  s_padd[0].rx = 0x3F;
  s_padd[0].ry = 0xC1;
  Pad_GetCompactData(0, c);
  EXPECT_EQ(c[0], TQPAD_CROSS);
  EXPECT_EQ(c[1], 0xC3F0);

  Pad_ClearData();
  EXPECT_EQ(Pad_GetL3v(0), 0);
  EXPECT_EQ(s_isPadOpened, 1);
  Pad_SetSplit(1);
  EXPECT_EQ(s_isSplit, 1);
  Pad_Init();
  EXPECT_EQ(s_isSplit, 0);
}

TEST_F(Pad, DigitalBitsFromTheLeftStick) {
  struct Case {
    uint8_t lx, ly;
    uint16_t word, want;
  } cases[] = {
      {0x00, 0xFF, 0, TQPAD_LEFT | TQPAD_DOWN},
      {0x80, 63, 0, TQPAD_UP},
      {0x80, 64, 0, 0},
      {0x80, 192, 0, 0},
      {0x80, 193, 0, TQPAD_DOWN},
      {63, 0x80, 0, TQPAD_LEFT},
      {64, 0x80, 0, 0},
      {193, 0x80, 0, TQPAD_RIGHT},
      {0x00, 0x00, TQPAD_CROSS, TQPAD_CROSS | TQPAD_UP | TQPAD_LEFT},
      // A d-pad direction already held keeps the stick from adding the opposite one.
      {0x80, 0x00, TQPAD_DOWN, TQPAD_DOWN},
      {0x80, 0xFF, TQPAD_UP, TQPAD_UP},
      {0x00, 0x80, TQPAD_RIGHT, TQPAD_RIGHT},
      {0xFF, 0x80, TQPAD_LEFT, TQPAD_LEFT},
      {0xFF, 0xFF, TQPAD_UP | TQPAD_LEFT, TQPAD_UP | TQPAD_LEFT},
  };
  for (const Case& c : cases) {
    s_padd[1].lx = c.lx;
    s_padd[1].ly = c.ly;
    EXPECT_EQ(Pad_AssignDigitalToAnalog(1, c.word), c.want) << int(c.lx) << "," << int(c.ly);
  }
}

TEST_F(Pad, AnalogRequestNeedsAFoundPadAndIsConsumedByTheAnalogState) {
  EXPECT_EQ(tqpad_PadModeAnalog(0, 0, 3), 0);  // nothing found yet
  frame(0);
  frame(0);
  ASSERT_EQ(slot(0).state, TQPAD_ST_ANALOG);
  EXPECT_EQ(tqpad_PadModeAnalog(0, 0, 3), 1);
  EXPECT_EQ(slot(0).req_mode, TQPAD_MODE_ANALOG);
  EXPECT_EQ(slot(0).lock, 3);
  frame(0);
  EXPECT_EQ(slot(0).req_mode, TQPAD_MODE_NONE);
}

}  // namespace
