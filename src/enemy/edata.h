// The enemy data files: type data (file 1400 + id), logic (1700 + id), the joint-control tables
// (1999) and the squad file (1998), as little-endian views, and the two skill tables.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int EDATA_TYPE_FILE = 1400, EDATA_LOGIC_FILE = 1700, EDATA_SQUAD_FILE = 1998, EDATA_JCON_FILE = 1999;

// Type flags (EnemyDataSt::flags).
constexpr uint16_t EDATA_F_NO_STUN = 1u << 0;
constexpr uint16_t EDATA_F_NO_BURN = 1u << 1;
constexpr uint16_t EDATA_F_LOCK_BIT12 = 1u << 2;
constexpr uint16_t EDATA_F_LOCK_BIT13 = 1u << 3;
constexpr uint16_t EDATA_F_KEEP_WRECK = 1u << 5;
constexpr uint16_t EDATA_F_GRAVITY = 1u << 6;
constexpr uint16_t EDATA_F_NO_FALLING = 1u << 7;
constexpr uint16_t EDATA_F_NO_WALLS = 1u << 8;
constexpr uint16_t EDATA_F_NO_ALERT = 1u << 9;
constexpr uint16_t EDATA_F_MODEL_FLAG = 1u << 10;  // clear: model flag 0x80 follows the falling state
constexpr uint16_t EDATA_F_RINGOUT = 1u << 11;
constexpr uint16_t EDATA_F_FLAG_BYTE3 = 1u << 12;
constexpr uint16_t EDATA_F_UNLIMITED_BOOST = 1u << 13;
constexpr uint16_t EDATA_F_FLAG_BYTE2 = 1u << 14;
constexpr uint16_t EDATA_F_SIGHT = 1u << 15;

struct EnemySoundSt {
  uint16_t number;  // 0 none
  uint8_t volume;
  uint8_t pan;
  float pitch;
};
static_assert(sizeof(EnemySoundSt) == 8);

struct EnemyWeaponSt {
  uint16_t spell;
  uint16_t burst_wait;
  uint8_t muzzle;    // low 4 bits first connection point, high bits barrels and side offset
  uint8_t jcon;      // joint-control table for aiming
  uint8_t shot;      // low 6 bits shot type, bit 6 dies after firing
  uint8_t function;  // low 5 bits weapon function
  uint16_t hit_flags;
  uint16_t damage;
  uint16_t hit_word;
  uint8_t impact;
  uint8_t hit_byte;
  uint8_t unread16[16];
};
static_assert(sizeof(EnemyWeaponSt) == 32);

struct EnemyBurstSt {
  uint8_t min_shots;
  uint8_t max_shots;
  uint16_t interval;
};
struct EnemyLockSt {
  uint16_t range;
  uint8_t pitch;  // 256ths of a turn
  uint8_t yaw;
};

// The type-data record, 512 bytes.
struct EnemyDataSt {
  uint16_t type;
  uint16_t flags;
  int32_t armour;
  float radius;
  float height;
  int16_t boost_capacity;
  int8_t defence3;
  uint8_t lock_range_shots;
  uint8_t unread20[4];
  float heading_offset;
  uint8_t unread28[6];
  int16_t boost_magic[2];
  int16_t idle_magic;
  int16_t death_value;
  uint8_t movement;
  uint8_t logic_id;
  float step_height;
  float pitch_min;
  float pitch_max;
  float yaw_range;
  uint8_t unread60[4];
  uint16_t hit_flags;
  int8_t armour_a;
  int8_t armour_b;
  float jump_speed;
  float yaw_accel, yaw_limit;
  float ground_accel, ground_limit;
  float air_accel, air_limit;
  float rise_accel, rise_limit;
  float ground_damping;
  float gravity_factor;
  EnemySoundSt sound[8];
  EnemyWeaponSt weapon[5];
  uint8_t unread336[2];
  int16_t death_spell;
  uint8_t unread340[12];
  float heat_threshold;
  uint16_t overheat;
  uint8_t unread358[90];
  EnemyBurstSt burst[5];
  EnemyLockSt lock[5];
  uint8_t unread488[4];
  uint8_t damage_class;
  uint8_t unread493[3];
  float stagger;
  int16_t ecm_strength;
  int16_t ecm_resistance;
  int8_t kill_kind;
  uint8_t unread505[7];
};
static_assert(sizeof(EnemyDataSt) == 512);
static_assert(offsetof(EnemyDataSt, heading_offset) == 24 && offsetof(EnemyDataSt, boost_magic) == 34);
static_assert(offsetof(EnemyDataSt, movement) == 42 && offsetof(EnemyDataSt, step_height) == 44);
static_assert(offsetof(EnemyDataSt, hit_flags) == 64 && offsetof(EnemyDataSt, gravity_factor) == 108);
static_assert(offsetof(EnemyDataSt, sound) == 112 && offsetof(EnemyDataSt, weapon) == 176);
static_assert(offsetof(EnemyDataSt, death_spell) == 338 && offsetof(EnemyDataSt, heat_threshold) == 352);
static_assert(offsetof(EnemyDataSt, burst) == 448 && offsetof(EnemyDataSt, lock) == 468);
static_assert(offsetof(EnemyDataSt, damage_class) == 492 && offsetof(EnemyDataSt, stagger) == 496);
static_assert(offsetof(EnemyDataSt, ecm_strength) == 500 && offsetof(EnemyDataSt, kill_kind) == 504);

// Logic: five state records of 256 bytes, one per logic state.
struct EnemyWeaponUseSt {
  int16_t min_dist;
  int16_t max_dist;
  float cone_pitch;  // radians
  float cone_yaw;
  uint8_t probability;  // per cent, 100 or more: always
  int8_t weight;        // 0: never chosen
  uint8_t unread10;
  uint8_t flags;        // bit 4: may fire without line of sight
};
static_assert(sizeof(EnemyWeaponUseSt) == 16);

struct EnemyCandidateSt {
  uint8_t operation;  // 0 ends the list after it is evaluated
  uint8_t unread1;
  uint16_t duration;
  float weight;
  float param[2];
};
static_assert(sizeof(EnemyCandidateSt) == 16);

constexpr int ENEMY_LOGIC_STATES = 5, ENEMY_CANDIDATES = 7;
struct EnemyLogicStateSt {
  uint8_t think;
  uint8_t unread1[2];
  uint8_t shoot_weapon;  // weapon + 1 that runs the shooting operation, 0 none
  float search_range;
  float search_pitch;  // 256ths of a turn
  float search_yaw;
  float fly_margin;
  float situation20;
  float dash_bias;
  float fly_bias;
  uint8_t skill;  // low 4 bits frequency row, high 4 bits precision row
  uint8_t unread33[5];
  uint8_t mode;  // low 3 bits go to the think flags
  uint8_t unread39[5];
  float think_param;
  uint8_t unread48[4];
  float situation52;
  float situation56;
  uint8_t unread60[4];
  // Weapon 4 is the blade: its distances are the blade's minimum and maximum distance.
  EnemyWeaponUseSt use[5];
  EnemyCandidateSt candidate[ENEMY_CANDIDATES];
};
static_assert(sizeof(EnemyLogicStateSt) == 256);
static_assert(offsetof(EnemyLogicStateSt, skill) == 32 && offsetof(EnemyLogicStateSt, mode) == 38);
static_assert(offsetof(EnemyLogicStateSt, think_param) == 44 && offsetof(EnemyLogicStateSt, use) == 64);
static_assert(offsetof(EnemyLogicStateSt, use) + 4 * sizeof(EnemyWeaponUseSt) == 128);
static_assert(offsetof(EnemyLogicStateSt, candidate) == 144);
struct EnemyLogicSt {
  EnemyLogicStateSt state[ENEMY_LOGIC_STATES];
};
static_assert(sizeof(EnemyLogicSt) == 1280);

// Joint control: the file's head, its directory (rewritten in place of the copy) and an entry.
struct JConEntrySt {
  uint8_t part;
  uint8_t ref_part;
  uint8_t group_bit;
  uint8_t blend;  // 0: immediate
  float yaw_limit;
  float pitch_limit;
  uint32_t value;
};
static_assert(sizeof(JConEntrySt) == 16);
struct JConFileHeadSt {
  uint32_t size;
  uint32_t tables;
  uint8_t unread8[8];
};
static_assert(sizeof(JConFileHeadSt) == 16);
struct JConDirSt {
  uint32_t count;
  uint32_t offset;  // from the start of the file
};
struct JConTabSt {
  gptr<JConEntrySt> entries;  // null when count is 0
  uint32_t count;
};
static_assert(sizeof(JConDirSt) == 8 && sizeof(JConTabSt) == 8);

// The squad file: the record count at 4, record i (from 1) of 1536 bytes at 16 + (i - 1) * 1536.
constexpr int EDATA_SQUAD_COUNT = 4, EDATA_SQUAD_FIRST = 16, EDATA_SQUAD_BYTES = 1536;

// ---- joint-control tables ----
// Reads file 1999 into a copy in region 1: 1 with its tables, 0 with none.
int Edata_ReadJconData();
// Table n, or null when n is negative or not below the table count.
JConTabSt* DFene_GetJConTab(int n);
extern gptr<JConTabSt> s_pJConTab;
extern int32_t s_JConTabNum;

// ---- skill tables: fire frequency and shot scatter in per cent ----
extern const uint8_t s_FakeFreqTable[16][3];
extern const uint8_t s_FakePrecTable[16][3];
// Difficulties above 2 read column 2.
int EneLgic_GetFakeFreq(int skill, int difficulty);
int EneLgic_GetFakePrec(int skill, int difficulty);
