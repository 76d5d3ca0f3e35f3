// The memory-card screen's shared state and its start-up.
#include "src/menu/msys.h"

#include <cstring>

#include "runtime/boot/hooks.h"
#include "src/menu/mcf.h"

uint8_t gLoadCheckF[4];

void DF_InitMemCard() {
  std::memset(gLoadCheckF, 0, sizeof gLoadCheckF);
  if (hook_init_mem_card) hook_init_mem_card();
}
