#include "src/gfx/plit.h"

#include <cstring>

#include "lib/vu0/vu0.h"
#include "src/collision/het.h"
#include "src/collision/hitbox.h"
#include "src/gfx/draw.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"

StPointLight PLight[PLIGHT_SLOTS];
int PLightNum;

namespace {

// The box-grid queries leave out models with these placement flags.
constexpr uint32_t kQueryPflags = 0x10002;
constexpr int kQueryCap = 128;

void list_add(StModel* m, uint8_t n) {
  int count = m->light_count;
  for (int i = 0; i < count && i < 4; ++i)
    if (m->light_slot[i] == n) return;
  if (count >= 4) {  // the oldest goes
    std::memmove(m->light_slot, m->light_slot + 1, 3);
    m->light_slot[3] = n;
    m->light_count = 4;
    return;
  }
  if (count < 0) count = 0;
  m->light_slot[count] = n;
  m->light_count = count + 1;
}

void list_remove(StModel* m, uint8_t n) {
  const int count = m->light_count < 4 ? m->light_count : 4;
  for (int i = 0; i < count; ++i) {
    if (m->light_slot[i] != n) continue;
    for (int j = i; j < 3; ++j) m->light_slot[j] = m->light_slot[j + 1];
    m->light_slot[3] = 0;
    m->light_count = count - 1;
    return;
  }
}

bool mech_in_reach(const StPointLight* l, const StModel& rk) {
  const float dx = rk.pos[0] - l->pos[0], dy = rk.pos[1] - l->pos[1], dz = rk.pos[2] - l->pos[2];
  const float r = l->range + PLIT_MECH_MARGIN;
  return (dx * dx + dy * dy) + dz * dz <= r * r;
}

int mech_count() {
  return NowPlayerNum < 0 ? 0 : NowPlayerNum > RK_SLOTS ? RK_SLOTS : NowPlayerNum;
}

void light_init(StPointLight* l) {
  if (l->target & PLIT_TARGET_MODELS) {
    StModel* got[kQueryCap];
    int32_t n = 0;
    HitBoxGetInSphereModel(l->pos, l->range, kQueryPflags, 0, &n, got, kQueryCap);
    for (int i = 0; i < n; ++i) list_add(got[i], l->slot);
  }
  if (l->target & PLIT_TARGET_MECHS)
    for (int i = 0; i < mech_count(); ++i)
      if (mech_in_reach(l, MyRK[i])) list_add(&MyRK[i], l->slot);
}

// The beam of an attached light meets the stage: that point becomes the light's position.
void attached_position(StPointLight* l) {
  float m[4][4];
  sceVu0UnitMatrix(m);
  const float* ang = l->follow_rot.get();
  sceVu0RotMatrixZ(m, m, ang[2]);
  sceVu0RotMatrixX(m, m, ang[0]);
  sceVu0RotMatrixY(m, m, ang[1]);
  float dir[4];
  sceVu0ApplyMatrix(dir, m, l->offset);
  sceVu0Normalize(dir, dir);
  const float* fp = l->follow_pos.get();
  const float start[4] = {fp[0], fp[1], fp[2], 1.0f};
  float out[4];
  HetProcLine(start, dir, PLIT_BEAM_LENGTH, out, 0);
  std::memcpy(l->pos, out, sizeof l->pos);
  l->inv_range2 = l->base_inv_range2;
}

void light_fade(StPointLight* l) { l->inv_range2 *= 1.1f; }

void light_track(StPointLight* l) {
  if (l->attached) attached_position(l);
  if (l->target & PLIT_TARGET_MODELS) {
    StModel* in[kQueryCap];
    StModel* out[kQueryCap];
    int32_t nin = 0, nout = 0;
    HitBoxGetInOutSphereModel(l->pos, l->range, kQueryPflags, 0, &nin, in, kQueryCap, &nout, out, kQueryCap);
    for (int i = 0; i < nin; ++i) list_add(in[i], l->slot);
    for (int i = 0; i < nout; ++i) list_remove(out[i], l->slot);
  }
  if (l->target & PLIT_TARGET_MECHS)
    for (int i = 0; i < mech_count(); ++i) {
      if (mech_in_reach(l, MyRK[i]))
        list_add(&MyRK[i], l->slot);
      else
        list_remove(&MyRK[i], l->slot);
    }
  l->life = 2;
}

void light_destroy(StPointLight* l) {
  if (l->target & PLIT_TARGET_MODELS) {
    const struct {
      StModel* arr;
      int kind;
    } arrays[] = {{Map, MODEL_KIND_MAP}, {Obj, MODEL_KIND_OBJECT}, {Dobj, MODEL_KIND_DESTRUCTIBLE}};
    for (const auto& a : arrays)
      if (a.arr)
        for (int i = 0; i < STAGE_ModelNum[a.kind]; ++i) list_remove(&a.arr[i], l->slot);
  }
  if (l->target & PLIT_TARGET_MECHS)
    for (int i = 0; i < mech_count(); ++i) list_remove(&MyRK[i], l->slot);
}

// The first free slot from 1, filled with what both ways of starting a light share; null when the
// light is refused.
StPointLight* new_light(int target, int type, float range, int life, float r, float g, float b) {
  if (!(range > 1e-6f) || type < 0 || type > 1) return nullptr;
  for (int i = 1; i < PLIGHT_SLOTS; ++i) {
    StPointLight* l = &PLight[i];
    if (l->slot) continue;
    std::memset(l, 0, sizeof *l);
    l->slot = static_cast<uint8_t>(i);
    l->target = static_cast<uint8_t>(target);
    l->type = static_cast<uint8_t>(type);
    l->life = life;
    l->range = range;
    l->inv_range2 = vu0_fdiv(1.0f, range * range);
    l->colour[0] = r;
    l->colour[1] = g;
    l->colour[2] = b;
    l->fresh = 1;
    return l;
  }
  return nullptr;
}

}  // namespace

const PointLightFunc DF_PointLightInit[2] = {light_init, light_init};
const PointLightFunc DF_PointLightFunc[2] = {light_fade, light_track};
const PointLightFunc DF_PointLightDestroy[2] = {light_destroy, light_destroy};

int DF_PutPointLight(int target, int type, const float* pos, float range, int life, float r, float g, float b) {
  StPointLight* l = new_light(target, type, range, life, r, g, b);
  if (!l) return -1;
  const float inv = l->inv_range2;
  std::memcpy(l->pos, pos, 16);  // the caller's vec4, w and all
  l->inv_range2 = inv;
  return l->slot;
}

int DF_AttachPointLight(int target, int type, float range, int life, float r, float g, float b, float* follow_pos,
                        float* follow_rot, const float* offset) {
  StPointLight* l = new_light(target, type, range, life, r, g, b);
  if (!l) return -1;
  l->attached = 1;
  l->follow_pos = follow_pos;
  l->follow_rot = follow_rot;
  l->base_inv_range2 = l->inv_range2;
  std::memcpy(l->offset, offset, sizeof l->offset);
  attached_position(l);
  return l->slot;
}

void DF_DetachPointLight(int slot) {
  // -1 (a refused put or attach) and slot 0 name no light.
  if (slot < 1 || slot >= PLIGHT_SLOTS) return;
  StPointLight* l = &PLight[slot];
  DF_PointLightDestroy[0](l);
  std::memset(l, 0, sizeof *l);
}

void DF_PointLightProc() {
  PLightNum = 0;
  for (int i = 1; i < PLIGHT_SLOTS; ++i) {
    StPointLight* l = &PLight[i];
    if (!l->slot) continue;
    ++PLightNum;
    if (l->fresh) {
      DF_PointLightInit[l->type](l);
      l->fresh = 0;
      continue;
    }
    const int before = l->life--;
    if (before > 1) {
      DF_PointLightFunc[l->type](l);
    } else {
      DF_PointLightDestroy[l->type](l);
      l->slot = 0;
    }
  }
}

void PLIT_Reset() {
  std::memset(PLight, 0, sizeof PLight);
  PLightNum = 0;
}
