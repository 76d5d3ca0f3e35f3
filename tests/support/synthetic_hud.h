// The synthetic disc's HUD art: where each element lies in the HUD's texture pages, and the pages
// themselves. Three 4-bit pages with a 16-colour palette each, white ink on clear texels (the HUD
// colour modulates them):
// - the type page, 256 x 128 (the type sets 71 and 73, and the split screen's 76): the radar
//   faces in the corner the radar samples (four designs, 144 x 88), the timer's separator, the
//   small digits and the big weapon glyph's digits;
// - the window page, 256 x 128 (in the same sets): the message window's edges and its icon;
// - the common page, 256 x 256 (pack 80, uploaded with every type): the radar blips, the weapon
//   panel's labels and marks, the altimeter's frame and tape, the heading strip's letters and
//   ticks, the player plate's mark, the start signal's two pictures, the small digits, the
//   panel's big digits and the alphabet.
// The small digits lie at the same place on both font pages, so that a style reads whichever
// page its caller has set. The lock sights (16 x 16) sit in blocks of their own after the pages;
// everything lies between GS block 6400 and the mechs' textures at 6720.
#pragma once
#include <cstdint>
#include <string>

namespace hudfix {

constexpr uint32_t kTypePageBlock = 6400, kWindowPageBlock = 6464, kCommonPageBlock = 6528;
constexpr uint32_t kSightBlock = 6656;  // sights 0, 1, 2 four blocks apart
constexpr uint32_t kTypePaletteBlock = 6668, kWindowPaletteBlock = 6669, kCommonPaletteBlock = 6670;
// The win/lose picture, 256 x 256 and 4-bit, is uploaded over the type sets' pages, as the signals
// expect: they upload the HUD's textures again after it.
constexpr uint32_t kWinLoseBlock = kTypePageBlock, kWinLosePaletteBlock = 6671;
// Its glyphs: "WIN" 64 x 64 from (0, 0); "LOSE" and "DRAW" 48 x 48, five a row, from (0, 64).
constexpr int kWinGlyph = 64, kLoseGlyph = 48, kLoseV = 64, kLosePerRow = 5;

// Number font: glyph i of a style (the character '0' + i) is cell i of its row: 8 x 16 digits for
// most styles, 12 x 24 ones for the weapon panel's kind (style 7, common page) and its big glyph
// (style 8, type page).
constexpr int kDigitV = 112, kDigitW = 8, kDigitH = 16;
constexpr int kBigDigitW = 12, kBigDigitH = 24, kPanelDigitV = 216, kTypeBigDigitV = 88;
constexpr int glyph_v(int style) { return style == 7 ? kPanelDigitV : style == 8 ? kTypeBigDigitV : kDigitV; }
constexpr int glyph_w(int style) { return style == 7 || style == 8 ? kBigDigitW : kDigitW; }
constexpr int glyph_h(int style) { return style == 7 || style == 8 ? kBigDigitH : kDigitH; }
// Alphabet font (common page): entry e (letters 0-25, digits 26-35) is cell e of its row; the
// space (entry 56) is cell 36.
constexpr int kAbcV = 128, kAbcW = 6, kAbcH = 8, kAbcSpaceCell = 36;

// A page's TEX0: 4-bit indexed, 256 wide (buffer width 4), 2^log2_h high, alpha from the
// texture, a 32-bit palette loaded with it.
constexpr uint64_t page_tex0(uint32_t block, uint32_t palette, uint32_t log2_h) {
  return uint64_t(block) | uint64_t(4) << 14 | uint64_t(0x14) << 20 | uint64_t(8) << 26 | uint64_t(log2_h) << 30 |
         uint64_t(1) << 34 | uint64_t(palette) << 37 | uint64_t(1) << 61;
}
// A 16 x 16 true-colour image's TEX0 (the sights).
constexpr uint64_t small_tex0(uint32_t block) {
  return uint64_t(block) | uint64_t(1) << 14 | uint64_t(4) << 26 | uint64_t(4) << 30 | uint64_t(1) << 34;
}
// The HUD texture word i: the sight (0), the win/lose picture (15), the message window (6), the
// common page for the start signal, the weapon panel, the blips and the split screen's panels
// (3, 5, 7, 8, 9), the type page for the rest.
constexpr uint64_t hud_tex0(int i) {
  return i == 0    ? small_tex0(kSightBlock)
         : i == 15 ? page_tex0(kWinLoseBlock, kWinLosePaletteBlock, 8)
         : i == 6  ? page_tex0(kWindowPageBlock, kWindowPaletteBlock, 7)
         : i == 3 || i == 5 || i == 7 || i == 8 || i == 9 ? page_tex0(kCommonPageBlock, kCommonPaletteBlock, 8)
                                                 : page_tex0(kTypePageBlock, kTypePaletteBlock, 7);
}

// The pages and images as TM2 records.
std::string type_page();
std::string window_page();
std::string common_page();
std::string sight_image(int n);
std::string win_lose_picture();
// The message window's font (game file 2702): a 16-colour palette, then 47 pair images of
// 16 x 18 4-bit pixels, each holding the glyphs of two printable characters from '!' side by side.
std::string message_font();

}  // namespace hudfix
