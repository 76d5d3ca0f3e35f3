// Mech boot-up from the synthetic assembly the part loader reads: models, flames, energy, team,
// vibration ports, the order of the set-up calls, placement and the body's message function.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "lib/tqlibpad/tqpad.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkeff.h"
#include "src/rk/rkloader.h"
#include "src/rk/rkse.h"
#include "src/rk/rksfx.h"
#include "src/stat/wepicon.h"
#include "tests/support/game_env.h"
#include "tests/support/magic_rig.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/synthetic_mech.h"

namespace {

// Boots mechs from a made-up assembly and checks the state this leaves in the mech, its models and
// its lock manager. SetUp fills the sortie records and loads the parts, but leaves the boot-up to
// the tests, so each can first change the sortie type, the record or the loaded parts and then
// call RkCtrl_BootupStage, more than once if needed. The sortie, view and player globals decide
// much of the result and outlive a test, so TearDown clears them.
class RkBoot : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    magicfix::pool_begin();  // the booster flames are particles of the effect pool
    rq_fresh();
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
    // Follows the clearing above, which would wipe these pointers. Each slot gets one although
    // only record 0 is filled, because the vibration test also boots mech 1.
    for (int k = 0; k < SORTIE_SLOTS; ++k) {
      s_sortie.assembly[k] = &g_nextstage.assembly[k];
      s_sortie.rkOpt[k] = reinterpret_cast<RkOpt*>(g_nextstage.rkOpt[k]);
    }
    SynthAssembly a;
    synth_assembly(&a);
    std::memcpy(&g_nextstage.assembly[0], a.record, sizeof a.record);
    s_sortie.type = SORTIE_TEST_RUN;
    MyI = StMyInfo{};
    ViewNum = 1;
    ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);
    NowPlayerNum = 4;
    NowUserPlayerNum = 1;
    for (int m = 0; m < 4; ++m) RkCtrl_Init(m);
    RkLoader_Init();
    RkLoader_AllocRkBuffer();
    // No weapon-name manager: one left by an earlier sortie would point into memory since reset.
    WEPICON_Destroy();
    ASSERT_EQ(RkLoader_LoadAndSetup(g_pbufRk[0], -1, 0, 1), 1);
  }
  void TearDown() override {
    NowPlayerNum = NowUserPlayerNum = 0;
    ViewNum = 1;
    MyI = StMyInfo{};
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
    magicfix::pool_end();
    GameKernelTest::TearDown();
  }
  // The raw bytes of a record, for tests that patch a field by its offset.
  uint8_t* asm_bytes(int m = 0) { return reinterpret_cast<uint8_t*>(&g_nextstage.assembly[m]); }
  RkPlayerSt* mech = &g_rk[0];
};

TEST_F(RkBoot, ModelsEnergyPoseAndCallOrder) {
  RkCtrl_BootupStage(0);
  const RkAsmParamSt& as = mech->asmp;
  EXPECT_EQ(mech->body.get(), &MyRK[0]);
  EXPECT_EQ(mech->booster_model.get(), &MyBST[0]);
  EXPECT_EQ(mech->inside_model.get(), &MyINS[0]);
  EXPECT_EQ(mech->part_model[1].get(), &MyRBW[0]);
  EXPECT_EQ(mech->body_objects.get(), MyRK[0].objects.get());
  EXPECT_EQ(RkCtrl_GetSfxHead(mech)->main_flames, 2);
  EXPECT_NE(RkCtrl_GetEffect(mech)->boost[0].effect[0].get(), nullptr);
  // Energy, life, pose and the rest of the standing state.
  EXPECT_EQ(mech->energy_gauge, as.energy_capacity);
  EXPECT_EQ(mech->energy_reserve, 4 * as.generator_value);
  // The starting energy is not gauge plus reserve. With a capacity of 1000 and a generator value
  // of 100, the reserve is 400 but the energy is 1000 + 300 = 1300.
  EXPECT_EQ(mech->energy, as.energy_capacity + 3 * as.generator_value);
  EXPECT_EQ(mech->energy_max, mech->energy);
  EXPECT_EQ(mech->ap, as.max_ap);
  EXPECT_EQ(mech->pos[1], -300.0f);
  EXPECT_EQ(mech->radius, 7.0f);
  EXPECT_EQ(MyRK[0].radius, 7.0f);
  EXPECT_FLOAT_EQ(mech->height, as.body_tall + 1.5f);
  // The eyes end up 0.1 below body_tall: for a body of 10 the height is 11.5 and the eye height
  // 9.9.
  EXPECT_FLOAT_EQ(mech->eye_height, mech->height - 1.6f);
  // Larger y is lower, so this puts the water surface beneath any mech until a real one is found.
  EXPECT_EQ(mech->water_height, FLT_MAX);
  EXPECT_EQ(mech->input_free, 1);
  EXPECT_EQ(mech->eye_handle, 0xFF);
  EXPECT_EQ(mech->tank_ref[1], 1.0f);
  EXPECT_EQ(mech->action, 0);
  EXPECT_EQ(RkCtrl_GetUidev(mech)->priv->key_delay, 3);
  // A user mech's team bit; the lock manager takes the low bits and may be locked.
  EXPECT_EQ(MyRK[0].team & 0xF, 1);
  EXPECT_EQ(mech->lock.lock_mask, 1u | 0x200u);
  EXPECT_EQ(mech->lock.owner_type, 2);
  EXPECT_EQ(mech->lock.owner_index, 0);
  EXPECT_EQ(mech->lock.lead_db.get(), &mech->lock_lead);
  EXPECT_EQ(MyRK[0].msg_func.get(), &RK_msgfunc);
}

TEST_F(RkBoot, NoBoosterNoFlames) {
  // Part numbers take two bytes each, so position 4 starts at byte 8. Patching after SetUp is
  // early enough, as the boot-up takes the part from the record.
  std::memset(asm_bytes() + 2 * 4, 0, 2);  // booster position 4
  RkCtrl_BootupStage(0);
  EXPECT_EQ(mech->asmp.part[4].get(), nullptr);
  EXPECT_EQ(RkCtrl_GetSfxHead(mech)->main_flames, 0);
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(RkCtrl_GetEffect(mech)->boost[s].effect[i].get(), nullptr) << s;
}

TEST_F(RkBoot, MapMagicTableResetThenTanksTakeEntries13To15) {
  // Changes the table first, so that finding the defaults afterwards proves the boot-up reset it.
  rksfx_ChangeMagicTable(2, 1);
  RkCtrl_BootupStage(0);
  EXPECT_EQ(std::memcmp(s_MapMagicTable, s_MapMagicTableDefault, sizeof s_MapMagicTable), 0);
  // Changed in the loaded parts, so a second boot-up is needed to turn it into the leg type. This
  // 13 is a leg kind, not the table entry 13 checked below.
  RkInst_GetAllPartsParam(mech)->legs.b.c.kind = 13;  // tank legs
  RkCtrl_BootupStage(0);
  ASSERT_EQ(mech->asmp.leg_type, RK_LEG_TANK);
  for (int i = 0; i < RKSFX_MAGIC_ENTRIES; ++i)
    EXPECT_EQ(s_MapMagicTable[i], i >= 13 && i <= 15 ? 408 : s_MapMagicTableDefault[i]) << i;
  // The table is global; without this the tank entries would stay for later tests.
  rksfx_InitMapMagicTable();
}

TEST_F(RkBoot, VibrationPortsBySortieType) {
  struct Case {
    uint8_t type;
    int views;
    int ports[2];
  } cases[] = {{SORTIE_MISSION, 1, {0, -1}}, {SORTIE_ARENA, 1, {0, -1}},   {SORTIE_SINGLE, 1, {0, -1}},
               {SORTIE_VERSUS, 1, {0, -1}},  {SORTIE_VERSUS, 2, {0, 1}},    {SORTIE_VERSUS_NET, 2, {0, 1}},
               {SORTIE_MISSION_LIKE, 1, {-1, -1}}};
  for (const Case& c : cases) {
    s_sortie.type = c.type;
    ViewNum = c.views;
    MyI.localPlayer = 0;
    MyI.secondPlayer = 1;
    for (int n = 0; n < 2; ++n) {
      RkCtrl_BootupStage(n);
      EXPECT_EQ(g_rk[n].inst->head.vibra.port, c.ports[n]) << int(c.type) << "/" << c.views << " mech " << n;
    }
  }
  // The first local player's mech is the one that vibrates in versus, whatever its slot.
  s_sortie.type = SORTIE_VERSUS;
  ViewNum = 1;
  // secondPlayer is still 1 from the loop, yet mech 1 gets port 0: it is now the first local
  // player.
  MyI.localPlayer = 1;
  RkCtrl_BootupStage(0);
  RkCtrl_BootupStage(1);
  EXPECT_EQ(g_rk[0].inst->head.vibra.port, -1);
  EXPECT_EQ(g_rk[1].inst->head.vibra.port, 0);
}

TEST_F(RkBoot, ComputerMechsTakeNoUserBitAndFlagsSetTeamBits) {
  NowUserPlayerNum = 0;
  // Record flag bits 6 and 7 come out four places higher in the team word: 0xC0 becomes 0x0C00.
  uint32_t flags = 0xC0;
  std::memcpy(asm_bytes() + ASM_RECORD_FLAGS, &flags, 4);
  RkCtrl_BootupStage(0);
  EXPECT_EQ(MyRK[0].team & 0xF, 0);
  EXPECT_EQ(MyRK[0].team & 0x0C00, 0x0C00);
}

TEST_F(RkBoot, PlacementTeamAndMessages) {
  RkCtrl_BootupStage(0);
  // The fourth component is 9 so that the check below can tell it was replaced by 1 and not
  // copied.
  const float at[4] = {5.0f, -2.0f, 7.0f, 9.0f};
  mech->velocity[0] = 3.0f;
  DF_PLAY_InitLocation(0, at, 1.25f);
  EXPECT_EQ(mech->pos[3], 1.0f);
  EXPECT_EQ(MyRK[0].pos[0], 5.0f);
  EXPECT_EQ(MyRK[0].rot[1], 1.25f);
  EXPECT_EQ(mech->velocity[0], 3.0f);
  // The new team number replaces the low four bits in both the model's team and the lock mask,
  // which have to agree.
  DF_PLAY_ResetCF(0, 6);
  EXPECT_EQ(MyRK[0].team & 0xF, 6);
  EXPECT_EQ(mech->lock.lock_mask & 0xF, 6u);
  // Missile alerts: a missile enters once; a guarded attack sets state bit 0x20.
  static int missile[2];
  RkMissileAlertSt* alert = mech->inst->head.alert;
  alert[3].missile = &missile[0];
  alert[3].state = 5;
  // This missile is already in entry 3, so that entry's state goes back to 0 and entry 0 stays
  // empty. The unknown missile sent next takes entry 0, the first free one.
  RK_msgfunc(mech, 1, reinterpret_cast<StModel*>(&missile[0]), nullptr);
  EXPECT_EQ(alert[0].missile.get(), nullptr);
  EXPECT_EQ(alert[3].state, 0);
  RK_msgfunc(mech, 1, reinterpret_cast<StModel*>(&missile[1]), nullptr);
  EXPECT_EQ(alert[0].missile.get(), &missile[1]);
  RK_msgfunc(mech, 2, nullptr, nullptr);
  EXPECT_EQ(mech->state & RK_STATE_GUARDED, RK_STATE_GUARDED);
}

}  // namespace
