// TqLZSS streams, Gfz containers and CNK chunk lists built by the test support.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/lib/cnk.h"
#include "src/lib/tqlzss.h"
#include "tests/support/game_files.h"
#include "tests/support/log_capture.h"

namespace {

constexpr size_t GUARD = 32;
constexpr uint8_t GUARD_BYTE = 0xA5;

// An output of capacity bytes between two guard zones.
struct Guarded {
  // The vector holds guard, output, guard, all set to 0xA5 first; the body then fills the output
  // with 0xEE, so untouched output can be told from a guard. With capacity 0 the output pointer
  // sits right on the rear guard, so even one stray byte lands in it.
  explicit Guarded(size_t capacity) : bytes(capacity + 2 * GUARD, GUARD_BYTE), cap(capacity) {
    std::memset(out(), 0xEE, cap);
  }
  uint8_t* out() { return bytes.data() + GUARD; }
  std::string text(size_t n) { return std::string(reinterpret_cast<char*>(out()), n); }
  bool guards_intact() const {
    for (size_t i = 0; i < GUARD; ++i)
      if (bytes[i] != GUARD_BYTE || bytes[GUARD + cap + i] != GUARD_BYTE) return false;
    return true;
  }
  std::vector<uint8_t> bytes;
  size_t cap;
};

// Letters that make a copy from a wrong offset visible: 7 shares no factor with 26, so each full
// run of 26 has every letter once, and i / 26 shifts the next run by one. Index 0 gives A, 1 gives
// H, 26 gives B. The pattern repeats after 676 bytes.
std::string letters(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('A' + (i * 7 + i / 26) % 26);
  return s;
}

// capacity is the room handed to the decoder, separate from the size the stream declares, so a
// refusal case can break one limit without the other.
struct LzssCase {
  const char* name;
  std::string stream;
  size_t capacity;
  int result;        // bytes or -1
  std::string want;  // expected output for a success
};

std::vector<LzssCase> lzss_cases() {
  std::vector<LzssCase> v;
  const std::string l5000 = letters(5000);
  // The window base has moved to 904: position 1 copies output bytes 905..908.
  v.push_back({"reference from the trailing window",
               TqLzssWriter().literals(l5000).ref_bytes(0x00, 0x13).end().stream(5004), 5004, 5004,
               l5000 + l5000.substr(905, 4)});
  // After 4200 bytes the window base is 4200 - 4096 = 104, so position 4095 is output byte 4199,
  // the last one written. Each of the 16 copied bytes must read the byte before it, which a plain
  // block copy would get wrong.
  const std::string l4200 = letters(4200);
  v.push_back({"overlapping reference repeats the byte just written",
               TqLzssWriter().literals(l4200).ref(4095, 16).end().stream(4216), 4216, 4216,
               l4200 + std::string(16, l4200[4199])});
  // Two bytes exist and six are asked for, so the source runs into its own output. Under 4 KB the
  // position counts from output byte 0.
  v.push_back({"short overlap below 4 KB", TqLzssWriter().literals("ab").ref(0, 6).end().stream(8),
               8, 8, "abababab"});
  v.push_back({"end marker first gives empty output", TqLzssWriter().ref_bytes(0, 0).stream(0), 0,
               0, ""});
  v.push_back({"stored size 10", tqlzss_stored("0123456789"), 10, 10, "0123456789"});
  v.push_back({"stored copies its declared size only", tqlzss_stored("0123456789ABC", 10), 10, 10,
               "0123456789"});
  // Refusals.
  v.push_back({"literals past the declared size",
               TqLzssWriter().literals(letters(12)).end().stream(10), 64, -1, ""});
  // Stream and declared size agree at 20; only the room of 10 is short. The case above is the
  // reverse: 64 bytes of room, but 12 literals exceed the declared 10.
  v.push_back({"declared size past the output", TqLzssWriter().literals(letters(20)).end().stream(20),
               10, -1, ""});
  v.push_back({"reference past the declared size",
               TqLzssWriter().literals("abcd").ref(0, 16).end().stream(10), 10, -1, ""});
  v.push_back({"reference to bytes not written yet",
               TqLzssWriter().literals("abc").ref(5, 2).end().stream(5), 5, -1, ""});
  v.push_back({"reference as the first token", TqLzssWriter().ref(0, 2).end().stream(2), 2, -1,
               ""});
  v.push_back({"input ends before the end marker", TqLzssWriter().literals("abc").stream(3), 3, -1,
               ""});
  v.push_back({"end marker before the declared size",
               TqLzssWriter().literals("abc").end().stream(5), 5, -1, ""});

  {
    std::string cut = TqLzssWriter().literals("abc").ref(0, 2).stream(5);
    cut.pop_back();  // half a reference
    v.push_back({"input ends inside a reference", cut, 5, -1, ""});
  }
  v.push_back({"header cut", std::string(11, '\0'), 8, -1, ""});
  v.push_back({"stored data cut", tqlzss_stored("0123", 10), 10, -1, ""});
  v.push_back({"stored size past the output", tqlzss_stored("0123456789"), 9, -1, ""});
  return v;
}

TEST(TqLzss, Table) {
  LogCapture log;
  for (const LzssCase& c : lzss_cases()) {
    SCOPED_TRACE(c.name);
    log.clear();
    Guarded g(c.capacity);
    const int got = TqLZSSUncompress(g.out(), uint32_t(c.capacity), c.stream.data(),
                                     uint32_t(c.stream.size()));
    EXPECT_EQ(got, c.result);
    EXPECT_TRUE(g.guards_intact());
    if (c.result >= 0) {
      EXPECT_EQ(g.text(size_t(c.result)), c.want);
      EXPECT_TRUE(log.lines().empty());
    } else {
      EXPECT_EQ(log.starting("tqlzss: ").size(), 1u);
      EXPECT_EQ(log.lines().size(), 1u);
    }
  }
}

// A damaged stream: past the first 4 KB the fast group copies 16 bytes per reference, and its
// end marker comes at 4,503 of a declared 8,352, with more input behind it. The decoder refuses
// it rather than hand back 4,503 bytes with its copies' spill behind them.
TEST(TqLzss, EarlyEndMarkerAfterFastCopiesIsRefused) {
  TqLzssWriter w;
  w.literals(letters(4096));
  for (int i = 0; i < 25; ++i) w.ref(i, 16);
  // 4096 literals, 25 copies of 16 and one of 7 make 4503. The 64 literals behind the marker keep
  // the input from running out there.
  const std::string s = w.ref(100, 7).end().literals(letters(64)).stream(8352);
  LogCapture log;
  Guarded g(8352);
  EXPECT_EQ(TqLZSSUncompress(g.out(), 8352, s.data(), uint32_t(s.size())), -1);
  EXPECT_TRUE(g.guards_intact());
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"tqlzss: end marker before the declared size at output byte 4503"});
}

TEST(TqLzss, SizeFromHeader) {
  const std::string s = TqLzssWriter().end().stream(0x01020304);
  EXPECT_EQ(TqLZSSGetUncompressSize(s.data(), uint32_t(s.size())), 0x01020304);
  EXPECT_EQ(TqLZSSGetUncompressSize(s.data(), 11), -1);
  // The result is an int, so 0x80000000 has no positive form and must give -1, as a short header
  // does.
  const std::string huge = TqLzssWriter().end().stream(0x80000000u);
  EXPECT_EQ(TqLZSSGetUncompressSize(huge.data(), uint32_t(huge.size())), -1);
}

// Long streams go through the decoder's unchecked group path as well as the checked one.
TEST(TqLzss, LongStreamMatchesItsPlainBytes) {
  for (uint32_t seed : {1u, 7u, 12345u}) {
    std::string plain;
    const std::string s = tqlzss_sample(300000 + seed, seed, &plain);
    Guarded g(plain.size());
    ASSERT_EQ(TqLZSSUncompress(g.out(), uint32_t(plain.size()), s.data(), uint32_t(s.size())),
              int(plain.size()));
    EXPECT_TRUE(g.text(plain.size()) == plain);
    EXPECT_TRUE(g.guards_intact());
    // The same stream cut anywhere is refused without writing outside the output.
    LogCapture quiet;
    // One byte short, half, and 100 bytes: the output has full room each time, so the refusal
    // comes from the input alone.
    for (size_t cut : {s.size() - 1, s.size() / 2, size_t(100)}) {
      Guarded h(plain.size());
      EXPECT_EQ(TqLZSSUncompress(h.out(), uint32_t(plain.size()), s.data(), uint32_t(cut)), -1);
      EXPECT_TRUE(h.guards_intact());
    }
    Guarded small(plain.size() / 2);
    EXPECT_EQ(TqLZSSUncompress(small.out(), uint32_t(small.cap), s.data(), uint32_t(s.size())), -1);
    EXPECT_TRUE(small.guards_intact());
  }
}

// Unlike LzssCase, success is result 0 rather than a byte count, so the length to compare comes
// from want.
struct GfzCase {
  const char* name;
  std::string container;
  size_t capacity;
  int result;
  std::string want;
};

TEST(Gfz, Table) {
  // After xyz, four bytes from position 1 are y, z, and then the y, z just written, giving
  // xyzyzyz.
  const std::string body = TqLzssWriter().literals("xyz").ref(1, 4).end().stream(7);
  // An explicit third argument is the container's total size, counting the 32 header bytes: 40
  // claims more than the 36 present, and 32 + 5 leaves only five bytes of the packed body. The
  // eight-character magic rawdataX leaves no room for its NUL.
  const std::vector<GfzCase> cases = {
      {"tqliblzs", gfz_container("tqliblzs", body), 7, 0, "xyzyzyz"},
      {"rawdata", gfz_container("rawdata", "0123456789"), 10, 0, "0123456789"},
      {"rawdata of total size 32 copies nothing", gfz_container("rawdata", ""), 4, 0, ""},
      {"total size below 32", gfz_container("rawdata", "0123", 31), 4, -1, ""},
      {"total size past the container", gfz_container("rawdata", "0123", 40), 8, -1, ""},
      {"raw body past the output", gfz_container("rawdata", "0123456789"), 9, -1, ""},
      {"tqliblzs body cut by the total size", gfz_container("tqliblzs", body, 32 + 5), 7, -1, ""},
      {"unknown magic", gfz_container("tqlibxxx", "0123"), 4, -1, ""},
      {"magic without its NUL", gfz_container("rawdataX", "0123"), 4, -1, ""},
      {"header cut", std::string("rawdata\0", 8), 4, -1, ""},
  };
  LogCapture log;
  for (const GfzCase& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    Guarded g(c.capacity);
    EXPECT_EQ(Gfz_Uncompress(c.container.data(), uint32_t(c.container.size()), g.out(),
                             uint32_t(c.capacity)),
              c.result);
    EXPECT_TRUE(g.guards_intact());
    if (c.result == 0) {
      EXPECT_EQ(g.text(c.want.size()), c.want);
    }
    EXPECT_EQ(log.lines().size(), c.result < 0 ? 1u : 0u);  // a failure says why, once
    // The name becomes a std::string because comparing two char pointers would compare addresses,
    // not text.
    if (c.result < 0 && std::string(c.name) == "unknown magic") {
      EXPECT_EQ(g.text(c.capacity), std::string(c.capacity, '\xEE'));  // nothing written
    }
  }
}

// ---- CNK ----
struct Seen {
  std::vector<std::pair<int, std::string>> calls;
  int stop_at = -1;  // the call that returns 0
};

int record_chunk(int tag, void* payload, void* user) {
  Seen* s = static_cast<Seen*>(user);
  s->calls.emplace_back(tag, std::string(static_cast<const char*>(payload), 2));
  // The call is stored before this test, so the one that returns 0 appears in calls too.
  return int(s->calls.size()) - 1 == s->stop_at ? 0 : 1;
}

const char kTagA[] = "ABCD";
const char kTagB[] = "EFGH";
// The position here is the number the callback gets: ABCD is 0, EFGH is 1, and a tag outside the
// first tag_count entries is -1.
const gptr<const char> kTags[] = {kTagA, kTagB};
Seen g_seen;  // the parser record holds 32-bit addresses: the user value lies in low memory

struct CnkCase {
  const char* name;
  std::string data;
  int tag_count;
  int stop_at;
  int result;
  std::vector<std::pair<int, std::string>> calls;
};

TEST(Cnk, Table) {
  // The middle chunk has an unknown tag and a longer payload, so reaching EFGH needs a step by
  // that chunk's own size.
  const std::string three =
      cnk_chunk("ABCD", "a1") + cnk_chunk("ZZZZ", "z1xxxx") + cnk_chunk("EFGH", "e1");
  // The result is 1 when the callback ended the walk, 0 when the data ran out or a bad size
  // stopped it. A size too small to step by stops the walk after the call, so sizes 0 and 15 are
  // still recorded; size 400, past the data, stops it before the call. In the closing chunk case
  // stop_at is 1, so the callback ends the walk first and the result is 1.
  const std::vector<CnkCase> cases = {
      {"tags by index, unknown -1, walk ends at the data's end", three, 2, -1, 0,
       {{0, "a1"}, {-1, "z1"}, {1, "e1"}}},
      {"callback returning 0 ends the walk", three, 2, 1, 1, {{0, "a1"}, {-1, "z1"}}},
      {"empty tag table", cnk_chunk("ABCD", "a1"), 0, -1, 0, {{-1, "a1"}}},
      {"chunk size 0 is seen, then the walk stops", cnk_chunk("ABCD", "a1") +
       cnk_chunk("EFGH", "e1", 0) + cnk_chunk("ABCD", "a2"), 2, -1, 0, {{0, "a1"}, {1, "e1"}}},
      {"a closing chunk of size 0 ends the walk normally", cnk_chunk("ABCD", "a1") +
       cnk_chunk("EFGH", "e1", 0), 2, 1, 1, {{0, "a1"}, {1, "e1"}}},
      {"chunk below 16 bytes stops after its call", cnk_chunk("ABCD", "a1", 15) +
       cnk_chunk("EFGH", "e1"), 2, -1, 0, {{0, "a1"}}},
      {"chunk past the data stops", cnk_chunk("ABCD", "a1") + cnk_chunk("EFGH", "e1", 400), 2, -1,
       0, {{0, "a1"}}},
  };
  LogCapture quiet;
  for (const CnkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is global, so calls left from the last case must go before stop_at is set.
    g_seen = Seen{};
    g_seen.stop_at = c.stop_at;
    CnkParser p;
    ASSERT_EQ(CNK_CreateParser(&p, kTags, c.tag_count, record_chunk, &g_seen), &p);
    std::string data = c.data;
    EXPECT_EQ(CNK_ParseData(&p, data.data(), uint32_t(data.size())), c.result);
    EXPECT_EQ(g_seen.calls, c.calls);
  }
}

}  // namespace
