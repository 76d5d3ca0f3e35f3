/*
 * Drives the thread kernel from the test's own thread, which the kernel knows as thread 1, and
 * checks scheduling, semaphores, interrupts, vblank waits and the reports that end the process.
 * Thread bodies append words to a shared log; because switches happen inside kernel calls, the
 * order of the words shows who ran when. Smaller priority numbers are more urgent, and main starts
 * at 0, so tests that want a new thread to run at once first move main to a larger number. The
 * fixture's reset makes ids start over, which lets tests expect exact ones. Fatal paths run in
 * child processes.
 */
#include "runtime/kernel/ps2k.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string g_log;
// Thread bodies receive a single argument, which carries the name to log, so the semaphore id
// reaches them through this global.
int g_sema = 0;
int g_woken = 0;

void say(const char* s) {
  if (!g_log.empty()) g_log += ' ';
  g_log += s;
}

// The new thread is dormant and runs nothing until ps2_StartThread. Fields not set here stay zero,
// and the result is the new id, or -1 when the table is full.
int make_thread(void (*entry)(void*), int prio) {
  EeThreadParam p{};
  p.entry = entry;
  p.initial_priority = prio;
  return ps2_CreateThread(&p);
}

// The maximum is passed on but does not cap the count, as the Semaphores test shows.
int make_sema(int init, int max = 255) {
  EeSemaParam p{};
  p.init_count = init;
  p.max_count = max;
  return ps2_CreateSema(&p);
}

// Details the caller does not ask for are passed as null. The result is 0 for an id that is not in
// use.
int state_of(int id, int* wait = nullptr, int* sema = nullptr, int* wakeup = nullptr) {
  return ps2k_thread_state(id, nullptr, wait, sema, wakeup);
}

class Ps2kTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the reset, because ps2k_reset itself switches on flush-to-zero in this
    // register.
    csr_ = _mm_getcsr();
    ps2k_reset();
    g_log.clear();
    g_sema = 0;
  }
  void TearDown() override {
    // The reset has to come before the register is restored: it sets the flush-to-zero bits again,
    // and they would otherwise leak into later tests.
    ps2k_reset();  // deletes the fibers left behind
    _mm_setcsr(csr_);
  }
  uint32_t csr_ = 0;
};

// Thread bodies: each says its name (the arg) and then does one thing.
void say_and_end(void* a) { say(static_cast<const char*>(a)); }
// The second word, such as "A2", appears only once the thread has been woken and picked again, so
// it marks the moment of the switch back.
void say_sleep_say(void* a) {
  say(static_cast<const char*>(a));
  ps2_SleepThread();
  say((std::string(static_cast<const char*>(a)) + "2").c_str());
}
// If main is more urgent, the wakeup switches away at once and the second word waits until this
// thread is picked again.
void say_wake_main(void* a) {
  say(static_cast<const char*>(a));
  ps2_WakeupThread(1);
  say((std::string(static_cast<const char*>(a)) + "2").c_str());
}
// g_sema is read when the body runs, not when the thread is created, so it must be set before the
// thread gets to run. The name is logged only after the wait has succeeded.
void wait_sema_say(void* a) {
  ps2_WaitSema(g_sema);
  say(static_cast<const char*>(a));
}

// Scheduling order, scripted from thread 1 (priority 0 at reset).
struct SchedCase {
  const char* name;
  // A plain function pointer, so the scripts are lambdas without captures and share ids through
  // globals.
  void (*script)();
  const char* expect;
};

const SchedCase kSchedCases[] = {
    {"equal priority runs in ready order without preempting",
     [] {
       // Thread id 0 means the caller. At 20 main ranks behind the new threads at 10, so A runs to
       // its end inside ps2_StartThread.
       ps2_ChangeThreadPriority(0, 20);
       int a = make_thread(say_and_end, 10), b = make_thread(say_wake_main, 10);
       ps2_StartThread(a, (void*)"A");  // more urgent than main: runs at once
       // At 0 main outranks B and C again, so starting them only queues them and "m" is logged
       // first.
       ps2_ChangeThreadPriority(0, 0);
       ps2_StartThread(b, (void*)"B");
       int c = make_thread(say_and_end, 10);
       ps2_StartThread(c, (void*)"C");
       say("m");
       ps2_SleepThread();  // B, then C; B wakes main, which preempts B
       // The words "B2" and "C" are absent from the expected log: main, at priority 0, finishes
       // the script before either thread is picked again.
       say("m2");
     },
     "A m B m2"},
    {"urgent thread woken by a call runs before the call returns",
     [] {
       ps2_ChangeThreadPriority(0, 50);
       int a = make_thread(say_sleep_say, 10);
       ps2_StartThread(a, (void*)"A");
       say("m");
       ps2_WakeupThread(a);
       say("m2");
     },
     "A m A2 m2"},
    {"wakeup in interrupt context waits for the preemption point",
     [] {
       ps2_ChangeThreadPriority(0, 50);
       int a = make_thread(say_sleep_say, 10);
       ps2_StartThread(a, (void*)"A");
       // Two obstacles follow each other, first interrupt context and then disabled interrupts. A
       // is ready from the wakeup on, yet "A2" is logged only inside EIntr, between "m2" and "m3".
       ps2k_irq_enter();
       ps2k_irq_wakeup(a);
       ps2k_preempt_point();  // still in interrupt context
       say("m");
       ps2k_irq_leave();
       DIntr();
       ps2k_preempt_point();  // interrupts disabled
       say("m2");
       EIntr();  // ends with the preemption check: A runs
       say("m3");
     },
     "A m m2 A2 m3"},
    {"a thread woken by an interrupt handler runs at the next end-of-call check outside it",
     [] {
       ps2_ChangeThreadPriority(0, 50);
       // The handler lambda can capture nothing and is given no thread id, so it finds its target
       // in this global.
       g_woken = make_thread(say_sleep_say, 10);
       ps2_StartThread(g_woken, (void*)"A");
       AddIntcHandler(9, [] { return ps2_iWakeupThread(g_woken); }, 0);
       EnableIntc(9);
       ps2k_intc_raise(9);  // the call's own check runs in interrupt context: no switch
       ps2k_preempt_point();  // the flag was cleared there
       say("m");
       // The id is not wanted here; the call is made for the preemption check at its end.
       ps2_GetThreadId();  // the next check outside picks A
       say("m2");
     },
     "A m A2 m2"},
    {"changing to the same priority lets an equal thread run",
     [] {
       ps2_ChangeThreadPriority(0, 30);
       int a = make_thread(say_and_end, 30);
       ps2_StartThread(a, (void*)"A");
       say("m");
       // The result is the old priority. Setting the same value still puts main behind A in the
       // queue of priority 30, so A runs before the call returns.
       EXPECT_EQ(ps2_ChangeThreadPriority(0, 30), 30);
       say("m2");
     },
     "m A m2"},
    {"semaphore signals ready the earliest waiter, regardless of priority",
     [] {
       ps2_ChangeThreadPriority(0, 50);
       g_sema = make_sema(0);
       // A blocks first although B is more urgent. The first signal therefore wakes A and the
       // second B, so waiters are served by arrival and not by priority.
       int a = make_thread(wait_sema_say, 20), b = make_thread(wait_sema_say, 10);
       ps2_StartThread(a, (void*)"A");
       ps2_StartThread(b, (void*)"B");
       say("m");
       ps2_SignalSema(g_sema);
       say("m2");
       DIntr();  // does not hold back the switch at a signal
       ps2_SignalSema(g_sema);
       say("m3");
     },
     "m A m2 B m3"},
};

TEST_F(Ps2kTest, SchedulingOrder) {
  for (const SchedCase& c : kSchedCases) {
    SCOPED_TRACE(c.name);
    // All cases share one test, so the fixture's reset covers only the first; without this one,
    // leftover threads and a changed main priority would carry over to the next case.
    ps2k_reset();
    g_log.clear();
    c.script();
    EXPECT_EQ(g_log, c.expect);
  }
}

TEST_F(Ps2kTest, WakeupsAreStoredAndCancelled) {
  EXPECT_EQ(ps2_WakeupThread(1), 0);
  EXPECT_EQ(ps2_iWakeupThread(1), 0);
  int wakeup = 0;
  EXPECT_EQ(state_of(1, nullptr, nullptr, &wakeup), PS2K_RUN);
  EXPECT_EQ(wakeup, 2);
  // Of the two stored wakeups, the sleep uses one and returns at once. The cancel then reports the
  // remaining 1 and clears it, so the second cancel reports 0.
  EXPECT_EQ(ps2_SleepThread(), 0);  // consumes one, does not block
  EXPECT_EQ(ps2_CancelWakeupThread(0), 1);
  EXPECT_EQ(ps2_CancelWakeupThread(1), 0);

  int a = make_thread(say_and_end, 10);
  ps2_WakeupThread(a);  // dormant: stored
  EXPECT_EQ(ps2_iCancelWakeupThread(a), 1);
  ps2_WakeupThread(a);
  // Main is still at priority 0, so A is only queued here and has not run when its wakeup count is
  // read.
  ps2_StartThread(a, (void*)"A");  // start clears stored wakeups
  EXPECT_EQ(ps2_CancelWakeupThread(a), 0);
}

TEST_F(Ps2kTest, ThreadIdsAndResults) {
  // The ids cover zero, a negative number, one past the table and a valid number that is not in
  // use.
  for (int id : {0, -1, 256, 77}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(ps2_WakeupThread(id), -1);
    EXPECT_EQ(ps2_StartThread(id, nullptr), -1);
    // For this call 0 names the calling thread, so an id out of range takes its place.
    EXPECT_EQ(ps2_CancelWakeupThread(id == 0 ? 300 : id), 0);
    // Terminate and delete return 0 even for an id that names no thread, so their result does not
    // tell whether anything was done.
    EXPECT_EQ(ps2_TerminateThread(id), 0);
    EXPECT_EQ(ps2_DeleteThread(id), 0);
    EXPECT_EQ(ps2k_thread_state(id, nullptr, nullptr, nullptr, nullptr), 0);
  }
  EXPECT_EQ(ps2_ChangeThreadPriority(300, 5), -1);
  EXPECT_EQ(ps2_CreateThread(nullptr), -1);
  EXPECT_EQ(ps2_GetThreadId(), 1);

  int first = make_thread(say_and_end, 10);
  EXPECT_EQ(first, 2);
  // With main as 1 and the first thread as 2, ids 3 to 255 fill the table in rising order.
  for (int i = 3; i <= 255; ++i) ASSERT_EQ(make_thread(say_and_end, 10), i);
  EXPECT_EQ(make_thread(say_and_end, 10), -1);  // 254 created + main fill 1..255

  ps2_ChangeThreadPriority(0, 50);
  EXPECT_EQ(ps2_StartThread(first, (void*)"A"), 0);
  EXPECT_EQ(g_log, "A");
  EXPECT_EQ(ps2_StartThread(1, nullptr), -1);  // not dormant
  // An ended thread stays used and dormant; restarting runs its entry again on a new fiber.
  EXPECT_EQ(state_of(first), PS2K_DORM);
  EXPECT_EQ(ps2_StartThread(first, (void*)"B"), 0);
  EXPECT_EQ(g_log, "A B");
  EXPECT_EQ(ps2_DeleteThread(first), 0);
  EXPECT_EQ(state_of(first), 0);
  // The table was full, so the slot just deleted is the only one the new thread can get.
  EXPECT_EQ(make_thread(say_and_end, 10), first);
}

TEST_F(Ps2kTest, TerminateAndDelete) {
  ps2_ChangeThreadPriority(0, 50);
  g_sema = make_sema(0);
  int a = make_thread(wait_sema_say, 10);
  ps2_StartThread(a, (void*)"A");
  int wait = 0, sema = 0;
  EXPECT_EQ(state_of(a, &wait, &sema), PS2K_WAIT);
  EXPECT_EQ(wait, PS2K_WAIT_SEMA);
  EXPECT_EQ(sema, g_sema);
  // The result is 0 although nothing is deleted, so the state has to be read to see that the
  // thread is still there.
  EXPECT_EQ(ps2_DeleteThread(a), 0);  // not dormant: kept
  EXPECT_EQ(state_of(a), PS2K_WAIT);
  EXPECT_EQ(ps2_TerminateThread(a), 0);
  EXPECT_EQ(state_of(a, &wait), PS2K_DORM);
  EXPECT_EQ(wait, 0);
  ps2_SignalSema(g_sema);  // nobody waits any more: counted
  EXPECT_EQ(ps2k_sema_count(g_sema), 1);
  EXPECT_EQ(ps2_TerminateThread(1), 0);  // the running thread is left alone
  EXPECT_EQ(state_of(1), PS2K_RUN);
  // A terminated thread restarts from its entry.
  ps2_StartThread(a, (void*)"A");
  // The signal nobody took left the count at 1, so the restarted thread passes its wait without
  // blocking.
  EXPECT_EQ(g_log, "A");
}

TEST_F(Ps2kTest, Semaphores) {
  EeSemaParam p{};
  p.count = 99;  // not read
  p.max_count = 1;
  p.init_count = 0;
  int s = ps2_CreateSema(&p);
  EXPECT_EQ(s, 1);
  // Polling never blocks: at count 0 it returns this separate code, while an unknown id gives -1.
  EXPECT_EQ(ps2_PollSema(s), PS2K_SEMA_ZERO);
  EXPECT_EQ(ps2k_sema_count(s), 0);
  EXPECT_EQ(ps2_SignalSema(s), s);
  EXPECT_EQ(ps2_iSignalSema(s), s);  // beyond the maximum: still counts
  EXPECT_EQ(ps2k_sema_count(s), 2);
  // The count is 2 here, so the wait takes one and returns at once, and the poll takes the other.
  EXPECT_EQ(ps2_WaitSema(s), s);
  EXPECT_EQ(ps2_PollSema(s), s);
  EXPECT_EQ(ps2k_sema_count(s), 0);

  // Two waiters: each signal readies one and leaves the count at 0; the third counts.
  ps2_ChangeThreadPriority(0, 50);
  g_sema = s;
  // At 60 both threads rank behind main at 50 and are only queued. Once main drops to 70 they run
  // in start order and block, and from then on each signal switches to the readied thread before
  // it returns.
  ps2_StartThread(make_thread(wait_sema_say, 60), (void*)"A");
  ps2_StartThread(make_thread(wait_sema_say, 60), (void*)"B");
  ps2_ChangeThreadPriority(0, 70);  // both run and block
  char dump[4096];
  ps2k_dump(dump, sizeof dump);
  EXPECT_NE(std::strstr(dump, "wait sema 1 (count 0, waiters 2)"), nullptr) << dump;
  ps2_SignalSema(s);
  EXPECT_EQ(g_log, "A");
  EXPECT_EQ(ps2k_sema_count(s), 0);
  ps2_SignalSema(s);
  EXPECT_EQ(g_log, "A B");
  ps2_SignalSema(s);
  EXPECT_EQ(ps2k_sema_count(s), 1);
}

TEST_F(Ps2kTest, SemaphoreIdsAndTable) {
  // Zero is the reserved slot, 256 lies past the table, and 9 is in range but not created.
  for (int id : {0, -1, 256, 9}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(ps2_SignalSema(id), -1);
    EXPECT_EQ(ps2_WaitSema(id), -1);
    EXPECT_EQ(ps2_PollSema(id), -1);
    EXPECT_EQ(ps2k_sema_count(id), -1);
    EXPECT_EQ(ps2_DeleteSema(id), 0);
  }
  EXPECT_EQ(ps2_CreateSema(nullptr), -1);
  // Deleting id 0 above must not have freed the reserved slot: ids run 1..255, then none.
  for (int i = 1; i <= 255; ++i) ASSERT_EQ(make_sema(0), i);
  EXPECT_EQ(make_sema(0), -1);
  EXPECT_EQ(ps2_DeleteSema(7), 0);
  EXPECT_EQ(ps2k_sema_count(7), -1);
  // Slot 7 is the only free one, so it is reused. Its count is 3 from the new parameters, with
  // nothing kept from its former owner.
  EXPECT_EQ(make_sema(3), 7);
  EXPECT_EQ(ps2k_sema_count(7), 3);
}

TEST_F(Ps2kTest, StaleWaiterOfADeletedSemaphoreStaysOffItsSuccessor) {
  ps2_ChangeThreadPriority(0, 50);
  g_sema = make_sema(0);
  int a = make_thread(wait_sema_say, 10);
  ps2_StartThread(a, (void*)"A");
  // Deleting the semaphore does not wake or fail its waiter: A goes on waiting, and the dump still
  // prints the old wait.
  ps2_DeleteSema(g_sema);
  char dump[4096];
  ps2k_dump(dump, sizeof dump);
  EXPECT_NE(std::strstr(dump, "WAIT  prio 0x0a seq 2 wait sema 1 (count 0, waiters 1)"), nullptr) << dump;

  int again = make_sema(0);
  ASSERT_EQ(again, g_sema);  // the id is reused
  ps2_SignalSema(again);     // the old waiter is not this semaphore's
  EXPECT_EQ(state_of(a), PS2K_WAIT);
  EXPECT_EQ(ps2k_sema_count(again), 1);
  // Ending the old waiter must not be charged to the new semaphore, which never counted it.
  ps2_TerminateThread(a);
  ps2k_dump(dump, sizeof dump);
  EXPECT_EQ(std::strstr(dump, "waiters -1"), nullptr) << dump;
  // A fresh waiter on the new semaphore is counted and woken normally.
  ps2_PollSema(again);
  // The poll has just taken the stored signal, so A blocks again. Had the terminate pushed the
  // number of waiters to -1, this wait would raise it to 0, and the dump could not show 1.
  ps2_StartThread(a, (void*)"A");
  ps2k_dump(dump, sizeof dump);
  EXPECT_NE(std::strstr(dump, "(count 0, waiters 1)"), nullptr) << dump;
  ps2_SignalSema(again);
  EXPECT_EQ(g_log, "A");
  EXPECT_EQ(ps2k_sema_count(again), 0);
}

int g_handler_calls[4];
int handler_a() { return ++g_handler_calls[0]; }
int handler_b() { return ++g_handler_calls[1]; }
int handler_41() { return ++g_handler_calls[2]; }

TEST_F(Ps2kTest, InterruptHandlers) {
  std::memset(g_handler_calls, 0, sizeof g_handler_calls);
  int a = AddIntcHandler(9, handler_a, 0);
  int b = AddIntcHandler(9, handler_b, 0);
  // 41 is 32 + 9, and the enable mask treats both causes as one bit, so enabling 9 also lets 41
  // through. Handlers are still chosen by the full cause number.
  int c = AddIntcHandler(41, handler_41, 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
  ps2k_intc_raise(9);  // mask bit clear
  EXPECT_EQ(g_handler_calls[0], 0);
  // Enable and disable return 1 when they change the mask bit and 0 when it already had that
  // value. DisableIntc(41) therefore clears the bit and DisableIntc(9) then finds nothing to do.
  EXPECT_EQ(EnableIntc(9), 1);
  EXPECT_EQ(EnableIntc(9), 0);
  ps2k_intc_raise(9);
  EXPECT_EQ(g_handler_calls[0], 1);
  EXPECT_EQ(g_handler_calls[1], 1);
  EXPECT_EQ(g_handler_calls[2], 0);  // 41 shares the bit, not the cause
  ps2k_intc_raise(41);
  EXPECT_EQ(g_handler_calls[2], 1);
  EXPECT_EQ(g_handler_calls[0], 1);
  EXPECT_EQ(RemoveIntcHandler(1234, a), 0);  // the cause is not looked at
  EXPECT_EQ(RemoveIntcHandler(9, 0), 0);     // the reserved slot stays taken
  ps2k_intc_raise(9);
  EXPECT_EQ(g_handler_calls[0], 1);
  EXPECT_EQ(g_handler_calls[1], 2);
  // The removed handler's slot is free again, so the new handler gets the same id.
  EXPECT_EQ(AddIntcHandler(9, handler_a, 0), a);
  EXPECT_EQ(DisableIntc(41), 1);
  EXPECT_EQ(DisableIntc(9), 0);
  // DIntr and EIntr both return the state before the call, 1 for enabled. That gives 1, 0 while
  // disabling twice and 0, 1 while enabling twice.
  EXPECT_EQ(DIntr(), 1);
  EXPECT_EQ(DIntr(), 0);
  EXPECT_EQ(EIntr(), 0);
  EXPECT_EQ(EIntr(), 1);
  SyncDCache(nullptr, nullptr);
}

int g_idle_calls = 0;
// The hook's answer: 1 says that time has passed, 0 that it has no time source, which the kernel
// reports as a deadlock if nothing can run.
int g_idle_result = 1;
int count_idle(void*) {
  ++g_idle_calls;
  return g_idle_result;
}
void wait_vblank_say(void* a) {
  ps2k_wait_vblank();
  say(static_cast<const char*>(a));
}

TEST_F(Ps2kTest, VblankWaits) {
  g_idle_calls = 0;
  ps2k_set_idle_hook(count_idle, nullptr);
  ps2k_busy_vblank();
  EXPECT_EQ(g_idle_calls, 1);
  EXPECT_EQ(ps2k_vblank_count(), 1u);

  // A busy vblank that readies a more urgent vblank waiter switches to it before returning.
  ps2_ChangeThreadPriority(0, 50);
  int a = make_thread(wait_vblank_say, 10);
  int b = make_thread(wait_vblank_say, 60);
  // A outranks main, so it runs and blocks in its vblank wait at once. B stays queued until main
  // drops to 70 below, and must be waiting before the busy vblank for that to ready it.
  ps2_StartThread(a, (void*)"A");
  ps2_StartThread(b, (void*)"B");
  ps2_ChangeThreadPriority(0, 70);  // B runs and waits too
  ps2_ChangeThreadPriority(0, 50);
  ps2k_busy_vblank();
  EXPECT_EQ(g_log, "A");
  EXPECT_EQ(g_idle_calls, 2);
  EXPECT_EQ(ps2k_vblank_count(), 2u);
  EXPECT_EQ(state_of(b), PS2K_READY);  // readied, less urgent: waits its turn

  // Waiting for vblank with nothing else ready runs the idle hook once.
  ps2_TerminateThread(b);
  // B was still ready, so it had to be ended first: otherwise the kernel would run it instead of
  // the idle hook. With main as the only thread left, one hook call brings the vblank main waits
  // for.
  EXPECT_EQ(ps2k_wait_vblank(), 0);
  EXPECT_EQ(g_idle_calls, 3);
  EXPECT_EQ(ps2k_vblank_count(), 3u);
}

TEST_F(Ps2kTest, IdleHookCanWakeAThread) {
  g_idle_calls = 0;
  ps2k_set_idle_hook([](void*) {
    // The hook runs in interrupt context, hence the irq form of the wakeup. Four calls pass with
    // nothing ready, the fifth readies main, and each call counts as one vblank.
    if (++g_idle_calls == 5) ps2k_irq_wakeup(1);
    return 1;
  }, nullptr);
  EXPECT_EQ(ps2_SleepThread(), 0);
  EXPECT_EQ(g_idle_calls, 5);
  EXPECT_EQ(ps2k_vblank_count(), 5u);
}

double g_tiny = 1e-310;  // a denormal
// The volatile variables force the arithmetic to happen at run time, under the running thread's
// control register, where a compiler could otherwise fold it in advance. The name is logged only
// if both mode bits are set and both products come out as zero.
void check_ftz(void* a) {
  volatile double x = g_tiny;
  volatile double y = x * 0.5;
  if ((_mm_getcsr() & 0x8040) == 0x8040 && y == 0.0 && x * 1.0 == 0.0) say(static_cast<const char*>(a));
}

TEST_F(Ps2kTest, FlushToZeroHoldsInEveryThread) {
  // Both bits are cleared first, so finding them set again proves that the reset does it and not
  // the caller's earlier state.
  _mm_setcsr(_mm_getcsr() & ~0x8040u);
  ps2k_reset();
  EXPECT_EQ(_mm_getcsr() & 0x8040, 0x8040u);
  ps2_ChangeThreadPriority(0, 50);
  ps2_StartThread(make_thread(check_ftz, 10), (void*)"A");
  ps2_StartThread(make_thread(check_ftz, 70), (void*)"B");
  // B, at 70, gets to run only now; A ran when it was started. Main checks itself last, after
  // switching to both threads and back.
  ps2_ChangeThreadPriority(0, 80);
  check_ftz((void*)"main");
  EXPECT_EQ(g_log, "A B main");
}

TEST_F(Ps2kTest, DumpFormatAndCutting) {
  ps2_ChangeThreadPriority(0, 0x40);
  int a = make_thread(say_sleep_say, 10);
  ps2_StartThread(a, (void*)"A");
  ps2_WakeupThread(1);
  char full[1024];
  int n = ps2k_dump(full, sizeof full);
  char entry[64];
  // The entry address differs between builds, so the expected text is made with the same pointer
  // formatting.
  std::snprintf(entry, sizeof entry, "%p", reinterpret_cast<void*>(say_sleep_say));
  const std::string expect =
      "  threads (cur 1, EIE 1, need_resched 0, in_irq 0, vblank 0):\n"
      "  tid   1 RUN   prio 0x40 seq 1 wait - wakeup 1 entry main (host thread)\n"
      "  tid   2 WAIT  prio 0x0a seq 2 wait sleep wakeup 0 entry " + std::string(entry) +
      " (see yrbo.map)\n";
  EXPECT_EQ(std::string(full), expect);
  EXPECT_EQ(n, static_cast<int>(expect.size()));

  char small[21];
  std::memset(small, 'x', sizeof small);
  // A limit of 20 leaves room for 19 characters and the terminator. The result is the length
  // actually written, not the full length, and the byte past the limit must stay untouched.
  EXPECT_EQ(ps2k_dump(small, 20), 19);
  EXPECT_EQ(std::string(small), expect.substr(0, 19));
  EXPECT_EQ(small[20], 'x');
  char one[2] = {'x', 'x'};
  // A limit of 1 leaves room for the terminator alone, so the length is 0.
  EXPECT_EQ(ps2k_dump(one, 1), 0);
  EXPECT_EQ(one[1], 'x');
}

// ---- reports that end the program ----

using Ps2kDeathTest = Ps2kTest;

void deadlock_hook(const char* report) {
  // Only the first 40 characters are printed, which is why the expected text breaks off after
  // "ready and n".
  std::fprintf(stderr, "hook saw [%.40s]\n", report);
}

TEST_F(Ps2kDeathTest, DeadlockReports) {
  // With no idle hook a sleep that nothing can end is reported at once. The deadlock hook gets the
  // report before the kernel prints it, and the process then ends with code 3.
  EXPECT_EXIT(
      {
        ps2k_set_deadlock_hook(deadlock_hook);
        ps2_SleepThread();
      },
      testing::ExitedWithCode(3),
      "hook saw \\[ps2k: DEADLOCK: no thread is ready and n\\]\n"
      "ps2k: DEADLOCK: no thread is ready and nothing can wake one \\(no idle hook\\) \\(cur tid 1, vblank 0\\)\n"
      "  threads \\(cur 1, EIE 1, need_resched 0, in_irq 0, vblank 0\\):\n"
      "  tid   1 WAIT  prio 0x00 seq 0 wait sleep wakeup 0 entry main \\(host thread\\)\n");
  // The vblank wait is satisfied by the first round, although the hook returns 0. The sleep goes
  // round once more and finds nobody ready, which makes the reported vblank number 2.
  EXPECT_EXIT(
      {
        ps2k_set_idle_hook([](void*) { return 0; }, nullptr);
        ps2k_wait_vblank();  // a vblank waiter goes round once, even without time
        ps2_SleepThread();
      },
      testing::ExitedWithCode(3),
      "DEADLOCK: no thread is ready and the idle hook has no time source \\(cur tid 1, vblank 2\\)");
  // Here the hook keeps reporting time but never wakes anyone, so the kernel gives up after 3600
  // idle rounds. The counters are set inside the child and leave the parent's copies alone.
  EXPECT_EXIT(
      {
        g_idle_calls = 0;
        g_idle_result = 1;
        ps2k_set_idle_hook(count_idle, nullptr);
        ps2k_set_deadlock_hook([](const char*) { std::fprintf(stderr, "idle calls %d\n", g_idle_calls); });
        ps2_SleepThread();
      },
      testing::ExitedWithCode(3),
      "idle calls 3600\n"
      "ps2k: DEADLOCK: no thread is ready and no wakeup in 3600 idle vblanks \\(cur tid 1, vblank 3600\\)\n"
      "  threads \\(cur 1, EIE 1, need_resched 0, in_irq 0, vblank 3600\\):\n"
      "  tid   1 WAIT  prio 0x00 seq 0 wait sleep wakeup 0 entry main");
}

void exit_in_idle(void*) { ps2_ExitThread(); }

struct FatalCase {
  const char* name;
  void (*run)();
  // A regular expression for the text after "ps2k: FATAL: ", so literal parentheses are escaped.
  const char* message;
};

// The wait types in the messages are 1 for sleep, 2 for a semaphore and 3 for vblank. The first
// row also expects in_irq 1: the idle hook counts as interrupt context, so blocking there is
// fatal.
const FatalCase kFatalCases[] = {
    {"sleep in idle", [] { ps2k_set_idle_hook([](void*) { return ps2_SleepThread(); }, nullptr); ps2k_busy_vblank(); },
     "blocking call \\(wait type 1\\) in interrupt / idle context\n  threads \\(cur 1, EIE 1, need_resched 0, in_irq 1,"},
    {"wait sema in idle", [] {
       // The semaphore starts at 0 so that the wait would really have to block.
       g_sema = make_sema(0);
       ps2k_set_idle_hook([](void*) { return ps2_WaitSema(g_sema); }, nullptr);
       ps2k_busy_vblank();
     },
     "blocking call \\(wait type 2\\) in interrupt / idle context"},
    {"vblank in handler", [] {
       AddIntcHandler(9, [] { return ps2k_wait_vblank(); }, 0);
       EnableIntc(9);
       ps2k_intc_raise(9);
     },
     "blocking call \\(wait type 3\\) in interrupt / idle context"},
    {"busy vblank in handler", [] {
       AddIntcHandler(9, [] { ps2k_busy_vblank(); return 0; }, 0);
       EnableIntc(9);
       ps2k_intc_raise(9);
     },
     "ps2k_busy_vblank in interrupt / idle context"},
    {"exit in idle", [] {
       ps2k_set_idle_hook([](void*) { exit_in_idle(nullptr); return 1; }, nullptr);
       ps2k_busy_vblank();
     },
     "ExitThread in interrupt / idle context"},
    {"64th handler", [] {
       // Slot 0 is reserved and ids start at 1, so 63 handlers fit and the 64th call ends the
       // program.
       for (int i = 0; i < 64; ++i) AddIntcHandler(9, nullptr, 0);
     },
     "out of INTC handler slots\n  threads"},
    {"reset from a kernel thread", [] {
       // The new thread has main's own priority and therefore does not preempt it. It runs, and
       // calls the reset, only when main goes to sleep.
       ps2_StartThread(make_thread([](void*) { ps2k_reset(); }, 0), nullptr);
       ps2_SleepThread();
     },
     "ps2k_reset from a kernel-created thread\n.*tid   2 RUN "},
};

class Ps2kFatalDeathTest : public Ps2kTest, public testing::WithParamInterface<FatalCase> {};

TEST_P(Ps2kFatalDeathTest, EndsWithReportAndCode3) {
  const FatalCase& c = GetParam();
  // The case runs in the child process, so the idle hook, handlers and threads it sets up vanish
  // with that process.
  EXPECT_EXIT(c.run(), testing::ExitedWithCode(3), std::string("ps2k: FATAL: ") + c.message);
}

INSTANTIATE_TEST_SUITE_P(Kernel, Ps2kFatalDeathTest, testing::ValuesIn(kFatalCases),
                         [](const testing::TestParamInfo<FatalCase>& info) {
                           std::string n = info.param.name;
                           // Test names may hold only letters, digits and underscores, so "64th
                           // handler" becomes "64th_handler".
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

TEST_F(Ps2kDeathTest, KernelLogListsSwitches) {
  // The variable is set after the fixture's reset, yet the log still appears. Starting A logs the
  // switch from 1 to 2, and its end logs the one back to main.
  EXPECT_EXIT(
      {
        setenv("YRBO_KERNEL_LOG", "1", 1);
        ps2_ChangeThreadPriority(0, 50);
        ps2_StartThread(make_thread(say_and_end, 10), (void*)"A");
        std::exit(7);
      },
      testing::ExitedWithCode(7), "kthread: 1 -> 2 vb 0\nkthread: 2 -> 1 vb 0\n");
}

}  // namespace

// A fresh process, so that no test has reset the kernel before: every entry point, the dump
// included, starts the kernel on first use.
TEST(Ps2kFreshDeathTest, DumpStartsTheKernelOnFirstUse) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // This style starts the test program anew for the child, where a plain fork would inherit a
  // kernel that earlier tests had already started. For the same reason the test does not use the
  // fixture, whose SetUp resets the kernel.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        char buf[512];
        ps2k_dump(buf, sizeof buf);
        std::fprintf(stderr, "[%s]", buf);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "\\[  threads \\(cur 1, EIE 1, need_resched 0, in_irq 0, vblank 0\\):\n"
      "  tid   1 RUN   prio 0x00 seq 0 wait - wakeup 0 entry main \\(host thread\\)\n\\]");
  // The flag is shared by the whole test program, so the former style is put back for the tests
  // that follow.
  GTEST_FLAG_SET(death_test_style, style);
}
