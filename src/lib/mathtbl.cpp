/*
 * Reserves zero-initialised, 16-byte-aligned storage for both tables; nothing here fills them.
 */
#include "src/lib/mathtbl.h"

alignas(16) float GiziRand[256];
static_assert(sizeof(GiziRand) == 1024);
alignas(16) float Sintable[SINTABLE_SIZE];
static_assert(sizeof(Sintable) == 20480);
