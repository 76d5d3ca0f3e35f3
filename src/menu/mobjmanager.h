// Layout object groups: a table of rows, one per layout item or numbered run of items, each
// naming the kind of object to make from it. The group operations create, fade, move, reset and
// delete all of a table's objects, kept in the caller's array.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

struct _LO_HEADER;

// Kinds.
enum : uint8_t {
  MMNG_NONE = 0,
  MMNG_UNIT = 1,
  MMNG_STRING = 2,
  MMNG_WINDOW = 3,
  MMNG_BLINK_UNIT = 4,  // and every kind above
};
constexpr int MMNG_ERROR = 255;

struct stMobjManager {
  gptr<const char> name;  // with a count above 0 a format with one "%d"
  gptr<const _LO_HEADER> layout;  // null: the previous row's
  int8_t count;                   // 0 one object named exactly, n > 0 n objects
  uint8_t kind;
  uint8_t pad[2];
  int32_t tableKind;  // strings
  int32_t stringId;   // strings; a counted row uses id + index
  int32_t source;     // strings
  gptr<const uint32_t> colour;  // strings; null: from the layout
  int32_t word[2];              // passed on to the string constructor
  int32_t windowStyle;          // 0: the layout's
  uint8_t rest[24];
};
static_assert(offsetof(stMobjManager, tableKind) == 12 && offsetof(stMobjManager, windowStyle) == 36);
static_assert(sizeof(stMobjManager) == 64);

// The per-kind functions: move, delete and create for kinds 1, 2 and 3.
using MMngMoveFunc = void(stMobj* obj, int dx, int dy, int absolute);
using MMngDeleteFunc = void(stMobj* obj);
using MMngCreateFunc = stMobj*(stMobj* parent, const stMobjManager* row, const _LO_HEADER* layout,
                               const char* name, int index);
struct MOBJManagerKindFuncs {
  MMngMoveFunc* move[3];
  MMngDeleteFunc* del[3];
  MMngCreateFunc* create[3];
};
extern const MOBJManagerKindFuncs MOBJManager_KindFuncTbl;

int MOBJManager_Create(stMobj* parent, gptr<stMobj>* objects, int rowCount, const stMobjManager* rows);
int MOBJManager_FadeIn(gptr<stMobj>* objects, int first, int rowCount, const stMobjManager* rows);
int MOBJManager_FadeOut(gptr<stMobj>* objects, int first, int rowCount, const stMobjManager* rows);
int MOBJManager_Move(const stMobjManager* rows, int rowCount, gptr<stMobj>* objects, int dx, int dy, int mode);
int MOBJManager_ResetPos(const stMobjManager* rows, int rowCount, gptr<stMobj>* objects);
int MOBJManager_Delete(gptr<stMobj>* objects, int rowCount, const stMobjManager* rows);
