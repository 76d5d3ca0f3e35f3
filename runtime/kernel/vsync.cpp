/*
 * Runs each vertical blank as one fixed sequence: clock, sound, wake callback, counter, picture,
 * pads, state hash and, last, the exits. sp_vsync_init installs idle_hook in the kernel and
 * decides whether live pads are polled; ps2_vsync_wait has one step run for a waiting caller.
 * Clock, sound, picture and pad services are reached through the table d, and g_vb is the shared
 * step number.
 */
#include "runtime/kernel/vsync.h"

#include <cstdio>

#include "runtime/boot/boot.h"
#include "runtime/harness/sbx.h"
#include "runtime/input/ps2pad.h"
#include "runtime/input/replay.h"
#include "runtime/iop/sndhost.h"
#include "runtime/kernel/ps2c.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/log/log.h"
#include "runtime/plat/stop.h"
#include "runtime/rq/rq.h"
#include "runtime/video/video.h"

std::FILE* g_rec = nullptr;
int g_nin = 0;
// Settings are laid over the defaults in index order, so a later entry for the same field wins.
PadinSetting g_in[PADIN_MAX_SETTINGS];

namespace {
uint32_t g_vb = 0;
void (*g_wake)(void*) = nullptr;
void* g_wake_user = nullptr;
int g_live = 0;

void* backend_default() { return sbx_backend(); }
void sourceport_init_default() { sbx_sourceport_init(); }
void exit_default(int status) { sp_exit(status); }

// Filled by position: the order must match the fields of VsyncDeps, and swapping two entries of
// the same signature would still compile.
const VsyncDeps k_default_deps = {
    ps2c_advance_to, ps2c_now, sndhost::Ready, sndhost::AdvanceEe, ps2c_toggle_field,
    video_vblank, yrbo_rq, video_focused, video_gl_current, video_key_down,
    padin_config_default, padin_configure, padin_poll2, ps2pad_get_act, padin_rumble,
    replay_active, replay_frame, replay_rec_frame, sbx_vblank, ps2pad_set_connected,
    ps2pad_latch, statehash_on, backend_default, sourceport_init_default, statehash_vblank,
    sbx_exit_code, exit_default, ps2k_vblank_count, ps2k_busy_vblank,
};
const VsyncDeps* d = &k_default_deps;

void print_input_summary(const PadinConfig& c) {
  char pad[64];
  if (c.gamepad == 0)
    std::snprintf(pad, sizeof pad, "no gamepad");
  else
    std::snprintf(pad, sizeof pad, "gamepad %d%s", c.gamepad,
                  c.gamepad >= 2 ? " (skips the first listed)" : "");
  // Gamepad 2 with keyboard gives "gamepad 2 (skips the first listed) (focused only) + keyboard
  // (focused only)".
  const char* focus = c.gamepad == 0 ? "" : c.background ? " (also unfocused)" : " (focused only)";
  std::fprintf(stderr, "input: player 1 = %s%s%s, player 2 %s\n", pad, focus,
               c.keyboard ? " + keyboard (focused only)" : "", c.pad2 ? "= next gamepad" : "off");
}
}  // namespace

const VsyncDeps& sp_vsync_default_deps() { return k_default_deps; }
// Only the pointer is kept, so the caller's table must outlive its use.
void sp_vsync_set_deps(const VsyncDeps* deps) { d = deps ? deps : &k_default_deps; }

void sp_vsync_reset() {
  g_vb = 0;
  g_wake = nullptr;
  g_wake_user = nullptr;
  g_live = 0;
  d = &k_default_deps;
}

uint32_t sp_vblank() { return g_vb; }
const volatile uint32_t* sp_vblank_ptr() { return &g_vb; }
int sp_vsync_live() { return g_live; }

void sp_vsync_set_ee_wake(void (*fn)(void*), void* user) {
  g_wake = fn;
  g_wake_user = user;
}

void irq_now(int cause) { ps2k_intc_raise(cause); }

void sp_vsync_init(int headless) {
  // Set before the early return, so headless runs stamp their trace lines too.
  disc_trace_set_clock(&g_vb);
  ps2k_set_idle_hook(idle_hook, nullptr);
  if (headless || !d->gl_current()) {
    g_live = 0;
    return;
  }
  g_live = d->replay_active() ? 0 : 1;
  if (!g_live) return;

  PadinConfig config;
  d->config_default(&config);
  for (int i = 0; i < g_nin && i < PADIN_MAX_SETTINGS; ++i)
    if (g_in[i].field) *g_in[i].field(&config) = g_in[i].value;
  d->configure(&config, d->key_down, nullptr);
  print_input_summary(config);
}

int idle_hook(void*) {
  // The target is absolute, counted from vblank 0, so no error adds up from step to step. Widening
  // before the product avoids 32-bit overflow. Interrupts raised here, and the wake callback
  // below, still see the old g_vb.
  d->advance_to((static_cast<uint64_t>(g_vb) + 1) * PS2C_EE_PER_VBLANK, 0, irq_now);
  if (d->snd_ready()) d->snd_advance(d->now());
  if (g_wake) g_wake(g_wake_user);
  // SDL's audio thread reads the counter: one relaxed atomic store, never a torn or cached write.
  __atomic_store_n(&g_vb, g_vb + 1, __ATOMIC_RELAXED);
  d->toggle_field();
  const int shown = d->video_vblank(d->rq(), g_vb, 0);

  const int replaying = d->replay_active();
  if (g_live || replaying) {
    PadFrame pads[2] = {PAD_NEUTRAL, PAD_NEUTRAL};
    int connected = 0;
    if (g_live) {
      connected = d->poll2(d->focused(), pads);
      for (int port = 0; port < 2; ++port) {
        uint8_t act[6] = {};
        d->get_act(port, act, nullptr);
        d->rumble(port, act[0], act[1]);
      }
    }
    // After the live poll, so that a replay has the last word on the pads.
    if (replaying) d->replay_frame(g_vb, pads, &connected);
    d->sbx_vblank(g_vb, &video_config()->exit_after);
    // Done before recording and latching, so both get the same frame for port 1.
    if (!connected) pads[1] = PAD_NEUTRAL;
    if (g_rec) d->rec_frame(g_rec, g_vb, pads, connected);
    d->set_connected(1, connected);
    d->latch(0, &pads[0]);
    d->latch(1, &pads[1]);
  }

  if (d->statehash_on()) {
    if (!d->sbx_backend()) d->sbx_sourceport_init();
    d->statehash_vblank(g_vb);
  }

  // A stop request from outside ends the run here, in order, as a closed window does.
  if (const int request = plat_stop_requested()) {
    // A stop request outranks both bits of shown, and bit 0 outranks bit 1: shown = 3 exits with
    // status 0. The frame has been recorded and hashed by now.
    std::fprintf(stderr, "yrbo: %s at vblank %u: stopping\n", plat_stop_name(request), g_vb);
    d->exit(plat_stop_exit_code(request));
  } else if (shown & 1) {
    std::fprintf(stderr, "video: window closed at vblank %u\n", g_vb);
    d->exit(0);
  } else if (shown & 2) {
    std::fprintf(stderr, "video: exit after vblank %u\n", g_vb);
    d->exit(d->sbx_exit_code());
  }
  return 1;
}

int ps2_vsync_wait() {
  const uint32_t before = d->vblank_count();
  d->busy_vblank();
  // Unsigned subtraction survives the counter's wrap: from 4294967295 to 0 still gives 1.
  const uint32_t moved = d->vblank_count() - before;
  if (moved != 1)
    std::fprintf(stderr, "vsync: the wait at vblank %u advanced %u vblanks (expected 1)\n", g_vb, moved);
  return 0;
}
