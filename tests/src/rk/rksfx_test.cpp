// The mech's visual effects once a frame: nothing in the first frame, landing dust and steps by
// leg type, ground effects spread over frames by the split-screen divisor, the boost flames'
// shake and light, and the smoke of badly damaged carried parts.
#include "src/rk/rksfx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "src/gfx/model.h"
#include "src/gfx/plit.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "src/rk/mapatrb.h"
#include "src/rk/rkeff.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell_prog.h"
#include "tests/support/magic_rig.h"
#include "tests/support/rk_rig.h"
#include "tests/support/spell_rig.h"

namespace {

RkRig rig;
// Game pointers reach these: globals are low.
alignas(16) float g_obj[RkRig::OBJECTS][4][4];
alignas(16) float g_feet[4][4][4];
alignas(16) float g_flame_src[2][4][4];
alignas(16) ObjCMatSt g_flame_rec[2];
MapAtrbInfoSt g_saved_attrs[MAPATRB_COUNT];

void identity(float m[4][4]) {
  std::memset(m, 0, 64);
  for (int k = 0; k < 4; ++k) m[k][k] = 1.0f;
}

// Row `row` of map attribute `attr`: magic index and the normal and split-screen divisors.
void set_row(int attr, int row, uint16_t index, uint16_t normal, uint16_t split) {
  const uint16_t v[3] = {index, normal, split};
  std::memcpy(s_MapAtrbInfo__S__src_rk_mapatrb[attr].effect + row * 6, v, sizeof v);
}

// Effects requested since the last fresh(): emitters of a record number, of it attached with the
// given flags.
int spawns(int number) { return int(magicfix::requests(number).size()); }
int attached(int number, int flags) {
  int n = 0;
  for (const _magic2_dup_st* e : magicfix::requests(number)) n += e->attach && e->flags == (flags | MAGIC2_F_ATTACHED);
  return n;
}
// The pending emitters dropped.
void fresh() {
  magicfix::drop_emitters();
}
// Lights put and not yet started.
int fresh_lights() {
  int n = 0;
  for (int i = 1; i < PLIGHT_SLOTS; ++i) n += PLight[i].slot != 0 && PLight[i].fresh;
  return n;
}

class RkSfx : public ::testing::Test {
 protected:
  void SetUp() override {
    magicfix::pool_begin();
    if (Memm_GetInfo(1, 3) < 4096) Memm_InitGeneralBuffer();
    DF_SHAKE_Init();
    PLIT_Reset();
    std::memcpy(g_saved_attrs, s_MapAtrbInfo__S__src_rk_mapatrb, sizeof g_saved_attrs);
    std::memset(s_MapAtrbInfo__S__src_rk_mapatrb, 0, sizeof g_saved_attrs);
    saved_view = ViewNum, saved_players = NowPlayerNum, saved_type = s_sortie.type;
    ViewNum = 1, NowPlayerNum = 1, s_sortie.type = SORTIE_MISSION;
    rksfx_InitMapMagicTable();
    leg(RK_LEG_BIPED);
    FRAME = 1;
    fresh();
  }
  void TearDown() override {
    FRAME = 0;
    ViewNum = saved_view, NowPlayerNum = saved_players, s_sortie.type = saved_type;
    std::memcpy(s_MapAtrbInfo__S__src_rk_mapatrb, g_saved_attrs, sizeof g_saved_attrs);
    PLIT_Reset();
  }
  // Mech 0 of a leg type standing on the floor at y 0, its four feet bound at x 1..4.
  void leg(int type) {
    rig.init(0, type);
    for (int i = 0; i < RkRig::OBJECTS; ++i) {
      identity(g_obj[i]);
      rig.objects[i].mtx = &g_obj[i];
    }
    identity(rig.body.mtx);
    for (int f = 0; f < 4; ++f) {
      identity(g_feet[f]);
      g_feet[f][3][0] = float(f + 1);
      ObjCMatSt& r = m()->obj_mtx[9 + f];
      identity(r.local);
      r.source = g_feet[f];
    }
    m()->height = 10.0f;
  }
  static RkPlayerSt* m() { return rig.m; }
  static RkSfxSt* sfx() { return RkCtrl_GetSfxHead(rig.m); }
  int saved_view = 1, saved_players = 0;
  uint8_t saved_type = 0;
};

// Main flames on slots 0 and 1 at x 10 and 20, their first effects burning at the given intensity.
void main_flames(float intensity) {
  RkEffectSt* e = RkCtrl_GetEffect(rig.m);
  RkCtrl_GetSfxHead(rig.m)->main_flames = 2;
  for (int s = 0; s < 2; ++s) {
    identity(g_flame_src[s]);
    g_flame_src[s][3][0] = 10.0f * float(s + 1);
    g_flame_src[s][3][1] = -5.0f;
    identity(g_flame_rec[s].local);
    RkBoostSlotSt& b = e->boost[s];
    b.source = g_flame_src[s];
    b.local = &g_flame_rec[s];
    auto* fx = static_cast<_magic2_st*>(DF_MAGIC2_AppearBoost(1, nullptr, b.mtx, 0));
    ASSERT_NE(fx, nullptr);
    // A lit flame's intensity is the alpha it is drawn with.
    fx->flags &= uint16_t(~MAGIC2_F_HIDDEN);
    fx->colour[0] = 200, fx->colour[1] = 100, fx->colour[2] = 50, fx->colour[3] = intensity;
    b.effect[0] = fx;
  }
}

TEST_F(RkSfx, FirstFrameMakesNothingAndMovesNoTimer) {
  main_flames(64.0f);
  set_row(0, 6, 1, 1, 1);
  s_MapAtrbInfo__S__src_rk_mapatrb[0].effect[12] = 2;  // water-entry effects: entries 2 and 4 (378)
  s_MapAtrbInfo__S__src_rk_mapatrb[0].effect[42] = 4;
  m()->velocity[0] = 1.0f;
  m()->lock_jam_frames = 5;
  m()->asmp.right_hand_kind = 0;
  m()->inst->head.destroy_rgun = {1, 100, 0, {}};
  sfx()->landing = 5;
  sfx()->shield_flash = 3;
  sfx()->smoke[RKSFX_SMOKE_RHAND] = 19;
  RkCtrl_GetEffect(m())->blade[0].state = 4;
  const uint32_t all = 0x17FFF;
  spellfix::SpellFile file(260);
  file[RKSFX_SPELL_JAM] = spellfix::def(23);
  spellfix::pool_begin();
  FRAME = 0;
  fresh();
  rksfx_Control(m(), all, 0x800);
  EXPECT_TRUE(magicfix::emitters().empty());
  EXPECT_EQ(fresh_lights(), 0);
  EXPECT_EQ(sfx()->landing, 5);
  EXPECT_EQ(sfx()->shield_flash, 3);
  EXPECT_EQ(sfx()->smoke[RKSFX_SMOKE_RHAND], 19);
  EXPECT_EQ(RkCtrl_GetEffect(m())->blade[0].state, 4);
  // The same frame one later makes its effects and counts its timers.
  FRAME = 1;
  rksfx_Control(m(), all, 0x800);
  EXPECT_EQ(sfx()->landing, 4);
  EXPECT_EQ(sfx()->smoke[RKSFX_SMOKE_RHAND], 20);
  EXPECT_EQ(RkCtrl_GetEffect(m())->blade[0].state, 3);
  EXPECT_EQ(spawns(378), 2);  // the water entry
  EXPECT_EQ(attached(369, 4), 1);
  // The jamming overlay rides on the body model, its source model.
  ASSERT_EQ(spellfix::spawned().size(), 1u);
  EXPECT_EQ(spellfix::spawned()[0].def, &file[RKSFX_SPELL_JAM]);
  EXPECT_EQ(spellfix::spawned()[0].target, m()->body.get());
  EXPECT_EQ(spellfix::spawned()[0].owner_kind, 2);
  EXPECT_EQ(fresh_lights(), 1);
}

TEST_F(RkSfx, HeldLandingMakesDustEveryThirtiethFrame) {
  set_row(0, 6, 1, 1, 1);  // landing dust: table entry 1 (380)
  std::set<int> dust;
  for (FRAME = 1; FRAME <= 70; ++FRAME) {
    fresh();
    rksfx_Control(m(), RKSFX_LANDING, RKSFX_LANDING);
    if (spawns(380)) {
      EXPECT_EQ(spawns(380), 2) << FRAME;  // both feet
      dust.insert(FRAME);
    }
  }
  EXPECT_EQ(dust, (std::set<int>{1, 31, 61}));
}

TEST_F(RkSfx, StepEffectsByLegTypeAndNoneWhileHovering) {
  set_row(0, 3, 2, 1, 1);  // kind 3: entry 2 (378)
  set_row(0, 4, 3, 1, 1);  // kind 4: entry 3 (399)
  struct Case {
    int leg;
    int feet;
  } cases[] = {{RK_LEG_BIPED, 2}, {RK_LEG_QUAD, 4}, {RK_LEG_TANK, 4}, {RK_LEG_HOVER, 0}};
  for (const Case& c : cases) {
    leg(c.leg);
    fresh();
    rksfx_Control(m(), RKSFX_STEP3 | RKSFX_STEP4, 0);
    EXPECT_EQ(spawns(378), c.feet) << c.leg;
    EXPECT_EQ(spawns(399), 0) << c.leg;  // kind 3 wins over kind 4
    fresh();
    rksfx_Control(m(), RKSFX_STEP4, 0);
    EXPECT_EQ(spawns(399), c.feet) << c.leg;
  }
  // Foot effects of kind 5 take one foot each; the effect lies where the foot is, on the floor.
  leg(RK_LEG_BIPED);
  set_row(0, 5, 2, 1, 1);
  fresh();
  rksfx_Control(m(), RKSFX_FOOT1 | RKSFX_STEP3, 0);
  ASSERT_EQ(magicfix::emitters().size(), 1u);
  ASSERT_EQ(spawns(378), 1);
  EXPECT_EQ(magicfix::requests(378)[0]->pos[0], 2.0f);
  EXPECT_EQ(magicfix::requests(378)[0]->pos[1], 0.0f);
  EXPECT_EQ(magicfix::requests(378)[0]->pos[2], 0.0f);
}

TEST_F(RkSfx, GroundEffectsSpreadByTheSortiesDivisorColumn) {
  m()->effect_byte = 2;
  m()->asmp.booster_byte = 1;  // reach 30
  ASSERT_EQ(rksfx_Reach(m()), 30.0f);
  alignas(16) static float points[8][4];
  for (int i = 0; i < 6; ++i) {
    points[i][0] = float(i);
    points[i][1] = -2.0f;  // 2 above the floor
  }
  points[6][1] = -31.0f;  // beyond the reach
  points[7][1] = 1.5f;    // under the floor
  struct Case {
    const char* what;
    int views, type, mechs;
    uint8_t attr;
    uint16_t index, normal, split;
    int want;
  } cases[] = {
      {"one view, mission", 1, SORTIE_MISSION, 4, 0, 11, 1, 3, 6},
      {"split screen", 2, SORTIE_VERSUS, 2, 0, 11, 1, 3, 2},  // points 1 and 4 in frame 1
      {"arena of four", 1, SORTIE_ARENA, 4, 0, 11, 1, 3, 2},
      {"arena of three", 1, SORTIE_ARENA, 3, 0, 11, 1, 3, 6},
      {"divisor 0: the point of the frame's number", 1, SORTIE_MISSION, 1, 0, 11, 0, 0, 1},
      {"attribute out of range reads attribute 0", 1, SORTIE_MISSION, 1, 200, 11, 1, 1, 6},
      {"magic index out of range", 1, SORTIE_MISSION, 1, 0, 18, 1, 1, 0},
  };
  for (const Case& c : cases) {
    ViewNum = c.views, s_sortie.type = uint8_t(c.type), NowPlayerNum = c.mechs;
    rig.body.floor_attr = c.attr;
    set_row(0, 2, c.index, c.normal, c.split);
    fresh();
    rk_draw_hover_mapsfx(m(), points, 8);
    EXPECT_EQ(spawns(385), c.want) << c.what;
  }
  // A dead mech raises no dust; water above the floor takes the water's attribute and height.
  set_row(0, 2, 11, 1, 1);
  m()->dead = 1;
  fresh();
  rk_draw_hover_mapsfx(m(), points, 8);
  EXPECT_EQ(spawns(385), 0);
  m()->dead = 0;
  m()->water_height = -1.0f;
  rig.body.water_attr = 4;
  set_row(4, 2, 7, 1, 1);  // entry 7: 395
  fresh();
  rk_draw_hover_mapsfx(m(), points, 8);
  EXPECT_EQ(spawns(385), 0);
  EXPECT_EQ(spawns(395), 7);  // now the high point is in reach, the low one too close under it
}

TEST_F(RkSfx, MainFlamesShakeAndLightTheMechsEachBoostingFrame) {
  main_flames(64.0f);  // half intensity
  rig.body.mtx[2][2] = 1.0f;
  DF_SHAKE_Init();
  sfx()->shake = DF_SHAKE_AppearShake(nullptr, -1);  // a live spot for the flames to move
  const int spot_at = sfx()->shake - 1;
  ASSERT_GE(spot_at, 0);
  for (int f = 0; f < 3; ++f) {
    fresh();
    rksfx_Control(m(), RKSFX_MAIN_BOOST, f ? RKSFX_MAIN_BOOST : 0);
    EXPECT_EQ(fresh_lights(), 1) << f;
    DF_PointLightProc();
  }
  const ShakeSt& spot = shake[spot_at];
  EXPECT_EQ(spot.on, 1);
  EXPECT_EQ(spot.pos[0], 15.0f);
  EXPECT_EQ(spot.pos[1], -5.0f);
  EXPECT_EQ(spot.pos[2], 1.375f);
  EXPECT_EQ(spot.depth_offset, 76000);
  // The last light: between the flames, mechs only, fading, one frame, the flames' colour.
  rksfx_Control(m(), RKSFX_MAIN_BOOST, RKSFX_MAIN_BOOST);
  const StPointLight* l = nullptr;
  for (int i = 1; i < PLIGHT_SLOTS; ++i)
    if (PLight[i].slot && PLight[i].fresh) l = &PLight[i];
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->target, PLIT_TARGET_MECHS);
  EXPECT_EQ(l->type, PLIT_TYPE_FADE);
  EXPECT_EQ(l->life, 1);
  EXPECT_FLOAT_EQ(l->range, 3.0f);  // min(6 x 0.5, 3)
  EXPECT_FLOAT_EQ(l->pos[0], 15.0f);
  EXPECT_FLOAT_EQ(l->pos[1], -5.0f);
  EXPECT_EQ(l->colour[0], 200.0f);
  EXPECT_EQ(l->colour[2], 50.0f);
  // Flames out: the shake stops and no light is put.
  for (const RkBoostSlotSt& b : RkCtrl_GetEffect(rig.m)->boost)
    if (b.effect[0]) static_cast<_magic2_st*>(b.effect[0].get())->colour[3] = 0.0f;
  PLIT_Reset();
  fresh();
  rksfx_Control(m(), 0, RKSFX_MAIN_BOOST);
  EXPECT_EQ(fresh_lights(), 0);
  EXPECT_EQ(spot.on, 0);
}

TEST_F(RkSfx, DamagedPartSmokesEveryTwentiethFrameAtAFifthOfItsDurability) {
  struct Case {
    int32_t left, full;
    int want;
  } cases[] = {{20, 100, 2}, {21, 100, 0}, {0, 100, 2}, {0, 0, 0}, {-1, 0, 2}, {5, 0, 0}};
  for (const Case& c : cases) {
    leg(RK_LEG_BIPED);
    m()->inst->head.destroy_rgun = {c.left, c.full, 0, {}};
    int first = 0;
    fresh();
    for (FRAME = 1; FRAME <= 40; ++FRAME) {
      rksfx_Control(m(), 0, 0);
      if (!first && attached(369, 4)) first = FRAME;
    }
    EXPECT_EQ(attached(369, 4), c.want) << c.left << "/" << c.full;
    if (c.want) {
      EXPECT_EQ(first, 20) << c.left << "/" << c.full;
    }
  }
}

// Every slot of the effect block given a source, a record and a fake effect whose switch is read.
alignas(16) ObjCMatSt g_slot_rec;
alignas(16) float g_slot_src[4][4];
void arm_slots() {
  identity(g_slot_src);
  identity(g_slot_rec.local);
  g_slot_rec.source = g_slot_src;
  RkEffectSt* e = RkCtrl_GetEffect(rig.m);
  for (RkBoostSlotSt& b : e->boost) {
    b.source = g_slot_src;
    b.local = &g_slot_rec;
    b.effect[0] = DF_MAGIC2_AppearBoost(1, nullptr, b.mtx, 0);
  }
  for (RkBladeSlotSt& b : e->blade) {
    b.local = &g_slot_rec;
    b.effect = DF_MAGIC2_AppearBoost(1, nullptr, b.mtx, 0);
  }
  for (RkShieldSlotSt& b : e->shield) {
    b.local = &g_slot_rec;
    b.effect = DF_MAGIC2_AppearBoost(1, nullptr, b.mtx, 0);
  }
}
// A flame's switch: status bit 1.
int on(void* effect) { return (static_cast<_magic2_st*>(effect)->status >> 1) & 1; }
int boost_on(int s) { return on(RkCtrl_GetEffect(rig.m)->boost[s].effect[0].get()); }
int blade_on(int s) { return on(RkCtrl_GetEffect(rig.m)->blade[s].effect.get()); }
int shield_on(int s) { return on(RkCtrl_GetEffect(rig.m)->shield[s].effect.get()); }

TEST_F(RkSfx, ExtensionAndLeftHandSlotsFollowTheirRequests) {
  arm_slots();
  RkPartsExtSt* x = RkCtrl_GetPartsExt(m());
  // Extension boosters: one slot from 8 per point.
  x->kind = 1, x->points = 2;
  rksfx_Control(m(), RKSFX_EXT_BUSY, 0);
  EXPECT_EQ(boost_on(8) + boost_on(9), 2);
  EXPECT_EQ(boost_on(10), 0);
  rksfx_Control(m(), 0, RKSFX_EXT_BUSY);
  EXPECT_EQ(boost_on(8) + boost_on(9), 0);
  // Extension shields: slots 1 and 2, never beyond the block.
  x->kind = 10, x->points = 5;
  rksfx_Control(m(), RKSFX_EXT_BUSY, 0);
  EXPECT_EQ(shield_on(1) + shield_on(2), 2);
  EXPECT_EQ(shield_on(0), 0);
  // The turn booster lights the pair of its turning side and darkens the other.
  x->kind = 5, x->points = 4;
  for (int side : {0, 1}) {
    x->turn_side = uint8_t(side);
    rksfx_Control(m(), RKSFX_EXT_BUSY, 0);
    EXPECT_EQ(boost_on(8), side) << side;
    EXPECT_EQ(boost_on(11), side) << side;
    EXPECT_EQ(boost_on(9), 1 - side) << side;
    EXPECT_EQ(boost_on(10), 1 - side) << side;
  }
  x->kind = 17;
  // A plain left blade glows with the first request only; a two-phase blade keeps its first glow
  // in the second phase while the first one's state lasts.
  RkBladeSlotSt* b0 = RkCtrl_GetEffect(m())->blade;
  rksfx_Control(m(), RKSFX_BLADE2, 0);
  EXPECT_EQ(blade_on(0), 0);
  rksfx_Control(m(), RKSFX_BLADE, 0);
  EXPECT_EQ(blade_on(0), 1);
  m()->asmp.asm_flags |= 0x8;
  b0->state = 1;
  rksfx_Control(m(), RKSFX_BLADE2, 0);
  EXPECT_EQ(blade_on(0) + blade_on(1), 2);
  rksfx_Control(m(), RKSFX_BLADE2, 0);  // the state has run out
  EXPECT_EQ(blade_on(0), 0);
  EXPECT_EQ(blade_on(1), 1);
  // A left shield glows while it is raised.
  m()->asmp.left_hand_kind = 2;
  m()->shield_up = 1;
  rksfx_Control(m(), 0, 0);
  EXPECT_EQ(shield_on(0), 1);
  m()->shield_up = 0;
  rksfx_Control(m(), 0, 0);
  EXPECT_EQ(shield_on(0), 0);
}

TEST_F(RkSfx, MagicTableEntriesOnlyInRange) {
  rksfx_ChangeMagicTable(13, 408);
  rksfx_ChangeMagicTable(-1, 1);
  rksfx_ChangeMagicTable(18, 1);
  EXPECT_EQ(s_MapMagicTable[13], 408);
  rksfx_InitMapMagicTable();
  EXPECT_EQ(std::memcmp(s_MapMagicTable, s_MapMagicTableDefault, sizeof s_MapMagicTable), 0);
  EXPECT_EQ(s_MapMagicTable[17], 381);
}

TEST_F(RkSfx, StatusOverlaysPutTheirEmittersOnTheBody) {
  // File 5 of the test's own holds the four overlay records: emitters of both kinds.
  spellfix::SpellFile file(260);
  constexpr int PART_FX = 5;
  magicfix::def(PART_FX) = magicfix::plain(10);
  for (int n = RKSFX_SPELL_DRAIN; n <= RKSFX_SPELL_JAM; ++n) {
    file[n] = spellfix::def(n == RKSFX_SPELL_FLARE || n == RKSFX_SPELL_DRAIN ? 18 : 23);
    file[n].body_magic = PART_FX;
    file[n].param_b = 1;  // kind 23: every frame, one part
    file[n].count = 1;
  }
  spellfix::pool_begin();
  s_SpellFunc[18] = {__spell_InitProg18, __spell_MainProg18, nullptr, __spell_KillProg18, 0};
  s_SpellFunc[23] = {__spell_InitProg23, __spell_MainProg23, nullptr, __spell_KillProg23, 0};
  struct Case {
    const char* name;
    int16_t RkPlayerSt::*frames;
    uint32_t flags;
    int record;
  } cases[] = {{"lock jam", &RkPlayerSt::lock_jam_frames, 0, RKSFX_SPELL_JAM},
               {"flare", &RkPlayerSt::flare_frames, 0, RKSFX_SPELL_FLARE},
               {"drain", &RkPlayerSt::drain_frames, 0, RKSFX_SPELL_DRAIN},
               {"damage", nullptr, RKSFX_DAMAGE, RKSFX_SPELL_DAMAGE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m()->lock_jam_frames = m()->flare_frames = m()->drain_frames = 0;
    if (c.frames) m()->*c.frames = 5;
    for (_spell2* s : spellfix::live()) __spell_KillSpellProc(s);
    fresh();
    rksfx_Control(m(), c.flags, 0);
    const std::vector<_spell2*> live = spellfix::live();
    ASSERT_EQ(live.size(), 1u);
    _spell2* s = live[0];
    EXPECT_EQ(s->def.get(), &file[c.record]);
    EXPECT_EQ(s->target.get(), m()->body.get());
    EXPECT_EQ(s->owner & 3, 2);
    if (s->def->kind != 23) continue;
    EXPECT_EQ(s->work.source.source.get(), m()->body.get());
    if (c.record == RKSFX_SPELL_DAMAGE) continue;  // fires by chance
    s_SpellFunc[23].main(s);
    // One effect on a body part other than the first.
    const std::vector<_magic2_dup_st*> fx = magicfix::requests(PART_FX);
    ASSERT_EQ(fx.size(), 1u);
    bool on_part = false;
    for (int i = 1; i < RkRig::OBJECTS; ++i) on_part |= fx[0]->parent_mtx.get() == g_obj[i];
    EXPECT_TRUE(on_part);
  }
}

}  // namespace
