/*
 * Runs a function on a pthread whose stack comes from the low-memory allocator. The PlatThread
 * record carries the function, its argument and the stack from plat_thread_create through
 * thread_entry to plat_thread_join, which frees both record and stack. A thread that is not joined
 * keeps them.
 */
#include "runtime/plat/hostthread.h"

#include <pthread.h>

#include <cerrno>
#include <new>

#include "runtime/plat/crash.h"
#include "runtime/plat/ctx.h"
#include "runtime/plat/lowmem.h"

struct PlatThread {
  pthread_t handle;
  void* stack;
  size_t stack_size;
  void (*fn)(void*);
  void* arg;
};

namespace {
void* thread_entry(void* p) {
  auto* t = static_cast<PlatThread*>(p);
  // A fault here is reported from a signal stack of this thread, never from the one that faulted.
  void* signal_stack = plat_crash_thread_begin();
  t->fn(t->arg);
  plat_crash_thread_end(signal_stack);
  return nullptr;
}
}  // namespace

PlatThread* plat_thread_create(size_t stack_size, void (*fn)(void*), void* arg) {
  if (!fn) {
    errno = EINVAL;
    return nullptr;
  }
  if (stack_size < static_cast<size_t>(PTHREAD_STACK_MIN)) stack_size = PTHREAD_STACK_MIN;
  // Rounds up to whole 4096-byte pages, so 100000 becomes 102400; the rounded size is stored
  // because the join frees by it.
  stack_size = (stack_size + 4095) & ~static_cast<size_t>(4095);
  auto* t = new (std::nothrow) PlatThread{};
  if (!t) {
    errno = ENOMEM;
    return nullptr;
  }
  t->stack = plat_low_stack_alloc(stack_size);
  if (!t->stack) {
    delete t;
    errno = ENOMEM;
    return nullptr;
  }
  t->stack_size = stack_size;
  t->fn = fn;
  t->arg = arg;
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstack(&attr, t->stack, stack_size);
    if (rc == 0) rc = pthread_create(&t->handle, &attr, thread_entry, t);
    pthread_attr_destroy(&attr);
  }
  if (rc != 0) {
    plat_low_stack_free(t->stack, stack_size);
    delete t;
    // Set after the cleanup, whose calls could change errno; the pthread calls return their error
    // instead of setting it.
    errno = rc;
    return nullptr;
  }
  return t;
}

void plat_thread_join(PlatThread* t) {
  if (!t) return;
  // The stack can be unmapped only once the thread has stopped running on it.
  pthread_join(t->handle, nullptr);
  plat_ctx_stack_released(t->stack, t->stack_size);
  plat_low_stack_free(t->stack, t->stack_size);
  delete t;
}
