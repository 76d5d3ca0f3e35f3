// Render queue: the emulated DMA channels 1 and 2, VIF1 with VU1 memory, the GIF paths and the
// GS registers. Drawing code hands it DMA chains and register writes; once per vblank the video
// step has it present the frame.
#pragma once
#include <cstdint>

struct Rq;
struct RqRecList;

// One 16-byte transfer unit as it lies in game memory.
struct RqQw {
  uint32_t w[4];
};
static_assert(sizeof(RqQw) == 16);

// The OpenGL state that the window code keeps while the queue's backend is not drawing. The window
// code declares it (it set it) instead of the backend asking the context, since a query can stall
// a driver that runs a worker thread. Items are RQ_GL_HOST_* bits.
enum : uint32_t {
  RQ_GL_HOST_FRAMEBUFFERS = 1,  // draw and read framebuffers: `framebuffer`
  RQ_GL_HOST_PROGRAM = 2,       // `program`
  RQ_GL_HOST_VERTEX_ARRAY = 4,  // `vertex_array` and `array_buffer`
  RQ_GL_HOST_TEXTURES = 8,      // `active_texture`, and `texture` on units 0 and 1
  RQ_GL_HOST_ROW_LENGTHS = 16,  // pack and unpack row lengths
  RQ_GL_HOST_MASKS = 32,        // colour and depth write masks: all on
  RQ_GL_HOST_SCISSOR = 64,      // scissor test: off
  RQ_GL_HOST_BLEND = 128,       // blending: off
  RQ_GL_HOST_DEPTH = 256,       // depth test: off
  RQ_GL_HOST_VIEWPORT = 512,    // only in `changes`: the host sets its own
  RQ_GL_HOST_ALL = 1023
};
struct RqGlHost {
  // Items the host needs at the values below whenever the backend leaves; the host itself sets
  // them to nothing else, so the backend knows them when it enters again.
  uint32_t relies;
  // Items the host sets to values of its own between the backend's passes: the backend forgets
  // what it set them to. Items in neither set are the backend's alone and keep their values.
  uint32_t changes;
  uint32_t framebuffer;  // the window's
  uint32_t program, vertex_array, array_buffer;
  uint32_t active_texture;  // GL_TEXTURE0 + unit
  uint32_t texture[2];
  int32_t pack_row_length, unpack_row_length;
};

struct RqOptions {
  int32_t scale;              // render-target resolution multiplier (the backend clamps it)
  int32_t backend;            // 1 = OpenGL, anything else = null backend
  int32_t deliver_readbacks;  // readbacks land in game memory (else a scratch buffer)
  int32_t hash;               // hash and log every frame's record list
  int32_t record;             // hashing, dumping or dump-all is on
  uint32_t* dump_frames;      // vblanks whose record list is dumped
  int32_t dump_count;         // entries in dump_frames (at most 64)
  int32_t dump_all;
  const char* dump_dir;
  int32_t log_limit;          // most "rq diff" lines per run; 0 or less means 10
  int32_t reproject;
  int32_t layout_2d;
  int32_t post_fix;
  int32_t tex_filter;
  int32_t tex_sample;
  int32_t downsample;
  // Handed in by whoever makes the queue: whether an OpenGL context is current, and the lookup
  // through which the OpenGL backend finds every entry point by name.
  int32_t (*gl_current)();
  void* (*gl_proc)(const char* name);
  // The window code's OpenGL state; null: a host at the context's defaults that may change
  // anything between passes.
  const RqGlHost* gl_host;
};

// The outcome of one present.
struct RqFrameResult {
  uint32_t records;
  uint32_t vblank;
  uint64_t hash;
  uint32_t compared;
  uint32_t differs;
  uint32_t record;  // first differing record
  char field[48];   // name of the differing field
  uint64_t ref_value;
  uint64_t rq_value;
};

struct RqFrameStats {
  uint32_t vblank, records, kicks, draws, prims, flushes, uploads, upload_kb, decodes, partial,
      surf_up, surf_down, gpu_copies, rt_tex, readbacks, syncs;
  float kick_ms, consume_ms, present_ms;
};

constexpr int RQ_DUMP_MAX = 64;

// What the one queue takes from the window layer: the video scale, whether an OpenGL context is
// current, the OpenGL procedure lookup and the OpenGL state the window layer keeps. The window
// layer hands it in before the queue is made; without it the queue is made headless (null
// backend, scale 1).
struct RqHost {
  int32_t (*scale)();
  int32_t (*gl_current)();
  void* (*gl_proc)(const char* name);
  const RqGlHost* gl_host;
};
void yrbo_rq_host(const RqHost* host);

// Glue.
Rq* yrbo_rq();
int32_t yrbo_rq_backend();
void yrbo_rq_tag(int32_t op, uint32_t packet, uint16_t kind, uint16_t detail, uint32_t id,
                 uint32_t group);
// Destroys the queue so that the next yrbo_rq makes a fresh one from the environment (tests).
void yrbo_rq_reset();
void* rq_mem(uint32_t address, uint32_t length);
void rq_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
uint64_t rq_clock_ns();
void* rq_gl_proc(const char* name);
int32_t rq_gl_current();
void rq_gpu_seg(const char* name);
uint64_t rq_gpu_wait_ns();

// Life cycle and output.
Rq* rq_create(const RqOptions* options);
void rq_destroy(Rq* rq);
void rq_present(Rq* rq, uint32_t vblank, RqRecList* reference, RqFrameResult* out);
void rq_flush(Rq* rq);
int32_t rq_output(Rq* rq, int32_t* width, int32_t* height);
int32_t rq_read_output(Rq* rq, uint32_t* pixels, int32_t width, int32_t height, int32_t row);
int32_t rq_blit_output(Rq* rq, int32_t pic_w, int32_t pic_h, int32_t x, int32_t y, int32_t w,
                       int32_t h, int32_t win_w, int32_t win_h, int32_t nearest);
void rq_frame_stats(Rq* rq, RqFrameStats* out);
int32_t rq_stats(Rq* rq, char* buffer, int32_t size);
int32_t rq_summary(Rq* rq, char* buffer, int32_t size);
uint64_t rq_siglblid(Rq* rq);

// Kicks and FIFOs.
uint32_t rq_dma_kick(Rq* rq, uint32_t channel, uint32_t chcr, uint32_t madr, uint32_t qwc,
                     uint32_t tadr);
uint32_t rq_fifo_write(Rq* rq, int32_t kind, const RqQw* qw);
void rq_fifo_read(Rq* rq, RqQw* out);
int32_t rq_fifo_pending(Rq* rq);
void rq_priv_write(Rq* rq, uint32_t address, int32_t length, const void* data);
