/*
 * Packs rows and objects into the binary entries of a menu data block. The camera, motion and
 * light entries share one head and differ in their rows, while the ball entry has its own header
 * and variable sections. Each builder returns a finished string, which the last function places at
 * its entry number.
 */
#include "tests/support/menu_view_data.h"

#include <cstring>
#include <optional>

#include "tests/support/menu_data.h"

namespace menufix {

namespace {
// The argument's type sets the field's width, and s must already reach past the field.
template <class T>
void put(std::string& s, size_t at, T v) {
  std::memcpy(&s[at], &v, sizeof v);
}
std::string with_head(size_t rows, size_t rowBytes) {
  std::string s(16 + rows * rowBytes, '\0');
  // The size counts the head too: two 32-byte rows give 80.
  put(s, 0, int32_t(s.size()));
  put(s, 4, int32_t(rows));
  return s;
}
}  // namespace

std::string camera_entry(const std::vector<CameraRow>& rows) {
  std::string s = with_head(rows.size(), 32);
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t at = 16 + 32 * i;
    for (int k = 0; k < 3; ++k) {
      put(s, at + 4 * size_t(k), rows[i].pos[k]);
      put(s, at + 12 + 4 * size_t(k), rows[i].angDeg[k]);
    }
    // The id fills two bytes; the two before fov stay zero.
    put(s, at + 24, rows[i].id);
    put(s, at + 28, rows[i].fov);
  }
  return s;
}

std::string motion_entry(const std::vector<MotionRow>& rows) {
  std::string s = with_head(rows.size(), 16);
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t at = 16 + 16 * i;
    const MotionRow& r = rows[i];
    put(s, at, r.id);
    put(s, at + 2, r.start);
    put(s, at + 4, r.end);
    put(s, at + 6, r.length);
    put(s, at + 8, r.next);
  }
  return s;
}

std::string light_entry(int sets) {
  std::string s = with_head(size_t(sets), 128);
  // A set is 32 floats numbered on from the last, so set 1 starts at 33 and a value tells its set
  // and place.
  for (size_t i = 0; i < 32 * size_t(sets); ++i) put(s, 16 + 4 * i, float(i + 1));
  return s;
}

std::string ball_entry(const std::vector<BallObject>& objects, int64_t count) {
  const size_t n = objects.size();
  std::string s(16 + 80 * n, '\0');
  // A count given by the caller can differ from the records that follow.
  put(s, 8, uint32_t(count < 0 ? int64_t(n) : count));
  for (size_t i = 0; i < n; ++i) {
    const BallObject& o = objects[i];
    const size_t r = 16 + 80 * i;
    put(s, r, float(i + 1));  // a placement vector to recognise the record by
    put(s, r + 48, uint16_t(o.blocks.size()));
    put(s, r + 56, o.second);
    put(s, r + 64, o.third);
  }
  for (const BallObject& o : objects) {
    for (uint16_t w : o.blocks) {
      // A word of 0 still makes a 32-byte block; 2 makes 96.
      std::string block(32 * (size_t(w) + 1), '\0');
      put(block, 0, w);
      s += block;
    }
    s += std::string(16 * (size_t(o.second) + o.third), '\0');
  }
  return s;
}

std::string menu_data_with(const std::map<int, std::string>& entries) {
  // Entry numbers must not be negative. Entries 1 and 3 give four slots, with 0 and 2 empty.
  int last = 0;
  for (const auto& e : entries) last = std::max(last, e.first);
  std::vector<std::optional<std::string>> list(size_t(last) + 1);
  for (const auto& e : entries) list[size_t(e.first)] = e.second;
  return mdata_block(list);
}

}  // namespace menufix
