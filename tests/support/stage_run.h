// The synthetic stage the stage run plays end to end: the default stage's floor, walls and
// object with camera points, an ambient voice and an event that ends the mission later.
#pragma once
#include "tests/support/synthetic_numbered.h"
#include "tests/support/synthetic_stage.h"

namespace stgfix {

// Frame of the event's timeline that ends the mission.
constexpr int kStageRunEnd = 300;

Stage stage_run_stage();
// Its numbered files as stage n with variant bytes b4-b6 (see files()), the stage array holding
// the ambient voice's sound record.
NumberedFiles stage_run_files(int n = 0, uint8_t b4 = 0, uint8_t b5 = 0, uint8_t b6 = 0);

}  // namespace stgfix
