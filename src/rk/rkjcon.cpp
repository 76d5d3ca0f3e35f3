// Aiming joints: a joint control runs a weapon's aiming procedure each frame; rkjcon_Play turns
// the arm objects of a joint list toward a target, slowed and kicked by their recoil reactions.
#include "src/rk/rkjcon.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/com/com.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/lib/dfvu0.h"

// Points into the caller's block, not a copy, so that block must stay alive while installed; null
// when none is.
uint8_t* JconFileHeadp = nullptr;
uint32_t JconFileBytes = 0;

namespace {
// Joint object numbers from 16 on name body objects 4 on.
int joint_object(int v) { return v >= 16 ? v - 12 : v; }

// Null stands for a missing body or a number out of range, and callers skip the object on it.
ObjectSt* object(RkPlayerSt* m, int i) {
  StModel* body = m->body.get();
  if (!body || !body->objects || i < 0 || i >= body->obj_num) return nullptr;
  return &body->objects.get()[i];
}

float f32_at(const uint8_t* p, int at) {
  float v;
  std::memcpy(&v, p + at, 4);
  return v;
}
uint32_t u32_at(const uint8_t* p, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}

// Duration 0 marks the reaction as not running, and the vector's zero second element makes the
// kick product in rkjcon_Play zero.
void clear_reaction(RkJointReactSt& r) {
  r.frame = 0;
  r.delay = 0;
  r.duration = 0;
  r.vec[0] = 1.0f;
  r.vec[1] = r.vec[2] = r.vec[3] = 0.0f;
}
}  // namespace

void rkjcon_Init(_rk_jointctrl* jc) { std::memset(jc, 0, sizeof *jc); }

void rkjcon_SetControl(_rk_jointctrl* jc, void* arg, RkJconProc* proc) {
  jc->step = 0;
  jc->frames = 0;
  jc->arg = arg;
  jc->proc = proc;
}

void rkjcon_JointControl(RkPlayerSt* m, _rk_jointctrl* jc) {
  RkJconProc* proc = jc->proc.get();
  if (!proc) return;
  const uint16_t step = jc->step;
  proc(m, jc, jc->arg.get());
  // The frame count belongs to one step of one procedure, so it is left alone when the call has
  // moved to another step or installed another procedure.
  if (jc->proc.get() == proc && jc->step == step) ++jc->frames;
}

void rkjcon_ResetReaction(RkPlayerSt* m, uint32_t mask, int value) {
  // Reactions exist for body objects 0..14 only; other objects of the mask are left alone.
  for (int i = 0; i < RK_JOINT_REACTIONS; ++i) {
    ObjectSt* o = object(m, i);
    if (!o || !(o->group_bits & mask)) continue;
    o->stopped = 0x01;
    o->motion = 0xFF;
    o->blend_time = 0;
    o->blend_length = value;
    clear_reaction(m->react[i]);
  }
}

// Entry bytes 0 to 2 name the parent, aimed and origin objects; floats follow for the look values
// (4 to 19), speed (20), pitch (24) and recoil speed (32). An empty list counts as idle.
bool rkjcon_Play(RkPlayerSt* m, const float* target, const RkJconListSt* list) {
  bool idle = true;
  if (!list || list->count <= 0 || !list->entries) return true;
  const uint8_t* e = list->entries.get();
  for (int k = 0; k < list->count; ++k, e += RKJCON_ENTRY_BYTES) {
    ObjectSt* parent = object(m, joint_object(e[0]));
    const int aimed_no = joint_object(e[1]);
    ObjectSt* aimed = object(m, aimed_no);
    if (!parent || !aimed || !parent->mtx) continue;
    float speed = f32_at(e, 20) * RkAsm_GetJconspdOwRate(&m->asmp);
    float factor = 0.0f;
    if (aimed_no < RK_JOINT_REACTIONS && m->react[aimed_no].duration != 0) {
      RkJointReactSt& r = m->react[aimed_no];
      // With delay 2 and duration 3, frames 0 to 2 turn at normal speed, frames 3 and 4 take the
      // recoil speed and kick, and the reaction then ends.
      if (r.frame > r.delay) {
        speed = f32_at(e, 32);
        factor = r.vec[0] * r.vec[1];
      }
      ++r.frame;
      if (r.frame >= r.delay + r.duration)
        r.duration = 0;
      else
        idle = false;
    }
    const float(*pm)[4] = *parent->mtx.get();
    const float pitch = f32_at(e, 24);
    float look[4];
    for (int i = 0; i < 4; ++i) look[i] = f32_at(e, 4 + 4 * i);
    // Origin byte -1 selects the parent-relative look, whose limits are converted from degrees to
    // radians; otherwise the look values are passed on as stored.
    if (int8_t(e[2]) == -1) {
      float lim[4];
      for (int i = 0; i < 4; ++i) lim[i] = look[i] * CALC_PI / 180.0f;
      alignas(16) float l[4][4] = {};
      GetObjLookMatrix(l, pm, aimed->pos, target, lim);
      DFvu0_MulRotMatrixX(l, l, (factor + pitch) * CALC_PI / 180.0f);
      Matrix2AngleXZY_Approach(aimed->rot, l, speed);
    } else {
      ObjectSt* origin = object(m, joint_object(e[2]));
      // Without a usable origin object the parent's matrix serves instead.
      const float(*om)[4] = origin && origin->mtx ? *origin->mtx.get() : pm;
      ObjLookWorldTarget2_Xofs(aimed, om, axisY, target, look, speed, factor + pitch);
    }
    // Done per entry, before the next one is read, because a later entry may name this object as
    // its parent.
    Anim_UpdateMyObjMatrix(aimed, pm);
  }
  return idle;
}

void Map_JconData(void* block, uint32_t bytes) {
  uint8_t* b = static_cast<uint8_t*>(block);
  if (!b) {
    JconFileHeadp = nullptr;
    JconFileBytes = 0;
    return;
  }
  // This also keeps the unsigned subtraction in the count test below from wrapping.
  if (bytes < RKJCON_TABLE_AT) {
    plat_log("rkjcon: joint data of %u bytes has no header; not installed", bytes);
    JconFileHeadp = nullptr;
    JconFileBytes = 0;
    return;
  }
  // Flag 0 means the table still holds offsets; a block already converted is installed as it
  // stands.
  if (u32_at(b, RKJCON_FLAG_AT) == 0) {
    const uint32_t count = u32_at(b, RKJCON_COUNT_AT);
    // Dividing avoids an overflowing product: 100 bytes leave room for (100 - 20) / 8 = 10
    // entries.
    if (count > (bytes - RKJCON_TABLE_AT) / RKJCON_TABLE_ENTRY) {
      plat_log("rkjcon: joint data table of %u entries does not fit in %u bytes; not installed", count, bytes);
      JconFileHeadp = nullptr;
      JconFileBytes = 0;
      return;
    }
    // All offsets are checked before any is rewritten, so a refused block stays unchanged.
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t off = u32_at(b, RKJCON_TABLE_AT + i * RKJCON_TABLE_ENTRY);
      if (off >= bytes) {
        plat_log("rkjcon: joint data entry %u offset %#x lies outside the block; not installed", i, off);
        JconFileHeadp = nullptr;
        JconFileBytes = 0;
        return;
      }
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t at = RKJCON_TABLE_AT + i * RKJCON_TABLE_ENTRY;
      const uint32_t p = gaddr(b + u32_at(b, at));
      std::memcpy(b + at, &p, 4);
    }
    // Setting the flag keeps a second install of the same block from adding the base address
    // again.
    const uint32_t done = 1;
    std::memcpy(b + RKJCON_FLAG_AT, &done, 4);
  }
  JconFileHeadp = b;
  JconFileBytes = bytes;
}
