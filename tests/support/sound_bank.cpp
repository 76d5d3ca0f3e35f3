/*
 * Lays out the bytes of a synthetic sound bank and wraps them in two file forms. build starts the
 * HD with fixed Vers and Head areas, appends the Vagi, Smpl, Sset and Prog chunks one after
 * another, and fills their entries through the offsets that chunk hands back. image and map_file
 * then copy the finished HD and BD behind their own headers, with the BD on a 16-byte boundary.
 * The put helpers write in host byte order into space that must already exist.
 */
#include "tests/support/sound_bank.h"

#include <cstring>

namespace sndbank {
namespace {

void put16(std::vector<uint8_t>& b, uint32_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// The type comes in already reversed, so "sreV" marks the Vers chunk; four characters are copied,
// without the terminator.
void tag(std::vector<uint8_t>& b, uint32_t at, const char type[5]) {
  std::memcpy(b.data() + at, "IECS", 4);
  std::memcpy(b.data() + at + 4, type, 4);
}

// A chunk of n entries of the given sizes: tag, size, highest index, offsets, entries; returns
// the offset of each entry within the HD.
std::vector<uint32_t> chunk(std::vector<uint8_t>& hd, const char type[5], const std::vector<uint32_t>& sizes) {
  const uint32_t at = static_cast<uint32_t>(hd.size());
  const uint32_t n = static_cast<uint32_t>(sizes.size());
  uint32_t total = 16 + 4 * n;
  for (uint32_t s : sizes) total += s;
  // Grown before the writes because put32 does not extend the vector.
  hd.resize(at + total, 0);
  tag(hd, at, type);
  put32(hd, at + 8, total);
  // With no entries this wraps to 0xFFFFFFFF.
  put32(hd, at + 12, n - 1);
  std::vector<uint32_t> out;
  uint32_t off = 16 + 4 * n;
  for (uint32_t k = 0; k < n; ++k) {
    // The table holds offsets from the chunk's start, while the caller gets offsets from the HD's
    // start. Two 12-byte entries in a chunk at 80 store 24 and 36 and return 104 and 116.
    put32(hd, at + 16 + 4 * k, off);
    out.push_back(at + off);
    off += sizes[k];
  }
  return out;
}

}  // namespace

uint32_t get32(const std::vector<uint8_t>& b, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

uint32_t entry(const std::vector<uint8_t>& hd, uint32_t table_word, int k) {
  const uint32_t c = get32(hd, table_word);
  return c + get32(hd, c + 16 + 4 * static_cast<uint32_t>(k));
}

// Bytes 0 and 1 of a block stay zero apart from the end flags. Three blocks get 1 at byte 17 and 7
// at byte 33; a body of fewer than two blocks is left unmarked even when end is true.
std::vector<uint8_t> vag(int blocks, bool end, uint8_t fill) {
  std::vector<uint8_t> v(static_cast<size_t>(blocks) * 16, 0);
  for (int i = 0; i < blocks; ++i)
    for (int j = 2; j < 16; ++j) v[16 * i + j] = static_cast<uint8_t>(fill + i);
  if (end && blocks >= 2) {
    v[16 * (blocks - 2) + 1] = 1;
    v[16 * (blocks - 1) + 1] = 7;
  }
  return v;
}

Bank build(const std::vector<Sound>& sounds) {
  Bank b;
  const size_t n = sounds.size();
  b.hd.assign(80, 0);
  tag(b.hd, 0, "sreV");
  put32(b.hd, 8, 16);
  put32(b.hd, 12, 0x0102);
  tag(b.hd, kHead, "daeH");
  put32(b.hd, kHead + 8, 64);
  // Sets bytes 52 to 79, the rest of the Head after its four chunk offsets, to all ones.
  std::memset(b.hd.data() + kHead + 36, 0xFF, 28);

  std::vector<uint32_t> bd_at;
  for (const Sound& s : sounds) {
    bd_at.push_back(static_cast<uint32_t>(b.bd.size()));
    b.bd.insert(b.bd.end(), s.vag.begin(), s.vag.end());
    // Padding makes the next body start on a 16-byte boundary: 40 bytes take up 48.
    b.bd.resize((b.bd.size() + 15) & ~size_t{15}, 0);
  }
  // The offset is stored before chunk runs, since the HD's current end is where the new chunk
  // begins. Entries are kept as offsets, not pointers, because a later chunk may move the vector's
  // storage.
  put32(b.hd, kVagiOffset, static_cast<uint32_t>(b.hd.size()));
  const std::vector<uint32_t> vagi = chunk(b.hd, "igaV", std::vector<uint32_t>(n, 12));
  put32(b.hd, kSmplOffset, static_cast<uint32_t>(b.hd.size()));
  const std::vector<uint32_t> smpl = chunk(b.hd, "lpmS", std::vector<uint32_t>(n, 44));
  put32(b.hd, kSsetOffset, static_cast<uint32_t>(b.hd.size()));
  const std::vector<uint32_t> sset = chunk(b.hd, "tesS", std::vector<uint32_t>(n, 12));
  std::vector<uint32_t> prog_sizes;
  for (const Sound& s : sounds) prog_sizes.push_back(kProgHeader + kSplitSize * static_cast<uint32_t>(s.splits));
  put32(b.hd, kProgOffset, static_cast<uint32_t>(b.hd.size()));
  const std::vector<uint32_t> prog = chunk(b.hd, "gorP", prog_sizes);
  for (size_t k = 0; k < n; ++k) {
    const uint16_t kk = static_cast<uint16_t>(k);
    put32(b.hd, vagi[k], bd_at[k]);
    put16(b.hd, vagi[k] + 4, sounds[k].rate);
    // A sample that sounds: every velocity, recorded at note 60, centred, full volume, a fast
    // attack into a held sustain, both dry outputs.
    put16(b.hd, smpl[k], kk);
    b.hd[smpl[k] + 4] = 127;
    b.hd[smpl[k] + 11] = 60;
    b.hd[smpl[k] + 13] = 64;
    b.hd[smpl[k] + 15] = 64;
    b.hd[smpl[k] + 16] = 127;
    put16(b.hd, smpl[k] + 18, 0x80FF);
    put16(b.hd, smpl[k] + 20, 0x5FC0);
    b.hd[smpl[k] + 41] = 0x03;
    b.hd[sset[k] + 2] = 127;
    b.hd[sset[k] + 3] = 1;
    put16(b.hd, sset[k] + 4, kk);
    put32(b.hd, prog[k], kProgHeader);
    b.hd[prog[k] + 4] = static_cast<uint8_t>(sounds[k].splits);
    b.hd[prog[k] + 6] = sounds[k].volume;
    b.hd[prog[k] + 7] = 64;
    for (int s = 0; s < sounds[k].splits; ++s) {
      const uint32_t sp = prog[k] + kProgHeader + kSplitSize * static_cast<uint32_t>(s);
      put16(b.hd, sp, kk);
      b.hd[sp + 4] = 127;  // notes 0..127
      b.hd[sp + 16] = 127;
      b.hd[sp + 17] = 64;
    }
  }
  // Padding comes before the sizes are stored, so the header size counts it. One sound with two
  // splits ends at 308 and is recorded as 320.
  b.hd.resize((b.hd.size() + 15) & ~size_t{15}, 0);
  put32(b.hd, kHeadHeaderSize, static_cast<uint32_t>(b.hd.size()));
  put32(b.hd, kHeadBodySize, static_cast<uint32_t>(b.bd.size()));
  return b;
}

std::vector<uint8_t> image(const Bank& bank) {
  const uint32_t hd_at = 64;
  const uint32_t bd_at = (hd_at + static_cast<uint32_t>(bank.hd.size()) + 15) & ~15u;
  std::vector<uint8_t> out(bd_at + bank.bd.size(), 0);
  put32(out, 8, hd_at);
  put32(out, 12, bd_at);
  put32(out, 40, static_cast<uint32_t>(bank.hd.size()));
  put32(out, 44, static_cast<uint32_t>(bank.bd.size()));
  std::memcpy(out.data() + hd_at, bank.hd.data(), bank.hd.size());
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!bank.bd.empty()) std::memcpy(out.data() + bd_at, bank.bd.data(), bank.bd.size());
  return out;
}

std::vector<uint8_t> map_file(const std::vector<int>& sounds, uint8_t fill, int entries) {
  if (entries < 0) entries = static_cast<int>(sounds.size());
  std::vector<Sound> s;
  // Body lengths cycle through 2, 3 and 4 blocks; the fill value wraps at 256.
  for (int k = 0; k < entries; ++k) s.push_back({vag(2 + k % 3, true, static_cast<uint8_t>(fill + 16 * k))});
  return map_file(sounds, s);
}

std::vector<uint8_t> map_file(const std::vector<int>& sounds, const std::vector<Sound>& bank_sounds) {
  std::vector<uint8_t> file(16 + 8192);
  // With no bank sounds the four header words stay zero and the file ends after the flags.
  if (!bank_sounds.empty()) {
    const Bank bank = build(bank_sounds);
    const uint32_t hd = static_cast<uint32_t>(file.size());
    const uint32_t bd = static_cast<uint32_t>((hd + bank.hd.size() + 15) & ~size_t{15});
    file.resize(bd + bank.bd.size());
    std::memcpy(&file[hd], bank.hd.data(), bank.hd.size());
    std::memcpy(&file[bd], bank.bd.data(), bank.bd.size());
    put32(file, 0, hd);
    put32(file, 4, bd);
    put32(file, 8, static_cast<uint32_t>(bank.hd.size()));
    put32(file, 12, static_cast<uint32_t>(bank.bd.size()));
  }
  // Sound numbers must lie in 0..8191, as a larger one would land beyond the flags. Repeats set
  // the same flag again.
  for (int j : sounds) file[16 + static_cast<size_t>(j)] = 1;
  return file;
}

}  // namespace sndbank
