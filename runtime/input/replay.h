// Replay files: playback and recording of pad rows.
#pragma once

// Starts playback; 0, or 2 for a refused replay.
int sp_input_replay(const char* path);
// Starts recording.
void sp_input_record(const char* path);
// Closes the recording file, if one is open.
void replay_record_close();
