/*
 * Fills the model, view and texture globals that display-list creation works on, and names the
 * packets it makes so that a walk can report them. The constructor clears the globals and prepares
 * region 1, from which the helpers here allocate. add() only queues a stage model, while mech(),
 * part() and item() fill their global slot at once; all of them end in fill(), which makes the
 * object tables and records their labels. build() turns the queue into arrays and creates the
 * lists, and walker() hands over the labels gathered up to then.
 */
#include "tests/support/dl_scene.h"

#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/camera/cam.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/draw.h"
#include "src/gfx/mkdl.h"
#include "src/gfx/mkdl_int.h"
#include "src/gfx/plit.h"
#include "src/gfx/shdow.h"
#include "src/gfx/vu1mpg.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/stage/item.h"
#include "src/stage/stage.h"
#include "src/stage/stgconf.h"
#include "src/stage/stginfo.h"
#include "tests/support/model_blocks.h"

namespace dlscene {

namespace {

constexpr int A_MAP = 0, A_OBJ = 1, A_DOBJ = 2, A_CHR = 3;

// Zeroed, so record fields that fill() leaves alone read as 0; null when the allocation fails.
void* region1(size_t bytes, int align = 16) {
  void* p = Memm_Alloc(1, int(bytes), align);
  if (p) std::memset(p, 0, bytes);
  return p;
}

StModel* all_slots[] = {MyRK, MyRKS, MyBST, MyEOB, MyEOBS, MySLG, MySLGS, MyINS, MyLBW, MyLBWS, MyRBW, MyRBWS,
                        MyLCV, MyRCV, MyLEX, MyLEXS, MyREX, MyREXS, MyLHW, MyLHWS, MyRHW, MyRHWS, MyLSW, MyRSW};

// Gives -1 for kinds without a stage array, such as mechs and items, and add() refuses those.
int array_of(uint8_t kind) {
  switch (kind) {
    case MODEL_KIND_MAP: return A_MAP;
    case MODEL_KIND_OBJECT: return A_OBJ;
    case MODEL_KIND_DESTRUCTIBLE: return A_DOBJ;
    case MODEL_KIND_CHARACTER: return A_CHR;
    default: return -1;
  }
}

const char* kind_name(int a) {
  static const char* const names[] = {"map", "obj", "dobj", "chr"};
  return names[a];
}

}  // namespace

void Scene::identity_cameras() {
  sceVu0UnitMatrix(CAMERA_MATRIX1);
  sceVu0UnitMatrix(CAMERA_MATRIX2);
  sceVu0UnitMatrix(WORLD_SCREEN_MATRIX);
}

Scene::Scene() {
  Memm_InitGeneralBuffer();
  MkDL_Reset();
  Stage_Reset();
  DF_VP_Reset();
  // Each entry points to an array of RK_SLOTS models, so the size is spelt out; sizeof a would be
  // that of a pointer.
  for (StModel* a : all_slots) std::memset(static_cast<void*>(a), 0, sizeof(StModel) * RK_SLOTS);
  std::memset(static_cast<void*>(Itm), 0, sizeof Itm);
  std::memset(g_prktex, 0, sizeof g_prktex);
  std::memset(g_isSwTexTransR, 0, sizeof g_isSwTexTransR);
  std::memset(g_isSwTexTransL, 0, sizeof g_isSwTexTransL);
  std::memset(RkOptFlag, 0, sizeof RkOptFlag);
  std::memset(PLight, 0, sizeof PLight);
  for (int i = 0; i < RK_SLOTS; ++i)
    if (RkPlayerSt* rk = RkCtrl_GetPlayer(i)) rk->prov_hands_with_body = 0;
  std::memset(StgConf, 0, sizeof StgConf);
  // With the rest of the table at 0, only these four switches are on.
  for (int b : {STGCONF_DRAW_RK, STGCONF_DRAW_CHR, STGCONF_DRAW_MAP, STGCONF_DRAW_OBJ}) StgConf[b] = 1;
  NowPlayerNum = 0;
  ViewNum = 1;
  for (int i = 0; i < 4; ++i) ViewCamID[i] = i;
  BuffID = 0;
  g_odevCur = 1;
  identity_cameras();
  std::memset(static_cast<void*>(CAM), 0, sizeof CAM);
  for (CameraSt& c : CAM) c.screen_dist = 512.0f;
  // The scenes are about the frame; the shadows' own tests draw them.
  DF_SetShadowOff(1);
  // The microprograms return at once when called; recognisable contents for the other tables.
  for (uint8_t* p : {g_pmpgVu1OnlyAmg, g_pmpgVu1AmbPliFogRef, g_pmpgVu12f, g_pmpgVu1ReplacedOpc, g_pmpgVu1Magic,
                     g_pmpgVu1EnvBall, g_pmpgVu1Shadow, g_pmpgVu1ShadowMap}) {
    std::memset(p, 0, 16);
    // Byte 3 is the top byte of the little-endian DMA tag: 0x60 makes id 6, ret, with no data to
    // transfer.
    p[3] = 0x60;
  }
  for (int i = 0; i < 8; ++i) {
    // Entry i holds 0x100 + i, so the value 0x103 in a list shows that entry 3 was picked.
    const uint64_t v = 0x100u + uint64_t(i);
    std::memcpy(AlphaBlendPaturn + 8 * i, &v, 8);
  }
  const uint32_t blocks[4][4] = {{0x00007000u, 0x00007900u, 0x18, 0}, {0x00007000u, 0x00007900u, 0x19, 0},
                                 {0x01FF0000u, 0x00DF0000u, 0x40, 0}, {0x01FF0000u, 0x00DF0000u, 0x41, 0}};
  // The three tables take one, two and four copies of the same 64 bytes.
  for (uint8_t* vb : {viewport1__S__src_gfx_mkdl, viewport2__S__src_gfx_mkdl, viewport2__S__src_gfx_mkdl + 64,
                      viewport4__S__src_gfx_mkdl, viewport4__S__src_gfx_mkdl + 64, viewport4__S__src_gfx_mkdl + 128,
                      viewport4__S__src_gfx_mkdl + 192})
    std::memcpy(vb, blocks, 64);
}

// The cleared slots held pointers into region 1, which the next scene lays out afresh.
Scene::~Scene() {
  DF_SetShadowOff(0);
  MkDL_Reset();
  Stage_Reset();
  DF_VP_Reset();
  for (StModel* a : all_slots) std::memset(static_cast<void*>(a), 0, sizeof(StModel) * RK_SLOTS);
  std::memset(static_cast<void*>(Itm), 0, sizeof Itm);
  std::memset(g_prktex, 0, sizeof g_prktex);
  std::memset(StgConf, 0, sizeof StgConf);
  NowPlayerNum = 0;
}

// Overwrites the whole model, then hangs new records from region 1 on it: a placement, a light
// record if asked for, and the object tables. Filling the same slot again allocates a second set
// and adds labels beside the old ones.
void Scene::fill(StModel* m, const ModelDesc& s, const std::string& nm) {
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  m->kind = s.kind;
  m->model_no = s.model_no;
  m->disp_flags = s.disp;
  m->pflags = s.pflags;
  m->view_mask = s.view_mask;
  for (int k = 0; k < 3; ++k) m->pos[k] = s.pos[k];
  m->pos[3] = 1;
  m->radius = s.radius;
  m->height = s.height;
  m->owner = s.owner;
  m->light_count = s.light_count;
  std::memcpy(m->light_slot, s.light_slot, 4);
  m->draw_param[0] = s.draw_param[0], m->draw_param[1] = s.draw_param[1];
  m->fade = 1.0f;
  sceVu0UnitMatrix(m->mtx);
  // Row 3 of the matrix is the translation and has to agree with pos.
  for (int k = 0; k < 3; ++k) m->mtx[3][k] = s.pos[k];
  m->body_offset[3] = 1.0f;
  // placement
  auto* place = static_cast<ArraySt*>(region1(sizeof(ArraySt)));
  auto* pb = reinterpret_cast<uint8_t*>(place);
  pb[PLACE_BLEND_PATTERN] = s.blend;
  std::memcpy(pb + PLACE_DEPTH_BIAS, &s.depth_bias, 4);
  place->attach = s.attach;
  m->placement = place;
  // light record: its centre, radius, level-of-detail distance, fog and lights
  if (s.body) {
    auto* rec = static_cast<StageRecSt*>(region1(sizeof(StageRecSt)));
    std::memcpy(rec->ref_point, s.pos, 12);
    rec->body_radius = s.radius;
    std::memcpy(reinterpret_cast<uint8_t*>(rec) + REC_LOD_DISTANCE, &s.lod, 4);
    auto* fog = static_cast<uint32_t*>(region1(32));
    fog[0] = 0x11, fog[1] = 0x22, fog[2] = 0x33;
    const float fq[4] = {1, 2, 3, 4};
    std::memcpy(fog + 4, fq, 16);
    rec->fog = fog;
    auto* light = static_cast<LightMtxPair*>(region1(sizeof(LightMtxPair)));
    // Both light pointers share one zeroed pair.
    rec->light1 = light;
    rec->light2 = light;
    m->body = rec;
  }
  // objects with identity matrices and one packet table (two with a low-detail one)
  const int n = int(s.objs.size());
  // Without objects the tables stay null and the counts 0, as the memset above left them.
  if (!n) return;
  auto* objs = static_cast<ObjectSt*>(region1(sizeof(ObjectSt) * n));
  auto* table = static_cast<OmdEntrySt*>(region1(sizeof(OmdEntrySt) * n));
  auto* low = s.low ? static_cast<OmdEntrySt*>(region1(sizeof(OmdEntrySt) * n)) : nullptr;
  // An object's packets follow one another, the last one returning.
  mdlfix::Packet pk;
  pk.verts = mdlfix::strip(4);
  const mdlfix::Bytes bytes = mdlfix::vu1_packet(pk);
  // Id 6 is ret, which ends the run of packets. The copy below takes bytes.size() from either
  // form, so the two must be equally long.
  pk.dma_id = 6;
  const mdlfix::Bytes last = mdlfix::vu1_packet(pk);
  for (int i = 0; i < n; ++i) {
    const ObjSpec& o = s.objs[i];
    objs[i].hidden = o.hidden;
    objs[i].second_pass = o.second_pass;
    objs[i].draw_mask = o.draw_mask;
    objs[i].motion = 255;
    // 128 bytes hold two 4x4 float matrices of 64 each, the first for mtx and the second for
    // draw_mtx.
    auto* mtx = static_cast<float(*)[4][4]>(region1(128));
    sceVu0UnitMatrix(mtx[0]);
    sceVu0UnitMatrix(mtx[1]);
    objs[i].mtx = &mtx[0];
    objs[i].draw_mtx = &mtx[1];
    for (OmdEntrySt* t : {table, low}) {
      if (!t) continue;
      // An object with 0 packets still gets room for one, so its entry has an address of its own
      // to label; the copy loop then does not run.
      auto* p = static_cast<uint8_t*>(region1(bytes.size() * (o.packets ? o.packets : 1)));
      // For 3 packets, k = 0 and 1 copy the plain form and k = 2 the returning one.
      for (int k = 0; k < o.packets; ++k)
        std::memcpy(p + k * bytes.size(), (k == o.packets - 1 ? last : bytes).data(), bytes.size());
      t[i].packet = p;
      t[i].packets = o.packets;
      labels_.push_back({gaddr(p), nm + (t == low ? "/low/" : "/") + std::to_string(i)});
    }
  }
  m->objects = objs;
  m->obj_num = m->obj_table_num = uint16_t(n);
  m->obj_table = table;
  m->low_obj_table = low;
}

// The handle counts across all kinds but the name counts within one: adding a map, an object and
// another map gives handles 0, 1, 2 and names map0, obj0, map1. The model pointer stays null until
// build().
int Scene::add(const ModelDesc& desc) {
  const int a = array_of(desc.kind);
  if (a < 0) return -1;
  descs_[a].push_back(desc);
  models_.push_back({desc, nullptr, std::string(kind_name(a)) + std::to_string(descs_[a].size() - 1)});
  return int(models_.size()) - 1;
}

// Kind and owner in the description are overridden. The player count only grows: slot 2 makes it
// 3, and placing slot 0 afterwards leaves it at 3.
StModel* Scene::mech(int slot, const ModelDesc& body) {
  ModelDesc s = body;
  s.kind = MODEL_KIND_MECH;
  s.owner = uint16_t(slot);
  fill(&MyRK[slot], s, "rk" + std::to_string(slot));
  if (NowPlayerNum <= slot) NowPlayerNum = slot + 1;
  return &MyRK[slot];
}

StModel* Scene::part(StModel* slotArray, int slot, const ModelDesc& desc) {
  ModelDesc s = desc;
  s.owner = uint16_t(slot);
  // MODEL_KIND_MAP is the description's default, so it is taken as no choice made; other kinds are
  // kept.
  if (s.kind == MODEL_KIND_MAP) s.kind = MODEL_KIND_PART;
  // A slot array that is not in the list below, such as MyLSW, keeps this name, giving "part0" for
  // slot 0.
  std::string nm = "part";
  const char* names[] = {"BST", "EOB", "SLG", "INS", "LBW", "RBW", "LCV", "RCV", "LEX", "REX", "LHW", "RHW"};
  StModel* arrays[] = {MyBST, MyEOB, MySLG, MyINS, MyLBW, MyRBW, MyLCV, MyRCV, MyLEX, MyREX, MyLHW, MyRHW};
  for (int i = 0; i < 12; ++i)
    if (arrays[i] == slotArray) nm = names[i];
  fill(&slotArray[slot], s, nm + std::to_string(slot));
  return &slotArray[slot];
}

StModel* Scene::item(int i, const ModelDesc& desc) {
  ModelDesc s = desc;
  s.kind = MODEL_KIND_ITEM;
  fill(&Itm[i], s, "itm" + std::to_string(i));
  return &Itm[i];
}

// Four viewports get their matrices whatever n is; n itself goes only into ViewNum. With cams = 5,
// views 0 and 2 get a camera and views 1 and 3 none.
void Scene::views(int n, uint32_t cams) {
  ViewNum = n;
  DF_VP_New(4);
  for (int v = 0; v < 4; ++v) {
    if (cams & (1u << v)) DF_VP_SetCamera(v, &CAM[v]);
    DF_VP_SetMatrix(v, WORLD_SCREEN_MATRIX, CAMERA_MATRIX1, CAMERA_MATRIX2);
  }
}

uint8_t* Scene::mech_texture(int slot) {
  auto* t = static_cast<uint8_t*>(region1(0x48000));
  g_prktex[slot] = t;
  // Every packet returns at once.
  for (uint32_t off = 0x46080; off <= 0x467D0; off += 0xD0) t[off + 3] = 0x60;
  // Ten packets lie 0xD0 apart: v0 to v8 from 0x46080 on, then this one at 0x46080 + 9 * 0xD0 =
  // 0x467D0.
  labels_.push_back({gaddr(t + 0x467D0), "rktex" + std::to_string(slot) + "/extra"});
  for (int v = 0; v < 9; ++v)
    labels_.push_back({gaddr(t + 0x46080 + 0xD0 * v), "rktex" + std::to_string(slot) + "/v" + std::to_string(v)});
  return t;
}

// Works in two passes: the first sizes and allocates each array from its count, the second fills
// the models in the order they were added. A kind with no models gets a null array and a count of
// 0.
int Scene::build(int bytes) {
  if (!ViewNum || !VPTop) views(ViewNum ? ViewNum : 1);
  auto* array = static_cast<uint16_t*>(region1(0x100));
  Array = array;
  StModel** globals[4] = {&Map, &Obj, &Dobj, &Chr};
  // Each queued model is counted once, by its translucency flags: two maps, one of them with
  // MODEL_PFLAG_HAS_XLU, and a character give 1 and 2, so MkDL_Create gets 1 and 54. Mechs, parts
  // and items are not counted.
  int a6or9 = 0, others = 0;
  for (int a = 0; a < 4; ++a) {
    const int n = int(descs_[a].size());
    counts_[a] = n;
    arrays_[a] = n ? static_cast<StModel*>(region1(sizeof(StModel) * n)) : nullptr;
    *globals[a] = arrays_[a];
  }
  int index[4] = {};
  for (Pending& p : models_) {
    const int a = array_of(p.desc.kind);
    p.model = &arrays_[a][index[a]++];
    fill(p.model, p.desc, p.name);
    ((p.desc.pflags & (MODEL_PFLAG_XLU_ONLY | MODEL_PFLAG_HAS_XLU)) ? a6or9 : others)++;
  }
  array[STAGE_ARRAY_MAP] = uint16_t(counts_[A_MAP]);
  array[STAGE_ARRAY_OBJ] = uint16_t(counts_[A_OBJ]);
  array[STAGE_ARRAY_DOBJ] = uint16_t(counts_[A_DOBJ]);
  // The character count goes into the stage info, unlike the other three, which go into the stage
  // array.
  StgInfo.nChr = uint16_t(counts_[A_CHR]);
  const int ok = MkDL_Create(a6or9, others + 52, bytes);
  MkDL_Init(Map, counts_[A_MAP], Obj, counts_[A_OBJ]);
  return ok;
}

const OmdEntrySt& Scene::entry(const StModel* m, int i) const { return m->obj_table.get()[i]; }

// The names are copied as they stand at the call, so a walker is taken after build() and after the
// mech textures it should know; what is added later needs a new one.
dlw::Walker Scene::walker() const {
  dlw::Walker w;
  const std::pair<const void*, const char*> progs[] = {
      {g_pmpgVu1OnlyAmg, "OnlyAmg"}, {g_pmpgVu1AmbPliFogRef, "AmbPliFogRef"}, {g_pmpgVu12f, "2f"},
      {g_pmpgVu1ReplacedOpc, "ReplacedOpc"}, {g_pmpgVu1Magic, "Magic"}, {g_pmpgVu1EnvBall, "EnvBall"},
      {g_pmpgVu1Shadow, "Shadow"}, {g_pmpgVu1ShadowMap, "ShadowMap"}};
  for (const auto& [p, n] : progs) w.label(p, n);
  if (BLTtagBG) w.label(BLTtagBG, "BLTtagBG");
  if (BLTtagMap) w.label(BLTtagMap, "BLTtagMap");
  if (BLTtagSFX) w.label(BLTtagSFX, "BLTtagSFX");
  // Both sides of a view's packet share a name, so a trace reads the same whichever side the list
  // used.
  for (int v = 0; v < VPNum; ++v)
    for (int side = 0; side < 2; ++side) w.label(VPTop[v].packet[side].get(), "vp" + std::to_string(v));
  for (const auto& [a, n] : labels_) w.label(a, n);
  return w;
}

}  // namespace dlscene
