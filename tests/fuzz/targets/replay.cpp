// Replay files as the run's start loads them (the pad rows, segment marks, and a version 3
// file's sandbox header and events), then played back at the vblanks a run steps through.
#include <cstdint>

#include "runtime/boot/hooks.h"
#include "runtime/input/replay.h"
#include "tests/fuzz/fuzz.h"


FUZZ_TARGET(replay) {
  replay_reset_for_test();
  if (sp_input_replay(fuzz_temp_file(data, size)) == 0 && replay_active()) {
    PadFrame pads[2];
    int connected = 0;
    for (uint32_t vb : {0u, 1u, 2u, 60u, 100u, 1000u, 100000u, 0xFFFFFFFFu}) replay_frame(vb, pads, &connected);
    for (int s = 0; s <= replay_nsegs() + 1; ++s) {
      uint32_t b = 0, e = 0;
      replay_seg(s, &b, &e);
    }
    for (int i = 0; i < replay_nevents(); ++i) {
      uint32_t vb = 0;
      const char* text = nullptr;
      int line = 0;
      replay_event(i, &vb, &text, &line);
    }
  }
  replay_reset_for_test();
  sp_unlock_parts = 1;
  return 0;
}
