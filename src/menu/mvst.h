// The versus team screen: every mech of the battle (humans and COMs) is put in one of two teams,
// and in team mode 1 each team gets its leader. The leader console edits, the others follow its
// messages; confirming writes the slot bytes of the battle form and opens the mech set-up.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct stMobj;
struct StPlayInfo;

constexpr uint16_t MVST_LAYOUT_PLATES[2] = {1036, 1038};  // team mode 1, team mode 2
constexpr uint16_t MVST_LAYOUT_ITEMS[2] = {1037, 1039};
constexpr int MVST_SCENE_LABEL = 85;
constexpr int MVST_KEY_GUIDE_PAGE = 50;
constexpr int MVST_TITLE_HUMAN = 102270;  // + row
constexpr int MVST_TITLE_COM = 102274;    // + COM number
constexpr int MVST_TITLE_OK = 102240;
constexpr int MVST_CHOICE_TEXT = 109010;
constexpr int MVST_MSG_BASE = 200299;  // minus the refusal code: 200300-200306
constexpr int MVST_MSG_LINK_ERROR = 200400;
constexpr int MVST_MSG_CONSOLE_LOST = 200403;
constexpr uint32_t MVST_TEAM1_TINT = 0x803232AFu;
constexpr uint32_t MVST_TEAM2_TINT = 0x80A05040u;
constexpr int MVST_MARKER_STYLE = 36;

enum : int8_t { MVST_BACK = 0, MVST_PROCEED = 1, MVST_LINK_ERROR = 99, MVST_LOST = 100 };

struct StMvst {
  gptr<StPlayInfo> form;
  gptr<uint8_t> parentWork;  // begins with the parent's situation-window slot
  gptr<stMobj> child;
  gptr<uint8_t> savedWorkp;
  int8_t row;
  int8_t result;
  int8_t dialogPhase;  // 0 none, 1 a refusal dialog, 2 the link dialog
  int8_t errorFlag;
  uint8_t step;
  uint8_t leader;
  uint8_t created;
  uint8_t labelPushed;
  uint8_t linkStopped;
  uint8_t leaving;
  uint8_t backFaded;
  uint8_t r;
  uint8_t choice[4];
  uint8_t choiceFrame[4];  // the choices at the start of the frame
  int16_t counter;
  int16_t r2;
  gptr<stMobj> plate[5];  // four slot rows and the OK row
  gptr<stMobj> title[5];
  gptr<stMobj> label[16];
  gptr<stMobj> cursorWin;
  gptr<stMobj> marker[4];
};
static_assert(sizeof(StMvst) <= 304);

stMobj* DF_MVST_NewSystem(stMobj* parent, StPlayInfo* form, void* work);
void __PlayVsTeamSetupFadeIn(stMobj* o);
void __PlayVsTeamSetup(stMobj* o);
void __PlayVsTeamDispatch(stMobj* o);
void __PlayVsTeamSetupFadeOut(stMobj* o);
void __DrawVsTeamSystem(stMobj* o);
// 1 when the choices of the n mechs make two valid teams for the mode, else a code -1 ... -7.
int __MVST_EnableTeamNext(const uint8_t* choices, int n, int teamMode);
void __MVST_ItemResetCursor(stMobj* o);
void __MVST_ItemSetCursor(stMobj* o);
void mvst_leave(stMobj* o, StMvst* w);
void mvst_dispatch_link(stMobj* o, StMvst* w, int text, int abandon);
