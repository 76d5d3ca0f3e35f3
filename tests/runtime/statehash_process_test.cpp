// The built program hashes its state once per vblank with the project's own fields file, and two
// runs of the same synthetic disc print the same lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"
#include "yrbo_synthetic_path.h"

namespace {

// Keeps the order of the text and drops the newlines; a line shorter than the prefix cannot match.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.compare(0, prefix.size(), prefix)) out.push_back(line);
  return out;
}

TEST(StateHashProcess, OneLinePerVblankAndTwoRunsAgree) {
  TempDir dir;
  const std::string image = build_synthetic_disc(dir.path());
  // The load line must echo this exact path, so the same string is passed in and searched for.
  const std::string fields = std::string(yrbo_test_source_dir()) + "/port/statehash/fields.txt";
  std::vector<std::string> runs[2];
  for (auto& lines : runs) {
    ProcResult r = run_process(YRBO_SYNTHETIC_PROGRAM_PATH, {"--headless", "--exit-after", "6"},
                               {{"YRBO_ISO", image}, {"YRBO_STATE_HASH", "1"}, {"YRBO_STATE_FIELDS", fields}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("statehash: ERROR"), std::string::npos) << r.err;
    // Warnings and cost lines share this prefix, so requiring exactly one line also fails the test
    // if either appears.
    std::vector<std::string> load = lines_starting(r.err, "statehash: ");
    ASSERT_EQ(load.size(), 1u) << r.err;
    // These counts describe fields.txt as a whole: adding or removing an area, pool or item there
    // means updating them here.
    EXPECT_EQ(load[0].rfind("statehash: 85 areas, 12 pools, 364 items, ", 0), 0u) << load[0];
    EXPECT_NE(load[0].find("(17 full-tier items / 370400 fields, full on) (" + fields + ")"), std::string::npos)
        << load[0];
    lines = lines_starting(r.err, "state vb ");
  }
  // Checked before indexing; the second run's length is covered by the final comparison.
  ASSERT_EQ(runs[0].size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    // Vblanks count from 1, so runs[0][0] must start with "state vb 1 fr 0 ov ".
    EXPECT_EQ(runs[0][i].rfind("state vb " + std::to_string(i + 1) + " fr 0 ov ", 0), 0u) << runs[0][i];
    // The spaces on both sides make the match a whole name: " play " is not found inside " player3
    // ".
    for (const char* area : {" player3 ", " gamedata3 ", " play ", " main ", " memm ", " draw ", " sortie ", " stage_world ", " cam5 ", " menu_objects ", " menu_memory ", " menu_pad "})
      EXPECT_NE(runs[0][i].find(area), std::string::npos) << runs[0][i];
  }
  // No hash value is pinned above, so this is what catches state that differs between runs.
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
