/*
 * Checks the life of dropped items: creation, falling, landing, pick-up, labels and deletion.
 * DF_ITM_New takes a place in a pool of ITEM_MAX items and returns a number from 1, or -1 when it
 * refuses; DF_ITM_Exec then moves the items and rebuilds their matrices once a frame. Each test
 * first calls ground(), which gives the items floors to land on. The y axis points down, so a
 * smaller y is higher up. The models are static and shared, so SetUp rebuilds them for each test.
 */
#include "src/stage/item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/collision/het.h"
#include "src/collision/hit.h"
#include "src/main/myinfo.h"
#include "src/stat/msgwnd.h"
#include "src/stat/mapst.h"
#include "tests/support/hit_world.h"

using hitfix::HitWorld;
using mdlfix::Hmd;

namespace {

alignas(16) ObjectSt g_objs[2][2];
alignas(16) float g_mtx[2][2][4][4];
StModel g_models[ITEM_MAX + 2];

class Items : public ::testing::Test {
 protected:
  void SetUp() override {
    MsgWnd_Reset();
    MAPSTR_Reset();
    DF_ITM_Init();
    MyI.itemFlag = 1;
    for (StModel& m : g_models) m = StModel{};
    // Two models of two objects each, the second object a child of the first.
    for (int k = 0; k < 2; ++k) {
      for (int i = 0; i < 2; ++i) {
        g_objs[k][i] = ObjectSt{};
        g_objs[k][i].mtx = &g_mtx[k][i];
        // Set to a value other than 255, so that the change made by DF_ITM_New shows.
        g_objs[k][i].motion = 3;
      }
      g_objs[k][0].child = &g_objs[k][1];
      g_objs[k][1].pos[2] = 2.0f;
      g_objs[k][1].pos[3] = 1.0f;
      g_models[k].objects = g_objs[k];
      g_models[k].obj_num = 2;
    }
  }
  void TearDown() override {
    // Runs while world_ still exists, since members are destroyed only after TearDown.
    HetReset();
    MyI.itemFlag = 0;
  }
  // A floor at y = 0 over a lower one at y = 50; the octree over them.
  void ground() {
    Hmd top, low;
    hitfix::add_floor(top, -100, -100, 100, 100, 0);
    hitfix::add_floor(low, -100, -100, 100, 100, 50);
    // Kept so that a test can switch off this floor's hits and let the items drop to the one at
    // 50.
    top_ = world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(top));
    world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(low));
    // The order matters: the models are added first, then the lists and the hit set-up are made,
    // and HetInit comes last.
    world_.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    const float c[4] = {0, 0, 0, 1}, h[4] = {160, 160, 160, 0};
    HetInit(c, h);
  }
  HitWorld world_;
  StModel* top_ = nullptr;
};

TEST_F(Items, FallSettleAndFallAgainWhenTheFloorGoes) {
  ground();
  const float pos[4] = {10, -20, 10, 1}, rot[4] = {0.8f, 0.5f, 0, 0};
  StModel* m = &g_models[0];
  const int item = DF_ITM_New(pos, rot, m, nullptr, 0.0f, 11);
  ASSERT_EQ(item, 1);
  ItemInfoSt* r = DF_ITM_GetDataAddr(item);
  EXPECT_EQ(r->number, 1);
  EXPECT_EQ(r->kind, 11);
  EXPECT_EQ(r->ground, 0.0f);
  EXPECT_FLOAT_EQ(r->fall_speed, ITEM_FALL_START);
  EXPECT_TRUE(m->disp_flags & MODEL_DISP_ITEM);
  EXPECT_EQ(g_objs[0][0].motion, 255);
  EXPECT_EQ(g_objs[0][1].group_bits, 1);
  EXPECT_EQ(DF_ITM_GetModel(item, 0), m);
  EXPECT_EQ(DF_ITM_GetModel(item, 1), nullptr);
  EXPECT_EQ(DF_ITM_GetModel(item, 2), nullptr);
  EXPECT_EQ(DF_ITM_GetModel(41, 0), nullptr);

  // A small hop, then down to the floor.
  DF_ITM_Exec();
  // One frame takes y from -20 to -20.21, which is upwards, before the fall begins.
  EXPECT_FLOAT_EQ(m->pos[1], -20.21f);
  EXPECT_FLOAT_EQ(m->rot[0], 0.4f);
  int frames = 1;
  // The limit of 200 frames keeps an item that never lands from hanging the test; the checks after
  // the loop fail instead.
  while ((r->landed & 1) == 0 && frames < 200) {
    DF_ITM_Exec();
    ++frames;
  }
  EXPECT_EQ(m->pos[1], 0.0f);
  EXPECT_EQ(r->landed, 3);  // a missing second model counts as landed
  EXPECT_EQ(g_objs[0][0].hidden, 0);
  DF_ITM_Exec();  // settled: the speed is let go
  EXPECT_EQ(r->fall_speed, 0.0f);
  EXPECT_EQ(r->landed, 3);
  // The matrix: turned about X then Y, at the position; the child follows.
  EXPECT_FLOAT_EQ(m->mtx[3][1], 0.0f);
  EXPECT_FLOAT_EQ(m->mtx[3][0], 10.0f);
  EXPECT_EQ(std::memcmp(g_mtx[0][0], m->mtx, sizeof m->mtx), 0);
  // The child sits 2 units along its parent's z axis, so its x is the parent's 10 plus twice the x
  // part of matrix row 2.
  EXPECT_NEAR(g_mtx[0][1][3][0], 10.0f + 2.0f * m->mtx[2][0], 1e-4f);

  // The floor is destroyed: the item falls again to the one below.
  top_->disp_flags |= MODEL_DISP_NO_HIT;
  // One pass is enough to notice the lost floor: ground goes from 0 to 50 and both landed bits are
  // cleared.
  DF_ITM_Exec();
  EXPECT_EQ(r->ground, 50.0f);
  EXPECT_EQ(r->landed, 0);
  for (int i = 0; i < 200 && r->landed != 3; ++i) DF_ITM_Exec();
  EXPECT_EQ(m->pos[1], 50.0f);
  // Items are hidden while the item display is off.
  MyI.itemFlag = 0;
  DF_ITM_Exec();
  EXPECT_EQ(g_objs[0][0].hidden, 1);
  EXPECT_EQ(g_objs[0][1].hidden, 1);
}

TEST_F(Items, KindByteSevenLaysTheItemTurned) {
  ground();
  const float pos[4] = {0, 0, 0, 1}, rot[4] = {0, 0, 0, 0};
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(DF_ITM_New(pos, rot, &g_models[k], nullptr, 0.0f, 0), k + 1);
    // Written after creation and still in time, because the matrix is built in DF_ITM_Exec.
    DF_ITM_GetDataAddr(k + 1)->kind_byte = k == 0 ? 3 : ITEM_KIND_TURNED;
  }
  DF_ITM_Exec();
  EXPECT_NEAR(g_models[0].mtx[1][1], 1.0f, 1e-6f);
  // The turned item's y axis lies along z; either direction is accepted, hence the absolute value.
  EXPECT_NEAR(std::fabs(g_models[1].mtx[1][2]), 1.0f, 1e-6f);
  EXPECT_NEAR(g_models[1].mtx[1][1], 0.0f, 1e-6f);
}

TEST_F(Items, FullPoolAndTheCreationCounter) {
  ground();
  const float pos[4] = {0, -5, 0, 1};
  // Without a first model nothing is created and the counter stays at 0.
  EXPECT_EQ(DF_ITM_New(pos, nullptr, nullptr, nullptr, 0.0f, 0), -1);
  EXPECT_EQ(ItemNext, 0);
  for (int i = 0; i < ITEM_MAX; ++i) ASSERT_EQ(DF_ITM_New(pos, nullptr, &g_models[2], nullptr, 0.0f, i), i + 1);
  EXPECT_EQ(ItemNext, ITEM_MAX);
  // Copies of the pool, to show that a refused creation changes neither the states nor the first
  // record.
  uint8_t stat[ITEM_MAX];
  std::memcpy(stat, ItemStat, sizeof stat);
  ItemInfoSt info = ItemInfo[0];
  EXPECT_EQ(DF_ITM_New(pos, nullptr, &g_models[3], nullptr, 0.0f, 99), -1);
  EXPECT_EQ(ItemNext, ITEM_MAX);
  EXPECT_EQ(std::memcmp(stat, ItemStat, sizeof stat), 0);
  EXPECT_EQ(std::memcmp(&info, &ItemInfo[0], sizeof info), 0);
  // The search starts where the count points (modulo 40), not at the slot freed.
  EXPECT_EQ(DF_ITM_Delete(3), 0);
  EXPECT_EQ(DF_ITM_Delete(5), 0);
  // 44 modulo 40 is index 4, which is item 5 and free. The next search starts at index 5, finds
  // the rest taken and wraps round to index 2, item 3.
  ItemNext = 44;
  EXPECT_EQ(DF_ITM_New(pos, nullptr, &g_models[3], nullptr, 0.0f, 0), 5);
  EXPECT_EQ(ItemNext, 45);
  EXPECT_EQ(DF_ITM_New(pos, nullptr, &g_models[3], nullptr, 0.0f, 0), 3);
  EXPECT_EQ(DF_ITM_Delete(0), -1);
  EXPECT_EQ(DF_ITM_Delete(41), -1);
}

TEST_F(Items, PickUpPrefersTheItemNearestTheViewCentre) {
  ground();
  struct Drop {
    float x, y, z;
  };
  // Straight ahead but out of reach; straight ahead at 25; nearer but at the view's edge.
  const Drop drops[] = {{0, 0, 30.01f}, {0, 0, 25}, {10, 0, 12}};
  for (int i = 0; i < 3; ++i) {
    const float pos[4] = {drops[i].x, drops[i].y, drops[i].z, 1};
    ASSERT_EQ(DF_ITM_New(pos, nullptr, &g_models[2 + i], nullptr, 0.0f, 0), i + 1);
  }
  const float eye[4] = {0, 0, 0, 1};
  const float ahead[2] = {0, 0};
  // Item 3 is only about 15.6 away but some 40 degrees off the view direction, so item 2, at 25
  // and dead ahead, wins. Once item 2 is deleted, item 3 is taken, which shows that it was within
  // reach and view all along.
  EXPECT_EQ(DF_ITM_PickUp(eye, ahead), 2);
  DF_ITM_Delete(2);
  EXPECT_EQ(DF_ITM_PickUp(eye, ahead), 3);
  const float away[2] = {0, 3.0f};  // looking back
  EXPECT_EQ(DF_ITM_PickUp(eye, away), 0);
  const float up[2] = {1.0f, 0};    // the pitch leaves them below the view
  EXPECT_EQ(DF_ITM_PickUp(eye, up), 0);
}

TEST_F(Items, LabelsFollowTheItemDisplay) {
  ground();
  const float pos[4] = {0, -5, 0, 1};
  StModel* m = &g_models[0];
  const int item = DF_ITM_New(pos, nullptr, m, &g_models[1], 0.0f, 0);
  MyI.itemFlag = 0;
  EXPECT_EQ(DF_ITM_SetString(item, 11), -1);
  EXPECT_EQ(DF_ITM_GetDataAddr(item)->map_string, 0);
  MyI.itemFlag = 1;
  EXPECT_EQ(DF_ITM_SetString(0, 11), -1);
  EXPECT_EQ(DF_ITM_SetString(item, 11), 0);
  const int slot = DF_ITM_GetDataAddr(item)->map_string;
  // Label slots count from 1, so slot 1 is MapString[0] and 0 in map_string means no label.
  ASSERT_EQ(slot, 1);
  EXPECT_EQ(MapString[0].kind, 11);
  EXPECT_EQ(MapString[0].model.get(), DF_ITM_GetDataAddr(item)->model.get());
  EXPECT_TRUE(g_models[1].disp_flags & MODEL_DISP_ITEM);
  EXPECT_EQ(DF_ITM_Delete(item), 0);
  // Deleting takes the item flag off both models, so they can be used again without it.
  EXPECT_FALSE(m->disp_flags & MODEL_DISP_ITEM);
  EXPECT_FALSE(g_models[1].disp_flags & MODEL_DISP_ITEM);
  EXPECT_EQ(ItemStat[item - 1], 0);
  EXPECT_EQ(MapString[0].slot, 0) << "the item's label goes with it";
  EXPECT_EQ(NowMapString, 0);
}

}  // namespace
