#include "src/lib/mathtbl.h"

alignas(16) uint8_t GiziRand[1024];
alignas(16) uint8_t Sintable[20480];
