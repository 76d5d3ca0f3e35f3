// TqMFStrm: the multi-file stream reader on the IOP. Eight streams read disc sectors (or files) into
// eight ring buffers in IOP memory, one read in flight for the whole module, chosen by a reader
// thread by priority; the EE drives it through server 0x4010 and hears about finished transfers
// and read errors on its own server 0x4020; a DMA arbiter moves buffered data to EE memory.
//
// Three levels: sbuf_* (the ring buffers, no locks), strm_* (one stream record, no locks) and
// mstrm_* (the pool by index, under the module-wide stream lock).
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"

namespace mfstrm {

constexpr uint32_t kServer = 0x4010;
constexpr uint32_t kEeServer = 0x4020;
constexpr uint32_t kModuleSize = 0x7620;
constexpr int kRecords = 8;
constexpr int kSector = 2048;
// Offsets in the module block.
constexpr uint32_t kReplyOffset = 0x6E50;
constexpr uint32_t kRecvOffset = 0x6F50;
constexpr uint32_t kRecvSize = 256;
constexpr uint32_t kCallOffset = 0x7050;
// Calls to the EE.
constexpr uint32_t kEeEndReading = 0x10000100;
constexpr uint32_t kEeReadError = 0x10000200;
// Error code of a refused disc read when the drive names no cause.
constexpr int kErrRead = 0x30;
// Error code of an open drive cover.
constexpr int kErrCoverOpen = 0x31;

// Stream flags.
enum : uint32_t {
  kDevMask = 3u,  // 0 host file, 1 hard-disk file, 2 disc, 3 none
  kEndOfData = 1u << 2,
  kAttached = 1u << 3,
  kReadAllowed = 1u << 4,
  kLooping = 1u << 5,
  kErrShift = 6,
  kErrMask = 0x1FFFFu << 6,
};
enum : uint32_t { kDevHost = 0, kDevHdd = 1, kDevDisc = 2, kDevNone = 3 };

struct BlockReq {
  uint32_t address;
  int32_t size;
};

struct StrmBuffInfo {
  uint32_t base;
  uint32_t read;
  uint32_t write;
  int32_t size;
  int32_t valid;
  uint32_t reserve_end;
  int16_t next, prev, index;
  uint8_t flags;  // bit 0: memory owned by the pool
};

struct PoolMng {
  int16_t free_head, free_count, used_head, used_count;
};

struct StrmBuffMng {
  PoolMng list;
  uint32_t flags;  // bit 0: initialised
};

struct StrmInfo {
  int32_t source;  // start LSN or host descriptor; -1 closed
  int32_t size;
  int32_t unused;
  int32_t position;
  int32_t offset;
  int32_t loop_start, loop_end, loop_count;
  int32_t read_size;
  uint16_t priority;
  int32_t status;
  uint32_t flags;
  StrmBuffInfo* buffer;
  uint8_t rmode[4];
  int32_t reload;
  int16_t next, prev;
};

struct StrmMng {
  uint32_t word0;
  uint32_t flags;  // bit 0 initialised, bits 1-17 the last read error
  int32_t packet_size;
  PoolMng list;
  int16_t last_index;
  uint16_t last_priority;
};

struct HostRead {
  int32_t result;
  int32_t fd;
  uint32_t dst;
  int32_t size;
};

struct ArbInfo {
  uint32_t source;
  uint32_t dest;
  int32_t remaining;
  int32_t piece;
  uint16_t priority;
  int16_t next, prev;
  int16_t stream;
  int32_t state;  // 0 none, 1 waiting, 2 continue, 3 in flight, 4 piece done, 5 finished
  uint32_t flags;  // bit 0 advance, bit 1 continue, bit 2 cancelled
};

struct ArbMng {
  PoolMng list;
  int16_t last;
};

// --- Ring buffers ---
uint32_t sbuf_Init();
// Back to the state of module start (no memory freed).
void sbuf_ResetState();
void sbuf_Quit();
StrmBuffInfo* sbuf_AllocStreamBuffer(int size);
StrmBuffInfo* sbuf_SetStreamBuffer(uint32_t address, int size);
void sbuf_FreeStreamBuffer(StrmBuffInfo* b);
int sbuf_GetBufferSize(const StrmBuffInfo* b);
int sbuf_GetValidDataSize(const StrmBuffInfo* b);
int sbuf_ClearData(StrmBuffInfo* b);
int sbuf_RequiredRead(const StrmBuffInfo* b, int reload);
uint32_t sbuf_AllocReadBlock(StrmBuffInfo* b, BlockReq* req);
int sbuf_FreeReadBlock(StrmBuffInfo* b);
int sbuf_CancelReadBlock(StrmBuffInfo* b);
uint32_t sbuf_GetDataBlock(const StrmBuffInfo* b, BlockReq* req);
int sbuf_RemoveDataBlock(StrmBuffInfo* b, int n);

// --- One stream ---
int strm_Init();
void strm_Quit();
StrmInfo* strm_InitInfo(StrmInfo* s);
int strm_AttachStreamBuffer(StrmInfo* s, StrmBuffInfo* b);
StrmInfo* strm_DetachStreamBuffer(StrmInfo* s);
int strm_SetReloadSize(StrmInfo* s, int size);
int strm_SetPriority(StrmInfo* s, uint16_t priority);
int strm_GetPriority(const StrmInfo* s);
int strm_SetReadStart(StrmInfo* s, int flag);
int strm_OpenSector(StrmInfo* s, int lsn, int size);
int strm_OpenFile(StrmInfo* s, const char* name);
int strm_OpenFileOffset(StrmInfo* s, const char* name, int offset, int size);
int strm_Close(StrmInfo* s);
int strm_Read(StrmInfo* s, int size, int wait);
int strm_Polling(StrmInfo* s);
int strm_Sync(StrmInfo* s);
int strm_Seek(StrmInfo* s, int position);
int strm_RequiredReading(const StrmInfo* s);
// The stream's error code (flag bits 6-22).
int strm_ErrorCode(const StrmInfo* s);

// --- The stream pool ---
int mstrm_Init();
void mstrm_Quit();
int mstrm_AllocStream(int size);
int mstrm_AllocStreamSetBuffer(uint32_t address, int size);
int mstrm_FreeStream(int i);
int mstrm_AttachSector(int i, int lsn, int size, uint16_t priority);
int mstrm_AttachFile(int i, const char* name, uint16_t priority);
int mstrm_AttachFileOffset(int i, const char* name, uint16_t priority, int offset, int size);
int mstrm_DetachFileSector(int i);
int mstrm_IsAttached(int i);
int mstrm_Seek(int i, int position);
int mstrm_SetReloadSize(int i, int size);
int mstrm_SetPriority(int i, uint16_t priority);
int mstrm_GetPriority(int i);
int mstrm_SetReadStart(int i, int flag);
void mstrm_SetLoopPoint(int i, int start, int end, int count);
int mstrm_SetReadPacketSize(int size);
int mstrm_SetCdRMode(int i, const uint8_t* mode);
int mstrm_GetAttachDataSize(int i);
int mstrm_GetRemainSize(int i);
int mstrm_GetStreamBufferSize(int i);
int mstrm_GetValidDataSize(int i);
int mstrm_GetValidDataSizeF(int i);
int mstrm_GetReadError(int i);
uint32_t mstrm_GetBufferData(int i, int* size);
int mstrm_GetData(int i, uint32_t dst, int size);
int mstrm_ReleaseData(int i, int n);
int mstrm_GetDataSync(int i, uint32_t dst, int size);
int mstrm_Sync(int i);
int mstrm_IsDevBusy(int wait);
void mstrm_DebugOut();
// One pass of the reader: completes the read in flight or starts the next one.
void mstrm_Update();
void _mstrm_Thread(void* argument);
void _mstrm_CdSyncCB(int reason);
// Read-only views for the module's own checks and tests.
const StrmInfo* StreamInfo(int i);
const StrmMng* StreamMng();

// --- The DMA arbiter ---
void dma_ArbiterInit();
void dma_ArbiterQuit();
int dma_AllocPacketBuffer(int size);
int dma_FreePacketBuffer();
int dma_RequestTransBuffer(unsigned stream, unsigned dst, unsigned size, int prio, int advance, int cont);
void dma_CancelTransBuffer(unsigned stream);
int dma_Sync(unsigned stream);
void dma_Update();
const ArbInfo* ArbRecord(int i);
const ArbMng* ArbManager();

// --- The module ---
int ModuleStart(const iopk::ModuleArgs* args);
int ModuleStop();
void ResetState();
uint32_t Base();
void EtoI_RpcThread(void* argument);
void* _EtoI_RpcDispatch(int command, void* data, int size);
int tqmfstrm_CallRpc(unsigned command, unsigned wait, int word0, int word1);

// Internal links between the parts of the module.
extern int g_iUpdateSema;
extern int g_DmaThID;

}  // namespace mfstrm
