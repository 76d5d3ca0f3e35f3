// The memory-card file layer through the real card library on a temporary card folder, and
// against a scripted card for the refusals and failures.
#include "src/menu/mcf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "lib/tqmc/tqmc.h"
#include "runtime/log/log.h"
#include "runtime/memcard/ps2mc.h"
#include "runtime/plat/lowmem.h"
#include "tests/support/fork_run.h"
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"

namespace {

McfCardSt g_card1, g_card2;

struct LowBuf {
  // The block comes from low memory and is cleared. Its size is kept because freeing needs it, and
  // the destructor makes this object the single owner.
  explicit LowBuf(size_t n) : size(n), p(static_cast<uint8_t*>(plat_low_alloc(n))) { std::memset(p, 0, n); }
  ~LowBuf() { plat_low_free(p, size); }
  size_t size;
  uint8_t* p;
};

// Stores the low byte first, whatever the host's order. Negative values work too: -5 becomes FB
// FF, which the icon record test relies on.
void put16(uint8_t* p, int v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

class Mcf : public ::testing::Test {
 protected:
  void SetUp() override {
    // A card folder set in the environment of whoever runs the tests must not replace the
    // temporary one.
    unsetenv("YRBO_MEMCARD");
    tmp_.mkdir("port");
    ps2mc_init(tmp_.path().c_str());
    card_ = tmp_.file("port/memcard/mc0");
    // Null selects the real card library again, in case an earlier test left the scripted card in
    // place. It comes before the layer's init, which is the order TearDown keeps too.
    tqmc_reset(nullptr);
    ASSERT_EQ(Rk2_Mcf_Init(), 0);
    ASSERT_EQ(Rk2_Mcf_SetTitle(MCF_TITLE_THIS_GAME), 0);
    for (uint8_t*& i : icon_) {
      // 40000 bytes are enough for the 35510 that end up in an icon file.
      i = static_cast<uint8_t*>(plat_low_alloc(40000));
      std::memset(i, 0x5A, 40000);
    }
  }
  // The library and the layer are reset before the icon blocks are freed, so no pending operation
  // can still be reading from them.
  void TearDown() override {
    tqmc_reset(nullptr);
    Rk2_Mcf_Init();
    for (uint8_t* i : icon_) plat_low_free(i, 40000);
    ps2mc_init(tmp_.path().c_str());
  }
  // Starts the layer on kind and reads both ports twice (the card's first look is a new card).
  void start(int kind) {
    ASSERT_NE(Rk2_Mcf_Start(&g_card1, &g_card2, kind, work_.p), nullptr);
    Rk2_Mcf_GetMcInfo();
    ASSERT_TRUE(finish());
    again();
    // Both cards and all three icon slots share the one block, because the tests check the file's
    // presence and size and not which picture it holds.
    for (McfCardSt* c : {&g_card1, &g_card2})
      for (int i = 0; i < 3; ++i) c->icon[i] = icon_[0];
  }
  // Steps the layer as a screen does until the pending operation is over.
  bool finish() {
    // Done means that Rk2_Mcf_Proc reports the end and no operation is left pending. The limit
    // turns an operation that never ends into a false result instead of a hang.
    for (int i = 0; i < 100000; ++i)
      if (Rk2_Mcf_Proc(1) && !CheckMCardProc()) return true;
    return false;
  }
  // The screens read both cards again after an operation.
  void again() {
    Rk2_Mcf_Proc(1);  // a frame between: the watch starts its next pass
    Rk2_Mcf_GetMcInfo();
    ASSERT_TRUE(finish());
  }
  void list(int port = 1) {
    // The call hands back the area it was given when it accepts the request, so any other value
    // means a refusal.
    ASSERT_EQ(Rk2_Mcf_GetList(port, area()), area());
    ASSERT_TRUE(finish());
    again();
  }
  void save(int number, uint8_t seed = 1, int16_t sorties = 0) {
    image_.assign(MCF_GAME_BYTES, 0);
    // A pattern that changes from byte to byte and with the seed, so shifted or stale data cannot
    // pass for this image.
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = uint8_t(i * 7 + seed);
    std::snprintf(reinterpret_cast<char*>(image_.data()), 26, "Pilot %d", number);
    // Written after the pattern, as the name is, since both overwrite part of it. Offset 70 is
    // where the icon title takes its sortie count from.
    put16(image_.data() + 70, sorties);
    // The layer works on data_, while image_ keeps an untouched copy to compare with after a load.
    std::memcpy(data_.p, image_.data(), image_.size());
    g_card1.data = data_.p;
    ASSERT_EQ(Rk2_Mcf_Save(1, number), 0);
    ASSERT_TRUE(finish());
    again();
  }
  // The listing area starts 0x20000 into the work block, behind the part the layer was given at
  // the start, so the two share one allocation.
  void* area() { return work_.p + 0x20000; }
  std::vector<int> used_numbers() {
    std::vector<int> n;
    // The save number sits in bits 4 to 7 of the flags and means something only in entries marked
    // used. Numbers come back in entry order, so the callers check the sorting as well.
    for (int i = 0; i < MCF_FILES; ++i)
      if (gFilep[i].flags & MCF_USED) n.push_back((gFilep[i].flags >> 4) & 0xF);
    return n;
  }
  bool exists(const std::string& rel) { return std::filesystem::exists(card_ + rel); }
  // Writes a game-data file of any title through the library, as an older game did.
  void put_save(const std::string& folder, const std::vector<uint8_t>& data, bool with_iconsys = true) {
    tmp_.mkdir("port/memcard/mc0/" + folder);
    static char path[64];
    std::snprintf(path, sizeof path, "/%s/%s", folder.c_str(), folder.c_str());
    std::memcpy(data_.p, data.data(), data.size());
    ASSERT_EQ(tqmc_DataWrite(0, 0, path, data_.p, int(data.size())), 0);
    int r;
    // The write only starts the operation. Polling goes on while the result is positive; zero is
    // success and a negative value a failure.
    while ((r = tqmc_FuncCheck()) > 0) {
    }
    ASSERT_EQ(r, 0);
    // The record needs only its size of 964 bytes here; its content is filler. Leaving it out is
    // how a test gets a save that lists as damaged.
    if (with_iconsys) tmp_.write("port/memcard/mc0/" + folder + "/icon.sys", std::string(964, 'i'));
  }

  TempDir tmp_;
  std::string card_;
  LowBuf work_{0x80000};
  LowBuf data_{MCF_ARENA_BYTES};
  uint8_t* icon_[1] = {};
  std::vector<uint8_t> image_;
};

TEST_F(Mcf, EmptyCardListsNothingAndLeavesRoom) {
  start(MCF_KIND_GAME);
  EXPECT_EQ(g_card1.type, 2);
  EXPECT_EQ(g_card1.present, 1);
  EXPECT_EQ(g_card1.formatted, 1);
  // The count for an empty formatted card. The checks on the saves below compare against this
  // field, so it is pinned here.
  EXPECT_EQ(g_card1.free, 6998);
  EXPECT_EQ(g_card2.type, 0);
  EXPECT_EQ(g_card2.result, 2);
  list();
  EXPECT_EQ(g_card1.room, 1);
  EXPECT_EQ(g_card1.next_no, 0);
  EXPECT_EQ(g_card1.nfiles, 0);
  McfListInfoSt info{};
  // From -1 to 8 covers both ends outside the range as well as the eight valid numbers, which are
  // all empty on this card.
  for (int n = -1; n <= 8; ++n) EXPECT_EQ(Rk2_Mcf_GetListInfo(&info, 1, n), -1) << n;
  EXPECT_EQ(Rk2_Mcf_GetListInfo(&info, 3, 0), -1);
  EXPECT_EQ(Rk2_Mcf_GetTitleCheckMsg(1), 0);
  EXPECT_EQ(Rk2_Mcf_GetTitleCheckMsg(2), 2);
}

TEST_F(Mcf, SavesGetTheirNumbersAndTheNextFreeOne) {
  start(MCF_KIND_GAME);
  list();
  save(0);
  // Skipping number 1 leaves a gap, and the next free number has to be that gap and not the one
  // after the highest save.
  save(2);
  EXPECT_EQ(g_card1.nfiles, 2);
  EXPECT_EQ(g_card1.next_no, 1);
  EXPECT_TRUE(exists("/BAPQRT-60418S02/BAPQRT-60418S02"));
  EXPECT_TRUE(exists("/BAPQRT-60418S02/RKTOLMIRRAS.ICO"));
  EXPECT_TRUE(exists("/BAPQRT-60418S02/icon.sys"));
  EXPECT_EQ(read_file_bytes(card_ + "/BAPQRT-60418S02/RKTOLMIRRAS.ICO").size(), 35510u);
  // A fresh list of the card finds the same.
  list();
  EXPECT_EQ(used_numbers(), (std::vector<int>{0, 2}));
  EXPECT_EQ(g_card1.next_no, 1);
  EXPECT_EQ(g_card1.nfiles, 2);
  McfListInfoSt info{};
  ASSERT_EQ(Rk2_Mcf_GetListInfo(&info, 1, 2), 0);
  EXPECT_STREQ(info.name, "Pilot 2");
  EXPECT_EQ(info.number, 2);
  // An unused number between two saves gives -1, the same answer as a number out of range.
  EXPECT_EQ(Rk2_Mcf_GetListInfo(&info, 1, 1), -1);
}

TEST_F(Mcf, EightSavesFillTheCard) {
  start(MCF_KIND_GAME);
  list();
  for (int i = 0; i < 8; ++i) {
    // Each save has to move the next number on by one, so the loop also checks the update between
    // operations and not just the final state.
    ASSERT_EQ(g_card1.next_no, i);
    save(g_card1.next_no);
  }
  EXPECT_EQ(g_card1.next_no, -1);
  EXPECT_EQ(g_card1.room, 0);
  EXPECT_EQ(g_card1.nfiles, 8);
  // With hardly any space left the refusal could have two reasons. Result 0 shows that the check
  // for eight saves comes before the one for space.
  g_card1.free = 10;
  EXPECT_EQ(Rk2_Mcf_Save(1, -1), -1);
  EXPECT_EQ(g_card1.result, 0) << "a full card is not short of space";
  list();
  EXPECT_EQ(used_numbers(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(g_card1.next_no, -1);
  EXPECT_EQ(g_card1.room, 0);
  // Fewer than 8 saves and too little space: the save is refused with result 8.
  g_card1.nfiles = 3;
  g_card1.room = 0;
  g_card1.free = 159;
  EXPECT_EQ(Rk2_Mcf_Save(1, -1), -1);
  EXPECT_EQ(g_card1.result, 8);
  // Numbers run from 0 to 7, and -1 asks for the next free one, so 8 and -2 are the nearest
  // invalid values on either side.
  EXPECT_EQ(Rk2_Mcf_Save(1, 8), -1);
  EXPECT_EQ(Rk2_Mcf_Save(1, -2), -1);
}

TEST_F(Mcf, FoldersWithoutAValidDistinctNumberGiveNoEntry) {
  start(MCF_KIND_GAME);
  list();
  save(3);
  // A letter in place of a digit, a number above 7, a character after a valid number, and no
  // number at all.
  for (const char* odd : {"BAPQRT-60418S0x", "BAPQRT-60418S09", "BAPQRT-60418S03X", "BAPQRT-60418S"})
    tmp_.mkdir(std::string("port/memcard/mc0/") + odd);
  list();
  EXPECT_EQ(used_numbers(), (std::vector<int>{3}));
  EXPECT_EQ(g_card1.nfiles, 1);
  // Number 0 is still free, since the odd folders take up neither an entry nor a number.
  EXPECT_EQ(g_card1.next_no, 0);
  EXPECT_EQ(g_card1.room, 1);
}

TEST_F(Mcf, SaveThenLoadGivesTheImageBack) {
  start(MCF_KIND_GAME);
  list();
  save(5, 9, 12);
  // Cleared so that the comparison can only succeed with bytes that came from the card.
  std::memset(data_.p, 0, MCF_GAME_BYTES);
  EXPECT_EQ(Rk2_Mcf_Load(1, 5), 0);
  EXPECT_EQ(Rk2_Mcf_Load(1, 5), -1) << "one operation at a time";
  ASSERT_TRUE(finish());
  EXPECT_EQ(std::memcmp(data_.p, image_.data(), MCF_GAME_BYTES), 0);
  // The record written beside it is the one the layer built.
  const std::string sys = read_file_bytes(card_ + "/BAPQRT-60418S05/icon.sys");
  ASSERT_EQ(sys.size(), 964u);
  // gISp still holds the record of the last save, so the file on the card can be compared with it
  // directly.
  EXPECT_EQ(std::memcmp(sys.data(), gISp.get(), 964), 0);
  EXPECT_EQ(Rk2_Mcf_Load(1, 8), -1);
  g_card1.data = nullptr;
  EXPECT_EQ(Rk2_Mcf_Load(1, 0), -1);
}

TEST_F(Mcf, TitleIsKeptOutsideItsRange) {
  EXPECT_EQ(Rk2_Mcf_SetTitle(3), 0);
  EXPECT_EQ(Rk2_Mcf_SetTitle(6), -1);
  EXPECT_EQ(mc_convert_f, 3);
  EXPECT_EQ(Rk2_Mcf_SetTitle(-1), -1);
  // A refused title leaves the earlier choice standing.
  EXPECT_EQ(mc_convert_f, 3);
}

TEST_F(Mcf, OlderTitlesListTheirOwnFields) {
  // The offsets at which each title keeps its fields; -1 marks a field that title's list does not
  // give, and the list then has to show 0 for it.
  struct Case {
    int title;
    int name_at, count_at, money_at;
    int points_at, stopover_at;
    int count;  // what the list shows
  } cases[] = {
      {0, 48, 12, 0, -1, -1, 321},    {1, 16, 10, 0, -1, -1, 321},       {2, 0, 68, 48, -1, -1, 321},
      {3, 0, 68, 48, -1, -1, 321},    {4, 0, -1, 48, 1424, 62, 0},       {5, 0, -1, 48, 81316, 62, 0},
  };
  start(MCF_KIND_GAME);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Each title has its own data size, so the buffer is made to fit before the fields are placed
    // in it.
    std::vector<uint8_t> d(size_t(mc_savedata_size[c.title]), 0);
    // A name longer than the field: shown cut and terminated.
    std::memset(d.data() + c.name_at, 'N', 40);
    if (c.count_at >= 0) put16(d.data() + c.count_at, 321);
    put32(d.data() + c.money_at, 54321);
    if (c.points_at >= 0) put32(d.data() + c.points_at, 777);
    if (c.stopover_at >= 0) d[size_t(c.stopover_at)] = 1;
    if (c.title == 3) {
      // Only title 3 has a second text. The byte at 529 with its top bit set makes the list report
      // that text as not valid, although it is still copied out.
      std::memcpy(d.data() + 592, "second line", 12);
      d[529] = 0x80;
    }
    // The first character of the table entry is skipped because put_save writes the leading slash
    // itself.
    const std::string base = std::string(mc_pqvm_tbl_f[c.title] + 1);
    put_save(base + "S01", d);
    // Same data as save 1 but without its icon record, so the difference in the listing can come
    // from nothing else.
    put_save(base + "S04", d, false);
    ASSERT_EQ(Rk2_Mcf_SetTitle(c.title), 0);
    list();
    // Folders written for earlier titles are still on the card, as the loop does not clear it.
    EXPECT_EQ(used_numbers(), (std::vector<int>{1, 4}));
    McfListInfoSt info{};
    ASSERT_EQ(Rk2_Mcf_GetListInfo(&info, 1, 1), 0);
    // The field holds 26 bytes, so 40 letters are cut to 25 and a terminator.
    EXPECT_EQ(std::string(info.name), std::string(25, 'N'));
    EXPECT_EQ(info.count, c.count);
    EXPECT_EQ(info.money, 54321);
    EXPECT_EQ(info.points, c.points_at >= 0 ? 777 : 0);
    EXPECT_EQ(info.stopover, c.stopover_at >= 0 ? 1 : 0);
    if (c.title == 3) {
      EXPECT_STREQ(info.subtext, "second line");
      EXPECT_EQ(info.subtext_valid, 0);
    }
    // Without its icon record the save reads as damaged.
    ASSERT_EQ(Rk2_Mcf_GetListInfo(&info, 1, 4), -2);
    EXPECT_STREQ(info.name, "Corrupt File");
    EXPECT_STREQ(info.subtext, "Corrupt File");
  }
}

TEST_F(Mcf, DamagedDataReadsAsCorruptFile) {
  start(MCF_KIND_GAME);
  list();
  save(0);
  std::string f = read_file_bytes(card_ + "/BAPQRT-60418S00/BAPQRT-60418S00");
  // Exclusive or with a non-zero value changes the byte whatever it was, so the damage is certain.
  f[100] = char(f[100] ^ 0x55);
  tmp_.write("port/memcard/mc0/BAPQRT-60418S00/BAPQRT-60418S00", f);
  list();
  McfListInfoSt info{};
  EXPECT_EQ(Rk2_Mcf_GetListInfo(&info, 1, 0), -2);
  EXPECT_STREQ(info.name, "Corrupt File");
  // The entry stays in the list with the damaged flag added, so the number counts as taken.
  EXPECT_EQ(gFilep[0].flags & MCF_DAMAGED, MCF_DAMAGED);
}

// Damaged card folders beside good saves, through the real card library: each lists as it
// should, nothing ends the program, and no other save is touched.
enum Damage {
  STRAY,
  SHORT,
  OVERSIZE,
  TRUNCATED,
  SIZE_WORD,
  MARKER,
  FILE_AS_FOLDER,
  READ_ONLY,
  MANY_STRAYS,
  FIFO_DATA,
  FIFO_ICONSYS,
};

// What one kind of damage has to lead to: used lists the numbers still found, damaged those among
// them that read as corrupt, and next_no the folder a new save would get.
struct DamageCase {
  const char* what;
  Damage damage;
  std::vector<int> used, damaged;
  int next_no;  // -1: no new save is offered
};

class McfDamaged : public Mcf {
 protected:
  // Failures of this test so far (a child inherits those of the cases before it).
  static int failures() {
    const testing::TestResult* r = testing::UnitTest::GetInstance()->current_test_info()->result();
    int n = 0;
    // Counts every failed part, including those of non-fatal checks, so comparing the count before
    // and after run() catches them all.
    for (int i = 0; i < r->total_part_count(); ++i) n += r->GetTestPartResult(i).failed();
    return n;
  }
  static std::vector<uint8_t> image(int n) {
    std::vector<uint8_t> d(MCF_GAME_BYTES, uint8_t(n));
    std::snprintf(reinterpret_cast<char*>(d.data()), 26, "Pilot %d", n);
    // Points differ for each save, 1000 + n, so an entry filled from the wrong save is noticed
    // even if its name were right.
    put32(d.data() + 81316, uint32_t(1000 + n));
    return d;
  }
  std::string folder(int n) const { return "BAPQRT-60418S0" + std::to_string(n); }
  void damage(const DamageCase& c) {
    const std::string one = "/" + folder(1) + "/" + folder(1);
    // Read before anything is changed, because several cases write back an altered version of
    // these bytes.
    std::string f = read_file_bytes(card_ + one);
    switch (c.damage) {
      case STRAY:
        // The copied folder's name begins like save 0 but has text after the number, so it must be
        // left out of the list.
        std::filesystem::copy(card_ + "/" + folder(0), card_ + "/" + folder(0) + " copy",
                              std::filesystem::copy_options::recursive);
        break;
      // Written through the library, so the file is well formed and only the length of its data is
      // wrong. The oversize case works the same way.
      case SHORT: put_save(folder(1), std::vector<uint8_t>(100, 1)); break;
      case OVERSIZE: put_save(folder(1), std::vector<uint8_t>(MCF_GAME_BYTES + 1000, 1)); break;
      case TRUNCATED: tmp_.write("port/memcard/mc0" + one, f.substr(0, f.size() / 2)); break;
      case SIZE_WORD:
        f[2] = char(f[2] ^ 0x80);
        tmp_.write("port/memcard/mc0" + one, f);
        break;
      case MARKER: {
        // Looks backwards from the end for the last byte that is not zero and clears it, so the
        // marker is found without knowing its offset.
        size_t at = f.size() - 1;
        while (f[at] == 0) --at;
        f[at] = 0;
        tmp_.write("port/memcard/mc0" + one, f);
        break;
      }
      case FILE_AS_FOLDER:
        // The folder has to go first, as a file cannot take the name of an existing directory.
        std::filesystem::remove_all(card_ + "/" + folder(1));
        tmp_.write("port/memcard/mc0/" + folder(1), f);
        break;
      case READ_ONLY: break;  // in run(): a save is tried on it
      case MANY_STRAYS:
        // More than a listing holds, all sorting before saves 1 and 2.
        for (int i = 0; i < MCF_DIR_ENTRIES + 6; ++i)
          tmp_.mkdir("port/memcard/mc0/" + folder(0) + " copy " + std::to_string(100 + i));
        break;
      case FIFO_DATA:
      case FIFO_ICONSYS: {
        const std::string f = card_ + "/" + folder(1) + (c.damage == FIFO_DATA ? "/" + folder(1) : "/icon.sys");
        // mkfifo fails on a path that exists, so the regular file is removed before the pipe takes
        // its place.
        std::filesystem::remove(f);
        ASSERT_EQ(mkfifo(f.c_str(), 0644), 0);
        break;
      }
    }
  }
  // A read-only card folder, the superuser's too where the host allows it; false when it cannot be.
  bool read_only(bool on) {
    // Permission bits do not stop the superuser, so the folder is made immutable in that case,
    // which not every host allows.
    if (geteuid() == 0) return set_immutable(card_, on);
    writable(!on);
    return true;
  }
  void writable(bool on) {
    const auto opt = on ? std::filesystem::perm_options::add : std::filesystem::perm_options::remove;
    for (const auto& e : std::filesystem::recursive_directory_iterator(card_))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_write, opt);
    // The card folder itself needs the change as well: creating a new save folder depends on the
    // write bit of its parent.
    std::filesystem::permissions(card_, std::filesystem::perms::owner_write, opt);
  }
  void run(const DamageCase& c) {
    start(MCF_KIND_GAME);
    // The stray case fills all eight numbers, so no new save can be offered; the others use 0 to 2
    // and leave 3 as the next.
    for (int n = 0; n < (c.damage == STRAY ? 8 : 3); ++n) put_save(folder(n), image(n));
    damage(c);
    // Where the host cannot make the folder read-only the case ends here without a failure.
    if (c.damage == READ_ONLY && !read_only(true)) return;
    // Taken after the damage is done, so that only what the layer itself changes counts as a
    // difference.
    const auto before = folder_files(card_);
    LogCapture log;
    list();
    EXPECT_EQ(used_numbers(), c.used);
    // Exactly one line for the stray folder, neither silence nor a repeat.
    if (c.damage == STRAY) {
      EXPECT_EQ(log.starting("mcf: " + folder(0) + " copy is not a save").size(), 1u);
    }
    if (c.damage == FIFO_DATA) {
      EXPECT_EQ(log.starting("mc: " + card_ + "/" + folder(1) + "/" + folder(1) + " is not a regular file").size(), 1u);
    }
    EXPECT_EQ(g_card1.next_no, c.next_no);
    EXPECT_EQ(g_card1.room, c.next_no >= 0 ? 1 : 0);
    for (int n : c.used) {
      McfListInfoSt info{};
      const bool bad = std::find(c.damaged.begin(), c.damaged.end(), n) != c.damaged.end();
      // Every listed number has to answer. The damaged ones give -2 with the replacement name, and
      // loading is tried only on the good ones.
      EXPECT_EQ(Rk2_Mcf_GetListInfo(&info, 1, n), bad ? -2 : 0) << n;
      if (bad) {
        EXPECT_STREQ(info.name, "Corrupt File");
        continue;
      }
      EXPECT_EQ(std::string(info.name), "Pilot " + std::to_string(n));
      EXPECT_EQ(info.points, 1000 + n);
      // A good save loads whole.
      g_card1.data = data_.p;
      // Filled with a value no image uses as its filler, so bytes the load misses stand out in the
      // comparison.
      std::memset(data_.p, 0xEE, MCF_GAME_BYTES);
      ASSERT_EQ(Rk2_Mcf_Load(1, n), 0);
      ASSERT_TRUE(finish());
      EXPECT_TRUE(std::memcmp(data_.p, image(n).data(), MCF_GAME_BYTES) == 0) << n;
    }
    // A new save goes to a number whose folder does not exist, or is refused.
    if (c.damage == READ_ONLY) {
      // Refused with the host's error: the game's recovery from it is not carried.
      std::memcpy(data_.p, image(9).data(), MCF_GAME_BYTES);
      g_card1.data = data_.p;
      std::string err;
      // The save is expected to end the program, so it is tried in a child. Its own return values
      // 0, 1 and 2 tell a finished save, a refused one and one that never ends apart from the
      // expected 70.
      EXPECT_EQ(fork_run(
                    [&] {
                      plat_set_log(nullptr);  // the card's lines to standard error
                      if (Rk2_Mcf_Save(1, -1) != 0) return 1;
                      return finish() ? 0 : 2;
                    },
                    60, &err),
                70);
      // The error text depends on how the folder was locked: an immutable folder gives the first,
      // missing write permission the second.
      const std::string why = geteuid() == 0 ? "Operation not permitted" : "Permission denied";
      EXPECT_NE(err.find("mc: cannot create the folder " + card_ + "/" + folder(c.next_no) + ": " + why + "\n"),
                std::string::npos)
          << err;
    } else {
      std::memcpy(data_.p, image(9).data(), MCF_GAME_BYTES);
      g_card1.data = data_.p;
      if (c.next_no < 0) {
        EXPECT_EQ(Rk2_Mcf_Save(1, -1), -1);
      } else {
        // The offered number must not belong to a folder already there, or the new save would
        // write over it.
        EXPECT_FALSE(exists("/" + folder(c.next_no)));
        ASSERT_EQ(Rk2_Mcf_Save(1, -1), 0);
        ASSERT_TRUE(finish());
        EXPECT_TRUE(exists("/" + folder(c.next_no) + "/icon.sys"));
      }
    }
    // Files of the new save are taken out before the comparison, since they are the one allowed
    // change. With no number offered the prefix ends in -1, which matches no file, so nothing is
    // removed.
    auto after = folder_files(card_);
    for (auto it = after.begin(); it != after.end();)
      it = it->first.rfind(folder(c.next_no) + "/", 0) == 0 ? after.erase(it) : std::next(it);
    EXPECT_TRUE(after == before) << "another save was touched";
    if (c.damage == FIFO_DATA || c.damage == FIFO_ICONSYS) fifo_refused(c);
  }
  // A pipe in place of a card file is read by no listing and no overwrite: refused at once, said
  // once (not for each of the library's tries), left as it is.
  void fifo_refused(const DamageCase& c) {
    const std::string fifo = card_ + "/" + folder(1) + (c.damage == FIFO_DATA ? "/" + folder(1) : "/icon.sys");
    const std::string line = "mc: " + fifo + " is not a regular file\n";
    // Brings the layer up to date with the card after the save above, so the child starts from a
    // settled state.
    again();
    std::string err;
    EXPECT_EQ(fork_run(
                  [&] {
                    plat_set_log(nullptr);  // the card's lines to standard error
                    // Number 1 is the save whose file is now a pipe, so this is an overwrite and
                    // not a new save.
                    if (Rk2_Mcf_Save(1, 1) != 0) return 1;
                    return finish() ? 0 : 2;
                  },
                  60, &err),
              70)
        << err;
    const size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err;
    // Searching on from just past the first hit shows whether the line appears a second time.
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << err;
    struct stat st;
    // lstat looks at the entry without opening it; opening a pipe that nobody writes to would
    // block.
    EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  }
};

TEST_F(McfDamaged, CardFoldersAreListedAsTheyAreAndRefusedCleanly) {
  const DamageCase cases[] = {
      {"stray folder beside eight saves", STRAY, {0, 1, 2, 3, 4, 5, 6, 7}, {}, -1},
      {"short data file", SHORT, {0, 1, 2}, {1}, 3},
      {"oversize data file", OVERSIZE, {0, 1, 2}, {1}, 3},
      {"truncated data file", TRUNCATED, {0, 1, 2}, {1}, 3},
      {"flipped size word", SIZE_WORD, {0, 1, 2}, {1}, 3},
      {"flipped end marker", MARKER, {0, 1, 2}, {1}, 3},
      {"a file where the save folder is", FILE_AS_FOLDER, {0, 1, 2}, {1}, 3},
      {"read-only card folder", READ_ONLY, {0, 1, 2}, {}, 3},
      // Every save is found; a new one is not offered while the listing is full.
      {"more strays than a listing holds", MANY_STRAYS, {0, 1, 2}, {}, -1},
      {"a pipe in place of a data file", FIFO_DATA, {0, 1, 2}, {1}, 3},
      {"a pipe in place of an icon record", FIFO_ICONSYS, {0, 1, 2}, {}, 3},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases run inside one test and so share one fixture, which is why the card folder is
    // emptied and made again for each.
    std::filesystem::remove_all(card_);
    std::filesystem::create_directories(card_);
    // In a child: a path that ends the program shows as this case failing.
    EXPECT_EXIT(
        {
          dup2(2, 1);  // the case's failures go with the child's report
          alarm(120);  // a card call that blocks fails the case
          const int before = failures();
          run(c);
          std::exit(failures() > before ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    // The lock is set on the real file system and outlives the child, so the parent has to lift it
    // or the next remove_all would fail.
    if (c.damage == READ_ONLY) read_only(false);
  }
}

// The icon record built from its description.
std::vector<uint8_t> expected_iconsys(int kind, const std::vector<uint8_t>& title) {
  std::vector<uint8_t> s(964, 0);
  std::memcpy(s.data(), "PS2D", 4);
  // Where the title's second line begins, in bytes. 18 is nine full-width characters, as in YRBO
  // No.1; 32 lies beyond the longest of the other titles, 13 characters or 26 bytes, so those stay
  // on one line.
  s[6] = kind == 0 ? 18 : 32;
  s[12] = 64;
  const uint32_t bg[16] = {50, 158, 133, 0, 6, 118, 131, 0, 6, 93, 130, 0, 1, 49, 108, 0};
  const float fl[28] = {0.5f, 0.5f,  0.5f, 0, 0,    -0.4f, -0.1f, 0, -0.5f, -0.5f, 0.5f,  0,    0.7f,  0.65f,
                        0.5f, 0,     0.4f, 0.5f, 0.5f, 0,     0.2f,  0.3f, 0.35f, 0,    0.15f, 0.15f, 0.15f, 0};
  // The blocks follow one another without a gap: sixteen integers fill bytes 16 to 79 and 28
  // floats bytes 80 to 191, right up to the title at 192.
  for (int i = 0; i < 16; ++i) put32(s.data() + 16 + i * 4, bg[i]);
  for (int i = 0; i < 28; ++i) {
    uint32_t v;
    // The float's bit pattern is copied into an integer, so put32 can store it low byte first.
    std::memcpy(&v, &fl[i], 4);
    put32(s.data() + 80 + i * 4, v);
  }
  std::memcpy(s.data() + 192, title.data(), title.size());
  const char* icon = kind == 0 ? "RKTOLMIRRAS.ICO" : kind == 1 ? "RKTOLMIRRAE.ICO" : "RKTOLEMIRRAC.ICO";
  // Three name fields of 64 bytes, all naming the same icon file. The zero fill of the record ends
  // each name and the title.
  for (int i = 0; i < 3; ++i) std::memcpy(s.data() + 260 + 64 * i, icon, std::strlen(icon));
  return s;
}

// Full-width text: ASCII letters, digits, space, '.', ':' as Shift-JIS.
std::vector<uint8_t> sjis(const std::string& a) {
  std::vector<uint8_t> o;
  for (char ch : a) {
    uint8_t lo;
    // For example A becomes 82 60, a becomes 82 81 and 0 becomes 82 4F, while a space becomes 81
    // 40.
    if (ch >= 'A' && ch <= 'Z') lo = uint8_t(0x60 + ch - 'A');
    else if (ch >= 'a' && ch <= 'z') lo = uint8_t(0x81 + ch - 'a');
    else if (ch >= '0' && ch <= '9') lo = uint8_t(0x4F + ch - '0');
    else lo = ch == ' ' ? 0x40 : ch == '.' ? 0x44 : 0x46;
    // A colon lies between the digits and the capitals in ASCII, so it fails both tests and gets
    // lead byte 81 along with the space and the full stop.
    o.push_back((ch >= 'A' || (ch >= '0' && ch <= '9')) ? 0x82 : 0x81);
    o.push_back(lo);
  }
  return o;
}

TEST_F(Mcf, IconRecordGolden) {
  // The title shows the number plus one. The sortie count is held between 0 and 999 and written
  // with three digits, so 1234 gives 999, -5 gives 000 and 42 gives 042.
  struct Case {
    int kind, number, sorties;
    std::string title;
  } cases[] = {
      {0, 0, 1234, "YRBO No.1 SORTIE:999"}, {0, 6, -5, "YRBO No.7 SORTIE:000"},
      {0, 7, 42, "YRBO No.8 SORTIE:042"},   {1, 3, 0, "YRBO Emblem4"},
      {2, 1, 0, "YRBO AIArena2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_NE(Rk2_Mcf_Start(&g_card1, &g_card2, c.kind, work_.p), nullptr);
    // Cleared for each case, so no count or name from the one before can reach the record.
    std::memset(data_.p, 0, MCF_ARENA_BYTES);
    put16(data_.p + 70, c.sorties);
    std::memcpy(data_.p, "Arena AI", 9);
    g_card1.data = data_.p;
    Rk2_Mcf_MakeIconSys(0, c.number);
    const std::vector<uint8_t> want = expected_iconsys(c.kind, sjis(c.title));
    // Comparing byte by byte names the first offset that differs, which a comparison of the whole
    // block would not.
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(gISp[i], want[i]) << "byte " << i;
  }
}

// ---- a scripted card ----

struct Script {
  bool sync_never = false;
  bool unformatted = false;
  int write_result = -1;  // a write's result; -1 writes everything
  // Counts the information requests, so a test can check how often the layer tried.
  int info_calls = 0;
} S;
int pending_result = 0;
bool pending = false;
// Accepts a command and stores its result for the sync function to hand out later, as the real
// card answers in a later step. There is room for one answer, so commands must not overlap.
int answer(int r) {
  pending = true;
  pending_result = r;
  return 0;
}
// The functions are matched to the members of TqmcCard by position alone, so their order must
// follow that type.
const TqmcCard k_scripted = {
    [] { return 0; },
    [](int port, int, int* type, int* free, int* format) {
      ++S.info_calls;
      *type = port == 0 ? 2 : 0;
      *free = port == 0 ? 5000 : 0;
      *format = port == 0 && !S.unformatted;
      // The first port always answers as a card; the second reports that none is inserted.
      return answer(port == 0 ? 0 : PS2MC_NO_CARD);
    },
    [](int, int* cmd, int* res) {
      // 0 means still busy and -1 that nothing was asked. With sync_never set the answer stays at
      // busy for good, whatever is pending.
      if (S.sync_never || !pending) return S.sync_never ? 0 : -1;
      pending = false;
      *cmd = 0;
      *res = pending_result;
      return 1;
    },
    [](int, int, const char*, unsigned, int, void*) { return answer(0); },
    [](int, int, const char*, int) { return answer(3); },
    [](int) { return answer(0); },
    [](int, int offset, int) { return answer(offset); },
    [](int, void*, int n) { return answer(n); },
    [](int, const void*, int n) { return answer(S.write_result < 0 ? n : S.write_result); },
    [](int, int, const char*) { return answer(0); },
    [](int, int) { return answer(0); },
};

class McfScripted : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fresh settings for each test, since the script and the pending answer are global and would
    // carry over.
    S = Script();
    pending = false;
    // The scripted card is installed before the layer starts up, so no call of this test reaches
    // the real library.
    tqmc_reset(&k_scripted);
    ASSERT_EQ(Rk2_Mcf_Init(), 0);
    Rk2_Mcf_SetTitle(MCF_TITLE_THIS_GAME);
  }
  void TearDown() override {
    tqmc_reset(nullptr);
    Rk2_Mcf_Init();
  }
  LowBuf work_{0x40000};
};

TEST_F(McfScripted, FiveRefusedQueueingsEndTheInformationStep) {
  ASSERT_NE(Rk2_Mcf_Start(&g_card1, &g_card2, MCF_KIND_GAME, work_.p), nullptr);
  // A command of someone else that never ends keeps the library busy.
  S.sync_never = true;
  // Leaves one command in the library that never completes, so each request the layer then tries
  // to queue is refused.
  ASSERT_EQ(tqmc_FileChk(0, 0, "/x"), 0);
  Rk2_Mcf_GetMcInfo();
  int steps = 0;
  while (!Rk2_Mcf_Proc(1) && steps < 100) ++steps;
  // The loop counts the steps that are not yet the end, so the pass ends on the call after the
  // fifth of them.
  EXPECT_EQ(steps, 5) << "the fifth refusal ends the pass";
  EXPECT_EQ(g_card1.result, 1);
  EXPECT_EQ(g_card2.result, 0) << "the pass ended before port 2";
  EXPECT_FALSE(CheckMCardProc());
  // Save step 0 gives up the same way.
  g_card1.room = 1;
  g_card1.next_no = 0;
  g_card1.data = work_.p;
  g_card1.icon[0] = work_.p;
  ASSERT_EQ(Rk2_Mcf_Save(1, -1), 0);
  // Wiped after the save is accepted, so the 1 checked below has to come from this operation and
  // not from the information pass.
  g_card1.result = 0;
  steps = 0;
  while (!Rk2_Mcf_Proc(1) && steps < 100) ++steps;
  EXPECT_EQ(g_card1.status, 2);
  EXPECT_EQ(g_card1.result, 1);
}

TEST_F(McfScripted, UnformattedCardIsTakenAsSuchAfterFiveAnswers) {
  S.unformatted = true;
  ASSERT_NE(Rk2_Mcf_Start(&g_card1, &g_card2, MCF_KIND_GAME, work_.p), nullptr);
  // The card watch, as the card screens run it.
  Rk2_Mcf_GetMcInfo();
  int steps = 0;
  while (!Rk2_Mcf_Proc(1) && steps < 1000) ++steps;
  ASSERT_LT(steps, 1000) << "the information request ends";
  // Present but not formatted is a state of its own: the card counts as inserted, and result 3
  // tells it from a missing one.
  EXPECT_EQ(g_card1.present, 1);
  EXPECT_EQ(g_card1.formatted, 0);
  EXPECT_EQ(g_card1.result, 3);
  EXPECT_EQ(g_card1.status, 0);
  EXPECT_EQ(S.info_calls, 5 + 1) << "five tries on port 1, one on port 2";
  // The logo's start-up title check.
  S.info_calls = 0;
  // The record is emptied so that the title check has to find the unformatted card by itself.
  g_card1 = McfCardSt{};
  ASSERT_EQ(Rk2_Mcf_TitleCheck(), 0);
  steps = 0;
  // This loop asks whether an operation is pending, unlike the one above, which goes by the return
  // value of the step.
  while (CheckMCardProc() && steps < 1000) {
    Rk2_Mcf_Proc(1);
    ++steps;
  }
  ASSERT_LT(steps, 1000) << "the title check ends";
  EXPECT_EQ(g_card1.formatted, 0);
  EXPECT_EQ(g_card1.result, 3);
  EXPECT_EQ(Rk2_Mcf_GetTitleCheckMsg(1), 0);
}

TEST_F(McfScripted, BlockingStepIsBoundedWhenTheCardNeverAnswers) {
  ASSERT_NE(Rk2_Mcf_Start(&g_card1, &g_card2, MCF_KIND_GAME, work_.p), nullptr);
  // Set after the start, because a layer is not started while the library is busy.
  S.sync_never = true;
  Rk2_Mcf_GetMcInfo();
  LogCapture log;
  // With 0 the call keeps stepping until the work is done. Here that never happens, so it gives up
  // after its limit, returns 0 and logs one line.
  EXPECT_EQ(Rk2_Mcf_Proc(0), 0);
  EXPECT_EQ(log.starting("mcf: the card layer did not finish in 4096 steps").size(), 1u);
  EXPECT_NE(gFilep.get(), nullptr) << "a running layer keeps its regions";
  // Once stopped, a layer that cannot wind down is taken down.
  Rk2_Mcf_Stop();
  // After the stop the same blocking call also lets go of the layer's regions and clears its
  // pending operation, which the next two checks show.
  EXPECT_EQ(Rk2_Mcf_Proc(0), 0);
  EXPECT_EQ(gChkFunc.code, 0);
  EXPECT_EQ(gFilep.get(), nullptr);
}

TEST_F(McfScripted, StartIsRefusedWithoutRecordsOrWhileTheLibraryIsBusy) {
  // A missing card record, a missing work area and a busy library each lead to a null result, and
  // the caller has to test for it.
  EXPECT_EQ(Rk2_Mcf_Start(nullptr, &g_card2, 0, work_.p), nullptr);
  EXPECT_EQ(Rk2_Mcf_Start(&g_card1, &g_card2, 0, nullptr), nullptr);
  S.sync_never = true;
  ASSERT_EQ(tqmc_FileChk(0, 0, "/x"), 0);
  EXPECT_EQ(Rk2_Mcf_Start(&g_card1, &g_card2, 0, work_.p), nullptr);
}

TEST_F(McfScripted, WriteThatDoesNotCompleteReachesTheRecovery) {
  ASSERT_NE(Rk2_Mcf_Start(&g_card1, &g_card2, MCF_KIND_GAME, work_.p), nullptr);
  Rk2_Mcf_GetMcInfo();
  // Runs the information pass to its end, since the save below needs the type, the room and the
  // next number it fills in.
  for (int i = 0; i < 1000 && !Rk2_Mcf_Proc(1); ++i) {
  }
  ASSERT_EQ(g_card1.type, 2);
  ASSERT_EQ(g_card1.status, 0);
  // The data write is cut short by the card.
  S.write_result = 8;
  static LowBuf image(MCF_GAME_BYTES);
  g_card1.data = image.p;
  g_card1.icon[0] = work_.p;
  ASSERT_EQ(Rk2_Mcf_Save(1, 0), 0);
  // The save is accepted in the parent, and the child inherits it half-way and steps it until the
  // program ends. The limit lets the child stop with another code if that never happens.
  EXPECT_EXIT(
      {
        for (int i = 0; i < 100000; ++i) Rk2_Mcf_Proc(1);
      },
      testing::ExitedWithCode(70), "Rk2_Mcf_WrongProc \\(src/menu/mcf\\)");
}

}  // namespace
