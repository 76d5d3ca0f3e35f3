// Menu strings and MDATA blocks: the string table read from the disc, checked, copied and
// searched; MDATA entries relocated lazily and all at once; damaged tables and blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/disc/disc.h"
#include "runtime/plat/lowmem.h"
#include "src/lib/cdvd.h"
#include "src/main/memm.h"
#include "src/menu/mdata.h"
#include "src/menu/mmm.h"
#include "src/menu/mstr.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/model_blocks.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"

namespace {

using menufix::StrEntry;
using menufix::StrTableOptions;

// Menu memory handed to kind 0, large enough for every valid table in these tests.
constexpr size_t kMem = 1 << 20;

class MenuStrings : public ::testing::Test {
 protected:
  // The order matters: kind 0 can only take its memory after DF_MMM_Init, and the strings start
  // out empty once that memory is in place.
  void SetUp() override {
    Memm_InitGeneralBuffer();
    mem_ = static_cast<uint8_t*>(plat_low_alloc(kMem));
    ASSERT_NE(mem_, nullptr);
    DF_MMM_Init();
    DF_MMM_KindInit(0, mem_, int(kMem));
    DF_MSTR_Init();
  }
  // The string table lives in menu memory, so the strings and the memory manager are reset before
  // mem_ is freed.
  void TearDown() override {
    disc_close();
    Cdvd_ResetForTest();
    DF_MSTR_Init();
    DF_MMM_Init();
    plat_low_free(mem_, kMem);
  }
  // Puts the table on a disc as file 4005 and reads it in as the menu's loader does.
  void load(const std::string& table) {
    SyntheticDiscOptions o;
    o.folder = true;
    o.numbered = {{MSTR_FILE, table}};
    // A test may load several tables, so the previous disc is closed and the new one is built in a
    // folder of its own.
    disc_close();
    ASSERT_EQ(disc_open(build_synthetic_disc(tmp_.mkdir(std::to_string(n_++)), o).c_str()), 0);
    Cdvd_ResetForTest();
    ASSERT_EQ(Cdvd_Init(), 1);
    ASSERT_EQ(Cdvd_SetupFile(), 1);
    // Fills the read buffer with a pattern, so that what follows a short file can't be a leftover
    // of the table loaded before.
    std::memset(g_pbufRead, 0xEE, MEMM_READ_SIZE);
    // This only starts the read. Cdvd_Exec then advances it step by step, and DF_MSTR_Sync takes
    // the finished data over. MStrReadIdx holds the requested index in between and returns to -1
    // at the end.
    DF_MSTR_ReadStart(0);
    EXPECT_EQ(MStrReadIdx, 0);
    for (int i = 0; i < 100 && Cdvd_IsBusy(); ++i) Cdvd_Exec();
    ASSERT_FALSE(Cdvd_IsBusy());
    EXPECT_EQ(DF_MSTR_Sync(1), 0);
    EXPECT_EQ(MStrReadIdx, -1);
  }
  // Turns a null result into "(null)", so the tests can tell an entry without a text from an
  // unknown id, which yields an empty string.
  static std::string name(int lang, uint32_t id) {
    const char* t = DF_MSTR_GetName(lang, 0, id);
    return t ? t : "(null)";
  }
  static std::string info(int lang, uint32_t id) {
    const char* t = DF_MSTR_GetInfo(lang, 0, id);
    return t ? t : "(null)";
  }
  uint8_t* mem_ = nullptr;
  TempDir tmp_;
  int n_ = 0;
};

TEST_F(MenuStrings, LookupsByUnsignedIdAndLanguage) {
  EXPECT_EQ(name(0, 5), "") << "before loading";
  EXPECT_EQ(info(1, 5), "");
  // Ids across the whole unsigned range, so that a signed compare would lose the upper half.
  std::vector<StrEntry> entries;
  std::vector<uint32_t> ids;
  // The 150 ids rise from 5 to just below the top of the range without overflowing; from i = 76 on
  // they are 0x80000000 or more.
  for (uint32_t i = 0; i < 150; ++i) ids.push_back(5 + i * 0x01B00000u);
  ids.push_back(0xFFFFFFF0u);
  for (uint32_t id : ids) {
    const std::string n = std::to_string(id);
    entries.push_back({id, "n0-" + n, "i0-" + n, "n1-" + n, "i1-" + n});
  }
  entries[3].info1.reset();  // a present entry without that text
  load(menufix::string_table(entries));
  ASSERT_TRUE(MStrTable);
  EXPECT_TRUE(plat_is_low(MStrTable.get()));
  for (size_t k = 0; k < ids.size(); ++k) {
    const std::string n = std::to_string(ids[k]);
    ASSERT_EQ(name(0, ids[k]), "n0-" + n);
    ASSERT_EQ(info(0, ids[k]), "i0-" + n);
    ASSERT_EQ(name(1, ids[k]), "n1-" + n);
    ASSERT_EQ(name(2, ids[k]), "n1-" + n) << "any language but 0 reads language 1";
    ASSERT_EQ(info(-1, ids[k]), k == 3 ? "(null)" : "i1-" + n);
  }
  // Covers the gaps around the stored ids: below the first, between two neighbours, past the last
  // and just under it.
  for (uint32_t missing : {0u, 6u, ids[70] + 1, 0xFFFFFFFFu, 0xFFFFFFEFu}) {
    EXPECT_EQ(name(0, missing), "") << missing;
    EXPECT_EQ(info(1, missing), "") << missing;
  }
}

TEST_F(MenuStrings, ReadStartWhileAReadIsInFlightDoesNothing) {
  load(menufix::string_table({{1, "a", "b", "c", "d"}}));
  DF_MSTR_ReadStart(4);
  EXPECT_EQ(MStrReadIdx, 4);
  // The second request comes while the first is still running and is dropped, so the index stays
  // 4.
  DF_MSTR_ReadStart(9);
  EXPECT_EQ(MStrReadIdx, 4);
  for (int i = 0; i < 100 && Cdvd_IsBusy(); ++i) Cdvd_Exec();
  EXPECT_EQ(DF_MSTR_Sync(0), 0);
  EXPECT_EQ(MStrReadIdx, -1);
  // The text is still found after the second read has finished.
  EXPECT_EQ(name(1, 1), "c");
}

TEST_F(MenuStrings, DamagedTables) {
  const std::vector<StrEntry> two = {{10, "ten", "TEN", "zehn", "ZEHN"}, {20, "twenty", "T", "zwanzig", "Z"}};
  struct Case {
    const char* what;
    // A value of -1 keeps what the table really has; anything else replaces the count or size word
    // in the header.
    int64_t count, size;
    int text;  // the offset word replaced (-1 none) and its value
    uint32_t offset;
    bool unterminated, loaded;
    std::string n10, n20;
  } cases[] = {
      {"size past the read buffer", -1, 0x100010, -1, 0, false, false, "", ""},
      {"size past the file", -1, 0x2000, -1, 0, false, false, "", ""},
      {"entries past the size", 200, -1, -1, 0, false, false, "", ""},
      {"negative count", 0xFFFFFFFF, -1, -1, 0, false, false, "", ""},
      {"offset past the end", -1, -1, 4, 0x7FFFFFF0, false, true, "ten", "(null)"},
      {"offset 0: no text", -1, -1, 0, 0, false, true, "(null)", "twenty"},
      {"last text without its zero", -1, -1, -1, 0, true, true, "ten", "twenty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the table of the previous case, so a refused load can't pass its checks with older
    // strings.
    DF_MSTR_Init();
    StrTableOptions o;
    o.count = c.count;
    o.size = c.size;
    // Each entry has four offset words: name and info of language 0, then of language 1. Word 0 is
    // therefore the first name of entry 10 and word 4 that of entry 20.
    if (c.text >= 0) o.offsets[c.text] = c.offset;
    o.unterminated_last = c.unterminated;
    const std::string table = menufix::string_table(two, o);
    LogCapture log;
    load(table);
    EXPECT_EQ(bool(MStrTable), c.loaded);
    // A table refused as a whole logs one line. A single bad offset logs none and costs only that
    // text, while the rest stays readable.
    EXPECT_EQ(log.starting("mstr: ").size(), c.loaded ? 0u : 1u);
    EXPECT_EQ(name(0, 10), c.n10);
    EXPECT_EQ(name(0, 20), c.n20);
    if (c.unterminated) {
      const char* z = DF_MSTR_GetInfo(1, 0, 20);
      EXPECT_STREQ(z, "Z");
      // The Z is the last byte of the table, so its terminating zero sits one position past the
      // end. The copy in memory therefore has to be at least one byte longer than the file.
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(z) + 1, reinterpret_cast<const uint8_t*>(MStrTable.get()) + table.size());
    }
  }
  // A file shorter than the header: the words past it are whatever the read buffer held.
  DF_MSTR_Init();
  LogCapture log;
  load(std::string(8, '\0'));
  EXPECT_FALSE(MStrTable);
  const auto lines = log.starting("mstr: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("holds no header"), std::string::npos) << lines[0];
}

TEST_F(MenuStrings, NoMenuMemoryLeavesTheTableUnloaded) {
  // Takes back the memory given in SetUp, so the read succeeds but there is nowhere to copy the
  // table to.
  DF_MMM_Init();
  LogCapture log;
  load(menufix::string_table({{1, "a", "b", "c", "d"}}));
  EXPECT_FALSE(MStrTable);
  EXPECT_EQ(name(0, 1), "");
  EXPECT_EQ(log.starting("mstr: ").size(), 1u);
}

// ---- MDATA ----
using mdlfix::Guarded;

mdlfix::Bytes bytes(const std::string& s) { return mdlfix::Bytes(s.begin(), s.end()); }
// The entry records follow a 16-byte block header; tests use this to look at offsets and flags
// directly.
MDataEntry* entry(const Guarded& g, int i) { return reinterpret_cast<MDataEntry*>(g.data() + 16) + i; }

TEST(MenuData, EntriesRelocateOnceOnFirstAccess) {
  std::string tm2(48, 'T');
  const std::string block = menufix::mdata_block({std::string("first"), std::nullopt, tm2, std::string("last")});
  Guarded g(bytes(block));
  // Read before the first access, because relocation changes the entry and the plain offsets are
  // needed for the comparisons below.
  const uint32_t off0 = entry(g, 0)->data.addr, off2 = entry(g, 2)->data.addr;
  uint8_t* a = static_cast<uint8_t*>(DF_MDATA_GetData(g.data(), 0));
  EXPECT_EQ(a, g.data() + off0);
  EXPECT_EQ(DF_MDATA_GetData(g.data(), 0), a) << "relocated once";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a), 5), "first");
  EXPECT_EQ(entry(g, 0)->relocated, 1);
  EXPECT_EQ(entry(g, 3)->relocated, 0) << "lazily";
  EXPECT_EQ(DF_MDATA_GetData(g.data(), 1), nullptr);
  // The texture info starts 16 bytes into the entry's data; an entry without data gives null
  // instead of null plus 16.
  EXPECT_EQ(DF_MDATA_GetTm2TexInfo(g.data(), 2), g.data() + off2 + 16);
  EXPECT_EQ(DF_MDATA_GetTm2TexInfo(g.data(), 1), nullptr);
  // Handles the entries not yet touched, skips those already marked, and returns the size of the
  // block. Adding the base a second time would give a wrong address.
  EXPECT_EQ(DF_MDATA_Remap(g.data()), int(block.size()));
  EXPECT_EQ(entry(g, 3)->relocated, 1);
  EXPECT_EQ(DF_MDATA_Remap(g.data()), int(block.size()));
  EXPECT_EQ(DF_MDATA_GetData(g.data(), 0), a) << "nothing relocated twice";
  EXPECT_EQ(DF_MDATA_GetData(g.data(), 2), g.data() + off2);
  EXPECT_EQ(DF_MDATA_GetData(g.data(), 1), nullptr);
  // Outside the count, and no block.
  EXPECT_EQ(DF_MDATA_GetData(g.data(), 4), nullptr);
  EXPECT_EQ(DF_MDATA_GetData(g.data(), -1), nullptr);
  EXPECT_EQ(DF_MDATA_GetData(nullptr, 0), nullptr);
  EXPECT_EQ(DF_MDATA_GetTm2TexInfo(nullptr, 0), nullptr);
  EXPECT_EQ(DF_MDATA_Remap(nullptr), 0);
}

TEST(MenuData, UncountedBlocksReadOnlyInsideTheirSize) {
  // With a count of 0 the block doesn't say how many entries it has, so the size word is the only
  // limit for an index.
  const std::string block = menufix::mdata_block({std::string("a"), std::string("b"), std::nullopt}, {.count = 0});
  Guarded g(bytes(block));  // the guard bytes right after the block catch a read past it
  EXPECT_NE(DF_MDATA_GetData(g.data(), 1), nullptr);
  // Index 2 is inside the block but has no data, while 5 and 100000 are beyond its entries; all of
  // them read as null.
  EXPECT_EQ(DF_MDATA_GetData(g.data(), 2), nullptr);
  EXPECT_EQ(DF_MDATA_GetData(g.data(), 5), nullptr);
  EXPECT_EQ(DF_MDATA_GetData(g.data(), 100000), nullptr);
  EXPECT_EQ(DF_MDATA_Remap(g.data()), int(block.size()));  // count 0: relocates nothing
  // A size word larger than the block is what the loader cuts; a smaller one hides entries.
  const std::string small = menufix::mdata_block({std::string("a"), std::string("b")}, {.count = 0, .size = 40});
  Guarded s(bytes(small));
  EXPECT_EQ(DF_MDATA_GetData(s.data(), 1), nullptr);
  // An index hidden by the smaller size is refused before anything is written, so its flag stays
  // 0.
  EXPECT_EQ(entry(s, 1)->relocated, 0);
}

TEST(MenuData, OffsetsOutsideTheBlockReadEmptyWithOneLine) {
  // Entry 1 points far past the end of the block, and entry 2 gets offset 0, which stands for no
  // data.
  const std::string block =
      menufix::mdata_block({std::string("a"), std::string("b"), std::string("c")}, {.offsets = {{1, 0x10000}, {2, 0}}});
  Guarded g(bytes(block));
  LogCapture log;
  EXPECT_EQ(DF_MDATA_GetData(g.data(), 1), nullptr);
  EXPECT_EQ(DF_MDATA_GetData(g.data(), 1), nullptr);
  EXPECT_EQ(DF_MDATA_Remap(g.data()), int(block.size()));
  // Two reads and a remap meet the bad offset, yet it is reported once; the 0 of entry 2 isn't
  // reported at all.
  EXPECT_EQ(log.starting("mdata: ").size(), 1u);
  // The bad offset has been replaced by 0, so from then on the entry looks like one without data.
  EXPECT_EQ(entry(g, 1)->data.addr, 0u) << "nothing relocated outside the block";
  EXPECT_NE(DF_MDATA_GetData(g.data(), 0), nullptr);
  EXPECT_EQ(DF_MDATA_GetData(g.data(), 2), nullptr);
}

}  // namespace
