// Reading the state dumps a headless run writes, for the end-to-end tests.
#pragma once
#include <climits>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

// The values of a process's state dump (YRBO_STATE_DUMP) at one vertical blank, by field name
// ("g_rk[0].ap").
class StateDump {
 public:
  StateDump(const std::string& dir, int vblank) : text_(read_file_bytes(dir + "/state_" + std::to_string(vblank) + ".txt")) {}
  bool empty() const { return text_.empty(); }
  // The value after " NAME = " on the first line that has it; the float in parentheses if any.
  double value(const std::string& name) const {
    const std::string key = " " + name + " = ";
    const size_t at = text_.find(key);
    if (at == std::string::npos) return NAN;
    const size_t from = at + key.size(), end = text_.find('\n', from);
    const std::string v = text_.substr(from, end - from);
    const size_t paren = v.find('(');
    return std::stod(paren == std::string::npos ? v : v.substr(paren + 1));
  }
  // The value as an integer; INT_MIN when the dump lacks it.
  int integer(const std::string& name) const {
    const double v = value(name);
    return std::isnan(v) ? INT_MIN : int(v);
  }
  // The values of field `field` (".owner") of every live record of pool area `area` ("spells").
  std::vector<long> values(const std::string& area, const std::string& field) const {
    std::vector<long> out;
    std::istringstream in(text_);
    const std::string key = field + " = ";
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(area + " [", 0) != 0) continue;
      const size_t at = line.find("]" + key);
      if (at != std::string::npos) out.push_back(std::stol(line.substr(at + 1 + key.size())));
    }
    return out;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};
