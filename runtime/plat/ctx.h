// Stack switching: the one primitive under the host fibers and the move onto the low stack.
#pragma once
#include <cstddef>

// Saves the callee-saved registers of the caller on its stack, stores that stack pointer in
// *save_sp and resumes the context whose stack pointer is new_sp. Makes no system call and leaves
// the floating-point control state (MXCSR, x87 control word) alone: all contexts share it.
extern "C" void plat_ctx_switch(void** save_sp, void* new_sp);

// Prepares a fresh stack [base, base + size) so that the first switch to the returned stack
// pointer calls entry(arg). entry must never return.
void* plat_ctx_make(void* base, size_t size, void (*entry)(void*), void* arg);

// Sanitizer notes around a switch (no-ops in builds without AddressSanitizer).
// Before switching: where the next stack lies; fake_save receives the current fake stack
// (pass nullptr when the current context will never run again).
void plat_ctx_before_switch(void** fake_save, const void* next_base, size_t next_size);
// First thing after a switch lands: hands back the fake stack saved for this context and
// reports the stack that was left.
void plat_ctx_after_switch(void* fake, const void** prev_base, size_t* prev_size);
// Before a stack that has run code is unmapped: clears the sanitizer's marks on it, which would
// otherwise outlive the mapping and fault the next block mapped at the same address.
void plat_ctx_stack_released(void* base, size_t size);

// Runs fn(arg) on a fresh stack of `size` bytes below 2 GB and stores its result in *result;
// false (fn not run) when no such stack can be had.
bool plat_run_on_low_stack(int (*fn)(void*), void* arg, size_t size, int* result);
