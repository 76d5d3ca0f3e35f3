// Small services of the stage events: the queue of stage messages shown in the sortie message
// window, the sounds that stage models emit (only the two nearest play), the switches that make
// the stage's computer-piloted mechs and enemies inert, intangible or hidden, the list of living
// mechs, the event ECM values and the stage-event work area.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StModel;

// ---- stage messages ----
constexpr int SCRMSG_ENTRIES = 8;  // the entry shown and seven waiting
constexpr int STG_MESSAGE_COUNT = 64, STG_MESSAGE_TEXT = 128;
struct ScrMsgEntrySt {
  uint8_t showing;
  uint8_t queued;
  uint8_t interrupt;
  int8_t priority;
  int16_t voice;  // 0: the stage's voice of the message
  int16_t message;
};
static_assert(sizeof(ScrMsgEntrySt) == 8);
// The current entry first, then the queued ones, into a pool of eight entries.
extern gptr<ScrMsgEntrySt> ScrMsg[SCRMSG_ENTRIES];

void DF_ScrMessage_Init();
// 1 when the message was shown or queued, 0 when it was dropped.
int DF_SetScrMessage(int voice, int message, int priority, int interrupt, int queue);
void DF_ScrMessage_Proc();
void DF_ScrMessage_CancelMessage(int kind);

// ---- event sounds ----
constexpr int EVENT_SND_MAX = 64;
constexpr uint8_t EVSND_PLAYING = 1, EVSND_FINISHED = 2;
struct EventSndSt {
  uint8_t flags;
  uint8_t slot;
  uint16_t sound;
  uint32_t param;
  float value;
  gptr<StModel> model;
  float pos[4];
};
static_assert(sizeof(EventSndSt) == 32);
extern gptr<EventSndSt> EventSnd;
extern int32_t EventSndNum;
void DF_EventSnd_Init();
void DF_EventSnd_Proc();

// ---- NPC switches, living mechs, event ECM and the work area ----
void DF_EVT_SetNPCFlag(int a, int b, int c, int d);
// The numbers of the mechs neither out of action nor out of the area, into out; the count.
int get_live_rk(int* out);
void Event_SetEvEcm(int n, int value);
int Event_GetEvEcm(int n);
constexpr int EV_STAGE_WK_BYTES = 64;
extern uint8_t EvStageWk[EV_STAGE_WK_BYTES];
void DF_EVENT_EvStageWkInit();

// Back to the state at program start (tests).
void EvMsg_Reset();
