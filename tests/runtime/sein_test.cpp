/*
 * Runs the sein message builders on a small stream table in IOP memory and checks return codes,
 * written bytes and the used count. The fixture lays out the table and one buffer, and a builder
 * follows the table's addresses to that buffer. A successful call appends a 6-byte header and a
 * body and raises the used count; a rejected one must leave the count as it was. Tests rebuild the
 * table whenever they need another capacity or a fresh start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "runtime/iop/iopk.h"
#include "runtime/iop/sein/sein.h"

namespace {

// A stream table with one output buffer, built at the top of IOP memory's first megabyte.
class Sein : public ::testing::Test {
 protected:
  static constexpr uint32_t kTable = 0x100000, kBuf = 0x100100;
  void SetUp() override { Reset(1032, 0); }
  // The buffer begins with two words, capacity and used, and messages follow at offset 8. The used
  // count leaves out those 8 bytes.
  void Reset(uint32_t cap, uint32_t used) {
    std::memset(iopk::Ram() + kTable, 0, 0x1000);
    // Links are IOP addresses, not host pointers: word 1 leads to offset 20 (word 5), word 8 to
    // offset 36 (word 9), and the word after that holds the buffer address.
    const uint32_t words[] = {2, kTable + 20, 0, 0, 0, 0, 0, 1, kTable + 36, 0, kBuf};
    std::memcpy(iopk::Ram() + kTable, words, sizeof words);
    std::memcpy(iopk::Ram() + kBuf, &cap, 4);
    std::memcpy(iopk::Ram() + kBuf + 4, &used, 4);
  }
  uint32_t Used() {
    uint32_t u;
    std::memcpy(&u, iopk::Ram() + kBuf + 4, 4);
    return u;
  }
  // Skips the 8 buffer bytes and the 6-byte message header. At least from + 6 bytes must be in
  // use, otherwise the range would run backwards.
  std::vector<uint8_t> Body(uint32_t from) {
    return std::vector<uint8_t>(iopk::Ram() + kBuf + 8 + from + 6, iopk::Ram() + kBuf + 8 + Used());
  }
};

TEST_F(Sein, BuildersWriteTheirBodies) {
  const uint32_t t = kTable;
  struct Case {
    const char* name;
    std::function<int()> call;
    int result;
    std::vector<uint8_t> body;
  };
  // Times and some LFO values are written in 7-bit groups, highest first, with the top bit set on
  // all but the last: 200 = 1 * 128 + 72 gives 0x81, 0x48. The pitch in PitchOn goes low group
  // first: 0x1FFF gives 0x7F, 0x3F.
  const Case cases[] = {
      {"NoteOn", [&] { return sein::NoteOn(t, 0, 7, 2, 3, 60, 100, 64); }, 0, {0xA2, 3, 60, 100, 64, 0, 0}},
      {"NoteOn b16", [&] { return sein::NoteOn(t, 0, 7, 16, 3, 60, 100, 64); }, -1, {}},
      {"PitchOn", [&] { return sein::PitchOn(t, 0, 7, 1, 3, 60, 100, 64, 0x1FFF); }, 0,
       {0xA1, 3, 60, 100, 64, 0x7F, 0x3F}},
      {"NoteOn90", [&] { return sein::NoteOn90(t, 0, 7, 1, 3, 60, 100, 64); }, 0,
       {0x91, 0xA1, 3, 60, 100, 64, 0, 0}},
      {"PutMsg", [&] { return sein::PutMsg(t, 0, 7, 0x443322A5, 0x99887766); }, 0,
       {0xA5, 0x22, 0x33, 0x44, 0x66, 0x77, 0x88}},
      {"PutMsg 90", [&] { return sein::PutMsg(t, 0, 7, 0x90, 0); }, -1, {}},
      {"AllNoteOff", [&] { return sein::AllNoteOff(t, 0, 7); }, 0, {0xC0, 0x1F}},
      {"AllNoteOffMask", [&] { return sein::AllNoteOffMask(t, 0, 7, 0x04030201, 0x08070605); }, 0,
       {0xC0, 0x1E, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"TimeVolume 0", [&] { return sein::TimeVolume(t, 0, 7, 0, 1, 2, 0, 90); }, 0, {0xB0, 1, 2, 7, 0x00, 90, 0}},
      {"TimeVolume 200", [&] { return sein::TimeVolume(t, 0, 7, 0, 1, 2, 200, 90); }, 0,
       {0xB0, 1, 2, 7, 0x81, 0x48, 90, 0}},
      {"TimePanpot", [&] { return sein::TimePanpot(t, 0, 7, 0, 1, 2, 1, 30, 13); }, 0, {0xB0, 1, 2, 13, 1, 30, 0}},
      {"TimePanpot 11", [&] { return sein::TimePanpot(t, 0, 7, 0, 1, 2, 1, 30, 11); }, -1, {}},
      {"TimePitch", [&] { return sein::TimePitch(t, 0, 7, 0, 1, 2, 1, 0x1234, 14); }, 0,
       {0xB0, 1, 2, 14, 1, 0x34, 0x12}},
      {"PitchLFO 18", [&] { return sein::PitchLFO(t, 0, 7, 0, 1, 2, 1000, 18); }, 0, {0xB0, 1, 2, 18, 0x87, 0x68}},
      {"PitchLFO 16", [&] { return sein::PitchLFO(t, 0, 7, 0, 1, 2, 0x0102, 16); }, 0, {0xB0, 1, 2, 16, 2, 1}},
      {"AmpLFO 34 big", [&] { return sein::AmpLFO(t, 0, 7, 0, 1, 2, 0xF0000000u, 34); }, 0,
       {0xB0, 1, 2, 34, 0x8F, 0x80, 0x80, 0x80, 0x00}},
      {"AmpLFO 35", [&] { return sein::AmpLFO(t, 0, 7, 0, 1, 2, 1, 35); }, -1, {}},
      {"output 1", [&] { return sein::AllNoteOff(t, 1, 7); }, -1, {}},
      {"table 0", [&] { return sein::AllNoteOff(0, 0, 7); }, -1, {}},
  };
  for (const Case& c : cases) {
    Reset(1032, 0);
    EXPECT_EQ(c.call(), c.result) << c.name;
    // Body() is only valid after a success, because a rejected call leaves nothing in use.
    if (c.result == 0) {
      EXPECT_EQ(Body(0), c.body) << c.name;
      EXPECT_EQ(iopk::Ram()[kBuf + 8], 0xFE) << c.name;
      EXPECT_EQ(iopk::Ram()[kBuf + 10], 7) << c.name;
    } else {
      EXPECT_EQ(Used(), 0u) << c.name;
    }
  }
}

TEST_F(Sein, CapacityCountsBothHeaders) {
  Reset(32, 10);
  EXPECT_EQ(sein::NoteOn(kTable, 0, 1, 0, 0, 60, 100, 64), 0);  // 10 + 7 + 14 = 31
  EXPECT_EQ(Used(), 23u);
  // The message needs 6 + 2 bytes, and 23 + 8 = 31 would fit in 32; counting the buffer's own 8
  // bytes makes it 39, so it is refused.
  EXPECT_EQ(sein::AllNoteOff(kTable, 0, 1), -1);
  EXPECT_EQ(Used(), 23u);
}

TEST_F(Sein, InitChecksTheTable) {
  EXPECT_EQ(sein::Init(kTable), 0);
  EXPECT_EQ(sein::Init(0), -1);
  // Seven bytes cannot even hold the capacity and used words.
  Reset(7, 0);
  EXPECT_EQ(sein::Init(kTable), -1);
  Reset(8, 0);
  iopk::Ram()[kTable] = 1;  // one group only
  EXPECT_EQ(sein::Init(kTable), -1);
}

}  // namespace
