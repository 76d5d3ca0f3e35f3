// The paint, colour and weapon colour screens on the booted menu: scripted presses on pad 1,
// frame stepping until a menu object reaches a state, and part models preloaded so that a part
// preview reads no file.
#pragma once
#include <cstdint>

#include "src/menu/m_rk.h"
#include "src/menu/mmd.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "tests/support/menu_driver.h"

class PaintScreenTest : public MenuDriverTest {
 protected:
  // Pad 1 with `button` on its count-th held frame (the first one also sets its repeat bit).
  static stMPad pads_with(int button, int count = 1) {
    stMPad p{};
    p.hold[button] = uint8_t(count);
    if (count == 1) p.repeat[button / 8] |= uint8_t(1u << (button % 8));
    return p;
  }
  void press(int button) {
    stMPad pads[2] = {pads_with(button), {}};
    frame(pads);
  }
  void run(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Frames until o reaches state, at most limit (run_limit_ when not given); whether it did.
  bool run_until(stMobj* o, uint8_t state, int limit) {
    for (int i = 0; i < limit && o->state != state; ++i) frame();
    return o->state == state;
  }
  bool run_until(stMobj* o, uint8_t state) { return run_until(o, state, run_limit_); }
  // Part previews find their model data loaded (and held by a model of its own, so that it
  // stays when a preview goes): no part file is read.
  static void preload(const stMenuRK* m) {
    for (int i = 0; i < M_RK_PARTS; ++i) {
      const int no = m->partNo[i];
      stMMDSlot* s = no % 1000 ? DF_MMD_GetMMD(1, no) : nullptr;
      if (no % 1000 && !s && (s = DF_MMD_GetNewMMD(nullptr))) {
        s->kind = 1;
        s->id = no;
        s->dataSet = 1;
      }
      if (_stMModel* holder = s ? DF_MMODEL_GetNewModel(nullptr) : nullptr) holder->slot = s;
    }
  }

  int run_limit_ = 100;
};
