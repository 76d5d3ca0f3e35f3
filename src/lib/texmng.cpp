/*
 * Shares out GS memory among textures and palettes, and keeps a separate tick counter on timer 0.
 * A page allocator holds an address-ordered list of used and free blocks; the texture manager uses
 * it as a cache for registered textures, while palettes take fixed positions in the pages behind.
 * Registering only yields a handle. Between TexMng_Begin and TexMng_End the standby calls upload
 * what is not resident, evicting entries not used in the current frame, and fill in fields of the
 * caller's TEX0 value. A block and its texture point at each other, as do a palette and its map
 * entry, so both sides must change together.
 */
#include "src/lib/texmng.h"
#include "src/lib/timer0.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "lib/sdk/dma.h"
#include "lib/sdk/gs.h"
#include "runtime/kernel/ps2c.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tag.h"

// ---------------------------------------------------------------- GS page allocator

namespace {
// The node must already be out of the block list, because clearing it loses its neighbours.
void node_release(VramAlloc* va, VramNode* n) {
  *n = VramNode{};
  n->next = va->free_list;
  va->free_list = n;
  ++va->free_nodes;
}

VramNode* node_take(VramAlloc* va) {
  VramNode* n = va->free_list;
  if (!n) return nullptr;
  va->free_list = n->next;
  --va->free_nodes;
  *n = VramNode{};
  return n;
}

// Removes n from the block list.
void unlink(VramNode* n) {
  // Real blocks have a predecessor at all times, the sentinel at least, so the list head needs no
  // special case.
  if (n->prev) n->prev->next = n->next;
  if (n->next) n->next->prev = n->prev;
}
}  // namespace

// One node per page is enough, as no block is smaller than a page.
int VramAlloc_GetWorkBuffSize(int count) { return VRAM_NODE_BYTES * count; }

void VramAlloc_Create(VramAlloc* va, VramNode* nodes, int base, int count) {
  *va = VramAlloc{};
  va->base = base;
  // The sign of size tells the state: positive is used, negative is free. A sentinel that counts
  // as used is never merged with a free first block.
  va->sentinel.size = 1;
  if (count <= 0) return;
  for (int i = count - 1; i >= 0; --i) node_release(va, &nodes[i]);
  va->total = va->free = va->capacity = count;
  VramNode* first = node_take(va);
  first->start = base;
  first->size = -count;
  first->prev = &va->sentinel;
  va->sentinel.next = first;
}

void VramAlloc_Destroy() {}

// First fit: takes the lowest free block with enough pages.
VramNode* VramAlloc_Alloc(VramAlloc* va, int pages) {
  if (pages <= 0) return nullptr;
  VramNode* n = va->sentinel.next;
  while (n && !(n->size < 0 && -n->size >= pages)) n = n->next;
  if (!n) return nullptr;
  if (-n->size == pages) {
    n->size = pages;
  } else {
    // The used part comes from the low end. A free block at page 10 of size -8, asked for 3,
    // yields a used block at 10 of size 3 and leaves 13 with -5.
    VramNode* used = node_take(va);
    if (!used) return nullptr;
    used->start = n->start;
    used->size = pages;
    used->prev = n->prev;
    used->next = n;
    n->prev->next = used;
    n->prev = used;
    n->start += pages;
    n->size += pages;
    n = used;
  }
  va->free -= pages;
  return n;
}

// Null and already free blocks are ignored. Merging with both neighbours keeps two free blocks
// from ever being adjacent: freeing 3 pages between -2 and -4 leaves one block of -9. The node may
// be recycled by the merge, so the caller must drop its pointer.
void VramAlloc_Free(VramAlloc* va, VramNode* node) {
  if (!node || node->size <= 0) return;
  va->free += node->size;
  node->size = -node->size;
  node->owner = nullptr;
  VramNode* prev = node->prev;
  if (prev && prev->size < 0) {
    prev->size += node->size;
    unlink(node);
    node_release(va, node);
    node = prev;
  }
  VramNode* next = node->next;
  if (next && next->size < 0) {
    node->size += next->size;
    unlink(next);
    node_release(va, next);
  }
}

// ---------------------------------------------------------------- texture manager

namespace {
constexpr uint32_t SLOT_MASK = 0xFFFF;
constexpr uint16_t CLUT_FREE = 0xFFFF;
constexpr uint16_t TEX_FIRST_SERIAL = 1;
constexpr uint16_t CLUT_FIRST_SERIAL = 255;
constexpr int CLD_LOAD_SET = 2;             // load, and CBP0 = CBP
constexpr int CLD_LOAD_IF_NEW = 4;          // load when CBP differs from CBP0
constexpr uint64_t GIF_AD = 0xE;
constexpr uint64_t GS_TEXFLUSH = 0x3F;

alignas(16) GsLoadImage g_load;
alignas(16) uint64_t g_flush[4];

int clut_positions(const TexMng* m) { return m->clut_pages * TEXMNG_CLUTS_PER_PAGE; }

// Bits per pixel of a format the upload knows, else 0.
int pixel_bits(int psm) {
  switch (psm) {
    case 0: case 48: return 32;
    case 1: case 49: return 24;
    case 2: case 10: case 50: case 58: return 16;
    case 19: case 27: return 8;
    case 20: case 36: case 44: return 4;
    default: return 0;
  }
}

bool is_4bit(int psm) { return psm == 20 || psm == 36 || psm == 44; }

// The handle's slot, or null when the handle is stale or out of range.
template <class Slot>
Slot* slot_of(Slot* slots, uint32_t handle) {
  // A handle is the serial in the high half and the slot in the low half. Unregistering raises the
  // serial, so 0x00010003 no longer matches once slot 3 holds serial 2.
  const uint32_t index = handle & SLOT_MASK;
  if (handle == 0 || index >= uint32_t(TEXMNG_SLOTS)) return nullptr;
  Slot* s = &slots[index];
  if (!s->in_use || s->serial != (handle >> 16)) return nullptr;
  return s;
}

template <class Slot>
int first_free(Slot* slots) {
  for (int i = 0; i < TEXMNG_SLOTS; ++i)
    if (!slots[i].in_use) return i;
  return -1;
}

// ceil(log2 n) for n >= 1: the bit length of 2n - 1, minus 1.
uint64_t log2_up(int n) {
  // For n = 64, v is 127 and the result 6; for n = 65, v is 129 and the result 7. Values below 1
  // count as 1.
  uint32_t v = 2u * uint32_t(std::max(n, 1)) - 1u;
  return uint64_t(31 - __builtin_clz(v));
}

// Sends pixels to GS memory at block dbp in bands that fit one transfer each.
void __LoadImage(int dbp, int psm, int width, int height, const void* pixels) {
  const int bits = pixel_bits(psm);
  if (!bits || width <= 0 || height <= 0 || !pixels) return;
  // Rows are taken as tightly packed; the minimum of 1 covers a single 4-bit pixel.
  const int row_bytes = std::max(1, width * bits / 8);
  const int band = sdk_gs_load_rows(psm, width);
  const auto* bytes = static_cast<const uint8_t*>(pixels);
  yrbo_rq_tag(1, 0, RQ_TAG_UPLOAD, uint16_t(psm), uint32_t(dbp), 0);
  for (int first = 0; first < height; first += band) {
    const int rows = std::min(band, height - first);
    // Every band keeps the same base block and moves down by its first row, so the bands join into
    // one image.
    sceGsSetDefLoadImage(&g_load, dbp, (width + 63) / 64, psm, 0, first, width, rows);
    // The data cache is written back first, because the DMA reads main memory and not the cache.
    FlushCache(0);
    sceGsExecLoadImage(&g_load, bytes + size_t(first) * size_t(row_bytes));
    // Waits for the transfer to finish before g_load is set up again for the next band.
    sceGsSyncPath(0, 0);
  }
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
}

void free_block(TexMng* m, TexMngTex* t) {
  if (!t->block) return;
  VramAlloc_Free(&m->alloc, t->block);
  t->block = nullptr;
}

void release_position(TexMng* m, TexMngClut* c) {
  if (c->position < 0) return;
  m->clut_map[c->position] = CLUT_FREE;
  c->position = -1;
}

int clut_cbp(const TexMng* m, int position) {
  // Palette pages are the last ones of the manager's range. Each position takes 4 blocks of 256
  // bytes, the size of a 16 x 16 palette in 32-bit colour.
  return (m->page_start + m->pages - m->clut_pages + position / TEXMNG_CLUTS_PER_PAGE) *
             TEXMNG_PAGE_BLOCKS +
         (position % TEXMNG_CLUTS_PER_PAGE) * 4;
}

// The window of blocks from s that covers pages: its score, or false when one of its textures
// was drawn this frame (blocked receives that block) or the list ends first.
bool window_score(const TexMng* m, VramNode* s, int pages, int64_t* score, VramNode** blocked) {
  int need = pages;
  int64_t sum = 0;
  *blocked = nullptr;
  for (VramNode* n = s; n; n = n->next) {
    if (n->size > 0) {
      const auto* owner = static_cast<const TexMngTex*>(n->owner.get());
      if (owner) {
        // A texture already stood by in this frame may still be needed for drawing, so it cannot
        // be evicted.
        if (uint32_t(owner->last_used) == m->frame) {
          *blocked = n;
          return false;
        }
        // Lower is cheaper: old textures score low, heavy and large ones high. Two pages last used
        // 30 frames ago with weight 5 give -30 + 5 + 20 = -5; used 2 frames ago they give 23.
        sum += int64_t(owner->last_used) - int64_t(m->frame) + (owner->weight & 0xFFFF) +
               10 * int64_t(n->size);
      }
      need -= n->size;
    } else {
      // Free pages carry a negative size and help to cover the need at no cost.
      need += n->size;
    }
    if (need <= 0) {
      *score = sum;
      return true;
    }
  }
  return false;
}

// Frees used blocks from s on until pages are covered.
void evict_from(TexMng* m, VramNode* s, int pages) {
  int freed = 0;
  VramNode* n = s;
  if (n->size < 0) {
    freed -= n->size;
    n = n->next;
  }
  while (n && freed < pages) {
    if (n->size < 0) {
      freed -= n->size;
      n = n->next;
      continue;
    }
    VramNode* next = n->next;
    freed += n->size;
    // Freeing n absorbs a free successor and recycles its node, so that node's pages are counted
    // and the walk moves past it beforehand.
    if (next && next->size < 0) {  // merges into the freed block
      freed -= next->size;
      next = next->next;
    }
    // The texture's link is cut first, because VramAlloc_Free clears n->owner.
    if (auto* owner = static_cast<TexMngTex*>(n->owner.get())) owner->block = nullptr;
    VramAlloc_Free(&m->alloc, n);
    n = next;
  }
}

// Makes room for pages by evicting the cheapest window of blocks. false: nothing evictable.
bool evict(TexMng* m, int pages) {
  VramNode* best = nullptr;
  int64_t best_score = 0;
  VramNode* s = m->alloc.sentinel.next;
  while (s) {
    int64_t score = 0;
    VramNode* blocked = nullptr;
    if (window_score(m, s, pages, &score, &blocked)) {
      // On equal scores the lowest address wins.
      if (!best || score < best_score) {
        best = s;
        best_score = score;
      }
      s = s->next;
    } else if (blocked) {
      // Any window reaching over the blocked block would fail as well, so the search resumes
      // behind it.
      s = blocked->next;
    } else {
      // The list ended before the pages were covered, and later starts have even fewer pages
      // ahead.
      break;
    }
  }
  if (!best) return false;
  evict_from(m, best, pages);
  return true;
}

void set_field(uint64_t* v, int shift, int bits, uint64_t value) {
  const uint64_t mask = ((uint64_t(1) << bits) - 1) << shift;
  *v = (*v & ~mask) | ((value << shift) & mask);
}
}  // namespace

int TexMng_GetWorkBuffSize(int pages, int clut_pages) {
  // At least one page is left for textures. TexMng_Create applies the same limit and lays out the
  // work area in this order, so the two must change together.
  const int clut = std::max(0, std::min(clut_pages, pages - 1));
  return TEXMNG_TEX_BYTES + TEXMNG_CLUT_BYTES + clut * 16 +
         VramAlloc_GetWorkBuffSize(std::max(0, pages - clut));
}

void TexMng_Create(TexMng* mng, void* work, int page_start, int pages, int clut_pages) {
  *mng = TexMng{};
  const int clut = std::max(0, std::min(clut_pages, pages - 1));
  auto* w = static_cast<uint8_t*>(work);
  mng->work = work;
  mng->textures = reinterpret_cast<TexMngTex*>(w);
  mng->cluts = reinterpret_cast<TexMngClut*>(w + TEXMNG_TEX_BYTES);
  mng->clut_map = reinterpret_cast<uint16_t*>(w + TEXMNG_TEX_BYTES + TEXMNG_CLUT_BYTES);
  mng->nodes = reinterpret_cast<VramNode*>(w + TEXMNG_TEX_BYTES + TEXMNG_CLUT_BYTES + clut * 16);
  mng->page_start = page_start;
  mng->pages = pages;
  mng->clut_pages = clut;
  std::memset(w, 0, TEXMNG_TEX_BYTES + TEXMNG_CLUT_BYTES);
  // Position 0 is a valid place, so the zeroed slots need -1 to mean not resident.
  for (int i = 0; i < TEXMNG_SLOTS; ++i) mng->cluts[i].position = -1;
  for (int i = 0; i < clut_positions(mng); ++i) mng->clut_map[i] = CLUT_FREE;
  VramAlloc_Create(&mng->alloc, mng->nodes, page_start, std::max(0, pages - clut));
}

void TexMng_Destroy(TexMng*) {}

int TexMng_RegisterTex(TexMng* mng, const TexMngTexDesc* desc, uint32_t* handle) {
  switch (desc->format) {
    case 0: case 1: case 2: case 10: case 19: case 20: break;
    default: return TEXMNG_BAD_DESC;
  }
  if (desc->width <= 0 || desc->height <= 0) return TEXMNG_BAD_DESC;
  const int i = first_free(mng->textures.get());
  if (i < 0) {
    *handle = 0;
    return TEXMNG_NO_SLOT;
  }
  TexMngTex& t = mng->textures[i];
  t.format = desc->format;
  t.width = desc->width;
  t.height = desc->height;
  // The pixels are not copied. They must stay valid while registered, since an evicted texture is
  // uploaded from them again.
  t.pixels = desc->pixels;
  t.weight = desc->weight;
  t.last_used = 0;
  t.block = nullptr;
  t.in_use = 1;
  // A serial of 0 would give slot 0 the handle 0, which unregistering treats as nothing to do.
  if (t.serial == 0) t.serial = TEX_FIRST_SERIAL;
  *handle = uint32_t(t.serial) << 16 | uint32_t(i);
  return TEXMNG_OK;
}

int TexMng_RegisterClut(TexMng* mng, const TexMngClutDesc* desc, uint32_t* handle) {
  const int i = first_free(mng->cluts.get());
  if (i < 0) {
    *handle = 0;
    return TEXMNG_NO_SLOT;
  }
  TexMngClut& c = mng->cluts[i];
  c.format = desc->format;
  c.cpsm = desc->cpsm;
  c.colours = desc->colours;
  c.word = desc->word;
  c.last_used = 0;
  c.position = -1;
  c.in_use = 1;
  if (c.serial == 0) c.serial = CLUT_FIRST_SERIAL;
  *handle = uint32_t(c.serial) << 16 | uint32_t(i);
  return TEXMNG_OK;
}

int TexMng_UnRegisterTex(TexMng* mng, uint32_t handle) {
  if (handle == 0) return TEXMNG_OK;
  TexMngTex* t = slot_of(mng->textures.get(), handle);
  if (!t) return TEXMNG_BAD_HANDLE;
  free_block(mng, t);
  t->in_use = 0;
  ++t->serial;
  return TEXMNG_OK;
}

int TexMng_UnRegisterClut(TexMng* mng, uint32_t handle) {
  if (handle == 0) return TEXMNG_OK;
  TexMngClut* c = slot_of(mng->cluts.get(), handle);
  if (!c) return TEXMNG_BAD_HANDLE;
  release_position(mng, c);
  c->in_use = 0;
  ++c->serial;
  return TEXMNG_OK;
}

int TexMng_Begin(TexMng* mng) {
  // Only the outermost Begin advances the frame, so nested pairs share one set of protected
  // textures.
  if (mng->nesting++ == 0) {
    // Ages are differences of frame numbers: past 2^31 - 1 they would be wrong, so start over.
    if (mng->frame >= uint32_t(INT_MAX)) {
      mng->frame = 1;
      // With nothing left resident, last_used values from before the restart are never compared
      // with the new frame numbers.
      TexMng_InvalidateAllTexCache(mng);
      TexMng_InvalidateAllClutCache(mng);
    } else {
      ++mng->frame;
    }
  }
  return TEXMNG_OK;
}

int TexMng_End(TexMng* mng) {
  if (mng->nesting <= 0) return 0;
  if (--mng->nesting == 0) {
    // The packet is two quadwords, a GIF tag and one register write. It makes the GS drop cached
    // texels that the uploads may have replaced.
    g_flush[0] = 1 | uint64_t(1) << 15 | uint64_t(1) << 60;  // NLOOP 1, EOP, PACKED, NREG 1
    g_flush[1] = GIF_AD;
    g_flush[2] = 0;
    g_flush[3] = GS_TEXFLUSH;
    sceDmaSendN(sceDmaGetChan(2), g_flush, 2);
    sceGsSyncPath(0, 0);
  }
  return TEXMNG_OK;
}

int TexMng_StandbyTexture(TexMng* mng, uint32_t handle, uint64_t* tex0) {
  TexMngTex* t = slot_of(mng->textures.get(), handle);
  if (!t) return TEXMNG_BAD_HANDLE;
  // Stamping the frame protects this texture from evictions by later standby calls in the same
  // frame.
  t->last_used = int32_t(mng->frame);
  int tbp;
  if (t->block) {
    tbp = t->block->start * TEXMNG_PAGE_BLOCKS;
  } else {
    const int pages = TexMng_GetPageSize(t->format, t->width, t->height);
    if (pages <= 0) return TEXMNG_NO_VRAM;
    VramNode* n = VramAlloc_Alloc(&mng->alloc, pages);
    if (!n) {
      if (!evict(mng, pages)) return TEXMNG_NO_VICTIM;
      n = VramAlloc_Alloc(&mng->alloc, pages);
      if (!n) return TEXMNG_NO_VRAM;
    }
    n->owner = static_cast<void*>(t);
    t->block = n;
    tbp = n->start * TEXMNG_PAGE_BLOCKS;
    // Upload happens only on a miss: changed pixels are not sent while the texture stays resident.
    __LoadImage(tbp, t->format, t->width, t->height, t->pixels);
  }
  // Only bits 0 to 33 are replaced here and bits 37 to 63 in TexMng_StandbyClut, so both can fill
  // one value; bits 34 to 36 stay the caller's.
  set_field(tex0, 0, 14, uint64_t(tbp));
  set_field(tex0, 14, 6, uint64_t((t->width + 63) / 64));
  set_field(tex0, 20, 6, uint64_t(t->format));
  set_field(tex0, 26, 4, log2_up(t->width));
  set_field(tex0, 30, 4, log2_up(t->height));
  return TEXMNG_OK;
}

int TexMng_StandbyClut(TexMng* mng, uint32_t handle, uint64_t* tex0) {
  TexMngClut* c = slot_of(mng->cluts.get(), handle);
  if (!c) return TEXMNG_BAD_HANDLE;
  c->last_used = int32_t(mng->frame);
  int cld = CLD_LOAD_IF_NEW;
  if (c->position < 0) {
    int take = -1, oldest = -1;
    uint32_t oldest_age = 0;
    for (int p = 0; p < clut_positions(mng); ++p) {
      const uint16_t user = mng->clut_map[p];
      if (user == CLUT_FREE) {
        take = p;
        break;
      }
      const uint32_t age = mng->frame - uint32_t(mng->cluts[user].last_used);
      // Strictly greater than 0, so palettes used in this frame are never taken; if all are, the
      // call fails. Ages 0, 3, 7, 3 pick position 2.
      if (age > oldest_age) {
        oldest_age = age;
        oldest = p;
      }
    }
    if (take < 0) {
      if (oldest < 0) return TEXMNG_NO_VRAM;
      // The previous user must lose its position, or it would go on pointing at another palette's
      // colours.
      release_position(mng, &mng->cluts[mng->clut_map[oldest]]);
      take = oldest;
    }
    mng->clut_map[take] = uint16_t(c - mng->cluts.get());
    c->position = take;
    // 16 colours are sent as 8 x 2 pixels, 256 colours as 16 x 16.
    if (is_4bit(c->format))
      __LoadImage(clut_cbp(mng, take), c->cpsm, 8, 2, c->colours);
    else
      __LoadImage(clut_cbp(mng, take), c->cpsm, 16, 16, c->colours);
    // A reused position has the same CBP as before, so a load only on a changed CBP could keep the
    // old colours.
    cld = CLD_LOAD_SET;
  }
  set_field(tex0, 37, 14, uint64_t(clut_cbp(mng, c->position)));
  set_field(tex0, 51, 4, uint64_t(c->cpsm));
  set_field(tex0, 55, 1, 0);  // CSM
  set_field(tex0, 56, 5, 0);  // CSA
  set_field(tex0, 61, 3, uint64_t(cld));
  return TEXMNG_OK;
}

int TexMng_IsClutFormat(int psm) {
  return psm == 19 || psm == 20 || psm == 27 || psm == 36 || psm == 44;
}

int TexMng_GetPageSize(int format, int width, int height) {
  int pw, ph;
  switch (format) {
    case 0: case 27: case 36: case 44: pw = 64; ph = 32; break;
    case 2: case 10: pw = 64; ph = 64; break;
    case 19: pw = 128; ph = 64; break;
    case 20: pw = 128; ph = 128; break;
    default: return 0;
  }
  if (width <= 0 || height <= 0) return 0;
  // Both directions round up: format 19 at 256 x 100 takes 2 * 2 = 4 pages.
  return ((width + pw - 1) / pw) * ((height + ph - 1) / ph);
}

// Handles stay registered; the next standby of each texture uploads it again.
int TexMng_InvalidateAllTexCache(TexMng* mng) {
  for (int i = 0; i < TEXMNG_SLOTS; ++i)
    if (mng->textures[i].in_use) free_block(mng, &mng->textures[i]);
  return TEXMNG_OK;
}

int TexMng_InvalidateAllClutCache(TexMng* mng) {
  for (int i = 0; i < TEXMNG_SLOTS; ++i)
    if (mng->cluts[i].in_use) release_position(mng, &mng->cluts[i]);
  return TEXMNG_OK;
}

// ---------------------------------------------------------------- timer 0

namespace {
uint32_t timer0;  // compare wraps since the last clear
}

void init_timer0() {
  timer0 = 0;
  ps2c_timer0_write(PS2C_T0_MODE, TIMER0_MODE);
  ps2c_timer0_write(PS2C_T0_COMP, TIMER0_COMP);
  // The handler is in place before the interrupt is enabled, so no wrap goes uncounted.
  AddIntcHandler(PS2C_TIMER0_CAUSE, timer0_handler, 0);
  EnableIntc(PS2C_TIMER0_CAUSE);
}

int timer0_handler() {
  ++timer0;
  ps2c_timer0_write(PS2C_T0_MODE, ps2c_timer0_read(PS2C_T0_MODE) | 0x400);  // clears the flag
  return 0;
}

// Three wraps and a count of 50 give 3 * TIMER0_COMP + 50.
uint32_t get_timer0() { return timer0 * TIMER0_COMP + ps2c_timer0_read(PS2C_T0_COUNT); }

void clear_timer0() {
  ps2c_timer0_write(PS2C_T0_COUNT, 0);
  timer0 = 0;
}
