// A backend that keeps its render targets and textures in CPU memory, so the texture side runs
// in tests without a GPU. Install it with rq_backend_install before making the queue.
#pragma once
#include <cstdint>

#include "runtime/rq/rq_backend.h"

struct RqCpuTarget {
  int32_t live, depth, width, height;
  uint32_t* px;  // width x height: RGBA8 for colour, 32-bit Z for depth
};

struct RqCpuTexture {
  int32_t width, height;
  uint32_t* px;
};

constexpr int RQ_CPU_TARGETS = 64;
constexpr int RQ_CPU_TEXTURES = 1024;

struct RqCpu {
  RqCpuTarget t[RQ_CPU_TARGETS];
  RqCpuTexture tex[RQ_CPU_TEXTURES];  // texture id = index + 1
  RqGpuVert* ring;
  uint32_t snap;  // the one snapshot texture, replaced by the next snapshot as on the GPU
  // What the texture side asked for.
  uint32_t enters, leaves, creates, destroys, uploads, downloads, copies, snapshots, draws;
  uint32_t tex_updates;
  uint64_t up_px, down_px;
  uint32_t refused;  // calls outside a target or texture
};

extern const RqBackend rq_backend_cpu;

// A queue on the CPU backend (the seam is put back before returning).
Rq* rq_cpu_queue(int32_t scale = 1);
RqCpu* rq_cpu(Rq* rq);
// A target's pixel at GS position (x, y), or 0 outside it.
uint32_t rq_cpu_pixel(Rq* rq, int32_t target, int32_t x, int32_t y);
