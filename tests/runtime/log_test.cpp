// Log line, trace channels, sound record, CRC-32 and the PNG writer.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/log/log.h"
#include "tests/support/tempdir.h"

namespace {
// The cast to uint8_t comes before the widening: where char is signed, a byte such as 0xFF would
// otherwise extend its sign over the higher bits. The caller must make sure that at + 3 is inside
// s, since operator[] checks nothing.
uint32_t be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}
uint32_t le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | (uint32_t(uint8_t(s[at + 1])) << 8) |
         (uint32_t(uint8_t(s[at + 2])) << 16) | (uint32_t(uint8_t(s[at + 3])) << 24);
}

struct Png {
  uint32_t width = 0, height = 0;
  // Stays -1 when no IHDR chunk is met, a value no header byte can give.
  int color_type = -1;
  std::string idat;
  std::vector<std::string> chunk_types;
  // Starts true and is only ever cleared, so one bad chunk marks the whole file.
  bool crcs_ok = true;
};

// A strict little reader: every chunk's CRC is checked.
Png parse_png(const std::string& f) {
  Png p;
  EXPECT_EQ(f.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  size_t at = 8;
  // A chunk takes 12 bytes besides its data: length, type and CRC, four each. An empty IEND is
  // exactly 12, hence <= and not <.
  while (at + 12 <= f.size()) {
    uint32_t len = be32(f, at);
    std::string type = f.substr(at + 4, 4);
    std::string data = f.substr(at + 8, len);
    uint32_t crc = be32(f, at + 8 + len);
    // The PNG CRC covers the type and the data but not the length field.
    std::string td = type + data;
    if (crc != crc32(0, reinterpret_cast<const Bytef*>(td.data()), static_cast<uInt>(td.size())))
      p.crcs_ok = false;
    p.chunk_types.push_back(type);
    if (type == "IHDR") {
      p.width = be32(data, 0);
      p.height = be32(data, 4);
      p.color_type = uint8_t(data[9]);
    } else if (type == "IDAT") {
      // The zlib stream may be spread over several IDAT chunks, so it can only be inflated once
      // they are joined.
      p.idat += data;
    }
    at += 12 + len;
  }
  return p;
}

std::string inflate_all(const std::string& z) {
  std::string out(1 << 22, '\0');
  // Goes in as the room in out and comes back as the number of bytes written. uncompress needs
  // room for the whole result; 4 MiB is ample for the largest image here, 200,000 bytes.
  uLongf n = out.size();
  int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(z.data()), z.size());
  EXPECT_EQ(rc, Z_OK);
  out.resize(n);
  return out;
}

// The sink is a plain function pointer and cannot capture, so the lines it receives go to a global
// that SetUp empties.
std::vector<std::string> g_lines;
void collect(const char* line) { g_lines.emplace_back(line); }
}  // namespace

class LogTest : public ::testing::Test {
 protected:
  // A channel decides once whether it is on, so both the remembered state and the variables must
  // go. Otherwise a result would depend on an earlier test or on the shell's environment.
  void SetUp() override {
    trace_reset_for_test();
    for (const char* v : {"YRBO_DISC_TRACE", "YRBO_PAD_TRACE", "YRBO_SND_TRACE", "YRBO_MC_TRACE", "YRBO_SND_REC"})
      unsetenv(v);
    g_lines.clear();
  }
  void TearDown() override {
    trace_reset_for_test();
    for (const char* v : {"YRBO_DISC_TRACE", "YRBO_PAD_TRACE", "YRBO_SND_TRACE", "YRBO_MC_TRACE", "YRBO_SND_REC"})
      unsetenv(v);
  }
};

TEST_F(LogTest, Crc32CheckValues) {
  EXPECT_EQ(disc_crc32("123456789", 9), 0xCBF43926u);
  // With no input, the initial and the final inversion of CRC-32 cancel out, leaving 0.
  EXPECT_EQ(disc_crc32("", 0), 0u);
  EXPECT_EQ(disc_crc32("a", 1), 0xE8B7BE43u);
}

TEST_F(LogTest, ChannelsAreOffWithoutVariablesAndDecideOnce) {
  // -1 means undecided; the first query settles it.
  EXPECT_EQ(disc_trace_on, -1);
  EXPECT_EQ(disc_trace_enabled(), 0);
  EXPECT_EQ(disc_trace_on, 0);
  TempDir t;
  setenv("YRBO_DISC_TRACE", t.file("late.txt").c_str(), 1);
  EXPECT_EQ(disc_trace_enabled(), 0);  // decided already: a later variable changes nothing
  disc_trace("EE", "x");
  EXPECT_EQ(read_file_bytes(t.file("late.txt")), "");
}

TEST_F(LogTest, TraceLinesCarryClockAndTag) {
  TempDir t;
  setenv("YRBO_MC_TRACE", t.file("mc.txt").c_str(), 1);
  setenv("YRBO_DISC_TRACE", t.file("disc.txt").c_str(), 1);
  mc_trace("MC", "open %s -> %d", "BASLUS", 3);  // before the clock: vblank 0
  uint32_t vb = 17;
  disc_trace_set_clock(&vb);
  EXPECT_EQ(disc_trace_clock(), 17u);
  mc_trace("MC", "close %d", 3);
  disc_trace("IOP", "read %u", 5u);
  // The mc channel flushes every line; the others only on disc_trace_flush.
  EXPECT_EQ(read_file_bytes(t.file("mc.txt")), "0 MC open BASLUS -> 3\n17 MC close 3\n");
  disc_trace_flush();
  EXPECT_EQ(read_file_bytes(t.file("disc.txt")), "17 IOP read 5\n");
}

TEST_F(LogTest, SinkReceivesLinesWithoutNewline) {
  // Setting a sink switches the channel on without its variable, and a null sink switches it off
  // again.
  pad_trace_set_sink(collect);
  EXPECT_EQ(pad_trace_on, 1);
  uint32_t vb = 3;
  disc_trace_set_clock(&vb);
  pad_trace("P0", "buttons %04x", 0x10);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0], "3 P0 buttons 0010");
  pad_trace_set_sink(nullptr);
  EXPECT_EQ(pad_trace_on, 0);
}

TEST_F(LogTest, UnopenableTraceLogsOneLineAndStaysOff) {
  setenv("YRBO_SND_TRACE", "/no/such/folder/snd.txt", 1);
  // Capture starts before the first query because that is when the file is opened and the message
  // printed. The exact comparison also shows that the later snd_trace adds no second line.
  testing::internal::CaptureStderr();
  EXPECT_EQ(snd_trace_enabled(), 0);
  snd_trace("EE", "x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "plat: cannot open snd trace /no/such/folder/snd.txt\n");
  setenv("YRBO_SND_REC", "/no/such/folder/rec.bin", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(snd_rec_enabled(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "plat: cannot open snd record /no/such/folder/rec.bin\n");
}

TEST_F(LogTest, LogLineIsWrittenWholeWithItsNewline) {
  // The prefix has 34 characters, so with the newline the lines are 45, 1058 and 5035 bytes long.
  // A cut line or a lost newline fails the comparison.
  for (size_t len : {size_t(10), size_t(1023), size_t(5000)}) {
    const std::string path(len, 'p');
    testing::internal::CaptureStderr();
    plat_log("ovlreg: no registered overlay for %s", path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ovlreg: no registered overlay for " + path + "\n") << len;
  }
}

TEST_F(LogTest, SoundRecordLayout) {
  TempDir t;
  setenv("YRBO_SND_REC", t.file("rec.bin").c_str(), 1);
  uint32_t vb = 9;
  disc_trace_set_clock(&vb);
  const uint32_t words[5] = {0x101A, 0x30000001, 0, 0, 0};
  snd_rec("RPCS", words, 5, nullptr, 0, nullptr, 0);  // send size 0: payload is the five words
  const uint32_t w2[3] = {0x101A, 0x30000001, 4};
  // The last part has a pointer but length 0 and adds nothing: the payload is 12 + 4 = 16 bytes.
  snd_rec("RPCR", w2, 3, "abcd", 4, "zz", 0);
  disc_trace_flush();
  std::string f = read_file_bytes(t.file("rec.bin"));
  // The file header is 12 bytes, and a record starts with 12 more: tag, clock and payload length.
  // The second record therefore starts at 12 + 32 = 44, and its "abcd" at 44 + 12 + 12 = 68.
  ASSERT_EQ(f.size(), 12u + (12 + 20) + (12 + 12 + 4));
  EXPECT_EQ(f.substr(0, 8), "YRBOSREC");
  EXPECT_EQ(le32(f, 8), 1u);
  EXPECT_EQ(f.substr(12, 4), "RPCS");
  EXPECT_EQ(le32(f, 16), 9u);
  EXPECT_EQ(le32(f, 20), 20u);
  EXPECT_EQ(le32(f, 24), 0x101Au);
  EXPECT_EQ(f.substr(44, 4), "RPCR");
  EXPECT_EQ(le32(f, 52), 16u);
  EXPECT_EQ(f.substr(68, 4), "abcd");
}

TEST_F(LogTest, PngTwoPixels) {
  TempDir t;
  const uint32_t px[2] = {0x00FF0000, 0x000000FF};  // red, blue
  ASSERT_EQ(png_write_bgra(t.file("a.png").c_str(), px, 2, 1, 2), 1);
  std::string f = read_file_bytes(t.file("a.png"));
  Png p = parse_png(f);
  EXPECT_TRUE(p.crcs_ok);
  EXPECT_EQ(p.width, 2u);
  EXPECT_EQ(p.height, 1u);
  EXPECT_EQ(p.color_type, 2);
  EXPECT_EQ((std::vector<std::string>{"IHDR", "IDAT", "IEND"}), p.chunk_types);
  // One stored block holding the seven raw bytes.
  EXPECT_EQ(p.idat.substr(0, 2), std::string("\x78\x01", 2));
  // 01 marks a final stored block, 07 00 is the length 7 with the low byte first, and f8 ff is its
  // complement.
  EXPECT_EQ(p.idat.substr(2, 5), std::string("\x01\x07\x00\xf8\xff", 5));
  EXPECT_EQ(inflate_all(p.idat), std::string("\x00\xff\x00\x00\x00\x00\xff", 7));
}

TEST_F(LogTest, PngLargeImageSplitsIntoStoredBlocks) {
  // 200,000 raw bytes: width 1999 (5998 bytes a row) would not divide evenly; use rows of
  // 3 * 33333 + 1 = 100000 bytes, two rows.
  TempDir t;
  // The stride counts pixels and exceeds the width by 7, so a writer that stepped by width would
  // take the second row from the wrong place.
  const int w = 33333, h = 2, stride = 33340;
  std::vector<uint32_t> px(static_cast<size_t>(stride) * h);
  // The multiplier is odd, so the low 24 bits differ for all 66,680 pixels and a misplaced one
  // shows.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  ASSERT_EQ(png_write_bgra(t.file("b.png").c_str(), px.data(), w, h, stride), 1);
  Png p = parse_png(read_file_bytes(t.file("b.png")));
  EXPECT_TRUE(p.crcs_ok);
  // Walk the stored blocks: 65535, 65535, 65535, 3395, final flag on the last only.
  std::vector<std::pair<int, int>> blocks;
  size_t at = 2;
  for (;;) {
    int final_flag = uint8_t(p.idat[at]);
    int len = uint8_t(p.idat[at + 1]) | (uint8_t(p.idat[at + 2]) << 8);
    blocks.emplace_back(final_flag, len);
    // Skips the flag byte, the two length bytes and their two-byte complement, then the data.
    at += 5 + static_cast<size_t>(len);
    if (final_flag) break;
  }
  // 65535 is the most a 16-bit length can hold; 200000 - 3 * 65535 = 3395 is left for the last
  // block.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 65535}, {0, 65535}, {0, 65535}, {1, 3395}}), blocks);
  std::string raw = inflate_all(p.idat);
  ASSERT_EQ(raw.size(), 200000u);
  // Second row, pixel 7: filter byte then RGB.
  uint32_t v = px[static_cast<size_t>(stride) + 7];
  size_t o = 100000 + 1 + 7 * 3;
  EXPECT_EQ(uint8_t(raw[o]), (v >> 16) & 0xFF);
  EXPECT_EQ(uint8_t(raw[o + 1]), (v >> 8) & 0xFF);
  EXPECT_EQ(uint8_t(raw[o + 2]), v & 0xFF);
  EXPECT_EQ(uint8_t(raw[100000]), 0);
}

TEST_F(LogTest, PngUnwritablePathGivesZero) {
  const uint32_t px[1] = {0};
  // A missing folder makes the open fail even for the superuser, who could still write into a
  // read-only one.
  EXPECT_EQ(png_write_bgra("/no/such/folder/x.png", px, 1, 1, 1), 0);
}
