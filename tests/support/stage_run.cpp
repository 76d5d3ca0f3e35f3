#include "tests/support/stage_run.h"

#include <cstring>

#include "tests/support/event_script.h"

namespace stgfix {

Stage stage_run_stage() {
  Stage s = default_stage();
  // Two camera points and an ambient voice source (its radius in the marker's word at 32).
  Marker cam1, cam2, voice;
  cam1.kind = cam2.kind = 1;
  cam1.pos[1] = cam2.pos[1] = -20.0f;
  cam1.pos[2] = -40.0f;
  cam2.pos[2] = 40.0f;
  voice.kind = 9;
  voice.pos[2] = 10.0f;
  voice.lo[0] = 60.0f;
  s.markers = {cam1, cam2, voice};
  // The event entered at start ends the mission at its frame 300.
  evfix::Event end;
  end.atStart = true;
  end.length = kStageRunEnd;
  end.jobs = {evfix::Job{0, 14, uint32_t(kStageRunEnd), {1.0f}}};
  s.sections[0] = evfix::section({end});
  return s;
}

NumberedFiles stage_run_files(int n, uint8_t b4, uint8_t b5, uint8_t b6) {
  const Stage s = stage_run_stage();
  NumberedFiles f = files(s, n, b4, b5, b6);
  // The point-source sound record of the stage array: sound 1, no parameters.
  Bytes block = stage_block(s);
  const uint32_t at = kArray + 0x62B30;
  if (block.size() < at + 12) block.resize(at + 12, 0);
  const uint16_t sound = 1;
  std::memcpy(block.data() + at, &sound, 2);
  f[10000 + 100 * n] = packed(block);
  return f;
}

}  // namespace stgfix
