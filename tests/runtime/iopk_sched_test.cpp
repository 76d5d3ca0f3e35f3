// IOP kernel scenarios, run on both backends: each gives a fixed event log, the same on both.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <string>

#include "runtime/iop/iopk.h"
#include "runtime/iop/iopk_core.h"
#include "tests/runtime/iopk_scenario.h"

namespace {

using iopk_scenario::ev;
using iopk_scenario::spawn;

// Thread entries are plain functions and cannot capture, so ids reach them through these. Setting
// them after spawn works from the host, as new threads first run in Advance.
int g_sema = 0;
int g_flag = 0;
int g_other = 0;

void count_mix(void*, int n) { ev("mix %d", n); }

int make_sema() {
  iopk::SemaParam sp{0, 0, 0, 1};
  return iopk::CreateSema(&sp);
}

// --- Clock ---

void sc_advance_ticks() {
  iopk::Hooks h{};
  h.mix = [](void*, int) {};
  iopk::SetHooks(&h);
  // A tick falls every 12288 cycles and mixes 16 samples. 368640 is exactly 30 ticks, but an event
  // due at the limit itself is left for later, so 29 have run: 29 * 16 = 464.
  iopk::Advance(368640);
  ev("mixed %llu", static_cast<unsigned long long>(iopk::MixedSamples()));
  iopk::Advance(368640);  // not later: nothing, not even the tick due now
  iopk::Advance(1000);
  ev("mixed %llu", static_cast<unsigned long long>(iopk::MixedSamples()));
  h.mix = count_mix;
  iopk::SetHooks(&h);
  iopk::Advance(368641);  // the 30th tick, due at 368640, starts the next call
  ev("mixed %llu", static_cast<unsigned long long>(iopk::MixedSamples()));
}
const char kAdvanceTicks[] =
    "0@368640 mixed 464\n"
    "0@368640 mixed 464\n"
    "0@368640 mix 16\n"
    "0@368641 mixed 480\n";

void sc_wait_next_event() {
  iopk::Hooks h{};
  h.mix = count_mix;
  iopk::SetHooks(&h);
  spawn(
      [](void*) {
        for (int i = 0; i < 3; ++i) {
          iopk::WaitNextEvent();
          ev("step");
        }
      },
      10);
  // The third tick is due at 36864, and the extra cycle puts it inside the limit.
  iopk::Advance(0x3000 * 3 + 1);
}
const char kWaitNextEvent[] =
    "0@12288 mix 16\n"
    "1@12288 step\n"
    "0@24576 mix 16\n"
    "1@24576 step\n"
    "0@36864 mix 16\n"
    "1@36864 step\n";

// --- Threads and semaphores ---

void sc_signal_preempts() {
  g_sema = make_sema();
  spawn(
      [](void*) {
        ev("signal");
        // A lower number is more urgent, so the priority 20 thread ran first and is already
        // waiting. The signal switches to it inside this call, which is why "woken" is logged
        // before "signal returned".
        int r = iopk::SignalSema(g_sema);
        ev("signal returned %d", r);
      },
      40);
  spawn(
      [](void*) {
        ev("wait");
        int r = iopk::WaitSema(g_sema);
        ev("woken %d", r);
      },
      20);
  iopk::Advance(100);
}
const char kSignalPreempts[] =
    "2@0 wait\n"
    "1@0 signal\n"
    "2@0 woken 0\n"
    "1@0 signal returned 0\n";

void sema_waiter(void* name) {
  ev("%s waits", static_cast<const char*>(name));
  int r = iopk::WaitSema(g_sema);
  ev("%s woken %d", static_cast<const char*>(name), r);
}

void sc_sema_waiting_order() {
  g_sema = make_sema();
  spawn(sema_waiter, 30, const_cast<char*>("p30"));
  // Lets p30 start waiting before p20 exists; spawned together, p20 would run and wait first. The
  // order of waking then shows that this semaphore serves waiters by arrival, not by priority.
  iopk::Advance(10);
  spawn(sema_waiter, 20, const_cast<char*>("p20"));
  iopk::Advance(20);
  spawn(
      [](void*) {
        ev("signal");
        iopk::SignalSema(g_sema);
        ev("signal");
        iopk::SignalSema(g_sema);
        ev("done");
      },
      50);
  iopk::Advance(30);
}
const char kSemaWaitingOrder[] =
    "1@0 p30 waits\n"
    "2@10 p20 waits\n"
    "3@20 signal\n"
    "1@20 p30 woken 0\n"
    "3@20 signal\n"
    "2@20 p20 woken 0\n"
    "3@20 done\n";

void sc_delays() {
  spawn(
      [](void*) {
        ev("delay 0");
        // Even a delay of 0 gives up the thread for one cycle. The next one is 1000 us = 36864
        // cycles, so it ends at 1 + 36864 = 36865.
        iopk::DelayThread(0);
        ev("delay 1000");
        iopk::DelayThread(1000);
        ev("done");
      },
      10);
  iopk::Advance(100000);
}
const char kDelays[] =
    "1@0 delay 0\n"
    "1@1 delay 1000\n"
    "1@36865 done\n";

void sc_equal_priority_order() {
  spawn(
      [](void*) {
        ev("a runs");
        // Thread id 0 means the caller. Setting the priority it already has is enough to let b run
        // in between.
        iopk::ChangeThreadPriority(0, 10);  // re-queued behind its equal
        ev("a again");
      },
      10);
  spawn([](void*) { ev("b runs"); }, 10);
  iopk::Advance(10);
}
const char kEqualPriorityOrder[] =
    "1@0 a runs\n"
    "2@0 b runs\n"
    "1@0 a again\n";

void sc_wakeup_counts() {
  spawn(
      [](void*) {
        // The thread's own id: the first one made after a reset is 1. Both wakeups are counted
        // while it is awake, so two sleeps return at once and only the third blocks.
        iopk::WakeupThread(1);
        iopk::WakeupThread(1);
        ev("sleep %d", iopk::SleepThread());
        ev("sleep %d", iopk::SleepThread());
        ev("sleeping");
        ev("sleep %d", iopk::SleepThread());
      },
      10);
  iopk::Advance(50);
  // From the host this only makes the thread ready; it runs in the next Advance, before time moves
  // on from 50.
  ev("wake %d", iopk::WakeupThread(1));
  iopk::Advance(60);
}
const char kWakeupCounts[] =
    "1@0 sleep 0\n"
    "1@0 sleep 0\n"
    "1@0 sleeping\n"
    "0@50 wake 0\n"
    "1@50 sleep 0\n";

void evf_waiter(void*) {
  uint32_t seen = 0;
  ev("waits");
  // seen receives the bits as they were before WEF_CLEAR took effect.
  int r = iopk::WaitEventFlag(g_flag, 1, iopk::WEF_AND | iopk::WEF_CLEAR, &seen);
  ev("woken %d seen %x", r, seen);
}

void sc_evf_clear_lowest() {
  iopk::EventFlagParam fp{0, 0, 0};
  g_flag = iopk::CreateEventFlag(&fp);
  spawn(evf_waiter, 20);
  spawn(evf_waiter, 10);
  iopk::Advance(10);
  // Thread 2 has the better priority and waited first, yet thread 1, the lower id, is woken. Its
  // clear removes only the bit it waited for: 3 becomes 2, so thread 2 stays blocked. Setting 1
  // makes 3 again, which wakes thread 2 and leaves 2 for the poll.
  ev("set %d", iopk::SetEventFlag(g_flag, 3));
  iopk::Advance(20);
  ev("set %d", iopk::SetEventFlag(g_flag, 1));
  iopk::Advance(30);
  uint32_t bits = 99;
  ev("poll %d", iopk::PollEventFlag(g_flag, 2, iopk::WEF_OR, &bits));
  ev("bits %x", bits);
}
const char kEvfClearLowest[] =
    "2@0 waits\n"
    "1@0 waits\n"
    "0@10 set 0\n"
    "1@10 woken 0 seen 3\n"
    "0@20 set 0\n"
    "2@20 woken 0 seen 3\n"
    "0@30 poll 0\n"
    "0@30 bits 2\n";

void restartable(void* arg) {
  ev("start %s", static_cast<const char*>(arg));
  iopk::WaitSema(g_sema);
  ev("never");
}

void sc_restart_running() {
  g_sema = make_sema();
  g_other = spawn(restartable, 10, const_cast<char*>("first"));
  spawn(
      [](void*) {
        // Restarting a thread that is waiting drops the wait and enters it from the top with the
        // new argument, so "never" is not logged. Its priority of 10 beats 20, so "start second"
        // comes before this call returns.
        ev("restart %d", iopk::StartThread(g_other, const_cast<char*>("second")));
      },
      20);
  iopk::Advance(10);
}
const char kRestartRunning[] =
    "1@0 start first\n"
    "1@0 start second\n"
    "2@0 restart 0\n";

void sc_blocked_deleted() {
  g_sema = make_sema();
  // Taken after the semaphore is made, so the later comparison covers only the thread's own
  // memory.
  uint32_t free_before = iopk::QueryTotalFreeMemSize();
  int id = spawn(restartable, 10, const_cast<char*>("a"));
  iopk::Advance(10);
  ev("contexts %d", iopk::core::context_count());
  ev("delete %d", iopk::DeleteThread(id));
  iopk::Advance(20);
  ev("contexts %d free %s", iopk::core::context_count(),
     iopk::QueryTotalFreeMemSize() == free_before ? "all" : "leaked");
  // -407 is the kernel's error for an unknown thread id.
  ev("refer %d", iopk::ReferThreadStatus(id, nullptr));
}
const char kBlockedDeleted[] =
    "1@0 start a\n"
    "0@10 contexts 1\n"
    "0@10 delete 0\n"
    "0@20 contexts 0 free all\n"
    "0@20 refer -407\n";

void sc_self_delete() {
  uint32_t free_before = iopk::QueryTotalFreeMemSize();
  spawn(
      [](void*) {
        ev("deleting");
        // Does not return when a thread deletes itself; its stack and id are free for the next
        // spawn, which gets id 1 again.
        iopk::DeleteThread(iopk::GetThreadId());
        ev("never");
      },
      10);
  iopk::Advance(10);
  ev("contexts %d free %s", iopk::core::context_count(),
     iopk::QueryTotalFreeMemSize() == free_before ? "all" : "leaked");
  ev("reused id %d", spawn([](void*) { ev("new thread"); }, 10));
  iopk::Advance(20);
}
const char kSelfDelete[] =
    "1@0 deleting\n"
    "0@10 contexts 0 free all\n"
    "0@10 reused id 1\n"
    "1@10 new thread\n";

// --- Timers, interrupts, deferred calls ---

int g_alarm_calls = 0;
uint32_t alarm_50(void*) {
  ev("alarm");
  // The return value is the time to the next firing, and 0 ends the alarm. The log shows 100
  // cycles between firings although 50 is asked for: shorter intervals are raised to 100.
  return ++g_alarm_calls < 3 ? 50 : 0;
}

void sc_alarm_50() {
  g_alarm_calls = 0;
  iopk::SysClock d{1000, 0};
  ev("set %d", iopk::SetAlarm(&d, alarm_50, nullptr));
  iopk::Advance(5000);
}
const char kAlarm50[] =
    "0@0 set 0\n"
    "0@1000 alarm\n"
    "0@1100 alarm\n"
    "0@1200 alarm\n";

uint32_t alarm_100(void*) {
  ev("alarm");
  return 100;
}

// An alarm held back by suspended interrupts catches up one firing per pass.
void sc_late_alarm() {
  iopk::SysClock d{100, 0};
  iopk::SetAlarm(&d, alarm_100, nullptr);
  spawn(
      [](void*) {
        int old = 0;
        iopk::CpuSuspendIntr(&old);
        // 15 us is 552.96 cycles, cut to 552. The firings due at 100 to 500 are held back until
        // then. Each next due time counts from the last due time, not from now, so five late ones
        // follow at 552, 552, 553, 554 and 555 before the alarm is on time again at 600.
        iopk::DelayThread(15);  // 552 cycles
        ev("resume");
        iopk::CpuResumeIntr(old);
        ev("after resume");
      },
      10);
  iopk::Advance(750);
}
const char kLateAlarm[] =
    "1@552 resume\n"
    "0@552 alarm\n"
    "1@552 after resume\n"
    "0@552 alarm\n"
    "0@553 alarm\n"
    "0@554 alarm\n"
    "0@555 alarm\n"
    "0@600 alarm\n"
    "0@700 alarm\n";

int g_ticker = 0;
uint32_t tick_4167(void*) {
  ev("timer");
  iopk::iWakeupThread(g_ticker);
  iopk::SysClock c{};
  // 4167 us is 153612.288 cycles, cut to 153612. Returning it sets the compare value for the next
  // round, so the timer keeps firing.
  iopk::USec2SysClock(4167, &c);
  return c.low;
}

void sc_timer_4167() {
  for (int prescale = 0; prescale <= 1; ++prescale) {
    // Starts the clock and thread ids afresh for the second prescale, while the event log runs on;
    // both halves must match.
    iopk::Reset();
    g_ticker = spawn(
        [](void*) {
          for (;;) {
            iopk::SleepThread();
            ev("tick");
          }
        },
        10);
    int id = iopk::AllocHardTimer(1, 32, prescale);
    iopk::SysClock c{};
    iopk::USec2SysClock(4167, &c);
    ev("prescale %d compare %u", prescale, c.low);
    iopk::SetTimerHandler(id, c.low, tick_4167, nullptr);
    iopk::StartHardTimer(id);
    // Stops one cycle after the third firing. The counter starts over at each compare, so it reads
    // 1.
    iopk::Advance(153612 * 3 + 1);
    ev("counter %u", iopk::GetTimerCounter(id));
  }
}
const char kTimer4167[] =
    "0@0 prescale 0 compare 153612\n"
    "0@153612 timer\n"
    "1@153612 tick\n"
    "0@307224 timer\n"
    "1@307224 tick\n"
    "0@460836 timer\n"
    "1@460836 tick\n"
    "0@460837 counter 1\n"
    "0@0 prescale 1 compare 153612\n"
    "0@153612 timer\n"
    "1@153612 tick\n"
    "0@307224 timer\n"
    "1@307224 tick\n"
    "0@460836 timer\n"
    "1@460836 tick\n"
    "0@460837 counter 1\n";

int line_handler(void* name) {
  ev("irq %s", static_cast<const char*>(name));
  return 0;
}

void sc_disabled_line() {
  iopk::RegisterIntrHandler(9, 0, line_handler, const_cast<char*>("9"));
  // A line raised while disabled stays pending. It is delivered once, in the first Advance after
  // EnableIntr; the last Advance shows that it does not come again.
  iopk::RaiseIrq(9);
  iopk::Advance(10);
  ev("enable");
  iopk::EnableIntr(9);
  iopk::Advance(11);
  iopk::Advance(20);
}
const char kDisabledLine[] =
    "0@10 enable\n"
    "0@10 irq 9\n";

uint32_t alarm_once(void*) {
  ev("alarm");
  return 0;
}
void defer_note(void*) { ev("deferred"); }

void sc_suspended() {
  spawn(
      [](void*) {
        int old = -1;
        ev("suspend %d", iopk::CpuSuspendIntr(&old));
        ev("again %d", iopk::CpuSuspendIntr(&old));
        ev("old %d", old);
        iopk::RaiseIrq(5);
        iopk::DeferCall(defer_note, nullptr);
        // Delays still end on time with interrupts suspended: 100 us is 3686 cycles, twice that
        // 7372. The alarm due at 50 stays held back.
        iopk::DelayThread(100);
        ev("still suspended");
        iopk::DelayThread(100);
        ev("resume");
        // The held work runs inside this call, before "after resume", and in a fixed order:
        // alarms, then interrupt lines, then deferred calls, whatever came first.
        iopk::CpuResumeIntr(0);
        ev("after resume");
      },
      10);
  iopk::RegisterIntrHandler(5, 0, line_handler, const_cast<char*>("5"));
  iopk::EnableIntr(5);
  iopk::SysClock d{50, 0};
  iopk::SetAlarm(&d, alarm_once, nullptr);
  iopk::Advance(10000);
}
const char kSuspended[] =
    "1@0 suspend 0\n"
    "1@0 again -102\n"
    "1@0 old 1\n"
    "1@3686 still suspended\n"
    "1@7372 resume\n"
    "0@7372 alarm\n"
    "0@7372 irq 5\n"
    "0@7372 deferred\n"
    "1@7372 after resume\n";

int g_deferred_runs = 0;
void sc_deferred_full() {
  g_deferred_runs = 0;
  // The queue holds 64 calls; the 65th is logged and dropped.
  for (int i = 0; i < 65; ++i) iopk::DeferCall([](void*) { ++g_deferred_runs; }, nullptr);
  iopk::Advance(1);
  ev("ran %d", g_deferred_runs);
}
const char kDeferredFull[] =
    "0@0 log iopk: deferred call queue full\n"
    "0@1 ran 64\n";

int g_pings = 0;
int ping(void*) {
  ++g_pings;
  iopk::RaiseIrq(2);
  return 0;
}
int pong(void*) {
  iopk::RaiseIrq(1);
  return 0;
}

void sc_interrupt_rounds() {
  g_pings = 0;
  iopk::RegisterIntrHandler(1, 0, ping, nullptr);
  iopk::RegisterIntrHandler(2, 0, pong, nullptr);
  iopk::EnableIntr(1);
  iopk::EnableIntr(2);
  iopk::RaiseIrq(1);
  iopk::Advance(1);  // one pass each: the cut leaves the rest for the next
  iopk::Advance(2);
  ev("pings %d", g_pings);
}
const char kInterruptRounds[] =
    "0@0 log iopk: interrupt lines 0000000000000002 still raised after 64 rounds, left for the next pass\n"
    "0@1 log iopk: interrupt lines 0000000000000002 still raised after 64 rounds, left for the next pass\n"
    "0@2 pings 64\n";

void sc_host_entry_inside() {
  spawn(
      [](void*) {
        // Had this been obeyed, the time in front of "still here" would no longer be 0.
        iopk::Advance(1u << 30);
        iopk::Reset();
        ev("still here");
      },
      10);
  iopk::Advance(10);
}
const char kHostEntryInside[] =
    "1@0 log iopk: host entry from inside the IOP ignored\n"
    "1@0 log iopk: Reset from inside the IOP ignored\n"
    "1@0 still here\n";

void sc_blocking_outside() {
  g_sema = make_sema();
  // Nobody signals the semaphore, so a real wait would hang; instead it returns 0 at once. Sleep
  // and delay on the host do the same without a log line, but the alarm handler gets one for each.
  ev("wait %d", iopk::WaitSema(g_sema));
  ev("sleep %d delay %d", iopk::SleepThread(), iopk::DelayThread(10));
  iopk::SysClock d{1, 0};
  iopk::SetAlarm(&d, [](void*) -> uint32_t {
    ev("sleep %d", iopk::SleepThread());
    ev("delay %d", iopk::DelayThread(5));
    ev("wait %d", iopk::WaitSema(g_sema));
    ev("exit %d", iopk::ExitThread());
    return 0;
  }, nullptr);
  iopk::Advance(5);
}
const char kBlockingOutside[] =
    "0@0 log iopk: blocking call (sema) outside an IOP thread ignored\n"
    "0@0 wait 0\n"
    "0@0 sleep 0 delay 0\n"
    "0@1 log iopk: blocking call (sleep) outside an IOP thread ignored\n"
    "0@1 sleep 0\n"
    "0@1 log iopk: blocking call (delay) outside an IOP thread ignored\n"
    "0@1 delay 0\n"
    "0@1 log iopk: blocking call (sema) outside an IOP thread ignored\n"
    "0@1 wait 0\n"
    "0@1 exit -1\n";

// Tests use the position in this table as their parameter, so a new entry needs no other change.
const iopk_scenario::Scenario kScenarios[] = {
    {"AdvanceTicks", sc_advance_ticks, kAdvanceTicks},
    {"WaitNextEvent", sc_wait_next_event, kWaitNextEvent},
    {"SignalPreempts", sc_signal_preempts, kSignalPreempts},
    {"SemaWaitingOrder", sc_sema_waiting_order, kSemaWaitingOrder},
    {"Delays", sc_delays, kDelays},
    {"EqualPriorityOrder", sc_equal_priority_order, kEqualPriorityOrder},
    {"WakeupCounts", sc_wakeup_counts, kWakeupCounts},
    {"EvfClearLowest", sc_evf_clear_lowest, kEvfClearLowest},
    {"RestartRunning", sc_restart_running, kRestartRunning},
    {"BlockedDeleted", sc_blocked_deleted, kBlockedDeleted},
    {"SelfDelete", sc_self_delete, kSelfDelete},
    {"Alarm50", sc_alarm_50, kAlarm50},
    {"LateAlarm", sc_late_alarm, kLateAlarm},
    {"Timer4167", sc_timer_4167, kTimer4167},
    {"DisabledLine", sc_disabled_line, kDisabledLine},
    {"Suspended", sc_suspended, kSuspended},
    {"DeferredFull", sc_deferred_full, kDeferredFull},
    {"InterruptRounds", sc_interrupt_rounds, kInterruptRounds},
    {"HostEntryInside", sc_host_entry_inside, kHostEntryInside},
    {"BlockingOutside", sc_blocking_outside, kBlockingOutside},
};

class IopkScenario : public iopk_scenario::BackendTest {};

TEST_P(IopkScenario, GivesItsEventLog) { check(kScenarios); }

// names keeps a reference to the table, so the table has to outlive test registration.
INSTANTIATE_TEST_SUITE_P(Backends, IopkScenario, iopk_scenario::params(kScenarios), iopk_scenario::names(kScenarios));

}  // namespace
