// Blades: the arm blade (weapon kind 4, a blade carried as the right-hand weapon) and the hit
// segment that the arm and melee blades sweep along a blade effect during a swing.
#pragma once
#include <cstdint>

#include "src/collision/coll.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl.h"
#include "src/sfx/magic.h"

// The arm-blade block in the mech's instance memory.
struct RkPartsRbladeSt {
  gptr<_rk_weaponctrl> slot;           // null: the mech has no arm blade
  gptr<RkParamArmWeaponSt> part;       // the right-hand part's parameters
  gptr<_stSfxCombHead> effect_set;
  gptr<void> slash_magic;              // spawned when the hit window opens
  gptr<void> hit_magic;                // spawned at every hit
  uint8_t swing_motion;
  uint8_t air_swing;
  uint8_t pad[2];
  RkDestroyInfoSt destroy;
  gptr<RkPlayerSt> mech;
};
static_assert(sizeof(RkPartsRbladeSt) <= RK_RBLADE_BYTES);

// The blade values of a blade part's parameter block: what the swings take from it.
struct RkBladeValuesSt {
  int32_t energy;        // energy per swing
  uint16_t recovery;     // cooldown after a swing
  uint8_t guard;         // knock-back strength against a guarding shield
  uint8_t pad0;
  float reach;           // blade length
  float heat;            // heat per swing
  uint16_t windup[2];    // arms: frames before a ground lunge and an air swing
  uint16_t rate;         // arms: blade damage rate in per cent
  uint16_t blade_id[2];  // arms: the blade's part id in each arm mode
  uint16_t pad1;
  uint8_t hit[16];       // the ground hit block
};
static_assert(sizeof(RkBladeValuesSt) == 44);
// Where the blade values lie in each block.
constexpr int RK_BLADE_VALUES_ARM_RIGHT = 16, RK_BLADE_VALUES_ARM_LEFT = 52, RK_BLADE_VALUES_ARMS = 72;
RkBladeValuesSt rkblade_ReadValues(const void* part_block, int at);

// Effect slot of the arm blade; the object-matrix slot of the right blade tip.
constexpr int RKRB_EFFECT_SLOT = 6, RKRB_TIP_MATRIX = 27;
// Arm-blade stages (the mech's weapon selection byte WEP_SEL_RBLADE).
enum : uint8_t { RKRB_IDLE = 0, RKRB_STARTED = 1, RKRB_WINDOW = 2, RKRB_RECOVER = 3 };

RkPartsRbladeSt* rkrb_Of(RkPlayerSt* mech);
// The idle procedure of an arm blade in hand: trigger, hit window and recovery by stage.
int rb_manage(RkPlayerSt* mech, _rk_weaponctrl* slot);
void rkrb_HitForcedTermination(RkPartsRbladeSt* blade);
void rkrb_NoRbAnimGroup(RkPartsRbladeSt* blade);
void rkrb_Draw(RkPartsRbladeSt* blade);
RkDestroyInfoSt* rkrb_GetDestroyInfo(RkPartsRbladeSt* blade);

// ---- the hit segment shared by the blades ----
// The blade effect's world matrix (its connection record times the matrix it hangs from); 0
// without a record. Its fourth row is the blade's base, its second row the blade's axis.
int rkblade_SlotMatrix(const RkBladeSlotSt* slot, float out[4][4]);
// The blade's base and the normalised axis (w 0); 0 without a record.
int rkblade_BaseAxis(const RkBladeSlotSt* slot, float* base, float* axis);
// Keeps the slot's collision object on the blade (on) or removes it and forgets the swing's hits
// (off, or a reach below 0.001). The segment runs from the base against the axis for twice the
// reach and stops `margin` above the mech's feet.
void rkblade_SetHitSegment(RkPlayerSt* mech, RkBladeSlotSt* slot, float reach, float margin, CollCallback* callback,
                           int on);
// Decoded hit of a blade's collision object: 0 when the hit is of no kind the blades handle or
// what was hit is not a model of that kind (then nothing may be touched).
struct RkBladeHitSt {
  int kind;        // 1, 2, 8 stage model, 3 enemy, 4 mech
  int index;
  StModel* model;
};
int rkblade_DecodeHit(void* hit, int32_t code, RkBladeHitSt* out);

// ---- neighbours ----
// A blade or projectile hit on a stage model (kind 1, 2 or 8).
void DF_SPELL2_MapHitProc_Param(int kind, int index, const float* pos, int hitter_kind, int hitter, const void* hit);
struct EnemySt;
int Enemy_SFXHit(EnemySt* enemy, const void* hit, const float* dir, const float* pos, int attacker_kind, int attacker);
void CombatRecord_OnHit(int mech, uint32_t weapon_id, const void* hit);
void SetBladeKillIncrease();
void TrainingTrendIncreaseDamage();
// The sum of the combat record's kill counters (a kill of any class makes it grow).
int64_t CombatRecord_KillTotal();
