/*
 * Runs EE-style threads cooperatively, each on its own host fiber, with one running at a time.
 * Kernel calls change thread or semaphore state and then usually end in preempt_check, which picks
 * the best ready thread and switches to it. A blocking call marks the current thread as waiting
 * and enters schedule, which runs others or calls the idle hook for one vblank after another until
 * something is ready. Interrupt handlers and the idle hook run with in_irq raised: they may ready
 * threads, but no switch happens until a later check. The tables are plain globals without locks.
 */
#include "runtime/kernel/ps2k.h"

#include <xmmintrin.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/boot/exit_codes.h"
#include "runtime/plat/hostfiber.h"

namespace {

constexpr int kThreads = 256;
constexpr int kSemas = 256;
constexpr int kHandlers = 64;
constexpr size_t kFiberStack = 1u << 20;
constexpr int kIdleLimit = 3600;
constexpr size_t kReportSize = 16384;

// seq is the queue position, renewed when the thread is readied or its priority changes. own_fiber
// is 0 for thread 1, whose fiber belongs to the host and must not be destroyed here.
struct KThread {
  int32_t used;
  uint32_t state;
  int32_t priority;
  int32_t init_priority;
  void (*entry)(void*);
  void* arg;
  uint32_t wait_type;
  uint32_t wait_sema;
  int32_t wakeup_count;
  uint32_t wait_result;
  uint64_t seq;
  hostfiber::Fiber* fiber;
  int32_t own_fiber;
  uint32_t wait_gen;  // generation of the semaphore slot waited on (an id can be reused)
};

// waiters is adjusted together with the threads' wait state, but the actual choice of a waiter
// comes from scanning the thread table.
struct KSema {
  int32_t used;
  int32_t count;
  int32_t max_count;
  int32_t init_count;
  int32_t waiters;
  uint32_t gen;  // bumped at each creation in the slot
};

struct KIntc {
  int32_t used;
  uint32_t cause;
  int32_t enabled;
  Ps2kIntcHandler handler;
  int32_t next;
};

KThread th[kThreads];
int th_top = 0;  // highest used thread id: the scans stop there
KSema sema[kSemas];
KIntc intc_h[kHandlers];
uint32_t intc_mask = 0;
int cur_tid = 0;
uint64_t seq_ctr = 0;
int need_resched = 0;
// A nesting depth: above zero, no thread switch is made and a call that would block is fatal.
int in_irq = 0;
// Consulted by ps2k_preempt_point only; the checks at the end of kernel calls and ps2k_intc_raise
// do not look at it.
int eie = 1;
int reap_pending = 0;
uint32_t vblanks = 0;
Ps2kIdleFn idle_fn = nullptr;
void* idle_user = nullptr;
Ps2kDeadlockFn deadlock_fn = nullptr;
int g_inited = 0;
int klog = -1;
char g_report[kReportSize];

void ensure_init() {
  if (!g_inited) ps2k_reset();
}

bool thread_valid(int id) { return id >= 1 && id < kThreads && th[id].used; }
bool sema_usable(int id) { return id >= 1 && id < kSemas && sema[id].used; }
uint32_t cause_bit(int cause) { return 1u << (static_cast<uint32_t>(cause) & 31); }

[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal(const char* fmt, ...) {
  std::fflush(stdout);
  std::fputs("ps2k: FATAL: ", stderr);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  ps2k_dump(g_report, sizeof g_report);
  std::fputs(g_report, stderr);
  std::fflush(stderr);
  std::exit(YRBO_EXIT_KERNEL_FATAL);
}

[[noreturn]] void deadlock(const char* message) {
  std::fflush(stdout);
  int n = std::snprintf(g_report, sizeof g_report, "ps2k: DEADLOCK: %s (cur tid %d, vblank %u)\n",
                        message, cur_tid, vblanks);
  // snprintf returns the length it wanted, not what it stored, so the value is limited before it
  // is used as an offset for the dump.
  size_t len = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof g_report ? n : sizeof g_report - 1);
  ps2k_dump(g_report + len, sizeof g_report - len);
  // The hook gets the complete report first. If it returns, the report is printed and the process
  // exits.
  if (deadlock_fn) deadlock_fn(g_report);
  std::fputs(g_report, stderr);
  std::fflush(stderr);
  std::exit(YRBO_EXIT_KERNEL_FATAL);
}

void blocking_check(int wait_type) {
  if (in_irq > 0) fatal("blocking call (wait type %d) in interrupt / idle context\n", wait_type);
}

// The fresh seq puts the thread behind others of equal priority. Only a strictly better priority,
// meaning a smaller number, asks for a reschedule.
void make_ready(int id) {
  KThread& t = th[id];
  t.state = PS2K_READY;
  t.wait_type = 0;
  t.seq = ++seq_ctr;
  if (t.priority < th[cur_tid].priority) need_resched = 1;
}

// Lowest priority value, then the smallest seq; 0 when nothing can run.
int pick() {
  int best = 0;
  // The running thread competes too. If it has seq 7 and a thread of equal priority was just
  // readied with seq 8, the running one stays.
  for (int i = 1; i <= th_top; ++i) {
    const KThread& t = th[i];
    if (!t.used || (t.state != PS2K_RUN && t.state != PS2K_READY)) continue;
    if (!best || t.priority < th[best].priority ||
        (t.priority == th[best].priority && t.seq < th[best].seq))
      best = i;
  }
  return best;
}

void destroy_fiber(KThread& t) {
  // A fiber cannot free the stack it is running on, so the current one is skipped and left for a
  // later reap.
  if (t.fiber && t.own_fiber && t.fiber != hostfiber::current()) {
    hostfiber::destroy(t.fiber);
    t.fiber = nullptr;
    t.own_fiber = 0;
  }
}

void reap() {
  reap_pending = 0;
  for (int i = 1; i <= th_top; ++i)
    if (th[i].used && th[i].state == PS2K_DORM) destroy_fiber(th[i]);
}

void thread_body(void* p);

void switch_to(int target) {
  KThread& cur = th[cur_tid];
  if (cur.state == PS2K_RUN) cur.state = PS2K_READY;
  KThread& t = th[target];
  t.state = PS2K_RUN;
  // Happens when a waiting thread was readied during its own idle loop: it is already on its
  // fiber, so marking it as running is enough.
  if (target == cur_tid) return;
  if (klog < 0) {
    const char* v = std::getenv("YRBO_KERNEL_LOG");
    klog = v ? 1 : 0;
  }
  if (klog) std::fprintf(stderr, "kthread: %d -> %d vb %u\n", cur_tid, target, vblanks);
  cur_tid = target;
  // Fibers are created at the first switch, so a thread that is created but never run costs no
  // stack.
  if (!t.fiber) {
    t.fiber = hostfiber::create(kFiberStack, thread_body, &t);
    if (!t.fiber) fatal("cannot create a fiber for thread %d\n", target);
    t.own_fiber = 1;
  }
  // Returns only when another thread switches back here. That thread may have ended in the
  // meantime, hence the reap that follows.
  hostfiber::switch_to(t.fiber);
  if (reap_pending) reap();
}

// The check at the end of the kernel calls: it picks afresh whether or not the flag was set, so a
// thread readied from interrupt or idle context (where no switch is made) runs at the first check
// outside it.
void preempt_check() {
  need_resched = 0;
  if (in_irq > 0) return;
  int best = pick();
  if (best && best != cur_tid) switch_to(best);
}

// Readies waiters in id order, so those of equal priority also run in id order.
void ready_vblank_waiters() {
  for (int i = 1; i <= th_top; ++i)
    if (th[i].used && th[i].state == PS2K_WAIT && th[i].wait_type == PS2K_WAIT_VBLANK) make_ready(i);
}

// The running thread has set itself to WAIT or DORM: run something else, or idle until a
// thread can run. Returns when this thread is picked again.
void schedule() {
  int idle_passes = 0;
  for (;;) {
    int best = pick();
    if (best) {
      switch_to(best);
      return;
    }
    bool vblank_waiter = false;
    for (int i = 1; i <= th_top && !vblank_waiter; ++i)
      vblank_waiter = th[i].used && th[i].state == PS2K_WAIT && th[i].wait_type == PS2K_WAIT_VBLANK;
    // Without a hook, simulated vblanks can still wake a vblank waiter, but nothing could wake a
    // sleeping or semaphore-waiting thread.
    if (!vblank_waiter && !idle_fn) deadlock("no thread is ready and nothing can wake one (no idle hook)");
    ++vblanks;
    int time_moved = 0;
    if (idle_fn) {
      // Wakeups made by the hook only mark threads ready; the switch waits for pick at the top of
      // the loop.
      ++in_irq;
      time_moved = idle_fn(idle_user);
      --in_irq;
    }
    ready_vblank_waiters();
    // The waiters were readied just above, so the next pass finds one. Such passes do not count
    // towards the idle limit.
    if (vblank_waiter) continue;
    // With no vblank waiter, another pass helps only if the hook moved time forward. Even then,
    // the limit below ends a wait that nothing satisfies.
    if (!time_moved) deadlock("no thread is ready and the idle hook has no time source");
    if (++idle_passes >= kIdleLimit) deadlock("no thread is ready and no wakeup in 3600 idle vblanks");
  }
}

// The thread cannot destroy its own fiber, so it goes dormant, flags reap_pending and switches
// away. Whichever thread runs next frees the stack.
[[noreturn]] void end_thread() {
  if (in_irq > 0) fatal("ExitThread in interrupt / idle context\n");
  KThread& t = th[cur_tid];
  t.state = PS2K_DORM;
  t.wait_type = 0;
  reap_pending = 1;
  schedule();
  fatal("dormant thread %d resumed\n", cur_tid);
}

void thread_body(void* p) {
  auto* t = static_cast<KThread*>(p);
  // A new fiber starts here and not after the switch in switch_to, so it has to do the pending
  // reap itself.
  if (reap_pending) reap();
  t->entry(t->arg);
  // Returning from the entry function ends the thread just as ps2_ExitThread does.
  end_thread();
}

// The generation must match as well: a thread left waiting on a deleted semaphore keeps the old
// number and is not taken for a waiter of a new one with the same id.
bool waits_on(const KThread& t, int sema_id) {
  return t.used && t.state == PS2K_WAIT && t.wait_type == PS2K_WAIT_SEMA &&
         t.wait_sema == static_cast<uint32_t>(sema_id) && t.wait_gen == sema[sema_id].gen;
}

void wakeup(int id) {
  KThread& t = th[id];
  if (t.state == PS2K_WAIT && t.wait_type == PS2K_WAIT_SLEEP)
    make_ready(id);
  else
    ++t.wakeup_count;
}

// Hands the unit straight to a waiter without raising count, so no other thread can take it before
// the waiter runs. The waiter with the smallest seq is chosen, whatever its priority.
void signal(int id) {
  int best = 0;
  for (int i = 1; i <= th_top; ++i)
    if (waits_on(th[i], id) && (!best || th[i].seq < th[best].seq)) best = i;
  if (best) {
    make_ready(best);
    --sema[id].waiters;
  } else {
    ++sema[id].count;
  }
}

// Appends one piece of the dump, cut so that the text never passes size - 1 characters.
struct DumpOut {
  char* buf;
  size_t size;
  size_t len;
  void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (size < 1 || len + 1 >= size) return;
    char piece[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(piece, sizeof piece, fmt, ap);
    va_end(ap);
    if (n <= 0) return;
    // vsnprintf reports the untruncated length, so it is limited to what piece holds and then to
    // the room left before the terminating zero.
    size_t k = static_cast<size_t>(n) < sizeof piece ? n : sizeof piece - 1;
    if (k > size - 1 - len) k = size - 1 - len;
    std::memcpy(buf + len, piece, k);
    len += k;
    buf[len] = 0;
  }
};

const char* state_name(uint32_t s) {
  switch (s) {
    case PS2K_RUN: return "RUN";
    case PS2K_READY: return "READY";
    case PS2K_WAIT: return "WAIT";
    case PS2K_DORM: return "DORM";
    default: return "?";
  }
}

const char* wait_name(const KThread& t) {
  if (t.state != PS2K_WAIT) return "-";
  switch (t.wait_type) {
    case PS2K_WAIT_SLEEP: return "sleep";
    case PS2K_WAIT_SEMA: return "sema";
    case PS2K_WAIT_VBLANK: return "vblank";
    default: return "-";
  }
}

}  // namespace

void ps2k_init() {
  if (!g_inited) ps2k_reset();
}

// Returns the kernel to its starting state, with the caller as running thread 1 at priority 0. It
// must be called from a host fiber: a kernel-created one would be destroyed while in use, so that
// case is fatal. All hooks are cleared and must be set again.
void ps2k_reset() {
  hostfiber::Fiber* running = hostfiber::current();
  for (int i = 1; i < kThreads; ++i) {
    KThread& t = th[i];
    if (!t.used || !t.own_fiber || !t.fiber) continue;
    if (t.fiber == running) fatal("ps2k_reset from a kernel-created thread\n");
    hostfiber::destroy(t.fiber);
    t.fiber = nullptr;
  }
  // Flush-to-zero and denormals-are-zero, as the console's FPU; every fiber shares it.
  _mm_setcsr(_mm_getcsr() | 0x8040);
  std::memset(th, 0, sizeof th);
  std::memset(intc_h, 0, sizeof intc_h);
  // Generations survive the reset so a stale waiter can never match a new semaphore.
  for (KSema& s : sema) s = KSema{0, 0, 0, 0, 0, s.gen};
  th_top = 1;
  th[1].used = 1;
  th[1].state = PS2K_RUN;
  th[1].fiber = running;
  th[1].own_fiber = 0;
  th[1].priority = 0;
  th[1].seq = 0;
  cur_tid = 1;
  // Slot 0 is reserved here and for the handlers, so valid ids start at 1.
  sema[0].used = 1;
  intc_h[0].used = 1;
  seq_ctr = 0;
  reap_pending = 0;
  in_irq = 0;
  need_resched = 0;
  eie = 1;
  vblanks = 0;
  intc_mask = 0;
  idle_fn = nullptr;
  idle_user = nullptr;
  deadlock_fn = nullptr;
  g_inited = 1;
}

void ps2k_set_idle_hook(Ps2kIdleFn fn, void* user) {
  ensure_init();
  idle_fn = fn;
  idle_user = user;
}

uint32_t ps2k_vblank_count() {
  ensure_init();
  return vblanks;
}

// ---- threads ----

int ps2_CreateThread(const EeThreadParam* param) {
  ensure_init();
  int id = -1;
  if (param) {
    for (int i = 1; i < kThreads; ++i) {
      if (th[i].used) continue;
      KThread& t = th[i];
      // Clears what an earlier thread left in the slot. The new thread stays dormant until
      // ps2_StartThread. A null param or a full table returns -1.
      t = KThread{};
      t.used = 1;
      t.state = PS2K_DORM;
      t.entry = param->entry.get();
      t.priority = t.init_priority = param->initial_priority;
      id = i;
      if (id > th_top) th_top = id;
      break;
    }
  }
  preempt_check();
  return id;
}

int ps2_StartThread(int id, void* arg) {
  ensure_init();
  if (!thread_valid(id) || th[id].state != PS2K_DORM) {
    preempt_check();
    return -1;
  }
  KThread& t = th[id];
  destroy_fiber(t);  // a restarted thread always begins on a fresh fiber
  t.arg = arg;
  // Undoes priority changes from an earlier run, and the wakeups banked then are dropped too.
  t.priority = t.init_priority;
  t.wakeup_count = 0;
  t.wait_type = 0;
  make_ready(id);
  preempt_check();
  return 0;
}

void ps2_ExitThread() {
  ensure_init();
  end_thread();
}

void ps2_ExitDeleteThread() {
  ensure_init();
  end_thread();
}

int ps2_TerminateThread(int id) {
  ensure_init();
  if (thread_valid(id) && id != cur_tid) {
    KThread& t = th[id];
    // Must come before the state change, as waits_on recognizes only a waiting thread. The
    // generation test leaves a new semaphore in a reused slot untouched.
    if (waits_on(t, static_cast<int>(t.wait_sema))) --sema[t.wait_sema].waiters;
    t.state = PS2K_DORM;
    t.wait_type = 0;
    destroy_fiber(t);
  }
  preempt_check();
  return 0;
}

int ps2_DeleteThread(int id) {
  ensure_init();
  if (thread_valid(id) && id != cur_tid && th[id].state == PS2K_DORM) {
    destroy_fiber(th[id]);
    // Clearing used lets the loop below lower th_top past free slots: with 4 already deleted,
    // deleting 5 brings it down to 3.
    th[id] = KThread{};
    while (th_top > 0 && !th[th_top].used) --th_top;
  }
  preempt_check();
  return 0;
}

int ps2_ChangeThreadPriority(int id, int prio) {
  ensure_init();
  if (id == 0) id = cur_tid;
  if (!thread_valid(id)) {
    preempt_check();
    return -1;
  }
  int prev = th[id].priority;
  th[id].priority = prio;
  // Sends the thread behind its equals, so setting the running thread's own priority to the same
  // value yields to others at that level.
  th[id].seq = ++seq_ctr;
  preempt_check();
  return prev;
}

int ps2_GetThreadId() {
  ensure_init();
  int id = cur_tid;
  preempt_check();
  return id;
}

int ps2_SleepThread() {
  ensure_init();
  KThread& t = th[cur_tid];
  // A wakeup that came before the sleep was counted, so it is used up here and the thread does not
  // block.
  if (t.wakeup_count > 0) {
    --t.wakeup_count;
  } else {
    blocking_check(PS2K_WAIT_SLEEP);
    t.state = PS2K_WAIT;
    t.wait_type = PS2K_WAIT_SLEEP;
    t.wait_sema = 0;
    schedule();
  }
  preempt_check();
  return 0;
}

int ps2_WakeupThread(int id) {
  ensure_init();
  int rc = -1;
  if (thread_valid(id)) {
    wakeup(id);
    rc = 0;
  }
  preempt_check();
  return rc;
}

int ps2_iWakeupThread(int id) { return ps2_WakeupThread(id); }

int ps2_CancelWakeupThread(int id) {
  ensure_init();
  if (id == 0) id = cur_tid;
  int prev = 0;
  if (thread_valid(id)) {
    prev = th[id].wakeup_count;
    th[id].wakeup_count = 0;
  }
  preempt_check();
  return prev;
}

int ps2_iCancelWakeupThread(int id) { return ps2_CancelWakeupThread(id); }

// ---- semaphores ----

int ps2_CreateSema(const EeSemaParam* param) {
  ensure_init();
  int id = -1;
  if (param) {
    for (int i = 1; i < kSemas; ++i) {
      if (sema[i].used) continue;
      KSema& s = sema[i];
      // The new generation is read from the slot's old record before the assignment replaces it.
      s = KSema{1, param->init_count, param->max_count, param->init_count, 0, s.gen + 1};
      id = i;
      break;
    }
  }
  preempt_check();
  return id;
}

int ps2_DeleteSema(int id) {
  ensure_init();
  // Waiters stay WAIT for good; the slot's generation keeps them off the next semaphore here.
  if (sema_usable(id)) sema[id].used = 0;
  preempt_check();
  return 0;
}

int ps2_SignalSema(int id) {
  ensure_init();
  if (!sema_usable(id)) {
    preempt_check();
    return -1;
  }
  signal(id);
  preempt_check();
  return id;
}

int ps2_iSignalSema(int id) { return ps2_SignalSema(id); }

int ps2_WaitSema(int id) {
  ensure_init();
  if (!sema_usable(id)) {
    preempt_check();
    return -1;
  }
  KSema& s = sema[id];
  // Available units are taken at once, which also makes this call legal in interrupt context when
  // no wait is needed.
  if (s.count > 0) {
    --s.count;
    preempt_check();
    return id;
  }
  blocking_check(PS2K_WAIT_SEMA);
  KThread& t = th[cur_tid];
  ++s.waiters;
  // Set before blocking, because the waking side does not write a result. After schedule returns,
  // cur_tid is this thread again and the id is read back.
  t.wait_result = static_cast<uint32_t>(id);
  t.state = PS2K_WAIT;
  t.wait_type = PS2K_WAIT_SEMA;
  t.wait_sema = static_cast<uint32_t>(id);
  t.wait_gen = s.gen;
  // On return the unit already belongs to this thread, so count is not decremented again.
  schedule();
  int rc = static_cast<int>(th[cur_tid].wait_result);
  preempt_check();
  return rc;
}

int ps2_PollSema(int id) {
  ensure_init();
  int rc = -1;
  if (sema_usable(id)) {
    if (sema[id].count > 0) {
      --sema[id].count;
      rc = id;
    } else {
      // Distinguishes an empty semaphore from an invalid id, which gives -1.
      rc = PS2K_SEMA_ZERO;
    }
  }
  preempt_check();
  return rc;
}

// ---- interrupts ----

int AddIntcHandler(int cause, Ps2kIntcHandler handler, int next) {
  ensure_init();
  int id = 0;
  for (int i = 1; i < kHandlers && !id; ++i)
    if (!intc_h[i].used) id = i;
  if (!id) fatal("out of INTC handler slots\n");
  intc_h[id] = KIntc{1, static_cast<uint32_t>(cause), 1, handler, next};
  preempt_check();
  return id;
}

int RemoveIntcHandler(int /*cause*/, int id) {
  ensure_init();
  if (id >= 1 && id < kHandlers) intc_h[id].used = 0;
  preempt_check();
  return 0;
}

// Returns 1 if this call changed the mask and 0 if the cause was already enabled.
// ps2_DisableIntc's counterpart below follows the same rule.
int EnableIntc(int cause) {
  ensure_init();
  uint32_t bit = cause_bit(cause);
  int was_clear = (intc_mask & bit) ? 0 : 1;
  intc_mask |= bit;
  preempt_check();
  return was_clear;
}

int DisableIntc(int cause) {
  ensure_init();
  uint32_t bit = cause_bit(cause);
  int was_set = (intc_mask & bit) ? 1 : 0;
  intc_mask &= ~bit;
  preempt_check();
  return was_set;
}

int DIntr() {
  ensure_init();
  int prev = eie;
  eie = 0;
  return prev;
}

int EIntr() {
  ensure_init();
  int prev = eie;
  eie = 1;
  // Threads may have been readied while the flag was off, so the best one is picked now.
  preempt_check();
  return prev;
}

void SyncDCache(void*, void*) { ensure_init(); }

void ps2k_intc_raise(int cause) {
  ensure_init();
  // A masked cause is dropped, not remembered for a later EnableIntc.
  if (!(intc_mask & cause_bit(cause))) return;
  ++in_irq;
  // Handlers run in slot order. Threads they ready wait for the next kernel call or
  // ps2k_preempt_point, since no check follows the loop.
  for (int i = 1; i < kHandlers; ++i) {
    const KIntc& h = intc_h[i];
    if (h.used && h.enabled && h.cause == static_cast<uint32_t>(cause) && h.handler) h.handler();
  }
  --in_irq;
}

// ---- vblank ----

void ps2k_busy_vblank() {
  ensure_init();
  if (in_irq > 0) fatal("ps2k_busy_vblank in interrupt / idle context\n");
  ++vblanks;
  if (idle_fn) {
    in_irq = 1;
    idle_fn(idle_user);
    --in_irq;
  }
  ready_vblank_waiters();
  preempt_check();
}

int ps2k_wait_vblank() {
  ensure_init();
  blocking_check(PS2K_WAIT_VBLANK);
  KThread& t = th[cur_tid];
  t.state = PS2K_WAIT;
  t.wait_type = PS2K_WAIT_VBLANK;
  t.wait_sema = 0;
  schedule();
  preempt_check();
  return 0;
}

// ---- interrupt context and inspection ----

void ps2k_irq_wakeup(int id) {
  ensure_init();
  if (thread_valid(id)) wakeup(id);
}

void ps2k_irq_signal(int id) {
  ensure_init();
  if (sema_usable(id)) signal(id);
}

void ps2k_irq_enter() {
  ensure_init();
  ++in_irq;
}

void ps2k_irq_leave() {
  ensure_init();
  if (in_irq > 0) --in_irq;
}

// Intended for frequent calls: it scans the threads only when a better one was flagged. Unlike
// preempt_check it respects DIntr, and a request made meanwhile stays pending.
void ps2k_preempt_point() {
  ensure_init();
  if (in_irq != 0 || !(eie & 1) || !need_resched) return;
  need_resched = 0;
  int best = pick();
  if (best && best != cur_tid) switch_to(best);
}

void ps2k_set_deadlock_hook(Ps2kDeadlockFn fn) {
  ensure_init();
  deadlock_fn = fn;
}

int ps2k_dump(char* buf, size_t size) {
  ensure_init();
  DumpOut out{buf, size, 0};
  if (size >= 1) buf[0] = 0;
  if (size < 2) return 0;
  out.put("  threads (cur %d, EIE %d, need_resched %d, in_irq %d, vblank %u):\n", cur_tid, eie,
          need_resched, in_irq, vblanks);
  for (int i = 1; i < kThreads; ++i) {
    const KThread& t = th[i];
    if (!t.used) continue;
    out.put("  tid %3d %-5s prio 0x%02x seq %llu wait %s", i, state_name(t.state),
            static_cast<unsigned>(t.priority), static_cast<unsigned long long>(t.seq), wait_name(t));
    if (t.state == PS2K_WAIT && t.wait_type == PS2K_WAIT_SEMA) {
      // An index outside the table falls back to the reserved slot 0. The counts shown are those
      // of the slot now, even if the awaited semaphore was deleted.
      const KSema& s = sema[t.wait_sema < kSemas ? t.wait_sema : 0];
      out.put(" %u (count %d, waiters %d)", t.wait_sema, s.count, s.waiters);
    }
    out.put(" wakeup %d entry ", t.wakeup_count);
    if (i == 1 && !t.own_fiber)
      out.put("main (host thread)\n");
    else
      out.put("%p (see yrbo.map)\n", reinterpret_cast<void*>(t.entry));
  }
  return static_cast<int>(out.len);
}

// Returns 0 for an invalid id and leaves the outputs untouched; each output pointer may be null.
// sema_id keeps its last value, so it is meaningful only while wait reports a semaphore.
int ps2k_thread_state(int id, int* prio, int* wait, int* sema_id, int* wakeup_count) {
  ensure_init();
  if (!thread_valid(id)) return 0;
  const KThread& t = th[id];
  if (prio) *prio = t.priority;
  if (wait) *wait = t.state == PS2K_WAIT ? static_cast<int>(t.wait_type) : 0;
  if (sema_id) *sema_id = static_cast<int>(t.wait_sema);
  if (wakeup_count) *wakeup_count = t.wakeup_count;
  return static_cast<int>(t.state);
}

int ps2k_sema_count(int id) {
  ensure_init();
  return sema_usable(id) ? sema[id].count : -1;
}
