// The memory-card layer as the menus reach it: requests are started, then stepped one call of
// Rk2_Mcf_Proc at a time until it reports them done.
#pragma once

// 0, or -1 when the card library failed to start.
int Rk2_Mcf_Init();
// Starts the layer with the two slots' 32-byte I/O blocks and its 1 MB work buffer.
int Rk2_Mcf_Start(void* io1, void* io2, int mode, void* work);
void Rk2_Mcf_Stop();
// Requests the card information of both slots.
void Rk2_Mcf_GetMcInfo();
// One step of the running request: 0 while it runs, non-zero when done.
int Rk2_Mcf_Proc(int n);
// Selects the save folder family (5 this game); 0, or -1 above 5.
int Rk2_Mcf_SetTitle(int title);
// Starts the start-up check of both slots; 0, or -1 while another request runs.
int Rk2_Mcf_TitleCheck();
// Saves of this game on the card of slot 1 or 2.
int Rk2_Mcf_GetSnum(int slot);
// 2 no card of the console's type, 8 or 1 a card too full for a first save, else 0.
int Rk2_Mcf_GetTitleCheckMsg(int slot);
// Forgets the card type recorded for slot index 0 or 1.
void ResetMCardType(int slot);
// Clears the card load-check flag.
void DF_InitMemCard();
