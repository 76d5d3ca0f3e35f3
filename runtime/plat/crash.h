// Crash handling: a filter called on a fatal fault, on its own stack.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlatCrash {
  uint32_t code;        // console-style exception code (0xC0000005 access violation, ...)
  const void* address;  // instruction that faulted
  const void* sp;       // stack pointer of the faulting thread
};

using PlatCrashFn = void (*)(const PlatCrash&);
// Installs fn for fatal signals on an alternate stack; after fn returns the default handling
// ends the process.
void plat_crash_install(PlatCrashFn fn);

// Gives the calling host thread a signal stack of its own when it has none, so that a fault on
// that thread (its stack overflowing into the guard page included) is reported from a stack that
// is not the one that faulted. Returns what plat_crash_thread_end takes back (may be null).
void* plat_crash_thread_begin();
// Puts the thread's previous signal stack back and frees the one begin gave it.
void plat_crash_thread_end(void* token);

// Load address and size of the program image.
void plat_image_range(uintptr_t* base, size_t* size);
// True when the page that holds p is mapped (cheap, safe inside the crash filter).
bool plat_page_mapped(const void* p);
// Writes text to standard error without buffering (safe inside the crash filter).
void plat_write_stderr(const char* text);
