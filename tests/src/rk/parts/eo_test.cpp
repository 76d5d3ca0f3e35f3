// The orbit weapon: muzzle assignment, opening and closing with function 13, energy orbits and
// charging, the units' seek, check and lock with their own lock managers, volleys and the shell
// magazine.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/gfx/mdlfile.h"
#include "src/gfx/model.h"
#include "src/main/memm.h"
#include "src/rk/parts/eo.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkptsres.h"
#include "tests/support/magic_rig.h"
#include "tests/support/model_blocks.h"
#include "tests/support/rk_rig.h"
#include "tests/support/spell_rig.h"

namespace {

RkRig rig;
constexpr uint16_t KEY = K(RKEO_KEY);
alignas(16) uint8_t g_chunk[1280];
alignas(16) StModel g_target_model, g_other_model;
StModel* const g_target = &g_target_model;
StModel* const g_other = &g_other_model;

// A lockable model far ahead of the mech (which faces -z), in both units' sights.
void place(StModel* t) {
  *t = StModel{};
  t->pos[2] = -300.0f;
  t->pos[3] = 1.0f;
  ASSERT_EQ(DF_SetTargetObjectModel(t), 1);
}

// A core model whose objects carry the given marker numbers (one per object, 0 none).
StModel* core_model(const std::vector<int>& markers) {
  using namespace mdlfix;
  std::vector<OmdObject> objects;
  for (int mk : markers) {
    OmdObject o;
    o.packets = {mk ? marker_packet(float(mk), float(mk), float(mk), 1) : marker_packet(200, 200, 200, 1)};
    objects.push_back(o);
  }
  static std::vector<uint8_t> keep;
  keep = omd(objects);
  auto* data = static_cast<uint8_t*>(Memm_Alloc(1, keep.size(), 16));
  std::memcpy(data, keep.data(), keep.size());
  auto* m = static_cast<StModel*>(Memm_Alloc(1, sizeof(StModel), 16));
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  DF_ReadOMDPointer(data, m, 0, data + keep.size());
  return m;
}

class RkEo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Memm_AllocStageBuffer(0x80000), nullptr);
    spellfix::pool_begin();
    magicfix::pool_begin();  // the units' glows are particles of the effect pool
    Lock_Init();
    rig.init(0);
    m = rig.m;
    m->input_free = 1;
    m->energy = 10000;
    m->asmp.special_kind = RK_SPECIAL_EO;
    p = RkInst_GetAllPartsParam(m);
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    m->asmp.asm_params = p;
    m->asmp.parts_res = RkCtrl_GetPartsRes(m);
    m->asmp.core_float[0] = 30.0f;
    m->asmp.core_float[1] = 20.0f;
    core = reinterpret_cast<RkEoCoreSt*>(reinterpret_cast<uint8_t*>(&p->core) + RKEO_CORE_AT);
    *core = RkEoCoreSt{2, 2, 5, 3, 77, 500.0f};
    weapon(0x10, 10);
    m->core_model = core_model({0, 0, 0, 12, 13, 14, 15, 22, 23});
  }
  void TearDown() override {
    Lock_Init();
    magicfix::pool_end();
    Memm_Reset();
  }
  // The core's orbit weapon record: hit flags, magazine, one projectile per shot, reload 40.
  void weapon(uint8_t hit, uint16_t magazine) {
    std::memset(g_chunk, 0, sizeof g_chunk);
    g_chunk[0] = 1;
    const uint32_t entry = 64;
    std::memcpy(g_chunk + 20, &entry, 4);
    uint8_t* rec = g_chunk + 64;
    std::memcpy(rec + 4, &magazine, 2);
    rec[12] = 1;
    rec[16] = 40;
    rec[24] = hit;
    const int16_t none = -1, first = 0;
    std::memcpy(rec + 68, &first, 2);  // spell 0 of the set: a kind-1 record
    std::memcpy(rec + 70, &none, 2);
    g_chunk[1] = 1;
    const uint32_t spells = 256;
    std::memcpy(g_chunk + 8, &spells, 4);
    g_chunk[256] = 1;
    // The units' glow: entry 6, a pair of plain effect definitions.
    const _magic2_data_st glow = magicfix::plain(100);
    std::memcpy(g_chunk + 512, &glow, sizeof glow);
    std::memcpy(g_chunk + 512 + sizeof glow, &glow, sizeof glow);
    const uint32_t glow_at = 512;
    std::memcpy(g_chunk + 20 + 4 * 6, &glow_at, 4);
    RkPtsRes_RegisterWsfx(RkCtrl_GetPartsRes(m), 0, reinterpret_cast<_stSfxCombHead*>(g_chunk));
  }
  void init() {
    ASSERT_EQ(rkeo_Init(RkInst_GetPartsEo(m), m), 1);
    eo = RkInst_GetPartsEo(m);
    pv = eo->priv.get();
  }
  void frame(uint16_t held = 0) {
    rig.state(held);
    rkeo_Control(eo);
  }
  // Opens the orbit: function 13, then the opening frames and the charge frame.
  void open() {
    frame(KEY);
    for (int i = 0; i < RKEO_OPEN_FRAMES + 1; ++i) frame();
    ASSERT_EQ(eo->state, RKEO_BUSY);
  }
  size_t volleys() { return spellfix::spawned().size(); }
  RkPlayerSt* m = nullptr;
  RkPlayerParamSt* p = nullptr;
  RkEoCoreSt* core = nullptr;
  RkPartsEoSt* eo = nullptr;
  RkPartsEoPrivSt* pv = nullptr;
};

TEST_F(RkEo, TwoUnitsTwoMuzzlesEachAndFourMuzzleObjects) {
  init();
  EXPECT_EQ(eo->muzzles, 4);
  EXPECT_EQ(pv->unit[0].muzzle_mask, 0b1011);  // muzzles 0, 1 and 3
  EXPECT_EQ(pv->unit[1].muzzle_mask, 0b0100);  // muzzle 2
  EXPECT_EQ(rkeo_UnitCount(eo), 2);
  EXPECT_NE(pv->unit[0].glow[0].get(), nullptr);
  EXPECT_NE(pv->unit[1].glow[0].get(), nullptr);
  // The weapon: spells per shot times the muzzles per unit, the sight from the core.
  const _weapon_st* w = rkeo_GetWeapon(eo);
  EXPECT_EQ(w->spells_per_shot, 2);
  EXPECT_EQ(w->sight.range, 500.0f);
  EXPECT_EQ(w->sight.own_range, 500.0f);
  EXPECT_FLOAT_EQ(w->sight.pitch_half, 30.0f * 3.14159274f / 180.0f);
  EXPECT_FLOAT_EQ(w->sight.yaw_window, 20.0f * 3.14159274f / 180.0f);
  EXPECT_EQ(w->sight.lead_divisor, 1);
  EXPECT_EQ(w->sight.lock_slots, 1);
  EXPECT_EQ(eo->shells, 10);
  EXPECT_EQ(rkeo_IsShellType(eo), 1);
}

TEST_F(RkEo, ACoreWithoutMuzzleObjectsNeverFires) {
  m->core_model = core_model({0, 0, 0, 22, 23});
  init();
  EXPECT_EQ(eo->muzzles, 0);
  place(g_target);
  open();
  for (int i = 0; i < 80; ++i) frame();
  EXPECT_EQ(pv->unit[0].state, RKEO_UNIT_LOCK);
  EXPECT_EQ(volleys(), 0u);
  EXPECT_EQ(eo->shells, 10);
}

TEST_F(RkEo, FunctionThirteenWhileOpeningOrClosingChangesNothing) {
  init();
  frame(KEY);
  ASSERT_EQ(eo->state, RKEO_OPEN);
  frame();
  frame(KEY);  // a new edge while opening: the opening goes on
  EXPECT_EQ(eo->state, RKEO_OPEN);
  EXPECT_EQ(eo->step, 3);
  for (int i = 0; i < 20 && eo->state != RKEO_BUSY; ++i) frame();
  ASSERT_EQ(eo->state, RKEO_BUSY);
  frame(KEY);
  ASSERT_EQ(eo->state, RKEO_CLOSE);
  frame();
  frame(KEY);  // closing goes on
  EXPECT_EQ(eo->state, RKEO_CLOSE);
  // The units fly home (docks at the origin) and the orbit waits again.
  for (int i = 0; i < 100 && eo->state != RKEO_WAITING; ++i) frame();
  EXPECT_EQ(eo->state, RKEO_WAITING);
  EXPECT_EQ(pv->unit[0].state, RKEO_UNIT_WAITING);
  EXPECT_EQ(pv->unit[1].state, RKEO_UNIT_WAITING);
}

TEST_F(RkEo, AnEnergyOrbitIsRefusedWhileChargingAndClosesWhenChargingStarts) {
  weapon(0x20, 0);
  init();
  EXPECT_EQ(rkeo_IsShellType(eo), 0);
  m->state |= RK_STATE_CHARGING;
  frame(KEY);
  EXPECT_EQ(eo->state, RKEO_WAITING);
  m->state = 0;
  frame();
  open();
  m->state |= RK_STATE_CHARGING;
  frame();
  EXPECT_EQ(eo->state, RKEO_CLOSE);
}

TEST_F(RkEo, UnitsSeekCheckLockAndFireEveryReloadFrames) {
  init();
  place(g_target);
  open();
  EXPECT_EQ(pv->unit[0].state, RKEO_UNIT_CHECK);  // seeking found the target at once
  // Unit 0's volleys: its refire counter restarts (and counts once) in the frame it fires.
  std::vector<int> fired;
  for (int f = 0; f < 120; ++f) {
    frame();
    if (pv->unit[0].refire == 1) fired.push_back(f);
  }
  ASSERT_GE(fired.size(), 2u);
  for (size_t i = 1; i < fired.size(); ++i) EXPECT_EQ(fired[i] - fired[i - 1], 40);
  EXPECT_LT(eo->shells, 10);
  // Unit 0 fires from its muzzles 0 and 1 in one volley.
  const auto& calls = spellfix::spawned();
  EXPECT_EQ(calls[0].muzzle, &pv->muzzle[0]);
  EXPECT_EQ(calls[1].muzzle, &pv->muzzle[1]);
  EXPECT_EQ(calls[0].flags, 0x700u);
}

TEST_F(RkEo, ATargetChangeRestartsTheCheckAndDelaysTheFirstVolley) {
  init();
  place(g_target);
  open();
  int first_same = -1;
  for (int f = 0; f < 100 && first_same < 0; ++f) {
    const size_t before = volleys();
    frame();
    if (volleys() > before) first_same = f;
  }
  ASSERT_GE(first_same, 0);

  // Again, with the target changing once the unit has locked on the one it remembered.
  TearDown();
  SetUp();
  init();
  place(g_target);
  open();
  int first_changed = -1;
  bool changed = false;
  for (int f = 0; f < 140 && first_changed < 0; ++f) {
    if (!changed && pv->unit[0].state == RKEO_UNIT_LOCK && pv->unit[0].target.get() == g_target) {
      // The first target goes (it may no longer be locked on) and another stands beside it.
      g_target->disp_flags |= 0x4;
      place(g_other);
      changed = true;
    }
    const size_t before = volleys();
    frame();
    if (volleys() > before) first_changed = f;
  }
  ASSERT_TRUE(changed);
  ASSERT_GE(first_changed, 0);
  EXPECT_GE(first_changed - first_same, 6);
}

TEST_F(RkEo, EmptyShellsKeepLockingButNeverFireAndRefillOnlyAfterClosing) {
  init();
  place(g_target);
  eo->shells = 0;
  open();
  for (int i = 0; i < 80; ++i) frame();
  EXPECT_EQ(pv->unit[0].state, RKEO_UNIT_LOCK);
  EXPECT_EQ(volleys(), 0u);
  EXPECT_EQ(eo->shells, 0);  // no refill while out
  frame(KEY);
  for (int i = 0; i < 100 && eo->state != RKEO_WAITING; ++i) frame();
  ASSERT_EQ(eo->state, RKEO_WAITING);
  // Waiting: 5 shells once the counter passed the interval of 3, then again.
  std::vector<int> shells;
  for (int i = 0; i < 10; ++i) {
    frame();
    shells.push_back(eo->shells);
  }
  EXPECT_EQ(shells, (std::vector<int>{0, 0, 0, 0, 5, 5, 5, 5, 5, 10}));
}

}  // namespace
