// Memory card on a host folder: the request/sync protocol, open modes, listings, chdir, delete,
// rename and the card never reaching outside its folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/log/log.h"
#include "runtime/memcard/ps2mc.h"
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
  void TearDown() override { trace_reset_for_test(); }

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

  int h = open("/SAVE/DATA", PS2MC_RDWR | PS2MC_CREAT);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(log.lines().back(), "mc: open /SAVE/DATA mode 203 -> 0");
  EXPECT_EQ(read_file_bytes(card_ + "/SAVE/DATA"), "");
  ps2mc_write(h, "abcdef", 6);
  EXPECT_EQ(result(PS2MC_CMD_WRITE), 6);
  EXPECT_EQ(read_file_bytes(card_ + "/SAVE/DATA"), "abcdef");  // flushed at once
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
  EXPECT_EQ(read_file_bytes(card_ + "/SAVE/DATA"), "abcdXY");

  // Create on an existing file without truncate keeps it; with truncate empties it.
  h = open("/SAVE/DATA", PS2MC_RDWR | PS2MC_CREAT);
  ASSERT_GE(h, 0);
  ps2mc_close(h);
  result(PS2MC_CMD_CLOSE);
  EXPECT_EQ(read_file_bytes(card_ + "/SAVE/DATA"), "abcdXY");
  h = open("/SAVE/DATA", PS2MC_RDONLY);
  ps2mc_write(h, "zz", 2);
  EXPECT_EQ(result(PS2MC_CMD_WRITE), 0);  // read-only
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

}  // namespace
