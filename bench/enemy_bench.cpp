// One sortie frame of the stage enemies: 128 enemy mechs (type 120) that pick their target, think
// over the operations this build carries, walk by root motion, fall onto the city's floors and
// fire, then the matrix pass and the step of the shots they fired. Items are enemies; a frame must
// stay under 1 ms.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "bench/city.h"
#include "lib/vu0/vu0.h"
#include "src/enemy/enemove.h"
#include "src/enemy/enemy.h"
#include "src/enemy/enetype.h"
#include "src/gfx/anim.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "tests/support/anim_rig.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/spell_rig.h"

namespace {

struct Env : GameKernelTest {
  void TestBody() override {}
  void up() { SetUp(); }
  void down() { TearDown(); }
};

constexpr int kEnemies = 128;
constexpr int kSpell = 5;
alignas(16) EnemyDataSt g_data;
alignas(16) EnemyLogicSt g_logic;
alignas(16) StModel g_target;

void BM_EnemyFrame128Mechs(benchmark::State& state) {
  Env env;
  env.up();
  LogCapture quiet;
  Memm_AllocStageBuffer(0x40000);
  s_sortie = StSortie{};
  g_sortie.ctrl = &s_sortie.ctrl;
  benchcity::City city;
  spellfix::SpellFile spells(16);
  spellfix::pool_begin();
  spells[kSpell] = spellfix::def(2);
  spellfix::game_row(2);  // the straight shot's own programs

  // A walker with one gun; its logic closes in and circles the target, shooting within 800.
  g_data = EnemyDataSt{};
  g_data.type = 120;
  g_data.armour = 1000;
  g_data.radius = 2.0f, g_data.height = 8.0f;
  g_data.boost_capacity = 100;
  g_data.step_height = 2.0f;
  g_data.ground_accel = 0.1f, g_data.ground_limit = 1.0f, g_data.ground_damping = 0.9f;
  g_data.air_accel = 0.05f, g_data.air_limit = 1.0f;
  g_data.yaw_accel = 0.01f, g_data.yaw_limit = 0.05f;
  g_data.pitch_min = -0.5f, g_data.pitch_max = 0.5f;
  for (EnemySoundSt& s : g_data.sound) s = {1, 100, 0, 1.0f};
  g_data.weapon[0].spell = kSpell;
  g_data.weapon[0].muzzle = 0x10;
  g_data.burst[0] = {1, 3, 10};
  g_data.lock[0] = {400, 40, 40};
  g_logic = EnemyLogicSt{};
  EnemyLogicStateSt& L = g_logic.state[0];
  L.search_range = 600.0f, L.search_pitch = 64.0f, L.search_yaw = 128.0f;
  L.use[0] = {0, 800, 1.0f, 1.0f, 100, 10, 0, 0x10};
  L.candidate[0] = {13, 0, 120, 1.0f, {40.0f, 200.0f}};  // APPROACH 2
  L.candidate[1] = {4, 0, 120, 1.0f, {0.0f, 0.0f}};      // ROUND REAR
  L.candidate[2] = {6, 0, 60, 0.5f, {0.0f, 0.0f}};       // TURN TO ENE
  L.candidate[3] = {0, 0, 0, 0.0f, {0.0f, 0.0f}};        // the end of the list, never chosen

  // The target: mech 0 in the middle of the enemies.
  g_target = StModel{};
  g_target.kind = MODEL_KIND_MECH;
  g_target.team = 1;
  g_target.pos[0] = 1950.0f, g_target.pos[1] = -1.0f, g_target.pos[2] = 1150.0f, g_target.pos[3] = 1.0f;
  g_target.height = 10.0f, g_target.radius = 3.0f;
  RkInst_Init(0);
  g_rk[0].body = &g_target;
  NowPlayerNum = 1;

  // 128 enemies in a ring of streets around it, each a model with a walking root motion.
  ENEMY_New(kEnemies);
  if (!Enemy) {
    state.SkipWithError("no room for the enemies");
    env.down();
    return;
  }
  EnemyNum = kEnemies;
  animfix::Motions motions;
  const float step[3] = {0.0f, 0.0f, 0.5f};
  std::vector<mdlfix::Mi2> mi2(40, animfix::scripted_end(30));
  for (int k : {0, 2, 3, 4, 5, 6, 7, 8, 9}) mi2[size_t(k)] = animfix::root_motion(30, step);
  auto* models = static_cast<StModel*>(Memm_Alloc(1, kEnemies * int(sizeof(StModel)), 16));
  std::memset(static_cast<void*>(models), 0, kEnemies * sizeof(StModel));
  for (int i = 0; i < kEnemies; ++i) {
    StModel& m = models[i];
    m.scale[0] = m.scale[1] = m.scale[2] = 1.0f;
    if (!motions.give(&m, mi2)) state.SkipWithError("motions");
    m.kind = MODEL_KIND_CHARACTER;
    m.team = 2;
    // A 16 x 8 grid of blocks, one enemy on each block's floor.
    m.pos[0] = 100.0f * float(12 + i % 16);
    m.pos[1] = -1.0f;
    m.pos[2] = 100.0f * float(8 + i / 16);
    m.pos[3] = 1.0f;
    m.radius = g_data.radius, m.height = g_data.height;
    sceVu0UnitMatrix(m.mtx);
    EnemySt& e = Enemy[i];
    std::memset(static_cast<void*>(&e), 0, sizeof e);
    e.model = &m;
    m.msg_ctx = &e;
    e.data = &g_data;
    e.logic = &g_logic;
    e.type = 120;
    e.index = uint8_t(i);
    e.enabled = 1;
    e.voice[0] = e.voice[1] = e.voice[2] = ENE_VOICE_NONE;
    e.gravity = 0.042f, e.max_fall = 1.74f;
    e.ctrl = ENE_CTRL_RUN | ENE_CTRL_THINK;
    e.state = ENE_STATE_SET_UP | ENE_STATE_MODEL_FLAG | ENE_STATE_NO_ALERT;
    const float region[4] = {1e5f, 1e5f, -1e5f, -1e5f};
    std::memcpy(e.alert_region, region, sizeof region);
    e.falling = DFene_Falling;
    e.anim = DFene_AnimUpdate;
    e.matrix = DFene_UpdateMatrix;
    e.hp = 1000;
    e.boost_energy = 800, e.boost_cost = 8;
    e.designated_chance = 100;
    e.keep_distance = -1.0f;
    e.op_duration = 20;
    e.precision = 50, e.frequency = 100;
    e.heading = m.rot[1] + 3.14159265f;
    std::memcpy(e.local_pos, m.pos, 16);
    for (int p = 0; p < ENE_VTX_NUM; ++p) {
      EneVtxSt* v = DFene_GetOBJCMAT(i, p);
      std::memset(static_cast<void*>(v), 0, sizeof *v);
      sceVu0UnitMatrix(v->m);
      v->part = m.objects.get()[0].mtx;
    }
    Ene120_Initial(&e, &m);
  }
  StgInfo.nChr = kEnemies;
  Chr = models;
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = kEnemies;

  // Every 256 frames the enemies are put back where they started, whole (their shots wear each
  // other down and they walk off their blocks), so that every frame has the full count.
  std::vector<std::array<float, 4>> start(kEnemies);
  for (int i = 0; i < kEnemies; ++i) std::memcpy(start[size_t(i)].data(), models[i].pos, 16);
  int n = 0;
  for (auto _ : state) {
    if ((++n & 255) == 0) {
      state.PauseTiming();
      for (int i = 0; i < kEnemies; ++i) {
        EnemySt& e = Enemy[i];
        std::memcpy(models[i].pos, start[size_t(i)].data(), 16);
        models[i].disp_flags = 0;
        e.life = 0, e.hp = 1000, e.enabled = 1, e.action = 0, e.dying_timer = 0;
        e.velocity[0] = e.velocity[1] = e.velocity[2] = 0.0f;
      }
      state.ResumeTiming();
    }
    DF_FIGHT_FightProc();
    DF_FIGHT_UpdateAllEnemyMatrix();
    DF_SPELL2_SpellProc();
    ++FRAME;
  }
  state.SetItemsProcessed(state.iterations() * kEnemies);
  state.counters["enemies_in_last_frame"] = double(CurFrameEnemyNum);
  int moving = 0;
  for (int i = 0; i < kEnemies; ++i) moving += Enemy[i].action != 0 || Enemy[i].direction != ENE_DIR_NONE;
  state.counters["moving"] = double(moving);
  state.counters["shots_in_flight"] = double(spellfix::live().size());
  int targets = 0, locks = 0;
  for (int i = 0; i < kEnemies; ++i) targets += Enemy[i].target.get() != nullptr, locks += Enemy[i].lock_target.get() != nullptr;
  state.counters["targets"] = double(targets);
  state.counters["locks"] = double(locks);
  int selected = 0, firing = 0;
  for (int i = 0; i < kEnemies; ++i)
    selected += (Enemy[i].weapon_flags & 1) != 0, firing += (Enemy[i].prev_pad & EPAD_FIRE) != 0;
  state.counters["selected"] = double(selected);
  state.counters["firing"] = double(firing);
  Chr = nullptr;
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
  StgInfo.nChr = 0;
  g_rk[0].body = nullptr;
  NowPlayerNum = 0;
  Enemy_Reset();
  env.down();
}
BENCHMARK(BM_EnemyFrame128Mechs)->Unit(benchmark::kMicrosecond);

}  // namespace
