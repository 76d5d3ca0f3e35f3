// The HUD's two bitmap fonts: the number font (16 styles of 16 glyphs, one sprite per character)
// and the alphabet font (sprites, or glyph copies into another GS image), and two small helpers.
//
// Data tables of this module that the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstdint>

// 16 styles x 16 glyphs {u, v, width, height}; glyph i stands for '0' + i (11 ';' is the minus).
extern int32_t s_tblNumStrToUvwh__S__src_stat_numdraw[16][16][4];
// Two tables of 57 glyphs {u, v, width, height}: 0-25 letters, 26-35 digits, 56 the space cell.
extern uint8_t s_tblAbcStrToUvwh__S__src_stat_numdraw[2][57][4];

constexpr int ABC_GLYPHS = 57;
constexpr int ABC_SPACE = 56;

// Alphabet text flags.
enum : int {
  STATFONT_RIGHT = 0x2,
  STATFONT_CENTRE = 0x4,
  STATFONT_FIRST_TABLE = 0x20,
  STATFONT_NO_BACK = 0x100,
  STATFONT_COPY = 0x200,
};

// Number colour mode: leading zeros in the zero colour.
extern int32_t s_bZeroDrawColorUse;
extern int32_t s_vecDrawColor[4];
extern int32_t s_vecZeroDrawColor[4];

// Copy target of the alphabet font: GS block and buffer width (64-pixel units), -1 none.
extern int32_t s_tbpLoadImage, s_tbwLoadImage;

// Destination format, source block (the font page) and source format of glyph copies.
struct AbcBlitSt {
  int32_t dpsm, sbp, spsm;
};
extern const AbcBlitSt AbcBlit;

// TEX0 values of the HUD font pages; 0-6 set at boot.
extern uint64_t RK_FONT_TEXTURE[8];

// ---- number font: positions in HUD coordinates, into the open GS list ----
void DF_RKSTAT_DrawNumber(int x, int y, const char* text, int style);
void DF_RKSTAT_DrawNumberOffset(int x, int y, const char* text, int style, int advance);
// A caller's table of count glyphs {u, v, width, height}; glyph i stands for base + i.
void DF_RKSTAT_DrawNumber2(int x, int y, const char* text, const int32_t (*table)[4], int count, int base);
void DF_RKSTAT_DrawNumber2Offset(int x, int y, const char* text, const int32_t (*table)[4], int count, int base,
                                 int advance);
// mode 1: normal colour = colour, zero colour = colour with alpha / divisor; other modes: off.
void RKSTAT_SetDrawColor_AlphaDiv(int mode, const int32_t* colour, int divisor);

// ---- alphabet font; returns the end x ----
// Sprite mode draws into the open GS list in its current colour; copy mode sends each glyph as
// a transfer of its own.
int StatFont_DrawString(int x, int y, int width, int height, const char* text, int flags);
int StatFont_DrawStringEx(int x, int y, int width, int height, const char* text, int flags, int dpsm, int sbp,
                          int spsm);
void StatFont_SetupLoadImage(int block, int width);
void StatFont_Init();

// ---- helpers ----
void DF_RKFONT_Init();
// vertices: two {x, y, z, w} in GS coordinates; their z and w are overwritten.
void DF_RKFONT_DrawLine(const int32_t* colour, int32_t* vertices);

// Everything back to its load state (tests).
void NumDraw_Reset();
