// The menu mech record and its operations, as the menu framework uses them.
#pragma once
#include "runtime/plat/gptr.h"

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

// The menu mechs, three per player (entry player x 3 + index).
constexpr int MENU_RK_ENTRIES = 6;
extern gptr<stMenuRK> M_RKp[MENU_RK_ENTRIES];
// 1 when the mech carries the part in the slot of its category.
int DF_M_RK_IsEquipPart3(stMenuRK* mech, int part);
// Takes the part off the mech (alternative: the second back slot); bits 0x4 and 0x200 as reported.
int DF_M_RK_RemovePart(stMenuRK* mech, int part, int alternative);
// The fields a sale reads: the back weapon takes both back slots (flag bit 5), the part in the
// right (0) or left (1) back slot, and the mech's assembly slot 0-2.
int MenuRK_WeaponBack(const stMenuRK* mech);
int MenuRK_BackPart(const stMenuRK* mech, int left);
int MenuRK_Slot(const stMenuRK* mech);
