// The key=value text of one --set option.
#pragma once
#include <cstring>

// The value when text is "key=value" with exactly this key; nullptr otherwise.
inline const char* sp_setting_value(const char* text, const char* key) {
  const char* eq = std::strchr(text, '=');
  if (!eq) return nullptr;
  const size_t n = static_cast<size_t>(eq - text);
  if (std::strlen(key) != n || std::strncmp(text, key, n) != 0) return nullptr;
  return eq + 1;
}
