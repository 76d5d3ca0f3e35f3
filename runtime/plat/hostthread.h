// Host threads on stacks below 2 GB, for components that run a context per OS thread.
#pragma once
#include <cstddef>

struct PlatThread;

// Starts fn(arg) on a new host thread whose stack (stack_size bytes, rounded up to pages, with a
// guard page under it) lies below 2 GB. Null when the stack or the thread cannot be had; errno
// then holds the cause.
PlatThread* plat_thread_create(size_t stack_size, void (*fn)(void*), void* arg);
// Waits for the thread to end and frees it and its stack. Never from the thread itself.
void plat_thread_join(PlatThread* t);
