// The lock-on managers and the data tables of this module that the boot fills from the disc
// (data/elfdata.tsv).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

extern uint8_t se_id_tab[60];

struct WepSightSt;

// One of the twelve lock slots of a manager.
struct StLockSlot {
  gptr<void> target;
  uint16_t flags;        // bit 2: locked
  uint8_t multi_lock;    // locks still held on the target
  uint8_t sight_kind;
  uint16_t lock_value;   // frames of lock built up
  uint8_t mode;
  uint8_t pad;
};
static_assert(sizeof(StLockSlot) == 12);

// The merged sight of a manager's two sights.
struct StLockMergedSight {
  float range;
  float angle[2];
};

// Lock flag word bits.
constexpr uint32_t LOCK_FLAG_JAMMED = 0x4;
constexpr uint32_t LOCK_FLAG_HANDICAP = 0x10;
// Team word: the low three bits are the team; 0x200 lets others lock on.
constexpr uint32_t LOCK_TEAM_LOCKABLE = 0x200;

// A lock-on manager: one inside each mech record, owned by the lock-on code.
struct StWeaponLockManage {
  gptr<void> target;         // the current target (first field)
  uint32_t flags;            // LOCK_FLAG_*
  int32_t locks_left;        // count of locks still to take
  uint32_t team;             // low 3 bits team, LOCK_TEAM_LOCKABLE
  int32_t noise;             // lock-noise level
  uint8_t owner_kind;        // 2 = mech
  uint8_t active;            // the active flag byte
  uint8_t merged;            // the merged-sight byte
  uint8_t pad0;
  int32_t owner_index;
  float range;               // lock range
  StLockMergedSight merged_sight;
  gptr<const WepSightSt> sight[2];
  float pitch;
  float heading;
  uint8_t lock_status[2];    // per sight: bit 1 locked
  uint8_t pad1[2];
  float lead[2][4];          // per sight: the lead position; valid while its w is not 0
  StLockSlot slot[12];
  gptr<void> deflection_db;  // the lead table (Lock_SetDeflectionDb)
  uint32_t timers[3];
};
static_assert(sizeof(StWeaponLockManage) == 256);

void Lock_InitMng(StWeaponLockManage* manager);
void Lock_SetDeflectionDb(StWeaponLockManage* manager, void* table);
// Mode 0 clears the locks and the lead, mode 1 also the slots and the timers.
void Lock_ClearMng(StWeaponLockManage* manager, int mode);
// Sets sight 0 or 1 (null clears it) and merges the two.
void Lock_SetSight(StWeaponLockManage* manager, int sight, const WepSightSt* weapon_sight);

struct _weapon_st;
// Lock-on of one frame from origin with angles (pitch, heading): the standard getter, the one the
// weapon kind picks (kind mod 5: standard, missile, standard, none, standard) and the blade's.
void Lock_GetLockStd(StWeaponLockManage* manager, const float* origin, const float* angles, const _weapon_st* weapon);
void Lock_GetLockX(StWeaponLockManage* manager, const float* origin, const float* angles, const _weapon_st* weapon);
void Lock_GetLockBld(StWeaponLockManage* manager, const float* origin, const float* angles, const void* blade);

// A cursor over the twelve lock slots of a manager.
struct StLockCursor {
  gptr<StWeaponLockManage> manager;
  int32_t index;             // the next slot to look at
  gptr<void> target;         // the target of the slot found last
  gptr<StLockSlot> slot;     // the slot found last
};
static_assert(sizeof(StLockCursor) == 16);
void DF_init_next_lock(StLockCursor* cursor, StWeaponLockManage* manager);
// 1 with the cursor on the next locked slot, 0 at the end.
int DF_get_next_lock(StLockCursor* cursor);
// One off the slot's multi-lock count; the slot stops being locked when it reaches 0.
void DF_discard_lock(StLockSlot* slot);
// Lock slot flag: locked.
constexpr uint16_t LOCK_SLOT_LOCKED = 0x4;
// The lead (deflection) point for a target.
void DF_get_deflection(float* out, void* unused, void* target, const float* relative, const float* velocity, float speed,
                       int steps);
