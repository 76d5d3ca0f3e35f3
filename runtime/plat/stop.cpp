/*
 * Handlers for SIGINT and SIGTERM store the signal number in one flag, which the program polls and
 * can turn into a name and an exit code.
 */
#include "runtime/plat/stop.h"

#include <signal.h>

#include <cstring>

namespace {
volatile sig_atomic_t g_request = 0;

void on_stop(int sig) { g_request = sig; }
}  // namespace

void plat_stop_install() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  // Restarted calls: a request never turns a file read into a failure.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int plat_stop_requested() { return g_request; }

const char* plat_stop_name(int request) {
  return request == SIGINT ? "SIGINT" : request == SIGTERM ? "SIGTERM" : "a stop request";
}

// SIGINT is 2 and gives 130; SIGTERM is 15 and gives 143.
int plat_stop_exit_code(int request) { return 128 + request; }

void plat_stop_reset_for_test() { g_request = 0; }
