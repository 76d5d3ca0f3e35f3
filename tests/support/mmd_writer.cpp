/*
 * Turns plain descriptions of a menu model into the bytes of its file. Objects, textures and
 * motions are each serialised on their own, gathered into nested MDATA blocks and joined as nine
 * entries, which a part model then wraps in a compressed container. Offsets inside a piece count
 * from that piece's own start, so pieces can be built apart and moved freely. Image bytes come
 * from a seeded pattern that callers can produce again for comparison.
 */
#include "tests/support/mmd_writer.h"

#include <cstring>

#include "tests/support/game_files.h"
#include "tests/support/menu_data.h"

namespace mmdfix {
namespace {

// Grows the string with zeros when the field ends past it; put4f does not, so its target must
// already exist.
template <class T>
void put(std::string& s, size_t at, T v) {
  if (s.size() < at + sizeof v) s.resize(at + sizeof v, '\0');
  std::memcpy(&s[at], &v, sizeof v);
}
void put4f(std::string& s, size_t at, const float* v) { std::memcpy(&s[at], v, 16); }
// Rounds up to a multiple of 16: 36 becomes 48, and 48 stays.
void pad16(std::string& s) { s.resize((s.size() + 15) & ~size_t{15}, '\0'); }

std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  // The pattern repeats every 256 bytes. A CLUT's seed is 100 higher, which shifts its bytes by
  // 2900 mod 256 = 84 against the image's.
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 5 + size_t(seed) * 29 + 3) & 0xFF);
  return s;
}

int bpp(uint32_t psm) {
  switch (psm) {
    case 0x00: return 32;
    case 0x01: return 24;
    case 0x02: case 0x0A: return 16;
    case 0x13: case 0x1B: return 8;
    default: return 4;
  }
}

std::string chunk_bytes(const Chunk& c, bool last) {
  // A raw chunk goes out untouched: last and tailVif have no effect on it, so it must bring its
  // own closing tag.
  if (!c.raw.empty()) return c.raw;
  const uint32_t n = uint32_t(c.verts.size());
  std::string s(160, '\0');
  // Nine head quadwords follow the tag, then four per vertex: three vertices give 21, or 352 bytes
  // with the tag and 368 with the tail.
  const uint32_t qw = 9 + 4 * n;
  put<uint32_t>(s, 0, 0x10000000u | qw);             // cnt
  // The UNPACK count has only 8 bits, so a chunk holds at most 61 vertices (9 + 244 = 253).
  put<uint32_t>(s, 12, 0x6C000000u | (qw & 0xFF) << 16 | 100);  // UNPACK V4-32 to 100
  put<uint16_t>(s, 64, c.tex0);
  put<uint32_t>(s, 128, n | 0x8000);
  put<uint32_t>(s, 132, c.prim);
  for (const Vertex& v : c.verts) {
    std::string q(64, '\0');
    put4f(q, 0, v.pos);
    put4f(q, 16, v.dir);
    put4f(q, 32, v.third);
    put4f(q, 48, v.colour);
    s += q;
  }
  std::string tail(16, '\0');
  // The chunks of a node lie back to back, so an empty cnt tag lets the transfer run on into the
  // next one, and the return tag ends it.
  put<uint32_t>(tail, 0, last ? 0x60000000u : 0x10000000u);
  put<uint32_t>(tail, 12, c.tailVif);
  return s + tail;
}

std::string object_bytes(const Object& o) {
  const uint32_t n = uint32_t(o.nodes.size());
  std::string s(16 + 96 * n, '\0');
  put<uint32_t>(s, 0, n);
  for (uint32_t i = 0; i < n; ++i) {
    const Node& node = o.nodes[i];
    // The chunks are appended below, so the present end of the string is where this node's first
    // one will start: 112 in an object of one node. A node without chunks gets 0.
    put<uint32_t>(s, 16 + 16 * i + 4, node.chunks.empty() ? 0 : uint32_t(s.size()));
    put<uint16_t>(s, 16 + 16 * i + 10, uint16_t(node.chunks.size()));
    // Rest poses form a second table behind all the 16-byte node records, 80 bytes each with the
    // first 32 filled. With two nodes they start at 48 and 128.
    put4f(s, 16 + 16 * n + 80 * i, node.trans);
    put4f(s, 16 + 16 * n + 80 * i + 16, node.rot);
    for (size_t k = 0; k < node.chunks.size(); ++k) s += chunk_bytes(node.chunks[k], k + 1 == node.chunks.size());
  }
  // The full size is known only after the last chunk is in.
  put<uint32_t>(s, 4, uint32_t(s.size()));
  return s;
}

std::string texture_bytes(const Texture& t) {
  const std::string image = texture_image(t);
  std::string s(32, '\0');
  // The size counts the image alone, without the CLUT or padding. A default texture has 32 image
  // bytes and 64 CLUT bytes, 128 in all with the head.
  put<uint32_t>(s, 4, uint32_t(image.size()));
  put<uint64_t>(s, 16, texture_tex0(t));
  s += image;
  s += texture_clut(t);
  pad16(s);
  return s;
}

std::string motion_bytes(const Motion& m) {
  const uint32_t n = uint32_t(m.nodes.size());
  std::string s(16 + 64 * n, '\0');
  put<uint32_t>(s, 8, n);
  put<uint32_t>(s, 12, m.lastFrame);
  for (uint32_t i = 0; i < n; ++i) {
    const MotionNode& node = m.nodes[i];
    const size_t at = 16 + 64 * i;
    put<uint16_t>(s, at, uint16_t(node.keys.size()));
    if (node.noAnim) put<uint16_t>(s, at + 4, 0xFFFF);
    // Links are offsets from the block's start: child 1 is written as 80. Node 0 lies at 16, so 0
    // is free to mean no link.
    if (node.child >= 0) put<uint32_t>(s, at + 56, 16 + 64 * uint32_t(node.child));
    if (node.sibling >= 0) put<uint32_t>(s, at + 60, 16 + 64 * uint32_t(node.sibling));
    if (node.keys.empty()) continue;
    // Keys go behind the node table in node order, 128 bytes each, so this node's first key starts
    // at the present end.
    put<uint32_t>(s, at + 48, uint32_t(s.size()));
    for (const Key& k : node.keys) {
      std::string q(128, '\0');
      put<uint16_t>(q, 0, k.start);
      put<uint16_t>(q, 2, k.length);
      put4f(q, 16, k.pos);
      put4f(q, 32, k.posIn);
      put4f(q, 48, k.posOut);
      put4f(q, 64, k.rot);
      put4f(q, 80, k.rotIn);
      put4f(q, 96, k.rotOut);
      s += q;
    }
  }
  return s;
}

std::string padded_text(const std::string& t) {
  // The field is 18 characters with no terminator: longer text is cut, shorter text filled with
  // spaces.
  std::string s = t.substr(0, 18);
  s.resize(18, ' ');
  return s;
}

}  // namespace

Vertex data_vertex(int code, float x, float y, float z, float dx, float dy, float dz) {
  Vertex v;
  v.pos[0] = x;
  v.pos[1] = y;
  v.pos[2] = z;
  v.dir[0] = dx;
  v.dir[1] = dy;
  v.dir[2] = dz;
  v.colour[0] = float(code);
  v.colour[1] = 0;
  v.colour[2] = 0;
  v.colour[3] = 255;
  return v;
}

uint64_t texture_tex0(const Texture& t) {
  // Nothing is masked here, so each field must fit its width or it runs into the next. The
  // defaults give 0xCD404000.
  return uint64_t(t.tbp) | uint64_t(t.tbw) << 14 | uint64_t(t.psm) << 20 | uint64_t(t.tw) << 26 |
         uint64_t(t.th) << 30 | uint64_t(t.cbp) << 37 | uint64_t(t.cpsm) << 51 | uint64_t(t.csm) << 55;
}

std::string texture_image(const Texture& t) {
  return pattern((size_t(1) << t.tw) * (size_t(1) << t.th) * size_t(bpp(t.psm)) / 8, t.seed);
}

std::string texture_clut(const Texture& t) {
  // Formats other than these three get an empty CLUT.
  const size_t entries = t.psm == 0x14 ? 16 : t.psm == 0x13 || t.psm == 0x1B ? 256 : 0;
  return pattern(entries * size_t(bpp(t.cpsm)) / 8, t.seed + 100);
}

std::vector<std::string> mmd_entries(const Mmd& m) {
  using menufix::mdata_block;
  std::vector<std::string> e(9);
  std::string& h = e[0];
  if (m.extended) {
    h.assign(48, '\0');
    put<uint32_t>(h, 0, 272);
    put<uint32_t>(h, 32, 48);
    h += m.extension;
    pad16(h);
    // Position 4 holds the end of the padded extension: the default four characters after 48 bytes
    // give 64. The plain header leaves it zero.
    put<uint32_t>(h, 4, uint32_t(h.size()));
  } else {
    h.assign(32, '\0');
    put<uint32_t>(h, 0, 256);
  }
  // Written after both branches because assign would clear it.
  put<uint32_t>(h, 16, m.objectNumber);
  std::vector<std::optional<std::string>> objs, texs, mots;
  for (const Object& o : m.objects) objs.push_back(object_bytes(o));
  for (const Texture& t : m.textures) texs.push_back(texture_bytes(t));
  for (const Motion& mo : m.motions) mots.push_back(motion_bytes(mo));
  e[1] = mdata_block(objs);
  e[2] = mdata_block(texs);
  e[3] = mdata_block(mots);
  if (m.partInfo) {
    std::string kind(16, '\0');
    kind[0] = char(m.partClass);
    kind[3] = char(m.partKind);
    std::string names = padded_text(m.name) + padded_text(m.name2);
    pad16(names);
    e[4] = mdata_block({names, kind});
  } else {
    e[4] = mdata_block({});
  }
  // Each of these entries holds sixteen copies of its own digit, so a reader that takes the wrong
  // one shows it.
  for (int k = 5; k < 9; ++k) e[k] = mdata_block({std::string(16, char('0' + k))});
  return e;
}

std::string mmd_join(const std::vector<std::string>& entries) {
  // Every string becomes a present entry, even an empty one.
  std::vector<std::optional<std::string>> opt(entries.begin(), entries.end());
  return menufix::mdata_block(opt);
}

std::string mmd_file(const Mmd& m) { return mmd_join(mmd_entries(m)); }

Mmd minimal_mmd(uint32_t objectNumber) {
  Mmd m;
  m.objectNumber = objectNumber;
  Chunk c;
  for (int i = 0; i < 3; ++i) {
    Vertex v;
    v.pos[0] = float(i);
    // The height varies with the object number: 1001 gives 0 and 1002 gives 1.
    v.pos[1] = float(objectNumber % 7);
    c.verts.push_back(v);
  }
  Node n;
  n.chunks.push_back(c);
  m.objects.push_back(Object{{n}});
  m.textures.push_back(Texture{});
  return m;
}

std::string part_model_file(const std::string& mmd) { return gfz_container("tqliblzs", tqlzss_stored(mmd)); }

// Ids start at 1 and each kind has 300 numbers: kind 2, id 3 is file 42702.
int part_model_number(int kind, int id) { return 42100 + 300 * kind + id - 1; }

void add_first_part_models(std::map<int, std::string>& files) {
  for (int kind = 0; kind < 14; ++kind)
    for (int id = 1; id <= 4; ++id) {
      Mmd m = minimal_mmd(uint32_t(kind * 1000 + id));
      m.partInfo = true;
      // Replaces a file already in the map under that number and leaves the others alone.
      files[part_model_number(kind, id)] = part_model_file(mmd_file(m));
    }
}

}  // namespace mmdfix
