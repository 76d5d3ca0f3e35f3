// Golden call-order checks against the stand-ins' call log: the expected order names every call
// of the operation; only the names that are still stand-ins are compared, so a check keeps
// holding as the neighbours land.
#pragma once
#include <string>
#include <vector>

#include "pending/pending.h"

// The expected calls that are still stand-ins, in order.
inline std::vector<std::string> standin_calls(const std::vector<std::string>& expected) {
  std::vector<std::string> out;
  for (const std::string& n : expected)
    if (pending_is_standin(n)) out.push_back(n);
  return out;
}

// The log restricted to the names of expected.
inline std::vector<std::string> logged_calls(const std::vector<std::string>& expected) {
  return pending_log_of(expected);
}
