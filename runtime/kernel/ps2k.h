// EE kernel: threads on host fibers, semaphores, interrupts and the vblank idle step.
#pragma once
#include <cstddef>
#include <cstdint>

// The idle hook runs one vertical-blank step; returns 1 when time advanced.
using Ps2kIdleFn = int (*)(void* user);

void ps2k_init();
void ps2k_reset();
void ps2k_set_idle_hook(Ps2kIdleFn fn, void* user);
uint32_t ps2k_vblank_count();
// One vblank step run by the calling thread.
void ps2k_busy_vblank();
// The calling thread waits for the next vblank; returns 0.
int ps2k_wait_vblank();
// Raises an interrupt cause (no preemption check).
void ps2k_intc_raise(int cause);
