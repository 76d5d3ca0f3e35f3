// The menu parts the reset sets up, each carving its block at the arena cursor and returning the
// address after it.
#pragma once

void DF_MFONT_Init();
void DF_MDIALOG_Init();
void DF_MBGUIDE_Init();
void* DF_MDRAW_InitBuffNoSPR(void* base);
void MenuTex_Init();
void* DF_MHELP_Init(void* area);
void* DF_MPKT_Init(void* area);
void* DF_MMD_Init(void* area);
void* DF_MMODEL_Init(void* area);
void* DF_M1HELP_Init(void* area);
