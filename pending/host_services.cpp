// Stand-ins of the host start-up and console services not built yet.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "pending/pending.h"
#include "runtime/disc/disc.h"
#include "runtime/disc/disc_id.h"
#include "runtime/input/padin.h"
#include "runtime/input/replay.h"
#include "runtime/kernel/vsync.h"

// ---- input, replays ----
int sp_input_set(const char*) { return 0; }
void padin_rumble_off() {}
// Starts from a value-initialised struct, so fields not assigned below hold defined defaults
// instead of what the caller's memory held.
void padin_config_default(PadinConfig* config) {
  *config = PadinConfig{};
  config->gamepad = config->keyboard = config->background = config->pad2 = 1;
  config->deadzone = 13;
  config->trigger = 25;
  config->rumble = 100;
}
void padin_configure(const PadinConfig*, PadinKeyFn, void*) {}
// Writes both frames even though the result is 0, so a caller that reads them anyway gets neutral
// pads.
int padin_poll2(int, PadFrame frames[2]) {
  frames[0] = frames[1] = PAD_NEUTRAL;
  return 0;
}
void padin_rumble(int, int, int) {}
int replay_active() { return 0; }
void replay_frame(uint32_t, PadFrame[2], int*) { YRBO_PENDING("replay_frame"); }
void replay_rec_frame(std::FILE*, uint32_t, const PadFrame[2], int) { YRBO_PENDING("replay_rec_frame"); }
// No return statement is needed: YRBO_PENDING ends the process through std::_Exit with status 70
// and never comes back.
int sp_input_replay(const char*) { YRBO_PENDING("sp_input_replay"); }
void sp_input_record(const char*) { YRBO_PENDING("sp_input_record"); }
void replay_record_close() {}
