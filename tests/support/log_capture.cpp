/*
 * Routes formatted log text into the living LogCapture's own vector through one global pointer, so
 * one capture can collect at a time.
 */
#include "tests/support/log_capture.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/log/log.h"

namespace {
std::vector<std::string>* g_sink_lines = nullptr;

void sink(const char* format, va_list args) {
  // A longer message is cut to 2047 characters plus the closing zero.
  char line[2048];
  std::vsnprintf(line, sizeof line, format, args);
  if (g_sink_lines) g_sink_lines->push_back(line);
}
}  // namespace

LogCapture::LogCapture() {
  g_sink_lines = &lines_;
  plat_set_log(sink);
}

LogCapture::~LogCapture() {
  plat_set_log(nullptr);
  g_sink_lines = nullptr;
}

std::vector<std::string> LogCapture::starting(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& l : lines_)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}
