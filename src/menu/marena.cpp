#include "src/menu/marena.h"

alignas(16) uint8_t marena_passcode_chars[512];
