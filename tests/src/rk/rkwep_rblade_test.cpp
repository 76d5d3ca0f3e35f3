// The arm blade: the swing's stages and hit window, the collision segment along the blade, what
// its hits reach (and what they must not), once-per-swing accounting, and control switched off.
#include "src/rk/rkwep_rblade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "src/com/comtg.h"
#include "src/main/memm.h"
#include "src/stage/stage.h"
#include "tests/support/enemy_rig.h"
#include "src/main/myinfo.h"
#include "src/rk/rkctrl_frame.h"
#include "src/sound/sndse.h"
#include "tests/support/anim_rig.h"
#include "tests/support/combat_record.h"
#include "tests/support/rk_blade_fixture.h"
#include "tests/support/magic_rig.h"
#include "tests/support/rk_rig.h"

namespace {

RkRig rig, other;
alignas(16) RkPlayerParamSt g_parts;
alignas(16) uint8_t g_launch[64];
RkLegRowSt g_leg;
StModel g_chr, g_objects[10], g_blade;
ObjectSt g_blade_object;
StModel& g_object = g_objects[9];

constexpr uint16_t FIRE = K(6), LEFT_FIRE = K(7), CHANGE = K(4);

class ArmBlade : public ::testing::Test {
 protected:
  void SetUp() override {
    magicfix::pool_begin();
    DF_SND2_Reset();
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    bladefix::fresh_manager();
    other.init(1);
    other.body.kind = MODEL_KIND_MECH;
    rig.init(0);
    m()->input_free = 1;
    std::memset(static_cast<void*>(&g_parts), 0, sizeof g_parts);
    m()->asmp.asm_params = &g_parts;
    m()->asmp.right_hand_kind = 3;
    window(5, 7);
    reach(2.0f);
    _weapon_st* w = &m()->asmp.weapon[0];
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    w->part_id = 11003;
    w->kind = WEP_KIND_ARM_BLADE;
    w->ammo = w->magazine = 100;
    w->spell_index = -1;
    w->launch = g_launch;
    bladefix::set_damage(g_launch + 4, 300);
    m()->asmp.weapon_count = 1;
    RkWep_InitAllWeapons(m());
    RkWep_EquipWeapon(m(), 0);
    bladefix::tip(m()->obj_mtx[RKRB_TIP_MATRIX], 0.0f, -10.0f, 0.0f);
    g_chr = StModel{};
    g_chr.kind = MODEL_KIND_CHARACTER;
    for (StModel& o : g_objects) o = StModel{}, o.kind = MODEL_KIND_OBJECT;
    Obj = g_objects;
    STAGE_ModelNum[MODEL_KIND_OBJECT] = 10;
    EnemySt* e = enemyfix::install(1, {&g_chr});
    enemyfix::data(0).armour = 1000;
    e->hp = 1000;
    Memm_InitGeneralBuffer();
    Com_Dmg_Init();
  }
  void TearDown() override {
    Obj = nullptr;
    STAGE_ModelNum[MODEL_KIND_OBJECT] = 0;
    enemyfix::clear();
    Com_Dmg_Reset();
    s_mng = nullptr;
  }
  static RkPlayerSt* m() { return rig.m; }
  static uint8_t stage() { return m()->weapon_sel[WEP_SEL_RBLADE]; }
  static const RkBladeSlotSt& hit_slot() { return RkCtrl_GetEffect(m())->blade[RKRB_EFFECT_SLOT]; }
  static void window(uint16_t a, uint16_t b) {
    m()->asmp.leg_row = &g_leg;
    std::memcpy(g_leg.b + 50, &a, 2);
    std::memcpy(g_leg.b + 52, &b, 2);
  }
  static void reach(float r) {
    RkBladeValuesSt v{};
    v.reach = r;
    bladefix::write_values(&g_parts.arm_right, RK_BLADE_VALUES_ARM_RIGHT, v);
  }
  static void frame(uint16_t held, int swing_frame) {
    rig.body.objects.get()[3].frame = uint16_t(swing_frame);
    rig.state(held);
    RkWep_Exec(m());
  }
  // Triggers a swing and plays it up to the given swing frame; the most objects alive at once.
  static int swing_to(int last) {
    frame(FIRE, 0);
    int most = 0;
    for (int f = 1; f <= last; ++f) {
      frame(0, f);
      most = std::max(most, bladefix::live_objects());
    }
    return most;
  }
};

TEST_F(ArmBlade, TheSegmentLivesOnlyInTheWindowAndOnlyWithReach) {
  struct Case {
    const char* name;
    float reach;
    uint16_t start, end;
    int objects;
  };
  for (const Case c : {Case{"reach", 2.0f, 5, 7, 1}, Case{"zero reach", 0.0f, 5, 7, 0},
                       Case{"negative reach", -3.0f, 5, 7, 0}, Case{"start after end", 2.0f, 7, 5, 0}}) {
    SCOPED_TRACE(c.name);
    bladefix::fresh_manager();
    reach(c.reach);
    window(c.start, c.end);
    EXPECT_EQ(swing_to(12), c.objects);
    // The swing plays out either way.
    EXPECT_EQ(stage(), RKRB_IDLE);
    EXPECT_EQ(bladefix::live_objects(), 0);
    EXPECT_EQ(hit_slot().id, -1);
  }
}

TEST_F(ArmBlade, SegmentRunsAlongTheBladeAndStopsAtTheFeet) {
  swing_to(5);
  ASSERT_EQ(stage(), RKRB_WINDOW);
  ASSERT_GE(hit_slot().id, 0);
  const CollObjSt& o = bladefix::manager().obj[hit_slot().id];
  EXPECT_EQ(o.owner, (COLL_OWNER_MECH << 12) | 0);
  EXPECT_FLOAT_EQ(o.pos[1], -10.0f);
  EXPECT_FLOAT_EQ(o.dir[1], -1.0f);  // against the axis: upwards
  EXPECT_FLOAT_EQ(o.length, 4.0f);
  // A blade pointing down from above the feet ends at their level.
  m()->obj_mtx[RKRB_TIP_MATRIX].local[1][1] = -1.0f;
  frame(0, 6);
  EXPECT_FLOAT_EQ(o.dir[1], 1.0f);
  EXPECT_FLOAT_EQ(o.length, 4.0f);
  m()->obj_mtx[RKRB_TIP_MATRIX].local[3][1] = -1.0f;
  frame(0, 6);
  EXPECT_FLOAT_EQ(o.length, 1.0f);
}

TEST_F(ArmBlade, EveryHitLandsButTheSwingCountsOnce) {
  CombatRecordOn record;
  m()->asmp.asm_parts[12] = 11003;  // the right arm part is the blade
  swing_to(5);
  ASSERT_GE(hit_slot().id, 0);
  rkrb_Of(m())->hit_magic = &magicfix::def(5);  // a hit spark of the global table
  const int sounds = DF_SND2_CallCounts().point;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bladefix::hit(hit_slot(), &g_chr, COLL_HIT_CHR | 0), 1);
  // Each hit reaches the enemy as a damage event from mech 0.
  EXPECT_LT(Enemy[0].hp, 1000);
  ASSERT_EQ(s_ComtgEvMng.count, 3);
  EXPECT_EQ(s_ComtgEvMng.buf.get()[0].victim_kind, 3);
  EXPECT_EQ(s_ComtgEvMng.buf.get()[0].attacker, 0);
  EXPECT_EQ(magicfix::requests(5).size(), 3u);
  EXPECT_EQ(s_CombatRecord.weapon[0].id, 11003);
  EXPECT_EQ(s_CombatRecord.weapon[0].hits, 1u);
  EXPECT_EQ(DF_SND2_CallCounts().point - sounds, 1);
  EXPECT_TRUE(m()->state & RK_STATE_HIT);
  // A stage object takes the map hit: the blade's damage, the mech as its hitter.
  g_object.durability = 1000;
  EXPECT_EQ(bladefix::hit(hit_slot(), &g_object, (MODEL_KIND_OBJECT << 28) | (3 << 24) | 9), 1);
  EXPECT_EQ(g_object.durability, 700);
  EXPECT_EQ(g_object.hit_kind, 2);  // a mech
  EXPECT_EQ(g_object.hit_detail, 0);
  // A kill by the blade is counted as a blade kill.
  Enemy[0].hp = 1;
  bladefix::hit(hit_slot(), &g_chr, COLL_HIT_CHR | 0);
  EXPECT_EQ(s_CombatRecord.kills[0], 1u);
  EXPECT_EQ(GetBladeKill(), 1);
  // The next swing counts again.
  frame(0, 8);
  EXPECT_EQ(hit_slot().hit_flags, 0);
}

TEST_F(ArmBlade, HitsOfTheWrongKindOrOutOfRangeTouchNothing) {
  swing_to(5);
  ASSERT_GE(hit_slot().id, 0);
  struct Case {
    const char* name;
    void* what;
    int32_t code;
  };
  const Case cases[] = {
      {"mech index beyond the four", &other.body, COLL_HIT_MECH | 7},
      {"mech code on a character model", &g_chr, COLL_HIT_MECH | 1},
      {"mech code on another mech's model", &other.body, COLL_HIT_MECH | 2},
      {"character code on a mech model", &other.body, COLL_HIT_CHR | 0},
      {"map code on a model of another kind", &g_chr, int32_t((MODEL_KIND_OBJECT << 28) | 9)},
      {"another collision object", &g_object, COLL_HIT_OBJ | 4},
      {"nothing hit", nullptr, COLL_HIT_CHR | 0},
  };
  for (const Case& c : cases) EXPECT_EQ(bladefix::hit(hit_slot(), c.what, c.code), 0) << c.name;
  EXPECT_FALSE(m()->state & RK_STATE_HIT);
}

TEST_F(ArmBlade, LeftTriggerHeldIgnoresTheTrigger) {
  frame(FIRE | LEFT_FIRE, 0);
  EXPECT_EQ(stage(), RKRB_IDLE);
  frame(0, 0);
  frame(FIRE, 0);
  EXPECT_EQ(stage(), RKRB_STARTED);
}

TEST_F(ArmBlade, NoReleaseMidSwing) {
  frame(FIRE, 0);
  ASSERT_EQ(stage(), RKRB_STARTED);
  EXPECT_EQ(RkWep_ReleaseWeapon(0, 0), 0);
  swing_to(12);
  ASSERT_EQ(stage(), RKRB_IDLE);
  EXPECT_EQ(RkWep_ReleaseWeapon(0, 0), 1);
}

TEST_F(ArmBlade, AChangeWaitsForTheBladesReleaseMotionToEnd) {
  // The blade's model: motions 1 equip, 2 release, 3 swing; a second weapon in slot 1.
  animfix::Motions motions;
  g_blade = StModel{};
  g_blade_object = ObjectSt{};
  g_blade.objects = &g_blade_object;
  g_blade.obj_num = 1;
  ASSERT_TRUE(motions.give(&g_blade, {animfix::scripted_end(1), animfix::scripted_end(4), animfix::scripted_end(4),
                                      animfix::scripted_end(4)}));
  m()->part_model[5] = &g_blade;
  _weapon_st* b = &m()->asmp.weapon[0];
  b->anim[0] = 1, b->anim[1] = 2, b->anim[2] = 3;
  _weapon_st* other_weapon = &m()->asmp.weapon[1];
  std::memset(static_cast<void*>(other_weapon), 0, sizeof *other_weapon);
  other_weapon->kind = 3;  // a kind without handlers: nothing of its own to wait for
  other_weapon->position = 1;
  other_weapon->ammo = 10;
  m()->asmp.weapon_count = 2;
  RkWep_InitAllWeapons(m());
  RkWep_EquipWeapon(m(), 0);
  _rk_weaponctrl* blade = &m()->weapon[0];
  auto step = [](uint16_t held) {
    rig.state(held);
    RkWep_SelectWeapon(m());
    RkWep_Exec(m());
  };
  auto selected = [] { return m()->weapon_sel[WEP_SEL_SELECTED]; };
  for (int f = 0; f < 60 && !RkWep_IsAnimEnd(blade, 1); ++f) step(0);
  ASSERT_TRUE(RkWep_IsAnimEnd(blade, 1));
  // The first change puts the blade away: its release motion starts.
  step(CHANGE);
  ASSERT_EQ(selected(), 1);
  ASSERT_EQ(g_blade.objects.get()[0].motion, 2);
  step(0);
  // The second, asked for while the release motion plays, waits for its end and not a frame longer.
  ASSERT_FALSE(RkWep_IsAnimEnd(blade, 2));
  step(CHANGE);
  EXPECT_EQ(m()->weapon_sel[WEP_SEL_CHANGE], 1);
  EXPECT_EQ(selected(), 1);
  int held_back = 1;
  for (int f = 0; f < 60 && selected() == 1; ++f) {
    const bool ended = RkWep_IsAnimEnd(blade, 2) != 0;
    step(0);
    ASSERT_EQ(selected(), ended ? 0 : 1) << f;
    if (!ended) ++held_back;
  }
  EXPECT_EQ(selected(), 0);
  EXPECT_EQ(m()->weapon_sel[WEP_SEL_CHANGE], 0);
  EXPECT_GE(held_back, 5);
}

TEST_F(ArmBlade, ControlOffMidSwingRemovesTheSegmentAndRestoresTheGroups) {
  swing_to(5);
  ASSERT_EQ(bladefix::live_objects(), 1);
  const ObjectSt* o = rig.body.objects.get();
  EXPECT_EQ(o[3].group_bits, 32);
  EXPECT_EQ(o[10].group_bits, 32);
  RK_SetControl(m(), 0);
  EXPECT_EQ(bladefix::live_objects(), 0);
  EXPECT_EQ(hit_slot().id, -1);
  EXPECT_EQ(o[3].group_bits, 3);
  EXPECT_EQ(o[4].group_bits, 3);
  EXPECT_EQ(o[6].group_bits, 8);  // the lowered shield's group
  EXPECT_EQ(o[10].group_bits, 5);
}

}  // namespace
