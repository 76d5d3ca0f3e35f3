// Link play and network calls of the game kernel.
#pragma once

// Power-off handling around an IOP restart.
void tqeth_PreparePowerOff();
void tqeth_RemovePowerOff();
// Tears the link down (link error step).
void terminate_link();
// Memory-card library start-up at the system data step.
int Rk2_Mcf_Init();

// ---- sortie set-up and end ----
// Synchronises the linked consoles at sortie start; negative on failure.
int sync_link(int mode);
void tqlnk_SetCheckAlive(int on);
void tqlnk_LinkSyncStop();
void tqlnk_LinkSyncTerm();
