// A computer-pilot slot for the operation tests: slot 0 driving mech `own` (0 or 2; mech 0's body
// model is the first player's), mech 1 as a possible target, pilot data cleared, and one operation manager
// set up from a record of the chosen kind through the operation table.
#pragma once
#include <cstring>

#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/menu/comdata.h"
#include "src/rk/rkctrl.h"

struct ComOpRig {
  // Globals: their addresses fit the game's 32-bit pointers.
  static inline StModel body{}, tbody{}, pbody{};
  static inline stOpData rec{};
  static inline stComOpMng mng{};
  RkPlayerSt *m = nullptr, *t = nullptr;
  stComInfo* c = nullptr;

  void init(int own = 0) {
    Com_Reset();
    std::memset(ComData, 0, sizeof ComData);
    for (int i = 0; i < 4; ++i) RkInst_Init(i);
    body = StModel{};
    tbody = StModel{};
    pbody = StModel{};
    m = &g_rk[own];
    if (own != 0) {
      g_rk[0].body = &pbody;
      pbody.kind = MODEL_KIND_MECH;
      pbody.msg_ctx = &g_rk[0];
      pbody.pos[3] = 1.0f;
    }
    t = &g_rk[1];
    m->body = &body;
    body.kind = MODEL_KIND_MECH;
    body.msg_ctx = m;
    body.pos[3] = 1.0f;
    t->body = &tbody;
    tbody.kind = MODEL_KIND_MECH;
    tbody.msg_ctx = t;
    tbody.pos[3] = 1.0f;
    m->asmp.asm_flags = 1;  // can jump
    c = &com_info[0];
    c->slot = 0;
    c->kind = 0;
    c->driven = m;
    c->data = com_data(0);
    comp = c;
    com_rkp = m;
    FRAME = 0;
  }
  // Own position (the slot's and the body model's).
  void at(float x, float y, float z) {
    const float p[4] = {x, y, z, 1.0f};
    std::memcpy(c->pos, p, sizeof p);
    std::memcpy(c->prev_pos, p, sizeof p);
    std::memcpy(body.pos, p, sizeof p);
  }
  void target(float x, float y, float z) {
    c->target = &tbody;
    tbody.pos[0] = x, tbody.pos[1] = y, tbody.pos[2] = z;
    const float dx = x - c->pos[0], dz = z - c->pos[2];
    c->dist_xz = __builtin_sqrtf(dx * dx + dz * dz);
  }
  // A manager for a record of `kind` with the given parameter bytes at record offset 16.
  stComOpMng* op(uint8_t kind) {
    rec = stOpData{};
    rec.kind = kind;
    return &mng;
  }
  template <class T>
  void param(int offset, T v) {
    std::memcpy(rec.param + offset - 16, &v, sizeof v);
  }
  // Sets the manager up once the parameters are written.
  stComOpMng* start() {
    COMOP_InitManage(&mng, &rec);
    return &mng;
  }
  template <class W>
  W* work() {
    return reinterpret_cast<W*>(mng.work);
  }
  float nosel() { return mng.value_nosel(&mng, mng.work); }
  float sel() { return mng.value_sel(&mng, mng.work); }
  int select() { return mng.select ? mng.select(&mng, &rec, mng.work) : 1; }
  void operate() { mng.operate(&mng, mng.work); }
};
