// tqlibsdsynth: the EE client of the synthesizer front end (slot 4 of the tqsd server). Loads banks
// and sequences from EE memory into IOP and SPU2 memory, keeps the bank, sequence, SE-id and
// reverb tables, switches the output between mono and stereo, and writes the per-frame SE packet.
#pragma once
#include <cstdint>

constexpr int TQSYN_SLOT = 4;
constexpr int TQSYN_BANKS = 16;
constexpr int TQSYN_SQS = 4;
constexpr int TQSYN_SE_IDS = 126;
constexpr int TQSYN_REVERBS = 4;
constexpr int TQSYN_PORTS = 16;
constexpr int TQSYN_SE_BUF = 1024;
constexpr int TQSYN_SE_ROOM = 1020;  // message bytes the packet holds, exclusive
constexpr int TQSYN_CHUNK = 0x4000;
constexpr int TQSYN_VOICE_INFO = 160;

struct TqSynBankSt {
  uint32_t hd;       // 0: record free
  uint32_t mono_hd;
  uint32_t spu;
  uint32_t hd_size;
  uint32_t bd_size;
  int16_t port;
  uint8_t trans_ch;
  uint8_t bank_no;
  int32_t stereo;
};
static_assert(sizeof(TqSynBankSt) == 28);

struct TqSynSqSt {
  uint32_t addr;  // 0: record free
  uint32_t size;
  int32_t bank;
  int32_t port;
};

struct TqSynSeIdSt {
  uint8_t bank;
  uint8_t first;
  uint8_t second;
  uint8_t state;  // 0xFF: free
};

// Also the payload of the reverb command.
struct TqSynReverbSt {
  int32_t core;  // -1: free
  int32_t mode;
  uint16_t depth_l;
  uint16_t depth_r;
  int32_t delay;
  int32_t feedback;
  uint16_t vol_l;
  uint16_t vol_r;
};
static_assert(sizeof(TqSynReverbSt) == 24);

struct TqSynDataSt {
  TqSynBankSt bank[TQSYN_BANKS];
  TqSynSqSt sq[TQSYN_SQS];
  TqSynSeIdSt se[TQSYN_SE_IDS];
  TqSynReverbSt reverb[TQSYN_REVERBS];
  TqSynReverbSt reverb_scratch;
  uint32_t se_area;
  uint32_t trans_buf;
  uint32_t se_buf;  // EE packet buffer (game address)
  int32_t mvolume;
  uint16_t stereo;
  uint16_t started;
};

// One record of the surround pack input, per SE id.
struct TqSynSurroundSt {
  int32_t volume;
  int32_t angle;
  int32_t reserved[2];
};
static_assert(sizeof(TqSynSurroundSt) == 16);

int tqsdsynthInit();
int tqsdsynthSystemStart();
void tqsdsynthQuit();
void tqsdsynthSetStereo();
void tqsdsynthSetMono();
int tqsdsynthSetMVolume(int volume);
int tqsdsynthSetParam(int parameter, int value);
int tqsdsynthSetCoreAttr(int attribute, int value);
int tqsdsynthGetTransStatus(int channel);
int tqsdsynthPortSoundOff(int port);
int tqsdsynthDefineSeStream(int port, int bank);
void tqsdsynthUpdateVoiceInfo();
void tqsdsynthAddSpu2MemoryBlock(int row, int32_t address, int32_t size);
void tqsdsynthAssociateSpu2MemBlockIdWithPort(int row, uint32_t port_mask);

int tqsdsynthAddBankFromEE2(int port, const void* hd, int hd_size, const void* bd, int bd_size, int bank_no);
int tqsdsynthRemoveBank(int index);
int tqsdsynthAddSqFromEE(int port, int bank, const void* sq, int size);
int tqsdsynthRemoveSq(int id);
int tqsdsynthPlaySq(int id, int mode);
int tqsdsynthStopSq(int id);
int tqsdsynthCheckSqEos(int id);
int tqsdsynthSqVolume(int id, int volume);

int tqsdsynthAddReverb(int type, int depth_l, int depth_r, int delay, int feedback, int vol_l, int vol_r, int core);
int tqsdsynthSetReverb(int index);
int tqsdsynthRemoveReverb(int index);

int tqsdsynthSifTransBuffer(uint32_t iop_dst, const void* ee_src, int size);
int tqsdsynthSifTransSync();

int tqsdsynthSeOn(int id, int bank, int channel, int program, int note, int volume, int bend, int pan);
int tqsdsynthSeStreamOn(int id, int bank, int channel, int program, int note, int level, int pan);
int tqsdsynthSeStreamOn_forSurround(int id, int bank, int channel, int program, int note);
int tqsdsynthSeOff(int id);
int tqsdsynthSeStreamOff(int id);
int tqsdsynthSeVolume(int id, int volume);
int tqsdsynthSePan(int id, int pan);
int tqsdsynthSePitchBend(int id, int value);
int tqsdsynthChangeSeParam(int kind, int id, int value);
int tqsdsynthSeFlush();
int tqsdsynthPackSeStreamSurroundOn(int port, int count, const TqSynSurroundSt* records);

// Table sine and cosine: x in units where 2048 is a full turn, results scaled by 16384.
int _Sinf(int x);
int _Cosf(int x);

// State views and reset (tests).
const TqSynDataSt& tqsdsynth_data();
const uint8_t* tqsdsynth_se_buf();  // u32 length, then the messages
const uint8_t* tqsdsynth_voice();   // g_voice
int tqsdsynth_port_row(int port);
void tqsdsynth_reset();
