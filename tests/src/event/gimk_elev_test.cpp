// Elevators, their switches and supply cars on a small hand-made stage: the stand count and the
// doors, trips carrying riders, early stops, switch calls, refusals, lamps and holds, and the
// car's services, limit, invulnerability and blocking cone.
#include "src/event/gimk_elev.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/event/door.h"
#include "src/event/evlight.h"
#include "src/event/evmng.h"
#include "src/event/gimk.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sysdata.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"
#include "src/stat/msgwnd.h"
#include "tests/support/log_capture.h"
#include "tests/support/model_blocks.h"
#include "tests/support/rk_rig.h"
#include "tests/support/stage_models.h"

namespace {

constexpr int N = 8;
constexpr int ELV = 0, SW = 1, DOOR_A = 2, DOOR_B = 3, RIDER = 4, CAR = 5, OTHER = 6;
constexpr int MOTION = 20;
alignas(16) StModel g_map[N];
alignas(16) ArraySt g_ent[N];
alignas(16) StageRecSt g_body[N];
alignas(16) uint8_t g_buf[N * 64 + GIMK_POOL_BYTES + 32];
alignas(64) uint8_t g_array[0x63000];
alignas(16) uint8_t g_lit[LIT_EFFECTS * LIT_EFFECT_BYTES];
alignas(16) uint8_t g_doors[64];
RkRig rig_;

template <typename T>
void put(ArraySt& e, int offset, T v) {
  std::memcpy(reinterpret_cast<uint8_t*>(&e) + offset, &v, sizeof v);
}

class Serving : public ::testing::Test {
 protected:
  void SetUp() override {
    MsgWnd_Reset();
    DF_SND2_Reset();
    ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);
    std::memset(static_cast<void*>(g_map), 0, sizeof g_map);
    std::memset(static_cast<void*>(g_ent), 0, sizeof g_ent);
    std::memset(static_cast<void*>(g_body), 0, sizeof g_body);
    std::memset(g_array, 0, sizeof g_array);
    std::memset(s_EventID, 0, sizeof s_EventID);
    stagefix::install_map_models(g_map, g_ent, g_body, N);
    Array = reinterpret_cast<uint16_t*>(g_array);
    FRAME = 0;
    MyI = StMyInfo{};
    s_sortie = StSortie{};
    g_sortie.ctrl = &s_sortie.ctrl;
    NowPlayerNum = 1;
    rig_.init(0);
    s_EventID[10] = uint16_t(ELV << 5 | MODEL_KIND_MAP);
    s_EventID[11] = uint16_t(RIDER << 5 | MODEL_KIND_MAP);
    g_ent[DOOR_A].gimmick = 80;
    g_ent[DOOR_B].gimmick = 80;
    g_ent[DOOR_A].rest[0x61 - 0x58] = 7;  // lamp
    std::memset(g_lit, 0, sizeof g_lit);
    DF_LIT_Init(g_lit);
    // Door type 0: an automatic door opening over 10 frames.
    std::memset(g_doors, 0, sizeof g_doors);
    g_doors[0] = 1;
    g_doors[3] = 1;
    g_doors[4] = 10;
    g_doors[6] = 10;
    DoorData = g_doors;
    DoorDataSize = sizeof g_doors;
    DOOR_Create();
  }
  void TearDown() override {
    DF_GIMK_Alloc(nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0);
    Map = nullptr;
    Array = nullptr;
    STAGE_ModelNum[MODEL_KIND_MAP] = 0;
    g_sortie.ctrl = nullptr;
    FRAME = 0;
    MyI = StMyInfo{};
    g_rk[0] = RkPlayerSt{};
    DoorData = nullptr;
    DoorDataSize = 0;
    Memm_Reset();
  }
  // The elevator: map model 0 with a one-shot motion moving 1 along x per frame.
  void elevator(uint8_t switch_only, uint16_t wait) {
    mdlfix::Key a, b;
    a.span = MOTION;
    b.frame = MOTION;
    b.pos[0] = MOTION;
    mdlfix::Mi2 m;
    m.length = MOTION;
    m.nodes.resize(1);
    m.nodes[0].keys = {a, b};
    block_ = std::make_unique<mdlfix::Guarded>(mdlfix::mix({m}));
    ASSERT_EQ(Anim_ReadMixPointer(block_->data(), &g_map[ELV], 1, block_->end()), block_->end());
    g_ent[ELV].gimmick = 50;
    g_ent[ELV].rest[0x61 - 0x58] = switch_only;
    put(g_ent[ELV], 0x76, wait);
    put(g_ent[ELV], 0x78, uint16_t(MODEL_KIND_MAP << 12 | DOOR_A));
    put(g_ent[ELV], 0x7a, uint16_t(MODEL_KIND_MAP << 12 | DOOR_B));
  }
  void elevator_switch(uint8_t call) {
    g_ent[SW].gimmick = 52;
    g_ent[SW].rest[0x60 - 0x58] = call;
    g_ent[SW].rest[0x61 - 0x58] = 5;  // lamp
    g_ent[SW].rest[0x62 - 0x58] = 10;
    put(g_ent[SW], 0x64, uint16_t(3100));
    put(g_ent[SW], 0x66, uint16_t(3101));
    put(g_ent[SW], 0x68, uint16_t(10));
  }
  void start() {
    DF_GIMK_Alloc(g_buf, g_ent, g_map, N, nullptr, nullptr, 0, nullptr, nullptr, 0);
    InitAllGimk();
  }
  GimkSt* gimmick_of(int model) { return static_cast<GimkSt*>(g_map[model].msg_ctx.get()); }
  GimkElvSt* elv() { return reinterpret_cast<GimkElvSt*>(gimmick_of(ELV)->data); }
  GimkCarSt* car() { return reinterpret_cast<GimkCarSt*>(gimmick_of(CAR)->data); }
  int anim_frame() { return g_map[ELV].motion_table->frame; }
  // Frames with the mech standing on the model (message 1 before the passes) or not.
  void frames(int n, int stand_on = -1) {
    for (int i = 0; i < n; ++i) {
      if (stand_on >= 0) __gimk_ReceiveMsg(gimmick_of(stand_on), 1, rig_.m->body, nullptr);
      ExecGimk();
      ++FRAME;
    }
  }
  int press(int model) { return __gimk_ReceiveMsg(gimmick_of(model), 0, nullptr, nullptr); }
  std::unique_ptr<mdlfix::Guarded> block_;
};

// ---- elevators ----

TEST_F(Serving, HundredFramesOfStandingStartTheElevator) {
  elevator(0, 0);
  start();
  frames(99, ELV);
  EXPECT_EQ(elv()->stand, 99);
  EXPECT_EQ(elv()->request, 0);
  EXPECT_EQ(elv()->position, ELV_AT_START);
  EXPECT_EQ(anim_frame(), 0);
  frames(1, ELV);
  EXPECT_EQ(elv()->request, ELV_TO_END);
  EXPECT_EQ(elv()->position, ELV_ON_THE_WAY);
  // The trip runs to the motion's end and arrives.
  frames(MOTION, ELV);
  EXPECT_EQ(anim_frame(), MOTION);
  EXPECT_EQ(elv()->position, ELV_AT_END);
  EXPECT_EQ(elv()->request, 0);
  EXPECT_EQ(elv()->stand, 0);
  EXPECT_NEAR(g_map[ELV].pos[0], float(MOTION), 0.5f);
  // Nobody standing: no count, no trip back.
  frames(200);
  EXPECT_EQ(elv()->position, ELV_AT_END);
}

TEST_F(Serving, DepartureDoorMustBeShut) {
  elevator(0, 0);
  start();
  DOOR_EventDoorOpen(&g_map[DOOR_A], 0);
  ASSERT_EQ(DOOR_GetDoorState(&g_map[DOOR_A]), 1);
  frames(100, ELV);
  EXPECT_EQ(elv()->position, ELV_AT_START);
  EXPECT_EQ(elv()->stand, 0);  // the count starts again
  // The door at the other end does not hold a trip to the end.
  DOOR_Create();
  DOOR_EventDoorOpen(&g_map[DOOR_B], 0);
  frames(100, ELV);
  EXPECT_EQ(elv()->request, ELV_TO_END);
  EXPECT_EQ(s_LitTag[7].effect, 2);  // the start door's lamp: travelling
  frames(MOTION, ELV);
  EXPECT_EQ(s_LitTag[7].effect, 1);  // arrived
}

TEST_F(Serving, DoorReferencesNamingNoDoorAreIgnored) {
  elevator(0, 0);
  put(g_ent[ELV], 0x78, uint16_t(MODEL_KIND_MAP << 12 | RIDER));  // not a door
  put(g_ent[ELV], 0x7a, uint16_t(MODEL_KIND_MAP << 12 | 4000));   // no such model
  LogCapture log;
  start();
  DOOR_EventDoorOpen(&g_map[RIDER], 0);
  frames(100, ELV);
  EXPECT_EQ(elv()->request, ELV_TO_END);
  EXPECT_EQ(log.starting("gimk: elevator door").size(), 1u);
}

TEST_F(Serving, RidersMoveWithTheElevator) {
  elevator(0, 0);
  g_ent[ELV].rest[0x63 - 0x58] = 1;
  g_ent[ELV].rest[0x68 - 0x58] = 11;  // the rider; the list ends at the next 0
  g_ent[ELV].rest[0x6a - 0x58] = 12;  // past the end of the list
  s_EventID[12] = uint16_t(OTHER << 5 | MODEL_KIND_MAP);
  g_map[RIDER].pos[0] = g_ent[RIDER].pos[0] = 5.0f;
  start();
  frames(100 + 7, ELV);
  const float moved = g_map[ELV].pos[0] - g_ent[ELV].pos[0];
  EXPECT_GT(moved, 0.0f);
  EXPECT_FLOAT_EQ(g_map[RIDER].pos[0], 5.0f + moved);
  EXPECT_FLOAT_EQ(g_map[OTHER].pos[0], 0.0f);
}

TEST_F(Serving, SwitchCallsRefusesAndHolds) {
  elevator(1, 0);
  elevator_switch(2);  // at the start: call at once
  start();
  MyI.hudOn = 1;
  rig_.m->body = nullptr;  // held where it is: no model to put back on its floor
  frames(1);
  EXPECT_EQ(press(SW), 0);
  EXPECT_EQ(elv()->request, ELV_GO_END);
  EXPECT_EQ(elv()->stand, 100);
  EXPECT_EQ(DF_SND2_CallCounts().point, 1);
  frames(1);  // the trip starts: the lamp shows busy, the pilot is held
  EXPECT_EQ(elv()->request, ELV_TO_END);
  EXPECT_EQ(s_LitTag[5].effect, 3);
  EXPECT_NE(g_rk[0].state & RK_STATE_INVULNERABLE, 0);
  EXPECT_EQ(MyI.sceneLock, 1);
  // Pressed while travelling: the refusal sound, nothing else.
  const GimkElvSt before = *elv();
  EXPECT_EQ(press(SW), 0);
  EXPECT_EQ(DF_SND2_CallCounts().point, 2);
  EXPECT_EQ(std::memcmp(&before, elv(), sizeof before), 0);
  frames(10);  // the hold ends
  EXPECT_EQ(g_rk[0].state & RK_STATE_INVULNERABLE, 0);
  EXPECT_EQ(MyI.sceneLock, 0);
  frames(MOTION);
  EXPECT_EQ(elv()->position, ELV_AT_END);
  frames(1);
  EXPECT_EQ(s_LitTag[5].effect, 4);  // idle again
}

TEST_F(Serving, SwitchWithoutItsConditionOrGaugeStaysQuiet) {
  elevator(1, 0);
  elevator_switch(3);
  g_ent[SW].rest[0x6c - 0x58] = 9;  // mech 0 is not in region 9
  start();
  EXPECT_EQ(press(SW), 0);
  EXPECT_EQ(elv()->request, 0);
  EXPECT_EQ(DF_SND2_CallCounts().point, 0);
  // Without the gauge flag the call works but the pilot is not held.
  g_ent[SW].rest[0x6c - 0x58] = 0;
  EXPECT_EQ(press(SW), 0);
  frames(2);
  EXPECT_EQ(elv()->request, ELV_TO_END);
  EXPECT_EQ(g_rk[0].state & RK_STATE_INVULNERABLE, 0);
}

TEST_F(Serving, EarlyStopCountsAsArrived) {
  elevator(1, 0);
  elevator_switch(3);
  g_ent[ELV].rest[0x62 - 0x58] = 1;  // early stops on trips to the end
  g_ent[ELV].rest[0x64 - 0x58] = 3;
  auto* k = reinterpret_cast<StageMarkerSt*>(g_array + STG_MARKERS) + 3;
  k->kind = 10;
  k->pos[0] = 1000.0f;
  for (int a = 0; a < 3; ++a) {
    k->lo[a] = -10.0f;
    k->hi[a] = 10.0f;
  }
  start();
  press(SW);
  frames(8);
  const int at = anim_frame();
  ASSERT_GT(at, 0);
  ASSERT_LT(at, MOTION);
  g_rk[0].pos[0] = 1000.0f;  // the pilot reaches the region
  frames(1);
  EXPECT_EQ(anim_frame(), at);
  EXPECT_EQ(elv()->position, ELV_AT_END);
  EXPECT_EQ(elv()->request, 0);
  EXPECT_EQ(elv()->countdown, 59);  // 60, one already counted by the same frame's late pass
  // The trip back plays the motion backwards from there.
  press(SW);
  EXPECT_EQ(elv()->request, ELV_GO_BACK);
  frames(3);
  EXPECT_EQ(elv()->request, ELV_TO_START);
  EXPECT_EQ(anim_frame(), at - 2);
}

// ---- supply cars ----
class Cars : public Serving {
 protected:
  void make_car(int8_t allowed, uint16_t time, uint8_t checks = 0, uint16_t wait = 0) {
    g_ent[CAR].gimmick = 54;
    g_ent[CAR].rest[0x60 - 0x58] = checks;
    g_ent[CAR].rest[0x61 - 0x58] = uint8_t(allowed);
    put(g_ent[CAR], 0x62, time);
    g_ent[CAR].rest[0x6a - 0x58] = 30;  // half-angle
    put(g_ent[CAR], 0x6c, int16_t(50));
    put(g_ent[CAR], 0x6e, wait);
    put(g_ent[CAR], 0x70, int32_t(500));
    std::strcpy(reinterpret_cast<char*>(g_array + STG_MESSAGES + 128 * 63), "no more");
  }
  bool driving() { return (gimk_dest(gimmick_of(CAR))->flags & GIMK_DEST_ANIM) != 0; }
};

TEST_F(Cars, LimitedServicesRestoreTheMechAndProtectTheCar) {
  make_car(2, 3);
  start();
  rig_.m->ap = 100;
  rig_.m->asmp.weapon[0].magazine = 5;
  for (int service = 0; service < 2; ++service) {
    EXPECT_EQ(press(CAR), 0);
    frames(1);
    EXPECT_EQ(g_map[CAR].durability, -1);
    EXPECT_FALSE(driving());
    EXPECT_NE(g_rk[0].state & RK_STATE_INVULNERABLE, 0);
    EXPECT_EQ(rig_.m->asmp.weapon[0].ammo, 5);
    rig_.m->asmp.weapon[0].ammo = 0;
    frames(3);
    EXPECT_EQ(rig_.m->asmp.weapon[0].ammo, 5);  // refilled every service frame
    EXPECT_EQ(g_map[CAR].durability, 500);
    EXPECT_EQ(g_rk[0].state & RK_STATE_INVULNERABLE, 0);
    EXPECT_EQ(car()->used, service + 1);
  }
  EXPECT_EQ(rig_.m->ap, 100 + 8 * 60);
  const int points = DF_SND2_CallCounts().point;
  EXPECT_EQ(s_msgwndSortie.voice, 5387) << "the last service's message is still up";
  MsgWnd_Clear();  // and has closed by the next request
  EXPECT_EQ(press(CAR), 0);
  frames(1);
  EXPECT_EQ(DF_SND2_CallCounts().point, points + 1);
  EXPECT_EQ(car()->flags & CAR_SERVICE, 0);
  EXPECT_STREQ(s_msgwndSortie.text, "no more");
  EXPECT_EQ(s_msgwndSortie.voice, 5389);
}

TEST_F(Cars, RefusedRequests) {
  make_car(0, 3);
  start();
  EXPECT_EQ(press(CAR), -1);  // no services at all
  g_ent[CAR].rest[0x61 - 0x58] = uint8_t(-1);
  s_sortie.ctrl.result = 1;
  EXPECT_EQ(press(CAR), -1);  // the sortie is ending
  s_sortie.ctrl.result = 0;
  EXPECT_EQ(press(CAR), 0);
  EXPECT_EQ(press(CAR), -1);  // already requested
}

TEST_F(Cars, DrivesUntilTheCheckWaitHasPassed) {
  make_car(-1, 3, 4, 5);
  rig_.m->body->pos[2] = -20.0f;  // straight ahead, inside the blocking distance
  start();
  frames(5);
  EXPECT_TRUE(driving());
  frames(1);
  EXPECT_FALSE(driving());
  rig_.m->body->pos[2] = -60.0f;
  frames(1);
  EXPECT_TRUE(driving());
}

TEST_F(Cars, BlockingCone) {
  make_car(-1, 3);
  start();
  GimkSt* g = gimmick_of(CAR);
  const uint8_t* p = gimk_placement(g);
  StModel& m = g_map[OTHER];
  struct Case {
    float x, z;
    int safe;
  };
  for (const Case c : {Case{0, -49.9f, 0}, Case{0, -50, 1}, Case{20, -40, 0}, Case{40, -20, 1}, Case{0, 20, 1}}) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.z));
    m.pos[0] = c.x;
    m.pos[2] = c.z;
    EXPECT_EQ(__gimk_IsCarSafePosModel(&m, g, p), c.safe);
  }
  m.pos[0] = 0;
  m.pos[2] = -10;
  m.disp_flags = GIMK_MDL_NO_HIT;
  EXPECT_EQ(__gimk_IsCarSafePosModel(&m, g, p), 1);
  EXPECT_EQ(__gimk_IsCarSafePosModel(&g_map[CAR], g, p), 1);
}

}  // namespace
