// IOP kernel: system clock, alarms, hard timers, interrupt lines and deferred calls.
#include <cstdint>
#include <cstring>

#include "runtime/iop/iopk.h"
#include "runtime/iop/iopk_core.h"
#include "runtime/log/log.h"

namespace iopk::core {

namespace {

// Handlers that keep raising each other's lines would hold time still; past this many rounds the
// rest waits for the next pass.
constexpr int kIntrRounds = 64;
// Applies only to the interval a handler returns: 1 to 99 becomes 100. The first delay given to
// SetAlarm has its own lower bound of 1 cycle.
constexpr uint32_t kMinAlarmInterval = 100;

// Held around every handler call in this part of the kernel, so that QueryIntrContext reports
// interrupt level for exactly that long. It counts rather than sets a flag, so a nested level ends
// at the outer value; a copy would decrement twice and is ruled out.
struct IntrLevel {
  IntrLevel() { ++g.intr_depth; }
  ~IntrLevel() { --g.intr_depth; }
  IntrLevel(const IntrLevel&) = delete;
  IntrLevel& operator=(const IntrLevel&) = delete;
};

// The record's flag and its mask bit must change together: run_alarms and next_timer_event find
// alarms through the mask, so an alarm without its bit would neither fire nor be counted as an
// event. The 32 alarms just fill the 32-bit mask.
void alarm_active(int i, bool on) {
  g.alarms[i].active = on;
  if (on)
    g.alarm_mask |= 1u << i;
  else
    g.alarm_mask &= ~(1u << i);
}

// A prescale of 1 or less counts as 1. Both factors are widened first, so a large count times the
// prescale does not wrap at 32 bits.
uint64_t timer_period(const HardTimer& t, uint32_t counts) {
  return static_cast<uint64_t>(counts) * static_cast<uint64_t>(t.prescale > 1 ? t.prescale : 1);
}

void run_alarms() {
  for (int i = 0; i < kAlarms; ++i) {
    // The mask is read anew for each slot, so an alarm that a handler sets in a higher slot keeps
    // the scan going.
    if (!(g.alarm_mask >> i)) break;
    Alarm& a = g.alarms[i];
    if (!a.active || a.due > g.now) continue;
    uint32_t gen = a.gen;
    uint64_t due = a.due;
    uint32_t next = 0;
    if (a.handler) {
      IntrLevel level;
      next = a.handler(a.user);
    }
    // The active flag alone is not enough: a handler may cancel its alarm and set another that
    // lands in the same slot. The changed gen shows this, and the new due time is left alone.
    if (!a.active || a.gen != gen) continue;  // cancelled or set anew by the handler
    if (next == 0) {
      alarm_active(i, false);
    } else {
      // Counts from the old due time, not from now, so a late pass adds no drift: due at 1000, run
      // at 1300 with a result of 500, the alarm is next due at 1500.
      a.due = due + (next < kMinAlarmInterval ? kMinAlarmInterval : next);
    }
  }
}

void run_timers() {
  for (int id = 1; id <= kTimers; ++id) {
    HardTimer& t = g.timers[id];
    if (!t.in_use || !t.running || !t.handler || t.next_fire > g.now) continue;
    uint64_t fired = t.next_fire;
    uint32_t next;
    {
      IntrLevel level;
      next = t.handler(t.user);
    }
    if (!t.in_use || !t.running) continue;  // stopped or freed by the handler
    if (next == 0) {
      t.running = 0;
      t.next_fire = kNever;
    } else {
      t.compare = next;
      // The new period starts at the moment the timer was due. With fired 5000, prescale 8 and a
      // result of 100, the next firing is at 5800, and GetTimerCounter reads 50 at time 5400.
      t.start = fired;
      t.next_fire = fired + timer_period(t, next);
    }
  }
}

void run_lines() {
  for (int round = 1;; ++round) {
    uint64_t taken = g.pending;
    if (!taken) return;
    // Cleared before the handlers run, so that a line raised by a handler, even its own, is kept
    // for the next round instead of being wiped afterwards.
    g.pending = 0;
    for (int line = 0; line < kLines; ++line) {
      uint64_t bit = 1ull << line;
      if (!(taken & bit)) continue;
      IntrLine& l = g.lines[line];
      if (l.registered && l.enabled) {
        if (l.handler) {
          IntrLevel level;
          l.handler(l.user);
        }
      } else {
        // A line that is unregistered or disabled stays raised, and is served once it is both
        // registered and enabled.
        g.pending |= bit;
      }
    }
    // An unchanged set ends the pass: either only blocked lines remain, or the handlers raised the
    // same lines again. The round limit is for sets that keep changing, such as two lines raising
    // each other in turn.
    if (g.pending == 0 || g.pending == taken) return;
    if (round == kIntrRounds) {
      plat_log("iopk: interrupt lines %016llx still raised after %d rounds, left for the next pass",
               static_cast<unsigned long long>(g.pending), kIntrRounds);
      return;
    }
  }
}

void run_deferred() {
  while (g.deferred_count > 0) {
    // The head is copied and removed before its call, so the function may queue further calls;
    // these run in this same loop, in the order queued.
    Deferred d = g.deferred[0];
    --g.deferred_count;
    std::memmove(&g.deferred[0], &g.deferred[1], sizeof(Deferred) * g.deferred_count);
    IntrLevel level;
    if (d.kind == 0) {
      if (d.fn) d.fn(d.pointer);
    } else if (d.ifn) {
      d.ifn(d.value);
    }
  }
}

// Appends a call of either kind; a full queue drops it.
int push_deferred(int kind, DeferFn fn, void* pointer, void (*ifn)(int), int value) {
  // A null function is accepted and queues nothing. A dropped call also returns KE_OK and shows
  // only in the log.
  if (!fn && !ifn) return KE_OK;
  if (g.deferred_count >= kDeferred) {
    plat_log("iopk: deferred call queue full");
    return KE_OK;
  }
  g.deferred[g.deferred_count++] = Deferred{kind, fn, ifn, pointer, value};
  return KE_OK;
}

}  // namespace

// The order lets effects move forward within one pass: lines raised by alarm or timer handlers are
// served by run_lines, and calls deferred by any of the three run at the end. A line raised by a
// deferred call waits for the next pass.
void interrupt_level() {
  run_alarms();
  run_timers();
  run_lines();
  run_deferred();
}

uint64_t next_timer_event() {
  uint64_t e = kNever;
  // Each step clears the lowest set bit, so mask 10100 visits alarms 2 and 4. An alarm without a
  // handler counts too; run_alarms retires it when it falls due.
  for (uint32_t m = g.alarm_mask; m; m &= m - 1) {
    const Alarm& a = g.alarms[__builtin_ctz(m)];
    if (a.due < e) e = a.due;
  }
  for (int id = 1; id <= kTimers; ++id) {
    const HardTimer& t = g.timers[id];
    if (t.in_use && t.running && t.handler && t.next_fire < e) e = t.next_fire;
  }
  return e;
}

int defer_int(void (*fn)(int), int value) { return push_deferred(1, nullptr, nullptr, fn, value); }

}  // namespace iopk::core

namespace iopk {

using namespace core;

namespace {

HardTimer* timer_of(int id) {
  if (id < 1 || id > kTimers || !g.timers[id].in_use) return nullptr;
  return &g.timers[id];
}

// Lines are taken modulo 64 as unsigned values: a negative line never indexes before the table.
IntrLine& line_of(int line) { return g.lines[static_cast<uint32_t>(line) % kLines]; }

// Multiplies before dividing to keep the fraction: 1000 microseconds give 36864 cycles. The
// largest 32-bit input still fits the 64-bit product.
uint64_t usec_to_cycles(uint32_t us) { return static_cast<uint64_t>(us) * kCyclesPerSecond / 1000000; }

}  // namespace

// --- System clock ---

int GetSystemTime(SysClock* clock) {
  if (clock) *clock = SysClock{static_cast<uint32_t>(g.now), static_cast<uint32_t>(g.now >> 32)};
  return KE_OK;
}

void USec2SysClock(uint32_t microseconds, SysClock* clock) {
  uint64_t c = usec_to_cycles(microseconds);
  if (clock) *clock = SysClock{static_cast<uint32_t>(c), static_cast<uint32_t>(c >> 32)};
}

void SysClock2USec(const SysClock* clock, uint32_t* seconds, uint32_t* microseconds) {
  uint64_t cycles = clock ? (static_cast<uint64_t>(clock->high) << 32 | clock->low) : 0;
  // The product passes 64 bits after about 5.8 days of IOP time, hence the 128-bit step. 55296000
  // cycles give a total of 1500000, that is 1 second and 500000 microseconds.
  uint64_t total = static_cast<uint64_t>(static_cast<unsigned __int128>(cycles) * 1000000 / kCyclesPerSecond);
  if (seconds) *seconds = static_cast<uint32_t>(total / 1000000);
  if (microseconds) *microseconds = static_cast<uint32_t>(total % 1000000);
}

// --- Alarms ---

int SetAlarm(const SysClock* delay, TimerHandler handler, void* user) {
  for (int i = 0; i < kAlarms; ++i) {
    Alarm& a = g.alarms[i];
    if (a.active) continue;
    uint64_t d = delay ? (static_cast<uint64_t>(delay->high) << 32 | delay->low) : 0;
    alarm_active(i, true);
    // A null or zero delay becomes 1 cycle, so a new alarm is never due at the current time.
    a.due = g.now + (d ? d : 1);
    a.handler = handler;
    a.user = user;
    ++a.gen;
    return KE_OK;
  }
  return KE_ERROR;
}

int iSetAlarm(const SysClock* delay, TimerHandler handler, void* user) { return SetAlarm(delay, handler, user); }

// Cancels one match per call, the lowest slot first; the same handler and user pair can be set
// more than once.
int CancelAlarm(TimerHandler handler, void* user) {
  for (int i = 0; i < kAlarms; ++i) {
    const Alarm& a = g.alarms[i];
    if (a.active && a.handler == handler && a.user == user) {
      alarm_active(i, false);
      return KE_OK;
    }
  }
  return KE_ERROR;
}

int iCancelAlarm(TimerHandler handler, void* user) { return CancelAlarm(handler, user); }

// --- Hard timers ---

int AllocHardTimer(int source, int, int prescale) {
  for (int id = 1; id <= kTimers; ++id) {
    HardTimer& t = g.timers[id];
    if (t.in_use) continue;
    t = HardTimer{};
    t.in_use = 1;
    t.source = source;
    t.prescale = prescale;
    t.start = g.now;
    t.next_fire = kNever;
    return id;
  }
  return KE_ERROR;
}

int FreeHardTimer(int id) {
  HardTimer* t = timer_of(id);
  if (!t) return KE_ERROR;
  *t = HardTimer{};
  return KE_OK;
}

int SetupHardTimer(int id, int source, int mode, int prescale) {
  HardTimer* t = timer_of(id);
  if (!t) return KE_ERROR;
  t->source = source;
  t->mode = mode;
  t->prescale = prescale;
  return KE_OK;
}

int SetTimerHandler(int id, uint32_t compare, TimerHandler handler, void* user) {
  HardTimer* t = timer_of(id);
  if (!t) return KE_ERROR;
  t->compare = compare;
  t->handler = handler;
  t->user = user;
  // Rescheduled from the timer's start, not from now: start 1000, compare 200 and prescale 8 give
  // 2600. A time already past fires at the next pass.
  if (t->running) t->next_fire = t->start + timer_period(*t, compare);
  return KE_OK;
}

int StartHardTimer(int id) {
  HardTimer* t = timer_of(id);
  if (!t) return KE_ERROR;
  t->running = 1;
  t->start = g.now;
  // A compare of 0 lets the timer count without ever firing.
  t->next_fire = t->compare ? g.now + timer_period(*t, t->compare) : kNever;
  return KE_OK;
}

int StopHardTimer(int id) {
  HardTimer* t = timer_of(id);
  if (!t) return KE_ERROR;
  t->running = 0;
  return KE_OK;
}

uint32_t GetTimerCounter(int id) {
  const HardTimer* t = timer_of(id);
  if (!t) return 0;
  return static_cast<uint32_t>((g.now - t->start) / static_cast<uint64_t>(t->prescale > 1 ? t->prescale : 1));
}

// --- Interrupts ---

int RegisterIntrHandler(int line, int mode, IntrHandler handler, void* user) {
  IntrLine& l = line_of(line);
  l.handler = handler;
  l.user = user;
  l.mode = mode;
  l.registered = 1;
  return KE_OK;
}

int ReleaseIntrHandler(int line) {
  line_of(line).registered = 0;
  return KE_OK;
}

int EnableIntr(int line) {
  line_of(line).enabled = 1;
  return KE_OK;
}

int DisableIntr(int line, int* old) {
  IntrLine& l = line_of(line);
  int was = l.enabled;
  if (old) *old = was ? static_cast<int>(static_cast<uint32_t>(line) % kLines) : 0;
  l.enabled = 0;
  return was ? KE_OK : KE_INTRDISABLE;
}

void RaiseIrq(int line) {
  // Out-of-range lines are ignored here, not wrapped as in line_of; the unsigned cast catches
  // negative ones too.
  if (static_cast<uint32_t>(line) >= static_cast<uint32_t>(kLines)) return;
  g.pending |= 1ull << line;
}

int QueryIntrContext() { return g.intr_depth ? 1 : 0; }

// At interrupt level it reports interrupts as already suspended and leaves the flag alone. In
// nested pairs the inner call stores 1, so its CpuResumeIntr keeps them suspended until the outer
// one passes 0.
int CpuSuspendIntr(int* old) {
  int prev = g.intr_depth ? 1 : g.intr_suspended;
  if (old) *old = prev;
  if (!g.intr_depth) g.intr_suspended = 1;
  return prev == 1 ? KE_CPUDI : KE_OK;
}

int CpuResumeIntr(int old) {
  int was = g.intr_suspended;
  if (!g.intr_depth) g.intr_suspended = old != 0;
  // What waited for the resume runs at the next pass: let the scheduler have it now.
  if (was && !g.intr_suspended && running_thread()) {
    g.resched = 0;
    slice_end();
  }
  return KE_OK;
}

// --- Deferred calls ---

int DeferCall(DeferFn function, void* argument) { return push_deferred(0, function, argument, nullptr, 0); }

}  // namespace iopk
