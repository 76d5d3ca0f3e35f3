// Sprite objects: one rectangle of a menu texture (or a plain colour rectangle) with its blend,
// filter, clamp and gradient, fades that grow it from a line, and moves.
#include <cmath>
#include <cstring>

#include "src/lib/layout.h"
#include "src/menu/mdraw.h"
#include "src/menu/mdraw_gif.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mtex.h"

namespace {

// A 0x80 byte stands for one: draw_colour divides its products by 128, so multiplying by 0x80
// leaves a channel as it was.
constexpr uint32_t k_white = 0x80808080u;
// Each value packs four two-bit selectors, the way DF_MOBJ_NewSpriteFromLayout does. 0x44 holds 0,
// 1, 0, 1, which the GS reads as (source - destination) * source alpha + destination.
constexpr uint32_t k_blend[3] = {0x44, 0x48, 0x42};  // normal, additive, subtractive
constexpr int k_fadeFrames = 6;

bool is_sprite(const stMobj* obj) { return obj && (obj->kind == MOBJ_SPRITE || obj->kind == MOBJ_SPRITE2); }

uint32_t with_alpha(uint32_t c, uint32_t a) { return (c & 0x00FFFFFFu) | a << 24; }

void inter_colour(uint32_t* out, const uint32_t* start, const uint32_t* target, int n, int m) {
  DF_MFUNC_CalcInterColor(reinterpret_cast<uint8_t*>(out), reinterpret_cast<const uint8_t*>(start),
                          reinterpret_cast<const uint8_t*>(target), n, m);
}

// The four colours start out equal, so the sprite keeps one colour until a fade sets them apart. A
// null rect or uv leaves those fields as DF_MOBJ_GetNewObject delivered them. Null comes back when
// there is no object, so callers check before they write to it.
stMobj* new_sprite(stMobj* parent, const stMenuRect* rect, const stMenuRect* uv, const uint32_t* colour,
                   int drawFlags, int drawVariant, int filter, MobjFunc* draw) {
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  obj->kind = MOBJ_SPRITE;
  obj->draw = draw;
  stMobjSprite* s = obj->as<stMobjSprite>();
  if (rect) s->rect = *rect;
  if (uv) s->uv = *uv;
  const uint32_t c = colour ? *colour : k_white;
  s->colour = s->startColour = s->targetColour = s->baseColour = c;
  s->drawFlags = drawFlags;
  s->drawVariant = uint8_t(drawVariant);
  s->filter = uint8_t(filter);
  return obj;
}

// The head to draw with: the sprite's own, none for an untextured sprite, else the id's head
// when it is resident. False when nothing may be drawn this frame.
bool sprite_head(const stMobjSprite* s, stMenuTexHead* head, const stMenuTexHead** use) {
  if (s->texture) {
    *use = s->texture;
    return true;
  }
  if (s->textureId == -1) {
    *use = nullptr;
    return true;
  }
  // The id is resolved again at each draw, so a texture that is not resident costs the sprite only
  // this frame. The result sits in the caller's head, which has to stay alive as long as use does.
  if (!MenuTex_StandbyTexture(uint32_t(s->textureId), head)) return false;
  *use = head;
  return true;
}

// Works on a copy, so the stored colour survives and the help-mode halving does not pile up from
// frame to frame. A modifier byte of 0x40 halves a channel: 0x80 * 0x40 / 128 = 0x40.
uint32_t draw_colour(const stMobj* obj, uint32_t c, const uint32_t* mod) {
  uint8_t b[4];
  std::memcpy(b, &c, 4);
  if (mod) {
    uint8_t m[4];
    std::memcpy(m, mod, 4);
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(b[i] * m[i] / 128);
  }
  if (MenuMng.helpMode == 1 && !(obj->flags & MOBJ_KEEP_ALPHA)) b[3] = uint8_t(b[3] / 2);
  std::memcpy(&c, b, 4);
  return c;
}

void kick_alpha(const stMobjSprite* s) { DF_MDRAW_KickReg(mdgif::R_ALPHA_1, 0, s->alphaReg[0], s->alphaReg[1]); }

// Magnify and minify linear.
stMenuTexHead filtered(const stMenuTexHead* head, int filter) {
  // The change is made on a copy because the head may belong to the caller or serve other sprites.
  // Mask 0x1E0 clears the magnify bit 5 and minify bits 6 to 8, and 0x60 sets both fields to 1.
  // The mask is 64 bits wide to keep the upper half of the register.
  stMenuTexHead h = *head;
  if (filter == 1) h.tex1 = (h.tex1 & ~uint64_t(0x1E0)) | 0x60;
  return h;
}

// Keeps filtering from picking up texels outside the sprite's rectangle. uv.w and uv.h are the
// right and bottom edges, not sizes, and the last texel lies one before them: x 16 and w 48 clamp
// to 16..47.
void clamp_on(const stMobjSprite* s) {
  if (!(s->spriteFlag & 1)) return;
  const uint64_t minu = uint32_t(s->uv.x) & 0x3FF, maxu = uint32_t(s->uv.w - 1) & 0x3FF;
  const uint64_t minv = uint32_t(s->uv.y) & 0x3FF, maxv = uint32_t(s->uv.h - 1) & 0x3FF;
  const uint64_t v = 2 | 2 << 2 | minu << 4 | maxu << 14 | minv << 24 | maxv << 34;  // region clamp in U and V
  DF_MDRAW_KickReg(mdgif::R_CLAMP_1, 0, uint32_t(v), uint32_t(v >> 32));
}

// Pairs with clamp_on under the same flag test. Without it the region clamp would stay in the
// register for whatever is drawn next.
void clamp_off(const stMobjSprite* s) {
  if (s->spriteFlag & 1) DF_MDRAW_KickReg(mdgif::R_CLAMP_1, 0, 0, 0);
}

// The blend register has to be kicked before the primitive it applies to. The offset moves a
// textured sprite only, and through a local rectangle, so s->rect is not changed; the colour
// modifier also reaches a plain rectangle.
void draw_offset(stMobj* obj, const stMenuTexHead* head, const stMenuIVec2* offset, const uint32_t* mod) {
  const stMobjSprite* s = obj->as<stMobjSprite>();
  kick_alpha(s);
  const uint32_t c = draw_colour(obj, s->colour, mod);
  if (!head) {
    DF_MDRAW_DrawColSprite(&s->rect, 1, &c, s->drawFlags);
    return;
  }
  stMenuRect r = s->rect;
  if (offset) {
    r.x += offset->x;
    r.y += offset->y;
  }
  const stMenuTexHead h = filtered(head, s->filter);
  clamp_on(s);
  if (s->drawMode == 0) {
    if (s->drawVariant) DF_MDRAW_DrawTexSprite2(&h, &r, &s->uv, &c, s->drawFlags);
    else DF_MDRAW_DrawTexSprite(&h, &r, &s->uv, &c, s->drawFlags);
  } else if (s->drawMode == 1) {
    // The drawer takes the corners top left, bottom left, top right, bottom right.
    const uint32_t bottom = with_alpha(draw_colour(obj, s->subColour, mod), c >> 24);
    // The lower corners take their alpha from the finished top colour. The play step does not
    // touch subColour, so its own alpha would stay put while the rest of the sprite fades.
    const uint32_t colours[4] = {c, bottom, c, bottom};
    DF_MDRAW_DrawTexSprite4Colors(&h, &r, &s->uv, colours, s->drawFlags);
  }
  clamp_off(s);
}

}  // namespace

// Keeps the pointer, not a copy of the head, so the head must live as long as the object draws
// with it. With a null texture, sprite_head goes by textureId instead.
stMobj* DF_MOBJ_NewSprite(stMobj* parent, const stMenuTexHead* texture, const stMenuRect* rect,
                          const stMenuRect* uv, const uint32_t* colour, int drawFlags, int drawVariant, int filter) {
  stMobj* obj = new_sprite(parent, rect, uv, colour, drawFlags, drawVariant, filter, __MOBJ_DrawSprite);
  if (!obj) return nullptr;
  stMobjSprite* s = obj->as<stMobjSprite>();
  s->alphaReg[0] = k_blend[0];
  s->texture = const_cast<stMenuTexHead*>(texture);
  return obj;
}

// Differs from DF_MOBJ_NewSprite in the draw function alone, and that one does not look at the
// clamp flag or the draw mode.
stMobj* DF_MOBJ_NewSpriteOld(stMobj* parent, const stMenuTexHead* texture, const stMenuRect* rect,
                             const stMenuRect* uv, const uint32_t* colour, int drawFlags, int drawVariant, int filter) {
  stMobj* obj = new_sprite(parent, rect, uv, colour, drawFlags, drawVariant, filter, __MOBJ_DrawSpriteOld);
  if (!obj) return nullptr;
  stMobjSprite* s = obj->as<stMobjSprite>();
  s->alphaReg[0] = k_blend[0];
  s->texture = const_cast<stMenuTexHead*>(texture);
  return obj;
}

// Only the id is stored, and the texture is looked up at draw time. An alphaMode outside 0 to 2
// leaves the blend register value as the new object had it.
stMobj* DF_MOBJ_QVNewSprite(stMobj* parent, int textureId, const stMenuRect* rect, const stMenuRect* uv,
                            const uint32_t* colour, int drawFlags, int drawVariant, int filter, int alphaMode) {
  stMobj* obj = new_sprite(parent, rect, uv, colour, drawFlags, drawVariant, filter, __MOBJ_DrawSpriteQV);
  if (!obj) return nullptr;
  stMobjSprite* s = obj->as<stMobjSprite>();
  s->textureId = textureId;
  if (alphaMode >= 0 && alphaMode < 3) s->alphaReg[0] = k_blend[alphaMode];
  return obj;
}

// A null part is read as all zeros. That gives texture id 0, which still counts as textured, since
// only -1 means a plain rectangle.
stMobj* DF_MOBJ_NewSpriteFromLayout(stMobj* parent, const LoLayoutData* part) {
  const LoLayoutData zero{};
  const LoLayoutData& p = part ? *part : zero;
  const stMenuRect rect{p.x, p.y, p.w, p.h};
  stMenuRect uv;
  std::memcpy(&uv, p.uv, sizeof uv);
  uint32_t colour;
  std::memcpy(&colour, p.colour, sizeof colour);
  stMobj* obj = new_sprite(parent, &rect, &uv, &colour, 1, 0, 1, __MOBJ_DrawSpriteQV);
  if (!obj) return nullptr;
  stMobjSprite* s = obj->as<stMobjSprite>();
  s->textureId = int32_t(p.tex);
  // Packs the four selectors two bits apiece, so each must be 0 to 3 or it spills into its
  // neighbour: 0, 1, 0, 1 gives 4 + 64 = 0x44, the normal blend. The fixed alpha goes in the
  // register's upper word.
  s->alphaReg[0] = uint32_t(p.blend[0] | p.blend[1] << 2 | p.blend[2] << 4 | p.blend[3] << 6);
  s->alphaReg[1] = p.fix;
  return obj;
}

void DF_MOBJ_SetSpriteFlag(stMobj* obj, int value) {
  if (is_sprite(obj)) obj->as<stMobjSprite>()->spriteFlag = uint8_t(value);
}

void DF_MOBJ_SetSpriteDrawMode(stMobj* obj, int mode) {
  if (obj) obj->as<stMobjSprite>()->drawMode = mode;
}

void DF_MOBJ_SetSpriteSubColor(stMobj* obj, const uint32_t* colour) {
  if (obj && colour) obj->as<stMobjSprite>()->subColour = *colour;
}

// Starts from the current rectangle, so a new move can take over from a running one without a
// jump. The length is held in a byte and is at least 1. A moveMode of 1 steps through
// DF_MFUNC_CalcInterRect, 2 through the quick-slow variant, and 0 leaves the rectangle alone.
void DF_MOBJ_SetSpriteMove(stMobj* obj, const stMenuRect* target, int moveMode, int frames) {
  if (!is_sprite(obj) || !target) return;
  stMobjSprite* s = obj->as<stMobjSprite>();
  s->fromRect = s->rect;
  s->toRect = *target;
  s->fadeLength = uint8_t(frames > 1 ? frames : 1);
  s->fadeCount = 0;
  s->moveMode = uint8_t(moveMode);
  // A move keeps the colour: both ends of the colour step are the current colour.
  s->startColour = s->targetColour = s->colour;
  // A move borrows the fade-in state, so __MOBJ_PlaySprite leaves the object stable at toRect when
  // the frames run out.
  obj->state = MOBJ_FADE_IN;
  obj->play = __MOBJ_PlaySprite;
}

// Only sets up the two ends of the fade; __MOBJ_PlaySprite does the stepping. The rectangles
// computed here have an effect only when moveMode is not zero.
void __MOBJ_SpriteFade(stMobj* obj, int out) {
  stMobjSprite* s = obj->as<stMobjSprite>();
  if (!out) {
    s->toRect = s->rect;
    DF_MFUNC_GetFadeInRect(&s->fromRect, &s->toRect);
    s->startColour = with_alpha(s->colour, 0);
    s->colour = s->startColour;
    s->targetColour = s->baseColour;
    s->fadeCount = 0;
    s->fadeLength = k_fadeFrames;
    obj->state = MOBJ_FADE_IN;
  } else {
    s->startColour = s->colour;
    s->targetColour = with_alpha(s->colour, 0);
    s->fromRect = s->rect;
    DF_MFUNC_GetFadeOutRect(&s->toRect, &s->fromRect);
    // Cut short mid fade-in, it fades out over the frames it had used.
    s->fadeLength = obj->state == MOBJ_FADE_IN ? s->fadeCount : k_fadeFrames;
    // Cleared only after fadeLength has taken the old count. A fade-in cut before its first step
    // gives length 0, and the next play step then finishes the object at once.
    s->fadeCount = 0;
    obj->state = MOBJ_FADE_OUT;
  }
  obj->play = __MOBJ_PlaySprite;
}

// A length of 6 takes seven calls: six blend at 1/6 to 6/6, because the count goes up before it is
// used, and the seventh sets the end values and the new state. One more call drops the play
// pointer.
void __MOBJ_PlaySprite(stMobj* obj) {
  if (obj->state != MOBJ_FADE_IN && obj->state != MOBJ_FADE_OUT) {
    obj->play = nullptr;
    return;
  }
  stMobjSprite* s = obj->as<stMobjSprite>();
  const int c = s->fadeCount;
  s->fadeCount = uint8_t(c + 1);
  if (c < s->fadeLength) {
    if (s->moveMode == 1) DF_MFUNC_CalcInterRect(&s->rect, &s->fromRect, &s->toRect, s->fadeCount, s->fadeLength);
    else if (s->moveMode == 2)
      DF_MFUNC_CalcInterRectQuickSlow(&s->rect, &s->fromRect, &s->toRect, s->fadeCount, s->fadeLength);
    inter_colour(&s->colour, &s->startColour, &s->targetColour, s->fadeCount, s->fadeLength);
    return;
  }
  const bool in = obj->state == MOBJ_FADE_IN;
  // A finished fade-out goes back to the rectangle it started from, not the shrunken one, because
  // a later fade-in takes s->rect as its full size.
  if (s->moveMode) s->rect = in ? s->toRect : s->fromRect;
  s->colour = s->targetColour;
  obj->state = in ? MOBJ_STABLE : MOBJ_FINISHED;
}

void __MOBJ_DrawSprite(stMobj* obj) {
  stMenuTexHead head;
  const stMenuTexHead* use;
  if (sprite_head(obj->as<stMobjSprite>(), &head, &use)) draw_offset(obj, use, nullptr, nullptr);
}

void __MOBJ_DrawSpriteQV(stMobj* obj) { __MOBJ_DrawSprite(obj); }

void DF_MOBJ_DrawSpriteOffset(stMobj* obj, const stMenuIVec2* offset, const uint32_t* mod) {
  if (!obj) return;
  stMenuTexHead head;
  const stMenuTexHead* use;
  if (sprite_head(obj->as<stMobjSprite>(), &head, &use)) draw_offset(obj, use, offset, mod);
}

// Draws straight from the stored rectangle: no offset, modifier, region clamp or gradient.
void __MOBJ_DrawSpriteOld(stMobj* obj) {
  const stMobjSprite* s = obj->as<stMobjSprite>();
  stMenuTexHead head;
  const stMenuTexHead* use;
  if (!sprite_head(s, &head, &use)) return;
  kick_alpha(s);
  const uint32_t c = draw_colour(obj, s->colour, nullptr);
  if (!use) {
    DF_MDRAW_DrawColSprite(&s->rect, 1, &c, s->drawFlags);
    return;
  }
  const stMenuTexHead h = filtered(use, s->filter);
  if (s->drawVariant) DF_MDRAW_DrawTexSprite2(&h, &s->rect, &s->uv, &c, s->drawFlags);
  else DF_MDRAW_DrawTexSpriteOld(&h, &s->rect, &s->uv, &c, s->drawFlags);
}

// Turns and scales the sprite about its centre for this draw alone; the stored rectangle stays
// upright. The angle is in radians, and drawMode and drawVariant play no part.
void __MOBJ_DrawSpriteOffsetScaleAng(stMobj* obj, const stMenuIVec2* offset, const uint32_t* mod, float scale,
                                     float angle) {
  if (!obj) return;
  const stMobjSprite* s = obj->as<stMobjSprite>();
  stMenuTexHead head;
  const stMenuTexHead* use;
  if (!sprite_head(s, &head, &use)) return;
  kick_alpha(s);
  // Only a textured sprite turns.
  if (!use) return;
  const uint32_t c = draw_colour(obj, s->colour, mod);
  const int ox = offset ? offset->x : 0, oy = offset ? offset->y : 0;
  const float cx = float(s->rect.x + ox + s->rect.w / 2), cy = float(s->rect.y + oy + s->rect.h / 2);
  const float hw = float(s->rect.w) / 2, hh = float(s->rect.h) / 2;
  // Corners relative to the centre, in the order top left, top right, bottom left, bottom right.
  // The uv table below must keep the same order or the texture comes out twisted.
  const float corner[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
  const float sn = std::sin(angle), cs = std::cos(angle);
  float xy[4][2];
  for (int i = 0; i < 4; ++i) {
    const float x = corner[i][0], y = corner[i][1];
    // Scales, rotates, then moves back to the centre. With rect 10, 20, 8, 4, scale 2 and angle 0,
    // the centre is 14, 22 and the top left corner lands at -4 * 2 + 14 = 6 and -2 * 2 + 22 = 18.
    xy[i][0] = x * scale * cs - y * scale * sn + cx;
    xy[i][1] = y * scale * cs + x * scale * sn + cy;
  }
  const int32_t uv[4][2] = {{s->uv.x, s->uv.y}, {s->uv.w, s->uv.y}, {s->uv.x, s->uv.h}, {s->uv.w, s->uv.h}};
  clamp_on(s);
  DF_MDRAW_DrawTexSprite4(use, &c, uv, xy, s->drawFlags, 3);
  clamp_off(s);
}
