/*
 * Makes an OpenGL context without a display server, step by step: display, initialisation, API,
 * config, context, optional pbuffer, make current. A step that fails stores its reason and returns
 * with ok_ still false, so a caller must look at ok() before using GL. Handles are stored along
 * the way, and the destructor uses them to undo whatever part was reached.
 */
#include "tests/support/egl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>

namespace {
// eglGetError reports on the latest EGL call of this thread, so this must run before another EGL
// call is made.
std::string egl_error(const char* what) {
  char b[96];
  std::snprintf(b, sizeof b, "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
  return b;
}
}  // namespace

EglContext::EglContext(int pbuffer_width, int pbuffer_height) {
  // Always Mesa's llvmpipe: pixel-exact expectations must not depend on the machine's GPU.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  EGLDisplay dpy = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (dpy == EGL_NO_DISPLAY) {
    why_ = egl_error("eglGetPlatformDisplay(surfaceless)");
    return;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(dpy, &major, &minor)) {
    why_ = egl_error("eglInitialize");
    return;
  }
  // Stored only once initialised: the destructor takes a null display_ to mean that there is
  // nothing to terminate.
  display_ = dpy;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    why_ = egl_error("eglBindAPI(OpenGL)");
    return;
  }
  const bool pbuffer = pbuffer_width > 0 && pbuffer_height > 0;
  // A surface type mask of 0 puts no demand on the config, so a surfaceless run is not refused for
  // lack of pbuffer support.
  const EGLint config_attrs[] = {EGL_SURFACE_TYPE, pbuffer ? EGL_PBUFFER_BIT : 0,
                                 EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                 EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(dpy, config_attrs, &config, 1, &count) || count < 1) {
    why_ = count < 1 ? "no RGBA8 OpenGL config" : egl_error("eglChooseConfig");
    return;
  }
  const EGLint context_attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                  EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, context_attrs);
  if (ctx == EGL_NO_CONTEXT) {
    why_ = egl_error("eglCreateContext(4.5 core)");
    return;
  }
  // Stored before the pbuffer is tried, so that the destructor still frees the context when that
  // step fails.
  context_ = ctx;
  EGLSurface surface = EGL_NO_SURFACE;
  if (pbuffer) {
    const EGLint surface_attrs[] = {EGL_WIDTH, pbuffer_width, EGL_HEIGHT, pbuffer_height, EGL_NONE};
    surface = eglCreatePbufferSurface(dpy, config, surface_attrs);
    if (surface == EGL_NO_SURFACE) {
      why_ = egl_error("eglCreatePbufferSurface");
      return;
    }
    surface_ = surface;
  }
  if (!eglMakeCurrent(dpy, surface, surface, ctx)) {
    why_ = egl_error("eglMakeCurrent");
    return;
  }
  ok_ = true;
}

EglContext::~EglContext() {
  if (!display_) return;
  // EGL puts off destroying a context or surface while it is current, so both are released first.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface_) eglDestroySurface(display_, surface_);
  if (context_) eglDestroyContext(display_, context_);
  eglTerminate(display_);
}

void* egl_gl_proc(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

int32_t egl_gl_current() { return eglGetCurrentContext() != EGL_NO_CONTEXT ? 1 : 0; }
