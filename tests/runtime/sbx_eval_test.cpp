// The expression evaluator over a small world of tables and a test backend.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "tests/runtime/sbx_world.h"

namespace {

class SbxEval : public ::testing::Test {
 protected:
  // Built before SetUp runs, so the engine finds a backend when it is initialised.
  SbxWorld w;
  void SetUp() override {
    const char* err = nullptr;
    ASSERT_EQ(sbx_engine_init(&err), 1) << err;
  }
  double eval(const char* text, int dry = 0, int* ovl = nullptr) {
    // A marker no case expects, so a result that was never written shows up as a mismatch.
    double v = -12345;
    const char* err = nullptr;
    EXPECT_EQ(sbx_eval(text, dry, &v, &err, ovl), 1) << text << ": " << (err ? err : "");
    return v;
  }
  std::string error(const char* text, int dry = 0) {
    double v;
    const char* err = nullptr;
    EXPECT_EQ(sbx_eval(text, dry, &v, &err, nullptr), 0) << text;
    // A missing message becomes an empty string, since a std::string may not be built from a null
    // pointer.
    return err ? err : "";
  }
  // The evaluator's values are doubles, so expected addresses are converted too. Addresses below
  // 2^53 survive this exactly.
  static double addr(uintptr_t off) { return static_cast<double>(SbxWorld::base() + off); }
};

// Division keeps fractions, so 7 / 2 is 3.5, but % works on integers: in 5 % (1 / 2) the right
// side becomes 0. A zero divisor gives 0 instead of a trap, and so does the lowest 64-bit integer
// % -1, whose quotient would overflow. The sign of % follows the left side.
TEST_F(SbxEval, OperatorsAndPrecedence) {
  struct Case {
    // Precedence is that of C: 1 & 2 == 2 means 1 & (2 == 2), and 6 & 3 | 8 is 2 | 8, so 10. A
    // leading 0 means octal, making 0x10 + 010 equal 16 + 8. ~0 comes out as an unsigned 32-bit
    // value, and the oversized shift count 65 acts as 1.
    const char* text;
    double want;
  } cases[] = {
      {"1 + 2 * 3", 7},  {"7 / 0", 0},       {"-7 % 3", -1},     {"5 % 0", 0},         {"~0", 4294967295.0},
      {"1 << 65", 2},    {"-8 >> 1", -4},    {"1 & 2 == 2", 1},  {"7 / 2", 3.5},       {"7 % -3", 1},
      {"5 % (1 / 2)", 0},    {"(1 + 2) * 3", 9}, {"0x10 + 010", 24}, {"1 || 0", 1},        {"2 && 0", 0},
      {"5 ^ 1", 4},      {"4 | 1", 5},       {"3 <= 3", 1},      {"3 >= 4", 0},        {"1 < 2 == 1", 1},
      {"2 > 1 > 0", 1},  {"!5", 0},          {"!!5", 1},         {"2 != 3", 1},        {"- 4 + 10", 6},
      {"1<<4>>2", 4},    {"~-1", 0},         {"\t 3 - 1 - 1 ", 1}, {"6 & 3 | 8", 10},  {"0 || 3 && 4", 1},
      {"-9223372036854775808 % -1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.text), c.want) << c.text;
}

TEST_F(SbxEval, FailuresQuoteTheWholeExpression) {
  struct Case {
    const char* text;
    // Messages are compared whole, so their wording is fixed by this table. A name the build lacks
    // is told apart from an unknown one, and table has four elements, so index 4 is the first one
    // refused.
    const char* want;
  } cases[] = {
      {"(1 + 2", "missing ) in \"(1 + 2\""},
      {"counter counter", "junk after expression in \"counter counter\""},
      {"1 2", "junk after expression in \"1 2\""},
      {"+1", "bad expression in \"+1\""},
      {"1 &= 2", "junk after expression in \"1 &= 2\""},
      {"@x", "@ needs a PS2 address in \"@x\""},
      {"u8 5", "load needs ( ) in \"u8 5\""},
      {"s32(counter", "missing ) in \"s32(counter\""},
      {"obj 5", "obj / scene need ( ) in \"obj 5\""},
      {"nosuch + 1", "unknown name nosuch in \"nosuch + 1\""},
      {"absent_var", "absent_var is not in the sourceport build (not native there yet) in \"absent_var\""},
      {"counter[1]", "[..] on a non-array (type s32) in \"counter[1]\""},
      {"table[4]", "index 4 out of range (a4:u32) in \"table[4]\""},
      {"table[(1]", "missing ) in \"table[(1]\""},
      {"gd[0].nope", "no member nope in s:Gd (a pointer is chased with u32(..) + offset) in \"gd[0].nope\""},
      {"", "bad expression in \"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(error(c.text), c.want) << c.text;
}

TEST_F(SbxEval, RawLiteralsAreRefusedOnlyInDryMode) {
  EXPECT_EQ(error("counter + 0x100000", 1),
            "raw address literal 0x100000 (use a symbol name, FILE:NAME or @0x..) in \"counter + 0x100000\"");
  EXPECT_EQ(eval("0x100000"), 1048576);
  // One below the refused literal still passes in dry mode, in hex and in decimal.
  EXPECT_EQ(eval("0xFFFFF", 1), 0xFFFFF);
  EXPECT_EQ(eval("1048575", 1), 1048575);
}

TEST_F(SbxEval, NamesFieldPathsAndLoads) {
  *SbxWorld::at<int32_t>(kCounter) = -5;
  *SbxWorld::at<uint32_t>(kTable + 8) = 0x8001fffe;
  float f = 1.5f;
  // Elements of gd are 32 bytes apart and val sits at offset 24, so this fills gd[1].val.
  std::memcpy(SbxWorld::at<uint8_t>(kGd + 32 + 24), &f, 4);
  // A bare name stands for its address; reading the value takes a load such as s32( ).
  EXPECT_EQ(eval("counter"), addr(kCounter));
  EXPECT_EQ(eval("@0x123450"), addr(kCounter));
  EXPECT_EQ(eval("src/a.cpp:counter"), addr(kCounter));
  EXPECT_EQ(eval("a.cpp:counter"), addr(kCounter));
  EXPECT_EQ(eval("gd[1].credits"), addr(kGd + 32 + 8));
  EXPECT_EQ(eval("gd[ 1 ].name[3]"), addr(kGd + 32 + 3));
  // Indices are full expressions, loads among them.
  EXPECT_EQ(eval("table[s32(counter) + 7]"), addr(kTable + 8));
  EXPECT_EQ(eval("s32(counter)"), -5);
  // -5 is stored as 0xfffffffb, whose low byte 0xfb is 251 unsigned and -5 signed.
  EXPECT_EQ(eval("u8(counter)"), 251);
  EXPECT_EQ(eval("s8(counter)"), -5);
  EXPECT_EQ(eval("u16(table[2])"), 0xfffe);
  EXPECT_EQ(eval("s16(table[2])"), -2);
  EXPECT_EQ(eval("u32(table[2])"), 0x8001fffe);
  // 0x8001fffe is 2147614718; read as signed it loses 2^32 and becomes -2147352578.
  EXPECT_EQ(eval("s32(table[2])"), -2147352578.0);
  EXPECT_EQ(eval("f32(gd[1].val) * 2"), 3);
  EXPECT_EQ(eval("u32(hole_var)"), 0);  // unreadable
  // Addresses are not cut to 32 bits on their way to the probe.
  EXPECT_EQ(eval("u32(0x123456789)"), 0);
  // Cut to 32 bits, the probe would have seen 0x23456789.
  EXPECT_EQ(w.last_probe, 0x123456789u);
  w.vblank = 77;
  w.overlay = 1;
  EXPECT_EQ(eval("vb + ovl"), 78);
}

// The result is 0 when no overlay symbol is used, the overlay's number when one overlay is
// involved, and -1 when two are mixed. Symbols inside an index count too, even where they cancel
// out to 0. Dry mode must agree.
TEST_F(SbxEval, OverlaysOfTheSymbolsUsed) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {{"counter", 0},          {"menu_var", 2},         {"sortie_var + counter", 1},
               {"menu_var + menu_var", 2}, {"menu_var + sortie_var", -1}, {"table[sortie_var - sortie_var] + menu_var", -1}};
  for (const Case& c : cases) {
    int ovl = 99;
    eval(c.text, 0, &ovl);
    EXPECT_EQ(ovl, c.want) << c.text;
    ovl = 99;
    eval(c.text, 1, &ovl);
    EXPECT_EQ(ovl, c.want) << c.text;
  }
  // The overlay is reported at the end of every evaluation, a failed one too.
  int ovl = 99;
  const char* err = nullptr;
  EXPECT_EQ(sbx_eval("menu_var + sortie_var junk", 0, nullptr, &err, &ovl), 0);
  EXPECT_EQ(ovl, -1);
}

TEST_F(SbxEval, DryModeReadsNothing) {
  w.dry_guard = true;
  w.logged.clear();
  int ovl = 0;
  // Loads, vb, ovl, obj and scene each count as 0 here, so the inner index is 0 and in range.
  EXPECT_EQ(eval("s32(counter) + vb + ovl + obj(play_fn) + scene(play_fn) + u8(table[u32(counter)])", 1, &ovl), 0);
  // Inside obj( ) an absent name is no error: its field path is skipped, the call yields 0 and a
  // note is logged.
  EXPECT_EQ(eval("obj(absent_var.x[2]) + 1", 1), 1);
  EXPECT_TRUE(w.has_log("script: note: absent_var is not in the sourceport build (not native there yet) - obj() / "
                        "scene() of it is 0 here"))
      << w.log_text();
  w.dry_guard = false;
}

TEST_F(SbxEval, MenuObjectsOfThePool) {
  // The pool stores pointers as 32-bit words, so the addresses are narrowed before they are
  // written.
  const uint32_t pool = static_cast<uint32_t>(SbxWorld::base() + kPool);
  const uint32_t fn = static_cast<uint32_t>(SbxWorld::base() + kPlayFn);
  const uint32_t wrapped = static_cast<uint32_t>(SbxWorld::base() + kGd);
  *SbxWorld::at<uint32_t>(kTopp) = pool;
  *SbxWorld::at<uint32_t>(kEndp) = pool + 5 * SBX_MOBJ_SIZE;
  auto obj = [](int i) { return SbxWorld::at<uint8_t>(kPool + static_cast<uintptr_t>(i) * SBX_MOBJ_SIZE); };
  // Offset 4 holds the play function. For a wrapper scene, offset 32 holds the function and offset
  // 28 the wrapped object.
  auto put = [](uint8_t* o, int off, uint32_t v) { std::memcpy(o + off, &v, 4); };
  // Byte 0 is a set of flags: 1 means in use, 3 adds the delete request and 5 adds drawn.
  obj(0)[0] = 1;
  put(obj(0), 4, fn + 4);  // another play function
  obj(1)[0] = 3;           // delete requested
  put(obj(1), 4, fn);
  obj(2)[0] = 5;           // in use and drawn
  put(obj(2), 4, fn);
  obj(3)[0] = 1;  // a wrapper scene whose wrapped object is unreadable
  put(obj(3), 32, fn);
  put(obj(3), 28, static_cast<uint32_t>(SbxWorld::base() + kHole));
  obj(4)[0] = 1;
  put(obj(4), 32, fn);
  put(obj(4), 28, wrapped);

  w.overlay = 2;
  // Object 0 has another function and object 1 is about to be deleted, so the search goes on to
  // object 2.
  EXPECT_EQ(eval("obj(play_fn)"), pool + 2 * SBX_MOBJ_SIZE);
  // Object 3 is passed over because its wrapped object cannot be read. The answer is the object
  // wrapped by object 4, not the wrapper.
  EXPECT_EQ(eval("scene(play_fn)"), wrapped);
  EXPECT_EQ(eval("obj(play_fn + 1)"), 0);
  // Zero is no function; otherwise an object with a blank function word could match.
  EXPECT_EQ(eval("obj(0)"), 0);
  EXPECT_EQ(eval("obj(absent_var)"), 0);
  w.overlay = 1;
  // play_fn belongs to overlay 2, so nothing is found while overlay 1 is loaded.
  EXPECT_EQ(eval("obj(play_fn)"), 0);
  w.overlay = 2;
  // Bounds out of order, or a pool longer than 4096 objects: nothing is searched.
  *SbxWorld::at<uint32_t>(kEndp) = pool - SBX_MOBJ_SIZE;
  EXPECT_EQ(eval("obj(play_fn)"), 0);
  *SbxWorld::at<uint32_t>(kEndp) = pool + 0x140140;
  EXPECT_EQ(eval("obj(play_fn)"), 0);
  *SbxWorld::at<uint32_t>(kEndp) = pool + 0x14013F;  // the longest span still searched
  // 0x14013F bytes are 4096 whole objects of 0x140 bytes and a remainder that does not count; one
  // byte more makes 4097.
  EXPECT_EQ(eval("obj(play_fn)"), pool + 2 * SBX_MOBJ_SIZE);
}

TEST_F(SbxEval, NestingIsBounded) {
  auto nest = [](const std::string& open, const std::string& inner, const std::string& close, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  const std::string deep = "expression nested deeper than 64 levels in \"";
  // Parentheses, unary operators, loads and indices all use up levels. Dry mode lets loads nest
  // without reading memory.
  for (const auto& [open, inner, close] : {std::tuple<std::string, std::string, std::string>{"(", "1", ")"},
                                           {"-", "1", ""},
                                           {"!", "0", ""},
                                           {"u8(", "counter", ")"},
                                           {"table[", "0", "]"}}) {
    // table[table[0]] would use an address as an index and fail for being out of range, so the
    // passing case has one level. At 65 levels the depth error comes first.
    std::string ok = nest(open, inner, close, open == "table[" ? 1 : 64);
    std::string bad = nest(open, inner, close, 65);
    EXPECT_EQ(sbx_eval(ok.c_str(), 1, nullptr, nullptr, nullptr), 1) << ok;
    // rfind with position 0 tests only the start of the message; the quoted expression follows it.
    EXPECT_EQ(error(bad.c_str(), 1).rfind(deep, 0), 0u) << bad;
  }
  // Far deeper text fails the same way, without exhausting the stack.
  std::string huge = nest("(", "1", ")", 100000);
  EXPECT_EQ(error(huge.c_str()).rfind(deep, 0), 0u);
}

TEST(SbxEngine, NeedsABackendAndNotesAnotherObjectSize) {
  const char* err = nullptr;
  {
    // This world installs no backend. Its scope ends before the next world is built, so the two
    // never overlap.
    SbxWorld w(false);
    EXPECT_EQ(sbx_engine_init(&err), 0);
    EXPECT_STREQ(err, "no sandbox backend");
  }
  SbxWorld w;
  ASSERT_EQ(sbx_engine_init(&err), 1) << err;
  // A differing object size is only noted, and initialisation still succeeds. A second call
  // succeeds without repeating the note.
  EXPECT_TRUE(w.has_log("script: stMobj is 0x150 bytes in the type table, the engine assumes 0x140")) << w.log_text();
  w.logged.clear();
  EXPECT_EQ(sbx_engine_init(&err), 1);
  EXPECT_TRUE(w.logged.empty());
}

}  // namespace
