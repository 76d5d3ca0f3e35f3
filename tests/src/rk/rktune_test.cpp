// Part tuning and the mech utilities: slot deltas and saturation, the body-part palette ramps,
// colour interpolation and the two matrix helpers.
#include "src/rk/rktune.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "src/gfx/mdlfile.h"
#include "src/gfx/model.h"
#include "src/lib/dfvu0.h"
#include "src/main/memm.h"
#include "src/rk/rkwep.h"
#include "tests/support/model_blocks.h"

namespace {

// Points turn into step units on a curve that flattens: the first 3 points give 12 units, while
// the last 5 of 15 give only 2. Ten points give 28, the count at which a slot's full step is
// applied, so later cases mostly use 10 points or steps that are multiples of 28.
TEST(RkTune, StepUnitsAndOneSlot) {
  EXPECT_EQ(GRkTune_StepUnits(0), 0);
  EXPECT_EQ(GRkTune_StepUnits(3), 12);
  EXPECT_EQ(GRkTune_StepUnits(6), 21);
  EXPECT_EQ(GRkTune_StepUnits(10), 28);
  EXPECT_EQ(GRkTune_StepUnits(15), 30);

  struct Case {
    const char* what;
    uint8_t code;
    uint16_t step;
    uint8_t points;
    int32_t weight_in, shell_in;
    int32_t weight, shell;
  };
  // The change is step x units / 28. With step 100, 3 points give 100 x 12 / 28 = 42.86, cut to
  // 42, so weight 500 becomes 458. Code 1 lowers weight and stops at 0; code 3 raises shell and
  // stops at 65535, where 10000 + 60000 would otherwise reach 70000.
  const Case cases[] = {
      {"ten points make one full step", 1, 100, 10, 500, 0, 400, 0},
      {"three points: 12/28 truncated", 1, 100, 3, 500, 0, 458, 0},
      {"weight 10 less 12 is 0", 1, 12, 10, 10, 0, 0, 0},
      {"a result of exactly 1 stays", 1, 9, 10, 10, 0, 1, 0},
      {"saturates at the top", 3, 60000, 10, 0, 10000, 0, 65535},
      {"no points leave the value", 3, 60000, 0, 0, 10000, 0, 10000},
  };
  for (const Case& c : cases) {
    RkParamCoreSt core{};
    core.b.c.weight = c.weight_in;
    core.b.shell = c.shell_in;
    // The code and step stand in slot 2 and the points in byte 2: a slot takes the points of its
    // own index. The other slots have code 0 and no points, and do not spoil the answer of 1.
    core.tune[2] = {c.code, 0, c.step};
    const uint8_t tune[5] = {0, 0, c.points, 0, 0};
    EXPECT_EQ(GRkTune_TuneCore(&core, tune), 1) << c.what;
    EXPECT_EQ(core.b.c.weight, c.weight) << c.what;
    EXPECT_EQ(core.b.shell, c.shell) << c.what;
  }
}

TEST(RkTune, UnknownCodeSkipsOnlyItsSlot) {
  RkParamGeneratorSt gen{};
  gen.c.weight = 1000;
  gen.output = 100;
  gen.capacity = 200;
  gen.tune[0] = {1, 0, 28};
  gen.tune[1] = {3, 0, 28};  // shell defence: not a generator value
  gen.tune[2] = {13, 0, 28};
  gen.tune[3] = {14, 0, 56};
  const uint8_t tune[5] = {10, 10, 10, 10, 0};
  // Copied before tuning, so the check of the rest bytes shows that the foreign code 3 in slot 1
  // wrote nothing there.
  const RkParamGeneratorSt before = gen;
  // The answer 0 reports the unknown code but undoes nothing: slots 2 and 3, after the bad one,
  // are still applied.
  EXPECT_EQ(GRkTune_TuneGenerator(&gen, tune), 0);
  EXPECT_EQ(gen.c.weight, 972);
  EXPECT_EQ(gen.output, 128);
  EXPECT_EQ(gen.capacity, 256);
  EXPECT_EQ(std::memcmp(gen.rest, before.rest, sizeof gen.rest), 0);

  // Arms: the float angle value goes down by step x 0.001 per unit.
  RkParamArmsSt arms{};
  arms.speed = 2.0f;
  arms.tune[4] = {7, 0, 280};
  const uint8_t arm_tune[5] = {0, 0, 0, 0, 10};
  EXPECT_EQ(GRkTune_TuneArm(&arms, arm_tune), 1);
  EXPECT_FLOAT_EQ(arms.speed, 2.0f - 0.28f);
}

TEST(RkTune, TuneAllTunesEveryPartAndAnswersOneOnlyWhenAllKnow) {
  static RkPlayerParamSt p;
  std::memset(&p, 0, sizeof p);
  uint8_t tune[RK_TUNE_BYTES] = {};
  p.head.tune[0] = {5, 0, 28};
  p.core.tune[0] = {6, 0, 28};
  p.arms.tune[0] = {8, 0, 28};
  p.legs.tune[0] = {17, 0, 28};
  p.booster.tune[0] = {11, 0, 28};
  p.generator.tune[0] = {14, 0, 28};
  p.radiator.tune[0] = {16, 0, 28};
  for (int off : {RK_TUNE_HEAD, RK_TUNE_CORE, RK_TUNE_ARMS, RK_TUNE_LEGS, RK_TUNE_BOOSTER, RK_TUNE_GENERATOR,
                  RK_TUNE_RADIATOR})
    tune[off] = 10;
  // Points here must neither change a part nor turn the answer to 0.
  tune[25] = 10;  // bytes 25-29 belong to no part
  EXPECT_EQ(GRkTune_TuneAll(&p, tune), 1);
  EXPECT_EQ(p.head.ecm_resist, 28);
  EXPECT_EQ(p.core.arm_load, 28);
  EXPECT_EQ(p.arms.value, 28);
  EXPECT_EQ(p.legs.load, 28);
  EXPECT_EQ(p.booster.thrust, 28.0f);
  EXPECT_EQ(p.generator.capacity, 28);
  EXPECT_EQ(p.radiator.cool[0], 28.0f);

  // The legs do not know code 12; the parts after them are still tuned.
  p.legs.tune[1] = {12, 0, 28};
  // A single point is enough for the unknown code to count.
  tune[RK_TUNE_LEGS + 1] = 1;
  EXPECT_EQ(GRkTune_TuneAll(&p, tune), 0);
  // Tuning adds to the values already in the block rather than starting from a base, so the second
  // call takes the radiator from 28 to 56.
  EXPECT_EQ(p.radiator.cool[0], 56.0f);
}

// Within each block of 32 entries, the palette order swaps entries 8-15 with 16-23 and leaves the
// rest in place.
TEST(RkUtil, BodyPartsClutRampsInPaletteOrder) {
  EXPECT_EQ(GRkUtil_ClutIndex(7), 7);
  EXPECT_EQ(GRkUtil_ClutIndex(8), 16);
  EXPECT_EQ(GRkUtil_ClutIndex(23), 15);
  EXPECT_EQ(GRkUtil_ClutIndex(24), 24);
  EXPECT_EQ(GRkUtil_ClutIndex(49), 41);  // second block: 49 = 32 + 17 -> 32 + 9

  // Colour 4 sits on the edge of the end rule: 94 + 30 = 124 still takes base - 126 = 254, while
  // 95 + 30 = 125 takes 255. Colour 1 has a non-zero fourth byte, which must not reach the
  // palette.
  const uint8_t colours[5][4] = {{0, 0, 0, 0}, {100, 200, 10, 7}, {226, 95, 124, 0}, {255, 128, 30, 0}, {94, 95, 96, 0}};
  uint32_t clut[256];
  // The marked top byte shows that the ramps replace only the three colour bytes of a word.
  for (uint32_t& w : clut) w = 0xAB000000u;
  GRkUtil_MakeBodyPartsClut(clut, colours);
  // (colour, entry) -> RGB worked out by hand: base = c + 30 (wrapping); end = 255 where the
  // signed base byte is below -30 or above 124, else base - 126; entry 49 = (base + 17 end) / 18.
  struct Want {
    int colour, entry;
    uint8_t r, g, b;
  };
  // Colour 1 red: base 130, signed -126, so end 255 and entry 49 = (130 + 17 x 255) / 18 = 248.
  // Its blue: base 40, end 40 - 126 wrapped to 170, entry 49 = 2930 / 18 = 162. Entries 0 to 32
  // climb from 3 to the base, so entry 16 is halfway: 3 + 127 / 2 = 66.
  const Want want[] = {
      {0, 0, 3, 3, 3},        {0, 32, 30, 30, 30},     {0, 49, 152, 152, 152},
      {1, 0, 3, 3, 3},        {1, 16, 66, 116, 21},    {1, 32, 130, 230, 40},
      {1, 49, 248, 111, 162}, {2, 32, 0, 125, 154},    {2, 49, 122, 247, 249},
      {3, 32, 29, 158, 60},   {3, 49, 151, 249, 182},  {4, 32, 124, 125, 126},
      {4, 49, 246, 247, 247},
  };
  for (const Want& w : want) {
    const uint32_t word = clut[GRkUtil_ClutIndex(w.colour * 50 + w.entry)];
    EXPECT_EQ(word, 0xAB000000u | uint32_t(w.b) << 16 | uint32_t(w.g) << 8 | w.r) << w.colour << " " << w.entry;
  }
  // Words 250..255 are no ramp's.
  for (int i = 250; i < 256; ++i) EXPECT_EQ(clut[GRkUtil_ClutIndex(i)], 0xAB000000u);
}

TEST(RkUtil, CalcInterColor) {
  const uint8_t from[4] = {0, 100, 200, 255}, to[4] = {255, 0, 100, 1};
  struct Case {
    int t, n;
    uint8_t want[4];
  };
  // Times outside 0..n hold the nearer end colour. At 1 of 4 the fourth byte is 255 - 254 / 4 =
  // 191.5, cut to 191; it is blended like the others.
  const Case cases[] = {
      {-3, 4, {0, 100, 200, 255}}, {0, 4, {0, 100, 200, 255}}, {1, 4, {63, 75, 175, 191}},
      {3, 4, {191, 25, 125, 64}},  {4, 4, {255, 0, 100, 1}},   {9, 4, {255, 0, 100, 1}},
  };
  for (const Case& c : cases) {
    // The fifth byte is a guard: only four may be written.
    uint8_t out[5] = {9, 9, 9, 9, 9};
    GRkUtil_CalcInterColor(out, from, to, c.t, c.n);
    EXPECT_EQ(std::memcmp(out, c.want, 4), 0) << c.t;
    EXPECT_EQ(out[4], 9);
  }
}

TEST(RkUtil, ZYvec2matrixIsOrthonormal) {
  const float s = 1.0f / std::sqrt(3.0f);
  const float y[4] = {s, s, s, 5.0f};
  // Neither unit length nor perpendicular to y, so the helper has to straighten and normalise it.
  // Y is kept exactly as given, and the fourth components pass through.
  const float z[4] = {0.0f, 0.0f, 3.0f, 7.0f};
  float m[4][4];
  GRkUtil_ZYvec2matrix(m, z, y);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const float d = m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2];
      EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
    }
  EXPECT_EQ(m[1][0], s);
  EXPECT_EQ(m[1][3], 5.0f);
  EXPECT_EQ(m[2][3], 7.0f);
  // Right-handed: X = Y x Z, and Z leans towards the given forward vector.
  EXPECT_GT(m[2][2], 0.0f);
  const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                    m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  // Orthonormal rows alone would also allow a mirrored basis with determinant -1.
  EXPECT_NEAR(det, 1.0f, 1e-5f);
}

class RkUtilModel : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr); }
  void TearDown() override { Memm_Reset(); }
};

TEST_F(RkUtilModel, CopyParentModelAndGetObjCmat) {
  using namespace mdlfix;
  // Object 1 carries marker 12 with the direction (+x) in its second quadword.
  OmdObject a, b;
  a.packets = {marker_packet(40, 40, 40, 2)};
  b.packets = {marker_packet(12, 12, 12, 1)};
  // The corners lie at x 0, 3 and 6, all at y 6, which puts the centroid at (3, 6).
  for (int k = 0; k < 3; ++k) {
    b.packets[0].verts[k].pos[0] = float(3 * k);
    b.packets[0].verts[k].pos[1] = 6.0f;
  }
  b.packets[0].verts[0].q2[0] = 255, b.packets[0].verts[0].q2[1] = 128, b.packets[0].verts[0].q2[2] = 128;
  Guarded g(omd({a, b}));
  auto* m = static_cast<StModel*>(Memm_Alloc(1, sizeof(StModel), 16));
  std::memset(m, 0, sizeof *m);
  ASSERT_EQ(DF_ReadOMDPointer(g.data(), m, 0, g.end()), g.end());
  ASSERT_EQ(m->obj_num, 2);

  ObjCMatSt rec{};
  EXPECT_EQ(GRkUtil_GetObjCmat(&rec, m, 12, 0), 1);
  EXPECT_EQ(rec.source.get(), m->objects.get()[1].mtx.get()[0]);
  EXPECT_NEAR(rec.local[2][0], 1.0f, 1e-6f);  // Z row along the marker's direction
  EXPECT_EQ(rec.local[3][0], 3.0f);           // centroid of the marker triangle
  EXPECT_EQ(rec.local[3][1], 6.0f);
  EXPECT_EQ(rec.local[3][3], 1.0f);

  ObjCMatSt none{};
  // A sentinel that shows whether a failed lookup wrote to the record.
  none.local[0][0] = 9.0f;
  EXPECT_EQ(GRkUtil_GetObjCmat(&none, m, 13, 0), -1);  // no marker, no fallback: untouched
  EXPECT_EQ(none.local[0][0], 9.0f);
  EXPECT_EQ(none.source.get(), nullptr);

  // With the fallback the answer is still -1, but the record becomes usable: an identity local
  // matrix on object 0's matrix.
  EXPECT_EQ(GRkUtil_GetObjCmat(&none, m, 13, 1), -1);
  EXPECT_EQ(std::memcmp(none.local, IdentityMtx, sizeof none.local), 0);
  EXPECT_EQ(none.source.get(), m->objects.get()[0].mtx.get()[0]);
  // With no objects there is no matrix to borrow, so the fallback source is the shared identity
  // matrix.
  m->obj_num = 0;
  EXPECT_EQ(GRkUtil_GetObjCmat(&none, m, 12, 1), -1);
  EXPECT_EQ(static_cast<const void*>(none.source.get()), static_cast<const void*>(IdentityMtx));

  StModel parent{}, child{};
  parent.placement = gptr<void>(m);
  parent.draw_param[0] = 104, parent.draw_param[1] = 64, parent.view_mask = 5, parent.disp_flags = 0x1234;
  // The object count must stay behind: the child keeps its own.
  parent.obj_num = 7;
  GRkUtil_CopyParentModel(&child, &parent);
  EXPECT_EQ(child.placement.get(), m);
  EXPECT_EQ(child.draw_param[0], 104);
  EXPECT_EQ(child.draw_param[1], 64);
  EXPECT_EQ(child.view_mask, 5);
  EXPECT_EQ(child.disp_flags, 0x1234);
  EXPECT_EQ(child.obj_num, 0);
}

}  // namespace
