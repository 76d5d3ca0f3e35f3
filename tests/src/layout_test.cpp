// Screen layout data: a synthetic layout file (file 4016) made with the packed-file writer, its
// id search, named items, units and parts, and the same file cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/plat/lowmem.h"
#include "src/lib/layout.h"
#include "tests/support/game_files.h"
#include "tests/support/log_capture.h"

namespace {

void put32(std::string& s, size_t at, uint32_t v) {
  if (s.size() < at + 4) s.resize(at + 4, '\0');
  std::memcpy(&s[at], &v, 4);
}

struct Part {
  int32_t id, x0, y0, x1, y1;
  uint32_t w20, tex, w28;
  uint8_t base;  // uv bytes base.., colour, blend and fix follow from it
};
struct Unit {
  uint32_t v[3];
  std::vector<Part> parts;
  int32_t declared = -1;  // part count written (-1: parts.size())
};
struct Item {
  std::string name;
  int32_t unit, x, y;
};

std::string part_bytes(const Part& p) {
  std::string s(64, '\0');
  const uint32_t w[8] = {uint32_t(p.id), uint32_t(p.x0), uint32_t(p.y0), uint32_t(p.x1),
                         uint32_t(p.y1), p.w20, p.tex, p.w28};
  std::memcpy(&s[0], w, 32);
  for (int i = 0; i < 25; ++i) s[32 + i] = char(p.base + i);  // uv, colour, blend, fix
  s[57] = s[58] = char(0xCC);                                 // bytes nobody reads
  return s;
}

// One layout record: header, named items, then the unit table.
std::string record(const std::vector<Item>& items, const std::vector<Unit>& units, int32_t item_count = -1) {
  std::string r(112, '\0');
  put32(r, 80, uint32_t(item_count < 0 ? int32_t(items.size()) : item_count));
  for (const Item& it : items) {
    std::string e(64, '\0');
    std::memcpy(&e[0], it.name.data(), it.name.size() < 32 ? it.name.size() : 32);
    put32(e, 32, uint32_t(it.unit));
    put32(e, 36, uint32_t(it.x));
    put32(e, 40, uint32_t(it.y));
    r += e;
  }
  put32(r, 4, uint32_t(r.size()));
  std::string t(16, '\0');
  put32(t, 0, uint32_t(units.size()));
  for (const Unit& u : units) {
    std::string h(32, '\0');
    put32(h, 4, uint32_t(u.declared < 0 ? int32_t(u.parts.size()) : u.declared));
    for (int i = 0; i < 3; ++i) put32(h, 8 + 4 * i, u.v[i]);
    t += h;
    for (const Part& p : u.parts) t += part_bytes(p);
  }
  return r + t;
}

const std::string kName32 = "abcdefghijklmnopqrstuvwxyz012345";  // fills the name field

std::string record_1001() {
  return record({{"title", 0, 10, 20},
                 {"parts10_0", 1, 100, 50},
                 {kName32, 0, 1, 1},
                 {"far", 2, 0, 0},
                 {"parts10_0", 0, 999, 999}},  // a later item of the same name is never seen
                {{{11, 12, 13}, {{0, 1, 2, 3, 4, 5, 6, 7, 0x40}}},
                 {{21, 22, 23}, {{0, 5, 6, 25, 16, 0x120, 0x124, 0x128, 0x10}, {2, -4, -8, 60, 40, 7, 8, 9, 0x80}}}});
}

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    LAYOUT_reset();
    file_ = packed_file({{10, record({{"a", 0, 0, 0}}, {{{1, 2, 3}, {{0, 0, 0, 1, 1, 0, 0, 0, 0}}}}), ""},
                         {1001, record_1001(), ""},
                         {0x9000, record({}, {}), ""}},
                        {}, &spots_);
    mem_ = static_cast<uint8_t*>(plat_low_alloc(file_.size()));
    ASSERT_NE(mem_, nullptr);
    std::memcpy(mem_, file_.data(), file_.size());
  }
  void TearDown() override {
    LAYOUT_reset();
    plat_low_free(mem_, file_.size());
  }
  void regist(uint32_t size) { LAYOUT_RegistBindData(mem_, size); }
  uint8_t* at(uint16_t id) { return mem_ + spots_[id].offset; }
  static LoLayoutData untouched() {
    LoLayoutData d;
    std::memset(&d, 0x5A, sizeof d);
    return d;
  }
  static bool same(const LoLayoutData& a, const LoLayoutData& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

  std::string file_;
  std::map<uint16_t, PackedSpot> spots_;
  uint8_t* mem_ = nullptr;
};

TEST_F(Layout, BinarySearchOverUnsignedIds) {
  EXPECT_EQ(LAYOUT_GetLayoutData(1001), nullptr);  // nothing registered
  regist(uint32_t(file_.size()));
  EXPECT_EQ(s_LayoutData.count, 3u);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(LAYOUT_GetLayoutData(10)), at(10));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(LAYOUT_GetLayoutData(1001)), at(1001));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(LAYOUT_GetLayoutData(0x9000)), at(0x9000));  // above 0x7FFF
  for (uint16_t id : {uint16_t(0), uint16_t(9), uint16_t(11), uint16_t(1000), uint16_t(0x8FFF), uint16_t(0x9001),
                      uint16_t(0xFFFF)})
    EXPECT_EQ(LAYOUT_GetLayoutData(id), nullptr) << id;
}

TEST_F(Layout, NamedItemPartFillsTheWholeResult) {
  regist(uint32_t(file_.size()));
  const _LO_HEADER* r = LAYOUT_GetLayoutData(1001);
  ASSERT_NE(r, nullptr);
  LoLayoutData d = untouched();
  ASSERT_EQ(DF_LO_GetLayoutData(r, "parts10_0", 2, &d), 1);
  EXPECT_EQ(d.x, 100 - 4);
  EXPECT_EQ(d.y, 50 - 8);
  EXPECT_EQ(d.w, 64);
  EXPECT_EQ(d.h, 48);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d.uv[i], 0x80 + i);
  EXPECT_EQ(d.tex, 8u);
  EXPECT_EQ(d.w20, 7u);
  EXPECT_EQ(d.w28, 9u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.colour[i], 0x90 + i);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.blend[i], 0x94 + i);
  EXPECT_EQ(d.fix, 0x98);
  EXPECT_EQ(d.unit[0], 21u);
  EXPECT_EQ(d.unit[1], 22u);
  EXPECT_EQ(d.unit[2], 23u);
  EXPECT_EQ(DF_LO_GetPartsNumInUnitFromName(r, "parts10_0"), 2);
  EXPECT_EQ(DF_LO_GetPartsNumInUnitFromName(r, "title"), 1);

  // Names compare exactly within their 32 bytes.
  EXPECT_EQ(DF_LO_GetLayoutData(r, kName32.c_str(), 0, &d), 1);
  EXPECT_EQ(d.x, 2);
  for (const char* name : {"parts10_", "parts10_00", "", "abcdefghijklmnopqrstuvwxyz0123456"}) {
    LoLayoutData m = untouched();
    EXPECT_EQ(DF_LO_GetLayoutData(r, name, 0, &m), 0) << name;
    EXPECT_TRUE(same(m, untouched())) << name;
    EXPECT_EQ(DF_LO_GetPartsNumInUnitFromName(r, name), 0) << name;
  }
}

TEST_F(Layout, MissingNameUnitOrPartLeavesTheResult) {
  regist(uint32_t(file_.size()));
  const _LO_HEADER* r = LAYOUT_GetLayoutData(1001);
  struct Case {
    const char* name;
    int id;
  } cases[] = {{"nothing", 0}, {"far", 0}, {"parts10_0", 1}, {"parts10_0", -1}, {nullptr, 0}};
  for (const Case& c : cases) {
    LoLayoutData d = untouched();
    EXPECT_EQ(DF_LO_GetLayoutData(r, c.name, c.id, &d), 0) << (c.name ? c.name : "null");
    EXPECT_TRUE(same(d, untouched()));
  }
  EXPECT_EQ(DF_LO_GetPartsNumInUnitFromName(r, "far"), 0);
  EXPECT_EQ(DF_LO_GetPartsNumInUnitFromName(LAYOUT_GetLayoutData(0x9000), "title"), 0);
  // A record that is not in the registered file.
  LoLayoutData d = untouched();
  std::string copy = record_1001();
  EXPECT_EQ(DF_LO_GetLayoutData(reinterpret_cast<const _LO_HEADER*>(copy.data()), "title", 0, &d), 0);
}

TEST_F(Layout, LocalDataFillsTheMaskedFields) {
  regist(uint32_t(file_.size()));
  const _LO_HEADER* r = LAYOUT_GetLayoutData(1001);
  LoLayoutData full = untouched();
  ASSERT_EQ(DF_LO_GetLocalData(r, 1, 0, &full, 0xFF), 1);
  EXPECT_EQ(full.x, 5);  // the part's own corner: no item offset
  EXPECT_EQ(full.y, 6);
  EXPECT_EQ(full.w, 20);
  EXPECT_EQ(full.h, 10);
  EXPECT_EQ(full.w20, 0x120u);
  EXPECT_EQ(full.tex, 0x124u);
  EXPECT_EQ(full.w28, 0x128u);

  // Each bit and the bytes it changes; the unit's values are always filled.
  struct Case {
    int mask;
    size_t from, to;  // changed byte range besides the unit values
  } cases[] = {
      {0x01, 0, 16},  {0x02, 16, 32}, {0x04, 44, 48}, {0x08, 32, 36}, {0x10, 48, 53},
      {0x20, 0, 0},   {0x40, 36, 40}, {0x80, 40, 44}, {0x00, 0, 0},
  };
  for (const Case& c : cases) {
    LoLayoutData d = untouched();
    ASSERT_EQ(DF_LO_GetLocalData(r, 1, 0, &d, c.mask), 1);
    const uint8_t* got = reinterpret_cast<const uint8_t*>(&d);
    const uint8_t* all = reinterpret_cast<const uint8_t*>(&full);
    for (size_t i = 0; i < sizeof d; ++i) {
      const bool filled = (i >= c.from && i < c.to) || i >= offsetof(LoLayoutData, unit);
      EXPECT_EQ(got[i], filled ? all[i] : 0x5A) << "mask " << c.mask << " byte " << i;
    }
  }
  LoLayoutData d = untouched();
  EXPECT_EQ(DF_LO_GetLocalData(r, 2, 0, &d, 0xFF), 0);
  EXPECT_EQ(DF_LO_GetLocalData(r, -1, 0, &d, 0xFF), 0);
  EXPECT_EQ(DF_LO_GetLocalData(r, 1, 3, &d, 0xFF), 0);
  EXPECT_TRUE(same(d, untouched()));
}

TEST_F(Layout, TruncatedFileAnswersNotFound) {
  const uint32_t rec = spots_[1001].offset;
  const uint32_t units = uint32_t(112 + 5 * 64 + 16);
  // Cut inside unit 1's second part: its first part is still there, the second is not.
  regist(rec + units + 32 + 64 + 32 + 64 + 10);
  const _LO_HEADER* r = LAYOUT_GetLayoutData(1001);
  ASSERT_NE(r, nullptr);
  LoLayoutData d = untouched();
  EXPECT_EQ(DF_LO_GetLocalData(r, 1, 0, &d, 0xFF), 1);
  d = untouched();
  EXPECT_EQ(DF_LO_GetLayoutData(r, "parts10_0", 2, &d), 0);
  EXPECT_TRUE(same(d, untouched()));
  EXPECT_EQ(DF_LO_GetPartsNumInUnitFromName(r, "parts10_0"), 0);
  EXPECT_EQ(DF_LO_GetPartsNumInUnitFromName(r, "title"), 1);
  EXPECT_EQ(LAYOUT_GetLayoutData(0x9000), nullptr);  // its record lies past the end

  // Cut inside the named items: the items after the cut are not seen.
  regist(rec + 112 + 64 + 30);
  r = LAYOUT_GetLayoutData(1001);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(DF_LO_GetPartsNumInUnitFromName(r, "parts10_0"), 0);
  EXPECT_EQ(DF_LO_GetPartsNumInUnitFromName(r, "title"), 0);  // its unit table is gone

  // Cut inside the binder table: only the entries that are there are searched.
  LogCapture quiet;
  regist(32 + 16 + 8);
  EXPECT_EQ(s_LayoutData.count, 1u);
  EXPECT_EQ(LAYOUT_GetLayoutData(1001), nullptr);
  EXPECT_EQ(LAYOUT_GetLayoutData(10), nullptr);  // the entry is there, its record is not
  regist(0);
  EXPECT_EQ(LAYOUT_GetLayoutData(10), nullptr);
}

TEST_F(Layout, CountsFromTheFileAreBoundedByIt) {
  // Huge item and part counts, a negative unit index, a unit table offset far outside.
  std::string bad = record({{"x", 1, 0, 0}, {"neg", -1, 0, 0}, {"y", 0, 0, 0}},
                           {{{1, 2, 3}, {{0, 0, 0, 1, 1, 0, 0, 0, 0}}, 0x7FFFFFFF},
                            {{4, 5, 6}, {{0, 0, 0, 1, 1, 0, 0, 0, 0}}}},
                           0x7FFFFFFF);
  std::string far = record({{"z", 0, 0, 0}}, {});
  put32(far, 4, 0xFFFFFFF0u);
  std::map<uint16_t, PackedSpot> spots;
  const std::string f = packed_file({{1, bad, ""}, {2, far, ""}}, {}, &spots);
  uint8_t* m = static_cast<uint8_t*>(plat_low_alloc(f.size()));
  ASSERT_NE(m, nullptr);
  std::memcpy(m, f.data(), f.size());
  LAYOUT_RegistBindData(m, uint32_t(f.size()));
  const _LO_HEADER* r = LAYOUT_GetLayoutData(1);
  LoLayoutData d = untouched();
  EXPECT_EQ(DF_LO_GetPartsNumInUnitFromName(r, "y"), 0);   // its parts would run past the file
  EXPECT_EQ(DF_LO_GetLayoutData(r, "y", 0, &d), 1);       // but the ones inside are found
  EXPECT_EQ(DF_LO_GetLayoutData(r, "x", 0, &d), 0);       // unit 1 lies past unit 0's claimed parts
  EXPECT_EQ(DF_LO_GetLayoutData(r, "neg", 0, &d), 0);
  EXPECT_EQ(DF_LO_GetLayoutData(r, "nothing", 0, &d), 0);  // every item in the file is tried
  EXPECT_EQ(DF_LO_GetLayoutData(LAYOUT_GetLayoutData(2), "z", 0, &d), 0);
  LAYOUT_reset();
  plat_low_free(m, f.size());
}

}  // namespace
