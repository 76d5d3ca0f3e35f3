// A computer pilot's decision-tree blob as the mission files and the arena builder hand it over:
// the blob placed in slot 0's pilot data, the slot set up on a mech with four weapons (check,
// relocation, manager set-up) and stepped for a few frames with and without a target, then set
// up a second time on the already relocated blob.
#include <cstring>

#include "lib/libc/libc.h"
#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/menu/comdata.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkwep.h"
#include "tests/fuzz/fuzz.h"

namespace {
StModel g_body, g_target;

void mech() {
  RkInst_Init(0);
  RkPlayerSt& m = g_rk[0];
  m.eye_handle = 0xFF;
  m.body = &g_body;
  m.energy = m.energy_max = 100;
  m.asmp.weapon_count = 4;
  const uint8_t pos[4] = {0, 1, WEP_POS_INSIDE, WEP_POS_ARMS};
  const uint32_t part[4] = {3, 43, 103, 5};
  for (int i = 0; i < 4; ++i) {
    _weapon_st& w = m.asmp.weapon[i];
    w.position = pos[i];
    w.kind = uint8_t(i);
    w.part_id = part[i];
    w.ammo = 20;
    w.magazine = 40;
    w.range = 150.0f;
    w.lock_on = uint8_t(i);
    m.weapon[i].params = &w;
  }
}

// The route seeker of operation kind 10 is not carried: reaching it ends the program by design.
// Such operations are stepped as ones that never choose themselves.
constexpr uint8_t OP_SEEK_ROUTE = 10;
float never(stComOpMng*, void*) { return 0.0f; }
void idle(stComOpMng*, void*) {}
void without_seeker(stComInfo* c) {
  if (!c || !c->opmng) return;
  for (int i = 0; i < c->op_num; ++i) {
    stComOpMng& m = c->opmng.get()[i];
    if (!m.rec || m.rec->kind != OP_SEEK_ROUTE) continue;
    m.value_nosel = m.value_sel = never;
    m.operate = idle;
    m.select = nullptr;
    m.end = nullptr;
  }
}
}  // namespace

FUZZ_TARGET(comtree) {
  Com_Reset();
  ps2_srand(1);
  std::memset(ComData, 0, sizeof ComData);
  std::memcpy(com_data(0)->tree, data, size < size_t(COM_TREE_BYTES) ? size : size_t(COM_TREE_BYTES));
  std::memset(static_cast<void*>(&g_body), 0, sizeof g_body);
  std::memset(static_cast<void*>(&g_target), 0, sizeof g_target);
  g_target.kind = MODEL_KIND_OBJECT;
  g_target.pos[0] = 40.0f;
  g_target.pos[2] = 60.0f;
  mech();
  for (int pass = 0; pass < 2; ++pass) {
    without_seeker(ComInit(0, 0, &g_rk[0]));
    for (int f = 0; f < 8; ++f) {
      FRAME = 60 * f;
      g_body.pos[0] = float(f);
      DF_ComInKey(0);
    }
  }
  Com_Reset();
  return 0;
}
