// Sound device library internals shared by its source files. Not for modules.
#pragma once
#include <cstdint>

#include "runtime/iop/sd.h"

namespace sd::detail {

// Registers (core 0; creg gives core 1's).
enum : uint32_t {
  R_PMON = 0x180, R_NON = 0x184, R_VMIXL = 0x188, R_VMIXEL = 0x18C, R_VMIXR = 0x190, R_VMIXER = 0x194,
  R_MMIX = 0x198, R_ATTR = 0x19A, R_IRQAH = 0x19C, R_KON = 0x1A0, R_KOFF = 0x1A4, R_TSAH = 0x1A8,
  R_TSAL = 0x1AA, R_PORT = 0x1AC, R_TCTL = 0x1AE, R_ADMA = 0x1B0, R_SSA = 0x1C0, R_ESAH = 0x2E0,
  R_ESAL = 0x2E2, R_EFX_OFS = 0x2E4, R_EEA = 0x33C, R_ENDX = 0x340, R_STAT = 0x344,
  R_MVOLL = 0x760, R_MVOLR = 0x762, R_EVOLL = 0x764, R_EVOLR = 0x766, R_AVOLL = 0x768, R_AVOLR = 0x76A,
  R_BVOLL = 0x76C, R_BVOLR = 0x76E, R_COEF = 0x774,
  R_SPDIF_OUT = 0x7C0, R_IRQINFO = 0x7C2, R_SPDIF_MODE = 0x7C6, R_SPDIF_MEDIA = 0x7C8, R_SPDIF_7CA = 0x7CA
};

// A core's register: +0x400 below the volume block, +40 inside it.
constexpr uint32_t creg(int core, uint32_t reg) {
  return reg + static_cast<uint32_t>(core & 1) * (reg < 0x760 ? 0x400u : 40u);
}

// DMA channel control.
constexpr uint32_t kChcrBusy = 0x01000000;
constexpr uint32_t kChcrWrite = 0x01000201;
constexpr uint32_t kChcrRead = 0x01000200;

// Transfer word.
constexpr uint32_t kTwVoice = 0x100, kTwBlock = 0x200, kTwWrite = 0x400, kTwRead = 0x800, kTwLoop = 0x1000;

// Status waits.
constexpr uint32_t kWaitShort = 3840;
constexpr uint32_t kWaitLong = 0xFFFFFF;

// Work-area clearing in the background: pieces of sound memory (byte address, bytes).
constexpr int kPieces = 98;  // an optional first 64-byte write and up to 97 pieces of 1,024 bytes
struct Piece {
  uint32_t address, bytes;
};

using ChainFn = void (*)(int core, void* unused);

struct CoreState {
  int32_t blocking, idle, complete;
  uint32_t tword;
  TransHandler handler;
  void* handler_arg;
  TransCallback callback;
  ChainFn chained;
  uint32_t block_buffer, half_size;
  int32_t half;
  int32_t evf;
  // Effects.
  int32_t fx_mode, fx_delay, fx_feedback;
  uint32_t fx_start;  // byte address
  Piece pieces[kPieces];
  int32_t piece_count, piece_next;
};

struct DmaRegs {
  uint32_t madr, bcr, chcr;
};

// What the library remembers of registers the mixer does not hold.
struct Shadow {
  uint16_t kon[2][2], koff[2][2];  // [core][half]
  uint16_t tctl[2];
  uint16_t high[(0x800 - 0x7B0) / 2];  // 0x7B0 and up
  DmaRegs dma[2];
};

struct State {
  CoreState core[2];
  IrqCallback irq_callback;
  Spu2Handler spu2_handler;
  void* spu2_arg;
  uint32_t spdif_mode;
  int32_t ready;
  Shadow shadow;
};

extern State g;
extern Kernel g_kernel;
extern Hw g_hw;

// Kernel slots (an empty slot does nothing and answers 0).
int k_suspend(int* old);
int k_resume(int old);
bool in_intr();
// Event flags: the interrupt forms in interrupt context.
void evf_set(int id, uint32_t bits);
void evf_clear(int id, uint32_t mask);
void flush_dcache();

// Reads reg until done(value) or n reads; returns the last value read. A wait also ends once a read
// returns what the one before it did with no sample mixed in between: nothing else runs in the
// meantime, so no later read of the bounded count could differ.
uint16_t wait_reg(uint32_t reg, uint32_t n, bool (*done)(uint16_t value));

// Sets the attribute DMA bits (4-5) of a core to bits.
void attr_dma(int core, uint16_t bits);
// SIF DMA of one block to the EE, waiting for its end: 0, or -1 when it could not be queued.
uint32_t sif_send(const void* source, uint32_t ee_address, uint32_t bytes);
// DMA control.
bool dma_busy(int core);
void set_tsa(int core, uint32_t byte_address);
void dma_start(int core, bool read, uint32_t iop_address, uint32_t bytes);
void write_chcr(int core, uint32_t value);
uint32_t dma_stop(int core);
// The transfer state of both cores back to idle, without handlers or callbacks.
void reset_transfers();

// Effects.
uint32_t area_size(int mode);
void reset_effects();

}  // namespace sd::detail
