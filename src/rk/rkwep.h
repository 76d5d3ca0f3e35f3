// The weapon slots' records: the weapon parameters built by the assembly code (_weapon_st), the
// slot control record (_rk_weaponctrl) and the sight handed to the lock manager (WepSightSt).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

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

// A weapon's sight from the FCS.
struct WepSightSt {
  uint8_t fcs_byte[2];     // copied from the FCS first
  uint8_t weapon_byte;     // copied from the weapon record (its byte 9)
  uint8_t fcs_byte2;       // one more FCS byte
  float range;             // min(row range, weapon range)
  float full_range;        // the row range
  float angle[4];          // radians
  uint16_t lock_count;     // 1 for a weapon without sight
  uint16_t lock_time;
  uint8_t multi_lock;      // current multi-lock count
  uint8_t multi_lock_full;
  uint8_t pad[2];
};
static_assert(sizeof(WepSightSt) == 36);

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
  uint8_t lock_on;          // multi-lock count
  uint8_t charge_frames;
  int8_t anim[3];           // equip, release, shot motion
  uint16_t fire_flags;
  int16_t spell_index;
  uint16_t lock_value;
  uint16_t ammo;
  uint16_t magazine;
  uint16_t cost;            // energy or cost per shot
  int16_t magic_index;
  uint16_t pad0;
  float range;
  float launch_value;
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
  uint8_t left_hand;
  uint8_t pad2[3];
  gptr<void> effect_set;
  gptr<void> magic;
  gptr<void> spell;
};
static_assert(sizeof(_weapon_st) == 136);

using RkWeaponHandler = int(RkPlayerSt* mech, _rk_weaponctrl* slot);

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
  int32_t shot_result[2];
  int32_t charged;
  uint32_t last_shots;
  uint8_t lock_cursor[16];
  gptr<RkWeaponHandler> on_equip, on_trigger, shot_callback, state_proc, idle_proc, on_release, on_free,
      spell_launcher;
  int32_t kept_magic;
  uint32_t pad1[2];
  ObjCMatSt muzzle[6];
  ObjCMatSt eject;
};
static_assert(sizeof(_rk_weaponctrl) == 672);
