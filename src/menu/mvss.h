// The versus rules screen: the leader console picks the stage, the time limit, the team mode and
// the number of computer opponents, sends every change to the other consoles, and goes on to the
// team screen or the mech set-up, or straight into the next battle after a battle.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct stMobj;
struct StPlayInfo;
struct StMvsSituation;

constexpr uint16_t MVSS_LAYOUT_UNITS = 1033;  // the rule window, units and arrows
constexpr uint16_t MVSS_LAYOUT_TEXTS = 1034;  // the rule texts, cursor and COM windows, player label
constexpr int MVSS_ROWS = 6;
constexpr int MVSS_ROW_STAGE = 0, MVSS_ROW_TIME = 1, MVSS_ROW_TEAM = 2, MVSS_ROW_COMS = 3, MVSS_ROW_NEXT = 4,
              MVSS_ROW_START = 5;
constexpr int MVSS_HELP_FIRST = 102351;  // the stage row's help; the rule texts count up from it
constexpr int MVSS_RULE_TEXTS = 14;
constexpr int MVSS_SCENE_LABEL = 84;
constexpr int MVSS_KEY_GUIDE_PAGE = 50;
constexpr int MVSS_STAGE_TEXTURE = 5000;
constexpr int MVSS_VIEW_MOTION_BASE = 59;  // + consoles
constexpr int MVSS_CHECK_BYTES = 128;
constexpr int MVSS_CHECK_FRAMES = 600;
constexpr int MVSS_TRANSFER_FRAMES = 1200;
constexpr int MVSS_MSG_NO_COM = 200312;
constexpr int MVSS_MSG_LINK_ERROR = 200400;
constexpr int MVSS_MSG_CHECK_TIMEOUT = 200401;
constexpr int MVSS_MSG_CONSOLE_LOST = 200403;

// Next steps.
enum : int8_t {
  MVSS_NEXT_NONE = 0,  // start or leave (or a child is running)
  MVSS_NEXT_ON = 1,    // go on to the next screen; also the check-block failure in the dispatch
  MVSS_NEXT_ON4 = 2,   // the same with four players; also the no-COM dialog in the dispatch
  MVSS_NEXT_LINK_ERROR = 99,
  MVSS_NEXT_LOST = 100,
};
// Flags.
enum : uint8_t {
  MVSS_LEADER = 1,
  MVSS_START_ENABLED = 2,
  MVSS_START_CHOSEN = 4,
  MVSS_NEXT_CHOSEN = 0x10,
  MVSS_MUSIC_FADED = 0x20,
  MVSS_ABANDONED = 0x40,
  MVSS_LEAVING = 0x80,
};

struct StMvss {
  // First: a child screen finds the situation-window slot at the start of its parent's work.
  gptr<StMvsSituation> situation;
  gptr<StPlayInfo> form;
  gptr<stMobj> child;
  gptr<uint8_t> savedWorkp;
  int8_t resume;
  int8_t stage, minutes, teamMode, coms;
  int8_t row;
  int8_t comMax, comMin;
  int8_t lastTeamMode, lastComs;
  int8_t returned;
  int8_t nextStep;
  int8_t dialogPhase;  // 0 none, 1 dialog open, 2 reopening
  uint8_t flags;
  uint8_t step;     // sub-step of the fade-in and of the start transfer
  uint8_t created;  // the objects exist
  uint8_t labelPushed;
  uint8_t dialogOpen;
  uint8_t linkStopped;
  int16_t counter;
  gptr<stMobj> ruleWindow;
  gptr<stMobj> unit[5];  // time_0, target_0, 4taku_0, banner_0, banner_1
  gptr<stMobj> picture;
  gptr<stMobj> ruleText[MVSS_RULE_TEXTS];
  gptr<stMobj> timeText;
  gptr<stMobj> arrow[4];      // left_0, right_0 (stage), left_1, right_1 (time)
  gptr<stMobj> cursorWin[4];  // team mode, COM count, next plate, start plate
  gptr<stMobj> comWin[4];
  gptr<stMobj> playerLabel;
  int32_t timeBarWidth;  // the time bar's full width (16 minutes)
  char timeBuf[16];
  char labelBuf[16];
};
static_assert(sizeof(StMvss) <= 304);

stMobj* DF_MVSS_NewSystem(stMobj* parent, StPlayInfo* form, int resume);
void __PlayVsSetUpSystemFadeIn(stMobj* o);
void __PlayVsSetUpSystem(stMobj* o);
void __PlayVsSetUpSystemFadeOut(stMobj* o);
void __PlayVsSetUpDispatch(stMobj* o);
void __DrawVsSetUpSystem(stMobj* o);
// Shows the cursor for the row; quiet leaves the help line alone.
void __MVSS_ItemSetCursor(stMobj* o, int quiet);
// Recomputes the COM limits and brings the count inside them (to the minimum when first: the
// screen's first appearance without having come back from a child); a changed count is sent.
void __MVSS_ChangeComWindow(StMvss* w, int first);
void __MVSS_ItemFadeOut(StMvss* w);
void mvss_handshake_fail(stMobj* o, StMvss* w, int text);
void mvss_noc_dialog(stMobj* o, StMvss* w);

// The 128-byte check block every console of a linked lobby sends on entering: split flag, player
// count, then the fixed check text and fill; and whether a received block's text (from byte 2)
// equals ours. Only the block's 128 bytes are read.
void DF_MVS_MakeCheckBlock(uint8_t* out, int split, int players);
int DF_MVS_CheckBlockMatches(const uint8_t* got, const uint8_t* own);
// Players sitting at console c of the form's lobby: 0 on the watching console, 2 with split screen
// except on the second of two consoles when three play, else 1.
int DF_MVS_ConsolePlayers(int c);
// The receiving half of the start's emblem exchange: once the send queue is empty and every other
// console's header and emblems have come, reads them into the slots the headers name (any slot
// outside the battle into a scratch buffer); 1 read, 0 still waiting, -1 a read failed.
int mvss_start_emblems_recv();

// The screens the rules screen opens.
stMobj* DF_MVST_NewSystem(stMobj* parent, StPlayInfo* form, void* work);
stMobj* DF_MVSG_NewSystem(stMobj* parent, StPlayInfo* form, void* work);
stMobj* DF_MVSW2_NewSystem(stMobj* parent, void* work);
