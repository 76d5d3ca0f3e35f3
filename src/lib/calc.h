// The game's small maths: angles in radians with one wrap rule, directions and (pitch, yaw) pairs,
// approach and clamping, the keyframe interpolator, fuzzy grades and random numbers. Results are
// reproduced by a fixed operation order; a division by zero gives the largest float (vu0_fdiv)
// and float-to-integer conversions saturate (vu0_ftoi).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// Angle constants (float): pi, 2pi, pi/2.
constexpr float CALC_PI = 3.14159274f;     // 0x40490FDB
constexpr float CALC_2PI = 6.28318548f;    // 0x40C90FDB
constexpr float CALC_HALF_PI = 1.57079637f;

// The wrap rule: while a > pi subtract 2pi, then while a < -pi add 2pi (pi and -pi stay). Finite
// angles beyond the reach of those loops are reduced by an exact remainder first; infinities and
// NaN give NaN.
float calc_wrap_angle(float a);
// Whole turns into (-pi, pi] (-pi gives pi), far angles reduced by an exact remainder first;
// non-finite angles are returned as they are. The model and cutscene keys take this form.
float calc_wrap_turn(float a);
// Sine table step of an angle: a * 4096 / 2pi, truncated with saturation, masked with 0xFFF.
int calc_table_step(float a);

float add_angf(float a, float b);
float Add_Angle(float a, float b);
float sub_angf(float a, float b);
float inverse_angf(float a);
float go_angf(float current, float target, float step);
float DF_CALC_GetAngY(const float* p, const float* q);
void angrand(float* out, const float* base, float r1, float r2);

// Pairs are (pitch, yaw); the direction of a pair is (sin yaw cos pitch, -sin pitch, cos yaw cos
// pitch): a positive pitch points down, yaw 0 along +Z.
void vec2ang(float* out, const float* v);
void DF_CALC_Vector2Angle(float* out, const float* v);
void ang2vec(float* out, float yaw, float pitch);
void ang2vec2(float* out, float yaw, float pitch);
void DF_CALC_Angle2Vector(float* out, const float* pair);  // Y = +sin pitch
void MatrixZtoAng(float* out, const float m[4][4]);
int VectorClipXYang(float* out, const float* v, float xmin, float xmax, float ymin, float ymax);

float DF_CALC_GetDist(const float* p, const float* q);
float DF_CALC_GetDist_xz(const float* p, const float* q);
void vector_limit_zx(float* v, float limit);
int trace_spd(float* p, const float* target, float speed);
void norm_interpolate(float* v, const float* target, float rate);
int AddF_minmax(float* p, float add, float min, float max);
int AddF_min(float* p, float add, float min);
int AddF_max(float* p, float add, float max);

// One key of a motion list (built by the effects code): a doubly linked list in frame order.
struct MotionKeySt {
  float value[4];           // x, y, z are interpolated
  gptr<MotionKeySt> prev;
  gptr<MotionKeySt> next;
  float t, c, b;            // tension, continuity, bias of the Hermite tangents
  uint32_t linear;          // bits 0-2: x, y, z interpolate linearly
  int32_t frame;
};
float* DF_CALC_MotionStep(float* out, const MotionKeySt* key, int frame);

float fz_add(float a, float b);
float fz_half(float x);
float fz_equal(float a, float b, float tolerance);
float fz_small(float a, float b, float tolerance);
float fz_large(float a, float b, float tolerance);

// Random routines: all draw from ps2_rand and share its state.
float randf();
void randperm(int* a, int n);
void random_region_fv(float* out, const float* p, const float* q);
