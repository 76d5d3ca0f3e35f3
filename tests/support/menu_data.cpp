/*
 * Builds byte strings in the menu's binary layouts. The two offset-based builders lay out a zeroed
 * header and entry area first, then append the texts or data and write each one's offset, counted
 * from the start of the string, back into its entry. Overrides from the option structs replace the
 * real counts, sizes and offsets only in the words written, so the data itself keeps its place.
 */
#include "tests/support/menu_data.h"

#include <algorithm>
#include <cstring>

namespace menufix {
namespace {

void put32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }

}  // namespace

std::string string_table(const std::vector<StrEntry>& entries, const StrTableOptions& o) {
  std::string s(16 + 32 * entries.size(), '\0');
  // End of the last text appended. It stays 0 when no entry has a text, so unterminated_last then
  // removes nothing and the entry area keeps its full length.
  size_t last_end = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const StrEntry& e = entries[i];
    put32(s, 16 + 32 * i, e.id);
    const std::optional<std::string>* texts[4] = {&e.name0, &e.info0, &e.name1, &e.info1};
    for (int t = 0; t < 4; ++t) {
      uint32_t off = 0;
      if (*texts[t]) {
        off = uint32_t(s.size());
        s += **texts[t];
        s += '\0';
        last_end = s.size();
      }
      // Text 3 of entry 1 has key 7, and its offset word lies at 16 + 32 + 16 + 12 = 76.
      auto over = o.offsets.find(int(i) * 4 + t);
      put32(s, 16 + 32 * i + 16 + 4 * size_t(t), over != o.offsets.end() ? over->second : off);
    }
  }
  if (o.unterminated_last && last_end == s.size()) s.pop_back();
  put32(s, 8, uint32_t(o.count >= 0 ? o.count : int64_t(entries.size())));
  // Taken after the possible pop_back, so the real size counts the shortened table.
  put32(s, 12, uint32_t(o.size >= 0 ? o.size : int64_t(s.size())));
  return s;
}

std::string mdata_block(const std::vector<std::optional<std::string>>& entries, const MDataOptions& o) {
  std::string s(16 + 16 * entries.size(), '\0');
  for (size_t i = 0; i < entries.size(); ++i) {
    uint32_t off = 0;
    if (entries[i]) {
      // Pads before the offset is taken: one entry ends at 32, and 5 bytes of data end at 37, so
      // the next data would start at 48.
      s.resize((s.size() + 15) & ~size_t{15}, '\0');
      off = uint32_t(s.size());
      s += *entries[i];
    }
    auto over = o.offsets.find(int(i));
    put32(s, 16 + 16 * i, over != o.offsets.end() ? over->second : off);
  }
  s.resize((s.size() + 15) & ~size_t{15}, '\0');
  put32(s, 0, uint32_t(o.size >= 0 ? o.size : int64_t(s.size())));
  put32(s, 4, uint32_t(o.count >= 0 ? o.count : int64_t(entries.size())));
  return s;
}

std::string appellation_table(const std::vector<Appellation>& entries, int count) {
  std::string s(4 + 32 * entries.size(), '\0');
  s[0] = char(count >= 0 ? count : int(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    std::memcpy(&s[4 + 32 * i], &entries[i].points, 4);
    // A shorter name is followed by the zeros already there; one of 28 bytes or more fills the
    // field without a closing zero.
    std::memcpy(&s[8 + 32 * i], entries[i].name.data(), std::min<size_t>(entries[i].name.size(), 28));
  }
  return s;
}

std::string point_table(const PointTable& t) {
  std::string s(20 + 4 * t.ranges.size() + 4 * t.thresholds.size(), '\0');
  s[0] = char(t.challenger);
  s[1] = char(t.afterLoss);
  s[2] = char(t.afterDraw);
  s[3] = char(t.count >= 0 ? t.count : int(t.ranges.size()));
  std::memcpy(&s[8], &t.multiplier, 4);
  std::memcpy(&s[12], &t.armour, 4);
  std::memcpy(&s[16], &t.time, 4);
  // Thresholds follow the ranges really present, whatever count byte was written. The default
  // table is 20 + 4 + 36 = 60 bytes.
  size_t at = 20;
  for (const PointRange& r : t.ranges) {
    std::memcpy(&s[at], &r.highest, 2);
    std::memcpy(&s[at + 2], &r.lowest, 2);
    at += 4;
  }
  for (int32_t v : t.thresholds) {
    std::memcpy(&s[at], &v, 4);
    at += 4;
  }
  return s;
}

PointTable disc_point_table() {
  PointTable t;
  t.armour = kDiscArmourBonus;
  t.time = kDiscTimeBonus;
  return t;
}

std::vector<std::optional<std::string>> with_arena_blocks(std::vector<std::optional<std::string>> first) {
  // Makes exactly 14 blocks: missing ones become empty, and entries past 13 are dropped.
  first.resize(14);
  first[10] = appellation_table({{0, "ROOKIE"}, {kDiscContenderPoints, "CONTENDER"}, {5000, "VETERAN"}});
  std::string ranks(4 * 5, '\0');
  for (int i = 0; i < 5; ++i) {
    const int32_t v = 1000 * (5 - i);
    std::memcpy(&ranks[4 * size_t(i)], &v, 4);
  }
  first[12] = ranks;
  first[13] = point_table(disc_point_table());
  return first;
}

}  // namespace menufix
