// The ADS stream player (tqsd slot 5): two channels, channel n streaming 16-bit PCM from a looping
// IOP buffer into core n's sound-data input by AutoDMA, refilled from a file or a run of sectors.
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"

namespace ads {

constexpr int kSlot = 5;
constexpr int kChannels = 2;

// Operation flags.
enum : uint32_t { kOpPause = 1u << 0, kOpVolume = 1u << 1, kOpLoop = 1u << 7, kOpEnd = 1u << 8, kOpIntr = 1u << 15 };

// Channel states.
enum : int32_t {
  kFree = 0,
  kOpened = 1,
  kReady = 2,
  kPlaying = 3,
  kStopped = 4,
  kPaused = 5,
  kSetupHeader = 17,
  kSetupPreload = 22,
};

struct Stream {
  uint8_t header[40];
  char name[64];
  uint32_t buffer;
  int32_t half_size;
  int32_t data_pos;
  int32_t file;
  uint32_t start_sector;
  uint32_t cur_sector;
  int32_t state;
  uint16_t vol_l, vol_r;
};

struct Threads {
  int32_t refill_id;
  int32_t refill_running;
  int32_t setup_id;
  int32_t setup_running;
  uint16_t master_vol;
};

struct View {
  int32_t refill_id, refill_running, setup_id, setup_running;
  int32_t state[kChannels];
  uint32_t buffer[kChannels];
  int32_t refills;
  uint32_t last_fill;
};

extern int32_t s_iRpcRet;
extern uint32_t s_uiTransPcmDataToEEAddr;
extern uint8_t s_ucTransPcmDataToEE;
extern uint8_t s_cdrm[4];
extern uint32_t s_uiOperate[kChannels];
extern Stream s_iamData[kChannels];
extern Threads s_iemData;
extern int32_t t_refills;
extern uint32_t t_last_fill;

int ModuleStart(const iopk::ModuleArgs* args);
void* RpcCallBack(uint32_t command, void* data, int size, int32_t* reply_size);
void GetView(View* out);

// The buffer interrupt handlers of channels 0 and 1 (interrupt context): flag the channel for the
// refill thread and start a requested PCM copy to the EE.
int adsDmaIntr0(int channel, void* argument);
int adsDmaIntr1(int channel, void* argument);
// Completion of a PCM copy: done when its EE address is still the recorded one.
void _PcmDataSendCallback(void* argument);
// The refill threads (sector and file streams) and the set-up threads, one pass per sync.
void adsProcLsn(void* argument);
void adsProcFile(void* argument);
void adsSetProcLsn(void* argument);
void adsSetProcFile(void* argument);
// Preloads the buffer of a channel opened by path from its data start.
void adsPreset(int ch);
// Where the sound data of a file opened by path begins: 2048 with bit 31 of the type word, else 40.
int32_t seek_data(const Stream& s);

// The data size and type word of a channel's header.
uint32_t TypeWord(const Stream& s);
int32_t DataSize(const Stream& s);

// Tries a failing open or read gets before the command gives up (about one second of IOP time).
constexpr int kMaxTries = 240;

}  // namespace ads
