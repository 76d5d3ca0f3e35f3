// Multi-file stream client: tqmfstrm (the RPC client of the IOP reader on 0x4010 and the EE
// callback server 0x4020), mstrm (eight stream records with IOP stream handles) and strm (the
// state machine of one attached disc area). Stream data stays in IOP memory. Also the movie
// buffer-size report.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

constexpr uint32_t TQMF_SERVER = 0x4010;
constexpr uint32_t TQMF_EE_SERVER = 0x4020;
constexpr int TQMF_STREAMS = 8;
constexpr int TQMF_BUFF = 256;
constexpr int TQMF_RPC_PRIORITY = 40;
constexpr int TQMF_RPC_STACK = 8192;

struct TqStrmInfoSt {
  int32_t iop;       // IOP stream index, -1 when none
  int32_t size;
  int32_t read;
  int32_t block;
  int32_t priority;
  int32_t state;     // 0 idle .. 7 busy
  uint8_t flags;     // bit 0 end reached, bit 1 attached
  gptr<void> buffer;  // EE stream buffer (none in this system)
  char text[256];
  int16_t next;
  int16_t prev;
};

struct TqStrmMngSt {
  int32_t inited;
  int16_t free_head;
  int16_t free_count;
  int16_t used_head;
  int16_t used_count;
};

// --- tqmfstrm ---
int tqmfstrm_CallRpcStruct(uint32_t command, int wait, int send, int recv, const void* data);
int tqmfstrm_CallRpc(uint32_t command, int wait, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0,
                     int32_t a4 = 0, int32_t a5 = 0, int32_t a6 = 0, int32_t a7 = 0);
int tqmfstrm_CallRpcVoid(uint32_t command, int wait);
void tqmfstrm_Init();
int tqmfstrm_Quit();
int tqmfstrm_DmaInit();
int tqmfstrm_DmaQuit();
int tqmfstrm_AllocDmaBuffer(int size);
int tqmfstrm_SetReadPacketSize(int size);
int tqmfstrm_SetCdRMode(int stream, const int32_t* mode);
int tqmfstrm_GetIopReadSizeF(int stream);
int tqmfstrm_AllocStream(int size);
int tqmfstrm_AttachSector(int stream, int lsn, int size, int priority);
int tqmfstrm_DetachFileSector(int stream);
int tqmfstrm_SetReloadSize(int stream, int size);
int tqmfstrm_GetIopIndex(int stream);
uint8_t* tqmfstrm_RpcBuffer();
// The callback thread and its dispatcher.
void _ItoE_RpcThread(void* argument);
void* _ItoE_RpcDispatch(uint32_t fno, void* data, int size);

// --- mstrm ---
void mstrm_Init();
void mstrm_Quit();
int mstrm_CreateStream();
int mstrm_AllocIopStream(int index, int size);
int mstrm_FreeIopStream(int index);
int mstrm_DeleteStream(int index);
int mstrm_FreeStreamBuffer(int index);
int mstrm_AttachSector(int index, int lsn, int size, int priority);
int mstrm_DetachFileSector(int index);
int mstrm_SetReloadSize(int index, int size);
int mstrm_GetIopIndex(int index);
void mstrm_EndReading(int iop_index);
int mstrm_CheckReadError(int a, int b);

// --- strm ---
void strm_InitInfo(TqStrmInfoSt* s);
int strm_OpenSector(TqStrmInfoSt* s, int lsn, int size, int priority);
int strm_Close(TqStrmInfoSt* s);
void strm_EndReading(TqStrmInfoSt* s);
int strm_SetReloadSize(TqStrmInfoSt* s, int size);
void strm_DetachStreamBuffer(TqStrmInfoSt* s);

// --- movie buffers ---
int tqmpg_GetRequiredBufferSize(int type, int extra);

// Views and reset (tests): records, the manager, the callback thread's id.
TqStrmInfoSt* tqmfstrm_info(int index);
const TqStrmMngSt& tqmfstrm_manager();
int tqmfstrm_rpc_thread();
void tqmfstrm_reset();
