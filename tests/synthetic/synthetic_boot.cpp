// Boot executable of the synthetic disc: deterministic filler until a test needs real contents.
#include <cstdint>

#include "tests/synthetic/synthetic_release.h"

const std::string& synthetic_boot_file() {
  static const std::string bytes = [] {
    // Not a whole number of sectors, so that the exact size matters.
    std::string b =
        "\x7f"
        "ELF synthetic boot file\n";
    uint32_t x = 0x12345678;
    while (b.size() < 5000) {
      x = x * 1664525u + 1013904223u;
      b.push_back(static_cast<char>(x >> 24));
    }
    return b;
  }();
  return bytes;
}
