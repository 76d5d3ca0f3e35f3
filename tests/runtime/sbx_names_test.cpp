// Name and type tables over synthetic TSV files and a test backend.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/harness/sbx.h"
#include "runtime/harness/sbx_names.h"
#include "tests/support/tempdir.h"

namespace {

// A made-up host base. The tests compare the resulting addresses and do not read through them, so
// no memory needs to be there.
constexpr uintptr_t kBase = 0x10000000;
// The log callback is a lambda without captures, so it reaches the current backend's list through
// this pointer.
std::vector<std::string>* g_logged = nullptr;

// A backend over the test's folder: host offsets are taken from kBase, and the sentinels
// g_gamedata and sp_exit sit at kBase + 0x20 and kBase + 0x40.
struct TestBackend {
  SbxBackend b{};
  std::vector<std::string> logged;
  explicit TestBackend(const std::string& dir) {
    // Must equal the build named in the table header, or the load refuses the table as another
    // build's.
    b.name = "sourceport";
    std::snprintf(b.build_dir, sizeof b.build_dir, "%s", dir.c_str());
    // A row whose host column is "-" has no address and yields 0. Lookups then report the name as
    // not in the build.
    b.row_addr = [](uint32_t, uint64_t off, int has) { return has ? kBase + static_cast<uintptr_t>(off) : 0; };
    b.sentinel = [](const char* name) -> uintptr_t {
      if (!std::strcmp(name, "g_gamedata")) return kBase + 0x20;
      if (!std::strcmp(name, "sp_exit")) return kBase + 0x40;
      // 0 for an unknown sentinel, which a table naming one shows as "0x0 in this build" in the
      // stale message.
      return 0;
    };
    b.log = [](const char* line) { g_logged->push_back(line); };
    g_logged = &logged;
    // Hands over the address of a member, so the object has to stay in place until the destructor
    // takes the backend out again.
    sbx_set_backend(&b);
  }
  ~TestBackend() {
    sbx_set_backend(nullptr);
    g_logged = nullptr;
  }
};

// Sentinel offsets are hex with or without "0x": 20 means 0x20, the value TestBackend answers for
// g_gamedata. %d takes the row count.
const char kHeader[] = "#sbx-names 1 sourceport rows=%d sentinels=g_gamedata:20,sp_exit:0x40\n";

std::string header(int rows) {
  char line[200];
  std::snprintf(line, sizeof line, kHeader, rows);
  return line;
}

// name file ps2 overlay kind size type host
std::string row(const char* name, const char* file, const char* ps2, const char* ovl, const char* kind,
                const char* size, const char* type, const char* host) {
  // Eight columns separated by tabs. A tab inside the last argument makes a ninth, which one test
  // uses on purpose.
  return std::string(name) + "\t" + file + "\t" + ps2 + "\t" + ovl + "\t" + kind + "\t" + size + "\t" + type + "\t" +
         host + "\n";
}

// S opens a struct with its size, E an enum, and M adds a member with offset, type and optional
// bits. Rec adds up as 4 + 2 * 8 = 20 for next and 24 in all. Kind has an M line that must not
// count, and Small appears twice with different sizes.
const char kTypes[] =
    "#sbx-types 1\n"
    "S\tPoint\t8\n"
    "M\tx\t0\ts32\n"
    "M\ty\t4\ts32\t-\n"
    "S\tRec\t24\n"
    "M\tid\t0\tu16\n"
    "M\tflags\t2\tu16\t3:4\n"
    "M\tpts\t4\ta2:s:Point\n"
    "M\tnext\t20\tp\n"
    "E\tKind\t2\n"
    "M\tignored\t0\ts32\n"
    "S\tSmall\t2\n"
    "S\tSmall\t6\n";

class SbxNames : public ::testing::Test {
 protected:
  // Declared before backend because backend's initializer reads its path; members are built in
  // this order.
  TempDir dir;
  TestBackend backend{dir.path()};
  // The tables are global and load only once. Without this reset the next test would keep the
  // names of this one.
  void TearDown() override { sbx_names_reset(); }

  // Writes the files and loads them. A null types leaves the type table on disk as it is, which is
  // how a test can run without one.
  int load(const std::string& names, const char** err, const char* types = kTypes) {
    dir.write("sbx_names.tsv", names);
    if (types) dir.write("sbx_types.tsv", types);
    return sbx_names_load(&backend.b, err);
  }
  void load_ok(const std::string& names) {
    const char* err = nullptr;
    ASSERT_EQ(load(names, &err), 1) << err;
  }
  std::string path() const { return dir.file("sbx_names.tsv"); }
};

TEST_F(SbxNames, RefusedTables) {
  // A valid row, so that what is refused in each case is the header or the row count and not the
  // row.
  const std::string one = row("a", "src/a.cpp", "0", "main", "d", "4", "s32", "100");
  struct Case {
    std::string names;
    std::string message;
  } cases[] = {
      {"#sbx-names 1 sourceport rows=0 sentinels=sp_exit:40\n" + one,
       path() + ": bad header (regenerate with scripts/sbx_names)"},
      {"", path() + ": bad header (regenerate with scripts/sbx_names)"},
      {"#sbx-names 1 sourceport rows=1\n" + one, path() + ": bad header (regenerate with scripts/sbx_names)"},
      {"#sbx-names 1 ps2emu rows=1 sentinels=sp_exit:40\n" + one, path() + " is the ps2emu table, not this build's"},
      {header(3) + one + one, path() + ": truncated (regenerate with scripts/sbx_names)"},
      // The count bounds the reading; it never sizes anything.
      {header(2000000000) + one, path() + ": truncated (regenerate with scripts/sbx_names)"},
      {"#sbx-names 1 sourceport rows=1 sentinels=g_gamedata:10,sp_exit:40\n" + one,
       path() + " is stale: sentinel g_gamedata at 0x10000010 in the table, 0x10000020 in this build (rebuild / rerun "
                "scripts/sbx_names)"},
      {"#sbx-names 1 sourceport rows=1 sentinels=sp_exit:40,MenuObjTopp:60\n" + one,
       path() + " is stale: sentinel MenuObjTopp at 0x10000060 in the table, 0x0 in this build (rebuild / rerun "
                "scripts/sbx_names)"},
  };
  for (const Case& c : cases) {
    const char* err = nullptr;
    // A refused load leaves no table behind, so the next case reads its own file instead of
    // returning early as already loaded.
    EXPECT_EQ(load(c.names, &err), 0) << c.names;
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(sbx_names_ready(), 0);
  }
  EXPECT_TRUE(backend.logged.empty());

  const char* err = nullptr;
  // The name table is valid this time, so the load gets as far as the types. In the next step both
  // files are missing and the name table is the one reported.
  std::remove(dir.file("sbx_types.tsv").c_str());
  EXPECT_EQ(load(header(1) + one, &err, nullptr), 0);
  EXPECT_EQ(err, "no type table " + dir.file("sbx_types.tsv") + " (the build writes it: scripts/sbx_names)");
  std::remove(path().c_str());
  EXPECT_EQ(sbx_names_load(&backend.b, &err), 0);
  EXPECT_EQ(err, "no name table " + path() + " (the build writes it: scripts/sbx_names)");
  uintptr_t a;
  EXPECT_EQ(sbx_lookup(nullptr, 0, "a", &a, nullptr, &err), 0);
  EXPECT_STREQ(err, "no name table");
}

TEST_F(SbxNames, LoadsOnceSkipsMalformedLinesAndStopsAtTheCount) {
  // The header promises two rows, and three bad lines come first: seven columns instead of eight,
  // a console address that is not hex, and an over-long line. They are skipped and do not use up
  // the count, so "first" and "second" are the two rows and "third" is not read.
  std::string names = header(2) + "only\tseven\t0\tmain\td\t4\ts32\n" + "bad\tsrc/a.cpp\tzz\tmain\td\t4\ts32\t10\n" +
                      std::string(1300, 'x') + "\ta\tb\tc\td\te\tf\tg\n" +
                      row("first", (std::string(1168, 'f') + ".cpp").c_str(), "0", "main", "d", "4", "s32", "0x10") +
                      row("second", "src/a.cpp", "0", "main", "d", "4", "s32", "14\textra") +
                      row("third", "src/a.cpp", "0", "main", "d", "4", "s32", "18");
  sbx_set_backend(nullptr);  // the success line goes through the backend handed to the load
  load_ok(names);
  ASSERT_EQ(backend.logged.size(), 1u);
  // Five types, because both Small entries count, next to Point, Rec and Kind.
  EXPECT_EQ(backend.logged[0], "sandbox: names " + dir.path() + " (2 rows, 5 types, sentinels ok)");
  EXPECT_EQ(sbx_names_ready(), 1);
  const char* err = nullptr;
  // Returns 1 without reading again; the log still holding a single line shows it.
  EXPECT_EQ(sbx_names_load(&backend.b, &err), 1);  // loaded once
  EXPECT_EQ(backend.logged.size(), 1u);

  uintptr_t a = 0;
  const char* type = nullptr;
  // The row has a ninth column, which is ignored, and its host value "14" is read as hex.
  EXPECT_EQ(sbx_lookup(nullptr, 0, "second", &a, &type, &err), 1) << err;
  EXPECT_EQ(a, kBase + 0x14);
  EXPECT_STREQ(type, "s32");
  EXPECT_EQ(sbx_lookup(nullptr, 0, "third", &a, &type, &err), 0);
  EXPECT_STREQ(err, "unknown name third");
  EXPECT_EQ(sbx_lookup(nullptr, 0, "first", &a, &type, &err), 1) << err;  // a line of 1199 characters
}

TEST_F(SbxNames, NameLookupsPickClashAndQualify) {
  load_ok(header(7) + row("timer", "lib/timer.cpp", "1000", "main", "d", "4", "u32", "100") +
          row("timer", "src/lib/timer.cpp", "2000", "main", "d", "4", "u32", "200") +
          row("timer", "xlib/timer.cpp", "3000", "main", "d", "4", "u32", "300") +
          row("twice", "src/a.cpp", "4000", "OLMENU", "d", "4", "s16", "400") +
          row("twice", "src/a.cpp", "4000", "OLMENU", "d", "4", "s16", "400") +
          row("gone", "src/a.cpp", "5000", "main", "d", "4", "s32", "-") +
          row("anon", "src/b.cpp", "0", "OLSORTIE", "d", "4", "s32", "600"));
  uintptr_t a = 0;
  const char* type = nullptr;
  const char* err = nullptr;
  // Three files define the name, so it is not guessed. The message lists the candidates in table
  // order, each in a form that can be pasted back as FILE:NAME.
  EXPECT_EQ(sbx_lookup(nullptr, 0, "timer", &a, &type, &err), 0);
  EXPECT_STREQ(err,
               "name clash timer (write FILE:NAME or @0xADDR): lib/timer.cpp:timer@0x1000 "
               "src/lib/timer.cpp:timer@0x2000 xlib/timer.cpp:timer@0x3000");

  // "lib/timer.cpp" matches the file itself and ".../lib/timer.cpp", never "xlib/timer.cpp".
  EXPECT_EQ(sbx_lookup("lib/timer.cpp", 13, "timer", &a, &type, &err), 0);
  EXPECT_STREQ(err,
               "name clash timer (write FILE:NAME or @0xADDR): lib/timer.cpp:timer@0x1000 "
               "src/lib/timer.cpp:timer@0x2000");
  EXPECT_EQ(sbx_lookup("src/lib/timer.cpp", 17, "timer", &a, &type, &err), 1) << err;
  EXPECT_EQ(a, kBase + 0x200);
  // "b/timer.cpp" is the tail of "lib/timer.cpp", but a qualifier must start at the beginning or
  // right after a slash.
  EXPECT_EQ(sbx_lookup("b/timer.cpp", 11, "timer", &a, &type, &err), 0);
  EXPECT_STREQ(err, "unknown name b/timer.cpp:timer");

  // The two rows agree in every column, so they count as one symbol and not as a clash.
  EXPECT_EQ(sbx_lookup(nullptr, 0, "twice", &a, &type, &err), 1) << err;
  EXPECT_EQ(a, kBase + 0x400);
  EXPECT_STREQ(type, "s16");
  // The lookup also leaves the symbol's overlay in sbx_last_ovl: 2 for OLMENU, and 1 for OLSORTIE
  // as checked at the end.
  EXPECT_EQ(sbx_last_ovl, 2);
  EXPECT_EQ(sbx_absent, 0);

  EXPECT_EQ(sbx_lookup(nullptr, 0, "gone", &a, &type, &err), 0);
  EXPECT_STREQ(err, "gone is not in the sourceport build (not native there yet)");
  // sbx_absent tells a name known to the table but without a host address from one that is
  // unknown. The next failed lookup must set it back to 0.
  EXPECT_EQ(sbx_absent, 1);
  EXPECT_EQ(sbx_lookup(nullptr, 0, "nothing", &a, &type, &err), 0);
  EXPECT_STREQ(err, "unknown name nothing");
  EXPECT_EQ(sbx_absent, 0);

  // Console addresses: exact match, 0 is never one.
  EXPECT_EQ(sbx_lookup_ps2(0x3000, &a, &type, &err), 1) << err;
  EXPECT_EQ(a, kBase + 0x300);
  EXPECT_EQ(sbx_lookup_ps2(0x5000, &a, &type, &err), 0);
  EXPECT_STREQ(err, "@0x5000 is not in the sourceport build (not native there yet)");
  // "anon" has 0 in its console column, meaning no address, so looking up 0 must not find it.
  EXPECT_EQ(sbx_lookup_ps2(0, &a, &type, &err), 0);
  EXPECT_STREQ(err, "no symbol at PS2 address @0x0");
  // 0x3001 lies inside the four bytes of the timer at 0x3000, but only a start address matches.
  EXPECT_EQ(sbx_lookup_ps2(0x3001, &a, &type, &err), 0);
  EXPECT_STREQ(err, "no symbol at PS2 address @0x3001");

  // "@" takes hex or decimal: 8192 is 0x2000. "anon" comes last because its overlay is what
  // sbx_last_ovl is checked for afterwards.
  struct Resolve {
    const char* text;
    uintptr_t want;
  } resolves[] = {{"@0x2000", kBase + 0x200}, {"@8192", kBase + 0x200}, {"xlib/timer.cpp:timer", kBase + 0x300},
                  {"anon", kBase + 0x600}};
  for (const Resolve& r : resolves) {
    a = 0;
    EXPECT_EQ(sbx_resolve(r.text, &a, &err), 1) << r.text << ": " << err;
    EXPECT_EQ(a, r.want) << r.text;
  }
  EXPECT_EQ(sbx_last_ovl, 1);
}

TEST_F(SbxNames, ClashMessageStopsAtItsLength) {
  std::string names = header(40);
  // The rows differ only in their file, and that alone makes a clash, even at one shared address.
  // Each entry takes over 40 characters, so forty of them are far more than the message can hold.
  for (int i = 0; i < 40; ++i) {
    std::string file = "src/module_with_a_long_name_" + std::to_string(i) + ".cpp";
    names += row("dup", file.c_str(), "10", "main", "d", "4", "s32", "10");
  }
  load_ok(names);
  uintptr_t a;
  const char* err = nullptr;
  EXPECT_EQ(sbx_lookup(nullptr, 0, "dup", &a, nullptr, &err), 0);
  EXPECT_EQ(std::string(err).rfind("name clash dup (write FILE:NAME or @0xADDR): src/module_with_a_long_name_0.cpp", 0),
            0u);
  EXPECT_LE(std::strlen(err), 699u);
  // Together with the upper bound this shows that the list is filled almost to its limit and then
  // cut, not dropped.
  EXPECT_GE(std::strlen(err), 650u);
}

TEST_F(SbxNames, TypeSizesAndAggregates) {
  load_ok(header(1) + row("a", "src/a.cpp", "0", "main", "d", "4", "s32", "10"));
  // Array sizes multiply through: a2:a3:s32 is 2 * 3 * 4 = 24 and a2:s:Rec is 2 * 24 = 48. An
  // unknown struct has size 0, but an unknown enum counts as 4. Bit-fields have none. For Small
  // the later entry, 6, wins.
  struct Case {
    const char* type;
    uint64_t size;
  } cases[] = {{"s8", 1},         {"u16", 2},     {"s32", 4},     {"u64", 8},     {"f32", 4},    {"f64", 8},
               {"u128", 16},      {"p", 4},       {"p8", 8},      {"v", 0},       {"f", 0},      {"a4:u16", 8},
               {"a2:a3:s32", 24}, {"a2:s:Rec", 48}, {"s:Point", 8}, {"s:Missing", 0}, {"e:Kind", 2}, {"e:Missing", 4},
               {"x12", 12},       {"bf:3:4:u16", 0}, {"-", 0},      {"", 0},        {"q9", 0},     {"s:Small", 6}};
  for (const Case& c : cases) EXPECT_EQ(sbx_type_size(c.type), c.size) << c.type;

  // Start values that no successful call returns, so an output left unwritten would show.
  int first = -1, count = -1, is_enum = -1;
  uint32_t size = 0;
  ASSERT_EQ(sbx_agg("Rec", &first, &count, &size, &is_enum), 1);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(size, 24u);
  EXPECT_EQ(is_enum, 0);
  const char* name;
  const char* type;
  uint32_t offset;
  // Members are numbered on from first in file order, so first + 1 is flags. Its extra column 3:4
  // has been folded into the type text as bf:3:4:u16.
  sbx_member(first + 1, &name, &offset, &type);
  EXPECT_STREQ(name, "flags");
  EXPECT_EQ(offset, 2u);
  EXPECT_STREQ(type, "bf:3:4:u16");
  ASSERT_EQ(sbx_agg("Kind", &first, &count, &size, &is_enum), 1);
  EXPECT_EQ(is_enum, 1);
  // The M line under Kind was dropped: enums carry a size but no members.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(sbx_agg("Nope", &first, &count, &size, &is_enum), 0);
}

TEST_F(SbxNames, FieldPaths) {
  load_ok(header(4) + row("rec", "src/a.cpp", "0", "main", "d", "0", "s:Rec", "100") +
          row("arr", "src/a.cpp", "0", "main", "d", "0", "a3:s:Rec", "200") +
          row("plain", "src/a.cpp", "0", "main", "d", "4", "u32", "300") +
          row("untyped", "src/a.cpp", "0", "main", "d", "4", "-", "400"));
  // Offsets add up step by step: in rec.pts[1].y, pts is at 4, element 1 is 8 further and y
  // another 4, 16 in all. Indexes may be hex, and a file qualifier may come before the path.
  struct Case {
    const char* text;
    uintptr_t want;
    const char* type;
  } good[] = {
      {"rec", kBase + 0x100, "s:Rec"},
      {"rec.pts[1].y", kBase + 0x100 + 4 + 8 + 4, "s32"},
      {"arr[2].flags", kBase + 0x200 + 48 + 2, "bf:3:4:u16"},
      {"arr[0x1].next", kBase + 0x200 + 24 + 20, "p"},
      {"src/a.cpp:arr[1]", kBase + 0x200 + 24, "s:Rec"},
  };
  for (const Case& c : good) {
    uintptr_t a = 0;
    const char* type = nullptr;
    const char* err = nullptr;
    EXPECT_EQ(sbx_place(c.text, &a, &type, &err), 1) << c.text << ": " << err;
    EXPECT_EQ(a, c.want) << c.text;
    EXPECT_STREQ(type, c.type) << c.text;
  }
  // Array bounds are enforced, so a3 takes 0 to 2. Pointers are not followed by a path, and text
  // left over after a complete path is an error for sbx_place.
  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"arr[3]", "index 3 out of range (a3:s:Rec)"},
      {"arr[-1]", "index -1 out of range (a3:s:Rec)"},
      {"rec[0]", "[..] on a non-array (type s:Rec)"},
      {"rec.pts[0].z", "no member z in s:Point (a pointer is chased with u32(..) + offset)"},
      {"plain.x", "no member x in u32 (a pointer is chased with u32(..) + offset)"},
      {"untyped[0]", "field path on a symbol without a DWARF type"},
      {"arr[1", "missing ]"},
      {"arr[i]", "index must be an integer here"},
      {"rec.id junk", "junk after place rec.id junk"},
  };
  for (const Bad& c : bad) {
    uintptr_t a = 0;
    const char* err = nullptr;
    EXPECT_EQ(sbx_place(c.text, &a, nullptr, &err), 0) << c.text;
    EXPECT_STREQ(err, c.message) << c.text;
  }

  // The walk stops on anything that is no step, leaving the cursor there.
  const char* text = ".pts[1].x + 4";
  const char* cursor = text;
  uintptr_t a = kBase;
  const char* type = "s:Rec";
  const char* err = nullptr;
  auto index = [](const char** c, int64_t* v, const char**, void*) {
    *v = **c - '0';
    ++*c;
    return 1;
  };
  EXPECT_EQ(sbx_walk(&cursor, &a, &type, &err, index, nullptr), 1);
  EXPECT_STREQ(cursor, " + 4");
  // pts at 4, element 1 at + 8 and x at 0 make 12. The rest, " + 4", is left for the caller, where
  // sbx_place would call it junk.
  EXPECT_EQ(a, kBase + 12);
  EXPECT_STREQ(type, "s32");
  // A dot followed by a digit is not a member step. The walk succeeds without moving.
  cursor = ".5";
  EXPECT_EQ(sbx_walk(&cursor, &a, &type, &err, index, nullptr), 1);
  EXPECT_STREQ(cursor, ".5");

  // Length of the file part before the colon, 0 if there is none. Of the endings tried here, .cpp
  // and .h count as files and .c does not.
  EXPECT_EQ(sbx_qualifier_length("src/a.cpp:x"), 9);
  EXPECT_EQ(sbx_qualifier_length("runtime/kernel/vsync.h:x"), 22);
  EXPECT_EQ(sbx_qualifier_length("src/a.c:x"), 0);
  EXPECT_EQ(sbx_qualifier_length("name"), 0);
}

TEST_F(SbxNames, AddressToName) {
  // Main program: a function cut by the next symbol, two functions folded at one address, data.
  // OLSORTIE and OLMENU share addresses, as the overlays did on the console.
  load_ok(header(10) + row("fn_long", "src/a.cpp", "0", "main", "f", "100", "f", "1000") +
          row("fn_next", "src/a.cpp", "0", "main", "f", "10", "f", "1040") +
          row("fold_a", "src/a.cpp", "0", "main", "f", "20", "f", "2000") +
          row("fold_b", "src/b.cpp", "0", "main", "f", "20", "f", "2000") +
          row("table", "src/a.cpp", "0", "main", "d", "0", "a4:u32", "3000") +
          row("hidden", "src/a.cpp", "0", "-", "d", "4", "u32", "3100") +
          row("sortie_var", "src/s.cpp", "0", "OLSORTIE", "d", "8", "u64", "5000") +
          row("sortie_big", "src/s.cpp", "0", "OLSORTIE", "d", "100", "-", "5100") +
          row("menu_var", "src/m.cpp", "0", "OLMENU", "d", "4", "u32", "5000") +
          row("menu_fn", "src/m.cpp", "0", "OLMENU", "f", "100", "f", "5200"));
  uintptr_t off = 0;
  // Sizes are hex, so fn_long would run to 0x1100, but it ends at 0x1040 where fn_next starts.
  // 0x1030 is still inside, 0x30 from its start.
  EXPECT_STREQ(sbx_sym_at(kBase + 0x1030, 0, &off), "fn_long");
  EXPECT_EQ(off, 0x30u);
  EXPECT_EQ(sbx_sym_fold, nullptr);
  EXPECT_STREQ(sbx_sym_at(kBase + 0x1045, 0, &off), "fn_next");
  EXPECT_EQ(sbx_sym_at(kBase + 0x1050, 0, &off), nullptr);  // fn_long was cut at fn_next

  EXPECT_STREQ(sbx_sym_at(kBase + 0x2004, 0, &off), "fold_a");
  // Two functions share one address. The first in the table is returned and the other name is left
  // in sbx_sym_fold, which goes back to null on lookups without a twin.
  EXPECT_STREQ(sbx_sym_fold, "fold_b");
  EXPECT_STREQ(sbx_fn_name_at(kBase + 0x2000), "fold_a");
  // Unlike sbx_sym_at, this wants the exact start of a function.
  EXPECT_EQ(sbx_fn_name_at(kBase + 0x2004), nullptr);

  // The size column is 0, so the extent comes from the type: a4:u32 is 16 bytes. Offset 12 is
  // inside, 0x3010 just past the end.
  EXPECT_STREQ(sbx_sym_at(kBase + 0x300c, 0, &off), "table");
  EXPECT_EQ(off, 12u);
  EXPECT_EQ(sbx_sym_fold, nullptr);
  EXPECT_EQ(sbx_sym_at(kBase + 0x3010, 0, &off), nullptr);
  EXPECT_EQ(sbx_sym_at(kBase + 0x3100, 0, &off), nullptr);  // overlay column "-"
  EXPECT_EQ(sbx_sym_at(0, 0, &off), nullptr);

  // The preferred overlay decides between the two at one address; without one neither is seen.
  EXPECT_EQ(sbx_sym_at(kBase + 0x5004, 0, &off), nullptr);
  EXPECT_STREQ(sbx_sym_at(kBase + 0x5004, 1, &off), "sortie_var");
  // 0x5002 lies in both sortie_var and menu_var, so only the preferred overlay decides. 0x5004
  // above is past menu_var's four bytes but inside sortie_var's eight.
  EXPECT_STREQ(sbx_sym_at(kBase + 0x5002, 2, &off), "menu_var");
  // Nothing in the preferred overlay: data of the other one is the fallback, never its code.
  EXPECT_STREQ(sbx_sym_at(kBase + 0x5180, 2, &off), "sortie_big");
  EXPECT_EQ(off, 0x80u);
  // The address belongs to menu_fn, which is code of the other overlay, so no name is given.
  // Preferring OLMENU finds it.
  EXPECT_EQ(sbx_sym_at(kBase + 0x5280, 1, &off), nullptr);
  EXPECT_STREQ(sbx_sym_at(kBase + 0x5280, 2, &off), "menu_fn");
}

}  // namespace
