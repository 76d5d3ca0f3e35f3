// Whole frames on Mesa llvmpipe: GS packets through the queue, consumed into surfaces, textures
// and OpenGL draws, shown by the display registers and read back into memory; and the same frame
// headless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq_gl.h"
#include "runtime/rq/rq_tex_int.h"
#include "tests/support/egl_context.h"
#include "tests/support/rq_frame.h"

namespace {

using namespace rqf;

constexpr uint32_t RED = 0x800000FF, GREEN = 0x8000FF00;
constexpr uint32_t PICTURE_W = 64, PICTURE_H = 32;

// BGRA as the output is read.
uint32_t bgra(uint32_t rgba) {
  return 0xFF000000u | (rgba & 0xFF) << 16 | (rgba & 0xFF00) | ((rgba >> 16) & 0xFF);
}

std::vector<uint8_t> bytes_of(const std::vector<uint32_t>& px) {
  std::vector<uint8_t> b(px.size() * 4);
  std::memcpy(b.data(), px.data(), b.size());
  return b;
}

uint64_t tex0(uint32_t tbp, uint32_t tbw, uint32_t psm, uint32_t tw, uint32_t th) {
  return tbp | static_cast<uint64_t>(tbw) << 14 | static_cast<uint64_t>(psm) << 20 |
         static_cast<uint64_t>(tw) << 26 | static_cast<uint64_t>(th) << 30 | 1ull << 34 |
         1ull << 35;  // TCC, DECAL
}

class RqFrameGl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ctx_.ok()) << ctx_.why();
    RqOptions o{};
    o.backend = 1;
    o.scale = 1;
    o.deliver_readbacks = 1;
    o.gl_current = egl_gl_current;
    o.gl_proc = egl_gl_proc;
    rq = rq_create(&o);
    ASSERT_NE(rq->tex, nullptr);
    target(rq, 0, 1, PSMCT32, PICTURE_W, PICTURE_H);
    mem = static_cast<uint8_t*>(plat_low_alloc(MEM));
  }
  void TearDown() override {
    rq_destroy(rq);
    plat_low_free(mem, MEM);
  }
  // Presents the frame showing the frame buffer at block 0 and returns its picture.
  std::vector<uint32_t> present() {
    display(rq, 0, 1, PSMCT32, PICTURE_W, PICTURE_H);
    rq_present(rq, 1, nullptr, nullptr);
    int32_t w = 0, h = 0;
    EXPECT_EQ(rq_output(rq, &w, &h), 1);
    EXPECT_EQ(w, static_cast<int32_t>(PICTURE_W));
    EXPECT_EQ(h, static_cast<int32_t>(PICTURE_H));
    std::vector<uint32_t> out(PICTURE_W * PICTURE_H);
    EXPECT_EQ(rq_read_output(rq, out.data(), PICTURE_W, PICTURE_H, PICTURE_W), 1);
    return out;
  }
  uint32_t at(const std::vector<uint32_t>& pic, uint32_t x, uint32_t y) {
    return pic[y * PICTURE_W + x];
  }
  // Reads a rectangle back through channel 1 into low memory.
  std::vector<uint8_t> read(uint32_t sbp, uint32_t sbw, uint32_t psm, uint32_t x, uint32_t y,
                            uint32_t w, uint32_t h, uint32_t bytes) {
    readback(rq, sbp, sbw, psm, x, y, w, h);
    const uint32_t qwc = (bytes + 15) / 16;
    std::memset(mem, 0xCD, qwc * 16);
    rq_dma_kick(rq, 1, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mem)), qwc, 0);
    return std::vector<uint8_t>(mem, mem + bytes);
  }

  static constexpr size_t MEM = 64 * 1024;
  EglContext ctx_;
  Rq* rq = nullptr;
  uint8_t* mem = nullptr;
};

TEST_F(RqFrameGl, SpriteIsDrawnAndReadBackAsDrawn) {
  sprite(rq, 0, 0, 16, 8, RED);
  // Read back before the frame ends: the draw reaches GS memory first.
  const std::vector<uint8_t> got = read(0, 1, PSMCT32, 0, 0, 16, 8, 16 * 8 * 4);
  EXPECT_EQ(got, bytes_of(std::vector<uint32_t>(16 * 8, RED)));
  const std::vector<uint32_t> pic = present();
  EXPECT_EQ(at(pic, 4, 4), bgra(RED));
  EXPECT_EQ(at(pic, 15, 7), bgra(RED));
  EXPECT_EQ(at(pic, 16, 4), bgra(0));
  EXPECT_EQ(at(pic, 4, 8), bgra(0));
}

TEST_F(RqFrameGl, TexturedSpriteShowsTheUploadedTexels) {
  std::vector<uint32_t> texels(8 * 8);
  for (uint32_t i = 0; i < texels.size(); i++) texels[i] = 0x80000000u | (i * 4) << 16 | (255 - i) << 8 | i;
  upload(rq, 0x1000, 1, PSMCT32, 0, 0, 8, 8, bytes_of(texels));
  reg(rq, TEX0_1, tex0(0x1000, 1, PSMCT32, 3, 3));
  sprite(rq, 0, 0, 8, 8, 0x80808080, 0, true, 0, 0, 8, 8);
  const std::vector<uint32_t> pic = present();
  for (uint32_t y = 0; y < 8; y++)
    for (uint32_t x = 0; x < 8; x++) EXPECT_EQ(at(pic, x, y), bgra(texels[y * 8 + x])) << x << "," << y;
}

TEST_F(RqFrameGl, Psmt8TextureIsDrawnThroughTheLoadedClut) {
  // A 256-entry 32-bit table at block 0x2000 (the first eight entries are not swizzled).
  const std::vector<uint32_t> pal = {0x80000000, 0x800000FF, 0x8000FF00, 0x80FF0000,
                                     0x80FFFFFF, 0x80123456, 0x80654321, 0x80ABCDEF};
  std::vector<uint32_t> table(256, 0x80777777);
  std::copy(pal.begin(), pal.end(), table.begin());
  upload(rq, 0x2000, 1, PSMCT32, 0, 0, 16, 16, bytes_of(table));
  std::vector<uint8_t> idx(8 * 8);
  for (uint32_t i = 0; i < idx.size(); i++) idx[i] = static_cast<uint8_t>((i * 3) % 8);
  upload(rq, 0x1000, 2, PSMT8, 0, 0, 8, 8, idx);
  const uint64_t t0 = tex0(0x1000, 2, PSMT8, 3, 3) | 0x2000ull << 37 | 1ull << 61;  // CLD 1
  reg(rq, TEX0_1, t0);
  sprite(rq, 0, 0, 8, 8, 0x80808080, 0, true, 0, 0, 8, 8);
  const std::vector<uint32_t> pic = present();
  for (uint32_t y = 0; y < 8; y++)
    for (uint32_t x = 0; x < 8; x++)
      EXPECT_EQ(at(pic, x, y), bgra(pal[idx[y * 8 + x]])) << x << "," << y;
}

TEST_F(RqFrameGl, Z24DepthTestKeepsTheNearerSpriteAndReachesMemory) {
  target(rq, 0, 1, PSMCT32, PICTURE_W, PICTURE_H, 0x80, PSMZ24, 2);  // page 0x80, GEQUAL
  sprite(rq, 0, 0, 16, 16, RED, 100);
  sprite(rq, 8, 0, 24, 16, GREEN, 50);
  const std::vector<uint8_t> z = read(0x80 * 32, 1, PSMZ24, 12, 4, 2, 1, 6);
  EXPECT_EQ(z, (std::vector<uint8_t>{100, 0, 0, 100, 0, 0}));
  const std::vector<uint32_t> pic = present();
  EXPECT_EQ(at(pic, 4, 4), bgra(RED));
  EXPECT_EQ(at(pic, 12, 4), bgra(RED));
  EXPECT_EQ(at(pic, 20, 4), bgra(GREEN));
}

// The menu flip's copy and a screen effect over the frame just drawn: frame A (a page at block
// 0x800) is drawn with a depth buffer on the next page, copied as a 64 x 64 texture (its lower
// half is the depth buffer's memory, which the copy does not read) into the shown frame, and a
// half blend of the shown frame over itself leaves it as it is. From the second frame on nothing
// goes through GS memory: no downloads, no uploads, no waits for the GPU.
TEST_F(RqFrameGl, CopiesOfTheFrameJustDrawnStayOnTheGpu) {
  Gl* g = static_cast<Gl*>(rq->be_state);
  std::vector<uint32_t> first;
  for (int frame = 0; frame < 3; frame++) {
    target(rq, 0x40, 1, PSMCT32, PICTURE_W, PICTURE_H, 0x41, PSMZ24, 2);
    sprite(rq, 0, 0, 64, 32, 0x80000000, 10);
    sprite(rq, 0, 0, 40, 20, RED, 100);
    sprite(rq, 20, 10, 64, 32, GREEN, 50);
    target(rq, 0, 1, PSMCT32, PICTURE_W, PICTURE_H);
    reg(rq, TEX0_1, tex0(0x800, 1, PSMCT32, 6, 6));
    sprite(rq, 0, 0, 64, 32, 0x80808080, 0, true, 0, 0, 64, 32);
    reg(rq, TEX0_1, tex0(0, 1, PSMCT32, 6, 6));
    reg(rq, ALPHA_1, 0 | 1 << 2 | 2 << 4 | 1 << 6 | 0x40ull << 32);  // (Cs - Cd) x 0x40 + Cd
    std::vector<RqQw> blend = sprite_packet(0, 0, 64, 32, 0x80808080, 0, true, 0, 0, 64, 32);
    blend[1] = gif::qw(SPRITE | TME | FST | 0x40, 0, 0, 0);  // ABE
    send(rq, blend);
    const uint32_t syncs = g->n_sync;
    const std::vector<uint32_t> pic = present();
    RqFrameStats st{};
    rq_frame_stats(rq, &st);
    EXPECT_EQ(at(pic, 10, 5), bgra(RED)) << frame;
    EXPECT_EQ(at(pic, 30, 15), bgra(RED)) << frame;
    EXPECT_EQ(at(pic, 50, 25), bgra(GREEN)) << frame;
    EXPECT_EQ(at(pic, 5, 28), bgra(0x80000000)) << frame;
    if (frame == 0) {
      first = pic;
      continue;
    }
    EXPECT_EQ(pic, first) << frame;
    EXPECT_EQ(st.surf_down, 0u) << frame;
    EXPECT_EQ(st.surf_up, 0u) << frame;
    EXPECT_EQ(g->n_sync, syncs) << frame;
  }
}

// What a game leaves over the frame it has just drawn: a 256-entry table loaded from the frame's
// first blocks, and a 32-bit table and a 4-bit image uploaded into its first block. The table is
// kept on the GPU until a texture reads it, the uploads are merged into the target's pixels: from
// the second frame on nothing goes through GS memory. The picture, the table an indexed sprite
// reads and GS memory as a readback sees it are those of the same frame done in memory alone.
TEST_F(RqFrameGl, TablesAndSmallUploadsOverTheFrameJustDrawnStayOnTheGpu) {
  constexpr uint32_t BLUE = 0x80FF0000, DARK = 0x80000000;
  Gl* g = static_cast<Gl*>(rq->be_state);
  std::vector<uint32_t> table32(8 * 2);
  for (uint32_t i = 0; i < table32.size(); i++) table32[i] = 0x80000000u | (i * 0x00102030u);
  std::vector<uint8_t> image4(8 * 8 / 2);
  for (uint32_t i = 0; i < image4.size(); i++) image4[i] = static_cast<uint8_t>(i * 37 + 11);
  // Indices 0, 16 and 128 are the table image's pixels (0, 0), (8, 0) and (0, 8).
  std::vector<uint8_t> idx(8 * 8);
  for (uint32_t i = 0; i < idx.size(); i++) idx[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 16 : 128);
  upload(rq, 0x1000, 2, PSMT8, 0, 0, 8, 8, idx);

  // The same frame in memory alone.
  std::vector<uint8_t> model(RQS_MEM_BYTES);
  std::vector<uint32_t> drawn(PICTURE_W * PICTURE_H, DARK);
  for (uint32_t y = 0; y < 16; y++)
    for (uint32_t x = 0; x < 16; x++) drawn[y * PICTURE_W + x] = y >= 8 ? BLUE : x < 8 ? RED : GREEN;
  rqs_write_rect(model.data(), PSMCT32, 0, 1, 0, 0, PICTURE_W, PICTURE_H, drawn.data(), PICTURE_W,
                 nullptr, nullptr);
  rqs_write_rect(model.data(), PSMCT32, 0, 1, 0, 0, 8, 2, table32.data(), 8, nullptr, nullptr);
  std::vector<uint32_t> nibbles(64);
  for (uint32_t i = 0; i < 64; i++) nibbles[i] = (image4[i / 2] >> (i % 2 * 4)) & 15;
  rqs_write_rect(model.data(), PSMT4, 0, 1, 0, 0, 8, 8, nibbles.data(), 8, nullptr, nullptr);
  std::vector<uint32_t> want(PICTURE_W * PICTURE_H);
  rqs_read_rect(model.data(), PSMCT32, 0, 1, 0, 0, PICTURE_W, PICTURE_H, want.data(), PICTURE_W);

  const uint64_t load = tex0(0x1000, 2, PSMT8, 3, 3) | 1ull << 61;  // CBP 0, CLD 1
  for (int frame = 0; frame < 4; frame++) {
    const uint32_t syncs = g->n_sync;
    target(rq, 0, 1, PSMCT32, PICTURE_W, PICTURE_H);
    sprite(rq, 0, 0, 64, 32, DARK);
    sprite(rq, 0, 0, 8, 8, RED);
    sprite(rq, 8, 0, 16, 8, GREEN);
    sprite(rq, 0, 8, 16, 16, BLUE);
    reg(rq, TEX0_1, load);
    upload(rq, 0, 1, PSMCT32, 0, 0, 8, 2, bytes_of(table32));
    upload(rq, 0, 1, PSMT4, 0, 0, 8, 8, image4);
    if (frame == 3) {
      // The loaded table read by a texture, then GS memory read by the game.
      reg(rq, TEX0_1, load & ~(7ull << 61));
      sprite(rq, 32, 16, 40, 24, 0x80808080, 0, true, 0, 0, 8, 8);
      const std::vector<uint8_t> got = read(0, 1, PSMCT32, 0, 0, 16, 16, 16 * 16 * 4);
      for (uint32_t i = 0; i < 256; i++) {
        uint32_t v;
        std::memcpy(&v, got.data() + i * 4, 4);
        EXPECT_EQ(v, want[(i / 16) * PICTURE_W + i % 16]) << i;
      }
    }
    const std::vector<uint32_t> pic = present();
    RqFrameStats st{};
    rq_frame_stats(rq, &st);
    for (uint32_t y = 0; y < PICTURE_H; y++)
      for (uint32_t x = 0; x < PICTURE_W; x++) {
        uint32_t w = want[y * PICTURE_W + x];
        if (frame == 3 && x >= 32 && x < 40 && y >= 16 && y < 24) {
          const uint8_t i = idx[(y - 16) * 8 + (x - 32)];
          w = i == 0 ? RED : i == 16 ? GREEN : BLUE;
        }
        ASSERT_EQ(at(pic, x, y), bgra(w)) << frame << " " << x << "," << y;
      }
    if (frame == 0 || frame == 3) continue;
    EXPECT_EQ(st.surf_down, 0u) << frame;
    EXPECT_EQ(st.surf_up, 0u) << frame;
    EXPECT_EQ(g->n_sync, syncs) << frame;
  }
}

// A texture that starts at a page inside a drawn frame: within the frame's columns it is copied
// from the target (nothing through GS memory from the second frame on); one that runs past the
// buffer's last page reads the next page row as GS memory holds it. Both show the texels the
// same frame done in memory alone gives, and GS memory reads back as drawn.
TEST_F(RqFrameGl, TexturesInsideTheFrameJustDrawnStayOnTheGpu) {
  constexpr uint32_t BLUE = 0x80FF0000, DARK = 0x80000000, PINK = 0x80804020;
  constexpr uint32_t W = 128, H = 96;
  const struct Rect {
    int32_t x0, y0, x1, y1;
    uint32_t rgba;
  } drawn[] = {{0, 0, 128, 96, DARK},    {64, 32, 96, 48, RED}, {96, 32, 128, 48, GREEN},
               {64, 48, 128, 64, BLUE},  {0, 64, 64, 96, PINK}};
  std::vector<uint8_t> model(RQS_MEM_BYTES);
  std::vector<uint32_t> image(W * H);
  for (const Rect& r : drawn)
    for (int32_t y = r.y0; y < r.y1; y++)
      for (int32_t x = r.x0; x < r.x1; x++) image[y * W + x] = r.rgba;
  rqs_write_rect(model.data(), PSMCT32, 0x800, 2, 0, 0, W, H, image.data(), W, nullptr, nullptr);

  Gl* g = static_cast<Gl*>(rq->be_state);
  const struct {
    const char* what;
    uint32_t tw, u0;
    bool on_gpu;
  } cases[] = {{"within the frame's columns", 6, 0, true}, {"past the last page", 7, 32, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int frame = 0; frame < 3; frame++) {
      const uint32_t syncs = g->n_sync;
      target(rq, 0x40, 2, PSMCT32, W, H);
      for (const Rect& r : drawn) sprite(rq, r.x0, r.y0, r.x1, r.y1, r.rgba);
      target(rq, 0, 1, PSMCT32, PICTURE_W, PICTURE_H);
      reg(rq, TEX0_1, tex0(0x800 + 3 * 32, 2, PSMCT32, c.tw, 5));
      sprite(rq, 0, 0, 64, 32, 0x80808080, 0, true, c.u0, 0, c.u0 + 64, 32);
      const std::vector<uint32_t> pic = present();
      RqFrameStats st{};
      rq_frame_stats(rq, &st);
      for (uint32_t y = 0; y < PICTURE_H; y++)
        for (uint32_t x = 0; x < PICTURE_W; x++)
          ASSERT_EQ(at(pic, x, y),
                    bgra(rqs_read_pixel(model.data(), PSMCT32, 0x860, 2, c.u0 + x, y)))
              << frame << " " << x << "," << y;
      if (frame == 0 || !c.on_gpu) continue;
      EXPECT_EQ(st.surf_down, 0u) << frame;
      EXPECT_EQ(st.surf_up, 0u) << frame;
      EXPECT_EQ(g->n_sync, syncs) << frame;
    }
    const std::vector<uint8_t> got = read(0x800, 2, PSMCT32, 0, 0, W, H, W * H * 4);
    EXPECT_EQ(got, bytes_of(image));
  }
}

// Three buffers cleared every frame whose memory overlaps: a 16-bit 256 x 256 buffer (pages 474
// to 489, four pages a band) and, over the pages of its second band, a 64 x 64 buffer drawn in
// the 24-bit Z format (pages 478, 479) and a 32-bit one (480, 481). Each clear overwrites the
// others' pixels there, the 24-bit one all but the top bytes that the 16-bit pixels left. From the
// second frame on nothing goes through GS memory; the picture sampling two of them is the one
// memory alone gives, and GS memory read back afterwards holds every byte as drawn in that order.
TEST_F(RqFrameGl, BuffersClearedOverEachOthersPagesStayOnTheGpu) {
  constexpr uint32_t C16 = 0x80F8A050, DOT16 = 0x000818F0, Z = 0x80123456, C32 = 0x80445566,
                     DARK = 0x80000000;
  constexpr uint32_t B16 = 474 * 32, BZ = 478 * 32, B32 = 480 * 32;
  auto pack16 = [](uint32_t c) {
    return ((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00) | ((c >> 16) & 0x8000);
  };
  const struct Draw {
    uint32_t base, fbw, psm, w, h;
    int32_t x0, y0, x1, y1;
    uint32_t rgba;
  } draws[] = {{B16, 4, PSMCT16, 256, 256, 0, 0, 256, 256, C16},
               {B16, 4, PSMCT16, 256, 256, 0, 0, 16, 16, DOT16},
               {BZ, 1, PSMZ24, 64, 64, 0, 0, 64, 64, Z},
               {B32, 1, PSMCT32, 64, 64, 0, 0, 64, 64, C32},
               {B32, 1, PSMCT32, 64, 64, 8, 8, 24, 24, RED}};
  std::vector<uint8_t> model(RQS_MEM_BYTES);
  for (const Draw& d : draws) {
    const uint32_t v = d.psm == PSMCT16 ? pack16(d.rgba) : d.rgba;
    const std::vector<uint32_t> px(static_cast<size_t>(d.x1 - d.x0) * (d.y1 - d.y0), v);
    rqs_write_rect(model.data(), d.psm, d.base, d.fbw, d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0,
                   px.data(), d.x1 - d.x0, nullptr, nullptr);
  }

  Gl* g = static_cast<Gl*>(rq->be_state);
  for (int frame = 0; frame < 3; frame++) {
    const uint32_t syncs = g->n_sync;
    for (const Draw& d : draws) {
      target(rq, d.base / 32, d.fbw, d.psm, d.w, d.h);
      sprite(rq, d.x0, d.y0, d.x1, d.y1, d.rgba);
    }
    target(rq, 0, 1, PSMCT32, PICTURE_W, PICTURE_H);
    sprite(rq, 0, 0, 64, 32, DARK);
    reg(rq, TEX0_1, tex0(B32, 1, PSMCT32, 6, 6));
    sprite(rq, 0, 0, 32, 32, 0x80808080, 0, true, 0, 0, 32, 32);
    reg(rq, TEX0_1, tex0(B16, 4, PSMCT16, 8, 8));
    sprite(rq, 32, 0, 64, 32, 0x80808080, 0, true, 0, 0, 32, 32);
    const std::vector<uint32_t> pic = present();
    RqFrameStats st{};
    rq_frame_stats(rq, &st);
    for (uint32_t y = 0; y < PICTURE_H; y++)
      for (uint32_t x = 0; x < PICTURE_W; x++) {
        const uint32_t want =
            x < 32 ? rqs_read_pixel(model.data(), PSMCT32, B32, 1, x, y)
                   : rqt_rgba16(rqs_read_pixel(model.data(), PSMCT16, B16, 4, x - 32, y));
        ASSERT_EQ(at(pic, x, y), bgra(want)) << frame << " " << x << "," << y;
      }
    if (frame == 0) continue;
    EXPECT_EQ(st.surf_down, 0u) << frame;
    EXPECT_EQ(st.surf_up, 0u) << frame;
    EXPECT_EQ(g->n_sync, syncs) << frame;
  }

  // The 32-bit view of the 24-bit buffer's pages shows the 16-bit clear's top bytes.
  const struct {
    uint32_t base, fbw, psm, w, h, bytes;
  } reads[] = {{BZ, 1, PSMCT32, 64, 64, 4}, {B32, 1, PSMCT32, 64, 64, 4}, {B16, 4, PSMCT16, 256, 128, 2}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.base);
    std::vector<uint32_t> px(r.w * r.h);
    rqs_read_rect(model.data(), r.psm, r.base, r.fbw, 0, 0, r.w, r.h, px.data(), r.w);
    std::vector<uint8_t> want(px.size() * r.bytes);
    for (size_t i = 0; i < px.size(); i++) std::memcpy(want.data() + i * r.bytes, &px[i], r.bytes);
    EXPECT_EQ(read(r.base, r.fbw, r.psm, 0, 0, r.w, r.h, r.w * r.h * r.bytes), want);
  }
}

// A depth buffer cleared every frame (depth test ALWAYS, depth written) over the second page of a
// frame buffer drawn just before, and over a page nothing drew: the clear needs neither the frame
// buffer's pixels it overwrites in GS memory nor GS memory's in its own target, so from the second
// frame on nothing goes through GS memory. GS memory read back holds both as drawn in that order.
TEST_F(RqFrameGl, DepthClearsOverAnotherBuffersPagesStayOnTheGpu) {
  constexpr uint32_t Z = 0x00123456, DARK = 0x80000000;
  std::vector<uint8_t> model(RQS_MEM_BYTES);
  std::vector<uint32_t> a(64 * 64, RED);
  for (uint32_t y = 16; y < 48; y++)
    for (uint32_t x = 8; x < 40; x++) a[y * 64 + x] = GREEN;
  rqs_write_rect(model.data(), PSMCT32, 0x40 * 32, 1, 0, 0, 64, 64, a.data(), 64, nullptr, nullptr);
  std::vector<uint32_t> z(64 * 64, Z);
  for (uint32_t y = 0; y < 8; y++)
    for (uint32_t x = 0; x < 32; x++) z[y * 64 + x] = Z + 1;  // the nearer sprite's depth
  rqs_write_rect(model.data(), PSMZ32, 0x41 * 32, 1, 0, 0, 64, 64, z.data(), 64, nullptr, nullptr);

  Gl* g = static_cast<Gl*>(rq->be_state);
  for (int frame = 0; frame < 3; frame++) {
    const uint32_t syncs = g->n_sync;
    target(rq, 0x40, 1, PSMCT32, 64, 64);
    sprite(rq, 0, 0, 64, 64, RED);
    sprite(rq, 8, 16, 40, 48, GREEN);
    target(rq, 0x48, 1, PSMCT32, 64, 64, 0x41, PSMZ32, 1);
    sprite(rq, 0, 0, 64, 64, DARK, Z);
    // Depth GEQUAL: a nearer sprite draws, a farther one does not.
    target(rq, 0x48, 1, PSMCT32, 64, 64, 0x41, PSMZ32, 2);
    sprite(rq, 0, 0, 32, 8, GREEN, Z + 1);
    sprite(rq, 32, 0, 64, 8, RED, Z - 1);
    present();
    RqFrameStats st{};
    rq_frame_stats(rq, &st);
    if (frame == 0) continue;
    EXPECT_EQ(st.surf_down, 0u) << frame;
    EXPECT_EQ(st.surf_up, 0u) << frame;
    EXPECT_EQ(g->n_sync, syncs) << frame;
  }
  std::vector<uint32_t> want(64 * 96);
  rqs_read_rect(model.data(), PSMCT32, 0x40 * 32, 1, 0, 0, 64, 96, want.data(), 64);
  const std::vector<uint8_t> got = read(0x40 * 32, 1, PSMCT32, 0, 0, 64, 96, 64 * 96 * 4);
  for (uint32_t i = 0; i < want.size(); i++) {
    uint32_t v;
    std::memcpy(&v, got.data() + i * 4, 4);
    ASSERT_EQ(v, want[i]) << i % 64 << "," << i / 64;
  }
  std::vector<uint32_t> drawn(64 * 8, GREEN);
  for (uint32_t y = 0; y < 8; y++)
    for (uint32_t x = 32; x < 64; x++) drawn[y * 64 + x] = DARK;
  EXPECT_EQ(read(0x48 * 32, 1, PSMCT32, 0, 0, 64, 8, 64 * 8 * 4), bytes_of(drawn));
}

// A depth buffer two pages wide cleared every frame (its one band: pages 0 and 1), then two frame
// buffers of one page each cleared over it, one over each page, in either order, then a small
// sprite drawn into the first. No single clear overwrites the depth band, both together do: the
// depth pixels are dead and the sprite needs no download of them. From the second frame on
// nothing goes through GS memory; the picture and GS memory read back are the ones memory alone
// gives, and a depth band overwritten over one page only still reaches memory on the other.
TEST_F(RqFrameGl, DepthBandsOverwrittenByTwoBuffersTogetherStayOnTheGpu) {
  constexpr uint32_t Z = 0x00123456, DARK = 0x80000000;
  std::vector<uint32_t> a(64 * 32, DARK);
  for (uint32_t y = 8; y < 24; y++)
    for (uint32_t x = 8; x < 24; x++) a[y * 64 + x] = RED;
  Gl* g = static_cast<Gl*>(rq->be_state);
  for (const bool a_first : {true, false}) {
    SCOPED_TRACE(a_first ? "first page first" : "second page first");
    for (int frame = 0; frame < 3; frame++) {
      const uint32_t syncs = g->n_sync;
      target(rq, 0x48, 2, PSMCT32, 128, 32, 0, PSMZ32, 1);  // depth ALWAYS, written
      sprite(rq, 0, 0, 128, 32, DARK, Z);
      for (int i = 0; i < 2; i++) {
        const bool first_page = (i == 0) == a_first;
        target(rq, first_page ? 0 : 1, 1, PSMCT32, 64, 32);
        sprite(rq, 0, 0, 64, 32, first_page ? DARK : GREEN);
      }
      target(rq, 0, 1, PSMCT32, 64, 32);
      sprite(rq, 8, 8, 24, 24, RED);
      const std::vector<uint32_t> pic = present();
      RqFrameStats st{};
      rq_frame_stats(rq, &st);
      for (uint32_t i = 0; i < a.size(); i++) ASSERT_EQ(pic[i], bgra(a[i])) << frame << " " << i;
      if (frame == 0) continue;
      EXPECT_EQ(st.surf_down, 0u) << frame;
      EXPECT_EQ(st.surf_up, 0u) << frame;
      EXPECT_EQ(g->n_sync, syncs) << frame;
    }
    EXPECT_EQ(read(0, 1, PSMCT32, 0, 0, 64, 32, 64 * 32 * 4), bytes_of(a));
    EXPECT_EQ(read(32, 1, PSMCT32, 0, 0, 64, 32, 64 * 32 * 4),
              bytes_of(std::vector<uint32_t>(64 * 32, GREEN)));
  }
  // The depth clear, then the first page's buffer alone: the second page keeps the depth.
  target(rq, 0x48, 2, PSMCT32, 128, 32, 0, PSMZ32, 1);
  sprite(rq, 0, 0, 128, 32, DARK, Z);
  target(rq, 0, 1, PSMCT32, 64, 32);
  sprite(rq, 0, 0, 64, 32, DARK);
  sprite(rq, 8, 8, 24, 24, RED);
  EXPECT_EQ(read(0, 1, PSMCT32, 0, 0, 64, 32, 64 * 32 * 4), bytes_of(a));
  EXPECT_EQ(read(0, 2, PSMZ32, 64, 0, 64, 32, 64 * 32 * 4),
            bytes_of(std::vector<uint32_t>(64 * 32, Z)));
}

// A frame buffer drawn, then a 16 x 16 texture uploaded whole into four of its blocks (at block 4
// of its page, not at a page) and sampled: the texture's blocks in GS memory are newer than the
// frame's pixels there, and it reads no others, so the frame stays on the GPU. From the second
// frame on nothing goes through GS memory; memory read back holds both. A draw over part of the
// texture after the upload is newer again: the next lookup shows it.
TEST_F(RqFrameGl, TexturesUploadedWholeIntoTheFrameJustDrawnNeedNoDownload) {
  constexpr uint32_t DARK = 0x80000000, FB = 0x40 * 32, TEX = FB + 4;
  std::vector<uint32_t> texels(16 * 16);
  for (uint32_t i = 0; i < texels.size(); i++) texels[i] = 0x80000000u | (i * 0x010203u);
  std::vector<uint8_t> model(RQS_MEM_BYTES);
  const std::vector<uint32_t> red(64 * 32, RED);
  rqs_write_rect(model.data(), PSMCT32, FB, 1, 0, 0, 64, 32, red.data(), 64, nullptr, nullptr);
  rqs_write_rect(model.data(), PSMCT32, TEX, 1, 0, 0, 16, 16, texels.data(), 16, nullptr, nullptr);
  auto draw_texture = [&] {
    target(rq, 0, 1, PSMCT32, PICTURE_W, PICTURE_H);
    sprite(rq, 0, 0, 64, 32, DARK);
    reg(rq, TEX0_1, tex0(TEX, 1, PSMCT32, 4, 4));
    sprite(rq, 0, 0, 16, 16, 0x80808080, 0, true, 0, 0, 16, 16);
    return present();
  };
  Gl* g = static_cast<Gl*>(rq->be_state);
  for (int frame = 0; frame < 3; frame++) {
    const uint32_t syncs = g->n_sync;
    target(rq, 0x40, 1, PSMCT32, 64, 32);
    sprite(rq, 0, 0, 64, 32, RED);
    upload(rq, TEX, 1, PSMCT32, 0, 0, 16, 16, bytes_of(texels));
    const std::vector<uint32_t> pic = draw_texture();
    RqFrameStats st{};
    rq_frame_stats(rq, &st);
    for (uint32_t y = 0; y < PICTURE_H; y++)
      for (uint32_t x = 0; x < PICTURE_W; x++)
        ASSERT_EQ(at(pic, x, y), bgra(x < 16 && y < 16 ? texels[y * 16 + x] : DARK)) << frame << " " << x << "," << y;
    if (frame == 0) continue;
    EXPECT_EQ(st.surf_down, 0u) << frame;
    EXPECT_EQ(st.surf_up, 0u) << frame;
    EXPECT_EQ(g->n_sync, syncs) << frame;
  }
  std::vector<uint32_t> want(64 * 32);
  rqs_read_rect(model.data(), PSMCT32, FB, 1, 0, 0, 64, 32, want.data(), 64);
  EXPECT_EQ(read(FB, 1, PSMCT32, 0, 0, 64, 32, 64 * 32 * 4), bytes_of(want));

  // The texture's first block drawn green in the frame buffer's own coordinates.
  int32_t bx, by, bw, bh;
  rqs_block_rect(PSMCT32, FB, 1, TEX, &bx, &by, &bw, &bh);
  target(rq, 0x40, 1, PSMCT32, 64, 32);
  sprite(rq, bx, by, bx + bw, by + bh, GREEN);
  const std::vector<uint32_t> pic = draw_texture();
  for (uint32_t y = 0; y < 16; y++)
    for (uint32_t x = 0; x < 16; x++)
      ASSERT_EQ(at(pic, x, y), bgra(x < 8 && y < 8 ? GREEN : texels[y * 16 + x])) << x << "," << y;
}

// A frame buffer cleared, then its second band's page cleared by another buffer, then drawn over
// by a sprite that does not overwrite every pixel whatever was there: it must draw over the second
// buffer's pixels. GS memory read back holds what the GS would have drawn.
TEST_F(RqFrameGl, DrawsThatKeepOldPixelsSeeWhatOtherBuffersDrewThere) {
  constexpr uint32_t BLUE = 0x80FF0000;
  const struct {
    const char* what;
    uint64_t fbmsk, test, alpha;
    bool blend;
    int32_t x1;
  } cases[] = {{"write mask", 0xFFFF00FFu, 0, 0, false, 64},
               {"alpha test that fails", 0, 1, 0, false, 64},  // ATST NEVER, AFAIL KEEP
               {"blend keeping the destination", 0, 0, 0 | 1 << 2 | 2 << 4 | 1 << 6, true, 64},
               {"narrower than the buffer", 0, 0, 0, false, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    target(rq, 0x40, 1, PSMCT32, 64, 64);
    sprite(rq, 0, 0, 64, 64, RED);
    target(rq, 0x41, 1, PSMCT32, 64, 32);
    sprite(rq, 0, 0, 64, 32, GREEN);
    target(rq, 0x40, 1, PSMCT32, 64, 64);
    reg(rq, FRAME_1, frame(0x40, 1, PSMCT32) | c.fbmsk << 32);
    reg(rq, TEST_1, c.test);
    reg(rq, ALPHA_1, c.alpha);
    std::vector<RqQw> p = sprite_packet(0, 0, c.x1, 64, BLUE);
    if (c.blend) p[1] = gif::qw(SPRITE | 0x40, 0, 0, 0);  // ABE
    send(rq, p);
    std::vector<uint32_t> want(64 * 64);
    for (uint32_t y = 0; y < 64; y++)
      for (uint32_t x = 0; x < 64; x++) {
        const uint32_t old = y < 32 ? RED : GREEN;
        const bool drawn = static_cast<int32_t>(x) < c.x1 && !c.test && !c.blend;
        want[y * 64 + x] = drawn ? (old & c.fbmsk) | (BLUE & ~c.fbmsk) : old;
      }
    EXPECT_EQ(read(0x40 * 32, 1, PSMCT32, 0, 0, 64, 64, 64 * 64 * 4), bytes_of(want));
    reg(rq, TEST_1, 0);
    present();
  }
}

// A 256-entry table loaded from a 24-bit frame just drawn: its colours are the target's, its
// alphas the ones GS memory held before (the frame never writes them). It stays on the GPU until
// a texture reads it, and an alpha test on those alphas shows them: from the second frame on
// nothing goes through GS memory; the one wait for the GPU is the texture reading the table.
TEST_F(RqFrameGl, TablesFromA24BitFrameTakeTheirAlphaFromMemory) {
  constexpr uint32_t BLUE = 0x80FF0000, DARK = 0x80101010, BACK = 0x80204060;
  std::vector<uint32_t> tops(16 * 16, 0x80000000u);
  tops[8] = 0;  // entry 16: index bits 3 and 4 exchanged in the image
  upload(rq, 0x800, 1, PSMCT32, 0, 0, 16, 16, bytes_of(tops));
  std::vector<uint8_t> idx(8 * 8);
  for (uint32_t i = 0; i < idx.size(); i++) idx[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 16 : 128);
  upload(rq, 0x1000, 2, PSMT8, 0, 0, 8, 8, idx);
  const uint64_t load = tex0(0x1000, 2, PSMT8, 3, 3) | 0x800ull << 37 | 1ull << 61;  // CLD 1
  Gl* g = static_cast<Gl*>(rq->be_state);
  for (int frame = 0; frame < 3; frame++) {
    const uint32_t syncs = g->n_sync;
    target(rq, 0x40, 1, PSMCT24, PICTURE_W, PICTURE_H);
    sprite(rq, 0, 0, 64, 32, DARK);
    sprite(rq, 0, 0, 8, 8, RED);
    sprite(rq, 8, 0, 16, 8, GREEN);
    sprite(rq, 0, 8, 16, 16, BLUE);
    reg(rq, TEX0_1, load);
    target(rq, 0, 1, PSMCT32, PICTURE_W, PICTURE_H);
    sprite(rq, 0, 0, 64, 32, BACK);
    reg(rq, TEX0_1, load & ~(7ull << 61));
    reg(rq, TEST_1, 1 | 6 << 1 | 0x40 << 4);  // alpha GEQUAL 0x40, else keep
    sprite(rq, 32, 16, 40, 24, 0x80808080, 0, true, 0, 0, 8, 8);
    reg(rq, TEST_1, 0);
    const std::vector<uint32_t> pic = present();
    RqFrameStats st{};
    rq_frame_stats(rq, &st);
    for (uint32_t y = 0; y < PICTURE_H; y++)
      for (uint32_t x = 0; x < PICTURE_W; x++) {
        uint32_t w = BACK;
        if (x >= 32 && x < 40 && y >= 16 && y < 24) {
          const uint8_t i = idx[(y - 16) * 8 + (x - 32)];
          w = i == 0 ? RED : i == 16 ? BACK : BLUE;
        }
        ASSERT_EQ(at(pic, x, y), bgra(w)) << frame << " " << x << "," << y;
      }
    if (frame == 0) continue;
    EXPECT_EQ(st.surf_down, 0u) << frame;
    EXPECT_EQ(st.surf_up, 0u) << frame;
    EXPECT_EQ(g->n_sync, syncs + 1) << frame;
  }
}

// Headless: no GPU, no GS memory. The frame still hashes the same from run to run and the game
// gets zeros, never what its buffer held.
TEST(RqFrameHeadless, SameFrameTwiceGivesTheSameHashAndZeroReadbacks) {
  const size_t size = 4096;
  uint8_t* mem = static_cast<uint8_t*>(plat_low_alloc(size));
  const uint32_t addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mem));
  uint64_t hashes[2] = {};
  for (uint64_t& hash : hashes) {
    RqOptions o{};
    o.hash = 1;
    o.deliver_readbacks = 1;
    Rq* rq = rq_create(&o);
    ASSERT_EQ(rq->tex, nullptr);
    target(rq, 0, 1, PSMCT32, PICTURE_W, PICTURE_H);
    upload(rq, 0x1000, 1, PSMCT32, 0, 0, 4, 4, std::vector<uint8_t>(64, 0x5A));
    sprite(rq, 0, 0, 16, 8, RED);
    readback(rq, 0, 1, PSMCT32, 0, 0, 4, 4);
    std::memset(mem, 0xCD, size);
    rq_dma_kick(rq, 1, 0, addr, 4, 0);
    EXPECT_EQ(std::vector<uint8_t>(mem, mem + 64), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(mem[64], 0xCD);
    display(rq, 0, 1, PSMCT32, PICTURE_W, PICTURE_H);
    RqFrameResult r{};
    rq_present(rq, 1, nullptr, &r);
    hash = r.hash;
    EXPECT_EQ(rq_output(rq, nullptr, nullptr), 0);
    rq_destroy(rq);
  }
  EXPECT_NE(hashes[0], 0u);
  EXPECT_EQ(hashes[0], hashes[1]);
  plat_low_free(mem, size);
}

}  // namespace
