#include "tests/fuzz/seeds.h"

#include <cstring>
#include <functional>
#include <map>

#include "tests/support/game_files.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_data.h"

namespace {
using Seeds = std::vector<std::string>;

std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

Seeds lzss() {
  std::string plain;
  TqLzssWriter w;
  w.literals("abcdef").ref(0, 8).literal('z').ref(4090, 3);
  return {tqlzss_sample(6000, 1, &plain), tqlzss_sample(300, 2, &plain), tqlzss_stored("0123456789"),
          w.end().stream(15), tqlzss_stored("0123", 10)};
}

Seeds gfz() {
  std::string plain;
  return {gfz_container("tqliblzs", tqlzss_sample(5000, 3, &plain)), gfz_container("rawdata", "0123456789"),
          gfz_container("tqliblzs", tqlzss_stored("xyz")), gfz_container("rawdata", "01", 400)};
}

Seeds binder() {
  const std::vector<PackedEntry> files = {{1, "one", "first"}, {7, std::string(3000, 'x'), "seventh"}, {9, "", ""}};
  PackedOptions named;
  named.names = true;
  const std::string plain = packed_file(files);
  const std::string with_names = packed_file(files, named);
  // The archive's size, then the table's sectors.
  return {le32(uint32_t(plain.size())) + plain.substr(0, 2048),
          le32(uint32_t(with_names.size())) + with_names.substr(0, 2048),
          le32(100) + with_names.substr(0, 2048)};
}

Seeds layout() {
  layoutfix::Record a;
  a.items = {{"TITLE", 0, 4, 8}, {"LIST", 1, 0, 0}, {std::string(32, 'N'), 5, 0, 0}};
  a.units = {layoutfix::numbered_unit(2), layoutfix::numbered_unit(3)};
  layoutfix::Record b;
  b.items = {{"x", 0, 0, 0}};
  b.units = {layoutfix::numbered_unit(1)};
  return {packed_file({{3, layoutfix::record_bytes(a), ""}, {9, layoutfix::record_bytes(b), ""}}),
          packed_file({{1, layoutfix::record_bytes(b), ""}})};
}

Seeds mdata() {
  using menufix::mdata_block;
  menufix::MDataOptions uncounted;
  uncounted.count = 0;
  menufix::MDataOptions outside;
  outside.offsets = {{1, 0x7FFFFFF0u}};
  menufix::MDataOptions too_big;
  too_big.size = 1 << 20;
  return {mdata_block({std::string(40, 'a'), std::nullopt, std::string("bc")}),
          mdata_block({std::string(16, 'q'), std::string(3, 'r')}, uncounted),
          mdata_block({std::string(8, 'a'), std::string(8, 'b')}, outside),
          mdata_block({std::string(8, 'a')}, too_big)};
}

Seeds mstr() {
  using menufix::StrEntry;
  const std::vector<StrEntry> entries = {{1, "one", "first text", "uno", std::nullopt},
                                         {5, "five", "", std::nullopt, "cinq"},
                                         {0xFFFFFFF0u, "high", "h", "h", "h"}};
  menufix::StrTableOptions cut;
  cut.unterminated_last = true;
  menufix::StrTableOptions outside;
  outside.offsets = {{1, 0x100000u}, {6, 3u}};
  menufix::StrTableOptions count;
  count.count = 1000;
  return {menufix::string_table(entries), menufix::string_table(entries, cut),
          menufix::string_table(entries, outside), menufix::string_table(entries, count)};
}

// Replay files are text: a few written out, each a kind of line the reader knows.
Seeds replay() {
  return {"#yrbo-replay 2\n#yrbo-sim 1 game.unlock_parts=0 video.culling=original\n# c\n0 0000 80 80 80 80\n"
          "100 0040 10 20 30 40\np2 10 1 8000 ff 00 80 7f\np2 20 0 0000 80 80 80 80\n",
          "#yrbo-replay 2\nseg 3 begin 100\nseg 3 end 200\nseg 65 begin 1\n0 0000 80 80 80 80\n5 0002 80 80\n",
          "#yrbo-replay 3\n#yrbo-sim 1\n#yrbo-sbx 1 script=a card_sha1=0 ee_cpi=1 iop_cpi0=1 overlays=\r\n"
          "#sbx-line K V\nx 5 poke a=1\r\n0 0001 80 80 80 80\nx 9 freeze b\n"};
}

const std::map<std::string, std::function<Seeds()>>& table() {
  static const std::map<std::string, std::function<Seeds()>> t = {
      {"lzss", lzss},
      {"gfz", gfz},
      {"binder", binder},
      {"layout", layout},
      {"mdata", mdata},
      {"mstr", mstr},
      {"replay", replay},
  };
  return t;
}
}  // namespace

std::vector<std::string> fuzz_seeds(const std::string& target) {
  const auto it = table().find(target);
  return it == table().end() ? Seeds{} : it->second();
}
