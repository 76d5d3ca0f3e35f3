// One frame of a mech: the order of its steps, the view pitch, missile interception, platform
// carry, the stage area and the control switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "src/main/loopsortie.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkact.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkptsres.h"
#include "src/stage/stage.h"
#include "src/stat/msgwnd.h"
#include "tests/support/rk_rig.h"
#include "tests/support/spell_rig.h"

namespace {

RkRig rig;
alignas(16) StModel g_floor;
alignas(16) uint8_t g_missile[288];

class RkCtrlFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    MsgWnd_Reset();
    // No assembly parameters: a boot's table sets a lowest temperature that overheats the rig's
    // mech, whose damage then knocks it over.
    std::memset(g_asmparam, 0, sizeof g_asmparam);
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    std::memset(CopyOfSysInfo, 0, sizeof CopyOfSysInfo);
    s_sortie.type = SORTIE_TEST_RUN;
    NowPlayerNum = NowUserPlayerNum = 1;
    ViewNum = 1;
    ViewCamID[0] = 0;
    rig.init();
    rig.body.disp_flags = MODEL_DISP_NO_HIT;  // no stage here: the mech stays where it is put
    RK_SetAction(m(), RKACT_STOP);
  }
  static RkPlayerSt* m() { return rig.m; }
  static void exec(uint32_t word) { RkCtrl_Exec(0, &word); }
};

TEST_F(RkCtrlFrame, StepsRunInTheirOrder) {
  MyI.sceneLock = 0;  // combat on: weapons are selected
  m()->asmp.asm_parts[9] = 1;  // an extension part
  exec(pad_word(0));
  EXPECT_EQ(m()->action, RKACT_STOP);
  // Combat off: no weapon selection.
  MyI.sceneLock = 1;
  exec(pad_word(0));
}

TEST_F(RkCtrlFrame, DigitalViewKeysTogetherResetThePitchAndHoldFor27Frames) {
  m()->view_angle[0] = 0.5f;
  m()->view_speed[0] = 0.01f;
  exec(pad_word(K(10) | K(11)));
  EXPECT_EQ(m()->view_angle[0], 0.0f);
  EXPECT_EQ(m()->view_timer, 27);
  for (int f = 0; f < 27; ++f) exec(pad_word(K(10)));  // still held: no new press
  EXPECT_EQ(m()->view_angle[0], 0.0f);
  EXPECT_EQ(m()->view_timer, 0);
  exec(pad_word(K(10)));
  EXPECT_FLOAT_EQ(m()->view_angle[0], RK_CameraParam[1]);
  // Held on, the speed stops at the top speed and the pitch at its highest.
  for (int f = 0; f < 400; ++f) exec(pad_word(K(10)));
  EXPECT_FLOAT_EQ(m()->view_angle[0], RK_CameraParam[5]);
  EXPECT_EQ(m()->view_speed[0], 0.0f);
}

TEST_F(RkCtrlFrame, AnalogViewStick) {
  rig.analog(true);
  // Nibbles 4..11 carry -56..56: inside the dead zone, the view never moves.
  for (int n = 4; n <= 11; ++n) {
    exec(pad_word(0, 8, 8, 8, n));
    EXPECT_EQ(m()->view_angle[0], 0.0f) << n;
  }
  // 72: the proportional speed.
  exec(pad_word(0, 8, 8, 8, 12));
  const float prop72 = 13.0f * RK_CameraParam[3] * 0.7f / 61.0f;
  EXPECT_FLOAT_EQ(m()->view_speed[0], prop72);
  // 120 and held: beyond the proportional speed, up to the top speed.
  const float prop120 = 61.0f * RK_CameraParam[3] * 0.7f / 61.0f;
  for (int f = 0; f < 20; ++f) exec(pad_word(0, 8, 8, 8, 15));
  EXPECT_GT(m()->view_speed[0], prop120);
  m()->view_angle[0] = 0.0f;
  m()->view_speed[0] = 0.0f;
  for (int f = 0; f < 20; ++f) exec(pad_word(0, 8, 8, 8, 0));  // -120: the mirror
  EXPECT_LT(m()->view_speed[0], -prop120);
}

// The generator's next values, to count how many draws a call made.
std::vector<int> next_rands(uint64_t state, int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    state = state * 6364136223846793005ull + 1;
    out.push_back(int(state >> 32 & 0x7FFFFFFF));
  }
  return out;
}
int draws_since(uint64_t seed_state) {
  const int next = ps2_rand();
  const std::vector<int> ref = next_rands(seed_state, 8);
  for (int i = 0; i < 8; ++i)
    if (ref[size_t(i)] == next) return i;
  return -1;
}

TEST_F(RkCtrlFrame, InterceptionRollsInOrder) {
  MyI.sceneLock = 0;
  m()->asmp.icpt_range2 = 10000.0f;
  m()->asmp.icpt_angle[0] = m()->asmp.icpt_angle[1] = 3.2f;
  m()->asmp.icpt_chance = 100;
  m()->height = 10.0f;
  // The core's interception shot: entry 0 of the core's effect head.
  partfix::LowBlocks blocks;
  _stSfxCombHead* core = spellfix::head(blocks, {spellfix::def(7)});
  core->entry[0] = core->spell.get();
  RkPtsRes_ReRegisterWsfx(RkCtrl_GetPartsRes(m()), 0, core);
  spellfix::pool_begin();
  const struct {
    uint8_t counter;
    int draws;  // odd counter: no chance roll, only the miss roll
    uint8_t miss;  // the assembly's miss chance in per cent
    int aimed;     // the shot has the missile as its target
  } cases[] = {{0, 2, 0, 1}, {1, 1, 0, 1}, {2, 2, 0, 1}, {0, 2, 100, 0}, {1, 1, 100, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.counter) + 1000 * c.miss);
    m()->asmp.icpt_count = c.miss;
    std::memset(g_missile, 0, sizeof g_missile);
    const int16_t slot = 5;
    std::memcpy(g_missile, &slot, 2);
    const float pos[4] = {0.0f, -5.0f, 20.0f, 1.0f};
    std::memcpy(g_missile + 0x70, pos, sizeof pos);
    RkInstHeadSt& h = m()->inst->head;
    h.icpt_counter = c.counter;
    h.alert[3].missile = g_missile;
    // The frame's only draws are the interception's: seed, run, count.
    ps2_srand(77);
    const uint64_t seeded = 77;
    exec(pad_word(0));
    EXPECT_EQ(draws_since(seeded), c.draws);
    EXPECT_FALSE(h.alert[3].missile);
    EXPECT_EQ(h.icpt_counter, c.counter + 1);
    EXPECT_EQ(m()->intercept & 1, 1);
    ASSERT_FALSE(spellfix::spawned().empty());
    const spellfix::Spawned& shot = spellfix::spawned().back();
    EXPECT_EQ(shot.def, core->spell.get());
    EXPECT_EQ(shot.effect_set, core);
    EXPECT_EQ(shot.target, c.aimed ? static_cast<void*>(g_missile) : nullptr);
  }
  // A dead missile's entry is only cleared.
  const int16_t dead = 0;
  std::memcpy(g_missile, &dead, 2);
  m()->inst->head.alert[0].missile = g_missile;
  ps2_srand(77);
  exec(pad_word(0));
  EXPECT_EQ(draws_since(77), 0);
  EXPECT_FALSE(m()->inst->head.alert[0].missile);
}

TEST_F(RkCtrlFrame, ARotatingFloorCarriesAndTurnsTheMech) {
  RkInstHeadSt& h = m()->inst->head;
  g_floor = StModel{};
  rig.body.floor_model = &g_floor;
  h.floor_model = &g_floor;
  for (int i = 0; i < 4; ++i) h.floor_mtx[i][i] = 1.0f;
  h.floor_mtx[3][0] = 100.0f;  // floor at (100, 0, 0) when the mech landed
  m()->floor_ref[0] = 100.0f;
  m()->pos[0] = 110.0f;
  m()->rot[1] = 0.2f;
  // Moved only: the carry is the floor's translation.
  std::memcpy(g_floor.mtx, h.floor_mtx, sizeof g_floor.mtx);
  g_floor.mtx[3][0] = 105.0f;
  g_floor.mtx[3][2] = -2.0f;
  exec(pad_word(0));
  EXPECT_FLOAT_EQ(h.carry[0], 5.0f);
  EXPECT_FLOAT_EQ(h.carry[2], -2.0f);
  EXPECT_FLOAT_EQ(h.carry[3], 1.0f);
  // Turned a quarter about its centre: the mech goes round with it and turns the same.
  const float a = 1.5707964f;
  g_floor.rot[1] = a;
  g_floor.mtx[0][0] = std::cos(a);
  g_floor.mtx[0][2] = -std::sin(a);
  g_floor.mtx[2][0] = std::sin(a);
  g_floor.mtx[2][2] = std::cos(a);
  g_floor.mtx[3][0] = 100.0f;
  g_floor.mtx[3][2] = 0.0f;
  exec(pad_word(0));
  EXPECT_NEAR(h.carry[0], -10.0f, 1e-4f);
  EXPECT_NEAR(h.carry[2], -10.0f, 1e-4f);
  EXPECT_NEAR(m()->rot[1], 0.2f + a, 1e-6f);
  // In the air nothing carries.
  m()->air = 1;
  exec(pad_word(0));
  EXPECT_EQ(h.carry[0], 0.0f);
}

TEST_F(RkCtrlFrame, StageAreaStatesAndAreaOver) {
  const float box[12] = {10, 10, 10, -10, -10, -10, 20, 20, 20, -20, -20, -20};
  std::memcpy(CopyOfSysInfo + SYSINFO_AREA, box, sizeof box);
  MyI.sceneLock = 0;
  const struct {
    float x, y;
    int state;
  } at[] = {{10, 0, 0}, {-10, -10, 0}, {10.001f, 0, 1}, {20, -20, 1}, {0, 20.001f, 2}};
  MsgWnd_ShowArb("STAGE MESSAGE", 0);
  for (const auto& c : at) {
    m()->pos[0] = c.x;
    m()->pos[1] = c.y;
    exec(pad_word(0));
    EXPECT_EQ(m()->area_state, c.state) << c.x << "," << c.y;
  }
  EXPECT_EQ(m()->out_of_area, 1);
  exec(pad_word(0));  // still out: the events go only once
  // Leaving the area cancels the screen message with the events.
  EXPECT_EQ(MsgWnd_IsBusy(1), 0);
  // Without an outer box the stage has no limit.
  std::memset(CopyOfSysInfo, 0, sizeof CopyOfSysInfo);
  m()->area_state = 7;
  exec(pad_word(0));
  EXPECT_EQ(m()->area_state, 7);
}

TEST_F(RkCtrlFrame, SetControlOffAndOn) {
  MyI.sceneLock = 0;
  m()->hand_empty = 0;
  m()->asmp.left_hand_kind = 3;
  m()->asmp.right_hand_kind = 3;
  m()->asmp.special_kind = 1;
  RK_SetControl(m(), 0);
  EXPECT_TRUE(m()->state & RK_STATE_CONTROL_OFF);
  // Control back on takes the selected weapon in hand again.
  m()->asmp.weapon_count = 1;
  m()->weapon[0].params = &m()->asmp.weapon[0];
  m()->hand_empty = 1;
  RK_SetControl(m(), 1);
  EXPECT_FALSE(m()->state & RK_STATE_CONTROL_OFF);
  EXPECT_EQ(m()->hand_empty, 0);
}

TEST_F(RkCtrlFrame, NeutralPadsKeepAStandingMechStanding) {
  RK_SetAction(m(), RKACT_STOP);
  for (int f = 0; f < 120; ++f) exec(pad_word(0));
  EXPECT_EQ(m()->action, RKACT_STOP);
  EXPECT_EQ(m()->act_frames, 120);
  // A mech without armour dies where it stands.
  m()->ap = 0;
  exec(pad_word(0));
  EXPECT_EQ(m()->action, RKACT_DEAD);
}

}  // namespace
