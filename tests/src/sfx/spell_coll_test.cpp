// Projectiles in flight through real collision objects: the collision update calls the Hit
// program of the projectile's kind with what it touched and the hit code, never the owner's own
// model, and a Hit program that resolves a map contact damages the wall where it was hit.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "src/collision/coll.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/sfx/spell.h"
#include "src/sfx/spell_maphit.h"
#include "tests/support/coll_rig.h"
#include "tests/support/spell_rig.h"

namespace {

using collfix::CollScene;

constexpr int KIND = 4;
// Definitions live in globals: the pool keeps 32-bit pointers to them.
alignas(16) _spell2_data_st g_def;

// A projectile of KIND from (x, -10, 0) along +z, 200 a frame, with its standard collision object.
_spell2* shot(float x, int ownerType, int owner) {
  const float pos[4] = {x, -10, 0, 1};
  _spell2* s = DF_SPELL2_AppearSpellPtr(&g_def, ownerType, owner, nullptr, nullptr, nullptr, pos, nullptr, nullptr,
                                        nullptr, nullptr, 0, 0);
  if (!s) return nullptr;
  const float dir[4] = {0, 0, 1, 0};
  std::memcpy(s->dir, dir, sizeof dir);
  s->speed = 200;
  EXPECT_GE(collfix::projectile_object(s), 0);
  return s;
}

std::vector<spellfix::SpellCall> hits() {
  std::vector<spellfix::SpellCall> out;
  for (const auto& c : spellfix::calls())
    if (c.what == 'H') out.push_back(c);
  return out;
}

class SpellColl : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_ = std::make_unique<CollScene>();
    spellfix::pool_begin();
    g_def = spellfix::def(KIND);
    FRAME = 1;
  }
  void TearDown() override {
    scene_.reset();
  }
  std::unique_ptr<CollScene> scene_;
};

TEST_F(SpellColl, TheUpdateCallsTheKindsHitProgramWithWhatWasTouched) {
  StModel* mech = scene_->mech(0, 0, 50);
  StModel* chr0 = scene_->chr(0, 40, 50);
  scene_->chr(1, -40, 50);
  const uint32_t wall_code = uint32_t{CollScene::kWallAttr} << 24 | uint32_t{MODEL_KIND_MAP} << 28;
  struct Case {
    const char* name;
    float x;
    int ownerType, owner;
    void* touched;
    uint32_t code;
  } cases[] = {
      {"a character in the way", 40, 0, SPELL_OWNER_NONE, chr0, 0x30000000u},
      {"a mech in the way", 0, 0, SPELL_OWNER_NONE, mech, 0x40000000u},
      {"the owning mech is passed: the wall", 0, 2, 0, scene_->wall(), wall_code},
      {"the owning enemy is passed: the wall", -40, 1, 1, scene_->wall(), wall_code},
  };
  std::vector<_spell2*> slots;
  for (const Case& c : cases) {
    slots.push_back(shot(c.x, c.ownerType, c.owner));
    ASSERT_NE(slots.back(), nullptr) << c.name;
  }
  ASSERT_EQ(DF_COLL_Update(), 0);
  const auto h = hits();
  ASSERT_EQ(h.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The active list runs from the newest object.
    const auto& call = h[std::size(cases) - 1 - i];
    EXPECT_EQ(call.slot, slots[i]);
    EXPECT_EQ(call.kind, KIND);
    EXPECT_EQ(call.touched, cases[i].touched);
    EXPECT_EQ(call.code, cases[i].code);
  }
  // Deleted objects call nothing, neither in the countdown frames nor after.
  spellfix::calls().clear();
  for (_spell2* s : slots) EXPECT_EQ(DF_COLL_Delete(s->coll), 0);
  for (int f = 0; f <= COLL_DELETE_FRAMES + 1; ++f) DF_COLL_Update();
  EXPECT_TRUE(hits().empty());
}

// A Hit program that resolves contacts with stage models as map hits at the hit location.
std::vector<std::vector<float>> g_told;
int g_owner_record;
int told(void*, int msg, StModel* arg, void*) {
  if (msg == 2) g_told.push_back(std::vector<float>(reinterpret_cast<float*>(arg), reinterpret_cast<float*>(arg) + 3));
  return 0;
}
int resolve_map(_spell2* s, void* touched, uint32_t code) {
  const int cls = int(code >> 28);
  if (cls == 3 || cls == 4 || cls == 5) return 0;
  float at[4];
  DF_COLL_GetHitLoc(s->coll, at);
  DF_SPELL2_MapHitProc_Param(cls, static_cast<StModel*>(touched)->model_no - 1, at, s->owner & 3,
                             (s->owner >> 2) & 0x3FF, s->hit.get());
  return 1;
}

TEST_F(SpellColl, AMapContactResolvedByTheHitProgramDamagesTheWallWhereItWasHit) {
  s_SpellFunc[KIND].hit = resolve_map;
  StModel* wall = scene_->wall();
  wall->durability = 25;
  wall->msg_ctx = &g_owner_record;
  wall->msg_func = told;
  g_told.clear();
  scene_->mech(0, -60, 300);  // both mechs, the owner too, away from the path
  scene_->mech(1, 60, 300);
  _spell2* s = shot(10, 2, 1);
  ASSERT_NE(s, nullptr);
  const int32_t expected[] = {15, 5, 0, 0};  // the definition's hit block deals 10
  for (int32_t left : expected) {
    DF_COLL_Update();
    EXPECT_EQ(wall->durability, left);
  }
  EXPECT_EQ(wall->hit_kind, 2);
  EXPECT_EQ(wall->hit_detail, 1);
  ASSERT_EQ(g_told.size(), std::size(expected));
  EXPECT_NEAR(g_told[0][0], 10.0f, 1e-4);
  EXPECT_NEAR(g_told[0][1], -10.0f, 1e-4);
  EXPECT_NEAR(g_told[0][2], CollScene::kWallZ, 1e-3);
}

}  // namespace
