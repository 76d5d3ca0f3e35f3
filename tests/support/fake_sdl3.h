// Using the fake SDL3 shared library (tests/fake_sdl3) from a test.
#pragma once
#include <cstring>
#include <string>

#include "runtime/plat/dynlib.h"
#include "runtime/sdl3/sdl3.h"
#include "tests/support/fake_sdl3_state.h"
#include "tests/support/test_paths.h"

// Folder of one variant of the library: "full", "noaudio", "nodelay", "partial".
inline std::string fake_sdl3_dir(const char* variant) {
  return std::string(yrbo_test_binary_dir()) + "/fake_sdl3/" + variant;
}
inline std::string fake_sdl3_path(const char* variant) { return fake_sdl3_dir(variant) + "/libSDL3.so.0"; }

// Points the program's loader at one variant (through the loader, not yet loaded) and returns
// the variant's state, cleared: a 1280x960 pixel window, 512 keys up, the clock at 1 s, logging on.
inline FakeSdl3* fake_sdl3_use(const char* variant) {
  const std::string path = fake_sdl3_path(variant);
  sdl3_reset_for_test(path.c_str());
  void* lib = plat_dl_open(path.c_str());
  if (!lib) return nullptr;
  auto state = reinterpret_cast<FakeSdl3StateFn>(plat_dl_sym(lib, "fake_sdl3"));
  FakeSdl3* f = state();
  std::memset(f, 0, sizeof *f);
  f->pixel_w = 1280;
  f->pixel_h = 960;
  f->numkeys = 512;
  f->ticks = 1000000000ull;
  f->log_on = 1;
  return f;
}
// Runs the variant's audio callback as SDL's audio thread would.
inline void fake_sdl3_pull(const char* variant, int bytes) {
  void* lib = plat_dl_open(fake_sdl3_path(variant).c_str());
  reinterpret_cast<FakeSdl3PullFn>(plat_dl_sym(lib, "fake_sdl3_pull"))(bytes);
}
