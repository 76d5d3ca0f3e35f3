/*
 * Plays a cutscene pack: steps time through a chain of cuts and fills the player record with the
 * camera matrix, field of view and model matrices of the current frame. The call order is
 * tqPs2PolyG_Init, tqPs2PolyG_AllocBuffer, tqPs2PolyG_InitUseOB, then tqPs2PolyG_Calc once per
 * step, with the record's flags choosing which parts are computed. parse_cut checks a cut's tables
 * before it stores their offsets, and the evaluation functions read through those offsets without
 * checking them again. Times are kept in milliseconds and turned into frames with frame_ms before
 * keys are looked up. The noise tables built at init supply the camera shake.
 */
#include "src/polyg/polyg.h"

#include <cmath>
#include <cstring>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/lib/calc.h"
#include "src/sound/sndsys.h"

namespace {

using Mat = float[4][4];

// Copying the bytes lets the pack be read at any offset without an alignment or aliasing rule
// being broken.
uint32_t u32_at(const uint8_t* p, uint32_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}
float f32_at(const uint8_t* p, uint32_t off) {
  float v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}
void vec_at(float* out, const uint8_t* p, uint32_t off) { std::memcpy(out, p + off, 16); }

// Eases 0..1 to 0..1 with zero slope at both ends: 0.25 gives 0.15625 and 0.5 gives 0.5. The input
// is not clamped, so callers must keep it in range.
float smooth(float x) { return x * x * (3.0f - 2.0f * x); }

// ---- pack bounds ----
uint32_t pack_size(const _TQ_POLYG_ST* p) { return p->pack ? u32_at(p->pack, PGB_SIZE) : 0; }

// A table of count entries of `size` bytes at offset off lies inside the pack.
bool table_fits(const _TQ_POLYG_ST* p, uint32_t off, uint32_t count, uint32_t size) {
  // The sum is done in 64 bits because a 32-bit product can wrap: 0x4000000 entries of 64 bytes
  // would come out as 0 and seem to fit. An empty table passes whatever its offset is.
  const uint64_t end = uint64_t{off} + uint64_t{count} * size;
  return count == 0 || (off >= PGB_FIRST_CUT && end <= pack_size(p));
}

// Parses the cut at offset off into the player's parse state; false (one line) when its header,
// tables or work records do not fit.
bool parse_cut(_TQ_POLYG_ST* p, uint32_t off) {
  const uint8_t* pk = p->pack;
  const uint32_t size = pack_size(p);
  if (off < PGB_FIRST_CUT || uint64_t{off} + PGB_CUT_HEAD > size) {
    plat_log("polyg: cut at %#x outside the pack (%u bytes)", off, size);
    return false;
  }
  const uint8_t* c = pk + off;
  const uint32_t models = u32_at(c, PGB_CUT_MODELS), model_off = u32_at(c, PGB_CUT_MODEL_TAB);
  const uint32_t keys = u32_at(c, PGB_CUT_CAMKEYS), key_off = u32_at(c, PGB_CUT_CAMKEY_TAB);
  const uint32_t noises = u32_at(c, PGB_CUT_NOISES), noise_off = u32_at(c, PGB_CUT_NOISE_TAB);
  const uint32_t anims = u32_at(c, PGB_CUT_ANIMS), anim_off = u32_at(c, PGB_CUT_ANIM_TAB);
  bool ok = table_fits(p, model_off, models, PGB_MODEL_SIZE) && table_fits(p, key_off, keys, PGB_CAMKEY_SIZE) &&
            table_fits(p, noise_off, noises, PGB_NOISE_SIZE) && table_fits(p, anim_off, anims, PGB_ANIM_SIZE);
  // The key tables the camera keys and animation entries name.
  for (uint32_t i = 0; ok && i < keys; ++i) {
    // The key itself can be read here because its table was checked above; the loop stops at the
    // first table that does not fit.
    const uint8_t* k = pk + key_off + PGB_CAMKEY_SIZE * i;
    ok = table_fits(p, u32_at(k, PGB_CAM_PATH_TAB), u32_at(k, PGB_CAM_PATH_KEYS), PGB_TOD_SIZE) &&
         table_fits(p, u32_at(k, PGB_CAM_FOV_TAB), u32_at(k, PGB_CAM_FOVS), 8);
  }
  for (uint32_t i = 0; ok && i < anims; ++i) {
    const uint8_t* a = pk + anim_off + PGB_ANIM_SIZE * i;
    ok = table_fits(p, u32_at(a, PGB_ANIM_KEY_TAB), u32_at(a, PGB_ANIM_KEYS), PGB_TOD_SIZE);
  }
  if (!ok) {
    plat_log("polyg: cut at %#x: a table lies outside the pack (%u bytes)", off, size);
    return false;
  }
  // Models need one 64-byte matrix each, animations two because their half is double buffered. A
  // 4096-byte work buffer has halves of 2048 bytes, enough for 32 models and 16 animations.
  // Without a work buffer half_size is 0, so a cut with any model or animation is refused and no
  // matrix is written through a null pointer.
  if (uint64_t{models} * 64 > p->half_size || uint64_t{anims} * 128 > p->half_size) {
    plat_log("polyg: cut at %#x: %u models and %u animations do not fit the work buffer", off, models, anims);
    return false;
  }
  // The player is changed only from here on, after every check has passed, so a refused cut leaves
  // the offsets of the previous one in place.
  p->cut_off = off;
  p->model_off = model_off;
  p->model_count = models;
  p->camkey_off = key_off;
  p->camkey_count = keys;
  p->noise_off = noise_off;
  p->noise_count = noises;
  p->anim_off = anim_off;
  p->anim_count = anims;
  p->cut_len = static_cast<float>(u32_at(c, PGB_CUT_LENGTH)) * p->frame_ms;
  return true;
}

// Total length: the counted frames of every cut along the chain. The chain must run forward
// through the pack, so it ends.
bool total_length(_TQ_POLYG_ST* p, float* out) {
  const uint32_t size = pack_size(p);
  uint64_t frames = 0;
  for (uint32_t off = PGB_FIRST_CUT; off;) {
    if (uint64_t{off} + PGB_CUT_HEAD > size) {
      plat_log("polyg: cut at %#x outside the pack (%u bytes)", off, size);
      return false;
    }
    // Adds the header's total field, which is separate from the length field that parse_cut uses
    // for cut_len.
    frames += u32_at(p->pack, off + PGB_CUT_TOTAL);
    const uint32_t next = u32_at(p->pack, off + PGB_CUT_NEXT);
    if (next && next <= off) {
      plat_log("polyg: cut at %#x: next cut %#x does not follow it", off, next);
      return false;
    }
    off = next;
  }
  *out = static_cast<float>(frames) * p->frame_ms;
  return true;
}

// ---- evaluation ----
// Pose of a key path at frame f: Hermite on position and rotation, linear on the extra vector.
void path_pose(const _TQ_PGBFST_TOD_DATA* k, uint32_t n, float f, float* pos, float* rot, float* vec) {
  // Finds the last key at or before f; the keys must be in ascending frame order and n must be at
  // least 1.
  uint32_t j = 0;
  while (j + 1 < n && f >= static_cast<float>(k[j + 1].frame)) ++j;
  // Before the first key, after the last, or exactly on a key, the pose is copied without
  // interpolation.
  if (j + 1 >= n || f <= static_cast<float>(k[j].frame)) {
    const _TQ_PGBFST_TOD_DATA& e = k[j];
    std::memcpy(pos, e.pos, 16);
    std::memcpy(rot, e.rot, 16);
    std::memcpy(vec, e.vec, 16);
    return;
  }
  // The divisor is the key's own span, not the distance to the next key. A key at frame 20 with
  // span 10 gives u = 0.5 at frame 25; a span of 0 goes straight to the next key's pose.
  const float u = k[j].span ? (f - static_cast<float>(k[j].frame)) / static_cast<float>(k[j].span) : 1.0f;
  tqPs2PolyGVu0_Vec4Hermite(pos, k[j].pos, k[j].pos_out, k[j + 1].pos, k[j + 1].pos_in, u);
  tqPs2PolyGVu0_Vec4Hermite(rot, k[j].rot, k[j].rot_out, k[j + 1].rot, k[j + 1].rot_in, u);
  tqPs2PolyGVu0_Vec4Lerp(vec, k[j].vec, k[j + 1].vec, u);
}

// Translation x rotation (Z, X, Y) of a pose into a matrix.
void pose_matrix(float m[4][4], const float* pos, const float* rot) {
  Mat r;
  sceVu0UnitMatrix(r);
  sceVu0RotMatrixZ(r, r, rot[2]);
  sceVu0RotMatrixX(r, r, rot[0]);
  sceVu0RotMatrixY(r, r, rot[1]);
  sceVu0TransMatrix(m, r, pos);
}

// Writes one matrix per model entry into the first half of the work buffer, at the entry's index
// times 64 bytes.
void place_models(_TQ_POLYG_ST* p) {
  for (uint32_t i = 0; i < p->model_count; ++i) {
    const uint8_t* e = p->pack + p->model_off + PGB_MODEL_SIZE * i;
    alignas(16) float pos[4], rot[4] = {f32_at(e, 4), f32_at(e, 8), f32_at(e, 12), 0.0f};
    vec_at(pos, e, 16);
    pose_matrix(reinterpret_cast<float(*)[4]>(p->cut_half.get() + 64 * i), pos, rot);
  }
}

void animate(_TQ_POLYG_ST* p, float frame) {
  // Switching buffers first keeps the matrices of the previous step intact in the other one.
  // Readers must use anim_buffer to find the current set.
  p->anim_buffer ^= 1;
  uint8_t* out = p->anim_half.get() + p->anim_buffer * (p->half_size / 2);
  for (uint32_t i = 0; i < p->anim_count; ++i) {
    const uint8_t* e = p->pack + p->anim_off + PGB_ANIM_SIZE * i;
    // A skipped entry still owns its slot, so matrix i belongs to entry i; the slot just keeps its
    // old contents.
    if (static_cast<int32_t>(u32_at(e, PGB_ANIM_MODEL)) < 0 || !u32_at(e, PGB_ANIM_INUSE)) continue;
    alignas(16) float pos[4], rot[4], vec[4];
    const uint32_t n = u32_at(e, PGB_ANIM_KEYS);
    if (!u32_at(e, PGB_ANIM_MOVING) || !n) {
      vec_at(pos, e, PGB_ANIM_POS);
      vec_at(rot, e, PGB_ANIM_ROT);
    } else {
      path_pose(reinterpret_cast<const _TQ_PGBFST_TOD_DATA*>(p->pack + u32_at(e, PGB_ANIM_KEY_TAB)), n, frame, pos,
                rot, vec);
    }
    pose_matrix(reinterpret_cast<float(*)[4]>(out + 64 * i), pos, rot);
  }
}

// The camera looking from pos to target with (0, -1, 0) as up reference: rows right, up,
// forward, position; an optional roll about the forward axis.
void look_at(float m[4][4], const float* pos, const float* target, float roll) {
  float fwd[4] = {target[0] - pos[0], target[1] - pos[1], target[2] - pos[2], 0.0f};
  tqPs2PolyGVu0_Vec3Normalize(fwd, fwd);
  const float upref[4] = {0.0f, -1.0f, 0.0f, 0.0f};
  float right[4], up[4];
  // With forward (0, 0, 1), right becomes (-1, 0, 0) and up becomes (0, -1, 0). The operand order
  // sets these signs, so swapping it would mirror the view.
  tqPs2PolyGVu0_Vec3Cross(right, upref, fwd);
  tqPs2PolyGVu0_Vec3Normalize(right, right);
  tqPs2PolyGVu0_Vec3Cross(up, fwd, right);
  if (roll != 0.0f) {
    const float c = std::cos(roll), s = std::sin(roll);
    // Both new axes are computed from the unrolled pair before either is overwritten; forward does
    // not change.
    float r2[3], u2[3];
    for (int k = 0; k < 3; ++k) {
      r2[k] = right[k] * c + up[k] * s;
      u2[k] = up[k] * c - right[k] * s;
    }
    std::memcpy(right, r2, sizeof r2);
    std::memcpy(up, u2, sizeof u2);
  }
  const float* rows[3] = {right, up, fwd};
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) m[r][k] = rows[r][k];
    m[r][3] = 0.0f;
  }
  for (int k = 0; k < 3; ++k) m[3][k] = pos[k];
  m[3][3] = 1.0f;
}

// Takes a frame counted from the start of the camera key. Pairs (0, 40) and (10, 60) give 50 at
// frame 5; outside the pairs the first or last value is held.
float fov_at(const uint8_t* pk, const uint8_t* key, float frame) {
  const uint32_t n = u32_at(key, PGB_CAM_FOVS);
  if (!n) return f32_at(key, PGB_CAM_FOV);
  const uint8_t* t = pk + u32_at(key, PGB_CAM_FOV_TAB);
  if (frame <= f32_at(t, 0)) return f32_at(t, 4);
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const float f0 = f32_at(t, 8 * i), f1 = f32_at(t, 8 * (i + 1));
    if (frame < f1) {
      const float v0 = f32_at(t, 8 * i + 4), v1 = f32_at(t, 8 * (i + 1) + 4);
      return f1 > f0 ? v0 + (v1 - v0) * ((frame - f0) / (f1 - f0)) : v1;
    }
  }
  return f32_at(t, 8 * (n - 1) + 4);
}

// Uses the first key whose range holds the frame, start included and end excluded, then returns.
// If no key matches, the camera values of the previous step stay.
void camera(_TQ_POLYG_ST* p, float frame, bool changed) {
  const uint8_t* pk = p->pack;
  for (uint32_t i = 0; i < p->camkey_count; ++i) {
    const uint8_t* key = pk + p->camkey_off + PGB_CAMKEY_SIZE * i;
    const uint32_t start = u32_at(key, PGB_CAM_START), end = u32_at(key, PGB_CAM_END);
    if (frame < static_cast<float>(start) || frame >= static_cast<float>(end)) continue;
    alignas(16) float pos[4], target[4], rot[4] = {0, 0, 0, 0};
    // These are the fixed values; a path replaces position and target and also supplies a
    // rotation, of which only the Z part is used, as extra roll.
    vec_at(pos, key, PGB_CAM_POS);
    vec_at(target, key, PGB_CAM_TARGET);
    const uint32_t n = u32_at(key, PGB_CAM_PATH_KEYS);
    if (u32_at(key, PGB_CAM_PATH) && n)
      path_pose(reinterpret_cast<const _TQ_PGBFST_TOD_DATA*>(pk + u32_at(key, PGB_CAM_PATH_TAB)), n,
                frame - static_cast<float>(start), pos, rot, target);
    if (p->flags & POLYG_DO_NOISE)
      for (uint32_t s = 0; s < p->noise_count; ++s) {
        // Each noise set adds its own shake. Moving position and target by the same amount shifts
        // a look-at camera without turning it.
        alignas(16) float shake[4] = {0, 0, 0, 0};
        const auto* np = reinterpret_cast<const _TQ_PGBFST_NOISE_PARAM*>(pk + p->noise_off + PGB_NOISE_SIZE * s);
        if (tqPs2PGBNoise_NoiseAtTime(&p->noise, shake, p->cut_time, p->cut_len, np) == 0)
          for (int k = 0; k < 3; ++k) {
            pos[k] += shake[k];
            target[k] += shake[k];
          }
      }
    if (u32_at(key, PGB_CAM_FREE)) {
      // Here target holds pitch and yaw. The call rebuilds the whole matrix, so the position has
      // to be written to row 3 afterwards.
      tqPs2PolyGVu0_MatrixRotationPitchYawRoll(p->cam_mtx, calc_wrap_turn(target[0]), calc_wrap_turn(target[1]), 0.0f);
      for (int k = 0; k < 3; ++k) p->cam_mtx[3][k] = pos[k];
    } else {
      const float roll = u32_at(key, PGB_CAM_ROLL_ON) ? f32_at(key, PGB_CAM_ROLL) + rot[2] : 0.0f;
      look_at(p->cam_mtx, pos, target, roll);
    }
    std::memcpy(p->cam_pos, pos, sizeof pos);
    std::memcpy(p->cam_target, target, sizeof target);
    p->fov = fov_at(pk, key, frame - static_cast<float>(start));
    // Applies only on a step that entered a new cut, when the key lasts under 3 frames or began
    // less than one frame ago. At 16.683333 ms per frame, a key starting at frame 10 meets the
    // second test until about 183.5 ms of cut time.
    if (changed && (end - start < 3 || p->cut_time - static_cast<float>(start) * p->frame_ms < p->frame_ms))
      DF_SND_SetDopplerDisable(2);
    return;
  }
}

float noise1(const tqPs2PGBNoise* n, float x0) {
  // 4096 is 16 x 256, so adding it does not change the masked index but moves moderately negative
  // inputs above zero. Entry i + 1 may be 256, which the copied part of the tables covers.
  const int i = vu0_ftoi(x0 + 4096.0f) & 255;
  const float w = x0 - std::trunc(x0);
  // Each lattice point contributes its gradient times the distance to it, so the result is 0 on
  // whole numbers. Halfway between gradients 0.8 and 0.4 the parts are 0.4 and -0.2, which blend
  // to 0.1.
  const float g0 = n->grad[n->perm[i]] * w;
  const float g1 = n->grad[n->perm[i + 1]] * (w - 1.0f);
  return g0 + smooth(w) * (g1 - g0);
}

}  // namespace

// ---- player ----
void tqPs2PolyG_Init(_TQ_POLYG_ST* p) {
  // This also drops the work buffer pointer, so init has to come before the buffer is set. The
  // noise tables are part of the record and must be built after the clear.
  std::memset(p, 0, sizeof *p);
  p->frame_ms = 16.683333f;
  p->state = 255;
  tqPs2PGBNoise_Init(&p->noise);
}

// The name is kept only if it fits with its terminator, at most 63 characters; otherwise the old
// name stays. The frame time is stored in either case.
int tqPs2PolyG_Create(_TQ_POLYG_ST* p, const char* name, float frame_ms) {
  if (name && strnlen(name, sizeof p->name) < sizeof p->name) std::strcpy(p->name, name);
  p->frame_ms = frame_ms;
  return 0;
}

// Stores the caller's buffer and allocates nothing. After a null buffer work is still null, so a
// later call can set a real one.
int tqPs2PolyG_AllocBuffer(_TQ_POLYG_ST* p, void* buffer, uint32_t size) {
  if (size == 0 || p->work) return 1;
  p->work = static_cast<uint8_t*>(buffer);
  p->work_size = buffer ? size : 0;
  return 0;
}

int tqPs2PolyG_InitUseOB(_TQ_POLYG_ST* p, void* pack, void* object) {
  // Each half is rounded down to a multiple of 64 bytes, one matrix: 1000 bytes give halves of
  // 448. parse_cut compares against half_size, so this must be set before it runs.
  p->half_size = (p->work_size / 2) & ~63u;
  p->cut_half = p->work;
  p->anim_half = p->work ? p->work.get() + p->half_size : nullptr;
  p->pack = static_cast<uint8_t*>(pack);
  p->object = object;
  p->cut_index = 0;
  p->cut_time = p->elapsed = 0.0f;
  p->run = 0;
  p->anim_buffer = 0;
  if (!pack || !total_length(p, &p->total_len) || !parse_cut(p, PGB_FIRST_CUT)) {
    // A null pack marks the player as unusable: the step function then fails and the getters
    // return null or 0.
    p->pack = nullptr;
    return static_cast<int>(POLYG_FAIL);
  }
  return 0;
}

// On failure *changed is not written. The remaining time can fall below zero, because elapsed
// keeps counting after the last cut has stopped.
float tqPs2PolyG_Calc(_TQ_POLYG_ST* p, float dt, int* changed) {
  if (dt < 0.0f || !p->pack) return POLYG_FAIL;
  bool cut_changed = false;
  // The first step ignores dt, so playback begins exactly at the start of the first cut.
  if (!(p->run & POLYG_RUNNING)) {
    p->run |= POLYG_RUNNING;
  } else {
    p->elapsed += dt;
    p->cut_time += dt;
  }
  // One large dt can pass through several cuts. A cut of length 0 does not enter the loop and is
  // therefore never left.
  while (p->cut_len > 0.0f && p->cut_time >= p->cut_len) {
    const uint32_t next = u32_at(p->pack, p->cut_off + PGB_CUT_NEXT);
    if (!next) {  // the last cut holds its end
      p->cut_time = p->cut_len;
      break;
    }
    // The overshoot carries into the next cut, on top of that cut's start frame. With a length of
    // 1000 ms and a time of 1020 ms, 20 ms carry over; a start frame of 10 makes the new time
    // about 186.8 ms.
    p->cut_time -= p->cut_len;
    cut_changed = true;
    if (next <= p->cut_off || !parse_cut(p, next)) return POLYG_FAIL;
    ++p->cut_index;
    p->cut_time += static_cast<float>(u32_at(p->pack, next + PGB_CUT_START)) * p->frame_ms;
  }
  if (changed) *changed = cut_changed;
  const float frame = p->frame_ms > 0.0f ? p->cut_time / p->frame_ms : 0.0f;
  if (p->flags & POLYG_DO_MODELS) place_models(p);
  if (p->flags & POLYG_DO_CAMERA) camera(p, frame, cut_changed);
  if (p->flags & POLYG_DO_ANIMS) animate(p, frame);
  return p->total_len - p->elapsed;
}

// Gives the first cut of the pack, whichever cut is playing.
uint8_t* tqPs2PolyG_GetPGBCut_DatArray(_TQ_POLYG_ST* p) { return p->pack ? p->pack.get() + PGB_FIRST_CUT : nullptr; }

// The index refers to the cut being played, so the result can differ after a cut change. A stored
// offset of 0 means no list.
uint8_t* tqPs2PolyG_GetPGBModelLst_DatArray(_TQ_POLYG_ST* p, int index) {
  if (!p->pack || index < 0 || static_cast<uint32_t>(index) >= p->model_count) return nullptr;
  const uint32_t at = u32_at(p->pack, p->model_off + PGB_MODEL_SIZE * index + 36);
  return at && at < pack_size(p) ? p->pack.get() + at : nullptr;
}

// Returns the stored count without looking at the list offset, so the pointer has to be tested
// separately.
int tqPs2PolyG_GetPGBModelLst_DatNum(_TQ_POLYG_ST* p, int index) {
  if (!p->pack || index < 0 || static_cast<uint32_t>(index) >= p->model_count) return 0;
  return static_cast<int>(u32_at(p->pack, p->model_off + PGB_MODEL_SIZE * index + 32));
}

// ---- noise ----
void tqPs2PGBNoise_Init(tqPs2PGBNoise* n) {
  // The fixed seed gives the same tables, and so the same shake, on every run. The order of the
  // draws below is part of that result.
  ps2_srand(0);
  for (int i = 0; i < 256; ++i) {
    n->perm[i] = i;
    // Gradients run from -1 to just under 1: a draw of 300 gives 44 / 256 = 0.171875.
    n->grad[i] = static_cast<float>(ps2_rand() % 512 - 256) / 256.0f;
  }
  // Swapping keeps perm a rearrangement of 0 to 255 with no duplicates, and perm and grad entries
  // move together.
  for (int i = 255; i >= 0; --i) {
    const int j = ps2_rand() % 256;
    const int32_t tp = n->perm[i];
    n->perm[i] = n->perm[j];
    n->perm[j] = tp;
    const float tg = n->grad[i];
    n->grad[i] = n->grad[j];
    n->grad[j] = tg;
  }
  // Must run upwards: the last two steps read entries 256 and 257, which the first two steps have
  // just written.
  for (int i = 0; i < 258; ++i) {
    n->perm[256 + i] = n->perm[i];
    n->grad[256 + i] = n->grad[i];
  }
  n->weight_valid = 0;
}

int tqPs2PGBNoise_NoiseAtTime(tqPs2PGBNoise* n, float* out, float t, float length, const _TQ_PGBFST_NOISE_PARAM* p) {
  // Written as a negated comparison so that a NaN length is refused too.
  if (!n || !p || !out || !(length > 0.0f)) return 1;
  t = t < 0.0f ? 0.0f : (t > length ? length : t);
  const float T = t * 2.4f, L = length * 2.4f;
  float f = 1.0f;
  // Fades are measured on the scaled time T, so a fade_in of 240 lasts 100 ms. A fade of 0 never
  // meets its condition, which also avoids dividing by zero; where both fades overlap, their
  // factors multiply.
  const float fin = static_cast<float>(p->fade_in), fout = static_cast<float>(p->fade_out);
  if (T < fin) f = smooth(T / fin);
  if (T > L - fout) f *= smooth((L - T) / fout);
  const float u = T * 0.012f * p->frequency;
  // The weights are cached for one roughness value, so sets with different roughness used in turn
  // recompute them each time. Weight k is 2 to the power -k(1 - H): for H = 0.5 they run 1, 0.707,
  // 0.5 and so on.
  if (p->fractal && (!n->weight_valid || n->weight_h != p->roughness)) {
    for (int k = 0; k < 7; ++k) n->weight[k] = std::pow(static_cast<float>(1 << k), -(1.0f - p->roughness));
    n->weight_h = p->roughness;
    n->weight_valid = 1;
  }
  for (int c = 0; c < 3; ++c) {
    // The three axes start at different whole numbers because perm has no duplicates. At time 0
    // the noise itself is therefore 0, and only the 0.5 added by a flag bit can give an offset.
    const float x0 = static_cast<float>(n->perm[(p->channel + c) % 256]) + u;
    float v;
    if (!p->fractal) {
      v = noise1(n, x0);
    } else {
      v = 0.0f;
      // Each octave doubles the frequency of the one before and is scaled by its weight.
      for (int k = 0; k < 6; ++k) v += noise1(n, x0 * static_cast<float>(1 << k)) * n->weight[k];
    }
    if (p->flags & (1u << c)) v += 0.5f;
    out[c] = p->amplitude[c] * v * f;
  }
  return 0;
}

// ---- vector helpers ----
void tqPs2PolyGVu0_MatrixIdentity(float m[4][4]) { sceVu0UnitMatrix(m); }

// The product is built in a local matrix so that out may be a or b. With row vectors, a is applied
// first.
void tqPs2PolyGVu0_MatrixMultiply(float out[4][4], const float a[4][4], const float b[4][4]) {
  Mat r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
  std::memcpy(out, r, sizeof r);
}

void tqPs2PolyGVu0_MatrixTranslation(float m[4][4], float x, float y, float z) {
  sceVu0UnitMatrix(m);
  m[3][0] = x;
  m[3][1] = y;
  m[3][2] = z;
}

// Expects a unit quaternion and does not normalise it. A quarter turn about Z, (0, 0, 0.7071,
// 0.7071), makes row 0 (0, 1, 0), so X turns to Y.
void tqPs2PolyGVu0_MatrixRotationQuaternion(float m[4][4], const float* q) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  sceVu0UnitMatrix(m);
  m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  m[0][1] = 2.0f * (x * y + z * w);
  m[0][2] = 2.0f * (x * z - y * w);
  m[1][0] = 2.0f * (x * y - z * w);
  m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  m[1][2] = 2.0f * (y * z + x * w);
  m[2][0] = 2.0f * (x * z + y * w);
  m[2][1] = 2.0f * (y * z - x * w);
  m[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

// The quaternion takes half the angle. A zero axis normalises to zeros and yields the unit matrix.
void tqPs2PolyGVu0_MatrixRotationAxis(float m[4][4], const float* axis, float angle) {
  float a[4];
  tqPs2PolyGVu0_Vec3Normalize(a, axis);
  const float h = angle * 0.5f, s = std::sin(h);
  const float q[4] = {a[0] * s, a[1] * s, a[2] * s, std::cos(h)};
  tqPs2PolyGVu0_MatrixRotationQuaternion(m, q);
}

// Roll about Z, then pitch about X, then yaw about Y.
void tqPs2PolyGVu0_MatrixRotationPitchYawRoll(float m[4][4], float pitch, float yaw, float roll) {
  sceVu0UnitMatrix(m);
  sceVu0RotMatrixZ(m, m, roll);
  sceVu0RotMatrixX(m, m, pitch);
  sceVu0RotMatrixY(m, m, yaw);
}

// out may be one of the inputs; only three floats are written, so a fourth component keeps its
// value.
void tqPs2PolyGVu0_Vec3Cross(float* out, const float* a, const float* b) {
  const float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  std::memcpy(out, r, sizeof r);
}

// A zero vector gives zeros instead of a division by zero. out may be v, as in look_at.
void tqPs2PolyGVu0_Vec3Normalize(float* out, const float* v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const float k = l > 0.0f ? 1.0f / l : 0.0f;
  for (int i = 0; i < 3; ++i) out[i] = v[i] * k;
}

// Row vector times matrix: a fourth component of 1 includes the translation in row 3, and 0 leaves
// it out.
void tqPs2PolyGVu0_Vec4Transform(float* out, const float* v, const float m[4][4]) {
  float r[4];
  for (int j = 0; j < 4; ++j) r[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + v[3] * m[3][j];
  std::memcpy(out, r, sizeof r);
}

void tqPs2PolyGVu0_Vec4Hermite(float* out, const float* p0, const float* t0, const float* p1, const float* t1,
                               float u) {
  // The weights give p0 at u = 0 and p1 at u = 1; at 0.5 they are 0.5 for each point and 0.125 and
  // -0.125 for t0 and t1. The tangents apply to the whole segment and are not scaled by its length
  // in frames.
  const float u2 = u * u, u3 = u2 * u;
  const float h0 = 2.0f * u3 - 3.0f * u2 + 1.0f, h1 = 3.0f * u2 - 2.0f * u3, h2 = u3 - 2.0f * u2 + u, h3 = u3 - u2;
  for (int c = 0; c < 4; ++c) out[c] = p0[c] * h0 + p1[c] * h1 + t0[c] * h2 + t1[c] * h3;
}

// t is not clamped, so values outside 0 to 1 extrapolate.
void tqPs2PolyGVu0_Vec4Lerp(float* out, const float* a, const float* b, float t) {
  for (int c = 0; c < 4; ++c) out[c] = a[c] + (b[c] - a[c]) * t;
}
