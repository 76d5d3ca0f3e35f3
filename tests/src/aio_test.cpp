// The asynchronous I/O thread on the kernel's fibers, and the path reads that hand their search
// to it.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <string>

#include "runtime/disc/disc.h"
#include "runtime/fileio/ps2f.h"
#include "runtime/kernel/ps2k.h"
#include "src/hdd/aio.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "tests/support/log_capture.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"

namespace {

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 29 + i / 1021) & 0xFF);
  return s;
}
const std::string kF5000 = pattern(5000);
constexpr const char* F5000 = "cdrom0:\\DATA\\F5000.BIN;1";
constexpr const char* MISSING = "cdrom0:\\DATA\\NONE.BIN;1";
constexpr const char* CNF = "cdrom0:\\SYSTEM.CNF;1";

constexpr size_t BUF = 4 * 2048;
alignas(64) uint8_t g_buf[BUF];
sceCdlFILE g_rec;
uint8_t g_stat[64];
bool untouched_from(size_t at) {
  for (size_t i = at; i < BUF; ++i)
    if (g_buf[i] != 0xEE) return false;
  return true;
}

// The game's main thread runs at 64, below the I/O thread's 20; tests that must see a command
// still pending raise the main thread above it.
constexpr int MAIN_PRIORITY = 64;
constexpr int ABOVE_AIO = 10;

class AioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    csr_ = _mm_getcsr();
    ps2k_reset();
    ps2_ChangeThreadPriority(0, MAIN_PRIORITY);
    LogCapture quiet;
    SyntheticDiscOptions o;
    o.extra["DATA/F5000.BIN;1"] = kF5000;
    ASSERT_EQ(disc_open(build_synthetic_disc(tmp_.path(), o).c_str()), 0);
    ps2f_init(nullptr);  // every descriptor closed
    Cdvd_ResetForTest();
    Cdvd_Init();
    Cdvd_SetupFile();
    ASSERT_EQ(File_Init(), 1);
    std::memset(g_buf, 0xEE, BUF);
    std::memset(&g_rec, 0, sizeof g_rec);
  }
  void TearDown() override {
    ps2k_reset();
    ps2f_init(nullptr);
    disc_close();
    Cdvd_ResetForTest();
    _mm_setcsr(csr_);
  }
  TempDir tmp_;
  uint32_t csr_ = 0;
};

TEST_F(AioTest, ThreadRunsAtPriority20) {
  int prio = 0, wait = 0;
  // Thread 1 is the main thread; the I/O thread is the next one made, waiting for a request.
  EXPECT_EQ(ps2k_thread_state(2, &prio, &wait, nullptr, nullptr), PS2K_WAIT);
  EXPECT_EQ(prio, 20);
  EXPECT_EQ(wait, PS2K_WAIT_SEMA);
}

TEST_F(AioTest, SearchPostedAndCompleted) {
  uint32_t lsn = 0;
  ASSERT_EQ(disc_find("\\DATA\\F5000.BIN;1", &lsn, nullptr), 1);
  LogCapture quiet;
  ASSERT_EQ(AioCdSearchFile("\\DATA\\F5000.BIN;1", &g_rec), 0);
  // The I/O thread outranks the main thread: the search is done when the post returns.
  int cmd = -7, result = -7;
  EXPECT_EQ(AioCmdSync(1, &cmd, &result), 1);
  EXPECT_EQ(cmd, AIO_CDSEARCHFILE);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(g_rec.lsn, lsn);
  EXPECT_EQ(g_rec.size, 5000u);
  EXPECT_STREQ(g_rec.name, "F5000.BIN;1");
  cmd = result = -7;
  EXPECT_EQ(AioCmdSync(1, &cmd, &result), 0);  // nothing more finished
  EXPECT_EQ(cmd, AIO_CDSEARCHFILE);
  EXPECT_EQ(result, 1);
}

TEST_F(AioTest, OverlappedPostAndSyncModes) {
  ps2_ChangeThreadPriority(0, ABOVE_AIO);
  LogCapture log;
  ASSERT_EQ(AioOpen(CNF, 1, 0), 0);
  EXPECT_EQ(AioOpen(CNF, 1, 0), -1);
  EXPECT_EQ(AioRead(3, g_buf, 10), -1);
  EXPECT_EQ(log.starting("aio: "),
            (std::vector<std::string>{"aio: overlapped operation 1, while 1",
                                      "aio: overlapped operation 3, while 1"}));
  int cmd = -7, result = -7;
  EXPECT_EQ(AioCmdSync(1, &cmd, nullptr), 0);  // still pending: the pending command
  EXPECT_EQ(cmd, AIO_OPEN);
  EXPECT_EQ(AioCmdSync(0, &cmd, &result), 1);  // waits: the I/O thread runs the open
  EXPECT_EQ(cmd, AIO_OPEN);
  EXPECT_EQ(result, 3);
  cmd = result = -7;
  EXPECT_EQ(AioCmdSync(2, &cmd, &result), -1);
  EXPECT_EQ(cmd, -7);
  EXPECT_EQ(result, -7);
  EXPECT_EQ(AioCmdSync(1, nullptr, nullptr), 0);

  // With the thread free again, the read of the opened file posts and runs.
  ASSERT_EQ(AioRead(3, g_buf, 10), 0);
  EXPECT_EQ(AioCmdSync(0, &cmd, &result), 1);
  EXPECT_EQ(cmd, AIO_READ);
  EXPECT_EQ(result, 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_buf), 5), "BOOT2");
}

TEST_F(AioTest, PostingCallsReachTheirFileCalls) {
  LogCapture log;
  struct Post {
    const char* name;
    int (*post)();
    int command;
    int result;
  };
  const Post posts[] = {
      {"open", [] { return AioOpen(CNF, 1, 0); }, AIO_OPEN, 3},
      {"read", [] { return AioRead(3, g_buf, 5); }, AIO_READ, 5},
      {"write to a disc file", [] { return AioWrite(3, g_buf, 5); }, AIO_WRITE, -30},
      {"close", [] { return AioClose(3); }, AIO_CLOSE, 0},
      {"getstat", [] { return AioGetstat(CNF, g_stat); }, AIO_GETSTAT, 0},
      {"devctl", [] { return AioDevctl("dev9x:", 0x4402, nullptr, 0, nullptr, 0); }, AIO_DEVCTL, 0},
      {"format", [] { return AioFormat("pfs:", "hdd0:x", nullptr, 0); }, AIO_FORMAT, -19},
      {"search of a missing file", [] { return AioCdSearchFile("\\NONE;1", &g_rec); },
       AIO_CDSEARCHFILE, 0},
      {"unknown command", [] { return AioPost(26, nullptr, nullptr, nullptr, 0); }, 26, -1},
  };
  for (const Post& p : posts) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(p.post(), 0);
    int cmd = 0, result = 0;
    EXPECT_EQ(AioCmdSync(1, &cmd, &result), 1);
    EXPECT_EQ(cmd, p.command);
    EXPECT_EQ(result, p.result);
  }
  uint32_t mode;
  std::memcpy(&mode, g_stat, 4);
  EXPECT_EQ(mode, 0x2124u);
  EXPECT_EQ(log.starting("aio: "), std::vector<std::string>{"aio: unknown i/o operation."});
}

TEST_F(AioTest, PathCopyIsBoundedByItsBuffer) {
  ps2_ChangeThreadPriority(0, ABOVE_AIO);
  LogCapture log;
  EXPECT_EQ(AioOpen(std::string(AIO_PATH_SIZE, 'a').c_str(), 1, 0), -1);
  EXPECT_EQ(log.starting("aio: ").size(), 1u);
  int cmd = -7;
  EXPECT_EQ(AioCmdSync(1, &cmd, nullptr), 0);
  EXPECT_EQ(cmd, 0);  // nothing was posted
  EXPECT_EQ(AioFormat(std::string(AIO_PATH_SIZE - 3, 'a').c_str(), "bc", nullptr, 0), -1);
  EXPECT_EQ(AioOpen(std::string(AIO_PATH_SIZE - 1, 'a').c_str(), 1, 0), 0);  // fits with its NUL
}

TEST_F(AioTest, AsynchronousPathRead) {
  LogCapture quiet;
  ASSERT_EQ(File_ReadN(F5000, 0, g_buf, 0), 1);
  EXPECT_EQ(File_IsAsyncBusy(), 1);
  File_AsyncProc();  // the search is collected
  EXPECT_EQ(File_IsAsyncBusy(), 1);
  EXPECT_EQ(g_cdvd.found, 1);
  File_AsyncProc();  // the read is issued
  EXPECT_EQ(File_IsAsyncBusy(), 1);
  File_AsyncProc();  // and done
  EXPECT_EQ(File_IsAsyncBusy(), 0);
  // A count of 0 takes the file's size in whole sectors, as the synchronous read does.
  EXPECT_EQ(Cdvd_GetResult(), 4096);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_buf), 4096), kF5000.substr(0, 4096));
  EXPECT_TRUE(untouched_from(4096));

  std::memset(g_buf, 0xEE, BUF);
  ASSERT_EQ(File_ReadN(F5000, 2048, g_buf, 0), 1);
  for (int i = 0; i < 3; ++i) File_AsyncProc();
  EXPECT_EQ(Cdvd_GetResult(), 2048);
  EXPECT_TRUE(untouched_from(2048));
}

TEST_F(AioTest, AsynchronousPathReadOfAMissingFileReadsNothing) {
  LogCapture quiet;
  ASSERT_EQ(File_ReadN(MISSING, 0, g_buf, 0), 1);
  File_AsyncProc();
  EXPECT_EQ(File_IsAsyncBusy(), 0);
  EXPECT_EQ(g_cdvd.found, 0);
  EXPECT_EQ(Cdvd_GetResult(), 0);
  EXPECT_EQ(File_GetResult(), 0);
  EXPECT_TRUE(untouched_from(0));
}

TEST_F(AioTest, AsynchronousSearchOnly) {
  LogCapture quiet;
  uint32_t lsn = 0;
  ASSERT_EQ(disc_find("\\DATA\\F5000.BIN;1", &lsn, nullptr), 1);
  ASSERT_EQ(Cdvd_SearchFile(&g_rec, F5000, 0, 0), 1);
  EXPECT_EQ(Cdvd_IsBusy(), 1);
  Cdvd_Exec();
  EXPECT_EQ(Cdvd_IsBusy(), 0);
  EXPECT_EQ(g_cdvd.found, 1);
  EXPECT_EQ(g_rec.lsn, lsn);
  EXPECT_EQ(Cdvd_GetResult(), 0);
}

TEST_F(AioTest, FailedSearchClearsBusy) {
  LogCapture quiet;
  // A finished command nobody collected leaves a negative result behind.
  ps2_ChangeThreadPriority(0, ABOVE_AIO);
  ASSERT_EQ(AioPost(26, nullptr, nullptr, nullptr, 0), 0);
  ps2_ChangeThreadPriority(0, MAIN_PRIORITY);  // the I/O thread runs it
  ps2_ChangeThreadPriority(0, ABOVE_AIO);
  ASSERT_EQ(File_ReadN(F5000, 0, g_buf, 0), 1);
  File_AsyncProc();
  EXPECT_EQ(File_IsAsyncBusy(), 0);
  EXPECT_EQ(Cdvd_GetResult(), 0);
  EXPECT_TRUE(untouched_from(0));
}

TEST_F(AioTest, RefusedPostLeavesNoRequest) {
  LogCapture quiet;
  ps2_ChangeThreadPriority(0, ABOVE_AIO);
  ASSERT_EQ(AioOpen(CNF, 1, 0), 0);
  EXPECT_EQ(File_ReadN(F5000, 0, g_buf, 0), 0);
  EXPECT_EQ(File_IsAsyncBusy(), 0);
  EXPECT_EQ(Cdvd_SearchFile(&g_rec, F5000, 0, 0), 0);
  EXPECT_EQ(Cdvd_IsBusy(), 0);
}

}  // namespace
