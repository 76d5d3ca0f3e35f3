// Mech spec values: what the parts a menu mech carries make of it (totals, loads, energy,
// defence, firepower, mobility, cooling, sensors, lock-on fit, gauges, an overall grade and the
// warnings that the assembly screens and the equip flags show). Reads only.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/m_rk.h"

// Part parameter record sizes by part kind (0 head ... 12 left-hand weapon).
constexpr int MRKSPEC_RECORD_BYTES[13] = {320, 336, 336, 336, 304, 368, 272, 272, 272, 304, 320, 288, 320};
// Bytes of a weapon menu record that the spec values read.
constexpr int MRKSPEC_WEAPON_BYTES = 92;

struct stRkSpec {
  int32_t ap;
  int32_t weight;
  int32_t en_drain;
  int32_t en_output;
  int32_t arm_load;
  int32_t arm_load_max;
  int32_t leg_load;
  int32_t leg_load_max;
  int32_t firepower;
  int32_t defence;
  int32_t price;
  int32_t reaction;
  int32_t leg_speed;
  int32_t leg_turn;
  int32_t boost_power;
  int32_t cooling_a;
  int32_t cooling_b;
  int32_t radar_range;
  int32_t radar_score;
  int32_t fcs_rating;
  int32_t core_flag;
  int32_t grade;
  int32_t warnings;
  int32_t en_surplus;
  int32_t boost_time;
  int32_t range_sum;
  int32_t lockon_proper;
  int32_t def_a;
  int32_t def_b;
  int32_t boost_speed;
  int32_t en_capacity;
  int32_t turn_speed;
  int32_t gauge_ap;
  int32_t gauge_fire;
  int32_t gauge_def;
  int32_t gauge_mobility;
  int32_t gauge_ammo;
  int32_t en_margin;
};
static_assert(sizeof(stRkSpec) == 38 * 4);

// Warning bits of stRkSpec::warnings.
enum : int32_t {
  MRKSPEC_WARN_MISSING = 1 << 0,  // a mandatory part (or the booster legs need) is missing
  MRKSPEC_WARN_LEG_LOAD = 1 << 1,
  MRKSPEC_WARN_ARM_LOAD = 1 << 2,
  MRKSPEC_WARN_ENERGY = 1 << 3,
  MRKSPEC_WARN_NO_CORE = 1 << 4,
};

// The work record of one call, from menu memory kind 2. src and use point at parameter records by
// equip index (null: none); their byte counts are what the record really holds, anything read
// beyond them reads 0.
struct stRkSpecParts {
  gptr<const uint8_t> src[M_RK_EQUIPS];
  gptr<const uint8_t> use[M_RK_EQUIPS];
  uint32_t options;  // bit n: the option part of ID byte n + 1
  uint8_t work;      // bit 0 a double back weapon, bit 1 a core of type 1
  uint8_t pad[3];
  uint16_t srcBytes[M_RK_EQUIPS];
  uint16_t useBytes[M_RK_EQUIPS];
};
static_assert(sizeof(stRkSpecParts) == 200);

// Points to the work record while a call runs, else null.
extern gptr<stRkSpecParts> RKSpecPartsP;

// flag 1: the mech as drawn (with its trial part); flag 0: the trial position's parameter record
// is the equipped one again.
void DF_MRKSPEC_Get(stRkSpec* out, const stMenuRK* mech, int flag);
// Byte offset of a part model's parameter record; 0 beyond the record or without one.
int MRKSPEC_ParamByte(const _stMModel* part, int offset);
// The overall grade 0-4 of a filled record.
int32_t __Calc_Grade(const stRkSpec& spec);

// Bytes of an MDATA entry's data: up to the next entry's data or the block's end (0 when data does
// not lie inside the block).
uint32_t MRKSPEC_EntryBytes(const uint8_t* block, int count, const uint8_t* data);
