// The performance screen of the garage: the shown mech's figures without editing anything (the
// assembly number and name, the attack and ammunition of its six weapon positions, a hexagonal
// chart and letter grades of six key values with an overall grade, the armour points and the
// player's emblem), from one computation of the spec values made when the screen opens.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"
#include "src/menu/mrkspec.h"

struct stMenuRK;

constexpr int MPERF_LAYOUT = 1054;
constexpr int MPERF_UNITS = 6;    // right back, left back, right arm, left arm, right spare, left spare
constexpr int MPERF_AXES = 6;     // firepower, defence, energy surplus, boost speed, cooling, range
constexpr int MPERF_GRADES = 7;   // the six axes and the overall grade
constexpr int MPERF_LEVELS = 6;   // grade letters 0-5
constexpr int MPERF_GRADE_TEX = 1011;
constexpr int MPERF_DATA_BLOCK = 9;  // entry of the menu data holding the grade tables

// Steps of the play function.
enum : int32_t { MPERF_STEP_START = 0, MPERF_STEP_LEAVE = 1, MPERF_STEP_MAIN = 2, MPERF_STEP_KEY_GUIDE = 3 };

// The screen's work block (menu memory 0).
struct stMperfWork {
  gptr<stMenuRK> mech;
  int32_t player;
  int32_t step;
  int32_t frame;        // frames of the leaving step
  int32_t emblemTex;    // single texture handle, -1 none
  gptr<stMobj> titlePlate, titleNo, titleName;
  gptr<stMobj> unitPlate[MPERF_UNITS];
  gptr<stMobj> unitName[MPERF_UNITS];
  gptr<stMobj> label[MPERF_UNITS][2];
  gptr<stMobj> value[MPERF_UNITS][2];
  gptr<stMobj> graphPlate[2];
  gptr<stMobj> apPlate, apLabel, apValue, heading;
  gptr<stMobj> graphLabel[MPERF_GRADES];
  gptr<stMobj> grade[MPERF_GRADES];
  gptr<stMobj> emblem;
  int8_t level[MPERF_AXES];  // 0-5, 6 below every threshold
  int8_t overall;            // 0-5
  uint8_t pad;
  stRkSpec spec;
};
static_assert(sizeof(stMperfWork) <= 432);

// What the screen object holds.
struct stMperfSys {
  gptr<stMperfWork> work;
};

extern const char* const __CreateParamWindow_names[MPERF_UNITS];
extern const char* const __CreateGraphWindow_names[2];
extern const int32_t __CreateGraphWindow_ids[MPERF_GRADES];
extern const int32_t __DrawGraph_hex[MPERF_AXES][2];
extern const int32_t __DrawGraph_order[MPERF_AXES + 1];
extern const uint32_t mperf_grade_colour[MPERF_LEVELS];

// The screen (after the garage) of player's shown mech; the second argument is not used. Null when
// the pool or menu memory is full.
stMobj* DF_MPERF_NewSystem(stMobj* garage, int unused, int player, stMenuRK* mech);

// ---- the grade rules, on the thresholds of the menu data ----
// The six values of the chart's axes.
void mperf_axis_values(const stRkSpec& spec, int32_t out[MPERF_AXES]);
// The level of a value on its axis: the first of the six thresholds (falling order) it reaches, 6
// when it reaches none.
int mperf_level(int axis, int32_t value);
// The overall grade 0-5 of six axis levels.
int mperf_overall(const int8_t level[MPERF_AXES]);
// The chart point of an axis at a level (0-6).
void mperf_chart_point(int axis, int level, int32_t* x, int32_t* y);
