// IOP kernel scenarios: small module-like thread setups that record an event log of
// "thread@IOP-time action" lines. Every backend must give the same log.
#pragma once
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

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

// One entry of a scenario table: the scenario and the event log it must give.
struct Scenario {
  const char* name;
  void (*run)();
  const char* expected;
};

// Parameter (backend, index into a scenario table); keeps the floating-point mode of the test.
class BackendTest : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  void SetUp() override { csr_ = _mm_getcsr(); }
  void TearDown() override { _mm_setcsr(csr_); }
  template <size_t N>
  void check(const Scenario (&table)[N]) {
    const auto& [backend, index] = GetParam();
    const Scenario& s = table[index];
    EXPECT_EQ(run_on(backend, s.run), s.expected) << s.name;
  }
  uint32_t csr_ = 0;
};

// Every scenario of the table on both backends, named "Fiber_Name" and "Thread_Name".
template <size_t N>
auto params(const Scenario (&)[N]) {
  return ::testing::Combine(::testing::Values(0, 1), ::testing::Range(0, static_cast<int>(N)));
}
template <size_t N>
auto names(const Scenario (&table)[N]) {
  return [&table](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
    return std::string(std::get<0>(info.param) ? "Thread_" : "Fiber_") + table[std::get<1>(info.param)].name;
  };
}

}  // namespace iopk_scenario
