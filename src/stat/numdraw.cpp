/*
 * Draws text in the two HUD fonts by looking each character up in a glyph table and moving a pen
 * by the glyph's width. All number functions end in draw_number, which can give leading zeros a
 * colour of their own; that colour is module state set beforehand with
 * RKSTAT_SetDrawColor_AlphaDiv. The alphabet functions end in StatFont_DrawStringEx, which either
 * draws sprites or copies glyphs to the image chosen with StatFont_SetupLoadImage. Until such a
 * target is set, copy mode transfers nothing.
 */
#include "src/stat/numdraw.h"

#include <cstring>

#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"
#include "src/gfx/draw.h"
#include "src/gfx/libgs.h"

alignas(16) int32_t s_tblNumStrToUvwh__S__src_stat_numdraw[16][16][4];
alignas(16) uint8_t s_tblAbcStrToUvwh__S__src_stat_numdraw[2][57][4];

int32_t s_bZeroDrawColorUse;
int32_t s_vecDrawColor[4];
int32_t s_vecZeroDrawColor[4];
int32_t s_tbpLoadImage = -1, s_tbwLoadImage = -1;
const AbcBlitSt AbcBlit{20, 14656, 20};
uint64_t RK_FONT_TEXTURE[8];

namespace {

constexpr int NUM_STYLES = 16, NUM_GLYPHS = 16;

void set_colour(const int32_t c[4]) { GS_SetRGBA(c[0], c[1], c[2], c[3]); }

// Draws one sprite per character. With the zero colour on, "0070" shows its first two zeros in the
// zero colour and "70" in the normal one, while "000" stays in the zero colour throughout. Any
// glyph other than 0, the minus included, ends the leading run; a character outside the table only
// moves the pen.
void draw_number(int x, int y, const char* text, const int32_t (*table)[4], int count, int base, int advance) {
  if (!text || !table || count <= 0) return;
  bool leading = s_bZeroDrawColorUse == 1;
  bool inZero = false;
  for (const char* p = text; *p; ++p) {
    const int i = static_cast<unsigned char>(*p) - base;
    if (i < 0 || i >= count) {
      // Glyph 0's width even under a fixed advance.
      x = int(uint32_t(x) + uint32_t(table[0][2]));  // widths come from the disc: the pen wraps
      continue;
    }
    if (leading) {
      if (i == 0) {
        // The colour is sent once at the start of the run, not again for each zero.
        if (!inZero) set_colour(s_vecZeroDrawColor);
        inZero = true;
      } else {
        set_colour(s_vecDrawColor);
        leading = false;
      }
    }
    const int32_t* g = table[i];
    DF_RKSTAT_DrawSprite(x, y, float(g[0]), float(g[1]), g[2], g[3]);
    // An advance above 0 gives fixed spacing; 0 or less uses the glyph's own width. The sum is
    // unsigned because signed overflow would be undefined.
    x = int(uint32_t(x) + uint32_t(advance > 0 ? advance : g[2]));
  }
  // A text of nothing but zeros would otherwise leave the zero colour active for whatever is drawn
  // next.
  if (s_bZeroDrawColorUse == 1) set_colour(s_vecDrawColor);
}

const int32_t (*style_table(int style))[4] {
  // A style outside 0 to 15 gives a null table, for which draw_number draws nothing.
  return style >= 0 && style < NUM_STYLES ? s_tblNumStrToUvwh__S__src_stat_numdraw[style] : nullptr;
}

// Entry of the alphabet table for a character, -1 for characters the font skips.
int abc_entry(unsigned char c) {
  // Both cases share one set of letters: 'G' and 'g' are entry 6, and '7' is entry 33.
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '0' && c <= '9') return 26 + (c - '0');
  if (c == ' ') return ABC_SPACE;
  return -1;
}

// One glyph copied into the copy target, in a packet list of its own.
void copy_glyph(const uint8_t* g, int w, int dx, int dy, int dpsm, int sbp, int spsm) {
  yrbo_rq_tag(1, 0, RQ_TAG_HUD, 1, 1, 7);
  GS_NewList();
  GS_BitBlt(s_tbpLoadImage, s_tbwLoadImage, dpsm, dx, dy, sbp, 4, spsm, g[0], g[1], w, g[3]);
  GS_FlushList();
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

}  // namespace

void DF_RKSTAT_DrawNumber(int x, int y, const char* text, int style) {
  draw_number(x, y, text, style_table(style), NUM_GLYPHS, '0', 0);
}

void DF_RKSTAT_DrawNumberOffset(int x, int y, const char* text, int style, int advance) {
  draw_number(x, y, text, style_table(style), NUM_GLYPHS, '0', advance);
}

void DF_RKSTAT_DrawNumber2(int x, int y, const char* text, const int32_t (*table)[4], int count, int base) {
  draw_number(x, y, text, table, count, base, 0);
}

void DF_RKSTAT_DrawNumber2Offset(int x, int y, const char* text, const int32_t (*table)[4], int count, int base,
                                 int advance) {
  draw_number(x, y, text, table, count, base, advance);
}

void RKSTAT_SetDrawColor_AlphaDiv(int mode, const int32_t* colour, int divisor) {
  s_bZeroDrawColorUse = mode;
  // Any other mode clears both colours, so no old colour is left behind when the mode is switched
  // on again.
  if (mode != 1 || !colour) {
    std::memset(s_vecDrawColor, 0, sizeof s_vecDrawColor);
    std::memset(s_vecZeroDrawColor, 0, sizeof s_vecZeroDrawColor);
    return;
  }
  std::memcpy(s_vecDrawColor, colour, sizeof s_vecDrawColor);
  std::memcpy(s_vecZeroDrawColor, colour, sizeof s_vecZeroDrawColor);
  // The console's division: -1 or +1 for a zero divisor.
  const int32_t a = colour[3];
  // The zero colour differs from the normal one in alpha alone: alpha 128 with divisor 4 gives 32.
  // The zero divisor is handled apart because an integer division by 0 is undefined.
  s_vecZeroDrawColor[3] = divisor == 0 ? (a >= 0 ? -1 : 1) : a / divisor;
}

int StatFont_DrawString(int x, int y, int width, int height, const char* text, int flags) {
  return StatFont_DrawStringEx(x, y, width, height, text, flags, AbcBlit.dpsm, AbcBlit.sbp, AbcBlit.spsm);
}

// Lays down a background of the space glyph unless told not to, then aligns and draws the text.
// The height matters only for the sprite background; copied cells keep the height in the table.
int StatFont_DrawStringEx(int x, int y, int width, int height, const char* text, int flags, int dpsm, int sbp,
                          int spsm) {
  const uint8_t (*table)[4] = s_tblAbcStrToUvwh__S__src_stat_numdraw[flags & STATFONT_FIRST_TABLE ? 0 : 1];
  const bool copy = flags & STATFONT_COPY;
  // Copies need somewhere to go.
  const bool canCopy = s_tbpLoadImage >= 0 && s_tbwLoadImage >= 0;
  const uint8_t* space = table[ABC_SPACE];
  if (!(flags & STATFONT_NO_BACK)) {
    if (copy) {
      const int cell = space[2];
      // The test for a positive cell width also keeps the loop below from running for ever on an
      // empty table.
      if (canCopy && cell > 0) {
        int at = x;
        int left = width;
        // The box is tiled with whole cells and one cut cell: a width of 50 with 16-pixel cells
        // gives three cells and a rest of 2.
        for (; left >= cell; left -= cell, at += cell) copy_glyph(space, cell, at, y, dpsm, sbp, spsm);
        if (left > 0) copy_glyph(space, left, at, y, dpsm, sbp, spsm);
      }
    } else if (width > 0 && height > 0) {
      // A box of no size has no background.
      GS_DrawSpriteDP(x, y, width, height, space[0], space[1], space[0] + space[2], space[1] + space[3], 0);
    }
  }
  // A null text still gets its background, and the pen has not moved.
  if (!text) return x;
  int at = x;
  if (flags & (STATFONT_RIGHT | STATFONT_CENTRE)) {
    int total = 0;
    // Measured with the same skipping rule as the drawing loop below, so the alignment matches
    // what appears.
    for (const char* p = text; *p; ++p) {
      const int e = abc_entry(static_cast<unsigned char>(*p));
      if (e >= 0) total += table[e][2];
    }
    // For x = 10, width 100 and a text 60 wide, right alignment starts at 50 and centring at 30.
    // Right wins if both flags are set, and a text wider than the box starts to the left of x.
    at = flags & STATFONT_RIGHT ? x + width - total : x + (width - total) / 2;
  }
  for (const char* p = text; *p; ++p) {
    const int e = abc_entry(static_cast<unsigned char>(*p));
    if (e < 0) continue;
    const uint8_t* g = table[e];
    if (!copy) GS_DrawSprite(at, y, g[0], g[1], g[2], g[3]);
    else if (canCopy) copy_glyph(g, g[2], at, y, dpsm, sbp, spsm);
    // The pen moves even when copying has no target, so the returned end x is the same either way.
    at += g[2];
  }
  return at;
}

void StatFont_SetupLoadImage(int block, int width) {
  s_tbpLoadImage = block;
  s_tbwLoadImage = width;
}

// A negative block or width is what turns copying off in StatFont_DrawStringEx.
void StatFont_Init() { StatFont_SetupLoadImage(-1, -1); }

void DF_RKFONT_Init() {
  for (int i = 0; i < 5; ++i) RK_FONT_TEXTURE[i] = 0x8007ED0621413940ull;
  RK_FONT_TEXTURE[5] = 0x8007ED25E14139C0ull;
  RK_FONT_TEXTURE[6] = 0x8007EE059DB09980ull;
}

void DF_RKFONT_DrawLine(const int32_t* colour, int32_t* vertices) {
  // Both ends get the same depth, written into the caller's own array, so it cannot be constant
  // data.
  vertices[2] = vertices[6] = 0xFFFE0;
  vertices[3] = vertices[7] = 0;
  DF_Draw2DLine_Color(colour, vertices, 0x20004041);
}

void NumDraw_Reset() {
  // Mode 0 also zeroes both number colours. The two glyph tables are left alone, as they are
  // filled from the disc and not by this module.
  RKSTAT_SetDrawColor_AlphaDiv(0, nullptr, 1);
  StatFont_Init();
  std::memset(RK_FONT_TEXTURE, 0, sizeof RK_FONT_TEXTURE);
}
