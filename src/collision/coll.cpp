/*
 * Runs a fixed pool of collision objects that are tested once per frame. Adding an object takes it
 * from the head of the free list and puts it at the front of the active list; the update walks
 * that list and tests each active object against mechs, characters, other objects and then the
 * map. The object's shape and the hit result pass through the shared hit work area, and a hit is
 * stored in the object before its callback runs. Deletion only marks an object; the update unlinks
 * it some frames later. The manager must be created first, since without it the calls return an
 * error.
 */
#include "src/collision/coll.h"

#include <cstring>

#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/collision/hitchr.h"
#include "src/collision/hitfunc.h"
#include "src/collision/hitgeo.h"
#include "src/collision/hitwork.h"
#include "src/gfx/model.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/rk/rkloader.h"
#include "src/stage/stage.h"

CollMngSt* s_mng;

namespace {

// An object that is no collision object itself is hit as a sphere of this radius.
constexpr float COLL_POINT_RADIUS = 2.5f;

// The object of a valid id, or the error code in *err.
CollObjSt* object(int id, int* err) {
  if (!s_mng) {
    *err = COLL_E_NO_MANAGER;
    return nullptr;
  }
  if (id < 0 || id >= COLL_OBJECTS) {
    *err = COLL_E_ID;
    return nullptr;
  }
  *err = 0;
  return &s_mng->obj[id];
}

int id_of(const CollObjSt* o) { return static_cast<int>(o - s_mng->obj); }

bool sphere(const CollObjSt* o) { return (o->flags & COLL_SPHERE) != 0; }

// The object's shape in the work area. Put again before every test: a callback may have run
// other queries in between.
void put_shape(const CollObjSt* o) {
  // A sphere puts its radius in the first word of query2. A segment puts its unit direction in
  // query3 and its full displacement, direction times length, in query2.
  HitWorkSt& w = hit_work();
  CopyVector(w.query, o->pos);
  w.query[3] = o->pos[3];
  if (sphere(o)) {
    SetVector(w.query2, o->length, 0, 0, 0);
  } else {
    CopyVector(w.query3, o->dir);
    w.query3[3] = o->dir[3];
    ScaleVector(w.query2, o->dir, o->length);
    w.query2[3] = o->dir[3];
  }
}

// A segment's hit point from the entry rate the last primitive left.
void segment_hit_point(const CollObjSt* o) {
  // The rate is the fraction of the segment covered before the hit: with length 10 and rate 0.25
  // the point lies 2.5 along the direction from the start.
  HitWorkSt& w = hit_work();
  float d[4];
  ScaleVector(d, o->dir, o->length * w.rate);
  AddVector(w.pos, o->pos, d);
  w.pos[3] = o->pos[3];
}

// Whether the active list may hold an object others can hit. Most frames hold none, and the
// object pass would otherwise walk the whole list for every object; it is looked at again after
// any callback, which may change flags or add objects.
enum class Targets : uint8_t { Unknown, None, Some };
Targets s_targets = Targets::Unknown;

bool any_target() {
  if (s_targets == Targets::Unknown) {
    s_targets = Targets::None;
    for (const CollObjSt* o = s_mng->active; o; o = o->next)
      if (o->flags & COLL_TARGET) {
        s_targets = Targets::Some;
        break;
      }
  }
  return s_targets == Targets::Some;
}

// Code and place are stored before the call, so the callback can already read them through
// DF_COLL_GetHitLoc.
void report(CollObjSt* o, void* what, int32_t code) {
  o->hit_code = code;
  CopyVector(o->hit_loc, hit_work().pos);
  o->hit_loc[3] = hit_work().pos[3];
  o->callback.get()(o->user.get(), what, code);
  s_targets = Targets::Unknown;
}

int mech_count() { return NowPlayerNum < 0 ? 0 : NowPlayerNum > HIT_MECH_MODELS ? HIT_MECH_MODELS : NowPlayerNum; }
int chr_count() { return Chr ? Stage_GetChrModelNum() : 0; }

// A model without placement data counts as not excluded.
bool excluded8(const StModel* m) {
  const auto* p = static_cast<const uint8_t*>(m->placement.get());
  return p && (p[ARRAY_HIT_EXCLUDE] & 8);
}

// One cylinder of a mech or character, the object's shape already in the work area; true on a
// hit.
bool hits_cylinder(CollObjSt* o, StModel* m) {
  if (sphere(o)) return HitFuncSphereCylinderSPR(m->pos, m->height, m->radius) != 0;
  if (!HitFuncLineCylinderSPR(m->pos, m->height, m->radius)) return false;
  segment_hit_point(o);
  return true;
}

// Mechs, then characters; true when the object stops for this frame.
// The cylinder tests leave the shape in the work area as it was put, so it is put before the
// first test and again only after a callback, which may have run other queries.
bool test_characters(CollObjSt* o) {
  const bool pierce = (o->flags & COLL_PIERCE) != 0;
  bool hit = false;
  bool shape_put = false;
  // Returns true only when the whole test must end: a hit by an object that does not pierce. A
  // piercing object reports the hit and goes on to the next model.
  const auto test = [&](StModel* m, int32_t code) {
    if (!shape_put) put_shape(o);
    shape_put = true;
    if (!hits_cylinder(o, m)) return false;
    report(o, m, code);
    shape_put = false;
    hit = true;
    return !pierce;
  };
  for (int i = 0; i < mech_count(); ++i) {
    StModel* m = &MyRK[i];
    // An object passes through its own owner: one owned by mech 2 carries 0x4002 and skips index 2
    // here.
    if (o->owner == ((COLL_OWNER_MECH << 12) | i) || (m->disp_flags & MODEL_DISP_NO_HIT) || excluded8(m)) continue;
    if (test(m, COLL_HIT_MECH | i)) return true;
  }
  for (int i = 0; i < chr_count(); ++i) {
    StModel* m = &Chr[i];
    if (o->owner == ((COLL_OWNER_CHR << 12) | i) || (m->disp_flags & MODEL_DISP_NO_HIT) || excluded8(m)) continue;
    if (test(m, COLL_HIT_CHR | i)) return true;
  }
  return hit && !pierce;
}

bool test_objects(CollObjSt* o) {
  if (!any_target()) return false;
  const bool pierce = (o->flags & COLL_PIERCE) != 0;
  // A callback may add or delete objects during this walk. Deleting only marks the object, so the
  // links stay valid, and a new object goes in at the front, where this walk no longer comes.
  for (CollObjSt* other = s_mng->active; other; other = other->next) {
    // Objects with equal owner codes ignore each other. That includes two objects whose owner was
    // not set, as both still hold 0.
    if (!(other->flags & COLL_TARGET) || other == o || other->owner == o->owner) continue;
    // Every group bit of the other object must be accepted: group 3 against accept 1 leaves bit 2
    // and is skipped, while group 0 passes any mask.
    if ((o->flags & COLL_GROUPS) && (other->group & ~o->accept)) continue;
    const float r = sphere(other) ? other->length : COLL_POINT_RADIUS;
    put_shape(o);
    if (sphere(o)) {
      if (!HitFuncSphereSphereSPR(other->pos, r)) continue;
    } else {
      if (!HitFuncLineSphereSPR(other->pos, r)) continue;
      segment_hit_point(o);
    }
    report(o, other, COLL_HIT_OBJ | id_of(other));
    if (!pierce) return true;
  }
  return false;
}

void test_map(CollObjSt* o) {
  const int hit = sphere(o) ? HitBoxHitProcSphere(o->pos, o->length, 1, 0)
                            : HitBoxHitProcLine(o->pos, o->dir, o->length, 1, 0);
  if (!hit) return;
  const HitWorkSt& w = hit_work();
  // The cut length stays in the object for later frames until DF_COLL_SetVel or DF_COLL_SetSphr
  // writes it again.
  if (o->flags & COLL_CLIP_LENGTH) o->length = w.length;
  // Owner in the low bits, attribute from bit 24, kind from bit 28: owner 5, attribute 2 and kind
  // 1 give 0x12000005.
  const uint32_t code = uint32_t{w.owner} | uint32_t{w.attr} << 24 | uint32_t{w.kind} << 28;
  CopyVector(o->normal, w.normal);
  o->normal[3] = w.normal[3];
  report(o, w.model.get(), static_cast<int32_t>(code));
}

void unlink_active(CollObjSt* o) {
  if (o->prev) o->prev->next = o->next;
  else s_mng->active = o->next;
  if (o->next) o->next->prev = o->prev;
  o->prev = o->next = nullptr;
}

// Freed objects go to the tail while new ones come from the head, so an id is reused as late as
// possible.
void append_free(CollObjSt* o) {
  o->next = nullptr;
  if (s_mng->free_tail) s_mng->free_tail->next = o;
  else s_mng->free_head = o;
  s_mng->free_tail = o;
}

}  // namespace

void DF_COLL_Reset() { s_mng = nullptr; }

CollMngSt* DF_COLL_Create() {
  s_mng = static_cast<CollMngSt*>(Memm_Alloc(1, sizeof(CollMngSt), 16));
  if (!s_mng) return nullptr;
  // Zeroing also sets every object to COLL_FREE and leaves the active list empty. The free list is
  // then chained in index order, so the first ids handed out are 0, 1, 2.
  std::memset(s_mng, 0, sizeof *s_mng);
  for (int i = 0; i < COLL_OBJECTS; ++i) s_mng->obj[i].next = i + 1 < COLL_OBJECTS ? &s_mng->obj[i + 1] : nullptr;
  s_mng->free_head = &s_mng->obj[0];
  s_mng->free_tail = &s_mng->obj[COLL_OBJECTS - 1];
  return s_mng;
}

// Position, direction, length and group masks are not reset here and may still hold a former
// user's values, so the caller sets what its flags make use of. The default flags make the object
// a segment.
int DF_COLL_AddList(void* user, CollCallback* callback, int active) {
  if (!s_mng) return COLL_E_NO_MANAGER;
  if (!user || !callback) return COLL_E_ARG;
  CollObjSt* o = s_mng->free_head;
  if (!o) return COLL_E_FULL;
  s_mng->free_head = o->next;
  // Taking the last free object must clear the tail too, or append_free would link the next freed
  // object behind one in use.
  if (!s_mng->free_head) s_mng->free_tail = nullptr;
  o->prev = nullptr;
  o->next = s_mng->active;
  if (o->next) o->next->prev = o;
  s_mng->active = o;
  o->state = active ? COLL_ACTIVE : COLL_IDLE;
  o->countdown = 0;
  o->flags = COLL_DEFAULT_FLAGS;
  o->owner = 0;
  SetVector(o->normal, 0, 0, 0, 1);
  o->user = user;
  o->callback = callback;
  return id_of(o);
}

// The object is no longer tested itself, but its id stays taken: five updates count down from 5 to
// 0 and the sixth frees it. Deleting it again before then restarts the count.
int DF_COLL_Delete(int id) {
  int err;
  CollObjSt* o = object(id, &err);
  if (!o) return err;
  if (o->state == COLL_FREE) return COLL_E_NOT_IN_USE;
  o->state = COLL_DELETING;
  o->countdown = COLL_DELETE_FRAMES;
  return 0;
}

int DF_COLL_SetPos(int id, const float* pos) {
  int err;
  CollObjSt* o = object(id, &err);
  if (!o) return err;
  if (!pos) return COLL_E_ARG;
  std::memcpy(o->pos, pos, sizeof o->pos);
  return 0;
}

// The speed is the length tested per frame. It shares its field with the sphere radius, so calling
// this on a sphere replaces the radius.
int DF_COLL_SetVel(int id, const float* dir, float speed) {
  int err;
  CollObjSt* o = object(id, &err);
  if (!o) return err;
  if (!dir) return COLL_E_ARG;
  std::memcpy(o->dir, dir, sizeof o->dir);
  o->length = speed;
  return 0;
}

int DF_COLL_SetSphr(int id, float radius) {
  int err;
  CollObjSt* o = object(id, &err);
  if (!o) return err;
  o->length = radius;
  o->flags |= COLL_SPHERE;
  return 0;
}

int DF_COLL_SetFlag(int id, uint16_t bits, int mode) {
  int err;
  CollObjSt* o = object(id, &err);
  if (!o) return err;
  switch (mode) {
    case 0:
      o->flags |= bits;
      return 0;
    case 1:
      o->flags &= static_cast<uint16_t>(~bits);
      return 0;
    case 2:
      o->flags = bits;
      return 0;
    default:
      return COLL_E_ARG;
  }
}

int DF_COLL_SetSelf(int id, int kind, int index) {
  int err;
  CollObjSt* o = object(id, &err);
  if (!o) return err;
  // The index keeps 12 bits: kind 3 with index 5 gives 0x3005, the form test_characters compares
  // with.
  o->owner = static_cast<uint16_t>(kind << 12 | (index & 0xFFF));
  return 0;
}

namespace {
int copy_out(int id, float* out, int which) {
  int err;
  CollObjSt* o = object(id, &err);
  if (!o) return err;
  if (!out) return COLL_E_ARG;
  const float* src = which == 0 ? o->pos : which == 1 ? o->normal : o->hit_loc;
  std::memcpy(out, src, 16);
  return 0;
}
}  // namespace

int DF_COLL_GetPos(int id, float* out) { return copy_out(id, out, 0); }
int DF_COLL_GetNorm(int id, float* out) { return copy_out(id, out, 1); }
int DF_COLL_GetHitLoc(int id, float* out) { return copy_out(id, out, 2); }

// Either output may be null when the caller does not want it.
int DF_COLL_GetVel(int id, float* out_dir, float* out_speed) {
  int err;
  CollObjSt* o = object(id, &err);
  if (!o) return err;
  if (out_dir) std::memcpy(out_dir, o->dir, 16);
  if (out_speed) *out_speed = o->length;
  return 0;
}

int DF_COLL_Update() {
  if (!s_mng) return COLL_E_NO_MANAGER;
  s_targets = Targets::Unknown;
  for (CollObjSt* o = s_mng->active; o;) {
    // Read first, because freeing the object reuses its next link for the free list.
    CollObjSt* next = o->next;
    if (o->state == COLL_DELETING) {
      if (o->countdown == 0) {
        unlink_active(o);
        o->state = COLL_FREE;
        append_free(o);
      } else {
        --o->countdown;
      }
    } else if (o->state == COLL_ACTIVE && o->callback) {
      // The tests run in a fixed order, and a hit that ends one of them skips the rest, so an
      // object stopped by a mech does not also report the map behind it.
      const bool stop = ((o->flags & COLL_TEST_CHR) && test_characters(o)) ||
                        ((o->flags & COLL_TEST_OBJ) && test_objects(o));
      if (!stop && (o->flags & COLL_TEST_MAP)) test_map(o);
    }
    o = next;
  }
  return 0;
}
