#include "src/lib/mathtbl.h"

alignas(16) uint8_t GiziRand[1024];
alignas(16) float Sintable[SINTABLE_SIZE];
static_assert(sizeof(Sintable) == 20480);
