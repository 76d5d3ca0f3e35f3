#include "src/event/thunder.h"

alignas(16) uint8_t lightning__S__src_event_thunder[256];
