// The steps the versus lobby screens (rules, teams, mech set-up, wait screens) share. Each screen
// keeps them in its own work record; the fields they touch carry the same names in every record
// (counter, step, linkStopped, parentWork), so one template serves them all.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mobj.h"
#include "src/menu/mstr.h"
#include "src/menu/mview.h"
#include "src/menu/mvs.h"
#include "src/menu/mvse.h"

constexpr int MVS_FADE_FRAMES = 6;      // a screen's objects fade in or out over this many frames
constexpr int MVS_REOPEN_COUNTER = 15;  // frames a screen waits when it comes back after a child

// A lobby screen starts with no request from an earlier one pending on the form.
inline void mvs_form_flags_reset(StPlayInfo& f) {
  f.state = 0;
  f.returnRequest = 0;
  f.linkFailure = 0;
  f.setupConfirmed = 0;
  f.r34[0] = 0;
}

// The situation-window slot a child screen finds at the start of its parent's work; null when
// the screen has no parent work.
template <class W>
gptr<StMvsSituation>* mvs_parent_situation(W& w) {
  return reinterpret_cast<gptr<StMvsSituation>*>(w.parentWork.get());
}

// The wait of a screen that came back after a child: true once the counter has run down.
template <class W>
bool mvs_reopen_waited(W& w) {
  if (w.counter <= 0) return true;
  --w.counter;
  return false;
}

// The start of a fade-in: the reopen wait, two frames, then the end of the view motion; true once
// the screen may show its objects.
template <class W>
bool mvs_fade_in_ready(W& w) {
  if (!mvs_reopen_waited(w)) return false;
  if (w.step < 2) {
    ++w.step;
    return false;
  }
  return !MViewp || DF_MVIEW_MotionSync(MViewp);
}

// Back to the fade-in after a child, resuming at `step`.
template <class W>
void mvs_reopen(stMobj* o, W& w, int step, void (*fadeIn)(stMobj*)) {
  w.step = decltype(w.step)(step);
  w.counter = MVS_REOPEN_COUNTER;
  o->state = MOBJ_FADE_IN;
  o->play = fadeIn;
}

// The frames of a fade-out: true once they have passed.
template <class W>
bool mvs_fade_out_waited(W& w) {
  if (w.counter >= MVS_FADE_FRAMES) return true;
  ++w.counter;
  return false;
}

// A screen's child at the dispatch: -1 while it runs; else it is deleted and the result says
// whether there was one (1) or not (0).
template <class W>
int mvs_child_end(W& w) {
  stMobj* c = w.child;
  if (c && c->state != MOBJ_FINISHED) return -1;
  if (c) MobjRequestDelete(c);
  w.child = nullptr;
  return c ? 1 : 0;
}

// The link failed or versus ends: the link is stopped and destroyed, once.
template <class W>
void mvs_link_down(W& w) {
  if (!w.linkStopped) mvse_link_stop(1);
  w.linkStopped = 1;
}

// A link failure's dialog (a notice without buttons) and the link taken down.
template <class W>
void mvs_link_failure(W& w, int text) {
  DF_MDIALOG_Open(5, DF_MSTR_GetInfo(MenuMng.language, 1, text), nullptr, 0, 0, 0, 0, 0);
  mvs_link_down(w);
}
