/*
 * Drops items into the stage, lets them fall to the ground, finds the one a viewer is aiming at
 * and deletes them. ItemStat says which slots are in use, and ItemInfo holds the matching records.
 * DF_ITM_New fills a slot and probes the ground, DF_ITM_Exec then moves both models of the item
 * each frame, and DF_ITM_Delete frees the slot. Callers use item numbers from 1, one above the
 * slot index.
 */
#include "src/stage/item.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lib/vu0/vu0.h"
#include "src/collision/het.h"
#include "src/collision/hitwork.h"
#include "src/gfx/anim.h"
#include "src/lib/calc.h"
#include "src/main/myinfo.h"
#include "src/sfx/effects.h"

StModel Itm[ITEM_MODELS];
ItemInfoSt ItemInfo[ITEM_MAX];
uint8_t ItemStat[ITEM_MAX];
int32_t ItemNext;

namespace {

constexpr float PI = 3.14159265f;
constexpr float PROBE_RAISE = 1.5f;
constexpr float PROBE_DEPTH = 10000.0f;
constexpr float PICK_RANGE = 30.0f;
constexpr float PICK_CONE = PI / 4.0f;

// Item 0 means none, so it gives null. ItemStat is not consulted: a deleted item still gives its
// old record until the slot is reused.
ItemInfoSt* record(int item) { return item >= 1 && item <= ITEM_MAX ? &ItemInfo[item - 1] : nullptr; }

StModel* model_of(ItemInfoSt& r, int j) { return j == 0 ? r.model.get() : r.model2.get(); }

// The ground under a point: a segment from just above it straight down. True with *y on a hit at
// or below the start.
bool probe_ground(const float* pos, float* y) {
  // Height grows downwards here, so the raised start has the smaller y and the end the larger one.
  const float from[4] = {pos[0], pos[1] - PROBE_RAISE, pos[2], 1.0f};
  const float to[4] = {from[0], from[1] + PROBE_DEPTH, from[2], 1.0f};
  float out[4];
  if (!HetProcPoint2Point(from, to, out, 0) || out[1] < from[1]) {
    *y = from[1];
    return false;
  }
  *y = out[1];
  return true;
}

void each_object(StModel* m, void (*fn)(ObjectSt*, int), int arg) {
  ObjectSt* o = m->objects.get();
  for (int i = 0; o && i < m->obj_num; ++i) fn(&o[i], arg);
}

// Turns about X, then Y, then moves into place. The quarter turn of ITEM_KIND_TURNED is added here
// and never stored in rot, or the halving in DF_ITM_Exec would wear it away.
void place_model(StModel* m, uint8_t kind_byte) {
  float mtx[4][4];
  sceVu0UnitMatrix(mtx);
  sceVu0RotMatrixX(mtx, mtx, m->rot[0] + (kind_byte == ITEM_KIND_TURNED ? PI / 2.0f : 0.0f));
  sceVu0RotMatrixY(mtx, mtx, m->rot[1]);
  sceVu0TransMatrix(mtx, mtx, m->pos);
  std::memcpy(m->mtx, mtx, sizeof mtx);
  ObjectSt* o = m->objects.get();
  if (!o) return;
  if (o->mtx) std::memcpy(o->mtx.get(), mtx, sizeof mtx);
  if (o->child) Anim_UpdateChildObjMatrix(o->child, mtx);
}

}  // namespace

void DF_ITM_Init() {
  std::memset(ItemInfo, 0, sizeof ItemInfo);
  std::memset(ItemStat, 0, sizeof ItemStat);
  ItemNext = 0;
}

int DF_ITM_New(const float* pos, const float* rot, StModel* model, StModel* model2, float, int kind) {
  if (!model) return -1;
  int slot = -1;
  for (int k = 0; k < ITEM_MAX; ++k) {
    // Starts at the slot after the last creation count and goes round once, so slots are used in
    // turn. The unsigned sums let the counter wrap without overflow.
    const int s = static_cast<int>((static_cast<uint32_t>(ItemNext) + static_cast<uint32_t>(k)) % ITEM_MAX);
    if (!ItemStat[s]) {
      slot = s;
      break;
    }
  }
  if (slot < 0) return -1;
  ItemNext = static_cast<int32_t>(static_cast<uint32_t>(ItemNext) + 1u);  // counts creations
  ItemStat[slot] = 1;
  ItemInfoSt& r = ItemInfo[slot];
  std::memset(&r, 0, sizeof r);
  r.number = static_cast<uint8_t>(slot + 1);
  r.model = model;
  r.model2 = model2;
  r.kind = kind;
  r.fall_speed = ITEM_FALL_START;
  // Without pos or rot the model stays where its matrix has it: position from row 3, pitch and yaw
  // from the direction in row 2, roll 0.
  for (StModel* m : {model, model2}) {
    if (!m) continue;
    if (pos) std::memcpy(m->pos, pos, sizeof m->pos);
    else std::memcpy(m->pos, m->mtx[3], sizeof m->pos);
    if (rot) {
      std::memcpy(m->rot, rot, sizeof m->rot);
    } else {
      float pair[4];
      vec2ang(pair, m->mtx[2]);
      m->rot[0] = pair[0];
      m->rot[1] = pair[1];
      m->rot[2] = 0.0f;
    }
    m->disp_flags |= MODEL_DISP_ITEM;
    each_object(m, [](ObjectSt* o, int) {
      o->motion = 255;
      o->group_bits = 1;
    }, 0);
    Anim_ChangeAnim(m, 0, 60, 0);
  }
  probe_ground(model->pos, &r.ground);
  return r.number;
}

void DF_ITM_Exec() {
  for (int i = 0; i < ITEM_MAX; ++i) {
    if (!ItemStat[i]) continue;
    ItemInfoSt& r = ItemInfo[i];
    for (int j = 0; j < 2; ++j) {
      StModel* m = model_of(r, j);
      // A missing model counts as landed; otherwise the item would never reach the resting state,
      // which needs both bits.
      if (!m) {
        r.landed |= static_cast<uint8_t>(1 << j);
        continue;
      }
      if (!(r.landed & (1 << j))) {
        m->pos[1] += r.fall_speed;
        if (m->pos[1] > r.ground) {
          m->pos[1] = r.ground;
          r.landed |= static_cast<uint8_t>(1 << j);
        }
      }
      // Visibility follows MyI.itemFlag only after landing; a falling model's hidden flag is not
      // touched.
      if (r.landed & (1 << j)) each_object(m, [](ObjectSt* o, int hide) { o->hidden = static_cast<uint8_t>(hide); },
                                           MyI.itemFlag == 0 ? 1 : 0);
      // Halves the pitch each frame, so a tilted item levels out: 0.8, 0.4, 0.2.
      m->rot[0] *= 0.5f;
      Anim_Update(m);
      place_model(m, r.kind_byte);
    }
    // The speed grows after both models have moved, so they fall by the same amount within a
    // frame.
    if ((r.landed & 3) != 3) {
      r.fall_speed += ITEM_GRAVITY;
      continue;
    }
    // Lying: the ground may have gone (a destroyed floor) or moved.
    float y;
    const float* p = r.model->pos;
    // No hit, or ground higher than the stored one, leaves the item as it lies.
    if (!probe_ground(p, &y) || y < r.ground) continue;
    r.ground = y;
    // Clearing both bits makes the item fall again next frame when the floor has dropped by
    // ITEM_GRAVITY or more. Smaller changes leave it lying with its speed at 0, so a later fall
    // starts from rest.
    if (y < p[1] - 0.01f || y >= p[1] + ITEM_GRAVITY) r.landed = 0;
    else r.fall_speed = 0.0f;
  }
}

int DF_ITM_PickUp(const float* eye, const float* angles) {
  int best = 0;
  float best_score = 1.0f;
  for (int i = 0; i < ITEM_MAX; ++i) {
    if (!ItemStat[i] || !ItemInfo[i].model) continue;
    const float* q = ItemInfo[i].model->pos;
    const float d[3] = {q[0] - eye[0], q[1] - eye[1], q[2] - eye[2]};
    const float horiz = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    const float c = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float score = 1.0f;
    if (c <= PICK_RANGE) {
      // Up is the negative y direction, so the sign is turned to make a target above the eye a
      // positive angle.
      const float e = std::atan2(-d[1], horiz) - angles[0];
      const float h = std::atan2(d[0], d[2]) - angles[1];
      const auto in_cone = [](float a) { return a > -PICK_CONE && a <= PICK_CONE; };
      // Lower is better: at 15 units, PI / 8 off in yaw and level in pitch, the score is 0.1875 +
      // 0.125 + 0 = 0.3125.
      if (in_cone(e) && in_cone(h))
        score = 0.375f * std::fmin(std::fabs(h) / PICK_CONE, 1.0f) + 0.25f * std::fmin(c / PICK_RANGE, 1.0f) +
                0.375f * std::fmin(std::fabs(e) / PICK_CONE, 1.0f);
    }
    // Items out of range or outside the cone keep 1.0 and cannot win. On a tie the lower slot
    // stays, and 0 is returned when nothing qualifies.
    if (score < best_score) {
      best_score = score;
      best = ItemInfo[i].number;
    }
  }
  return best;
}

ItemInfoSt* DF_ITM_GetDataAddr(int item) { return record(item); }

StModel* DF_ITM_GetModel(int item, int j) {
  ItemInfoSt* r = record(item);
  if (!r || j < 0 || j > 1) return nullptr;
  return model_of(*r, j);
}

// Frees the slot but keeps the model pointers, and the models themselves are not destroyed.
// Zeroing map_string stops a second delete from removing the string again.
int DF_ITM_Delete(int item) {
  ItemInfoSt* r = record(item);
  if (!r) return -1;
  ItemStat[item - 1] = 0;
  if (r->map_string) DF_RKSTAT_DelMapString(r->map_string);
  r->map_string = 0;
  for (int j = 0; j < 2; ++j)
    if (StModel* m = model_of(*r, j)) m->disp_flags &= static_cast<uint16_t>(~MODEL_DISP_ITEM);
  return 0;
}

int DF_ITM_SetString(int item, int string) {
  ItemInfoSt* r = record(item);
  if (!r || MyI.itemFlag == 0 || !r->model) return -1;
  r->map_string = static_cast<uint8_t>(DF_RKSTAT_AddMapString(r->model, 0, 0, 0, 100000, string));
  return 0;
}
