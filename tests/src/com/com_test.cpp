// Computer pilot slots: set-up on real mech records, the button groups frame by frame, the
// missile alerts and the per-frame step with the later layers scripted.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/libc/libc.h"
#include "src/com/com.h"
#include "src/com/comtg.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/menu/comdata.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkparam.h"
#include "src/sfx/eye.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"
#include "tests/support/com_tree.h"
#include "tests/support/enemy_rig.h"

namespace {

// Scripted operation: the pad bits its operate procedure asks for on each step.
std::vector<uint32_t> g_script;
int g_step = 0;
stOpData g_op;

void scripted_operate(stComOpMng*, void*) {
  comp->pad |= size_t(g_step) < g_script.size() ? g_script[size_t(g_step)] : 0;
  comp->flags |= COM_F_PAD_SET;
  ++g_step;
}

StModel g_target, g_other;
StModel g_body;
_spell2 g_spells[20];

class ComSlot : public ::testing::Test {
 protected:
  void SetUp() override {
    Com_Reset();
    std::memset(ComData, 0, sizeof ComData);
    std::memset(static_cast<void*>(ComWare), 0, sizeof ComWare);
    for (int i = 0; i < 4; ++i) RkInst_Init(i);
    std::memset(static_cast<void*>(&g_target), 0, sizeof g_target);
    std::memset(static_cast<void*>(&g_other), 0, sizeof g_other);
    std::memset(static_cast<void*>(&g_body), 0, sizeof g_body);
    std::memset(static_cast<void*>(g_spells), 0, sizeof g_spells);
    g_script.clear();
    g_step = 0;
    g_op = {};
    g_op.no_target = 1;
    FRAME = 1;
    NowPlayerNum = 0;
    Memm_InitGeneralBuffer();
    g_target.active = g_other.active = 1;
    g_rk[0].eye_handle = 0xFF;
    g_rk[0].body = &g_body;
  }
  void TearDown() override {
    Com_Reset();
  }
  // Slot 0 driving mech 0 with one scripted operation; delays by group: {press, release}.
  stComInfo* scripted_slot(std::initializer_list<std::pair<int, std::pair<int, int>>> delays = {}, int weapons = 0) {
    comtree::Builder b;
    b.node(COM_NODE_OP, uint8_t(b.op(comtree::op_record(0, 0))));
    for (int i = 0; i < weapons; ++i) b.wep(comtree::wep_record(0));
    b.write(0);
    stComData* d = com_data(0);
    for (const auto& g : delays) {
      d->delay[2 * g.first] = uint8_t(g.second.first);
      d->delay[2 * g.first + 1] = uint8_t(g.second.second);
    }
    stComInfo* c = ComInit(0, 0, &g_rk[0]);
    // The tree keeps choosing its one operation; only the scripted operate procedure acts.
    stComOpMng& op = c->opmng.get()[0];
    op.rec = &g_op;
    op.operate = scripted_operate;
    op.value_nosel = op.value_sel = nullptr;
    op.move_check = nullptr;
    return c;
  }
  static std::vector<uint32_t> run(int frames, uint32_t mask = 0xFFFF) {
    std::vector<uint32_t> out;
    for (int i = 0; i < frames; ++i) {
      out.push_back(DF_ComInKey(0) & mask);
      ++FRAME;
    }
    return out;
  }
};

// Frame f holds bits from `from` for `n` frames, else 0.
std::vector<uint32_t> span(int frames, uint32_t bits, int from, int n) {
  std::vector<uint32_t> v(size_t(frames), 0);
  for (int i = from; i < from + n && i < frames; ++i) v[size_t(i)] = bits;
  return v;
}

TEST_F(ComSlot, ButtonGroupsDelayAndHoldPresses) {
  struct Case {
    const char* name;
    int group;
    int press, release;
    uint32_t bits;
    int start, held;   // request frames
    int from, n;       // frames of the pad word
  } cases[] = {
      {"first press, no delays", 4, 0, 0, COMPAD_FIRE, 0, 5, 2, 5},
      {"later press, no delays", 4, 0, 0, COMPAD_FIRE, 3, 5, 4, 5},
      {"press delay 3", 3, 3, 0, COMPAD_BOOST, 3, 10, 7, 7},
      {"release delay 5", 5, 0, 5, COMPAD_ACTION, 3, 10, 4, 15},
  };
  for (const Case& k : cases) {
    SetUp();
    scripted_slot({{k.group, {k.press, k.release}}});
    g_script = span(30, k.bits, k.start, k.held);
    EXPECT_EQ(run(30), span(30, k.bits, k.from, k.n)) << k.name;
  }
}

TEST_F(ComSlot, ButtonGroupFollowsAChangingRequestAndReportsWaitingPresses) {
  scripted_slot();
  g_script = {0, 0, COMPAD_SIDE_POS, COMPAD_SIDE_POS, COMPAD_FORWARD, COMPAD_FORWARD, 0};
  EXPECT_EQ(run(8), (std::vector<uint32_t>{0, 0, 0, COMPAD_SIDE_POS, COMPAD_SIDE_POS, COMPAD_FORWARD,
                                            COMPAD_FORWARD, 0}));

  // A press that has entered the ring and not yet been played is reported.
  SetUp();
  scripted_slot({{2, {0, 0}}});
  g_script = {0, COMPAD_TURN_POS};
  run(2);
  EXPECT_EQ(ComPad_KeyExist(2), COMPAD_TURN_POS);
  g_script = {0, COMPAD_TURN_POS, 0, 0, 0};
  run(3);
  EXPECT_EQ(ComPad_KeyExist(2), 0u);
  EXPECT_EQ(ComPad_KeyExist(1), 0u);
}

TEST_F(ComSlot, MissileAlertsKeepOneEntryPerProjectile) {
  ComInit(0, 0, &g_rk[0]);
  stComInfo& c = com_info[0];
  DF_COM_AlertMissile(0, &g_spells[0]);
  DF_COM_AlertMissile(0, &g_spells[0]);
  int held = 0;
  for (const stComAlert& a : c.alert) held += a.spell.get() == &g_spells[0];
  EXPECT_EQ(held, 1);
  EXPECT_EQ(DF_COM_ExistMissile(0, &g_spells[0]), 1);
  EXPECT_EQ(DF_COM_ExistMissile(0, &g_spells[1]), 0);

  // Registered in entry 5, then again after entry 2 was emptied: it ends in entry 2 only.
  std::memset(static_cast<void*>(c.alert), 0, sizeof c.alert);
  for (int i = 0; i < 5; ++i) DF_COM_AlertMissile(0, &g_spells[1 + i]);
  DF_COM_AlertMissile(0, &g_spells[0]);
  EXPECT_EQ(c.alert[5].spell.get(), &g_spells[0]);
  c.alert[2].spell = nullptr;
  DF_COM_AlertMissile(0, &g_spells[0]);
  EXPECT_EQ(c.alert[2].spell.get(), &g_spells[0]);
  EXPECT_EQ(c.alert[5].spell.get(), nullptr);

  // Sixteen others: a further one is ignored.
  std::memset(static_cast<void*>(c.alert), 0, sizeof c.alert);
  for (int i = 0; i < 16; ++i) DF_COM_AlertMissile(0, &g_spells[1 + i]);
  DF_COM_AlertMissile(0, &g_spells[0]);
  EXPECT_EQ(DF_COM_ExistMissile(0, &g_spells[0]), 0);

  // Slots outside 0..3 answer 0 and touch nothing.
  DF_COM_AlertMissile(4, &g_spells[0]);
  DF_COM_AlertMissile(-1, &g_spells[0]);
  EXPECT_EQ(DF_COM_ExistMissile(4, &g_spells[0]), 0);
  EXPECT_EQ(DF_ComInKey(4), 0u);
  EXPECT_EQ(DF_ComInKey(-1), 0u);
}

TEST_F(ComSlot, StepPicksTheNearestLiveMissile) {
  stComInfo* c = scripted_slot();
  g_target.pos[2] = 100.0f;
  Com_Tg_AddHl(c, &g_target, 64, 0, 128);
  g_rk[0].height = 4.0f;
  g_body.pos[1] = 0.0f;
  // Own point is lowered by half the height (y - 2): the spell at y = -2 is nearest, the dying
  // one nearer still is dropped.
  for (int i = 0; i < 3; ++i) g_spells[i].number = int16_t(i + 1);
  g_spells[0].pos[0] = 3.0f;                     // d2 = 9 + 4
  g_spells[1].pos[0] = 3.0f, g_spells[1].pos[1] = -2.0f;  // d2 = 9
  g_spells[2].pos[0] = 1.0f, g_spells[2].number = -2;     // dying
  for (int i = 0; i < 3; ++i) DF_COM_AlertMissile(0, &g_spells[i]);
  run(1);
  EXPECT_EQ(c->missile.get(), &g_spells[1]);
  EXPECT_EQ(c->missile2.get(), &g_spells[1]);
  EXPECT_EQ(DF_COM_ExistMissile(0, &g_spells[2]), 0);
}

TEST_F(ComSlot, SetUpOnAMechRecord) {
  RkPlayerSt& m = g_rk[0];
  m.prov_cannon_ability = 3;
  m.eye_handle = 2;
  DF_EYE2_Init(32);
  ComWare[0].eyeColour[0] = 10, ComWare[0].eyeColour[1] = 20, ComWare[0].eyeColour[2] = 30;
  RkCtrl_GetUidev(&m)->priv_storage.key_delay = 4;
  stComData* d = com_data(0);
  d->eo_range = 0, d->eo_heat = 0, d->eo_energy = 0, d->eo_ammo = 7, d->eo_sight_min = 0, d->eo_enabled = 1;
  d->delay[4] = 200, d->delay[5] = 255;
  stComInfo* c = ComInit(0, 0, &m);
  ASSERT_EQ(c, &com_info[0]);
  EXPECT_EQ(comp.get(), c);
  EXPECT_EQ(com_rkp.get(), &m);
  EXPECT_EQ(c->kind, 0);
  EXPECT_EQ(c->enemy_index, 0xFF);
  EXPECT_EQ(m.prov_cannon_ability, 0xFFFF);
  EXPECT_EQ(RkCtrl_GetUidev(&m)->priv_storage.key_delay, 0);
  EXPECT_EQ(std::vector<int>(emng[2].colour, emng[2].colour + 4), (std::vector<int>{10, 20, 30, 128}));
  EXPECT_EQ(c->eo.range, 200);
  EXPECT_EQ(c->eo.heat, 200);
  EXPECT_EQ(c->eo.energy, 60);
  EXPECT_EQ(c->eo.ammo, 7);
  EXPECT_EQ(c->eo.sight_min, 60);
  EXPECT_EQ(c->eo.enabled, 1);
  EXPECT_EQ(c->group[2].press_delay, 200);
  EXPECT_EQ(c->group[2].release_delay, 255);
  EXPECT_EQ(c->group[2].write, 1);
  EXPECT_EQ(c->lau.kind, 0);  // cleared launcher settings name the blade
  EXPECT_EQ(c->wep_slot, -1);
  EXPECT_EQ(c->wep_cur, -1);
  EXPECT_EQ(c->arm_type, 0xFF);

  // No eye glow, no cannon ability, an over-boost core.
  SetUp();
  g_rk[1].eye_handle = 0xFF;
  DF_EYE2_Init(32);
  g_rk[1].asmp.special_kind = 1;
  com_data(1)->eo_enabled = 1;
  c = ComInit(1, 0, &g_rk[1]);
  for (const EyeSt& e : emng) EXPECT_EQ(e.colour[0], 0);
  EXPECT_EQ(g_rk[1].prov_cannon_ability, 0);
  EXPECT_EQ(c->eo.enabled, 0);
  EXPECT_EQ(c->data.get(), com_data(1));
}

TEST_F(ComSlot, StepLeavesSwitchedOffMechsAndEmptyTrees) {
  stComInfo* c = scripted_slot();
  g_script.assign(10, COMPAD_FIRE);
  run(3);
  const uint32_t last = c->pad;
  EXPECT_EQ(last, COMPAD_FIRE);
  g_rk[0].state |= RK_STATE_CONTROL_OFF;
  EXPECT_EQ(DF_ComInKey(0), 0u);
  EXPECT_EQ(c->prev_pad, last);
  EXPECT_EQ(c->pad, 0u);

  SetUp();
  c = ComInit(0, 0, &g_rk[0]);  // no operations
  ASSERT_EQ(Com_Tg_AddHl(c, &g_target, 64, 0, 128), 1);
  EXPECT_EQ(DF_ComInKey(0), 0u);
  EXPECT_EQ(c->target.get(), nullptr);  // no target chosen
}

TEST_F(ComSlot, StepChoosesTargetsAndSamplesThem) {
  stComInfo* c = scripted_slot();
  c->data->snap_interval = 2;
  c->tg.hold_limit = 4;
  run(1);  // no target to give
  EXPECT_EQ(c->target.get(), nullptr);
  EXPECT_EQ(c->nosight_frames, 1);
  EXPECT_EQ(c->flags & COM_F_SIGHT, 0);

  g_target.pos[0] = 30.0f, g_target.pos[2] = 40.0f;
  ASSERT_EQ(Com_Tg_AddHl(c, &g_target, 64, 0, 64), 1);
  c->tg.hold = 0;
  run(1);
  EXPECT_EQ(c->target.get(), &g_target);
  EXPECT_FLOAT_EQ(c->dist_xz, 50.0f);
  EXPECT_EQ(c->flags & COM_F_SIGHT, COM_F_SIGHT);
  EXPECT_EQ(c->nosight_frames, 0);
  // A far better candidate appears: the target is kept until the hold counter passes its limit,
  // sampled every third frame meanwhile.
  g_target.pos[0] = 0.0f;
  g_other.pos[2] = 40.0f;
  ASSERT_EQ(Com_Tg_AddHl(c, &g_other, 120, 120, 128), 1);
  std::vector<float> dist;
  std::vector<StModel*> chosen;
  for (int i = 0; i < 5; ++i) {
    run(1);
    dist.push_back(c->dist_xz);
    chosen.push_back(c->target.get());
  }
  EXPECT_EQ(dist, (std::vector<float>{50.0f, 50.0f, 40.0f, 40.0f, 40.0f}));
  EXPECT_EQ(chosen, (std::vector<StModel*>{&g_target, &g_target, &g_target, &g_target, &g_other}));  // hold 5 > 4
  EXPECT_EQ(c->same_tg_frames, 0);
  // A hidden target is chosen again at once.
  g_other.disp_flags = 0x0004;
  run(1);
  EXPECT_EQ(c->target.get(), &g_target);
}

TEST_F(ComSlot, StepTakesTheTargetsWeaponRange) {
  stComInfo* c = scripted_slot();
  ASSERT_EQ(Com_Tg_AddHl(c, &g_target, 64, 0, 128), 1);
  run(1);
  EXPECT_FLOAT_EQ(c->tg_range, 8.0f);  // a model that is neither mech nor enemy

  RkPlayerSt& t = g_rk[1];
  g_target.kind = MODEL_KIND_MECH;
  g_target.msg_ctx = &t;
  t.asmp.weapon_count = 2;
  t.weapon[1].params = &t.asmp.weapon[1];
  t.asmp.weapon[1].range = 321.0f;
  t.weapon_sel[0] = 1;
  run(1);
  EXPECT_FLOAT_EQ(c->tg_range, 321.0f);
  t.asmp.weapon_count = 0;  // a mech without weapons
  run(1);
  EXPECT_FLOAT_EQ(c->tg_range, 8.0f);

  EnemySt* e = enemyfix::install(1);
  enemyfix::data(0).lock[2].range = 150;
  e->weapon = 2;
  g_target.kind = MODEL_KIND_CHARACTER;
  g_target.msg_ctx = e;
  run(1);
  EXPECT_FLOAT_EQ(c->tg_range, 150.0f);
  enemyfix::clear();
}

TEST_F(ComSlot, StepClearsFlagsAndSuppressesOrAddsMovement) {
  stComInfo* c = scripted_slot();
  c->flags = 0x01A0 | COM_F_PURGE_EXT;
  g_script = {0};
  run(1);
  EXPECT_EQ(c->flags & 0x01A0, 0);

  // Movement suppressed for the frame: 0x6C50 removed from the word.
  SetUp();
  scripted_slot();
  g_script.assign(6, COMPAD_FORWARD | COMPAD_FIRE | COMPAD_TURN_POS);
  static bool suppress;
  suppress = true;
  com_info[0].opmng.get()[0].operate = +[](stComOpMng* m, void* w) {
    scripted_operate(m, w);
    if (suppress) g_NoMoveFlag = 1;
  };
  EXPECT_EQ(run(4).back(), COMPAD_FIRE | COMPAD_TURN_POS);
  suppress = false;
  EXPECT_EQ(run(1).back(), COMPAD_FORWARD | COMPAD_FIRE | COMPAD_TURN_POS);

  // A charging mech has the shared movement bits added.
  g_rk[0].state |= RK_STATE_CHARGING;
  s_MovePad = COMPAD_SIDE_NEG;
  g_script.assign(20, 0);
  g_step = 0;
  EXPECT_EQ(run(1).back() & COMPAD_SIDE_NEG, COMPAD_SIDE_NEG);
  EXPECT_FLOAT_EQ(com_info[0].energy_ratio, 0.0f);
}

TEST_F(ComSlot, EnergyRatioOfAZeroMaximumStaysFinite) {
  stComInfo* c = scripted_slot();
  g_rk[0].energy = 0, g_rk[0].energy_max = 0;
  run(1);
  EXPECT_EQ(c->energy_ratio, 3.40282347e38f);
  g_rk[0].energy = 50, g_rk[0].energy_max = 200;
  run(1);
  EXPECT_FLOAT_EQ(c->energy_ratio, 0.25f);
}

// Orbit weapon: mech 0 with the orbit weapon enabled and its state driven by the test.
class ComOrbit : public ComSlot {
 protected:
  stComInfo* c = nullptr;
  RkPartsEoSt* eo = nullptr;
  void SetUp() override {
    ComSlot::SetUp();
    stComData* d = com_data(0);
    d->eo_enabled = 1, d->eo_range = 100, d->eo_heat = 500, d->eo_energy = 50, d->eo_ammo = 5, d->eo_sight_min = 3;
    d->heat_limit = 800, d->energy_th = 30;
    c = scripted_slot();
    eo = RkCtrl_GetPartsEo(&g_rk[0]);
    eo->shells = 20;
    if (RkWeaponSt* w = rkeo_GetWeapon(eo)) w->ammo = 20;
    g_target.pos[2] = 50.0f;
    Com_Tg_AddHl(c, &g_target, 64, 0, 128);
    g_rk[0].energy = 90, g_rk[0].energy_max = 100;
    g_rk[0].temperature = 100.0f;
  }
  // The toggle bit of the next step's own word (before the button rings delay anything).
  bool toggles() {
    c->opmng.get()[0].operate = +[](stComOpMng*, void*) { comp->flags |= COM_F_PAD_SET; };
    c->eo.toggle = 0xAA;
    DF_ComInKey(0);
    const bool pressed = (c->pad & COMPAD_OB) != 0;
    EXPECT_EQ(pressed, c->eo.toggle != 0xAA);
    return pressed;
  }
};

TEST_F(ComOrbit, OpensOnlyWhenEveryConditionHolds) {
  c->eo.sight = 10;
  EXPECT_TRUE(toggles());
  EXPECT_EQ(c->eo.toggle, 1);
  struct Case {
    const char* name;
    void (*spoil)(stComInfo*, RkPlayerSt*, RkPartsEoSt*);
  } cases[] = {
      {"in sight too briefly", [](stComInfo* k, RkPlayerSt*, RkPartsEoSt*) { k->eo.sight = 0; }},
      {"too hot", [](stComInfo*, RkPlayerSt* m, RkPartsEoSt*) { m->temperature = 500.0f; }},
      {"too little energy", [](stComInfo*, RkPlayerSt* m, RkPartsEoSt*) { m->energy = 50; }},
      {"too far", [](stComInfo*, RkPlayerSt*, RkPartsEoSt*) { g_target.pos[2] = 101.0f; }},
      {"too little ammunition",
       [](stComInfo*, RkPlayerSt*, RkPartsEoSt* e) {
         e->shells = 4;
         if (RkWeaponSt* w = rkeo_GetWeapon(e)) w->ammo = 4;
       }},
  };
  for (const Case& k : cases) {
    SetUp();
    c->eo.sight = 10;
    k.spoil(c, &g_rk[0], eo);
    EXPECT_FALSE(toggles()) << k.name;
  }
}

TEST_F(ComOrbit, ClosesABusyWeaponOnAnyCondition) {
  struct Case {
    const char* name;
    void (*spoil)(RkPlayerSt*, RkPartsEoSt*);
    bool closes;
  } cases[] = {
      {"all well", [](RkPlayerSt*, RkPartsEoSt*) {}, false},
      {"hotter than the pilot's limit", [](RkPlayerSt* m, RkPartsEoSt*) { m->temperature = 801.0f; }, true},
      {"energy below the pilot's threshold", [](RkPlayerSt* m, RkPartsEoSt*) { m->energy = 29; }, true},
      {"beyond the range", [](RkPlayerSt*, RkPartsEoSt*) { g_target.pos[2] = 100.5f; }, true},
      {"no ammunition",
       [](RkPlayerSt*, RkPartsEoSt* e) {
         e->shells = 0;
         if (RkWeaponSt* w = rkeo_GetWeapon(e)) w->ammo = 0;
       },
       true},
      {"no target", [](RkPlayerSt*, RkPartsEoSt*) { g_target.disp_flags = 0x0004; }, true},
  };
  for (const Case& k : cases) {
    SetUp();
    eo->state = 3;
    k.spoil(&g_rk[0], eo);
    EXPECT_EQ(toggles(), k.closes) << k.name;
    if (k.closes) {
      EXPECT_EQ(c->eo.toggle, 0) << k.name;
    }
  }
}

TEST_F(ComOrbit, OverBoostCoreNeverTouchesTheToggleHere) {
  SetUp();
  Com_Reset();
  g_rk[0].asmp.special_kind = 1;
  c = scripted_slot();
  c->eo.sight = 10;
  eo->state = 3;
  c->opmng.get()[0].operate = +[](stComOpMng*, void*) { comp->flags |= COM_F_PAD_SET; };
  g_rk[0].state = 0;
  run(3);
  EXPECT_EQ(c->pad & COMPAD_OB, 0u);
}

// Purges: the word after the rings, with scripted flags and states.
TEST_F(ComSlot, PurgeCombinations) {
  stComInfo* c = scripted_slot();
  g_rk[0].weapon_sel[0] = 1;
  // Flag bit 2 waits for a weapon change in the word.
  g_script.assign(1, 0);
  c->flags |= COM_F_PURGE_HAND;
  run(1);
  EXPECT_NE(c->flags & COM_F_PURGE_HAND, 0);
  c->prev_pad = 0;
  c->opmng.get()[0].operate = +[](stComOpMng*, void*) { comp->flags |= COM_F_PAD_SET; };
  // Play a change press straight into the word through the ring's head.
  c->group[0].ring[c->group[0].read] = {1, COMPAD_CHANGE | 0x2000};
  EXPECT_EQ(DF_ComInKey(0) & 0xFFFF, 0x1F00u);
  EXPECT_EQ(c->flags & COM_F_PURGE_HAND, 0);
  EXPECT_EQ(c->purge[1] & 1, 1);

  // Flag bit 2 without a change press waits; flag bit 4 alone purges the left-hand gun at once.
  c->flags |= COM_F_PURGE_LGUN | COM_F_PURGE_HAND;
  EXPECT_EQ(DF_ComInKey(0) & 0xFFFF, 0u);
  c->flags &= ~COM_F_PURGE_HAND;
  EXPECT_EQ(DF_ComInKey(0) & 0xFFFF, 0x2F00u);
  EXPECT_EQ(c->flags & (COM_F_PURGE_LGUN | COM_F_PURGE_HAND), 0);
  EXPECT_EQ(c->purge[3] & 1, 1);

  // The cooldown branch: all three ask, the last one wins, each that asked counts on.
  c->purge[3] = 2, c->purge[1] = 2;
  c->flags |= COM_F_PURGE_EXT;
  c->purge_cooldown = 1;
  EXPECT_EQ(DF_ComInKey(0) & 0xFFFF, 0x0F02u);
  EXPECT_EQ(c->purge[3], 3);
  EXPECT_EQ(c->purge[1], 3);
  EXPECT_EQ(c->purge_cooldown, 300);
  // Counting down: nothing until it reaches 0.
  EXPECT_EQ(DF_ComInKey(0) & 0xFFFF, 0u);
  EXPECT_EQ(c->purge_cooldown, 299);

  // A held slot beyond the purge states reads nothing.
  c->flags = 0;
  c->purge_cooldown = 0;
  g_rk[0].weapon_sel[0] = 200;
  EXPECT_EQ(DF_ComInKey(0) & 0xFFFF, 0u);
}

TEST_F(ComSlot, SelectedWeaponFiresEveryShotInterval) {
  stComInfo* c = scripted_slot({}, 1);
  static stComWepData rec;
  static int fires;
  fires = 0;
  rec = {};
  rec.interval = 2;
  stComWepMng& w = c->wepmng.get()[0];
  w.rec = &rec;
  w.fire = +[](stComWepMng*, stComWepData*, _weapon_st*, void*) {
    ++fires;
    return 1;
  };
  RkPlayerSt& m = g_rk[0];
  m.asmp.weapon_count = 1;
  m.weapon[0].params = &m.asmp.weapon[0];
  m.asmp.weapon[0].ammo = 10;
  m.weapon_sel[0] = 0;
  c->wep_cur = 0, c->wep_slot = 0;
  Com_Tg_AddHl(c, &g_target, 64, 0, 128);
  run(9);
  EXPECT_EQ(fires, 3);
  EXPECT_EQ(c->opmng.get()[0].fired, 1);
  // An energy weapon needs twice its energy per shot.
  m.asmp.weapon[0].hit[0] |= WEAPON_HIT_ENERGY;
  m.asmp.weapon[0].cost = 10;
  m.energy = 19, m.energy_max = 100;
  run(6);
  EXPECT_EQ(fires, 3);
  m.energy = 20;
  run(3);
  EXPECT_EQ(fires, 4);
  // Not while the mech holds another slot.
  m.weapon_sel[0] = 1;
  run(6);
  EXPECT_EQ(fires, 4);
}

TEST_F(ComSlot, CommandVariablesBeyondTheArrayAreIgnored) {
  stComInfo* c = ComInit(0, 0, &g_rk[0]);
  Com_SetCmdVar(c, 3, 77);
  Com_SetCmdVar(c, COM_CMD_VARS, 5);
  Com_SetCmdVar(c, -1, 5);
  EXPECT_EQ(Com_GetCmdVar(c, 3), 77);
  EXPECT_EQ(Com_GetCmdVar(c, COM_CMD_VARS), 0);
  EXPECT_EQ(Com_GetCmdVar(c, -1), 0);
  EXPECT_EQ(c->storage[0], 0);
}

}  // namespace
