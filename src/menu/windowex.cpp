// Extended windows: class StMWindow, a framed panel with a gliding rect, an alpha fade, a pulse
// and, for a few styles, a text.
#include "src/menu/windowex.h"

#include <cstring>

#include "src/lib/layout.h"
#include "src/menu/mdialog.h"
#include "src/menu/mdraw.h"
#include "src/menu/mdraw_gif.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"

namespace {

// Implements a menu window class whose rect and alpha are movers advanced once per play. Both
// constructors end in make_window; the setters then change movers, colour, flags or text, and the
// draw combines them into one colour and picks a frame by style number. Fades set the object
// state, and play moves it on to stable or finished when the movers stop. The public functions
// accept a null window and then do nothing or return zero.
constexpr int k_fadeFrames = 6;
constexpr int k_fullAlpha = 128;
constexpr uint32_t k_white = 0x80808080u;

// Runs during static initialisation, yet takes just the address of the base class info, so it does
// not depend on which of the two is set up first.
MObjClassInfo make_class() {
  MObjClassInfo c{};
  std::memcpy(c.magic, "MOBJ", 4);
  c.name = "StMWindow";
  c.size = sizeof(StMWindow);
  c.base = &StMobjCmdTarget_s_ClassInfo;
  c.initClassInfo = StMWindow_InitClassInfo;
  return c;
}

StMWindow* win_of(stMobj* obj) { return mobj_view<StMWindow>(obj); }

// Views the mover's current values as a rect without copying, so the reference follows the window
// as it glides.
const stMenuRect& cur_rect(const StMWindow* w) { return *reinterpret_cast<const stMenuRect*>(w->rect.cur); }

// Replaces the top byte: 0x80808080 with alpha 64 becomes 0x40808080. The alpha is cut to eight
// bits, so 256 would turn into 0.
uint32_t with_alpha(uint32_t c, uint32_t a) { return (c & 0x00FFFFFFu) | (a & 0xFF) << 24; }

void kick_alpha(uint32_t lo, uint32_t hi) { DF_MDRAW_KickReg(mdgif::R_ALPHA_1, 0, lo, hi); }

// The window starts fully visible; a fade-in has to be asked for. The given rect is also kept as
// baseRect, the target of WindowEx_ResetRect.
stMobj* make_window(stMobj* parent, int style, const stMenuRect& rect, uint32_t colour, uint32_t alphaLo,
                    uint32_t alphaHi) {
  stMobj* obj = __MObj_New(parent, &StMWindow_s_ClassInfo);
  if (!obj) return nullptr;
  StMWindow* w = win_of(obj);
  w->style = style;
  w->baseRect = rect;
  MoverRect_SetValue(&w->rect, &rect);
  w->colour = colour;
  w->alphaReg[0] = alphaLo;
  w->alphaReg[1] = alphaHi;
  MoverI_SetValue(&w->alpha, k_fullAlpha);
  if (style == MWINEX_BLINK_STYLE) w->flags |= MWINEX_BLINK;
  return obj;
}

void draw_frame(const StMWindow* w, const stMenuRect& r, const uint32_t* c) {
  // White at the fade alpha alone: marks drawn with it follow the fades but not the pulse, the
  // window colour or the help dimming.
  const uint32_t plain = with_alpha(k_white, uint32_t(w->alpha.value));
  switch (w->style) {
    case 1:
      DF_MDRAW_DrawSimpleLabelR(&r, c, 0);
      break;
    case 2:
      DF_MDIALOG_DrawDialogWnd(&r, c);
      break;
    case 3:
      DF_MDRAW_DrawStrSelFixR(&r, c, 0);
      break;
    case 4:
      DF_MDRAW_DrawSimpleLabel(&r, c, 0);
      break;
    case 5:
      DF_MDRAW_DrawRkWakuBtm(&r, c);
      break;
    case 6:
      DF_MDRAW_DrawSimpleLabelBtm(&r, c, 0);
      break;
    case 7:
      DF_MDRAW_DrawSimpleLabelUpr(&r, c, 0);
      break;
    case 8:
      DF_MDRAW_DrawRkWakuA(&r, c);
      break;
    case 9:
      DF_MDRAW_DrawRkWakuB(&r, c);
      break;
    case 10:
      DF_MDRAW_DrawRkWakuC(&r, c);
      break;
    case 11: {
      DF_MDRAW_DrawLightCursor(&r, c, 0);
      // One and a half times as wide and twice as high around the same centre: {100, 50, 80, 20}
      // gives {80, 40, 120, 40}.
      const stMenuRect spot{r.x - r.w / 4, r.y - r.h / 2, 3 * r.w / 2, 2 * r.h};
      DF_MDRAW_DrawSpot(&spot, c, 0);
      break;
    }
    case 13:
      DF_MDRAW_DrawStrSelFixRE(&r, c, 0);
      if (w->flags & (MWINEX_MARK_A | MWINEX_MARK_B)) {
        kick_alpha(0x48, 0);
        const stMenuRect mark{r.x + 271, r.y + 1, 20, 20};
        // The texture rect holds two corners, not a size: 186 to 206 is the 20 pixels of the mark.
        // MARK_A wins if both flags are set.
        const stMenuRect uv = (w->flags & MWINEX_MARK_A) ? stMenuRect{186, 34, 206, 54} : stMenuRect{0, 160, 20, 180};
        DF_MDRAW_DrawTexSpriteI(1004, &mark, &uv, &plain, 0);
      }
      break;
    case 14: {
      // Changes the blend register for the sprite, replacing the window's own setting that
      // __WindowEx_Draw had sent.
      kick_alpha(0x44, 0);
      const stMenuRect uv{43, 29, 57, 45};
      DF_MDRAW_DrawTexSpriteI(1001, &r, &uv, &plain, 0);
      if (w->flags & MWINEX_MARK_A) {
        kick_alpha(0x48, 0);
        const stMenuRect uv2{192, 56, 206, 72};
        DF_MDRAW_DrawTexSpriteI(1004, &r, &uv2, &plain, 0);
      }
      break;
    }
    case 15:
      DF_MDRAW_DrawSimpleLabelL(&r, c, 0);
      break;
    case 30:
    case 31:
      DF_MDRAW_DrawReport1(&r, c, 0, w->style - 30);
      break;
    case 32:
    case 33:
      DF_MDRAW_DrawReport2(&r, c, 0, w->style - 32);
      break;
    case 34:
    case 35:
      DF_MDRAW_DrawGeneBoard(&r, c);
      break;
    case 36:
      DF_MDRAW_DrawLightCursor(&r, c, 0);
      break;
    case 37: {
      const stMenuRect spot{r.x - r.w / 4, r.y - r.h / 2, 3 * r.w / 2, 2 * r.h};
      DF_MDRAW_DrawSpot(&spot, c, 0);
      break;
    }
    default:
      break;  // no frame
  }
}

bool has_text_style(int s) { return s == 3 || s == 13 || (s >= 30 && s <= 35); }

void draw_text(const StMWindow* w, const stMenuRect& r) {
  if (!w->text || !has_text_style(w->style)) return;
  stMFontAttr f;
  std::memset(&f, 0, sizeof f);
  const bool plain = w->style == 3 || w->style == 13 || w->style == 35;
  DF_MFONT_SetFontAttr(&f, plain ? 2 : 3);
  // Must follow DF_MFONT_SetFontAttr, which fills in the flags this clears the shadow from.
  if (plain) f.flags &= ~uint32_t(MFONT_SHADOW);
  int dx = w->textX, dy = w->textY;
  // Styles 30-33 have a fixed text place, so WindowEx_SetStringPos has an effect only for styles
  // 3, 13, 34 and 35.
  if (w->style == 30 || w->style == 31) dx = 8, dy = 17;
  else if (w->style == 32 || w->style == 33) dx = 20, dy = 17;
  f.x = int16_t(r.x + dx);
  f.y = int16_t(r.y + dy);
  const bool dim = w->flags & MWINEX_DIM_TEXT;
  f.r = uint8_t(dim ? 96 : 140);
  f.g = f.b = uint8_t(dim ? 96 : 146);
  // Uses the fade alpha directly, so the text does not pulse with its frame.
  f.a = uint8_t(w->alpha.value);
  f.text = w->text;
  DF_MFONT_Draw(&f, 0);
}

// Zero frames jumps to the target at once; any other count starts a glide.
void move_to(stMobj* window, const stMenuRect& target, int frames) {
  StMWindow* w = win_of(window);
  if (frames == 0) MoverRect_SetValue(&w->rect, &target);
  else MoverRect_Move(&w->rect, &target, frames);
}

}  // namespace

MObjClassInfo StMWindow_s_ClassInfo = make_class();

void StMWindow_InitClassInfo(MObjClassInfo* info) {
  info->play = __WindowEx_Play;
  info->draw = __WindowEx_Draw;
  info->fadeIn = WindowEx_SetFadeIn;
  info->fadeOut = WindowEx_SetFadeOut;
}

// A null rect gives an empty one and a null colour the neutral 0x80808080.
stMobj* WindowEx_New(stMobj* parent, int style, const stMenuRect* rect, const uint32_t* colour) {
  return make_window(parent, style, rect ? *rect : stMenuRect{}, colour ? *colour : k_white, 0x44, 0);
}

stMobj* WindowEx_NewFromLayout(stMobj* parent, int style, const _LO_HEADER* layout, const char* name) {
  LoLayoutData p{};
  DF_LO_GetLayoutData(layout, name, 0, &p);
  uint32_t colour;
  std::memcpy(&colour, p.colour, sizeof colour);
  // Packs four two-bit blend selectors into the low register word: 0, 1, 0, 1 gives 4 + 64 = 0x44,
  // the value WindowEx_New uses.
  const uint32_t lo = uint32_t(p.blend[0] | p.blend[1] << 2 | p.blend[2] << 4 | p.blend[3] << 6);
  // A style of 0 means the style stored in the layout part.
  return make_window(parent, style ? style : int(p.unit[0]), {p.x, p.y, p.w, p.h}, colour, lo, p.fix);
}

void WindowEx_Delete(stMobj* window) {
  if (window) MobjRequestDelete(window);
}

// Restarts from alpha 0 even if the window is already visible, so calling it on a shown window
// makes it vanish and return.
void WindowEx_SetFadeIn(stMobj* window) {
  if (!window) return;
  StMWindow* w = win_of(window);
  MoverI_SetValue(&w->alpha, 0);
  MoverI_Move(&w->alpha, k_fullAlpha, k_fadeFrames);
  window->state = MOBJ_FADE_IN;
}

// Starts from the current alpha, so a fade-in that is cut short turns back without a jump.
void WindowEx_SetFadeOut(stMobj* window) {
  if (!window) return;
  MoverI_Move(&win_of(window)->alpha, 0, k_fadeFrames);
  window->state = MOBJ_FADE_OUT;
}

void WindowEx_Move(stMobj* window, const stMenuRect* rect, int frames) {
  if (window && rect) move_to(window, *rect, frames);
}

void WindowEx_MovePos(stMobj* window, const stMenuIVec2* point, int frames) {
  if (!window || !point) return;
  const stMenuRect& r = cur_rect(win_of(window));
  // The size is the current one, so a resize still under way stops at the size it has reached.
  move_to(window, {point->x, point->y, r.w, r.h}, frames);
}

void WindowEx_MoveAddPos(stMobj* window, const stMenuIVec2* delta, int frames) {
  if (!window || !delta) return;
  const stMenuRect& r = cur_rect(win_of(window));
  // The delta counts from where the window is now, not from its glide target: at x 40 on the way
  // to 100, a delta of 10 leads to 50.
  move_to(window, {r.x + delta->x, r.y + delta->y, r.w, r.h}, frames);
}

// Returns 0 and leaves the window as it was when the part is not found.
int WindowEx_MoveToLayout(stMobj* window, const _LO_HEADER* layout, const char* name, int frames) {
  LoLayoutData p{};
  if (!window || !DF_LO_GetLayoutData(layout, name, 0, &p)) return 0;
  move_to(window, {p.x, p.y, p.w, p.h}, frames);
  return 1;
}

void WindowEx_ResetRect(stMobj* window, int frames) {
  if (window) move_to(window, win_of(window)->baseRect, frames);
}

int WindowEx_IsMoving(stMobj* window) { return window && win_of(window)->rect.frames != 0; }

void WindowEx_SetCurMoveCount(stMobj* window, int n) {
  if (window) win_of(window)->rect.counter = n;
}

void WindowEx_GetRect(stMobj* window, stMenuRect* out) {
  if (!out) return;
  *out = window ? cur_rect(win_of(window)) : stMenuRect{};
}

void WindowEx_SetString(stMobj* window, const char* text) {
  if (window) win_of(window)->text = text;
}

void WindowEx_SetStringPos(stMobj* window, int x, int y) {
  if (!window) return;
  win_of(window)->textX = int16_t(x);
  win_of(window)->textY = int16_t(y);
}

void WindowEx_SetColor(stMobj* window, const uint32_t* colour) {
  if (window && colour) win_of(window)->colour = *colour;
}

void WindowEx_SetAlphaReg(stMobj* window, uint32_t low, uint32_t high) {
  if (!window) return;
  win_of(window)->alphaReg[0] = low;
  win_of(window)->alphaReg[1] = high;
}

// Replaces the whole flag word, so a pulsing window stops pulsing unless MWINEX_BLINK is included.
void WindowEx_SetFlag(stMobj* window, uint32_t flags) {
  if (window) win_of(window)->flags = flags;
}

uint32_t WindowEx_GetFlag(stMobj* window) { return window ? win_of(window)->flags : 0; }

void WindowEx_BlinkBegin(stMobj* window) {
  if (window) win_of(window)->flags |= MWINEX_BLINK;
}

// The blink counter is not reset, so the window stays at the brightness the pulse had reached.
void WindowEx_BlinkEnd(stMobj* window) {
  if (window) win_of(window)->flags &= ~uint32_t(MWINEX_BLINK);
}

void __WindowEx_Play(stMobj* obj) {
  StMWindow* w = win_of(obj);
  MoverI_Update(&w->alpha);
  MoverRect_Update(&w->rect);
  if (w->flags & MWINEX_BLINK) ++w->blink;
  const bool alphaMoves = w->alpha.frames != 0, rectMoves = w->rect.frames != 0;
  // A fade-in waits for the glide to end as well before becoming stable; a fade-out finishes on
  // alpha alone, even in mid-glide.
  if (obj->state == MOBJ_FADE_IN && !alphaMoves && !rectMoves) obj->state = MOBJ_STABLE;
  else if (obj->state == MOBJ_FADE_OUT && !alphaMoves) obj->state = MOBJ_FINISHED;
}

void __WindowEx_Draw(stMobj* obj) {
  const StMWindow* w = win_of(obj);
  // Scales the colour's own alpha by the fade: 128 at fade value 64 gives 64.
  int a = int(w->colour >> 24) * w->alpha.value / k_fullAlpha;
  if (MenuMng.helpMode == 1 && !(obj->flags & MOBJ_KEEP_ALPHA)) a /= 2;
  // The pulse: a window that never blinked draws at 243/256.
  const int r = (255 - w->blink) % 63;
  // A triangle over r 0-62: it falls from 255 to 131 at r 31, then climbs from 129 to 249, so the
  // pulse never goes below about half strength.
  const int f = r < 32 ? 255 - 4 * r : (4 * r) % 256 + 1;
  a = a * f / 256;
  const uint32_t c = with_alpha(w->colour, uint32_t(a));
  // Sent before the frame, because some styles set their own blend partway through drawing.
  kick_alpha(w->alphaReg[0], w->alphaReg[1]);
  const stMenuRect rect = cur_rect(w);
  draw_frame(w, rect, &c);
  draw_text(w, rect);
}
