// The melee blade: the left-hand blade (left-hand kinds 0 and 1, kind 1 also launches a wave) or
// the weapon arms' blade of weapon slot 0. Its swings are actions 11 to 15 of the action machine.
#pragma once
#include <cstdint>

#include "src/rk/rkctrl.h"
#include "src/rk/rkptsres.h"

// One wave the blade can launch.
struct RkBladeWaveSt {
  float heat;
  int32_t energy;
  uint8_t hit[16];
  gptr<void> spell;
};
static_assert(sizeof(RkBladeWaveSt) == 28);

struct RkPartsBladePrivateSt {
  float pos[4];              // blade base of this frame
  float prev_pos[4];         // blade base of the last frame
  int32_t swing_frame;       // frames into the swing step (1, or -1 for a second swing)
  int32_t disp_start, disp_end;
  uint8_t wblade;            // the swing was started by the weapon arms' fire button
  uint8_t input_free;        // copied to the mech's input-free flag every frame
  uint8_t wave_pending;      // 1 from the swing start until a wave was launched
  uint8_t guard;             // knock-back strength against a guarding shield
  int32_t swing_no;          // 0 first swing, 1 second; also the blade effect used
  int32_t swing_motion;
  int16_t cooldown;          // frames before the next swing may start
  uint16_t hit_count;
  uint16_t windup[2];        // ground, air
  uint16_t recovery;
  uint8_t tracer;
  uint8_t pad0;
  int32_t energy;            // energy per swing
  float reach;
  float heat;                // heat per swing
  RkBladeWaveSt wave[2];
  gptr<RkBladeWaveSt> cur_wave;
  gptr<_stSfxCombHead> effect_set;
  gptr<void> hit_magic;
  uint8_t lock[48];          // the blade lock record
  uint8_t hit_ground[16], hit_air[16], hit_cur[16], hit_wave[16];
  RkDestroyInfoSt destroy;
  gptr<RkParamArmLeftSt> left;
  gptr<RkParamArmsSt> arms;
  gptr<RkPlayerSt> mech;
};
static_assert(sizeof(RkPartsBladePrivateSt) == 288);

// The melee-blade block in the mech's instance memory: a handle to its private block, which
// follows it.
struct RkPartsBladeSt {
  gptr<RkPartsBladePrivateSt> priv;
  uint32_t pad[3];
  RkPartsBladePrivateSt storage;
};
static_assert(sizeof(RkPartsBladeSt) <= RK_BLADE_BYTES);

// Swing steps (the mech's action step word).
enum : uint16_t { RKBLADE_SETUP = 0, RKBLADE_WINDUP = 1, RKBLADE_LUNGE = 2, RKBLADE_RECOVER = 3, RKBLADE_FINISH = 4 };
constexpr uint16_t RKBLADE_LOCK_MODE = 1026;
// Refinements of the air swing's lead point.
constexpr uint32_t RKBLADE_LEAD_STEPS = 5;

RkPartsBladeSt* rkblade_Of(RkPlayerSt* mech);
int rkblade_Init(void* blade, RkPlayerSt* mech);
int rkblade_Pickup(RkPartsBladeSt* blade);
void rkblade_Remove(RkPartsBladeSt* blade);
int rkblade_IsReady(RkPartsBladeSt* blade);
void rkblade_UpdateTime(RkPartsBladeSt* blade);
void rkblade_Animation(RkPartsBladeSt* blade);
RkDestroyInfoSt* rkblade_GetDestroyInfo(RkPartsBladeSt* blade);
// Action procedures of actions 11-15 and the blade freeze.
int rkblade_ActSetGndBlade(RkPlayerSt* mech);
int rkblade_ActSetFlyBlade(RkPlayerSt* mech);
int rkblade_ActSetGndWblade(RkPlayerSt* mech);
int rkblade_ActSetFlyWblade(RkPlayerSt* mech);
int rkblade_ActGndBlade(RkPlayerSt* mech, int dir);
int rkblade_ActFlyBlade(RkPlayerSt* mech, int dir);
int rkblade_ActBladeFreeze(RkPlayerSt* mech, int dir);
void RkBlade_ExitAct(RkPlayerSt* mech);
// Removes the collision objects of both blade effects (leaving a swing action).
void RkBlade_DeleteHit(RkPlayerSt* mech);
void RkBlade_UpdateBladeTracer(RkPlayerSt* mech);
// The weapon arms' blade slot.
int rkblade_WbladeInit(RkPlayerSt* mech, _rk_weaponctrl* slot);

// ---- neighbours ----
// The record of magic model n; the blade tracer's ten trail points (base and tip, 4 floats each)
// lead it.
void* Magic_GetModel(int n);
constexpr int RKBLADE_TRACER_MODEL = 138, RKBLADE_TRAIL_POINTS = 10;
