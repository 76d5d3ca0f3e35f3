// The cockpit view: the panel sprites and the interior model whose screens carry HUD lists.
#include <cstring>

#include "lib/sdk/gs.h"
#include "runtime/rq/rq.h"
#include "src/gfx/anim.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"
#include "src/gfx/model.h"
#include "src/gfx/shdow.h"
#include "src/lib/dfvu0.h"
#include "src/stat/cmdlist.h"
#include "src/stat/gauge.h"
#include "src/stat/initckpt.h"
#include "src/stat/stattex.h"

// Routines this system does not carry.
extern "C" {
void Gauge_DrawEnemyInfo();
}

namespace {

void set_rgba(const int32_t* c) { GS_SetRGBA(c[0], c[1], c[2], c[3]); }

constexpr int GS_CLAMP_1 = 0x08, GS_TEST_1 = 0x47;
constexpr uint32_t TEST_ALWAYS = 0x30000;
const int32_t GREY[4] = {128, 128, 128, 128};

void scope_open() { yrbo_rq_tag(1, 0, 5, 8, 8, 7); }
void scope_close() { yrbo_rq_tag(2, 0, 0, 0, 0, 0); }

// The HUD list of screen `object`: design B has two lists, design A two; other objects none.
const uint64_t* screen_list(int design, int object) {
  if (design == 1) return object >= 0 && object < 3 ? draw_stat_bco_tab[object] : nullptr;
  return object >= 0 && object < 2 ? draw_stat_aco_tab[object] : nullptr;
}

}  // namespace

void draw_cockpit(int screenOff, int design, int flags) {
  if (SPRMNG_SetSceneNo(&sprmng, ckpt_mng.scene, 1) == 1) {
    auto copy = [](int k) { SPRMNG_CopyObject(&sprmng, k, 1, k); };
    if ((flags & 0x0F) == 0) copy(2), copy(3);
    if (!(flags & 0x40)) copy(4), copy(5);
    if (!(flags & 0x20)) copy(6), copy(7);
  }
  SPRMNG_Draw(&sprmng);
  ckpt_mng.screenOff = uint8_t(screenOff);
  ckpt_mng.design = uint8_t(design);
  CKPT_Draw(&ckpt_mng);
}

void CKPT_Draw(CkptMngSt* c) {
  // The screen buffer is filled first; each screen object draws its list over it.
  DF_KickPreReadyShadow();
  sceGsSyncPath(0, 0);
  scope_open();
  GS_NewList();
  GS_SetTEX0_1(0x21413940u, 0x8007ED06u);
  GS_SetTEX1_1(0, 0);
  GS_SetRegister(GS_CLAMP_1, 0, 0x4010, 0);
  GS_SetRegister(GS_TEST_1, 0, TEST_ALWAYS, 0);
  GS_SetBlendMode(0);
  set_rgba(GREY);
  GS_DrawSpriteDP(-2048, -2048, 4096, 4096, 0, 0, 4096, 4096, 0);
  GS_FlushList();
  scope_close();
  DF_KickPostReadyShadow();
  sceGsSyncPath(0, 0);

  StModel* model = c->model.get();
  if (model) {
    std::memcpy(model->pos, c->pos, sizeof c->pos);
    std::memcpy(model->rot, c->rot, sizeof c->rot);
    std::memcpy(model->scale, c->scale, sizeof c->scale);
    DF_MakeModelLocalMatrixZXY_Model(model, c->pos, c->rot, c->scale);
    if (ObjectSt* objects = model->objects.get())
      for (int k = 0; k < model->obj_num; ++k) Anim_UpdateMyObjMatrix(&objects[k], model->mtx);
  }

  scope_open();
  GS_NewList();
  GS_SetTEXFLUSH();
  GS_SetTEX0_1(uint32_t(c->screenTex0), uint32_t(c->screenTex0 >> 32));
  if (c->linear) StatTex_SetDrawConfigure(1);
  GS_SetTEX1_1(96, 0);
  GS_SetRegister(GS_CLAMP_1, 0, 0, 0);
  GS_SetRegister(GS_TEST_1, 0, TEST_ALWAYS, 0);
  GS_SetBlendMode(c->blend);
  set_rgba(GREY);
  DF_RKSTAT_DrawSprite(16, 64, 0.0f, 0.0f, 256, 256);
  GS_FlushList();
  scope_close();

  if (!model) return;
  DF_SetWorldScreenMatrix(c->screenDistance);
  DF_SetPrimColor(c->primColor);
  DF_DrawModel_TP2(model, &set_model_attribute, c);
}

void set_model_attribute(StModel*, int object, void* cockpit) {
  auto* c = static_cast<CkptMngSt*>(cockpit);
  Draw_SetupPreRenderFrameBuffer(474, 2, 256, 128);
  if (!c->screenOff) {
    GSX_SetWindowSize(128, 64, 4, 4);
    // A screen the design has no list for keeps the fill.
    if (const uint64_t* list = screen_list(c->design, object)) draw_cmdlist(list);
  }
  // The enemy information of the screen; this build does not carry it.
  Gauge_DrawEnemyInfo();
  Draw_RestoreFrameBuffer();
  sceGsSyncPath(0, 0);
  scope_open();
  GS_NewList();
  GS_SetTEXFLUSH();
  GS_SetTEX0_1(uint32_t(c->screenTex0), uint32_t(c->screenTex0 >> 32));
  GS_SetTEX1_1(c->linear ? 96 : 0, 0);
  GS_SetRegister(GS_CLAMP_1, 0, 0, 0);
  GS_SetRegister(GS_TEST_1, 0, TEST_ALWAYS, 0);
  GS_SetBlendMode(c->blend);
  set_rgba(GREY);
  GS_SetTEXA(128, 1, 128);
  GS_FlushList();
  scope_close();
}
