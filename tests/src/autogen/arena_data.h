// Arena data for the opponent search tests: keyword lists, pilot data and flag data built in
// memory and handed out by the arena bridge's scripted answers.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/plat/lowmem.h"
#include "src/menu/marena.h"

namespace arenafix {

struct Keyword {
  uint16_t id;
  uint8_t group;  // group byte
  uint8_t place;
  int8_t length;
};
// Character i of keyword id's text: the id in the high bits, i in the low five.
inline uint16_t kw_char(int id, int i) { return uint16_t(id << 5 | i); }

// Groups 0..3 in order; texts after the entries (offset override: text_at >= 0 for every entry).
inline std::vector<uint8_t> keyword_list(const std::vector<Keyword> (&groups)[4], int64_t text_at = -1) {
  size_t n = 0;
  for (const auto& g : groups) n += g.size();
  std::vector<uint8_t> b(32 + 16 * n);
  size_t e = 32;
  for (int g = 0; g < 4; ++g) {
    const int32_t count = int32_t(groups[g].size());
    std::memcpy(b.data() + 4 * g, &count, 4);
    for (const Keyword& k : groups[g]) {
      const uint32_t text = text_at >= 0 ? uint32_t(text_at) : uint32_t(b.size());
      if (text_at < 0)
        for (int i = 0; i < (k.length > 0 ? k.length : 0); ++i) {
          const uint16_t c = kw_char(k.id, i);
          b.push_back(uint8_t(c)), b.push_back(uint8_t(c >> 8));
        }
      b[e] = uint8_t(k.id), b[e + 1] = uint8_t(k.id >> 8), b[e + 2] = k.group, b[e + 3] = k.place;
      b[e + 4] = uint8_t(k.length);
      std::memcpy(b.data() + e + 8, &text, 4);
      e += 16;
    }
  }
  return b;
}

// The keywords of a name, in order (each keyword's characters restart at 0).
inline std::vector<int> name_ids(const uint16_t* name) {
  std::vector<int> ids;
  for (int i = 0; i < 19 && name[i]; ++i)
    if ((name[i] & 31) == 0) ids.push_back(name[i] >> 5);
  return ids;
}

struct Pilot {
  uint32_t name_chars;
  uint8_t klass;
};
// Three pilot groups; pilot p (counted over all groups) has the name "p:" repeated and bytes
// 19..26 equal to p + 1.
inline std::vector<uint8_t> pilot_data(const std::vector<Pilot> (&groups)[3]) {
  size_t n = 0;
  for (const auto& g : groups) n += g.size();
  std::vector<uint8_t> b(28 + 32 * n);
  uint32_t at = 28;
  int p = 0;
  for (int g = 0; g < 3; ++g) {
    const int32_t count = int32_t(groups[g].size());
    std::memcpy(b.data() + 4 * g, &count, 4);
    std::memcpy(b.data() + 12 + 4 * g, &at, 4);
    for (const Pilot& pl : groups[g]) {
      uint8_t* r = b.data() + at;
      std::memcpy(r, &pl.name_chars, 4);
      const uint32_t name = uint32_t(b.size());
      std::memcpy(r + 4, &name, 4);
      r[18] = pl.klass;
      std::memset(r + 19, p + 1, 8);
      for (uint32_t i = 0; i < pl.name_chars; ++i) b.push_back(uint8_t(0x41 + i)), b.push_back(uint8_t(p));
      at += 32;
      ++p;
    }
  }
  const uint32_t names = 28 + 32 * uint32_t(n);
  std::memcpy(b.data() + 24, &names, 4);
  return b;
}

// The bridge holds game pointers: the buffers are copied into low memory, one block per buffer
// kept until the next call; the output block is copied back by take_out().
struct LowBlock {
  uint8_t* at = nullptr;
  size_t size = 0;
};
inline LowBlock g_low_blocks[4];
inline uint8_t* low_copy(int slot, std::vector<uint8_t>* v) {
  LowBlock& b = g_low_blocks[slot];
  if (b.at) plat_low_free(b.at, b.size);
  b = LowBlock{};
  if (!v) return nullptr;
  b.size = v->size() ? v->size() : 1;
  b.at = static_cast<uint8_t*>(plat_low_alloc(b.size));
  if (!v->empty()) std::memcpy(b.at, v->data(), v->size());
  return b.at;
}
inline void script_bridge(std::vector<uint8_t>* flags, std::vector<uint8_t>* keywords, std::vector<uint8_t>* pilots,
                          std::vector<uint8_t>* out) {
  auto size = [](std::vector<uint8_t>* v) { return v ? uint32_t(v->size()) : 0u; };
  stArenaBridge& b = s_stArenaBridge;
  b = stArenaBridge{};
  b.flagData = low_copy(0, flags);
  b.flagBytes = size(flags);
  b.keywordList = low_copy(1, keywords);
  b.keywordBytes = size(keywords);
  b.pilotData = low_copy(2, pilots);
  b.pilotBytes = size(pilots);
  b.generated = low_copy(3, out);
}
inline void take_out(std::vector<uint8_t>* out) {
  if (g_low_blocks[3].at) std::memcpy(out->data(), g_low_blocks[3].at, out->size());
}

}  // namespace arenafix
