// The boot executable and overlay files that match the synthetic data-table rows
// (scripts/gen_elfdata.py, synthetic kind). Header-only: the synthetic release links it too.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "runtime/boot/elfdata.h"
#include "tests/support/elf32.h"

// Byte j of row i; scripts/gen_elfdata.py computes the rows' CRC-32 from the same bytes.
inline uint8_t synthetic_byte(int row, uint32_t j) {
  return static_cast<uint8_t>(row * 151 + j * 7 + (j >> 8) + 1);
}
// The mech movement tables hold values a mech can stand, walk and jump with (unit directions, a body
// height, fall and jump speeds, blend timings, attributes without damage), so that a synthetic
// sortie moves its mechs sanely; scripts/gen_elfdata.py builds the same bytes. Null for other rows.
inline const std::string* synthetic_movement_row(const char* name) {
  static const std::map<std::string, std::string> rows = [] {
    auto floats = [](std::initializer_list<float> v) {
      std::string s;
      for (float f : v) s.append(reinterpret_cast<const char*>(&f), 4);
      return s;
    };
    auto repeat = [](const std::string& unit, int n) {
      std::string s;
      for (int i = 0; i < n; ++i) s += unit;
      return s;
    };
    const float d = 0.70710677f;
    std::string attr(48, '\0');
    attr += std::string("\xFF\xFF", 2) + std::string(16, '\0');
    return std::map<std::string, std::string>{
        {"dir2xzvec__F__RkCtrl_Accel8Dir__src_rk_rkctrl", floats({0, 1, -d, d, d, d, -1, 0, 1, 0, 0, -1, -d, -d, d, -d})},
        {"jump_fall_param__S__src_rk_rkasm", floats({1.0f, 1.25f, 0.5f, 0.05f, 1.5f, 2.0f, 0.1f})},
        {"s_anim2tall__S__src_rk_rkasm", repeat(floats({8.0f}), 73)},
        {"hokanspd_tbl__F__RkAsm_Interface__src_rk_rkasm", repeat(std::string("\x08\x00", 2), 256)},
        {"prog2ability_tbl__F____GetAbility__src_rk_rkasm", repeat(std::string("\x01\0\0\0", 4), 64)},  // jumps
        {"s_MapAtrbInfo__S__src_rk_mapatrb", repeat(attr, 12)},
    };
  }();
  const auto it = rows.find(name);
  return it == rows.end() ? nullptr : &it->second;
}

// As above for the row named `name`: the VU1 microprogram tables open with a DMA ret tag of no
// data, so that the boot's sending them and the display list's calling them are harmless; the
// leg-data rows' three loop-sound descriptions name no sound (-1), so that a booted mech starts
// no loop the synthetic sound bank lacks.
inline uint8_t synthetic_byte(const char* name, int row, uint32_t j) {
  if (const std::string* r = synthetic_movement_row(name); r && j < r->size()) return static_cast<uint8_t>((*r)[j]);
  if (std::strncmp(name, "g_pmpgVu1", 9) == 0 && j < 16) return j == 3 ? 0x60 : 0;
  if (std::strcmp(name, "legtypedatatbl__F__RkAsm_Interface__src_rk_rkasm") == 0 && j % 64 < 42 && j % 64 % 14 < 2)
    return 0xFF;
  return synthetic_byte(row, j);
}

// The boot rows' bytes in a boot executable of two load segments: the rows are split in the
// middle, so that the search has to walk past the first segment.
inline std::string synthetic_tables_boot(const SpElfData* rows, int count) {
  std::vector<int> boot;
  for (int i = 0; i < count; ++i)
    if (!rows[i].file) boot.push_back(i);
  std::vector<Elf32Segment> segs;
  const size_t half = boot.size() / 2;
  for (int part = 0; part < 2; ++part) {
    const size_t from = part ? half : 0, to = part ? boot.size() : half;
    if (from == to) continue;
    Elf32Segment s;
    s.vaddr = rows[boot[from]].src;
    for (size_t k = from; k < to; ++k) {
      const SpElfData& r = rows[boot[k]];
      const size_t at = r.src - s.vaddr;
      if (s.bytes.size() < at + r.length) s.bytes.resize(at + r.length, '\0');
      for (uint32_t j = 0; j < r.length; ++j) s.bytes[at + j] = static_cast<char>(synthetic_byte(r.name, boot[k], j));
    }
    segs.push_back(std::move(s));
  }
  return elf32_build(segs);
}

// The bytes of the overlay file at disc path (as the rows name it, "\OLSORTIE.BIN;1").
inline std::string synthetic_tables_file(const SpElfData* rows, int count, const char* path) {
  std::string f;
  for (int i = 0; i < count; ++i) {
    const SpElfData& r = rows[i];
    if (!r.file || std::strcmp(r.file, path) != 0) continue;
    if (f.size() < r.src + r.length) f.resize(r.src + r.length, '\0');
    for (uint32_t j = 0; j < r.length; ++j) f[r.src + j] = static_cast<char>(synthetic_byte(r.name, i, j));
  }
  return f;
}
