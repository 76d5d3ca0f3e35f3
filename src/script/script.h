// The stage script interpreter: up to 16 small programs of the stage's script section, each
// issuing commands into its own job records and waiting behind them.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/event/evmng.h"

struct StModel;

constexpr int SCR_SLOTS = 16, SCR_RECORDS = 12, SCR_LOCAL_BYTES = 128, SCR_STATIC_BYTES = 512;
constexpr int SCR_GVALUES = 33;
// Control opcodes (the head word's high half); every other opcode is a command.
enum : uint32_t {
  SCR_LABEL = 2000, SCR_END = 2001, SCR_IF = 2002, SCR_BLOCK = 2004, SCR_BLOCK_END = 2005, SCR_CALC = 2006,
  SCR_JUMP = 2007, SCR_DATA = 2013,
};
constexpr uint32_t SCR_FIRST_FAMILY_OP = 100, SCR_LAST_FAMILY_OP = 1199;
// Instructions one slot may run in one frame before it is stopped until the next.
constexpr int SCR_FRAME_CAP = 10000;

struct __scr_data_st {
  uint16_t id;  // 0 free
  uint16_t pad;
  gptr<uint32_t> pc;
  gptr<void> data;
  uint32_t pad0c;
  __scr_fifo_st fifo[SCR_RECORDS];
  uint8_t local[SCR_LOCAL_BYTES];
};
static_assert(sizeof(__scr_data_st) == 16 + 12 * 192 + 128);

extern __scr_data_st s_ScrData[SCR_SLOTS];
extern uint32_t* s_SCRP;
extern __scr_data_st* s_ScrWk;
extern int32_t s_RetValue;
extern uint8_t s_ScrStaticMem[SCR_STATIC_BYTES];
extern int32_t g_NowScrCtrlRKID;
extern gptr<void> s_SCR_GValue[SCR_GVALUES];

void ScriptInit(uint8_t* program);
// -1 when a running slot has the id, 0 when no slot is free or the id has no label, else slot + 1.
int DF_ScriptStart(int id, void* data);
int DF_ScriptProc();
void* DF_SCR_GetModelPointer(int kind, int n);
void DF_SCR_Wait(__scr_fifo_st* record);
// Back to the state at program start (tests).
void Script_Reset();
