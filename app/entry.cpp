// Process entry: moves onto a stack below 2 GB before anything else runs, then starts the program.
#include <cstdio>

#include "runtime/boot/boot.h"
#include "runtime/boot/exit_codes.h"
#include "runtime/plat/ctx.h"

namespace {
struct Args {
  int argc;
  char** argv;
};

int run(void* p) {
  auto* a = static_cast<Args*>(p);
  return sp_main(a->argc, a->argv);
}
}  // namespace

int main(int argc, char** argv) {
  Args args{argc, argv};
  // EE thread 1 runs on this stack: game code may store the address of its locals.
  int rc = 0;
  if (!plat_run_on_low_stack(run, &args, 16u << 20, &rc)) {
    std::fprintf(stderr, "yrbo: no memory below 2 GB for the main stack\n");
    return YRBO_EXIT_KERNEL_FATAL;
  }
  return rc;
}
