// The lead point: constant-velocity refinement and the history-based intercept search.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "lib/libc/libc.h"
#include "lib/tqmath/tqmath.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/stat/lock.h"
#include "tests/support/spell_rig.h"

namespace {

TEST(LockLead, ConstantVelocityRefinesTheFlightTime) {
  const float shooter[4] = {0, 0, 0, 1};
  const float target[4] = {0, 0, 20, 1};
  const float still[4] = {0, 0, 0, 0};
  const float receding[4] = {0, 0, 1, 0};
  float aim[4], ang[2];
  for (uint32_t n : {0u, 1u, 7u}) {
    DF_get_deflection(aim, nullptr, target, still, shooter, 5.0f, n);
    EXPECT_EQ(aim[2], 20.0f) << n;
  }
  // Flight times 20/5 and 24/5 frames: 20, 24, 24.8.
  const float want[3] = {20.0f, 24.0f, 24.8f};
  for (uint32_t n = 0; n < 3; ++n) {
    DF_get_deflection(aim, ang, target, receding, shooter, 5.0f, n);
    EXPECT_FLOAT_EQ(aim[2], want[n]) << n;
    EXPECT_EQ(aim[3], 1.0f);
    EXPECT_FLOAT_EQ(ang[0], 0.0f);
    EXPECT_FLOAT_EQ(ang[1], 0.0f);
  }
  // A shell that does not move: the largest float as flight time, no infinity.
  DF_get_deflection(aim, nullptr, target, receding, shooter, 0.0f, 1);
  EXPECT_TRUE(std::isfinite(aim[2]));
  // Where velocity x flight time overflows (speed 0, or a speed so small that the quotient does),
  // the aim point saturates at the largest float along the velocity and stays put on the axes the
  // target does not move along; the angles to it stay numbers.
  const float far_target[4] = {0, 0, 100, 1};
  const float faster[4] = {0, 0, 2, 0};
  const float sideways[4] = {-3, 0, 0, 0};
  struct Row {
    const float* velocity;
    float speed;
    float x, z;
  } rows[] = {
      {faster, 0.0f, 0.0f, FLT_MAX},
      {faster, 1e-37f, 0.0f, FLT_MAX},
      {sideways, 0.0f, -FLT_MAX, 100.0f},
  };
  for (const Row& r : rows)
    for (uint32_t n : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "speed " << r.speed << " n " << n);
      DF_get_deflection(aim, ang, far_target, r.velocity, shooter, r.speed, n);
      EXPECT_EQ(aim[0], r.x);
      EXPECT_EQ(aim[1], 0.0f);
      EXPECT_EQ(aim[2], r.z);
      EXPECT_EQ(aim[3], 1.0f);
      EXPECT_FALSE(std::isnan(ang[0]));
      EXPECT_FALSE(std::isnan(ang[1]));
    }
}

// A history of n entries, newest first, of a target that moves `speed` per frame along a heading
// that turns by `turn` per frame from `heading` (the oldest entry's).
struct History {
  std::vector<std::array<float, 4>> pos;
  std::vector<float> heading;
};
History walk(int n, float x, float z, float heading, float turn, float speed) {
  History h;
  std::vector<std::array<float, 4>> p;
  std::vector<float> hd;
  float px = x, pz = z, a = heading;
  for (int i = 0; i < n; ++i) {
    p.push_back({px, -3.0f, pz, 1.0f});
    hd.push_back(calc_wrap_turn(a));
    // The step along the mid heading keeps the points on a circle.
    const float mid = a + turn / 2.0f;
    px += std::sin(mid) * speed;
    pz += std::cos(mid) * speed;
    a += turn;
  }
  for (int i = n - 1; i >= 0; --i) {
    h.pos.push_back(p[i]);
    h.heading.push_back(hd[i]);
  }
  return h;
}

void lead(const History& h, const float* shooter, float speed, int noise, float* aim, const StModel* model = nullptr) {
  DF_get_deflection_db(aim, nullptr, reinterpret_cast<const float(*)[4]>(h.pos.data()), h.heading.data(),
                       int(h.pos.size()), shooter, speed, noise, model);
}

// The search in a mirrored frame: a step along heading H comes out at local yaw 2H
// and is turned back by the same mirror, which keeps a straight target straight.
void mirrored(const History& h, const float* shooter, float speed, float* out) {
  const int n = int(h.pos.size());
  float A[32][3] = {};
  for (int i = 0; i + 1 < n; ++i) {
    const float dx = h.pos[i][0] - h.pos[i + 1][0], dz = h.pos[i][2] - h.pos[i + 1][2];
    const float c = tqmath_CosVU0(-h.heading[i + 1]), s = tqmath_SinVU0(-h.heading[i + 1]);
    A[i][0] = c * dx - s * dz;
    A[i][1] = h.pos[i][1] - h.pos[i + 1][1];
    A[i][2] = s * dx + c * dz;
  }
  const int m = n - 1 < 4 ? n - 1 : 4;
  float V[3] = {0, 0, 0};
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < 3; ++j) V[j] += A[i][j];
  for (float& v : V) v /= float(m);
  float w = 0;
  for (int i = 0; i < m; ++i) w += h.heading[i] - h.heading[i + 1];
  w /= float(m);
  float theta = h.heading[0];
  float X[4];
  std::memcpy(X, h.pos[0].data(), sizeof X);
  float prev = 3.4e38f;
  for (int k = 0; k < 4096;) {
    const float c = tqmath_CosVU0(theta), s = tqmath_SinVU0(theta);
    theta += w;
    X[0] += c * V[0] - s * V[2];
    X[1] += V[1];
    X[2] += s * V[0] + c * V[2];
    float D[3] = {X[0] - shooter[0], X[1] - shooter[1], X[2] - shooter[2]};
    const float l = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    float e = 0;
    for (int j = 0; j < 3; ++j) {
      const float d = X[j] - (shooter[j] + D[j] / l * float(k) * speed);
      e += d * d;
    }
    ++k;
    if (!(e < prev)) break;
    prev = e;
  }
  std::memcpy(out, X, sizeof X);
}

TEST(LockLead, StraightTargetsAlongEightHeadingsAreLedAsBefore) {
  const float shooter[4] = {0, 0, 0, 1};
  for (int k = 0; k < 8; ++k) {
    const float heading = float(k) * 0.785398f - 2.9f;
    const History h = walk(12, 150.0f, 220.0f, heading, 0.0f, 2.0f);
    float aim[4], ref[4];
    lead(h, shooter, 12.0f, 0, aim);
    mirrored(h, shooter, 12.0f, ref);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(aim[j], ref[j], 0.02f) << k << " " << j;
    // On the target's line, ahead of its newest position.
    const float along = (aim[0] - h.pos[0][0]) * std::sin(heading) + (aim[2] - h.pos[0][2]) * std::cos(heading);
    const float across = (aim[0] - h.pos[0][0]) * std::cos(heading) - (aim[2] - h.pos[0][2]) * std::sin(heading);
    EXPECT_GT(along, 2.0f) << k;
    EXPECT_NEAR(across, 0.0f, 0.01f) << k;
    EXPECT_FLOAT_EQ(aim[1], -3.0f);
  }
}

// Distance of the aim point from the circle the turning target drives on.
float off_circle(const History& h, float turn, float speed, const float* aim) {
  const float r = speed / (2.0f * std::sin(turn / 2.0f));
  // Centre: to the right of the newest position's chord direction, at radius r.
  const float a = h.heading[0];
  const float cx = h.pos[0][0] + r * std::cos(a), cz = h.pos[0][2] - r * std::sin(a);
  return std::fabs(std::hypot(aim[0] - cx, aim[2] - cz) - r);
}

TEST(LockLead, TurningTargetsAreLedAlongTheirArcAlsoThroughTheWrap) {
  const float shooter[4] = {0, 0, 0, 1};
  const float turn = 0.05f, speed = 3.0f;
  // Through heading 0 and through +-pi: the same path turned half a turn.
  const History h0 = walk(12, 100.0f, 300.0f, -0.3f, turn, speed);
  const History hpi = walk(12, 100.0f, 300.0f, 3.14159265f - 0.3f, turn, speed);
  float a0[4], api[4];
  lead(h0, shooter, 8.0f, 0, a0);
  lead(hpi, shooter, 8.0f, 0, api);
  // Far enough ahead for the curve to matter.
  EXPECT_GT(std::hypot(a0[0] - h0.pos[0][0], a0[2] - h0.pos[0][2]), 20.0f);
  EXPECT_LT(off_circle(h0, turn, speed, a0), 0.5f);
  EXPECT_LT(off_circle(hpi, turn, speed, api), 0.5f);
  // The mirrored frame lags behind the curve.
  float ref[4];
  mirrored(h0, shooter, 8.0f, ref);
  EXPECT_GT(off_circle(h0, turn, speed, ref), 2.0f);
}

TEST(LockLead, ShortHistoriesAndTheHeightCap) {
  const float shooter[4] = {0, 0, 0, 1};
  float aim[4];
  // Two entries: no speed cap, so the step after the first is clamped to nothing.
  History two = walk(2, 0.0f, 100.0f, 0.0f, 0.0f, 4.0f);
  lead(two, shooter, 5.0f, 0, aim);
  EXPECT_FLOAT_EQ(aim[2], two.pos[0][2] + 4.0f);
  // One entry: the target's own position.
  History one = walk(1, 7.0f, 100.0f, 0.0f, 0.0f, 4.0f);
  lead(one, shooter, 5.0f, 0, aim);
  EXPECT_FLOAT_EQ(aim[0], 7.0f);
  EXPECT_FLOAT_EQ(aim[2], 100.0f);

  // Height cap: y never beyond ref_height - height / 2.
  alignas(16) StModel model{};
  model.height = 10.0f;
  model.ref_height = -20.0f;
  History rising = walk(8, 0.0f, 100.0f, 0.0f, 0.0f, 2.0f);
  lead(rising, shooter, 5.0f, 0, aim, &model);
  EXPECT_FLOAT_EQ(aim[1], -25.0f);
  model.ref_height = 100.0f;
  lead(rising, shooter, 5.0f, 0, aim, &model);
  EXPECT_FLOAT_EQ(aim[1], -3.0f);
}

TEST(LockLead, AnEmptyHistoryAimsAtTheNewestEntryAfterOneDraw) {
  const float shooter[4] = {0, 0, 0, 1};
  const float P[2][4] = {{5, 6, 7, 1}, {-40, -40, -40, 1}};
  const float H[2] = {0.5f, 2.0f};
  float pa[4];
  const float d[4] = {5, 6, 7, 0};
  vec2ang(pa, d);
  for (int n : {0, -3}) {
    float out[4] = {-999, -999, -999, -999}, ang[2] = {-999, -999};
    ps2_srand(11);
    spellfix::DrawProbe probe;
    DF_get_deflection_db(out, ang, P, H, n, shooter, 3.0f, 8, nullptr);
    EXPECT_EQ(probe.draws(), 1) << n;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], P[0][k]) << n << " " << k;
    EXPECT_FLOAT_EQ(ang[0], pa[0]) << n;
    EXPECT_FLOAT_EQ(ang[1], pa[1]) << n;
  }
}

TEST(LockLead, NoiseShrinksTheSpeedCapWithOneDraw) {
  const float shooter[4] = {0, 0, 0, 1};
  // An accelerating target: the speed cap decides how far ahead the lead goes.
  History h;
  for (int i = 7; i >= 0; --i) {
    h.pos.push_back({0.0f, 0.0f, 100.0f + 0.1f * float(i * i), 1.0f});
    h.heading.push_back(0.0f);
  }
  float quiet[4], noisy[4];
  ps2_srand(7);
  spellfix::DrawProbe p0;
  lead(h, shooter, 3.0f, 0, quiet);
  EXPECT_EQ(p0.draws(), 1);
  ps2_srand(7);
  const float q = float(ps2_rand());
  ps2_srand(7);
  spellfix::DrawProbe p8;
  lead(h, shooter, 3.0f, 8, noisy);
  EXPECT_EQ(p8.draws(), 1);
  EXPECT_LT(noisy[2], quiet[2]);
  // The cap shrinks by 1 - 0.8 q / 2^31: the lead ahead of the target shrinks at most that much.
  const float factor = 1.0f - 0.8f * q / 2147483648.0f;
  EXPECT_GE(noisy[2] - h.pos[0][2], (quiet[2] - h.pos[0][2]) * factor * 0.4f);
}

TEST(LockLead, TheStepCapEndsASearchThatNeverTurnsBack) {
  // A target receding faster than the shell: the error grows from the first step.
  const float shooter[4] = {0, 0, 0, 1};
  History fast = walk(6, 0.0f, 100.0f, 0.0f, 0.0f, 10.0f);
  float aim[4];
  lead(fast, shooter, 2.0f, 0, aim);
  EXPECT_FLOAT_EQ(aim[2], fast.pos[0][2] + 2.0f * 10.0f);
  // A shell that never reaches the error minimum within the cap (the shell is as slow as
  // nothing while the target closes slowly from very far): the last X after 4096 steps.
  History slow = walk(6, 0.0f, 1.0e5f, 3.14159265f, 0.0f, 1.0f);
  lead(slow, shooter, 0.0f, 0, aim);
  EXPECT_NEAR(aim[2], slow.pos[0][2] - 4096.0f, 1.0f);
}

}  // namespace
