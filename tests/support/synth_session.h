// End-to-end synthesizer sessions: the EE synthesizer client over the real front end, synthesizer,
// sequencer and SE input modules on one IOP kernel backend, with the headless audio dump open; and
// the sine bank those runs play.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace synthfx {

// Program 0: every note plays sample 0, a looping 1 kHz sine of amplitude 12,000 recorded at
// note 60, centred.
struct Files {
  std::vector<uint8_t> hd, bd;
};
Files sine_bank();

// Kernel on `backend`, the modules started and wired, the dump writing `wav`, the client
// initialised with one SPU2 memory block, `bank` added on port `port` as bank 0 (console output
// of the client captured).
void open(int backend, const std::string& wav, int port, const Files& bank);
// The dump closed, the client and the kernel reset; the WAV's bytes.
std::string close(const std::string& wav);

}  // namespace synthfx
