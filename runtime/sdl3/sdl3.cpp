#include "runtime/sdl3/sdl3.h"

#include <cstdio>
#include <cstring>

#include "runtime/log/log.h"
#include "runtime/plat/dynlib.h"

Sdl3Table sdl3;

namespace {
// The usual shared-library name, found through the loader's normal search (never the current
// folder: the name has no slash).
constexpr const char* SDL3_FILE = "libSDL3.so.0";
constexpr int MAX_HANDLERS = 4;

int g_state = 0;  // 0 not tried, -1 failed (or loading), 1 loaded
bool g_audio_ok = false;
Sdl3Handler g_handlers[MAX_HANDLERS];
int g_nhandlers = 0;
char g_file[512] = "libSDL3.so.0";

struct Entry {
  const char* name;
  void** slot;
};

// Both lists in table order; the names are the exported symbols.
#define YRBO_SDL3_ENTRY(name, ret, params) {"SDL_" #name, reinterpret_cast<void**>(&sdl3.name)},
const Entry k_required[] = {YRBO_SDL3_REQUIRED(YRBO_SDL3_ENTRY)};
const Entry k_audio[] = {YRBO_SDL3_AUDIO(YRBO_SDL3_ENTRY)};
#undef YRBO_SDL3_ENTRY
static_assert(sizeof k_required / sizeof k_required[0] == 42, "42 required entry points");
static_assert(sizeof k_audio / sizeof k_audio[0] == 10, "10 audio entry points");

int load_once() {
  g_state = -1;
  void* lib = plat_dl_open(g_file);
  if (!lib) {
    plat_log("sdl3: SDL3 library not found");
    return 0;
  }
  bool missing = false;
  for (const Entry& e : k_required) {
    *e.slot = plat_dl_sym(lib, e.name);
    if (!*e.slot) {
      plat_log("sdl3: SDL3 has no %s", e.name);
      missing = true;
    }
  }
  // The handle stays open: a half-usable library is not worth unloading mid-run.
  if (missing) return 0;
  g_audio_ok = true;
  for (const Entry& e : k_audio) {
    *e.slot = plat_dl_sym(lib, e.name);
    if (!*e.slot) {
      plat_log("sdl3: SDL3 has no %s (no audio)", e.name);
      g_audio_ok = false;
    }
  }
  sdl3.SetHint("SDL_NO_SIGNAL_HANDLERS", "1");
  sdl3.SetHint("SDL_TIMER_RESOLUTION", "0");
  g_state = 1;
  return 1;
}
}  // namespace

int sdl3_load() {
  if (g_state == 0) return load_once();
  return g_state > 0 ? 1 : 0;
}

int sdl3_audio_ok() { return sdl3_load() && g_audio_ok ? 1 : 0; }

void sdl3_add_handler(Sdl3Handler fn) {
  if (!fn) return;
  for (int i = 0; i < g_nhandlers; ++i)
    if (g_handlers[i] == fn) return;
  if (g_nhandlers < MAX_HANDLERS) g_handlers[g_nhandlers++] = fn;
}

void sdl3_pump() {
  if (g_state <= 0) return;
  SDL_Event ev;
  while (sdl3.PollEvent(&ev))
    for (int i = 0; i < g_nhandlers; ++i) g_handlers[i](&ev);
}

void sdl3_reset_for_test(const char* file) {
  g_state = 0;
  g_audio_ok = false;
  g_nhandlers = 0;
  std::memset(g_handlers, 0, sizeof g_handlers);
  std::memset(&sdl3, 0, sizeof sdl3);
  std::snprintf(g_file, sizeof g_file, "%s", file ? file : SDL3_FILE);
}
