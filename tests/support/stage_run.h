// The synthetic stage the stage run plays end to end: the default stage's floor, walls and
// object with a ramp, camera points, an ambient voice, two marker lights, a turning and a
// texture-scroll gimmick, a door, an elevator, three destructible objects (the second set off by
// the first and starting a script that changes the stage from day to dusk, the third broken by the
// mech touching it) and an event that shows a message and ends the mission later. The player's
// mech is the armed biped of tests/support/pilot_mech.h.
#pragma once
#include "tests/support/synthetic_numbered.h"
#include "tests/support/synthetic_stage.h"

namespace stgfix {

// Frame of the event's timeline that ends the mission.
constexpr int kStageRunEnd = 300;
// Frame of the event's timeline that shows communication message kStageRunMessage.
constexpr int kStageRunMessageFrame = 60;
constexpr int kStageRunMessage = 3;
// The script the second destructible starts when it breaks, and the condition it changes to.
constexpr int kStageRunScript = 1000;
constexpr int kStageRunCondition = 1;
// Frames after the first destructible breaks before it sets off the second.
constexpr int kStageRunChainDelay = 150;
// Door type of the stage's door in the door table of the stage run's system data file.
constexpr int kStageRunDoorType = 1;

// The index of each model in its array.
enum StageRunObj { kRunBox, kRunTurner, kRunScroller, kRunDoor, kRunElevator };
enum StageRunDobj { kRunFirstDestructible, kRunSecondDestructible, kRunLungeTarget };
// Where the third destructible stands (x, z), its model id and its slot in the destroyed-object
// memory.
constexpr float kStageRunLungeTarget[2] = {-9.8f, 11.6f};
constexpr int kStageRunLungeTargetModel = 12;
constexpr int kStageRunLungeTargetSlot = 3;
// The logical stage the stage run's stage is (its logical stage table has that one stage).
constexpr int kStageRunLogicalStage = 3;

Stage stage_run_stage();
// Its numbered files as stage n with variant bytes b4-b6 (see files()): the stage array holding
// the ambient voice's sound record, a stage header whose matrix regions hold every model's objects,
// a system data file whose door table holds the door's type, the logical stage table, and the armed
// mech's assembly and part files.
NumberedFiles stage_run_files(int n = 0, uint8_t b4 = 0, uint8_t b5 = 0, uint8_t b6 = 0);
// The same files for a stage grown from the stage run's (its ambient voice's sound record kept).
NumberedFiles stage_run_files(const Stage& s, int n, uint8_t b4, uint8_t b5, uint8_t b6);

// The road's disc (the demo's and the window tests'): the default synthetic disc's files with this
// stage as the garage's test-run stage, so that the test run draws the stage and the mech.
NumberedFiles stage_run_road_numbered();
// Its test run lasts this many vertical blanks longer than the default disc's (the mission ends
// at the event's frame 300 instead of frame 120): the road's way back comes that much later.
constexpr int kStageRunRoadLater = 180;

}  // namespace stgfix
