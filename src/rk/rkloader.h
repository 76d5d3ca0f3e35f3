// The mech model slots and part buffers the mech loader fills, and the loader itself: part files
// read from the disc into the mech's parameter blocks, model slots, textures and part resources.
#pragma once
#include <cstdint>

#include "src/gfx/model.h"
#include "src/rk/rkboot.h"

struct RkPlayerParamSt;

// Model slots of the four mechs: body, shadow and parts with their shadows.
extern StModel MyRK[RK_SLOTS], MyRKS[RK_SLOTS], MyBST[RK_SLOTS], MyEOB[RK_SLOTS], MyEOBS[RK_SLOTS];
extern StModel MySLG[RK_SLOTS], MySLGS[RK_SLOTS], MyINS[RK_SLOTS], MyLBW[RK_SLOTS], MyLBWS[RK_SLOTS];
extern StModel MyRBW[RK_SLOTS], MyRBWS[RK_SLOTS], MyLCV[RK_SLOTS], MyRCV[RK_SLOTS], MyLEX[RK_SLOTS];
extern StModel MyLEXS[RK_SLOTS], MyREX[RK_SLOTS], MyREXS[RK_SLOTS], MyLHW[RK_SLOTS], MyLHWS[RK_SLOTS];
extern StModel MyRHW[RK_SLOTS], MyRHWS[RK_SLOTS], MyLSW[RK_SLOTS], MyRSW[RK_SLOTS];
// Each mech's texture buffer and its right and left weapon texture flags.
extern uint8_t* g_prktex[RK_SLOTS];
extern uint8_t g_isSwTexTransR[RK_SLOTS];
extern uint8_t g_isSwTexTransL[RK_SLOTS];

// ---- the part-kind table ----
struct RkPartKindSt {
  uint16_t category;
  uint16_t pad;
  int32_t file_base;
  int32_t model_slot;  // -1 none
  int32_t offset;      // of the part's block in RkPlayerParamSt
  int32_t size;
};
static_assert(sizeof(RkPartKindSt) == 20);
constexpr int RK_PART_KINDS = 16;
// 16 rows in file order and an end row of 256 in every field.
extern const RkPartKindSt s_partKindTable[RK_PART_KINDS + 1];
// Row 0..15, null outside.
const RkPartKindSt* RkLoader_PartKind(int row);

// ---- buffers ----
constexpr int32_t RK_MODEL_BUFFER_BYTES = 2333696;
constexpr int32_t RK_TEXTURE_BUFFER_BYTES = 288928;
constexpr int RK_SPECIAL_READ_BYTES = 819200;
constexpr uint32_t RK_PART_IMAGE_MAX = 0x100000;
extern int32_t s_sizeRkBuff[RK_SLOTS];

// ---- the mech's texture copy ----
constexpr int RK_TEX_GS_BASE = 5376;        // + mech x 1024: 64 x 1024 lines of the mech's images
constexpr int RK_TEX_PALETTE_GS = 15680;    // + mech x 32: 64 x 32 lines of its palettes
constexpr int RK_TEX_PALETTE_COPY = 262144; // where the palette lines sit in the copy
constexpr int RK_TEX_PACKETS = 286848;      // the restore packets, 208 bytes per slot
constexpr int RK_TEX_PACKET_BYTES = 208;
constexpr int RK_TEX_MECH_OFFSET = -1344;   // image block offset of mech 0's part textures

// The body animation set of a core/arms/legs combination.
int RkLoader_GetAnimIdFromCoreArmLeg(const RkPlayerParamSt* params);
// Spare weapon position 12..15's texture over the arm weapon of its side in the mech's copy.
void RkLoader_ChangeIntoSpareWepTexture(int mech, int position);
