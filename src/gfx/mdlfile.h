// Model blocks as they lie on the disc (OMD geometry, TP2 polygon models, HMD hit models, MIX/MI2
// motions) and their readers. A block is used in place: a reader turns its offsets into pointers,
// hangs it on a model and returns the address just past it, so that a loader reads a run of blocks
// one after another. Stage and part files reach the readers unchecked, so every reader is given
// the end of the buffer its block lies in and refuses (null, one "model: " line, nothing written)
// a block that would lead it or the drawing and collision code outside that buffer.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StModel;

// ---- OMD ----
struct OmdHeadSt {
  uint32_t count;   // object count c (low 16 bits)
  uint32_t size;    // block size in bytes
  uint32_t marker;  // OMD_MARK_FRESH on the disc, OMD_MARK_RELOCATED once relocated
  uint32_t pad0c;
};
static_assert(sizeof(OmdHeadSt) == 16);
constexpr uint32_t OMD_MARK_FRESH = 0xFFFFFFFFu;
constexpr uint32_t OMD_MARK_RELOCATED = 0xEEEEEEEEu;

// One object of the object table.
struct OmdEntrySt {
  uint32_t offset0;        // offset from the block start (pointer only in external memory)
  gptr<uint8_t> packet;    // the object's first VU1 packet (an offset until relocated)
  uint16_t word8;
  uint16_t packets;        // number of packets (0 = nothing to draw)
  uint32_t word12;
};
static_assert(sizeof(OmdEntrySt) == 16);

// The per-object rest record; its first 32 bytes are the rest pose.
struct OmdRestSt {
  float pos[4];
  float rot[4];
  uint8_t rest[48];
};
static_assert(sizeof(OmdRestSt) == 80);

// A VU1 packet: DMA tag (quadword count L = 10 + 4n), nine header quadwords, n 64-byte vertices
// from +160 (position, two more quadwords, colour R, G, B, A as floats), the closing quadword.
constexpr int VU1PK_SCROLL_S = 64;     // int32 texture-scroll words
constexpr int VU1PK_SCROLL_T = 68;
constexpr int VU1PK_GIFTAG = 128;      // uint16 loop count
constexpr int VU1PK_PRIM = 132;        // uint32, GS PRIM attribute bits from bit 15
constexpr int VU1PK_PRIM_BITS = 134;   // byte: bit 4 fog, bit 5 alpha blend
constexpr int VU1PK_FLAGS = 135;       // byte: bit 0 marker triangle collapsed
constexpr int VU1PK_VERTEX = 160;
constexpr int VU1PK_VERTEX_SIZE = 64;
constexpr uint32_t VIF_MSCAL = 0x14000000u;
constexpr uint32_t VIF_MSCNT = 0x17000000u;
// A colour component above this counts as 255 (marker vertices and their flags).
constexpr float MARKER_LEVEL = 254.9f;

// External-memory gathering of several OMD blocks into one model: where the next object-table
// entries, rest records and packets go, and where each of the three areas ends (a block that does
// not fit is refused).
struct OmdMemSetSt {
  gptr<uint8_t> table;
  gptr<uint8_t> rest;
  gptr<uint8_t> packet;
  gptr<uint8_t> table_end;
  gptr<uint8_t> rest_end;
  gptr<uint8_t> packet_end;
};
static_assert(sizeof(OmdMemSetSt) == 24);

// ---- TP2 ----
struct Tp2HeadSt {
  uint32_t pad0[2];
  uint32_t count;  // object count c (low 16 bits)
  uint32_t pad0c;
};
static_assert(sizeof(Tp2HeadSt) == 16);

struct Tp2ObjSt {
  float pos[4];
  float rot[4];
  uint8_t pad20[16];
  uint16_t lists;          // number of packet lists (each 32 + 32q bytes, q its first uint16)
  uint16_t pad32;
  gptr<uint8_t> list;
  uint16_t items1;         // 16-byte items of the first table
  uint16_t pad3a;
  gptr<uint8_t> item1;
  uint16_t items2;
  uint16_t pad42;
  gptr<uint8_t> item2;
  uint8_t pad48[8];
};
static_assert(sizeof(Tp2ObjSt) == 80);

// ---- HMD ----
struct HmdSt {
  uint32_t strips;             // strip count G
  gptr<uint8_t> first_strip;   // filled: block + 32
  gptr<float> vertex;          // filled: vertex table (x, y, z, w per vertex)
  uint32_t vertices;           // vertex count V
  gptr<uint8_t> third;         // filled: the third table
  uint16_t third_count;        // its 16-byte records
  uint16_t water;
  uint16_t pad18[2];
  uint16_t wall;
  uint16_t floor;
};
static_assert(sizeof(HmdSt) == 32);
// The strip header is 32 bytes (first uint16: entry count), each entry 16 bytes (first word: the
// vertex index, turned into the address of its slot in the scratchpad's transformed-vertex cache).
constexpr int HMD_STRIP_HEAD = 32;
constexpr int HMD_ENTRY = 16;
constexpr int HMD_VERTEX_CACHE = 256;      // scratchpad offset of the transformed-vertex cache
constexpr uint32_t HMD_MAX_VERTICES = 1008;

// ---- MIX / MI2 ----
constexpr int MIX_MAX_MOTIONS = 94;

struct Mi2HeadSt {
  uint32_t pad0[2];
  uint32_t nodes;   // node count n (low 16 bits)
  uint32_t length;  // motion length in frames
};
static_assert(sizeof(Mi2HeadSt) == 16);

struct Mi2KeySt {
  uint16_t frame;
  uint16_t span;        // frames to the next key
  uint8_t pad4[12];
  float pos[4];
  float pos_in[4];      // tangent arriving at this key
  float pos_out[4];     // tangent leaving it
  float rot[4];
  float rot_in[4];
  float rot_out[4];
  float effect;         // above 1: a projectile to spawn at this key
  uint8_t pad74[12];
};
static_assert(sizeof(Mi2KeySt) == 128);

struct Mi2NodeSt {
  uint16_t keys;            // key count k
  uint8_t omd_obj;          // OMD object drawn for this node; MI2_NO_OBJECT none
  uint8_t joint;
  gptr<Mi2KeySt> key;       // first key (an offset until relocated; 0 = no keys)
  uint32_t child;           // offset of the first child's node (16 + 48 i), 0 none
  uint32_t sibling;         // offset of the next sibling's node, 0 none
  float still_pos[4];
  float still_rot[4];
};
static_assert(sizeof(Mi2NodeSt) == 48);
constexpr uint8_t MI2_NO_OBJECT = 255;

// An attach record of a model's attach list: the object it hangs on, resolved to a joint number
// when a motion is read.
struct MdlAttachSt {
  uint32_t pad0[2];
  int32_t obj;
  int32_t resolved;
};
static_assert(sizeof(MdlAttachSt) == 16);

// ---- readers; `end` is the end of the buffer the block lies in ----
void* DF_ReadOMDPointer(void* block, StModel* model, int keep_objects, const void* end);
void* DF_ReadOMDPointerLowEnd(void* block, StModel* model, const void* end);
void* tp2_ReadOmdPointer_ExtMemFirst(void* block, StModel* model, int keep_objects, OmdMemSetSt* set,
                                     const void* end);
void* tp2_ReadOmdPointer_ExtMemAdd(StModel* model, void* block, OmdMemSetSt* set, const void* end);
// Offset of the packet area: c x 96 + 16.
int tp2_GetOmdVu1mpOffset(const void* block);
void* DF_ReadTP2Pointer(void* block, StModel* model, int keep_objects, const void* end);
void* DF_ReadHMDPointer(void* block, StModel* model, const void* end);
void* Anim_ReadMixPointer(void* block, StModel* model, int relocate, const void* end);
void* Anim_ReadMi2Pointer(void* block, StModel* model, int relocate, const void* end);
