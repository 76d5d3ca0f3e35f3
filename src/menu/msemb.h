// The emblem selection: 44 preset emblems of the disc in a grid of 4 columns and 11 rows, two rows
// shown at a time; the chosen preset becomes the emblem of the mech's player. The screen itself is
// DF_MSEMB_NewSystem (src/menu/mpaint.h).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

struct stMenuRK;

constexpr int MSEMB_FILE = 4117;
constexpr int MSEMB_PRESETS = 44;
constexpr int MSEMB_COLUMNS = 4;
constexpr int MSEMB_ROWS = 11;
constexpr int MSEMB_ROWS_SHOWN = 2;
constexpr int MSEMB_FIRST_ID = 11001;  // preset i has id 11001 + i
constexpr int MSEMB_LOCKED_ITEM = 11;  // shown only with the top appellation
constexpr int MSEMB_COLUMN_STEP = 144, MSEMB_ROW_STEP = 152;

// One item: its window, blinking cursor and image (or the locked text), and its place.
struct stMsembItem {
  gptr<stMobj> window, cursor, image, locked;
  int16_t fromY, toY, atY;  // pixels below the first shown row: start, end, applied
  int16_t alphaFrom, alphaTo;
  uint8_t moveCount, alphaCount;
  uint8_t selected;
  int8_t index;
  uint8_t pad[2];
};
static_assert(sizeof(stMsembItem) <= MOBJ_WORK);

struct stMsembSystem {
  gptr<stMobj> item[MSEMB_PRESETS];
  gptr<stMobj> arrow[2];
  gptr<uint8_t> target;  // the emblem image written
  gptr<stMenuRK> mech;   // the menu mech faded while the screen is up
  gptr<uint8_t> bundle;  // file 4117 in menu memory
  uint32_t bundleSize;
  int32_t frame;
  uint8_t player;
  int8_t cursor;
  int8_t top;       // first shown row
  int8_t scroll;    // rows still to scroll (2 a frame at most)
  uint8_t phase;
  uint8_t registered;
  uint8_t unlocked;  // item 11 shows its preset
  uint8_t pad;
};
static_assert(sizeof(stMsembSystem) <= MOBJ_WORK);

void __PlaySEmbSystemFadeIn(stMobj* s);
void __PlaySEmbSystem(stMobj* s);
void __DlgSEmbSystem(stMobj* s);
void __PlaySEmbSystemFadeOut(stMobj* s);
// The preset image of item i in the loaded file, null when the file lacks it.
const uint8_t* msemb_preset(stMobj* s, int i);
