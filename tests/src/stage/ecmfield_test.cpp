/*
 * Drives the ECM field frame by frame through EcmField_Exec and checks how source levels build up,
 * fade and combine into side levels and noise. Registering returns an id, the record's index plus
 * one, or 0 when refused. Each frame moves the levels by their rate and sums them per side, and
 * the noise a side hears is then taken from the other sides. The state is global, so the fixture
 * sets it up and clears it around each test.
 */
#include "src/stage/ecmfield.h"

#include <gtest/gtest.h>

namespace {

class EcmField : public ::testing::Test {
 protected:
  void SetUp() override { EcmField_Init(); }
  void TearDown() override { EcmField_Cleanup(); }
};

TEST_F(EcmField, SourcesRiseToTheirStrengthAndFadeBeforeTheirRecordIsFree) {
  const int id = EcmField_RegisterEcm(ECM_KIND_ENEMY, 1, 77, 100);
  ASSERT_EQ(id, 1);
  const EcmSourceSt& s = s_EcmField.source[0];
  EXPECT_EQ(s.rate, 2);
  EXPECT_EQ(s.level, 0);
  EXPECT_EQ(s.side, 0);
  EXPECT_EQ(s.tag, 77);
  // At rate 2, 49 frames give 98 and the 50th reaches the strength of 100, where the level stays.
  for (int frame = 1; frame <= 49; ++frame) EcmField_Exec();
  EXPECT_EQ(s.level, 98);
  EXPECT_EQ(EcmField_Exec(), 1);  // frame 50
  EXPECT_EQ(s.level, 100);
  EcmField_Exec();
  EXPECT_EQ(s.level, 100);
  EXPECT_EQ(s_EcmField.side_level[0], 100);
  EXPECT_EQ(EcmField_GetEcmNoiseLv(2), 100);

  EcmField_UnRegisterEcm(id);
  EcmField_UnRegisterEcm(0);   // other ids do nothing
  EcmField_UnRegisterEcm(65);
  for (int frame = 1; frame <= 49; ++frame) EcmField_Exec();
  EXPECT_EQ(s.level, 2);
  EXPECT_EQ(EcmField_RegisterEcm(ECM_KIND_STAGE, 6, 0, 10), 2);  // still taken while it fades
  EcmField_UnRegisterEcm(2);
  EcmField_Exec();  // the last step frees it; its level still counts this frame
  EXPECT_EQ(s.kind, 0);
  EXPECT_EQ(s_EcmField.side_level[0], 2);
  EcmField_Exec();
  EXPECT_EQ(s_EcmField.side_level[0], 0);
  // The first record is free again, so its id 1 is handed out once more.
  EXPECT_EQ(EcmField_RegisterEcm(ECM_KIND_GIMMICK, 3, 1, 39), 1);
  EXPECT_EQ(s.rate, 1);  // below 40 still rises by 1
  EcmField_Exec();
  EcmField_Exec();
  EXPECT_EQ(s.level, 2);
}

TEST_F(EcmField, SideAndNoiseLevels) {
  // Two equal sources on side 2, one on side 1.
  EcmField_RegisterEcm(ECM_KIND_ENEMY, 2, 0, 40);
  EcmField_RegisterEcm(ECM_KIND_ENEMY, 2, 1, 40);
  EcmField_RegisterEcm(ECM_KIND_ENEMY, 1, 2, 40);
  EcmField_Exec();
  EXPECT_EQ(s_EcmField.side_level[1], 1);  // levels 1 and 1: 1 + 0.5, truncated
  for (int i = 0; i < 39; ++i) EcmField_Exec();
  EXPECT_EQ(s_EcmField.side_level[0], 40);
  EXPECT_EQ(s_EcmField.side_level[1], 60);  // 1.5 times one
  // A side never hears its own sources.
  EXPECT_EQ(EcmField_GetEcmNoiseLv(1), 60);
  EXPECT_EQ(EcmField_GetEcmNoiseLv(2), 40);
  // The loudest side counts in full and the next one at 0.4.
  EXPECT_EQ(EcmField_GetEcmNoiseLv(3), 76);  // 60 + 40 x 0.4
  EXPECT_EQ(EcmField_GetEcmNoiseLv(0), 0);
  EXPECT_EQ(EcmField_GetEcmNoiseLv(7), 0);
}

TEST_F(EcmField, RegistrationRefusals) {
  EXPECT_EQ(EcmField_RegisterEcm(ECM_KIND_ENEMY, 0, 0, 40), 0);
  EXPECT_EQ(EcmField_RegisterEcm(ECM_KIND_ENEMY, 7, 0, 40), 0);
  for (int i = 1; i <= ECM_SOURCES; ++i) ASSERT_EQ(EcmField_RegisterEcm(ECM_KIND_PROJECTILE, 6, i, 40), i);
  EXPECT_EQ(EcmField_RegisterEcm(ECM_KIND_PROJECTILE, 6, 0, 40), 0);
  // Cleanup alone empties the records; no new EcmField_Init is needed before registering.
  EcmField_Cleanup();
  EXPECT_EQ(EcmField_RegisterEcm(ECM_KIND_PROJECTILE, 6, 0, 40), 1);
}

}  // namespace
