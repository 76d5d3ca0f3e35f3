// A mech of each leg type on a small stage (a raised platform in the middle of a floor), driven
// through whole frames and matrix updates for 300 frames by a scripted pad: walk off the platform's
// edge, fall and land, turn, dash, walk, jump. And a jump from the platform past its edge down to
// the floor. Every frame the record stays finite, the feet never sink below the floor and the
// armour is untouched; the end and the jump's highest point are pinned and repeat. And the
// synthetic disc's biped, loaded from its part files, run by the same script while its models
// are written into the display list's halves frame by frame, and its jump off the platform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/boot/elfdata.h"
#include "src/gfx/draw.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/mkdl_int.h"
#include "src/main/memm.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkuidev.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkact.h"
#include "src/rk/rkcoll.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkloader.h"
#include "src/rk/rkmatrix.h"
#include "src/rk/rkmove.h"
#include "src/stage/stage.h"
#include "tests/support/game_env.h"
#include "tests/support/hit_world.h"
#include "tests/support/rk_rig.h"
#include "tests/support/synthetic_mech.h"
#include "tests/support/synthetic_tables.h"

namespace {

RkRig rig;
alignas(16) float g_mtx[RkRig::OBJECTS][4][4];

constexpr float PLATFORM = -30.0f;

struct End {
  float x, y, z;
  int action;
  int landings;
  float top;    // the highest point (least y) from the watched frame on
  int charges;  // jump charges entered
};

struct Span {
  int frames;
  uint16_t keys;
};

// Walk off the platform, fall and land, turn on the spot, dash, walk back, jump (or rise) from the
// floor and stand.
const std::vector<Span> kScript = {
    {40, K(RKKEY_FORWARD)},                   // walk, off the platform's edge, fall and land
    {30, K(RKKEY_TURN_R)},                    // turn on the spot
    {40, K(RKKEY_FORWARD) | K(RKKEY_BOOST)},  // dash
    {60, 0},                                  // the dash ends
    {30, K(RKKEY_BACK)},                      // walk back
    {10, K(RKKEY_BOOST)},                     // jump (or rise)
    {90, 0},                                  // come down and stand
};
constexpr int kScriptJump = 200;  // the first frame of the jump span

// Standing near the platform's edge: a jump from it, forward through the air past the edge, and
// the fall to the floor below.
const std::vector<Span> kLedgeScript = {
    {10, K(RKKEY_BOOST)},    // jump (or rise)
    {25, K(RKKEY_FORWARD)},  // over the edge
    {80, 0},                 // down to the floor and stand
};
constexpr float kLedgeStartZ = 30.0f;  // the platform's edge is at z 40

// One run of a script on a fresh stage and mech standing on the platform at (0, start_z); the
// highest point is taken from frame `watch` on.
End run(int leg, const std::vector<Span>& script = kScript, float start_z = 0.0f, int watch = kScriptJump) {
  hitfix::HitWorld world;
  mdlfix::Hmd h;
  hitfix::add_floor(h, -300, -300, 300, 300, 0);
  hitfix::add_floor(h, -40, -40, 40, 40, PLATFORM);
  world.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
  world.alloc_lists();
  DF_HIT_HitInit();
  HitSpcInit();
  HitBoxInit();

  rig.init(0, leg);
  for (StModel& m : MyRK) m = StModel{};
  NowPlayerNum = 1;
  for (int i = 0; i < RkRig::OBJECTS; ++i) {
    std::memset(g_mtx[i], 0, sizeof g_mtx[i]);
    for (int k = 0; k < 4; ++k) g_mtx[i][k][k] = 1.0f;
    rig.objects[i].mtx = &g_mtx[i];
    rig.objects[i].child = i + 1 < RkRig::OBJECTS ? &rig.objects[i + 1] : nullptr;
  }
  rig.objects[0].frame_count = 12;
  MyRK[0] = rig.body;
  RkPlayerSt* m = rig.m;
  m->body = &MyRK[0];
  m->height = MyRK[0].height = 20.0f;
  m->radius = MyRK[0].radius = 4.0f;
  m->asmp.walk_accel = 0.2f;
  m->asmp.walk_max = 1.5f;
  m->asmp.fall_max = 3.0f;
  m->asmp.rise_value = 4.0f;
  m->asmp.speed_ow_rate = 1.0f;
  for (int i = 0; i < 4; ++i) {  // feet (and track points) at the corners under the body
    m->foot[i][0] = i & 1 ? 3.0f : -3.0f;
    m->foot[i][2] = i & 2 ? 3.0f : -3.0f;
    m->foot[i][3] = 1.0f;
  }
  // The eight movement directions (game data): forward along +z.
  const RkDirXzSt dirs[8] = {{0, 1}, {-0.7071f, 0.7071f}, {0.7071f, 0.7071f}, {-1, 0},
                             {1, 0},  {0, -1},            {-0.7071f, -0.7071f}, {0.7071f, -0.7071f}};
  std::memcpy(dir2xzvec__F__RkCtrl_Accel8Dir__src_rk_rkctrl, dirs, sizeof dirs);
  const float start[4] = {0.0f, PLATFORM, start_z, 1.0f};
  RK_SetPosition(m, start);

  int landings = 0, charges = 0, frame = 0;
  float top = 3.4e38f;
  const int32_t ap = m->ap;
  for (const Span& s : script) {
    for (int f = 0; f < s.frames; ++f, ++frame) {
      const int before = m->action;
      uint32_t word = pad_word(s.keys);
      RkCtrl_Exec(0, &word);
      RkCtrl_UpdateMatrix(0);
      if (before != m->action && (m->action == RKACT_LAND || m->action == RKACT_DMGLAND || m->action == RKACT_STOP) &&
          before == RKACT_FLY)
        ++landings;
      charges += before != RKACT_JUMPCHARGE && m->action == RKACT_JUMPCHARGE;
      if (frame >= watch) top = std::fmin(top, m->pos[1]);
      for (const float* v : {m->pos, m->velocity, m->rot, m->floor_ref})
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(v[k])) << "frame " << frame;
      EXPECT_LE(m->pos[1], 1e-3f) << "frame " << frame;  // never below the floor
      EXPECT_EQ(m->ap, ap) << "frame " << frame;
    }
  }
  NowPlayerNum = 0;
  std::memset(dir2xzvec__F__RkCtrl_Accel8Dir__src_rk_rkctrl, 0, sizeof dirs);
  s_pHitBoxHead = nullptr;
  s_pHitBoxUpdateList = nullptr;
  return {m->pos[0], m->pos[1], m->pos[2], m->action, landings, top, charges};
}

// Where a run of one leg type is pinned to end.
struct LegPin {
  int leg;
  End end;
};

template <size_t N>
void expect_pinned(const End& a, int leg, const LegPin (&pins)[N]) {
  for (const LegPin& p : pins) {
    if (p.leg != leg) continue;
    EXPECT_FLOAT_EQ(a.x, p.end.x);
    EXPECT_EQ(a.y, p.end.y);
    EXPECT_FLOAT_EQ(a.z, p.end.z);
    EXPECT_EQ(a.action, p.end.action);
    EXPECT_EQ(a.landings, p.end.landings);
    EXPECT_FLOAT_EQ(a.top, p.end.top);
    EXPECT_EQ(a.charges, p.end.charges);
  }
}

class RkMilestone : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    std::memset(CopyOfSysInfo, 0, sizeof CopyOfSysInfo);
    s_sortie.type = SORTIE_TEST_RUN;
    NowUserPlayerNum = 1;
    ViewNum = 1;
    ViewCamID[0] = 0;
  }
};

TEST_P(RkMilestone, WalksFallsLandsAndEndsTheSameEveryRun) {
  // Where each leg type ends: standing on the floor after its landings. The quadruped walks as
  // the biped; the hover glides farther; the tank, unable to dash, flies on its boost. The jump
  // from the floor lifts each of them: the legged ones through a jump charge, the hover on its
  // boost.
  static const LegPin pins[] = {{RK_LEG_BIPED, {84.1012573f, 0.0f, 70.5032425f, RKACT_STOP, 2, -23.7f, 1}},
                                {RK_LEG_QUAD, {84.1012573f, 0.0f, 70.5032425f, RKACT_STOP, 2, -23.7f, 1}},
                                {RK_LEG_HOVER, {75.5652618f, 0.0f, 105.202736f, RKACT_STOP, 2, -21.7f, 0}},
                                {RK_LEG_TANK, {10.9047012f, 0.0f, 92.0843277f, RKACT_STOP, 3, -25.7f, 1}}};
  const End a = run(GetParam());
  const End b = run(GetParam());
  expect_pinned(a, GetParam(), pins);
  EXPECT_LT(a.top, -1.0f);  // the jump left the floor
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
  EXPECT_EQ(a.action, b.action);
  EXPECT_EQ(a.landings, b.landings);
  EXPECT_EQ(a.top, b.top);
}

TEST_P(RkMilestone, JumpsOffThePlatformsEdgeAndLandsOnTheFloorBelow) {
  // Up from the platform, forward past its edge in the air, down the whole height to the floor,
  // and standing there; the same on a second run.
  static const LegPin pins[] = {{RK_LEG_BIPED, {0.0f, 0.0f, 79.5f, RKACT_STOP, 1, -55.7f, 1}},
                                {RK_LEG_QUAD, {0.0f, 0.0f, 79.5f, RKACT_STOP, 1, -55.7f, 1}},
                                {RK_LEG_HOVER, {0.0f, 0.0f, 90.0f, RKACT_STOP, 1, -51.7f, 0}},
                                {RK_LEG_TANK, {0.0f, 0.0f, 79.5f, RKACT_STOP, 1, -55.7f, 1}}};
  const End a = run(GetParam(), kLedgeScript, kLedgeStartZ, 0);
  const End b = run(GetParam(), kLedgeScript, kLedgeStartZ, 0);
  EXPECT_LT(a.top, PLATFORM - 1.0f);  // above the platform
  EXPECT_GT(a.z, 40.0f);              // past its edge
  expect_pinned(a, GetParam(), pins);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.z, b.z);
  EXPECT_EQ(a.top, b.top);
  EXPECT_EQ(a.action, b.action);
}

INSTANTIATE_TEST_SUITE_P(Legs, RkMilestone, ::testing::Values(RK_LEG_BIPED, RK_LEG_QUAD, RK_LEG_HOVER, RK_LEG_TANK));

// ---- the biped of the synthetic disc, from its part files ----

class RkMilestoneParts : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
    for (int k = 0; k < SORTIE_SLOTS; ++k) {
      s_sortie.assembly[k] = &g_nextstage.assembly[k];
      s_sortie.rkOpt[k] = reinterpret_cast<RkOpt*>(g_nextstage.rkOpt[k]);
    }
    SynthAssembly a;
    synth_assembly(&a);
    std::memcpy(&g_nextstage.assembly[0], a.record, sizeof a.record);
    s_sortie.type = SORTIE_TEST_RUN;
    // The assembly coefficients, overweight table and movement tables the boot reads from the disc.
    saved_.emplace_back(g_asmparam, std::string(reinterpret_cast<const char*>(g_asmparam), sizeof g_asmparam));
    saved_.emplace_back(RkAsm_LoadageRatioTable, std::string(reinterpret_cast<const char*>(RkAsm_LoadageRatioTable),
                                                             sizeof RkAsm_LoadageRatioTable));
    synth_asmparam_fill(g_asmparam);
    synth_loadage_fill(RkAsm_LoadageRatioTable);
    for (int i = 0; i < sp_elfdata_count; ++i)
      if (const std::string* row = synthetic_movement_row(sp_elfdata[i].name)) {
        saved_.emplace_back(sp_elfdata[i].dest, std::string(static_cast<const char*>(sp_elfdata[i].dest), row->size()));
        std::memcpy(sp_elfdata[i].dest, row->data(), row->size());
      }
    MyI = StMyInfo{};
    ViewNum = 1;
    ViewCamID[0] = 0;
    ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);
    NowPlayerNum = NowUserPlayerNum = 1;
    RkCtrl_Init(0);
    RkLoader_Init();
    RkLoader_AllocRkBuffer();
    ASSERT_EQ(RkLoader_LoadAndSetup(g_pbufRk[0], -1, 0, 1), 1);
    RkCtrl_BootupStage(0);
    ASSERT_EQ(MkDL_Create(0, 8, 0x40000), 1);
  }
  void TearDown() override {
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
    NowPlayerNum = NowUserPlayerNum = 0;
    BuffID = 0;
    MyI = StMyInfo{};
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
    MkDL_Reset();
    for (const auto& [dest, bytes] : saved_) std::memcpy(dest, bytes.data(), bytes.size());
    GameKernelTest::TearDown();
  }
  std::vector<std::pair<void*, std::string>> saved_;
};

struct PartsEnd {
  float x, y, z;
  int action;
  int landings;
  uint32_t words;  // display-list words of the last frame
  float top;       // the highest point of the jump from the floor
  int charges;     // jump charges entered
};

// A script of the rig's runs on the loaded biped. Each frame its models (body, carried parts,
// booster) go into the display-list half of that frame.
PartsEnd run_loaded(const std::vector<Span>& script = kScript, float start_z = 0.0f, int watch = kScriptJump) {
  hitfix::HitWorld world;
  mdlfix::Hmd h;
  hitfix::add_floor(h, -300, -300, 300, 300, 0);
  hitfix::add_floor(h, -40, -40, 40, 40, PLATFORM);
  world.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
  world.alloc_lists();
  DF_HIT_HitInit();
  HitSpcInit();
  HitBoxInit();

  RkPlayerSt* m = &g_rk[0];
  // Configured key k on button bit k, as in the rig.
  RkUidevPrivSt* p = RkCtrl_GetUidev(m)->priv.get();
  for (int k = 0; k < 17; ++k) p->key_mask[0][k] = p->key_mask[1][k] = uint16_t(1u << k);
  p->mode = 0;  // the digital row
  RkUidev_SetKeyDeray(RkCtrl_GetUidev(m), 0);
  const float start[4] = {0.0f, PLATFORM, start_z, 1.0f};
  RK_SetPosition(m, start);

  const int32_t ap = m->ap;
  uint32_t words = 0;
  int frame = 0, landings = 0, charges = 0;
  float top = 3.4e38f;
  for (const Span& s : script) {
    for (int f = 0; f < s.frames; ++f, ++frame) {
      const int before = m->action;
      uint32_t word = pad_word(s.keys);
      RkCtrl_Exec(0, &word);
      RkCtrl_UpdateMatrix(0);
      landings += before == RKACT_FLY && m->action != RKACT_FLY;
      charges += before != RKACT_JUMPCHARGE && m->action == RKACT_JUMPCHARGE;
      if (frame >= watch) top = std::fmin(top, m->pos[1]);
      for (const float* v : {m->pos, m->velocity, m->rot})
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(v[k])) << "frame " << frame;
      EXPECT_LE(m->pos[1], 1e-3f) << "frame " << frame;  // never below the floor
      EXPECT_EQ(m->ap, ap) << "frame " << frame;

      BuffID = frame & 1;
      uint32_t* const first = DF_MkDL_GetBuffer();
      const uint32_t* end = DF_MkDL_RKModel(first, &MyRK[0], 0, 0);
      const auto* half = reinterpret_cast<const uint32_t*>(DLBuffer[BuffID]);
      EXPECT_EQ(first, half);
      EXPECT_GT(end, first) << "frame " << frame;
      EXPECT_LE(end, static_cast<const uint32_t*>(mkdl_list_end(first))) << "frame " << frame;
      EXPECT_LE(end, half + DLBufferSize / 4) << "frame " << frame;
      words = uint32_t(end - first);
    }
  }
  return {m->pos[0], m->pos[1], m->pos[2], m->action, landings, words, top, charges};
}

TEST_F(RkMilestoneParts, TheDiscsBipedWalksLandsAndDrawsWithinItsHalf) {
  ASSERT_EQ(g_rk[0].body.get(), &MyRK[0]);
  // Off the platform's edge and down, back and a jump: standing on the floor at the end (the disc's
  // forward is -z, the rig's +z: the same walk turned half round). Its one drawn object (three
  // quadwords) is what the last frame wrote.
  const PartsEnd a = run_loaded();
  EXPECT_EQ(a.y, 0.0f);
  EXPECT_EQ(a.action, RKACT_STOP);
  EXPECT_EQ(a.landings, 2);
  EXPECT_FLOAT_EQ(a.x, -4.5774674f);
  EXPECT_FLOAT_EQ(a.z, -45.73251f);
  EXPECT_EQ(a.words, 12u);
  // The jump from the floor: a jump charge, then up to its highest point.
  EXPECT_EQ(a.charges, 1);
  EXPECT_FLOAT_EQ(a.top, -11.94f);
}

TEST_F(RkMilestoneParts, TheDiscsBipedJumpsOffThePlatformsEdge) {
  // Up from the platform, forward (-z on the disc) past its edge in the air, and down to stand on
  // the floor.
  const PartsEnd a = run_loaded(kLedgeScript, -kLedgeStartZ, 0);
  EXPECT_EQ(a.charges, 1);
  EXPECT_LT(a.top, PLATFORM - 1.0f);
  EXPECT_LT(a.z, -40.0f);
  EXPECT_EQ(a.y, 0.0f);
  EXPECT_EQ(a.action, RKACT_STOP);
  EXPECT_EQ(a.landings, 1);
  EXPECT_EQ(a.x, 0.0f);
  EXPECT_FLOAT_EQ(a.z, -50.764347f);
  EXPECT_FLOAT_EQ(a.top, -42.72f);
}

}  // namespace
