// The menu loop driven one frame at a time: a fixture that opens a synthetic disc holding the
// menu data files (any of them replaced by the test), resets and boots the menu on the game's
// general arena, and runs menu frames with the flips counted instead of paced, the menu pads set
// from a script, and the sound calls recorded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "tests/support/game_env.h"

class MenuDriverTest : public GameKernelTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens the disc with `changed` menu files (an empty text removes the file), then resets the
  // menu and runs its boot (the data reading and the first screen).
  void boot(const NumberedFiles& changed = {});
  // One menu frame (steps 1-17) with these pads (none: all released); its result.
  int frame(const stMPad* pads = nullptr);
  // Frames until the loop would leave (at most `limit`); the number run.
  int frames_until_empty(int limit);
  // The screen the menu manager built first, kept as it is (never played again), so that a test
  // runs frames without the menu moving on; null when there is none.
  stMobj* hold_first_screen();

 public:
  // Flips asked for: of the menu frames and of the data reading.
  int flips_ = 0;
  int read_flips_ = 0;
  // Sound numbers: Voice_Call's sound, and "bgm set N" / "bgm remove" / "se set" / "se remove".
  std::vector<int> voices_;
  std::vector<std::string> sound_log_;
  // The movie paths asked for and their mode words.
  std::vector<std::string> movies_;
  std::vector<std::vector<int>> movie_modes_;
};
