// Replay files: playback and recording of pad rows.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/input/padin.h"

// Starts playback; 0, or 2 for a refused replay.
int sp_input_replay(const char* path);
// Starts recording.
void sp_input_record(const char* path);
// Closes the recording file, if one is open.
void replay_record_close();

// 1 once a replay is loaded.
int replay_active();
// Playback step: both pads' rows in force at this vblank and pad 2's connected flag.
void replay_frame(uint32_t vblank, PadFrame pads[2], int* pad2_connected);
// Recording step: writes the rows that changed.
void replay_rec_frame(std::FILE* file, uint32_t vblank, const PadFrame pads[2], int pad2_connected);
