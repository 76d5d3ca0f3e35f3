// Pad input: gamepads and keyboard to pad frames, assignment and hot-plug, rumble, input settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/input/padin.h"
#include "runtime/kernel/vsync.h"
#include "runtime/video/video.h"
#include "tests/support/vsync_offline.h"
#include "tests/support/fake_sdl3.h"
#include "tests/support/log_capture.h"

namespace {
FakeSdl3* g_fake = nullptr;

// Reports a key as up when no fake is installed or the scancode is outside its 512 keys, so it can
// be called at any point of a test.
int fake_key(void*, int scancode) { return g_fake && scancode >= 0 && scancode < 512 && g_fake->keys[scancode]; }

// Scancodes of the default keys used below.
constexpr int SC_Z = 29, SC_I = 12, SC_K = 14, SC_J = 13, SC_L = 15, SC_1 = 30, SC_RETURN = 40, SC_UP = 82;

// Buttons as four hex digits, then lx ly rx ry. A pad at rest reads 0000 80 80 80 80.
std::string hex(const PadFrame& p) {
  char s[32];
  std::snprintf(s, sizeof s, "%04x %02x %02x %02x %02x", p.buttons, p.lx, p.ly, p.rx, p.ry);
  return s;
}

// Fixture that runs padin on a fake SDL3. A test calls use() to build and configure the gamepads,
// sets their buttons and axes directly, then calls poll() to get the frames.
class Padin : public ::testing::Test {
 protected:
  void SetUp() override {
    padin_reset_for_test();
    g_nin = 0;
  }
  void TearDown() override {
    padin_reset_for_test();
    sdl3_reset_for_test(nullptr);
    g_nin = 0;
    g_fake = nullptr;
  }
  // The fake library with `n` gamepads listed (ids 11, 12, ...), configured with `settings`.
  FakeSdl3* use(int n, const std::vector<const char*>& settings = {}, const char* variant = "full") {
    g_fake = fake_sdl3_use(variant);
    g_fake->npads = n;
    for (int i = 0; i < n; ++i) {
      g_fake->pads[i].id = static_cast<SDL_JoystickID>(11 + i);
      g_fake->pads[i].present = 1;
      std::snprintf(g_fake->pads[i].name, sizeof g_fake->pads[i].name, "Pad %d", i + 1);
    }
    g_nin = 0;
    // sp_input_set appends to g_in. The values reach the config in the loop below, in stored order
    // over the defaults, so a repeated key ends with its last value. A refused setting fails the
    // test here.
    for (const char* s : settings) EXPECT_EQ(sp_input_set(s), 1) << s;
    PadinConfig c;
    padin_config_default(&c);
    for (int i = 0; i < g_nin; ++i) *g_in[i].field(&c) = g_in[i].value;
    padin_configure(&c, fake_key, nullptr);
    return g_fake;
  }
  static void push(FakeSdl3* f, uint32_t type, SDL_JoystickID which) {
    SDL_Event ev{};
    ev.gdevice.type = type;
    ev.gdevice.which = which;
    f->events[f->ev_tail++ % 64] = ev;
  }
  // Returns 1 while player 2 has a gamepad and 0 otherwise, whether or not player 1 has one.
  int poll(PadFrame out[2], int focused = 1) { return padin_poll2(focused, out); }
};

TEST_F(Padin, GamepadButtonsMapToConsoleBits) {
  const struct {
    int sdl;
    uint16_t bit;
  } cases[] = {
      {SDL_GAMEPAD_BUTTON_SOUTH, 0x0040},         {SDL_GAMEPAD_BUTTON_EAST, 0x0020},
      {SDL_GAMEPAD_BUTTON_WEST, 0x0080},          {SDL_GAMEPAD_BUTTON_NORTH, 0x0010},
      {SDL_GAMEPAD_BUTTON_BACK, 0x0100},          {SDL_GAMEPAD_BUTTON_START, 0x0800},
      {SDL_GAMEPAD_BUTTON_LEFT_STICK, 0x0200},    {SDL_GAMEPAD_BUTTON_RIGHT_STICK, 0x0400},
      {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0x0004}, {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0x0008},
      {SDL_GAMEPAD_BUTTON_DPAD_UP, 0x1000},       {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 0x2000},
      {SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0x4000},     {SDL_GAMEPAD_BUTTON_DPAD_LEFT, 0x8000},
      {SDL_GAMEPAD_BUTTON_GUIDE, 0x0000},         {15, 0x0000},
  };
  FakeSdl3* f = use(1);
  PadFrame out[2];
  // One button is down at a time and the whole word is compared, so a stray second bit fails. The
  // guide button and index 15 map to no bit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sdl);
    f->pads[0].buttons[c.sdl] = true;
    poll(out);
    EXPECT_EQ(out[0].buttons, c.bit);
    f->pads[0].buttons[c.sdl] = false;
  }
}

TEST_F(Padin, TriggersAndSticksFollowThresholdsWithHysteresis) {
  // Each row is one vblank of axis values; the defaults put triggers at 8191 / 7536 and the
  // stick radius at 4259 / 3604.
  const struct {
    int16_t ltrig, lx, ly, ry;
    const char* want;
  } steps[] = {
      {8190, 4259, 0, 0, "0000 80 80 80 80"},           // just below both press points
      {8191, 4260, 0, 0, "0001 90 80 80 80"},           // L2 pressed, left stick wakes
      {7600, 3604, 0, 0, "0001 8e 80 80 80"},           // both held by the lowered points
      {7535, 3603, 0, 0, "0000 80 80 80 80"},           // both fall back
      {0, 3000, 3000, 0, "0000 80 80 80 80"},           // radius 4242.6 < 4259: still at rest
      {0, 3100, 3000, -32768, "0000 8c 8b 80 00"},      // radius 4313.9 wakes; right stick alone
      {0, -32768, 32767, 0, "0000 00 ff 80 80"},        // the extremes
  };
  FakeSdl3* f = use(1);
  PadFrame out[2];
  int i = 0;
  // The rows share one gamepad and depend on their order, since the thresholds have memory. A
  // trigger at 7600 stays pressed after 8191 but would not press from rest. The fallback points
  // are 655 lower, 2 percent of 32767. Stick bytes are 128 plus the axis divided by 256, rounded
  // down: 4260 gives 128 + 16 = 0x90, and 3604 gives 128 + 14 = 0x8e.
  for (const auto& s : steps) {
    SCOPED_TRACE(i++);
    f->pads[0].axes[SDL_GAMEPAD_AXIS_LEFT_TRIGGER] = s.ltrig;
    f->pads[0].axes[SDL_GAMEPAD_AXIS_LEFTX] = s.lx;
    f->pads[0].axes[SDL_GAMEPAD_AXIS_LEFTY] = s.ly;
    f->pads[0].axes[SDL_GAMEPAD_AXIS_RIGHTY] = s.ry;
    poll(out);
    EXPECT_EQ(hex(out[0]), s.want);
  }
}

TEST_F(Padin, SettingsClampDeadZoneAndTrigger) {
  struct Case {
    std::vector<const char*> settings;
    int16_t trig, stick;
    uint16_t want_buttons;
    uint8_t want_lx;
  };
  // Percentages of 32767, with the fraction dropped: 90 percent is 29490, 1 percent is 327 and 50
  // percent is 16383. A stick has to exceed its radius, while a trigger presses on reaching its
  // point. Past the dead zone the byte is not rescaled: 29491 / 256 is 115, and 128 + 115 = 0xF3.
  const std::vector<Case> cases = {
      {{"input.deadzone=200"}, 0, 29490, 0, 0x80},        // acts as 90: radius 29490 stays at rest
      {{"input.deadzone=200"}, 0, 29491, 0, 0xF3},
      {{"input.deadzone=0"}, 0, 1, 0, 0x80},              // no dead zone: any value passes
      {{"input.deadzone=0"}, 0, 256, 0, 0x81},
      {{"input.trigger=0"}, 327, 0, 0x0001, 0x80},        // acts as 1: 327 presses
      {{"input.trigger=0"}, 326, 0, 0, 0x80},
      {{"input.trigger=100", "input.trigger=50"}, 16383, 0, 0x0001, 0x80},  // the later one wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings[0]) + " trig " + std::to_string(c.trig) + " stick " + std::to_string(c.stick));
    // Clears what the previous row left behind; a trigger still held would be judged by its lower
    // release point.
    padin_reset_for_test();
    FakeSdl3* f = use(1, c.settings);
    f->pads[0].axes[SDL_GAMEPAD_AXIS_LEFT_TRIGGER] = c.trig;
    f->pads[0].axes[SDL_GAMEPAD_AXIS_LEFTX] = c.stick;
    PadFrame out[2];
    poll(out);
    EXPECT_EQ(out[0].buttons, c.want_buttons);
    EXPECT_EQ(out[0].lx, c.want_lx);
  }
}

TEST_F(Padin, LowTriggerSettingStillReleases) {
  // With a press point below the hysteresis step the release point would sit at or under a
  // resting trigger's 0 and the button would never let go.
  for (const char* s : {"input.trigger=1", "input.trigger=2"}) {
    SCOPED_TRACE(s);
    padin_reset_for_test();
    FakeSdl3* f = use(1, {s});
    PadFrame out[2];
    f->pads[0].axes[SDL_GAMEPAD_AXIS_RIGHT_TRIGGER] = 32767;
    poll(out);
    EXPECT_EQ(out[0].buttons, 0x0002);
    // At 1 percent the press point is 327 and 327 - 655 is negative; at 2 percent it is 655 and
    // the difference is 0. Either way a resting 0 would count as held unless the release point is
    // kept above 0.
    f->pads[0].axes[SDL_GAMEPAD_AXIS_RIGHT_TRIGGER] = 0;
    poll(out);
    EXPECT_EQ(out[0].buttons, 0);
  }
}

TEST_F(Padin, KeyboardDrivesPlayerOneWhileFocused) {
  struct Case {
    const char* name;
    std::vector<const char*> settings;
    int focused;
    std::vector<int> keys;
    int pad_south;  // the gamepad's south button held too
    const char* want0;
  };
  // The button words add up from the keys: Z is cross 0x0040, 1 is L2 0x0001, Return is start
  // 0x0800 and Up is 0x1000, together 0x1841. Opposite stick keys do not cancel; one of them wins
  // at full deflection.
  const std::vector<Case> cases = {
      {"default keys", {}, 1, {SC_Z, SC_1, SC_RETURN, SC_UP}, 0, "1841 80 80 80 80"},
      {"left and right together: right wins", {}, 1, {SC_J, SC_L}, 0, "0000 ff 80 80 80"},
      {"up alone", {}, 1, {SC_I}, 0, "0000 80 00 80 80"},
      {"up and down together: down wins", {}, 1, {SC_I, SC_K}, 0, "0000 80 ff 80 80"},
      {"keys add to the gamepad's buttons", {}, 1, {SC_1}, 1, "0041 80 80 80 80"},
      {"unfocused: keys ignored, gamepad read", {}, 0, {SC_Z, SC_J}, 1, "0040 80 80 80 80"},
      {"unfocused, background off: nothing", {"input.background=0"}, 0, {SC_Z}, 1, "0000 80 80 80 80"},
      {"keyboard off", {"input.keyboard=0"}, 1, {SC_Z}, 0, "0000 80 80 80 80"},
      {"no gamepads: keyboard alone", {"input.gamepad=0"}, 1, {SC_Z}, 1, "0040 80 80 80 80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    padin_reset_for_test();
    FakeSdl3* f = use(1, c.settings);
    for (int k : c.keys) f->keys[k] = true;
    f->pads[0].buttons[SDL_GAMEPAD_BUTTON_SOUTH] = c.pad_south != 0;
    PadFrame out[2];
    // At most one gamepad is in use and player 1 has it, so the result is 0. Keys do not spill
    // over to player 2.
    EXPECT_EQ(poll(out, c.focused), 0);
    EXPECT_EQ(hex(out[0]), c.want0);
    EXPECT_EQ(hex(out[1]), "0000 80 80 80 80");
  }
}

TEST_F(Padin, AssignmentFollowsSettings) {
  struct Case {
    const char* name;
    std::vector<const char*> settings;
    int pads;
    int want_p2;
    uint16_t want_b1, want_b2;
    std::vector<int> want_opens;
    std::vector<std::string> want_log;
  };
  // South on the first gamepad gives 0x40 and east on the second gives 0x20, so the button words
  // tell which gamepad a player got. In the gamepad=3 row the setting counts from 1 and two are
  // listed, so player 1 has none.
  const std::vector<Case> cases = {
      {"two gamepads, two players", {}, 2, 1, 0x40, 0x20, {1, 1},
       {"padin: SDL 3.2.99 gamepad input ready", "padin: player 1 gamepad 11 open: Pad 1",
        "padin: player 2 gamepad 12 open: Pad 2"}},
      {"gamepad=3: player 1 skips two, player 2 takes the first", {"input.gamepad=3"}, 2, 1, 0, 0x40, {1, 0},
       {"padin: SDL 3.2.99 gamepad input ready", "padin: player 2 gamepad 11 open: Pad 1"}},
      {"pad2=0: the second stays closed", {"input.pad2=0"}, 2, 0, 0x40, 0, {1, 0},
       {"padin: SDL 3.2.99 gamepad input ready", "padin: player 1 gamepad 11 open: Pad 1"}},
      {"gamepad=0: SDL's gamepads never start", {"input.gamepad=0"}, 2, 0, 0, 0, {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    padin_reset_for_test();
    LogCapture log;
    FakeSdl3* f = use(c.pads, c.settings);
    f->pads[0].buttons[SDL_GAMEPAD_BUTTON_SOUTH] = true;
    f->pads[1].buttons[SDL_GAMEPAD_BUTTON_EAST] = true;
    PadFrame out[2];
    EXPECT_EQ(poll(out), c.want_p2);
    EXPECT_EQ(poll(out), c.want_p2);  // no second assignment
    EXPECT_EQ((std::vector<int>{f->pads[0].opens, f->pads[1].opens}), c.want_opens);
    EXPECT_EQ(log.lines(), c.want_log);
    EXPECT_EQ(out[0].buttons, c.want_b1);
    EXPECT_EQ(out[1].buttons, c.want_b2);
    EXPECT_EQ((f->init_mask & SDL_INIT_GAMEPAD) != 0, !c.want_log.empty());
  }
}

TEST_F(Padin, HotPlugClosesAndReassigns) {
  FakeSdl3* f = use(2);
  f->npads = 3;  // the third is not plugged in yet
  f->pads[2].id = 13;
  std::snprintf(f->pads[2].name, sizeof f->pads[2].name, "Pad 3");
  PadFrame out[2];
  // The first poll opens gamepads 11 and 12. The log capture starts after it, so the comparison at
  // the end covers just the changes.
  ASSERT_EQ(poll(out), 1);
  char name[8];
  ASSERT_EQ(padin_gamepad(name, sizeof name), 1);
  EXPECT_STREQ(name, "Pad 1");

  LogCapture log;
  // Player 1's gamepad is pulled: the removal event closes it, nothing else is free.
  f->pads[0].present = 0;
  // Held down on the pulled gamepad: a stale read would show up as 0040 in the frame.
  f->pads[0].buttons[SDL_GAMEPAD_BUTTON_SOUTH] = true;
  push(f, SDL_EVENT_GAMEPAD_REMOVED, 11);
  EXPECT_EQ(poll(out), 1);
  EXPECT_EQ(hex(out[0]), "0000 80 80 80 80");
  EXPECT_EQ(padin_gamepad(name, sizeof name), 0);
  EXPECT_EQ(f->pads[0].closes, 1);

  // A new one arrives: player 1 takes it, player 2 keeps its own.
  f->pads[2].present = 1;
  f->pads[2].buttons[SDL_GAMEPAD_BUTTON_NORTH] = true;
  push(f, SDL_EVENT_GAMEPAD_ADDED, 13);
  EXPECT_EQ(poll(out), 1);
  EXPECT_EQ(out[0].buttons, 0x0010);

  // Player 2's disappears without an event: found at the next poll.
  f->pads[1].present = 0;
  // No removal event is queued, so the poll has to notice the loss from the gamepad's own state.
  EXPECT_EQ(poll(out), 0);
  EXPECT_EQ(hex(out[1]), "0000 80 80 80 80");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"padin: player 1 gamepad 11 closed",
                                                   "padin: player 1 gamepad 13 open: Pad 3",
                                                   "padin: player 2 gamepad 12 closed"}));
}

TEST_F(Padin, FallbacksLeaveTheKeyboard) {
  struct Case {
    const char* variant;
    int fail_init;
    const char* line;
  };
  const Case cases[] = {
      {"partial", 0, "padin: SDL3 unavailable - keyboard only"},
      {"full", 1, "padin: SDL_InitSubSystem(GAMEPAD) failed: fake failure - keyboard only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    padin_reset_for_test();
    LogCapture log;
    g_fake = fake_sdl3_use(c.variant);
    g_fake->fail_init_gamepad = c.fail_init;
    g_fake->npads = 1;
    g_fake->pads[0].id = 11;
    g_fake->pads[0].present = 1;
    g_fake->keys[SC_Z] = true;
    PadinConfig cfg;
    padin_config_default(&cfg);
    padin_configure(&cfg, fake_key, nullptr);
    PadFrame out[2];
    EXPECT_EQ(poll(out), 0);
    EXPECT_EQ(poll(out), 0);  // never retried
    EXPECT_EQ(out[0].buttons, 0x0040);
    // Two polls must give one line; a retry would log a second. The present gamepad is left
    // unopened.
    EXPECT_EQ(log.starting("padin: "), std::vector<std::string>{c.line});
    EXPECT_EQ(g_fake->pads[0].opens, 0);
  }
}

TEST_F(Padin, RumbleRenewsHeldRequestsAndStopsAtOnce) {
  FakeSdl3* f = use(2);
  PadFrame out[2];
  const FakePad& p = f->pads[0];
  // A held request is sent again after 15 vblanks, about 250 ms at 60 a second. The request lasts
  // 500 ms, so the motor does not run out between renewals.
  for (int vb = 0; vb < 60; ++vb) {
    poll(out);
    padin_rumble(0, 1, 255);
  }
  EXPECT_EQ(p.rumbles, 4);  // vblanks 0, 15, 30, 45
  EXPECT_EQ(padin_rumble_calls(0), 4);
  // A motor byte is widened by 257, so 255 * 257 = 65535 fills the 16-bit range. The second
  // argument is on or off and drives the high-frequency motor; the third is the strength of the
  // low-frequency one.
  EXPECT_EQ(p.rumble_low, 65535);
  EXPECT_EQ(p.rumble_high, 65535);
  EXPECT_EQ(p.rumble_ms, 500);

  poll(out);
  padin_rumble(0, 0, 0);
  EXPECT_EQ(p.rumbles, 5);
  EXPECT_EQ(p.rumble_low, 0);
  EXPECT_EQ(p.rumble_ms, 0);
  padin_rumble(0, 0, 0);  // nothing to renew at rest
  EXPECT_EQ(p.rumbles, 5);
  EXPECT_EQ(f->pads[1].rumbles, 0);

  // Port 1 reaches the second gamepad; out-of-range ports reach nothing.
  padin_rumble(1, 0, 128);
  padin_rumble(2, 1, 255);
  padin_rumble(-1, 1, 255);
  EXPECT_EQ(f->pads[1].rumbles, 1);
  EXPECT_EQ(f->pads[1].rumble_low, 128 * 257);
  EXPECT_EQ(f->pads[1].rumble_high, 0);
  padin_rumble_off();
  EXPECT_EQ(f->pads[1].rumbles, 2);
  EXPECT_EQ(f->pads[1].rumble_low, 0);
  EXPECT_EQ(p.rumbles, 5);  // already at rest
}

TEST_F(Padin, RumbleScaledAndOnlyWhileRead) {
  struct Case {
    std::vector<const char*> settings;
    int focused;
    int want_low, want_high;
  };
  // The setting scales both motors in percent: at 50 the large one gives 200 * 50 * 257 / 100 =
  // 25700 and the small one 32767. 250 acts as 100. A want_low of -1 marks rows in which no call
  // may reach the gamepad.
  const std::vector<Case> cases = {
      {{"input.rumble=50"}, 1, 200 * 50 * 257 / 100, 50 * 65535 / 100},
      {{"input.rumble=250"}, 1, 200 * 257, 65535},
      {{"input.rumble=0"}, 1, -1, -1},
      {{"input.background=0"}, 0, -1, -1},  // not read while unfocused: no rumble
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings[0]);
    padin_reset_for_test();
    FakeSdl3* f = use(1, c.settings);
    PadFrame out[2];
    poll(out, c.focused);
    padin_rumble(0, 1, 200);
    if (c.want_low < 0) {
      EXPECT_EQ(f->pads[0].rumbles, 0);
    } else {
      EXPECT_EQ(f->pads[0].rumble_low, c.want_low);
      EXPECT_EQ(f->pads[0].rumble_high, c.want_high);
    }
  }
}

TEST_F(Padin, ClosingAGamepadStopsItsRumble) {
  FakeSdl3* f = use(1);
  PadFrame out[2];
  poll(out);
  padin_rumble(0, 1, 0);
  EXPECT_EQ(f->pads[0].rumbles, 1);
  padin_shutdown();
  // The second call is the stop that padin_shutdown sends for the motor still running.
  EXPECT_EQ(f->pads[0].rumbles, 2);
  EXPECT_EQ(f->pads[0].rumble_high, 0);
  EXPECT_EQ(f->pads[0].closes, 1);
  EXPECT_EQ(f->init_mask & SDL_INIT_GAMEPAD, 0u);
}

// The hooks in the next test capture nothing, so they write to its local log through this pointer.
// It must be set before the step runs.
std::vector<std::string>* g_step_log = nullptr;

TEST_F(Padin, VblankStepLatchesGamepadsAndSendsTheGamesMotorBytes) {
  FakeSdl3* f = use(2, {"input.keyboard=0"});
  f->pads[0].buttons[SDL_GAMEPAD_BUTTON_START] = true;
  f->pads[1].axes[SDL_GAMEPAD_AXIS_RIGHTX] = 32767;
  // Starts from the offline set and replaces the hooks this test watches or silences. d is a local
  // handed over by address, so sp_vsync_reset runs before it goes out of scope.
  VsyncDeps d = vsync_offline_deps();
  d.get_act = [](int port, uint8_t* act, uint8_t*) {
    act[0] = port == 0 ? 1 : 0;  // small motor on
    act[1] = port == 0 ? 0 : 0x80;  // large motor at half
    return 1;
  };
  d.sbx_vblank = [](uint32_t, uint32_t*) {};
  d.set_connected = [](int port, int c) { g_step_log->push_back("connected " + std::to_string(port) + " " + std::to_string(c)); };
  d.latch = [](int port, const PadFrame* p) { g_step_log->push_back(std::to_string(port) + " " + hex(*p)); };
  d.statehash_on = [] { return 0; };
  d.exit = [](int) {};
  std::vector<std::string> log;
  g_step_log = &log;
  video_config_reset();
  sp_vsync_reset();
  sp_vsync_set_deps(&d);
  testing::internal::CaptureStderr();
  sp_vsync_init(0);
  const std::string summary = testing::internal::GetCapturedStderr();
  EXPECT_EQ(summary, "input: player 1 = gamepad 1 (also unfocused), player 2 = next gamepad\n");
  ASSERT_EQ(sp_vsync_live(), 1);
  // Runs one vblank step: the log holds one latch for each port, and the connected notice for port
  // 1 comes before them.
  idle_hook(nullptr);
  sp_vsync_reset();
  video_config_reset();
  g_step_log = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"connected 1 1", "0 0800 80 80 80 80", "1 0000 80 80 ff 80"}));
  EXPECT_EQ(f->pads[0].rumble_low, 0);
  EXPECT_EQ(f->pads[0].rumble_high, 65535);
  EXPECT_EQ(f->pads[0].rumble_ms, 500);
  EXPECT_EQ(f->pads[1].rumble_low, 0x80 * 257);
  EXPECT_EQ(f->pads[1].rumble_high, 0);
}

TEST(PadinSet, KeysValuesAndTheLimit) {
  // Acceptance depends on the form of the text, not on sensible ranges: deadzone=200 and trigger=0
  // are stored as given. Refused are a minus sign, no digits, trailing characters, a missing
  // equals sign, a shortened or lengthened key, another prefix and a number too big for 32 bits.
  const struct {
    const char* text;
    int ok;
  } cases[] = {
      {"input.gamepad=0", 1},     {"input.keyboard=1", 1},  {"input.background=0", 1},
      {"input.pad2=0", 1},        {"input.deadzone=200", 1}, {"input.trigger=0", 1},
      {"input.rumble=75", 1},     {"input.deadzone=-5", 0}, {"input.deadzone=", 0},
      {"input.deadzone=5x", 0},   {"input.deadzone 5", 0},  {"input.dead=5", 0},
      {"input.deadzones=5", 0},   {"video.scale=2", 0},     {"input.virtual=1", 0},
      {"input.rumble=99999999999", 0},
  };
  g_nin = 0;
  int stored = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(sp_input_set(c.text), c.ok) << c.text;
    stored += c.ok;
  }
  EXPECT_EQ(g_nin, stored);
  PadinConfig cfg;
  padin_config_default(&cfg);
  for (int i = 0; i < g_nin; ++i) *g_in[i].field(&cfg) = g_in[i].value;
  EXPECT_EQ(cfg.deadzone, 200);  // stored unclamped
  // Limits are applied later, when padin uses the config: 0 then acts as 1.
  EXPECT_EQ(cfg.trigger, 0);
  EXPECT_EQ(cfg.rumble, 75);
  while (g_nin < PADIN_MAX_SETTINGS) EXPECT_EQ(sp_input_set("input.rumble=1"), 1);
  EXPECT_EQ(sp_input_set("input.rumble=1"), 0);  // a 17th is refused
  EXPECT_EQ(g_nin, PADIN_MAX_SETTINGS);
  g_nin = 0;
}

TEST(PadinDefaults, KeysAndValues) {
  PadinConfig c;
  padin_config_default(&c);
  EXPECT_EQ(c.gamepad, 1);
  EXPECT_EQ(c.keyboard, 1);
  EXPECT_EQ(c.background, 1);
  EXPECT_EQ(c.deadzone, 13);
  EXPECT_EQ(c.trigger, 25);
  EXPECT_EQ(c.rumble, 100);
  EXPECT_EQ(c.pad2, 1);
  EXPECT_EQ(c.virtual_only, 0);
  // L2 R2 L1 R1 triangle circle cross square select L3 R3 start up right down left, stick I K J L.
  const uint16_t want[24] = {30, 31, 20, 26, 22, 27, 29, 4, 42, 8, 21, 40, 82, 79, 81, 80, 12, 14, 13, 15, 0, 0, 0, 0};
  // For the first 16 actions the index is also the bit number in PadFrame buttons: action 6 is
  // cross, key 29, bit 0x0040. Actions 16 to 19 push the stick up, down, left and right. The last
  // four have no default key, shown as 0, and the second key slots are empty too.
  for (int a = 0; a < 24; ++a) {
    EXPECT_EQ(c.keys[a][0], want[a]) << a;
    EXPECT_EQ(c.keys[a][1], 0) << a;
  }
}
}  // namespace
