#include "runtime/plat/fiber.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "runtime/plat/ctx.h"
#include "runtime/plat/lowmem.h"

#if defined(YRBO_SANITIZE) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define YRBO_LSAN_ROOTS 1
#endif

struct PlatFiber {
  void* sp;                 // saved stack pointer while suspended
  void* stack_base;         // lowest usable byte; null for a converted thread
  size_t stack_size;
  const void* asan_base;    // the stack as the sanitizer knows it (a converted thread's is
  size_t asan_size;         // learnt on its first switch away)
  void (*start)(void*);
  void* param;
};

namespace {
thread_local PlatFiber* t_cur = nullptr;
thread_local PlatFiber* t_from = nullptr;  // the fiber that switched last, for the sanitizer

constexpr size_t kMinStack = 64u << 10;

// The leak checker scans only the stack it runs on: the suspended stacks of the other fibers
// (the host thread's included, when the program ends on a fiber) are roots it must be told of.
void roots_add(const void* base, size_t size) {
#ifdef YRBO_LSAN_ROOTS
  if (base && size) __lsan_register_root_region(base, size);
#else
  (void)base, (void)size;
#endif
}
void roots_remove(const void* base, size_t size) {
#ifdef YRBO_LSAN_ROOTS
  if (base && size) __lsan_unregister_root_region(base, size);
#else
  (void)base, (void)size;
#endif
}

// First thing on the fiber that was switched to.
inline void landed(void* fake) {
  const void* base = nullptr;
  size_t size = 0;
  plat_ctx_after_switch(fake, &base, &size);
  if (t_from && !t_from->stack_base && base &&
      (base != t_from->asan_base || size != t_from->asan_size)) {
    roots_remove(t_from->asan_base, t_from->asan_size);
    roots_add(base, size);
    t_from->asan_base = base;
    t_from->asan_size = size;
  }
}

void fiber_entry(void* p) {
  auto* f = static_cast<PlatFiber*>(p);
  landed(nullptr);
  f->start(f->param);
  std::fprintf(stderr, "plat: fiber start routine returned\n");
  std::fflush(stderr);
  std::abort();
}
}  // namespace

PlatFiber* plat_fiber_from_thread() {
  if (t_cur) return nullptr;
  auto* f = new (std::nothrow) PlatFiber{};
  if (!f) return nullptr;
  t_cur = f;
  return f;
}

bool plat_fiber_to_thread() {
  if (!t_cur || t_cur->stack_base) return false;
  roots_remove(t_cur->asan_base, t_cur->asan_size);
  delete t_cur;
  t_cur = nullptr;
  return true;
}

PlatFiber* plat_fiber_current() { return t_cur; }

PlatFiber* plat_fiber_create(size_t stack_size, void (*start)(void*), void* param) {
  if (!start) return nullptr;
  if (stack_size < kMinStack) stack_size = kMinStack;
  stack_size = (stack_size + 4095) & ~static_cast<size_t>(4095);
  auto* f = new (std::nothrow) PlatFiber{};
  if (!f) return nullptr;
  f->stack_base = plat_low_stack_alloc(stack_size);
  if (!f->stack_base) {
    delete f;
    return nullptr;
  }
  f->stack_size = stack_size;
  f->asan_base = f->stack_base;
  f->asan_size = stack_size;
  f->start = start;
  f->param = param;
  f->sp = plat_ctx_make(f->stack_base, stack_size, fiber_entry, f);
  roots_add(f->stack_base, stack_size);
  return f;
}

void plat_fiber_switch(PlatFiber* to) {
  PlatFiber* from = t_cur;
  if (!from || !to || to == from) return;
  t_cur = to;
  t_from = from;
  void* fake = nullptr;
  plat_ctx_before_switch(&fake, to->asan_base, to->asan_size);
  plat_ctx_switch(&from->sp, to->sp);
  landed(fake);
}

bool plat_fiber_delete(PlatFiber* f) {
  if (!f || f == t_cur || !f->stack_base) return false;
  if (t_from == f) t_from = nullptr;
  roots_remove(f->stack_base, f->stack_size);
  plat_ctx_stack_released(f->stack_base, f->stack_size);
  plat_low_stack_free(f->stack_base, f->stack_size);
  delete f;
  return true;
}

void plat_fiber_stack(const PlatFiber* f, void** base, size_t* size) {
  if (base) *base = f ? f->stack_base : nullptr;
  if (size) *size = f ? f->stack_size : 0;
}
