/*
 * Builds model, collision and motion blocks as byte vectors, and offers a guarded low-memory copy
 * to read them from. Most builders size the header and tables first, then append the variable data
 * and record where it landed or how much there is. Model packets are made separately and embedded
 * in object blocks, either from vertices or as ready bytes. A finished block can be altered with
 * the word writers before it is copied behind the guards.
 */
#include "tests/support/model_blocks.h"

#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <cstring>

#include "runtime/plat/lowmem.h"

namespace mdlfix {

namespace {

// Grows the vector with zeros when needed, so writing at b.size() appends.
void put(Bytes& b, size_t off, const void* src, size_t n) {
  if (b.size() < off + n) b.resize(off + n);
  std::memcpy(b.data() + off, src, n);
}
void putf(Bytes& b, size_t off, float v) { put(b, off, &v, 4); }
void put4f(Bytes& b, size_t off, const float* v) { put(b, off, v, 16); }
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

}  // namespace

void put32(Bytes& b, size_t off, uint32_t v) { put(b, off, &v, 4); }
void put16(Bytes& b, size_t off, uint16_t v) { put(b, off, &v, 2); }
// The copy allows any alignment, but nothing checks the range: p + off must have four readable
// bytes.
uint32_t get32(const uint8_t* p, size_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
float getf(const uint8_t* p, size_t off) {
  float v;
  std::memcpy(&v, p + off, 4);
  return v;
}

Bytes vu1_packet(const Packet& p) {
  const uint32_t n = static_cast<uint32_t>(p.verts.size());
  // The tag itself is not counted: nine header quadwords, four per vertex and the closing one.
  // Three vertices give 22, a packet of 368 bytes.
  const uint32_t qwc = 10 + 4 * n;
  Bytes b(16 * (qwc + 1), 0);
  put32(b, 0, qwc | (p.dma_id & 7) << 28);
  put32(b, 64, static_cast<uint32_t>(p.scroll_s));
  put32(b, 68, static_cast<uint32_t>(p.scroll_t));
  // A loop of 0 or more is written as given, so the count can disagree with the vertices present.
  put16(b, 128, static_cast<uint16_t>(p.loop < 0 ? n : static_cast<uint32_t>(p.loop)));
  put32(b, 132, p.prim);
  for (uint32_t i = 0; i < n; ++i) {
    const Vertex& v = p.verts[i];
    const size_t at = 160 + 64 * i;
    for (int k = 0; k < 3; ++k) putf(b, at + 4 * k, v.pos[k]);
    // The flag is an integer bit pattern in the word after three floats, not a float.
    put32(b, at + 12, v.restart ? 0x8000u : 0u);
    put4f(b, at + 16, v.q2);
    put4f(b, at + 32, v.q3);
    put4f(b, at + 48, v.rgba);
  }
  put32(b, 16 * qwc + 12, p.call);
  return b;
}

Bytes vu1_run_packet(const std::vector<RunVertex>& v, uint32_t prim, uint64_t tex0, uint32_t call,
                     uint32_t dma_id) {
  const uint32_t n = static_cast<uint32_t>(v.size());
  const uint32_t qwc = 10 + 4 * n;
  Bytes b(16 * (qwc + 1), 0);
  // The first word of a GIF tag holds the loop count with the end flag at bit 15; the second holds
  // the PRIM enable at bit 14, PRIM from bit 15 and the register count from bit 28.
  constexpr uint32_t kEop = 0x8000, kPre = 1u << 14, kAD = 0xE, kNreg1 = 1u << 28, kNreg3 = 3u << 28;
  put32(b, 0, qwc | (dma_id & 7) << 28);
  put32(b, 28, 0x6C05C100u);  // UNPACK V4-32, unsigned, 5 quadwords to 0x100 relative
  // Two loops of address-and-data writes: TEX1_1 and then TEX0_1. The tag at 80 has a single loop
  // and sets only TEX0_1.
  put32(b, 32, 2 | kEop);
  put32(b, 36, kNreg1);
  put32(b, 40, kAD);
  put32(b, 48, 0x60);  // TEX1_1: bilinear
  put32(b, 56, 0x14);
  // Both passes get the same texture value.
  for (size_t at : {size_t{64}, size_t{96}}) {
    put32(b, at, static_cast<uint32_t>(tex0));
    put32(b, at + 4, static_cast<uint32_t>(tex0 >> 32));
    put32(b, at + 8, 0x06);  // TEX0_1
  }
  put32(b, 80, 1 | kEop);
  put32(b, 84, kNreg1);
  put32(b, 88, kAD);
  // The count field starts at bit 16, so n << 18 adds 4n to the 2 for the tags: three vertices
  // give 14 quadwords. It has 8 bits, and 63 vertices make 254, hence the limit on n.
  put32(b, 124, 0x6C028000u + (n << 18));
  // Two identical tags, one after the other, both counting all the vertices.
  for (size_t g : {size_t{128}, size_t{144}}) {
    put32(b, g, n | kEop);
    put32(b, g + 4, kPre | (prim & 0x7FF) << 15 | kNreg3);
    put32(b, g + 8, 0x412);  // ST, RGBAQ, XYZF2
  }
  for (uint32_t i = 0; i < n; ++i) {
    const RunVertex& x = v[i];
    const size_t at = 160 + 64 * i;
    for (int k = 0; k < 3; ++k) putf(b, at + 4 * k, x.pos[k]);
    putf(b, at + 12, 1.0f);
    for (int k = 0; k < 3; ++k) putf(b, at + 16 + 4 * k, x.normal[k]);
    putf(b, at + 32, x.st[0]);
    putf(b, at + 36, x.st[1]);
    putf(b, at + 40, 1.0f);
    // The restart flag sits in the texture quadword here, while vu1_packet puts it in the
    // position's fourth word.
    put32(b, at + 44, x.restart ? 0x8000u : 0u);
    put4f(b, at + 48, x.rgba);
  }
  put32(b, 16 * qwc + 12, call);
  return b;
}

std::vector<RunVertex> box_run_vertices(float x0, float y0, float z0, float x1, float y1, float z1, const float rgba[4]) {
  std::vector<RunVertex> v;
  auto add = [&v, rgba](float x, float y, float z, float nx, float ny, float nz, bool restart) {
    RunVertex r;
    r.pos[0] = x, r.pos[1] = y, r.pos[2] = z;
    r.normal[0] = nx, r.normal[1] = ny, r.normal[2] = nz;
    r.restart = restart;
    std::memcpy(r.rgba, rgba, sizeof r.rgba);
    v.push_back(r);
  };
  // The first corner comes again at the end to close the ring. Each normal belongs to the side
  // that begins at its corner, so the two ends of a side carry different ones.
  const float corner[5][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}, {x0, z0}};
  const float normal[5][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  // Two vertices per corner, lower edge first, make ten in one strip. v.size() is read before the
  // vertex is added, so just the first two are restarts.
  for (int k = 0; k < 5; ++k)
    for (float y : {y1, y0}) add(corner[k][0], y, corner[k][1], normal[k][0], 0, normal[k][1], v.size() < 2);
  // Corners go in zigzag order, as a strip needs, and the two restarts keep this face from joining
  // the last side. The box has no bottom and 14 vertices in all.
  const float top[4][2] = {{x0, z0}, {x1, z0}, {x0, z1}, {x1, z1}};
  for (int k = 0; k < 4; ++k) add(top[k][0], y0, top[k][1], 0, -1, 0, k < 2);
  return v;
}

std::vector<Vertex> strip(int n, float r, float g, float b, float a) {
  std::vector<Vertex> v(n);
  for (int i = 0; i < n; ++i) {
    v[i].pos[0] = float(i);
    v[i].pos[1] = float(i % 2);
    v[i].pos[2] = 1.0f;
    // A triangle needs three vertices, so the first two complete none.
    v[i].restart = i < 2;
    const float c[4] = {r, g, b, a};
    std::memcpy(v[i].rgba, c, sizeof c);
  }
  return v;
}

Packet marker_packet(float r, float g, float b, int more) {
  Packet p;
  // With more at 2 there are five vertices; the last two keep the default colour of 128.
  p.verts = strip(3 + more);
  for (int k = 0; k < 3; ++k) {
    const float c[4] = {r, g, b, 255.0f};
    std::memcpy(p.verts[k].rgba, c, sizeof c);
  }
  return p;
}

Bytes omd(const std::vector<OmdObject>& objects) {
  const uint32_t c = static_cast<uint32_t>(objects.size());
  Bytes b(16 + 96 * c, 0);
  put32(b, 0, c);
  put32(b, 8, 0xFFFFFFFFu);
  for (uint32_t i = 0; i < c; ++i) {
    const OmdObject& o = objects[i];
    // Packets are appended at the end, so the first object of two starts at 208. An object without
    // packets gets the same offset as whatever follows it, with a count of 0.
    const uint32_t at = static_cast<uint32_t>(b.size());
    put32(b, 16 + 16 * i, at);
    put32(b, 16 + 16 * i + 4, at);
    put16(b, 16 + 16 * i + 10, static_cast<uint16_t>(o.packets.size()));
    put4f(b, 16 + 16 * c + 80 * i, o.pos);
    put4f(b, 16 + 16 * c + 80 * i + 16, o.rot);
    for (const Packet& p : o.packets) append(b, p.raw.empty() ? vu1_packet(p) : p.raw);
  }
  Bytes closing(16, 0);
  put32(closing, 12, 0x17000000u);
  append(b, closing);
  // The size includes the closing quadword, so it is written last.
  put32(b, 4, static_cast<uint32_t>(b.size()));
  return b;
}

// Reads the table word that omd() wrote; i must be a valid object number.
uint32_t omd_packet_offset(const Bytes& block, int i) { return get32(block.data(), 16 + 16 * i + 4); }

Bytes tp2(const std::vector<Tp2Object>& objects) {
  const uint32_t c = static_cast<uint32_t>(objects.size());
  Bytes b(16 + 80 * c, 0);
  put32(b, 8, c);
  for (uint32_t i = 0; i < c; ++i) {
    const Tp2Object& o = objects[i];
    const size_t r = 16 + 80 * i;
    put4f(b, r, o.pos);
    put4f(b, r + 16, o.rot);
    // Only counts are stored, no offsets, so a reader must step over each object's lists and items
    // to find the next one's.
    put16(b, r + 48, static_cast<uint16_t>(o.lists.size()));
    put16(b, r + 56, o.items1);
    put16(b, r + 64, o.items2);
  }
  for (const Tp2Object& o : objects) {
    for (uint16_t q : o.lists) {
      // A count of 1 makes 64 bytes. Apart from the count the list is filled with 0xA5, and the
      // items below with 0x5A, so stray reads stand out from zeros.
      Bytes list(32 + 32 * size_t{q}, 0xA5);
      put16(list, 0, q);
      append(b, list);
    }
    b.resize(b.size() + 16 * (size_t{o.items1} + o.items2), 0x5A);
  }
  return b;
}

Bytes hmd(const Hmd& h) {
  Bytes b(32, 0);
  put32(b, 0, static_cast<uint32_t>(h.strips.size()));
  put32(b, 12, static_cast<uint32_t>(h.vertices.size()));
  put16(b, 20, h.third);
  put16(b, 22, h.water);
  put16(b, 28, h.wall);
  put16(b, 30, h.floor);
  for (const HmdStrip& s : h.strips) {
    Bytes head(32, 0);
    // Each strip is a 32-byte head followed directly by its 16-byte entries, and the next strip
    // starts right after them.
    put16(head, 0, static_cast<uint16_t>(s.entries.size()));
    put16(head, 2, s.flags);
    append(b, head);
    for (const HmdEntry& e : s.entries) {
      Bytes en(16, 0);
      put32(en, 0, e.vertex);
      put16(en, 8, e.wall);
      put16(en, 10, e.floor);
      put16(en, 12, e.kind);
      append(b, en);
    }
  }
  for (const auto& v : h.vertices) {
    // Missing coordinates become 0 and those past the third are dropped.
    const float q[4] = {v.size() > 0 ? v[0] : 0, v.size() > 1 ? v[1] : 0, v.size() > 2 ? v[2] : 0, 1.0f};
    put4f(b, b.size(), q);
  }
  b.resize(b.size() + 16 * size_t{h.third}, 0x33);
  return b;
}

Bytes mi2(const Mi2& m) {
  const uint32_t n = static_cast<uint32_t>(m.nodes.size());
  Bytes b(16 + 48 * n, 0);
  put32(b, 8, n);
  put32(b, 12, m.length);
  // Runs ahead of the writing: the keys are appended only after the whole table, in the same node
  // order. With two nodes they start at 112, and if node 0 has two keys, node 1's start at 368.
  uint32_t key_at = 16 + 48 * n;
  for (uint32_t i = 0; i < n; ++i) {
    const Node& d = m.nodes[i];
    const size_t r = 16 + 48 * i;
    put16(b, r, static_cast<uint16_t>(d.keys.size()));
    b[r + 2] = d.omd_obj;
    b[r + 3] = d.joint;
    put32(b, r + 4, d.keys.empty() ? 0 : key_at);
    // Node 0 lies at 16, so an offset of 0 can stand for no link.
    put32(b, r + 8, d.child < 0 ? 0 : 16 + 48 * uint32_t(d.child));
    put32(b, r + 12, d.sibling < 0 ? 0 : 16 + 48 * uint32_t(d.sibling));
    put4f(b, r + 16, d.still_pos);
    put4f(b, r + 32, d.still_rot);
    key_at += 128 * static_cast<uint32_t>(d.keys.size());
  }
  for (const Node& d : m.nodes)
    for (const Key& k : d.keys) {
      Bytes kb(128, 0);
      put16(kb, 0, k.frame);
      put16(kb, 2, k.span);
      put4f(kb, 16, k.pos);
      put4f(kb, 32, k.pos_in);
      put4f(kb, 48, k.pos_out);
      put4f(kb, 64, k.rot);
      put4f(kb, 80, k.rot_in);
      put4f(kb, 96, k.rot_out);
      putf(kb, 112, k.effect);
      append(b, kb);
    }
  return b;
}

Bytes mix(const std::vector<Mi2>& motions) {
  const uint32_t m = static_cast<uint32_t>(motions.size());
  // One quadword for the count and one per motion, of which only the count is filled. The motions
  // follow one after another.
  Bytes b(16 * (m + 1), 0);
  put32(b, 0, m);
  for (const Mi2& x : motions) append(b, mi2(x));
  return b;
}

Guarded::Guarded(const Bytes& block, size_t spare) {
  constexpr size_t kGuard = 64;
  size_ = block.size() + spare;
  // The size is rounded up to 16 between two 64-byte guards: 100 bytes take 64 + 112 + 64 = 240.
  total_ = kGuard + ((size_ + 15) & ~size_t{15}) + kGuard;
  base_ = static_cast<uint8_t*>(plat_low_alloc(total_));
  if (!base_) std::abort();
  data_ = base_ + kGuard;
  std::memcpy(data_, block.data(), block.size());
  ASAN_POISON_MEMORY_REGION(base_, kGuard);
  // Poisoning starts right at the end of the data and takes in the rounding, so reading even one
  // byte too far is caught. For 100 bytes that covers 76.
  ASAN_POISON_MEMORY_REGION(data_ + size_, total_ - kGuard - size_);
}

Guarded::~Guarded() {
  // Must come before the free: poison stays with the addresses and would trip the next user of
  // this memory.
  ASAN_UNPOISON_MEMORY_REGION(base_, total_);
  plat_low_free(base_, total_);
}

}  // namespace mdlfix
