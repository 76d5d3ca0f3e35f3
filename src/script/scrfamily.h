// The command families that event jobs and scripts run: one table of command procedures per
// family, entry 0 unused. The family entry points themselves are declared with the event manager.
#pragma once
#include <cstdint>

#include "src/event/evmng.h"

// Table sizes (entry 0 included).
constexpr int SCRSYS_ENTRIES = 39, SCRRK_ENTRIES = 34, SCRCHARA_ENTRIES = 34, SCRSND_ENTRIES = 32;
constexpr int SCRMSG_CMDS = 6, SCRCMD_ENTRIES = 10;

// Argument k of a record as the commands read it: the float value truncated and saturated to the
// 32-bit range (NaN reads 0), or to 0..255 where a byte is wanted.
int32_t Scr_ArgInt(const __scr_fifo_st* record, int k);
uint8_t Scr_ArgByte(const __scr_fifo_st* record, int k);

// The carried commands.
void __scrsys_GaugeOnOff(__scr_fifo_st* record);
void __scrsys_MissionEnd(__scr_fifo_st* record);
void __scrsys_CondChange(__scr_fifo_st* record);
void __srcrk_SetRkCtrlOnOff(__scr_fifo_st* record);
void __srcrk_RkZeroVelocity(__scr_fifo_st* record);
void __srcrk_RkDeadMissonStop(__scr_fifo_st* record);
void __srcchara_EneAllOnOff(__scr_fifo_st* record);
void __srcchara_AllEneThinkOnOff(__scr_fifo_st* record);
void __scrsnd_VsMapBgmRandPlayBack(__scr_fifo_st* record);
void __scrsnd_ADSPlayBack(__scr_fifo_st* record);
void __scrsnd_ADSRandPlayBack(__scr_fifo_st* record);
void __scrmsg_PlaybackComMessage(__scr_fifo_st* record);
void __scrcmd_EventDelete(__scr_fifo_st* record);
void __scrcmd_EventEntry(__scr_fifo_st* record);

// What the commands need of neighbours not built here: the stage conditions and the enemies.
int Cond_Set(int element, int curve, int from, int to, int length);
void Cond_SetNowCond(int element, int condition);
void Cond_Run(int mode, int on);

// Back to the state at program start (tests): the damaged-data warnings are given again.
void ScrFamily_Reset();
