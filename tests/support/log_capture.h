// Collects the lines of plat_log while alive.
#pragma once
#include <string>
#include <vector>

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::vector<std::string>& lines() const { return lines_; }
  // Lines that begin with prefix.
  std::vector<std::string> starting(const std::string& prefix) const;
  void clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};
