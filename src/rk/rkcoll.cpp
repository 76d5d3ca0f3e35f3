// Steps 15 to 18 of a mech's frame: it is pushed out of characters and walls, finds the floor,
// ceiling and water, lands, keeps standing or starts to fall, takes the damage of its surface and
// lets its vertical speed settle. RK_SetPosition is the same floor search done once.
#include "src/rk/rkcoll.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "src/collision/hitbox.h"
#include "src/collision/hitchr.h"
#include "src/collision/hitprobe.h"
#include "src/collision/hitwork.h"
#include "src/gfx/model.h"
#include "src/lib/dfvu0.h"
#include "src/rk/mapatrb.h"
#include "src/rk/rkact.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkmove.h"
#include "src/script/script.h"
#include "src/stage/stage.h"

// Direction of the damage a surface does: straight up into the feet.
alignas(16) const float execrk_down_vec[4] = {0.0f, -1.0f, 0.0f, 1.0f};

namespace {
// What rkctrl_Collision finds for each mech, kept for rkctrl_Landing in the same frame and for
// readers through rkcoll_Result.
RkCollResultSt s_coll[RK_SLOTS_MAX];

constexpr uint16_t ABILITY_RIDE_WATER = 0x100;
constexpr int BODY_OBJ_LEGS = 14;
constexpr int MOTION_LONG_WAIT = 47;

RkInstHeadSt& head(RkPlayerSt* m) { return m->inst->head; }
// The mask wraps the index instead of checking it, which works as long as RK_SLOTS_MAX is a power
// of two.
RkCollResultSt& coll(const RkPlayerSt* m) { return s_coll[m->index & (RK_SLOTS_MAX - 1)]; }
bool in_air(const RkPlayerSt* m) { return m->air & 1; }

// The floor model's pose, or the mech's own with the identity matrix, kept for the platform carry.
void store_floor(RkPlayerSt* m, StModel* floor) {
  // Both branches write all the pose fields, so nothing of the previous floor is left when the
  // mech steps onto a character or into the open.
  RkInstHeadSt& h = head(m);
  h.floor_model = floor;
  if (floor) {
    std::memcpy(m->floor_ref, floor->pos, sizeof m->floor_ref);
    std::memcpy(h.floor_rot, floor->rot, sizeof h.floor_rot);
    std::memcpy(h.floor_mtx, floor->mtx, sizeof h.floor_mtx);
  } else {
    std::memcpy(m->floor_ref, m->pos, sizeof m->floor_ref);
    std::memcpy(h.floor_rot, m->rot, sizeof h.floor_rot);
    std::memcpy(h.floor_mtx, IdentityMtx, sizeof h.floor_mtx);
  }
}

// Hover legs ride water except in parts of the long wait and the cannon stance.
bool hover_rides(const RkPlayerSt* m, const StModel* body) {
  switch (m->action) {
    case RKACT_LONGWAIT: {
      const ObjectSt* o = body->objects.get();
      if (!o || body->obj_num <= BODY_OBJ_LEGS) return true;
      // During the long wait the legs stop riding once their object plays motion 47 beyond frame
      // 30. A body too short to have that object keeps riding.
      return !(o[BODY_OBJ_LEGS].motion == MOTION_LONG_WAIT && o[BODY_OBJ_LEGS].frame > 30);
    }
    case RKACT_CANNON_RESET:
      return m->act_frames >= 20;
    case RKACT_CANNON_SET:
      return m->act_frames < 46;
    default:
      return true;
  }
}

bool rides_water(const RkPlayerSt* m, const StModel* body) {
  // The assembly flag is required of all leg types. Legs other than hover then ride in every
  // action, while hover legs also depend on the current one.
  if (!(m->asmp.asm_flags & ABILITY_RIDE_WATER)) return false;
  return m->asmp.leg_type != RK_LEG_HOVER || hover_rides(m, body);
}

// A character push split as the collision wants it: the horizontal part when the vertical one is
// larger, else the vertical part. Returns the flags it sets.
uint32_t apply_chr_push(StModel* body, const float* push, float* d) {
  const float x = push[0], y = push[1], z = push[2];
  // A push of (1, 3, 0) has 9 > 1 and moves the mech by x = 1 only. A push of (3, 1, 0) moves it
  // by y = 1 only, and as y points down the character is above.
  if (y * y > x * x + z * z) {
    d[0] += x;
    d[2] += z;
    return RKCOLL_CHR_SIDE;
  }
  uint32_t f = RKCOLL_CHR_ABOVE;
  if (y <= 0.0f) {
    f = RKCOLL_ON_CHR;
    // Reads the model of the latest hit query, so this function must be called right after the
    // character test, before any other query.
    body->floor_model = hit_work().model;
  }
  d[1] += y;
  return f;
}

// The floor region (light of the parent's stage record) and how long the body has stood in it.
void track_region(StModel* body) {
  const StModel* parent = body->floor_model.get();
  LightMtxPair* light = parent && parent->body ? parent->body->light2.get() : nullptr;
  // Regions are told apart by the address of their light. A change keeps the old light in
  // prev_floor_light and restarts the counter, which stops at 12.
  if (body->floor_light.get() != light) {
    body->prev_floor_light = body->floor_light;
    body->floor_light = light;
    body->floor_light_frames = 0;
  } else if (body->floor_light_frames < 12) {
    ++body->floor_light_frames;
  }
}

float horizontal(const float* v) { return std::sqrt(v[0] * v[0] + v[2] * v[2]); }
}  // namespace

const RkCollResultSt* rkcoll_Result(int n) { return n >= 0 && n < RK_SLOTS_MAX ? &s_coll[n] : nullptr; }

// Builds the frame's move D from speed and carry and corrects it test by test, each one seeing the
// corrections before it. The mech moves once, in step 9. Flags, landing height and the final move
// go to s_coll, so rkctrl_Landing has to run afterwards.
void rkctrl_Collision(RkPlayerSt* m) {
  RkCollResultSt& c = coll(m);
  StModel* body = m->body.get();
  // Cleared before the early return, so a mech without collision does not show last frame's flags
  // or move.
  c.flags = 0;
  c.rides_water = 0;
  c.landing = m->floor_height;
  std::memset(c.move, 0, sizeof c.move);
  if (!body || (body->disp_flags & MODEL_DISP_NO_HIT)) return;
  const float* carry = head(m).carry;
  alignas(16) float P[4], D[4];
  std::memcpy(P, m->pos, sizeof P);
  // The platform's carry joins the move but not the velocity, so it does not build up from frame
  // to frame.
  for (int i = 0; i < 3; ++i) D[i] = m->velocity[i] + carry[i];
  D[3] = 0.0f;
  const float h = m->height, r = m->radius;
  uint32_t f = 0;
  float T = 0.0f;
  float G = m->ground_ref;
  alignas(16) float q[4], out[4];
  // Returns the shared buffer q filled from the current D. A later call overwrites the point, so
  // it is meant to be used at once.
  auto at = [&](float dy) {
    q[0] = P[0] + D[0];
    q[1] = P[1] + D[1] + dy;
    q[2] = P[2] + D[2];
    q[3] = P[3];
    return q;
  };

  // 1. Characters.
  if (HitChrHitProcChr(body, at(0.0f), h, r, out)) {
    f = apply_chr_push(body, out, D);
    // T is the feet height after a vertical push. It has no meaning after a sideways one, which is
    // why its later uses test the character flags first.
    if (f != RKCOLL_CHR_SIDE) T = P[1] + D[1];
  }
  // 2. Walls.
  q[0] = P[0] + D[0];
  // The wall column starts 0.1 above the feet and is 0.1 shorter, so its top stays level with the
  // head. It uses the old height, as the vertical move has not been settled yet.
  q[1] = P[1] - 0.1f;
  q[2] = P[2] + D[2];
  q[3] = P[3];
  if (HitBoxHitProcKabe(body, q, h - 0.1f, r, out)) {
    D[0] += out[0];
    D[2] += out[2];
    f |= RKCOLL_WALL;
  }
  // 3. Floor.
  float F = 0.0f;
  // The column reaches from 3 below the feet to 3 above the head. Finding nothing gives FLT_MAX,
  // which reads as a floor endlessly far down.
  const float F_found = HitBoxHitProcYuka(body, at(3.0f), h + 6.0f, r - 0.1f, &F) ? F : FLT_MAX;
  F = F_found;
  float N = P[1] + D[1];
  float W = FLT_MAX;
  StModel* water_model = nullptr;
  if (F < P[1] - 3.0f && F > P[1] - h + 3.0f) {
    // A surface inside the body column: neither floor nor ceiling this frame.
    D[1] = 0.0f;
    N = P[1];
  } else {
    // Decides whether the surface is a ceiling or a floor. With N = 0 and h = 10, one at -8 is
    // above the limit of -4 and counts as a ceiling, while one at 1 is a floor.
    if (F <= N - 0.4f * h) {
      m->floor_height = N + 3.0f;
      G = (f & RKCOLL_CHR_ABOVE) && F < T ? T : F;
      f &= 0x1F;
    } else {
      // No ceiling was found, so the limit is set to where the head already is.
      G = N - h;
      // The character counts as the floor while the real floor lies below it. Once the floor is as
      // high, it takes over and the flag is dropped.
      if ((f & RKCOLL_ON_CHR) && F > T) {
        m->floor_height = T;
      } else {
        m->floor_height = F;
        f &= ~RKCOLL_ON_CHR;
      }
    }
    // 4. Water.
    float w = 0.0f;
    if (HitBoxHitProcWater(body, at(0.0f), h, r, &w)) {
      W = w;
      water_model = hit_work().model.get();
    }
    m->water_height = W;
    // 5. Floor contact, or what lies below the feet.
    if (!(f & RKCOLL_ON_CHR)) {
      if (N >= m->floor_height) {
        // The move ends with the feet on the floor.
        D[1] = m->floor_height - P[1];
        f |= RKCOLL_FLOOR;
      } else {
        // Nothing touches the feet, so a line from the middle of the body, 50 units long, looks
        // for what lies below. line goes in as the end point and its y is read afterwards as the
        // height found.
        alignas(16) float start[4] = {P[0] + D[0], N - h * 0.5f, P[2] + D[2], 1.0f};
        alignas(16) float line[4] = {start[0], start[1] + 50.0f, start[2], 1.0f};
        StModel* parent = HitBoxLineDecideParent(start, 0, line);
        if (parent) body->floor_model = parent;
        static const float down[4] = {0.0f, 1.0f, 0.0f, 0.0f};
        float chr_y = FLT_MAX;
        const bool chr = HitChrHitProcLine(start, down, 50.0f, 4, uint16_t(m->index)) != 0;
        if (chr) chr_y = hit_work().pos[1];
        if (chr && line[1] > chr_y) {
          m->floor_height = line[1];
          body->floor_attr = RK_FLOOR_ATTR_CHR;
        } else {
          body->floor_attr = 0;
          // The floor height is lowered only if the line ends more than 5.9 further down. With a
          // floor at 20, a result of 24 changes nothing and 27 replaces it.
          if (line[1] > m->floor_height + 5.9f) m->floor_height = line[1];
        }
      }
    }
  }
  N = P[1] + D[1];
  // 6. Ceiling.
  if (N - h < G && !(f & RKCOLL_FLOOR)) {
    // The move may take the head up to G and no further.
    const float lim = G - (P[1] - h);
    if (lim > D[1]) {
      D[1] = lim;
      f |= RKCOLL_CEILING;
    }
  }
  N = P[1] + D[1];
  // 7. Water.
  if (W != FLT_MAX && N > W) {
    f |= RKCOLL_WATER;
    if (water_model) body->floor_model = water_model;
    c.rides_water = rides_water(m, body);
  } else if (W != FLT_MAX) {
    m->water_height = W + 75.0f;
  }
  // 8. A character between the mech and its floor or ceiling: once more.
  if (((f & RKCOLL_CHR_ABOVE) && (f & RKCOLL_FLOOR)) || ((f & RKCOLL_ON_CHR) && (f & RKCOLL_CEILING))) {
    if (HitChrHitProcChr(body, at(0.0f), h, r, out)) {
      const uint32_t g = apply_chr_push(body, out, D);
      f |= g == RKCOLL_CHR_ABOVE ? 0 : g;
      if (g != RKCOLL_CHR_SIDE && P[1] + D[1] > m->floor_height) D[1] = m->floor_height - P[1];
    }
  }
  // 9. Move; a wall or a sideways push takes speed.
  for (int i = 0; i < 3; ++i) m->pos[i] = P[i] + D[i];
  if (f & (RKCOLL_WALL | RKCOLL_CHR_SIDE)) {
    const float s = horizontal(m->velocity);
    const float dxz2 = D[0] * D[0] + D[2] * D[2];
    if (s * s > dxz2) {
      // The part of the speed that the obstacle took away costs 30 percent of itself. With a speed
      // of 5 and a real move of 3, the lost part is 4 and the speed drops to 5 - 1.2 = 3.8.
      const float qq = std::sqrt(s * s - dxz2);
      const float to = s - 0.3f * qq;
      if (to <= 0.0f) {
        m->velocity[0] = m->velocity[2] = 0.0f;
      } else {
        m->velocity[0] *= to / s;
        m->velocity[2] *= to / s;
      }
      // A hard enough stop also ends the OB action; the limit is twice its top speed.
      if (m->action == RKACT_OB && qq >= 2.0f * m->asmp.ob_max) rkob_Close(m);
    }
  }
  // 10. What the landing step reads.
  if ((f & RKCOLL_ON_CHR) && !(f & RKCOLL_FLOOR)) {
    // No floor stopped the fall in this case, so the character surface and the zero speed are set
    // here.
    body->floor_attr = RK_FLOOR_ATTR_CHR;
    m->velocity[1] = 0.0f;
  }
  if (f & RKCOLL_FLOOR) store_floor(m, body->floor_model.get());
  // The remaining speed is still slightly upward, which keeps rkctrl_Landing from snapping the
  // mech to the ground while its head is at the ceiling.
  if ((f & RKCOLL_CEILING) && m->velocity[1] < -0.01f) m->velocity[1] = -0.01f;
  float L = m->floor_height;
  if (f & RKCOLL_WATER) {
    body->water_height = W;
    // A riding mech closes 30 percent of the gap to the surface each frame: from 10 with water at
    // 5 it goes to about 8.5. The extra 0.001 keeps its target just under the surface, so the
    // water contact persists.
    if (c.rides_water && W < m->pos[1]) L = 0.7f * m->pos[1] + 0.3f * (W + 0.001f);
  }
  m->ground_ref = G;
  c.flags = f;
  c.landing = L;
  std::memcpy(c.move, D, sizeof D);
}

// Works on the flags and landing height that rkctrl_Collision left for this frame, so it must not
// run before it.
void rkctrl_Landing(RkPlayerSt* m) {
  RkCollResultSt& c = coll(m);
  StModel* body = m->body.get();
  if (!body || (body->disp_flags & MODEL_DISP_NO_HIT)) return;
  const uint32_t f = c.flags;
  const float L = c.landing;
  // Positive when the ground is below the feet, since y points down.
  const float drop = L - m->pos[1];
  const bool was_ground = !in_air(m);
  // Besides real contact, a mech that was on the ground stays there over a height difference of up
  // to 1, unless it hit a ceiling. Small steps therefore do not start a fall.
  const bool contact = (f & (RKCOLL_FLOOR | RKCOLL_ON_CHR)) || (c.rides_water && (f & RKCOLL_WATER)) ||
                       (was_ground && std::fabs(drop) <= 1.0f && !(f & RKCOLL_CEILING));
  if (drop <= RK_SNAP_DOWN && m->velocity[1] >= 0.0f && contact) {
    m->pos[1] = L;
    // Taken before the setters below replace m->action, because the OB test further down needs the
    // action the mech landed with.
    const int a = m->action;
    const bool hover = m->asmp.leg_type == RK_LEG_HOVER;
    if (a == RKACT_FLY || a == RKACT_FLYBLADE || a == RKACT_FLYWBLADE || (a == RKACT_CHANGESPARE && in_air(m))) {
      // A fall no faster than rise_value lands normally; a faster one takes the damage landing.
      // Tanks and hovers are exempt from that, and hovers go straight to the stop action.
      if (m->asmp.leg_type == RK_LEG_TANK || hover || m->velocity[1] <= m->asmp.rise_value) {
        if (hover)
          RKsetact_stop(m);
        else
          rkact_SetLand(m);
      } else {
        rkact_SetDamageLand(m);
      }
      m->effect_req |= hover ? 0x180u : 0x200u;
      if (!rkctrl_CombatOff() && m->hand_empty) RkWep_EquipWeapon(m, m->weapon_sel[0]);
    }
    if (a == RKACT_OB) {
      if (m->asmp.leg_type == RK_LEG_BIPED) m->effect_req |= 0x04u;
    } else if (!(f & RKCOLL_ON_CHR) && !(body->disp_flags & MODEL_DISP_NO_HIT)) {
      // The floor's script and message function run on every frame with contact, not just on
      // touchdown. Standing on a character or moving in OB skips them.
      if (StModel* floor = body->floor_model.get()) {
        const ArraySt* pl = static_cast<const ArraySt*>(floor->placement.get());
        if (pl && pl->script) DF_ScriptStart(pl->script, floor);
        if (floor->msg_func) floor->msg_func.get()(floor->msg_ctx.get(), 1, body, nullptr);
      }
    }
    m->velocity[1] = 0.0f;
  } else if (drop > RK_SNAP_DOWN && was_ground) {
    // The stance's weapon is released while CANNON_SET is still the current action, before the
    // switch to flying.
    if (m->action == RKACT_CANNON_SET) RkWep_ReleaseWeapon(m->index, m->weapon_sel[0]);
    RK_SetAction(m, RKACT_FLY);
    // Starts the fall from the distance really moved, carry included: a move of (3, 0, 4) is 5
    // long and gives a downward speed of 2.5.
    m->velocity[1] = horizontal(c.move) * 0.5f;
  }
  body->floor_height = m->floor_height;
  body->landing_height = L;
  // Comes last because it reads the parent model settled by the collision step.
  track_region(body);
}

void rkctrl_SurfaceDamage(RkPlayerSt* m) {
  StModel* body = m->body.get();
  if (!body) return;
  auto hurt = [m](int attr) {
    const MapAtrbInfoSt* a = mapatrb_GetInfoOrDefault(attr);
    // A surface with zero damage does nothing at all, so its heat value has no effect either.
    if (!a || a->dmg_damage == 0) return;
    RkDamageSt d;
    // Copies a whole RkDamageSt starting at dmg_flags, so the surface record must keep those
    // fields in the same order and layout.
    std::memcpy(&d, &a->dmg_flags, sizeof d);
    RkCtrl_AddHeat(m, float(a->dmg_heat));
    RK_add_damage(m, &d, execrk_down_vec, m->pos, a->dmg_damage);
  };
  hurt(body->floor_attr);
  const float w = m->water_height;
  // Water damage needs the feet more than 0.1 below the surface, so a mech riding on top is
  // spared.
  if (w != FLT_MAX && w < m->pos[1] - 0.1f) hurt(body->water_attr);
  // True while the surface cuts through the body: with the feet at 10 and a height of 8, for water
  // between 2 and just past 10.
  if (w < m->pos[1] + 0.001f && w > m->pos[1] - m->height) m->effect_req |= 0x0400u;
}

void rkctrl_VerticalSettle(RkPlayerSt* m) {
  switch (m->action) {
    case RKACT_JUMPCHARGE:
    case RKACT_FLY:
    case RKACT_FLYBLADE:
    case RKACT_FLYWBLADE:
    case RKACT_OB:
      return;
    default:
      // Runs for standing mechs as well. The small downward speed moves the feet into the floor
      // next frame, so contact is found again and rkctrl_Landing resets the speed to zero.
      RkCtrl_AccelFall(m, m->asmp.fall_accel, m->asmp.fall_max);
  }
}

void RK_SetPosition(RkPlayerSt* m, const float* p) {
  StModel* body = m->body.get();
  static const float still[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  std::memcpy(m->velocity, still, sizeof m->velocity);
  std::memcpy(m->pos, p, sizeof m->pos);
  // The previous position is set too, so the jump is not taken for movement.
  std::memcpy(m->prev_pos, p, sizeof m->prev_pos);
  if (!body) return;
  std::memcpy(body->pos, p, sizeof body->pos);
  alignas(16) float out[4];
  body->floor_model = DF_HIT_DecideParent(body, m->pos, 100000.0f, body->radius, out);
  alignas(16) float point[4] = {body->pos[0], body->pos[1] + 3.0f, body->pos[2], body->pos[3]};
  float F = 0.0f;
  const bool box = HitBoxHitProcYuka(body, point, body->height + 3.0f, m->radius - 0.02f, &F) != 0;
  alignas(16) float chr_out[4] = {0, 0, 0, 0};
  const bool chr = DF_HIT_HitProc_YUKA_Char(m->index, point, 100000.0f, m->radius - 0.02f, chr_out) != nullptr;
  const float top = chr_out[1];
  StModel* floor;
  // A character's top counts as the floor when no map floor was found or it is less than 0.01
  // below that floor. There is then no floor model, and store_floor falls back to the mech's own
  // pose.
  if (chr && (!box || top - 0.01f < F)) {
    F = top;
    body->floor_attr = RK_FLOOR_ATTR_CHR;
    floor = nullptr;
  } else if (!box) {
    // Without a floor the height is put 100000 below the probe point, so the test at the end
    // chooses flying.
    F = point[1] + 100000.0f;
    floor = nullptr;
  } else {
    floor = body->floor_model.get();
  }
  store_floor(m, floor);
  m->floor_height = F;
  float w = 0.0f;
  m->water_height = HitBoxHitProcWater(body, point, body->height + 3.0f, m->radius, &w) ? w : FLT_MAX;
  // A floor level with or above the feet means standing: at 10, a floor at 9 stops the mech and
  // one at 12 lets it fall. The position itself is not adjusted here.
  if (F <= m->pos[1])
    RKsetact_stop(m);
  else
    RK_SetAction(m, RKACT_FLY);
}
