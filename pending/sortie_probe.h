// What the stand-ins of the sortie frame were handed, for tests, and the stage records
// a test puts behind them. pending_reset() clears it.
#pragma once
#include <cstdint>
#include <vector>

#include "src/com/com.h"
#include "src/rk/rkctrl.h"
#include "src/stage/stage.h"

struct PendingSortieProbe {};

PendingSortieProbe& pending_sortie_probe();
void pending_sortie_probe_reset();
