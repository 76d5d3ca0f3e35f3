// The synthetic disc's menu art, drawn by the builder itself: a 5 x 7 bitmap font of its own,
// 4-bit menu images (a 32-byte head, the pixels, a 16-colour palette) painted from it, the texture
// bundles of the common menu textures, the glyph font's pages, the logos and the title, the screen
// layouts and the menu texts of the road's screens, and the menu models the model program draws
// (the top menu's titles, the garage mech's part boxes) with the light sets that light them.
// Plain shapes and the program's name; every screen has its colour.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/mmd_writer.h"
#include "tests/support/synthetic_numbered.h"

namespace artfix {

// A 16-colour picture: indices into its palette (0x00BBGGRR with alpha 0x80 opaque in the top
// byte, as the GS takes a 32-bit palette entry).
class Canvas {
 public:
  Canvas(int log2_w, int log2_h);
  int width() const { return w_; }
  int height() const { return h_; }
  void palette(int index, uint32_t rgba) { pal_[size_t(index & 15)] = rgba; }
  void fill(int x, int y, int w, int h, int index);
  // A frame `t` pixels thick inside the rectangle.
  void frame(int x, int y, int w, int h, int t, int index);
  // Text from the builder's glyph table, each glyph cell 6 x 8 times `scale` (5 x 7 drawn).
  void text(int x, int y, const std::string& s, int scale, int index);
  // A glyph stretched to a w x h cell (the font atlas's cells).
  void glyph(int x, int y, int w, int h, char c, int index);
  // Seven rows of five bits (the leftmost pixel in bit 4) stretched to a w x h cell.
  void shape(int x, int y, int w, int h, const uint8_t rows[7], int index);
  // The menu image: head (pixel-data size at 4, TEX0 at 16), 4-bit pixels, the palette.
  std::string menu_image() const;
  // The picture as a TM2 record uploaded to GS block `tbp` with its palette at block `cbp`.
  std::string tm2_image(uint32_t tbp, uint32_t cbp) const;
  // The pixels row by row, 4 bits each, two to a byte (the left one in the low half).
  std::string pixels4() const;

 private:
  int lw_, lh_, w_, h_;
  std::vector<uint8_t> px_;
  uint32_t pal_[16] = {};
};

// The top menu's title (1300-1303) and highlight (1310-1313) models as MMD files: the entries'
// names and plates behind them, drawn by the model program; empty for other numbers.
std::string top_menu_model(uint32_t number);

// A menu part model of catalogue kind `kind` (0 head .. 13): a box of the stage run's mech figure
// for the body parts and the booster, a small block for the others, drawn by the model program.
mmdfix::Mmd menu_part_model(int kind, uint32_t number);

// The menu data's light sets (its entry 6): 16 sets that light models from both sides.
std::string menu_light_sets();

// Pixel width of text drawn by Canvas::text at scale 1.
int text_width(const std::string& s);

// The card screen's data (file 4014): its card models and the save icons its saves carry.
std::string card_screen_data();

// The menu data files that carry art: the string table 4005, the font data 4010, the common
// texture bundle 4103, the layout binder 4016, the logo bundle 3003, the title bundle 4105 and the
// card screen's data 4014.
NumberedFiles menu_art_files();

}  // namespace artfix
