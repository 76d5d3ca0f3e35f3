// Arena opponents: the colour and name generators, the opponent search with its pilot choice, and
// the generated computer-pilot logic of an arena opponent.
#pragma once
#include <cstdint>

#include "src/com/comslot.h"
#include "src/menu/m_rk.h"

struct RkPlayerSt;

// ---- colour generator ----
// A colour scheme: five colour entries of three RGB triples (bytes 0..8 of each 16), then the
// scheme's choices from byte 80 on.
struct AgcSchemeSt {
  uint8_t entry[5][16];
  uint8_t zero80;
  uint8_t joint;      // row of s_aJointColor
  uint8_t redraw;     // 1: a colour set re-draws one option
  uint8_t slot;       // row of agc_slot
  uint8_t style;      // triple style 0..4
  uint8_t mark_odds;  // 0 never, 1 75 %, 2 50 % chance of re-drawing the marking byte
  uint8_t camo;       // 0 never, 1 always, 2 25 %, 3 50 %
  uint8_t camo_entry; // row of s_CamouflageCol
  uint8_t mark;       // marking byte 0..5
  uint8_t base[3];
  uint8_t zero92[4];
};
static_assert(sizeof(AgcSchemeSt) == 96);
constexpr int AGC_SCHEMES = 256;

extern const uint8_t s_aJointColorRate[6];
extern const uint8_t s_aJointColor[6][3];
extern const uint8_t s_CamouflageColRate[16];
extern const uint8_t s_CamouflageCol[16][9];
extern const uint8_t agc_slot[6][7];
extern AgcSchemeSt s_aPilotGenColor[AGC_SCHEMES];

// Builds the 256 schemes from seed 0.
void AutoGenColor_InitAsmColor();
// The colour set of pilot `pilot`'s scheme, varied with draws of the running generator; a pilot
// index outside 0..255 takes scheme 0.
void AutoGenColor_CreateAsmColor(PARTS_COLOR_ST* out, int pilot);

// ---- name generator ----
constexpr int AGN_KEYWORD_IDS = 40000;
constexpr int AGN_NAME_CHARS = 18;
constexpr int AGN_NAME_BYTES = 2 * AGN_NAME_CHARS + 2;
extern const uint8_t agn_enable_group[4];
extern const uint8_t agn_enable_mask[4];
extern uint8_t KeywordUseFlag[AGN_KEYWORD_IDS];
// Takes the keyword list from the arena bridge and forgets the keywords used in slot 1. 1.
int AutoGenName_Init();
// Writes one name (up to 18 16-bit characters and a 16-bit 0) to out (38 bytes).
int AutoGenName(uint16_t* out);
// A keyword entry of `group` for slot 1..3 of about `length` characters, or null.
const uint8_t* agn_search_down(int group, int length, int slot);

// ---- opponent search and pilot choice ----
constexpr int ASM_FLAG_ENTRIES = 430;
constexpr int ASM_FLAG_BYTES = 16;
constexpr int ASM_RESULT_RECORDS = 15;
constexpr int ASM_RESULT_BYTES = 288;
constexpr int ASM_PILOTS_MAX = 256;
constexpr int ASM_PILOT_NAME_CHARS = 13;
int AsmSearchInit();
// criteria: class selector, rank bands, three attribute masks. 1.
int AsmSearch(const uint8_t* criteria);
// The flag entry of fixed ranked opponent n + 1 (n 0..29; out is left alone otherwise).
void AsmSearch_SetSearchFlag(int n, uint8_t* out);
void PilotSearch_Init();
// A pilot record not chosen yet in this search, or null.
const uint8_t* PilotSearch(int entry, int class_selector);
int PilotSearch_GetPilotIndex(const uint8_t* pilot);
// Copies the pilot's name (its length in 16-bit characters, at most 13; no terminator).
void PilotSearch_GetPilotName(uint16_t* dst, const uint8_t* pilot);
// The player's arena place (signed; 100 and above: not ranked).
int AsmSearch_GetPlayerArenaRank();

// ---- generated computer-pilot logic ----
constexpr int AGL_TACTICS_GROUPS = 5, AGL_COMMON_GROUPS = 3, AGL_SPCHR_GROUPS = 2;
constexpr int AGL_WEAPON_POSITIONS = 5;
constexpr int AGL_WEP_BYTES = 128;
extern const int s_TacticsOpBindId[AGL_TACTICS_GROUPS];
extern const int s_CommonOpBindId[AGL_COMMON_GROUPS];
extern const int s_SpChrOpBindId[AGL_SPCHR_GROUPS + 1];
extern uint8_t s_PilotClass;
extern stComData s_AutoGenComData;
// Clears the working records and reads the eleven operation group files; the last read's result.
int AutoGenLogic_Init();
// Writes the pilot data of mech `mech` (0..3) into ComData entry 0.
void AutoGenLogic_CreateComLogic(int mech, const void* pilotInfo, int pilotClass);
void AutoGenLogic_Finish();
