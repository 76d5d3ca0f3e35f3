// Mech spec values: hand-built part records and weapon records on a menu mech, with assembly
// constants of 1.0 (and an overweight rate of 1), so every value can be worked out by hand.
#include "src/menu/mrkspec.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "src/menu/m_rk.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpart.h"
#include "src/rk/rkasm.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_mech_parts.h"
#include "tests/support/part_catalogue.h"

namespace {

using mechfix::Record;
using mechfix::weapon_record;

// Backing store for memory kind 2, handed over in SetUp. DF_MRKSPEC_Get takes its work record from
// this kind, which is why the test that fills the pool gets zeros back.
alignas(64) uint8_t g_kind2[0x2000];
// Shared by all the tests here, so SetUp clears it. A test that clears it again midway also sets
// tmpIdx to 0 instead of 255, which does no harm while flags is 0, because no trial is then shown.
stMenuRK g_mech;

// The parts of the reference mech: everything mandatory, a booster, nothing else.
Record head() {
  // The arguments of common are weight, energy drain and price. The 16-bit fields from 0x100 on
  // are AP, defence A, defence B and cooling. Head, core, arms and legs share this layout, so
  // their AP adds up to 1000 + 2000 + 1500 + 3000 = 7500.
  return Record(320).common(100, 10, 1000).u16(0x100, 1000).u16(0x102, 100).u16(0x104, 50).u16(0x106, 10).u16(0x10a, 10);
}
Record core() {
  // 0x108 is the arm load limit and the 4 at 0x10d is the bit that lets the mech carry spares.
  // Tests that need another limit or no spares set the same offset again on the returned record.
  return Record(336).common(200, 20, 2000).u16(0x100, 2000).u16(0x102, 200).u16(0x104, 100).u16(0x106, 20)
      .u16(0x108, 1000).u8(0x10d, 4).u8(0x114, 1);
}
Record arms(int type = 0) {
  // The type at 0x108 decides where the firepower comes from: 0 has hands that hold weapons, while
  // 1 and 2 are weapon arms that fire their own two weapon records.
  return Record(336).common(150, 15, 1500).u16(0x100, 1500).u16(0x102, 150).u16(0x104, 75).u16(0x106, 15).u8(0x108, type);
}
Record legs(int type = 0) {
  // 0x10a is the leg load limit, 0x10c the speed and 0x11e the turn value. 0x118 and 0x11a are the
  // legs' own thrust 2000 and boost drain 200, which replace the booster's 4000 and 100 when the
  // type is 3 or 4.
  return Record(336).common(300, 30, 3000).u16(0x100, 3000).u16(0x102, 300).u16(0x104, 150).u16(0x106, 30)
      .u8(0x108, type).u8(0x109, 10).u16(0x10a, 5000).u16(0x10c, 500).u16(0x112, 20).u16(0x118, 2000)
      .u16(0x11a, 200).u16(0x11e, 120);
}
Record booster() { return Record(304).common(50, 5, 500).u16(0x100, 4000).u16(0x102, 100); }
Record fcs() { return Record(368).common(20, 2, 200); }
// The generator drains nothing itself. Its output of 5000 at 0x100 is what the summed drain of 85
// is compared with for the energy warning.
Record generator() { return Record(272).common(100, 0, 1000).u16(0x100, 5000).u16(0x102, 1000).u16(0x104, 100); }
Record radiator() { return Record(272).common(30, 3, 300).u16(0x100, 1000).u16(0x102, 2000); }

// The helpers are public because the table test's lambdas call them through a MrkSpec pointer.
// Protected members could not be reached that way from the class that TEST_F derives.
class MrkSpec : public ::testing::Test {
 public:
  // The assembly constants and the loadage table are globals that other tests may read, so they
  // are copied before being overwritten and TearDown puts them back.
  void SetUp() override {
    std::memcpy(saved_asm_, g_asmparam, sizeof saved_asm_);
    std::memcpy(saved_load_, RkAsm_LoadageRatioTable, sizeof saved_load_);
    for (float& c : g_asmparam) c = 1.0f;
    // The first member rises with the index and the rate stays 1, so whichever pair a load
    // selects, it leaves the hand-worked values unscaled.
    for (int i = 0; i < LOADAGE_PAIRS; ++i) RkAsm_LoadageRatioTable[i] = {float(i), 1.0f};
    DF_MMM_Init();
    // Has to follow DF_MMM_Init and come before the first get(), since the spec calculation
    // allocates from kind 2.
    DF_MMM_KindInit(2, g_kind2, sizeof g_kind2);
    catalogue_.remap();
    std::memset(&g_mech, 0, sizeof g_mech);
    // Matches no part index, so no position counts as being on trial.
    g_mech.tmpIdx = 255;
  }
  void TearDown() override {
    std::memcpy(g_asmparam, saved_asm_, sizeof saved_asm_);
    std::memcpy(RkAsm_LoadageRatioTable, saved_load_, sizeof saved_load_);
    DF_MMM_Init();
    DF_MPART_Reset();
  }
  // Puts a part object into part index idx of the drawn table.
  void put(int idx, int partNo, const std::optional<std::string>& param,
           const std::optional<std::string>& w1 = std::nullopt, const std::optional<std::string>& w2 = std::nullopt) {
    // Fills the drawn table and leaves model alone; the trial test sets model itself. A param of
    // nullopt makes a part object that has no record, which is a different case from a null entry
    // in the table.
    g_mech.drawModel[idx] = parts_.make(partNo, param, w1, w2);
  }
  // Tests call this first and then replace or null single entries, so their expected values are
  // differences from the reference totals: weight 950, drain 85, price 9500.
  void reference() {
    put(M_RK_HEAD, 1, head());
    put(M_RK_CORE, 1001, core());
    put(M_RK_ARMS, 2001, arms());
    put(M_RK_LEGS, 3001, legs());
    put(M_RK_BOOSTER, 4001, booster());
    put(M_RK_FCS, 5001, fcs());
    put(M_RK_GENERATOR, 6001, generator());
    put(M_RK_RADIATOR, 7001, radiator());
  }
  stRkSpec get(int flag = 1) {
    stRkSpec s;
    // The 0xA5 fill exposes any field the calculation leaves unwritten. An expected 0 therefore
    // proves that a 0 was stored, and the memcmp checks against a zero record cover the bytes
    // between fields too.
    std::memset(&s, 0xA5, sizeof s);
    DF_MRKSPEC_Get(&s, &g_mech, flag);
    return s;
  }

  float saved_asm_[ASMPARAM_ENTRIES];
  RkLoadagePairSt saved_load_[LOADAGE_PAIRS];
  catfix::Image catalogue_{catfix::catalogue_file(catfix::small_catalogue())};
  mechfix::PartObjects parts_;
};

}  // namespace

TEST_F(MrkSpec, ReferenceMechGivesTheHandWorkedValues) {
  reference();
  const stRkSpec s = get();
  EXPECT_EQ(s.ap, 7500);
  EXPECT_EQ(s.weight, 950);
  EXPECT_EQ(s.en_drain, 85);
  EXPECT_EQ(s.price, 9500);
  // The legs do not carry themselves: 950 - 300 = 650.
  EXPECT_EQ(s.leg_load, 650);
  EXPECT_EQ(s.leg_load_max, 5000);
  // With empty hands this is the weight of the arms alone.
  EXPECT_EQ(s.arm_load, 150);
  EXPECT_EQ(s.arm_load_max, 1000);
  EXPECT_EQ(s.en_output, 5000);
  EXPECT_EQ(s.en_capacity, 1300);
  EXPECT_EQ(s.en_surplus, 5045);
  // Output minus total drain: 5000 - 85.
  EXPECT_EQ(s.en_margin, 4915);
  EXPECT_EQ(s.def_a, 750);
  EXPECT_EQ(s.def_b, 375);
  // Defence A plus defence B, 750 + 375, each summed over head, core, arms and legs.
  EXPECT_EQ(s.defence, 1125);
  EXPECT_EQ(s.firepower, 0);
  EXPECT_EQ(s.reaction, 2);  // 10 x 20 x 0.01
  EXPECT_EQ(s.leg_speed, 500);
  EXPECT_EQ(s.leg_turn, 120);
  EXPECT_EQ(s.boost_power, 4225);  // 10 x 1.5 + 1000 x 4000 / 950
  EXPECT_EQ(s.boost_time, 433);    // 1300 x 1000 / (100 x 0.5 x 60)
  // Leg speed times leg turn, 500 x 120.
  EXPECT_EQ(s.turn_speed, 60000);
  EXPECT_EQ(s.boost_speed, 216);
  // The radiator's 1000 plus the four body parts' cooling, 10 + 20 + 15 + 30 = 75. The next value
  // adds the same 75 to the radiator's 2000.
  EXPECT_EQ(s.cooling_a, 1075);
  EXPECT_EQ(s.cooling_b, 2075);
  EXPECT_EQ(s.range_sum, 0);
  EXPECT_EQ(s.lockon_proper, 0);
  EXPECT_EQ(s.radar_range, 0);
  EXPECT_EQ(s.radar_score, 250);
  EXPECT_EQ(s.fcs_rating, 0);
  EXPECT_EQ(s.warnings, 0);
  EXPECT_EQ(s.core_flag, 0);  // a boost core
  EXPECT_EQ(s.grade, 0);      // G = 119
  EXPECT_EQ(s.gauge_ap, 50);
  EXPECT_EQ(s.gauge_fire, 1);
  EXPECT_EQ(s.gauge_def, 28);
  EXPECT_EQ(s.gauge_mobility, 38);
  EXPECT_EQ(s.gauge_ammo, 1);
}

// Each row builds a mech from a cleared record and checks the result of get() with flag 1. A build
// step must therefore place all the parts it relies on; nothing carries over from the row before.
TEST_F(MrkSpec, TableOfMechs) {
  struct Case {
    const char* name;
    std::function<void(MrkSpec*)> build;
    std::function<void(const stRkSpec&)> check;
  };
  const Case cases[] = {
      {"no core object: every value 0", [](MrkSpec* t) { t->reference(); g_mech.drawModel[M_RK_CORE] = nullptr; },
       [](const stRkSpec& s) {
         const stRkSpec zero{};
         EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
       }},
      {"a core without a record: warnings 0x10 only",
       [](MrkSpec* t) { t->reference(); t->put(M_RK_CORE, 1001, std::nullopt); },
       [](const stRkSpec& s) {
         EXPECT_EQ(s.warnings, 0x10);
         EXPECT_EQ(s.core_flag, 0);
         EXPECT_EQ(s.firepower, 0);
         // The core's 200 drops out of 950 because its weight is in the record it lacks. The other
         // parts still count, unlike the row above, where a null core object zeroes the whole
         // result.
         EXPECT_EQ(s.weight, 750);
       }},
      {"legs of type 3 with a booster: it weighs nothing, its drain and price count",
       [](MrkSpec* t) { t->reference(); t->put(M_RK_LEGS, 3001, legs(3)); },
       [](const stRkSpec& s) {
         EXPECT_EQ(s.weight, 900);
         EXPECT_EQ(s.en_drain, 85);
         EXPECT_EQ(s.price, 9500);
         // 10 x 1.5 + 1000 x 2000 / 900 = 2237.2, cut to 2237. The divisor is 900 because the
         // booster's 50 is left out of the weight.
         EXPECT_EQ(s.boost_power, 2237);  // own thrust 2000
         EXPECT_EQ(s.boost_time, 216);    // own drain 200
         EXPECT_EQ(s.boost_speed, 216);
         EXPECT_EQ(s.warnings, 0);
       }},
      {"legs of type 4 without a booster: no warning",
       [](MrkSpec* t) { t->reference(); t->put(M_RK_LEGS, 3001, legs(4)); g_mech.drawModel[M_RK_BOOSTER] = nullptr; },
       [](const stRkSpec& s) {
         EXPECT_EQ(s.weight, 900);
         EXPECT_EQ(s.boost_time, 216);
         EXPECT_EQ(s.warnings, 0);
       }},
      {"legs of type 0 without a booster: warning bit 0, no boost",
       [](MrkSpec* t) { t->reference(); g_mech.drawModel[M_RK_BOOSTER] = nullptr; },
       [](const stRkSpec& s) {
         EXPECT_EQ(s.weight, 900);
         // With no thrust the second term vanishes and 10 x 1.5 remains.
         EXPECT_EQ(s.boost_power, 15);
         EXPECT_EQ(s.boost_time, 0);
         EXPECT_EQ(s.boost_speed, 0);
         EXPECT_EQ(s.warnings, 1);
       }},
      {"weapon arms of type 1: the hand weapons and spares count for nothing",
       [](MrkSpec* t) {
         t->reference();
         t->put(M_RK_ARMS, 2001, arms(1), weapon_record(50, 400), weapon_record(30, 200));
         t->put(M_RK_RWEAPON, 11001, Record(288).common(40, 4, 400), weapon_record(100, 10));
         t->put(M_RK_LWEAPON, 12001, Record(320).common(60, 6, 600).u8(0x100, 3), weapon_record(100, 10));
         t->put(M_RK_RSPARE, 11002, Record(288).common(70, 7, 700), weapon_record(100, 10));
       },
       [](const stRkSpec& s) {
         EXPECT_EQ(s.weight, 950);
         EXPECT_EQ(s.en_drain, 85);
         EXPECT_EQ(s.price, 9500);
         EXPECT_EQ(s.arm_load, 150);
         EXPECT_EQ(s.firepower, 1300);  // (50 x 400 + 30 x 200) / 2 / 10
         EXPECT_EQ(s.gauge_ammo, 45);   // (400 + 200) x 0.5 / 600 x 90
       }},
      {"weapon arms of type 2 fire five halves",
       [](MrkSpec* t) {
         t->reference();
         t->put(M_RK_ARMS, 2001, arms(2), weapon_record(50, 400), weapon_record(30, 200));
       },
       [](const stRkSpec& s) {
         // The same two weapons as in the row above: (20000 + 6000) x 5 / 2 / 10 = 6500.
         EXPECT_EQ(s.firepower, 6500);
         EXPECT_EQ(s.gauge_ammo, 1);
       }},
      {"hand weapons and spares on hands: a spare equal to its weapon is ignored",
       [](MrkSpec* t) {
         t->reference();
         t->put(M_RK_RWEAPON, 11001, Record(288).common(40, 4, 400), weapon_record(100, 10));
         t->put(M_RK_RSPARE, 11001, Record(288).common(40, 4, 400), weapon_record(100, 10));
         t->put(M_RK_LWEAPON, 12001, Record(320).common(60, 6, 600).u8(0x100, 3), weapon_record(200, 1));
         t->put(M_RK_LSPARE, 12002, Record(320).common(70, 7, 700).u8(0x100, 0).u16(0x10e, 30));
       },
       [](const stRkSpec& s) {
         EXPECT_EQ(s.weight, 950 + 40 + 60 + 70);
         // The left spare adds its weight of 70 but neither its drain of 7 nor its price of 700,
         // and it is absent from the arm load below. Both hand weapons count in all four sums.
         EXPECT_EQ(s.en_drain, 85 + 4 + 6);
         EXPECT_EQ(s.price, 9500 + 400 + 600);
         EXPECT_EQ(s.arm_load, 150 + 40 + 60);
         EXPECT_EQ(s.firepower, (1000 + 200 + 150) / 10);  // the blade spare: 5 x 30
         EXPECT_EQ(s.gauge_ammo, 11);                      // 10 rounds / 600 x 90 + 10
       }},
      {"a core without spare bit ignores both spares",
       [](MrkSpec* t) {
         t->reference();
         t->put(M_RK_CORE, 1001, core().u8(0x10d, 0));
         t->put(M_RK_RWEAPON, 11001, Record(288).common(40, 4, 400));
         t->put(M_RK_RSPARE, 11002, Record(288).common(70, 7, 700), weapon_record(100, 10));
         t->put(M_RK_LWEAPON, 12001, Record(320).common(60, 6, 600).u8(0x100, 3));
         t->put(M_RK_LSPARE, 12002, Record(320).common(80, 8, 800).u8(0x100, 3), weapon_record(100, 10));
       },
       [](const stRkSpec& s) {
         EXPECT_EQ(s.weight, 950 + 40 + 60);
         EXPECT_EQ(s.firepower, 0);
       }},
      {"a double back weapon counts once, but twice in the ammunition gauge",
       [](MrkSpec* t) {
         t->reference();
         // The next row uses the same record and weapon bytes under part number 10001, so it is
         // the number 10002 that makes this a double unit. Counting it twice would give weight
         // 1950 and firepower 200, as it does there.
         const Record back = Record(320).common(500, 50, 5000).u16(0x11e, 100);
         t->put(M_RK_RBACK, 10002, back, weapon_record(100, 10));
         t->put(M_RK_LBACK, 10002, back, weapon_record(100, 10));
       },
       [](const stRkSpec& s) {
         EXPECT_EQ(s.weight, 1450);
         EXPECT_EQ(s.en_drain, 135);
         EXPECT_EQ(s.price, 14500);
         EXPECT_EQ(s.firepower, 100);
         EXPECT_EQ(s.range_sum, 100);
         EXPECT_EQ(s.gauge_ammo, 3);  // 20 rounds / 600 x 90
       }},
      {"two single back units both count",
       [](MrkSpec* t) {
         t->reference();
         const Record back = Record(320).common(500, 50, 5000).u16(0x11e, 100);
         t->put(M_RK_RBACK, 10001, back, weapon_record(100, 10));
         t->put(M_RK_LBACK, 10001, back, weapon_record(100, 10));
       },
       [](const stRkSpec& s) {
         EXPECT_EQ(s.weight, 1950);
         EXPECT_EQ(s.firepower, 200);
         EXPECT_EQ(s.range_sum, 200);
       }},
      {"arm overload while the legs carry everything: warning bit 2",
       [](MrkSpec* t) { t->reference(); t->put(M_RK_CORE, 1001, core().u16(0x108, 149)); },
       [](const stRkSpec& s) { EXPECT_EQ(s.warnings, 4); }},
      {"leg overload and energy shortage: bits 1 and 3",
       [](MrkSpec* t) {
         t->reference();
         t->put(M_RK_LEGS, 3001, legs().u16(0x10a, 649));
         t->put(M_RK_GENERATOR, 6001, generator().u16(0x100, 84));
       },
       [](const stRkSpec& s) { EXPECT_EQ(s.warnings, 2 | 8); }},
      {"a missing head, FCS or radiator: warning bit 0",
       [](MrkSpec* t) { t->reference(); g_mech.drawModel[M_RK_FCS] = nullptr; },
       [](const stRkSpec& s) {
         EXPECT_EQ(s.warnings, 1);
         EXPECT_EQ(s.fcs_rating, 0);
       }},
      {"AP 0 gives gauge 30", [](MrkSpec* t) { t->put(M_RK_CORE, 1001, Record(336)); },
       [](const stRkSpec& s) {
         EXPECT_EQ(s.ap, 0);
         EXPECT_EQ(s.gauge_ap, 30);
         EXPECT_EQ(s.warnings, 1);
       }},
      {"AP 9999 gives gauge 100",
       [](MrkSpec* t) { t->reference(); t->put(M_RK_LEGS, 3001, legs().u16(0x100, 9999 - 4500)); },
       [](const stRkSpec& s) {
         EXPECT_EQ(s.ap, 9999);
         EXPECT_EQ(s.gauge_ap, 100);
       }},
  };
  // The row's name goes into the trace, because all the rows fail at the same call below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(&g_mech, 0, sizeof g_mech);
    c.build(this);
    c.check(get());
  }
}

TEST_F(MrkSpec, LockOnFitRadarAndFcsRating) {
  reference();
  // Group 1: range 100, lock values 30 and 10; group 2: lock values 40 and 20 (S = 100).
  put(M_RK_FCS, 5001,
      fcs().f32(0x120, 100.0f).f32(0x130, 100.0f).s16(0x128, 30).s16(0x12a, 10).s16(0x138, 40).s16(0x13a, 20).s16(0x12c, 3)
          .u8(0x102, 2).u8(0x104, 1).f32(0x108, 5.0f).u16(0x150, 7));
  // The right-hand weapon (range 400: a = 0.25, b = 0.4) counts; a kind-2 left back unit and a
  // left-hand weapon that is no gun do not.
  put(M_RK_RWEAPON, 11001, Record(288), weapon_record(10, 1, 0, 1, 400.0f));
  put(M_RK_LWEAPON, 12001, Record(320).u8(0x100, 0), weapon_record(10, 1, 0, 2, 50.0f));
  put(M_RK_LBACK, 10001, Record(320).u8(0x101, 0), weapon_record(10, 1, 2, 1, 50.0f));
  // A radar back unit: range 90, interval 0, function bits 0x21.
  put(M_RK_RBACK, 10001, Record(320).u8(0x101, 1).f32(0x110, 90.0f).u16(0x118, 0).u8(0x11c, 0x21));
  stRkSpec s = get();
  EXPECT_EQ(s.lockon_proper, 1000);  // 0.25 x 0.4 x 10000
  EXPECT_EQ(s.radar_range, 180);     // 90 x 60 / 30
  EXPECT_EQ(s.radar_score, 150 + 100 + 50 + 50 + 50);
  EXPECT_EQ(s.fcs_rating, 100 + 200 + 205 - 30);
  // Comes from the 7 at 0x150 of the FCS record, as both back units here have nothing at 0x11e.
  EXPECT_EQ(s.range_sum, 7);

  // A second counting weapon (the left gun on lock group 2, range 50: a = 1, b = 0.6) averages.
  put(M_RK_LWEAPON, 12001, Record(320).u8(0x100, 3), weapon_record(10, 1, 0, 2, 50.0f));
  s = get();
  // The two factors are averaged separately and then multiplied: a = (0.25 + 1) / 2 = 0.625 and b
  // = (0.4 + 0.6) / 2 = 0.5. Averaging the products 0.1 and 0.6 instead would give 3500. The
  // factor a stops at 1, although 100 / 50 is 2.
  EXPECT_EQ(s.lockon_proper, 3125);  // 0.625 x 0.5 x 10000
}

TEST_F(MrkSpec, OptionMultiplierAndItsOwnPrice) {
  reference();
  // The constants are addressed by byte offset; 188 / 4 is float entry 47.
  g_asmparam[188 / 4] = 2.0f;
  g_mech.optMask = 1;  // option row 1, ID byte 1: defence A doubled
  const stRkSpec s = get();
  EXPECT_EQ(s.def_a, 1500);
  EXPECT_EQ(s.def_b, 375);
  EXPECT_EQ(s.defence, 1875);
  EXPECT_EQ(s.price, 9500 + 14000) << "the option part's own catalogue price";
}

TEST_F(MrkSpec, FloatDivisionByZeroGivesTheLargestFloatWithTheQuotientsSign) {
  reference();
  // This entry is a factor of the boost time's divisor, so a zero here makes the divisor zero. The
  // sign of the zero carries into the quotient, and converting the huge float saturates at the
  // matching end of int32.
  g_asmparam[60 / 4] = 0.0f;
  EXPECT_EQ(get().boost_time, INT32_MAX);
  g_asmparam[60 / 4] = -0.0f;
  EXPECT_EQ(get().boost_time, INT32_MIN);
  // A weightless mech: thrust per weight is the largest float, whose conversion saturates.
  std::memset(&g_mech, 0, sizeof g_mech);
  put(M_RK_CORE, 1001, Record(336));
  put(M_RK_LEGS, 3001, Record(336).u8(0x108, 3).u16(0x118, 10));
  // The conversion saturates at 0x7FFFFFFF first and the field then keeps the low 16 bits, 0xFFFF,
  // which reads as -1. Saturating straight to int16 would give 32767 instead.
  EXPECT_EQ(get().boost_power, int16_t(0xFFFF));
}

TEST_F(MrkSpec, ShortRecordsReadZerosBeyondTheirEnd) {
  reference();
  // A core record cut after its energy drain: the arm load limit and spare bit read 0.
  put(M_RK_CORE, 1001, std::string(core().bytes(), 0, 0xc0));
  const stRkSpec s = get();
  EXPECT_EQ(s.arm_load_max, 0);
  EXPECT_EQ(s.ap, 5500);
  EXPECT_EQ(s.weight, 950);
  EXPECT_EQ(s.warnings, 4);
}

TEST_F(MrkSpec, FlagZeroPutsTheEquippedRecordBackAtTheTrialPosition) {
  reference();
  // Equipped back unit: weight 100; drawn trial: weight 200 with a stronger weapon record.
  g_mech.model[M_RK_RBACK] = parts_.make(10001, Record(320).common(100, 0, 0), weapon_record(100, 1));
  put(M_RK_RBACK, 10001, Record(320).common(200, 0, 0), weapon_record(500, 1));
  g_mech.flags = M_RK_TRIAL_SHOWN;
  g_mech.tmpIdx = M_RK_RBACK;
  const stRkSpec drawn = get(1), equipped = get(0);
  EXPECT_EQ(drawn.weight, 1150);
  EXPECT_EQ(equipped.weight, 1050);
  EXPECT_EQ(drawn.firepower, 50);
  // 500 x 1 / 10 = 50 in both calls. The equipped unit's own weapon record would give 10.
  EXPECT_EQ(equipped.firepower, 50) << "weapon records always come from the drawn objects";
  g_mech.flags = 0;
  EXPECT_EQ(get(0).weight, 1150) << "no trial shown";
}

TEST_F(MrkSpec, GradeThresholds) {
  struct Case {
    int32_t firepower, en_margin, ap;
    int grade;
  };
  // Everything else at the bottom of its range: G = 57 + the terms of these three.
  for (const Case& c : {Case{17522, 0, 0, 0}, Case{17523, 0, 0, 1}, Case{19000, 4766, 9900, 3},
                        Case{19000, 4767, 9900, 4}, Case{INT32_MAX, INT32_MAX, INT32_MAX, 4}}) {
    SCOPED_TRACE(c.firepower);
    stRkSpec s{};
    s.firepower = c.firepower;
    s.en_margin = c.en_margin;
    s.ap = c.ap;
    EXPECT_EQ(__Calc_Grade(s), c.grade);
  }
}

TEST_F(MrkSpec, NoRoomForTheWorkRecordGivesZerosAndOneLine) {
  reference();
  // Leaves at most two granules of the pool, too little for the work record.
  void* filler = DF_MMM_Alloc(2, sizeof g_kind2 - 2 * MMM_GRANULE);
  ASSERT_NE(filler, nullptr);
  LogCapture log;
  const stRkSpec s = get();
  const stRkSpec zero{};
  EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
  EXPECT_EQ(log.starting("mrkspec: ").size(), 1u);
  // The global pointer to the work record must not be left dangling after a failed call.
  EXPECT_EQ(RKSpecPartsP.get(), nullptr);
  DF_MMM_Free(2, filler);
  EXPECT_EQ(get().ap, 7500) << "the work record is given back after each call";
  // Repeated so that a call which kept its work record or left the pool unusable would show up
  // here.
  EXPECT_EQ(get().ap, 7500);
}

TEST_F(MrkSpec, AnyRecordBytesGiveValuesInTheirRanges) {
  // Records and constants of one repeated byte: huge counts, negative int16 fields, NaN or huge
  // floats, lock groups far outside the FCS record.
  for (uint8_t fill : {uint8_t(0xFF), uint8_t(0x7F), uint8_t(0x80), uint8_t(0x01)}) {
    SCOPED_TRACE(int(fill));
    std::memset(&g_mech, 0, sizeof g_mech);
    // As floats, 0xFF bytes are NaN, 0x7F bytes about 3.4e38, and 0x80 and 0x01 bytes tiny
    // negative and positive numbers. As int16, 0xFF bytes are -1 and 0x80 bytes -32640.
    std::memset(g_asmparam, fill, sizeof g_asmparam);
    const int sizes[M_RK_EQUIPS] = {320, 336, 336, 336, 304, 368, 272, 272, 272, 304, 320, 320, 288, 320, 288, 320};
    // Runs in parallel with sizes: entry e gives the place in the drawn table for a record of
    // sizes[e] bytes.
    const int idx[M_RK_EQUIPS] = {0, 1, 2, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 17, 18, 19};
    const std::string weapon(96, char(fill));
    // The part number keeps each part in its own thousand. Entries 10 and 11 are both back units,
    // 10001 and 10002, and from 12 on right and left hand numbers alternate, so e = 13 gives 12000
    // + 1 + 1 = 12002.
    for (int e = 0; e < M_RK_EQUIPS; ++e)
      put(idx[e], 1000 * (e < 11 ? e : e == 11 ? 10 : 11 + (e - 12) % 2) + 1 + e % 2,
          std::string(size_t(sizes[e]), char(fill)), weapon, weapon);
    g_mech.optMask = 0xFFFFFFFFu;
    for (int flag : {0, 1}) {
      const stRkSpec s = get(flag);
      EXPECT_GE(s.grade, 0);
      EXPECT_LE(s.grade, 4);
      // Bit 0x10 stays clear because the core here has a record, however odd its contents.
      EXPECT_EQ(s.warnings & ~0x0F, 0);
      EXPECT_GE(s.gauge_ap, 30);
      for (int32_t g : {s.gauge_ap, s.gauge_fire, s.gauge_def, s.gauge_mobility, s.gauge_ammo}) {
        EXPECT_GE(g, 1);
        EXPECT_LE(g, 100);
      }
      for (int32_t v : {s.leg_speed, s.leg_turn, s.boost_power, s.radar_range, s.radar_score, s.fcs_rating}) {
        EXPECT_GE(v, INT16_MIN);
        EXPECT_LE(v, INT16_MAX);
      }
      EXPECT_GE(s.lockon_proper, 0);
      EXPECT_LE(s.lockon_proper, 10000 * 65536);
    }
  }
}
