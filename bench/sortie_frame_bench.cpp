// One sortie frame of four mechs of the synthetic assembly, loaded from the synthetic disc's part
// files, walking and turning on the synthetic city: the hit boxes and moving hit models, each
// mech's control (movement, collision, weapons, effects) and matrices, the camera of the view, the
// collision objects, the event manager, the ECM field and the point lights, then the frame's
// display list. The kick and the render queue are not part of it. Items are frames; one must stay
// under 2 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/city.h"
#include "runtime/boot/elfdata.h"
#include "src/camera/cam.h"
#include "src/camera/ncam.h"
#include "src/collision/coll.h"
#include "src/collision/het.h"
#include "src/event/evmng.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/draw.h"
#include "src/gfx/mkdl.h"
#include "src/main/abval.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkact.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkcoll.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkloader.h"
#include "src/rk/rkmove.h"
#include "src/rk/rkuidev.h"
#include "src/stage/ecmfield.h"
#include "src/stage/stage.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/rk_rig.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/synthetic_mech.h"
#include "tests/support/synthetic_tables.h"

namespace {

struct Env : GameKernelTest {
  void TestBody() override {}
  void up() { SetUp(); }
  void down() { TearDown(); }
};

constexpr int kMechs = 4;
// The city's first 14 rows of 36 blocks: with the whole city (more than 512 map models in the hit
// fixture) the mechs find no floor under them.
constexpr int kCityBlocks = 36 * 14;
// Each mech's start on the ground in a street between the blocks (clear of the moving ones), and
// the frames before it goes back there, still in its street.
constexpr float kStart[kMechs][4] = {{150, -1, 49, 1}, {250, -1, 49, 1}, {350, -1, 49, 1}, {550, -1, 49, 1}};
constexpr int kFramesOnTheFloor = 100;

// The tables the boot reads from the disc, kept to be put back.
struct Saved {
  std::vector<std::pair<void*, std::string>> blocks;
  void keep(void* at, size_t n) { blocks.emplace_back(at, std::string(static_cast<const char*>(at), n)); }
  ~Saved() {
    for (const auto& [at, bytes] : blocks) std::memcpy(at, bytes.data(), bytes.size());
  }
};

void BM_SortieFrameFourMechsOnTheCity(benchmark::State& state) {
  Env env;
  env.up();
  LogCapture quiet;
  rq_fresh();
  Saved saved;
  saved.keep(g_asmparam, sizeof g_asmparam);
  saved.keep(RkAsm_LoadageRatioTable, sizeof RkAsm_LoadageRatioTable);
  synth_asmparam_fill(g_asmparam);
  synth_loadage_fill(RkAsm_LoadageRatioTable);
  for (int i = 0; i < sp_elfdata_count; ++i)
    if (const std::string* row = synthetic_movement_row(sp_elfdata[i].name)) {
      saved.keep(sp_elfdata[i].dest, row->size());
      std::memcpy(sp_elfdata[i].dest, row->data(), row->size());
    }

  // Four mechs of the synthetic assembly, one screen, the first one's camera.
  std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
  std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
  SynthAssembly a;
  synth_assembly(&a);
  for (int k = 0; k < kMechs; ++k) {
    std::memcpy(&g_nextstage.assembly[k], a.record, sizeof a.record);
    s_sortie.assembly[k] = &g_nextstage.assembly[k];
    s_sortie.rkOpt[k] = reinterpret_cast<RkOpt*>(g_nextstage.rkOpt[k]);
  }
  s_sortie.type = SORTIE_TEST_RUN;
  MyI = StMyInfo{};
  ViewNum = 1;
  ViewCamID[0] = 0;
  Memm_AllocStageBuffer(0x40000);
  NowPlayerNum = kMechs;
  NowUserPlayerNum = 1;
  for (int m = 0; m < kMechs; ++m) RkCtrl_Init(m);
  RkLoader_Init();
  RkLoader_AllocRkBuffer();
  int loaded = 0;
  for (int m = 0; m < kMechs; ++m) loaded += RkLoader_LoadAndSetup(g_pbufRk[m], -1, m, 1);
  for (int m = 0; m < kMechs; ++m) RkCtrl_BootupStage(m);
  if (loaded != kMechs || MkDL_Create(0, 8, 0x40000) != 1) state.SkipWithError("the mechs or the display list");

  // The city of the collision benchmarks (its first rows of blocks and its moving blocks) on a
  // ground floor that the mechs walk on, with its octree built as the stage start builds it.
  hitfix::HitWorld world{1024};
  {
    mdlfix::Hmd ground;
    hitfix::add_floor(ground, 0, 0, 700, 400, 0);
    world.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(ground));
    const mdlfix::Hmd b = benchcity::block();
    for (int i = 0; i < kCityBlocks; ++i) {
      hitfix::Place p;
      p.pos[0] = 100.0f * float(i % 36);
      p.pos[2] = 100.0f * float(i / 36);
      world.add(MODEL_KIND_MAP, b, p);
    }
    for (int i = 0; i < benchcity::kMovers; ++i) {
      hitfix::Place p;
      p.pos[0] = 50.0f + 400.0f * float(i % 8);
      p.pos[1] = -30.0f;
      p.pos[2] = 50.0f + 300.0f * float(i / 8);
      p.pflags = MODEL_PFLAG_MOVING_HIT;
      world.add(MODEL_KIND_OBJECT, b, p);
    }
    world.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
    hitfix::build_map_octree();
  }
  DF_CAM_InitAll();
  DF_CALC_InitNeutralCamera();
  // Each mech on a floor of its own block, configured key k on button bit k as in the rig.
  for (int m = 0; m < kMechs; ++m) {
    RkPlayerSt* p = &g_rk[m];
    RkUidevPrivSt* u = RkCtrl_GetUidev(p)->priv.get();
    for (int k = 0; k < 17; ++k) u->key_mask[0][k] = u->key_mask[1][k] = uint16_t(1u << k);
    u->mode = 0;
    RkUidev_SetKeyDeray(RkCtrl_GetUidev(p), 0);
    RK_SetPosition(p, kStart[m]);
  }
  // Walking, turning on the spot, dashing, standing.
  const uint32_t keys[kMechs] = {pad_word(K(RKKEY_FORWARD)), pad_word(K(RKKEY_TURN_R)),
                                 pad_word(K(RKKEY_FORWARD) | K(RKKEY_BOOST)), pad_word(0)};
  int frame = 0;
  for (auto _ : state) {
    // The mechs go back to their start now and then, to walk the same streets.
    if (frame % kFramesOnTheFloor == 0)
      for (int m = 0; m < kMechs; ++m) RK_SetPosition(&g_rk[m], kStart[m]);
    HetUpdateProc();
    HitBoxUpdateProc();
    for (int m = 0; m < kMechs; ++m) {
      uint32_t word = keys[m];
      RkCtrl_Exec(m, &word);
    }
    for (int m = 0; m < kMechs; ++m) RkCtrl_UpdateMatrix(m);
    DF_VP_Swap();
    DF_CalculateCamera(0, WORLD_SCREEN_MATRIX, g_matWorldClip);
    DF_VP_SetMatrix(0, WORLD_SCREEN_MATRIX, CAMERA_MATRIX1, CAMERA_MATRIX2);
    DF_VP_SetCamera(0, DFcam_GetCamera(0));
    DF_COLL_Update();
    DF_EVMNG_Proc();
    EcmField_Exec();
    AbVal_Proc();
    DF_PointLightProc();
    BuffID = frame & 1;
    DF_MkDL_Frame();
    benchmark::DoNotOptimize(MapKickP);
    ++frame;
  }
  state.SetItemsProcessed(state.iterations());
  // The mechs stand on the ground (y 0), the walking one ahead of its start.
  state.counters["y_max"] = std::max({g_rk[0].pos[1], g_rk[1].pos[1], g_rk[2].pos[1], g_rk[3].pos[1]});
  state.counters["walked"] = g_rk[0].pos[2] - kStart[0][2];
  HetReset();
  s_pHitBoxHead = nullptr;
  s_pHitBoxUpdateList = nullptr;
  MkDL_Reset();
  NowPlayerNum = NowUserPlayerNum = 0;
  BuffID = 0;
  MyI = StMyInfo{};
  std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
  std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
  env.down();
}
BENCHMARK(BM_SortieFrameFourMechsOnTheCity)->Unit(benchmark::kMicrosecond);

}  // namespace
