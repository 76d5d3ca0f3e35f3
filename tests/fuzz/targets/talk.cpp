// Radio-talk voice files as the sortie's talk set-up takes them: two allies flying with the
// player, each given seven situations, their voice file read into the free work memory and the
// clips of those situations gathered into each speaker's bank.
#include <cstring>

#include "lib/libc/libc.h"
#include "runtime/plat/lowmem.h"
#include "src/event/talk2.h"
#include "src/main/memm.h"
#include "src/main/npctab.h"
#include "tests/fuzz/fuzz.h"

namespace {
constexpr int kPilot = 1;  // friend id 50
}  // namespace

FUZZ_TARGET(talk) {
  constexpr int kBanks = 2 * int(TALK2_BANK_SIZE) + 16;
  static void* banks = plat_low_alloc(kBanks);
  if (!fuzz_disc_file(TALK2_VOICE_FILE + kPilot + NPC_FRIEND_ID_BASE, data, size)) return 0;
  Memm_InitGeneralBuffer();
  ps2_srand(size);
  DF_NPCTAB_Reset();
  DF_NPCTAB_Add(kPilot, 0, 0, 0);
  DF_NPCTAB_Add(kPilot, 1, 1, 0);
  DF_TALK2_Init(banks, kBanks);
  DF_TALK2_Init(nullptr, 0);
  DF_NPCTAB_Reset();
  return 0;
}
