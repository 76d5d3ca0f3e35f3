// The synthesizer and sequencer calls the front end reaches do the least: result 0, nothing changed.
// Stand-ins of the IOP sound modules: each module starts, stays resident and registers nothing (so
// calls to its slot reply 0), and the calls the function tables forward to stop the program when
// reached; nothing reaches them while the modules register nothing.
#include "pending/iop_sound_modules.h"

#include "pending/pending.h"

namespace hsyn {
int ATick() { return 0; }
int SERetrieveVoiceNumberByID(uint32_t, uint32_t, uint8_t*, int) { return 0; }
void UpdateVolume(uint32_t) { YRBO_PENDING("hsyn::UpdateVolume"); }
void PanLaw(uint32_t, int) { YRBO_PENDING("hsyn::PanLaw"); }
void SetVibratoDepth(uint32_t, int) { YRBO_PENDING("hsyn::SetVibratoDepth"); }
void SetTremoloDepth(uint32_t, int) { YRBO_PENDING("hsyn::SetTremoloDepth"); }
void SetBend(uint32_t, int) { YRBO_PENDING("hsyn::SetBend"); }
void LfoRelease(uint32_t) { YRBO_PENDING("hsyn::LfoRelease"); }
}  // namespace hsyn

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

namespace ads {
int ModuleStart(const iopk::ModuleArgs*) { return 0; }
}
namespace evag {
int ModuleStart(const iopk::ModuleArgs*) { return 0; }
}
