// Blink sprites, tag windows and items: compound objects whose play function drives parts made
// of ordinary sprites, windows, strings and numbers.
#include "src/menu/mobj2.h"

#include <cstring>
#include <initializer_list>

#include "src/lib/layout.h"
#include "src/menu/mdraw.h"
#include "src/menu/mdraw_gif.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"

namespace {

// Creates, plays and draws three kinds of menu object: pulsing sprites, framed windows with a
// title, and parameter lines. A creation function fills the object's own data, makes its parts as
// child objects and installs the play function, plus a draw function where the object draws
// something itself. The setters then change states, counters and colours, and the play function
// turns them into alphas and end states frame by frame. Tag windows and items are deleted through
// a flag that their play function acts on, so they must go on being played until then.
constexpr uint32_t k_grey = 0x80808080u;
constexpr uint32_t k_label = 0x80909090u;   // (144, 144, 144, 128)
constexpr uint32_t k_change = 0x80968C5Fu;  // (95, 140, 150, 128)
constexpr uint32_t k_frame = 0x80C8C8C8u;   // (200, 200, 200, 128)
constexpr uint32_t k_line = 0x00494949u;    // (73, 73, 73) and the line's alpha
constexpr uint32_t k_compare[2] = {0x803E64BCu, 0x8063596Bu};  // (188, 100, 62), (107, 89, 99)
constexpr int k_tagFlash = 164;
constexpr int k_separator[2] = {100051, 100055};
constexpr int k_valueText = 100050;

// Red is the lowest byte and alpha the highest, so the low 24 bits are kept. An alpha above 255
// loses its upper bits instead of being clamped: 300 becomes 44.
uint32_t with_alpha(uint32_t c, uint32_t a) { return (c & 0x00FFFFFFu) | (a & 0xFF) << 24; }
uint32_t alpha_of(uint32_t c) { return c >> 24; }

// The helper takes byte pointers, so the packed colours are handed over as they lie in memory. n
// is the current step and m the length of the fade.
void inter_colour(uint32_t* out, const uint32_t* start, const uint32_t* target, int n, int m) {
  DF_MFUNC_CalcInterColor(reinterpret_cast<uint8_t*>(out), reinterpret_cast<const uint8_t*>(start),
                          reinterpret_cast<const uint8_t*>(target), n, m);
}

// A part can be missing because its creation failed or because the item type has none, so null is
// skipped here.
void request_delete(stMobj* obj) {
  if (obj) MobjRequestDelete(obj);
}

// ---- blink sprites ----
stMobjBlinkSprite* blink(stMobj* obj) { return obj->as<stMobjBlinkSprite>(); }

// Common to the blink-sprite constructors. The rect goes into the current, fade and base rects and
// the colour into the four colours, so the sprite starts at rest. From then on baseColour holds
// the unpulsed alpha, by which the pulse is scaled. A null rect or uv leaves the new object's
// values as they are, and a null colour gives grey.
stMobj* new_blink(stMobj* parent, const stMenuRect* rect, const stMenuRect* uv, const uint32_t* colour,
                  int drawFlags, int filter, MobjFunc* draw) {
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  stMobjBlinkSprite* b = blink(obj);
  stMobjSprite& s = b->sprite;
  if (rect) s.rect = s.fromRect = s.toRect = b->baseRect = *rect;
  if (uv) s.uv = *uv;
  const uint32_t c = colour ? *colour : k_grey;
  s.colour = s.startColour = s.targetColour = s.baseColour = c;
  // As a GS blend this is A=0, B=1, C=0, D=1: (source - destination) * source alpha + destination,
  // which is ordinary transparency.
  s.alphaReg[0] = 0x44;
  s.textureId = -1;  // untextured unless a texture or an id is given
  s.drawFlags = drawFlags;
  s.filter = uint8_t(filter);
  s.moveMode = 1;
  obj->play = __PlayBlinkSprite;
  obj->draw = draw;
  return obj;
}

// Draws a flat rectangle when head is null and a textured one otherwise. The help-mode halving and
// the filter change are made on local copies, so they do not build up in the stored colour or in
// the caller's texture head from frame to frame.
void draw_blink(stMobj* obj, const stMenuTexHead* head) {
  const stMobjSprite& s = blink(obj)->sprite;
  DF_MDRAW_KickReg(mdgif::R_ALPHA_1, 0, s.alphaReg[0], s.alphaReg[1]);
  uint32_t c = s.colour;
  if (MenuMng.helpMode == 1 && !(obj->flags & MOBJ_KEEP_ALPHA)) c = with_alpha(c, alpha_of(c) / 2);
  if (!head) {
    DF_MDRAW_DrawColSprite(&s.rect, 1, &c, s.drawFlags);
    return;
  }
  stMenuTexHead h = *head;
  // MMAG is bit 5 and MMIN bits 6 to 8 of TEX1, so 0x1E0 clears both fields and 0x60 sets each of
  // them to 1.
  if (s.filter == 1) h.tex1 = (h.tex1 & ~uint64_t(0x1E0)) | 0x60;  // MMAG and MMIN linear
  if (s.drawVariant) DF_MDRAW_DrawTexSprite2(&h, &s.rect, &s.uv, &c, s.drawFlags);
  else DF_MDRAW_DrawTexSprite(&h, &s.rect, &s.uv, &c, s.drawFlags);
}

// ---- tag windows ----
stMobjTagWindow* tagw(stMobj* obj) { return obj->as<stMobjTagWindow>(); }

struct WindowLook {
  uint32_t colour;
  int mode;
};
// Styles 10 to 12 have fixed colours, so selecting such a window does not change its look. With
// the other styles a selected window drops from alpha 96 to 48. This alpha also scales the frame's
// blink in __PlayTagWindow.
WindowLook style_look(int style, int select) {
  switch (style) {
    case 10:
      return {0x40000000u, 3};
    case 11:
      return {0x40010494u, 3};
    case 12:
      return {0x408F2106u, 3};
    default:
      return {(select & MTAG_SELECTED) ? 0x30808080u : 0x60808080u, 0};
  }
}

// Picks the frame style that goes with a window style and grows the rect around the window. For
// the rect (100, 50, 200, 80), style 4 gives (92, 44, 216, 92), style 16 gives (96, 47, 208, 86)
// and the default gives (92, 42, 215, 95).
void frame_of(int style, const stMenuRect& r, int* frameStyle, stMenuRect* out) {
  switch (style) {
    case 4:
    case 6:
      *frameStyle = style + 1;
      *out = {r.x - 8, r.y - 6, r.w + 16, r.h + 12};
      return;
    case 8:
      *frameStyle = 9;
      break;
    case 10:
    case 11:
    case 12:
      *frameStyle = 13;
      break;
    case 14:
      *frameStyle = 15;
      break;
    case 16:
      *frameStyle = 17;
      *out = {r.x - 4, r.y - 3, r.w + 8, r.h + 6};
      return;
    default:
      *frameStyle = 3;
      break;
  }
  *out = {r.x - 8, r.y - 8, r.w + 15, r.h + 15};
}

void move_window(stMobj* win, int x, int y) {
  if (!win) return;
  stMobjWindow* w = win->as<stMobjWindow>();
  // The fade and base rects move along with the current one, so none of them still holds the old
  // place when a fade copies it back. Sizes are left alone.
  for (stMenuRect* r : {&w->rect, &w->fromRect, &w->toRect, &w->baseRect}) {
    r->x = x;
    r->y = y;
  }
}

// ---- items ----
stMobjItem* item(stMobj* obj) { return obj->as<stMobjItem>(); }

struct ItemFont {
  int width, valuePad, separatorPad;
};
// The width is the room for one digit, used to count back from the right edge of the item. The two
// pads then shift the value and the separator.
ItemFont item_font(int font) {
  if (font == 1) return {14, 0, 0};
  if (font == 7) return {8, 0, -7};
  return {12, 8, -4};
}

// A value object: a number, or for the special value the name of string 100050 placed by its
// right edge at rx.
stMobj* new_value(stMobj* parent, int value, int digits, int font, int x, int rx, int y, const uint32_t* colour,
                  int objectId) {
  if (value != MOBJ2_VALUE_TEXT) return DF_MOBJ_NewNumber(parent, value, digits, 0, font, x, y, colour, objectId);
  const char* text = DF_MSTR_GetName(MenuMng.language, 0, k_valueText);
  stMobj* s = DF_MOBJ_NewStringDirect(parent, text, font, x, y, colour, objectId, 0);
  // The x given at creation is replaced here, since the text is placed by its right edge and not
  // by a digit count.
  DF_MOBJ_SetStringXFromRX(s, rx);
  return s;
}

// The value objects of an item (type other than 0), placed as at creation.
void make_values(stMobj* obj, int value, int value2, const uint32_t* colour, const uint32_t* colour2) {
  // Reads type, fontAttr, digits, objectId and rect from the item, so these must be set before the
  // call. value and value2 are overwritten without deleting what they held; a caller that replaces
  // values must move the old ones away first.
  stMobjItem* it = item(obj);
  if (it->type == 0) return;
  const ItemFont f = item_font(it->fontAttr);
  const int R = it->rect.x + it->rect.w, y = it->rect.y;
  // With a rect at x 100 and width 200, four digits and the default font, R is 300 and x1 is 300 -
  // 12 * 4 + 8 = 260.
  int x1 = R - f.width * it->digits + f.valuePad;
  if (value == MOBJ2_VALUE_TEXT) x1 = R - f.width + f.valuePad;
  it->value = new_value(obj, value, it->digits, it->fontAttr, x1, R + f.valuePad, y, colour, it->objectId);
  if (it->type != 2 && it->type != 3) return;
  // The second value is counted back from the first, over its digits and one more place for the
  // separator. In the example above x2 is 260 - 12 * 5 = 200 and the number starts at 192.
  const int x2 = x1 - f.width * (it->digits + 1);
  it->value2 = new_value(obj, value2, it->digits, it->fontAttr, x2 - 8, x2 + f.width - 8, y, colour2, it->objectId);
}

bool has_second(const stMobjItem* it) { return it->type == 2 || it->type == 3; }

}  // namespace

// ---- blink sprites ----
stMobj* DF_MOBJ2_NewBlinkSprite(stMobj* parent, const stMenuTexHead* texture, const stMenuRect* rect,
                                const stMenuRect* uv, const uint32_t* colour, int drawFlags, int filter) {
  stMobj* obj = new_blink(parent, rect, uv, colour, drawFlags, filter, __DrawBlinkSprite);
  // Only the pointer is kept, so the texture head must live as long as the sprite is drawn. The
  // cast just fits the field's type; draw_blink copies the head before changing it.
  if (obj) blink(obj)->sprite.texture = const_cast<stMenuTexHead*>(texture);
  return obj;
}

stMobj* DF_MOBJ2_NewBlinkSpriteQV(stMobj* parent, int textureId, const stMenuRect* rect, const stMenuRect* uv,
                                  const uint32_t* colour, int drawFlags, int filter) {
  stMobj* obj = new_blink(parent, rect, uv, colour, drawFlags, filter, __DrawBlinkSpriteQV);
  if (obj) blink(obj)->sprite.textureId = textureId;
  return obj;
}

stMobj* DF_MOBJ2_NewBlinkSpriteFromLayout(stMobj* parent, const LoLayoutData* part, int drawFlags, int filter) {
  const LoLayoutData zero{};
  // A null part is treated as a zeroed layout entry, which gives an empty rect, colour 0 and
  // texture id 0.
  const LoLayoutData& p = part ? *part : zero;
  const stMenuRect rect{p.x, p.y, p.w, p.h};
  stMenuRect uv;
  std::memcpy(&uv, p.uv, sizeof uv);
  uint32_t colour;
  std::memcpy(&colour, p.colour, sizeof colour);
  stMobj* obj = new_blink(parent, &rect, &uv, &colour, drawFlags, filter, __DrawBlinkSpriteQV);
  if (!obj) return nullptr;
  stMobjSprite& s = blink(obj)->sprite;
  s.textureId = int32_t(p.tex);
  // The four selectors A, B, C and D take two bits each from the bottom up, so 0, 1, 0, 1 gives
  // the default 0x44. The fixed alpha belongs in the upper word of the register.
  s.alphaReg[0] = uint32_t(p.blend[0] | p.blend[1] << 2 | p.blend[2] << 4 | p.blend[3] << 6);
  s.alphaReg[1] = p.fix;
  return obj;
}

stMobj* DF_MOBJ2_NewBlinkSpriteFromLayoutName(stMobj* parent, const _LO_HEADER* layout, const char* name,
                                              int drawFlags, int filter) {
  LoLayoutData part{};
  DF_LO_GetLayoutData(layout, name, 0, &part);
  return DF_MOBJ2_NewBlinkSpriteFromLayout(parent, &part, drawFlags, filter);
}

void DF_MOBJ2_SetBlinkSpritePos(stMobj* sprite, int x, int y) {
  if (!sprite) return;
  stMobjSprite& s = blink(sprite)->sprite;
  // The base rect keeps the creation position, and a fade-in ends on the base rect.
  s.rect.x = x;
  s.rect.y = y;
}

void DF_MOBJ2_SetBlinkSpriteSize(stMobj* sprite, int w, int h) {
  if (!sprite) return;
  stMobjSprite& s = blink(sprite)->sprite;
  s.rect.w = w;
  s.rect.h = h;
}

void DF_MOBJ2_SetBlinkSpriteAlphaReg(stMobj* sprite, uint32_t low, uint32_t high) {
  if (!sprite) return;
  stMobjSprite& s = blink(sprite)->sprite;
  s.alphaReg[0] = low;
  s.alphaReg[1] = high;
}

void DF_MOBJ2_SetBlinkSpriteFadeIn(stMobj* sprite) {
  if (!sprite) return;
  stMobjBlinkSprite* b = blink(sprite);
  stMobjSprite& s = b->sprite;
  s.toRect = b->baseRect;
  DF_MFUNC_GetFadeInRect(&s.fromRect, &b->baseRect);
  s.startColour = with_alpha(s.colour, 0);
  // The alpha in s.colour is that of the last pulse, so the target alpha is taken from baseColour,
  // which the play function leaves untouched.
  s.targetColour = with_alpha(s.colour, alpha_of(s.baseColour));
  s.fadeCount = 0;
  s.fadeLength = MOBJ2_FADE_FRAMES;
  sprite->state = MOBJ_FADE_IN;
}

void DF_MOBJ2_SetBlinkSpriteFadeOut(stMobj* sprite) {
  if (!sprite) return;
  stMobjSprite& s = blink(sprite)->sprite;
  s.fromRect = s.rect;
  DF_MFUNC_GetFadeOutRect(&s.toRect, &s.fromRect);
  s.startColour = s.colour;
  s.targetColour = with_alpha(s.colour, 0);
  // Cut short mid fade-in, its colour fades over the frames the fade-in had used.
  s.fadeLength = sprite->state == MOBJ_FADE_IN ? s.fadeCount : MOBJ2_FADE_FRAMES;
  s.fadeCount = 0;
  sprite->state = MOBJ_FADE_OUT;
}

void __PlayBlinkSprite(stMobj* obj) {
  stMobjBlinkSprite* b = blink(obj);
  stMobjSprite& s = b->sprite;
  // The pulse runs on the global frame counter, so blink sprites stay in step with each other
  // whenever they were created. The remainder of a negative counter is negative in C++ and is
  // moved back into 0 to 79.
  int r = MenuMng.frameCount % MOBJ2_BLINK_PERIOD;
  if (r < 0) r += MOBJ2_BLINK_PERIOD;
  const int tri = r < 40 ? r : MOBJ2_BLINK_PERIOD - r;
  // The pulse climbs from 70 to 186 in 40 frames and falls back in the next 40, scaled by the base
  // alpha. At frame 130, r is 50 and tri is 30, so the pulse is 70 + 87 = 157; a base alpha of 64
  // makes that 78.
  int a = (70 + tri * 116 / 40) * int(alpha_of(s.baseColour)) / 128;
  if (obj->state == MOBJ_FADE_IN || obj->state == MOBJ_FADE_OUT) {
    const bool in = obj->state == MOBJ_FADE_IN;
    const int n = s.fadeCount;
    s.fadeCount = uint8_t(n + 1);
    // Six frames step the fade and the seventh settles it. With n = 2 the pulse is multiplied by
    // 3/6 in either direction. The alpha that inter_colour writes is replaced at the end of the
    // function, so the ramp on a is what counts for brightness.
    if (n <= 5) {
      a = in ? a * (n + 1) / 6 : a * (6 - (n + 1)) / 6;
      inter_colour(&s.colour, &s.startColour, &s.targetColour, n + 1, s.fadeLength);
    } else if (in) {
      s.rect = s.toRect;
      s.colour = s.targetColour;
      obj->state = MOBJ_STABLE;
    } else {
      s.rect = s.fromRect;
      s.colour = s.targetColour;
      obj->state = MOBJ_FINISHED;
      a = 0;
    }
  } else if (obj->state == MOBJ_FINISHED) {
    a = 0;
  }
  // While the flash is brighter than the pulse it is shown in its place and drops by 4. When the
  // pulse overtakes it, the rest stays stored and takes over again once the pulse falls below it.
  if (a < b->flash) {
    const int was = b->flash;
    b->flash -= 4;
    a = was;
  }
  s.colour = with_alpha(s.colour, uint32_t(a));
}

void __DrawBlinkSprite(stMobj* obj) { draw_blink(obj, blink(obj)->sprite.texture); }

void __DrawBlinkSpriteQV(stMobj* obj) {
  stMenuTexHead head{};
  // The texture is asked for by id at each draw. As long as the call does not answer 1, the sprite
  // is drawn as a flat rectangle in its colour.
  const bool have = MenuTex_StandbyTexture(uint32_t(blink(obj)->sprite.textureId), &head) == 1;
  draw_blink(obj, have ? &head : nullptr);
}

// ---- tag windows ----
stMobj* DF_MOBJ2_NewTagWindow(stMobj* parent, const stMenuRect* rect, int style, int titleX, int titleY,
                              int tableKind, int stringId, int fontAttr, const uint32_t* titleColour, int objectId,
                              int select) {
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  stMobjTagWindow* t = tagw(obj);
  if (rect) t->rect = *rect;
  t->titleX = int16_t(titleX);
  t->titleY = int16_t(titleY);
  t->select = uint8_t(select & 7);
  const stMenuRect& r = t->rect;
  // An offset of 0 stands for the default place, 8 to the right of and 5 above the window's
  // corner.
  const int tx = r.x + (titleX ? titleX : 8), ty = r.y + (titleY ? titleY : -5);
  const WindowLook look = style_look(style, select);
  t->window = DF_MOBJ_NewWindow(obj, style, look.mode, &r, &look.colour, objectId);
  // The parts form a chain: the frame is a child of the window and the title a child of the frame.
  // If one fails, those below it are not made and their pointers are not set, yet the tag itself
  // is still returned.
  if (t->window) {
    int frameStyle;
    stMenuRect frameRect;
    frame_of(style, r, &frameStyle, &frameRect);
    t->frame = DF_MOBJ_NewWindow(t->window, frameStyle, 0, &frameRect, &k_frame, objectId + 1000000);
    DF_MOBJ_SetDrawEnable(t->frame, select & MTAG_SELECTED);
  }
  if (t->frame)
    t->title = DF_MOBJ_NewString(t->frame, tableKind, stringId, 0, fontAttr, tx, ty, titleColour,
                                 objectId + 1000002, 0);
  obj->play = __PlayTagWindow;
  return obj;
}

void DF_MOBJ2_SelectTagWindow(stMobj* tag, int flags) {
  if (!tag) return;
  stMobjTagWindow* t = tagw(tag);
  flags &= 7;
  // Without this return a repeated call with the same flags would restart the flash and darken the
  // title by another 32.
  if (flags == t->select) return;
  t->select = uint8_t(flags);
  t->flash = (flags & MTAG_SELECTED) ? k_tagFlash : 0;
  DF_MOBJ_SetDrawEnable(t->frame, flags & MTAG_SELECTED);
  if (stMobj* win = t->window) {
    stMobjWindow* w = win->as<stMobjWindow>();
    // The window keeps its style in type, so the colour can be looked up again for the new
    // selection.
    w->colour = w->targetColour = style_look(w->type, flags).colour;
  }
  if ((flags & MTAG_DIM_TITLE) && t->title) {
    uint8_t c[4];
    stMobjString* s = t->title.get()->as<stMobjString>();
    std::memcpy(c, &s->colour, 4);
    // Three bytes are darkened and stop at 0, so alpha is kept: (144, 144, 144, 128) becomes (112,
    // 112, 112, 128).
    for (int i = 0; i < 3; ++i) c[i] = uint8_t(c[i] > 32 ? c[i] - 32 : 0);
    std::memcpy(&s->colour, c, 4);
  }
}

void DF_MOBJ2_SetTagWindowPos(stMobj* tag, int x, int y) {
  if (!tag) return;
  stMobjTagWindow* t = tagw(tag);
  move_window(t->window, x, y);
  DF_MOBJ_SetStringPos(t->title, x + t->titleX, y + t->titleY);
  move_window(t->frame, x - 8, y - 8);
}

void DF_MOBJ2_SetTagWindowStr(stMobj* tag, const char* text) {
  if (tag) DF_MOBJ_SetStringDirect(tagw(tag)->title, text);
}

void DF_MOBJ2_SetTagWindowFadeIn(stMobj* tag) {
  if (!tag) return;
  stMobjTagWindow* t = tagw(tag);
  DF_MOBJ_SetFadeIn(t->window);
  DF_MOBJ_SetFadeIn(t->frame);
  DF_MOBJ_SetFadeIn(t->title);
  tag->state = MOBJ_FADE_IN;
  tag->counter = 0;
}

void DF_MOBJ2_SetTagWindowFadeOut(stMobj* tag) {
  if (!tag) return;
  stMobjTagWindow* t = tagw(tag);
  DF_MOBJ_SetFadeOut(t->window);
  DF_MOBJ_SetFadeOut(t->frame);
  DF_MOBJ_SetFadeOut(t->title);
  tag->state = MOBJ_FADE_OUT;
  tag->counter = 0;
}

void DF_MOBJ2_DeleteTagWindow(stMobj* tag) {
  // Just sets the flag; __PlayTagWindow asks for the deletion of the parts and the tag the next
  // time it runs.
  if (tag) tagw(tag)->deleteReq = 1;
}

void __PlayTagWindow(stMobj* obj) {
  stMobjTagWindow* t = tagw(obj);
  stMobj* win = t->window;
  stMobj* frame = t->frame;
  stMobj* title = t->title;
  if (t->deleteReq) {
    request_delete(title);
    request_delete(frame);
    request_delete(win);
    MobjRequestDelete(obj);
    return;
  }
  // The title draws itself, so the tag's own keep-alpha flag has to be passed down to it.
  if (title) title->flags = uint8_t((title->flags & ~MOBJ_KEEP_ALPHA) | (obj->flags & MOBJ_KEEP_ALPHA));
  int a = DF_MFUNC_GetBlinkAlpha();
  const uint8_t ws = win ? win->state : uint8_t(MOBJ_STABLE), ts = title ? title->state : uint8_t(MOBJ_STABLE);
  // The parts run their own fades and the tag waits for them: its state changes once both the
  // window and the title have arrived.
  if (obj->state == MOBJ_FADE_IN && ws == MOBJ_STABLE && ts == MOBJ_STABLE) obj->state = MOBJ_STABLE;
  else if (obj->state == MOBJ_FADE_OUT && ws == MOBJ_FINISHED && ts == MOBJ_FINISHED) obj->state = MOBJ_FINISHED;
  if (a < t->flash) {
    const int was = t->flash;
    t->flash -= 4;
    a = was;
  }
  if (!frame || !win) return;
  const stMobjWindow* w = win->as<stMobjWindow>();
  const bool steady = (t->select & MTAG_STEADY) || (w->type >= 10 && w->type <= 12);
  // Outside a steady rest the blink is scaled by the window's alpha: a flash of 164 over a
  // selected window of alpha 48 gives 61. During a fade a steady frame follows this product too.
  const int alpha = obj->state == MOBJ_STABLE && steady ? 80 : a * int(alpha_of(w->colour)) / 128;
  stMobjWindow* f = frame->as<stMobjWindow>();
  f->colour = with_alpha(f->colour, uint32_t(alpha));
}

// ---- items ----
stMobj* DF_MOBJ2_NewItem(stMobj* parent, const stMenuRect* rect, int type, int colourSel, int fontAttr,
                         int labelId, int digits, int value, int value2, int objectId) {
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  stMobjItem* it = item(obj);
  if (rect) it->rect = *rect;
  const stMenuRect& r = it->rect;
  // __DrawItem shifts this rect by -6 and 9. A rect at x 100 with width 200 gives x 108 and width
  // 198, drawn as a line from 102 to 300.
  it->line = {r.x + 8, r.y + (fontAttr == 1 ? 8 : 6), r.w - 2, 8};
  const int swap = colourSel == 4;
  it->compare[0] = k_compare[swap];
  it->compare[1] = k_compare[1 - swap];
  it->objectId = objectId;
  it->digits = int8_t(digits);
  it->fontAttr = int8_t(fontAttr);
  it->type = uint8_t(type);
  it->label = DF_MOBJ_NewString(obj, 0, labelId, 0, fontAttr, r.x, r.y, &k_label, objectId, 0);
  if (has_second(it)) {
    const ItemFont f = item_font(fontAttr);
    // type is 2 or 3 here, which keeps the index into k_separator within 0 and 1. The x leaves
    // room for the digits of the first value to its right.
    const int x = r.x + r.w + f.separatorPad - f.width * (digits + 1);
    it->separator = DF_MOBJ_NewString(obj, 0, k_separator[type - 2], 0, fontAttr, x, r.y, &k_label, objectId, 0);
  }
  make_values(obj, value, value2, &k_label, &k_label);
  obj->play = __PlayItem;
  obj->draw = __DrawItem;
  return obj;
}

void DF_MOBJ2_ChangeItemParamEx(stMobj* obj, int value, int value2, const uint32_t* colour,
                                const uint32_t* colour2) {
  if (!obj) return;
  stMobjItem* it = item(obj);
  // One generation of old values is kept for fading out. The one before it is dropped here, even
  // if its fade is still running, because its pointers are about to be overwritten.
  request_delete(it->prevValue);
  request_delete(it->prevValue2);
  it->prevValue = it->value;
  it->prevValue2 = it->value2;
  // Cleared before make_values, which for types 0 and 1 does not write both pointers; an old value
  // would otherwise be held twice.
  it->value = it->value2 = nullptr;
  DF_MOBJ_SetFadeOut(it->prevValue);
  DF_MOBJ_SetFadeOut(it->prevValue2);
  make_values(obj, value, value2, colour, colour2);
  DF_MOBJ_SetFadeIn(it->value);
  DF_MOBJ_SetFadeIn(it->value2);
}

void DF_MOBJ2_ChangeItemParam(stMobj* obj, int value, int value2) {
  DF_MOBJ2_ChangeItemParamEx(obj, value, value2, &k_change, &k_change);
}

void DF_MOBJ2_SetItemFadeIn(stMobj* obj) {
  if (!obj) return;
  stMobjItem* it = item(obj);
  DF_MOBJ_SetFadeIn(it->label);
  DF_MOBJ_SetFadeIn(it->value);
  if (has_second(it)) {
    DF_MOBJ_SetFadeIn(it->separator);
    DF_MOBJ_SetFadeIn(it->value2);
  }
  obj->state = MOBJ_FADE_IN;
  obj->counter = 0;
}

void DF_MOBJ2_SetItemFadeOut(stMobj* obj) {
  if (!obj) return;
  stMobjItem* it = item(obj);
  DF_MOBJ_SetFadeOut(it->label);
  DF_MOBJ_SetFadeOut(it->value);
  if (has_second(it)) {
    DF_MOBJ_SetFadeOut(it->separator);
    DF_MOBJ_SetFadeOut(it->value2);
  }
  obj->state = MOBJ_FADE_OUT;
  obj->counter = 0;
}

void DF_MOBJ2_DeleteItem(stMobj* obj) {
  if (obj) item(obj)->deleteReq = 1;
}

void __PlayItem(stMobj* obj) {
  stMobjItem* it = item(obj);
  if (it->deleteReq) {
    // The previous values are included, since a change may have left them fading.
    for (stMobj* part : {it->label.get(), it->separator.get(), it->value.get(), it->value2.get(),
                         it->prevValue.get(), it->prevValue2.get()})
      request_delete(part);
    MobjRequestDelete(obj);
    return;
  }
  if (obj->state != MOBJ_FADE_IN && obj->state != MOBJ_FADE_OUT) return;
  const int n = obj->counter++;
  const bool in = obj->state == MOBJ_FADE_IN;
  if (n <= 5) {
    // The underline has no object of its own, so its alpha is stepped here. Fading in it takes the
    // values 13, 26, 40, 53, 66 and 80, and fading out 67, 54, 40, 27, 14 and 0.
    const int step = itemLineAlpha * (n + 1) / 6;
    it->lineAlpha = uint8_t(in ? step : itemLineAlpha - step);
    return;
  }
  it->lineAlpha = uint8_t(in ? itemLineAlpha : 0);
  obj->state = in ? MOBJ_STABLE : MOBJ_FINISHED;
}

void __DrawItem(stMobj* obj) {
  const stMobjItem* it = item(obj);
  DF_MDRAW_KickReg(mdgif::R_ALPHA_1, 0, 0x48, 0);  // additive
  const int y = it->line.y + 9;
  const MDrawPrimVertex points[2] = {{it->line.x - 6, y, 0, 0}, {it->line.x - 6 + it->line.w, y, 0, 0}};
  // A full line alpha of 80 becomes 20, which keeps the added light faint.
  const uint32_t c = with_alpha(k_line, it->lineAlpha / 4u);
  const uint32_t colours[2] = {c, c};
  DF_MDRAW_DrawPrim(2, 2, points, colours, 1.0f, 0);
}
