// Arena opponents: the colour schemes and colour sets, the name generator and the opponent
// search with its pilot choice, on arena data the tests build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "lib/libc/libc.h"
#include "src/autogen/autogen.h"
#include "src/main/gamedata.h"
#include "src/menu/menu.h"
#include "tests/src/autogen/arena_data.h"
#include "tests/support/log_capture.h"
#include "tests/support/spell_rig.h"

namespace {

using arenafix::Keyword;

uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = c >> 1 ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

bool greenish(const uint8_t* t) { return t[1] >= t[0] - 75 && t[1] <= t[0] + 50 && t[1] > t[2]; }

// ---- colour schemes and sets ----

TEST(AutoGenColor, SchemesRepeatAndKeepTheirInvariants) {
  AutoGenColor_InitAsmColor();
  std::vector<AgcSchemeSt> first(s_aPilotGenColor, s_aPilotGenColor + AGC_SCHEMES);
  ps2_srand(1234);
  AutoGenColor_InitAsmColor();
  ASSERT_EQ(std::memcmp(first.data(), s_aPilotGenColor, sizeof s_aPilotGenColor), 0);
  // Change detector: any change of the draws or their order moves it.
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(s_aPilotGenColor), sizeof s_aPilotGenColor), 2479582880u);

  std::set<int> joints, camos, styles;
  for (int i = 0; i < AGC_SCHEMES; ++i) {
    SCOPED_TRACE(i);
    const AgcSchemeSt& s = s_aPilotGenColor[i];
    const int r = s.base[0], g = s.base[1], b = s.base[2];
    EXPECT_TRUE(r <= 200 && g <= 200 && b <= 200 && r + g + b >= 300 && (r <= 60 || g <= 60 || b <= 60));
    for (const auto& e : s.entry) {
      for (int t = 0; t < 3; ++t) {
        const uint8_t* c = e + 3 * t;
        EXPECT_TRUE(c[0] <= 200 && c[1] <= 200 && c[2] <= 200);
        if (c[0] == c[1] && c[1] == c[2]) {
          EXPECT_TRUE((c[0] >= 16 && c[0] <= 59) || c[0] >= 181) << int(c[0]);
        } else {
          const int m = (c[0] + c[1] + c[2]) / 3;
          EXPECT_FALSE(std::abs(c[0] - m) <= 10 && std::abs(c[1] - m) <= 10 && std::abs(c[2] - m) <= 10);
        }
      }
      if (e[0] + e[1] + e[2] >= 180) {
        EXPECT_FALSE(greenish(e + 3) || greenish(e + 6));
      }
      for (int k = 9; k < 16; ++k) EXPECT_EQ(e[k], 0);
    }
    EXPECT_TRUE(s.joint < 6 && s.redraw < 2 && s.slot < 6 && s.style < 5 && s.mark_odds < 3 && s.camo < 4 &&
                s.camo_entry < 16 && s.mark < 6);
    EXPECT_EQ(s.zero80, 0);
    joints.insert(s.joint), camos.insert(s.camo), styles.insert(s.style);
  }
  // 256 schemes reach every joint colour, camouflage mode and style.
  EXPECT_EQ(joints.size(), 6u);
  EXPECT_EQ(camos.size(), 4u);
  EXPECT_EQ(styles.size(), 5u);
}

// A scheme of known choices (no option re-draw, no marking re-draw) put at index 7.
AgcSchemeSt& plain_scheme(uint8_t slot, uint8_t style, uint8_t camo) {
  AutoGenColor_InitAsmColor();
  AgcSchemeSt& s = s_aPilotGenColor[7];
  for (int e = 0; e < 5; ++e)
    for (int k = 0; k < 9; ++k) s.entry[e][k] = uint8_t(10 * e + k + 1);
  s.redraw = 0, s.mark_odds = 0, s.slot = slot, s.style = style, s.camo = camo, s.camo_entry = 12, s.mark = 4;
  s.joint = 2, s.base[0] = 7, s.base[1] = 8, s.base[2] = 9;
  return s;
}

TEST(AutoGenColor, CamouflageAlwaysMarksAllThirteenEntries) {
  plain_scheme(5, 4, 1);
  PARTS_COLOR_ST out;
  ps2_srand(99);
  AutoGenColor_CreateAsmColor(&out, 7);
  for (int e = 0; e < 13; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(out.row[e][15], 1);
    if (e == 5) {
      for (int k = 0; k < 15; ++k) EXPECT_EQ(out.row[e][k], 0);
    } else if (e >= 7) {
      EXPECT_EQ(out.row[e][0], 4);
    } else {
      EXPECT_EQ(std::memcmp(out.row[e], s_CamouflageCol[12], 9), 0);
      EXPECT_EQ(std::memcmp(out.row[e] + 9, "\x07\x08\x09", 3), 0);
      EXPECT_EQ(std::memcmp(out.row[e] + 12, s_aJointColor[2], 3), 0);
    }
  }
}

TEST(AutoGenColor, SlotPatternZeroGivesEveryEntryTheFirstOrderedSchemeEntry) {
  const AgcSchemeSt& s = plain_scheme(0, 4, 0);
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    ps2_srand(seed);
    const int first = int(uint32_t(ps2_rand()) % 81920u / 16384u);  // the order's first draw
    ps2_srand(seed);
    PARTS_COLOR_ST out;
    spellfix::DrawProbe probe;
    AutoGenColor_CreateAsmColor(&out, 7);
    EXPECT_EQ(probe.draws(), 5);  // the order only
    for (int e : {0, 1, 2, 3, 4, 6}) {
      EXPECT_EQ(std::memcmp(out.row[e], s.entry[first], 9), 0) << e;
      EXPECT_EQ(out.row[e][15], 0);
    }
  }
}

TEST(AutoGenColor, SamePilotSharesTheSchemeButNotTheDraws) {
  AutoGenColor_InitAsmColor();
  int pilot = 0;
  while (s_aPilotGenColor[pilot].camo != 0 || s_aPilotGenColor[pilot].slot == 0) ++pilot;
  std::set<std::vector<uint8_t>> sets;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    ps2_srand(seed);
    PARTS_COLOR_ST out;
    AutoGenColor_CreateAsmColor(&out, pilot);
    sets.insert(std::vector<uint8_t>(&out.row[0][0], &out.row[0][0] + 208));
    EXPECT_EQ(std::memcmp(out.row[0] + 9, s_aPilotGenColor[pilot].base, 3), 0);
  }
  EXPECT_GT(sets.size(), 1u);
  // An index outside the table takes scheme 0.
  PARTS_COLOR_ST a, b;
  ps2_srand(5);
  AutoGenColor_CreateAsmColor(&a, 300);
  ps2_srand(5);
  AutoGenColor_CreateAsmColor(&b, 0);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// ---- names ----

class AutoGenNameTest : public ::testing::Test {
 protected:
  void use(const std::vector<Keyword> (&groups)[4]) {
    list_ = arenafix::keyword_list(groups);
    for (const auto& g : groups)
      for (const Keyword& k : g) kw_[k.id] = k;
    arenafix::script_bridge(nullptr, &list_, nullptr, nullptr);
    AutoGenName_Init();
  }
  // The first keyword the next name takes (the generator is left as it was).
  int peek_first() {
    const uint64_t state = ps2_impure_ptr->rand_next;
    ps2_rand();
    const uint32_t r = uint32_t(ps2_rand());
    ps2_impure_ptr->rand_next = state;
    const int c0 = n_[0], c1 = n_[1], t = n_[0] + n_[2] + n_[3];
    const int i = int(r % uint32_t(t * 16384) / 16384u);
    return order_[size_t(i < c0 ? i : i + c1)];
  }
  std::vector<int> name() {
    uint16_t out[19];
    std::memset(out, 0xFF, sizeof out);
    AutoGenName(out);
    return arenafix::name_ids(out);
  }
  void order(const std::vector<Keyword> (&groups)[4]) {
    order_.clear();
    for (int g = 0; g < 4; ++g) {
      n_[g] = int(groups[g].size());
      for (const Keyword& k : groups[g]) order_.push_back(k.id);
    }
  }
  std::vector<uint8_t> list_;
  std::map<int, Keyword> kw_;
  std::vector<int> order_;
  int n_[4] = {};
};

// Ten keywords: id, group byte, placement, length.
const std::vector<Keyword> kTen[4] = {
    {{1, 0, 7, 3}, {2, 0, 0, 1}, {3, 0, 0, 2}, {4, 0, 0, 16}, {5, 0, 1, 18}},
    {{6, 1, 0, 1}},
    {{7, 2, 1, 2}, {8, 2, 0, 1}},
    {{9, 3, 1, 2}, {10, 3, 0, 1}},
};

TEST_F(AutoGenNameTest, FirstKeywordDecidesPlacesAndGroups) {
  use(kTen);
  order(kTen);
  std::map<int, int> seen;  // first keyword -> names checked
  std::set<int> groups_after_dropped;
  for (unsigned seed = 1; seed < 600; ++seed) {
    ps2_srand(seed);
    const int first = peek_first();
    AutoGenName_Init();
    const std::vector<int> ids = name();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " first " << first);
    ++seen[first];
    int chars = 0;
    for (int id : ids) chars += kw_[id].length;
    EXPECT_LE(chars, 18);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 6), 0);  // group 1 never fills a slot
    switch (first) {
      case 1:  // dropped: all three slots from step 4, any of groups 0, 2, 3
        EXPECT_EQ(ids.size(), 3u);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 1), 0);
        for (int id : ids) groups_after_dropped.insert(kw_[id].group);
        break;
      case 7:  // group 2 first: the others from groups 0 and 3
      case 9:  // group 3 first: the others from groups 0 and 2
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(ids[0], first);
        for (size_t i = 1; i < ids.size(); ++i) EXPECT_NE(kw_[ids[i]].group, kw_[first].group) << ids[i];
        break;
      case 5:  // 18 characters in slot 1: no room, the other slots stay empty
        EXPECT_EQ(ids, std::vector<int>{5});
        break;
      case 4:  // 16 characters: one character at most for each other slot
        EXPECT_EQ(ids.size(), 3u);
        for (int id : ids) {
          if (id != 4) {
            EXPECT_EQ(kw_[id].length, 1);
          }
        }
        break;
      default:
        break;
    }
  }
  for (int k : {1, 4, 5, 7, 9}) EXPECT_GE(seen[k], 5) << k;
  EXPECT_EQ(groups_after_dropped, (std::set<int>{0, 2, 3}));
}

TEST_F(AutoGenNameTest, SlotOneKeywordsAreUsedOncePerSearch) {
  // Slot 1 only takes group 0 keywords of placement 1; slots 2 and 3 the group 2 and 3 ones.
  const std::vector<Keyword> g[4] = {
      {{1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1}, {4, 0, 1, 2}},
      {},
      {{5, 2, 6, 1}},
      {{6, 3, 6, 1}, {7, 3, 6, 2}},
  };
  use(g);
  order(g);
  std::set<int> marked;
  std::map<int, int> uses;
  for (int n = 0; n < 40; ++n) {
    const int first = peek_first();
    const std::vector<int> ids = name();
    SCOPED_TRACE(n);
    for (int id : ids) {
      ++uses[id];
      // A keyword step 4 put in slot 1 returns only as a first keyword.
      if (marked.count(id)) {
        EXPECT_EQ(id, first);
      }
    }
    for (int id = 1; id <= 7; ++id)
      if (KeywordUseFlag[id]) marked.insert(id);
  }
  EXPECT_FALSE(marked.empty());
  for (int id : marked) EXPECT_LE(kw_[id].place, 1);
  EXPECT_GE(std::max({uses[5], uses[6], uses[7]}), 2);  // slots 2 and 3 repeat
}

TEST_F(AutoGenNameTest, KeywordSearchFiltersAndStepsDown) {
  const std::vector<Keyword> g[4] = {
      {{1, 0, 2, 3}, {2, 0, 1, 3}, {3, 0, 5, 1}, {4, 0, 0, 2}},
      {},
      {},
      {},
  };
  use(g);
  struct Case {
    int length, slot;
    std::set<int> can;
  };
  for (const Case& c : {Case{3, 1, {2}}, Case{3, 2, {1}}, Case{3, 3, {4}}, Case{2, 3, {4}}, Case{1, 3, {3}},
                        Case{5, 1, {2}}, Case{0, 1, {}}, Case{1, 2, {}}}) {
    std::set<int> got;
    for (unsigned seed = 1; seed < 30; ++seed) {
      ps2_srand(seed);
      const uint8_t* e = agn_search_down(0, c.length, c.slot);
      got.insert(e ? e[0] : -1);
    }
    std::set<int> want = c.can;
    if (want.empty()) want.insert(-1);
    EXPECT_EQ(got, want) << "length " << c.length << " slot " << c.slot;
  }
  KeywordUseFlag[2] = 1;  // a marked keyword is never offered
  ps2_srand(3);
  const uint8_t* e = agn_search_down(0, 3, 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[0], 4);  // stepped down to length 2
}

TEST_F(AutoGenNameTest, ExactDrawCounts) {
  // An 18-character first keyword: 3 draws before the slots, then per empty slot one dropped
  // group draw and four attempts without a search draw; with placement 0 one more for the slot.
  struct Case {
    uint8_t place;
    unsigned seed;
    int draws;
  };
  for (const Case c : {Case{1, 11, 13}, Case{0, 12, 14}}) {
    const std::vector<Keyword> g[4] = {{{1, 0, c.place, 18}}, {}, {}, {}};
    use(g);
    ps2_srand(c.seed);
    spellfix::DrawProbe probe;
    EXPECT_EQ(name(), std::vector<int>{1});
    EXPECT_EQ(probe.draws(), c.draws) << int(c.place);
  }
}

TEST_F(AutoGenNameTest, DamagedListsGiveBoundedNames) {
  LogCapture log;
  // Counts beyond the list, a negative count, and entries of bad group byte, id, length or text.
  std::vector<Keyword> g[4] = {
      {{1, 9, 0, 2}, {2, 0, 0, 3}, {3, 0, 0, 19}, {40001 & 0xFFFF, 0, 0, 1}},
      {},
      {{5, 2, 0, 1}},
      {{6, 3, 0, 1}},
  };
  std::vector<uint8_t> list = arenafix::keyword_list(g);
  list[32 + 16 * 1 + 8] = 0xF0, list[32 + 16 * 1 + 11] = 0x7F;  // keyword 2's text far outside
  int32_t big = 1000;
  std::memcpy(list.data() + 12, &big, 4);  // group 3: 1000 entries claimed
  int32_t neg = -5;
  std::memcpy(list.data() + 4, &neg, 4);
  arenafix::script_bridge(nullptr, &list, nullptr, nullptr);
  AutoGenName_Init();
  EXPECT_FALSE(log.starting("autogen: ").empty());
  for (unsigned seed = 1; seed < 200; ++seed) {
    ps2_srand(seed);
    const std::vector<int> ids = [&] {
      uint16_t out[19];
      AutoGenName(out);
      return arenafix::name_ids(out);
    }();
    // Only the sound keywords and the one of bad group byte, which may fill a later slot.
    for (int id : ids) EXPECT_TRUE(id == 1 || id == 5 || id == 6) << id;
  }
  for (int id = 0; id < AGN_KEYWORD_IDS; ++id) ASSERT_LE(KeywordUseFlag[id], 1);
  // No list at all: empty names.
  arenafix::script_bridge(nullptr, nullptr, nullptr, nullptr);
  AutoGenName_Init();
  uint16_t out[19] = {1, 1};
  AutoGenName(out);
  EXPECT_EQ(out[0], 0);
}

// ---- the search ----

constexpr int kRec = ASM_RESULT_BYTES;

class AsmSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    flags_.assign(ASM_FLAG_ENTRIES * 16, 0);
    keywords_ = arenafix::keyword_list(kTen);
    std::vector<arenafix::Pilot> many;
    for (int i = 0; i < 20; ++i) many.push_back({13, uint8_t(i % 3)});
    pilots_ = arenafix::pilot_data({many, {}, {}});
    g_gamedata[0].arenaRank = 100;
    MenuMng.frameCount = 77;
  }
  void TearDown() override {
    g_gamedata[0].arenaRank = 0;
    MenuMng.frameCount = 0;
  }
  void entry(int i, uint8_t klass, uint8_t rank, uint8_t a2 = 0) {
    uint8_t* e = flags_.data() + 16 * i;
    e[0] = klass, e[1] = rank, e[2] = a2;
    for (int k = 5; k < 16; ++k) e[k] = uint8_t(i);
  }
  // Runs a search into a buffer prepared as the bridge does (ids -1); the numbers written.
  std::vector<int> search(std::vector<uint8_t> criteria) {
    out_.assign(ASM_RESULT_RECORDS * kRec, 0);
    for (int r = 0; r < ASM_RESULT_RECORDS; ++r) out_[size_t(r * kRec)] = out_[size_t(r * kRec + 1)] = 0xFF;
    arenafix::script_bridge(&flags_, &keywords_, &pilots_, &out_);
    AsmSearchInit();
    AsmSearch(criteria.data());
    arenafix::take_out(&out_);
    std::vector<int> n;
    for (int r = 0; r < ASM_RESULT_RECORDS; ++r) {
      int16_t v;
      std::memcpy(&v, out_.data() + r * kRec, 2);
      if (v == -1) break;
      n.push_back(v);
    }
    return n;
  }
  static std::set<int> as_set(const std::vector<int>& v) { return {v.begin(), v.end()}; }
  std::vector<uint8_t> flags_, keywords_, pilots_, out_;
};

TEST_F(AsmSearchTest, CriteriaRankBandsAndExcludedEntries) {
  for (int i = 0; i < ASM_FLAG_ENTRIES; ++i) entry(i, 1, 0);
  // Rank bytes 1..6 on entries 10..15, the same on 360..365 (never searched) and 400..405.
  for (int b = 1; b <= 6; ++b) entry(9 + b, 1, uint8_t(b)), entry(359 + b, 1, uint8_t(b)), entry(399 + b, 1, uint8_t(b));
  EXPECT_TRUE(search({0, 0, 0, 0, 0}).empty());  // no class and no band: nothing passes
  // Ranks 1..5 for a player out of the ranking: rank byte 1 is place 1 and never offered.
  EXPECT_EQ(as_set(search({0, 1, 0, 0, 0})), (std::set<int>{11, 12, 13, 14, 401, 402, 403, 404}));
  // A player of rank 3: rank bytes 3 and up count one place lower.
  g_gamedata[0].arenaRank = 3;
  EXPECT_EQ(as_set(search({0, 1, 0, 0, 0})), (std::set<int>{11, 12, 13, 401, 402, 403}));
  EXPECT_EQ(as_set(search({0, 2, 0, 0, 0})), (std::set<int>{14, 15, 404, 405}));
  // An attribute mask leaves the entries sharing a bit with it.
  entry(12, 1, 2, 0x4);
  entry(402, 1, 2, 0x6);
  EXPECT_EQ(as_set(search({0, 1, 0x2, 0, 0})), (std::set<int>{402}));
}

TEST_F(AsmSearchTest, RecordsHoldTheEntryPilotNameAndColours) {
  entry(20, 1, 12);
  entry(410, 1, 12);
  const std::vector<int> n = search({0, 4, 0, 0, 0});
  ASSERT_EQ(as_set(n), (std::set<int>{20, 410}));
  for (int r = 0; r < 2; ++r) {
    const uint8_t* rec = out_.data() + r * kRec;
    const int number = n[size_t(r)];
    EXPECT_EQ(std::memcmp(rec + 54, flags_.data() + 16 * number, 16), 0);
    if (number == 410) {
      EXPECT_EQ(rec[78], 0);
      EXPECT_EQ(rec[79], 0);
      for (int k = 2; k < 54; ++k) EXPECT_EQ(rec[k], 0) << k;
      continue;
    }
    const int pilot = rec[79];
    EXPECT_LT(pilot, 20);
    EXPECT_EQ(rec[78], 100 + pilot % 3);
    for (int k = 70; k < 78; ++k) EXPECT_EQ(rec[k], pilot + 1);
    // The name's first 13 characters, then the pilot's 13.
    for (int i = 0; i < 13; ++i) {
      uint16_t c;
      std::memcpy(&c, rec + 28 + 2 * i, 2);
      EXPECT_EQ(c, uint16_t(pilot << 8 | (0x41 + i)));
    }
    EXPECT_NE(rec[2] | rec[3], 0);
    EXPECT_EQ(rec[80 + 16 * 5 + 15], rec[80 + 15]);  // entry 5 carries the camouflage flag only
  }
}

TEST_F(AsmSearchTest, AtMostFifteenInAnOrderSetByTheMenuFrame) {
  for (int i = 0; i < 40; ++i) entry(i, 1, 20);
  const std::vector<int> a = search({0, 8, 0, 0, 0});
  EXPECT_EQ(a.size(), 15u);
  EXPECT_EQ(as_set(a).size(), 15u);
  for (int v : a) EXPECT_LT(v, 40);
  EXPECT_EQ(search({0, 8, 0, 0, 0}), a);
  MenuMng.frameCount = 78;
  EXPECT_NE(search({0, 8, 0, 0, 0}), a);
  // Pilots running out: three pilots give three records besides the fixed entries.
  pilots_ = arenafix::pilot_data({{{5, 0}, {5, 1}, {5, 2}}, {}, {}});
  for (int i = 400; i < 402; ++i) entry(i, 1, 20);
  const std::vector<int> b = search({0, 8, 0, 0, 0});
  EXPECT_EQ(b.size(), 5u);
  std::set<int> pilot_ids;
  for (size_t r = 0; r < b.size(); ++r)
    if (b[r] < 400) pilot_ids.insert(out_[r * kRec + 79]);
  EXPECT_EQ(pilot_ids, (std::set<int>{0, 1, 2}));
}

TEST_F(AsmSearchTest, PilotChoiceByClassSelector) {
  pilots_ = arenafix::pilot_data({{{3, 0}, {3, 0}}, {{3, 1}}, {{3, 2}, {3, 2}}});
  arenafix::script_bridge(&flags_, &keywords_, &pilots_, nullptr);
  struct Case {
    int selector;
    std::set<int> indices;
  };
  for (const Case& c : {Case{0, {0, 1, 2, 3, 4}}, Case{2, {2}}, Case{5, {0, 1, 3, 4}}}) {
    PilotSearch_Init();
    std::set<int> got;
    for (size_t k = 0; k < c.indices.size(); ++k) {
      spellfix::DrawProbe probe;
      const uint8_t* p = PilotSearch(0, c.selector);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(probe.draws(), int(c.indices.size() - k) + 1);  // one per candidate, then the pick
      got.insert(PilotSearch_GetPilotIndex(p));
    }
    EXPECT_EQ(got, c.indices) << c.selector;
    EXPECT_EQ(PilotSearch(0, c.selector), nullptr);
  }
  EXPECT_EQ(PilotSearch_GetPilotIndex(pilots_.data()), -1);
  uint8_t flag[16] = {};
  entry(429, 5, 30);
  arenafix::script_bridge(&flags_, &keywords_, &pilots_, nullptr);  // the bridge holds a copy
  AsmSearchInit();
  AsmSearch_SetSearchFlag(29, flag);
  EXPECT_EQ(std::memcmp(flag, flags_.data() + 16 * 429, 16), 0);
}

TEST_F(AsmSearchTest, DamagedPilotDataIsBounded) {
  LogCapture log;
  for (int i = 0; i < 30; ++i) entry(i, 1, 20);
  // 300 pilots claimed in all (cut to 256), a name of 40 characters (cut to 13), a pilot whose
  // name lies outside the data (skipped) and a group whose records lie outside (skipped).
  std::vector<arenafix::Pilot> group0(200, {2, 0}), group1(100, {2, 1});
  group0[0].name_chars = 40;
  pilots_ = arenafix::pilot_data({group0, group1, {{2, 2}}});
  const uint32_t outside = 0x7FFFFFF0u;
  std::memcpy(pilots_.data() + 28 + 32 * 1 + 4, &outside, 4);  // pilot 1's name
  std::memcpy(pilots_.data() + 12 + 8, &outside, 4);           // group 2's records
  arenafix::script_bridge(&flags_, &keywords_, &pilots_, nullptr);
  PilotSearch_Init();
  std::set<int> seen;
  const uint8_t* p;
  while ((p = PilotSearch(0, 0)) != nullptr) {
    seen.insert(PilotSearch_GetPilotIndex(p));
    uint16_t name[14] = {};
    name[13] = 0xBEEF;
    PilotSearch_GetPilotName(name, p);
    EXPECT_EQ(name[13], 0xBEEF);
  }
  EXPECT_EQ(seen.size(), 255u);  // 256 kept, one without its name
  EXPECT_EQ(seen.count(1), 0u);
  EXPECT_GE(log.starting("autogen: ").size(), 3u);
  // No data at all.
  arenafix::script_bridge(nullptr, nullptr, nullptr, nullptr);
  PilotSearch_Init();
  EXPECT_EQ(PilotSearch(0, 0), nullptr);
  AsmSearchInit();
  const uint8_t criteria[5] = {7, 15, 0, 0, 0};
  EXPECT_EQ(AsmSearch(criteria), 1);
}

}  // namespace
