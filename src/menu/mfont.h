// Menu font: text drawn from a text attribute record, either glyph by glyph from the Shift-JIS
// glyph pages of the font data block (each glyph staged, uploaded and drawn as one sprite) or in
// runs of sprites from a pre-laid texture atlas; inline control codes for line breaks, colour and
// alpha; measuring for layout.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int MFONT_TEXT_AREA = 512;
constexpr int MFONT_ATTRS = 9;

// Flags of a text attribute record.
enum : uint32_t {
  MFONT_SJIS = 0x1,        // the Shift-JIS glyph font
  MFONT_SHADOW = 0x100,    // drop shadow
  MFONT_FIXED = 0x200,     // texture font: no narrow characters
  MFONT_HALF = 0x400,      // glyph font: Latin, digits and the half-width set as half-width glyphs
  MFONT_NO_SHADOW = 0x800, // no default shadow
  MFONT_WIDE = 0x1000,     // a space and a narrow character take a full cell
};

struct stMFontAttr {
  int16_t x, y;       // pen, top of the line
  int16_t w, h;       // drawn size of one glyph or cell
  uint16_t adv;       // pen advance per glyph
  int16_t lineH;      // added to y by a line break
  uint8_t r, g, b, a;
  char textArea[MFONT_TEXT_AREA];  // callers may keep their text here
  gptr<const char> text;
  int32_t z;
  uint32_t flags;
  int8_t spaceAdv;
  int8_t narrowW;
  uint8_t attr;
  int8_t narrowLead;
  int32_t fadeStart, fadeEnd;
};
static_assert(sizeof(stMFontAttr) == 552);
static_assert(offsetof(stMFontAttr, text) == 528 && offsetof(stMFontAttr, flags) == 536 &&
              offsetof(stMFontAttr, fadeStart) == 544);

// Per attribute: width, height, advance, line height, space advance, narrow width.
struct MFontAttrRow {
  int16_t w, h, adv, lineH, spaceAdv, narrowW;
};
// Texture-font atlas cells per attribute (all zero: no atlas).
struct MFontInfo {
  int32_t u, v, cw, ch, perRow, unused, xo, yo;
};
extern const MFontInfo s_aFontInfo[MFONT_ATTRS];

constexpr int MFONT_RANGES = 10;
extern const uint16_t MFontTopTblIdx[MFONT_RANGES];
extern int32_t MFontTopIdx[MFONT_RANGES];
extern int32_t MFontInit;
extern uint8_t MFontBuff[512];

void DF_MFONT_Init();
void DF_MFONT_SetFontAttr(stMFontAttr* attr, int attribute);
// Draws the text; fade non-zero ramps the alpha between fadeStart and fadeEnd. The record is not
// changed.
void DF_MFONT_Draw(const stMFontAttr* attr, int fade);
// Characters on the longest line.
int DF_MFONT_GetWidth(const char* text);
// 1 + the line breaks; 0 for a null text.
int DF_MFONT_GetHeight(const char* text);
int DF_MFONT_GetCharCount(const char* text);
// Width in pixels with attribute's table row and the flags.
int DF_MFONT_GetStringWSize(const char* text, int attribute, uint32_t flags);

// 1 with the glyph index of the two-byte Shift-JIS code at sjis, 0 outside every range.
int __MFONT_SJIS2Offset(const unsigned char* sjis, int* index);
// A Latin byte's Shift-JIS code (hi << 8 | lo); 0 for a byte that is taken with the next one.
uint32_t __MFONT_Ascii2SJIS(unsigned char c);
// The font data block's first image has to be uploaded again before attribute 6 draws.
void DF_MFONT_InvalidateAttr6();
// Uploads the font data block's first image and CLUT where attribute 6 draws from.
void DF_MFONT_LoadAttr6Image();
