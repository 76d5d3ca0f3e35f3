// The vertical-blank step with its real pad and replay layers but without a clock, sound host,
// window or render queue behind it: time stands still and nothing is presented.
#pragma once
#include "runtime/kernel/vsync.h"

inline VsyncDeps vsync_offline_deps() {
  VsyncDeps d = sp_vsync_default_deps();
  d.advance_to = [](uint64_t, int, void (*)(int)) { return 0; };
  d.now = [] { return uint64_t{0}; };
  d.snd_ready = [] { return 0; };
  d.toggle_field = [] {};
  d.video_vblank = [](Rq*, uint32_t, int) { return 0; };
  d.rq = []() -> Rq* { return nullptr; };
  d.focused = [] { return 1; };
  d.gl_current = [] { return 1; };
  return d;
}

// Offline, with every vertical-blank wait counted as one vertical blank: the count is the clock.
inline uint32_t& vsync_counted_blanks() {
  static uint32_t n = 0;
  return n;
}
inline const VsyncDeps* vsync_counting_deps() {
  static const VsyncDeps d = [] {
    VsyncDeps v = vsync_offline_deps();
    v.busy_vblank = [] { ++vsync_counted_blanks(); };
    v.vblank_count = [] { return vsync_counted_blanks(); };
    return v;
  }();
  return &d;
}
