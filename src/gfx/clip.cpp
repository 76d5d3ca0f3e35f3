// Software clipping of model packets against one plane. The VU1 model program draws strips without
// clipping, so objects crossing a side or the near plane are cut here, one plane per call.
#include "src/gfx/clip.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lib/sdk/spr.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"

ClipDropsSt g_clip_drops;

namespace {

static_assert(2 * 4096 <= PS2_SPR_SIZE && CLIP_MAX_VERTICES * 4 <= 4096);
// Inside flags and signed distances of the packet being clipped.
inline uint8_t* z_in() { return g_ps2_spr; }
inline float* z_fin() { return reinterpret_cast<float*>(g_ps2_spr + 4096); }

struct alignas(16) Vertex {
  float f[16];
};
static_assert(sizeof(Vertex) == CLIP_VERTEX_BYTES);

// The last crossing point on a B -> C edge, for the next triangle that shares that edge.
Vertex cross_data;

bool s_logged_big = false;
bool s_logged_short = false;

inline uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Crossing point on the edge U -> V: position, normal and texture coordinates in x, y, z (w from
// U), the colour in all four; then the normal made unit again, Q := 1 and the flag word cleared.
void cross_point(Vertex& out, const uint8_t* u, const uint8_t* v, float du, float dv) {
  const float t = vu0_fdiv(-du, dv - du);
  Vertex a, b;
  std::memcpy(a.f, u, sizeof a);
  std::memcpy(b.f, v, sizeof b);
  for (int q = 0; q < 3; ++q) {
    for (int i = 0; i < 3; ++i) out.f[4 * q + i] = a.f[4 * q + i] + (b.f[4 * q + i] - a.f[4 * q + i]) * t;
    out.f[4 * q + 3] = a.f[4 * q + 3];
  }
  for (int i = 12; i < 16; ++i) out.f[i] = a.f[i] + (b.f[i] - a.f[i]) * t;
  float* n = out.f + 4;
  const float len = std::sqrt(std::fabs((n[0] * n[0] + n[1] * n[1]) + n[2] * n[2]));
  const float k = vu0_fdiv(1.0f, len);
  n[0] *= k;
  n[1] *= k;
  n[2] *= k;
  out.f[10] = 1.0f;
  const uint32_t zero = 0;
  std::memcpy(&out.f[11], &zero, 4);
}

// The output side: packets are written in place, their header filled when they are closed.
struct Writer {
  uint8_t* cur;          // next free byte
  uint8_t* limit;        // last byte usable for packets (room for the closing packet kept back)
  uint8_t* pk = nullptr; // the open packet
  const uint8_t* in = nullptr;  // the input packet whose header it takes
  int m = 0;             // its vertices
  int written = 0;
  bool full = false;

  void close() {
    if (!pk) return;
    if (m == 0) {
      cur = pk;  // nothing went in: give the room back
      pk = nullptr;
      return;
    }
    std::memcpy(pk, in, 16);
    wr32(pk, (rd32(in) & 0xFFFF0000u) | static_cast<uint32_t>(10 + 4 * m));
    std::memcpy(pk + CLIP_PK_HEADER, in + CLIP_PK_HEADER, 96);
    std::memcpy(pk + CLIP_PK_UNPACK, in + CLIP_PK_UNPACK, 12);
    wr32(pk + CLIP_PK_UNPACK + 12, 0x6C028000u + (static_cast<uint32_t>(m) << 18));
    for (int g : {CLIP_PK_GIF1, CLIP_PK_GIF2}) {
      std::memcpy(pk + g, in + g, 16);
      wr32(pk + g, (rd32(in + g) & ~0x7FFFu) | static_cast<uint32_t>(m));
    }
    std::memset(cur, 0, 12);
    wr32(cur + 12, written == 0 ? CLIP_MSCAL_FIRST : CLIP_MSCNT);
    cur += 16;
    ++written;
    pk = nullptr;
    m = 0;
  }
  // Closes the open packet and opens one for at least `verts` vertices; false when it would not fit.
  bool open(const uint8_t* input, int verts) {
    close();
    if (limit - cur < CLIP_PK_VERTS + CLIP_VERTEX_BYTES * verts + 16) {
      full = true;
      return false;
    }
    pk = cur;
    in = input;
    cur += CLIP_PK_VERTS;
    return true;
  }
  bool put(const void* v) {
    if (limit - cur < CLIP_VERTEX_BYTES + 16) {
      full = true;
      return false;
    }
    std::memcpy(cur, v, CLIP_VERTEX_BYTES);
    cur += CLIP_VERTEX_BYTES;
    ++m;
    return true;
  }
};

// Distances of every vertex of the packet to the plane, four at a time, then the rest.
int distances(const uint8_t* verts, int n, const float pl[4]) {
  uint8_t* in = z_in();
  float* d = z_fin();
  int inside = 0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    float p[4][4];
    for (int j = 0; j < 4; ++j) std::memcpy(p[j], verts + CLIP_VERTEX_BYTES * (i + j), 16);
    for (int j = 0; j < 4; ++j)
      d[i + j] = ((pl[0] * p[j][0] + pl[1] * p[j][1]) + pl[2] * p[j][2]) + pl[3] * p[j][3];
    for (int j = 0; j < 4; ++j) {
      in[i + j] = d[i + j] >= 0.0f ? 1 : 0;
      inside += in[i + j];
    }
  }
  for (; i < n; ++i) {
    float p[4];
    std::memcpy(p, verts + CLIP_VERTEX_BYTES * i, 16);
    d[i] = ((pl[0] * p[0] + pl[1] * p[1]) + pl[2] * p[2]) + pl[3] * p[3];
    in[i] = d[i] >= 0.0f ? 1 : 0;
    inside += in[i];
  }
  return inside;
}

// Walks one packet's strip; false when the output ran out of room.
bool clip_packet(Writer& w, const uint8_t* pk, int n) {
  const uint8_t* v = pk + CLIP_PK_VERTS;
  const uint8_t* zi = z_in();
  const float* d = z_fin();
  auto vert = [&](int i) { return v + CLIP_VERTEX_BYTES * i; };
  bool strip = false;       // an output strip is open for appending
  bool have_cross = false;  // cross_data holds this triangle's P_AB
  Vertex pab, pbc, pca;
  for (int k = 0; k + 2 < n; ++k) {
    const int a = k, b = k + 1, c = k + 2;
    if (rd32(vert(c) + 44) & CLIP_RESTART) {
      strip = false;
      have_cross = false;
      ++k;  // with the loop's step: two vertices ahead
      continue;
    }
    const int s = zi[a] + zi[b] + zi[c];
    const bool reuse = have_cross;
    have_cross = false;
    if (s == 0) {
      strip = false;
      continue;
    }
    if (s == 3) {
      if (strip && w.m < CLIP_MAX_STRIP) {
        if (!w.put(vert(c))) return false;
      } else {
        if (!w.open(pk, 3) || !w.put(vert(a)) || !w.put(vert(b)) || !w.put(vert(c))) return false;
        strip = true;
      }
      continue;
    }
    auto ab = [&]() -> const Vertex& {
      if (reuse) return cross_data;
      cross_point(pab, vert(a), vert(b), d[a], d[b]);
      return pab;
    };
    auto bc = [&]() -> const Vertex& {
      cross_point(pbc, vert(b), vert(c), d[b], d[c]);
      cross_data = pbc;
      have_cross = true;
      return pbc;
    };
    auto ca = [&]() -> const Vertex& {
      cross_point(pca, vert(c), vert(a), d[c], d[a]);
      return pca;
    };
    const int verts = s == 2 ? 4 : 3;
    if (!w.open(pk, verts)) return false;
    // The next triangle's B and C are not the last two vertices of this packet, so an all-inside
    // triangle after it starts a packet of its own.
    strip = false;
    bool ok;
    if (s == 2) {
      if (zi[a] && zi[b]) {
        const Vertex& p1 = ca();
        const Vertex& p2 = bc();
        ok = w.put(vert(a)) && w.put(vert(b)) && w.put(&p1) && w.put(&p2);
      } else if (zi[a] && zi[c]) {
        const Vertex& p1 = ab();
        const Vertex p1c = p1;  // bc() may overwrite cross_data
        const Vertex& p2 = bc();
        ok = w.put(vert(a)) && w.put(&p1c) && w.put(vert(c)) && w.put(&p2);
      } else {
        const Vertex p1 = ab();
        const Vertex& p2 = ca();
        ok = w.put(&p1) && w.put(vert(b)) && w.put(&p2) && w.put(vert(c));
      }
    } else if (zi[a]) {
      const Vertex p1 = ab();
      const Vertex& p2 = ca();
      ok = w.put(vert(a)) && w.put(&p1) && w.put(&p2);
    } else if (zi[b]) {
      const Vertex p1 = ab();
      const Vertex& p2 = bc();
      ok = w.put(&p1) && w.put(vert(b)) && w.put(&p2);
    } else {
      const Vertex& p1 = bc();
      const Vertex& p2 = ca();
      ok = w.put(&p1) && w.put(vert(c)) && w.put(&p2);
    }
    if (!ok) return false;
  }
  return true;
}

inline uint8_t* q32(uint8_t* p, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  wr32(p, a);
  wr32(p + 4, b);
  wr32(p + 8, c);
  wr32(p + 12, d);
  return p + 16;
}

// Resets the texture registers the model program left and draws three degenerate vertices, so the
// list goes on from a known state whatever the clipped object left behind.
uint8_t* closing_packet(uint8_t* p) {
  constexpr uint32_t kEop = 0x8000, kPre = 1u << 14;  // in the tag's low and second word
  constexpr uint32_t kAD = 0xE, kNreg1 = 1u << 28, kNreg3 = 3u << 28;
  p = q32(p, (1u << 28) | 22, 0, 0, 0);
  p = q32(p, 0, 0, 0, 0x6C05C100);  // UNPACK V4-32, unsigned, base-relative, 5 quadwords to 0x100
  p = q32(p, 2 | kEop, kPre | kNreg1, kAD, 0);
  p = q32(p, 0x60, 0, 0x14, 0);     // TEX1_1
  p = q32(p, 0, 0, 0x07, 0);        // TEX0_2
  p = q32(p, 1 | kEop, kPre | kNreg1, kAD, 0);
  p = q32(p, 0, 0, 0x07, 0);        // TEX0_2
  p = q32(p, 0, 0, 0, 0x6C0E8000);  // UNPACK V4-32, base-relative, 14 quadwords to 0
  const uint32_t regs = 0x2 | 0x1 << 4 | 0x4 << 8;  // ST, RGBAQ, XYZF2
  p = q32(p, 3 | kEop, kPre | (0x64u << 15) | kNreg3, regs, 0);
  p = q32(p, 3 | kEop, kPre | (0x264u << 15) | kNreg3, regs, 0);
  const uint32_t one = 0x3F800000;
  for (int i = 0; i < 3; ++i) {
    p = q32(p, 0, 0, 0, one);
    p = q32(p, 0, 0, 0, one);
    p = q32(p, 0, 0, one, CLIP_RESTART);
    p = q32(p, 0, 0, 0, 0);
  }
  return q32(p, 0, 0, 0, 0x13000000);  // FLUSHA
}

}  // namespace

void DF_MkDL_ClipReset() {
  g_clip_drops = {};
  s_logged_big = false;
  s_logged_short = false;
}

int DF_MkDL_ClipModel(uint32_t** cursor, const void* packet, int count, const float plane[4], int last,
                      const void* end) {
  uint8_t* start = reinterpret_cast<uint8_t*>(*cursor);
  const uint8_t* stop = static_cast<const uint8_t*>(end);
  const long reserve = last ? 16L * CLIP_CLOSE_QWC : 0;
  Writer w;
  w.cur = start;
  w.limit = stop - start < reserve ? start : start + ((stop - start) - reserve);
  const uint8_t* pk = static_cast<const uint8_t*>(packet);
  for (int i = 0; i < count; ++i) {
    const int n = static_cast<int>(rd32(pk + CLIP_PK_GIF1) & 0x7FFF);
    const uint8_t* next = pk + CLIP_PK_VERTS + CLIP_VERTEX_BYTES * n + 16;
    if (n > CLIP_MAX_VERTICES) {
      ++g_clip_drops.big_packets;
      if (!s_logged_big) {
        plat_log("clip: a packet of %d vertices is more than %d and is left out", n, CLIP_MAX_VERTICES);
        s_logged_big = true;
      }
    } else if (n > 2 && distances(pk + CLIP_PK_VERTS, n, plane) > 0) {
      const bool ok = clip_packet(w, pk, n);
      w.close();
      if (!ok) {
        ++g_clip_drops.short_objects;
        if (!s_logged_short) {
          plat_log("clip: a clipped object outgrew its buffer; the rest of it is left out");
          s_logged_short = true;
        }
        break;
      }
    }
    pk = next;
  }
  w.close();
  int written = w.written;
  if (last && written > 0) {
    w.cur = closing_packet(w.cur);
    ++written;
  }
  *cursor = reinterpret_cast<uint32_t*>(w.cur);
  return written;
}
