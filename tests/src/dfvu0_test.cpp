// Matrix and vector routines: VU0 twins, bases, model and light matrices, look-at, decomposition.
#include "src/lib/dfvu0.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "lib/sdk/spr.h"
#include "lib/vu0/vu0.h"
#include "runtime/plat/lowmem.h"
#include "src/camera/cam.h"
#include "src/lib/calc.h"
#include "src/stage/stage.h"
#include "tests/support/float_bits.h"

using fbits::FB;

namespace {

using Mat = float[4][4];

void expect_mat_bits(const Mat a, const Mat b, const char* what) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(FB(a[i][j]), FB(b[i][j])) << what << " [" << i << "][" << j << "]";
}

void expect_vec_near(const float* a, const double* b, int n, double tol, const char* what) {
  for (int i = 0; i < n; ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " [" << i << "]";
}

// Row-vector rotations of the VU0 library, in double: about X (x, yc - zs, ys + zc) and so on.
void rot(char axis, double a, double* v) {
  const double c = std::cos(a), s = std::sin(a), x = v[0], y = v[1], z = v[2];
  if (axis == 'x') v[1] = y * c - z * s, v[2] = y * s + z * c;
  if (axis == 'y') v[0] = x * c + z * s, v[2] = -x * s + z * c;
  if (axis == 'z') v[0] = x * c - y * s, v[1] = x * s + y * c;
}

// The angle reduction of the model builders, as stated.
float reduced(float a) {
  const float t = a + CALC_PI;
  return (t - CALC_2PI * float(vu0_ftoi(t / CALC_2PI))) - CALC_PI;
}

// Zero-filled records in low memory (they link to each other by 32-bit pointers).
class DfVu0Test : public ::testing::Test {
 protected:
  static constexpr size_t kSize = 1 << 16;
  uint8_t* base_ = nullptr;
  size_t used_ = 0;
  template <class T>
  T* low(int n = 1) {
    T* p = reinterpret_cast<T*>(base_ + used_);
    used_ += (sizeof(T) * n + 63) & ~size_t(63);
    return p;
  }
  void SetUp() override {
    base_ = static_cast<uint8_t*>(plat_low_alloc(kSize));
    sceVu0UnitMatrix(CAMERA_MATRIX2);
    sceVu0UnitMatrix(CAMERA_MATRIX3);
    Map = nullptr;
  }
  void TearDown() override {
    Map = nullptr;
    plat_low_free(base_, kSize);
  }
};

TEST_F(DfVu0Test, VectorTwinsAndAliasing) {
  float a[4] = {5, 6, 7, 8}, b[4] = {1, 2, 3, 4};
  rkvu0_SubVector(b, a, b);  // out is the second input; w from a
  EXPECT_EQ(b[0], 4.0f);
  EXPECT_EQ(b[2], 4.0f);
  EXPECT_EQ(b[3], 8.0f);
  float c[4] = {1, 2, 3, 4};
  rkvu0_AddVector(c, c, a);
  EXPECT_EQ(c[2], 10.0f);
  EXPECT_EQ(c[3], 4.0f);
  rkvu0_ScaleVector_ni(c, c, 2.0f);
  EXPECT_EQ(c[0], 12.0f);
  EXPECT_EQ(c[3], 4.0f);

  float v[4] = {3, 0, 4, 9};
  rkvu0_Normalize_xyz(v, v);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_FLOAT_EQ(v[2], 0.8f);
  EXPECT_EQ(v[3], 9.0f);
  float z[4] = {0, 0, 0, 5};
  rkvu0_Normalize_xyz(z, z);  // the largest float times zero: stays zero
  EXPECT_EQ(z[0], 0.0f);
  EXPECT_EQ(z[1], 0.0f);
  EXPECT_EQ(z[3], 5.0f);
  float n[4] = {0, 2, 0, 5};
  rkvu0_Normalize(n, n);
  EXPECT_EQ(n[1], 1.0f);
  EXPECT_EQ(n[3], 0.0f);

  // M·Rx lets the X turn act first: M's translation stays, Rx's axes go through M.
  Mat m, rx, want, out;
  sceVu0UnitMatrix(m);
  sceVu0RotMatrixY(m, m, 0.5f);
  const float t[4] = {1, 2, 3, 0};
  sceVu0TransMatrix(m, m, t);
  sceVu0RotMatrixX(rx, IdentityMtx, 0.8f);
  sceVu0MulMatrix(want, m, rx);
  DFvu0_MulRotMatrixX(out, m, 0.8f);
  expect_mat_bits(out, want, "MulRotMatrixX");
  EXPECT_EQ(out[3][0], 1.0f);
  EXPECT_EQ(out[3][2], 3.0f);
  rkvu0_MulMatrix(want, m, m);
  rkvu0_CopyMatrix(out, m);
  rkvu0_MulMatrix(out, out, out);
  expect_mat_bits(out, want, "MulMatrix in place");

  DFvu0_TransposeMatrix(out, m);
  DFvu0_TransposeMatrix(out, out);
  expect_mat_bits(out, m, "transpose twice");

  // DF_RotateMatrix: no translation, but q3.w still weights v.w.
  Mat r = {{1, 0, 0, 0.5f}, {0, 2, 0, 0}, {0, 0, 3, 0.25f}, {10, 20, 30, 1}};
  float p[4] = {1, 1, 1, 1};
  DF_RotateMatrix(p, r, p);
  EXPECT_EQ(p[0], 1.0f);
  EXPECT_EQ(p[1], 2.0f);
  EXPECT_EQ(p[2], 3.0f);
  EXPECT_EQ(p[3], 0.5f + 0.25f + 1.0f);
}

TEST_F(DfVu0Test, Zvec2Matrix) {
  Mat m;
  const float up[4] = {0, 1, 0, 0}, down[4] = {0, -1, 0, 0};
  Zvec2Matrix(m, up);
  // q0 = q1 x q2 as the algorithm forms it: (1, 0, 0), a right-handed basis.
  const Mat want_up = {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m[i][j], want_up[i][j]) << i << j;
  Zvec2Matrix(m, down);
  EXPECT_EQ(m[1][2], 1.0f);
  EXPECT_EQ(m[0][0], 1.0f);

  float d[4] = {1, 2, 3, 0};
  rkvu0_Normalize_xyz(d, d);
  Zvec2Matrix(m, d);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(m[2][j], d[j]);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(sceVu0InnerProduct(m[i], m[k]), i == k ? 1.0 : 0.0, 1e-6) << i << k;
  float x[4];
  sceVu0OuterProduct(x, m[1], m[2]);  // right-handed: X = Y x Z
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[0][j], x[j], 1e-6);
  EXPECT_EQ(m[3][3], 1.0f);
  EXPECT_EQ(m[3][0], 0.0f);
}

TEST_F(DfVu0Test, ModelLocalMatrices) {
  StModel* model = low<StModel>();
  const float pos[4] = {1, 2, 3, 1}, ang[4] = {0.3f, -0.7f, 1.1f, 0}, scale[4] = {2, 3, 4, 1};
  const float vert[4] = {0.5f, -1.0f, 2.0f, 1.0f};

  // X-Y-Z: the stated product, and its meaning (scale, X, Y, Z, move) in double.
  DF_MakeModelLocalMatrix_Model(model, pos, ang, scale);
  Mat w = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}};
  sceVu0RotMatrixX(w, w, reduced(ang[0]));
  sceVu0RotMatrixY(w, w, reduced(ang[1]));
  sceVu0RotMatrixZ(w, w, reduced(ang[2]));
  sceVu0TransMatrix(w, w, pos);
  expect_mat_bits(model->mtx, w, "XYZ");
  float got[4];
  sceVu0ApplyMatrix(got, model->mtx, vert);
  double v[3] = {0.5 * 2, -1.0 * 3, 2.0 * 4};
  rot('x', ang[0], v), rot('y', ang[1], v), rot('z', ang[2], v);
  const double xyz[3] = {v[0] + 1, v[1] + 2, v[2] + 3};
  expect_vec_near(got, xyz, 3, 2e-5, "XYZ vertex");

  // Z-X-Y, with the ZXY builder's scratch at bytes 192-255 (the first 64 stay).
  std::memset(g_ps2_spr, 0xA5, 64);
  DF_MakeModelLocalMatrixZXY_Model(model, pos, ang, scale);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(g_ps2_spr[i], 0xA5);
  sceVu0ApplyMatrix(got, model->mtx, vert);
  double u[3] = {0.5 * 2, -1.0 * 3, 2.0 * 4};
  rot('z', ang[2], u), rot('x', ang[0], u), rot('y', ang[1], u);
  const double zxy[3] = {u[0] + 1, u[1] + 2, u[2] + 3};
  expect_vec_near(got, zxy, 3, 2e-5, "ZXY vertex");

  // Angle 4 comes down to 4 - 2pi; -4 stays -4, outside the rotation polynomial's good range.
  const float one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 1};
  for (float a : {4.0f, -4.0f}) {
    const float ax[4] = {a, 0, 0, 0};
    DF_MakeModelLocalMatrix_Model(model, zero, ax, one);
    Mat r;
    sceVu0UnitMatrix(r);
    sceVu0RotMatrixX(r, r, reduced(a));
    sceVu0RotMatrixY(r, r, reduced(0.0f));
    sceVu0RotMatrixZ(r, r, reduced(0.0f));
    expect_mat_bits(model->mtx, r, "angle 4");
    EXPECT_EQ(a > 0, std::fabs(model->mtx[1][1] - std::cos(double(a))) < 1e-6) << a;
  }
  EXPECT_FLOAT_EQ(reduced(4.0f), 4.0f - CALC_2PI);
  EXPECT_FLOAT_EQ(reduced(-4.0f), -4.0f);

  // Billboard (bit 2, both builders): scale, Z turn, the camera-to-world rotation, then the move.
  sceVu0RotMatrixY(CAMERA_MATRIX2, IdentityMtx, 0.5f);
  model->pflags = MODEL_PFLAG_BILLBOARD | MODEL_PFLAG_CAMERA_FIXED;
  for (int zxy_builder = 0; zxy_builder < 2; ++zxy_builder) {
    if (zxy_builder) DF_MakeModelLocalMatrixZXY_Model(model, pos, ang, scale);
    else DF_MakeModelLocalMatrix_Model(model, pos, ang, scale);
    sceVu0ApplyMatrix(got, model->mtx, vert);
    double b[3] = {0.5 * 2, -1.0 * 3, 2.0 * 4};
    rot('z', ang[2], b), rot('y', 0.5, b);
    const double bb[3] = {b[0] + 1, b[1] + 2, b[2] + 3};
    expect_vec_near(got, bb, 3, 2e-5, "billboard");
  }

  // Fixed to the camera (bit 14 alone): the third camera matrix moved by the model's own position.
  sceVu0RotMatrixZ(CAMERA_MATRIX3, IdentityMtx, 0.25f);
  const float own[4] = {7, 8, 9, 1};
  std::memcpy(model->pos, own, sizeof own);
  model->pflags = MODEL_PFLAG_CAMERA_FIXED;
  DF_MakeModelLocalMatrix_Model(model, pos, ang, scale);
  Mat cam;
  sceVu0TransMatrix(cam, CAMERA_MATRIX3, own);
  expect_mat_bits(model->mtx, cam, "camera-fixed");
  DF_MakeModelLocalMatrixZXY_Model(model, pos, ang, scale);  // no such case here
  sceVu0ApplyMatrix(got, model->mtx, vert);
  expect_vec_near(got, zxy, 3, 2e-5, "ZXY ignores bit 14");
}

TEST_F(DfVu0Test, LookAt) {
  Mat out;
  std::memset(out, 0x7F, sizeof out);
  const float eye[4] = {0, 0, 0, 1}, ahead[4] = {0, 0, -10, 1};
  GetObjLookMatrix(out, IdentityMtx, eye, ahead, nullptr);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(out[i][j], IdentityMtx[i][j]) << i << j;
  EXPECT_EQ(FB(out[3][0]), 0x7F7F7F7Fu);  // the translation is not written

  // A turned, moved object: -Z of the result, taken through M, points at the target.
  Mat m;
  sceVu0RotMatrixY(m, IdentityMtx, 0.5f);
  const float t[4] = {5, 0, 0, 0};
  sceVu0TransMatrix(m, m, t);
  const float e2[4] = {0, 1, 0, 1}, target[4] = {3, 4, -7, 1};
  GetObjLookMatrix(out, m, eye, target, nullptr);
  GetObjLookMatrix(out, m, e2, target, nullptr);
  float ew[4], dir[4];
  sceVu0ApplyMatrix(ew, m, e2);
  float z[4] = {out[2][0], out[2][1], out[2][2], 0};
  sceVu0ApplyMatrix(dir, m, z);
  const double dx = ew[0] - 3, dy = ew[1] - 4, dz = ew[2] + 7, dl = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double want[3] = {dx / dl, dy / dl, dz / dl};
  expect_vec_near(dir, want, 3, 1e-5, "look direction");
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(sceVu0InnerProduct(out[i], out[k]), i == k ? 1.0 : 0.0, 1e-5) << i << k;

  // Limits that contain the direction change nothing; narrower ones clamp it.
  Mat lim = {};
  std::memset(out[3], 0, sizeof out[3]);
  const float wide[4] = {-1.5f, 1.5f, -3.0f, 3.0f};
  GetObjLookMatrix(lim, m, e2, target, wide);
  expect_mat_bits(lim, out, "wide limits");
  const float side[4] = {10, 0, 0, 1};
  const float narrow[4] = {-0.1f, 0.1f, -0.5f, 0.5f};
  GetObjLookMatrix(lim, IdentityMtx, eye, side, narrow);
  EXPECT_NEAR(lim[2][0], -std::sin(0.5), 1e-6);  // yaw -pi/2 clamped to -0.5
  EXPECT_NEAR(lim[2][1], 0.0, 1e-6);
  EXPECT_NEAR(lim[2][2], std::cos(0.5), 1e-6);

  // Target on the eye: a zero Z axis, a degenerate basis, nothing fails.
  const float up[4] = {0, 1, 0, 0};
  GetObjLookMatrix_Yvec(out, IdentityMtx, up, eye, eye, nullptr);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(out[2][j], 0.0f);
  EXPECT_EQ(out[1][1], 1.0f);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(out[0][j], 0.0f);
}

TEST_F(DfVu0Test, DecompositionAndLookTurn) {
  for (float ax : {0.4f, -0.4f}) {
    // Scale, then X, then Z, then Y, then the move: DF_GetSRTXZY takes it apart.
    Mat m = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    sceVu0RotMatrixX(m, m, ax);
    sceVu0RotMatrixZ(m, m, 0.6f);
    sceVu0RotMatrixY(m, m, -1.1f);
    const float t[4] = {4, 5, 6, 0};
    sceVu0TransMatrix(m, m, t);
    float tr[4], r[4], s[4] = {0, 0, 0, 42};
    DF_GetSRTXZY(m, tr, r, s);
    EXPECT_EQ(tr[0], 4.0f);
    EXPECT_EQ(tr[3], 1.0f);
    const double ang[4] = {ax, -1.1, 0.6, 1.0};
    expect_vec_near(r, ang, 4, 2e-5, "angles");
    const double sc[3] = {2, 3, 1};
    expect_vec_near(s, sc, 3, 1e-5, "scale");
    EXPECT_EQ(s[3], 42.0f);  // three floats only
    DF_GetSRTXZY(m, nullptr, nullptr, nullptr);
  }

  // The look turn through the approach routine: the eye looks along -Z at a target straight
  // ahead; X offset 30 degrees; a target to the side is held at the 45-degree yaw limit.
  float* obj = low<float>(8);
  obj[3] = 1.0f;
  const float up[4] = {0, 1, 0, 0}, ahead[4] = {0, 0, -10, 1}, side[4] = {10, 0, 0, 1};
  const float lim[4] = {-90, 90, -45, 45};
  ObjLookWorldTarget2_Xofs(obj, IdentityMtx, up, ahead, lim, 1.0f, 30.0f);
  const double tilt[3] = {M_PI / 6, 0, 0};
  expect_vec_near(obj + 4, tilt, 3, 1e-5, "x offset");
  ObjLookWorldTarget2_Xofs(obj, IdentityMtx, up, side, lim, 1.0f, 0.0f);
  const double held[3] = {0, -M_PI / 4, 0};
  expect_vec_near(obj + 4, held, 3, 1e-5, "yaw limit");
  ObjLookWorldTarget2_Xofs(obj, IdentityMtx, up, ahead, lim, 2.0f, 0.0f);  // halfway back
  const double half[3] = {0, -M_PI / 8, 0};
  expect_vec_near(obj + 4, half, 3, 1e-5, "rate 2");
}

TEST_F(DfVu0Test, CharacterLightTransition) {
  LightMtxPair* to = low<LightMtxPair>();
  LightMtxPair* from = low<LightMtxPair>();
  LightMtxPair* floor = low<LightMtxPair>();
  LightMtxPair* map = low<LightMtxPair>();
  LightMtxPair* own = low<LightMtxPair>();
  float* f[4] = {&to->light[0][0], &from->light[0][0], &floor->light[0][0], &map->light[0][0]};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 32; ++i) f[k][i] = float((k + 1) * 100 + i);
  StageRecSt* floor_rec = low<StageRecSt>();
  StageRecSt* map_rec = low<StageRecSt>();
  StageRecSt* own_rec = low<StageRecSt>();
  floor_rec->light2 = floor;
  map_rec->light2 = map;
  own_rec->light1 = own;  // a record's own light is not what characters take
  StModel* models = low<StModel>(3);
  StModel* chr = &models[0];
  StModel* floor_model = &models[1];
  Map = &models[2];
  Map->body = map_rec;
  floor_model->body = floor_rec;
  chr->body = own_rec;
  const float scale[4] = {2, 4, 0.5f, 1};
  std::memcpy(chr->scale, scale, sizeof scale);
  chr->floor_light = to;
  chr->prev_floor_light = from;

  // Expected pair: the blend (or copy), then rows 0-2 of the light matrix divided by the scale.
  auto check = [&](const LightMtxPair* a, const LightMtxPair* b, float x, const char* what) {
    Mat l, c;
    DF_MakeModelLightMatrix_Chr(chr, l, c);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float wl = a->light[i][j], wc = a->colour[i][j];
        if (b) {
          wl = a->light[i][j] * x + b->light[i][j] * (1.0f - x);
          wc = a->colour[i][j] * x + b->colour[i][j] * (1.0f - x);
        }
        if (i < 3 && j < 3) wl = wl * (1.0f / scale[i]);
        EXPECT_EQ(l[i][j], wl) << what << " light " << i << j;
        EXPECT_EQ(c[i][j], wc) << what << " colour " << i << j;
      }
  };
  chr->floor_light_frames = 0;
  check(from, nullptr, 0, "counter 0");
  chr->floor_light_frames = 6;
  check(to, from, 0.5f, "counter 6");
  chr->floor_light_frames = 12;
  chr->floor_model = floor_model;
  check(floor, nullptr, 0, "counter 12, floor model");
  chr->floor_light_frames = 3;
  chr->prev_floor_light = nullptr;  // no transition running
  chr->floor_model = nullptr;
  check(map, nullptr, 0, "no floor model: the map's");
  Map = nullptr;  // no stage: unlit, no fault
  Mat l, c;
  DF_MakeModelLightMatrix_Chr(chr, l, c);
  EXPECT_EQ(l[1][1], 0.0f);
  EXPECT_EQ(c[3][3], 0.0f);
}

}  // namespace
