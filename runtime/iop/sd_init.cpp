// Sound device library: batched commands, the module start, initialisation and shutdown.
#include <cstring>
#include <initializer_list>

#include "runtime/iop/sd.h"
#include "runtime/iop/sd_int.h"

namespace sd::detail {

// Sends one block to the EE and polls until the transfer status turns negative or kWaitLong polls
// have passed. Returns ~0u when the kernel slot is absent or no transfer id came back, and 0 once
// the wait has ended either way.
uint32_t sif_send(const void* source, uint32_t ee_address, uint32_t bytes) {
  if (!g_kernel.sif_set_dma) return ~0u;
  const SifDmaTransfer t{source, ee_address, bytes, 0};
  const uint32_t id = g_kernel.sif_set_dma(g_kernel.user, &t, 1);
  if (!id) return ~0u;
  for (uint32_t n = 0; n < kWaitLong && g_kernel.sif_dma_stat && g_kernel.sif_dma_stat(g_kernel.user, id) >= 0; ++n) {
  }
  return 0;
}

}  // namespace sd::detail

namespace sd {

using namespace detail;

namespace {

constexpr uint32_t kMaxId = 0x28FF;
// The voice field (bits 1-5) with every bit set reads as voice 31. Real voices stop at 23, so
// ProcBatchEx can use it to mean all voices.
constexpr uint32_t kAllVoices = 0x3E;

// One batch command; false for an unknown one.
bool batch_one(uint16_t command, uint32_t id, uint32_t value, const uint32_t* results, uint32_t* out) {
  *out = 0;
  switch (command) {
    case 1: SetParam(id, static_cast<uint16_t>(value)); return true;
    case 2: SetSwitch(id, value); return true;
    case 3: SetAddr(id, value); return true;
    case 4: SetCoreAttr(id, value); return true;
    case 5: {
      const uint32_t a = value & 0x1FFFFFFF;
      // Testing a against the size first keeps the subtraction from wrapping. With 0x200000 bytes
      // of memory, address 0x1FFFFD leaves 3 bytes and the store is skipped, still with result 0.
      if (g_hw.iop_memory && a <= g_hw.iop_size && g_hw.iop_size - a >= 4) std::memcpy(g_hw.iop_memory + a, &id, 4);
      return true;
    }
    // The source is this call's own parameter, which lives only until the return, so the wait
    // inside sif_send matters here.
    case 6: *out = sif_send(&id, value, 4); return true;
    // Here id is a byte count taken from the start of results: 16 sends results 0 to 3. This
    // command's own result is stored only afterwards.
    case 7: *out = results ? sif_send(results, value, id) : ~0u; return true;
    case 17: *out = GetParam(id); return true;
    case 18: *out = GetSwitch(id); return true;
    case 19: *out = GetAddr(id); return true;
    case 20: *out = GetCoreAttr(id); return true;
    default: return false;
  }
}

// Commands that take a parameter id: skipped above the last id.
bool takes_id(uint16_t command) {
  return command == 1 || command == 2 || command == 3 || command == 17 || command == 18 || command == 19;
}

// The switch commands 2 and 18 are not here, so an entry with the all-voices field reaches them
// unchanged, as one call.
bool per_voice(uint16_t command) { return command == 1 || command == 3 || command == 17 || command == 19; }

// Lines 36, 40 and 9: all of them disabled first, then all released, in the given order.
void release_lines(const int (&lines)[3]) {
  for (int line : lines) {
    int old = 0;
    if (g_kernel.disable) g_kernel.disable(g_kernel.user, line, &old);
  }
  for (int line : lines)
    if (g_kernel.rel_intr) g_kernel.rel_intr(g_kernel.user, line);
}

bool status_settled(uint16_t v) { return (v & 0x7FF) == 0; }
bool port_idle(uint16_t v) { return (v & 0x400) == 0; }

void write_both(uint32_t reg, uint16_t value) {
  RegWrite(creg(0, reg), value);
  RegWrite(creg(1, reg), value);
}

// A 24-bit voice mask into a register pair of both cores.
void write_mask_both(uint32_t reg, uint32_t mask) {
  write_both(reg, static_cast<uint16_t>(mask & 0xFFFF));
  write_both(reg + 2, static_cast<uint16_t>(mask >> 16));
}

}  // namespace

// Results keep the index of their entry; set commands and skipped ids store 0. An unknown command
// at index 2 returns -3, with entries 0 and 1 already carried out.
int ProcBatch(const BatchEntry* entries, uint32_t* results, int count) {
  for (int i = 0; i < count; ++i) {
    const BatchEntry& e = entries[i];
    uint32_t r = 0;
    if (!(takes_id(e.command) && e.entry > kMaxId) && !batch_one(e.command, e.entry, e.value, results, &r)) return ~i;
    if (results) results[i] = r;
  }
  return count;
}

// Results are packed in the order produced, so their index can drift from the entry index. An
// all-voices entry yields one result per bit in voice_mask: entry 0x053E with mask 5 runs ids
// 0x0500 and 0x0504, and with mask 0 it yields none. The results array must have room for this
// expansion.
int ProcBatchEx(const BatchEntry* entries, uint32_t* results, int count, uint32_t voice_mask) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const BatchEntry& e = entries[i];
    if (takes_id(e.command) && e.entry > kMaxId) {
      if (results) results[n] = 0;
      ++n;
      continue;
    }
    if (per_voice(e.command) && (e.entry & kAllVoices) == kAllVoices) {
      for (uint32_t v = 0; v < 24; ++v) {
        if (!(voice_mask & (1u << v))) continue;
        uint32_t r = 0;
        batch_one(e.command, (e.entry & ~kAllVoices) | v << 1, e.value, results, &r);
        if (results) results[n] = r;
        ++n;
      }
      continue;
    }
    uint32_t r = 0;
    if (!batch_one(e.command, e.entry, e.value, results, &r)) return ~i;
    if (results) results[n] = r;
    ++n;
  }
  return n;
}

int ModuleStart() {
  for (int i = 0; i < 2; ++i) {
    int old = 0;
    k_suspend(&old);
    k_resume(old);
  }
  g.ready = 0;
  return 0;
}

// A mode with a nonzero low nibble skips steps 2, 4 and 10, leaving effect state and master
// volumes alone. A failed event flag is reported only at the end; the remaining steps still run.
int Init(int mode) {
  const bool full = (mode & 0xF) == 0;
  int result = 0;
  // 1.
  int old = 0;
  k_suspend(&old);
  k_resume(old);
  RegWrite(R_SPDIF_MODE, 0x900);
  RegWrite(R_SPDIF_MEDIA, 0x200);
  RegWrite(R_SPDIF_7CA, 8);
  // 2. The cores silenced and restarted, every voice keyed off.
  if (full) {
    RegWrite(R_SPDIF_OUT, 0);
    RegWrite(R_SPDIF_OUT, 0x8000);
    write_both(R_MVOLL, 0);
    write_both(R_MVOLR, 0);
    write_both(R_ADMA, 0);
    write_both(R_ATTR, 0);
    write_both(R_ATTR, 0x8000);
    write_both(R_MVOLL, 0);
    write_both(R_MVOLR, 0);
    wait_reg(creg(0, R_STAT), kWaitShort, status_settled);
    wait_reg(creg(1, R_STAT), kWaitShort, status_settled);
    write_mask_both(R_KOFF, 0xFFFFFF);
    write_mask_both(R_PMON, 0);
    write_mask_both(R_NON, 0);
  }
  // 3.
  release_lines({kLineDma0, kLineDma1, kLineSpu2});
  // The lines are released first so that their handlers do not run on transfer state while it is
  // being reset.
  reset_transfers();
  // 4.
  if (full) {
    reset_effects();
    // The pair holds address >> 17 and address >> 1, as in apply. 0xE and 0xFFF8 give 0x1DFFF0,
    // the start of mode 0's 16-byte area below 0x1E0000.
    RegWrite(creg(0, R_ESAH), 0xE);
    RegWrite(creg(0, R_ESAL), 0xFFF8);
    RegWrite(creg(1, R_ESAH), 0xF);
    RegWrite(creg(1, R_ESAL), 0xFFF8);
  }
  // 5.
  for (CoreState& c : g.core) {
    if (c.evf > 0) {
      // A flag kept from an earlier Init gets bit 0 set, the same state a new one is created in.
      if (g_kernel.sevf) g_kernel.sevf(g_kernel.user, c.evf, 1);
      continue;
    }
    const EventFlagParam p{0, 0, 1};
    c.evf = g_kernel.cevf ? g_kernel.cevf(g_kernel.user, &p) : -1;
    if (c.evf <= 0) {
      // Zero marks the flag as absent: Quit will not delete it and the next Init tries to create
      // it again.
      c.evf = 0;
      result = kErrEventFlag;
    }
  }
  // 6. A silent block at halfword 0x2800 through core 0's data port.
  attr_dma(0, 0);
  // Byte address 0x5000 is halfword 0x2800, the start address given to every voice in step 7.
  set_tsa(0, 0x5000);
  for (int i = 0; i < 8; ++i) RegWrite(R_PORT, 0);
  attr_dma(0, 1);
  wait_reg(R_STAT, kWaitLong, port_idle);
  attr_dma(0, 0);
  // 7. Every voice on it, silent.
  for (int core = 0; core < 2; ++core) {
    for (uint32_t v = 0; v < 24; ++v) {
      // Voice parameters lie 16 bytes apart but voice addresses 12, hence the two strides.
      const uint32_t vr = creg(core, v * 16);
      RegWrite(vr + 0, 0);
      RegWrite(vr + 2, 0);
      RegWrite(vr + 4, 0x3FFF);
      RegWrite(vr + 6, 0);
      RegWrite(vr + 8, 0);
      RegWrite(creg(core, R_SSA + v * 12), 0);
      RegWrite(creg(core, R_SSA + v * 12 + 2), 0x2800);
    }
  }
  // 8.
  write_mask_both(R_KON, 0xFFFFFF);
  write_mask_both(R_KOFF, 0xFFFFFF);
  write_mask_both(R_ENDX, 0xFFFFFF);
  // 9.
  RegWrite(R_SPDIF_OUT, 0xC032);
  // Bit 7, the effect enable, stays off after a full start and is set otherwise.
  RegWrite(creg(0, R_ATTR), full ? 0xC000 : 0xC080);
  RegWrite(creg(1, R_ATTR), full ? 0xC001 : 0xC081);
  for (uint32_t reg : {R_VMIXL, R_VMIXEL, R_VMIXR, R_VMIXER}) write_mask_both(reg, 0xFFFFFF);
  RegWrite(creg(0, R_MMIX), 0xFF0);
  RegWrite(creg(1, R_MMIX), 0xFFC);
  // 10.
  if (full) {
    write_both(R_MVOLL, 0);
    write_both(R_MVOLR, 0);
    write_both(R_EVOLL, 0);
    write_both(R_EVOLR, 0);
    // area_start reads this back: (14 + 1) * 0x20000 puts the end of core 0's work areas at
    // 0x1E0000.
    RegWrite(creg(0, R_EEA), 14);
    RegWrite(creg(1, R_EEA), 15);
  }
  // 11.
  RegWrite(creg(0, R_AVOLL), 0);
  RegWrite(creg(0, R_AVOLR), 0);
  // Core 1 takes core 0's output through this input, so zero here would mute core 0.
  RegWrite(creg(1, R_AVOLL), 0x7FFF);
  RegWrite(creg(1, R_AVOLR), 0x7FFF);
  write_both(R_BVOLL, 0);
  write_both(R_BVOLR, 0);
  // 12.
  for (int line : {kLineDma0, kLineDma1, kLineSpu2})
    if (g_kernel.enable) g_kernel.enable(g_kernel.user, line);
  if (g_kernel.reg_intr) {
    g_kernel.reg_intr(g_kernel.user, kLineDma0, 1, DmaIsr, &g.core[0].tword);
    g_kernel.reg_intr(g_kernel.user, kLineDma1, 1, DmaIsr, &g.core[1].tword);
    g_kernel.reg_intr(g_kernel.user, kLineSpu2, 1, Spu2Isr, nullptr);
  }
  g.ready = 1;
  return result;
}

int Quit() {
  dma_stop(0);
  dma_stop(1);
  for (CoreState& c : g.core) {
    if (c.evf > 0 && g_kernel.devf) g_kernel.devf(g_kernel.user, c.evf);
    // Clearing the id makes a later Init create a new flag instead of setting a deleted one.
    c.evf = 0;
  }
  release_lines({kLineDma1, kLineDma0, kLineSpu2});
  return 0;
}

}  // namespace sd
