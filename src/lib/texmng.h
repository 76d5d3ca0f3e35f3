// Texture manager for the menu screens: a registry of textures and colour tables in main memory
// that are made resident in a range of GS memory pages only when a frame draws them, with
// least-recently-used eviction. Texture pages come from a first-fit page allocator; CLUTs take
// fixed 1 KB positions in pages reserved at the top of the range. The module also runs EE timer 0
// (src/lib/timer0.h).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// ---- GS page allocator ----

// One block of the list: pages [start, start + |size|); size > 0 used, < 0 free.
struct VramNode {
  gptr<VramNode> next;
  gptr<VramNode> prev;
  int32_t start;
  int32_t size;
  gptr<void> owner;  // the texture slot holding a used block
};
static_assert(sizeof(VramNode) == 20);

struct VramAlloc {
  int32_t total;
  int32_t free;
  int32_t capacity;  // nodes
  int32_t base;
  VramNode sentinel;  // heads the block list; size 1 so nothing merges into it
  int32_t free_nodes;
  gptr<VramNode> free_list;  // spare nodes, chained through next
};
static_assert(sizeof(VramAlloc) == 44);

constexpr int VRAM_NODE_BYTES = 20;

int VramAlloc_GetWorkBuffSize(int count);
// One free block of count pages at base; every node spare but the one holding it.
void VramAlloc_Create(VramAlloc* va, VramNode* nodes, int base, int count);
void VramAlloc_Destroy();
// First fit; null for 0 pages or less, no block big enough, or no spare node for a split.
VramNode* VramAlloc_Alloc(VramAlloc* va, int pages);
// Frees a used block and merges it with free neighbours; null and free blocks are ignored.
void VramAlloc_Free(VramAlloc* va, VramNode* node);

// ---- texture manager ----

constexpr int TEXMNG_SLOTS = 256;
constexpr int TEXMNG_PAGE_BLOCKS = 32;   // 64-word blocks in an 8 KB page
constexpr int TEXMNG_CLUTS_PER_PAGE = 8;  // 1 KB positions
constexpr int TEXMNG_TEX_BYTES = 8192;
constexpr int TEXMNG_CLUT_BYTES = 7168;

// Results.
enum : int {
  TEXMNG_OK = 1,
  TEXMNG_NO_SLOT = -2,
  TEXMNG_BAD_HANDLE = -3,
  TEXMNG_BAD_DESC = -4,
  TEXMNG_NO_VRAM = -5,
  TEXMNG_NO_VICTIM = -6,
};

struct TexMngTexDesc {
  int32_t format;  // GS pixel storage mode
  int32_t width;
  int32_t height;
  gptr<const void> pixels;
  int32_t weight;  // low 16 bits raise the eviction score
};

struct TexMngClutDesc {
  int32_t format;  // of the indexed texture it serves
  int32_t cpsm;    // CLUT pixel format
  gptr<const void> colours;
  int32_t word;
};

struct TexMngTex {
  int32_t format;
  int32_t width;
  int32_t height;
  gptr<const void> pixels;
  int32_t weight;
  int32_t last_used;
  gptr<VramNode> block;
  uint8_t in_use;
  uint8_t pad;
  uint16_t serial;
};
static_assert(sizeof(TexMngTex) == 32);

struct TexMngClut {
  int32_t format;
  int32_t cpsm;
  gptr<const void> colours;
  int32_t word;
  int32_t last_used;
  int32_t position;  // -1 when not resident
  uint8_t in_use;
  uint8_t pad;
  uint16_t serial;
};
static_assert(sizeof(TexMngClut) == 28);

struct TexMng {
  gptr<void> work;
  gptr<TexMngTex> textures;
  gptr<TexMngClut> cluts;
  gptr<uint16_t> clut_map;  // CLUT slot per position, 0xFFFF free
  int32_t page_start;
  int32_t pages;
  int32_t clut_pages;
  int32_t nesting;
  uint32_t frame;  // 1 .. 2^31 - 1
  VramAlloc alloc;
  gptr<VramNode> nodes;
};
static_assert(sizeof(TexMng) == 84);

// Work bytes for a range of pages with clut_pages of them reserved for CLUTs.
int TexMng_GetWorkBuffSize(int pages, int clut_pages);
void TexMng_Create(TexMng* mng, void* work, int page_start, int pages, int clut_pages);
void TexMng_Destroy(TexMng* mng);
// Handles are serial << 16 | slot index; 0 is none.
int TexMng_RegisterTex(TexMng* mng, const TexMngTexDesc* desc, uint32_t* handle);
int TexMng_RegisterClut(TexMng* mng, const TexMngClutDesc* desc, uint32_t* handle);
int TexMng_UnRegisterTex(TexMng* mng, uint32_t handle);
int TexMng_UnRegisterClut(TexMng* mng, uint32_t handle);
// Bracket one frame's requests; the outermost End flushes the GS texture cache.
int TexMng_Begin(TexMng* mng);
int TexMng_End(TexMng* mng);
// Make resident (uploading when needed) and fill the texture's or the CLUT's fields of tex0.
int TexMng_StandbyTexture(TexMng* mng, uint32_t handle, uint64_t* tex0);
int TexMng_StandbyClut(TexMng* mng, uint32_t handle, uint64_t* tex0);
int TexMng_IsClutFormat(int psm);
int TexMng_GetPageSize(int format, int width, int height);
int TexMng_InvalidateAllTexCache(TexMng* mng);
int TexMng_InvalidateAllClutCache(TexMng* mng);
