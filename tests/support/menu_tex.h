// Menu TM2 images (32-byte head with the pixel-data size at 4, TEX0 at 16, TEX1 at 24, pixels,
// then the CLUT) and a low-memory home for fixtures that the render queue reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/menu_data.h"

namespace menufix {

struct MenuTm2 {
  uint32_t psm = 0, tw = 4, th = 4;
  uint32_t tbp = 0, tbw = 1;
  uint32_t cbp = 0, cpsm = 0, csm = 0;
  uint64_t tex1 = 0;
  int64_t data_size = -1;  // size word written (-1: the pixel bytes)
  int seed = 1;
};
uint64_t menu_tm2_pixel_bytes(uint32_t psm, uint32_t tw, uint32_t th);
uint64_t menu_tm2_clut_bytes(uint32_t psm, uint32_t cpsm);
std::string menu_tm2(const MenuTm2& s);

// A copy of bytes in low memory, 256-byte aligned, freed with the object.
class LowCopy {
 public:
  explicit LowCopy(const std::string& bytes, size_t extra = 0);
  ~LowCopy();
  LowCopy(const LowCopy&) = delete;
  LowCopy& operator=(const LowCopy&) = delete;
  uint8_t* data() const { return p_; }
  uint32_t size() const { return uint32_t(n_); }

 private:
  size_t n_;
  size_t cap_;
  uint8_t* p_;
};

// A fresh render queue and menu drawing: the 2D buffer on plain (no scratchpad), output device 0,
// the menu allocator with kind 0 on kind0, and the menu textures.
void fresh_menu_drawing(uint8_t* plain, uint8_t* kind0, size_t kind0_bytes);

// A string table in low memory with its text offsets turned into addresses, as the loader leaves
// it, installed as the menu's table; freed with the object.
std::unique_ptr<LowCopy> installed_string_table(const std::vector<StrEntry>& entries);

}  // namespace menufix
