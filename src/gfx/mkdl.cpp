/*
 * Builds the display list of a frame, the chain of DMA tags and packets that draws each view's
 * models, shadows and effects. MkDL_Create allocates the two buffer halves and the model lists,
 * MkDL_Init then gathers the background models, and DF_MkDL_Frame writes one list into the half
 * chosen by BuffID. For each view it sets the camera, registers models with their view-space
 * positions, sorts them far to near and passes the write cursor from step to step. Room is asked
 * before the writes, and what does not fit is left out, so that the closing words find their
 * place. MkDL_Reset forgets all buffers, after which no frame is built until MkDL_Create succeeds
 * again.
 */
#include "src/gfx/mkdl.h"

#include "src/gfx/model.h"

alignas(16) uint8_t AlphaBlendPaturn[64];
alignas(16) uint8_t mkdl_effect_vu1_const[64];
alignas(16) uint8_t tex0_gif__F____SubMakeReplacedOpcDl__src_gfx_mkdl[16];
// Each view takes 64 bytes, four quadwords of a register value and its number, so the three blocks
// serve one, two and four views. mkdl_view_block picks the block and DF_MkDL_View appends a copy
// to its header.
alignas(16) uint8_t viewport1__S__src_gfx_mkdl[64];
alignas(16) uint8_t viewport2__S__src_gfx_mkdl[128];
alignas(16) uint8_t viewport4__S__src_gfx_mkdl[256];

// The display list built in the previous frame (console address, possibly with the uncached bit),
// or null; Draw_KickDmaDl kicks and clears it.
void* MapKickP;

// The halves are indexed by BuffID & 1 and each holds DLBufferSize bytes. Null halves mean that no
// list can be built.
uint8_t* DLBuffer[2];
uint32_t DLBufferSize;
uint8_t* clip_buff[2];
uint32_t DLBufferLen;
uint32_t DLBufferLenMax;
uint32_t DLBufferDrops;
uint32_t DLBufferDropsMax;

gptr<StModel>* s_ppmBgList;
int s_numBgList;
// The model list and its position list run in parallel: index i of both belongs to the same model,
// so whatever moves one must move the other. s_maxGeneList is the capacity of both.
gptr<StModel>* s_ppmGeneList;
float (*s_pvfGeneList)[4];
int s_numGeneList;
int s_maxGeneList;
gptr<StModel> s_ppmOptcmfList[MKDL_OPTCMF_MAX];
alignas(16) float s_pvfOptcmfList[MKDL_OPTCMF_MAX][4];
int s_numOptcmfList;
// The entries stay where they were registered; sorting only reorders the pointers in s_xlu_plist.
XluEntrySt s_xlu_list[MKDL_XLU_MAX];
XluEntrySt* s_xlu_plist[MKDL_XLU_MAX];
int s_xlu_num;

int CurRKTex = -1;

// The blend fields of ALPHA_2 that DF_MkDL_View packs, two bits each from bit 0, with the fixed
// alpha in bits 32-39. The defaults give 0x68 and 0x40: half the source colour (64/128) added to
// what is already on the screen.
int envmapalphaA = 0, envmapalphaB = 2, envmapalphaC = 2, envmapalphaD = 1, envmapalpha = 0x40;
// When scissor_mask is set, scissor_mask_uh lines are cut from the top and scissor_mask_lh lines
// from the bottom of each view's scissor rectangle.
int scissor_mask, scissor_mask_uh, scissor_mask_lh;
// Kept between views and frames: a view whose mech stands on no floor with fog draws with the last
// values copied here.
alignas(16) float FogParam[4];

gptr<StModel> g_pmodelArmWepR[4];
gptr<StModel> g_pmodelArmWepL[4];

// ---------------------------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------------------------
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/camera/cam.h"
#include "src/gfx/clip.h"
#include "src/gfx/dfunc.h"
#include "src/gfx/draw.h"
#include "src/gfx/mkdl_int.h"
#include "src/gfx/shdow.h"
#include "src/gfx/vu1mpg.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/sfx/effects.h"
#include "src/stage/item.h"
#include "src/stage/stage.h"
#include "src/stage/stgconf.h"
#include "src/stage/stginfo.h"

namespace {

// GS registers.
constexpr uint32_t R_CLAMP_1 = 0x08, R_CLAMP_2 = 0x09, R_TEX0_1 = 0x06, R_TEX1_1 = 0x14, R_XYOFFSET_1 = 0x18,
                   R_XYOFFSET_2 = 0x19, R_PRMODECONT = 0x1A, R_PRMODE = 0x1B, R_TEXFLUSH = 0x3F,
                   R_SCISSOR_1 = 0x40, R_SCISSOR_2 = 0x41, R_ALPHA_1 = 0x42, R_ALPHA_2 = 0x43, R_TEST_1 = 0x47,
                   R_TEST_2 = 0x48, R_PABE = 0x49, R_FRAME_1 = 0x4C, R_ZBUF_1 = 0x4E;
// VU1 addresses the frame writes.
constexpr int VU1_CAM_POS = 0x04A, VU1_EFFECT_CONST0 = 0x188, VU1_EFFECT_CONST1 = 0x348;
constexpr int VU1_OPC_ALPHA0 = 0x17D, VU1_OPC_ALPHA1 = 0x33D;
constexpr uint32_t mkdl_xlu_reg = 0x60;  // TEX1_1: linear filtering
// Room kept at the end of a half for the closing header (14 quadwords) and the ret.
constexpr uint32_t CLOSE_QW = 15;
// The same for lists built outside the frame, which end with a FLUSH block before the header.
constexpr uint32_t LIST_CLOSE_QW = 2 + CLOSE_QW;
// Room asked before handing the cursor to a neighbour that writes an open-ended amount.
constexpr uint32_t CALLOUT_QW = 2048;
constexpr uint32_t XLU_CALLBACK_QW = 256;

// The camouflage alpha vector and texture register quadword, read when the list is kicked.
alignas(16) float vAlpba[4];
alignas(16) const uint64_t tex0[2] = {0x0000000220213B40ull, R_TEX0_1};

uint32_t* s_limit;       // end of the frame's own words (the closing room follows); null outside the frame
bool s_frame_full;       // a fixed block did not fit: only the closing words follow
bool s_view_full;        // a model did not fit: the rest of this view's models are left out
int s_logged_drops;      // the drops were reported for this stage

// The cursor counts 32-bit words, four to a quadword. Once the frame is full the answer stays
// false, even for something small that would still fit.
bool room(const uint32_t* c, uint32_t qw) { return !s_frame_full && c + 4 * qw <= s_limit; }
// Room for a fixed block; without it everything further of the frame is left out.
bool fixed_room(const uint32_t* c, uint32_t qw) {
  // The flag holds until the next frame starts. A fixed block sets state that later packets depend
  // on, so nothing may follow a missing one.
  if (!room(c, qw)) s_frame_full = true;
  return !s_frame_full;
}

void drop(int n = 1) {
  DLBufferDrops += uint32_t(n);
}

// Writes one quadword, a DMA call tag (id 5 in bits 28-30) with no data of its own. The chain
// continues at p and comes back behind this tag at p's ret. The caller must have asked for the
// room.
void call(uint32_t*& c, const void* p) {
  c[0] = 5u << 28, c[1] = gaddr(p), c[2] = c[3] = 0;
  c += 4;
}

void flush(uint32_t*& c) {
  if (fixed_room(c, 2)) GL_Sync(&c);
}

// view-space position: the point times CAMERA_MATRIX1, w = 1
void to_view(float out[4], const float p[3]) {
  // The point is a row vector, so row 3 of the matrix adds the translation.
  const float in[4] = {p[0], p[1], p[2], 1.0f};
  float v[4];
  for (int j = 0; j < 4; ++j)
    v[j] = in[0] * CAMERA_MATRIX1[0][j] + in[1] * CAMERA_MATRIX1[1][j] + in[2] * CAMERA_MATRIX1[2][j] +
           in[3] * CAMERA_MATRIX1[3][j];
  out[0] = v[0], out[1] = v[1], out[2] = v[2], out[3] = 1.0f;
}

// Drops counted per frame, reported once per stage.
void report_drops() {
  // The maximum is kept for every frame, while the log line appears once until MkDL_Create or
  // MkDL_Reset clears the flag.
  DLBufferDropsMax = std::max(DLBufferDropsMax, DLBufferDrops);
  if (DLBufferDrops && !s_logged_drops) {
    s_logged_drops = 1;
    plat_log("mkdl: %u models left out of a full display list", DLBufferDrops);
  }
}

// The clamp keeps the count usable as an index into the five-entry tables of mkdl_view_block and
// as a loop bound over the four entries of ViewCamID.
int view_count() { return std::clamp(ViewNum, 0, 4); }

// ---- registration ----

void regist(StModel* m, const float pos[4]) {
  // Models with MODEL_DISP_OPC go to a list of their own, which optcmf_pass draws after the rest
  // of the view in registration order. A model that finds its list full is counted as a drop.
  if (m->disp_flags & MODEL_DISP_OPC) {
    if (s_numOptcmfList >= MKDL_OPTCMF_MAX) return drop();
    s_ppmOptcmfList[s_numOptcmfList] = m;
    std::memcpy(s_pvfOptcmfList[s_numOptcmfList++], pos, 16);
  } else {
    if (s_numGeneList >= s_maxGeneList) return drop();
    s_ppmGeneList[s_numGeneList] = m;
    std::memcpy(s_pvfGeneList[s_numGeneList++], pos, 16);
  }
}

// Besides answering, this clears the culled flag and clip bits left by the view before, so it has
// to run for each view ahead of __Vfc. View 2, for example, tests mask bit 4.
bool cull_skip(StModel* m, int view) {
  m->disp_flags = uint16_t(m->disp_flags & ~MODEL_DISP_CULLED);
  m->clip_bits = 0;
  return (m->disp_flags & MODEL_DISP_HIDDEN) || !(m->view_mask & (1u << view));
}

void regist_map_models(StModel* models, int count, int view) {
  const bool lod = Array && reinterpret_cast<const uint8_t*>(Array)[STG_ARRAY_LOD_BYTE];
  for (int i = 0; models && i < count; ++i) {
    StModel* m = &models[i];
    // Background models have already been drawn in their own pass at the start of the frame.
    if (cull_skip(m, view) || (m->pflags & MODEL_PFLAG_BACKGROUND)) continue;
    const StageRecSt* rec = mkdl_light_record(m);
    float pos[4];
    // Culling and the distance test use the reference point of the light record when there is one,
    // since that is the point body_radius goes with here; otherwise the model's own position
    // serves.
    to_view(pos, rec ? rec->ref_point : m->pos);
    __Vfc(m, pos);
    if (m->disp_flags & MODEL_DISP_CULLED) continue;
    if (lod && rec) {
      // With a body radius of 50 and a LOD distance of 1000, the model counts as far from a depth
      // of 1050 on. Without the stage's LOD byte or a record the flag is left as it was.
      if (pos[2] >= rec->body_radius + mkdl_lod_distance(rec)) m->disp_flags |= MODEL_DISP_FAR;
      else m->disp_flags = uint16_t(m->disp_flags & ~MODEL_DISP_FAR);
    }
    // The bias comes off after culling and the distance test, so it only shifts the drawing order:
    // a smaller depth sorts later and is drawn over its neighbours.
    pos[2] -= mkdl_depth_bias(m);
    regist(m, pos);
  }
}

void regist_chr_models(int view) {
  const int n = Chr ? StgInfo.nChr : 0;
  for (int i = 0; i < n; ++i) {
    StModel* m = &Chr[i];
    if (cull_skip(m, view)) continue;
    float centre[4], pos[4];
    // The centre decides culling and distance; the position is then computed again from m->pos,
    // which is what the sorting uses.
    DF_GetModelCenter(centre, m);
    to_view(pos, centre);
    __Vfc(m, pos);
    if (m->disp_flags & MODEL_DISP_CULLED) continue;
    // A model of radius 30 and height 180 becomes far at a depth of 180 + 400 = 580.
    if (pos[2] >= std::max(m->radius, m->height) + 400.0f) m->disp_flags |= MODEL_DISP_FAR;
    else m->disp_flags = uint16_t(m->disp_flags & ~MODEL_DISP_FAR);
    to_view(pos, m->pos);
    pos[2] -= mkdl_depth_bias(m);
    regist(m, pos);
  }
}

bool part_drawn(const StModel* m) { return m && m->model_no != 0 && !(m->disp_flags & MODEL_DISP_HIDDEN); }

// Parts are registered without a frustum test or a depth bias, and the view mask is not asked.
// Null, model number 0 and hidden parts are passed over.
void regist_part(StModel* m) {
  if (!part_drawn(m)) return;
  float pos[4];
  to_view(pos, m->pos);
  regist(m, pos);
}

void regist_rk_models() {
  const int n = std::clamp(NowPlayerNum, 0, RK_SLOTS);
  for (int i = 0; i < n; ++i) {
    StModel* body = &MyRK[i];
    if (!(body->disp_flags & MODEL_DISP_HIDDEN)) {
      float pos[4];
      to_view(pos, body->pos);
      regist(body, pos);
    }
    // When the hands are drawn with the body, registering the arm weapons here as well would put
    // them in the list twice.
    if (!mkdl_hands_with_body(i)) {
      regist_part(g_pmodelArmWepR[i].get());
      regist_part(g_pmodelArmWepL[i].get());
    }
    regist_part(&MyLBW[i]);
    regist_part(&MyRBW[i]);
    // MyLEX decides for the pair: MyREX is registered along with it, without a test of its own
    // flags.
    if (part_drawn(&MyLEX[i])) {
      regist_part(&MyLEX[i]);
      float pos[4];
      to_view(pos, MyREX[i].pos);
      regist(&MyREX[i], pos);
    }
    regist_part(&MyINS[i]);
  }
}

void regist_items() {
  for (StModel& m : Itm) regist_part(&m);
}

// ---- drawing the lists ----

// Quadwords one model can take at most, without software clipping.
uint32_t model_bound(const StModel* m) {
  // Each object is allowed eight quadwords on top of a fixed 72, so 20 objects ask for 232. A mech
  // is drawn together with the parts of its owner's slot, so their objects count too; the owner
  // test keeps the index inside the part arrays.
  uint32_t objects = m->obj_num;
  if (m->kind == MODEL_KIND_MECH && m->owner < RK_SLOTS)
    for (const StModel* p : {&MyRCV[m->owner], &MyLCV[m->owner], &MyBST[m->owner], &MyEOB[m->owner],
                             &MySLG[m->owner], &MyRHW[m->owner], &MyLHW[m->owner]})
      objects += p->obj_num;
  return 72 + 2 * 4 * objects;
}

void draw_one(uint32_t*& c, StModel* m, int view) {
  // After the first model that does not fit, the rest of the view is dropped, even a smaller one
  // that would fit. Each is counted, and the flag is cleared when the next view begins.
  if (s_view_full || !room(c, model_bound(m))) {
    s_view_full = true;
    return drop();
  }
  __DrawModel(&c, m, view);
}

void draw_model_array(uint32_t*& c, const gptr<StModel>* list, int n, int view) {
  for (int i = 0; i < n; ++i) {
    StModel* m = list[i].get();
    switch (m->kind) {
      case MODEL_KIND_CHARACTER:
      case MODEL_KIND_MECH:
      case MODEL_KIND_ITEM:
      case MODEL_KIND_PART:
      case MODEL_KIND_DESTRUCTIBLE:
        draw_one(c, m, view);
        break;
      case MODEL_KIND_MAP:
        // A map model attached to an object is skipped here, because the object's case below draws
        // it right after the object itself.
        if (!(m->pflags & MODEL_PFLAG_ATTACHED_MAP)) draw_one(c, m, view);
        break;
      case MODEL_KIND_OBJECT: {
        draw_one(c, m, view);
        const int a = mkdl_attached_map(m);
        // Index 0 means that nothing is attached, so Map[0] cannot be attached. The upper bound is
        // the stage's map count.
        if (a > 0 && Map && Array && a < Array[STAGE_ARRAY_MAP] && !(m->disp_flags & MODEL_DISP_NO_ATTACHED))
          draw_one(c, &Map[a], view);
        break;
      }
      default:
        break;
    }
  }
}

// The camera position, the view header, the matrix packet and the view's camera matrices.
void view_setup(uint32_t*& c, int view) {
  // Three quadwords for the camera position, 14 for the view header (3 of tags and 11 registers)
  // and one for the matrix packet.
  if (!fixed_room(c, 3 + 14 + 1)) return;
  GL_LoadVector(&c, VU1_CAM_POS, CAM_POS[view]);
  c = DF_MkDL_View(c, mkdl_view_block(view), 0);
  DF_VP_MakeDL(&c, view);
  // to_view works with CAMERA_MATRIX1, so a view's models may be registered only after this has
  // run for that view.
  DF_VP_GetMatrix(view, CAMERA_MATRIX1, 1, 0);
  DF_VP_GetMatrix(view, CAMERA_MATRIX2, 2, 0);
}

void set_regs(uint32_t*& c, std::initializer_list<std::pair<uint64_t, uint64_t>> regs) {
  // Holds 16 pairs and is not checked against the length of the list, so a caller must not pass
  // more. The room asked is one quadword per pair and three around them.
  uint64_t pairs[16][2];
  int n = 0;
  for (const auto& [value, reg] : regs) pairs[n][0] = value, pairs[n][1] = reg, ++n;
  if (fixed_room(c, uint32_t(n) + 3)) GL_SetRegisters(&c, pairs, n);
}

// Copies the view as drawn so far into a texture and then draws the listed models with the
// replaced program. It must therefore come after the view's other models, or they would be missing
// from the copy.
void optcmf_pass(uint32_t*& c, int view) {
  if (!fixed_room(c, 64)) return;
  call(c, g_pmpgVu1ReplacedOpc);
  GL_Sync(&c);
  // The view copied scaled into a 256 x 256 texture.
  set_regs(c, {{0x020401DAu, R_FRAME_1},
               {uint64_t(255) << 16 | uint64_t(255) << 48, R_SCISSOR_1},
               {0x7800u | uint64_t(0x7800) << 32, R_XYOFFSET_1},
               {0x31000070u | uint64_t(1) << 32, R_ZBUF_1},
               {0, R_TEXFLUSH},
               {0x30000u, R_TEST_1},
               {0x0000000A24120700ull, R_TEX0_1},
               {0x60, R_TEX1_1}});
  // Corners are in sixteenths of a pixel: 0x8800 - 0x7800 = 0x1000 is 256 pixels, starting at the
  // drawing offset 0x7800 set above. The 512 x 224 source is squeezed into that square.
  const int32_t rect[4] = {0x7800, 0x7800, 0x8800, 0x8800};
  const float uv[4] = {0, 0, 512, 224};
  GL_RectUV(&c, rect, uv, 0);
  // Back to the screen.
  set_regs(c, {{0x00080038u, R_FRAME_1},
               {uint64_t(511) << 16 | uint64_t(223) << 48, R_SCISSOR_1},
               {0x7000u | uint64_t(0x7900) << 32, R_XYOFFSET_1},
               {0x31000070u, R_ZBUF_1},
               {0x51003u, R_TEST_1}});
  // The first model's parameter sets the alpha for the whole list; without one it is 1.
  const StModel* first = s_ppmOptcmfList[0].get();
  const float* opc = mkdl_opc_param(first);
  vAlpba[3] = opc ? opc[0] : 1.0f;
  // The alpha, the GIF quadword and the texture register go to three consecutive addresses, and
  // the same again 0x1C0 further on.
  GL_LoadVector(&c, VU1_OPC_ALPHA0, vAlpba);
  GL_LoadVector(&c, VU1_OPC_ALPHA1, vAlpba);
  GL_LoadVector(&c, VU1_OPC_ALPHA0 + 1, tex0_gif__F____SubMakeReplacedOpcDl__src_gfx_mkdl);
  GL_LoadVector(&c, VU1_OPC_ALPHA1 + 1, tex0_gif__F____SubMakeReplacedOpcDl__src_gfx_mkdl);
  GL_LoadVector(&c, VU1_OPC_ALPHA0 + 2, tex0);
  GL_LoadVector(&c, VU1_OPC_ALPHA1 + 2, tex0);
  // Value 5 clamps the texture in both directions while these models are drawn. The write after
  // the loop goes back to repeating for what follows.
  set_regs(c, {{5, R_CLAMP_2}});
  for (int i = 0; i < s_numOptcmfList; ++i) {
    StModel* m = s_ppmOptcmfList[i].get();
    switch (m->kind) {
      case MODEL_KIND_MAP: case MODEL_KIND_OBJECT: case MODEL_KIND_CHARACTER: case MODEL_KIND_MECH:
      case MODEL_KIND_ITEM: case MODEL_KIND_PART: case MODEL_KIND_DESTRUCTIBLE:
        break;
      default:
        continue;
    }
    // The flag is shared with the main list, so a view that already ran out of room draws none of
    // these models either.
    if (s_view_full || !room(c, model_bound(m))) {
      s_view_full = true;
      drop();
      continue;
    }
    const int pass = (m->pflags >> 9) & 1;
    if (m->kind == MODEL_KIND_MECH) rk_models(&c, m, pass, 1 << view);
    else c = DF_MkDL_Model(c, m, pass, 1 << view);
  }
  set_regs(c, {{0, R_CLAMP_2}});
}

// The view's mech body: the one its camera follows.
StModel* view_mech(int view) {
  // Null when the view follows no mech: the camera id must be a valid slot and below the number of
  // players present.
  const int id = view >= 0 && view < 4 ? ViewCamID[view] : -1;
  return id >= 0 && id < RK_SLOTS && id < NowPlayerNum ? &MyRK[id] : nullptr;
}

void effects_view(uint32_t*& c, int view) {
  if (!fixed_room(c, 14 + 1)) return;
  c = DF_MkDL_View(c, mkdl_view_block(view), 0);
  DF_VP_MakeDL(&c, view);
  DF_VP_GetMatrix(view, WORLD_SCREEN_MATRIX, 0, 0);
  DF_VP_GetMatrix(view, CAMERA_MATRIX1, 1, 0);
  DF_VP_GetMatrix(view, CAMERA_MATRIX2, 2, 0);
  // Fog of the floor the view's mech stands on.
  if (const StModel* rk = view_mech(view)) {
    const StModel* floor = rk->floor_model.get();
    const StageRecSt* rec = floor ? floor->body.get() : nullptr;
    if (rec && rec->fog) std::memcpy(FogParam, static_cast<const uint8_t*>(rec->fog.get()) + 16, 16);
  }
  alignas(16) float fog1[4] = {0, 0, 0, FogParam[2]};
  alignas(16) float fog2[4] = {0, 0, 0, FogParam[3]};
  std::memcpy(g_vu0_macro.vf[VU0_MACRO_FOG1], fog1, 16);
  std::memcpy(g_vu0_macro.vf[VU0_MACRO_FOG2], fog2, 16);
  if (room(c, CALLOUT_QW)) DF_MAGIC2_SetFog(&c, fog1, fog2);
  // Toggled at view 0 only, so it changes once per frame however many views there are.
  if (view == 0) Magic2MatrixSW = uint8_t(Magic2MatrixSW ^ 1);
  Magic2MatrixSC = uint8_t(view);
  // The list is emptied before CLOUD_Regist and the hook run, and the pointers are taken only once
  // the count is final. What is still registered when the next view starts is discarded.
  s_xlu_num = 0;
  if (StgConf[STGCONF_MAGIC2]) DF_Magic2MatrixUpdate(CAMERA_MATRIX1, mkdl_camera_kind(view) == 1);
  CLOUD_Regist(CAMERA_MATRIX1);
  if (mkdl_xlu_hook) mkdl_xlu_hook(view);
  for (int i = 0; i < s_xlu_num; ++i) s_xlu_plist[i] = &s_xlu_list[i];
  mkdl_sort_xlu(s_xlu_plist, s_xlu_num);
  // The terms follow the writes below in order: sync, program call, two constant blocks, one
  // register, sync.
  if (!fixed_room(c, 2 + 1 + 3 + 3 + 4 + 2)) return;
  GL_Sync(&c);
  call(c, g_pmpgVu1Magic);
  GL_LoadMatrices(&c, VU1_EFFECT_CONST0, mkdl_effect_vu1_const, 1);
  GL_LoadMatrices(&c, VU1_EFFECT_CONST1, mkdl_effect_vu1_const, 1);
  GL_SetRegister(&c, R_TEX1_1, 0, mkdl_xlu_reg, 0);
  GL_Sync(&c);
  std::memcpy(g_vu0_macro.vf[VU0_MACRO_MATRIX], WORLD_SCREEN_MATRIX, 64);
  for (int i = 0; i < s_xlu_num; ++i) {
    const XluEntrySt* e = s_xlu_plist[i];
    if (!e->func) continue;
    if (!room(c, XLU_CALLBACK_QW)) {
      // Counts the entry that did not fit and those after it: stopping at index 7 of 10 adds 3.
      // The list is sorted by descending key, so the lowest keys are lost.
      drop(s_xlu_num - i);
      break;
    }
    e->func.get()(&c, e->data.get(), view);
  }
  // Switches VU1 from the effect program to g_pmpgVu12f before the optional passes below.
  if (!fixed_room(c, 3)) return;
  GL_Sync(&c);
  call(c, g_pmpgVu12f);
  if (StgConf[STGCONF_MAGIC3] && room(c, CALLOUT_QW)) DF_MkDL_Magic3(&c);
  if (StgConf[STGCONF_EYE] && room(c, CALLOUT_QW)) DF_EYE2_MkDL(&c, view);
}

// A camera is set for the view: CUR_DRAW_CAM follows it and the frustum is set from it.
bool begin_view(int view) {
  if (!mkdl_select_camera(view)) return false;
  set_frustum();
  return true;
}

int s_no_light_logged;
int s_cut_logged;

}  // namespace

// ---- module-internal helpers shared with the model writers ----

const StageRecSt* mkdl_light_record(const StModel* m) {
  // Characters, mechs and parts take the light of the floor model they stand on, other kinds their
  // own. If that yields no record, the first map model's serves, and null is returned only when
  // that has none either.
  const StModel* src = m;
  if (m->kind == MODEL_KIND_CHARACTER || m->kind == MODEL_KIND_MECH || m->kind == MODEL_KIND_PART)
    src = m->floor_model.get();
  if (src && src->body) return src->body.get();
  if (Map && Map[0].body) return Map[0].body.get();
  return nullptr;
}

void mkdl_no_light_record(const StModel* m) {
  if (s_no_light_logged) return;
  s_no_light_logged = 1;
  plat_log("mkdl: model %u of kind %u has no light record; drawn without light", m->model_no, m->kind);
}

void mkdl_model_cut(const StModel* m) {
  if (s_cut_logged) return;
  s_cut_logged = 1;
  plat_log("mkdl: model %u of kind %u does not fit in its display-list half; the rest of it is left out",
           m->model_no, m->kind);
}

float mkdl_lod_distance(const StageRecSt* rec) {
  float d;
  // The distance is read by byte offset, and copying the bytes avoids reading them through a float
  // pointer of another type.
  std::memcpy(&d, reinterpret_cast<const uint8_t*>(rec) + REC_LOD_DISTANCE, 4);
  return d;
}

float mkdl_depth_bias(const StModel* m) {
  const uint8_t* p = static_cast<const uint8_t*>(m->placement.get());
  // Without a placement record there is no bias, so the sorting depth stays as it is.
  if (!p) return 0.0f;
  float b;
  std::memcpy(&b, p + PLACE_DEPTH_BIAS, 4);
  return b;
}

int mkdl_blend_pattern(const StModel* m) {
  const uint8_t* p = static_cast<const uint8_t*>(m->placement.get());
  return p ? p[PLACE_BLEND_PATTERN] : 0;
}

int mkdl_attached_map(const StModel* m) {
  const auto* p = static_cast<const ArraySt*>(m->placement.get());
  return p ? p->attach : 0;
}

const float* mkdl_opc_param(const StModel* m) {
  if (!m) return nullptr;
  // The parameter's address lies as a four-byte gptr inside the model's reserved bytes, so it is
  // copied out before it is resolved. Callers must expect null.
  gptr<float> p;
  std::memcpy(&p, m->reserved + MODEL_OPC_PARAM, 4);
  return p.get();
}

int mkdl_hands_with_body(int mech) {
  const RkPlayerSt* rk = RkCtrl_GetPlayer(mech);
  // With no player in the slot the answer is 0, and the arm weapons are then registered as
  // separate models.
  return rk ? rk->prov_hands_with_body : 0;
}

// ---- the frame's entry points ----

int MkDL_Create(int countA, int countB, int bytes) {
  // All state is cleared before anything is allocated, so a failure part way leaves no pointer or
  // count from an earlier stage. Old buffers are only forgotten here, not released.
  MapKickP = nullptr;
  CUR_DRAW_CAM = 0;
  std::memset(CAM_POS, 0, sizeof CAM_POS);
  s_numBgList = s_numGeneList = s_numOptcmfList = s_xlu_num = 0;
  DLBufferLen = DLBufferLenMax = DLBufferDrops = DLBufferDropsMax = 0;
  CurRKTex = -1;
  s_logged_drops = s_no_light_logged = s_cut_logged = 0;
  DLBuffer[0] = DLBuffer[1] = clip_buff[0] = clip_buff[1] = nullptr;
  s_ppmGeneList = nullptr;
  s_pvfGeneList = nullptr;
  s_maxGeneList = 0;
  // Half the bytes, rounded down to whole quadwords: 1000 bytes give 500, then 496. A negative
  // size counts as zero.
  DLBufferSize = uint32_t(std::max(bytes, 0) / 2) & ~15u;
  const int n = std::max(countA, 0) + std::max(countB, 0);
  for (auto& b : DLBuffer) b = static_cast<uint8_t*>(Memm_Alloc(1, int(DLBufferSize), 16));
  for (auto& b : clip_buff) b = static_cast<uint8_t*>(Memm_Alloc(1, int(CLIP_BUFF_BYTES), 16));
  auto* models = static_cast<gptr<StModel>*>(Memm_Alloc(1, 4 * n, 16));
  auto* vectors = static_cast<float(*)[4]>(Memm_Alloc(1, 16 * n, 128));
  // Null lists are acceptable when n is 0, because nothing can then be registered in them.
  if (!DLBuffer[0] || !DLBuffer[1] || !clip_buff[0] || !clip_buff[1] || (n && (!models || !vectors))) {
    plat_log("mkdl: no room for the display list (%d bytes, %d models)", bytes, n);
    // Null halves make DF_MkDL_Frame return at once, so a failed creation leads to no drawing
    // rather than to writes through a bad pointer.
    DLBuffer[0] = DLBuffer[1] = nullptr;
    return 0;
  }
  s_ppmGeneList = models;
  s_pvfGeneList = vectors;
  s_maxGeneList = n;
  return 1;
}

void MkDL_Init(StModel* map, int mapCount, StModel* obj, int objCount) {
  DF_MkDL_ClipReset();
  s_ppmBgList = nullptr;
  s_numBgList = 0;
  int n = 0;
  // The first pass counts, the second fills a list of exactly that size. The background flag is
  // thus read for this list once, and the list points into the caller's arrays, which must stay in
  // place.
  for (int i = 0; map && i < mapCount; ++i) n += (map[i].pflags & MODEL_PFLAG_BACKGROUND) != 0;
  for (int i = 0; obj && i < objCount; ++i) n += (obj[i].pflags & MODEL_PFLAG_BACKGROUND) != 0;
  if (!n) return;
  s_ppmBgList = static_cast<gptr<StModel>*>(Memm_Alloc(1, 4 * n, 16));
  if (!s_ppmBgList) return;
  for (int i = 0; map && i < mapCount; ++i)
    if (map[i].pflags & MODEL_PFLAG_BACKGROUND) s_ppmBgList[s_numBgList++] = &map[i];
  for (int i = 0; obj && i < objCount; ++i)
    if (obj[i].pflags & MODEL_PFLAG_BACKGROUND) s_ppmBgList[s_numBgList++] = &obj[i];
}

const void* mkdl_list_end(const uint32_t* c) {
  // The frame: its half less the room of its closing words.
  if (s_limit) return s_limit;
  // Other lists (the area map) are built in the half DF_MkDL_GetBuffer gives; they keep room for
  // a FLUSH block, a closing view header and the ret.
  const uint8_t* half = DLBuffer[BuffID & 1];
  // Returning the cursor itself as the end tells the writer that there is no room at all.
  if (!half || DLBufferSize < 16 * LIST_CLOSE_QW) return c;
  const auto* start = reinterpret_cast<const uint32_t*>(half);
  // For a half of 1024 bytes this is 64 - 17 = 47 quadwords behind the start. A cursor outside the
  // half also gets itself back, as the end of an unknown buffer cannot be told.
  const uint32_t* end = start + 4 * (DLBufferSize / 16 - LIST_CLOSE_QW);
  return c >= start && c <= end ? end : c;
}

uint32_t* DF_MkDL_GetBuffer() { return reinterpret_cast<uint32_t*>(DLBuffer[BuffID & 1]); }

void (*mkdl_xlu_hook)(int view) = nullptr;

void DF_MkDL_RegistXLU(float key, XluFunc* func, void* data) {
  // An entry beyond the limit is ignored without being counted as a drop. The data pointer must
  // stay valid until effects_view has run the callback.
  if (s_xlu_num >= MKDL_XLU_MAX) return;
  XluEntrySt& e = s_xlu_list[s_xlu_num++];
  e.key = key;
  e.func = func;
  e.data = data;
  e.pad = 0;
}

uint8_t* mkdl_view_block(int view) {
  // Indexed by the number of views: 0 is treated like 1, and 3 uses the four-view layout. With
  // three views, view 2 gets viewport4 + 128.
  static uint8_t* const tab[5] = {viewport1__S__src_gfx_mkdl, viewport1__S__src_gfx_mkdl, viewport2__S__src_gfx_mkdl,
                                  viewport4__S__src_gfx_mkdl, viewport4__S__src_gfx_mkdl};
  static const int views[5] = {1, 1, 2, 4, 4};
  const int n = view_count();
  // Null for a view outside the layout; DF_MkDL_View then writes its shorter header without
  // viewport registers.
  return view >= 0 && view < views[n] ? tab[n] + 64 * view : nullptr;
}

uint32_t* DF_MkDL_View(uint32_t* c, void* view, int type) {
  // Seven registers are common to all types and a view adds four. The counts nest: with a view the
  // GIF tag announces 11, the VIF code 12 with that tag, the DMA tag 13 with the VIF quadword.
  // Adding a register to one branch only would break the stream.
  const uint32_t nloop = view ? 11 : 7;
  c[0] = 1u << 28 | (nloop + 2), c[1] = c[2] = c[3] = 0;
  c[4] = c[5] = c[6] = 0, c[7] = 0x51000000u | (nloop + 1);
  // GIF tag: EOP, PRE with PRIM 0, one A+D register
  c[8] = 0x8000u | nloop, c[9] = 1u << 14 | 1u << 28, c[10] = 0xE, c[11] = 0;
  c += 12;
  auto ad = [&c](uint64_t value, uint32_t reg) {
    c[0] = uint32_t(value), c[1] = uint32_t(value >> 32), c[2] = reg, c[3] = 0;
    c += 4;
  };
  ad(0, R_PABE);
  switch (type) {
    case 1: ad(0x54, R_ALPHA_1), ad(0x44, R_ALPHA_2), ad(0x31001, R_TEST_1), ad(0x10FF1, R_TEST_2); break;
    case 2: ad(0x64 | uint64_t(0x14) << 32, R_ALPHA_1), ad(0x44, R_ALPHA_2), ad(0x71001, R_TEST_1), ad(0x70FF5, R_TEST_2); break;
    case 3: ad(0x48, R_ALPHA_1), ad(0x48, R_ALPHA_2), ad(0x33001, R_TEST_1), ad(0x33001, R_TEST_2); break;
    default: {
      const uint64_t alpha2 = uint64_t(envmapalphaA & 3) | uint64_t(envmapalphaB & 3) << 2 |
                              uint64_t(envmapalphaC & 3) << 4 | uint64_t(envmapalphaD & 3) << 6 |
                              uint64_t(uint32_t(envmapalpha) & 0xFF) << 32;
      ad(0x0A, R_ALPHA_1), ad(alpha2, R_ALPHA_2), ad(0x7000F, R_TEST_1), ad(0x50FF5, R_TEST_2);
    }
  }
  // Both branches write exactly two registers, which keeps the count of seven right for every
  // type.
  if (type >= 1 && type <= 3) ad(type == 2 ? 1 : 0, R_PRMODECONT), ad(0x40, R_PRMODE);
  else ad(0, R_CLAMP_1), ad(0, R_CLAMP_2);
  if (view) {
    // The adjustments below work on the copy in the list, so the view block stays unchanged for
    // the next frame.
    std::memcpy(c, view, 64);
    for (int i = 0; i < 4; ++i) {
      uint32_t* q = c + 4 * i;
      const uint32_t reg = q[2] & 0xFF;
      // Adds 8 sixteenths, half a pixel, to the vertical offset in the low half of the high word
      // when g_odevCur is 0. The sum is masked so that it cannot spill into the bits above.
      if ((reg == R_XYOFFSET_1 || reg == R_XYOFFSET_2) && g_odevCur == 0) q[1] = (q[1] & ~0xFFFFu) | ((q[1] + 8) & 0xFFFF);
      if ((reg == R_SCISSOR_1 || reg == R_SCISSOR_2) && scissor_mask) {
        // Y0 in bits 0-10 and Y1 in bits 16-26 of the high word; the bits above each stay.
        const uint32_t y0 = (q[1] & 0x7FF) + uint32_t(scissor_mask_uh);
        const uint32_t y1 = ((q[1] >> 16) & 0x7FF) - uint32_t(scissor_mask_lh);
        q[1] = (q[1] & ~0x07FF07FFu) | (y0 & 0x7FF) | (y1 & 0x7FF) << 16;
      }
    }
    c += 16;
  }
  return c;
}

void DF_MkDL_ResetScreen(uint32_t** cursor, int view, int type) {
  GL_Sync(cursor);
  GL_SetRegister(cursor, R_ZBUF_1, 0, 0x31000070u, 0);
  // The drawing environment of the current half is copied as eight pairs of value and register.
  // The view header comes last so that its settings win over those of the environment.
  const GsDrawEnv& env = (BuffID & 1) ? DBUFF.draw1 : DBUFF.draw0;
  uint64_t pairs[8][2];
  std::memcpy(pairs, &env, sizeof pairs);
  GL_SetRegisters(cursor, pairs, 8);
  *cursor = DF_MkDL_View(*cursor, mkdl_view_block(view), type);
}

void DF_MkDL_ViewReset() {
  for (int i = 0; i < 4; ++i) ViewCamID[i] = i;
  ViewNum = 1;
}

int GetPlayerViewID(int camera) {
  // Only the views in use are searched, so a camera left in an unused entry gives -1.
  for (int i = 0; i < view_count(); ++i)
    if (ViewCamID[i] == camera) return i;
  return -1;
}

void mkdl_sort_gene(gptr<StModel>* models, float (*pos)[4], int n) {
  // A shell sort by descending depth, farthest first, that moves each model with its position.
  // Gaps come from 1, 4, 13, 40: for 20 models the loop stops at 40 and sorting starts at 13, then
  // 4, then 1. Lists of one or none pass through untouched, and equal depths may change order.
  int h = 1;
  while (h < n) h = 3 * h + 1;
  for (h /= 3; h >= 1; h /= 3) {
    for (int i = h; i < n; ++i) {
      const gptr<StModel> m = models[i];
      float p[4];
      std::memcpy(p, pos[i], 16);
      int j = i;
      for (; j >= h && p[2] > pos[j - h][2]; j -= h) {
        models[j] = models[j - h];
        std::memcpy(pos[j], pos[j - h], 16);
      }
      models[j] = m;
      std::memcpy(pos[j], p, 16);
    }
  }
}

void mkdl_sort_xlu(XluEntrySt** list, int count) {
  // A comb sort by descending key. With 20 entries the gaps run 15, 11, 8, 6, 4, 3, 2, 1, and gap
  // 1 repeats until a pass swaps nothing. An empty list ends after one round, as the gap never
  // goes below 1.
  int gap = count;
  for (;;) {
    // Gaps 12-14 would shrink to 9 or 10; they go to 11 instead.
    if (gap >= 12 && gap <= 14) gap = 11;
    else gap = std::max(gap * 10 / 13, 1);
    bool swapped = false;
    if (gap < count)
      for (int i = 0; i + gap < count; ++i)
        if (list[i + gap]->key > list[i]->key) {
          std::swap(list[i], list[i + gap]);
          swapped = true;
        }
    if (gap <= 1 && !swapped) break;
  }
}

void DF_MkDL_Frame() {
  uint8_t* const half = DLBuffer[BuffID & 1];
  if (!half) return;
  uint32_t* c = reinterpret_cast<uint32_t*>(half);
  // The limit lies 15 quadwords before the end: 14 for the closing view header and one for the
  // ret. These are written without a check, so the closing part must not grow beyond CLOSE_QW.
  s_limit = reinterpret_cast<uint32_t*>(half + DLBufferSize) - 4 * CLOSE_QW;
  s_frame_full = false;
  DLBufferDrops = 0;
  MapKickP = half;
  CurRKTex = -1;
  // Only settings 0 and 1 index the table; a larger one falls back to entry 0.
  omd_switch = functab[StgConf[STGCONF_LOD] < 2 ? StgConf[STGCONF_LOD] : 0];
  const int views = view_count();

  // 1. background
  if (s_numBgList > 0 && fixed_room(c, 2)) {
    call(c, g_pmpgVu1OnlyAmg);
    if (BLTtagBG && StgConf[STGCONF_BG_TAG]) call(c, BLTtagBG);
    for (int v = 0; v < views; ++v) {
      if (!begin_view(v)) continue;
      s_view_full = false;
      flush(c);
      view_setup(c, v);
      if (!s_frame_full) draw_model_array(c, s_ppmBgList, s_numBgList, v);
    }
  }
  // 2. the opaque program, the map tag and the multi-texture screens
  if (!StgConf[STGCONF_ENVBALL] && fixed_room(c, 1)) call(c, g_pmpgVu1AmbPliFogRef);
  if (StgConf[STGCONF_MAP_TAG] && fixed_room(c, 3)) {
    GL_Sync(&c);
    if (BLTtagMap) call(c, BLTtagMap);
  }
  if (StgConf[STGCONF_MULTITEX] && room(c, CALLOUT_QW)) MultiTex_Draw(&c);
  // 3. opaque pass per view
  for (int v = 0; v < views; ++v) {
    if (!begin_view(v)) continue;
    // Cleared for each view, so that a crowded view does not cost the next one its models.
    s_view_full = false;
    flush(c);
    if (StgConf[STGCONF_ENVBALL] && room(c, CALLOUT_QW)) DF_MkDL_EnvBall(&c, v, 0x3C00, 0x3BC0, &Envball);
    view_setup(c, v);
    // The lists are refilled for each view because culling, distance flags and depth all depend on
    // its camera.
    s_numGeneList = s_numOptcmfList = 0;
    std::memcpy(g_vu0_macro.vf[VU0_MACRO_MATRIX], CAMERA_MATRIX1, 64);
    if (StgConf[STGCONF_DRAW_MAP] && Array) regist_map_models(Map, Array[STAGE_ARRAY_MAP], v);
    if (StgConf[STGCONF_DRAW_OBJ] && Array) {
      regist_map_models(Obj, Array[STAGE_ARRAY_OBJ], v);
      if (Dobj) regist_map_models(Dobj, Array[STAGE_ARRAY_DOBJ], v);
    }
    if (StgConf[STGCONF_DRAW_CHR]) regist_chr_models(v);
    if (StgConf[STGCONF_DRAW_RK]) regist_rk_models();
    regist_items();
    mkdl_sort_gene(s_ppmGeneList, s_pvfGeneList, s_numGeneList);
    if (!s_frame_full) draw_model_array(c, s_ppmGeneList, s_numGeneList, v);
    if (room(c, CALLOUT_QW)) MkDL_RKShadows(&c, v);
    if (s_numOptcmfList > 0) optcmf_pass(c, v);
  }
  // 4. effects
  if (fixed_room(c, 2)) GL_Sync(&c);
  if (StgConf[STGCONF_SFX_TAG] && fixed_room(c, 5)) {
    if (BLTtagSFX) call(c, BLTtagSFX);
    GL_SetRegister(&c, R_TEXFLUSH, 0, 0, 0);
  }
  for (int v = 0; v < views && !s_frame_full; ++v) effects_view(c, v);
  // 5. closing header and ret, always with room
  c = DF_MkDL_View(c, viewport1__S__src_gfx_mkdl, 0);
  GL_EndList(&c);
  DLBufferLen = uint32_t(reinterpret_cast<uint8_t*>(c) - half);
  DLBufferLenMax = std::max(DLBufferLenMax, DLBufferLen);
  // From here on mkdl_list_end measures against the whole half again, as lists built outside the
  // frame need.
  s_limit = nullptr;
  report_drops();
}

// Drops the pointers without releasing the memory and puts the blend, scissor and fog settings
// back to their starting values.
void MkDL_Reset() {
  MapKickP = nullptr;
  std::memset(DLBuffer, 0, sizeof DLBuffer);
  std::memset(clip_buff, 0, sizeof clip_buff);
  DLBufferSize = DLBufferLen = DLBufferLenMax = DLBufferDrops = DLBufferDropsMax = 0;
  s_ppmBgList = s_ppmGeneList = nullptr;
  s_pvfGeneList = nullptr;
  s_numBgList = s_numGeneList = s_maxGeneList = s_numOptcmfList = s_xlu_num = 0;
  CurRKTex = -1;
  omd_switch = omd_switch_dist;
  envmapalphaA = 0, envmapalphaB = 2, envmapalphaC = 2, envmapalphaD = 1, envmapalpha = 0x40;
  scissor_mask = scissor_mask_uh = scissor_mask_lh = 0;
  std::memset(FogParam, 0, sizeof FogParam);
  for (auto& p : g_pmodelArmWepR) p = nullptr;
  for (auto& p : g_pmodelArmWepL) p = nullptr;
  s_logged_drops = s_no_light_logged = s_cut_logged = 0;
  s_limit = nullptr;
  mkdl_model_reset();
}
