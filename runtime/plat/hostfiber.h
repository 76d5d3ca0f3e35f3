// One host fiber per EE thread, all on the program's single host thread. Knows nothing of
// threads or scheduling: the kernel decides when to switch and to which fiber.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlatFiber;

namespace hostfiber {

struct Fiber {
  PlatFiber* handle;        // the host fiber
  void (*fn)(void*);        // body
  void* data;               // the body's argument
  int32_t own;              // 1: made by create; 0: stands for the converted host thread
};

// The running fiber's record; the first call makes the host thread a fiber (or adopts the fiber
// it already is).
Fiber* current();
// A fiber running fn(data) on a stack of stack_reserve bytes; null on failure (nothing printed).
Fiber* create(size_t stack_reserve, void (*fn)(void*), void* data);
// Runs `fiber` until some fiber switches back; returns at once when it is the running one.
void switch_to(Fiber* fiber);
// Deletes a fiber made by create that is not running; anything else is left alone.
void destroy(Fiber* fiber);

// Forgets the host thread's record so that the next current() adopts or converts afresh (tests;
// only from the host thread's own fiber).
void reset_for_test();

}  // namespace hostfiber
