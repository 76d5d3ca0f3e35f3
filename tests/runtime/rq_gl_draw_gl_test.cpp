// The OpenGL backend's drawing and display on Mesa llvmpipe: hand-made batches drawn through the
// GS blend, alpha-test, depth, texture and fog rules and checked against the GS's formulas
// computed here; the display's circuits composed into the output picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_gl.h"
#include "tests/support/egl_context.h"
#include "tests/support/rq_batch_fixture.h"
#include "tests/support/rq_tex_fixture.h"

namespace {

const RqBackend& B = rq_backend_gl;

uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }
uint32_t ch(uint32_t px, int c) { return (px >> (8 * c)) & 0xFF; }

// A deterministic stream of bytes.
struct Rng {
  uint32_t s;
  uint32_t next(uint32_t n) {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) % n;
  }
};

class GlDraw : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ctx_.ok()) << ctx_.why(); }
  void TearDown() override { release(); }
  void release() {
    if (!g_) return;
    B.leave(g_);
    std::free(g_);
    g_ = nullptr;
  }
  Gl* make(int32_t scale, int32_t downsample = 0) {
    release();
    g_ = static_cast<Gl*>(std::calloc(1, B.state_size));
    RqOptions o{};
    o.backend = 1;
    o.scale = scale;
    o.downsample = downsample;
    o.gl_current = egl_gl_current;
    o.gl_proc = egl_gl_proc;
    EXPECT_EQ(B.init(g_, &o), 1);
    B.enter(g_);
    return g_;
  }
  // A batch drawing every channel into a colour target of w x h without depth or blending.
  RqBatch batch(int32_t color, int32_t w, int32_t h) { return rq_plain_batch(color, w, h); }
  // Puts vertices into the ring and draws the batch over them.
  void draw(RqBatch b, const std::vector<RqGpuVert>& v) {
    uint32_t first = 0, count = 0;
    RqGpuVert* p = B.vtx_alloc(g_, static_cast<uint32_t>(v.size()), &first, &count);
    ASSERT_EQ(count, v.size());
    std::memcpy(p, v.data(), v.size() * sizeof(RqGpuVert));
    b.first = first;
    b.count = count;
    B.draw(g_, &b);
  }
  static RqGpuVert vert(float x, float y, uint32_t color, uint32_t z = 0) {
    RqGpuVert v{};
    v.x = x;
    v.y = y;
    v.z = z;
    v.q = 1.0f;
    v.r = static_cast<uint8_t>(ch(color, 0));
    v.g = static_cast<uint8_t>(ch(color, 1));
    v.b = static_cast<uint8_t>(ch(color, 2));
    v.a = static_cast<uint8_t>(ch(color, 3));
    return v;
  }
  // A rectangle (x0, y0)-(x1, y1) as two triangles of one colour, texture coordinates s, t
  // running with the position (in texels for FST).
  static void rect(std::vector<RqGpuVert>& v, float x0, float y0, float x1, float y1, uint32_t color,
                   uint32_t z = 0) {
    const float c[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (auto& p : c) {
      RqGpuVert q = vert(p[0], p[1], color, z);
      q.s = p[0];
      q.t = p[1];
      v.push_back(q);
    }
  }
  int32_t target(int32_t depth, int32_t w, int32_t h, const std::vector<uint32_t>& fill) {
    int32_t t = B.target_create(g_, depth, w, h);
    EXPECT_GT(t, 0);
    B.target_upload(g_, t, 0, 0, h, w, fill.data());
    return t;
  }
  std::vector<uint32_t> download(int32_t t, int32_t w, int32_t h) {
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    EXPECT_EQ(B.target_download(g_, t, 0, h, w, out.data()), 1);
    return out;
  }
  EglContext ctx_;
  Gl* g_ = nullptr;
};

// The GS's blend: ((A - B) x C >> 7) + D per channel, clamped; A, B, D 0 Cs, 1 Cd, 2 zero;
// C 0 As, 2 FIX.
uint32_t gs_blend(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t cs, uint32_t cd, uint32_t fix) {
  uint32_t out = 0;
  const int32_t cv = static_cast<int32_t>(c == 0 ? ch(cs, 3) : (c == 1 ? ch(cd, 3) : fix));
  for (int k = 0; k < 3; k++) {
    const int32_t sel[3] = {static_cast<int32_t>(ch(cs, k)), static_cast<int32_t>(ch(cd, k)), 0};
    int32_t v = ((sel[a] - sel[b]) * cv >> 7) + sel[d];
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    out |= static_cast<uint32_t>(v) << (8 * k);
  }
  return out | (cs & 0xFF000000u);  // alpha is written unblended
}

TEST(GlBlendState, FixedFunctionSettingsForTheGsSelections) {
  struct Case {
    uint32_t a, b, c, d;
    int32_t on;
    GLenum src, dst, eq;
    int32_t kmode;
    float bias;
    int32_t warn;
  } cases[] = {
      // Cs x As + Cd x (1 - As): the ordinary mix, rounded down as the GS's shift does.
      {0, 1, 0, 1, 1, GL_ONE, GL_ONE_MINUS_SRC1_ALPHA, GL_FUNC_ADD, 2, -0.499f, 0},
      // Additive with FIX.
      {0, 2, 2, 1, 1, GL_ONE, GL_ONE, GL_FUNC_ADD, 2, -0.499f, 0},
      // Cd - Cs x f.
      {2, 0, 0, 1, 1, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, 2, 0.499f, 0},
      // Cd x (1 + f) cannot be expressed: Cd unchanged, logged.
      {1, 2, 0, 1, 1, GL_ONE, GL_ONE, GL_FUNC_ADD, 0, 0.0f, RQ_GL_WARN_CD},
      // A = B: Cs, black, or the destination unchanged.
      {0, 0, 0, 0, 0, GL_ONE, GL_ZERO, GL_FUNC_ADD, 1, 0.0f, 0},
      {1, 1, 0, 2, 0, GL_ONE, GL_ZERO, GL_FUNC_ADD, 0, 0.0f, 0},
      {1, 1, 0, 1, 1, GL_ONE, GL_ONE, GL_FUNC_ADD, 0, 0.0f, 0},
      {0, 0, 2, 1, 1, GL_ONE, GL_ONE, GL_FUNC_ADD, 0, 0.0f, 0},
      // Cs x (1 + f) - Cd x f.
      {0, 1, 2, 0, 1, GL_ONE, GL_SRC1_ALPHA, GL_FUNC_SUBTRACT, 3, -0.499f, 0},
      // Ad as factor on both sides.
      {0, 1, 1, 1, 1, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_FUNC_ADD, 1, 0.0f, RQ_GL_WARN_AD},
  };
  for (const Case& c : cases) {
    RqBatch b{};
    b.abe = 1;
    b.a = c.a;
    b.b = c.b;
    b.c = c.c;
    b.d = c.d;
    RqGlBlend bl;
    rq_gl_blend(&b, &bl);
    SCOPED_TRACE(testing::Message() << c.a << c.b << c.c << c.d);
    EXPECT_EQ(bl.on, c.on);
    if (c.on) {
      EXPECT_EQ(bl.src, c.src);
      EXPECT_EQ(bl.dst, c.dst);
      EXPECT_EQ(bl.eq, c.eq);
    }
    EXPECT_EQ(bl.kmode, c.kmode);
    EXPECT_FLOAT_EQ(bl.bias, c.bias);
    EXPECT_EQ(bl.warn, c.warn);
  }
  RqBatch off{};
  off.a = 1;
  RqGlBlend bl;
  rq_gl_blend(&off, &bl);
  EXPECT_EQ(bl.on, 0);
  EXPECT_EQ(bl.kmode, 1);
}

// Every A/B/C/D selection drawn over random destinations and compared with the GS formula: exact
// where the shader reads the destination (llvmpipe can), within one step per channel through the
// fixed-function stage, which leaves out the Cd x (1 + f) selections (logged as approximated) and Ad
// as C.
TEST_F(GlDraw, BlendTableMatchesTheGsFormula) {
  for (const int32_t fetch : {1, 0}) {
    SCOPED_TRACE(fetch ? "shader blend" : "fixed-function blend");
    make(1);
    if (fetch) {
      ASSERT_EQ(g_->fetch, 1) << "llvmpipe reads the framebuffer in the shader";
    }
    g_->fetch = fetch;
    const int32_t W = 64, H = 96;
    Rng rng{12345};
    std::vector<uint32_t> bg(W * H);
    for (uint32_t& p : bg) p = rgba(rng.next(256), rng.next(256), rng.next(256), rng.next(256));
    const int32_t t = target(0, W, H, bg);
    struct Row {
      uint32_t a, b, c, d, fix;
      std::vector<uint32_t> cs;
    };
    std::vector<Row> rows;
    for (uint32_t a = 0; a < 3; a++)
      for (uint32_t b = 0; b < 3; b++)
        for (uint32_t c = 0; c < 3; c++)
          for (uint32_t d = 0; d < 3; d++) {
            if (!fetch && (c == 1 || (a == 1 && b != 1 && d == 1))) continue;
            Row r{a, b, c, d, rng.next(129), {}};
            // Cs x (1 + f) must stay below 256 before the fixed-function stage.
            const uint32_t cmax = (!fetch && a == 0 && d == 0) ? 128 : 256;
            for (int x = 0; x < W; x++)
              r.cs.push_back(rgba(rng.next(cmax), rng.next(cmax), rng.next(cmax), rng.next(129)));
            rows.push_back(r);
          }
    ASSERT_LE(static_cast<int32_t>(rows.size()), H);
    for (size_t y = 0; y < rows.size(); y++) {
      RqBatch b = batch(t, W, H);
      b.prim = RQ_PRIM_POINTS;
      b.abe = 1;
      b.a = rows[y].a;
      b.b = rows[y].b;
      b.c = rows[y].c;
      b.d = rows[y].d;
      b.fix = rows[y].fix;
      std::vector<RqGpuVert> v;
      for (int x = 0; x < W; x++) v.push_back(vert(static_cast<float>(x), static_cast<float>(y), rows[y].cs[x]));
      draw(b, v);
    }
    const std::vector<uint32_t> out = download(t, W, H);
    const int step = fetch ? 0 : 1;
    int bad = 0;
    for (size_t y = 0; y < rows.size(); y++) {
      const Row& r = rows[y];
      for (int x = 0; x < W && bad < 10; x++) {
        const uint32_t want = gs_blend(r.a, r.b, r.c, r.d, r.cs[x], bg[y * W + x], r.fix);
        const uint32_t got = out[y * W + x];
        bool ok = ch(got, 3) == ch(want, 3);
        for (int k = 0; k < 3; k++) ok = ok && std::abs(int(ch(got, k)) - int(ch(want, k))) <= step;
        if (!ok) {
          bad++;
          ADD_FAILURE() << "A" << r.a << " B" << r.b << " C" << r.c << " D" << r.d << " FIX " << r.fix
                        << " Cs " << std::hex << r.cs[x] << " Cd " << bg[y * W + x] << ": got " << got
                        << " want " << want;
        }
      }
    }
  }
}

// A colour blended over itself (A = Cs, B = Cd, D = Cd) stays exactly as it is, at every alpha and
// after many layers, at console and at doubled resolution.
TEST_F(GlDraw, ColourBlendedOverItselfStaysUnchanged) {
  for (const int32_t scale : {1, 2}) {
    make(scale);
    const int32_t W = 256, H = 8;
    std::vector<uint32_t> ramp(W * H);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) ramp[y * W + x] = rgba(x, 255 - x, (x * 7 + y * 31) & 255, 0x40);
    const int32_t t = target(0, W, H, ramp);
    struct Alpha {
      uint32_t c, value;
    } alphas[] = {{0, 1}, {0, 64}, {0, 100}, {0, 128}, {0, 200}, {2, 3}, {2, 77}, {2, 128}};
    for (const Alpha& al : alphas) {
      for (int layer = 0; layer < 4; layer++) {
        RqBatch b = batch(t, W, H);
        b.prim = RQ_PRIM_POINTS;
        b.abe = 1;
        b.a = 0;
        b.b = 1;
        b.c = al.c;
        b.d = 1;
        b.fix = al.value;
        std::vector<RqGpuVert> v;
        for (int y = 0; y < H; y++)
          for (int x = 0; x < W; x++) {
            const uint32_t src = (ramp[y * W + x] & 0xFFFFFF) | (al.c == 0 ? al.value : 0x40) << 24;
            v.push_back(vert(static_cast<float>(x), static_cast<float>(y), src));
          }
        draw(b, v);
      }
      const std::vector<uint32_t> out = download(t, W, H);
      int bad = 0;
      for (int i = 0; i < W * H && bad < 5; i++)
        if ((out[i] & 0xFFFFFF) != (ramp[i] & 0xFFFFFF)) {
          bad++;
          ADD_FAILURE() << "scale " << scale << " C" << al.c << " alpha " << al.value << " pixel " << i
                        << ": " << std::hex << out[i] << " from " << ramp[i];
        }
    }
    B.target_destroy(g_, t);
  }
}

// A = B with D = Cd: (A - B) x C is zero, so the colour stays exactly as it was whatever the
// source; the alpha byte takes As as with every blend.
TEST_F(GlDraw, EqualAAndBOverCdLeavesThePictureUnchanged) {
  make(2);
  const int32_t W = 32, H = 16;
  Rng rng{99};
  std::vector<uint32_t> bg(W * H);
  for (uint32_t& p : bg) p = rgba(rng.next(256), rng.next(256), rng.next(256), 0x30);
  for (uint32_t ab : {0u, 1u, 2u}) {
    const int32_t t = target(0, W, H, bg);
    RqBatch b = batch(t, W, H);
    b.abe = 1;
    b.a = b.b = ab;
    b.c = 0;
    b.d = 1;
    std::vector<RqGpuVert> v;
    rect(v, 0, 0, W, H, rgba(200, 10, 250, 0x55));
    draw(b, v);
    const std::vector<uint32_t> out = download(t, W, H);
    for (int i = 0; i < W * H; i++) {
      ASSERT_EQ(out[i], (bg[i] & 0xFFFFFF) | 0x55000000u) << "A = B = " << ab << " pixel " << i;
    }
    B.target_destroy(g_, t);
  }
}

// Every ATST against AREF 0x80 with every AFAIL: pixels that pass write colour, alpha and depth;
// failing ones write what AFAIL lets through (nothing, frame only, Z only, RGB only).
TEST_F(GlDraw, AlphaTestModesAndTheirFailPasses) {
  make(1);
  const uint32_t alphas[8] = {0x00, 0x40, 0x7F, 0x80, 0x81, 0xC0, 0xFF, 0x80};
  const int32_t W = 8, H = 32;
  const uint32_t bgc = rgba(1, 2, 3, 4), zbg = 0x100, zv = 0x5000;
  const int32_t c = target(0, W, H, std::vector<uint32_t>(W * H, bgc));
  const int32_t z = target(1, W, H, std::vector<uint32_t>(W * H, zbg));
  for (uint32_t atst = 0; atst < 8; atst++)
    for (uint32_t afail = 0; afail < 4; afail++) {
      RqBatch b = batch(c, W, H);
      b.prim = RQ_PRIM_POINTS;
      b.depth = z;
      b.zte = 1;
      b.ztst = 1;
      b.ate = 1;
      b.atst = atst;
      b.aref = 0x80;
      b.afail = afail;
      std::vector<RqGpuVert> v;
      const float y = static_cast<float>(atst * 4 + afail);
      for (int x = 0; x < W; x++) v.push_back(vert(static_cast<float>(x), y, rgba(10 * x, 200, 7, alphas[x]), zv));
      draw(b, v);
    }
  const std::vector<uint32_t> col = download(c, W, H);
  const std::vector<uint32_t> dep = download(z, W, H);
  for (uint32_t atst = 0; atst < 8; atst++)
    for (uint32_t afail = 0; afail < 4; afail++)
      for (int x = 0; x < W; x++) {
        const uint32_t a = alphas[x];
        const bool pass[8] = {false, true, a < 0x80, a <= 0x80, a == 0x80, a >= 0x80, a > 0x80, a != 0x80};
        const uint32_t src = rgba(10 * x, 200, 7, a);
        uint32_t wc = bgc, wz = zbg;
        if (pass[atst]) {
          wc = src;
          wz = zv;
        } else if (afail == 1) {
          wc = src;
        } else if (afail == 2) {
          wz = zv;
        } else if (afail == 3) {
          wc = (src & 0xFFFFFF) | (bgc & 0xFF000000u);
        }
        const int i = static_cast<int>(atst * 4 + afail) * W + x;
        EXPECT_EQ(col[i], wc) << "ATST " << atst << " AFAIL " << afail << " alpha " << a;
        EXPECT_EQ(dep[i], wz) << "ATST " << atst << " AFAIL " << afail << " alpha " << a;
      }
}

// ZTST NEVER, ALWAYS, GEQUAL and GREATER against a row of depths; ZMSK keeps the buffer; the
// Z format's mask limits the value; without a depth target ZTST is ignored.
TEST_F(GlDraw, DepthTestsWritesAndMasks) {
  make(2);
  const int32_t W = 4, H = 8;
  const uint32_t zrow[4] = {0x10000000, 0x20000000, 0x30000000, 0x20000000};
  std::vector<uint32_t> zbg;
  for (int y = 0; y < H; y++) zbg.insert(zbg.end(), zrow, zrow + 4);
  const uint32_t bgc = rgba(0, 0, 0, 0);
  const int32_t c = target(0, W, H, std::vector<uint32_t>(W * H, bgc));
  const int32_t z = target(1, W, H, zbg);
  const uint32_t src = rgba(50, 60, 70, 0x80);
  auto row = [&](uint32_t y, uint32_t ztst, uint32_t zmsk, uint32_t zval, uint32_t zmax, int32_t depth) {
    RqBatch b = batch(c, W, H);
    b.depth = depth;
    b.zte = 1;
    b.ztst = ztst;
    b.zmsk = zmsk;
    b.zmax = zmax;
    std::vector<RqGpuVert> v;
    rect(v, 0, static_cast<float>(y), W, static_cast<float>(y + 1), src, zval);
    draw(b, v);
  };
  row(0, 0, 0, 0x20000000, 0xFFFFFFFF, z);  // NEVER
  row(1, 1, 0, 0x20000000, 0xFFFFFFFF, z);  // ALWAYS
  row(2, 2, 0, 0x20000000, 0xFFFFFFFF, z);  // GEQUAL
  row(3, 3, 0, 0x20000000, 0xFFFFFFFF, z);  // GREATER
  row(4, 2, 1, 0x40000000, 0xFFFFFFFF, z);  // passes everywhere, Z kept
  row(5, 1, 0, 0x12345678, 0xFFFF, z);      // a 16-bit Z buffer holds at most 0xFFFF
  row(6, 0, 0, 0x20000000, 0xFFFFFFFF, 0);  // no depth target: no test
  const std::vector<uint32_t> col = download(c, W, H);
  const std::vector<uint32_t> dep = download(z, W, H);
  for (int x = 0; x < W; x++) {
    EXPECT_EQ(col[0 * W + x], bgc);
    EXPECT_EQ(dep[0 * W + x], zrow[x]);
    EXPECT_EQ(col[1 * W + x], src);
    EXPECT_EQ(dep[1 * W + x], 0x20000000u);
    const bool ge = 0x20000000u >= zrow[x], gt = 0x20000000u > zrow[x];
    EXPECT_EQ(col[2 * W + x], ge ? src : bgc) << x;
    EXPECT_EQ(dep[2 * W + x], ge ? 0x20000000u : zrow[x]) << x;
    EXPECT_EQ(col[3 * W + x], gt ? src : bgc) << x;
    EXPECT_EQ(dep[3 * W + x], gt ? 0x20000000u : zrow[x]) << x;
    EXPECT_EQ(col[4 * W + x], src);
    EXPECT_EQ(dep[4 * W + x], zrow[x]);
    EXPECT_EQ(dep[5 * W + x], 0xFFFFu);
    EXPECT_EQ(col[6 * W + x], src);
    EXPECT_EQ(dep[6 * W + x], zrow[x]);
  }
}

// Write enables, the scissor, FBA, and a flat-shaded triangle taking the last vertex's colour.
TEST_F(GlDraw, ChannelMasksScissorFbaAndFlatColour) {
  make(3);
  const int32_t W = 16, H = 16;
  const uint32_t bgc = rgba(9, 9, 9, 9);
  const int32_t c = target(0, W, H, std::vector<uint32_t>(W * H, bgc));
  RqBatch b = batch(c, W, H);
  b.wg = 0;
  b.fba = 1;
  b.scax0 = 4;
  b.scay0 = 2;
  b.scax1 = 11;
  b.scay1 = 5;
  b.iip = 0;
  std::vector<RqGpuVert> v;
  rect(v, 0, 0, W, H, rgba(100, 100, 100, 0x10));
  v[2].r = 1;    // first triangle's last vertex: its colour wins
  v[5].r = 2;
  v[0].r = 250;  // not the provoking vertex
  draw(b, v);
  const std::vector<uint32_t> out = download(c, W, H);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const bool in = x >= 4 && x <= 11 && y >= 2 && y <= 5;
      if (!in) {
        EXPECT_EQ(out[y * W + x], bgc) << x << "," << y;
        continue;
      }
      const uint32_t px = out[y * W + x];
      EXPECT_EQ(ch(px, 1), 9u);       // green not written
      EXPECT_EQ(ch(px, 2), 100u);
      EXPECT_EQ(ch(px, 3), 0x90u);    // FBA sets bit 7 of the written alpha
      EXPECT_TRUE(ch(px, 0) == 1 || ch(px, 0) == 2) << ch(px, 0);
    }
}

// The texture functions with and without TCC, TEXA's alpha for formats without alpha or with one
// bit, and fog, on a 4 x 1 texture sampled at texel centres with FST.
TEST_F(GlDraw, TextureFunctionsTexaAndFog) {
  make(1);
  const uint32_t texels[4] = {rgba(200, 100, 50, 0x40), rgba(0, 0, 0, 0x90), rgba(255, 255, 255, 0x00),
                              rgba(16, 32, 64, 0xFF)};
  const uint32_t tex = B.tex_create(g_, 4, 1);
  B.tex_update(g_, tex, 0, 0, 4, 1, texels, 4);
  const uint32_t vc = rgba(64, 128, 192, 0x60);
  struct Case {
    uint32_t tfx, tcc, amode, aem, fge;
  };
  const Case cases[] = {{0, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {1, 1, 0, 0, 0}, {2, 1, 0, 0, 0},
                        {3, 1, 0, 0, 0}, {2, 0, 0, 0, 0}, {1, 1, 1, 0, 0}, {1, 1, 1, 1, 0},
                        {1, 1, 2, 1, 0}, {0, 1, 0, 0, 1}};
  const int32_t W = 4, H = 10;
  const int32_t c = target(0, W, H, std::vector<uint32_t>(W * H, 0));
  const uint32_t ta0 = 0x22, ta1 = 0x77, fogcol = rgba(10, 20, 30, 0), fog = 100;
  for (int y = 0; y < H; y++) {
    const Case& k = cases[y];
    RqBatch b = batch(c, W, H);
    b.prim = RQ_PRIM_POINTS;
    b.tme = 1;
    b.fst = 1;
    b.tex = tex;
    b.tex_w = 4;
    b.tex_h = 1;
    b.texel_scale = 1;
    b.tw = 4;
    b.th = 1;
    b.wms = b.wmt = 1;
    b.tfx = k.tfx;
    b.tcc = k.tcc;
    b.amode = k.amode;
    b.ta0 = ta0;
    b.ta1 = ta1;
    b.aem = k.aem;
    b.fge = k.fge;
    b.fogcol = fogcol;
    std::vector<RqGpuVert> v;
    for (int x = 0; x < W; x++) {
      RqGpuVert p = vert(static_cast<float>(x), static_cast<float>(y), vc);
      p.s = static_cast<float>(x) + 0.5f;
      p.t = 0.5f;
      p.fog = static_cast<float>(fog);
      v.push_back(p);
    }
    draw(b, v);
  }
  const std::vector<uint32_t> out = download(c, W, H);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const Case& k = cases[y];
      int32_t t[4], col[4], r[4];
      for (int i = 0; i < 4; i++) {
        t[i] = static_cast<int32_t>(ch(texels[x], i));
        col[i] = static_cast<int32_t>(ch(vc, i));
      }
      if (k.amode == 2 && t[3] >= 128) t[3] = ta1;
      else if (k.amode != 0) t[3] = (k.aem && t[0] + t[1] + t[2] == 0) ? 0 : ta0;
      for (int i = 0; i < 3; i++) {
        r[i] = k.tfx == 1 ? t[i] : (t[i] * col[i]) >> 7;
        if (k.tfx >= 2) r[i] += col[3];
      }
      r[3] = col[3];
      if (k.tcc) r[3] = k.tfx == 0 ? (t[3] * col[3]) >> 7 : (k.tfx == 2 ? t[3] + col[3] : t[3]);
      for (int& e : r) e = e < 0 ? 0 : (e > 255 ? 255 : e);
      if (k.fge)
        for (int i = 0; i < 3; i++)
          r[i] = (static_cast<int32_t>(fog) * r[i] + (255 - static_cast<int32_t>(fog)) *
                  static_cast<int32_t>(ch(fogcol, i))) >> 8;
      const uint32_t want = rgba(r[0], r[1], r[2], r[3]);
      EXPECT_EQ(out[y * W + x], want) << "case " << y << " texel " << x;
    }
}

// Repeat, clamp, region clamp and region repeat; a texture that is a render target kept at twice
// the GS resolution is sampled at the first sub-texel of each GS texel.
TEST_F(GlDraw, WrapModesAndScaledTargetTextures) {
  make(2);
  const int32_t TW = 8;
  std::vector<uint32_t> texels(TW * 8);
  for (int i = 0; i < TW * 8; i++) texels[i] = rgba(i % TW * 20 + 5, i / TW * 20 + 5, 0, 0x80);
  const int32_t src = target(0, TW, 8, texels);
  const int32_t W = 16, H = 4;
  const int32_t c = target(0, W, H, std::vector<uint32_t>(W * H, 0));
  // WMS, MINU, MAXU per row; s runs from -4 to 11.
  const uint32_t modes[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, 2, 5}, {3, 3, 4}};
  for (int y = 0; y < H; y++) {
    RqBatch b = batch(c, W, H);
    b.prim = RQ_PRIM_POINTS;
    b.tme = 1;
    b.fst = 1;
    b.tex = static_cast<uint32_t>(src);
    b.live = 1;
    b.tex_w = TW;
    b.tex_h = 8;
    b.texel_scale = 2;
    b.tw = TW;
    b.th = 8;
    b.tfx = 1;
    b.tcc = 1;
    b.wms = modes[y][0];
    b.minu = modes[y][1];
    b.maxu = modes[y][2];
    b.wmt = 1;
    std::vector<RqGpuVert> v;
    for (int x = 0; x < W; x++) {
      RqGpuVert p = vert(static_cast<float>(x), static_cast<float>(y), 0);
      p.s = static_cast<float>(x - 4) + 0.25f;
      p.t = 1.25f;
      v.push_back(p);
    }
    draw(b, v);
  }
  const std::vector<uint32_t> out = download(c, W, H);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const int32_t s = x - 4;
      int32_t u = 0;
      switch (y) {
        case 0: u = s & (TW - 1); break;
        case 1: u = s < 0 ? 0 : (s > TW - 1 ? TW - 1 : s); break;
        case 2: u = s < 2 ? 2 : (s > 5 ? 5 : s); break;
        case 3: u = (s & 3) | 4; break;
      }
      EXPECT_EQ(out[y * W + x], texels[1 * TW + u]) << "mode row " << y << " s " << s;
    }
}

// Bilinear filtering: taps weighed in 1/256 steps, each stage shifted down by 8.
TEST_F(GlDraw, BilinearWeighsItsTapsInSteps) {
  make(1);
  const uint32_t texels[2] = {rgba(0, 0, 0, 0), rgba(255, 100, 10, 128)};
  const uint32_t tex = B.tex_create(g_, 2, 1);
  B.tex_update(g_, tex, 0, 0, 2, 1, texels, 2);
  const int32_t c = target(0, 2, 1, std::vector<uint32_t>(2, 0));
  RqBatch b = batch(c, 2, 1);
  b.prim = RQ_PRIM_POINTS;
  b.tme = b.fst = b.tcc = b.bilinear = 1;
  b.tfx = 1;
  b.tex = tex;
  b.tex_w = b.tw = 2;
  b.tex_h = b.th = 1;
  b.texel_scale = 1;
  b.wms = b.wmt = 1;
  std::vector<RqGpuVert> v = {vert(0, 0, 0), vert(1, 0, 0)};
  v[0].s = 1.0f;   // halfway between the texel centres
  v[1].s = 0.75f;  // a quarter of the way
  v[0].t = v[1].t = 0.5f;
  draw(b, v);
  const std::vector<uint32_t> out = download(c, 2, 1);
  EXPECT_EQ(out[0], rgba(127, 50, 5, 64));
  EXPECT_EQ(out[1], rgba(63, 25, 2, 32));
}

// With a snap factor every snap x snap block of output pixels takes the colour at its first
// pixel, so 2D layout drawn at a higher resolution keeps the GS's blocky gradients.
TEST_F(GlDraw, SnapFactorFlattensBlocksOfOutputPixels) {
  make(2);
  const int32_t W = 8, H = 2;
  for (uint32_t snap : {0u, 2u}) {
    const int32_t c = target(0, W, H, std::vector<uint32_t>(W * H, 0));
    RqBatch b = batch(c, W, H);
    b.scale_kind = snap;
    std::vector<RqGpuVert> v;
    rect(v, 0, 0, W, H, rgba(0, 0, 0, 0x80));
    for (RqGpuVert& p : v) p.r = static_cast<uint8_t>(p.x * 30.0f);  // 30 per GS pixel
    draw(b, v);
    // The target's own texels, at twice the GS resolution.
    const std::vector<uint32_t> px = gl_read_texture(g_, g_->t[c - 1].tex, W * 2, H * 2);
    for (int x = 2; x < W * 2; x += 2) {
      const uint32_t left = ch(px[x], 0), right = ch(px[x + 1], 0);
      if (snap)
        EXPECT_EQ(left, right) << x;
      else
        EXPECT_NE(left, right) << x;
    }
    B.target_destroy(g_, c);
  }
}

// Through the fixed-function stage each blend approximation is logged once per run, however many
// draws make it; where the shader blends, nothing is approximated and nothing is logged.
TEST_F(GlDraw, ApproximatedBlendsAreLoggedOnce) {
  for (const int32_t fetch : {0, 1}) {
    make(1);
    g_->fetch = fetch;
    const int32_t c = target(0, 4, 4, std::vector<uint32_t>(16, 0));
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) {
      RqBatch b = batch(c, 4, 4);
      b.abe = 1;
      b.a = 1;
      b.b = 2;
      b.d = 1;
      std::vector<RqGpuVert> v;
      rect(v, 0, 0, 4, 4, rgba(1, 2, 3, 4));
      draw(b, v);
      b.c = 1;
      b.a = 0;
      b.b = 1;
      draw(b, v);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              fetch ? ""
                    : "rq_gl: blend Cd*(1+f) approximated\n"
                      "rq_gl: blend with Ad as factor approximated (Ad/255 instead of Ad/128)\n");
  }
}

// Drawing into a target and then into another starts the first one's readback prefetch when the
// game reads it back every frame; the ring's write position follows the batches.
TEST_F(GlDraw, SwitchingTargetsPrefetchesAndTheRingAdvances) {
  make(1);
  const int32_t a = target(0, 8, 8, std::vector<uint32_t>(64, 0));
  const int32_t b2 = target(0, 8, 8, std::vector<uint32_t>(64, 0));
  std::vector<RqGpuVert> v;
  rect(v, 0, 0, 8, 8, rgba(7, 7, 7, 7));
  for (int frame = 0; frame < 3; frame++) {
    draw(batch(a, 8, 8), v);
    draw(batch(b2, 8, 8), v);
    download(a, 8, 8);
  }
  EXPECT_GE(g_->n_pf_issued, 1u);
  EXPECT_GE(g_->n_pf_hit, 1u);
  uint32_t first = 0, count = 0;
  B.vtx_alloc(g_, 6, &first, &count);
  EXPECT_EQ(first, 6u * 6u);
}

// --- display ----------------------------------------------------------------------------------

class GlDisplay : public GlDraw {
 protected:
  std::vector<uint32_t> show(const RqDisplayIn& in, int32_t* w, int32_t* h) {
    EXPECT_EQ(B.display(g_, &in, w, h), 1);
    std::vector<uint32_t> out(static_cast<size_t>(*w) * *h);
    B.read_output(g_, out.data(), *w, *h, *w);
    return out;
  }
};

uint32_t bgra(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }

// Circuit 1 over circuit 2 with ALP, with its own alpha, over the background with SLBG, and
// circuit 2 alone where circuit 1 is offset away.
TEST_F(GlDisplay, CircuitsMergeByAlphaOverCircuitTwoOrTheBackground) {
  make(1);
  const int32_t W = 8, H = 4;
  std::vector<uint32_t> p1(W * H, rgba(200, 0, 100, 0x00)), p2(W * H, rgba(0, 100, 0, 0xFF));
  p1[1] = rgba(200, 0, 100, 0xFF);
  RqDisplayIn in{};
  in.enabled[0] = in.enabled[1] = 1;
  in.width = W;
  in.height = H;
  in.bgcolor = 0x00300000;  // blue 0x30
  in.circuit[0] = {0, p1.data(), W, H, 0, 0, 0, 2, 0};  // circuit 1 starts at x = 2
  in.circuit[1] = {0, p2.data(), W, H, 0, 0, 0, 0, 0};
  int32_t w = 0, h = 0;
  // MMOD with ALP 0xFF: circuit 1 alone where it has pixels.
  in.mmod = 1;
  in.alp = 0xFF;
  std::vector<uint32_t> out = show(in, &w, &h);
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  EXPECT_EQ(out[0], bgra(0, 100, 0));    // left of circuit 1: circuit 2
  EXPECT_EQ(out[2], bgra(200, 0, 100));
  // ALP 0: circuit 2 shows through.
  in.alp = 0;
  out = show(in, &w, &h);
  EXPECT_EQ(out[2], bgra(0, 100, 0));
  // Per-pixel alpha: pixel 1 of circuit 1 (at x = 3) is opaque, the others transparent.
  in.mmod = 0;
  out = show(in, &w, &h);
  EXPECT_EQ(out[3], bgra(200, 0, 100));
  EXPECT_EQ(out[4], bgra(0, 100, 0));
  // SLBG: the background instead of circuit 2 under circuit 1.
  in.slbg = 1;
  out = show(in, &w, &h);
  EXPECT_EQ(out[4], bgra(0, 0, 0x30));
  // Circuit 2 off: circuit 1's colour as it is, the background elsewhere.
  in.slbg = 0;
  in.enabled[1] = 0;
  out = show(in, &w, &h);
  EXPECT_EQ(out[4], bgra(200, 0, 100));
  EXPECT_EQ(out[0], bgra(0, 0, 0x30));
}

// A point lights the one GS pixel it falls in: in the displayed picture at every scale that is the
// pixel's whole block of scale x scale output pixels, not one output pixel of it.
TEST_F(GlDisplay, PointsCoverTheirPixelsBlockAtEveryScale) {
  const int32_t W = 8, H = 4;
  // Positions with their GS pixel: whole pixels, a half (taken by the pixel before), past a half.
  const struct {
    float x, y;
    int32_t px, py;
  } points[] = {{1, 1, 1, 1}, {3.5f, 2, 3, 2}, {5.5625f, 0.4375f, 6, 0}, {7, 3, 7, 3}};
  const uint32_t red = rgba(255, 0, 0, 0x80);
  for (int32_t n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    make(n);
    const int32_t t = target(0, W, H, std::vector<uint32_t>(W * H, 0));
    RqBatch b = batch(t, W, H);
    b.prim = RQ_PRIM_POINTS;
    std::vector<RqGpuVert> v;
    for (const auto& p : points) v.push_back(vert(p.x, p.y, red));
    draw(b, v);
    RqDisplayIn in{};
    in.enabled[0] = 1;
    in.width = W;
    in.height = H;
    in.circuit[0] = {t, nullptr, 0, 0, 0, 0, 0, 0, 0};
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> out = show(in, &w, &h);
    ASSERT_EQ(w, W * n);
    ASSERT_EQ(h, H * n);
    int lit = 0;
    for (int oy = 0; oy < h; oy++)
      for (int ox = 0; ox < w; ox++) {
        bool want = false;
        for (const auto& p : points) want = want || (ox / n == p.px && oy / n == p.py);
        const uint32_t got = out[oy * w + ox];
        EXPECT_EQ(got, want ? bgra(255, 0, 0) : bgra(0, 0, 0)) << "output pixel " << ox << "," << oy;
        lit += got == bgra(255, 0, 0);
      }
    EXPECT_EQ(lit, 4 * n * n);
    // At console resolution the same four pixels.
    const std::vector<uint32_t> gs = download(t, W, H);
    for (const auto& p : points) EXPECT_EQ(gs[p.py * W + p.px], red) << p.px << "," << p.py;
  }
}

// A 24-bit circuit has alpha 128/255; a 16-bit one 0 or 1 by its alpha bit.
TEST_F(GlDisplay, PixelClassesGiveTheirAlpha) {
  make(1);
  const int32_t W = 2, H = 1;
  std::vector<uint32_t> p1 = {rgba(255, 255, 255, 0x80), rgba(255, 255, 255, 0x00)};
  std::vector<uint32_t> p2(W * H, rgba(0, 0, 0, 0));
  RqDisplayIn in{};
  in.enabled[0] = in.enabled[1] = 1;
  in.width = W;
  in.height = H;
  in.circuit[0] = {0, p1.data(), W, H, 0, 0, 1, 0, 0};
  in.circuit[1] = {0, p2.data(), W, H, 0, 0, 0, 0, 0};
  int32_t w = 0, h = 0;
  std::vector<uint32_t> out = show(in, &w, &h);
  EXPECT_NEAR(static_cast<int>(ch(out[0], 0)), 128, 1);
  EXPECT_NEAR(static_cast<int>(ch(out[1], 0)), 128, 1);
  in.circuit[0].cls = 2;
  out = show(in, &w, &h);
  EXPECT_EQ(out[0], bgra(255, 255, 255));
  EXPECT_EQ(out[1], bgra(0, 0, 0));
}

// A circuit read from a target at twice the GS resolution, from a source position; with the
// output sample factor 2 the picture is reported at half the output size.
TEST_F(GlDisplay, TargetCircuitAtScaleAndDownsampledOutput) {
  make(2, 2);
  EXPECT_EQ(g_->sample, 2);
  const int32_t TW = 16, TH = 8;
  std::vector<uint32_t> px(TW * TH);
  for (int i = 0; i < TW * TH; i++) px[i] = rgba(i % TW * 10, i / TW * 20, 0, 0x80);
  const int32_t t = target(0, TW, TH, px);
  RqDisplayIn in{};
  in.enabled[0] = 1;
  in.width = 8;
  in.height = 4;
  in.circuit[0] = {t, nullptr, 0, 0, 4, 2, 0, 0, 0};
  int32_t w = 0, h = 0;
  const std::vector<uint32_t> out = show(in, &w, &h);
  ASSERT_EQ(w, 8);  // 8 x 2 output pixels, halved
  ASSERT_EQ(h, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 8; x++) {
      const uint32_t s = px[(y + 2) * TW + x + 4];
      EXPECT_EQ(out[y * 8 + x], bgra(ch(s, 0), ch(s, 1), 0)) << x << "," << y;
    }
}

}  // namespace
