// The EMS VAG one-shot player (tqsd slot 3): one VAG sound of any length held in EE memory,
// requested piece by piece from the EE and streamed through a double buffer in SPU2 memory on
// one reserved voice.
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"
#include "runtime/iop/sd.h"

namespace evag {

constexpr int kSlot = 3;

// ADPCM block flags the player writes.
enum : uint8_t { kFlagNone = 0, kFlagEnd = 1, kFlagLoop = 2, kFlagLoopEnd = 3, kFlagLoopStart = 6 };
// Operation flags.
enum : uint16_t { kOpEnd = 1, kOpPause = 2, kOpWait = 0x1000 };
constexpr uint16_t kRequested = 0x4000;

struct Player {
  uint32_t iop_buffer;
  uint32_t spu_buffer;
  int32_t half_size;
  int32_t total_size;
  int32_t transferred;
  int32_t received;
  int32_t played;
  uint32_t stamp[2];  // seconds, microseconds
  uint32_t spare[3];
  uint16_t vol_l, vol_r;
  uint16_t status;
  uint16_t rate;
  uint16_t operate;
  uint8_t core, voice;
  int8_t countdown;
  uint8_t toggle;
};

struct VagThread {
  int32_t thread_id;
  int32_t play_sem;
  int32_t second_sem;
  uint8_t quit;
};

// Replacement operations; an empty entry does nothing and gives 0.
struct Io {
  void* user;
  void (*set_param)(void* user, uint32_t id, uint16_t value);
  void (*set_switch)(void* user, uint32_t id, uint32_t mask);
  uint32_t (*get_switch)(void* user, uint32_t id);
  void (*set_addr)(void* user, uint32_t id, uint32_t address);
  uint32_t (*get_addr)(void* user, uint32_t id);
  int (*set_core_attr)(void* user, uint32_t id, uint32_t value);
  uint32_t (*get_core_attr)(void* user, uint32_t id);
  int (*voice_trans)(void* user, int channel, uint32_t mode, uint32_t iop_address, uint32_t spu_address,
                     uint32_t size);
  int (*voice_trans_status)(void* user, int channel, int wait);
  sd::TransHandler (*set_trans_intr_handler)(void* user, int channel, sd::TransHandler handler, void* argument);
  sd::Spu2Handler (*set_spu2_intr_handler)(void* user, sd::Spu2Handler handler, void* argument);
  uint32_t (*call_rpc_read)(void* user, uint32_t offset, uint32_t size);
};

extern Player s_ivmData;
extern VagThread s_itpData;
extern uint8_t s_ucSifdmaFlag, s_ucTransFlag, s_ucIrqFlag, s_ucSafeIttr, s_ucEmergency;
extern int32_t s_iRpcRet;
extern const Io* g_io;

int ModuleStart(const iopk::ModuleArgs* args);
void* RpcCallBack(uint32_t command, void* data, int size, int32_t* reply_size);
void SetIo(const Io* io);

// Interrupt-context handlers (installed by the player; exposed for tests driving them by hand).
int _IntrSpu2CB(int cores, void* argument);
int _IntrTransCB(int core, void* argument);

// The sd library and the EE data request, or the installed table's operations.
void IoSetParam(uint32_t id, uint16_t value);
void IoSetSwitch(uint32_t id, uint32_t mask);
uint32_t IoGetSwitch(uint32_t id);
void IoSetAddr(uint32_t id, uint32_t address);
uint32_t IoGetAddr(uint32_t id);
int IoSetCoreAttr(uint32_t id, uint32_t value);
uint32_t IoGetCoreAttr(uint32_t id);
int IoVoiceTrans(int channel, uint32_t mode, uint32_t iop_address, uint32_t spu_address, uint32_t size);
int IoVoiceTransStatus(int channel, int wait);
sd::TransHandler IoSetTransIntrHandler(int channel, sd::TransHandler handler, void* argument);
sd::Spu2Handler IoSetSpu2IntrHandler(sd::Spu2Handler handler, void* argument);
// Asks the EE for size bytes of the sound from offset, into the start of the IOP buffer.
uint32_t IoCallRpcRead(uint32_t offset, uint32_t size);

// The voice parameter id of register reg for the player's voice.
uint32_t VoiceEntry(uint32_t reg);
// Records the IOP time of a key event; waits until 63 microseconds have passed since it.
void StampTime();
void Wait63us();
// The play semaphore (binary), the play thread, and their removal with the thread record.
int MakePlaySem();
int MakePlayThread(void (*entry)(void*), int priority);
void DeletePlayThread(VagThread* thread);

// The work of the commands: init, status, data arrived, SPU2 buffer, core and voice, set-up,
// start, pause, close and volume.
void vagInit();
int vagGetStatus();
void vagTransFinish();
void vagSetSpu2Addr(uint32_t address);
void vagSetCoreVoice(uint32_t core, uint32_t voice);
int vagSetup(uint32_t iop_buffer, int32_t total, uint32_t rate, int32_t half);
int vagStart();
int vagPause();
int vagClose();
void vagVolume(uint16_t left, uint16_t right);

// The play thread and its steps: voice set-up at start, the operation waiting for an SPU2
// interrupt (end or pause), a half-buffer interrupt, and the end of a transfer into SPU2 memory.
void _vagProc(void* argument);
void _SetVoiceAttr();
void _vagOperateProc();
void _vagIRQProc();
void _vagSpu2TransProc();

}  // namespace evag
