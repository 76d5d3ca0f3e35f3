// The globals of a sortie, set at its start and used by its frame loop, and the pieces of the
// sortie start that tests run on their own.
#pragma once
#include <cstdint>

constexpr int SORTIE_MECH_SLOTS = 4;
constexpr int SORTIE_VIEWS = 4;
constexpr int VIEW_CAM_NEUTRAL = 4;        // the neutral spectator camera
constexpr int SORTIE_FIRST_WAIT = 120;     // frames of neutral pads at the start of types 2-6
constexpr int SORTIE_FADE_VBLANKS = 60;    // the master volume fade at the end
constexpr int SORTIE_END_WAIT_VBLANKS = 30;
constexpr int SORTIE_SE_TABLE_FILE = 2500;
constexpr int SORTIE_STAGE_FILE_BASE = 10001;  // + 100 x the stage number

// team_condition bits.
enum : uint8_t { TEAM_1 = 1, TEAM_2 = 2, TEAM_LEADER = 0x10 };

extern int s_frameSortie;
extern int s_first_wait;
extern uint32_t s_keyCur[4];
extern uint32_t s_keyPrev[4];
extern uint16_t BothKey;
extern uint16_t BothKeyB;
extern int NowPlayerNum;
extern int NowUserPlayerNum;
extern int NowArenaRKNum;
// Allied mechs of the stage, counted into NowPlayerNum by the stage loader.
extern int NowFrndRKNum;
extern int NowAIRKNum;
extern uint8_t UseAI[SORTIE_MECH_SLOTS];
extern int ViewNum;
extern int ViewCamID[SORTIE_VIEWS];
extern uint8_t team_condition[SORTIE_MECH_SLOTS];
extern int RK_VS_RESTTIME;

// Reads (pass 0) or sets up (pass 1) every mech of the sortie: 0, or -1 when one cannot be read.
int __RkReadModelOrInit(int pass);
// Collision group, leader and map label of a versus or arena team mech.
void init_team(int slot);

// The players, views and cameras of the sortie type (the start's steps 6 and 7).
void LoopSortie_SetupPlayers();
// The mission signals' centres for the views (the start's step 27).
void LoopSortie_SetupSignals();
// Globals back to their state at load (tests).
void LoopSortie_Reset();

// ---- the frame loop ----
// Pad buttons the frame loop reads.
enum : uint16_t {
  PAD_AREA_MAP = 0x0001,
  PAD_PAUSE = 0x0008,
  PAD_REPLAY_QUIT = 0x2000,
  PAD_REPLAY_VIEW = 0x8000,
};
// The sortie's last-draw function: the frame flip calls it once per frame.
void LoopSortie_DrawIndicator();
// MyI.pauseState = state (low byte), and every pad's vibration stops.
void LOOP_SetPause(int state);
// A GS register write of a viewport block: register, then its 64-bit value as two words.
struct StGsRegWrite {
  uint32_t reg;
  uint32_t r04;
  uint32_t low;
  uint32_t high;
};
// A view's viewport: the frame offset and scissor of both drawing contexts.
struct StViewportBlock {
  StGsRegWrite w[4];
};
static_assert(sizeof(StViewportBlock) == 64);
// Full screen (one view), then the two halves of a split screen.
extern const StViewportBlock ViewportTab[3];
