// The OpenGL 4.5 backend's drawing side: batches drawn through the GS pixel pipeline (texture
// function, TEXA and wrap modes, fog, alpha test with its fail modes, the blend equation computed
// in the shader on the destination pixel where the context can read it and else with dual-source
// blending, depth test and write masks), the display's two read circuits composed
// into the output picture, and that picture read back or blitted into the window.
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/rq/rq_batch.h"
#include "runtime/rq/rq_gl.h"

// Interpolation is without perspective, as the GS does; the flat colour is the last vertex's.
const char* const rq_gl_batch_vs = R"(#version 450 core
layout(location = 0) in vec2 a_xy;
layout(location = 1) in uint a_z;
layout(location = 2) in vec3 a_stq;
layout(location = 3) in vec4 a_col;
layout(location = 4) in float a_fog;
uniform vec4 u_ndc;
uniform uint u_zmax;
uniform int u_pt;  // point batches: the internal scale, else 0
noperspective out vec3 v_stq;
noperspective out vec4 v_col;
flat out vec4 v_flat;
noperspective out float v_fog;
void main() {
  gl_Position = vec4(a_xy * u_ndc.xy + u_ndc.zw, float(min(a_z, u_zmax)) / 4294967296.0, 1.0);
  gl_PointSize = 1.0;
  if (u_pt > 0) {
    // A point lights the one GS pixel it falls in, so at any scale it covers that pixel's whole
    // block of output pixels: a square of the scale's size on the block's centre.
    gl_Position.xy = (floor(a_xy + 255.0 / 512.0) + 0.5) * u_ndc.xy - 1.0;
    gl_PointSize = float(u_pt);
  }
  v_stq = a_stq;
  v_col = a_col;
  v_flat = a_col;
  v_fog = a_fog;
}
)";

// Colours are integers 0-255 throughout, with the GS's alpha scale (0x80 = 1.0).
const char* const rq_gl_batch_fs = R"(#version 450 core
noperspective in vec3 v_stq;
noperspective in vec4 v_col;
flat in vec4 v_flat;
noperspective in float v_fog;
uniform ivec4 u_tsz;   // 2^TW, 2^TH, texture width, height (GS texels)
uniform ivec4 u_reg;   // MINU, MAXU, MINV, MAXV
uniform sampler2D u_tex;
uniform vec3 u_fogc;
uniform float u_bias;
#ifndef RQ_FIXED
// A program made for one drawing state has these as constants instead (see state_program).
uniform ivec4 u_f0;    // TME, FST, IIP, FGE
uniform ivec4 u_f1;    // TFX, TCC, alpha mode, bilinear
uniform ivec4 u_wrap;  // WMS, WMT, anisotropic tap limit
uniform ivec4 u_texa;  // TA0, TA1, AEM
uniform ivec4 u_bl;    // C select, k mode, FBA, FIX
uniform ivec4 u_at;    // test on, ATST, AREF, discard when the test gives this
uniform int u_rs;      // texels per GS texel
uniform int u_snap;
uniform ivec4 u_abd;   // A, B, D selections (0 Cs, 1 Cd, 2 zero) for the exact blend
#endif
#ifdef RQ_FETCH
layout(location = 0) inout vec4 o_col;
#else
layout(location = 0, index = 0) out vec4 o_col;
layout(location = 0, index = 1) out vec4 o_f;
#endif

int q8(float v) { return int(clamp(floor(v + 0.5), 0.0, 255.0)); }

int wrap1(int c, int size, int mode, int lo, int hi) {
  if (mode == 0) return c & (size - 1);
  if (mode == 1) return clamp(c, 0, size - 1);
  if (mode == 2) return min(max(c, lo), hi);
  return (c & lo) | hi;
}

// The texel at GS texel c, sub-texel sub of a scaled texture, with TEXA applied.
ivec4 texel(ivec2 c, ivec2 sub) {
  c.x = wrap1(c.x, u_tsz.x, u_wrap.x, u_reg.x, u_reg.y);
  c.y = wrap1(c.y, u_tsz.y, u_wrap.y, u_reg.z, u_reg.w);
  c = clamp(c, ivec2(0), u_tsz.zw - 1);
  ivec4 t = ivec4(texelFetch(u_tex, c * u_rs + sub, 0) * 255.0 + 0.5);
  if (u_f1.z == 2 && t.a >= 128) {
    t.a = u_texa.y;
  } else if (u_f1.z != 0) {
    t.a = (u_texa.z != 0 && t.r + t.g + t.b == 0) ? 0 : u_texa.x;
  }
  return t;
}

// A texel addressed in texels of the (possibly scaled) texture.
ivec4 texel_scaled(ivec2 p) {
  ivec2 c = ivec2(floor((vec2(p) + 0.5) / float(u_rs)));
  return texel(c, p - c * u_rs);
}

ivec4 sample1(vec2 uv) {
  if (u_f1.w == 0) {
    vec2 q = uv + 1.0 / 1024.0;
    ivec2 sub = clamp(ivec2(floor(fract(q) * float(u_rs))), ivec2(0), ivec2(u_rs - 1));
    return texel(ivec2(floor(q)), sub);
  }
  vec2 p = uv * float(u_rs) - 0.5;
  vec2 b = floor(p + 1.0 / 1024.0);
  ivec2 w = clamp(ivec2((p - b) * 256.0), ivec2(0), ivec2(256));
  ivec2 i = ivec2(b);
  ivec4 top = (texel_scaled(i) * (256 - w.x) + texel_scaled(i + ivec2(1, 0)) * w.x) >> 8;
  ivec4 bot = (texel_scaled(i + ivec2(0, 1)) * (256 - w.x) + texel_scaled(i + ivec2(1, 1)) * w.x) >> 8;
  return (top * (256 - w.y) + bot * w.y) >> 8;
}

ivec4 sample_tex(vec2 uv) {
  vec2 dx = dFdx(uv), dy = dFdy(uv);
  if (u_wrap.z > 1) {
    float lx = length(dx), ly = length(dy);
    float longer = max(lx, ly), shorter = max(min(lx, ly), 1.0 / 64.0);
    if (longer > 1.0) {
      int n = min(int(ceil(longer / shorter)), u_wrap.z);
      vec2 axis = lx >= ly ? dx : dy;
      ivec4 sum = ivec4(0);
      for (int i = 0; i < n; i++) sum += sample1(uv + axis * ((float(i) + 0.5) / float(n) - 0.5));
      return (sum + n / 2) / n;
    }
  }
  return sample1(uv);
}

bool atest(int a) {
  int r = u_at.z;
  switch (u_at.y) {
    case 0: return false;
    case 1: return true;
    case 2: return a < r;
    case 3: return a <= r;
    case 4: return a == r;
    case 5: return a >= r;
    case 6: return a > r;
    default: return a != r;
  }
}

void main() {
  vec3 stq = v_stq;
  vec4 col = u_f0.z != 0 ? v_col : v_flat;
  float fog = v_fog;
  if (u_snap > 1) {
    // The value at the centre of the first output pixel of this fragment's snap x snap block.
    vec2 d = floor(gl_FragCoord.xy / float(u_snap)) * float(u_snap) + 0.5 - gl_FragCoord.xy;
    stq += dFdx(stq) * d.x + dFdy(stq) * d.y;
    col += dFdx(col) * d.x + dFdy(col) * d.y;
    fog += dFdx(fog) * d.x + dFdy(fog) * d.y;
  }
  ivec4 c = ivec4(q8(col.r), q8(col.g), q8(col.b), q8(col.a));
  if (u_f0.x != 0) {
    vec2 uv = u_f0.y != 0 ? stq.xy : stq.xy / stq.z * vec2(u_tsz.xy);
    ivec4 t = sample_tex(uv);
    ivec3 rgb = u_f1.x == 1 ? t.rgb : (t.rgb * c.rgb) >> 7;
    if (u_f1.x >= 2) rgb += c.a;
    int a = c.a;
    if (u_f1.y != 0) a = u_f1.x == 0 ? (t.a * c.a) >> 7 : (u_f1.x == 2 ? t.a + c.a : t.a);
    c = clamp(ivec4(rgb, a), 0, 255);
  }
  if (u_f0.w != 0) {
    int f = q8(fog);
    c.rgb = (f * c.rgb + (255 - f) * ivec3(u_fogc)) >> 8;
  }
  if (u_at.x != 0 && atest(c.a) == (u_at.w != 0)) discard;
#ifdef RQ_FETCH
  // The GS formula itself on the pixel under the fragment: ((A - B) x C >> 7) + D, clamped.
  ivec4 d = ivec4(round(o_col * 255.0));
  int cf = u_bl.x == 0 ? c.a : (u_bl.x == 1 ? d.a : u_bl.w);
  ivec3 sel[3] = ivec3[3](c.rgb, d.rgb, ivec3(0));
  ivec3 v = (((sel[u_abd.x] - sel[u_abd.y]) * cf) >> 7) + sel[u_abd.z];
  int oa = u_bl.z != 0 ? (c.a | 0x80) : c.a;
  o_col = vec4(vec3(clamp(v, 0, 255)), float(oa)) / 255.0;
#else
  float f = float(u_bl.x == 2 ? u_bl.w : c.a) / 128.0;
  float k = 0.0;
  if (u_bl.y == 1) k = 1.0;
  else if (u_bl.y == 2) k = f;
  else if (u_bl.y == 3) k = 1.0 + f;
  else if (u_bl.y == 4) k = max(1.0 - f, 0.0);
  int a = u_bl.z != 0 ? (c.a | 0x80) : c.a;
  o_col = vec4((vec3(c.rgb) * k + u_bias) / 255.0, float(a) / 255.0);
  o_f = vec4(f);
#endif
}
)";

// Per output pixel: the two read circuits merged over the background.
const char* const rq_gl_display_fs = R"(#version 450 core
uniform sampler2D u_t0;
uniform sampler2D u_t1;
uniform ivec2 u_c0;  // output offsets, GS pixels
uniform ivec2 u_c1;
uniform vec3 u_bg;
#ifndef RQ_FIXED
// A program made for one setting of the circuits has these as constants (see display_program).
uniform ivec4 u_s0;  // source x, y, pixel class, enabled
uniform ivec4 u_s1;
uniform ivec2 u_sc;  // texels per GS pixel of each source
uniform int u_n;
uniform ivec4 u_m;   // MMOD, SLBG, ALP
#endif
layout(location = 0) out vec4 o;

bool circuit(sampler2D t, ivec2 off, ivec4 s, int sc, out vec4 c) {
  c = vec4(0.0);
  ivec2 p = ivec2(gl_FragCoord.xy) - off * u_n;
  if (s.w == 0 || p.x < 0 || p.y < 0) return false;
  ivec2 q = clamp(p * sc / u_n + s.xy * sc, ivec2(0), textureSize(t, 0) - 1);
  c = texelFetch(t, q, 0);
  if (s.z == 1) c.a = 128.0 / 255.0;
  else if (s.z == 2) c.a = c.a >= 0.5 ? 1.0 : 0.0;
  return true;
}

void main() {
  vec4 c1, c2;
  bool h1 = circuit(u_t0, u_c0, u_s0, u_sc.x, c1);
  bool h2 = circuit(u_t1, u_c1, u_s1, u_sc.y, c2);
  bool en2 = u_s1.w != 0;
  vec3 r;
  if (h1) {
    float a = u_m.x != 0 ? float(min(u_m.z, 255)) / 255.0 : c1.a;
    vec3 under = (h2 && u_m.y == 0) ? c2.rgb : ((u_m.y != 0 || !en2) ? u_bg : vec3(0.0));
    r = (!en2 && u_m.y == 0) ? c1.rgb : c1.rgb * a + under * (1.0 - a);
  } else {
    r = h2 ? c2.rgb : u_bg;
  }
  o = vec4(r, 1.0);
}
)";

namespace {

Gl* st(void* s) { return static_cast<Gl*>(s); }

// Batch uniforms are set only when their value changes.
// Uniform u of the batch program in use: answers whether its value changes, and remembers it.
bool changed(Gl* g, int u, const void* v, size_t n) {
  const int p = g->bp;
  if (p >= 2 && g->state_loc[p - 2][u] < 0) return false;  // a constant in this program
  if (g->u_valid[p][u] && std::memcmp(g->u_val[p][u], v, n) == 0) return false;
  std::memcpy(g->u_val[p][u], v, n);
  g->u_valid[p][u] = 1;
  return true;
}

GLint loc(const Gl* g, int u) {
  if (g->bp >= 2) return g->state_loc[g->bp - 2][u];
  return g->bp ? g->fbu[u] : g->bu[u];
}

void u2i(Gl* g, int u, int32_t a, int32_t b) {
  const int32_t v[2] = {a, b};
  if (changed(g, u, v, sizeof v)) g->gl.Uniform2i(loc(g, u), a, b);
}
void u4i(Gl* g, int u, int32_t a, int32_t b, int32_t c, int32_t d) {
  const int32_t v[4] = {a, b, c, d};
  if (changed(g, u, v, sizeof v)) g->gl.Uniform4i(loc(g, u), a, b, c, d);
}
void u1i(Gl* g, int u, int32_t a) {
  if (changed(g, u, &a, sizeof a)) g->gl.Uniform1i(loc(g, u), a);
}
void u1ui(Gl* g, int u, uint32_t a) {
  if (changed(g, u, &a, sizeof a)) g->gl.Uniform1ui(loc(g, u), a);
}
void u1f(Gl* g, int u, float a) {
  if (changed(g, u, &a, sizeof a)) g->gl.Uniform1f(loc(g, u), a);
}
void u3f(Gl* g, int u, float a, float b, float c) {
  const float v[3] = {a, b, c};
  if (changed(g, u, v, sizeof v)) g->gl.Uniform3f(loc(g, u), a, b, c);
}
void u4f(Gl* g, int u, float a, float b, float c, float d) {
  const float v[4] = {a, b, c, d};
  if (changed(g, u, v, sizeof v)) g->gl.Uniform4f(loc(g, u), a, b, c, d);
}

int32_t i(uint32_t v) { return static_cast<int32_t>(v); }

// The switches of a batch's drawing state that the batch program branches on. A program made for
// one such state has them as constants: the compiler then drops every path the state does not
// take, and the fragments run only the rest, with the same arithmetic.
struct Switches {
  int32_t fetch;
  int32_t f0[4];    // TME, FST, IIP, FGE
  int32_t f1[4];    // TFX, TCC, alpha mode, bilinear (0 without TME)
  int32_t wrap[3];  // WMS, WMT, anisotropic tap limit (0 without TME)
  int32_t aem, rs;  // (0 without TME)
  int32_t bl[3];    // C select, k mode, FBA
  int32_t at[3];    // test on, ATST, discard when the test gives this
  int32_t snap;
  int32_t abd[3];   // fetch only
};

// Every field in a few bits: a state whose field does not fit has no program of its own.
bool switches_key(const Switches& w, uint64_t* key) {
  const int32_t v[] = {w.fetch, w.f0[0], w.f0[1], w.f0[2], w.f0[3], w.f1[0], w.f1[1], w.f1[2], w.f1[3],
                       w.wrap[0], w.wrap[1], w.wrap[2], w.aem, w.rs, w.bl[0], w.bl[1], w.bl[2],
                       w.at[0], w.at[1], w.at[2], w.snap, w.abd[0], w.abd[1], w.abd[2]};
  static const int k_bits[] = {1, 1, 1, 1, 1, 2, 1, 2, 1, 2, 2, 6, 1, 3, 2, 3, 1, 1, 3, 1, 4, 2, 2, 2};
  static_assert(sizeof k_bits / sizeof k_bits[0] == sizeof v / sizeof v[0], "a width per field");
  uint64_t k = 0;
  int shift = 0;
  for (size_t n = 0; n < sizeof v / sizeof v[0]; n++) {
    if (v[n] < 0 || v[n] >= (1 << k_bits[n])) return false;
    k |= static_cast<uint64_t>(v[n]) << shift;
    shift += k_bits[n];
  }
  *key = k | 1ull << 63;
  return true;
}

// The batch program for these switches: one made for them (made now on first use), else the
// general one. Sets g->bp and puts the program in use.
void use_batch_program(Gl* g, const Switches& w) {
  uint64_t key = 0;
  int32_t n = -1;
  if (switches_key(w, &key)) {
    uint32_t s = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & (RQ_GL_STATE_SLOTS - 1);
    for (;; s = (s + 1) & (RQ_GL_STATE_SLOTS - 1)) {
      const int32_t e = g->state_slot[s] - 1;
      if (e >= 0 && g->state_key[e] == key) {
        n = e;
        break;
      }
      if (e < 0) {
        if (g->nstate < RQ_GL_STATE_PROGS) {
          n = g->nstate++;
          g->state_slot[s] = static_cast<int16_t>(n + 1);
          g->state_key[n] = key;
          char head[1024];
          std::snprintf(head, sizeof head,
                        "#version 450 core\n%s#define RQ_FIXED 1\n"
                        "const ivec4 u_f0 = ivec4(%d, %d, %d, %d);\n"
                        "const ivec4 u_f1 = ivec4(%d, %d, %d, %d);\n"
                        "const ivec4 u_wrap = ivec4(%d, %d, %d, 0);\n"
                        "uniform ivec2 u_ta;\n#define u_texa ivec4(u_ta, %d, 0)\n"
                        "uniform int u_fix;\n#define u_bl ivec4(%d, %d, %d, u_fix)\n"
                        "uniform int u_aref;\n#define u_at ivec4(%d, %d, u_aref, %d)\n"
                        "const int u_rs = %d;\nconst int u_snap = %d;\n"
                        "const ivec4 u_abd = ivec4(%d, %d, %d, 0);\n",
                        w.fetch ? "#extension GL_EXT_shader_framebuffer_fetch : require\n#define RQ_FETCH 1\n"
                                : "",
                        w.f0[0], w.f0[1], w.f0[2], w.f0[3], w.f1[0], w.f1[1], w.f1[2], w.f1[3], w.wrap[0],
                        w.wrap[1], w.wrap[2], w.aem, w.bl[0], w.bl[1], w.bl[2], w.at[0], w.at[1], w.at[2],
                        w.rs, w.snap, w.abd[0], w.abd[1], w.abd[2]);
          const std::string fs = std::string(head) + (std::strchr(rq_gl_batch_fs, '\n') + 1);
          const GLuint p = rq_gl_program(g, rq_gl_batch_vs, fs.c_str());
          g->state_prog[n] = p;
          for (int u = 0; u < RQ_GL_NBATCH_U; u++)
            g->state_loc[n][u] = g->gl.GetUniformLocation(p, rq_gl_batch_uniform_names[u]);
          rq_gl_use(g, p);
          g->gl.Uniform1i(g->state_loc[n][RQ_GL_U_TEX], 0);
        }
        break;
      }
    }
  }
  if (n >= 0) {
    g->bp = 2 + n;
    rq_gl_use(g, g->state_prog[n]);
  } else {
    g->bp = w.fetch;
    rq_gl_use(g, w.fetch ? g->fetch_prog : g->prog[RQ_GL_P_BATCH]);
  }
}

// Attaches a texture (0 = none) to the draw framebuffer unless it already is.
void attach(Gl* g, int64_t& cache, GLenum point, GLuint tex) {
  if (cache == static_cast<int64_t>(tex)) return;
  g->gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, point, GL_TEXTURE_2D, tex, 0);
  if (point == GL_COLOR_ATTACHMENT0) {
    const GLenum buf = tex ? GL_COLOR_ATTACHMENT0 : GL_NONE;
    g->gl.DrawBuffers(1, &buf);
  }
  cache = tex;
}

// Replaces a square RGBA8 texture and its framebuffer by one of the given side.
void remake_square(Gl* g, GLuint& tex, GLuint& fbo, int32_t& size, int32_t side) {
  if (tex) {
    rq_gl_forget_attached(g, tex);
    rq_gl_forget_framebuffer(g, fbo);
    g->gl.DeleteTextures(1, &tex);
    g->gl.DeleteFramebuffers(1, &fbo);
  }
  tex = rq_gl_texture(g, GL_RGBA8, side, side);
  fbo = rq_gl_framebuffer(g, tex, 0);
  size = side;
}

}  // namespace

void rq_gl_blend(const RqBatch* b, RqGlBlend* out) {
  // Selectors: A, B, D 0 Cs, 1 Cd, 2 zero (3 reads as zero); C 0 As, 1 Ad, 2 and 3 FIX.
  const uint32_t A = b->a > 2 ? 2 : b->a, B = b->b > 2 ? 2 : b->b, D = b->d > 2 ? 2 : b->d;
  const uint32_t C = b->c > 2 ? 2 : b->c;
  *out = RqGlBlend{0, GL_ONE, GL_ZERO, GL_FUNC_ADD, 1, 0.0f, C, 0};
  if (!b->abe || (A == B && D == 0)) return;  // Cs
  if (A == B && D == 2) {                     // black
    out->kmode = 0;
    return;
  }
  out->on = 1;
  if (A == B) {  // D = Cd: (A - B) x C is zero, the colour stays as it is
    out->kmode = 0;
    out->dst = GL_ONE;
    return;
  }
  const bool a_cs = A == 0, b_cs = B == 0, a_cd = A == 1, b_cd = B == 1;
  if (D == 0)
    out->kmode = a_cs ? 3 : (b_cs ? 4 : 1);
  else
    out->kmode = (a_cs || b_cs) ? 2 : 0;
  GLenum factor = GL_SRC1_ALPHA, one_minus = GL_ONE_MINUS_SRC1_ALPHA;
  if (C == 1) {
    factor = GL_DST_ALPHA;
    one_minus = GL_ONE_MINUS_DST_ALPHA;
    out->warn |= RQ_GL_WARN_AD;
  }
  if (D == 1) {
    out->dst = b_cd ? one_minus : GL_ONE;
    if (a_cd) out->warn |= RQ_GL_WARN_CD;
  } else {
    out->dst = (a_cd || b_cd) ? factor : GL_ZERO;
  }
  if (b_cs && D != 0)
    out->eq = GL_FUNC_REVERSE_SUBTRACT;
  else if (b_cd && D != 1)
    out->eq = GL_FUNC_SUBTRACT;
  if (a_cs || b_cs) out->bias = out->eq == GL_FUNC_REVERSE_SUBTRACT ? 0.499f : -0.499f;
  if (C == 1 && out->kmode == 2) {
    // Cs x Ad: the source side takes the same destination alpha as the destination side.
    out->src = GL_DST_ALPHA;
    out->kmode = 1;
    out->bias = 0.0f;
  }
}

void rq_gl_draw(void* s, const RqBatch* b) {
  Gl* g = st(s);
  auto& gl = g->gl;
  RqGlTarget* ct = b->color ? rq_gl_target(g, b->color) : nullptr;
  RqGlTarget* dt = b->depth ? rq_gl_target(g, b->depth) : nullptr;
  if ((b->color && (!ct || ct->kind != 0)) || (b->depth && (!dt || dt->kind != 1)) ||
      (!ct && !dt) || b->width < 1 || b->height < 1 || b->prim > RQ_PRIM_TRIANGLES ||
      b->first >= RQ_GL_RING_VERTS || b->count > RQ_GL_RING_VERTS - b->first) {
    rq_log("rq_gl: draw into targets %d/%d, vertices %u+%u - refused", b->color, b->depth, b->first,
           b->count);
    return;
  }
  // 1. Targets that drawing leaves start their readback prefetch.
  if (b->color != g->last_color || b->depth != g->last_depth) {
    const int32_t old[2] = {g->last_color, g->last_depth};
    for (int32_t t : old)
      if (t && t != b->color && t != b->depth) pf_away(g, t);
    g->last_color = b->color;
    g->last_depth = b->depth;
  }
  if (ct) ct->draws++;
  if (dt) dt->draws++;

  // 2. Framebuffer. Every state below goes through the shadow, so a batch whose state equals the
  // last one's costs its draw calls alone.
  rq_gl_bind_fbo(g, GL_DRAW_FRAMEBUFFER, g->draw_fbo);
  attach(g, g->att_color, GL_COLOR_ATTACHMENT0, ct ? ct->tex : 0);
  attach(g, g->att_depth, GL_DEPTH_ATTACHMENT, dt ? dt->tex : 0);

  // 3. Viewport and scissor.
  const int32_t n = g->scale;
  rq_gl_viewport(g, 0, 0, b->width * n, b->height * n);
  const int32_t sw = b->scax1 - b->scax0 + 1, sh = b->scay1 - b->scay0 + 1;
  rq_gl_scissor(g, b->scax0 * n, b->scay0 * n, (sw > 0 ? sw : 0) * n, (sh > 0 ? sh : 0) * n);

  // 4. Blending. A blend that reads the destination is done in the shader where it can be, and
  // the fixed-function stage is then off.
  RqGlBlend bl;
  rq_gl_blend(b, &bl);
  const int32_t fetch = bl.on && ct && g->fetch ? 1 : 0;
  if (fetch) {
    rq_gl_blend_off(g);
  } else if (bl.on) {
    rq_gl_blend_on(g, bl.src, bl.dst, bl.eq);
    if ((bl.warn & RQ_GL_WARN_AD) && g->warn_ad++ == 0)
      rq_log("rq_gl: blend with Ad as factor approximated (Ad/255 instead of Ad/128)");
    if ((bl.warn & RQ_GL_WARN_CD) && g->warn_cd++ == 0) rq_log("rq_gl: blend Cd*(1+f) approximated");
  } else {
    rq_gl_blend_off(g);
  }

  // 5. Depth.
  bool zwrite = false;
  if (dt) {
    static const GLenum k_func[4] = {GL_NEVER, GL_ALWAYS, GL_GEQUAL, GL_GREATER};
    rq_gl_depth(g, k_func[b->ztst & 3]);
    zwrite = b->zmsk == 0;
  } else {
    rq_gl_depth_off(g);
  }

  // 6. Vertices.
  rq_gl_vao(g, g->vao);
  rq_gl_ring_used(g, b->first + b->count);

  // 7. The drawing state's switches (what the batch program branches on).
  Switches w{};
  w.fetch = fetch;
  w.f0[0] = i(b->tme);
  w.f0[1] = i(b->fst);
  w.f0[2] = i(b->iip);
  w.f0[3] = i(b->fge);
  GLuint tex = 0;
  if (b->tme) {
    tex = b->tex;
    if (b->live) {
      RqGlTarget* src = rq_gl_target(g, i(b->tex));
      tex = src ? src->tex : 0;
    }
    w.f1[0] = i(b->tfx);
    w.f1[1] = i(b->tcc);
    w.f1[2] = i(b->amode);
    w.f1[3] = i(b->bilinear);
    w.wrap[0] = i(b->wms);
    w.wrap[1] = i(b->wmt);
    w.wrap[2] = i(b->sample);
    w.aem = i(b->aem);
    w.rs = b->texel_scale ? i(b->texel_scale) : 1;
  }
  w.bl[0] = i(bl.csel);
  w.bl[1] = fetch ? 0 : bl.kmode;  // the exact blend has no k
  w.bl[2] = i(b->fba);
  w.snap = b->scale_kind > 1 ? i(b->scale_kind) : 0;
  if (fetch) {
    w.abd[0] = i(b->a > 2 ? 2 : b->a);
    w.abd[1] = i(b->b > 2 ? 2 : b->b);
    w.abd[2] = i(b->d > 2 ? 2 : b->d);
  }

  // 8. Passes: 0 without the alpha test, 1 the pixels that pass it, 2 those that fail it. Each
  // pass draws with the program for its switches and sets the uniforms that program reads.
  int kinds[2], npass = 0;
  if (!b->ate) {
    kinds[npass++] = 0;
  } else {
    if (b->atst != 0) kinds[npass++] = 1;
    if (b->afail != 0) kinds[npass++] = 2;
  }
  const int32_t n_pt = b->prim == RQ_PRIM_POINTS ? n : 0;
  const float w_f = static_cast<float>(b->width), h_f = static_cast<float>(b->height);
  const float half = 2.0f * (255.0f / 512.0f) / static_cast<float>(n);
  static const GLenum k_mode[3] = {GL_POINTS, GL_LINES, GL_TRIANGLES};
  for (int p = 0; p < npass; p++) {
    const int kind = kinds[p];
    w.at[0] = kind != 0;
    w.at[1] = kind != 0 ? i(b->atst) : 0;
    w.at[2] = kind != 0 ? kind != 1 : 0;
    use_batch_program(g, w);
    u4f(g, RQ_GL_U_NDC, 2.0f / w_f, 2.0f / h_f, half / w_f - 1.0f, half / h_f - 1.0f);
    u1ui(g, RQ_GL_U_ZMAX, b->zmax);
    u1i(g, RQ_GL_U_PT, n_pt);
    u1i(g, RQ_GL_U_SNAP, i(b->scale_kind));
    u4i(g, RQ_GL_U_F0, w.f0[0], w.f0[1], w.f0[2], w.f0[3]);
    if (b->tme) {
      u4i(g, RQ_GL_U_F1, w.f1[0], w.f1[1], w.f1[2], w.f1[3]);
      u4i(g, RQ_GL_U_TSZ, i(b->tw), i(b->th), i(b->tex_w), i(b->tex_h));
      u4i(g, RQ_GL_U_WRAP, w.wrap[0], w.wrap[1], w.wrap[2], 0);
      u4i(g, RQ_GL_U_REG, i(b->minu), i(b->maxu), i(b->minv), i(b->maxv));
      u4i(g, RQ_GL_U_TEXA, i(b->ta0), i(b->ta1), w.aem, 0);
      u2i(g, RQ_GL_U_TA, i(b->ta0), i(b->ta1));
      u1i(g, RQ_GL_U_RS, w.rs);
      rq_gl_bind_texture(g, 0, tex);
    }
    u3f(g, RQ_GL_U_FOGC, static_cast<float>(b->fogcol & 0xFF), static_cast<float>((b->fogcol >> 8) & 0xFF),
        static_cast<float>((b->fogcol >> 16) & 0xFF));
    if (fetch)
      u4i(g, RQ_GL_U_ABD, w.abd[0], w.abd[1], w.abd[2], 0);
    else
      u1f(g, RQ_GL_U_BIAS, bl.bias);
    u4i(g, RQ_GL_U_BL, i(bl.csel), bl.kmode, i(b->fba), i(b->fix));
    u1i(g, RQ_GL_U_FIX, i(b->fix));
    u4i(g, RQ_GL_U_AT, kind != 0, i(b->atst), i(b->aref), kind != 1);
    u1i(g, RQ_GL_U_AREF, i(b->aref));

    int32_t mask = (b->wr != 0) | (b->wg != 0) << 1 | (b->wb != 0) << 2 | (b->wa != 0) << 3;
    bool z = zwrite;
    if (kind == 2) {
      if (b->afail == 1) {
        z = false;
      } else if (b->afail == 2) {
        mask = 0;
      } else {
        mask &= 7;
        z = false;
      }
    }
    rq_gl_masks(g, mask, z);
    gl.DrawArrays(k_mode[b->prim], static_cast<GLint>(b->first), static_cast<GLsizei>(b->count));
  }
  // The write masks stay as the batch left them: the next batch sets what it needs, and leave
  // puts back what the host relies on.
}

namespace {

// Names of the display program's uniforms (matched by the identity of their text).
const char* const U_T[2] = {"u_t0", "u_t1"};
const char* const U_C[2] = {"u_c0", "u_c1"};
const char* const U_S[2] = {"u_s0", "u_s1"};
const char* const U_SC = "u_sc";
const char* const U_N = "u_n";
const char* const U_BG = "u_bg";
const char* const U_M = "u_m";

// Uniforms of a display program made for one setting of the circuits.
enum { DU_T0, DU_T1, DU_C0, DU_C1, DU_O0, DU_O1, DU_BG, DU_ALP };
const char* const k_display_u[RQ_GL_DISPLAY_U] = {"u_t0", "u_t1", "u_c0", "u_c1",
                                                  "u_o0", "u_o1", "u_bg", "u_alp"};

// The display program for the circuits' switches (enabled, pixel class), the merge switches
// (MMOD, SLBG) and the scales, made on first use; -1 where a value does not fit its key, and the
// general program draws.
int32_t display_program(Gl* g, const int32_t on[2], const int32_t cls[2], int32_t mmod, int32_t slbg,
                        const int32_t sc[2], int32_t n) {
  const int32_t v[] = {on[0], cls[0], on[1], cls[1], mmod, slbg, sc[0], sc[1], n};
  static const int k_bits[] = {1, 2, 1, 2, 1, 1, 3, 3, 3};
  uint32_t key = 1u << 31;
  int shift = 0;
  for (size_t k = 0; k < sizeof v / sizeof v[0]; k++) {
    if (v[k] < 0 || v[k] >= (1 << k_bits[k])) return -1;
    key |= static_cast<uint32_t>(v[k]) << shift;
    shift += k_bits[k];
  }
  for (int32_t k = 0; k < g->ndisplay; k++)
    if (g->display_key[k] == key) return k;
  if (g->ndisplay >= RQ_GL_DISPLAY_PROGS) return -1;
  char head[512];
  std::snprintf(head, sizeof head,
                "#version 450 core\n#define RQ_FIXED 1\n"
                "uniform ivec2 u_o0;\n#define u_s0 ivec4(u_o0, %d, %d)\n"
                "uniform ivec2 u_o1;\n#define u_s1 ivec4(u_o1, %d, %d)\n"
                "const ivec2 u_sc = ivec2(%d, %d);\nconst int u_n = %d;\n"
                "uniform int u_alp;\n#define u_m ivec4(%d, %d, u_alp, 0)\n",
                cls[0], on[0], cls[1], on[1], sc[0], sc[1], n, mmod, slbg);
  const std::string fs = std::string(head) + (std::strchr(rq_gl_display_fs, '\n') + 1);
  const int32_t k = g->ndisplay++;
  g->display_key[k] = key;
  g->display_prog[k] = rq_gl_program(g, rq_gl_fullscreen_vs, fs.c_str());
  for (int u = 0; u < RQ_GL_DISPLAY_U; u++)
    g->display_loc[k][u] = g->gl.GetUniformLocation(g->display_prog[k], k_display_u[u]);
  return k;
}

}  // namespace

int32_t rq_gl_display(void* s, const RqDisplayIn* in, int32_t* width, int32_t* height) {
  Gl* g = st(s);
  auto& gl = g->gl;
  const int32_t n = g->scale;
  if (in->width < 1 || in->height < 1 || in->width > RQ_GL_AUX_W || in->height > RQ_GL_AUX_W) {
    rq_log("rq_gl: display picture %dx%d - refused", in->width, in->height);
    return 0;
  }
  int32_t w = in->width * n, h = in->height * n;
  if (g->out_size < w || g->out_size < h) {
    int32_t side = 1024 * n;
    while (side < w || side < h) side *= 2;
    remake_square(g, g->out_tex, g->out_fbo, g->out_size, side);
  }
  int32_t sc[2] = {1, 1}, sx[2] = {0, 0}, sy[2] = {0, 0}, on[2] = {0, 0}, cls[2];
  for (int c = 1; c >= 0; c--) {  // unit 0 last, so it stays the active one
    const RqDisplayCircuit& rc = in->circuit[c];
    RqGlTarget* t = in->enabled[c] && rc.target ? rq_gl_target(g, rc.target) : nullptr;
    const bool pixels = in->enabled[c] && !rc.target && rc.pixels && rc.width > 0 && rc.height > 0;
    cls[c] = rc.cls;
    if (t && t->kind == 0) {
      rq_gl_bind_texture(g, c, t->tex);
      sx[c] = rc.sx;
      sy[c] = rc.sy;
      sc[c] = n;
      on[c] = 1;
    } else {
      rq_gl_bind_texture(g, c, g->disp_stage[c]);
      if (pixels) {
        const int32_t pw = rc.width < RQ_GL_AUX_W ? rc.width : RQ_GL_AUX_W;
        const int32_t ph = rc.height < RQ_GL_AUX_H ? rc.height : RQ_GL_AUX_H;
        rq_gl_row_length(g, GL_UNPACK_ROW_LENGTH, pw != rc.width ? rc.width : 0);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, rc.pixels);
        on[c] = 1;
      }
    }
  }
  const uint32_t bg = static_cast<uint32_t>(in->bgcolor);
  const float bg_r = static_cast<float>(bg & 0xFF) / 255.0f, bg_g = static_cast<float>((bg >> 8) & 0xFF) / 255.0f,
              bg_b = static_cast<float>((bg >> 16) & 0xFF) / 255.0f;
  const int32_t fixed = display_program(g, on, cls, in->mmod, in->slbg, sc, n);
  if (fixed >= 0) {
    const GLint* l = g->display_loc[fixed];
    rq_gl_use(g, g->display_prog[fixed]);
    for (int c = 0; c < 2; c++) {
      gl.Uniform1i(l[DU_T0 + c], c);
      gl.Uniform2i(l[DU_C0 + c], in->circuit[c].ox, in->circuit[c].oy);
      gl.Uniform2i(l[DU_O0 + c], sx[c], sy[c]);
    }
    gl.Uniform3f(l[DU_BG], bg_r, bg_g, bg_b);
    gl.Uniform1i(l[DU_ALP], in->alp);
  } else {
    const GLuint p = g->prog[RQ_GL_P_DISPLAY];
    rq_gl_use(g, p);
    for (int c = 0; c < 2; c++) {
      gl.Uniform1i(rq_gl_uniform(g, p, U_T[c]), c);
      gl.Uniform2i(rq_gl_uniform(g, p, U_C[c]), in->circuit[c].ox, in->circuit[c].oy);
      gl.Uniform4i(rq_gl_uniform(g, p, U_S[c]), sx[c], sy[c], cls[c], on[c]);
    }
    gl.Uniform2i(rq_gl_uniform(g, p, U_SC), sc[0], sc[1]);
    gl.Uniform1i(rq_gl_uniform(g, p, U_N), n);
    gl.Uniform3f(rq_gl_uniform(g, p, U_BG), bg_r, bg_g, bg_b);
    gl.Uniform4i(rq_gl_uniform(g, p, U_M), in->mmod, in->slbg, in->alp, 0);
  }

  rq_gl_bind_fbo(g, GL_DRAW_FRAMEBUFFER, g->out_fbo);
  rq_gl_viewport(g, 0, 0, w, h);
  rq_gl_scissor_off(g);
  rq_gl_depth_off(g);
  rq_gl_blend_off(g);
  rq_gl_masks(g, 15, -1);
  rq_gl_vao(g, g->vao);
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
  g->read_fbo = g->out_fbo;

  if (g->sample == 2) {
    w /= 2;
    h /= 2;
    if (g->half_size < w || g->half_size < h)
      remake_square(g, g->half_tex, g->half_fbo, g->half_size, g->out_size / 2);
    rq_gl_bind_fbo(g, GL_READ_FRAMEBUFFER, g->out_fbo);
    rq_gl_bind_fbo(g, GL_DRAW_FRAMEBUFFER, g->half_fbo);
    gl.BlitFramebuffer(0, 0, w * 2, h * 2, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    g->read_fbo = g->half_fbo;
  }
  g->out_w = w;
  g->out_h = h;
  *width = w;
  *height = h;
  return 1;
}

void rq_gl_read_output(void* s, uint32_t* pixels, int32_t width, int32_t height, int32_t row) {
  Gl* g = st(s);
  if (!g->read_fbo || !pixels || width < 1 || height < 1 || row < width) return;
  rq_gl_bind_fbo(g, GL_READ_FRAMEBUFFER, g->read_fbo);
  rq_gl_row_length(g, GL_PACK_ROW_LENGTH, row != width ? row : 0);
  g->gl.ReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
}

void rq_gl_blit_output(void* s, int32_t pic_w, int32_t pic_h, int32_t x, int32_t y, int32_t w,
                       int32_t h, int32_t win_w, int32_t win_h, int32_t nearest) {
  Gl* g = st(s);
  if (!g->read_fbo) return;
  auto& gl = g->gl;
  rq_gl_bind_fbo(g, GL_READ_FRAMEBUFFER, g->read_fbo);
  rq_gl_bind_fbo(g, GL_DRAW_FRAMEBUFFER, g->host.framebuffer);
  rq_gl_scissor_off(g);
  rq_gl_masks(g, 15, -1);
  if (x != 0 || y != 0 || w != win_w || h != win_h) {
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  // The picture's top row (GS row 0, stored lowest) lands at the rectangle's top.
  gl.BlitFramebuffer(0, 0, pic_w, pic_h, x, win_h - y, x + w, win_h - y - h, GL_COLOR_BUFFER_BIT,
                     nearest ? GL_NEAREST : GL_LINEAR);
}
