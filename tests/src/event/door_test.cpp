// Doors on a small hand-made stage: opening for a mech, the refusals, the locked door, the
// automatic cycle with its triggers and reopening, the kinds that pick a procedure, event doors.
#include "src/event/door.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/support/enemy_rig.h"
#include "src/event/gimk.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/sortie.h"
#include "src/main/sysdata.h"
#include "src/rk/rkctrl.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"
#include "src/stat/msgwnd.h"
#include "tests/support/log_capture.h"

namespace {

constexpr int N = 6;
alignas(16) StModel g_m[N];
alignas(16) ArraySt g_e[N];
alignas(16) StageRecSt g_rec[N];
alignas(16) DoorSt g_slots[DOOR_SLOTS];
alignas(16) DoorDataSt g_table[8];
alignas(16) StModel g_mech, g_enemy;

// Door types of the fixture table.
enum : uint8_t { AUTO = 0, LOCKED = 1, EVENT = 2, ONCE = 3, SPARE = 4 };

class Doors : public ::testing::Test {
 protected:
  void SetUp() override {
    MsgWnd_Reset();
    DF_SND2_Reset();
    std::memset(static_cast<void*>(g_m), 0, sizeof g_m);
    std::memset(static_cast<void*>(g_e), 0, sizeof g_e);
    std::memset(static_cast<void*>(g_rec), 0, sizeof g_rec);
    std::memset(static_cast<void*>(g_slots), 0, sizeof g_slots);
    std::memset(static_cast<void*>(g_table), 0, sizeof g_table);
    for (int i = 0; i < N; ++i) {
      StModel& m = g_m[i];
      m.kind = MODEL_KIND_MAP;
      m.placement = &g_e[i];
      m.body = &g_rec[i];
      for (int k = 0; k < 4; ++k) g_e[i].scale[k] = m.scale[k] = 1.0f;
      g_e[i].pos[3] = g_e[i].rot[3] = m.pos[3] = 1.0f;
      DF_CALC_UpdateModelMatrix_ZXY(&m);
      g_e[i].gimmick = 80;
      at(i, DOOR_PLACE_EVENT) = 255;
    }
    Map = g_m;
    STAGE_ModelNum[MODEL_KIND_MAP] = N;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
    s_pDoor = g_slots;
    DoorData = reinterpret_cast<uint8_t*>(g_table);
    DoorDataSize = sizeof g_table;
    for (DoorDataSt& t : g_table) {
      t.proc = 1;
      t.parts = 1;
      t.open_frames = 4;
      t.stay_frames = 3;
      t.radius = 10.0f;
      t.sound_kind = 3;
      t.move[1] = -8.0f;
    }
    g_table[LOCKED].min_level = 5;
    g_table[EVENT].proc = 5;
    g_table[ONCE].proc = 2;
    g_mech = StModel{};
    g_mech.kind = MODEL_KIND_MECH;
    far_away(g_mech);
    g_rk[0].body = &g_mech;
    g_rk[0].ap = 100;
    g_rk[0].asmp.door_level = 3;
    NowPlayerNum = 1;
    g_enemy = StModel{};
    far_away(g_enemy);
    s_sortie = StSortie{};
    g_sortie.ctrl = &s_sortie.ctrl;
    FRAME = 0;
  }
  void TearDown() override {
    DOOR_Destroy();
    DoorData = nullptr;
    DoorDataSize = 0;
    Map = nullptr;
    STAGE_ModelNum[MODEL_KIND_MAP] = STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
    g_rk[0].body = nullptr;
    g_rk[0].ap = 0;
    NowPlayerNum = 0;
    g_sortie.ctrl = nullptr;
  }
  static uint8_t& at(int model, int offset) { return reinterpret_cast<uint8_t*>(&g_e[model])[offset]; }
  static void door(int model, uint8_t type) { at(model, DOOR_PLACE_TYPE) = type; }
  static void far_away(StModel& m) { m.pos[0] = 1000.0f; }
  static void near(StModel& m) { m.pos[0] = 1.0f; }
  static DoorSt* slot(int model) {
    for (DoorSt& s : g_slots)
      if (s.state && s.model.get() == &g_m[model]) return &s;
    return nullptr;
  }
  static void frames(int n) {
    for (int i = 0; i < n; ++i) DOOR_DoorProc();
  }
  // Runs frames until the door's slot is released; the number of frames, or -1 after limit.
  static int until_released(int model, int limit = 100) {
    for (int i = 1; i <= limit; ++i) {
      DOOR_DoorProc();
      if (!slot(model)) return i;
    }
    return -1;
  }
};

TEST_F(Doors, MechBelowTheMinimumLevelGetsTheLockedDoor) {
  door(0, LOCKED);
  ASSERT_EQ(DF_DOOR_DoorOpen(&g_m[0], &g_mech, 1), 0);
  EXPECT_EQ(slot(0)->proc, 0);
  EXPECT_EQ(slot(0)->sound, DOOR_SOUND_NONE);
  frames(1);
  EXPECT_EQ(s_msgwndSortie.kind, 1) << "the locked door's operator message";
  EXPECT_EQ(MsgWnd_IsBusy(1), 1);
  EXPECT_EQ(DF_SND2_CallCounts().point, 1);
  EXPECT_EQ(DOOR_GetDoorState(&g_m[0]), DOOR_OPEN);
  // The counter counts the stay-open frames, then the slot goes; the door never moved.
  EXPECT_EQ(until_released(0), 4);
  EXPECT_EQ(g_m[0].pos[1], 0.0f);
  EXPECT_EQ(DF_SND2_CallCounts().trace, 0);

  // A busy message window gets no message; a set quit code holds the locked door still.
  MsgWnd_ShowArb("BUSY", 0);
  DF_DOOR_DoorOpen(&g_m[0], &g_mech, 1);
  frames(1);
  EXPECT_EQ(s_msgwndSortie.kind, 0) << "the other text stays";
  s_sortie.ctrl.menuByte = 1;
  frames(10);
  EXPECT_EQ(DOOR_GetDoorState(&g_m[0]), DOOR_OPEN);
}

TEST_F(Doors, RefusalsOfTheMechsRequest) {
  door(0, AUTO);
  door(1, AUTO);
  door(2, EVENT);  // event state 255
  door(3, 40);     // beyond the table
  g_m[4].disp_flags = GIMK_MDL_DESTROYED;
  StModel stranger{};
  stranger.kind = MODEL_KIND_OBJECT;
  LogCapture log;
  EXPECT_EQ(DF_DOOR_DoorOpen(nullptr, &g_mech, 1), -1);
  EXPECT_EQ(DF_DOOR_DoorOpen(&g_m[0], nullptr, 1), -1);
  EXPECT_EQ(DF_DOOR_DoorOpen(&g_m[0], &stranger, 1), -1);
  EXPECT_EQ(DF_DOOR_DoorOpen(&g_m[4], &g_mech, 1), -1);
  EXPECT_EQ(DF_DOOR_DoorOpen(&g_m[2], &g_mech, 1), -1);
  EXPECT_EQ(DF_DOOR_DoorOpen(&g_m[3], &g_mech, 1), -1);
  EXPECT_EQ(log.starting("door: door type 40 lies beyond the door table").size(), 1u);
  EXPECT_EQ(slot(0), nullptr);
  EXPECT_EQ(DOOR_GetDoorState(&g_m[0]), 0);  // no slot: state 0

  EXPECT_EQ(DF_DOOR_DoorOpen(&g_m[0], &g_mech, 1), 0);
  EXPECT_EQ(DF_DOOR_DoorOpen(&g_m[0], &g_mech, 1), -1);  // already in a slot
  for (DoorSt& s : g_slots)
    if (!s.state) s.state = 9;  // every slot taken
  EXPECT_EQ(DF_DOOR_DoorOpen(&g_m[1], &g_mech, 1), -1);
  std::memset(static_cast<void*>(g_slots), 0, sizeof g_slots);

  // The event opening has no level check but the same refusals.
  g_rk[0].asmp.door_level = 0;
  door(1, LOCKED);
  DOOR_EventDoorOpen(&g_m[1], 1);
  EXPECT_EQ(slot(1)->proc, 1);
  DOOR_EventDoorOpen(&g_m[2], 1);
  EXPECT_EQ(slot(2), nullptr);
  at(2, DOOR_PLACE_EVENT) = 1;
  EXPECT_EQ(DF_DOOR_DoorOpen(&g_m[2], &g_mech, 0), 0);
  EXPECT_EQ(slot(2)->sound, DOOR_SOUND_SILENT);
}

TEST_F(Doors, AutomaticDoorReopensFromWhereItIs) {
  door(0, AUTO);
  near(g_mech);
  ASSERT_EQ(DF_DOOR_DoorOpen(&g_m[0], &g_mech, 1), 0);
  frames(4);
  EXPECT_EQ(slot(0)->state, DOOR_OPEN);
  EXPECT_FLOAT_EQ(g_m[0].pos[1], -8.0f);
  frames(20);  // the mech keeps it open
  EXPECT_EQ(slot(0)->state, DOOR_OPEN);
  far_away(g_mech);
  frames(1);
  EXPECT_EQ(slot(0)->state, DOOR_CLOSING);
  EXPECT_EQ(slot(0)->counter, 4);
  frames(2);
  EXPECT_FLOAT_EQ(g_m[0].pos[1], -4.0f);
  near(g_mech);
  frames(1);
  EXPECT_EQ(slot(0)->state, DOOR_OPENING);
  EXPECT_EQ(slot(0)->counter, 2);
  frames(2);  // only the two remaining opening frames
  EXPECT_EQ(slot(0)->state, DOOR_OPEN);
  EXPECT_FLOAT_EQ(g_m[0].pos[1], -8.0f);
  // Closing all the way puts the door back at its placement and frees the slot.
  far_away(g_mech);
  EXPECT_EQ(until_released(0), 3 + 1 + 4 + 1);
  EXPECT_EQ(g_m[0].pos[1], 0.0f);
}

TEST_F(Doors, WhatKeepsEachAutomaticKindOpen) {
  g_table[SPARE].radius = 10.0f;
  // The linked model of procedure 10 is model 5.
  at(0, DOOR_PLACE_LINK_KIND) = MODEL_KIND_MAP;
  at(0, DOOR_PLACE_LINK_INDEX) = 5;
  far_away(g_m[5]);
  enemyfix::install(1, {&g_enemy})[0].hp = 1;
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 1;
  struct Case {
    uint8_t proc;
    int who;  // 0 mech, 1 enemy, 2 linked model
    bool open;
  };
  for (const Case c : {Case{1, 0, true}, Case{1, 1, true}, Case{1, 2, false}, Case{6, 0, true}, Case{6, 1, false},
                       Case{7, 0, false}, Case{7, 1, true}, Case{10, 2, true}, Case{10, 1, true}, Case{4, 0, false}}) {
    std::memset(static_cast<void*>(g_slots), 0, sizeof g_slots);
    g_table[SPARE].proc = c.proc;
    door(0, SPARE);
    StModel* who[3] = {&g_mech, &g_enemy, &g_m[5]};
    near(*who[c.who]);
    DOOR_EventDoorOpen(&g_m[0], 0);
    frames(4 + 3 + 1);
    EXPECT_EQ(DOOR_GetDoorState(&g_m[0]), c.open ? DOOR_OPEN : DOOR_CLOSING) << int(c.proc) << " " << c.who;
    far_away(*who[c.who]);
    DF_MDL_SetModel(&g_m[0], g_e[0].pos, g_e[0].rot, g_e[0].scale);
  }
  // A dead mech or one without collision opens nothing.
  g_table[SPARE].proc = 6;
  std::memset(static_cast<void*>(g_slots), 0, sizeof g_slots);
  near(g_mech);
  g_mech.disp_flags = GIMK_MDL_NO_HIT;
  DOOR_EventDoorOpen(&g_m[0], 0);
  frames(8);
  EXPECT_EQ(DOOR_GetDoorState(&g_m[0]), DOOR_CLOSING);
}

TEST_F(Doors, SoundsByKindAndSilentDoors) {
  door(0, AUTO);
  ASSERT_EQ(DF_DOOR_DoorOpen(&g_m[0], &g_mech, 1), 0);
  frames(4);  // opening: a sound that follows the door, stopped with its stop sound when open
  EXPECT_EQ(DF_SND2_CallCounts().trace, 1);
  EXPECT_EQ(DF_SND2_CallCounts().point, 0);
  frames(1);
  EXPECT_EQ(DF_SND2_CallCounts().stop, 1);
  EXPECT_EQ(DF_SND2_CallCounts().point, 1);
  until_released(0);
  EXPECT_EQ(DF_SND2_CallCounts().trace, 2);  // the closing sound
  EXPECT_EQ(DF_SND2_CallCounts().stop, 2);   // stopped as the slot goes

  DF_SND2_Reset();
  g_table[AUTO].sound_kind = 1;  // at a point, no stop sound
  DF_DOOR_DoorOpen(&g_m[0], &g_mech, 1);
  frames(5);
  EXPECT_EQ(DF_SND2_CallCounts().point, 1);
  EXPECT_EQ(DF_SND2_CallCounts().trace, 0);
  until_released(0);
  EXPECT_EQ(DF_SND2_CallCounts().point, 2);

  DF_SND2_Reset();
  DF_DOOR_DoorOpen(&g_m[0], &g_mech, 0);  // silent
  until_released(0);
  EXPECT_EQ(DF_SND2_CallCounts().point + DF_SND2_CallCounts().trace + DF_SND2_CallCounts().stop, 0);
}

TEST_F(Doors, PartsMoveInTheirOwnAxesUpToTheArrayEnd) {
  // Door 3 with five parts: models 3, 4, 5 exist; model 4 is turned a quarter about y, model 5
  // is another type-80 model that flag bit 0 keeps still.
  g_table[SPARE].proc = 4;
  g_table[SPARE].parts = 5;
  g_table[SPARE].flags = DOOR_FLAG_KEEP_80;
  g_table[SPARE].move[0] = 8.0f;
  g_table[SPARE].move[1] = 0.0f;
  door(3, SPARE);
  g_e[4].gimmick = 0;
  const float turn[4] = {0.0f, 1.5707964f, 0.0f, 1.0f};
  DF_MDL_SetModel(&g_m[4], g_e[4].pos, turn, g_e[4].scale);
  DOOR_EventDoorOpen(&g_m[3], 0);
  frames(4);
  EXPECT_EQ(g_m[3].pos[0], 0.0f);
  EXPECT_EQ(g_m[5].pos[0], 0.0f);
  EXPECT_NEAR(g_m[4].pos[0], 8.0f * g_m[4].mtx[0][0], 1e-4f);
  EXPECT_NEAR(g_m[4].pos[2], 8.0f * g_m[4].mtx[0][2], 1e-4f);
  EXPECT_NEAR(std::fabs(g_m[4].pos[2]), 8.0f, 1e-4f);
}

TEST_F(Doors, UnusedAndOutOfTableProceduresReleaseAtOnce) {
  door(0, EVENT);
  for (int proc : {12, 127, 200}) {
    DOOR_SetEventDoorState(&g_m[0], proc, DOOR_OPENING, 0);
    ASSERT_NE(slot(0), nullptr);
    frames(1);
    EXPECT_EQ(slot(0), nullptr) << proc;
  }
  g_table[SPARE].proc = 12;
  door(1, SPARE);
  DF_DOOR_DoorOpen(&g_m[1], &g_mech, 1);
  frames(1);
  EXPECT_EQ(DOOR_GetDoorState(&g_m[1]), 0);
}

TEST_F(Doors, DestroyedDoorFreesItsSlotTheSameFrame) {
  door(0, AUTO);
  DF_DOOR_DoorOpen(&g_m[0], &g_mech, 1);
  frames(2);
  g_m[0].disp_flags |= GIMK_MDL_DESTROYED;
  frames(1);
  EXPECT_EQ(slot(0), nullptr);
}

TEST_F(Doors, EventDoorStates) {
  door(0, EVENT);
  door(1, AUTO);
  DOOR_SetEventDoorState(&g_m[1], 1, DOOR_OPENING, 1);  // not an event door
  EXPECT_EQ(slot(1), nullptr);
  // A new slot at state 2 starts fully open; moved back to 1 its counter is the opening frames.
  DOOR_SetEventDoorState(&g_m[0], 1, DOOR_OPEN, 1);
  ASSERT_NE(slot(0), nullptr);
  EXPECT_EQ(slot(0)->counter, 4);
  slot(0)->counter = 2;
  DOOR_SetEventDoorState(&g_m[0], 1, DOOR_OPENING, 1);
  EXPECT_EQ(slot(0)->counter, 4);
  EXPECT_EQ(slot(0)->proc, 1);
  EXPECT_EQ(slot(0)->sound, DOOR_SOUND_NONE);
  // A new slot below state 2 starts at 0. Procedure 5 follows the placement's event state.
  std::memset(static_cast<void*>(g_slots), 0, sizeof g_slots);
  DOOR_SetEventDoorState(&g_m[0], 5, DOOR_OPENING, 0);
  EXPECT_EQ(slot(0)->counter, 0);
  at(0, DOOR_PLACE_EVENT) = 6;
  frames(1);
  EXPECT_EQ(slot(0)->proc, 6);
  for (uint8_t end : {uint8_t(5), uint8_t(255)}) {
    slot(0)->proc = 5;
    at(0, DOOR_PLACE_EVENT) = end;
    frames(1);
    EXPECT_EQ(slot(0), nullptr) << int(end);
    DOOR_SetEventDoorState(&g_m[0], 5, DOOR_OPENING, 0);
  }
}

TEST_F(Doors, OpenOnceStaysOpenAndBecomesAnOrdinaryDoor) {
  door(0, ONCE);
  at(0, DOOR_PLACE_EVENT) = 3;
  DOOR_EventDoorOpen(&g_m[0], 1);
  EXPECT_EQ(until_released(0), 4);
  EXPECT_FLOAT_EQ(g_m[0].pos[1], -8.0f);
  EXPECT_EQ(at(0, DOOR_PLACE_TYPE), 1);
  EXPECT_EQ(at(0, DOOR_PLACE_EVENT), 255);
  // An event door moved to procedure 2 keeps its type.
  door(1, EVENT);
  DOOR_SetEventDoorState(&g_m[1], 2, DOOR_OPENING, 1);
  until_released(1);
  EXPECT_EQ(at(1, DOOR_PLACE_TYPE), EVENT);
}

TEST_F(Doors, KindsThatPickAProcedureFromTheLinkedModel) {
  g_table[SPARE].proc = 0;
  door(0, SPARE);
  at(0, DOOR_PLACE_LINK_KIND) = MODEL_KIND_MAP;
  at(0, DOOR_PLACE_LINK_INDEX) = 5;
  struct Case {
    uint8_t proc;
    bool linked_destroyed;
    uint8_t becomes;
  };
  for (const Case c : {Case{3, false, 0}, Case{3, true, 1}, Case{8, false, 0}, Case{8, true, 4}, Case{11, false, 1}}) {
    std::memset(static_cast<void*>(g_slots), 0, sizeof g_slots);
    g_m[5].disp_flags = c.linked_destroyed ? GIMK_MDL_DESTROYED : 0;
    DOOR_EventDoorOpen(&g_m[0], 0);
    slot(0)->proc = c.proc;
    frames(1);
    EXPECT_EQ(slot(0)->proc, c.becomes) << int(c.proc);
  }
  // Procedure 11 waits (locked) while the linked model is missing or an elevator on its way.
  alignas(16) static uint8_t records[64 + GIMK_POOL_BYTES];
  g_e[5].gimmick = 50;
  g_m[5].disp_flags = 0;
  DF_GIMK_Alloc(records, &g_e[5], &g_m[5], 1, nullptr, nullptr, 0, nullptr, nullptr, 0);
  InitAllGimk();
  static_cast<GimkSt*>(g_m[5].msg_ctx.get())->data[1] = 2;  // between its ends
  for (int link : {5, 40}) {
    std::memset(static_cast<void*>(g_slots), 0, sizeof g_slots);
    at(0, DOOR_PLACE_LINK_INDEX) = uint8_t(link);
    DOOR_EventDoorOpen(&g_m[0], 0);
    slot(0)->proc = 11;
    frames(1);
    EXPECT_EQ(slot(0)->proc, 0) << link;
  }
  DF_GIMK_Alloc(nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0);
}

TEST_F(Doors, FollowingDoorLetsGoOnceItsLinkedDoorMoves) {
  g_table[SPARE].proc = 9;
  door(0, SPARE);
  door(1, AUTO);
  at(0, DOOR_PLACE_LINK_KIND) = MODEL_KIND_MAP;
  at(0, DOOR_PLACE_LINK_INDEX) = 1;
  near(g_mech);
  DOOR_EventDoorOpen(&g_m[0], 0);
  frames(2);  // the linked door holds no slot: it opens as an automatic door
  EXPECT_EQ(DOOR_GetDoorState(&g_m[0]), DOOR_OPENING);
  DOOR_EventDoorOpen(&g_m[1], 0);  // the linked door starts opening: counter 0, so it goes on
  DOOR_DoorProc();
  EXPECT_NE(slot(0), nullptr);
  frames(1);  // now the linked door's counter is above 0
  EXPECT_EQ(slot(0), nullptr);
}

}  // namespace
