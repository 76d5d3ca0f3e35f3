#include "src/menu/mobj.h"

#include <cstring>

#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/menu/m_rk.h"
#include "src/menu/mdraw.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"

namespace {

int32_t s_helpPos[2];

bool is_slot(const stMobj* obj) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(obj);
  const uintptr_t top = MenuObjTopp.addr, end = MenuObjEndp.addr;
  return top && a >= top && a < end && (a - top) % sizeof(stMobj) == 0;
}

// The models of a model object go before its slot is cleared.
void release_models(stMobj* obj) {
  stMobjModel* m = obj->as<stMobjModel>();
  if (m->modelType == MOBJ_MODEL_MECH) {
    if (stMenuRK* copy = m->mechCopy) {
      // The connection block is its source mech's: the copy lets go of it before the reset.
      copy->connData = nullptr;
      DF_M_RK_Reset(copy);
      DF_MMM_Free(2, copy);
    }
    return;
  }
  // The model type of the object is the type of the data slots its models were bound to.
  auto del = m->modelType == MOBJ_MODEL_PART ? DF_MMODEL_DeleteModelAndMMD : DF_MMODEL_DeleteModel;
  for (int i = 0; i < m->childCount && i < 3; ++i) {
    if (m->children[i]) del(m->children[i]);
    m->children[i] = nullptr;
  }
  if (m->model) del(m->model);
  m->model = nullptr;
}

bool in_first_draw(uint8_t kind) { return kind != MOBJ_SPRITE2 && kind != MOBJ_STRING2 && kind != MOBJ_WINDOW2; }

// TEST_1, ALPHA_1 and CLAMP_1 for the flat objects, then the four priority rounds.
void draw_pass(bool first) {
  uint64_t* q = static_cast<uint64_t*>(DF_MDRAW_GetSPRBuff());
  if (q) {
    q[0] = 0x1000000000008003ull;  // GIF tag: NLOOP 3, EOP, PACKED, one register
    q[1] = 0xE;                    // A+D
    q[2] = 0x3000F;
    q[3] = 0x47;  // TEST_1: alpha test "not 0", depth test on, always passing
    q[4] = 0x44;
    q[5] = 0x42;  // ALPHA_1: (Cs - Cd) * As + Cd
    q[6] = 0;
    q[7] = 0x08;  // CLAMP_1
    DF_MDRAW_GIFKickSPR(q + 8);
  }
  stMobj* const top = MenuObjTopp;
  stMobj* const end = MenuObjEndp;
  for (int prio = 0; prio < 4; ++prio) {
    for (stMobj* o = top; o < end; ++o) {
      if ((o->flags & (MOBJ_USED | MOBJ_DRAWN)) != (MOBJ_USED | MOBJ_DRAWN)) continue;
      if (in_first_draw(o->kind) != first || ((o->flags & MOBJ_PRIO) >> MOBJ_PRIO_SHIFT) != prio) continue;
      if (o->draw) o->draw.get()(o);
    }
  }
}

void packet_pass(bool second) {
  stMobj* const end = MenuObjEndp;
  for (stMobj* o = MenuObjTopp; o < end; ++o) {
    if ((o->flags & (MOBJ_USED | MOBJ_DRAWN)) != (MOBJ_USED | MOBJ_DRAWN)) continue;
    if ((o->kind == MOBJ_MODEL2) != second) continue;
    if (o->packet) o->packet.get()(o);
  }
}

void fade(stMobj* obj, int out) {
  if (!obj) return;
  switch (obj->kind) {
    case MOBJ_SPRITE:
    case MOBJ_SPRITE2:
      __MOBJ_SpriteFade(obj, out);
      break;
    case MOBJ_STRING:
    case MOBJ_STRING2:
      __MOBJ_StringFade(obj, out);
      break;
    case MOBJ_NUMBER:
      __MOBJ_NumberFade(obj, out);
      break;
    case MOBJ_WINDOW:
    case MOBJ_WINDOW2:
      __MOBJ_WindowFade(obj, out);
      break;
    case MOBJ_MODEL:
    case MOBJ_MODEL2:
      __MOBJ_ModelFade(obj, out);
      break;
    default:
      break;
  }
}

}  // namespace

void* DF_MOBJ_Init(void* area) {
  stMobj* top = static_cast<stMobj*>(area);
  MenuObjTopp = top;
  MenuObjEndp = top + MOBJ_SLOTS;
  std::memset(top, 0, sizeof(stMobj) * MOBJ_SLOTS);
  return top + MOBJ_SLOTS;
}

stMobj* DF_MOBJ_GetNewObject(stMobj* after) {
  stMobj* const end = MenuObjEndp;
  stMobj* o = MenuObjTopp;
  if (!o) return nullptr;
  if (after) {
    if (!is_slot(after)) return nullptr;
    o = after + 1;
  }
  for (; o < end; ++o) {
    if (o->flags & MOBJ_USED) continue;
    std::memset(o, 0, sizeof *o);
    o->flags = MOBJ_USED | MOBJ_DRAWN;
    return o;
  }
  return nullptr;
}

int DF_MOBJ_Play() {
  int live = 0;
  // The end is read once: the pool does not move during a pass; objects created later in it
  // are reached by this same walk.
  stMobj* const end = MenuObjEndp;
  for (stMobj* o = MenuObjTopp; o < end; ++o) {
    if (!(o->flags & MOBJ_USED)) continue;
    if (o->flags & MOBJ_DELETE) {
      if (o->kind == MOBJ_MODEL || o->kind == MOBJ_MODEL2) release_models(o);
      std::memset(o, 0, sizeof *o);
      continue;
    }
    ++live;
    if (o->play) o->play.get()(o);
  }
  return live;
}

void DF_MOBJ_MakeVu1Paket() { packet_pass(false); }
void DF_MOBJ_MakeVu1Paket2ND() { packet_pass(true); }

void DF_MOBJ_Draw() {
  yrbo_rq_tag(1, 0, RQ_TAG_MENU, 1, 0, 0);
  draw_pass(true);
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

void DF_MOBJ_Draw_2ND() { draw_pass(false); }

void DF_MOBJ_SetDrawPrio(stMobj* obj, int prio) {
  if (!obj) return;
  obj->flags = uint8_t((obj->flags & ~MOBJ_PRIO) | ((prio & 3) << MOBJ_PRIO_SHIFT));
}

stMobj* DF_MOBJ_SetDrawEnable(stMobj* obj, int on) {
  if (!obj) return nullptr;
  obj->flags = uint8_t((obj->flags & ~MOBJ_DRAWN) | ((on & 1) ? MOBJ_DRAWN : 0));
  return obj;
}

void DF_MOBJ_SetFadeIn(stMobj* obj) { fade(obj, 0); }
void DF_MOBJ_SetFadeOut(stMobj* obj) { fade(obj, 1); }

int DF_MOBJ_IsFinished(stMobj* obj) { return !obj || obj->state == MOBJ_FINISHED; }

void DF_MOBJ_Finish(stMobj* obj) {
  if (!obj) return;
  obj->state = MOBJ_FINISHED;
  obj->play = nullptr;
  obj->draw = nullptr;
  obj->packet = nullptr;
}

int32_t* DF_MOBJ_GetHelpPos(stMobj* obj) {
  if (!obj) return s_helpPos;
  switch (obj->kind) {
    case MOBJ_SPRITE:
    case MOBJ_NUMBER:
    case MOBJ_WINDOW:
    case MOBJ_SPRITE2:
    case MOBJ_WINDOW2:
      std::memcpy(s_helpPos, obj->work, sizeof s_helpPos);
      break;
    case MOBJ_STRING:
    case MOBJ_STRING2: {
      const stMobjString* s = obj->as<stMobjString>();
      s_helpPos[0] = s->x;
      s_helpPos[1] = s->y;
      break;
    }
    default:
      break;
  }
  return s_helpPos;
}
