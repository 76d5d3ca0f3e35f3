// Unit sprites: the parts of one layout unit as children drawn by the unit, moved by its offset
// and tinted by its multiply colour.
#include "src/menu/unitsprite.h"

#include "runtime/boot/hooks.h"
#include "src/lib/layout.h"
#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"

namespace {

// Groups the sprites of one layout unit under a parent object that holds their shared offset,
// tint, scale and angle. Creation makes one child per layout part and takes away its draw handler;
// from then on the unit's play advances the offset and its draw passes offset and tint to each
// child. Fades go to the children themselves, through calls that depend on the blink setting fixed
// at creation. The public setters ignore a null unit.
stUnitSprite* unit_of(stMobj* obj) { return obj->as<stUnitSprite>(); }

template <class F>
void each_child(stMobj* unit, F f) {
  stUnitSprite* u = unit_of(unit);
  for (int i = 0; i < u->count; ++i)
    if (stMobj* c = u->child[i]) f(c);
}

}  // namespace

// Parts beyond the 32nd are dropped. A part that cannot be read leaves its slot empty instead of
// closing the gap, so a child's index always equals its part number.
stMobj* __UnitSprite_New(stMobj* parent, const _LO_HEADER* layout, const char* name, int blink) {
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  stUnitSprite* u = unit_of(obj);
  int count = DF_LO_GetPartsNumInUnitFromName(layout, name);
  if (count > UNITSPRITE_MAX) count = UNITSPRITE_MAX;
  u->count = count;
  u->multiply = 0x80808080u;
  u->blink = blink;
  for (int i = 0; i < count; ++i) {
    LoLayoutData part{};
    if (!DF_LO_GetLayoutData(layout, name, i, &part)) continue;
    stMobj* c = blink ? DF_MOBJ2_NewBlinkSpriteFromLayout(obj, &part, 0, 0) : DF_MOBJ_NewSpriteFromLayout(obj, &part);
    if (c) c->draw = nullptr;  // the unit draws it
    u->child[i] = c;
  }
  obj->play = __UnitSprite_Play;
  obj->draw = __UnitSprite_Draw;
  return obj;
}

stMobj* UnitSprite_New(stMobj* parent, const _LO_HEADER* layout, const char* name) {
  return __UnitSprite_New(parent, layout, name, 0);
}

stMobj* UnitSpriteBlink_New(stMobj* parent, const _LO_HEADER* layout, const char* name) {
  return __UnitSprite_New(parent, layout, name, 1);
}

// Empties the slots as well as requesting the deletions, so a later draw or fade of the unit finds
// no children.
void UnitSprite_Delete(stMobj* unit) {
  if (!unit) return;
  stUnitSprite* u = unit_of(unit);
  for (int i = 0; i < u->count; ++i) {
    if (stMobj* c = u->child[i]) MobjRequestDelete(c);
    u->child[i] = nullptr;
  }
  MobjRequestDelete(unit);
}

void UnitSprite_SetFadeIn(stMobj* unit) {
  if (!unit) return;
  // Plain and blink sprites have separate fade calls, so the kind recorded at creation picks one
  // for the whole unit.
  const bool blink = unit_of(unit)->blink;
  each_child(unit, [&](stMobj* c) { blink ? DF_MOBJ2_SetBlinkSpriteFadeIn(c) : DF_MOBJ_SetFadeIn(c); });
}

void UnitSprite_SetFadeOut(stMobj* unit) {
  if (!unit) return;
  const bool blink = unit_of(unit)->blink;
  each_child(unit, [&](stMobj* c) { blink ? DF_MOBJ2_SetBlinkSpriteFadeOut(c) : DF_MOBJ_SetFadeOut(c); });
}

// The point is an offset, not a screen position: a part laid out at x 40 ends at x 139 for an
// offset of 99.
void UnitSprite_SetMove(stMobj* unit, const stMenuIVec2* point, int frames) {
  if (unit && point) Mover_Move(&unit_of(unit)->pos, point, frames);
}

void UnitSprite_SetPosition(stMobj* unit, const stMenuIVec2* point) {
  if (unit && point) Mover_SetPos(&unit_of(unit)->pos, point);
}

// Gives the current offset, which during a move lies between start and target. The output is left
// untouched for a null unit.
void UnitSprite_GetPosition(stMobj* unit, stMenuIVec2* out) {
  if (unit && out) *out = unit_of(unit)->pos.pos;
}

void UnitSprite_SetTexIdAll(stMobj* unit, int id) {
  if (unit) each_child(unit, [&](stMobj* c) { c->as<stMobjSprite>()->textureId = id; });
}

// Only the low eight bits are passed on, so 0x101 arrives as 1.
void UnitSprite_SetSpriteFlag(stMobj* unit, int flag) {
  if (unit) each_child(unit, [&](stMobj* c) { DF_MOBJ_SetSpriteFlag(c, flag & 0xFF); });
}

// Null can mean an index out of range or an empty slot.
stMobj* UnitSprite_GetChildObject(stMobj* unit, int i) {
  if (!unit) return nullptr;
  stUnitSprite* u = unit_of(unit);
  return i >= 0 && i < u->count ? u->child[i].get() : nullptr;
}

void UnitSprite_SetMultiply(stMobj* unit, const uint32_t* colour) {
  if (!unit || !colour) return;
  // When the hook is installed and returns true, the new colour is dropped and the old one stays.
  if (hook_unitsprite_skip_multiply && hook_unitsprite_skip_multiply()) return;
  unit_of(unit)->multiply = *colour;
}

void UnitSprite_SetAng(stMobj* unit, float angle) {
  if (unit) unit_of(unit)->angle = angle;
}

void UnitSprite_SetScl(stMobj* unit, float scale) {
  if (unit) unit_of(unit)->scale = scale;
}

// Draws immediately with the plain draw, whatever handler obj->draw holds, and still does nothing
// unless MOBJ_DRAWN is set.
void UnitSprite_Draw(stMobj* unit) {
  if (unit) __UnitSprite_Draw(unit);
}

void __UnitSprite_Play(stMobj* obj) { Mover_Update(&unit_of(obj)->pos); }

void __UnitSprite_Draw(stMobj* obj) {
  if (!(obj->flags & MOBJ_DRAWN)) return;
  stUnitSprite* u = unit_of(obj);
  each_child(obj, [&](stMobj* c) { DF_MOBJ_DrawSpriteOffset(c, &u->pos.pos, &u->multiply); });
}

// Creation installs the plain draw and sets neither scale nor angle, so set both and put this in
// obj->draw to use it.
void __UnitSprite_DrawSclAng(stMobj* obj) {
  if (!(obj->flags & MOBJ_DRAWN)) return;
  stUnitSprite* u = unit_of(obj);
  each_child(obj, [&](stMobj* c) { __MOBJ_DrawSpriteOffsetScaleAng(c, &u->pos.pos, &u->multiply, u->scale, u->angle); });
}
