/*
 * Serialises a Bank into one growing byte vector, chunk after chunk, and records where each chunk
 * starts. An indexed chunk begins with a frame of offset slots; as an item is appended behind the
 * frame, its slot is patched with the item's distance from the chunk start. The Head chunk is
 * reserved early but gets its chunk offsets last, when they are known.
 */
#include "tests/support/hd_bank_builder.h"

namespace hdbank {

namespace {
constexpr uint32_t kScei = 0x53434549;
// Indexed by Chunk, so the order here must follow that enum.
const uint32_t kTags[7] = {0x56657273, 0x48656164, 0x50726F67, 0x53736574, 0x536D706C, 0x56616769, 0x53657462};

// Writes into the vector by offset, not by pointer, because pad and align may reallocate it.
// Values go in lowest byte first and are cut to the field's width; the bytes must already exist,
// so a caller pads before it writes.
struct Out {
  std::vector<uint8_t>& b;
  uint32_t size() const { return static_cast<uint32_t>(b.size()); }
  void pad(uint32_t n) { b.resize(b.size() + n, 0); }
  void align() {
    while (b.size() % 4) b.push_back(0);
  }
  void u8(uint32_t at, uint32_t x) { b[at] = static_cast<uint8_t>(x); }
  void u16(uint32_t at, uint32_t x) {
    u8(at, x);
    u8(at + 1, x >> 8);
  }
  void u32(uint32_t at, uint32_t x) {
    u16(at, x);
    u16(at + 2, x >> 16);
  }
  // Starts a chunk on a 4-byte boundary and returns its offset. The size covers the whole frame,
  // including the two tag words, and the rest stays zero.
  uint32_t tags(Chunk c, uint32_t size) {
    align();
    const uint32_t at = this->size();
    pad(size);
    u32(at, kScei);
    u32(at + 4, kTags[c]);
    return at;
  }
  // Indexed chunk frame: returns the chunk offset; entries are appended by the caller.
  uint32_t indexed(Chunk c, size_t n) {
    const uint32_t at = tags(c, 16 + 4 * static_cast<uint32_t>(n ? n : 1));
    // The field holds the last index, not the count, so zero items and one item both write 0. They
    // differ in the slot: an empty chunk keeps its single slot at 0xFFFFFFFF.
    u32(at + 12, n ? static_cast<uint32_t>(n - 1) : 0);
    for (size_t i = 0; i < (n ? n : 1); ++i) u32(at + 16 + 4 * static_cast<uint32_t>(i), 0xFFFFFFFF);
    return at;
  }
};
}  // namespace

Image build(const Bank& bank) {
  Image img;
  Out o{img.bytes};
  img.at[VERS] = o.tags(VERS, 16);
  // Vers is the first chunk and starts at 0, so 14 is also the offset within the chunk.
  o.u8(14, bank.version);
  img.at[HEAD] = o.tags(HEAD, 64);

  img.at[PROG] = o.indexed(PROG, bank.programs.size());
  for (size_t i = 0; i < bank.programs.size(); ++i) {
    const Program& p = bank.programs[i];
    o.align();
    const uint32_t e = o.size();
    // A 36-byte head and 20 bytes for each split: two splits take 76 bytes.
    o.pad(36 + 20 * static_cast<uint32_t>(p.splits.size()));
    o.u32(img.at[PROG] + 16 + 4 * static_cast<uint32_t>(i), e - img.at[PROG]);
    o.u32(e, 36);
    o.u8(e + 4, static_cast<uint32_t>(p.splits.size()));
    o.u8(e + 6, p.volume);
    o.u8(e + 7, static_cast<uint8_t>(p.pan));
    for (size_t s = 0; s < p.splits.size(); ++s) {
      const Split& sp = p.splits[s];
      const uint32_t b = e + 36 + 20 * static_cast<uint32_t>(s);
      o.u16(b, sp.sset);
      o.u8(b + 2, sp.low);
      o.u8(b + 4, sp.high);
      o.u16(b + 6, sp.bend_down);
      o.u16(b + 8, sp.bend_up);
      o.u8(b + 16, sp.volume);
      o.u8(b + 17, static_cast<uint8_t>(sp.pan));
    }
  }
  img.at[SSET] = o.indexed(SSET, bank.ssets.size());
  for (size_t i = 0; i < bank.ssets.size(); ++i) {
    const SampleSet& s = bank.ssets[i];
    // Sample lists may end off a 4-byte boundary: three samples take 4 + 6 = 10 bytes, and the
    // next set starts 12 bytes after this one.
    o.align();
    const uint32_t e = o.size();
    o.pad(4 + 2 * static_cast<uint32_t>(s.samples.size()));
    o.u32(img.at[SSET] + 16 + 4 * static_cast<uint32_t>(i), e - img.at[SSET]);
    o.u8(e, s.curve);
    o.u8(e + 1, s.vel_low);
    o.u8(e + 2, s.vel_high);
    o.u8(e + 3, static_cast<uint32_t>(s.samples.size()));
    for (size_t k = 0; k < s.samples.size(); ++k) o.u16(e + 4 + 2 * static_cast<uint32_t>(k), s.samples[k]);
  }
  img.at[SMPL] = o.indexed(SMPL, bank.samples.size());
  for (size_t i = 0; i < bank.samples.size(); ++i) {
    const Sample& s = bank.samples[i];
    o.align();
    const uint32_t e = o.size();
    o.pad(42);
    o.u32(img.at[SMPL] + 16 + 4 * static_cast<uint32_t>(i), e - img.at[SMPL]);
    o.u16(e, s.vag);
    o.u8(e + 2, s.vel_low);
    o.u8(e + 4, s.vel_high);
    o.u8(e + 11, s.note);
    o.u8(e + 13, static_cast<uint8_t>(s.pan));
    o.u8(e + 14, s.group);
    o.u8(e + 15, s.priority);
    o.u8(e + 16, s.volume);
    o.u16(e + 18, s.adsr1);
    o.u16(e + 20, s.adsr2);
    o.u8(e + 40, s.lfo);
    o.u8(e + 41, s.outputs);
  }
  img.at[VAGI] = o.indexed(VAGI, bank.vags.size());
  for (size_t i = 0; i < bank.vags.size(); ++i) {
    o.align();
    const uint32_t e = o.size();
    o.pad(8);
    o.u32(img.at[VAGI] + 16 + 4 * static_cast<uint32_t>(i), e - img.at[VAGI]);
    o.u32(e, bank.vags[i].offset);
    o.u16(e + 4, bank.vags[i].rate);
    o.u8(e + 6, bank.vags[i].loop);
  }
  // When this is skipped, at[SETB] stays 0. No real Setb chunk can start there, since Vers does,
  // so the Head code below can read 0 as absent.
  if (!bank.sets.empty() || bank.version > 1) {
    img.at[SETB] = o.indexed(SETB, bank.sets.size());
    const uint32_t n = static_cast<uint32_t>(bank.sets.size());
    for (uint32_t i = 0; i < n; ++i) {
      const SeSet& set = bank.sets[i];
      const uint32_t ne = static_cast<uint32_t>(set.entries.size());
      o.align();
      const uint32_t st = o.size();
      o.pad(4 + 4 * ne);
      o.u32(img.at[SETB] + 16 + 4 * i, st - img.at[SETB]);
      // Holds the last index, as in the chunk frame, but an empty set gets no slot at all, just
      // this word.
      o.u32(st, ne ? ne - 1 : 0);
      for (uint32_t j = 0; j < ne; ++j) {
        const SeEntry& s = set.entries[j];
        o.align();
        const uint32_t e = o.size();
        constexpr uint32_t kRec = 52;
        o.pad(8 + kRec * static_cast<uint32_t>(s.records.size()));
        // The slot lies in the set, yet its value counts from the start of the Setb chunk, not
        // from the set.
        o.u32(st + 4 + 4 * j, e - img.at[SETB]);
        o.u32(e, 8);
        o.u8(e + 4, kRec);
        o.u8(e + 5, s.low);
        // The last note covered, with one record to a note: low 60 with three records gives 62.
        o.u8(e + 6, s.low + static_cast<uint32_t>(s.records.size()) - 1);
        for (size_t k = 0; k < s.records.size(); ++k) {
          const SeRecord& r = s.records[k];
          const uint32_t b = e + 8 + kRec * static_cast<uint32_t>(k);
          o.u16(b, r.vag);
          o.u8(b + 2, r.curve);
          o.u8(b + 3, r.volume);
          o.u8(b + 4, static_cast<uint8_t>(r.pan));
          o.u8(b + 7, r.group);
          o.u8(b + 8, r.group_limit);
          o.u8(b + 9, r.priority);
          o.u8(b + 12, r.surround);
          o.u8(b + 13, r.outputs);
          o.u16(b + 14, r.adsr1);
          o.u16(b + 16, r.adsr2);
        }
      }
    }
  }
  const uint32_t h = img.at[HEAD];
  o.u32(h + 20, img.at[PROG]);
  o.u32(h + 24, img.at[SSET]);
  o.u32(h + 28, img.at[SMPL]);
  o.u32(h + 32, img.at[VAGI]);
  // 0xFFFFFFFF is written when there is no Setb chunk, and also when setb_offset is false, so a
  // chunk can be present in the image without Head pointing to it.
  o.u32(h + 36, bank.setb_offset && img.at[SETB] ? img.at[SETB] : 0xFFFFFFFF);
  return img;
}

// The version stays at its default of 2, so build still writes a Setb chunk, with a single empty
// slot.
Bank one_program(uint8_t priority) {
  Bank b;
  b.programs.push_back({{{0, 0, 127}}});
  b.ssets = {{0, 0, 127, {0}}};
  b.samples.resize(1);
  b.samples[0].priority = priority;
  b.vags = {{0, 48000, 1}};
  return b;
}

}  // namespace hdbank
