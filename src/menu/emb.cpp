#include "src/menu/emb.h"

alignas(16) uint8_t EmblemTM2[4][EMBLEM_IMAGE_BYTES];
alignas(16) uint8_t EmblemSTM2[4][EMBLEM_SMALL_BYTES];
