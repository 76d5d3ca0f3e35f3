#include "tests/support/stage_run.h"

#include <cstring>

#include "src/stage/stginfo.h"
#include "tests/support/event_script.h"
#include "tests/support/pilot_mech.h"
#include "tests/support/synthetic_game.h"

namespace stgfix {

namespace {

template <typename T>
void param(Entry& e, int at, T v) {
  std::memcpy(&e.params[size_t(at - 0x60)], &v, sizeof v);
}

Marker light(float x, float r, float g, float b) {
  Marker m;
  m.kind = 8;
  m.number = 1;     // lights the stage models
  m.lightType = 1;  // a tracking light: it lives for the whole sortie
  m.pos[0] = x;
  m.pos[1] = -8.0f;
  m.pos[2] = 15.0f;
  m.lo[0] = r;
  m.lo[1] = g;
  m.lo[2] = b;
  m.range = 30.0f;
  return m;
}

// The door table of the system data file: type kStageRunDoorType opens (procedure 4, no trigger)
// over 30 frames by 8 units upwards, stays open 60 frames and closes again, silently.
std::string system_data() {
  std::string s = synthetic_system_data();
  const uint32_t at = synth_sysdata_offset(0x30) + 64 * kStageRunDoorType;
  const uint8_t head[4] = {4, 0, 0, 1};  // procedure, level, flags, parts
  const uint16_t open = 30, stay = 60;
  const float radius = 20.0f, move[3] = {0.0f, -8.0f, 0.0f};
  std::memcpy(&s[at], head, 4);
  std::memcpy(&s[at + 4], &open, 2);
  std::memcpy(&s[at + 6], &stay, 2);
  std::memcpy(&s[at + 8], &radius, 4);
  std::memcpy(&s[at + 16], move, 12);
  return s;
}

}  // namespace

Stage stage_run_stage() {
  Stage s = default_stage();
  // A blue-grey clear colour, so that the sortie's picture is not black where nothing is drawn.
  s.clear[0] = 40.0f;
  s.clear[1] = 70.0f;
  s.clear[2] = 110.0f;
  s.clear[3] = 128.0f;
  // Models the model program draws, lit and without fog: the sortie's picture shows the mech, the
  // floor and the stage's blocks.
  s.drawn = true;
  // The sun's direction and elevation in degrees: the mech's shadow falls beside it.
  s.shadowAngle[0] = 45.0f;
  s.shadowAngle[1] = 50.0f;
  // A ramp beside the floor.
  Entry ramp;
  ramp.id = 4;
  ramp.floor = true;
  ramp.pos[0] = 30.0f;
  ramp.pos[1] = -3.0f;
  ramp.rot[0] = 0.3f;
  ramp.scale[0] = ramp.scale[2] = 10.0f;
  s.map.push_back(ramp);

  // A model turning 2 degrees a frame about y, and one whose texture scrolls over 60 frames.
  Entry turner;
  turner.id = 5;
  turner.gimmick = 2;
  turner.pos[0] = -20.0f;
  turner.pos[1] = -2.0f;
  turner.pos[2] = 20.0f;
  param(turner, 0x64, 2.0f);
  Entry scroller;
  scroller.id = 6;
  scroller.gimmick = 4;
  scroller.pos[0] = 20.0f;
  scroller.pos[1] = -2.0f;
  scroller.pos[2] = 20.0f;
  param(scroller, 0x60, int32_t(60));
  // An upright door 10 units ahead of the mech's start, so that the event button opens it.
  Entry door;
  door.id = 7;
  door.gimmick = 80;
  door.floor = true;
  door.pos[1] = -4.0f;
  door.pos[2] = -10.0f;
  door.rot[0] = 1.5707964f;
  door.scale[0] = door.scale[2] = 5.0f;
  door.params[0] = kStageRunDoorType;
  // An elevator (motion 0) under the start: the mech standing on it for 100 frames sends it off.
  Entry elevator;
  elevator.id = 8;
  elevator.gimmick = 50;
  elevator.floor = true;
  elevator.pos[1] = -0.5f;
  elevator.scale[0] = elevator.scale[2] = 3.0f;
  s.mixIds.insert(8);
  s.obj.insert(s.obj.end(), {turner, scroller, door, elevator});

  // Two destructible objects (durability 1): the first, at the start, breaks when the mech touches
  // it and sets off the one after it (chain mode 6, one model) kStageRunChainDelay frames later; the
  // second, which a neighbour can set off, starts script kStageRunScript when it breaks.
  Entry first;
  first.id = 10;
  first.gimmick = 16;
  first.pos[1] = -1.0f;
  param(first, 0x70, int32_t(1));
  param(first, 0x74, uint16_t(0x10 | 6 << 5));
  param(first, 0x76, uint16_t(kStageRunChainDelay));
  param(first, 0x78, uint16_t(1));
  Entry second;
  second.id = 11;
  second.gimmick = 16;
  second.pos[0] = -20.0f;
  second.pos[1] = -1.0f;
  second.pos[2] = 10.0f;
  param(second, 0x70, int32_t(1));
  param(second, 0x74, uint16_t(0x04));
  param(second, 0x7C, uint16_t(kStageRunScript));
  // A third one that breaks when the mech touches it, remembered in the destroyed-object memory:
  // the piloted run's blade lunge runs into it.
  Entry third;
  third.id = kStageRunLungeTargetModel;
  third.gimmick = 16;
  third.pos[0] = kStageRunLungeTarget[0];
  third.pos[1] = -1.0f;
  third.pos[2] = kStageRunLungeTarget[1];
  third.destmem = kStageRunLungeTargetSlot;
  param(third, 0x70, int32_t(1));
  param(third, 0x74, uint16_t(0x10));
  s.dobj = {first, second, third};
  s.mixIds.insert(10);
  s.mixIds.insert(11);
  s.mixIds.insert(12);

  // Two camera points, an ambient voice source (its radius in the marker's word at 32) and two
  // point lights.
  Marker cam1, cam2, voice;
  cam1.kind = cam2.kind = 1;
  cam1.pos[1] = cam2.pos[1] = -20.0f;
  cam1.pos[2] = -40.0f;
  cam2.pos[2] = 40.0f;
  voice.kind = 9;
  voice.pos[2] = 10.0f;
  voice.lo[0] = 60.0f;
  s.markers = {cam1, cam2, voice, light(-25.0f, 1.0f, 0.5f, 0.2f), light(25.0f, 0.2f, 0.5f, 1.0f)};

  // The event entered at start shows a message and ends the mission at its frame 300.
  evfix::Event end;
  end.atStart = true;
  end.length = kStageRunEnd;
  end.jobs = {evfix::Job{6, 1, uint32_t(kStageRunMessageFrame), {float(kStageRunMessage)}},
              evfix::Job{0, 14, uint32_t(kStageRunEnd), {1.0f}}};
  s.sections[0] = evfix::section({end});
  // The script changes all four condition elements from condition 0 (day) to 1 (dusk) over 60
  // frames, linearly.
  s.sections[4] = evfix::Program()
                      .label(kStageRunScript)
                      .cmd(116, {{0, 0}, {0, kStageRunCondition}, {0, 60}, {0, 0}, {0, 0}})
                      .end()
                      .bytes();
  return s;
}

NumberedFiles stage_run_files(int n, uint8_t b4, uint8_t b5, uint8_t b6) {
  return stage_run_files(stage_run_stage(), n, b4, b5, b6);
}

NumberedFiles stage_run_files(const Stage& s, int n, uint8_t b4, uint8_t b5, uint8_t b6) {
  NumberedFiles f = files(s, n, b4, b5, b6);
  // The point-source sound record of the stage array: sound 1, no parameters.
  Bytes block = stage_block(s);
  const uint32_t at = kArray + 0x62B30;
  if (block.size() < at + 12) block.resize(at + 12, 0);
  const uint16_t sound = 1;
  std::memcpy(block.data() + at, &sound, 2);
  f[10000 + 100 * n] = packed(block);
  // The smoke run's stage header gives matrix regions of 16 matrices, fewer than the objects of
  // this stage and the mech together.
  SynthStageHeader h;
  h.regionWord = 256;
  f[10001 + 100 * n] = synthetic_stage_file(h);
  f[26] = system_data();
  // The logical stage table: stage n alone, as logical stage kStageRunLogicalStage, so that the
  // destroyed-object memory has room for its marks.
  std::string table(STAGEINFO_ROWS * 8, char(0xFF));
  table[size_t(8 * (kStageRunLogicalStage - 1))] = char(n);
  f[STAGEINFO_FILE] = table;
  for (auto& [number, bytes] : pilotfix::pilot_mech_files()) f[number] = bytes;
  return f;
}

NumberedFiles stage_run_road_numbered() {
  NumberedFiles f = synthetic_game_numbered();
  for (auto& [number, bytes] : stage_run_files(SYNTH_TEST_RUN_STAGE, 1, 1, 1)) f[number] = bytes;
  return f;
}

}  // namespace stgfix
