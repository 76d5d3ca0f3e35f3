// Filling data tables from a boot executable, pointer fix-ups.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "runtime/boot/elfdata.h"
#include "runtime/log/log.h"
#include "tests/support/elf32.h"
#include "tests/support/synthetic_tables.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"
#include "src/lib/mathtbl.h"
#include "src/menu/comdata.h"
#include "src/rk/rkparam.h"
#include "src/stat/lkdat.h"
#include "src/stat/mapst.h"

namespace {

// Since 13 is odd, the byte values repeat only after 256 positions, so within these 64-byte
// segments each byte is unique and a copy taken from a wrong offset shows up. With seed 1 the
// bytes start 1, 14, 27, 40.
std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 13);
  return s;
}

// Segment 1 at 0x1000 (64 bytes file-backed of 256 in memory), segment 2 right after its
// file-backed part at 0x1040, and a non-load header in front that covers everything.
struct Fixture {
  std::string seg1 = pattern(64, 1);
  std::string seg2 = pattern(64, 101);
  std::string elf;
  Fixture() {
    // Type 4 is not a load segment, yet its claimed range starts at 0x1000 as well. A search that
    // ignored the segment type would meet this header first and find no bytes behind it.
    Elf32Segment note{0x1000, "", 4, 0x10000};
    // The memory size of 256 reaches 0x1100 while the file bytes end at 0x1040. The gap lets the
    // row at 0x1080 check that a table must lie in file bytes and not merely in segment memory.
    Elf32Segment a{0x1000, seg1, 1, 256};
    Elf32Segment b{0x1040, seg2};
    elf = elf32_build({note, a, b});
  }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(elf.data()); }
  uint32_t size() const { return static_cast<uint32_t>(elf.size()); }
};

// There is no bounds check here: at + n must stay within s.
uint32_t crc_of(const std::string& s, size_t at, size_t n) { return disc_crc32(s.data() + at, n); }

}  // namespace

// Each case runs one row against the same executable. An address maps to its segment's file bytes,
// so 0x1050 is byte 16 of the segment at 0x1040. The straddling row 0x1030+0x20 has 16 bytes in
// each segment and is refused although the two ranges touch. The wrapping row would end at 0x10 in
// 32-bit arithmetic, which a plain end comparison could mistake for a small address.
TEST(ElfData, BootRowsAreFoundThroughTheLoadSegments) {
  Fixture fx;
  uint8_t dest[64];
  struct Case {
    const char* what;
    uint32_t address, length, crc;
    int rc;
    const char* message;
    const std::string* expect;  // bytes expected in dest
    size_t at;
  } cases[] = {
      {"first segment", 0x1008, 16, crc_of(fx.seg1, 8, 16), 0, "", &fx.seg1, 8},
      {"second segment", 0x1050, 32, crc_of(fx.seg2, 16, 32), 0, "", &fx.seg2, 16},
      {"straddles the end of the first segment's file bytes", 0x1030, 0x20, 0, 1,
       "data table T (0x1030+0x20) is not in the boot ELF", nullptr, 0},
      {"beyond every segment", 0x1080, 1, 0, 1, "data table T (0x1080+0x1) is not in the boot ELF", nullptr, 0},
      {"wraps around 32 bits", 0xFFFFFFF0, 0x20, 0, 1, "data table T (0xfffffff0+0x20) is not in the boot ELF",
       nullptr, 0},
      {"changed bytes", 0x1000, 4, 0x12345678, 1, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The filler makes a write visible: a refused row must leave dest alone, and that includes the
    // CRC mismatch, whose bytes are found. The CRC therefore has to be checked before the copy.
    std::memset(dest, 0xEE, sizeof dest);
    SpElfData row{"T", dest, c.address, c.length, c.crc, nullptr, 0};
    // The message starts non-empty so that the successful cases, which expect an empty string,
    // show that the loader clears it.
    char msg[200] = "x";
    EXPECT_EQ(elfdata_load(fx.data(), fx.size(), &row, 1, msg, sizeof msg), c.rc);
    if (c.message) {
      EXPECT_STREQ(msg, c.message);
    }
    if (c.expect) {
      EXPECT_EQ(std::memcmp(dest, c.expect->data() + c.at, c.length), 0);
    }
    if (c.rc) {
      EXPECT_EQ(dest[0], 0xEE);
    }
  }
  // The crc message names the computed and the expected value.
  SpElfData row{"T", dest, 0x1000, 4, 0x12345678, nullptr, 0};
  char msg[200];
  elfdata_load(fx.data(), fx.size(), &row, 1, msg, sizeof msg);
  char want[200];
  // The computed CRC is padded to eight hex digits, so the expected text must be built with the
  // same %08x to hold for a value with leading zeros.
  std::snprintf(want, sizeof want, "data table T: crc %08x, expected 12345678", crc_of(fx.seg1, 0, 4));
  EXPECT_STREQ(msg, want);
}

TEST(ElfData, BrokenExecutablesHoldNoTable) {
  Fixture fx;
  uint8_t dest[4];
  SpElfData row{"T", dest, 0x1000, 4, crc_of(fx.seg1, 0, 4), nullptr, 0};
  char msg[200];
  // The untouched file has to load first. Otherwise the failures below could come from the row
  // itself and not from the one change each case makes.
  ASSERT_EQ(elfdata_load(fx.data(), fx.size(), &row, 1, msg, sizeof msg), 0);
  struct Case {
    const char* what;
    // Each case overwrites one byte of a fresh copy. Offsets 4 and 5 are the ELF class and byte
    // order, 28 to 31 the program header offset and 44 the low byte of the header count. The two
    // cases that only cut the file write 0x7F at 0, which is already there. An ELF32 header takes
    // 52 bytes, so 51 is one short; 52 + 3 * 32 + 2 leaves two bytes after the program headers,
    // fewer than the row's four.
    size_t at;
    char value;
    uint32_t cut;  // file size to pass, 0 for the whole file
  } cases[] = {
      {"shorter than a header", 0, 0x7F, 51},
      {"no magic", 1, 'X', 0},
      {"64-bit class", 4, 2, 0},
      {"big-endian", 5, 2, 0},
      {"no program headers", 44, 0, 0},
      {"program headers beyond the file", 29, 0x70, 0},  // table offset 0x7034
      {"segment bytes cut off", 0, 0x7F, 52 + 3 * 32 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string elf = fx.elf;
    elf[c.at] = c.value;
    const uint32_t size = c.cut ? c.cut : static_cast<uint32_t>(elf.size());
    EXPECT_EQ(elfdata_load(reinterpret_cast<const uint8_t*>(elf.data()), size, &row, 1, msg, sizeof msg), 1);
    EXPECT_STREQ(msg, "data table T (0x1000+0x4) is not in the boot ELF");
  }
  // A null image of size 0 must be reported as a failing row and not be read.
  EXPECT_EQ(elfdata_load(nullptr, 0, &row, 1, msg, sizeof msg), 1);
}

// The result is the 1-based number of the first failing row, 0 when all pass. Row B expects CRC 0,
// which its bytes do not have, so the call returns 2. A keeps its copied bytes, as nothing is
// rolled back, and C is never reached.
TEST(ElfData, StopsAtTheFirstFailingRow) {
  Fixture fx;
  uint8_t a[4] = {}, b[4] = {}, c[4] = {};
  const SpElfData rows[] = {
      {"A", a, 0x1000, 4, crc_of(fx.seg1, 0, 4), nullptr, 0},
      {"B", b, 0x1004, 4, 0, nullptr, 0},
      {"C", c, 0x1040, 4, crc_of(fx.seg2, 0, 4), nullptr, 0},
  };
  char msg[200];
  EXPECT_EQ(elfdata_load(fx.data(), fx.size(), rows, 3, msg, sizeof msg), 2);
  EXPECT_EQ(std::memcmp(a, fx.seg1.data(), 4), 0);
  EXPECT_EQ(c[0], 0);
  // With a count of 1 the same array succeeds, so the bad second row is not looked at.
  EXPECT_EQ(elfdata_load(fx.data(), fx.size(), rows, 1, msg, sizeof msg), 0);
}

TEST(ElfData, PlaceholderRowsFailAndSaySo) {
  Fixture fx;
  uint8_t dest[64];
  // Address and length known, CRC-32 not: the bytes are found, and still refused.
  const SpElfData known{"GiziRand", dest, 0x1000, 4, crc_of(fx.seg1, 0, 4), nullptr, 1};
  const SpElfData unknown{"Sintable", dest, 0xFFFFFFFF, 0xFFFFFFFF, 0, nullptr, 1};
  char msg[300];
  EXPECT_EQ(elfdata_load(fx.data(), fx.size(), &known, 1, msg, sizeof msg), 1);
  EXPECT_NE(std::strstr(msg, "data table GiziRand: crc "), nullptr) << msg;
  EXPECT_NE(std::strstr(msg, "(this build carries no table data for the release)"), nullptr) << msg;
  EXPECT_EQ(elfdata_load(fx.data(), fx.size(), &unknown, 1, msg, sizeof msg), 1);
  EXPECT_STREQ(msg,
               "data table Sintable (0xffffffff+0xffffffff) is not in the boot ELF (this build carries no "
               "table data for the release)");
}

TEST(ElfData, RelocationsWriteHostAddresses) {
  // A table slot is 4 bytes wide, so a relocation stores the low 32 bits of the host address.
  // Static objects are used because stack addresses on a 64-bit host usually do not fit.
  static uint32_t words[4];
  static uint8_t target_a[8], target_b[8];
  const SpElfReloc rows[] = {{&words[0], target_a}, {&words[2], target_b}};
  // This word lies between the two relocated ones. An 8-byte pointer write to words[0] would
  // destroy it.
  words[1] = 77;
  EXPECT_EQ(elfdata_relocate(rows, 2), 2);
  EXPECT_EQ(words[0], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target_a)));
  EXPECT_EQ(words[2], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target_b)));
  EXPECT_EQ(words[1], 77u);
}

TEST(ElfData, ReleaseRowsCarryOnlyTheKnownValues) {
  // The supported release's generated rows: the telling rows carry their address and length,
  // every row stays a placeholder (no CRC-32 is known), in table order.
  const std::string gen = read_file_bytes(std::string(yrbo_test_binary_dir()) + "/gen/elfdata_release.cpp");
  ASSERT_FALSE(gen.empty());
  // The generated source is compared as text, so spacing, hex digits and escaping all count. The
  // four backslashes here match two in the generated file, which stand for one in the path.
  for (const char* row : {
           "{\"GiziRand\", GiziRand, 0x25cb90, 0x400, 0x00000000, nullptr, 1},",
           "{\"Sintable\", Sintable, 0x272d70, 0x5000, 0x00000000, nullptr, 1},",
           "{\"sight_company\", sight_company, 0x2647f0, 0x120, 0x00000000, nullptr, 1},",
           "{\"RK_SEparam\", RK_SEparam, 0x74e50, 0x128, 0x00000000, \"\\\\OLSORTIE.BIN;1\", 1},",
           "{\"ComData\", ComData, 0x99e00, 0xa000, 0x00000000, \"\\\\OLMENU.BIN;1\", 1},",
           "{\"g_pmpgVu12f\", g_pmpgVu12f, 0xffffffff, 0xffffffff, 0x00000000, nullptr, 1},",
       })
    EXPECT_NE(gen.find(row), std::string::npos) << row;
  EXPECT_NE(gen.find("sp_elfdata_count = 209;"), std::string::npos);
  EXPECT_NE(gen.find("sp_elfreloc_count = 68;"), std::string::npos);
  // A missing name gives npos, the largest value, which would pass on the right of a less-than.
  // The middle name is therefore safe to test only because the next line has it on the left.
  EXPECT_LT(gen.find("\"GiziRand\""), gen.find("\"win_spr__S__src_stat_sgnl\""));
  EXPECT_LT(gen.find("\"win_spr__S__src_stat_sgnl\""), gen.find("\"RK_SEparam\""));
}

namespace {
// Overlay files served from memory, with every load counted by path.
std::map<std::string, std::string> g_files;
std::vector<std::string> g_loads;
// A path that is not in the map returns null and leaves the size unset, but is still recorded in
// g_loads. The buffer comes from malloc, like one that is released with free.
uint8_t* load_from_memory(const char* path, uint32_t* size) {
  g_loads.push_back(path);
  auto it = g_files.find(path);
  if (it == g_files.end()) return nullptr;
  // The extra byte keeps the request above zero, because malloc(0) may return null and an empty
  // file would then look like a missing one.
  uint8_t* p = static_cast<uint8_t*>(std::malloc(it->second.size() + 1));
  std::memcpy(p, it->second.data(), it->second.size());
  *size = static_cast<uint32_t>(it->second.size());
  return p;
}
// Installs the in-memory loader for the life of one test. The destructor takes it out again even
// when an ASSERT leaves the test early.
struct MemoryDisc {
  MemoryDisc() {
    g_files.clear();
    g_loads.clear();
    g_files["\\OLSORTIE.BIN;1"] = pattern(64, 7);
    g_files["\\OLMENU.BIN;1"] = pattern(32, 9);
    elfdata_set_loader_for_test(load_from_memory);
  }
  ~MemoryDisc() { elfdata_set_loader_for_test(nullptr); }
};
}  // namespace

TEST(ElfData, OverlayRowsLoadEachFileOncePerRun) {
  MemoryDisc disc;
  const std::string& sortie = g_files["\\OLSORTIE.BIN;1"];
  const std::string& menu = g_files["\\OLMENU.BIN;1"];
  uint8_t a[8], b[8], c[8];
  // For a row that names a file, the second number is an offset into that file, so no executable
  // is needed. B ends at 56 + 8 = 64 and C at 24 + 8 = 32, exactly the file sizes, which must
  // still be accepted.
  const SpElfData rows[] = {
      {"A", a, 0, 8, crc_of(sortie, 0, 8), "\\OLSORTIE.BIN;1", 0},
      {"B", b, 56, 8, crc_of(sortie, 56, 8), "\\OLSORTIE.BIN;1", 0},
      {"C", c, 24, 8, crc_of(menu, 24, 8), "\\OLMENU.BIN;1", 0},
  };
  char msg[200] = "";
  EXPECT_EQ(elfdata_load(nullptr, 0, rows, 3, msg, sizeof msg), 0) << msg;
  EXPECT_EQ(g_loads, (std::vector<std::string>{"\\OLSORTIE.BIN;1", "\\OLMENU.BIN;1"}));
  EXPECT_EQ(std::memcmp(b, sortie.data() + 56, 8), 0);
  EXPECT_EQ(std::memcmp(c, menu.data() + 24, 8), 0);
}

TEST(ElfData, OverlayRowsNotOnTheDisc) {
  MemoryDisc disc;
  uint8_t dest[8];
  // The first row ends at 57 + 8 = 65, one byte past the 64-byte file. The second wraps to 8 in 32
  // bits. The third names a file the loader does not have, and gets the same message. An offset of
  // zero is printed without the 0x prefix.
  struct Case {
    uint32_t offset, length;
    const char* file;
    const char* message;
  } cases[] = {
      {57, 8, "\\OLSORTIE.BIN;1", "data table T (\\OLSORTIE.BIN;1+0x39+0x8) is not on the disc"},
      {0xFFFFFFF8, 0x10, "\\OLSORTIE.BIN;1", "data table T (\\OLSORTIE.BIN;1+0xfffffff8+0x10) is not on the disc"},
      {0, 1, "\\OLBATTLE.BIN;1", "data table T (\\OLBATTLE.BIN;1+0+0x1) is not on the disc"},
  };
  for (const Case& c : cases) {
    SpElfData row{"T", dest, c.offset, c.length, 0, c.file, 0};
    char msg[200];
    EXPECT_EQ(elfdata_load(nullptr, 0, &row, 1, msg, sizeof msg), 1);
    EXPECT_STREQ(msg, c.message);
  }
  // A changed byte in the overlay file: the crc message names both values.
  SpElfData row{"RK_SEparam", dest, 8, 8, 0xCAFEF00D, "\\OLSORTIE.BIN;1", 0};
  char msg[200], want[200];
  EXPECT_EQ(elfdata_load(nullptr, 0, &row, 1, msg, sizeof msg), 1);
  std::snprintf(want, sizeof want, "data table RK_SEparam: crc %08x, expected cafef00d",
                crc_of(g_files["\\OLSORTIE.BIN;1"], 8, 8));
  EXPECT_STREQ(msg, want);
}

TEST(ElfData, SyntheticReleaseFillsEveryTableThenSnapshots) {
  // The tests' release rows against the files built for them: the boot order of start-up.
  ASSERT_EQ(sp_elfdata_count, 209);
  ASSERT_EQ(sp_elfreloc_count, 68);
  MemoryDisc disc;
  // The short default files are replaced before the load, since the release rows reach far beyond
  // 64 and 32 bytes.
  g_files["\\OLSORTIE.BIN;1"] = synthetic_tables_file(sp_elfdata, sp_elfdata_count, "\\OLSORTIE.BIN;1");
  g_files["\\OLMENU.BIN;1"] = synthetic_tables_file(sp_elfdata, sp_elfdata_count, "\\OLMENU.BIN;1");
  const std::string elf = synthetic_tables_boot(sp_elfdata, sp_elfdata_count);
  char msg[300] = "";
  ASSERT_EQ(elfdata_load(reinterpret_cast<const uint8_t*>(elf.data()), static_cast<uint32_t>(elf.size()),
                         sp_elfdata, sp_elfdata_count, msg, sizeof msg),
            0)
      << msg;
  EXPECT_EQ(g_loads.size(), 2u);  // OLSORTIE's 33 rows, then OLMENU's one
  // Relocation must follow the load, which would otherwise write disc bytes over the pointers. The
  // overlay snapshot comes last so that a restore brings back filled tables.
  EXPECT_EQ(elfdata_relocate(sp_elfreloc, sp_elfreloc_count), 68);
  ASSERT_EQ(ovl_init(sp_overlays, sp_overlay_count), 0);
  EXPECT_EQ(ovl_current(), nullptr);

  EXPECT_EQ(reinterpret_cast<const uint8_t*>(GiziRand)[5], synthetic_byte(0, 5));
  // Index [3][10239] is byte 3 * 10240 + 10239 = 40959, the last of the table's 0xa000 bytes, so
  // the whole length was copied.
  EXPECT_EQ(ComData[3][10239], synthetic_byte(195, 40959));
  uint32_t word;
  // An entry is 8 bytes, a 32-bit pointer and then a count, so entry 6 starts at byte 48 and its
  // count at byte 52.
  std::memcpy(&word, sight_company + 6 * 8, 4);  // entry 6: company B's gun sight
  EXPECT_EQ(word, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gun_texB__S__src_stat_lkdat)));
  std::memcpy(&word, sight_company + 6 * 8 + 4, 4);  // the count beside it is the disc's
  int row = 0;
  while (std::strcmp(sp_elfdata[row].name, "sight_company") != 0) ++row;
  uint32_t disc_word = 0;
  // The expected count is put together lowest byte first, matching the little-endian data that
  // memcpy read above.
  for (int k = 0; k < 4; ++k)
    disc_word |= static_cast<uint32_t>(synthetic_byte("sight_company", row, 6 * 8 + 4 + k)) << (8 * k);
  EXPECT_EQ(word, disc_word);
  // Every set of the synthetic lock sight holds small squares on the sight's HUD image, centred
  // on their point: counter bytes there drew textures of nothing across the whole screen.
  const auto* sets = reinterpret_cast<const SightSetSt*>(sight_company);
  for (int e = 0; e < 2 * SIGHT_TYPES * SIGHT_FAMILIES; ++e) {
    SCOPED_TRACE(e);
    ASSERT_NE(sets[e].spr.get(), nullptr);
    ASSERT_GT(sets[e].count, 0);
    for (int k = 0; k < 2; ++k) {
      const SightSprSt& r = sets[e].spr.get()[k];
      EXPECT_EQ(r.tex0, synthetic_hud_tex0(0));
      // Opposite corners that add up to zero lie symmetrically around the point.
      EXPECT_EQ(r.xy0[0] + r.xy1[0], 0);
      EXPECT_EQ(r.xy0[1] + r.xy1[1], 0);
      EXPECT_LE(r.xy1[0], 16 * 16);
      EXPECT_LE(r.xy1[1], 16 * 16);
      EXPECT_LE(r.uv[2], 16 * 16);
      EXPECT_LE(r.uv[3], 16 * 16);
    }
  }
  // The map labels' text pointers lead into the text block, slot by slot.
  EXPECT_STREQ(AmapString__S__src_stat_mapst[3].get(), "LABEL03");
  EXPECT_STREQ(AmapString__S__src_stat_mapst[31].get(), "LABEL31");

  // A sortie overwrites a disc table of its overlay; the next load brings it back.
  const uint8_t first = RK_SEparam[0];
  // The cast wraps 255 to 0, so the byte differs from the snapshot whatever it held. The verify
  // call then returns 0 for the mismatch and 1 once the restore has put the byte back.
  RK_SEparam[0] = static_cast<uint8_t>(first + 1);
  EXPECT_EQ(ovl_verify("OLSORTIE"), 0);
  EXPECT_EQ(ovl_restore_path("cdrom0:\\OLSORTIE.BIN;1"), 1);
  EXPECT_EQ(RK_SEparam[0], first);
  EXPECT_EQ(ovl_verify("OLSORTIE"), 1);
  ovl_reset();
}
