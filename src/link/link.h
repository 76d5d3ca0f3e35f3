// Link play and network calls of the game kernel.
#pragma once

// Power-off handling around an IOP restart.
void tqeth_PreparePowerOff();
void tqeth_RemovePowerOff();
// Tears the link down (link error step).
void terminate_link();
// Memory-card library start-up at the system data step.
#include "src/menu/mcf.h"

// ---- sortie set-up and end ----
// Synchronises the linked consoles at sortie start; negative on failure.
int sync_link(int mode);
void tqlnk_SetCheckAlive(int on);
void tqlnk_LinkSyncStop();
void tqlnk_LinkSyncTerm();

// ---- the sortie frame ----
#include <cstdint>
// Exchanges the players' compact pad data into ilinkdata: 1 valid, 0 no data, -2 lost, other
// negative values other errors.
int DF_SyncLink();
int tqlnk_LinkSyncIndex();
extern uint32_t ilinkdata[4];
