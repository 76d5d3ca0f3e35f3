// Emblem images: the texture headers, blank and small images, splitting, comparing and the
// default palette read from the disc.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/menu/emb.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"

namespace {

using Image = std::vector<uint8_t>;

uint8_t* pixels(Image& im) { return im.data() + EMBLEM_HEADER_BYTES; }
// The palette follows the pixels, so its offset depends on the form. For a small image pass
// EMBLEM_SMALL_PIXEL_BYTES, or the pointer lands beyond the image.
uint8_t* palette(Image& im, int pixelBytes = EMBLEM_PIXEL_BYTES) {
  return im.data() + EMBLEM_HEADER_BYTES + pixelBytes;
}

TEST(Emblem, HeadersOfBothForms) {
  // Full: TBP 8448, TBW 2, PSMT8, 128 x 128, TCC, CLUT at 15708 in PSMCT32, CLD 4; then 96.
  const uint8_t full[32] = {0x20, 0x44, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA1, 0x30, 0xDD, 0x85, 0xAB,
                            0x07, 0x80, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Small: TBP 7728, 64 x 64.
  const uint8_t small[32] = {0x20, 0x14, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x9E, 0x30, 0x99, 0x85, 0xAB,
                             0x07, 0x80, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Eight bytes more than the header, filled with 0xEE as a guard against writing past it.
  uint8_t h[40];
  std::memset(h, 0xEE, sizeof h);
  DF_EMB_MakeTm2Header(h, 0, EMBLEM_TBP, EMBLEM_CBP);
  // The first word is the size of the whole image: 0x4420 is 17440, made of 32 header bytes,
  // 0x4000 pixels and 1024 palette bytes. The small form has 0x1420, or 5152, with 0x1000 pixels.
  EXPECT_EQ(std::memcmp(h, full, 32), 0);
  EXPECT_EQ(h[32], 0xEE) << "only the header is written";
  DF_EMB_MakeTm2Header(h, 1, EMBLEM_SMALL_TBP, EMBLEM_CBP);
  EXPECT_EQ(std::memcmp(h, small, 32), 0);
}

TEST(Emblem, SmallImageTakesTheEvenPixels) {
  Image full(EMBLEM_IMAGE_BYTES), small(EMBLEM_SMALL_BYTES, 0xEE);
  // The i / 128 term keeps rows apart. With i * 7 alone, rows two apart would be equal, since 256
  // * 7 is 0 modulo 256, and a wrong source row would go unnoticed.
  for (int i = 0; i < EMBLEM_PIXEL_BYTES; ++i) pixels(full)[i] = uint8_t(i * 7 + i / 128);
  for (int i = 0; i < EMBLEM_PALETTE_BYTES; ++i) palette(full)[i] = uint8_t(i);
  DF_EMB_MakeSmallEmblem(small.data(), full.data());
  for (int y = 0; y < 64; y += 9)
    for (int x = 0; x < 64; x += 5)
      EXPECT_EQ(small[EMBLEM_HEADER_BYTES + y * 64 + x], pixels(full)[2 * y * 128 + 2 * x]) << x << "," << y;
  // The palette is copied whole, as halving the picture does not change its colours.
  EXPECT_EQ(std::memcmp(palette(small, EMBLEM_SMALL_PIXEL_BYTES), palette(full), EMBLEM_PALETTE_BYTES), 0);
  uint32_t size;
  std::memcpy(&size, small.data(), 4);
  EXPECT_EQ(size, uint32_t(EMBLEM_SMALL_BYTES));

  // A one-pixel line at an odd column vanishes.
  std::memset(pixels(full), 0, EMBLEM_PIXEL_BYTES);
  // Columns 0, 2, 4 and so on are sampled without averaging, so column 37 leaves no trace.
  for (int y = 0; y < 128; ++y) pixels(full)[y * 128 + 37] = 9;
  DF_EMB_MakeSmallEmblem(small.data(), full.data());
  for (int i = 0; i < EMBLEM_SMALL_PIXEL_BYTES; ++i) ASSERT_EQ(small[EMBLEM_HEADER_BYTES + i], 0) << i;
}

TEST(Emblem, MadeImagesCompareEqualWhateverEntryZeroHeld) {
  std::vector<uint8_t> px(EMBLEM_PIXEL_BYTES), pal(EMBLEM_PALETTE_BYTES);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 13);
  for (size_t i = 0; i < pal.size(); ++i) pal[i] = uint8_t(255 - i);
  // The 0x5A filling shows which bytes DF_EMB_MakeTm2 leaves alone. The header has to come from
  // DF_EMB_MakeTm2Header.
  Image im(EMBLEM_IMAGE_BYTES, 0x5A);
  DF_EMB_MakeTm2(im.data(), px.data(), pal.data());
  EXPECT_EQ(im[0], 0x5A) << "the header is left";
  const uint8_t zero[4] = {};
  EXPECT_EQ(std::memcmp(palette(im), zero, 4), 0) << "entry 0 is transparent black";
  EXPECT_EQ(std::memcmp(pixels(im), px.data(), px.size()), 0);
  // The given entry 0 is 255, 254, 253, 252 and the stored one is zero, yet the answer is 0
  // because the palette comparison starts at byte 4.
  EXPECT_EQ(DF_EMB_Cmp(px.data(), pal.data(), im.data()), 0);

  std::vector<uint8_t> px2(px.size()), pal2(pal.size());
  DF_EMB_DecompTm2(px2.data(), pal2.data(), im.data());
  EXPECT_EQ(px2, px);
  // The original entry 0 is lost in the image, so the round trip holds from byte 4 on.
  EXPECT_EQ(std::memcmp(pal2.data() + 4, pal.data() + 4, pal.size() - 4), 0);

  // The first pixel difference, or-ed with the first palette difference from byte 4.
  struct Case {
    // Index -1 leaves that part unchanged. The differences are signed, given value minus stored
    // value, and none of the chosen bytes wraps: pixel 100 is 20 and becomes 25 or 17.
    int pixel, pixelDelta, paletteByte, paletteDelta, want;
  } const cases[] = {
      {100, 5, -1, 0, 5},
      {100, -3, -1, 0, -3},
      {-1, 0, 4, -8, -8},
      {-1, 0, 2, 8, 0},  // entry 0 is not compared
      {10, 1, 900, 16, 1 | 16},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> p = px, q = pal;
    if (c.pixel >= 0) p[size_t(c.pixel)] = uint8_t(p[size_t(c.pixel)] + c.pixelDelta);
    if (c.pixel >= 0) p[size_t(c.pixel) + 1] = uint8_t(p[size_t(c.pixel) + 1] + 40);  // a later one is ignored
    if (c.paletteByte >= 0) q[size_t(c.paletteByte)] = uint8_t(q[size_t(c.paletteByte)] + c.paletteDelta);
    EXPECT_EQ(DF_EMB_Cmp(p.data(), q.data(), im.data()), c.want) << c.pixel << " " << c.paletteByte;
  }
  // Null pixels also answer 0, the same value as equal images.
  EXPECT_EQ(DF_EMB_Cmp(nullptr, pal.data(), im.data()), 0);
}

class EmblemDisc : public GameKernelTest {};

TEST_F(EmblemDisc, DefaultPaletteComesFromFile22) {
  std::string file22(EMBLEM_IMAGE_BYTES, '\0');
  // Values run from 1 to 251, never 0, and their period differs from 256, so a palette read from a
  // shifted offset would not match. The pixels of the file stay 0.
  for (int i = 0; i < EMBLEM_PALETTE_BYTES; ++i) file22[size_t(EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES + i)] = char(i % 251 + 1);
  open_game_disc({{22, file22}});
  // This takes the palette from the disc and keeps it. DF_EMB_Init then copies the kept one, so
  // the order matters.
  DF_EMB_InitCLUT();
  Image im(EMBLEM_IMAGE_BYTES, 0xEE), small(EMBLEM_SMALL_BYTES, 0xEE);
  DF_EMB_Init(im.data(), small.data());
  // Entry 0 is compared too: unlike DF_EMB_MakeTm2, DF_EMB_Init does not blank it.
  EXPECT_EQ(std::memcmp(palette(im), file22.data() + EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES, EMBLEM_PALETTE_BYTES), 0);
  for (int i = 0; i < EMBLEM_PIXEL_BYTES; ++i) ASSERT_EQ(pixels(im)[i], 0) << "blank";
  EXPECT_EQ(std::memcmp(palette(small, EMBLEM_SMALL_PIXEL_BYTES), palette(im), EMBLEM_PALETTE_BYTES), 0);

  // A file 22 too short to hold a palette leaves the one taken before, with one line.
  open_game_disc({{22, std::string(4000, '\x7')}});
  // Capturing starts after the disc is opened, so the one line counted comes from the palette
  // read.
  LogCapture log;
  DF_EMB_InitCLUT();
  EXPECT_EQ(log.starting("emb: ").size(), 1u);
  DF_EMB_Init(im.data(), small.data());
  // Byte 5 of the first file's palette is 5 % 251 + 1 = 6. The short file would have given 7.
  EXPECT_EQ(palette(im)[5], uint8_t(6));
}

}  // namespace
