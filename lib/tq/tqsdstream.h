// The EE clients of the IOP stream players: tqsdads (slot 5, ADS music read by sector),
// tqsdemsvag (slot 3, one VAG sample at a time out of a bank in EE memory, fed on the IOP's
// request) and tqsdivag (slot 10, interleaved VAG tracks fed by the multi-file stream reader).
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// --- ADS ---
int tqsdadsSetupWithLsn(int channel, int lsn, int size);
int tqsdadsSync();
int tqsdadsClose(int channel);
int tqsdadsPlay(int channel, int mode);
int tqsdadsStop(int channel);
int tqsdadsVolume(int channel, int left, int right);
int tqadsGetPcm(int value);

// --- EMS VAG ---
constexpr int TQEVAG_STAGING = 16384;

struct TqEmsVagSt {
  uint32_t iop_buf;  // 0: not allocated
  int32_t buf_size;
  uint32_t data;     // EE address of the sample
  int32_t rate;
  int32_t size;
  int32_t dma_id;    // 0: none pending
  uint16_t vol_l;
  uint16_t vol_r;
  uint8_t state;     // 0 idle, 1 set up, 2 playing
  uint8_t playing;
};
static_assert(sizeof(TqEmsVagSt) == 32);

// What tqsdemsvagGetVagInfo fills.
struct TqEmsVagInfoSt {
  gptr<const uint8_t> data;
  uint32_t rate;
  uint32_t size;
  uint16_t vol_l;
  uint16_t vol_r;
};
static_assert(sizeof(TqEmsVagInfoSt) == 16);

int tqsdemsvagInit();
void tqsdemsvagReset();
int tqsdemsvagStart(const void* data, int size, int rate, int left, int right);
int tqsdemsvagStop();
void tqsdemsvagProc();
int tqsdemsvagIsEndOfStream();
int tqsdemsvagGetVagInfo(const void* hd, const void* bd, int program, TqEmsVagInfoSt* out);
// The slot-3 callback (data requests from the IOP).
void* tqsdemsvag_Callback(uint32_t command, void* data, int size, int32_t* reply_size);
const TqEmsVagSt& tqsdemsvag_state();
const uint8_t* tqsdemsvag_staging();

// --- Interleaved VAG ---
constexpr int TQIVAG_STAT = 72;

int tqsdivagInit();
int tqsdivagQuit();
int tqsdivagReserveSetup(int track, int stream);
int tqsdivagSetPacket(int size);
int tqsdivagSetSpuMemory(int address, int size);
int tqsdivagPlay(int track);
int tqsdivagStop(int track);
int tqsdivagSetChVolume(int track, int channel, int left, int right);
int tqsdivagUpdateTrackStat();
int tqsdivagSetCoreVoice(int first_voice);
int tqsdivagSetDmaChannel(int channel);
int tqsdivagSetTrackReverb(int track, int on);
int tqsdivagForceReset();
int tqsdivagGetTrackStat(int track);
void* tqsdivag_Callback(uint32_t command, void* data, int size, int32_t* reply_size);

// All three back to their start (tests).
void tqsdstream_reset();
