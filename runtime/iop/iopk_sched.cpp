// IOP kernel: state, hooks, clock, the scheduler and the two execution backends.
#include <setjmp.h>
#include <xmmintrin.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "runtime/iop/iopk.h"
#include "runtime/iop/iopk_core.h"
#include "runtime/log/log.h"
#include "runtime/plat/fiber.h"
#include "runtime/plat/hostthread.h"

namespace iopk::core {

State g;
Hooks g_hooks;

// One per IOP thread that has ever run.
struct Ctx {
  Thread* thread;
  sigjmp_buf landing;  // the start loop of the context
  int32_t restart;
  int32_t kill;
  int32_t finished;
  PlatFiber* fiber;             // fiber backend
  int32_t host_started;         // thread backend
  uint32_t mxcsr;
  PlatThread* host;
  std::condition_variable wake;  // signalled when the token names this context
  Ctx* next;                     // graveyard link
};

namespace {

constexpr size_t kContextStack = 1u << 20;
constexpr uint32_t kMxcsrStatus = 0x3F;

int g_backend = -1;
int g_contexts = 0;       // contexts alive (tests check that reaping frees them)
int g_fail_contexts = 0;  // tests: contexts still to fail as if no stack or thread could be had

Ctx* g_grave = nullptr;
Ctx* g_running = nullptr;      // the context that runs now; null on the host side
PlatFiber* g_sched = nullptr;  // fiber backend: the fiber that runs the scheduler

// Thread backend: the run token (null: the host) and the lock it is handed under. Never
// destroyed, so that contexts still parked at program exit cannot block the exit.
Ctx* g_token = nullptr;
std::mutex& token_lock() {
  static auto* m = new std::mutex;
  return *m;
}
std::condition_variable& host_wake() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

bool refused_for_test() {
  if (g_fail_contexts <= 0) return false;
  --g_fail_contexts;
  errno = ENOMEM;
  return true;
}

// Thread backend: hands the token to `to` (null: the host) and waits until it names `self`.
// The wake-up comes after the unlock so that the woken side does not block on the lock at once.
void hand_over(Ctx* to, std::condition_variable& wake_to, Ctx* self, std::condition_variable& wake_self) {
  std::unique_lock<std::mutex> lk(token_lock());
  g_token = to;
  lk.unlock();
  wake_to.notify_one();
  lk.lock();
  wake_self.wait(lk, [self] { return g_token == self; });
}

int resolve_backend() {
  if (g_backend < 0) {
    const char* v = std::getenv("YRBO_IOPK_BACKEND");
    g_backend = (v && std::strcmp(v, "thread") == 0) ? 1 : 0;
  }
  return g_backend;
}

// The backend, and for fibers the scheduler fiber: the caller's fiber, or the host thread made a
// fiber now. False when the thread cannot become one.
bool resolve_scheduler() {
  if (resolve_backend() != 0) return true;
  g_sched = plat_fiber_current();
  if (!g_sched) {
    errno = 0;
    g_sched = plat_fiber_from_thread();
  }
  if (!g_sched) {
    plat_log("iopk: ConvertThreadToFiber failed (%lu)",
             static_cast<unsigned long>(errno ? errno : ENOMEM));
    return false;
  }
  return true;
}

// Runs the context's thread from its entry, again after each restart; returns once killed.
void ctx_run(Ctx* c) {
  sigsetjmp(c->landing, 0);
  if (c->kill) {
    c->finished = 1;
    return;
  }
  c->restart = 0;
  Thread* t = c->thread;
  if (t->entry) t->entry(t->argument);
  t = c->thread;
  if (t) t->state = THS_DORMANT;
  slice_end();
  siglongjmp(c->landing, 1);
}

void fiber_proc(void* p) {
  ctx_run(static_cast<Ctx*>(p));
  plat_fiber_switch(g_sched);  // for good: the reaper deletes this fiber
  std::abort();
}

void host_thread_proc(void* p) {
  auto* c = static_cast<Ctx*>(p);
  _mm_setcsr(c->mxcsr);
  {
    std::unique_lock<std::mutex> lk(token_lock());
    c->wake.wait(lk, [c] { return g_token == c; });
  }
  ctx_run(c);
  {
    std::lock_guard<std::mutex> lk(token_lock());
    g_token = nullptr;
  }
  host_wake().notify_one();
}

// Runs the context until it gives the processor back.
void ctx_enter(Ctx* c) {
  if (c->finished) return;
  Ctx* prev = g_running;
  g_running = c;
  if (g_backend == 0) {
    if (!c->fiber) {
      errno = 0;
      c->fiber = refused_for_test() ? nullptr : plat_fiber_create(kContextStack, fiber_proc, c);
      if (!c->fiber) {
        plat_log("iopk: CreateFiberEx failed (%lu)", static_cast<unsigned long>(errno ? errno : ENOMEM));
        c->finished = 1;
        g_running = prev;
        return;
      }
    }
    plat_fiber_switch(c->fiber);
  } else {
    if (!c->host_started) {
      c->mxcsr = _mm_getcsr() & ~kMxcsrStatus;
      c->host = refused_for_test() ? nullptr : plat_thread_create(kContextStack, host_thread_proc, c);
      if (!c->host) {
        plat_log("iopk: cannot create a host thread");
        c->finished = 1;
        g_running = prev;
        return;
      }
      c->host_started = 1;
    }
    hand_over(c, c->wake, nullptr, host_wake());
  }
  g_running = prev;
}

void mix_ticks() {
  while (g.now >= g.next_mix) {
    if (g_hooks.mix) g_hooks.mix(g_hooks.user, 16);
    g.mixed_samples += 16;
    g.next_mix += kMixTick;
  }
}

// Step 8: time moves to the earliest event (not past target), or by one cycle when nothing lies
// ahead.
void advance_to_event(uint64_t target) {
  uint64_t e = earliest_event();
  if (target < e) e = target;
  g.now = g.now < e ? e : g.now + 1;
}

void wake_delays() {
  for (int i = 1; i <= g.thread_top; ++i) {
    Thread& t = g.threads[i];
    if (t.in_use && t.state == THS_WAIT && t.wait_kind == TSW_DELAY && t.wake_time <= g.now) make_ready(t, 0);
  }
}

// Lowest priority value, then the lowest ready_seq; 0 when no thread can run.
int choose() {
  int best = 0;
  for (int i = 1; i <= g.thread_top; ++i) {
    const Thread& t = g.threads[i];
    if (!t.in_use || (t.state != THS_RUN && t.state != THS_READY)) continue;
    if (!best || t.priority < g.threads[best].priority ||
        (t.priority == g.threads[best].priority && t.ready_seq < g.threads[best].ready_seq))
      best = i;
  }
  return best;
}

// The parts of the initial state that are not zero.
void set_initial(bool fresh) {
  memory_reset(fresh);
  g.next_mix = kMixTick;
  g.rpc_time = kNever;
}

// A fresh program starts in the state Reset leaves.
const int g_initial = [] {
  set_initial(true);
  return 0;
}();

}  // namespace

uint64_t earliest_event() {
  uint64_t e = g.next_mix;
  if (g_hooks.next_event) {
    uint64_t h = g_hooks.next_event(g_hooks.user);
    if (h < e) e = h;
  }
  uint64_t t = next_timer_event();
  if (t < e) e = t;
  for (int i = 1; i <= g.thread_top; ++i) {
    const Thread& th = g.threads[i];
    if (th.in_use && th.state == THS_WAIT && th.wait_kind == TSW_DELAY && th.wake_time < e) e = th.wake_time;
  }
  return e;
}

bool inside_iop() { return g.in_run || g_running; }

Thread* running_thread() {
  if (!g.current || g.intr_depth) return nullptr;
  return &g.threads[g.current];
}

void bury(Thread& t) {
  Ctx* c = t.context;
  if (!c) return;
  t.context = nullptr;
  c->thread = nullptr;
  c->next = g_grave;
  g_grave = c;
}

void release_thread(Thread& t) {
  free_block(t.stack);
  bury(t);
  t = Thread{};
  while (g.thread_top > 0 && !g.threads[g.thread_top].in_use) --g.thread_top;
}

void reap() {
  if (!g_grave) return;
  if (!resolve_scheduler()) return;
  while (Ctx* c = g_grave) {
    g_grave = c->next;
    if ((c->fiber || c->host_started) && !c->finished) {
      c->kill = 1;
      ctx_enter(c);
    }
    if (c->fiber) plat_fiber_delete(c->fiber);
    if (c->host_started) plat_thread_join(c->host);
    delete c;
    --g_contexts;
  }
}

int context_count() { return g_contexts; }
void fail_contexts_for_test(int n) { g_fail_contexts = n; }

void mark_restart(Thread& t) {
  if (t.context) t.context->restart = 1;
}

void slice_end() {
  Ctx* c = g_running;
  if (!c) return;
  if (g_backend == 0) {
    plat_fiber_switch(g_sched);
  } else {
    hand_over(nullptr, host_wake(), c, c->wake);
  }
  if (c->restart || c->kill) siglongjmp(c->landing, 1);
}

void run_until(uint64_t target, StopFn stop, void* stop_user) {
  if (inside_iop()) {
    plat_log("iopk: host entry from inside the IOP ignored");
    return;
  }
  if (!resolve_scheduler()) return;
  g.in_run = 1;
  while (g.now < target) {
    reap();
    mix_ticks();
    if (g_hooks.pump) g_hooks.pump(g_hooks.user);
    wake_delays();
    if (!g.intr_suspended) interrupt_level();
    if (stop && stop(stop_user)) break;
    int id = choose();
    if (!id) {
      advance_to_event(target);
      continue;
    }
    Thread& t = g.threads[id];
    g.current = id;
    t.state = THS_RUN;
    g.resched = 0;
    if (!t.context) {
      t.context = new (std::nothrow) Ctx{};
      if (t.context) {
        ++g_contexts;
        t.context->thread = &t;
      } else {
        plat_log("iopk: no memory for the context of thread %d", id);
      }
    }
    bool idle = !t.context || t.context->finished;
    if (t.context) {
      ctx_enter(t.context);
      idle = idle || t.context->finished;
    }
    if (t.delete_pending) {
      release_thread(t);  // it deleted itself: nothing runs on it any more
    } else {
      // A context that cannot run does nothing: time must still move, or the pass repeats for ever.
      if (t.wait_next_event || idle) {
        t.wait_next_event = 0;
        advance_to_event(target);
      }
      if (t.state == THS_RUN) t.state = THS_READY;
    }
    g.current = 0;
  }
  reap();
  g.in_run = 0;
}

}  // namespace iopk::core

namespace iopk {

using namespace core;

void SetHooks(const Hooks* hooks) { g_hooks = hooks ? *hooks : Hooks{}; }

int Backend() { return resolve_backend(); }

int SetBackend(int backend) {
  if (backend != 0 && backend != 1) return -1;
  if (g_grave) return -1;
  for (int i = 1; i <= kThreads; ++i)
    if (g.threads[i].context) return -1;
  g_backend = backend;
  return 0;
}

void Reset() {
  if (inside_iop()) {
    plat_log("iopk: Reset from inside the IOP ignored");
    return;
  }
  for (int i = 1; i <= kThreads; ++i) bury(g.threads[i]);
  reap();
  std::memset(static_cast<void*>(&g), 0, sizeof g);
  set_initial(false);
}

uint64_t Now() { return g.now; }
uint64_t MixedSamples() { return g.mixed_samples; }

void Advance(uint64_t target) {
  if (g.now < target) run_until(target, nullptr, nullptr);
}

void SpuSync() { mix_ticks(); }
void SdHwSync(void*) { mix_ticks(); }

void WaitNextEvent() {
  Thread* t = running_thread();
  if (!t) return;
  t->wait_next_event = 1;
  g.resched = 0;
  slice_end();
}

}  // namespace iopk
