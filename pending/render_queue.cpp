// Stand-ins of the render queue not built yet.
#include <cstdio>
#include <cstdlib>

#include "pending/pending.h"
#include "runtime/rq/rq_gl.h"
#include "runtime/rq/rq_int.h"
#include "runtime/rq/rq_tex.h"
#include "runtime/rq/rq_tex_int.h"

// Texture side: the object, GS memory and the surfaces exist; until records are consumed a
// windowed run goes on as a headless one does: frames are recorded, nothing is drawn, readbacks
// deliver nothing and the window shows its background.
void rqt_consume(Rq*) {}
void rqt_kick_done(Rq*) {}
void rqt_frame_end(Rq*) {}
void rqt_readback_deliver(Rq*, uint32_t, uint32_t) {}
void rqt_fifo_read(Rq*, uint8_t*) {}
int32_t rqt_fifo_pending(Rq*) { return 0; }
void rqt_frame_stats(Rq*, RqFrameStats*) {}
int32_t rqt_output(Rq*, int32_t* width, int32_t* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}
int32_t rqt_summary(Rq*, char*, int32_t) { return 0; }

// Primitive batches: until they are built no batch is ever pending.
int32_t pending_overlaps(Rq* rq, uint32_t, uint32_t) {
  if (rq->tex->nvert) YRBO_PENDING("pending_overlaps");
  return 0;
}
void flush(Rq* rq) {
  if (rq->tex->nvert) YRBO_PENDING("flush");
}

// OpenGL backend, drawing and display side: until it is built a batch draws nothing, and the
// output picture is the display's background colour, so a windowed run goes on.
const char* const rq_gl_batch_vs = R"(#version 450 core
layout(location = 0) in vec2 a_xy;
uniform vec4 u_ndc;
void main() { gl_Position = vec4(a_xy * u_ndc.xy + u_ndc.zw, 0.0, 1.0); }
)";
const char* const rq_gl_batch_fs = R"(#version 450 core
layout(location = 0) out vec4 o;
void main() { o = vec4(0.0); }
)";
const char* const rq_gl_display_fs = R"(#version 450 core
uniform vec3 u_bg;
layout(location = 0) out vec4 o;
void main() { o = vec4(u_bg, 1.0); }
)";

void rq_gl_draw(void*, const RqBatch*) {}

int32_t rq_gl_display(void* s, const RqDisplayIn* in, int32_t* width, int32_t* height) {
  Gl* g = static_cast<Gl*>(s);
  const int32_t w = in->width * g->scale, h = in->height * g->scale;
  if (w < 1 || h < 1 || w > RQ_GL_AUX_W * g->scale || h > RQ_GL_AUX_W * g->scale) return 0;
  if (g->out_size < w || g->out_size < h) {
    if (g->out_tex) {
      g->gl.DeleteTextures(1, &g->out_tex);
      g->gl.DeleteFramebuffers(1, &g->out_fbo);
    }
    g->att_color = g->att_depth = -1;
    g->out_size = 1024 * g->scale;
    while (g->out_size < w || g->out_size < h) g->out_size *= 2;
    g->gl.ActiveTexture(GL_TEXTURE0);
    g->out_tex = rq_gl_texture(g, GL_RGBA8, g->out_size, g->out_size);
    g->out_fbo = rq_gl_framebuffer(g, g->out_tex, 0);
  }
  g->gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g->out_fbo);
  g->gl.Disable(GL_SCISSOR_TEST);
  g->gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const uint32_t bg = static_cast<uint32_t>(in->bgcolor);
  g->gl.ClearColor(static_cast<float>(bg & 0xFF) / 255.0f, static_cast<float>((bg >> 8) & 0xFF) / 255.0f,
                   static_cast<float>((bg >> 16) & 0xFF) / 255.0f, 1.0f);
  g->gl.Clear(GL_COLOR_BUFFER_BIT);
  g->read_fbo = g->out_fbo;
  g->out_w = w;
  g->out_h = h;
  *width = w;
  *height = h;
  return 1;
}

void rq_gl_read_output(void* s, uint32_t* pixels, int32_t width, int32_t height, int32_t row) {
  Gl* g = static_cast<Gl*>(s);
  if (!g->read_fbo || !pixels || width < 1 || height < 1 || row < width) return;
  g->gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g->read_fbo);
  g->gl.PixelStorei(GL_PACK_ROW_LENGTH, row);
  g->gl.ReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  g->gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
}

void rq_gl_blit_output(void* s, int32_t pic_w, int32_t pic_h, int32_t x, int32_t y, int32_t w,
                       int32_t h, int32_t win_w, int32_t win_h, int32_t nearest) {
  Gl* g = static_cast<Gl*>(s);
  if (!g->read_fbo) return;
  g->gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g->read_fbo);
  g->gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  g->gl.Disable(GL_SCISSOR_TEST);
  g->gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (x != 0 || y != 0 || w != win_w || h != win_h) {
    g->gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    g->gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  g->gl.BlitFramebuffer(0, 0, pic_w, pic_h, x, win_h - y, x + w, win_h - y - h, GL_COLOR_BUFFER_BIT,
                        nearest ? GL_NEAREST : GL_LINEAR);
  g->window_bound = 1;
}

// Widescreen placement belongs to the texture side: without one there is nothing to place.
extern "C" RqWidescreen* rq_set_widescreen(Rq*, float, float, uint32_t, uint32_t) { return nullptr; }
