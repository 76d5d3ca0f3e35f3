// The built program ending in order: on a terminate request in the middle of a run, and with
// code 5 when the data tables cannot be set up from the disc.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>

#include "tests/support/process.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "yrbo_synthetic_path.h"

namespace {

TEST(StopProcess, TerminateRequestStopsInOrderWithTracesFlushedAndTheSummary) {
  TempDir dir;
  const std::string image = build_synthetic_disc(dir.path());
  // Nine pad changes in the first vblanks, one more at vblank 30, then a run without end.
  std::string rows = "#yrbo-replay 2\n";
  for (int vb = 1; vb <= 9; ++vb) rows += std::to_string(vb) + " 000" + std::to_string(vb) + " 80 80 80 80\n";
  rows += "30 0030 80 80 80 80\n";
  const std::string replay = dir.write("in.txt", rows);
  const std::string trace = dir.file("pad.txt"), record = dir.file("rec.txt");
  // The recorder flushes each row: its row of vblank 30 shows that the run got that far.
  ProcResult r = run_process_signal(
      YRBO_SYNTHETIC_PROGRAM_PATH, {"--headless", "--fast", "--replay", replay, "--record", record},
      {{"YRBO_ISO", image}, {"YRBO_PAD_TRACE", trace}},
      [&] { return read_file_bytes(record).find("\n30 0030 ") != std::string::npos; }, SIGTERM);
  EXPECT_EQ(r.code, 143) << r.err;
  const size_t at = r.err.find("yrbo: SIGTERM at vblank ");
  ASSERT_NE(at, std::string::npos) << r.err;
  unsigned stopped = 0;
  std::istringstream(r.err.substr(at + 24)) >> stopped;
  EXPECT_GE(stopped, 30u);
  // The render-queue summary of the orderly stop.
  EXPECT_NE(r.out.find("\nrq: " + std::to_string(stopped) + " frames"), std::string::npos) << r.out;
  // Every pad change reached the trace file, and its last line is whole.
  const std::string lines = read_file_bytes(trace);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), '\n');
  for (int vb = 1; vb <= 9; ++vb)
    EXPECT_NE(lines.find(std::to_string(vb) + " L1 000" + std::to_string(vb) + " 80 80 80 80\n"), std::string::npos)
        << lines;
  EXPECT_NE(lines.find("30 L1 0030 80 80 80 80\n"), std::string::npos) << lines;
}

TEST(StopProcess, DataTableThatDoesNotMatchTheDiscEndsWithCode5) {
  // A record that accepts a menu overlay whose first table row differs from the table data: the
  // boot passes the identity check and stops at the table check.
  TempDir dir;
  SyntheticDiscOptions o;
  o.extra["OLMENU.BIN;1"] = synthetic_overlay_bad_table();
  const std::string image = build_synthetic_disc(dir.path(), o);
  ProcResult r = run_process(YRBO_SYNTHETIC_PROGRAM_PATH, {"--headless", "--fast", "--exit-after", "5"},
                             {{"YRBO_ISO", image}, {"YRBO_SYNTHETIC_FAULT", "table"}});
  EXPECT_EQ(r.code, 5) << r.err;
  EXPECT_EQ(r.err.rfind("yrbo: data table ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(": crc "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("video:"), std::string::npos) << r.err;  // nothing ran
}

}  // namespace
