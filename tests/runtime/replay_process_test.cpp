// The built program replaying and recording pad rows on the synthetic disc, headless.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "yrbo_synthetic_path.h"

namespace {

// The disc image travels in the environment, not on the command line, and --headless always
// precedes the caller's arguments.
ProcResult run(const std::string& image, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--headless"};
  all.insert(all.end(), args.begin(), args.end());
  return run_process(YRBO_SYNTHETIC_PROGRAM_PATH, all, {{"YRBO_ISO", image}});
}

TEST(ReplayProcess, ReplayedButtonsReachTheRecordingAndAnExistingFileStays) {
  TempDir dir;
  const std::string image = build_synthetic_disc(dir.path());
  // Five rows, but the log below counts 4: the p2 row is not a pad-1 line.
  const std::string replay = dir.write("in.txt",
                                       "#yrbo-replay 2\n"
                                       "#yrbo-sim 1 video.culling=original game.unlock_parts=1 game.versus_garage=0 "
                                       "versus.all_maps=0 versus.quick=0\n"
                                       "0 0000 80 80 80 80\n"
                                       "5 0040 80 80 80 80\n"
                                       "9 0840 ff 80 80 80\n"
                                       "p2 7 1 8000 80 00 80 80\n"
                                       "12 0000 80 80 80 80\n");
  const std::string kept = "an earlier recording\n";
  dir.write("out.txt", kept);

  // Stopping at 20 leaves room for the last row at 12 to be played and recorded.
  ProcResult r = run(image, {"--replay", replay, "--record", dir.file("out.txt"), "--exit-after", "20"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("replay: " + replay + ", 4 pad-1 lines\n"), std::string::npos) << r.err;
  // The taken name gets -2 before its extension, and the log names the file really written.
  EXPECT_NE(r.err.find("recording input to " + dir.file("out-2.txt") + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file_bytes(dir.file("out.txt")), kept);
  // The recorder writes the replayed pads from the first vblank on, a row per change.
  EXPECT_EQ(read_file_bytes(dir.file("out-2.txt")),
            "#yrbo-replay 2\n"
            "#yrbo-sim 1 video.culling=original game.unlock_parts=1 game.versus_garage=0 versus.all_maps=0 "
            "versus.quick=0\n"
            "1 0000 80 80 80 80\n"
            "5 0040 80 80 80 80\n"
            "p2 7 1 8000 80 00 80 80\n"
            "9 0840 ff 80 80 80\n"
            "12 0000 80 80 80 80\n");
}

TEST(ReplayProcess, RefusedAndMissingReplays) {
  TempDir dir;
  const std::string image = build_synthetic_disc(dir.path());
  const std::string old = dir.write("v1.txt", "#yrbo-replay 1\n0 0000 80 80 80 80\n");
  ProcResult r = run(image, {"--replay", old, "--exit-after", "3"});
  // A replay in the wrong format makes the program exit with code 2 and name the file on stderr.
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("video: replay " + old + " is not in the 2-pad format v2"), std::string::npos) << r.err;

  // A missing file is only reported: the run goes on to its --exit-after limit and ends with code
  // 0, unlike the refused version above.
  r = run(image, {"--replay", dir.file("absent.txt"), "--exit-after", "3"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("video: cannot open replay " + dir.file("absent.txt") + "\n"), std::string::npos) << r.err;
}

}  // namespace
