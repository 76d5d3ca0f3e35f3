// The gimmick framework: records, the init table, the execution-node pool and its two passes, the
// model message procedure, the pad event and the helpers the kinds share.
#include "src/event/gimk.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/event/event.h"
#include "src/event/gimk_elev.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/main/gamedata.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/sound/sndse.h"
#include "src/stage/destobj.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "src/stat/msgwnd.h"

// Runs the behaviour of placed stage models: placements become 64-byte records, records get a
// message handler and perhaps pooled nodes, and ExecGimk runs the procedures those nodes hold.
// DF_GIMK_Alloc has to come first, since it lays records and pool into the stage buffer;
// InitAllGimk then links the pool and starts the kinds, which queue procedures through
// gimk_add_exec. Hits, standing, pause and end arrive through __gimk_ReceiveMsg, which acts on the
// record or changes its state. ExecGimk reads that state to run, skip or release nodes, which move
// between two linked lists over one pool.
GimkSt* s_pGimk = nullptr;
int32_t s_GimkNum = 0;
GimkExecSt* s_pGimkExecListFirst = nullptr;
GimkExecSt* s_pGimkExecListLast = nullptr;
GimkExecSt* s_pGimkEmptyListFirst = nullptr;
GimkExecSt* s_pGimkEmptyListLast = nullptr;

namespace {

constexpr int PLACE_TYPE = 0x38, PLACE_DESTMEM = 0x56;
constexpr int HIDDEN_KIND = 0x60, HIDDEN_CATEGORY = 0x61, HIDDEN_ID = 0x62, HIDDEN_PART = 0x64;
constexpr int ACTION_OVER_BOOST = 18;
constexpr int SOUND_PICKUP = 3072, COM_PICKUP = 17;
constexpr int SOUND_PARAM = 0x3C007F;
constexpr float PICKUP_RANGE = 250.0f;

uint16_t placement_type(const StModel* m) {
  const auto* p = static_cast<const uint8_t*>(m->placement.get());
  if (!p) return 0;
  uint16_t t;
  std::memcpy(&t, p + PLACE_TYPE, sizeof t);
  return t;
}

// Records for one placement array; models in step with the entries.
void fill_records(const ArraySt* entries, StModel* models, int count, int* n) {
  // Sets just the model link; InitAllGimk fills in the rest. The record test is the one
  // GetGimkCount uses, so the records written here match the count taken there.
  for (int i = 0; entries && models && i < count; ++i)
    if (gimk_has_record(entries[i].gimmick & 0xFF)) s_pGimk[(*n)++].model = &models[i];
}

// Unlinks the node and appends it to the tail of the free list. That tail exists whenever a node
// is in use, because gimk_add_exec refuses to hand out the last free node.
void release(GimkExecSt* prev, GimkExecSt* node) {
  prev->next = node->next;
  if (s_pGimkExecListLast == node) s_pGimkExecListLast = prev;
  node->flags = 0;
  node->gimmick = nullptr;
  node->proc = nullptr;
  node->next = nullptr;
  s_pGimkEmptyListLast->next = node;
  s_pGimkEmptyListLast = node;
}

// The remainder test refuses a pointer into the middle of a record, which the range test alone
// would accept.
bool is_record(const void* p) {
  const auto* g = static_cast<const GimkSt*>(p);
  return s_pGimk && g >= s_pGimk && g < s_pGimk + s_GimkNum &&
         (reinterpret_cast<uintptr_t>(g) - reinterpret_cast<uintptr_t>(s_pGimk)) % sizeof(GimkSt) == 0;
}

// Type 6 keeps its effect block at the start of data. The effect is ended here because a paused or
// ended gimmick no longer has its procedure run.
void apply_sfx_stop(GimkSt* g) {
  if (g->type != 6) return;
  auto* sfx = reinterpret_cast<__gimk_sfx_st*>(g->data);
  if (sfx->flags & GIMK_SFX_ALIVE) gimk_sfx_kill(sfx);
}

}  // namespace

// Indexed by the low byte of the placement type. Slots not listed are null, as are the odd ones:
// such a gimmick still has a record and answers messages, but nothing is started for it.
GimkProc* const s_GimkInitTab[GIMK_INIT_SLOTS] = {
    nullptr, nullptr, __gimk_InitRoll, nullptr, __gimk_InitTexScroll, nullptr, __gimk_InitSfx, nullptr,
    __gimk_InitMoveModel, nullptr, __gimk_InitRollModel_TexScroll, nullptr, __gimk_InitModelAttach,
    nullptr, nullptr, nullptr,
    __gimk_InitDestruct, nullptr, __gimk_InitDestruct, nullptr, __gimk_InitDestruct, nullptr, __gimk_InitDestruct,
    nullptr, __gimk_InitDestPG, nullptr, __gimk_InitDestSfx, nullptr, nullptr, nullptr, nullptr, nullptr,
    __gimk_InitAnim, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,
    __gimk_InitBuilt, nullptr, __gimk_InitElevator, nullptr, __gimk_InitElevatorSwitch, nullptr, __gimk_InitCar,
    nullptr, __gimk_InitHiddenParts};

// GetGimkCount and fill_records both ask here. They have to agree, since the node pool starts
// right behind the last record.
int gimk_has_record(unsigned type) {
  switch (type) {
    case 0: case 80: case 96: case 97: case 98: case 112: case 113: case 114: case 115:
      return 0;
    default:
      return 1;
  }
}

int GetGimkCount(const ArraySt* entries, int count) {
  int n = 0;
  for (int i = 0; entries && i < count; ++i) n += gimk_has_record(entries[i].gimmick & 0xFF);
  return n;
}

void DF_GIMK_ErrorMSG() {}

// Lays out records, then the pool, and returns the first byte behind both. With 3 records the pool
// starts at byte 192 and the result is byte 4288. The model arrays have to run in step with their
// entries.
void* DF_GIMK_Alloc(void* buffer, ArraySt* mapEntries, StModel* map, int nMap, ArraySt* objEntries, StModel* obj,
                    int nObj, ArraySt* dobjEntries, StModel* dobj, int nDobj) {
  // A pool left from an earlier stage lies in memory the region has handed out again.
  s_pGimkExecListFirst = s_pGimkExecListLast = nullptr;
  s_pGimkEmptyListFirst = s_pGimkEmptyListLast = nullptr;
  if (!buffer) {
    s_pGimk = nullptr;
    s_GimkNum = 0;
    return nullptr;
  }
  s_pGimk = static_cast<GimkSt*>(buffer);
  int n = 0;
  fill_records(mapEntries, map, nMap, &n);
  fill_records(objEntries, obj, nObj, &n);
  fill_records(dobjEntries, dobj, nDobj, &n);
  s_GimkNum = n;
  if (n == 0) s_pGimk = nullptr;
  auto* pool = static_cast<uint8_t*>(buffer) + size_t(n) * sizeof(GimkSt);
  // Records are 64 bytes, so the pool is aligned to 16 exactly when the buffer is. On failure the
  // pool pointer stays null and gimk_add_exec then refuses all requests.
  if (reinterpret_cast<uintptr_t>(pool) & 15) {
    DF_GIMK_ErrorMSG();
    return nullptr;
  }
  s_pGimkExecListFirst = reinterpret_cast<GimkExecSt*>(pool);
  return pool + GIMK_POOL_BYTES;
}

// Needs the model links from DF_GIMK_Alloc. The pool is linked before the records are walked,
// because the init procedures may already queue nodes.
void InitAllGimk() {
  GimkExecSt* pool = s_pGimkExecListFirst;
  if (pool) {
    for (int i = 0; i < GIMK_POOL_NODES; ++i) {
      pool[i] = GimkExecSt{};
      pool[i].index = uint16_t(i);
      pool[i].next = i + 1 < GIMK_POOL_NODES ? &pool[i + 1] : nullptr;
    }
    // Node 0 becomes the fixed head of the running list and carries no gimmick, so release has a
    // predecessor for the first real node. The other 255 form the free list.
    pool[0].next = nullptr;
    s_pGimkExecListLast = &pool[0];
    s_pGimkEmptyListFirst = &pool[1];
    s_pGimkEmptyListLast = &pool[GIMK_POOL_NODES - 1];
  } else {
    DF_GIMK_ErrorMSG();
    s_pGimkExecListLast = s_pGimkEmptyListFirst = s_pGimkEmptyListLast = nullptr;
  }
  int beyond = 0;
  for (int i = 0; s_pGimk && i < s_GimkNum; ++i) {
    GimkSt* g = &s_pGimk[i];
    StModel* m = g->model;
    // Clears the record including its model link, which is why that was saved above and is put
    // back below.
    std::memset(static_cast<void*>(g), 0, sizeof *g);
    g->type = m ? uint8_t(placement_type(m)) : 0;
    g->state = GIMK_RUN;
    g->free = GIMK_DATA_BYTES;
    g->model = m;
    if (!m) continue;
    m->msg_func = __gimk_ReceiveMsg;
    m->msg_ctx = g;
    // The type is one byte, so values from 128 to 255 would index past the table.
    if (g->type >= GIMK_INIT_SLOTS) {
      ++beyond;
      continue;
    }
    if (GimkProc* init = s_GimkInitTab[g->type]) init(g);
  }
  if (beyond) plat_log("gimk: %d gimmicks of types beyond the init table stay idle", beyond);
}

// Appends to the running list and returns null when the pool is used up. One free node is held
// back so that the free list keeps a tail for release; at most 254 of the 256 nodes can be in use
// at once.
GimkExecSt* gimk_add_exec(GimkSt* gimmick, GimkProc* proc, int flags) {
  if (!s_pGimkEmptyListFirst || s_pGimkEmptyListFirst == s_pGimkEmptyListLast) {
    DF_GIMK_ErrorMSG();
    return nullptr;
  }
  GimkExecSt* n = s_pGimkEmptyListFirst;
  s_pGimkEmptyListFirst = n->next;
  n->next = nullptr;
  n->flags = uint8_t(flags);
  n->gimmick = gimmick;
  n->proc = proc;
  s_pGimkExecListLast->next = n;
  s_pGimkExecListLast = n;
  return n;
}

// The early pass runs procedures and releases nodes; the late pass then runs the nodes flagged for
// it. A paused gimmick keeps its nodes but runs none of them.
void ExecGimk() {
  GimkExecSt* head = s_pGimkExecListFirst;
  if (!head || !head->next || !head->next->gimmick) return;
  GimkExecSt* prev = head;
  for (GimkExecSt* n = head->next; n;) {
    GimkSt* g = n->gimmick;
    bool drop = !g || g->state == GIMK_END;
    if (g && g->state == GIMK_RUN) {
      if (n->flags & GIMK_EXEC_RELEASE) drop = true;
      else if (!(n->flags & GIMK_EXEC_LATE) && n->proc) n->proc.get()(g);
    }
    // Read after the procedure has run, so a node it appended to the end of the list is reached in
    // this same walk.
    GimkExecSt* next = n->next;
    if (drop) release(prev, n);
    else prev = n;
    n = next;
  }
  for (GimkExecSt* n = head->next; n; n = n->next) {
    GimkSt* g = n->gimmick;
    if (g && g->state == GIMK_RUN && (n->flags & GIMK_EXEC_LATE) && n->proc) n->proc.get()(g);
  }
}

// Messages: 0 pad event, 1 stood on, 2 hit, 3 run, 4 pause, 5 end. An ended gimmick ignores them
// all, so message 3 cannot revive it. Message 0 passes on the event's result; the others give 0.
int __gimk_ReceiveMsg(void* ctx, int message, StModel* a, void* b) {
  auto* g = static_cast<GimkSt*>(ctx);
  if (!g || message < 0 || message > 5 || g->state == GIMK_END) return 0;
  switch (message) {
    case 0:
      return gimk_event(g);
    case 1:
      if (!(g->flags & GIMK_FLAG_STAND)) return 0;
      if (g->type >= 16 && g->type <= 22 && !(g->type & 1)) DF_GIMK_ModelBomb(g);
      else if (g->type == 50) gimk_elv_stand(g);
      else if (g->type == 54) gimk_car_stand(g);
      return 0;
    case 2: {
      // For a hit the model parameter carries the address of the hit position's floats, or null
      // for a blow-up.
      const auto* hit = reinterpret_cast<const float*>(a);
      switch (g->type) {
        case 12: __gimk_ExecModelAttachHit(g, hit, b); break;
        case 16: case 18: case 20: case 22: case 54: __gimk_ExecDestruct(g, hit, b); break;
        case 24: __gimk_ExecDestPG(g, hit, b); break;
        case 48: __gimk_ExecBuilt(g, hit); break;
        default: break;
      }
      return 0;
    }
    case 3:
      g->state = GIMK_RUN;
      return 0;
    case 4:
      g->state = GIMK_PAUSE;
      apply_sfx_stop(g);
      return 0;
    default:
      g->state = GIMK_END;
      apply_sfx_stop(g);
      return 0;
  }
}

int ExecGimkEvent(void* gimmick) {
  if (!gimmick) return -1;
  // Any model's message context reaches here; only a gimmick record is one.
  if (!is_record(gimmick)) return -1;
  return gimk_event(static_cast<GimkSt*>(gimmick));
}

// Gives -1 when no event takes place, as when player 0 is in the over-boost action or has bit 0 of
// air set. Types 52 and 54 pass to their own handlers; type 56 is a pickup that vanishes, reports
// itself and adds a part.
int gimk_event(GimkSt* g) {
  const RkPlayerSt& me = g_rk[0];
  if (me.action == ACTION_OVER_BOOST || (me.air & 1)) return -1;
  StModel* m = g->model;
  const uint8_t* p = gimk_placement(g);
  if (!m || !p) return -1;
  if (g->type == 52) return gimk_elv_switch_event(g);
  if (g->type == 54) return gimk_car_event(g);
  if (g->type != 56) return -1;
  m->disp_flags |= GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT;
  MsgWnd_ShowCom(COM_PICKUP, 0);
  Voice_CallPoint(SOUND_PICKUP, SOUND_PARAM, me.pos, PICKUP_RANGE);
  Game_Sitmp_PushSecretParts(0, p[HIDDEN_CATEGORY], p[HIDDEN_ID], p[HIDDEN_PART], (p[HIDDEN_KIND] >> 1) & 1, 0);
  return 0;
}

// ---- helpers ----
int32_t gimk_random_start(int32_t v) {
  if (v >= 0) return v;
  // Scales by 16384 and divides it out again. For v = -10 the range is 163840, and a draw of
  // 100000 gives 100000 / 16384 = 6; results lie in 0..9.
  const int64_t range = -int64_t(v) * 16384;
  const int64_t r = ps2_rand();
  if (v == INT32_MIN) return 0;
  return int32_t((r % range) / 16384);
}

const uint8_t* gimk_placement(const GimkSt* g) {
  return g && g->model ? static_cast<const uint8_t*>(g->model->placement.get()) : nullptr;
}

int Gfunc_IsEventBtnExec(StModel* m) {
  if (!m || (m->kind != MODEL_KIND_MAP && m->kind != MODEL_KIND_OBJECT && m->kind != MODEL_KIND_DESTRUCTIBLE))
    return 0;
  const uint16_t t = placement_type(m);
  return t == 52 || t == 54 || t == 56 || t == 80;
}

int DF_GIMK_IsDestroyModel(const StModel* m) {
  if (!m || !m->placement) return 0;
  switch (placement_type(m)) {
    case 16: case 18: case 20: case 22: case 24: case 54: case 96: case 98: case 112: case 113: case 114: case 115:
      return 1;
    default:
      return 0;
  }
}

// Destroys without a real hit: durability goes to 0 and message 2 follows with null position and
// status, so the destruct procedures skip their damage limits. Models already breaking or
// destroyed are left alone.
void DF_GIMK_ModelBomb(GimkSt* g) {
  StModel* m = g ? g->model.get() : nullptr;
  if (!m || (m->disp_flags & (GIMK_MDL_DESTROYED | GIMK_MDL_BREAKING))) return;
  m->durability = 0;
  if (m->msg_func) m->msg_func.get()(m->msg_ctx, 2, nullptr, nullptr);
}

int Gfunc_IsNowDestroyModel(GimkSt* g) {
  const uint8_t* p = gimk_placement(g);
  if (!p) return 0;
  uint16_t w;
  std::memcpy(&w, p + PLACE_DESTMEM, sizeof w);
  // The low ten bits are the object's number in the destruction memory: 0x0C05 gives object 5.
  // Number 0 means its destruction is not remembered.
  const int object = w & 0x3FF;
  if (!object) return 0;
  const int logical = StageInfo_RealToLogicalStageNo(s_sortie.stage);
  return logical && DestObjMem_GetDestObjCnt(logical, object) ? 1 : 0;
}

void DF_GIMK_ObjDestroy(GimkSt* g) {
  if (g && g->model) Event_MdlDestroyCnt(g->model);
}

// Walks the object's later siblings too, with all their children. A draw value other than 1 hides.
void DF_GIMK_SetDrawObject(ObjectSt* o, int draw) {
  for (; o; o = o->sibling) {
    o->hidden = draw != 1;
    DF_GIMK_SetDrawObject(o->child, draw);
  }
}

// Moves the model and keeps its collision body in step. memmove lets the caller pass the model's
// own matrix.
void DF_GIMK_SetModelMatrix(StModel* m, const float mtx[4][4]) {
  std::memmove(m->mtx, mtx, sizeof m->mtx);
  update_model_matrix(m);
  for (int k = 0; k < 3; ++k) m->pos[k] = mtx[3][k];
  const bool owns = m->kind == MODEL_KIND_MAP || m->kind == MODEL_KIND_OBJECT || m->kind == MODEL_KIND_DESTRUCTIBLE;
  if (!owns || !m->body) return;
  float c[4];
  sceVu0ApplyMatrix(c, m->mtx, m->body_offset);
  // Both tracked heights shift by the body's own vertical move, so the span between them stays the
  // same.
  const float dy = c[1] - m->body->ref_point[1];
  std::memcpy(m->body->ref_point, c, sizeof m->body->ref_point);
  m->tracked_height[0] += dy;
  m->tracked_height[1] += dy;
}

void DF_GIMK_GetObjectPos(const ObjectSt* o, float* out) {
  const float(*w)[4] = *o->mtx.get();
  out[0] = w[3][0];
  out[1] = w[3][1];
  out[2] = w[3][2];
  out[3] = 1.0f;
}

// Takes the world offset from hit to pos and projects it on the object's three axes, which gives
// the offset in the object's own directions.
void DF_GIMK_GetHitPos(const ObjectSt* o, const float* hit, const float* pos, float* out) {
  const float(*w)[4] = *o->mtx.get();
  const float d[3] = {pos[0] - hit[0], pos[1] - hit[1], pos[2] - hit[2]};
  for (int r = 0; r < 3; ++r) out[r] = (w[r][0] * d[0] + w[r][1] * d[1]) + w[r][2] * d[2];
  out[3] = 1.0f;
}

void DFvu0_Matrix2YXZangN(float* out, const float m[4][4]) {
  // Rows are the images of the axes under v * Ry * Rx * Rz; atan2 and asin stay within -pi..pi.
  const float s = m[1][2] > 1.0f ? 1.0f : (m[1][2] < -1.0f ? -1.0f : m[1][2]);
  // The clamp above keeps rounding errors out of asin, which gives NaN beyond 1. A turn of 30
  // degrees about X alone has m[1][2] = 0.5 and yields x = 0.5236.
  const float x = std::asin(s);
  float y, z;
  if (std::cos(x) != 0.0f) {
    y = std::atan2(-m[0][2], m[2][2]);
    z = std::atan2(-m[1][0], m[1][1]);
  } else {  // x at +-90 degrees: y and z turn about one axis, all of it given to y
    y = std::atan2(m[0][1] * s, m[0][0]);
    z = 0.0f;
  }
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = 1.0f;
}
