// Emblems: a 128 x 128 picture of 8-bit palette indexes with a 256-colour palette, kept in the
// form it is uploaded in (a 32-byte texture header, the pixels, the palette), one full image and
// one half-size image per player.
#pragma once
#include <cstdint>

constexpr int EMBLEM_IMAGE_BYTES = 17440;
constexpr int EMBLEM_SMALL_BYTES = 5152;
constexpr int EMBLEM_HEADER_BYTES = 32;
constexpr int EMBLEM_SIDE = 128;
constexpr int EMBLEM_PIXEL_BYTES = EMBLEM_SIDE * EMBLEM_SIDE;
constexpr int EMBLEM_SMALL_SIDE = 64;
constexpr int EMBLEM_SMALL_PIXEL_BYTES = EMBLEM_SMALL_SIDE * EMBLEM_SMALL_SIDE;
constexpr int EMBLEM_PALETTE_BYTES = 1024;
static_assert(EMBLEM_HEADER_BYTES + EMBLEM_PIXEL_BYTES + EMBLEM_PALETTE_BYTES == EMBLEM_IMAGE_BYTES);
static_assert(EMBLEM_HEADER_BYTES + EMBLEM_SMALL_PIXEL_BYTES + EMBLEM_PALETTE_BYTES == EMBLEM_SMALL_BYTES);

// Where emblems made for saving sit in GS memory, and where the menu mechs find theirs.
constexpr int EMBLEM_TBP = 8448;
constexpr int EMBLEM_SMALL_TBP = 7728;
constexpr int EMBLEM_CBP = 15708;
constexpr int EMBLEM_MENU_TBP = 12928;

// One image per player of the four game records, consecutive.
extern uint8_t EmblemTM2[4][EMBLEM_IMAGE_BYTES];
extern uint8_t EmblemSTM2[4][EMBLEM_SMALL_BYTES];

// Clears the header and fills it for the full (small 0) or small form.
void DF_EMB_MakeTm2Header(void* image, int small, int textureBase, int clutBase);
// A blank emblem (every pixel 0, the default palette) and its small image.
void DF_EMB_Init(void* image, void* smallImage);
// Takes the default palette from game file 22 (an emblem image on the disc).
void DF_EMB_InitCLUT();
// The small image: every second pixel of every second row, the palette whole.
void DF_EMB_MakeSmallEmblem(void* smallImage, const void* image);
// Pixels and palette into an image (header untouched); palette entry 0 becomes transparent black.
void DF_EMB_MakeTm2(void* image, const void* pixels, const void* palette);
void DF_EMB_DecompTm2(void* pixels, void* palette, const void* image);
// 0 when the picture equals the image: else the first pixel difference or-ed with the first
// palette difference from byte 4 (entry 0 is never compared). A null argument gives 0.
int DF_EMB_Cmp(const void* pixels, const void* palette, const void* image);
