/*
 * Steps up to four full-screen fades and draws each visible one as a blended rectangle over the
 * picture. DF_FADE_SetProc arms a record as requested; DF_FADE_Exec then runs its control
 * procedure, and the timed ones take it through running and finished to stopped while they set its
 * alpha. DF_FADE_Draw paints the records left visible. The calls share s_FadeMng, and DF_FADE_Init
 * comes first because it sets the count and the callbacks.
 */
#include "src/stat/fade.h"

#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "src/gfx/libgs.h"

FadeMngSt s_FadeMng;
// DF_FADE_SetProc indexes this table with the FADE_PROC_ values, so the order must match that
// enum.
gptr<void(__fade_st*)> s_pFadeProcTab[FADE_PROCS + 1] = {
    __FADE_CtrlNormal, __FADE_CtrlPause, __FADE_CtrlFadeIn, __FADE_CtrlFadeOut, __FADE_CtrlBlackOut, nullptr};

namespace {
void set_colour(__fade_st* f, int r, int g, int b, int a) {
  f->colour[0] = r;
  f->colour[1] = g;
  f->colour[2] = b;
  f->colour[3] = a;
}

int active() { return s_FadeMng.count < 0 ? 0 : s_FadeMng.count; }

// The shared start of the timed procedures: false when the step is over.
bool timed_step(__fade_st* f, int startAlpha) {
  if (f->state == FADE_STOPPED) return false;
  // A finished record becomes stopped one step later; until then DF_FADE_SetProc refuses it as
  // busy.
  if (f->state == FADE_FINISHED || f->state == FADE_IDLE) {
    f->state = FADE_STOPPED;
    return false;
  }
  if (f->state == FADE_REQUESTED) {
    set_colour(f, 0, 0, 0, startAlpha);
    f->visible = 1;
    f->state = FADE_RUNNING;
    f->counter = 0;
  }
  ++f->counter;
  return true;
}
}  // namespace

void __FADE_CtrlNormal(__fade_st* f) { f->state = FADE_STOPPED; }

void __FADE_CtrlPause(__fade_st* f) {
  if (f->state != FADE_REQUESTED) return;
  set_colour(f, 0, 0, 0, 63);
  f->visible = 1;
  f->state = FADE_STOPPED;
}

void __FADE_CtrlFadeIn(__fade_st* f) {
  if (!timed_step(f, 128)) return;
  // The counter is already 1 on the first step: over 4 frames alpha runs 96, 64, 32, 0. With 0
  // frames the division is skipped and the fade finishes at once.
  f->colour[3] = f->frames ? int((1.0f - float(f->counter) / float(f->frames)) * 128.0f) : 128;
  if (f->counter >= f->frames) {
    f->colour[3] = 0;
    f->state = FADE_FINISHED;
  }
}

void __FADE_CtrlFadeOut(__fade_st* f) {
  if (!timed_step(f, 0)) return;
  // Over 4 frames alpha runs 32, 64, 96, 128. The record stays visible afterwards, so the picture
  // remains covered.
  f->colour[3] = f->frames ? int(float(f->counter) / float(f->frames) * 128.0f) : 0;
  if (f->counter >= f->frames) {
    f->colour[3] = 128;
    f->state = FADE_FINISHED;
  }
}

void __FADE_CtrlBlackOut(__fade_st* f) {
  if (!timed_step(f, 128)) return;
  // Alpha holds at 128 until the last step: with 3 frames, two steps are black and the third
  // clears it.
  if (f->counter >= f->frames) {
    f->colour[3] = 0;
    f->state = FADE_FINISHED;
  }
}

void __FADE_DrawNormal(__fade_st* f) {
  if (!f->visible) return;
  yrbo_rq_tag(1, 0, 5, 7, 7, 7);
  GS_NewList();
  GS_SetALPHA_1(0, 1, 0, 1, 0);
  // Depth testing is set to always pass, so the fade covers the scene whatever its Z values.
  GS_SetTEST_1(0, 0, 0, 0, 0, 0, 1, 1);
  GS_SetRGBA(f->colour[0], f->colour[1], f->colour[2], f->colour[3]);
  GS_DrawSpriteS(0, 0, 512, 448);
  GS_FlushList();
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

void DF_FADE_Init(int count) {
  // Only four records exist.
  if (count > FADE_RECORDS) {
    plat_log("stat: DF_FADE_Init: %d fades, 4 used\n", count);
    count = FADE_RECORDS;
  }
  s_FadeMng = FadeMngSt{};
  s_FadeMng.count = int8_t(count);
  for (__fade_st& f : s_FadeMng.fade) {
    f.state = FADE_STOPPED;
    f.draw = __FADE_DrawNormal;
    f.control = __FADE_CtrlNormal;
  }
}

int DF_FADE_SetProc(int n, int proc, int frames) {
  if (n < 0 || n >= FADE_RECORDS || proc < 0 || proc >= FADE_PROCS) return -1;
  __fade_st& f = s_FadeMng.fade[n];
  if (f.state >= FADE_REQUESTED && f.state <= FADE_FINISHED) return -1;
  f.proc = proc;
  f.control = s_pFadeProcTab[proc];
  f.frames = uint16_t(frames);
  f.counter = 0;
  f.state = FADE_REQUESTED;
  // Hidden until the next DF_FADE_Exec lets the procedure set its starting colour.
  f.visible = 0;
  return 0;
}

void DF_FADE_Exec() {
  for (int i = 0; i < active(); ++i)
    if (s_FadeMng.fade[i].control) s_FadeMng.fade[i].control(&s_FadeMng.fade[i]);
}

void DF_FADE_Draw() {
  for (int i = 0; i < active(); ++i)
    if (s_FadeMng.fade[i].draw) s_FadeMng.fade[i].draw(&s_FadeMng.fade[i]);
}

int DF_FADE_IsStop(int n) {
  if (n < 0 || n >= FADE_RECORDS) return 0;
  const uint8_t s = s_FadeMng.fade[n].state;
  return s == FADE_IDLE || s == FADE_FINISHED || s == FADE_STOPPED;
}

void DF_FADE_Stop(int n) {
  if (n < 0 || n >= FADE_RECORDS) return;
  __fade_st& f = s_FadeMng.fade[n];
  switch (f.proc) {
    case FADE_PROC_NORMAL: f.visible = 0; break;
    case FADE_PROC_PAUSE: f.visible = 1; set_colour(&f, 0, 0, 0, 63); break;
    case FADE_PROC_IN: f.visible = 1; set_colour(&f, 0, 0, 0, 128); break;
    case FADE_PROC_OUT: f.visible = 1; set_colour(&f, 255, 255, 255, 128); break;
    default: break;
  }
  f.state = FADE_STOPPED;
}
