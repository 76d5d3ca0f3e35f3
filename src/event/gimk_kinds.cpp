// Gimmick kinds that give a stage model continuous behaviour: turning, texture scroll, effect
// source, sliding with jump-back, turning with scroll, riding on another model's object, playing
// an animation, a built-up model that sheds parts where it is hit, and a hidden part.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/event/gimk.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/main/gamedata.h"
#include "src/main/game_main.h"
#include "src/main/sortie.h"
#include "src/rk/rkloader.h"
#include "src/sfx/effects.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"

namespace {

// Placement rotations are in radians while the roll speeds and limits are given in degrees, so
// this file converts in both directions.
constexpr float DEG_TO_RAD = 0.017453292f, RAD_TO_DEG = 57.29578f;
constexpr int PLACE_ROT = 0x10, PLACE_SCALE = 0x20, KIND_PARAMS = 0x60;
constexpr int FADE_FRAMES = 50;
constexpr uint32_t SOUND_GAP = 10;
constexpr int SOUND_PARAM = 0x3C007F;

struct RollBlock {
  float speed[4];
  int32_t start;
  float limit[6];  // x low, x high, y low, y high, z low, z high (degrees)
};
// Periods are in frames for one full texture cycle. The sign picks the direction and 0 leaves that
// texture axis alone, see scroll().
struct ScrollBlock {
  int32_t period[2];
  int32_t start;
};
// limit and restart work together: once the model passes limit on the chosen axis it is put back
// at restart. axis is 1 for x, 2 for y and 3 for z; with any other value the model moves on
// without a limit.
struct MoveBlock {
  float velocity[4];
  float restart[4];
  float limit;
  uint8_t axis;
};
struct RollScrollBlock {
  float speed[4];
  int32_t turn_start;
  int32_t period[2];
  int32_t scroll_start;
};
struct AttachBlock {
  uint8_t parent_kind;
  uint8_t parent_object;
  uint16_t parent_index;
  int32_t durability;
};
struct AnimBlock {
  uint8_t loop;
  int32_t start;
};
struct BuiltBlock {
  uint8_t projectile;
  int16_t number;
  uint16_t sound;
  uint16_t value;
  float box[3];
  uint32_t last_sound;
};
// Each block must fit into the bytes charged for it in the data area. RollBlock takes 44 bytes and
// MoveBlock 40 while both are charged 48, so a smaller struct is fine; a field that pushes one
// past its charge would run into whatever is taken next.
static_assert(sizeof(RollBlock) <= 48 && sizeof(ScrollBlock) == 12 && sizeof(MoveBlock) <= 48);
static_assert(sizeof(RollScrollBlock) == 32 && sizeof(AttachBlock) == 8 && sizeof(AnimBlock) == 8);
static_assert(sizeof(BuiltBlock) == 24);

constexpr uint8_t ROLL_BYTES = 48, SCROLL_BYTES = 12, SFX_BYTES = 16, MOVE_BYTES = 48, ROLL_SCROLL_BYTES = 32,
                  ATTACH_BYTES = 8, ANIM_BYTES = 8, BUILT_BYTES = 24;

// The kind's block from the front of the free part of the data area.
template <typename T>
T* take(GimkSt* g, uint8_t size) {
  if (g->free < size) {
    DF_GIMK_ErrorMSG();
    return reinterpret_cast<T*>(g->data);  // stays inside the area
  }
  // The blocks are laid out front to back: the offset is what has been taken so far, so after a
  // 48-byte block the next one starts at data + 48. Only sizeof(T) is zeroed, which can be less
  // than the size charged.
  T* b = reinterpret_cast<T*>(g->data + (GIMK_DATA_BYTES - g->free));
  g->free = uint8_t(g->free - size);
  std::memset(static_cast<void*>(b), 0, sizeof(T));
  return b;
}
// Reads from the very start of the data area, so it finds the kind's block only if the init
// function took that block before anything else. Another take() placed ahead of it would make the
// exec function read the wrong bytes.
template <typename T>
T* block(GimkSt* g) {
  return reinterpret_cast<T*>(g->data);
}

// Copies bytes instead of casting the pointer, so an offset into the placement entry need not be
// aligned for T.
template <typename T>
T rd(const uint8_t* p, int offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}
float place_rot(const GimkSt* g, int axis) { return rd<float>(gimk_placement(g), PLACE_ROT + 4 * axis); }

uint32_t frame() { return uint32_t(FRAME); }
// The comparison is unsigned, so a negative start would count as a very late frame and hold the
// gimmick back. A start of 0 never holds it back.
bool before(int32_t start) { return frame() < uint32_t(start); }
int index_of(const GimkSt* g) { return int(g - s_pGimk); }

void read_speeds(float* speed, const uint8_t* p) {
  for (int k = 0; k < 3; ++k) speed[k] = rd<float>(p, KIND_PARAMS + 4 * k) * DEG_TO_RAD;
  speed[3] = 1.0f;
}

// Maps the frame number to a fraction of one cycle. With period 60, frame 75 gives 15 / 60 = 0.25;
// with period -60 it gives (60 - 15) / 60 = 0.75, so the texture runs the other way, from 1
// downwards. Period 0 writes nothing, which also keeps the modulo from dividing by zero.
void scroll(float* out, int32_t period) {
  if (period > 0) {
    *out = float(frame() % uint32_t(period)) / float(period);
  } else if (period < 0) {
    // Negated in 64 bits because the lowest int32_t has no positive counterpart in 32 bits.
    const uint32_t a = uint32_t(-int64_t(period));
    *out = float(a - frame() % a) / float(a);
  }
}

// A motion is read, the model is in some view, and a one-shot motion has not ended.
bool in_view(const StModel* m) {
  return m->motion_table && (m->anim_flags & MODEL_ANIM_ON) && m->view_mask != 0;
}
bool anim_runs(StModel* m) { return in_view(m) && !(!m->loop && Anim_IsEndTod(m)); }

bool broken(const StModel* m) { return (m->disp_flags & (GIMK_MDL_DESTROYED | GIMK_MDL_BREAKING)) != 0; }

// Goes through uint32_t first so that a handle with its top bit set is zero-extended, not
// sign-extended, into the 64-bit pointer.
void* handle_ptr(int32_t h) { return reinterpret_cast<void*>(uintptr_t(uint32_t(h))); }
int32_t handle_of(void* p) { return int32_t(gaddr(p)); }

bool effect_alive(const __gimk_sfx_st* s) {
  return (s->flags & GIMK_SFX_SPELL) ? DF_SPELL2_IsAlive(handle_ptr(s->handle)) != 0
                                     : DF_MAGIC2_IsAlive(s->handle) != 0;
}
// A magic effect's group id is its handle.
void took_id(__gimk_sfx_st* s, int32_t id) {
  // An id of 0 or below counts as a failed spawn. GIMK_SFX_ALIVE then stays clear, so
  // gimk_sfx_gate simply allows another try at the next due frame.
  if (id <= 0) return;
  s->handle = id;
  s->flags |= GIMK_SFX_ALIVE;
}
void took(__gimk_sfx_st* s, void* h) {
  if (!h) return;
  s->handle = handle_of(h);
  s->flags |= GIMK_SFX_ALIVE;
}

// The object of a parent that a rider may use; null when the model lacks it.
ObjectSt* parent_object(StModel* parent, int object) {
  if (!parent || !parent->objects || object >= parent->obj_num) return nullptr;
  ObjectSt* o = &parent->objects.get()[object];
  return o->mtx ? o : nullptr;
}

// The second and third children of object 0: the intact and the broken groups.
bool built_heads(StModel* m, ObjectSt** intact, ObjectSt** broken_head) {
  ObjectSt* o = m->objects && m->obj_num > 0 ? m->objects.get() : nullptr;
  ObjectSt* first = o ? o->child.get() : nullptr;
  *intact = first ? first->sibling.get() : nullptr;
  *broken_head = *intact ? (*intact)->sibling.get() : nullptr;
  return *broken_head != nullptr;
}

// Sets the object's own flag here and passes only its child on, so that the call starts below the
// object and not at its siblings. A draw value of 1 shows the part, any other hides it.
void hide_tree(ObjectSt* o, int draw) {
  o->hidden = draw != 1;
  DF_GIMK_SetDrawObject(o->child, draw);
}

}  // namespace

// ---- type 2: turning model ----
void __gimk_InitRoll(GimkSt* g) {
  const uint8_t* p = gimk_placement(g);
  auto* b = take<RollBlock>(g, ROLL_BYTES);
  read_speeds(b->speed, p);
  b->start = gimk_random_start(rd<int32_t>(p, 0x6C));
  for (int k = 0; k < 6; ++k) b->limit[k] = float(rd<int16_t>(p, 0x70 + 2 * k));
  gimk_add_exec(g, __gimk_ExecRoll, 0);
}

void __gimk_ExecRoll(GimkSt* g) {
  auto* b = block<RollBlock>(g);
  if (before(b->start)) return;
  StModel* m = g->model;
  for (int a = 0; a < 3; ++a) {
    const float lo = b->limit[2 * a], hi = b->limit[2 * a + 1];
    // Two zero limits mean the axis turns freely; a range has to have at least one end that is not
    // 0.
    if (lo == 0.0f && hi == 0.0f) continue;
    // The difference is placement minus current, so it runs against the turn: with limits -30 and
    // 30, a model turned by +30 degrees gives d = -30 and reverses. The test comes before the
    // rotation, so the new direction already applies in this frame.
    const float d = (place_rot(g, a) - m->rot[a]) * RAD_TO_DEG;
    if (d <= lo || d >= hi) b->speed[a] = -b->speed[a];
  }
  DF_CALC_RotateModel_ZXY(m, b->speed);
}

// ---- type 4: texture scroll ----
void __gimk_InitTexScroll(GimkSt* g) {
  const uint8_t* p = gimk_placement(g);
  auto* b = take<ScrollBlock>(g, SCROLL_BYTES);
  b->period[0] = rd<int32_t>(p, 0x60);
  b->period[1] = rd<int32_t>(p, 0x64);
  b->start = gimk_random_start(rd<int32_t>(p, 0x68));
  gimk_add_exec(g, __gimk_ExecTexScroll, 0);
}

void __gimk_ExecTexScroll(GimkSt* g) {
  auto* b = block<ScrollBlock>(g);
  if (before(b->start)) return;
  for (int k = 0; k < 2; ++k) scroll(&g->model->tex_scroll[k], b->period[k]);
}

// ---- type 10: turning model with texture scroll ----
void __gimk_InitRollModel_TexScroll(GimkSt* g) {
  const uint8_t* p = gimk_placement(g);
  auto* b = take<RollScrollBlock>(g, ROLL_SCROLL_BYTES);
  read_speeds(b->speed, p);
  b->turn_start = gimk_random_start(rd<int32_t>(p, 0x6C));
  b->period[0] = rd<int32_t>(p, 0x70);
  b->period[1] = rd<int32_t>(p, 0x74);
  b->scroll_start = gimk_random_start(rd<int32_t>(p, 0x78));
  gimk_add_exec(g, __gimk_ExecRollModel_TexScroll, 0);
}

void __gimk_ExecRollModel_TexScroll(GimkSt* g) {
  auto* b = block<RollScrollBlock>(g);
  // Turning and scrolling have separate start frames, so one can run while the other still waits.
  // Unlike type 2, this kind has no angle limits and keeps turning one way.
  if (!before(b->turn_start)) DF_CALC_RotateModel_ZXY(g->model, b->speed);
  if (!before(b->scroll_start))
    for (int k = 0; k < 2; ++k) scroll(&g->model->tex_scroll[k], b->period[k]);
}

// ---- type 8: moving model ----
void __gimk_InitMoveModel(GimkSt* g) {
  const uint8_t* p = gimk_placement(g);
  auto* b = take<MoveBlock>(g, MOVE_BYTES);
  for (int k = 0; k < 3; ++k) {
    b->velocity[k] = rd<float>(p, 0x60 + 4 * k);
    b->restart[k] = rd<float>(p, 0x6C + 4 * k);
  }
  b->velocity[3] = b->restart[3] = 1.0f;
  b->limit = rd<float>(p, 0x78);
  b->axis = p[0x7C];
  gimk_add_exec(g, __gimk_ExecMoveModel, 0);
}

void __gimk_ExecMoveModel(GimkSt* g) {
  auto* b = block<MoveBlock>(g);
  StModel* m = g->model;
  DF_CALC_MoveModel(m, b->velocity);
  if (b->axis < 1 || b->axis > 3) return;
  const int a = b->axis - 1;
  const float v = b->velocity[a], p = m->pos[a];
  // The model must be past the limit in its direction of travel. With velocity 2 and limit 100 it
  // carries on at exactly 100 and jumps back at 102; with velocity -2 it jumps once it is below
  // the limit. The jump sets all three coordinates from restart and takes rotation and scale from
  // the placement entry again.
  if ((v <= 0.0f && b->limit > p) || (v > 0.0f && p > b->limit)) {
    const uint8_t* place = gimk_placement(g);
    float rot[4], scale[4];
    std::memcpy(rot, place + PLACE_ROT, sizeof rot);
    std::memcpy(scale, place + PLACE_SCALE, sizeof scale);
    DF_MDL_SetModel(m, b->restart, rot, scale);
  }
}

// ---- type 12: riding model ----
void __gimk_InitModelAttach(GimkSt* g) {
  const uint8_t* p = gimk_placement(g);
  auto* b = take<AttachBlock>(g, ATTACH_BYTES);
  b->parent_kind = p[0x60];
  b->parent_object = p[0x61];
  b->parent_index = rd<uint16_t>(p, 0x62);
  // The ride's own block is taken before this point because block() reads the front of the data
  // area; anything __gimk_InitDestruct takes must come after it. Without the destructible byte,
  // both durability values are set to the maximum.
  if (p[0x64]) {
    __gimk_InitDestruct(g);
  } else {
    g->model->durability = INT32_MAX;
    b->durability = INT32_MAX;
  }
  StModel* parent = STAGE_GetModelPointer(b->parent_kind, b->parent_index);
  if (!parent_object(parent, b->parent_object)) {
    plat_log("gimk: gimmick %d rides on object %d of model %d/%d, which does not exist: it stays put", index_of(g),
             b->parent_object, b->parent_kind, b->parent_index);
    // Without a usable parent object no exec step is registered, so the model keeps its placement.
    return;
  }
  gimk_add_exec(g, __gimk_ExecModelAttach, GIMK_EXEC_LATE);
}

void __gimk_ExecModelAttach(GimkSt* g) {
  if (g_sortie.ctrl && g_sortie.ctrl->halt == 1) return;
  auto* b = block<AttachBlock>(g);
  const uint8_t* p = gimk_placement(g);
  StModel* m = g->model;
  // The parent is looked up and checked again on every run. If it or its object matrix is gone,
  // the function returns before touching the model, which stays at its last matrix.
  StModel* parent = STAGE_GetModelPointer(b->parent_kind, b->parent_index);
  ObjectSt* o = parent_object(parent, b->parent_object);
  if (!o) return;
  const bool destructible = p[0x64] != 0;
  // A rider without its own durability takes over the parent's breaking state. A destructible one
  // does not, and is bombed below once the parent is destroyed.
  if ((parent->disp_flags & GIMK_MDL_BREAKING) && !destructible) m->disp_flags |= GIMK_MDL_BREAKING;
  if (parent->disp_flags & GIMK_MDL_DESTROYED) {
    if (destructible) DF_GIMK_ModelBomb(g);
    // Bytes 0x65 and 0x66 are opt-outs: a nonzero 0x65 keeps the rider's display flags as they
    // are, a nonzero 0x66 keeps the gimmick running. With both at 0 the rider disappears, stops
    // taking hits and its gimmick ends. The matrix is still updated in this last run.
    if (!p[0x65])
      m->disp_flags = uint16_t((m->disp_flags & ~(GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT | GIMK_MDL_DESTROYED |
                                                  GIMK_MDL_BREAKING)) |
                               GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT | GIMK_MDL_DESTROYED);
    if (!p[0x66]) g->state = GIMK_END;
  }
  DF_GIMK_SetModelMatrix(m, *o->mtx.get());
}

// ---- type 6: effect source ----
void __gimk_InitSfx(GimkSt* g) {
  const uint8_t* p = gimk_placement(g);
  auto* s = take<__gimk_sfx_st>(g, SFX_BYTES);
  // The two low bits of byte 0x62 go into flag bits 3 and 4, so a value of 2 becomes 0x10. The
  // mask keeps larger bytes from spilling into the other flags.
  s->flags = uint8_t((p[0x60] ? GIMK_SFX_SPELL : 0) | (p[0x61] ? GIMK_SFX_ANIM : 0) | (p[0x62] & 3) << 3);
  s->parent_kind = p[0x63];
  s->number = rd<uint16_t>(p, 0x64);
  s->parent_index = rd<uint16_t>(p, 0x66);
  s->fade = 0;
  // The same number serves twice: as the frame before which nothing happens and as the interval
  // between spawn attempts.
  s->repeat = gimk_random_start(rd<int32_t>(p, 0x68));
  s->handle = 0;
  const int mode = gimk_sfx_mode(s);
  // This only reports the problem. The step is registered all the same, and __gimk_ExecSfx looks
  // the parent up on each run and returns while there is none.
  if ((mode == 1 || mode == 2) && !STAGE_GetModelPointer(s->parent_kind, s->parent_index))
    plat_log("gimk: gimmick %d follows model %d/%d, which does not exist: it spawns nothing", index_of(g),
             s->parent_kind, s->parent_index);
  gimk_add_exec(g, __gimk_ExecSfx, 0);
}

void gimk_sfx_kill(__gimk_sfx_st* s) {
  if (s->flags & GIMK_SFX_SPELL) DF_SPELL2_KillSpell(handle_ptr(s->handle));
  else DF_MAGIC2_Kill_ID(s->handle);
  s->flags &= uint8_t(~GIMK_SFX_ALIVE);
  s->handle = 0;
}

// Returns 1 when a new effect should be spawned now. While an effect lives it returns 0 and only
// maintains it: scale and alpha follow the model for magic effects, and an effect tied to the
// animation is killed once the motion stops running. So a source has at most one tracked effect at
// a time.
int gimk_sfx_gate(GimkSt* g, __gimk_sfx_st* s) {
  StModel* m = g->model;
  if (s->flags & GIMK_SFX_ALIVE) {
    if (effect_alive(s)) {
      if (!(s->flags & GIMK_SFX_SPELL)) {
        if (s->flags & GIMK_SFX_SCALE) DF_MAGIC2_SetScaleRate(s->handle, m->scale[0]);
        if (s->flags & GIMK_SFX_ALPHA) DF_MAGIC2_SetAlphaRate(s->handle, m->fade);
      }
      if ((s->flags & GIMK_SFX_ANIM) && !anim_runs(m)) gimk_sfx_kill(s);
      return 0;
    }
    // The effect ended by itself. The code falls through, so a replacement can start in this same
    // frame if one is due.
    s->flags &= uint8_t(~GIMK_SFX_ALIVE);
    s->handle = 0;
  }
  if ((s->flags & GIMK_SFX_ANIM) && !anim_runs(m)) return 0;
  // Spawns fall on multiples of repeat, not a fixed time after the last effect: with repeat 30, an
  // effect that ends at frame 70 is replaced at frame 90. A repeat of 0 means at once, and testing
  // it first avoids a modulo by zero.
  return s->repeat == 0 || frame() % uint32_t(s->repeat) == 0;
}

// Spawns the effect where the gimmick was placed relative to the parent. The parent's placement
// entry holds the position in floats 0 to 2 and the rotation in 4 to 6; subtracting them from the
// gimmick's own values gives the offset.
void gimk_sfx_parent(GimkSt* g, __gimk_sfx_st* s, StModel* parent) {
  StModel* m = g->model;
  const auto* pp = static_cast<const float*>(parent->placement.get());
  if (!pp) return;
  float off[4], turn[4];
  for (int k = 0; k < 3; ++k) {
    off[k] = m->pos[k] - pp[k];
    turn[k] = m->rot[k] - pp[4 + k];
  }
  off[3] = turn[3] = 1.0f;
  if (s->flags & GIMK_SFX_SPELL) {
    float at[4], dir[4];
    for (int k = 0; k < 3; ++k) {
      // A spell gets world coordinates, so the offset is added to the parent's current position: a
      // parent placed at x 10 with the gimmick at 13 and now standing at 50 spawns at 53. The
      // offset itself is not turned with the parent.
      at[k] = parent->pos[k] + off[k];
      dir[k] = parent->rot[k] + turn[k];
    }
    at[3] = dir[3] = 1.0f;
    took(s, DF_SPELL2_AppearSpell(s->number, 0, 0, nullptr, nullptr, at, dir, nullptr, nullptr, nullptr, 0, 0));
    return;
  }
  // A magic effect gets the bare offset plus a matrix to apply it in, so no position is added
  // here.
  float(*matrix)[4] = parent->mtx;
  if (parent->kind == MODEL_KIND_CHARACTER) {
    if (!parent->objects || parent->obj_num < 1 || !parent->objects->mtx) return;
    // Into the character's unturned frame: the inverse of its placement turn (Z, then X, then Y).
    float r[4][4], back[4];
    sceVu0UnitMatrix(r);
    sceVu0RotMatrixZ(r, r, pp[4 + 2]);
    sceVu0RotMatrixX(r, r, pp[4 + 0]);
    sceVu0RotMatrixY(r, r, pp[4 + 1]);
    // The matrix holds rotations only, so its transpose is its inverse.
    sceVu0TransposeMatrix(r, r);
    const float v[4] = {off[0], off[1], off[2], 0.0f};
    sceVu0ApplyMatrix(back, r, v);
    for (int k = 0; k < 3; ++k) off[k] = back[k];
    matrix = *parent->objects->mtx.get();
  }
  took_id(s, DF_MAGIC2_AppearMagic(s->number, off, turn, nullptr, 0, matrix, 0, 4));
}

void __gimk_ExecSfx(GimkSt* g) {
  auto* s = reinterpret_cast<__gimk_sfx_st*>(g->data);
  if (before(s->repeat)) return;
  StModel* m = g->model;
  const int mode = gimk_sfx_mode(s);
  if (mode == 1 || mode == 2) {
    StModel* parent = STAGE_GetModelPointer(s->parent_kind, s->parent_index);
    if (!parent) return;
    // A broken parent is handled before the gate, so the gate cannot set the alpha back during the
    // fade. Mode 2 just stops spawning and leaves a living effect alone; mode 1 removes the effect
    // and ends the gimmick.
    if (broken(parent)) {
      if (mode == 2) return;
      if (s->flags & GIMK_SFX_ALIVE) {
        // Fades a magic effect over 50 runs: the rate is 1.0 at fade 0 and 0.02 at fade 49, and
        // the next run kills it. Spells are killed at once.
        if (!(s->flags & GIMK_SFX_SPELL) && s->fade < FADE_FRAMES) {
          DF_MAGIC2_SetAlphaRate(s->handle, float(FADE_FRAMES - s->fade) * 0.02f);
          ++s->fade;
          return;
        }
        gimk_sfx_kill(s);
      }
      g->state = GIMK_END;
      return;
    }
    if (gimk_sfx_gate(g, s)) gimk_sfx_parent(g, s, parent);
    return;
  }
  if (!gimk_sfx_gate(g, s)) return;
  if (s->flags & GIMK_SFX_SPELL)
    took(s, DF_SPELL2_AppearSpell(s->number, 0, 0, nullptr, nullptr, m->pos, m->rot, nullptr, nullptr, nullptr, 0,
                                  0));
  else
    took_id(s, DF_MAGIC2_AppearMagic(s->number, nullptr, nullptr, nullptr, 0, m->mtx, 0, 4));
}

// ---- type 32: animated model ----
void __gimk_InitAnim(GimkSt* g) {
  const uint8_t* p = gimk_placement(g);
  StModel* m = g->model;
  auto* b = take<AnimBlock>(g, ANIM_BYTES);
  const int motion = p[0x60];
  b->loop = p[0x61] != 0;
  Anim_SetAnimId(m, motion);
  Anim_SetLoop(m, b->loop);
  const StMixAnimationTable* t = m->motion_table;
  uint32_t length = 0;
  if (t && motion < t->count && motion < MIX_MAX_MOTIONS && t->mi2[motion])
    length = reinterpret_cast<const Mi2HeadSt*>(t->mi2[motion].get())->length;
  else
    plat_log("gimk: gimmick %d plays motion %d, which its model lacks: it stays still", index_of(g), motion);
  const int32_t s = rd<int32_t>(p, 0x64);
  // A value shorter than the motion is a frame inside it and playback starts at once; a longer one
  // is a delay before the start. With 120 frames, 40 sets the motion's frame counter while 200
  // sets b->start. A missing motion leaves length at 0, so this branch, which uses motion_table,
  // is not entered.
  if (std::llabs(int64_t(s)) < int64_t(length)) {
    m->motion_table->frame = uint16_t(gimk_random_start(s));
    b->start = 0;
  } else {
    b->start = gimk_random_start(s);
  }
  gimk_add_exec(g, __gimk_ExecAnim, 0);
}

void __gimk_ExecAnim(GimkSt* g) {
  auto* b = block<AnimBlock>(g);
  if (before(b->start)) return;
  StModel* m = g->model;
  const bool moving = (m->pflags & MODEL_PFLAG_MOVING_HIT) != 0;
  // An ordinary model pauses while it is out of view. One with MODEL_PFLAG_MOVING_HIT keeps
  // animating unseen, with its area taken from the floor under MyRK[0] and its view mask forced to
  // 3.
  if (!moving && !in_view(m)) return;
  if (moving) {
    if (const StModel* under = MyRK[0].floor_model.get()) m->area = under->area;
    m->view_mask = 3;
    Anim_AnimMi2TodUpdateN(m);
  } else {
    Anim_AnimMi2TodUpdate(m);
  }
  if (!b->loop && Anim_IsEndTod(m)) g->state = GIMK_END;
}

// ---- type 48: built-up model ----
void __gimk_InitBuilt(GimkSt* g) {
  const uint8_t* p = gimk_placement(g);
  auto* b = take<BuiltBlock>(g, BUILT_BYTES);
  b->projectile = p[0x60];
  b->number = rd<int16_t>(p, 0x62);
  b->sound = rd<uint16_t>(p, 0x64);
  b->value = rd<uint16_t>(p, 0x66);
  for (int k = 0; k < 3; ++k) b->box[k] = rd<float>(p, 0x68 + 4 * k);
  b->last_sound = 0;
  ObjectSt *intact, *broken_head;
  if (!built_heads(g->model, &intact, &broken_head)) {
    plat_log("gimk: gimmick %d has no intact and broken part groups: hits change nothing", index_of(g));
    return;
  }
  // The model starts with the intact group shown and the broken group hidden. No exec step is
  // registered here, because __gimk_ExecBuilt works on a hit position and does nothing without
  // one.
  hide_tree(broken_head, 0);
}

void __gimk_ExecBuilt(GimkSt* g, const float* hit) {
  ObjectSt *intact, *broken_head;
  if (!hit || !built_heads(g->model, &intact, &broken_head) || intact->hidden) return;
  auto* b = block<BuiltBlock>(g);
  ObjectSt* whole = intact->child;
  ObjectSt* bits = broken_head->child;
  // The two groups are walked in step, so the nth intact part belongs to the nth broken one and
  // their order in the model must match. The pairing advances past skipped parts too. If the
  // broken group is shorter, the remaining parts vanish without a replacement.
  for (; whole; whole = whole->sibling, bits = bits ? bits->sibling.get() : nullptr) {
    if (whole->hidden || !whole->mtx) continue;
    float p[4], local[4];
    DF_GIMK_GetObjectPos(whole, p);
    DF_GIMK_GetHitPos(whole, hit, p, local);
    bool inside = true;
    // The box holds full edge lengths around the part's position: an edge of 4 accepts local
    // values between -2 and 2, both ends excluded. The loop does not stop at the first match, so
    // one hit can shed several parts.
    for (int k = 0; k < 3; ++k) inside = inside && std::fabs(local[k]) < b->box[k] * 0.5f;
    if (!inside) continue;
    hide_tree(whole, 0);
    if (bits) hide_tree(bits, 1);
    float angles[4];
    DFvu0_Matrix2YXZangN(angles, *whole->mtx.get());
    if (b->projectile == 1) {
      DF_SPELL2_AppearSpell(b->number, 0, 0, nullptr, nullptr, p, angles, nullptr, nullptr, nullptr, 0, 0);
    } else {
      const float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
      DF_MAGIC2_AppearMagic(b->number, p, angles, scale, 0, nullptr, 0, 0);
    }
    // Limits the sound across all parts of this model: after one at frame 100 the next can play at
    // frame 111. Parts shed in between still change and spawn their effect, only silently.
    if (b->last_sound + SOUND_GAP < frame()) {
      Voice_CallPoint(b->sound, SOUND_PARAM, p, float(b->value));
      b->last_sound = frame();
    }
  }
}

// ---- type 56: hidden part ----
void __gimk_InitHiddenParts(GimkSt* g) {
  const uint8_t* p = gimk_placement(g);
  // Tested once, at init, and no block or exec step is set up, so this kind does not react to a
  // later change of the achievement.
  if (Game_IsAchievement(0, p[0x64])) g->model->disp_flags |= GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT;
}
