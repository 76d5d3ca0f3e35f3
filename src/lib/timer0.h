// Timer 0 of the game: started once at boot, cleared at each sortie.
#pragma once

void init_timer0();
void clear_timer0();
