// Memory-card and host0: paths never leave their folders through symbolic links planted inside
// them, while links that stay inside keep working.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "runtime/fileio/ps2f.h"
#include "runtime/log/log.h"
#include "runtime/memcard/ps2mc.h"
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Builds a card folder and a host folder with the same set of links beside one outside folder. The
// tests go through the public calls and then look at the real file system, because a refusal code
// would not prove that nothing outside was changed.
class HostLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    trace_reset_for_test();
    // Removed before ps2mc_init, so a value inherited from the shell cannot influence the card set
    // up here.
    unsetenv("YRBO_MEMCARD");
    tmp_.mkdir("root/port/host");
    // Has to run before the links are made: the fixture never creates the mc0 folder itself, yet
    // plants links in it below.
    ps2mc_init(tmp_.file("root").c_str());
    ps2f_init(tmp_.file("root/port/host").c_str());
    outside_ = tmp_.mkdir("outside");
    tmp_.write("outside/secret", "kept");
    // The same links in both folders: a folder link, a file link, a dangling link.
    for (const std::string& dir : {card(), host()}) {
      fs::create_directory_symlink(outside_, dir + "/LNK");
      fs::create_symlink(outside_ + "/secret", dir + "/FILELNK");
      // The target does not exist. Creating a file through this link would make outside/made,
      // which the refusal test looks for after each case.
      fs::create_symlink(outside_ + "/made", dir + "/DANG");
      fs::create_directory(dir + "/SAVE");
      fs::create_directory_symlink(dir + "/SAVE", dir + "/INSIDE");
    }
  }
  void TearDown() override {
    ps2f_init(nullptr);
    trace_reset_for_test();
  }
  std::string card() const { return tmp_.file("root/port/memcard/mc0"); }
  std::string host() const { return tmp_.file("root/port/host"); }
  // Card calls leave their outcome to be fetched by ps2mc_sync. The start value -99 shows up if
  // sync delivers no result. This and card_open are static so that the lambdas below can call them
  // without capturing the fixture.
  static int result() {
    int cmd = 0, res = -99;
    EXPECT_EQ(ps2mc_sync(1, &cmd, &res), 1);
    return res;
  }
  static int card_open(const char* path, int mode) {
    ps2mc_open(0, 0, path, mode);
    return result();
  }

  TempDir tmp_;
  std::string outside_;
  // Lives as long as the fixture, so the log lines of SetUp and of the test are both captured.
  LogCapture quiet_;
};

TEST_F(HostLinks, LinksOutOfTheFolderAreRefusedAndTheOutsideStaysUntouched) {
  // Both are constexpr so that the lambdas can use them with an empty capture list.
  constexpr int card_create = PS2MC_RDWR | PS2MC_CREAT;
  constexpr int host_create = PS2F_RDWR | PS2F_CREAT;
  struct Case {
    const char* name;
    std::function<int()> call;
    int refused;
  } cases[] = {
      {"card: read through a linked folder", [] { return card_open("/LNK/secret", PS2MC_RDONLY); },
       PS2MC_FAILED},
      {"card: create through a linked folder", [] { return card_open("/LNK/made", card_create); },
       PS2MC_FAILED},
      {"card: truncate a linked file",
       [] { return card_open("/FILELNK", card_create | PS2MC_TRUNC); }, PS2MC_FAILED},
      {"card: create through a dangling link", [] { return card_open("/DANG", card_create); },
       PS2MC_FAILED},
      {"card: mkdir through a linked folder", [] { return card_open("/LNK/made", PS2MC_MKDIR); },
       PS2MC_FAILED},
      {"card: chdir into a linked folder",
       [] {
         ps2mc_chdir(0, 0, "/LNK", nullptr);
         return result();
       },
       PS2MC_FAILED},
      {"card: delete through a linked folder",
       [] {
         ps2mc_delete(0, 0, "/LNK/secret");
         return result();
       },
       PS2MC_FAILED},
      {"card: rename through a linked folder",
       [] {
         ps2mc_rename(0, 0, "/LNK/secret", "made");
         return result();
       },
       PS2MC_FAILED},
      {"card: list a linked folder",
       [] {
         McDirEntry t[4];
         ps2mc_get_dir(0, 0, "/LNK/*", 0, 4, t);
         // Listing is the exception among the card calls: a refused folder reports 0 entries
         // instead of PS2MC_FAILED.
         return result();
       },
       0},
      {"host0: read through a linked folder",
       [] { return ps2f_open("host0:LNK\\secret", PS2F_RDONLY); }, PS2F_ENOENT},
      {"host0: read a linked file", [] { return ps2f_open("host0:FILELNK", PS2F_RDONLY); },
       PS2F_ENOENT},
      {"host0: create through a linked folder",
       [] { return ps2f_open("host0:LNK\\made", host_create); }, PS2F_ENOENT},
      {"host0: create through a dangling link", [] { return ps2f_open("host:DANG", host_create); },
       PS2F_ENOENT},
  };
  // The outside folder is checked after each case, not once at the end, so the trace names the
  // call that changed it. The truncating open is the case that could empty secret.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.refused);
    EXPECT_EQ(read_file_bytes(outside_ + "/secret"), "kept");
    EXPECT_FALSE(fs::exists(outside_ + "/made"));
  }
  // The current card directory never moved.
  char cur[256];
  ps2mc_chdir(0, 0, "/", cur);
  EXPECT_EQ(result(), 0);
  EXPECT_STREQ(cur, "/");
}

TEST_F(HostLinks, LinksThatStayInsideKeepWorking) {
  // INSIDE points to SAVE in the same folder, so a file created through the link must appear as
  // SAVE/DATA.
  const int h = card_open("/INSIDE/DATA", PS2MC_RDWR | PS2MC_CREAT);
  EXPECT_GE(h, 0);
  ps2mc_close(h);
  // Collects the outcome of the close before the next card command starts; the value itself is not
  // checked.
  result();
  EXPECT_TRUE(fs::exists(card() + "/SAVE/DATA"));
  ps2mc_chdir(0, 0, "/INSIDE", nullptr);
  EXPECT_EQ(result(), 0);

  const int fd = ps2f_open("host0:INSIDE\\data.txt", PS2F_RDWR | PS2F_CREAT);
  EXPECT_GE(fd, 3);
  EXPECT_EQ(ps2f_close(fd), 0);
  EXPECT_TRUE(fs::exists(host() + "/SAVE/data.txt"));
}

}  // namespace
