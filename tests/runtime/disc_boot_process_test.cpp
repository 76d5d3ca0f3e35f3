// The built programs booting synthetic discs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/process.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"
#include "yrbo_synthetic_path.h"

namespace {

// The tests compare this with the whole of stdout, so any extra text a refused run prints there
// fails them. Refusals belong on stderr.
const std::string kBanner = "Varkesh: Tolmirra - source port (Stage 0)\n";

// A private copy of the synthetic program under root/port/build, so that an ini file beside it
// touches no other test.
std::string install_program(const TempDir& root) {
  // The program lies three levels below the temp folder, and the root folder rule cuts three
  // levels, so the temp folder becomes the root and its game folder is the one searched.
  const std::string dir = root.mkdir("port/build");
  const std::string program = dir + "/yrbo";
  std::filesystem::copy_file(YRBO_SYNTHETIC_PROGRAM_PATH, program);
  return program;
}

// Sets no --exit-after, so it suits boots that end in a refusal. An empty iso_env still defines
// YRBO_ISO, but the boot treats an empty value as unset and goes on to the ini file.
ProcResult run(const std::string& program, const std::string& iso_env) {
  return run_process(program, {"--headless"}, {{"YRBO_ISO", iso_env}});
}

TEST(DiscBoot, RefusalsEndWithTheirCodeAndMessage) {
  TempDir tmp;
  struct Case {
    DiscFault fault;
    int code;
    std::string first_line;
  } cases[] = {
      {DiscFault::other_release, 3,
       std::string("yrbo: This disc is XXXX_999.99; only ") + synthetic_release_text +
           " is supported.\n"},
      {DiscFault::changed_overlay, 4,
       "yrbo: Modified or unknown version of the game (\\OLMENU.BIN;1 sha1 "},
      {DiscFault::missing_required, 4,
       "yrbo: The disc image is incomplete (\\ADS\\ADS0008.ADX;1 is missing)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    TempDir dir;
    SyntheticDiscOptions o;
    o.fault = c.fault;
    const std::string image = build_synthetic_disc(dir.path(), o);
    ProcResult r = run(YRBO_SYNTHETIC_PROGRAM_PATH, image);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, kBanner);
    // rfind with position 0 can match at the start alone, so this is a prefix test. The overlay
    // case needs it, because its expected text stops just before the computed digest.
    EXPECT_EQ(r.err.rfind(c.first_line, 0), 0u) << r.err;
    // The leading newline proves that the path stands on a line of its own after the message.
    EXPECT_NE(r.err.find("\n  disc image: " + image + "\n"), std::string::npos) << r.err;
  }
  ProcResult none = run(YRBO_SYNTHETIC_PROGRAM_PATH, tmp.file("none.iso"));
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(
      none.err,
      "yrbo: No disc image is set or it cannot be opened: set your disc image with YRBO_ISO, disc.path in yrbo.ini or the game/ folder.\n"
      "  disc image: " +
          tmp.file("none.iso") + "\n");
}

// The disc is built without a fault, yet this program knows another release than the synthetic
// one, so it must end with 4 and say why.
TEST(DiscBoot, SupportedProgramRefusesTheSyntheticDiscForWantOfDigests) {
  TempDir dir;
  const std::string image = build_synthetic_disc(dir.path());
  ProcResult r = run(yrbo_test_program_path(), image);
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_NE(
      r.err.find(
          "only the USA release (PQRT-60418) is supported. This build carries no SHA-1 digests"),
      std::string::npos)
      << r.err;
}

TEST(DiscBoot, FolderSourcePassesTheCheck) {
  TempDir dir;
  SyntheticDiscOptions o;
  o.folder = true;
  const std::string folder = build_synthetic_disc(dir.path(), o);
  // Unlike run(), this limits the run to one vblank, because a disc that passes the check would
  // not end it.
  ProcResult r =
      run_process(YRBO_SYNTHETIC_PROGRAM_PATH, {"--headless", "--exit-after", "1"}, {{"YRBO_ISO", folder}});
  EXPECT_NE(r.err.find("yrbo: folder source " + folder + " (virtual LSNs)\n"), std::string::npos)
      << r.err;
  // The data tables come next and fill from the disc: the run goes on to its last vblank.
  EXPECT_EQ(r.err.find("yrbo: data table"), std::string::npos) << r.err;
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST(DiscBoot, ImagePathFromEnvironmentIniOrGameFolder) {
  TempDir root;
  const std::string program = install_program(root);
  SyntheticDiscOptions o;
  // The fault makes the exit code tell the cases apart: 3 means the image was found and read, 2
  // that it could not be opened.
  o.fault = DiscFault::other_release;
  const std::string image = build_synthetic_disc(root.mkdir("images"), o);

  // No ini, no YRBO_ISO: any .iso in the game folder.
  std::filesystem::create_directories(root.file("game"));
  std::filesystem::copy_file(image, root.file("game/mine.iso"));
  ProcResult r = run(program, "");
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.err.find("disc image: " + root.file("game/mine.iso")), std::string::npos) << r.err;

  // The ini beside the program, relative to its folder.
  root.write("port/build/yrbo.ini", "[disc]\npath = ..\\..\\images\\disc.iso\n");
  // game/mine.iso is still there, so this also shows that disc.path goes before the game folder.
  r = run(program, "");
  EXPECT_EQ(r.code, 3) << r.err;
  // Backslashes become slashes and the path is joined as text: the two ".." steps stay in the
  // message and lead from port/build back to the root.
  EXPECT_NE(r.err.find("disc image: " + root.file("port/build/../../images/disc.iso")),
            std::string::npos)
      << r.err;

  // YRBO_ISO wins over disc.path.
  r = run(program, root.file("elsewhere.iso"));
  // The file does not exist, and the result is 2 rather than the 3 of the ini's image: a bad
  // YRBO_ISO does not fall back to the next source.
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("disc image: " + root.file("elsewhere.iso")), std::string::npos) << r.err;
}

}  // namespace
