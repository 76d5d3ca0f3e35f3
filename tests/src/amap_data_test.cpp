// The area map's data file: read whole into its buffer when it fits, refused when it does not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/main/amap.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"

namespace {

using AreaMapData = GameKernelTest;

TEST_F(AreaMapData, File21FillsItsBufferOnlyWhenItFits) {
  const std::string fits(AMAP_DATA_BYTES, 'a');
  open_game_disc({{AMAP_DATA_FILE, fits}});
  {
    LogCapture log;
    DF_AMAP_ReadData();
    EXPECT_TRUE(log.lines().empty());
  }
  EXPECT_EQ(std::memcmp(DF_AMAP_GetData(), fits.data(), fits.size()), 0);

  open_game_disc({{AMAP_DATA_FILE, std::string(AMAP_DATA_BYTES + 1, 'b')}});
  LogCapture log;
  DF_AMAP_ReadData();
  EXPECT_EQ(log.starting("file: file 21 ").size(), 1u);
  EXPECT_EQ(DF_AMAP_GetData()[0], 'a');  // the buffer keeps what it held
  EXPECT_EQ(DF_AMAP_GetData()[AMAP_DATA_BYTES - 1], 'a');
}

}  // namespace
