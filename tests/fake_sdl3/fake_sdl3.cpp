// A fake SDL3 for tests: the entry points the program loads, over a FakeSdl3 record. Variants
// leave entry points out (FAKE_OMIT_*) to exercise the loader's fallbacks.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tests/support/fake_sdl3_state.h"

// Implements SDL3 calls as exported C functions over one global record, g, which a test reaches
// through fake_sdl3(). The test sets pads, events, failure switches and the clock there, and reads
// back counters, last arguments and a text log. Window, context, joystick and stream handles are
// addresses of dummy objects, while a gamepad handle is the address of its FakePad in the record.
// Audio has no thread: fake_sdl3_pull runs the callback that was stored when the stream was
// opened.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
FakeSdl3 g;
struct Opaque {
  int tag;
};
// Only the addresses matter: they are handed out as opaque handles and nothing here looks inside
// them.
Opaque g_window{1}, g_context{2}, g_joystick{4}, g_stream{5};
// Room for four ids and the terminating 0.
SDL_JoystickID g_pads[5];

// Finds a pad whether or not it is present, so a caller that cares must check that itself.
FakePad* find_pad(SDL_JoystickID id) {
  for (int i = 0; i < g.npads && i < 4; ++i)
    if (g.pads[i].id == id) return &g.pads[i];
  return nullptr;
}

// Appends one line to the log while log_on is set, and does nothing otherwise.
void note(const char* fmt, ...) {
  if (!g.log_on) return;
  va_list ap;
  va_start(ap, fmt);
  const size_t room = sizeof g.log - g.log_len;
  int n = std::vsnprintf(g.log + g.log_len, room, fmt, ap);
  va_end(ap);
  // The text, its newline and the final zero must all fit. With 10 bytes of room 8 characters are
  // kept (8 + 1 < 10) and 9 are not; log_len then stays put and the next line is written over the
  // cut one.
  if (n > 0 && static_cast<size_t>(n) + 1 < room) {
    g.log_len += static_cast<size_t>(n);
    g.log[g.log_len++] = '\n';
    g.log[g.log_len] = 0;
  }
}

// The missing names are matched with a space after each, so a list holding "glClearColor " does
// not also hide glClear. The last name in the list needs its space too.
bool gl_known(const char* name) {
  char key[80];
  std::snprintf(key, sizeof key, "%s ", name);
  return std::strstr(g.gl_missing, key) == nullptr;
}

// OpenGL stand-ins for the window's presentation.
void gl_clear_color(float r, float gg, float b, float a) {
  g.clear_rgba[0] = r, g.clear_rgba[1] = gg, g.clear_rgba[2] = b, g.clear_rgba[3] = a;
}
void gl_clear(unsigned) { ++g.clears; }
void gl_viewport(int x, int y, int w, int h) { g.viewport[0] = x, g.viewport[1] = y, g.viewport[2] = w, g.viewport[3] = h; }
void gl_bind_framebuffer(unsigned target, unsigned fb) { note("glBindFramebuffer %#x %u", target, fb); }
void gl_disable(unsigned cap) { note("glDisable %#x", cap); }
void gl_color_mask(unsigned char, unsigned char, unsigned char, unsigned char) {}
void gl_read_buffer(unsigned mode) { note("glReadBuffer %#x", mode); }
void gl_pixel_storei(unsigned pname, int v) { note("glPixelStorei %#x %d", pname, v); }
void gl_read_pixels(int, int, int w, int h, unsigned format, unsigned type, void* out) {
  note("glReadPixels %dx%d %#x %#x", w, h, format, type);
  // Fills w * h 32-bit words with read_seed plus the index, whatever format was asked for. A 2x2
  // read with seed 100 gives 100, 101, 102, 103, so a test can tell where each pixel ended up.
  uint32_t* p = static_cast<uint32_t*>(out);
  for (int i = 0; i < w * h; ++i) p[i] = g.read_seed + static_cast<uint32_t>(i);
}
const unsigned char* gl_get_string(unsigned name) {
  const char* s = name == 0x1F02 ? "4.5 (Core Profile) Fake" : name == 0x1F01 ? "fakepipe" : "FakeVendor";
  return reinterpret_cast<const unsigned char*>(s);
}
struct GlProc {
  const char* name;
  SDL_FunctionPointer fn;
};
// SDL_GL_GetProcAddress searches this table, so a GL function without a row here resolves to null.
const GlProc k_gl[] = {
    {"glClearColor", reinterpret_cast<SDL_FunctionPointer>(gl_clear_color)},
    {"glClear", reinterpret_cast<SDL_FunctionPointer>(gl_clear)},
    {"glViewport", reinterpret_cast<SDL_FunctionPointer>(gl_viewport)},
    {"glBindFramebuffer", reinterpret_cast<SDL_FunctionPointer>(gl_bind_framebuffer)},
    {"glDisable", reinterpret_cast<SDL_FunctionPointer>(gl_disable)},
    {"glColorMask", reinterpret_cast<SDL_FunctionPointer>(gl_color_mask)},
    {"glReadBuffer", reinterpret_cast<SDL_FunctionPointer>(gl_read_buffer)},
    {"glPixelStorei", reinterpret_cast<SDL_FunctionPointer>(gl_pixel_storei)},
    {"glReadPixels", reinterpret_cast<SDL_FunctionPointer>(gl_read_pixels)},
    {"glGetString", reinterpret_cast<SDL_FunctionPointer>(gl_get_string)},
};
}  // namespace

EXPORT FakeSdl3* fake_sdl3() { return &g; }

// Stands in for the audio device asking for data. Raising lock_depth mirrors SDL, which holds the
// stream's lock during the callback, so puts made from inside it count as locked. Without a stored
// callback it does nothing.
EXPORT void fake_sdl3_pull(int bytes) {
  if (!g.audio_cb) return;
  ++g.lock_depth;
  g.audio_cb(g.audio_user, reinterpret_cast<SDL_AudioStream*>(&g_stream), bytes, bytes);
  --g.lock_depth;
}

#ifndef FAKE_OMIT_SetHint
EXPORT bool SDL_SetHint(const char* name, const char* value) {
  // Hints pile up as "name=value;" in call order, and the size passed is what is left of the
  // buffer, so an overlong list is cut rather than overrun.
  std::snprintf(g.hints + std::strlen(g.hints), sizeof g.hints - std::strlen(g.hints), "%s=%s;", name, value);
  return true;
}
#endif
EXPORT bool SDL_InitSubSystem(SDL_InitFlags flags) {
  note("SDL_InitSubSystem %#x", flags);
  // The failure switches are tested before init_mask changes, so one failing subsystem leaves the
  // bits of the others in the same call unset too.
  if ((flags & SDL_INIT_VIDEO) && g.fail_init_video) return false;
  if ((flags & SDL_INIT_AUDIO) && g.fail_init_audio) return false;
  if ((flags & SDL_INIT_GAMEPAD) && g.fail_init_gamepad) return false;
  g.init_mask |= flags;
  return true;
}
EXPORT void SDL_QuitSubSystem(SDL_InitFlags flags) {
  note("SDL_QuitSubSystem %#x", flags);
  g.init_mask &= ~flags;
}
EXPORT const char* SDL_GetError() { return "fake failure"; }
// The queue is a ring of 64 events. ev_head keeps counting up and only the index wraps, so event
// 64 is read from slot 0; equal head and tail mean it is empty.
EXPORT bool SDL_PollEvent(SDL_Event* ev) {
  if (g.ev_head == g.ev_tail) return false;
  *ev = g.events[g.ev_head++ % 64];
  return true;
}
// Does nothing because the list from SDL_GetGamepads is the static g_pads array, not heap memory.
EXPORT void SDL_free(void*) {}
// SDL packs a version as major * 1000000 + minor * 1000 + micro, so this reads as 3.2.99.
EXPORT int SDL_GetVersion() { return 3002099; }
// Lists only pads marked present. The next call overwrites the same array, so an earlier list does
// not survive it.
EXPORT SDL_JoystickID* SDL_GetGamepads(int* count) {
  int n = 0;
  for (int i = 0; i < g.npads && i < 4; ++i)
    if (g.pads[i].present) g_pads[n++] = g.pads[i].id;
  g_pads[n] = 0;
  if (count) *count = n;
  return g_pads;
}
// Opening a pad twice gives the same handle and raises opens twice, so a test can compare opens
// with closes to find an unbalanced one.
EXPORT SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID id) {
  FakePad* p = find_pad(id);
  if (!p || !p->present || p->fail_open) return nullptr;
  ++p->opens;
  return reinterpret_cast<SDL_Gamepad*>(p);
}
EXPORT void SDL_CloseGamepad(SDL_Gamepad* pad) {
  if (pad) ++reinterpret_cast<FakePad*>(pad)->closes;
}
// Reads the flag live: a test unplugs an open pad by clearing present, and the handle stays valid.
EXPORT bool SDL_GamepadConnected(SDL_Gamepad* pad) { return pad && reinterpret_cast<FakePad*>(pad)->present; }
#ifndef FAKE_OMIT_GetGamepadButton
EXPORT bool SDL_GetGamepadButton(SDL_Gamepad* pad, int button) {
  return pad && button >= 0 && button < 32 && reinterpret_cast<FakePad*>(pad)->buttons[button];
}
#endif
EXPORT int16_t SDL_GetGamepadAxis(SDL_Gamepad* pad, int axis) {
  return pad && axis >= 0 && axis < 8 ? reinterpret_cast<FakePad*>(pad)->axes[axis] : 0;
}
EXPORT const char* SDL_GetGamepadName(SDL_Gamepad* pad) {
  const FakePad* p = reinterpret_cast<FakePad*>(pad);
  return p && p->name[0] ? p->name : nullptr;
}
EXPORT SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad* pad) { return pad ? reinterpret_cast<FakePad*>(pad)->id : 0; }
EXPORT bool SDL_IsJoystickVirtual(SDL_JoystickID id) {
  const FakePad* p = find_pad(id);
  return p && p->is_virtual;
}
// Adds no pad to the record. For id 9 to be listed or recognised as virtual, the test must put
// such a pad in g.pads itself.
EXPORT SDL_JoystickID SDL_AttachVirtualJoystick(const SDL_VirtualJoystickDesc*) { return 9; }
EXPORT bool SDL_DetachVirtualJoystick(SDL_JoystickID) { return true; }
EXPORT SDL_Joystick* SDL_OpenJoystick(SDL_JoystickID) { return reinterpret_cast<SDL_Joystick*>(&g_joystick); }
EXPORT void SDL_CloseJoystick(SDL_Joystick*) {}
EXPORT bool SDL_SetJoystickVirtualButton(SDL_Joystick*, int, bool) { return true; }
EXPORT bool SDL_SetJoystickVirtualAxis(SDL_Joystick*, int, int16_t) { return true; }
// Records the values twice: in g for the latest call on any pad, and in the pad for its own
// latest. A null pad is logged as id 0 and still succeeds.
EXPORT bool SDL_RumbleGamepad(SDL_Gamepad* pad, uint16_t low, uint16_t high, uint32_t ms) {
  g.rumble_low = low, g.rumble_high = high, g.rumble_ms = static_cast<int>(ms);
  note("SDL_RumbleGamepad %u %u %u %u", pad ? reinterpret_cast<FakePad*>(pad)->id : 0u, low, high, ms);
  if (FakePad* p = reinterpret_cast<FakePad*>(pad)) {
    ++p->rumbles;
    p->rumble_low = low, p->rumble_high = high, p->rumble_ms = static_cast<int>(ms);
  }
  return true;
}
EXPORT bool SDL_GL_SetAttribute(int attr, int value) {
  if (attr >= 0 && attr < 32) g.gl_attr[attr] = value;
  return true;
}
EXPORT void SDL_GL_ResetAttributes() {
  // -1 marks an attribute as not set since the reset, which keeps it apart from one set to 0.
  for (int& a : g.gl_attr) a = -1;
}
EXPORT SDL_Window* SDL_CreateWindow(const char* title, int w, int h, SDL_WindowFlags flags) {
  note("SDL_CreateWindow %s %dx%d %#llx", title, w, h, static_cast<unsigned long long>(flags));
  if (g.fail_window) return nullptr;
  std::snprintf(g.title, sizeof g.title, "%s", title);
  // create_flags keeps what was asked for, while window_flags starts as a copy and then follows
  // showing and fullscreen changes.
  g.win_w = w, g.win_h = h, g.create_flags = flags, g.window_flags = flags;
  ++g.windows_alive;
  return reinterpret_cast<SDL_Window*>(&g_window);
}
EXPORT void SDL_DestroyWindow(SDL_Window*) { --g.windows_alive; }
EXPORT bool SDL_ShowWindow(SDL_Window*) {
  g.shown = 1;
  g.window_flags &= ~SDL_WINDOW_HIDDEN;
  return true;
}
EXPORT SDL_GLContext SDL_GL_CreateContext(SDL_Window*) {
  if (g.fail_context) return nullptr;
  ++g.contexts_alive;
  return reinterpret_cast<SDL_GLContext>(&g_context);
}
EXPORT bool SDL_GL_DestroyContext(SDL_GLContext) {
  --g.contexts_alive;
  return true;
}
EXPORT bool SDL_GL_MakeCurrent(SDL_Window*, SDL_GLContext ctx) {
  g.current = ctx != nullptr;
  return true;
}
EXPORT SDL_FunctionPointer SDL_GL_GetProcAddress(const char* proc) {
  if (!gl_known(proc)) return nullptr;
  for (const GlProc& p : k_gl)
    if (!std::strcmp(p.name, proc)) return p.fn;
  return nullptr;
}
EXPORT bool SDL_GL_SwapWindow(SDL_Window*) {
  ++g.swaps;
  return true;
}
EXPORT bool SDL_GL_SetSwapInterval(int interval) {
  // The interval is stored even when the call is made to fail, so a test sees the last one tried.
  g.swap_interval = interval;
  return !g.fail_swap_interval;
}
EXPORT bool SDL_GetWindowSizeInPixels(SDL_Window*, int* w, int* h) {
  *w = g.pixel_w, *h = g.pixel_h;
  return true;
}
EXPORT bool SDL_SetWindowFullscreen(SDL_Window*, bool on) {
  note("SDL_SetWindowFullscreen %d", on ? 1 : 0);
  // A refused change is still in the log but leaves window_flags as they were.
  if (g.fail_fullscreen) return false;
  g.window_flags = on ? (g.window_flags | SDL_WINDOW_FULLSCREEN) : (g.window_flags & ~SDL_WINDOW_FULLSCREEN);
  return true;
}
EXPORT SDL_WindowFlags SDL_GetWindowFlags(SDL_Window*) { return g.window_flags; }
EXPORT bool SDL_SetWindowMinimumSize(SDL_Window*, int w, int h) {
  g.min_w = w, g.min_h = h;
  return true;
}
EXPORT bool SDL_SetWindowPosition(SDL_Window*, int x, int y) {
  g.win_x = x, g.win_y = y;
  return true;
}
EXPORT const bool* SDL_GetKeyboardState(int* numkeys) {
  if (numkeys) *numkeys = g.numkeys;
  return g.keys;
}
EXPORT uint64_t SDL_GetTicksNS() { return g.ticks; }
#ifndef FAKE_OMIT_DelayPrecise
// Moves the fake clock instead of waiting. With ns 1000 and oversleep 50, ticks grows by 1050 but
// slept by only 1000. Reading SDL_GetTicksNS does not advance the time.
EXPORT void SDL_DelayPrecise(uint64_t ns) {
  g.slept += ns;
  ++g.delay_calls;
  g.ticks += ns + g.oversleep;
}
#endif

#ifndef FAKE_OMIT_AUDIO
EXPORT SDL_AudioStream* SDL_OpenAudioDeviceStream(SDL_AudioDeviceID dev, const SDL_AudioSpec* spec,
                                                  SDL_AudioStreamCallback cb, void* user) {
  if (g.fail_open_audio) return nullptr;
  g.audio_dev = dev;
  g.audio_spec = *spec;
  g.audio_cb = cb;
  g.audio_user = user;
  ++g.streams_alive;
  return reinterpret_cast<SDL_AudioStream*>(&g_stream);
}
EXPORT bool SDL_ResumeAudioStreamDevice(SDL_AudioStream*) {
  g.resumed = 1;
  return true;
}
EXPORT void SDL_DestroyAudioStream(SDL_AudioStream*) {
  --g.streams_alive;
  // With the callback gone, a later fake_sdl3_pull does nothing.
  g.audio_cb = nullptr;
}
// Counts puts made while the lock is held, either by SDL_LockAudioStream or during a pull. Data
// that does not fit whole is left out of g.put, yet the call still reports success.
EXPORT bool SDL_PutAudioStreamData(SDL_AudioStream*, const void* buf, int len) {
  if (g.lock_depth > 0) ++g.locked_puts;
  const size_t n = static_cast<size_t>(len);
  if (g.put_len + n <= sizeof g.put) {
    std::memcpy(g.put + g.put_len, buf, n);
    g.put_len += n;
  }
  return true;
}
EXPORT bool SDL_LockAudioStream(SDL_AudioStream*) {
  ++g.lock_depth;
  ++g.lock_calls;
  return true;
}
EXPORT bool SDL_UnlockAudioStream(SDL_AudioStream*) {
  --g.lock_depth;
  return true;
}
EXPORT const char* SDL_GetCurrentAudioDriver() { return "fakeaudio"; }
EXPORT SDL_AudioDeviceID SDL_GetAudioStreamDevice(SDL_AudioStream*) { return 42; }
// Reports a fixed device format whatever spec the stream was opened with; the requested one stays
// in audio_spec.
EXPORT bool SDL_GetAudioDeviceFormat(SDL_AudioDeviceID, SDL_AudioSpec* spec, int* frames) {
  if (g.fail_device_format) return false;
  spec->format = SDL_AUDIO_F32LE, spec->channels = 2, spec->freq = 44100;
  *frames = 512;
  return true;
}
#ifndef FAKE_OMIT_GetAudioDeviceName
EXPORT const char* SDL_GetAudioDeviceName(SDL_AudioDeviceID) { return "Fake Speakers"; }
#endif
#endif
