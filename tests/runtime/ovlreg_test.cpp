// Overlay registry: snapshots, restores, the current overlay and the section markers.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/boot/elfdata.h"
#include "runtime/disc/disc.h"
#include "runtime/log/log.h"
#include "src/menu/comdata.h"
#include "tests/support/tempdir.h"

// Globals of the sortie overlay as game code declares them.
YRBO_OVL_DATA(OLSORTIE) int32_t g_test_sortie_value = 1234;
YRBO_OVL_ZERO(OLSORTIE) int32_t g_test_sortie_zero[4];

namespace {

std::string g_log;
// Messages longer than 299 characters are cut by vsnprintf and still end in a null. The added
// newline marks where one message stops, so g_log can be compared as one string.
void capture_log(const char* format, va_list args) {
  char line[300];
  std::vsnprintf(line, sizeof line, format, args);
  g_log += line;
  g_log += '\n';
}

// Routes the log into g_log for the life of the object. The destructor installs nullptr, not the
// previous sink, so captures do not nest.
struct LogCapture {
  LogCapture() {
    g_log.clear();
    plat_set_log(capture_log);
  }
  ~LogCapture() { plat_set_log(nullptr); }
};

// Two overlays over plain arrays: data then zero range each.
struct Fake {
  uint8_t menu_data[16], menu_zero[8], sortie_data[4], sortie_zero[12];
  // The rows point into this object's own arrays, so a copied Fake would still describe the
  // original's memory.
  SpOverlay rows[2];
  Fake() {
    for (int i = 0; i < 16; ++i) menu_data[i] = static_cast<uint8_t>(i + 1);
    std::memset(menu_zero, 0, sizeof menu_zero);
    std::memcpy(sortie_data, "SORT", 4);
    std::memset(sortie_zero, 0, sizeof sortie_zero);
    rows[0] = {"OLMENU", menu_data, menu_data + 16, menu_zero, menu_zero + 8};
    rows[1] = {"OLSORTIE", sortie_data, sortie_data + 4, sortie_zero, sortie_zero + 12};
  }
  // Drops the registration while the arrays still exist, so a later restore cannot reach a dead
  // stack object.
  ~Fake() { ovl_reset(); }
};

}  // namespace

TEST(Overlays, RestoreBringsBackTheSnapshotAndClearsTheZeroRange) {
  Fake f;
  // The snapshot is of the bytes as they stand here. Registering does not make an overlay current.
  ASSERT_EQ(ovl_init(f.rows, 2), 0);
  EXPECT_EQ(ovl_current(), nullptr);
  EXPECT_EQ(ovl_verify("OLSORTIE"), 1);

  // A sortie changes its globals; the menu's change too.
  std::memcpy(f.sortie_data, "XXXX", 4);
  f.sortie_zero[5] = 9;
  f.menu_data[0] = 99;
  f.menu_zero[0] = 1;
  EXPECT_EQ(ovl_verify("OLSORTIE"), 0);

  EXPECT_EQ(ovl_restore_path("cdrom0:\\OLSORTIE.BIN;1"), 1);
  EXPECT_STREQ(ovl_current(), "OLSORTIE");
  EXPECT_EQ(std::memcmp(f.sortie_data, "SORT", 4), 0);
  EXPECT_EQ(f.sortie_zero[5], 0);
  EXPECT_EQ(ovl_verify("OLSORTIE"), 1);
  EXPECT_EQ(f.menu_data[0], 99);  // the other overlay is untouched
  EXPECT_EQ(f.menu_zero[0], 1);

  EXPECT_EQ(ovl_restore("olmenu"), 1);
  EXPECT_STREQ(ovl_current(), "OLMENU");
  EXPECT_EQ(f.menu_data[0], 1);
  EXPECT_EQ(f.menu_zero[0], 0);
}

TEST(Overlays, PathsNameTheOverlay) {
  Fake f;
  ASSERT_EQ(ovl_init(f.rows, 2), 0);
  LogCapture log;
  struct Case {
    const char* path;
    int rc;
    const char* current;
  } cases[] = {
      {"cdrom0:\\olmenu.bin;1", 1, "OLMENU"},
      {"cdrom0:/x/OLSORTIE", 1, "OLSORTIE"},
      {"OLMENU;1", 1, "OLMENU"},
      {"host0:OLSORTIE.BIN", 1, "OLSORTIE"},
      {"cdrom0:\\OLBATTLE.BIN;1", 0, "OLSORTIE"},
      {"cdrom0:\\", 0, "OLSORTIE"},
  };
  // The rows run in order on one registry: the two failing paths expect OLSORTIE because the row
  // before them left it current, and a failed lookup keeps it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ovl_restore_path(c.path), c.rc);
    EXPECT_STREQ(ovl_current(), c.current);
  }
  EXPECT_EQ(g_log,
            "ovlreg: no registered overlay for cdrom0:\\OLBATTLE.BIN;1\n"
            "ovlreg: no registered overlay for cdrom0:\\\n");
  const std::string before = g_log;
  EXPECT_EQ(ovl_restore("OLBATTLE"), 0);  // by name: no line
  EXPECT_EQ(g_log, before);
}

TEST(Overlays, SizesVerifyAndRegistrationLimits) {
  Fake f;
  ASSERT_EQ(ovl_init(f.rows, 2), 0);
  uint32_t data = 0, zero = 0;
  EXPECT_EQ(ovl_sizes("olsortie", &data, &zero), 1);
  EXPECT_EQ(data, 4u);
  EXPECT_EQ(zero, 12u);
  EXPECT_EQ(ovl_sizes("NONE", &data, &zero), 0);
  EXPECT_EQ(ovl_verify("NONE"), 0);

  // More than eight overlays: refused.
  SpOverlay many[9];
  for (auto& o : many) o = f.rows[0];
  // Nine rows fail as a whole and the earlier registration goes too: OLMENU, known a moment ago,
  // is not found on the next line.
  EXPECT_EQ(ovl_init(many, 9), -1);
  EXPECT_EQ(ovl_sizes("OLMENU", &data, &zero), 0);

  // A reversed range fails; the overlays before it stay registered.
  SpOverlay bad[2] = {f.rows[0], f.rows[1]};
  // The zero range now starts one byte after its end, a length of -1. Row 0 is still good, so -1
  // from ovl_init does not mean the registry is empty.
  bad[1].zero_end = f.sortie_zero;
  bad[1].zero_start = f.sortie_zero + 1;
  EXPECT_EQ(ovl_init(bad, 2), -1);
  EXPECT_EQ(ovl_sizes("OLMENU", &data, &zero), 1);
  EXPECT_EQ(ovl_sizes("OLSORTIE", &data, &zero), 0);

  // Empty ranges are fine.
  SpOverlay empty = {"EMPTY", f.menu_data, f.menu_data, f.menu_zero, f.menu_zero};
  EXPECT_EQ(ovl_init(&empty, 1), 0);
  EXPECT_EQ(ovl_restore("EMPTY"), 1);
  EXPECT_EQ(ovl_verify("EMPTY"), 1);
}

TEST(Overlays, GlobalsDeclaredForAnOverlayLieBetweenItsMarkers) {
  ASSERT_EQ(sp_overlay_count, 2);
  const SpOverlay& sortie = sp_overlays[1];
  ASSERT_STREQ(sortie.name, "OLSORTIE");
  // Half-open check: the object's end, p + n, may equal the end marker but not pass it.
  auto inside = [](const void* p, size_t n, void* start, void* end) {
    return static_cast<const uint8_t*>(p) >= static_cast<uint8_t*>(start) &&
           static_cast<const uint8_t*>(p) + n <= static_cast<uint8_t*>(end);
  };
  EXPECT_TRUE(inside(&g_test_sortie_value, 4, sortie.data_start, sortie.data_end));
  EXPECT_TRUE(inside(g_test_sortie_zero, sizeof g_test_sortie_zero, sortie.zero_start, sortie.zero_end));
  EXPECT_TRUE(inside(ComData, sizeof ComData, sp_overlays[0].data_start, sp_overlays[0].data_end));

  // Set before ovl_init so the snapshot holds 5. The later 6 must survive the sortie restore and
  // give way to 5 on the menu restore.
  ComData[0][0] = 5;
  ASSERT_EQ(ovl_init(sp_overlays, sp_overlay_count), 0);
  g_test_sortie_value = -1;
  g_test_sortie_zero[3] = 7;
  ComData[0][0] = 6;
  EXPECT_EQ(ovl_restore_path("cdrom0:\\OLSORTIE.BIN;1"), 1);
  EXPECT_EQ(g_test_sortie_value, 1234);
  EXPECT_EQ(g_test_sortie_zero[3], 0);
  EXPECT_EQ(ComData[0][0], 6);
  EXPECT_EQ(ovl_restore("OLMENU"), 1);
  EXPECT_EQ(ComData[0][0], 5);
  // ComData is a program global, not part of a Fake, so the test clears its own mark and resets
  // the registry by hand.
  ComData[0][0] = 0;
  ovl_reset();
}

// disc_line is a plain function with no room for state, so it finds its vector here. It does not
// check for null: the pointer must be set before the sink is installed and cleared after the sink
// is removed.
std::vector<std::string>* g_disc_lines = nullptr;
void disc_line(const char* line) { g_disc_lines->push_back(line); }

TEST(Overlays, OverlayLoadReadsTheFileThenRestores) {
  TempDir dir;
  dir.write("disc/OLMENU.BIN", std::string(5000, 'M'));
  dir.write("disc/OLSORTIE.BIN", "");
  ASSERT_EQ(disc_open(dir.file("disc").c_str()), 0);
  Fake f;
  ASSERT_EQ(ovl_init(f.rows, 2), 0);
  // Damaged after the snapshot, so the 4 found at the end proves a restore. Had the file's bytes
  // been copied over the array, it would be 'M'.
  f.menu_data[3] = 0;
  LogCapture log;
  struct Case {
    const char* path;
    int rc;
    const char* current;
  } cases[] = {
      {"cdrom0:\\OLSORTIE.BIN;1", 0, nullptr},  // empty file: nothing read, nothing restored
      {"cdrom0:\\OLMENU.BIN;1", 1, "OLMENU"},
      {"cdrom0:\\OLBATTLE.BIN;1", 0, "OLMENU"},  // not on the disc
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Overlay_Load(c.path), c.rc);
    if (c.current) {
      EXPECT_STREQ(ovl_current(), c.current);
    } else {
      EXPECT_EQ(ovl_current(), nullptr);
    }
  }
  EXPECT_EQ(f.menu_data[3], 4);
  // Loading OLBATTLE.BIN stops before the registry lookup, since ovl_restore_path on that path
  // would have logged a line.
  EXPECT_EQ(g_log.find("ovlreg:"), std::string::npos) << g_log;
  // The read goes into a host buffer: the disc trace names no address (a heap address would make
  // two runs' traces differ).
  std::vector<std::string> lines;
  g_disc_lines = &lines;
  disc_trace_set_sink(disc_line);
  EXPECT_EQ(Overlay_Load("cdrom0:\\OLMENU.BIN;1"), 1);
  disc_trace_set_sink(nullptr);
  g_disc_lines = nullptr;
  bool read = false;
  for (const std::string& l : lines) read |= l.find(" 00000000 5000 -> 5000 ") != std::string::npos;
  EXPECT_TRUE(read) << ::testing::PrintToString(lines);
  disc_close();
}
