// Menu units: reusable groups of layout items (frames, strings, windows, cursors) that the arena,
// training and top-menu screens show, slide in and out and delete. A unit is one menu object of
// kind 0 whose work area holds its item array, its slide code, the movement state and its own
// fields; each unit module owns its item table and layout.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj.h"
#include "src/menu/mobjmanager.h"

// Slide codes: odd codes start a movement, the next even code runs it, 0 is at rest.
enum : uint8_t {
  MUNIT_REST = 0,
  MUNIT_IN_RIGHT = 1,
  MUNIT_BAR_BACK = 3,
  MUNIT_IN_LEFT = 5,
  MUNIT_OUT_LEFT = 9,
  MUNIT_OUT_RIGHT = 13,
  MUNIT_BAR_OUT = 15,
  MUNIT_STOP_FILL = 17,
  MUNIT_STOP = 18,
  MUNIT_ROW_UP = 19,
  MUNIT_ROW_DOWN = 21,
  MUNIT_SHIFT_LEFT = 23,
  MUNIT_SHIFT_RIGHT = 25,
};
constexpr int MUNIT_SLIDE = 304;        // pixels of a slide
constexpr int MUNIT_SLIDE_FRAMES = 8;
constexpr uint32_t MUNIT_COLOUR = 0x8061A5DE;
constexpr uint32_t MUNIT_DIMMED = 0x80404040;

// A unit's table, its size and its layout.
struct MUnitDef {
  stMobjManager* rows;
  int rowCount;
  int items;  // slots of the unit's item array (all its tables)
  uint16_t layout;
  int ownBytes;  // the unit's own fields after the head
  int first = 0;  // slot of this table's first item, for a unit of two tables
  // Item array kept outside the object, for a unit whose items outgrow its work area (one such
  // unit of a kind lives at a time); null keeps the array at the start of the work area.
  gptr<stMobj>* store = nullptr;
};

// The fields after the item array.
struct MUnitHead {
  uint8_t slide;
  uint8_t style;
  int8_t cursor;
  uint8_t phase;  // unit's own step within a movement
  MoveMng move;
  int32_t offset;  // horizontal offset gathered by slides, for what a unit draws by hand
  int32_t count;   // frames of the running movement
  int32_t delay;   // stagger of a unit started after another
  gptr<stMobj> child[2];
};

inline gptr<stMobj>* munit_items(stMobj* u) { return reinterpret_cast<gptr<stMobj>*>(u->work); }
// The items of the table d.
inline gptr<stMobj>* munit_table_items(stMobj* u, const MUnitDef& d) {
  return (d.store ? d.store : munit_items(u)) + d.first;
}
// Makes the items of a second table (hidden) in a unit made with the first; nothing without its
// layout.
void munit_create(stMobj* u, const MUnitDef& d);
MUnitHead* munit_head(stMobj* u, const MUnitDef& d);
// The unit's own fields (d.ownBytes of them) after the head.
template <class T>
T* munit_own(stMobj* u, const MUnitDef& d) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(munit_head(u, d)) + sizeof(MUnitHead));
}
// Takes a pool object after parent, clears it and makes the items, hidden; null when none is free.
stMobj* munit_new(stMobj* parent, const MUnitDef& d, MobjFunc* play, int style);
// The table's first row takes the unit's layout before every group operation.
void munit_bind(const MUnitDef& d);
void munit_fade(stMobj* u, const MUnitDef& d, bool out);
void munit_cleanup(stMobj* u, const MUnitDef& d);
void munit_reset(stMobj* u, const MUnitDef& d);
void munit_move(stMobj* u, const MUnitDef& d, int dx, int dy);
// One frame of a slide by distance; true once the slide has ended.
bool munit_slide(stMobj* u, const MUnitDef& d, MoveMng* move, int distance, int frames, int curve);
// The movements every sliding unit shares: 1, 5, 9 and 13 by `distance`, 17 and 18 stop. Codes
// it does not know stop at once.
void munit_play_slides(stMobj* u, const MUnitDef& d, int distance);
// The top menu's base and system units: 23 and 25 shift by 16 pixels on the even curve and keep
// the offset; every other code as munit_play_slides by 304 pixels.
constexpr int MUNIT_TOP_SHIFT = 16;
void munit_play_top(stMobj* u, const MUnitDef& d);
// List rows: 5 and 9 are one-frame phases, 19 and 21 scroll a row up or down by `pitch` over 4
// frames on the even curve, every other code as munit_play_slides.
void munit_play_rows(stMobj* u, const MUnitDef& d, int pitch);
// Units without a slide: any code ends on the next frame.
void munit_play_phases(stMobj* u, const MUnitDef& d);
// Item `slot` of the unit (null outside the array).
stMobj* munit_item(stMobj* u, const MUnitDef& d, int slot);
void munit_empty(stMobj*);
int munit_is_move(stMobj* u, const MUnitDef& d);
// Item `slot` shows a number: its text ends at the item's x.
void munit_right_align(stMobj* u, const MUnitDef& d, int slot);
// Item `slot` shows text, copied; null shows a single space.
void munit_set_text(stMobj* u, const MUnitDef& d, int slot, const char* text);
// Item `slot` shows a text of at most `bytes` bytes read from a field that need not end in a zero.
void munit_set_field(stMobj* u, const MUnitDef& d, int slot, const char* field, int bytes);

// A rank as the top page's units show it: a numbered rank as its number and ordinal suffix, a
// class (100-102) as its letter under a label; the texts not in use are a single space. A rank
// that is neither (damaged game data) shows as a number with "TH".
struct MUnitRankText {
  char number[16];
  char suffix[4];
  char letter[4];
  bool isClass;
};
MUnitRankText munit_rank_text(int rank);
// Writes the rank into four string items: number, suffix, class label and letter.
void munit_show_rank(stMobj* u, const MUnitDef& d, int rank, const int slots[4]);

// ---- the shared units ----
struct stMUnitMng {
  gptr<stMobj> unit[10];
};
extern stMUnitMng s_stMUnitMng;
enum : int { MUNIT_SLOT_PROGRAM = 3, MUNIT_SLOT_BRIEFING = 4, MUNIT_SLOT_COLORBAR = 5, MUNIT_SLOT_TAB = 6,
             MUNIT_SLOT_TABINFO = 7, MUNIT_SLOT_RANKING = 9 };
void MUnitMng_Init(stMobj* parent);
stMobj* MUnitMng_GetUnit(int n);
void MUnitMng_Cleanup();

// ---- the units ----
#define MUNIT_COMMON(Name)                              \
  void Name##_FadeInStart(stMobj* unit, int code);      \
  void Name##_FadeOutStart(stMobj* unit, int code);     \
  void Name##_Cleanup(stMobj* unit);                    \
  int Name##_IsMove(stMobj* unit);

stMobj* MUnitArenaBase_NewSystem(stMobj* parent);
MUNIT_COMMON(MUnitArenaBase)
void MUnitArenaBase_ChangeCursor(stMobj* unit, int n);

stMobj* MUnitArenaTop_NewSystem(stMobj* parent);
MUNIT_COMMON(MUnitArenaTop)
void MUnitArenaTop_ChangeCursor(stMobj* unit, int n);

stMobj* MUnitArenaMatch_NewSystem(stMobj* parent);
void MUnitArenaMatch_FadeInStart(stMobj* unit, int code, int arrows);
void MUnitArenaMatch_FadeOutStart(stMobj* unit, int code);
void MUnitArenaMatch_Cleanup(stMobj* unit);
int MUnitArenaMatch_IsMove(stMobj* unit);
void MUnitArenaMatch_ChangeCursor(stMobj* unit, int n);

stMobj* MUnitBriefing_NewSystem(stMobj* parent);
MUNIT_COMMON(MUnitBriefing)

constexpr int MUCB_COLOURS = 6;
constexpr int MUCB_TEXTURE = 1300;
extern const uint8_t mucb_tab[MUCB_COLOURS][3];
stMobj* MUnitColorbar_NewSystem(stMobj* parent);
MUNIT_COMMON(MUnitColorbar)
void MUnitColorbar_ChangeCursor(stMobj* unit, int n);
// The RGBA word the bars take for colour n (the colour bar's alpha 0x80).
uint32_t MUnitColorbar_Colour(int n);

stMobj* MUnitProgram_NewSystem(stMobj* parent, int style);
MUNIT_COMMON(MUnitProgram)
// The window's own fields after its head.
struct MUnitProgramOwn {
  gptr<stMobj> strings[8];
  gptr<stMobj> graph;
  gptr<stMobj> movie;   // the movie window an owner attached
  gptr<stMobj> owner;   // the object the owner attached; gone = absent or state 0
  gptr<uint8_t> buffer;  // file 1000's size
  uint8_t medals;        // set by the owning screen
  uint8_t briefState;    // 0 none, 1 waiting for the movie, 2 showing, 3 closing, 4 closed
  uint8_t wait;
  uint8_t pad;
};
MUnitProgramOwn* MUnitProgram_Own(stMobj* unit);

stMobj* MUnitRankingFrame_NewSystem(stMobj* parent);
MUNIT_COMMON(MUnitRankingFrame)
// The mech name the frame shows.
void MUnitRankingFrame_SetString(stMobj* unit, const char* text);

stMobj* MUnitTab_NewSystem(stMobj* parent);
void MUnitTab_FadeInStart(stMobj* unit);
void MUnitTab_FadeOutStart(stMobj* unit);
void MUnitTab_Cleanup(stMobj* unit);
int MUnitTab_IsMove(stMobj* unit);
void MUnitTab_ChangeMode(stMobj* unit, int mode);
void MUnitTab_ChangeCursor(stMobj* unit, int n);
constexpr int MUNIT_TAB_PITCH = 124;
// The tab bar's own fields.
struct MUnitTabOwn {
  int32_t mode;
  int32_t cursor;
};
MUnitTabOwn* MUnitTab_Own(stMobj* unit);

stMobj* MUnitTabInfo_NewSystem(stMobj* parent);
MUNIT_COMMON(MUnitTabInfo)
// Bit 0 the left arrow, bit 1 the right arrow.
void MUnitTabInfo_SetArrowState(stMobj* unit, int bits);
// The arrows shown (bits as set).
int MUnitTabInfo_GetArrowState(stMobj* unit);

// The units whose data and own movements belong to the arena, ranking and system screens: the
// common operations (style: the card, row or menu style).
stMobj* MUnitArenaFrame_NewSystem(stMobj* parent, int style = 0);
MUNIT_COMMON(MUnitArenaFrame)
// name null: string 501000; the comment of ranker id (id 100 and above: none).
void MUnitArenaFrame_SetData(stMobj* unit, const char* name, int id);
// -1 toggles; 1 shows the comment frames, 0 the name frame.
void MUnitArenaFrame_ChangeMode(stMobj* unit, int mode);
int MUnitArenaFrame_GetMode(stMobj* unit);
void MUnitArenaFrame_SetResultData(stMobj* unit, const char* name, int newPoints, int oldPoints, int newRank,
                                   int oldRank);

// The search grid: 18 elements at (row, column) of five rows, row 5 the confirm button. A row's
// flags are one byte, bit c for column c.
constexpr int MUNIT_SEARCH_ROWS = 5, MUNIT_SEARCH_COLUMNS = 5;
extern const int8_t g_aIndexToElementTable[MUNIT_SEARCH_ROWS][MUNIT_SEARCH_COLUMNS];
extern const uint8_t g_aRankRangeTable[4][2];
int munit_search_element(int column, int row);  // -1 for an empty or outside place
bool munit_search_place(int element, int* column, int* row);
bool munit_search_unlocked(int element);  // in the player's game data
// Rows 0 and 1 both empty: the player's class (row 0) or rank bracket (row 1, bit 4 for none).
void munit_search_preset(uint8_t* flags);
// Where the first layout part of the item named by pattern and n stands; false when absent.
bool munit_layout_pos(const struct _LO_HEADER* layout, const char* pattern, int n, int* x, int* y);
// A unit sprite's parts drawn once more, moved by (dx, dy).
void munit_draw_sprite_at(stMobj* sprite, int dx, int dy);
// Separator lines in the grey of the arena pages, each {x0, x1, y}, moved by dx.
struct MUnitLine {
  int x0, x1, y;
};
void munit_draw_lines(const MUnitLine* lines, int n, int dx, int alpha);
stMobj* MUnitArenaSearch_NewSystem(stMobj* parent);
MUNIT_COMMON(MUnitArenaSearch)
void MUnitArenaSearch_GetSearchFlag(stMobj* unit, uint8_t* out);  // 16 bytes
void MUnitArenaSearch_Select(stMobj* unit, int column, int row);
void MUnitArenaSearch_ResetSearchFlag(stMobj* unit);
void MUnitArenaSearch_ChangeCursor(stMobj* unit, int column, int row);
void MUnitArenaSearch_FadeInDot(stMobj* unit, int n);
extern "C" [[noreturn]] void MUnitArenaSearch_FadeOutDot();
// The grid's current flags (16 bytes), null without its flag block.
const uint8_t* MUnitArenaSearch_Flags(stMobj* unit);

stMobj* MUnitEzMatch_NewSystem(stMobj* parent);
MUNIT_COMMON(MUnitEzMatch)
stMobj* MUnitOfficial_NewSystem(stMobj* parent, int style);
MUNIT_COMMON(MUnitOfficial)
void MUnitOfficial_SetArenaMapID(stMobj* unit, int texture);
void MUnitOfficial_SetArenaMapFadeIn(stMobj* unit);
void MUnitOfficial_ChangeCursor(stMobj* unit, int n);  // shown on card n

// A list row's own fields: the list place it shows (-1 none), the row it stands on and its mode.
struct MUnitListRow {
  int32_t id;
  int8_t row;
  int8_t mode;
  uint8_t pad[2];
};
// The row at `row` pitches below the layout place.
void munit_list_set_pos(stMobj* u, const MUnitDef& d, MUnitListRow* r, int row, int pitch);
// One frame of a list row: 1 and 13 slide after row x stagger frames, 19 and 21 scroll one pitch
// (the row leaving rows 0..visible-1 fades out, the one entering fades in; shown, when given, picks
// the slots that take part), any other code ends at once.
void munit_list_play(stMobj* u, const MUnitDef& d, MUnitListRow* r, int pitch, int stagger, int visible,
                     bool (*shown)(stMobj*, int slot));
// Fades all items; with code 1 a row without an entry stays hidden. The scroll codes 19 and 21
// fade only the rows that leave or enter.
void munit_list_fade(stMobj* u, const MUnitDef& d, MUnitListRow* r, int code, bool out);

stMobj* MUnitRankerName2_NewSystem(stMobj* parent, int style);
MUNIT_COMMON(MUnitRankerName2)
void MUnitRankerName2_SetPos(stMobj* unit, int row);
void MUnitRankerName2_SetID(stMobj* unit, int id);
int MUnitRankerName2_GetID(stMobj* unit);
void MUnitRankerName2_SetStrings(stMobj* unit, int rank, const char* name, int winPoints, int lossPoints);
// mode 1 shows the rank with the name, any other mode the name alone.
stMobj* MUnitRankerName3_NewSystem(stMobj* parent, int style, int mode = 1);
MUNIT_COMMON(MUnitRankerName3)
stMobj* MUnitSystem_NewSystem(stMobj* parent, int style);
MUNIT_COMMON(MUnitSystem)
void MUnitSystem_ChangeCursor(stMobj* unit, int n);
// Entries of the style: 6 normal, 3 versus.
int MUnitSystem_GetEntries(stMobj* unit);
constexpr int MUNIT_SYSTEM_PITCH = 28;
stMobj* MUnitEzOfficial_NewSystem(stMobj* parent);
MUNIT_COMMON(MUnitEzOfficial)
// Item slot of the card panel (card c's items at 36 c ...), null outside its 72 slots.
stMobj* MUnitEzOfficial_Item(stMobj* unit, int slot);
// A string's colour for good: a fade under way goes on towards it.
void munit_tint_string(stMobj* o, uint32_t colour);
// An official opponent card: its rank pair, pilot name, win and loss points, the 18 search
// element marks and the new mark (any may be missing).
constexpr int MUNIT_CARD_MARKS = 18;
struct MUnitCard {
  stMobj* rank;
  stMobj* ordinal;
  stMobj* name;
  stMobj* win;
  stMobj* loss;
  stMobj* const* marks;
  stMobj* newMark;
};
struct StArenaOfficial;
// Fills a card from an official entry: dimmed placeholders for an empty entry (assembly 0),
// else the rank or class, the marks of its class or bracket and criteria, the new mark and the
// texts. The marks not shown are hidden.
void munit_card_fill(const MUnitCard& card, const StArenaOfficial& entry);
stMobj* MUnitEzRanking_NewSystem(stMobj* parent);
MUNIT_COMMON(MUnitEzRanking)
// The player's points still needed to leave the bracket, from the 9 rank-up thresholds; never
// below 0.
int MUnitEzRanking_PointsNeeded(const int32_t* thresholds);

// The ranking list rows' own operations.
void MUnitRankerName3_SetPos(stMobj* unit, int row);
void MUnitRankerName3_SetID(stMobj* unit, int id);
int MUnitRankerName3_GetID(stMobj* unit);
void MUnitRankerName3_SetStrings(stMobj* unit, int rank, const char* name);
void MUnitRankerName3_FadeInCursor(stMobj* unit, int withArrows);
void MUnitRankerName3_FadeOutCursor(stMobj* unit);
void MUnitRankerName3_ChangeCursor(stMobj* unit, int n);

// The top menu's units keep the signatures of src/menu/mtoprt.h; these are theirs besides.
int MUnitTopBase_IsMove(stMobj* unit);
int MUnitTopArena_IsMove(stMobj* unit);
// The base frame's own fields: the frame shown and the mech name.
struct MUnitTopBaseOwn {
  int32_t frame;  // 1 the first frame sprite, 2 the second with the name
  char name[49];
};
MUnitTopBaseOwn* MUnitTopBase_Own(stMobj* unit);
