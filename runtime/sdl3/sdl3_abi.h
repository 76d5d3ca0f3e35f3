// The parts of SDL3's binary interface (3.2 and later) that this program uses: opaque handles,
// function pointer types, constants and the event records. SDL3 is loaded at run time, so these
// declarations are the only contract with it; the static_asserts pin every layout we read.
#pragma once
#include <cstddef>
#include <cstdint>

// Gives the compiler enough of SDL3's types to call the library through the Sdl3Table pointers and
// to read the events it fills in. The handles stay incomplete, so a pointer can be kept and passed
// on but not looked into. An event arrives in the SDL_Event union, and a handler has to check its
// type before reading the matching member. This header includes none of SDL's own, so the asserts
// compare the layouts with the numbers written here, not with the loaded library.
struct SDL_Window;
struct SDL_GLContextState;
struct SDL_Gamepad;
struct SDL_Joystick;
struct SDL_AudioStream;
struct SDL_VirtualJoystickDesc;

using SDL_GLContext = SDL_GLContextState*;
using SDL_JoystickID = uint32_t;
using SDL_AudioDeviceID = uint32_t;
using SDL_WindowID = uint32_t;
using SDL_InitFlags = uint32_t;
using SDL_WindowFlags = uint64_t;
using SDL_Keycode = uint32_t;
using SDL_Keymod = uint16_t;
using SDL_FunctionPointer = void (*)();

// Init flags.
constexpr SDL_InitFlags SDL_INIT_AUDIO = 0x00000010u;
constexpr SDL_InitFlags SDL_INIT_VIDEO = 0x00000020u;
constexpr SDL_InitFlags SDL_INIT_JOYSTICK = 0x00000200u;
constexpr SDL_InitFlags SDL_INIT_GAMEPAD = 0x00002000u;

// Window flags (64-bit).
constexpr SDL_WindowFlags SDL_WINDOW_FULLSCREEN = 0x0000000000000001ull;
constexpr SDL_WindowFlags SDL_WINDOW_OPENGL = 0x0000000000000002ull;
constexpr SDL_WindowFlags SDL_WINDOW_HIDDEN = 0x0000000000000008ull;
constexpr SDL_WindowFlags SDL_WINDOW_RESIZABLE = 0x0000000000000020ull;
constexpr SDL_WindowFlags SDL_WINDOW_HIGH_PIXEL_DENSITY = 0x0000000000002000ull;

// SDL_GLAttr values (SDL3 dropped SDL2's CONTEXT_EGL, so the context attributes moved down by one).
enum SDL_GLAttr : int {
  // The values are spelled out because the attributes in between are not declared; counting on
  // from the previous name would give wrong numbers.
  SDL_GL_DOUBLEBUFFER = 5,
  SDL_GL_DEPTH_SIZE = 6,
  SDL_GL_STENCIL_SIZE = 7,
  SDL_GL_CONTEXT_MAJOR_VERSION = 17,
  SDL_GL_CONTEXT_MINOR_VERSION = 18,
  SDL_GL_CONTEXT_FLAGS = 19,
  SDL_GL_CONTEXT_PROFILE_MASK = 20,
};
constexpr int SDL_GL_CONTEXT_PROFILE_CORE = 0x0001;

// Audio.
using SDL_AudioFormat = int;  // a C enum: int-sized
// The low byte is the sample size in bits, 0x10 for 16 and 0x20 for 32. 0x8000 marks signed
// samples and 0x100 floating point.
constexpr SDL_AudioFormat SDL_AUDIO_S16LE = 0x8010;
constexpr SDL_AudioFormat SDL_AUDIO_F32LE = 0x8120;
constexpr SDL_AudioDeviceID SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK = 0xFFFFFFFFu;
struct SDL_AudioSpec {
  SDL_AudioFormat format;
  int channels;
  int freq;
};
static_assert(sizeof(SDL_AudioSpec) == 12, "SDL_AudioSpec is three ints");
static_assert(offsetof(SDL_AudioSpec, freq) == 8, "SDL_AudioSpec field order");
using SDL_AudioStreamCallback = void (*)(void* userdata, SDL_AudioStream* stream, int additional_amount,
                                         int total_amount);

// Keys.
constexpr SDL_Keycode SDLK_RETURN = 0x0000000Du;
constexpr SDL_Keycode SDLK_F11 = 0x40000044u;  // scancode 68 | the scancode-mask bit
constexpr SDL_Keymod SDL_KMOD_LALT = 0x0100;
constexpr SDL_Keymod SDL_KMOD_RALT = 0x0200;
// Test this with a bitwise and: either Alt key sets one of the two bits, while an equality test
// would ask for both and no other modifier.
constexpr SDL_Keymod SDL_KMOD_ALT = SDL_KMOD_LALT | SDL_KMOD_RALT;

// Gamepad buttons and axes (SDL_GamepadButton, SDL_GamepadAxis: C enums, int-sized).
enum : int {
  SDL_GAMEPAD_BUTTON_SOUTH = 0,
  SDL_GAMEPAD_BUTTON_EAST = 1,
  SDL_GAMEPAD_BUTTON_WEST = 2,
  SDL_GAMEPAD_BUTTON_NORTH = 3,
  SDL_GAMEPAD_BUTTON_BACK = 4,
  SDL_GAMEPAD_BUTTON_GUIDE = 5,
  SDL_GAMEPAD_BUTTON_START = 6,
  SDL_GAMEPAD_BUTTON_LEFT_STICK = 7,
  SDL_GAMEPAD_BUTTON_RIGHT_STICK = 8,
  SDL_GAMEPAD_BUTTON_LEFT_SHOULDER = 9,
  SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER = 10,
  SDL_GAMEPAD_BUTTON_DPAD_UP = 11,
  SDL_GAMEPAD_BUTTON_DPAD_DOWN = 12,
  SDL_GAMEPAD_BUTTON_DPAD_LEFT = 13,
  SDL_GAMEPAD_BUTTON_DPAD_RIGHT = 14,
};
enum : int {
  // Sticks run from -32768 to 32767, triggers from 0 to 32767.
  SDL_GAMEPAD_AXIS_LEFTX = 0,
  SDL_GAMEPAD_AXIS_LEFTY = 1,
  SDL_GAMEPAD_AXIS_RIGHTX = 2,
  SDL_GAMEPAD_AXIS_RIGHTY = 3,
  SDL_GAMEPAD_AXIS_LEFT_TRIGGER = 4,
  SDL_GAMEPAD_AXIS_RIGHT_TRIGGER = 5,
};

// Event types.
enum : uint32_t {
  // A selection of SDL's event types. The queue delivers others as well, so a handler must ignore
  // values it does not know.
  SDL_EVENT_QUIT = 0x100,
  SDL_EVENT_WINDOW_SHOWN = 0x202,
  SDL_EVENT_WINDOW_FOCUS_GAINED = 0x20E,
  SDL_EVENT_WINDOW_FOCUS_LOST = 0x20F,
  SDL_EVENT_WINDOW_CLOSE_REQUESTED = 0x210,
  SDL_EVENT_KEY_DOWN = 0x300,
  SDL_EVENT_KEY_UP = 0x301,
  SDL_EVENT_GAMEPAD_AXIS_MOTION = 0x650,
  SDL_EVENT_GAMEPAD_BUTTON_DOWN = 0x651,
  SDL_EVENT_GAMEPAD_BUTTON_UP = 0x652,
  SDL_EVENT_GAMEPAD_ADDED = 0x653,
  SDL_EVENT_GAMEPAD_REMOVED = 0x654,
};

// The other event records begin with these same three fields, so type can be read through any
// member of the union.
struct SDL_CommonEvent {
  uint32_t type;
  uint32_t reserved;
  uint64_t timestamp;
};
struct SDL_WindowEvent {
  uint32_t type;
  uint32_t reserved;
  uint64_t timestamp;
  SDL_WindowID windowID;
  int32_t data1;
  int32_t data2;
};
// The fields end at byte 38, and the 8-byte alignment of timestamp pads the record to 40.
struct SDL_KeyboardEvent {
  uint32_t type;
  uint32_t reserved;
  uint64_t timestamp;
  SDL_WindowID windowID;
  uint32_t which;
  int scancode;  // SDL_Scancode, a C enum
  SDL_Keycode key;
  SDL_Keymod mod;
  uint16_t raw;
  bool down;
  bool repeat;
};
// which is the joystick instance ID, the value OpenGamepad takes and GetGamepadID returns.
struct SDL_GamepadDeviceEvent {
  uint32_t type;
  uint32_t reserved;
  uint64_t timestamp;
  SDL_JoystickID which;
};
// The padding member sets the size to the 128 bytes SDL uses. Without it the union would be 40
// bytes, and PollEvent could write past the event that sdl3_pump keeps on its stack.
union SDL_Event {
  uint32_t type;
  SDL_CommonEvent common;
  SDL_WindowEvent window;
  SDL_KeyboardEvent key;
  SDL_GamepadDeviceEvent gdevice;
  uint8_t padding[128];
};

static_assert(sizeof(SDL_Event) == 128, "SDL_Event is 128 bytes");
static_assert(alignof(SDL_Event) == 8, "SDL_Event is 8-aligned");
static_assert(offsetof(SDL_CommonEvent, timestamp) == 8, "event header layout");
static_assert(offsetof(SDL_WindowEvent, windowID) == 16 && offsetof(SDL_WindowEvent, data2) == 24,
              "SDL_WindowEvent layout");
static_assert(sizeof(SDL_WindowEvent) == 32, "SDL_WindowEvent size");
static_assert(offsetof(SDL_KeyboardEvent, which) == 20 && offsetof(SDL_KeyboardEvent, scancode) == 24 &&
                  offsetof(SDL_KeyboardEvent, key) == 28 && offsetof(SDL_KeyboardEvent, mod) == 32 &&
                  offsetof(SDL_KeyboardEvent, raw) == 34 && offsetof(SDL_KeyboardEvent, down) == 36 &&
                  offsetof(SDL_KeyboardEvent, repeat) == 37,
              "SDL_KeyboardEvent layout");
static_assert(sizeof(SDL_KeyboardEvent) == 40, "SDL_KeyboardEvent size");
static_assert(offsetof(SDL_GamepadDeviceEvent, which) == 16 && sizeof(SDL_GamepadDeviceEvent) == 24,
              "SDL_GamepadDeviceEvent layout");
// The entry points return bool directly and the keyboard state is an array of them, so the size
// has to agree with the library's.
static_assert(sizeof(bool) == 1, "SDL3 returns C99 bool");
