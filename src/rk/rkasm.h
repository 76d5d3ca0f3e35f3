// Assembly parameters: what the parts, tuning and options of one assembled mech make of its
// movement, energy, heat, armour, sensors and weapons, with the coefficient tables they use.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rkwep.h"

// ---- boot tables (data/elfdata.tsv) ----
constexpr int RK_LEG_CODES = 8;        // the animation set's low three bits
constexpr int RK_ANIM_SETS = 73;       // 0..72: core base 0/24/48 + arms 0/8/16 + legs 1..8
struct RkLegRowSt {                    // a 64-byte row of hokanspd_tbl or legtypedatatbl
  uint8_t b[64];                       // legtypedatatbl: three loop-sound descriptions first
};
static_assert(sizeof(RkLegRowSt) == 64);
extern RkLegRowSt hokanspd_tbl__F__RkAsm_Interface__src_rk_rkasm[RK_LEG_CODES];
extern float jump_fall_param__S__src_rk_rkasm[7];
extern RkLegRowSt legtypedatatbl__F__RkAsm_Interface__src_rk_rkasm[RK_LEG_CODES];
extern uint8_t prog2ability_tbl__F____GetAbility__src_rk_rkasm[256];  // provisional
extern float s_anim2tall__S__src_rk_rkasm[RK_ANIM_SETS];

// ---- the coefficient tables of game files 91 and 95 ----
constexpr int ASMPARAM_ENTRIES = 200;
constexpr int ASMPARAM_FILE = 91;
constexpr int LOADAGE_FILE = 95;
constexpr int LOADAGE_PAIRS = 16;
extern float g_asmparam[ASMPARAM_ENTRIES];
struct RkLoadagePairSt {
  float ratio;
  float rate;
};
extern RkLoadagePairSt RkAsm_LoadageRatioTable[LOADAGE_PAIRS];
// 1 when the file was read into the table; 0 leaves the table as it was.
int AsmParam_Load();
int RkAsm_LoadLoadageRatioTable();

// ---- part parameter blocks (the parameter entry of each part file) ----
// Every block starts with the same 16 bytes; body parts (head, core, arms, legs) follow them
// with their armour values.
// A tuning slot of a part block: what the slot changes and how much one step is.
struct RkTuneSlotSt {
  uint8_t code;
  uint8_t pad;
  uint16_t step;
};
constexpr int RK_TUNE_SLOTS = 5;
struct RkPartCommonSt {
  uint16_t id;
  uint8_t kind;      // first kind byte
  uint8_t kind2;     // second kind byte
  int32_t weight;
  int32_t drain;     // energy drain
  uint8_t func;      // function byte
  uint8_t flags;
  uint8_t pad[2];
};
struct RkPartBodySt {
  RkPartCommonSt c;
  int32_t armour;
  int32_t shell;     // shell defence value
  int32_t energy;    // energy defence value
  float cooling;
};
struct RkParamHeadSt {
  RkPartBodySt b;
  uint8_t radar_kind;      // low 4 bits radar kind, bit 4 a flag
  uint8_t door_level;
  uint8_t byte2;
  uint8_t sensor_flags;
  uint8_t byte4;
  uint8_t pad0;
  uint16_t value[2];
  uint16_t radar_period;
  uint16_t pad1;
  float radar_range;
  float radar_value2;
  float reaction;          // divides entry 39 / is divided by it in the reaction rules
  int32_t ecm_resist;
  float cannon_value;      // the head value of the cannon reaction
  RkTuneSlotSt tune[RK_TUNE_SLOTS];
  uint8_t rest[320 - 88];
};
struct RkParamCoreSt {
  RkPartBodySt b;
  uint8_t special_kind;    // 0 orbit weapon, 1 over boost, 2 slowing field, 3 gaze lock, 4 blinking, 5 none
  uint8_t icpt_chance;     // interception chance in percent
  uint8_t icpt_count;
  uint8_t ob_nozzles;      // over-boost nozzles: 4 or 2
  int32_t arm_load;        // arm-load capacity
  uint16_t value;          // the core value kept with 80 % of it
  uint16_t ob_limit_frames;
  uint16_t ob_after_frames;
  uint16_t value2;
  float icpt_range;
  float icpt_angle[2];     // degrees
  float ob_thrust;
  int32_t ob_energy[2];
  float eo_heat[2];        // charge and busy heat of orbit-weapon cores
  float ob_heat[2];        // the same of over-boost cores
  float value_f[2];        // core floats
  RkTuneSlotSt tune[RK_TUNE_SLOTS];
  uint8_t rest[336 - 116];
};
struct RkParamArmsSt {
  RkPartBodySt b;
  float speed;
  float angle_speed[3];    // degrees
  int32_t value;
  RkTuneSlotSt tune[RK_TUNE_SLOTS];
  uint8_t rest[336 - 72];
};
struct RkParamLegsSt {
  RkPartBodySt b;
  int32_t load;            // load capacity
  float brake;
  float speed;
  float walk_factor;
  int32_t turn;
  uint8_t turn_percent;
  uint8_t stance_percent;
  uint8_t value;           // the legs byte
  uint8_t pad0;
  int32_t stability;
  int32_t jump;
  float thrust;            // own thrust (tank, hover, no booster)
  int32_t boost_drain;     // own booster drain
  float heat;              // own boost heat value
  int32_t drain2;          // the second legs value of the energy recovery
  RkTuneSlotSt tune[RK_TUNE_SLOTS];
  uint8_t rest[336 - 100];
};
struct RkParamBoosterSt {
  RkPartCommonSt c;
  float thrust;
  int32_t boost_drain;
  float heat;
  uint8_t value;
  uint8_t pad0[3];
  RkTuneSlotSt tune[RK_TUNE_SLOTS];
  uint8_t rest[304 - 52];
};
struct RkFcsSightRowSt {
  float range;
  int16_t angle[4];        // degrees
  uint16_t lock;
  uint16_t pad;
};
struct RkParamFcsSt {
  RkPartCommonSt c;
  uint8_t lock_count;
  uint8_t byte[2];         // copied into every sight
  uint8_t byte2;
  uint8_t value;           // / 100
  uint8_t pad0;
  uint16_t lock_value;
  int32_t ecm_resist;
  RkFcsSightRowSt sight[5];
  uint8_t rest[368 - 108];
};
struct RkParamGeneratorSt {
  RkPartCommonSt c;
  int32_t capacity;
  int32_t output;
  float heat;
  RkTuneSlotSt tune[RK_TUNE_SLOTS];
  uint8_t rest[272 - 48];
};
struct RkParamRadiatorSt {
  RkPartCommonSt c;
  float cool[2];
  RkTuneSlotSt tune[RK_TUNE_SLOTS];
  uint8_t rest[272 - 44];
};
struct RkParamInsideSt {
  RkPartCommonSt c;
  uint8_t rest[272 - 16];
};
// The extension's block keeps the offsets that the extension code reads (+36 ... +303).
struct RkParamExtSt {
  RkPartCommonSt c;
  float thrust;            // the extension boost thrust
  int32_t value;
  int32_t shell;
  int32_t energy;
  int32_t stability;
  uint32_t destroy_word0;  // +36
  float heat;
  uint8_t mag_bonus;
  uint8_t byte[2];         // the extension boost bytes
  uint8_t pad0;
  uint8_t rest0[208 - 48];
  uint32_t destroy_word1;  // +208
  uint8_t rest1[256 - 212];
  uint8_t kind;            // +256: extension kind, 17 none
  uint8_t pad1[3];
  int16_t stealth;         // +260
  uint8_t rest2[270 - 262];
  uint16_t weapon_number;  // +270
  uint8_t booster_cooldown;  // +272
  uint8_t intercept;       // +273
  int16_t angle;           // +274
  int16_t range;           // +276
  uint16_t magazine[2];    // +278, +280
  uint8_t rest3[294 - 282];
  uint16_t strength;       // +294
  uint8_t rest4[300 - 296];
  uint16_t duration;       // +300
  uint8_t uses;            // +302
  uint8_t use_cooldown;    // +303
};
struct RkParamBackSt {
  RkPartCommonSt c;
  float radar_range;
  float radar_value2;
  int32_t ecm_resist;
  float thrust;            // back booster (second kind byte 5)
  int32_t boost_drain;
  float heat;
  uint8_t mag_bonus;       // second kind byte 3 or 4
  uint8_t rest[320 - 41];
};
struct RkParamArmWeaponSt {
  RkPartCommonSt c;
  uint8_t rest[288 - 16];
};
struct RkParamArmLeftSt {
  RkPartCommonSt c;        // kind: the left-hand weapon kind (2 shield)
  int32_t shell;
  int32_t energy;
  int32_t stability;
  float angle[2];          // degrees
  int16_t limit[2];
  int32_t shield_drain;
  float shield_value;
  uint8_t lgun_value;
  uint8_t shield_byte;
  uint8_t rest[320 - 50];
};
static_assert(sizeof(RkParamHeadSt) == 320 && sizeof(RkParamCoreSt) == 336 && sizeof(RkParamArmsSt) == 336);
static_assert(sizeof(RkParamLegsSt) == 336 && sizeof(RkParamBoosterSt) == 304 && sizeof(RkParamFcsSt) == 368);
static_assert(sizeof(RkParamGeneratorSt) == 272 && sizeof(RkParamRadiatorSt) == 272);
static_assert(offsetof(RkParamExtSt, kind) == 256 && offsetof(RkParamExtSt, destroy_word1) == 208);
static_assert(sizeof(RkParamInsideSt) == 272 && sizeof(RkParamExtSt) == 304 && sizeof(RkParamBackSt) == 320);
static_assert(sizeof(RkParamArmWeaponSt) == 288 && sizeof(RkParamArmLeftSt) == 320);

// The parameters of all sixteen part positions, at the part-kind table's offsets.
struct RkPlayerParamSt {
  RkParamHeadSt head;
  RkParamCoreSt core;
  RkParamArmsSt arms;
  RkParamLegsSt legs;
  RkParamBoosterSt booster;
  RkParamFcsSt fcs;
  RkParamGeneratorSt generator;
  RkParamRadiatorSt radiator;
  RkParamInsideSt inside;
  RkParamExtSt ext;
  RkParamBackSt back[2];         // right, left
  RkParamArmWeaponSt arm_right;
  RkParamArmLeftSt arm_left;
  RkParamArmWeaponSt spare_right;
  RkParamArmLeftSt spare_left;
};
static_assert(sizeof(RkPlayerParamSt) == 4976);
static_assert(offsetof(RkPlayerParamSt, core) == 320 && offsetof(RkPlayerParamSt, fcs) == 1632);
static_assert(offsetof(RkPlayerParamSt, ext) == 2816 && offsetof(RkPlayerParamSt, back) == 3120);
static_assert(offsetof(RkPlayerParamSt, arm_left) == 4048 && offsetof(RkPlayerParamSt, spare_left) == 4656);
constexpr int RK_PART_POSITIONS = 16;
// Block of position 0..15 (head ... spare left); null outside.
RkPartCommonSt* RkAsm_PartBlock(RkPlayerParamSt* params, int position);

// ---- the assembly and option records (kept by the sortie record of the game kernel) ----
constexpr int ASM_RECORD_PAINT = 32;    // five 16-byte paint records
constexpr int ASM_RECORD_FLAGS = 244;   // the 32-bit multiplier flags
constexpr int ASM_RECORD_TUNE = 248;    // 40 tune bytes
constexpr int ASM_OPTION_FLAGS = 0;     // the options' 32-bit flag word
constexpr int ASM_OPTION_SELECTOR = 0x39;  // the options' multiplier selector byte
constexpr int RK_OPTION_KEYCONF = 4;       // the key configuration (48 bytes)
constexpr uint8_t RK_HAND_JOINT_LEFT = 8, RK_HAND_JOINT_RIGHT = 11;

// ---- the derived parameters of one mech ----
struct RkAsmParamSt {
  uint16_t asm_parts[14];
  int32_t anim_set;
  gptr<const uint8_t> asm_record;
  gptr<const uint8_t> asm_option;
  gptr<RkPlayerParamSt> asm_params;
  gptr<RkPartCommonSt> part[16];
  uint8_t leg_type;          // 0 biped, 1 tank, 2 quadruped, 3 hover
  uint8_t pad0;
  uint16_t asm_flags;        // ability bits
  uint8_t radar_kind, door_level, head_byte2, radar_source, sensor_flags, kind_flag, head_byte4, pad1;
  uint16_t head_value[2];
  uint16_t radar_period;
  uint16_t pad2;
  float radar_range;
  float radar_value2;
  uint8_t special_kind;
  uint8_t head_colour[3];
  gptr<RkLegRowSt> speed_row;
  gptr<RkLegRowSt> leg_row;
  float body_tall;
  uint32_t assembly_flags;
  uint32_t option_flags;
  float option_mul;
  float speed_ow_rate;
  float arm_ow_rate;
  int32_t radiator_cool[2];
  int32_t arm_weight;
  int32_t max_ap;
  int32_t load_weight;
  int32_t total_weight;
  int32_t def_base[4];       // shell, energy, reaction, 0
  int32_t def_shield[4];
  uint16_t core_value[2];    // a core value and 80 % of it
  uint16_t ob_limit_frames;
  uint16_t ob_after_frames;
  uint8_t icpt_chance;
  uint8_t icpt_count;       // per cent of interception shots fired at nothing (the miss chance)
  uint8_t left_gun_value;
  uint8_t pad3;
  float icpt_range2;
  float icpt_angle[2];
  float shield_angle[2];
  float aim_limit;
  float arm_speed_rate;
  float arm_angle_speed[3];
  int32_t arms_value;
  float fcs_value;
  int32_t ecm_resist;
  _weapon_st weapon[4];      // right hand, two backs, inside
  _weapon_st ext_weapon;
  uint8_t weapon_count;
  uint8_t anim_set_byte;
  uint8_t left_hand_kind;
  uint8_t right_hand_kind;
  uint16_t leg_value;
  uint8_t booster_byte;
  uint8_t legs_byte;
  uint8_t zero_byte;
  uint8_t shield_byte;
  uint16_t core_value3;
  int32_t energy_capacity;
  int32_t generator_value;
  int32_t boost_drain;
  int32_t recovery[2];
  float boost_rate;
  int32_t ob_energy;
  int32_t ob_cost2;
  int32_t ext_value;
  int32_t shield_drain;
  float turn_accel, turn_max, cannon_turn_accel, cannon_turn_max;
  float jump_speed, dash_jump_speed, fall_max, fall_accel, rise_value, dash_frames;
  float dash_accel, ground_brake, dash_max, boost_rise_accel, boost_rise_max, air_accel, air_max;
  float blade_boost[2];
  float ob_first_accel, ob_accel, ob_max;
  float ext_boost[4];         // impulse, sustained thrust, vertical impulse, vertical thrust
  uint8_t ext_boost_byte[2];  // thrust frames, busy frames
  uint8_t ext_cooldown;       // the extension boosters' cool-down frames
  uint8_t ext_intercept;      // the extension counters' interception value
  float heat_cooling, heat_cooling2;
  float shield_heat;
  float option_mul2;
  float generator_heat;
  float boost_heat;
  float ob_charge_heat, ob_busy_heat;
  float shield_heat2;
  float ext_heat;
  uint8_t mag_bonus[2];
  uint8_t pad5[2];
  int32_t total_weight2;
  float air_brake;
  int32_t def_ext[4];
  float def_ext_value;
  float walk_accel, walk_max, walk_accel_scaled, walk_max_scaled;
  float core_float[2];
  gptr<void> shield_magic;
  gptr<void> shield_effect;
  uint8_t flag_byte;
  uint8_t hand_joint[2];     // body objects of the left and right hand mounts
  uint8_t pad6;
  gptr<void> parts_res;
};
static_assert(sizeof(RkAsmParamSt) == 1304);

// The work block of one derivation: the record being filled and the flag multipliers.
struct StRkAsm {
  gptr<RkAsmParamSt> param;
  uint32_t word[2];
  float mul[18];             // in the order of RkAsm_MulTable
};
// Multiplier table: assembly flag bit, g_asmparam entry, default.
struct RkAsmMulRowSt {
  uint32_t bit;
  int entry;
  float dflt;
};
constexpr int RK_ASM_MULS = 18;
extern const RkAsmMulRowSt RkAsm_MulTable[RK_ASM_MULS];
// Index of a flag bit's multiplier in StRkAsm::mul, -1 for a bit without one.
int RkAsm_MulIndex(uint32_t bit);
void RkAsm_SetMultipliers(StRkAsm* work, uint32_t flags);

// Leg type by leg-kind code: 0 hover(3), 6 quadruped(2), 7 tank(1), else biped(0).
constexpr uint8_t RK_LEG_BIPED = 0, RK_LEG_TANK = 1, RK_LEG_QUAD = 2, RK_LEG_HOVER = 3;
int RkAsm_LegTypeFromCode(int code);

void RkAsm_Interface(RkAsmParamSt* rec, const uint8_t* assembly, RkPlayerParamSt* params, const uint8_t* option,
                     int anim_set);
float RkAsm_GetOwRateFromTable(float x);
float RkAsm_RateRectify(float rate, float factor, float lower, float upper);
float RkAsm_GetSpeedOwRate(const RkAsmParamSt* rec);
float RkAsm_GetArmOwRate(const RkAsmParamSt* rec);
float RkAsm_GetJconspdOwRate(const RkAsmParamSt* rec);
float RkAsm_GetQuitCooldown(int n);
int RkAsm_AddMagazine(_weapon_st* w, int a, int b);
StModel* RkAsm_StatidToModelp(int n, RkPlayerSt* mech);
int RkAsm_StatidToWindex(int n);
int RkAsm_GetLeftArmTypeEx(const RkParamArmLeftSt* left, int arms_kind);
void RkAsm_CalcWeightEx(RkAsmParamSt* rec);
void RkAsm_CalcDefenseEx(RkAsmParamSt* rec);
void RkAsm_CalcRadarParamEx(RkAsmParamSt* rec);
void RkAsm_GetLarmParamEx(RkAsmParamSt* rec);
int RkAsm_GetWeaponParamEx(_weapon_st* w, int row, int column, uint32_t weapon_id, int position, int part_byte,
                           int part_word, RkAsmParamSt* rec);
void RkAsm_GetExboostParam(RkAsmParamSt* rec);
// The sight of one weapon record outside a sortie, its multipliers from the weapon's flag word.
void RkAsm_GetWeaponSight(WepSightSt* out, const uint8_t* weapon_record, const RkParamFcsSt* fcs, uint32_t flags,
                          float option_mul);

