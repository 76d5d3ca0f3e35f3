// tqsdsyth: the synthesizer front end. The sound driver's slot 4 turns the EE's commands into calls
// on the synthesizer and the MIDI sequencer, into SPU2 register accesses, or into reads and writes
// of the records it owns in its IOP memory block; its tick thread drives both modules every 4167 us.
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"

namespace synth {

// The front end's view of the synthesizer: a user word, then 13 forwarders. Every call that takes
// a port table gets the synthesizer's (B + 13600).
struct Hsyn {
  void* user;
  int (*atick)(void* user, uint32_t port_table);
  int (*load)(void* user, uint32_t port_table, uint32_t port, uint32_t body_spu, uint32_t hd, uint32_t slot);
  int (*vtrans)(void* user, int16_t channel, uint32_t iop_addr, uint32_t spu_addr, uint32_t size);
  int (*effect)(void* user, uint32_t record);
  int (*setvol)(void* user, uint32_t port_table, uint32_t port, uint32_t volume);
  int (*allnoteoff)(void* user, uint32_t port_table, uint32_t port);
  int (*resetctl)(void* user, uint32_t port_table, uint32_t port);
  int (*statbuf)(void* user, uint32_t address);
  int (*chstat)(void* user, uint32_t port_table, uint32_t port, uint32_t address);
  int (*outmode)(void* user, int mode);
  int (*semax)(void* user, uint32_t max);
  int (*seretr)(void* user, uint32_t port_table, uint32_t port, uint32_t id, uint32_t address, int count);
  int (*msget)(void* user, uint32_t port_table, uint32_t port, uint32_t id, uint32_t address, int count);
};
// The front end's view of the MIDI sequencer: a user word, then 8 forwarders.
struct Midi {
  void* user;
  int (*init)(void* user, uint32_t table, uint32_t tick_us);
  int (*atick)(void* user, uint32_t table);
  int (*load)(void* user, uint32_t table, uint32_t port);
  int (*select)(void* user, uint32_t table, uint32_t port, uint32_t block);
  int (*play)(void* user, uint32_t table, uint32_t port, uint32_t on);
  int (*loc)(void* user, uint32_t table, uint32_t port, uint32_t tick);
  uint32_t (*abstempo)(void* user, uint32_t table, uint32_t port);
  int (*reltempo)(void* user, uint32_t table, uint32_t port, uint32_t tempo);
};

constexpr int kSlot = 4;
constexpr uint32_t kBlockSize = 73408;
constexpr uint32_t kTickUs = 4167;

// Offsets of the records inside the module block.
constexpr uint32_t kChMsgTokens = 8180;
constexpr uint32_t kMidiTable = 11184;
constexpr uint32_t kMidiGroups = 11204;
constexpr uint32_t kMidiGroup0 = 11220;
constexpr uint32_t kMidiGroup1 = 11284;
constexpr uint32_t kMidiEnv = 11316;
constexpr uint32_t kMidiEnvSize = 564;
constexpr uint32_t kRepeat = 13572;
constexpr uint32_t kMidiState = 13588;
constexpr uint32_t kRelTempo = 13592;
constexpr uint32_t kHsynTable = 13600;
constexpr uint32_t kHsynGroup = 13620;
constexpr uint32_t kHsynEntries = 13628;
constexpr uint32_t kHsynEnv = 13884;
constexpr uint32_t kHsynEnvSize = 1368;
constexpr uint32_t kStreams = 35776;
constexpr uint32_t kStreamSize = 1032;
constexpr uint32_t kTransfer = 52352;
constexpr uint32_t kTransferSize = 16384;
constexpr uint32_t kVoiceNumbers = 68800;
constexpr uint32_t kSeVolumes = 68864;
constexpr uint32_t kSeTables = 70912;
constexpr uint32_t kVoiceStates = 72064;
constexpr uint32_t kChStat = 72128;
constexpr uint32_t kVoiceStatus = 72192;
constexpr uint32_t kVoiceStatusSize = 152;
constexpr uint32_t kSePackets = 72384;

constexpr int kMidiPorts = 4;
constexpr int kHsynPorts = 16;

enum TickState : uint32_t { kBusy = 0, kIdle = 1, kQuitting = 2 };

struct Tick {
  int32_t thread;
  int32_t timer;
  uint32_t state;
  uint32_t interval;
  uint16_t master;
  uint16_t outmode;
};

struct View {
  uint32_t thread, timer, state, interval, ticks, wakes, init, start;
};

extern Tick s_tick;
extern uint32_t s_base;
extern uint32_t s_nTicks;
extern uint32_t s_nWakes;
extern uint8_t s_iIsInit;
extern uint8_t s_iIsStart;
extern int32_t s_iRpcRet;
extern int32_t s_iSurroundCalledNum;
extern int32_t s_sema;  // guards the queued volume records, -1 until created

int ModuleStart(const iopk::ModuleArgs* args);
void SetHsyn(const Hsyn* table);
void SetMidi(const Midi* table);
uint32_t Base();
void GetView(View* view);
void* RpcCallBack(uint32_t function, void* data, int size, int32_t* reply_size);
uint32_t IntFunc(void* tick);
void ATick(void* argument);

int synthInit();
void synthQuit();
void synthSetMasterVolume(uint16_t volume);
void synthSystemStart();
void synthSystemStop();
int synthSetReberb(uint32_t record);

// Sequence control on MIDI ports 0..3 (callers check the port with MidiPort).
bool MidiPort(int32_t port);
int midiLoad(uint32_t port, uint32_t sq);
int midiIsPlay(uint32_t port);
int midiPlay(uint32_t port, int32_t count);
int midiStop(uint32_t port);
int midiPause(uint32_t port);
int midiReplay(uint32_t port);
int midiSwitchStereo(uint32_t port, uint32_t body, uint32_t hd, uint32_t slot, uint32_t output);
int midiRelTempo(uint32_t port, uint16_t tempo);
void EndOfSequence(int port);
uint32_t ChMsgCB(int port, uint32_t message);
void ResetSeqDiv();

// The interface tables as set, and the synthesizer calls the command groups share.
const Midi& MidiTable();
int ResetCtl(uint32_t port);
int HLoad(uint32_t port, uint32_t body, uint32_t hd, uint32_t slot);

// Sound-effect routing.
constexpr int kMaxSeVolumes = 127;
void FlushSe();
int SetCslSeStream(uint32_t port, uint32_t table);
void QueueSeVolume(uint32_t id, uint32_t left, uint32_t right);
void GeEeVolumePack(uint32_t pack);
void ApplySeVolumes();
// The scaled volume as the record stores it (the registers take its low 16 bits).
int32_t ScaleSeVolume(int16_t v, uint32_t program_volume);
const Hsyn& HsynTable();

// Bank transfer and HD editing.
void synthCopyFromPacket(uint32_t destination, uint32_t count);
int synthVoiceTransStatus(int channel, int flag);
void MakeMonoHd(uint32_t destination, uint32_t source, uint32_t size);
uint32_t GetHdAdsr(uint32_t hd, uint32_t prog);
void SetHdAdsr(uint32_t hd, uint32_t prog, uint32_t value);
// Program entry of an HD, 0 for HD 0 or a missing program.
uint32_t HdProgramEntry(uint32_t hd, uint32_t prog);
// The program's volume byte; 127 for HD 0 or a missing program.
uint32_t HdProgramVolume(uint32_t hd, uint32_t prog);

// Bounded accessors of IOP memory: outside the 2 MB a read gives 0 and a write is dropped.
uint32_t Rd32(uint32_t address);
uint16_t Rd16(uint32_t address);
uint8_t Rd8(uint32_t address);
void Wr32(uint32_t address, uint32_t value);
void Wr16(uint32_t address, uint16_t value);
void Wr8(uint32_t address, uint8_t value);

// Upper bound of IOP time the reverb command waits for core 1's volume sweep (about one second).
constexpr uint64_t kReverbWaitCycles = 36864000;

}  // namespace synth
