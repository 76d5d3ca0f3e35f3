// Merging two map sound files into one stage bank and the stage sound table.
#include "src/sound/mixhdbd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/sound_bank.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sndbank::get32;
using sndbank::map_file;
using sndbank::put32;

// Reads the low byte first. Nothing checks the range, so `at` must leave two bytes in `b`.
uint16_t get16(const Bytes& b, uint32_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// One sample of a file: its bytes as the file's HD/BD describe entry k.
Bytes sample(const Bytes& file, int k, int count) {
  // The file's first four words are used as HD offset, BD offset, HD size and BD size. Vagi
  // offsets count from the start of the BD, so `bd` is added back at the end.
  const uint32_t hd = get32(file, 0), bd = get32(file, 4);
  const Bytes h(file.begin() + hd, file.begin() + hd + get32(file, 8));
  const uint32_t at = get32(h, sndbank::entry(h, sndbank::kVagiOffset, k));
  // A Vagi entry gives only a start, so a sample ends where the next one begins, and the last one
  // ends at the BD size. `count` must therefore be the file's real entry count: with 2 entries, k
  // = 0 ends at entry 1's offset and k = 1 at the BD's end.
  const uint32_t end = k + 1 < count ? get32(h, sndbank::entry(h, sndbank::kVagiOffset, k + 1)) : get32(file, 12);
  return Bytes(file.begin() + bd + at, file.begin() + bd + end);
}

// Holds one merge's outputs. The buffers start at their maximum size because the merge writes
// before its result size is known, and run() then cuts them down. Use a fresh object for each
// merge: a second run() would write into the shrunken buffers. The table starts at -1, so a
// non-negative value is one the merge stored.
struct Merge {
  Bytes hd = Bytes(kMixHdMax), bd = Bytes(kMixBdMax);
  int32_t hd_size = 0, bd_size = 0;
  std::vector<int16_t> table = std::vector<int16_t>(8192, -1);
  // Takes both files by value, so the caller's originals stay as they were and can be compared
  // with the output.
  int run(Bytes a, Bytes b) {
    const int r = MixHdBd_Mix(hd.data(), &hd_size, bd.data(), &bd_size, table.data(), a.data(), b.data());
    hd.resize(hd_size);
    bd.resize(bd_size);
    return r;
  }
  int entries() const {
    int n = 0;
    // Zero counts as filled, since it is the index of the first merged entry.
    for (int16_t v : table) n += v >= 0;
    return n;
  }
};

TEST(MixHdBd, MergesInSoundOrderWithTheChunkLayout) {
  const Bytes f1 = map_file({3, 7}, 0x10), f2 = map_file({5}, 0x80);
  Merge m;
  ASSERT_EQ(m.run(f1, f2), 0);
  // 576 is 80 bytes up to the first entry chunk, then Vagi 64, Smpl 160, Sset 64 and Prog 208.
  ASSERT_EQ(m.hd_size, 576);
  // Indices follow the sound numbers across both files: 5 from file 2 lands between 3 and 7 from
  // file 1.
  EXPECT_EQ(m.table[3], 0);
  EXPECT_EQ(m.table[5], 1);
  EXPECT_EQ(m.table[7], 2);
  EXPECT_EQ(m.entries(), 3);

  const Bytes& h = m.hd;
  EXPECT_EQ(0, std::memcmp(h.data(), &f1[get32(f1, 0)], 16));  // file 1's Vers chunk
  EXPECT_EQ(std::string(h.begin() + 16, h.begin() + 24), "IECSdaeH");
  // Skips the 16-byte Vers chunk to reach each file's Head chunk, whose word at +16 is the body
  // size. The merged Head holds the sum of the two, and after it the offsets of the four chunks,
  // last chunk first.
  const uint32_t head1 = get32(f1, 0) + 16, head2 = get32(f2, 0) + 16;
  const uint32_t head_words[] = {64, 576, get32(f1, head1 + 16) + get32(f2, head2 + 16), 368, 304, 144, 80};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(get32(h, 24 + 4 * i), head_words[i]) << i;
  for (int i = 52; i < 80; ++i) EXPECT_EQ(h[i], 0xFF);

  // Each size is a 16-byte chunk header, three 4-byte offsets and three entries of `stride` bytes:
  // Smpl is 28 + 3 * 44 = 160. The offsets count from the chunk's own start, so entry 0 is at 28.
  struct Chunk {
    uint32_t at;
    const char* tag;
    uint32_t size, stride;
  } chunks[] = {{80, "IECSigaV", 64, 12}, {144, "IECSlpmS", 160, 44}, {304, "IECStesS", 64, 12}, {368, "IECSgorP", 208, 60}};
  for (const Chunk& c : chunks) {
    EXPECT_EQ(std::string(h.begin() + c.at, h.begin() + c.at + 8), c.tag);
    EXPECT_EQ(get32(h, c.at + 8), c.size);
    // The word holds the highest index, not the count: 2 for three entries.
    EXPECT_EQ(get32(h, c.at + 12), 2u);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(get32(h, c.at + 16 + 4 * k), 28 + c.stride * k);
  }

  // Samples in merged order, each Vagi entry pointing at its own bytes; indices renumbered.
  const Bytes s[] = {sample(f1, 0, 2), sample(f2, 0, 1), sample(f1, 1, 2)};
  uint32_t at = 0;
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(get32(h, 80 + 28 + 12 * k), at);
    EXPECT_EQ(Bytes(m.bd.begin() + at, m.bd.begin() + at + s[k].size()), s[k]) << k;
    EXPECT_EQ(get16(h, 144 + 28 + 44 * k), k);
    EXPECT_EQ(get16(h, 304 + 28 + 12 * k + 4), k);
    const uint32_t prog = 368 + 28 + 60 * k;
    // A program's first word is an offset from the program's own start, and the index to renumber
    // is the halfword found there.
    EXPECT_EQ(get16(h, prog + get32(h, prog)), k);
    at += uint32_t(s[k].size());
  }
  // The body is the three samples back to back, with nothing before, between or after them.
  EXPECT_EQ(m.bd_size, int32_t(at));
}

TEST(MixHdBd, SharedNumbersAndNumberZero) {
  {
    const Bytes f1 = map_file({4}, 0x10), f2 = map_file({4, 9}, 0x80);
    Merge m;
    ASSERT_EQ(m.run(f1, f2), 0);
    // An entry costs 144 bytes over the four chunks: strides 12 + 44 + 12 + 60 plus four 4-byte
    // offsets. The fixed part is also 144: 80 bytes in front and four 16-byte chunk headers.
    EXPECT_EQ(m.hd_size, 144 * 2 + 144);
    EXPECT_EQ(m.table[4], 0);
    EXPECT_EQ(m.table[9], 1);
    const Bytes first = sample(f1, 0, 1), second = sample(f2, 1, 2);
    EXPECT_EQ(Bytes(m.bd.begin(), m.bd.begin() + first.size()), first);  // 4 from file 1
    // Running to the end of the body shows that file 2's own sample for 4 was not copied.
    EXPECT_EQ(Bytes(m.bd.begin() + first.size(), m.bd.end()), second);
  }
  {
    // Sound 0 is flagged in file 1 but gets no table entry, so 6 becomes merged entry 0. File 2
    // has two entries and no flags.
    const Bytes f1 = map_file({0, 6}, 0x10), f2 = map_file({}, 0, 2);
    Merge m;
    ASSERT_EQ(m.run(f1, f2), 0);
    // A file that gives no sound still adds its body size to the merged header.
    const uint32_t body1 = get32(f1, get32(f1, 0) + sndbank::kHeadBodySize);
    const uint32_t body2 = get32(f2, get32(f2, 0) + sndbank::kHeadBodySize);
    EXPECT_GT(body2, 0u);
    EXPECT_EQ(get32(m.hd, sndbank::kHeadBodySize), body1 + body2);
    EXPECT_EQ(m.table[0], -1);
    EXPECT_EQ(m.table[6], 0);
    EXPECT_EQ(m.entries(), 1);
    EXPECT_EQ(m.bd, sample(f1, 1, 2));  // 6 is the file's second entry
  }
}

std::vector<int> numbers(int from, int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(from + i);
  return v;
}

TEST(MixHdBd, SixtyFourEntriesMakeNoBank) {
  Merge over;
  // 40 + 24 = 64 entries is one too many, and the refusal leaves sizes and table untouched.
  EXPECT_EQ(over.run(map_file(numbers(1, 40), 0), map_file(numbers(100, 24), 0)), -1);
  EXPECT_EQ(over.hd_size, 0);
  EXPECT_EQ(over.bd_size, 0);
  EXPECT_EQ(over.entries(), 0);

  // A sample chunk claiming the largest count: no bank, and no overflow adding the counts.
  Bytes huge = map_file({1}, 0);
  const uint32_t hd = get32(huge, 0);
  // This word is the highest index, so adding one to it in 32 bits would give 0 and make the file
  // look empty.
  put32(huge, hd + get32(huge, hd + sndbank::kSmplOffset) + 12, 0xFFFFFFFFu);
  Merge none;
  EXPECT_EQ(none.run(huge, map_file({2}, 0)), -1);
  EXPECT_EQ(none.hd_size, 0);

  Merge fits;
  ASSERT_EQ(fits.run(map_file(numbers(1, 40), 0), map_file(numbers(100, 23), 0)), 0);
  // 63 entries fill the HD exactly: 144 * 63 + 144 bytes.
  EXPECT_EQ(fits.hd_size, kMixHdMax);
  EXPECT_EQ(fits.entries(), 63);
  EXPECT_EQ(fits.table[1], 0);
  EXPECT_EQ(fits.table[122], 62);
}

// A file 1 whose HD is too short to scan counts -1 entries: 64 in file 2 still merge (63 of
// them), 65 do not.
TEST(MixHdBd, AnUnscannableFileCountsMinusOne) {
  Bytes tiny = map_file({}, 0, 0);
  put32(tiny, 8, 3);
  Merge some;
  // -1 + 64 = 63 passes the limit, but only 63 entries are merged, so sound 64, the last, gets no
  // index. With 65 the sum is 64 and the merge is refused.
  ASSERT_EQ(some.run(tiny, map_file(numbers(1, 64), 0)), 0);
  EXPECT_EQ(some.hd_size, kMixHdMax);
  EXPECT_EQ(some.entries(), 63);
  EXPECT_EQ(some.table[63], 62);
  EXPECT_EQ(some.table[64], -1);
  Merge none;
  EXPECT_EQ(none.run(tiny, map_file(numbers(1, 65), 0)), -1);
  EXPECT_EQ(none.hd_size, 0);
  EXPECT_EQ(none.entries(), 0);
}

TEST(MixHdBd, NoFlagsPassFileOneThrough) {
  const Bytes f1 = map_file({}, 0x10, 3), f2 = map_file({}, 0x80, 2);
  Merge m;
  ASSERT_EQ(m.run(f1, f2), 0);
  // With no sound flagged in either file, file 1's HD and BD come out byte for byte, file 2 is
  // dropped and the table stays empty.
  EXPECT_EQ(m.hd, Bytes(f1.begin() + get32(f1, 0), f1.begin() + get32(f1, 0) + get32(f1, 8)));
  EXPECT_EQ(m.bd, Bytes(f1.begin() + get32(f1, 4), f1.end()));
  EXPECT_EQ(m.entries(), 0);
}

TEST(MixHdBd, DamagedFilesGiveNoBank) {
  struct Case {
    const char* name;
    Bytes f1, f2;
    const char* line;
  };
  Bytes many = map_file({1, 2, 3, 4}, 0, 2);  // four flags, two entries
  Bytes beyond = map_file({1}, 0);
  put32(beyond, 8, kMapSoundFileMax);  // HD size past the file
  Bytes outside = map_file({1, 2}, 0);
  put32(outside, 12, 16);  // samples past the BD
  Bytes large = map_file({}, 0, 1);
  put32(large, 8, kMixHdMax + 16);  // passed through it would not fit the output
  // The file is grown to hold the enlarged HD, so the check against the file's end passes and the
  // output limit is what refuses it.
  large.resize(get32(large, 0) + kMixHdMax + 16);
  const Case cases[] = {
      {"too many flags", many, map_file({}, 0, 0), "sound: map sound file 1 flags more sounds than it has\n"},
      {"offsets beyond the file", beyond, map_file({}, 0, 0), "sound: map sound file 1 reaches past its file\n"},
      {"samples outside the BD", outside, map_file({}, 0, 0), "sound: map sound file 1 has samples outside its BD\n"},
      {"large fallback", large, map_file({}, 0, 0), "sound: map sound file 1 is larger than the merged bank may be\n"},
  };
  for (const Case& c : cases) {
    Merge m;
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.run(c.f1, c.f2), -1) << c.name;
    // Comparing the whole captured text also proves that one line is printed and no more.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
    EXPECT_EQ(m.hd_size, 0) << c.name;
    EXPECT_EQ(m.entries(), 0) << c.name;
  }
  // A damaged second file leaves the first one's sounds.
  Merge m;
  testing::internal::CaptureStderr();
  // The same damaged file that gives -1 as file 1 is only reported as file 2, and the merge still
  // succeeds.
  ASSERT_EQ(m.run(map_file({8}, 0), many), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "sound: map sound file 2 flags more sounds than it has\n");
  EXPECT_EQ(m.table[8], 0);
  EXPECT_EQ(m.entries(), 1);
}

}  // namespace
