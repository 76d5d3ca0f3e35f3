// The OpenGL 4.5 backend's state, shared by its resource side (rq_gl.cpp) and its drawing and
// display side. Entry points come only through the lookup handed to the queue.
#pragma once
#include <GL/glcorearb.h>

#include <cstdint>

#include "runtime/rq/rq_backend.h"

// The 67 entry points, in the order they are kept: X(member, prototype type, name).
#define RQ_GL_PROCS(X)                                                               \
  X(GenTextures, PFNGLGENTEXTURESPROC, "glGenTextures")                             \
  X(DeleteTextures, PFNGLDELETETEXTURESPROC, "glDeleteTextures")                    \
  X(BindTexture, PFNGLBINDTEXTUREPROC, "glBindTexture")                             \
  X(TexStorage2D, PFNGLTEXSTORAGE2DPROC, "glTexStorage2D")                          \
  X(TexParameteri, PFNGLTEXPARAMETERIPROC, "glTexParameteri")                       \
  X(TexSubImage2D, PFNGLTEXSUBIMAGE2DPROC, "glTexSubImage2D")                       \
  X(GenFramebuffers, PFNGLGENFRAMEBUFFERSPROC, "glGenFramebuffers")                 \
  X(DeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC, "glDeleteFramebuffers")        \
  X(BindFramebuffer, PFNGLBINDFRAMEBUFFERPROC, "glBindFramebuffer")                 \
  X(FramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC, "glFramebufferTexture2D")  \
  X(DrawBuffers, PFNGLDRAWBUFFERSPROC, "glDrawBuffers")                             \
  X(CheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC, "glCheckFramebufferStatus") \
  X(CreateShader, PFNGLCREATESHADERPROC, "glCreateShader")                          \
  X(ShaderSource, PFNGLSHADERSOURCEPROC, "glShaderSource")                          \
  X(CompileShader, PFNGLCOMPILESHADERPROC, "glCompileShader")                       \
  X(GetShaderiv, PFNGLGETSHADERIVPROC, "glGetShaderiv")                             \
  X(GetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC, "glGetShaderInfoLog")              \
  X(CreateProgram, PFNGLCREATEPROGRAMPROC, "glCreateProgram")                       \
  X(AttachShader, PFNGLATTACHSHADERPROC, "glAttachShader")                          \
  X(LinkProgram, PFNGLLINKPROGRAMPROC, "glLinkProgram")                             \
  X(GetProgramiv, PFNGLGETPROGRAMIVPROC, "glGetProgramiv")                          \
  X(GetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC, "glGetProgramInfoLog")           \
  X(UseProgram, PFNGLUSEPROGRAMPROC, "glUseProgram")                                \
  X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC, "glGetUniformLocation")        \
  X(Uniform1i, PFNGLUNIFORM1IPROC, "glUniform1i")                                   \
  X(Uniform1f, PFNGLUNIFORM1FPROC, "glUniform1f")                                   \
  X(Uniform1ui, PFNGLUNIFORM1UIPROC, "glUniform1ui")                                \
  X(Uniform2i, PFNGLUNIFORM2IPROC, "glUniform2i")                                   \
  X(Uniform3f, PFNGLUNIFORM3FPROC, "glUniform3f")                                   \
  X(Uniform4f, PFNGLUNIFORM4FPROC, "glUniform4f")                                   \
  X(Uniform4i, PFNGLUNIFORM4IPROC, "glUniform4i")                                   \
  X(GenVertexArrays, PFNGLGENVERTEXARRAYSPROC, "glGenVertexArrays")                 \
  X(BindVertexArray, PFNGLBINDVERTEXARRAYPROC, "glBindVertexArray")                 \
  X(GenBuffers, PFNGLGENBUFFERSPROC, "glGenBuffers")                                \
  X(BindBuffer, PFNGLBINDBUFFERPROC, "glBindBuffer")                                \
  X(BufferStorage, PFNGLBUFFERSTORAGEPROC, "glBufferStorage")                       \
  X(MapBufferRange, PFNGLMAPBUFFERRANGEPROC, "glMapBufferRange")                    \
  X(VertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC, "glVertexAttribPointer")     \
  X(VertexAttribIPointer, PFNGLVERTEXATTRIBIPOINTERPROC, "glVertexAttribIPointer")  \
  X(EnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC, "glEnableVertexAttribArray") \
  X(ClipControl, PFNGLCLIPCONTROLPROC, "glClipControl")                             \
  X(ProvokingVertex, PFNGLPROVOKINGVERTEXPROC, "glProvokingVertex")                 \
  X(Enable, PFNGLENABLEPROC, "glEnable")                                            \
  X(Disable, PFNGLDISABLEPROC, "glDisable")                                         \
  X(PixelStorei, PFNGLPIXELSTOREIPROC, "glPixelStorei")                             \
  X(Viewport, PFNGLVIEWPORTPROC, "glViewport")                                      \
  X(Scissor, PFNGLSCISSORPROC, "glScissor")                                         \
  X(ColorMask, PFNGLCOLORMASKPROC, "glColorMask")                                   \
  X(DepthMask, PFNGLDEPTHMASKPROC, "glDepthMask")                                   \
  X(DepthFunc, PFNGLDEPTHFUNCPROC, "glDepthFunc")                                   \
  X(BlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC, "glBlendEquationSeparate") \
  X(BlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC, "glBlendFuncSeparate")           \
  X(DrawArrays, PFNGLDRAWARRAYSPROC, "glDrawArrays")                                \
  X(ReadPixels, PFNGLREADPIXELSPROC, "glReadPixels")                                \
  X(Flush, PFNGLFLUSHPROC, "glFlush")                                               \
  X(BlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC, "glBlitFramebuffer")                 \
  X(CopyImageSubData, PFNGLCOPYIMAGESUBDATAPROC, "glCopyImageSubData")              \
  X(ActiveTexture, PFNGLACTIVETEXTUREPROC, "glActiveTexture")                       \
  X(FenceSync, PFNGLFENCESYNCPROC, "glFenceSync")                                   \
  X(ClientWaitSync, PFNGLCLIENTWAITSYNCPROC, "glClientWaitSync")                    \
  X(DeleteSync, PFNGLDELETESYNCPROC, "glDeleteSync")                                \
  X(DeleteBuffers, PFNGLDELETEBUFFERSPROC, "glDeleteBuffers")                       \
  X(GetIntegerv, PFNGLGETINTEGERVPROC, "glGetIntegerv")                             \
  X(GetStringi, PFNGLGETSTRINGIPROC, "glGetStringi")                                \
  X(ClearColor, PFNGLCLEARCOLORPROC, "glClearColor")                                \
  X(Clear, PFNGLCLEARPROC, "glClear")                                               \
  X(LogicOp, PFNGLLOGICOPPROC, "glLogicOp")

struct RqGlProcs {
#define RQ_GL_MEMBER(member, type, name) type member;
  RQ_GL_PROCS(RQ_GL_MEMBER)
#undef RQ_GL_MEMBER
};
constexpr int RQ_GL_NPROCS = 67;
static_assert(sizeof(RqGlProcs) == RQ_GL_NPROCS * sizeof(void*), "one member per entry point");
extern const char* const rq_gl_proc_names[RQ_GL_NPROCS];

constexpr int RQ_GL_TARGETS = 64;
// Auxiliary textures (staging and resolve) are this size in GS pixels: no target may be larger.
constexpr int RQ_GL_AUX_W = 2048;
constexpr int RQ_GL_AUX_H = 1024;
constexpr int RQ_GL_TEX_MAX = 2048;  // largest texture side (GS textures are at most 1024)
constexpr uint32_t RQ_GL_RING_BYTES = 0x1000000;
constexpr uint32_t RQ_GL_RING_VERTS = RQ_GL_RING_BYTES / sizeof(RqGpuVert);  // 524,288
constexpr uint32_t RQ_GL_SEG_VERTS = RQ_GL_RING_VERTS / 4;                  // 131,072
constexpr uint32_t RQ_GL_SEG_SLACK = 4096;  // a segment with less room left is finished
constexpr int RQ_GL_UCACHE = 48;
// Batch programs made for one drawing state each (its switches constants in the program, so that
// the rasteriser runs only the paths that state takes); past this many, the general program draws.
constexpr int RQ_GL_STATE_PROGS = 240;
constexpr int RQ_GL_STATE_SLOTS = 512;  // hash slots of their keys, a power of two
// Display programs made for one setting of the circuits' switches each, likewise.
constexpr int RQ_GL_DISPLAY_PROGS = 32;
constexpr int RQ_GL_DISPLAY_U = 8;
constexpr int32_t RQ_GL_MERGE_MAX = 256;  // largest merge rectangle side, GS pixels
constexpr int32_t RQ_GL_GRAB_SIDE = 16;   // grab slots are this square, side by side
constexpr int32_t RQ_GL_GRABS = 32;

// The nine programs.
enum RqGlProg {
  RQ_GL_P_BATCH,
  RQ_GL_P_DEPTH_FROM_INT,
  RQ_GL_P_DEPTH_TO_INT,
  RQ_GL_P_COLOR_POINT,
  RQ_GL_P_DISPLAY,
  RQ_GL_P_COLOR_TO_DEPTH,
  RQ_GL_P_DEPTH_TO_COLOR,
  RQ_GL_P_MERGE,
  RQ_GL_P_GRAB,
  RQ_GL_NPROGS
};

// The batch program's uniforms, looked up once.
enum RqGlBatchUniform {
  RQ_GL_U_NDC, RQ_GL_U_ZMAX, RQ_GL_U_F0, RQ_GL_U_F1, RQ_GL_U_TSZ, RQ_GL_U_WRAP, RQ_GL_U_REG,
  RQ_GL_U_TEXA, RQ_GL_U_TEX, RQ_GL_U_FOGC, RQ_GL_U_BIAS, RQ_GL_U_BL, RQ_GL_U_AT, RQ_GL_U_RS,
  RQ_GL_U_SNAP, RQ_GL_U_PT, RQ_GL_U_ABD,
  // Only in programs made for one drawing state: the values of the state that are not switches.
  RQ_GL_U_TA, RQ_GL_U_FIX, RQ_GL_U_AREF, RQ_GL_NBATCH_U
};
extern const char* const rq_gl_batch_uniform_names[RQ_GL_NBATCH_U];

struct RqGlTarget {
  GLuint tex, fbo;
  int32_t kind;  // 0 colour, 1 depth
  int32_t width, height;  // GS pixels
  uint32_t draws;         // every draw, upload or copy into the target
  // Download tracking.
  uint32_t dl_draws;       // draw count at the last download
  uint32_t away;           // switches away since then
  uint32_t away_before;    // switches away that preceded the last download
  int32_t dl_first, dl_end, dl_width;
  int32_t dl_valid;
  // Readback prefetch.
  GLuint pf_buf;
  GLsync pf_fence;
  uint8_t* pf_map;
  uint32_t pf_draws;
  int32_t pf_first, pf_end, pf_width;
  int32_t pf_valid;
};

struct RqGlUniformSlot {
  GLuint prog;
  const char* name;
  GLint loc;
};

// The GL state the backend has set, so that a call is issued only when it changes something.
// -1 = unknown (the host may have changed it, or the backend has not set it yet).
struct RqGlShadow {
  int64_t draw_fbo, read_fbo;
  int64_t vao, array_buffer;
  int64_t active;  // GL_TEXTURE0 + unit
  int64_t tex[2];  // 2D texture on units 0 and 1
  int32_t pack_row, unpack_row;
  int32_t viewport[4], viewport_known;
  int32_t scissor_on;
  int32_t scissor[4], scissor_known;
  int32_t blend_on;
  int64_t blend_src, blend_dst, blend_eq;  // colour; alpha is always ONE, ZERO, ADD
  int32_t depth_on;
  int64_t depth_func;
  int32_t color_mask;  // bits 0-3: R, G, B, A written
  int32_t depth_mask;
};

struct Gl {
  RqGlProcs gl;
  int32_t (*gl_current)();
  void* (*gl_proc)(const char*);
  RqGlHost host;  // the window code's state, as it declared it

  int32_t loaded, made;
  int32_t scale, sample;  // internal resolution 1-4; output sample factor 1 or 2

  RqGlUniformSlot ucache[RQ_GL_UCACHE];
  int32_t ucount;

  GLuint prog[RQ_GL_NPROGS];
  GLint bu[RQ_GL_NBATCH_U];
  // The batch program that reads the destination pixel and blends exactly in the shader, where the
  // context can read the framebuffer in a fragment shader (0 = not available).
  int32_t fetch;
  GLuint fetch_prog;
  GLint fbu[RQ_GL_NBATCH_U];
  // Batch program the uniforms below are being set for: 0 plain, 1 fetch, 2 + n state program n.
  int32_t bp;
  int32_t nstate;  // state programs made
  uint64_t state_key[RQ_GL_STATE_PROGS];
  GLuint state_prog[RQ_GL_STATE_PROGS];
  GLint state_loc[RQ_GL_STATE_PROGS][RQ_GL_NBATCH_U];
  int16_t state_slot[RQ_GL_STATE_SLOTS];  // 1 + program index, 0 empty
  int32_t ndisplay;
  uint32_t display_key[RQ_GL_DISPLAY_PROGS];
  GLuint display_prog[RQ_GL_DISPLAY_PROGS];
  GLint display_loc[RQ_GL_DISPLAY_PROGS][RQ_GL_DISPLAY_U];
  GLuint cur_prog;  // UINT32_MAX = unknown
  RqGlShadow sh;

  // Vertex ring.
  GLuint vao, ring;
  RqGpuVert* ring_map;
  uint32_t ring_pos;  // write position, vertex index
  uint32_t ring_seg;  // 0-3
  GLsync ring_fence[4];

  GLuint draw_fbo;
  int64_t att_color, att_depth;  // textures attached to draw_fbo, -1 unknown

  // Auxiliary textures and framebuffers.
  GLuint z_stage, z_resolve, z_resolve_fbo;
  GLuint c_resolve, c_resolve_fbo, c_stage, c_stage_fbo;  // scale >= 2 only
  GLuint disp_stage[2];

  // Output picture.
  GLuint out_tex, out_fbo;
  int32_t out_size;
  GLuint half_tex, half_fbo;
  int32_t half_size;
  GLuint read_fbo;  // what read_output and blit_output read from
  int32_t out_w, out_h;

  GLuint snap_tex;
  int32_t snap_w, snap_h;

  // Merges: values and masks side by side (GS resolution). Grabs: one row of slots. Both made on first use.
  GLuint mg_vm;
  GLuint gb_tex, gb_fbo;
  uint32_t gb_used;  // bit per slot
  int32_t gb_w[RQ_GL_GRABS], gb_h[RQ_GL_GRABS];

  RqGlTarget t[RQ_GL_TARGETS];
  int32_t last_color, last_depth;  // targets of the last draw (0 none)

  // Batch uniforms: last value set.
  uint8_t u_val[2 + RQ_GL_STATE_PROGS][RQ_GL_NBATCH_U][16];
  int32_t u_valid[2 + RQ_GL_STATE_PROGS][RQ_GL_NBATCH_U];

  // Statistics.
  uint64_t ns_ring, ns_sync, ns_pf_issue, ns_pf_fence;
  uint32_t n_sync, n_sync_drawn, n_pf_issued, n_pf_hit, n_pf_stale;
  uint32_t warn_ad, warn_cd;
};

// Ends the program with exit code 1 after one "rq_gl: " line.
[[noreturn]] void gl_fatal(const char* message, const char* detail);
GLuint rq_gl_program(Gl* g, const char* vertex, const char* fragment);
GLint rq_gl_uniform(Gl* g, GLuint prog, const char* name);
void rq_gl_use(Gl* g, GLuint prog);
// Checks the framebuffer bound for drawing; an incomplete one is only logged.
void rq_gl_check_fbo(Gl* g);
// A framebuffer from which GS-resolution pixels of the target can be read.
GLuint dl_resolve(Gl* g, int32_t target, int32_t first, int32_t end, int32_t width);
// Drawing has switched away from the target: starts its readback prefetch when it is due.
void pf_away(Gl* g, int32_t target);
// A batch drawn from the ring up to vertex index end: the write position moves there.
void rq_gl_ring_used(Gl* g, uint32_t end);
// A texture about to be deleted: the draw framebuffer's attachment caches forget it, and where it
// is bound the binding falls back to 0 (as it does in the context).
void rq_gl_forget_attached(Gl* g, GLuint tex);
// A framebuffer about to be deleted: where it is bound the binding falls back to 0.
void rq_gl_forget_framebuffer(Gl* g, GLuint fbo);

// State changes through the shadow: each issues its call only when the value differs from what
// the backend last set.
void rq_gl_bind_fbo(Gl* g, GLenum target, GLuint fbo);  // GL_DRAW_, GL_READ_ or GL_FRAMEBUFFER
void rq_gl_viewport(Gl* g, int32_t x, int32_t y, int32_t w, int32_t h);
void rq_gl_scissor_off(Gl* g);
void rq_gl_scissor(Gl* g, int32_t x, int32_t y, int32_t w, int32_t h);  // test on, with this box
void rq_gl_blend_off(Gl* g);
void rq_gl_blend_on(Gl* g, GLenum src, GLenum dst, GLenum eq);  // colour; alpha ONE, ZERO, ADD
void rq_gl_depth_off(Gl* g);
void rq_gl_depth(Gl* g, GLenum func);  // test on with this function
// Colour bits 0-3 R, G, B, A written; depth writes 0 or 1; -1 leaves that mask as it is.
void rq_gl_masks(Gl* g, int32_t color, int32_t depth);
void rq_gl_vao(Gl* g, GLuint vao);
void rq_gl_array_buffer(Gl* g, GLuint buffer);
void rq_gl_active(Gl* g, int32_t unit);
void rq_gl_bind_texture(Gl* g, int32_t unit, GLuint tex);  // leaves that unit active
void rq_gl_row_length(Gl* g, GLenum pname, int32_t value);  // GL_PACK_ or GL_UNPACK_ROW_LENGTH
// Everything in the shadow becomes unknown: for code that changed GL state behind the backend.
void rq_gl_forget_state(Gl* g);
// The target record of an id 1-64, or null.
RqGlTarget* rq_gl_target(Gl* g, int32_t target);
// Makes a texture with one level, nearest filtering and clamp to edge, bound on the active unit.
GLuint rq_gl_texture(Gl* g, GLenum format, int32_t width, int32_t height);
// Makes a framebuffer with the texture as colour attachment 0 (or as depth), left bound.
GLuint rq_gl_framebuffer(Gl* g, GLuint tex, int32_t depth);

// How a batch's ALPHA register becomes fixed-function blending around the batch program: the
// program outputs RGB x k + bias (k by `kmode`: 0, 1, f, 1 + f, max(1 - f, 0)) and f as its second
// output.
enum : int32_t { RQ_GL_WARN_AD = 1, RQ_GL_WARN_CD = 2 };
struct RqGlBlend {
  int32_t on;
  GLenum src, dst, eq;  // colour; alpha is always written unblended
  int32_t kmode;
  float bias;           // 0-255 units
  uint32_t csel;        // C select, 3 read as 2
  int32_t warn;         // RQ_GL_WARN_*: approximations this blend makes
};
void rq_gl_blend(const RqBatch* batch, RqGlBlend* out);

// The drawing and display side.
void rq_gl_draw(void* st, const RqBatch* batch);
int32_t rq_gl_display(void* st, const RqDisplayIn* in, int32_t* width, int32_t* height);
void rq_gl_read_output(void* st, uint32_t* pixels, int32_t width, int32_t height, int32_t row);
void rq_gl_blit_output(void* st, int32_t pic_w, int32_t pic_h, int32_t x, int32_t y, int32_t w,
                       int32_t h, int32_t win_w, int32_t win_h, int32_t nearest);
// GLSL of the batch and display programs (drawing side).
extern const char* const rq_gl_batch_vs;
extern const char* const rq_gl_batch_fs;
extern const char* const rq_gl_display_fs;
// The full-screen triangle that every other program is drawn with.
extern const char* const rq_gl_fullscreen_vs;
