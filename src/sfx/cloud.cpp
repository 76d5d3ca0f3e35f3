// Stage clouds and the hit-effect list. Their steps and draws are routines this system does not
// carry; the lists stay empty unless their creators run, so those routines are never reached.
#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/collision/hit.h"
#include "src/gfx/mkdl.h"
#include "src/main/memm.h"
#include "src/sfx/screenfx.h"

extern "C" [[noreturn]] void __cloud_ExecCloud();
extern "C" [[noreturn]] void __cloud_MkdlCloud();
extern "C" [[noreturn]] void proc_normal_sprite();
extern "C" [[noreturn]] void proc_zsprite();
extern "C" [[noreturn]] void proc_voice_effect();
extern "C" [[noreturn]] void proc_zsprite_rgbfrm();
extern "C" [[noreturn]] void proc_zsprite_rgbfrm2();
extern "C" [[noreturn]] void proc_zsprite_rgbfrm3();

CloudMngSt s_CloudMng;
gptr<CloudSt> s_pCloudBuf;
gptr<uint8_t> s_pSortBuf;
HitEffectSt HitEffect[HIT_EFFECTS];

namespace {
constexpr int CLOUD_BUF_BYTES = CLOUD_PARTICLES * int(sizeof(CloudSt));
constexpr int SORT_BUF_BYTES = 4096;

void (*const DF_OneHitEffectProc[HIT_EFFECT_KINDS])() = {proc_normal_sprite,  proc_zsprite,
                                                         proc_voice_effect,   proc_zsprite_rgbfrm,
                                                         proc_zsprite_rgbfrm2, proc_zsprite_rgbfrm3};

// The unported draw of one cloud particle, as a translucent callback.
void mkdl_cloud(uint32_t**, void*, int) { __cloud_MkdlCloud(); }

// The particles between start and end, none when the manager holds no buffer.
template <typename F>
void each_cloud(F&& f) {
  CloudSt* p = s_CloudMng.start.get();
  CloudSt* const end = s_CloudMng.end.get();
  if (!p || !end || !s_CloudMng.limit || end > s_CloudMng.limit.get()) return;
  for (; p < end; ++p) f(p);
}
}  // namespace

void CLOUD_Init() {
  std::memset(static_cast<void*>(&s_CloudMng), 0, sizeof s_CloudMng);
  s_pSortBuf = static_cast<uint8_t*>(Memm_Alloc(1, SORT_BUF_BYTES, 4));
  s_pCloudBuf = static_cast<CloudSt*>(Memm_Alloc(1, CLOUD_BUF_BYTES, 16));
  if (s_pSortBuf) std::memset(s_pSortBuf.get(), 0, SORT_BUF_BYTES);
  if (s_pCloudBuf) std::memset(static_cast<void*>(s_pCloudBuf.get()), 0, CLOUD_BUF_BYTES);
  s_CloudMng.sort = s_pSortBuf;
  s_CloudMng.start = s_CloudMng.end = s_pCloudBuf;
  s_CloudMng.limit = s_pCloudBuf ? s_pCloudBuf.get() + CLOUD_PARTICLES : nullptr;
}

void CLOUD_SetDefAll(const void* block) {
  if (block) std::memcpy(s_CloudMng.defs, block, sizeof s_CloudMng.defs);
}

void CLOUD_Proc() {
  each_cloud([](CloudSt*) { __cloud_ExecCloud(); });
}

void CLOUD_Regist(float camera[4][4]) {
  each_cloud([camera](CloudSt* p) {
    float v[4] = {p->pos[0], p->pos[1], p->pos[2], 1.0f};
    sceVu0ApplyMatrix(p->cam, camera, v);
    if (p->cam[2] >= 0.0f) DF_MkDL_RegistXLU(p->cam[2], mkdl_cloud, p);
  });
}

void HEFF_Reset() {
  std::memset(static_cast<void*>(HitEffect), 0, sizeof HitEffect);
  HitEffectNum = 0;
}

void DF_EFF2_HitEffectProc() {}

void DF_EFF2_HitEffectProcAfter() {
  const int n = HitEffectNum < HIT_EFFECTS ? HitEffectNum : HIT_EFFECTS;
  for (int i = 0; i < n; ++i) {
    const HitEffectSt& h = HitEffect[i];
    if (h.active && h.kind < HIT_EFFECT_KINDS) DF_OneHitEffectProc[h.kind]();
  }
}
