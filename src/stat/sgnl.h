// The large start and end pictures of a sortie ("ready", "go", win, lose, draw, out), one per mech.
//
// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
// A size marked "provisional" is not fixed by any description yet; the module that
// gives the table its type settles it.
#pragma once
#include <cstdint>

// Glyphs {u, v, width, height} of the end pictures: win "0"-"2", lose/draw/out "0"-"?".
constexpr int WIN_GLYPHS = 3, LOSE_GLYPHS = 16;
extern int32_t win_spr__S__src_stat_sgnl[WIN_GLYPHS][4];
extern int32_t lose_spr__S__src_stat_sgnl[LOSE_GLYPHS][4];
extern uint8_t ready_spr__S__src_stat_sgnl[256];  // provisional

enum : int32_t {
  SGNL_NONE = 0,
  SGNL_READY = 1,
  SGNL_GO = 2,
  SGNL_ST_WIN = 3,
  SGNL_ST_LOSE = 4,
  SGNL_ST_DRAW = 5,
  SGNL_ST_OUT = 6,
  SGNL_ENDED = 7,
};
constexpr int SGNL_RECORDS = 4;
// Frames of ready and go, and of an end picture (full for 240, fading for 120).
constexpr int SGNL_START_FRAMES = 120, SGNL_END_FRAMES = 361;

struct SgnlSt {
  int32_t cx, cy;
  int32_t counter;
  int32_t state;
  uint8_t gaugeOff;  // 1 once an end picture started
};
extern SgnlSt sgnl[SGNL_RECORDS];
extern int32_t s_isControlOff;

void DF_SGNL_Init(int split);
void DF_SGNL_SetCenter(int i, int x, int y);
void DF_SGNL_StartReadGo(int i);
// kind 0 win, 1 lose, 2 draw, 3 out; 1 when started.
int DF_SGNL_StartWinLose(int i, int kind);
void DF_SGNL_Proc(int i);
void DF_SGNL_Draw(int i);
int DF_SGNL_IsGaugeOff(int i);
int DF_SGNL_IsEndAll();
// Returns the new s_isControlOff.
int DF_SGNL_SetControl(int on);
