// The stage event manager: event slots waiting for their trigger terms, job timelines issued
// into job records, and the command families that run those records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StMissionResult;

// A job record of the event manager or of a script slot. Word 0 is the type (0 free), word 1 the
// command within the family, words 2-15 the command's work area, words 16-47 sixteen argument
// pairs {type, value}; type 6 is a float value.
struct __scr_fifo_st {
  uint32_t word[48];
};
static_assert(sizeof(__scr_fifo_st) == 192);
constexpr int SCR_ARG_WORD = 16;
constexpr uint32_t SCR_ARG_FLOAT = 6;

// One event slot.
struct EvmngSlotSt {
  uint8_t number;    // 255 free
  uint8_t state;     // EVSLOT_* bits; bits 4-7 survive a reset
  uint16_t trigger;  // frames the trigger has stayed latched
  gptr<uint8_t> head;
  uint16_t frame;    // timeline frame
  uint16_t repeat;
  uint8_t polyg;     // started by EVMNG_PolygExec
  uint8_t pad[3];
};
static_assert(sizeof(EvmngSlotSt) == 16);
constexpr uint8_t EVSLOT_ENTERED = 1, EVSLOT_RUNNING = 2, EVSLOT_HELD = 4, EVSLOT_LATCHED = 8;
constexpr int EVMNG_SLOTS = 64, EVMNG_RECORDS = 64, EVMNG_WORK = 64;

// Event section layout.
constexpr int EV_SECTION_COUNT = 0x04, EV_SECTION_FIRST = 0x10;
constexpr int EV_HEAD_BYTES = 256, EV_JOB_BYTES = 64, EV_JOB_ARGS = 14, EV_FAMILIES = 11;
constexpr int EV_HEAD_JOBS = 0x00, EV_HEAD_REPEAT = 0x01, EV_HEAD_DELAY = 0x02, EV_HEAD_LENGTH = 0x04;
constexpr int EV_HEAD_SENSE = 0x06, EV_HEAD_FLAGS = 0x10, EV_HEAD_TERMS2 = 0x50;

extern gptr<EvmngSlotSt> s_pEvmng;
extern gptr<__scr_fifo_st> s_pEventScr;
extern uint16_t s_EventID[256];
extern int32_t Evwk[EVMNG_WORK];
extern int32_t Evfwk[EVMNG_WORK];
extern int32_t s_EventSndBuf[EVMNG_WORK];

void EVMNG_Init();
void DF_EVMNG_Proc();
int EVMNG_Entry(int n);
int EVMNG_Exec(int n);
int EVMNG_PolygExec(int n);
void EVMNG_Delete(int n);
void EVMNG_ReferDelete(int n);
void EVMNG_AllDelete();
void EVMNG_Wait(int n, int hold);
int EVMNG_IsEventExec(int n);
int EVMNG_IsEventEntry(int n);
void EVMNG_CallScript(int family, int index, __scr_fifo_st* record);
void EVMNG_EvwkIncrease(int i, int d);
void EVMNG_SetEvwkData(int i, int v);
int EVMNG_GetEvwkData(int i);
void EVMNG_SetEventSndBuf(int v, signed char i);
int EVMNG_GetEventSndBuf(signed char i);
uint8_t* EVMNG_GetPgcPtr();
void EVMNG_AllChrOnOff(int on);
void EVMNG_SetMissionResultFlag(unsigned char kind, unsigned char value);
// Fills enemies destroyed, the destroyed per cent, the time in seconds and the change-stage word.
void EVMNG_SetMissionResultData(StMissionResult* result);

// The ported trigger terms: each clears *flag when its condition fails.
void EventTerm_EnemyRemainNum(uint8_t* area, int* flag);
void EventTerm_ModelApRate(uint8_t* area, int* flag);
void EventTerm_TouchDown(uint8_t* area, int* flag);

// The carried command families (type 1, 3, 5, 6, 7, 10): (command index, record).
using ScrFamilyFunc = void(int index, __scr_fifo_st* record);
void SCRSYS_CallScript(int index, __scr_fifo_st* record);
void SCRRK_CallScript(int index, __scr_fifo_st* record);
void SCRCHARA_CallScript(int index, __scr_fifo_st* record);
void SCRSND_CallScript(int index, __scr_fifo_st* record);
void SCRMSG_CallScript(int index, __scr_fifo_st* record);
void SCRCMD_CallScript(int index, __scr_fifo_st* record);

// What the manager needs of its neighbours.
void EVPOLYG_Init();
void EVMI2_Init();
void EVPOLYG_Proc();
void EVMI2_Proc();
void DF_ScrMessage_CancelMessage(int kind);

// Back to the state at program start (tests).
void EVMNG_Reset();
