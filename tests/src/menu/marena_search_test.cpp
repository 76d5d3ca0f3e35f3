// The arena's free search screen and its list of opponents on the booted menu, frame by frame
// with scripted pads: the criteria grid's cursor and help, a search over a written flag file with
// its progress dots and the list made with the mech reader, a search that finds nobody, and the
// list's scrolling, wrapping and cycling, its question and the match start it leads to.
#include "src/menu/marena_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "src/autogen/autogen.h"
#include "src/main/gamedata.h"
#include "src/main/sortie.h"
#include "src/menu/m1help.h"
#include "src/menu/marena.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "src/menu/mranking.h"
#include "src/menu/munit.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/mmd_writer.h"

namespace {

constexpr int k_records = 430;
constexpr int k_first_ranker = 400;

std::string pilot(int n) { return "PILOT " + std::to_string(n); }

// Assembly record i: head, core, arms and legs of ID 1 + i % 3.
std::string record(int i) {
  std::string r(ARENA_ASEM_BYTES, '\0');
  for (int s = 0; s < 4; ++s) {
    const int16_t id = int16_t(1 + i % 3);
    std::memcpy(&r[2 * s], &id, 2);
  }
  return r;
}

// A flag file whose entries 400 on are `found` numbered rankers of ranks 16-29 (the bracket of
// a player at rank 20, who pushes the ranks from 20 on one place down); no other entry matches.
std::string flag_file(int found) {
  std::string f(size_t(ASM_FLAG_ENTRIES) * ASM_FLAG_BYTES, '\0');
  for (int k = 0; k < found; ++k) f[size_t(k_first_ranker + k) * ASM_FLAG_BYTES + 1] = char(16 + k % 14);
  return f;
}

stMPad pad(int button) {
  stMPad p{};
  p.hold[button] = 1;
  p.repeat[button / 8] = uint8_t(1u << (button % 8));
  return p;
}

class ArenaSearchScreens : public MenuDriverTest {
 protected:
  // Boots the menu with the texts, part models, assembly records and a flag file of `found`
  // opponents.
  void start(int found) {
    std::vector<menufix::StrEntry> table;
    for (int n = 1; n <= MRANKING_RANKERS; ++n) {
      table.push_back({uint32_t(MRANKING_PILOT_NAME + n), pilot(n), "", pilot(n), ""});
      table.push_back({uint32_t(MRANKING_MECH_NAME + n), "MECH " + std::to_string(n), "", "", ""});
    }
    for (int k = 0; k <= 30; ++k) {
      const std::string h = "HELP " + std::to_string(k);
      table.push_back({uint32_t(900600 + k), "", h, "", h});
    }
    table.push_back({900806, "SEARCHING", "", "SEARCHING", ""});
    table.push_back({900807, "NOBODY FOUND", "", "NOBODY FOUND", ""});
    table.push_back({900990, "READY", "", "READY", ""});
    std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    NumberedFiles files{{4005, menufix::string_table(table)}};
    mmdfix::add_first_part_models(files);
    std::string asmFile;
    for (int i = 0; i < k_records; ++i) asmFile += record(i);
    files[ARENA_ASEM_FILE] = asmFile;
    files[ARENA_FLAG_FILE] = flag_file(found);
    boot(files);
    hold_first_screen();
    parent_ = DF_MOBJ_GetNewObject(nullptr);
    g_gamedata[0].arenaRank = 20;
    std::memset(g_gamedata[0].unlockMask, 0xFF, sizeof g_gamedata[0].unlockMask);
  }
  void run(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void press(int button, int rest = 0) {
    const stMPad p[2] = {pad(button), {}};
    frame(p);
    run(rest);
  }
  static std::string help() { return M1HelpMngP ? std::string(M1HelpMngP->text) : std::string(); }
  static std::string dialog_text() { return DlgMng.text ? std::string(DlgMng.text.get()) : std::string(); }
  // Frames until the dialog stands (at most 60).
  void until_dialog_stands() {
    for (int i = 0; i < 60 && DF_MDIALOG_Sync() != MDLG_STABLE; ++i) frame();
    ASSERT_EQ(DF_MDIALOG_Sync(), MDLG_STABLE);
  }
  // The search screen run through a search: until its list exists (or `limit` frames).
  stMobj* search(int limit = 400) {
    stMobj* s = MArenaSearch_NewSystem(parent_);
    EXPECT_TRUE(s);
    if (!s) return nullptr;
    stMArenaSearch& w = *MArenaSearch_Work(s);
    w.row = MARENA_SEARCH_ROWS - 1;
    w.column = 0;
    press(MPAD_CROSS);
    for (int i = 0; i < limit && !w.match; ++i) frame();
    return s;
  }

  stMobj* parent_ = nullptr;
};

TEST_F(ArenaSearchScreens, GridCursorWrapsRowsAndColumnsWithItsHelp) {
  start(3);
  g_gamedata[0].unlockMask[1] = 0x0E;  // row 1 column 0 locked
  stMobj* s = MArenaSearch_NewSystem(parent_);
  ASSERT_TRUE(s);
  stMArenaSearch& w = *MArenaSearch_Work(s);
  EXPECT_EQ(help(), "HELP 0");
  struct Step {
    int button, column, row;
    const char* help;
  } const steps[] = {
      {MPAD_UP, 0, 5, "HELP 25"},     // up from the top row: the search button
      {MPAD_DOWN, 0, 0, "HELP 0"},    // and back down to the top
      {MPAD_LEFT, 2, 0, "HELP 2"},    // left wraps inside the row of three
      {MPAD_DOWN, 2, 1, "HELP 7"},
      {MPAD_RIGHT, 3, 1, "HELP 8"},
      {MPAD_DOWN, 3, 2, "HELP 13"},
      {MPAD_RIGHT, 4, 2, "HELP 14"},
      {MPAD_DOWN, 2, 3, "HELP 17"},   // the column cut to the row's last
      {MPAD_DOWN, 2, 4, "HELP 22"},
      {MPAD_DOWN, 0, 5, "HELP 25"},
      {MPAD_RIGHT, 0, 5, "HELP 25"},  // the button's row has one column
      {MPAD_DOWN, 0, 0, "HELP 0"},
  };
  for (const Step& st : steps) {
    press(st.button);
    SCOPED_TRACE(testing::Message() << "to " << st.column << "," << st.row);
    EXPECT_EQ(w.column, st.column);
    EXPECT_EQ(w.row, st.row);
    EXPECT_EQ(help(), st.help);
  }
  // A locked element shows the locked text; moving to another locked one leaves it standing.
  press(MPAD_DOWN);
  ASSERT_EQ(w.row, 1);
  ASSERT_EQ(w.column, 0);
  EXPECT_EQ(help(), "HELP 30");
  g_gamedata[0].unlockMask[0] = 0x06;
  DF_M1HELP_SetString("KEPT");
  press(MPAD_UP);
  EXPECT_EQ(help(), "KEPT") << "already the locked text: not changed again";
  // Deciding on a locked element changes nothing; on an open one it toggles.
  press(MPAD_DOWN);
  press(MPAD_CROSS);
  EXPECT_EQ(MUnitArenaSearch_Flags(w.unit)[1], 0);
  press(MPAD_RIGHT);
  EXPECT_EQ(help(), "HELP 6");
  press(MPAD_CROSS);
  EXPECT_EQ(MUnitArenaSearch_Flags(w.unit)[1], 2);
  EXPECT_EQ(s->state, MARENA_SEARCH_CHOOSE);
}

TEST_F(ArenaSearchScreens, SearchShowsDotsAndMakesTheListWithTheReader) {
  start(9);
  stMobj* s = MArenaSearch_NewSystem(parent_);
  ASSERT_TRUE(s);
  stMArenaSearch& w = *MArenaSearch_Work(s);
  w.row = MARENA_SEARCH_ROWS - 1;
  press(MPAD_CROSS);
  EXPECT_EQ(s->state, MARENA_SEARCH_RUN);
  int frames = 0;
  std::vector<int> dotAt;
  while (!w.match && frames < 400) {
    const int before = w.dots;
    frame();
    ++frames;
    if (w.step >= 1 && w.step <= 7 && s->state == MARENA_SEARCH_RUN) {
      EXPECT_EQ(dialog_text(), "SEARCHING");
    }
    if (w.dots != before) dotAt.push_back(w.timer - 1);
  }
  ASSERT_TRUE(w.match) << "no list after " << frames << " frames";
  EXPECT_FALSE(dotAt.empty());
  for (size_t i = 0; i < dotAt.size(); ++i) EXPECT_EQ(dotAt[i], int(30 * i));
  EXPECT_EQ(g_flagSearch[1], 8) << "the player's bracket 16-30 preset for the search";
  EXPECT_EQ(MArenaBridge_GetAutoGenerateDataNum(), 9);
  ASSERT_TRUE(w.reader);
  const stMArenaMatch& m = *MArenaMatch_Work(w.match);
  EXPECT_EQ(m.reader, w.reader);
  EXPECT_EQ(m.entries, 9);
  int16_t first;
  std::memcpy(&first, MArenaBridge_GetAutoGenerateData(), 2);
  EXPECT_GE(first, k_first_ranker);
  EXPECT_EQ(MRankingMng_ReadWork(w.reader)->request, first) << "the reader asked for the first opponent";
  EXPECT_FALSE(DF_MDIALOG_IsPlay());

  // Cancel on the list: the search screen comes back with the bridge and reader gone.
  run(40);
  press(MPAD_CIRCLE);
  for (int i = 0; i < 60 && s->state != MARENA_SEARCH_CHOOSE; ++i) frame();
  EXPECT_EQ(s->state, MARENA_SEARCH_CHOOSE);
  EXPECT_EQ(help(), "HELP 0") << "back on the grid: the first help text, the cursor kept";
  EXPECT_EQ(w.row, MARENA_SEARCH_ROWS - 1);
  EXPECT_FALSE(w.match);
  EXPECT_FALSE(w.reader);
  EXPECT_FALSE(MArenaBridge_GetAutoGenerateData());
  press(MPAD_CIRCLE, 8);
  EXPECT_EQ(s->state, MOBJ_FINISHED);
  EXPECT_FALSE(w.unit);
}

TEST_F(ArenaSearchScreens, ListDecideAndYesStartsTheFightAndLeavesBothScreens) {
  start(4);
  stMobj* s = search();
  ASSERT_TRUE(s && MArenaSearch_Work(s)->match);
  stMobj* list = MArenaSearch_Work(s)->match;
  stMArenaMatch& m = *MArenaMatch_Work(list);
  run(40);
  press(MPAD_DOWN, 6);
  ASSERT_EQ(m.current, 1);
  const uint8_t* rec = MArenaBridge_GetAutoGenerateData() + ARENA_GEN_BYTES;
  int16_t asmIndex;
  std::memcpy(&asmIndex, rec, 2);
  const int rank = rec[55];

  // The fourth face button turns the frame to the comment and hides the emblem, and back.
  stMobj* reader = MArenaSearch_Work(s)->reader;
  ASSERT_TRUE(reader);
  for (int expected : {1, 0}) {
    press(MPAD_SQUARE);
    EXPECT_EQ(MUnitArenaFrame_GetMode(m.frame), expected);
    EXPECT_EQ(MRankingMng_Work(reader)->emblemHidden, expected);
  }

  // No keeps the list; yes starts the fight against the opponent under the cursor.
  press(MPAD_CROSS);
  EXPECT_EQ(list->state, MARENA_MATCH_CONFIRM);
  until_dialog_stands();
  EXPECT_EQ(dialog_text(), "READY");
  press(MPAD_RIGHT);
  press(MPAD_CROSS, 8);
  EXPECT_EQ(list->state, MARENA_MATCH_CHOOSE);
  EXPECT_EQ(MenuMng.exitState, 0);
  press(MPAD_CROSS);
  until_dialog_stands();
  press(MPAD_CROSS);
  for (int i = 0; i < 10 && list->state == MARENA_MATCH_CONFIRM; ++i) frame();
  run(1);
  EXPECT_EQ(MenuMng.exitState, 6);
  EXPECT_EQ(MenuMng.arenaOpponent.kind, 1);
  EXPECT_EQ(MenuMng.arenaOpponent.ranker, rank);
  EXPECT_STREQ(MenuMng.arenaOpponent.name, pilot(rank).c_str());
  EXPECT_EQ(std::memcmp(&g_nextstage.assembly[1], record(asmIndex).data(), ARENA_ASEM_BYTES), 0)
      << "the opponent's assembly record as read from the disc";
  for (int i = 0; i < 60 && s->state != MOBJ_FINISHED; ++i) frame();
  EXPECT_EQ(list->flags & MOBJ_USED, 0) << "the list was deleted";
  EXPECT_EQ(s->state, MOBJ_FINISHED) << "the search screen leaves behind the list";
  MenuMng.exitState = 0;
}

TEST_F(ArenaSearchScreens, NobodyFoundShowsItsMessageThenStopsAtTheMissingDotFade) {
  start(0);
  stMobj* s = MArenaSearch_NewSystem(parent_);
  ASSERT_TRUE(s);
  stMArenaSearch& w = *MArenaSearch_Work(s);
  w.row = MARENA_SEARCH_ROWS - 1;
  press(MPAD_CROSS);
  for (int i = 0; i < 400 && w.step != 9; ++i) frame();
  ASSERT_EQ(w.step, 9);
  EXPECT_FALSE(w.match);
  EXPECT_EQ(dialog_text(), "NOBODY FOUND");
  until_dialog_stands();
  EXPECT_EXIT(
      {
        press(MPAD_CROSS);
        run(10);
      },
      testing::ExitedWithCode(70), "MUnitArenaSearch_FadeOutDot");
}

// ---- the list alone, over written generated records ----

class ArenaMatchList : public ArenaSearchScreens {
 protected:
  // n numbered rankers: record i has assembly index 400 + i and rank 2 + i.
  stMobj* open(int n) {
    start(0);
    MArenaBridge_SearchBegin();
    uint8_t* r = MArenaBridge_GetAutoGenerateData();
    for (int i = 0; i < n; ++i) {
      const int16_t index = int16_t(k_first_ranker + i);
      std::memcpy(r + ARENA_GEN_BYTES * i, &index, 2);
      r[ARENA_GEN_BYTES * i + 55] = uint8_t(2 + i);
    }
    MArenaBridge_SearchEnd();
    stMobj* s = MArenaMatch_NewSystem(parent_, nullptr);
    run(40);
    return s;
  }
  static std::vector<int> ids(const stMArenaMatch& m) {
    std::vector<int> v;
    for (const auto& r : m.row) v.push_back(MUnitRankerName2_GetID(r));
    return v;
  }
};

struct ListCase {
  const char* name;
  int entries, button, presses;
  int current, cursorRow;
  std::vector<int> rows;  // list order, the spare last
};
const ListCase k_list_cases[] = {
    {"seven, five down", 7, MPAD_DOWN, 5, 5, 5, {0, 1, 2, 3, 4, 5, 6}},
    // The seventh scrolls in and the first becomes the spare; one more brings the first back in
    // at the bottom.
    {"seven, six down", 7, MPAD_DOWN, 6, 6, 5, {1, 2, 3, 4, 5, 6, 0}},
    {"seven, seven down", 7, MPAD_DOWN, 7, 0, 5, {2, 3, 4, 5, 6, 0, 1}},
    {"six wrap without scrolling", 6, MPAD_DOWN, 6, 0, 0, {0, 1, 2, 3, 4, 5, -1}},
    {"three", 3, MPAD_DOWN, 4, 1, 1, {0, 1, 2, -1, -1, -1, -1}},
    {"fifteen cycled", 15, MPAD_DOWN, 15, 0, 5, {10, 11, 12, 13, 14, 0, 9}},
    {"six, up to the last", 6, MPAD_UP, 1, 5, 5, {0, 1, 2, 3, 4, 5, -1}},
    {"nine, up scrolls down", 9, MPAD_UP, 1, 8, 0, {8, 0, 1, 2, 3, 4, 5}},
};

class ArenaMatchScroll : public ArenaMatchList, public testing::WithParamInterface<ListCase> {};

TEST_P(ArenaMatchScroll, RowsAndCursor) {
  const ListCase& c = GetParam();
  stMobj* s = open(c.entries);
  ASSERT_TRUE(s);
  stMArenaMatch& m = *MArenaMatch_Work(s);
  for (int i = 0; i < c.presses; ++i) press(c.button, 6);
  EXPECT_EQ(m.current, c.current);
  EXPECT_EQ(m.cursorRow, c.cursorRow);
  EXPECT_EQ(ids(m), c.rows);
}
INSTANTIATE_TEST_SUITE_P(Lists, ArenaMatchScroll, testing::ValuesIn(k_list_cases),
                         [](const testing::TestParamInfo<ListCase>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST_F(ArenaMatchList, CancelLeavesWithoutAFight) {
  stMobj* s = open(9);
  ASSERT_TRUE(s);
  stMArenaMatch& m = *MArenaMatch_Work(s);
  press(MPAD_CIRCLE, 20);
  EXPECT_EQ(s->state, MOBJ_FINISHED);
  EXPECT_EQ(MenuMng.exitState, 0);
  EXPECT_FALSE(m.row[0]);
  EXPECT_FALSE(m.frame);
}

}  // namespace
