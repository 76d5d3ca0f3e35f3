// Menu packets: the DMA chains of the 3D menu drawing for the VIF1 path, in three areas of the
// menu arena (two frame buffers used alternately and a temporary area), the builders that write
// DMA tags, VIF codes and GS register writes into them, and the once-per-frame kick.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct stMenuRect;
struct stMenuTexHead;

constexpr uint32_t MPKT_AREA_BYTES = 0x27000;
constexpr int MPKT_AREAS = 3;

// Texel rectangle of a textured sprite.
struct stMenuUV {
  int32_t u0, v0, u1, v1;
};

extern gptr<void> MPktBuff[MPKT_AREAS];
extern int32_t MPktBuffID;
extern gptr<void> MPktCurrentp;
extern gptr<void> MPktTmpTopp;

// Lays the three areas out from arena (the first on a 256-byte boundary); returns their end.
void* DF_MPKT_Init(void* arena);
// Kicks the current frame buffer from its start when something was written into it, then
// switches buffers. A frame whose packets did not all fit is reported in one line.
void DF_MPKT_Kick();
// Kicks the chain at address at once (0: nothing).
void DF_MPKT_KickImmediate(uint32_t chain);

// Whether n bytes fit at p (false marks the frame overflowed), for packets written in place.
bool mpkt_fits(void* p, uint64_t n);

// Builders: each writes at p and returns the position after what it wrote. Inside a packet area
// the last 16 bytes stay free for the closing tag: a piece that does not fit is not written (p
// comes back unchanged) and the frame is marked overflowed.
void* DF_MPKT_MakeVIFCode(void* p, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
void* DF_MPKT_MakeUnpackRef(void* p, uint32_t vuAddr, uint32_t n, const void* data);
void* DF_MPKT_MakeUnpack(void* p, uint32_t vuAddr, uint32_t n, const void* data);
void* DF_MPKT_MakeGSRegister(void* p, uint64_t reg, uint64_t value);
void* DF_MPKT_MakeEnd(void* p);
void* DF_MPKT_MakeCall(void* p, uint32_t address);
// colour: bytes R, G, B, A.
void* DF_MPKT_MakeTexSprite(void* p, const stMenuTexHead* head, const stMenuRect* rect, const stMenuUV* uv,
                            uint32_t colour, uint32_t z);
// Null, writing nothing, when the texture is not available.
void* DF_MPKT_MakeTexSpriteI(void* p, uint32_t id, const stMenuRect* rect, const stMenuUV* uv, uint32_t colour,
                             uint32_t z);
void* DF_MPKT_MakeLoadImage(void* p, const void* data, int dbp, int psm, int x, int y, int w, int h);
// The image in strips of at most one transfer's texels, then its CLUT for the indexed formats.
void* DF_MPKT_MakeTM2LoadImage(void* p, const void* image);
