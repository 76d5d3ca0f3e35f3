/*
 * Runs small bodies on fibers with their own stacks and checks what survives when control moves
 * between them and the test thread's fiber. Each body that switches back finds its home fiber
 * through the pointer given to create. Control moves only at switch_to, so test and body can share
 * a plain struct without locking, and results are read once the body has switched home. Fibers are
 * destroyed from home while suspended, since a body that returns aborts the process.
 */
#include "runtime/plat/hostfiber.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <string>

#include "runtime/plat/fiber.h"
#include "runtime/plat/lowmem.h"

namespace {

struct PingPong {
  hostfiber::Fiber* home;
  std::string log;
  int rounds;
  uintptr_t local_addr;
  uint32_t csr_seen;
};

void ping_body(void* p) {
  auto* s = static_cast<PingPong*>(p);
  // Volatile, with its address taken, so it occupies a real stack slot that the test can compare
  // with the fiber's stack bounds.
  volatile int local = 0;
  s->local_addr = reinterpret_cast<uintptr_t>(&local);
  // A resumed fiber continues after switch_to, so the loop gives one round per switch and keeps
  // the body from returning.
  for (;;) {
    s->log += "f";
    s->csr_seen = _mm_getcsr();
    ++s->rounds;
    hostfiber::switch_to(s->home);
  }
}

TEST(HostFiber, SwitchesBackAndForthOnALowStack) {
  hostfiber::Fiber* home = hostfiber::current();
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->own, 0);
  EXPECT_EQ(hostfiber::current(), home);

  PingPong s{home, "", 0, 0, 0};
  hostfiber::Fiber* f = hostfiber::create(1u << 20, ping_body, &s);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->own, 1);
  void* base = nullptr;
  size_t size = 0;
  plat_fiber_stack(f->handle, &base, &size);
  EXPECT_GE(size, 1u << 20);
  EXPECT_TRUE(plat_is_low(base, size));

  // Values the compiler keeps in callee-saved registers must survive the switches.
  uint64_t a = 0x1111, b = 0x2222, c = 0x3333, d = 0x4444;
  // Each value feeds the next, so one lost register spoils the later ones. Pass 0 gives a =
  // 0x3333, b = 0x1111, c = 0x4444, d = 0.
  for (int i = 0; i < 3; ++i) {
    s.log += "h";
    hostfiber::switch_to(f);
    a = a * 3 + i, b ^= a, c += b, d -= c;
  }
  EXPECT_EQ(s.log, "hfhfhf");
  // The same arithmetic with no switch in between supplies the expected values.
  uint64_t ea = 0x1111, eb = 0x2222, ec = 0x3333, ed = 0x4444;
  for (int i = 0; i < 3; ++i) ea = ea * 3 + i, eb ^= ea, ec += eb, ed -= ec;
  EXPECT_EQ(a, ea);
  EXPECT_EQ(b, eb);
  EXPECT_EQ(c, ec);
  EXPECT_EQ(d, ed);
  EXPECT_GE(s.local_addr, reinterpret_cast<uintptr_t>(base));
  EXPECT_LT(s.local_addr, reinterpret_cast<uintptr_t>(base) + size);
  EXPECT_EQ(hostfiber::current(), home);

  // Switching to the running fiber returns at once; destroy refuses the running, the host's
  // record and null.
  hostfiber::switch_to(home);
  EXPECT_EQ(s.rounds, 3);
  hostfiber::destroy(home);
  hostfiber::destroy(nullptr);
  EXPECT_EQ(hostfiber::current(), home);
  hostfiber::destroy(f);
}

struct SelfDestroy {
  hostfiber::Fiber* home;
  hostfiber::Fiber* self;
  bool still_running;
};

void self_destroy_body(void* p) {
  auto* s = static_cast<SelfDestroy*>(p);
  hostfiber::destroy(s->self);  // a fiber cannot delete itself: ignored
  // Reached only if destroy came back, so true means the fiber survived its own call.
  s->still_running = hostfiber::current() == s->self;
  hostfiber::switch_to(s->home);
}

TEST(HostFiber, RunningFiberCannotDestroyItself) {
  SelfDestroy s{hostfiber::current(), nullptr, false};
  // The body first runs at switch_to, so self is already filled in when it reads it.
  s.self = hostfiber::create(1u << 20, self_destroy_body, &s);
  ASSERT_NE(s.self, nullptr);
  hostfiber::switch_to(s.self);
  EXPECT_TRUE(s.still_running);
  hostfiber::destroy(s.self);
}

TEST(HostFiber, FloatingPointControlIsSharedByAllFibers) {
  const uint32_t saved = _mm_getcsr();
  PingPong s{hostfiber::current(), "", 0, 0, 0};
  hostfiber::Fiber* f = hostfiber::create(1u << 20, ping_body, &s);
  ASSERT_NE(f, nullptr);
  // Bits 15 and 6 of MXCSR: flush-to-zero and denormals-are-zero.
  _mm_setcsr(saved | 0x8040);
  hostfiber::switch_to(f);
  EXPECT_EQ(s.csr_seen & 0x8040, 0x8040u);
  // The fiber was suspended with both bits set; a switch that restored MXCSR per fiber would show
  // them again.
  _mm_setcsr(saved & ~0x8040u);
  hostfiber::switch_to(f);
  EXPECT_EQ(s.csr_seen & 0x8040, 0u);
  _mm_setcsr(saved);
  hostfiber::destroy(f);
}

TEST(HostFiber, AdoptsAThreadThatIsAlreadyAFiber) {
  hostfiber::reset_for_test();
  // Whoever converted the thread first (here: a direct platform call) is adopted, not redone.
  PlatFiber* mine = plat_fiber_current();
  // An earlier test on this thread may already have converted it, and a second conversion yields
  // null.
  if (!mine) mine = plat_fiber_from_thread();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(plat_fiber_from_thread(), nullptr);
  EXPECT_EQ(hostfiber::current()->handle, mine);

  // On a thread that is no fiber yet, the first call converts it.
  hostfiber::reset_for_test();
  ASSERT_TRUE(plat_fiber_to_thread());
  EXPECT_EQ(plat_fiber_current(), nullptr);
  hostfiber::Fiber* host = hostfiber::current();
  EXPECT_NE(host->handle, nullptr);
  EXPECT_EQ(plat_fiber_current(), host->handle);
}

void returning_body(void*) {}

// The death test runs its statement in a child process, so the abort does not end the test run.
TEST(HostFiberDeath, BodyThatReturnsAborts) {
  EXPECT_DEATH(
      {
        hostfiber::Fiber* f = hostfiber::create(1u << 20, returning_body, nullptr);
        hostfiber::switch_to(f);
      },
      "hostfiber: fiber body returned");
}

}  // namespace

namespace {

// The frame is never unwound, so its red zones are still marked when the stack is freed.
void deep_frame(hostfiber::Fiber* home) {
  volatile char buf[256];  // instrumented frame: the sanitizer marks its red zones
  for (auto& c : buf) c = 1;
  hostfiber::switch_to(home);  // suspended here for good
}
void suspend_body(void* p) { deep_frame(static_cast<hostfiber::Fiber*>(p)); }

TEST(HostFiber, FreedStacksLeaveNoMarksForTheNextMapping) {
  for (int round = 0; round < 8; ++round) {
    hostfiber::Fiber* f = hostfiber::create(1u << 20, suspend_body, hostfiber::current());
    ASSERT_NE(f, nullptr);
    void* base = nullptr;
    size_t size = 0;
    // The size is read before destroy, while the handle is still valid.
    plat_fiber_stack(f->handle, &base, &size);
    hostfiber::switch_to(f);
    hostfiber::destroy(f);
    // Whatever is mapped there next must be fully usable.
    auto* block = static_cast<char*>(plat_low_alloc(size + 8192));
    ASSERT_NE(block, nullptr);
    // One write per 8 bytes touches every shadow granule of AddressSanitizer.
    for (size_t i = 0; i < size + 8192; i += 8) block[i] = 2;
    plat_low_free(block, size + 8192);
  }
}

}  // namespace
