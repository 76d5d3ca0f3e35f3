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

// ---- the second wait screen: the consoles exchange their players' mechs and emblems ----
constexpr int MVSW2_HELP = 102290;
constexpr int MVSW2_IDLE_FRAMES = 14400;
constexpr int MVSW2_END_FRAMES = 1200;
constexpr int MVSW2_ASSEMBLY_BYTES = 288;
constexpr int MVSW2_OPTION_BYTES = 64;
constexpr int MVSW2_RESERVED_BYTES = 4256;
constexpr int MVSW2_WATCH_SLOT = 99;
constexpr int MVSW2_MSG_DATA = 200404;
constexpr int MVSW2_MSG_CANCELLED = 200409;
enum : int8_t { MVSW2_OK = 0, MVSW2_DATA = 98, MVSW2_LINK_ERROR = 99, MVSW2_LOST = 100 };

struct StMvsw2 {
  gptr<uint8_t> parentWork;  // begins with the parent's situation-window slot
  gptr<stMobj> waitText;
  gptr<stMobj> plate;
  int32_t frames;      // paces the announcements
  int32_t idle;        // frames without progress
  int32_t errorText;
  int8_t state[4];     // per console: 0 silent, 1 announced, 2-4 blocks received, 5 done
  int8_t rxSlot[4];    // the slot the blocks of a console's current header belong to
  int8_t rxLast[4];
  int8_t announced;
  int8_t ownSent;
  int8_t result;
  int8_t dialog;  // 0 none, 1 the error dialog open
  uint8_t step;   // fade-out step
  uint8_t linkStopped;
  uint8_t leaving;
  uint8_t backFaded;
  int16_t counter;
};
static_assert(sizeof(StMvsw2) <= 304);

stMobj* DF_MVSW2_NewSystem(stMobj* parent, void* work);
void __PlayVsWaitSystem2FadeIn(stMobj* o);
void __PlayVsWaitSystem2(stMobj* o);
void __PlayVsWaitSystem2Dispatch(stMobj* o);
void __PlayVsWaitSystem2FadeOut(stMobj* o);
void __DrawVsWaitSystem2(stMobj* o);
// 1 on the console that only watches.
int mvsw2_no_slot();
void mvsw2_leave(stMobj* o, StMvsw2* w);
