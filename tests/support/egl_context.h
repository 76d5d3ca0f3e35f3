// An OpenGL 4.5 core context for tests, on Mesa's software rasteriser (llvmpipe) through EGL, so
// GL tests run headless: no display server, no GPU.
#pragma once
#include <cstdint>
#include <string>

class EglContext {
 public:
  // Surfaceless by default; with a size, a pbuffer of that size gives a default framebuffer.
  explicit EglContext(int pbuffer_width = 0, int pbuffer_height = 0);
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  bool ok() const { return ok_; }
  // Why the context could not be made (empty when ok).
  const std::string& why() const { return why_; }

 private:
  void* display_ = nullptr;
  void* context_ = nullptr;
  void* surface_ = nullptr;
  bool ok_ = false;
  std::string why_;
};

// The pair the render queue takes: eglGetProcAddress, and whether an EGL context is current.
void* egl_gl_proc(const char* name);
int32_t egl_gl_current();
