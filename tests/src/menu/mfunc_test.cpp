// Menu maths: interpolation, angle wrapping, movers, the step generator, text and memory helpers,
// and the game-data helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj.h"

namespace {

// Exercises the menu's pure helpers directly with small inputs and compares whole results, so
// rounding and untouched fields show up as well as the main value. Most functions keep nothing
// between calls. The movers and the step generator do: they are set up first, given a target or a
// length, then called once per frame until they report the end. The last test works on the global
// game data and player records, so it clears them before and after use.
constexpr float PI = 3.1415927f;

// The blend holds its ends: n at or below 0 gives s, and n at or beyond m gives t. In between the
// fraction is dropped toward zero, so 0 to 10 at 1/3 gives 3 and 0 to -10 gives -3, not -4.
TEST(MenuMaths, IntegerAndRectInterpolation) {
  struct Case {
    int s, t, n, m, want;
  };
  for (const Case c : {Case{10, 20, 5, 10, 15}, Case{10, 20, 0, 10, 10}, Case{10, 20, -3, 10, 10},
                       Case{10, 20, 10, 10, 20}, Case{10, 20, 12, 10, 20}, Case{0, 10, 1, 3, 3},
                       Case{0, -10, 1, 3, -3}}) {
    EXPECT_EQ(DF_MFUNC_CalcInterValue(c.s, c.t, c.n, c.m), c.want) << c.s << " " << c.t << " " << c.n << "/" << c.m;
  }
  const stMenuRect a{0, 0, 100, 40}, b{100, 200, 20, 10};
  stMenuRect r;
  DF_MFUNC_CalcInterRect(&r, &a, &b, 1, 4);
  // The height pins the rounding: the weighted sum (40 * 3 + 10 * 1) / 4 is 32.5 and becomes 32.
  // Cutting the difference first, -30 / 4 to -7, would give 33.
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{25, 50, 80, 32}));
  // Only y, or only h, moves between the ends.
  r = {7, 7, 7, 7};
  // The 7s mark the fields the helper must leave alone; only y is replaced, by 200 / 4 = 50.
  DF_MFUNC_CalcInterRectRkWinBtm(&r, &a, &b, 1, 4);
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{7, 50, 7, 7}));
  r = {7, 7, 7, 7};
  DF_MFUNC_CalcInterRectRkWinMdl(&r, &a, &b, 1, 4);
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{7, 7, 7, 32}));
  // At the end of the run the whole target is written, including x, y and w, which the in-between
  // call left at 7.
  DF_MFUNC_CalcInterRectRkWinMdl(&r, &a, &b, 4, 4);
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{100, 200, 20, 10}));
  // Ease-out: half way in time is three quarters of the way.
  DF_MFUNC_CalcInterRectQuickSlow(&r, &a, &b, 1, 2);
  // With 1 - (1/2)² = 3/4, x is 75 and y is 150. Exact arithmetic would give 40 and 17.5 for w and
  // h; the expected 39 and 17 fix how the shrinking sides round.
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{75, 150, 39, 17}));
  const stMenuIVec2 p{0, 0}, q{10, -10};
  stMenuIVec2 v;
  DF_MFUNC_CalcInterIVec2(&v, &p, &q, 0, 2);  // n = 0 blends: the start
  EXPECT_EQ(v.x, 0);
  DF_MFUNC_CalcInterIVec2(&v, &p, &q, 1, 2);
  EXPECT_EQ((std::vector<int>{v.x, v.y}), (std::vector<int>{5, -5}));
  const float fs[4] = {0, 0, 0, 1}, ft[4] = {4, 8, -4, 9};
  float fo[4];
  DF_MFUNC_CalcInterVector(fo, fs, ft, 1, 4);
  // Only the first three components blend. The fourth is the target's 9 at once, where a blend
  // from 1 would give 3.
  EXPECT_EQ((std::vector<float>(fo, fo + 4)), (std::vector<float>{1, 2, -1, 9}));
}

TEST(MenuMaths, AnglesWrapAndTakeTheShortWay) {
  // The nearest float under -PI: one full turn added must land just inside PI, which is where a
  // rounding slip would show.
  const float below = std::nextafter(-PI, -4.0f);
  struct Case {
    float in, want;
  };
  for (const Case c : {Case{PI, PI}, Case{-PI, PI}, Case{0.5f, 0.5f}, Case{2 * PI, 0.0f}, Case{5.0f, 5.0f - 2 * PI},
                       Case{below, std::nextafter(PI, 0.0f)}}) {
    EXPECT_NEAR(DF_MFUNC_AngForm(c.in), c.want, 1e-6) << c.in;
  }
  // The tolerance of 1e-6 above is wider than one float step at PI, about 2.4e-7, so it would
  // accept PI itself. This strict comparison does not.
  EXPECT_LT(DF_MFUNC_AngForm(below), PI);
  const float a170 = 170 * PI / 180, am170 = -170 * PI / 180;
  EXPECT_NEAR(DF_MFUNC_CalcInterAng(a170, am170, 1, 2), PI, 1e-5);  // through 180°, not 0
  EXPECT_NEAR(DF_MFUNC_CalcInterAng(am170, a170, 1, 2), -PI, 1e-5);
  EXPECT_NEAR(DF_MFUNC_CalcInterAng(0.5f, 1.5f, 1, 2), 1.0f, 1e-6);
  // The short way from 170° runs up to 190°, but at n = m the result is the target as given,
  // -170°.
  EXPECT_FLOAT_EQ(DF_MFUNC_CalcInterAng(a170, am170, 2, 2), am170);
  // Angles of 0 and a quarter turn give the fixed 1000. Between them the formula applies: 45°
  // gives 640 / (2 * tan 22.5°), about 772.5.
  EXPECT_EQ(DF_MFUNC_CalcScrzFromViewRad(0), 1000.0f);
  EXPECT_EQ(DF_MFUNC_CalcScrzFromViewRad(1.5707964f), 1000.0f);
  EXPECT_NEAR(DF_MFUNC_CalcScrzFromViewRad(PI / 2 * 0.5f), 640 / (2 * std::tan(PI / 8)), 1e-3);
  // Rotation order: X, then Z, then Y; a quarter turn about Z takes x to y.
  float id[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, out[4][4];
  const float z90[3] = {0, 0, PI / 2};
  DF_MFUNC_RotMatrix(out, id, z90);
  // Only the size of the term is checked, so this does not fix the direction of the turn.
  EXPECT_NEAR(std::fabs(out[0][1]), 1.0f, 1e-6);
  const float none[3] = {0, 0, 0};
  // Even with no rotation asked for, the half turn remains: x and z change sign, hence -1 at both
  // of those diagonal places.
  DF_MFUNC_RotMatrixOffY(out, id, none);  // turned half round about Y
  EXPECT_NEAR(out[0][0], -1.0f, 1e-6);
  EXPECT_NEAR(out[2][2], -1.0f, 1e-6);
}

// Update returns 1 while the run goes on and 0 on the very call that reaches the target, as well
// as when idle. A caller that stops on 0 must therefore still use the value left in the mover.
TEST(MenuMaths, MoversArriveAndWaitOnANegativeCounter) {
  MoverI m;
  MoverI_Init(&m);
  // A length of 0 frames does not move the value here; the next update puts it on the target and
  // reports the end.
  MoverI_Move(&m, 100, 0);
  EXPECT_EQ(MoverI_Update(&m), 0);
  EXPECT_EQ(m.value, 100);
  EXPECT_EQ(MoverI_Update(&m), 0);  // idle

  MoverI_SetValue(&m, 0);
  MoverI_Move(&m, 40, 4);
  // Each update counts up first and then blends. The counter goes -2, -1, 0 with the value still
  // at the start, then 1 to 4 give 10, 20, 30 and 40, seven updates in all.
  m.counter = -3;  // two frames' delay
  std::vector<int> seen;
  while (MoverI_Update(&m)) seen.push_back(m.value);
  // The loop ends on the update that arrives, so the final 40 has to be added by hand.
  seen.push_back(m.value);
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 10, 20, 30, 40}));

  MoverRect mr;
  const stMenuRect r0{0, 0, 10, 10}, r1{40, 80, 50, 10};
  MoverRect_SetValue(&mr, &r0);
  MoverRect_Move(&mr, &r1, 2);
  EXPECT_EQ(MoverRect_Update(&mr), 1);
  EXPECT_EQ((std::vector<int>(mr.cur, mr.cur + 4)), (std::vector<int>{20, 40, 30, 10}));
  EXPECT_EQ(MoverRect_Update(&mr), 0);
  EXPECT_EQ((std::vector<int>(mr.cur, mr.cur + 4)), (std::vector<int>{40, 80, 50, 10}));

  Mover mv{};
  const stMenuIVec2 p0{0, 0}, p1{9, -9};
  Mover_SetPos(&mv, &p0);
  Mover_Move(&mv, &p1, 3);
  EXPECT_EQ(Mover_IsMove(&mv), 1);
  EXPECT_EQ(Mover_Update(&mv), 1);
  EXPECT_EQ((std::vector<int>{mv.pos.x, mv.pos.y}), (std::vector<int>{3, -3}));
  // Second of three steps, to (6, -6); the third lands on the target, returns 0 and ends the move.
  Mover_Update(&mv);
  EXPECT_EQ(Mover_Update(&mv), 0);
  EXPECT_EQ(Mover_IsMove(&mv), 0);

  MoverF4 mf;
  MoverF4_Init(&mf);
  const float t4[4] = {4, 4, 4, 2};
  MoverF4_Move(&mf, t4, 4);
  mf.counter = -2;
  EXPECT_EQ(MoverF4_Update(&mf), 1);
  EXPECT_EQ(mf.cur[0], 0.0f);
  EXPECT_EQ(MoverF4_Update(&mf), 1);  // counter 0: still the start
  EXPECT_EQ(mf.cur[0], 0.0f);
  EXPECT_EQ(MoverF4_Update(&mf), 1);
  EXPECT_EQ(mf.cur[0], 1.0f);
  // The fourth component is already the target's 2 after a quarter of the run, as in the plain
  // vector blend.
  EXPECT_EQ(mf.cur[3], 2.0f);
}

// A run yields exactly the asked number of steps and then MOVEMNG_DONE on each further call tried.
// Types 1 and 2 give whole steps that add up to d exactly, even when d does not divide, as 7 over
// 3 frames. Type 5, which has no curve, still takes its 4 frames but with steps of 0.
TEST(MenuMaths, StepGeneratorCurves) {
  struct Case {
    int type, d, frames;
    int sum;  // of the steps given
  };
  for (const Case c : {Case{1, 100, 10, 100}, Case{1, -100, 10, -100}, Case{1, 7, 3, 7}, Case{2, 100, 10, 100},
                       Case{2, 10, 3, 10}, Case{0, 100, 10, 0}, Case{5, 100, 4, 0}}) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.d));
    MoveMng s;
    MoveMng_Init(&s);
    int sum = 0;
    std::vector<int> steps;
    for (int k = 0; k < c.frames; ++k) {
      const int v = MoveMng_GetNextMoveValue(&s, c.d, c.frames, c.type);
      // The end mark is an ordinary int in the same return value, so it must be ruled out before
      // the step is added to the sum.
      ASSERT_NE(v, MOVEMNG_DONE) << k;
      steps.push_back(v);
      sum += v;
    }
    EXPECT_EQ(MoveMng_GetNextMoveValue(&s, c.d, c.frames, c.type), MOVEMNG_DONE);
    // Asked again after the end, the generator stays done and does not start a new run by itself.
    EXPECT_EQ(MoveMng_GetNextMoveValue(&s, c.d, c.frames, c.type), MOVEMNG_DONE);
    if (c.type == 0) {
      // Speeds up, then slows down; not corrected, so the sum lands near d.
      EXPECT_EQ(steps.front(), 0);
      // The allowed error is one unit for each frame, here 10 in 100, since each step is a whole
      // number.
      EXPECT_NEAR(sum, c.d, c.frames);
    } else {
      EXPECT_EQ(sum, c.sum);
    }
    if (c.type == 1 && c.d == 100) {
      EXPECT_GT(steps.front(), steps.back());  // fast start, smooth stop
    }
  }
  MoveMng s;
  MoveMng_Init(&s);
  EXPECT_EQ(MoveMng_GetNextMoveValue(&s, 100, 0, 2), MOVEMNG_DONE);  // no frames: done at once
}

TEST(MenuMaths, FadeRectsBlackWindowAndColours) {
  const stMenuRect r{100, 50, 40, 20};
  stMenuRect o;
  DF_MFUNC_GetFadeInRect(&o, &r);
  // The fade-in shape is an upright line, 2 wide around the centre x of 120 and twice the height,
  // 40, around the centre y of 60. The fade-out shape is a flat one, twice as wide, whose 2 rows
  // begin at that centre y.
  EXPECT_EQ((std::vector<int>{o.x, o.y, o.w, o.h}), (std::vector<int>{119, 40, 2, 40}));
  DF_MFUNC_GetFadeOutRect(&o, &r);
  EXPECT_EQ((std::vector<int>{o.x, o.y, o.w, o.h}), (std::vector<int>{80, 60, 80, 2}));

  struct Case {
    int type;
    std::vector<int> centre;
    std::vector<int> enabled;
  };
  // Type works as two bits. Bit 0 takes 8 off the right side and switches on pieces 1 to 3; bit 1
  // takes 8 off the left and switches on 4 to 6. Type 3 does both, leaving a centre of 40 - 16 =
  // 24 at x 108.
  for (const Case& c : {Case{0, {100, 50, 40, 20}, {1, 0, 0, 0, 0, 0, 0}},
                        Case{1, {100, 50, 32, 20}, {1, 1, 1, 1, 0, 0, 0}},
                        Case{2, {108, 50, 32, 20}, {1, 0, 0, 0, 1, 1, 1}},
                        Case{3, {108, 50, 24, 20}, {1, 1, 1, 1, 1, 1, 1}}}) {
    SCOPED_TRACE(c.type);
    stMenuRect pieces[7] = {};
    uint8_t en[7] = {};
    DF_MFUNC_SetBlackWindowAttr(c.type, &r, pieces, en);
    EXPECT_EQ((std::vector<int>{pieces[0].x, pieces[0].y, pieces[0].w, pieces[0].h}), c.centre);
    EXPECT_EQ(std::vector<int>(en, en + 7), c.enabled);
    if (c.type == 3) {
      // Piece 2 fills the right edge between two 8-high corners: 20 - 16 = 4 high, from y 58.
      // Piece 6 is the lower left corner, at y 50 + 20 - 8 = 62.
      EXPECT_EQ((std::vector<int>{pieces[2].x, pieces[2].y, pieces[2].w, pieces[2].h}),
                (std::vector<int>{132, 58, 8, 4}));
      EXPECT_EQ((std::vector<int>{pieces[6].x, pieces[6].y, pieces[6].w, pieces[6].h}),
                (std::vector<int>{100, 62, 8, 8}));
    }
  }
  uint8_t en[7] = {9, 9, 9, 9, 9, 9, 9};
  stMenuRect pieces[7];
  DF_MFUNC_SetBlackWindowAttr(4, &r, pieces, en);
  // Type 4 is outside the known ones, and the 9 put there beforehand must survive.
  EXPECT_EQ(en[0], 9);

  const uint32_t a = 0x80FF4020, b = 0x40808080;
  uint32_t out;
  MenuUtil_MulColor(&out, &a, &b);
  // 0x80 counts as one in each byte: 0xFF * 0x80 / 0x80 stays 0xFF, and the top byte is 0x80 *
  // 0x40 / 0x80 = 0x40.
  EXPECT_EQ(out, 0x40FF4020u);
  const char lead[] = {char(0x80), char(0xA0), char(0xA1), char(0xDF), char(0xE0), 'A'};
  // 0xA1 to 0xDF are single-byte katakana in Shift-JIS, so they must not swallow the byte after
  // them.
  const int want[] = {1, 1, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(MenuUtil_IsLeadByte(lead + i), want[i]) << i;
  uint8_t ca[4] = {0, 0, 0, 0}, cb[4] = {100, 200, 50, 128}, co[4];
  DF_MFUNC_CalcInterColor(co, ca, cb, 1, 2);
  // Unlike the vector blend, all four components move: the last goes from 0 to 64, half of 128.
  EXPECT_EQ((std::vector<int>(co, co + 4)), (std::vector<int>{50, 100, 25, 64}));
}

TEST(MenuMaths, ItoaAndMemoryHelpers) {
  struct Case {
    int value, sign, width;
    const char* want;
  };
  // Width is a minimum for the whole text, sign included, with the padding between sign and
  // digits. A longer number is never cut, 0 takes no plus sign, and the lowest int must work
  // although its positive value does not fit an int.
  for (const Case c : {Case{-5, 0, 4, "-  5"}, Case{5, 1, 4, "+  5"}, Case{123, 0, 2, "123"}, Case{0, 0, 3, "  0"},
                       Case{0, 1, 0, "0"}, Case{0, 0, -4, "0"}, Case{-2147483647 - 1, 0, 0, "-2147483648"},
                       Case{42, 0, 5, "   42"}}) {
    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_STREQ(DF_MFUNC_Itoa(buf, c.value, c.sign, c.width), c.want) << c.value << " w" << c.width;
  }
  uint8_t mem[32];
  std::memset(mem, 0xAA, sizeof mem);
  // The count is in 4-byte words, so 4 clears 16 bytes, 8 to 23; the C form below counts bytes.
  DF_MFUNC_ClearMemory(mem + 8, 4);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(mem[i], i >= 8 && i < 24 ? 0 : 0xAA) << i;
  DF_MFUNC_ClearMemoryC(mem, 3);
  EXPECT_EQ(mem[2], 0);
  EXPECT_EQ(mem[3], 0xAA);
  uint8_t ov[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  DF_MFUNC_CopyMemory(ov + 4, ov, 2);  // overlapping, forward
  // Two words, 8 bytes, move up by 4 within the same array. A plain copy from the front would read
  // words it had already overwritten and end in 1, 2, 3, 4 again instead of 5 to 8.
  EXPECT_EQ((std::vector<int>(ov, ov + 12)), (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8}));
  DF_MFUNC_CopyMemoryC(ov, ov + 1, 3);
  EXPECT_EQ((std::vector<int>(ov, ov + 4)), (std::vector<int>{2, 3, 4, 4}));
  // A negative count must copy nothing; taken as an unsigned size it would be huge.
  DF_MFUNC_CopyMemoryC(ov, ov + 4, -1);
  EXPECT_EQ(ov[0], 2);
  EXPECT_EQ(DF_MFUNC_Aligned(0x1001, 16), 0x1010u);
  EXPECT_EQ(DF_MFUNC_Aligned(0x1000, 16), 0x1000u);
  EXPECT_EQ(DF_MFUNC_Aligned(0x1003, 0), 0x1003u);
}

TEST(MenuMaths, RemapMI2TurnsOffsetsIntoAddresses) {
  // A 16-byte head with the count at 8, then two 64-byte entries at 16 and 80: 144 bytes. The
  // offsets lie at 48, 56 and 60 within an entry.
  alignas(16) static uint8_t block[16 + 64 * 2];
  auto put = [](int at, uint32_t v) { std::memcpy(block + at, &v, 4); };
  auto get = [](int at) {
    uint32_t v;
    std::memcpy(&v, block + at, 4);
    return v;
  };
  for (bool sized : {false, true}) {
    std::memset(block, 0, sizeof block);
    // The sized form cuts 5 down to (144 - 16) / 64 = 2 entries.
    put(8, sized ? 5 : 2);  // the sized form bounds a count that claims more than the block has
    put(16 + 48, 0x40);
    // A child entry that would run past the block's end is none in the sized form.
    put(16 + 56, sized ? uint32_t(sizeof block - 32) : 0);
    put(16 + 60, 0x10);
    put(16 + 64 + 48, 0x20);
    put(16 + 64 + 60, sized ? 0x1000 : 0x30);  // outside the block
    put(16 + 64 + 56, sized ? 0x11 : 0);       // inside, but not where an entry starts
    if (sized) DF_MFUNC_RemapMI2Sized(block, sizeof block);
    else DF_MFUNC_RemapMI2(block);
    const uint32_t base = gaddr(block);
    EXPECT_EQ(get(16 + 48), base + 0x40);
    // An offset of 0 means none and must stay 0, not become the block's own address. The sized
    // form also turns offsets it rejects into 0.
    EXPECT_EQ(get(16 + 56), 0u);
    EXPECT_EQ(get(16 + 60), base + 0x10);
    EXPECT_EQ(get(16 + 64 + 48), base + 0x20);
    EXPECT_EQ(get(16 + 64 + 60), sized ? 0u : base + 0x30);
    EXPECT_EQ(get(16 + 64 + 56), 0u);
    EXPECT_EQ(get(8), 2u);  // the first entry is only walked when the count says there is one
  }
  // A count on a block too small for one entry becomes 0.
  std::memset(block, 0, sizeof block);
  put(8, 1);
  // Only 4 bytes remain after the head.
  DF_MFUNC_RemapMI2Sized(block, 20);
  EXPECT_EQ(get(8), 0u);
}

TEST(MenuMaths, TotalPointsAndPartGrants) {
  std::memset(&g_gamedata[0], 0, sizeof g_gamedata[0]);
  uint8_t* g = reinterpret_cast<uint8_t*>(&g_gamedata[0]);
  int want = 0;
  for (int row = 0; row < 6; ++row)
    for (int i = 0; i < 5; ++i) {
      const int32_t v = row * 10 + i + 1;
      std::memcpy(g + 0x360 + 40 * row + 8 * i, &v, 4);
      // The points add up to 840, so with the extra 1000 the total is 1840. Counting these
      // neighbouring words too would give 2680.
      std::memcpy(g + 0x360 + 40 * row + 8 * i + 4, &v, 4);  // the word beside is not a point
      want += v;
    }
  const int32_t extra = 1000;
  std::memcpy(g + 0x5C0, &extra, 4);
  EXPECT_EQ(MUtil_GetTotalPoint(), want + 1000);
  std::memset(&g_gamedata[0], 0, sizeof g_gamedata[0]);

  PlayerInfo_Init();
  // A grant for slot 10 also gives the same number in slot 11, while slot 3 below gives nothing to
  // slot 4.
  MUtil_AddParts(0, 10, 7);
  EXPECT_EQ(PlayerInfo_IsExistPartsGarage(0, 10, 7), 1);
  EXPECT_EQ(PlayerInfo_IsExistPartsGarage(0, 11, 7), 1);
  MUtil_AddParts(0, 3, 9);
  EXPECT_EQ(PlayerInfo_IsExistPartsGarage(0, 3, 9), 1);
  EXPECT_EQ(PlayerInfo_IsExistPartsGarage(0, 4, 9), 0);
  // Slots outside 0 to 16 and part numbers outside 1 to 255 must grant nothing. 256 is looked up
  // as 0, the number it would become if cut to a byte.
  for (const auto& [slot, part] : {std::pair{-1, 5}, std::pair{17, 5}, std::pair{2, 0}, std::pair{2, 256}}) {
    MUtil_AddParts(0, slot, part);
    if (slot >= 0 && slot < 17) {
      EXPECT_EQ(PlayerInfo_IsExistParts(0, slot, part & 0xFF), 0) << slot << " " << part;
    }
  }
  PlayerInfo_Init();
}

}  // namespace
