// Fibers of the host thread: user-mode stacks below 2 GB switched on one OS thread.
// The Windows-like layer under hostfiber:: (and any other component that switches stacks):
// a thread becomes a fiber once; whoever comes later adopts it through plat_fiber_current().
#pragma once
#include <cstddef>

struct PlatFiber;

// Makes the calling thread a fiber; null when it already is one or no memory is left.
PlatFiber* plat_fiber_from_thread();
// Undoes plat_fiber_from_thread; only from the thread's own fiber. False otherwise.
bool plat_fiber_to_thread();
// The running fiber of this thread; null when the thread is not a fiber.
PlatFiber* plat_fiber_current();

// A fiber with a stack of `stack_size` bytes (rounded up to pages, at least 64 KiB) below 2 GB
// with a guard page under it; the first switch to it calls start(param), which must not return.
// Null when no stack can be had.
PlatFiber* plat_fiber_create(size_t stack_size, void (*start)(void*), void* param);
// Switches to `to` (a no-op when it is the running fiber or the thread is not a fiber); returns
// when another fiber switches back. Callee-saved registers are kept; MXCSR and the x87 control
// word are shared by all fibers, never saved or restored.
void plat_fiber_switch(PlatFiber* to);
// Frees a fiber made by plat_fiber_create. Refuses (false) the running fiber and a converted thread.
bool plat_fiber_delete(PlatFiber* f);

// Usable stack of a created fiber: [*base, *base + *size). Zero for a converted thread.
void plat_fiber_stack(const PlatFiber* f, void** base, size_t* size);
