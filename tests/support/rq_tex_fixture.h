// Small builders shared by the texture-side tests and benchmarks: TEX0 words, random pixels,
// and the pixels of a GL texture read back through a framebuffer.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

struct Gl;

inline uint64_t rq_tex0(uint32_t tbp0, uint32_t tbw, uint32_t psm, uint32_t tw, uint32_t th,
                        uint32_t cpsm = 0, uint32_t csa = 0) {
  return tbp0 | static_cast<uint64_t>(tbw) << 14 | static_cast<uint64_t>(psm) << 20 |
         static_cast<uint64_t>(tw) << 26 | static_cast<uint64_t>(th) << 30 |
         static_cast<uint64_t>(cpsm) << 51 | static_cast<uint64_t>(csa) << 56;
}

inline std::vector<uint32_t> rq_random_px(size_t n, uint32_t mask, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> px(n);
  for (uint32_t& v : px) v = rng() & mask;
  return px;
}

// The RGBA8 texels of a texture of the OpenGL backend, row 0 first as it was uploaded.
std::vector<uint32_t> gl_read_texture(Gl* g, uint32_t tex, int32_t w, int32_t h);
