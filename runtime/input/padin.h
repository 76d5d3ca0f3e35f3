// Pad input from gamepads and keyboard.
#pragma once
#include <cstdint>

// One pad's state for one vblank: button word (bit set = pressed) and the four stick bytes.
struct PadFrame {
  uint16_t buttons;
  uint8_t lx, ly, rx, ry;
};
static_assert(sizeof(PadFrame) == 6);

constexpr PadFrame PAD_NEUTRAL = {0, 0x80, 0x80, 0x80, 0x80};

// The input settings.
struct PadinConfig {
  int gamepad;
  int keyboard;
  int background;
  int deadzone;
  int trigger;
  int rumble;
  int pad2;
  int virtual_only;
  uint16_t keys[24][2];
};
static_assert(sizeof(PadinConfig) == 128);

// One `--set input.*` setting: the field it writes and the value, applied when the step is installed.
using PadinField = int* (*)(PadinConfig* config);
struct PadinSetting {
  PadinField field;
  int value;
};
constexpr int PADIN_MAX_SETTINGS = 16;
extern int g_nin;
extern PadinSetting g_in[PADIN_MAX_SETTINGS];

using PadinKeyFn = int (*)(void* user, int scancode);

int sp_input_set(const char* text);
void padin_config_default(PadinConfig* config);
void padin_configure(const PadinConfig* config, PadinKeyFn key_fn, void* key_user);
// Fills both players' frames; 1 when player 2 has a gamepad.
int padin_poll2(int focused, PadFrame frames[2]);
void padin_rumble(int player, int small, int large);
void padin_rumble_off();

// Player 1's frame alone (player 2's gamepad is still assigned and read).
void padin_poll(int focused, PadFrame* frame);
// Name of player 1's (or port `player`'s, 0 or 1) gamepad cut to length - 1 characters; 1 when
// that player has a gamepad.
int padin_gamepad(char* buffer, int length);
int padin_gamepad_n(int player, char* buffer, int length);
// Rumble commands sent to port `player`'s gamepads so far.
int padin_rumble_calls(int player);
// Stops rumble, closes both gamepads and SDL's gamepad subsystem.
void padin_shutdown();
// Every module state back to its start, without touching SDL (tests).
void padin_reset_for_test();
