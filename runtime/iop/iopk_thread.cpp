// IOP kernel: threads, semaphores and event flags.
#include <cstdint>

#include "runtime/iop/iopk.h"
#include "runtime/iop/iopk_core.h"
#include "runtime/log/log.h"

namespace iopk::core {

namespace {
// Indexed by the TSW_ wait kinds, so the order must follow their values; a kind past TSW_EERPC
// needs a name here and a new bound in wait_kind_name.
const char* const kWaitNames[] = {"-", "sleep", "delay", "sema", "evf", "rpcloop", "eerpc"};
}  // namespace

const char* wait_kind_name(int kind) { return (kind >= 0 && kind <= TSW_EERPC) ? kWaitNames[kind] : "?"; }

void log_blocking_refused(int kind) {
  plat_log("iopk: blocking call (%s) outside an IOP thread ignored", wait_kind_name(kind));
}

// Only marks t runnable; a switch waits until the caller reaches yield_check. The result becomes
// what the blocked call returns through wait_as.
void make_ready(Thread& t, int result) {
  t.state = THS_READY;
  t.wait_kind = TSW_NONE;
  t.wait_id = 0;
  t.wait_result = result;
  t.ready_seq = ++g.ready_seq;
  const Thread* r = running_thread();
  // A lower number is more urgent: with priority 85 running, readying a thread of 26 asks for a
  // reschedule, while another of 85 does not.
  if (r && t.priority < r->priority) g.resched = 1;
}

void yield_check() {
  if (g.resched && running_thread()) {
    // Cleared before the slice ends, so the same request is not honoured again on return. Outside
    // a thread it stays set.
    g.resched = 0;
    slice_end();
  }
}

int wait_as(Thread& t, int kind, int id) {
  // The wait must be fully recorded before slice_end, because make_ready overwrites wait_result
  // while this thread is parked and the return line reads it.
  t.state = THS_WAIT;
  t.wait_kind = kind;
  t.wait_id = id;
  t.wait_result = 0;
  slice_end();
  return t.wait_result;
}

}  // namespace iopk::core

namespace iopk {

using namespace core;

namespace {

Thread* thread_of(int id) {
  if (id < 1 || id > kThreads || !g.threads[id].in_use) return nullptr;
  return &g.threads[id];
}

// id 0 names the calling thread.
Thread* thread_or_self(int id) { return id == 0 ? running_thread() : thread_of(id); }

Sema* sema_of(int id) {
  if (id < 1 || id > kSemas || !g.semas[id].in_use) return nullptr;
  return &g.semas[id];
}

EventFlag* flag_of(int id) {
  if (id < 1 || id > kEventFlags || !g.flags[id].in_use) return nullptr;
  return &g.flags[id];
}

// The thread that began waiting on semaphore id first, whatever its priority.
Thread* first_sema_waiter(int id) {
  Thread* best = nullptr;
  for (int i = 1; i <= g.thread_top; ++i) {
    Thread& t = g.threads[i];
    // WaitSema stamps ready_seq as a wait starts, so the smallest stamp marks the earliest waiter.
    if (t.in_use && t.state == THS_WAIT && t.wait_kind == TSW_SEMA && t.wait_id == id &&
        (!best || t.ready_seq < best->ready_seq))
      best = &t;
  }
  return best;
}

bool evf_met(uint32_t flag, uint32_t want, uint32_t mode) {
  // With flag 5 and want 3, WEF_OR is met by bit 0, but the default mode is not, as bit 1 is
  // missing. A want of 0 is met in the default mode and never with WEF_OR.
  return (mode & WEF_OR) ? (flag & want) != 0 : (flag & want) == want;
}

// A satisfied event-flag wait: hands over the value and applies the clear mode.
void evf_take(EventFlag& f, uint32_t want, uint32_t mode, uint32_t* result) {
  // Stored before the clear so that the waiter sees the bits that satisfied it: flag 7, want 3 and
  // WEF_CLEAR give result 7 and leave 4.
  if (result) *result = f.bits;
  if (mode & WEF_CLEAR) f.bits &= ~want;
}

}  // namespace

// --- Threads ---

int CreateThread(const ThreadParam* param) {
  if (!param) return KE_ERROR;
  int id = 0;
  for (int i = 1; i <= kThreads && !id; ++i)
    if (!g.threads[i].in_use) id = i;
  if (!id) return KE_ERROR;
  Thread& t = g.threads[id];
  bury(t);
  t = Thread{};
  uint32_t stack = AllocSysMemory(1, param->stack_size, 0);  // last fit, rounded to 256
  // in_use is still 0 here, so a failed allocation leaves the slot free for the next call.
  if (!stack) return KE_NO_MEMORY;
  uint32_t size = 0;
  round_block(param->stack_size, &size);
  t.in_use = 1;
  t.state = THS_DORMANT;
  t.entry = param->entry;
  t.stack = stack;
  t.stack_size = size;
  t.priority = param->priority;
  t.init_priority = param->priority;
  t.attr = param->attr;
  t.option = param->option;
  // High-water mark that bounds the scans for waiting threads, so it must cover the new id.
  if (id > g.thread_top) g.thread_top = id;
  return id;
}

int DeleteThread(int id) {
  Thread* t = thread_of(id);
  if (!t) return KE_UNKNOWN_THID;
  if (t == running_thread()) {
    // Still running on its own record and stack: the scheduler frees them once it has switched
    // away, and the call ends the thread like an exit.
    t->delete_pending = 1;
    t->state = THS_DORMANT;
    for (;;) slice_end();
  }
  release_thread(*t);
  return KE_OK;
}

int StartThread(int id, void* argument) {
  Thread* t = thread_of(id);
  if (!t) return KE_UNKNOWN_THID;
  t->argument = argument;
  // A start begins from the creation priority with no banked wakeups, whatever an earlier run left
  // behind.
  t->priority = t->init_priority;
  t->wakeup_count = 0;
  t->wait_next_event = 0;
  mark_restart(*t);
  make_ready(*t, 0);
  yield_check();
  return KE_OK;
}

int ExitThread() {
  Thread* t = running_thread();
  if (!t) return KE_ERROR;
  t->state = THS_DORMANT;
  for (;;) slice_end();  // resumed only by a restart or a kill, which never return here
}

int TerminateThread(int id) {
  Thread* t = thread_of(id);
  if (!t) return KE_UNKNOWN_THID;
  t->state = THS_DORMANT;
  return KE_OK;
}

int ChangeThreadPriority(int id, int priority) {
  Thread* t = thread_or_self(id);
  if (!t) return KE_UNKNOWN_THID;
  t->priority = priority == 0 ? t->init_priority : priority;
  t->ready_seq = ++g.ready_seq;
  // make_ready asks for a reschedule only on behalf of a newly ready thread, so a priority change
  // gives up the slice itself, which also covers a request already pending.
  if (running_thread()) {
    g.resched = 0;
    slice_end();
  }
  return KE_OK;
}

int ReleaseWaitThread(int id) {
  Thread* t = thread_of(id);
  if (!t) return KE_UNKNOWN_THID;
  if (t->state != THS_WAIT) return KE_NOT_WAIT;
  make_ready(*t, KE_RELEASE_WAIT);
  yield_check();
  return KE_OK;
}

int GetThreadId() { return running_thread() ? g.current : 0; }

int ReferThreadStatus(int id, ThreadInfo* info) {
  const Thread* t = thread_or_self(id);
  if (!t) return KE_UNKNOWN_THID;
  if (info) {
    *info = ThreadInfo{t->attr,          t->option,   t->state,     t->entry,   t->stack,       t->stack_size,
                       t->init_priority, t->priority, t->wait_kind, t->wait_id, t->wakeup_count};
  }
  return KE_OK;
}

int SleepThread() {
  if (g.intr_depth) {
    log_blocking_refused(TSW_SLEEP);
    return KE_OK;
  }
  Thread* t = running_thread();
  if (!t) return KE_OK;
  // A wakeup that came before the sleep was banked by WakeupThread; it is used up here and the
  // call returns without waiting.
  if (t->wakeup_count > 0) {
    --t->wakeup_count;
    return KE_OK;
  }
  return wait_as(*t, TSW_SLEEP, 0);
}

int WakeupThread(int id) {
  Thread* t = thread_of(id);
  if (!t) return KE_UNKNOWN_THID;
  // A thread that is not in SleepThread, even one waiting on a semaphore, stays as it is and has
  // the wakeup counted for its next sleep.
  if (t->state == THS_WAIT && t->wait_kind == TSW_SLEEP)
    make_ready(*t, 0);
  else
    ++t->wakeup_count;
  yield_check();
  return KE_OK;
}

int iWakeupThread(int id) { return WakeupThread(id); }

int CancelWakeupThread(int id) {
  Thread* t = thread_or_self(id);
  if (!t) return KE_UNKNOWN_THID;
  int n = t->wakeup_count;
  t->wakeup_count = 0;
  return n;
}

int iCancelWakeupThread(int id) { return CancelWakeupThread(id); }

int DelayThread(uint32_t microseconds) {
  if (g.intr_depth) {
    log_blocking_refused(TSW_DELAY);
    return KE_OK;
  }
  Thread* t = running_thread();
  if (!t) return KE_OK;
  // Widened to 64 bits because microseconds times the clock rate can exceed 32. A delay that
  // rounds down to 0 cycles still waits one, so the wake time lies after now.
  uint64_t cycles = static_cast<uint64_t>(microseconds) * kCyclesPerSecond / 1000000;
  t->wake_time = g.now + (cycles ? cycles : 1);
  return wait_as(*t, TSW_DELAY, 0);
}

// --- Semaphores ---

int CreateSema(const SemaParam* param) {
  if (!param) return KE_ERROR;
  for (int i = 1; i <= kSemas; ++i) {
    Sema& s = g.semas[i];
    if (s.in_use) continue;
    s = Sema{1, param->initial, param->max, static_cast<int32_t>(param->attr),
             static_cast<int32_t>(param->option), param->initial};
    return i;
  }
  return KE_ERROR;
}

// Waiters are readied with KE_WAIT_DELETE first, and the yield comes after the record is cleared,
// so none of them runs against a half-deleted semaphore.
int DeleteSema(int id) {
  Sema* s = sema_of(id);
  if (!s) return KE_UNKNOWN_SEMID;
  while (Thread* w = first_sema_waiter(id)) make_ready(*w, KE_WAIT_DELETE);
  *s = Sema{};
  yield_check();
  return KE_OK;
}

int WaitSema(int id) {
  Sema* s = sema_of(id);
  if (!s) return KE_UNKNOWN_SEMID;
  if (s->count >= 1) {
    --s->count;
    return KE_OK;
  }
  Thread* t = running_thread();
  if (!t) {
    log_blocking_refused(TSW_SEMA);
    return KE_OK;
  }
  // A fresh stamp queues this thread behind the current waiters; an old one from its last time
  // ready could put it in front.
  t->ready_seq = ++g.ready_seq;
  return wait_as(*t, TSW_SEMA, id);
}

int SignalSema(int id) {
  Sema* s = sema_of(id);
  if (!s) return KE_UNKNOWN_SEMID;
  if (Thread* w = first_sema_waiter(id)) {
    // The unit passes straight to the waiter and count is not raised, so a thread that polls in
    // between cannot take it.
    make_ready(*w, 0);
  } else if (s->count < s->max) {
    ++s->count;
  } else {
    return KE_SEMA_OVF;
  }
  yield_check();
  return KE_OK;
}

int iSignalSema(int id) { return SignalSema(id); }

int PollSema(int id) {
  Sema* s = sema_of(id);
  if (!s) return KE_UNKNOWN_SEMID;
  if (s->count <= 0) return KE_SEMA_ZERO;
  --s->count;
  return KE_OK;
}

int ReferSemaStatus(int id, SemaInfo* info) {
  const Sema* s = sema_of(id);
  if (!s) return KE_UNKNOWN_SEMID;
  int waiting = 0;
  for (int i = 1; i <= g.thread_top; ++i) {
    const Thread& t = g.threads[i];
    waiting += t.in_use && t.state == THS_WAIT && t.wait_kind == TSW_SEMA && t.wait_id == id;
  }
  if (info) {
    *info = SemaInfo{static_cast<uint32_t>(s->attr), static_cast<uint32_t>(s->option), s->initial, s->max,
                     s->count, waiting};
  }
  return KE_OK;
}

// --- Event flags ---

int CreateEventFlag(const EventFlagParam* param) {
  if (!param) return KE_ERROR;
  for (int i = 1; i <= kEventFlags; ++i) {
    EventFlag& f = g.flags[i];
    if (f.in_use) continue;
    f = EventFlag{1, param->bits, param->attr, param->option};
    return i;
  }
  return KE_ERROR;
}

int DeleteEventFlag(int id) {
  if (id >= 1 && id <= kEventFlags) g.flags[id] = EventFlag{};
  return KE_OK;
}

int SetEventFlag(int id, uint32_t bits) {
  EventFlag* f = flag_of(id);
  if (!f) return KE_UNKNOWN_EVFID;
  f->bits |= bits;
  // Waiters are served in id order, and a clear affects the later ones: if threads 2 and 5 both
  // want bit 0 and thread 2 uses WEF_CLEAR, thread 5 goes on waiting.
  for (int i = 1; i <= g.thread_top; ++i) {
    Thread& t = g.threads[i];
    if (!t.in_use || t.state != THS_WAIT || t.wait_kind != TSW_EVF || t.wait_id != id) continue;
    if (!evf_met(f->bits, t.evf_bits, t.evf_mode)) continue;
    evf_take(*f, t.evf_bits, t.evf_mode, t.evf_result);
    make_ready(t, 0);
  }
  yield_check();
  return KE_OK;
}

int iSetEventFlag(int id, uint32_t bits) { return SetEventFlag(id, bits); }

int ClearEventFlag(int id, uint32_t mask) {
  EventFlag* f = flag_of(id);
  if (!f) return KE_UNKNOWN_EVFID;
  // The mask names the bits to keep: 7 with mask 6 leaves 6.
  f->bits &= mask;
  return KE_OK;
}

int iClearEventFlag(int id, uint32_t mask) { return ClearEventFlag(id, mask); }

int WaitEventFlag(int id, uint32_t bits, uint32_t mode, uint32_t* result) {
  EventFlag* f = flag_of(id);
  if (!f) return KE_UNKNOWN_EVFID;
  if (evf_met(f->bits, bits, mode)) {
    evf_take(*f, bits, mode, result);
    return KE_OK;
  }
  Thread* t = running_thread();
  if (!t) return KE_OK;
  // SetEventFlag tests these from the record and writes through result while the thread is parked,
  // so the pointer must stay valid until this call returns.
  t->evf_bits = bits;
  t->evf_mode = mode;
  t->evf_result = result;
  return wait_as(*t, TSW_EVF, id);
}

int PollEventFlag(int id, uint32_t bits, uint32_t mode, uint32_t* result) {
  EventFlag* f = flag_of(id);
  if (!f) return KE_UNKNOWN_EVFID;
  if (!evf_met(f->bits, bits, mode)) return KE_EVF_COND;
  evf_take(*f, bits, mode, result);
  return KE_OK;
}

}  // namespace iopk
