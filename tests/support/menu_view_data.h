// Builders of the menu data entries the view camera, the backdrop and the background read:
// camera rows (entry 3), motion rows (entry 4), light sets (entry 6) and the ball model (entry 1).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace menufix {

struct CameraRow {
  int16_t id = 0;
  float pos[3] = {0, 0, 0};
  float angDeg[3] = {0, 0, 0};
  float fov = 30.0f;
};
struct MotionRow {
  int16_t id = 0, start = -1, end = 0, length = 0, next = -1;
};
// Each entry: a 16-byte head (size, row count), then the rows.
std::string camera_entry(const std::vector<CameraRow>& rows);
std::string motion_entry(const std::vector<MotionRow>& rows);
std::string light_entry(int sets);

// One object of the ball: the first 16-bit word of each block of its first section (a block is
// (word + 1) x 32 bytes), and the 16-byte item counts of its second and third sections.
struct BallObject {
  std::vector<uint16_t> blocks;
  uint16_t second = 0, third = 0;
};
// Header (the object count at +8), the 80-byte object records, then each object's sections.
// count < 0 writes the number of objects.
std::string ball_entry(const std::vector<BallObject>& objects, int64_t count = -1);

// A menu data block (file 4100) with these entries at their numbers, every other one empty.
std::string menu_data_with(const std::map<int, std::string>& entries);

}  // namespace menufix
