// Window objects: the framed panels behind menu text. The window type picks both the drawer and
// the fade: most grow in place, the slide label comes in from the left, the dialog frame grows
// from a line, and types 18 and 19 have move curves of their own.
#include <cstring>

#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/menu/mdialog.h"
#include "src/menu/mdraw.h"
#include "src/menu/mdraw_gif.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mtex.h"

namespace {

// Used when a caller passes no colour. Each byte is 0x80, which the GS treats as 1.0 when it
// multiplies a texture, so texture colours come through unchanged.
constexpr uint32_t k_white = 0x80808080u;
constexpr int k_fadeFrames = 6;
constexpr uint32_t k_frameTex = 1004;  // the frame pieces of types 4 to 7
constexpr uint32_t k_normal = 0x44, k_add = 0x48, k_sub = 0x42;
constexpr uint32_t k_test = 0x3000F, k_testAdd = 0x7000F;

// Swaps only the top byte, so a fade changes opacity and keeps the hue: 0x80808080 with a = 0
// gives 0x00808080.
uint32_t with_alpha(uint32_t c, uint32_t a) { return (c & 0x00FFFFFFu) | a << 24; }

// The register keeps its value until the next write, so the kick has to come before the drawing it
// is meant for. The same holds for test().
void alpha(uint32_t v) { DF_MDRAW_KickReg(mdgif::R_ALPHA_1, 0, v, 0); }
void test(uint32_t v) { DF_MDRAW_KickReg(mdgif::R_TEST_1, 0, v, 0); }

// A null head means the frame texture is not resident; the piece is then left out and the window
// simply shows nothing for that pass.
void frame_piece(const stMenuTexHead* head, const stMenuRect& dst, const stMenuRect& uv, const uint32_t* c, int z) {
  if (head) DF_MDRAW_DrawTexSprite(head, &dst, &uv, c, z);
}

// The head types 16 and 17 draw with: the window's own, else its id's when resident.
const stMenuTexHead* window_head(const stMobjWindow* w, stMenuTexHead* head) {
  if (w->texture) return w->texture;
  // The result can point into the caller's own head, so it lasts only as long as that variable.
  // Null tells the caller to skip the draw.
  return MenuTex_StandbyTexture(uint32_t(w->textureId), head) ? head : nullptr;
}

// Use c here rather than w->colour: the caller may have dimmed it. A type without a case draws
// nothing.
void draw_type(const stMobjWindow* w, const uint32_t* c, const stMenuTexHead* frame) {
  const stMenuRect& r = w->rect;
  const int z = w->drawFlags;
  stMenuTexHead own;
  switch (w->type) {
    case 0:
    case 10:
    case 11:
    case 12:
      alpha(k_normal);
      test(k_test);
      DF_MDRAW_DrawBlackWindow(w->subType, &r, c, z);
      break;
    case 1:
    case 18:
    case 19:
      test(k_test);
      // No head is passed; the drawer works from the uv, texture id and tag, which
      // DF_MOBJ_QVNewWindow stores.
      DF_MDRAW_QuvelDrawTagVertex4(nullptr, &r, c, z, &w->uv, uint32_t(w->textureId), w->tag);
      break;
    case 2: {
      alpha(k_normal);
      test(k_test);
      // Slot 0 is the live colour, dimmed for help mode if need be. The other three come straight
      // from the window, and a fade rewrites startColour and targetColour.
      const uint32_t colours[4] = {*c, w->startColour, w->targetColour, w->baseColour};
      DF_MDRAW_QuvelDrawGeneralWindow(&r, colours, z, &w->uv);
      break;
    }
    case 3:
      alpha(k_add);
      test(k_testAdd);
      DF_MDRAW_DrawLightWindow(&r, c, z);
      // Puts the ordinary test back, because the label, dialog and help cases below kick no TEST_1
      // of their own and would inherit the additive one.
      test(k_test);
      break;
    case 4:
      test(k_test);
      alpha(k_sub);
      // The subtractive pass goes first so that it darkens the background and not the frame. Its
      // size is fixed: the frame's uv corners span 233 - 177 = 56 by 127 - 101 = 26, and 2 more on
      // each side gives 60 by 30.
      frame_piece(frame, {r.x - 2, r.y - 2, 60, 30}, {100, 54, 136, 72}, c, z);
      alpha(k_normal);
      frame_piece(frame, r, {177, 101, 233, 127}, c, z);
      break;
    case 5:
      test(k_testAdd);
      alpha(k_add);
      frame_piece(frame, r, {2, 56, 66, 88}, c, z);
      break;
    case 6:
      test(k_test);
      alpha(k_sub);
      // Same two passes as type 4 with a square piece: 177 - 151 = 26, plus 2 on each side, is 30.
      frame_piece(frame, {r.x - 2, r.y - 2, 30, 30}, {136, 71, 154, 89}, c, z);
      alpha(k_normal);
      frame_piece(frame, r, {151, 101, 177, 127}, c, z);
      break;
    case 7:
      alpha(k_add);
      test(k_testAdd);
      frame_piece(frame, r, {68, 56, 100, 88}, c, z);
      break;
    case 8:
      alpha(k_normal);
      test(k_test);
      DF_MDRAW_DrawGeneralWindowRE(&r, c, z);
      break;
    case 9:
      alpha(k_add);
      test(k_testAdd);
      DF_MDRAW_DrawLightWindowRE(&r, c, z);
      test(k_test);
      break;
    case 13:
      alpha(k_add);
      test(k_testAdd);
      DF_MDRAW_DrawLightWindow2(&r, c, z);
      test(k_test);
      break;
    case 14:
      alpha(k_normal);
      test(k_test);
      DF_MDRAW_DrawGeneralWindowRE2(&r, c, z);
      break;
    case 15:
      alpha(k_add);
      test(k_testAdd);
      DF_MDRAW_DrawLightWindowRE2(&r, c, z);
      test(k_test);
      break;
    case 16:
      alpha(k_normal);
      test(k_test);
      if (const stMenuTexHead* h = window_head(w, &own)) DF_MDRAW_DrawGeneralWindowVS(h, &r, c, z);
      break;
    case 17:
      alpha(k_add);
      test(k_testAdd);
      if (const stMenuTexHead* h = window_head(w, &own)) DF_MDRAW_DrawLightWindowVS(h, &r, c, z);
      test(k_test);
      break;
    case MWIN_SLIDE_LABEL:
      alpha(k_normal);
      // The label and the help window pass 0 here, so drawFlags has no effect on them.
      DF_MDRAW_DrawSimpleLabelR(&r, c, 0);
      break;
    case MWIN_DIALOG:
      alpha(k_normal);
      DF_MDIALOG_DrawDialogWnd(&r, c);
      break;
    case MWIN_HELP:
      alpha(k_normal);
      DF_MDRAW_DrawM1Help(&r, c, 0);
      break;
    default:
      break;
  }
}

}  // namespace

// Returns null when no object can be had. The new window is set up at rest; a fade needs a
// separate __MOBJ_WindowFade call.
stMobj* DF_MOBJ_NewWindow(stMobj* parent, int type, int subType, const stMenuRect* rect, const uint32_t* colour,
                          int drawFlags) {
  stMobj* obj = DF_MOBJ_GetNewObject(parent);
  if (!obj) return nullptr;
  obj->kind = MOBJ_WINDOW;
  obj->play = __MOBJ_PlayWindow;
  obj->draw = __MOBJ_DrawWindow;
  stMobjWindow* w = obj->as<stMobjWindow>();
  // baseRect is the resting place that fades return to, while rect is the live one. With a null
  // rect all four stay as the object came.
  if (rect) w->rect = w->fromRect = w->toRect = w->baseRect = *rect;
  const uint32_t c = colour ? *colour : k_white;
  w->colour = w->startColour = w->targetColour = w->baseColour = c;
  w->texture = nullptr;
  w->drawFlags = drawFlags;
  w->type = uint8_t(type);
  w->subType = uint8_t(subType);
  return obj;
}

stMobj* DF_MOBJ_QVNewWindow(stMobj* parent, int type, int subType, const stMenuRect* rect, const uint32_t* colour,
                            int drawFlags, const stMenuRect* uv, int textureId, const uint8_t* tag) {
  stMobj* obj = DF_MOBJ_NewWindow(parent, type, subType, rect, colour, drawFlags);
  if (!obj) return nullptr;
  stMobjWindow* w = obj->as<stMobjWindow>();
  if (uv) w->uv = *uv;
  w->textureId = textureId;
  // Copies the full size of the field whatever the tag holds, so the caller's buffer must be at
  // least that long.
  if (tag) std::memcpy(w->tag, tag, sizeof w->tag);
  return obj;
}

// Only sets up the end points, the length and the state; __MOBJ_PlayWindow then does one step per
// call.
void __MOBJ_WindowFade(stMobj* obj, int out) {
  stMobjWindow* w = obj->as<stMobjWindow>();
  if (!out) {
    w->fadeLength = k_fadeFrames;
    if (w->type == MWIN_SLIDE_LABEL) {
      w->rect = w->fromRect = w->toRect = w->baseRect;
      // With a base x of 100 the label starts at -200 and slides to 100.
      w->rect.x -= 300;
      w->fromRect = w->rect;
    } else if (w->type == MWIN_DIALOG) {
      // A dialog given its size after creation takes it as its base.
      if (w->rect.h > 2) w->toRect = w->baseRect = w->rect;
      else w->toRect = w->baseRect;
      // Works from toRect, so that must be settled first. A height of 2 or less is not taken as a
      // new size, and baseRect is used instead.
      DF_MFUNC_GetFadeInRect(&w->fromRect, &w->toRect);
    } else {
      // From and to are equal here, so the rect stands still and only the colour changes.
      w->rect = w->toRect = w->fromRect = w->baseRect;
    }
    w->startColour = with_alpha(w->colour, 0);
    w->targetColour = w->baseColour;
    // Alpha is 0 at once, so a draw that comes before the first play step shows nothing.
    w->colour = w->startColour;
    w->fadeCount = 0;
    obj->state = MOBJ_FADE_IN;
  } else {
    if (w->type == MWIN_SLIDE_LABEL) {
      // Leaves from the live rect, so a label caught halfway in does not jump before sliding out.
      w->toRect = w->fromRect = w->rect;
      w->toRect.x -= 400;
    } else if (w->type == MWIN_DIALOG) {
      w->fromRect = w->rect;
      DF_MFUNC_GetFadeOutRect(&w->toRect, &w->fromRect);
    } else {
      w->rect = w->toRect = w->fromRect = w->baseRect;
    }
    w->startColour = w->colour;
    w->targetColour = with_alpha(w->colour, 0);
    // Must run before the two lines below overwrite the count and the state. A fade-in cut off
    // after 3 steps fades out in 3; one cut off after none gets length 0 and finishes on its next
    // play.
    w->fadeLength = obj->state == MOBJ_FADE_IN ? w->fadeCount : k_fadeFrames;
    w->fadeCount = 0;
    obj->state = MOBJ_FADE_OUT;
  }
  // Makes sure the fade is stepped even if play was pointing at another function.
  obj->play = __MOBJ_PlayWindow;
}

void __MOBJ_PlayWindow(stMobj* obj) {
  stMobjWindow* w = obj->as<stMobjWindow>();
  const int c = w->fadeCount;
  if (obj->state == MOBJ_FADE_IN || obj->state == MOBJ_FADE_OUT) {
    // With a length of 6, calls with c = 0 to 5 interpolate and the seventh, c = 6, lands on the
    // targets and changes the state.
    w->fadeCount = uint8_t(c + 1);
    if (c < w->fadeLength) {
      // The rect runs one step behind the colour.
      DF_MFUNC_CalcInterRect(&w->rect, &w->fromRect, &w->toRect, c, w->fadeLength);
      DF_MFUNC_CalcInterColor(reinterpret_cast<uint8_t*>(&w->colour), reinterpret_cast<const uint8_t*>(&w->startColour),
                              reinterpret_cast<const uint8_t*>(&w->targetColour), w->fadeCount, w->fadeLength);
    } else {
      w->rect = w->toRect;
      w->colour = w->targetColour;
      obj->state = obj->state == MOBJ_FADE_IN ? MOBJ_STABLE : MOBJ_FINISHED;
    }
  } else if (obj->state == MOBJ_MOVING) {
    w->fadeCount = uint8_t(c + 1);
    if (c >= w->fadeLength) {
      obj->state = MOBJ_STABLE;
    } else if (w->type == 19) {
      // Types 18 and 19 pass the count already raised, so their steps run from 1 up to fadeLength
      // itself.
      DF_MFUNC_CalcInterRectRkWinBtm(&w->rect, &w->fromRect, &w->toRect, w->fadeCount, w->fadeLength);
    } else if (w->type == 18) {
      DF_MFUNC_CalcInterRectRkWinMdl(&w->rect, &w->fromRect, &w->toRect, w->fadeCount, w->fadeLength);
    } else {
      DF_MFUNC_CalcInterRect(&w->rect, &w->fromRect, &w->toRect, c, w->fadeLength);
      // Replaces the single step stored above, so a plain move goes two steps per play: length 8
      // uses steps 0, 2, 4 and 6, and the fifth play ends it.
      w->fadeCount = uint8_t(c + 2);
    }
  }
}

void __MOBJ_DrawWindow(stMobj* obj) {
  const stMobjWindow* w = obj->as<stMobjWindow>();
  // This tag and the one at the end bracket the window's drawing, so do not return between them.
  yrbo_rq_tag(1, 0, RQ_TAG_MENU, 1, gaddr(obj), 8);
  stMenuTexHead frame;
  const bool frameReady = MenuTex_StandbyTexture(k_frameTex, &frame) != 0;
  uint32_t c = w->colour;
  // Halves alpha in the local copy only, 0x80 to 0x40, so the running fade is not disturbed.
  // MOBJ_KEEP_ALPHA opts a window out.
  if (MenuMng.helpMode == 1 && !(obj->flags & MOBJ_KEEP_ALPHA)) c = with_alpha(c, (c >> 24) / 2);
  if (c >> 24) draw_type(w, &c, frameReady ? &frame : nullptr);
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}
