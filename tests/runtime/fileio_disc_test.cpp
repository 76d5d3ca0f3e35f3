// Console file and CD calls on a disc: an ISO image and a host folder behind the same cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/disc/disc.h"
#include "runtime/fileio/ps2f.h"
#include "runtime/log/log.h"
#include "tests/support/iso_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"

namespace {

// Byte i is (7 * i + i / 251 + seed) mod 256. The first term alone repeats every 256 bytes and
// would make all sectors look alike; i / 251 shifts them apart. With seed 1, byte 0 is 1, byte
// 2048 is 9 and byte 4096 is 17, so data taken from the wrong sector fails a comparison.
std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251 + size_t(seed)) & 0xFF);
  return s;
}

// Two whole 2048-byte sectors and a tail of 904 bytes, so a read can start, end or cross inside a
// sector.
const std::string kF5000 = pattern(5000, 1);
const std::string kBig = pattern(3 * 2048 + 100, 2);
const std::string kCnf = "BOOT2 = cdrom0:\\X;1\r\n";
constexpr const char* F5000 = "cdrom0:\\DATA\\F5000.BIN;1";

// Param: true = host folder source, false = ISO image.
class DiscFiles : public ::testing::TestWithParam<bool> {
 protected:
  // Puts the same four files in the form the parameter asks for, opens that as the disc, then
  // starts the file layer. Names in the folder carry no version suffix and names in the image end
  // in ;1, yet the tests use the same ;1 paths for both. The tests expect fixed descriptor numbers
  // such as 3 and 1, so each must begin with empty tables.
  void SetUp() override {
    trace_reset_for_test();
    LogCapture quiet;
    if (GetParam()) {
      tmp_.write("disc/DATA/F5000.BIN", kF5000);
      tmp_.write("disc/BIG.BIN", kBig);
      tmp_.write("disc/SYSTEM.CNF", kCnf);
      tmp_.write("disc/DATA/LONGNAME_ABCDEFGH.BIN", "l");
      source_ = tmp_.file("disc");
    } else {
      IsoWriter iso;
      iso.add_file("DATA/F5000.BIN;1", kF5000);
      iso.add_file("BIG.BIN;1", kBig);
      iso.add_file("SYSTEM.CNF;1", kCnf);
      iso.add_file("DATA/LONGNAME_ABCDEFGH.BIN;1", "l");
      source_ = tmp_.file("disc.iso");
      ASSERT_TRUE(iso.write(source_));
    }
    ASSERT_EQ(disc_open(source_.c_str()), 0);
    ps2f_init(tmp_.path().c_str());
  }
  void TearDown() override {
    // The file layer is reset while the disc is still open, because some tests end with
    // descriptors on it.
    ps2f_init(nullptr);
    disc_close();
    trace_reset_for_test();
  }
  // Returns just the bytes the call reported. End of file and an error both come back as an empty
  // string, so the caller has to look at *got to tell 0 from a negative code.
  std::string read(int fd, uint32_t n, int* got) {
    std::string b(n, '\0');
    *got = ps2f_read(fd, b.data(), n, 0);
    b.resize(*got > 0 ? size_t(*got) : 0);
    return b;
  }
  TempDir tmp_;
  std::string source_;
};

TEST_P(DiscFiles, ReadsAndSeeks) {
  LogCapture log;
  const int fd = ps2f_open(F5000, PS2F_RDWR | PS2F_CREAT);  // flags do not matter on a disc
  ASSERT_EQ(fd, 3);
  uint32_t lsn = 0, size = 0;
  ASSERT_EQ(disc_find("\\DATA\\F5000.BIN;1", &lsn, &size), 1);
  EXPECT_EQ(log.lines().back(), "fileio: open " + std::string(F5000) + " -> fd 3 (lsn " +
                                    std::to_string(lsn) + " size 5000)");
  int got = 0;
  // Asking for 10000 bytes yields the 5000 there are and leaves the position at the end, so the
  // next read gets 0, not an error.
  EXPECT_EQ(read(fd, 10000, &got), kF5000);
  EXPECT_EQ(read(fd, 10, &got), "");
  EXPECT_EQ(got, 0);

  // {seek offset, whence, expected position, read length, expected bytes from offset}
  const struct {
    int64_t offset;
    int whence;
    int64_t at;
    uint32_t length;
    size_t take;
  } cases[] = {
      {4000, 0, 4000, 2000, 1000},   // the last 1000 bytes
      {2000, 0, 2000, 100, 100},     // across the first sector boundary
      {100, 0, 100, 4500, 4500},     // partial sector, then a whole one, then a partial one
      {2048, 0, 2048, 2048, 2048},   // one aligned whole sector
      {2048, 0, 2048, 2952, 2952},   // aligned to the end, the tail partial
      {0, 0, 0, 1, 1},
      {-1, 2, 4999, 8, 1},           // from the end
      {-4999, 1, 1, 3, 3},           // from the position (5000 after the read before)
      {10, 2, 5010, 8, 0},           // past the end: allowed, reads nothing
  };
  // The rows share one descriptor and depend on their order, since a whence 1 row starts where the
  // row before stopped. The row reading 4500 bytes from 100 takes 1948 bytes of the first sector,
  // all 2048 of the second and 504 of the third.
  for (const auto& c : cases) {
    EXPECT_EQ(ps2f_lseek64(fd, c.offset, c.whence), c.at) << c.offset;
    // substr throws when its start lies beyond the string, so the expected start is held at 5000;
    // for position 5010 that gives the empty string.
    EXPECT_EQ(read(fd, c.length, &got), kF5000.substr(size_t(c.at) < 5000 ? size_t(c.at) : 5000, c.take))
        << c.offset;
    EXPECT_EQ(got, int(c.take));
  }

  // Refused seeks leave the position where it was.
  EXPECT_EQ(ps2f_lseek(fd, 100, 0), 100);
  EXPECT_EQ(ps2f_lseek(fd, -1, 0), PS2F_EINVAL);
  EXPECT_EQ(ps2f_lseek64(fd, -101, 1), PS2F_EINVAL);
  EXPECT_EQ(ps2f_lseek(fd, 0, 1), 100);

  // 64-bit positions: the 32-bit call answers the low word.
  const int64_t far = (int64_t(1) << 33) + 5;
  EXPECT_EQ(ps2f_lseek64(fd, far, 0), far);
  EXPECT_EQ(ps2f_lseek(fd, 0, 1), 5);
  EXPECT_EQ(read(fd, 16, &got), "");
  EXPECT_EQ(got, 0);
  EXPECT_EQ(ps2f_lseek64(fd, -far, 1), 0);
  EXPECT_EQ(ps2f_lseek64(fd, INT64_MAX, 0), INT64_MAX);
  EXPECT_EQ(ps2f_lseek64(fd, 1, 1), PS2F_EINVAL);  // would wrap negative
  EXPECT_EQ(ps2f_lseek64(fd, 0, 1), INT64_MAX);

  // Disc files are read-only.
  EXPECT_EQ(ps2f_write(fd, "x", 1, 0), PS2F_EROFS);
  EXPECT_EQ(ps2f_close(fd), 0);
  EXPECT_EQ(ps2f_close(fd), PS2F_EBADF);

  // The prefix without the digit opens too, and descriptor 3 is free again after the close above.
  EXPECT_EQ(ps2f_open("cdrom:\\BIG.BIN;1", PS2F_RDONLY), 3);
  EXPECT_EQ(read(3, 10000, &got), kBig);
  EXPECT_EQ(ps2f_open("cdrom0:\\NONE.BIN;1", PS2F_RDONLY), PS2F_ENOENT);
  EXPECT_EQ(log.lines().back(), "fileio: open cdrom0:\\NONE.BIN;1 -> ENOENT");
}

// The file's directory entry survives while its data does not, so the open works and the read
// fails. Both descriptor tables must report that as an I/O error, not as a short read or end of
// file.
TEST_P(DiscFiles, FailedSectorReadKeepsThePosition) {
  LogCapture quiet;
  uint32_t lsn = 0;
  ASSERT_EQ(disc_find("\\DATA\\F5000.BIN;1", &lsn, nullptr), 1);
  // The file's bytes go missing: an image cut short, a host file emptied under the open disc.
  disc_close();
  // Keeps 100 bytes of the file's first sector. The later read of 200 bytes from position 10 could
  // find 90 of them, but must still answer EIO as a whole.
  if (!GetParam()) std::filesystem::resize_file(source_, uintmax_t(lsn) * DISC_SECTOR + 100);
  ASSERT_EQ(disc_open(source_.c_str()), 0);
  // The folder is opened while the file still holds its 5000 bytes and emptied only afterwards, so
  // the disc open and the data disagree.
  if (GetParam()) tmp_.write("disc/DATA/F5000.BIN", "");

  const int fd = ps2f_open(F5000, PS2F_RDONLY);
  ASSERT_EQ(ps2f_lseek(fd, 10, 0), 10);
  char b[200];
  EXPECT_EQ(ps2f_read(fd, b, 200, 0), PS2F_EIO);
  EXPECT_EQ(ps2f_lseek(fd, 0, 1), 10);
  // The IOP side numbers its descriptors from 1 in a table of its own; the descriptor opened above
  // does not take a slot there.
  EXPECT_EQ(ps2f_iop_open(F5000, 1), 1);
  EXPECT_EQ(ps2f_iop_read(1, b, 200, 0), PS2F_EIO);
}

TEST_P(DiscFiles, StatusSearchAndSectorReads) {
  uint8_t st[PS2F_STAT_SIZE];
  // The filler makes the zero checks below mean something: a byte the call left alone would still
  // read 0xAA.
  std::memset(st, 0xAA, sizeof st);
  EXPECT_EQ(ps2f_getstat("cdrom0:\\SYSTEM.CNF;1", st), 0);
  uint32_t mode = 0, size = 0;
  std::memcpy(&mode, st, 4);
  std::memcpy(&size, st + 8, 4);
  EXPECT_EQ(mode, 0x2124u);
  EXPECT_EQ(size, kCnf.size());
  EXPECT_EQ(st[4] | st[12] | st[63], 0);
  // Status takes only the cdrom0: form here, although ps2f_open also accepts cdrom: for the same
  // disc.
  EXPECT_EQ(ps2f_getstat("cdrom:\\SYSTEM.CNF;1", st), PS2F_ENOENT);
  EXPECT_EQ(ps2f_getstat("cdrom0:\\NONE;1", nullptr), PS2F_ENOENT);
  EXPECT_EQ(ps2f_getstat("host0:SYSTEM.CNF", nullptr), PS2F_ENOENT);

  LogCapture log;
  Ps2CdFile rec;
  std::memset(&rec, 0x55, sizeof rec);
  ASSERT_EQ(ps2f_cd_search_file("\\DATA\\F5000.BIN;1", &rec), 1);
  EXPECT_EQ(rec.size, 5000u);
  EXPECT_STREQ(rec.name, "F5000.BIN;1");
  EXPECT_EQ(rec.date[7], 0);
  EXPECT_EQ(log.lines().back(),
            "cdvd: search \\DATA\\F5000.BIN;1 -> lsn " + std::to_string(rec.lsn) + " size 5000");
  // This copy serves twice: it shows that a failed search writes nothing into the record, and it
  // keeps the sector number of F5000.BIN after rec is filled for another file.
  Ps2CdFile untouched = rec;
  EXPECT_EQ(ps2f_cd_search_file("\\NONE;1", &rec), 0);
  EXPECT_EQ(std::memcmp(&rec, &untouched, sizeof rec), 0);
  EXPECT_EQ(log.lines().back(), "cdvd: search \\NONE;1 -> not found");
  EXPECT_EQ(ps2f_cd_search_file(nullptr, &rec), 0);
  EXPECT_EQ(log.lines().back(), "cdvd: search ? -> not found");
  ASSERT_EQ(ps2f_cd_search_file("\\DATA\\LONGNAME_ABCDEFGH.BIN;1", &rec), 1);
  EXPECT_STREQ(rec.name, "LONGNAME_ABCDEF");  // cut to 15 characters

  std::vector<uint8_t> sectors(3 * DISC_SECTOR);
  // Three sectors are 6144 bytes, enough for the whole file; only its 5000 bytes are compared.
  // Sector reads answer 1 for success and 0 for failure, as with the null buffer and the sector
  // far past the disc below.
  EXPECT_EQ(ps2f_cd_read(untouched.lsn, 3, sectors.data(), 0), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sectors.data()), 5000), kF5000);
  EXPECT_EQ(ps2f_cd_read(untouched.lsn, 1, nullptr, 0), 0);
  EXPECT_EQ(ps2f_cd_read(0xFFFFFF00u, 1, sectors.data(), 0), 0);
}

TEST_P(DiscFiles, IopFiles) {
  LogCapture log;
  std::vector<int> fds;
  // Descriptors 1 to 15 fill the table and a sixteenth open is refused. All but 1 are then closed,
  // and 1 serves the reads below.
  for (int i = 0; i < 15; ++i) fds.push_back(ps2f_iop_open(F5000, 1));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(fds[size_t(i)], i + 1);
  EXPECT_EQ(ps2f_iop_open(F5000, 1), PS2F_EMFILE);
  for (int i = 2; i <= 15; ++i) EXPECT_EQ(ps2f_iop_close(i), 0);
  EXPECT_EQ(ps2f_iop_open("cdrom:\\NONE;1", 1), PS2F_ENOENT);
  EXPECT_EQ(log.lines().back(), "iop: open cdrom:\\NONE;1 -> ENOENT");

  uint32_t lsn = 0, size = 0;
  ASSERT_EQ(ps2f_iop_fd_info(1, &lsn, &size), 1);
  EXPECT_EQ(size, 5000u);
  std::string b(6000, '\0');
  // 2000 + 3000 ends exactly at 5000, so the next read returns 0. Then 100 before the end is 4900,
  // 50 further is 4950, and a request for 6000 gets the last 50 bytes.
  EXPECT_EQ(ps2f_iop_lseek(1, 2000, 0), 2000);
  EXPECT_EQ(ps2f_iop_read(1, b.data(), 3000, 0), 3000);
  EXPECT_EQ(b.substr(0, 3000), kF5000.substr(2000, 3000));
  EXPECT_EQ(ps2f_iop_read(1, b.data(), 10, 0), 0);
  EXPECT_EQ(ps2f_iop_lseek(1, -100, 2), 4900);
  EXPECT_EQ(ps2f_iop_lseek(1, 50, 1), 4950);
  EXPECT_EQ(ps2f_iop_read(1, b.data(), 6000, 0), 50);
  EXPECT_EQ(b.substr(0, 50), kF5000.substr(4950));
  // Descriptor 1 is still open: a null buffer gets the same answer as a bad descriptor.
  EXPECT_EQ(ps2f_iop_read(1, nullptr, 10, 0), PS2F_EBADF);

  uint32_t l2 = 0, s2 = 0;
  EXPECT_EQ(ps2f_iop_cd_search_file("\\DATA\\F5000.BIN;1", &l2, &s2), 1);
  EXPECT_EQ(l2, lsn);
  EXPECT_EQ(s2, 5000u);
  EXPECT_EQ(ps2f_iop_cd_search_file("\\NONE;1", &l2, &s2), 0);
  EXPECT_EQ(log.lines().back(), "iop: sceCdSearchFile \\NONE;1 not found");
  std::vector<uint8_t> sec(2 * DISC_SECTOR);
  EXPECT_EQ(ps2f_iop_cd_read(lsn, 2, sec.data(), 0, 1), 1);
  EXPECT_EQ(std::memcmp(sec.data(), kF5000.data(), 4096), 0);
}

// The sink receives only the text and no context pointer, so the test's vector is reached through
// this global. It points to a local and is valid only while that test runs.
std::vector<std::string>* g_trace = nullptr;
void trace_sink(const char* line) { g_trace->push_back(line); }

TEST_P(DiscFiles, TraceLines) {
  LogCapture quiet;
  uint32_t lsn = 0, size = 0;
  ASSERT_EQ(disc_find("\\DATA\\F5000.BIN;1", &lsn, &size), 1);
  std::vector<std::string> lines;
  g_trace = &lines;
  disc_trace_set_sink(trace_sink);
  std::vector<uint8_t> buf(2 * DISC_SECTOR);
  const std::string l = std::to_string(lsn);
  // The checksum covers both whole sectors, 4096 bytes, as the two-sector reads below do. Nine
  // characters hold eight hex digits and the terminator.
  const std::string crc2 = [&] {
    char t[9];
    std::string two = kF5000.substr(0, 4096);
    std::snprintf(t, sizeof t, "%08x", disc_crc32(two.data(), two.size()));
    return std::string(t);
  }();
  char crc10[9];
  std::snprintf(crc10, sizeof crc10, "%08x", disc_crc32(kF5000.data(), 10));

  // Each call produces one line in want, in this order. The last address argument is only printed,
  // as eight hex digits; the data goes to buf. No clock is set, so the lines begin with 0.
  ps2f_open(F5000, 1);
  ps2f_read(3, buf.data(), 10, 0x1000);
  ps2f_getstat("cdrom0:\\DATA\\F5000.BIN;1", nullptr);
  ps2f_getstat("cdrom:\\X", nullptr);
  ps2f_cd_read(lsn, 2, buf.data(), 0x2000);
  ps2f_cd_search_file("\\NONE;1", nullptr);
  ps2f_iop_open(F5000, 1);
  ps2f_iop_read(1, buf.data(), 10, 0x3000);
  // Moves to the end so that the next read returns 0, which is traced without a checksum.
  ps2f_iop_lseek(1, 0, 2);
  ps2f_iop_read(1, buf.data(), 10, 0x3000);
  ps2f_iop_cd_read(lsn, 2, buf.data(), 0x4000, 0);
  ps2f_iop_cd_search_file("\\DATA\\F5000.BIN;1", nullptr, nullptr);
  ps2f_iop_close(1);
  const std::vector<std::string> want = {
      "0 EE sceOpen " + std::string(F5000) + " 1 -> 3 lsn " + l + " size 5000",
      std::string("0 EE sceRead 3 00001000 10 -> 10 crc ") + crc10,
      "0 EE sceGetstat cdrom0:\\DATA\\F5000.BIN;1 -> 0 size 5000",
      "0 EE sceGetstat cdrom:\\X -> -2",
      "0 EE sceCdRead lsn " + l + " n 2 buf 00002000 -> 1 crc " + crc2,
      "0 EE sceCdSearchFile \\NONE;1 -> 0",
      "0 IOP open " + std::string(F5000) + " 1 -> 1 lsn " + l + " size 5000",
      std::string("0 IOP read 1 00003000 10 -> 10 crc ") + crc10,
      "0 IOP lseek 1 0 2 -> 5000",
      "0 IOP read 1 00003000 10 -> 0",
      "0 IOP sceCdRead lsn " + l + " n 2 buf 00004000 -> 1 crc " + crc2 + " cb 0",
      "0 IOP sceCdSearchFile \\DATA\\F5000.BIN;1 -> 1 lsn " + l + " size 5000",
      "0 IOP close 1 -> 0",
  };
  EXPECT_EQ(lines, want);
  g_trace = nullptr;
}

// The generator turns the parameter into the suffix, as in Sources/DiscFiles.ReadsAndSeeks/Folder.
INSTANTIATE_TEST_SUITE_P(Sources, DiscFiles, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Folder" : "Image"; });

}  // namespace
