// Parts services of the garage.
#pragma once

// Removes weapon backs from the player's back-unit list.
void DF_MPART_CorrectPlayerParts(int player);
// Disc file of a part's model data for a part identifier (category x 1000 + number).
int DF_MPART_ID2LsnID(int part_id);
// The player's equip slot of catalogue category 0 to 13.
int MPart_MpartToRkpeq(int category);
// The catalogue set-up of the menu boot.
void DF_MPART_Init();
// Builds the catalogue index from the loaded parts table; returns the address after it.
void* DF_MPART_Remap(void* table, void* address);
void DF_MPART_SetAsmDefault();
void DF_MPART_SetShopDefault();
void DF_MPART_ExtPartsDispose();
// The catalogue type code of part index (category x 1000 + row); 0 beyond the category's rows.
int DF_MPART_GetCategory(int index);
// The ID byte of the catalogue row index % 1000 of the category; -1 beyond its rows.
int DF_MPART_Index2TrueID(int category, int index);
// The shop: a bought part recorded as owned, a sold part no longer owned, and whether the player
// still owns the part (in the shop table when shop is non-zero, else in the garage table).
int DF_MPART_BuyQv(int player, int part, int slot, int count);
void DF_MPART_SellQv(int player, int part, int slot);
int DF_MPART_GetPartCountQv(int shop, int player, int part, int slot);
