// Evasive operations of a computer pilot: side-stepping an incoming missile, getting over a wall
// or out of a low area ahead, and leaving the sight cone of a target mech that has locked on.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "src/collision/hitbox.h"
#include "src/collision/hitgeo.h"
#include "src/collision/hitwork.h"
#include "src/com/com.h"
#include "src/com/comop_work.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/rk/rkact.h"
#include "src/rk/rkctrl.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"
#include "src/stat/lock.h"

namespace {

// Value functions here say how much an evasive operation is wanted, and op functions carry it out
// for one computer pilot. They share the pilot record behind comp, which must be set because cur()
// is used unchecked, and keep their own state in the work area and mng->step. Missile and
// sight-cone evasion steer by writing a destination, while the wall operation presses the pad
// itself. For the wall, noselvl_avoid_obstacle stores the height and direction that
// init_avoid_obstacle and op_avoid_obstacle then work from.
constexpr float DODGE_STEP = 50.0f;
constexpr float DODGE_NEAR2 = 40000.0f;  // 200 units
constexpr float WANDER_RADIUS = 50.0f;
constexpr uint8_t MODEL_ATTR_USABLE_WALL = 0x10;
constexpr uint8_t MARKER_KIND_CLIMB = 11;
constexpr float WALL_CLEARANCE = 10.0f, MARKER_CLEARANCE = 5.0f;
constexpr int OBSTACLE_TIMEOUT_FACTOR = 60;
constexpr uint16_t OBSTACLE_GROUND_FRAMES = 120;
constexpr float OBSTACLE_GOAL = 30.0f;
constexpr float ESCAPE_DIST = 500.0f;
constexpr uint16_t ESCAPE_HOLD = 300;
constexpr float EDGE_T_MIN = 0.1f, EDGE_T_MAX = 1.0f;

stComInfo* cur() { return comp.get(); }
RkPlayerSt* own() { return com_op_mech(); }
bool in_air(const RkPlayerSt* m) { return (m->air & 1) != 0; }

template <class T>
T param(const stComOpMng* mng, int offset) {
  return com_op_param<T>(mng->rec.get(), offset);
}

// v scaled by 1 / |v| over x, y, z; a zero length scales by the largest float.
void normalise3(float* out, const float* v) {
  const float f = vu0_fdiv(1.0f, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  for (int i = 0; i < 3; ++i) out[i] = v[i] * f;
}

// ---- kind 4 ----
void dodge_to(stComInfo* c, float b) {
  // Bearing 0 points along +z and a quarter turn along +x, so b = pi/2 gives x + 50 and an
  // unchanged z.
  c->dest[0] = c->pos[0] + DODGE_STEP * std::sin(b);
  c->dest[1] = c->pos[1];
  c->dest[2] = c->pos[2] + DODGE_STEP * std::cos(b);
  c->dest[3] = c->pos[3];
}
void exec_avoid_missile_step0(stComOpMng* mng, const _spell2* s) {
  dodge_to(cur(), calc_wrap_turn(s->angles[1] - CALC_PI / 2.0f));
  mng->step = 1;
}
void exec_avoid_missile_step1(stComOpMng* mng, const _spell2* s) {
  stComInfo* c = cur();
  const float dx = s->pos[0] - c->pos[0], dy = s->pos[1] - c->pos[1], dz = s->pos[2] - c->pos[2];
  // The change of step takes effect on the next call; this one still heads for the plus side. An
  // offset of (120, 0, 150) gives 36900, which is under 40000.
  if (dx * dx + dy * dy + dz * dz < DODGE_NEAR2) mng->step = 2;
  dodge_to(c, calc_wrap_turn(s->angles[1] + CALC_PI / 2.0f));
}
void exec_avoid_missile_step2(stComOpMng*, const _spell2* s) {
  dodge_to(cur(), calc_wrap_turn(s->angles[1] - CALC_PI / 2.0f));
}
using DodgeStep = void(stComOpMng* mng, const _spell2* s);
DodgeStep* const funcs[3] = {exec_avoid_missile_step0, exec_avoid_missile_step1, exec_avoid_missile_step2};

// ---- kind 5 ----
bool usable_wall(const StModel* m) { return m && (m->pflags & MODEL_ATTR_USABLE_WALL); }

// The connection count of a layer's record; -1 for a layer outside the stage's table.
int layer_count(int layer) {
  if (!Array || layer < 0 || layer >= LAYER_TABLE) {
    Com_LogOnce(cur(), COM_LOG_LAYER, "layer %d outside the layer table", layer);
    return -1;
  }
  const auto* rec =
      reinterpret_cast<const LayerConnectSt*>(reinterpret_cast<const uint8_t*>(Array) + STG_LAYERS) + layer;
  return rec->count;
}

bool climb_marker(const StageMarkerSt* k, int own_layer, const float* p) {
  const auto* b = reinterpret_cast<const uint8_t*>(k);
  // In a climb marker byte 17 holds a layer; route markers use the same bytes as their link list,
  // so the kind has to be tested first.
  if (k->kind != MARKER_KIND_CLIMB || b[18] != 1) return false;
  const int layer = int8_t(b[17]);
  if (layer != own_layer) {
    const int count = layer_count(own_layer);
    // A marker of another layer passes when its number is below the count of the pilot's own
    // layer: with a count of 6, layer 5 passes and layer 6 does not.
    if (count < 0 || !(layer < count)) return false;
  }
  for (int i = 0; i < 3; ++i)
    if (p[i] < k->pos[i] + k->lo[i] || p[i] > k->pos[i] + k->hi[i]) return false;
  return true;
}

// ---- kind 8 ----
bool in_edge_range(float t) { return t >= EDGE_T_MIN && t <= EDGE_T_MAX; }
float len3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

// ---- kind 4: avoid missile ----
float nosel_avoid_missile(stComOpMng* mng, void* work) {
  const auto* w = static_cast<const ComAvoidMissileWork*>(work);
  // Unsigned subtraction keeps the wait right when the frame counter wraps. After a dodge at frame
  // 1000, a wait of 90 refuses frames up to 1089.
  if (uint32_t(FRAME) - w->last_dodge < param<uint16_t>(mng, 16)) return 0.0f;
  return cur()->missile ? -1.0f : 0.0f;
}

// No wait is tested here, since op_avoid_missile renews last_dodge as it runs and the test would
// end a dodge just begun.
float onsel_avoid_missile(stComOpMng*, void*) { return cur()->missile ? -1.0f : 0.0f; }

void op_avoid_missile(stComOpMng* mng, void* work) {
  stComInfo* c = cur();
  if (!own()) return;
  static_cast<ComAvoidMissileWork*>(work)->last_dodge = uint32_t(FRAME);
  const _spell2* s = c->missile.get();
  if (!s) {
    comop_wander(WANDER_RADIUS);
    return;
  }
  funcs[mng->step < 3 ? mng->step : 2](mng, s);
}

void end_avoid_missile(stComOpMng*, void* work) {
  static_cast<ComAvoidMissileWork*>(work)->last_dodge = uint32_t(FRAME);
}

// ---- kind 5: avoid obstacle ----
float noselvl_avoid_obstacle(stComOpMng* mng, void* work) {
  stComInfo* c = cur();
  RkPlayerSt* m = own();
  if (!m) return 0.0f;
  const uint16_t period = param<uint16_t>(mng, 16);
  // A period of 0 would divide by zero, so it is limited to frame 0; a period of 30 passes frames
  // 0, 30, 60.
  if (period == 0 ? FRAME != 0 : uint32_t(FRAME) % period != 0) return 0.0f;
  auto* w = static_cast<ComAvoidObstacleWork*>(work);

  const float v[4] = {c->pos[0] - c->prev_pos[0], c->pos[1] - c->prev_pos[1], c->pos[2] - c->prev_pos[2], 0.0f};
  float h = std::sqrt(v[0] * v[0] + v[2] * v[2]), s = 0.0f;
  const int steps = param<uint16_t>(mng, 18);
  // From a speed of 1 with acceleration 0.5 and maximum 2.2 the sum is 1.5 + 2.0 = 3.5; the next
  // speed, 2.5, ends the loop.
  for (int i = 0; i < steps; ++i) {
    h += m->asmp.walk_accel;
    if (h > m->asmp.walk_max) break;
    s += h;
  }
  const float probe[4] = {c->pos[0] + v[0] * s, c->pos[1] + v[1] * s, c->pos[2] + v[2] * s, c->pos[3]};

  StModel* body = m->body.get();
  float push[4];
  if (HitBoxHitProcKabe(body, probe, c->height, c->height2, push)) {
    const StModel* k = hit_work().model.get();
    if (usable_wall(k)) {
      const int r = ps2_rand();
      // A setting of 25 accepts remainders 0 to 24. A failed roll goes on to the climb markers.
      if (r % 100 < int(param<uint8_t>(mng, 22))) {
        w->height = std::fabs(k->tracked_height[0]) + WALL_CLEARANCE;  // its top: y grows downwards
        normalise3(w->dir, v);
        w->dir[3] = 0.0f;
        return 1.0f;
      }
    }
  }

  const int own_layer = body ? body->area : 0;
  for (int n = 0; n < STG_MARKERS_NUM; ++n) {
    const StageMarkerSt* k = STAGE_GetMakerPointer(n);
    if (!k || !climb_marker(k, own_layer, c->pos)) continue;
    w->height = std::fabs(k->pos[1] + k->hi[1]) + MARKER_CLEARANCE;
    // A purely vertical direction makes init_avoid_obstacle put in the direction of the target.
    w->dir[0] = 0.0f;
    w->dir[1] = 1.0f;
    w->dir[2] = 0.0f;
    return 1.0f;
  }
  return 0.0f;
}

float onselvl_avoid_obstacle(stComOpMng* mng, void* work) {
  const stComInfo* c = cur();
  const RkPlayerSt* m = own();
  const auto* w = static_cast<const ComAvoidObstacleWork*>(work);
  if (w->timeout < int32_t(mng->frames)) return 0.0f;
  if (mng->frames > OBSTACLE_GROUND_FRAMES && m && !in_air(m)) return 0.0f;
  const float e = float(c->data->energy_th) / 100.0f * 0.5f;
  return fz_large(c->energy_ratio, e, e);
}

int init_avoid_obstacle(stComOpMng*, stOpData* rec, void* work) {
  stComInfo* c = cur();
  auto* w = static_cast<ComAvoidObstacleWork*>(work);
  w->state = 0;
  if (w->height <= 0.0f) w->height = 0.0f;
  uint16_t factor;
  std::memcpy(&factor, rec->param + 20 - 16, 2);
  const int64_t f = factor ? factor : OBSTACLE_TIMEOUT_FACTOR;
  // The product is taken in 64 bits so that it cannot overflow before the clamp. With y -20,
  // height 70 and factor 60 it is |60 * -90| = 5400 frames.
  const int64_t t = std::llabs(f * int64_t(vu0_ftoi(c->pos[1] - w->height)));
  w->timeout = t > INT32_MAX ? INT32_MAX : int32_t(t);
  // Without a target the direction stays vertical, so the goal shares the mech's x and z and
  // compad_loc_move adds no move for it.
  if (w->dir[0] == 0.0f && w->dir[2] == 0.0f && c->target) {
    const float* p = c->target->pos;
    const float v[3] = {p[0] - c->pos[0], p[1] - c->pos[1], p[2] - c->pos[2]};
    normalise3(w->dir, v);
    w->dir[3] = 0.0f;
  }
  return 1;
}

void op_avoid_obstacle(stComOpMng*, void* work) {
  stComInfo* c = cur();
  RkPlayerSt* m = own();
  if (!m) return;
  auto* w = static_cast<ComAvoidObstacleWork*>(work);
  c->flags |= COM_F_PAD_SET;
  compad_turn_to_ene();
  float goal[4];
  for (int i = 0; i < 3; ++i) goal[i] = c->pos[i] + OBSTACLE_GOAL * w->dir[i];
  goal[3] = c->pos[3];
  if (in_air(m)) w->state = 2;
  switch (w->state) {
    case 2:
      if (c->pos[1] - w->height > 0.0f ||
          (com_is_dossun_speed() == 1 && c->energy_ratio > float(c->data->land_energy) / 100.0f))
        compad_fly();
      compad_loc_move(goal);
      break;
    case 0:
      // compad_jump needs the same flag, so other legs go straight to flying. The press is
      // repeated until the jump charge shows; state 1 then adds no press and waits for the in_air
      // test above.
      if (m->asmp.asm_flags & 1) {
        if (m->action != RKACT_JUMPCHARGE)
          compad_jump();
        else
          w->state = 1;
      } else {
        w->state = 2;
      }
      break;
    default:
      break;
  }
}

// ---- kind 8: escape view ----
float onselvl_escape_view(stComOpMng* mng, void* work) {
  const stComInfo* c = cur();
  if (!Com_MechOfModel(c->target.get())) return 0.0f;
  const auto* w = static_cast<const ComEscapeViewWork*>(work);
  const float d = c->dist_xz, M = param<float>(mng, 24), W = param<float>(mng, 28);
  float t;
  switch (param<uint8_t>(mng, 32)) {
    case 1: t = fz_small(d, M - W / 2.0f, W / 2.0f); break;
    case 2: t = fz_large(d, M + W / 2.0f, W / 2.0f); break;
    default: t = fz_equal(d, M, W); break;
  }
  // A lock or a running escape lifts the value: a distance value of 1 gives 0.75 instead of 0.5,
  // and 0 gives 0.25.
  if (COMOP_IsTgtLockON(c) || w->countdown != 0) t += 0.5f;
  return t * 0.5f;
}

void op_escape_view(stComOpMng*, void* work) {
  stComInfo* c = cur();
  auto* w = static_cast<ComEscapeViewWork*>(work);
  for (int i = 0; i < 3; ++i) c->aim[i] = c->tg_snap_pos[i] - c->pos[i];
  c->aim[3] = c->tg_snap_pos[3];
  StModel* tm_model = c->target.get();
  RkPlayerSt* t = Com_MechOfModel(tm_model);
  RkPlayerSt* m = own();
  if (!t || !m) return;
  if (w->countdown != 0) {
    // An escape point is kept for 300 calls, even if the lock is lost meanwhile, so that it is not
    // chosen anew halfway.
    std::memcpy(c->dest, w->point, sizeof c->dest);
    --w->countdown;
    return;
  }
  if (!COMOP_IsTgtLockON(c)) return;
  const StWepLock* slot = t->lock.current.get();
  const WepSightSt* sight = t->lock.sights[slot && slot->sight ? 1 : 0].get();
  if (!sight || !m->body) return;

  float T[4], O[4];
  DF_GetModelCenter(T, tm_model);
  DF_GetModelCenter(O, m->body.get());
  const float h = tm_model->rot[1], half = sight->yaw_window * 0.5f, L = sight->own_range;
  // A and B are the two edges of the sight cone. With heading 0, a window of pi/2 and a range of
  // 400, A is about (283, 0, 283) and B (-283, 0, 283).
  const float A[4] = {L * std::sin(h + half), 0.0f, L * std::cos(h + half), 0.0f};
  const float B[4] = {L * std::sin(h - half), 0.0f, L * std::cos(h - half), 0.0f};
  const float tA = GetNearRatePointLine(O, T, A), tB = GetNearRatePointLine(O, T, B);
  if (!in_edge_range(tA) && !in_edge_range(tB)) return;
  float FA[3], FB[3];
  for (int i = 0; i < 3; ++i) FA[i] = T[i] + tA * A[i], FB[i] = T[i] + tB * B[i];
  // A positive dot product puts both edge points on the same side of the mech, which is then taken
  // to be outside the cone. Offsets (130, -75) and (-130, -75) give -11275, so the escape goes on.
  if ((FA[0] - O[0]) * (FB[0] - O[0]) + (FA[2] - O[2]) * (FB[2] - O[2]) > 0.0f) return;
  float DA[3], DB[3];
  for (int i = 0; i < 3; ++i) DA[i] = FA[i] - O[i], DB[i] = FB[i] - O[i];
  const bool edge_a = len3(DB) > len3(DA);
  // The earlier test passes with one usable edge; the nearer one chosen here must itself be
  // usable.
  if (!in_edge_range(edge_a ? tA : tB)) return;
  float n[3];
  normalise3(n, edge_a ? DA : DB);
  for (int i = 0; i < 3; ++i) w->point[i] = O[i] + ESCAPE_DIST * n[i];
  w->point[3] = 0.0f;
  std::memcpy(c->dest, w->point, sizeof c->dest);
  w->countdown = ESCAPE_HOLD;
}
