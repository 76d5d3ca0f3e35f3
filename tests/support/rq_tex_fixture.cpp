#include "tests/support/rq_tex_fixture.h"

#include "runtime/rq/rq_gl.h"

std::vector<uint32_t> gl_read_texture(Gl* g, uint32_t tex, int32_t w, int32_t h) {
  // Through the backend's state shadow, so that the backend still knows what is bound after.
  GLuint fbo = 0;
  g->gl.GenFramebuffers(1, &fbo);
  rq_gl_bind_fbo(g, GL_READ_FRAMEBUFFER, fbo);
  g->gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  rq_gl_row_length(g, GL_PACK_ROW_LENGTH, 0);
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  g->gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  rq_gl_forget_framebuffer(g, fbo);
  g->gl.DeleteFramebuffers(1, &fbo);
  return out;
}
