// Builders of the menu's data formats: the string table (file 4005) and MDATA blocks.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace menufix {

// ---- string table ----
// One id with its four texts; nullopt writes offset 0 (no text).
struct StrEntry {
  uint32_t id = 0;
  std::optional<std::string> name0, info0, name1, info1;
};
struct StrTableOptions {
  int64_t count = -1;  // count word written (-1: the number of entries)
  int64_t size = -1;   // size word written (-1: the table's real size)
  // Offset words written in place of the real ones: key entry * 4 + text (0 name0, 1 info0,
  // 2 name1, 3 info1).
  std::map<int, uint32_t> offsets = {};
  bool unterminated_last = false;  // the last text of the table loses its zero byte
};
// Header (8 bytes, count, size), the entries in the order given, then the texts.
std::string string_table(const std::vector<StrEntry>& entries, const StrTableOptions& o = {});

// ---- MDATA block ----
struct MDataOptions {
  int64_t count = -1;  // count word written (-1: the number of entries; 0 for an uncounted block)
  int64_t size = -1;   // size word written (-1: the block's real size)
  std::map<int, uint32_t> offsets = {};  // offset words written in place of the real ones, by entry
};
// Header, the 16-byte entries, then each present entry's data on a 16-byte boundary; nullopt
// entries are empty (offset 0).
std::string mdata_block(const std::vector<std::optional<std::string>>& entries, const MDataOptions& o = {});

// ---- arena tables (menu data blocks 10, 12 and 13) ----
struct Appellation {
  int32_t points;
  std::string name;  // up to 28 bytes, cut
};
// Count byte (the number of entries unless given), then 32-byte entries.
std::string appellation_table(const std::vector<Appellation>& entries, int count = -1);
struct PointRange {
  int16_t highest, lowest;
};
struct PointTable {
  int8_t challenger = 5;
  uint8_t afterLoss = 3, afterDraw = 2;
  float multiplier = 1.5f, armour = 1.0f, time = 1.0f;
  std::vector<PointRange> ranges = {{200, 100}};
  std::vector<int32_t> thresholds = {100, 200, 300, 400, 500, 600, 700, 800, 900};
  int count = -1;  // range count byte (-1: ranges.size())
};
std::string point_table(const PointTable& t);
// The synthetic disc's point table: a win's armour-point and time bonuses come to about the stake
// each for a mech of a few thousand armour points that wins untouched at once, so that the result
// page's values keep to the few digits its columns hold.
constexpr float kDiscArmourBonus = 0.0002f, kDiscTimeBonus = 0.003f;
PointTable disc_point_table();
// The synthetic disc's appellations: the second is earned by the points of any win.
constexpr int32_t kDiscContenderPoints = 50;
// The three arena blocks at their places of the menu data, after `first` (entries 0-9).
std::vector<std::optional<std::string>> with_arena_blocks(std::vector<std::optional<std::string>> first);

}  // namespace menufix
