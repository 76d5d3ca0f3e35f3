// Synthetic timeline files for the timeline player: a header, an object table, position and
// colour tracks, 16-bit texts, and a font table with an embedded 16-bit font and its page
// texture (PSMT4 32 x 32 with a 16-colour CLUT).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TlPosKey {
  uint32_t time;
  float x, y, scale;
  uint8_t easing;
};
struct TlColourKey {
  uint32_t time;
  uint8_t r, g, b, a, easing;
};
struct TlObject {
  uint32_t start = 0, duration = 1000;
  std::u16string text = u"AB";
  std::vector<TlPosKey> pos = {{0, 0, 0, 1, 0}, {100000, 0, 0, 1, 0}};
  std::vector<TlColourKey> colour = {{0, 0x10, 0x20, 0x30, 0x40, 0}, {100000, 0x10, 0x20, 0x30, 0x40, 0}};
  uint32_t sprite = 0;
  uint32_t period = 0;
  float x = 320, y = 200;
  uint8_t align = 1;
  uint8_t font = 0;
  uint32_t typing_start = 0;
};
struct TlSpec {
  uint32_t header_size = 48;
  uint8_t mode = 0;
  std::vector<TlObject> objects;
  bool with_font = true;
  // The font's page holds the objects' characters drawn from the builder's glyph table, and the
  // glyphs point at their cells (see timeline_legible_font), instead of a pattern.
  bool legible = false;
};

// Where the builder put things (offsets from the file start).
struct TlLayout {
  uint32_t objtab, pos, colour, text, fonts, font, page;
  std::vector<uint32_t> text_at;  // each object's text, from the text block
};

// Glyphs of the embedded font: codes 0x20-0x7E and 0x3000, lead 1, width 8, trail 7; line
// height 16; glyph i has u0 = i / 128.
constexpr uint32_t TL_FONT_LINE = 16;

std::string timeline_build(const TlSpec& spec, TlLayout* layout = nullptr);
// The embedded font alone (16-bit text).
std::string timeline_font();
// A short timeline of `objects` text objects shown one after the other for `ms` each.
std::string timeline_short(int objects, uint32_t ms, const std::u16string& text, bool legible = false);

// The embedded font and its page texture for the characters of `text` (at most 19 distinct):
// each drawn 5 x 7 in a 6 x 8 cell of the 32 x 32 page (5 cells a row), white and opaque on
// transparent; glyphs of the other codes show the empty last cell. Same sizes as the pattern font.
std::string timeline_legible_font(const std::u16string& text);
std::string timeline_legible_page(const std::u16string& text);
