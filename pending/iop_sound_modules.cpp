// Stand-ins of the IOP sound modules not built yet: the sequencer module starts, stays resident and
// registers nothing (so calls to its slot reply 0), and the sequencer calls the front end reaches do
// the least: result 0, nothing changed.
#include "pending/iop_sound_modules.h"

#include "pending/pending.h"

namespace midi {
int ModuleStart(const iopk::ModuleArgs*) { return 0; }
int Init(uint32_t, uint32_t) { return 0; }
int ATick() { return 0; }
int Load(uint32_t, uint32_t) { return 0; }
int SelectMidi(uint32_t, uint32_t) { return 0; }
int MidiPlaySwitch(uint32_t, uint32_t) { return 0; }
int MidiSetLocation(uint32_t, uint32_t) { return 0; }
uint32_t MidiGetAbsoluteTempo(uint32_t) { return 0; }
int MidiSetRelativeTempo(uint32_t, uint16_t) { return 0; }
void SetChMsgResolver(ChMsgResolver, void*) {}
}  // namespace midi

