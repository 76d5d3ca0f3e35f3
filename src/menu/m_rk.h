// The menu mech record and its operations, as the menu framework uses them.
#pragma once

struct stMenuRK;

// Resets a menu mech and frees its part models.
void DF_M_RK_Reset(stMenuRK* mech);

// Both players' assembly slots and catalogue defaults from the initial assembly data (file 3010).
void DF_M_RK_Init(void* block);
// Lays out the menu-mech work at address; returns the address after it.
void* DF_M_RK_InitWork(void* address);
// Fills the menu mechs from the players' assembly data.
void DF_M_RK_SetAll();
// Per frame: play, first-pass packets, emblem packets (second pass) and shadows of all menu mechs.
void DF_M_RK_Play();
void DF_M_RK_MakeVu1Packet();
void DF_M_RK_MakeEmbPacket();
void DF_M_RK_DrawShadow();

// The fields of a menu mech that part models draw with: its draw factor (1.0 when fully shown)
// and whether the part models of category 0 to 3 load the second half of their texture set.
float MenuRK_DrawFactor(const stMenuRK* mech);
int MenuRK_SecondTexSet(const stMenuRK* mech, int category);
