// Menu model data: the table of MMD slots (parsed model files of mech parts, icons, backdrops and
// the general models), the part-model read queue, and the texture load packets of a slot.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr int MMD_SLOTS = 256;
constexpr int MMD_READS = 48;
constexpr int MMD_DATA_POLYS = 20;
constexpr int MMD_RESERVE_BYTES = 4100;
// Where an unpacked part model goes in the read buffer, behind the compressed file.
constexpr uint32_t MMD_UNPACK_OFFSET = 524224;
// Part models draw their textures from their own area of GS memory.
constexpr int MMD_PART_TBP_SHIFT = 4480;

// One attachment point found in a part model.
struct stMMDDataPoly {
  uint8_t valid;
  uint8_t object;
  uint8_t node;
  uint8_t code;
  float point[3];
  float dir[3];
  uint32_t pad;
};
static_assert(sizeof(stMMDDataPoly) == 32);

// One texture of a slot: its load packets (DMA chains ending in a return) and its GS descriptor.
struct stMMDTexture {
  gptr<uint8_t> imagePacket;
  int32_t imageQwc;
  gptr<uint8_t> imageData;  // inside the packet
  int32_t imagePacketBytes;
  gptr<uint8_t> clutPacket;  // all four 0 without a CLUT
  int32_t clutQwc;
  gptr<uint8_t> clutData;
  int32_t clutPacketBytes;
  uint8_t desc[16];  // TEX0 and the word after it, as the file holds them
  uint8_t pad[16];
};
static_assert(sizeof(stMMDTexture) == 64);

struct stMMDSlot {
  gptr<uint8_t> header;  // the header's copy inside the block
  gptr<uint8_t> block;   // null: no data
  int32_t id;
  uint8_t kind;  // 1 part model, 2 menu-table object
  uint8_t used;
  uint8_t dataSet;
  uint8_t pad0;
  gptr<uint8_t> objects;  // entry 1
  gptr<uint8_t> entry5;
  gptr<uint8_t> extension;
  gptr<stMMDDataPoly> dataPoly;  // MMD_DATA_POLYS records
  int8_t objectCount;
  uint8_t pad1[3];
  int32_t textureCount;
  gptr<stMMDTexture> textures;
  gptr<uint8_t> entry6;
  gptr<uint8_t> motions;  // entry 3
  gptr<uint8_t> entry7;
  int8_t motionCount;
  uint8_t pad2[3];
  gptr<uint8_t> partInfo;  // entry 4
  gptr<uint8_t> entry8;
  int8_t partInfoCount;
  uint8_t pad3[3];
};
static_assert(sizeof(stMMDSlot) == 72);

struct stMMDRead {
  int32_t location;
  gptr<stMMDSlot> slot;
  int32_t id;
  int8_t kind;
  uint8_t state;  // MMD_READ_*
  uint8_t used;
  uint8_t failed;  // minus the read's error, repeated until the entry is cancelled
  char record[128];  // the loader's location record (a hard-disk path)
};
static_assert(sizeof(stMMDRead) == 144);
constexpr uint8_t MMD_READ_QUEUED = 0, MMD_READ_READING = 1, MMD_READ_IDLE = 99;

extern gptr<stMMDSlot> MMDTopp;
extern int32_t MMDCurMaxIdx;
extern gptr<stMMDRead> MMDReadTopp;
extern gptr<stMMDRead> MMDReadCurp;
extern int32_t MMDIsUseCdvd;

// ---- the node and chunk layout of an object entry ----
struct MMDNodeRec {
  uint32_t word0;
  gptr<uint8_t> chunks;  // offset from the object entry until the data is set
  uint16_t word8;
  uint16_t chunkCount;
  uint32_t word12;
};
static_assert(sizeof(MMDNodeRec) == 16);
constexpr uint32_t MMD_OBJECT_HEAD = 16;
constexpr uint32_t MMD_REST_POSE = 80;
constexpr uint32_t MMD_CHUNK_HEAD = 160;
constexpr uint32_t MMD_CHUNK_TAIL = 16;
constexpr uint32_t MMD_VERTEX = 64;
constexpr uint32_t MMD_CHUNK_TEX0 = 64;    // 16-bit low half of TEX0
constexpr uint32_t MMD_CHUNK_COUNT = 128;  // bits 0-14 the vertex count
constexpr uint32_t MMD_CHUNK_PRIM = 132;
constexpr uint32_t MMD_VERTEX_COLOUR = 48;
// Node count of an object entry, its node records and rest poses.
inline uint32_t mmd_node_count(const uint8_t* object) { return *reinterpret_cast<const uint32_t*>(object); }
inline MMDNodeRec* mmd_nodes(uint8_t* object) { return reinterpret_cast<MMDNodeRec*>(object + MMD_OBJECT_HEAD); }
inline float* mmd_rest_pose(uint8_t* object, uint32_t node) {
  return reinterpret_cast<float*>(object + MMD_OBJECT_HEAD + 16 * mmd_node_count(object) + MMD_REST_POSE * node);
}
inline uint32_t mmd_chunk_vertices(const uint8_t* chunk) {
  return *reinterpret_cast<const uint32_t*>(chunk + MMD_CHUNK_COUNT) & 0x7FFF;
}
inline uint32_t mmd_chunk_bytes(const uint8_t* chunk) {
  return MMD_CHUNK_HEAD + MMD_VERTEX * mmd_chunk_vertices(chunk) + MMD_CHUNK_TAIL;
}

// Carves the slots, the read queue, a spare entry and a reserve at area; returns their end.
void* DF_MMD_Init(void* area);
// The first unused slot at or after from (null: the first), cleared and marked used.
stMMDSlot* DF_MMD_GetNewMMD(stMMDSlot* from);
// The first used slot below MMDCurMaxIdx with that kind and id.
stMMDSlot* DF_MMD_GetMMD(int kind, int id);
// The MMD file of the menu model table whose header names that object number.
void* DF_MMD_GetObjectMMD(int number);
// Parses an MMD file into the slot; a file that does not hold together leaves the slot without data.
stMMDSlot* DF_MMD_SetData(stMMDSlot* slot, int kind, int id, void* file);
void DF_MMD_DeleteMMD(stMMDSlot* slot);
void DF_MMD_DeleteMMDByKind(int kind);
void DF_MMD_SetGeneralMMD();
void DF_MMD_ReleaseGeneralMMD();
// 1 queued, 0 already queued, -2 queue full, -1 no slot.
int DF_MMD_ReadStart(stMMDSlot* slot, int kind, int id, int variant);
// 1 nothing pending, 0 pending, negative the loader's error.
int DF_MMD_ReadSync(int wait);
// 1 cancelled, -1 no entry for the slot.
int DF_MMD_ReadBreak(stMMDSlot* slot);
// The node of the object's first data polygon of code, or -1; point and direction get w = 1.
int DF_MMD_GetDataPoly(stMMDSlot* slot, int object, int code, float* point, float* dir);
// Calls of the texture packets whose mask byte is not 1, then TEXFLUSH.
void* DF_MMD_MakeTM2Packet(void* packet, stMMDSlot* slot, const uint8_t* mask);

// Whether the id marks a general model (shared, never deleted with an instance).
inline bool mmd_is_general_id(int id) { return id >= 15000 && id <= 15999; }
