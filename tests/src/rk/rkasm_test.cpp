// Assembly parameters: the two coefficient files, the overweight table, the derivations of
// RkAsm_Interface and their re-derivations, with the synthetic tables of the test support.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/gfx/model.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/synthetic_mech.h"

namespace {

using AsmTables = GameKernelTest;

// Runs both loaders over the same five kinds of file content. Each loader must either copy a whole
// table and return 1, or write one log line, return 0 and leave its table as it was. Length
// decides: 400 bytes cannot fill 200 floats and 100 bytes cannot fill 16 pairs, while surplus
// bytes within the buffer are accepted.
TEST_F(AsmTables, FilesReadOnlyWhenWholeAndFitting) {
  struct Case {
    const char* what;
    std::string f91, f95;
    int result;
    size_t lines;
  };
  const std::string good91 = synthetic_asmparam_file(), good95 = synthetic_loadage_file();
  const Case cases[] = {
      {"both whole", good91, good95, 1, 0},
      {"short", good91.substr(0, 400), good95.substr(0, 100), 0, 2},
      {"absent", "", "", 0, 2},
      {"beyond the buffer", std::string(2049, 'x'), std::string(4096, 'y'), 0, 2},
      {"larger but fitting", good91 + std::string(1000, '\x7f'), good95 + "zz", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_game_disc({{ASMPARAM_FILE, c.f91}, {LOADAGE_FILE, c.f95}});
    // Marker values that a failed load has to leave standing; the tables are global and would
    // otherwise still hold what the previous case loaded.
    for (float& f : g_asmparam) f = 7.0f;
    for (RkLoadagePairSt& p : RkAsm_LoadageRatioTable) p = {9.0f, 9.0f};
    LogCapture log;
    EXPECT_EQ(AsmParam_Load(), c.result);
    EXPECT_EQ(RkAsm_LoadLoadageRatioTable(), c.result);
    // Both loaders log under the same prefix, so a case that fails in both gives two lines.
    EXPECT_EQ(log.starting("rkasm: ").size(), c.lines);
    if (c.result) {
      // The comparison covers the size of the table, not of the file: in the larger case the bytes
      // appended after the good data must have no effect.
      EXPECT_EQ(std::memcmp(g_asmparam, good91.data(), sizeof g_asmparam), 0);
      EXPECT_EQ(std::memcmp(RkAsm_LoadageRatioTable, good95.data(), sizeof RkAsm_LoadageRatioTable), 0);
    } else {
      EXPECT_EQ(g_asmparam[0], 7.0f);
      EXPECT_EQ(g_asmparam[199], 7.0f);
      EXPECT_EQ(RkAsm_LoadageRatioTable[15].rate, 9.0f);
    }
  }
}

// Fixture for the derivations. SetUp rewrites the coefficients, the overweight table and the part
// parameters before each test, so a test may damage them without restoring anything.
class RkAsm : public ::testing::Test {
 protected:
  void SetUp() override {
    synth_asmparam_fill(g_asmparam);
    synth_loadage_fill(RkAsm_LoadageRatioTable);
    const float jump[7] = {2.0f, 3.0f, 4.0f, 0.5f, 6.0f, 7.0f, 8.0f};
    std::memcpy(jump_fall_param__S__src_rk_rkasm, jump, sizeof jump);
    // Each set gets its own height, so a derived body_tall tells which entry was read: set 50
    // gives 60. The first byte of each leg row below serves the same purpose for leg_value.
    for (int s = 0; s < RK_ANIM_SETS; ++s) s_anim2tall__S__src_rk_rkasm[s] = 10.0f + float(s);
    for (int r = 0; r < RK_LEG_CODES; ++r) {
      std::memset(legtypedatatbl__F__RkAsm_Interface__src_rk_rkasm[r].b, 0, 64);
      legtypedatatbl__F__RkAsm_Interface__src_rk_rkasm[r].b[0] = uint8_t(0x40 + r);
    }
    std::memset(prog2ability_tbl__F____GetAbility__src_rk_rkasm, 0, 16);
    // The table has four bytes per leg type and only the tank's first one is filled, so just a
    // tank gets ability bits from here.
    prog2ability_tbl__F____GetAbility__src_rk_rkasm[4 * RK_LEG_TANK] = 0x1F;
    RkInst_Init(0);
    // Mech 1 supplies a second record, which the re-derivation test fills from mech 0's parts and
    // compares with mech 0's own.
    RkInst_Init(1);
    params_ = RkInst_GetAllPartsParam(&g_rk[0]);
    synth_part_params(params_);
    synth_assembly(&asm_);
  }
  RkAsmParamSt& rec() { return g_rk[0].asmp; }
  // Interface of mech 0 with the leg-kind code in the low bits of the animation set.
  RkAsmParamSt& derive(int anim_set = 9) {
    // Every call writes the same record and returns a reference to it, so references kept from
    // earlier calls show the newest values. Check one derivation before starting the next. The
    // default set 9 has low bits 1, a biped.
    RkAsm_Interface(&rec(), asm_.record, params_, asm_.option, anim_set);
    return rec();
  }
  RkPlayerParamSt* params_ = nullptr;
  // Shared by all tests of the fixture; SetUp fills it again, and a test that changes flags or
  // options in between has to put them back itself.
  alignas(16) static inline SynthAssembly asm_;
};

// The expected rates lie on one line falling 0.5 per unit of ratio from 1.2 at 0.25: a ratio of
// 1.09 gives 1.2 - 0.5 x 0.84 = 0.78. Below the first ratio and above the last one the end rates
// hold, with no extrapolation.
TEST_F(RkAsm, OverweightTableInterpolatesInsideItsPairs) {
  struct Case {
    float x, rate;
  };
  for (const Case& c : {Case{-1.0f, 1.2f}, Case{0.1f, 1.2f}, Case{0.25f, 1.2f}, Case{0.3f, 1.175f},
                        Case{1.09f, 0.78f}, Case{1.75f, 0.45f}, Case{9.0f, 0.45f}, Case{FLT_MAX, 0.45f}}) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(RkAsm_GetOwRateFromTable(c.x), c.rate, 1e-5f);
  }
  EXPECT_EQ(RkAsm_GetOwRateFromTable(RkAsm_LoadageRatioTable[15].ratio), RkAsm_LoadageRatioTable[15].rate);
  // A damaged table: repeated and falling ratios still give one of its own rates or a blend of two.
  RkAsm_LoadageRatioTable[5].ratio = RkAsm_LoadageRatioTable[4].ratio;
  // Entry 9 now lies below its neighbours, and entries 4 and 5 form a pair of zero width, where
  // plain interpolation would divide by zero.
  RkAsm_LoadageRatioTable[9].ratio = 0.3f;
  for (float x = -0.5f; x < 2.5f; x += 0.01f) {
    const float r = RkAsm_GetOwRateFromTable(x);
    EXPECT_TRUE(r >= 0.45f - 1e-5f && r <= 1.2f + 1e-5f) << x << " " << r;
  }
  // NaN compares false with every ratio, so a search built on comparisons can run through without
  // a match; the result must still be a finite number.
  EXPECT_TRUE(std::isfinite(RkAsm_GetOwRateFromTable(NAN)));
}

// The expected values scale the distance from 1 and then clamp: a rate of 1.5 with factor 2 gives
// 1 + 0.5 x 2 = 2, and a rate of 0 gives -1, raised to the lower limit 0.5. A rate of exactly 1
// stays 1 whatever the factor.
TEST_F(RkAsm, RateRectifyAndTheSmallGetters) {
  struct Case {
    float rate, factor, lower, upper, want;
  };
  for (const Case& c : {Case{1.5f, 2.0f, 0.5f, 3.0f, 2.0f}, Case{3.0f, 2.0f, 0.5f, 3.0f, 3.0f},
                        Case{0.0f, 2.0f, 0.5f, 3.0f, 0.5f}, Case{FLT_MAX, 1.0f, 0.0f, 1.0f, 1.0f},
                        Case{1.0f, 100.0f, 0.9f, 1.1f, 1.0f}})
    EXPECT_EQ(RkAsm_RateRectify(c.rate, c.factor, c.lower, c.upper), c.want) << c.rate;
  RkAsmParamSt r{};
  r.speed_ow_rate = 0.0f;
  r.arm_ow_rate = 10.0f;
  // The getters limit the stored rates on reading. A speed rate of 0 reads as 0.125, while the
  // last getter works from arm_ow_rate and keeps it between 0.25 and 4.
  EXPECT_EQ(RkAsm_GetSpeedOwRate(&r), 0.125f);
  EXPECT_EQ(RkAsm_GetArmOwRate(&r), 10.0f);
  EXPECT_EQ(RkAsm_GetJconspdOwRate(&r), 4.0f);
  r.arm_ow_rate = 0.0f;
  EXPECT_EQ(RkAsm_GetJconspdOwRate(&r), 0.25f);
  EXPECT_EQ(RkAsm_GetQuitCooldown(6), 6 * synth_asmparam_entry(64));
  // Shifted by one so that -1 can be looked up: station n is at windex[n + 1]. Stations 4 to 6 map
  // back to 1, 2 and 0, and both neighbours of the range give -1.
  const int windex[9] = {-1, 0, 1, 2, 3, 1, 2, 0, -1};
  for (int n = -1; n <= 7; ++n) EXPECT_EQ(RkAsm_StatidToWindex(n), windex[n + 1]) << n;
  alignas(16) static StModel models[8];
  // The models are static because the global mech record keeps their addresses after this test has
  // returned.
  for (int i = 0; i < 8; ++i) g_rk[0].part_model[i] = &models[i];
  // Back-right, right hand, left hand, extension, right hand, left hand.
  const int want[6] = {1, 5, 4, 2, 5, 4};
  for (int n = 0; n < 6; ++n) EXPECT_EQ(RkAsm_StatidToModelp(n, &g_rk[0]), &models[want[n]]) << n;
  EXPECT_EQ(RkAsm_StatidToModelp(6, &g_rk[0]), nullptr);
  EXPECT_EQ(RkAsm_StatidToModelp(-1, &g_rk[0]), nullptr);
}

// Flag 0x10 admits the first percentage and 0x20 the second. With 0x10 and 5 %, 30 rounds grow to
// 31.5 and become 32; a result beyond 16 bits stops at 65535 instead of wrapping.
TEST_F(RkAsm, MagazineBonuses) {
  _weapon_st w{};
  struct Case {
    uint8_t flags;
    int a, b;
    uint16_t size, want;
  };
  for (const Case& c : {Case{0x10, 5, 0, 30, 32}, Case{0x10, 0, 5, 30, 30}, Case{0x20, 0, 5, 30, 32},
                        Case{0x30, 5, 50, 30, 47}, Case{0x30, 0, 0, 30, 30}, Case{0x00, 50, 50, 30, 30},
                        Case{0x30, 100, 100, 60000, 65535}}) {
    SCOPED_TRACE(testing::Message() << int(c.flags) << " " << c.a << " " << c.b);
    w.hit[0] = c.flags;
    w.magazine = c.size;
    w.ammo = 1;
    EXPECT_EQ(RkAsm_AddMagazine(&w, c.a, c.b), c.want);
    EXPECT_EQ(w.magazine, c.want);
    // The loaded rounds follow the magazine as soon as either percentage is non-zero, even if the
    // weapon's flags admit neither. With both at zero the count of 1 stays.
    EXPECT_EQ(w.ammo, c.a || c.b ? c.want : 1);
  }
  EXPECT_EQ(RkAsm_AddMagazine(nullptr, 5, 5), 0);
}

// Sets one flag bit at a time: its own multiplier must come from the row's coefficient entry and
// the other 17 must keep their defaults, so two rows sharing a bit would show up.
TEST_F(RkAsm, MultiplierTableOneRowPerFlagBit) {
  ASSERT_EQ(RK_ASM_MULS, 18);
  for (int i = 0; i < RK_ASM_MULS; ++i) {
    const RkAsmMulRowSt& row = RkAsm_MulTable[i];
    SCOPED_TRACE(row.bit);
    EXPECT_EQ(RkAsm_MulIndex(row.bit), i);
    StRkAsm w{};
    RkAsm_SetMultipliers(&w, row.bit);
    for (int k = 0; k < RK_ASM_MULS; ++k)
      EXPECT_EQ(w.mul[k], k == i ? g_asmparam[RkAsm_MulTable[k].entry] : RkAsm_MulTable[k].dflt) << k;
  }
  const std::vector<int> entries = {47, 48, 49, 50, 52, 53, 54, 55, 56, 131, 132, 133, 134, 160, 161, 162, 163, 192};
  std::vector<int> got;
  for (const RkAsmMulRowSt& row : RkAsm_MulTable) got.push_back(row.entry);
  // Sorted because only the set of entries matters here; a duplicated or dropped entry still makes
  // the lists differ.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, entries);
  EXPECT_EQ(RkAsm_MulIndex(0x10), -1);
}

// The low three bits of the animation set choose the leg code, and several codes share the biped
// type. The rows are therefore checked against the code, not the type.
TEST_F(RkAsm, LegTypeRowsAndHeightFromTheAnimationSet) {
  const int want[8] = {RK_LEG_HOVER, RK_LEG_BIPED, RK_LEG_BIPED, RK_LEG_BIPED,
                       RK_LEG_BIPED, RK_LEG_BIPED, RK_LEG_QUAD,  RK_LEG_TANK};
  for (int code = 0; code < 8; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(RkAsm_LegTypeFromCode(code), want[code]);
    // 48 is a multiple of 8, so the low bits equal the code, while the height uses the whole set
    // number: 10 + 48 + code.
    const RkAsmParamSt& r = derive(48 + code);
    EXPECT_EQ(r.leg_type, want[code]);
    EXPECT_EQ(r.speed_row.get(), &hokanspd_tbl__F__RkAsm_Interface__src_rk_rkasm[code]);
    EXPECT_EQ(r.leg_row.get(), &legtypedatatbl__F__RkAsm_Interface__src_rk_rkasm[code]);
    EXPECT_EQ(r.leg_value, 0x40 + code);
    EXPECT_EQ(r.body_tall, 58.0f + float(code));
    EXPECT_EQ(r.aim_limit, want[code] == RK_LEG_BIPED ? -3.14159265f / 2 : -3.14159265f / 4);
  }
}

TEST_F(RkAsm, WeightsOverweightAndTheBooster) {
  RkAsmParamSt& r = derive(9);  // biped
  // Parts 0..13 weigh 100 + 10 x position; the FCS, generator, head, core, arms, legs, both arm
  // weapons, both backs, radiator, inside and extension, and the booster of a biped.
  EXPECT_EQ(r.total_weight, 2310);
  EXPECT_EQ(r.total_weight2, 2310);
  // The legs do not count as their own load: 2310 less the 130 of position 3.
  EXPECT_EQ(r.load_weight, 2180);
  // Positions 2, 8, 9, 12 and 13 add up to 940, set against an arm capacity of 600 below.
  EXPECT_EQ(r.arm_weight, 120 + 180 + 190 + 220 + 230);
  EXPECT_NEAR(r.speed_ow_rate, 0.78f, 1e-5f);  // 2180 / 2000
  EXPECT_EQ(r.arm_ow_rate, RkAsm_GetOwRateFromTable(940.0f / 600.0f));
  EXPECT_EQ(r.max_ap, 16000);
  EXPECT_EQ(r.asm_parts[4], 4005);
  // Tank and hover legs leave the booster out and move with the legs' own thrust.
  for (int code : {7, 0}) {
    SCOPED_TRACE(code);
    RkAsmParamSt& t = derive(8 + code);
    // 2310 less the booster's 140 at position 4.
    EXPECT_EQ(t.total_weight, 2170);
    EXPECT_EQ(t.boost_drain, 30 * 2);  // the legs' drain x entry 15
    EXPECT_EQ(t.boost_heat, 4.0f);
  }
  EXPECT_EQ(derive(9).boost_drain, 20 * 2);
  // A back unit of identifier 10 counts only with its first kind byte 0.
  params_->back[0].c.kind = 1;
  // 200 less than before, the weight of position 10.
  EXPECT_EQ(derive(9).total_weight, 2110);
  // Option 0x800 keeps both rates at 1 or more.
  params_->legs.load = 100;
  params_->core.arm_load = 100;
  const float last = RkAsm_LoadageRatioTable[15].rate;
  // This is the same record as r and, further down, kept; its checks have to stand before the next
  // derive call.
  RkAsmParamSt& heavy = derive(9);
  EXPECT_EQ(heavy.speed_ow_rate, last);
  EXPECT_EQ(heavy.arm_ow_rate, last);
  asm_.options(0x800);
  RkAsmParamSt& kept = derive(9);
  EXPECT_EQ(kept.speed_ow_rate, 1.0f);
  EXPECT_EQ(kept.arm_ow_rate, 1.0f);
  // The option is still set here, so even a far smaller capacity leaves the rate at 1.
  params_->legs.load = 1;
  EXPECT_EQ(derive(9).speed_ow_rate, 1.0f);
  asm_.options(0);
  params_->legs.load = 0;  // no capacity: the largest ratio, the last rate
  EXPECT_EQ(derive(9).speed_ow_rate, last);
}

// The value starts at 2250 and falls by the sum over four parts: 4 x 100 gives 1850, and with the
// 1.5 multiplier 2250 - 600 = 1650. It is held between 50 and 2250, so 549 per part gives 54 and
// 550 just reaches the floor. Four times INT32_MAX does not fit 32 bits, yet must end at the floor
// too.
TEST_F(RkAsm, ShellDefenceStaysInsideItsClamps) {
  struct Case {
    int32_t shell;
    uint32_t flags;
    int32_t want;
  };
  // Four body parts; multiplier 0x1 is entry 47 (1.5).
  for (const Case& c : {Case{100, 0, 1850}, Case{100, 0x1, 1650}, Case{550, 0, 50}, Case{549, 0, 54},
                        Case{1000, 0, 50}, Case{-1000, 0, 2250}, Case{0, 0, 2250}, Case{INT32_MAX, 0, 50}}) {
    SCOPED_TRACE(testing::Message() << c.shell << " " << c.flags);
    for (RkPartBodySt* b : {&params_->head.b, &params_->core.b, &params_->arms.b, &params_->legs.b}) b->shell = c.shell;
    asm_.flags(c.flags);
    const RkAsmParamSt& r = derive();
    EXPECT_EQ(r.def_base[0], c.want);
    EXPECT_EQ(r.def_shield[0], c.want);  // no shield: a copy
    EXPECT_EQ(r.def_base[1], 2250 - 200);
  }
  // A shield adds its values and takes its stability.
  asm_.flags(0);
  for (RkPartBodySt* b : {&params_->head.b, &params_->core.b, &params_->arms.b, &params_->legs.b}) b->shell = 100;
  params_->arm_left.c.kind = 2;
  params_->arm_left.shell = 100;
  params_->arm_left.stability = 7;
  const RkAsmParamSt& s = derive();
  EXPECT_EQ(s.left_hand_kind, 2);
  // The shield's 100 lowers the shielded value only; the base value is kept apart for hits without
  // it.
  EXPECT_EQ(s.def_shield[0], s.def_base[0] - 100);
  EXPECT_GE(s.def_base[2], 32);
  EXPECT_LE(s.def_base[2], 255);
}

// Ability bits are gathered from the assembly's flags, its options, the parts' kind bytes and the
// leg type's table row. The whole word is compared, so an extra bit fails as well as a missing
// one.
TEST_F(RkAsm, AbilityBitsSensorsAndFlags) {
  asm_.flags(0x10 | 0x4000 | 0x10000 | 0x1000000);
  asm_.options(0x4 | 0x20);
  params_->back[0].c.kind2 = 5;  // back booster
  params_->back[1].c.kind2 = 2;
  params_->arms.b.c.kind = 2;
  params_->core.b.c.flags = 0x2;
  const RkAsmParamSt& r = derive(8 + 7);  // tank: the table row gives 0x1F
  EXPECT_EQ(r.asm_flags, 0x1 | 0x2 | 0x4 | 0x20 | 0x100 | 0x8 | 0x10 | 0x40 | 0x80 | 0x200 | 0x400);
  EXPECT_EQ(r.radar_kind, 2);
  EXPECT_EQ(r.kind_flag, 1);
  EXPECT_EQ(r.door_level, 3);
  EXPECT_EQ(r.radar_period, 30);
  EXPECT_EQ(r.radar_range, 500.0f);
  EXPECT_EQ(r.sensor_flags, 1 | 8);
  EXPECT_EQ(r.flag_byte, 1);
  EXPECT_EQ(r.ecm_resist, 5 + 7 + 20);
  EXPECT_EQ(r.head_colour[0], 10);
  EXPECT_EQ(r.head_colour[2], 30);
  EXPECT_EQ(r.right_hand_kind, 10);
  EXPECT_EQ(r.weapon_count, 4);
  EXPECT_EQ(r.icpt_chance, 95);
  asm_.options(0x100);
  EXPECT_EQ(derive().icpt_chance, 100);
  // Without a radar range option 0x2 takes the fallback entries.
  params_->head.radar_range = 0.0f;
  params_->head.radar_period = 5000;
  asm_.options(0x2);
  const RkAsmParamSt& f = derive();
  EXPECT_EQ(f.radar_range, synth_asmparam_entry(135));
  EXPECT_EQ(f.radar_source, 3);
  // Without the option the head's own period counts again, and its 5000 is cut to 999.
  asm_.options(0);
  EXPECT_EQ(derive().radar_period, 999);
}

// The re-derivations rebuild their groups as a fresh derivation does for the same parts.
TEST_F(RkAsm, ReDerivationsMatchAFreshInterface) {
  asm_.flags(0x1 | 0x4 | 0x20000);
  params_->arm_left.c.kind = 2;
  // Derived from the old parts first; the part changes below then leave this record stale until
  // the three partial calculations run.
  RkAsmParamSt& r = derive();
  params_->legs.b.c.weight = 900;
  params_->arm_right.c.weight = 40;
  params_->head.b.shell = 300;
  params_->arm_left.energy = 70;
  params_->head.radar_range = 800.0f;
  params_->head.radar_period = 12;
  RkAsm_CalcWeightEx(&r);
  RkAsm_CalcDefenseEx(&r);
  RkAsm_CalcRadarParamEx(&r);
  RkAsmParamSt& fresh = g_rk[1].asmp;
  RkAsm_Interface(&fresh, asm_.record, params_, asm_.option, 9);
  EXPECT_EQ(r.total_weight, fresh.total_weight);
  EXPECT_EQ(r.speed_ow_rate, fresh.speed_ow_rate);
  EXPECT_EQ(r.def_shield[1], fresh.def_shield[1]);
  EXPECT_EQ(r.radar_period, 12);
  // Compares every byte, including fields no check above names. A part value changed here that
  // also feeds a group outside weight, defence and radar would leave that group stale and fail
  // this line.
  EXPECT_EQ(std::memcmp(&r, &fresh, sizeof r), 0);
}

// A crafted assembly and damaged tables: every index stays in its table, every division is
// defined and every derived float is finite or the largest float.
TEST_F(RkAsm, BadInputStaysInsideItsTables) {
  struct Case {
    const char* what;
    int position;
    uint16_t id;
    int anim_set;
    size_t lines;
  };
  for (const Case& c : {Case{"head of the core's category", 0, 1001, 9, 1}, Case{"ID byte above 255", 3, 3999, 9, 1},
                        Case{"FCS category 9", 5, 9005, 9, 1}, Case{"animation set -1", 0, 1, -1, 1},
                        Case{"animation set 73", 0, 1, 73, 1}, Case{"animation set huge", 0, 1, 1 << 30, 1},
                        Case{"spare of another category", 14, 12001, 9, 1}}) {
    SCOPED_TRACE(c.what);
    // Puts back the part replaced by the previous case, so that each case holds a single bad value
    // and logs a single line.
    synth_assembly(&asm_);
    asm_.part(c.position, c.id);
    LogCapture log;
    const RkAsmParamSt& r = derive(c.anim_set);
    EXPECT_EQ(log.starting("rkasm: ").size(), c.lines);
    EXPECT_LT(r.anim_set_byte, RK_ANIM_SETS);
    EXPECT_EQ(r.leg_row.get() - legtypedatatbl__F__RkAsm_Interface__src_rk_rkasm, r.anim_set_byte & 7);
    if (c.anim_set < 0 || c.anim_set >= RK_ANIM_SETS) {
      EXPECT_EQ(r.body_tall, s_anim2tall__S__src_rk_rkasm[0]);
    }
    if (c.position < 14 && c.id != 1) {
      // A rejected part is replaced by number 1 at positions 0 to 6 and by 0, no part, at the
      // later ones.
      EXPECT_EQ(r.asm_parts[c.position], c.position <= 6 ? 1 : 0);
    }
  }
  // Zero divisors and empty parts, then random table bits: no trap, nothing out of range.
  auto check = [](const RkAsmParamSt& r) {
    const float fs[] = {r.speed_ow_rate, r.arm_ow_rate, r.boost_rate, r.turn_max, r.turn_accel, r.cannon_turn_max,
                        r.air_accel,     r.air_max,     r.air_brake,  r.dash_accel, r.dash_max, r.ground_brake,
                        r.walk_accel,    r.walk_max,    r.ob_max,     r.ob_accel, r.arm_speed_rate, r.ext_boost[0],
                        r.rise_value,    r.jump_speed,  r.heat_cooling, r.fcs_value, r.shield_angle[0]};
    for (float f : fs) EXPECT_FALSE(std::isinf(f)) << f;
    EXPECT_GE(r.def_base[0], 50);
    EXPECT_LE(r.def_base[0], 2250);
    EXPECT_GE(r.def_base[2], 32);
    EXPECT_LE(r.def_base[2], 255);
  };
  synth_assembly(&asm_);
  // With everything else cleared, the non-zero speed, brake and thrust below turn a division by
  // these entries into infinity unless the derivation guards it.
  for (int e : {1, 8, 17, 30, 35, 39, 76, 88, 118}) g_asmparam[e] = 0.0f;
  std::memset(params_, 0, sizeof *params_);
  params_->arm_left.c.kind = 2;
  params_->legs.speed = 5.0f;
  params_->legs.brake = 5.0f;
  params_->ext.thrust = 5.0f;
  params_->ext.kind = 9;
  g_asmparam[31] = 4.0f;  // the brake's scale beyond 1
  check(derive());
  // Here the guard is visible: the quotient becomes the largest float.
  EXPECT_EQ(rec().ground_brake, FLT_MAX);
  // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
  std::mt19937 rng(68);
  for (int round = 0; round < 20; ++round) {
    for (float& f : g_asmparam) {
      const uint32_t bits = rng();
      std::memcpy(&f, &bits, 4);
    }
    auto* bytes = reinterpret_cast<uint8_t*>(params_);
    for (size_t i = 0; i < sizeof *params_; ++i) bytes[i] = uint8_t(rng());
    for (uint8_t& b : asm_.record) b = uint8_t(rng());
    for (uint8_t& b : asm_.option) b = uint8_t(rng());
    LogCapture quiet;
    // Sets from -50 to 149 reach past both ends of the table. Random coefficient bits can be NaN
    // or infinite, and the integer results must keep their limits even then.
    const RkAsmParamSt& r = derive(int(rng() % 200) - 50);
    EXPECT_LT(r.anim_set_byte, RK_ANIM_SETS);
    EXPECT_LE(r.leg_type, 3);
    EXPECT_GE(r.def_base[0], 50);
    EXPECT_LE(r.def_base[0], 2250);
    EXPECT_LE(r.icpt_chance, 100);
    EXPECT_LE(r.radar_period, 999);
  }
}

// With a weapon record behind the part resources, a weapon's sight and its magazine bonus.
TEST_F(RkAsm, WeaponRecordSightAndMagazine) {
  alignas(16) static uint8_t weapon[96];
  std::memset(weapon, 0, sizeof weapon);
  weapon[0] = 2;   // cannon
  weapon[8] = 1;   // FCS sight row 1
  weapon[10] = 9;  // multi-lock beyond the FCS's 4
  weapon[11] = 50;
  weapon[17] = 3;
  const uint16_t magazine = 30;
  // The record is raw bytes, so the wider fields are copied in at their offsets: a 16-bit magazine
  // at 4 and a float range at 88.
  std::memcpy(weapon + 4, &magazine, 2);
  weapon[24] = 0x10;  // shells
  const float range = 450.0f;
  std::memcpy(weapon + 88, &range, 4);
  // Row 5's effect set: one weapon record as entry 0.
  alignas(16) static uint8_t chunk[64 + sizeof weapon];
  std::memset(chunk, 0, sizeof chunk);
  chunk[0] = 1;
  // Offset of the record from the start of the chunk, matching the copy to chunk + 64 below.
  chunk[20] = 64;
  std::memcpy(chunk + 64, weapon, sizeof weapon);
  // Has to come before derive, which finds the weapon's record through the mech's part resources.
  RkPtsRes_RegisterWsfx(RkCtrl_GetPartsRes(&g_rk[0]), 5, reinterpret_cast<_stSfxCombHead*>(chunk));
  params_->back[0].c.kind2 = 3;  // magazine bonus 5 % on both
  params_->back[0].mag_bonus = 5;
  const RkAsmParamSt& r = derive();
  const _weapon_st& w = r.weapon[0];
  EXPECT_EQ(w.part_id, 11013u);
  EXPECT_EQ(w.kind, 2);
  EXPECT_EQ(w.mount, 1);
  // The smaller of the weapon's 9 and the FCS's 4.
  EXPECT_EQ(w.lock_on, 4);
  EXPECT_EQ(w.magazine, 32);
  EXPECT_EQ(w.ammo, 32);
  EXPECT_EQ(w.sight.range, 500.0f);
  // The weapon's own range of 450 is kept beside the sight's 500 instead of replacing it.
  EXPECT_EQ(w.sight.own_range, 450.0f);
  EXPECT_EQ(w.sight.lock_slots, 4);
  EXPECT_EQ(w.sight.fourth, 4);
  EXPECT_EQ(w.sight.lead_divisor, 4);
  EXPECT_EQ(w.sight.std_frames, 30);
  EXPECT_EQ(w.sight.missile_frames, 30);
  EXPECT_NEAR(w.sight.yaw_half, 20.0f * 3.14159265f / 180.0f, 1e-6f);
  EXPECT_GE(w.recoil_class, 1);
  EXPECT_LE(w.recoil_class, 64);
  EXPECT_EQ(r.weapon[1].part_id, 10012u);  // left back: identity only
  EXPECT_EQ(r.weapon[3].mount, 7);
  // Row 4 is no sight; a row beyond it takes row 0 with one line.
  WepSightSt s;
  // Changes only the local record; the registered chunk holds its own copy.
  weapon[8] = 4;
  RkAsm_GetWeaponSight(&s, weapon, &params_->fcs, 0, 1.0f);
  // Without a sight the divisor is 1 rather than 0, so dividing by it stays defined.
  EXPECT_EQ(s.lead_divisor, 1);
  EXPECT_EQ(s.pitch_half, 0.0f);
  weapon[8] = 200;
  LogCapture log;
  RkAsm_GetWeaponSight(&s, weapon, &params_->fcs, 0x20, 1.0f);
  EXPECT_EQ(log.starting("rkasm: sight row 200").size(), 1u);
  EXPECT_EQ(s.range, 400.0f);
  // Option 0x20 scales the divisor by entry 55, and the cast drops the fraction.
  EXPECT_EQ(s.lead_divisor, int16_t(4 * synth_asmparam_entry(55)));
}

}  // namespace
