/*
 * Builds menu data files as byte strings and indexes a catalogue as the menu does. The records of
 * small_catalogue() are laid out by catalogue_file(); Image copies that string into low memory,
 * where remap() has it indexed. Table and maps live only as long as the Image.
 */
#include "tests/support/part_catalogue.h"

#include <algorithm>
#include <cstring>

#include "runtime/plat/lowmem.h"
#include "src/menu/mpart.h"

namespace catfix {

namespace {
constexpr size_t k_room = 0x20000 + 4096;

void put32(std::string& s, size_t at, int32_t v) { std::memcpy(&s[at], &v, 4); }
}  // namespace

std::string catalogue_file(const std::map<int, std::vector<Part>>& kinds, const std::map<int, int32_t>& counts) {
  std::string s(16, '\0');
  for (int k = 0; k < 14; ++k) {
    const auto it = kinds.find(k);
    const std::vector<Part> parts = it == kinds.end() ? std::vector<Part>{} : it->second;
    std::string block(16 + 32 * parts.size(), '\0');
    const auto c = counts.find(k);
    put32(block, 0, c == counts.end() ? int32_t(parts.size()) : c->second);
    for (size_t i = 0; i < parts.size(); ++i) {
      const Part& p = parts[i];
      char* r = &block[16 + 32 * i];
      r[0] = char(p.tag);
      // At most 14 name bytes fit at 9-22, below the ID at 23; a name of full length has no ending
      // zero.
      std::memcpy(r + 9, p.name.data(), std::min<size_t>(p.name.size(), 14));
      r[23] = char(p.id);
      r[24] = char(p.category);
      r[25] = char(p.sub);
      r[26] = char(p.order);
      r[27] = char(p.flag);
      std::memcpy(r + 28, &p.price, 4);
    }
    s += block;
  }
  return s;
}

std::string shop_defaults_file(const std::map<int, std::vector<int>>& rows) {
  std::string s(480, '\0');
  // Row keys must be 0-14: row 14 starts at byte 448 and its 32 bytes end the file.
  for (const auto& [row, ids] : rows)
    for (size_t c = 0; c < ids.size() && c < 32; ++c) s[size_t(32 * row) + c] = char(ids[c]);
  return s;
}

// size must be at least 32, the bytes of the 16 words copied in.
std::string initial_assembly_file(const std::array<int16_t, 16>& ids, size_t size) {
  std::string s(size, '\0');
  std::memcpy(&s[0], ids.data(), 32);
  return s;
}

Image::Image(const std::string& file) : mem_(static_cast<uint8_t*>(plat_low_alloc(k_room))) {
  std::memset(mem_, 0, k_room);
  // The copy stops at 0x20000 so that a long file cannot run into the maps; a short one is
  // followed by zeros.
  std::memcpy(mem_, file.data(), std::min<size_t>(file.size(), 0x20000));
}

Image::~Image() {
  // The reset comes first, while the image is still allocated.
  DF_MPART_Reset();
  plat_low_free(mem_, k_room);
}

void* Image::remap() { return DF_MPART_Remap(table(), maps()); }

std::map<int, std::vector<Part>> small_catalogue() {
  std::map<int, std::vector<Part>> kinds;
  const char* names[14] = {"HEAD", "CORE", "ARMS", "LEGS", "BOOST", "FCS", "GEN",
                           "RAD", "INSIDE", "EXT", "BACK", "RWEP", "LWEP", "OPT"};
  for (int k = 0; k < 14; ++k) {
    // Prices follow the kind: kind 10 gets 11000 and 22000.
    kinds[k] = {Part{0, "", 0, 0, 0, 0, 0},
                Part{1, std::string(names[k]) + "-1", 1, 0, 0, 0, 1000 * (k + 1)},
                Part{2, std::string(names[k]) + "-2", 3, 0, 0, 0, 2000 * (k + 1)}};
  }
  // A back weapon that takes the right back only, and a hand weapon a spare slot may carry.
  kinds[10][2].flag = 0x80;
  kinds[10][2].category = 20;
  kinds[11][2].flag = 0x80;
  kinds[13][1].flag = 0x01;
  kinds[13][2].flag = 0x02;
  return kinds;
}

}  // namespace catfix
