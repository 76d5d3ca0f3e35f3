// Stand-ins of the IOP sound modules not built yet: the synthesizer calls the front end reaches do
// the least: result 0, nothing changed.
#include "pending/iop_sound_modules.h"

#include "pending/pending.h"

namespace hsyn {
// The tick's message-stream drain and sound-effect pan-segment step: nothing to do yet.
void DrainStreams(uint32_t) {}
void SeSegStep(uint32_t) {}
int SERetrieveVoiceNumberByID(uint32_t, uint32_t, uint8_t*, int) { return 0; }
}  // namespace hsyn


