// Vertical-blank step: console time, IOP catch-up, presentation, pads, harness and the exits.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/input/padin.h"

struct Rq;

void sp_vsync_init(int headless);
uint32_t sp_vblank();
const volatile uint32_t* sp_vblank_ptr();
// 1 while the step polls live pads (read by the orderly stop).
int sp_vsync_live();
// Per-vblank EE wake callback (the SIF layer wakes its server threads with it).
void sp_vsync_set_ee_wake(void (*fn)(void* user), void* user);
// The step itself, run by the kernel in its idle/interrupt context; returns 1.
int idle_hook(void* user);
// The console's wait for the vertical blank; returns 0.
int ps2_vsync_wait();
// Raises an interrupt cause at once (timer 0 from inside the clock's advance).
void irq_now(int cause);

// The open replay record file, or null.
extern std::FILE* g_rec;

// Everything the step calls outside itself. The defaults are the real services; tests put in
// recording ones to watch the order.
struct VsyncDeps {
  int (*advance_to)(uint64_t target, int single, void (*irq)(int cause));
  uint64_t (*now)();
  int (*snd_ready)();
  void (*snd_advance)(uint64_t ee_cycles);
  void (*toggle_field)();
  int (*video_vblank)(Rq* rq, uint32_t vblank, int wide);
  Rq* (*rq)();
  int (*focused)();
  int (*gl_current)();
  int (*key_down)(void* user, int scancode);
  void (*config_default)(PadinConfig* config);
  void (*configure)(const PadinConfig* config, PadinKeyFn key_fn, void* key_user);
  int (*poll2)(int focused, PadFrame frames[2]);
  int (*get_act)(int port, uint8_t* direct, uint8_t* align);
  void (*rumble)(int player, int small, int large);
  int (*replay_active)();
  void (*replay_frame)(uint32_t vblank, PadFrame pads[2], int* connected);
  void (*rec_frame)(std::FILE* file, uint32_t vblank, const PadFrame pads[2], int connected);
  void (*sbx_vblank)(uint32_t vb, uint32_t* exit_after);
  void (*set_connected)(int port, int connected);
  void (*latch)(int port, const PadFrame* frame);
  int (*statehash_on)();
  void* (*sbx_backend)();
  void (*sbx_sourceport_init)();
  void (*statehash_vblank)(uint32_t vb);
  int (*sbx_exit_code)();
  void (*exit)(int status);
  uint32_t (*vblank_count)();
  void (*busy_vblank)();
};

// The real services.
const VsyncDeps& sp_vsync_default_deps();
// Replaces the services the step calls (null puts the defaults back).
void sp_vsync_set_deps(const VsyncDeps* deps);
// Counter, wake callback, live flag and services back to their start (tests).
void sp_vsync_reset();
