// State of the fake SDL3 shared library that the tests build (tests/fake_sdl3).
// The library exports the SDL3 entry points the program loads, records what it is asked, serves
// scripted events and runs a virtual clock; its state is one FakeSdl3 record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/sdl3/sdl3_abi.h"

// One gamepad the fake offers. The handle SDL_OpenGamepad returns is the record's address.
struct FakePad {
  SDL_JoystickID id;
  int present;     // listed and connected
  int is_virtual;  // SDL_IsJoystickVirtual
  int fail_open;
  char name[32];   // empty: SDL_GetGamepadName answers null
  bool buttons[32];
  int16_t axes[8];
  int opens, closes;  // SDL_OpenGamepad / SDL_CloseGamepad calls
  int rumbles;        // SDL_RumbleGamepad calls
  int rumble_low, rumble_high, rumble_ms;
};

struct FakeSdl3 {
  // Knobs.
  int fail_init_video, fail_init_audio, fail_window, fail_context, fail_swap_interval, fail_fullscreen;
  int fail_open_audio, fail_device_format;
  char gl_missing[256];  // GL names that SDL_GL_GetProcAddress does not know, each followed by a space
  int pixel_w, pixel_h;
  bool keys[512];
  int numkeys;
  uint64_t ticks;      // SDL_GetTicksNS
  uint64_t oversleep;  // added to every SDL_DelayPrecise
  uint32_t read_seed;  // glReadPixels writes pixel i = read_seed + i (BGRA bytes)

  // Records.
  int log_on;
  char log[16384];  // one line per call of interest
  size_t log_len;
  uint32_t init_mask;  // subsystems initialised and not quit
  char title[128];
  int win_w, win_h, win_x, win_y;
  uint64_t create_flags, window_flags;
  int windows_alive, contexts_alive, current;  // current: a context is current
  int gl_attr[32];
  int swaps, swap_interval, min_w, min_h, shown;
  uint64_t slept;
  int delay_calls;
  float clear_rgba[4];
  int clears;
  int viewport[4];
  int rumble_low, rumble_high, rumble_ms;
  SDL_AudioSpec audio_spec;
  uint32_t audio_dev;
  SDL_AudioStreamCallback audio_cb;
  void* audio_user;
  int resumed, streams_alive, lock_depth, lock_calls, locked_puts;
  unsigned char put[1 << 18];
  size_t put_len;
  char hints[512];

  // Scripted events.
  SDL_Event events[64];
  int ev_head, ev_tail;

  // Gamepads: the first npads are listed by SDL_GetGamepads, in order, while present.
  int fail_init_gamepad;
  int npads;
  FakePad pads[4];
};

// Exported by the library (C linkage): its state, cleared by reset; pull runs the audio stream's
// callback as SDL's audio thread would, with the stream locked.
using FakeSdl3StateFn = FakeSdl3* (*)();
using FakeSdl3PullFn = void (*)(int bytes);

