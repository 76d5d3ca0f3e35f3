// Process entry: moves onto a stack below 2 GB before anything else runs, then starts the program
// with the game wired into the console services.
#include <cstdio>

#include "app/hooks.h"
#include "app/sbx_game.h"
#include "runtime/boot/boot.h"
#include "runtime/boot/exit_codes.h"
#include "runtime/harness/sbx.h"
#include "runtime/plat/ctx.h"
#include "runtime/plat/lowmem.h"
#include "src/main/game_main.h"

namespace {
struct Args {
  int argc;
  char** argv;
};

int run(void* p) {
  auto* a = static_cast<Args*>(p);
  // Before the start-up: a replay given on the command line loads the name tables.
  sbx_set_game_sentinel(app_sbx_sentinel);
  return sp_main(a->argc, a->argv, SpGame{sp_opt_install, game_main});
}
}  // namespace

int main(int argc, char** argv) {
  plat_globals_huge_pages();
  Args args{argc, argv};
  // EE thread 1 runs on this stack: game code may store the address of its locals.
  int rc = 0;
  if (!plat_run_on_low_stack(run, &args, 16u << 20, &rc)) {
    std::fprintf(stderr, "yrbo: no memory below 2 GB for the main stack\n");
    return YRBO_EXIT_KERNEL_FATAL;
  }
  return rc;
}
