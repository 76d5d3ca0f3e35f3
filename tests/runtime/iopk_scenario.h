// IOP kernel scenarios: small module-like thread setups that record an event log of
// "thread@IOP-time action" lines. Every backend must give the same log.
#pragma once
#include <cstdint>
#include <string>

namespace iopk_scenario {

// Appends one line "tid@now text" to the event log (tid 0: host side or interrupt level).
void ev(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The log so far.
const std::string& event_log();

// A thread made and started from the host or an IOP thread; returns its id.
int spawn(void (*entry)(void*), int priority, void* argument = nullptr, uint32_t stack = 0x800);

// Resets the kernel on the given backend with kernel log lines going into the event log, runs
// the scenario and resets again; returns the event log.
std::string run_on(int backend, void (*scenario)());

}  // namespace iopk_scenario
