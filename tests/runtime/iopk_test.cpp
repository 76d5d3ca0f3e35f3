// IOP kernel: memory allocator, entry-point error codes, clock conversions and backend rules.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/iop/iopk.h"
#include "runtime/iop/iopk_core.h"
#include "runtime/kernel/ps2k.h"
#include "tests/runtime/iopk_scenario.h"
#include "tests/support/log_capture.h"

namespace {

using iopk_scenario::spawn;

// Calls the IOP kernel from the host side and checks results, error codes and the state left
// behind. Thread bodies, interrupt handlers and deferred calls do their work while iopk::Advance
// lets IOP time pass, so such tests first set up the work, then advance, then look at statics the
// code filled. Some tests read iopk::core::g directly to see the block list or the interrupt
// lines. Kernel state is global, so it is reset around a test, and the backend and floating-point
// mode are put back too.
class IopkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    csr_ = _mm_getcsr();
    iopk::Reset();
    iopk::SetHooks(nullptr);
    backend_ = iopk::Backend();
  }
  void TearDown() override {
    // The reset comes first because a backend switch is refused while a context exists.
    iopk::Reset();
    iopk::SetBackend(backend_);
    _mm_setcsr(csr_);
  }
  uint32_t csr_ = 0;
  int backend_ = 0;
};

struct Entry {
  uint32_t addr, size;
  int used;
  bool operator==(const Entry&) const = default;
};

// Copies the allocator's list in its stored order. The tests compare the whole list, which shows
// splits, merges and leftover entries that totals alone would hide.
std::vector<Entry> blocks() {
  std::vector<Entry> out;
  for (int i = 0; i < iopk::core::g.block_count; ++i) {
    const auto& b = iopk::core::g.blocks[i];
    out.push_back({b.addr, b.size, b.used});
  }
  return out;
}

// --- Memory ---

TEST_F(IopkTest, AllocatorPolicies) {
  // 2 MB less the reserved first 64 KB: 0x200000 - 0x10000.
  EXPECT_EQ(iopk::QueryMaxFreeMemSize(), 0x1F0000u);
  EXPECT_EQ(iopk::AllocSysMemory(0, 1, 0), 0x10000u);          // first fit, rounded to 256
  EXPECT_EQ(iopk::AllocSysMemory(1, 0x100, 0), 0x1FFF00u);     // last fit takes the top
  EXPECT_EQ(iopk::AllocSysMemory(0, 0, 0), 0x10100u);          // 0 becomes 256
  EXPECT_EQ(iopk::QueryTotalFreeMemSize(), 0x1F0000u - 0x300);
  // Two blocks sit at the bottom and one at the top, so the free memory is still one run and the
  // largest block equals the total.
  EXPECT_EQ(iopk::QueryMaxFreeMemSize(), 0x1F0000u - 0x300);

  iopk::Reset();
  EXPECT_EQ(iopk::AllocSysMemory(2, 0x1000, 0x20000), 0x20000u);
  // Taking an address inside a free block splits it in three: the free part before it, the used
  // block and the free rest, which ends at 0x21000 + 0x1DF000 = 0x200000.
  EXPECT_EQ(blocks(), (std::vector<Entry>{{0x10000, 0x10000, 0}, {0x20000, 0x1000, 1}, {0x21000, 0x1DF000, 0}}));
  EXPECT_EQ(iopk::AllocSysMemory(2, 0x100, 0xA0021000), 0x21000u);  // segment bits ignored
  EXPECT_EQ(iopk::AllocSysMemory(2, 0x100, 0x20800), 0u);            // inside a used block
  EXPECT_EQ(iopk::AllocSysMemory(2, 0x100, 0x8000), 0u);             // the reserved 64 KB
  // The block would end at 0x200100.
  EXPECT_EQ(iopk::AllocSysMemory(2, 0x200, 0x1FFF00), 0u);           // past the end
}

TEST_F(IopkTest, FreesMergeInEitherOrder) {
  // Order 0 frees the lower block first, so the second free joins the block before it; order 1
  // frees the upper one first and joins the block after it. Both must leave the same list.
  for (int order = 0; order < 2; ++order) {
    iopk::Reset();
    uint32_t a = iopk::AllocSysMemory(0, 0x100, 0);
    uint32_t b = iopk::AllocSysMemory(0, 0x100, 0);
    uint32_t c = iopk::AllocSysMemory(0, 0x100, 0);
    ASSERT_EQ(b, a + 0x100);
    ASSERT_EQ(c, b + 0x100);
    EXPECT_EQ(iopk::FreeSysMemory(order ? b : a), 0);
    EXPECT_EQ(iopk::FreeSysMemory(order ? a : b), 0);
    // With a at 0x10000, c is at 0x10200 and the free rest starts at 0x10300 with size 0x1EFD00.
    // The used block c keeps the two free ranges apart.
    EXPECT_EQ(blocks(), (std::vector<Entry>{{a, 0x200, 0}, {c, 0x100, 1}, {c + 0x100, 0x200000 - c - 0x100, 0}}));
    EXPECT_EQ(iopk::FreeSysMemory(a), -1);      // already free
    EXPECT_EQ(iopk::FreeSysMemory(c + 4), -1);  // not the start of a block
    // This block has free neighbours on both sides, so three entries become one.
    EXPECT_EQ(iopk::FreeSysMemory(c), 0);
    EXPECT_EQ(blocks(), (std::vector<Entry>{{0x10000, 0x1F0000, 0}}));
  }
}

TEST_F(IopkTest, BlockListLimitAndFailureLine) {
  LogCapture log;
  // Each 256-byte block adds an entry: 511 used blocks and the free rest fill the 512.
  std::vector<uint32_t> got;
  for (;;) {
    uint32_t p = iopk::AllocSysMemory(0, 0x100, 0);
    // The first refusal ends the loop, which is why exactly one failure line is expected below.
    if (!p) break;
    got.push_back(p);
    ASSERT_LE(iopk::core::g.block_count, 512);
  }
  EXPECT_EQ(iopk::core::g.block_count, 512);
  // A first-fit allocation turns one free entry into a used one and a free one, so n blocks take n
  // + 1 entries.
  EXPECT_EQ(got.size(), 511u);
  // Splitting a free remainder would need a 513th entry: refused even though memory is free.
  EXPECT_GT(iopk::QueryMaxFreeMemSize(), 0x1000u);
  ASSERT_EQ(log.lines().size(), 1u);
  char want[96];
  std::snprintf(want, sizeof want, "iopk: AllocSysMemory(0, 100) failed (max free %x)", iopk::QueryMaxFreeMemSize());
  EXPECT_EQ(log.lines()[0], want);
  // An exact fit needs no new entry.
  ASSERT_EQ(iopk::FreeSysMemory(got[0]), 0);
  EXPECT_EQ(iopk::AllocSysMemory(0, 0x100, 0), got[0]);
}

TEST_F(IopkTest, SizesRoundWithoutWrapping) {
  LogCapture log;
  // Adding 0xFF to round up gives 0x100000000, which is 0 in 32 bits. A wrapped size would look
  // like a tiny request and succeed.
  EXPECT_EQ(iopk::AllocSysMemory(0, 0xFFFFFF01, 0), 0u);
  EXPECT_EQ(iopk::AllocSysMemory(1, 0xFFFFFFFF, 0), 0u);
  EXPECT_EQ(log.lines().size(), 2u);
  // The line shows the size as requested, not as rounded.
  EXPECT_EQ(log.lines()[1], "iopk: AllocSysMemory(1, ffffffff) failed (max free 1f0000)");
  // Thread stacks are rounded as well, so the same wrap has to be caught on this path. The free
  // total below shows that the refused thread kept no memory.
  iopk::ThreadParam p{0, 0, [](void*) {}, 0xFFFFFFF0, 10};
  EXPECT_EQ(iopk::CreateThread(&p), iopk::KE_NO_MEMORY);
  EXPECT_EQ(iopk::QueryTotalFreeMemSize(), 0x1F0000u);
}

TEST_F(IopkTest, PtrAndAddr) {
  uint8_t* ram = iopk::Ram();
  EXPECT_EQ(iopk::Ptr(0), ram);
  EXPECT_EQ(iopk::Ptr(0x1FFFFF), ram + 0x1FFFFF);
  // The first byte past the 2 MB is refused; addresses do not wrap round to the start.
  EXPECT_EQ(iopk::Ptr(0x200000), nullptr);
  EXPECT_EQ(iopk::Ptr(0xE0001000), ram + 0x1000);  // bits 29-31 ignored
  EXPECT_EQ(iopk::Ptr(0x10001000), nullptr);       // bit 28 is not a segment bit
  EXPECT_EQ(iopk::Ptr(0x00201000), nullptr);
  EXPECT_EQ(iopk::Addr(ram + 0x1234), 0x1234u);
  EXPECT_EQ(iopk::Addr(ram + 0x200000), 0u);
  int local = 0;
  EXPECT_EQ(iopk::Addr(&local), 0u);
  ram[0x100] = 7;
  iopk::Reset();
  // Read through the pointer taken before the reset: the memory is cleared in place and does not
  // move.
  EXPECT_EQ(ram[0x100], 0);  // zero after reset
}

TEST_F(IopkTest, ThreadStacksComeFromIopMemory) {
  iopk::ThreadParam p{0, 0, [](void*) {}, 0x801, 10};
  int id = iopk::CreateThread(&p);
  ASSERT_EQ(id, 1);
  iopk::ThreadInfo info{};
  ASSERT_EQ(iopk::ReferThreadStatus(id, &info), 0);
  EXPECT_EQ(info.stack, 0x200000u - 0x900);  // last fit, rounded to 256
  EXPECT_EQ(info.stack_size, 0x900u);
  EXPECT_EQ(info.state, iopk::THS_DORMANT);
  EXPECT_EQ(iopk::DeleteThread(id), 0);
  EXPECT_EQ(iopk::QueryTotalFreeMemSize(), 0x1F0000u);

  // No room for the stack: -400 and the id stays free.
  uint32_t hog = iopk::AllocSysMemory(0, iopk::QueryMaxFreeMemSize() - 0x100, 0);
  ASSERT_NE(hog, 0u);
  p.stack_size = 0x200;
  EXPECT_EQ(iopk::CreateThread(&p), iopk::KE_NO_MEMORY);
  // The unknown id is reported although the info pointer is null, so the failed creation left no
  // thread behind.
  EXPECT_EQ(iopk::ReferThreadStatus(1, nullptr), iopk::KE_UNKNOWN_THID);
  p.stack_size = 0x100;
  EXPECT_EQ(iopk::CreateThread(&p), 1);
}

// --- Error codes of bad requests ---

TEST_F(IopkTest, UnknownIdsAndFullTables) {
  // The third value is the smallest int, written as a subtraction because 2147483648 does not fit
  // in an int. 64 and 128 lie just past the highest ids the full tables below hand out: 63 for
  // threads and event flags, 127 for semaphores.
  const int bad_ids[] = {0, -1, -2147483647 - 1, 64, 128, 1000};
  iopk::ThreadInfo ti{};
  iopk::SemaInfo si{};
  uint32_t bits = 0;
  for (int id : bad_ids) {
    SCOPED_TRACE(id);
    // 0 names the caller where allowed; on the host side there is none.
    EXPECT_EQ(iopk::DeleteThread(id), iopk::KE_UNKNOWN_THID);
    EXPECT_EQ(iopk::StartThread(id, nullptr), iopk::KE_UNKNOWN_THID);
    EXPECT_EQ(iopk::TerminateThread(id), iopk::KE_UNKNOWN_THID);
    EXPECT_EQ(iopk::ReleaseWaitThread(id), iopk::KE_UNKNOWN_THID);
    EXPECT_EQ(iopk::WakeupThread(id), iopk::KE_UNKNOWN_THID);
    EXPECT_EQ(iopk::ChangeThreadPriority(id, 5), iopk::KE_UNKNOWN_THID);
    EXPECT_EQ(iopk::ReferThreadStatus(id, &ti), iopk::KE_UNKNOWN_THID);
    EXPECT_EQ(iopk::CancelWakeupThread(id), iopk::KE_UNKNOWN_THID);
    EXPECT_EQ(iopk::WaitSema(id), iopk::KE_UNKNOWN_SEMID);
    EXPECT_EQ(iopk::SignalSema(id), iopk::KE_UNKNOWN_SEMID);
    EXPECT_EQ(iopk::PollSema(id), iopk::KE_UNKNOWN_SEMID);
    EXPECT_EQ(iopk::DeleteSema(id), iopk::KE_UNKNOWN_SEMID);
    EXPECT_EQ(iopk::ReferSemaStatus(id, &si), iopk::KE_UNKNOWN_SEMID);
    EXPECT_EQ(iopk::SetEventFlag(id, 1), iopk::KE_UNKNOWN_EVFID);
    EXPECT_EQ(iopk::ClearEventFlag(id, 1), iopk::KE_UNKNOWN_EVFID);
    EXPECT_EQ(iopk::WaitEventFlag(id, 1, 0, &bits), iopk::KE_UNKNOWN_EVFID);
    EXPECT_EQ(iopk::PollEventFlag(id, 1, 0, &bits), iopk::KE_UNKNOWN_EVFID);
    // Deleting an unknown event flag reports success, unlike deleting an unknown thread or
    // semaphore.
    EXPECT_EQ(iopk::DeleteEventFlag(id), 0);
    EXPECT_EQ(iopk::FreeHardTimer(id), -1);
    EXPECT_EQ(iopk::SetupHardTimer(id, 0, 0, 1), -1);
    EXPECT_EQ(iopk::SetTimerHandler(id, 1, nullptr, nullptr), -1);
    EXPECT_EQ(iopk::StartHardTimer(id), -1);
    EXPECT_EQ(iopk::StopHardTimer(id), -1);
    // The counter is unsigned, so there is no error code to tell an unknown timer from one that
    // stands at 0.
    EXPECT_EQ(iopk::GetTimerCounter(id), 0u);
  }
  // Full tables.
  iopk::ThreadParam tp{0, 0, [](void*) {}, 0x100, 10};
  // Ids are handed out in order from 1. The 63 stacks of 256 bytes need little memory, so the
  // refusal that follows comes from the full table.
  for (int i = 1; i <= 63; ++i) ASSERT_EQ(iopk::CreateThread(&tp), i);
  EXPECT_EQ(iopk::CreateThread(&tp), -1);
  iopk::SemaParam sp{0, 0, 0, 1};
  for (int i = 1; i <= 127; ++i) ASSERT_EQ(iopk::CreateSema(&sp), i);
  EXPECT_EQ(iopk::CreateSema(&sp), -1);
  iopk::EventFlagParam fp{0, 0, 0};
  for (int i = 1; i <= 63; ++i) ASSERT_EQ(iopk::CreateEventFlag(&fp), i);
  EXPECT_EQ(iopk::CreateEventFlag(&fp), -1);
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(iopk::AllocHardTimer(0, 32, 1), i);
  EXPECT_EQ(iopk::AllocHardTimer(0, 32, 1), -1);
  iopk::SysClock d{10, 0};
  for (int i = 0; i < 32; ++i) ASSERT_EQ(iopk::SetAlarm(&d, [](void*) -> uint32_t { return 0; }, nullptr), 0);
  EXPECT_EQ(iopk::SetAlarm(&d, [](void*) -> uint32_t { return 0; }, nullptr), -1);
  EXPECT_EQ(iopk::CancelAlarm(nullptr, nullptr), -1);
  // Missing creation records.
  iopk::Reset();
  EXPECT_EQ(iopk::CreateThread(nullptr), -1);
  EXPECT_EQ(iopk::CreateSema(nullptr), -1);
  EXPECT_EQ(iopk::CreateEventFlag(nullptr), -1);
}

TEST_F(IopkTest, SemaphoreCounts) {
  // The fields are attribute, option, initial count and maximum.
  iopk::SemaParam sp{1, 2, 1, 2};
  int s = iopk::CreateSema(&sp);
  EXPECT_EQ(iopk::SignalSema(s), 0);
  // The count is already at its maximum of 2. The refused signal leaves it there, as the status
  // below shows.
  EXPECT_EQ(iopk::SignalSema(s), iopk::KE_SEMA_OVF);
  iopk::SemaInfo info{};
  EXPECT_EQ(iopk::ReferSemaStatus(s, &info), 0);
  EXPECT_EQ(info.current, 2);
  EXPECT_EQ(info.initial, 1);
  EXPECT_EQ(info.max, 2);
  EXPECT_EQ(info.attr, 1u);
  EXPECT_EQ(iopk::PollSema(s), 0);
  // The count is still 1 here, so the wait takes it without blocking, which lets it be called from
  // the host side.
  EXPECT_EQ(iopk::WaitSema(s), 0);
  EXPECT_EQ(iopk::PollSema(s), iopk::KE_SEMA_ZERO);
  EXPECT_EQ(iopk::DeleteSema(s), 0);
  EXPECT_EQ(iopk::PollSema(s), iopk::KE_UNKNOWN_SEMID);
}

// Waiters of a deleted semaphore and a released wait get their codes.
int g_sema = 0;
int g_results[3];
// The pointer carries an array index, not an address. The result is stored only when the wait
// ends, so a slot says how its thread was woken.
void sema_result(void* slot) {
  g_results[reinterpret_cast<intptr_t>(slot)] = iopk::WaitSema(g_sema);
}

TEST_F(IopkTest, WaitResultsOfDeleteAndRelease) {
  iopk::SemaParam sp{0, 0, 0, 1};
  g_sema = iopk::CreateSema(&sp);
  int a = spawn(sema_result, 10, reinterpret_cast<void*>(0));
  spawn(sema_result, 10, reinterpret_cast<void*>(1));
  int c = spawn(sema_result, 10, reinterpret_cast<void*>(2));
  // The threads must first run as far as their wait; only then are there three waiters to count.
  iopk::Advance(10);
  iopk::SemaInfo info{};
  ASSERT_EQ(iopk::ReferSemaStatus(g_sema, &info), 0);
  EXPECT_EQ(info.waiting, 3);
  iopk::ThreadInfo ti{};
  ASSERT_EQ(iopk::ReferThreadStatus(c, &ti), 0);
  EXPECT_EQ(ti.state, iopk::THS_WAIT);
  EXPECT_EQ(ti.wait_kind, iopk::TSW_SEMA);
  EXPECT_EQ(ti.wait_id, g_sema);
  EXPECT_EQ(iopk::ReleaseWaitThread(c), 0);
  // The released thread has not run again yet, but it already counts as not waiting.
  EXPECT_EQ(iopk::ReleaseWaitThread(c), iopk::KE_NOT_WAIT);
  EXPECT_EQ(iopk::DeleteSema(g_sema), 0);
  // The codes reach g_results only when the woken threads run and their wait calls return.
  iopk::Advance(20);
  EXPECT_EQ(g_results[0], iopk::KE_WAIT_DELETE);
  EXPECT_EQ(g_results[1], iopk::KE_WAIT_DELETE);
  EXPECT_EQ(g_results[2], iopk::KE_RELEASE_WAIT);
  ASSERT_EQ(iopk::ReferThreadStatus(a, &ti), 0);
  // The thread function has returned, which ends the thread but keeps its id valid.
  EXPECT_EQ(ti.state, iopk::THS_DORMANT);
}

// --- Interrupts ---

int g_line_calls = 0;
int count_line(void*) {
  ++g_line_calls;
  return 0;
}

TEST_F(IopkTest, LinesTakenModulo64AsUnsigned) {
  g_line_calls = 0;
  EXPECT_EQ(iopk::RegisterIntrHandler(-1, 0, count_line, nullptr), 0);  // line 63
  EXPECT_EQ(iopk::EnableIntr(127), 0);                                  // line 63
  iopk::RaiseIrq(-1);                                                   // ignored, not line 63
  iopk::RaiseIrq(64);
  iopk::Advance(1);
  EXPECT_EQ(g_line_calls, 0);
  iopk::RaiseIrq(63);
  iopk::Advance(2);
  EXPECT_EQ(g_line_calls, 1);
  int old = -5;
  EXPECT_EQ(iopk::DisableIntr(-65, &old), 0);  // 0xFFFFFFBF % 64 = 63
  // When the line was enabled, the old state is its number; when it was already disabled, the
  // state is 0 and the call returns an error.
  EXPECT_EQ(old, 63);
  EXPECT_EQ(iopk::DisableIntr(63, &old), iopk::KE_INTRDISABLE);
  EXPECT_EQ(old, 0);
  // Disabling a line leaves its handler registered; only the release removes it.
  EXPECT_EQ(iopk::core::g.lines[63].registered, 1);
  EXPECT_EQ(iopk::ReleaseIntrHandler(-1), 0);
  EXPECT_EQ(iopk::core::g.lines[63].registered, 0);
}

TEST_F(IopkTest, QueryIntrContextInsideHandlers) {
  static int seen = -1;
  EXPECT_EQ(iopk::QueryIntrContext(), 0);
  iopk::DeferCall([](void*) { seen = iopk::QueryIntrContext(); }, nullptr);
  iopk::Advance(1);
  EXPECT_EQ(seen, 1);
  int old = -1;
  EXPECT_EQ(iopk::CpuSuspendIntr(&old), 0);
  EXPECT_EQ(old, 0);
  // The resume call gets the state that the suspend call stored, so nested pairs can restore the
  // outer state.
  EXPECT_EQ(iopk::CpuResumeIntr(old), 0);
  EXPECT_EQ(iopk::core::g.intr_suspended, 0);
}

// --- Clock ---

TEST_F(IopkTest, SystemClockConversions) {
  struct Case {
    uint32_t us;
    uint64_t cycles;
  };
  // Microseconds times 36.864, rounded down: 1 gives 36, and 4167 gives 153612 from 153612.288.
  // The last case has a result above 32 bits, so it needs the high word as well.
  const Case cases[] = {{0, 0}, {1, 36}, {1000, 36864}, {4167, 153612}, {1000000, 36864000},
                        {0xFFFFFFFF, 0xFFFFFFFFull * 36864000 / 1000000}};
  for (const Case& c : cases) {
    iopk::SysClock clk{};
    iopk::USec2SysClock(c.us, &clk);
    EXPECT_EQ(static_cast<uint64_t>(clk.high) << 32 | clk.low, c.cycles) << c.us;
  }
  iopk::SysClock clk{36864000u * 3 + 36864, 0};
  uint32_t s = 0, us = 0;
  iopk::SysClock2USec(&clk, &s, &us);
  EXPECT_EQ(s, 3u);
  EXPECT_EQ(us, 1000u);
  clk = {0, 0x10000};  // 2^48 cycles: the product passes 64 bits on the way
  iopk::SysClock2USec(&clk, &s, &us);
  // 2^48 cycles are 7,635,497 whole seconds with 15,302,656 cycles left, which is 415,111
  // microseconds. Multiplying the full count by 1,000,000 first would overflow 64 bits.
  EXPECT_EQ(s, 7635497u);
  EXPECT_EQ(us, 415111u);
  iopk::Advance(0x123456789ull);
  iopk::GetSystemTime(&clk);
  EXPECT_EQ(clk.low, 0x23456789u);
  EXPECT_EQ(clk.high, 1u);
}

// --- Backends ---

// A context that cannot be made is finished: its thread stays ready but does nothing, and time
// still moves (it must not hold the scheduler at one instant).
TEST_F(IopkTest, ContextThatCannotBeMadeIsFinished) {
  struct Case {
    int backend;
    const char* line;
  };
  const Case cases[] = {{0, "iopk: CreateFiberEx failed (12)"}, {1, "iopk: cannot create a host thread"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backend);
    iopk::Reset();
    ASSERT_EQ(iopk::SetBackend(c.backend), 0);
    static int ran = 0;
    // The initializer of a static runs only once, so the second backend needs this assignment. The
    // variable is static because the thread's lambda cannot capture.
    ran = 0;
    int id = spawn([](void*) { ++ran; }, 10);
    LogCapture log;
    // Set after the thread was started and still in time: the context is made when the thread
    // first gets to run, inside Advance.
    iopk::core::fail_contexts_for_test(1);
    iopk::Advance(100000);
    EXPECT_EQ(iopk::Now(), 100000u);
    EXPECT_EQ(ran, 0);
    // A single line also shows that the creation is not tried again while time passes.
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
    iopk::ThreadInfo info{};
    ASSERT_EQ(iopk::ReferThreadStatus(id, &info), 0);
    EXPECT_EQ(info.state, iopk::THS_READY);
    iopk::Reset();
    EXPECT_EQ(iopk::core::context_count(), 0);
  }
}

TEST_F(IopkTest, BackendChoiceAndSwitchRules) {
  EXPECT_EQ(iopk::SetBackend(2), -1);
  EXPECT_EQ(iopk::SetBackend(-1), -1);
  ASSERT_EQ(iopk::SetBackend(1), 0);
  EXPECT_EQ(iopk::Backend(), 1);
  // A sleeping thread keeps its context, which is what makes the switch below fail.
  spawn([](void*) { iopk::SleepThread(); }, 10);
  iopk::Advance(1);
  EXPECT_EQ(iopk::SetBackend(0), -1);  // a context exists
  iopk::Reset();
  EXPECT_EQ(iopk::SetBackend(0), 0);
  EXPECT_EQ(iopk::Backend(), 0);
}

// The host-thread backend starts each context with the creator's MXCSR, status bits cleared.
TEST_F(IopkTest, HostThreadsTakeTheCreatorsFloatingPointMode) {
  static uint32_t seen = 0;
  ASSERT_EQ(iopk::SetBackend(1), 0);
  // Sets the register to 0xFFFF; the thread is expected to see 0xFFC0, the same mode without the
  // low six status bits. It must be set before Advance, where the context is made.
  _mm_setcsr((0x1F80 | 0x8040 | 0x6000) | 0x3F);  // FTZ, DAZ, round toward zero, sticky flags set
  spawn([](void*) { seen = _mm_getcsr(); }, 10);
  iopk::Advance(1);
  // Put back before the check, so that the test framework does not run with the changed rounding.
  _mm_setcsr(csr_);
  EXPECT_EQ(seen, (0x1F80u | 0x8040 | 0x6000));
}

// The usual caller is an EE thread's fiber: IOP fibers switch back to it, and the EE kernel goes
// on with it afterwards.
TEST_F(IopkTest, FibersReturnToTheCallingEeThread) {
  ASSERT_EQ(iopk::SetBackend(0), 0);
  ps2k_reset();
  static int order = 0;
  static int iop_ran = 0, ee_after = 0;
  // One counter stamps both sides. The loop overwrites iop_ran on each pass, so it ends up holding
  // the stamp of the last IOP run.
  order = iop_ran = ee_after = 0;
  spawn(
      [](void*) {
        for (;;) {
          iop_ran = ++order;
          // 10 microseconds are 368 cycles, so the 1,000 cycles below have room for passes at
          // about 0, 368 and 736.
          iopk::DelayThread(10);
        }
      },
      10);
  EeThreadParam ep{};
  void (*ee_body)(void*) = [](void*) {
    iopk::Advance(1000);
    ee_after = ++order;
    // Sleeping hands control back to the main EE thread, which then does the checks.
    ps2_SleepThread();
  };
  ep.entry = ee_body;
  ep.initial_priority = 10;
  // Lower numbers are more urgent. Moving the caller to 20 lets the new thread at 10 take over as
  // soon as it starts.
  ps2_ChangeThreadPriority(0, 20);
  ps2_StartThread(ps2_CreateThread(&ep), nullptr);  // runs at once: more urgent than main
  EXPECT_GT(iop_ran, 2);
  // Exactly one more than the last IOP stamp: Advance came back to the EE thread that called it,
  // and no IOP code ran in between.
  EXPECT_EQ(ee_after, iop_ran + 1);
  EXPECT_EQ(iopk::Now(), 1000u);
  iopk::Reset();  // from the main EE thread's fiber this time
  ps2k_reset();
}

}  // namespace
