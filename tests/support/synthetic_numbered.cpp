/*
 * Splits a map of numbered files over two packed archives and finds a file's place on the open
 * disc. Packing goes through archive(), which picks one archive's share of the map.
 * synthetic_numbered_spot packs again to learn the offsets, so it needs the same map the disc was
 * built from.
 */
#include "tests/support/synthetic_numbered.h"

#include <vector>

#include "runtime/disc/disc.h"
#include "tests/support/game_files.h"

namespace {
constexpr int DISC_FIRST = 100000;
constexpr int RK_TABLE_SECTORS = 68;

std::string archive(const NumberedFiles& files, bool disc, std::map<uint16_t, PackedSpot>* spots) {
  std::vector<PackedEntry> entries;
  for (const auto& [n, bytes] : files) {
    if ((n >= DISC_FIRST) != disc) continue;
    entries.push_back(PackedEntry{uint16_t(disc ? n - DISC_FIRST : n), bytes, ""});
  }
  PackedOptions o;
  o.table_sectors = disc ? 1 : RK_TABLE_SECTORS;
  return packed_file(entries, o, spots);
}
}  // namespace

std::string synthetic_rk_bin(const NumberedFiles& files) { return archive(files, false, nullptr); }
std::string synthetic_disc_bin(const NumberedFiles& files) { return archive(files, true, nullptr); }

void synthetic_numbered_put(std::map<std::string, std::string>& disc, const NumberedFiles& files) {
  // The key is looked up first because operator[] alone would add a missing file to the map.
  if (disc.count(SYNTH_RK_BIN)) disc[SYNTH_RK_BIN] = synthetic_rk_bin(files);
  if (disc.count(SYNTH_DISC_BIN)) disc[SYNTH_DISC_BIN] = synthetic_disc_bin(files);
}

bool synthetic_numbered_spot(const NumberedFiles& files, int number, NumberedSpot* out) {
  if (!files.count(number)) return false;
  const bool disc = number >= DISC_FIRST;
  std::map<uint16_t, PackedSpot> spots;
  archive(files, disc, &spots);
  uint32_t base = 0;
  if (!disc_find(disc ? "\\DISC.BIN;1" : "\\RK.BIN;1", &base, nullptr)) return false;
  // The offset rounds down to a sector and the size rounds up: one byte past a full sector counts
  // as two, an empty file as none.
  const PackedSpot s = spots.at(uint16_t(disc ? number - DISC_FIRST : number));
  *out = NumberedSpot{base + s.offset / DISC_SECTOR, (s.size + DISC_SECTOR - 1) / DISC_SECTOR,
                      s.size};
  return true;
}

std::string synthetic_install_info(const std::map<int, std::string>& prefixes) {
  constexpr size_t TABLE = 4604, VERSIONS = 14 * 256;
  std::string t(TABLE, '\0');
  for (const auto& [version, prefix] : prefixes) {
    const size_t at = VERSIONS + 4 * size_t(version);
    // Version 254 fills the last four bytes, 4600 to 4603; version 255 would start at 4604 and is
    // dropped. A short prefix leaves zeros behind it.
    for (size_t i = 0; i < prefix.size() && i < 4 && at + i < TABLE; ++i) t[at + i] = prefix[i];
  }
  return t;
}
