// Hits of projectiles on stage models (damage, hitter, the linked character and the owner told),
// the line hit of a straight shot, and the hit statistics.
#include "src/sfx/spell_maphit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/main/loopsortie.h"
#include "src/main/sinfo.h"
#include "src/rk/rkctrl.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"
#include "tests/support/spell_rig.h"

namespace {

// The tests also use these sizes to form indices just past or well past the end of the model
// arrays.
constexpr int OBJS = 4, CHRS = 3;
alignas(16) StModel g_obj[OBJS], g_chr[CHRS];
alignas(16) ArraySt g_place[OBJS];
alignas(16) SfxDstat g_hit;
int g_owner;  // the owner record handed to the object's callback

// One entry for each callback call, in call order. The pointers are kept for comparing addresses
// and are not followed.
struct Msg {
  void* to;
  int msg;
  void* arg;
  void* hit;
};
std::vector<Msg> g_msgs;
// Serves both the linked character and the object's owner, with `ctx` telling them apart. In the
// owner's message `arg` is really the hit position, despite its type.
int record_msg(void* ctx, int msg, StModel* arg, void* hit) {
  g_msgs.push_back({ctx, msg, arg, hit});
  return 0;
}

class MapHit : public ::testing::Test {
 protected:
  void SetUp() override {
    Info_Reset();
    Memm_InitGeneralBuffer();
    NowPlayerNum = 4;
    ASSERT_EQ(Info_CreateData(INFO_PLAYER, 1), 1);
    // Four mech rows and eight enemy rows, so owner indices such as 5 or 127 have no mech row.
    ASSERT_EQ(Info_CreateData(INFO_RK, 4), 1);
    ASSERT_EQ(Info_CreateData(INFO_ENEMY, 8), 1);
    for (int i = 0; i < OBJS; ++i) {
      g_obj[i] = StModel{};
      g_obj[i].kind = MODEL_KIND_OBJECT;
      g_place[i] = ArraySt{};
      // The link to a character is stored in the placement record, so an object needs one before
      // `attach` can be set.
      g_obj[i].placement = &g_place[i];
    }
    // The characters get a callback but no context. Their messages are expected to arrive with the
    // model's own address instead.
    for (StModel& c : g_chr) c = StModel{}, c.kind = MODEL_KIND_CHARACTER, c.msg_func = record_msg;
    Obj = g_obj;
    Chr = g_chr;
    STAGE_ModelNum[MODEL_KIND_OBJECT] = OBJS;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = CHRS;
    for (int i = 0; i < RK_SLOTS_MAX; ++i) g_rk[i].state = 0;
    g_msgs.clear();
  }
  void TearDown() override {
    // The stage pointers lead into this file's arrays, so they are cleared together with the model
    // counts.
    Obj = Chr = nullptr;
    STAGE_ModelNum[MODEL_KIND_OBJECT] = STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
    Info_Reset();
  }
  // Object 1, linked to character 2, with an owner record and a callback.
  static StModel& linked(int32_t durability) {
    StModel& m = g_obj[1];
    m.durability = durability;
    g_place[1].attach = 2;
    m.msg_ctx = &g_owner;
    m.msg_func = record_msg;
    return m;
  }
};

TEST_F(MapHit, DamageHitterAndNotifications) {
  const float at[4] = {1, 2, 3, 1};
  // Damage stops at zero: 30 hit by 50 leaves 0. A model already at 0 keeps its old hitter but
  // still sends both messages, and a hit with no damage or no block still records the hitter.
  // Enemy 2 hitting the model linked to character 2 does nothing at all, whereas enemy 1 takes 30
  // down to 20.
  struct Case {
    const char* name;
    int32_t durability;
    bool block;
    uint16_t damage;
    int t, o;
    int32_t left;
    int hitter_t, hitter_o;  // -1: untouched (9, 9)
    int msgs;                // link (4) and owner (2) messages
  } cases[] = {
      {"durability 30 hit by 50", 30, true, 50, 2, 1, 0, 2, 1, 2},
      {"already 0: nothing recorded", 0, true, 50, 1, 0, 0, -1, -1, 2},
      {"damage 0", 30, true, 0, 2, 3, 30, 2, 3, 2},
      {"no hit block", 30, false, 0, 1, 1, 30, 1, 1, 2},
      {"an enemy's shot on its own model", 30, true, 50, 1, 2, 30, -1, -1, 0},
      {"another enemy's shot", 30, true, 10, 1, 1, 20, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_msgs.clear();
    StModel& m = linked(c.durability);
    // The value 9 occurs in no case as an owner kind or index, so finding it afterwards proves
    // that no hitter was written.
    m.hit_kind = m.hit_detail = 9;
    g_hit.damage = c.damage;
    DF_SPELL2_MapHitProc_Param(MODEL_KIND_OBJECT, 1, at, c.t, c.o, c.block ? &g_hit : nullptr);
    EXPECT_EQ(m.durability, c.left);
    EXPECT_EQ(m.hit_kind, c.hitter_t < 0 ? 9 : c.hitter_t);
    EXPECT_EQ(m.hit_detail, c.hitter_o < 0 ? 9 : c.hitter_o);
    ASSERT_EQ(int(g_msgs.size()), c.msgs);
    if (c.msgs) {
      // The order is part of the check: the linked character is told first, the owner second.
      EXPECT_EQ(g_msgs[0].to, &g_chr[2]);
      EXPECT_EQ(g_msgs[0].msg, 4);
      EXPECT_EQ(g_msgs[0].arg, &m);
      EXPECT_EQ(g_msgs[0].hit, c.block ? &g_hit : nullptr);
      EXPECT_EQ(g_msgs[1].to, &g_owner);
      EXPECT_EQ(g_msgs[1].msg, 2);
      EXPECT_EQ(g_msgs[1].arg, at);
    }
  }
}

TEST_F(MapHit, TheMechIsToldOfItsHitOnALinkedCharacter) {
  const float at[4] = {0, 0, 0, 1};
  // Just mech 1 hitting a present character counts. An enemy shot, the indices 127 and 5, and a
  // character with display bit 0x4 set all leave the counter alone.
  struct Case {
    int t, o;
    bool gone;
    bool counted;
  } cases[] = {{2, 1, false, true}, {1, 1, false, false}, {2, 127, false, false}, {2, 1, true, false},
               {2, 5, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t * 1000 + c.o * 10 + c.gone);
    // The hit bit stays set after the first case, so without this reset the later cases would seem
    // to count as well.
    for (int i = 0; i < RK_SLOTS_MAX; ++i) g_rk[i].state = 0;
    linked(100);
    g_chr[2].disp_flags = c.gone ? 0x4 : 0;
    const int32_t before = Info_GetData(INFO_RK, 3, 1, 0);
    // No hit block is passed, which shows that the hit is counted even when there is no damage to
    // apply.
    DF_SPELL2_MapHitProc_Param(MODEL_KIND_OBJECT, 1, at, c.t, c.o, nullptr);
    EXPECT_EQ((g_rk[1].state & RK_STATE_HIT) != 0, c.counted);
    EXPECT_EQ(Info_GetData(INFO_RK, 3, 1, 0) - before, c.counted ? 1 : 0);
  }
}

TEST_F(MapHit, MissingModelsAndLinksAreNoTarget) {
  const float at[4] = {0, 0, 0, 1};
  g_hit.damage = 5;
  // No model of that kind or index: nothing at all.
  for (int kind : {0, 5, 9}) DF_SPELL2_MapHitProc_Param(kind, 1, at, 2, 0, &g_hit);
  // OBJS is the first index past the end of the objects.
  DF_SPELL2_MapHitProc_Param(MODEL_KIND_OBJECT, OBJS, at, 2, 0, &g_hit);
  EXPECT_TRUE(g_msgs.empty());
  // A link naming no character model is no link; the model still takes the hit.
  StModel& m = linked(10);
  // Gives character index 10 where three exist. The link message and the mech's hit bit must then
  // be absent, while damage takes durability from 10 to 5 and the owner is still told.
  g_place[1].attach = CHRS + 7;
  DF_SPELL2_MapHitProc_Param(MODEL_KIND_OBJECT, 1, at, 2, 0, &g_hit);
  EXPECT_EQ(m.durability, 5);
  ASSERT_EQ(g_msgs.size(), 1u);
  EXPECT_EQ(g_msgs[0].msg, 2);
  EXPECT_EQ(g_rk[0].state & RK_STATE_HIT, 0);
  // Without an owner record the callback is not called.
  g_msgs.clear();
  // The callback itself stays set, so the missing context alone must keep it from being called.
  // The bad link is still in place and adds no message either.
  m.msg_ctx = nullptr;
  DF_SPELL2_MapHitProc_Param(MODEL_KIND_OBJECT, 1, at, 2, 0, &g_hit);
  EXPECT_TRUE(g_msgs.empty());
}

TEST_F(MapHit, LineHitSpawnsTheSurfaceChildAndEndsTheShot) {
  spellfix::SpellFile file(8);
  spellfix::pool_begin();
  FRAME = 1;
  _spell2_data_st& shot = file[1];
  shot = spellfix::def(2);
  // Class 0 spawns definition 3, class 1 definition 4, and the remaining classes nothing.
  for (int k = 0; k < SPELL_CHILD_CLASSES; ++k) shot.child[k] = int16_t(k == 0 ? 3 : k == 1 ? 4 : 0);
  file[3] = spellfix::def(1);
  file[4] = spellfix::def(1);
  // Class 9 ends up with the child of class 0, and class 1 spawns its child without the shot's
  // angles. A map_hit of 0 names no model, so durability stays at 50, while the other value names
  // object 2 and costs it 10. Class 2 has no child, yet the damage is still done.
  struct Case {
    uint8_t line_class;
    uint16_t map_hit;
    int child;         // definition spawned, 0 none
    bool angles;
    int32_t left;      // durability of object 2 afterwards
  } cases[] = {{9, (2 << 12) | 3, 3, true, 40}, {1, (2 << 12) | 3, 4, false, 40}, {0, 0, 3, true, 50},
               {2, (2 << 12) | 3, 0, true, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.line_class) * 100000 + c.map_hit);
    g_obj[2].durability = 50;
    _spell2* s = DF_SPELL2_AppearSpellPtr(&shot, 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, 0, 77);
    ASSERT_NE(s, nullptr);
    shot.hit.damage = 10;
    s->line_class = c.line_class;
    s->map_hit = c.map_hit;
    const float pos[4] = {5, 6, 7, 1}, ang[4] = {0.5f, 0.25f, 0, 1};
    std::memcpy(s->pos, pos, 16);
    std::memcpy(s->angles, ang, 16);
    spellfix::calls().clear();
    // Cleared after the shot itself has appeared, so that just the child is left to count.
    spellfix::spawned().clear();
    DF_SPELL2_LineHit(s);
    EXPECT_EQ(g_obj[2].durability, c.left);
    const auto& sp = spellfix::spawned();
    if (c.child) {
      ASSERT_EQ(sp.size(), 1u);
      EXPECT_EQ(sp[0].def, &file[c.child]);
      // The child does not inherit the shot's owner: kind 2 becomes 0. The weapon id 77 is passed
      // on.
      EXPECT_EQ(sp[0].owner_kind, 0);
      EXPECT_EQ(sp[0].owner, 0);
      EXPECT_EQ(sp[0].weapon_id, 77u);
      EXPECT_EQ(sp[0].slot->pos[0], 5.0f);
      EXPECT_EQ(sp[0].slot->angles[0], c.angles ? 0.5f : 0.0f);
      EXPECT_EQ(sp[0].slot->angles[3], 1.0f);
    } else {
      EXPECT_TRUE(sp.empty());
    }
    bool killed = false;
    // The log may hold other calls too, so it is searched for the kill of this very slot. The shot
    // must end in every case, with or without a child.
    for (const auto& call : spellfix::calls()) killed |= call.what == 'K' && call.slot == s;
    EXPECT_TRUE(killed);
  }
}

TEST_F(MapHit, HitStatisticsByOwnerAndWeaponClass) {
  // Enemy 2 raises its own row, and a mech raises its row whatever the class. Mech 0 also raises a
  // player counter chosen by class, and the order is not a plain run: class 3 goes to 11, class 4
  // to 14 and class 5 to 12. Class 7 has no player counter.
  struct Case {
    int t, o, cls;
    int mech, enemy, player;  // row or counter that rose (-1: none)
  } cases[] = {
      {0, 0, 1, -1, -1, -1}, {1, 2, 1, -1, 2, -1}, {2, 1, 1, 1, -1, -1},  {2, 127, 1, -1, -1, -1},
      {2, 0, 1, 0, -1, 9},   {2, 0, 2, 0, -1, 10}, {2, 0, 3, 0, -1, 11},  {2, 0, 4, 0, -1, 14},
      {2, 0, 5, 0, -1, 12},  {2, 0, 6, 0, -1, 13}, {2, 0, 7, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t * 1000 + c.o * 10 + c.cls);
    // The counters add up across the cases, so each case compares with values read just before its
    // hit. Reading every player counter and mech row also catches a rise in the wrong place.
    std::vector<int32_t> player, mech;
    for (int k = 0; k < INFO_PLAYER_COUNTERS; ++k) player.push_back(Info_GetData(INFO_PLAYER, k, 0, 0));
    for (int r = 0; r < 4; ++r) mech.push_back(Info_GetData(INFO_RK, 3, r, 0));
    const int32_t enemy = Info_GetData(INFO_ENEMY, 3, 2, 0);
    // The weapon class is passed in the bits from 8 up, so class 4 becomes 0x400.
    __SpellHitSet(c.t, c.o, uint32_t(c.cls) << 8);
    for (int k = 0; k < INFO_PLAYER_COUNTERS; ++k)
      EXPECT_EQ(Info_GetData(INFO_PLAYER, k, 0, 0) - player[k], k == c.player ? 1 : 0) << k;
    for (int r = 0; r < 4; ++r) EXPECT_EQ(Info_GetData(INFO_RK, 3, r, 0) - mech[r], r == c.mech ? 1 : 0) << r;
    EXPECT_EQ(Info_GetData(INFO_ENEMY, 3, 2, 0) - enemy, c.enemy == 2 ? 1 : 0);
  }
}

}  // namespace
