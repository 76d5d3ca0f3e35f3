// The IOP kernel, an SPU2 mixer and the sound device library wired as the IOP host wires them:
// the mixer is the kernel's mix hook and its service the pump hook, its events become sd::DmaEnd
// and interrupt lines 36/40 and 9, its AutoDMA feed reads IOP memory, and the library is attached
// with the kernel's table and a zero area inside a module block.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/iop/sd.h"

struct SndMixer;

namespace sdrig {

struct Rig {
  SndMixer* mixer = nullptr;
  sd::Hw hw{};
  bool record = false;         // keep the mixed frames in `out`
  std::vector<int16_t> out;    // interleaved left/right
  int passes = 0;              // pump calls: one per scheduler pass
  int irq_lines[64] = {};      // raised per line
  uint32_t module_base = 0;    // the library's module block in IOP memory
};

Rig& rig();

// Resets the IOP kernel (on its current backend), makes or resets the mixer, installs the hooks and
// callbacks and attaches a freshly reset library. EE writes of SIF DMA go to host addresses.
void wire();
// Attaches the library again with rig().hw (after a test changed a slot).
void reattach();
// Hooks and callbacks off, the library detached, the kernel reset; the mixer is kept.
void unwire();

// Runs fn on an IOP thread of the given priority and runs the IOP until it returns, at most
// `limit` cycles of IOP time; true when it returned.
bool run_thread(void (*fn)(), int priority = 40, uint64_t limit = 36864000);
// Runs the IOP for the given number of cycles.
void run_for(uint64_t cycles);

}  // namespace sdrig
