/*
 * Builds and takes apart the 4x4 matrices that place, turn and light models, mostly by chaining
 * VU0 library operations. The model builders compose scale, turns and position in a work matrix
 * and write the result to model->mtx. The look-at routines work out a direction in the object's
 * own space and can turn it into angles that approach the target. Work matrices lie in the shared
 * scratchpad g_ps2_spr, so a caller must not keep data of its own in the bytes they use.
 */
#include "src/lib/dfvu0.h"

#include <cmath>
#include <cstring>

#include "lib/m/ps2math.h"
#include "lib/sdk/spr.h"
#include "lib/tqmath/tqmath.h"
#include "lib/vu0/vu0.h"
#include "src/camera/cam.h"
#include "src/com/com.h"
#include "src/lib/calc.h"
#include "src/stage/stage.h"

alignas(16) const float IdentityMtx[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
alignas(16) const float axisY[4] = {0, 1, 0, 0};
const float vec_Yone[3] = {0, 1, 0};

namespace {

using Mat = float[4][4];

// Work matrices in the scratchpad: the model builders use its first 64 bytes, the ZXY builder
// bytes 192-255.
Mat& spr_matrix(int offset) { return *reinterpret_cast<Mat*>(g_ps2_spr + offset); }

float len3(const float* v) { return std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]); }

// v.xyz scaled to unit length through the reciprocal (the division rule leaves a zero vector zero).
void unit_xyz(float* out, const float* v) {
  // The factor is complete before out is written, so out may be v.
  const float k = vu0_fdiv(1.0f, len3(v));
  out[0] = v[0] * k;
  out[1] = v[1] * k;
  out[2] = v[2] * k;
}

void scale_matrix(Mat w, const float* scale) {
  sceVu0UnitMatrix(w);
  w[0][0] = scale[0];
  w[1][1] = scale[1];
  w[2][2] = scale[2];
}

// Scale, the axis turns in the given order (0 X, 1 Y, 2 Z; each angle reduced), then the position.
void rotated_local(StModel* model, Mat w, const float* pos, const float* ang, const float* scale,
                   const int (&order)[3]) {
  using Rot = void (*)(Mat, const Mat, float);
  static constexpr Rot kRot[3] = {sceVu0RotMatrixX, sceVu0RotMatrixY, sceVu0RotMatrixZ};
  scale_matrix(w, scale);
  for (int axis : order) kRot[axis](w, w, Model_ReduceAngle(ang[axis]));
  sceVu0TransMatrix(model->mtx, w, pos);
}

// Billboard: scale, a turn about Z, the camera-to-world rotation, then the position.
void billboard(StModel* model, const float* pos, const float* ang, const float* scale) {
  // Only ang[2] counts here, as CAMERA_MATRIX2 supplies the rest of the facing. It is applied
  // after the scale and the Z turn, so both act in the plane that faces the camera.
  Mat& w = spr_matrix(0);
  scale_matrix(w, scale);
  sceVu0RotMatrixZ(w, w, Model_ReduceAngle(ang[2]));
  sceVu0MulMatrix(w, CAMERA_MATRIX2, w);
  sceVu0TransMatrix(model->mtx, w, pos);
}

// The light pair of a model's light record, or null.
const LightMtxPair* record_light(const StModel* model) {
  // light2 is passed on as it is, so a null there looks to the caller just like a missing model.
  if (!model || !model->body) return nullptr;
  return model->body->light2;
}

}  // namespace

void rkvu0_MulMatrix(Mat out, const Mat a, const Mat b) { sceVu0MulMatrix(out, a, b); }
void rkvu0_ApplyMatrix(float* out, const Mat m, const float* v) { sceVu0ApplyMatrix(out, m, v); }
void rkvu0_ApplyMatrix_ni(float* out, const Mat m, const float* v) { sceVu0ApplyMatrix(out, m, v); }
void rkvu0_TransMatrix(Mat out, const Mat m, const float* t) { sceVu0TransMatrix(out, m, t); }
void rkvu0_RotMatrixX(Mat out, const Mat m, float angle) { sceVu0RotMatrixX(out, m, angle); }
void rkvu0_RotMatrixY(Mat out, const Mat m, float angle) { sceVu0RotMatrixY(out, m, angle); }
void rkvu0_RotMatrixY_ni(Mat out, const Mat m, float angle) { sceVu0RotMatrixY(out, m, angle); }
void rkvu0_RotMatrixZ(Mat out, const Mat m, float angle) { sceVu0RotMatrixZ(out, m, angle); }
void rkvu0_Normalize(float* out, const float* v) { sceVu0Normalize(out, v); }
void rkvu0_Normalize_ni(float* out, const float* v) { sceVu0Normalize(out, v); }

void rkvu0_Normalize_xyz(float* out, const float* v) {
  // unit_xyz writes three floats, so w has to be carried over by hand when out and v are different
  // vectors.
  const float w = v[3];
  unit_xyz(out, v);
  out[3] = w;
}

void rkvu0_SubVector(float* out, const float* a, const float* b) {
  // The sum is finished in r before out is touched, which lets out be a or b.
  const float r[4] = {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3]};
  std::memcpy(out, r, sizeof r);
}
void rkvu0_SubVector_ni(float* out, const float* a, const float* b) { rkvu0_SubVector(out, a, b); }

void rkvu0_AddVector(float* out, const float* a, const float* b) {
  const float r[4] = {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3]};
  std::memcpy(out, r, sizeof r);
}

void rkvu0_ScaleVector(float* out, const float* v, float s) {
  const float r[4] = {v[0] * s, v[1] * s, v[2] * s, v[3]};
  std::memcpy(out, r, sizeof r);
}
void rkvu0_ScaleVector_ni(float* out, const float* v, float s) { rkvu0_ScaleVector(out, v, s); }

void rkvu0_CopyVectorF(float* out, const float* v) { std::memmove(out, v, 4 * sizeof(float)); }
void rkvu0_CopyVectorF_ni(float* out, const float* v) { rkvu0_CopyVectorF(out, v); }
void rkvu0_CopyMatrix(Mat out, const Mat m) { std::memmove(out, m, sizeof(Mat)); }
void rkvu0_CopyMatrix_ni(Mat out, const Mat m) { rkvu0_CopyMatrix(out, m); }
void DF_VU0_Copy4QW(Mat out, const Mat m) { rkvu0_CopyMatrix(out, m); }

// The library's rotation acts after the matrix it is given. To make the turn act first, it is
// built alone from the identity and multiplied in on the right.
void DFvu0_MulRotMatrixX(Mat out, const Mat m, float angle) {
  Mat rx;
  sceVu0RotMatrixX(rx, IdentityMtx, angle);
  sceVu0MulMatrix(out, m, rx);
}

void DFvu0_TransposeMatrix(Mat out, const Mat m) { sceVu0TransposeMatrix(out, m); }

// Takes the part of world Y that is at right angles to d as the Y axis, then X as the cross
// product of Y and Z. d must already have unit length, since it is copied in unchanged. For d =
// (0, 0, 1), a is 0, Y stays (0, 1, 0) and X is (1, 0, 0), which is the identity.
void Zvec2Matrix(Mat out, const float* d) {
  Mat r;
  std::memcpy(r, IdentityMtx, sizeof r);
  std::memcpy(r[2], d, 4 * sizeof(float));
  float* q1 = r[1];
  const float* q2 = r[2];
  const float a = q2[1];
  // When d is almost vertical, too little of world Y is left to normalise, so Y is taken along the
  // Z direction instead. The sign keeps X at (1, 0, 0) both for d = (0, 1, 0), with Y = (0, 0,
  // -1), and for d = (0, -1, 0), with Y = (0, 0, 1).
  if (std::fabs(a) < 0.999f) {
    for (int i = 0; i < 3; ++i) q1[i] = vec_Yone[i] - q2[i] * a;
    q1[3] = 0.0f;
    sceVu0Normalize(q1, q1);
  } else {
    const float up[4] = {0.0f, 0.0f, a > 0.0f ? -1.0f : 1.0f, 0.0f};
    std::memcpy(q1, up, sizeof up);
  }
  r[0][0] = q1[1] * q2[2] - q2[1] * q1[2];
  r[0][1] = q1[2] * q2[0] - q1[0] * q2[2];
  r[0][2] = q1[0] * q2[1] - q2[0] * q1[1];
  r[0][3] = q1[3];
  std::memcpy(out, r, sizeof r);
}

void GetObjLookMatrix(Mat out, const Mat m, const float* eye, const float* target, const float* limits) {
  GetObjLookMatrix_Yvec(out, m, axisY, eye, target, limits);
}

void GetObjLookMatrix_Yvec(Mat out, const Mat m, const float* up, const float* eye, const float* target,
                           const float* limits) {
  float e[4], z[4], u[4], y[4];
  Mat t;
  sceVu0ApplyMatrix(e, m, eye);
  // The transpose serves as the inverse rotation. That holds while m's axes are at right angles
  // and equally long; a common scale drops out when the vectors are normalised.
  sceVu0TransposeMatrix(t, m);
  // Eye minus target, because Z has to point away from the target.
  const float d[4] = {e[0] - target[0], e[1] - target[1], e[2] - target[2], e[3]};
  sceVu0ApplyMatrix(z, t, d);
  // The clip comes while z is in the object's space, so the limits are angles relative to the
  // object and not to the world.
  if (limits) VectorClipXYang(z, z, limits[0], limits[1], limits[2], limits[3]);
  unit_xyz(z, z);
  z[3] = 0.0f;
  sceVu0ApplyMatrix(u, t, up);
  // Removes from up its part along z, leaving y at right angles to it. up must not be parallel to
  // z, or nothing is left to give y a direction.
  const float zu = sceVu0InnerProduct(z, u);
  for (int i = 0; i < 3; ++i) y[i] = u[i] - z[i] * zu;
  unit_xyz(y, y);
  y[3] = 0.0f;
  const float x[4] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0], 0.0f};
  // Written only after the last use of the inputs, so out may be m. Row 3 is left as it was.
  std::memcpy(out[0], x, sizeof x);
  std::memcpy(out[1], y, sizeof y);
  std::memcpy(out[2], z, sizeof z);
}

void ObjLookWorldTarget2_Xofs(void* obj, const Mat m, const float* up, const float* target,
                              const float* limits, float rate, float xofs) {
  float* eye = static_cast<float*>(obj);
  float* ang = eye + 4;
  float lim[4];
  for (int i = 0; i < 4; ++i) lim[i] = limits[i] * CALC_PI / 180.0f;
  // Zeroed because the look-at does not write the translation row, which the multiplication below
  // reads.
  Mat l = {};
  GetObjLookMatrix_Yvec(l, m, up, eye, target, lim);
  DFvu0_MulRotMatrixX(l, l, xofs * CALC_PI / 180.0f);
  Matrix2AngleXZY_Approach(ang, l, rate);
}

// The Z angle is the rise of the X axis above the horizontal plane and the Y angle is its heading
// within that plane. After a 90 degree Y turn the X axis is (0, 0, -1), so ry is -atan2(-1, 0), or
// +90 degrees, and rz is 0.
void DF_GetSRTXZY(const Mat m, float* t, float* r, float* s) {
  if (t) std::memmove(t, m[3], 4 * sizeof(float));
  if (r) {
    const float* q0 = m[0];
    const float* q2 = m[2];
    const float rz = ps2_atan2f(q0[1], std::sqrt(q0[0] * q0[0] + q0[2] * q0[2]));
    const float ry = -ps2_atan2f(q0[2], q0[0]);
    // This is where the Z axis would point with no X turn, so the angle between it and the real Z
    // axis is the X angle. The dot product uses q2 as it is, so that axis needs unit length.
    float v[4] = {-q0[2], 0.0f, q0[0], 1.0f};
    sceVu0Normalize(v, v);
    float rx = tqmath_AcosVU0((v[0] * q2[0] + v[1] * q2[1]) + v[2] * q2[2]);
    // The arc cosine gives no sign. A positive X turn tips the Z axis towards -Y, so an upward Z
    // axis means a negative angle.
    if (q2[1] > 0.0f) rx = -rx;
    const float out[4] = {rx, ry, rz, 1.0f};
    std::memcpy(r, out, sizeof out);
  }
  if (s) {
    const float out[3] = {len3(m[0]), len3(m[1]), len3(m[2])};
    std::memcpy(s, out, sizeof out);
  }
}

void DF_RotateMatrix(float* out, const Mat m, const float* v) {
  Mat& w = spr_matrix(0);
  std::memmove(w, m, sizeof w);
  // Clearing the copy's translation keeps v's w from shifting the result, and m stays as it was.
  w[3][0] = w[3][1] = w[3][2] = 0.0f;
  sceVu0ApplyMatrix(out, w, v);
}

void DF_MakeModelLocalMatrix_Model(StModel* model, const float* pos, const float* ang, const float* scale) {
  if (model->pflags & MODEL_PFLAG_BILLBOARD) return billboard(model, pos, ang, scale);
  // Such a model ignores pos, ang and scale: its place comes from model->pos and its axes from
  // CAMERA_MATRIX3. The billboard flag is tested first and wins if both are set.
  if (model->pflags & MODEL_PFLAG_CAMERA_FIXED) {
    sceVu0TransMatrix(model->mtx, CAMERA_MATRIX3, model->pos);
    return;
  }
  rotated_local(model, spr_matrix(0), pos, ang, scale, {0, 1, 2});
}

// MODEL_PFLAG_CAMERA_FIXED has no effect in this builder, and a billboard still uses the first 64
// scratchpad bytes, not those at 192.
void DF_MakeModelLocalMatrixZXY_Model(StModel* model, const float* pos, const float* ang,
                                      const float* scale) {
  if (model->pflags & MODEL_PFLAG_BILLBOARD) return billboard(model, pos, ang, scale);
  rotated_local(model, spr_matrix(192), pos, ang, scale, {2, 0, 1});
}

void DF_MakeModelLightMatrix_Chr(StModel* model, Mat light, Mat colour) {
  const LightMtxPair* to = model->floor_light;
  const LightMtxPair* from = model->prev_floor_light;
  // Weight of the new floor's light: after 3 frames x is 0.25, giving a quarter of the new pair
  // and three quarters of the old. From frame 12 on rest is no longer positive, and the light is
  // taken from floor_model instead.
  const float x = static_cast<float>(model->floor_light_frames) / 12.0f;
  const float rest = 1.0f - x;
  if (from && to && rest > 0.0f) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        light[i][j] = to->light[i][j] * x + from->light[i][j] * rest;
        colour[i][j] = to->colour[i][j] * x + from->colour[i][j] * rest;
      }
  } else {
    const LightMtxPair* pair = record_light(model->floor_model);
    if (!pair && Map) pair = record_light(&Map[0]);
    if (pair) {
      std::memmove(light, pair->light, sizeof(Mat));
      std::memmove(colour, pair->colour, sizeof(Mat));
    } else {  // no stage lights at all: unlit rather than a read through a null pointer
      std::memset(light, 0, sizeof(Mat));
      std::memset(colour, 0, sizeof(Mat));
    }
  }
  // The light survives the model's scaling.
  for (int i = 0; i < 3; ++i) sceVu0DivVectorXYZ(light[i], light[i], model->scale[i]);
}
