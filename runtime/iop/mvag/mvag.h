// tqsdmvag: the multi-track VAG streamer. Up to 16 tracks of ADPCM data, each from its own file
// (by path or by disc sector), each on its own voice of one core, stream through per-track
// double buffers in sound memory and advance together half a buffer per master cycle. EE tracks
// send their data to EE memory instead, following a partner track's read position. Served on
// tqsd slot 6; nothing on the EE side of the game addresses it.
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"
#include "runtime/iop/sd.h"

namespace mvag {

constexpr int kTracks = 16;
constexpr int kNone = 99;
constexpr int kSlot = 6;
constexpr uint32_t kModuleSize = 0x6670;
constexpr int MTVAG_MODE_DYNAMIC = 2;
constexpr int MTVAG_STATUS_IDLE = 2;

struct File {
  iopk::CdlFILE cd;  // CD mode: lsn is the first sector; file mode: lsn is the descriptor
  char path[96];
  int32_t size;
  int32_t first_sector;
  int32_t sector_offset;
  int32_t sectors;
  int32_t tail_bytes;
};

struct Track {
  int32_t voice;
  uint16_t vol_l, vol_r;
  uint8_t loop;
  uint8_t void_auto_play;
  uint8_t ee_track;
  uint8_t key_request;  // 0 none, 1 key on, 2 stop, 3 pause
  int32_t read_pos;
  int32_t played;
  int32_t read_count;
  int32_t head;
  int32_t tail_cut;
  int32_t loaded;
  uint32_t spu_addr;
  uint8_t on_memory;
  uint8_t status;
  File file;
  uint32_t ee_addr;
  int32_t partner;
};

// Replacement operations; every entry takes the user value first. An empty entry does nothing
// and gives 0 (-1 for the DMA status).
struct Io {
  void* user;
  int (*sd_init)(void* user, int mode);
  void (*set_param)(void* user, uint32_t id, uint16_t value);
  uint16_t (*get_param)(void* user, uint32_t id);
  void (*set_switch)(void* user, uint32_t id, uint32_t mask);
  void (*set_addr)(void* user, uint32_t id, uint32_t address);
  int (*set_core_attr)(void* user, uint32_t id, uint32_t value);
  int (*voice_trans)(void* user, int channel, uint32_t mode, uint32_t iop_address, uint32_t spu_address,
                     uint32_t size);
  sd::TransHandler (*set_trans_intr_handler)(void* user, int channel, sd::TransHandler handler, void* argument);
  sd::Spu2Handler (*set_spu2_intr_handler)(void* user, sd::Spu2Handler handler, void* argument);
  uint32_t (*call_rpc)(void* user, uint32_t command, const uint32_t words[8]);
  uint32_t (*sif_set_dma)(void* user, const iopk::SifDmaData* transfers, int count);
  int (*sif_dma_stat)(void* user, uint32_t id);
  int (*open)(void* user, const char* path, int mode);
  int (*close)(void* user, int fd);
  int (*read)(void* user, int fd, void* buffer, uint32_t size);
  int (*lseek)(void* user, int fd, int32_t offset, int whence);
  int (*cd_search_file)(void* user, iopk::CdlFILE* file, const char* path);
  int (*cd_read)(void* user, uint32_t lsn, uint32_t sectors, void* buffer, const void* mode);
  int (*cd_sync)(void* user, int mode);
  int (*devctl)(void* user, const char* name, int command);
  void (*flush_dcache)(void* user);
  void (*log)(void* user, const char* text);
  void (*hsyn_reserve)(void* user, const uint32_t mask[2]);
};

// Module globals.
extern Track s_trTable[kTracks];
extern uint8_t s_rmode[4];
extern int32_t s_iMaxBuffSize, s_iBuffSize, s_iHalfBuffSize, s_iReadSector, s_iMaxTr;
extern int32_t s_iPlaySem, s_iMstrmStatus, s_iMode, s_iMasterTr, s_iMstTrTransSize;
extern uint8_t s_fmCur;
extern uint8_t* s_pucFileBuf;
extern uint8_t* s_pucSendBuf;
extern uint16_t s_usCore;
extern int32_t s_iPlayThreadId;
extern uint32_t s_uiVoice[2];
extern uint32_t s_boMstrmKeyOn, s_boMstrmKeyOff, s_boMstrmSetVolume, s_boMstrmEntryLoad, s_boCommandStop,
    s_boMstrmActive;
extern uint32_t s_uiSubMode;
extern int32_t s_iTransTr, s_iBusSide, s_iBuffTime;
extern int32_t g_iDispatchResult;
extern iopk::SifDmaData s_sdd;
extern const Io* g_io;
extern int32_t s_iSubStep;  // the play thread's sub-step

int ModuleStart(const iopk::ModuleArgs* args);
// Back to the state before module start (tests).
void Reset();
void* RpcCallBack(uint32_t command, void* data, int size, int32_t* reply_size);
Track* TrAt(int index);

// Commands.
int CommandInit(const uint32_t* args);
int CommandQuit();
int CommandStart(int tracks, int buffer_size, uint32_t spu_addr, int from_start);
int CommandEnd();
int CommandSetFile(int tr, const uint32_t* args);
int CommandSetSector(int tr, const uint32_t* args);
int CommandPlay();
int CommandStop();
int CommandForceStop();
int CommandTrPlay(int tr);
int CommandTrStop(int tr);
int CommandTrPause(int tr);
int CommandSetVoice(int tr, uint32_t voice, int reserve);
int CommandSetLoop(int tr, uint32_t flag);
int CommandSetVoidAutoPlay(int tr, uint32_t flag);
int CommandSetVolumeLeft(int tr, uint32_t volume);
int CommandSetVolumeRight(int tr, uint32_t volume);
int CommandSetVolumeLeftNow(int tr, uint32_t volume);
int CommandSetVolumeRightNow(int tr, uint32_t volume);
int CommandSetMasterVolumeLeftNow(int core, uint32_t volume);
int CommandSetMasterVolumeRightNow(int core, uint32_t volume);
int CommandGetStatus();
int CommandGetTrStatus(int tr);
int CommandIsEnableSeTr(int tr);
int CommandGetVolumeLeft(int tr);
int CommandGetVolumeRight(int tr);
int CommandGetMasterVolumeLeft(int core);
int CommandGetMasterVolumeRight(int core);
void InitPlayTrack(int tr);

// Files and buffers.
int File_Open(File* file, const char* path, int sector_offset, int size);
int File_OpenSector(File* file, int first_sector, int sector_offset, int size);
int File_Close(File* file);
int File_ReadSector(File* file, void* buffer, int position, int count);
int File_GetLocation(File* file);
void __SetFileSize(File* file, int size);
void File_SetMode(uint8_t mode);
uint8_t File_GetMode();
void __CdSync();
void SetupBuffer(int tracks, int buffer_size, uint32_t spu_addr, int from_start);
int ReadPreloadFile(int tr);
int ReadHalfBufferFile(int tr);
int LoadTrack(int tr, int half, int size);
void SetLoopFlag(int kind, int size, int loop);
void MakeSilentBuffer();

// The play thread and its machines.
void ProcPlayThread(void* argument);
// One wake-up of the play thread (what follows each semaphore signal).
void PlayWake();
void PreLoad();
void ExecStatusPreLoad();
void ExecStatusRunning();
void ExecStatusTerminate();
void KeyOn(int force);
void KeyOff(int force);
void TrackSetVoice();
void TrackSetVolume();
void TrackAdvancePlayTime();
void TrackCheckOnMemory();
void JudgeDynamicMasterTrack();
int EntryLoad();
int GetNextValidTrack(int from, int kind);
int interruptMstrmDma(int channel, void* semaphore);
int interruptMstrmSpu2(int irq, void* semaphore);

// Replacement operations and their forwarders.
void SetIo(const Io* io);
int IoSdInit(int mode);
void IoSetParam(uint32_t id, uint16_t value);
uint16_t IoGetParam(uint32_t id);
void IoSetSwitch(uint32_t id, uint32_t mask);
void IoSetAddr(uint32_t id, uint32_t address);
int IoSetCoreAttr(uint32_t id, uint32_t value);
int IoVoiceTrans(int channel, uint32_t mode, uint32_t iop_address, uint32_t spu_address, uint32_t size);
sd::TransHandler IoSetTransIntrHandler(int channel, sd::TransHandler handler, void* argument);
sd::Spu2Handler IoSetSpu2IntrHandler(sd::Spu2Handler handler, void* argument);
uint32_t IoCallRpc(uint32_t command, const uint32_t words[8]);
uint32_t IoSifSetDma(const iopk::SifDmaData* transfers, int count);
int IoSifDmaStat(uint32_t id);
int IoOpen(const char* path, int mode);
int IoClose(int fd);
int IoRead(int fd, void* buffer, uint32_t size);
int IoLseek(int fd, int32_t offset, int whence);
int IoCdSearchFile(iopk::CdlFILE* file, const char* path);
int IoCdRead(uint32_t lsn, uint32_t sectors, void* buffer, const void* mode);
int IoCdSync(int mode);
int IoDevctl(const char* name, int command);
void IoFlushDcache();
void IoHsynReserve(const uint32_t mask[2]);
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Assert(int flag, const char* source, int line);

}  // namespace mvag
