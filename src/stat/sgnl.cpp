/*
 * Steps each mech's start and end pictures through their states and draws them. DF_SGNL_Proc
 * advances a record by one frame: ready leads to go and then to none, while win, lose and draw
 * lead to ended. DF_SGNL_Draw only reads the record, so the two calls share the state and its
 * counter. Starting an end picture also sets gaugeOff, which makes the status update wipe that
 * view's record until DF_SGNL_Init clears it.
 */
#include "src/stat/sgnl.h"

#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "src/gfx/libgs.h"
#include "src/main/loopsortie.h"
#include "src/sfx/effects.h"
#include "src/stat/gauge.h"
#include "src/stat/numdraw.h"
#include "src/stat/stattex.h"

alignas(16) int32_t lose_spr__S__src_stat_sgnl[LOSE_GLYPHS][4];
alignas(16) uint8_t ready_spr__S__src_stat_sgnl[256];
alignas(16) int32_t win_spr__S__src_stat_sgnl[WIN_GLYPHS][4];

SgnlSt sgnl[SGNL_RECORDS];
int32_t s_isControlOff;

namespace {
const int32_t win_stat[4] = {SGNL_ST_WIN, SGNL_ST_LOSE, SGNL_ST_DRAW, SGNL_ST_OUT};

// Bounds check for the indexed calls: a bad index is logged and gives null, which each caller must
// test.
SgnlSt* record(int i, const char* who) {
  if (i >= 0 && i < SGNL_RECORDS) return &sgnl[i];
  plat_log("stat: %s: no signal %d\n", who, i);
  return nullptr;
}

void tex0(int n) { GS_SetTEX0_1(uint32_t(STA2_TEXTURE[n]), uint32_t(STA2_TEXTURE[n] >> 32)); }

// Alpha of an end picture: full for 240 frames, then fading out over 120.
int end_alpha(int c) {
  if (c < 240) return 128;
  // At count 300 the alpha is 128 - 60 * 128 / 120 = 64.
  if (c < 360) return 128 - (c - 240) * 128 / 120;
  return 0;
}

// Fades over the 120 frames of each picture: at count 30 an alpha of 128 becomes 90 * 128 / 120 =
// 96.
void draw_start(const SgnlSt& s) {
  const int32_t* c = STA2_RGBA[7];
  // The colour comes from a disc table: the product wraps as the console's 32-bit multiply does.
  GS_SetRGBA(c[0], c[1], c[2], int32_t(uint32_t(120 - s.counter) * uint32_t(c[3])) / 120);
  tex0(3);
  if (s.state == SGNL_READY) DF_RKSTAT_DrawSprite(s.cx - 60, s.cy - 12, 0.0f, 39.0f, 120, 24);
  else DF_RKSTAT_DrawSprite(s.cx - 64, s.cy - 20, 0.0f, 0.0f, 128, 40);
}

void draw_end(const SgnlSt& s) {
  struct Picture {
    int dx, dy;
    const char* text;
    bool win;
    int colour;
  };
  // Indexed by state minus SGNL_ST_WIN, so the order must follow the enum. Each character is a
  // glyph number counted from '0'; ':' follows '9' and so means glyph 10.
  static const Picture pictures[4] = {{-96, -32, "012", true, 7},
                                      {-96, -24, "0123", false, 8},
                                      {-96, -24, "4567", false, 9},
                                      {-120, -24, "8592:", false, 8}};
  const Picture& p = pictures[s.state - SGNL_ST_WIN];
  const int e = end_alpha(s.counter);
  StatTex_LoadWinLoseTexture();
  tex0(15);
  if (s.state == SGNL_ST_OUT) {
    GS_SetTEST_1(0, 0, 0, 0, 0, 0, 0, 1);
    if (e == 0) return;
  }
  const int32_t(*table)[4] = p.win ? win_spr__S__src_stat_sgnl : lose_spr__S__src_stat_sgnl;
  const int count = p.win ? WIN_GLYPHS : LOSE_GLYPHS;
  const int x = s.cx + p.dx, y = s.cy + p.dy;
  // Darken the scene behind the picture, then add the picture's colour on top.
  const int32_t* dark = STA2_RGBA[3];
  GS_SetRGBA(dark[0], dark[1], dark[2], e);
  // First pass: the source, scaled by its alpha, is subtracted from the frame. The second pass
  // swaps the first two selectors and adds instead.
  GS_SetALPHA_1(2, 0, 0, 1, 0);
  DF_RKSTAT_DrawNumber2(x, y, p.text, table, count, '0');
  const int32_t* light = STA2_RGBA[p.colour];
  GS_SetRGBA(light[0], light[1], light[2], e);
  GS_SetALPHA_1(0, 2, 0, 1, 0);
  DF_RKSTAT_DrawNumber2(x, y, p.text, table, count, '0');
}
}  // namespace

// Also zeroes the centres, so DF_SGNL_SetCenter has to come after this.
void DF_SGNL_Init(int) {
  s_isControlOff = 0;
  for (SgnlSt& s : sgnl) s = SgnlSt{};
}

void DF_SGNL_SetCenter(int i, int x, int y) {
  if (SgnlSt* s = record(i, "DF_SGNL_SetCenter")) {
    s->cx = x;
    s->cy = y;
  }
}

// Leaves the counter alone and relies on DF_SGNL_Init, or DF_SGNL_Proc in the none state, having
// put it at 0.
void DF_SGNL_StartReadGo(int i) {
  if (SgnlSt* s = record(i, "DF_SGNL_StartReadGo")) s->state = SGNL_READY;
}

int DF_SGNL_StartWinLose(int i, int kind) {
  SgnlSt* s = record(i, "DF_SGNL_StartWinLose");
  if (!s) return 0;
  if (kind < 0 || kind > 3) {
    plat_log("stat: DF_SGNL_StartWinLose: no picture %d\n", kind);
    return 0;
  }
  // An end picture starts from nothing, from "go" or over "out", never over another end picture.
  if (s->state == win_stat[kind]) return 0;
  // Ready is refused too, so a caller who gets 0 then has to ask again once "go" has begun.
  if (s->state != SGNL_NONE && s->state != SGNL_GO && s->state != SGNL_ST_OUT) return 0;
  s->state = kind + SGNL_ST_WIN;
  s->counter = 0;
  s->gaugeOff = 1;
  return 1;
}

void DF_SGNL_Proc(int i) {
  SgnlSt* s = record(i, "DF_SGNL_Proc");
  if (!s || s_isControlOff) return;
  switch (s->state) {
    case SGNL_NONE: s->counter = 0; break;
    case SGNL_READY:
    case SGNL_GO:
      // The old count is compared, so the change comes on the 120th call, when it is 119.
      if (s->counter++ >= SGNL_START_FRAMES - 1) {
        s->state = s->state == SGNL_READY ? SGNL_GO : SGNL_NONE;
        s->counter = 0;
      }
      break;
    case SGNL_ST_WIN:
    case SGNL_ST_LOSE:
    case SGNL_ST_DRAW:
      if (s->counter++ >= SGNL_END_FRAMES - 1) s->state = SGNL_ENDED;
      break;
    case SGNL_ST_OUT:
      // Out has no following state: the counter stops at 361 and the record waits for another end
      // picture.
      if (s->counter <= SGNL_END_FRAMES - 1) ++s->counter;
      break;
    default: break;
  }
}

void DF_SGNL_Draw(int i) {
  SgnlSt* s = record(i, "DF_SGNL_Draw");
  if (!s) return;
  yrbo_rq_tag(1, 0, 5, 5, 5, 7);
  // Turning control off hides the picture and stops its counter, so it later resumes where it was.
  if (!s_isControlOff && s->state != SGNL_NONE) {
    const bool start = s->state == SGNL_READY || s->state == SGNL_GO;
    const bool end = s->state >= SGNL_ST_WIN && s->state <= SGNL_ST_OUT;
    if (start || end) {
      yrbo_rq_tag(1, 0, 5, 5, 5, 7);
      GS_NewList();
      GS_SetTEST_1(0, 0, 0, 0, 0, 0, 1, 1);
      GS_SetALPHA_1(0, 1, 0, 1, 0);
      GS_SetCLAMP_1(1, 1, 0, 0, 0, 0);
      if (start) draw_start(*s);
      else draw_end(*s);
      GS_FlushList();
      yrbo_rq_tag(2, 0, 0, 0, 0, 0);
      // The picture's upload took the HUD's texture memory.
      if (end) DF_RKST2_ReloadTMX(1);
    }
  }
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

int DF_SGNL_IsGaugeOff(int i) {
  const SgnlSt* s = record(i, "DF_SGNL_IsGaugeOff");
  return s ? s->gaugeOff : 0;
}

// Out does not count as ended, so one mech left in it holds the result at 0. With no players the
// result is 1.
int DF_SGNL_IsEndAll() {
  const int n = NowPlayerNum < SGNL_RECORDS ? NowPlayerNum : SGNL_RECORDS;
  for (int i = 0; i < n; ++i)
    if (sgnl[i].state != SGNL_ENDED) return 0;
  return 1;
}

int DF_SGNL_SetControl(int on) {
  s_isControlOff = on == 0 ? 1 : 0;
  return s_isControlOff;
}
