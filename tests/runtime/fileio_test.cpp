// Console file services: host0: files, the descriptor table, console output, IOP refusals and
// the trace lines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/fileio/ps2f.h"
#include "runtime/log/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"

namespace {

// Runs the file layer on a real folder with no disc opened. That folder lies two levels down in
// the temporary directory, so a path climbing out of it would still land where the test can plant
// and check files.
class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    trace_reset_for_test();
    host_ = tmp_.mkdir("root/port/host");
    ps2f_init(host_.c_str());
  }
  void TearDown() override {
    ps2f_init(nullptr);
    trace_reset_for_test();
  }
  // Reads in pieces of 64 bytes until a call returns 0 or less. An error therefore ends the text
  // just as the end of the file does.
  std::string read_all(int fd) {
    std::string out;
    char buf[64];
    for (int n; (n = ps2f_read(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, size_t(n));
    return out;
  }
  // Passes on the call's own result, the number of bytes written or a negative code, so callers
  // can check for refusals.
  int write_text(int fd, const std::string& s) {
    return ps2f_write(fd, s.data(), uint32_t(s.size()), 0);
  }
  TempDir tmp_;
  std::string host_;
};

TEST_F(HostFiles, CreateAppendTruncateAndReadBack) {
  constexpr int append = PS2F_RDWR | PS2F_CREAT | PS2F_APPEND;
  int fd = ps2f_open("host0:\\logs\\run.txt", append);
  EXPECT_EQ(fd, PS2F_ENOENT);  // the folder logs does not exist yet
  // Create makes the file but not its parent folders, so the same open succeeds only after this.
  tmp_.mkdir("root/port/host/logs");

  fd = ps2f_open("host0:\\logs\\run.txt", append);
  ASSERT_EQ(fd, 3);
  EXPECT_EQ(write_text(fd, "one "), 4);
  EXPECT_EQ(ps2f_close(fd), 0);
  fd = ps2f_open("host:logs/run.txt", append);  // the short device name, '/' between parts
  ASSERT_GE(fd, 3);
  EXPECT_EQ(write_text(fd, "two"), 3);
  EXPECT_EQ(ps2f_close(fd), 0);
  EXPECT_EQ(read_file_bytes(host_ + "/logs/run.txt"), "one two");

  fd = ps2f_open("host0:logs\\run.txt", PS2F_RDONLY);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(read_all(fd), "one two");
  // Unlike a disc file, which answers PS2F_EROFS, a host file opened for reading reports 0 bytes
  // written.
  EXPECT_EQ(write_text(fd, "no"), 0);  // read-only handle writes nothing
  EXPECT_EQ(ps2f_close(fd), 0);

  // Read-write without create keeps the contents and writes in place.
  fd = ps2f_open("host0:logs\\run.txt", PS2F_RDWR);
  ASSERT_GE(fd, 3);
  // Position 4 is just after "one ", so the three new bytes replace "two" and the length stays 7.
  // Reads and writes share one position, hence the seek back to 0 before reading.
  EXPECT_EQ(ps2f_lseek(fd, 4, 0), 4);
  EXPECT_EQ(write_text(fd, "TWO"), 3);
  EXPECT_EQ(ps2f_lseek(fd, 0, 0), 0);
  EXPECT_EQ(read_all(fd), "one TWO");
  EXPECT_EQ(ps2f_close(fd), 0);

  // Create without append truncates.
  fd = ps2f_open("host0:logs\\run.txt", PS2F_WRONLY | PS2F_CREAT);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(write_text(fd, "new"), 3);
  // A seek of 0 from the end returns the size: 3, not 7, shows that the old text is gone.
  EXPECT_EQ(ps2f_lseek64(fd, 0, 2), 3);
  EXPECT_EQ(ps2f_lseek(fd, -1, 0), PS2F_EINVAL);
  EXPECT_EQ(ps2f_close(fd), 0);
  EXPECT_EQ(read_file_bytes(host_ + "/logs/run.txt"), "new");
}

TEST_F(HostFiles, MissingFoldersAndEscapesAreNotFound) {
  tmp_.write("root/port/secret.txt", "keep");
  // The folder has to exist so that the path dir/../../secret.txt is refused for where it leads
  // and not for a missing part.
  tmp_.mkdir("root/port/host/dir");
  LogCapture log;
  const struct {
    const char* path;
    int flags;
  } cases[] = {
      {"host0:missing.bin", PS2F_RDWR},                               // must exist without create
      {"host0:..\\secret.txt", PS2F_RDONLY},                          // climbs out
      {"host0:dir/../../secret.txt", PS2F_RDWR},                      // climbs out through a folder
      {"host0:..\\made.txt", PS2F_WRONLY | PS2F_CREAT},               // would create outside
      {"host0:dir", PS2F_RDONLY},                                     // a folder is no file
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ps2f_open(c.path, c.flags), PS2F_ENOENT) << c.path;
    EXPECT_EQ(log.lines().back(), std::string("fileio: open ") + c.path + " -> ENOENT");
  }
  // The return code alone would not show a file touched on the way to the refusal, so the outside
  // file's contents and the absence of made.txt are checked as well.
  EXPECT_EQ(read_file_bytes(tmp_.file("root/port/secret.txt")), "keep");
  EXPECT_FALSE(std::ifstream(tmp_.file("root/port/made.txt")).good());

  // A leading separator still means the host folder.
  tmp_.write("root/port/host/top.txt", "top");
  const int fd = ps2f_open("host0:\\top.txt", PS2F_RDONLY);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(read_all(fd), "top");
  ps2f_close(fd);

  // An unknown device gets its own code, and its log line adds the flags, which the not-found line
  // leaves out.
  EXPECT_EQ(ps2f_open("mc0:x", PS2F_RDONLY), PS2F_ENODEV);
  EXPECT_EQ(log.lines().back(), "fileio: open mc0:x (flags 1) -> ENODEV");
}

// A path under base whose full host path (base, '/', path) is exactly total characters long;
// its folders are created, every name well below the host's name limit.
std::string long_rel(const std::string& base, size_t total) {
  std::string rel;
  for (size_t left = total - base.size() - 1; ; left -= 201) {
    if (left <= 201) return rel + std::string(left, 'f');
    rel += std::string(200, 'd') + "/";
    std::filesystem::create_directories(base + "/" + rel);
  }
}

TEST_F(HostFiles, HostPathsOf699CharactersOpenLongerOnesAreNotFound) {
  const std::string fits = long_rel(host_, 699);
  const int fd = ps2f_open(("host0:" + fits).c_str(), PS2F_WRONLY | PS2F_CREAT);
  EXPECT_GE(fd, 3);
  EXPECT_EQ(ps2f_close(fd), 0);
  EXPECT_TRUE(std::filesystem::exists(host_ + "/" + fits));
  // Cut to the limit it would name another file: refused instead.
  const std::string cut = long_rel(host_, 700);
  EXPECT_EQ(ps2f_open(("host0:" + cut).c_str(), PS2F_WRONLY | PS2F_CREAT), PS2F_ENOENT);
  EXPECT_FALSE(std::filesystem::exists(host_ + "/" + cut));
}

TEST_F(HostFiles, DescriptorTable) {
  tmp_.write("root/port/host/f", "x");
  std::vector<int> fds;
  // Opening the same file again takes a new slot each time. The 29 slots are descriptors 3 to 31.
  for (int i = 0; i < 29; ++i) fds.push_back(ps2f_open("host0:f", PS2F_RDONLY));
  for (int i = 0; i < 29; ++i) EXPECT_EQ(fds[size_t(i)], 3 + i);
  EXPECT_EQ(ps2f_open("host0:f", PS2F_RDONLY), PS2F_EMFILE);  // the 30th
  // The full table is reported before the null path is.
  EXPECT_EQ(ps2f_open(nullptr, PS2F_RDONLY), PS2F_EMFILE);
  EXPECT_EQ(ps2f_close(10), 0);
  EXPECT_EQ(ps2f_fd_valid(10), 0);
  EXPECT_EQ(ps2f_open("host0:f", PS2F_RDONLY), 10);  // the lowest free slot again

  char b[4];
  // 0 to 2 lie below the file range, -1 and 32 outside the table. Writing is left out of the loop
  // because 1 and 2 accept console output; 0 does not, as checked below.
  for (int fd : {-1, 0, 1, 2, 32}) {
    EXPECT_EQ(ps2f_fd_valid(fd), 0) << fd;
    EXPECT_EQ(ps2f_close(fd), PS2F_EBADF) << fd;
    EXPECT_EQ(ps2f_read(fd, b, 4, 0), PS2F_EBADF) << fd;
    EXPECT_EQ(ps2f_lseek(fd, 0, 0), PS2F_EBADF) << fd;
    // The 64-bit call returns the same negative code, widened with its sign.
    EXPECT_EQ(ps2f_lseek64(fd, 0, 0), int64_t(PS2F_EBADF)) << fd;
  }
  EXPECT_EQ(ps2f_fd_valid(31), 1);
  EXPECT_EQ(ps2f_write(0, "x", 1, 0), PS2F_EBADF);
  // Init closes everything.
  ps2f_init(host_.c_str());
  EXPECT_EQ(ps2f_fd_valid(3), 0);
  EXPECT_EQ(ps2f_open("host0:f", PS2F_RDONLY), 3);
}

TEST_F(HostFiles, ConsoleOutputIsOneTtyLine) {
  LogCapture log;
  EXPECT_EQ(ps2f_write(1, "hello", 5, 0), 5);
  // The count decides the length, not the terminator: three of the five characters are written.
  EXPECT_EQ(ps2f_write(2, "err!!", 3, 0), 3);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "[tty] hello");
  EXPECT_EQ(log.lines()[1], "[tty] err");
}

// The IOP calls open disc paths only, and the device is recognised by its colon. No IOP descriptor
// is open here, so even 1 and 15, both inside the table, are refused like 0 and 16 outside it.
TEST_F(HostFiles, IopRefusesOtherDevicesAndBadDescriptors) {
  LogCapture log;
  EXPECT_EQ(ps2f_iop_open("host0:f", 1), PS2F_ENODEV);
  EXPECT_EQ(log.lines().back(), "iop: open host0:f -> ENODEV");
  EXPECT_EQ(ps2f_iop_open("cdrom0", 1), PS2F_ENODEV);  // no device colon
  char b[4];
  uint32_t lsn = 0;
  for (int fd : {0, 1, 15, 16}) {
    EXPECT_EQ(ps2f_iop_close(fd), PS2F_EBADF);
    EXPECT_EQ(ps2f_iop_read(fd, b, 4, 0), PS2F_EBADF);
    EXPECT_EQ(ps2f_iop_lseek(fd, 0, 0), PS2F_EBADF);
    EXPECT_EQ(ps2f_iop_fd_info(fd, &lsn, nullptr), 0);
  }
  EXPECT_EQ(ps2f_iop_cd_read(0, 1, nullptr, 0, 0), 0);
  EXPECT_EQ(log.lines().back(), "iop: sceCdRead lsn 0 n 1 failed");
}

// The unnamed namespace keeps this pair local, so another test file can use the same names.
std::vector<std::string>* g_trace = nullptr;
void trace_sink(const char* line) { g_trace->push_back(line); }

TEST_F(HostFiles, TraceLines) {
  std::vector<std::string> lines;
  g_trace = &lines;
  disc_trace_set_sink(trace_sink);
  uint32_t clock = 42;
  // The clock is handed over by address, and its value 42 starts each line below.
  disc_trace_set_clock(&clock);
  const int fd = ps2f_open("host0:t.bin", PS2F_RDWR | PS2F_CREAT);
  ps2f_write(fd, "abc", 3, 0x100000);
  ps2f_lseek(fd, 0, 0);
  char b[8];
  // Eight bytes are asked for and three exist, so the checksum covers the same "abc" as the write
  // and both lines show the same value.
  ps2f_read(fd, b, 8, 0x200000);
  ps2f_read(9, b, 8, 0x200000);
  // One step back from position 3, where the read ended, gives 2.
  ps2f_lseek64(fd, -1, 1);
  ps2f_close(fd);
  ps2f_open("x:y", 2);
  ps2f_cd_init(0);
  ps2f_cd_sync(1);
  ps2f_cd_syncs(0);
  ps2f_cd_disk_ready(0);
  ps2f_cd_get_error();
  // Starts at a non-zero value so that the 0 checked below must have been written by the call. The
  // tray request has no line in the expected list.
  uint32_t count = 7;
  EXPECT_EQ(ps2f_cd_tray_req(0, &count), 1);
  EXPECT_EQ(count, 0u);
  ps2f_iop_open("host0:a", 1);
  ps2f_iop_cd_sync(0);
  // Failed calls show the negative code and no checksum. The whole list is compared, so an extra,
  // missing or reordered line fails too.
  const std::vector<std::string> want = {
      "42 EE sceOpen host0:t.bin 203 -> 3",
      "42 EE sceWrite 3 00100000 3 -> 3 crc 352441c2",
      "42 EE sceLseek 3 0 0 -> 0",
      "42 EE sceRead 3 00200000 8 -> 3 crc 352441c2",
      "42 EE sceRead 9 00200000 8 -> -9",
      "42 EE sceLseek64 3 -1 1 -> 2",
      "42 EE sceClose 3 -> 0",
      "42 EE sceOpen x:y 2 -> -19",
      "42 EE sceCdInit 0 -> 1",
      "42 EE sceCdSync 1 -> 0",
      "42 EE sceCdSyncS 0 -> 0",
      "42 EE sceCdDiskReady 0 -> 2",
      "42 EE sceCdGetError -> 0",
      "42 IOP open host0:a 1 -> -19",
      "42 IOP sceCdSync 0 -> 0",
  };
  EXPECT_EQ(lines, want);
  g_trace = nullptr;
}

}  // namespace
