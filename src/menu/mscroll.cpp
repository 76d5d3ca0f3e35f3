// Scroll list.
#include "src/menu/mscroll.h"

#include <algorithm>

// The cursor is clamped before top, since top is then fitted around it. With count 20, page 5,
// cursor 9 and top 2, top becomes 9 - 5 + 1 = 5 and rows 5 to 9 are set.
void MenuScroll_Init(MenuScroll* s) {
  if (s->cursor < 0) s->cursor = 0;
  if (s->cursor >= s->count) s->cursor = s->count - 1;
  if (s->top < 0) s->top = 0;
  if (s->top > s->count - s->page) s->top = std::max(0, s->count - s->page);
  if (s->top <= s->cursor - s->page) {
    s->top = s->cursor - s->page + 1;
  } else if (s->cursor < s->top) {
    s->top = s->cursor;
  }
  const int n = std::min(s->count, s->page);
  for (int i = 0; i < n; i++) s->setRow(s->context, s->top + i, i);
}

// With count 20, page 5, top 0 and cursor 4, top becomes 1, slots 1 to 4 move to 0 to 3, row 5
// fills slot 4 and the cursor ends at 5.
int MenuScroll_MoveDown(MenuScroll* s) {
  const int last = s->top + s->page - 1;
  // Inside the page the cursor also stops on the list's last row, for lists shorter than a page.
  if (s->cursor != last && s->cursor < s->count - 1) {
    s->cursor++;
    s->cursorMoved(s->context, s->cursor - s->top);
    return 1;
  }
  if (s->cursor != last) return 0;
  int result = 0;
  if (s->top + s->page < s->count) {
    s->top++;
    s->removeRow(s->context, 0, -1);
    // Ascending order moves each row into the slot just vacated; the upward scroll needs the
    // reverse order for the same reason.
    for (int i = 0; i <= s->page - 2; i++) s->moveRow(s->context, i + 1, i);
    s->setRow(s->context, s->top + s->page - 1, s->page - 1);
    s->scrolled(s->context, s->page - 1, s->page);
    result = 2;
  }
  s->cursor = s->top + s->page - 1;
  return result;
}

int MenuScroll_MoveUp(MenuScroll* s) {
  if (s->cursor != s->top) {
    s->cursor--;
    s->cursorMoved(s->context, s->cursor - s->top);
    return 1;
  }
  int result = 0;
  if (s->top > 0) {
    s->top--;
    s->removeRow(s->context, s->page - 1, s->page);
    for (int i = s->page - 2; i >= 0; i--) s->moveRow(s->context, i, i + 1);
    s->setRow(s->context, s->top, 0);
    s->scrolled(s->context, 0, -1);
    result = 2;
  }
  // At the top of the list this changes nothing, and the result stays 0.
  s->cursor = s->top;
  return result;
}

int MenuScroll_IsPageDownEnable(const MenuScroll* s) { return s->top + s->page < s->count ? 1 : 0; }

int MenuScroll_IsPageUpEnable(const MenuScroll* s) { return s->top > 0 ? 1 : 0; }

int MenuScroll_GetCurIndexInPage(const MenuScroll* s) { return s->cursor - s->top; }
