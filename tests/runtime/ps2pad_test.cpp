// Console pad service: read formats, port rules, motor bytes and the trace lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/sdk/sif.h"
#include "runtime/input/ps2pad.h"
#include "runtime/log/log.h"

namespace {

std::vector<std::string> g_lines;

// State behind the service outlives a test, so the fixture resets trace and pads on both sides of
// each test. Tracing stays off unless a test calls trace_on.
class Ps2Pad : public ::testing::Test {
 protected:
  void SetUp() override {
    trace_reset_for_test();
    ps2pad_reset();
    g_lines.clear();
  }
  void TearDown() override {
    trace_reset_for_test();
    ps2pad_reset();
  }
  static void trace_on() {
    // The lambda captures nothing and so can only reach a namespace-level vector. emplace_back
    // builds a string from the line, so nothing depends on the pointer after the call.
    pad_trace_set_sink([](const char* line) { g_lines.emplace_back(line); });
  }
  uint8_t buf[32];
};

TEST_F(Ps2Pad, DigitalReadIsActiveLowWithSticksRightFirst) {
  const PadFrame f = {0x0003 | 0x1000, 0x11, 0x22, 0x33, 0x44};  // L2, R2, up
  ps2pad_latch(0, &f);
  // The 0xAA fill makes the zero check below meaningful: bytes 8 to 31 are zero only if the read
  // itself wrote them.
  std::fill(std::begin(buf), std::end(buf), 0xAA);
  ASSERT_EQ(scePadRead(0, 0, buf), 8);
  // Buttons 0x1003 go out inverted, high byte first: ~0x10 is 0xEF and ~0x03 is 0xFC. The right
  // stick (33 44) then comes before the left (11 22).
  const uint8_t want[8] = {0x00, 0x73, 0xEF, 0xFC, 0x33, 0x44, 0x11, 0x22};
  EXPECT_EQ(0, std::memcmp(buf, want, 8));
  for (int i = 8; i < 32; ++i) EXPECT_EQ(buf[i], 0) << i;
}

TEST_F(Ps2Pad, PressureModeAddsTwelvePressureBytes) {
  const PadFrame f = {0x0040 | 0x0003, 0x80, 0x80, 0x80, 0x80};  // cross, L2, R2
  ps2pad_latch(0, &f);
  // The port number's low bit selects the record: port 2 switches port 0.
  EXPECT_EQ(scePadEnterPressMode(2, 0), 1);
  ASSERT_EQ(scePadRead(0, 0, buf), 20);
  EXPECT_EQ(buf[1], 0x79);
  EXPECT_EQ(buf[2], 0xFF);
  EXPECT_EQ(buf[3], 0xBC);
  // Pressure bytes start at offset 8. Offset 14 answers to bit 6, offset 18 to bit 0 and offset 19
  // to bit 1, the three bits latched above.
  for (int i = 8; i < 20; ++i) EXPECT_EQ(buf[i], (i == 14 || i == 18 || i == 19) ? 0xFF : 0) << i;

  // Every pressure byte follows its own button bit.
  const int bit_of_byte[12] = {13, 15, 12, 14, 4, 5, 6, 7, 2, 3, 0, 1};
  // One button is held per pass. At i = 6 the frame is 1 << 6 = 0x0040, so only buf[14] may be
  // 0xFF. Bits 8 to 11 have no pressure byte and are not in the table.
  for (int i = 0; i < 12; ++i) {
    const PadFrame one = {static_cast<uint16_t>(1u << bit_of_byte[i]), 0x80, 0x80, 0x80, 0x80};
    ps2pad_latch(0, &one);
    scePadRead(0, 0, buf);
    for (int j = 0; j < 12; ++j) EXPECT_EQ(buf[8 + j], j == i ? 0xFF : 0) << i << " " << j;
  }
  // Leaving through port 0 undoes the mode entered through port 2, and the read shrinks from 20
  // bytes back to 8.
  EXPECT_EQ(scePadExitPressMode(0, 0), 1);
  EXPECT_EQ(scePadRead(0, 0, buf), 8);
}

TEST_F(Ps2Pad, PortOneReadsAsNoPadUntilConnected) {
  const PadFrame f = {0x0800, 1, 2, 3, 4};
  // This frame arrives while port 1 is unplugged, yet it is kept: after connecting, buf[2] reads
  // 0xF7, the inverse of 0x08, with no second latch.
  ps2pad_latch(1, &f);
  EXPECT_EQ(scePadRead(1, 0, buf), 0);
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_EQ(scePadGetState(1, 0), 0);
  EXPECT_EQ(scePadInfoMode(1, 0, 1, 0), 0);

  // A connected value of 5 counts as plugged in just as 1 would.
  ps2pad_set_connected(1, 5);
  EXPECT_EQ(scePadGetState(1, 0), 6);
  ASSERT_EQ(scePadRead(1, 0, buf), 8);
  EXPECT_EQ(buf[1], 0x73);
  EXPECT_EQ(buf[2], 0xF7);

  // Port 0 cannot be unplugged; ports above 1 never hold a pad.
  ps2pad_set_connected(0, 0);
  EXPECT_EQ(scePadGetState(0, 0), 6);
  // Reads and state queries do not fold the port to its low bit as scePadEnterPressMode does, so
  // port 2 is not an alias of port 0 here.
  for (int port : {2, 7, -1}) {
    EXPECT_EQ(scePadRead(port, 0, buf), 0);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(scePadGetState(port, 0), 0);
  }
  EXPECT_EQ(scePadRead(0, 0, nullptr), 0);
}

TEST_F(Ps2Pad, InfoTables) {
  struct Case {
    int port, a, b, want_mode, want_act;
  };
  // InfoMode(port, 0, a, b) and InfoAct(port, 0, a, b).
  const Case cases[] = {
      {0, 1, 0, 7, 1},    {0, 4, -1, 2, 0},  {0, 4, 0, 4, 0},  {0, 4, 1, 7, 0},
      {0, 2, 0, 0, 0},    {0, -1, 0, 0, 2},  {0, 0, 0, 0, 0},  {0, 0, 3, 0, 1},
      {0, 1, 2, 7, 0},    {0, 0, 4, 0, 0},   {0, 2, 1, 0, 0},  {3, 1, 0, 0, 0},
  };
  // Each row feeds the same a and b to both queries. With a = 4, InfoMode gives 2, 4 and 7 for b =
  // -1, 0 and 1, while InfoAct gives 0 for all three. The port 3 row repeats arguments that yield
  // 7 and 1 on port 0.
  for (const Case& c : cases) {
    EXPECT_EQ(scePadInfoMode(c.port, 0, c.a, c.b), c.want_mode) << c.port << " " << c.a << " " << c.b;
    EXPECT_EQ(scePadInfoAct(c.port, 0, c.a, c.b), c.want_act) << c.port << " " << c.a << " " << c.b;
  }
  EXPECT_EQ(scePadInfoAct(0, 0, 1, 0), 1);
  EXPECT_EQ(scePadInit(0), 1);
  EXPECT_EQ(scePadPortOpen(0, 0, buf), 1);
  EXPECT_EQ(scePadGetReqState(0, 0), 0);
  EXPECT_EQ(scePadInfoPressMode(0, 0), 1);
  EXPECT_EQ(scePadSetMainMode(0, 0, 1, 3), 1);
}

TEST_F(Ps2Pad, MotorBytesFlowBackToTheHost) {
  const uint8_t direct[6] = {1, 0xC8, 0xFF, 0xFF, 0xFF, 0xFF};
  // The two blocks differ in their first bytes, so mixing up direct and align would fail the
  // comparisons below.
  const uint8_t align[6] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(scePadSetActDirect(1, 0, direct), 1);
  EXPECT_EQ(scePadSetActAlign(1, 0, align), 1);
  EXPECT_EQ(scePadSetActDirect(2, 0, direct), 1);  // dropped
  // Null data still answers 1 but leaves port 0's bytes at zero, as the loop over d confirms.
  EXPECT_EQ(scePadSetActDirect(0, 0, nullptr), 1);
  uint8_t d[6], a[6];
  ASSERT_EQ(ps2pad_get_act(1, d, a), 1);
  EXPECT_EQ(0, std::memcmp(d, direct, 6));
  EXPECT_EQ(0, std::memcmp(a, align, 6));
  ASSERT_EQ(ps2pad_get_act(0, d, nullptr), 1);
  for (uint8_t b : d) EXPECT_EQ(b, 0);
  EXPECT_EQ(ps2pad_get_act(2, d, a), 0);
}

TEST_F(Ps2Pad, TraceLinesAndLatchDeduplication) {
  trace_on();
  const PadFrame f = {0x0040, 0x80, 0x81, 0x82, 0x83};
  ps2pad_latch(0, &f);
  ps2pad_latch(0, &f);
  const PadFrame neutral = PAD_NEUTRAL;
  ps2pad_latch(1, &neutral);  // same as the start: no line
  // Connecting changes the state that is compared, so one p2 line appears although the frame is
  // still neutral. The second neutral latch after it adds nothing.
  ps2pad_set_connected(1, 1);
  ps2pad_latch(1, &neutral);
  ps2pad_latch(1, &neutral);
  scePadInfoMode(0, 0, 4, -1);
  const uint8_t act[6] = {1, 2, 3, 4, 5, 6};
  scePadSetActDirect(0, 0, act);
  char want_act[160];
  // The expected line is built at run time because it holds the low 32 bits of the address of act,
  // which can differ between runs.
  std::snprintf(want_act, sizeof want_act,
                "0 PAD SetActDirect port=0 slot=0 data=%08x -> 1 act 010203040506 crc %08x",
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(act)), disc_crc32(act, 6));
  scePadRead(5, 1, nullptr);
  const std::vector<std::string> want = {
      "0 L1 0040 80 81 82 83",
      "0 L1 p2 1 0000 80 80 80 80",
      "0 PAD InfoMode port=0 slot=0 term=4 offs=-1 -> 2",
      want_act,
      "0 PAD Read port=5 slot=1 buf=00000000 -> 0",
  };
  EXPECT_EQ(g_lines, want);
}

}  // namespace
