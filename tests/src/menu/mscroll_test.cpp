// Scroll list: clamping at init, moves inside the page and scrolls through the slot callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/menu/mscroll.h"

namespace {

// The screen side: what each visible slot shows, and the calls in order.
struct Rows {
  // Indexed by visible slot; the value is the list row shown there, with -1 for a blank slot. The
  // largest page in these tests is 5, so eight slots are enough.
  int slot[8];
  std::vector<std::string> calls;
};
Rows g_rows;

void set_row(void* c, int row, int slot) {
  auto* r = static_cast<Rows*>(c);
  r->slot[slot] = row;
  r->calls.push_back("set " + std::to_string(row) + ">" + std::to_string(slot));
}
// Copies and leaves the source slot as it was, so an order of moves that overwrites a row before
// it is read shows up as a duplicate in slot.
void move_row(void* c, int from, int to) {
  auto* r = static_cast<Rows*>(c);
  r->slot[to] = r->slot[from];
  r->calls.push_back("move " + std::to_string(from) + ">" + std::to_string(to));
}
void remove_row(void* c, int slot, int dir) {
  auto* r = static_cast<Rows*>(c);
  r->slot[slot] = -1;
  r->calls.push_back("remove " + std::to_string(slot) + " " + std::to_string(dir));
}
void scrolled(void* c, int slot, int dir) {
  static_cast<Rows*>(c)->calls.push_back("scrolled " + std::to_string(slot) + " " + std::to_string(dir));
}
void cursor_moved(void* c, int slot) { static_cast<Rows*>(c)->calls.push_back("cursor " + std::to_string(slot)); }

// Builds a list that is wired to the recorder but not yet initialised; the caller runs
// MenuScroll_Init. Each call also wipes g_rows, so two lists made this way can't be followed at
// the same time.
MenuScroll make(int cursor, int top, int count, int page) {
  g_rows = Rows{};
  for (int& s : g_rows.slot) s = -1;
  MenuScroll s{};
  s.cursor = cursor;
  s.top = top;
  s.count = count;
  s.page = page;
  s.setRow = set_row;
  s.moveRow = move_row;
  s.removeRow = remove_row;
  s.scrolled = scrolled;
  s.cursorMoved = cursor_moved;
  s.context = &g_rows;
  return s;
}

std::vector<int> visible(int page) { return std::vector<int>(g_rows.slot, g_rows.slot + page); }

TEST(MenuScroll, InitClampsAndFillsTheVisibleSlots) {
  struct Case {
    int cursor, top, count, page;
    int wantCursor, wantTop;
    std::vector<int> slots;
  } cases[] = {
      {50, 0, 10, 4, 9, 6, {6, 7, 8, 9}},   // cursor past the end: last row, page at the end
      {7, 0, 10, 4, 7, 4, {4, 5, 6, 7}},    // cursor far below the page: on the last slot
      {1, 5, 10, 4, 1, 1, {1, 2, 3, 4}},    // cursor above the page: on the first slot
      {-3, -2, 10, 4, 0, 0, {0, 1, 2, 3}},  // negatives
      {2, 3, 3, 5, 2, 0, {0, 1, 2, -1, -1}},  // shorter than the page: top 0, count slots
  };
  // First case traced: cursor 50 in 10 rows becomes 9, and a page of 4 that ends on row 9 starts
  // at 9 - 3 = 6. The slots then show rows 6 to 9.
  for (const Case& c : cases) {
    MenuScroll s = make(c.cursor, c.top, c.count, c.page);
    MenuScroll_Init(&s);
    EXPECT_EQ(s.cursor, c.wantCursor) << c.cursor << "/" << c.top;
    EXPECT_EQ(s.top, c.wantTop) << c.cursor << "/" << c.top;
    // Slots beyond a short list keep the -1 from make, which shows that no callback was made for
    // rows that don't exist.
    EXPECT_EQ(visible(c.page), c.slots) << c.cursor << "/" << c.top;
    EXPECT_EQ(MenuScroll_GetCurIndexInPage(&s), c.wantCursor - c.wantTop);
  }
}

TEST(MenuScroll, MovesInsideThePageThenScrollsOneRowAtATime) {
  MenuScroll s = make(0, 0, 6, 3);
  MenuScroll_Init(&s);
  // Drops the calls recorded during init, so the expected list below holds moves only.
  g_rows.calls.clear();
  EXPECT_EQ(MenuScroll_IsPageUpEnable(&s), 0);
  EXPECT_EQ(MenuScroll_IsPageDownEnable(&s), 1);
  // The result tells what happened: 1 when the cursor moved inside the page, 2 when the page
  // scrolled, 0 when nothing could move.
  EXPECT_EQ(MenuScroll_MoveDown(&s), 1);
  EXPECT_EQ(MenuScroll_MoveDown(&s), 1);
  EXPECT_EQ(MenuScroll_MoveDown(&s), 2);
  // When scrolling down, the rows shift from the top slot onward, so each source is copied before
  // the next move overwrites it. The -1 and 3 in the remove and scrolled calls are the positions
  // just outside a three-slot page.
  EXPECT_EQ(g_rows.calls, (std::vector<std::string>{"cursor 1", "cursor 2", "remove 0 -1", "move 1>0", "move 2>1",
                                                     "set 3>2", "scrolled 2 3"}));
  EXPECT_EQ(s.cursor, 3);
  EXPECT_EQ(s.top, 1);
  EXPECT_EQ(visible(3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(MenuScroll_MoveDown(&s), 2);
  EXPECT_EQ(MenuScroll_MoveDown(&s), 2);
  EXPECT_EQ(visible(3), (std::vector<int>{3, 4, 5}));
  // Top 3 plus page 3 reaches the count of 6, so no row is left below.
  EXPECT_EQ(MenuScroll_IsPageDownEnable(&s), 0);
  EXPECT_EQ(MenuScroll_MoveDown(&s), 0) << "the last row";
  EXPECT_EQ(s.cursor, 5);

  g_rows.calls.clear();
  EXPECT_EQ(MenuScroll_MoveUp(&s), 1);
  EXPECT_EQ(MenuScroll_MoveUp(&s), 1);
  EXPECT_EQ(MenuScroll_MoveUp(&s), 2);
  // Scrolling up reverses the shifts: 1>2 has to come before 0>1, otherwise slots 1 and 2 would
  // both end up with the row of slot 0.
  EXPECT_EQ(g_rows.calls, (std::vector<std::string>{"cursor 1", "cursor 0", "remove 2 3", "move 1>2", "move 0>1",
                                                     "set 2>0", "scrolled 0 -1"}));
  EXPECT_EQ(s.cursor, 2);
  EXPECT_EQ(s.top, 2);
  EXPECT_EQ(visible(3), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(MenuScroll_IsPageUpEnable(&s), 1);
}

TEST(MenuScroll, OnePageListNeverScrolls) {
  MenuScroll s = make(0, 0, 4, 4);
  MenuScroll_Init(&s);
  g_rows.calls.clear();
  EXPECT_EQ(MenuScroll_MoveUp(&s), 0);
  // Count and page are both 4, so three steps reach row 3 inside the page and a fourth has nowhere
  // to go.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MenuScroll_MoveDown(&s), 1);
  EXPECT_EQ(MenuScroll_MoveDown(&s), 0);
  EXPECT_EQ(s.cursor, 3);
  EXPECT_EQ(s.top, 0);
  EXPECT_EQ(g_rows.calls, (std::vector<std::string>{"cursor 1", "cursor 2", "cursor 3"}));
  EXPECT_EQ(MenuScroll_IsPageDownEnable(&s) + MenuScroll_IsPageUpEnable(&s), 0);
}

TEST(MenuScroll, ShortListStopsTheCursorOnItsLastRow) {
  MenuScroll s = make(0, 0, 2, 5);
  MenuScroll_Init(&s);
  EXPECT_EQ(MenuScroll_MoveDown(&s), 1);
  // Cleared after the one legal move, so that the empty check below covers the refused moves
  // alone. With 2 rows in a page of 5 the cursor stops at count - 1 = 1, not at the last slot.
  g_rows.calls.clear();
  EXPECT_EQ(MenuScroll_MoveDown(&s), 0);
  EXPECT_EQ(MenuScroll_MoveDown(&s), 0);
  EXPECT_EQ(s.cursor, 1);
  EXPECT_EQ(s.top, 0);
  EXPECT_TRUE(g_rows.calls.empty());
  EXPECT_EQ(MenuScroll_MoveUp(&s), 1);
  EXPECT_EQ(s.cursor, 0);
}

}  // namespace
