// EE kernel: threads on host fibers, semaphores, interrupts and the vblank idle step.
// Everything runs on the host thread, one EE thread at a time; switches happen only inside these
// calls. Thread ids 1..255 (1 is the host main thread), semaphore ids 1..255, handler ids 1..63.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

// The idle hook runs one vertical-blank step; returns 1 when time advanced.
using Ps2kIdleFn = int (*)(void* user);
// Receives the deadlock report before it is printed.
using Ps2kDeadlockFn = void (*)(const char* report);
// Interrupt handler; its result is ignored.
using Ps2kIntcHandler = int (*)();

// Thread states.
enum : int { PS2K_RUN = 1, PS2K_READY = 2, PS2K_WAIT = 4, PS2K_DORM = 16 };
// Wait types.
enum : int { PS2K_WAIT_SLEEP = 1, PS2K_WAIT_SEMA = 2, PS2K_WAIT_VBLANK = 3 };
// ps2_PollSema when no count is available.
constexpr int PS2K_SEMA_ZERO = -419;

// Thread creation record as the game fills it. Only entry and initial_priority are read: each
// thread runs on its own fiber stack, so the stack and global pointer are ignored.
struct EeThreadParam {
  int32_t status;
  gptr<void(void*)> entry;
  gptr<void> stack;
  int32_t stack_size;
  gptr<void> gp_reg;
  int32_t initial_priority;
};
static_assert(sizeof(EeThreadParam) == 24);

// Semaphore creation record as the game fills it; max_count and init_count are read.
struct EeSemaParam {
  int32_t count;
  int32_t max_count;
  int32_t init_count;
  int32_t wait_threads;
  uint32_t attr;
  uint32_t option;
};
static_assert(sizeof(EeSemaParam) == 24);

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

// Interrupt-context wakeup and signal: no preemption check, at most a reschedule is noted.
void ps2k_irq_wakeup(int id);
void ps2k_irq_signal(int id);
void ps2k_irq_enter();
void ps2k_irq_leave();
// Outside interrupt context, with interrupts enabled: runs a noted reschedule.
void ps2k_preempt_point();
void ps2k_set_deadlock_hook(Ps2kDeadlockFn fn);
// Thread-table dump into buf (cut at size - 1 characters); returns its length.
int ps2k_dump(char* buf, size_t size);
// State of thread id (0 when not valid); the pointers that are not null receive the priority,
// the wait type (0 unless waiting), the semaphore waited on and the stored wakeups.
int ps2k_thread_state(int id, int* prio, int* wait, int* sema, int* wakeup);
// Count of semaphore id; -1 when it is not usable.
int ps2k_sema_count(int id);

// Console thread calls.
int ps2_CreateThread(const EeThreadParam* param);
int ps2_StartThread(int id, void* arg);
[[noreturn]] void ps2_ExitThread();
[[noreturn]] void ps2_ExitDeleteThread();
int ps2_TerminateThread(int id);
int ps2_DeleteThread(int id);
int ps2_ChangeThreadPriority(int id, int prio);
int ps2_GetThreadId();
int ps2_SleepThread();
int ps2_WakeupThread(int id);
int ps2_iWakeupThread(int id);
int ps2_CancelWakeupThread(int id);
int ps2_iCancelWakeupThread(int id);

// Console semaphore calls.
int ps2_CreateSema(const EeSemaParam* param);
int ps2_DeleteSema(int id);
int ps2_SignalSema(int id);
int ps2_iSignalSema(int id);
int ps2_WaitSema(int id);
int ps2_PollSema(int id);

// Console interrupt calls.
int AddIntcHandler(int cause, Ps2kIntcHandler handler, int next);
int RemoveIntcHandler(int cause, int id);
int EnableIntc(int cause);
int DisableIntc(int cause);
int DIntr();
int EIntr();
void SyncDCache(void* start, void* end);
