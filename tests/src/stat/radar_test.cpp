// The radar scan: which mechs, enemies and projectiles become blips, their kinds, the limit of
// the list and the positions in the scanning mech's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <vector>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/gfx/libgs.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "src/stat/gauge.h"
#include "src/stat/radar.h"
#include "tests/support/enemy_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/rq_fresh.h"

namespace {

alignas(16) StModel g_body[4];
alignas(16) StModel g_enemy[enemyfix::POOL];
alignas(16) _spell2 g_pool[SPELL_SLOTS];
alignas(16) _spell2_data_st g_def[2];

class Radar : public ::testing::Test {
 protected:
  void SetUp() override {
    Radar_Reset();
    std::memset(static_cast<void*>(g_pool), 0, sizeof g_pool);
    std::memset(static_cast<void*>(g_def), 0, sizeof g_def);
    g_def[1].launch.radar = 1;
    sap0 = g_pool;
    for (int i = 0; i < 4; ++i) {
      RkInst_Init(i);
      g_rk[i].index = i;
      g_body[i] = StModel{};
      g_rk[i].body = &g_body[i];
    }
    g_body[0].team = 1;
    for (StModel& e : g_enemy) e = StModel{};
    enemyfix::install(enemyfix::POOL, {&g_enemy[0], &g_enemy[1], &g_enemy[2], &g_enemy[3], &g_enemy[4],
                                       &g_enemy[5], &g_enemy[6], &g_enemy[7]});
    StgInfo.nChr = 0;
    NowPlayerNum = 1;
  }
  void TearDown() override {
    sap0 = nullptr;
    enemyfix::clear();
    StgInfo.nChr = 0;
    NowPlayerNum = 0;
    Radar_Reset();
  }
  static void place(float* p, float x, float y, float z) {
    p[0] = x, p[1] = y, p[2] = z, p[3] = 1.0f;
  }
  // Projectile slot i, live, at (x, 0, z).
  static _spell2& shot(int i, uint16_t owner, uint8_t missile = 0, int def = 0) {
    _spell2& s = g_pool[i];
    s.number = int16_t(i + 1);
    s.owner = owner;
    s.missile = missile;
    s.def = &g_def[def];
    place(s.pos, 1.0f, 0.0f, 1.0f);
    return s;
  }
};

TEST_F(Radar, MechsAndEnemiesByTeamRangeAndFlags) {
  NowPlayerNum = 4;
  place(g_rk[1].pos, 3.0f, 50.0f, 4.0f);  // 5 away in x-z, any height
  place(g_rk[2].pos, 6.0f, 0.0f, 8.0f);   // 10 away: outside
  place(g_rk[3].pos, 0.0f, 0.0f, 2.0f);
  g_body[1].team = 3;  // shares team bit 0 with mech 0: friend
  g_body[3].team = 2;
  StgInfo.nChr = 5;  // the smaller of the stage's count and the pool's
  struct Enemy {
    uint16_t team;
    uint16_t disp;
    int32_t kind;  // -1 not shown
  } enemies[5] = {{0x0, 0, RADAR_HOSTILE},
                  {0x1, 0, RADAR_FRIEND},
                  {0x4000, 0, -1},
                  {0x0, MODEL_DISP_HIDDEN, -1},
                  {0x400, 0, -1}};
  for (int i = 0; i < 5; ++i) {
    g_enemy[i].team = enemies[i].team;
    g_enemy[i].disp_flags = enemies[i].disp;
    place(g_enemy[i].pos, 0.0f, 0.0f, float(i + 1));
  }
  place(g_enemy[5].pos, 0.0f, 0.0f, 1.0f);  // beyond the stage's count
  DF_RADER_SetRaderStruct(5.0f, 0);
  ASSERT_EQ(NumOfRaderObject[0], 4);
  EXPECT_EQ(RADER_OBJ[0][0].kind, RADAR_FRIEND);
  EXPECT_EQ(RADER_OBJ[0][0].distance, 5.0f);
  EXPECT_EQ(RADER_OBJ[0][1].kind, RADAR_HOSTILE);  // mech 3
  EXPECT_EQ(RADER_OBJ[0][2].kind, RADAR_HOSTILE);
  EXPECT_EQ(RADER_OBJ[0][3].kind, RADAR_FRIEND);
  // A head that sees 0x400 models shows the fifth enemy; a mech out of the battle never shows.
  g_rk[0].asmp.sensor_flags = 0x8;
  g_rk[3].out_of_area = 1;
  DF_RADER_SetRaderStruct(5.0f, 0);
  EXPECT_EQ(NumOfRaderObject[0], 4);
  EXPECT_EQ(RADER_OBJ[0][3].pos[2], 5.0f);
}

TEST_F(Radar, ProjectilesOwnShotsAndMissiles) {
  struct Case {
    uint16_t owner;
    uint8_t missile;
    int def;
    uint8_t bits;
    int32_t kind;  // -1 not shown
  } cases[] = {
      {2 | 1 << 2 | SPELL_OWNER_RADAR, 0, 0, 0, RADAR_HOSTILE},  // another mech's
      {2 | 0 << 2 | SPELL_OWNER_RADAR, 0, 0, 0xF, -1},           // its own
      {1 | 0 << 2 | SPELL_OWNER_RADAR, 0, 0, 0, RADAR_HOSTILE},  // enemy 0's
      {2 | 1 << 2, 0, 0, 0xF, -1},                               // not on the radar
      {2 | 0 << 2, 1, 0, 0x1, RADAR_MISSILE},                    // its own missile
      {2 | 0 << 2, 1, 0, 0x0, -1},
      {2 | 1 << 2, 1, 1, 0x1, -1},  // a missile hidden by its definition
      {2 | 1 << 2, 1, 1, 0x9, RADAR_MISSILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.owner << " " << int(c.missile) << " " << int(c.bits));
    std::memset(static_cast<void*>(g_pool), 0, sizeof g_pool);
    shot(7, c.owner, c.missile, c.def);
    g_rk[0].asmp.sensor_flags = c.bits;
    DF_RADER_SetRaderStruct(5.0f, 0);
    ASSERT_EQ(NumOfRaderObject[0], c.kind < 0 ? 0 : 1);
    if (c.kind >= 0) {
      EXPECT_EQ(RADER_OBJ[0][0].kind, c.kind);
    }
  }
  // Dying and free slots are not scanned.
  shot(8, SPELL_OWNER_RADAR | 1).number = -3;
  DF_RADER_SetRaderStruct(5.0f, 0);
  EXPECT_EQ(NumOfRaderObject[0], 1);
}

TEST_F(Radar, AtMost127ObjectsMechsFirst) {
  NowPlayerNum = 2;
  place(g_rk[1].pos, 0.0f, 0.0f, 1.0f);
  StgInfo.nChr = enemyfix::POOL;
  for (StModel& e : g_enemy) place(e.pos, 1.0f, 0.0f, 0.0f);
  for (int i = 0; i < 200; ++i) shot(i, SPELL_OWNER_RADAR | 1);
  DF_RADER_SetRaderStruct(5.0f, 0);
  EXPECT_EQ(NumOfRaderObject[0], RADAR_KEPT);
  EXPECT_EQ(RADER_OBJ[0][0].pos[2], 1.0f);           // the mech
  EXPECT_EQ(RADER_OBJ[0][1 + enemyfix::POOL].kind, RADAR_HOSTILE);
  EXPECT_EQ(RADER_OBJ[0][RADAR_KEPT].distance, 0.0f);  // the 128th entry stays untouched
}

TEST_F(Radar, LocalPositionsTurnWithTheHeading) {
  struct Case {
    float heading;
    float x, z;  // local of an object 2 ahead on world +z
  } cases[] = {{0.0f, 0.0f, 2.0f}, {3.14159265f, 0.0f, -2.0f}, {1.57079633f, 2.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    place(g_rk[0].pos, 10.0f, 1.0f, 20.0f);
    g_rk[0].rot[1] = c.heading;
    std::memset(static_cast<void*>(g_pool), 0, sizeof g_pool);
    _spell2& s = shot(0, SPELL_OWNER_RADAR | 1);
    place(s.pos, 10.0f, 4.0f, 22.0f);
    s.pos[3] = 7.0f;
    DF_RADER_SetRaderStruct(5.0f, 0);
    ASSERT_EQ(NumOfRaderObject[0], 1);
    const float* L = RADER_OBJ[0][0].local;
    EXPECT_NEAR(std::fabs(L[0]), std::fabs(c.x), 1e-5f);
    EXPECT_NEAR(L[1], 3.0f, 1e-5f);
    EXPECT_NEAR(L[2], c.z, 1e-5f);
    EXPECT_EQ(L[3], 7.0f);
  }
}

TEST_F(Radar, AMechOutsideTheFourIsRefused) {
  LogCapture log;
  NumOfRaderObject[0] = 3;
  DF_RADER_SetRaderStruct(5.0f, 4);
  DF_RADER_SetRaderStruct(5.0f, -1);
  EXPECT_EQ(log.starting("stat: ").size(), 2u);
  EXPECT_EQ(NumOfRaderObject[0], 3);
}

// ---- drawing ----

// One primitive of the frame: its first two vertices (sprites in HUD pixels, others raw).
struct Prim {
  uint32_t cls;
  int x0, y0, x1, y1, u0, v0;
  int r, g, b, a;
};
std::vector<Prim> prims() {
  const RqRecList* l = yrbo_rq()->rec;
  const auto* h = reinterpret_cast<const RqRecHeader*>(l->headers.data);
  const auto* v = reinterpret_cast<const RqVert*>(l->verts.data);
  std::vector<Prim> out;
  for (uint32_t i = 0; i < l->count; ++i) {
    if (h[i].type != RQ_REC_DRAW || h[i].nverts < 2) continue;
    const int step = h[i].cls == RQ_CLS_SPRITE ? 2 : int(h[i].nverts);
    for (uint32_t k = 0; k + 1 < h[i].nverts; k += uint32_t(step)) {
      const RqVert& a = v[h[i].first_vert + k];
      const RqVert& b = v[h[i].first_vert + k + 1];
      if (h[i].cls == RQ_CLS_SPRITE)
        out.push_back({h[i].cls, (a.x - 0x8000) / 16, (a.y - 0x8000) / 16, (b.x - 0x8000) / 16, (b.y - 0x8000) / 16,
                       a.u / 16, a.v / 16, b.r, b.g, b.b, b.a});
      else
        out.push_back({h[i].cls, int(a.x), int(a.y), int(b.x), int(b.y), a.u / 16, a.v / 16, b.r, b.g, b.b, b.a});
    }
  }
  return out;
}
std::vector<Prim> of(const std::vector<Prim>& all, uint32_t cls) {
  std::vector<Prim> out;
  for (const Prim& p : all)
    if (p.cls == cls) out.push_back(p);
  return out;
}

class RadarDraw : public Radar {
 protected:
  void SetUp() override {
    Radar::SetUp();
    rq_fresh();
    GS_ListReset();
    GSX_SetWindowSize(0, 0, 4, 4);
    for (int i = 0; i < 16; ++i) STA2_TEXTURE[i] = 0x1000 + uint64_t(i);
    const float colours[5][4] = {{10, 0, 0, 100}, {0, 200, 0, 90}, {0, 0, 100, 80}, {7, 7, 7, 70}, {9, 9, 9, 60}};
    std::memcpy(RADARcolor__S__src_stat_radar, colours, sizeof colours);
    const float scale = 10.0f;  // the height scale H
    std::memcpy(RKSTAT_RADER__S__src_stat_radar + 8, &scale, 4);
    std::memset(CopyOfSysInfo, 0, sizeof CopyOfSysInfo);
    record = GaugeInfoSt{};
  }
  void TearDown() override {
    GS_ListReset();
    Radar::TearDown();
  }
  // Blip k of mech 0 at local (x, y, z).
  static void blip(int k, int32_t kind, float x, float y, float z) {
    RaderObjSt& o = RADER_OBJ[0][k];
    o.kind = kind;
    o.local[0] = x, o.local[1] = y, o.local[2] = z;
    NumOfRaderObject[0] = k + 1;
  }
  static constexpr int32_t WHITE[4] = {128, 128, 128, 128};
  GaugeInfoSt record{};
};

TEST_F(RadarDraw, FaceThenBlipsColouredByHeight) {
  g_rk[0].radar_range = 100.0f;
  blip(0, RADAR_HOSTILE, 0.0f, 0.0f, 0.0f);     // level
  blip(1, RADAR_HOSTILE, 50.0f, 10.0f, 50.0f);  // H above, right and ahead
  blip(2, RADAR_HOSTILE, 0.0f, -20.0f, 0.0f);   // beyond H below
  blip(3, RADAR_HOSTILE, 0.0f, 5.0f, 0.0f);     // half way up
  blip(4, RADAR_FRIEND, 0.0f, 5.0f, 0.0f);
  blip(5, RADAR_MISSILE, 0.0f, 5.0f, 0.0f);
  DF_RADAR_Proc(1, &record, 0, 0, 424, 20, WHITE);
  const auto s = of(prims(), RQ_CLS_SPRITE);
  ASSERT_EQ(s.size(), 8u);
  // The face: two halves 36 x 88 from design 1's corner, the right one mirrored.
  EXPECT_EQ(s[0].x0, 424);
  EXPECT_EQ(s[0].x1 - s[0].x0, 36);
  EXPECT_EQ(s[0].y1 - s[0].y0, 88);
  EXPECT_EQ(s[0].u0, 36);
  EXPECT_EQ(s[1].x0, 460);
  // Blips: 8 x 8 at the centre (457, 63) shifted by 3.
  EXPECT_EQ(s[2].x0, 457 - 3);
  EXPECT_EQ(s[2].y0, 63 - 3);
  EXPECT_EQ(s[3].x0, 457 - 18 - 3);
  EXPECT_EQ(s[3].y0, 63 + 22 - 3);
  const int want[6][4] = {{0, 0, 100, 100}, {0, 200, 0, 90}, {10, 0, 0, 100},
                          {0, 100, 50, 90}, {9, 9, 9, 60},   {7, 7, 7, 70}};
  for (int k = 0; k < 6; ++k) {
    const Prim& p = s[size_t(2 + k)];
    EXPECT_EQ((std::vector<int>{p.r, p.g, p.b, p.a}), (std::vector<int>(want[k], want[k] + 4))) << k;
    EXPECT_EQ(p.v0, k == 4 ? 48 : 41) << k;
  }
  EXPECT_EQ(Sta_Rader[0][0], 100.0f);
}

TEST_F(RadarDraw, ZeroRangeJamAndDesigns) {
  blip(0, RADAR_HOSTILE, 0.0f, 0.0f, 0.0f);
  struct Case {
    int design, split;
    float range, jam;
    size_t sprites;
    int u0;  // of the first sprite
  } cases[] = {
      {0, 0, 0.0f, 0.0f, 2, 0},     // no range: the face, no blips
      {3, 0, 0.0f, 0.0f, 4, 108},   // the quarter design in four pieces
      {7, 0, 0.0f, 0.0f, 2, 0},     // no such design: design 0
      {0, 0, 50.0f, 1.0f, 2, 0},    // jammed: the noise and the blip
      {2, 1, 50.0f, 0.0f, 7, 108},  // split: the background first
  };
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.design * 10 + c.split);
    rq_fresh();
    g_rk[0].radar_range = c.range;
    record.jam = c.jam;
    DF_RADAR_Proc(c.design, &record, 0, c.split, 0, 0, WHITE);
    const auto s = of(prims(), RQ_CLS_SPRITE);
    ASSERT_EQ(s.size(), c.sprites);
    EXPECT_EQ(s[0].u0, c.u0);
    if (c.jam >= 0.5f) {
      EXPECT_EQ(s[0].x1 - s[0].x0, 72);
      EXPECT_EQ(s[0].a, 128);
    }
  }
  EXPECT_TRUE(log.starting("stat: ").empty());
  DF_RADAR_Proc(0, &record, 4, 0, 0, 0, WHITE);
  EXPECT_EQ(log.starting("stat: ").size(), 1u);
}

TEST_F(RadarDraw, AreaEdgesClipToTheCircleAndATangentIsAPoint) {
  // Outer box reaching far; inner box whose z = 10 edge touches the circle of radius 10.
  const float box[4][3] = {{100, 0, 10}, {-100, 0, -100}, {1000, 0, 1000}, {-1000, 0, -1000}};
  std::memcpy(CopyOfSysInfo + SYSINFO_AREA, box, sizeof box);
  g_rk[0].radar_range = 10.0f;
  g_rk[0].radar_snap[1][1] = 0.0f;
  DF_RADAR_Proc(0, &record, 0, 0, 0, 0, WHITE);
  const auto lines = of(prims(), RQ_CLS_LINE);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].x0, lines[0].x1);
  EXPECT_EQ(lines[0].y0, lines[0].y1);
  EXPECT_EQ(lines[0].x0, (0 + 33 + 1794) * 16);
  EXPECT_EQ(lines[0].y0, (44 + 43) * 8 + 30968);
  EXPECT_EQ(lines[0].a, 96);
  // Nearer: the edge is a chord of the circle, ends at x = -6 and 6 (z = 8 away by 2 -> c = sqrt(96)).
  g_rk[0].radar_snap[0][2] = 2.0f;
  rq_fresh();
  DF_RADAR_Proc(0, &record, 0, 0, 0, 0, WHITE);
  const auto chord = of(prims(), RQ_CLS_LINE);
  ASSERT_EQ(chord.size(), 1u);
  EXPECT_NE(chord[0].x0, chord[0].x1);
  EXPECT_EQ(chord[0].y0, chord[0].y1);
  // Jammed: no lines.
  record.jam = 0.5f;
  rq_fresh();
  DF_RADAR_Proc(0, &record, 0, 0, 0, 0, WHITE);
  EXPECT_TRUE(of(prims(), RQ_CLS_LINE).empty());
}

TEST_F(RadarDraw, NoiseSeedSequenceAndStripOrigin) {
  uint32_t s = 0x1E2BF0;
  for (int n = 0; n < 3; ++n) {
    rq_fresh();
    Radar_MakeNoiseTex(n & 1);
    const uint32_t next = s * 7225u + 33626u;
    EXPECT_EQ(radar_noise_seed, next & 0xFFFFFF) << n;
    const auto tris = of(prims(), RQ_CLS_TRI);
    ASSERT_FALSE(tris.empty());
    EXPECT_EQ(tris[0].u0, int(((s * 1360u + 6256u) & 0x7F0) / 16)) << n;
    EXPECT_EQ(tris[0].v0, int(next & 0x7F)) << n;
    s = next & 0xFFFFFF;
  }
}

}  // namespace
