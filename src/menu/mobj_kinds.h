// The flat widgets of the menu object pool: sprites (kinds 1 and 7), strings (2 and 9), numbers
// (3) and windows (4 and 10). Each is one pool slot whose work area is read through its kind view;
// the string and number views live with the pool (mobj.h) because the pool reads them too.
// Constructors take the first free slot after the parent and return null when the pool is full.
// Colours are packed words of the bytes R, G, B, A (0x80 full); a null colour pointer means the
// constructor's default.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"

struct stMenuTexHead;
struct stMenuIVec2;
struct LoLayoutData;
struct _LO_HEADER;

// Kinds 1 and 7.
struct stMobjSprite {
  stMenuRect rect;      // destination in screen pixels
  stMenuRect fromRect;  // start of a fade or move
  stMenuRect toRect;    // end of a fade or move
  stMenuRect uv;        // source {u0, v0, u1, v1} in texels, as the drawers read texel corners
  uint32_t colour, startColour, targetColour, baseColour;
  // GS ALPHA_1 as its low and high words: the slot is only 4-aligned.
  uint32_t alphaReg[2];
  gptr<stMenuTexHead> texture;  // null: textureId is used
  int32_t drawFlags;            // depth handed to the drawers
  uint8_t drawVariant;          // 0 the plain sprite drawer, else the quarter-turned one
  uint8_t fadeCount;
  uint8_t fadeLength;
  uint8_t filter;       // 1 bilinear
  uint8_t moveMode;     // 0 colour only, 1 linear, 2 quick-slow
  uint8_t spriteFlag;   // bit 0 clamps sampling to uv
  uint8_t pad[2];
  int32_t textureId;    // -1 untextured
  int32_t drawMode;     // 0 one colour, 1 vertical gradient to subColour, else nothing
  uint32_t subColour;
};
static_assert(offsetof(stMobjSprite, alphaReg) == 80 && offsetof(stMobjSprite, texture) == 88);
static_assert(offsetof(stMobjSprite, drawVariant) == 96 && offsetof(stMobjSprite, textureId) == 104);
static_assert(sizeof(stMobjSprite) == 116 && sizeof(stMobjSprite) <= MOBJ_WORK);
static_assert(sizeof(stMobjString) <= MOBJ_WORK && sizeof(stMobjNumber) <= MOBJ_WORK);

// Kinds 4 and 10.
struct stMobjWindow {
  stMenuRect rect, fromRect, toRect, baseRect;
  uint32_t colour, startColour, targetColour, baseColour;
  stMenuRect uv;  // texel corners of the textured types
  int32_t textureId;
  gptr<stMenuTexHead> texture;  // types 16 and 17; null: textureId's head
  int32_t drawFlags;
  uint8_t type;
  uint8_t subType;
  uint8_t fadeCount;
  uint8_t fadeLength;
  uint8_t tag[5];  // the tag drawer's blend bytes A, B, C, D and FIX
  uint8_t pad[3];
};
static_assert(offsetof(stMobjWindow, colour) == 64 && offsetof(stMobjWindow, textureId) == 96);
static_assert(offsetof(stMobjWindow, type) == 108 && offsetof(stMobjWindow, tag) == 112);
static_assert(sizeof(stMobjWindow) == 120 && sizeof(stMobjWindow) <= MOBJ_WORK);

// Window types with a behaviour of their own.
enum : uint8_t {
  MWIN_SLIDE_LABEL = 101,  // slides in from the left
  MWIN_DIALOG = 102,       // grows from the line of its base rect
  MWIN_HELP = 109,
};

// ---- sprites ----
stMobj* DF_MOBJ_NewSprite(stMobj* parent, const stMenuTexHead* texture, const stMenuRect* rect,
                          const stMenuRect* uv, const uint32_t* colour, int drawFlags, int drawVariant, int filter);
stMobj* DF_MOBJ_NewSpriteOld(stMobj* parent, const stMenuTexHead* texture, const stMenuRect* rect,
                             const stMenuRect* uv, const uint32_t* colour, int drawFlags, int drawVariant, int filter);
// alphaMode 0 normal, 1 additive, 2 subtractive; any other value leaves ALPHA_1 at 0.
stMobj* DF_MOBJ_QVNewSprite(stMobj* parent, int textureId, const stMenuRect* rect, const stMenuRect* uv,
                            const uint32_t* colour, int drawFlags, int drawVariant, int filter, int alphaMode);
stMobj* DF_MOBJ_NewSpriteFromLayout(stMobj* parent, const LoLayoutData* part);
void DF_MOBJ_SetSpriteFlag(stMobj* obj, int value);
void DF_MOBJ_SetSpriteDrawMode(stMobj* obj, int mode);
void DF_MOBJ_SetSpriteSubColor(stMobj* obj, const uint32_t* colour);
void DF_MOBJ_SetSpriteMove(stMobj* obj, const stMenuRect* target, int moveMode, int frames);
// Draws the sprite moved by offset with each colour byte scaled by mod / 128 (mod may be null).
void DF_MOBJ_DrawSpriteOffset(stMobj* obj, const stMenuIVec2* offset, const uint32_t* mod);
// Rotated by angle (radians) and scaled about its centre.
void __MOBJ_DrawSpriteOffsetScaleAng(stMobj* obj, const stMenuIVec2* offset, const uint32_t* mod, float scale,
                                     float angle);
void __MOBJ_PlaySprite(stMobj* obj);
void __MOBJ_DrawSprite(stMobj* obj);
void __MOBJ_DrawSpriteQV(stMobj* obj);
void __MOBJ_DrawSpriteOld(stMobj* obj);

// ---- strings ----
// Text sources.
enum : uint8_t { MSTR_SRC_NAME = 0, MSTR_SRC_INFO = 1, MSTR_SRC_TEXT = 2 };
// Font flags of textFlags that place the text by x.
enum : int32_t { MOBJ_TEXT_RIGHT = 0x10000, MOBJ_TEXT_CENTRE = 0x20000 };
constexpr int MOBJ_STRING_MAX = 191;  // characters kept in a string object's own buffer

stMobj* DF_MOBJ_NewStringBase(stMobj* parent, int fontAttr, int x, int y, const uint32_t* colour, int drawFlags,
                              int textFlags);
stMobj* DF_MOBJ_NewString(stMobj* parent, int tableKind, int id, int source, int fontAttr, int x, int y,
                          const uint32_t* colour, int drawFlags, int textFlags);
// Shows the caller's text, not copied.
stMobj* DF_MOBJ_NewStringDirect(stMobj* parent, const char* text, int fontAttr, int x, int y,
                                const uint32_t* colour, int drawFlags, int textFlags);
stMobj* DF_MOBJ_NewStringCopy(stMobj* parent, const char* text, int fontAttr, int x, int y, const uint32_t* colour,
                              int drawFlags, int textFlags);
// A byte copy of src after parent (a string object); null unless both are given.
stMobj* DF_MOBJ_NewStringClone(stMobj* parent, stMobj* src);
stMobj* DF_MOBJ_NewStringBaseFromLayout(stMobj* parent, const LoLayoutData* part, const uint32_t* colour,
                                        int drawFlags, int textFlags);
stMobj* DF_MOBJ_NewStringFromLayout(stMobj* parent, int tableKind, int id, int source, const LoLayoutData* part,
                                    const uint32_t* colour, int drawFlags, int textFlags);
stMobj* DF_MOBJ_NewStringDirectFromLayout(stMobj* parent, const char* text, const LoLayoutData* part,
                                          const uint32_t* colour, int drawFlags, int textFlags);
stMobj* DF_MOBJ_NewStringBaseFromLayoutName(stMobj* parent, const _LO_HEADER* layout, const char* name,
                                            const uint32_t* colour, int drawFlags, int textFlags);
stMobj* DF_MOBJ_NewStringFromLayoutName(stMobj* parent, int tableKind, int id, int source, const _LO_HEADER* layout,
                                        const char* name, const uint32_t* colour, int drawFlags, int textFlags);
stMobj* DF_MOBJ_NewStringDirectFromLayoutName(stMobj* parent, const char* text, const _LO_HEADER* layout,
                                              const char* name, const uint32_t* colour, int drawFlags,
                                              int textFlags);
void DF_MOBJ_SetStringID(stMobj* obj, int tableKind, int id, int source);
void DF_MOBJ_SetStringCopy(stMobj* obj, const char* text);
void DF_MOBJ_SetStringDirect(stMobj* obj, const char* text);
void DF_MOBJ_SetStringColor(stMobj* obj, const uint32_t* colour);
void DF_MOBJ_SetStringColorAll(stMobj* obj, const uint32_t* colour);
void DF_MOBJ_SetStringPos(stMobj* obj, int x, int y);
// Places the text so that it ends at rx (info texts stay where they are).
void DF_MOBJ_SetStringXFromRX(stMobj* obj, int rx);
void __MOBJ_PlayString(stMobj* obj);
void __MOBJ_DrawString(stMobj* obj);

// A scene-name label: the id's name text at the top left.
stMobj* MenuUtil_NewSceneNameString(stMobj* parent, int id);

// ---- numbers ----
// Created at height 0: invisible until a fade-in (or its owner) raises percent.
stMobj* DF_MOBJ_NewNumber(stMobj* parent, int value, int digits, int format, int fontAttr, int x, int y,
                          const uint32_t* colour, int drawFlags);
void __MOBJ_PlayNumber(stMobj* obj);
void __MOBJ_DrawNumber(stMobj* obj);

// ---- windows ----
stMobj* DF_MOBJ_NewWindow(stMobj* parent, int type, int subType, const stMenuRect* rect, const uint32_t* colour,
                          int drawFlags);
// uv and tag may be null (zeros).
stMobj* DF_MOBJ_QVNewWindow(stMobj* parent, int type, int subType, const stMenuRect* rect, const uint32_t* colour,
                            int drawFlags, const stMenuRect* uv, int textureId, const uint8_t* tag);
// Moves run in state 4 after the caller set fromRect, toRect, fadeCount 0 and fadeLength.
void __MOBJ_PlayWindow(stMobj* obj);
void __MOBJ_DrawWindow(stMobj* obj);
