// The end-to-end drawing scene (see draw_scene.h).
#include "tests/support/draw_scene.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/vu0/vu0.h"
#include "pending/pending.h"
#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "runtime/rq/rq_vu1.h"
#include "src/camera/cam.h"
#include "src/gfx/draw.h"
#include "src/gfx/envbl.h"
#include "src/gfx/mdlfile.h"
#include "src/gfx/libgs.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/multx.h"
#include "src/gfx/plit.h"
#include "src/gfx/vu1mpg.h"
#include "src/main/game_main.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"
#include "src/stage/stgconf.h"
#include "tests/support/dl_scene.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/vsync_offline.h"
#include "tests/support/vu1_forge.h"

namespace {

using dlscene::ModelDesc;

int row_of(const char* name) {
  for (int r = 0; r < rq_vu1_nprogs; ++r)
    if (std::strcmp(rq_vu1_progs[r].name, name) == 0) return r;
  return -1;
}

// A microprogram table that jumps (DMA next) to a forged upload of the program and returns.
void forge_table(uint8_t* table, const char* program) {
  const std::vector<uint32_t> words = vu1_forge_program(row_of(program));
  const uint32_t qwc = uint32_t(words.size() + 3) / 4;
  auto* buf = static_cast<uint32_t*>(plat_low_alloc(16 * (qwc + 2)));
  std::memset(buf, 0, 16 * (qwc + 2));
  buf[0] = 1u << 28 | qwc;
  std::memcpy(buf + 4, words.data(), 4 * words.size());
  buf[4 * (qwc + 1)] = 6u << 28;  // ret
  const uint32_t next[4] = {2u << 28, gaddr(buf), 0, 0};
  std::memcpy(table, next, sizeof next);
}

// A one-object ball of two 20-vertex strips sharing a texture.
alignas(16) uint8_t g_strips[2 * (32 + 32 * 20)];
alignas(16) float g_ballVerts[40][4];
alignas(16) Tp2ObjSt g_ballRec;
alignas(16) uint8_t g_ballPackets[ENVBALL_PACKET_BYTES];
alignas(16) uint8_t g_array[MULTX_STAGE_OFFSET + 1024];

void make_ball() {
  for (int i = 0; i < 40; ++i) {
    const float a = 0.157f * float(i);
    g_ballVerts[i][0] = 100.0f * std::cos(a), g_ballVerts[i][1] = float(i % 2 ? 50 : -50);
    g_ballVerts[i][2] = 100.0f * std::sin(a), g_ballVerts[i][3] = 1.0f;
  }
  for (int s = 0; s < 2; ++s) {
    uint8_t* p = g_strips + s * (32 + 32 * 20);
    const uint16_t n = 20, prim = 0x14;
    const uint32_t tex0 = 0x3C00, tex1 = 0x60;
    std::memcpy(p, &n, 2);
    std::memcpy(p + 6, &prim, 2);
    std::memcpy(p + 8, &tex0, 4);
    std::memcpy(p + 24, &tex1, 4);
    for (int k = 0; k < 20; ++k) {
      const int32_t index = 20 * s + k;
      const float st[2] = {float(k) / 19.0f, float(s)};
      std::memcpy(p + 32 + 16 * k, &index, 4);
      std::memcpy(p + 40 + 16 * k, st, 8);
    }
  }
  g_ballRec = Tp2ObjSt{};
  g_ballRec.lists = 2;
  g_ballRec.list = g_strips;
  g_ballRec.items1 = 40;
  g_ballRec.item1 = reinterpret_cast<uint8_t*>(g_ballVerts);
  std::memset(static_cast<void*>(&Envball), 0, sizeof Envball);
  Envball.obj_num = 1;
  Envball.rest = reinterpret_cast<OmdRestSt*>(&g_ballRec);
  OutputOMD_EnvBall(&Envball, g_ballPackets);
  DF_EnvBallInit(&Envball);
}

// One multi-texture layer in the stage array (the scene's counts copied in front of it).
void make_layer() {
  std::memset(g_array, 0, sizeof g_array);
  std::memcpy(g_array, Array, 0x100);
  Array = reinterpret_cast<uint16_t*>(g_array);
  MultxLayerSt l{};
  l.width = 64, l.height = 64, l.block = 0x3000, l.blend = 1;
  l.src_width = 64, l.src_height = 64, l.src_block = 0x2000;
  l.speed_u = 64, l.speed_v = -32, l.repeat_u = 2.0f, l.repeat_v = 1.0f;
  l.colour[0] = 128, l.colour[1] = 96, l.colour[2] = 64, l.colour[3] = 100;
  l.pulse_lo = 32, l.pulse_hi = 128, l.pulse_period = 30;
  std::memcpy(g_array + MULTX_STAGE_OFFSET, &l, sizeof l);
  // Its source: a 64 x 64 colour gradient.
  auto* px = static_cast<uint32_t*>(plat_low_alloc(64 * 64 * 4));
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) px[64 * y + x] = (4 * x) | (4 * y) << 8 | (255 - 4 * x) << 16 | 0x80u << 24;
  GS_LoadImage(px, 0x2000, 0, 64, 64);
  MultiTex_Init();
}

ModelDesc at(uint8_t kind, float x, float y, float z) {
  ModelDesc m;
  m.kind = kind;
  m.pos[0] = x, m.pos[1] = y, m.pos[2] = z;
  return m;
}

}  // namespace

namespace {
std::unique_ptr<dlscene::Scene> g_scene;
}  // namespace

bool draw_scene_setup() {
  rq_fresh();
  setenv("YRBO_RQ_HASH", "1", 1);
  yrbo_rq_reset();
  Draw_ResetState();
  Draw_SetupFrameBuffer(1, 0);
  MultiTex_Reset();
  EnvBall_Reset();
  g_scene = std::make_unique<dlscene::Scene>();
  dlscene::Scene& s = *g_scene;
  // Map pieces: a floor and two walls; a character; a camouflaged object.
  ModelDesc floor = at(MODEL_KIND_MAP, 0, 10, 100);
  floor.light_count = 2;
  floor.light_slot[0] = 1, floor.light_slot[1] = 2;
  s.add(floor);
  s.add(at(MODEL_KIND_MAP, -40, 0, 120));
  s.add(at(MODEL_KIND_MAP, 40, 0, 120));
  s.add(at(MODEL_KIND_CHARACTER, 10, 0, 90));
  ModelDesc opc = at(MODEL_KIND_OBJECT, -10, 0, 110);
  opc.disp = MODEL_DISP_OPC;
  s.add(opc);
  // A mech body with part models and its texture.
  ModelDesc body = at(MODEL_KIND_MECH, 0, 0, 80);
  body.objs.assign(4, dlscene::ObjSpec{});
  s.mech(0, body);
  ModelDesc part = body;
  part.kind = MODEL_KIND_PART;
  part.objs.assign(2, dlscene::ObjSpec{});
  for (StModel* a : {MyRCV, MyLCV}) s.part(a, 0, part);
  s.mech_texture(0);
  s.views(2);
  if (s.build() != 1) return false;
  RkOptFlag[0] = 1;
  // Two point lights.
  for (int i = 1; i <= 2; ++i) {
    PLight[i] = StPointLight{};
    PLight[i].slot = uint8_t(i);
    PLight[i].pos[0] = float(20 * i), PLight[i].pos[2] = 100.0f;
    PLight[i].range = 50.0f, PLight[i].inv_range2 = 1.0f / 2500.0f;
    PLight[i].colour[0] = 255.0f, PLight[i].colour[1] = 128.0f * float(i);
  }
  // Two translucent registrations.
  pending_xlu_regist = [](int) {
    for (int i = 0; i < 2; ++i)
      DF_MkDL_RegistXLU(float(i), [](uint32_t** c, void*, int) { GL_Sync(c); }, nullptr);
  };
  // The programs: mmodel for the model passes, unlit_a for silhouettes, proj for projections.
  // The ball's own program is none of the known ones: its table returns at once.
  for (uint8_t* t : {g_pmpgVu1OnlyAmg, g_pmpgVu1AmbPliFogRef, g_pmpgVu12f, g_pmpgVu1ReplacedOpc, g_pmpgVu1Magic})
    forge_table(t, "mmodel");
  forge_table(g_pmpgVu1Shadow, "unlit_a");
  forge_table(g_pmpgVu1ShadowMap, "proj");
  StgConf[STGCONF_ENVBALL] = 1;
  StgConf[STGCONF_MULTITEX] = 1;
  make_ball();
  make_layer();

  sp_vsync_set_deps(vsync_counting_deps());
  return true;
}

void draw_scene_frame(int f) {
  {
    FRAME = f;
    // The camera moves: the world shifts in the views and view 0's camera turns.
    float view[4][4], screen[4][4], ws[4][4];
    sceVu0UnitMatrix(view);
    view[3][0] = 5.0f * float(f);
    view[3][2] = -2.0f * float(f);
    sceVu0ViewScreenMatrix(screen, 512.0f, 1.0f, 0.47f, 2048.0f, 2048.0f, 0.0f, 16777215.0f, 1.0f, 65536.0f);
    sceVu0MulMatrix(ws, screen, view);
    std::memcpy(WORLD_SCREEN_MATRIX, ws, sizeof ws);
    std::memcpy(CAMERA_MATRIX1, view, sizeof view);
    for (int v = 0; v < 2; ++v) DF_VP_SetMatrix(v, ws, view, view);
    CAM[0].pitch = 0.1f * float(f), CAM[0].yaw = 0.3f * float(f);
    DF_MkDL_Frame();
    Draw_FlipBufferForSortie();
    Draw_KickDmaDl();
  }
}

void draw_scene_teardown() {
  sp_vsync_set_deps(nullptr);
  g_scene.reset();
  pending_xlu_regist = nullptr;
  Array = nullptr;
  MultiTex_Reset();
  EnvBall_Reset();
  FRAME = 0;
  CAM[0].pitch = CAM[0].yaw = 0.0f;
  StgConf[STGCONF_ENVBALL] = StgConf[STGCONF_MULTITEX] = 0;
  std::memset(static_cast<void*>(&Envball), 0, sizeof Envball);
  std::memset(static_cast<void*>(PLight), 0, sizeof PLight);
  for (uint8_t* t : {g_pmpgVu1OnlyAmg, g_pmpgVu1AmbPliFogRef, g_pmpgVu12f, g_pmpgVu1ReplacedOpc, g_pmpgVu1Magic,
                     g_pmpgVu1Shadow, g_pmpgVu1ShadowMap})
    std::memset(t, 0, 16);
  unsetenv("YRBO_RQ_HASH");
}

