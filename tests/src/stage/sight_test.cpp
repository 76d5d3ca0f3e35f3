#include "src/stage/sight.h"

#include <gtest/gtest.h>

#include <cmath>

#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "tests/support/hit_world.h"

using hitfix::HitWorld;
using hitfix::Place;
using mdlfix::Hmd;

namespace {

TEST(Sight, SlopesAreStoredWithTheirRadiusFactors) {
  DF_SIGHT_SetVFCFactor(0.5f, 0.362f);
  EXPECT_EQ(sight_aax, 0.5f);
  EXPECT_EQ(sight_aay, 0.362f);
  EXPECT_FLOAT_EQ(sight_bbx, std::sqrt(1.25f));
  EXPECT_FLOAT_EQ(sight_bby, std::sqrt(0.362f * 0.362f + 1.0f));
  float x = 0, y = 0;
  EXPECT_EQ(Sight_GetVFCFactor(&x, nullptr), 0.5f);
  EXPECT_EQ(Sight_GetVFCFactor(nullptr, &y), 0.5f);
  EXPECT_EQ(x, 0.5f);
  EXPECT_EQ(y, 0.362f);
}

TEST(Sight, TheModelAheadComesFromTheGridAndClearsAtTheLimit) {
  HitWorld world;
  // Two interactive models 24 units either side of the mech along z.
  Place p;
  p.hit_always = 1;
  Hmd a, b;
  hitfix::add_floor(a, -1, -25, 1, -23, 0);
  hitfix::add_floor(b, -1, 23, 1, 25, 0);
  StModel* behind = world.add(MODEL_KIND_OBJECT, hitfix::hmd_with_flags(a), p);
  StModel* front = world.add(MODEL_KIND_OBJECT, hitfix::hmd_with_flags(b), p);
  world.alloc_lists();
  DF_HIT_HitInit();
  HitSpcInit();
  HitBoxInit();
  RkPlayerSt* mech = RkCtrl_GetPlayer(0);
  const gptr<StModel> saved_body = mech->body, saved_ahead = mech->object_ahead;
  MyRK[0] = StModel{};
  mech->body = &MyRK[0];
  MyRK[0].pos[3] = 1.0f;
  // The probe lies 10 units along the turned heading, 14 units from one of the models.
  MyRK[0].rot[1] = 0.0f;
  DF_SIGHT_SightHitProc(0);
  EXPECT_EQ(mech->object_ahead.get(), behind);
  MyRK[0].rot[1] = 3.14159265f;
  DF_SIGHT_SightHitProc(0);
  EXPECT_EQ(mech->object_ahead.get(), front);
  // Exactly at the limit (a squared distance of 225) nothing is ahead any more.
  front->body->ref_point[2] = 25.0f;
  DF_SIGHT_SightHitProc(0);
  EXPECT_EQ(mech->object_ahead.get(), nullptr);
  front->body->ref_point[2] = 24.99f;
  DF_SIGHT_SightHitProc(0);
  EXPECT_EQ(mech->object_ahead.get(), front);
  DF_SIGHT_SightHitProc(4);  // no such mech: nothing happens
  mech->body = saved_body;
  mech->object_ahead = saved_ahead;
  MyRK[0] = StModel{};
  s_pHitBoxHead = nullptr;
  s_pHitBoxUpdateList = nullptr;
}

}  // namespace
