// The OpenGL backend's resources on Mesa llvmpipe: entry points, targets at every internal
// resolution, resolve and prefetch, copies, snapshots, the vertex ring, refusals and the fatal path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/rq/rq_gl.h"
#include "runtime/rq/rq_int.h"
#include "tests/support/egl_context.h"
#include "tests/support/rq_tex_fixture.h"

namespace {

const RqBackend& B = rq_backend_gl;

RqOptions gl_options(int32_t scale) {
  RqOptions o{};
  o.backend = 1;
  o.scale = scale;
  o.gl_current = egl_gl_current;
  o.gl_proc = egl_gl_proc;
  return o;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

// A backend state on a fresh llvmpipe context, entered once.
class GlBackend : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ctx_.ok()) << ctx_.why(); }
  void TearDown() override { release(); }
  void release() {
    if (!g_) return;
    B.leave(g_);
    B.shutdown(g_);
    std::free(g_);
    g_ = nullptr;
  }
  // A state made and entered at the scale given (any earlier one is let go).
  Gl* make(int32_t scale) {
    release();
    g_ = static_cast<Gl*>(std::calloc(1, B.state_size));
    RqOptions o = gl_options(scale);
    EXPECT_EQ(B.init(g_, &o), 1);
    B.enter(g_);
    return g_;
  }
  std::vector<uint32_t> pattern(int32_t w, int32_t rows, uint32_t seed) {
    std::vector<uint32_t> v(static_cast<size_t>(w) * rows);
    for (size_t i = 0; i < v.size(); i++) v[i] = (static_cast<uint32_t>(i) * 2654435761u) ^ seed;
    return v;
  }
  std::vector<uint32_t> download(int32_t t, int32_t first, int32_t end, int32_t w) {
    std::vector<uint32_t> out(static_cast<size_t>(w) * (end - first), 0xDEADBEEF);
    EXPECT_EQ(B.target_download(g_, t, first, end, w, out.data()), 1);
    return out;
  }
  // The pixels of a texture through a framebuffer of the test's own.
  std::vector<uint32_t> read_texture(GLuint tex, int32_t w, int32_t h) {
    return gl_read_texture(g_, tex, w, h);
  }
  EglContext ctx_;
  Gl* g_ = nullptr;
};

TEST_F(GlBackend, EveryEntryPointResolvesAndLeaveRestoresTheDeclaredHostState) {
  for (const char* name : rq_gl_proc_names) EXPECT_NE(egl_gl_proc(name), nullptr) << name;
  ::testing::internal::CaptureStderr();
  Gl* g = make(1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(g->loaded, 1);
  ASSERT_EQ(g->made, 1);
  void* const* slot = reinterpret_cast<void* const*>(&g->gl);
  for (int i = 0; i < RQ_GL_NPROCS; i++) EXPECT_NE(slot[i], nullptr) << rq_gl_proc_names[i];
  for (GLuint p : g->prog) EXPECT_NE(p, 0u);
  EXPECT_NE(g->ring_map, nullptr);
  EXPECT_EQ(g->c_resolve, 0u);  // scale 1 needs no colour resolve
  EXPECT_GE(g->bu[RQ_GL_U_NDC], 0);
  B.leave(g);

  // A host that declares what it keeps bound finds exactly that after a bracket of backend work
  // that changed all of it.
  GLuint tex = 0, fbo = 0;
  g->gl.GenTextures(1, &tex);
  g->gl.GenFramebuffers(1, &fbo);
  g->gl.ActiveTexture(GL_TEXTURE1);
  g->gl.BindTexture(GL_TEXTURE_2D, tex);
  g->gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  g->gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 7);
  g->gl.UseProgram(0);
  g->gl.BindVertexArray(0);
  g->gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  RqGlHost host{};
  host.relies = RQ_GL_HOST_ALL & ~RQ_GL_HOST_VIEWPORT;
  host.framebuffer = fbo;
  host.active_texture = GL_TEXTURE1;
  host.texture[1] = tex;
  host.unpack_row_length = 7;
  g->host = host;
  B.enter(g);
  int32_t t = B.target_create(g, 0, 8, 8);
  std::vector<uint32_t> px = pattern(8, 8, 1);
  B.target_upload(g, t, 0, 0, 8, 8, px.data());
  int32_t z = B.target_create(g, 1, 8, 8);
  B.target_upload(g, z, 0, 0, 8, 8, px.data());  // depth test, scissor, depth writes
  B.target_copy(g, t, z, 0, 8, 8, 0xFFFFFFFF, 1);  // colour mask without alpha
  const std::vector<uint32_t> row(8, 0);
  B.tex_update(g, B.tex_create(g, 16, 1), 0, 0, 8, 1, row.data(), 16);  // unpack row length
  download(t, 0, 8, 8);
  B.leave(g);
  struct Want {
    GLenum what;
    GLint value;
  } const wants[] = {{GL_ACTIVE_TEXTURE, GL_TEXTURE1},
                     {GL_TEXTURE_BINDING_2D, static_cast<GLint>(tex)},
                     {GL_DRAW_FRAMEBUFFER_BINDING, static_cast<GLint>(fbo)},
                     {GL_READ_FRAMEBUFFER_BINDING, static_cast<GLint>(fbo)},
                     {GL_UNPACK_ROW_LENGTH, 7},
                     {GL_PACK_ROW_LENGTH, 0},
                     {GL_CURRENT_PROGRAM, 0},
                     {GL_VERTEX_ARRAY_BINDING, 0},
                     {GL_ARRAY_BUFFER_BINDING, 0},
                     {GL_SCISSOR_TEST, 0},
                     {GL_BLEND, 0},
                     {GL_DEPTH_TEST, 0},
                     {GL_DEPTH_WRITEMASK, 1}};
  for (const Want& w : wants) {
    GLint v = -1;
    g->gl.GetIntegerv(w.what, &v);
    EXPECT_EQ(v, w.value) << std::hex << w.what;
  }
  GLint mask[4] = {};
  g->gl.GetIntegerv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(mask[0] + mask[1] + mask[2] + mask[3], 4);
  g->gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  g->gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  g->host = RqGlHost{RQ_GL_HOST_FRAMEBUFFERS, RQ_GL_HOST_ALL, 0, 0, 0, 0, GL_TEXTURE0, {0, 0}, 0, 0};
  B.enter(g);
}

TEST_F(GlBackend, ScaleIsClampedAndLoggedOnce) {
  struct Case {
    int32_t asked, scale;
    const char* line;
  } cases[] = {{0, 1, ""}, {1, 1, ""}, {3, 3, "rq_gl: internal resolution x3\n"},
               {9, 4, "rq_gl: internal resolution x4\n"}};
  for (const Case& c : cases) {
    Gl g{};
    RqOptions o = gl_options(c.asked);
    B.init(&g, &o);
    EXPECT_EQ(g.scale, c.scale) << c.asked;
  }
  ::testing::internal::CaptureStderr();
  Gl* g = make(3);
  B.leave(g);
  B.enter(g);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "rq_gl: internal resolution x3\n");
  int32_t t = B.target_create(g, 0, 20, 10);
  GLint w = 0;
  rq_gl_bind_texture(g, 0, g->t[t - 1].tex);
  // Targets are kept at three times the GS size.
  PFNGLGETTEXLEVELPARAMETERIVPROC level =
      reinterpret_cast<PFNGLGETTEXLEVELPARAMETERIVPROC>(egl_gl_proc("glGetTexLevelParameteriv"));
  level(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  EXPECT_EQ(w, 60);
}

// Uploads and downloads at GS resolution give the same pixels back at every scale, for colour and
// depth, whole and in row bands with an x offset.
TEST_F(GlBackend, TargetsRoundTripPixelExactAtEveryScale) {
  for (int32_t scale : {1, 2, 3, 4}) {
    SCOPED_TRACE(scale);
    Gl* g = make(scale);
    const int32_t W = 40, H = 24;
    int32_t c = B.target_create(g, 0, W, H);
    int32_t z = B.target_create(g, 1, W, H);
    ASSERT_EQ(c, 1);
    ASSERT_EQ(z, 2);
    std::vector<uint32_t> px = pattern(W, H, 0x5A5A5A5A);
    std::vector<uint32_t> zs(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < zs.size(); i++) zs[i] = (static_cast<uint32_t>(i) * 40503u) & 0xFFFFFF;
    zs[0] = 0;
    zs[1] = 0xFFFFFFFF;
    zs[2] = 0xFFFFFF;
    B.target_upload(g, c, 0, 0, H, W, px.data());
    B.target_upload(g, z, 0, 0, H, W, zs.data());
    EXPECT_EQ(download(c, 0, H, W), px);
    EXPECT_EQ(download(z, 0, H, W), zs);
    // A band of rows 5..9, 16 pixels from x 8.
    std::vector<uint32_t> band = pattern(16, 4, 0x0F0F);
    B.target_upload(g, c, 8, 5, 9, 16, band.data());
    std::vector<uint32_t> got = download(c, 5, 9, W);
    for (int r = 0; r < 4; r++)
      for (int x = 0; x < W; x++) {
        uint32_t want = (x >= 8 && x < 24) ? band[r * 16 + (x - 8)] : px[(5 + r) * W + x];
        ASSERT_EQ(got[r * W + x], want) << "row " << 5 + r << " x " << x;
      }
    EXPECT_EQ(g->t[c - 1].draws, 2u);
  }
}

// A download of a scaled colour target takes the top-left sub-pixel of each GS pixel.
TEST_F(GlBackend, ScaledDownloadPointSamplesTheFirstSubPixel) {
  Gl* g = make(2);
  int32_t t = B.target_create(g, 0, 4, 4);
  std::vector<uint32_t> px(16, 0xFF102030);
  B.target_upload(g, t, 0, 0, 4, 4, px.data());
  g->gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g->t[t - 1].fbo);
  g->gl.Enable(GL_SCISSOR_TEST);
  g->gl.ClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  g->gl.Scissor(1, 1, 1, 1);  // the last sub-pixel of GS pixel (0, 0)
  g->gl.Clear(GL_COLOR_BUFFER_BIT);
  g->gl.Scissor(2, 0, 1, 1);  // the first sub-pixel of GS pixel (1, 0)
  g->gl.Clear(GL_COLOR_BUFFER_BIT);
  rq_gl_forget_state(g);  // changed behind the backend's shadow
  std::vector<uint32_t> got = download(t, 0, 1, 4);
  EXPECT_EQ(got[0], 0xFF102030u);
  EXPECT_EQ(got[1], 0xFFFFFFFFu);
  EXPECT_EQ(got[2], 0xFF102030u);
}

TEST_F(GlBackend, CopiesBetweenAndAcrossKinds) {
  for (int32_t scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Gl* g = make(scale);
    const int32_t W = 16, H = 8;
    int32_t c1 = B.target_create(g, 0, W, H), c2 = B.target_create(g, 0, W, H);
    int32_t z1 = B.target_create(g, 1, W, H), z2 = B.target_create(g, 1, W, H);
    std::vector<uint32_t> px = pattern(W, H, 0x11223344);
    std::vector<uint32_t> zs(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < zs.size(); i++) zs[i] = static_cast<uint32_t>(i) * 0x10101u;
    B.target_upload(g, c1, 0, 0, H, W, px.data());
    B.target_upload(g, z1, 0, 0, H, W, zs.data());
    std::vector<uint32_t> old(static_cast<size_t>(W) * H, 0xAB000000);
    B.target_upload(g, c2, 0, 0, H, W, old.data());
    B.target_upload(g, z2, 0, 0, H, W, old.data());

    // Same kind: rows 2..5, the first 12 columns.
    B.target_copy(g, c2, c1, 2, 5, 12, 0xFFFFFFFF, 0);
    std::vector<uint32_t> got = download(c2, 0, H, W);
    for (int r = 0; r < H; r++)
      for (int x = 0; x < W; x++)
        ASSERT_EQ(got[r * W + x], (r >= 2 && r < 5 && x < 12) ? px[r * W + x] : old[r * W + x])
            << r << "," << x;
    // Colour into depth: the bytes R lowest form the Z, masked.
    B.target_copy(g, z2, c1, 0, H, W, 0x00FFFFFF, 0);
    got = download(z2, 0, H, W);
    for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], px[i] & 0x00FFFFFF) << i;
    // Depth into colour, keeping the destination's alpha.
    B.target_copy(g, c2, z1, 0, H, W, 0, 1);
    got = download(c2, 0, H, W);
    for (size_t i = 0; i < got.size(); i++) {
      uint32_t alpha = (i / W >= 2 && i / W < 5 && i % W < 12) ? px[i] : old[i];
      ASSERT_EQ(got[i], (zs[i] & 0x00FFFFFF) | (alpha & 0xFF000000)) << i;
    }
    B.target_copy(g, c2, z1, 0, H, W, 0, 0);
    EXPECT_EQ(download(c2, 0, H, W), zs);
    EXPECT_EQ(g->t[c2 - 1].draws, 4u);
  }
}

TEST_F(GlBackend, SnapshotKeepsThePixelsWhileTheTargetChanges) {
  Gl* g = make(2);
  int32_t t = B.target_create(g, 0, 16, 8);
  std::vector<uint32_t> px = pattern(16, 8, 7);
  B.target_upload(g, t, 0, 0, 8, 16, px.data());
  uint32_t snap = B.target_snapshot(g, t, 16, 8);
  ASSERT_NE(snap, 0u);
  EXPECT_EQ(g->snap_w, RQ_GL_AUX_W * 2);
  std::vector<uint32_t> other(16 * 8, 0xFF0000FF);
  B.target_upload(g, t, 0, 0, 8, 16, other.data());
  std::vector<uint32_t> got = read_texture(snap, 32, 16);
  for (int r = 0; r < 16; r++)
    for (int x = 0; x < 32; x++) ASSERT_EQ(got[r * 32 + x], px[(r / 2) * 16 + x / 2]) << r << "," << x;
  // The same texture serves the next snapshot.
  EXPECT_EQ(B.target_snapshot(g, t, 16, 8), snap);
}

// A target read back every frame is prefetched as soon as drawing leaves it, and the download that
// follows is served from the mapped buffer; a draw in between makes the prefetch stale.
TEST_F(GlBackend, ReadbackPrefetchHitsAndGoesStale) {
  for (int32_t kind : {0, 1}) {
    SCOPED_TRACE(kind);
    Gl* g = make(2);
    const int32_t W = 32, H = 16;
    int32_t t = B.target_create(g, kind, W, H);
    auto frame = [&](uint32_t seed) {
      std::vector<uint32_t> px = pattern(W, H, seed);
      if (kind) for (uint32_t& v : px) v &= 0xFFFFFF;
      B.target_upload(g, t, 0, 0, H, W, px.data());  // counts as a draw into it
      pf_away(g, t);                                  // drawing moves on to another target
      return px;
    };
    std::vector<uint32_t> px = frame(1);
    EXPECT_EQ(download(t, 4, 12, W), std::vector<uint32_t>(px.begin() + 4 * W, px.begin() + 12 * W));
    EXPECT_EQ(g->n_sync, 1u);
    EXPECT_EQ(g->n_pf_issued, 0u);
    px = frame(2);
    EXPECT_EQ(g->n_pf_issued, 1u);
    EXPECT_EQ(download(t, 4, 12, W), std::vector<uint32_t>(px.begin() + 4 * W, px.begin() + 12 * W));
    EXPECT_EQ(download(t, 6, 8, W), std::vector<uint32_t>(px.begin() + 6 * W, px.begin() + 8 * W));
    EXPECT_EQ(g->n_pf_hit, 2u);
    EXPECT_EQ(g->n_sync, 1u);
    // Drawn again without leaving it: the prefetch is stale and the read is synchronous.
    std::vector<uint32_t> again = pattern(W, H, 3);
    if (kind) for (uint32_t& v : again) v &= 0xFFFFFF;
    B.target_upload(g, t, 0, 0, H, W, again.data());
    EXPECT_EQ(download(t, 4, 12, W),
              std::vector<uint32_t>(again.begin() + 4 * W, again.begin() + 12 * W));
    EXPECT_EQ(g->n_pf_stale, 1u);
    EXPECT_EQ(g->n_sync, 2u);
    // A download of the target being drawn counts as such and starts no prefetch.
    g->last_color = t;
    download(t, 0, 1, W);
    EXPECT_EQ(g->n_sync_drawn, 1u);
  }
  char line[512];
  int32_t n = B.summary(g_, line, sizeof line);
  EXPECT_EQ(std::string(line, static_cast<size_t>(n)).rfind("rq_gl waits: readback sync ", 0), 0u);
  EXPECT_NE(std::string(line).find("(1 issued, 2 hit, 2 stale)"), std::string::npos) << line;
}

// The ring moves to the next segment when fewer than 4,096 vertices remain, fencing the segment
// it leaves, and waits for that fence before it writes the segment again.
TEST_F(GlBackend, VertexRingWrapsUnderItsFences) {
  Gl* g = make(1);
  uint32_t first = 99, count = 0;
  RqGpuVert* v = B.vtx_alloc(g, 100, &first, &count);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(count, 100u);
  // Vertices written in place are what the GPU draws from: three points into a 4x1 target.
  int32_t t = B.target_create(g, 0, 4, 1);
  std::vector<uint32_t> black(4, 0);
  B.target_upload(g, t, 0, 0, 1, 4, black.data());
  for (int i = 0; i < 3; i++)
    v[i] = RqGpuVert{static_cast<float>(i) + 0.5f, 0.5f, 0, 0, 0, 1, static_cast<uint8_t>(10 * i + 1), 2, 3, 255, 0};
  // The ring's attribute layout: position at 0, colour bytes (0-255) at 3.
  GLuint p = rq_gl_program(g, R"(#version 450 core
layout(location = 0) in vec2 a_xy;
layout(location = 3) in vec4 a_rgba;
out vec4 c;
void main() { gl_Position = vec4(a_xy.x / 2.0 - 1.0, 0.0, 0.0, 1.0); gl_PointSize = 1.0; c = a_rgba / 255.0; }
)", R"(#version 450 core
in vec4 c;
layout(location = 0) out vec4 o;
void main() { o = c; }
)");
  g->gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g->t[t - 1].fbo);
  g->gl.Viewport(0, 0, 4, 1);
  g->gl.Disable(GL_SCISSOR_TEST);
  g->gl.Disable(GL_DEPTH_TEST);
  rq_gl_use(g, p);
  g->gl.ClearColor(1, 1, 1, 1);
  g->gl.Clear(GL_COLOR_BUFFER_BIT);
  g->gl.DrawArrays(GL_POINTS, static_cast<GLint>(first), 3);
  rq_gl_forget_state(g);
  rq_gl_ring_used(g, 130000);
  EXPECT_EQ(g->ring_pos, 130000u);

  v = B.vtx_alloc(g, 100, &first, &count);
  EXPECT_EQ(first, RQ_GL_SEG_VERTS);
  EXPECT_EQ(v, g->ring_map + RQ_GL_SEG_VERTS);
  EXPECT_NE(g->ring_fence[0], nullptr);
  // Room is given up to the segment's end.
  rq_gl_ring_used(g, 2 * RQ_GL_SEG_VERTS - 5000);
  B.vtx_alloc(g, 10000, &first, &count);
  EXPECT_EQ(first, 2 * RQ_GL_SEG_VERTS - 5000);
  EXPECT_EQ(count, 5000u);
  for (uint32_t seg = 2; seg <= 4; seg++) {
    rq_gl_ring_used(g, seg * RQ_GL_SEG_VERTS - 1);
    B.vtx_alloc(g, 1, &first, &count);
    EXPECT_EQ(first, (seg & 3) * RQ_GL_SEG_VERTS);
    EXPECT_EQ(g->ring_seg, seg & 3);
  }
  // Back in segment 0: its fence was waited for and deleted; the others still stand.
  EXPECT_EQ(g->ring_fence[0], nullptr);
  for (int s = 1; s < 4; s++) EXPECT_NE(g->ring_fence[s], nullptr) << s;
  EXPECT_EQ(download(t, 0, 1, 4), (std::vector<uint32_t>{0xFF030201, 0xFF03020B, 0xFF030215, 0xFFFFFFFF}));
}

// Requests outside the limits are refused with a line each and never reach the driver: every
// entry point is taken away while they run.
TEST_F(GlBackend, BadRequestsAreRefusedBeforeTheDriver) {
  Gl* g = make(1);
  int32_t c = B.target_create(g, 0, 16, 8);
  int32_t z = B.target_create(g, 1, 16, 8);
  int32_t small = B.target_create(g, 0, 8, 4);
  RqGlProcs saved = g->gl;
  std::memset(&g->gl, 0, sizeof g->gl);
  uint32_t px[256] = {};
  uint32_t first = 0, count = 7;
  ::testing::internal::CaptureStderr();
  int refused = 0;
  for (auto [d, w, h] : {std::tuple{2, 8, 8}, {0, 0, 8}, {0, 8, 0}, {0, 2049, 8}, {1, 8, 1025}, {-1, 4, 4}}) {
    EXPECT_EQ(B.target_create(g, d, w, h), 0);
    refused++;
  }
  EXPECT_EQ(B.tex_create(g, 0, 4), 0u);
  EXPECT_EQ(B.tex_create(g, 4, 4097), 0u);
  B.tex_update(g, 5, 0, 0, 4, 4, nullptr, 4);
  B.tex_update(g, 5, 0, 0, 4, 4, px, 3);
  B.tex_update(g, 0, 0, 0, 4, 4, px, 4);
  refused += 5;
  struct Rows {
    int32_t target, x, first, end, width;
  } rows[] = {{0, 0, 0, 1, 1},  {65, 0, 0, 1, 1},  {5, 0, 0, 1, 1},  {c, 0, -1, 1, 1},
              {c, 0, 0, 9, 1},  {c, 0, 3, 3, 1},   {c, 0, 0, 1, 17}, {c, 0, 0, 1, 0},
              {c, -1, 0, 1, 1}, {c, 10, 0, 1, 7}};
  for (const Rows& r : rows) {
    B.target_upload(g, r.target, r.x, r.first, r.end, r.width, px);
    refused++;
    if (r.x == 0) {
      EXPECT_EQ(B.target_download(g, r.target, r.first, r.end, r.width, px), 0);
      refused++;
    }
  }
  B.target_upload(g, c, 0, 0, 1, 1, nullptr);
  EXPECT_EQ(B.target_download(g, c, 0, 1, 1, nullptr), 0);
  B.target_copy(g, c, c, 0, 1, 1, 0, 0);
  B.target_copy(g, c, 9, 0, 1, 1, 0, 0);
  B.target_copy(g, c, small, 0, 8, 8, 0, 0);   // rows beyond the source
  B.target_copy(g, small, c, 0, 4, 16, 0, 0);  // width beyond the destination
  EXPECT_EQ(B.target_snapshot(g, z, 16, 8), 0u);
  EXPECT_EQ(B.target_snapshot(g, c, 17, 8), 0u);
  EXPECT_EQ(B.target_snapshot(g, 0, 1, 1), 0u);
  EXPECT_EQ(B.vtx_alloc(g, 0, &first, &count), nullptr);
  EXPECT_EQ(count, 0u);
  refused += 10;
  B.target_destroy(g, 0);
  B.target_destroy(g, 65);
  B.tex_destroy(g, 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  g->gl = saved;
  EXPECT_EQ(count_of(err, "\n"), refused) << err;
  EXPECT_EQ(count_of(err, " - refused\n"), refused) << err;
  EXPECT_NE(err.find("rq_gl: target depth 8x1025 outside 1..2048 x 1..1024 - refused\n"), std::string::npos)
      << err;
  EXPECT_EQ(g->t[c - 1].draws, 0u);
}

TEST_F(GlBackend, DestroyedTargetSlotsAreReused) {
  Gl* g = make(1);
  for (int i = 1; i <= RQ_GL_TARGETS; i++) ASSERT_EQ(B.target_create(g, i & 1, 8, 8), i);
  B.target_destroy(g, 10);
  EXPECT_EQ(rq_gl_target(g, 10), nullptr);
  EXPECT_EQ(B.target_create(g, 0, 4, 4), 10);
  EXPECT_EQ(g->t[9].width, 4);
}

// Options that carry no lookup: the backend takes the pair the window layer lent the queue.
TEST_F(GlBackend, OptionsWithoutALookupUseTheQueuesOwn) {
  static const RqHost host{nullptr, egl_gl_current, egl_gl_proc, nullptr};
  yrbo_rq_host(&host);
  Gl* g = static_cast<Gl*>(std::calloc(1, B.state_size));
  RqOptions o{};
  o.backend = 1;
  o.scale = 1;
  B.init(g, &o);
  B.enter(g);
  EXPECT_EQ(g->loaded, 1);
  EXPECT_EQ(g->made, 1);
  B.leave(g);
  std::free(g);
  yrbo_rq_host(nullptr);
}

// --- the fatal path -----------------------------------------------------------------------------

class GlBackendDeath : public GlBackend {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GlBackend::SetUp();
  }
};

TEST_F(GlBackendDeath, SixtyFifthTargetEndsTheProgram) {
  EXPECT_EXIT(
      {
        Gl* g = make(1);
        for (int i = 0; i < RQ_GL_TARGETS; i++) B.target_create(g, 0, 4, 4);
        B.target_create(g, 0, 4, 4);
      },
      ::testing::ExitedWithCode(1), "^rq_gl: out of target slots\n$");
}

// A context that reports OpenGL 3.3: a lookup still answers for every name.
void old_context_integer(GLenum name, GLint* out) {
  static auto real = reinterpret_cast<PFNGLGETINTEGERVPROC>(egl_gl_proc("glGetIntegerv"));
  real(name, out);
  if (name == GL_MAJOR_VERSION) *out = 3;
  if (name == GL_MINOR_VERSION) *out = 3;
}
void* old_context_proc(const char* name) {
  if (!std::strcmp(name, "glGetIntegerv")) return reinterpret_cast<void*>(old_context_integer);
  return egl_gl_proc(name);
}

// A driver that cannot map a buffer persistently: the ring at the first enter, or a target's
// readback buffer at its first prefetch.
GLenum g_map_refused;
void* refusing_map(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  static auto real = reinterpret_cast<PFNGLMAPBUFFERRANGEPROC>(egl_gl_proc("glMapBufferRange"));
  return target == g_map_refused ? nullptr : real(target, offset, length, access);
}
void* map_refusing_proc(const char* name) {
  if (!std::strcmp(name, "glMapBufferRange")) return reinterpret_cast<void*>(refusing_map);
  return egl_gl_proc(name);
}
void* lacking_proc(const char* name) {
  if (!std::strcmp(name, "glClipControl") || !std::strcmp(name, "glFenceSync")) return nullptr;
  return egl_gl_proc(name);
}
int32_t no_context() { return 0; }

// A fresh backend state entered once through the lookup given.
Gl* enter_with(void* (*proc)(const char*), int32_t (*current)()) {
  Gl* g = static_cast<Gl*>(std::calloc(1, B.state_size));
  RqOptions o = gl_options(1);
  o.gl_proc = proc;
  o.gl_current = current;
  B.init(g, &o);
  B.enter(g);
  return g;
}

TEST_F(GlBackendDeath, StartFailuresEndTheProgramWithTheirLines) {
  struct Case {
    void* (*proc)(const char*);
    int32_t (*current)();
    GLenum refuse;
    const char* lines;
  } cases[] = {
      {egl_gl_proc, no_context, 0, "^rq_gl: no OpenGL 4.5 context\n$"},
      {nullptr, nullptr, 0, "^rq_gl: no OpenGL 4.5 context\n$"},  // no lookup anywhere
      {lacking_proc, egl_gl_current, 0,
       "^rq_gl: missing glClipControl\nrq_gl: missing glFenceSync\nrq_gl: GL entry points missing\n$"},
      {old_context_proc, egl_gl_current, 0, "^rq_gl: no OpenGL 4.5 context\n$"},
      {map_refusing_proc, egl_gl_current, GL_ARRAY_BUFFER,
       "^rq_gl: persistent vertex buffer mapping failed\n$"},
  };
  for (const Case& c : cases) {
    g_map_refused = c.refuse;
    EXPECT_EXIT(enter_with(c.proc, c.current), ::testing::ExitedWithCode(1), c.lines);
  }
  g_map_refused = GL_PIXEL_PACK_BUFFER;
  EXPECT_EXIT(
      {
        Gl* g = enter_with(map_refusing_proc, egl_gl_current);
        int32_t t = B.target_create(g, 0, 8, 8);
        uint32_t px[64] = {};
        pf_away(g, t);  // left once before its first readback: prefetched when left again
        B.target_download(g, t, 0, 8, 8, px);
        pf_away(g, t);
      },
      ::testing::ExitedWithCode(1), "^rq_gl: readback buffer mapping failed\n$");
}

TEST_F(GlBackendDeath, ShaderThatFailsToCompileEndsTheProgramWithItsLog) {
  Gl* g = make(1);
  EXPECT_EXIT(rq_gl_program(g, rq_gl_fullscreen_vs, "#version 450 core\nvoid main() { nonsense; }\n"),
              ::testing::ExitedWithCode(1), "^rq_gl: shader compile failed:\n.*nonsense");
}

// --- the queue with the OpenGL backend ----------------------------------------------------------

// A queue made on a context runs frames with the OpenGL backend instead of stopping on it.
TEST_F(GlBackend, QueueRunsFramesWithTheOpenGlBackend) {
  RqOptions o = gl_options(2);
  Rq* rq = rq_create(&o);
  ASSERT_NE(rq, nullptr);
  EXPECT_EQ(rq->be, &rq_backend_gl);
  EXPECT_EQ(static_cast<Gl*>(rq->be_state)->scale, 2);
  for (uint32_t vb = 1; vb <= 3; vb++) rq_present(rq, vb, nullptr, nullptr);
  char sum[4096];
  rq_summary(rq, sum, sizeof sum);
  EXPECT_NE(std::string(sum).find("rq: 3 frames"), std::string::npos) << sum;
  EXPECT_NE(std::string(sum).find("rq_gl waits: "), std::string::npos) << sum;
  rq_destroy(rq);
}

// With a default framebuffer (a pbuffer as the window), the display's picture reaches the window
// letterboxed, and the borders are cleared to black.
TEST(GlBackendWindow, DisplayPictureIsBlittedIntoTheWindow) {
  EglContext ctx(64, 48);
  ASSERT_TRUE(ctx.ok()) << ctx.why();
  Gl* g = static_cast<Gl*>(std::calloc(1, B.state_size));
  RqOptions o = gl_options(1);
  B.init(g, &o);
  B.enter(g);
  RqDisplayIn in{};
  in.width = 32;
  in.height = 24;
  in.bgcolor = 0x00603020;  // 0x00BBGGRR
  int32_t w = 0, h = 0;
  ASSERT_EQ(B.display(g, &in, &w, &h), 1);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 24);
  std::vector<uint32_t> out(32 * 24);
  B.read_output(g, out.data(), 32, 24, 32);
  EXPECT_EQ(out[0], 0xFF203060u);  // BGRA bytes: B 0x60, G 0x30, R 0x20
  B.blit_output(g, 32, 24, 16, 12, 32, 24, 64, 48, 1);
  B.leave(g);
  std::vector<uint32_t> win(64 * 48);
  g->gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  g->gl.ReadPixels(0, 0, 64, 48, GL_BGRA, GL_UNSIGNED_BYTE, win.data());
  EXPECT_EQ(win[24 * 64 + 32], 0xFF203060u);
  EXPECT_EQ(win[2 * 64 + 2], 0xFF000000u);
  std::free(g);
}

}  // namespace
