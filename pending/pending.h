// Stand-ins for neighbours that are not built yet. Each file of this folder holds the stand-ins
// of one subsystem; the work that builds the real code deletes them.
#pragma once
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

// A stand-in that must never be reached: names itself and stops like an unported routine.
#define YRBO_PENDING(name)                          \
  do {                                              \
    std::fflush(stdout);                            \
    std::fprintf(stderr, "pending: %s\n", name);    \
    std::fflush(stderr);                            \
    std::_Exit(70);                                 \
  } while (0)

// ---- Test interface of the stand-ins ----
// Stand-ins that do something note their name in a call log (off unless a test turns it on) and
// answer what a test scripted for them. pending_reset() puts all of it back: log off and empty,
// no scripted answers.
void pending_reset();
void pending_log_on(bool on);  // turning it on empties the log
const std::vector<std::string>& pending_log();
// The log with only the names in `of` kept, in call order.
std::vector<std::string> pending_log_of(const std::vector<std::string>& of);
// True while `name` is still a stand-in (golden call-order tests drop the names that are not).
bool pending_is_standin(const std::string& name);
// Scripted answers by name; the stand-in answers dflt when none was set.
void pending_answer_set(const std::string& name, int64_t value);
int64_t pending_answer(const std::string& name, int64_t dflt);

// Notes a stand-in's call in the log. Each stand-in that calls it is listed in its file's
// PendingNames so that tests can tell which names are still stand-ins.
void pending_call(const char* name);
struct PendingNames {
  PendingNames(std::initializer_list<const char*> names);
};
