// Biped legs: the first step, walking with footsteps, the jump-or-dash choice and the slide
// requests of the leg control.
#include "src/rk/parts/2leg.h"

#include "runtime/boot/elfdata.h"
#include "src/rk/parts/legs.h"
#include "src/rk/rkact.h"
#include "src/rk/rkctrl.h"

YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t dir2animid_tab__F__leg2rk_act_stop2walk__src_rk_parts_2leg[2][9];
YRBO_OVL_DATA(OLSORTIE) alignas(16) uint8_t dir2animid_tab__F__leg2rk_act_walk__src_rk_parts_2leg[2][9];

namespace {
constexpr int STEP_SOUND = 1, STEP_VOLUME = 18, STEP_DISTANCE = 30;
// Hands this leg type's tables and footstep values to the shared rklegs functions, which do the
// walking.
const RkLegWalkSt k_legs{&dir2animid_tab__F__leg2rk_act_stop2walk__src_rk_parts_2leg,
                         &dir2animid_tab__F__leg2rk_act_walk__src_rk_parts_2leg, STEP_SOUND, STEP_VOLUME,
                         STEP_DISTANCE};
}  // namespace

int leg2rk_setact_1ststep(RkPlayerSt* m) {
  RK_SetAction(m, RKACT_STOP2WALK);
  return 1;
}
int leg2rk_act_stop2walk(RkPlayerSt* m, int dir) { return rklegs_act_stop2walk(m, dir, k_legs); }
// Only notes the dash as the next action; the first step goes on until leg2rk_act_stop2walk_nokey
// switches to act_next.
int leg2rk_setact_stop2walk2dash(RkPlayerSt* m) {
  m->act_next = RKACT_DASH;
  return 1;
}
int leg2rk_act_stop2walk_nokey(RkPlayerSt* m) {
  RK_SetAction(m, m->act_next);
  return 1;
}
int leg2rk_act_walk(RkPlayerSt* m, int dir) { return rklegs_act_walk(m, dir, k_legs); }
int RKsetact_jump_or_dash(RkPlayerSt* m) { return rklegs_jump_or_dash(m); }

int rk2leg_Control(RkPlayerSt* m) {
  // The slide is requested only outside the first step and walking, with bits 0, 1, 7 and 8 of
  // effect_req clear (0x183) and the mech on the ground. The result is 0 on every path.
  if (m->action == RKACT_STOP2WALK || m->action == RKACT_WALK) return 0;
  if (m->effect_req & 0x183u) return 0;
  if (m->air & 1) return 0;
  rklegs_slide(m);
  return 0;
}
