#include "runtime/plat/crash.h"

#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

#include <cstring>
#include <initializer_list>

namespace {
PlatCrashFn g_fn = nullptr;
// A pipe the kernel copies one byte of a page into: a write from an unreadable page fails with
// EFAULT instead of faulting, which is how a guard page is told from stack memory.
int g_probe[2] = {-1, -1};

void probe_open() {
  if (g_probe[0] < 0 && pipe2(g_probe, O_CLOEXEC | O_NONBLOCK) != 0) g_probe[0] = g_probe[1] = -1;
}
alignas(16) char g_altstack[64 * 1024];

uint32_t code_of(int sig, const siginfo_t* si) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      return 0xC0000005u;  // access violation
    case SIGILL:
      return 0xC000001Du;  // illegal instruction
    case SIGFPE:
      return si && si->si_code == FPE_INTDIV ? 0xC0000094u : 0xC0000090u;
    default:
      return 0xC0000409u;  // abort / fail fast
  }
}

void on_signal(int sig, siginfo_t* si, void* uc_v) {
  auto* uc = static_cast<ucontext_t*>(uc_v);
  PlatCrash c{code_of(sig, si), nullptr, nullptr};
#if defined(__x86_64__)
  c.address = reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
  c.sp = reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RSP]);
#else
  (void)uc;
#endif
  if (g_fn) g_fn(c);
  // The handler was installed with SA_RESETHAND: returning re-runs the fault with the default
  // action. A signal raised on purpose (abort) is raised again.
  if (sig == SIGABRT) raise(sig);
}
}  // namespace

void plat_crash_install(PlatCrashFn fn) {
  g_fn = fn;
  plat_image_range(nullptr, nullptr);  // decided now, never inside the filter
  probe_open();
  stack_t ss{};
  ss.ss_sp = g_altstack;
  ss.ss_size = sizeof g_altstack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &sa, nullptr);
}

namespace {
constexpr size_t kAltStackSize = 64 * 1024;
}  // namespace

void* plat_crash_thread_begin() {
  stack_t cur{};
  if (sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE)) return nullptr;  // has one
  void* mem = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return nullptr;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, kAltStackSize);
    return nullptr;
  }
  return mem;
}

void plat_crash_thread_end(void* token) {
  if (!token) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  munmap(token, kAltStackSize);
}

namespace {
struct ImageInfo {
  uintptr_t base = 0;
  size_t size = 0;
};
int image_cb(dl_phdr_info* info, size_t, void* data) {
  auto* out = static_cast<ImageInfo*>(data);
  // The first object is the program itself.
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t a = info->dlpi_addr + ph.p_vaddr;
    if (a < lo) lo = a;
    if (a + ph.p_memsz > hi) hi = a + ph.p_memsz;
  }
  if (hi > lo) {
    out->base = lo & ~static_cast<uintptr_t>(0xFFF);
    out->size = hi - out->base;
  }
  return 1;
}
}  // namespace

void plat_image_range(uintptr_t* base, size_t* size) {
  static ImageInfo info;
  static bool done = false;
  if (!done) {
    dl_iterate_phdr(image_cb, &info);
    done = true;
  }
  if (base) *base = info.base;
  if (size) *size = info.size;
}

bool plat_page_mapped(const void* p) {
  uintptr_t page = reinterpret_cast<uintptr_t>(p) & ~static_cast<uintptr_t>(4095);
  const int saved = errno;
  unsigned char v;
  bool ok = mincore(reinterpret_cast<void*>(page), 4096, &v) == 0;
  // Mapped is not enough: a stack's guard page (no access) lies right above the next stack.
  probe_open();
  if (ok && g_probe[1] >= 0) {
    // The raw system call: the sanitizer's write wrapper would itself read the byte and report
    // a stack redzone as an error.
    if (syscall(SYS_write, g_probe[1], reinterpret_cast<const void*>(page), 1) == 1) {
      char c;
      (void)!read(g_probe[0], &c, 1);
    } else if (errno == EFAULT) {
      ok = false;
    }
  }
  errno = saved;
  return ok;
}

void plat_write_stderr(const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t w = write(2, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}
