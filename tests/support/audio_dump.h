// End-to-end sound runs: the audio device opened headless with its WAV dump (YRBO_AUDIO_DUMP) and
// the EE clock moved on in whole vblanks through the sound host, so the IOP and the mixer run
// exactly as under the vertical-blank step.
#pragma once
#include <cstdint>
#include <string>

namespace audiofx {

// Resets the audio device, points YRBO_AUDIO_DUMP at `wav` and opens the device headless; the
// vblank count starts at 0.
void dump_open(const std::string& wav);
// Closes the device (the WAV is complete) and forgets the variable.
void dump_close();
// Moves the EE clock on by n vblanks (4,920,115 EE cycles each); the IOP runs up to each.
void run_vblanks(int n);
int vblank();

}  // namespace audiofx
