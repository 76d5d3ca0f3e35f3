// Render queue.
#pragma once
#include <cstdint>

struct Rq;
struct RqRecList;
struct RqWidescreen;

// The outcome of one present.
struct RqFrameResult {
  uint32_t records;
  uint32_t vblank;
  uint64_t hash;
  uint32_t compared;
  uint32_t differs;
  uint32_t record;
  char field[48];
  uint64_t ref_value;
  uint64_t rq_value;
};

Rq* yrbo_rq();

// Ends the frame of this vblank; `reference` and `out` may be null.
void rq_present(Rq* rq, uint32_t vblank, RqRecList* reference, RqFrameResult* out);
// Size of the presented picture; 0 when there is none.
int rq_output(Rq* rq, int32_t* width, int32_t* height);
// The presented picture as BGRA, top row first.
int rq_read_output(Rq* rq, uint32_t* pixels, int32_t width, int32_t height, int32_t row_length);
// Copies the presented picture into the window's framebuffer.
int rq_blit_output(Rq* rq, int32_t picture_w, int32_t picture_h, int32_t x, int32_t y, int32_t w,
                   int32_t h, int32_t window_w, int32_t window_h, int32_t nearest);
// End-of-run summary text.
int rq_summary(Rq* rq, char* buffer, int32_t size);
extern "C" RqWidescreen* rq_set_widescreen(Rq* rq, float h, float v, uint32_t mode, uint32_t value);
