/*
 * Runs three per-frame systems over fixed slot tables: colour effects on stage lights, key-framed
 * motion paths, and polygons that put a path's position and angle on a mech, model or camera.
 * Light effects come from a record table handed to DF_LIT_Init; path keys are read in place from
 * the stage's polygon section, with a bounds check on each lookup. A polygon slot points into the
 * path table, so paths are stepped before polygons in a frame. Damaged data skips or ends the item
 * concerned and is logged at most once per kind until the shared warning bits are cleared.
 */
#include "src/event/evlight.h"

#include <cmath>
#include <cstring>

#include "runtime/log/log.h"
#include "src/camera/cam.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"

_lit_tag s_LitTag[LIT_SLOTS];
uint8_t* s_pLitData;
EvMi2St s_EvMi2[EVMI2_SLOTS];
EvPolygSt s_EvPolyg[EVPOLYG_SLOTS];

namespace {
// Damaged-data warnings, one line per kind and stage.
enum Warn : uint32_t { W_LIGHT = 1, W_EFFECT = 2, W_PATH = 4, W_TARGET = 8 };
uint32_t s_warned;
bool warn(Warn w) {
  if (s_warned & w) return false;
  s_warned |= w;
  return true;
}

constexpr float PI = 3.14159265358979f;

// ---- lights ----
struct Effect {
  uint8_t kind, repeats, flags;
  int16_t duration, hold, next;
  const uint8_t* a;
  const uint8_t* b;
};

bool effect_ok(int effect) { return s_pLitData && effect >= 0 && effect < LIT_EFFECTS; }

// `a` and `b` stay pointers into the table, four colour bytes each, so an Effect must not outlive
// it.
Effect effect_of(int n) {
  const uint8_t* e = s_pLitData + LIT_EFFECT_BYTES * n;
  Effect f;
  f.kind = e[0];
  f.repeats = e[1];
  std::memcpy(&f.duration, e + 2, 2);
  std::memcpy(&f.hold, e + 4, 2);
  std::memcpy(&f.next, e + 6, 2);
  f.flags = e[8];
  f.a = e + 16;
  f.b = e + 20;
  return f;
}

// Slot and light number are the same, so starting an effect replaces the one running on that
// light. Without a base light table the colour pointer is null: timing and chaining go on, but
// set_colour writes nothing.
void start_light(int light, int effect) {
  _lit_tag& s = s_LitTag[light];
  s.state = LIT_RUNNING;
  s.light = uint8_t(light);
  s.effect = uint8_t(effect);
  s.repeats = 0;
  s.counter = 0;
  uint8_t* table = StgInfo.baseLight;
  s.colour = table ? reinterpret_cast<float*>(table + sizeof(_map_light_st) * light + 7 * 16) : nullptr;
  s.proc = __EvLight_Exec;
}

// Mixes two byte colours and scales them to 0..1: f = 0 gives `a`, f = 1 gives `b`. With a = 0, b
// = 255 and f = 0.25 the channel becomes 0.25.
void set_colour(_lit_tag* s, const uint8_t* a, const uint8_t* b, float f) {
  float* c = s->colour;
  if (!c) return;
  for (int k = 0; k < 4; ++k) c[k] = (float(b[k]) * f + float(a[k]) * (1.0f - f)) / 255.0f;
}

// ---- paths ----
uint8_t* path_data() { return Stage_GetPgvBuf(); }
int32_t path_size() { return path_data() ? s_PgvSize : 0; }

// Key k of a group, or null when it (with `need` bytes from it) is not inside the section.
const uint8_t* key_of(int group, int k, int need = EVMI2_KEY_BYTES) {
  // The group table starts at byte 28 with 16 bytes per group, so group 2 has its entry at 60. Its
  // first word is the key list's offset from the section start. The sums are 64-bit, so a damaged
  // offset fails the size test rather than wrapping.
  uint8_t* d = path_data();
  const int64_t size = path_size();
  const int g = group < 1 ? 0 : group;
  const int64_t entry = 28 + 16 * int64_t(g);
  if (!d || k < 0 || entry + 4 > size) return nullptr;
  uint32_t list;
  std::memcpy(&list, d + entry, 4);
  const int64_t at = int64_t(list) + int64_t(EVMI2_KEY_BYTES) * k;
  if (at + need > size) return nullptr;
  return d + at;
}

uint16_t u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The fields of a key record (angle and its tangent lie past the record's 128 bytes).
constexpr int KEY_POS_IN = 0, KEY_ANG_IN = 48, KEY_START = 80, KEY_LENGTH = 82, KEY_POS = 96, KEY_POS_OUT = 112;
constexpr int KEY_ANG = 144, KEY_ANG_OUT = 160, KEY_READ = 176;

const float* vec(const uint8_t* key, int off) { return reinterpret_cast<const float*>(key + off); }

// The output is zeroed first, so each early return leaves a defined vector. The end key is copied
// as it stands; other keys blend towards the next one, which supplies both tangents.
void interpolate(float* out, const EvMi2St* slot, bool angle) {
  std::memset(out, 0, 4 * sizeof(float));
  if (!slot || !slot->running) return;
  const uint8_t* k = key_of(slot->group, slot->key, KEY_LENGTH + 2);
  if (!k) return;
  const int at = angle ? KEY_ANG : KEY_POS;
  const uint16_t length = u16(k + KEY_LENGTH);
  const uint8_t* full = key_of(slot->group, slot->key, KEY_READ);
  if (length == EVMI2_END) {
    if (full) std::memcpy(out, full + at, 4 * sizeof(float));
    return;
  }
  // The following key is read to its angle tangent.
  const uint8_t* n = key_of(slot->group, slot->key + 1, KEY_READ);
  if (!full || !n) {
    if (warn(W_PATH)) plat_log("event: path group %d runs past the polygon data", slot->group);
    return;
  }
  // Start 30, length 20 and frame 35 give 0.25. A zero length must not reach the division.
  const float x = length == 0 ? (angle ? 1.0f : 0.0f) : float(slot->frame - u16(k + KEY_START)) / float(length);
  Anim_CubicSpline(out, vec(full, at), vec(n, at), vec(n, angle ? KEY_ANG_IN : KEY_POS_IN),
                   vec(n, angle ? KEY_ANG_OUT : KEY_POS_OUT), x);
}

void clear_path(EvMi2St& s) { s = EvMi2St{}; }

// ---- polygons ----
void move_model(StModel* m, const float* pos, const float* ang) {
  // Taken before the position is overwritten, since the body's reference point and both tracked
  // heights must shift by the same distance.
  const float d[3] = {pos[0] - m->pos[0], pos[1] - m->pos[1], pos[2] - m->pos[2]};
  for (int k = 0; k < 3; ++k) {
    m->pos[k] = pos[k];
    m->rot[k] = calc_wrap_angle(ang[k]);
  }
  m->pos[3] = 1.0f;
  m->rot[3] = 1.0f;
  DF_CALC_UpdateModelMatrix(m);
  if (StageRecSt* body = m->body)
    for (int k = 0; k < 3; ++k) body->ref_point[k] += d[k];
  m->tracked_height[0] += d[1];
  m->tracked_height[1] += d[1];
}

void apply(const EvPolygSt& p, const float* pos, const float* ang) {
  static const int kKind[5] = {0, MODEL_KIND_MAP, MODEL_KIND_OBJECT, MODEL_KIND_DESTRUCTIBLE, MODEL_KIND_CHARACTER};
  switch (p.type) {
    case EVPOLYG_MECH: {
      // A `break` leads to the missing-target warning at the bottom; a handled target returns
      // instead.
      if (p.number >= RK_SLOTS_MAX || p.number >= NowPlayerNum) break;
      RkPlayerSt& m = g_rk[p.number];
      std::memcpy(m.pos, pos, 4 * sizeof(float));
      m.rot[0] = 0.0f;
      m.rot[1] = ang[1];
      m.rot[2] = 0.0f;
      const float still[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      std::memcpy(m.velocity, still, sizeof still);
      return;
    }
    case EVPOLYG_MAP:
    case EVPOLYG_OBJECT:
    case EVPOLYG_DOBJ:
    case EVPOLYG_CHR:
      if (StModel* m = STAGE_GetModelPointer(kKind[p.type], p.number)) {
        move_model(m, pos, ang);
        return;
      }
      break;
    case EVPOLYG_CAMERA: {
      if (p.number >= CAM_RECORDS) break;
      CameraSt& c = CAM[p.number];
      if (p.camMode == 1) {
        std::memcpy(c.target, pos, 3 * sizeof(float));
        return;
      }
      std::memcpy(c.eye, pos, 3 * sizeof(float));
      if (p.camMode == 2) {
        // The target goes 100 units from the eye, against the direction vector: pitch and yaw 0
        // give direction (0, 0, 1) and a target at the eye's z minus 100.
        const float pitch = calc_wrap_angle(ang[0]), yaw = calc_wrap_angle(ang[1]);
        const float dir[3] = {std::cos(pitch) * std::sin(yaw), -std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
        for (int k = 0; k < 3; ++k) c.target[k] = c.eye[k] - 100.0f * dir[k];
      }
      return;
    }
    default:
      return;
  }
  if (warn(W_TARGET)) plat_log("event: event polygon target %d of type %d does not exist", p.number, p.type);
}
}  // namespace

void EvLight_Reset() {
  std::memset(s_LitTag, 0, sizeof s_LitTag);
  s_pLitData = nullptr;
  std::memset(s_EvMi2, 0, sizeof s_EvMi2);
  std::memset(s_EvPolyg, 0, sizeof s_EvPolyg);
  s_warned = 0;
}

// ---- lights ----
void DF_LIT_Init(void* effects) {
  s_warned = 0;
  // Must be set before the loop below, because DF_LIT_Set rejects effects while the table is null.
  // A start byte of 0 leaves the light idle.
  s_pLitData = static_cast<uint8_t*>(effects);
  std::memset(s_LitTag, 0, sizeof s_LitTag);
  const uint8_t* a = reinterpret_cast<const uint8_t*>(Array);
  if (!a) return;
  for (int i = 0; i < LIT_SLOTS; ++i)
    if (const int e = a[STG_LIGHT_START + i]) DF_LIT_Set(i, e);
}

void DF_LIT_Set(int light, int effect) {
  if (light < 0 || light >= LIT_SLOTS) {
    if (warn(W_LIGHT)) plat_log("event: light %d does not exist", light);
    return;
  }
  if (!effect_ok(effect)) {
    if (warn(W_EFFECT)) plat_log("event: light effect %d lies outside the effect table", effect);
    return;
  }
  start_light(light, effect);
}

void DF_LIT_Proc() {
  for (_lit_tag& s : s_LitTag)
    if (LitProc* p = s.proc) p(&s);
}

// Steps one light: running draws the colour, holding waits, then the effect repeats, passes to its
// next one or finishes. Only the running state writes, so the last colour stays during the hold.
void __EvLight_Exec(_lit_tag* s) {
  if (!effect_ok(s->effect)) {
    s->state = LIT_FINISHED;
    s->proc = nullptr;
    return;
  }
  const Effect e = effect_of(s->effect);
  if (s->state == LIT_RUNNING) {
    // The test is strict: a duration of 10 draws at counters 0 to 10, and the twelfth call
    // switches to holding.
    if (s->counter > e.duration) {
      s->counter = 0;
      s->state = LIT_HOLDING;
      return;
    }
    const float dur = e.duration > 0 ? float(e.duration) : 1.0f;
    float t = float(s->counter) / dur;
    switch (e.kind) {
      case LIT_BLEND:
        // Flag bit 0 blends out and back: with duration 10, counter 5 gives 1.0 and counter 8
        // gives 1.6, folded to 0.4.
        if (e.flags & 1) {
          t = float(s->counter) / (dur / 2.0f);
          if (t > 1.0f) t = 2.0f - t;
        }
        set_colour(s, e.a, e.b, t);
        break;
      case LIT_SINE:
        set_colour(s, e.a, e.b, std::sin(t * ((e.flags & 1) ? PI : PI / 2.0f)));
        break;
      case LIT_BLINK: {
        // For duration 10, counters 0 to 4 show `a` and 5 to 10 show `b`; a zero duration shows
        // `b`.
        const bool first = e.duration != 0 && s->counter * 2 / e.duration == 0;
        set_colour(s, first ? e.a : e.b, first ? e.a : e.b, 0.0f);
        break;
      }
      default:
        break;
    }
    ++s->counter;
    return;
  }
  if (s->state != LIT_HOLDING) return;
  if (s->counter < e.hold) {
    ++s->counter;
    return;
  }
  // Repeats are extra runs, so 3 means four runs in all. The forever value never advances the
  // slot's count, which therefore stays below 255.
  if (s->repeats < e.repeats) {
    s->counter = 0;
    s->state = LIT_RUNNING;
    if (e.repeats != LIT_REPEAT_FOREVER) ++s->repeats;
    return;
  }
  if (e.next >= 0 && e.next < LIT_EFFECTS) {
    s->effect = uint8_t(e.next);
    s->state = LIT_RUNNING;
    s->counter = 0;
    s->repeats = 0;
    return;
  }
  s->state = LIT_FINISHED;
  s->proc = nullptr;
}

// ---- paths ----
void EVMI2_Init() { std::memset(s_EvMi2, 0, sizeof s_EvMi2); }

// The first key is checked before a slot is taken, so a bad group uses none. Null also means that
// all slots are busy.
EvMi2St* EVMI2_Entry(int group, int hold) {
  if (!key_of(group, 0, KEY_LENGTH + 2)) {
    if (warn(W_PATH)) plat_log("event: path group %d lies outside the polygon data", group);
    return nullptr;
  }
  for (EvMi2St& s : s_EvMi2)
    if (!s.running) {
      s = EvMi2St{};
      s.running = 1;
      s.hold = uint8_t(hold);
      s.group = group;
      return &s;
    }
  return nullptr;
}

void EVMI2_Proc() {
  for (EvMi2St& s : s_EvMi2) {
    if (!s.running) continue;
    const uint8_t* k = key_of(s.group, s.key, KEY_LENGTH + 2);
    if (!k) {
      if (warn(W_PATH)) plat_log("event: path group %d runs past the polygon data", s.group);
      clear_path(s);
      continue;
    }
    if (u16(k + KEY_LENGTH) == EVMI2_END) {
      // Reached on the step after the path arrived at its end key, so that key lasts one frame
      // before the rewind or release.
      if (s.hold == 1) {
        s.frame = 0;
        s.key = 0;
      } else {
        clear_path(s);
      }
      continue;
    }
    ++s.frame;
    // At most one key is passed per call; a key with start 0 and length 30 gives way at frame 30.
    if (s.frame >= int32_t(u16(k + KEY_START)) + u16(k + KEY_LENGTH)) ++s.key;
  }
}

int EVMI2_IsMI2AnimEnd(const EvMi2St* slot) {
  if (!slot || !slot->running) return 1;
  const uint8_t* k = key_of(slot->group, slot->key, KEY_LENGTH + 2);
  return !k || u16(k + KEY_LENGTH) == EVMI2_END;
}

void EVMI2_GetMI2InterpolatePos(float* out, const EvMi2St* slot) { interpolate(out, slot, false); }
void EVMI2_GetMI2InterpolateAng(float* out, const EvMi2St* slot) { interpolate(out, slot, true); }

// ---- polygons ----
void EVPOLYG_Init() { std::memset(s_EvPolyg, 0, sizeof s_EvPolyg); }

// `mode` is also the path's hold value, so polygon and path loop together.
EvMi2St* EVPOLYG_Entry(int group, int type, int number, int mode, int camMode) {
  EvPolygSt* p = nullptr;
  for (EvPolygSt& s : s_EvPolyg)
    if (!s.running) {
      p = &s;
      break;
    }
  EvMi2St* path = EVMI2_Entry(group, mode);
  if (p && path) {
    *p = EvPolygSt{};
    p->running = 1;
    p->mode = uint8_t(mode);
    p->camMode = uint8_t(camMode);
    p->type = uint8_t(type);
    p->number = uint8_t(number);
    p->path = path;
  }
  return path;
}

void EVPOLYG_Proc() {
  for (EvPolygSt& p : s_EvPolyg) {
    if (!p.running) continue;
    const EvMi2St* path = p.path;
    if (path && path->running) {
      float pos[4], ang[4];
      EVMI2_GetMI2InterpolatePos(pos, path);
      EVMI2_GetMI2InterpolateAng(ang, path);
      pos[3] = 1.0f;
      apply(p, pos, ang);
    }
    // Tested after the pose is applied, so the end key is written once. The slot is then released
    // a step before EVMI2_Proc frees the path it points to.
    if (EVMI2_IsMI2AnimEnd(path) && p.mode != 1) p = EvPolygSt{};
  }
}

int EVPOLYG_GetEvpolygType(int kind) {
  switch (kind) {
    case MODEL_KIND_MAP: return EVPOLYG_MAP;
    case MODEL_KIND_OBJECT: return EVPOLYG_OBJECT;
    case MODEL_KIND_CHARACTER: return EVPOLYG_CHR;
    case MODEL_KIND_MECH: return EVPOLYG_MECH;
    case MODEL_KIND_DESTRUCTIBLE: return EVPOLYG_DOBJ;
    default: return EVPOLYG_NONE;
  }
}
