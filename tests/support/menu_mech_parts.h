// Part objects of a menu mech as its part models leave them once read: a bound menu model of a
// part number whose model data holds the part's data block (entry 0 the parameter record, entries
// 1 and 2 the weapon menu records), in low memory; and parameter records with fields set by offset.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _stMModel;
struct stMMDSlot;

namespace mechfix {

// A record of n zero bytes with fields written at byte offsets.
class Record {
 public:
  explicit Record(size_t n) : b_(n, '\0') {}
  Record& u8(size_t off, int v) { return put<uint8_t>(off, uint8_t(v)); }
  Record& u16(size_t off, int v) { return put<uint16_t>(off, uint16_t(v)); }
  Record& s16(size_t off, int v) { return put<int16_t>(off, int16_t(v)); }
  Record& s32(size_t off, int32_t v) { return put<int32_t>(off, v); }
  Record& f32(size_t off, float v) { return put<float>(off, v); }
  // The common fields of a counted part: weight, energy drain and price.
  Record& common(int weight, int drain, int32_t price) { return u16(0xbc, weight).u16(0xbe, drain).s32(0x24, price); }
  const std::string& bytes() const { return b_; }
  operator std::optional<std::string>() const { return b_; }  // NOLINT: a record is a block entry

 private:
  template <class T>
  Record& put(size_t off, T v) {
    if (off + sizeof v > b_.size()) b_.resize(off + sizeof v, '\0');
    std::memcpy(&b_[off], &v, sizeof v);
    return *this;
  }
  std::string b_;
};

// A weapon menu record (the fields the spec values read).
Record weapon_record(int attack, int rounds, int kind = 0, int group = 0, float range = 0.0f, int flags = 0);

class PartObjects {
 public:
  PartObjects() = default;
  PartObjects(const PartObjects&) = delete;
  PartObjects& operator=(const PartObjects&) = delete;
  ~PartObjects();
  // A bound part model of the number; a null entry is missing from the data block (and a block
  // without any entry is left out).
  _stMModel* make(int partNo, const std::optional<std::string>& param,
                  const std::optional<std::string>& weapon1 = std::nullopt,
                  const std::optional<std::string>& weapon2 = std::nullopt);

 private:
  std::vector<std::pair<void*, size_t>> blocks_;
};

}  // namespace mechfix
