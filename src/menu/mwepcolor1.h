// The weapon colour screens: the position screen lists the weapon positions of a mech, the colour
// screen (mwepcolor2.h) gives the chosen position one of six colour choices, the 16th byte of the
// weapon rows 5-10 of the mech's colour record. This header: the position screen and the tables.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj.h"

struct stMenuRK;
struct _stMModel;
struct MENU_RK_COLOR_ST;

constexpr int WEPCOLOR_CODES = 8;    // 0 all weapons, 1-6 a position, 7 both back units
constexpr int WEPCOLOR_CHOICES = 6;  // colour choices 0-5
constexpr int WEPCOLOR_PAGE = 4;     // rows of the colour list per page
constexpr int WEPCOLOR_LAYOUT = 1028, WEPCOLOR_LAYOUT2 = 1029;

// The position screen.
struct stMenuWepColorSelPos {
  gptr<stMobj> window[WEPCOLOR_CODES];
  gptr<stMobj> sprite[3];  // one of layout 1028, two of layout 1029
  gptr<stMobj> cursor;
  uint8_t decided;
  uint8_t player;
  uint8_t count;
  int8_t index;  // cursor index
  gptr<stMobj> colour;   // the running colour screen
  gptr<stMobj> preview;  // the preview model object
  gptr<stMenuRK> mech;
  int8_t code[WEPCOLOR_CODES];
  MoverF4 place;  // the preview's place
  uint8_t rows[6][16];  // the weapon rows copied for the preview
  uint8_t backBoth;     // a back weapon takes both back slots
  uint8_t pad[3];
};

extern const int s_aCtgrTextId[WEPCOLOR_CODES];
extern const uint8_t HAKOMDL_COLOR[WEPCOLOR_CHOICES][3];
extern const float RKPARTS_POS1[2][4];  // the position list: whole mech, weapon
extern const float RKPARTS_POS2[2][4];  // the colour list: whole mech, weapon
extern const float HAKOMDL_POS[4];
extern const float HAKOKAGEMDL_POS[4];

stMobj* MenuWepColorSelPos_New(stMobj* parent, stMenuRK* mech, int player);

// The codes listed for mech (in order), their count; backBoth set when a back weapon takes both
// back slots.
int wepcolor_list_codes(const stMenuRK* mech, int8_t* codes, uint8_t* backBoth);
// The weapon row of a code (code 0 and 1: row 5, 7: row 9).
int wepcolor_row_of(int code);
// A stored choice as shown and edited: anything above 5 is 5.
int wepcolor_choice(uint8_t stored);
