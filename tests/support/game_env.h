// A fixture for the game kernel's boot pieces: the EE kernel with a ticking vblank, the game's
// memory, system data, now-loading and IOP state at their start, and a synthetic disc with the
// boot road's files open behind the numbered-file tables.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "tests/support/synthetic_numbered.h"
#include "tests/support/tempdir.h"

class GameKernelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens a fresh disc: the default boot files with `changed` in place of theirs, and `extra`
  // files by path; lays out the menu regions.
  void open_game_disc(const NumberedFiles& changed = {}, const std::map<std::string, std::string>& extra = {});
  TempDir tmp_;

 private:
  int n_ = 0;
  uint32_t csr_ = 0;
};
