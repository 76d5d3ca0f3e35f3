// The VU0 vector and matrix library as plain single-precision arithmetic. Sums run in the vector
// unit's order, division by zero gives the largest float, float-to-integer conversions saturate.
// Vectors are x, y, z, w; matrices four rows with the translation in row 3.
#pragma once
#include <bit>
#include <cstdint>

using Vu0Vec = float[4];
using Vu0IVec = int32_t[4];
using Vu0Mat = float[4][4];

// The VU0 macro-mode register file: what the macro routines keep between calls. The matrix the
// transforms apply lies in vf4-vf7 (row 0 in vf4), a second matrix in vf8-vf11; a transform
// leaves its product in acc and its reciprocal in q.
constexpr int VU0_MACRO_MATRIX = 4;
constexpr int VU0_MACRO_MATRIX2 = 8;
struct alignas(16) Vu0MacroFile {
  float vf[32][4];
  float acc[4];
  float q;
  float i;
  int32_t vi[16];
};
static_assert(sizeof(Vu0MacroFile) == 608);
extern Vu0MacroFile g_vu0_macro;

extern "C" {
void sceVu0UnitMatrix(Vu0Mat m0);
void sceVu0CopyMatrix(Vu0Mat m0, const Vu0Mat m1);
void sceVu0CopyVector(Vu0Vec out, const Vu0Vec a);
void sceVu0TransposeMatrix(Vu0Mat m0, const Vu0Mat m1);
void sceVu0MulMatrix(Vu0Mat m0, const Vu0Mat m1, const Vu0Mat m2);
void sceVu0ApplyMatrix(Vu0Vec out, const Vu0Mat m0, const Vu0Vec a);
void sceVu0TransMatrix(Vu0Mat m0, const Vu0Mat m1, const Vu0Vec a);
void sceVu0InversMatrix(Vu0Mat m0, const Vu0Mat m1);
void sceVu0RotMatrixX(Vu0Mat m0, const Vu0Mat m1, float angle);
void sceVu0RotMatrixY(Vu0Mat m0, const Vu0Mat m1, float angle);
void sceVu0RotMatrixZ(Vu0Mat m0, const Vu0Mat m1, float angle);
void sceVu0RotMatrix(Vu0Mat m0, const Vu0Mat m1, const Vu0Vec angles);
float sceVu0InnerProduct(const Vu0Vec a, const Vu0Vec b);
void sceVu0OuterProduct(Vu0Vec out, const Vu0Vec a, const Vu0Vec b);
void sceVu0Normalize(Vu0Vec out, const Vu0Vec a);
void sceVu0AddVector(Vu0Vec out, const Vu0Vec a, const Vu0Vec b);
void sceVu0SubVector(Vu0Vec out, const Vu0Vec a, const Vu0Vec b);
void sceVu0MulVector(Vu0Vec out, const Vu0Vec a, const Vu0Vec b);
void sceVu0ScaleVector(Vu0Vec out, const Vu0Vec a, float s);
void sceVu0DivVector(Vu0Vec out, const Vu0Vec a, float q);
void sceVu0DivVectorXYZ(Vu0Vec out, const Vu0Vec a, float q);
void sceVu0InterVector(Vu0Vec out, const Vu0Vec a, const Vu0Vec b, float t);
void sceVu0FTOI0Vector(Vu0IVec out, const Vu0Vec a);
void sceVu0FTOI4Vector(Vu0IVec out, const Vu0Vec a);
void sceVu0ITOF0Vector(Vu0Vec out, const Vu0IVec a);
void sceVu0ITOF4Vector(Vu0Vec out, const Vu0IVec a);
void sceVu0RotTransPers(Vu0IVec out, const Vu0Mat m0, const Vu0Vec a, int mode);
void sceVu0ViewScreenMatrix(Vu0Mat m0, float scrz, float ax, float ay, float cx, float cy,
                            float zmin, float zmax, float nearz, float farz);
}

// Saturating float to int32 conversion, truncating toward zero: 2^31 or more gives INT32_MAX,
// NaN and values below -2^31 give INT32_MIN (a plain cast of those is undefined).
inline int32_t vu0_ftoi(float f) {
  if (f >= 2147483648.0f) return INT32_MAX;
  if (!(f >= -2147483648.0f)) return INT32_MIN;  // also NaN
  return static_cast<int32_t>(f);
}
// As vu0_ftoi, but NaN gives 0 (the HUD's and the mech sounds' values that a zero range or key
// length leaves NaN).
inline int32_t vu0_ftoi_sat(float f) { return f == f ? vu0_ftoi(f) : 0; }

// The console's float division: a zero divisor (denormals count as zero, as the console has
// none) gives the largest float, 0x7F7FFFFF, signed by the XOR of the operands' signs, never an
// infinity or NaN from the zero.
inline float vu0_fdiv(float a, float b) {
  const uint32_t ub = std::bit_cast<uint32_t>(b);
  if ((ub & 0x7FFFFFFFu) <= 0x007FFFFFu)
    return std::bit_cast<float>(((std::bit_cast<uint32_t>(a) ^ ub) & 0x80000000u) | 0x7F7FFFFFu);
  return a / b;
}

// The console's integer division: a zero divisor gives -1 for a non-negative dividend and +1 for
// a negative one, and the one overflowing quotient (INT32_MIN / -1) is INT32_MIN, as the
// processor leaves them; C++ makes both undefined.
inline int32_t vu0_idiv(int32_t a, int32_t b) {
  if (b == 0) return a >= 0 ? -1 : 1;
  if (b == -1 && a == INT32_MIN) return INT32_MIN;
  return a / b;
}
