// The game's own main (cannot be called main on the host).
#pragma once

int game_main();
