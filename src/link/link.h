// The link layer (tqlnk_): one interface to the versus lobby and the sortie for every link kind,
// and the sortie's link synchronisation and power-off handling (tqeth).
#pragma once
#include <cstdint>

// Memory-card library start-up at the system data step.
#include "src/menu/mcf.h"

// ---- link kinds ----
enum : int {
  LINK_NONE = -1,      // one console, split screen: the only kind that plays
  LINK_ILINK = 0,      // through the hook_ilink operation table
  LINK_MODEM_CALL = 1,
  LINK_MODEM_ANSWER = 2,
  LINK_ETHER = 3,      // the network adaptor
};
// Link and peer states of the modem manager.
enum : int { LNK_ERROR = -1, LNK_SILENT = 0, LNK_HEARD = 1, LNK_CONNECTING = 2, LNK_CONNECTED = 3 };
// Status byte of the frame synchronisation and the flags its step adds.
enum : int {
  SYNC_NOT_CONNECTED = 1,
  SYNC_CONNECTED = 2,
  SYNC_ROOM = 4,
  SYNC_READY = 8,
  SYNC_TIMEOUT = 0x20,
};
// Results of the transports that callers treat apart.
constexpr int LINK_TRANSPORT_LOST = -16;

int tqlnk_LinkInit(int kind);
int tqlnk_LinkStart();
int tqlnk_LinkStop();
int tqlnk_LinkTerm();
int tqlnk_LinkDestroy();
int tqlnk_LinkReset();
int tqlnk_LinkProc();
int tqlnk_LinkCheckConnect(int wait, int arg);
int tqlnk_LinkSendData(const void* data, int size);
int tqlnk_LinkSendDataSize();
int tqlnk_LinkRecvDataSize(int peer);
int tqlnk_LinkRecvData(void* buffer, int peer, int size);
int tqlnk_GetConnectedNum();
int tqlnk_GetIndex();
int tqlnk_LinkSyncIndex();
int tqlnk_SetPlayerNum(int n);
int tqlnk_GetPlayerNum();
int tqlnk_SetForceConnect();
int tqlnk_GetForceConnect();
void tqlnk_SetLiveMonitor(int n);
void tqlnk_SetOnLook(int n);
int tqlnk_SetCheckAlive(int on);
int tqlnk_GetLinkMode();
void tqlnk_InitLinkMode();
int tqlnk_LinkValidInterface(int driver);
int tqlnk_LinkSyncInit(int players, int size, int timeout, int flags, int mode);
int tqlnk_LinkSyncStart();
int tqlnk_LinkSyncProc();
int tqlnk_LinkSyncSetData(const void* pad);
int tqlnk_LinkSyncGetData(void* out);
int tqlnk_LinkSyncStop();
int tqlnk_LinkSyncTerm();

// ---- the sortie (tqeth) ----
// Brings the linked consoles to a common start: 0 (also when there is nothing to do), -1 after a
// link error was shown.
int sync_link(int mode);
// Exchanges this frame's pads of all players into ilinkdata: 1 filled, 0 waiting, -1 not
// connected or timed out, -2 the transport was lost.
int DF_SyncLink();
// Tears the link down after a link error.
void terminate_link();
// Power-off handling around an IOP restart.
void tqeth_PreparePowerOff();
void tqeth_RemovePowerOff();
int clear_timer1();

// Four bytes of pad data per player, in player order (up to five players).
extern uint32_t ilinkdata[8];
// The two local pads as the link sends them.
extern uint32_t ilinksend[2];
// The power-off thread and semaphore (-1 when not held) and the ready flag.
extern int32_t s_tqethThreadId;
extern int32_t s_tqethSemaId;
extern int32_t s_tqethReady;
// The kind of link error the last sync_link showed (0 none), and the block all consoles send.
extern int32_t s_syncLinkError;
extern const char s_tqethCheckBlock[128];
// Back to the state at load (tests): both ids forgotten without deleting anything.
void tqeth_Reset();
