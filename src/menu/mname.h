// Name entry: the name menu the garage opens (the pilot name or the current mech's name) and the
// character entry, a two-page keyboard of full-width Shift-JIS characters that edits one name of
// up to 12 two-byte characters and writes it back when confirmed. The menu manager opens the
// character entry alone to name a new game's pilot.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

constexpr int MNAME_BYTES = 24;  // a name buffer: 12 two-byte characters, zero after the last
constexpr int MNAME_CHARS = MNAME_BYTES / 2;
constexpr int MNAME_COLS = 16, MNAME_ROWS = 8;
constexpr int MNAME_BLOCKS = 5;  // blocks of keys per page
constexpr int MNAME_KEYS0 = 127, MNAME_KEYS1 = 71;
constexpr int MNAME_KEYS_MAX = 128;
constexpr int MNAME_LAYOUT = 1020, MNAME_LAYOUT2 = 1021;
constexpr uint8_t MNAME_NO_END = 255;

// Kinds of character entry.
enum : uint8_t { MNAME_GARAGE = 0, MNAME_COMPUTER = 1, MNAME_NEW_GAME = 3 };

// One block of keys: {columns, rows, x, y}; a 1 x 1 block is the end key; all zero unused.
extern const int16_t mname_blocks[2][MNAME_BLOCKS][4];
// The characters of each page in key order, each as its two Shift-JIS bytes (first byte high);
// 0 for the end key.
extern const uint16_t mname_keys0[MNAME_KEYS0];
extern const uint16_t mname_keys1[MNAME_KEYS1];

// The working memory the character entry carves from the menu work memory.
struct MNameWork {
  gptr<stMobj> key[MNAME_KEYS_MAX];  // key windows by key number
  uint8_t pad0[64];
  int16_t map[MNAME_ROWS][MNAME_COLS];  // key numbers, -1 no key
  uint8_t str[MNAME_KEYS_MAX][4];       // two Shift-JIS bytes and two zero bytes
  uint8_t pad1[64];
};
static_assert(sizeof(MNameWork) == 1408);

// The character entry.
struct stMNameEdit2 {
  char name[2 * MNAME_BYTES];  // the text being edited, then 24 zero bytes
  char initialName[2 * MNAME_BYTES];
  gptr<MNameWork> work;
  gptr<uint8_t> savedWorkp;
  gptr<stMobj> sprite[2];  // "name_0" and "shita_0"
  gptr<stMobj> highlight;  // the page highlight window
  gptr<stMobj> text;       // the name
  gptr<stMobj> cursor;
  gptr<stMobj> title;
  gptr<stMobj> pageLabel[2];
  gptr<stMobj> endMark;  // the end key's label picture
  int16_t cursorX;
  int8_t player;
  int8_t slot;
  uint8_t which;  // 0 pilot name, 1 mech name
  uint8_t kind;
  uint8_t pos;    // characters (two-byte units, a last odd byte counting as one), the insertion point
  uint8_t len;    // bytes of the text
  uint8_t page;
  uint8_t cursorCol, cursorRow;
  uint8_t endCol, endRow;
  uint8_t changed;
  uint8_t save;
  uint8_t step;     // fade-in and page-switch steps
  uint8_t counter;  // frames of the current step
  uint8_t labelPushed;
  uint8_t pad[2];
};
static_assert(sizeof(stMNameEdit2) <= MOBJ_WORK);

// The name menu.
struct stMNameEdit {
  gptr<stMobj> sprite[2];
  gptr<stMobj> label[2];
  gptr<stMobj> text[2];
  gptr<stMobj> window;  // the blinking choice window
  gptr<stMobj> entry;   // the character entry it opened
  int8_t player;        // whose names are shown (0 for the computer pilot)
  int8_t slot;
  uint8_t kind;
  uint8_t choice;  // 0 pilot name, 1 mech name
  uint8_t step;
  uint8_t counter;
  uint8_t closing;  // 1 leaving, 0 opening the character entry
  uint8_t pad;
};
static_assert(sizeof(stMNameEdit) <= MOBJ_WORK);

// The name menu of player (a negative player: the computer pilot's names); null when the pool
// is full. It ends in state 5.
stMobj* DF_MNAMEE_NewSystem(stMobj* parent, int player);
// The character entry of one name: which 0 the pilot name, 1 the mech name of slot; kind 0 the
// garage, 1 the computer pilot, 3 a new game. source is not used. Null when the pool is full.
// It ends in state 5.
stMobj* DF_MNAMEE2_NewSystem(stMobj* parent, int player, int slot, int which, int kind, void* source);

// Builds a page's key map and key strings: the key map all -1 first; the end key's right cell in
// endCol, endRow (255 when none). The number of keys.
int mname_build_page(int page, int16_t (*map)[MNAME_COLS], uint8_t (*str)[4], uint8_t* endCol, uint8_t* endRow);
