// Writers of the parts catalogue (file 3026), the shop defaults (file 3029) and the initial
// assembly (file 3010), and a low-memory image of a catalogue indexed as the menu does it.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace catfix {

// One 32-byte record.
struct Part {
  int id = 0;
  std::string name;
  int category = 0;
  int sub = 0;
  int order = 0;
  int flag = 0;  // byte 27: option slot and weapon flag
  int32_t price = 0;
  uint8_t tag = 0;  // byte 0, to tell records with equal keys apart
};
// The file: a 16-byte header and fourteen kind blocks (kinds not given are empty). counts
// overrides the count word written for a kind (the records written stay those given).
std::string catalogue_file(const std::map<int, std::vector<Part>>& kinds, const std::map<int, int32_t>& counts = {});

// 480 bytes: row n (0-14) gets the ID bytes given for it.
std::string shop_defaults_file(const std::map<int, std::vector<int>>& rows);

// The initial assembly data: the 16 part ID words, the rest zero (9616 bytes as the menu reads it).
std::string initial_assembly_file(const std::array<int16_t, 16>& ids, size_t size = 9616);

// A catalogue image in low memory with room for the 0x20000-byte buffer and the ID maps behind it.
class Image {
 public:
  explicit Image(const std::string& file);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  uint8_t* table() { return mem_; }
  uint8_t* maps() { return mem_ + 0x20000; }
  // DF_MPART_Remap over the image; its result.
  void* remap();

 private:
  uint8_t* mem_;
};

// A small catalogue with a part or more in every kind (row 0 the none entry of ID 0).
std::map<int, std::vector<Part>> small_catalogue();

}  // namespace catfix
