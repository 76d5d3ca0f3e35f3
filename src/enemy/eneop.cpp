// Enemy decisions: situation, operation choice, operations and the virtual pad.
#include "src/enemy/eneop.h"

#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/m/ps2math.h"
#include "runtime/log/log.h"
#include "src/enemy/enemove.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/rk/rkctrl.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"

// Operations, evaluations and helpers this build does not carry: reaching one stops the program.
extern "C" {
[[noreturn]] void eneini_back();
[[noreturn]] void eneini_default();
[[noreturn]] void eneini_random_walk();
[[noreturn]] void eneini_step_aside();
[[noreturn]] void eneop_approach();
[[noreturn]] void eneop_area_alert();
[[noreturn]] void eneop_attack();
[[noreturn]] void eneop_avoid_wall();
[[noreturn]] void eneop_away();
[[noreturn]] void eneop_final_attack();
[[noreturn]] void eneop_fly_rear();
[[noreturn]] void eneop_jump_to_target();
[[noreturn]] void eneop_random_walk();
[[noreturn]] void eneop_ret_initpos();
[[noreturn]] void eneop_return_rgn();
[[noreturn]] void eneop_round_app();
[[noreturn]] void eneop_round_back();
[[noreturn]] void eneop_round_front();
[[noreturn]] void eneop_round_rear2();
[[noreturn]] void eneop_round_rear3();
[[noreturn]] void eneop_runaway();
[[noreturn]] void eneop_seek_route();
[[noreturn]] void eneop_standby();
[[noreturn]] void eneop_step_aside();
[[noreturn]] void eneop_trace_route();
[[noreturn]] void eneop_trace_routeMk2();
[[noreturn]] void eneop_turn_around2();
[[noreturn]] void eneop_up_down();
[[noreturn]] void eneop_vsene_route();
[[noreturn]] void enevl_approach();
[[noreturn]] void enevl_avoid_wall();
[[noreturn]] void enevl_away();
[[noreturn]] void enevl_back2();
[[noreturn]] void enevl_final_attack();
[[noreturn]] void enevl_jump_to_target();
[[noreturn]] void enevl_ret_initpos();
[[noreturn]] void enevl_ret_initpos2();
[[noreturn]] void enevl_return_rgn();
[[noreturn]] void enevl_round_app();
[[noreturn]] void enevl_round_back();
[[noreturn]] void enevl_round_front();
[[noreturn]] void enevl_round_rear2();
[[noreturn]] void enevl_round_rear4();
[[noreturn]] void enevl_seek_route();
[[noreturn]] void enevl_shooting();
[[noreturn]] void enevl_stay2();
[[noreturn]] void enevl_step_aside();
[[noreturn]] void enevl_trace_routeMk2();
[[noreturn]] void enevl_true();
[[noreturn]] void enevl_turn_around2();
[[noreturn]] void enevl_up_down();
[[noreturn]] void enevl_vsene_route();
[[noreturn]] void get_diff_height();
}

namespace {
// Gives a parameterless stop function the signature of the table's init and op columns. Each F
// gets its own instantiation, so a table row can hold a plain function address.
template <void (*F)()>
void u_op(EnemySt*, EneInfoSt*) {
  F();
}
// The same adapter for the eval column. F does not return, so no score is produced; the
// unreachable marker stands in for the return value and would be undefined behaviour if F ever
// came back.
template <void (*F)()>
float u_vl(EnemySt*, EneInfoSt*) {
  F();
  __builtin_unreachable();
}
#define UI(f) u_op<f>
#define UO(f) u_op<f>
#define UV(f) u_vl<f>

constexpr float PI = CALC_PI;
constexpr float TURN_DEAD_BAND = 0.08726646f;  // 5 degrees

float wrap(float a) { return calc_wrap_angle(a); }

// Draws a whole number in 0..n-1; n must be at least 1, since 0 would divide by zero. For n = 3
// the modulus is 49152, and a random value of 40000 gives 40000 / 16384 = 2.
int draw(int n) { return int(uint32_t(ps2_rand()) % (uint32_t(n) * 16384u) / 16384u); }
// Keeps the low 16 bits, so the result covers 0.0 to 1.0 with both ends included.
float draw16() { return float(ps2_rand() & 0xFFFF) / 65535.0f; }

// The pad bits of the eight sectors around the heading, for a relative angle.
uint16_t sector_bits(float a) {
  // Expects an angle already wrapped to -PI..PI. Each sector is 45 degrees wide, and the back one
  // straddles the wrap point, hence EPAD_BACK at both ends. An angle of 1.0 lies between PI/8
  // (0.39) and 3*PI/8 (1.18) and gives EPAD_FWD | EPAD_MX.
  if (a < -7 * PI / 8) return EPAD_BACK;
  if (a < -5 * PI / 8) return EPAD_BACK | EPAD_PX;
  if (a < -3 * PI / 8) return EPAD_PX;
  if (a < -PI / 8) return EPAD_FWD | EPAD_PX;
  if (a < PI / 8) return EPAD_FWD;
  if (a < 3 * PI / 8) return EPAD_FWD | EPAD_MX;
  if (a < 5 * PI / 8) return EPAD_MX;
  if (a < 7 * PI / 8) return EPAD_BACK | EPAD_MX;
  return EPAD_BACK;
}

// The carrier's yaw: its world Z row's heading.
float carrier_yaw(const EnemySt* e) {
  // Without a carrier the yaw is 0, so callers can add it to the heading unconditionally.
  const StModel* c = static_cast<const StModel*>(e->carrier.get());
  return c ? ps2_atan2f(c->mtx[2][0], c->mtx[2][2]) : 0.0f;
}

// The pitch a target model looks at: an enemy's or a mech's view pitch, else its yaw + pi.
float target_view_pitch(const StModel* t) {
  // The kind decides what msg_ctx points to, so it must be tested before the cast. The result is
  // not wrapped here; ene_get_eneinfo_basic wraps the difference it forms from it.
  if (t->kind == MODEL_KIND_CHARACTER && t->msg_ctx) return static_cast<const EnemySt*>(t->msg_ctx.get())->pitch;
  if (t->kind == MODEL_KIND_MECH && t->msg_ctx) return static_cast<const RkPlayerSt*>(t->msg_ctx.get())->view_angle[0];
  return t->rot[1] + PI;
}

// Draws of the sidestep and approach scratch values.
void draw_back_away(EnemySt* e) {
  // Slot 0 picks the side for eneop_back (0 none, 1 PX, 2 MX); slot 1 is the number of calls until
  // the next draw, 30 to 105 in steps of 15.
  e->op_scratch[0] = int16_t(draw(3));
  e->op_scratch[1] = int16_t(draw(6) * 15 + 30);
}
// Sets how many calls with a hit, 2 to 4, eneop_turn_around takes before it changes sides.
void draw_turn_around(EnemySt* e) { e->op_scratch[1] = int16_t(draw(3) + 2); }
void draw_approach(EnemySt* e) {
  // Slot 0 is an index into s_pad_tab and must stay within its five entries; slot 1 lasts 30 to
  // 150 calls in steps of 30.
  e->op_scratch[0] = int16_t(draw(5));
  e->op_scratch[1] = int16_t(draw(5) * 30 + 30);
}

const uint16_t s_pad_tab[5] = {EPAD_FWD, EPAD_FWD | EPAD_PX, EPAD_FWD | EPAD_MX, EPAD_PX, EPAD_MX};

// Whether a row lets itself be evaluated while another operation's minimum duration runs.
bool urgent(const EneOpTabSt* row) { return row->name[0] == '@'; }

// The reaction delay as a counter byte: fractions drop, the range saturates.
uint8_t delay_counter(float delay) {
  // The negated test also sends a NaN to 0. The clamp below keeps the conversion in range, as
  // converting a float that does not fit the byte is undefined.
  if (!(delay > 0.0f)) return 0;
  if (delay >= 255.0f) return 255;
  return uint8_t(delay);
}

// Holds back one press of a button. With a delay of 2, the call that sees the press clears the bit
// and stores 2, the next two calls count down with the bit cleared, and the third sets it for that
// one call, even if the button is no longer asked for. Presses made during the wait are absorbed.
void button_delay(EnemySt* e, uint16_t bit, uint8_t* counter, uint8_t* pending) {
  // Keeps the bit delivered in this call from being taken for a new press and queued again further
  // down.
  bool released = false;
  if (*pending && *counter == 0) {
    e->pad |= bit;
    *pending = 0;
    released = true;
  }
  if (e->reaction_delay == 0.0f) return;
  if (*pending) {
    --*counter;
    e->pad &= uint16_t(~bit);
  } else if ((e->pad & bit) && !released) {
    e->pad &= uint16_t(~bit);
    *pending = 1;
    *counter = delay_counter(e->reaction_delay);
  }
}
}  // namespace

// ---- the tables ----

const EneOpTabSt ene_op_tab[ENE_OP_ROWS] = {
    {"NOP         ", UI(eneini_default), enevl_default, UO(eneop_standby)},
    {"APPROACH    ", UI(eneini_default), UV(enevl_approach), UO(eneop_approach)},
    {"BACK AWAY   ", nullptr, enevl_back, eneop_back},
    {"TURN AROUND ", eneini_turn_around, enevl_stay, eneop_turn_around},
    {"ROUND REAR  ", nullptr, enevl_round_rear, eneop_round_rear},
    {"RET INITPOS ", nullptr, UV(enevl_ret_initpos), UO(eneop_ret_initpos)},
    {"TURN TO ENE ", nullptr, enevl_stay, eneop_stay},
    {"FLY REAR    ", nullptr, enevl_fly_rear, UO(eneop_fly_rear)},
    {"BACK AWAY 2 ", UI(eneini_back), UV(enevl_back2), eneop_back},
    {"TURN TO ENE2", nullptr, UV(enevl_stay2), eneop_stay},
    {"CHARGE      ", nullptr, enevl_stay, eneop_charge},
    {"ROUND APP   ", nullptr, UV(enevl_round_app), UO(eneop_round_app)},
    {"STEP ASIDE  ", UI(eneini_step_aside), UV(enevl_step_aside), UO(eneop_step_aside)},
    {"APPROACH 2  ", eneini_approach2, enevl_approach2, eneop_approach2},
    {"FINAL ATTACK", nullptr, UV(enevl_final_attack), UO(eneop_final_attack)},
    {"ROUND REAR 2", UI(eneini_default), UV(enevl_round_rear2), UO(eneop_round_rear2)},
    {"TRACE ROUTE ", UI(eneini_default), enevl_trace_route, UO(eneop_trace_route)},
    {"ROUND BACK  ", nullptr, UV(enevl_round_back), UO(eneop_round_back)},
    {"ROUND REAR3 ", nullptr, enevl_round_rear, UO(eneop_round_rear3)},
    {"RANDOM WALK ", UI(eneini_random_walk), UV(enevl_true), UO(eneop_random_walk)},
    {"ATTACK", nullptr, enevl_approach2, UO(eneop_attack)},
    {"AWAY", nullptr, UV(enevl_away), UO(eneop_away)},
    {"AVOID WALL", nullptr, UV(enevl_avoid_wall), UO(eneop_avoid_wall)},
    {"ROUND REAR4", nullptr, UV(enevl_round_rear4), eneop_round_rear},
    {"TURN AROUND2", nullptr, UV(enevl_turn_around2), UO(eneop_turn_around2)},
    {"TRACE ROUTE2", UI(eneini_default), UV(enevl_trace_routeMk2), UO(eneop_trace_routeMk2)},
    {"AREA ALERT  ", nullptr, enevl_area_alert, UO(eneop_area_alert)},
    {"ROUND FRONT", UI(eneini_default), UV(enevl_round_front), UO(eneop_round_front)},
    {"RUNAWAY", UI(eneini_default), UV(enevl_true), UO(eneop_runaway)},
    {"VSENE ROUTE", nullptr, UV(enevl_vsene_route), UO(eneop_vsene_route)},
    {"SEEK ROUTE", nullptr, UV(enevl_seek_route), UO(eneop_seek_route)},
    {"UP DOWN", nullptr, UV(enevl_up_down), UO(eneop_up_down)},
    {"@RETURN RGN", nullptr, UV(enevl_return_rgn), UO(eneop_return_rgn)},
    {"JUMP TO TRG", nullptr, UV(enevl_jump_to_target), UO(eneop_jump_to_target)},
};

// ene_select_operation2 takes rows 0 and 1 by index, so their order matters. Selection compares
// row addresses, so the area alert here and the one in ene_op_tab count as different operations.
const EneOpTabSt ene_op_shooting[ENE_OP_SHOOTING_ROWS] = {
    {"SHOOTING    ", nullptr, UV(enevl_shooting), eneop_stay},
    {"AREA ALERT  ", nullptr, enevl_area_alert, UO(eneop_area_alert)},
    {"RET INITPOS2", nullptr, UV(enevl_ret_initpos2), UO(eneop_ret_initpos)},
};

// ---- small grades ----

float eval_near(float x, float a, float b) {
  // The bounds may come in either order. With bounds 20 and 60, x = 30 gives (30 - 60) / (20 - 60)
  // = 0.75. Equal bounds never reach the division, because one of the two early returns catches x
  // first.
  const float lo = a < b ? a : b, hi = a < b ? b : a;
  if (x <= lo) return 1.0f;
  if (x >= hi) return 0.0f;
  return (x - hi) / (lo - hi);
}

// Mirror of eval_near: with bounds 20 and 60, x = 30 gives 0.25.
float eval_far(float x, float a, float b) {
  const float lo = a < b ? a : b, hi = a < b ? b : a;
  if (x <= lo) return 0.0f;
  if (x >= hi) return 1.0f;
  return (x - lo) / (hi - lo);
}

// A factor that falls from 2 at the start to 1 when the duration is used up; 25 of 100 frames
// gives 1 + sqrt(0.75), about 1.87. A zero duration leaves by the early return, before the
// division.
float enefz_time(int frames, int duration) {
  const int left = duration - frames;
  if (left <= 0) return 1.0f;
  return 1.0f + std::sqrt(float(left) / float(duration));
}

// Returns 0 for a point inside, borders included, and otherwise one bit per side crossed. Height
// is not tested.
int DFene_CheckInRegionEx(const float* pos, float min_x, float max_x, float min_z, float max_z) {
  int bits = 0;
  if (pos[0] < min_x) bits |= 1;
  if (pos[0] > max_x) bits |= 2;
  if (pos[2] < min_z) bits |= 4;
  if (pos[2] > max_z) bits |= 8;
  return bits;
}

// ---- the situation ----

void ene_get_eneinfo_basic(EnemySt* e, EneInfoSt* info, StModel* target) {
  // Clears only what lies before param; param is filled separately by the selection and execution
  // steps.
  std::memset(static_cast<void*>(info), 0, offsetof(EneInfoSt, param));
  const StModel* m = e->model;
  const EnemyLogicStateSt* L = DFene_LogicState(e);
  info->loco[0] = 1.0f;
  if (L) {
    info->loco[1] = L->dash_bias;
    info->loco[2] = L->fly_bias;
    info->fly_margin = L->fly_margin;
    info->logic_values[0] = L->situation52;
    info->logic_values[1] = L->situation56;
    info->shoot_weapon = uint8_t(L->shoot_weapon + 1);
    info->logic_value = L->situation20;
  }
  // Measured before the target test, so the distance from home is available without a target too.
  const float hx = e->local_pos[0] - m->pos[0], hz = e->local_pos[2] - m->pos[2];
  info->home_dist = std::sqrt(hx * hx + hz * hz);
  // Leaves valid at 0 from the clear above, which makes the target-based evaluations score 0.
  if (!target) return;
  alignas(16) float own[4], tc[4];
  DF_GetModelCenter(own, m);
  DF_GetModelCenter(tc, target);
  for (int k = 0; k < 3; ++k) info->offset[k] = tc[k] - own[k];
  info->offset[3] = tc[3];
  const float dx = info->offset[0], dy = info->offset[1], dz = info->offset[2];
  info->hdist = std::sqrt(dx * dx + dz * dz);
  info->dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The sign is turned: a target with y greater by 10 at a horizontal distance of 10 gives -PI/4.
  info->pitch_to = ps2_atan2f(-dy, info->hdist);
  info->bearing = ps2_atan2f(dx, dz);
  info->target = target;
  info->rel_pitch = wrap(info->pitch_to - e->pitch);
  // The heading is relative to the carrier, so the carrier's yaw is added before comparing with
  // the world bearing.
  info->rel_yaw = wrap(info->bearing - (e->heading + carrier_yaw(e)));
  info->target_pitch = wrap(-info->pitch_to - target_view_pitch(target));
  info->target_facing = wrap(inverse_angf(info->bearing) - inverse_angf(target->rot[1]));
  info->valid = 1;
  info->target_yaw = target->rot[1];
  std::memcpy(info->target_pos, target->pos, sizeof info->target_pos);
}

// ---- evaluations ----

float enevl_default(EnemySt*, EneInfoSt*) { return 1.0f; }
float enevl_back(EnemySt*, EneInfoSt* i) { return i->valid ? eval_near(i->hdist, i->param[0], i->param[1]) : 0.0f; }
float enevl_stay(EnemySt*, EneInfoSt* i) { return i->valid ? 1.0f : 0.0f; }
// Scores 1 at a target_facing of 0, 0.5 at a quarter turn and 0 at PI, to either side.
float enevl_round_rear(EnemySt*, EneInfoSt* i) { return i->valid ? 1.0f - std::fabs(i->target_facing) / PI : 0.0f; }
float enevl_fly_rear(EnemySt* e, EneInfoSt* i) {
  return i->valid ? enevl_round_rear(e, i) * eval_near(i->hdist, i->param[0], i->param[1]) : 0.0f;
}
float enevl_approach2(EnemySt*, EneInfoSt* i) { return i->valid ? eval_far(i->hdist, i->param[0], i->param[1]) : 0.0f; }
float enevl_area_alert(EnemySt* e, EneInfoSt*) {
  // The region is stored as maximum x, maximum z, minimum x, minimum z, hence the reordered
  // indices. The score is 1 outside the region and 0 inside.
  const float* r = e->alert_region;
  return DFene_CheckInRegionEx(e->model->pos, r[2], r[0], r[3], r[1]) ? 1.0f : 0.0f;
}

// Scoring has side effects: it adopts the nearest region when no marker is set and steps to the
// next one on arrival, so calling it merely to look at the score can advance the route.
float enevl_trace_route(EnemySt* e, EneInfoSt*) {
  StModel* m = e->model;
  const StageMarkerSt* mk = static_cast<const StageMarkerSt*>(e->route_marker.get());
  if (!mk) {
    float dist = 0.0f;
    StageMarkerSt* found = STAGE_GetNearestDmyReg(m->pos, &dist);
    if (!found) return 0.0f;
    e->route_marker = found;
    return 1.0f;
  }
  // While the centre is outside the current marker's box on any axis, the route goes on toward it.
  // The lo and hi values are offsets from the marker's position.
  alignas(16) float c[4];
  DF_GetModelCenter(c, m);
  for (int k = 0; k < 3; ++k)
    if (c[k] < mk->pos[k] + mk->lo[k] || c[k] > mk->pos[k] + mk->hi[k]) return 1.0f;
  // A link of 0 marks the last region, so arriving there ends the route. Otherwise the link is
  // added to the marker's own index: index 7 with link -3 leads to 4.
  if (mk->number == 0) return 0.0f;
  // The link is relative: one leading outside the region table ends the route there.
  const long at = s_pmkrDmyRegion ? long(mk - s_pmkrDmyRegion) + mk->number : -1;
  if (at < 0 || at >= s_numDmyRegion) {
    plat_log("enemy: %d: route link %d leaves the region table: route ends", e->index, mk->number);
    return 0.0f;
  }
  e->route_marker = &s_pmkrDmyRegion[at];
  e->op_scratch[0] = 0;
  return 1.0f;
}

// ---- operations ----

void eneop_stay(EnemySt* e, EneInfoSt* i) { enepad_turn_to_ene(e, i); }

void eneop_back(EnemySt* e, EneInfoSt* i) {
  eneop_stay(e, i);
  e->pad |= EPAD_BACK;
  // The BACK AWAY row has no init, so its first calls use what the previous operation left in
  // op_scratch. Values other than 1 and 2 mean straight back until the counter runs out and a new
  // draw is made.
  if (e->op_scratch[0] == 1) e->pad |= EPAD_PX;
  if (e->op_scratch[0] == 2) e->pad |= EPAD_MX;
  if (--e->op_scratch[1] <= 0) draw_back_away(e);
  enepad_value_walk_dash_fly(e, i);
}

void eneini_turn_around(EnemySt* e, EneInfoSt*) {
  e->op_scratch[0] = int16_t(draw(2));
  draw_turn_around(e);
}

void eneop_turn_around(EnemySt* e, EneInfoSt* i) {
  eneop_stay(e, i);
  e->pad |= e->op_scratch[0] == 1 ? EPAD_MX : EPAD_PX;
  // Only calls with a hit registered count down, so an enemy that is not being hit keeps circling
  // to the same side.
  if (e->op_scratch[1] > 0 && e->strongest_hit > 0) --e->op_scratch[1];
  if (e->op_scratch[1] <= 0) {
    e->op_scratch[0] = int16_t(e->op_scratch[0] == 1 ? 0 : 1);
    draw_turn_around(e);
  }
}

void eneop_round_rear(EnemySt* e, EneInfoSt* i) {
  enepad_round_rear(e, i);
  enepad_value_walk_dash_fly(e, i);
}

void eneop_charge(EnemySt* e, EneInfoSt* i) {
  // Without a target target_pos is all zero, and the enemy would head for the world origin.
  if (!i->valid) return;
  eneop_stay(e, i);
  enepad_loc_move(e, i->target_pos, 10.0f);
  enepad_value_walk_dash_fly(e, i);
}

void eneini_approach2(EnemySt* e, EneInfoSt*) { draw_approach(e); }

void eneop_approach2(EnemySt* e, EneInfoSt* i) {
  eneop_stay(e, i);
  const int a = e->op_scratch[0];
  if (a >= 0 && a < 5) e->pad |= s_pad_tab[a];
  if (--e->op_scratch[1] <= 0) draw_approach(e);
  enepad_value_walk_dash_fly(e, i);
}

// ---- choice and execution ----

void ene_select_operation2(EnemySt* e, EneInfoSt* info) {
  // Scores the logic state's candidates and keeps or switches the current operation.
  // ene_execute_operation then runs whatever row is left in cur_operation.
  const EnemyLogicStateSt* L = DFene_LogicState(e);
  if (!L) return;
  const EneOpTabSt* shooting = &ene_op_shooting[0];
  const EneOpTabSt* alert = &ene_op_shooting[1];
  // 1-2. The shooting operation while its weapon is selected.
  if (L->shoot_weapon != 0 && (e->weapon_flags & 1) && L->shoot_weapon - 1 == e->weapon) {
    // Candidate, frame count and duration stay untouched, so the interrupted operation can be
    // picked up again below once the weapon is no longer selected.
    e->cur_operation = const_cast<EneOpTabSt*>(shooting);
    return;
  }
  const auto* cur_cand = static_cast<const EnemyCandidateSt*>(e->cur_candidate.get());
  if (e->cur_operation.get() == shooting && cur_cand && cur_cand->operation < ENE_OP_ROWS)
    e->cur_operation = const_cast<EneOpTabSt*>(&ene_op_tab[cur_cand->operation]);
  // 3. Score the candidates.
  const auto* cur_row = static_cast<const EneOpTabSt*>(e->cur_operation.get());
  const bool running = e->op_frames < e->op_duration;
  // Starting from the current row means that when nothing scores, no switch takes place and the
  // frame count simply goes on.
  const EneOpTabSt* row_sel = cur_row;
  const EnemyCandidateSt* cand_sel = cur_cand;
  float best = 0.0f;
  unsigned g = 0;
  for (int i = 0; i < ENEMY_CANDIDATES; ++i) {
    const EnemyCandidateSt* c = &L->candidate[i];
    if (c->operation >= ENE_OP_ROWS) continue;
    const EneOpTabSt* row = &ene_op_tab[c->operation];
    if (!row->eval) continue;
    // During the minimum duration only rows whose name starts with '@' are scored; even the
    // current operation is skipped unless it is one of them.
    if (running && !urgent(row)) continue;
    info->param[0] = c->param[0];
    info->param[1] = c->param[1];
    float t = c->weight * row->eval(e, info);
    // Weights below 10 are scaled by a random 0.75 to 1.0: weight 4 with an evaluation of 0.5 ends
    // between 1.5 and 2.0. Weights from 10 up are not randomised.
    if (c->weight < 10.0f) t *= float(ps2_rand() & 0xFFFF) / 65535.0f * 0.25f + 0.75f;
    if (c == cur_cand) {
      // Rises above 1 only for an urgent row, since other rows get here only after their duration
      // has run out.
      t *= enefz_time(e->op_frames, e->op_duration);
      const StModel* m = e->model;
      const float dx = m->pos[0] - e->last_control_pos[0], dy = m->pos[1] - e->last_control_pos[1],
                  dz = m->pos[2] - e->last_control_pos[2];
      // Compares squared distances, so this means less than 0.1 units from last_control_pos. The
      // count must reach 31 without a larger move before the score is changed.
      if (dx * dx + dy * dy + dz * dz < 0.01f) {
        ++e->stuck_count;
        if (e->stuck_count >= 31) t *= fz_small(float(e->stuck_count), 60.0f, 30.0f);
      } else {
        e->stuck_count = 0;
      }
    }
    // A negative score wins at once and ends the scan. It also skips the block for positive scores
    // below, so it can break into a running operation and is not overridden by the area alert.
    if (t < 0.0f) {
      best = t;
      row_sel = row;
      cand_sel = c;
      g = c->duration;
      break;
    }
    if (t > best) {
      best = t;
      row_sel = row;
      cand_sel = c;
      g = c->duration;
    }
    // Operation 0, once scored, closes the list; candidates behind it are not tried.
    if (c->operation == 0) break;
  }
  // 4-5. A running operation is not replaced by a better one; the area alert may override.
  if (best > 0.0f) {
    // Drops even an urgent row's positive score, so such a row has to score negative to interrupt.
    if (running) {
      row_sel = cur_row;
      cand_sel = cur_cand;
    } else if (!(e->state & ENE_STATE_NO_ALERT) && !(e->think_flags & 1) && alert->eval) {
      info->param[0] = info->param[1] = 0.0f;
      // The alert scores 1 or 0, so here it wins only against a best score below 1.
      if (alert->eval(e, info) > best) {
        row_sel = alert;
        g = 200;
      }
    }
    // With this flag the alert counts tenfold, beating scores below 10, and it can also replace a
    // running operation. ENE_STATE_NO_ALERT is not consulted here.
    if ((e->think_flags & 1) && alert->eval) {
      info->param[0] = info->param[1] = 0.0f;
      if (10.0f * alert->eval(e, info) > best) {
        row_sel = alert;
        g = 200;
      }
    }
  }
  // 6. Switch, with a new minimum duration.
  if (row_sel != cur_row) {
    // Rows are compared, not candidates: if another candidate with the same operation wins, the
    // current candidate, duration and scratch values all stay.
    e->cur_candidate = const_cast<EnemyCandidateSt*>(cand_sel);
    e->cur_operation = const_cast<EneOpTabSt*>(row_sel);
    e->op_frames = 0;
    // The duration becomes three quarters of g plus a random part below half of g: 200 gives 150
    // to 249. A g of 0 or 1 makes half 0, which must not reach the modulo.
    const uint32_t half = g / 2;
    // half * 16384 stays below 2^30.
    const uint32_t r = half == 0 ? 0 : uint32_t(ps2_rand()) % (half * 16384u) / 16384u;
    const uint32_t dur = g - g / 4 + r;
    e->op_duration = uint16_t(dur > 0xFFFF ? 0xFFFF : dur);
    // At this point info->param belongs to the row evaluated last, not necessarily to the one
    // chosen, so an init must not rely on it.
    if (row_sel && row_sel->init) row_sel->init(e, info);
  } else if (e->op_frames < 32767) {
    ++e->op_frames;
  }
}

void ene_execute_operation(EnemySt* e, StModel*, EneInfoSt* info) {
  const auto* row = static_cast<const EneOpTabSt*>(e->cur_operation.get());
  if (row && row->op) {
    const auto* c = static_cast<const EnemyCandidateSt*>(e->cur_candidate.get());
    // Reloads the parameters from the current candidate, because scoring left those of another row
    // in info.
    info->param[0] = c ? c->param[0] : 0.0f;
    info->param[1] = c ? c->param[1] : 0.0f;
    row->op(e, info);
  }
  // Tests the pad after the operation has run, since the operation is what sets these bits.
  if (e->data && e->data->movement == 4 && !(e->pad & (EPAD_BLADE | EPAD_BOOST))) get_diff_height();
}

void ene_operation_init(EnemySt* e) {
  const StModel* m = e->model;
  // 255 stands for no marker. The index is kept in a byte, so the marker table must not grow to
  // where 255 is a real index.
  e->return_marker = 255;
  if (!Array || !m) return;
  const auto* mk = reinterpret_cast<const StageMarkerSt*>(reinterpret_cast<const uint8_t*>(Array) + STG_MARKERS);
  int best = 255;
  float bestD = 0.0f;
  for (int i = 0; i < STG_MARKERS_NUM; ++i) {
    if (mk[i].kind != MARKER_KIND_DUMMY) continue;
    const float dx = mk[i].pos[0] - m->pos[0], dy = mk[i].pos[1] - m->pos[1], dz = mk[i].pos[2] - m->pos[2];
    const float d = dx * dx + dy * dy + dz * dz;
    // The test for 255 accepts the first dummy marker whatever its distance; squared distances are
    // enough for comparing.
    if (best == 255 || d < bestD) best = i, bestD = d;
  }
  e->return_marker = uint8_t(best);
}

// ---- pad helpers ----

void enepad_turn_to_ene(EnemySt* e, EneInfoSt* i) {
  // Subtracting the current turn speed ends the turn early: 0.15 to go at a speed of 0.10 leaves
  // 0.05, inside the dead band, so no bit is set.
  const float y = i->rel_yaw - e->yaw_speed;
  if (y > TURN_DEAD_BAND) e->pad |= EPAD_TURN_UP;
  if (y < -TURN_DEAD_BAND) e->pad |= EPAD_TURN_DOWN;
  const float p = i->rel_pitch - e->pitch_speed;
  if (p > TURN_DEAD_BAND) e->pad |= EPAD_PITCH_UP;
  if (p < -TURN_DEAD_BAND) e->pad |= EPAD_PITCH_DOWN;
}

void enepad_loc_move(EnemySt* e, const float* point, float radius) {
  const StModel* m = e->model;
  const float dx = point[0] - m->pos[0], dz = point[2] - m->pos[2];
  // Within the radius no move bits are added, and height plays no part.
  if (std::sqrt(dx * dx + dz * dz) <= radius) return;
  e->pad |= sector_bits(wrap(ps2_atan2f(dx, dz) - e->heading));
}

void enepad_ang_move(EnemySt* e, float angle) { e->pad |= sector_bits(wrap(angle - e->heading)); }

void enepad_round_rear(EnemySt* e, EneInfoSt* i) {
  enepad_turn_to_ene(e, i);
  // Near 0 the enemy only sidesteps, towards a quarter turn it goes forward, and further round it
  // sidesteps the other way; from 7*PI/8 on it adds no move bits and only turns. An angle of -0.6
  // gives EPAD_FWD | EPAD_MX. The positive half swaps the sides.
  const float a = i->target_facing;
  uint16_t bits = 0;
  if (a < 0.0f) {
    if (a > -PI / 8) bits = EPAD_MX;
    else if (a > -PI / 4) bits = EPAD_FWD | EPAD_MX;
    else if (a > -PI / 2) bits = EPAD_FWD;
    else if (a > -5 * PI / 8) bits = EPAD_FWD | EPAD_PX;
    else if (a > -7 * PI / 8) bits = EPAD_PX;
  } else {
    if (a < PI / 8) bits = EPAD_PX;
    else if (a < PI / 4) bits = EPAD_FWD | EPAD_PX;
    else if (a < PI / 2) bits = EPAD_FWD;
    else if (a < 5 * PI / 8) bits = EPAD_FWD | EPAD_MX;
    else if (a < 7 * PI / 8) bits = EPAD_MX;
  }
  e->pad |= bits;
}

void enepad_value_walk_dash_fly(EnemySt* e, EneInfoSt* i) {
  const EnemyDataSt* d = e->data.get();
  const int kind = d ? d->movement : 0;
  // Locomotion is chosen anew only on every 30th frame; in between the stored choice stays in
  // force.
  if (FRAME % 30 == 0) {
    float rate;
    if (d && (d->flags & EDATA_F_UNLIMITED_BOOST)) {
      rate = 1.0f;
    } else if (!d || d->boost_capacity <= 0) {
      // A rate of 0 zeroes the dash and fly scores, so walking, fixed at 1, wins.
      rate = 0.0f;
    } else if (i->loco[1] > 1.0f || i->loco[2] > 1.0f) {
      rate = 1.0f;
    } else {
      rate = ene_boost_rate(e);
      // An enemy already dashing or flying gets four times the rate, capped at 1, so it tends to
      // keep going: 0.2 counts as 0.8.
      if (e->locomotion != 0) {
        rate *= 4.0f;
        if (rate > 1.0f) rate = 1.0f;
      }
      // Full rate up to PI/4, falling to 0 at PI; 5*PI/8 gives 0.5. Below PI/4 the formula exceeds
      // 1, hence the clamp.
      float f = (std::fabs(i->target_facing) - PI / 4) / (-3 * PI / 4) + 1.0f;
      f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
      rate *= f;
    }
    const float r1 = draw16();
    const float r2 = draw16();
    // At rate 0.5, a draw of 0.9 with a bias of 0.3 scores 0.6 and loses to walking; at rate 1 it
    // scores 1.2 and wins.
    const float score[4] = {1.0f, (r1 + i->loco[1]) * rate, (r2 + i->loco[2]) * rate, 0.0f};
    int pick = 0;
    for (int k = 1; k < 4; ++k)
      if (score[k] > score[pick]) pick = k;
    e->locomotion = uint8_t(pick);
  }
  const bool walker = kind == 0 || kind == 3;
  if (e->locomotion == 2) {
    if (!i->valid) return;
    // With the target at y = 100 and a margin of 20, boost is pressed while the enemy's y is above
    // 80.
    if (e->model->pos[1] > i->target_pos[1] - i->fly_margin) e->pad |= EPAD_BOOST;
    if (walker && e->action != 3) {
      if (e->action == 1) {
        // Releasing boost after a frame that had it makes the button alternate, giving a new press
        // every other frame.
        if (e->prev_pad & EPAD_BOOST) e->pad &= uint16_t(~EPAD_BOOST);
      } else {
        e->pad &= uint16_t(~(EPAD_MOVES | EPAD_TURNS));
      }
    }
  } else if (e->locomotion == 1) {
    // Dashing needs move bits already in the pad, so operations must set their direction before
    // calling this.
    if (walker && (e->pad & EPAD_MOVES) && e->action != 3) e->pad |= EPAD_BOOST;
  }
}

// Must run once per frame after the pad is filled. The boost_up fields hold the wait of the blade
// button, whatever their name suggests.
void enepad_PadManage(EnemySt* e) {
  button_delay(e, EPAD_FIRE, &e->fire_delay, &e->fire_pending);
  button_delay(e, EPAD_BLADE, &e->boost_up_delay, &e->boost_up_pending);
}
