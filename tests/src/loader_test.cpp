// The parts loader, the installer and the HDD layer's answers on the synthetic disc.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/kernel/ps2k.h"
#include "src/hdd/hdd.h"
#include "src/hdd/loader.h"
#include "src/lib/file.h"
#include "src/menu/mpart.h"
#include "tests/support/log_capture.h"
#include "tests/support/part_catalogue.h"
#include "tests/support/game_env.h"
#include "tests/support/synthetic_disc.h"

namespace {

// The i / 253 term keeps sectors from looking alike: i * 11 alone repeats every 256 bytes. With
// seed 1, byte 0 is 17 and byte 2048 is 17 + 8 = 25, so a sector read twice or out of order shows.
std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 11 + i / 253 + size_t(seed) * 17) & 0xFF);
  return s;
}

constexpr int PART_ID = 1002;  // core row 2, whose ID byte is 5
// This works out to 42404, the file number that the refusal messages below print.
constexpr int MODEL_FILE = 42100 + 300 + 5 - 1;
const std::string kModel = pattern(3000, 1);
const std::string kCatalogue = pattern(5000, 2);

constexpr size_t BUF = 64 * 1024;
alignas(64) uint8_t g_buf[BUF];
// Tells whether a read stayed within its bounds: open_disc fills the buffer with 0xEE, and any
// other value from this offset on means something was written there.
bool untouched_from(size_t at) {
  for (size_t i = at; i < BUF; ++i)
    if (g_buf[i] != 0xEE) return false;
  return true;
}

class Loader : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    open_disc({
        {SYNTH_INSTALL_INFO, synthetic_install_info({{5, "AB"}, {7, "WXYZ"}, {254, "LAST"}})},
        {LOADER_MENU_TABLE_FILE, kCatalogue},
        {MODEL_FILE, kModel},
    });
    // Model files are found through the catalogue's rows.
    catalogue_.remap();
  }
  void TearDown() override {
    // The loader's state lives outside the fixture, so it is initialised again while the base
    // environment still stands.
    loader_Init(nullptr);
    GameKernelTest::TearDown();
  }
  // The third core row, index 2, carries ID byte 5. That row is what PART_ID names, and the byte,
  // not the row index, selects the model file.
  catfix::Image catalogue_{catfix::catalogue_file({{1, {{0, ""}, {9, "CORE-9", 1}, {5, "CORE-5", 2}}}})};
  // The game's disc with these files changed (an empty one is left out).
  void open_disc(const NumberedFiles& changed) {
    open_game_disc(changed);
    std::memset(g_buf, 0xEE, BUF);
  }
  // Steps the loader until it is idle (a bounded number of frames).
  static int run_async() {
    // The limit of 100 steps turns a loader that never finishes into a failed check instead of a
    // hang. Flag 0 lets the loader step the disc request as well.
    for (int i = 0; i < 100 && loader_IsAsyncBusy(); ++i) loader_AsyncProc(0);
    EXPECT_EQ(loader_IsAsyncBusy(), 0);
    return loader_GetAsyncResult();
  }
  static std::string version(int v) {
    char out[LOADER_VERSION_STRING];
    // Filling with 'x' first means out[15] can be zero only if the call wrote it, even for a short
    // text such as "NO ENTRY".
    std::memset(out, 'x', sizeof out);
    loader_GetVersionString(out, v);
    EXPECT_EQ(out[15], '\0');
    return out;
  }
};

TEST_F(Loader, InstallerMarksEveryPartStandard) {
  // The read behind the black screen takes two frames: the request, then its completion.
  const uint32_t vblank = ps2k_vblank_count();
  EXPECT_EQ(installer_Init(), 1);
  EXPECT_EQ(ps2k_vblank_count() - vblank, 2u);
  EXPECT_EQ(installer_GetCurStep(), 0);
  EXPECT_EQ(installer_GetNextStep(), 0);
  EXPECT_EQ(loader_IsAsyncBusy(), 0);
  // One byte per part, indexed as kind * 256 + part; later tests write through this pointer to
  // give a part another version.
  const uint8_t* table = loader_GetInstallTable();
  for (int i = 0; i < LOADER_VERSION_BYTES; ++i) ASSERT_EQ(table[i], 1) << i;
  char out[LOADER_VERSION_STRING];
  for (int kind : {0, 5, 13})
    for (int part : {0, 17, 255})
      EXPECT_STREQ(loader_GetPartsVersionString(out, kind, part), "STANDARD");
  // Part 256 and kind 14 are the first values past the end. They read as version 0, which prints
  // as "NO ENTRY".
  EXPECT_EQ(loader_GetVersion(0, 256), 0);
  EXPECT_EQ(loader_GetVersion(14, 0), 0);
  EXPECT_STREQ(loader_GetPartsVersionString(out, 2, 256), "NO ENTRY");
}

TEST_F(Loader, VersionStrings) {
  installer_Init();
  struct Case {
    int version;
    const char* text;
  } cases[] = {{0, "NO ENTRY"}, {1, "STANDARD"}, {2, "ADD00"},         {5, "AB ADD03"},
               {7, "WXYZ ADD05"}, {104, "ADD10"}, {254, "LAST ADD25"}, {255, "ADD25"}};
  // From 2 on, the number shown is the version less 2, cut to its first two digits: 5 gives 03,
  // while 104 gives 102 and so 10. Versions 5, 7 and 254 also get the prefix listed for them in
  // the install information.
  for (const Case& c : cases) EXPECT_EQ(version(c.version), c.text) << c.version;
  // A part's own version.
  loader_GetInstallTable()[3 * 256 + 9] = 5;
  char out[LOADER_VERSION_STRING];
  EXPECT_STREQ(loader_GetPartsVersionString(out, 3, 9), "AB ADD03");
}

TEST_F(Loader, DamagedInstallInformationIsRefused) {
  struct Case {
    bool present;
    size_t size;
    int result;
    const char* line;
  } cases[] = {
      {false, 0, -1, "loader: file 60 is not on the disc"},
      {true, 7000, -1, "file: file 60 of 7000 bytes (8192 in whole sectors) does not fit 6144 bytes"},
      {true, 100, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string info;  // empty: no file 60
    if (c.present) {
      info = synthetic_install_info({{5, "AB"}});
      // The size either cuts the information to 100 bytes or extends it to 7000 with 'Q'. 7000
      // bytes take four sectors, 8192 bytes, more than the 6144 available; the 100-byte file is
      // read without complaint but yields no prefix.
      info.resize(c.size, 'Q');
    }
    open_disc({{SYNTH_INSTALL_INFO, info}});
    loader_Init(nullptr);
    LogCapture log;
    EXPECT_EQ(loader_LoadInstallInfo(), c.result);
    if (c.line) {
      // An ASSERT, because the next line indexes the list and must not run when it is empty.
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_EQ(log.lines()[0], c.line);
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
    // The parts are standard all the same, and no prefix was taken from a broken file.
    EXPECT_EQ(loader_GetVersion(13, 255), 1);
    EXPECT_EQ(version(5), "ADD03");
    EXPECT_EQ(loader_IsAsyncBusy(), 0);
  }
}

TEST_F(Loader, ModelLocations) {
  installer_Init();
  char path[64] = "untouched";
  EXPECT_EQ(loader_GetMmdLocation(path, PART_ID, 0, 14, 5, 0, 0), 0);
  EXPECT_EQ(loader_GetMmdLocation(path, PART_ID, 0, 1, 256, 0, 0), 0);
  EXPECT_EQ(loader_GetMmdLocation(path, PART_ID, 0, 1, 5, 0, 0), MODEL_FILE);
  EXPECT_EQ(loader_GetMmdLocation(path, PART_ID, 0, 1, 5, 2, 0), MODEL_FILE);
  // The file number is the ID byte plus 42399: byte 5 gives 42404, and a missing row gives 42398,
  // as an ID of -1 would.
  EXPECT_EQ(DF_MPART_ID2LsnID(1003), 42400 - 2);  // a row the core kind does not have
  // An added version: from the disc in the other modes, nowhere in mode 2.
  loader_GetInstallTable()[1 * 256 + 5] = 3;
  EXPECT_EQ(loader_GetMmdLocation(path, PART_ID, 0, 1, 5, 2, 0), -3);
  EXPECT_EQ(loader_GetMmdLocation(path, PART_ID, 0, 1, 5, 1, 0), MODEL_FILE);
  EXPECT_EQ(loader_GetMmdLocation(path, PART_ID, 0, 1, 5, 0, 0), MODEL_FILE);
  // Version 0, no entry, is treated in mode 2 like an added version: -3, not a disc file.
  loader_GetInstallTable()[1 * 256 + 5] = 0;
  EXPECT_EQ(loader_GetMmdLocation(path, PART_ID, 0, 1, 5, 2, 0), -3);

  // Menu kinds 10 and 11 share loader kind 10, so the later ones move down by one: 12 becomes 11
  // and 14 becomes 13. Menu kind 15 falls back to 0.
  const int menu_to_loader[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 13, 0};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(loader_ConvKindMenuToLoader(k), menu_to_loader[k]);
  EXPECT_EQ(loader_IsValidParts(0, 255), 1);
  EXPECT_EQ(loader_IsValidParts(0, 256), 0);
}

TEST_F(Loader, AsynchronousModelRead) {
  installer_Init();
  const int location = loader_GetMmdLocation(nullptr, PART_ID, 0, 1, 5, 0, 0);
  ASSERT_EQ(loader_ReadMmdAsync(g_buf, nullptr, location, BUF), 0);
  EXPECT_EQ(loader_IsAsyncBusy(), 1);
  EXPECT_EQ(run_async(), 0);
  EXPECT_EQ(loader_GetAsyncSize(), 3000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_buf), kModel.size()), kModel);
  // The disc is read in whole sectors, so 3000 bytes may touch 4096. The reported size is still
  // the true 3000.
  EXPECT_TRUE(untouched_from(4096));

  // With flag set the caller steps the disc request itself.
  std::memset(g_buf, 0xEE, BUF);
  ASSERT_EQ(loader_ReadMmdAsync(g_buf, nullptr, location, BUF), 0);
  // With flag 1 the loader only looks at the request, so any number of calls leaves it busy until
  // File_AsyncProc has run.
  for (int i = 0; i < 5; ++i) loader_AsyncProc(1);
  EXPECT_EQ(loader_IsAsyncBusy(), 1);
  File_AsyncProc();
  File_AsyncProc();
  // The two disc steps finish the request, but the loader stays busy until its own step notices
  // this.
  loader_AsyncProc(1);
  EXPECT_EQ(loader_IsAsyncBusy(), 0);
  EXPECT_EQ(loader_GetAsyncResult(), 0);
}

TEST_F(Loader, RefusedReadsEndWithAnError) {
  installer_Init();
  struct Case {
    int location;
    uint32_t capacity;
    int result;
    const char* line;
  } cases[] = {
      {MODEL_FILE, 2048, -1,
       "file: file 42404 of 3000 bytes (4096 in whole sectors) does not fit 2048 bytes"},
      {MODEL_FILE + 1, BUF, -1, "loader: file 42405 is not on the disc"},
      {-1, BUF, -1, "loader: no hard disk to read a part model from"},
      {-2, BUF, -1, "loader: no hard disk to read a part model from"},
      {-3, BUF, -2, "loader: part model is not on the disc and no console is linked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    LogCapture log;
    // The start call answers -1 for each refusal. The reason is in the async result, where only
    // location -3 gives -2.
    EXPECT_EQ(loader_ReadMmdAsync(g_buf, "/parts/x/001/", c.location, c.capacity), -1);
    EXPECT_EQ(loader_IsAsyncBusy(), 0);
    EXPECT_EQ(loader_GetAsyncResult(), c.result);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], c.line);
    // The size is checked before any data moves, so even the file that exists but does not fit
    // leaves the buffer alone.
    EXPECT_TRUE(untouched_from(0));
  }
}

TEST_F(Loader, MenuPartsCatalogue) {
  installer_Init();
  {
    LogCapture log;
    EXPECT_EQ(loader_ReadMenuPartsTableAsync(g_buf, 4096), -1);  // 5,000 bytes in 6,144
    EXPECT_EQ(loader_GetAsyncResult(), -1);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(untouched_from(0));
  }
  EXPECT_EQ(loader_ReadMenuPartsTableAsync(g_buf, LOADER_MENU_TABLE_MAX), 0);
  EXPECT_EQ(run_async(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_buf), kCatalogue.size()), kCatalogue);
  // With a drive said to be ready the catalogue would come from it: there is none.
  static int ready;
  loader_SetReadyHdd(&ready);
  LogCapture log;
  // The pointer refers to a zero, yet setting it is enough to send the read to the drive. The read
  // then fails at once, although the same file was read from the disc just before.
  EXPECT_EQ(loader_ReadMenuPartsTableAsync(g_buf, LOADER_MENU_TABLE_MAX), -1);
  EXPECT_EQ(loader_GetAsyncResult(), -1);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(Loader, FlagsAndPartsFileTables) {
  loader_Init(nullptr);
  EXPECT_EQ(loader_IsDisposeExtPartsFlag(), 0);
  loader_SetDisposeExtPartsFlag();
  EXPECT_EQ(loader_IsDisposeExtPartsFlag(), 1);
  loader_ClearDisposeExtPartsFlag();
  EXPECT_EQ(loader_IsDisposeExtPartsFlag(), 0);
  loader_SetHddErrorAsOutOfMenu();
  EXPECT_EQ(loader_IsOutOfMenuError(), 1);
  loader_ClearOutOfMenuError();
  EXPECT_EQ(loader_IsOutOfMenuError(), 0);
  loader_SetHddErrorAsOutOfMenu();
  // A fresh initialisation also clears a pending error, not only the explicit clear call.
  loader_Init(nullptr);
  EXPECT_EQ(loader_IsOutOfMenuError(), 0);

  const PartsFileAtrb* head = rki_GetPartsFileAtrbInfo(0);
  ASSERT_NE(head, nullptr);
  std::string names;
  int n = 0;
  // The table has no count; an entry without a name ends it.
  for (; head[n].name; ++n) names += std::string(head[n].name) + " ";
  EXPECT_EQ(names,
            "chd%03d.prm chd%03d.wsc ahd%03d_n.omd ahd%03d_f.omd ahd%03d_s.omd ahd%03d_e.md "
            "ahd%03d_e.tx hd%03d.tmx ");
  // Every loaded kind starts with its parameter file; the optional parts have none.
  const char* first[14] = {"chd%03d.prm", "cco%03d.prm", "car%03d.prm", "clg%03d.prm", "cbs%03d.prm",
                           "cfc%03d.prm", "cgn%03d.prm", "crd%03d.prm", "cin%03d.prm", "cex%03d.prm",
                           "cbk%03d.prm", "cwr%03d.prm", "cwl%03d.prm", nullptr};
  for (int kind = 0; kind < 14; ++kind) {
    const PartsFileAtrb* t = rki_GetPartsFileAtrbInfo(kind);
    ASSERT_NE(t, nullptr);
    if (!first[kind]) {
      // Kind 13 has a table that holds only the end entry, which differs from kinds outside 0 to
      // 13, where the table pointer itself is null.
      EXPECT_FALSE(t[0].name);
      continue;
    }
    EXPECT_STREQ(t[0].name.get(), first[kind]) << kind;
    EXPECT_EQ(t[0].code, 1);
    int n = 0;
    while (t[n].name) ++n;
    // Kind 0 has 8 files, kinds 1 to 3 have 6, kinds 5 to 7 have 1, and kinds 4 and 8 to 12 have
    // 5.
    EXPECT_EQ(n, kind == 0 ? 8 : kind <= 3 ? 6 : kind >= 5 && kind <= 7 ? 1 : 5) << kind;
  }
  EXPECT_EQ(rki_GetPartsFileAtrbInfo(14), nullptr);
  EXPECT_EQ(rki_GetPartsFileAtrbInfo(-1), nullptr);
}

TEST(Hdd, AnswersThatThereIsNoDrive) {
  // The read answers 0 although there is no drive, so the return value does not show that data
  // arrived.
  EXPECT_EQ(hdd_ReadFileAsync(nullptr, "/parts/mptable.dat", g_buf, 16), 0);
  EXPECT_EQ(hdd_Sync(nullptr), 0);
  EXPECT_EQ(hdd_IsBusy(), 0);
  // Starting from 77 shows that the call really stores the 0. A null pointer is accepted when the
  // value is not wanted.
  int value = 77;
  EXPECT_EQ(hdd_GetResult(&value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(hdd_GetResult(nullptr), 0);
  EXPECT_EQ(hdd_CheckFile("/parts/mptable.dat"), 0);
  EXPECT_EQ(hdd_CheckFile(std::string(1000, 'a').c_str()), 0);
  EXPECT_EQ(hdd_GetStatus(), -19);
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {};
  hdd_CopyMemory(b, a, 8);
  EXPECT_EQ(std::memcmp(a, b, 8), 0);
  // Only the first 4 bytes are cleared, so b[3] is 0 and b[4] keeps the 5 copied before.
  hdd_ZeroMemory(b, 4);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(b[4], 5);
  // Starting succeeds without a drive; its absence shows only in the next step, while the current
  // step stays 0.
  EXPECT_EQ(installer_Start(), 1);
  EXPECT_EQ(installer_GetCurStep(), 0);
  EXPECT_EQ(installer_GetNextStep(), INSTALLER_STEP_NO_HDD);
}

}  // namespace
