// Extension and launcher handlers of a computer pilot on real mech records: the launcher set-up
// by settings and arms, the extension procedures by kind with their thresholds, and the blade's
// lunge against the air limit and the waiting left-hand press.
#include <gtest/gtest.h>

#include <cstring>

#include "src/com/com.h"
#include "src/com/comext.h"
#include "src/gfx/model.h"
#include "src/menu/comdata.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rkwep.h"
#include "src/stage/stage.h"
#include "tests/support/com_tree.h"

namespace {

StModel g_body, g_tbody;
RkPlayerParamSt g_params;
_stSfxCombHead g_chunk;
alignas(16) uint8_t g_wrec[SFX_WEAPON_BYTES];
_weapon_st g_tw[2];

constexpr float kDeg = 3.14159274f / 180.0f;

class ComExt : public ::testing::Test {
 protected:
  void SetUp() override {
    Com_Reset();
    std::memset(ComData, 0, sizeof ComData);
    for (int i = 0; i < 4; ++i) RkInst_Init(i);
    g_body = StModel{};
    g_tbody = StModel{};
    std::memset(static_cast<void*>(&g_params), 0, sizeof g_params);
    m = &g_rk[0];
    t = &g_rk[1];
    m->body = &g_body;
    g_body.kind = MODEL_KIND_MECH;
    g_body.msg_ctx = m;
    t->body = &g_tbody;
    g_tbody.kind = MODEL_KIND_MECH;
    g_tbody.msg_ctx = t;
    m->asmp.asm_params = &g_params;
    m->asmp.max_ap = m->ap = 1000;
    c = &com_info[0];
    c->slot = 0;
    c->kind = 0;
    c->driven = m;
    c->data = com_data(0);
    d = com_data(0);
    comp = c;
    com_rkp = m;
    c->group[LAU] = {};
    c->group[LAU].write = 1;
    // A play area of +-1000 inside an outer box of +-1200.
    const float area[12] = {1000, 1000, 1000, -1000, -1000, -1000, 1200, 1200, 1200, -1200, -1200, -1200};
    std::memcpy(CopyOfSysInfo + SYSINFO_AREA, area, sizeof area);
    ext = RkCtrl_GetPartsExt(m);
  }
  void TearDown() override { Com_Reset(); }

  // The target mech at horizontal distance h straight ahead, in sight.
  void target_at(float h, float yaw_deg = 0.0f) {
    c->target = &g_tbody;
    c->flags |= COM_F_SIGHT;
    c->dist = c->dist_xz = h;
    c->yaw_diff = yaw_deg * kDeg;
    g_tbody.pos[2] = h;
  }
  // One frame of a state procedure as the slot's step runs it: frames count on while the
  // procedure left state and frames alone.
  uint32_t step(stComInfo* s, bool ext_mng = true) {
    s->pad = 0;
    if (ext_mng) {
      const uint16_t st = s->ext.state;
      const int32_t fr = s->ext.frames;
      if (s->ext.proc) s->ext.proc(s);
      if (s->ext.state == st && s->ext.frames == fr) ++s->ext.frames;
    } else {
      const uint16_t st = s->lau.state;
      const int32_t fr = s->lau.frames;
      if (s->lau.proc) s->lau.proc(s);
      if (s->lau.state == st && s->lau.frames == fr) ++s->lau.frames;
    }
    return s->pad;
  }
  void use_ext(int kind) {
    ext->kind = uint8_t(kind);
    c->ext = {};
    c->ext.proc = com_extinit_tbl[kind];
  }
  void waiting_press() {
    stComPadGroup& g = c->group[LAU];
    g.read = g.write = 0;
    g.ring[0] = {1, COMPAD_ACTION};
  }

  static constexpr int LAU = 5;
  RkPlayerSt *m = nullptr, *t = nullptr;
  stComInfo* c = nullptr;
  stComData* d = nullptr;
  RkPartsExtSt* ext = nullptr;
};

TEST_F(ComExt, LauncherKindFromTheSettingsOrTheArms) {
  struct Case {
    uint16_t kind;
    uint8_t arms;
    int want;
    ComStateFn* proc;
  } cases[] = {
      {0, 0, 0, ComBld_Wait}, {1, 0, 1, ComSld_Wait},  {2, 0, 2, ComLGun_Wait},
      {3, 2, 0, ComBld_Wait}, {3, 0, 4, nullptr},      {0xFFFF, 1, 4, nullptr},
  };
  for (const Case& k : cases) {
    std::memcpy(d->lau, &k.kind, 2);
    g_params.arms.b.c.kind = k.arms;
    c->lau.count[0] = 7;
    COMLAU_Init(c, nullptr);
    EXPECT_EQ(c->lau.kind, k.want) << k.kind << " on arms " << int(k.arms);
    EXPECT_EQ(c->lau.proc.get(), k.proc) << k.kind;
    EXPECT_EQ(c->lau.count[0], 0);
    EXPECT_EQ(c->lau.settings.get(), d->lau);
  }
}

TEST_F(ComExt, ExtensionTableByKind) {
  for (int k : {1, 6, 13, 17}) EXPECT_EQ(com_extinit_tbl[k], nullptr) << k;
  EXPECT_EQ(com_extinit_tbl[2], com_extinit_tbl[14]);
  EXPECT_EQ(com_extinit_tbl[2], com_extinit_tbl[15]);
  // The intercept kinds install their procedure and start it afresh.
  for (int k : {3, 4}) {
    use_ext(k);
    c->ext.frames = 9;
    c->ext.state = 2;
    step(c);
    EXPECT_EQ(c->ext.proc.get(), comext_vsKAKUweapon) << k;
    EXPECT_EQ(c->ext.frames, 0);
    EXPECT_EQ(c->ext.state, 0);
  }
}

TEST_F(ComExt, LinkWeaponPressesOnceAfterSixtyFrames) {
  use_ext(2);
  int presses = 0, first = -1;
  for (int f = 0; f < 400; ++f) {
    if (step(c) & 0x0002) {
      ++presses;
      if (first < 0) first = f;
    }
  }
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(first, 61);
  // An extension already on is not pressed, and the chance is spent.
  SetUp();
  use_ext(2);
  ext->open = 1;
  presses = 0;
  for (int f = 0; f < 200; ++f) presses += (step(c) & 0x0002) != 0;
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(c->ext.state, 1);
}

TEST_F(ComExt, HoverBoostSwitchesOffOnLandingAndOnOverALowerTarget) {
  d->ext_q[0] = 50;  // on above
  d->ext_q[1] = 20;  // off below
  struct Case {
    const char* name;
    uint8_t open;
    bool air;
    float energy;
    float target_y;  // own y is 0; y grows downwards
    uint16_t busy;
    bool press;
  } cases[] = {
      {"on, landed, full energy", 1, false, 1.0f, 10, 0, true},
      {"on, airborne, enough energy", 1, true, 0.5f, 10, 0, false},
      {"on, airborne, energy low", 1, true, 0.1f, 10, 0, true},
      {"off, airborne, target lower", 0, true, 0.6f, 10, 0, true},
      {"off, airborne, target higher", 0, true, 0.6f, -10, 0, false},
      {"off, on the ground", 0, false, 0.6f, 10, 0, false},
      {"busy", 1, false, 1.0f, 10, 1, false},
  };
  for (const Case& k : cases) {
    use_ext(8);
    target_at(100);
    ext->open = k.open;
    ext->busy = k.busy;
    m->air = k.air ? 1 : 0;
    c->energy_ratio = k.energy;
    g_tbody.pos[1] = k.target_y;
    EXPECT_EQ((step(c) & 0x0002) != 0, k.press) << k.name;
  }
}

TEST_F(ComExt, SideShieldRangesAtPointEightAndPointFive) {
  d->ext_f[0] = 90;   // yaw window 30..90 degrees
  d->ext_f[1] = 30;
  d->ext_f[2] = 10;   // the second range is out of play beyond 20
  d->ext_f[3] = 100;  // s1 = 0.8 at 120, 0.5 at 150
  d->ext_q[0] = 10;
  d->ext_q[1] = 5;
  d->ext_q[2] = 3;
  struct Case {
    uint8_t open;
    float h;
    float yaw;
    bool press;
  } cases[] = {
      {0, 119, 45, true},  {0, 121, 45, false}, {0, 100, 20, false}, {0, 100, 95, false},
      {1, 149, 45, false}, {1, 151, 45, true},  {1, 100, 95, true},  {1, 100, 20, true},
  };
  for (const Case& k : cases) {
    use_ext(9);
    target_at(k.h, k.yaw);
    c->energy_ratio = 0.5f;
    ext->open = k.open;
    ext->shield = 4;
    EXPECT_EQ((step(c) & 0x0002) != 0, k.press) << int(k.open) << " at " << k.h << ", yaw " << k.yaw;
  }
  // Raised with too little energy: lowered whatever the range; a spent shield value waits.
  use_ext(9);
  target_at(100, 45);
  ext->open = 1;
  c->energy_ratio = 0.01f;
  EXPECT_TRUE(step(c) & 0x0002);
  c->energy_ratio = 0.5f;
  ext->shield = 3;
  target_at(151, 45);
  EXPECT_FALSE(step(c) & 0x0002);
}

TEST_F(ComExt, DashAheadDrawsEveryThirtiethFrameInsideTheShrunkArea) {
  d->ext_f[0] = 30;  // yaw cone
  d->ext_f[1] = 180; // facing cone
  d->ext_f[2] = 500; // reach
  d->ext_q[0] = 100; // the draw always passes
  d->ext_q[1] = 10;
  use_ext(0);
  target_at(100);
  c->energy_ratio = 0.5f;
  comtree::DrawProbe probe;
  EXPECT_TRUE(step(c) & 0x0002);  // frame 0
  EXPECT_EQ(probe.draws(), 1);
  comtree::DrawProbe quiet;
  for (int f = 1; f < 30; ++f) EXPECT_FALSE(step(c) & 0x0002) << f;
  EXPECT_EQ(quiet.draws(), 0);
  EXPECT_TRUE(step(c) & 0x0002);  // frame 30

  // Heading +z from z = 910: the point ahead (960) lies beyond the area shrunk by 50 (950); the
  // draw is made all the same.
  c->ext.frames = 60;
  c->pos[2] = 910.0f;
  comtree::DrawProbe edge;
  EXPECT_FALSE(step(c) & 0x0002);
  EXPECT_EQ(edge.draws(), 1);
  c->ext.frames = 90;
  c->pos[2] = 890.0f;
  EXPECT_TRUE(step(c) & 0x0002);
  // An enemy target (not a mech) never boosts.
  c->ext.frames = 120;
  g_tbody.kind = MODEL_KIND_CHARACTER;
  EXPECT_FALSE(step(c) & 0x0002);
}

TEST_F(ComExt, CounterExtensionFollowsTheTargetsMissiles) {
  RkPartsExtWorkSt* w = ext->work.get();
  w->magazine[0] = 10;
  t->asmp.weapon_count = 2;
  t->weapon[0].params = &g_tw[0];
  t->weapon[1].params = &g_tw[1];
  struct Case {
    const char* name;
    bool target;
    uint32_t id0;
    uint16_t ammo0;
    uint8_t sub1;
    uint16_t ammo1;
    uint8_t held;
    uint8_t open;
    bool press;
  } cases[] = {
      {"no target: wanted off", false, 47, 8, 1, 4, 1, 1, true},
      {"missiles outlast the magazine: off", true, 47, 8, 1, 4, 1, 1, true},
      {"missiles outlast, already off", true, 47, 8, 1, 4, 1, 0, false},
      {"the target holds the missile: on", true, 47, 8, 1, 4, 0, 0, true},
      {"magazine outlasts: on", true, 47, 5, 1, 4, 1, 1, false},
      {"no sub-type 1 weapon: on", true, 47, 8, 0, 4, 1, 0, true},
  };
  for (const Case& k : cases) {
    use_ext(3);
    step(c);  // installs
    g_tw[0] = {};
    g_tw[1] = {};
    g_tw[0].part_id = k.id0;
    g_tw[0].ammo = k.ammo0;
    g_tw[1].aim_kind = k.sub1;
    g_tw[1].ammo = k.ammo1;
    t->weapon_sel[0] = k.held;
    ext->open = k.open;
    c->target = k.target ? &g_tbody : nullptr;
    EXPECT_EQ((step(c) & 0x0002) != 0, k.press) << k.name;
  }
}

TEST_F(ComExt, MagazineRuleDividesByTheRecordSizeWithoutTrapping) {
  g_chunk = {};
  g_chunk.weapons = 1;
  g_chunk.entry[0] = g_wrec;
  RkPtsRes_ReRegisterWsfx(RkCtrl_GetPartsRes(m), 5, &g_chunk);
  RkCtrl_GetPartsLgun(m)->flags = 1;
  m->asmp.weapon_count = 1;
  m->weapon[0].params = &g_tw[0];
  g_tw[0] = {};
  g_tw[0].ammo = 20;
  struct Case {
    uint16_t size;
    float e0;
    uint8_t klass;
    bool press;
  } cases[] = {
      {100, 25, 0, true}, {100, 20, 0, false}, {100, 25, 1, false}, {0, 0, 0, true},  // 2000 / 0 reads -1
  };
  for (const Case& k : cases) {
    std::memcpy(g_wrec + 4, &k.size, 2);
    d->ext_f[0] = k.e0;
    g_tw[0].kind = k.klass;
    use_ext(16);
    EXPECT_EQ((step(c) & 0x0002) != 0, k.press) << k.size << " " << k.e0;
  }
  RkCtrl_GetPartsLgun(m)->flags = 0;
  use_ext(16);
  EXPECT_FALSE(step(c) & 0x0002);
}

TEST_F(ComExt, BladeLungeResetsNearTheAirLimitAndWaitsForGroupFive) {
  uint16_t kind = 0;
  std::memcpy(d->lau, &kind, 2);
  uint8_t* s = d->lau;
  s[4] = 10;  // energy per cent
  s[5] = 3;   // frames in range
  s[6] = 30;  // yaw cone
  const uint16_t reach = 50, rise = 20;
  std::memcpy(s + 8, &reach, 2);
  std::memcpy(s + 10, &rise, 2);
  COMLAU_Init(c, nullptr);
  target_at(40);
  c->energy_ratio = 0.5f;
  for (int f = 0; f < 3; ++f) EXPECT_EQ(step(c, false), 0u) << f;
  EXPECT_EQ(step(c, false), 0x2010u);
  EXPECT_EQ(c->lau.count[0], 0);

  // Airborne within 20 of the outer box's top (y = -1200): the counter starts over.
  for (int f = 0; f < 3; ++f) step(c, false);
  m->air = 1;
  c->pos[1] = -1185.0f;
  EXPECT_EQ(step(c, false), 0u);
  EXPECT_EQ(c->lau.count[0], 0);
  c->pos[1] = -1175.0f;
  for (int f = 0; f < 3; ++f) step(c, false);
  EXPECT_EQ(step(c, false), 0x2010u);

  // A press waiting in group 5 holds the strike back while the counter keeps rising.
  waiting_press();
  for (int f = 0; f < 6; ++f) EXPECT_EQ(step(c, false), 0u) << f;
  EXPECT_EQ(c->lau.count[0], 6);
  c->group[LAU].ring[0] = {};
  EXPECT_EQ(step(c, false), 0x2010u);
  // Out of range clears the counter.
  step(c, false);
  target_at(60);
  step(c, false);
  EXPECT_EQ(c->lau.count[0], 0);
}

TEST_F(ComExt, TurnBoostReplacesTheTurnBits) {
  d->ext_f[0] = 30;   // yaw beyond
  d->ext_f[1] = 200;  // within reach
  d->ext_q[0] = 10;
  struct Case {
    float yaw, h;
    uint16_t busy;
    uint32_t pad;
  } cases[] = {
      {40, 100, 0, COMPAD_FORWARD | COMPAD_TURN_NEG | 0x0002},
      {-40, 100, 0, COMPAD_FORWARD | COMPAD_TURN_POS | 0x0002},
      {20, 100, 0, COMPAD_FORWARD | 0x00A2},
      {40, 250, 0, COMPAD_FORWARD | 0x00A2},
      {40, 100, 1, COMPAD_FORWARD | 0x00A2},
  };
  for (const Case& k : cases) {
    use_ext(5);
    target_at(k.h, k.yaw);
    c->energy_ratio = 0.5f;
    ext->busy = k.busy;
    c->pad = COMPAD_FORWARD | 0x00A2;
    c->ext.proc(c);
    EXPECT_EQ(c->pad, k.pad) << k.yaw << " " << k.h << " " << k.busy;
  }
}

TEST_F(ComExt, ShieldRaisesOnThreatAndKeepsItsMinimumFrames) {
  uint16_t kind = 1;
  std::memcpy(d->lau, &kind, 2);
  uint8_t* s = d->lau;
  s[4] = 0;    // never raised by chance
  s[5] = 20;   // energy per cent to raise
  s[6] = 10;   // to stay raised
  s[7] = 30;   // minimum raised frames
  s[8] = 45;   // yaw cone
  const uint16_t near = 100;
  std::memcpy(s + 10, &near, 2);
  COMLAU_Init(c, nullptr);
  m->asmp.left_hand_kind = 2;
  t->asmp.left_hand_kind = 3;
  c->energy_ratio = 0.5f;
  // Lowered: a near target is a full threat.
  target_at(50);
  EXPECT_EQ(step(c, false), 0x2000u);
  target_at(50, 50);
  EXPECT_EQ(step(c, false), 0u);  // outside the yaw cone
  c->energy_ratio = 0.2f;
  target_at(50);
  EXPECT_EQ(step(c, false), 0u);  // not above the raise threshold
  waiting_press();
  c->energy_ratio = 0.5f;
  EXPECT_EQ(step(c, false), 0u);  // a left-hand press still waits
  c->group[LAU].ring[0] = {};
  // Raised: kept while threatened, then for the minimum frames after the threat is gone.
  m->shield_up = 1;
  EXPECT_EQ(step(c, false), 0u);
  target_at(200);
  for (int f = 2; f < 30; ++f) EXPECT_EQ(step(c, false), 0u) << f;
  EXPECT_EQ(step(c, false), 0x2000u);
  // Out of energy: lowered at once.
  reinterpret_cast<ComSldWork*>(c->lau.work)->frames = 0;
  target_at(50);
  c->energy_ratio = 0.05f;
  EXPECT_EQ(step(c, false), 0x2000u);
  // Only a shield left hand is driven.
  m->asmp.left_hand_kind = 1;
  c->energy_ratio = 0.5f;
  m->shield_up = 0;
  EXPECT_EQ(step(c, false), 0u);
}

TEST_F(ComExt, LaserGunFiresByLockLevelOrByCones) {
  uint16_t kind = 2;
  std::memcpy(d->lau, &kind, 2);
  uint8_t* s = d->lau;
  const uint16_t hmin = 10, hmax = 300, chance_dist = 100;
  std::memcpy(s + 4, &hmin, 2);
  std::memcpy(s + 6, &hmax, 2);
  s[8] = 0;    // long shots never pass the chance
  s[9] = 5;    // minimum lock level
  s[10] = 20;  // above this, no chance needed
  std::memcpy(s + 12, &chance_dist, 2);
  s[15] = 10;
  s[16] = 10;
  COMLAU_Init(c, nullptr);
  StWepLock& lock = m->lock.slot[0];
  struct Case {
    const char* name;
    bool locked;
    int level;
    float h;
    float yaw;
    bool fire;
  } cases[] = {
      {"locked below the minimum level", true, 4, 50, 0, false},
      {"locked, near", true, 5, 50, 0, true},
      {"locked, far, needs the chance", true, 10, 150, 0, false},
      {"locked high, far", true, 21, 150, 0, true},
      {"not locked, in the cones", false, 0, 150, 5, true},
      {"not locked, outside the yaw cone", false, 0, 150, 15, false},
      {"not locked, too near", false, 0, 10, 0, false},
  };
  for (const Case& k : cases) {
    target_at(k.h, k.yaw);
    lock = {};
    if (k.locked) {
      lock.target = &g_tbody;
      lock.flags = LOCK_LOCKED;
      lock.locked_frames = int16_t(k.level);
    }
    EXPECT_EQ(step(c, false), k.fire ? 0x2000u : 0u) << k.name;
  }
}

}  // namespace
