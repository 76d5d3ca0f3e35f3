/*
 * Runs the menus' single modal window as a small state machine whose whole state is the global
 * DlgMng. DF_MDIALOG_Open fills it and sets step to step_opening; DF_MDIALOG_Play then calls the
 * current step once per call, which leads to step_stable, and from there close_now starts
 * step_closing. The last step leaves the outcome in state for DF_MDIALOG_Sync and clears kind,
 * which lets the next dialog open. Drawing only reads the record, so it can be skipped without
 * holding up the sequence. Buy and sell dialogs also carry a shop record, acted on when confirmed
 * and freed at the end.
 */
#include "src/menu/mdialog.h"

#include <cstdio>
#include <cstring>

#include "src/lib/pad.h"
#include "src/main/gamedata.h"
#include "src/menu/m_rk.h"
#include "src/menu/mdraw.h"
#include "src/menu/mdraw_gif.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmm.h"
#include "src/menu/mpad.h"
#include "src/menu/mpart.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"

stDlgMng DlgMng;

namespace {

constexpr uint32_t TEX_DIALOG = 1012;

uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24;
}

void voice(int id) { g_menuSnd.voice_call(id, 127); }

bool question(int kind) { return kind == 2 || kind == 6 || kind == 7 || kind == 9; }

uint32_t title_id(int kind) {
  switch (kind) {
    case 1: return 100010;
    case 2: case 9: return 100011;
    case 3: return 100012;
    case 4: return 100013;
    case 5: return 100014;
    default: return 0;
  }
}

// The window a text needs, centred across the screen and placed by placement.
stMenuRect __CalcRectFormText(int kind, const char* text, int placement) {
  // With 20 columns and 2 lines, kind 2 gives h = 36 + 69 = 105 and w = 244 + 36 = 280, so
  // placement 0 puts the window at (180, 172).
  const int c = DF_MFONT_GetWidth(text);
  const int l = DF_MFONT_GetHeight(text);
  int h = 18 * l + (kind == 2 || kind == 9 ? 69 : 41);
  if (h < 59) h = 59;
  if (h > 400) h = 400;
  const int text_w = 9 * c > 244 ? 9 * c : 244;
  // The fixed 360 of kind 9 meets the general formula at 36 columns, 324 + 36, so the width does
  // not jump there.
  const int w = kind == 9 && c < 36 ? 360 : (text_w < 564 ? text_w : 564) + 36;
  int y;
  switch (placement) {
    case 0: y = 224 - h / 2; break;
    case 1: y = 34; break;
    case 2: y = 400 - h; break;
    case 3: y = 224; break;
    default: y = 0; break;
  }
  return {320 - w / 2, y, w, h};
}

void step_opening();
void step_stable();
void step_closing();

void close_now() {
  stDlgMng& d = DlgMng;
  // Closing starts from the rectangle shown now rather than from target, since DF_MDIALOG_Set
  // moves current alone.
  d.from = d.current;
  DF_MFUNC_GetFadeOutRect(&d.target, &d.current);
  d.counter = 0;
  d.state = MDLG_CLOSING;
  d.step = step_closing;
  Pad_ClearData();
}

// The bought part: credits lowered with 32-bit wrap, the part recorded as owned.
void __Buy(const MDlgShopRec& s) {
  Game_SetMoney(s.player, int32_t(uint32_t(Game_GetMoney(s.player)) - uint32_t(s.price)));
  DF_MPART_BuyQv(s.player, s.part, s.slot, 1);
}

// The sold part: credits raised up to the cap, the part taken off every mech that no longer may
// carry it, and the removals' side effects noted in the result bits.
void __Sell(MDlgShopRec& s) {
  // Summed in 64 bits so that the cap is applied before the value is narrowed; a 32-bit sum could
  // overflow first.
  int64_t credits = int64_t(Game_GetMoney(s.player)) + s.price;
  if (credits > MDLG_CREDITS_CAP) credits = MDLG_CREDITS_CAP;
  Game_SetMoney(s.player, int32_t(credits));
  // Stock is reduced first because the count read in the loop below has to be the one after the
  // sale.
  DF_MPART_SellQv(s.player, s.part, s.slot);
  const bool back = s.part >= 10000 && s.part <= 10999;
  if (s.player < 0 || s.player > 1) return;  // only two players have menu mechs
  for (int i = 0; i < 3; ++i) {
    stMenuRK* mech = M_RKp[s.player * 3 + i].get();
    if (!mech || !DF_M_RK_IsEquipPart3(mech, s.part)) continue;
    const int alt = s.slot == 11;
    if (back) {
      // A back part stays mounted while the count for this slot is not zero; other parts skip this
      // test.
      if (DF_MPART_GetPartCountQv(0, s.player, s.part, s.slot) != 0) continue;
      // Slot 11 means the left back, unless the mech's M_RK_EQ_WEAPON_BACK flag is set, in which
      // case the right back is compared.
      const int left = alt && !(mech->eqFlags & M_RK_EQ_WEAPON_BACK);
      if (mech->partNo[left ? M_RK_LBACK : M_RK_RBACK] != s.part) continue;
    }
    const int r = DF_M_RK_RemovePart(mech, s.part, alt);
    if (r & 0x4) s.result |= 1u << (11 + i);
    // The mask keeps the shift count within 0 to 31 whatever slot holds.
    if (r & 0x200) s.result |= 1u << ((8 + mech->slot) & 31);
  }
}

void step_opening() {
  stDlgMng& d = DlgMng;
  // Counts 1 to 3 interpolate; the fourth call lands on the exact target and hands over to
  // step_stable.
  ++d.counter;
  if (d.counter <= 3) {
    DF_MFUNC_CalcInterRect(&d.current, &d.from, &d.target, d.counter, 3);
    return;
  }
  d.current = d.target;
  d.state = MDLG_STABLE;
  d.step = step_stable;
  d.counter = 0;
}

void step_stable() {
  stDlgMng& d = DlgMng;
  // With the pad locked out the dialog stays until DF_MDIALOG_Close is called or the lock is
  // lifted.
  if (d.btnOff) return;
  const stMPad& pad = MPad[MPadUser & 1];
  const bool circle = pad.hold[MPAD_CIRCLE] == 1, cross = pad.hold[MPAD_CROSS] == 1;
  if (question(d.kind)) {
    if (circle) {
      voice(1003);
      // 255 is neither button, so step_closing maps it to MDLG_CLOSED.
      d.cursor = 255;
      close_now();
    } else if (cross) {
      voice(1002);
      // close_now must come first: it assigns state, and would wipe the MDLG_CONFIRMED bit added
      // below. The sum is 3 + 16 = 19 until step_closing replaces it.
      close_now();
      if (d.cursor == 0) {
        if (MDlgShopRec* s = d.shop.get()) {
          if (d.kind == 7) __Buy(*s);
          if (d.kind == 6) __Sell(*s);
        }
        d.state += MDLG_CONFIRMED;
      }
    } else if (pad.repeat[0] & (1u << MPAD_LEFT | 1u << MPAD_RIGHT)) {
      voice(1001);
      d.cursor = uint8_t(1 - d.cursor);
    }
  } else if (d.kind == 3) {
    // Kind 3 ignores cross; the plain kinds below close on either button.
    if (circle) {
      voice(1003);
      close_now();
    }
  } else if (cross) {
    voice(1002);
    close_now();
  } else if (circle) {
    voice(1003);
    close_now();
  }
}

void step_closing() {
  stDlgMng& d = DlgMng;
  ++d.counter;
  if (d.counter <= 3) {
    DF_MFUNC_CalcInterRect(&d.current, &d.from, &d.target, d.counter, 3);
    return;
  }
  d.current = d.target;
  const int by_cursor = d.cursor == 0 ? MDLG_FIRST : d.cursor == 1 ? MDLG_SECOND : MDLG_CLOSED;
  if (d.kind == 2 || d.kind == 9) {
    d.state = by_cursor;
  } else if (d.kind == 6 || d.kind == 7) {
    d.state = by_cursor;
    if (MDlgShopRec* s = d.shop.get()) {
      // result is added to the button's value: a confirmed sale with bit 11 set ends as 20 + 2048
      // = 2068. __Sell only ORs bits into it, so the caller has to hand the record over with it
      // cleared.
      if (d.kind == 6) d.state += int32_t(s->result);
      DF_MMM_Free(2, s);
    }
    d.shop = nullptr;
  } else {
    d.state = MDLG_CLOSED;
  }
  // state keeps its final value for polling; kind 0 is what frees the dialog for another open.
  d.kind = 0;
  d.step = nullptr;
}

// ---- drawing ----

void font_colour(stMFontAttr& a, uint32_t c) {
  a.r = uint8_t(c);
  a.g = uint8_t(c >> 8);
  a.b = uint8_t(c >> 16);
  a.a = uint8_t(c >> 24);
}

void draw_text(stMFontAttr& a, const char* text, int x, int y) {
  a.text = text ? text : "";
  a.x = int16_t(x);
  a.y = int16_t(y);
  DF_MFONT_Draw(&a, 0);
}

// A decimal amount right-aligned in nine glyph cells after the 160-pixel label column.
void draw_amount(stMFontAttr& a, int32_t v, int x, int y) {
  static char buf[16];  // the font keeps a 32-bit pointer to its text
  std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(v));
  const int digits = int(std::strlen(buf));
  // 1500 has four digits, so it starts five empty cells in, at x + 160 + 90.
  draw_text(a, buf, x + 160 + (9 - digits) * 18, y);
}

void mdlg_draw_shop(const MDlgShopRec& s, int kind, int e) {
  stMFontAttr a;
  std::memset(&a, 0, sizeof a);
  a.flags = MFONT_SJIS | MFONT_SHADOW;
  DF_MFONT_SetFontAttr(&a, 3);
  a.w = a.h = 18;
  a.adv = 18;
  a.lineH = 18;
  font_colour(a, rgba(0x90, 0x90, 0x90, uint32_t(e)));
  const int x = s.x, y = s.y;
  draw_text(a, s.name.get(), x, y);
  draw_amount(a, s.price, x, y);
  draw_text(a, s.text2.get(), x, y + 18);
  draw_amount(a, s.amount, x, y + 18);
  if (kind == 6) {
    draw_text(a, s.text3.get(), x, y + 36);
    for (int i = 0; i < 3; ++i) draw_text(a, s.extra[i].get(), x + 124 + 72 * i, y + 36);
  }
}

// The colours come with alpha 0 because the blink alpha is OR-ed into the top byte; other alpha
// bits would mix with it.
void mdlg_draw_buttons(const uint32_t ids[2], const int xs[2], uint32_t first_rgb, int e) {
  const stDlgMng& d = DlgMng;
  const uint32_t rgb[2] = {first_rgb, rgba(112, 170, 175, 0)};
  const int y = d.current.y + d.current.h - 28;
  for (int i = 0; i < 2; ++i) {
    stMFontAttr a;
    std::memset(&a, 0, sizeof a);
    DF_MFONT_SetFontAttr(&a, 4);
    a.w = 20;
    a.h = 14;
    a.adv = 20;
    a.lineH = 14;
    a.spaceAdv = a.narrowW = 8;
    const uint32_t c = d.cursor == i ? rgb[i] | uint32_t(DF_MFUNC_GetBlinkAlpha() * e / 128 & 0xFF) << 24
                                     : rgba(0x80, 0x80, 0x80, uint32_t(e * 90 / 128));
    font_colour(a, c);
    DF_MDRAW_KickReg(uint32_t(mdgif::R_ALPHA_1), 0, 0x48, 0);
    draw_text(a, DF_MSTR_GetName(MenuMng.language, 0, ids[i]), xs[i], y);
  }
}

}  // namespace

void DF_MDIALOG_Init() { std::memset(&DlgMng, 0, sizeof DlgMng); }

int DF_MDIALOG_Open(int kind, const char* text, const stMenuRect* rect, int tx, int ty, int placement, int cursor,
                    int flags) {
  stDlgMng& d = DlgMng;
  // A dialog that is still closing counts as open, so the caller has to try again after it ends.
  if (d.kind != 0) return 0;
  d.kind = kind;
  // Kept as a pointer and read again on each draw: the text must outlive the dialog.
  d.text = text;
  d.placement = uint8_t(placement);
  d.btnOff = uint8_t(flags & 1);
  const uint32_t title = title_id(kind);
  d.title = title ? DF_MSTR_GetName(MenuMng.language, 0, title) : nullptr;
  d.target = rect ? *rect : __CalcRectFormText(kind, text, placement);
  DF_MFUNC_GetFadeInRect(&d.from, &d.target);
  d.current = d.from;
  const int c = DF_MFONT_GetWidth(text);
  // Zero or less centres the text by its column count: 20 columns in a 280-pixel window at 180
  // give 180 + (280 - 180) / 2 = 230.
  d.textX = int16_t(tx > 0 ? tx : d.target.x + (d.target.w - 9 * c) / 2);
  d.textY = int16_t(ty > 0 ? ty : d.target.y + 25);
  d.cursor = uint8_t(cursor);
  d.state = MDLG_OPENING;
  d.step = step_opening;
  d.counter = 0;
  voice(kind == 5 ? 1014 : 1011);
  return 1;
}

void DF_MDIALOG_Set(const char* text, int placement) {
  stDlgMng& d = DlgMng;
  if (d.state != MDLG_STABLE) return;
  d.text = text;
  d.placement = uint8_t(placement);
  d.current = __CalcRectFormText(d.kind, text, placement);
  d.titleX = int16_t(d.current.x + 8);
  d.titleY = int16_t(d.current.y + 5);
  d.textX = int16_t(d.current.x + 18);
  d.textY = int16_t(d.current.y + 25);
}

void DF_MDIALOG_Close() {
  if (DlgMng.state != MDLG_STABLE) return;
  close_now();
}

void DF_MDIALOG_SetBtnOff(int flag) { DlgMng.btnOff = uint8_t(flag); }

void DF_MDIALOG_Play() {
  if (DlgMng.kind != 0 && DlgMng.step) DlgMng.step.get()();
}

int DF_MDIALOG_Sync() { return DlgMng.state; }

int DF_MDIALOG_IsPlay() {
  const int s = DlgMng.state;
  return s == MDLG_OPENING || s == MDLG_STABLE || s == MDLG_CLOSING;
}

int DF_MDIALOG_Type() { return DlgMng.kind; }

void DF_MDIALOG_MakeVu1Paket() {}

void DF_MDIALOG_Draw() {
  const stDlgMng& d = DlgMng;
  if (d.kind == 0) return;
  // Masking lets a confirmed close, state 19, fade like a plain one. e then runs 0, 42, 85, 128
  // while opening and 128, 86, 43, 0 while closing.
  const int phase = d.state & ~MDLG_CONFIRMED;
  int e = 128;
  if (phase == MDLG_OPENING) e = 128 * d.counter / 3;
  if (phase == MDLG_CLOSING) e = 128 - 128 * d.counter / 3;
  DF_MDRAW_KickReg(uint32_t(mdgif::R_TEST_1), 0, 0x30003, 0);
  DF_MDRAW_KickReg(uint32_t(mdgif::R_ALPHA_1), 0, 0x44, 0);
  const stMenuRect& r = d.current;
  const uint32_t frame = rgba(0x50, 0x50, 0x50, 0x64);
  DF_MDIALOG_DrawDialogWnd(&r, &frame);

  stMFontAttr a;
  std::memset(&a, 0, sizeof a);
  a.flags = MFONT_NO_SHADOW;
  DF_MFONT_SetFontAttr(&a, 0);
  a.h = int16_t(10 * e / 128);
  font_colour(a, rgba(0x65, 0x65, 0x65, uint32_t(e)));
  if (d.title) draw_text(a, d.title.get(), r.x + 8, r.y + 5 + 5 * (128 - e) / 128);

  const MDrawPrimVertex line[2] = {{r.x + 8, r.y + 14, 0, 0}, {r.x + r.w - 8, r.y + 14, 0, 0}};
  const uint32_t grey = rgba(0x49, 0x49, 0x49, uint32_t(e));
  const uint32_t line_colours[2] = {grey, grey};
  DF_MDRAW_DrawPrim(2, 2, line, line_colours, 1.0f, 1);

  std::memset(&a, 0, sizeof a);
  a.flags = MFONT_SJIS | MFONT_SHADOW | MFONT_HALF;
  DF_MFONT_SetFontAttr(&a, 6);
  a.w = 18;
  // The height shrinks with e while y moves down by half the loss, so a line opens and closes
  // about its own middle.
  a.h = int16_t(18 * e / 128);
  a.adv = 18;
  a.lineH = 18;
  a.spaceAdv = a.narrowW = 10;
  font_colour(a, rgba(0x7D, 0x91, 0x9B, uint32_t(e)));
  draw_text(a, d.text.get(), d.textX, d.textY + 9 * (128 - e) / 128);

  if ((d.kind == 6 || d.kind == 7) && d.shop) mdlg_draw_shop(*d.shop.get(), d.kind, e);
  if (d.kind == 2 || d.kind == 6 || d.kind == 7) {
    static const uint32_t ids[2] = {103170, 103171};
    static const int xs[2] = {220, 300};
    mdlg_draw_buttons(ids, xs, rgba(208, 100, 90, 0), e);
  } else if (d.kind == 9) {
    static const uint32_t ids[2] = {103172, 103173};
    static const int xs[2] = {160, 340};
    mdlg_draw_buttons(ids, xs, rgba(112, 170, 175, 0), e);
  }
}

void DF_MDIALOG_DrawDialogWnd(const stMenuRect* rect, const uint32_t* colour) {
  if (!rect) return;
  stMenuTexHead head;
  if (!MenuTex_StandbyTexture(TEX_DIALOG, &head)) return;
  const int w = rect->w, h = rect->h;
  // The three parts add up to the full width in either case: 11 pixels split into 5, 0 and 6.
  const int cols[3] = {w > 15 ? 8 : w / 2, w > 15 ? w - 16 : 0, w > 15 ? 8 : (w + 1) / 2};
  const int rows[3] = {h > 15 ? 8 : h / 2, h > 15 ? h - 16 : 0, h > 15 ? 8 : (h + 1) / 2};
  static const int us[3] = {2, 6, 250}, uw[3] = {4, 244, 4};
  static const int vs[3] = {2, 6, 74}, vh[3] = {4, 68, 4};
  int y = rect->y;
  for (int r = 0; r < 3; ++r) {
    int x = rect->x;
    for (int c = 0; c < 3; ++c) {
      if (cols[c] > 0 && rows[r] > 0) {
        if (r == 1 && c == 1) {
          // The centre keeps the texture's scale downwards: bands of at most 68 rows.
          for (int top = 0; top < rows[1]; top += 68) {
            const int band = rows[1] - top < 68 ? rows[1] - top : 68;
            const stMenuRect dst{x, y + top, cols[1], band};
            // A rectangle used for texels holds right and bottom edges in w and h, not sizes. An
            // inner height of 89 draws bands of 68 and 21.
            const stMenuRect uv{6, 6, 250, 6 + band};
            DF_MDRAW_DrawTexSprite(&head, &dst, &uv, colour, 0);
          }
        } else {
          const stMenuRect dst{x, y, cols[c], rows[r]};
          const stMenuRect uv{us[c], vs[r], us[c] + uw[c], vs[r] + vh[r]};
          DF_MDRAW_DrawTexSprite(&head, &dst, &uv, colour, 0);
        }
      }
      x += cols[c];
    }
    y += rows[r];
  }
}
