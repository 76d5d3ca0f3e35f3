// The weapon slots' records: the weapon parameters built by the assembly code (_weapon_st), the
// slot control record (_rk_weaponctrl) and the sight handed to the lock manager (WepSightSt).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/stat/lock.h"

struct StModel;
struct RkPlayerSt;
struct _rk_weaponctrl;

// An object connection record: a local matrix (its fourth row is the offset) and the world
// matrix it hangs from.
struct alignas(16) ObjCMatSt {
  float local[4][4];
  gptr<float[4]> source;
  uint32_t pad[3];
};
static_assert(sizeof(ObjCMatSt) == 80);

// Hit-block flag bits (first byte of hit).
constexpr uint8_t WEAPON_HIT_SHELLS = 0x10;  // shells settle a cost
constexpr uint8_t WEAPON_HIT_ENERGY = 0x20;  // energy weapon

struct _weapon_st {
  uint32_t part_id;
  uint8_t kind;             // 0 gun, 1 missile launcher, 2 cannon, 4 arm blade
  uint8_t aim_kind;
  uint8_t position;         // 0..7; 5 marks an emptied slot
  uint8_t spells_per_shot;
  uint8_t shots_per_trigger;
  uint8_t shot_interval;
  uint8_t reload;
  uint8_t lock_on;          // multi-lock count; 0: no lock, the weapon aims straight ahead
  uint8_t charge_frames;
  int8_t anim[3];           // equip, release, shot motion
  uint16_t fire_flags;
  int16_t spell_index;
  uint16_t lock_value;      // the lead iterations of the standard lock
  uint16_t ammo;            // rounds left; also the missile lock's limit of locked shots
  uint16_t magazine;
  uint16_t cost;            // energy or cost per shot
  int16_t magic_index;
  int16_t prov_icon_id;     // the part's weapon icon, -1 none

  float range;
  float launch_value;       // the shell speed the lead is computed for
  uint8_t recoil_class;
  uint8_t recoil2;
  uint8_t cannon_byte;
  uint8_t mount;            // 1 right hand, 2 left hand, 4/5 backs, 6 both backs, 7 inside
  gptr<void> launch;        // the launch block (weapon record byte 80)
  uint8_t hit[16];          // hit block; hit[0] holds WEAPON_HIT_*
  WepSightSt sight;
  uint16_t lock_count;
  uint8_t aim_row;
  uint8_t part_byte;
  int16_t recoil[2];
  uint16_t part_word;
  uint16_t pad1;
  float spread;
  uint16_t lock_percent;
  uint8_t burst_wait;
  uint8_t burst_cycles;
  uint8_t left_hand;        // the lock uses sight 1 and the extra slot
  uint8_t prov_name_id;     // the part's weapon name, 0xFF none
  uint8_t pad2[2];
  gptr<void> effect_set;
  gptr<void> magic;
  gptr<void> spell;
};
static_assert(sizeof(_weapon_st) == 148);

using RkWeaponHandler = int(RkPlayerSt* mech, _rk_weaponctrl* slot);
// Launches one round from a muzzle: the new projectile, or null.
using RkSpellLauncher = void*(RkPlayerSt* mech, _rk_weaponctrl* slot, int muzzle);

struct alignas(16) _rk_weaponctrl {
  gptr<_weapon_st> params;
  gptr<StModel> model[2];
  uint16_t muzzles;
  uint16_t step;
  int16_t state_frames;
  int16_t wait;
  uint8_t effect;           // 255 none
  uint8_t burst_count;
  uint8_t burst_timer;
  uint8_t pad0;
  int32_t loop[3];
  gptr<void> shot_result[2];  // the first two projectiles of the last shot (a game pointer, not a number)
  int32_t charged;
  uint32_t last_shots;
  StLockCursor lock_cursor;
  gptr<RkWeaponHandler> on_equip, on_trigger, shot_callback, state_proc, idle_proc, on_release, on_free;
  gptr<RkSpellLauncher> spell_launcher;
  int32_t kept_magic;
  uint32_t pad1[2];
  ObjCMatSt muzzle[6];
  ObjCMatSt eject;
};
static_assert(sizeof(_rk_weaponctrl) == 672);

// ---- weapon slots and selection ----
constexpr uint8_t WEP_POS_EMPTIED = 5;   // the position of an emptied slot
constexpr uint8_t WEP_POS_INSIDE = 3;    // the inside part's weapon (second trigger on an analog pad)
constexpr uint8_t WEP_POS_ARMS = 6;      // weapon arms
constexpr uint8_t WEP_NO_SLOT = 255;
constexpr uint16_t WEP_AMMO_ENDLESS = 9999;  // ammunition from here on never runs out
constexpr int16_t WEP_STATE_FRAMES_MAX = 16384;
// Fire flag bits.
constexpr uint16_t WEP_FIRE_SEMI = 0x1;       // fires on the trigger edge
constexpr uint16_t WEP_FIRE_AUTO_LOCK = 0x2;  // a launcher fires by itself once every lock is taken
constexpr uint16_t WEP_FIRE_ARM_POSE = 0x4;   // a cannon takes the arm objects into its pose
enum : uint8_t { WEP_KIND_GUN = 0, WEP_KIND_MISSILE = 1, WEP_KIND_CANNON = 2, WEP_KIND_ARM_BLADE = 4 };
// The bytes of the mech record's weapon selection (selected slot first).
enum : int {
  WEP_SEL_SELECTED = 0,
  WEP_SEL_TARGET = 1,
  WEP_SEL_CHANGE = 2,
  WEP_SEL_SPARE = 3,
  WEP_SEL_SECOND = 4,     // second-trigger slot, 255 none
  WEP_SEL_MODE = 5,       // weapon-arms mode in force
  WEP_SEL_MODE_REQ = 6,   // weapon-arms mode requested
  WEP_SEL_RBLADE = 7,     // arm-blade stage
};

int RkWep_Init(void* weapons);
int rk_weaponctrl_init(RkPlayerSt* mech, int slot);
void RkWep_InitAllWeapons(RkPlayerSt* mech);
void RkWep_Exec(RkPlayerSt* mech);
int RkWep_SelectWeapon(RkPlayerSt* mech);
int RkWep_EquipWeapon(RkPlayerSt* mech, int slot);
int RkWep_ReleaseWeapon(int mech, int slot);
int RkWep_IsShotEnable(RkPlayerSt* mech, int slot);
int RkWep_IsShotKeyOn(RkPlayerSt* mech, _rk_weaponctrl* slot);
int RkWep_DecBullet(RkPlayerSt* mech, _weapon_st* params);
void rkwep_SetFunc(_rk_weaponctrl* slot, RkWeaponHandler* proc);
int rkwep_SetFuncExe(RkPlayerSt* mech, _rk_weaponctrl* slot, RkWeaponHandler* proc);
int weapon_changeanim(_rk_weaponctrl* slot, int motion, int blend, int loop);
int weapon_setanim(_rk_weaponctrl* slot, int motion, int frame);
int RkWep_IsAnimEnd(_rk_weaponctrl* slot, int motion);
int get_allmuzzle(_rk_weaponctrl* slot);
void init_weaponmodel(StModel* model);
uint32_t RkWep_GetAmmoFlag(int position);
int RkWep_AppearShell(RkPlayerSt* mech, _rk_weaponctrl* slot, void* shell_magic, void* effect_set);
// The slot index of a slot record of the mech, -1 for another record.
int rkwep_SlotIndex(const RkPlayerSt* mech, const _rk_weaponctrl* slot);
// 1 when the slot is the second-trigger weapon (a second-trigger slot exists and its position is 3).
int rkwep_IsSecondTrigger(const RkPlayerSt* mech, const _rk_weaponctrl* slot);
// The aim row's joint list; 0 when the joint data is not installed or the row lies outside it.
struct RkJconListSt;
int rkwep_GetJconList(int row, RkJconListSt* out);

// ---- aiming and lock-on ----
extern const float s_farvec[4];
void rkwep_GetFarPos(float* out, RkPlayerSt* mech, float pitch, float heading);
int rkwep_GetTargetPos(float* out, RkPlayerSt* mech);
void RkWep_GetStdLock(RkPlayerSt* mech, _rk_weaponctrl* slot, int hand);
int RkWep_StartNormalJcon(RkPlayerSt* mech, _rk_weaponctrl* slot);
int RkWep_EndNormalJcon(RkPlayerSt* mech, _rk_weaponctrl* slot);
// The cannon pitch pose: motion 60's frame for a pitch in radians (0 at -pi/4, 9000 at +pi/4).
int rkwep_CannonPoseFrame(float pitch);

// ---- the kinds ----
int RkWepGun_Init(RkPlayerSt* mech, _rk_weaponctrl* slot);
int RkWepGun_Exec(RkPlayerSt* mech, _rk_weaponctrl* slot);
int gun_shotloop(RkPlayerSt* mech, _rk_weaponctrl* slot);
int shotcb_armweapon_R(RkPlayerSt* mech, _rk_weaponctrl* slot);
// The aim row's recoil written into the joint reactions of its body objects; objects whose group
// bits share a bit with amplified_group take the arm speed rate as amplitude. Returns the row's
// entry count (0 without a row) and, when it has entries, the reactions' duration.
int rkwep_ApplyRecoil(RkPlayerSt* mech, _rk_weaponctrl* slot, uint8_t amplified_group, int16_t* duration);
// The spread rotation of one shot (its random draws in a fixed order) for the firing mount.
void rkwep_SpreadMatrix(float out[4][4], RkPlayerSt* mech, int mount);
// The muzzle's world position: its local offset through the matrix it hangs from.
void rkwep_MuzzlePoint(float* out, const ObjCMatSt& muzzle);
// The aim point turned by the spread rotation about the muzzle's line of fire.
void rkwep_SpreadAim(float* out, const ObjCMatSt& muzzle, const float* aim, const float spread[4][4]);
// One round from muzzle k toward the aim point turned by the spread, counted for the mech's
// shooting statistics and combat record, with its shell case thrown out.
void rkwep_LaunchSpell(RkPlayerSt* mech, _rk_weaponctrl* slot, _weapon_st* weapon, int k, const float* aim,
                       const float spread[4][4], void* target, int flags);
// Firing raises the mount's arm spread (1 right, 2 left, others none) to the weapon's spread and
// restarts its recovery, which lasts the weapon's firing cycle and reload.
void rkwep_RaiseSpread(RkPlayerSt* mech, const _weapon_st* weapon, int mount);
// The end of a trigger's shots: a short wait until the burst cycles are done, then the reload.
void rkwep_EndBurst(_rk_weaponctrl* slot, const _weapon_st* weapon);
int RkWepMissile_Init(RkPlayerSt* mech, _rk_weaponctrl* slot);
int missile_manage(RkPlayerSt* mech, _rk_weaponctrl* slot);
int missile_shotloop(RkPlayerSt* mech, _rk_weaponctrl* slot);
// Kinds built elsewhere: the back cannon, the arm blade and the weapon arms' blade.
int RkWepCannon_Init(RkPlayerSt* mech, _rk_weaponctrl* slot);
int cannon_manage(RkPlayerSt* mech, _rk_weaponctrl* slot);
int cannon_shotloop(RkPlayerSt* mech, _rk_weaponctrl* slot);
int waiting_cannon(RkPlayerSt* mech, _rk_weaponctrl* slot);
void* cannon_std_aprspell(RkPlayerSt* mech, _rk_weaponctrl* slot, int muzzle);
int rkrb_Init(void* blade, _rk_weaponctrl* slot, RkPlayerSt* mech);
int rkblade_WbladeInit(RkPlayerSt* mech, _rk_weaponctrl* slot);

// ---- neighbours ----
struct RkPartsLgunSt;
int RkLgun_Init(RkPartsLgunSt* lgun, void* left_part, RkPlayerSt* mech);
// Moves the angle towards target by 1/divisor of the shortest difference, wrapped into -pi..pi,
// and answers that difference; a divisor of 1 or less sets the target and answers 0.
float Angle_Approach(float* angle, float target, float divisor);

// Sight-on routines of the joint controls (argument: the slot record), by aim kind 1..5, and the
// weapon arms' rest aim.
struct _rk_jointctrl;
int sighton_armweapon_R(RkPlayerSt* mech, _rk_jointctrl* jc, void* slot);
int sighton_rocket(RkPlayerSt* mech, _rk_jointctrl* jc, void* slot);
int RkWep_SightOnCannon(RkPlayerSt* mech, _rk_jointctrl* jc, void* slot);
int sighton_weaponarm(RkPlayerSt* mech, _rk_jointctrl* jc, void* slot);
int sighton_missile(RkPlayerSt* mech, _rk_jointctrl* jc, void* slot);
int sightoff_weaponarm(RkPlayerSt* mech, _rk_jointctrl* jc, void* slot);
