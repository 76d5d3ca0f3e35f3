// Console SDK file, CD and memory-card entry points: the answers they give themselves and the
// arguments they hand on to the services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "lib/sdk/cd.h"
#include "lib/sdk/file.h"
#include "lib/sdk/sif.h"
#include "runtime/memcard/ps2mc.h"
#include "runtime/log/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"

TEST(SdkFile, DevctlAnswersOnlyTheAdaptorCommand) {
  // Only this pairing of name and command succeeds. Each of the next lines changes one thing, the
  // command, the colon or the device, and gets -19.
  EXPECT_EQ(sceDevctl("dev9x:", 0x4402, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(sceDevctl("dev9x:", 0x4401, nullptr, 0, nullptr, 0), -19);
  EXPECT_EQ(sceDevctl("dev9x", 0x4402, nullptr, 0, nullptr, 0), -19);
  EXPECT_EQ(sceDevctl("hdd0:", 0x4402, nullptr, 0, nullptr, 0), -19);
  EXPECT_EQ(sceDevctl(nullptr, 0x4402, nullptr, 0, nullptr, 0), -19);
  EXPECT_EQ(sceFsReset(), 0);
  EXPECT_EQ(sceSync("host0:", 0), 0);
  EXPECT_EQ(sceChdir("host0:"), 0);
  const int no_device[] = {sceIoctl2(3, 0, nullptr, 0, nullptr, 0), sceChstat("host0:a", nullptr, 0),
                           sceRename("host0:a", "host0:b"), sceRemove("host0:a"),
                           sceReadlink("host0:a", nullptr, 0), sceSymlink("host0:a", "host0:b"),
                           sceMkdir("host0:d", 0), sceRmdir("host0:d"), sceDopen("host0:"),
                           sceDclose(3), sceDread(3, nullptr), sceFormat("hdd0:", "", nullptr, 0),
                           sceMount("pfs0:", "hdd0:x", 0, nullptr, 0), sceUmount("pfs0:")};
  for (int r : no_device) EXPECT_EQ(r, -19);
}

TEST(SdkFile, ForwardsReachTheServices) {
  trace_reset_for_test();
  TempDir tmp;
  ps2f_init(tmp.path().c_str());
  LogCapture log;
  EXPECT_EQ(sceWrite(1, "hello", 5), 5);
  EXPECT_EQ(log.lines().back(), "[tty] hello");
  const int fd = sceOpen("host0:f.bin", 0x203);
  // Stops the test at once on failure, because the calls below all depend on this descriptor.
  ASSERT_EQ(fd, 3);
  EXPECT_EQ(sceWrite(fd, "12345", 5), 5);
  EXPECT_EQ(sceLseek(fd, 1, 0), 1);
  // One byte back from the end of a five-byte file is offset 4, so the read below asks for four
  // bytes and gets only the last one, "5".
  EXPECT_EQ(sceLseek64(fd, -1, 2), 4);
  char b[4] = {};
  EXPECT_EQ(sceRead(fd, b, 4), 1);
  EXPECT_EQ(b[0], '5');
  EXPECT_EQ(sceClose(fd), 0);
  EXPECT_EQ(sceGetstat("host0:f.bin", nullptr), -2);
  EXPECT_EQ(sceCdInit(0), 1);
  EXPECT_EQ(sceCdSync(0), 0);
  EXPECT_EQ(sceCdMmode(2), 1);
  EXPECT_EQ(sceCdGetError(), 0);
  ps2f_init(nullptr);

  unsetenv("YRBO_MEMCARD");
  tmp.mkdir("port");
  ps2mc_init(tmp.path().c_str());
  int cmd = 0, res = 0;
  // Card calls return 0 at once; their outcome comes from sceMcSync, which fills cmd with the
  // number of the finished command and res with its result.
  EXPECT_EQ(sceMcInit(), 0);
  EXPECT_EQ(sceMcMkdir(0, 0, "/SAVE"), 0);
  EXPECT_EQ(sceMcSync(0, &cmd, &res), 1);
  EXPECT_EQ(cmd, 2);
  EXPECT_EQ(res, 0);
  // The new folder is reached through the card (on the host it appears once it holds an icon.sys).
  EXPECT_EQ(sceMcOpen(0, 0, "/SAVE/D", 0x203), 0);
  EXPECT_EQ(sceMcSync(0, &cmd, &res), 1);
  // The handle arrives as the result of the open and must be copied before the next sceMcSync
  // overwrites res.
  const int h = res;
  sceMcWrite(h, "xyz", 3);
  sceMcSeek(h, 0, 0);
  sceMcRead(h, b, 3);
  // One sync after three calls reports the last of them, so cmd 5 and res 3 belong to the read.
  sceMcSync(0, &cmd, &res);
  EXPECT_EQ(cmd, 5);
  EXPECT_EQ(res, 3);
  sceMcClose(h);
  char prev[256];
  // Besides reporting the previous folder in prev, this makes /SAVE the folder that the "*"
  // listing below looks in.
  sceMcChdir(0, 0, "/SAVE", prev);
  sceMcSync(0, &cmd, &res);
  EXPECT_EQ(cmd, 12);
  EXPECT_EQ(res, 0);
  EXPECT_STREQ(prev, "/");
  // One entry more than expected, so an extra name would show up in the count.
  McDirEntry t[4];
  sceMcGetDir(0, 0, "*", 0, 4, t);
  sceMcSync(0, &cmd, &res);
  EXPECT_EQ(res, 3);  // ".", ".." and D
  EXPECT_STREQ(t[2].name, "D");
  // The size matches the three bytes "xyz" written through the handle above.
  EXPECT_EQ(t[2].size, 3u);
}
