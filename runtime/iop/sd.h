// Sound device library: the SPU2 register library the IOP sound modules program the sound chip
// through. Parameter ids become register offsets and every register access a call on the SPU2
// mixer; transfers, interrupts, effect presets, batches and initialisation are built on that.
// The library reaches the IOP kernel only through `Kernel` and the host only through `Hw`, both
// handed to Attach. Every entry point runs in the IOP context that calls it (a thread or an
// interrupt handler). Errors are returned, never logged.
#pragma once
#include <cstdint>

struct SndMixer;

namespace sd {

// Results.
enum : int {
  kErrArg = -100,        // bad argument
  kErrNotCollected = -201,  // the channel's previous transfer was not collected
  kErrIntr = -202,       // a wait asked for in interrupt context
  kErrBusy = -210,       // the channel's DMA runs or its core's AutoDMA is on
  kErrEventFlag = -301   // an event flag could not be created
};

// Interrupt lines the library serves.
enum : int { kLineSpu2 = 9, kLineDma0 = 36, kLineDma1 = 40 };

struct EventFlagParam {
  uint32_t attr;
  uint32_t option;
  uint32_t bits;  // initial bits
};

// One IOP->EE transfer.
struct SifDmaTransfer {
  const void* source;  // host memory
  uint32_t dest;       // EE address
  uint32_t size;       // bytes
  uint32_t attr;
};

using IntrHandler = int (*)(void* argument);

// The IOP kernel as the library sees it; every slot gets `user` first.
struct Kernel {
  void* user;
  int (*suspend)(void* user, int* old);
  int (*resume)(void* user, int old);
  int (*query)(void* user);  // 1 in interrupt context
  int (*reg_intr)(void* user, int line, int mode, IntrHandler handler, void* argument);
  int (*rel_intr)(void* user, int line);
  int (*enable)(void* user, int line);
  int (*disable)(void* user, int line, int* old);
  int (*cevf)(void* user, const EventFlagParam* param);  // id, or -1
  int (*devf)(void* user, int id);
  int (*sevf)(void* user, int id, uint32_t bits);
  int (*isevf)(void* user, int id, uint32_t bits);
  int (*clevf)(void* user, int id, uint32_t mask);
  int (*iclevf)(void* user, int id, uint32_t mask);
  int (*wevf)(void* user, int id, uint32_t bits, uint32_t mode, uint32_t* result);
  void (*flush_dcache)(void* user);
  uint32_t (*sif_set_dma)(void* user, const SifDmaTransfer* transfers, int count);  // transfer id
  int (*sif_dma_stat)(void* user, uint32_t id);  // negative once finished
};

// The host side.
struct Hw {
  SndMixer* mixer;
  void* user;
  void (*sync)(void* user);  // mix every tick due before a register access
  void (*trace)(void* user, int kind, uint32_t reg, uint16_t value);  // kind 'W' or 'R'
  void (*trace_dma)(void* user, int core, uint32_t iop_address, uint32_t chcr, uint32_t bytes, void* host);
  uint8_t* iop_memory;
  uint32_t iop_size;
  uint32_t zero_area;  // IOP address of 1,024 zero bytes: the source of work-area clearing
  void (*pre_write)(void* user, uint32_t reg, uint16_t value);
};

struct EffectAttr {
  int32_t core;
  int32_t mode;  // low byte 0..9; bit 8: clear the work area; bit 9: the channel that clears it
  int16_t depth_l;
  int16_t depth_r;
  int32_t delay;     // 0..127, modes 7 and 8
  int32_t feedback;  // modes 7 and 8
};

struct BatchEntry {
  uint16_t command;
  uint16_t entry;  // a parameter id, a value or a size
  uint32_t value;
};
static_assert(sizeof(BatchEntry) == 8);

// Transfer handlers get the core and their argument; callbacks one value (an event-flag id or the
// block-transfer end code); the SPU2 handler the mask of cores whose IRQ address was hit.
using TransHandler = int (*)(int core, void* argument);
using TransCallback = int (*)(uint32_t value);
using Spu2Handler = int (*)(int cores, void* argument);
using IrqCallback = int (*)(uint32_t value);

// --- Tables and state ---
void Attach(const Kernel* kernel, const Hw* hw);
void ResetModuleState();

// --- Registers (byte offsets of the SPU2 register space) ---
void RegWrite(uint32_t reg, uint16_t value);
uint16_t RegRead(uint32_t reg);

// --- Parameters: bit 0 core 1, bits 1-5 voice × 2, bits 8-13 table index; ids above 0x28FF are
// ignored (reads 0) ---
void SetParam(uint32_t id, uint16_t value);
uint16_t GetParam(uint32_t id);
void SetSwitch(uint32_t id, uint32_t value);
uint32_t GetSwitch(uint32_t id);
void SetAddr(uint32_t id, uint32_t address);  // byte address
uint32_t GetAddr(uint32_t id);
int SetCoreAttr(uint32_t attribute, uint32_t value);
uint32_t GetCoreAttr(uint32_t attribute);
uint16_t Note2Pitch(uint16_t center_note, uint16_t center_fine, uint16_t note, int16_t fine);
uint16_t Pitch2Note(uint16_t center_note, uint16_t center_fine, uint16_t pitch);

// --- Transfers (channel: bit 0 only) ---
// Mode AND 3: 0 write, 1 read; bit 3 with a write: through the data port, complete on return.
int VoiceTrans(int channel, uint32_t mode, uint32_t iop_address, uint32_t spu_address, uint32_t size);
int VoiceTransStatus(int channel, int wait);
uint32_t StopTrans(int channel);
// Mode AND 3: 0 write, 1 read, 2 stop, 3 write from `start`; bit 4 loops over two halves.
int BlockTrans(int channel, uint32_t mode, uint32_t iop_address, uint32_t size, uint32_t start);
uint32_t BlockTransStatus(int channel);
TransCallback SetTransCallback(int channel, TransCallback callback);
TransHandler SetTransIntrHandler(int channel, TransHandler handler, void* argument);
void* GetTransIntrHandlerArgument(int channel);
IrqCallback SetIRQCallback(IrqCallback callback);
Spu2Handler SetSpu2IntrHandler(Spu2Handler handler, void* argument);
void* GetSpu2IntrHandlerArgument();
// The mixer reported the end of the core's DMA (the host calls it before raising line 36 or 40).
void DmaEnd(int core);
// Handlers of lines 36 and 40 (argument: the core's transfer word) and of line 9.
int DmaIsr(void* transfer_word);
int Spu2Isr(void* argument);

// --- Effects ---
int SetEffectAttr(int core, const EffectAttr* attr);
int SetEffectMode(int core, const EffectAttr* attr);
int SetEffectModeParams(int core, const EffectAttr* attr);
int GetEffectAttr(int core, EffectAttr* attr);
int ClearEffectWorkArea(int core, int channel, int mode);
int CleanEffectWorkArea(int core, int channel, int mode);

// --- Batches: the count (ProcBatchEx: the number of results), or ~index of an unknown command ---
int ProcBatch(const BatchEntry* entries, uint32_t* results, int count);
int ProcBatchEx(const BatchEntry* entries, uint32_t* results, int count, uint32_t voice_mask);

// --- Start, initialisation, shutdown ---
int ModuleStart();
int Init(int mode);  // mode AND 0xF = 0: full
int Quit();

}  // namespace sd

namespace iopk {
// The IOP kernel's instance of the library's kernel table.
const sd::Kernel* SdKernel();
}  // namespace iopk
