// The state hash over a fake backend: game variables in a block of low memory, named by tables
// the test writes, and a fields file per test.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/harness/sbx.h"
#include "runtime/harness/sbx_names.h"
#include "runtime/harness/statehash.h"
#include "runtime/plat/lowmem.h"
#include "tests/support/tempdir.h"

namespace {

constexpr size_t kMem = 0x10000;
constexpr uint64_t kStartT = 0x7BB2E0386799E9A3ull;
constexpr uint64_t kStartG = 0xFA0EC6D2F81EC36Eull;

// Offsets of the test's variables inside the block.
enum : uint32_t {
  kCounter = 0x0, kLevel = 0x4, kFlag = 0x8, kFoes = 0x100, kHead = 0x200, kWrap = 0x210, kRaw = 0x220,
  kBits = 0x230, kNullp = 0x240, kFoes32 = 0x250, kFrame = 0x260, kCount = 0x270, kHostp = 0x280, kCode = 0x2A0, kSlots = 0x300, kBig = 0x1000, kGrid = 0x1800,
};

struct Foe {
  int32_t id;
  int16_t hp;
  uint16_t pad2;
  uint32_t target;
  int32_t padded;
};
static_assert(sizeof(Foe) == 16);

const char kTypes[] =
    "#sbx-types 1\n"
    "S\tFoe\t16\nM\tid\t0\ts32\nM\thp\t4\ts16\nM\tpad2\t6\tu16\nM\ttarget\t8\tp\nM\tpadded\t12\ts32\n"
    "S\tWrap\t4\nM\tp\t0\tp\nM\tw\t0\tu32\n"
    "S\tRaw\t4\nM\ta\t0\tu32\nM\tb\t0\ta4:u8\n"
    "S\tBits\t8\nM\tlo\t0\tu32\t5:0\nM\thi\t0\tu32\t27:5\nM\tn\t4\ts32\n"
    // A record whose body holds one of two records, picked by its kind.
    "S\tSlot\t16\nM\tkind\t0\tu8\nM\tbody\t4\ta12:u8\n"
    "S\tVarA\t8\nM\tto\t0\tp\nM\tn\t4\ts32\n"
    "S\tVarB\t12\nM\tx\t0\ts32\nM\ty\t4\ts32\nM\tz\t8\ts16\n"
    "S\tVarBig\t16\nM\tq\t0\ta16:u8\n"
    // Numbers of every size and sign laid end to end: u32 and f32 are read alike, the others not.
    "S\tNums\t128\nM\tsb\t0\ta4:s8\nM\tub\t4\ta4:u8\nM\tsh\t8\ta4:s16\nM\tuh\t16\ta4:u16\n"
    "M\tsw\t24\ta4:s32\nM\tuw\t40\ta4:u32\nM\tfw\t56\ta4:f32\nM\tsd\t72\ta2:s64\nM\tud\t88\ta2:u64\n"
    "M\tfd\t104\ta2:f64\nM\tlast\t120\ts32\nM\tend\t124\tu16\n";

// The fake backend: memory is readable inside its regions; every probe is counted by page.
struct Fake {
  SbxBackend b{};
  std::vector<std::pair<uintptr_t, uintptr_t>> regions;
  std::vector<std::string> log;
  std::map<uintptr_t, int> probes;
  void* (*real)(uintptr_t, size_t) = nullptr;  // probe real memory instead
  int ov = 0;
};
Fake* g_fake = nullptr;

uint64_t fnv(const std::string& s) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
  return h;
}
uint64_t stp(uint64_t h, uint64_t v) {
  h = (h ^ v) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}
std::string hex8(uint64_t h) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", static_cast<uint32_t>(h ^ (h >> 32)));
  return b;
}
std::string hex16(uint64_t h) {
  char b[24];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

class StateHash : public ::testing::Test {
 protected:
  TempDir dir;
  Fake fake;
  uint8_t* mem = nullptr;

  void SetUp() override {
    for (const char* v : {"YRBO_STATE_FIELDS", "YRBO_STATE_FULL", "YRBO_STATE_DUMP", "YRBO_STATE_DUMP_DIR"})
      unsetenv(v);
    mem = static_cast<uint8_t*>(plat_low_alloc(kMem));
    ASSERT_NE(mem, nullptr);
    fake.regions.push_back({addr(0), addr(kMem)});
    g_fake = &fake;
    SbxBackend& b = fake.b;
    b.name = "sourceport";
    std::snprintf(b.exe_dir, sizeof b.exe_dir, "%s", dir.path().c_str());
    std::snprintf(b.build_dir, sizeof b.build_dir, "%s", dir.path().c_str());
    b.row_addr = [](uint32_t, uint64_t off, int has) { return has ? static_cast<uintptr_t>(off) : uintptr_t{0}; };
    b.sentinel = [](const char* name) { return std::strcmp(name, "sp_exit") ? uintptr_t{0} : uintptr_t{0x40}; };
    b.log = [](const char* line) { g_fake->log.push_back(line); };
    b.overlay = [] { return g_fake->ov; };
    b.ptr = [](uintptr_t a, size_t n) -> void* {
      ++g_fake->probes[a & ~uintptr_t{4095}];
      if (g_fake->real) return g_fake->real(a, n);
      for (const auto& r : g_fake->regions)
        if (a >= r.first && a < r.second && n <= r.second - a) return reinterpret_cast<void*>(a);
      return nullptr;
    };
    tables();
    reset();
    sbx_set_backend(&fake.b);
    var<int32_t>(kFrame) = 77;
  }
  void TearDown() override {
    reset();
    sbx_set_backend(nullptr);
    g_fake = nullptr;
    for (const char* v : {"YRBO_STATE_FIELDS", "YRBO_STATE_FULL", "YRBO_STATE_DUMP", "YRBO_STATE_DUMP_DIR"})
      unsetenv(v);
    plat_low_free(mem, kMem);
  }
  static void reset() {
    statehash_reset();
    sbx_names_reset();
  }

  uintptr_t addr(uint32_t off) const { return reinterpret_cast<uintptr_t>(mem) + off; }
  template <typename T>
  T& var(uint32_t off) {
    return *reinterpret_cast<T*>(mem + off);
  }
  Foe* foes() { return reinterpret_cast<Foe*>(mem + kFoes); }

  // The name table: the test's variables at their host addresses (a zero table offset = absolute).
  void tables(uintptr_t foes_at = 0) {
    struct Sym {
      const char* name;
      uintptr_t at;
      const char* type;
    char kind = 'd';
    } syms[] = {
        {"counter", addr(kCounter), "s32"},  {"level", addr(kLevel), "s32"},   {"flag", addr(kFlag), "s32"},
        {"foes", foes_at ? foes_at : addr(kFoes), "a4:s:Foe"}, {"head", addr(kHead), "p"},
        {"wrap", addr(kWrap), "s:Wrap"},     {"raw", addr(kRaw), "s:Raw"},     {"bits", addr(kBits), "s:Bits"},
        {"nullp", addr(kNullp), "p"},        {"foes32", addr(kFoes32), "u32"}, {"FRAME", addr(kFrame), "u32"},
        {"count", addr(kCount), "s32"},      {"bigarr", addr(kBig), "a256:u32"},
        {"huge", addr(0), "a2000000:u8"},    {"ghost", addr(kMem) + 0x100000, "s32"},
        {"heapvar", addr(kMem - 16), "a4:u32"}, {"hostp", addr(kHostp), "p8"},
        {"fa", addr(kCode), "f", 'f'},           {"fb", addr(kCode), "f", 'f'},
        {"grid", addr(kGrid), "a3:a2:s:Bits"}, {"slots", addr(kSlots), "a2:s:Slot"},
    };
    std::string names = "#sbx-names 1 sourceport rows=" + std::to_string(std::size(syms)) + " sentinels=sp_exit:40\n";
    for (const Sym& s : syms) {
      char row[300];
      std::snprintf(row, sizeof row, "%s\tsrc/t.cpp\t0\tmain\t%c\t0\t%s\t%llx\n", s.name, s.kind, s.type,
                    static_cast<unsigned long long>(s.at));
      names += row;
    }
    dir.write("sbx_names.tsv", names);
    dir.write("sbx_types.tsv", kTypes);
  }

  // Dump files for the vblanks in `which` (YRBO_STATE_DUMP's form) into the folder sub of out.
  TempDir out;
  void dump_vblanks(const char* which, const std::string& sub = "") {
    setenv("YRBO_STATE_DUMP", which, 1);
    setenv("YRBO_STATE_DUMP_DIR", (sub.empty() ? out.path() : out.file(sub)).c_str(), 1);
  }
  std::string dumped(uint32_t vb, const std::string& sub = "") const {
    std::string name = "state_" + std::to_string(vb) + ".txt";
    return read_file_bytes(out.file(sub.empty() ? name : sub + "/" + name));
  }

  void fields(const std::string& text) {
    setenv("YRBO_STATE_FIELDS", dir.write("fields.txt", text).c_str(), 1);
  }
  // The state lines logged by vblanks from to to (inclusive).
  std::vector<std::string> run(uint32_t from, uint32_t to) {
    std::vector<std::string> lines;
    for (uint32_t vb = from; vb <= to; ++vb) {
      size_t before = fake.log.size();
      statehash_vblank(vb);
      for (size_t i = before; i < fake.log.size(); ++i)
        if (!fake.log[i].rfind("state ", 0)) lines.push_back(fake.log[i]);
    }
    return lines;
  }
  std::string one(uint32_t vb = 1) {
    std::vector<std::string> l = run(vb, vb);
    return l.empty() ? "" : l[0];
  }

  // A change to the foes after three vblanks that walked them (laid out by `start`, the three lines
  // checked by `settled`): the count of live foes it gives, the same line on the next vblank, and
  // the line of a fresh walk.
  template <class T>
  struct FoeCase {
    const char* what;
    void (*change)(T&);
    const char* count;
  };
  template <class T, size_t N, class Start, class Settled>
  void foe_changes(T& t, const FoeCase<T> (&cases)[N], Start start, Settled settled) {
    for (const FoeCase<T>& c : cases) {
      SCOPED_TRACE(c.what);
      reset();
      start(t);
      std::vector<std::string> same = run(1, 3);
      ASSERT_EQ(same.size(), 3u);
      settled(same);
      c.change(t);
      std::string changed = one(4);
      EXPECT_EQ(token(changed, "alive").substr(0, 2), c.count);
      EXPECT_EQ(tail(changed), tail(one(5))) << "kept";
      reset();
      EXPECT_EQ(tail(changed), tail(one(9))) << "a fresh walk gives the same line";
    }
  }
  // A state line from its first ':' on: what it says of the game, without its vertical blank.
  static std::string tail(const std::string& line) { return line.substr(line.find(':')); }
  // The value that an area's token shows in a state line ("name value").
  static std::string token(const std::string& line, const std::string& area) {
    size_t at = line.find(" " + area + " ");
    if (at == std::string::npos) return "";
    size_t from = at + area.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
  }
};

TEST_F(StateHash, PrimitivesMatchIndependentVectors) {
  EXPECT_EQ(statehash_text(""), 0x14650FB0739D0383ull);
  EXPECT_EQ(statehash_text("foe0"), fnv("foe0"));
  // step(0, 1): the golden-ratio product of 1, then folded with itself shifted by 29.
  EXPECT_EQ(statehash_step(0, 1), 0x9E3779B97F4A7C15ull ^ (0x9E3779B97F4A7C15ull >> 29));
  EXPECT_EQ(statehash_step(5, 5), 0u);
  // The finaliser of MurmurHash3: 0 stays 0, and these are its published values.
  EXPECT_EQ(statehash_mix(0), 0u);
  EXPECT_EQ(statehash_mix(1), 0xB456BCFC34C2CB2Cull);
  EXPECT_EQ(statehash_fold(0x1122334455667788ull), 0x444444CCu);
}

TEST_F(StateHash, CompileErrorsStopLoadingWithOneLine) {
  struct Case {
    const char* text;
    const char* message;  // after "<path>: "
  } cases[] = {
      {"counter\narea a\n", "line 1: item before the first area"},
      {"pool p foes32\n", "line 1: pointer pool p needs type= and n="},
      {"pool p counter\n", "line 1: pool p: s32 is neither an array nor a pointer"},
      {"pool p foes\npool p foes sorted\n", "line 2: unknown pool option sorted"},
      {"pool p foes\npool p foes\n", "line 2: pool p twice"},
      // The eighth word is read as an option (a ninth is not read at all, below).
      {"pool p foes unordered unordered unordered unordered unordered sorted\n",
       "line 1: unknown pool option sorted"},
      {"area a\nfoes[2..0].id\n", "line 1: bad range in foes[2..0].id"},
      {"area a ordered\ncounter\n", "line 1: ordered without each"},
      {"pool p foes\n\narea a x2 each p\n", "line 3: xN and each together"},
      {"area a each nopool\n", "line 1: unknown pool nopool"},
      {"area a sometimes\n", "line 1: expected xN / each POOL / from K / ordered / if COND"},
      {"# the first\narea a\ncounter\nlive counter\n", "line 2: live outside an each-area"},
      {"area a\ncounter sometimes=1\n", "line 1: unknown option sometimes=1"},
      {"member Foe.hp maybe\n", "line 1: member action maybe"},
      {"member Foe keep\n", "line 1: member STRUCT.MEMBER keep|skip|ptr|words|nN"},
      {"alias tbl -1 x\n", "line 1: alias TABLE K NAME"},
      {"heap nosuch\n", "line 1: heap nosuch: unknown name nosuch"},
      {"area a\ncounter\n\nheap nosuch\n", "line 4: heap nosuch: unknown name nosuch"},
      {"area a\nfoes[0].hp.x\n", "line 1: foes[0].hp.x: no member x in s16"},
      {"area a\nbits.hi+1\n", "line 1: bits.hi+1: a bitfield must end the path (bf:27:5:u32)"},
      {"area a\nbits.hi type=u32\n", "line 1: bits.hi: type= on a bitfield (bf:27:5:u32)"},
      {"area a\nfoes[4]\n", "line 1: foes[4]: index 4 out of range (a4:s:Foe)"},
      {"area a\ncounter->->->->->->->\n", "line 1: counter->->->->->->->: too many ->"},
      {"area a\nfoes->\n", "line 1: foes->: -> on a non-pointer (a4:s:Foe)"},
      {"area a\nhead->[Nope].x\n", "line 1: head->[Nope].x: unknown struct Nope"},
      {"area a\nhead->+\n", "line 1: head->+: bad +offset"},
      {"area a\nfoes[0]?\n", "line 1: foes[0]?: junk at \"?\""},
      {"area a\nghost2\n", "line 1: ghost2: unknown name ghost2"},
      {"area a\nhead->\n", "line 1: head->: no hashable type (-; give type=T)"},
      {"area a\ncounter n=2\n", "line 1: n= / at= need an array (s32)"},
      {"area a if counter = 1\ncounter\n", "line 1: bad operator ="},
      {"area a if counter 1\ncounter\n", "line 1: bad condition (A op B with spaces)"},
      {"area a\nfoes when=foes>1\n", "line 1: foes: a condition needs one integer field"},
      {"area a\nwrap when=wrap\n", "line 1: wrap: a condition needs one integer field"},
      {"area a if 1&&1&&1&&1&&1&&1&&1&&1&&1&&1&&1&&1&&1&&1&&1&&1&&1\n", "line 1: too many && terms"},
      // Caps: a range, a repetition or a type expansion past the table sizes is refused at once.
      {"area a\ncounter[0..2000000]\n", "line 1: too many items (at most 1048576)"},
      {"area a$i x70000\n", "line 1: too many areas (at most 65536)"},
      {"area a$i x40000\ncounter\narea b$i x40000\ncounter\n", "line 3: too many areas (at most 65536)"},
      {"area a\nhuge\n", "line 1: too many fields (at most 1048576)"},
      {"area a\nbigarr[0..255] type=a8192:u8\n", "line 1: too many fields (at most 1048576)"},
  };
  for (const Case& c : cases) {
    reset();
    fake.log.clear();
    fields(c.text);
    EXPECT_TRUE(run(1, 2).empty()) << c.text;
    EXPECT_EQ(statehash_state(), 0) << c.text;
    ASSERT_FALSE(fake.log.empty()) << c.text;
    EXPECT_EQ(fake.log.back(), "statehash: ERROR " + dir.file("fields.txt") + ": " + c.message + " (state hash off)")
        << c.text;
  }
  reset();
  fields("pool p foes unordered unordered unordered unordered unordered unordered sorted\narea a\ncounter\n");
  EXPECT_EQ(run(1, 1).size(), 1u);
  reset();
  fake.log.clear();
  dir.write("fields.txt", "area a\n" + std::string(1200, 'x') + "\n");
  run(1, 1);
  EXPECT_EQ(fake.log.back(), "statehash: ERROR " + dir.file("fields.txt") + ": line 2: longer than 1199 characters (state hash off)");
  reset();
  setenv("YRBO_STATE_FIELDS", dir.file("absent.txt").c_str(), 1);
  run(1, 1);
  EXPECT_EQ(fake.log.back(), "statehash: ERROR no field file " + dir.file("absent.txt") + " (state hash off)");
}

TEST_F(StateHash, FileFoundBesideTheProgramLoadLineCounts) {
  TempDir root;
  root.mkdir("a/b");
  std::snprintf(fake.b.exe_dir, sizeof fake.b.exe_dir, "%s/a/b", root.path().c_str());
  const std::string exe = fake.b.exe_dir;
  root.write("port/statehash/fields.txt",
             "member Foe.pad2 keep\n"
             "pool f foes unordered\n"
             "area one each f\n"
             "  .  # id, hp, pad2 (kept), target, padded\n"
             "  full .id\n"
             "area plain\n"
             "  foes[0]\n"
             "  info counter\n");
  one();
  EXPECT_EQ(fake.log[fake.log.size() - 2],
            "statehash: 2 areas, 1 pools, 4 items, 12 fields (1 full-tier items / 1 fields, full on) (" + exe +
                "/../../port/statehash/fields.txt)");
  // The folder beside the program's comes first.
  reset();
  root.write("a/statehash/fields.txt", "area a\ncounter\n");
  setenv("YRBO_STATE_FULL", "0", 1);
  one();
  EXPECT_EQ(fake.log[fake.log.size() - 2], "statehash: 1 areas, 0 pools, 1 items, 1 fields (0 full-tier items / 0 fields, "
                                           "full off) (" + exe + "/../statehash/fields.txt)");
}

TEST_F(StateHash, FillerMembersUnionsAndBitfields) {
  struct Case {
    const char* rules;
    int fields;
  } cases[] = {{"", 4}, {"member Foe.pad2 keep\n", 5}, {"member Foe.hp skip\nmember Foe.hp keep\n", 3}};
  for (const Case& c : cases) {
    reset();
    fields(std::string(c.rules) + "area a\nfoes[0]\n");
    one();
    EXPECT_NE(fake.log[fake.log.size() - 2].find(" 1 items, " + std::to_string(c.fields) + " fields"), std::string::npos)
        << c.rules << fake.log[fake.log.size() - 2];
  }

  reset();
  dump_vblanks("1", "d");
  fields("member Foe.target words\narea a\nwrap\nraw\nbits\nfoes[1]\n");
  var<uint32_t>(kWrap) = static_cast<uint32_t>(addr(kFoes) + 16 + 4);
  var<uint32_t>(kRaw) = 0x04030201;
  var<uint32_t>(kBits) = (1234u << 5) | 9u;
  foes()[1].target = static_cast<uint32_t>(addr(kCounter));
  one(1);
  const std::string dump = dumped(1, "d");
  // A union with a pointer is hashed as words (naming what they point at); without, as bytes.
  EXPECT_NE(dump.find("a wrap(union) = foes+0x14\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("a raw(union) = 01020304\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("a bits.lo = 9\na bits.hi = 1234\na bits.n = 0\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("a foes[1].target = counter\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("pad2"), std::string::npos) << dump;
  EXPECT_NE(dump.find("a foes[1].padded = 0\n"), std::string::npos) << dump;
}

TEST_F(StateHash, WholeArraysHashEveryElementLikeItsOwnItem) {
  // Arrays of records, nested, with member rules: the whole array gives the fields, names and hash
  // that listing each element on its own line gives.
  for (int i = 0; i < 4; ++i) foes()[i] = Foe{100 + i, static_cast<int16_t>(-i), 0, 0, 7 * i};
  foes()[3].target = static_cast<uint32_t>(addr(kCounter));
  for (uint32_t i = 0; i < 6; ++i) {
    var<uint32_t>(kGrid + 8 * i) = ((10 + i) << 5) | i;
    var<int32_t>(kGrid + 8 * i + 4) = -static_cast<int32_t>(i) * 3;
  }
  const std::string rules = "member Foe.hp skip\nmember Foe.target words\n";
  std::string each = rules + "area a\n";
  for (int i = 0; i < 4; ++i) each += "foes[" + std::to_string(i) + "]\n";
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) each += "grid[" + std::to_string(i) + "][" + std::to_string(j) + "]\n";
  fields(each);
  const std::string by_element = token(one(), "a");
  const std::string counts = fake.log[fake.log.size() - 2];
  EXPECT_NE(counts.find(" 30 fields"), std::string::npos) << counts;

  reset();
  dump_vblanks("1");
  fields(rules + "area a\nfoes\ngrid\n");
  EXPECT_EQ(token(one(1), "a"), by_element);
  EXPECT_NE(fake.log[fake.log.size() - 2].find(" 2 items, 30 fields"), std::string::npos) << fake.log[fake.log.size() - 2];
  const std::string dump = dumped(1);
  EXPECT_NE(dump.find("a foes[2].id = 102\na foes[2].target = 00000000\na foes[2].padded = 14\na foes[3].id = 103\n"
                      "a foes[3].target = counter\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("a grid[2][0].lo = 4\na grid[2][0].hi = 14\na grid[2][0].n = -12\na grid[2][1].lo = 5\n"),
            std::string::npos)
      << dump;
  EXPECT_EQ(dump.find(".hp"), std::string::npos) << dump;
}

TEST_F(StateHash, RepetitionsConditionsAndTheExactLine) {
  for (int i = 0; i < 4; ++i) foes()[i].id = 10 + i;
  var<int32_t>(kCounter) = 5;
  fields("area foe$i x3\nfoes[$i].id\narea gated if flag\ncounter\n");
  std::string line = one(1);
  // Each repetition hashes its own element; the gated area is off and adds only step(T, 0).
  uint64_t T = kStartT, G;
  std::string want = "";
  std::vector<uint64_t> A;
  for (int i = 0; i < 3; ++i) {
    std::string name = "foe" + std::to_string(i);
    A.push_back(stp(fnv(name), static_cast<uint64_t>(10 + i)));
    T = stp(stp(T, 1), A.back());
    want += " " + name + " " + hex8(A.back());
  }
  T = stp(T, 0);
  G = stp(T, kStartG);
  for (int i = 0; i < 3; ++i) {
    std::string name = "foe" + std::to_string(i);
    G = stp(stp(G, 1), stp(fnv(name) ^ 0x66756C6Cu, static_cast<uint64_t>(10 + i)));
  }
  G = stp(G, 0);
  EXPECT_EQ(line, "state vb 1 fr 77 ov 0: " + hex16(T) + want + " gated - full " + hex8(G));

  // when=level>=3,flag is the condition "level >= 3 && flag".
  reset();
  fields("area w\ncounter when=level>=3,flag\n");
  struct Case {
    int level, flag;
    bool hashed;
  } cases[] = {{2, 1, false}, {3, 0, false}, {3, 1, true}, {9, -1, true}};
  uint32_t vb = 1;
  for (const Case& c : cases) {
    var<int32_t>(kLevel) = c.level;
    var<int32_t>(kFlag) = c.flag;
    uint64_t a = c.hashed ? stp(fnv("w"), 5) : fnv("w");
    EXPECT_EQ(token(one(vb++), "w"), hex8(a)) << c.level << " " << c.flag;
  }
}

TEST_F(StateHash, ALongLineStopsNamingAreasPastItsLimit) {
  // Areas are named while the line is at most 4047 characters long, the full token while it is
  // shorter than 4076; the hash T still covers every area.
  var<int32_t>(kCounter) = 5;
  struct Case {
    size_t name_len;
    int areas, named;
    bool full_named;
  } cases[] = {{1000, 6, 4, false}, {992, 6, 5, false}, {993, 5, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name_len);
    reset();
    std::string text, want;
    uint64_t T = kStartT, G;
    std::vector<uint64_t> F;
    for (int i = 0; i < c.areas; ++i) {
      std::string name = std::string(c.name_len - 1, static_cast<char>('a' + i)) + std::to_string(i);
      text += "area " + name + "\ncounter\n";
      const uint64_t a = stp(fnv(name), 5);
      F.push_back(stp(fnv(name) ^ 0x66756C6Cu, 5));
      T = stp(stp(T, 1), a);
      if (i < c.named) want += " " + name + " " + hex8(a);
    }
    G = stp(T, kStartG);
    for (uint64_t f : F) G = stp(stp(G, 1), f);
    fields(text);
    want = "state vb 1 fr 77 ov 0: " + hex16(T) + want;
    if (c.full_named) want += " full " + hex8(G);
    EXPECT_EQ(one(1), want);
  }
}

TEST_F(StateHash, PoolsAreHashedByContentNotPlace) {
  const std::string text =
      "pool f foes unordered\n"
      "area set each f\n.\n"
      "area list each f ordered\n.\n"
      "area ref\nhead\n"
      "area none each f\nlive .id == 99\n.id\n";
  // The same four foes (ids 1-4, each aiming at the next) at two addresses and in two orders.
  auto lay = [&](uintptr_t base, const std::vector<int>& order) {
    Foe* f = reinterpret_cast<Foe*>(base);
    std::vector<int> slot(4);
    for (int i = 0; i < 4; ++i) slot[static_cast<size_t>(order[static_cast<size_t>(i)])] = i;
    for (int i = 0; i < 4; ++i) {
      int id = order[static_cast<size_t>(i)];
      f[i] = Foe{id + 1, static_cast<int16_t>(100 + id), 0,
                 static_cast<uint32_t>(base + 16 * slot[static_cast<size_t>((id + 1) % 4)]), 0};
    }
    var<uint32_t>(kHead) = static_cast<uint32_t>(base + 16 * slot[2] + 4);  // foe id 3's hp
  };
  dump_vblanks("1");
  fields(text);
  lay(addr(kFoes), {0, 1, 2, 3});
  std::string a = one(1);
  std::string dump_a = dumped(1);
  reset();
  tables(addr(0x800));
  lay(addr(0x800), {2, 0, 3, 1});
  std::string b = one(1);
  std::string dump_b = dumped(1);

  EXPECT_EQ(token(a, "set"), token(b, "set")) << a << "\n" << b;
  EXPECT_EQ(token(a, "set").substr(0, 2), "4:");
  EXPECT_NE(token(a, "list"), token(b, "list"));
  EXPECT_EQ(token(a, "ref"), token(b, "ref"));
  EXPECT_NE(dump_a.find("ref head = f:2.hp\n"), std::string::npos) << dump_a;
  EXPECT_NE(dump_b.find("ref head = f:0.hp\n"), std::string::npos) << dump_b;
  EXPECT_NE(dump_a.find("set [0].target = f:1.id\n"), std::string::npos) << dump_a;
  EXPECT_NE(dump_a.find("# pool f on (4 x 0x10)\n"), std::string::npos) << dump_a;
  // No live element: the count 0 and the hash of an empty set.
  EXPECT_EQ(token(a, "none"), "0:" + hex8(stp(stp(fnv("none"), 0), 0)));
}

TEST_F(StateHash, FullTierOffIsNeverRead) {
  fields("area a\ncounter\nfull bigarr\n");
  setenv("YRBO_STATE_FULL", "0", 1);
  std::vector<std::string> lines = run(1, 3);
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& l : lines) EXPECT_EQ(l.substr(l.size() - 7), " full -") << l;
  EXPECT_EQ(fake.probes.count(addr(kBig)), 0u);
  reset();
  unsetenv("YRBO_STATE_FULL");
  lines = run(1, 1);
  EXPECT_NE(lines[0].find(" full "), std::string::npos);
  EXPECT_EQ(lines[0].find(" full -"), std::string::npos);
  EXPECT_GT(fake.probes.count(addr(kBig)), 0u);
}

TEST_F(StateHash, DumpRangeWritesUnreadableAndNull) {
  dump_vblanks("100-102", "dumps");
  fields("area a\nghost\nnullp->[Foe].id\ncounter\ninfo level\n");
  std::vector<std::string> lines = run(99, 103);
  ASSERT_EQ(lines.size(), 5u);
  for (uint32_t vb : {99u, 103u}) EXPECT_EQ(dumped(vb, "dumps"), "");
  for (uint32_t vb = 100; vb <= 102; ++vb) {
    std::string d = dumped(vb, "dumps");
    EXPECT_EQ(d, "# a on\na ghost = unreadable\na nullp->[Foe].id = null\na counter = 0\na/info level = 0\n# " +
                     lines[vb - 99] + "\n");
  }
  // Markers hash the same every run; the info item is never hashed.
  uint64_t A = stp(stp(stp(fnv("a"), STATEHASH_UNREADABLE), STATEHASH_NULL), 0);
  EXPECT_EQ(token(lines[0], "a"), hex8(A));
}

TEST_F(StateHash, MemoReusesAnUnchangedItem) {
  fields("area a\nfull bigarr\n");
  for (int i = 0; i < 256; ++i) var<uint32_t>(kBig + 4 * i) = static_cast<uint32_t>(i * 7);
  std::vector<std::string> l = run(1, 2);
  EXPECT_EQ(statehash_memo_hits(), 1);
  EXPECT_EQ(l[0].substr(l[0].find(" full")), l[1].substr(l[1].find(" full")));
  var<uint8_t>(kBig + 1000) ^= 1;
  std::vector<std::string> m = run(3, 4);
  EXPECT_EQ(statehash_memo_hits(), 2);
  EXPECT_NE(l[0].substr(l[0].find(" full")), m[0].substr(m[0].find(" full")));
  EXPECT_EQ(m[0].substr(m[0].find(" full")), m[1].substr(m[1].find(" full")));
  // The reused value is the one a fresh computation gives.
  reset();
  std::string fresh = one(9);
  EXPECT_EQ(fresh.substr(fresh.find(" full")), m[1].substr(m[1].find(" full")));
}

TEST_F(StateHash, AreasAreTakenFromTheirLastWalkUntilWhatTheyDependOnChanges) {
  // "ref" reads only head, which names foe 2's hp: when the count drops, foe 2 leaves the pool and
  // the identity changes with no byte that area read.
  fields("gate up level >= 3\npool f foes n=count\narea a if up\ncounter\nov\narea ref\nhead\n"
         "area foes each f\n.\narea side\nbits\n");
  using T = std::remove_reference_t<decltype(*this)>;
  struct Case {
    const char* what;
    void (*before)(T&);
    void (*change)(T&);
  };
  const Case cases[] = {
      {"a byte of a field", nullptr, [](T& t) { t.var<uint8_t>(kCounter + 2) ^= 1; }},
      {"a pool element", nullptr, [](T& t) { t.foes()[3].padded = 5; }},
      {"the pool's count", nullptr, [](T& t) { t.var<int32_t>(kCount) = 2; }},
      {"a gate", nullptr, [](T& t) { t.var<int32_t>(kLevel) = 2; }},
      {"the overlay", nullptr, [](T& t) { t.fake.ov = 2; }},
      {"memory becoming unreadable", nullptr, [](T& t) { t.fake.regions[0].second = t.addr(kBits); }},
      {"memory becoming readable", [](T& t) { t.fake.regions[0].second = t.addr(kBits); },
       [](T& t) { t.fake.regions[0].second = t.addr(kMem); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    fake.ov = 0;
    fake.regions = {{addr(0), addr(kMem)}};
    var<int32_t>(kCounter) = 7;
    var<int32_t>(kLevel) = 3;
    var<int32_t>(kCount) = 4;
    for (int i = 0; i < 4; ++i) foes()[i] = Foe{i, static_cast<int16_t>(10 * i), 0, 0, 0};
    var<uint32_t>(kHead) = static_cast<uint32_t>(addr(kFoes + 16 * 2 + 4));
    if (c.before) c.before(*this);
    std::vector<std::string> same = run(1, 2);
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(tail(same[0]), tail(same[1]));
    EXPECT_EQ(statehash_area_reuses(), 4);
    c.change(*this);
    std::string changed = one(3);
    EXPECT_NE(tail(changed), tail(same[1]));
    reset();
    EXPECT_EQ(tail(changed), tail(one(9))) << "a fresh walk gives the same line";
  }
}

TEST_F(StateHash, ZerosAnAreaReadAreCheckedAsWellAsItsOtherBytes) {
  // A kilobyte read as one span, mostly zeros: kept as zero pieces around the one block that
  // holds values, and as copied bytes for the small grid.
  fields("area z\nbigarr\ngrid\n");
  struct Case {
    const char* what;
    uint32_t at;
    uint8_t value;
  };
  const Case cases[] = {
      {"the span's first byte", kBig, 1},          {"inside a zero piece", kBig + 700, 0x80},
      {"the span's last byte", kBig + 1023, 1},    {"next to the values", kBig + 127, 4},
      {"a value becoming zero", kBig + 4 * 20, 0}, {"the small span", kGrid + 47, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    std::memset(mem + kBig, 0, 1024);
    std::memset(mem + kGrid, 0, 48);
    var<uint32_t>(kBig + 4 * 20) = 0x1234;
    var<uint32_t>(kBig + 4 * 21) = 7;
    var<uint32_t>(kGrid + 8) = 3;
    std::vector<std::string> same = run(1, 2);
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(tail(same[0]), tail(same[1]));
    EXPECT_EQ(statehash_area_reuses(), 1);
    var<uint8_t>(c.at) = c.value;
    std::string changed = one(3);
    EXPECT_EQ(statehash_area_reuses(), 1) << "walked again";
    EXPECT_NE(tail(changed), tail(same[1]));
    EXPECT_EQ(tail(changed), tail(one(4))) << "the new bytes are kept";
    EXPECT_EQ(statehash_area_reuses(), 2);
    reset();
    EXPECT_EQ(tail(changed), tail(one(9))) << "a fresh walk gives the same line";
  }
}

TEST_F(StateHash, ElementsThatReadOneSmallFieldAreCheckedByItsBytes) {
  // Foes with hp 0 are not live: their walks read only hp's two bytes, and are checked by them.
  fields("pool f foes\narea alive each f\nlive .hp != 0\n.id\n");
  struct Case {
    const char* what;
    uint32_t at;  // inside the block
    uint8_t value;
    bool changes;
  };
  const Case cases[] = {
      {"hp's low byte", kFoes + 16 * 1 + 4, 1, true},
      {"hp's high byte", kFoes + 16 * 2 + 5, 0x80, true},
      {"the byte past hp", kFoes + 16 * 2 + 6, 1, false},
      {"the id of a foe that is not live", kFoes + 16 * 3, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    for (int i = 0; i < 4; ++i) foes()[i] = Foe{i + 1, static_cast<int16_t>(i == 0 ? 5 : 0), 0, 0, 0};
    std::vector<std::string> same = run(1, 2);
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(token(same[0], "alive").substr(0, 2), "1:");
    EXPECT_EQ(statehash_area_reuses(), 1);
    var<uint8_t>(c.at) = c.value;
    std::string changed = one(3);
    EXPECT_EQ(statehash_area_reuses(), c.changes ? 1 : 2);
    EXPECT_EQ(tail(changed) != tail(same[1]), c.changes);
    reset();
    EXPECT_EQ(tail(changed), tail(one(9))) << "a fresh walk gives the same line";
  }
}

TEST_F(StateHash, QuietElementsGiveTheLineOfAFreshWalk) {
  // Foes with hp 0 are not live; once walked, each is checked by hp alone, next to foes that are
  // walked again.
  fields("pool f foes\narea alive each f\nlive .hp != 0\n.id\n");
  using T = std::remove_reference_t<decltype(*this)>;
  const FoeCase<T> cases[] = {
      {"the last foe coming alive", [](T& t) { t.foes()[3].hp = 2; }, "2:"},
      {"two foes coming alive", [](T& t) { t.foes()[1].hp = t.foes()[2].hp = -1; }, "3:"},
      {"the live foe dying and a quiet one living", [](T& t) {
         t.foes()[0].hp = 0;
         t.foes()[2].hp = 7;
       }, "1:"},
      {"the live foe changing beside quiet ones", [](T& t) { t.foes()[0].id = 40; }, "1:"},
      // Memory is probed a page at a time: the page of every foe goes.
      {"the pool's page becoming unreadable", [](T& t) { t.fake.regions[0].second = t.addr(kFoes + 16 * 3); },
       "0:"},
  };
  foe_changes(
      *this, cases,
      [](T& t) {
        t.fake.regions = {{t.addr(0), t.addr(kMem)}};
        for (int i = 0; i < 4; ++i) t.foes()[i] = Foe{i + 1, static_cast<int16_t>(i == 0 ? 5 : 0), 0, 0, 0};
      },
      [](const std::vector<std::string>&) { EXPECT_EQ(statehash_area_reuses(), 2); });
}

TEST_F(StateHash, MemoisedItemInAPoolAreaDumpsWithTheElementLabel) {
  dump_vblanks("1");
  fields("pool f foes\narea e each f ordered\nfull bigarr\n");
  one(1);
  std::string d = dumped(1);
  EXPECT_NE(d.find("\ne/full [1]bigarr[255] = "), std::string::npos) << d;
  EXPECT_EQ(d.find("\ne/full bigarr["), std::string::npos) << d;
}

TEST_F(StateHash, RangesOverAHoleNeverFault) {
  // Real memory with its second page inaccessible, probed by the host's own probe.
  constexpr size_t kBlock = 4 * 4096;
  uint8_t* block = static_cast<uint8_t*>(plat_low_alloc(kBlock));
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(mprotect(block + 4096, 4096, PROT_NONE), 0);
  uint32_t* words = reinterpret_cast<uint32_t*>(block);
  words[0] = 5;
  words[2048] = 5;
  sbx_backend_reset();
  sbx_set_backend(&fake.b);
  fake.real = sp_ptr;
  char rows[300];
  std::snprintf(rows, sizeof rows,
                "block\tsrc/t.cpp\t0\tmain\td\t0\ta3072:u32\t%llx\nelems\tsrc/t.cpp\t0\tmain\td\t0\ta1:s:Foe\t%llx\n",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block + 4096 - 16)));
  std::string names = read_file_bytes(dir.file("sbx_names.tsv"));
  size_t at = names.find("rows=") + 5, end = names.find(' ', at);
  names.replace(at, end - at, std::to_string(std::stoi(names.substr(at, end - at)) + 2));
  dir.write("sbx_names.tsv", names + rows);
  // A count read from game memory walks the pool across the hole, up to the block's last page.
  var<int32_t>(kCount) = 600;
  dump_vblanks("1");
  fields("pool e elems n=count\narea big\nfull block\narea walk each e\n.id\n");
  std::string line = one(1);
  EXPECT_EQ(token(line, "walk").substr(0, 4), "600:") << line;
  std::string dump = dumped(1);
  EXPECT_NE(dump.find("big/full block[0] = 5\n"), std::string::npos);
  EXPECT_NE(dump.find("big/full block[1024] = unreadable\n"), std::string::npos);
  EXPECT_NE(dump.find("big/full block[2048] = 5\n"), std::string::npos);
  EXPECT_NE(dump.find("walk [1].id = unreadable\n"), std::string::npos);
  fake.real = nullptr;
  reset();
  plat_low_free(block, kBlock);
}

TEST_F(StateHash, OverlayAliasHeapAndCostLine) {
  var<uint32_t>(kCounter) = static_cast<uint32_t>(addr(kFoes) + 16);  // a table whose word 0 is an alias
  var<uint32_t>(kHead) = static_cast<uint32_t>(addr(kFoes) + 16);
  var<uint32_t>(kWrap) = static_cast<uint32_t>(addr(kMem - 12));  // inside the heap symbol
  dump_vblanks("1");
  fields("alias counter 0 second\nheap heapvar\narea o if ov == 2\nov\nhead\nwrap\n");
  fake.ov = 2;
  std::string line = one(1);
  EXPECT_NE(line.find(" ov 2: "), std::string::npos) << line;
  std::string dump = dumped(1);
  EXPECT_NE(dump.find("o ov = 2\no head = second\no wrap(union) = heapvar+0x4\n"), std::string::npos) << dump;
  // In the main hash a heap pointer is only "H": another place in the heap symbol hashes the same.
  std::string before = token(line, "o");
  var<uint32_t>(kWrap) += 4;
  unsetenv("YRBO_STATE_DUMP");
  EXPECT_EQ(token(one(2), "o"), before);
  fake.ov = 1;
  EXPECT_NE(one(3).find(" o - "), std::string::npos);

  reset();
  fake.log.clear();
  run(4, 1003);
  int costs = 0;
  for (const std::string& l : fake.log) {
    unsigned a = 0, b = 0;
    double avg = -1, max = -1;
    char tail[32] = {};
    if (std::sscanf(l.c_str(), "statehash: cost vb %u-%u avg %lf ms max %lf ms per vblank %31[^\n]", &a, &b, &avg, &max,
                    tail) == 5) {
      ++costs;
      EXPECT_EQ(a, 4u);
      EXPECT_EQ(b, 1003u);
      EXPECT_GE(max, avg);
      EXPECT_STREQ(tail, "(full on)");
      EXPECT_NE(l.find(" ms max "), std::string::npos);
    }
  }
  EXPECT_EQ(costs, 1);
}

TEST_F(StateHash, HostPointersAreEightBytes) {
  dump_vblanks("1,2");
  fields("area a\nhostp\nhostp->[Foe].id\ncounter when=hostp->[Foe].id==42\n");
  foes()[2].id = 42;
  var<int32_t>(kCounter) = 5;
  var<uint64_t>(kHostp) = addr(kFoes) + 32;
  one(1);
  EXPECT_EQ(dumped(1).substr(0, 64),
            "# a on\na hostp = foes+0x20\na hostp->[Foe].id = 42\na counter = 5\n");
  // The upper half counts: this pointer leads nowhere, though its low half is the same.
  var<uint64_t>(kHostp) |= uint64_t{1} << 40;
  one(2);
  std::string dump = dumped(2);
  EXPECT_EQ(dump.substr(0, dump.find("\n# state")), "# a on\na hostp = H\na hostp->[Foe].id = unreadable") << dump;
}

TEST_F(StateHash, GatesNameConditionsAndStayCheap) {
  // Twenty gates, each on sixteen uses of the one before: evaluated naively that is 16^20 reads.
  std::string text = "gate g0 level >= 3 && flag\n";
  for (int i = 1; i <= 20; ++i) {
    text += "gate g" + std::to_string(i) + " g" + std::to_string(i - 1);
    for (int k = 1; k < 16; ++k) text += " && g" + std::to_string(i - 1);
    text += "\n";
  }
  fields(text + "area a if g20\ncounter\n");
  var<int32_t>(kLevel) = 3;
  EXPECT_NE(one(1).find(" a - "), std::string::npos);
  var<int32_t>(kFlag) = 1;
  EXPECT_EQ(one(2).find(" a - "), std::string::npos);
}

TEST_F(StateHash, BoundedItemsHashTheUsedElements) {
  for (int i = 0; i < 256; ++i) var<uint32_t>(kBig + 4 * i) = static_cast<uint32_t>(1000 + i);
  var<int32_t>(kCount) = 3;
  var<int32_t>(kLevel) = 254;
  dump_vblanks("1");
  fields("area b\nbigarr n=count at=level\narea c\nbigarr n=ghost\n");
  std::string line = one(1);
  // The start is kept inside the array and the count inside what is left after it.
  EXPECT_EQ(token(line, "b"), hex8(stp(stp(stp(fnv("b"), 2), 1254), 1255)));
  EXPECT_EQ(token(line, "c"), hex8(stp(fnv("c"), 0)));
  const std::string dump = dumped(1);
  EXPECT_EQ(dump.substr(0, dump.find("# state")),
            "# b on\nb bigarr(used) = 2 at 254\nb bigarr[254] = 1254\nb bigarr[255] = 1255\n# c on\nc bigarr(used) = 0 at 0\n");
}

TEST_F(StateHash, FoldedCodeIsWarnedOnce) {
  var<uint32_t>(kHead) = static_cast<uint32_t>(addr(kCode));
  fields("area a\nhead\n");
  run(1, 3);
  int warnings = 0;
  for (const std::string& l : fake.log)
    if (l == "statehash: WARNING fa shares its address with fb (folded code: identity ambiguous)") ++warnings;
  EXPECT_EQ(warnings, 1);
}

}  // namespace

// A heap line may name its symbol by console address: pointers into it are heap pointers too.
TEST_F(StateHash, HeapSymbolByConsoleAddress) {
  std::string names = read_file_bytes(dir.file("sbx_names.tsv"));
  const std::string row = "heapvar\tsrc/t.cpp\t0\t";
  size_t at = names.find(row);
  ASSERT_NE(at, std::string::npos);
  names.replace(at, row.size(), "heapvar\tsrc/t.cpp\t1234\t");
  dir.write("sbx_names.tsv", names);
  const struct {
    const char* heap;
    bool same;
  } cases[] = {{"", false}, {"heap heapvar\n", true}, {"heap @0x1234\n", true}, {"heap src/t.cpp:heapvar\n", true}};
  for (const auto& c : cases) {
    reset();
    fake.log.clear();
    var<uint32_t>(kWrap) = static_cast<uint32_t>(addr(kMem - 12));
    fields(std::string(c.heap) + "area o\nwrap\n");
    std::string first = token(one(1), "o");
    ASSERT_FALSE(first.empty()) << c.heap;
    var<uint32_t>(kWrap) += 4;
    EXPECT_EQ(token(one(2), "o") == first, c.same) << c.heap;
  }
}

// Words of an untyped record: a word naming a whole thing (a symbol's start) is hashed by name, so
// the hash does not follow where a build put it; anything else (inside a symbol, outside all) is a
// plain value, however much it looks like an address.
TEST_F(StateHash, UntypedWordsNameOnlyWholeThings) {
  uint32_t* w = &var<uint32_t>(kBig);
  w[0] = static_cast<uint32_t>(addr(kFoes));
  w[1] = static_cast<uint32_t>(addr(kFoes) + 20);
  w[2] = 0x00808080u;
  w[3] = 0;
  dump_vblanks("1");
  fields("area a\nbigarr type=a4:w\n");
  one(1);
  char expect[200];
  std::snprintf(expect, sizeof expect, "a bigarr[0] = foes\na bigarr[1] = %08x\na bigarr[2] = 00808080\na bigarr[3] = 00000000\n",
                w[1]);
  EXPECT_NE(dumped(1).find(expect), std::string::npos) << dumped(1);
}

// A member read as the record its kind names: its fields are hashed and dumped by that record's
// types and names (a pointer inside by what it points at, wherever that lies), a kind no case names
// reads the * record, else the member's own bytes.
TEST_F(StateHash, MembersReadAsTheRecordTheirKindNames) {
  struct Slot {
    uint8_t kind, r[3];
    uint32_t w[3];
  };
  static_assert(sizeof(Slot) == 16);
  Slot* slots = &var<Slot>(kSlots);
  auto fill = [&](uintptr_t foes_at) {
    slots[0] = Slot{1, {}, {static_cast<uint32_t>(foes_at + 16), 5, 0}};
    slots[1] = Slot{2, {}, {static_cast<uint32_t>(-3), 7, 9}};
  };
  const std::string rule = "member Slot.body by kind 1=VarA 2=VarB\n";
  fill(addr(kFoes));
  dump_vblanks("1");
  fields(rule + "area a\nslots\n");
  const std::string typed = token(one(1), "a");
  EXPECT_NE(dumped(1).find("a slots[0].kind = 1\na slots[0].body(VarA).to = foes+0x10\na slots[0].body(VarA).n = 5\n"
                           "a slots[1].kind = 2\na slots[1].body(VarB).x = -3\na slots[1].body(VarB).y = 7\n"
                           "a slots[1].body(VarB).z = 9\n"),
            std::string::npos)
      << dumped(1);

  // The same records with their pointer's target elsewhere: the same hash, unlike the bytes'.
  std::string moved[2];
  for (int typed_view = 0; typed_view < 2; ++typed_view) {
    std::string at[2];
    for (int k = 0; k < 2; ++k) {
      const uintptr_t foes_at = k ? addr(0x3000) : addr(kFoes);
      reset();
      unsetenv("YRBO_STATE_DUMP");
      tables(foes_at);
      fill(foes_at);
      fields((typed_view ? rule : "") + "area a\nslots\n");
      at[k] = token(one(1), "a");
    }
    moved[typed_view] = at[1];
    EXPECT_EQ(at[0] == at[1], typed_view == 1) << typed_view;
  }
  EXPECT_EQ(moved[1], typed);

  // The other interpretations of slot 0's bytes: as VarB, as the * record, as its own bytes.
  struct Case {
    const char* rule;
    uint8_t kind;
    const char* dump;
  } cases[] = {
      {"member Slot.body by kind 1=VarA 2=VarB\n", 2, "a slots[0].body(VarB).y = 5\na slots[0].body(VarB).z = 0\n"},
      {"member Slot.body by kind 1=VarA *=VarB\n", 7, "a slots[0].body(VarB).y = 5\n"},
      {"member Slot.body by kind 1=VarA 2=VarB\n", 7, "a slots[0].body[4] = 5\na slots[0].body[5] = 0\n"},
  };
  for (const Case& c : cases) {
    reset();
    tables();
    fill(addr(kFoes));
    slots[0].kind = c.kind;
    dump_vblanks("1", "c");
    fields(std::string(c.rule) + "area a\nslots\n");
    EXPECT_NE(token(one(1), "a"), typed) << c.rule << int(c.kind);
    EXPECT_NE(dumped(1, "c").find(c.dump), std::string::npos) << c.rule << int(c.kind) << dumped(1, "c");
  }

  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"member Slot.body by kind\n", "line 1: member STRUCT.MEMBER by FIELD VALUE=STRUCT .. [*=STRUCT]"},
      {"member Slot.body by kind one=VarA\n", "line 1: member STRUCT.MEMBER by FIELD VALUE=STRUCT .. [*=STRUCT]"},
      {"member Slot.body by kind 1=Nope\n", "line 1: member Slot.body: unknown struct Nope"},
      {"member Slot.body by kind 1=VarA 1=VarB\n", "line 1: member Slot.body: value 1 twice"},
      {"member Slot.body by nokind 1=VarA\narea a\nslots\n", "line 2: slots: no integer member nokind in Slot"},
      {"member Slot.body by body 1=VarA\narea a\nslots\n", "line 2: slots: no integer member body in Slot"},
      {"member Slot.body by kind 1=VarBig\narea a\nslots\n", "line 2: slots: VarBig is larger than Slot.body"},
  };
  for (const Bad& c : bad) {
    reset();
    fake.log.clear();
    fields(c.text);
    EXPECT_TRUE(run(1, 1).empty()) << c.text;
    ASSERT_FALSE(fake.log.empty()) << c.text;
    EXPECT_EQ(fake.log.back(), "statehash: ERROR " + dir.file("fields.txt") + ": " + c.message + " (state hash off)")
        << c.text;
  }
}

// Numbers of every size and sign laid end to end hash as each read on its own: sign-extended or
// not by type, and a bounded array's run ends at its last used element.
TEST_F(StateHash, NumbersLaidEndToEndHashOneByOne) {
  // Every byte has its top bit set, so a number sign-extended and one zero-extended differ.
  for (uint32_t i = 0; i < 128; ++i) var<uint8_t>(kBig + i) = static_cast<uint8_t>(0x85 + 37 * i);
  struct Run {
    uint32_t at, size, count;
    bool sign;
  };
  const Run runs[] = {{0, 1, 4, true},   {4, 1, 4, false},  {8, 2, 4, true},    {16, 2, 4, false},
                      {24, 4, 4, true},  {40, 4, 4, false}, {56, 4, 4, false},  {72, 8, 2, true},
                      {88, 8, 2, false}, {104, 8, 2, false}, {120, 4, 1, true}, {124, 2, 1, false}};
  uint64_t A = fnv("n");
  for (const Run& r : runs)
    for (uint32_t k = 0; k < r.count; ++k) {
      uint64_t v = 0;
      std::memcpy(&v, mem + kBig + r.at + k * r.size, r.size);
      const unsigned shift = 64 - 8 * r.size;
      if (r.sign && shift) v = static_cast<uint64_t>(static_cast<int64_t>(v << shift) >> shift);
      A = stp(A, v);
    }
  var<int32_t>(kLevel) = 1;
  var<int32_t>(kCount) = 5;
  uint64_t P = stp(fnv("part"), 5);
  for (uint32_t k = 1; k <= 5; ++k) P = stp(P, var<uint32_t>(kBig + 4 * k));
  fields("area n\nbigarr type=s:Nums\narea part\nbigarr type=a32:u32 n=count at=level\n");
  const std::string line = one(1);
  EXPECT_EQ(token(line, "n"), hex8(A));
  EXPECT_EQ(token(line, "part"), hex8(P));
}

TEST_F(StateHash, QuietElementsReadingFieldsOfDifferentLengths) {
  // Foes with an id read only it; foes without read their hp too. None is live until one without
  // an id has hp.
  fields("pool f foes\narea alive each f\nlive .id == 0 && .hp != 0\n.target\n");
  using T = std::remove_reference_t<decltype(*this)>;
  const FoeCase<T> cases[] = {
      {"a foe that reads its hp getting hp", [](T& t) { t.foes()[1].hp = 3; }, "1:"},
      {"a foe that reads only its id losing it", [](T& t) { t.foes()[2].id = 0; }, "0:"},
      {"a foe losing its id with hp", [](T& t) {
         t.foes()[0].id = 0;
         t.foes()[0].hp = 9;
       }, "1:"},
      {"a byte that no walk read", [](T& t) { t.foes()[3].target = 5; }, "0:"},
  };
  foe_changes(
      *this, cases, [](T& t) { for (int i = 0; i < 4; ++i) t.foes()[i] = Foe{i % 2 ? 0 : i + 1, 0, 0, 0, 0}; },
      [](const std::vector<std::string>& same) {
        EXPECT_EQ(tail(same[1]), tail(same[2]));
      });
}

TEST_F(StateHash, ConditionsOnOneFieldFollowEachElement) {
  // Each foe's variant is picked by its own hp, which three conditions of every element ask.
  fields("pool f foes\narea e each f ordered\n.id when=.hp==1\n.padded when=.hp==2\n.target when=.hp==3\n");
  for (int i = 0; i < 4; ++i) foes()[i] = Foe{10 + i, static_cast<int16_t>(i % 3 + 1), 0, 0, 20 + i};
  dump_vblanks("1");
  run(1, 3);
  const std::string dump = dumped(1);
  EXPECT_NE(dump.find("e [0].id = 10\ne [1].padded = 21\ne [2].target = 0\ne [3].id = 13\n"), std::string::npos)
      << dump;
  foes()[3].hp = 2;
  const std::string changed = one(4);
  unsetenv("YRBO_STATE_DUMP");
  reset();
  EXPECT_EQ(tail(changed), tail(one(9))) << "a fresh walk gives the same line";
}
