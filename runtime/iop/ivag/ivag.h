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
