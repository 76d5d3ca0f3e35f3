// Stand-ins of the IOP sound modules: each module starts, stays resident and registers nothing (so
// calls to its slot reply 0), and the calls the function tables forward to stop the program when
// reached; nothing reaches them while the modules register nothing.
#include "pending/iop_sound_modules.h"

#include "pending/pending.h"

namespace hsyn {
// The tick's message-stream drain and sound-effect pan-segment step: nothing to do yet.
void DrainStreams(uint32_t) {}
void SeSegStep(uint32_t) {}
int SERetrieveVoiceNumberByID(uint32_t, uint32_t, uint8_t*, int) { YRBO_PENDING("hsyn::SERetrieveVoiceNumberByID"); }
}  // namespace hsyn

namespace midi {
int ModuleStart(const iopk::ModuleArgs*) { return 0; }
int Init(uint32_t, uint32_t) { YRBO_PENDING("midi::Init"); }
int ATick() { YRBO_PENDING("midi::ATick"); }
int Load(uint32_t, uint32_t) { YRBO_PENDING("midi::Load"); }
int SelectMidi(uint32_t, uint32_t) { YRBO_PENDING("midi::SelectMidi"); }
int MidiPlaySwitch(uint32_t, uint32_t) { YRBO_PENDING("midi::MidiPlaySwitch"); }
int MidiSetLocation(uint32_t, uint32_t) { YRBO_PENDING("midi::MidiSetLocation"); }
uint32_t MidiGetAbsoluteTempo(uint32_t) { YRBO_PENDING("midi::MidiGetAbsoluteTempo"); }
int MidiSetRelativeTempo(uint32_t, uint16_t) { YRBO_PENDING("midi::MidiSetRelativeTempo"); }
void SetChMsgResolver(ChMsgResolver, void*) {}
}  // namespace midi

namespace synth {
int ModuleStart(const iopk::ModuleArgs*) { return 0; }
void SetHsyn(const Hsyn*) {}
void SetMidi(const Midi*) {}
uint32_t Base() { return 0; }
uint32_t ChMsgCB(int, uint32_t) { YRBO_PENDING("synth::ChMsgCB"); }
}  // namespace synth

namespace sein {
int ModuleStart(const iopk::ModuleArgs*) { return 0; }
}
