// What the sortie's radio window took, for tests of the code that shows operator messages.
#pragma once
#include <string>
#include <vector>

#include "src/gfx/model.h"
#include "src/main/commsg.h"
#include "src/rk/rkctrl.h"
#include "src/stat/msgwnd.h"

// Runs step with a free radio window and, when mech 0 has no body, a stand-in body, so that the
// operator speaks (his first voice set numbers message id as base + id - 1); returns the operator
// message the window took as "ShowCom(id)", nothing when none opened. The window may take one
// message: later ones of the same step find it busy.
template <class Step>
std::vector<std::string> msgwnd_com_step(Step step) {
  static StModel body;
  const bool lend = !g_rk[0].body;
  if (lend) g_rk[0].body = &body;
  MsgWnd_Clear();
  step();
  if (lend) g_rk[0].body = nullptr;
  const MsgWndSt& w = s_msgwndSortie;
  if (w.state != MSGWND_OPENING || w.kind != 1) return {};
  return {"ShowCom(" + std::to_string(w.voice - s_tblSoundIdTop[0][0] + 1) + ")"};
}
