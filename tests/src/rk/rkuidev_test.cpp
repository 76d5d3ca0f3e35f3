// The mech pad device: the delay ring, the nibble axes, the key configuration and its selectors,
// the analog leg tables, the rumble and the pad events.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/tqlibpad/tqpad.h"
#include "src/event/door.h"
#include "src/event/gimk.h"
#include "src/gfx/model.h"
#include "src/main/gamedata.h"
#include "src/main/loopsortie.h"
#include "src/main/sysdata.h"
#include "src/main/myinfo.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkuidev.h"
#include "src/script/script.h"
#include "src/stage/stage.h"
#include "tests/support/event_script.h"

namespace {

// A key configuration: mode byte, analog row (4..25), digital row (26..47); every control
// unassigned (0xFF) unless set.
struct Conf {
  uint8_t b[RKUIDEV_CONF_BYTES];
  explicit Conf(uint8_t mode) {
    std::memset(b, 0xFF, sizeof b);
    b[0] = mode;
  }
  Conf& analog(int control, uint8_t code) { return b[RKUIDEV_CONF_ANALOG + control] = code, *this; }
  Conf& digital(int control, uint8_t code) { return b[RKUIDEV_CONF_DIGITAL + control] = code, *this; }
};
uint32_t pad(uint16_t buttons, uint8_t a0 = 8, uint8_t a1 = 8, uint8_t a2 = 8, uint8_t a3 = 8) {
  return buttons | uint32_t(a0 | a1 << 4) << 16 | uint32_t(a2 | a3 << 4) << 24;
}

class RkUidev : public ::testing::Test {
 protected:
  void SetUp() override {
    RkInst_Init(0);
    mech = &g_rk[0];
    mech->ap = 1000;
    dev = RkCtrl_GetUidev(mech);
    ASSERT_EQ(RkUidev_Init(dev, mech), 1);
    MyI.sceneLock = 0;
  }
  void TearDown() override {
    MyI.sceneLock = 0;
    NowUserPlayerNum = 0;
  }
  RkPlayerSt* mech = nullptr;
  RkUidevSt* dev = nullptr;
};

TEST_F(RkUidev, DelayRingShowsAPressThreeFramesLater) {
  EXPECT_EQ(RkUidev_Init(nullptr, mech), 0);
  RkUidev_SetKeyConfig(dev, Conf(1).digital(11, 5).b);  // triangle: boost
  RkUidev_SetKeyDeray(dev, 3);
  std::vector<int> held, pressed;
  for (int t = 0; t < 7; ++t) {
    RkUidev_Update(dev, pad(t >= 2 ? 0x1000 : 0));
    held.push_back(RkUidev_IsPadOnConf(dev, 5));
    pressed.push_back(RkUidev_IsPadTrgConf(dev, 5));
  }
  EXPECT_EQ(held, (std::vector<int>{0, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(pressed, (std::vector<int>{0, 0, 0, 0, 0, 1, 0}));
  // A dead mech reads nothing while the ring keeps filling; a delay of 8 or more is clamped to 7.
  mech->ap = 0;
  RkUidev_Update(dev, pad(0x1000));
  EXPECT_EQ(dev->cur.held, 0);
  RkUidev_SetKeyDeray(dev, 200);
  EXPECT_EQ(dev->priv->key_delay, RKUIDEV_MAX_DELAY);
}

TEST_F(RkUidev, NibblesAndDeadZone) {
  EXPECT_EQ(RkUidev_Nibble(0), -120);
  EXPECT_EQ(RkUidev_Nibble(7), -8);
  EXPECT_EQ(RkUidev_Nibble(8), 8);
  EXPECT_EQ(RkUidev_Nibble(15), 120);
  RkUidev_SetKeyConfig(dev, Conf(0).b);  // analog, default selectors: axis bytes 0 and 0
  RkUidev_SetKeyDeray(dev, 0);
  struct Case {
    int8_t axis;
    int moving;
  } cases[] = {{-128, 1}, {59, 0}, {-59, 0}, {60, 1}, {-60, 1}, {127, 1}, {-8, 0}};
  for (const Case& c : cases) {
    RkUidev_Update(dev, pad(0));
    dev->cur.axis[0] = c.axis;
    EXPECT_EQ(RkUidev_IsMoving(dev), c.moving) << int(c.axis);
  }
  RkUidev_Update(dev, pad(0, 7, 8, 0, 15));
  EXPECT_EQ(dev->cur.axis[0], -8);
  EXPECT_EQ(dev->cur.axis[1], 8);
  EXPECT_EQ(RkUidev_IsMoving(dev), 0);
}

TEST_F(RkUidev, KeyConfigurationMasksAndSelectors) {
  // Function 5 (boost, key 5) on cross; function 3 (key 3) on L1; function 1 nowhere.
  Conf digital(1);
  digital.digital(12, 5).digital(4, 3);
  RkUidev_SetKeyConfig(dev, digital.b);
  EXPECT_EQ(RkUidev_IsAnalog(dev), 0);
  EXPECT_EQ(dev->priv->key_mask[0][5], 0x4000);
  EXPECT_EQ(dev->priv->key_mask[0][3], 0x0400);
  EXPECT_EQ(dev->priv->key_mask[0][1], 0);
  RkUidev_SetKeyDeray(dev, 0);
  RkUidev_Update(dev, pad(0xFFFF));
  EXPECT_EQ(RkUidev_IsPadOnConf(dev, 1), 0);  // assigned to no control: never held
  EXPECT_EQ(RkUidev_IsPadOnConf(dev, 5), 1);
  EXPECT_EQ(RkUidev_IsPadOnConf(dev, 17), 0);
  // Digital mode leaves the selectors as they were.
  std::memcpy(dev->priv->axis_sel, "\x01\x02\x03\x00", 4);
  RkUidev_SetKeyConfig(dev, Conf(1).digital(7, 0).digital(9, 2).b);
  EXPECT_EQ(std::memcmp(dev->priv->axis_sel, "\x01\x02\x03\x00", 4), 0);

  // The analog stick controls: control, code -> selector index, value, axis-3 direction.
  struct Case {
    int control, code, sel, value, dir;
  } cases[] = {{7, 0, 1, 1, -1},  {7, 10, 3, 1, 0},  {7, 11, 3, 1, 1},  {18, 0, 1, 3, -1}, {18, 10, 3, 3, 0},
               {18, 11, 3, 3, 1}, {9, 2, 0, 2, -1},  {9, 8, 2, 2, -1},  {20, 2, 0, 0, -1}, {20, 8, 2, 0, -1}};
  for (const Case& c : cases) {
    RkUidev_Init(dev, mech);
    std::memset(dev->priv->axis_sel, 9, 4);
    dev->priv->axis3_dir = 9;
    RkUidev_SetKeyConfig(dev, Conf(0).analog(c.control, uint8_t(c.code)).b);
    EXPECT_EQ(RkUidev_IsAnalog(dev), 1);
    EXPECT_EQ(dev->priv->axis_sel[c.sel], c.value) << c.control << "/" << c.code;
    EXPECT_EQ(dev->priv->axis3_dir, c.dir < 0 ? 9 : c.dir) << c.control << "/" << c.code;
  }
  // Axis 3 reads negated with direction 0.
  RkUidev_SetKeyConfig(dev, Conf(0).analog(7, 10).b);
  RkUidev_SetKeyDeray(dev, 0);
  RkUidev_Update(dev, pad(0, 8, 15, 8, 8));
  EXPECT_EQ(RkUidev_GetPadStickConf(dev, 3), -120);
}

// A crafted configuration from a card image stays inside the device's tables.
TEST_F(RkUidev, CraftedConfigurationConfiguresOnlyWithinTheTables) {
  Conf c(2);  // not 0 or 1: the digital row
  std::memset(c.b + RKUIDEV_CONF_ANALOG, 200, 22);
  c.digital(13, 5).digital(7, 200);
  RkUidev_SetKeyConfig(dev, c.b);
  EXPECT_EQ(RkUidev_IsAnalog(dev), 0);
  EXPECT_EQ(dev->priv->key_mask[0][5], 0x8000);
  for (int k = 0; k < RKUIDEV_KEYS; ++k) {
    if (k == 5) continue;
    EXPECT_EQ(dev->priv->key_mask[0][k], 0) << k;
  }
  for (int k = 0; k < RKUIDEV_KEYS; ++k) EXPECT_EQ(dev->priv->key_mask[1][k], 0) << k;
}

TEST_F(RkUidev, FakeTurnEventKeysAndCombatOff) {
  RkUidev_SetKeyConfig(dev, Conf(1).digital(2, 2).digital(3, 3).digital(11, 5).b);
  RkUidev_SetKeyDeray(dev, 0);
  RkUidev_Update(dev, pad(0x0080));  // left: key 2
  RkUidev_SetFakeTurn(dev, 1);
  EXPECT_EQ(dev->cur.held, 0x0020);
  RkUidev_SetFakeTurn(dev, 0);
  EXPECT_EQ(dev->cur.held, 0x0080);
  EXPECT_EQ(RkUidev_IsPadOnMaskedEqual(dev, 0x00A0, 0x0080), 1);
  // While combat is off the frame is the event pad, which is then cleared.
  RkUidev_SetEventKey(dev, 1u << 5 | 1u << 3);
  MyI.sceneLock = 1;
  RkUidev_Update(dev, pad(0x0080));
  EXPECT_EQ(dev->cur.held, 0x1020);
  RkUidev_Update(dev, pad(0x0080));
  EXPECT_EQ(dev->cur.held, 0);
}

TEST_F(RkUidev, AnalogLegTables) {
  struct Slow {
    int dir, x, y, slow;
  } slow[] = {{0, 0, -89, 1}, {0, 0, -90, 0}, {1, -90, 0, 0}, {1, -89, -89, 1}, {2, 90, 0, 0},
              {3, -89, 0, 1}, {4, 90, 0, 0},  {5, 0, 89, 1},   {6, -89, 90, 0}, {7, 89, 89, 1}, {8, 0, 0, 0}};
  for (const Slow& c : slow) EXPECT_EQ(RkUidev_IsAnalogSlowlyLeg(c.dir, c.x, c.y), c.slow) << c.dir;
  struct Rate {
    int dir, x, y;
    float r;
  } rates[] = {{0, 0, -120, 1.0f},  {0, 0, -59, 0.0f},       {5, 0, 120, 1.0f},        {5, 0, 60, 0.1f + 0.9f / 61},
               {1, -120, -120, 1.0f}, {3, -60, 0, 0.1f + 0.9f / 61}, {4, -120, 0, 0.0f}, {9, 120, 120, 0.0f}};
  for (const Rate& c : rates) {
    float k = 2.0f;
    EXPECT_FLOAT_EQ(RkUidev_ApplyAnalogLegRate(c.dir, c.x, c.y, 0.1f, &k), c.r) << c.dir;
    EXPECT_FLOAT_EQ(k, 2.0f * c.r);
  }
  EXPECT_FLOAT_EQ(RkUidev_ApplyAnalogLegRate(2, 90, -90, 0.1f, nullptr), 1.0f);  // both parts, capped
}

TEST_F(RkUidev, VibrationCounterAndPorts) {
  RkVibraSt v;
  Vibra_Init(&v, 1);
  Vibra_SetPower(&v, 200, 3);
  std::vector<int> sent;
  for (int i = 0; i < 5; ++i) {
    sent.push_back(Vibra_Update(&v));
    EXPECT_EQ(__PADMNG.slot[1][0].act[1], sent.back());
  }
  EXPECT_EQ(sent, (std::vector<int>{200, 200, 200, 0, 0}));
  // Any other port, the -1 of the sortie-type rule among them, sends nothing.
  for (int port : {-1, 2}) {
    __PADMNG.slot[0][0].act[1] = 7;
    Vibra_Init(&v, port);
    Vibra_SetPower(&v, 100, 5);
    EXPECT_EQ(Vibra_Update(&v), 0);
    EXPECT_EQ(__PADMNG.slot[0][0].act[1], 7);
  }
  Vibra_StopAll();
  EXPECT_EQ(__PADMNG.slot[0][0].act[1], 0);
  EXPECT_EQ(__PADMNG.slot[1][0].act[1], 0);
}

TEST_F(RkUidev, PadEventsAddUpWhatWasTaken) {
  RkUidev_SetKeyConfig(dev, Conf(1).b);
  RkUidev_SetKeyDeray(dev, 0);
  NowUserPlayerNum = 1;
  // The purge chord takes the left hand only outside the blade actions.
  RkUidev_Update(dev, pad(0x0F00));
  mech->action = 12;
  EXPECT_EQ(RkCtrl_PadEvent(mech), 0);
  mech->action = 0;
  EXPECT_EQ(RkCtrl_PadEvent(mech), 1);
  // Without the chord: door, event and gimmick of the object ahead.
  RkUidev_Update(dev, pad(0));
  alignas(16) static StModel object;
  alignas(16) static ArraySt placement;
  alignas(16) static uint8_t gimmicks[64 + GIMK_POOL_BYTES];
  placement.gimmick = 80;  // a door: no gimmick record takes the event
  placement.hit_force = 12;
  object.kind = MODEL_KIND_OBJECT;
  object.placement = &placement;
  mech->object_ahead = &object;
  EXPECT_EQ(RkCtrl_PadEvent(mech), 12);  // no door table: refused
  alignas(16) static DoorSt slots[DOOR_SLOTS];
  alignas(16) static DoorDataSt table[1];
  alignas(16) static StModel body;
  std::memset(static_cast<void*>(slots), 0, sizeof slots);
  table[0] = DoorDataSt{};
  table[0].proc = 4;
  body.kind = MODEL_KIND_MECH;
  mech->body = &body;
  s_pDoor = slots;
  DoorData = reinterpret_cast<uint8_t*>(table);
  DoorDataSize = sizeof table;
  EXPECT_EQ(RkCtrl_PadEvent(mech), 1 + 12);
  EXPECT_EQ(DOOR_GetDoorState(&object), DOOR_OPENING);
  DOOR_Destroy();
  DoorData = nullptr;
  DoorDataSize = 0;
  mech->body = nullptr;
  placement.gimmick = 56;  // a hidden part: taken
  DF_GIMK_Alloc(gimmicks, nullptr, nullptr, 0, &placement, &object, 1, nullptr, nullptr, 0);
  InitAllGimk();
  EXPECT_EQ(RkCtrl_PadEvent(mech), 12 + 56);
  // A script adds unless it is running already.
  evfix::Program program;
  program.label(1000).wait(100).end();
  evfix::LowBuffer code(program.bytes());
  ScrTopP = code.data();
  g_ScriptSize = code.size();
  ScriptInit(ScrTopP);
  placement.hit_force = 1000;
  EXPECT_EQ(RkCtrl_PadEvent(mech), 1000 + 56);  // starts it
  EXPECT_EQ(RkCtrl_PadEvent(mech), 56);         // refused: it runs
  Script_Reset();
  ScrTopP = nullptr;
  g_ScriptSize = 0;
  DF_GIMK_Alloc(nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0);
  std::memset(g_gamedata[0].award, 0, sizeof g_gamedata[0].award);  // the parts the pick-ups awarded
  mech->action = 18;
  EXPECT_EQ(RkCtrl_PadEvent(mech), 0);
  mech->action = 0;
  NowUserPlayerNum = 0;  // not a user mech
  EXPECT_EQ(RkCtrl_PadEvent(mech), 0);
}

}  // namespace
