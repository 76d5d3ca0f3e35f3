/*
 * Builds packed files, TqLZSS streams, Gfz containers and CNK chunks as byte strings, so a test
 * knows exactly what a reader is given. The count or size that a header declares can be set apart
 * from the real one, which lets a test make a header disagree with its data. tqlzss_sample drives
 * TqLzssWriter and keeps the expected plain bytes beside the encoded tokens.
 */
#include "tests/support/game_files.h"

#include <cstring>

namespace {
constexpr uint32_t SECTOR = 2048;

void put32(std::string& s, size_t at, uint32_t v) {
  if (s.size() < at + 4) s.resize(at + 4, '\0');
  std::memcpy(&s[at], &v, 4);
}
// Rounds up to whole sectors: 1 and 2048 give 2048, 2049 gives 4096, and 0 stays 0.
uint32_t round_up(uint32_t n) { return (n + SECTOR - 1) / SECTOR * SECTOR; }
}  // namespace

std::string packed_file(const std::vector<PackedEntry>& entries, const PackedOptions& o,
                        std::map<uint16_t, PackedSpot>* spots) {
  std::string table(32 + 16 * entries.size(), '\0');
  if (o.names) table[5] = 0x08;
  put32(table, 16, o.count < 0 ? uint32_t(entries.size()) : uint32_t(o.count));
  std::vector<uint32_t> name_at(entries.size(), 0);
  if (o.names) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].name.empty()) continue;
      // The table begins the file, so its current length is the name's file offset: with two
      // entries the first name lands at 32 + 32 = 64.
      name_at[i] = o.name_offset ? o.name_offset : uint32_t(table.size());
      if (!o.name_offset) table += entries[i].name + '\0';
    }
  }
  uint32_t area = round_up(uint32_t(table.size()));
  if (o.table_sectors > 0 && uint32_t(o.table_sectors) * SECTOR > area)
    area = uint32_t(o.table_sectors) * SECTOR;
  std::string out = table;
  out.resize(area, '\0');
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t offset = uint32_t(out.size());
    const uint32_t size = uint32_t(entries[i].bytes.size());
    // This points into out, so the fields must be filled before the append below, which may
    // reallocate the string.
    uint8_t* e = reinterpret_cast<uint8_t*>(&out[32 + 16 * i]);
    e[0] = uint8_t(entries[i].id);
    e[1] = uint8_t(entries[i].id >> 8);
    std::memcpy(e + 4, &offset, 4);
    std::memcpy(e + 8, &size, 4);
    std::memcpy(e + 12, &name_at[i], 4);
    out += entries[i].bytes;
    out.resize(round_up(uint32_t(out.size())), '\0');
    if (spots) (*spots)[entries[i].id] = PackedSpot{offset, size};
  }
  return out;
}

void TqLzssWriter::token(bool is_ref, const uint8_t* b, int n) {
  // bits_ starts at 8, so the first token opens a flag byte, and a new one opens after eight
  // tokens. Bits fill from the lowest: a literal followed by a reference gives flag byte 2.
  if (bits_ == 8) {
    flag_at_ = body_.size();
    body_ += '\0';
    bits_ = 0;
  }
  if (is_ref) body_[flag_at_] = char(uint8_t(body_[flag_at_]) | (1u << bits_));
  ++bits_;
  body_.append(reinterpret_cast<const char*>(b), size_t(n));
}

TqLzssWriter& TqLzssWriter::literal(uint8_t b) {
  token(false, &b, 1);
  return *this;
}
TqLzssWriter& TqLzssWriter::literals(const std::string& bytes) {
  for (char c : bytes) literal(uint8_t(c));
  return *this;
}
TqLzssWriter& TqLzssWriter::ref_bytes(uint8_t b0, uint8_t b1) {
  const uint8_t b[2] = {b0, b1};
  token(true, b, 2);
  return *this;
}
TqLzssWriter& TqLzssWriter::ref(int position, int length) {
  // Position 0x123 with length 5 becomes 0x12, 0x34. Length 1 would leave the low nibble 0, which
  // is the end marker, hence the minimum of 2.
  return ref_bytes(uint8_t(position >> 4), uint8_t((position & 15) << 4 | (length - 1)));
}
TqLzssWriter& TqLzssWriter::end() { return ref_bytes(0, 0); }

std::string TqLzssWriter::stream(uint32_t declared_size) const {
  std::string s(12, '\0');
  for (int i = 0; i < 4; ++i) s[4 + i] = char(declared_size >> (24 - 8 * i));
  return s + body_;
}

std::string tqlzss_stored(const std::string& data, int64_t declared) {
  const uint32_t n = declared < 0 ? uint32_t(data.size()) : uint32_t(declared);
  std::string s(12, '\0');
  for (int i = 0; i < 4; ++i) s[4 + i] = char(n >> (24 - 8 * i));
  s[11] = 1;
  return s + data;
}

std::string gfz_container(const std::string& magic, const std::string& body, int64_t total) {
  std::string s(32, '\0');
  std::memcpy(&s[0], magic.data(), magic.size() < 16 ? magic.size() : 16);
  put32(s, 16, total < 0 ? uint32_t(32 + body.size()) : uint32_t(total));
  return s + body;
}

std::string cnk_chunk(const std::string& tag, const std::string& payload, int64_t size) {
  std::string s(16, '\0');
  std::memcpy(&s[0], tag.data(), tag.size() < 4 ? tag.size() : 4);
  put32(s, 4, size < 0 ? uint32_t(16 + payload.size()) : uint32_t(size));
  return s + payload;
}

std::string tqlzss_sample(size_t out_bytes, uint32_t seed, std::string* plain) {
  // Xorshift never leaves zero, so seed 0 is replaced by 1.
  uint32_t x = seed ? seed : 1;
  auto rnd = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  TqLzssWriter w;
  std::string out;
  out.reserve(out_bytes + 32);
  while (out.size() < out_bytes) {
    const int len = 2 + int(rnd() % 15);
    for (int i = 0; i < len; ++i) {
      const uint8_t b = uint8_t('a' + rnd() % 16);
      w.literal(b);
      out += char(b);
    }
    const size_t pos = out.size();
    // Once 4096 bytes are out, position 0 is the oldest of the last 4096, so the window slides
    // with the output.
    const size_t base = pos >= 4096 ? pos - 4096 : 0;
    const size_t span = pos - base;  // positions 0..span-1 lie in bytes already written
    const int p = int(rnd() % (span < 4096 ? span : 4096));
    w.ref(p, len);
    // Copied one byte at a time because the source may run into the bytes being added: p = span -
    // 1 repeats the last byte len times.
    for (int i = 0; i < len; ++i) out += out[base + size_t(p) + size_t(i)];
  }
  w.end();
  if (plain) *plain = out;
  return w.stream(uint32_t(out.size()));
}
