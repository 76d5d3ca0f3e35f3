/*
 * Builds, shrinks, unpacks and compares emblem images held in memory as a header, 8-bit palette
 * indices and a 32-bit palette. DF_EMB_InitCLUT should run before DF_EMB_Init, which gives blank
 * emblems the palette it read. DF_EMB_MakeTm2 and DF_EMB_DecompTm2 move pixels and palette in and
 * out without touching the header.
 */
#include "src/menu/emb.h"

#include <cstring>

#include "runtime/log/log.h"
#include "src/lib/file.h"

alignas(16) uint8_t EmblemTM2[4][EMBLEM_IMAGE_BYTES];
alignas(16) uint8_t EmblemSTM2[4][EMBLEM_SMALL_BYTES];

namespace {

constexpr int k_file = 22;
constexpr int k_read_bytes = 18448;

// Stays all zero until DF_EMB_InitCLUT succeeds; a failed read leaves it as it was.
uint8_t emb_default_clut[EMBLEM_PALETTE_BYTES];
// The disc reads into memory the game can address.
alignas(64) uint8_t emb_read_buffer[k_read_bytes];

// Copying bytes lets the header be written at an address of any alignment.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// PSMT8 pixels with a PSMCT32 CLUT, reloaded on every use (CLD 4).
uint64_t tex0(int tbp, int log2Side, int cbp) {
  // The sides are given as powers of two: 7 is 128 texels and 6 is 64. The buffer width field
  // counts 64 texels, so its 2 means 128 for both sizes.
  return uint64_t(tbp & 0x3FFF) | uint64_t(2) << 14 | uint64_t(19) << 20 | uint64_t(log2Side) << 26 |
         uint64_t(log2Side) << 30 | uint64_t(1) << 34 | uint64_t(cbp & 0x3FFF) << 37 | uint64_t(4) << 61;
}

}  // namespace

void DF_EMB_MakeTm2Header(void* image, int small, int textureBase, int clutBase) {
  if (!image) return;
  auto* p = static_cast<uint8_t*>(image);
  std::memset(p, 0, EMBLEM_HEADER_BYTES);
  put32(p, small ? EMBLEM_SMALL_BYTES : EMBLEM_IMAGE_BYTES);
  put32(p + 4, small ? EMBLEM_SMALL_PIXEL_BYTES : EMBLEM_PIXEL_BYTES);
  put64(p + 16, tex0(textureBase, small ? 6 : 7, clutBase));
  put64(p + 24, 96);
}

void DF_EMB_Init(void* image, void* smallImage) {
  if (!image) return;
  auto* p = static_cast<uint8_t*>(image);
  DF_EMB_MakeTm2Header(p, 0, EMBLEM_TBP, EMBLEM_CBP);
  std::memset(p + EMBLEM_HEADER_BYTES, 0, EMBLEM_PIXEL_BYTES);
  std::memcpy(p + EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES, emb_default_clut, EMBLEM_PALETTE_BYTES);
  // Comes last because the small emblem is made from the finished pixels and palette.
  if (smallImage) DF_EMB_MakeSmallEmblem(smallImage, p);
}

void DF_EMB_InitCLUT() {
  uint8_t* const buffer = emb_read_buffer;
  std::memset(buffer, 0, k_read_bytes);
  if (!File_ReadFit(k_file, buffer, k_read_bytes, 1)) {
    plat_log("emb: game file %d not read; emblems start without the default palette", k_file);
    return;
  }
  // The palette must lie inside the file.
  if (File_GetRealSize(k_file) < EMBLEM_IMAGE_BYTES) {
    plat_log("emb: game file %d holds no whole emblem (%d bytes); default palette not taken", k_file,
             File_GetRealSize(k_file));
    return;
  }
  // The file has the same layout as an emblem image, so its palette sits behind the header and
  // pixels.
  std::memcpy(emb_default_clut, buffer + EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES, EMBLEM_PALETTE_BYTES);
}

void DF_EMB_MakeSmallEmblem(void* smallImage, const void* image) {
  if (!smallImage || !image) return;
  auto* s = static_cast<uint8_t*>(smallImage);
  const auto* p = static_cast<const uint8_t*>(image);
  DF_EMB_MakeTm2Header(s, 1, EMBLEM_SMALL_TBP, EMBLEM_CBP);
  // Takes every second pixel of every second row: small pixel (3, 5) comes from (6, 10). The bytes
  // are palette indices, so averaging neighbours would give unrelated colours.
  for (int y = 0; y < EMBLEM_SMALL_SIDE; ++y)
    for (int x = 0; x < EMBLEM_SMALL_SIDE; ++x)
      s[EMBLEM_HEADER_BYTES + y * EMBLEM_SMALL_SIDE + x] = p[EMBLEM_HEADER_BYTES + 2 * y * EMBLEM_SIDE + 2 * x];
  std::memcpy(s + EMBLEM_HEADER_BYTES + EMBLEM_SMALL_PIXEL_BYTES, p + EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES,
              EMBLEM_PALETTE_BYTES);
}

// Writes no header; the image needs one from DF_EMB_MakeTm2Header or DF_EMB_Init.
void DF_EMB_MakeTm2(void* image, const void* pixels, const void* palette) {
  if (!image || !pixels || !palette) return;
  auto* p = static_cast<uint8_t*>(image);
  std::memcpy(p + EMBLEM_HEADER_BYTES, pixels, EMBLEM_PIXEL_BYTES);
  uint8_t* clut = p + EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES;
  std::memcpy(clut, palette, EMBLEM_PALETTE_BYTES);
  // Palette entry 0 is forced to zero in colour and alpha, whatever the caller passed.
  std::memset(clut, 0, 4);
}

void DF_EMB_DecompTm2(void* pixels, void* palette, const void* image) {
  if (!image) return;
  const auto* p = static_cast<const uint8_t*>(image);
  // Either output may be null when only the other half is wanted.
  if (pixels) std::memcpy(pixels, p + EMBLEM_HEADER_BYTES, EMBLEM_PIXEL_BYTES);
  if (palette) std::memcpy(palette, p + EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES, EMBLEM_PALETTE_BYTES);
}

// Gives 0 for equal emblems and also when an argument is null.
int DF_EMB_Cmp(const void* pixels, const void* palette, const void* image) {
  if (!pixels || !palette || !image) return 0;
  const auto* px = static_cast<const uint8_t*>(pixels);
  const auto* pal = static_cast<const uint8_t*>(palette);
  const auto* img = static_cast<const uint8_t*>(image);
  int result = 0;
  for (int i = 0; i < EMBLEM_PIXEL_BYTES; ++i)
    if (px[i] != img[EMBLEM_HEADER_BYTES + i]) {
      result = int(px[i]) - int(img[EMBLEM_HEADER_BYTES + i]);
      break;
    }
  const uint8_t* clut = img + EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES;
  // Skips entry 0, which DF_EMB_MakeTm2 zeroes; otherwise an emblem could differ from its own
  // source palette.
  for (int i = 4; i < EMBLEM_PALETTE_BYTES; ++i)
    if (pal[i] != clut[i]) {
      // Combined by OR, so a pixel difference of 5 and a palette difference of 2 give 7. Only zero
      // or non-zero has a meaning, not the size or sign.
      result |= int(pal[i]) - int(clut[i]);
      break;
    }
  return result;
}
