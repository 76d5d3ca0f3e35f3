// scripts/demo's command line for the program, in a checkout of stand-ins: its set-up and build
// do nothing, the disc tool prints its lines (road length 123) and the program prints its
// arguments. And the road's replay itself, as the disc tool writes it, played by the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/smoke_replay.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"
#include "yrbo_synthetic_path.h"

namespace {

namespace fs = std::filesystem;

std::string stand_in(const TempDir& root, const std::string& rel, const std::string& body) {
  const std::string path = root.write(rel, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(DemoScript, HeadlessRunStopsAtTheEndOfItsReplayUnlessTold) {
  TempDir root;
  root.mkdir("scripts");
  root.mkdir("build/run/synthetic/port/build");
  const std::string demo = root.file("scripts/demo");
  fs::copy_file(std::string(yrbo_test_source_dir()) + "/scripts/demo", demo);
  fs::permissions(demo, fs::perms::owner_all);
  stand_in(root, "scripts/setup", "exit 0\n");
  stand_in(root, "scripts/build", "exit 0\n");
  stand_in(root, "build/run/yrbo_synthetic_disc",
           "printf '%s\\n' \"$1/disc\" \"replay $1/road.replay\" \"card $1/card\" 'sortie 40' 'road 123'\n");
  stand_in(root, "build/run/synthetic/port/build/yrbo", "printf '%s\\n' \"$@\"\n");
  const std::string replay = root.file("build/run/demo/road.replay");
  // A replay of one's own ends after its last row or event, whatever their order: pad 2's row here.
  const std::string mine = root.write("mine.replay", "#yrbo-replay 3\n#yrbo-sbx 1 script=t\n0 0000 80 80 80 80\n"
                                                     "250 0040 80 80 80 80\np2 260 1 0000 80 80 80 80\n"
                                                     "x 255 poke u8 a 0x1\n256 0000 80 80 80 80\n");
  auto note = [](const std::string& what, int vblank) {
    return "demo: headless: stopping at " + what + ", vblank " + std::to_string(vblank) +
           " (--exit-after N for another)\n";
  };
  const std::string road = note("the road's end", 123);
  struct Case {
    std::vector<std::string> args;
    std::string program_args;  // one a line
    std::string err;
  } cases[] = {
      {{"--headless", "--fast"}, "--replay\n" + replay + "\n--headless\n--fast\n--exit-after\n123\n", road},
      {{"--headless", "--fast", "--exit-after", "9000"},
       "--replay\n" + replay + "\n--headless\n--fast\n--exit-after\n9000\n", ""},
      // The program would ignore "--exit-after=40": the script hands it on as two arguments.
      {{"--headless", "--exit-after=40"}, "--replay\n" + replay + "\n--headless\n--exit-after\n40\n", ""},
      {{"--fast"}, "--replay\n" + replay + "\n--fast\n", ""},
      {{"--live"}, "\n", ""},  // printf with no arguments prints one empty line
      {{"--headless", "--replay", mine}, "--headless\n--replay\n" + mine + "\n--exit-after\n261\n",
       note("the replay's end", 261)},
      {{"--replay", mine, "--headless", "--exit-after=5"}, "--replay\n" + mine + "\n--headless\n--exit-after\n5\n", ""},
      // A replay the script cannot read (the program then says so and runs without it).
      {{"--headless", "--replay", "none.replay"}, "--headless\n--replay\nnone.replay\n--exit-after\n123\n", road},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE("scripts/demo" + line);
    const ProcResult r = run_process(demo, c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.program_args);
    EXPECT_EQ(r.err, c.err);
  }
}

// The road's replay carries the digest of its (absent) script lines: the sandbox takes it without
// the warning meant for an edited file.
TEST(DemoScript, TheRoadsReplayIsNotTakenForAnEditedOne) {
  TempDir dir;
  const std::string image = build_synthetic_disc(dir.path());
  const SmokeReplay road = smoke_replay(dir);
  const ProcResult r =
      run_process(YRBO_SYNTHETIC_PROGRAM_PATH, {"--headless", "--fast", "--exit-after", "2", "--replay", road.path},
                  {{"YRBO_ISO", image}, {"YRBO_MEMCARD", road.card}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("sandbox: SANDBOX replay " + road.path), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("differs from the header's"), std::string::npos) << r.err;
}

}  // namespace
