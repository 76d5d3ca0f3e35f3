// Unit sprites: one unit of a screen layout shown as up to 32 sprites (plain or blinking) that
// move, fade and tint together. The children do not draw themselves: the unit draws each one
// shifted by its current offset and tinted by its multiply colour.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj.h"

struct _LO_HEADER;

constexpr int UNITSPRITE_MAX = 32;

struct stUnitSprite {
  gptr<stMobj> child[UNITSPRITE_MAX];  // a slot stays empty for a part missing from the layout
  int32_t count;                       // at most 32
  Mover pos;                           // its current point is the offset of every child
  uint32_t multiply;                   // RGBA, 0x80 = unchanged
  int32_t blink;                       // 0 plain sprites, 1 blink sprites
  float angle, scale;                  // for the scaled draw
};
static_assert(offsetof(stUnitSprite, pos) == 132 && sizeof(stUnitSprite) == 180);

stMobj* UnitSprite_New(stMobj* parent, const _LO_HEADER* layout, const char* name);
stMobj* UnitSpriteBlink_New(stMobj* parent, const _LO_HEADER* layout, const char* name);
stMobj* __UnitSprite_New(stMobj* parent, const _LO_HEADER* layout, const char* name, int blink);
void UnitSprite_Delete(stMobj* unit);
void UnitSprite_SetFadeIn(stMobj* unit);
void UnitSprite_SetFadeOut(stMobj* unit);
void UnitSprite_SetMove(stMobj* unit, const stMenuIVec2* point, int frames);
void UnitSprite_SetPosition(stMobj* unit, const stMenuIVec2* point);
void UnitSprite_GetPosition(stMobj* unit, stMenuIVec2* out);
void UnitSprite_SetTexIdAll(stMobj* unit, int id);
void UnitSprite_SetSpriteFlag(stMobj* unit, int flag);
stMobj* UnitSprite_GetChildObject(stMobj* unit, int i);
void UnitSprite_SetMultiply(stMobj* unit, const uint32_t* colour);
void UnitSprite_SetAng(stMobj* unit, float angle);
void UnitSprite_SetScl(stMobj* unit, float scale);
void UnitSprite_Draw(stMobj* unit);
void __UnitSprite_Play(stMobj* obj);
void __UnitSprite_Draw(stMobj* obj);
void __UnitSprite_DrawSclAng(stMobj* obj);
