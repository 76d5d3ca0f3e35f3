// The OpenGL 4.5 backend: entry points, programs, render targets at the internal resolution,
// uploads and downloads at GS resolution, copies, snapshots, the persistent vertex ring and the
// readback prefetch.
#include "runtime/rq/rq_gl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/boot/exit_codes.h"
#include "runtime/rq/rq_text.h"

// load() stores the address of name i in the i-th pointer of the entry point table, so names and
// members must come from the same list in the same order.
const char* const rq_gl_proc_names[RQ_GL_NPROCS] = {
#define RQ_GL_NAME(member, type, name) name,
    RQ_GL_PROCS(RQ_GL_NAME)
#undef RQ_GL_NAME
};

// Entry i yields location i in both bu and fbu, so the order here must match the RQ_GL_U_ indices
// used to set the uniforms.
const char* const rq_gl_batch_uniform_names[RQ_GL_NBATCH_U] = {
    "u_ndc", "u_zmax", "u_f0",  "u_f1", "u_tsz", "u_wrap", "u_reg", "u_texa",
    "u_tex", "u_fogc", "u_bias", "u_bl", "u_at", "u_rs",   "u_snap", "u_pt", "u_abd",
    "u_ta",  "u_fix",  "u_aref"};

// Vertex numbers 0, 1 and 2 give the corners (-1,-1), (3,-1) and (-1,3). This one triangle covers
// the whole viewport and reads no vertex attribute; callers narrow it with the scissor.
const char* const rq_gl_fullscreen_vs = R"(#version 450 core
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

namespace {

// Uniform names are matched by the identity of their text: keep each one in one constant.
const char* const U_SRC = "u_src";
// Must be passed as these constants, not as fresh literals, because rq_gl_uniform compares the
// pointers.
const char* const U_N = "u_n";
const char* const U_ZMASK = "u_zmask";

// Every GS pixel takes the Z of its GS pixel from the integer staging texture.
const char* const k_depth_from_int_fs = R"(#version 450 core
uniform usampler2D u_src;
uniform int u_n;
void main() {
  uint z = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_n, 0).r;
  gl_FragDepth = float(z) / 4294967296.0;
}
)";

// The depth of the first sub-pixel of each GS pixel as an unsigned integer.
const char* const k_depth_to_int_fs = R"(#version 450 core
uniform sampler2D u_src;
uniform int u_n;
layout(location = 0) out uint o;
void main() {
  float d = texelFetch(u_src, ivec2(gl_FragCoord.xy) * u_n, 0).r;
  o = d >= 1.0 ? 0xFFFFFFFFu : uint(d * 4294967296.0);
}
)";

// The first sub-pixel of each GS pixel's block.
const char* const k_color_point_fs = R"(#version 450 core
uniform sampler2D u_src;
uniform int u_n;
layout(location = 0) out vec4 o;
void main() { o = texelFetch(u_src, ivec2(gl_FragCoord.xy) * u_n, 0); }
)";

// R, G, B, A bytes (R lowest) as a 32-bit Z, masked.
const char* const k_color_to_depth_fs = R"(#version 450 core
uniform sampler2D u_src;
uniform uint u_zmask;
void main() {
  uvec4 c = uvec4(texelFetch(u_src, ivec2(gl_FragCoord.xy), 0) * 255.0 + 0.5);
  uint v = (c.r | (c.g << 8) | (c.b << 16) | (c.a << 24)) & u_zmask;
  gl_FragDepth = float(v) / 4294967296.0;
}
)";

// The 32-bit Z as four bytes, R lowest.
const char* const k_depth_to_color_fs = R"(#version 450 core
uniform sampler2D u_src;
layout(location = 0) out vec4 o;
void main() {
  float d = texelFetch(u_src, ivec2(gl_FragCoord.xy), 0).r;
  uint v = d >= 1.0 ? 0xFFFFFFFFu : uint(d * 4294967296.0);
  o = vec4(uvec4(v & 255u, (v >> 8) & 255u, (v >> 16) & 255u, v >> 24)) / 255.0;
}
)";

// The merge's two passes through the logic op: the mask inverted (AND clears the masked bits),
// then the value's masked bits (OR sets them).
const char* const k_merge_fs = R"(#version 450 core
uniform sampler2D u_src;
uniform ivec4 u_r;  // rectangle origin (internal pixels), scale, offset of the masks, pass
uniform int u_pass;
layout(location = 0) out vec4 o;
void main() {
  ivec2 q = (ivec2(gl_FragCoord.xy) - u_r.xy) / u_r.z;
  uvec4 v = uvec4(texelFetch(u_src, q, 0) * 255.0 + 0.5);
  uvec4 m = uvec4(texelFetch(u_src, q + ivec2(u_r.w, 0), 0) * 255.0 + 0.5);
  o = vec4(u_pass == 0 ? ~m & 255u : v & m) / 255.0;
}
)";

// A grab: GS pixels of the target (top-left texel of each at internal scale) into a grab slot.
const char* const k_grab_fs = R"(#version 450 core
uniform sampler2D u_src;
uniform ivec4 u_g;  // slot's first column, source x, source y, scale
layout(location = 0) out vec4 o;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) - ivec2(u_g.x, 0) + u_g.yz;
  o = texelFetch(u_src, p * u_g.w, 0);
}
)";

Gl* st(void* s) { return static_cast<Gl*>(s); }

uint64_t ns_since(uint64_t t0) { return rq_clock_ns() - t0; }

// Waits for a fence with no time limit and deletes it.
void fence_wait(Gl* g, GLsync& fence) {
  // A null fence means nothing is pending. The fence is taken by reference and cleared at the end,
  // so the owner's field shows that it has been waited for.
  if (!fence) return;
  for (;;) {
    GLenum r = g->gl.ClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
    // Only a timeout repeats the wait. A failed wait also leaves the loop, so an error cannot keep
    // it spinning.
    if (r != GL_TIMEOUT_EXPIRED) break;
  }
  g->gl.DeleteSync(fence);
  fence = nullptr;
}

// A full-screen triangle into the bound framebuffer with the program in use.
void fullscreen(Gl* g) { g->gl.DrawArrays(GL_TRIANGLES, 0, 3); }

// The program must already be in use, since Uniform1i acts on the current one. The texture goes to
// unit 0 and the sampler is pointed at that unit.
void bind_src(Gl* g, GLuint prog, GLuint tex) {
  rq_gl_bind_texture(g, 0, tex);
  g->gl.Uniform1i(rq_gl_uniform(g, prog, U_SRC), 0);
}

// Rows first to end - 1 and `width` columns of a target at GS resolution, checked against it.
bool rows_ok(const RqGlTarget* t, int32_t first, int32_t end, int32_t width) {
  // The end row is exclusive, so rows 0 to 32 are 32 rows, and an empty range is refused.
  return first >= 0 && end > first && end <= t->height && width > 0 && width <= t->width;
}

// Runs once, from the first gl_enter, after the entry points are loaded and the shadow is set,
// because the helpers called here skip GL calls according to that shadow.
void make_resources(Gl* g) {
  // Indexed by the RQ_GL_P_ numbers. Slot 0 is null because the batch program is built separately
  // with its own vertex shader.
  static const char* const k_fs[RQ_GL_NPROGS] = {
      nullptr,           k_depth_from_int_fs, k_depth_to_int_fs,  k_color_point_fs,
      rq_gl_display_fs,  k_color_to_depth_fs, k_depth_to_color_fs, k_merge_fs, k_grab_fs};
  g->prog[RQ_GL_P_BATCH] = rq_gl_program(g, rq_gl_batch_vs, rq_gl_batch_fs);
  for (int i = 1; i < RQ_GL_NPROGS; i++) g->prog[i] = rq_gl_program(g, rq_gl_fullscreen_vs, k_fs[i]);
  for (int i = 0; i < RQ_GL_NBATCH_U; i++)
    g->bu[i] = g->gl.GetUniformLocation(g->prog[RQ_GL_P_BATCH], rq_gl_batch_uniform_names[i]);
  if (g->fetch) {
    // The same program with the destination read in the shader.
    const std::string fs = std::string("#version 450 core\n") +
                           "#extension GL_EXT_shader_framebuffer_fetch : require\n#define RQ_FETCH 1\n" +
                           (std::strchr(rq_gl_batch_fs, '\n') + 1);
    // GLSL wants #version first and #extension before other code, so the batch shader's first line
    // is cut off at its newline and the new header takes its place.
    g->fetch_prog = rq_gl_program(g, rq_gl_batch_vs, fs.c_str());
    for (int i = 0; i < RQ_GL_NBATCH_U; i++)
      g->fbu[i] = g->gl.GetUniformLocation(g->fetch_prog, rq_gl_batch_uniform_names[i]);
    // The sampler unit is program state and stays set, so it is written once here, with the
    // program in use.
    rq_gl_use(g, g->fetch_prog);
    g->gl.Uniform1i(g->fbu[RQ_GL_U_TEX], 0);
  }
  rq_gl_use(g, g->prog[RQ_GL_P_BATCH]);
  g->gl.Uniform1i(g->bu[RQ_GL_U_TEX], 0);
  if (g->scale >= 2) rq_log("rq_gl: internal resolution x%d", g->scale);

  g->gl.GenVertexArrays(1, &g->vao);
  rq_gl_vao(g, g->vao);
  g->gl.GenBuffers(1, &g->ring);
  rq_gl_array_buffer(g, g->ring);
  // Persistent and coherent: the CPU writes vertices while the buffer stays mapped and the GPU
  // sees them without an explicit flush. The same flags must go to BufferStorage and to the
  // mapping; the fences in gl_vtx_alloc keep writes off vertices still being read.
  const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  g->gl.BufferStorage(GL_ARRAY_BUFFER, RQ_GL_RING_BYTES, nullptr, flags);
  g->ring_map = static_cast<RqGpuVert*>(g->gl.MapBufferRange(GL_ARRAY_BUFFER, 0, RQ_GL_RING_BYTES, flags));
  if (!g->ring_map) gl_fatal("persistent vertex buffer mapping failed", nullptr);
  const GLsizei stride = sizeof(RqGpuVert);
  // The offsets must match the layout of RqGpuVert: 2 floats at 0, an unsigned integer at 8, 3
  // floats at 12, 4 bytes at 24 and a float at 28. Attribute 1 uses the integer form so that its
  // bits are not converted, and the bytes reach the shader as 0 to 255, not 0 to 1.
  g->gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
  g->gl.VertexAttribIPointer(1, 1, GL_UNSIGNED_INT, stride, reinterpret_cast<void*>(8));
  g->gl.VertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(12));
  g->gl.VertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, reinterpret_cast<void*>(24));
  g->gl.VertexAttribPointer(4, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(28));
  for (GLuint i = 0; i < 5; i++) g->gl.EnableVertexAttribArray(i);

  // With a clip range of 0 to 1, depth needs no remapping from -1 to 1, which would cost precision
  // in a float depth buffer holding Z / 2^32.
  g->gl.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  g->gl.ProvokingVertex(GL_LAST_VERTEX_CONVENTION);  // flat colour from the last vertex, as on the GS
  // Depths outside the range are clamped instead of having the primitive clipped at the near and
  // far planes.
  g->gl.Enable(GL_DEPTH_CLAMP);
  g->gl.Enable(GL_PROGRAM_POINT_SIZE);  // points are drawn as squares of the internal scale
  g->gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g->gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);

  g->gl.GenFramebuffers(1, &g->draw_fbo);
  // Z moves through integer textures so that all 32 bits pass unchanged between memory and the
  // shaders: z_stage on the way in, z_resolve on the way out.
  g->z_stage = rq_gl_texture(g, GL_R32UI, RQ_GL_AUX_W, RQ_GL_AUX_H);
  g->z_resolve = rq_gl_texture(g, GL_R32UI, RQ_GL_AUX_W, RQ_GL_AUX_H);
  g->z_resolve_fbo = rq_gl_framebuffer(g, g->z_resolve, 0);
  // At scale 1 a colour target is uploaded to and read directly, so these intermediate textures
  // are needed only from scale 2 on.
  if (g->scale >= 2) {
    g->c_resolve = rq_gl_texture(g, GL_RGBA8, RQ_GL_AUX_W, RQ_GL_AUX_H);
    g->c_resolve_fbo = rq_gl_framebuffer(g, g->c_resolve, 0);
    g->c_stage = rq_gl_texture(g, GL_RGBA8, RQ_GL_AUX_W, RQ_GL_AUX_H);
    g->c_stage_fbo = rq_gl_framebuffer(g, g->c_stage, 0);
  }
  for (GLuint& t : g->disp_stage) t = rq_gl_texture(g, GL_RGBA8, RQ_GL_AUX_W, RQ_GL_AUX_H);
  g->made = 1;
}

bool load(Gl* g) {
  if (!g->gl_current || !g->gl_current()) gl_fatal("no OpenGL 4.5 context", nullptr);
  // The table is filled as a plain array of pointers, so it must hold nothing but the entry
  // points, in the order of rq_gl_proc_names.
  void** slot = reinterpret_cast<void**>(&g->gl);
  bool missing = false;
  for (int i = 0; i < RQ_GL_NPROCS; i++) {
    slot[i] = g->gl_proc ? g->gl_proc(rq_gl_proc_names[i]) : nullptr;
    if (!slot[i]) {
      // The loop goes on after a missing name, so the log lists all of them before the run ends.
      rq_log("rq_gl: missing %s", rq_gl_proc_names[i]);
      missing = true;
    }
  }
  if (missing) gl_fatal("GL entry points missing", nullptr);
  // A lookup answers for every name it knows, whatever the context's version: ask the context.
  GLint major = 0, minor = 0;
  g->gl.GetIntegerv(GL_MAJOR_VERSION, &major);
  g->gl.GetIntegerv(GL_MINOR_VERSION, &minor);
  if (major < 4 || (major == 4 && minor < 5)) gl_fatal("no OpenGL 4.5 context", nullptr);
  // Blending that reads the destination is exact only where the shader can read it: the fixed-
  // function stage rounds each term on its own on some drivers (a colour blended over itself then
  // drifts), and has no Ad / 128 factor nor a Cd x (1 + f) term.
  GLint n = 0;
  g->gl.GetIntegerv(GL_NUM_EXTENSIONS, &n);
  g->fetch = 0;
  for (GLint k = 0; k < n && !g->fetch; k++) {
    const char* e = reinterpret_cast<const char*>(g->gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(k)));
    if (e && std::strcmp(e, "GL_EXT_shader_framebuffer_fetch") == 0) g->fetch = 1;
  }
  g->loaded = 1;
  return true;
}

// The window code's state as it declared it; without a declaration, a host at the context's
// defaults that relies on them and may change anything between passes.
RqGlHost host_of(const RqOptions* o) {
  if (o->gl_host) return *o->gl_host;
  RqGlHost h{};
  h.relies = RQ_GL_HOST_FRAMEBUFFERS | RQ_GL_HOST_PROGRAM | RQ_GL_HOST_VERTEX_ARRAY |
             RQ_GL_HOST_TEXTURES | RQ_GL_HOST_ROW_LENGTHS | RQ_GL_HOST_MASKS;
  h.changes = RQ_GL_HOST_ALL;
  h.active_texture = GL_TEXTURE0;
  return h;
}

// What the shadow holds when the backend enters: the items the host relies on are at its values
// (leave put them back, and the host sets them to nothing else); the items it changes are unknown.
void host_known(Gl* g) {
  const RqGlHost& h = g->host;
  RqGlShadow& sh = g->sh;
  // -1 (UINT32_MAX for the program) matches no real value, so the next setter for that item issues
  // its GL call whatever it is asked for.
  const uint32_t ch = h.changes;
  if (ch & RQ_GL_HOST_FRAMEBUFFERS) sh.draw_fbo = sh.read_fbo = -1;
  if (ch & RQ_GL_HOST_PROGRAM) g->cur_prog = UINT32_MAX;
  if (ch & RQ_GL_HOST_VERTEX_ARRAY) sh.vao = sh.array_buffer = -1;
  if (ch & RQ_GL_HOST_TEXTURES) sh.active = sh.tex[0] = sh.tex[1] = -1;
  if (ch & RQ_GL_HOST_ROW_LENGTHS) sh.pack_row = sh.unpack_row = -1;
  if (ch & RQ_GL_HOST_MASKS) sh.color_mask = sh.depth_mask = -1;
  if (ch & RQ_GL_HOST_SCISSOR) sh.scissor_on = -1, sh.scissor_known = 0;
  if (ch & RQ_GL_HOST_BLEND) sh.blend_on = -1, sh.blend_src = sh.blend_dst = sh.blend_eq = -1;
  if (ch & RQ_GL_HOST_DEPTH) sh.depth_on = -1, sh.depth_func = -1;
  if (ch & RQ_GL_HOST_VIEWPORT) sh.viewport_known = 0;
  // An item the host both relies on and changes stays unknown here; gl_leave still puts its value
  // back.
  const uint32_t r = h.relies & ~ch;
  if (r & RQ_GL_HOST_FRAMEBUFFERS) sh.draw_fbo = sh.read_fbo = h.framebuffer;
  if (r & RQ_GL_HOST_PROGRAM) g->cur_prog = h.program;
  if (r & RQ_GL_HOST_VERTEX_ARRAY) {
    sh.vao = h.vertex_array;
    sh.array_buffer = h.array_buffer;
  }
  if (r & RQ_GL_HOST_TEXTURES) {
    sh.active = h.active_texture;
    sh.tex[0] = h.texture[0];
    sh.tex[1] = h.texture[1];
  }
  if (r & RQ_GL_HOST_ROW_LENGTHS) {
    sh.pack_row = h.pack_row_length;
    sh.unpack_row = h.unpack_row_length;
  }
  if (r & RQ_GL_HOST_MASKS) {
    // All four colour channels and depth writes on, the same values that gl_leave restores.
    sh.color_mask = 15;
    sh.depth_mask = 1;
  }
  if (r & RQ_GL_HOST_SCISSOR) sh.scissor_on = 0;
  if (r & RQ_GL_HOST_BLEND) sh.blend_on = 0;
  if (r & RQ_GL_HOST_DEPTH) sh.depth_on = 0;
}

// --- slots -----------------------------------------------------------------------------------

int32_t gl_init(void* s, const RqOptions* o) {
  Gl* g = st(s);
  // The scale is held to 1 to 4: 0 becomes 1 and 7 becomes 4. Sampling by 2 needs an even scale,
  // so a request for it at scale 3 falls back to 1.
  g->scale = o->scale < 2 ? 1 : (o->scale > 4 ? 4 : o->scale);
  g->sample = (o->downsample == 2 && g->scale % 2 == 0) ? 2 : 1;
  g->att_color = g->att_depth = -1;
  // The queue's own pair (what the window layer lent it) when the options carry none.
  g->gl_current = o->gl_current ? o->gl_current : rq_gl_current;
  g->gl_proc = o->gl_proc ? o->gl_proc : rq_gl_proc;
  g->host = host_of(o);
  // No GL call is made during init. The shadow starts as unknown, and the entry points are loaded
  // by the first gl_enter.
  rq_gl_forget_state(g);
  return 1;
}

void gl_shutdown(void*) {}

void gl_enter(void* s) {
  Gl* g = st(s);
  // The order matters: the entry points come first, then host_known, because each setter after it
  // trusts the shadow to decide whether a call can be skipped.
  if (!g->loaded) load(g);
  host_known(g);
  rq_gl_active(g, 0);
  rq_gl_row_length(g, GL_PACK_ROW_LENGTH, 0);
  rq_gl_row_length(g, GL_UNPACK_ROW_LENGTH, 0);
  if (!g->made) make_resources(g);
  // Bound on each entry, since the host may have its own vertex array and buffer bound. The two
  // calls are separate because the array buffer binding is not part of the vertex array object.
  rq_gl_vao(g, g->vao);
  rq_gl_array_buffer(g, g->ring);
}

// Puts back what the host relies on, through the shadow: only what differs is issued. No flush:
// the window's swap submits the frame's work, and every fence wait flushes up to its fence.
void gl_leave(void* s) {
  Gl* g = st(s);
  const RqGlHost& h = g->host;
  const uint32_t r = h.relies;
  if (r & RQ_GL_HOST_PROGRAM) rq_gl_use(g, h.program);
  if (r & RQ_GL_HOST_VERTEX_ARRAY) {
    rq_gl_vao(g, h.vertex_array);
    rq_gl_array_buffer(g, h.array_buffer);
  }
  if (r & RQ_GL_HOST_FRAMEBUFFERS) {
    rq_gl_bind_fbo(g, GL_DRAW_FRAMEBUFFER, h.framebuffer);
    rq_gl_bind_fbo(g, GL_READ_FRAMEBUFFER, h.framebuffer);
  }
  if (r & RQ_GL_HOST_TEXTURES) {
    // Binding a texture also makes its unit active, so the host's active unit is restored after
    // both bindings.
    rq_gl_bind_texture(g, 1, h.texture[1]);
    rq_gl_bind_texture(g, 0, h.texture[0]);
    rq_gl_active(g, static_cast<int32_t>(h.active_texture - GL_TEXTURE0));
  }
  if (r & RQ_GL_HOST_ROW_LENGTHS) {
    rq_gl_row_length(g, GL_PACK_ROW_LENGTH, h.pack_row_length);
    rq_gl_row_length(g, GL_UNPACK_ROW_LENGTH, h.unpack_row_length);
  }
  if (r & RQ_GL_HOST_MASKS) rq_gl_masks(g, 15, 1);
  if (r & RQ_GL_HOST_SCISSOR) rq_gl_scissor_off(g);
  if (r & RQ_GL_HOST_BLEND) rq_gl_blend_off(g);
  if (r & RQ_GL_HOST_DEPTH) rq_gl_depth_off(g);
}

uint32_t gl_tex_create(void* s, int32_t width, int32_t height) {
  Gl* g = st(s);
  // A refused request returns 0, which is never the name of a texture.
  if (width < 1 || height < 1 || width > RQ_GL_TEX_MAX || height > RQ_GL_TEX_MAX) {
    rq_log("rq_gl: texture %dx%d outside 1..%d - refused", width, height, RQ_GL_TEX_MAX);
    return 0;
  }
  return rq_gl_texture(g, GL_RGBA8, width, height);
}

void gl_tex_destroy(void* s, uint32_t tex) {
  Gl* g = st(s);
  if (!tex) return;
  // The shadow has to drop the name before GL can hand it out again; otherwise a bind of the new
  // texture would be skipped as already done.
  rq_gl_forget_attached(g, tex);
  g->gl.DeleteTextures(1, &tex);
}

void gl_tex_update(void* s, uint32_t tex, int32_t x, int32_t y, int32_t width, int32_t height,
                   const uint32_t* pixels, int32_t row) {
  Gl* g = st(s);
  if (!tex || !pixels || x < 0 || y < 0 || width < 1 || height < 1 || row < width ||
      x + width > RQ_GL_TEX_MAX || y + height > RQ_GL_TEX_MAX) {
    rq_log("rq_gl: texture update %u (%d,%d) %dx%d row %d - refused", tex, x, y, width, height, row);
    return;
  }
  rq_gl_bind_texture(g, 0, tex);
  // Row length is counted in pixels. 0 means rows are as long as the rectangle is wide, so tightly
  // packed updates share one setting and switch less often.
  rq_gl_row_length(g, GL_UNPACK_ROW_LENGTH, row != width ? row : 0);
  g->gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

int32_t gl_target_create(void* s, int32_t depth, int32_t width, int32_t height) {
  Gl* g = st(s);
  // Targets may not exceed the auxiliary size, because uploads and downloads pass through staging
  // and resolve textures of that size at the same coordinates.
  if ((depth != 0 && depth != 1) || width < 1 || height < 1 || width > RQ_GL_AUX_W ||
      height > RQ_GL_AUX_H) {
    rq_log("rq_gl: target %s %dx%d outside 1..%d x 1..%d - refused", depth == 1 ? "depth" : "colour",
           width, height, RQ_GL_AUX_W, RQ_GL_AUX_H);
    return 0;
  }
  // A slot is free when its texture name is 0; gl_target_destroy clears the whole record to get
  // there.
  int i = 0;
  while (i < RQ_GL_TARGETS && g->t[i].tex) i++;
  if (i == RQ_GL_TARGETS) gl_fatal("out of target slots", nullptr);
  RqGlTarget& t = g->t[i];
  std::memset(&t, 0, sizeof t);
  // Only the texture has the internal scale. The stored width and height stay in GS pixels, and
  // the other functions multiply by the scale where they touch the texture.
  t.tex = rq_gl_texture(g, depth ? GL_DEPTH_COMPONENT32F : GL_RGBA8, width * g->scale, height * g->scale);
  t.fbo = rq_gl_framebuffer(g, t.tex, depth);
  t.kind = depth;
  t.width = width;
  t.height = height;
  // Handles count from 1, which leaves 0 for a refusal; rq_gl_target subtracts the 1 again.
  return i + 1;
}

void gl_target_destroy(void* s, int32_t target) {
  Gl* g = st(s);
  RqGlTarget* t = rq_gl_target(g, target);
  if (!t) return;
  // The shadow forgets the texture and the framebuffer before their names are deleted, since GL
  // may reuse them for the next target.
  rq_gl_forget_attached(g, t->tex);
  rq_gl_forget_framebuffer(g, t->fbo);
  if (t->pf_fence) g->gl.DeleteSync(t->pf_fence);
  if (t->pf_buf) g->gl.DeleteBuffers(1, &t->pf_buf);
  // The slot number can be given out again, and a new target must not pass for the one last drawn
  // to.
  if (g->last_color == target) g->last_color = 0;
  if (g->last_depth == target) g->last_depth = 0;
  g->gl.DeleteTextures(1, &t->tex);
  g->gl.DeleteFramebuffers(1, &t->fbo);
  std::memset(t, 0, sizeof *t);
}

void gl_target_upload(void* s, int32_t target, int32_t x, int32_t first, int32_t end, int32_t width,
                      const uint32_t* pixels) {
  Gl* g = st(s);
  RqGlTarget* t = rq_gl_target(g, target);
  if (!t || !pixels || x < 0 || !rows_ok(t, first, end, width) || x + width > t->width) {
    rq_log("rq_gl: upload to target %d x %d rows %d..%d width %d - refused", target, x, first, end,
           width);
    return;
  }
  // Counts a change of contents. A prefetched copy taken at a lower count no longer matches and
  // gl_target_download ignores it.
  t->draws++;
  auto& gl = g->gl;
  const int32_t n = g->scale, rows = end - first;
  rq_gl_row_length(g, GL_UNPACK_ROW_LENGTH, 0);
  if (t->kind == 0 && n == 1) {
    rq_gl_bind_texture(g, 0, t->tex);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, first, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return;
  }
  // The pixels go into the staging texture at GS resolution, then a nearest blit enlarges each to
  // a block. At scale 2, columns 10 to 30 become 20 to 60.
  if (t->kind == 0) {
    rq_gl_bind_texture(g, 0, g->c_stage);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, first, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    rq_gl_bind_fbo(g, GL_READ_FRAMEBUFFER, g->c_stage_fbo);
    rq_gl_bind_fbo(g, GL_DRAW_FRAMEBUFFER, t->fbo);
    // The scissor and the colour mask also apply to a blit, so a leftover setting would lose part
    // of the upload.
    rq_gl_scissor_off(g);
    rq_gl_masks(g, 15, -1);
    gl.BlitFramebuffer(x, first, x + width, end, x * n, first * n, (x + width) * n, end * n,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return;
  }
  // The Z words are loaded as integers, and a full-screen pass then writes them as depth. The
  // scissor keeps that pass inside the uploaded rectangle.
  rq_gl_bind_texture(g, 0, g->z_stage);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, first, width, rows, GL_RED_INTEGER, GL_UNSIGNED_INT, pixels);
  rq_gl_bind_fbo(g, GL_DRAW_FRAMEBUFFER, t->fbo);
  rq_gl_viewport(g, 0, 0, t->width * n, t->height * n);
  rq_gl_scissor(g, x * n, first * n, width * n, rows * n);
  rq_gl_blend_off(g);
  // Depth is written only while the depth test is enabled, so the test is on and set to pass for
  // each fragment.
  rq_gl_depth(g, GL_ALWAYS);
  rq_gl_masks(g, -1, 1);
  GLuint p = g->prog[RQ_GL_P_DEPTH_FROM_INT];
  rq_gl_use(g, p);
  bind_src(g, p, g->z_stage);
  gl.Uniform1i(rq_gl_uniform(g, p, U_N), n);
  fullscreen(g);
}

int32_t gl_target_download(void* s, int32_t target, int32_t first, int32_t end, int32_t width,
                           uint32_t* out) {
  Gl* g = st(s);
  RqGlTarget* t = rq_gl_target(g, target);
  if (!t || !out || !rows_ok(t, first, end, width)) {
    rq_log("rq_gl: download from target %d rows %d..%d width %d - refused", target, first, end, width);
    return 0;
  }
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  // The prefetched rows serve only if nothing has changed the target since, the width is the same
  // and they contain the whole range asked for. The width matters because the rows are packed at
  // that stride.
  if (t->pf_valid && t->pf_draws == t->draws && t->pf_width == width && first >= t->pf_first &&
      end <= t->pf_end) {
    // The first hit waits until the GPU has finished the copy and clears the fence; later hits on
    // the same copy go straight to the memcpy.
    if (t->pf_fence) {
      uint64_t t0 = rq_clock_ns();
      fence_wait(g, t->pf_fence);
      g->ns_pf_fence += ns_since(t0);
    }
    // The map starts at row pf_first. With a copy from row 100, a width of 64 and a request from
    // row 120, the offset is 20 x 256 = 5,120 bytes.
    std::memcpy(out, t->pf_map + static_cast<size_t>(first - t->pf_first) * row_bytes,
                static_cast<size_t>(end - first) * row_bytes);
    g->n_pf_hit++;
  } else {
    if (t->pf_valid && t->pf_draws != t->draws) g->n_pf_stale++;
    const bool drawn = target == g->last_color || target == g->last_depth;
    if (drawn) g->n_sync_drawn++;
    uint64_t t0 = rq_clock_ns();
    // The slow path: dl_resolve prepares the rows at GS resolution, and ReadPixels into client
    // memory waits for the GPU to reach them. The row length is 0 because the output is tightly
    // packed.
    rq_gl_bind_fbo(g, GL_READ_FRAMEBUFFER, dl_resolve(g, target, first, end, width));
    rq_gl_row_length(g, GL_PACK_ROW_LENGTH, 0);
    if (t->kind == 1)
      g->gl.ReadPixels(0, first, width, end - first, GL_RED_INTEGER, GL_UNSIGNED_INT, out);
    else
      g->gl.ReadPixels(0, first, width, end - first, GL_RGBA, GL_UNSIGNED_BYTE, out);
    g->ns_sync += ns_since(t0);
    g->n_sync++;
  }
  // More downloads of unchanged contents widen the range, so the next prefetch covers them
  // together: rows 0 to 32 and then 64 to 96 give 0 to 96.
  if (t->dl_valid && t->dl_draws == t->draws && t->dl_width == width) {
    if (first < t->dl_first) t->dl_first = first;
    if (end > t->dl_end) t->dl_end = end;
  } else {
    const bool drawn = target == g->last_color || target == g->last_depth;
    t->dl_valid = 1;
    t->dl_draws = t->draws;
    t->dl_first = first;
    t->dl_end = end;
    t->dl_width = width;
    // Learns the moment for the next prefetch: how often pf_away counted this target before the
    // download. With 3 counted, the next prefetch goes out on the third count. A target still
    // being drawn gets 0, which the count in pf_away, starting at 1, does not match, so none is
    // issued.
    t->away_before = drawn ? 0 : t->away;
    t->away = 0;
  }
  return 1;
}

void gl_target_copy(void* s, int32_t dst, int32_t src, int32_t first, int32_t end, int32_t width,
                    uint32_t zmask, int32_t keep_alpha) {
  Gl* g = st(s);
  RqGlTarget* d = rq_gl_target(g, dst);
  RqGlTarget* f = rq_gl_target(g, src);
  if (!d || !f || dst == src || !rows_ok(d, first, end, width) || !rows_ok(f, first, end, width)) {
    rq_log("rq_gl: copy target %d to %d rows %d..%d width %d - refused", src, dst, first, end, width);
    return;
  }
  // As in an upload, the destination's prefetched copy becomes stale.
  d->draws++;
  auto& gl = g->gl;
  const int32_t n = g->scale;
  // Between targets of one kind the texels are copied as they are at internal resolution,
  // sub-pixels included, with no pass and no state change. zmask and keep_alpha play no part on
  // this path.
  if (d->kind == f->kind) {
    gl.CopyImageSubData(f->tex, GL_TEXTURE_2D, 0, 0, first * n, 0, d->tex, GL_TEXTURE_2D, 0, 0,
                        first * n, 0, width * n, (end - first) * n, 1);
    return;
  }
  rq_gl_bind_fbo(g, GL_DRAW_FRAMEBUFFER, d->fbo);
  rq_gl_viewport(g, 0, 0, d->width * n, d->height * n);
  rq_gl_scissor(g, 0, first * n, width * n, (end - first) * n);
  rq_gl_blend_off(g);
  GLuint p;
  if (d->kind == 1) {
    // Colour to depth: the test is on only so that depth gets written, and zmask limits which bits
    // of the four colour bytes become Z.
    rq_gl_depth(g, GL_ALWAYS);
    rq_gl_masks(g, -1, 1);
    p = g->prog[RQ_GL_P_COLOR_TO_DEPTH];
    rq_gl_use(g, p);
    gl.Uniform1ui(rq_gl_uniform(g, p, U_ZMASK), zmask);
  } else {
    rq_gl_depth_off(g);
    // Mask 7 covers red, green and blue, so the alpha already in the destination survives.
    rq_gl_masks(g, keep_alpha ? 7 : 15, -1);
    p = g->prog[RQ_GL_P_DEPTH_TO_COLOR];
    rq_gl_use(g, p);
  }
  bind_src(g, p, f->tex);
  fullscreen(g);
}

// Copies a rectangle of a colour target into the snapshot texture's origin.
uint32_t snap_copy(Gl* g, int32_t target, int32_t x, int32_t y, int32_t width, int32_t height,
                   const char* what) {
  RqGlTarget* t = rq_gl_target(g, target);
  // Depth texels cannot be copied into a colour texture.
  if (!t || t->kind != 0 || x < 0 || y < 0 || width < 1 || height < 1 || x + width > t->width ||
      y + height > t->height) {
    rq_log("rq_gl: %s of target %d %dx%d at %d,%d - refused", what, target, width, height, x, y);
    return 0;
  }
  const int32_t n = g->scale;
  // Allocated at once for the largest target at this scale, so any later request fits and the
  // texture is kept.
  if (g->snap_w < width * n || g->snap_h < height * n) {
    if (g->snap_tex) {
      rq_gl_forget_attached(g, g->snap_tex);
      g->gl.DeleteTextures(1, &g->snap_tex);
    }
    g->snap_tex = rq_gl_texture(g, GL_RGBA8, RQ_GL_AUX_W * n, RQ_GL_AUX_H * n);
    g->snap_w = RQ_GL_AUX_W * n;
    g->snap_h = RQ_GL_AUX_H * n;
  }
  g->gl.CopyImageSubData(t->tex, GL_TEXTURE_2D, 0, x * n, y * n, 0, g->snap_tex, GL_TEXTURE_2D, 0,
                         0, 0, 0, width * n, height * n, 1);
  // The same texture serves snapshots and regions, and each call overwrites it from the origin.
  // The result is therefore good only until the next of either.
  return g->snap_tex;
}

uint32_t gl_target_snapshot(void* s, int32_t target, int32_t width, int32_t height) {
  return snap_copy(st(s), target, 0, 0, width, height, "snapshot");
}

uint32_t gl_target_region(void* s, int32_t target, int32_t x, int32_t y, int32_t width,
                          int32_t height) {
  return snap_copy(st(s), target, x, y, width, height, "region");
}

int32_t gl_target_merge(void* s, int32_t target, int32_t x, int32_t y, int32_t width,
                        int32_t height, const uint32_t* values, const uint32_t* masks) {
  Gl* g = st(s);
  RqGlTarget* t = rq_gl_target(g, target);
  // A refusal returns 0 before anything is touched. The side limit keeps values and masks within
  // their halves of the shared texture.
  if (!t || t->kind != 0 || !values || !masks || x < 0 || y < 0 || width < 1 || height < 1 ||
      width > RQ_GL_MERGE_MAX || height > RQ_GL_MERGE_MAX || x + width > t->width ||
      y + height > t->height)
    return 0;
  auto& gl = g->gl;
  const int32_t n = g->scale;
  // One texture holds both inputs: values in the left half, masks starting at column
  // RQ_GL_MERGE_MAX. The shader receives that column as its mask offset.
  if (!g->mg_vm) g->mg_vm = rq_gl_texture(g, GL_RGBA8, 2 * RQ_GL_MERGE_MAX, RQ_GL_MERGE_MAX);
  t->draws++;
  // Drawn through the logic op, the target's old bits are never read by a shader or copied out.
  rq_gl_bind_texture(g, 0, g->mg_vm);
  rq_gl_row_length(g, GL_UNPACK_ROW_LENGTH, 0);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, values);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, RQ_GL_MERGE_MAX, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                   masks);
  rq_gl_bind_fbo(g, GL_DRAW_FRAMEBUFFER, t->fbo);
  rq_gl_viewport(g, 0, 0, t->width * n, t->height * n);
  rq_gl_scissor(g, x * n, y * n, width * n, height * n);
  // Blending must be off and all channels writable, so that the logic op alone decides how the
  // bits combine.
  rq_gl_blend_off(g);
  rq_gl_depth_off(g);
  rq_gl_masks(g, 15, -1);
  const GLuint p = g->prog[RQ_GL_P_MERGE];
  rq_gl_use(g, p);
  gl.Uniform4i(rq_gl_uniform(g, p, "u_r"), x * n, y * n, n, RQ_GL_MERGE_MAX);
  bind_src(g, p, g->mg_vm);
  // Example for one byte, old 0xAB, value 0x5C, mask 0x0F: the AND pass with 0xF0 leaves 0xA0, and
  // the OR pass with 0x0C gives 0xAC. The passes cannot be swapped, as the AND would clear the new
  // bits.
  gl.Enable(GL_COLOR_LOGIC_OP);
  gl.LogicOp(GL_AND);
  gl.Uniform1i(rq_gl_uniform(g, p, "u_pass"), 0);
  fullscreen(g);
  gl.LogicOp(GL_OR);
  gl.Uniform1i(rq_gl_uniform(g, p, "u_pass"), 1);
  fullscreen(g);
  // The logic op is not in the shadow, so nothing else would turn it off; left on, it would change
  // later drawing.
  gl.LogicOp(GL_COPY);
  gl.Disable(GL_COLOR_LOGIC_OP);
  return 1;
}

uint32_t gl_grab_take(void* s, int32_t target, int32_t x, int32_t y, int32_t width, int32_t height) {
  Gl* g = st(s);
  RqGlTarget* t = rq_gl_target(g, target);
  // The test for a full mask also guards the slot search below, since __builtin_ctz is undefined
  // for 0.
  if (!t || t->kind != 0 || x < 0 || y < 0 || width < 1 || height < 1 ||
      width > RQ_GL_GRAB_SIDE || height > RQ_GL_GRAB_SIDE || x + width > t->width ||
      y + height > t->height || g->gb_used == 0xFFFFFFFFu)
    return 0;
  if (!g->gb_tex) {
    g->gb_tex = rq_gl_texture(g, GL_RGBA8, RQ_GL_GRAB_SIDE * RQ_GL_GRABS, RQ_GL_GRAB_SIDE);
    g->gb_fbo = rq_gl_framebuffer(g, g->gb_tex, 0);
  }
  // The lowest clear bit is the first free slot: with slots 0 to 2 taken, the mask is 0b111 and
  // the result 3.
  const int slot = __builtin_ctz(~g->gb_used);
  g->gb_used |= 1u << slot;
  g->gb_w[slot] = width;
  g->gb_h[slot] = height;
  // Drawn rather than copied: the copy would wait for the target's drawing to finish.
  rq_gl_bind_fbo(g, GL_DRAW_FRAMEBUFFER, g->gb_fbo);
  rq_gl_viewport(g, 0, 0, RQ_GL_GRAB_SIDE * RQ_GL_GRABS, RQ_GL_GRAB_SIDE);
  // The slots lie side by side in one texture, each RQ_GL_GRAB_SIDE columns wide, and the scissor
  // keeps the pass within this one.
  rq_gl_scissor(g, slot * RQ_GL_GRAB_SIDE, 0, width, height);
  rq_gl_blend_off(g);
  rq_gl_depth_off(g);
  rq_gl_masks(g, 15, -1);
  const GLuint p = g->prog[RQ_GL_P_GRAB];
  rq_gl_use(g, p);
  g->gl.Uniform4i(rq_gl_uniform(g, p, "u_g"), slot * RQ_GL_GRAB_SIDE, x, y, g->scale);
  bind_src(g, p, t->tex);
  fullscreen(g);
  return static_cast<uint32_t>(slot + 1);
}

void gl_grab_read(void* s, uint32_t grab, uint32_t* out) {
  Gl* g = st(s);
  const uint32_t slot = grab - 1;
  // Handles count from 1 and must belong to a slot still taken. On a refusal the output is left
  // untouched.
  if (grab == 0 || grab > RQ_GL_GRABS || !(g->gb_used >> slot & 1) || !out) {
    rq_log("rq_gl: read of grab %u - refused", grab);
    return;
  }
  const uint64_t t0 = rq_clock_ns();
  rq_gl_bind_fbo(g, GL_READ_FRAMEBUFFER, g->gb_fbo);
  rq_gl_row_length(g, GL_PACK_ROW_LENGTH, 0);
  // Reads the size stored by gl_grab_take, so the output needs room for that width times height in
  // pixels. The slot stays taken until gl_grab_free.
  g->gl.ReadPixels(static_cast<GLint>(slot) * RQ_GL_GRAB_SIDE, 0, g->gb_w[slot], g->gb_h[slot],
                   GL_RGBA, GL_UNSIGNED_BYTE, out);
  g->ns_sync += ns_since(t0);
  g->n_sync++;
}

void gl_grab_free(void* s, uint32_t grab) {
  Gl* g = st(s);
  // Only the bit is cleared; the pixels stay until another grab takes the slot. A handle out of
  // range is ignored.
  if (grab >= 1 && grab <= RQ_GL_GRABS) g->gb_used &= ~(1u << (grab - 1));
}

RqGpuVert* gl_vtx_alloc(void* s, uint32_t wanted, uint32_t* first, uint32_t* count) {
  Gl* g = st(s);
  if (!wanted || !first || !count) {
    rq_log("rq_gl: vertex request of %u - refused", wanted);
    if (count) *count = 0;
    return nullptr;
  }
  // The ring has four segments. Each is filled in turn, fenced when it is left, and entered again
  // only after its fence has passed.
  uint32_t seg_end = (g->ring_seg + 1) * RQ_GL_SEG_VERTS;
  // With too little room left, the segment is closed. Its fence marks the end of the commands
  // issued so far, among them the draws that read its vertices.
  if (seg_end - g->ring_pos < RQ_GL_SEG_SLACK) {
    g->ring_fence[g->ring_seg] = g->gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    g->ring_seg = (g->ring_seg + 1) & 3;
    // This fence dates from the last time the next segment was closed. Waiting for it ensures the
    // GPU no longer reads the vertices about to be overwritten; on the first round there is none.
    if (g->ring_fence[g->ring_seg]) {
      uint64_t t0 = rq_clock_ns();
      fence_wait(g, g->ring_fence[g->ring_seg]);
      g->ns_ring += ns_since(t0);
    }
    g->ring_pos = g->ring_seg * RQ_GL_SEG_VERTS;
    seg_end = g->ring_pos + RQ_GL_SEG_VERTS;
  }
  // The grant may be smaller than the request, so the caller must check count. The position does
  // not move here: rq_gl_ring_used moves it, and until then another request returns the same
  // place.
  const uint32_t left = seg_end - g->ring_pos;
  *first = g->ring_pos;
  *count = wanted < left ? wanted : left;
  return g->ring_map + g->ring_pos;
}

int32_t gl_summary(void* s, char* buffer, int32_t size) {
  Gl* g = st(s);
  RqText a(buffer, size);
  a.add("rq_gl waits: readback sync %.0f ms (%u, %u of the target being drawn), prefetch issue "
        "%.0f ms + fence %.0f ms (%u issued, %u hit, %u stale), ring %.0f ms\n",
        static_cast<double>(g->ns_sync) * 1e-6, g->n_sync, g->n_sync_drawn,
        static_cast<double>(g->ns_pf_issue) * 1e-6, static_cast<double>(g->ns_pf_fence) * 1e-6,
        g->n_pf_issued, g->n_pf_hit, g->n_pf_stale, static_cast<double>(g->ns_ring) * 1e-6);
  return a.pos;
}

}  // namespace

// --- internal operations -----------------------------------------------------------------------

void gl_fatal(const char* message, const char* detail) {
  // Standard output is flushed first so that earlier messages are not lost behind the error. The
  // function does not return, and its callers count on that: they go on to use the pointer or
  // program they have just checked.
  std::fflush(stdout);
  rq_log("rq_gl: %s%s%s", message, detail ? "\n" : "", detail ? detail : "");
  std::fflush(stderr);
  std::exit(YRBO_EXIT_GL_FATAL);
}

namespace {
// A shader or program that failed to build ends the run with its info log.
void check_built(GLuint obj, PFNGLGETSHADERIVPROC get, PFNGLGETSHADERINFOLOGPROC info, GLenum status,
                 const char* message) {
  // Shaders and programs have query functions of the same signature, so the caller passes the
  // matching pair and one check serves both.
  GLint ok = 0;
  get(obj, status, &ok);
  if (ok) return;
  char log[4097];  // up to 4,096 characters of log
  log[0] = 0;
  info(obj, sizeof log, nullptr, log);
  gl_fatal(message, log);
}
}  // namespace

GLuint rq_gl_program(Gl* g, const char* vertex, const char* fragment) {
  auto& gl = g->gl;
  GLuint p = gl.CreateProgram();
  const char* src[2] = {vertex, fragment};
  const GLenum kind[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
  for (int i = 0; i < 2; i++) {
    GLuint sh = gl.CreateShader(kind[i]);
    gl.ShaderSource(sh, 1, &src[i], nullptr);
    gl.CompileShader(sh);
    check_built(sh, gl.GetShaderiv, gl.GetShaderInfoLog, GL_COMPILE_STATUS, "shader compile failed:");
    gl.AttachShader(p, sh);
  }
  gl.LinkProgram(p);
  check_built(p, gl.GetProgramiv, gl.GetProgramInfoLog, GL_LINK_STATUS, "program link failed:");
  return p;
}

GLint rq_gl_uniform(Gl* g, GLuint prog, const char* name) {
  // Compares the address of the name, not its text. The same text at another address just takes a
  // second entry.
  for (int i = 0; i < g->ucount; i++)
    if (g->ucache[i].prog == prog && g->ucache[i].name == name) return g->ucache[i].loc;
  GLint loc = g->gl.GetUniformLocation(prog, name);
  // When the cache is full the location is still returned; it is then looked up again on each
  // call.
  if (g->ucount < RQ_GL_UCACHE) g->ucache[g->ucount++] = {prog, name, loc};
  return loc;
}

void rq_gl_use(Gl* g, GLuint prog) {
  if (g->cur_prog == prog) return;  // UINT32_MAX (unknown) is never a program
  g->gl.UseProgram(prog);
  g->cur_prog = prog;
}

void rq_gl_check_fbo(Gl* g) {
  if (g->gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    rq_log("rq_gl: incomplete fbo");
}

GLuint rq_gl_texture(Gl* g, GLenum format, int32_t width, int32_t height) {
  auto& gl = g->gl;
  GLuint tex = 0;
  gl.GenTextures(1, &tex);
  rq_gl_bind_texture(g, 0, tex);
  // Immutable storage with a single level: size and format are fixed, so a different size needs a
  // new texture. The texture is left bound to unit 0.
  gl.TexStorage2D(GL_TEXTURE_2D, 1, format, width, height);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return tex;
}

GLuint rq_gl_framebuffer(Gl* g, GLuint tex, int32_t depth) {
  auto& gl = g->gl;
  GLuint fbo = 0;
  gl.GenFramebuffers(1, &fbo);
  rq_gl_bind_fbo(g, GL_DRAW_FRAMEBUFFER, fbo);
  // A depth-only framebuffer has no colour output. DrawBuffers acts on the framebuffer bound just
  // above, which stays bound for drawing.
  GLenum buf = depth ? GL_NONE : GL_COLOR_ATTACHMENT0;
  gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0,
                          GL_TEXTURE_2D, tex, 0);
  gl.DrawBuffers(1, &buf);
  rq_gl_check_fbo(g);
  return fbo;
}

void rq_gl_forget_attached(Gl* g, GLuint tex) {
  // Both attachments are marked unknown even if only one matched, so neither can be mistaken for a
  // new texture that gets the same name.
  if (static_cast<int64_t>(tex) == g->att_color || static_cast<int64_t>(tex) == g->att_depth) {
    g->att_color = -1;
    g->att_depth = -1;
  }
  // A deleted texture is unbound from every unit; its name may come back for a new texture.
  for (int64_t& t : g->sh.tex)
    if (t == static_cast<int64_t>(tex)) t = 0;
}

void rq_gl_forget_framebuffer(Gl* g, GLuint fbo) {
  // GL itself falls back to framebuffer 0 when a bound one is deleted, and the shadow follows.
  if (g->sh.draw_fbo == static_cast<int64_t>(fbo)) g->sh.draw_fbo = 0;
  if (g->sh.read_fbo == static_cast<int64_t>(fbo)) g->sh.read_fbo = 0;
}

void rq_gl_bind_fbo(Gl* g, GLenum target, GLuint fbo) {
  const int64_t f = fbo;
  RqGlShadow& sh = g->sh;
  if (target == GL_FRAMEBUFFER) {
    if (sh.draw_fbo == f && sh.read_fbo == f) return;
    // If one half is already right, only the other is bound: with draw at 5 and read at 2, binding
    // 5 to both issues just the read binding, and only read_fbo is updated.
    if (sh.draw_fbo == f) target = GL_READ_FRAMEBUFFER;
    if (sh.read_fbo == f) target = GL_DRAW_FRAMEBUFFER;
  } else if ((target == GL_DRAW_FRAMEBUFFER ? sh.draw_fbo : sh.read_fbo) == f) {
    return;
  }
  g->gl.BindFramebuffer(target, fbo);
  if (target != GL_READ_FRAMEBUFFER) sh.draw_fbo = f;
  if (target != GL_DRAW_FRAMEBUFFER) sh.read_fbo = f;
}

void rq_gl_viewport(Gl* g, int32_t x, int32_t y, int32_t w, int32_t h) {
  RqGlShadow& sh = g->sh;
  const int32_t v[4] = {x, y, w, h};
  if (sh.viewport_known == 1 && std::memcmp(sh.viewport, v, sizeof v) == 0) return;
  g->gl.Viewport(x, y, w, h);
  std::memcpy(sh.viewport, v, sizeof v);
  sh.viewport_known = 1;
}

void rq_gl_scissor_off(Gl* g) {
  if (g->sh.scissor_on == 0) return;
  g->gl.Disable(GL_SCISSOR_TEST);
  g->sh.scissor_on = 0;
}

void rq_gl_scissor(Gl* g, int32_t x, int32_t y, int32_t w, int32_t h) {
  RqGlShadow& sh = g->sh;
  // The enable and the rectangle are tracked apart, so switching the scissor off and on again with
  // the same rectangle costs only the enable.
  if (sh.scissor_on != 1) {
    g->gl.Enable(GL_SCISSOR_TEST);
    sh.scissor_on = 1;
  }
  const int32_t v[4] = {x, y, w, h};
  if (sh.scissor_known == 1 && std::memcmp(sh.scissor, v, sizeof v) == 0) return;
  g->gl.Scissor(x, y, w, h);
  std::memcpy(sh.scissor, v, sizeof v);
  sh.scissor_known = 1;
}

void rq_gl_blend_off(Gl* g) {
  if (g->sh.blend_on == 0) return;
  g->gl.Disable(GL_BLEND);
  g->sh.blend_on = 0;
}

void rq_gl_blend_on(Gl* g, GLenum src, GLenum dst, GLenum eq) {
  RqGlShadow& sh = g->sh;
  if (sh.blend_on != 1) {
    g->gl.Enable(GL_BLEND);
    sh.blend_on = 1;
  }
  if (sh.blend_src != static_cast<int64_t>(src) || sh.blend_dst != static_cast<int64_t>(dst)) {
    // Only colour is blended. Alpha uses the factors one and zero with an add, so the source alpha
    // replaces the old one.
    g->gl.BlendFuncSeparate(src, dst, GL_ONE, GL_ZERO);
    sh.blend_src = src;
    sh.blend_dst = dst;
  }
  if (sh.blend_eq != static_cast<int64_t>(eq)) {
    g->gl.BlendEquationSeparate(eq, GL_FUNC_ADD);
    sh.blend_eq = eq;
  }
}

void rq_gl_depth_off(Gl* g) {
  if (g->sh.depth_on == 0) return;
  g->gl.Disable(GL_DEPTH_TEST);
  // With the test off, GL writes no depth either, whatever the depth mask says. The comparison
  // function is remembered for the next time the test is on.
  g->sh.depth_on = 0;
}

void rq_gl_depth(Gl* g, GLenum func) {
  RqGlShadow& sh = g->sh;
  if (sh.depth_on != 1) {
    g->gl.Enable(GL_DEPTH_TEST);
    sh.depth_on = 1;
  }
  if (sh.depth_func != static_cast<int64_t>(func)) {
    g->gl.DepthFunc(func);
    sh.depth_func = func;
  }
}

void rq_gl_masks(Gl* g, int32_t color, int32_t depth) {
  RqGlShadow& sh = g->sh;
  // Bits 0 to 3 are red, green, blue and alpha. A negative argument leaves that mask as it is, so
  // a colour pass passes -1 for depth and the reverse.
  if (color >= 0 && sh.color_mask != (color & 15)) {
    color &= 15;
    g->gl.ColorMask((color & 1) != 0, (color & 2) != 0, (color & 4) != 0, (color & 8) != 0);
    sh.color_mask = color;
  }
  if (depth >= 0 && sh.depth_mask != (depth ? 1 : 0)) {
    depth = depth ? 1 : 0;
    g->gl.DepthMask(depth ? GL_TRUE : GL_FALSE);
    sh.depth_mask = depth;
  }
}

void rq_gl_vao(Gl* g, GLuint vao) {
  if (g->sh.vao == static_cast<int64_t>(vao)) return;
  g->gl.BindVertexArray(vao);
  g->sh.vao = vao;
}

void rq_gl_array_buffer(Gl* g, GLuint buffer) {
  if (g->sh.array_buffer == static_cast<int64_t>(buffer)) return;
  g->gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
  g->sh.array_buffer = buffer;
}

void rq_gl_active(Gl* g, int32_t unit) {
  const int64_t a = GL_TEXTURE0 + unit;
  if (g->sh.active == a) return;
  g->gl.ActiveTexture(static_cast<GLenum>(a));
  g->sh.active = a;
}

void rq_gl_bind_texture(Gl* g, int32_t unit, GLuint tex) {
  // The unit is made active even when the texture is already bound, because callers go on with
  // calls such as TexSubImage2D that act on the active unit. Units from 2 up are not in the shadow
  // and are bound each time.
  rq_gl_active(g, unit);
  if (unit < 2 && g->sh.tex[unit] == static_cast<int64_t>(tex)) return;
  g->gl.BindTexture(GL_TEXTURE_2D, tex);
  if (unit < 2) g->sh.tex[unit] = tex;
}

void rq_gl_row_length(Gl* g, GLenum pname, int32_t value) {
  int32_t& v = pname == GL_PACK_ROW_LENGTH ? g->sh.pack_row : g->sh.unpack_row;
  if (v == value) return;
  g->gl.PixelStorei(pname, value);
  v = value;
}

void rq_gl_forget_state(Gl* g) {
  RqGlShadow& sh = g->sh;
  // No real value is -1, so each setter issues its call the next time it is used.
  sh.draw_fbo = sh.read_fbo = sh.vao = sh.array_buffer = sh.active = -1;
  sh.tex[0] = sh.tex[1] = -1;
  sh.pack_row = sh.unpack_row = -1;
  sh.viewport_known = sh.scissor_known = 0;
  sh.scissor_on = sh.blend_on = sh.depth_on = -1;
  sh.blend_src = sh.blend_dst = sh.blend_eq = sh.depth_func = -1;
  sh.color_mask = sh.depth_mask = -1;
  g->cur_prog = UINT32_MAX;
}

RqGlTarget* rq_gl_target(Gl* g, int32_t target) {
  // The one place where a handle is checked: a number out of range or a destroyed target gives
  // null, and callers refuse the request or do nothing.
  if (target < 1 || target > RQ_GL_TARGETS || !g->t[target - 1].tex) return nullptr;
  return &g->t[target - 1];
}

GLuint dl_resolve(Gl* g, int32_t target, int32_t first, int32_t end, int32_t width) {
  // The target is not checked again: both callers have already passed it through rq_gl_target.
  RqGlTarget* t = &g->t[target - 1];
  auto& gl = g->gl;
  const int32_t n = g->scale;
  // A colour target at scale 1 already has one texel per GS pixel, so it is read without a pass.
  // Otherwise the result lies at the same rows and columns of the resolve framebuffer, which is
  // left bound for drawing.
  if (t->kind == 0 && n == 1) return t->fbo;
  GLuint fbo = t->kind == 1 ? g->z_resolve_fbo : g->c_resolve_fbo;
  GLuint p = g->prog[t->kind == 1 ? RQ_GL_P_DEPTH_TO_INT : RQ_GL_P_COLOR_POINT];
  rq_gl_bind_fbo(g, GL_DRAW_FRAMEBUFFER, fbo);
  rq_gl_viewport(g, 0, 0, RQ_GL_AUX_W, RQ_GL_AUX_H);
  // Only the rows asked for are read: the rest of the resolve texture is left as it was.
  rq_gl_scissor(g, 0, first, width, end - first);
  rq_gl_depth_off(g);
  rq_gl_blend_off(g);
  rq_gl_masks(g, 15, -1);
  rq_gl_use(g, p);
  bind_src(g, p, t->tex);
  gl.Uniform1i(rq_gl_uniform(g, p, U_N), n);
  fullscreen(g);
  return fbo;
}

void pf_away(Gl* g, int32_t target) {
  RqGlTarget* t = rq_gl_target(g, target);
  if (!t) return;
  t->away++;
  // Issues only on the exact count learned by gl_target_download, so at most one prefetch goes out
  // between two downloads that reset the count.
  if (!t->dl_valid || t->away != t->away_before) return;
  auto& gl = g->gl;
  if (!t->pf_buf) {
    // Sized for the whole target at GS resolution, 4 bytes a pixel, so any later range fits. The
    // buffer stays mapped until the target is destroyed.
    const GLsizeiptr size = static_cast<GLsizeiptr>(t->width) * t->height * 4;
    const GLbitfield flags = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    gl.GenBuffers(1, &t->pf_buf);
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, t->pf_buf);
    gl.BufferStorage(GL_PIXEL_PACK_BUFFER, size, nullptr, flags | GL_CLIENT_STORAGE_BIT);
    t->pf_map = static_cast<uint8_t*>(gl.MapBufferRange(GL_PIXEL_PACK_BUFFER, 0, size, flags));
    if (!t->pf_map) gl_fatal("readback buffer mapping failed", nullptr);
  }
  // A prefetch nobody waited for is replaced: its fence would say nothing about the copy issued
  // below.
  if (t->pf_fence) {
    gl.DeleteSync(t->pf_fence);
    t->pf_fence = nullptr;
  }
  uint64_t t0 = rq_clock_ns();
  rq_gl_bind_fbo(g, GL_READ_FRAMEBUFFER, dl_resolve(g, target, t->dl_first, t->dl_end, t->dl_width));
  rq_gl_row_length(g, GL_PACK_ROW_LENGTH, 0);
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, t->pf_buf);
  const GLenum format = t->kind == 1 ? GL_RED_INTEGER : GL_RGBA;
  const GLenum type = t->kind == 1 ? GL_UNSIGNED_INT : GL_UNSIGNED_BYTE;
  // With a pack buffer bound, the null pointer is offset 0 into that buffer, and the call need not
  // wait for the GPU.
  gl.ReadPixels(0, t->dl_first, t->dl_width, t->dl_end - t->dl_first, format, type, nullptr);
  // If the buffer stayed bound, the later ReadPixels calls into client memory would take their
  // pointers as offsets into it.
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  t->pf_fence = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Submitted now, so that the copy runs while the frame goes on; the download that waits for
  // the fence finds it done.
  gl.Flush();
  g->ns_pf_issue += ns_since(t0);
  // Records which contents were copied; a later draw or upload raises the target's count and so
  // makes this copy stale.
  t->pf_draws = t->draws;
  t->pf_first = t->dl_first;
  t->pf_end = t->dl_end;
  t->pf_width = t->dl_width;
  t->pf_valid = 1;
  g->n_pf_issued++;
}

void rq_gl_ring_used(Gl* g, uint32_t end) {
  // The end is a vertex index in the whole ring. It is taken only if it does not go back and stays
  // within the current segment; otherwise the position is left alone.
  if (end >= g->ring_pos && end <= (g->ring_seg + 1) * RQ_GL_SEG_VERTS) g->ring_pos = end;
}

// Filled by position, so the order must match the fields of RqBackend. The last entry is the size
// of the state that these functions receive as their first argument.
const RqBackend rq_backend_gl = {
    gl_init,           gl_shutdown,        gl_enter,           gl_leave,
    gl_tex_create,     gl_tex_destroy,     gl_tex_update,      gl_target_create,
    gl_target_destroy, gl_target_upload,   gl_target_download, gl_target_copy,
    gl_target_snapshot, gl_vtx_alloc,      rq_gl_draw,         rq_gl_display,
    rq_gl_read_output, rq_gl_blit_output,  gl_summary,         gl_target_merge,
    gl_grab_take,      gl_grab_read,       gl_grab_free,       gl_target_region,
    sizeof(Gl),
};
