// The display-list frame: the double-buffered display-list memory, the model lists and the
// translucent registry of one view, the view headers, and the model writers with level of detail
// and frustum culling. Also the data tables of this module that the boot fills from the disc
// (data/elfdata.tsv).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StModel;
struct OmdEntrySt;

extern uint8_t AlphaBlendPaturn[64];  // eight 64-bit ALPHA values
extern uint8_t mkdl_effect_vu1_const[64];
extern uint8_t tex0_gif__F____SubMakeReplacedOpcDl__src_gfx_mkdl[16];
extern uint8_t viewport1__S__src_gfx_mkdl[64];
extern uint8_t viewport2__S__src_gfx_mkdl[128];
extern uint8_t viewport4__S__src_gfx_mkdl[256];

// ---- display-list memory ----
constexpr uint32_t CLIP_BUFF_BYTES = 0x40000;
// The two halves of the list memory; the frame writes the one BuffID bit 0 selects.
extern uint8_t* DLBuffer[2];
extern uint32_t DLBufferSize;
// Work buffers of chained software clipping.
extern uint8_t* clip_buff[2];
// Bytes written by the last frame, and the largest since the stage loaded.
extern uint32_t DLBufferLen;
extern uint32_t DLBufferLenMax;
// Models left out by the last frame because a list or the half was full, and the largest such
// count since the stage loaded.
extern uint32_t DLBufferDrops;
extern uint32_t DLBufferDropsMax;
// The list built this frame (a DMA chain); null when there is nothing to kick.
extern void* MapKickP;

// ---- model lists ----
constexpr int MKDL_OPTCMF_MAX = 128;
constexpr int MKDL_XLU_MAX = 2048;
extern gptr<StModel>* s_ppmBgList;
extern int s_numBgList;
extern gptr<StModel>* s_ppmGeneList;
extern float (*s_pvfGeneList)[4];
extern int s_numGeneList;
extern int s_maxGeneList;  // A + B given to MkDL_Create
extern gptr<StModel> s_ppmOptcmfList[MKDL_OPTCMF_MAX];
extern float s_pvfOptcmfList[MKDL_OPTCMF_MAX][4];
extern int s_numOptcmfList;

// A translucent entry: called back while the effects pass is written, larger keys first.
using XluFunc = void(uint32_t** cursor, void* data, int view);
struct XluEntrySt {
  float key;
  gptr<XluFunc> func;
  gptr<void> data;
  uint32_t pad;
};
static_assert(sizeof(XluEntrySt) == 16);
extern XluEntrySt s_xlu_list[MKDL_XLU_MAX];
extern XluEntrySt* s_xlu_plist[MKDL_XLU_MAX];
extern int s_xlu_num;

// Owner of the mech texture last uploaded into the list (-1 none).
extern int CurRKTex;
// Level of detail: the object table a model is drawn with this frame.
using OmdSwitchFunc = OmdEntrySt*(StModel* model);
extern OmdSwitchFunc* omd_switch;
extern OmdSwitchFunc* const functab[2];
OmdEntrySt* omd_switch_dist(StModel* model);
OmdEntrySt* omd_switch_plnum(StModel* model);

// The stage configuration bytes the frame reads.
enum : int {
  STGCONF_ENVBALL = 2,
  STGCONF_LOD = 3,
  STGCONF_MAP_TAG = 4,
  STGCONF_SFX_TAG = 5,
  STGCONF_SOFT_CLIP = 7,
  STGCONF_DRAW_RK = 16,
  STGCONF_DRAW_CHR = 17,
  STGCONF_DRAW_MAP = 18,
  STGCONF_DRAW_OBJ = 19,
  STGCONF_MAGIC2 = 21,
  STGCONF_MAGIC3 = 22,
  STGCONF_EYE = 23,
  STGCONF_MULTITEX = 28,
  STGCONF_NO_CALL = 29,
  STGCONF_BG_TAG = 30,
};

// ---- view headers ----
// The 64-byte block of a view in the layout of the current ViewNum (the one-, two- or four-view
// layout); null for a view outside it.
uint8_t* mkdl_view_block(int view);
// ALPHA_2 of the default header: A, B, C, D selectors and the fixed alpha.
extern int envmapalphaA, envmapalphaB, envmapalphaC, envmapalphaD, envmapalpha;
// When set, both scissor rectangles lose rows at the top (uh) and bottom (lh).
extern int scissor_mask, scissor_mask_uh, scissor_mask_lh;
// The fog parameters of the effects pass.
extern float FogParam[4];

// ---- frustum of the view being written ----
extern float s_aax, s_aay, s_bbx, s_bby, s_fovx, s_fovy;
extern float s_cos_fovx, s_sin_fovx, s_cos_fovy, s_sin_fovy, s_xR;

// ---- mech models drawn apart from the body ----
// The arm weapon models of each mech, when it carries them apart from its hand-weapon slots.
extern gptr<StModel> g_pmodelArmWepR[4];
extern gptr<StModel> g_pmodelArmWepL[4];

// ---- the frame ----
// A: models with placement flags bit 6 or 9, B: the others; bytes: both halves. 0 when memory
// region 1 has no room.
int MkDL_Create(int countA, int countB, int bytes);
// The background list: map and object models with placement flags bit 15.
void MkDL_Init(StModel* map, int mapCount, StModel* obj, int objCount);
void DF_MkDL_Frame();
uint32_t* DF_MkDL_GetBuffer();
void DF_MkDL_RegistXLU(float key, XluFunc* func, void* data);
// Tests: when set, called once per view after the effects registered their translucent work, so
// that a test registers entries of its own.
extern void (*mkdl_xlu_hook)(int view);
// A view header of type 0-3 with the 64-byte view block, or none for null.
uint32_t* DF_MkDL_View(uint32_t* cursor, void* view, int type);
// Back to the screen after an off-screen pass.
void DF_MkDL_ResetScreen(uint32_t** cursor, int view, int type);
void DF_MkDL_ViewReset();
int GetPlayerViewID(int camera);
// Comb sort of the translucent registry, larger keys first (exposed for tests).
void mkdl_sort_xlu(XluEntrySt** list, int count);
// Shell sort of the general list by view-space z, larger first (exposed for tests).
void mkdl_sort_gene(gptr<StModel>* models, float (*pos)[4], int count);
// Module state back to its start (tests).
void MkDL_Reset();

// ---- one model ----
void set_frustum();
void DF_MkDL_SetVFCFactor(float tanx, float tany);
void __Vfc(StModel* model, const float centre[4]);
// The visible objects of one pass; returns the advanced cursor.
uint32_t* DF_MkDL_Model(uint32_t* cursor, StModel* model, int pass, int viewMask);
void __DrawModel(uint32_t** cursor, StModel* model, int view);
void rk_models(uint32_t** cursor, StModel* body, int pass, int viewMask);
uint32_t* DF_MkDL_RKModel(uint32_t* cursor, StModel* body, int pass, int viewMask);

// ---- neighbours the frame calls ----
void MultiTex_Draw(uint32_t** cursor);
void DF_MkDL_EnvBall(uint32_t** cursor, int view, int texBlock, int depthBlock, StModel* ball);
