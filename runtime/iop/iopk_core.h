// IOP kernel internals shared by its source files (scheduler, threads, interrupts, memory, and the
// SIF and module parts built on them). Not for modules.
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"

namespace iopk::core {

constexpr int kThreads = 63;      // ids 1..63
constexpr int kSemas = 127;       // ids 1..127
constexpr int kEventFlags = 63;   // ids 1..63
constexpr int kAlarms = 32;
constexpr int kTimers = 7;        // ids 1..7
constexpr int kLines = 64;
constexpr int kDeferred = 64;
constexpr int kBlocks = 512;
constexpr uint32_t kReservedLow = 0x10000;  // never handed out
constexpr uint64_t kNever = ~0ull;

struct Ctx;

struct Thread {
  int32_t in_use;
  int32_t state;
  int32_t priority;
  int32_t init_priority;
  void (*entry)(void*);
  void* argument;
  uint32_t stack;
  uint32_t stack_size;
  uint32_t attr;
  uint32_t option;
  int32_t wait_kind;
  int32_t wait_id;
  int32_t wakeup_count;
  int32_t wait_result;
  int32_t wait_next_event;
  int32_t rpc_delivered;
  uint64_t ready_seq;
  uint64_t wake_time;
  uint32_t evf_bits;
  uint32_t evf_mode;
  uint32_t* evf_result;
  void* rpc_queue;
  Ctx* context;
  int32_t delete_pending;  // deleted itself: freed once the scheduler has switched away
};

struct Sema {
  int32_t in_use, count, max, attr, option, initial;
};

struct EventFlag {
  int32_t in_use;
  uint32_t bits, attr, option;
};

struct Alarm {
  int32_t active;
  uint64_t due;
  TimerHandler handler;
  void* user;
  uint32_t gen;  // bumped when the record is set: a handler that re-arms its own slot keeps it
};

struct HardTimer {
  int32_t in_use, running;
  int32_t source, prescale, mode;
  uint32_t compare;
  TimerHandler handler;
  void* user;
  uint64_t start;
  uint64_t next_fire;  // kNever while none is scheduled
};

struct IntrLine {
  IntrHandler handler;
  void* user;
  int32_t registered, enabled, mode;
};

struct Deferred {
  int32_t kind;  // 0: fn(pointer), 1: ifn(int)
  DeferFn fn;
  void (*ifn)(int);
  void* pointer;
  int32_t value;
};

struct Block {
  uint32_t addr, size;
  int32_t used;
};

struct ModuleRecord {
  char name[32];
  uint32_t base, size;
};

// The one EE->IOP request (the EE side calls synchronously).
struct RpcRequest {
  int32_t active, taken, done;
  RpcServer* server;
  uint32_t fno;
  uint32_t send_size;
  void* reply;
};

// One IOP->EE request slot.
struct EeSlot {
  int32_t in_use;
  uint32_t sid, fno, mode, send_size, recv_size;
  const void* send;
  void* recv;
  DeferFn end;
  void* end_argument;
  const RpcClient* client;
  int32_t thread;  // the caller, 0 outside a thread
};

// What the RPC repeat rule compares: sid, fno, CRC of the data sent, CRC of the reply.
struct RpcKey {
  uint32_t sid, fno, send_crc, reply_crc;
  bool operator==(const RpcKey&) const = default;
};

constexpr int kLineBuffer = 1024;

// The kernel state: one record, cleared by Reset.
struct State {
  uint64_t now;
  uint64_t next_mix;
  uint64_t mixed_samples;
  uint64_t ready_seq;
  Block blocks[kBlocks];
  int32_t block_count;
  Thread threads[kThreads + 1];  // [0] unused
  int32_t current;
  int32_t intr_depth;
  int32_t intr_suspended;
  int32_t resched;
  int32_t in_run;
  int32_t thread_top;  // highest id in use: the thread scans stop there
  Alarm alarms[kAlarms];
  uint32_t alarm_mask;  // bit i: alarms[i] is active (the passes visit only those)
  HardTimer timers[kTimers + 1];  // [0] unused
  Deferred deferred[kDeferred];
  int32_t deferred_count;
  IntrLine lines[kLines];
  uint64_t pending;
  Sema semas[kSemas + 1];            // [0] unused
  EventFlag flags[kEventFlags + 1];  // [0] unused
  RpcServer* servers[kRpcServers];
  int32_t server_count;
  RpcRequest request;
  EeSlot ee_slots[kEeRpcSlots];
  RpcKey rpc_key;
  uint64_t rpc_time;  // IOP time the previous EE->IOP call finished at; kNever after reset
  int32_t rpc_repeats;
  uint32_t dma_count;
  CdCallbackFn cd_callback;
  ModuleRecord modules[kModules];
  int32_t module_count;
  char line[kLineBuffer];
  int32_t line_length;
};

extern State g;
extern Hooks g_hooks;
// The host's turn inside a wait of its own (RpcCall, WaitServer, StartModule).
inline void host_wait_step() {
  if (g_hooks.host_wait) g_hooks.host_wait(g_hooks.user);
}

// Stop test of run_until: nonzero when the caller's condition is met.
using StopFn = int (*)(void* user);

// The scheduler: runs passes until now reaches target or stop says so. Host side only.
void run_until(uint64_t target, StopFn stop, void* stop_user);
// Destroys the contexts waiting in the graveyard. Host side only.
void reap();
// Execution contexts alive (in thread records or the graveyard).
int context_count();
// Tests: the next n contexts cannot be made, as when no fiber or host thread can be had.
void fail_contexts_for_test(int n);
// Moves a thread's execution context (if any) to the graveyard.
void bury(Thread& t);
// Frees a thread's stack block, buries its context and frees its record.
void release_thread(Thread& t);
// Gives the processor back to the scheduler from the running context; returns when it is chosen
// again (or jumps to the context's start when it was restarted or killed).
void slice_end();
// The thread running in the calling context, or null (host side, interrupt level).
Thread* running_thread();
// Ends a wait: ready with result, fresh ready_seq, resched when it outranks the running thread.
void make_ready(Thread& t, int result);
// After wake-ups: yields when a better thread became ready (threads only, never at interrupt level).
void yield_check();
// Puts the running thread t to waiting (kind, id), gives the processor back and returns the wait's
// result once it is made ready again.
int wait_as(Thread& t, int kind, int id);
// The blocking rule's message for a wait kind.
void log_blocking_refused(int kind);
// Sets the restart flag of the thread's context (if any): its entry runs again from the start.
void mark_restart(Thread& t);
// A block size rounded up to 256 (0 becomes 256) in *out; false when that would pass 32 bits.
bool round_block(uint32_t size, uint32_t* out);
// Memory: the block list back to its single free block, the RAM zeroed. `fresh`: the RAM is still
// the program's untouched zeroed array, left as it is (clearing it would fault in every page).
void memory_reset(bool fresh = false);
// Frees a used block that starts at addr; -1 when none does.
int free_block(uint32_t addr);
// Step 5 of a pass: alarms, timers, interrupt lines, deferred calls.
void interrupt_level();
// Earliest pending alarm or running timer with a handler (kNever when none).
uint64_t next_timer_event();
// Queues fn(value) as a deferred call (kind 1).
int defer_int(void (*fn)(int), int value);
// True while the scheduler runs or an IOP context runs: host entries are refused there.
bool inside_iop();
// The earliest pending event: next mixer tick, the next_event hook, alarms, timers and delays.
uint64_t earliest_event();
// The message name of a wait kind.
const char* wait_kind_name(int kind);
// One IOP->EE transfer through the ee_write hook (16-byte padding rule); false when it failed.
bool sif_transfer(const SifDmaData& transfer);

}  // namespace iopk::core
