/*
 * Builds the fixed mech data that tests run on: two float tables, an assembly record with its
 * options, and a filled parameter block. synth_asmparam_entry holds the coefficient rules, the
 * fill functions lay out whole tables, and the file functions copy those tables' raw bytes.
 * synth_assembly and synth_part_params derive part ids from the same CATEGORY formula, so the
 * record and the blocks name the same parts and must change together.
 */
#include "tests/support/synthetic_mech.h"

#include <cstring>

namespace {
// Multiplier entries of the assembly flag bits, in the multiplier table's order.
constexpr int MUL_ENTRIES[] = {47, 48, 50, 52, 53, 54, 55, 56, 131, 132, 133, 134, 160, 161, 163};
constexpr int ADD_ENTRIES[] = {49, 162, 192};
// Part category by position; positions 10 and 11 share one, as do 12 and 14, and 13 and 15. Adding
// the position keeps the ids apart: positions 10 and 11 get 10011 and 10012.
constexpr int CATEGORY[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 11, 12};
}  // namespace

float synth_asmparam_entry(int n) {
  // The two lists are searched before the switch, so a case label for a listed number would not be
  // reached. A multiplier's value grows with its index: entry 50, at index 2, gives 1.75. The
  // values run from 1.5 to 3.25 and all differ, so mixing up two entries changes the result.
  for (size_t i = 0; i < sizeof MUL_ENTRIES / sizeof *MUL_ENTRIES; ++i)
    if (MUL_ENTRIES[i] == n) return 1.5f + 0.125f * float(i);
  for (int e : ADD_ENTRIES)
    if (e == n) return 20.0f;
  switch (n) {
    case 169:  // floors
    case 170:
    case 171:
    case 172:
      return 0.125f;
    case 173:  // arm speed clamp
    case 175:
      return 0.25f;
    case 174:
    case 176:
      return 4.0f;
    case 119:  // defence bases
    case 120:
      return 0.0f;
    case 142:  // over-boost weight clamp
      return 0.5f;
    case 143:
      return 2.0f;
    case 189:  // weight lines without weight
    case 191:
      return 0.0f;
    case 99:  // mech hits: a gun hit (under a point of armour before the scale) takes a quarter of
              // the synthetic mech's armour, so that an arena match is fought to its end in seconds
      return 4000.0f;
    case 118:  // recovery floor
      return 2.0f;
    case 14:
    case 15:
    case 16:
      return 2.0f;
    // Any other number, even one outside the table, gives the neutral factor 1.0.
    default:
      return 1.0f;
  }
}

void synth_asmparam_fill(float* t) {
  for (int n = 0; n < ASMPARAM_ENTRIES; ++n) t[n] = synth_asmparam_entry(n);
}

void synth_loadage_fill(RkLoadagePairSt* t) {
  // The ratio climbs while the rate falls: pair 0 is {0.25, 1.2} and pair 15 is {1.75, 0.45}.
  for (int i = 0; i < LOADAGE_PAIRS; ++i) t[i] = {0.25f + 0.1f * float(i), 1.2f - 0.05f * float(i)};
}

std::string synthetic_asmparam_file() {
  float t[ASMPARAM_ENTRIES];
  synth_asmparam_fill(t);
  // t is a local array, so sizeof covers the whole table and not just a pointer.
  return std::string(reinterpret_cast<const char*>(t), sizeof t);
}
std::string synthetic_loadage_file() {
  RkLoadagePairSt t[LOADAGE_PAIRS];
  synth_loadage_fill(t);
  return std::string(reinterpret_cast<const char*>(t), sizeof t);
}

void SynthAssembly::part(int position, uint16_t id) { std::memcpy(record + 2 * position, &id, 2); }
void SynthAssembly::flags(uint32_t f) { std::memcpy(record + ASM_RECORD_FLAGS, &f, 4); }
void SynthAssembly::options(uint32_t f) { std::memcpy(option + ASM_OPTION_FLAGS, &f, 4); }

void synth_assembly(SynthAssembly* a) {
  std::memset(a, 0, sizeof *a);
  // Positions 14 and 15 keep the id 0 left by the memset.
  for (int p = 0; p < 14; ++p) a->part(p, uint16_t(CATEGORY[p] * 1000 + 1 + p));
  // The head's fourth paint colour.
  a->record[ASM_RECORD_PAINT + 9] = 10;
  a->record[ASM_RECORD_PAINT + 10] = 20;
  a->record[ASM_RECORD_PAINT + 11] = 30;
}

void synth_part_params(RkPlayerParamSt* p) {
  std::memset(p, 0, sizeof *p);
  // Unlike the assembly record, the blocks are filled for all 16 positions, the spares 14 and 15
  // included.
  for (int i = 0; i < 16; ++i) {
    RkPartCommonSt* c = RkAsm_PartBlock(p, i);
    c->id = uint16_t(CATEGORY[i] * 1000 + 1 + i);
    c->weight = 100 + 10 * i;
    c->drain = 5;
  }
  RkPartBodySt* body[4] = {&p->head.b, &p->core.b, &p->arms.b, &p->legs.b};
  for (RkPartBodySt* b : body) {
    b->armour = 1000;
    b->shell = 100;
    b->energy = 50;
    b->cooling = 1.0f;
  }
  p->head.radar_kind = 0x12;  // kind 2, flag
  p->head.door_level = 3;
  p->head.radar_period = 30;
  p->head.radar_range = 500.0f;
  p->head.radar_value2 = 2.0f;
  p->head.reaction = 1.0f;
  p->head.ecm_resist = 7;
  p->head.cannon_value = 1.0f;
  p->core.arm_load = 600;
  p->core.value = 100;
  p->core.icpt_chance = 95;
  p->core.icpt_count = 2;
  p->core.icpt_range = 3.0f;
  p->core.ob_thrust = 1.0f;
  p->core.special_kind = 5;
  p->arms.speed = 1.0f;
  p->arms.angle_speed[0] = p->arms.angle_speed[1] = p->arms.angle_speed[2] = 90.0f;
  p->legs.load = 2000;
  p->legs.brake = 1.0f;
  p->legs.speed = 1.0f;
  p->legs.walk_factor = 0.5f;
  p->legs.turn = 10;
  p->legs.turn_percent = 50;
  p->legs.stance_percent = 25;
  p->legs.stability = 1;
  p->legs.jump = 100;
  p->legs.thrust = 3.0f;
  p->legs.boost_drain = 30;
  p->legs.heat = 4.0f;
  p->booster.thrust = 2.0f;
  p->booster.boost_drain = 20;
  p->booster.heat = 3.0f;
  p->booster.value = 9;
  p->fcs.lock_count = 4;
  p->fcs.value = 50;
  p->fcs.ecm_resist = 5;
  for (int r = 0; r < 5; ++r) p->fcs.sight[r] = {400.0f + 100.0f * float(r), {10, 20, 30, 40}, 60, 0};
  p->generator.capacity = 1000;
  p->generator.output = 200;
  p->generator.heat = 1.0f;
  p->radiator.cool[0] = 2.0f;
  p->radiator.cool[1] = 3.0f;
  p->ext.kind = 17;
  p->arm_left.c.kind = 1;
}
