// An EE-side sound run for end-to-end tests of the EE sound clients: the tq fixture's kernel, SIF
// layer, sound host and tqsd module on the chosen IOP kernel backend, driven by the vertical-blank
// step of the EE kernel (IOP time follows the EE clock), the SIF layer serving IOP requests from
// its EE RPC thread as the game's start-up leaves it, and the mixer's output dumped headless to a
// WAV file through the audio device (YRBO_AUDIO_DUMP).
#pragma once
#include <string>

namespace tqaudio {

// Starts everything (the EE sound clients' state cleared) with the dump going to `wav`; backend 0 fibers, 1 host threads.
void start(int backend, const std::string& wav);
// Waits for `n` vertical blanks on the EE kernel.
void vblanks(int n);
// Closes the dump and stops everything; the WAV file's bytes.
std::string stop(const std::string& wav);

}  // namespace tqaudio
