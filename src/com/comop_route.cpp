// Route and follow operations of a computer pilot: walking the stage's chain of route markers,
// keeping near the first player's mech, hopping along the marker network towards or away from a
// goal, and handing the route to the route seeker.
#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "src/collision/het.h"
#include "src/collision/hitbox.h"
#include "src/collision/hitwork.h"
#include "src/com/com.h"
#include "src/com/comop_work.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/rk/rkact.h"
#include "src/rk/rkctrl.h"
#include "src/stage/stage.h"

// The route seeker is not carried: reaching it stops the program.
extern "C" [[noreturn]] void SeekRoute_Init();
// The noreturn mark lets noselvl_seek_route end without a return and keeps case 0 of
// onselvl_seek_route from running into the default.
extern "C" [[noreturn]] void SeekRoute_VL();
extern "C" [[noreturn]] void SeekRoute_OP();

namespace {

constexpr uint8_t MARKER_KIND_ROUTE = 2;
constexpr int MAX_DEPTH = 15;
constexpr int SEARCH_LINKS = 10, ROUTE_LINKS = 15;
constexpr float FAR_DEFAULT = 200.0f;
constexpr int ROAM_PERIOD = 30;
constexpr float STALL_MOVE2 = 0.01f;
constexpr uint8_t STALL_LIMIT = 151;

stComInfo* cur() { return comp.get(); }
RkPlayerSt* own() { return com_op_mech(); }
bool in_air(const RkPlayerSt* m) { return (m->air & 1) != 0; }
bool in_sight(const stComInfo* c) { return (c->flags & COM_F_SIGHT) != 0; }

template <class T>
T param(const stOpData* rec, int offset) {
  return com_op_param<T>(rec, offset);
}

// The link list starts at byte 17 of a marker and a 0 ends it. The follow group reads its entries
// as steps relative to the marker, whereas the route operation of kind 9 reads them as absolute
// marker numbers.
const int8_t* links_of(const StageMarkerSt* k) { return reinterpret_cast<const int8_t*>(k) + 17; }

// Mech 0's model, or null.
StModel* player_model() { return g_rk[0].body.get(); }

float dist_xz(const float* a, const float* b) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dz * dz);
}
float dist2(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}
bool inside_box(const StageMarkerSt* k, const float* p) {
  for (int i = 0; i < 3; ++i)
    if (p[i] < k->pos[i] + k->lo[i] || p[i] > k->pos[i] + k->hi[i]) return false;
  return true;
}
// A marker's box as (max, min) for the region test.
void marker_box(const StageMarkerSt* k, float* box) {
  // com_check_in_region_xyz expects this layout: maximum corner in 0 to 2, minimum in 4 to 6.
  for (int i = 0; i < 3; ++i) box[i] = k->pos[i] + k->hi[i], box[4 + i] = k->pos[i] + k->lo[i];
  box[3] = box[7] = 0.0f;
}

// Markers of the follow group starting at `first`: it and the route markers after it, unbroken.
int group_size(const StageMarkerSt* first) {
  // The argument has to point into the marker table, since its index comes from pointer
  // arithmetic. Kinds 2, 2, 2, 0 from there on give a size of 3.
  const StageMarkerSt* base = STAGE_GetMakerPointer(0);
  if (!first || !base) return 0;
  int n = 0;
  for (int i = int(first - base); i < STG_MARKERS_NUM && base[i].kind == MARKER_KIND_ROUTE; ++i) ++n;
  return n;
}

// Goes down one link at a time and backs up on failure, with the buffer holding the path so far.
// If marker 0 leads to 1 and 1 leads to 3, a search from 0 to 3 leaves 0, 1, 3 in the buffer and
// returns 0.
int search(StageMarkerSt* first, int size, int a, int b, int8_t* buffer, int n) {
  // Tested before the write, because entry 16 would lie past the 16 entries of the route buffer.
  if (n > MAX_DEPTH) return -2;
  buffer[n] = int8_t(a);
  // A marker already on the path means the links run in a circle. Only the current path is
  // checked, so a marker may be tried again from another branch.
  for (int i = 0; i < n; ++i) {
    if (buffer[i] == a) {
      buffer[n] = -1;
      return -1;
    }
  }
  if (a == b) return b;
  const int8_t* links = links_of(first + a);
  for (int i = 0; i < SEARCH_LINKS && links[i] != 0; ++i) {
    // A link is relative: marker 4 with link -3 leads to marker 1.
    const int next = a + links[i];
    if (next < 0 || next >= size) {
      Com_LogOnce(cur(), COM_LOG_LINK, "route marker %d links outside its group", a);
      continue;
    }
    if (search(first, size, next, b, buffer, n + 1) >= 0) return buffer[n];
  }
  buffer[n] = -1;
  return -1;
}

ComFollowMarkerWork* fm(void* work) { return static_cast<ComFollowMarkerWork*>(work); }

// The group marker nearest to the com among those whose vertical band holds its height; -1 none.
int nearest_in_band(const ComFollowMarkerWork* w, const float* o) {
  int best = -1;
  float best_d = 0.0f;
  for (int i = 0; i < w->size; ++i) {
    const StageMarkerSt* k = w->first.get() + i;
    if (!(k->pos[1] + k->lo[1] <= o[1] && o[1] <= k->pos[1] + k->hi[1])) continue;
    const float d = dist_xz(k->pos, o);
    if (best < 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// Clearing follow also keeps noselvl_follow_marker at 0 until follow is set again.
void end_following(stComInfo* c, ComFollowMarkerWork* w) {
  w->current = -1;
  w->goal = -1;
  c->follow = 0;
}

// The goal model of kinds 9 and 10: the target (goal 0), mech 0's model (goal 1), else none.
StModel* goal_model(uint8_t goal) {
  if (goal == 0) return cur()->target.get();
  if (goal == 1) return player_model();
  return nullptr;
}

bool stalled(stComInfo* c) { return dist2(c->pos, c->prev_pos) < STALL_MOVE2; }

}  // namespace

int __OP_SerchRoute(StageMarkerSt* first, int from, int goal, int8_t* buffer, int depth) {
  const int size = group_size(first);
  if (from < 0 || from >= size) return -1;
  return search(first, size, from, goal, buffer, depth);
}

// ---- kind 6: follow marker ----
int comop_follow_marker_hold(const stOpData* rec, const ComFollowMarkerWork* w) {
  const stComInfo* c = cur();
  const StModel* pm = player_model();
  if (!pm || w->goal < 0 || w->goal >= w->size) return 0;
  const float* G = (w->first.get() + w->goal)->pos;
  const float *P = pm->pos, *O = c->pos;
  const float E = param<float>(rec, 16), L = param<float>(rec, 20);
  const bool engaged = c->target && E > 0.0f && E > c->dist_xz;
  // When the mech is no nearer to the goal than the player, only a near target holds it. Ahead of
  // the player it also waits when the gap is too wide: with the goal at 0, the mech at 100, the
  // player at 250 and a limit of 120, the gap of 150 gives 1.
  if (dist_xz(G, O) >= dist_xz(G, P)) return engaged ? 1 : 0;
  if (L > 0.0f && dist_xz(P, O) > L) return 1;
  return engaged && in_sight(c) ? 1 : 0;
}

// Finds the first route marker and takes the unbroken run from there as the group. Success is
// reported even without one; a size of 0 then makes the value functions return 0 and the op do
// nothing.
int init_follow_marker(stComOpMng*, stOpData*, void* work) {
  ComFollowMarkerWork* w = fm(work);
  w->current = w->goal = -1;
  w->first = nullptr;
  w->size = 0;
  for (int n = 0; n < STG_MARKERS_NUM; ++n) {
    StageMarkerSt* k = STAGE_GetMakerPointer(n);
    if (k && k->kind == MARKER_KIND_ROUTE) {
      w->first = k;
      w->size = group_size(k);
      break;
    }
  }
  return 1;
}

float noselvl_follow_marker(stComOpMng* mng, void* work) {
  ComFollowMarkerWork* w = fm(work);
  if (w->size <= 0) return 0.0f;
  // Counts calls made while the operation is not selected, so the pause set by si_follow_marker
  // runs once following has ended. A pause of 3 gives 0 three times, and the fourth call is judged
  // normally.
  if (w->quiet != 0) {
    --w->quiet;
    return 0.0f;
  }
  return cur()->follow != 0 && !comop_follow_marker_hold(mng->rec.get(), w) ? -1.0f : 0.0f;
}

float onselvl_follow_marker(stComOpMng* mng, void* work) {
  const ComFollowMarkerWork* w = fm(work);
  return w->size > 0 && cur()->follow == 2 && !comop_follow_marker_hold(mng->rec.get(), w) && w->current != -1
             ? -1.0f
             : 0.0f;
}

int si_follow_marker(stComOpMng*, stOpData* rec, void* work) {
  stComInfo* c = cur();
  ComFollowMarkerWork* w = fm(work);
  if (w->size <= 0) return 0;
  w->quiet = int16_t(param<uint16_t>(rec, 26));
  w->current = int8_t(nearest_in_band(w, c->pos));
  // A pilot already following goes on without a new search, even if no band holds its height;
  // onselvl_follow_marker then gives 0, as current is -1.
  if (c->follow == 2) return 1;
  if (w->current < 0) return 0;
  std::memset(w->route, -1, sizeof w->route);
  w->goal = 0;
  // The search only proves that marker 0 can be reached: op_follow_marker walks by each marker's
  // first link and not by the stored route.
  if (search(w->first.get(), w->size, w->current, w->goal, w->route, 0) >= 0) {
    c->follow = 2;
    return 1;
  }
  w->current = -1;
  c->follow = 0;
  return 0;
}

void op_follow_marker(stComOpMng* mng, void* work) {
  stComInfo* c = cur();
  ComFollowMarkerWork* w = fm(work);
  if (w->size <= 0 || w->current < 0 || w->current >= w->size) return;
  const uint16_t limit = param<uint16_t>(mng->rec.get(), 24);
  // A mech that is stuck too long picks the nearest marker again; a limit of 0 turns this off.
  if (limit != 0 && c->stuck_frames > limit) {
    w->current = int8_t(nearest_in_band(w, c->pos));
    if (w->current < 0) return;
  }
  const StageMarkerSt* k = w->first.get() + w->current;
  if (inside_box(k, c->pos)) {
    const int link = links_of(k)[0];
    if (link == 0 || w->current == w->goal) {
      end_following(c, w);
      return;
    }
    const int next = w->current + link;
    if (next < 0 || next >= w->size) {
      Com_LogOnce(c, COM_LOG_LINK, "route marker %d links outside its group", int(w->current));
      end_following(c, w);
      return;
    }
    // The new marker is used in this same call, so no frame is spent heading for the one just
    // reached.
    w->current = int8_t(next);
    k = w->first.get() + next;
  }
  for (int i = 0; i < 3; ++i) c->aim[i] = k->pos[i] - c->pos[i];
  c->aim[3] = k->pos[3];
  std::memcpy(c->dest, k->pos, sizeof c->dest);
}

// ---- kind 7: follow player ----
namespace {
// 0 when a near target in sight holds the com; else 1 when mech 0 is farther than `beyond`.
float follow_player_value(const stOpData* rec, bool not_selected) {
  const stComInfo* c = cur();
  if (c->target && c->dist_xz < param<float>(rec, 16) && in_sight(c)) return 0.0f;
  const StModel* pm = player_model();
  if (!pm) return 0.0f;
  // Separate start and stop distances keep the operation from switching on and off at one border:
  // with 150 and 80 it starts beyond 150 and lasts until 80. Only the start distance has a
  // default.
  float beyond = param<float>(rec, not_selected ? 20 : 24);
  if (not_selected && beyond == 0.0f) beyond = FAR_DEFAULT;
  return dist_xz(c->pos, pm->pos) > beyond ? 1.0f : 0.0f;
}
}  // namespace

float noselvl_follow_player(stComOpMng* mng, void*) { return follow_player_value(mng->rec.get(), true); }
float onselvl_follow_player(stComOpMng* mng, void*) { return follow_player_value(mng->rec.get(), false); }

void op_follow_player(stComOpMng* mng, void* work) {
  stComInfo* c = cur();
  RkPlayerSt* m = own();
  const StModel* pm = player_model();
  if (!m || !pm) return;
  auto* w = static_cast<ComFollowPlayerWork*>(work);
  const stOpData* rec = mng->rec.get();
  const float F = param<float>(rec, 20), N = param<float>(rec, 24);
  c->flags |= COM_F_PAD_SET;
  const float* P = pm->pos;
  const float v[4] = {P[0] - c->pos[0], P[1] - c->pos[1], P[2] - c->pos[2], P[3]};
  const float p = std::sqrt(v[0] * v[0] + v[2] * v[2]);
  const bool period = uint32_t(FRAME) % ROAM_PERIOD == 0;
  // New roaming points lie on a ring around the stored centre, from half of N to N away: with N =
  // 100, 50 for a randf() of 0 and 100 for 1.
  if (p < N && period) {
    const float a = float(ps2_rand() % 361 - 180) * CALC_PI / 180.0f;
    const float r = randf() * N * 0.5f + N * 0.5f;
    w->roam[0] = w->centre[0] + std::cos(a) * r;
    w->roam[2] = w->centre[2] + std::sin(a) * r;
  }
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const float f = vu0_fdiv(1.0f, len);
  float u[4] = {v[0] * f, v[1] * f, v[2] * f, 0.0f};
  if (period) {
    const float start[4] = {c->pos[0], c->pos[1] - 0.5f * c->height, c->pos[2], c->pos[3]};
    if (HitBoxHitProcLine(start, u, len, 0, 1)) {
      if (const StModel* k = hit_work().model.get()) {
        DF_GetModelCenter(w->centre, k);
        w->centre[3] = 1.0f;
        // y grows downwards: the top is the lowest y.
        const float top = k->tracked_height[0], bottom = k->tracked_height[1];
        w->clearance = top - 1.0f;
        // g is the mech's y plus the obstacle's height. With y 0, top -30, bottom 0 and a mech
        // height of 10 it is 30, below 4 * 10, so the obstacle counts as low and is jumped; from
        // 40 up it counts as high.
        const float g = c->pos[1] - (top - bottom);
        w->state = g <= 1.0f ? 2 : g < 4.0f * c->height ? 1 : 2;
      }
    }
  }
  const float q = std::sqrt(u[0] * u[0] + u[2] * u[2]);
  if (q <= F && c->target)
    compad_turn_to_ene();
  else
    compad_turn_ang(calc_wrap_turn(std::atan2(u[0], u[2])));
  if (in_air(m)) mng->step = 2;
  const float Q[4] = {P[0] - N * u[0], P[1] - N * u[1], P[2] - N * u[2], P[3]};
  switch (w->state) {
    case 0:
      compad_loc_move(N > q ? Q : w->roam);
      // Must follow compad_loc_move: the leg boost is pressed only when move bits are already in
      // the pad.
      compad_select_move(mng);
      mng->step = 0;
      break;
    case 2:
      compad_loc_move(N > q ? w->roam : Q);
      compad_select_move(mng);
      mng->step = 0;
      break;
    case 1:
      if (mng->step == 2) {
        if (c->pos[1] - w->clearance > 0.0f ||
            (com_is_dossun_speed() == 1 && c->energy_ratio > float(c->data->energy_th) / 100.0f))
          compad_fly();
        compad_loc_move(N > q ? Q : w->roam);
      } else if (mng->step == 0) {
        // Same start as in op_avoid_obstacle: press until the jump charge shows, then step 1 waits
        // without a press until in_air sets step 2.
        if (!(m->asmp.asm_flags & 1))
          mng->step = 2;
        else if (m->action == RKACT_JUMPCHARGE)
          mng->step = 1;
        else
          compad_jump();
      }
      break;
    default:
      break;
  }
}

// ---- kind 9: move route against the enemy ----
float noselvl_vsene_move_route(stComOpMng* mng, void* work) {
  const stOpData* rec = mng->rec.get();
  if (param<uint8_t>(rec, 26)) return 0.0f;
  auto* w = static_cast<ComMoveRouteWork*>(work);
  const uint8_t goal = param<uint8_t>(rec, 25);
  float g = 0.0f;
  if (goal == 0 || goal == 1) {
    const StModel* gm = goal_model(goal);
    if (!gm) return 0.0f;
    g = dist2(cur()->pos, gm->pos);
  }
  const float R = param<float>(rec, 16);
  const uint8_t mode = param<uint8_t>(rec, 24);
  // g is a squared distance, hence R * R. With R = 100, mode 0 wants the goal farther than 100
  // units and mode 1 nearer.
  const float x = mode == 0 ? g - R * R : mode == 1 ? R * R - g : 0.0f;
  if (!(x > 0.0f)) return 0.0f;
  w->current = 0;
  w->reached = 0;
  return param<float>(rec, 20);
}

// Works in three stages kept in the work area: choose a starting marker, wait until the mech is
// inside its box, then pick a linked marker. A call handles one stage, and op_vsene_move_route
// steers to the dest left here.
float onselvl_vsene_move_route(stComOpMng* mng, void* work) {
  stComInfo* c = cur();
  const stOpData* rec = mng->rec.get();
  if (param<uint8_t>(rec, 26)) return 0.0f;
  const StModel* gm = goal_model(param<uint8_t>(rec, 25));
  if (!gm) return 0.0f;
  auto* w = static_cast<ComMoveRouteWork*>(work);
  const float g = dist2(c->pos, gm->pos), V = param<float>(rec, 20);
  const uint8_t mode = param<uint8_t>(rec, 24);

  if (w->current == 0) {
    int nearest = -1;
    float near_d = 0.0f, far_d = 0.0f;
    for (int n = 0; n < STG_MARKERS_NUM; ++n) {
      const StageMarkerSt* k = STAGE_GetMakerPointer(n);
      if (!k || k->kind != MARKER_KIND_ROUTE) continue;
      const float d = dist2(k->pos, c->pos);
      if (nearest < 0 || d < near_d) nearest = n, near_d = d;
      if (d > far_d) far_d = d;
    }
    if (nearest < 0) return 0.0f;
    if (mode == 0) {
      // Mode 0 goes towards the goal, so a route whose nearest marker is farther off than the goal
      // is no use. Mode 1 goes away, and needs some marker at least as far off as the goal.
      if (near_d > g) return 0.0f;
      w->current = uint8_t(nearest);
    } else if (mode == 1) {
      if (far_d < g) return 0.0f;
      w->current = uint8_t(nearest);
    }
    std::memcpy(w->dest, STAGE_GetMakerPointer(w->current)->pos, sizeof w->dest);
    return V;
  }

  const StageMarkerSt* k = STAGE_GetMakerPointer(w->current);
  if (!k) return 0.0f;
  if (!w->reached) {
    if (mode == 0 && g < dist2(k->pos, c->pos)) return 0.0f;
    RkPlayerSt* m = own();
    float centre[4], box[8];
    if (m && m->body) {
      DF_GetModelCenter(centre, m->body.get());
      marker_box(k, box);
      // The model's centre is tested, not its position, and 0 means inside on all axes. The next
      // marker is chosen on the following call.
      if (com_check_in_region_xyz(centre, box, 0.0f) == 0) w->reached = 1;
    }
    return V;
  }

  const int8_t* links = links_of(k);
  int nearest = -1, farthest = -1;
  float near_d = 0.0f, far_d = 0.0f;
  for (int i = 0; i < ROUTE_LINKS && links[i] != 0; ++i) {
    const int n = links[i];
    if (n < 1 || n >= STG_MARKERS_NUM) {
      Com_LogOnce(c, COM_LOG_LINK, "marker %d links to marker %d outside 1..127", int(w->current), n);
      continue;
    }
    // Distances run from the linked marker to the goal, not to the mech: mode 0 takes the nearest,
    // mode 1 the farthest.
    const float d = dist2(STAGE_GetMakerPointer(n)->pos, gm->pos);
    if (nearest < 0 || d < near_d) nearest = n, near_d = d;
    if (farthest < 0 || d > far_d) farthest = n, far_d = d;
  }
  if (nearest < 0) return 0.0f;
  if (mode == 0) w->current = uint8_t(nearest);
  if (mode == 1) w->current = uint8_t(farthest);
  w->reached = 0;
  std::memcpy(w->dest, STAGE_GetMakerPointer(w->current)->pos, sizeof w->dest);
  return V;
}

void op_vsene_move_route(stComOpMng* mng, void* work) {
  stComInfo* c = cur();
  const stOpData* rec = mng->rec.get();
  auto* w = static_cast<ComMoveRouteWork*>(work);
  if (param<uint8_t>(rec, 26) || w->current == 0) return;
  std::memcpy(c->dest, w->dest, sizeof c->dest);
  const uint8_t goal = param<uint8_t>(rec, 25);
  if ((goal == 0 || goal == 1) && c->target) {
    const float* t = c->target->pos;
    for (int i = 0; i < 3; ++i) c->aim[i] = t[i] - c->pos[i];
    c->aim[3] = t[3];
  }
  // A larger y is lower: the mech is below the marker and has to steer and rise by pad. Otherwise
  // only dest and aim are set.
  if (c->pos[1] > w->dest[1]) {
    c->flags |= COM_F_PAD_SET;
    compad_turn_to_vec(c->aim);
    compad_loc_move(w->dest);
    compad_select_move(mng);
    compad_fly();
  }
  if (stalled(c)) {
    const uint8_t before = c->route_stall;
    if (c->route_stall < 0xFF) ++c->route_stall;
    // Counting from 0, the 152nd stalled call in a row drops the marker, so that the value
    // function picks one near the mech's present place.
    if (before >= STALL_LIMIT) {
      w->current = 0;
      w->reached = 0;
      c->route_stall = 0;
    }
  } else {
    c->route_stall = 0;
  }
}

// ---- kind 10: seek route ----
float noselvl_seek_route(stComOpMng* mng, void*) {
  if (!goal_model(param<uint8_t>(mng->rec.get(), 25))) return 0.0f;
  SeekRoute_VL();
}

float onselvl_seek_route(stComOpMng* mng, void* work) {
  stComInfo* c = cur();
  if (!goal_model(param<uint8_t>(mng->rec.get(), 25))) return 0.0f;
  auto* w = static_cast<ComSeekRouteWork*>(work);
  switch (w->state) {
    case 4:
      std::memset(w->markers, 0, sizeof w->markers);
      w->state = 0;
      return 0.0f;
    case 2:
      return 0.0f;
    case 0:
      SeekRoute_Init();
    default:
      break;
  }
  if (!stalled(c)) {
    c->route_stall = 0;
    return -1.0f;
  }
  const uint8_t before = c->route_stall;
  if (c->route_stall < 0xFF) ++c->route_stall;
  // The counter is left standing, so the value stays 0 until the mech moves again.
  return before >= STALL_LIMIT ? 0.0f : -1.0f;
}

void op_seek_route(stComOpMng* mng, void* work) {
  if (!goal_model(param<uint8_t>(mng->rec.get(), 25))) return;
  const auto* w = static_cast<const ComSeekRouteWork*>(work);
  if (w->state == 2 || w->state == 4) return;
  SeekRoute_OP();
}
