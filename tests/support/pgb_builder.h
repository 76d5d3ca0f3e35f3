// Builder of PGB cutscene packs: cuts with camera keys (static or along a key path, with their
// field-of-view pairs), noise sets, model lists and animation tables.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace pgbfix {

using Bytes = std::vector<uint8_t>;

struct TodKey {
  uint16_t frame = 0, span = 0;
  float pos[4] = {0, 0, 0, 1};
  float pos_in[4] = {}, pos_out[4] = {};
  float rot[4] = {};
  float rot_in[4] = {}, rot_out[4] = {};
  float vec[4] = {};  // interpolated linearly
};

struct CamKey {
  uint32_t start = 0, end = 0;  // frames
  float pos[4] = {0, 0, 0, 1};
  float target[4] = {0, 0, 1, 1};  // free camera: pitch, yaw
  float fov = 1.0f;
  std::vector<std::pair<float, float>> fovs;  // (frame, value)
  std::vector<TodKey> path;
  bool path_on = false, free = false, roll_on = false;
  float roll = 0;
};

struct Noise {
  uint32_t channel = 0, fractal = 0;
  float frequency = 1, roughness = 0.5f;
  uint32_t fade_in = 0, fade_out = 0;
  uint8_t flags = 0;
  float amplitude[3] = {1, 1, 1};
};

struct Model {
  int32_t number = 0;
  float rot[3] = {};
  float pos[4] = {0, 0, 0, 1};
  uint32_t list_count = 0, list_offset = 0;
};

struct Anim {
  int32_t model = 0;
  bool in_use = true, moving = false;
  float pos[4] = {0, 0, 0, 1};
  float rot[4] = {};
  std::vector<TodKey> keys;
};

struct Cut {
  uint32_t start = 0, length = 1, total = 1, value = 0;
  std::vector<Model> models;
  std::vector<CamKey> cams;
  std::vector<Noise> noises;
  std::vector<Anim> anims;
};

// The pack: its 16-byte header, then each cut's header followed by its tables and key records.
Bytes pgb(const std::vector<Cut>& cuts);
// Offset of cut i's header in a pack built by pgb().
uint32_t cut_offset(const Bytes& pack, int i);
uint32_t get32(const Bytes& b, uint32_t off);
void put32(Bytes& b, uint32_t off, uint32_t v);

}  // namespace pgbfix
