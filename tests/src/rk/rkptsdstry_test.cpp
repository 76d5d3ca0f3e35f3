// Carried-part destruction: destroy information from the part blocks, the hit zones around the
// mech, the durability loss of a hit and the removal of a part brought to 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "src/rk/rkasm.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkptsdstry.h"
#include "src/stage/item.h"
#include "tests/support/magic_rig.h"
#include "tests/support/rk_rig.h"

namespace {

RkRig rig;
// The part blocks and the gun model are globals because the mech keeps pointers to them between
// setup and the hits.
alignas(16) RkPlayerParamSt g_parts;
alignas(16) StModel g_gun;
float g_saved[ASMPARAM_ENTRIES];
// Positions of carried parts, used as the index into both asm_parts and part.
constexpr int POS_BACK_R = 10, POS_BACK_L = 11, POS_ARM_R = 12, POS_ARM_L = 13;

// Release callback for the test weapon: it does nothing and answers 1, so the weapon itself raises
// no objection to its removal.
int release_ok(RkPlayerSt*, _rk_weaponctrl*) { return 1; }

// Writes the two numbers by byte offset, because the blocks passed in have different types but
// share these offsets. It must run before RkPtsDstry_Init, which takes the durability from the
// block.
void set_part(void* block, int32_t durability, int32_t value) {
  std::memcpy(static_cast<uint8_t*>(block) + RK_PART_DURABILITY_AT, &durability, 4);
  std::memcpy(static_cast<uint8_t*>(block) + RK_PART_DESTROY_VALUE_AT, &value, 4);
}

class RkPtsDstry : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(g_saved, g_asmparam, sizeof g_saved);
    // The parameter table is global, so it is saved, cleared and restored in TearDown. The values
    // 3, 5, 6, 7 and 8 occur once each, which lets a loss show which entry divided it.
    std::memset(g_asmparam, 0, sizeof g_asmparam);
    g_asmparam[151] = 2.0f;
    g_asmparam[152] = 3.0f;
    g_asmparam[153] = 2.0f;
    g_asmparam[154] = 5.0f;
    g_asmparam[155] = 6.0f;
    g_asmparam[156] = 7.0f;
    g_asmparam[157] = 8.0f;
    magicfix::pool_begin();
    DF_ITM_Init();
    rig.init();
    m = rig.m;
    // The height sets the limit of the low zone: at 10, a hit below 4 counts as low.
    m->height = 10.0f;
    std::memset(static_cast<void*>(&g_parts), 0, sizeof g_parts);
    g_parts.legs.b.c.kind2 = 1;
    m->asmp.asm_params = &g_parts;
    // A gun in the right hand, a weapon on each back, a shield in the left hand.
    set_part(&g_parts.arm_right, 1000, 77);
    set_part(&g_parts.back[0], 500, 1);
    set_part(&g_parts.back[1], 600, 2);
    set_part(&g_parts.arm_left, 700, 3);
    m->asmp.asm_parts[POS_ARM_R] = 1;
    m->asmp.part[POS_ARM_R] = &g_parts.arm_right.c;
    m->asmp.asm_parts[POS_BACK_R] = 2;
    m->asmp.part[POS_BACK_R] = &g_parts.back[0].c;
    m->asmp.asm_parts[POS_BACK_L] = 3;
    m->asmp.part[POS_BACK_L] = &g_parts.back[1].c;
    m->asmp.asm_parts[POS_ARM_L] = 4;
    m->asmp.part[POS_ARM_L] = &g_parts.arm_left.c;
    // Hand kind 0 has its destroy information among the carried parts, kind 2 is a shield whose
    // information comes from rkshield_GetDestroyInfo, and for kind 4 both hand getters answer
    // null.
    m->asmp.right_hand_kind = 0;
    m->asmp.left_hand_kind = 2;
    _weapon_st& w = m->asmp.weapon[0];
    w = _weapon_st{};
    // The weapon is tied to the right-hand part by the same id, 1. The same model is also put in
    // part_model[5], so the removal can be seen in both places.
    w.part_id = 1;
    w.position = 0;
    w.mount = 1;
    m->asmp.weapon_count = 1;
    m->weapon[0].params = &w;
    m->weapon[0].on_release = release_ok;
    m->weapon[0].effect = 255;
    g_gun = StModel{};
    m->weapon[0].model[0] = &g_gun;
    m->part_model[5] = &g_gun;
    block = &m->inst->parts_destroy;
    ASSERT_EQ(RkPtsDstry_Init(block, m), 1);
  }
  void TearDown() override {
    std::memcpy(g_asmparam, g_saved, sizeof g_saved);
  }
  // Sends one hit at the mech. Up is negative y, hence the sign on height; the default of 8 is
  // above the low zone, so direction alone picks the part unless a test lowers it.
  int hit(int strength, float dx, float dz, float height = 8.0f, int type = 0) {
    const RkDamageSt d{0, 0, 0, uint8_t(strength)};
    const float dir[4] = {dx, 0.0f, dz, 0.0f};
    const float pos[4] = {0.0f, -height, 0.0f, 1.0f};
    return RkPtsDstry_HitAttack(block, &d, dir, pos, type);
  }
  RkPlayerSt* m = nullptr;
  void* block = nullptr;
};

// Each information block starts with durability equal to full, and self points back to the block.
// The extension getter answers null because setup gives the mech no such part.
TEST_F(RkPtsDstry, InitFillsEveryCarriedPartAndTheGettersFollowTheTypes) {
  const RkDestroyInfoSt* r = RkPtsDstry_GetRightHandDestroyInfo(m);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->durability, 1000);
  EXPECT_EQ(r->full, 1000);
  EXPECT_EQ(r->value, 77u);
  EXPECT_EQ(r->self.get(), r);
  EXPECT_EQ(RkPtsDstry_GetRightBackDestroyInfo(m)->durability, 500);
  EXPECT_EQ(RkPtsDstry_GetLeftBackDestroyInfo(m)->durability, 600);
  EXPECT_EQ(RkPtsDstry_GetLeftHandDestroyInfo(m), rkshield_GetDestroyInfo(m));
  EXPECT_EQ(RkPtsDstry_GetLeftHandDestroyInfo(m)->durability, 700);
  EXPECT_EQ(RkPtsDstry_GetExtentionDestroyInfo(m), nullptr);  // none carried
  m->asmp.right_hand_kind = 4;
  m->asmp.left_hand_kind = 4;
  EXPECT_EQ(RkPtsDstry_GetRightHandDestroyInfo(m), nullptr);
  EXPECT_EQ(RkPtsDstry_GetLeftHandDestroyInfo(m), nullptr);
  EXPECT_EQ(RkPtsDstry_Init(nullptr, m), 0);
}

TEST_F(RkPtsDstry, ZonesByDirectionAndHeight) {
  struct Case {
    float dx, dz, height;
    int zone;
  } cases[] = {
      {0.0f, 1.0f, 8.0f, RKPD_ZONE_FRONT},    {0.17f, 0.985f, 8.0f, RKPD_ZONE_FRONT},
      {0.0f, -1.0f, 8.0f, RKPD_ZONE_BACK},    {-0.6f, 0.8f, 8.0f, RKPD_ZONE_FRONT_L},
      {0.6f, 0.8f, 8.0f, RKPD_ZONE_FRONT_R},  {-1.0f, 0.0f, 8.0f, RKPD_ZONE_SIDE_L},
      {1.0f, 0.1f, 8.0f, RKPD_ZONE_SIDE_R},   {-0.6f, -0.8f, 8.0f, RKPD_ZONE_BACK_L},
      {0.6f, -0.8f, 8.0f, RKPD_ZONE_BACK_R},  {0.6f, 0.8f, 3.9f, RKPD_ZONE_LOW},
      {0.6f, 0.8f, 4.0f, RKPD_ZONE_FRONT_R},  {0.0f, 0.0f, 8.0f, RKPD_ZONE_LOW},
  };
  for (const Case& c : cases) {
    const float dir[4] = {c.dx, 0.0f, c.dz, 0.0f};
    const float pos[4] = {0.0f, -c.height, 0.0f, 1.0f};
    EXPECT_EQ(rkptsdstry_Zone(m, dir, pos), c.zone) << c.dx << " " << c.dz << " " << c.height;
  }
  const float pos[4] = {0.0f, -8.0f, 0.0f, 1.0f};
  EXPECT_EQ(rkptsdstry_Zone(m, nullptr, pos), RKPD_ZONE_LOW);
}

TEST_F(RkPtsDstry, FrontBackAndLowHitsNeverTouchCarriedParts) {
  // These zones answer 0, meaning the hit was not taken by a carried part, and the three
  // durabilities checked afterwards stay as set.
  EXPECT_EQ(hit(50, 0.0f, 1.0f), 0);
  EXPECT_EQ(hit(50, 0.0f, -1.0f), 0);
  EXPECT_EQ(hit(50, 0.6f, 0.8f, 2.0f), 0);
  EXPECT_EQ(RkPtsDstry_GetRightHandDestroyInfo(m)->durability, 1000);
  EXPECT_EQ(RkPtsDstry_GetRightBackDestroyInfo(m)->durability, 500);
  EXPECT_EQ(RkPtsDstry_GetLeftBackDestroyInfo(m)->durability, 600);
  // Carried parts that cannot be shot off, and hits without strength.
  m->special |= RK_SPECIAL_NO_DESTROY_PARTS;
  EXPECT_EQ(hit(50, 0.6f, 0.8f), 0);
  m->special = 0;
  EXPECT_EQ(hit(0, 0.6f, 0.8f), 0);
  EXPECT_EQ(RkPtsDstry_GetRightHandDestroyInfo(m)->durability, 1000);
}

TEST_F(RkPtsDstry, LossFollowsTheFormulaByLegType) {
  // The first case in numbers: v = 5 x 10 = 50, so 2 x 2500 - 1000 x 50 = -45000; the root of
  // 45000 is about 212.1, and divided by 2 the loss is about 106.1. Quad, tank and hover legs
  // bring their own divisor, while for a biped kind2 chooses it, and kind2 2 leaves the root
  // undivided.
  struct Case {
    int leg, kind2, strength, durability;
    float f;
  } cases[] = {
      {RK_LEG_BIPED, 1, 5, 1000, 2.0f}, {RK_LEG_BIPED, 7, 5, 1000, 3.0f}, {RK_LEG_BIPED, 5, 9, 200, 5.0f},
      {RK_LEG_BIPED, 2, 5, 1000, 1.0f}, {RK_LEG_QUAD, 1, 5, 1000, 6.0f},  {RK_LEG_TANK, 1, 5, 1000, 7.0f},
      {RK_LEG_HOVER, 1, 5, 1000, 8.0f},
      // Strength 1 against a very durable part: the absolute value keeps the root real.
      {RK_LEG_BIPED, 1, 1, 30000, 2.0f},
  };
  for (const Case& c : cases) {
    m->asmp.leg_type = uint8_t(c.leg);
    g_parts.legs.b.c.kind2 = uint8_t(c.kind2);
    const float v = float(c.strength) * 10.0f;
    const float want = std::sqrt(std::fabs(v * v * 2.0f - float(c.durability) * v)) / c.f;
    const float got = rkptsdstry_Loss(m, c.strength, c.durability);
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_FLOAT_EQ(got, want) << c.leg << " " << c.kind2;
  }
  // Applied to the right-hand gun: truncated.
  m->asmp.leg_type = RK_LEG_BIPED;
  g_parts.legs.b.c.kind2 = 1;
  EXPECT_EQ(hit(5, 0.6f, 0.8f), 1);
  const float want = 1000.0f - std::sqrt(std::fabs(2500.0f * 2.0f - 1000.0f * 50.0f)) / 2.0f;
  // 1000 - 106.07 = 893.93 is stored as 893.
  EXPECT_EQ(RkPtsDstry_GetRightHandDestroyInfo(m)->durability, int(want));
  EXPECT_EQ(m->asmp.weapon[0].position, 0);  // still carried
}

TEST_F(RkPtsDstry, APartBroughtToZeroIsDestroyedWithoutAnItem) {
  // Ten points are left against strength 100, whose loss runs into the hundreds, so the stored
  // value stops at 0 instead of going negative.
  RkPtsDstry_GetRightHandDestroyInfo(m)->durability = 10;
  EXPECT_EQ(hit(100, 0.6f, 0.8f), 1);
  EXPECT_EQ(RkPtsDstry_GetRightHandDestroyInfo(m)->durability, 0);
  // The removal empties the weapon position, clears the part model and hides the gun. One effect
  // 131 is requested with an attach pointer, and the item states stay 0, so nothing is dropped to
  // pick up.
  EXPECT_EQ(m->asmp.weapon[0].position, WEP_POS_EMPTIED);
  EXPECT_EQ(m->part_model[5].get(), nullptr);
  EXPECT_TRUE(g_gun.disp_flags & MODEL_DISP_HIDDEN);
  for (uint8_t s : ItemStat) EXPECT_EQ(s, 0);
  ASSERT_EQ(magicfix::requests(131).size(), 1u);
  EXPECT_EQ(magicfix::requests(131)[0]->flags, 0x84);
  EXPECT_NE(magicfix::requests(131)[0]->attach.get(), nullptr);
  // Already destroyed: the hit is absorbed and nothing more happens.
  magicfix::drop_emitters();
  EXPECT_EQ(hit(100, 0.6f, 0.8f), 1);
  EXPECT_TRUE(magicfix::requests(131).empty());
}

TEST_F(RkPtsDstry, ARemovalThatRefusesKeepsTheDurability) {
  // The left-hand shield has no model: its removal refuses.
  RkDestroyInfoSt* l = RkPtsDstry_GetLeftHandDestroyInfo(m);
  l->durability = 5;
  // Front left reaches the left hand. The hit still counts as taken and returns 1, but a refused
  // removal leaves the 5 in place instead of storing 0.
  EXPECT_EQ(hit(100, -0.6f, 0.8f), 1);
  EXPECT_EQ(l->durability, 5);
  // A back hit whose group has no weapon slot stores 0.
  RkDestroyInfoSt* b = RkPtsDstry_GetLeftBackDestroyInfo(m);
  b->durability = 5;
  EXPECT_EQ(hit(100, -0.6f, -0.8f), 1);
  EXPECT_EQ(b->durability, 0);
}

}  // namespace
