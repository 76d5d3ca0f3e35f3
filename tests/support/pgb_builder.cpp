/*
 * Writes a cutscene pack into one growing byte vector. pgb() appends a header for each cut, then
 * its model, camera, noise and animation tables, then the key records and field-of-view pairs
 * those tables point to. Places are held as offsets from the start of the pack, not as pointers,
 * because growing the vector may move its bytes. Cuts form a linked list, which cut_offset()
 * follows. Bytes not written stay zero.
 */
#include "tests/support/pgb_builder.h"

#include <cstring>

namespace pgbfix {

namespace {

void putf(Bytes& b, uint32_t off, float v) { std::memcpy(&b[off], &v, 4); }
void put4f(Bytes& b, uint32_t off, const float* v) { std::memcpy(&b[off], v, 16); }
void put16(Bytes& b, uint32_t off, uint16_t v) { std::memcpy(&b[off], &v, 2); }

// Appends n zero bytes and returns where they start. With n = 0 it returns the current end, which
// is where the next table will begin.
uint32_t grow(Bytes& b, size_t n) {
  const uint32_t at = static_cast<uint32_t>(b.size());
  b.resize(b.size() + n, 0);
  return at;
}

// Writes 128 bytes per key and returns the offset of the first, or 0 for no keys; 0 cannot be a
// real place, as the pack header lies there.
uint32_t keys(Bytes& b, const std::vector<TodKey>& ks) {
  if (ks.empty()) return 0;
  const uint32_t at = grow(b, 128 * ks.size());
  for (size_t i = 0; i < ks.size(); ++i) {
    const TodKey& k = ks[i];
    const uint32_t r = at + 128 * static_cast<uint32_t>(i);
    put16(b, r, k.frame);
    put16(b, r + 2, k.span);
    put4f(b, r + 16, k.pos);
    put4f(b, r + 32, k.pos_in);
    put4f(b, r + 48, k.pos_out);
    put4f(b, r + 64, k.rot);
    put4f(b, r + 80, k.rot_in);
    put4f(b, r + 96, k.rot_out);
    put4f(b, r + 112, k.vec);
  }
  return at;
}

}  // namespace

uint32_t get32(const Bytes& b, uint32_t off) {
  uint32_t v;
  std::memcpy(&v, &b[off], 4);
  return v;
}
void put32(Bytes& b, uint32_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); }

Bytes pgb(const std::vector<Cut>& cuts) {
  Bytes b(16, 0);
  put32(b, 8, static_cast<uint32_t>(cuts.size()));
  uint32_t prev = 0;
  for (const Cut& c : cuts) {
    const uint32_t h = grow(b, 64);
    // Links the previous cut to this one. prev is 0 only before the first cut, as headers start at
    // 16; the last cut's link stays 0.
    if (prev) put32(b, prev + 48, h);
    prev = h;
    put32(b, h + 4, c.start);
    put32(b, h + 8, c.length);
    put32(b, h + 12, c.total);
    put32(b, h + 52, c.value);
    put32(b, h + 16, static_cast<uint32_t>(c.models.size()));
    const uint32_t mt = grow(b, 48 * c.models.size());
    // An empty table stores 0, since mt would then be the offset of whatever comes next.
    put32(b, h + 20, c.models.empty() ? 0 : mt);
    for (size_t i = 0; i < c.models.size(); ++i) {
      const Model& m = c.models[i];
      const uint32_t r = mt + 48 * static_cast<uint32_t>(i);
      put32(b, r, static_cast<uint32_t>(m.number));
      for (int k = 0; k < 3; ++k) putf(b, r + 4 + 4 * k, m.rot[k]);
      put4f(b, r + 16, m.pos);
      put32(b, r + 32, m.list_count);
      // The list offset is written as given: the caller must supply a value that fits the finished
      // pack.
      put32(b, r + 36, m.list_offset);
    }
    put32(b, h + 24, static_cast<uint32_t>(c.cams.size()));
    const uint32_t ct = grow(b, 80 * c.cams.size());
    put32(b, h + 28, c.cams.empty() ? 0 : ct);
    put32(b, h + 32, static_cast<uint32_t>(c.noises.size()));
    const uint32_t nt = grow(b, 128 * c.noises.size());
    put32(b, h + 36, c.noises.empty() ? 0 : nt);
    for (size_t i = 0; i < c.noises.size(); ++i) {
      const Noise& n = c.noises[i];
      const uint32_t r = nt + 128 * static_cast<uint32_t>(i);
      put32(b, r, n.channel);
      put32(b, r + 4, n.fractal);
      putf(b, r + 8, n.frequency);
      putf(b, r + 12, n.roughness);
      put32(b, r + 16, n.fade_in);
      put32(b, r + 20, n.fade_out);
      b[r + 24] = n.flags;
      for (int k = 0; k < 3; ++k) putf(b, r + 32 + 4 * k, n.amplitude[k]);
    }
    put32(b, h + 40, static_cast<uint32_t>(c.anims.size()));
    const uint32_t at = grow(b, 64 * c.anims.size());
    put32(b, h + 44, c.anims.empty() ? 0 : at);
    // Key records and field-of-view pairs behind the tables.
    for (size_t i = 0; i < c.cams.size(); ++i) {
      const CamKey& k = c.cams[i];
      const uint32_t r = ct + 80 * static_cast<uint32_t>(i);
      // Grows the pack, but r is an offset and stays valid. In a pack of one cut with just one
      // camera, the header is at 16, the camera table at 80 and the path at 160; two path keys end
      // at 416, where the field-of-view pairs follow.
      const uint32_t path = keys(b, k.path);
      uint32_t fov_at = 0;
      if (!k.fovs.empty()) {
        fov_at = grow(b, 8 * k.fovs.size());
        for (size_t j = 0; j < k.fovs.size(); ++j) {
          putf(b, fov_at + 8 * static_cast<uint32_t>(j), k.fovs[j].first);
          putf(b, fov_at + 8 * static_cast<uint32_t>(j) + 4, k.fovs[j].second);
        }
      }
      put32(b, r + 0, static_cast<uint32_t>(k.path.size()));
      put32(b, r + 4, path);
      put32(b, r + 8, static_cast<uint32_t>(k.fovs.size()));
      put32(b, r + 12, k.start);
      put32(b, r + 16, k.end);
      putf(b, r + 20, k.roll);
      put32(b, r + 24, fov_at);
      putf(b, r + 28, k.fov);
      put4f(b, r + 32, k.pos);
      put4f(b, r + 48, k.target);
      // The flags are bools stored as whole words, 0 or 1.
      put32(b, r + 64, k.free);
      put32(b, r + 72, k.path_on);
      put32(b, r + 76, k.roll_on);
    }
    for (size_t i = 0; i < c.anims.size(); ++i) {
      const Anim& a = c.anims[i];
      const uint32_t r = at + 64 * static_cast<uint32_t>(i);
      // Animation keys come after all the camera data of the same cut.
      const uint32_t ks = keys(b, a.keys);
      put32(b, r, static_cast<uint32_t>(a.model));
      put32(b, r + 4, static_cast<uint32_t>(a.keys.size()));
      put32(b, r + 8, ks);
      put32(b, r + 12, a.in_use);
      put32(b, r + 16, a.moving);
      put4f(b, r + 32, a.pos);
      put4f(b, r + 48, a.rot);
    }
  }
  // The total size can be written only now that nothing more is appended; an empty list of cuts
  // gives 16.
  put32(b, 4, static_cast<uint32_t>(b.size()));
  return b;
}

// Follows i links from the first header at 16. i must be below the number of cuts: the last link
// is 0, which leads back to the pack header, not to a cut.
uint32_t cut_offset(const Bytes& pack, int i) {
  uint32_t off = 16;
  for (int k = 0; k < i; ++k) off = get32(pack, off + 48);
  return off;
}

}  // namespace pgbfix
