// The name menu and the character entry on the booted menu, driven frame by frame with scripted
// pads: the key pages, the cursor rules, typing and deleting, the leave and new-game dialogs and
// where each kind of name is written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mname.h"
#include "src/menu/mobj2.h"
#include "src/menu/mpad.h"
#include "src/menu/windowex.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/paint_fixture.h"

namespace {

int g_fades = 0;  // music fade-outs started

const char k_one[] = "\x82\x50";  // "１", key 0 of page 0

// Gives each string id its own made-up text, so a test can tell which message a dialog shows by
// comparing it with text_of(id).
std::string text_of(int id) { return "t" + std::to_string(id); }

// Boots the menus with known strings and blank names, then lets each test drive one character
// entry. The helpers press pads and run frames until the menu reaches a state. Tests also read the
// entry's fields directly, and some set them by hand to start from a chosen position.
class NameEntry : public PaintScreenTest {
 protected:
  void SetUp() override {
    PaintScreenTest::SetUp();
    std::vector<menufix::StrEntry> table;
    // Both ends count: ten messages, 200003 to 200012, each with a different text.
    for (int id = 200003; id <= 200012; ++id) table.push_back({uint32_t(id), "n", text_of(id), "n", text_of(id)});
    boot({{4005, menufix::string_table(table)}});
    hold_first_screen();
    MPadUser = 0;
    MenuMng.language = 0;
    MenuMng.exitState = 0;
    g_fades = 0;
    // The hook captures nothing, so its count is kept in a global, which has to be zeroed for
    // every test.
    g_menuSnd.bgm_fade_out_start = [] {
      ++g_fades;
      return 0;
    };
    // Player 0's pilot name, the three mech names and the computer pilot's names are all places an
    // entry writes to. They start empty so that a name found later comes from the test itself.
    std::memset(g_gamedata[0].name, 0, sizeof g_gamedata[0].name);
    for (int m = 0; m < 3; ++m) PlayerInfo_SetRkName(0, m, nullptr);
    std::memset(&gAiRkData, 0, sizeof gAiRkData);
  }

  // Opens an entry and returns it once it accepts keys. A `which` of 0 edits the pilot's name and
  // 1 the mech's; `slot` picks the mech. Failures are recorded with EXPECT because gtest's ASSERT
  // cannot be used in a function that returns a value, so a caller may still get null.
  stMobj* open_entry(int which, int kind, int slot = 0) {
    stMobj* s = DF_MNAMEE2_NewSystem(nullptr, 0, slot, which, kind, nullptr);
    EXPECT_TRUE(s);
    if (s && kind == MNAME_NEW_GAME) {
      // The new game's message comes first.
      wait_dialog();
      EXPECT_EQ(DlgMng.kind, 5);
      EXPECT_EQ(dialog_text(), text_of(200012));
      press(MPAD_CROSS);
    }
    if (s) {
      EXPECT_TRUE(run_until(s, MOBJ_STABLE));
    }
    return s;
  }
  // A reference into the live object, valid until the entry is deleted.
  static stMNameEdit2& E(stMobj* s) { return *s->as<stMNameEdit2>(); }
  // Gives an empty string when no dialog is up or it has no text, so a comparison fails instead of
  // reading through null.
  static std::string dialog_text() { return DlgMng.kind && DlgMng.text ? std::string(DlgMng.text.get()) : ""; }
  // Waits at most 20 frames. A dialog that does not settle is recorded as a failure and the test
  // goes on.
  void wait_dialog() {
    for (int i = 0; i < 20 && DlgMng.state != MDLG_STABLE; ++i) frame();
    EXPECT_EQ(DlgMng.state, MDLG_STABLE);
  }
  enum Answer { YES, NO, CLOSE };
  // The dialog opens on yes, so Cross alone accepts; no needs one step right first. Circle closes
  // it with neither answer. The six frames afterwards let the entry act on the result.
  void answer(Answer a) {
    wait_dialog();
    if (a == NO) press(MPAD_RIGHT);
    press(a == CLOSE ? MPAD_CIRCLE : MPAD_CROSS);
    run(6);
  }
  // The key window under the cursor is the one selected.
  static bool selected_ok(stMNameEdit2& e) {
    // The map is indexed by row, then column. The cursor has to stand on a cell with a key,
    // because empty cells hold -1 and k is used as an index.
    const int k = e.work->map[e.cursorRow][e.cursorCol];
    int selected = 0;
    // Counts over every key, so a key left selected after the cursor moved on is caught too. Null
    // entries are skipped, as page 1 fills fewer windows than the array holds.
    for (int i = 0; i < MNAME_KEYS_MAX; ++i)
      if (stMobj* t = e.work->key[i]) selected += t->as<stMobjTagWindow>()->select & MTAG_SELECTED ? 1 : 0;
    stMobj* t = e.work->key[k];
    return selected == 1 && t && (t->as<stMobjTagWindow>()->select & MTAG_SELECTED);
  }
  static int window_x(stMobj* w) {
    stMenuRect r;
    WindowEx_GetRect(w, &r);
    return r.x;
  }
  // Takes an explicit length, so zero bytes are compared as well and a name without a terminator
  // can be read.
  static std::string bytes(const char* p, int n) { return std::string(p, size_t(n)); }
};

TEST_F(NameEntry, KeyPagesMapBlocksSideBySideWithTheEndKeyOnTwoCells) {
  int16_t map[MNAME_ROWS][MNAME_COLS];
  uint8_t str[MNAME_KEYS_MAX][4];
  uint8_t endCol, endRow;
  // Keys are numbered block by block, and row by row inside a block. Columns 10 to 15 start at key
  // 79, so row 7, column 15 is 79 + 7 * 6 + 5 = 126. The end key, 78, fills both columns 8 and 9
  // of row 7.
  ASSERT_EQ(mname_build_page(0, map, str, &endCol, &endRow), MNAME_KEYS0);
  EXPECT_EQ(endCol, 9);
  EXPECT_EQ(endRow, 7);
  struct Cell {
    int row, col, key;
  };
  for (const Cell& c : {Cell{0, 0, 0}, {7, 4, 39}, {0, 5, 40}, {7, 7, 63}, {0, 8, 64}, {6, 9, 77}, {7, 8, 78},
                        {7, 9, 78}, {0, 10, 79}, {7, 15, 126}})
    EXPECT_EQ(map[c.row][c.col], c.key) << "page 0 row " << c.row << " column " << c.col;
  EXPECT_EQ(bytes(reinterpret_cast<char*>(str[0]), 4), std::string("\x82\x50\0\0", 4));
  EXPECT_EQ(bytes(reinterpret_cast<char*>(str[78]), 4), std::string(4, '\0')) << "the end key has no character";
  EXPECT_EQ(bytes(reinterpret_cast<char*>(str[126]), 2), "\x83\xD6") << "omega";

  // The arrays still hold page 0 here, so the -1 cells and the empty entry 71 also show that
  // building a page clears what the last one left. Columns 0 to 9 form one block: row 5, column 9
  // is 5 * 10 + 9 = 59.
  ASSERT_EQ(mname_build_page(1, map, str, &endCol, &endRow), MNAME_KEYS1);
  EXPECT_EQ(endCol, 11);
  EXPECT_EQ(endRow, 5);
  for (const Cell& c : {Cell{0, 0, 0}, {5, 9, 59}, {0, 10, 60}, {4, 11, 69}, {5, 10, 70}, {5, 11, 70}, {0, 12, -1},
                        {6, 0, -1}, {7, 15, -1}})
    EXPECT_EQ(map[c.row][c.col], c.key) << "page 1 row " << c.row << " column " << c.col;
  EXPECT_EQ(bytes(reinterpret_cast<char*>(str[70]), 4), std::string(4, '\0'));
  EXPECT_EQ(str[71][0], 0) << "no key past the page";
}

TEST_F(NameEntry, KeysAndTheNameAreDrawnInTheGlyphFontInsideTheirWindows) {
  // Full-width text: only the glyph font (attribute 3, flag 1) draws it; each key's glyph sits in
  // the middle of its 26 x 26 window.
  stMobj* s = open_entry(0, MNAME_GARAGE);
  ASSERT_TRUE(s);
  stMNameEdit2& e = E(s);
  struct Key {
    int key, x, y;
  };
  // Keys are 32 pixels apart, with 12 more after every five columns: key 40, in column 5, is at 54
  // + 5 * 32 + 12 = 226. The offset of 4 leaves 26 - 2 * 4 = 18 pixels for the glyph.
  for (const Key& k : {Key{0, 54, 96}, Key{40, 226, 96}, Key{126, 398 + 5 * 32, 96 + 7 * 32}}) {
    stMobj* t = e.work->key[k.key];
    ASSERT_TRUE(t) << k.key;
    const stMobjString& title = *t->as<stMobjTagWindow>()->title.get()->as<stMobjString>();
    EXPECT_EQ(title.fontAttr, 3) << k.key;
    EXPECT_EQ(title.textFlags & 1, 1) << k.key;
    EXPECT_EQ(title.x, k.x + 4) << k.key;
    EXPECT_EQ(title.y, k.y + 4) << k.key;
    EXPECT_EQ(std::string(title.text.get()), std::string(reinterpret_cast<const char*>(e.work->str[k.key]), 2)) << k.key;
  }
  const stMobjString& name = *e.text.get()->as<stMobjString>();
  EXPECT_EQ(name.fontAttr, 3);
  EXPECT_EQ(name.textFlags & 1, 1);
}

TEST_F(NameEntry, CursorRules) {
  struct Case {
    int page, col, row;
    std::vector<int> buttons;
    int toCol, toRow;
  };
  // Each case gives page, start column, start row, the buttons and the expected column and row.
  // The end key counts as one stop although it covers two cells: from column 7, two steps right
  // reach 8 and then 10. Triangle jumps to its right-hand cell.
  const Case cases[] = {
      {1, 0, 0, {MPAD_LEFT}, 11, 0},                 // columns 12-15 hold no key
      {0, 0, 0, {MPAD_LEFT}, 15, 0},
      {0, 7, 7, {MPAD_RIGHT}, 8, 7},                 // onto the end key
      {0, 7, 7, {MPAD_RIGHT, MPAD_RIGHT}, 10, 7},    // and across it
      {0, 10, 7, {MPAD_LEFT, MPAD_LEFT}, 7, 7},      // across it leftwards
      {1, 9, 5, {MPAD_RIGHT, MPAD_RIGHT}, 0, 5},     // past the end key: an empty cell goes to column 0
      {0, 15, 3, {MPAD_RIGHT}, 0, 3},
      {1, 0, 0, {MPAD_UP}, 0, 5},                    // the lowest row holding a key
      {0, 3, 0, {MPAD_UP}, 3, 7},
      {1, 0, 5, {MPAD_DOWN}, 0, 0},                  // row 6 is empty
      {0, 8, 6, {MPAD_DOWN, MPAD_DOWN}, 8, 0},       // the end key, then round
      {0, 2, 3, {MPAD_TRIANGLE}, 9, 7},
      {1, 2, 3, {MPAD_TRIANGLE}, 11, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " from " << c.col << "," << c.row);
    stMobj* s = open_entry(0, MNAME_GARAGE);
    stMNameEdit2& e = E(s);
    // Turning the page puts the cursor back on the first key. The key count shows that no window
    // of page 0 is left over.
    if (c.page) {
      press(MPAD_R1);
      run(20);
      ASSERT_EQ(e.page, 1);
      EXPECT_EQ(e.cursorCol, 0);
      EXPECT_EQ(e.cursorRow, 0);
      EXPECT_EQ(window_x(e.highlight), 159 + 192);
      int keys = 0;
      for (int i = 0; i < MNAME_KEYS_MAX; ++i) keys += e.work->key[i] ? 1 : 0;
      EXPECT_EQ(keys, MNAME_KEYS1);
    }
    // Setting the cursor by hand moves no selection, so the selection is moved to match. Key 0,
    // where the entry starts, is cleared first; in the other order a case starting at key 0 would
    // end with nothing selected.
    e.cursorCol = uint8_t(c.col);
    e.cursorRow = uint8_t(c.row);
    DF_MOBJ2_SelectTagWindow(e.work->key[0], 0);
    DF_MOBJ2_SelectTagWindow(e.work->key[e.work->map[c.row][c.col]], MTAG_SELECTED);
    for (int b : c.buttons) press(b);
    EXPECT_EQ(e.cursorCol, c.toCol);
    EXPECT_EQ(e.cursorRow, c.toRow);
    EXPECT_TRUE(selected_ok(e));
    // Nothing was typed, so Circle closes the entry without asking.
    press(MPAD_CIRCLE);
    ASSERT_TRUE(run_until(s, MOBJ_FINISHED));
    MobjRequestDelete(s);
    frame();
  }
}

TEST_F(NameEntry, TwelveCharactersThenNothingMoreAndDeletingKeepsTheCursorOnTheTwelfth) {
  stMobj* s = open_entry(0, MNAME_GARAGE);
  stMNameEdit2& e = E(s);
  EXPECT_EQ(e.cursorX, 213) << "an empty name";
  for (int i = 1; i <= 12; ++i) {
    press(MPAD_CROSS);
    EXPECT_EQ(e.pos, i);
    // The cursor advances 18 pixels a character and stops on the twelfth cell: after 11 characters
    // it is at 211 + 18 * 11 = 409, and the twelfth leaves it there.
    EXPECT_EQ(e.cursorX, i < 12 ? 211 + 18 * i : 409);
  }
  std::string full;
  for (int i = 0; i < 12; ++i) full += k_one;
  EXPECT_EQ(bytes(e.name, 48), full + std::string(24, '\0'));
  // Emptied so that anything found in it below comes from the thirteenth press.
  voices_.clear();
  press(MPAD_CROSS);
  EXPECT_EQ(bytes(e.name, 48), full + std::string(24, '\0')) << "a thirteenth changes nothing";
  EXPECT_EQ(e.cursorX, 409);
  EXPECT_TRUE(voices_.empty());
  press(MPAD_SQUARE);
  EXPECT_EQ(bytes(e.name, 24), full.substr(0, 22) + std::string(2, '\0'));
  EXPECT_EQ(e.pos, 11);
  EXPECT_EQ(e.cursorX, 409) << "deleting from a full name leaves the cursor";
  press(MPAD_SQUARE);
  EXPECT_EQ(e.pos, 10);
  // With ten characters left the cursor is back on the usual spacing, 211 + 18 * 10 = 391.
  EXPECT_EQ(e.cursorX, 211 + 180);
  run(2);
  EXPECT_EQ(window_x(e.cursor), 211 + 180);
}

TEST_F(NameEntry, SavedPilotNameOfTwentyFourBytesIsReadBoundedAndShortened) {
  // The x bytes that remain in the second half would show up in the entry if it read past the 24
  // bytes of the name.
  std::memset(g_gamedata[0].name, 'x', sizeof g_gamedata[0].name);  // no terminator anywhere
  for (int i = 0; i < 24; i += 2) std::memcpy(g_gamedata[0].name + i, "\x82\x60", 2);
  stMobj* s = open_entry(0, MNAME_GARAGE);
  stMNameEdit2& e = E(s);
  EXPECT_EQ(bytes(e.name, 48), bytes(g_gamedata[0].name, 24) + std::string(24, '\0'));
  EXPECT_EQ(e.pos, 12);
  // A name already full at entry puts the cursor at 411, not at the 409 reached by typing twelve
  // characters.
  EXPECT_EQ(e.cursorX, 411) << "full at entry";
  EXPECT_EQ(window_x(e.cursor), 411);
  press(MPAD_CROSS);
  EXPECT_EQ(e.pos, 12) << "no room";
  press(MPAD_SQUARE);
  EXPECT_EQ(e.pos, 11);
  EXPECT_EQ(e.cursorX, 411) << "still where it was";
  // Triangle moves to the end key and Cross then presses it; the other tests finish an entry the
  // same way.
  press(MPAD_TRIANGLE);
  press(MPAD_CROSS);
  wait_dialog();
  EXPECT_EQ(dialog_text(), text_of(200006));
  answer(YES);
  ASSERT_TRUE(run_until(s, MOBJ_FINISHED));
  std::string want;
  for (int i = 0; i < 11; ++i) want += "\x82\x60";
  EXPECT_EQ(bytes(g_gamedata[0].name, 48), want + std::string(2, '\0') + std::string(24, 'x'))
      << "24 bytes written; the reserved half kept";
}

TEST_F(NameEntry, NamesOfOddLengthAreKeptAndEditedInWholeUnitsAfterThem) {
  // Typing adds two bytes and deleting removes two, whatever the name's length. "ABC" less one
  // unit is "A", and a lone byte goes in one delete, the second finding nothing. At 23 bytes just
  // one of the 24 is free, too few for a character.
  struct Case {
    const char* what;
    std::string saved;
    std::vector<int> buttons;
    std::string shown;
  } cases[] = {
      {"odd length, typed after", "ABC", {MPAD_CROSS}, std::string("ABC") + k_one},
      {"odd length, one deleted", "ABC", {MPAD_SQUARE}, "A"},
      {"typed then deleted", "ABC", {MPAD_CROSS, MPAD_SQUARE}, "ABC"},
      {"single byte emptied", "A", {MPAD_SQUARE, MPAD_SQUARE}, ""},
      {"23 bytes: no room", std::string(23, 'z'), {MPAD_CROSS}, std::string(23, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerInfo_SetRkName(0, 1, c.saved.c_str());
    stMobj* s = open_entry(1, MNAME_GARAGE, 1);
    stMNameEdit2& e = E(s);
    for (int b : c.buttons) press(b);
    EXPECT_EQ(std::string(e.name), c.shown);
    // Everything behind the name must be zero, so no half of a deleted character stays in the
    // buffer.
    EXPECT_EQ(bytes(e.name + c.shown.size(), int(48 - c.shown.size())), std::string(48 - c.shown.size(), '\0'));
    press(MPAD_TRIANGLE);
    press(MPAD_CROSS);
    // A name that ends as it began closes without a dialog, so waiting for one would fail.
    if (c.shown != c.saved) {
      wait_dialog();
      EXPECT_EQ(dialog_text(), text_of(200004)) << "mech of slot 1";
      answer(YES);
    }
    ASSERT_TRUE(run_until(s, MOBJ_FINISHED));
    EXPECT_EQ(std::string(PlayerInfo_GetRkName(0, 1)), c.shown);
    MobjRequestDelete(s);
    frame();
  }
}

TEST_F(NameEntry, EndWithoutAChangeClosesAtOnceAndWritesNothing) {
  // Bytes after the terminator would be cleared by any write.
  char stored[PLAYERINFO_NAME_BYTES] = "AB\0\0XYZ";
  // Written straight into the stored bytes to keep XYZ behind the terminator, where a write would
  // disturb it.
  std::memcpy(s_playerinfo[0].rkName[2], stored, sizeof stored);
  stMobj* s = open_entry(1, MNAME_GARAGE, 2);
  EXPECT_EQ(std::string(E(s).name), "AB");
  press(MPAD_CROSS);
  press(MPAD_SQUARE);  // a typed character taken back: the name is as it was
  press(MPAD_TRIANGLE);
  press(MPAD_CROSS);
  frame();
  EXPECT_EQ(DlgMng.kind, 0) << "no dialog";
  ASSERT_TRUE(run_until(s, MOBJ_FINISHED));
  EXPECT_EQ(bytes(s_playerinfo[0].rkName[2], 48), bytes(stored, 48));
}

TEST_F(NameEntry, LeaveDialogAnswers) {
  struct Case {
    const char* what;
    int button;  // Circle or the end key
    Answer answer;
    bool finished, saved;
  } cases[] = {
      {"circle, yes", MPAD_CIRCLE, YES, true, true},
      {"circle, no", MPAD_CIRCLE, NO, true, false},
      {"end, no", MPAD_TRIANGLE, NO, true, false},
      {"circle, closed", MPAD_CIRCLE, CLOSE, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case saves a name in this slot; left there, it would be the starting name of the
    // next case.
    PlayerInfo_SetRkName(0, 0, nullptr);
    stMobj* s = open_entry(1, MNAME_GARAGE, 0);
    press(MPAD_CROSS);
    if (c.button == MPAD_TRIANGLE) {
      press(MPAD_TRIANGLE);
      press(MPAD_CROSS);
    } else {
      press(MPAD_CIRCLE);
    }
    wait_dialog();
    EXPECT_EQ(dialog_text(), text_of(200003));
    answer(c.answer);
    EXPECT_TRUE(run_until(s, c.finished ? MOBJ_FINISHED : MOBJ_STABLE, 30));
    EXPECT_EQ(std::string(PlayerInfo_GetRkName(0, 0)), c.saved ? k_one : "");
    // Closing the dialog gives no answer, so the entry stays open with its text. Another Cross
    // types a second character, which shows that the pad drives the keys again.
    if (!c.finished) {
      press(MPAD_CROSS);
      EXPECT_EQ(E(s).pos, 2) << "back on the keys";
      // Puts back the name the entry started with, so that Circle sees no change and closes
      // without another dialog.
      std::memcpy(E(s).name, E(s).initialName, 48);
      press(MPAD_CIRCLE);
      ASSERT_TRUE(run_until(s, MOBJ_FINISHED));
    }
    MobjRequestDelete(s);
    frame();
  }
}

TEST_F(NameEntry, NewGameCircleKeepsTheDefaultNameWithoutADialog) {
  std::memcpy(g_gamedata[0].name, "\x82\x60\x82\x61", 4);
  const std::string before = bytes(g_gamedata[0].name, 48);
  stMobj* s = open_entry(0, MNAME_NEW_GAME);
  // The typed character is dropped without a question. In the garage the same two presses bring up
  // the leave dialog.
  press(MPAD_CROSS);
  press(MPAD_CIRCLE);
  frame();
  EXPECT_EQ(DlgMng.kind, 0);
  ASSERT_TRUE(run_until(s, MOBJ_FINISHED));
  EXPECT_EQ(bytes(g_gamedata[0].name, 48), before);
  EXPECT_EQ(MenuMng.exitState, 0);
  EXPECT_EQ(g_fades, 1) << "the music fades out also without saving";
}

TEST_F(NameEntry, NewGameEndConfirmYesStoresTheNameAndLeavesTheMenus) {
  // Fills the reserved half with r and leaves one character in the first half, so the final
  // comparison can tell whether all 48 bytes were written. A save from the garage leaves that half
  // alone.
  std::memset(g_gamedata[0].name, 'r', sizeof g_gamedata[0].name);
  std::memcpy(g_gamedata[0].name, "\x82\x60", 2);
  std::memset(g_gamedata[0].name + 2, 0, 22);
  stMobj* s = open_entry(0, MNAME_NEW_GAME);
  press(MPAD_CROSS);
  press(MPAD_TRIANGLE);
  press(MPAD_CROSS);
  wait_dialog();
  EXPECT_EQ(dialog_text(), text_of(200011));
  answer(NO);
  EXPECT_EQ(s->state, MOBJ_STABLE) << "no: back to the keys";
  EXPECT_EQ(g_fades, 0);
  // The cursor is still on the end key after the no, so one Cross asks again.
  press(MPAD_CROSS);
  wait_dialog();
  answer(YES);
  ASSERT_TRUE(run_until(s, MOBJ_FINISHED));
  EXPECT_EQ(MenuMng.exitState, 2);
  EXPECT_EQ(g_fades, 1);
  EXPECT_EQ(bytes(g_gamedata[0].name, 48), std::string("\x82\x60\x82\x50") + std::string(44, '\0'))
      << "all 48 bytes: the name and the cleared reserved half";
}

TEST_F(NameEntry, ComputerPilotNamesAreEditedFromTheNameMenuAndTheMenuComesBack) {
  std::memcpy(g_gamedata[0].name, "P0", 3);
  // A player of -1 opens the menu for the computer pilot, while the garage test below passes 0.
  stMobj* m = DF_MNAMEE_NewSystem(nullptr, -1);
  ASSERT_TRUE(m);
  stMNameEdit& M = *m->as<stMNameEdit>();
  ASSERT_TRUE(run_until(m, MOBJ_STABLE));
  EXPECT_EQ(M.kind, MNAME_COMPUTER);
  EXPECT_EQ(std::string(M.text[0]->as<stMobjString>()->buffer), "P0") << "player 0's names are shown";
  press(MPAD_DOWN);
  EXPECT_EQ(M.choice, 1);
  press(MPAD_UP);
  EXPECT_EQ(M.choice, 0);
  press(MPAD_CROSS);
  // The entry is created some frames after the press, so the test polls for it, for 30 frames at
  // most.
  for (int i = 0; i < 30 && !M.entry; ++i) frame();
  ASSERT_TRUE(M.entry);
  stMobj* s = M.entry;
  EXPECT_EQ(E(s).kind, MNAME_COMPUTER);
  EXPECT_EQ(E(s).which, 0);
  ASSERT_TRUE(run_until(s, MOBJ_STABLE));
  press(MPAD_CROSS);
  press(MPAD_CIRCLE);
  wait_dialog();
  EXPECT_EQ(dialog_text(), text_of(200009));
  answer(YES);
  // Waits on the menu rather than on s, since the menu lets go of its entry before it shows the
  // choices again.
  ASSERT_TRUE(run_until(m, MOBJ_STABLE));
  EXPECT_FALSE(M.entry);
  // Just the computer pilot's name changes: its mech name stays blank and player 0's own name,
  // though shown in the menu, is untouched.
  EXPECT_EQ(std::string(gAiRkData.pilotName, 2), k_one);
  EXPECT_EQ(bytes(gAiRkData.rkName, 24), std::string(24, '\0'));
  EXPECT_EQ(std::string(g_gamedata[0].name), "P0");
  press(MPAD_CIRCLE);
  EXPECT_TRUE(run_until(m, MOBJ_FINISHED));
}

TEST_F(NameEntry, GarageMechNameRoundTripShowsTheNewName) {
  stMenuRK* mech = M_RKp[0];
  ASSERT_TRUE(mech);
  // Read from the player's current mech instead of assumed, because the menu should edit the name
  // in that slot.
  const int slot = mech->slot;
  stMobj* m = DF_MNAMEE_NewSystem(nullptr, 0);
  stMNameEdit& M = *m->as<stMNameEdit>();
  ASSERT_TRUE(run_until(m, MOBJ_STABLE));
  EXPECT_EQ(M.slot, slot);
  // The second choice is the mech's name, which the entry receives as `which` 1.
  press(MPAD_DOWN);
  press(MPAD_CROSS);
  for (int i = 0; i < 30 && !M.entry; ++i) frame();
  ASSERT_TRUE(M.entry);
  stMobj* s = M.entry;
  EXPECT_EQ(E(s).which, 1);
  EXPECT_EQ(E(s).slot, slot);
  ASSERT_TRUE(run_until(s, MOBJ_STABLE));
  press(MPAD_CROSS);
  press(MPAD_TRIANGLE);
  press(MPAD_CROSS);
  answer(YES);
  ASSERT_TRUE(run_until(m, MOBJ_STABLE));
  EXPECT_EQ(std::string(PlayerInfo_GetRkName(0, slot)), k_one);
  EXPECT_EQ(std::string(M.text[1]->as<stMobjString>()->buffer), k_one) << "rebuilt with the new name";
  EXPECT_EQ(M.choice, 1) << "on the choice it left";
  press(MPAD_CIRCLE);
  EXPECT_TRUE(run_until(m, MOBJ_FINISHED));
}

TEST_F(NameEntry, CharacterEntryThatCannotBeMadeLeavesTheMenuChoosing) {
  stMobj* m = DF_MNAMEE_NewSystem(nullptr, 0);
  stMNameEdit& M = *m->as<stMNameEdit>();
  ASSERT_TRUE(run_until(m, MOBJ_STABLE));
  // The choice is made first and the object pool used up after it, so the menu fails when it comes
  // to create the entry.
  press(MPAD_CROSS);
  frame();
  std::vector<stMobj*> fillers;
  while (stMobj* o = DF_MOBJ_GetNewObject(nullptr)) fillers.push_back(o);
  LogCapture log;
  run(8);
  // One message over eight frames: the menu gives up after a single failure and does not retry
  // each frame.
  EXPECT_EQ(log.starting("mname: ").size(), 1u);
  EXPECT_FALSE(M.entry);
  // The objects go back before the menu is waited for, because it needs free ones to build its
  // choice window again.
  for (stMobj* o : fillers) MobjRequestDelete(o);
  ASSERT_TRUE(run_until(m, MOBJ_STABLE));
  EXPECT_TRUE(M.window) << "the choice shown again";
  press(MPAD_CIRCLE);
  EXPECT_TRUE(run_until(m, MOBJ_FINISHED));
}

}  // namespace
