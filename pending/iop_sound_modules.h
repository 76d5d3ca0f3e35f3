// The IOP sound modules the host wiring starts and connects that are not built yet: the MIDI
// sequencer. The signatures are the ones the front end's sequencer table carries.
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"

namespace midi {
// Resolves the IOP address of a channel callback into a call: returns the (possibly changed) message.
using ChMsgResolver = uint32_t (*)(void* user, uint32_t iop_address, uint32_t message);
int ModuleStart(const iopk::ModuleArgs* args);
int Init(uint32_t a, uint32_t b);
int ATick();
int Load(uint32_t port, uint32_t iop_addr);
int SelectMidi(uint32_t port, uint32_t block);
int MidiPlaySwitch(uint32_t port, uint32_t on);
int MidiSetLocation(uint32_t port, uint32_t location);
uint32_t MidiGetAbsoluteTempo(uint32_t port);
int MidiSetRelativeTempo(uint32_t port, uint16_t tempo);
void SetChMsgResolver(ChMsgResolver resolver, void* user);
}  // namespace midi
