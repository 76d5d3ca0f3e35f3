#include "tests/support/synthetic_art.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>

#include "tests/support/game_files.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_data.h"
#include "tests/support/mmd_writer.h"
#include "tests/support/model_blocks.h"
#include "tests/support/tm2_builder.h"

namespace artfix {

namespace {

// The builder's own 5 x 7 glyphs: seven rows of five bits, the leftmost pixel in bit 4.
struct Glyph {
  char c;
  uint8_t row[7];
};
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}}, {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}}, {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}}, {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}}, {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}}, {'j', {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}}, {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}}, {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}}, {'p', {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}},
    {'q', {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01}}, {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}}, {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}}, {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'w', {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A}}, {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {'y', {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E}}, {'z', {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}}, {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {';', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}}, {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {'"', {0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}}, {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}}, {'&', {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'*', {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}}, {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}}, {'@', {0x0E, 0x11, 0x17, 0x15, 0x17, 0x10, 0x0E}},
    {'$', {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}}, {'[', {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}},
    {']', {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}}, {'~', {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00}},
    {'`', {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}}, {'|', {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}}, {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
    {'\\', {0x10, 0x10, 0x08, 0x04, 0x02, 0x01, 0x01}}, {' ', {0, 0, 0, 0, 0, 0, 0}},
};

const Glyph* find_glyph(char c) {
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return &g;
  return nullptr;
}

// ---- the glyph font (file 4010) ----

// Shapes of full-width characters that have no Latin glyph: the Greek capitals (the small letters
// are drawn with them), arrows and figures; anything else without a glyph is drawn as a box.
struct Shape {
  uint16_t code;
  uint8_t row[7];
};
constexpr Shape kShapes[] = {
    {0x839F, {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {0x83A0, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {0x83A1, {0x1F, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10}}, {0x83A2, {0x04, 0x0A, 0x0A, 0x11, 0x11, 0x11, 0x1F}},
    {0x83A3, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {0x83A4, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {0x83A5, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {0x83A6, {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x0E}},
    {0x83A7, {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {0x83A8, {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {0x83A9, {0x04, 0x0A, 0x0A, 0x11, 0x11, 0x11, 0x11}}, {0x83AA, {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {0x83AB, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}}, {0x83AC, {0x1F, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x1F}},
    {0x83AD, {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {0x83AE, {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}},
    {0x83AF, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {0x83B0, {0x1F, 0x10, 0x08, 0x04, 0x08, 0x10, 0x1F}},
    {0x83B1, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {0x83B2, {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {0x83B3, {0x04, 0x0E, 0x15, 0x15, 0x15, 0x0E, 0x04}}, {0x83B4, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {0x83B5, {0x15, 0x15, 0x15, 0x0E, 0x04, 0x04, 0x04}}, {0x83B6, {0x0E, 0x11, 0x11, 0x11, 0x0A, 0x0A, 0x1B}},
    {0x81AA, {0x04, 0x0E, 0x15, 0x04, 0x04, 0x04, 0x04}}, {0x81AB, {0x04, 0x04, 0x04, 0x04, 0x15, 0x0E, 0x04}},
    {0x81A9, {0x00, 0x04, 0x08, 0x1F, 0x08, 0x04, 0x00}}, {0x81A8, {0x00, 0x04, 0x02, 0x1F, 0x02, 0x04, 0x00}},
    {0x819B, {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {0x81A0, {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F}},
    {0x81A2, {0x04, 0x04, 0x0A, 0x0A, 0x11, 0x11, 0x1F}}, {0x819E, {0x04, 0x0A, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {0x81A4, {0x1F, 0x11, 0x11, 0x0A, 0x0A, 0x04, 0x04}}, {0x817E, {0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x00}},
    {0x817D, {0x04, 0x04, 0x1F, 0x04, 0x04, 0x00, 0x1F}}, {0x8182, {0x01, 0x1F, 0x02, 0x04, 0x1F, 0x08, 0x10}},
    {0x8185, {0x02, 0x04, 0x08, 0x04, 0x02, 0x00, 0x1F}}, {0x8186, {0x08, 0x04, 0x02, 0x04, 0x08, 0x00, 0x1F}},
    {0x8180, {0x04, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x04}}, {0x8163, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x15}},
    {0x8145, {0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00}}, {0x8140, {0, 0, 0, 0, 0, 0, 0}},
};
// Full-width characters drawn with the Latin glyph they look like.
struct Alias {
  uint16_t code;
  char c;
};
constexpr Alias kAliases[] = {
    {0x8148, '?'}, {0x8149, '!'}, {0x8195, '&'}, {0x8144, '.'},  {0x8143, ','}, {0x8151, '_'}, {0x815E, '/'},
    {0x815F, '\\'}, {0x8146, ':'}, {0x8147, ';'}, {0x8169, '('},  {0x816A, ')'}, {0x8175, '['}, {0x8176, ']'},
    {0x816F, '('}, {0x8170, ')'}, {0x8165, '`'}, {0x8166, '\''}, {0x8167, '"'}, {0x8168, '"'}, {0x817B, '+'},
    {0x817C, '-'}, {0x8181, '='}, {0x8183, '<'}, {0x8184, '>'},  {0x8196, '*'}, {0x8197, '@'}, {0x8190, '$'},
    {0x8193, '%'}, {0x8194, '#'}, {0x8160, '~'}, {0x818B, '\''}, {0x818C, '\''}, {0x818D, '"'},
};

// The 5 x 7 rows of a full-width character: its Latin letter or digit, its alias, its shape, or a
// box.
const uint8_t* sjis_rows(uint16_t code) {
  static constexpr uint8_t kBox[7] = {0x00, 0x1F, 0x11, 0x11, 0x11, 0x1F, 0x00};
  const int hi = code >> 8, lo = code & 0xFF;
  char latin = 0;
  if (hi == 0x82 && lo >= 0x4F && lo <= 0x58) latin = char('0' + lo - 0x4F);
  else if (hi == 0x82 && lo >= 0x60 && lo <= 0x79) latin = char('A' + lo - 0x60);
  else if (hi == 0x82 && lo >= 0x81 && lo <= 0x9A) latin = char('a' + lo - 0x81);
  for (const Alias& a : kAliases)
    if (a.code == code) latin = a.c;
  if (latin) return find_glyph(latin)->row;
  // The small Greek letters take the capitals' shapes.
  const uint16_t shape = code >= 0x83BF && code <= 0x83D6 ? uint16_t(code - 0x20) : code;
  for (const Shape& s : kShapes)
    if (s.code == shape) return s.row;
  return kBox;
}

// The full-width ranges of the glyph pages (first code, last code, glyph index of the first).
struct SjisRange {
  uint16_t first, last;
  int base;
};
constexpr SjisRange kSjisRanges[] = {{0x824F, 0x8258, 3212}, {0x8281, 0x829A, 3182}, {0x8260, 0x8279, 3152},
                                     {0x8754, 0x875D, 3222}, {0x8140, 0x81F4, 3303}, {0x83BF, 0x83D6, 3262},
                                     {0x839F, 0x83B6, 3232}};
int sjis_linear(uint16_t code) {
  const int hi = code >> 8, lo = code & 0xFF;
  return (hi - 0x81) * 188 + lo - 0x40 - (lo >= 0x80 ? 1 : 0);
}
const char* const kRoman[10] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"};

void put32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }

constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0x80) { return r | g << 8 | b << 16 | a << 24; }

// ---- the common menu textures ----

// The texture font: the glyph of each atlas index (letters, digits, then the punctuation in the
// order the menu font encodes it) in the cells of every text size, each size in its own band.
// (The fifth, a middle dot, has no glyph of ours: its cell stays empty.)
constexpr char kAtlasPunct[] = "?!&.\x01:/_+-@%#*()$=,';~\"[]";
struct AtlasBand {
  int v, cw, ch, per_row, end, narrow;
};
constexpr AtlasBand kBands[] = {{0, 28, 16, 9, 48, 8}, {48, 20, 14, 12, 118, 8}, {118, 16, 14, 16, 174, 6},
                                {174, 14, 12, 18, 210, 6}, {210, 12, 10, 21, 256, 6}};
// Drawn from the left part of their cell only, as wide as the font draws them.
bool narrow(char c) { return c == 'I' || c == '!' || c == ':' || c == ';' || c == '\'' || c == '(' || c == ')'; }

std::string font_atlas() {
  Canvas c(8, 8);
  c.palette(1, rgba(0x80, 0x80, 0x80));
  for (const AtlasBand& b : kBands)
    for (int i = 0; i < 36 + int(sizeof kAtlasPunct) - 1; ++i) {
      const int y = b.v + (i / b.per_row) * b.ch;
      if (y + b.ch > b.end) break;
      const char ch = i < 26 ? char('A' + i) : i < 36 ? char('0' + i - 26) : kAtlasPunct[i - 36];
      c.glyph((i % b.per_row) * b.cw + 1, y + 1, (narrow(ch) ? b.narrow : b.cw) - 2, b.ch - 2, ch, 1);
    }
  return c.menu_image();
}

// A plain board: a translucent panel with a lighter rim every 32 pixels, so that any piece of it
// a window frame takes shows the panel and its edges.
std::string board(uint32_t panel, uint32_t rim) {
  Canvas c(8, 8);
  c.palette(1, panel);
  c.palette(2, rim);
  c.fill(0, 0, 256, 256, 1);
  for (int y = 0; y < 256; y += 32)
    for (int x = 0; x < 256; x += 32) c.frame(x, y, 32, 32, 1, 2);
  return c.menu_image();
}

std::string solid(uint32_t colour) {
  Canvas c(8, 8);
  c.palette(1, colour);
  c.fill(0, 0, 256, 256, 1);
  return c.menu_image();
}

// The font data block: image 0 is the texture font of attribute 6 (the printable ASCII bytes in
// 10 x 20 cells, 25 a row) and, as the glyph font's texture, the place the glyphs are staged in;
// pages 16 and 17 hold the full-width digits, Latin and Greek letters and symbols, 18 x 18 each,
// 14 a band; page 18 the half-width set, 9 x 18 each, 28 a band. All share image 0's palette.
std::string font_data() {
  const uint32_t ink = rgba(0x80, 0x80, 0x80);
  Canvas ascii(8, 7);
  ascii.palette(1, ink);
  for (int b = 0x21; b <= 0x7E; ++b) {
    const int i = b - 0x21;
    ascii.glyph((i % 25) * 10 + 1, (i / 25) * 20 + 3, 8, 14, char(b), 1);
  }
  std::vector<Canvas> pages(3, Canvas(8, 8));
  for (Canvas& p : pages) p.palette(1, ink);
  for (const SjisRange& r : kSjisRanges)
    for (int code = r.first; code <= r.last; ++code) {
      if ((code & 0xFF) == 0x7F) continue;
      const int index = r.base + sjis_linear(uint16_t(code)) - sjis_linear(r.first);
      const int page = index / 196 - 16, k = index % 196;
      if (page < 0 || page > 1) continue;
      const int x = (k % 14) * 18, y = (k / 14) * 18;
      if (r.first == 0x8754) {
        const std::string roman = kRoman[code - r.first];
        const int w = 16 / int(roman.size());
        for (size_t c = 0; c < roman.size(); ++c) pages[size_t(page)].glyph(x + 1 + int(c) * w, y + 2, w - 1, 14, roman[c], 1);
        continue;
      }
      pages[size_t(page)].shape(x + 4, y + 2, 10, 14, sjis_rows(uint16_t(code)), 1);
    }
  // The half-width cells are drawn 8 wide from their 9 texels, which drops the cell's fifth
  // column: each glyph spans columns 1-7 with its middle column doubled across the fifth, so that
  // a stroke there (T, I, 1, the middle of M) keeps a pixel.
  for (int b = 0; b < 0x7E - 0x21 + 1; ++b) pages[2].glyph((b % 28) * 9 + 1, (b / 28) * 18 + 2, 7, 14, char(0x21 + b), 1);
  std::vector<std::optional<std::string>> entries(19);
  entries[0] = ascii.menu_image();
  for (int p = 0; p < 3; ++p) entries[size_t(16 + p)] = pages[size_t(p)].menu_image();
  return menufix::mdata_block(entries);
}

// ---- the logos and the title ----

// A full-screen logo: a coloured field with the program's name and a line under it.
std::string logo_image(int lw, int w, uint32_t field, uint32_t ink, const std::string& name, const std::string& line) {
  Canvas c(lw, 9);
  c.palette(1, field);
  c.palette(2, ink);
  c.fill(0, 0, w, 448, 1);
  const int scale = 8;
  if (!name.empty()) {
    const int x = (w - text_width(name) * scale) / 2;
    c.text(x, 150, name, scale, 2);
    c.fill(x, 220, text_width(name) * scale, 6, 2);
  }
  if (!line.empty()) c.text((w - text_width(line) * 2) / 2, 260, line, 2, 2);
  return c.menu_image();
}

std::string text_image(int lw, int lh, const std::string& s, int scale, uint32_t ink, uint32_t back = 0) {
  Canvas c(lw, lh);
  c.palette(1, back);
  c.palette(2, ink);
  c.fill(0, 0, c.width(), c.height(), 1);
  c.text(2, 2, s, scale, 2);
  return c.menu_image();
}

// Texture ids of the title bundle.
enum : uint32_t { T_BG = 4200, T_NAME, T_SHADOW, T_COPY, T_MENU, T_START, T_FLASH };
const char* const kTitleChoices[4] = {"NEW GAME", "CONTINUE", "OPTIONS", "VERSUS"};

std::string title_bundle() {
  Canvas bg(8, 8);
  bg.palette(1, rgba(0x10, 0x18, 0x40));
  bg.palette(2, rgba(0x20, 0x30, 0x70));
  bg.palette(3, rgba(0x60, 0x50, 0x20));
  bg.fill(0, 0, 256, 256, 1);
  for (int y = 0; y < 256; y += 32) bg.fill(0, y, 256, 12, 2);
  bg.fill(0, 200, 256, 4, 3);
  Canvas menu(8, 6);
  menu.palette(2, rgba(0x80, 0x80, 0x80));
  for (int i = 0; i < 4; ++i) menu.text(2, 16 * i + 2, kTitleChoices[i], 2, 2);
  Canvas flash(4, 4);
  flash.palette(1, rgba(0x80, 0x80, 0x60));
  flash.fill(7, 0, 2, 16, 1);
  flash.fill(0, 7, 16, 2, 1);
  return packed_file({{T_BG, bg.menu_image(), ""},
                      {T_NAME, text_image(9, 5, "VARKESH: TOLMIRRA", 3, rgba(0x80, 0x78, 0x30)), ""},
                      {T_SHADOW, text_image(9, 5, "VARKESH: TOLMIRRA", 3, rgba(0x00, 0x00, 0x00, 0x60)), ""},
                      {T_COPY, text_image(8, 4, "yrbo synthetic disc", 1, rgba(0x70, 0x70, 0x70)), ""},
                      {T_MENU, menu.menu_image(), ""},
                      {T_START, text_image(7, 4, "PRESS START", 1, rgba(0x80, 0x80, 0x80)), ""},
                      {T_FLASH, flash.menu_image(), ""}});
}

// ---- screen layouts ----

// A part of w x h at its item's place, drawn from (u0, v0)-(u1, v1) of a texture.
layoutfix::Part part(int w, int h, uint32_t tex, int u0, int v0, int u1, int v1) {
  layoutfix::Part p;
  p.x1 = w;
  p.y1 = h;
  p.tex = tex;
  const int32_t uv[4] = {u0, v0, u1, v1};
  std::memcpy(p.uv, uv, 16);
  return p;
}

// A record whose items each have a unit of one part.
struct ItemSpec {
  std::string name;
  int x, y;
  layoutfix::Part part;
};
layoutfix::Record record(const std::vector<ItemSpec>& items) {
  layoutfix::Record r;
  for (const ItemSpec& it : items) {
    r.items.push_back({it.name, int32_t(r.units.size()), it.x, it.y});
    layoutfix::Unit u;
    u.parts.push_back(it.part);
    r.units.push_back(u);
  }
  return r;
}

layoutfix::Record title_layout() {
  std::vector<ItemSpec> items = {
      {"BG", 0, 0, part(640, 448, T_BG, 0, 0, 256, 256)},
      {"flash", 440, 120, part(16, 16, T_FLASH, 0, 0, 16, 16)},
      {"logokage", 68, 124, part(512, 32 * 2, T_SHADOW, 0, 0, 512, 32)},
      {"logo", 64, 120, part(512, 32 * 2, T_NAME, 0, 0, 512, 32)},
      {"copyright", 192, 400, part(256, 16, T_COPY, 0, 0, 256, 16)},
      {"start", 256, 300, part(128, 16, T_START, 0, 0, 128, 16)},
  };
  for (int i = 0; i < 4; ++i)
    items.push_back({"menu" + std::to_string(i), 224, 260 + 28 * i, part(256, 16, T_MENU, 0, 16 * i, 256, 16 * i + 16)});
  return record(items);
}

// A text item: its font from the alignment code (3: the 16 x 14 texture font, 4: the 14 x 12 one,
// 0: the 18 x 18 glyph font).
layoutfix::Part text_part(uint32_t code) {
  layoutfix::Part p = part(200, 14, 0, 0, 0, 0, 0);
  p.w20 = code;
  return p;
}
// A value window: an extended window of the simple label style over its value's text.
layoutfix::Record with_window_style(layoutfix::Record r, const std::vector<std::string>& windows) {
  for (layoutfix::Item& it : r.items)
    for (const std::string& w : windows)
      if (it.name == w) r.units[size_t(it.unit)].value[0] = 1;
  return r;
}
layoutfix::Part window_part(int w, int h) {
  layoutfix::Part p = part(w, h, 0, 0, 0, 0, 0);
  p.colour = 0x60A08040u;  // a light blue-green frame, half covering
  return p;
}

// A menu's list: a board of height h under every row, a mark at its left and the row's text (the
// 16 x 14 texture font) centred on it, and the cursor, 2 pixels round the board, on the first row
// (the menu moves it by its row step).
layoutfix::Record list_layout(const std::string& board, const std::string& text, int rows, int x, int y, int step,
                              int h) {
  std::vector<ItemSpec> items;
  for (int i = 0; i < rows; ++i)
    items.push_back({board + std::to_string(i), x, y + step * i, part(240, h, 1001, 0, 0, 240, 22)});
  for (int i = 0; i < rows; ++i)
    items.push_back({"mark" + std::to_string(i), x + 6, y + step * i + (h - 14) / 2, part(14, 14, 1004, 0, 0, 14, 14)});
  for (int i = 0; i < rows; ++i)
    items.push_back({text + std::to_string(i), x + 30, y + step * i + (h - 12) / 2, text_part(3)});
  items.push_back({"cursor", x - 4, y - 2, part(248, h + 4, 1004, 0, 0, 248, 26)});
  return record(items);
}
// The garage's list, 7 rows, and the system screen's, 6 entries 28 pixels apart.
layoutfix::Record garage_layout() { return list_layout("ita_garage", "string_menu", 7, 60, 96, 24, 22); }
layoutfix::Record system_layout() { return list_layout("ita_system", "string", 6, 340, 110, 28, 24); }

// A game-data panel of the card list (the list moves each row 55 pixels down): its window, the
// pilot's label and name (in the glyph font: a pilot's name is full-width text), the points' label,
// value and unit, and the stopover mark.
layoutfix::Record card_panel_layout() {
  constexpr int kX = 40, kY = 64;
  return with_window_style(record({{"ita_0", kX, kY, window_part(560, 48)},
                                   {"koumoku_0", kX + 16, kY + 10, text_part(3)},
                                   {"name_0", kX + 130, kY + 8, text_part(0)},
                                   {"koumoku_7", kX + 16, kY + 28, text_part(3)},
                                   {"suuchi_1", kX + 250, kY + 28, text_part(3)},
                                   {"kigou_1", kX + 350, kY + 28, text_part(3)},
                                   {"info_0", kX + 480, kY + 14, part(16, 16, 1005, 0, 0, 16, 16)}}),
                           {"ita_0"});
}

// The arena screens' opponent frame: its panel at the foot of the page's right half, the mech's
// name on it and, on the result page, the labels over the points and ranks before and after the
// match, which the frame itself writes in two columns centred on x 400 and 544 (points at y 331,
// ranks at y 376).
layoutfix::Record arena_frame_layout() {
  return with_window_style(record({{"waku0", 336, 296, window_part(280, 104)},
                                   {"string0", 352, 300, text_part(3)},
                                   {"string3", 364, 316, text_part(3)},
                                   {"string4", 376, 358, text_part(3)},
                                   {"string5", 510, 316, text_part(3)},
                                   {"string6", 522, 358, text_part(3)}}),
                           {"waku0"});
}

// The help line's band.
layoutfix::Record help_layout() { return record({{"1g_help", 0, 406, part(640, 28, 1012, 0, 0, 256, 28)}}); }

// The option screen's rows: entries 0-5 a row each 49 pixels apart from y 42, the key
// configuration below them (the new game's proceed entry 30 lower still), and the surround mark.
constexpr int kOptRow0 = 42, kOptStep = 49, kOptX = 100;
int opt_row(int entry) { return kOptRow0 + kOptStep * entry; }

layoutfix::Record option_layout() {
  const char* const rows[7] = {"sound_0", "sound_1", "stereo2_0", "2sentaku_0", "2sentaku_1", "2sentaku_2", "key_0"};
  std::vector<ItemSpec> items;
  for (int i = 0; i < 7; ++i) items.push_back({rows[i], kOptX, opt_row(i), part(440, 40, 1001, 0, 0, 220, 20)});
  items.push_back({"dolby2_0", 560, opt_row(2) + 4, part(48, 32, 1005, 0, 0, 48, 32)});
  return record(items);
}

layoutfix::Record option_string_layout() {
  const int tx = 112, dy = 13;
  auto at = [&](int entry) { return opt_row(entry) + dy; };
  std::vector<ItemSpec> items = {
      {"parts20d_0", tx, at(0), text_part(3)},   {"parts20d_1", 500, at(0), text_part(3)},
      {"parts20d_2", tx, at(1), text_part(3)},   {"parts20d_3", 500, at(1), text_part(3)},
      {"parts20d_4", tx, at(2), text_part(3)},   {"parts20d_6", 300, at(2) + 1, text_part(4)},
      {"parts20d_7", tx, at(3), text_part(3)},   {"parts20d_8", 344, at(3), text_part(3)},
      {"parts20d_9", 424, at(3), text_part(3)},  {"parts20d_10", tx, at(4), text_part(3)},
      {"parts20d_11", 300, at(4), text_part(3)}, {"parts20d_12", 424, at(4), text_part(3)},
      {"parts20d_13", tx, at(5), text_part(3)},  {"parts20d_14", 344, at(5), text_part(3)},
      {"parts20d_15", 424, at(5), text_part(3)}, {"parts20d_16", tx, at(6), text_part(3)},
      {"left_0", 482, at(0), part(12, 14, 1005, 0, 0, 12, 14)},
      {"right_0", 552, at(0), part(12, 14, 1005, 0, 0, 12, 14)},
      {"left_1", 482, at(1), part(12, 14, 1005, 0, 0, 12, 14)},
      {"right_1", 552, at(1), part(12, 14, 1005, 0, 0, 12, 14)},
      // Mono, stereo, surround: the words of the output text (14 pixels a character, 6 a space).
      {"parts10_0", 294, at(2) - 4, window_part(68, 22)},
      {"parts10_1", 362, at(2) - 4, window_part(96, 22)},
      {"parts10a_0", 458, at(2) - 4, window_part(124, 22)},
      {"parts10_2", 338, at(3) - 4, window_part(44, 22)},
      {"parts10_3", 418, at(3) - 4, window_part(60, 22)},
      {"parts10_4", 294, at(4) - 4, window_part(98, 22)},
      {"parts10_5", 418, at(4) - 4, window_part(98, 22)},
      {"parts10_6", 338, at(5) - 4, window_part(44, 22)},
      {"parts10_7", 418, at(5) - 4, window_part(60, 22)},
  };
  return with_window_style(record(items), {"parts10_0", "parts10_1", "parts10a_0", "parts10_2", "parts10_3",
                                           "parts10_4", "parts10_5", "parts10_6", "parts10_7"});
}

// The name menu: the pilot's and the mech's row, each a board with its label and the name (in the
// glyph font), and the choice window over either row.
layoutfix::Record name_menu_layout() {
  std::vector<ItemSpec> items;
  for (int i = 0; i < 2; ++i) {
    const int y = 150 + 70 * i;
    items.push_back({"name_" + std::to_string(i), 120, y, part(400, 44, 1001, 0, 0, 200, 22)});
    items.push_back({"parts20d_" + std::to_string(i), 136, y + 15, text_part(3)});
    items.push_back({"parts20f_" + std::to_string(i), 300, y + 13, text_part(0)});
    items.push_back({"parts10_" + std::to_string(i), 124, y + 4, window_part(392, 36)});
  }
  return record(items);
}

// The character entry: a board behind the title and the name, and one under the page labels.
layoutfix::Record name_entry_layout() {
  return record({{"name_0", 190, 38, part(260, 50, 1004, 0, 0, 130, 25)},
                 {"shita_0", 150, 354, part(420, 32, 1001, 0, 0, 210, 16)}});
}

std::string layout_binder() {
  std::vector<PackedEntry> entries;
  entries.push_back({1001, layoutfix::record_bytes(help_layout()), ""});
  entries.push_back({1019, layoutfix::record_bytes(option_layout()), ""});
  entries.push_back({1020, layoutfix::record_bytes(name_menu_layout()), ""});
  entries.push_back({1021, layoutfix::record_bytes(name_entry_layout()), ""});
  entries.push_back({1047, layoutfix::record_bytes(option_string_layout()), ""});
  entries.push_back({1105, layoutfix::record_bytes(arena_frame_layout()), ""});
  entries.push_back({1111, layoutfix::record_bytes(title_layout()), ""});
  entries.push_back({1113, layoutfix::record_bytes(garage_layout()), ""});
  entries.push_back({1116, layoutfix::record_bytes(system_layout()), ""});
  entries.push_back({1122, layoutfix::record_bytes(card_panel_layout()), ""});
  return packed_file(entries);
}

// ---- menu texts ----

std::vector<menufix::StrEntry> menu_texts() {
  const std::map<uint32_t, std::pair<std::string, std::string>> t = {
      {202000, {"HDD", "HDD ERROR"}},
      {103080, {"BGM", "Music volume."}},
      {103081, {"SE", "Effect volume."}},
      {103082, {"Output", "Mono, stereo or surround sound."}},
      {103083, {"Mono  Stereo  Surround", "Sound output."}},
      {103085, {"Subtitles", "Show the subtitles."}},
      {103086, {"Vibration", "Pad vibration on or off."}},
      {103087, {"Key config", "Set the keys one by one."}},
      {103089, {"Start game", "Go on with the new game."}},
      {103091, {"Key type", "Choose the key type for your pads."}},
      {103092, {"Type A", "Key type A"}},
      {103093, {"Type B", "Key type B: the default keys."}},
      {103094, {"Key type", "Choose the key type"}},
      {103170, {"Yes", "Yes"}},
      {103171, {"No", "No"}},
      {103801, {"Pilot", "Pilot"}},
      // The system screen and the card screens.
      {103054, {"Memory card", "Memory card"}},
      {103055, {"Slot 1", "Slot 1"}},
      {103056, {"Slot 2", "Slot 2"}},
      {103057, {"Slot 1", "Slot 1"}},
      {103058, {"Slot 2", "Slot 2"}},
      {103060, {"Pilot", "Pilot"}},
      {103070, {"Pts", "Points"}},
      {103072, {"Rank", "Ranking points"}},
      {103130, {"Choose a slot", "Choose the slot of the memory card."}},
      {103133, {"No", "No"}},
      {103134, {"memory", "memory"}},
      {103135, {"card", "card"}},
      {103136, {"inserted", "inserted"}},
      {103139, {"New save", "New save"}},
      {103141, {"Save", "Save the game data to the memory card."}},
      {103142, {"Load", "Load game data from the memory card."}},
      {103143, {"Save emblem", "Save the emblem to the memory card."}},
      {103144, {"Load emblem", "Load an emblem from the memory card."}},
      {103145, {"Options", "Change the options."}},
      {103146, {"Quit", "Leave the game."}},
      {200202, {"Checking", "Checking the memory card..."}},
      {200208, {"Save", "Save the game data?"}},
      {200209, {"Overwrite", "Overwrite this save?"}},
      {200210, {"Saving", "Saving. Do not remove the memory card."}},
      {200211, {"Save failed", "The game data could not be saved."}},
      {200212, {"Saved", "The game data was saved."}},
      {200213, {"No room", "Not enough free space on the memory card."}},
      {200214, {"Load", "Load this game data?"}},
      {200215, {"Loading", "Loading. Do not remove the memory card."}},
      {200216, {"Load failed", "The game data could not be loaded."}},
      {200217, {"Loaded", "The game data was loaded."}},
      {200244, {"No data", "There is no game data on this memory card."}},
      {200248, {"Quit", "Save before leaving?"}},
      {200249, {"Quit", "Leave without saving?"}},
      {200270, {"Cancel", "Go on without saving?"}},
      {103830, {"Garage", "The garage"}},
      {103831, {"Assemble", "Assemble the mech."}},
      {103833, {"Settings", "Mech settings"}},
      {103834, {"Parts", "Parts"}},
      {103835, {"Paint", "Paint the mech."}},
      {103842, {"Emblem", "Emblem"}},
      {103843, {"Name", "Name"}},
      {103845, {"Name", "Name the mech."}},
      {103848, {"Test run", "Try the mech."}},
      {103852, {"Shop", "Shop"}},
      {103875, {"New game", "New game"}},
      {100011, {"Confirm", "Confirm"}},
      {100014, {"Done", "Done"}},
      {100037, {"On", "On"}},
      {100038, {"Off", "Off"}},
      {100042, {"Options", "Options"}},
      {102000, {"Mech name", "Enter the mech's name."}},
      {102001, {"Mech name 2", "Enter the second mech's name."}},
      {102002, {"Mech name 3", "Enter the third mech's name."}},
      {102003, {"Pilot name", "Enter the pilot's name."}},
      {102004, {"Letters", "Letters and digits: L1 or R1 for the symbols."}},
      {102005, {"Symbols", "Symbols: L1 or R1 for the letters."}},
      {102009, {"End", "End"}},
      {102010, {"Pilot", "Change the pilot's name."}},
      {102011, {"Mech", "Change the mech's name."}},
      {200011, {"Confirm", "Keep this name?"}},
      {200012, {"Name", "Enter a name."}},
      {200141, {"Test run", "Start the test run?"}},
      {900010, {"Top menu", "Choose where to go."}},
      {900011, {"Ending", "The ending"}},
      {900012, {"Menu", "Back to the menus"}},
      {902002, {"Top menu", "Top menu"}},
      {904000, {"Assemble", "Assemble the mech from parts."}},
      {904001, {"Parts", "Look at the parts."}},
      {904002, {"Settings", "Set up the mech."}},
      {904003, {"Paint", "Paint the mech."}},
      {904004, {"Emblem", "Draw an emblem."}},
      {904005, {"Name", "Name the mech."}},
      {904006, {"Test run", "Try the mech on a test stage."}},
      // The arena result page and the appellation its points earn.
      {900118, {"Result", "The result of the match."}},
      {900015, {"Pts.", "Points"}},
      {900016, {"Class ", "Class"}},
      {900293, {"Rank", "Rank"}},
      {900904, {"Before", "Before the match"}},
      {900905, {"After", "After the match"}},
      {900900, {"Winner", "Winner"}},
      {900901, {"Loser", "Loser"}},
      {900903, {"Points", "Points"}},
      {900910, {"Base", "Points for the result"}},
      {900911, {"Armour bonus", "Armour points left"}},
      {900912, {"Time bonus", "Battle time"}},
      {900913, {"Total", "Points earned"}},
      {903000, {"New title:", "New title"}},
      {903001, {" %s", "The title earned"}},
  };
  std::vector<menufix::StrEntry> out;
  // The texture font has capitals only and draws a small i and l narrow, as the stem of I and L:
  // the names are written in capitals (a format's conversions stay as they are).
  for (const auto& [id, texts] : t) {
    std::string name = texts.first;
    for (size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '%') {
        ++i;
        continue;
      }
      name[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
    }
    out.push_back({id, name, texts.second, name, texts.second});
  }
  return out;
}

// ---- menu models ----

// Flat quads of a model the model program draws (its first chunk starts the program, the others
// go on with it, the last returns): 15 quads a chunk, each quad its own piece of a strip, blended
// as the model's alpha register says.
struct Quad {
  float x0, y0, x1, y1;
};
mmdfix::Node quad_node(const std::vector<Quad>& quads, float z) {
  constexpr uint32_t kStripGouraud = 0x04 | 0x08 | 0x40, kStart = 0x14000200u, kGoOn = 0x17000000u, kCnt = 1, kRet = 6;
  constexpr size_t kPerChunk = 15;
  mmdfix::Node n;
  for (size_t first = 0; first < quads.size(); first += kPerChunk) {
    std::vector<mdlfix::RunVertex> v;
    for (size_t q = first; q < quads.size() && q < first + kPerChunk; ++q) {
      const Quad& r = quads[q];
      const float corner[4][2] = {{r.x0, r.y0}, {r.x0, r.y1}, {r.x1, r.y0}, {r.x1, r.y1}};
      for (int k = 0; k < 4; ++k) {
        mdlfix::RunVertex x;
        x.pos[0] = corner[k][0], x.pos[1] = corner[k][1], x.pos[2] = z;
        x.normal[0] = 0, x.normal[1] = 0, x.normal[2] = 1;
        x.restart = k < 2;
        v.push_back(x);
      }
    }
    const bool last = first + kPerChunk >= quads.size();
    const mdlfix::Bytes b = mdlfix::vu1_run_packet(v, kStripGouraud, 0, first == 0 ? kStart : kGoOn, last ? kRet : kCnt);
    mmdfix::Chunk c;
    c.raw.assign(b.begin(), b.end());
    n.chunks.push_back(c);
  }
  return n;
}

// A top menu model stands at (0, 0, 1) and is seen from the menu's first camera (0, -5, -35),
// 1000 from its screen: a point of the screen at (sx, sy) lies at these model coordinates in the
// model's plane z = 0.
float model_x(float sx) { return (sx - 320.0f) / (1000.0f / 36.0f); }
float model_y(float sy) { return (sy - 224.0f) / (940.0f / 36.0f) - 5.0f; }

// The top menu's entries: where each title stands on the screen, 4 pixels a glyph pixel.
const char* const kTopEntries[4] = {"GARAGE", "TRAINING", "ARENA", "SYSTEM"};
constexpr int kTopX = 56, kTopY = 120, kTopStep = 64, kTopPixel = 4;

// The title of entry i: its text, each glyph row's runs of pixels a quad.
std::string top_title_model(uint32_t number, int i) {
  std::vector<Quad> quads;
  const std::string text = kTopEntries[i];
  for (size_t k = 0; k < text.size(); ++k) {
    const Glyph* g = find_glyph(text[k]);
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5;) {
        if (!(g->row[row] >> (4 - col) & 1)) {
          ++col;
          continue;
        }
        int end = col;
        while (end < 5 && (g->row[row] >> (4 - end) & 1)) ++end;
        const float sx = float(kTopX + (int(k) * 6 + col) * kTopPixel), sy = float(kTopY + kTopStep * i + row * kTopPixel);
        quads.push_back({model_x(sx), model_y(sy), model_x(sx + float((end - col) * kTopPixel)), model_y(sy + kTopPixel)});
        col = end;
      }
  }
  mmdfix::Mmd m;
  m.objectNumber = number;
  m.objects.push_back(mmdfix::Object{{quad_node(quads, 0.0f)}});
  return mmdfix::mmd_file(m);
}

// The highlight of entry i: a plate behind its title.
std::string top_highlight_model(uint32_t number, int i) {
  const float x0 = kTopX - 12, y0 = float(kTopY + kTopStep * i - 10);
  mmdfix::Mmd m;
  m.objectNumber = number;
  m.objects.push_back(mmdfix::Object{
      {quad_node({{model_x(x0), model_y(y0), model_x(x0 + 220), model_y(y0 + 48)}}, -0.05f)}});
  return mmdfix::mmd_file(m);
}

}  // namespace

Canvas::Canvas(int log2_w, int log2_h)
    : lw_(log2_w), lh_(log2_h), w_(1 << log2_w), h_(1 << log2_h), px_(size_t(w_) * size_t(h_), 0) {}

void Canvas::fill(int x, int y, int w, int h, int index) {
  for (int yy = std::max(y, 0); yy < std::min(y + h, h_); ++yy)
    for (int xx = std::max(x, 0); xx < std::min(x + w, w_); ++xx) px_[size_t(yy * w_ + xx)] = uint8_t(index & 15);
}

void Canvas::frame(int x, int y, int w, int h, int t, int index) {
  fill(x, y, w, t, index);
  fill(x, y + h - t, w, t, index);
  fill(x, y, t, h, index);
  fill(x + w - t, y, t, h, index);
}

void Canvas::glyph(int x, int y, int w, int h, char c, int index) {
  if (const Glyph* g = find_glyph(c)) shape(x, y, w, h, g->row, index);
}

void Canvas::shape(int x, int y, int w, int h, const uint8_t rows[7], int index) {
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx)
      if (rows[yy * 7 / h] >> (4 - xx * 5 / w) & 1) fill(x + xx, y + yy, 1, 1, index);
}

void Canvas::text(int x, int y, const std::string& s, int scale, int index) {
  for (char c : s) {
    glyph(x, y, 5 * scale, 7 * scale, c, index);
    x += 6 * scale;
  }
}

std::string Canvas::menu_image() const {
  const size_t bytes = px_.size() / 2;
  std::string r(32 + bytes + 64, '\0');
  put32(r, 4, uint32_t(bytes));
  // TEX0: 4-bit indexed (0x14), its size, alpha from the texture, a 32-bit palette (format 0,
  // storage mode 1).
  const uint64_t tex0 = uint64_t(std::max(1, w_ / 64)) << 14 | uint64_t(0x14) << 20 | uint64_t(lw_) << 26 |
                        uint64_t(lh_) << 30 | uint64_t(1) << 34;
  std::memcpy(&r[16], &tex0, 8);
  r.replace(32, bytes, pixels4());
  std::memcpy(&r[32 + bytes], pal_, 64);
  return r;
}

std::string Canvas::pixels4() const {
  std::string out(px_.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = char(px_[2 * i] | px_[2 * i + 1] << 4);
  return out;
}

std::string Canvas::tm2_image(uint32_t tbp, uint32_t cbp) const {
  Tm2Spec s;
  s.psm = TM2_PSMT4;
  s.tw = uint32_t(lw_);
  s.th = uint32_t(lh_);
  s.tbp = tbp;
  s.tbw = uint32_t(std::max(2, w_ / 64));
  s.cbp = cbp;
  std::string r = tm2_record(s);
  const std::string pixels = pixels4();
  r.replace(32, pixels.size(), pixels);
  uint32_t palette_at;
  std::memcpy(&palette_at, &r[4], 4);
  std::memcpy(&r[32 + palette_at], pal_, 64);
  return r;
}

int text_width(const std::string& s) { return int(s.size()) * 6 - 1; }

std::string top_menu_model(uint32_t number) {
  if (number >= 1300 && number < 1304) return top_title_model(number, int(number - 1300));
  if (number >= 1310 && number < 1314) return top_highlight_model(number, int(number - 1310));
  return {};
}

namespace {
// One box drawn by the model program as a whole model numbered `number` (y grows downwards).
mmdfix::Mmd box_model(uint32_t number, float x0, float y0, float z0, float x1, float y1, float z1, const float rgba[4]) {
  const std::vector<mdlfix::RunVertex> v = mdlfix::box_run_vertices(x0, y0, z0, x1, y1, z1, rgba);
  constexpr uint32_t kStripGouraud = 0x04 | 0x08 | 0x40, kStart = 0x14000200u, kRet = 6;
  const mdlfix::Bytes bytes = mdlfix::vu1_run_packet(v, kStripGouraud, 0, kStart, kRet);
  mmdfix::Chunk c;
  c.raw.assign(bytes.begin(), bytes.end());
  mmdfix::Node n;
  n.chunks.push_back(c);
  mmdfix::Mmd m;
  m.objectNumber = number;
  m.objects.push_back(mmdfix::Object{{n}});
  return m;
}
}  // namespace

mmdfix::Mmd menu_part_model(int kind, uint32_t number) {
  // Boxes of the figure the stage run's mech has (y grows downwards, the feet at 0): head, core,
  // arms, legs, booster, then small blocks for the parts that hang on others.
  struct Box {
    float x0, y0, z0, x1, y1, z1;
    float rgba[4];
  };
  static constexpr Box kBoxes[] = {
      {-0.7f, -7.3f, -0.7f, 0.7f, -6.0f, 0.7f, {150, 150, 165, 128}},   // head
      {-1.6f, -6.0f, -1.0f, 1.6f, -3.2f, 1.0f, {90, 110, 150, 128}},    // core
      {-2.8f, -5.8f, -0.6f, 2.8f, -4.8f, 0.6f, {110, 120, 150, 128}},   // arms
      {-1.3f, -3.2f, -0.8f, 1.3f, 0.0f, 0.8f, {80, 90, 115, 128}},      // legs
      {-1.0f, -5.6f, 1.0f, 1.0f, -3.8f, 1.8f, {150, 90, 60, 128}},      // booster
      {-0.4f, -0.4f, -0.4f, 0.4f, 0.4f, 0.4f, {160, 140, 60, 128}},     // any other part
  };
  const Box& b = kBoxes[kind >= 0 && kind < 5 ? kind : 5];
  return box_model(number, b.x0, b.y0, b.z0, b.x1, b.y1, b.z1, b.rgba);
}

std::string menu_light_sets() {
  // Light set rows: a direction matrix (a light a row) and a colour matrix (a light a row, the
  // ambient colour last). Two opposite lights, so that a face is lit from whichever side it
  // shows, a cool ambient and warm lights.
  std::string s(16 + 16 * 128, '\0');
  for (int set = 0; set < 16; ++set) {
    const float dir[4][4] = {{0.3f, -0.5f, 0.8f, 0}, {-0.3f, 0.5f, -0.8f, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
    const float colour[4][4] = {{0.45f, 0.4f, 0.3f, 0}, {0.3f, 0.27f, 0.2f, 0}, {0, 0, 0, 0}, {0.55f, 0.6f, 0.75f, 0}};
    std::memcpy(&s[size_t(16 + 128 * set)], dir, 64);
    std::memcpy(&s[size_t(16 + 128 * set + 64)], colour, 64);
  }
  return s;
}

namespace {
// A box model of the card screen (y grows downwards), drawn by the model program.
std::string card_box(uint32_t number, float x0, float y0, float z0, float x1, float y1, float z1, const float rgba[4]) {
  return mmdfix::mmd_file(box_model(number, x0, y0, z0, x1, y1, z1, rgba));
}

// A save icon image as the card layer writes it beside a save: a small head and a pattern.
std::string save_icon(size_t bytes, char seed) {
  std::string s(bytes, '\0');
  std::memcpy(s.data(), "YRBOICON", 8);
  for (size_t i = 8; i < bytes; ++i) s[i] = char((i * 7 + size_t(seed)) & 0xFF);
  return s;
}
}  // namespace

std::string card_screen_data() {
  // The port bodies 0 and 1 (a card standing upright), the slot base 2, the frame 3 and its
  // highlight 7 behind the card; 4 and 5 the emblem load screen's choice bodies; 8 and 9 the game
  // data's and the emblem's save icons.
  const float body0[4] = {60, 90, 150, 128}, body1[4] = {150, 80, 60, 128}, base[4] = {70, 70, 80, 128},
              frame[4] = {40, 50, 70, 128}, high[4] = {150, 140, 60, 128};
  std::vector<std::optional<std::string>> e(10);
  e[0] = card_box(14000, -1.2f, -1.6f, -0.2f, 1.2f, 1.6f, 0.2f, body0);
  e[1] = card_box(14001, -1.2f, -1.6f, -0.2f, 1.2f, 1.6f, 0.2f, body1);
  e[2] = card_box(14002, -1.6f, 1.7f, -0.6f, 1.6f, 2.1f, 0.6f, base);
  e[3] = card_box(14003, -1.8f, -2.0f, 0.4f, 1.8f, 2.0f, 0.6f, frame);
  e[4] = card_box(14004, -1.2f, -1.6f, -0.2f, 1.2f, 1.6f, 0.2f, body0);
  e[5] = card_box(14005, -1.2f, -1.6f, -0.2f, 1.2f, 1.6f, 0.2f, body1);
  e[7] = card_box(14007, -2.0f, -2.2f, 0.6f, 2.0f, 2.2f, 0.7f, high);
  e[8] = save_icon(35510, 'S');
  e[9] = save_icon(37440, 'E');
  return menufix::mdata_block(e);
}

NumberedFiles menu_art_files() {
  std::vector<menufix::StrEntry> texts = menu_texts();
  return {
      {4005, menufix::string_table(texts)},
      {4010, font_data()},
      {4103, packed_file({{0, solid(rgba(0x60, 0x70, 0x80, 0x40)), ""},
                          {1001, board(rgba(0x10, 0x20, 0x48, 0x30), rgba(0x50, 0x68, 0x80, 0x80)), ""},
                          {1004, board(rgba(0x70, 0x50, 0x10, 0x30), rgba(0x80, 0x70, 0x30, 0x80)), ""},
                          {1005, solid(rgba(0x10, 0x50, 0x50, 0x60)), ""},
                          {1008, font_atlas(), ""},
                          {1012, board(rgba(0x18, 0x40, 0x28, 0x68), rgba(0x60, 0x80, 0x60, 0x80)), ""}})},
      {4016, layout_binder()},
      {3003, packed_file({{3500, logo_image(9, 512, rgba(0x08, 0x30, 0x20), rgba(0x70, 0x80, 0x70), "yrbo", "a source port"), ""},
                          {3501, logo_image(7, 128, rgba(0x08, 0x30, 0x20), rgba(0x70, 0x80, 0x70), "", ""), ""},
                          {3502, logo_image(10, 640, rgba(0x38, 0x10, 0x10), rgba(0x80, 0x70, 0x60), "VARKESH",
                                            "synthetic disc"), ""}})},
      {4105, title_bundle()},
      {4014, card_screen_data()},
  };
}

}  // namespace artfix
