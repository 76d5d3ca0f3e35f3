// tqiopsdivag: the IOP module that streams up to eight interleaved VAG tracks (mono or stereo SPU2
// ADPCM) from the multi-file stream reader through hardware voices, each channel from a double
// buffer in SPU2 memory. This header holds its records and the command layer; the SPU memory
// manager is in ivag_smem.h.
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"
#include "runtime/iop/ivag/ivag_smem.h"

namespace ivag {

constexpr int kSlot = 10;
constexpr int kTracks = 8;
constexpr int kVoiceSlots = 16;
constexpr uint8_t kNone = 0xFF;

struct IVagVoice;

struct IVagTrack {
  int32_t stream;
  IVagVoice* slot[2];
  int32_t channels;
  int32_t current;
  int32_t body_size;
  int32_t played;
  int32_t transferred;
  int32_t rate;
  int32_t interleave;
  int32_t half_size;
  int32_t loop_start, loop_end;
  uint8_t state;
  uint8_t held;
  uint16_t pending;
  uint8_t flags;  // bit 0 set up, bit 1 first half next, bit 2 looping, bit 3 reverb on
  int32_t half_count;
};

struct IVagVoice {
  uint32_t spu_addr;
  int32_t spu_size;
  int32_t write_offset;
  int32_t ch_size;
  int32_t played, read, transferred;
  int32_t last_transfer;
  uint8_t core, voice;
  uint16_t vol_l, vol_r;
  uint8_t flags;  // bit 0 taken, bit 1 wrapped at the loop end
};

struct IVagMng {
  uint32_t packet_buffer;
  int32_t packet_size;
  uint32_t spu_start;
  int32_t spu_size;
  int32_t trans_state;
  uint32_t time_sec, time_usec;
  int16_t dma_channel;
  uint16_t master_l, master_r;
  uint8_t master_track, trans_track;
  int32_t thread, wake_sema, op_lock, cmd_sema, queue_lock;
};

struct IVagStatePack {
  int32_t entry[kTracks][2];  // reserved stream (-1 none), set-up result
  uint8_t state[kTracks];
};
static_assert(sizeof(IVagStatePack) == 72);

struct IvagCmdQueue {
  uint32_t cmd[2];
  uint16_t head;
  uint16_t count;
};

enum : uint8_t { kFlagSetUp = 1, kFlagFirstHalf = 2, kFlagLoop = 4, kFlagReverb = 8 };
enum : uint8_t { kSlotTaken = 1, kSlotWrapped = 2 };
enum : uint16_t { kOpNone = 0, kOpClose = 1, kOpEnd = 2, kOpPause = 3, kOpPlay = 4, kOpStart = 5 };

extern IVagTrack s_IVagTrack[kTracks];
extern IVagVoice s_IVagVoice[kVoiceSlots];
extern IVagMng s_IVagMng;
extern IVagStatePack s_IVagStatePack;
extern IvagCmdQueue s_IvagCmdQueue[kTracks];
extern int32_t s_IVagSema[kTracks];
extern int32_t s_iSetupThreadID;
extern int32_t s_iInitialize;
extern uint32_t g_base;
extern int32_t s_iRpcRet;

int ModuleStart(const iopk::ModuleArgs* args);
void ResetState();
uint32_t Base();
uint32_t PacketBuffer();
int module_init();
void* RpcCallBack(uint32_t command, void* data, int size, int32_t* reply_size);

// Voice volume from a slot volume and a master volume.
uint16_t VolScale(uint16_t volume, uint16_t master);
uint16_t _Change15bitVolume(int32_t product);

int ivagInit();
int ivagQuit();
int ivagForceReset();
int ivagReserveSetup(int track, int stream);
int ivagSetup(int track, int stream);
int ivagPlay(int track);
int ivagPause(int track);
int ivagClose(int track);

// Context words of a status message to the EE, from the caller of the operation pass.
struct OpRes {
  uint32_t word[6];
};

// The engine's operations: every wrapper calls the sd library, the stream reader or tqsd directly
// unless a table is installed (tests), whose operations then take its user word first.
struct EngineIo {
  void* user;
  int (*set_trans_intr_handler)(void* user, int channel, int (*handler)(int, void*), void* argument);
  int (*set_spu2_intr_handler)(void* user, int (*handler)(int, void*), void* argument);
  int (*set_core_attr)(void* user, uint32_t attribute, uint32_t value);
  void (*set_addr)(void* user, uint32_t id, uint32_t address);
  uint32_t (*get_addr)(void* user, uint32_t id);
  int (*voice_trans)(void* user, int channel, uint32_t mode, uint32_t iop_address, uint32_t spu_address,
                     uint32_t size);
  int (*voice_trans_status)(void* user, int channel, int wait);
  int (*is_attached)(void* user, int stream);
  int (*valid_data_size)(void* user, int stream);
  int (*get_data)(void* user, int stream, uint32_t dst, int size);
  int (*release_data)(void* user, int stream, int size);
  void (*debug_out)(void* user, const char* text);
  int (*get_data_sync)(void* user, int stream, uint32_t dst, int size);
  int (*stream_buffer_size)(void* user, int stream);
  int (*seek)(void* user, int stream, int position);
  void (*set_loop_point)(void* user, int stream, int start, int end, int count);
  void (*set_param)(void* user, uint32_t id, uint16_t value);
  void (*set_switch)(void* user, uint32_t id, uint32_t value);
  uint32_t (*get_switch)(void* user, uint32_t id);
  uint32_t (*call_rpc)(void* user, const uint32_t words[8]);
};

extern const EngineIo* g_io;
extern uint8_t s_ucTransFlag;
extern uint8_t s_ucIrqFlag;

void SetEngineIo(const EngineIo* io);
void IoSetTransIntrHandler(int channel, int (*handler)(int, void*), void* argument);
void IoSetSpu2IntrHandler(int (*handler)(int, void*), void* argument);
int IoSetCoreAttr(uint32_t attribute, uint32_t value);
void IoSetAddr(uint32_t id, uint32_t address);
uint32_t IoGetAddr(uint32_t id);
int IoVoiceTrans(int channel, uint32_t mode, uint32_t iop_address, uint32_t spu_address, uint32_t size);
int IoVoiceTransStatus(int channel, int wait);
int IoIsAttached(int stream);
int IoGetValidDataSize(int stream);
int IoGetData(int stream, uint32_t dst, int size);
int IoReleaseData(int stream, int size);
void IoDebugOut(const char* text);
int IoGetDataSync(int stream, uint32_t dst, int size);
int IoGetStreamBufferSize(int stream);
int IoSeek(int stream, int position);
void IoSetLoopPoint(int stream, int start, int end, int count);
void IoSetParam(uint32_t id, uint16_t value);
void IoSetSwitch(uint32_t id, uint32_t value);
uint32_t IoGetSwitch(uint32_t id);
uint32_t IoCallRpc(const uint32_t words[8]);

// The command thread and the work it takes from the per-track queues.
void _CommandProc(void* argument);
void _CommandPlay(int track);
void _CommandPause(int track);
void _CommandClose(int track);
// The main thread: carries out transfers and the operation pass.
void _ThreadProc(void* argument);
// Carries out every track's pending operation; the operation lock is held by the caller.
void _Operate(const OpRes* context);
int _SpuTransIntrHandler(int channel, void* argument);
int _Spu2IntrHandler(int core, void* argument);
int _StartTransTrackProc(int track);
int _TransTrackProc(int track);
int _ReadTrackData(IVagTrack* track);
void _AfterTransProc();
void _IRQProc();
uint8_t _UpdateMasterTrack(int with_ready);
void _SetIntrMasterTrack();
void _WaitDmaTrans();
void _GetSystemTime();
void _Wait2Ticks();

int ivagSetPacketBuffer(int size);
int ivagSetSpuMemory(int address, int size);
int ivagSetDmaChannel(int channel);
int ivagSetCoreVoice(int first);
int ivagSetChannelCoreVoice(int track, int channel, int n);
int ivagSetTrackCoreVoice(int track, int first);
int ivagGetReserveSetupResult(int track);
int ivagGetChNum(int track);
IVagStatePack* ivagGetTrackStat(int* size);
int ivagSetChVolume(int track, int channel, uint16_t left, uint16_t right);
int ivagSetMasterVolume(uint16_t left, uint16_t right);
int ivagSetVolumePack(const unsigned char* records, int count);
int ivagSetTrackReverb(int track, int on);

}  // namespace ivag
