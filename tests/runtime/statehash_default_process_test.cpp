// The synthetic program finds the project's state-hash fields file by itself, as a hand run
// (scripts/demo) needs it: no YRBO_STATE_FIELDS, and the run hashes its state.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"
#include "yrbo_synthetic_path.h"

namespace {

TEST(StateHashProcess, SyntheticProgramFindsTheFieldsFileWithoutBeingTold) {
  TempDir dir;
  const std::string image = build_synthetic_disc(dir.path());
  ProcResult r = run_process(YRBO_SYNTHETIC_PROGRAM_PATH, {"--headless", "--fast", "--exit-after", "2"},
                             {{"YRBO_ISO", image}, {"YRBO_STATE_HASH", "1"}, {"YRBO_STATE_FIELDS", ""}});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("statehash: ERROR"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("full on) (" + std::string(yrbo_test_binary_dir()) + "/synthetic/port/build/../statehash/fields.txt)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\nstate vb 2 fr 0 "), std::string::npos) << r.err;
}

}  // namespace
