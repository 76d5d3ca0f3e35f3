// The generated pilot data of an arena opponent, built on a mech record with part resources and
// operation group files on a synthetic disc.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "src/autogen/autogen.h"
#include "src/gfx/model.h"
#include "src/menu/comdata.h"
#include "src/menu/marena.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkptsres.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/part_files.h"
#include "tests/support/spell_rig.h"

namespace {

// Checks the opponent data generator by equipping a mech with made-up weapons, building its data
// and reading the result back as raw bytes. The fixture puts numbered files on the disc and
// prepares mech instance 1; a test then registers weapons, seeds the random generator where it
// matters, and calls build(), which leaves the result in ComData[0]. The static accessors find
// operations, weapons and nodes through offsets stored in the built tree. These parameters, the
// search flags and ComData are globals shared by the tests, so SetUp clears them.
RkPlayerParamSt g_params;

// An operation group file: records tagged with the file (byte 4) and their index (byte 5).
std::string group_file(int file, int records, int32_t count) {
  // A 16-byte header with the record count at offset 4, then records of 128 bytes. The count is
  // passed apart from the number of records so that a test can make the two disagree.
  std::string b(16 + 128 * size_t(records), '\0');
  std::memcpy(b.data() + 4, &count, 4);
  for (int i = 0; i < records; ++i) {
    // File 2016 gives tag 16 and file 2042 gives tag 42, so a built operation shows which file it
    // was copied from.
    b[16 + 128 * size_t(i) + 4] = char(file - 2000);
    b[16 + 128 * size_t(i) + 5] = char(i);
  }
  return b;
}
// Entries in changed replace the default file of the same number; the other files keep two records
// and a matching count.
NumberedFiles group_files(const NumberedFiles& changed = {}) {
  NumberedFiles f;
  for (int n : {2001, 2002, 2003, 2004, 2005, 2016, 2017, 2018, 2040, 2041, 2042}) f[n] = group_file(n, 2, 2);
  for (const auto& c : changed) f[c.first] = c.second;
  return f;
}

float f32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
// Joins two bytes with the low one first: 0x58, 0x02 gives 600.
int u16(const uint8_t* p) { return p[0] | p[1] << 8; }
int i32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Holds one mech fitted with nothing but the core's orbit weapon. Tests add weapons and change the
// hand or core kind before calling build().
class AutoGenLogicTest : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    open_game_disc(group_files());
    RkInst_Init(1);
    mech_ = &g_rk[1];
    table_ = RkCtrl_GetPartsRes(mech_);
    // Has to come before any weapon() call, because it empties the rows registered earlier.
    RkPtsRes_Init(table_);
    std::memset(static_cast<void*>(&g_params), 0, sizeof g_params);
    for (auto& row : g_params.fcs.sight) row.range = 5000.0f;
    RkAsmParamSt& a = mech_->asmp;
    a.asm_params = &g_params;
    for (int p : {0, 1, 2, 3, 5, 6}) a.asm_parts[p] = 1;
    a.left_hand_kind = 4;  // none
    a.special_kind = 0;    // orbit weapon core
    a.core_value[0] = 1000;
    RkCtrl_GetPartsExt(mech_)->kind = 17;
    std::memset(g_flagSearch, 0, sizeof g_flagSearch);
    std::memset(g_nextSearchFlag, 0, sizeof g_nextSearchFlag);
    std::memset(ComData, 0, sizeof ComData);
    weapon(0, 400.0f);  // the core's orbit weapon
  }
  void TearDown() override {
    RkInst_Init(1);
    GameKernelTest::TearDown();
  }
  // The parts table receives a pointer to the effect set, so low_ keeps the block for as long as
  // the fixture lives.
  void weapon(int row, float range) {
    partfix::EffectSet s;
    s.weapons = {partfix::weapon_record(0, range)};
    RkPtsRes_RegisterWsfx(table_, row, reinterpret_cast<_stSfxCombHead*>(low_.emplace_back(partfix::effect_set(s))));
  }
  // A right-hand weapon (position 0) and a left back weapon (position 2).
  void hand_and_back(float hand, float back) {
    mech_->asmp.asm_parts[12] = 1;
    weapon(5, hand);
    mech_->asmp.asm_parts[11] = 1;
    weapon(8, back);
  }
  // info holds one tactics group per weapon position. The returned pointer refers to ComData[0]
  // itself, so the next build overwrites what it shows.
  const stComData* build(int klass, std::vector<uint8_t> info = {0, 0, 0, 0, 0}) {
    AutoGenLogic_Init();
    AutoGenLogic_CreateComLogic(1, info.data(), klass);
    return reinterpret_cast<const stComData*>(ComData[0]);
  }
  // The offsets at bytes 12, 16 and 20 of the tree count from the tree's start and lead to the
  // nodes (16 bytes each), operations and weapons (128 bytes each).
  static const uint8_t* op(const stComData* d, int i) { return d->tree + i32(d->tree + 16) + 128 * i; }
  static const uint8_t* wep(const stComData* d, int j) { return d->tree + i32(d->tree + 20) + 128 * j; }
  static const uint8_t* node(const stComData* d, int i) { return d->tree + i32(d->tree + 12) + 16 * i; }
  RkPlayerSt* mech_ = nullptr;
  RkPartsResSt* table_ = nullptr;
  partfix::LowBlocks low_;
};

// Swapping the two ranges must swap the tactics, nearest first, while the weapon records stay in
// position order.
TEST_F(AutoGenLogicTest, TacticsFollowTheWeaponRanges) {
  struct Case {
    float hand, back;
    int first_pos, second_pos;
  };
  for (const Case c : {Case{150, 300, 0, 2}, Case{300, 150, 2, 0}}) {
    SCOPED_TRACE(c.hand);
    hand_and_back(c.hand, c.back);
    ps2_srand(7);
    const stComData* d = build(101, {1, 0, 3, 0, 0});
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(d->tree)), "ComEdit");
    // Six operations are three common ones, one tactic per weapon and the emergency escape. With
    // the root that makes 9 nodes, so operations start at 48 + 144 = 192, weapons at 960, and the
    // data ends at 1216.
    const int W = 2, O = 6;
    EXPECT_EQ(d->tree[34], O);
    EXPECT_EQ(d->tree[35], W);
    EXPECT_EQ(u16(d->tree + 32), W + O + 1);
    EXPECT_EQ(i32(d->tree + 12), 48);
    EXPECT_EQ(i32(d->tree + 16), 48 + 16 * 9);
    EXPECT_EQ(i32(d->tree + 20), 48 + 16 * 9 + 128 * O);
    EXPECT_EQ(i32(d->tree + 24), 48 + 16 * 9 + 128 * O + 128 * W);
    EXPECT_EQ(i32(d->tree + 28), i32(d->tree + 24));
    // The root's children in a row: six operation nodes, then the two weapon nodes.
    EXPECT_EQ(node(d, 0)[13], 0);
    EXPECT_EQ(node(d, 0)[12], 1);
    EXPECT_EQ(i32(node(d, 0) + 8), 1);
    for (int i = 1; i <= O + W; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(node(d, i)[13], i <= O ? 1 : 2);
      EXPECT_EQ(node(d, i)[15], i <= O ? i - 1 : i - O - 1);
      EXPECT_EQ(node(d, i)[14], i);
      // Offset 4 holds the index of the next sibling and 0 ends the row: node 6, the last
      // operation, links to weapon node 7, and node 8 holds 0.
      EXPECT_EQ(i32(node(d, i) + 4), i < O + W ? i + 1 : 0);
      EXPECT_EQ(i32(node(d, i) + 8), 0);
    }
    // Operations: common groups 0-2, the tactics in range order, the emergency escape.
    for (int g = 0; g < 3; ++g) EXPECT_EQ(op(d, g)[4], 16 + g);
    const int tactics_file[5] = {1, 2, 3, 4, 5};
    // The same values as the info bytes passed to build(). Position 2 has group 3, hence file tag
    // 4; with the back weapon at 150 that tactic comes first, before the hand's tag 2.
    const int group_of_pos[5] = {1, 0, 3, 0, 0};
    const int pos[2] = {c.first_pos, c.second_pos};
    const float range[2] = {c.first_pos == 0 ? c.hand : c.back, c.first_pos == 0 ? c.back : c.hand};
    for (int i = 0; i < 2; ++i) {
      const uint8_t* t = op(d, 3 + i);
      EXPECT_EQ(t[4], tactics_file[group_of_pos[pos[i]]]);
      EXPECT_EQ(t[1], 50);
      EXPECT_EQ(t[2], pos[i] == 0 ? 30 : 0);  // the hand weapon is raised without search flags
      EXPECT_EQ(t[3], 100);
      EXPECT_EQ(u16(t + 10), 600);
      EXPECT_EQ(u16(t + 12), 1200);
      EXPECT_EQ(f32(t + 48), range[i]);
      EXPECT_EQ(f32(t + 52), 150.0f);
      // The distance is drawn between 80% and 100% of the weapon range, 120 to 150 for a range of
      // 150. The factor 0.999 leaves room for float rounding at the lower end.
      EXPECT_GE(f32(t + 32), 0.8f * range[i] * 0.999f);
      EXPECT_LE(f32(t + 32), 1.0f * range[i]);
    }
    EXPECT_EQ(op(d, 5)[4], 42);
    // Weapon records keep the order of the positions.
    EXPECT_EQ(wep(d, 0)[0], 0);
    EXPECT_EQ(wep(d, 0)[25], 0);
    EXPECT_EQ(wep(d, 0)[2], 30);
    EXPECT_EQ(wep(d, 1)[0], 2);
    EXPECT_EQ(wep(d, 1)[2], 0);
    // Half the weapon's range, cut to an integer: 150 gives 75.
    EXPECT_EQ(u16(wep(d, 0) + 8), int(0.5f * c.hand));
  }
}

TEST_F(AutoGenLogicTest, ClassRanges) {
  hand_and_back(150, 300);
  struct Case {
    int code, delay_max;
    bool orbit;
  };
  // Code 55 must behave like code 100. Several seeds are tried because the limits apply to drawn
  // values, which a single seed could meet by luck.
  for (const Case c : {Case{100, 1, true}, Case{55, 1, true}, Case{101, 5, true}, Case{102, 9, false}}) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(testing::Message() << "code " << c.code << " seed " << seed);
      ps2_srand(seed);
      const stComData* d = build(c.code);
      for (uint8_t v : d->delay) EXPECT_LE(v, c.delay_max);
      EXPECT_EQ(d->eo_enabled, c.orbit ? 1 : 0);
      if (c.delay_max == 1) {
        EXPECT_EQ(d->snap_interval, 0);
        EXPECT_TRUE(d->react_dist >= 140 && d->react_dist < 180);
      } else {
        EXPECT_TRUE(d->snap_interval >= 2 && d->snap_interval < 10);
      }
      EXPECT_EQ(d->purge_chance, 100);
      EXPECT_EQ(d->lau[0], 0);  // no left hand: blade settings
      EXPECT_EQ(d->lau[4], 20);
      // The orbit range is drawn from the top 15% of the weapon's 400, and it is filled in even
      // for code 102, where the orbit weapon is disabled.
      EXPECT_TRUE(d->eo_range <= 400 && d->eo_range > 340);
      EXPECT_EQ(d->eo_energy, 20);
    }
  }
  // The over-boost core has no orbit-weapon settings.
  mech_->asmp.special_kind = 1;
  const stComData* d = build(100);
  EXPECT_EQ(d->eo_enabled, 0);
  // The builds above left a range over 340 here, so 0 also shows that a build does not keep old
  // values.
  EXPECT_EQ(d->eo_range, 0);
  // A core with neither: the orbit settings without a weapon get no range.
  mech_->asmp.special_kind = 2;
  RkPtsRes_RegisterWsfx(table_, 0, nullptr);
  d = build(101);
  EXPECT_EQ(d->eo_enabled, 1);
  EXPECT_EQ(d->eo_range, 0);
}

TEST_F(AutoGenLogicTest, ExactDrawTotalOfOneClassOneMech) {
  mech_->asmp.asm_parts[12] = 1;
  weapon(5, 200);
  // Called directly instead of through build(), so that the initialisation falls outside the probe
  // and only the draws of CreateComLogic are counted.
  AutoGenLogic_Init();
  ps2_srand(3);
  spellfix::DrawProbe probe;
  const uint8_t info[5] = {};
  AutoGenLogic_CreateComLogic(1, info, 101);
  // Raise 1, common 3, weapon 12, tactics 4, emergency 1, thresholds 7, delays 12, orbit 4,
  // blade 6.
  EXPECT_EQ(probe.draws(), 50);
}

TEST_F(AutoGenLogicTest, OpenCasesAndDamagedGroupFiles) {
  LogCapture log;
  struct Case {
    const char* what;
    uint8_t raise_byte, raise_pos, info0;
    bool hand_row;
    int weapons, raised_min;  // weapon count and minimum value of the hand's tactics
  };
  // An unusable raise byte or tactics group is logged and replaced by a default, the hand raised
  // to 30 or group 0. Position 7 matches no weapon, so nothing is raised.
  for (const Case c : {Case{"raise byte without a choice", 0x08, 0, 0, true, 1, 30},
                       Case{"raise position 7", 0x01, 7, 0, true, 1, 0},
                       Case{"tactics group 9", 0, 0, 9, true, 1, 30},
                       Case{"hand part without a weapon", 0, 0, 0, false, 0, 0}}) {
    SCOPED_TRACE(c.what);
    log.clear();
    // Drops row 5 of the case before; otherwise the last case would still find a hand weapon. Row
    // 0 has to be registered again for the same reason.
    RkPtsRes_Init(table_);
    weapon(0, 400);
    mech_->asmp.asm_parts[12] = 1;
    if (c.hand_row) weapon(5, 200);
    g_nextSearchFlag[4] = c.raise_byte;
    g_nextSearchFlag[10] = c.raise_pos;
    const stComData* d = build(100, {c.info0, 0, 0, 0, 0});
    ASSERT_EQ(d->tree[35], c.weapons);
    // Three common operations and the emergency escape are present even without weapons, so O is 5
    // with the hand weapon and 4 without it.
    const int O = c.weapons + 4;
    if (c.weapons) {
      EXPECT_EQ(op(d, 3)[2], c.raised_min);
      EXPECT_EQ(op(d, 3)[4], 1);  // group 0
    } else {
      EXPECT_EQ(i32(node(d, O) + 4), 0);  // the last operation node ends the list
    }
    if (c.raise_byte || c.info0) {
      EXPECT_FALSE(log.starting("autogen: ").empty());
    }
  }
  // A count of 0 gives the first record without a draw; a count beyond the file is cut.
  open_game_disc(group_files({{2016, group_file(2016, 3, 0)}, {2017, group_file(2017, 2, 99)}}));
  for (unsigned seed = 1; seed <= 10; ++seed) {
    ps2_srand(seed);
    const stComData* d = build(100);
    EXPECT_EQ(op(d, 0)[5], 0);
    EXPECT_LT(op(d, 1)[5], 2);
  }
  // A missing group file gives empty operations.
  open_game_disc({});
  const stComData* d = build(100);
  // The previous build left tag 16 in this byte, so 0 shows that the operation was emptied and not
  // left over.
  EXPECT_EQ(op(d, 0)[4], 0);
}

// Kind 3 with a weapon in row 6 fills position 1. The launcher distance starts at the weapon's
// range of 250 and gains less than 20.
TEST_F(AutoGenLogicTest, LaserGunLauncherSettings) {
  mech_->asmp.left_hand_kind = 3;
  weapon(6, 250);
  ps2_srand(4);
  const stComData* d = build(102);
  EXPECT_EQ(i32(d->lau), 2);
  EXPECT_TRUE(u16(d->lau + 6) >= 250 && u16(d->lau + 6) < 270);
  EXPECT_TRUE(d->lau[8] >= 50 && d->lau[8] < 100);
  EXPECT_TRUE(d->lau[10] >= d->lau[9] && d->lau[10] < d->lau[9] + 5);
  EXPECT_EQ(d->tree[35], 1);  // the laser gun's weapon (position 1)
  EXPECT_EQ(wep(d, 0)[0], 1);
}

// Passes a generated tree to the code that reads it: ComInit must find the same six operations and
// two weapons that the tactics test reads from the bytes.
TEST_F(AutoGenLogicTest, BuiltTreeSetsUpTheFirstSlot) {
  static StModel body;
  hand_and_back(150, 300);
  build(101);
  mech_->body = &body;
  mech_->eye_handle = 0xFF;
  Com_Reset();
  const stComInfo* c = ComInit(0, 0, mech_);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->op_num, 6);
  EXPECT_EQ(c->wep_num, 2);
  Com_Reset();
}

// EXPECT_EXIT runs the build in a child process, so the exit with code 70 does not end the test
// run and the fixture can be used again for the second case.
TEST_F(AutoGenLogicTest, ShieldLeftHandStopsAtItsUnportedSetUp) {
  mech_->asmp.left_hand_kind = 2;
  EXPECT_EXIT(build(100), testing::ExitedWithCode(70), "__AutoGenLogic_SetBasisParam_LauShield");
  RkCtrl_GetPartsExt(mech_)->kind = 9;
  // Back to no left hand; with kind 2 still set, the build could stop at the left-hand shield and
  // not at the side shield.
  mech_->asmp.left_hand_kind = 4;
  EXPECT_EXIT(build(100), testing::ExitedWithCode(70), "__AutoGenLogic_SetBasisParam_ExSideShield");
}

}  // namespace
