/*
 * Gathers scenario events and kernel log lines in one string; both pass through vappend, which
 * puts the current thread id and IOP time in front. run_on resets the kernel, picks the backend,
 * empties the log and installs the sink before the scenario, then resets again and hands the text
 * over.
 */
#include "tests/runtime/iopk_scenario.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "runtime/iop/iopk.h"
#include "runtime/log/log.h"

namespace iopk_scenario {
namespace {
std::string g_log;

void vappend(const char* prefix, const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  char head[64];
  std::snprintf(head, sizeof head, "%d@%llu %s", iopk::GetThreadId(),
                static_cast<unsigned long long>(iopk::Now()), prefix);
  g_log += head;
  g_log += line;
  g_log += '\n';
}

void log_sink(const char* format, va_list args) { vappend("log ", format, args); }
}  // namespace

void ev(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vappend("", format, ap);
  va_end(ap);
}

const std::string& event_log() { return g_log; }

int spawn(void (*entry)(void*), int priority, void* argument, uint32_t stack) {
  iopk::ThreadParam p{0, 0, entry, stack, priority};
  int id = iopk::CreateThread(&p);
  if (id > 0) iopk::StartThread(id, argument);
  return id;
}

std::string run_on(int backend, void (*scenario)()) {
  iopk::Reset();
  iopk::SetHooks(nullptr);
  EXPECT_EQ(iopk::SetBackend(backend), 0);
  g_log.clear();
  plat_set_log(log_sink);
  scenario();
  // The sink is still installed here, so anything the kernel logs during this reset counts in the
  // comparison.
  iopk::Reset();
  plat_set_log(nullptr);
  iopk::SetHooks(nullptr);
  std::string out;
  out.swap(g_log);
  return out;
}

}  // namespace iopk_scenario
