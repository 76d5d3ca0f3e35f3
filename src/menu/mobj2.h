// Compound menu objects built from ordinary pool objects: the blink sprite (a pulsing highlight),
// the tag window (a window with a title tab and a blinking selection frame), the item (one
// parameter line), and the model compounds: icon models (up to five stacked menu-table models),
// icon-model lists and model windows (a part or mech model that can slide to another one).
// Each is a kind-0 object whose play function drives its parts; the parts are created after it,
// so they play later in the same frame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mobj.h"
#include "src/menu/mobj_kinds.h"

struct stMenuTexHead;
struct LoLayoutData;
struct _LO_HEADER;
struct _stMModel;
struct stMenuRK;

constexpr int MOBJ2_FADE_FRAMES = 6;
constexpr int MOBJ2_BLINK_PERIOD = 80;
constexpr int itemLineAlpha = 80;
constexpr int MOBJ2_VALUE_TEXT = 199999;  // shows string 100050 instead of a number

// ---- blink sprites ----
struct stMobjBlinkSprite {
  stMobjSprite sprite;  // used as a sprite uses it: rect, colours, ALPHA, texture, fades
  int32_t flash;        // a brightness that overrides the pulse while it drops by 4 a frame
  stMenuRect baseRect;  // the rect it was created with
};
static_assert(offsetof(stMobjBlinkSprite, flash) == 116 && sizeof(stMobjBlinkSprite) == 136);

stMobj* DF_MOBJ2_NewBlinkSprite(stMobj* parent, const stMenuTexHead* texture, const stMenuRect* rect,
                                const stMenuRect* uv, const uint32_t* colour, int drawFlags, int filter);
stMobj* DF_MOBJ2_NewBlinkSpriteQV(stMobj* parent, int textureId, const stMenuRect* rect, const stMenuRect* uv,
                                  const uint32_t* colour, int drawFlags, int filter);
stMobj* DF_MOBJ2_NewBlinkSpriteFromLayout(stMobj* parent, const LoLayoutData* part, int drawFlags, int filter);
stMobj* DF_MOBJ2_NewBlinkSpriteFromLayoutName(stMobj* parent, const _LO_HEADER* layout, const char* name,
                                              int drawFlags, int filter);
void DF_MOBJ2_SetBlinkSpritePos(stMobj* sprite, int x, int y);
void DF_MOBJ2_SetBlinkSpriteSize(stMobj* sprite, int w, int h);
void DF_MOBJ2_SetBlinkSpriteAlphaReg(stMobj* sprite, uint32_t low, uint32_t high);
void DF_MOBJ2_SetBlinkSpriteFadeIn(stMobj* sprite);
void DF_MOBJ2_SetBlinkSpriteFadeOut(stMobj* sprite);
void __PlayBlinkSprite(stMobj* obj);
void __DrawBlinkSprite(stMobj* obj);
void __DrawBlinkSpriteQV(stMobj* obj);

// ---- tag windows ----
enum : uint8_t {
  MTAG_SELECTED = 1,    // the frame is drawn
  MTAG_STEADY = 2,      // the frame does not blink
  MTAG_DIM_TITLE = 4,
};
struct stMobjTagWindow {
  stMenuRect rect;
  gptr<stMobj> window;  // the main window
  gptr<stMobj> frame;   // the selection frame, a child of the main window
  gptr<stMobj> title;   // a child of the frame
  int32_t flash;
  int16_t titleX, titleY;  // offsets as given (0: the default place)
  uint8_t select;
  uint8_t deleteReq;
  uint8_t pad[2];
};
static_assert(sizeof(stMobjTagWindow) == 40);

stMobj* DF_MOBJ2_NewTagWindow(stMobj* parent, const stMenuRect* rect, int style, int titleX, int titleY,
                              int tableKind, int stringId, int fontAttr, const uint32_t* titleColour, int objectId,
                              int select);
void DF_MOBJ2_SelectTagWindow(stMobj* tag, int flags);
void DF_MOBJ2_SetTagWindowPos(stMobj* tag, int x, int y);
void DF_MOBJ2_SetTagWindowStr(stMobj* tag, const char* text);
void DF_MOBJ2_SetTagWindowFadeIn(stMobj* tag);
void DF_MOBJ2_SetTagWindowFadeOut(stMobj* tag);
void DF_MOBJ2_DeleteTagWindow(stMobj* tag);
void __PlayTagWindow(stMobj* obj);

// ---- items ----
// Types: 0 label only, 1 label and value, 2 and 3 label, value, separator and second value.
struct stMobjItem {
  stMenuRect rect;
  stMenuRect line;  // the underline
  gptr<stMobj> label;
  gptr<stMobj> separator;
  gptr<stMobj> value;
  gptr<stMobj> value2;
  gptr<stMobj> prevValue;
  gptr<stMobj> prevValue2;
  uint32_t compare[2];  // two comparison colours
  int32_t objectId;
  uint8_t lineAlpha;
  int8_t digits;
  int8_t fontAttr;
  uint8_t type;
  uint8_t deleteReq;
  uint8_t pad[3];
};
static_assert(sizeof(stMobjItem) == 76);

stMobj* DF_MOBJ2_NewItem(stMobj* parent, const stMenuRect* rect, int type, int colourSel, int fontAttr,
                         int labelId, int digits, int value, int value2, int objectId);
void DF_MOBJ2_ChangeItemParamEx(stMobj* item, int value, int value2, const uint32_t* colour,
                                const uint32_t* colour2);
void DF_MOBJ2_ChangeItemParam(stMobj* item, int value, int value2);
void DF_MOBJ2_SetItemFadeIn(stMobj* item);
void DF_MOBJ2_SetItemFadeOut(stMobj* item);
void DF_MOBJ2_DeleteItem(stMobj* item);
void __PlayItem(stMobj* obj);
void __DrawItem(stMobj* obj);

// ---- icon models ----
constexpr int MOBJ2_ICON_LAYERS = 5;
constexpr int MOBJ2_ICON_NONE = -1;  // a layer without a model
struct alignas(4) stMobjIconModel {
  float position[4];
  float rotation[4];
  float scale[MOBJ2_ICON_LAYERS][4];
  gptr<_stMModel> layer[MOBJ2_ICON_LAYERS];
  int32_t number[MOBJ2_ICON_LAYERS];  // menu-table object numbers
  float blend;
  uint8_t selected;
  uint8_t deleteReq;
  uint8_t type;
  uint8_t pad;
};
static_assert(sizeof(stMobjIconModel) == 160);

// Placement: position then rotation, 32 bytes.
struct stMobj2Placement {
  float position[4];
  float rotation[4];
};
static_assert(sizeof(stMobj2Placement) == 32);

stMobj* DF_MOBJ2_NewIconModel(stMobj* parent, int type, const stMobj2Placement* placement,
                              const float (*scales)[4], uint32_t colour, const int32_t* numbers, int selected);
void DF_MOBJ2_SelectIconModel(stMobj* icon, int selected);
void DF_MOBJ2_SetIconModelLocate(stMobj* icon, const stMobj2Placement* placement);
void DF_MOBJ2_SetIconModelFadeIn(stMobj* icon);
void DF_MOBJ2_SetIconModelFadeOut(stMobj* icon);
void DF_MOBJ2_DeleteIconModel(stMobj* icon);
void __PlayIconModel(stMobj* obj);

// ---- icon-model lists ----
constexpr int MOBJ2_LIST_ICONS = 18;
struct stMobjIcnMdlList {
  gptr<stMobj> icon[MOBJ2_LIST_ICONS];
  gptr<int32_t> cursor;  // the caller's cursor
  int32_t lastCursor;
  int32_t count;
  uint8_t type;
  uint8_t deleteReq;
  uint8_t pad[2];
};
static_assert(sizeof(stMobjIcnMdlList) == 88);

// placements: count records; colours: count colours or null; numbers: five object numbers.
stMobj* DF_MOBJ2_NewIcnMdlList(stMobj* parent, int count, int type, const stMobj2Placement* placements,
                               const float (*scales)[4], const uint32_t* colours, const int32_t* numbers,
                               int32_t* cursor);
void DF_MOBJ2_SetIcnMdlListFadeIn(stMobj* list);
void DF_MOBJ2_SetIcnMdlListFadeOut(stMobj* list);
void DF_MOBJ2_DeleteIcnMdlList(stMobj* list);
void __PlayIcnMdlList(stMobj* obj);
void __PktIcnMdlList(stMobj* obj);

// ---- model windows ----
// Slide directions, also the arrows' codes.
enum : uint8_t { MDLWIN_UP = 1, MDLWIN_DOWN = 2, MDLWIN_LEFT = 3, MDLWIN_RIGHT = 4 };
constexpr int MDLWIN_EXTRAS = 8;
constexpr int MDLWIN_BLEND_PARENT_SLOT = 1250;  // new blended models come from the slots after it
constexpr int MDLWIN_SLIDE_STEPS = 7;
struct stMobjMdlWin {
  stMenuRect rect;
  uint8_t recordA[16];  // kept for the screen
  uint8_t recordB[16];
  gptr<stMobj> arrow[4];  // right, left, down, up: codes 4, 3, 2, 1; filled in by the screen
  gptr<stMobj> model;
  gptr<const void> partColours, weaponColours;
  gptr<stMobj> prevModel;
  gptr<const void> prevPartColours, prevWeaponColours;
  gptr<stMobj> modelParent;  // filled in by the screen; null: from the start of the pool
  gptr<stMobj> extra[MDLWIN_EXTRAS];
  uint8_t direction;
  uint8_t deleteReq;
  uint8_t arrowFlag[2];  // 1: the left and right arrows, 2: the up and down arrows
  int8_t mechIndex;
  uint8_t blend;
  uint8_t pad[2];
  float offset1, offset2;
  float scale;
};
static_assert(sizeof(stMobjMdlWin) == 144);
enum { MDLWIN_ARROW_RIGHT = 0, MDLWIN_ARROW_LEFT = 1, MDLWIN_ARROW_DOWN = 2, MDLWIN_ARROW_UP = 3 };

stMobj* DF_MOBJ2_QuvelNewMdlWin(stMobj* parent, int unused, const void* recordA, const stMenuRect* rect,
                                const void* recordB, const void* partColours, const void* weaponColours, int type,
                                int id, int side, stMenuRK* mech, int mechIndex, int unused2, int unused3,
                                uint32_t modelFlags, float offset1, float offset2, int blend, float scale);
void DF_MOBJ2_SetMdlWinChange(stMobj* window, int type, int id, const void* partColours, const void* weaponColours,
                              int side, int direction, uint32_t modelFlags, stMenuRK* mech);
stMobj* DF_MOBJ2_GetModelObjFromQuvelNewMdlWin(stMobj* window);
int DF_MOBJ2_MdlWinReadSync(stMobj* window);
void DF_MOBJ2_SetMdlWinFadeIn(stMobj* window);
void DF_MOBJ2_SetMdlWinFadeOut(stMobj* window);
void DF_MOBJ2_DeleteMdlWin(stMobj* window);
void __PlayMdlWin(stMobj* obj);
void __PlayMdlWinMoveUp(stMobj* obj);
void __PlayMdlWinMoveDown(stMobj* obj);
void __PlayMdlWinMoveLeft(stMobj* obj);
void __PlayMdlWinMoveRight(stMobj* obj);
