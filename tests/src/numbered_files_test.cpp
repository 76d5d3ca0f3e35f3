// Numbered game files: the binder, the disc requests and the File_ facade on the synthetic disc,
// as an ISO image and as a host folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/disc/disc.h"
#include "runtime/log/log.h"
#include "src/lib/binder.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "tests/support/game_files.h"
#include "tests/support/iso_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"

namespace {

// Reads numbered game files through three layers: the binder that looks up a number in a packed
// file's table, the disc requests, and the File_ calls above them. pattern() makes contents that
// depend on position and seed, so wrong sectors or a wrong file show up in a comparison. The disc
// has to be opened, then Cdvd_Init and Cdvd_SetupFile load the tables before a number resolves.
// Reads go in whole sectors of 2048 bytes into one shared buffer, which is filled with a marker
// beforehand. Most disc tests run on a folder and on an image.
std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 13 + i / 509 + size_t(seed) * 31) & 0xFF);
  return s;
}

// Numbers from 100000 up belong to DISC.BIN, which stores them less 100000; the lower ones belong
// to RK.BIN. The sizes cover less than a sector, exactly one, and several with a part left over.
const NumberedFiles kFiles = {
    {17, pattern(3000, 1)},       {3026, pattern(5000, 2)},   {4016, pattern(100, 3)},
    {100000, pattern(2048, 4)},   {100005, pattern(10, 5)},
};
// A plain file on the disc, outside the numbered archives, for the reads by path.
const std::string kF5000 = pattern(5000, 9);
constexpr const char* F5000 = "cdrom0:\\DATA\\F5000.BIN;1";

// Reads land in low memory (request records hold 32-bit addresses); the tail stays 0xEE unless
// a read wrote it.
constexpr size_t BUF = 16 * 2048;
alignas(64) uint8_t g_buf[BUF];
void fill_buf() { std::memset(g_buf, 0xEE, BUF); }
std::string buf_text(size_t n) { return std::string(reinterpret_cast<char*>(g_buf), n); }
// True when nothing was written from this position to the end of the buffer; position 0 asks
// whether a read wrote at all.
bool untouched_from(size_t at) {
  for (size_t i = at; i < BUF; ++i)
    if (g_buf[i] != 0xEE) return false;
  return true;
}

// The sink is a plain function without a context, so the list it fills is reached through this
// pointer.
std::vector<std::string>* g_trace = nullptr;
void trace_sink(const char* line) {
  if (g_trace && std::strstr(line, " sceCdRead ")) g_trace->push_back(line);
}

// Param: true = host folder, false = ISO image.
class NumberedDisc : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { open_disc({}); }
  // The sink goes first: a test's list is a local that no longer exists here, and closing the disc
  // must not write to it.
  void TearDown() override {
    disc_trace_set_sink(nullptr);
    g_trace = nullptr;
    trace_reset_for_test();
    disc_close();
    Cdvd_ResetForTest();
  }
  // Puts a freshly built disc in place of the open one. Each build gets a directory of its own,
  // and the file layer is reset so that no table or request of the previous disc stays behind.
  void open_disc(const std::map<std::string, std::string>& extra) {
    LogCapture quiet;
    trace_reset_for_test();
    SyntheticDiscOptions o;
    o.folder = GetParam();
    o.numbered = kFiles;
    o.extra = extra;
    o.extra["DATA/F5000.BIN;1"] = kF5000;
    disc_close();
    const std::string dir = tmp_.mkdir(std::to_string(n_++));
    ASSERT_EQ(disc_open(build_synthetic_disc(dir, o).c_str()), 0);
    Cdvd_ResetForTest();
    ASSERT_EQ(Cdvd_Init(), 1);
    ASSERT_EQ(Cdvd_SetupFile(), 1);
    fill_buf();
  }
  TempDir tmp_;
  int n_ = 0;
};

// The same number goes through the binder and both size calls, which must agree. An absent number
// has a real size of -1 but a sector size of 0.
TEST_P(NumberedDisc, NumbersResolveInTheirTables) {
  EXPECT_EQ(Binder_GetSize(&g_binderRk, 3026), 5000);
  EXPECT_EQ(g_binderDisc.entries[0].id, 0);  // 100000 is DISC.BIN's id 0
  EXPECT_EQ(Binder_GetSize(&g_binderDisc, 0), 2048);
  // DISC.BIN's numbers are not in RK.BIN's table; picking the table is the caller's work.
  EXPECT_EQ(Binder_GetSize(&g_binderRk, 100000), -1);
  struct Size {
    int number, exist, bytes, size2048;
  };
  // 165536 is 100000 + 65536: cut to 16 bits its id would be 0, which exists. 99999 is the last
  // number before DISC.BIN's range.
  for (const Size& c : {Size{3026, 1, 5000, 6144}, Size{17, 1, 3000, 4096},
                        Size{100000, 1, 2048, 2048}, Size{100005, 1, 10, 2048},
                        Size{165536, 0, -1, 0}, Size{99999, 0, -1, 0}, Size{-1, 0, -1, 0}}) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(File_IsExist(c.number), c.exist);
    EXPECT_EQ(File_GetRealSize(c.number), c.bytes);
    EXPECT_EQ(File_GetSize(c.number), c.size2048);
    EXPECT_EQ(Cdvd_GetSize2048(c.number), c.size2048);
  }
  EXPECT_EQ(File_Read(165536, -1, g_buf, 1), 0);
  EXPECT_TRUE(untouched_from(0));
}

// A size of -1 or 0 means the whole file, and any other is rounded up to whole sectors: 2048 stays
// one sector while 2049 becomes 4096 bytes.
TEST_P(NumberedDisc, SynchronousReadsBySize) {
  struct Case {
    int number, size, result;
  };
  std::vector<std::string> lines;
  g_trace = &lines;
  disc_trace_set_sink(trace_sink);
  for (const Case& c : {Case{17, 3000, 4096}, Case{17, -1, 4096}, Case{3026, -1, 6144},
                        Case{3026, 2048, 2048}, Case{3026, 2049, 4096}, Case{100005, 0, 2048}}) {
    SCOPED_TRACE(std::to_string(c.number) + " size " + std::to_string(c.size));
    fill_buf();
    lines.clear();
    ASSERT_EQ(File_Read(c.number, c.size, g_buf, 1), 1);
    EXPECT_EQ(Cdvd_GetResult(), c.result);
    EXPECT_EQ(File_GetResult(), 1);
    EXPECT_EQ(File_IsAsyncBusy(), 0);
    const std::string& bytes = kFiles.at(c.number);
    // The result counts whole sectors and can exceed the file, so only the file's own bytes are
    // compared: 3000 of 4096 for file 17.
    const size_t n = std::min(bytes.size(), size_t(c.result));
    EXPECT_EQ(buf_text(n), bytes.substr(0, n));
    EXPECT_TRUE(untouched_from(size_t(c.result)));
    NumberedSpot spot{};
    ASSERT_TRUE(synthetic_numbered_spot(kFiles, c.number, &spot));
    // One request to the drive for the whole read, however many sectors it has.
    ASSERT_EQ(lines.size(), 1u);
    // Compares the start of the line up to the buffer address, which is not fixed.
    EXPECT_EQ(lines[0].rfind("0 EE sceCdRead lsn " + std::to_string(spot.lsn) + " n " +
                                 std::to_string(c.result / 2048) + " buf ",
                             0),
              0u)
        << lines[0];
  }
}

// The request returns at once without data. The first step leaves it busy with result 0, and the
// second completes it, so a caller has to keep stepping until the busy flag clears.
TEST_P(NumberedDisc, AsynchronousReadCompletesOnTheSecondExec) {
  ASSERT_EQ(File_Read(3026, -1, g_buf, 0), 1);
  EXPECT_EQ(File_IsAsyncBusy(), 1);
  EXPECT_TRUE(untouched_from(0));
  File_AsyncProc();
  EXPECT_EQ(File_IsAsyncBusy(), 1);
  EXPECT_EQ(File_GetResult(), 0);
  File_AsyncProc();
  EXPECT_EQ(File_IsAsyncBusy(), 0);
  EXPECT_EQ(Cdvd_GetResult(), 6144);
  EXPECT_EQ(buf_text(5000), kFiles.at(3026));
  File_AsyncProc();  // idle: nothing happens
  EXPECT_EQ(Cdvd_GetResult(), 6144);
}

// While a request with an owner is pending, other reads are turned away, whether by number, blind
// or by path.
TEST_P(NumberedDisc, OwnerRefusesNewRequestsUntilDone) {
  ASSERT_EQ(Cdvd_Read(3026, 1, 0, g_buf, 7, 0), 1);  // sectors 1..2
  EXPECT_EQ(Cdvd_Read(17, 0, 0, g_buf, 0, 1), 0);
  // The blind read reports the other way round: 1 is the refusal, and 0 means the request was
  // taken.
  EXPECT_EQ(Cdvd_ReadLsnBlind(17, g_buf, 0, 1), 1);
  EXPECT_EQ(Cdvd_ReadN(F5000, 0, g_buf, 0, 1), 0);
  Cdvd_Exec();
  Cdvd_Exec();
  // Starting at sector 1 leaves two of the file's three sectors, 4096 bytes.
  EXPECT_EQ(Cdvd_GetResult(), 4096);
  EXPECT_EQ(buf_text(5000 - 2048), kFiles.at(3026).substr(2048));
  EXPECT_EQ(Cdvd_Read(17, 0, 0, g_buf, 0, 1), 1);
}

// A blind read returns 0 for a present number and an absent one alike, so the byte count is what
// tells them apart.
TEST_P(NumberedDisc, BlindReads) {
  EXPECT_EQ(Cdvd_ReadLsnBlind(4016, g_buf, 0, 0), 0);
  Cdvd_Exec();
  Cdvd_Exec();
  EXPECT_EQ(Cdvd_GetResult(), 2048);
  EXPECT_EQ(buf_text(100), kFiles.at(4016));
  // An absent number is a request of 0 sectors at LSN 0.
  fill_buf();
  EXPECT_EQ(Cdvd_ReadLsnBlind(4017, g_buf, 0, 1), 0);
  EXPECT_EQ(Cdvd_GetResult(), 0);
  EXPECT_EQ(g_cdvd.file.lsn, 0u);
  EXPECT_TRUE(untouched_from(0));
}

// The buffer must hold the file in whole sectors: 5000 bytes need 6144, and 6143 is refused
// although the file itself would fit.
TEST_P(NumberedDisc, WholeFileIntoAFixedBuffer) {
  LogCapture log;
  EXPECT_EQ(File_ReadFit(3026, g_buf, 6144, 1), 1);
  EXPECT_EQ(buf_text(5000), kFiles.at(3026));
  // Each refusal after a success leaves the result at 0, too large or absent alike.
  for (int number : {3026, 3027}) {
    SCOPED_TRACE(number);
    // Sets the result to 1 first, so the 0 after the refusal is known to come from it.
    ASSERT_EQ(File_Read(17, -1, g_buf, 1), 1);
    ASSERT_EQ(File_GetResult(), 1);
    fill_buf();
    EXPECT_EQ(File_ReadFit(number, g_buf, 6143, 1), 0);
    EXPECT_EQ(File_GetResult(), 0);
    EXPECT_EQ(Cdvd_GetResult(), 0);
    EXPECT_TRUE(untouched_from(0));
  }
  // The single line is for the file that is too large; the absent 3027 is refused without one.
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "file: file 3026 of 5000 bytes (6144 in whole sectors) does not fit "
                             "6143 bytes"});
}

// RK.BIN's real size against its last entry: an entry that reaches past the packed file is
// refused at set-up and then reads like an absent number; the entries before it still read.
TEST_P(NumberedDisc, EntriesAgainstTheArchiveEnd) {
  std::map<uint16_t, PackedSpot> spots;
  const std::string full = packed_file({{40, pattern(3000, 6), ""}, {41, pattern(5000, 7), ""}},
                                       PackedOptions{false, 68, -1, 0}, &spots);
  // The first byte behind file 41. An archive of exactly this length still holds it, and one byte
  // less does not.
  const uint32_t end41 = spots.at(41).offset + 5000;
  struct Case {
    const char* name;
    size_t archive;         // RK.BIN's length
    uint32_t offset41 = 0;  // non-zero: entry 41's offset field
    const char* line = "";  // the set-up's line, when 41 is refused
  };
  const std::string past = "binder: file 41 reaches past its archive (bytes " +
                           std::to_string(spots.at(41).offset) + " to " + std::to_string(end41) +
                           " of " + std::to_string(end41 - 1) + ")";
  // 0x40000000 is 1073741824; the end is worked out in 64 bits here, so it cannot wrap.
  const std::string far = "binder: file 41 reaches past its archive (bytes 1073741824 to " +
                          std::to_string(0x40000000ull + 5000) + " of " +
                          std::to_string(full.size()) + ")";
  for (const Case& c : {Case{"inside", full.size()}, Case{"ending exactly at the end", end41},
                        Case{"one byte past the end", end41 - 1, 0, past.c_str()},
                        Case{"far past the image", full.size(), 0x40000000u, far.c_str()}}) {
    SCOPED_TRACE(c.name);
    std::string rk = full.substr(0, c.archive);
    // The header takes 32 bytes and each entry 16, with the offset at byte 4 of the entry: the
    // second entry's offset is at byte 52.
    if (c.offset41) std::memcpy(&rk[32 + 16 + 4], &c.offset41, 4);
    SyntheticDiscOptions o;
    o.folder = GetParam();
    o.numbered = kFiles;
    // Takes the place of the RK.BIN built from kFiles, so 40 and 41 are its numbers in this test.
    o.extra["RK.BIN;1"] = rk;
    disc_close();
    LogCapture log;
    ASSERT_EQ(disc_open(build_synthetic_disc(tmp_.mkdir(std::string("c") + std::to_string(n_++)), o).c_str()), 0);
    Cdvd_ResetForTest();
    ASSERT_EQ(Cdvd_Init(), 1);
    ASSERT_EQ(Cdvd_SetupFile(), 1);
    const bool refused = *c.line != 0;
    EXPECT_EQ(log.starting("binder: "),
              refused ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    log.clear();
    EXPECT_EQ(File_IsExist(41), refused ? 0 : 1);
    EXPECT_EQ(File_GetRealSize(41), refused ? -1 : 5000);
    EXPECT_EQ(File_GetSize(41), refused ? 0 : 6144);
    for (int sync : {1, 0}) {
      SCOPED_TRACE(sync);
      fill_buf();
      ASSERT_EQ(File_Read(40, -1, g_buf, 1), 1);  // a success first: a refusal leaves result 0
      fill_buf();
      EXPECT_EQ(File_Read(41, -1, g_buf, sync), refused ? 0 : 1);
      // An asynchronous read needs two steps to complete; after a synchronous or refused one they
      // do nothing.
      File_AsyncProc();
      File_AsyncProc();
      EXPECT_EQ(File_IsAsyncBusy(), 0);
      if (refused) {
        EXPECT_TRUE(untouched_from(0));
        // The whole buffer is offered, so the refusal is due to the entry and not to the room.
        EXPECT_EQ(File_ReadFit(41, g_buf, BUF, sync), 0);
        EXPECT_EQ(File_GetResult(), 0);
      } else {
        EXPECT_EQ(Cdvd_GetResult(), 6144);
        EXPECT_EQ(buf_text(5000), pattern(5000, 7));
      }
    }
    // A blind read of it reads nothing, as for an absent number.
    fill_buf();
    EXPECT_EQ(Cdvd_ReadLsnBlind(41, g_buf, 0, 1), 0);
    EXPECT_EQ(Cdvd_GetResult(), refused ? 0 : 6144);
    if (refused) {
      EXPECT_TRUE(untouched_from(0));
    }
    EXPECT_EQ(File_Read(40, -1, g_buf, 1), 1);
    EXPECT_EQ(buf_text(3000), pattern(3000, 6));
    // The refused entry never reaches the drive: no read error is logged in any case.
    EXPECT_TRUE(log.starting("cdvd: sceCdRead").empty());
  }
}

// An image cut short under a running game, inside a numbered file: the disc refuses the reads,
// which complete with nothing.
TEST(NumberedDiscCut, ImageCutInsideAFileCompletesWithNothing) {
  TempDir tmp;
  SyntheticDiscOptions o;
  o.numbered = kFiles;
  const std::string img = build_synthetic_disc(tmp.path(), o);
  LogCapture log;
  ASSERT_EQ(disc_open(img.c_str()), 0);
  Cdvd_ResetForTest();
  ASSERT_EQ(Cdvd_Init(), 1);
  ASSERT_EQ(Cdvd_SetupFile(), 1);
  NumberedSpot spot{};
  ASSERT_TRUE(synthetic_numbered_spot(kFiles, 4016, &spot));
  // Keeps the sectors before file 4016 and nothing of the file, while the table loaded earlier
  // still lists it.
  std::filesystem::resize_file(img, uint64_t(spot.lsn) * 2048);
  log.clear();
  fill_buf();
  // Synchronous, the failure is the return value. The asynchronous call below returns 1, because
  // the request was taken, and its failure shows in File_GetResult after the step.
  EXPECT_EQ(File_Read(4016, -1, g_buf, 1), 0);
  EXPECT_EQ(Cdvd_GetResult(), 0);
  ASSERT_EQ(log.starting("cdvd: sceCdRead").size(), 1u);
  EXPECT_NE(log.starting("cdvd: sceCdRead")[0].find("refused 8 times"), std::string::npos);
  log.clear();
  EXPECT_EQ(File_Read(4016, -1, g_buf, 0), 1);
  // One step is enough here; a read that succeeds takes two.
  File_AsyncProc();
  EXPECT_EQ(File_IsAsyncBusy(), 0);
  EXPECT_EQ(File_GetResult(), 0);
  EXPECT_EQ(log.starting("cdvd: sceCdRead").size(), 1u);
  EXPECT_TRUE(untouched_from(0));
  EXPECT_EQ(File_Read(17, -1, g_buf, 1), 1);  // a file before the cut still reads
  EXPECT_EQ(buf_text(3000), kFiles.at(17));
  disc_close();
  Cdvd_ResetForTest();
}

TEST_P(NumberedDisc, ReadsAndSearchesByPath) {
  // Reads by path round down where numbered reads round up: of 5000 bytes two whole sectors arrive
  // and the last 904 bytes do not.
  EXPECT_EQ(File_ReadN(F5000, 0, g_buf, 1), 1);  // the whole file, whole sectors only
  EXPECT_EQ(Cdvd_GetResult(), 4096);
  EXPECT_EQ(buf_text(4096), kF5000.substr(0, 4096));
  EXPECT_TRUE(untouched_from(4096));
  fill_buf();
  EXPECT_EQ(File_ReadN(F5000, 2048, g_buf, 1), 1);
  EXPECT_EQ(Cdvd_GetResult(), 2048);
  EXPECT_EQ(File_ReadNM(F5000, 2048, g_buf, 1, 1), 1);  // another source: nothing read
  EXPECT_EQ(File_ReadN("cdrom0:\\DATA\\NONE.BIN;1", 0, g_buf, 1), 0);

  uint32_t lsn = 0;
  ASSERT_EQ(disc_find("\\DATA\\F5000.BIN;1", &lsn, nullptr), 1);
  static sceCdlFILE rec;
  // Filled with ones, so that the LSN 0 reported for a missing file must have been written by the
  // search.
  std::memset(&rec, 0xFF, sizeof rec);
  EXPECT_EQ(File_SearchFile(&rec, F5000), 1);
  EXPECT_EQ(rec.lsn, lsn);
  EXPECT_EQ(rec.size, 5000u);
  // A return of 1 does not mean found: callers have to look for LSN 0. The 0 below is for a path
  // that is too long.
  EXPECT_EQ(File_SearchFile(&rec, "cdrom0:\\DATA\\NONE.BIN;1"), 1);  // missing: 1 and LSN 0
  EXPECT_EQ(rec.lsn, 0u);
  EXPECT_EQ(File_SearchFile(&rec, (std::string("cdrom0:\\") + std::string(300, 'A')).c_str()), 0);
  // With another source the search returns 1 and leaves the record alone, as the kept 1234 shows.
  rec.lsn = 1234;
  EXPECT_EQ(File_SearchFileM(&rec, F5000, 1), 1);
  EXPECT_EQ(rec.lsn, 1234u);
  EXPECT_EQ(File_SearchFileM(&rec, F5000, 0), 1);
  EXPECT_EQ(rec.lsn, lsn);

  EXPECT_EQ(File_IsExistNM(F5000, 0), 1);
  EXPECT_EQ(File_IsExistNM("cdrom0:\\DATA\\NONE.BIN;1", 0), 0);
  EXPECT_EQ(File_IsExistNM(F5000, 1), 0);  // no host file source
  EXPECT_EQ(File_IsExistNM(F5000, 2), 0);
}

TEST_P(NumberedDisc, NowLoadingReadForwards) {
  EXPECT_EQ(File_NlRead(3026, -1, g_buf), 1);
  EXPECT_EQ(buf_text(5000), kFiles.at(3026));
  EXPECT_EQ(File_NlRead(3027, -1, g_buf), 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, NumberedDisc, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Folder" : "Image"; });

// Loading the tables of image stops the program with code 4 and the incomplete-image line.
void expect_setup_exit(const std::string& img, const std::string& what) {
  {
    // The capture covers the opening alone and ends with this block, before the exit whose message
    // is matched on the error output.
    LogCapture quiet;
    ASSERT_EQ(disc_open(img.c_str()), 0);
  }
  Cdvd_ResetForTest();
  Cdvd_Init();
  // The exit happens in a child process, so this process still has the disc open and must close
  // it. The text passed in becomes part of a regular expression.
  EXPECT_EXIT(Cdvd_SetupFile(), testing::ExitedWithCode(4),
              "yrbo: The disc image is incomplete \\(\\\\" + what +
                  "\\): set a full image of .* with YRBO_ISO, disc.path in yrbo.ini or the game/ folder\\.");
  disc_close();
  Cdvd_ResetForTest();
}

// An image cut inside RK.BIN's table cannot be played.
TEST(NumberedDiscDeathTest, TableCutEndsWithCode4) {
  TempDir tmp;
  SyntheticDiscOptions o;
  o.numbered = kFiles;
  const std::string img = build_synthetic_disc(tmp.path(), o);
  uint32_t lsn = 0;
  {
    LogCapture quiet;
    ASSERT_EQ(disc_open(img.c_str()), 0);
    ASSERT_EQ(disc_find("\\RK.BIN;1", &lsn, nullptr), 1);
  }
  // Leaves ten sectors of RK.BIN: the file is still found, but its table cannot be read in full.
  std::filesystem::resize_file(img, (uint64_t(lsn) + 10) * 2048);
  expect_setup_exit(img, "RK.BIN;1 cannot be read");
}

TEST(NumberedDiscDeathTest, MissingTableEndsWithCode4) {
  TempDir tmp;
  IsoWriter iso;
  // With RK.BIN in place, the set-up gets as far as the second table, which is missing.
  iso.add_file("RK.BIN;1", synthetic_rk_bin(kFiles));
  const std::string img = tmp.file("disc.iso");
  ASSERT_TRUE(iso.write(img));
  expect_setup_exit(img, "DISC.BIN;1 is missing");
}

// ---- binder over tables in memory ----
alignas(16) uint8_t g_table[2048];

// Clears the table first, so nothing of a longer one loaded before remains; data beyond 2048 bytes
// is cut off.
void load_table(const std::string& packed) {
  std::memset(g_table, 0, sizeof g_table);
  std::memcpy(g_table, packed.data(), std::min(packed.size(), sizeof g_table));
}
// The name field is the last 4 bytes of a 16-byte entry behind the 32-byte header: for entry 2 it
// is at byte 76.
uint32_t name_field(int i) {
  uint32_t v;
  std::memcpy(&v, g_table + 32 + 16 * i + 12, 4);
  return v;
}

// Set-up turns name offsets into 32-bit addresses inside the table, in place. Byte 27 records that
// this was done; a second pass would take the addresses for offsets.
TEST(Binder, NamesResolveOnlyWithFlagBit3AndTheResolvedFlagClear) {
  const std::vector<PackedEntry> entries = {{5, "x", "FIRST"}, {6, "y", ""}, {7, "z", "THIRD"}};
  struct Case {
    const char* name;
    bool names;
    uint8_t resolved;
    bool expect_resolved;
  };
  for (const Case& c : {Case{"flag bit 3, not resolved", true, 0, true},
                        Case{"flag bit 3, resolved already", true, 1, false},
                        Case{"no flag", false, 0, false}}) {
    SCOPED_TRACE(c.name);
    PackedOptions o;
    o.names = c.names;
    load_table(packed_file(entries, o));
    g_table[27] = c.resolved;
    const uint32_t before0 = name_field(0), before2 = name_field(2);
    Binder b;
    EXPECT_EQ(Binder_Init(&b, g_table, 300, sizeof g_table), g_table);
    EXPECT_EQ(b.lsn, 300u);
    EXPECT_EQ(b.count, 3u);
    // Entry 1 has no name: its field is 0 and stays 0 in all three cases, never becoming an
    // address.
    EXPECT_EQ(name_field(1), 0u);
    if (c.expect_resolved) {
      EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(name_field(0))), "FIRST");
      EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(name_field(2))), "THIRD");
      EXPECT_EQ(g_table[27], 1);
    } else {
      EXPECT_EQ(name_field(0), before0);
      EXPECT_EQ(name_field(2), before2);
      EXPECT_EQ(g_table[27], c.resolved);
    }
  }
  // A name offset outside the table stays as it is.
  PackedOptions far;
  far.names = true;
  far.name_offset = 4096;
  load_table(packed_file(entries, far));
  Binder b;
  Binder_Init(&b, g_table, 0, sizeof g_table);
  EXPECT_EQ(name_field(0), 4096u);
  // The table still counts as resolved, although the offset 4096 lies beyond its 2048 bytes and
  // was left alone.
  EXPECT_EQ(g_table[27], 1);
}

// 2048 bytes less the 32 of the header hold 126 entries of 16, so the claimed count is cut to that
// before a lookup can run past the memory.
TEST(Binder, LookupsAndAnOversizedCount) {
  std::vector<PackedEntry> entries;
  for (int i = 0; i < 126; ++i) entries.push_back({uint16_t(1000 + i), std::string(3, 'a'), ""});
  PackedOptions o;
  o.count = 0xFFFFFFFF;
  load_table(packed_file(entries, o).substr(0, 2048));
  Binder b;
  LogCapture log;
  Binder_Init(&b, g_table, 10, sizeof g_table);
  EXPECT_EQ(b.count, 126u);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"binder: table at lsn 10 claims 4294967295 entries, 126 loaded"});
  BinderEntry e{};
  // The answer is the entry's position, not its number: 1125 is the last, at 125.
  EXPECT_EQ(Binder_IsExist(&b, 1125, &e), 125);
  EXPECT_EQ(e.id, 1125);
  EXPECT_EQ(Binder_IsExist(&b, 1126, nullptr), -1);  // never read past the loaded table
  // 32 + 126 * 16 = 2048: the first file's data begins where the table ends.
  EXPECT_EQ(Binder_GetOffset(&b, 1000), 2048);
  EXPECT_EQ(Binder_GetSize(&b, 1001), 3);
  // Cut to 16 bits this would be 1000, which exists; the lookup must compare the full number.
  EXPECT_EQ(Binder_GetSize(&b, 65536 + 1000), -1);

  Binder empty;
  Binder_Init(&empty, nullptr, 0, 0);
  EXPECT_EQ(Binder_GetOffset(&empty, 0), -1);
  EXPECT_EQ(Binder_GetSize(&empty, 0), -1);
}

// ---- path correction ----
TEST(FilePath, Correction) {
  struct Case {
    const char* path;
    int room;
    int no_device;
    int result;
    const char* want;  // checked when the result is 1
  };
  const Case cases[] = {
      {"\\data/stage01.bin", 128, 0, 1, "cdrom0:\\DATA\\STAGE01.BIN;1"},
      {"host0:abc", 128, 0, 1, "cdrom0:ABC;1"},
      {"cdrom0:\\A.BIN;1", 128, 0, 1, "cdrom0:\\A.BIN;1"},
      {"host0:x", 11, 0, 1, "cdrom0:X;1"},
      {"host0:x", 10, 0, 0, nullptr},  // cdrom0:X;1 and its NUL need 11
      {"host0:x", 7, 0, 0, nullptr},
      {"host0:dir/x.bin", 128, 1, 1, "dir/x.bin"},  // no device: copied as it is
      {"a:b", 128, 0, 1, "cdrom0:A:B;1"},           // a ':' before position 2 is no device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " room " + std::to_string(c.room));
    char out[160];
    std::memset(out, 0x7F, sizeof out);
    EXPECT_EQ(File_CorrectPath(out, c.room, c.path, c.no_device), c.result);
    if (c.result) {
      EXPECT_STREQ(out, c.want);
    }
    // Nothing may be written beyond the room, whether the call succeeds or not.
    for (size_t i = size_t(c.room); i < sizeof out; ++i) ASSERT_EQ(out[i], 0x7F);
  }
  char out[32];
  // This call exchanges the device and nothing else: case and slash stay, and no ;1 is added.
  EXPECT_EQ(File_AddDeviceString(out, sizeof out, "host0:ab/c", 0), 1);
  EXPECT_STREQ(out, "cdrom0:ab/c");
  // cdrom0:x needs 9 bytes with its NUL, one more than given; without a device x needs just 2.
  EXPECT_EQ(File_AddDeviceString(out, 8, "host0:x", 0), 0);
  EXPECT_EQ(File_AddDeviceString(out, 2, "host0:x", 1), 1);
  EXPECT_STREQ(out, "x");
}

}  // namespace
