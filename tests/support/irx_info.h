// A tiny IRX image: an ELF32 file (tests/support/elf32.h) whose first program header is the IOP
// module information segment, followed by the module's loadable segment.
// Header-only, like elf32.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/elf32.h"

struct IrxModuleInfo {
  uint32_t entry = 0x100;
  uint32_t gp = 0x8000;
  uint32_t text_size = 0x400;
  uint32_t data_size = 0x80;
  uint32_t bss_size = 0x40;
  uint16_t version = 0x0101;
  std::string name = "test_module";
};

constexpr uint32_t kIrxModuleInfoType = 0x70000080;

// The module information record: address, entry, gp, the three sizes, version, then the name and
// its NUL.
inline std::string irx_module_info(const IrxModuleInfo& m) {
  using namespace elf32_detail;
  std::string s(0x1A, '\0');
  put32(s, 0x04, m.entry);
  put32(s, 0x08, m.gp);
  put32(s, 0x0C, m.text_size);
  put32(s, 0x10, m.data_size);
  put32(s, 0x14, m.bss_size);
  put16(s, 0x18, m.version);
  s += m.name;
  s += '\0';
  return s;
}

// Program header table at 52 with 32-byte entries: [0] the module information, [1] a loadable
// segment at load_address with load_memory_size bytes of memory (a few file bytes).
inline std::string irx_build(const IrxModuleInfo& m, uint32_t load_address = 0, uint32_t load_memory_size = 0x500) {
  std::vector<Elf32Segment> segs;
  segs.push_back(Elf32Segment{0, irx_module_info(m), kIrxModuleInfoType, 0});
  segs.push_back(Elf32Segment{load_address, std::string(16, '\x5A'), 1, load_memory_size});
  return elf32_build(segs, m.entry);
}

// Offsets of the fields a test breaks.
constexpr size_t kIrxPhOff = 0x1C;
constexpr size_t kIrxPhEntSize = 0x2A;
constexpr size_t kIrxPhNum = 0x2C;
constexpr size_t kIrxFirstPh = 52;
