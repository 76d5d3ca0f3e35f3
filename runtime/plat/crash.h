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

// Load address and size of the program image.
void plat_image_range(uintptr_t* base, size_t* size);
// True when the page that holds p is mapped (cheap, safe inside the crash filter).
bool plat_page_mapped(const void* p);
// Writes text to standard error without buffering (safe inside the crash filter).
void plat_write_stderr(const char* text);
