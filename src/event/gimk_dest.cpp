// Destructible gimmicks: thresholds, chains, the three broken looks, riders passing hits on, and
// the polygon-group kind whose pieces fly apart.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/log/log.h"
#include "src/com/com.h"
#include "src/event/evmng.h"
#include "src/event/gimk.h"
#include "src/gfx/anim.h"
#include "src/gfx/mdlfile.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkloader.h"
#include "src/script/script.h"
#include "src/sfx/effects.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "src/sound/sndse.h"
#include "src/stage/ecmfield.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"

// Breaks stage models that have lost their durability and spreads the destruction to neighbours.
// The init procedures turn placement fields into a block in the record's data; a hit or blow-up
// then reaches __gimk_ExecDestruct or __gimk_ExecDestPG, which test it and queue a procedure that
// plays the breaking out over frames and ends the gimmick. Chained neighbours get a due frame and
// a node of their own, and blow up through the same hit message. Durability 0 is the signal to
// break, so a refused hit sets it back to 1.
const uint16_t s_DestDmg[6] = {0, 100, 250, 1000, 2000, 4000};
// Used together with s_DestDmg: a hit has to reach both limits. With damage class 2 and heat class
// 1, 250 damage and 2 heat pass, while 249 damage fails whatever the heat.
const uint16_t s_DestHeat[6] = {0, 2, 10, 100, 500, 1000};
const float s_DestPGMassCof[5] = {0.0164f, 0.0327f, 0.0653f, 0.098f, 0.163f};
const float s_DestPGElstCof[5] = {0.9f, 0.5f, 0.3f, 0.15f, 0.0f};
// Indexed by both the speed and the spin class: units per frame for speed, degrees per frame for
// spin.
const float s_DestPGPowerCof[5] = {0.0f, 0.5f, 1.0f, 2.0f, 5.0f};
// Frames of delay per distance step from the hit, so larger values make the break spread more
// slowly.
const int32_t s_DestPGTransCof[5] = {30, 10, 5, 1, 0};

namespace {

constexpr float DEG_TO_RAD = 0.017453292f, PI = 3.14159265f;
constexpr int SOUND_PARAM = 0x3C007F;
constexpr int SCRIPT_FIRST = 1000;
constexpr int RIDER_DEPTH = 16;  // riders on riders: deeper (or circular) chains stop here
constexpr uint32_t NO_CHAIN = INT32_MAX;
// Delays are capped at INT32_MAX when they are set, so this mark cannot be mistaken for a real
// delay.
constexpr uint32_t PIECE_STOPPED = UINT32_MAX;
constexpr uint8_t AREA_MAP_KEEP_OFF = 0x80;  // placement byte 0x34

// Placement fields of the destructible kinds.
constexpr int P_DURABILITY = 0x70, P_BITS = 0x74, P_DELAY = 0x76, P_REACH = 0x78, P_ANIM_START = 0x7a,
              P_START = 0x7c, P_DMG_CLASS = 0x7e, P_HEAT_CLASS = 0x7f, P_ECM_SIDE = 0x4f, P_ECM_VALUE = 0x58,
              P_ATTR = 0x34, P_DESTRUCTIBLE_RIDER = 0x64;
// Placement fields of the polygon-group kind.
constexpr int PG_DIRECTION = 0x64, PG_GRAVITY = 0x65, PG_SPEED = 0x66, PG_SPIN = 0x67, PG_DELAY = 0x68,
              PG_ELASTICITY = 0x69, PG_CURVE = 0x6a, PG_LENGTH = 0x6c, PG_FADE = 0x6e, PG_MIN_DAMAGE = 0x70,
              PG_LOOKS = 0x72, PG_EXTRAS = 0x73, PG_FLOOR = 0x74, PG_START = 0x76, PG_SOURCES = 0x60;

// Copies the bytes out, so an offset need not be aligned for T.
template <typename T>
T rd(const uint8_t* p, int offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

const uint8_t* place(const StModel* m) { return m ? static_cast<const uint8_t*>(m->placement.get()) : nullptr; }

bool destroyed(const StModel* m) { return (m->disp_flags & GIMK_MDL_DESTROYED) != 0; }
// Covers the time from the start of the breaking on, while destroyed() waits for its end.
bool broken(const StModel* m) { return (m->disp_flags & (GIMK_MDL_DESTROYED | GIMK_MDL_BREAKING)) != 0; }
int index_of(const GimkSt* g) { return int(g - s_pGimk); }

// Hidden, without collision and off the area map.
void put_away(StModel* m) {
  m->disp_flags |= GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT;
  m->pflags |= MODEL_PFLAG_NO_AMAP;
}
// Shown with collision; back on the area map unless its own placement keeps it off.
void bring_out(StModel* m) {
  m->disp_flags = uint16_t(m->disp_flags & ~(GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT));
  const uint8_t* p = place(m);
  if (p && (p[P_ATTR] & AREA_MAP_KEEP_OFF)) m->pflags |= MODEL_PFLAG_NO_AMAP;
  else m->pflags &= ~MODEL_PFLAG_NO_AMAP;
}
// Unlike put_away, the model stays visible.
void lose_collision(StModel* m) {
  m->disp_flags |= GIMK_MDL_NO_HIT;
  m->pflags |= MODEL_PFLAG_NO_AMAP;
}

// The object and its children, not its later siblings.
void show_tree(ObjectSt* o, int draw) {
  if (!o) return;
  o->hidden = draw != 1;
  DF_GIMK_SetDrawObject(o->child, draw);
}

// The gimmick record behind a model, null when it has none.
GimkSt* gimmick_of(StModel* m) {
  // The handler is compared first, because the message context is a gimmick record only for models
  // that use this handler.
  if (!m || m->msg_func.get() != __gimk_ReceiveMsg || !s_pGimk) return nullptr;
  auto* g = static_cast<GimkSt*>(m->msg_ctx.get());
  return g >= s_pGimk && g < s_pGimk + s_GimkNum ? g : nullptr;
}

void start_number(int number, StModel* m) {
  if (number <= 0) return;
  if (number < SCRIPT_FIRST) EVMNG_Entry(number);
  else DF_ScriptStart(number, m);
}

// Marks the gimmick's nodes with this procedure for release at the next walk.
void release_nodes(GimkSt* g, GimkProc* proc) {
  // Nodes are flagged and not unlinked, since the caller may itself be running inside ExecGimk's
  // walk over this list. The scan starts behind the head, which carries no gimmick.
  for (GimkExecSt* n = s_pGimkExecListFirst ? s_pGimkExecListFirst->next.get() : nullptr; n; n = n->next)
    if (n->gimmick.get() == g && n->proc.get() == proc) n->flags |= GIMK_EXEC_RELEASE;
}

// Prefers the collision body's reference point; a model without a body answers with its own
// position.
float centre_of(const StModel* m, int axis) { return m->body ? m->body->ref_point[axis] : m->pos[axis]; }
void body_centre(const StModel* m, float* out) {
  for (int a = 0; a < 3; ++a) out[a] = centre_of(m, a);
  out[3] = 1.0f;
}
float body_half_height(const StModel* m) { return (m->tracked_height[1] - m->tracked_height[0]) * 0.5f; }
float body_radius(const StModel* m) { return m->body ? m->body->h_radius : m->radius; }

// The object and its animated state under the model's current motion.
bool animated(const StModel* m, const ObjectSt* o) {
  // The motion number is checked against both the table's count and its fixed size before it is
  // used as an index.
  const StMixAnimationTable* t = m->motion_table;
  if (!t || !m->objects || t->cur >= t->count || t->cur >= MIX_MAX_MOTIONS) return false;
  const auto* head = reinterpret_cast<const Mi2HeadSt*>(t->mi2[t->cur].get());
  const Mi2NodeSt* nodes = t->nodes[t->cur];
  if (!head || !nodes) return false;
  // The object's place in the model's array is also its node number in the motion, so it has to
  // lie within both.
  const int index = int(o - m->objects.get());
  if (index < 0 || index >= m->obj_num || index >= int(head->nodes & 0xFFFF)) return false;
  return nodes[index].keys != 0 && nodes[index].key;
}

ObjectSt* next_animated(StModel* m, ObjectSt* o) {
  // The guard ends the walk after obj_num siblings, even if the list were circular.
  for (int guard = 0; o && guard < m->obj_num; o = o->sibling, ++guard)
    if (animated(m, o)) return o;
  return nullptr;
}

uint32_t motion_length(const StModel* m, int motion) {
  const StMixAnimationTable* t = m->motion_table;
  if (!t || motion >= t->count || motion >= MIX_MAX_MOTIONS || !t->mi2[motion]) return 0;
  return reinterpret_cast<const Mi2HeadSt*>(t->mi2[motion].get())->length;
}

void play_once(StModel* m) {
  Anim_SetAnimId(m, 0);
  Anim_SetLoop(m, 0);
  Anim_SetSfx(m, 1);
}

// The separate broken model takes the intact one's place.
void hand_over(StModel* intact, StModel* brk) {
  // Uses the intact model's current matrix, so a moving gimmick breaks where it is and not where
  // it was placed.
  DF_GIMK_SetModelMatrix(brk, intact->mtx);
  brk->area = intact->area;
  play_once(brk);
  bring_out(brk);
  put_away(intact);
}

// Compares two upright cylinders. Y grows downward, so the other's centre lies half its height
// below pos[1] in value. At y 0 with height 10 its centre is -5; against a half height of 3 the
// vertical test passes for centres from -13 to 3.
bool touches(const StModel* other, float half, const StModel* m) {
  const float oc = other->pos[1] - other->height * 0.5f;
  const float dy = oc - centre_of(m, 1);
  if (std::fabs(dy) > other->height * 0.5f + half) return false;
  const float dx = other->pos[0] - centre_of(m, 0), dz = other->pos[2] - centre_of(m, 2);
  const float r = other->radius + body_radius(m);
  return dx * dx + dz * dz <= r * r;
}

// ---- chains ----
bool candidate(GimkSt* c, const GimkSt* self) {
  // A neighbour can be set off when it is marked for chains, destructible, intact, running and not
  // yet started. Durability 0 means a hit is already being handled.
  StModel* cm = c->model;
  return c != self && cm && (c->flags & GIMK_FLAG_CHAIN) && DF_GIMK_IsDestroyModel(cm) && !broken(cm) &&
         cm->durability != 0 && c->state == GIMK_RUN && !(gimk_dest(c)->flags & GIMK_DEST_STARTED);
}

// At FRAME 1200 a delay of 30 makes the neighbour due at 1230. It inherits the hit's kind and
// detail. Setting off one that still waits overwrites its due frame and adds a second node, which
// is why __gimk_ExecLeadBomb releases all its nodes together.
void set_off(GimkSt* c, const StModel* m, uint32_t delay) {
  StModel* cm = c->model;
  gimk_dest(c)->chain_frame = uint32_t(FRAME) + delay;
  cm->hit_kind = m->hit_kind;
  cm->hit_detail = m->hit_detail;
  gimk_add_exec(c, __gimk_ExecLeadBomb, 0);
}

// d runs from the breaking gimmick to the neighbour. Within the reach, mode 1 takes any neighbour,
// 2 those at about the same height, 3 those above, 4 those below (Y grows downward) and 5 those in
// the same vertical column.
bool qualifies(int mode, const float* d, float reach) {
  if ((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2] > reach * reach) return false;
  switch (mode) {
    case 1: return true;
    case 2: return std::fabs(d[1]) <= 1.0f;
    case 3: return d[1] <= -0.1f;
    case 4: return d[1] >= 0.1f;
    case 5: return std::fabs(d[0]) <= 1.0f && std::fabs(d[2]) <= 1.0f;
    default: return false;
  }
}

void chain(GimkSt* g) {
  StModel* m = g->model;
  const uint8_t* p = place(m);
  const GimkDestSt* b = gimk_dest(g);
  const uint32_t delay = rd<uint16_t>(p, P_DELAY);
  if (b->chain_mode == 6) {
    // With a separate broken model, the next place in the array is that model, so the neighbours
    // begin one further on. A count of 3 then covers places 2, 3 and 4.
    const int first = (b->flags & GIMK_DEST_SEPARATE) ? 2 : 1;
    const int n = rd<uint16_t>(p, P_REACH);
    for (int k = first; k < first + n; ++k) {
      StModel* cm = gimk_model_after(m, k);
      if (!cm) break;
      GimkSt* c = gimmick_of(cm);
      if (c && candidate(c, g)) set_off(c, m, delay);
    }
    return;
  }
  if (b->chain_mode < 1 || b->chain_mode > 5) return;
  float here[4];
  body_centre(m, here);
  // Scans the whole record table. Each neighbour set off runs its own chain when it breaks, so
  // destruction can travel beyond this gimmick's reach.
  for (int i = 0; i < s_GimkNum; ++i) {
    GimkSt* c = &s_pGimk[i];
    if (!candidate(c, g)) continue;
    float there[4];
    body_centre(c->model, there);
    const float d[3] = {there[0] - here[0], there[1] - here[1], there[2] - here[2]};
    if (qualifies(b->chain_mode, d, b->reach)) set_off(c, m, delay);
  }
}

// ---- polygon groups ----
GimkDestPGSt* pg_block(GimkSt* g) { return reinterpret_cast<GimkDestPGSt*>(g->data); }
// Classes above 4 lie outside the tables and count as 0.
float cof(const float* table, unsigned k) { return k <= 4 ? table[k] : 0.0f; }
int32_t trans_cof(unsigned k) { return k <= 4 ? s_DestPGTransCof[k] : 0; }
// Maps the low 16 bits of a draw to about -1..1: 0 gives 1, 0x7FFF gives 0 and 0xFFFF gives -32768
// / 32767.
float rand_unit() { return float(0x7FFF - (ps2_rand() & 0xFFFF)) / 32767.0f; }

// A zero vector stays zero and is not divided by its length, so a piece lying exactly at the
// origin of the motion gets no speed.
void normalise(float* v) {
  const float l = std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
  for (int a = 0; a < 3; ++a) v[a] = l > 0.0f ? v[a] / l : 0.0f;
}

// A count of 0 stands for one look, the model itself. The pieces model follows the looks in the
// same array.
int look_count(const uint8_t* p) { return p[PG_LOOKS] ? p[PG_LOOKS] : 1; }
StModel* pieces_of(StModel* m) { return gimk_model_after(m, look_count(place(m))); }
// Objects 0 and 1 are not pieces, so a model with 12 objects has 10.
int piece_count(const StModel* pieces) { return pieces && pieces->obj_num > 2 ? pieces->obj_num - 2 : 0; }

float* velocities(GimkDestPGSt* b) { return b->pieces.get(); }
// The table holds 4 floats of velocity and 4 of spin per piece, then one delay each. For 10 pieces
// the spins start at float 40 and the delays at float 80. Callers have to pass the same n
// throughout.
float* spins(GimkDestPGSt* b, int n) { return b->pieces.get() + 4 * n; }
uint32_t* delays(GimkDestPGSt* b, int n) { return reinterpret_cast<uint32_t*>(b->pieces.get() + 8 * n); }

void piece_pos(const StModel* pieces, int k, float* out) {
  const ObjectSt* o = &pieces->objects.get()[k + 2];
  if (o->mtx) DF_GIMK_GetObjectPos(o, out);
  else for (int a = 0; a < 4; ++a) out[a] = a == 3 ? 1.0f : 0.0f;
}

// Each axis draws its own factor, so pieces vary in speed and do not keep strictly to u. With
// speed class 3 (2.0) and a component of 0.5, that axis moves at most about 1 unit per frame.
void draw_motion(const uint8_t* p, const float* u, float* v, float* s) {
  for (int a = 0; a < 3; ++a) {
    v[a] = u[a] * rand_unit() * cof(s_DestPGPowerCof, p[PG_SPEED]);
    s[a] = rand_unit() * cof(s_DestPGPowerCof, p[PG_SPIN]) * DEG_TO_RAD;
  }
}

float wrap(float a) {
  while (a > PI) a -= 2.0f * PI;
  while (a < -PI) a += 2.0f * PI;
  return a;
}

// J of a jittered interval: (rand mod (j x 16384)) / 16384 with a random sign.
int jitter(int j) {
  if (!j) return 0;
  // For j = 4 the remainder lies below 65536, so v is 0 to 3.
  const int v = int(uint32_t(ps2_rand()) % uint32_t(j * 16384) / 16384);
  return rand_unit() > 0.0f ? v : -v;
}

}  // namespace

// ---- shared helpers ----
StModel* gimk_model_after(StModel* m, int k) {
  // The index is taken within the array of the model's own kind, so a step never leads from one
  // kind's models into another's.
  StModel* base = m ? STAGE_GetModelPointer(m->kind, 0) : nullptr;
  if (!base || m < base) return nullptr;
  return STAGE_GetModelPointer(m->kind, int(m - base) + k);
}

ObjectSt* DF_GIMK_GetDrawObject(StModel* m) {
  if (!m || !m->objects || m->obj_num < 3) return nullptr;
  // Object 2 and its later siblings are searched; the first animated one is the intact group and
  // the second the broken one. Both depend on the model's current motion.
  return next_animated(m, &m->objects.get()[2]);
}

ObjectSt* DF_GIMK_GetDestObject(StModel* m) {
  ObjectSt* first = DF_GIMK_GetDrawObject(m);
  return first ? next_animated(m, first->sibling) : nullptr;
}

// Returns the first touching mech in player order and skips models without collision.
StModel* DF_GIMK_GetOnRK(StModel* m, GimkSt*) {
  if (!m) return nullptr;
  const float half = body_half_height(m);
  for (int i = 0; i < NowPlayerNum; ++i) {
    StModel* rk = RkCtrl_GetBodyModel(i);
    if (rk && !(rk->disp_flags & GIMK_MDL_NO_HIT) && touches(rk, half, m)) return rk;
  }
  return nullptr;
}

StModel* DF_GIMK_GetOnCstMT(GimkSt* g) {
  StModel* m = g ? g->model.get() : nullptr;
  if (!m) return nullptr;
  const float half = body_half_height(m);
  for (int i = 0; i < StgInfo.chrNum; ++i) {
    const EnemySt* e = DFene_GetEnemy(i);
    StModel* em = e ? e->model.get() : nullptr;
    if (em && !(em->disp_flags & GIMK_MDL_NO_HIT) && touches(em, half, m)) return em;
  }
  return nullptr;
}

// ---- types 16, 18, 20, 22 and the carried destruction block ----
void __gimk_InitDestruct(GimkSt* g) {
  StModel* m = g->model;
  const uint8_t* p = place(m);
  GimkDestSt* b = gimk_dest(g);
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  m->durability = rd<int32_t>(p, P_DURABILITY);
  const uint16_t bits = rd<uint16_t>(p, P_BITS);
  // Bits 0xC3 give the separate and swap flags, and chain mode (0xC3 >> 5) & 15 = 6, the following
  // models.
  b->flags = uint8_t(((bits & 1) ? GIMK_DEST_SEPARATE : 0) | ((bits & 2) ? GIMK_DEST_SWAP : 0) |
                     ((bits & 0x10) ? GIMK_DEST_TOUCH : 0));
  b->chain_mode = uint8_t((bits >> 5) & 15);
  if (b->chain_mode > 6) {
    plat_log("gimk: gimmick %d has chain mode %d: it sets off no neighbour", index_of(g), b->chain_mode);
    b->chain_mode = 0;
  }
  if (const uint16_t n = rd<uint16_t>(p, P_START)) b->start_number = n;
  b->reach = float(rd<uint16_t>(p, P_REACH));
  b->chain_frame = NO_CHAIN;
  // Bit 2 lets neighbours set this gimmick off. Bit 3 or 4 makes it answer the message sent when
  // something stands on it.
  if (bits & 4) g->flags |= GIMK_FLAG_CHAIN;
  if (bits & 0x18) g->flags |= GIMK_FLAG_STAND;
  if (p[P_DMG_CLASS] > 5 || p[P_HEAT_CLASS] > 5)
    plat_log("gimk: gimmick %d has damage class %d and heat class %d: classes above 5 take 5", index_of(g),
             p[P_DMG_CLASS], p[P_HEAT_CLASS]);

  // When the destruction memory already holds this object, the final look is set at once. Leaving
  // here keeps a wreck from registering an ECM source or queueing nodes.
  if (Gfunc_IsNowDestroyModel(g)) {
    Gfunc_AfterDestroySetting(g);
    return;
  }
  if (b->flags & GIMK_DEST_SEPARATE) {
    if (StModel* brk = gimk_model_after(m, 1)) put_away(brk);
  } else {
    DF_GIMK_SetDrawObject(DF_GIMK_GetDestObject(m), 0);
  }
  // Zero would read as already hit: touch, chain and later damage checks all take durability 0 as
  // broken or breaking.
  if (m->durability == 0) m->durability = 1;
  // Queued for the late pass, so the touch test runs after the early procedures of the same frame.
  if (b->flags & GIMK_DEST_TOUCH) gimk_add_exec(g, __gimk_ExecTouchDestruct, GIMK_EXEC_LATE);
  const uint8_t side = p[P_ECM_SIDE];
  const uint16_t value = rd<uint16_t>(p, P_ECM_VALUE);
  if (side && value) g->ecm = uint8_t(EcmField_RegisterEcm(2, side, 0, value));
  if (g->type == 18 || g->type == 22 || g->type == 54) {
    const int motion = (bits >> 9) & 31;
    Anim_SetAnimId(m, motion);
    Anim_SetLoop(m, 1);
    b->flags |= GIMK_DEST_ANIM;
    const int32_t s = rd<int16_t>(p, P_ANIM_START);
    // A start shorter than the motion is a frame within it; a longer one is the FRAME at which
    // playing begins. For a motion of 100 frames, 40 starts at once from frame 40, and 300 waits
    // for FRAME 300. motion_length gives 0 without a motion table, so this branch implies that one
    // exists.
    if (std::abs(s) < int64_t(motion_length(m, motion))) {
      m->motion_table->frame = uint16_t(gimk_random_start(s));
      b->anim_start = 0;
    } else {
      b->anim_start = uint16_t(gimk_random_start(s));
    }
    gimk_add_exec(g, __gimk_ExecAnimDestruct, 0);
  }
}

// Plays the looped motion of the intact model. __gimk_ExecDestruct clears the flag tested here,
// which keeps this node from also advancing the breaking motion.
void __gimk_ExecAnimDestruct(GimkSt* g) {
  const GimkDestSt* b = gimk_dest(g);
  StModel* m = g->model;
  if (!(b->flags & GIMK_DEST_ANIM) || uint32_t(FRAME) < b->anim_start) return;
  // A moving-hit model is updated whatever its view mask and takes its area from the floor under
  // MyRK[0]. Other models rest while their view mask is 0.
  if (m->pflags & MODEL_PFLAG_MOVING_HIT) {
    if (const StModel* under = MyRK[0].floor_model.get()) m->area = under->area;
    m->view_mask = 3;
    Anim_AnimMi2TodUpdateN(m);
  } else if (m->motion_table && (m->anim_flags & MODEL_ANIM_ON) && m->view_mask != 0) {
    Anim_AnimMi2TodUpdate(m);
  }
}

// Runs on any hit but acts only once durability has reached 0, and only once per gimmick. A null
// status marks a blow-up and skips the limits.
void __gimk_ExecDestruct(GimkSt* g, const float*, const void* status) {
  StModel* m = g->model;
  GimkDestSt* b = gimk_dest(g);
  if (!m || destroyed(m) || m->durability != 0 || (b->flags & GIMK_DEST_STARTED)) return;
  const uint8_t* p = place(m);
  if (status) {
    const auto* s = static_cast<const uint8_t*>(status);
    const int dc = p[P_DMG_CLASS] > 5 ? 5 : p[P_DMG_CLASS], hc = p[P_HEAT_CLASS] > 5 ? 5 : p[P_HEAT_CLASS];
    if (rd<uint16_t>(s, 2) < s_DestDmg[dc] || rd<uint16_t>(s, 4) < s_DestHeat[hc]) {
      m->durability = 1;  // not strong or hot enough: the next hit tries again
      return;
    }
  }
  if (m->motion_table) m->motion_table->frame = 0;
  // The node is claimed before any look or flag changes. If the pool is full, the gimmick stays
  // whole and a later hit can try again.
  if (!gimk_add_exec(g, __gimk_DestructModel, 0)) {
    m->durability = 1;
    return;
  }
  b->flags = uint8_t((b->flags | GIMK_DEST_STARTED) & ~GIMK_DEST_ANIM);
  const bool separate = b->flags & GIMK_DEST_SEPARATE, swap = b->flags & GIMK_DEST_SWAP;
  StModel* brk = separate ? gimk_model_after(m, 1) : nullptr;
  // With swap the broken look appears now: the separate model takes over, or the groups change
  // places. Without swap the intact model plays its motion and __gimk_DestructModel changes the
  // look at the end.
  if (separate && swap) {
    if (brk) hand_over(m, brk);
  } else {
    // Comes before the group lookups below, because they search the current motion for animated
    // objects.
    play_once(m);
    if (swap) {
      DF_GIMK_SetDrawObject(DF_GIMK_GetDestObject(m), 1);
      show_tree(DF_GIMK_GetDrawObject(m), 0);
      lose_collision(m);
    }
  }
  // From here on broken() holds, so chains started by neighbours pass this gimmick by.
  m->disp_flags |= GIMK_MDL_BREAKING;
  chain(g);
  DF_GIMK_ObjDestroy(g);
  start_number(b->start_number, m);
}

// Advances the breaking motion by one step per run. When it has ended, the final look is set and
// the state goes to GIMK_END; the next walk then releases the nodes.
void __gimk_DestructModel(GimkSt* g) {
  StModel* m = g->model;
  const GimkDestSt* b = gimk_dest(g);
  const bool separate = b->flags & GIMK_DEST_SEPARATE, swap = b->flags & GIMK_DEST_SWAP;
  StModel* brk = separate ? gimk_model_after(m, 1) : nullptr;
  StModel* shown = separate && swap && brk ? brk : m;
  if (!Anim_IsEndTod(shown)) {
    Anim_AnimMi2TodUpdate(shown);
  } else {
    if (separate && !swap) {
      if (brk) hand_over(m, brk);
    } else if (!separate && !swap) {
      // Without a broken group there is nothing to leave behind, so the whole model is hidden.
      if (ObjectSt* group = DF_GIMK_GetDestObject(m)) {
        DF_GIMK_SetDrawObject(group, 1);
        m->fade = 1.0f;
      } else {
        m->disp_flags |= GIMK_MDL_HIDDEN;
      }
      show_tree(DF_GIMK_GetDrawObject(m), 0);
      lose_collision(m);
    }
    m->disp_flags = uint16_t((m->disp_flags | GIMK_MDL_DESTROYED) & ~GIMK_MDL_BREAKING);
    // The ECM source lasts until the motion has ended; clearing the number keeps it from being
    // unregistered twice.
    if (g->ecm) EcmField_UnRegisterEcm(g->ecm);
    g->ecm = 0;
    g->state = GIMK_END;
  }
  if ((shown->pflags & MODEL_PFLAG_XLU_ONLY) && shown->objects && shown->obj_num > 1) {
    // The motion carries the transparency in the Y position of object 1: a value of 0.4 there
    // becomes a fade of 0.4, and values from 0.99 up leave the fade alone.
    const float alpha = shown->objects.get()[1].pos[1];
    if (alpha < 0.99f) shown->fade = alpha;
  }
}

// Blows the gimmick up when a mech or stage enemy touches its body. No damage or heat is needed,
// as the blow-up carries no status.
void __gimk_ExecTouchDestruct(GimkSt* g) {
  StModel* m = g->model;
  if (broken(m) || m->durability == 0 || g->state != GIMK_RUN) return;
  if (DF_GIMK_GetOnRK(m, g) || DF_GIMK_GetOnCstMT(g)) DF_GIMK_ModelBomb(g);
}

void __gimk_ExecLeadBomb(GimkSt* g) {
  StModel* m = g->model;
  GimkDestSt* b = gimk_dest(g);
  // The gimmick may have been broken by something else while it waited; its pending nodes are then
  // dropped.
  if (broken(m) || m->durability == 0 || g->state != GIMK_RUN) {
    release_nodes(g, __gimk_ExecLeadBomb);
    return;
  }
  // Fires at the due frame or at the first run after it, so a pause across that frame delays the
  // blow-up and does not lose it.
  if (uint32_t(FRAME) < b->chain_frame) return;
  release_nodes(g, __gimk_ExecLeadBomb);
  b->chain_frame = NO_CHAIN;
  if (!(b->flags & GIMK_DEST_STARTED)) DF_GIMK_ModelBomb(g);
}

// Sets the look of a gimmick destroyed earlier, without motion, chain, event or count. The broken
// model still gets the intact one's matrix and area, as in a live destruction.
void Gfunc_AfterDestroySetting(GimkSt* g) {
  StModel* m = g->model;
  GimkDestSt* b = gimk_dest(g);
  b->flags &= uint8_t(~GIMK_DEST_ANIM);
  StModel* brk = (b->flags & GIMK_DEST_SEPARATE) ? gimk_model_after(m, 1) : nullptr;
  if (b->flags & GIMK_DEST_SEPARATE) {
    if (brk) {
      DF_GIMK_SetModelMatrix(brk, m->mtx);
      brk->area = m->area;
      bring_out(brk);
    }
    m->disp_flags |= GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT;
  } else {
    DF_GIMK_SetDrawObject(DF_GIMK_GetDestObject(m), 1);
    show_tree(DF_GIMK_GetDrawObject(m), 0);
    m->disp_flags |= GIMK_MDL_NO_HIT;
  }
  m->pflags |= MODEL_PFLAG_NO_AMAP;
  m->disp_flags |= GIMK_MDL_DESTROYED;
}

namespace {
// A rider with its own destruction block is hit directly. Otherwise the durability it lost goes to
// the model it is attached to, and that model's own handler decides whether it breaks.
void attach_hit(GimkSt* g, const float* hit, const void* status, int depth) {
  StModel* m = g->model;
  const uint8_t* p = place(m);
  if (p[P_DESTRUCTIBLE_RIDER]) {
    __gimk_ExecDestruct(g, hit, status);
    return;
  }
  // The rider's block: parent kind, parent object, parent index, durability at the last hit.
  const int kind = g->data[0];
  const int index = rd<uint16_t>(g->data, 2);
  const int32_t before = rd<int32_t>(g->data, 4);
  // Loss is the change since the last hit, negative for damage. A rider going from 100 to 80 gives
  // -20, and a parent at 50 drops to 30. The stored value is renewed at once, so the same loss is
  // not passed on twice. 64 bits keep the difference from overflowing.
  const int64_t loss = int64_t(m->durability) - before;
  std::memcpy(g->data + 4, &m->durability, sizeof(int32_t));
  StModel* parent = STAGE_GetModelPointer(kind, index);
  if (!parent) return;
  if (parent->durability > 0) {
    const int64_t d = int64_t(parent->durability) + loss;
    parent->durability = d < 0 ? 0 : d > INT32_MAX ? INT32_MAX : int32_t(d);
  }
  GimkSt* pg = gimmick_of(parent);
  if (!pg) return;
  switch (pg->type) {
    case 12:
      // The parent rides on something itself. Its durability was just lowered, so the nested call
      // finds the same loss and hands it further down.
      if (depth < RIDER_DEPTH) attach_hit(pg, hit, status, depth + 1);
      else plat_log("gimk: riders on riders deeper than %d: the hit stops at gimmick %d", RIDER_DEPTH, index_of(pg));
      return;
    case 16: case 18: case 20: case 22: case 54: __gimk_ExecDestruct(pg, hit, status); return;
    case 24: __gimk_ExecDestPG(pg, hit, status); return;
    case 48: __gimk_ExecBuilt(pg, hit); return;
    default: return;
  }
}
}  // namespace

void __gimk_ExecModelAttachHit(GimkSt* g, const float* hit, const void* status) { attach_hit(g, hit, status, 0); }

// Nothing to set up: InitAllGimk has already zeroed the data area in which __DestSfxProc keeps its
// counters.
void __gimk_InitDestSfx(GimkSt*) {}

// ---- type 24: polygon-group destruction ----
void __gimk_InitDestPG(GimkSt* g) {
  StModel* m = g->model;
  const uint8_t* p = place(m);
  if (g->free < sizeof(GimkDestPGSt)) DF_GIMK_ErrorMSG();
  // With all 48 bytes free the block lands at the start of data, where pg_block looks for it.
  auto* b = reinterpret_cast<GimkDestPGSt*>(g->data + (g->free >= 16 ? GIMK_DATA_BYTES - g->free : 0));
  if (g->free >= 16) g->free = uint8_t(g->free - 16);
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  const int looks = look_count(p), extras = p[PG_EXTRAS];
  StModel* pieces = gimk_model_after(m, looks);
  if (pieces) put_away(pieces);
  else
    plat_log("gimk: gimmick %d: its pieces model (%d models on) lies past its array: hits break nothing",
             index_of(g), looks);
  // For an object destroyed earlier the looks and pieces vanish, while the extra models stay
  // shown, as they are after a live destruction.
  if (Gfunc_IsNowDestroyModel(g)) {
    for (int k = 0; k < looks; ++k)
      if (StModel* look = gimk_model_after(m, k)) {
        put_away(look);
        look->disp_flags |= GIMK_MDL_DESTROYED;
      }
    return;
  }
  for (int k = 1; k <= extras; ++k)
    if (StModel* extra = gimk_model_after(m, looks + k)) put_away(extra);
  if (m->durability == 0) m->durability = 1;
  const int n = piece_count(pieces);
  // A table exists even without pieces: the model then only fades and disappears.
  const int bytes = n * 36 > 16 ? n * 36 : 16;
  b->pieces = static_cast<float*>(Memm_Alloc(1, bytes, 16));
  // The table pointer stays null, and __gimk_ExecDestPG then ignores hits.
  if (!b->pieces) {
    plat_log("gimk: no room for the %d pieces of gimmick %d", n, index_of(g));
    return;
  }
  std::memset(b->pieces.get(), 0, size_t(bytes));
  for (int k = 0; k < n; ++k) {
    float at[4], u[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Direction 0 flies away from the model's position, 1 towards it, 2 at random. For 3 the
    // direction depends on the hit, so __gimk_ExecDestPG draws it again. Other values leave the
    // speed zero, though the pieces still spin.
    switch (p[PG_DIRECTION]) {
      case 0:
      case 1:
        piece_pos(pieces, k, at);
        for (int a = 0; a < 3; ++a) u[a] = p[PG_DIRECTION] == 0 ? at[a] - m->pos[a] : m->pos[a] - at[a];
        normalise(u);
        break;
      case 2:
        for (int a = 0; a < 3; ++a) u[a] = rand_unit();
        normalise(u);
        break;
      default:
        break;
    }
    draw_motion(p, u, velocities(b) + 4 * k, spins(b, n) + 4 * k);
  }
}

// Starts the break once durability is 0: exchanges looks for pieces, shows the extras and sets
// each piece's delay by its distance from the hit.
void __gimk_ExecDestPG(GimkSt* g, const float* hit, const void* status) {
  StModel* m = g->model;
  GimkDestPGSt* b = pg_block(g);
  const uint8_t* p = place(m);
  StModel* pieces = m ? pieces_of(m) : nullptr;
  if (!m || destroyed(m) || m->durability != 0 || !pieces || broken(pieces) || !b->pieces) return;
  if (status && rd<uint16_t>(static_cast<const uint8_t*>(status), 2) < rd<uint16_t>(p, PG_MIN_DAMAGE)) {
    m->durability = 1;
    return;
  }
  // As in __gimk_ExecDestruct, the node comes first so that a full pool leaves the model
  // unchanged.
  if (!gimk_add_exec(g, __DestPGModel, 0)) {
    m->durability = 1;
    return;
  }
  float c[4];
  if (hit) for (int a = 0; a < 4; ++a) c[a] = a == 3 ? 1.0f : hit[a];
  else body_centre(m, c);
  const int looks = look_count(p), extras = p[PG_EXTRAS];
  pieces->area = m->area;
  // Clears the low five flags and marks the pieces as breaking; broken(pieces) then turns further
  // hits away.
  pieces->disp_flags = uint16_t((pieces->disp_flags & ~0x1Fu) | GIMK_MDL_BREAKING);
  bring_out(pieces);
  for (int k = 0; k < looks; ++k)
    if (StModel* look = gimk_model_after(m, k)) {
      put_away(look);
      look->disp_flags |= GIMK_MDL_DESTROYED;
    }
  for (int k = 1; k <= extras; ++k)
    if (StModel* extra = gimk_model_after(m, looks + k)) bring_out(extra);
  DF_GIMK_ObjDestroy(g);
  b->start = uint32_t(FRAME);
  const int n = piece_count(pieces);
  if (pieces->obj_num >= 3) {
    // One step is eight half heights divided by the piece count. With half height 10 and 20 pieces
    // it is 4; a piece 9 away is 2 whole steps off, and delay class 2 (5 frames) makes it wait 10
    // frames.
    const double step = double(body_half_height(pieces)) * 8.0 / double(n);
    for (int k = 0; k < n; ++k) {
      float at[4];
      piece_pos(pieces, k, at);
      const double dist = std::sqrt(double((at[0] - c[0]) * (at[0] - c[0]) + (at[1] - c[1]) * (at[1] - c[1])) +
                                    double((at[2] - c[2]) * (at[2] - c[2])));
      double q = std::trunc(dist / step);
      if (!(q >= 0.0)) q = 0.0;  // 0 / 0
      // A body without height makes the step 0 and the quotient infinite, so it is capped before
      // the conversion to an integer.
      if (q > INT32_MAX) q = INT32_MAX;
      const int64_t d = int64_t(trans_cof(p[PG_DELAY])) * int64_t(q);
      delays(b, n)[k] = uint32_t(d > INT32_MAX ? INT32_MAX : d);
    }
  }
  if (p[PG_DIRECTION] == 3)
    for (int k = 0; k < n; ++k) {
      float at[4], u[4];
      piece_pos(pieces, k, at);
      for (int a = 0; a < 3; ++a) u[a] = at[a] - c[a];
      normalise(u);
      draw_motion(p, u, velocities(b) + 4 * k, spins(b, n) + 4 * k);
    }
  start_number(rd<uint16_t>(p, PG_START), m);
}

// Moves the pieces one step per run by their elapsed frames, and ends the gimmick when the set
// length is over.
void __DestPGModel(GimkSt* g) {
  StModel* m = g->model;
  GimkDestPGSt* b = pg_block(g);
  const uint8_t* p = place(m);
  StModel* pieces = pieces_of(m);
  if (!pieces) {
    g->state = GIMK_END;
    return;
  }
  const uint32_t t = uint32_t(FRAME) - b->start;
  const uint32_t length = rd<uint16_t>(p, PG_LENGTH);
  const float ratio = length ? float(t) / float(length) : FLT_MAX;
  // Scales the fall over time. At half the length, curve 0 gives 0.25, 1 gives 0.5, 3 gives 1.5
  // and 4 gives 3.
  float f;
  switch (p[PG_CURVE]) {
    case 0: f = ratio * ratio; break;
    case 1: f = ratio; break;
    case 3: f = ratio + 1.0f; break;
    case 4: f = (ratio + 1.0f) * 2.0f; break;
    default: f = 1.0f; break;
  }
  const uint16_t fade = rd<uint16_t>(p, PG_FADE);
  if ((pieces->pflags & MODEL_PFLAG_XLU_ONLY) && fade) {
    // Fades over the last frames: with length 100 and fade 20, frame 90 gives h = 0.5 and a fade
    // of 0.5.
    const float h = (float(t) - float(length) + float(fade)) / float(fade);
    if (h > 0.0f) pieces->fade = 1.0f - h;
  }
  const int n = piece_count(pieces);
  const float mass = cof(s_DestPGMassCof, p[PG_GRAVITY]), elasticity = cof(s_DestPGElstCof, p[PG_ELASTICITY]);
  const float floor = float(rd<int16_t>(p, PG_FLOOR)) + pieces->pos[1];
  for (int k = 0; k < n; ++k) {
    uint32_t& delay = delays(b, n)[k];
    // A piece rests until its delay has passed, and for good once it is marked as stopped.
    if (delay == PIECE_STOPPED || t < delay) continue;
    ObjectSt* o = &pieces->objects.get()[k + 2];
    float* v = velocities(b) + 4 * k;
    float* s = spins(b, n) + 4 * k;
    const float dt = float(t - delay);
    float a = mass * dt * f;
    // Falls from 1 to 0 over the length, so flight and spin slow down as the piece ages.
    float u = length ? 1.0f - dt / float(length) : 0.0f;
    float at[4];
    piece_pos(pieces, k, at);
    // Y grows downward, so a larger value lies below the floor. The piece bounces: speed shrinks
    // by the elasticity, its vertical part and the spin turn round, and its delay restarts at t,
    // so fall and slowing begin anew.
    if (floor < at[1]) {
      if (elasticity == 0.0f) {
        delay = PIECE_STOPPED;  // stays where it passed the floor
        continue;
      }
      for (int c = 0; c < 3; ++c) v[c] *= u * elasticity;
      v[1] = -(elasticity * a + v[1]);
      for (int c = 0; c < 3; ++c) s[c] *= -(u * elasticity);
      s[3] = 1.0f;
      o->pos[1] -= a;
      delay = t;
      u = 1.0f;
      a = 0.0f;
    }
    for (int c = 0; c < 3; ++c) {
      o->pos[c] += v[c] * u + (c == 1 ? a : 0.0f);
      o->rot[c] = wrap(o->rot[c] + s[c] * u);
    }
  }
  // Rebuilds the matrices once after the pieces have moved; the next run reads their positions
  // from them in piece_pos.
  DF_CALC_UpdateModelMatrix_ZXY(pieces);
  // The effect sources belong to the pieces model, so its own record keeps the counters, not g.
  if (GimkSt* rec = gimmick_of(pieces)) {
    __DestSfxProc(rec, pieces, int(t), 0);
    __DestSfxProc(rec, pieces, int(t), 1);
  }
  if (t >= length) {
    pieces->disp_flags |= GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT | GIMK_MDL_DESTROYED;
    pieces->pflags |= MODEL_PFLAG_NO_AMAP;
    g->state = GIMK_END;
  }
}

// Runs one of two effect and sound sources. Settings come from 16 placement bytes per slot; the
// record's data holds the effect count, the sound count and the frames of the last effect and
// sound.
void __DestSfxProc(GimkSt* rec, StModel* pieces, int t, int slot) {
  const uint8_t* p = place(pieces);
  if (!rec || !p || slot < 0 || slot > 1) return;
  const uint8_t* q = p + PG_SOURCES + 16 * slot;
  uint8_t* counts = rec->data + 16 * slot;
  const int window = rd<uint16_t>(q, 2), effect = rd<int16_t>(q, 4), sound = rd<uint16_t>(q, 6);
  const int every = q[8], j = q[9], interval = rd<uint16_t>(q, 10), from = rd<uint16_t>(q, 12);
  const float value = float(rd<uint16_t>(q, 14));
  const int last_effect = rd<uint16_t>(counts, 2), last_sound = rd<uint16_t>(counts, 4);
  // With start 10 and window 20 this holds for t = 11 to 30.
  const bool in_window = from < t && t <= from + window;
  bool first = false;
  if (effect != 0) {
    // Frame 1 fires an effect even outside the window, provided an interval is set. Later ones
    // need more than the interval since the last: with interval 5 and no jitter, frame 10 is
    // followed by 16.
    bool go = t == 1 && interval != 0;
    if (!go && in_window && from + window > last_sound) go = t - last_effect + jitter(j) > interval;
    if (go) {
      float at[4];
      switch (q[1]) {
        case 1:
          body_centre(pieces, at);
          break;
        case 2: {
          const int count = pieces->obj_num;
          // Scales the draw as jitter does, giving an object index from 0 to count - 1.
          const int k = count > 0 ? int(uint32_t(ps2_rand()) % uint32_t(count * 16384) / 16384) : 0;
          if (count > 0 && pieces->objects && pieces->objects.get()[k].mtx)
            DF_GIMK_GetObjectPos(&pieces->objects.get()[k], at);
          else
            for (int a = 0; a < 4; ++a) at[a] = a == 3 ? 1.0f : pieces->pos[a];
          break;
        }
        case 3: {
          // Picks a point in an upright cylinder about the body centre: up to the body radius
          // outwards, and up to its full height above or below.
          const int a1 = ps2_rand() & 0xFFFF, a2 = ps2_rand() & 0xFFFF, a3 = ps2_rand() & 0xFFFF;
          const float angle = float(0x7FFF - a3) / 32767.0f * PI;
          const float radius = float(a2) / 65535.0f * body_radius(pieces);
          body_centre(pieces, at);
          at[0] += std::sin(angle) * radius;
          at[1] += float(0x7FFF - a1) / 32767.0f * (body_half_height(pieces) * 2.0f);
          at[2] += std::cos(angle) * radius;
          break;
        }
        default:
          for (int a = 0; a < 4; ++a) at[a] = a == 3 ? 1.0f : pieces->pos[a];
          break;
      }
      const float zero[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      if (q[0]) {
        DF_SPELL2_AppearSpell(effect, 0, 0, nullptr, nullptr, at, zero, nullptr, nullptr, nullptr, 0, 0);
      } else {
        const float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        DF_MAGIC2_AppearMagic(effect, at, zero, scale, 0, nullptr, 0, 0);
      }
      // The first effect takes its sound with it at once, if the window is open, without waiting
      // for the interval.
      first = counts[0] == 0;
      ++counts[0];
      const uint16_t now = uint16_t(t);
      std::memcpy(counts + 2, &now, sizeof now);
    }
  }
  if (sound != 0 && in_window && last_sound < from + window) {
    bool go = first;
    // With every = 3 the sound goes with effect counts 3, 6 and so on, and still has to keep the
    // interval. A slot with no effect keeps count 0, which passes this test, so the interval alone
    // times it.
    if (!go) go = (every <= 1 || counts[0] % every == 0) && t - last_sound + jitter(j) > interval;
    if (go) {
      Voice_CallPoint(sound, SOUND_PARAM, pieces->pos, value);
      ++counts[1];
      const uint16_t now = uint16_t(t);
      std::memcpy(counts + 4, &now, sizeof now);
    }
  }
}
