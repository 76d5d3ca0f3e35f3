// The fixture program finds its own globals through the tables the build wrote beside it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/boot/boot.h"
#include "runtime/harness/sbx.h"
#include "runtime/harness/sbx_names.h"
#include "runtime/plat/fs.h"
#include "tests/sbx_fixture/fixture_globals.h"
#include "tests/support/tempdir.h"

namespace {

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Names, backend, sentinel lookup and program path are process-wide, so they are reset on both
// sides of each test; the last test here points the path at a temporary directory.
class FixtureTables : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    sbx_names_reset();
    sbx_backend_reset();
    sbx_set_game_sentinel(fx_game_sentinel);
    plat_set_program_path_for_test(nullptr);
  }
  // A failed ASSERT leaves only this function, and the calling test goes on with its own checks.
  static void load() {
    const char* err = nullptr;
    ASSERT_EQ(sbx_names_load(sbx_sourceport_init(), &err), 1) << err;
  }
};

TEST_F(FixtureTables, EveryPlaceGivesItsAddressAndType) {
  load();
  // A bit-field has no address, so the expected one is worked out: the unit that holds lo, mid and
  // hi starts right after pos. This breaks if a member is put between them. In the type, mid is
  // bf:3:5, 3 bits wide from bit 5, and hi is bf:24:8, since 5 + 3 = 8.
  const char* unit = reinterpret_cast<const char*>(fx_record.pos) + sizeof fx_record.pos;
  struct Case {
    const char* text;
    const void* want;
    const char* type;
    int ovl;
  } cases[] = {
      {"fx_counter", &fx_counter, "s32", 0},
      {"fx_table[3]", &fx_table[3], "u16", 0},
      {"fx_grid[2][3]", &fx_grid[2][3], "s16", 0},
      {"fx_record.pos[2].y", &fx_record.pos[2].y, "f32", 0},
      {"fx_record.mid", unit, "bf:3:5:u32", 0},
      {"fx_record.hi", unit, "bf:24:8:u32", 0},
      {"fx_record.u.word", &fx_record.u.word, "u32", 0},
      {"fx_record.u.bytes[1]", &fx_record.u.bytes[1], "u8", 0},
      {"fx_record.link", &fx_record.link, "p", 0},
      {"fx_record.raw", &fx_record.raw, "p8", 0},
      {"fx_record.kind", &fx_record.kind, "e:FxKind", 0},
      {"fx_record.pair.b", &fx_record.pair.b, "s16", 0},
      {"fx_record.fval", &fx_record.fval, "f32", 0},
      {"fx_kind", &fx_kind, "e:FxKind", 0},
      {"fx_sortie_value", &fx_sortie_value, "s32", 1},
      {"fx_anon_value", fx_anon_address(), "s32", 0},
      {"tests/sbx_fixture/fixture_globals.cpp:s_count", fx_globals_count_address(), "s32", 0},
      {"sbx_fixture/fixture_more.cpp:s_count", fx_more_count_address(), "s32", 0},
      {"@0x123450[3]", &fx_table[3], "u16", 0},
      {"@0x123460", &fx_counter, "s32", 0},
  };
  for (const Case& c : cases) {
    uintptr_t a = 0;
    const char* type = nullptr;
    const char* err = nullptr;
    // Stops at the first failure, because the address and type checked below are filled in by a
    // successful lookup.
    ASSERT_EQ(sbx_place(c.text, &a, &type, &err), 1) << c.text << ": " << err;
    EXPECT_EQ(a, addr(c.want)) << c.text;
    EXPECT_STREQ(type, c.type) << c.text;
    // Tells whether the latest lookup hit an overlay global, so it has to be read before the next
    // sbx_place; in this list that is fx_sortie_value.
    EXPECT_EQ(sbx_last_ovl, c.ovl) << c.text;
  }
  EXPECT_EQ(sbx_type_size("s:FxRecord"), sizeof(FxRecord));
  // Two bytes because the enum is declared on uint16_t, not the four of a plain int.
  EXPECT_EQ(sbx_type_size("e:FxKind"), 2u);
  EXPECT_EQ(sbx_type_size("s:FxWord"), 4u);
}

TEST_F(FixtureTables, StaticsOfTwoFilesClashAndFunctionsAreFound) {
  load();
  uintptr_t a;
  const char* type;
  const char* err = nullptr;
  // The bare name must fail rather than pick one of the two; the error lists both spellings with
  // their paths, which the caller can use instead.
  EXPECT_EQ(sbx_place("s_count", &a, &type, &err), 0);
  EXPECT_NE(std::string(err).find("name clash s_count"), std::string::npos) << err;
  EXPECT_NE(std::string(err).find(" tests/sbx_fixture/fixture_globals.cpp:s_count@0x0"), std::string::npos) << err;
  EXPECT_NE(std::string(err).find(" tests/sbx_fixture/fixture_more.cpp:s_count@0x0"), std::string::npos) << err;

  uintptr_t fn = addr(reinterpret_cast<const void*>(&fx_function));
  EXPECT_STREQ(sbx_fn_name_at(fn), "fx_function");
  uintptr_t off = 0;
  // An address inside a symbol resolves to that symbol plus a byte offset, here 1.
  EXPECT_STREQ(sbx_sym_at(fn + 1, 0, &off), "fx_function");
  EXPECT_EQ(off, 1u);
  EXPECT_STREQ(sbx_sym_at(addr(&fx_record.pos[1].y), 0, &off), "fx_record");
  // id takes 4 bytes, pos[0] takes 8 and x of pos[1] takes 4, so the offset is 16.
  EXPECT_EQ(off, offsetof(FxRecord, pos) + sizeof(FxPoint) + offsetof(FxPoint, y));
  // The second argument is 1 for this overlay global and 0 in the lookups above. addr gives an
  // integer, so + 2 means two bytes and not two elements.
  EXPECT_STREQ(sbx_sym_at(addr(&fx_sortie_value) + 2, 1, &off), "fx_sortie_value");
  EXPECT_EQ(off, 2u);
}

// Binary mode keeps the table bytes as they are. A file that cannot be opened gives an empty
// string, which the caller's search for the sentinel then catches.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST_F(FixtureTables, ATableWithOneSentinelEditedIsStale) {
  SbxBackend* b = sbx_sourceport_init();
  std::string names = slurp(std::string(b->build_dir) + "/sbx_names.tsv");
  std::string types = slurp(std::string(b->build_dir) + "/sbx_types.tsv");
  // The entry is the name, a colon and a hex offset that ends at a comma or newline; 8 is the
  // length of "sp_exit:". An entry sp_exit:1a0, for example, would become sp_exit:1b0.
  size_t at = names.find("sp_exit:");
  ASSERT_NE(at, std::string::npos) << names.substr(0, names.find('\n'));
  size_t end = names.find_first_of(",\n", at);
  uint64_t offset = std::stoull(names.substr(at + 8, end - at - 8), nullptr, 16);
  char edited[32];
  std::snprintf(edited, sizeof edited, "%llx", static_cast<unsigned long long>(offset + 0x10));
  names.replace(at + 8, end - at - 8, edited);

  TempDir dir;
  dir.write("port/build/sbx_names.tsv", names);
  // Copied unchanged, so the shifted sentinel is the one difference from the real tables.
  dir.write("port/build/sbx_types.tsv", types);
  plat_set_program_path_for_test(dir.file("port/build/yrbo_sbx_fixture").c_str());
  // The backend is set up again after the path change so that build_dir leads to the edited copy.
  b = sbx_sourceport_init();
  const char* err = nullptr;
  ASSERT_EQ(sbx_names_load(b, &err), 0);
  uintptr_t exit_at = addr(reinterpret_cast<const void*>(&sp_exit));
  char want[1200];
  // The loader reports run-time addresses and not the offsets in the file, so the shift of 0x10
  // appears as exit_at + 0x10 against exit_at.
  std::snprintf(want, sizeof want,
                "%s/sbx_names.tsv is stale: sentinel sp_exit at 0x%llx in the table, 0x%llx in this build "
                "(rebuild / rerun scripts/sbx_names)",
                b->build_dir, static_cast<unsigned long long>(exit_at + 0x10), static_cast<unsigned long long>(exit_at));
  EXPECT_STREQ(err, want);
  // A refused table must not count as loaded, or later lookups would give wrong addresses.
  EXPECT_EQ(sbx_names_ready(), 0);
}

}  // namespace
