// scripts/demo's command line for the program, in a checkout of stand-ins: its set-up and build
// do nothing, the disc tool prints its lines (road length 123) and the program prints its
// arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::string stand_in(const TempDir& root, const std::string& rel, const std::string& body) {
  const std::string path = root.write(rel, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(DemoScript, HeadlessRunStopsAtTheRoadsEndUnlessTold) {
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
  const std::string note = "demo: headless: stopping at the road's end, vblank 123 (--exit-after N for another)\n";
  struct Case {
    std::vector<std::string> args;
    std::string program_args;  // one a line
    bool noted;
  } cases[] = {
      {{"--headless", "--fast"}, "--replay\n" + replay + "\n--headless\n--fast\n--exit-after\n123\n", true},
      {{"--headless", "--fast", "--exit-after", "9000"},
       "--replay\n" + replay + "\n--headless\n--fast\n--exit-after\n9000\n", false},
      {{"--fast"}, "--replay\n" + replay + "\n--fast\n", false},
      {{"--live"}, "\n", false},  // printf with no arguments prints one empty line
      {{"--headless", "--replay", "mine.replay"}, "--headless\n--replay\nmine.replay\n--exit-after\n123\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " ... (" + std::to_string(c.args.size()) + " arguments)");
    const ProcResult r = run_process(demo, c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.program_args);
    EXPECT_EQ(r.err, c.noted ? note : "");
  }
}

}  // namespace
