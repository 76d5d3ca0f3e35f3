/*
 * Writes model packets from plain vertices and parses them back at fixed byte offsets: GIF tags at
 * 128 and 144, 64-byte vertices from 160, the closing quadword after them. The builder and the
 * reader each spell out these offsets, so a layout change has to be made in both. Joined packets
 * are walked by following the next pointer of each one read.
 */
#include "tests/support/strip_packet.h"

#include <cstring>

namespace stripfix {
namespace {
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void putf(std::vector<uint8_t>& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); }
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
}  // namespace

std::vector<uint8_t> packet(const std::vector<Vtx>& v, uint32_t call, uint32_t prim_bits) {
  const uint32_t n = static_cast<uint32_t>(v.size());
  std::vector<uint8_t> b(176 + 64 * n, 0);
  // QWC leaves out the tag's own quadword: 3 vertices make 368 bytes, 23 quadwords, and a QWC of
  // 22.
  put32(b, 0, (10 + 4 * n) | 1u << 28);
  for (int q = 0; q < 6; ++q)
    for (int w = 0; w < 4; ++w) put32(b, 16 + 16 * q + 4 * w, 0xA0000000u + 16 * q + w);
  // NUM, in bits 16-23, counts the two GIF tags and four quadwords a vertex; 63 vertices give 254,
  // the most that fit.
  put32(b, 124, 0x6C028000u + (n << 18));
  for (size_t g : {size_t{128}, size_t{144}}) {
    put32(b, g, n | 0x8000u);
    put32(b, g + 4, prim_bits << 15 | 4u << 28);
    put32(b, g + 8, 0x412);
  }
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = 160 + 64 * i;
    for (int k = 0; k < 3; ++k) putf(b, at + 4 * k, v[i].pos[k]);
    putf(b, at + 12, 1.0f);
    for (int k = 0; k < 3; ++k) putf(b, at + 16 + 4 * k, v[i].normal[k]);
    putf(b, at + 32, v[i].st[0]);
    putf(b, at + 36, v[i].st[1]);
    putf(b, at + 40, 1.0f);
    put32(b, at + 44, v[i].restart ? 0x8000u : 0u);
    for (int k = 0; k < 4; ++k) putf(b, at + 48 + 4 * k, v[i].rgba[k]);
  }
  put32(b, 160 + 64 * n + 12, call);
  return b;
}

std::vector<uint8_t> concat(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<uint8_t> out;
  for (const auto& p : packets) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Read read(const uint8_t* p) {
  Read r;
  r.qwc = get32(p) & 0xFFFF;
  r.unpack = get32(p + 124);
  r.nloop1 = get32(p + 128) & 0x7FFF;
  r.nloop2 = get32(p + 144) & 0x7FFF;
  for (uint32_t i = 0; i < r.nloop1; ++i) {
    std::vector<float> f(16);
    std::memcpy(f.data(), p + 160 + 64 * i, 64);
    r.verts.push_back(f);
    r.flags.push_back(get32(p + 160 + 64 * i + 44));
  }
  r.close = get32(p + 160 + 64 * r.nloop1 + 12);
  // Points into the caller's buffer, which must outlive the result.
  r.next = p + 16 * (r.qwc + 1);
  return r;
}

}  // namespace stripfix
