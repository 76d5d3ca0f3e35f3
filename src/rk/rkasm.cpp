/*
 * Turns a mech's chosen parts into the numbers it runs on: weight, speed, energy, heat, turning,
 * defence, radar and weapon records. RkAsm_Interface fills a cleared RkAsmParamSt from the part
 * identifiers, the part parameter block and the coefficients in g_asmparam, which must be loaded
 * beforehand together with the overweight table. The order of its steps matters, because the
 * weight step yields the overweight rates that the speed, turn, jump and reaction steps read. The
 * functions ending in Ex redo one group of results on a record that is already filled, using the
 * pointers and flags stored in it.
 */
#include "src/rk/rkasm.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/lib/file.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkext.h"
#include "src/rk/rkptsres.h"
#include "src/stat/wepicon.h"

alignas(16) RkLegRowSt hokanspd_tbl__F__RkAsm_Interface__src_rk_rkasm[RK_LEG_CODES];
// Slots 0 and 1 scale the normal and dash jump, 2 the rise value, 3 and 4 are the fall
// acceleration and limit, and 5 and 6 the blade boost. The fall values are used as they stand,
// without any weight factor.
alignas(16) float jump_fall_param__S__src_rk_rkasm[7];
alignas(16) RkLegRowSt legtypedatatbl__F__RkAsm_Interface__src_rk_rkasm[RK_LEG_CODES];
alignas(16) uint8_t prog2ability_tbl__F____GetAbility__src_rk_rkasm[256];
alignas(16) float s_anim2tall__S__src_rk_rkasm[RK_ANIM_SETS];

alignas(16) float g_asmparam[ASMPARAM_ENTRIES];
alignas(16) RkLoadagePairSt RkAsm_LoadageRatioTable[LOADAGE_PAIRS];

// A row's place here is also its index in StRkAsm::mul. Where the flag is clear the default
// applies. The three zero defaults (0x8, 0x80000, 0x1000000) belong to values that are added, so a
// clear flag adds nothing; factors default to 1.
const RkAsmMulRowSt RkAsm_MulTable[RK_ASM_MULS] = {
    {0x1, 47, 1.0f},       {0x2, 48, 1.0f},       {0x8, 49, 0.0f},       {0x4, 50, 1.0f},
    {0x100, 52, 1.0f},     {0x800, 53, 1.0f},     {0x1000, 54, 1.0f},    {0x20, 55, 1.0f},
    {0x2000, 56, 1.0f},    {0x400, 131, 1.0f},    {0x200, 132, 1.0f},    {0x80, 133, 1.0f},
    {0x40, 134, 1.0f},     {0x20000, 160, 1.0f},  {0x40000, 161, 1.0f},  {0x80000, 162, 0.0f},
    {0x100000, 163, 1.0f}, {0x1000000, 192, 0.0f},
};

namespace {
constexpr float PI = 3.14159265358979323846f;
constexpr float DEG = PI / 180.0f;
// A table read through load_table must not be larger than this, because the final copy takes the
// table's full byte count from the buffer.
constexpr size_t READ_BUFFER = 2048;
alignas(64) uint8_t s_readBuffer[READ_BUFFER];

// Reads a numbered file of exactly-sized table data through the cleared buffer: 1 when the whole
// table arrived; otherwise the table is left as it was.
int load_table(int file, void* table, size_t bytes, const char* name) {
  std::memset(s_readBuffer, 0, sizeof s_readBuffer);
  const int real = File_GetRealSize(file);
  // Tests the size before reading, so a short file cannot overwrite part of a table with the
  // buffer's zeros. A negative size does not count as short and leaves the decision to
  // File_ReadFit.
  if (real >= 0 && size_t(real) < bytes) {
    plat_log("rkasm: %s file %d holds %d bytes, not %zu: table kept", name, file, real, bytes);
    return 0;
  }
  if (!File_ReadFit(file, s_readBuffer, sizeof s_readBuffer, 1)) {
    plat_log("rkasm: %s file %d not read: table kept", name, file);
    return 0;
  }
  std::memcpy(table, s_readBuffer, bytes);
  return 1;
}

float E(int n) { return g_asmparam[n]; }
int32_t trunc_i(float f) { return vu0_ftoi(f); }
uint16_t sat16(float f) {
  // Converts first and clamps afterwards, so 70000.0 gives 65535 and -3.0 gives 0 instead of
  // wrapping in 16 bits.
  const int32_t v = vu0_ftoi(f);
  return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
}
// Products of a ±FLT_MAX quotient stay at the largest float instead of overflowing.
float satf(float f) { return f > FLT_MAX ? FLT_MAX : f < -FLT_MAX ? -FLT_MAX : f; }
uint8_t sat8(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
// Weights, drains and armour are summed in 64 bits and pass through here, so an extreme sum stops
// at the 32-bit limit instead of changing sign.
int32_t add_sat(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Part-kind table: category of each position.
constexpr int POSITION_CATEGORY[RK_PART_POSITIONS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 11, 12};
constexpr int POS_HEAD = 0, POS_CORE = 1, POS_ARMS = 2, POS_LEGS = 3, POS_BOOSTER = 4, POS_FCS = 5,
              POS_GENERATOR = 6, POS_RADIATOR = 7, POS_INSIDE = 8, POS_EXT = 9, POS_BACK_R = 10, POS_BACK_L = 11,
              POS_ARM_R = 12, POS_ARM_L = 13, POS_SPARE_R = 14, POS_SPARE_L = 15;
// Back unit second kind bytes.
constexpr uint8_t BACK_WEAPON = 0, BACK_RADAR = 1, BACK_WEAPON_40 = 2, BACK_MAG_BOTH = 3, BACK_MAG_FIRST = 4,
                  BACK_BOOSTER = 5;
constexpr uint8_t LEFT_SHIELD = 2, LEFT_GUN = 3, LEFT_NONE = 4;
constexpr uint8_t EXT_NONE = 17;
constexpr uint8_t SPECIAL_ORBIT = 0, SPECIAL_OB = 1;

// Part-resource rows (model slots) of the weapon positions.
constexpr int RES_CORE = 0, RES_ARMS = 2, RES_RIGHT_HAND = 5, RES_LEFT_HAND = 6, RES_BACK_R = 7, RES_BACK_L = 8,
              RES_INSIDE = 10;

// The working view of one calculation: the result record, the part parameters and the multipliers.
// The multipliers start as zeros, so set_multipliers must run before m() is used.
struct Ctx {
  RkAsmParamSt* r;
  RkPlayerParamSt* p;
  StRkAsm work;
  float m(uint32_t bit) const {
    const int i = RkAsm_MulIndex(bit);
    // A bit that the multiplier table does not list counts as a factor of 1.
    return i < 0 ? 1.0f : work.mul[i];
  }
  bool present(int position) const {
    // asm_parts holds only the first 14 positions. The two spares are looked up in the assembly
    // record itself, at two bytes per position, copied out because the record is a plain byte
    // pointer.
    if (position < 14) return r->asm_parts[position] != 0;
    const uint8_t* a = r->asm_record.get();
    if (!a) return false;
    uint16_t id;
    std::memcpy(&id, a + 2 * position, 2);
    return id != 0;
  }
};

uint32_t option_word(const RkAsmParamSt* r) { return r->option_flags; }

// The overweight factor A of the movement and reaction rules.
float factor_a(const RkAsmParamSt* r) {
  // A signed square around 1, so small deviations hardly count: a rate of 0.8 gives 1 - 0.04 =
  // 0.96 and 1.2 gives 1.04. E(171) is the floor.
  const float d = 1.0f - r->speed_ow_rate;
  const float sq = r->speed_ow_rate <= 1.0f ? -(d * d) : d * d;
  return std::max(E(171), 1.0f + sq);
}
float speed_s(const RkAsmParamSt* r) { return std::max(E(169), r->speed_ow_rate); }

bool legs_boost_themselves(const Ctx& c) {
  // Decides whether thrust, boost drain and boost heat come from the legs or from the booster. The
  // three calculations must use the same answer, or a mech would get the speed of one part at the
  // cost of another.
  return c.r->leg_type == RK_LEG_TANK || c.r->leg_type == RK_LEG_HOVER || !c.present(POS_BOOSTER);
}
bool back_booster(const Ctx& c) { return c.r->asm_flags & 0x200; }

void get_ability(Ctx& c) {
  RkAsmParamSt* r = c.r;
  const RkPlayerParamSt* p = c.p;
  uint32_t row;
  std::memcpy(&row, prog2ability_tbl__F____GetAbility__src_rk_rkasm + 4 * r->leg_type, 4);
  // The low three bits of the leg type's row are kept, while bit 0x8 moves to 0x20 and 0x10 to
  // 0x100: a row of 0x19 gives 0x121.
  uint16_t f = uint16_t(row & 0x7);
  if (row & 0x8) f |= 0x20;
  if (row & 0x10) f |= 0x100;
  if (option_word(r) & 0x20) f |= 0x6;
  if (p->arms.b.c.kind == 2) f |= 0x8;
  if (p->core.b.c.flags & 0x2) f |= 0x10;
  for (int b = 0; b < 2; ++b)
    if (c.present(POS_BACK_R + b) && p->back[b].c.kind2 == BACK_WEAPON_40) f |= 0x40;
  if (r->assembly_flags & 0x10) f |= 0x80;
  // back_booster tests this bit, so this function must run before the boost and heat steps. Only
  // the right back unit counts, which matches the use of back[0] in those steps.
  if (c.present(POS_BACK_R) && p->back[0].c.kind2 == BACK_BOOSTER) f |= 0x200;
  f |= 0x400;
  r->asm_flags = f;
}

void get_total_weight(Ctx& c) {
  RkAsmParamSt* r = c.r;
  const RkPlayerParamSt* p = c.p;
  int64_t t = int64_t(p->fcs.c.weight) + p->generator.c.weight + p->head.b.c.weight + p->core.b.c.weight +
              p->arms.b.c.weight + p->legs.b.c.weight;
  if (c.present(POS_ARM_R)) t += p->arm_right.c.weight;
  if (c.present(POS_ARM_L)) t += p->arm_left.c.weight;
  // The right back unit counts only when its kind is 0, while the left one counts whenever it is
  // present. get_boost_drain applies the same condition to the drain, so the two must change
  // together.
  if (c.present(POS_BACK_R) && p->back[0].c.kind == 0) t += p->back[0].c.weight;
  if (c.present(POS_BACK_L)) t += p->back[1].c.weight;
  if (c.present(POS_RADIATOR)) t += p->radiator.c.weight;
  if (c.present(POS_INSIDE)) t += p->inside.c.weight;
  if (c.present(POS_EXT)) t += p->ext.c.weight;
  if (c.present(POS_SPARE_R)) t += p->spare_right.c.weight;
  if (c.present(POS_SPARE_L)) t += p->spare_left.c.weight;
  if (c.present(POS_BOOSTER) && r->leg_type != RK_LEG_TANK && r->leg_type != RK_LEG_HOVER) t += p->booster.c.weight;
  r->total_weight = add_sat(t);
  r->total_weight2 = r->total_weight;
  int64_t a = p->arms.b.c.weight;
  if (c.present(POS_INSIDE)) a += p->inside.c.weight;
  if (c.present(POS_EXT)) a += p->ext.c.weight;
  if (c.present(POS_ARM_R)) a += p->arm_right.c.weight;
  if (c.present(POS_ARM_L)) a += p->arm_left.c.weight;
  r->arm_weight = add_sat(a);
  // The legs do not count towards the load they carry, so only the rest of the weight is compared
  // with their capacity.
  r->load_weight = add_sat(int64_t(r->total_weight) - p->legs.b.c.weight);
  // The table is looked up by the used share of the capacity: a load of 3000 on legs rated 4000
  // looks up 0.75. The arms are treated the same way against the core's arm load.
  r->speed_ow_rate = RkAsm_GetOwRateFromTable(vu0_fdiv(float(r->load_weight), float(p->legs.load)));
  r->arm_ow_rate = RkAsm_GetOwRateFromTable(vu0_fdiv(float(r->arm_weight), float(p->core.arm_load)));
  // This option lifts both rates to at least 1 but leaves a rate that is already higher as it is.
  if (option_word(r) & 0x800) {
    r->speed_ow_rate = std::max(1.0f, r->speed_ow_rate);
    r->arm_ow_rate = std::max(1.0f, r->arm_ow_rate);
  }
}

float boost_w(const RkAsmParamSt* r) {
  // Falls in a straight line with weight: at a total of 5000, five times E(189) is taken from
  // E(188). The result is held between E(19) and E(20) before the overweight rate scales it.
  return std::min(E(20), std::max(E(19), E(188) - float(r->total_weight) * E(189) / 1000.0f)) * speed_s(r);
}

void get_boost_move(Ctx& c) {
  RkAsmParamSt* r = c.r;
  const RkPlayerParamSt* p = c.p;
  float thrust = legs_boost_themselves(c) ? p->legs.thrust : p->booster.thrust;
  if (back_booster(c)) thrust += p->back[0].thrust;
  const float W = boost_w(r);
  const float T = RkAsm_RateRectify(vu0_fdiv(thrust, E(17)), E(21), E(22), E(23));
  r->boost_rate = T;
  // G is the common boost strength, weight factor times rectified thrust, from which the air, rise
  // and dash values all start.
  const float G = W * T;
  r->air_accel = E(24) * G;
  r->air_brake = 0.25f * r->air_accel;
  r->air_max = E(25) * G;
  r->boost_rise_accel = E(26) * G;
  r->boost_rise_max = E(27) * G;
  r->dash_accel = E(28) * G;
  r->dash_max = E(29) * G;
  const float A = factor_a(r);
  r->ground_brake = satf(vu0_fdiv(p->legs.brake, E(30)) * c.m(0x80) * A * E(31));
  const float L = RkAsm_RateRectify(vu0_fdiv(p->legs.speed, E(8)), E(9), E(10), E(11));
  const float S = speed_s(r);
  const float J = E(12) * L * S, K = E(13) * L * S;
  // Legs that move by their own drive replace part of the boost results with values from leg
  // speed: a tank its dash, a hover its air movement. Other legs keep the boost results and
  // receive walk values.
  switch (r->leg_type) {
    case RK_LEG_TANK:
      r->dash_accel = J;
      r->dash_max = K;
      break;
    case RK_LEG_HOVER:
      r->air_accel = J;
      r->air_brake = 0.25f * J;
      r->air_max = K;
      break;
    default:
      r->walk_accel = J;
      r->walk_max = K;
      r->walk_accel_scaled = J * p->legs.walk_factor;
      r->walk_max_scaled = K * p->legs.walk_factor;
      break;
  }
  // Runs after the switch so that it also scales the brake a hover has just replaced. With an air
  // acceleration of 8 and A of 0.96, the brake ends at 8 x 0.25 x 0.96 = 1.92.
  r->air_brake *= A;
}

void get_boost_drain(Ctx& c) {
  RkAsmParamSt* r = c.r;
  const RkPlayerParamSt* p = c.p;
  int64_t drain = legs_boost_themselves(c) ? p->legs.boost_drain : p->booster.boost_drain;
  if (back_booster(c)) drain += p->back[0].boost_drain;
  int64_t load = int64_t(p->fcs.c.drain) + p->generator.c.drain + p->arms.b.c.drain + p->legs.b.c.drain +
                 p->head.b.c.drain + p->core.b.c.drain;
  if (c.present(POS_ARM_R)) load += p->arm_right.c.drain;
  if (c.present(POS_ARM_L)) load += p->arm_left.c.drain;
  if (c.present(POS_BACK_R) && p->back[0].c.kind == 0) load += p->back[0].c.drain;
  if (c.present(POS_BACK_L)) load += p->back[1].c.drain;
  if (c.present(POS_BOOSTER) && p->legs.b.c.kind != 3 && p->legs.b.c.kind != 4) load += p->booster.c.drain;
  if (c.present(POS_INSIDE)) load += p->inside.c.drain;
  if (c.present(POS_EXT)) load += p->ext.c.drain;
  const bool half = option_word(r) & 0x40;
  r->boost_drain = std::max(1, trunc_i(float(drain) * E(15)));
  if (half) r->boost_drain /= 2;
  const float gen = float(p->generator.output);
  // The load already contains the legs' normal drain, so adding it back and subtracting drain2
  // swaps one for the other. With output 1000, load 600, leg drain 200 and drain2 50, that leaves
  // 550 before scaling, against 400 for the second value.
  r->recovery[0] = std::min(384, std::max(trunc_i(E(118)), trunc_i((gen + float(p->legs.b.c.drain) - float(load) -
                                                                    float(p->legs.drain2)) * E(14))));
  r->recovery[1] = std::min(192, std::max(1, trunc_i((gen - float(load)) * E(14))));
  if (half)
    for (int32_t& v : r->recovery) v = add_sat(int64_t(v) * 3 / 2);
  r->energy_capacity = add_sat(int64_t(p->generator.capacity) + trunc_i(c.m(0x8)));
  r->generator_value = p->generator.output;
  r->ob_energy = trunc_i(float(p->core.ob_energy[0]) * E(15));
  r->ob_cost2 = trunc_i(float(p->core.ob_energy[1]) * E(15));
  r->radiator_cool[0] = c.present(POS_RADIATOR) ? trunc_i(p->radiator.cool[0] * E(14)) : 0;
  r->radiator_cool[1] = c.present(POS_RADIATOR) ? trunc_i(p->radiator.cool[1] * E(14)) : 0;
}

void get_turn(Ctx& c) {
  RkAsmParamSt* r = c.r;
  const RkParamLegsSt& l = c.p->legs;
  int32_t t = trunc_i(float(l.turn) * c.m(0x100));
  if (option_word(r) & 0x80) t = trunc_i(float(t) * 1.2f);
  // Only half of the overweight deviation reaches turning: a rate of 0.8 gives 0.9, with E(170) as
  // the floor.
  const float m = RkAsm_RateRectify(vu0_fdiv(float(t), E(1)), E(4), E(5), E(6)) *
                  std::max(E(170), 1.0f - (1.0f - r->speed_ow_rate) * 0.5f);
  r->turn_max = E(7) * m;
  r->cannon_turn_max = E(57) * m;
  // The acceleration is a percentage of the finished maximum, so a turn_percent of 20 gives one
  // fifth of turn_max and follows every factor applied above.
  r->turn_accel = r->turn_max * float(l.turn_percent) / 100.0f;
  r->cannon_turn_accel = r->cannon_turn_max * float(l.stance_percent) / 100.0f;
}

void get_ob_speed(Ctx& c) {
  RkAsmParamSt* r = c.r;
  const float F =
      speed_s(r) * std::min(E(143), std::max(E(142), E(190) - float(r->total_weight) * E(191) / 1000.0f));
  // The thrust factor stays between 0.5 and 1, so a weak core still keeps half the speed.
  const float I = std::min(1.0f, std::max(0.5f, (vu0_fdiv(c.p->core.ob_thrust, E(76)) - 1.0f) * E(77) + 1.0f));
  // F can exceed 1 on a light mech, hence the outer limit: F 1.2 and I 0.9 make 1.08, which is cut
  // back to exactly E(78).
  r->ob_first_accel = r->ob_max = std::min(E(78), F * I * E(78));
  r->ob_accel = r->ob_max * E(79);
}

void get_jump(Ctx& c) {
  RkAsmParamSt* r = c.r;
  const float* j = jump_fall_param__S__src_rk_rkasm;
  const float S = speed_s(r);
  // The legs' jump value is a percentage, so 150 gives one and a half times the base speed. The
  // dash jump below does not use it.
  r->jump_speed = j[0] * S * float(c.p->legs.jump) / 100.0f;
  r->dash_jump_speed = j[1] * S;
  r->fall_accel = j[3];
  r->fall_max = j[4];
  r->dash_frames = 13.0f;
  r->blade_boost[0] = j[5];
  r->blade_boost[1] = j[6] * factor_a(r);
}

void get_arm_speed(Ctx& c) {
  RkAsmParamSt* r = c.r;
  const RkParamArmsSt& a = c.p->arms;
  // The part's speed is the divisor here, so a larger value gives a smaller rate.
  r->arm_speed_rate = RkAsm_RateRectify(vu0_fdiv(E(88), a.speed), E(89), E(90), E(91));
  // Mirrors the arm rate around 1, so a rate of 1.2 slows the arms to 0.8, within the limits
  // E(173) and E(174).
  const float k = std::min(E(174), std::max(E(173), 2.0f - r->arm_ow_rate));
  for (int i = 0; i < 3; ++i) r->arm_angle_speed[i] = a.angle_speed[i] * DEG * k;
  r->arms_value = a.value;
}

int32_t reaction(const Ctx& c, int32_t extra) {
  const RkAsmParamSt* r = c.r;
  // The extra argument lets a shield or extension add its stability to that of the legs before the
  // rate is formed.
  const float d = vu0_fdiv(float(trunc_i(float(int64_t(extra) + c.p->legs.stability) * c.m(0x4))), E(35));
  const float f1 = RkAsm_RateRectify(d, E(36), E(37), E(38));
  const float f2 = RkAsm_RateRectify(vu0_fdiv(c.p->head.reaction, E(39)), E(40), E(41), E(42));
  // Stored in units of 1/64: a product of 1.0 gives 64. The clamp keeps the result from falling
  // below half of that and within one byte.
  return clampi(trunc_i(f1 * f2 * std::max(E(171), factor_a(r)) * 64.0f), 32, 255);
}

int32_t defence(float base_entry, float mul, int64_t sum) {
  // Part values are subtracted, so stronger parts give a smaller number. With a base entry of 0
  // and a multiplier of 1, a sum of 900 gives 1350, while 3000 would go negative and is held at
  // 50.
  const int32_t v = add_sat(int64_t(2250) + trunc_i(base_entry) - trunc_i(mul * float(sum)));
  return clampi(v, 50, 2250);
}

void calc_defense(Ctx& c) {
  RkAsmParamSt* r = c.r;
  const RkPlayerParamSt* p = c.p;
  const int64_t shell = int64_t(p->head.b.shell) + p->core.b.shell + p->arms.b.shell + p->legs.b.shell;
  const int64_t energy = int64_t(p->head.b.energy) + p->core.b.energy + p->arms.b.energy + p->legs.b.energy;
  r->def_base[0] = defence(E(119), c.m(0x1), shell);
  r->def_base[1] = defence(E(120), c.m(0x2), energy);
  r->def_base[2] = reaction(c, 0);
  r->def_base[3] = 0;
  // left_hand_kind must already be set when this runs. The shield and extension sets each start
  // from the plain part sums, so their bonuses do not add to one another.
  if (r->left_hand_kind == LEFT_SHIELD) {
    const RkParamArmLeftSt& s = p->arm_left;
    r->def_shield[0] = defence(E(119), c.m(0x1), shell + s.shell);
    r->def_shield[1] = defence(E(120), c.m(0x2), energy + s.energy);
    r->def_shield[2] = reaction(c, s.stability);
    r->def_shield[3] = 0;
  } else {
    // Without a shield the set is a copy of the base set, so it holds usable values whether or not
    // a shield is carried. The extension set below follows the same rule.
    std::memcpy(r->def_shield, r->def_base, sizeof r->def_base);
  }
  const uint8_t kind = p->ext.kind;
  if (c.present(POS_EXT) && (kind == 6 || kind == 9)) {
    r->def_ext[0] = defence(E(119), c.m(0x1), shell + p->ext.shell);
    r->def_ext[1] = defence(E(120), c.m(0x2), energy + p->ext.energy);
    r->def_ext[2] = reaction(c, p->ext.stability);
    r->def_ext[3] = 0;
    r->def_ext_value = float(p->ext.value);
  } else {
    std::memcpy(r->def_ext, r->def_base, sizeof r->def_base);
    r->def_ext_value = 0.0f;
  }
}

void calc_radar(Ctx& c) {
  RkAsmParamSt* r = c.r;
  const RkParamHeadSt& h = c.p->head;
  // One byte carries two values: the low four bits are the radar kind and bit 4 becomes kind_flag.
  r->radar_kind = h.radar_kind & 0xF;
  r->door_level = h.door_level;
  r->head_byte2 = h.byte2;
  r->radar_source = 0;
  r->sensor_flags = h.sensor_flags;
  r->kind_flag = (h.radar_kind >> 4) & 1;
  r->head_byte4 = h.byte4;
  r->head_value[0] = h.value[0];
  r->head_value[1] = h.value[1];
  // A period of 0 is replaced by the longest allowed one, 999, which is also the cap for larger
  // values.
  r->radar_period = h.radar_period == 0 ? 999 : std::min<uint16_t>(999, h.radar_period);
  const float range = h.radar_range * c.m(0x20000);
  r->radar_range = range > 0.0f ? range : 0.0f;
  r->radar_value2 = std::max(0.0f, h.radar_value2);
  for (int b = 0; b < 2; ++b) {
    const RkParamBackSt& u = c.p->back[b];
    if (!c.present(POS_BACK_R + b) || u.c.kind2 != BACK_RADAR) continue;
    // The best range wins and ranges are not summed: 400 in the head and 600 on the back give 600.
    // The second radar value is chosen separately, so the two may come from different parts.
    r->radar_range = std::max(r->radar_range, u.radar_range * c.m(0x20000));
    r->radar_value2 = std::max(r->radar_value2, u.radar_value2);
    r->radar_source = 1;
  }
  // The option's built-in radar applies only when neither the head nor a back unit has given any
  // range. Source 3 marks it apart from the head (0) and the back units (1).
  if ((option_word(r) & 0x2) && !(r->radar_range > 0.0f)) {
    r->radar_range = E(135);
    r->radar_value2 = E(136);
    r->radar_kind = sat8(trunc_i(E(137)));
    r->radar_period = std::min<uint16_t>(999, sat16(E(138)));
    r->radar_source = 3;
  }
}

void larm_param(Ctx& c) {
  RkAsmParamSt* r = c.r;
  const RkParamArmLeftSt& s = c.p->arm_left;
  // Everything is reset first because RkAsm_GetLarmParamEx runs this on a filled record, where
  // values of a former shield or gun would otherwise remain.
  r->shield_angle[0] = r->shield_angle[1] = 0.0f;
  r->shield_drain = 0;
  r->shield_heat = r->shield_heat2 = 0.0f;
  r->shield_byte = 0;
  r->left_gun_value = 8;
  if (r->left_hand_kind == LEFT_SHIELD) {
    const float k = s.limit[0] < s.limit[1] ? c.m(0x200) : 1.0f;
    // Converts a full angle in degrees to a half angle in radians: 90 becomes about 0.785 before
    // the multiplier, which applies only when limit[0] is below limit[1].
    for (int i = 0; i < 2; ++i) r->shield_angle[i] = s.angle[i] * DEG * 0.5f * k;
    r->shield_drain = trunc_i(std::nearbyint(float(s.shield_drain) * E(16) * c.m(0x100000)));
    r->shield_heat = s.shield_value * E(66);
    r->shield_heat2 = s.shield_value * E(65);
    r->shield_byte = s.shield_byte;
  } else if (r->left_hand_kind == LEFT_GUN) {
    r->left_gun_value = s.lgun_value;
  }
}

void weapon_sight(const Ctx& c, _weapon_st* w, const uint8_t* rec);
void cannon_react(const Ctx& c, _weapon_st* w);

// Copies the bytes instead of casting the pointer, so a field can be read at any offset whatever
// its alignment.
template <class T>
T rd(const uint8_t* p, int at) {
  T v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

// Fills a weapon record from the part's weapon resource; without one only the identity is set.
int get_weapon_param(Ctx& c, _weapon_st* w, int row, int column, uint32_t id, int position, int mount) {
  // Clearing comes before the id test, so an empty position leaves a zero part_id, which
  // RkAsm_CalcWeightEx uses to skip the record.
  std::memset(w, 0, sizeof *w);
  if (id == 0) return 0;
  w->part_id = id;
  w->position = uint8_t(position);
  w->mount = uint8_t(mount);
  w->left_hand = row == RES_LEFT_HAND;
  // Zero is a usable index, so the cleared record needs -1 to say that there is no spell or magic.
  w->spell_index = w->magic_index = -1;
  w->prov_icon_id = -1;
  w->prov_name_id = 0xFF;
  if (const uint8_t* icon = RkPtsRes_GetWeaponIcon(static_cast<RkPartsResSt*>(c.r->parts_res.get()), row)) {
    WepIconDataSt d;
    std::memcpy(&d, icon, sizeof d);
    w->prov_name_id = d.nameId;
    w->prov_icon_id = d.iconId;
  }
  const uint8_t* rec = RkPtsRes_GetWeaponPtr(static_cast<RkPartsResSt*>(c.r->parts_res.get()), row, column);
  if (!rec) return 1;
  w->kind = rec[0];
  w->burst_wait = rec[1];
  w->burst_cycles = rec[2];
  w->aim_kind = rec[3];
  w->ammo = w->magazine = rd<uint16_t>(rec, 4);
  w->cost = rd<uint16_t>(rec, 6);
  w->lock_on = rec[10];
  w->lock_percent = rec[11];
  w->spells_per_shot = rec[12];
  w->shots_per_trigger = rec[13];
  w->shot_interval = rec[14];
  w->charge_frames = rec[15];
  w->reload = rec[16];
  w->cannon_byte = rec[17];
  for (int i = 0; i < 3; ++i) w->anim[i] = int8_t(rec[18 + i]);
  // Gathers bits from two resource bytes. With byte 22 at 1 and byte 21 at 3 the result is 1 + 4 +
  // 8 = 13, but the 4 is dropped unless the arms' kind is 0.
  w->fire_flags = uint16_t((rec[22] & 1) | ((rec[21] & 1) && c.p->arms.b.c.kind == 0 ? 4 : 0) | (rec[21] & 2 ? 8 : 0));
  w->aim_row = rec[23];
  std::memcpy(w->hit, rec + 24, 16);
  w->recoil[0] = rd<int16_t>(rec, 64);
  w->recoil[1] = rd<int16_t>(rec, 66);
  w->spell_index = rd<int16_t>(rec, 68);
  w->magic_index = rd<int16_t>(rec, 70);
  // Points into the weapon resource instead of copying it, so the resource must stay loaded for as
  // long as the record is in use.
  w->launch = const_cast<uint8_t*>(rec + 80);
  w->lock_value = rd<uint16_t>(rec, 82);
  w->launch_value = rd<float>(rec, 84);
  w->range = rd<float>(rec, 88);
  w->spread = E(167) * DEG;
  if (w->spell_index != -1 || w->magic_index != -1) {
    auto* table = static_cast<RkPartsResSt*>(c.r->parts_res.get());
    w->effect_set = RkPtsRes_GetSfxCombHead(table, row);
    // Indices outside the effect set leave the pointer null.
    if (w->spell_index >= 0) w->spell = RkPtsRes_GetWeaponSpellPtr(table, row, w->spell_index);
    if (w->magic_index >= 0) w->magic = RkPtsRes_GetWeaponMagicPtr(table, row, w->magic_index);
  }
  // Weapons other than the core's are bound by the FCS: its lock count caps theirs, and its lock
  // value replaces the one just read.
  if (row != RES_CORE) {
    w->lock_on = std::min(w->lock_on, c.p->fcs.lock_count);
    w->lock_value = c.p->fcs.lock_value;
  }
  // Must follow the reading of cost, reload and launch value, which it scales in place. The
  // saturating conversions keep a large multiplier from wrapping the small fields.
  if (w->hit[0] & WEAPON_HIT_ENERGY) {
    w->cost = sat16(float(w->cost) * c.m(0x800));
    w->reload = sat8(trunc_i(float(w->reload) * c.m(0x1000)));
    w->launch_value *= c.m(0x2000);
  }
  // Needs kind and cannon_byte from the resource, so it cannot run any earlier.
  if (w->kind == 2) cannon_react(c, w);
  weapon_sight(c, w, rec);
  return 1;
}

// The cannon byte serves as both the recoil class and the weapon byte of the second recoil.
void cannon_react(const Ctx& c, _weapon_st* w) {
  // Both quotients have the part value as divisor, so steadier legs mean less recoil. satf bounds
  // the product when a part value is zero.
  const float l = satf(std::max(E(171), factor_a(c.r)) * vu0_fdiv(E(35), float(c.p->legs.stability)) *
                       vu0_fdiv(E(39), c.p->head.cannon_value));
  // With l at 1.5, a cannon byte of 10 gives class 15. The class is at least 1, while the second
  // recoil may drop to 0.
  w->recoil_class = uint8_t(clampi(trunc_i(float(w->cannon_byte) * l), 1, 64));
  w->recoil2 = uint8_t(clampi(trunc_i(l * float(w->cannon_byte) * E(158)), 0, 64));
}

void weapon_sight(const Ctx& c, _weapon_st* w, const uint8_t* rec) {
  RkAsm_GetWeaponSight(&w->sight, rec, &c.p->fcs, c.r->assembly_flags, c.r->option_mul);
  w->lock_count = uint16_t(w->sight.lead_divisor);
}

void add_back_weapon(Ctx& c, int b) {
  RkAsmParamSt* r = c.r;
  const int position = POS_BACK_R + b;
  if (!c.present(position)) return;
  const RkParamBackSt& u = c.p->back[b];
  // The order is crossed: the right back unit fills weapon 2 and the left one weapon 1. The
  // position numbers passed below follow the same order.
  _weapon_st* w = &r->weapon[b == 0 ? 2 : 1];
  switch (u.c.kind2) {
    case BACK_WEAPON:
    case BACK_WEAPON_40:
      get_weapon_param(c, w, b == 0 ? RES_BACK_R : RES_BACK_L, 0, r->asm_parts[position], b == 0 ? 2 : 1,
                       b == 0 ? 4 : 5);
      break;
    case BACK_MAG_BOTH:
      if (u.c.kind == 0) {
        r->mag_bonus[0] = sat8(r->mag_bonus[0] + u.mag_bonus);
        r->mag_bonus[1] = sat8(r->mag_bonus[1] + u.mag_bonus);
      } else {
        // A unit whose kind is not 0 sets both bonuses instead of adding, so handling the same
        // unit for both sides does not count it twice. It also discards any bonus gathered before
        // it.
        r->mag_bonus[0] = r->mag_bonus[1] = u.mag_bonus;
      }
      break;
    case BACK_MAG_FIRST:
      r->mag_bonus[0] = sat8(r->mag_bonus[0] + u.mag_bonus);
      break;
    default:
      break;
  }
}

// Checks an assembly identifier of a position against its category; out of range is empty.
uint16_t checked_id(const uint8_t* assembly, int position) {
  uint16_t id;
  std::memcpy(&id, assembly + 2 * position, 2);
  if (id == 0) return 0;
  // The menus' mission transfer stores the bare ID byte (as the loader also reads it); this
  // record's form is category x 1000 + ID.
  if (id < 1000 && POSITION_CATEGORY[position] > 0) id = uint16_t(id + POSITION_CATEGORY[position] * 1000);
  // Identifier 12 at position 12 has become 11012 by now and passes, while 11300 fails because its
  // last three digits exceed 255. A rejected identifier is treated from here on like an empty
  // position.
  if (id / 1000 != POSITION_CATEGORY[position] || id % 1000 > 255) {
    plat_log("rkasm: part identifier %u out of range at position %d: taken as 0", id, position);
    return 0;
  }
  return id;
}

void set_multipliers(Ctx& c) {
  std::memset(&c.work, 0, sizeof c.work);
  c.work.param = c.r;
  RkAsm_SetMultipliers(&c.work, c.r->assembly_flags);
}

Ctx ctx(RkAsmParamSt* r) {
  // Takes the parameter block from the record, so RkAsm_Interface must have filled it before. The
  // multipliers are rebuilt on each call and so follow the current assembly flags.
  Ctx c{r, r->asm_params.get(), {}};
  set_multipliers(c);
  return c;
}
}  // namespace

int AsmParam_Load() { return load_table(ASMPARAM_FILE, g_asmparam, sizeof g_asmparam, "assembly coefficient"); }
int RkAsm_LoadLoadageRatioTable() {
  return load_table(LOADAGE_FILE, RkAsm_LoadageRatioTable, sizeof RkAsm_LoadageRatioTable, "overweight");
}

RkPartCommonSt* RkAsm_PartBlock(RkPlayerParamSt* p, int position) {
  // The entries follow the POS_ constants. Positions 10 and 11 are the two elements of the back
  // array, so the second is reached by adding the size of one element.
  static constexpr size_t OFFSET[RK_PART_POSITIONS] = {
      offsetof(RkPlayerParamSt, head),        offsetof(RkPlayerParamSt, core),
      offsetof(RkPlayerParamSt, arms),        offsetof(RkPlayerParamSt, legs),
      offsetof(RkPlayerParamSt, booster),     offsetof(RkPlayerParamSt, fcs),
      offsetof(RkPlayerParamSt, generator),   offsetof(RkPlayerParamSt, radiator),
      offsetof(RkPlayerParamSt, inside),      offsetof(RkPlayerParamSt, ext),
      offsetof(RkPlayerParamSt, back),        offsetof(RkPlayerParamSt, back) + sizeof(RkParamBackSt),
      offsetof(RkPlayerParamSt, arm_right),   offsetof(RkPlayerParamSt, arm_left),
      offsetof(RkPlayerParamSt, spare_right), offsetof(RkPlayerParamSt, spare_left)};
  if (!p || position < 0 || position >= RK_PART_POSITIONS) return nullptr;
  return reinterpret_cast<RkPartCommonSt*>(reinterpret_cast<uint8_t*>(p) + OFFSET[position]);
}

int RkAsm_MulIndex(uint32_t bit) {
  for (int i = 0; i < RK_ASM_MULS; ++i)
    if (RkAsm_MulTable[i].bit == bit) return i;
  return -1;
}
void RkAsm_SetMultipliers(StRkAsm* work, uint32_t flags) {
  for (int i = 0; i < RK_ASM_MULS; ++i)
    work->mul[i] = flags & RkAsm_MulTable[i].bit ? g_asmparam[RkAsm_MulTable[i].entry] : RkAsm_MulTable[i].dflt;
}

int RkAsm_LegTypeFromCode(int code) {
  // Only the low three bits count, and codes 1 to 5 all mean two legs.
  switch (code & 7) {
    case 0:
      return RK_LEG_HOVER;
    case 6:
      return RK_LEG_QUAD;
    case 7:
      return RK_LEG_TANK;
    default:
      return RK_LEG_BIPED;
  }
}

float RkAsm_RateRectify(float rate, float factor, float lower, float upper) {
  // Scales the distance from 1 and then applies the limits: a rate of 1.5 with factor 0.5 gives
  // 1.25. A factor below 1 thus softens differences between parts.
  return std::min(upper, std::max(lower, (rate - 1.0f) * factor + 1.0f));
}

// Segments whose ratios do not ascend are passed over, so a damaged table still interpolates
// between two of its own pairs and never divides by a zero width.
float RkAsm_GetOwRateFromTable(float x) {
  const RkLoadagePairSt* t = RkAsm_LoadageRatioTable;
  // Ratios outside the table take the rate of the nearest end; nothing is extrapolated.
  if (x < t[0].ratio) return t[0].rate;
  if (x >= t[LOADAGE_PAIRS - 1].ratio) return t[LOADAGE_PAIRS - 1].rate;
  for (int i = 0; i + 1 < LOADAGE_PAIRS; ++i) {
    const RkLoadagePairSt& a = t[i];
    const RkLoadagePairSt& b = t[i + 1];
    if (!(a.ratio <= x && x < b.ratio)) continue;
    // Weights each rate by the distance to the other end. Between (0.5, 1.2) and (1.0, 1.0), x =
    // 0.75 gives (0.25 x 1.2 + 0.25 x 1.0) / 0.5 = 1.1.
    return vu0_fdiv((b.ratio - x) * a.rate + (x - a.ratio) * b.rate, b.ratio - a.ratio);
  }
  // Reached when no ascending segment contains x, which also covers an x that is not a number.
  return t[LOADAGE_PAIRS - 1].rate;
}

float RkAsm_GetSpeedOwRate(const RkAsmParamSt* r) { return std::max(E(169), r->speed_ow_rate); }
float RkAsm_GetArmOwRate(const RkAsmParamSt* r) { return std::max(E(172), r->arm_ow_rate); }
float RkAsm_GetJconspdOwRate(const RkAsmParamSt* r) { return std::min(E(176), std::max(E(175), r->arm_ow_rate)); }
float RkAsm_GetQuitCooldown(int n) { return float(n) * E(64); }

int RkAsm_AddMagazine(_weapon_st* w, int a, int b) {
  if (!w) return 0;
  if (a == 0 && b == 0) return w->magazine;
  const int64_t before = w->magazine;
  int64_t size = before;
  // Adding 99 before the division rounds up: 10 percent of 25 is 2.5 and adds 3. Both bonuses are
  // taken from the size before the call, so they do not compound.
  if (w->hit[0] & 0x10) size += (int64_t(a) * before + 99) / 100;
  if (w->hit[0] & 0x20) size += (int64_t(b) * before + 99) / 100;
  w->magazine = uint16_t(std::clamp<int64_t>(size, 0, 65535));
  // The weapon starts full at the new size. A second call would enlarge the magazine again, so a
  // record may pass through here only once after it has been built.
  w->ammo = w->magazine;
  return w->magazine;
}

StModel* RkAsm_StatidToModelp(int n, RkPlayerSt* mech) {
  // Part models: MyLBW, MyRBW, MyLEX, MyREX, MyLHW, MyRHW, MyLCV, MyRCV.
  static constexpr int MODEL[6] = {1, 5, 4, 2, 5, 4};
  if (!mech || n < 0 || n > 5) return nullptr;
  return mech->part_model[MODEL[n]].get();
}
int RkAsm_StatidToWindex(int n) {
  static constexpr int INDEX[7] = {0, 1, 2, 3, 1, 2, 0};
  return n >= 0 && n <= 6 ? INDEX[n] : -1;
}

int RkAsm_GetLeftArmTypeEx(const RkParamArmLeftSt* left, int arms_kind) {
  // An empty left hand counts as kind 0 when the arms' kind is 2, otherwise as no left-hand part.
  // Kinds above 4 fold into that same value below.
  if (!left || left->c.id == 0) return arms_kind == 2 ? 0 : LEFT_NONE;
  return std::min<int>(left->c.kind, LEFT_NONE);
}

void RkAsm_GetWeaponSight(WepSightSt* out, const uint8_t* rec, const RkParamFcsSt* fcs, uint32_t flags,
                          float option_mul) {
  // Cleared before the null checks, so a missing resource or FCS gives an empty sight and not old
  // values.
  std::memset(out, 0, sizeof *out);
  if (!rec || !fcs) return;
  StRkAsm work{};
  RkAsm_SetMultipliers(&work, flags);
  // The index is used without a check, so the bits 0x20 and 0x40 must stay in RkAsm_MulTable.
  const float m20 = work.mul[RkAsm_MulIndex(0x20)], m40 = work.mul[RkAsm_MulIndex(0x40)];
  int row = rec[8];
  if (row > 4) {
    plat_log("rkasm: sight row %d out of range: row 0 taken", row);
    row = 0;
  }
  out->kind = fcs->byte[0];
  out->sight_type = fcs->byte[1];
  out->flags = rec[9];
  const RkFcsSightRowSt& s = fcs->sight[row];
  out->range = s.range;
  // The weapon cannot reach beyond the sight's range, so the smaller of the two is its own range.
  out->own_range = std::min(s.range, rd<float>(rec, 88));
  // Row 4 skips the angles, which stay zero from the clearing above, and needs no lock time. It
  // sets the divisor to 1 where the other rows derive it from the FCS.
  if (row == 4) {
    out->lead_divisor = 1;
    out->std_frames = out->missile_frames = 0;
  } else {
    float* angle[4] = {&out->pitch_half, &out->yaw_half, &out->pitch_window, &out->yaw_window};
    for (int i = 0; i < 4; ++i) *angle[i] = float(s.angle[i]) * DEG * option_mul * m40;
    out->lead_divisor = int16_t(sat16(float(fcs->lock_count) * m20));
    // The weapon's percentage scales the row's lock time first: 60 at 50 percent gives 30 frames,
    // which the multiplier then changes.
    out->std_frames = sat16(m20 * float(trunc_i(float(s.lock) * float(rec[11]) / 100.0f)));
    out->missile_frames = int16_t(out->std_frames);
    out->priority = fcs->byte2;
  }
  out->lock_slots = out->fourth = std::min(rec[10], fcs->lock_count);
}

void RkAsm_CalcWeightEx(RkAsmParamSt* r) {
  Ctx c = ctx(r);
  // Must come first: it renews the total weight and both overweight rates, on which the steps
  // below depend.
  get_total_weight(c);
  get_ob_speed(c);
  get_boost_move(c);
  get_boost_drain(c);
  get_turn(c);
  get_jump(c);
  r->rise_value = jump_fall_param__S__src_rk_rkasm[2] * factor_a(r);
  RkAsm_GetExboostParam(r);
  r->def_base[2] = reaction(c, 0);
  get_arm_speed(c);
  // Cannon recoil contains the overweight factor, so it is the one part of the weapon records that
  // has to be renewed when the weight changes.
  for (_weapon_st& w : r->weapon)
    if (w.part_id && w.kind == 2) cannon_react(c, &w);
}
void RkAsm_CalcDefenseEx(RkAsmParamSt* r) {
  Ctx c = ctx(r);
  calc_defense(c);
}
void RkAsm_CalcRadarParamEx(RkAsmParamSt* r) {
  Ctx c = ctx(r);
  calc_radar(c);
  // calc_radar has just overwritten sensor_flags from the head part, so the bits granted by flags
  // and options have to be added again.
  if (r->assembly_flags & 0x4000) r->sensor_flags |= 1;
  if (option_word(r) & 0x4) r->sensor_flags |= 8;
}
void RkAsm_GetLarmParamEx(RkAsmParamSt* r) {
  Ctx c = ctx(r);
  // Renewed before larm_param, which chooses between the shield and gun values by this kind.
  r->left_hand_kind = uint8_t(RkAsm_GetLeftArmTypeEx(&c.p->arm_left, c.p->arms.b.c.kind));
  larm_param(c);
}
int RkAsm_GetWeaponParamEx(_weapon_st* w, int row, int column, uint32_t weapon_id, int position, int part_byte,
                           int part_word, RkAsmParamSt* r) {
  if (weapon_id == 0) return 0;
  Ctx c = ctx(r);
  // get_weapon_param clears the whole record, so the mount is saved here and passed back in. The
  // caller's record must therefore already hold a valid mount.
  const int mount = w->mount;
  get_weapon_param(c, w, row, column, weapon_id, position, mount);
  w->part_byte = uint8_t(part_byte);
  w->part_word = uint16_t(part_word);
  return 1;
}
void RkAsm_GetExboostParam(RkAsmParamSt* r) {
  const RkPlayerParamSt* p = r->asm_params.get();
  const float W = boost_w(r);
  // The four values share the weight factor and thrust rate and differ only in their coefficient,
  // taken from entries 58 to 61.
  for (int i = 0; i < 4; ++i) r->ext_boost[i] = satf(W * vu0_fdiv(p->ext.thrust, E(17)) * E(58 + i));
  r->ext_boost_byte[0] = p->ext.byte[0];
  r->ext_boost_byte[1] = p->ext.byte[1];
}

void RkAsm_Interface(RkAsmParamSt* r, const uint8_t* assembly, RkPlayerParamSt* params, const uint8_t* option,
                     int anim_set) {
  if (!r || !assembly || !params || !option) return;
  // Later steps rely on the cleared record: fields that belong to an absent part or an unset flag
  // are simply not written and stay zero.
  std::memset(r, 0, sizeof *r);
  // Inputs.
  r->asm_record = assembly;
  // The record keeps these pointers and does not copy the data, so assembly, option and parameter
  // block must outlive it.
  r->asm_option = option;
  r->asm_params = params;
  std::memcpy(&r->assembly_flags, assembly + ASM_RECORD_FLAGS, 4);
  std::memcpy(&r->option_flags, option + ASM_OPTION_FLAGS, 4);
  r->option_mul = option[ASM_OPTION_SELECTOR] ? E(128) : 1.0f;
  // Built only now, because the multipliers are chosen by the assembly flags just read into the
  // record.
  Ctx c{r, params, {}};
  set_multipliers(c);
  RkPlayerSt* owner = RkInst_OwnerOf(params);
  r->parts_res = owner ? static_cast<void*>(RkCtrl_GetPartsRes(owner)) : nullptr;
  // Identifiers and part pointers.
  uint16_t ids[RK_PART_POSITIONS];
  for (int i = 0; i < RK_PART_POSITIONS; ++i) ids[i] = checked_id(assembly, i);
  for (int i = 0; i < 14; ++i) r->asm_parts[i] = ids[i];
  // These six parts count as present even without a valid identifier, since present() tests
  // asm_parts. The ids array keeps the 0, so the FCS and generator pointers below still become
  // null.
  for (int i : {POS_HEAD, POS_CORE, POS_ARMS, POS_LEGS, POS_FCS, POS_GENERATOR})
    r->asm_parts[i] = std::max<uint16_t>(1, r->asm_parts[i]);
  for (int i = 0; i < RK_PART_POSITIONS; ++i)
    r->part[i] = i >= POS_BOOSTER && ids[i] == 0 ? nullptr : RkAsm_PartBlock(params, i);
  // Puts the part with the larger identifier first in each pair, moving only the pointers.
  // Left-arm identifiers begin at 12000 and right-arm ones at 11000, so a left arm part that is
  // present always ends up first.
  for (int i = POS_BACK_R; i < RK_PART_POSITIONS; i += 2)
    if (ids[i + 1] > ids[i]) std::swap(r->part[i], r->part[i + 1]);
  // Animation set, leg type and rows.
  r->anim_set = anim_set;
  int set = anim_set;
  if (set < 0 || set >= RK_ANIM_SETS) {
    plat_log("rkasm: animation set %d out of range: set 0 taken", anim_set);
    set = 0;
  }
  // Holds the checked set number, while anim_set above keeps the value the caller passed.
  r->anim_set_byte = uint8_t(set);
  r->body_tall = s_anim2tall__S__src_rk_rkasm[set];
  const int code = set & 7;
  r->leg_type = uint8_t(RkAsm_LegTypeFromCode(code));
  r->speed_row = &hokanspd_tbl__F__RkAsm_Interface__src_rk_rkasm[code];
  r->leg_row = &legtypedatatbl__F__RkAsm_Interface__src_rk_rkasm[code];
  // Two-legged mechs get a limit of -90 degrees, the other leg types -45.
  r->aim_limit = r->leg_type == RK_LEG_BIPED ? -PI / 2 : -PI / 4;
  // Needs the leg type and the identifiers set above. The weight step after it also depends on the
  // leg type, since tanks and hovers leave out the booster's weight.
  get_ability(c);
  get_total_weight(c);
  // FCS, cooling and heats.
  r->fcs_value = float(params->fcs.value) / 100.0f;
  int64_t ecm = int64_t(params->fcs.ecm_resist) + params->head.ecm_resist;
  // A back unit adds its resistance only when it is a radar; the multiplier's share is added near
  // the end.
  for (int b = 0; b < 2; ++b)
    if (c.present(POS_BACK_R + b) && params->back[b].c.kind2 == BACK_RADAR) ecm += params->back[b].ecm_resist;
  r->ecm_resist = add_sat(ecm);
  const float cool = (params->head.b.cooling + params->core.b.cooling + params->arms.b.cooling +
                      params->legs.b.cooling) * c.m(0x40000);
  const float rad0 = c.present(POS_RADIATOR) ? params->radiator.cool[0] : 0.0f;
  const float rad1 = c.present(POS_RADIATOR) ? params->radiator.cool[1] : 0.0f;
  r->heat_cooling = (rad0 + cool) * E(64);
  r->heat_cooling2 = (rad1 + cool) * E(64);
  r->generator_heat = params->generator.heat * E(65);
  float bh = legs_boost_themselves(c) ? params->legs.heat : params->booster.heat;
  if (back_booster(c)) bh += params->back[0].heat;
  r->boost_heat = bh * E(65);
  r->special_kind = params->core.special_kind;
  // Picks the pair of heat values that fits the core's special kind. Any other kind has no pair,
  // and both heats become 0.
  const float* oh = r->special_kind == SPECIAL_ORBIT ? params->core.eo_heat
                    : r->special_kind == SPECIAL_OB  ? params->core.ob_heat
                                                     : nullptr;
  r->ob_charge_heat = oh ? oh[0] * E(65) : 0.0f;
  r->ob_busy_heat = oh ? oh[1] * E(65) : 0.0f;
  r->ext_heat = c.present(POS_EXT) ? params->ext.heat * E(65) : 0.0f;
  // Core values and interception.
  r->core_value[0] = params->core.value;
  // Four fifths of the first core value: 1000 gives 800.
  r->core_value[1] = uint16_t(uint32_t(params->core.value) * 4 / 5);
  r->core_value3 = params->core.value2;
  r->icpt_chance = uint8_t(std::min(100, params->core.icpt_chance + (option_word(r) & 0x100 ? 10 : 0)));
  r->icpt_count = params->core.icpt_count;
  // Stored squared, so a range of 30 becomes 900 and must be compared with a squared distance.
  r->icpt_range2 = params->core.icpt_range * params->core.icpt_range;
  r->icpt_angle[0] = params->core.icpt_angle[0] * DEG;
  r->icpt_angle[1] = params->core.icpt_angle[1] * DEG;
  get_ob_speed(c);
  r->ob_limit_frames = params->core.ob_limit_frames;
  r->ob_after_frames = params->core.ob_after_frames;
  get_arm_speed(c);
  get_boost_move(c);
  get_boost_drain(c);
  r->rise_value = jump_fall_param__S__src_rk_rkasm[2] * factor_a(r);
  get_turn(c);
  r->max_ap = add_sat(4 * (int64_t(params->head.b.armour) + params->core.b.armour + params->arms.b.armour +
                           params->legs.b.armour));
  calc_radar(c);
  std::memcpy(r->head_colour, assembly + ASM_RECORD_PAINT + 9, 3);
  // Set before larm_param and calc_defense, which both branch on it. The null pointer for an empty
  // position makes the arms' kind decide.
  r->left_hand_kind = uint8_t(RkAsm_GetLeftArmTypeEx(ids[POS_ARM_L] ? &params->arm_left : nullptr,
                                                     params->arms.b.c.kind));
  r->right_hand_kind = params->arms.b.c.kind != 0 ? 10 : params->arm_right.c.kind;
  larm_param(c);
  calc_defense(c);
  r->booster_byte = c.present(POS_BOOSTER) ? params->booster.value : 0;
  r->legs_byte = params->legs.value;
  r->zero_byte = 0;
  uint16_t leg_value;
  std::memcpy(&leg_value, r->leg_row->b, 2);
  r->leg_value = leg_value;
  get_jump(c);
  // Weapon records: right hand, backs, inside, then the extension's.
  r->weapon_count = 4;
  // Arms whose kind is not 0 take the place of a right-hand weapon, so weapon 0 is then read from
  // the arms' resource row and a right-hand part is ignored.
  if (params->arms.b.c.kind != 0)
    get_weapon_param(c, &r->weapon[0], RES_ARMS, 0, ids[POS_ARMS], 0, 1);
  else
    get_weapon_param(c, &r->weapon[0], RES_RIGHT_HAND, 0, ids[POS_ARM_R], 0, 1);
  add_back_weapon(c, 0);
  add_back_weapon(c, 1);
  get_weapon_param(c, &r->weapon[3], RES_INSIDE, 0, ids[POS_INSIDE], 3, 7);
  const uint8_t ext_kind = c.present(POS_EXT) ? params->ext.kind : EXT_NONE;
  // The extension's value is scaled by a coefficient that depends on its kind. Other kinds leave
  // ext_value at the 0 from the clearing.
  switch (ext_kind) {
    case 8:
      r->ext_value = trunc_i(float(params->ext.value) * E(15));
      break;
    case 9:
      r->ext_value = trunc_i(float(params->ext.value) * E(16) * c.m(0x100000));
      break;
    case 14:
      r->ext_value = trunc_i(float(params->ext.value) * E(14));
      break;
    default:
      break;
  }
  RkAsm_GetExboostParam(r);
  if (c.present(POS_EXT)) rkext_SetParam(r, &params->ext);
  if (ext_kind != EXT_NONE) {
    // Added after both back units, because a back unit may set the bonuses outright and would
    // erase an earlier share.
    r->mag_bonus[0] = sat8(r->mag_bonus[0] + params->ext.mag_bonus);
    r->mag_bonus[1] = sat8(r->mag_bonus[1] + params->ext.mag_bonus);
  }
  // Magazines grow only once all bonuses are gathered, and exactly once per record here. Empty
  // records have no hit bits and stay at 0.
  for (_weapon_st& w : r->weapon) RkAsm_AddMagazine(&w, r->mag_bonus[0], r->mag_bonus[1]);
  RkAsm_AddMagazine(&r->ext_weapon, r->mag_bonus[0], r->mag_bonus[1]);
  r->core_float[0] = params->core.value_f[0];
  r->core_float[1] = params->core.value_f[1] + c.m(0x80000);
  // Flag adjustments.
  if (r->assembly_flags & 0x4000) r->sensor_flags |= 1;
  r->option_mul2 = option_word(r) & 0x10 ? E(140) : 1.0f;
  if (r->assembly_flags & 0x10000) r->flag_byte = 1;
  // The hands hang from their standard joints until a part changes them.
  r->hand_joint[0] = RK_HAND_JOINT_LEFT;
  r->hand_joint[1] = RK_HAND_JOINT_RIGHT;
  r->ecm_resist = add_sat(int64_t(r->ecm_resist) + trunc_i(c.m(0x1000000)));
  if (option_word(r) & 0x4) r->sensor_flags |= 8;
}
