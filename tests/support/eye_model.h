// A small mono-eye model for eye glow tests: one part with one strip of three vertices (s = 0,
// 0.25, 0.5; t = 0.5) over a vertex table (0, 0, 0), (1, 0, 0), (0, y2, 0), the strip carrying the
// given TEX0 and TEX1.
#pragma once
#include <cstdint>
#include <cstring>

namespace eyefix {

constexpr uint32_t STRIP_AT = 16 + 80, VERTS_AT = STRIP_AT + 32 + 32 * 3, MODEL_BYTES = VERTS_AT + 16 * 3;

struct alignas(16) EyeModel {
  uint8_t bytes[MODEL_BYTES];
};

inline void model(EyeModel& m, uint64_t tex0, uint64_t tex1, float y2 = 1.0f) {
  const auto put32 = [](uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); };
  const auto put16 = [](uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); };
  const auto putf = [](uint8_t* p, float v) { std::memcpy(p, &v, 4); };
  std::memset(&m, 0, sizeof m);
  uint8_t* b = m.bytes;
  put32(b + 8, 1);
  uint8_t* part = b + 16;
  put16(part + 48, 1);
  put32(part + 52, STRIP_AT);
  put16(part + 56, 3);
  put32(part + 60, VERTS_AT);
  put32(part + 68, VERTS_AT + 48);
  uint8_t* strip = b + STRIP_AT;
  put16(strip, 3);
  std::memcpy(strip + 8, &tex0, 8);
  std::memcpy(strip + 0x18, &tex1, 8);
  for (int k = 0; k < 3; ++k) {
    put16(strip + 32 + 16 * k, uint16_t(k));
    putf(strip + 32 + 16 * k + 8, 0.25f * float(k));
    putf(strip + 32 + 16 * k + 12, 0.5f);
  }
  const float v[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, y2, 0}};
  for (int k = 0; k < 3; ++k)
    for (int a = 0; a < 3; ++a) putf(b + VERTS_AT + 16 * k + 4 * a, v[k][a]);
}

}  // namespace eyefix
