// The lock-on work of one sortie frame for four mechs (a standard lock, a missile lock and one
// nearest-target search each over 505 characters, 4 extra models and 4 mechs), and one lead from
// a full 32-entry history.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "src/stat/lock.h"

namespace {

// Times target locking and lead prediction. scene fills the global model, player and sight tables
// once; the frame benchmark then advances FRAME and runs both locks and a nearest-target search
// for each mech. The lead benchmark needs none of that and works on a local history of positions
// and headings.
constexpr int CHARACTERS = 505;
alignas(16) StModel g_chr[CHARACTERS];
alignas(16) StModel g_extra[4];
alignas(16) StModel g_body[4];
StWeaponLockManage g_mng[4][2];
WepSightSt g_sight;

void place(StModel& m, float x, float z) {
  m = StModel{};
  m.kind = MODEL_KIND_CHARACTER;
  m.pos[0] = x, m.pos[2] = z, m.pos[3] = 1.0f;
}

void scene() {
  // A grid 40 units apart, 23 across and 22 deep, with x from -440 to 440 and z from 50 to 890.
  // Seen from the mechs at z = 0, the last three rows (810, 850 and 890) lie beyond the 800-unit
  // range.
  for (int i = 0; i < CHARACTERS; ++i) place(g_chr[i], float(i % 23) * 40.0f - 440.0f, float(i / 23) * 40.0f + 50.0f);
  Chr = g_chr;
  StgInfo.nChr = CHARACTERS;
  Lock_Init();
  for (int i = 0; i < 4; ++i) {
    place(g_extra[i], float(i) * 30.0f, 300.0f);
    DF_SetTargetObjectModel(&g_extra[i]);
  }
  NowPlayerNum = 4;
  for (int j = 0; j < 4; ++j) {
    std::memset(static_cast<void*>(&g_rk[j]), 0, sizeof g_rk[j]);
    place(g_body[j], float(j) * 50.0f, 0.0f);
    // Has to follow place, which resets the whole model and marks it as a character.
    g_body[j].kind = MODEL_KIND_MECH;
    g_body[j].msg_ctx = &g_rk[j];
    g_rk[j].ap = 100;
    g_rk[j].body = &g_body[j];
  }
  g_sight = WepSightSt{};
  g_sight.kind = 1;
  g_sight.own_range = g_sight.range = 800.0f;
  g_sight.pitch_half = g_sight.yaw_half = 0.6f;
  g_sight.pitch_window = g_sight.yaw_window = 0.3f;
  g_sight.lead_divisor = 8;
  g_sight.lock_slots = 6;
  g_sight.missile_frames = 4;
  g_sight.std_frames = 10;
  for (int j = 0; j < 4; ++j)
    for (StWeaponLockManage& m : g_mng[j]) {
      Lock_InitMng(&m);
      m.owner_type = 2;
      m.owner_index = j;
      m.sound_flags = LOCK_MNG_SILENT;
      Lock_SetSight(&m, 0, &g_sight);
    }
}

void BM_LockFrameFourMechs(benchmark::State& state) {
  scene();
  _weapon_st gun{}, launcher{};
  gun.lock_percent = launcher.lock_percent = 100;
  gun.lock_value = 4;
  gun.launch_value = 20.0f;
  launcher.kind = 1;
  launcher.range = 800.0f;
  launcher.lock_on = 6;
  const float A[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    ++FRAME;
    for (int j = 0; j < 4; ++j) {
      const float* P = g_body[j].pos;
      Lock_GetLockStd(&g_mng[j][0], P, A, &gun);
      Lock_GetLockMis(&g_mng[j][1], P, A, &launcher);
      // Uses the same range and half angles as g_sight, so the search covers a similar volume to
      // the locks.
      benchmark::DoNotOptimize(DF_get_nearest(P, A, 800.0f, 0.6f, 0.6f, 0x2000, 2, j));
    }
  }
}
BENCHMARK(BM_LockFrameFourMechs);

void BM_LeadFromAFullHistory(benchmark::State& state) {
  alignas(16) float pos[LEAD_DB_ENTRIES][4];
  float heading[LEAD_DB_ENTRIES];
  for (int i = 0; i < LEAD_DB_ENTRIES; ++i) {
    // The angle falls from 0.64 at entry 0 to 0.02 at entry 31, so the track is an arc of radius
    // 300 around z = 500 with about 6 units between entries.
    const float a = 0.02f * float(LEAD_DB_ENTRIES - i);
    pos[i][0] = 300.0f * std::sin(a), pos[i][1] = 0.0f, pos[i][2] = 500.0f + 300.0f * std::cos(a), pos[i][3] = 1.0f;
    // A quarter turn past the angle is the arc's tangent towards growing angles, which means
    // motion from the last entry towards entry 0.
    heading[i] = a + 1.5707964f;
  }
  const float shooter[4] = {0, 0, 0, 1};
  float aim[4], angles[2];
  for (auto _ : state) {
    DF_get_deflection_db(aim, angles, pos, heading, LEAD_DB_ENTRIES, shooter, 15.0f, 4, nullptr);
    benchmark::DoNotOptimize(aim);
  }
}
BENCHMARK(BM_LeadFromAFullHistory);

}  // namespace
