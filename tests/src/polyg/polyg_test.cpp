/*
 * Exercises the PGB player from Init, Create and AllocBuffer through InitUseOB, which parses a
 * pack, to Calc, which advances time and returns the milliseconds left. The tests that need a
 * player share one global g_player and one work buffer, so each starts with tqPs2PolyG_Init to
 * drop what the previous one left. Packs are built in memory, some are then damaged, and all are
 * placed in guarded blocks. The noise generator and the matrix and vector helpers are also checked
 * directly, without a pack.
 */
#include "src/polyg/polyg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "lib/libc/libc.h"
#include "src/sound/sndmanage.h"
#include "tests/support/log_capture.h"
#include "tests/support/model_blocks.h"
#include "tests/support/pgb_builder.h"

using namespace pgbfix;

namespace {

_TQ_POLYG_ST g_player;
alignas(128) uint8_t g_work[0x4000];

TEST(PolyG, InitDrawsTheNoiseTablesFromSeedZero) {
  // Init must reseed with 0 and use exactly 512 draws, whatever the generator did before, so the
  // next draw is number 513.
  ps2_srand(0);
  for (int i = 0; i < 512; ++i) ps2_rand();
  const int want = ps2_rand();
  ps2_srand(4242);
  ps2_rand();
  tqPs2PolyG_Init(&g_player);
  EXPECT_EQ(ps2_rand(), want);
  EXPECT_FLOAT_EQ(g_player.frame_ms, 16.683333f);
  EXPECT_EQ(g_player.state, 255);
  EXPECT_EQ(g_player.name[0], '\0');
  const tqPs2PGBNoise& n = g_player.noise;
  // 256 values within 0..255 and no repeat prove that perm is a permutation.
  bool seen[256] = {};
  for (int i = 0; i < 256; ++i) {
    ASSERT_GE(n.perm[i], 0);
    ASSERT_LT(n.perm[i], 256);
    EXPECT_FALSE(seen[n.perm[i]]);
    seen[n.perm[i]] = true;
    EXPECT_GE(n.grad[i], -1.0f);
    EXPECT_LT(n.grad[i], 1.0f);
  }
  // The second part repeats the table and runs two entries further: entry 512 equals entry 256,
  // which equals entry 0, and entry 513 equals entry 1 in the same way.
  for (int i = 0; i < 258; ++i) {
    EXPECT_EQ(n.perm[256 + i], n.perm[i]);
    EXPECT_EQ(n.grad[256 + i], n.grad[i]);
  }
  EXPECT_EQ(n.weight_valid, 0);
}

TEST(PolyG, CreateRefusesLongNamesAndAllocBufferASecondBuffer) {
  tqPs2PolyG_Init(&g_player);
  const std::string n63(63, 'a'), n64(64, 'b');
  // 63 characters plus the terminator is the longest name taken. Create returns 0 for the
  // 64-character name too, so the refusal shows only in the old name staying.
  EXPECT_EQ(tqPs2PolyG_Create(&g_player, n63.c_str(), 10.0f), 0);
  EXPECT_EQ(std::string(g_player.name), n63);
  EXPECT_EQ(tqPs2PolyG_Create(&g_player, n64.c_str(), 12.0f), 0);
  EXPECT_EQ(std::string(g_player.name), n63);
  // A size of 0 returns 1 and a null buffer returns 0, but neither attaches anything, which is why
  // the first real buffer is still accepted. The next one is refused with 1 and the first stays.
  EXPECT_EQ(tqPs2PolyG_AllocBuffer(&g_player, g_work, 0), 1);
  EXPECT_EQ(tqPs2PolyG_AllocBuffer(&g_player, nullptr, 64), 0);
  EXPECT_EQ(g_player.work_size, 0u);
  EXPECT_EQ(tqPs2PolyG_AllocBuffer(&g_player, g_work, sizeof g_work), 0);
  EXPECT_EQ(tqPs2PolyG_AllocBuffer(&g_player, g_work, sizeof g_work), 1);
  EXPECT_EQ(g_player.work.get(), g_work);
  EXPECT_EQ(g_player.work_size, sizeof g_work);
}

TEST(PolyG, NoiseRefusesBadInputAndFadesAtTheEnds) {
  tqPs2PolyG_Init(&g_player);
  tqPs2PGBNoise* n = &g_player.noise;
  _TQ_PGBFST_NOISE_PARAM p{};
  p.frequency = 1.0f;
  p.fade_in = p.fade_out = 24;
  p.flags = 7;  // +0.5 keeps every channel away from 0
  p.amplitude[0] = p.amplitude[1] = p.amplitude[2] = 2.0f;
  float out[4] = {};
  EXPECT_EQ(tqPs2PGBNoise_NoiseAtTime(n, out, 1, 100, nullptr), 1);
  EXPECT_EQ(tqPs2PGBNoise_NoiseAtTime(n, nullptr, 1, 100, &p), 1);
  EXPECT_EQ(tqPs2PGBNoise_NoiseAtTime(n, out, 1, 0, &p), 1);
  EXPECT_EQ(tqPs2PGBNoise_NoiseAtTime(n, out, 1, -5, &p), 1);
  // At the start, at the length and past it the call still succeeds, but the fade brings every
  // channel to exactly 0.
  for (float t : {0.0f, 100.0f, 150.0f}) {
    ASSERT_EQ(tqPs2PGBNoise_NoiseAtTime(n, out, t, 100, &p), 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c], 0.0f) << t;
  }
  ASSERT_EQ(tqPs2PGBNoise_NoiseAtTime(n, out, 50, 100, &p), 0);
  float mid[3];
  std::memcpy(mid, out, sizeof mid);
  for (int c = 0; c < 3; ++c) {
    // The bound is the amplitude times the largest offset noise: 2 * (1 + 0.5) = 3.
    EXPECT_GT(std::fabs(mid[c]), 0.0f);
    EXPECT_LE(std::fabs(mid[c]), 3.0f);
  }
  // Inside the fade-in the value is the unfaded one scaled by s(T / fade-in).
  p.fade_in = 0;
  ASSERT_EQ(tqPs2PGBNoise_NoiseAtTime(n, mid, 5, 100, &p), 0);
  p.fade_in = 24;
  ASSERT_EQ(tqPs2PGBNoise_NoiseAtTime(n, out, 5, 100, &p), 0);
  // Time 5 counts as 12 of the 24 fade-in units, so x is 0.5 and s is 0.25 * (3 - 1) = 0.5: the
  // faded value is half of mid.
  const float x = 12.0f / 24.0f, s = x * x * (3 - 2 * x);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], mid[c] * s, 1e-5);
  // Fractal noise stays finite and computes its weights once.
  p.fractal = 1;
  p.roughness = 0.5f;
  ASSERT_EQ(tqPs2PGBNoise_NoiseAtTime(n, out, 50, 100, &p), 0);
  EXPECT_EQ(n->weight_valid, 1);
  // With a roughness of 0.5 the second weight is 2 to the power -0.5, about 0.707.
  EXPECT_FLOAT_EQ(n->weight[1], std::pow(2.0f, -0.5f));
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(out[c]));
}

// Two cuts: a 10-frame one with a model, a static camera, a field-of-view table and an animated
// entry; a 5-frame one.
Bytes two_cuts() {
  Cut a;
  a.length = a.total = 10;
  Model m;
  m.pos[0] = 4;
  m.pos[1] = 5;
  m.pos[2] = 6;
  a.models = {m};
  CamKey k;
  k.end = 10;
  const float pos[4] = {1, 2, 3, 1}, target[4] = {1, 2, 10, 1};
  std::memcpy(k.pos, pos, 16);
  std::memcpy(k.target, target, 16);
  // Halfway between the two entries, at frame 5, the field of view interpolates to 1.5.
  k.fovs = {{0.0f, 1.0f}, {10.0f, 2.0f}};
  a.cams = {k};
  Anim an;
  an.moving = true;
  TodKey k0, k1;
  k0.span = 10;
  k1.frame = 10;
  k1.pos[0] = 10;
  // Both tangents equal the distance between the keys, 10, which makes a cubic Hermite curve a
  // straight line: x is 5 at frame 5.
  k0.pos_out[0] = k1.pos_in[0] = 10;
  an.keys = {k0, k1};
  a.anims = {an};
  Cut b;
  b.length = b.total = 5;
  return pgb({a, b});
}

class PolyGPack : public ::testing::Test {
 protected:
  void SetUp() override {
    tqPs2PolyG_Init(&g_player);
    // A frame lasts 10 ms here, so the times given to Calc are ten times the pack's frame numbers.
    tqPs2PolyG_Create(&g_player, "cut", 10.0f);
    tqPs2PolyG_AllocBuffer(&g_player, g_work, sizeof g_work);
    g_player.flags = POLYG_DO_MODELS | POLYG_DO_CAMERA | POLYG_DO_NOISE | POLYG_DO_ANIMS;
  }
};

TEST_F(PolyGPack, StepsCameraModelsAndAnimationsThroughTheCuts) {
  mdlfix::Guarded g(two_cuts());
  ASSERT_EQ(tqPs2PolyG_InitUseOB(&g_player, g.data(), nullptr), 0);
  EXPECT_EQ(tqPs2PolyG_GetPGBCut_DatArray(&g_player), g.data() + 16);
  int changed = -1;
  // The cuts have 10 + 5 frames, 150 ms in all. Steps of 0, 50 and 60 ms leave 150, 100 and 40,
  // and the last one ends 10 ms into the second cut.
  EXPECT_FLOAT_EQ(tqPs2PolyG_Calc(&g_player, 0.0f, &changed), 150.0f);
  EXPECT_EQ(changed, 0);
  EXPECT_FLOAT_EQ(tqPs2PolyG_Calc(&g_player, 50.0f, &changed), 100.0f);
  EXPECT_FLOAT_EQ(g_player.fov, 1.5f);
  EXPECT_FLOAT_EQ(g_player.cam_mtx[3][2], 3.0f);
  EXPECT_NEAR(g_player.cam_mtx[2][2], 1.0f, 1e-6);
  EXPECT_NEAR(g_player.cam_mtx[1][1], -1.0f, 1e-6);
  const auto* model = reinterpret_cast<const float(*)[4]>(g_player.cut_half.get());
  EXPECT_FLOAT_EQ(model[3][1], 5.0f);
  // The animation area is split into two buffers of half_size / 2 bytes, and anim_buffer tells
  // which one holds the current matrices.
  const auto* anim =
      reinterpret_cast<const float(*)[4]>(g_player.anim_half.get() + g_player.anim_buffer * (g_player.half_size / 2));
  EXPECT_NEAR(anim[3][0], 5.0f, 1e-5);
  EXPECT_FLOAT_EQ(tqPs2PolyG_Calc(&g_player, 60.0f, &changed), 40.0f);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(g_player.cut_index, 1);
  EXPECT_FLOAT_EQ(g_player.cut_time, 10.0f);
  EXPECT_FLOAT_EQ(tqPs2PolyG_Calc(&g_player, -1.0f, &changed), POLYG_FAIL);
}

TEST_F(PolyGPack, DamagedPacksFailTheirParse) {
  // Each damage function breaks one field of a good pack. The last case leaves the pack whole and
  // gives the player a work buffer of 64 bytes instead.
  struct Case {
    const char* what;
    void (*damage)(Bytes& b);
    size_t work;
  } cases[] = {
      {"camera table past the pack", [](Bytes& b) { put32(b, cut_offset(b, 0) + 28, get32(b, 4) + 100); },
       sizeof g_work},
      {"model count past the pack", [](Bytes& b) { put32(b, cut_offset(b, 0) + 16, 0x10000000); }, sizeof g_work},
      {"animation keys past the pack",
       [](Bytes& b) { put32(b, get32(b, cut_offset(b, 0) + 44) + 4, 0xFFFFFFFF); }, sizeof g_work},
      {"cut chain running back", [](Bytes& b) { put32(b, cut_offset(b, 1) + 48, 16); }, sizeof g_work},
      {"first cut past the pack", [](Bytes& b) { put32(b, 4, 40); }, sizeof g_work},
      {"models beyond the work buffer", [](Bytes&) {}, 64},
  };
  for (const Case& c : cases) {
    Bytes b = two_cuts();
    c.damage(b);
    mdlfix::Guarded g(b);
    // The fixture has already attached the full buffer. Without a new Init the case's own size
    // would be refused.
    tqPs2PolyG_Init(&g_player);
    tqPs2PolyG_AllocBuffer(&g_player, g_work, static_cast<uint32_t>(c.work));
    LogCapture log;
    EXPECT_EQ(tqPs2PolyG_InitUseOB(&g_player, g.data(), nullptr), static_cast<int>(POLYG_FAIL)) << c.what;
    EXPECT_EQ(log.starting("polyg: ").size(), 1u) << c.what;
    // A failed parse must also keep Calc from running on the pack.
    int changed = 0;
    EXPECT_FLOAT_EQ(tqPs2PolyG_Calc(&g_player, 1.0f, &changed), POLYG_FAIL) << c.what;
  }
}

TEST_F(PolyGPack, ShortCameraKeyAtACutChangeSwitchesDopplerOff) {
  struct Case {
    uint32_t end;
    float step;
    // Cut a lasts 10 frames of 10 ms, so a step of 100 lands on the start of cut b, where 2 is
    // expected for either key length. A step of 115 lands 15 ms inside it and leaves 0.
    uint8_t want;
  } cases[] = {{2, 100.0f, 2}, {10, 100.0f, 2}, {10, 115.0f, 0}};
  for (const Case& c : cases) {
    Cut a, b;
    a.length = a.total = 10;
    b.length = b.total = 10;
    CamKey k;
    k.end = c.end;
    b.cams = {k};
    mdlfix::Guarded g(pgb({a, b}));
    SetUp();
    ASSERT_EQ(tqPs2PolyG_InitUseOB(&g_player, g.data(), nullptr), 0);
    int changed = 0;
    // The zero step settles the player in cut a. The flag is cleared after it, so that the value
    // read below comes from the cut change alone.
    tqPs2PolyG_Calc(&g_player, 0.0f, &changed);
    g_sound_manage_data.doppler_off = 0;
    tqPs2PolyG_Calc(&g_player, c.step, &changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(g_sound_manage_data.doppler_off, c.want) << c.end << " " << c.step;
  }
  g_sound_manage_data.doppler_off = 0;
}

TEST_F(PolyGPack, ModelListEntries) {
  Cut a;
  Model m;
  m.list_count = 3;
  m.list_offset = 16;
  a.models = {m, Model{}};
  mdlfix::Guarded g(pgb({a}));
  ASSERT_EQ(tqPs2PolyG_InitUseOB(&g_player, g.data(), nullptr), 0);
  EXPECT_EQ(tqPs2PolyG_GetPGBModelLst_DatNum(&g_player, 0), 3);
  // The list offset counts from the start of the pack. Model 1 has no list and model 2 does not
  // exist, and both give null.
  EXPECT_EQ(tqPs2PolyG_GetPGBModelLst_DatArray(&g_player, 0), g.data() + 16);
  EXPECT_EQ(tqPs2PolyG_GetPGBModelLst_DatArray(&g_player, 1), nullptr);
  EXPECT_EQ(tqPs2PolyG_GetPGBModelLst_DatArray(&g_player, 2), nullptr);
  EXPECT_EQ(tqPs2PolyG_GetPGBModelLst_DatNum(&g_player, -1), 0);
}

TEST(PolyGVu0, HelpersAgreeWithEachOther) {
  float a[4][4], b[4][4], m[4][4];
  tqPs2PolyGVu0_MatrixTranslation(a, 1, 2, 3);
  // The axis has length 2, so the rotation must normalise it. The quarter turn takes (1,0,0) to
  // (0,1,0) and the move by (1,2,3) gives (1,3,3); moving first would give (-2,2,3).
  const float axis[3] = {0, 0, 2};
  tqPs2PolyGVu0_MatrixRotationAxis(b, axis, 3.14159265f / 2);
  tqPs2PolyGVu0_MatrixMultiply(m, b, a);  // turn, then move
  const float v[4] = {1, 0, 0, 1};
  float out[4];
  tqPs2PolyGVu0_Vec4Transform(out, v, m);
  EXPECT_NEAR(out[0], 1.0f, 1e-6);
  EXPECT_NEAR(out[1], 3.0f, 1e-6);
  EXPECT_NEAR(out[2], 3.0f, 1e-6);
  float c[3];
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  tqPs2PolyGVu0_Vec3Cross(c, x, y);
  EXPECT_FLOAT_EQ(c[2], 1.0f);
  const float p0[4] = {0, 0, 0, 0}, p1[4] = {4, 4, 4, 4}, t[4] = {};
  tqPs2PolyGVu0_Vec4Hermite(out, p0, t, p1, t, 0.5f);
  EXPECT_FLOAT_EQ(out[3], 2.0f);
  tqPs2PolyGVu0_Vec4Lerp(out, p0, p1, 0.25f);
  EXPECT_FLOAT_EQ(out[3], 1.0f);
  tqPs2PolyGVu0_MatrixIdentity(m);
  tqPs2PolyGVu0_MatrixRotationPitchYawRoll(a, 0, 0, 0);
  // A byte comparison demands the exact identity, so even a negative zero would fail.
  EXPECT_EQ(std::memcmp(a, m, sizeof m), 0);
}

}  // namespace
