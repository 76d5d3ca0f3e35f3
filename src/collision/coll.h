// Moving collision objects: projectiles and blade strokes register a segment or sphere, move it
// every frame, and are called back when it hits a mech, a character, another collision object or
// the map.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// Called on every hit with (user data, what was hit, hit code); the result is ignored.
using CollCallback = int(void* user, void* hit, int32_t code);

constexpr int COLL_OBJECTS = 256;

// Object states.
constexpr uint8_t COLL_FREE = 0;
constexpr uint8_t COLL_IDLE = 1;
constexpr uint8_t COLL_ACTIVE = 2;
constexpr uint8_t COLL_DELETING = 3;
constexpr uint8_t COLL_DELETE_FRAMES = 5;

// Object flags.
constexpr uint16_t COLL_SPHERE = 1u << 2;        // else a segment
constexpr uint16_t COLL_CLIP_LENGTH = 1u << 3;   // a map hit cuts the length to the hit
constexpr uint16_t COLL_TEST_CHR = 1u << 4;      // mechs and characters
constexpr uint16_t COLL_TEST_MAP = 1u << 5;
constexpr uint16_t COLL_TEST_OBJ = 1u << 6;      // other collision objects
constexpr uint16_t COLL_PIERCE = 1u << 7;        // keep testing after a hit
constexpr uint16_t COLL_TARGET = 1u << 8;        // other objects may hit this one
constexpr uint16_t COLL_GROUPS = 1u << 9;        // hit only objects within the accepted groups
constexpr uint16_t COLL_DEFAULT_FLAGS = COLL_TEST_CHR | COLL_TEST_MAP | COLL_TEST_OBJ;

// Hit codes.
constexpr int32_t COLL_HIT_MECH = 0x40000000;
constexpr int32_t COLL_HIT_CHR = 0x30000000;
constexpr int32_t COLL_HIT_OBJ = 0x50000000;

// Owner codes: kind << 12 | index.
constexpr int COLL_OWNER_CHR = 3;
constexpr int COLL_OWNER_MECH = 4;

// Error codes.
constexpr int COLL_E_NO_MANAGER = -1;
constexpr int COLL_E_FULL = -2;
constexpr int COLL_E_ID = -3;
constexpr int COLL_E_NOT_IN_USE = -4;
constexpr int COLL_E_ARG = -5;

struct alignas(16) CollObjSt {
  uint8_t state;
  uint8_t countdown;            // frames before a deleted object is free again
  uint16_t flags;
  int32_t hit_code;             // code of the last hit
  gptr<CollObjSt> next;         // active or free list
  gptr<CollObjSt> prev;         // active list
  float pos[4];                 // segment start or sphere centre
  float dir[4];                 // unit direction of the segment
  float normal[4];              // surface normal of the last map hit
  gptr<void> user;
  gptr<CollCallback> callback;
  float length;                 // segment length per frame, or the sphere radius
  uint16_t owner;
  uint8_t group;                // groups this object belongs to
  uint8_t accept;               // groups it may hit with COLL_GROUPS
  float hit_loc[4];             // where the last hit happened
};
static_assert(sizeof(CollObjSt) == 96);

struct alignas(16) CollMngSt {
  gptr<CollObjSt> active;
  gptr<CollObjSt> free_head;
  gptr<CollObjSt> free_tail;
  uint32_t pad;
  CollObjSt obj[COLL_OBJECTS];
};
static_assert(sizeof(CollMngSt) == 16 + 96 * COLL_OBJECTS);

extern CollMngSt* s_mng;

CollMngSt* DF_COLL_Create();
// The new object's id, or -1 without a manager, -2 when all are in use, -5 for null arguments.
int DF_COLL_AddList(void* user, CollCallback* callback, int active);
int DF_COLL_Delete(int id);
int DF_COLL_SetPos(int id, const float* pos);
int DF_COLL_SetVel(int id, const float* dir, float speed);
int DF_COLL_SetSphr(int id, float radius);
// mode 0 sets the bits, 1 clears them, 2 replaces the flags.
int DF_COLL_SetFlag(int id, uint16_t bits, int mode);
int DF_COLL_SetSelf(int id, int kind, int index);
int DF_COLL_GetPos(int id, float* out);
int DF_COLL_GetNorm(int id, float* out);
int DF_COLL_GetHitLoc(int id, float* out);
int DF_COLL_GetVel(int id, float* out_dir, float* out_speed);
int DF_COLL_Update();
// Forgets the manager (its memory belongs to the stage and goes with it).
void DF_COLL_Reset();
