// The menu modules the main loop, the reset and the boot call, each carving its block at the
// arena cursor (where it takes one) and returning the address after it.
#pragma once
#include <cstdint>

#include "src/menu/mbguide.h"
#include "src/menu/mdialog.h"
#include "src/menu/mfont.h"
#include "src/menu/mmd.h"
#include "src/menu/mmodel.h"

// ---- set-up at reset and boot ----
void DF_MDIALOG_Init();
void DF_MBGUIDE_Init();
void* DF_MHELP_Init(void* area);
void* DF_M1HELP_Init(void* area);
void DF_MVIEW_Init();
void DF_MHELP_Reset();
void* DF_MENVBL_Init(void* area);
void DF_MBACK_Init(int mode, int option);
int MenuKeyGuide_Init();
int MenuKeyGuide_Cleanup();
// The controller key-help overlay: a page shown over the screen; 1 while shown.
void MenuKeyGuide_Show(int page);
int MenuKeyGuide_IsShown();
int MResultBridge_Init();
int MResultMng_Init();

// ---- the frame: plays, packet passes and draw passes ----
void DF_M1HELP_Play();
void DF_MVIEW_Play();
void DF_MENVBL_Play();
void DF_MBACK_Play();
void DF_MHELP_Play();
void DF_MDIALOG_Play();
void DF_MBGUIDE_Play();
void MenuKeyGuide_Update();
void DF_MVIEW_MakeVU1Packet();
void DF_MENVBL_MakeVu1Packet();
void DF_MBACK_MakeVu1Packet();
void DF_MDIALOG_MakeVu1Paket();
void DF_MBACK_Draw();
void DF_MHELP_DrawBack();
void DF_MHELP_Draw();
void DF_MDIALOG_Draw();
void DF_MBGUIDE_Draw();
void MenuKeyGuide_Draw();

// ---- the message dialog, as the HDD-error dialog uses it ----
// 0 none, 1 opening, 2 steady, 3 closing; bit value 4 once closed.
int DF_MDIALOG_Sync();

// ---- the menu manager: the first screen from the resume code ----
struct stMobj;
stMobj* DF_MMANAGE_NewSystem();

// ---- the screens the manager builds and the services it calls ----
stMobj* DF_MTQLOGO_NewSystem();
stMobj* MTitle_NewSystem();
stMobj* MenuSysOption_NewGameDlg_New(stMobj* parent, int player, int mode, int origin);
stMobj* MenuSysOption_New(stMobj* parent, int player, int mode, int origin);
stMobj* DF_MNAMEE2_NewSystem(stMobj* parent, int a, int b, int c, int d, void* e);
stMobj* MenuVsr_NewSystem(stMobj* parent, int mode);
// The scene background.
void DF_MBACK_SetDraw(int flag);
void DF_MBACK_SetFadeInQV();
void DF_MBACK_SetFadeOutQV();
void DF_MBACK_ChangeTag();
void DF_M1HELP_Finish();
void DF_MVIEW_SetID(int id);
// The menu mech handed over to the mission.
void DF_MGARAGE_SetMissionRk(int player);
void DF_M_RK_MissionTransStart();
int DF_M_RK_MissionTransSync();
void DF_M_RK_MissionTransForceEnd();

// The menu's debug switches: byte 0 skips the logo, byte 1 grants all parts at first boot.
extern uint8_t gMManageCtr[4];
