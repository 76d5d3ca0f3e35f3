/*
 * Shows one picture per vblank in an SDL window with an OpenGL context, and still presents frames
 * and takes shots when no window exists. video_open gives the render queue its host hooks, creates
 * window and context, and fills g_gl; video_close undoes this in reverse. In between, video_vblank
 * pumps events, presents the queue's frame, blits it or clears the window, takes a due shot, swaps
 * and then paces. The window, context, close flag and pacing anchor are file-level state, and a
 * null g_win means there is no window.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/boot/setting.h"
#include "runtime/log/log.h"
#include "runtime/rq/rq.h"
#include "runtime/rq/rq_tex.h"
#include "runtime/sdl3/sdl3.h"
#include "runtime/video/video.h"

namespace {
// OpenGL, only what the window's own presentation needs.
using GLenum = unsigned int;
using GLbitfield = unsigned int;
using GLint = int;
using GLsizei = int;
using GLuint = unsigned int;
using GLfloat = float;
using GLboolean = unsigned char;
constexpr GLenum GL_FRAMEBUFFER = 0x8D40;
constexpr GLenum GL_TEXTURE0 = 0x84C0;
constexpr GLenum GL_READ_FRAMEBUFFER = 0x8CA8;
constexpr GLenum GL_SCISSOR_TEST = 0x0C11;
constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x00004000;
constexpr GLenum GL_BACK = 0x0405;
constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
constexpr GLenum GL_BGRA = 0x80E1;
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_VENDOR = 0x1F00;
constexpr GLenum GL_RENDERER = 0x1F01;
constexpr GLenum GL_VERSION = 0x1F02;

// video_open fills this struct as a plain array of pointers, so the members must stay in the order
// of k_gl_names. The size assertion below catches a missing entry but not two swapped ones.
struct Gl {
  void (*ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*Clear)(GLbitfield);
  void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
  void (*BindFramebuffer)(GLenum, GLuint);
  void (*Disable)(GLenum);
  void (*ColorMask)(GLboolean, GLboolean, GLboolean, GLboolean);
  void (*ReadBuffer)(GLenum);
  void (*PixelStorei)(GLenum, GLint);
  void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  const unsigned char* (*GetString)(GLenum);
};
const char* const k_gl_names[] = {"glClearColor", "glClear",      "glViewport",    "glBindFramebuffer",
                                  "glDisable",    "glColorMask",  "glReadBuffer",  "glPixelStorei",
                                  "glReadPixels", "glGetString"};
static_assert(sizeof(Gl) == sizeof k_gl_names / sizeof k_gl_names[0] * sizeof(void*), "one name per entry");

constexpr float ASPECT_4_3 = 4.0f / 3.0f;
constexpr uint64_t VBLANK_NS_NUM = 1001000000ull;  // one vblank is 1001000000/60 ns (59.94 Hz)
constexpr uint64_t VBLANK_NS_DEN = 60;
// A quarter of a second is just under 15 vblanks; pace catches up on smaller delays instead of
// dropping them.
constexpr uint64_t REANCHOR_NS = 250000000ull;
constexpr int SHOT_PATH_MAX = 600;

SDL_Window* g_win = nullptr;
SDL_GLContext g_ctx = nullptr;
bool g_focused = true;
bool g_quit = false;
float g_shown = ASPECT_4_3;
Gl g_gl;
// rq_present overwrites this record and video_last_frame hands out its address, so a caller that
// needs an older result must copy it.
RqFrameResult g_last;

int32_t rq_scale() { return video_config()->scale; }
int32_t rq_gl_is_current() { return video_gl_current(); }
// The OpenGL state this layer keeps around the queue's passes, declared so that the queue need not
// ask the context: it draws only into the window's framebuffer (0) and reads it back with row
// lengths 0 (and pack alignment 4, as the queue keeps it); for its clear it sets its own scissor,
// write masks and viewport. Programs, vertex arrays, textures, blending and depth it never uses.
const RqGlHost k_gl_host = {RQ_GL_HOST_FRAMEBUFFERS | RQ_GL_HOST_ROW_LENGTHS,
                            RQ_GL_HOST_SCISSOR | RQ_GL_HOST_MASKS | RQ_GL_HOST_VIEWPORT,
                            0, 0, 0, 0, GL_TEXTURE0, {0, 0}, 0, 0};
const RqHost k_rq_host = {rq_scale, rq_gl_is_current, video_gl_proc, &k_gl_host};

// Pacing anchor.
bool g_pace_init = false;
uint32_t g_pace_base = 0;
// The tick time in nanoseconds that belongs to vblank g_pace_base; the two are set together.
uint64_t g_pace_t0 = 0;

// Never returns null, so the result can go straight to %s. The GetError pointer itself is tested
// because it may not be loaded.
const char* sdl_error() {
  const char* e = sdl3.GetError ? sdl3.GetError() : nullptr;
  return e ? e : "";
}

const char* gl_text(GLenum name) {
  const unsigned char* s = g_gl.GetString(name);
  return s ? reinterpret_cast<const char*>(s) : "?";
}

// The handler is not removed by video_close, so it has to ignore events that arrive without a
// window.
void on_event(const SDL_Event* ev) {
  if (!g_win) return;
  switch (ev->type) {
    case SDL_EVENT_QUIT:
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
      // Just a latch: the window stays open until the caller reacts to the flag from video_vblank
      // or video_pump.
      g_quit = true;
      break;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
      g_focused = true;
      break;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
      g_focused = false;
      break;
    case SDL_EVENT_KEY_DOWN: {
      const SDL_KeyboardEvent& k = ev->key;
      // Without this, holding the key down would flip fullscreen back and forth.
      if (k.repeat) break;
      if (k.key == SDLK_F11 || (k.key == SDLK_RETURN && (k.mod & SDL_KMOD_ALT))) {
        // The window's present flags decide, not the configured start mode, so repeated toggles
        // keep alternating.
        const bool full = (sdl3.GetWindowFlags(g_win) & SDL_WINDOW_FULLSCREEN) != 0;
        if (!sdl3.SetWindowFullscreen(g_win, !full)) plat_log("video: fullscreen toggle failed: %s", sdl_error());
      }
      break;
    }
    default:
      break;
  }
}

// Compares for equality, so the shot list needs no order and a vblank listed twice still gives one
// picture.
bool shot_due(const VideoConfig* vc, uint32_t vblank) {
  // The count is held to the 16 slots of the array.
  const int n = vc->shot_count < 16 ? vc->shot_count : 16;
  for (int i = 0; i < n; ++i)
    if (vc->shots[i] == vblank) return true;
  return false;
}

// Prefers the queue's own output at its own size, without borders. Failing that it reads the
// window's back buffer, which is why the caller must come here before the swap. With W and H at 0
// the second way is closed.
void shot(Rq* rq, uint32_t vblank, int W, int H) {
  const char* dir = std::getenv("YRBO_SHOT_DIR");
  if (!dir || !*dir) dir = ".";
  char path[SHOT_PATH_MAX + 1];
  // snprintf returns the length the full path would have had, so a value above SHOT_PATH_MAX
  // reveals a cut path and a negative one an error.
  const int len = std::snprintf(path, sizeof path, "%s/shot_%u.png", dir, vblank);
  // A cut path would name some other file: such a shot is reported as failed instead.
  const bool path_ok = len > 0 && len <= SHOT_PATH_MAX;

  // Stays null when there is no source or the allocation fails; both end in the same message
  // below.
  uint32_t* pixels = nullptr;
  int w = 0, h = 0;
  const char* label = nullptr;
  int32_t rw = 0, rh = 0;
  if (rq && rq_output(rq, &rw, &rh) && rw > 0 && rh > 0) {
    // The sizes are widened before the multiplication so that a large picture does not overflow
    // 32-bit arithmetic.
    pixels = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(rw) * static_cast<size_t>(rh) * 4));
    if (pixels) {
      rq_read_output(rq, pixels, rw, rh, rw);
      w = rw;
      h = rh;
      label = "module";
    }
  } else if (W > 0 && H > 0 && g_win) {
    const size_t row = static_cast<size_t>(W);
    pixels = static_cast<uint32_t*>(std::malloc(row * static_cast<size_t>(H) * 4));
    if (pixels) {
      g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      g_gl.ReadBuffer(GL_BACK);
      // A row is W * 4 bytes, already a multiple of 4, so no padding appears between rows and the
      // buffer size fits exactly.
      g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
      g_gl.ReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
      // OpenGL's first row is the bottom one.
      for (int y = 0; y < H / 2; ++y) {
        // Rows are exchanged in pairs from the outside in: with H = 5, rows 0 and 4 and rows 1 and
        // 3 change places and row 2 stays.
        uint32_t* a = pixels + row * static_cast<size_t>(y);
        uint32_t* b = pixels + row * static_cast<size_t>(H - 1 - y);
        for (size_t x = 0; x < row; ++x) {
          const uint32_t t = a[x];
          a[x] = b[x];
          b[x] = t;
        }
      }
      w = W;
      h = H;
      label = "window";
    }
  }
  if (!pixels) {
    std::printf("video: vblank %u shot: no picture (display off, no window)\n", vblank);
    return;
  }
  // An unusable path skips the writer and takes the same failure message as a failed write.
  const int ok = path_ok ? png_write_bgra(path, pixels, w, h, w) : 0;
  std::free(pixels);
  std::printf("video: vblank %u -> %s (%dx%d, %s)%s\n", vblank, path, w, h, label, ok ? "" : " WRITE FAILED");
}

// Sleeps until the vblank's place in the schedule. The first call, or a vblank number below the
// anchor's, only sets a new anchor and returns at once.
void pace(uint32_t vblank) {
  const uint64_t t = sdl3.GetTicksNS();
  if (!g_pace_init || vblank < g_pace_base) {
    g_pace_init = true;
    g_pace_base = vblank;
    g_pace_t0 = t;
    return;
  }
  // Absolute schedule from one anchor: sleep errors never add up.
  const uint64_t target = g_pace_t0 + static_cast<uint64_t>(vblank - g_pace_base) * VBLANK_NS_NUM / VBLANK_NS_DEN;
  // With the anchor at vblank 100, vblank 160 is due 60 * 1001000000 / 60 = 1001000000 ns after
  // it. Multiplying first keeps the fraction of a nanosecond from being lost per vblank, and even
  // a full 32-bit difference fits in 64 bits. When late by no more than REANCHOR_NS there is no
  // sleep and the anchor stays, so the following vblanks make up the time.
  if (t < target) {
    sdl3.DelayPrecise(target - t);
  } else if (t - target > REANCHOR_NS) {
    // A long stall (a paused process): start a new schedule rather than racing to catch up.
    g_pace_base = vblank;
    g_pace_t0 = t;
  }
}

// The two bits are independent and can give 3 together. With exit_after = 600, bit 1 is set at
// vblank 600 and stays set for later ones.
int result_bits(uint32_t vblank) {
  const uint32_t exit_after = video_config()->exit_after;
  return (g_quit ? 1 : 0) | (exit_after != 0 && vblank >= exit_after ? 2 : 0);
}

}  // namespace

// Tries the keys in turn and stores a value only after it has passed its checks, so a rejected
// setting leaves the record as it was. Unknown keys and rejected values both return 0.
int video_set(const char* text) {
  if (!text) return 0;
  VideoConfig* vc = video_config();
  if (const char* v = sp_setting_value(text, "video.scale")) {
    // Text without leading digits converts to 0 and so fails the range test.
    const long s = std::strtol(v, nullptr, 10);
    if (s < 1 || s > 4) {
      plat_log("video: video.scale=%s out of range 1..4 - ignored", v);
      return 0;
    }
    vc->scale = static_cast<int>(s);
    return 1;
  }
  if (const char* v = sp_setting_value(text, "video.aspect")) {
    float w = 0, h = 0;
    // The negated comparisons also turn away NaN, which w <= 0 would let through.
    if (std::sscanf(v, "%f:%f", &w, &h) != 2 || !(w > 0) || !(h > 0)) {
      plat_log("video: video.aspect=%s is not W:H - ignored", v);
      return 0;
    }
    const float a = w / h;
    // 16:9 is stored as about 1.78, while 5:4 (1.25) is raised to 4:3.
    vc->aspect = a > ASPECT_4_3 ? a : ASPECT_4_3;
    return 1;
  }
  if (const char* v = sp_setting_value(text, "video.window")) {
    // The size starts from the present settings, so the short form X,Y keeps it. One or three
    // numbers are refused below.
    int x = 0, y = 0, w = vc->width, h = vc->height;
    const int n = std::sscanf(v, "%d,%d,%d,%d", &x, &y, &w, &h);
    if ((n != 2 && n != 4) || w < 160 || h < 120) {
      plat_log("video: video.window=%s is not X,Y[,W,H] - ignored", v);
      return 0;
    }
    vc->pos_set = 1;
    vc->x = x;
    vc->y = y;
    vc->width = w;
    vc->height = h;
    return 1;
  }
  return 0;
}

// Registers the host hooks even if the window is already open or cannot be opened. A failure after
// that releases what was acquired so far, so the call can be repeated.
int video_open(const char* title) {
  // The render queue learns here where its OpenGL context comes from.
  yrbo_rq_host(&k_rq_host);
  if (g_win) return 1;
  if (!sdl3_load()) {
    plat_log("video: SDL3 unavailable - no window");
    return 0;
  }
  if (!sdl3.InitSubSystem(SDL_INIT_VIDEO)) {
    plat_log("video: SDL_InitSubSystem(VIDEO) failed: %s", sdl_error());
    return 0;
  }
  // SDL applies these attributes when the window is created, so they must be set before
  // CreateWindow. The window receives a finished picture or a clear, and so asks for no depth or
  // stencil bits.
  sdl3.GL_ResetAttributes();
  sdl3.GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  sdl3.GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  sdl3.GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  sdl3.GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  sdl3.GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  sdl3.GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

  const VideoConfig* vc = video_config();
  // Hidden until context and entry points are in place, so a failed open never shows a window.
  // With high pixel density the size in pixels can differ from the requested size, hence the
  // GetWindowSizeInPixels calls.
  SDL_WindowFlags flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
  if (vc->fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
  g_win = sdl3.CreateWindow(title ? title : "", vc->width, vc->height, flags);
  if (!g_win) {
    plat_log("video: SDL_CreateWindow failed: %s", sdl_error());
    sdl3.QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
  }
  if (vc->pos_set) sdl3.SetWindowPosition(g_win, vc->x, vc->y);

  g_ctx = sdl3.GL_CreateContext(g_win);
  // GL_MakeCurrent runs only with a context; the shared cleanup therefore has to test g_ctx before
  // destroying it.
  if (!g_ctx || !sdl3.GL_MakeCurrent(g_win, g_ctx)) {
    plat_log("video: no OpenGL 4.5 core context: %s", sdl_error());
    if (g_ctx) sdl3.GL_DestroyContext(g_ctx);
    g_ctx = nullptr;
    sdl3.DestroyWindow(g_win);
    g_win = nullptr;
    sdl3.QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
  }

  bool missing = false;
  // The entry points can be looked up only now, with the context current. The loop runs on after a
  // miss so that the log names each absent function.
  void** slots = reinterpret_cast<void**>(&g_gl);
  for (size_t i = 0; i < sizeof k_gl_names / sizeof k_gl_names[0]; ++i) {
    slots[i] = reinterpret_cast<void*>(sdl3.GL_GetProcAddress(k_gl_names[i]));
    if (!slots[i]) {
      plat_log("video: GL lacks %s", k_gl_names[i]);
      missing = true;
    }
  }
  if (missing) {
    video_close();
    return 0;
  }

  // A refused swap interval is not fatal, since pace times the frames on its own unless fast is
  // set.
  if (!sdl3.GL_SetSwapInterval(vc->swap_interval ? 1 : 0))
    plat_log("video: swap interval %d: %s", vc->swap_interval, sdl_error());
  sdl3.SetWindowMinimumSize(g_win, 320, 240);
  sdl3.ShowWindow(g_win);
  sdl3_add_handler(on_event);

  int pw = 0, ph = 0;
  sdl3.GetWindowSizeInPixels(g_win, &pw, &ph);
  plat_log("video: OpenGL %s | %s | %s, window %dx%d px", gl_text(GL_VERSION), gl_text(GL_RENDERER),
           gl_text(GL_VENDOR), pw, ph);
  // A close request left from an earlier window would otherwise end the new one at its first
  // vblank.
  g_quit = false;
  g_focused = true;
  return 1;
}

// Releases in the order context, window, video subsystem, because the context depends on the
// window. The null tests make a repeated call harmless. The close flag is kept and can still be
// read afterwards.
void video_close() {
  if (g_ctx) {
    sdl3.GL_MakeCurrent(g_win, nullptr);
    sdl3.GL_DestroyContext(g_ctx);
    g_ctx = nullptr;
  }
  if (g_win) {
    sdl3.DestroyWindow(g_win);
    g_win = nullptr;
    sdl3.QuitSubSystem(SDL_INIT_VIDEO);
  }
}

// Limits the picture by height in a wide window and by width otherwise, then centres it. 1920x1080
// at 4:3 gives 1440x1080 at x = 240; 1000x1000 gives 1000x750 at y = 125. Adding 0.5 rounds to the
// nearest pixel, and shown must be above 0.
VideoRect video_fit(int W, int H, float shown) {
  VideoRect r;
  if (static_cast<float>(W) > static_cast<float>(H) * shown) {
    r.w = static_cast<int>(static_cast<float>(H) * shown + 0.5f);
    r.h = H;
  } else {
    r.w = W;
    r.h = static_cast<int>(static_cast<float>(W) / shown + 0.5f);
  }
  r.x = (W - r.w) / 2;
  r.y = (H - r.h) / 2;
  return r;
}

int video_vblank(Rq* rq, uint32_t vblank, int /*wide*/) {
  VideoConfig* vc = video_config();
  // Pumping first lets a close request count in this vblank's result.
  if (g_win) sdl3_pump();
  if (rq) rq_present(rq, vblank, nullptr, &g_last);
  // Widescreen placement needs the permission that this system never gives: the picture stays 4:3.
  if (vc->aspect != ASPECT_4_3) {
    g_shown = ASPECT_4_3;
    if (rq) rq_set_widescreen(rq, 1.0f, 1.0f, 2, 0);
  }
  const bool due = shot_due(vc, vblank);
  if (!g_win) {
    // Zero sizes limit the shot to the queue's output. This path returns before pace, so running
    // without a window is not slowed to the display rate.
    if (due) shot(rq, vblank, 0, 0);
    return result_bits(vblank);
  }

  int W = 0, H = 0;
  // Read anew each vblank because resizing and fullscreen change it. If either size is 0, both
  // drawing branches are skipped.
  sdl3.GetWindowSizeInPixels(g_win, &W, &H);
  const VideoRect fit = video_fit(W, H, g_shown);
  int32_t pw = 0, ph = 0;
  if (rq && rq_output(rq, &pw, &ph) && W > 0 && H > 0) {
    rq_blit_output(rq, pw, ph, fit.x, fit.y, fit.w, fit.h, W, H, vc->nearest);
  } else if (W > 0 && H > 0) {
    // A clear obeys the scissor test and the colour mask, so both are opened first; otherwise old
    // state could leave part of the window uncleared.
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.ColorMask(1, 1, 1, 1);
    g_gl.Viewport(0, 0, W, H);
    const uint32_t bg = vc->background;
    // For example, 0x00336699 becomes 0.2, 0.4, 0.6.
    g_gl.ClearColor(static_cast<float>((bg >> 16) & 0xFF) / 255.0f, static_cast<float>((bg >> 8) & 0xFF) / 255.0f,
                    static_cast<float>(bg & 0xFF) / 255.0f, 1.0f);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  // Before the swap: the back buffer still holds the drawn picture.
  if (due) shot(rq, vblank, W, H);
  sdl3.GL_SwapWindow(g_win);
  if (!vc->fast) pace(vblank);
  return result_bits(vblank);
}

// Lets a caller keep the window responsive without presenting a frame or advancing the pacing.
int video_pump() {
  if (g_win) sdl3_pump();
  return g_quit ? 1 : 0;
}

// Without a window the answer is 1, so code that pauses on lost focus keeps running.
int video_focused() { return !g_win || g_focused ? 1 : 0; }

int video_key_down(void* /*user*/, int scancode) {
  if (!g_win) return 0;
  int n = 0;
  // The array belongs to SDL and is not freed here; n is its length and bounds the scancode.
  const bool* keys = sdl3.GetKeyboardState(&n);
  if (!keys || scancode < 0 || scancode >= n) return 0;
  return keys[scancode] ? 1 : 0;
}

// Answers from g_ctx without asking SDL: video_open makes the context current and it is released
// in video_close.
int video_gl_current() { return g_ctx ? 1 : 0; }

void* video_gl_proc(const char* name) {
  if (!g_ctx || !name) return nullptr;
  return reinterpret_cast<void*>(sdl3.GL_GetProcAddress(name));
}

RqFrameResult* video_last_frame() { return &g_last; }

void video_summary(Rq* rq) {
  if (!rq) return;
  char buf[4096];
  // An empty string beforehand means that a summary that writes nothing prints as a bare newline;
  // the forced last byte bounds strlen.
  buf[0] = 0;
  rq_summary(rq, buf, static_cast<int32_t>(sizeof buf));
  buf[sizeof buf - 1] = 0;
  const size_t n = std::strlen(buf);
  std::fputs(buf, stdout);
  if (n == 0 || buf[n - 1] != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Closes first, while the handles are still valid, and then clears the rest. The settings record
// is left alone; video_config_reset restores that.
void video_reset_for_test() {
  video_close();
  g_focused = true;
  g_quit = false;
  g_shown = ASPECT_4_3;
  g_pace_init = false;
  g_pace_base = 0;
  g_pace_t0 = 0;
  std::memset(&g_gl, 0, sizeof g_gl);
  std::memset(&g_last, 0, sizeof g_last);
}
