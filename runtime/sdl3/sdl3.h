// SDL3, loaded at run time: one table of entry points, the load, and the one event pump that the
// video and pad layers share.
#pragma once
#include <cstdint>

#include "runtime/sdl3/sdl3_abi.h"

// X(name, return type, parameters) in table order: 42 required entry points, then 10 for audio.
#define YRBO_SDL3_REQUIRED(X)                                                              \
  X(SetHint, bool, (const char* name, const char* value))                                  \
  X(InitSubSystem, bool, (SDL_InitFlags flags))                                            \
  X(QuitSubSystem, void, (SDL_InitFlags flags))                                            \
  X(GetError, const char*, ())                                                             \
  X(PollEvent, bool, (SDL_Event * event))                                                  \
  X(free, void, (void* mem))                                                               \
  X(GetVersion, int, ())                                                                   \
  X(GetGamepads, SDL_JoystickID*, (int* count))                                            \
  X(OpenGamepad, SDL_Gamepad*, (SDL_JoystickID id))                                        \
  X(CloseGamepad, void, (SDL_Gamepad * gamepad))                                           \
  X(GamepadConnected, bool, (SDL_Gamepad * gamepad))                                       \
  X(GetGamepadButton, bool, (SDL_Gamepad * gamepad, int button))                           \
  X(GetGamepadAxis, int16_t, (SDL_Gamepad * gamepad, int axis))                            \
  X(GetGamepadName, const char*, (SDL_Gamepad * gamepad))                                  \
  X(GetGamepadID, SDL_JoystickID, (SDL_Gamepad * gamepad))                                 \
  X(IsJoystickVirtual, bool, (SDL_JoystickID id))                                          \
  X(AttachVirtualJoystick, SDL_JoystickID, (const SDL_VirtualJoystickDesc* desc))          \
  X(DetachVirtualJoystick, bool, (SDL_JoystickID id))                                      \
  X(OpenJoystick, SDL_Joystick*, (SDL_JoystickID id))                                      \
  X(CloseJoystick, void, (SDL_Joystick * joystick))                                        \
  X(SetJoystickVirtualButton, bool, (SDL_Joystick * joystick, int button, bool down))      \
  X(SetJoystickVirtualAxis, bool, (SDL_Joystick * joystick, int axis, int16_t value))      \
  X(RumbleGamepad, bool, (SDL_Gamepad * gamepad, uint16_t low, uint16_t high, uint32_t ms)) \
  X(GL_SetAttribute, bool, (SDL_GLAttr attr, int value))                                   \
  X(GL_ResetAttributes, void, ())                                                          \
  X(CreateWindow, SDL_Window*, (const char* title, int w, int h, SDL_WindowFlags flags))   \
  X(DestroyWindow, void, (SDL_Window * window))                                            \
  X(ShowWindow, bool, (SDL_Window * window))                                               \
  X(GL_CreateContext, SDL_GLContext, (SDL_Window * window))                                \
  X(GL_DestroyContext, bool, (SDL_GLContext context))                                      \
  X(GL_MakeCurrent, bool, (SDL_Window * window, SDL_GLContext context))                    \
  X(GL_GetProcAddress, SDL_FunctionPointer, (const char* proc))                            \
  X(GL_SwapWindow, bool, (SDL_Window * window))                                            \
  X(GL_SetSwapInterval, bool, (int interval))                                              \
  X(GetWindowSizeInPixels, bool, (SDL_Window * window, int* w, int* h))                    \
  X(SetWindowFullscreen, bool, (SDL_Window * window, bool fullscreen))                     \
  X(GetWindowFlags, SDL_WindowFlags, (SDL_Window * window))                                \
  X(SetWindowMinimumSize, bool, (SDL_Window * window, int min_w, int min_h))               \
  X(SetWindowPosition, bool, (SDL_Window * window, int x, int y))                          \
  X(GetKeyboardState, const bool*, (int* numkeys))                                         \
  X(GetTicksNS, uint64_t, ())                                                              \
  X(DelayPrecise, void, (uint64_t ns))

// These entries are listed apart because load_once treats them differently: a missing required
// symbol makes the load fail, while a missing one here just clears the audio flag and leaves video
// and pads usable. The name is given without its prefix, since load_once looks up "SDL_" followed
// by it. The parameter list has to match SDL3's own prototype exactly: the symbol is stored
// through an untyped pointer, so a wrong signature still compiles and goes wrong when called. A
// new entry also changes the asserted counts of 10 and 52.
#define YRBO_SDL3_AUDIO(X)                                                                          \
  X(OpenAudioDeviceStream, SDL_AudioStream*,                                                        \
    (SDL_AudioDeviceID devid, const SDL_AudioSpec* spec, SDL_AudioStreamCallback callback,          \
     void* userdata))                                                                               \
  X(ResumeAudioStreamDevice, bool, (SDL_AudioStream * stream))                                      \
  X(DestroyAudioStream, void, (SDL_AudioStream * stream))                                           \
  X(PutAudioStreamData, bool, (SDL_AudioStream * stream, const void* buf, int len))                 \
  X(LockAudioStream, bool, (SDL_AudioStream * stream))                                              \
  X(UnlockAudioStream, bool, (SDL_AudioStream * stream))                                            \
  X(GetCurrentAudioDriver, const char*, ())                                                         \
  X(GetAudioStreamDevice, SDL_AudioDeviceID, (SDL_AudioStream * stream))                            \
  X(GetAudioDeviceFormat, bool, (SDL_AudioDeviceID devid, SDL_AudioSpec * spec, int* sample_frames)) \
  X(GetAudioDeviceName, const char*, (SDL_AudioDeviceID devid))

// One function pointer per listed entry, called as sdl3.PollEvent(&ev). The single global instance
// starts out all null, and load_once fills it field by field. A load that fails because of one
// missing symbol leaves the other pointers set, so a non-null field does not show that the table
// is usable; the result of sdl3_load does. After a successful load the audio pointers may still be
// null, which is why audio code has to ask sdl3_audio_ok first.
struct Sdl3Table {
// Turns a list entry into a field declaration. X(GetVersion, int, ()) becomes int (*GetVersion)();
// the parentheses around the parameters come from the entry itself, which is why each entry
// carries its own pair.
#define YRBO_SDL3_FIELD(name, ret, params) ret(*name) params;
  // The same two lists build the lookup arrays in sdl3.cpp, so an entry added to a list gets its
  // field and its symbol lookup together. Each array row holds the address of its own field, so
  // the load does not depend on the order of the fields.
  YRBO_SDL3_REQUIRED(YRBO_SDL3_FIELD)
  YRBO_SDL3_AUDIO(YRBO_SDL3_FIELD)
#undef YRBO_SDL3_FIELD
};
// 42 required and 10 audio pointers, 416 bytes where a pointer takes 8. This stops a build in
// which an entry was added or removed without the counts being updated, or in which a field was
// added to the struct by hand. sdl3.cpp checks the 42 and the 10 separately, so moving an entry
// from one list to the other is noticed there although the total stays the same.
static_assert(sizeof(Sdl3Table) == 52 * sizeof(void*), "52 entry points");

// Filled by sdl3_load; usable only after it returned 1.
extern Sdl3Table sdl3;

using Sdl3Handler = void (*)(const SDL_Event* event);

// 1 when the table is usable. The first call loads; later calls only report the outcome.
int sdl3_load();
// sdl3_load() and all ten audio entry points present.
int sdl3_audio_ok();
// Registers an event handler (at most 4, no duplicates).
void sdl3_add_handler(Sdl3Handler fn);
// Hands every queued SDL event to every handler in registration order; nothing before a load.
void sdl3_pump();

// Tests: forget the load and the handlers, and load from `file` (the usual name when null).
void sdl3_reset_for_test(const char* file);
