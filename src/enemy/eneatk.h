// Enemy targets, weapons and firing: the target choice with its hold, designated targets and
// revenge; the candidate scan every enemy lock uses; the weapon lock and choice; the fire and
// blade decisions; bursts with their gates, line checks and lead; shots from connection points.
#pragma once
#include <cstdint>

#include "src/enemy/enemy.h"
#include "src/enemy/eneop.h"

struct StModel;

struct EneLockEntry {
  gptr<StModel> model;
  float dist;   // horizontal
  float pitch;  // pitch difference
  float yaw;    // yaw difference
};
constexpr int ENE_LOCK_BUF = 265;
extern EneLockEntry lock_buf[ENE_LOCK_BUF];
extern int32_t lock_num;
extern float cmp_val_angx, cmp_val_angy, cmp_val_dist, cmp_val_prev;

// Shot types (weapon record byte 6, low 6 bits).
enum : int { ENE_SHOT_HOMING = 1, ENE_SHOT_CANNON = 2, ENE_SHOT_AHEAD = 3, ENE_SHOT_SIDES = 7, ENE_SHOT_NONE = 9,
             ENE_SHOT_CHILDREN = 10 };
constexpr uint8_t ENE_SHOT_SELF_DESTRUCT = 0x40;
constexpr uint8_t ENE_WEP_SELECTED = 1u << 0, ENE_WEP_SIDE = 1u << 1;
constexpr uint16_t ENE_THINK_BLIND = 1u << 4;
constexpr int ENE_HOLD_BASE = 180, ENE_HOLD_STEP = 40, ENE_WEAPON_TIMER = 200;

void ene_select_target(EnemySt* enemy, StModel* model);
// view: pitch and heading; half-angles in radians; mask: hit-flag bits that exclude a model.
StModel* DFene_GetPriTarget(const float* centre, const float* view, float range, float pitch_half, float yaw_half,
                            const StModel* self, uint16_t mask, const StModel* preferred, StModel* object,
                            int line_check);
void ene_get_lock(EnemySt* enemy, StModel* model, int weapon);
int default_select_weapon(EnemySt* enemy, const EnemyDataSt* data, const EneInfoSt* info);
void e120_select_weapon(EnemySt* enemy, const EnemyDataSt* data, const EneInfoSt* info);
void ene_attack(EnemySt* enemy, const EneInfoSt* info);
int DFene_AttackFreq(EnemySt* enemy, int weapon);
int DFene_CheckShootEx(EnemySt* enemy, float pitch_diff, float yaw_diff, int weapon);
int ene_blindshot_enable(EnemySt* enemy, int weapon);
void ene_blade(EnemySt* enemy, const EneInfoSt* info);
// 1 when a burst has just finished.
int ene_shoot(EnemySt* enemy, StModel* model, StModel* target, const float* velocity, int fire);
int ene_shoot_ex(EnemySt* enemy, StModel* model, StModel* target, const float* velocity, int fire, int type,
                 int self_destruct, int owner, int base, int count, int spell, int wait, const void* hit);
void EneShoot_GetEstimatePos(float* out, float* angles, const float* target, const float* velocity,
                             const float* shooter, float speed, int precision);
// The spawned shot's slot number, 0 when none was spawned.
int DFene_Bullet2(EnemySt* enemy, int spell, int point, const float* position, StModel* parent, const void* hit);
int DFene_Bullet2Ex(EnemySt* enemy, EnemySt* owner, int spell, int point, const float* position, StModel* target,
                    const void* hit);
int DFene_Bullet3(EnemySt* enemy, const EnemyWeaponSt* weapon, const float* position, StModel* parent);
int ene_shoot_wave(EnemySt* enemy, StModel* model, const EnemyWeaponSt* weapon);
// Per frame: releases the aiming of a weapon put away, aims the current one, runs its handler.
void ene_wep_mng(EnemySt* enemy, StModel* model);
// Turns the entries' parts towards the lock target (on), or hands them back to the reference
// parts' motion (off, only while aiming is on).
void ene_jcon_mng(EnemySt* enemy, StModel* model, const JConEntrySt* entries, int count, int on);
