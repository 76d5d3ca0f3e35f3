// Software clipping of model packets: an object's prebuilt VU1 strip packets cut against one plane
// and written again, in the same format, holding only what lies on the inside.
#pragma once
#include <cstdint>

// Model packet layout (bytes from the packet start).
constexpr int CLIP_PK_HEADER = 16;    // six header quadwords
constexpr int CLIP_PK_UNPACK = 112;   // NOP, NOP, NOP, UNPACK of 4n + 2 quadwords
constexpr int CLIP_PK_GIF1 = 128;
constexpr int CLIP_PK_GIF2 = 144;
constexpr int CLIP_PK_VERTS = 160;    // n vertex records of 64 bytes, then the closing VIF quadword
constexpr int CLIP_VERTEX_BYTES = 64;
constexpr uint32_t CLIP_RESTART = 0x8000;  // flag word bit: the triangle ending here is not drawn
// z_in (one byte per vertex) and z_fin (one float per vertex) fill the first 8 KB of the scratchpad.
constexpr int CLIP_MAX_VERTICES = 1024;
// An UNPACK carries at most 255 quadwords, so an output strip holds at most 63 vertices.
constexpr int CLIP_MAX_STRIP = 63;
// The 23-quadword packet that ends a clipped object in the display list.
constexpr int CLIP_CLOSE_QWC = 23;
constexpr uint32_t CLIP_MSCAL_FIRST = 0x14000200;
constexpr uint32_t CLIP_MSCNT = 0x17000000;

// Clips `count` consecutive packets starting at `packet` against `plane` (a, b, c, d in the object's
// coordinates; inside is a x + b y + c z + d w >= 0) and writes the result at *cursor, never past
// `end`. With `last` set the output goes into the display list and, when anything was written,
// the closing packet follows. Returns the number of packets written (closing packet included); the
// cursor is advanced past them. 0 means nothing is left.
int DF_MkDL_ClipModel(uint32_t** cursor, const void* packet, int count, const float plane[4], int last,
                      const void* end);

// What the bounds left out since the last reset: packets of more than CLIP_MAX_VERTICES vertices,
// and objects cut short because the output ran out of room.
struct ClipDropsSt {
  int32_t big_packets;
  int32_t short_objects;
};
extern ClipDropsSt g_clip_drops;
// Counts and the once-per-stage log lines back to their start (stage start, tests).
void DF_MkDL_ClipReset();
