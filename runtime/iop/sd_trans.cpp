// Sound device library: DMA control, voice and block transfers, their handlers and callbacks, and
// the interrupt handlers of the DMA and SPU2 lines.
#include <algorithm>

#include "runtime/iop/sd.h"
#include "runtime/iop/sd_int.h"
#include "runtime/log/log.h"
#include "runtime/spu2/snd_mixer.h"

namespace sd::detail {

namespace {

// Moves data between IOP memory and sound memory, either as one-shot voice transfers or as block
// transfers that can loop over two halves of a buffer. VoiceTrans and BlockTrans record a transfer
// word in the core's state and start the channel through dma_start and write_chcr, which hands the
// copy to the mixer. DmaIsr later uses that word to finish or restart the transfer and to tell the
// handler, callback or waiter. A voice transfer without either must be collected with
// VoiceTransStatus before the next one. Spu2Isr serves the sound interrupt separately.
constexpr uint32_t kEvfTransfer = 1;  // bit 0 of a core's event flag: its transfer ended
constexpr uint32_t kWaitOr = 1;

bool status_ready(uint16_t v) { return (v & 0x80) != 0; }
bool dma_bits_clear(uint16_t v) { return (v & 0x30) == 0; }
bool port_idle(uint16_t v) { return (v & 0x400) == 0; }

// Counts 64-byte blocks, rounded up, of 16 words each: 100 bytes become 2 blocks, which write_chcr
// turns back into 2 * 16 * 4 = 128 bytes.
uint32_t block_control(uint32_t bytes) { return ((bytes + 63) / 64) << 16 | 16; }

// Clears the DMA bits and waits for them to read back clear.
void attr_dma_clear(int core) {
  attr_dma(core, 0);
  wait_reg(creg(core, R_ATTR), kWaitShort, dma_bits_clear);
}

// The host pointer of an IOP range, with the length clipped to IOP memory; null outside it.
uint8_t* iop_pointer(uint32_t iop_address, uint32_t* bytes) {
  // Drops the top three address bits, so 0x80001000 and 0xA0001000 both mean 0x1000. When the
  // result is null, bytes is left as it was.
  const uint32_t a = iop_address & 0x1FFFFFFF;
  if (!g_hw.iop_memory || a >= g_hw.iop_size) return nullptr;
  *bytes = std::min(*bytes, g_hw.iop_size - a);
  return g_hw.iop_memory + a;
}

void log_outside(int core, uint32_t iop_address) {
  plat_log("sd: DMA core %d IOP %08x outside IOP memory", core, iop_address);
}

}  // namespace

// The values in use are 0 for off, 1 for the data port, 2 for a DMA write and 3 for a DMA read.
// The other attribute bits are kept.
void attr_dma(int core, uint16_t bits) {
  const uint32_t r = creg(core, R_ATTR);
  RegWrite(r, static_cast<uint16_t>((RegRead(r) & ~0x30) | (bits & 3) << 4));
}

// Any one of the three signs is enough. The channel bit in the shadow goes away through DmaEnd or
// dma_stop, not through DmaIsr.
bool dma_busy(int core) {
  return (RegRead(creg(core, R_ATTR)) & 0x30) || (g.shadow.dma[core].chcr & kChcrBusy) ||
         RegRead(creg(core, R_ADMA)) != 0;
}

// Same split as SetAddr: byte address 0x21010 writes 0x0808 to the low and 1 to the high register.
void set_tsa(int core, uint32_t byte_address) {
  RegWrite(creg(core, R_TSAL), static_cast<uint16_t>((byte_address / 2) & 0xFFF8));
  RegWrite(creg(core, R_TSAH), static_cast<uint16_t>(byte_address / 0x20000));
}

void dma_start(int core, bool read, uint32_t iop_address, uint32_t bytes) {
  int old = 0;
  k_suspend(&old);
  attr_dma(core, read ? 3 : 2);
  DmaRegs& d = g.shadow.dma[core];
  d.madr = iop_address;
  d.bcr = block_control(bytes);
  // Must come last, because write_chcr reads madr and bcr and starts the copy at once.
  write_chcr(core, read ? kChcrRead : kChcrWrite);
  k_resume(old);
}

void write_chcr(int core, uint32_t value) {
  DmaRegs& d = g.shadow.dma[core];
  d.chcr = value;
  if (!(value & kChcrBusy)) return;
  if (g_hw.sync) g_hw.sync(g_hw.user);
  uint32_t bytes = (d.bcr >> 16) * (d.bcr & 0xFFFF) * 4;
  uint8_t* host = iop_pointer(d.madr, &bytes);
  if (SndMixer* m = g_hw.mixer) {
    // AutoDMA is marked by the core's own bit, 1 or 2. A block read sets 4 instead, which matches
    // neither and so takes the plain read below.
    if (snd_mixer_core_get(m, core, SND_C_ADMA) & (1 << core)) {
      // The AutoDMA feed reads IOP memory through the host's callback, which plays silence
      // outside it.
      snd_mixer_adma_start(m, core, d.madr, bytes);
    } else if (!host) {
      // Nothing to copy from or into: the transfer still ends, so that its waiters are released.
      log_outside(core, d.madr);
      static uint8_t none[2];
      if (value & 1)
        snd_mixer_dma_write(m, core, none, 0);
      else
        snd_mixer_dma_read(m, core, none, 0);
    } else if (value & 1) {
      snd_mixer_dma_write(m, core, host, bytes);
    } else {
      snd_mixer_dma_read(m, core, host, bytes);
    }
  }
  if (g_hw.trace_dma) g_hw.trace_dma(g_hw.user, core, d.madr, value, bytes, host);
}

// Returns where the transfer stood, or 0 if none was running. Under AutoDMA bit 24 tells the half:
// madr 0x12000 in half 1 gives 0x01012000. The handler and callback stay registered.
uint32_t dma_stop(int core) {
  CoreState& c = g.core[core];
  DmaRegs& d = g.shadow.dma[core];
  uint32_t reached = 0;
  if (dma_busy(core)) {
    if (RegRead(creg(core, R_ATTR)) & 0x30) wait_reg(creg(core, R_STAT), kWaitLong, status_ready);
    const bool adma = (RegRead(creg(core, R_ADMA)) & 7) != 0;
    reached = (d.madr & 0xFFFFFF) | (adma ? static_cast<uint32_t>(c.half) << 24 : 0);
    d.chcr &= ~kChcrBusy;
  }
  attr_dma_clear(core);
  if (RegRead(creg(core, R_ADMA)) & 7) RegWrite(creg(core, R_ADMA), 0);
  // Releases a thread that is waiting in VoiceTransStatus, since no DmaIsr may follow for a
  // stopped transfer.
  evf_set(c.evf, kEvfTransfer);
  c.complete = 0;
  c.chained = nullptr;
  c.idle = 1;
  return reached;
}

// Leaves the event flag ids, the effect fields and the shadow DMA registers alone.
void reset_transfers() {
  for (CoreState& c : g.core) {
    c.blocking = c.complete = 0;
    c.idle = 1;
    c.tword = 0;
    c.handler = nullptr;
    c.handler_arg = nullptr;
    c.callback = nullptr;
    c.chained = nullptr;
  }
  g.irq_callback = nullptr;
  g.spu2_handler = nullptr;
  g.spu2_arg = nullptr;
}

}  // namespace sd::detail

namespace sd {

using namespace detail;

int VoiceTrans(int channel, uint32_t mode, uint32_t iop_address, uint32_t spu_address, uint32_t size) {
  const int core = channel & 1;
  CoreState& c = g.core[core];
  if (dma_busy(core)) return kErrBusy;
  // The channel is free here, but the end of the last voice transfer has not been collected yet.
  if (!c.idle) return kErrNotCollected;
  if ((mode & 3) > 1) return kErrArg;
  // Rounded up to whole 64-byte blocks, so 100 bytes move 128. The source or target must have room
  // for the rounded size.
  const uint32_t bytes = (size + 63) & ~63u;
  const bool read = (mode & 3) == 1;
  if (!read && (mode & 8)) {
    // Through the data port, 64 bytes at a time; complete before returning.
    c.tword = 0x500 + static_cast<uint32_t>(core);
    // Stays set after the return, so VoiceTransStatus answers 1 until a DMA voice transfer clears
    // it.
    c.blocking = 1;
    set_tsa(core, spu_address);
    uint32_t n = bytes;
    const uint8_t* src = iop_pointer(iop_address, &n);
    if (!src) {
      log_outside(core, iop_address);
      n = 0;
    }
    // n may have been clipped at the end of IOP memory. The bounds keep both bytes of a sample
    // inside it, and an odd last byte is left out.
    for (uint32_t off = 0; off + 1 < n; off += 64) {
      const uint32_t end = std::min(n & ~1u, off + 64);
      for (uint32_t p = off; p < end; p += 2)
        RegWrite(creg(core, R_PORT), static_cast<uint16_t>(src[p] | src[p + 1] << 8));
      int old = 0;
      k_suspend(&old);
      attr_dma(core, 1);
      k_resume(old);
      wait_reg(creg(core, R_STAT), kWaitShort, port_idle);
    }
    attr_dma(core, 0);
    c.idle = 1;
    return static_cast<int>(bytes);
  }
  c.tword = (read ? 0x900u : 0x500u) + static_cast<uint32_t>(core);
  c.blocking = 0;
  set_tsa(core, spu_address);
  // The mask names the bits to keep. An end bit left from an earlier transfer would let the next
  // wait return at once.
  evf_clear(c.evf, ~kEvfTransfer);
  // Busy before the start: its end can be handled while the start resumes interrupts.
  c.idle = 0;
  dma_start(core, read, iop_address, bytes);
  return static_cast<int>(bytes);
}

// Returns 1 when done and 0 while running. Collecting the end sets idle again, which lets the next
// VoiceTrans in.
int VoiceTransStatus(int channel, int wait) {
  CoreState& c = g.core[channel & 1];
  if (c.blocking || c.idle) return 1;
  if (wait == 1) {
    if (in_intr()) return kErrIntr;
    uint32_t bits = 0;
    if (g_kernel.wevf) g_kernel.wevf(g_kernel.user, c.evf, kEvfTransfer, kWaitOr, &bits);
  } else if (!c.complete) {
    return 0;
  }
  c.complete = 0;
  c.idle = 1;
  return 1;
}

uint32_t StopTrans(int channel) { return dma_stop(channel & 1); }

// Kind 0 writes, 1 reads, 2 stops and 3 writes from a position inside the buffer. With the loop
// bit only half of size is started, and DmaIsr goes on with the other half.
int BlockTrans(int channel, uint32_t mode, uint32_t iop_address, uint32_t size, uint32_t start) {
  const int core = channel & 1;
  CoreState& c = g.core[core];
  const uint32_t kind = mode & 3;
  if (kind == 2) {
    c.tword = static_cast<uint32_t>(core);
    return static_cast<int>(dma_stop(core));
  }
  if (dma_busy(core)) return kErrBusy;
  const bool loop = (mode & 0x10) != 0;
  const uint32_t half = loop ? size / 2 : size;
  c.tword = (kind == 1 ? 0xA00u : 0x600u) + (loop ? kTwLoop : 0) + static_cast<uint32_t>(core);
  c.block_buffer = iop_address;
  c.half_size = half;
  c.half = 0;
  if (kind == 1) {
    attr_dma(core, 0);
    // Mode bits 8-11 pick one of 16 areas of 0x400 bytes, starting at byte 0x800: a value of 2
    // gives 0x1000.
    set_tsa(core, 2 * (0x400 + 0x200 * ((mode >> 8) & 0xF)));
    RegWrite(creg(core, R_TCTL), static_cast<uint16_t>((mode >> 11) & 0x1E));
    RegWrite(creg(core, R_ADMA), 4);
    dma_start(core, true, iop_address, half);
    return static_cast<int>(size);
  }
  uint32_t from = iop_address, bytes = half;
  if (kind == 3) {
    // Unsigned on purpose of the tests below: a start before the buffer wraps to a huge offset and
    // fails both. Example: size 0x8000 looping and start 0x5234 bytes in give half 1 and pos
    // 0x1000, so 0x3000 bytes go out from offset 0x5000.
    const uint32_t off = start - iop_address;
    if (off < half) {
      c.half = 0;
    } else if (loop && off - half < half) {
      c.half = 1;
    } else {
      c.tword = static_cast<uint32_t>(core);
      return kErrArg;
    }
    const uint32_t base = static_cast<uint32_t>(c.half) * half;
    const uint32_t pos = (off - base) & ~1023u;
    from = iop_address + base + pos;
    bytes = half - pos;
  }
  int old = 0;
  k_suspend(&old);
  attr_dma(core, 0);
  set_tsa(core, 0);
  // Has to be set before dma_start, because write_chcr looks at this bit to choose the AutoDMA
  // feed.
  RegWrite(creg(core, R_ADMA), static_cast<uint16_t>(RegRead(creg(core, R_ADMA)) | (1u << core)));
  dma_start(core, false, from, bytes);
  k_resume(old);
  return static_cast<int>(size);
}

uint32_t BlockTransStatus(int channel) {
  const int core = channel & 1;
  const uint32_t half = static_cast<uint32_t>(g.core[core].half) << 24;
  if (RegRead(creg(core, R_ADMA)) & 7) return half | (g.shadow.dma[core].madr & 0xFFFFFF);
  return half;
}

TransCallback SetTransCallback(int channel, TransCallback callback) {
  CoreState& c = g.core[channel & 1];
  TransCallback prev = c.callback;
  c.callback = callback;
  return prev;
}

// While a handler is set, DmaIsr calls it in place of the callback.
TransHandler SetTransIntrHandler(int channel, TransHandler handler, void* argument) {
  CoreState& c = g.core[channel & 1];
  TransHandler prev = c.handler;
  c.handler = handler;
  c.handler_arg = argument;
  return prev;
}

void* GetTransIntrHandlerArgument(int channel) { return g.core[channel & 1].handler_arg; }

IrqCallback SetIRQCallback(IrqCallback callback) {
  IrqCallback prev = g.irq_callback;
  g.irq_callback = callback;
  return prev;
}

Spu2Handler SetSpu2IntrHandler(Spu2Handler handler, void* argument) {
  Spu2Handler prev = g.spu2_handler;
  g.spu2_handler = handler;
  g.spu2_arg = argument;
  return prev;
}

void* GetSpu2IntrHandlerArgument() { return g.spu2_arg; }

// Belongs before DmaIsr: while the busy bit is set, a handler that starts the next transfer gets
// kErrBusy.
void DmaEnd(int core) { g.shadow.dma[core & 1].chcr &= ~kChcrBusy; }

// Takes a pointer to a core's transfer word and copies it first, so a handler may start a transfer
// that changes it. Words without a direction bit, such as those left by a stop, are ignored.
int DmaIsr(void* transfer_word) {
  if (!transfer_word) return 1;
  const uint32_t w = *static_cast<const uint32_t*>(transfer_word);
  const uint32_t core = w & 0xFF;
  if (core > 1 || !(w & (kTwWrite | kTwRead))) return 1;
  const int ci = static_cast<int>(core);
  CoreState& c = g.core[ci];
  const bool read = (w & kTwRead) != 0;
  if (w & kTwVoice) {
    wait_reg(creg(ci, R_STAT), kWaitLong, status_ready);
    attr_dma_clear(ci);
    if (read) flush_dcache();
    // A chained function takes over completely: no event is set and no handler or callback runs,
    // so idle stays as it is.
    if (c.chained) {
      c.chained(ci, nullptr);
      return 1;
    }
    evf_set(c.evf, kEvfTransfer);
    if (c.handler) {
      // Set before the call, so that the handler itself can start the next voice transfer.
      c.idle = 1;
      c.handler(ci, c.handler_arg);
    } else if (c.callback) {
      c.idle = 1;
      c.callback(static_cast<uint32_t>(c.evf));
    } else {
      c.complete = 1;
    }
    return 1;
  }
  if (!(w & kTwBlock)) return 1;
  uint32_t value;
  if (w & kTwLoop) {
    // The other half, with the same channel control.
    c.half ^= 1;
    DmaRegs& d = g.shadow.dma[ci];
    d.madr = c.block_buffer + static_cast<uint32_t>(c.half) * c.half_size;
    d.bcr = block_control(c.half_size);
    // Restarts before the handler runs, so the handler can refill the half just finished while the
    // other one plays.
    write_chcr(ci, d.chcr | kChcrBusy);
    value = 0xBF8010C0 + core * 0x440;
  } else {
    // Clears the DMA bits and AutoDMA, which dma_busy would otherwise keep reporting as a running
    // transfer.
    attr_dma(ci, 0);
    RegWrite(creg(ci, R_ADMA), 0);
    value = 0xBF90019A + core * 0x400;
  }
  if (read) flush_dcache();
  if (c.handler)
    c.handler(ci, c.handler_arg);
  else if (c.callback)
    c.callback(value);
  return 1;
}

int Spu2Isr(void*) {
  if (!g.irq_callback && !g.spu2_handler) return 1;
  for (;;) {
    // Bits 2 and 3 become a mask of cores: 0xC gives 3, both. It is read again after each call, so
    // an interrupt raised meanwhile is served too.
    const int cores = (RegRead(R_IRQINFO) >> 2) & 3;
    if (!cores) break;
    // Clearing a core's IRQ enable also clears its status bit.
    for (int ci = 0; ci < 2; ++ci) {
      if (!(cores & (1 << ci))) continue;
      const uint32_t r = creg(ci, R_ATTR);
      // The enable stays off afterwards; SetCoreAttr with attribute 4 turns it on again for the
      // next interrupt.
      RegWrite(r, static_cast<uint16_t>(RegRead(r) & ~0x40));
    }
    if (g.spu2_handler)
      g.spu2_handler(cores, g.spu2_arg);
    else
      g.irq_callback(0);
  }
  return 1;
}

}  // namespace sd
