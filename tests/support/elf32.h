// A tiny ELF32 little-endian executable: a header, program headers and segment bytes.
// Header-only: the synthetic release links it as well as the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Elf32Segment {
  uint32_t vaddr = 0;
  std::string bytes;   // the file-backed part
  uint32_t type = 1;   // PT_LOAD
  uint32_t memsz = 0;  // 0: the size of bytes
};

namespace elf32_detail {
inline void put16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
}  // namespace elf32_detail

// Executable of a MIPS-style console: program headers right after the 52-byte header, segment
// bytes after them, each on a 16-byte boundary.
inline std::string elf32_build(const std::vector<Elf32Segment>& segments, uint32_t entry = 0) {
  using namespace elf32_detail;
  const size_t phoff = 52;
  std::string f(phoff + 32 * segments.size(), '\0');
  f[0] = 0x7F;
  f[1] = 'E';
  f[2] = 'L';
  f[3] = 'F';
  f[4] = 1;  // 32-bit
  f[5] = 1;  // little-endian
  f[6] = 1;  // version
  put16(f, 16, 2);   // executable
  put16(f, 18, 8);   // MIPS
  put32(f, 20, 1);
  put32(f, 24, entry);
  put32(f, 28, static_cast<uint32_t>(phoff));
  put16(f, 40, 52);
  put16(f, 42, 32);
  put16(f, 44, static_cast<uint32_t>(segments.size()));
  put16(f, 46, 40);
  for (size_t i = 0; i < segments.size(); ++i) {
    const Elf32Segment& s = segments[i];
    f.resize((f.size() + 15) & ~size_t{15}, '\0');
    const size_t ph = phoff + 32 * i;
    put32(f, ph + 0, s.type);
    put32(f, ph + 4, static_cast<uint32_t>(f.size()));
    put32(f, ph + 8, s.vaddr);
    put32(f, ph + 12, s.vaddr);
    put32(f, ph + 16, static_cast<uint32_t>(s.bytes.size()));
    put32(f, ph + 20, s.memsz ? s.memsz : static_cast<uint32_t>(s.bytes.size()));
    put32(f, ph + 24, 7);
    put32(f, ph + 28, 16);
    f += s.bytes;
  }
  return f;
}
