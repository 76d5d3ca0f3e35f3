#include "tests/support/synthetic_hud.h"

#include <cmath>
#include <cstring>

#include "tests/support/synthetic_art.h"
#include "tests/support/tm2_builder.h"

namespace hudfix {

namespace {
using artfix::Canvas;

// Palette: clear, white ink, a mid grey for the radar's grid, a faint grey for its disc.
enum : int { kClear = 0, kInk = 1, kGrid = 2, kDisc = 3 };
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0x80) { return r | g << 8 | b << 16 | a << 24; }
void hud_palette(Canvas& c) {
  c.palette(kInk, rgba(0xFF, 0xFF, 0xFF));
  c.palette(kGrid, rgba(0x90, 0x90, 0x90));
  c.palette(kDisc, rgba(0x20, 0x20, 0x20));
}

// The number font's row: '0'-'9', ':', and the minus glyph at ';'.
void digit_row(Canvas& c, int v, int w, int h) {
  const char chars[] = "0123456789:-";
  for (int i = 0; i < 12; ++i) c.glyph(i * w + w / 8 + 1, v + h / 16 + 1, w - w / 4 - 1, h - h / 8 - 1, chars[i], kInk);
}

// The radar face: a disc of 72 x 88 centred on the corner (36, 44) of the quarter or half drawn
// at (u, v), its rim, a ring at half range, the line across the centre and the mech's own dot.
// Nothing bright in the centre column but the dot: the designs lie side by side, and a filtered
// sprite's edge takes a little of its neighbour's last column.
void radar_part(Canvas& c, int u, int v, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float dx = (float(x) + 0.5f - 36.0f) / 36.0f, dy = (float(y) + 0.5f - 44.0f) / 44.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      if (r > 1.0f) continue;
      int k = kDisc;
      if (r > 0.93f || std::fabs(r - 0.5f) < 0.035f) k = kInk;
      else if (y == 43 || (y == 44 && h > 44)) k = kGrid;
      c.fill(u + x, v + y, 1, 1, k);
    }
  c.fill(u + 34, v + 42, 2, h > 44 ? 4 : 2, kInk);
}

// Text of the builder's glyphs at (x, y), 6 pixels a glyph.
void label(Canvas& c, int x, int y, const char* text) { c.text(x, y, text, 1, kInk); }
}  // namespace

std::string type_page() {
  Canvas c(8, 7);
  hud_palette(c);
  // Designs 0-2: the left half, mirrored for the right; design 3 a quarter, mirrored three times;
  // the split screen's back the same quarter below it.
  for (int d = 0; d < 3; ++d) radar_part(c, 36 * d, 0, 36, 88);
  radar_part(c, 108, 0, 36, 44);
  radar_part(c, 108, 44, 36, 44);
  // The timer's separator (240, 0)-(248, 20): a colon.
  c.fill(242, 5, 4, 3, kInk);
  c.fill(242, 12, 4, 3, kInk);
  digit_row(c, kTypeBigDigitV, kBigDigitW, kBigDigitH);
  digit_row(c, kDigitV, kDigitW, kDigitH);
  return c.tm2_image(kTypePageBlock, kTypePaletteBlock);
}

std::string window_page() {
  Canvas c(8, 7);
  hud_palette(c);
  // Top edge (v 0-15): a rule with the corners turned down; body rows (v 24-31): the sides;
  // bottom edge (v 32-39): a rule with the sides.
  c.fill(0, 6, 256, 2, kInk);
  c.fill(0, 6, 2, 10, kInk);
  c.fill(254, 6, 2, 10, kInk);
  c.fill(2, 8, 252, 8, kDisc);
  c.fill(0, 24, 2, 8, kInk);
  c.fill(254, 24, 2, 8, kInk);
  // (The body's faint fill runs on above its rows, so that filtering at their top edge meets it.)
  c.fill(2, 16, 252, 16, kDisc);
  c.fill(0, 32, 2, 4, kInk);
  c.fill(254, 32, 2, 4, kInk);
  c.fill(0, 34, 256, 2, kInk);
  c.fill(2, 32, 252, 2, kDisc);
  // The icon (186, 42)-(218, 74): a radio mast with its waves.
  c.fill(201, 52, 2, 20, kInk);
  c.fill(196, 70, 12, 2, kInk);
  for (int r : {5, 9, 13})
    for (int y = -r; y <= r; ++y) {
      const int x = int(std::lround(std::sqrt(double(r * r - y * y))));
      if (x * 2 < r) continue;
      c.fill(202 + x, 52 + y, 1, 1, kInk);
      c.fill(201 - x, 52 + y, 1, 1, kInk);
    }
  return c.tm2_image(kWindowPageBlock, kWindowPaletteBlock);
}

std::string common_page() {
  Canvas c(8, 8);
  hud_palette(c);
  // Radar blips: a hostile's square (120, 41) and a friend's ring (120, 48), 8 x 8 each.
  c.fill(122, 43, 4, 4, kInk);
  c.frame(121, 49, 6, 6, 1, kInk);
  // Weapon panel: the left hand's label, the endless marks, the extension's label, the spare mark.
  label(c, 51, 87, "L HAND");
  label(c, 162, 68, "ENDLESS");
  label(c, 220, 68, "INF");
  label(c, 84, 78, "EXTENSION");
  c.frame(132, 96, 12, 10, 1, kInk);
  label(c, 135, 98, "S");
  // Altimeter: the frame's top and bottom brackets, the tape's ticks every 8 texels.
  c.fill(230, 52, 16, 1, kInk);
  c.fill(230, 52, 1, 6, kInk);
  c.fill(214, 57, 16, 1, kInk);
  c.fill(214, 52, 1, 6, kInk);
  for (int y = 216; y < 256; y += 8) c.fill(y % 40 == 16 ? 248 : 252, y, y % 40 == 16 ? 8 : 4, 1, kInk);
  // Heading strip: N, E, S and W in their 12 x 10 cells, the tick run (130, 186) 40 x 8.
  label(c, 52, 157, "N");
  label(c, 52, 147, "E");
  label(c, 160, 147, "S");
  label(c, 100, 157, "W");
  for (int x = 0; x < 40; x += 10) c.fill(130 + x, x == 20 ? 186 : 190, 1, x == 20 ? 8 : 4, kInk);
  // The start signal: "GO" (0, 0) 128 x 40, and "READY" (0, 39) 120 x 24 below it.
  c.text(34, 3, "GO", 5, kInk);
  c.text(16, 41, "READY", 3, kInk);
  // Player plate's mark (20, 194) 10 x 8: a pointer.
  for (int y = 0; y < 7; ++y) c.fill(21, 194 + y, 1 + (y < 4 ? y : 6 - y) * 2, 1, kInk);
  digit_row(c, kPanelDigitV, kBigDigitW, kBigDigitH);
  digit_row(c, kDigitV, kDigitW, kDigitH);
  for (int e = 0; e < 36; ++e) c.glyph(e * kAbcW, kAbcV, 5, 7, e < 26 ? char('A' + e) : char('0' + e - 26), kInk);
  return c.tm2_image(kCommonPageBlock, kCommonPaletteBlock);
}

// Sight 0: four corner brackets and a centre dot; 1: the brackets and a cross; 2: a diamond.
std::string sight_image(int n) {
  Tm2Spec s;
  s.tbp = kSightBlock + 4 * uint32_t(n);
  std::string r = tm2_record(s);
  uint32_t px[16][16] = {};
  const uint32_t ink = rgba(0xFF, 0xFF, 0xFF);
  for (int i = 0; i < 5; ++i)
    for (int k : {0, 15}) {
      if (n == 2) break;
      px[k][i] = px[k][15 - i] = px[i][k] = px[15 - i][k] = ink;
    }
  if (n == 0) px[7][7] = px[7][8] = px[8][7] = px[8][8] = ink;
  if (n == 1)
    for (int i = 5; i < 11; ++i) px[7][i] = px[i][7] = ink;
  if (n == 2)
    for (int i = 0; i < 8; ++i) px[i][7 - i] = px[i][8 + i] = px[15 - i][7 - i] = px[15 - i][8 + i] = ink;
  std::memcpy(&r[32], px, sizeof px);
  return r;
}

std::string win_lose_picture() {
  Canvas c(8, 8);
  hud_palette(c);
  const char win[] = "WIN", lose[] = "LOSEDRAW";
  for (int i = 0; i < 3; ++i) c.glyph(kWinGlyph * i + 7, 4, 50, 56, win[i], kInk);
  for (int k = 0; k < 8; ++k)
    c.glyph(kLoseGlyph * (k % kLosePerRow) + 5, kLoseV + kLoseGlyph * (k / kLosePerRow) + 3, 38, 42, lose[k], kInk);
  return c.tm2_image(kWinLoseBlock, kWinLosePaletteBlock);
}

std::string message_font() {
  std::string font(64, '\0');
  // Palette: clear, then greys up to white, opaque.
  for (int c = 1; c < 16; ++c)
    for (int k = 0; k < 4; ++k) font[size_t(4 * c + k)] = char(k == 3 ? 0x80 : 16 * c + c);
  // Each glyph in the left or right 8 columns of its pair, stretched to 14 rows under a margin of
  // two (the window draws the 18 rows 10 high).
  for (int pair = 0; pair < 47; ++pair) {
    Canvas c(4, 5);
    for (int half = 0; half < 2; ++half) c.glyph(8 * half + 1, 2, 5, 14, char('!' + 2 * pair + half), 15);
    font += c.pixels4().substr(0, 144);  // its first 18 rows
  }
  return font;
}

}  // namespace hudfix
