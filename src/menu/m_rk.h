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

// ---- the menu mechs as the model objects use them ----
struct _stMModel;
struct MENU_RK_COLOR_ST;
// Three per player; a model object without a mech of its own shows entry 3 x index.
extern gptr<stMenuRK> M_RKp[6];
void DF_M_RK_Copy(stMenuRK* dst, const stMenuRK* src);
void DF_M_RK_SetFadeIn(stMenuRK* mech, int frames, float drift);
void DF_M_RK_SetFadeOut(stMenuRK* mech, int frames, float drift);
// mode 0: five 16-byte part colour records; 1: a full colour record.
void DF_M_RK_UpdateClut(stMenuRK* mech, const MENU_RK_COLOR_ST* colours, int mode);
void DF_M_RK_SetCamoPettern(stMenuRK* mech, _stMModel* model, int category);
int DF_M_RK_OneRKMakeVu1Packet(stMenuRK* mech, int mode);
void DF_M_RK_ConnectPartByID(_stMModel* child, _stMModel* parent, int object);
// The record's fields a model object touches.
int MenuRK_IsReading(const stMenuRK* mech);
int MenuRK_IsAttached(const stMenuRK* mech);
void MenuRK_DeleteWeaponModels(stMenuRK* mech);
void MenuRK_SetScale(stMenuRK* mech, const float* scale);
void MenuRK_SetTurn(stMenuRK* mech, float angle);
void MenuRK_SetPattern(stMenuRK* mech, int index, int pattern);
// The mech's per-frame function, when it has one.
void MenuRK_PlayFrame(stMenuRK* mech);
// The model instance of model slot 13-54, or null.
_stMModel* MenuRK_SlotModel(stMenuRK* mech, int slot);
