// What the blade tests share: a fresh collision-object manager, a blade-tip record on an identity
// world matrix (base at a given point, blade axis along +y so the segment runs up), blade values
// written into a part block, and the callback of a slot's collision object called with a made-up
// hit.
#pragma once
#include <cstring>

#include "src/collision/coll.h"
#include "src/rk/rkwep_rblade.h"

namespace bladefix {

inline CollMngSt& manager() {
  alignas(16) static CollMngSt mng;
  return mng;
}
// An empty manager with every object free (as the stage start makes it).
inline void fresh_manager() {
  CollMngSt& m = manager();
  std::memset(static_cast<void*>(&m), 0, sizeof m);
  for (int i = 0; i < COLL_OBJECTS; ++i) m.obj[i].next = i + 1 < COLL_OBJECTS ? &m.obj[i + 1] : nullptr;
  m.free_head = &m.obj[0];
  m.free_tail = &m.obj[COLL_OBJECTS - 1];
  s_mng = &m;
}
inline int live_objects() {
  int n = 0;
  for (const CollObjSt& o : manager().obj) n += o.state == COLL_ACTIVE;
  return n;
}

alignas(16) inline const float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
// The record's base point is (x, y, z); its axis is +y.
inline void tip(ObjCMatSt& rec, float x, float y, float z) {
  std::memcpy(rec.local, kIdentity, sizeof rec.local);
  rec.local[3][0] = x;
  rec.local[3][1] = y;
  rec.local[3][2] = z;
  rec.source = const_cast<float(*)[4]>(kIdentity);
}

inline void write_values(void* block, int at, const RkBladeValuesSt& v) {
  std::memcpy(static_cast<uint8_t*>(block) + at, &v, sizeof v);
}
inline void set_damage(uint8_t* hit, uint16_t d) { std::memcpy(hit + 2, &d, 2); }
inline uint16_t damage(const uint8_t* hit) {
  uint16_t d;
  std::memcpy(&d, hit + 2, 2);
  return d;
}

// Calls the callback of the slot's collision object as the per-frame pass would.
inline int hit(const RkBladeSlotSt& slot, void* what, int32_t code) {
  if (slot.id < 0) return -1;
  const CollObjSt& o = manager().obj[slot.id];
  return o.callback.get()(o.user.get(), what, code);
}

}  // namespace bladefix
