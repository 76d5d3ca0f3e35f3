// The end-to-end drawing scene (see draw_scene.h).
#include "tests/support/draw_scene.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/vu0/vu0.h"
#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "runtime/rq/rq_vu1.h"
#include "src/camera/cam.h"
#include "src/collision/hitbox.h"
#include "src/gfx/draw.h"
#include "src/gfx/envbl.h"
#include "src/gfx/mdlfile.h"
#include "src/gfx/libgs.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/multx.h"
#include "src/gfx/plit.h"
#include "src/gfx/scr_eff.h"
#include "src/gfx/shdow.h"
#include "src/stage/stginfo.h"
#include "src/gfx/vu1mpg.h"
#include "src/main/game_main.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"
#include "src/stage/stgconf.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "tests/support/dl_scene.h"
#include "tests/support/model_blocks.h"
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

// VU1 data memory: the constant block below 0x52, then two halves of 448 quadwords for the
// packets (a batch of n vertices reaches 271 + 3n relative).
constexpr uint32_t kVifBase = 0x60, kVifOffset = 0x1C0;

// A microprogram table that jumps (DMA next) to a forged upload of the program and returns; a
// leading quadword of VIF codes sets the unpack cycle and the double-buffer halves.
void forge_table(uint8_t* table, const char* program) {
  const std::vector<uint32_t> words = vu1_forge_program(row_of(program));
  const uint32_t qwc = 1 + uint32_t(words.size() + 3) / 4;
  auto* buf = static_cast<uint32_t*>(plat_low_alloc(16 * (qwc + 2)));
  std::memset(buf, 0, 16 * (qwc + 2));
  buf[0] = 1u << 28 | qwc;
  buf[4] = 0x01000101u;             // STCYCL 1, 1
  buf[5] = 0x03000000u | kVifBase;  // BASE
  buf[6] = 0x02000000u | kVifOffset;  // OFFSET
  std::memcpy(buf + 8, words.data(), 4 * words.size());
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
  // Its target: a 512 x 32 band (rows 96-127) of the 3D picture.
  l.width = 512, l.height = 32, l.block = 0xA00, l.psm = 1, l.blend = 1;
  l.src_width = 64, l.src_height = 64, l.src_block = 0x2000;
  l.speed_u = 64, l.speed_v = -32, l.repeat_u = 8.0f, l.repeat_v = 0.5f;
  l.colour[0] = 128, l.colour[1] = 96, l.colour[2] = 64, l.colour[3] = 100;
  l.pulse_lo = 32, l.pulse_hi = 128, l.pulse_period = 30;
  std::memcpy(g_array + MULTX_STAGE_OFFSET, &l, sizeof l);
  // Its source: a 64 x 64 colour gradient.
  auto* px = static_cast<uint32_t*>(plat_low_alloc(64 * 64 * 4));
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) px[64 * y + x] = (4 * x) | (4 * y) << 8 | (255 - 4 * x) << 16 | 0x80u << 24;
  DF_LoadImageEx(px, 0x2000, 1, 0, 0, 0, 64, 64);
  MultiTex_Init();
}

// ---- the models' own packets and placement ----

using mdlfix::RunVertex;

RunVertex vtx(float x, float y, float z, const float rgba[4], float s = 0, float t = 0, bool restart = false) {
  RunVertex v;
  v.pos[0] = x, v.pos[1] = y, v.pos[2] = z;
  v.st[0] = s, v.st[1] = t;
  v.restart = restart;
  std::memcpy(v.rgba, rgba, 16);
  return v;
}

// An upright quad facing the camera (-z), y growing downwards, as one four-vertex strip.
std::vector<RunVertex> front_quad(float x0, float y0, float x1, float y1, float z, const float rgba[4]) {
  return {vtx(x0, y0, z, rgba, 0, 0, true), vtx(x1, y0, z, rgba, 1, 0, true), vtx(x0, y1, z, rgba, 0, 1),
          vtx(x1, y1, z, rgba, 1, 1)};
}

// A vertical quad in the plane x = const running along z, its normal along +x (nx 1) or -x.
std::vector<RunVertex> side_quad(float x, float nx, float y0, float y1, float z0, float z1, const float rgba[4]) {
  std::vector<RunVertex> v = {vtx(x, y0, z0, rgba, 0, 0, true), vtx(x, y0, z1, rgba, 1, 0, true),
                              vtx(x, y1, z0, rgba, 0, 1), vtx(x, y1, z1, rgba, 1, 1)};
  for (RunVertex& r : v) r.normal[0] = nx, r.normal[2] = 0.0f;
  return v;
}

// A horizontal strip at height y from x0 to x1 in steps of dx, between z0 and z1 (its normal up,
// towards -y).
std::vector<RunVertex> flat_strip(float x0, float x1, float dx, float y, float z0, float z1, const float rgba[4]) {
  std::vector<RunVertex> v;
  for (float x = x0; x <= x1; x += dx) {
    const bool first = v.empty();
    v.push_back(vtx(x, y, z1, rgba, (x - x0) / (x1 - x0), 0, first));
    v.push_back(vtx(x, y, z0, rgba, (x - x0) / (x1 - x0), 1, first));
  }
  for (RunVertex& r : v) r.normal[1] = -1.0f, r.normal[2] = 0.0f;
  return v;
}

constexpr int kFloorRows = 14;
constexpr uint32_t kPrimStrip = 0x04 | 0x08;  // triangle strip, Gouraud
constexpr uint32_t kPrimTex = 0x10;
constexpr uint32_t kMscalInit = 0x14000200u;
// The mech texture: 64 x 32 at block 0x3D40, decal over the vertex colour (modulate).
constexpr uint64_t kMechTex0 = 0x3D40u | 1u << 14 | 6ull << 26 | 5ull << 30 | 1ull << 34;

// Every object of the model gets one returning packet of the vertices, and world and draw
// matrices that place it at the model's position.
void give_packets(StModel* m, const std::vector<std::vector<RunVertex>>& objs, uint32_t prim, uint64_t tex0 = 0) {
  m->scale[0] = m->scale[1] = m->scale[2] = m->scale[3] = 1.0f;
  OmdEntrySt* table = m->obj_table.get();
  ObjectSt* o = m->objects.get();
  for (int i = 0; i < m->obj_num && i < int(objs.size()); ++i) {
    const mdlfix::Bytes b = mdlfix::vu1_run_packet(objs[size_t(i)], prim, tex0, kMscalInit, 6);
    auto* p = static_cast<uint8_t*>(Memm_Alloc(1, int(b.size()), 16));
    std::memcpy(p, b.data(), b.size());
    table[i].packet = p;
    table[i].packets = 1;
    for (float(*mtx)[4][4] : {o[i].mtx.get(), o[i].draw_mtx.get()}) {
      sceVu0UnitMatrix(*mtx);
      for (int k = 0; k < 3; ++k) (*mtx)[3][k] = m->pos[k];
    }
  }
}

// A shadow model beside `real`: the same objects' packets, made silhouettes by the shadow set-up.
void give_shadow_model(StModel* shadow, const StModel* real, const std::vector<std::vector<RunVertex>>& objs) {
  std::memset(static_cast<void*>(shadow), 0, sizeof *shadow);
  shadow->kind = real->kind;
  std::memcpy(shadow->pos, real->pos, sizeof shadow->pos);
  const int n = int(objs.size());
  auto* table = static_cast<OmdEntrySt*>(Memm_Alloc(1, int(sizeof(OmdEntrySt)) * n, 16));
  std::memset(static_cast<void*>(table), 0, sizeof(OmdEntrySt) * size_t(n));
  for (int i = 0; i < n; ++i) {
    const mdlfix::Bytes b = mdlfix::vu1_run_packet(objs[size_t(i)], kPrimStrip, 0, kMscalInit, 6);
    auto* p = static_cast<uint8_t*>(Memm_Alloc(1, int(b.size()), 16));
    std::memcpy(p, b.data(), b.size());
    table[i].packet = p;
    table[i].packets = 1;
  }
  shadow->obj_table = table;
  shadow->obj_num = shadow->obj_table_num = uint16_t(n);
}

// The ground the shadows fall on: the floor alone, filed in a single collision cell covering the
// scene.
alignas(16) HitBoxBoxSt g_cell;
alignas(16) HitBoxListSt g_cellEntry;

void file_floor(StModel* floor) {
  std::memset(static_cast<void*>(&g_cell), 0, sizeof g_cell);
  std::memset(static_cast<void*>(&g_cellEntry), 0, sizeof g_cellEntry);
  g_cellEntry.model = floor;
  g_cellEntry.box = &g_cell;
  g_cell.count = 1;
  g_cell.attr = HITBOX_FLOOR;
  g_cell.list = &g_cellEntry;
  g_cell.nearest = floor;
  const float lo[4] = {-1000, -1000, -1000, 0}, hi[4] = {1000, 1000, 1000, 0};
  std::memcpy(g_cell.min, lo, 16);
  std::memcpy(g_cell.max, hi, 16);
  std::memset(static_cast<void*>(&s_HitBoxInfo), 0, sizeof s_HitBoxInfo);
  s_HitBoxInfo.total = 1;
  s_HitBoxInfo.cells[0] = s_HitBoxInfo.cells[1] = s_HitBoxInfo.cells[2] = 1;
  std::memcpy(s_HitBoxInfo.origin, lo, 16);
  std::memcpy(s_HitBoxInfo.far, hi, 16);
  s_pHitBoxHead = &g_cell;
  floor->tracked_height[0] = floor->tracked_height[1] = floor->pos[1];
  floor->body->h_radius = 200.0f;
}

// One directional light from above and in front, and an ambient term.
void give_light(StModel* m) {
  StageRecSt* rec = m->body.get();
  if (!rec || !rec->light1) return;
  LightMtxPair* l = rec->light1.get();
  std::memset(static_cast<void*>(l), 0, sizeof *l);
  l->light[1][0] = -0.6f, l->light[2][0] = -0.8f;
  l->colour[0][0] = l->colour[0][1] = l->colour[0][2] = 0.7f;
  l->colour[3][0] = l->colour[3][1] = l->colour[3][2] = 0.45f;
}

void make_models() {
  const float grey[4] = {110, 110, 100, 128}, brick[4] = {150, 80, 60, 128}, sand[4] = {160, 140, 90, 128};
  const float orange[4] = {230, 120, 30, 128}, teal[4] = {40, 150, 150, 128}, white[4] = {128, 128, 128, 128};
  const float steel[4] = {90, 100, 160, 128};
  // Map pieces: the floor, then the left and right walls.
  // The floor in rows of small quads, so that the shadows' projection finds vertices near the
  // casters.
  std::vector<std::vector<RunVertex>> floor;
  for (int r = 0; r < kFloorRows; ++r)
    floor.push_back(flat_strip(-100, 100, 20, -10, -50 + 15.0f * float(r), -35 + 15.0f * float(r), grey));
  give_packets(&Map[0], floor, kPrimStrip);
  give_packets(&Map[1], {side_quad(0, 1, -40, 0, -50, 60, brick)}, kPrimStrip);
  give_packets(&Map[2], {side_quad(0, -1, -40, 0, -50, 60, sand)}, kPrimStrip);
  for (int i = 0; i < 3; ++i) give_light(&Map[i]);
  // The character and the camouflaged object.
  const std::vector<std::vector<RunVertex>> chr = {front_quad(-4, -16, 4, 0, 0, orange)};
  give_packets(&Chr[0], chr, kPrimStrip);
  give_packets(&Obj[0], {front_quad(-6, -12, 6, 0, 0, teal)}, kPrimStrip);
  // The mech: a textured body of four pieces, and the two shoulder parts.
  const std::vector<std::vector<RunVertex>> body = {
      front_quad(-8, -30, 8, -18, -4, white), front_quad(-6, -18, 6, -8, -4, white),
      front_quad(-8, -8, -2, 0, -4, white), front_quad(2, -8, 8, 0, -4, white)};
  give_packets(&MyRK[0], body, kPrimStrip | kPrimTex, kMechTex0);
  // The shadow models of the character and the mech body.
  static StModel* chrShadow = nullptr;
  chrShadow = static_cast<StModel*>(Memm_Alloc(1, int(sizeof(StModel)), 16));
  give_shadow_model(chrShadow, &Chr[0], chr);
  ChrS = chrShadow;
  file_floor(&Map[0]);
  give_shadow_model(&MyRKS[0], &MyRK[0], body);
  give_packets(&MyRCV[0], {front_quad(8, -32, 14, -24, -5, steel), front_quad(8, -24, 12, -20, -5, steel)}, kPrimStrip);
  give_packets(&MyLCV[0], {front_quad(-14, -32, -8, -24, -5, steel), front_quad(-12, -24, -8, -20, -5, steel)},
               kPrimStrip);
  // Its texture: a checker of two blues.
  auto* img = reinterpret_cast<uint32_t*>(g_prktex[0] + 0x40000);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x) img[64 * y + x] = ((x / 8 + y / 8) % 2) ? 0x80FFC080u : 0x80406080u;
}

// A translucent textured rectangle drawn from the translucent pass (12.4 screen coordinates).
void draw_xlu(uint32_t** c, void* data, int) {
  const int i = int(reinterpret_cast<intptr_t>(data));
  const uint64_t regs[4][2] = {{0, 0x3F},                                     // TEXFLUSH
                               {0x2000u | 1u << 14 | 6ull << 26 | 6ull << 30 | 3ull << 34, 0x06},  // TEX0_1, decal
                               {0x64 | 0x50ull << 32, 0x42},  // ALPHA_1: (Cs - Cd) FIX + Cd
                               {0x30000, 0x47}};                              // TEST_1: depth always
  GL_SetRegisters(c, regs, 4);
  const int32_t x = 1792 + 170 + 110 * i, y = 1936 + 64 + 16 * i;
  const int32_t rect[4] = {16 * x, 16 * y, 16 * (x + 90), 16 * (y + 24)};
  const float uv[4] = {0, 0, 64, 64};
  GL_RectUV(c, rect, uv, 0x40);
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
  // As in a sortie: the 3D picture in the fixed buffer, copied to the shown one at each flip.
  Draw_SetupFrameBuffer(1, 1);
  ScrEff_Init();
  MultiTex_Reset();
  EnvBall_Reset();
  g_scene = std::make_unique<dlscene::Scene>();
  dlscene::Scene& s = *g_scene;
  // Map pieces: a floor and two walls; a character; a camouflaged object.
  ModelDesc floor = at(MODEL_KIND_MAP, 0, 10, 100);
  floor.light_count = 2;
  floor.objs.assign(kFloorRows, dlscene::ObjSpec{});
  floor.light_slot[0] = 1, floor.light_slot[1] = 2;
  s.add(floor);
  s.add(at(MODEL_KIND_MAP, -40, 0, 120));
  s.add(at(MODEL_KIND_MAP, 40, 0, 120));
  s.add(at(MODEL_KIND_CHARACTER, 10, 0, 90));
  ModelDesc opc = at(MODEL_KIND_OBJECT, -28, 0, 110);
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
  // The two views split the screen: view 0 the upper half, view 1 the lower.
  const uint32_t halves[2][4][4] = {
      {{0x7000u, 0x7C80u, 0x18, 0}, {0x7000u, 0x7C80u, 0x19, 0}, {0x01FF0000u, 0x006F0000u, 0x40, 0},
       {0x01FF0000u, 0x006F0000u, 0x41, 0}},
      {{0x7000u, 0x7580u, 0x18, 0}, {0x7000u, 0x7580u, 0x19, 0}, {0x01FF0000u, 0x00DF0070u, 0x40, 0},
       {0x01FF0000u, 0x00DF0070u, 0x41, 0}}};
  std::memcpy(viewport2__S__src_gfx_mkdl, halves, sizeof halves);
  if (s.build() != 1) return false;
  make_models();
  // Shadows on: the character's and the mech's silhouettes from the light, projected on the
  // ground around them.
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 1;
  StgInfo.chrNum = 1;
  NowUserPlayerNum = 1;
  DF_ShadowReset();
  DF_InitRKShadows();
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
  mkdl_xlu_hook = [](int) {
    for (intptr_t i = 0; i < 2; ++i) DF_MkDL_RegistXLU(float(i), draw_xlu, reinterpret_cast<void*>(i));
  };
  // The programs: mmodel for the model passes, unlit_a for silhouettes, proj for projections.
  // The ball's own program is none of the known ones: its table returns at once.
  for (uint8_t* t : {g_pmpgVu1OnlyAmg, g_pmpgVu1AmbPliFogRef, g_pmpgVu12f, g_pmpgVu1ReplacedOpc, g_pmpgVu1Magic})
    forge_table(t, "mmodel");
  forge_table(g_pmpgVu1Shadow, "unlit_a");
  forge_table(g_pmpgVu1ShadowMap, "proj");
  // The start-up upload: unlit_a stays resident at 0x600 from here on (the table it sends first
  // ends at once).
  const uint32_t end[4] = {7u << 28, 0, 0, 0};
  std::memcpy(g_pmpgVu1Nlnf, end, sizeof end);
  DF_SendPGVU1();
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
    // The camera moves: the world shifts in the views and view 0's camera turns. The camera
    // looks down on the floor from 20 above it; view 1 stands 30 to the right of view 0.
    for (int v = 0; v < 2; ++v) {
      float view[4][4], screen[4][4], ws[4][4];
      sceVu0UnitMatrix(view);
      view[3][0] = 5.0f * float(f) - 30.0f * float(v);
      view[3][1] = 20.0f;
      view[3][2] = -2.0f * float(f);
      sceVu0ViewScreenMatrix(screen, 512.0f, 1.0f, 0.235f, 2048.0f, 2048.0f, 0.0f, 16777215.0f, 1.0f, 65536.0f);
      sceVu0MulMatrix(ws, screen, view);
      if (v == 0) {
        std::memcpy(WORLD_SCREEN_MATRIX, ws, sizeof ws);
        std::memcpy(CAMERA_MATRIX1, view, sizeof view);
      }
      DF_VP_SetMatrix(v, ws, view, view);
    }
    CAM[0].pitch = 0.1f * float(f), CAM[0].yaw = 0.3f * float(f);
    DF_MkDL_Frame();
    Draw_FlipBufferForSortie();
    Draw_KickDmaDl();
  }
}

void draw_scene_teardown() {
  sp_vsync_set_deps(nullptr);
  ChrS = nullptr;
  s_pHitBoxHead = nullptr;
  std::memset(static_cast<void*>(&s_HitBoxInfo), 0, sizeof s_HitBoxInfo);
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
  StgInfo.chrNum = 0;
  NowUserPlayerNum = 0;
  DF_ShadowReset();
  g_scene.reset();
  mkdl_xlu_hook = nullptr;
  Array = nullptr;
  MultiTex_Reset();
  EnvBall_Reset();
  FRAME = 0;
  CAM[0].pitch = CAM[0].yaw = 0.0f;
  StgConf[STGCONF_ENVBALL] = StgConf[STGCONF_MULTITEX] = 0;
  std::memset(static_cast<void*>(&Envball), 0, sizeof Envball);
  std::memset(static_cast<void*>(PLight), 0, sizeof PLight);
  for (uint8_t* t : {g_pmpgVu1OnlyAmg, g_pmpgVu1AmbPliFogRef, g_pmpgVu12f, g_pmpgVu1ReplacedOpc, g_pmpgVu1Magic,
                     g_pmpgVu1Shadow, g_pmpgVu1ShadowMap, g_pmpgVu1Nlnf})
    std::memset(t, 0, 16);
  unsetenv("YRBO_RQ_HASH");
}

