// Hits, damage, heat and energy of a mech: the damage descriptor the projectiles and surfaces
// hand over, the guard, AP and knock-back rules, and the small heat and energy operations.
#pragma once
#include <cstdint>

#include "src/rk/rkctrl.h"

// The hit record as the damage code reads it.
#pragma pack(push, 1)
struct RkDamageSt {
  uint16_t flags;   // 0x0030 defence kind, 0x0040 lock jam, 0x0080 burning, 0x0100 drain, 0x0200 knock-back
  uint16_t damage;
  uint16_t heat;
  uint8_t impact;
};
#pragma pack(pop)
static_assert(sizeof(RkDamageSt) == 7);

// Descriptor flag bits.
constexpr uint16_t RKDMG_DEFENCE_MASK = 0x0030;
constexpr uint16_t RKDMG_PHYSICAL = 0x0010;
constexpr uint16_t RKDMG_ENERGY = 0x0020;
constexpr uint16_t RKDMG_JAM = 0x0040;
constexpr uint16_t RKDMG_BURN = 0x0080;
constexpr uint16_t RKDMG_DRAIN = 0x0100;
constexpr uint16_t RKDMG_AWAY = 0x0200;
// The self-inflicted descriptors (heat and burning) carry these flags.
constexpr uint16_t RKDMG_SELF_FLAGS = 0x0017;

// Attacker kinds.
enum : int { RK_ATTACKER_NONE = 0, RK_ATTACKER_ENEMY = 1, RK_ATTACKER_MECH = 2 };
// A mech attack marked with this index counts as no attacker.
constexpr int RK_ATTACKER_ANON = 0x7F;
// The enemy id the computer pilots receive: the index with this tag.
constexpr uint32_t RK_ENEMY_ID_TAG = 0x30000000u;
// Lock jamming never lasts longer than this.
constexpr int RK_LOCK_JAM_MAX = 1200;

void RkCtrl_HitAttack(RkPlayerSt* mech, const RkDamageSt* d, const float* dir, const float* pos, int kind,
                      int index);
void RK_add_damage(RkPlayerSt* mech, const RkDamageSt* d, const float* dir, const float* pos, int damage);
void RkCtrl_DamageReaction(RkPlayerSt* mech, const RkDamageSt* d, const float* dir, const float* pos, int damage);
int rkshield_IsGuardEnable(RkPlayerSt* mech, const float* pos);
int rksideshld_IsGuardEnable(RkPlayerSt* mech, const float* pos);
void RkCtrl_APRestore(RkPlayerSt* mech);
void RkCtrl_MagazineSupply(RkPlayerSt* mech);
// 1 when paid; nothing changes while exhausted or short of energy.
int RkCtrl_EnergyDrain(RkPlayerSt* mech, int amount);
// The temperature after n frames of the heat model with heat h added each frame.
float RkCtrl_HeatSimulation(RkPlayerSt* mech, float temperature, float heat, int frames);
int __CalcEnergyAdd(RkPlayerSt* mech);
int RkCtrl_InterceptSpell(RkPlayerSt* mech, void* spell, void* effect_set, ObjCMatSt* matrix, void* target,
                          int miss_chance);
void RkCtrl_ForceAppearSpell(RkPlayerSt* mech, int part_slot);

// ---- neighbours of the damage code ----
// Carried-part destruction: 1 when a carried part took the hit.
int RkPtsDstry_HitAttack(void* block, const RkDamageSt* d, const float* dir, const float* pos, int guard);
// The energy an extension supplies this frame.
int rkext_GetEnergySupply(RkPlayerSt* mech);
void CombatRecord_OnKill(int mech, int kind);
void TrainingTrendIncreaseCharge();
void TrainingTrendIncreaseOverheat();
int DF_TALK2_Damaged(StModel* body, int kind, int index);
void DF_TALK2_Destroyed(StModel* body, int kind, int index);
// A hit on a character, reported to the computer pilots: ids are the mech index, or
// 3 << 28 | enemy index.
void DF_ComDamage(uint32_t victim, uint32_t attacker, int damage);
int SFX_Dying(StModel* body, int frame);
#include "src/stat/radar.h"
