/*
 * Turns SDL gamepads and keyboard keys into a button word and four stick bytes for two players.
 * padin_poll2 drives it: it installs the default settings if none were given, brings SDL up on
 * first need, pumps events, gives free gamepads to empty slots, reads each slot and lays the
 * keyboard over player 1. The settings, the two slots and the SDL state are shared by the
 * functions here, and the event handler changes the slots during the pump. Rumble goes the other
 * way, through the same slots, and depends on what the last poll decided about reading.
 */
#include "runtime/input/padin.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/boot/setting.h"
#include "runtime/log/log.h"
#include "runtime/sdl3/sdl3.h"

namespace {
// Console pad button bits.
enum : uint16_t {
  BTN_L2 = 1u << 0,
  BTN_R2 = 1u << 1,
  BTN_L1 = 1u << 2,
  BTN_R1 = 1u << 3,
  BTN_TRIANGLE = 1u << 4,
  BTN_CIRCLE = 1u << 5,
  BTN_CROSS = 1u << 6,
  BTN_SQUARE = 1u << 7,
  BTN_SELECT = 1u << 8,
  BTN_L3 = 1u << 9,
  BTN_R3 = 1u << 10,
  BTN_START = 1u << 11,
  BTN_UP = 1u << 12,
  BTN_RIGHT = 1u << 13,
  BTN_DOWN = 1u << 14,
  BTN_LEFT = 1u << 15,
};

// Lowers a trigger's release point and a stick's fall-back radius below the press point, so a
// value that hovers at the edge does not flicker.
constexpr int HYSTERESIS = 655;
// An unchanged rumble is renewed every 15th vblank; each command lasts 500 ms.
constexpr int RUMBLE_RENEW = 14;
constexpr uint32_t RUMBLE_MS = 500;

struct KeyName {
  const char* name;
  uint16_t scancode;
};
// Key names of the default mapping and their SDL scancodes.
const KeyName padin_keys[] = {
    {"A", 4}, {"B", 5}, {"C", 6}, {"D", 7}, {"E", 8}, {"F", 9}, {"G", 10}, {"H", 11}, {"I", 12},
    {"J", 13}, {"K", 14}, {"L", 15}, {"M", 16}, {"N", 17}, {"O", 18}, {"P", 19}, {"Q", 20},
    {"R", 21}, {"S", 22}, {"T", 23}, {"U", 24}, {"V", 25}, {"W", 26}, {"X", 27}, {"Y", 28},
    {"Z", 29}, {"1", 30}, {"2", 31}, {"3", 32}, {"4", 33}, {"5", 34}, {"6", 35}, {"7", 36},
    {"8", 37}, {"9", 38}, {"0", 39}, {"Return", 40}, {"Escape", 41}, {"Backspace", 42},
    {"Tab", 43}, {"Space", 44}, {"Minus", 45}, {"Equals", 46}, {"LeftBracket", 47},
    {"RightBracket", 48}, {"Backslash", 49}, {"Semicolon", 51}, {"Apostrophe", 52},
    {"Grave", 53}, {"Comma", 54}, {"Period", 55}, {"Slash", 56}, {"CapsLock", 57},
    {"Insert", 73}, {"Home", 74}, {"PageUp", 75}, {"Delete", 76}, {"End", 77}, {"PageDown", 78},
    {"Right", 79}, {"Left", 80}, {"Down", 81}, {"Up", 82}, {"KPDivide", 84}, {"KPMultiply", 85},
    {"KPMinus", 86}, {"KPPlus", 87}, {"KP1", 89}, {"KP2", 90}, {"KP3", 91}, {"KP4", 92},
    {"KP5", 93}, {"KP6", 94}, {"KP7", 95}, {"KP8", 96}, {"KP9", 97}, {"KP0", 98},
    {"KPPeriod", 99}, {"LCtrl", 224}, {"LShift", 225}, {"LAlt", 226}, {"RCtrl", 228},
    {"RShift", 229}, {"RAlt", 230},
};
static_assert(sizeof padin_keys / sizeof padin_keys[0] == 84, "84 key names");

// Default keys per action: the 16 buttons in bit order, then left stick up/down/left/right and
// right stick up/down/left/right.
const char* const padin_actions[24] = {
    "1", "2", "Q", "W", "S", "X", "Z", "A", "Backspace", "E", "R", "Return", "Up", "Right", "Down",
    "Left", "I", "K", "J", "L", "none", "none", "none", "none",
};

// One player's gamepad with the state that must survive between polls. A null gamepad marks the
// slot as empty.
struct Slot {
  SDL_Gamepad* gamepad;
  SDL_JoystickID id;
  // Results of the previous poll; trigger_held and read_stick need them to choose between the
  // press and the release threshold.
  int left_active, right_active, l2_held, r2_held;
  // Whether the last poll was allowed to read gamepads; padin_rumble sends zero strength while it
  // is 0.
  int reading;
  uint16_t rumble_low, rumble_high;
  int rumble_repeat;
};

PadinConfig cfg;
bool cfg_set = false;
PadinKeyFn key_fn = nullptr;
void* key_user = nullptr;
int sdl_state = 0;  // 0 not tried, -1 failed, 1 gamepad subsystem up
// True once the gamepad list has been scanned. Clearing it makes the next usable poll scan again.
bool rescan = false;
Slot slots[2];
int rumble_n[2];

bool equal_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // The loop ends at the shorter string's end, so this holds just when both ended together: "KP1"
  // does not match "KP".
  return *a == *b;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The slot must hold an open gamepad. What was sent is remembered so that padin_rumble can
// recognise a repeat, and stop commands count in rumble_n too.
void send_rumble(int p, uint16_t low, uint16_t high) {
  Slot& s = slots[p];
  sdl3.RumbleGamepad(s.gamepad, low, high, (low || high) ? RUMBLE_MS : 0);
  s.rumble_low = low;
  s.rumble_high = high;
  s.rumble_repeat = 0;
  ++rumble_n[p];
}

// Stops a rumble still running on a connected gamepad.
void stop_rumble(int p) {
  Slot& s = slots[p];
  if (s.gamepad && (s.rumble_low || s.rumble_high) && sdl3.GamepadConnected(s.gamepad)) send_rumble(p, 0, 0);
}

// The rumble stops first because that needs the open handle. Clearing the slot also drops the held
// and rumble state, so the next gamepad starts fresh; an empty slot is simply cleared again.
void close_slot(int p) {
  stop_rumble(p);
  Slot& s = slots[p];
  if (s.gamepad) {
    sdl3.CloseGamepad(s.gamepad);
    plat_log("padin: player %d gamepad %u closed", p + 1, s.id);
  }
  s = Slot{};
}

// Runs while events are pumped. A removal frees the slot that holds that id, and both kinds of
// event ask for a new scan, which padin_poll2 does after the pump.
void pad_event(const SDL_Event* ev) {
  if (sdl_state != 1) return;
  if (ev->type == SDL_EVENT_GAMEPAD_ADDED) {
    rescan = false;
  } else if (ev->type == SDL_EVENT_GAMEPAD_REMOVED) {
    for (int p = 0; p < 2; ++p)
      if (slots[p].gamepad && slots[p].id == ev->gdevice.which) {
        close_slot(p);
        break;
      }
    rescan = false;
  }
}

int sdl_load() {
  if (sdl_state != 0) return sdl_state > 0 ? 1 : 0;
  // Marked as failed before trying, so a missing library or a failed start is not tried again on
  // each poll.
  sdl_state = -1;
  if (!sdl3_load()) {
    plat_log("padin: SDL3 unavailable - keyboard only");
    return 0;
  }
  // Set before the subsystem starts. SDL then reports gamepads without window focus too, and
  // padin_poll2 applies the background setting itself.
  sdl3.SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  if (!sdl3.InitSubSystem(SDL_INIT_GAMEPAD)) {
    plat_log("padin: SDL_InitSubSystem(GAMEPAD) failed: %s - keyboard only", sdl3.GetError());
    return 0;
  }
  sdl_state = 1;
  rescan = false;
  sdl3_add_handler(pad_event);
  // SDL packs its version in decimal: 3002010 splits into 3, 2 and 10.
  const int v = sdl3.GetVersion();
  plat_log("padin: SDL %d.%d.%d gamepad input ready", v / 1000000, v / 1000 % 1000, v % 1000);
  return 1;
}

// Keeps one gamepad from serving both players.
bool held_elsewhere(SDL_JoystickID id) {
  for (const Slot& s : slots)
    if (s.gamepad && s.id == id) return true;
  return false;
}

// Takes the first gamepad from index `from` on that passes the filters and opens. If none does,
// the slot stays empty until the next scan.
void assign(int p, const SDL_JoystickID* ids, int n, int from) {
  for (int i = from; i < n; ++i) {
    if (cfg.virtual_only && !sdl3.IsJoystickVirtual(ids[i])) continue;
    if (held_elsewhere(ids[i])) continue;
    SDL_Gamepad* g = sdl3.OpenGamepad(ids[i]);
    if (!g) continue;
    slots[p].gamepad = g;
    slots[p].id = ids[i];
    const char* name = sdl3.GetGamepadName(g);
    plat_log("padin: player %d gamepad %u open: %s", p + 1, ids[i], name ? name : "?");
    return;
  }
}

void rescan_gamepads() {
  // Set before listing, so that an empty or failed list is not fetched again on each poll.
  rescan = true;
  int n = 0;
  SDL_JoystickID* ids = sdl3.GetGamepads(&n);
  if (!ids) return;
  // The setting counts from 1: 3 starts at index 2, while 1 starts at index 0. Earlier gamepads
  // are not tried for player 1.
  if (!slots[0].gamepad) assign(0, ids, n, cfg.gamepad >= 2 ? cfg.gamepad - 1 : 0);
  // Player 2 comes second and starts at index 0. With the setting at 2 and two gamepads, player 1
  // takes index 1 and player 2 gets index 0.
  if (cfg.pad2 && !slots[1].gamepad) assign(1, ids, n, 0);
  // SDL hands the list over to the caller, so it is released here with SDL's own free.
  sdl3.free(ids);
}

// Shifts the signed range up and keeps the high byte: -32768 gives 0x00, 0 gives 0x80 and 32767
// gives 0xFF.
uint8_t axis_byte(int16_t v) { return static_cast<uint8_t>((static_cast<int>(v) + 32768) >> 8); }

// With the trigger setting at 25 the press point is 25 * 32767 / 100 = 8191. Once held, the
// trigger stays held down to 7536.
bool trigger_held(int16_t value, int* held) {
  int threshold = cfg.trigger * 32767 / 100;
  // A trigger at rest reads 0; the release point must stay above it or the button never lets go.
  if (*held) threshold = threshold - HYSTERESIS > 0 ? threshold - HYSTERESIS : 1;
  *held = value >= threshold ? 1 : 0;
  return *held != 0;
}

// The dead zone is a circle, tested on squared lengths to avoid a root. A deadzone of 13 gives a
// radius of 4259 to leave rest and 3604 to stay active. Outside it the raw position is passed on
// without rescaling.
void read_stick(int16_t x, int16_t y, int* active, uint8_t* bx, uint8_t* by) {
  const int64_t d = static_cast<int64_t>(cfg.deadzone) * 32767 / 100;
  // Two squares of 32768 add up to 2^31, one more than a 32-bit int holds, hence the 64-bit sum.
  const int64_t m = static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y;
  if (cfg.deadzone == 0) {
    *active = 1;
  } else if (!*active) {
    *active = m > d * d ? 1 : 0;
  } else {
    const int64_t r = d - HYSTERESIS > 0 ? d - HYSTERESIS : 0;
    *active = m >= r * r ? 1 : 0;
  }
  *bx = *active ? axis_byte(x) : 0x80;
  *by = *active ? axis_byte(y) : 0x80;
}

void read_slot(Slot& s, PadFrame* f) {
  struct Map {
    int sdl;
    uint16_t bit;
  };
  // SDL names the face buttons by position, so the mapping follows where a button sits and not the
  // letter printed on it.
  static const Map k_buttons[] = {
      {SDL_GAMEPAD_BUTTON_SOUTH, BTN_CROSS},
      {SDL_GAMEPAD_BUTTON_EAST, BTN_CIRCLE},
      {SDL_GAMEPAD_BUTTON_WEST, BTN_SQUARE},
      {SDL_GAMEPAD_BUTTON_NORTH, BTN_TRIANGLE},
      {SDL_GAMEPAD_BUTTON_BACK, BTN_SELECT},
      {SDL_GAMEPAD_BUTTON_START, BTN_START},
      {SDL_GAMEPAD_BUTTON_LEFT_STICK, BTN_L3},
      {SDL_GAMEPAD_BUTTON_RIGHT_STICK, BTN_R3},
      {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, BTN_L1},
      {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, BTN_R1},
      {SDL_GAMEPAD_BUTTON_DPAD_UP, BTN_UP},
      {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, BTN_RIGHT},
      {SDL_GAMEPAD_BUTTON_DPAD_DOWN, BTN_DOWN},
      {SDL_GAMEPAD_BUTTON_DPAD_LEFT, BTN_LEFT},
  };
  uint16_t b = 0;
  for (const Map& m : k_buttons)
    if (sdl3.GetGamepadButton(s.gamepad, m.sdl)) b |= m.bit;
  // SDL reports the triggers as axes, so these two bits come from a threshold instead of the
  // button table.
  if (trigger_held(sdl3.GetGamepadAxis(s.gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER), &s.l2_held)) b |= BTN_L2;
  if (trigger_held(sdl3.GetGamepadAxis(s.gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER), &s.r2_held)) b |= BTN_R2;
  f->buttons = b;
  read_stick(sdl3.GetGamepadAxis(s.gamepad, SDL_GAMEPAD_AXIS_LEFTX), sdl3.GetGamepadAxis(s.gamepad, SDL_GAMEPAD_AXIS_LEFTY),
             &s.left_active, &f->lx, &f->ly);
  read_stick(sdl3.GetGamepadAxis(s.gamepad, SDL_GAMEPAD_AXIS_RIGHTX), sdl3.GetGamepadAxis(s.gamepad, SDL_GAMEPAD_AXIS_RIGHTY),
             &s.right_active, &f->rx, &f->ry);
}

// An action has up to two keys, and a scancode of 0 marks an unused entry. key_fn must not be null
// here; padin_poll2 checks it before calling apply_keyboard.
bool action_down(int action) {
  for (uint16_t sc : cfg.keys[action])
    if (sc && key_fn(key_user, sc)) return true;
  return false;
}

// Keys of one stick axis: the positive direction (right, down) wins over the negative one.
void key_axis(int negative, int positive, uint8_t* value) {
  // With neither key down the byte is left alone, so the gamepad's stick position shows through.
  if (action_down(positive))
    *value = 0xFF;
  else if (action_down(negative))
    *value = 0x00;
}

// Buttons are added to those of the gamepad. Action numbers 0 to 15 are also bit numbers: action
// 6, by default the Z key, sets 1 << 6, which is BTN_CROSS.
void apply_keyboard(PadFrame* f) {
  for (int a = 0; a < 16; ++a)
    if (action_down(a)) f->buttons = static_cast<uint16_t>(f->buttons | (1u << a));
  key_axis(16, 17, &f->ly);
  key_axis(18, 19, &f->lx);
  key_axis(20, 21, &f->ry);
  key_axis(22, 23, &f->rx);
}

// ---- `--set input.*` field selectors ----
int* f_gamepad(PadinConfig* c) { return &c->gamepad; }
int* f_keyboard(PadinConfig* c) { return &c->keyboard; }
int* f_background(PadinConfig* c) { return &c->background; }
int* f_pad2(PadinConfig* c) { return &c->pad2; }
int* f_deadzone(PadinConfig* c) { return &c->deadzone; }
int* f_trigger(PadinConfig* c) { return &c->trigger; }
int* f_rumble(PadinConfig* c) { return &c->rumble; }
}  // namespace

// Queues a setting in g_in without touching cfg. It returns 1 when queued, and 0 for null text, an
// unknown key, an empty or non-numeric value, one above INT_MAX, or a full list.
int sp_input_set(const char* text) {
  static const struct {
    const char* key;
    PadinField field;
  } k_fields[] = {
      {"input.gamepad", f_gamepad}, {"input.keyboard", f_keyboard}, {"input.background", f_background},
      {"input.pad2", f_pad2},       {"input.deadzone", f_deadzone}, {"input.trigger", f_trigger},
      {"input.rumble", f_rumble},
  };
  if (!text) return 0;
  PadinField field = nullptr;
  const char* v = nullptr;
  for (const auto& f : k_fields)
    if ((v = sp_setting_value(text, f.key))) {
      field = f.field;
      break;
    }
  if (!field || !*v) return 0;
  long long value = 0;
  // Digits alone are accepted, so a sign or a space rejects the value. Testing the limit after
  // each digit also keeps `value` itself from overflowing.
  for (; *v; ++v) {
    if (*v < '0' || *v > '9') return 0;
    value = value * 10 + (*v - '0');
    if (value > INT_MAX) return 0;  // would not fit the field
  }
  if (g_nin >= PADIN_MAX_SETTINGS) return 0;
  g_in[g_nin++] = PadinSetting{field, static_cast<int>(value)};
  return 1;
}

void padin_config_default(PadinConfig* config) {
  std::memset(config, 0, sizeof *config);
  config->gamepad = 1;
  config->keyboard = 1;
  config->background = 1;
  config->deadzone = 13;
  config->trigger = 25;
  config->rumble = 100;
  config->pad2 = 1;
  config->virtual_only = 0;
  for (int a = 0; a < 24; ++a) {
    int found = 0;
    const char* p = padin_actions[a];
    // Reads up to two key names per action, split at blanks, tabs or commas. Unknown names are
    // passed over, and unused entries keep the 0 from the memset.
    while (*p && found < 2) {
      while (*p == ' ' || *p == '\t' || *p == ',') ++p;
      const char* start = p;
      while (*p && *p != ' ' && *p != '\t' && *p != ',') ++p;
      char token[32];
      const size_t len = static_cast<size_t>(p - start);
      if (!len || len >= sizeof token) continue;
      std::memcpy(token, start, len);
      token[len] = 0;
      if (equal_nocase(token, "none")) continue;
      for (const KeyName& k : padin_keys)
        if (equal_nocase(token, k.name)) {
          config->keys[a][found++] = k.scancode;
          break;
        }
    }
  }
}

void padin_configure(const PadinConfig* config, PadinKeyFn fn, void* user) {
  const PadinConfig previous = cfg;
  cfg = *config;
  cfg_set = true;
  cfg.deadzone = clamp(cfg.deadzone, 0, 90);
  // At least 1, since a threshold of 0 would count a trigger at rest as pressed.
  cfg.trigger = clamp(cfg.trigger, 1, 100);
  key_fn = fn;
  key_user = user;
  // These two settings decide which gamepad goes to whom, so both slots are emptied and the next
  // poll assigns them anew.
  if (sdl_state == 1 && (cfg.gamepad != previous.gamepad || cfg.virtual_only != previous.virtual_only)) {
    close_slot(0);
    close_slot(1);
  }
  rescan = false;
}

int padin_poll2(int focused, PadFrame frames[2]) {
  if (!cfg_set) {
    PadinConfig d;
    padin_config_default(&d);
    // Passes the current key function back in, because padin_configure overwrites it.
    padin_configure(&d, key_fn, key_user);
  }
  // With the gamepad setting at 0, SDL is not loaded from here at all.
  const bool usable = cfg.gamepad != 0 && sdl_load();
  if (usable) {
    sdl3_pump();
    // Checked after the pump, so a gamepad found disconnected frees its slot before the scan below
    // fills empty ones.
    for (int p = 0; p < 2; ++p)
      if (slots[p].gamepad && !sdl3.GamepadConnected(slots[p].gamepad)) {
        close_slot(p);
        rescan = false;
      }
    if (!cfg.pad2 && slots[1].gamepad) close_slot(1);
    if (!rescan) rescan_gamepads();
  }
  for (int p = 0; p < 2; ++p) {
    Slot& s = slots[p];
    s.reading = usable && (cfg.background || focused) ? 1 : 0;
    frames[p] = PAD_NEUTRAL;
    if (s.reading && s.gamepad) {
      read_slot(s, &frames[p]);
    } else {
      // Without a reading the thresholds start over, so a half-pulled trigger is not taken as
      // still held when reading resumes.
      s.left_active = s.right_active = s.l2_held = s.r2_held = 0;
    }
  }
  // Keys need focus even when the background setting lets gamepads work without it.
  if (focused && key_fn && cfg.keyboard) apply_keyboard(&frames[0]);
  return cfg.pad2 && slots[1].gamepad ? 1 : 0;
}

void padin_poll(int focused, PadFrame* frame) {
  PadFrame frames[2];
  padin_poll2(focused, frames);
  *frame = frames[0];
}

void padin_rumble(int player, int small, int large) {
  if (player < 0 || player > 1 || sdl_state != 1 || !slots[player].gamepad) return;
  Slot& s = slots[player];
  const int pct = clamp(cfg.rumble, 0, 100);
  uint16_t low = 0, high = 0;
  if (cfg.rumble > 0 && s.reading) {
    // Scales a byte to 16 bits by 257: strength 255 at 100 percent gives 65535, and at 50 percent
    // 32767. The small motor has no strength, just on or off.
    low = static_cast<uint16_t>((large & 0xFF) * pct * 257 / 100);
    high = small ? static_cast<uint16_t>(pct * 65535 / 100) : 0;
  }
  // A repeated stop is dropped. A repeated non-zero rumble is counted for 14 calls and sent again
  // on the 15th, before the timed command runs out.
  if (low == s.rumble_low && high == s.rumble_high) {
    if (!low && !high) return;
    if (s.rumble_repeat < RUMBLE_RENEW) {
      ++s.rumble_repeat;
      return;
    }
  }
  send_rumble(player, low, high);
}

void padin_rumble_off() {
  if (sdl_state != 1) return;
  for (int p = 0; p < 2; ++p) stop_rumble(p);
}

// The buffer may be null when the caller just wants to know whether a gamepad is there. Without
// one, a usable buffer gets an empty string.
int padin_gamepad_n(int player, char* buffer, int length) {
  if (player < 0 || player > 1 || !slots[player].gamepad) {
    if (buffer && length > 0) buffer[0] = 0;
    return 0;
  }
  if (buffer && length > 0) {
    const char* name = sdl3.GetGamepadName(slots[player].gamepad);
    std::snprintf(buffer, static_cast<size_t>(length), "%s", name ? name : "?");
  }
  return 1;
}

int padin_gamepad(char* buffer, int length) { return padin_gamepad_n(0, buffer, length); }

int padin_rumble_calls(int player) { return player >= 0 && player < 2 ? rumble_n[player] : 0; }

void padin_shutdown() {
  if (sdl_state != 1) return;
  // Rumble and handles go before the subsystem that owns them. The state then returns to 0, so a
  // later poll can start SDL again.
  padin_rumble_off();
  close_slot(0);
  close_slot(1);
  sdl3.QuitSubSystem(SDL_INIT_GAMEPAD);
  sdl_state = 0;
  rescan = false;
}

void padin_reset_for_test() {
  cfg = PadinConfig{};
  cfg_set = false;
  key_fn = nullptr;
  key_user = nullptr;
  sdl_state = 0;
  rescan = false;
  slots[0] = slots[1] = Slot{};
  rumble_n[0] = rumble_n[1] = 0;
}
