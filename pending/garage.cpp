// Stand-ins of the garage and mech editing not built yet.
#include "src/menu/mpart.h"

// No back-unit lists exist yet: nothing to correct.
void DF_MPART_CorrectPlayerParts(int) {}
