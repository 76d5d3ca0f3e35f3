// The status display's sortie state and the HUD colour of a player.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// Writes the HUD colour of player 0-3 (the cockpit colour of the player's mech options) as four
// components 0-255 (128 = full) and returns its alpha.
int DF_RKST2_GetMyCol(int32_t* out, int player);
// Sets (on != 0) or clears display-flag bits of the first view's status record.
void DF_RKST2_DispSwitch(int bits, int on);
// Counts one destroyed enemy into the first view's statistics.
void GaugeFEIncreaseDestEne();

// HUD type 0-6, -1 before the first sortie.
extern int32_t StatType;
// Sortie start: versus time, HUD type, and the mech of the first view for the cockpit.
void DF_RKST2_Open(int timeLimit, int type, int slot);
// The status records of the shown views brought up to date; returns the views counted as shown.
int DF_RKST2_UpdateStat();
// The status display of a sortie frame: the update (unless paused), the HUD type, then the drawing.
void DF_RKST2_DrawStat(int paused, int shown);
// Recomputes the HUD type from the first status record; force != 0 uploads its textures and
// relabels the weapons also when the type did not change.
void DF_RKST2_ReloadTMX(int force);
// The altimeter of mech m at HUD y offset y (the second argument is not read).
void Altimeter_TypeA(int m, int unused, int y);

// The team-word bit of a model that the friend status list shows (provisional: no description
// fixes it yet).
constexpr uint16_t TEAM_FRIEND_LIST = 0x8000;

// The friend status list of the single view, rebuilt each drawn frame.
constexpr int FRSTAT_ENTRIES = 4;
struct FrStatSt {
  uint8_t index;          // mech index, or 1 for a character
  int16_t state;          // 0 normal, 2 below 10 % AP, 3 destroyed (kept, not drawn)
  gptr<const char> label; // a two-character text of code_str
  int32_t ap;
  float ratio;
};
static_assert(sizeof(FrStatSt) == 16);
extern FrStatSt frstat[FRSTAT_ENTRIES];

// The list's labels: 0 and 1 allied characters, 2 allied computer mechs, 3-6 leader and member of
// the first and second team, 7-10 players 1-4.
constexpr int CODE_STR_TEXTS = 11, CODE_STR_BYTES = 4;
extern gptr<const char> code_str[CODE_STR_TEXTS];
// Their texts: data tables the boot fills from the disc (data/elfdata.tsv).
extern uint8_t code_str_t00[CODE_STR_BYTES], code_str_t01[CODE_STR_BYTES], code_str_t02[CODE_STR_BYTES],
    code_str_t03[CODE_STR_BYTES], code_str_t04[CODE_STR_BYTES], code_str_t05[CODE_STR_BYTES],
    code_str_t06[CODE_STR_BYTES], code_str_t07[CODE_STR_BYTES], code_str_t08[CODE_STR_BYTES],
    code_str_t09[CODE_STR_BYTES], code_str_t10[CODE_STR_BYTES];
