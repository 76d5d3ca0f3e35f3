// How a stage enemy takes harm and dies: the hit entry point, the damage by armour and class, kill
// credit, stagger and knock-back, the start and the end of dying, the ECM disturbance and heat.
#pragma once
#include <cstdint>

#include "src/enemy/enemy.h"

struct StModel;

// The 8-byte hit record a caller hands in (a weapon's copy sits in its type-data record).
struct EneHitSt {
  uint16_t flags;
  uint16_t damage;
  uint16_t unread;
  uint8_t impact;
  uint8_t unread7;
};
static_assert(sizeof(EneHitSt) == 8);
constexpr uint16_t ENE_HIT_ARMOUR_A = 0x10, ENE_HIT_ARMOUR_B = 0x20, ENE_HIT_STUN = 0x40, ENE_HIT_BURN = 0x80;

// Attacker kinds.
enum : int { ENE_ATK_NONE = 0, ENE_ATK_ENEMY = 1, ENE_ATK_MECH = 2 };
constexpr int ENE_NO_ATTACKER = 127;

constexpr uint8_t ENE_MOTION_BOOST = 1u << 0, ENE_MOTION_FIRED = 1u << 2, ENE_MOTION_SHIELD = 1u << 3;
constexpr uint16_t ENE_THINK_PASS_HITS = 1u << 6, ENE_THINK_NO_ATTACKER = 1u << 12;
constexpr int ENE_STUN_FRAMES = 315, ENE_BURN_FRAMES = 100;
constexpr int ENE_DYING_SPELL = 350, ENE_ECM_DELAY_MAX = 50;
// The four enemy heat constants: gain, gauge gain, gauge floor, damage per excess point.
constexpr int ENE_HEAT_ASMPARAM = 69;

// Enemy_SFXHit is declared with the blade hits (src/rk/rkwep_rblade.h); hit is an EneHitSt or null.
// 0 for an enemy already dying or dead, or whose model is hidden; else 1.
int DFene_Kill(EnemySt* enemy, int dying_time);
// Link cycles of passed hits may be reported again (a new stage's enemies).
void DFene_HitPassInit();
// The spell's number, or 0 when none could be spawned (SFX_Dying itself is declared with the
// mech damage, src/rk/rkdamage.h).
void ene_dead(EnemySt* enemy);
void EneCtrl_UnRegistECM(EnemySt* enemy);
// EneCtrl_RegistECM, DFene_EcmProc, DFene_HeatProc and DFene_DeathProc are declared with the pool.

// ---- neighbours: sounds and effects, squads ----
void ene_boost_sfx(EnemySt* enemy, int slot);
void ene_boost_sfx_delete(EnemySt* enemy);
void DFene_SFX_ECM(StModel* model);
void EneSq_SquadDestroy(EnemySqSt* squad);
int EneSq_IsSquadCtrlNum(EnemySqSt* squad);
// Releases the joint aiming of the enemy's current weapon.
void ene_jcon_release(EnemySt* enemy, StModel* model);
