// The OpenGL backend's state shadow on Mesa llvmpipe, seen through a lookup that counts every call
// of every entry point: a batch issues only the state that differs from the last one's, a pass
// asks the context nothing, and leaving puts back only what the host declared it relies on.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_gl.h"
#include "runtime/rq/rq_int.h"
#include "tests/support/egl_context.h"
#include "tests/support/rq_batch_fixture.h"

namespace {

const RqBackend& B = rq_backend_gl;

// --- the counting lookup ------------------------------------------------------------------------

enum {
#define RQ_GL_ID(member, type, name) P_##member,
  RQ_GL_PROCS(RQ_GL_ID)
#undef RQ_GL_ID
};

std::array<uint64_t, RQ_GL_NPROCS> g_calls;

template <int I, typename F>
struct Counted;
template <int I, typename R, typename... A>
struct Counted<I, R (*)(A...)> {
  static inline R (*real)(A...) = nullptr;
  static R call(A... a) {
    g_calls[I]++;
    return real(a...);
  }
};

// The context's own entry point behind a counter, for every name the backend looks up.
void* counting_proc(const char* name) {
#define RQ_GL_WRAP(member, type, gl_name)                                        \
  if (std::strcmp(name, gl_name) == 0) {                                         \
    Counted<P_##member, type>::real = reinterpret_cast<type>(egl_gl_proc(name)); \
    return reinterpret_cast<void*>(&Counted<P_##member, type>::call);            \
  }
  RQ_GL_PROCS(RQ_GL_WRAP)
#undef RQ_GL_WRAP
  return egl_gl_proc(name);
}

// The calls made since the counts were last cleared, as "name xN" lines, for messages.
std::string calls_made() {
  std::string s;
  for (int i = 0; i < RQ_GL_NPROCS; i++)
    if (g_calls[i]) s += std::string(rq_gl_proc_names[i]) + " x" + std::to_string(g_calls[i]) + "\n";
  return s;
}

uint64_t calls_named(const char* prefix) {
  uint64_t n = 0;
  for (int i = 0; i < RQ_GL_NPROCS; i++)
    if (std::strncmp(rq_gl_proc_names[i], prefix, std::strlen(prefix)) == 0) n += g_calls[i];
  return n;
}

uint64_t calls_total() {
  uint64_t n = 0;
  for (uint64_t c : g_calls) n += c;
  return n;
}

// The window layer's declaration: the window's framebuffer and row lengths; scissor, masks and
// viewport set by the host itself for its clear.
const RqGlHost k_window = {RQ_GL_HOST_FRAMEBUFFERS | RQ_GL_HOST_ROW_LENGTHS,
                           RQ_GL_HOST_SCISSOR | RQ_GL_HOST_MASKS | RQ_GL_HOST_VIEWPORT,
                           0, 0, 0, 0, GL_TEXTURE0, {0, 0}, 0, 0};

RqOptions counted_options(int32_t scale, const RqGlHost* host) {
  RqOptions o{};
  o.backend = 1;
  o.scale = scale;
  o.gl_current = egl_gl_current;
  o.gl_proc = counting_proc;
  o.gl_host = host;
  return o;
}

class GlState : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ctx_.ok()) << ctx_.why();
    g_calls.fill(0);
  }
  void TearDown() override {
    if (g_) std::free(g_);
  }
  Gl* make(int32_t scale, const RqGlHost* host) {
    g_ = static_cast<Gl*>(std::calloc(1, B.state_size));
    RqOptions o = counted_options(scale, host);
    EXPECT_EQ(B.init(g_, &o), 1);
    return g_;
  }
  RqBatch batch(int32_t color, int32_t w, int32_t h) { return rq_plain_batch(color, w, h); }
  // One rectangle of one colour into the ring, drawn with the batch's state.
  void draw(RqBatch b, float x0, float y0, float x1, float y1, uint8_t red) {
    uint32_t first = 0, count = 0;
    RqGpuVert* v = B.vtx_alloc(g_, 6, &first, &count);
    ASSERT_EQ(count, 6u);
    const float c[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 6; i++) v[i] = RqGpuVert{c[i][0], c[i][1], 0, 0, 0, 1, red, 0, 0, 0x80, 0};
    b.first = first;
    b.count = count;
    B.draw(g_, &b);
  }
  EglContext ctx_;
  Gl* g_ = nullptr;
};

// Two batches with equal state: the second costs its glDrawArrays and nothing else. A batch that
// differs from the one before in one thing issues the calls for that thing alone (state it set
// before and that is still in place is not issued again).
TEST_F(GlState, EqualStateBatchesCostOneDrawCallEach) {
  make(2, &k_window);
  B.enter(g_);
  const int32_t W = 16, H = 8;
  const int32_t c = B.target_create(g_, 0, W, H);
  const int32_t z = B.target_create(g_, 1, W, H);
  const RqBatch base = batch(c, W, H);
  draw(base, 0, 0, 4, 4, 10);
  struct Case {
    const char* what;
    void (*change)(RqBatch&);
    std::vector<int> calls;  // P_* besides the one glDrawArrays
  } const cases[] = {
      {"nothing", [](RqBatch&) {}, {}},
      {"scissor", [](RqBatch& b) { b.scax0 = 2; }, {P_Scissor}},
      {"blend", [](RqBatch& b) { b.abe = 1, b.a = 0, b.b = 1, b.c = 0, b.d = 1; },
       {P_Enable, P_Uniform1f, P_Uniform4i}},
      {"green mask", [](RqBatch& b) { b.wg = 0; }, {P_ColorMask}},
      {"depth target",
       [](RqBatch& b) {
         b.depth = 2;
         b.zte = 1;
         b.ztst = 2;
       },
       {P_FramebufferTexture2D, P_Enable, P_DepthMask}},
  };
  for (const Case& k : cases) {
    RqBatch b = base;
    k.change(b);
    if (b.depth) b.depth = z;
    draw(b, 0, 0, 4, 4, 20);  // the state as this case has it
    g_calls.fill(0);
    draw(b, 4, 0, 8, 4, 30);  // the same state again
    EXPECT_EQ(g_calls[P_DrawArrays], 1u) << k.what;
    EXPECT_EQ(calls_total(), 1u) << k.what << " repeated:\n" << calls_made();
    g_calls.fill(0);
    draw(base, 8, 0, 12, 4, 40);  // back to the base state
    g_calls.fill(0);
    draw(b, 12, 0, 16, 4, 50);  // the change alone
    std::array<uint64_t, RQ_GL_NPROCS> want{};
    want[P_DrawArrays] = 1;
    // Where the shader reads the destination, a blend is the switch to the program that blends
    // (its uniforms are still as the first blended batch set them).
    const bool shader_blend = std::strcmp(k.what, "blend") == 0 && g_->fetch;
    for (int p : shader_blend ? std::vector<int>{P_UseProgram} : k.calls) want[p]++;
    EXPECT_EQ(g_calls, want) << k.what << ":\n" << calls_made();
  }
  // What the batches drew is still right: the last base-state rectangle's colour.
  std::vector<uint32_t> out(W * H);
  B.target_download(g_, c, 0, H, W, out.data());
  EXPECT_EQ(out[W + 9] & 0xFF, 40u);
  B.leave(g_);
}

// After the one-time load, a pass (enter, work, leave) asks the context nothing and flushes
// nothing. What a pass issues again is what the host has: the framebuffer leave gave back, and
// the scissor, masks and viewport that the window layer sets for itself between passes.
TEST_F(GlState, PassesMakeNoQueryAndNoFlush) {
  make(1, &k_window);
  B.enter(g_);
  const int32_t c = B.target_create(g_, 0, 8, 8);
  draw(batch(c, 8, 8), 0, 0, 8, 8, 1);
  B.leave(g_);
  g_calls.fill(0);
  for (int pass = 0; pass < 3; pass++) {
    B.enter(g_);
    draw(batch(c, 8, 8), 0, 0, 8, 8, static_cast<uint8_t>(pass));
    std::vector<uint32_t> out(64);
    B.target_download(g_, c, 0, 8, 8, out.data());
    EXPECT_EQ(out[9] & 0xFF, static_cast<uint32_t>(pass));
    B.leave(g_);
  }
  EXPECT_EQ(calls_named("glGet"), 0u) << calls_made();
  EXPECT_EQ(g_calls[P_Flush], 0u);
  g_calls.fill(0);
  B.enter(g_);
  draw(batch(c, 8, 8), 0, 0, 8, 8, 9);
  B.leave(g_);
  std::array<uint64_t, RQ_GL_NPROCS> want{};
  want[P_BindFramebuffer] = 2;  // the batch's, and the window's again at leave
  want[P_Viewport] = want[P_Enable] = want[P_Scissor] = 1;
  want[P_ColorMask] = want[P_DepthMask] = 1;
  want[P_DrawArrays] = 1;
  EXPECT_EQ(g_calls, want) << calls_made();
}

// The whole queue on the window's declaration: its consume passes make no query and no flush once
// the backend is loaded.
TEST_F(GlState, QueueFramesMakeNoQuery) {
  RqOptions o = counted_options(2, &k_window);
  Rq* rq = rq_create(&o);
  ASSERT_NE(rq, nullptr);
  rq_present(rq, 1, nullptr, nullptr);
  g_calls.fill(0);
  for (uint32_t vb = 2; vb <= 4; vb++) rq_present(rq, vb, nullptr, nullptr);
  EXPECT_EQ(calls_named("glGet"), 0u) << calls_made();
  EXPECT_EQ(g_calls[P_Flush], 0u);
  rq_destroy(rq);
}

}  // namespace
