/*
 * Switches stacks by pushing six registers, swapping rsp and popping the same layout from the
 * other stack. A fresh stack gets a hand-built frame of that layout, so the first switch to it
 * returns into plat_ctx_start, which passes r13 as the argument and calls r12.
 * plat_run_on_low_stack uses this for one call: it switches away, low_entry stores the result and
 * switches back, and then the stack is freed.
 */
#include "runtime/plat/ctx.h"

#include <cstdint>

#include "runtime/plat/lowmem.h"

#if defined(YRBO_SANITIZE) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define YRBO_ASAN_FIBERS 1
#endif

#if !defined(__x86_64__)
#error "plat_ctx_switch is written for x86-64 (System V)"
#endif

// Frame on a suspended stack, lowest address first: r15 r14 r13 r12 rbx rbp, return address.
asm(R"(
  .text
  .globl plat_ctx_switch
  .type plat_ctx_switch,@function
plat_ctx_switch:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size plat_ctx_switch, .-plat_ctx_switch

  .globl plat_ctx_start
  .type plat_ctx_start,@function
plat_ctx_start:
  movq %r13, %rdi
  callq *%r12
  ud2
  .size plat_ctx_start, .-plat_ctx_start
)");

extern "C" void plat_ctx_start();

void* plat_ctx_make(void* base, size_t size, void (*entry)(void*), void* arg) {
  uintptr_t top = (reinterpret_cast<uintptr_t>(base) + size) & ~static_cast<uintptr_t>(15);
  // After the switch's final ret the stack pointer must be 16-byte aligned (then the call in
  // plat_ctx_start leaves the entry with the ABI's alignment). 7 slots are popped.
  uintptr_t* sp = reinterpret_cast<uintptr_t*>(top - 16 - 7 * 8);
  sp[0] = 0;                                        // r15
  sp[1] = 0;                                        // r14
  sp[2] = reinterpret_cast<uintptr_t>(arg);         // r13
  sp[3] = reinterpret_cast<uintptr_t>(entry);       // r12
  sp[4] = 0;                                        // rbx
  sp[5] = 0;                                        // rbp
  // The slot that ret takes. With top at 0x20000, sp starts at 0x1FFB8 and is 0x1FFF0 after the
  // seven pops, a multiple of 16.
  sp[6] = reinterpret_cast<uintptr_t>(&plat_ctx_start);
  return sp;
}

void plat_ctx_before_switch(void** fake_save, const void* next_base, size_t next_size) {
#ifdef YRBO_ASAN_FIBERS
  __sanitizer_start_switch_fiber(fake_save, next_base, next_size);
#else
  (void)fake_save, (void)next_base, (void)next_size;
#endif
}

void plat_ctx_after_switch(void* fake, const void** prev_base, size_t* prev_size) {
#ifdef YRBO_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake, prev_base, prev_size);
#else
  (void)fake;
  if (prev_base) *prev_base = nullptr;
  if (prev_size) *prev_size = 0;
#endif
}

void plat_ctx_stack_released(void* base, size_t size) {
#ifdef YRBO_ASAN_FIBERS
  if (base) __asan_unpoison_memory_region(base, size);
#else
  (void)base, (void)size;
#endif
}

namespace {
// Lives on the caller's stack, which stays valid because the caller is suspended until low_entry
// switches back.
struct LowRun {
  int (*fn)(void*);
  void* arg;
  int result;
  void* home_sp;
  void* low_sp;
  const void* home_base;
  size_t home_size;
};

void low_entry(void* p) {
  auto* r = static_cast<LowRun*>(p);
  // No fake stack was saved for a context that has never run. The call also records the home
  // stack, which the way back must announce.
  plat_ctx_after_switch(nullptr, &r->home_base, &r->home_size);
  r->result = r->fn(r->arg);
  plat_ctx_before_switch(nullptr, r->home_base, r->home_size);
  // low_sp is written but not resumed. Returning from here instead would run into the ud2 in
  // plat_ctx_start.
  plat_ctx_switch(&r->low_sp, r->home_sp);
}
}  // namespace

bool plat_run_on_low_stack(int (*fn)(void*), void* arg, size_t size, int* result) {
  void* base = plat_low_stack_alloc(size);
  if (!base) return false;
  LowRun r{fn, arg, 0, nullptr, nullptr, nullptr, 0};
  void* sp = plat_ctx_make(base, size, low_entry, &r);
  void* fake = nullptr;
  plat_ctx_before_switch(&fake, base, size);
  plat_ctx_switch(&r.home_sp, sp);
  plat_ctx_after_switch(fake, nullptr, nullptr);
  plat_ctx_stack_released(base, size);
  plat_low_stack_free(base, size);
  if (result) *result = r.result;
  return true;
}
