/*
 * Runs cooperative fibers by keeping the running one's record in g_cur and changing it at each
 * switch. The host thread has no allocated record: current() fills the static g_host for it on
 * first use. create and switch_to call current() first, so a switch has a record to leave from.
 * The state is plain globals without a lock, so one host thread must make all the calls.
 */
#include "runtime/plat/hostfiber.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "runtime/plat/fiber.h"

namespace hostfiber {
namespace {
Fiber g_host{};
Fiber* g_cur = nullptr;

[[noreturn]] void die(const char* line) {
  std::fputs(line, stderr);
  std::fflush(stderr);
  std::abort();
}

void trampoline(void* p) {
  auto* f = static_cast<Fiber*>(p);
  f->fn(f->data);
  die("hostfiber: fiber body returned\n");
}
}  // namespace

Fiber* current() {
  if (!g_cur) {
    PlatFiber* h = plat_fiber_current();
    if (!h) {
      errno = 0;
      h = plat_fiber_from_thread();
      if (!h) {
        std::fprintf(stderr, "hostfiber: ConvertThreadToFiber failed (%lu)\n",
                     static_cast<unsigned long>(errno ? errno : ENOMEM));
        std::fflush(stderr);
        std::abort();
      }
    }
    g_host = Fiber{};
    g_host.handle = h;
    g_cur = &g_host;
  }
  return g_cur;
}

Fiber* create(size_t stack_reserve, void (*fn)(void*), void* data) {
  current();
  auto* f = static_cast<Fiber*>(std::calloc(1, sizeof(Fiber)));
  if (!f) return nullptr;
  f->fn = fn;
  f->data = data;
  f->own = 1;
  f->handle = plat_fiber_create(stack_reserve, trampoline, f);
  if (!f->handle) {
    std::free(f);
    return nullptr;
  }
  return f;
}

void switch_to(Fiber* fiber) {
  current();
  if (!fiber || fiber == g_cur) return;
  // Set before the switch, which returns only when another fiber switches back here; that
  // switch_to has by then set g_cur to this fiber.
  g_cur = fiber;
  plat_fiber_switch(fiber->handle);
}

void destroy(Fiber* fiber) {
  if (!fiber || fiber == g_cur || fiber->own != 1) return;
  plat_fiber_delete(fiber->handle);
  std::free(fiber);
}

void reset_for_test() {
  if (g_cur && g_cur != &g_host) return;
  g_cur = nullptr;
  g_host = Fiber{};
}

}  // namespace hostfiber
