// Menu objects: the pool of the menu framework. Every screen and widget of the menus is one
// 320-byte slot, played, packed and drawn once per frame in pool order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

struct stMobj;
struct _stMModel;
struct stMenuRK;

using MobjFunc = void(stMobj*);

constexpr int MOBJ_SLOTS = 1280;
constexpr int MOBJ_WORK = 304;

// Flag bits.
enum : uint8_t {
  MOBJ_USED = 0x01,
  MOBJ_DELETE = 0x02,
  MOBJ_DRAWN = 0x04,
  MOBJ_KEEP_ALPHA = 0x08,  // keeps full alpha while the help overlay dims the screen
  MOBJ_PRIO = 0x30,        // draw priority 0-3, lower drawn first
};
constexpr int MOBJ_PRIO_SHIFT = 4;

// Kinds.
enum : uint8_t {
  MOBJ_SCREEN = 0,
  MOBJ_SPRITE = 1,
  MOBJ_STRING = 2,
  MOBJ_NUMBER = 3,
  MOBJ_WINDOW = 4,
  MOBJ_MODEL = 5,  // packet in the first packet pass
  MOBJ_SPRITE2 = 7,
  MOBJ_MODEL2 = 8,  // packet in the second packet pass
  MOBJ_STRING2 = 9,
  MOBJ_WINDOW2 = 10,
};

// States.
enum : uint8_t {
  MOBJ_STABLE = 0,
  MOBJ_FADE_IN = 1,
  MOBJ_FADE_OUT = 2,
  MOBJ_MOVING = 4,
  MOBJ_FINISHED = 5,
};

// The flag byte bit by bit, for readers of memory that cannot mask (the state hash).
struct MobjFlagBits {
  uint8_t used : 1;
  uint8_t del : 1;
  uint8_t drawn : 1;
  uint8_t keepAlpha : 1;
  uint8_t prio : 2;
  uint8_t user : 2;
};

struct stMobj {
  union {
    uint8_t flags;
    MobjFlagBits bits;
  };
  uint8_t kind;
  uint8_t state;
  uint8_t counter;  // frame counter of the object's own code
  gptr<MobjFunc> play;
  gptr<MobjFunc> draw;
  gptr<MobjFunc> packet;
  uint8_t work[MOBJ_WORK];  // kind view or screen work

  // The work area as one of the kind views below.
  template <class View>
  View* as() {
    static_assert(sizeof(View) <= MOBJ_WORK, "a kind view must fit the work area");
    return reinterpret_cast<View*>(work);
  }
};
static_assert(sizeof(stMobj) == 320);
// The harness reads the flags at byte 0 and the play function at byte 4.
static_assert(offsetof(stMobj, flags) == 0 && offsetof(stMobj, play) == 4);
static_assert(offsetof(stMobj, work) == 16 && sizeof(stMobj::work) == 304);
static_assert(sizeof(MobjFlagBits) == 1);

// The delete request, as every owner writes it: not drawn any more, freed by the next play pass.
inline void MobjRequestDelete(stMobj* obj) { obj->flags = uint8_t((obj->flags & 0xF9) | MOBJ_DELETE); }

// ---- kind views ----
struct stMenuRect {
  int32_t x, y, w, h;
};
static_assert(sizeof(stMenuRect) == 16);

// Kinds 2 and 9.
struct stMobjString {
  int32_t id;
  uint32_t colour, startColour, targetColour, baseColour;
  int32_t drawFlags;
  int32_t textFlags;
  gptr<char> text;
  int16_t x, y;
  uint8_t tableKind;
  uint8_t source;  // 0 name text, 1 info text, 2 the text pointer
  uint8_t fontAttr;
  uint8_t fadeCount;
  uint8_t fadeLength;
  uint8_t percent;
  uint8_t pad[2];
  int32_t typed;
  char buffer[192];
};
static_assert(offsetof(stMobjString, x) == 32 && offsetof(stMobjString, buffer) == 48);
static_assert(sizeof(stMobjString) == 240);

// Kind 3.
struct stMobjNumber {
  int32_t x, y;
  int32_t value;
  int16_t digits, format;
  uint32_t colour, startColour, targetColour, baseColour;
  int32_t drawFlags;
  int32_t textFlags;
  uint8_t fontAttr;
  uint8_t fadeCount;
  uint8_t fadeLength;
  uint8_t percent;
};
static_assert(sizeof(stMobjNumber) == 44);

// Kinds 5 and 8.
enum : int16_t { MOBJ_MODEL_PART = 1, MOBJ_MODEL_RESIDENT = 2, MOBJ_MODEL_MECH = 3 };
struct stMobjModel {
  stMenuRect baseRect, viewRect, fromRect, toRect;
  gptr<_stMModel> model;
  gptr<_stMModel> children[3];
  gptr<stMenuRK> menuMech;
  float rotationY;
  float baseX, baseY;
  int16_t modelType;
  int16_t modelId;
  gptr<void> partColours;
  gptr<void> weaponColours;
  gptr<stMenuRK> mechCopy;
  float spin;
  float offsetX, offsetY;
  int32_t placement;
  uint8_t alpha, startAlpha, targetAlpha, loadState, side;
  int8_t childCount;
  uint8_t readFailed;  // the data never arrives: nothing is shown
  uint8_t pad;
  uint32_t flags;
  float position[4];
  float scale[4];
  float boundsScale[3];
};
static_assert(offsetof(stMobjModel, model) == 64 && offsetof(stMobjModel, modelType) == 96);
static_assert(offsetof(stMobjModel, mechCopy) == 108 && offsetof(stMobjModel, flags) == 136);
static_assert(sizeof(stMobjModel) == 184);

// ---- the pool ----
// First slot of the pool and one past its last; null until the pool is set up.
extern gptr<stMobj> MenuObjTopp;
extern gptr<stMobj> MenuObjEndp;

// Carves the pool at area and clears it; returns the address just past it.
void* DF_MOBJ_Init(void* area);
// The first free slot strictly after `after` (from the pool start for null), cleared, in use and
// drawn, state 0; null when none lies after it or `after` is not a slot of the pool.
stMobj* DF_MOBJ_GetNewObject(stMobj* after);
// Releases the objects marked for deletion and plays the others; returns the live count.
int DF_MOBJ_Play();
void DF_MOBJ_MakeVu1Paket();
void DF_MOBJ_MakeVu1Paket2ND();
void DF_MOBJ_Draw();
void DF_MOBJ_Draw_2ND();
void DF_MOBJ_SetDrawPrio(stMobj* obj, int prio);
stMobj* DF_MOBJ_SetDrawEnable(stMobj* obj, int on);
void DF_MOBJ_SetFadeIn(stMobj* obj);
void DF_MOBJ_SetFadeOut(stMobj* obj);
int DF_MOBJ_IsFinished(stMobj* obj);
void DF_MOBJ_Finish(stMobj* obj);
// The anchor of a help balloon: one pair {x, y} shared by all calls.
int32_t* DF_MOBJ_GetHelpPos(stMobj* obj);

// The fades of each kind of object (`out` 0 fade-in, 1 fade-out), built with the kinds' objects.
void __MOBJ_SpriteFade(stMobj* obj, int out);
void __MOBJ_StringFade(stMobj* obj, int out);
void __MOBJ_NumberFade(stMobj* obj, int out);
void __MOBJ_WindowFade(stMobj* obj, int out);
void __MOBJ_ModelFade(stMobj* obj, int out);

// ---- model objects (kinds 5 and 8) ----
// Creation flags: low 16 bits the placement preset, high bits as below.
constexpr uint32_t MOBJ_MODEL_USE_POS = 0x40000, MOBJ_MODEL_USE_SCALE = 0x80000, MOBJ_MODEL_KEEP_WEAPONS = 0x100000,
                   MOBJ_MODEL_BOUNDS_SCALE = 0x200000;
stMobj* DF_MOBJ_NewModelRK(stMobj* parent, int type, int id, int side, const stMenuRect* rect, const void* partColours,
                           const void* weaponColours, int alpha, float rotationY, stMenuRK* mech, int index,
                           uint32_t flags, float offsetX, float offsetY);
void DF_MOBJ_SetModelPos(stMobj* obj, float x, float y, float z, float w);
void DF_MOBJ_SetModelScale(stMobj* obj, float x, float y, float z, float w);
void DF_MOBJ_SetModelColor(stMobj* obj, const uint8_t* record);
void DF_MOBJ_SetModelRKColor(stMobj* obj, const uint8_t* record);
void DF_MOBJ_SetPatternModelRK(stMobj* obj, const uint8_t* selectors, int pattern);
int DF_MOBJ_ModelReadSync(stMobj* obj);
void __MOBJ_PlayModel(stMobj* obj);
void __MOBJ_PlayModelRK(stMobj* obj);
void __MOBJ_MakeVu1PacketModel(stMobj* obj);
void __MOBJ_MakeVu1PacketModelRK(stMobj* obj);
