// The vertex loops of mmodel, written once over a lane type V (four lanes with SSE2, eight with
// AVX2). Included by one source file per instruction set, each time inside
// an anonymous namespace, so that each copy is compiled for its own instruction set and none
// leaks to the other. V gives F (floats) and I (integers) of N lanes and the operations used
// below.
//
// A group of N vertices reads its inputs before it writes its outputs, after the groups before it
// have written theirs. That is the vertex-by-vertex order of the program unless an output of a
// vertex lands on an input of a later vertex of the same group: in the main pass the output of
// vertex v reaches the input of vertex (3v + 266) / 4 at the earliest, in the light pass the
// colour of v the position of (3v + 270) / 4, so N lanes keep the order while every vertex is
// below 266 - 4 (N - 1): 254 for 4 lanes, 238 for 8 (mm_batch picks the lanes).
//
// The steps run as plain IEEE operations on operands that went through vf. If vf would have
// changed a result, the plain run meets an infinity or a denormal and raises the overflow,
// underflow or denormal-operand flag (or invalid or divide by zero further on); such a group is
// redone with vf on every step, before anything is stored. Results that are stored without
// further arithmetic (S, T, Q) go through vf in any case, since an exact denormal raises nothing.

constexpr uint32_t kMask = RQ_VU1_QW - 1;
constexpr unsigned kIrregular = 0x1F;  // MXCSR: invalid, denormal, divide by zero, overflow,
                                       // underflow

template <class V>
inline typename V::F vf(typename V::F x) {
  return V::vf(x);
}

template <class V, bool Exact>
struct St {
  using F = typename V::F;
  static F fix(F x) {
    if constexpr (Exact) return vf<V>(x);
    else return x;
  }
  static F mul(F a, F b) { return fix(V::mul(a, b)); }
  static F madd(F a, F b, F c) { return fix(V::add(V::mul(a, b), c)); }
  static F add(F a, F b) { return fix(V::add(a, b)); }
  static F sub(F a, F b) { return fix(V::sub(a, b)); }
  static F rcp(F w) {
    const F zero = V::cmpeq(w, V::set1(0.0f));
    const F one = V::set1(1.0f);
    const F q = fix(V::div(one, V::or_(V::andnot(zero, w), V::and_(zero, one))));
    const F big = V::or_(V::and_(w, V::bits(vu::kSign)), V::bits(vu::kMax));
    return V::or_(V::andnot(zero, q), V::and_(zero, big));
  }
};

template <class V>
inline typename V::F min255(typename V::F x) { return V::min(x, V::set1(255.0f)); }
template <class V>
inline typename V::F max0(typename V::F x) { return V::max(x, V::set1(0.0f)); }
template <class V>
inline typename V::F splat(float x) { return V::set1(vu::vf(x)); }

// Float to integer for the GS, saturating and truncating, without raising the invalid flag.
template <class V>
inline typename V::I ftoi(typename V::F v) {
  const typename V::F hi = V::cmpge(v, V::set1(2147483648.0f));
  const typename V::I i =
      V::cvtt(V::min(V::max(v, V::set1(-2147483648.0f)), V::set1(2147483520.0f)));
  return V::ior(V::iandnot(V::icast(hi), i), V::iand(V::icast(hi), V::iset1(0x7FFFFFFF)));
}

// The same for values at most 255 (colours): only the lower limit can be reached.
template <class V>
inline typename V::I ftoi255(typename V::F v) {
  return V::cvtt(V::max(v, V::set1(-2147483648.0f)));
}

// MXCSR once the given values exist: pinning them keeps the compiler from moving any of the
// work past the read (both are volatile, so they stay in order).
template <class V, class... F>
inline unsigned flags_after(F&... values) {
  (V::pin(values), ...);
  return _mm_getcsr();
}

inline float* vreg(RqVu1Ctx* c, int n) { return c->regs->vf[n]; }

template <class V>
struct Regs {
  using F = typename V::F;
  F m[4][4];    // VF08-VF11: row, component
  F l[3][3];    // VF12-VF14: row, component
  F col[3][3];  // VF15-VF17: light, component
  F amb[3];     // VF18
  F fog_base, fog_scale, s_off, t_off, a_scale, cx, cy;
  F g, ng;      // guard band limit as stored, and its negation

  explicit Regs(RqVu1Ctx* c) {
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) m[i][j] = splat<V>(vreg(c, 8 + i)[j]);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        l[i][j] = splat<V>(vreg(c, 12 + i)[j]);
        col[i][j] = splat<V>(vreg(c, 15 + i)[j]);
      }
    for (int j = 0; j < 3; j++) amb[j] = splat<V>(vreg(c, 18)[j]);
    fog_base = splat<V>(vreg(c, 3)[2]);
    fog_scale = splat<V>(vreg(c, 3)[3]);
    s_off = splat<V>(vreg(c, 4)[0]);
    t_off = splat<V>(vreg(c, 4)[1]);
    a_scale = splat<V>(vreg(c, 5)[2]);
    cx = splat<V>(vreg(c, 6)[0]);
    cy = splat<V>(vreg(c, 6)[1]);
    g = V::set1(vreg(c, 7)[3]);
    ng = V::xor_(g, V::bits(vu::kSign));
  }
};

// Quadword pointers of a group's vertices: `first` + `stride` x vertex, spare lanes repeating
// the last vertex.
template <class V>
inline void group_ptrs(RqQw* mem, uint32_t v0, uint32_t n, uint32_t first, uint32_t stride,
                       uint32_t offset, RqQw* p[V::N]) {
  for (uint32_t j = 0; j < V::N; j++) {
    const uint32_t v = v0 + (j < n ? j : n - 1);
    p[j] = &mem[(first + stride * v + offset) & kMask];
  }
}

// One point light: model-space position, attenuation factor, colour.
template <class V>
struct Light {
  typename V::F x, y, z, w, c[3];
  Light() = default;
  Light(const RqQw* mem, int32_t k) {
    const RqQw& pos = mem[74 + k];
    const RqQw& col = mem[78 + k];
    x = splat<V>(vu::f(pos, 0)), y = splat<V>(vu::f(pos, 1)), z = splat<V>(vu::f(pos, 2));
    w = splat<V>(vu::f(pos, 3));
    for (int i = 0; i < 3; i++) c[i] = splat<V>(vu::f(col, i));
  }
};

// o may be cur: each component is read before it is written.
template <class V, bool Exact>
inline void light_terms(const Light<V>& L, const typename V::F p[3], const typename V::F cur[3],
                        typename V::F o[3]) {
  using S = St<V, Exact>;
  using F = typename V::F;
  const F dx = S::sub(L.x, p[0]), dy = S::sub(L.y, p[1]), dz = S::sub(L.z, p[2]);
  // The squared distance is summed in plain single precision and goes through vf once.
  const F s = S::fix(V::add(V::add(V::mul(dx, dx), V::mul(dy, dy)), V::mul(dz, dz)));
  const F a = S::sub(V::set1(1.0f), S::mul(s, L.w));
  for (int i = 0; i < 3; i++) o[i] = min255<V>(S::add(cur[i], max0<V>(S::mul(L.c[i], a))));
}

// Where the point-light pass meets other data of the batch (addresses relative to TOPS t).
// The position of vertex v is the colour quadword of some vertex of the batch: 3u = 4v - 270
// (mod 1,024), and 3 x 683 = 1 (mod 1,024).
inline bool pos_is_colour(uint32_t v, uint32_t n) { return (((4 * v - 270) * 683) & kMask) < n; }
// The colour quadword of vertex v is the position of a vertex (4u = 270 + 3v) or a light
// quadword [74, 78 + lights).
inline bool colour_is_read(uint32_t t, uint32_t v, uint32_t n, int32_t lights) {
  const uint32_t d = (270 + 3 * v) & kMask, a = (t + 272 + 3 * v) & kMask;
  return (d % 4 == 0 && d / 4 < n) || (a >= 74 && a < static_cast<uint32_t>(78 + lights));
}
// Per group of N vertices: bit 0 a position is a colour quadword, bit 1 a colour quadword is
// read later, bit 2 a colour quadword is another input (normal, texture, colour) of a later
// vertex, which the main pass reads before any light. A group with none is plain: its lighting
// depends on nothing but its own data and the lights, and nothing reads its colours unlit. Up to
// 67 vertices the inputs end before the first colour quadword.
template <class V>
inline void group_kinds(uint32_t t, uint32_t n, int32_t lights, uint8_t* kind) {
  for (uint32_t v0 = 0, g = 0; v0 < n; v0 += V::N, g++) {
    uint8_t k = 0;
    for (uint32_t v = v0; v < std::min(v0 + V::N, n); v++) {
      if (n > 67 && pos_is_colour(v, n)) k |= 1;
      if (colour_is_read(t, v, n, lights)) k |= 2;
      const uint32_t d = (270 + 3 * v) & kMask;
      if (d % 4 != 0 && d / 4 < n) k |= 4;
    }
    kind[g] = k;
  }
}

template <class V>
struct Shade {
  using F = typename V::F;
  F px, py, pz, nx, ny, nz, s, t, r, c[4];
  F X16, Y16, Z16, fog, rgba[4], S, T, Q, fail;
};

// With `lights`, the point lights are applied here, as the light pass would (see mm_vertices).
template <class V, bool Exact>
inline void shade(const Regs<V>& r, Shade<V>& v, const Light<V>* lights, int32_t nlights) {
  using S = St<V, Exact>;
  using F = typename V::F;
  F clip[4];
  for (int j = 0; j < 4; j++)
    clip[j] = S::add(r.m[3][j],
                     S::madd(r.m[2][j], v.pz, S::madd(r.m[1][j], v.py, S::mul(r.m[0][j], v.px))));
  const F q = S::rcp(clip[3]);
  const F X = S::mul(clip[0], q), Y = S::mul(clip[1], q), Z = S::mul(clip[2], q);
  v.fog = max0<V>(min255<V>(S::madd(r.fog_scale, q, r.fog_base)));
  const F dx = S::sub(X, r.cx), dy = S::sub(Y, r.cy);
  F fail = V::cmplt(Z, V::set1(0.0f));
  fail = V::or_(fail, V::or_(V::cmpgt(dx, r.g), V::cmplt(dx, r.ng)));
  v.fail = V::or_(fail, V::or_(V::cmpgt(dy, r.g), V::cmplt(dy, r.ng)));
  F lit[3];
  for (int i = 0; i < 3; i++)
    lit[i] = max0<V>(S::madd(r.l[2][i], v.nz, S::madd(r.l[1][i], v.ny, S::mul(r.l[0][i], v.nx))));
  for (int i = 0; i < 3; i++) {
    const F k = S::add(
        S::madd(r.col[2][i], lit[2], S::madd(r.col[1][i], lit[1], S::mul(r.col[0][i], lit[0]))),
        r.amb[i]);
    v.rgba[i] = min255<V>(S::mul(k, v.c[i]));
  }
  v.rgba[3] = min255<V>(S::mul(v.c[3], r.a_scale));
  if (nlights > 0) {
    // The pass works on the colour integers; alpha, at most 255 already, stays as it is.
    const F p[3] = {v.px, v.py, v.pz};
    for (int i = 0; i < 3; i++) v.rgba[i] = V::trunc(v.rgba[i]);
    for (int32_t k = 0; k < nlights; k++) {
      light_terms<V, Exact>(lights[k], p, v.rgba, v.rgba);
      for (int i = 0; i < 3; i++) v.rgba[i] = V::trunc(v.rgba[i]);
    }
  }
  v.S = S::mul(S::add(v.s, r.s_off), q);
  v.T = S::mul(S::add(v.t, r.t_off), q);
  v.Q = S::mul(v.r, q);
  const F sixteen = V::set1(16.0f);
  v.X16 = V::mul(X, sixteen);
  v.Y16 = V::mul(Y, sixteen);
  v.Z16 = V::mul(Z, sixteen);
}

// Main pass over vertices [v0, v0 + n), n 1 to N. `prev` carries the clip results of the two
// vertices before the group (bit 0 the older).
template <class V>
void main_group(RqVu1Ctx* c, const Regs<V>& r, const Light<V>* lights, int32_t nlights,
                uint32_t v0, uint32_t n, uint32_t& prev) {
  using F = typename V::F;
  using I = typename V::I;
  RqQw* mem = c->mem;
  RqQw* p[V::N];
  Shade<V> v;
  F in[4], tex[4];
  group_ptrs<V>(mem, v0, n, c->tops + 2, 4, 0, p);
  V::load(p, in);
  v.px = vf<V>(in[0]), v.py = vf<V>(in[1]), v.pz = vf<V>(in[2]);
  group_ptrs<V>(mem, v0, n, c->tops + 2, 4, 1, p);
  V::load(p, in);
  v.nx = vf<V>(in[0]), v.ny = vf<V>(in[1]), v.nz = vf<V>(in[2]);
  group_ptrs<V>(mem, v0, n, c->tops + 2, 4, 2, p);
  V::load(p, tex);
  v.s = vf<V>(tex[0]), v.t = vf<V>(tex[1]), v.r = vf<V>(tex[2]);
  group_ptrs<V>(mem, v0, n, c->tops + 2, 4, 3, p);
  V::load(p, in);
  for (int i = 0; i < 4; i++) v.c[i] = vf<V>(in[i]);

  shade<V, false>(r, v, lights, nlights);
  if (flags_after<V>(v.X16, v.Y16, v.Z16, v.fog, v.rgba[0], v.rgba[1], v.rgba[2], v.rgba[3], v.S,
                     v.T, v.Q, v.fail) &
      kIrregular) {
    shade<V, true>(r, v, lights, nlights);
    vu::clear_flags();
  }

  const uint32_t lanes = (1u << n) - 1;
  const uint32_t b = prev | (V::mask(v.fail) & lanes) << 2;
  const uint32_t adc = (b | b >> 1 | b >> 2) & lanes;
  prev = (b >> n) & 3;

  F out[4] = {vf<V>(v.S), vf<V>(v.T), vf<V>(v.Q), V::set1(0.0f)};
  group_ptrs<V>(mem, v0, n, c->tops + 271, 3, 0, p);
  V::store_keep3(out, p, n);  // word 3 of the texture quadword stays as it was
  for (int i = 0; i < 4; i++) out[i] = V::fcast(ftoi255<V>(v.rgba[i]));
  group_ptrs<V>(mem, v0, n, c->tops + 271, 3, 1, p);
  V::store(out, p, n);
  const I low = V::iset1(0xFFFF);
  const I w3 = V::ior(V::ior(V::cvtt(V::mul(v.fog, V::set1(16.0f))), V::iand(V::icast(tex[3]), low)),
                      V::adc(adc));
  const I ix = ftoi<V>(v.X16), iy = ftoi<V>(v.Y16);
  out[0] = V::fcast(ix), out[1] = V::fcast(iy), out[2] = V::fcast(ftoi<V>(v.Z16));
  out[3] = V::fcast(w3);
  group_ptrs<V>(mem, v0, n, c->tops + 271, 3, 2, p);
  V::store(out, p, n);
  if (c->side) {
    alignas(32) float fx[V::N], fy[V::N];
    alignas(32) int32_t ixs[V::N], iys[V::N];
    V::storef(fx, vf<V>(v.X16));
    V::storef(fy, vf<V>(v.Y16));
    V::storef(reinterpret_cast<float*>(ixs), V::fcast(ix));
    V::storef(reinterpret_cast<float*>(iys), V::fcast(iy));
    for (uint32_t j = 0; j < n; j++)
      c->side[(c->tops + 273 + 3 * (v0 + j)) & kMask] =
          RqVu1Side{fx[j], fy[j], ixs[j], iys[j], c->call};
  }
}

// `fused`: the point lights for the plain groups (the batch allows it, see mm_vertices).
template <class V>
void main_pass(RqVu1Ctx* c, uint32_t n, const Light<V>* fused, int32_t nfused,
               const uint8_t* kind) {
  const Regs<V> r(c);
  vu::clear_flags();
  uint32_t prev = 0;
  for (uint32_t v = 0, g = 0; v < n; v += V::N, g++)
    main_group<V>(c, r, fused, nfused > 0 && !kind[g] ? nfused : 0, v, std::min(n - v, V::N),
                  prev);
}

template <class V>
struct LightGroup {
  typename V::F p[3];    // position through vf
  typename V::F cur[3];  // colour integers as floats
  typename V::F alpha;   // alpha word as it leaves the pass
  bool reload;           // a position quadword is a colour quadword of the batch
  bool through;          // a colour quadword is a position or light quadword read later
  bool skip;             // lit in the main pass
};

template <class V>
inline void load_pos(RqVu1Ctx* c, uint32_t v0, uint32_t n, typename V::F p[3]) {
  RqQw* ptr[V::N];
  typename V::F q[4];
  group_ptrs<V>(c->mem, v0, n, c->tops + 2, 4, 0, ptr);
  V::load(ptr, q);
  for (int i = 0; i < 3; i++) p[i] = vf<V>(q[i]);
}

template <class V>
inline void store_colours(RqVu1Ctx* c, uint32_t v0, uint32_t n, const LightGroup<V>& G) {
  RqQw* ptr[V::N];
  typename V::F o[4];
  for (int i = 0; i < 3; i++) o[i] = V::fcast(V::cvtt(G.cur[i]));
  o[3] = G.alpha;
  group_ptrs<V>(c->mem, v0, n, c->tops + 272, 3, 0, ptr);
  V::store(o, ptr, n);
}

// The point lights, light after light over the whole batch as the program runs them. Between
// lights each group keeps its positions and colours in lanes; only where a colour quadword of
// the batch is also a position or a light quadword is a group read again or written at once, so
// that every read sees what the vertex-by-vertex order would have left there.
// `fused`: the plain groups have had their lights in the main pass; leave them alone.
template <class V>
void light_pass(RqVu1Ctx* c, uint32_t n, int32_t lights, bool fused) {
  uint8_t kind[RQ_VU1_QW / 4 / V::N + 1];
  group_kinds<V>(c->tops, n, lights, kind);
  using F = typename V::F;
  const uint32_t t = c->tops;
  const uint32_t groups = (n + V::N - 1) / V::N;
  vu::clear_flags();
  LightGroup<V> G[RQ_VU1_QW / 4 / V::N + 1];
  for (uint32_t g = 0; g < groups; g++) {
    LightGroup<V>& L = G[g];
    const uint32_t v0 = g * V::N, m = std::min(n - v0, V::N);
    L.reload = kind[g] & 1;
    L.through = kind[g] & 2;
    L.skip = fused && kind[g] == 0;
    if (L.skip) continue;
    load_pos<V>(c, v0, m, L.p);
    RqQw* ptr[V::N];
    F col[4];
    group_ptrs<V>(c->mem, v0, m, t + 272, 3, 0, ptr);
    V::load(ptr, col);
    for (int i = 0; i < 3; i++) L.cur[i] = V::cvt(V::icast(col[i]));
    L.alpha = V::fcast(ftoi255<V>(min255<V>(V::cvt(V::icast(col[3])))));
  }
  // Groups whose colours alias nothing that is read (most) depend only on their own data and
  // the lights; those go last, all lights at a time, with the lights as the other groups left
  // them at each step.
  constexpr int32_t kKept = 64;
  const bool keep = lights <= kKept;
  Light<V> kept[kKept];
  for (int32_t k = 0; k < lights; k++) {
    const Light<V> L(c->mem, k);
    if (keep) kept[k] = L;
    for (uint32_t g = 0; g < groups; g++) {
      LightGroup<V>& Gg = G[g];
      if (Gg.skip || (keep && !Gg.reload && !Gg.through)) continue;
      const uint32_t v0 = g * V::N, m = std::min(n - v0, V::N);
      if (Gg.reload) load_pos<V>(c, v0, m, Gg.p);
      F o[3];
      light_terms<V, false>(L, Gg.p, Gg.cur, o);
      if (flags_after<V>(o[0], o[1], o[2]) & kIrregular) {
        light_terms<V, true>(L, Gg.p, Gg.cur, o);
        vu::clear_flags();
      }
      for (int i = 0; i < 3; i++) Gg.cur[i] = V::trunc(o[i]);
      if (Gg.through) store_colours<V>(c, v0, m, Gg);
    }
  }
  for (uint32_t g = 0; g < groups; g++) {
    LightGroup<V>& Gg = G[g];
    if (Gg.skip) continue;
    if (keep && !Gg.reload && !Gg.through) {
      F o[3] = {Gg.cur[0], Gg.cur[1], Gg.cur[2]};
      for (int32_t k = 0; k < lights; k++) {
        light_terms<V, false>(kept[k], Gg.p, o, o);
        for (int i = 0; i < 3; i++) o[i] = V::trunc(o[i]);
      }
      if (flags_after<V>(o[0], o[1], o[2]) & kIrregular) {
        for (int i = 0; i < 3; i++) o[i] = Gg.cur[i];
        for (int32_t k = 0; k < lights; k++) {
          light_terms<V, true>(kept[k], Gg.p, o, o);
          for (int i = 0; i < 3; i++) o[i] = V::trunc(o[i]);
        }
        vu::clear_flags();
      }
      for (int i = 0; i < 3; i++) Gg.cur[i] = o[i];
    }
    if (!Gg.through) store_colours<V>(c, g * V::N, std::min(n - g * V::N, V::N), Gg);
  }
}

// Both passes over the batch's n vertices. The point lights run after the main pass on its
// colours, reading the light count, the lights and the positions from memory as it left them.
// When the main pass writes none of the light count and light quadwords and no colour quadword
// is a light quadword (so the lights stay as they are), and no output lands on a position after
// it was read (fewer than 252 vertices), a plain group's lights can be applied in the main pass
// while its colours are still in lanes; the other groups still take them in the light pass.
// Returns the light count as the main pass left it.
template <class V>
int32_t mm_vertices(RqVu1Ctx* c, uint32_t n, int32_t max_lights) {
  const uint32_t t = c->tops;
  const int32_t count = static_cast<int16_t>(c->mem[73].w[3] & 0xFFFF);
  constexpr int32_t kFused = 8;
  bool fuse = count > 0 && count <= kFused && n > 0 && n < 252;
  if (fuse) {
    // Main-pass output [t + 271, t + 271 + 3n) against the quadwords [73, 78 + count).
    const uint32_t lo = 73, len = 5 + static_cast<uint32_t>(count);
    const uint32_t s0 = (t + 271) & kMask;
    fuse = ((lo - s0) & kMask) >= 3 * n && ((s0 - lo) & kMask) >= len;
    for (uint32_t a = 74; fuse && a < 78 + static_cast<uint32_t>(count); a++)
      fuse = (((a - t - 272) * 683) & kMask) >= n;  // no colour quadword there
  }
  Light<V> lights[kFused];
  uint8_t kind[RQ_VU1_QW / 4 / V::N + 1];
  bool rest = true;  // groups left for the light pass
  if (fuse) {
    for (int32_t k = 0; k < count; k++) lights[k] = Light<V>(c->mem, k);
    group_kinds<V>(t, n, count, kind);
    rest = false;
    for (uint32_t g = 0; g * V::N < n; g++) rest |= kind[g] != 0;
  }
  main_pass<V>(c, n, lights, fuse ? count : 0, kind);
  const int32_t after = static_cast<int16_t>(c->mem[73].w[3] & 0xFFFF);
  if (after > 0 && n > 0 && rest) light_pass<V>(c, n, std::min(after, max_lights), fuse);
  return after;
}
