// The lock-on managers and the data tables of this module that the boot fills from the disc
// (data/elfdata.tsv).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

extern uint8_t se_id_tab[60];

struct StModel;

// A weapon's sight as the lock managers read it (built by the mech's assembly code).
struct WepSightSt {
  uint8_t kind;         // 0: the lead uses the lead database
  uint8_t sight_type;   // 0..2: the sight's textures and its row of se_id_tab
  uint8_t flags;        // bit 0 lock-window frame, bit 1 range ticks
  uint8_t priority;     // low 4 bits: priority function; high 4 bits added twice (missile lock)
  float own_range;      // the working sight: the working lock range
  float pitch_half;     // sight cone, radians
  float yaw_half;
  float pitch_window;   // lock window, radians
  float yaw_window;
  int16_t lead_divisor; // standard lock: locked frames per lead step; missile lock: cursor speed
  int16_t lock_slots;   // above 0: the sight can lock
  int16_t missile_frames;
  int16_t fourth;       // merged by maximum only
  uint8_t shown;        // working sight: a sight is set
  uint8_t pad29;
  uint16_t std_frames;  // base frames of a standard lock
  float range;
  uint8_t pad36[8];
};
static_assert(sizeof(WepSightSt) == 48);

// Lock slot flags.
constexpr uint16_t LOCK_IN_RANGE = 0x1, LOCK_IN_CONE = 0x2, LOCK_IN_WINDOW = 0x4, LOCK_LOCKED = 0x8;
constexpr int32_t LOCK_MARKER_NONE = 0x8000;

// One lock slot (and one candidate of a search).
struct StWepLock {
  gptr<StModel> target;
  float distance;
  int16_t tracked;      // frames on the same target
  int16_t counter;      // frames spent building the lock
  int16_t locked_frames;
  uint16_t flags;       // LOCK_*
  int16_t shots;        // missile lock: locked shots on the target
  uint8_t keep;         // missile lock: not unlocked by a jamming target
  uint8_t pad19;
  int32_t cone_frames;  // missile lock
  uint8_t lock_type;
  uint8_t sight;        // 0 or 1
  uint8_t pad26[6];
  float centre[4];
  float angles[4];      // pitch and yaw offsets from the sight direction (pitch positive towards -y)
  float aim[4];         // the point to shoot at
  float velocity[4];    // movement of the centre since the last frame
  int32_t marker[2];    // smoothed screen position of the sight's marker
  uint8_t pad104[8];
};
static_assert(sizeof(StWepLock) == 112 && offsetof(StWepLock, centre) == 32 && offsetof(StWepLock, marker) == 96);

struct StDeflectionDb;

// Manager flags.
constexpr uint8_t LOCK_MNG_ADDING = 0x1;    // a missile lock is being added
constexpr uint8_t LOCK_MNG_DISABLED = 0x4;  // jammed: no locking
constexpr uint8_t LOCK_MNG_HALF_LEAD = 0x10;
constexpr uint8_t LOCK_MNG_SILENT = 0x1;    // sound flags: no lock sounds
constexpr int LOCK_SLOTS = 12;
// The team bits of a lock mask, and the bit that lets the mech be locked at all.
constexpr uint16_t LOCK_TEAM_LOCKABLE = 0x200;

// A lock-on manager: one inside each mech record (and each orbit unit).
struct StWeaponLockManage {
  gptr<StWepLock> current;   // standard lock: slot 0; missile lock: the slot being locked
  uint8_t flags;             // LOCK_MNG_*
  uint8_t pad5;
  uint16_t locked_shots;
  int16_t shots_left;
  uint16_t lock_mask;        // ORed into the search's exclusion mask
  uint16_t extra_frames;     // added to every lock time
  uint8_t sound_flags;
  uint8_t pad15;
  float aim[2];              // published aim pitch and yaw (standard lock)
  float cursor[2];           // missile lock cursor
  float sight[2];            // the view angles of the last call
  int32_t owner_type;        // 2 = mech
  int32_t owner_index;
  float shooter[4];
  float scale;               // factor of averaged two-sight values
  gptr<StDeflectionDb> lead_db;
  gptr<const WepSightSt> sights[2];
  WepSightSt work;           // merged from the two sights; own_range is the working lock range
  StWepLock slot[LOCK_SLOTS];
  StWepLock extra;           // the slot of weapons on sight 1
};
static_assert(sizeof(StWeaponLockManage) == 1584 && offsetof(StWeaponLockManage, work) == 80);

// The slot a weapon's locks live in: slot 0 for sight 0, the extra slot for sight 1.
inline StWepLock& Lock_SightSlot(StWeaponLockManage& m, int sight) { return sight ? m.extra : m.slot[0]; }

// The target of the manager's current slot, or null.
inline StModel* Lock_CurrentTarget(const StWeaponLockManage& m) {
  const StWepLock* s = m.current.get();
  return s ? s->target.get() : nullptr;
}
// A slot with a target and its locked bit.
inline bool Lock_IsLocked(const StWepLock& s) { return s.target && (s.flags & LOCK_LOCKED); }

// The weapon parameters the lock getters read (the mech's weapon record).
struct _weapon_st;

void Lock_InitMng(StWeaponLockManage* manager);
// Sortie start: no extra lockable models, no sight textures, lock times 0.
void Lock_Init();
// Mode 0 clears the twelve slots, mode 1 the extra slot; other modes do nothing.
void Lock_ClearMng(StWeaponLockManage* manager, int mode);
// Sets sight 0 or 1 (null clears it), merges the two and splits the lead database.
void Lock_SetSight(StWeaponLockManage* manager, int sight, const WepSightSt* weapon_sight);
void Lock_UnifyTwoSight(StWeaponLockManage* manager);
void Lock_SetDeflectionDb(StWeaponLockManage* manager, void* db);
// One frame's lock from origin with angles (pitch, yaw): the getter the weapon's lock type picks
// (type mod 5: standard, missile, standard, none, standard), the standard and the missile lock.
void Lock_GetLockX(StWeaponLockManage* manager, const float* origin, const float* angles, const _weapon_st* weapon);
void Lock_GetLockStd(StWeaponLockManage* manager, const float* origin, const float* angles, const _weapon_st* weapon);
void Lock_GetLockMis(StWeaponLockManage* manager, const float* origin, const float* angles, const _weapon_st* weapon);
// The blade's target in slot 0 (blade: a first word, then range, pitch and yaw half-angles):
// the chosen candidate's flags, the candidate count when it is not above 0, 0 when disabled.
int Lock_GetLockBld(StWeaponLockManage* manager, const float* origin, const float* angles, const void* blade);
// The best target model inside a cone, or null.
StModel* DF_get_nearest(const float* pos, const float* angles, float range, float pitch_half, float yaw_half,
                        uint32_t mask, int owner_type, int owner_index);
// Registers one more lockable model: 1, or -1 when four are registered.
int DF_SetTargetObjectModel(StModel* model);
// The player's lock-time counters: once per sortie frame, and their values.
void SetLockTime();
int GetLockTime();
int GetMissLockTime();

// The walk over the twelve slots that a missile volley spends its locks from.
struct StLockCursor {
  int32_t left;              // slots still to examine; -1 after the end
  gptr<StWepLock> slot;      // the slot found last
  gptr<StWepLock> next;
  gptr<StModel> target;      // its target
};
static_assert(sizeof(StLockCursor) == 16);
void DF_init_next_lock(StLockCursor* cursor, StWeaponLockManage* manager);
// 1 with the cursor on the next slot with a target and shots, else 0.
int DF_get_next_lock(StLockCursor* cursor);
// Spends one shot; the last one clears the locked bit.
void DF_discard_lock(StWepLock* slot);

// The lock state the module keeps for the sortie.
constexpr int LOCK_CANDIDATES = 513;
constexpr int LOCK_EXTRA_MODELS = 4;
extern StWepLock s_bufLock[LOCK_CANDIDATES];
extern gptr<StModel> s_pTrgObjMdl[LOCK_EXTRA_MODELS];
extern int32_t s_iTrgObjMdlNum;
extern int32_t dummyLockTime;
extern int32_t dummyMissLockTime;
extern int32_t CurSightType;
// The candidate search: fills s_bufLock and returns the number of entries.
int DF_get_lock(const float* pos, const float* angles, uint32_t mask, float range, float pitch_half, float yaw_half,
                int owner_type, int owner_index);
using LockPriorityFn = float(const StWepLock* candidate, const StModel* current);
extern LockPriorityFn* const pri_exp_tab[4];

// ---- the lead (deflection) point ----
struct StModel;
constexpr int LEAD_DB_ENTRIES = 32;
// A mech's lead database: the recent centres and headings of the targets its two sights hold,
// newest first; sight 0 uses the first share[0] entries, sight 1 the share[1] entries after them.
struct StDeflectionDb {
  float pos[LEAD_DB_ENTRIES][4];
  float heading[LEAD_DB_ENTRIES];
  int32_t count[2];
  int32_t share[2];  // 0, 8 or 32
};
static_assert(sizeof(StDeflectionDb) == 656);
// The intercept search of DF_get_deflection_db gives up after this many steps: a target the shell
// keeps closing on for ever (a shell speed of 0, a target coming straight in) would never end it.
constexpr int LEAD_SEARCH_STEPS = 4096;
// The aim point for a target moving at a constant velocity (per frame), refined n times, and
// (pitch, yaw) from the shooter to it when angles is not null.
void DF_get_deflection(float* out, float* angles, const float* target, const float* velocity, const float* shooter,
                       float speed, uint32_t n);
// The aim point from n history entries (newest first), with a noise of 0..8 on the speed cap
// (one draw of the console generator) and y capped by the target model when it is given.
void DF_get_deflection_db(float* out, float* angles, const float (*pos)[4], const float* heading, int n,
                          const float* shooter, float speed, int noise, const StModel* target);
