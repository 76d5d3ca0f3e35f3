// Memory card on a host folder: the request/sync protocol, open modes, listings, chdir, delete,
// rename and the card never reaching outside its folder; saves written whole or not at all (host
// failures, kills at every host step), unusable card folders named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/tqmc/tqmc.h"
#include "runtime/log/log.h"
#include "runtime/memcard/ps2mc.h"
#include "runtime/plat/fs.h"
#include "runtime/plat/lowmem.h"
#include "tests/support/fork_run.h"
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"

namespace {

class Card : public ::testing::Test {
 protected:
  void SetUp() override {
    trace_reset_for_test();
    unsetenv("YRBO_MEMCARD");
    tmp_.mkdir("port");  // the program's own folder is always there
    ps2mc_init(tmp_.path().c_str());
    card_ = tmp_.file("port/memcard/mc0");
  }
  void TearDown() override {
    ps2mc_set_fault_for_test(nullptr);
    plat_set_sync_hook_for_test(nullptr);
    trace_reset_for_test();
  }

  // The result of the last request, checking that the sync hands out the expected command.
  int result(int command) {
    int cmd = -99, res = -99;
    EXPECT_EQ(ps2mc_sync(1, &cmd, &res), 1);
    EXPECT_EQ(cmd, command);
    return res;
  }
  int open(const char* path, int mode) {
    EXPECT_EQ(ps2mc_open(0, 0, path, mode), 0);
    return result(PS2MC_CMD_OPEN);
  }
  std::vector<McDirEntry> get_dir(const char* pattern, int max = 16) {
    std::vector<McDirEntry> t(size_t(max > 0 ? max : 1));
    EXPECT_EQ(ps2mc_get_dir(0, 0, pattern, 0, max, t.data()), 0);
    const int n = result(PS2MC_CMD_GETDIR);
    t.resize(n > 0 ? size_t(n) : 0);
    return t;
  }
  static std::vector<std::string> names(const std::vector<McDirEntry>& t) {
    std::vector<std::string> out;
    for (const auto& e : t) out.push_back(e.name);
    return out;
  }
  std::string cwd() {
    char prev[256];
    ps2mc_chdir(0, 0, "/", prev);
    result(PS2MC_CMD_CHDIR);
    std::string here = prev;
    ps2mc_chdir(0, 0, here.c_str(), nullptr);
    result(PS2MC_CMD_CHDIR);
    return here;
  }

  TempDir tmp_;
  std::string card_;
};

TEST_F(Card, NoFolderBeforeSetUp) {
  ps2mc_reset_for_test();
  EXPECT_EQ(ps2mc_card_dir(), nullptr);  // the harness hashes nothing then
  // Nothing lands in the working folder meanwhile.
  EXPECT_EQ(open("NOCARD", PS2MC_MKDIR), PS2MC_FAILED);
  EXPECT_EQ(open("NOCARD", PS2MC_RDWR | PS2MC_CREAT), PS2MC_FAILED);
  EXPECT_FALSE(std::filesystem::exists("NOCARD"));
  ps2mc_init(tmp_.path().c_str());
  ASSERT_NE(ps2mc_card_dir(), nullptr);
  EXPECT_EQ(std::string(ps2mc_card_dir()), card_);
}

TEST_F(Card, FolderUnderRootOrFromEnvironment) {
  EXPECT_EQ(std::string(ps2mc_card_dir()), card_);
  EXPECT_TRUE(std::filesystem::is_directory(card_));

  LogCapture log;
  const std::string mine = tmp_.file("mine");
  setenv("YRBO_MEMCARD", mine.c_str(), 1);
  ps2mc_init(tmp_.path().c_str());
  unsetenv("YRBO_MEMCARD");
  EXPECT_EQ(std::string(ps2mc_card_dir()), mine);
  EXPECT_TRUE(std::filesystem::is_directory(mine));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"mc: card directory " + mine});

  // A value longer than the limit would be cut into another folder: refused, nothing created.
  log.clear();
  const std::string parent = tmp_.mkdir(std::string(200, 'a') + "/" + std::string(200, 'b'));
  const std::string too_long = parent + "/" + std::string(600 - parent.size(), 'c');
  setenv("YRBO_MEMCARD", too_long.c_str(), 1);
  ps2mc_init(tmp_.path().c_str());
  unsetenv("YRBO_MEMCARD");
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"mc: YRBO_MEMCARD refused: longer than 599 characters"});
  EXPECT_TRUE(std::filesystem::is_empty(parent));
  EXPECT_EQ(open("/SAVE", PS2MC_MKDIR), PS2MC_FAILED);
  EXPECT_EQ(open("/FILE", PS2MC_RDWR | PS2MC_CREAT), PS2MC_FAILED);
  EXPECT_TRUE(std::filesystem::is_empty(parent));
}

TEST_F(Card, ResultsWaitForTheNextSync) {
  int type = -1, free = -1, formatted = -1;
  EXPECT_EQ(ps2mc_sync(0, nullptr, nullptr), -1);  // nothing asked yet
  EXPECT_EQ(ps2mc_get_info(0, 0, &type, &free, &formatted), 0);
  EXPECT_EQ(result(PS2MC_CMD_GETINFO), -1);  // a newly inserted card
  EXPECT_EQ(ps2mc_sync(0, nullptr, nullptr), -1);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(free, 7000);
  EXPECT_EQ(formatted, 1);
  ps2mc_get_info(0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(result(PS2MC_CMD_GETINFO), 0);
  ps2mc_get_info(1, 0, &type, &free, &formatted);
  EXPECT_EQ(result(PS2MC_CMD_GETINFO), PS2MC_NO_CARD);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(formatted, 0);

  // A failing request still answers 0; an unfetched result is replaced by the next one.
  EXPECT_EQ(ps2mc_open(0, 0, "/none", PS2MC_RDONLY), 0);
  EXPECT_EQ(ps2mc_close(5), 0);
  EXPECT_EQ(result(PS2MC_CMD_CLOSE), PS2MC_FAILED);
  EXPECT_EQ(ps2mc_sync(0, nullptr, nullptr), -1);

  const struct {
    int (*call)();
    int command, value;
  } constant[] = {
      {[] { return ps2mc_format(0, 0); }, PS2MC_CMD_FORMAT, 0},
      {[] { return ps2mc_format(1, 0); }, PS2MC_CMD_FORMAT, PS2MC_NO_CARD},
      {[] { return ps2mc_unformat(0, 0); }, PS2MC_CMD_UNFORMAT, 0},
      {[] { return ps2mc_get_ent_space(0, 0, "/"); }, PS2MC_CMD_GETENTSPACE, 64},
      {[] { return ps2mc_set_file_info(0, 0, "/x", nullptr, 0); }, PS2MC_CMD_SETINFO, 0},
      {[] { return ps2mc_open(1, 0, "/x", 1); }, PS2MC_CMD_OPEN, PS2MC_NO_CARD},
      {[] { return ps2mc_open(0, 0, nullptr, 1); }, PS2MC_CMD_OPEN, PS2MC_NO_CARD},
      {[] { return ps2mc_get_dir(1, 0, "/*", 0, 1, nullptr); }, PS2MC_CMD_GETDIR, PS2MC_NO_CARD},
      {[] { return ps2mc_delete(0, 0, nullptr); }, PS2MC_CMD_DELETE, PS2MC_NO_CARD},
      {[] { return ps2mc_rename(0, 0, "/x", nullptr); }, PS2MC_CMD_SETINFO, PS2MC_NO_CARD},
      {[] { return ps2mc_chdir(1, 0, "/", nullptr); }, PS2MC_CMD_CHDIR, PS2MC_NO_CARD},
  };
  for (const auto& c : constant) {
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(result(c.command), c.value) << c.command;
  }
  EXPECT_EQ(ps2mc_mc_init(), 0);
  EXPECT_EQ(ps2mc_ud_check_new_card(), 0);
  EXPECT_EQ(ps2mc_sync(0, nullptr, nullptr), -1);  // neither is a request
}

TEST_F(Card, OpenModesReadWriteSeek) {
  LogCapture log;
  EXPECT_EQ(open("/SAVE/DATA", PS2MC_RDONLY), PS2MC_FAILED);
  EXPECT_EQ(log.lines().back(), "mc: open /SAVE/DATA -> not found");

  EXPECT_EQ(open("/SAVE", PS2MC_MKDIR), 0);
  EXPECT_EQ(log.lines().back(), "mc: mkdir /SAVE -> 0");
  EXPECT_EQ(open("/SAVE", PS2MC_MKDIR), PS2MC_FAILED);  // exists already
  EXPECT_EQ(log.lines().back(), "mc: mkdir /SAVE -> -1");
  EXPECT_EQ(open("/SAVE/SUB", PS2MC_MKDIR), 0);
  EXPECT_EQ(open("/SAVE/SUB", PS2MC_MKDIR), PS2MC_FAILED);

  int h = open("/SAVE/DATA", PS2MC_RDWR | PS2MC_CREAT);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(log.lines().back(), "mc: open /SAVE/DATA mode 203 -> 0");
  ps2mc_write(h, "abcdef", 6);
  EXPECT_EQ(result(PS2MC_CMD_WRITE), 6);
  ps2mc_seek(h, 2, 0);
  EXPECT_EQ(result(PS2MC_CMD_SEEK), 2);
  char buf[8] = {};
  ps2mc_read(h, buf, 8);
  EXPECT_EQ(result(PS2MC_CMD_READ), 4);
  EXPECT_STREQ(buf, "cdef");
  ps2mc_seek(h, -2, 2);
  EXPECT_EQ(result(PS2MC_CMD_SEEK), 4);
  ps2mc_write(h, "XY", 2);  // straight after a seek that followed a read
  EXPECT_EQ(result(PS2MC_CMD_WRITE), 2);
  ps2mc_flush(h);
  EXPECT_EQ(result(PS2MC_CMD_FLUSH), 0);
  ps2mc_close(h);
  EXPECT_EQ(result(PS2MC_CMD_CLOSE), 0);
  for (int bad : {h, -1, 32}) {
    ps2mc_read(bad, buf, 1);
    EXPECT_EQ(result(PS2MC_CMD_READ), PS2MC_FAILED);
    ps2mc_seek(bad, 0, 0);
    EXPECT_EQ(result(PS2MC_CMD_SEEK), PS2MC_FAILED);
    ps2mc_flush(bad);
    EXPECT_EQ(result(PS2MC_CMD_FLUSH), PS2MC_FAILED);
  }
  // The folder made at the root is in place once its icon record is written.
  h = open("/SAVE/icon.sys", PS2MC_WRONLY | PS2MC_CREAT);
  ps2mc_close(h);
  EXPECT_EQ(result(PS2MC_CMD_CLOSE), 0);
  EXPECT_EQ(read_file_bytes(card_ + "/SAVE/DATA"), "abcdXY");
  EXPECT_TRUE(std::filesystem::is_directory(card_ + "/SAVE/SUB"));

  // Create on an existing file without truncate keeps it; with truncate empties it.
  h = open("/SAVE/DATA", PS2MC_RDWR | PS2MC_CREAT);
  ASSERT_GE(h, 0);
  ps2mc_close(h);
  result(PS2MC_CMD_CLOSE);
  EXPECT_EQ(read_file_bytes(card_ + "/SAVE/DATA"), "abcdXY");
  h = open("/SAVE/DATA", PS2MC_RDONLY);
  ps2mc_write(h, "zz", 2);
  EXPECT_EQ(result(PS2MC_CMD_WRITE), PS2MC_FAILED);  // read-only
  ps2mc_close(h);
  result(PS2MC_CMD_CLOSE);
  h = open("/SAVE/DATA", PS2MC_WRONLY | PS2MC_TRUNC);
  ps2mc_close(h);
  result(PS2MC_CMD_CLOSE);
  EXPECT_EQ(read_file_bytes(card_ + "/SAVE/DATA"), "");

  // A folder is no card file.
  EXPECT_EQ(open("/SAVE", PS2MC_RDONLY), PS2MC_FAILED);
}

TEST_F(Card, ThirtyTwoHandles) {
  tmp_.write("port/memcard/mc0/F", "f");
  for (int i = 0; i < 32; ++i) EXPECT_EQ(open("/F", PS2MC_RDONLY), i);
  EXPECT_EQ(open("/F", PS2MC_RDONLY), PS2MC_TOO_MANY);
  ps2mc_close(7);
  result(PS2MC_CMD_CLOSE);
  EXPECT_EQ(open("F", PS2MC_RDONLY), 7);
  ps2mc_init(tmp_.path().c_str());  // closes them all
  EXPECT_EQ(open("/F", PS2MC_RDONLY), 0);
}

TEST_F(Card, GetDirPatternsAndEntries) {
  tmp_.mkdir("port/memcard/mc0/BAPQRT-60418");
  tmp_.mkdir("port/memcard/mc0/BAPQRT-60419");
  tmp_.write("port/memcard/mc0/BAPQRT-60418/BAPQRT-60418", std::string(3000, 'x'));
  tmp_.write("port/memcard/mc0/BAPQRT-60418/icon.sys", "icon");
  const std::string long_name(40, 'L');
  tmp_.write("port/memcard/mc0/BAPQRT-60418/" + long_name, "");
  const std::string data = card_ + "/BAPQRT-60418/BAPQRT-60418";
  struct utimbuf when = {1700000000, 1700000000};
  ASSERT_EQ(utime(data.c_str(), &when), 0);

  auto root = get_dir("/*");
  EXPECT_EQ(names(root), (std::vector<std::string>{"BAPQRT-60418", "BAPQRT-60419"}));
  for (const auto& e : root) {
    EXPECT_EQ(e.attr, 0x8427);
    EXPECT_EQ(e.size, 0u) << "a folder has no size of its own";
  }

  auto save = get_dir("/BAPQRT-60418/*");
  ASSERT_EQ(names(save), (std::vector<std::string>{".", "..", "BAPQRT-60418", std::string(31, 'L'),
                                                   "icon.sys"}));
  EXPECT_EQ(save[0].attr, 0x8427);
  EXPECT_EQ(save[1].size, 0u);
  const McDirEntry& f = save[2];
  EXPECT_EQ(f.attr, 0x8497);
  EXPECT_EQ(f.size, 3000u);
  time_t t = 1700000000;
  struct tm lt;
  localtime_r(&t, &lt);
  EXPECT_EQ(f.modified.year, lt.tm_year + 1900);
  EXPECT_EQ(f.modified.month, lt.tm_mon + 1);
  EXPECT_EQ(f.modified.day, lt.tm_mday);
  EXPECT_EQ(f.modified.hour, lt.tm_hour);
  EXPECT_EQ(f.modified.min, lt.tm_min);
  EXPECT_EQ(f.modified.sec, lt.tm_sec);
  EXPECT_EQ(f.modified.resv, 0);
  EXPECT_EQ(std::memcmp(&f.created, &f.modified, sizeof f.created), 0);

  // Patterns: case matters, '?' is one character, the whole name must match.
  EXPECT_EQ(names(get_dir("/BAPQRT-6041?")), (std::vector<std::string>{"BAPQRT-60418", "BAPQRT-60419"}));
  EXPECT_EQ(names(get_dir("/bapqrt-*")), std::vector<std::string>{});
  EXPECT_EQ(names(get_dir("/BAPQRT-60418/*.sys")), std::vector<std::string>{"icon.sys"});
  EXPECT_EQ(names(get_dir("/BAPQRT-60418/BAPQRT-60418")),
            std::vector<std::string>{"BAPQRT-60418"});
  EXPECT_EQ(names(get_dir("/BAPQRT-60418/..")), std::vector<std::string>{".."});
  EXPECT_EQ(names(get_dir("/BAPQRT-60418/*", 1)), std::vector<std::string>{"."});
  EXPECT_EQ(names(get_dir("/BAPQRT-60418/*", 0)), std::vector<std::string>{});
  EXPECT_EQ(names(get_dir("/NONE/*")), std::vector<std::string>{});

  // Without a folder part the listing is of the current directory.
  ps2mc_chdir(0, 0, "BAPQRT-60418", nullptr);
  EXPECT_EQ(result(PS2MC_CMD_CHDIR), 0);
  EXPECT_EQ(names(get_dir("i*")), std::vector<std::string>{"icon.sys"});
  EXPECT_EQ(get_dir("*").size(), 5u);
  ps2mc_chdir(0, 0, "/", nullptr);
  result(PS2MC_CMD_CHDIR);
  EXPECT_EQ(get_dir("*").size(), 2u);  // the root has no "." and ".."
}

TEST_F(Card, ChangeDirectory) {
  tmp_.mkdir("port/memcard/mc0/A/B");
  const struct {
    const char* path;
    int want;
    const char* after;
  } steps[] = {
      {"A", 0, "/A"},       {"B", 0, "/A/B"},   {"..", 0, "/A"},  {"..", 0, "/"},
      {"..", 0, "/"},       {"/A/B", 0, "/A/B"}, {"C", -4, "/A/B"}, {"../..", -4, "/A/B"},
      {"/../x", -4, "/A/B"}, {"\\A", 0, "/A"},
  };
  for (const auto& s : steps) {
    char prev[256] = {};
    const std::string before = cwd();
    ps2mc_chdir(0, 0, s.path, prev);
    EXPECT_EQ(result(PS2MC_CMD_CHDIR), s.want) << s.path;
    EXPECT_EQ(std::string(prev), before);
    EXPECT_EQ(cwd(), s.after) << s.path;
  }
}

TEST_F(Card, DeleteFilesAndEmptyFolders) {
  tmp_.write("port/memcard/mc0/S/F", "f");
  tmp_.mkdir("port/memcard/mc0/E");
  tmp_.write("port/memcard/outside", "keep");
  const struct {
    const char* path;
    int want;
  } cases[] = {
      {"/S", PS2MC_FAILED},        // not empty
      {"/S/F", 0},                 // a file
      {"/S/F", PS2MC_FAILED},      // gone
      {"/S", 0},                   // now empty
      {"E", 0},                    // relative to "/"
      {"/../outside", PS2MC_FAILED},
      {"/", PS2MC_FAILED},         // never the card itself
  };
  for (const auto& c : cases) {
    ps2mc_delete(0, 0, c.path);
    EXPECT_EQ(result(PS2MC_CMD_DELETE), c.want) << c.path;
  }
  EXPECT_FALSE(std::filesystem::exists(card_ + "/S"));
  EXPECT_FALSE(std::filesystem::exists(card_ + "/E"));
  EXPECT_TRUE(std::filesystem::is_directory(card_));
  EXPECT_EQ(read_file_bytes(tmp_.file("port/memcard/outside")), "keep");
}

TEST_F(Card, RenameNeverReplacesAndStaysInItsFolder) {
  tmp_.write("port/memcard/mc0/SAVE/OLD", "old");
  tmp_.write("port/memcard/mc0/SAVE/KEEP", "precious");
  const struct {
    const char* path;
    const char* name;
    int want;
  } cases[] = {
      {"/SAVE/OLD", "KEEP", PS2MC_FAILED},   // onto an existing save
      {"/SAVE/OLD", "../OUT", PS2MC_FAILED},
      {"/SAVE/OLD", "X/Y", PS2MC_FAILED},
      {"/SAVE/OLD", "X\\Y", PS2MC_FAILED},
      {"/SAVE/OLD", "..", PS2MC_FAILED},
      {"/SAVE/OLD", "", PS2MC_FAILED},
      {"/SAVE/NONE", "NEW", PS2MC_FAILED},
      {"/", "CARD", PS2MC_FAILED},
      {"/SAVE/OLD", "NEW", 0},
      {"/SAVE", "SAVE2", 0},                 // folders too
  };
  for (const auto& c : cases) {
    ps2mc_rename(0, 0, c.path, c.name);
    EXPECT_EQ(result(PS2MC_CMD_SETINFO), c.want) << c.path << " -> " << c.name;
  }
  EXPECT_EQ(read_file_bytes(card_ + "/SAVE2/KEEP"), "precious");
  EXPECT_EQ(read_file_bytes(card_ + "/SAVE2/NEW"), "old");
  EXPECT_FALSE(std::filesystem::exists(card_ + "/SAVE2/OLD"));
  EXPECT_FALSE(std::filesystem::exists(tmp_.file("port/memcard/CARD")));
}

TEST_F(Card, HostPathsOf699CharactersOpenLongerOnesFail) {
  // A card path whose host path (card folder, '/', path) is exactly total characters long.
  const std::string dir = ps2mc_card_dir();
  auto card_path = [&](size_t total) {
    std::string rel = "/";
    for (size_t left = total - dir.size() - 1;; left -= 201) {
      if (left <= 201) return rel + std::string(left, 'f');
      rel += std::string(200, 'd');
      std::filesystem::create_directories(dir + rel);
      rel += "/";
    }
  };
  const std::string fits = card_path(699);
  const int h = open(fits.c_str(), PS2MC_RDWR | PS2MC_CREAT);
  EXPECT_GE(h, 0);
  ps2mc_close(h);
  EXPECT_EQ(result(PS2MC_CMD_CLOSE), 0);
  EXPECT_TRUE(std::filesystem::exists(dir + fits));
  const std::string cut = card_path(700);
  EXPECT_EQ(open(cut.c_str(), PS2MC_RDWR | PS2MC_CREAT), PS2MC_FAILED);
  EXPECT_FALSE(std::filesystem::exists(dir + cut));
}

TEST_F(Card, PathsNeverLeaveTheCard) {
  EXPECT_EQ(open("/../esc", PS2MC_RDWR | PS2MC_CREAT), PS2MC_FAILED);
  EXPECT_EQ(open("..\\esc", PS2MC_MKDIR), PS2MC_FAILED);
  tmp_.write("port/memcard/secret", "s");
  EXPECT_EQ(open("/../secret", PS2MC_RDONLY), PS2MC_FAILED);
  EXPECT_EQ(names(get_dir("/../*")), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(tmp_.file("port/memcard/esc")));
}

std::vector<std::string>* g_trace = nullptr;
void trace_sink(const char* line) { g_trace->push_back(line); }

TEST_F(Card, TraceLines) {
  LogCapture quiet;
  std::vector<std::string> lines;
  g_trace = &lines;
  mc_trace_set_sink(trace_sink);
  ps2mc_mc_init();
  ps2mc_get_info(0, 0, nullptr, nullptr, nullptr);
  ps2mc_sync(1, nullptr, nullptr);
  ps2mc_sync(0, nullptr, nullptr);
  ps2mc_open(0, 0, "/A", 0x200);
  ps2mc_open(0, 0, nullptr, 1);
  ps2mc_write(0, "ab", 2);
  ps2mc_seek(0, 0, 0);
  ps2mc_read(0, nullptr, 2);
  ps2mc_close(0);
  ps2mc_get_dir(0, 0, "/*", 0, 4, nullptr);
  ps2mc_rename(0, 0, "/A", "B");
  ps2mc_delete(0, 0, "/B");
  ps2mc_get_ent_space(0, 0, "/");
  ps2mc_ud_check_new_card();
  const std::vector<std::string> want = {
      "0 MC Init -> 0",
      "0 MC GetInfo 0 0 -> 0 (-1)",
      "0 MC Sync 1 -> 1 cmd 1 res -1",
      "0 MC Sync 0 -> -1",
      "0 MC Open 0 0 /A 200 -> 0 (0)",
      "0 MC Open 0 0 ? 1 -> 0 (-10)",
      "0 MC Write 0 2 -> 0 (2)",
      "0 MC Seek 0 0 0 -> 0 (0)",
      "0 MC Read 0 2 -> 0 (-4)",
      "0 MC Close 0 -> 0 (0)",
      "0 MC GetDir 0 0 /* 0 4 -> 0 (0)",
      "0 MC Rename 0 0 /A B -> 0 (0)",
      "0 MC Delete 0 0 /B -> 0 (0)",
      "0 MC GetEntSpace 0 0 / -> 0 (64)",
      "0 MC UdCheckNewCard -> 0",
  };
  EXPECT_EQ(lines, want);
  g_trace = nullptr;
}

// ---- a save survives: written files replace the old ones whole, new save folders appear whole ----

// Every file under the card folder, the card's own temporaries included.
std::vector<std::string> host_names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    out.push_back(e.path().string().substr(dir.size()));
  std::sort(out.begin(), out.end());
  return out;
}

// The fault hook: the step named g_fault_op fails with g_fault_err on its g_fault_at-th call
// (counting from 1), every step when g_fault_op is "*"; g_kill_at ends the process at the n-th
// host step of any kind instead.
std::string g_fault_op;
int g_fault_err = 0, g_fault_at = 1, g_fault_seen = 0, g_kill_at = 0, g_steps = 0;
int fault_hook(const char* op) {
  ++g_steps;
  if (g_kill_at && g_steps == g_kill_at) raise(SIGKILL);
  if (g_fault_op == op && ++g_fault_seen == g_fault_at) return g_fault_err;
  return 0;
}

TEST_F(Card, AWrittenFileReplacesTheOldOneOnlyAtItsClose) {
  tmp_.write("port/memcard/mc0/S/DATA", "old contents");
  const int h = open("/S/DATA", PS2MC_RDWR);
  ASSERT_EQ(h, 0);
  char buf[4] = {};
  ps2mc_read(h, buf, 3);
  EXPECT_EQ(result(PS2MC_CMD_READ), 3);  // the old data can be read through the handle
  EXPECT_STREQ(buf, "old");
  ps2mc_seek(h, 0, 0);
  result(PS2MC_CMD_SEEK);
  ps2mc_write(h, "NEW", 3);
  EXPECT_EQ(result(PS2MC_CMD_WRITE), 3);
  EXPECT_EQ(read_file_bytes(card_ + "/S/DATA"), "old contents");
  EXPECT_EQ(names(get_dir("/S/*")), (std::vector<std::string>{".", "..", "DATA"}));
  ps2mc_close(h);
  EXPECT_EQ(result(PS2MC_CMD_CLOSE), 0);
  EXPECT_EQ(read_file_bytes(card_ + "/S/DATA"), "NEW contents");
  EXPECT_EQ(host_names(card_), (std::vector<std::string>{"/S", "/S/DATA"}));
  // A read-only open leaves no temporary and changes nothing.
  ps2mc_open(0, 0, "/S/DATA", PS2MC_RDONLY);
  ps2mc_close(result(PS2MC_CMD_OPEN));
  EXPECT_EQ(result(PS2MC_CMD_CLOSE), 0);
  EXPECT_EQ(host_names(card_), (std::vector<std::string>{"/S", "/S/DATA"}));
}

TEST_F(Card, AHostFailureLeavesTheOldFileAndReachesTheCaller) {
  struct Case {
    const char* op;
    int err, at;
    int first_write, second_write, close_result;
    const char* after;  // the card file after the close
    const char* line;   // the message after "mc: ", FILE for the card file and ERR for the error
  };
  const Case cases[] = {
      {"write", ENOSPC, 2, 4, PS2MC_FAILED, PS2MC_FAILED, "old save", "cannot write FILE: ERR"},
      {"write", EIO, 1, PS2MC_FAILED, PS2MC_FAILED, PS2MC_FAILED, "old save", "cannot write FILE: ERR"},
      // The flush inside a write, then the game's own flush after two writes.
      {"flush", ENOSPC, 2, 4, PS2MC_FAILED, PS2MC_FAILED, "old save", "cannot write FILE: ERR"},
      {"flush", ENOSPC, 3, 4, 4, PS2MC_FAILED, "old save", "cannot write FILE: ERR"},
      {"fsync", EIO, 1, 4, 4, PS2MC_FAILED, "old save", "cannot write FILE: ERR"},
      {"rename", EROFS, 1, 4, 4, PS2MC_FAILED, "old save", "cannot replace FILE: ERR"},
      // The new file is in place but may not be on the device: still a failure.
      {"dirsync", EIO, 1, 4, 4, PS2MC_FAILED, "new save", "FILE is in place, but its folder could not be synced: ERR"},
      {"none", 0, 1, 4, 4, 0, "new save", nullptr},
  };
  ps2mc_set_fault_for_test(fault_hook);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    tmp_.write("port/memcard/mc0/S/DATA", "old save");
    g_fault_op = c.op;
    g_fault_err = c.err;
    g_fault_at = c.at;
    g_fault_seen = 0;
    LogCapture log;
    const int h = open("/S/DATA", PS2MC_RDWR);
    ASSERT_GE(h, 0);
    ps2mc_write(h, "new ", 4);
    EXPECT_EQ(result(PS2MC_CMD_WRITE), c.first_write);
    ps2mc_write(h, "save", 4);
    EXPECT_EQ(result(PS2MC_CMD_WRITE), c.second_write);
    if (!std::strcmp(c.op, "flush")) {
      ps2mc_flush(h);
      EXPECT_EQ(result(PS2MC_CMD_FLUSH), PS2MC_FAILED);
    }
    ps2mc_close(h);
    EXPECT_EQ(result(PS2MC_CMD_CLOSE), c.close_result);
    EXPECT_EQ(read_file_bytes(card_ + "/S/DATA"), c.after);
    EXPECT_EQ(host_names(card_), (std::vector<std::string>{"/S", "/S/DATA"}));
    if (c.line) {
      // One line, naming the host file and the host's error.
      std::string line = std::string("mc: ") + c.line;
      line.replace(line.find("FILE"), 4, card_ + "/S/DATA");
      line.replace(line.find("ERR"), 3, std::strerror(c.err));
      EXPECT_EQ(log.lines(), (std::vector<std::string>{"mc: open /S/DATA mode 3 -> 0", line}));
    }
  }
}

TEST_F(Card, ANewSaveFolderAppearsOnlyWhenWhole) {
  LogCapture log;
  EXPECT_EQ(open("/BAPQRT-60418S00", PS2MC_MKDIR), 0);
  EXPECT_EQ(open("/BAPQRT-60418S00", PS2MC_MKDIR), PS2MC_FAILED);  // made already
  EXPECT_EQ(names(get_dir("/*")), std::vector<std::string>{});
  EXPECT_EQ(names(get_dir("/BAPQRT-60418S00/*")), (std::vector<std::string>{".", ".."}));
  ps2mc_chdir(0, 0, "/BAPQRT-60418S00", nullptr);
  EXPECT_EQ(result(PS2MC_CMD_CHDIR), 0);
  const char* const files[] = {"BAPQRT-60418S00", "RKTOLMIRRAS.ICO", "icon.sys"};
  for (const char* f : files) {
    EXPECT_EQ(names(get_dir("/*")), std::vector<std::string>{}) << f;
    const int h = open(f, PS2MC_RDWR | PS2MC_CREAT);
    ASSERT_GE(h, 0);
    ps2mc_write(h, f, int(std::strlen(f)));
    EXPECT_EQ(result(PS2MC_CMD_WRITE), int(std::strlen(f)));
    ps2mc_close(h);
    EXPECT_EQ(result(PS2MC_CMD_CLOSE), 0);
  }
  EXPECT_EQ(names(get_dir("/*")), std::vector<std::string>{"BAPQRT-60418S00"});
  EXPECT_EQ(cwd(), "/BAPQRT-60418S00");
  EXPECT_EQ(names(get_dir("*")), (std::vector<std::string>{".", "..", "BAPQRT-60418S00",
                                                           "RKTOLMIRRAS.ICO", "icon.sys"}));
  for (const char* f : files)
    EXPECT_EQ(read_file_bytes(card_ + "/BAPQRT-60418S00/" + f), f);
  EXPECT_EQ(host_names(card_).size(), 4u);

  // A folder that never gets its record, deleted again, leaves nothing behind.
  EXPECT_EQ(open("/BAPQRT-60418S01", PS2MC_MKDIR), 0);
  ps2mc_delete(0, 0, "/BAPQRT-60418S01");
  EXPECT_EQ(result(PS2MC_CMD_DELETE), 0);
  EXPECT_EQ(open("/BAPQRT-60418S01", PS2MC_MKDIR), 0);
  ps2mc_init(tmp_.path().c_str());  // a run ended before the record was written
  EXPECT_EQ(host_names(card_).size(), 4u);
  EXPECT_EQ(names(get_dir("/*")), std::vector<std::string>{"BAPQRT-60418S00"});
}

// The sync hook: every call that puts data or names on the device, as "call path [to]" with the
// card folder left out of the paths ("/" for the folder itself); the call g_sync_fail on a path
// ending in g_sync_fail_at fails with g_sync_err.
std::vector<std::string> g_card_paths;
std::vector<std::string> g_sync_calls;
std::string g_sync_fail, g_sync_fail_at;
int g_sync_err = 0;
std::string in_card(const char* path) {
  std::string p = path;
  for (const std::string& card : g_card_paths)
    if (p.rfind(card, 0) == 0) {
      p = p.substr(card.size());
      break;
    }
  return p.empty() ? "/" : p;
}
int sync_hook(const char* call, const char* path, const char* to) {
  g_sync_calls.push_back(std::string(call) + " " + in_card(path) + (to ? " " + in_card(to) : ""));
  const std::string p = path;
  const bool at = p.size() >= g_sync_fail_at.size() && !p.compare(p.size() - g_sync_fail_at.size(), p.npos, g_sync_fail_at);
  return g_sync_fail == call && at ? g_sync_err : 0;
}
void watch_syncs(const std::string& card, const char* fail = "", const char* at = "", int err = 0) {
  g_card_paths = {card, std::filesystem::canonical(card).string()};
  g_sync_calls.clear();
  g_sync_fail = fail;
  g_sync_fail_at = at;
  g_sync_err = err;
  plat_set_sync_hook_for_test(sync_hook);
}

TEST_F(Card, TheStartRemovesWhatTheCardLeftAndNothingElseEvenOnAFullDisk) {
  // What the card makes itself, left by a run that ended: its temporaries beside card files, its
  // new save folders at the root and its probe. Removed with one line each, in listing order.
  const std::vector<std::string> leftovers = {".yrbo-new.S01", ".yrbo-tmp.0.F", ".yrbo-tmp.probe",
                                              "A/B/.yrbo-tmp.31.X", "S/.yrbo-tmp.3.DATA"};
  // Anything else stays as it is, even with a name of the card's own form.
  const std::vector<std::string> others = {".yrbo-backup/DATA",     ".yrbo-tmp.0.G/inner",
                                           ".yrbo-tmp.07.X",        ".yrbo-tmp.32.X",
                                           ".yrbo-tmp.x.Y",         "BAPQRT-60418S00/sub/.yrbo-notes/x",
                                           "S/.yrbo-new.X/Y",       "S/DATA"};
  std::vector<std::string> kept = {"/.yrbo-backup", "/.yrbo-tmp.0.G", "/A", "/A/B", "/BAPQRT-60418S00",
                                   "/BAPQRT-60418S00/sub", "/BAPQRT-60418S00/sub/.yrbo-notes", "/S",
                                   "/S/.yrbo-new.X"};
  for (const std::string& o : others) kept.push_back("/" + o);
  std::sort(kept.begin(), kept.end());
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full disk" : "room left");
    std::filesystem::remove_all(card_);
    for (const std::string& f : leftovers)
      tmp_.write("port/memcard/mc0/" + f + (f[6] == 'n' ? "/S01" : ""), "half");  // a save folder holds a file
    for (const std::string& f : others) tmp_.write("port/memcard/mc0/" + f, "mine");
    watch_syncs(card_, "fsync", "/.yrbo-tmp.probe", full ? ENOSPC : 0);
    LogCapture log;
    ps2mc_init(tmp_.path().c_str());
    std::vector<std::string> want;
    for (const std::string& f : leftovers)
      want.push_back("mc: removed " + card_ + "/" + f + ", left unfinished by an earlier run");
    if (full) want.push_back("mc: card folder " + card_ + " is full: saves can be loaded but not written");
    EXPECT_EQ(log.lines(), want);
    EXPECT_EQ(host_names(card_), kept);
    ps2mc_open(0, 0, "/S/DATA", PS2MC_RDONLY);
    EXPECT_GE(result(PS2MC_CMD_OPEN), 0) << "the saves still load";
    plat_set_sync_hook_for_test(nullptr);
  }

  // A leftover the host will not let go is named with the host's error, never said removed.
  tmp_.write("port/memcard/mc0/.yrbo-new.S03/D", "half");
  if (set_immutable(card_ + "/.yrbo-new.S03", true)) {
    LogCapture log;
    ps2mc_init(tmp_.path().c_str());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"mc: cannot remove " + card_ +
                                                    "/.yrbo-new.S03, left unfinished by an earlier run: "
                                                    "Operation not permitted"});
    set_immutable(card_ + "/.yrbo-new.S03", false);
  }

  // None of the card's own names, made by it or not, is in the game's reach.
  tmp_.write("port/memcard/mc0/S/.yrbo-tmp.1.X", "x");
  EXPECT_EQ(open("/S/.yrbo-tmp.1.X", PS2MC_RDONLY), PS2MC_FAILED);
  EXPECT_EQ(open("/.yrbo-backup/DATA", PS2MC_RDONLY), PS2MC_FAILED);
  EXPECT_EQ(open("/.yrbo-new.S02", PS2MC_MKDIR), PS2MC_FAILED);
  EXPECT_EQ(names(get_dir("/S/*")), (std::vector<std::string>{".", "..", "DATA"}));
}

TEST_F(Card, ASecondProgramOnAHeldCardFolderRunsWithNoCardAndTouchesNothing) {
  tmp_.write("port/memcard/mc0/S/DATA", "old");
  ps2mc_reset_for_test();  // this process lets the folder go: the child takes it first
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The first program, in the middle of overwriting a save.
    ps2mc_init(tmp_.path().c_str());
    int cmd = 0, h = -1, r = -1;
    ps2mc_open(0, 0, "/S/DATA", PS2MC_RDWR);
    ps2mc_sync(1, &cmd, &h);
    ps2mc_write(h, "new", 3);
    char c = 1;
    if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
    ps2mc_close(h);
    ps2mc_sync(1, &cmd, &r);
    _exit(r == 0 ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const std::vector<std::string> first = host_names(card_);
  ASSERT_EQ(first, (std::vector<std::string>{"/S", "/S/.yrbo-tmp.0.DATA", "/S/DATA"}));

  LogCapture log;
  ps2mc_init(tmp_.path().c_str());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"mc: card folder " + card_ +
                                                  " is held by another program: no memory card in the slot"});
  EXPECT_STREQ(ps2mc_card_dir(), "");
  int type = -1, formatted = -1;
  ps2mc_get_info(0, 0, &type, nullptr, &formatted);
  EXPECT_EQ(result(PS2MC_CMD_GETINFO), PS2MC_NO_CARD);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(formatted, 0);
  EXPECT_EQ(open("/S/DATA", PS2MC_RDONLY), PS2MC_NO_CARD);
  EXPECT_EQ(open("/S/DATA", PS2MC_RDWR | PS2MC_TRUNC), PS2MC_NO_CARD);
  EXPECT_EQ(open("/NEW", PS2MC_MKDIR), PS2MC_NO_CARD);
  McDirEntry table[4];
  ps2mc_get_dir(0, 0, "/*", 0, 4, table);
  EXPECT_EQ(result(PS2MC_CMD_GETDIR), PS2MC_NO_CARD);
  ps2mc_delete(0, 0, "/S/DATA");
  EXPECT_EQ(result(PS2MC_CMD_DELETE), PS2MC_NO_CARD);
  EXPECT_EQ(host_names(card_), first) << "nothing removed, nothing written";

  // The first program's save goes through; once it has ended the folder is free.
  ASSERT_EQ(write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file_bytes(card_ + "/S/DATA"), "new");
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  ps2mc_init(tmp_.path().c_str());
  EXPECT_EQ(std::string(ps2mc_card_dir()), card_);
  ps2mc_get_info(0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(result(PS2MC_CMD_GETINFO), -1);  // a newly inserted card
}

TEST_F(Card, DataReachTheDeviceBeforeTheirNameAndTheNameBeforeTheCloseAnswers) {
  tmp_.write("port/memcard/mc0/S/DATA", "old");
  watch_syncs(card_);
  auto write_file = [&](const char* path, int mode) {
    const int h = open(path, mode);
    ASSERT_GE(h, 0);
    ps2mc_write(h, "new", 3);
    EXPECT_EQ(result(PS2MC_CMD_WRITE), 3);
    ps2mc_close(h);
    EXPECT_EQ(result(PS2MC_CMD_CLOSE), 0);
  };
  write_file("/S/DATA", PS2MC_RDWR);
  EXPECT_EQ(g_sync_calls, (std::vector<std::string>{"fsync /S/.yrbo-tmp.0.DATA",
                                                    "rename /S/.yrbo-tmp.0.DATA /S/DATA", "dirsync /S"}));
  g_sync_calls.clear();
  EXPECT_EQ(open("/N", PS2MC_MKDIR), 0);
  write_file("/N/D", PS2MC_RDWR | PS2MC_CREAT);
  write_file("/N/icon.sys", PS2MC_WRONLY | PS2MC_CREAT);
  EXPECT_EQ(g_sync_calls, (std::vector<std::string>{
                              "fsync /.yrbo-new.N/.yrbo-tmp.0.D",
                              "rename /.yrbo-new.N/.yrbo-tmp.0.D /.yrbo-new.N/D",
                              "dirsync /.yrbo-new.N",
                              "fsync /.yrbo-new.N/.yrbo-tmp.0.icon.sys",
                              "rename /.yrbo-new.N/.yrbo-tmp.0.icon.sys /.yrbo-new.N/icon.sys",
                              "dirsync /.yrbo-new.N",
                              "rename-noreplace /.yrbo-new.N /N",
                              "dirsync /",
                          }));
  EXPECT_EQ(read_file_bytes(card_ + "/N/icon.sys"), "new");
}

TEST_F(Card, ASaveFolderInPlaceWhoseCardFolderCannotBeSyncedIsSaidSoAndStaysReachable) {
  watch_syncs(card_, "dirsync", "/mc0", EIO);
  EXPECT_EQ(open("/N", PS2MC_MKDIR), 0);
  for (const char* f : {"/N/D", "/N/icon.sys"}) {
    const int h = open(f, PS2MC_RDWR | PS2MC_CREAT);
    ps2mc_write(h, "data", 4);
    EXPECT_EQ(result(PS2MC_CMD_WRITE), 4);
    LogCapture log;
    ps2mc_close(h);
    // Still a failure: the folder entry may not survive a power cut.
    EXPECT_EQ(result(PS2MC_CMD_CLOSE), f[3] == 'D' ? 0 : PS2MC_FAILED);
    if (f[3] != 'D') {
      EXPECT_EQ(log.lines(), std::vector<std::string>{"mc: " + card_ +
                                                      "/N is in place, but the card folder could not be "
                                                      "synced: Input/output error"});
    }
  }
  // The save is the card's own folder from then on.
  EXPECT_EQ(names(get_dir("/*")), std::vector<std::string>{"N"});
  const int h = open("/N/D", PS2MC_RDONLY);
  ASSERT_GE(h, 0);
  char buf[8] = {};
  ps2mc_read(h, buf, 8);
  EXPECT_EQ(result(PS2MC_CMD_READ), 4);
  EXPECT_STREQ(buf, "data");
  EXPECT_EQ(open("/N", PS2MC_MKDIR), PS2MC_FAILED);
  EXPECT_EQ(open("/M", PS2MC_MKDIR), 0);
}

TEST_F(Card, AnOverwrittenFileKeepsItsPermissions) {
  const mode_t mask = umask(022);
  for (const mode_t mode : {0600, 0640})
    for (const int how : {PS2MC_RDWR, PS2MC_WRONLY | PS2MC_TRUNC}) {
      SCOPED_TRACE(testing::Message() << std::oct << mode << " mode " << how);
      const std::string data = tmp_.write("port/memcard/mc0/S/DATA", "old");
      ASSERT_EQ(chmod(data.c_str(), mode), 0);
      const int h = open("/S/DATA", how);
      ps2mc_write(h, "new", 3);
      EXPECT_EQ(result(PS2MC_CMD_WRITE), 3);
      ps2mc_close(h);
      EXPECT_EQ(result(PS2MC_CMD_CLOSE), 0);
      struct stat st;
      ASSERT_EQ(stat(data.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
      EXPECT_EQ(read_file_bytes(data).substr(0, 3), "new");
    }
  umask(mask);
}

TEST_F(Card, AFailedCopyOfTheOldFileNamesTheHostsError) {
  // The copy an overwrite starts from fails as a full disk makes it: in a child whose files may
  // not grow past 10 bytes.
  tmp_.write("port/memcard/mc0/S/DATA", std::string(100, 'o'));
  std::string err;
  const int code = fork_run(
      [&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim;
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = 10;
        setrlimit(RLIMIT_FSIZE, &lim);
        int cmd = 0, r = 0;
        ps2mc_open(0, 0, "/S/DATA", PS2MC_RDWR);
        ps2mc_sync(1, &cmd, &r);
        return r == PS2MC_FAILED ? 0 : 1;
      },
      60, &err);
  EXPECT_EQ(code, 0) << err;
  EXPECT_EQ(err, "mc: open /S/DATA mode 3 -> -4\nmc: cannot open " + card_ + "/S/DATA: " + std::strerror(EFBIG) + "\n");
  EXPECT_EQ(host_names(card_), (std::vector<std::string>{"/S", "/S/DATA"}));
  EXPECT_EQ(read_file_bytes(card_ + "/S/DATA"), std::string(100, 'o'));
}

TEST_F(Card, AnUnusableCardFolderIsNamedAtStartAndAtItsUse) {
  // Each row: the card folder (YRBO_MEMCARD, or the default folder when empty), how the host
  // spoils it, the line the start prints (none when the folder itself is usable), and the card
  // file whose write open then fails with the line naming it and the host's error.
  const std::string file = tmp_.write("afile", "x");
  const bool root = geteuid() == 0;
  struct Row {
    std::string folder;
    std::string spoiled;  // made immutable, or read-only for others than the superuser
    bool immutable;
    const char* start_why;
    const char* open_path;
    const char* open_why;
  } rows[] = {
      {file, "", false, "Not a directory", nullptr, nullptr},
      {tmp_.file("missing/parents/mc0"), "", false, "No such file or directory", nullptr, nullptr},
      {file + "/mc0", "", false, "Not a directory", nullptr, nullptr},
      {tmp_.file("locked"), tmp_.file("locked"), true, "Operation not permitted", nullptr, nullptr},
      {"", card_ + "/S/DATA", true, nullptr, "/S/DATA", "Operation not permitted"},
      {"", card_ + "/S/icon.sys", true, nullptr, "/S/icon.sys", "Operation not permitted"},
      {"", card_ + "/S", true, nullptr, "/S/DATA", "Operation not permitted"},
      {"", card_ + "/S", false, nullptr, "/S/DATA", "Permission denied"},
      {"", "", false, nullptr, "/D/DATA", "Is a directory"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.folder + " " + r.spoiled);
    if (r.folder.empty()) {
      tmp_.write("port/memcard/mc0/S/DATA", "old");
      tmp_.write("port/memcard/mc0/S/icon.sys", "old");
      tmp_.mkdir("port/memcard/mc0/D/DATA");
    } else if (r.immutable) {
      tmp_.mkdir("locked");
    }
    bool spoiled = true;
    if (!r.spoiled.empty()) {
      if (r.immutable)
        spoiled = set_immutable(r.spoiled, true);
      else
        spoiled = !root && chmod(r.spoiled.c_str(), 0555) == 0;  // the superuser writes anyway
    }
    if (!spoiled) continue;
    LogCapture log;
    if (!r.folder.empty()) setenv("YRBO_MEMCARD", r.folder.c_str(), 1);
    ps2mc_init(tmp_.path().c_str());
    unsetenv("YRBO_MEMCARD");
    const std::string dir = ps2mc_card_dir();
    std::vector<std::string> start;
    if (!r.folder.empty()) start.push_back("mc: card directory " + r.folder);
    if (r.start_why) start.push_back("mc: card folder " + r.folder + " cannot be used: " + r.start_why);
    EXPECT_EQ(log.lines(), start);
    if (r.start_why) {
      EXPECT_EQ(open("/S", PS2MC_MKDIR), PS2MC_FAILED);
      EXPECT_EQ(open("/F", PS2MC_RDWR | PS2MC_CREAT), PS2MC_FAILED);
    } else {
      log.clear();
      EXPECT_EQ(open(r.open_path, PS2MC_RDWR), PS2MC_FAILED);
      EXPECT_EQ(log.lines().back(), "mc: cannot open " + dir + r.open_path + ": " + r.open_why);
      // The library's tries of one open in a row say it once; a later open says it again.
      for (int i = 0; i < 2; ++i) EXPECT_EQ(open(r.open_path, PS2MC_RDWR), PS2MC_FAILED);
      ps2mc_get_info(0, 0, nullptr, nullptr, nullptr);
      result(PS2MC_CMD_GETINFO);
      EXPECT_EQ(open(r.open_path, PS2MC_RDWR), PS2MC_FAILED);
      EXPECT_EQ(log.starting("mc: cannot open ").size(), 2u);
      // The old file as it was, and nothing of the card's own left beside it.
      if (!std::strcmp(r.open_why, "Operation not permitted")) {
        EXPECT_EQ(read_file_bytes(dir + r.open_path), "old");
      }
      EXPECT_EQ(host_names(dir), (std::vector<std::string>{"/D", "/D/DATA", "/S", "/S/DATA", "/S/icon.sys"}));
    }
    if (!r.spoiled.empty()) {
      if (r.immutable) set_immutable(r.spoiled, false);
      chmod(r.spoiled.c_str(), 0755);
    }
  }
}

// The card library overwriting a save, run in a child that a host step ends with SIGKILL: at any
// step the save reads afterwards as the old one or the new one, never as damaged.
struct LowBuf {
  explicit LowBuf(size_t n) : size(n), p(static_cast<uint8_t*>(plat_low_alloc(n))) {}
  ~LowBuf() { plat_low_free(p, size); }
  size_t size;
  uint8_t* p;
};

int tq_run() {
  int r, n = 0;
  while ((r = tqmc_FuncCheck()) > 0 && ++n < 1000000) {
  }
  return r;
}

// Runs fn in a child whose n-th host step of a card write kills it; true when the kill came.
template <class Fn>
bool killed_at(int n, Fn fn) {
  LogCapture quiet;  // the child's card lines too
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    g_kill_at = n;
    g_steps = 0;
    g_fault_op.clear();
    ps2mc_set_fault_for_test(fault_hook);
    fn();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class CardKill : public Card {
 protected:
  void SetUp() override {
    Card::SetUp();
    tqmc_reset(nullptr);
    ASSERT_EQ(tqmc_Init(), 0);
    ASSERT_EQ(tqmc_SetWorkBuffer(wk_.p, 8), 0);
    restart();
  }
  // The next start: the card folder set up again, and the first look at it (a new card) taken.
  void restart() {
    ps2mc_init(tmp_.path().c_str());
    ASSERT_EQ(tqmc_GetFileInfo(0, 0), 0);
    tq_run();
  }
  void TearDown() override {
    tqmc_reset(nullptr);
    Card::TearDown();
  }
  int write(const char* path, const std::string& d, bool icon = false) {
    std::memcpy(src_.p, d.data(), d.size());
    EXPECT_EQ(icon ? tqmc_IconWrite(0, 0, path, src_.p, int(d.size()))
                   : tqmc_DataWrite(0, 0, path, src_.p, int(d.size())),
              0);
    return tq_run();
  }
  // The save's data as the library reads it; empty when the read fails.
  std::string read(const char* path, size_t n) {
    std::memset(dst_.p, 0, dst_.size);
    EXPECT_EQ(tqmc_DataRead(0, 0, path, dst_.p, int(n)), 0);
    if (tq_run() != 0 || tqmc_MessageCheck() != TQMC_MSG_READ_DONE) return "";
    return std::string(reinterpret_cast<char*>(dst_.p), n);
  }
  static std::string image(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + size_t(seed) + i / 251);
    return s;
  }

  LowBuf wk_{8192}, src_{0x20000}, dst_{0x20000};
};

TEST_F(CardKill, AnOverwriteKilledAtAnyHostStepLeavesTheOldSaveOrTheNew) {
  const size_t n = 0x1E000;
  const std::string old_save = image(n, 1), new_save = image(n, 2);
  tmp_.mkdir("port/memcard/mc0/S00");
  ASSERT_EQ(write("/S00/S00", old_save), 0);
  const std::string old_file = read_file_bytes(card_ + "/S00/S00");
  int kills = 0, old_seen = 0, new_seen = 0;
  for (int at = 1; at < 200; ++at) {
    SCOPED_TRACE(at);
    const bool killed = killed_at(at, [&] { write("/S00/S00", new_save); });
    restart();
    const std::string got = read("/S00/S00", n);
    ASSERT_TRUE(got == old_save || got == new_save) << "damaged after a kill at host step " << at;
    (got == old_save ? old_seen : new_seen)++;
    EXPECT_EQ(host_names(card_), (std::vector<std::string>{"/S00", "/S00/S00"}));
    if (got == old_save) {
      EXPECT_EQ(read_file_bytes(card_ + "/S00/S00"), old_file);
    }
    if (!killed) break;
    ++kills;
    // Back to the old save for the next step.
    ASSERT_EQ(write("/S00/S00", old_save), 0);
  }
  // Every pass of the write, its sync, its rename, the folder's sync; then a run that finishes.
  EXPECT_GT(kills, 20);
  EXPECT_GE(old_seen, 19);
  EXPECT_GE(new_seen, 2);
}

TEST_F(CardKill, AFirstSaveKilledAtAnyHostStepLeavesNoSaveOrAWholeOne) {
  const std::string data = image(0x1E000, 3), icon = image(35510, 4), sys = image(964, 5);
  int kills = 0;
  for (int at = 1; at < 200; ++at) {
    SCOPED_TRACE(at);
    const bool killed = killed_at(at, [&] {
      if (tqmc_MkDir(0, 0, "/BAPQRT-60418S00") != 0 || tq_run() != 0) _exit(3);
      if (write("/BAPQRT-60418S00/BAPQRT-60418S00", data) != 0) _exit(3);
      if (write("/BAPQRT-60418S00/RKTOLMIRRAS.ICO", icon, true) != 0) _exit(3);
      if (write("/BAPQRT-60418S00/icon.sys", sys, true) != 0) _exit(3);
    });
    restart();
    const std::vector<std::string> listed = names(get_dir("/BAPQRT-60418S*"));
    if (killed) {
      ++kills;
      if (listed.empty()) {
        EXPECT_EQ(host_names(card_), std::vector<std::string>{});
        continue;
      }
    }
    // Listed only when whole: the data, the icon and the record.
    ASSERT_EQ(listed, std::vector<std::string>{"BAPQRT-60418S00"});
    EXPECT_EQ(read("/BAPQRT-60418S00/BAPQRT-60418S00", data.size()), data);
    EXPECT_EQ(read_file_bytes(card_ + "/BAPQRT-60418S00/RKTOLMIRRAS.ICO"), icon);
    EXPECT_EQ(read_file_bytes(card_ + "/BAPQRT-60418S00/icon.sys"), sys);
    if (!killed) break;
    std::filesystem::remove_all(card_ + "/BAPQRT-60418S00");
  }
  EXPECT_GT(kills, 20);
}

}  // namespace
