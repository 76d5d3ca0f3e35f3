// Scroll list: a vertical list longer than its visible page. It keeps the cursor row and the first
// visible row and scrolls one row at a time through callbacks; the screen owns the row objects.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct MenuScroll {
  int32_t cursor;  // selected row in the whole list
  int32_t top;     // first visible row
  int32_t count;   // rows in the list
  int32_t page;    // visible slots
  gptr<void(void* context, int row, int slot)> setRow;
  gptr<void(void* context, int from, int to)> moveRow;
  gptr<void(void* context, int slot, int direction)> removeRow;
  gptr<void(void* context, int slot, int direction)> scrolled;
  gptr<void(void* context, int slot)> cursorMoved;
  gptr<void> context;
};
static_assert(sizeof(MenuScroll) == 40);

// Clamps cursor and top so that the cursor is visible and fills the visible slots.
void MenuScroll_Init(MenuScroll* scroll);
// 0 nothing, 1 moved inside the page, 2 scrolled by one row.
int MenuScroll_MoveDown(MenuScroll* scroll);
int MenuScroll_MoveUp(MenuScroll* scroll);
int MenuScroll_IsPageDownEnable(const MenuScroll* scroll);
int MenuScroll_IsPageUpEnable(const MenuScroll* scroll);
int MenuScroll_GetCurIndexInPage(const MenuScroll* scroll);
