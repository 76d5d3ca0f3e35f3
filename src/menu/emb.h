// Emblems: one full image and one small image per player, and the services that build them.
#pragma once
#include <cstdint>

// A 32-byte header, 128 x 128 8-bit pixels and a 256-colour palette of 4-byte entries.
constexpr int EMBLEM_IMAGE_BYTES = 17440;
constexpr int EMBLEM_SMALL_BYTES = 5152;

// In player order.
extern uint8_t EmblemTM2[4][EMBLEM_IMAGE_BYTES];
extern uint8_t EmblemSTM2[4][EMBLEM_SMALL_BYTES];

// A blank emblem and its small image.
void DF_EMB_Init(void* image, void* small);
// The picture header of an emblem image.
void DF_EMB_MakeTm2Header(void* image, int flag, int size, int data_size);
// The small image of an emblem image.
void DF_EMB_MakeSmallEmblem(void* small, const void* image);

// Reads the default emblem palette (system data step).
void DF_EMB_InitCLUT();
