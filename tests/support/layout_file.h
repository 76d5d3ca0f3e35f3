// Screen layout files (file 4016) for menu tests: layout records with named items, units and
// their parts, packed into a binder in low memory and registered as the layout file.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct _LO_HEADER;

namespace layoutfix {

struct Part {
  int32_t id = 0;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t tex = 0;                   // the menu texture id
  uint32_t w20 = 0;                   // a text item's font size
  uint8_t uv[16] = {};
  uint32_t colour = 0x80808080u;      // RGBA, red low
  uint8_t blend[4] = {0, 1, 0, 1};    // A, B, C, D of ALPHA_1
  uint8_t fix = 0;
};
struct Unit {
  uint32_t value[3] = {0, 0, 0};  // value[0] is an extended window's style
  std::vector<Part> parts;
};
struct Item {
  std::string name;
  int32_t unit = 0, x = 0, y = 0;
};
struct Record {
  std::vector<Item> items;
  std::vector<Unit> units;
};

// One layout record: header, named items, then the unit table.
std::string record_bytes(const Record& r);

// A layout file of records by id in low memory, registered as the layout file while it lives.
class Installed {
 public:
  explicit Installed(const std::map<uint16_t, Record>& records);
  ~Installed();
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
  const _LO_HEADER* record(uint16_t id) const;

 private:
  uint8_t* mem_ = nullptr;
  size_t size_ = 0;
};

// A unit of n parts with ids 0..n-1, part i at (10 i, 20) of size 8 x 4 with texture id 1000 + i.
Unit numbered_unit(int n);

}  // namespace layoutfix
