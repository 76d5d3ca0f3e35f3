// The status record of each view and the HUD's colour, texture and command-list tables.
//
// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

// ---- boot tables ----
// HUD colours: 20 x RGBA (128 = full, opaque).
extern int32_t STA2_RGBA[20][4];
// HUD textures: 16 GS TEX0 values.
extern uint64_t STA2_TEXTURE[16];
extern uint8_t rkstat_anim__S__src_stat_gauge[112];
extern uint8_t syserr_anim__S__src_stat_gauge[176];

// The command lists of the boot executable (8-byte command words).
constexpr int DRAW_STAT_A_WORDS = 249, DRAW_STAT_B_WORDS = 246, DRAW_STAT_S_WORDS = 378,
              DRAW_STAT_ACO1_WORDS = 80, DRAW_STAT_BCO1_WORDS = 41;
extern uint64_t draw_stat_a[DRAW_STAT_A_WORDS];
extern uint64_t draw_stat_aco1[DRAW_STAT_ACO1_WORDS];
extern uint64_t draw_stat_b[DRAW_STAT_B_WORDS];
extern uint64_t draw_stat_bco1[DRAW_STAT_BCO1_WORDS];
extern uint64_t draw_stat_s[DRAW_STAT_S_WORDS];

// ---- the status record ----
// Routine of a training-state slot (HUD opcode 52), called with its slot number.
using GaugeTrainingFn = void(int slot);

struct StTrainingTrend;

// Per-record statistics (kept by the per-frame update; no HUD command reads them).
struct GaugeStatBlockSt {
  int32_t missLockTime;
  int32_t frames;
  int32_t restTime;
  gptr<StTrainingTrend> trainingTrend;
  int32_t bladeKills;
  float heatMean;
  int32_t heatMeanFrames;
  int32_t heatPeak;
  int32_t destroyedEnemies;
  int32_t best[7];
  int32_t frozen;
};

struct GaugeInfoSt {
  uint32_t dispFlags;        // HUD opcodes 27-29; bit 7 altimeter; bit 8 survives a clear
  int32_t mech;              // -1 none
  int8_t makerCode;          // head maker, -1 none
  uint8_t radarKind;         // 0-3
  uint16_t stateWord;        // the mech's state word; bit 3 low AP
  int32_t ap;                // (AP + 3) / 4
  float heading;             // radians in [-pi, pi]
  float speed;
  int32_t heat;              // 0-9999
  int32_t restMinutes, restSeconds;
  int32_t outTemp;           // -99..999
  float remnantRatio;        // 0-1
  int16_t extCount;          // -2 no extension, -1 nothing to count
  int16_t eobAmmo;           // orbit weapon
  float energyRatio;         // or -1
  float lowEnergyRatio;
  int32_t energyPeak;
  int32_t mainColor[4];
  int32_t extColor[4];
  int32_t eobColor[4];
  int32_t interceptColor[4];
  int16_t leaveBlink, leaveVoice;
  int16_t lamp[7];
  int16_t lampVoice[7];
  int16_t sysErr[11];
  gptr<void> lockTarget;
  uint16_t noTargetFrames;
  uint16_t targetPhase;      // 0-24
  uint8_t targetWepKind[4];
  uint16_t targetWepCount[4];
  uint8_t targetLeftKind;
  uint8_t design;            // bit 0 core kind not 1; bits 4-7 cockpit view
  uint16_t targetLeftCount;
  uint16_t leaveInterval;    // 18-42 frames
  uint8_t eobKind;           // core function 0-3
  int8_t interceptTimer;     // -1 none
  int32_t hangerColor[4];
  float jam;
  uint16_t noise;            // 0-9999
  int8_t hangerTimer;        // -1 none
  uint16_t heatLimit;
  uint8_t overheat;
  uint8_t radarFlag;
  int16_t sysErrVoice, energyVoice;
  gptr<GaugeTrainingFn> training[5];
  GaugeStatBlockSt stats;
};
static_assert(offsetof(GaugeInfoSt, mainColor) == 60);
static_assert(offsetof(GaugeInfoSt, lockTarget) == 180);
static_assert(offsetof(GaugeInfoSt, training) == 240);
static_assert(sizeof(GaugeInfoSt) == 328);

// One record per view.
extern GaugeInfoSt ginfo[2];
