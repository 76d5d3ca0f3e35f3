// The test-only program boots a synthetic disc through the data tables and overlay snapshots
// and runs on to its last vblank.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "yrbo_synthetic_path.h"

TEST(ElfDataBoot, SyntheticDiscBootsPastTheDataTables) {
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "image");
    TempDir dir;
    SyntheticDiscOptions o;
    o.folder = folder;
    const std::string disc = build_synthetic_disc(dir.path(), o);
    const ProcResult r = run_process(YRBO_SYNTHETIC_PROGRAM_PATH, {"--headless", "--exit-after", "1"},
                                     {{"YRBO_ISO", disc}});
    EXPECT_EQ(r.err.find("yrbo: data table"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("overlay globals snapshot failed"), std::string::npos) << r.err;
    EXPECT_EQ(r.code, 0) << r.err;
  }
}
