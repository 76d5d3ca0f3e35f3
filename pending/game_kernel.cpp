// Stand-ins of the game kernel not built yet.
#include "pending/pending.h"
#include "src/main/game_main.h"

int game_main() { YRBO_PENDING("game_main"); }
