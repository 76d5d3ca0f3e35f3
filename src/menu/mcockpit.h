// The cockpit screen of the garage: which display elements the player's cockpit shows in battle
// and its colour (one of seven), with a preview panel; in the versus split-screen set-up only the
// colour. Two child screens: the element list and the colour cube. The settings are written to the
// player's game data when the screen is left.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj.h"

struct _stMModel;

constexpr int MCOCKPIT_FILE = 4119;
constexpr int MCOCKPIT_PANEL_ROWS = 14;
constexpr int MCOCKPIT_ELEMENTS = 5;
constexpr int MCOCKPIT_COLOURS = 7;
constexpr int MCOCKPIT_CUBES = 6;
constexpr int MCOCKPIT_PLACES = 7;
constexpr int MCOCKPIT_ITEM_STEP = 56;  // pixels between the two items
constexpr int MCOCKPIT_LABEL_LAYOUT = 1112;

// The working copy of the settings: flags 0-7 the bits of the cockpit option word, flag 8 set when
// any of flags 0-3 is, the colour index (as stored) and the company byte of the head.
enum : int { MCOCKPIT_ANY_ENEMY = 8, MCOCKPIT_COLOUR = 9, MCOCKPIT_COMPANY = 10, MCOCKPIT_SETTINGS = 11 };

struct MCockpitPanelRow {
  const char* sprite;
  uint8_t coloured;
  int8_t flagA, flagB;
  uint8_t invertA, invertB;
};
extern const MCockpitPanelRow s_PanelInfo[MCOCKPIT_PANEL_ROWS];
extern const char* const sGarageCockpitLayout[7];
extern const int8_t mcockpit_subsys_tab[MCOCKPIT_ELEMENTS];  // the flag each element row shows
extern const float s_ColorCubePos[MCOCKPIT_PLACES][4];
extern const float s_ColorCubeScl[MCOCKPIT_PLACES];
extern const uint8_t s_ColorCubeAlpha[MCOCKPIT_PLACES];

// The screen's work (in the object).
struct stCockpitSys {
  uint8_t set[MCOCKPIT_SETTINGS + 1];
  uint8_t player;
  uint8_t split;
  uint8_t count;      // items: 2, or 1 when split
  int8_t cursor;
  int32_t helpBase;
  uint32_t colour;    // RGBA of the colour index
  gptr<uint8_t> savedWorkp;
  gptr<uint8_t> texBlock;  // file 4119 when read
  uint32_t texSize;
  uint8_t texRead;        // a read was started
  uint8_t texRegistered;
  uint8_t leaving;        // 1 leaving, 0 entering an item
  uint8_t caption;
  int32_t step;           // fade-in step
  int32_t frame;          // frame counter of the fade-in and fade-out
  gptr<stMobj> panel;     // the "panel_ita_0" window
  gptr<stMobj> sprite[MCOCKPIT_PANEL_ROWS];
  gptr<stMobj> labels;    // the item column
  gptr<stMobj> child;
};
static_assert(sizeof(stCockpitSys) <= MOBJ_WORK);

// The item column: plates, marks, texts and the blinking cursor.
struct stCockpitLabels {
  gptr<stMobj> owner;
  gptr<stMobj> plate[2], mark[2], text[2];
  gptr<stMobj> cursor;
  int32_t offset[2], lastOffset[2];
  int16_t textX[2];
  MoveMng move;
  uint8_t count;
  int8_t cursorRow;
  int8_t shownRow;
  uint8_t frame;
  uint8_t slid;
  uint8_t pad[3];
};
static_assert(sizeof(stCockpitLabels) <= MOBJ_WORK);

// The element list child.
struct stCockpitSubSys {
  gptr<stMobj> owner;
  gptr<stMobj> row[MCOCKPIT_ELEMENTS];
  gptr<stMobj> cursorWin;
  int8_t row_;
  uint8_t frame;
  uint8_t pad[2];
};

// The colour cube object: six cubes and six frames on the row of seven places.
struct stCockpitCube {
  gptr<_stMModel> cube[MCOCKPIT_CUBES];
  gptr<_stMModel> frame[MCOCKPIT_CUBES];
  float pos[MCOCKPIT_CUBES][4];
  float scale[MCOCKPIT_CUBES];
  int32_t alpha[MCOCKPIT_CUBES];
  uint32_t colour[MCOCKPIT_CUBES];
  int32_t factor;  // 0-128
  int8_t current;  // the colour at the centre place
  int8_t dir;      // place step of the turn: -1 or +1
  uint8_t count;
  uint8_t pad;
};
static_assert(sizeof(stCockpitCube) <= MOBJ_WORK);

// The colour cube child.
struct stCockpitColSys {
  gptr<stMobj> owner;
  gptr<stMobj> row[MCOCKPIT_COLOURS];
  gptr<stMobj> cursor;
  gptr<stMobj> cube;
  int8_t confirmed;
  uint8_t frame;
  uint8_t shown;
  uint8_t pad;
};

// The screen (after the garage) of player; split 1 offers only the colour. Null when the pool is
// full.
stMobj* DF_MCOCKPIT_NewSystem(stMobj* garage, int player, int split);

// The colour index the cube starts on for a stored colour byte: the wrapping of the colour table,
// kept within the seven colours.
int mcockpit_colour_index(int stored);
// Shows, hides and tints the panel's sprites by the working copy.
void __RefreshCockpitMarker(stMobj* screen);
// Whether panel row r is shown by the settings.
bool mcockpit_row_shown(const uint8_t* set, int r);
// The colour of cube place p around the current colour c (RGB raised by 32, capped).
uint32_t mcockpit_cube_colour(int c, int place);
