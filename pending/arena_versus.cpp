// Stand-ins of the arena, versus and records screens not built yet.
#include <string>

#include "pending/pending.h"
#include "src/menu/marena.h"

#include "src/menu/menu_parts.h"
#include "src/menu/mscene.h"

// ---- the arena top the top menu opens: a stand-in screen ----
#include "src/menu/mtoprt.h"
namespace {
PendingNames g_top_unit_names{"MArenaTop_NewSystem"};
}  // namespace
stMobj* MArenaTop_NewSystem(stMobj* parent) { return pending_screen("MArenaTop_NewSystem", parent, {}); }

// ---- the arena top's child screens ----
stMobj* MArenaSearch_NewSystem(stMobj*) { YRBO_PENDING("MArenaSearch_NewSystem"); }
stMobj* MArenaMatch_NewSystem(stMobj*, stMobj*) { YRBO_PENDING("MArenaMatch_NewSystem"); }
stMobj* MArenaOfficial_NewSystem(stMobj*) { YRBO_PENDING("MArenaOfficial_NewSystem"); }
