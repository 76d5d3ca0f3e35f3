// The backend: everything that touches the host GPU, as a table of operations and a private
// state block whose size the table gives. Every operation takes the state block first.
#pragma once
#include <cstdint>

#include "runtime/rq/rq.h"

struct RqBatch;  // a batch of primitives for `draw` (texture side)

// A vertex written by the texture side into space from vtx_alloc.
struct RqGpuVert {
  float x, y;  // GS pixels
  uint32_t z;
  float s, t, q;
  uint8_t r, g, b, a;
  float fog;  // 0-255
};
static_assert(sizeof(RqGpuVert) == 32);

struct RqDisplayCircuit {
  int32_t target;          // source target, 0 = pixels given
  const uint32_t* pixels;  // RGBA8, used when target is 0
  int32_t width, height;
  int32_t sx, sy;          // source position in the target
  int32_t cls;             // 0 32-bit, 1 24-bit, 2 16-bit
  int32_t ox, oy;          // output offset in the picture (GS pixels)
};

struct RqDisplayIn {
  int32_t enabled[2];
  int32_t width, height;
  int32_t mmod, slbg, alp;
  int32_t bgcolor;  // 0x00BBGGRR
  RqDisplayCircuit circuit[2];
};

struct RqBackend {
  int32_t (*init)(void* st, const RqOptions* options);
  void (*shutdown)(void* st);
  void (*enter)(void* st);
  void (*leave)(void* st);
  uint32_t (*tex_create)(void* st, int32_t width, int32_t height);
  void (*tex_destroy)(void* st, uint32_t tex);
  void (*tex_update)(void* st, uint32_t tex, int32_t x, int32_t y, int32_t width, int32_t height,
                     const uint32_t* pixels, int32_t row);
  int32_t (*target_create)(void* st, int32_t depth, int32_t width, int32_t height);
  void (*target_destroy)(void* st, int32_t target);
  void (*target_upload)(void* st, int32_t target, int32_t x, int32_t first_row, int32_t end_row,
                        int32_t width, const uint32_t* pixels);
  int32_t (*target_download)(void* st, int32_t target, int32_t first_row, int32_t end_row,
                             int32_t width, uint32_t* out);
  void (*target_copy)(void* st, int32_t dst, int32_t src, int32_t first_row, int32_t end_row,
                      int32_t width, uint32_t zmask, int32_t keep_alpha);
  uint32_t (*target_snapshot)(void* st, int32_t target, int32_t width, int32_t height);
  RqGpuVert* (*vtx_alloc)(void* st, uint32_t wanted, uint32_t* first, uint32_t* count);
  void (*draw)(void* st, const RqBatch* batch);
  int32_t (*display)(void* st, const RqDisplayIn* in, int32_t* width, int32_t* height);
  void (*read_output)(void* st, uint32_t* pixels, int32_t width, int32_t height, int32_t row);
  void (*blit_output)(void* st, int32_t pic_w, int32_t pic_h, int32_t x, int32_t y, int32_t w,
                      int32_t h, int32_t win_w, int32_t win_h, int32_t nearest);
  int32_t (*summary)(void* st, char* buffer, int32_t size);
  // Writes bits into a colour target where it stands: in the rectangle (GS pixels), each pixel
  // becomes (old AND NOT mask) OR (value AND mask). 0 when refused (then nothing changed).
  // Optional (null: the texture side goes through GS memory instead).
  int32_t (*target_merge)(void* st, int32_t target, int32_t x, int32_t y, int32_t width,
                          int32_t height, const uint32_t* values, const uint32_t* masks);
  // Keeps a copy of a small rectangle (at most 16 x 16 GS pixels) of a colour target on the GPU,
  // to be read later if at all: a handle, 0 when refused. Optional, as target_merge.
  uint32_t (*grab_take)(void* st, int32_t target, int32_t x, int32_t y, int32_t width,
                        int32_t height);
  // The grabbed pixels (width x height, as taken) and the end of the grab.
  void (*grab_read)(void* st, uint32_t grab, uint32_t* out);
  void (*grab_free)(void* st, uint32_t grab);
  // A copy of a rectangle of a colour target (GS pixels) as a texture whose origin is the
  // rectangle's, good until the next snapshot or region: a handle, 0 when refused. Optional (null:
  // the texture side decodes GS memory instead).
  uint32_t (*target_region)(void* st, int32_t target, int32_t x, int32_t y, int32_t width,
                            int32_t height);
  uint32_t state_size;
};

// Headless runs: records and hashes, never draws.
extern const RqBackend rq_backend_null;
// OpenGL 4.5.
extern const RqBackend rq_backend_gl;
