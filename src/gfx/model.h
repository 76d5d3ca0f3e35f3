// The model record of the drawing code. Provisional: the fields stand in the record's order and
// the record has its fixed size, but only the fields that built code uses are settled; the
// drawing module that builds the model library lays out the rest.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

struct StModel;

// A light matrix pair: the light (direction) matrix, then the light colour matrix.
struct LightMtxPair {
  float light[4][4];
  float colour[4][4];
};
static_assert(sizeof(LightMtxPair) == 128);

// The 64-byte stage record a model points to (its light record), owned by the stage loader.
struct StageRecSt {
  gptr<void> screen_effect;     // 0x00
  uint32_t pad04[3];
  float ref_point[3];           // 0x10
  float body_radius;            // 0x1C
  uint8_t light1_index;         // 0x20
  uint8_t light2_index;         // 0x21
  uint8_t fog_index;            // 0x22
  uint8_t sound_index;          // 0x23
  uint8_t pad24[2];
  uint8_t screen_effect_index;  // 0x26
  uint8_t pad27[5];
  gptr<void> fog;               // 0x2C
  gptr<LightMtxPair> light1;    // 0x30: the model's own light
  float h_radius;               // 0x34
  gptr<LightMtxPair> light2;    // 0x38: the light that models standing on this one take
  gptr<void> destroy_sound;     // 0x3C
};
static_assert(sizeof(StageRecSt) == 64);

// Placement flags of a model.
constexpr uint32_t MODEL_PFLAG_BILLBOARD = 1u << 2;
constexpr uint32_t MODEL_PFLAG_CAMERA_FIXED = 1u << 14;

struct alignas(16) StModel {
  uint16_t model_no;
  uint16_t disp_flags;
  uint16_t obj_num;
  uint16_t obj_table_num;
  gptr<void> rest;
  uint32_t pad0c;
  float pos[4];       // world position
  float rot[4];       // Euler angles x, y, z
  float scale[4];
  float mtx[4][4];    // local-to-world matrix
  gptr<void> msg_func;
  gptr<void> msg_ctx;
  uint8_t area;
  uint8_t clip_bits;
  uint8_t kind;
  uint8_t hit_kind;
  uint8_t hit_detail;
  int8_t light_frames;              // frames since the floor light changed (counts up to 12)
  uint16_t team;
  gptr<LightMtxPair> light_to;      // floor light: the pair the transition goes to
  gptr<LightMtxPair> light_from;    // previous floor light; null when no transition runs
  float air_temp[2];
  gptr<void> objects;
  gptr<void> motion_table;
  uint8_t anim_flags;
  uint8_t load_flags;
  uint16_t pad_aa;
  gptr<void> packet;
  gptr<void> obj_table;
  gptr<void> attach_list;
  gptr<void> hit_model;
  gptr<void> placement;
  gptr<StageRecSt> light_rec;       // the collision body: the model's stage (light) record
  uint32_t pflags;                  // placement flags
  gptr<void> talk;
  float radius;
  float height;
  gptr<StModel> partner;
  gptr<void> low_obj_table;
  float floor_height;
  uint16_t marker;
  uint8_t loop;
  uint8_t effect_keys;
  uint8_t group_motion[8];
  uint8_t draw_param[2];
  uint8_t view_mask;
  uint8_t pad_ef;
  gptr<void> low_packet;
  uint16_t owner;
  uint8_t floor_attr;
  uint8_t water_attr;
  float landing_height;
  float tracked_height[2];
  int32_t durability;
  float water_height;
  float range;
  float tex_scroll[2];
  float fade;
  int32_t light_count;
  uint8_t light_slot[4];
  gptr<StModel> floor_model;        // the model whose lights a character takes
  gptr<void> hit_link[2];
  float body_offset[4];
  gptr<void> octree;
  gptr<void> boxgrid;
  uint8_t reserved[56];
};
static_assert(sizeof(StModel) == 384);
static_assert(offsetof(StModel, pos) == 0x10 && offsetof(StModel, mtx) == 0x40);
static_assert(offsetof(StModel, light_to) == 0x90 && offsetof(StModel, pflags) == 0xC4);
