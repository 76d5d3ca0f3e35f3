// The versus wait screens of a linked lobby. The first runs on every console but the leader while
// the leader sets the rules: it checks the leader's check block, mirrors each rule change in its
// situation window and follows the leader on.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct stMobj;
struct StPlayInfo;
struct StMvsSituation;

constexpr int MVSW_WAIT_TEXT = 102342;
constexpr uint16_t MVSW_WAIT_LAYOUT = 1035;
constexpr int MVSW_PLATE_TEXTURE = 1004;
constexpr int MVSW_CHECK_FRAMES = 600;
constexpr int MVSW_START_FRAMES = 600;
constexpr int MVSW_MSG_LINK_ERROR = 200400;
constexpr int MVSW_MSG_TIMEOUT = 200401;
constexpr int MVSW_MSG_CONSOLE_LOST = 200403;

enum : int8_t { MVSW_BACK = 0, MVSW_PROCEED = 1, MVSW_LINK_ERROR = 99, MVSW_LOST = 100 };

struct StMvsw {
  // First: a child screen finds the situation-window slot at the start of its parent's work.
  gptr<StMvsSituation> situation;
  gptr<StPlayInfo> form;
  gptr<stMobj> child;
  gptr<uint8_t> savedWorkp;
  gptr<stMobj> waitText;
  gptr<stMobj> plate;
  int8_t displayKind;
  int8_t four;
  int8_t step;
  int8_t result;
  int8_t start;
  int8_t dialogPhase;  // 0 none, 1 the check dialog, 2 the link dialog
  int8_t sent;
  int8_t received;
  uint8_t linkStopped;
  uint8_t leaving;
  uint8_t backFaded;
  uint8_t startStep;
  int16_t counter;
  char comText[16];
};
static_assert(sizeof(StMvsw) <= 304);

stMobj* DF_MVSW_NewSystem(stMobj* parent, StPlayInfo* form);
void __PlayVsWaitSystemFadeIn(stMobj* o);
void __PlayVsWaitSystem(stMobj* o);
void __PlayVsWaitDispatch(stMobj* o);
void __PlayVsWaitSystemFadeOut(stMobj* o);
void __DrawVsWaitSystem(stMobj* o);
void mvsw_handshake_fail(stMobj* o, StMvsw* w, int text);
