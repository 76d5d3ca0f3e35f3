// The end-to-end smoke run's replay: a version-3 file whose pad rows take the synthetic program
// from the title (Start, new game) through the top menu into the garage's test run, walk the
// mech in the sortie, leave the garage the test run returns to, and open the arena page, whose
// stand-in leaves the top menu; one sandbox event requests the ending on the way back.
#pragma once
#include <string>

class TempDir;

namespace smoke {

// Vertical blanks of the road, pinned from its output.
constexpr int kSortieFirstFrame = 0;  // the vblank of the test run's first frame (set below)

// An empty card folder for the replay's card header, made under dir; its path.
std::string card_folder(const TempDir& dir);
// The replay text for that card folder.
std::string replay_text(const std::string& card_dir);
// Both, written to dir/smoke.txt: the replay's path (the card folder's in *card_dir).
std::string write_replay(const TempDir& dir, std::string* card_dir);

}  // namespace smoke
