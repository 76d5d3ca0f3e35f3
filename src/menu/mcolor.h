// The colour editors of a menu mech: simple colours (one of twelve schemes), edited colours (a
// part's five colour slots channel by channel) and camouflage (per part or the whole mech).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj.h"

struct stMenuRK;
struct _stMModel;
struct MENU_RK_COLOR_ST;

constexpr int MCOLOR_SCHEMES = 12;
constexpr int MCOLOR_OWN_ENTRY = 7;   // the mech's own colours at opening
constexpr int MCOLOR_VISIBLE_ROWS = 10;
constexpr int MCOLOR_CUBES = 7;       // places of the simple colours' cube row
constexpr int MCOLOR_SLOTS = 5;       // colour slots of a part row
constexpr int MCOLOR_MAX_VALUE = 200;
constexpr int MCOLOR_RING_STEPS = 25;  // ring steps per turn
constexpr int MCOLOR_FAST_AFTER = 20;  // frames held before a value runs two per frame

// Simple colours' work.
struct stSmplColSys {
  int8_t choice;
  int8_t top;  // scroll top
  int8_t row;  // cursor row 0-9
  uint8_t modified;
  uint8_t player;
  uint8_t step;  // fade-in frames, then fade-out frames
  uint8_t dialog;
  uint8_t moving;  // frames of a scroll left
  int8_t scrollDir;
  uint8_t pad[3];
  gptr<MENU_RK_COLOR_ST> saved;
  gptr<stMenuRK> mech;
  gptr<stMobj> window[MCOLOR_VISIBLE_ROWS + 1];  // the last one carries a row leaving the view
  gptr<stMobj> cursor;
  gptr<stMobj> arrow[2];
  gptr<stMobj> cubes;
  int8_t windowEntry[MCOLOR_VISIBLE_ROWS + 1];
  uint8_t pad2;
};

// The cube row of simple colours.
struct stSmplColCube {
  gptr<_stMModel> cube[MCOLOR_CUBES];
  gptr<_stMModel> frame[MCOLOR_CUBES];
  uint8_t colour[MCOLOR_CUBES][4];  // vertex colour per place
  uint8_t from[MCOLOR_CUBES][4];    // colours at the start of a slide
  int8_t entry[MCOLOR_CUBES];       // entry shown per place
  int8_t slideDir;                  // +1 the row moves left (choice + 1), -1 right
  uint8_t slide;                    // slide frame 0-6 (6: at rest)
  uint8_t fade;                     // 0-6
  int8_t fadeDir;                   // +1 in, -1 out, 0 steady
};

// Edited colours and camouflage: the editor's work.
struct stEditColSys {
  int8_t item;
  uint8_t mode;  // 0 edited colours, 1 camouflage
  uint8_t player;
  uint8_t step;
  gptr<MENU_RK_COLOR_ST> open;    // the colours at opening
  gptr<MENU_RK_COLOR_ST> backup;  // taken when a part is opened
  gptr<MENU_RK_COLOR_ST> work;    // what is shown
  gptr<MENU_RK_COLOR_ST> leave;   // applied when the editor ends
  gptr<stMenuRK> mech;
  uint8_t camoOpen[4];
  uint8_t modified;
  uint8_t childResult;
  uint8_t leaveKind;  // 0 leave, 1 part colours, 2 camouflage choice
  uint8_t row;        // colour row being edited
  gptr<stMobj> child;
  uint8_t dialog;
  uint8_t changed;  // the part colour editor changed a value this frame
  uint8_t count;    // items
  uint8_t pad;
  int32_t counter;
  gptr<stMobj> window[6];
  gptr<stMobj> title;
  gptr<stMobj> cursor;
  gptr<stMobj> preview;
  MoverF4 previewMove;
};

// The colour ring: one record shared by the edit editors (menu memory kind 2).
struct stColorRing {
  gptr<_stMModel> cube[MCOLOR_SLOTS];
  gptr<_stMModel> frame[MCOLOR_SLOTS];
  gptr<_stMModel> shadow[MCOLOR_SLOTS];
  int32_t step;        // ring step 0-24
  int32_t target;      // the step the ring turns towards
  float alpha, targetAlpha;
  float camo[3];       // the ring's camouflage value
  int32_t circle;      // 0 in a row, 1 on the circle
  int32_t moveCount;   // frames of a move between row and circle
  gptr<MENU_RK_COLOR_ST> colours;
  int32_t row;
  uint8_t pad[352 - 104];
};
static_assert(sizeof(stColorRing) == 352);

// The part colour editor (a child of edited colours).
struct stEditPartCol {
  gptr<stMobj> parent;
  uint8_t slot;     // 0-4
  uint8_t channel;  // 0 red, 1 green, 2 blue
  uint8_t result;   // 1 decided, 0 cancelled
  uint8_t step;
  int32_t value[3];
  int32_t counter;
  gptr<stMobj> sprite[13];
  gptr<stMobj> window;
  gptr<stMobj> slotName;
  gptr<stMobj> label[3];
  gptr<stMobj> number[3];
  char text[3][8];
  uint8_t helpShown;
  uint8_t leaving;
  uint8_t pad[2];
  int32_t barWidth[3];  // each gauge bar's full width (value 200), from its layout
};

// The camouflage choice (a child of camouflage).
struct stSelPartMode {
  gptr<stMobj> parent;
  uint8_t choice;  // 0 off, 1 on
  uint8_t result;
  uint8_t resultSet;
  uint8_t leaving;
  uint8_t camoOpen[4];
  int32_t counter;
  gptr<stMobj> window[2];
  gptr<stMobj> cursor;
};

extern const int s_partsTypeNum[2];
extern const int s_partsTypeStrId[2];
extern const char* const s_EditColSysObjWndName[7];
extern const char* const s_ColEditUnitSpName[13];
extern const float s_SmplColCubePos[MCOLOR_CUBES][4];
extern const float s_SmplColCubeScl[MCOLOR_CUBES];
extern const uint8_t s_SmplColCubeAlpha[MCOLOR_CUBES];
extern const float COLOR_CUBE_POS[MCOLOR_SLOTS][4];
extern const float COLOR_CUBE_ROT_CENTER[4];
// The shared ring work (null while no edit editor holds it).
extern gptr<stColorRing> s_ColorRing;

// Simple colours of mech (null: the player's current mech); null when the pool is full.
stMobj* DF_MCOLOR_NewSmplColSystem(stMobj* parent, int player, stMenuRK* mech);
// Edited colours (mode 0) or camouflage (mode 1) of mech (null: the player's current mech).
stMobj* DF_MCOLOR_NewEditColSystem(stMobj* parent, int player, int mode, stMenuRK* mech);

// 1 when bytes 0-14 of any part row (0-4) differ.
int __CheckColorModify(const MENU_RK_COLOR_ST* a, const MENU_RK_COLOR_ST* b);
// A value step of the part colour editor: the new value of v for a button held `held` frames
// (0 released) in direction dir (+1 or -1), kept within 0-200.
int mcolor_value_step(int v, int held, int dir);
// The ring work forgotten (tests).
void mcolor_reset();
