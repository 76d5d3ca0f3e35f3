// GS page allocator, texture manager and timer 0.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/sdk/dma.h"
#include "lib/sdk/gs.h"
#include "runtime/kernel/ps2c.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_rec.h"
#include "src/lib/texmng.h"
#include "src/lib/timer0.h"
#include "tests/support/rq_fresh.h"

namespace {

// A zeroed low-memory block that game records may point into.
struct LowBlock {
  size_t size;
  uint8_t* p;
  explicit LowBlock(size_t n) : size(n), p(static_cast<uint8_t*>(plat_low_alloc(n))) {}
  ~LowBlock() { plat_low_free(p, size); }
};

// ---------------------------------------------------------------- VramAlloc

struct VramFixture {
  LowBlock mem{sizeof(VramAlloc) + VRAM_NODE_BYTES * 16};
  VramAlloc* va = reinterpret_cast<VramAlloc*>(mem.p);
  VramNode* nodes = reinterpret_cast<VramNode*>(mem.p + sizeof(VramAlloc));
  VramFixture(int base, int count, int capacity) {
    VramAlloc_Create(va, nodes, base, count);
    // Fewer nodes than pages: take the surplus off the spare list.
    for (int i = count; i > capacity; --i) {
      va->free_list = va->free_list->next;
      --va->free_nodes;
    }
  }
  // The block list as (start, size) pairs.
  std::vector<std::pair<int, int>> blocks() const {
    std::vector<std::pair<int, int>> out;
    for (VramNode* n = va->sentinel.next; n; n = n->next) out.emplace_back(n->start, n->size);
    return out;
  }
};

using Blocks = std::vector<std::pair<int, int>>;

TEST(VramAlloc, CreateFitSplitAndFirstFit) {
  VramFixture f(100, 10, 10);
  EXPECT_EQ(VramAlloc_GetWorkBuffSize(10), 200);
  EXPECT_EQ(f.va->total, 10);
  EXPECT_EQ(f.va->free_nodes, 9);
  EXPECT_EQ(f.va->sentinel.size, 1);
  EXPECT_EQ(f.blocks(), (Blocks{{100, -10}}));
  EXPECT_EQ(VramAlloc_Alloc(f.va, 0), nullptr);
  EXPECT_EQ(VramAlloc_Alloc(f.va, 11), nullptr);

  VramNode* a = VramAlloc_Alloc(f.va, 3);  // split
  VramNode* b = VramAlloc_Alloc(f.va, 4);
  VramNode* c = VramAlloc_Alloc(f.va, 3);  // exact fit of the rest
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(f.blocks(), (Blocks{{100, 3}, {103, 4}, {107, 3}}));
  EXPECT_EQ(f.va->free, 0);
  EXPECT_EQ(f.va->free_nodes, 7);
  EXPECT_EQ(VramAlloc_Alloc(f.va, 1), nullptr);

  // First fit takes the first free block that is big enough, not the best one.
  VramAlloc_Free(f.va, a);
  VramAlloc_Free(f.va, c);
  EXPECT_EQ(f.blocks(), (Blocks{{100, -3}, {103, 4}, {107, -3}}));
  VramNode* d = VramAlloc_Alloc(f.va, 2);
  EXPECT_EQ(d->start, 100);
  EXPECT_EQ(f.blocks(), (Blocks{{100, 2}, {102, -1}, {103, 4}, {107, -3}}));
  EXPECT_EQ(f.va->free, 4);
}

TEST(VramAlloc, FreeMergesNeighboursAndIgnoresFreeBlocks) {
  VramFixture f(0, 9, 9);
  VramNode* a = VramAlloc_Alloc(f.va, 2);
  VramNode* b = VramAlloc_Alloc(f.va, 3);
  VramNode* c = VramAlloc_Alloc(f.va, 4);
  EXPECT_EQ(f.va->free_nodes, 6);
  VramAlloc_Free(f.va, b);  // middle
  EXPECT_EQ(f.blocks(), (Blocks{{0, 2}, {2, -3}, {5, 4}}));
  VramAlloc_Free(f.va, b);  // already free: ignored
  VramAlloc_Free(f.va, nullptr);
  EXPECT_EQ(f.va->free, 3);
  VramAlloc_Free(f.va, a);  // first: one free block of both sizes
  EXPECT_EQ(f.blocks(), (Blocks{{0, -5}, {5, 4}}));
  VramAlloc_Free(f.va, c);  // third: all three merge
  EXPECT_EQ(f.blocks(), (Blocks{{0, -9}}));
  EXPECT_EQ(f.va->free, 9);
  EXPECT_EQ(f.va->free_nodes, 8);
  // The sentinel never takes part.
  EXPECT_EQ(f.va->sentinel.size, 1);
  EXPECT_EQ(f.va->sentinel.next->prev, &f.va->sentinel);
}

TEST(VramAlloc, SplitNeedsASpareNode) {
  VramFixture f(0, 8, 2);  // one node holds the range, one spare
  EXPECT_NE(VramAlloc_Alloc(f.va, 1), nullptr);
  EXPECT_EQ(f.va->free_nodes, 0);
  EXPECT_EQ(VramAlloc_Alloc(f.va, 1), nullptr);  // out of nodes
  EXPECT_NE(VramAlloc_Alloc(f.va, 7), nullptr);  // exact fit needs none
  EXPECT_EQ(f.va->free, 0);
}

// ---------------------------------------------------------------- TexMng

class TexMngTest : public ::testing::Test {
 protected:
  void SetUp() override { rq_fresh(); }
  void TearDown() override { rq_fresh(); }
  void create(int page_start, int pages, int clut_pages) {
    work_ = std::make_unique<LowBlock>(size_t(TexMng_GetWorkBuffSize(pages, clut_pages)));
    TexMng_Create(m_, work_->p, page_start, pages, clut_pages);
  }
  uint32_t tex(int format, int w, int h, const void* pixels = nullptr, int weight = 0) {
    TexMngTexDesc d{format, w, h, pixels, weight};
    uint32_t handle = 0;
    EXPECT_EQ(TexMng_RegisterTex(m_, &d, &handle), 1);
    return handle;
  }
  uint32_t clut(int format, int cpsm, const void* colours) {
    TexMngClutDesc d{format, cpsm, colours, 0};
    uint32_t handle = 0;
    EXPECT_EQ(TexMng_RegisterClut(m_, &d, &handle), 1);
    return handle;
  }
  int standby(uint32_t handle) {
    uint64_t t = 0;
    return TexMng_StandbyTexture(m_, handle, &t);
  }
  int tbp(uint32_t handle) {
    uint64_t t = 0;
    EXPECT_EQ(TexMng_StandbyTexture(m_, handle, &t), 1);
    return int(t & 0x3FFF);
  }
  const TexMngTex& slot(uint32_t handle) { return m_->textures[handle & 0xFFFF]; }
  static uint32_t uploads() {
    RqRecList* rec = yrbo_rq()->rec;
    uint32_t n = 0;
    for (uint32_t i = 0; i < rq_rec_count(rec); ++i) n += hdr(i).type == RQ_REC_UPLOAD;
    return n;
  }
  static const RqRecHeader& hdr(uint32_t i) {
    return reinterpret_cast<const RqRecHeader*>(yrbo_rq()->rec->headers.data)[i];
  }
  static const uint64_t* fld(uint32_t i) {
    return reinterpret_cast<const uint64_t*>(yrbo_rq()->rec->fields.data + hdr(i).field_offset);
  }

  LowBlock mng_mem_{sizeof(TexMng)};
  TexMng* m_ = reinterpret_cast<TexMng*>(mng_mem_.p);
  std::unique_ptr<LowBlock> work_;
};

TEST_F(TexMngTest, LayoutClampsClutPagesAndSizesTheWorkBuffer) {
  EXPECT_EQ(TexMng_GetWorkBuffSize(10, 20), 15360 + 9 * 16 + 20 * 1);
  EXPECT_EQ(TexMng_GetWorkBuffSize(64, 2), 15360 + 2 * 16 + 20 * 62);
  create(300, 10, 20);
  EXPECT_EQ(m_->clut_pages, 9);
  EXPECT_EQ(m_->alloc.total, 1);
  EXPECT_EQ(m_->alloc.base, 300);
  const uint8_t* w = work_->p;
  EXPECT_EQ(static_cast<void*>(m_->textures.get()), w);
  EXPECT_EQ(static_cast<void*>(m_->cluts.get()), w + 8192);
  EXPECT_EQ(static_cast<void*>(m_->clut_map.get()), w + 15360);
  EXPECT_EQ(static_cast<void*>(m_->nodes.get()), w + 15360 + 144);
  for (int p = 0; p < 72; ++p) EXPECT_EQ(m_->clut_map[p], 0xFFFF);
  // 72 CLUT positions: the 73rd CLUT evicts (none is older than this frame, so it cannot).
  static uint32_t colours[256];
  TexMng_Begin(m_);
  uint64_t t = 0;
  for (int i = 0; i < 72; ++i) EXPECT_EQ(TexMng_StandbyClut(m_, clut(19, 0, colours), &t), 1);
  EXPECT_EQ(TexMng_StandbyClut(m_, clut(19, 0, colours), &t), -5);
}

TEST_F(TexMngTest, PageSizesPerFormat) {
  struct Case {
    int format, w, h, pages;
  } cases[] = {
      {19, 256, 256, 8}, {0, 1, 1, 1},    {0, 64, 32, 1},  {0, 65, 33, 4},  {27, 64, 64, 2},
      {36, 128, 32, 2},  {44, 64, 32, 1}, {2, 64, 64, 1},  {10, 128, 65, 4}, {20, 128, 128, 1},
      {20, 256, 129, 4}, {1, 16, 16, 0},  {49, 16, 16, 0}, {0, 0, 16, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TexMng_GetPageSize(c.format, c.w, c.h), c.pages) << c.format << " " << c.w;
  for (int psm : {19, 20, 27, 36, 44}) EXPECT_EQ(TexMng_IsClutFormat(psm), 1);
  for (int psm : {0, 1, 2, 10, 48}) EXPECT_EQ(TexMng_IsClutFormat(psm), 0);
  // A 24-bit texture registers but never becomes resident.
  create(0, 8, 1);
  TexMng_Begin(m_);
  EXPECT_EQ(standby(tex(1, 16, 16)), -5);
}

TEST_F(TexMngTest, RegistrationHandlesAndStaleHandles) {
  create(0, 8, 1);
  TexMngTexDesc bad[] = {{5, 8, 8, nullptr, 0}, {0, 0, 8, nullptr, 0}, {19, 8, -1, nullptr, 0}};
  for (const auto& d : bad) {
    uint32_t h = 77;
    EXPECT_EQ(TexMng_RegisterTex(m_, &d, &h), -4);
    EXPECT_EQ(h, 77u);
  }
  std::vector<uint32_t> hs;
  for (int i = 0; i < 256; ++i) hs.push_back(tex(0, 8, 8));
  EXPECT_EQ(hs[0], 1u << 16);
  EXPECT_EQ(hs[255], 1u << 16 | 255u);
  TexMngTexDesc d{0, 8, 8, nullptr, 0};
  uint32_t h = 77;
  EXPECT_EQ(TexMng_RegisterTex(m_, &d, &h), -2);
  EXPECT_EQ(h, 0u);

  // Unregister then re-register: the serial moves on, the old handle is refused.
  EXPECT_EQ(TexMng_UnRegisterTex(m_, hs[7]), 1);
  EXPECT_EQ(TexMng_UnRegisterTex(m_, hs[7]), -3);
  const uint32_t again = tex(0, 8, 8);
  EXPECT_EQ(again, 2u << 16 | 7u);
  TexMng_Begin(m_);
  uint64_t t = 0;
  EXPECT_EQ(TexMng_StandbyTexture(m_, hs[7], &t), -3);
  EXPECT_EQ(TexMng_StandbyTexture(m_, again, &t), 1);
  // Index beyond the tables, and no handle.
  EXPECT_EQ(TexMng_StandbyTexture(m_, 1u << 16 | 256u, &t), -3);
  EXPECT_EQ(TexMng_StandbyTexture(m_, 1u << 16 | 0xFFFFu, &t), -3);
  EXPECT_EQ(TexMng_UnRegisterTex(m_, 1u << 16 | 300u), -3);
  EXPECT_EQ(TexMng_StandbyTexture(m_, 0, &t), -3);
  EXPECT_EQ(TexMng_UnRegisterTex(m_, 0), 1);

  // CLUT serials start at 255.
  static uint32_t colours[16];
  const uint32_t c = clut(20, 0, colours);
  EXPECT_EQ(c, 255u << 16);
  EXPECT_EQ(TexMng_UnRegisterClut(m_, c), 1);
  EXPECT_EQ(TexMng_UnRegisterClut(m_, c), -3);
  EXPECT_EQ(clut(20, 0, colours), 256u << 16);
  EXPECT_EQ(TexMng_StandbyClut(m_, 1u << 16 | 400u, &t), -3);
}

TEST_F(TexMngTest, StandbyFillsTex0AndKeepsOtherFields) {
  create(100, 16, 2);
  TexMng_Begin(m_);
  const uint32_t a = tex(19, 256, 256);  // 8 pages
  const uint32_t b = tex(0, 100, 3);     // 2 pages: 2 wide, 1 high
  uint64_t t = uint64_t(1) << 34 | uint64_t(3) << 35 | uint64_t(0x3FFF) << 37;  // TCC, TFX, CBP
  t |= 0x3FFF;                                                             // old TBP0
  ASSERT_EQ(TexMng_StandbyTexture(m_, a, &t), 1);
  EXPECT_EQ(t & 0x3FFF, 100u * 32);
  EXPECT_EQ((t >> 14) & 0x3F, 4u);    // TBW
  EXPECT_EQ((t >> 20) & 0x3F, 19u);   // PSM
  EXPECT_EQ((t >> 26) & 0xF, 8u);     // TW
  EXPECT_EQ((t >> 30) & 0xF, 8u);     // TH
  EXPECT_EQ(t >> 34, (uint64_t(1) | 3u << 1 | uint64_t(0x3FFF) << 3));
  uint64_t u = 0;
  ASSERT_EQ(TexMng_StandbyTexture(m_, b, &u), 1);
  EXPECT_EQ(u & 0x3FFF, 108u * 32);
  EXPECT_EQ((u >> 14) & 0x3F, 2u);
  EXPECT_EQ((u >> 26) & 0xF, 7u);  // 100 -> 128
  EXPECT_EQ((u >> 30) & 0xF, 2u);  // 3 -> 4
  // Resident: the same place, no new block.
  EXPECT_EQ(tbp(a), 100 * 32);
  EXPECT_EQ(m_->alloc.free, 4);
  // Unregistering frees the block.
  EXPECT_EQ(TexMng_UnRegisterTex(m_, a), 1);
  EXPECT_EQ(m_->alloc.free, 12);
}

TEST_F(TexMngTest, EvictionTakesTheLowestScoreWindow) {
  create(0, 4, 0);  // 4 texture pages
  uint32_t h[4];
  TexMng_Begin(m_);
  for (int i = 0; i < 4; ++i) h[i] = tex(0, 64, 32);  // one page each
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tbp(h[i]), i * 32);
  TexMng_End(m_);
  // Ages: page 0 drawn at frame 2, pages 1-3 at frame 1 (page 3 with weight makes it dearer).
  TexMng_Begin(m_);
  EXPECT_EQ(tbp(h[0]), 0);
  TexMng_End(m_);
  TexMng_Begin(m_);  // frame 3
  // A 2-page texture: windows {0,1} = (-1 + 10) + (-2 + 10), {1,2} = -4 + 20, {2,3} = -4 + 20.
  // The window at page 1 is the first of the two lowest.
  const uint32_t big = tex(0, 64, 64);
  EXPECT_EQ(tbp(big), 1 * 32);
  EXPECT_EQ(slot(h[1]).block.addr, 0u);
  EXPECT_EQ(slot(h[2]).block.addr, 0u);
  EXPECT_NE(slot(h[0]).block.addr, 0u);
  EXPECT_NE(slot(h[3]).block.addr, 0u);

  // Everything drawn in this frame: nothing to evict, and nothing is evicted.
  EXPECT_EQ(tbp(h[0]), 0);
  EXPECT_EQ(tbp(h[3]), 3 * 32);
  const uint32_t more = tex(0, 64, 32);
  EXPECT_EQ(standby(more), -6);
  EXPECT_NE(slot(h[0]).block.addr, 0u);
  EXPECT_NE(slot(big).block.addr, 0u);
  EXPECT_NE(slot(h[3]).block.addr, 0u);
  TexMng_End(m_);

  // Next frame, weight decides: page 0 carries a weight and stays.
  m_->textures[h[0] & 0xFFFF].weight = 0x10000 | 50;  // only the low 16 bits count
  TexMng_Begin(m_);
  EXPECT_EQ(tbp(more), 3 * 32);  // {0}: 50 - 1 + 10, {1,2}: -1 + 20, {3}: -1 + 10
  EXPECT_EQ(slot(h[3]).block.addr, 0u);
}

TEST_F(TexMngTest, EvictionSkipsWindowsWithTexturesOfThisFrame) {
  create(0, 6, 0);
  uint32_t h[6];
  TexMng_Begin(m_);
  for (int i = 0; i < 6; ++i) h[i] = tex(0, 64, 32);
  for (int i = 0; i < 6; ++i) tbp(h[i]);
  TexMng_End(m_);
  TexMng_Begin(m_);
  // Free page 4 (a window may start with a free block), and draw page 2 in this frame.
  TexMng_UnRegisterTex(m_, h[4]);
  tbp(h[2]);
  // 3 pages: {0,1,2} and {1,2,3} hold page 2; {3,4,5} is the only window left.
  const uint32_t big = tex(0, 64, 96);
  EXPECT_EQ(tbp(big), 3 * 32);
  EXPECT_NE(slot(h[0]).block.addr, 0u);
  EXPECT_NE(slot(h[1]).block.addr, 0u);
  EXPECT_EQ(slot(h[3]).block.addr, 0u);
  EXPECT_EQ(slot(h[5]).block.addr, 0u);
}

TEST_F(TexMngTest, ClutPositionsReuseAndOldestEviction) {
  create(20, 4, 1);  // CLUT page 23: positions 0..7
  static uint32_t colours[256];
  uint32_t c[9];
  for (int i = 0; i < 9; ++i) c[i] = i == 1 ? clut(20, 2, colours) : clut(19, 0, colours);
  TexMng_Begin(m_);
  uint64_t t = 0;
  ASSERT_EQ(TexMng_StandbyClut(m_, c[0], &t), 1);
  EXPECT_EQ((t >> 37) & 0x3FFF, 23u * 32);
  EXPECT_EQ((t >> 51) & 0xF, 0u);
  EXPECT_EQ(t >> 61, 2u);
  EXPECT_EQ(uploads(), 1u);
  uint64_t again = uint64_t(1) << 55 | uint64_t(5) << 56;  // CSM and CSA are cleared
  ASSERT_EQ(TexMng_StandbyClut(m_, c[0], &again), 1);
  EXPECT_EQ(again >> 61, 4u);
  EXPECT_EQ((again >> 55) & 0x3F, 0u);
  EXPECT_EQ((again >> 37) & 0x3FFF, 23u * 32);
  EXPECT_EQ(uploads(), 1u);  // no second upload
  // A 4-bit CLUT of 16-bit colours is an 8 x 2 image at position 1.
  ASSERT_EQ(TexMng_StandbyClut(m_, c[1], &t), 1);
  EXPECT_EQ((t >> 37) & 0x3FFF, 23u * 32 + 4);
  EXPECT_EQ((t >> 51) & 0xF, 2u);
  const uint32_t last = rq_rec_count(yrbo_rq()->rec) - 1;
  EXPECT_EQ(hdr(last).tag.kind, RQ_TAG_UPLOAD);
  EXPECT_EQ(hdr(last).tag.id, 23u * 32 + 4);
  EXPECT_EQ(hdr(last).tag.detail, 2u);
  EXPECT_EQ(fld(last)[2], 2u);
  EXPECT_EQ(fld(last)[0], 23u * 32 + 4);
  EXPECT_EQ(fld(last)[5], 8u);
  EXPECT_EQ(fld(last)[6], 2u);
  TexMng_End(m_);
  // Fill the rest over frames 2..7: CLUT i at position i, used at frame i.
  for (int i = 2; i < 8; ++i) {
    TexMng_Begin(m_);
    ASSERT_EQ(TexMng_StandbyClut(m_, c[i], &t), 1);
    TexMng_End(m_);
  }
  // Frame 8: CLUT 1 is drawn again; the oldest is then CLUT 0 (age 8 - 1).
  TexMng_Begin(m_);
  TexMng_StandbyClut(m_, c[1], &t);
  ASSERT_EQ(TexMng_StandbyClut(m_, c[8], &t), 1);
  EXPECT_EQ((t >> 37) & 0x3FFF, 23u * 32);
  EXPECT_EQ(m_->cluts[c[0] & 0xFFFF].position, -1);
  EXPECT_EQ(m_->clut_map[0], c[8] & 0xFFFF);
  // Everything resident was drawn this frame or is one frame old; CLUT 0 evicts CLUT 2 (age 6).
  ASSERT_EQ(TexMng_StandbyClut(m_, c[0], &t), 1);
  EXPECT_EQ((t >> 37) & 0x3FFF, 23u * 32 + 8);
  TexMng_End(m_);
  // All 8 positions drawn in one frame: age 0 never qualifies, so the ninth fails.
  TexMng_Begin(m_);
  for (int i = 0; i < 8; ++i) TexMng_StandbyClut(m_, c[i], &t);
  EXPECT_EQ(TexMng_StandbyClut(m_, c[8], &t), -5);
  // Unregistering releases the position for the next one.
  const int freed = m_->cluts[c[3] & 0xFFFF].position;
  ASSERT_GE(freed, 0);
  TexMng_UnRegisterClut(m_, c[3]);
  EXPECT_EQ(m_->clut_map[freed], 0xFFFF);
  EXPECT_EQ(TexMng_StandbyClut(m_, c[8], &t), 1);
  EXPECT_EQ((t >> 37) & 0x3FFF, 23u * 32 + 4u * uint32_t(freed));
}

TEST_F(TexMngTest, UploadsAreBandedAndTaggedAndEndFlushes) {
  create(0, 160, 0);
  constexpr int W = 1024, H = 256;  // 4,096-byte rows: 127 rows a band
  LowBlock px(size_t(W) * H * 4);
  for (size_t i = 0; i < px.size; ++i) px.p[i] = uint8_t(i * 7 + i / 4096);
  EXPECT_EQ(TexMng_Begin(m_), 1);
  EXPECT_EQ(TexMng_Begin(m_), 1);  // nested: one frame
  EXPECT_EQ(m_->frame, 1u);
  const uint32_t h = tex(0, W, H, px.p);
  ASSERT_EQ(tbp(h), 0);
  RqRecList* rec = yrbo_rq()->rec;
  ASSERT_EQ(rq_rec_count(rec), 3u);
  const uint32_t first[] = {0, 127, 254}, rows[] = {127, 127, 2};
  uint32_t data = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(hdr(i).type, RQ_REC_UPLOAD);
    EXPECT_EQ(hdr(i).tag.kind, RQ_TAG_UPLOAD);
    EXPECT_EQ(hdr(i).tag.detail, 0u);
    EXPECT_EQ(hdr(i).tag.id, 0u);
    EXPECT_EQ(fld(i)[0], 0u);       // DBP
    EXPECT_EQ(fld(i)[1], 16u);      // DBW
    EXPECT_EQ(fld(i)[4], first[i]);  // DSAY
    EXPECT_EQ(fld(i)[5], uint64_t(W));
    EXPECT_EQ(fld(i)[6], rows[i]);
    data += rows[i] * W * 4;
  }
  EXPECT_EQ(rec->data.used, data);
  EXPECT_EQ(std::memcmp(rec->data.data, px.p, px.size), 0);
  // The scope is closed again.
  EXPECT_EQ(yrbo_rq()->tag_depth, 0);

  // Only the outermost End sends TEXFLUSH.
  SdkDmaChanReg* ch = sdk_dma_reg(sceDmaGetChan(2));
  const uint32_t madr = ch->madr;
  EXPECT_EQ(TexMng_End(m_), 1);
  EXPECT_EQ(ch->madr, madr);
  EXPECT_EQ(TexMng_End(m_), 1);
  EXPECT_EQ(ch->qwc, 2u);
  uint64_t pkt[4];
  std::memcpy(pkt, reinterpret_cast<void*>(uintptr_t(ch->madr)), sizeof pkt);
  EXPECT_EQ(pkt[0], 1u | 1u << 15 | 1ull << 60);
  EXPECT_EQ(pkt[1], 0xEu);
  EXPECT_EQ(pkt[2], 0u);
  EXPECT_EQ(pkt[3], 0x3Fu);
  EXPECT_EQ(TexMng_End(m_), 0);  // not nested
}

TEST_F(TexMngTest, FrameCounterRestartsAndInvalidatesBothCaches) {
  create(0, 4, 1);
  static uint32_t colours[256];
  const uint32_t t = tex(0, 64, 32);
  const uint32_t c = clut(19, 0, colours);
  m_->frame = uint32_t(INT_MAX) - 1;
  TexMng_Begin(m_);
  EXPECT_EQ(m_->frame, uint32_t(INT_MAX));
  uint64_t v = 0;
  ASSERT_EQ(TexMng_StandbyTexture(m_, t, &v), 1);
  ASSERT_EQ(TexMng_StandbyClut(m_, c, &v), 1);
  TexMng_End(m_);
  TexMng_Begin(m_);
  EXPECT_EQ(m_->frame, 1u);
  EXPECT_EQ(slot(t).block.addr, 0u);
  EXPECT_EQ(m_->alloc.free, 3);
  EXPECT_EQ(m_->cluts[c & 0xFFFF].position, -1);
  EXPECT_EQ(m_->clut_map[0], 0xFFFF);
  // Both come back with fresh uploads.
  const uint32_t before = uploads();
  ASSERT_EQ(TexMng_StandbyClut(m_, c, &v), 1);
  EXPECT_EQ(v >> 61, 2u);
  EXPECT_EQ(uploads(), before + 1);
  EXPECT_EQ(TexMng_InvalidateAllTexCache(m_), 1);
  EXPECT_EQ(TexMng_InvalidateAllClutCache(m_), 1);
}

// ---------------------------------------------------------------- timer 0

class Timer0Test : public ::testing::Test {
 protected:
  void SetUp() override {
    csr_ = _mm_getcsr();
    ps2k_reset();
    ps2c_reset();
  }
  void TearDown() override {
    ps2k_reset();
    ps2c_reset();
    _mm_setcsr(csr_);
  }
  static void advance(uint64_t to) {
    ps2c_advance_to(to, 0, [](int cause) { ps2k_intc_raise(cause); });
  }
  uint32_t csr_ = 0;
};

TEST_F(Timer0Test, CountsWrapsAndClears) {
  init_timer0();
  EXPECT_EQ(ps2c_timer0_read(PS2C_T0_MODE), 0x1C1u);
  EXPECT_EQ(ps2c_timer0_read(PS2C_T0_COMP), 60000u);
  EXPECT_EQ(get_timer0(), 0u);
  advance(32 * 1000);
  EXPECT_EQ(get_timer0(), 1000u);
  // Past two compare interrupts: each clears the equal flag and counts one wrap.
  advance(32 * (60001ull * 2 + 500));
  EXPECT_EQ(ps2c_timer0_read(PS2C_T0_COUNT), 500u);
  EXPECT_EQ(get_timer0(), 2u * 60000 + 500);
  EXPECT_EQ(ps2c_timer0_read(PS2C_T0_MODE) & 0x400, 0u);
  clear_timer0();
  EXPECT_EQ(get_timer0(), 0u);
  advance(ps2c_now() + 32 * 60001ull + 32 * 7);
  EXPECT_EQ(get_timer0(), 60000u + 7);
}

TEST_F(Timer0Test, HandlerClearsTheCompareFlagOnly) {
  ps2c_timer0_write(PS2C_T0_COMP, 60000);
  ps2c_timer0_write(PS2C_T0_MODE, 0x1C1);
  ps2c_advance_to(32 * 60000ull, 0, nullptr);  // fires with no handler: the flag stays set
  ASSERT_EQ(ps2c_timer0_read(PS2C_T0_MODE) & 0x400, 0x400u);
  EXPECT_EQ(timer0_handler(), 0);
  EXPECT_EQ(ps2c_timer0_read(PS2C_T0_MODE), 0x1C1u);
}

}  // namespace
