// The model record of the drawing code and the model library: a placed, rotated and scaled model
// (StModel) made of parts (ObjectSt), the matrices of the part tree, moves and turns, the model's
// centre, and the edits applied to a model's prebuilt VU1 packets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/gfx/mdlfile.h"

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

// Display flags (StModel::disp_flags).
constexpr uint16_t MODEL_DISP_HIDDEN = 1u << 0;        // not drawn
constexpr uint16_t MODEL_DISP_NO_HIT = 1u << 1;        // left out of the collision world
constexpr uint16_t MODEL_DISP_NO_ATTACHED = 1u << 2;   // attached map piece not drawn with it
constexpr uint16_t MODEL_DISP_NO_CHRHIT = 1u << 6;     // left out of the character hits
constexpr uint16_t MODEL_DISP_ITEM = 1u << 7;          // a pick-up item
constexpr uint16_t MODEL_DISP_CULLED = 1u << 10;       // culled this frame
constexpr uint16_t MODEL_DISP_FAR = 1u << 12;          // far: the low-detail table is drawn
constexpr uint16_t MODEL_DISP_OPC = 1u << 13;          // drawn in the camouflage pass
constexpr uint16_t MODEL_DISP_ATTACHMENT = 1u << 14;   // placed as an attachment

// Placement flags (StModel::pflags).
constexpr uint32_t MODEL_PFLAG_MOVING_HIT = 1u << 0;
constexpr uint32_t MODEL_PFLAG_BILLBOARD = 1u << 2;
constexpr uint32_t MODEL_PFLAG_DESTROYED_FORM = 1u << 4;
constexpr uint32_t MODEL_PFLAG_NO_CULL = 1u << 5;
constexpr uint32_t MODEL_PFLAG_XLU_ONLY = 1u << 6;
constexpr uint32_t MODEL_PFLAG_NO_AMAP = 1u << 7;       // left off the area map
constexpr uint32_t MODEL_PFLAG_HAS_XLU = 1u << 9;       // has translucent objects
constexpr uint32_t MODEL_PFLAG_FAR_CULL = 1u << 10;
constexpr uint32_t MODEL_PFLAG_NO_CLIP = 1u << 11;
constexpr uint32_t MODEL_PFLAG_OBSTACLE = 1u << 12;
constexpr uint32_t MODEL_PFLAG_CAMERA_FIXED = 1u << 14;
constexpr uint32_t MODEL_PFLAG_BACKGROUND = 1u << 15;
constexpr uint32_t MODEL_PFLAG_ATTACHED_MAP = 1u << 17;

// Load flags (StModel::load_flags) and animation flags (StModel::anim_flags).
constexpr uint8_t MODEL_LOAD_ATTACH = 1u << 6;  // resolve the attach list when a motion is read
constexpr uint8_t MODEL_LOAD_OMD = 1u << 7;     // an OMD was read
constexpr uint8_t MODEL_ANIM_ON = 1u << 0;      // a motion was read

// Model kinds (StModel::kind); map pieces, stage objects and destructible objects own a body.
constexpr uint8_t MODEL_KIND_MAP = 1;
constexpr uint8_t MODEL_KIND_OBJECT = 2;
constexpr uint8_t MODEL_KIND_CHARACTER = 3;
constexpr uint8_t MODEL_KIND_MECH = 4;
constexpr uint8_t MODEL_KIND_ITEM = 6;
constexpr uint8_t MODEL_KIND_PART = 7;
constexpr uint8_t MODEL_KIND_DESTRUCTIBLE = 8;

// Model messages: (context, message number, model or 0, hit or 0).
using ModelMsgFunc = int(void* ctx, int msg, StModel* model, void* hit);

// One part of a model.
struct alignas(16) ObjectSt {
  float pos[4];               // local translation relative to the parent
  float rot[4];               // local angles x, y, z
  gptr<ObjectSt> child;       // first child
  gptr<ObjectSt> sibling;     // next sibling
  uint8_t hidden;
  uint8_t second_pass;        // 0 drawn in the opaque pass, 1 in the translucent one
  uint16_t joint;
  int32_t key_index;
  uint8_t stopped;
  uint8_t motion;             // 255 none
  uint8_t group_bits;
  uint8_t loop;
  uint16_t frame;
  uint16_t frame_count;
  int32_t blend_time;
  int32_t blend_length;
  float blend_factor;
  uint8_t frame_step;
  uint8_t blend_curve;
  uint8_t world_relative;     // bit 0: the parent matrix is the identity
  uint8_t pad47;
  gptr<float[4][4]> mtx;      // world matrix (region 2)
  gptr<float[4][4]> draw_mtx; // the matrix handed to VU1 (region 3)
  uint8_t draw_mask;          // bit v: not drawn in view v
};
static_assert(sizeof(ObjectSt) == 96 && offsetof(ObjectSt, mtx) == 0x48 && offsetof(ObjectSt, draw_mask) == 0x50);

// A model's motion slots.
struct StMixAnimationTable {
  gptr<uint8_t> mi2[MIX_MAX_MOTIONS];      // the MI2 blocks
  gptr<Mi2NodeSt> nodes[MIX_MAX_MOTIONS];  // their node tables
  uint8_t count;
  uint8_t cur;     // motion of whole-model play
  uint16_t frame;  // frame of whole-model play
};
static_assert(sizeof(StMixAnimationTable) == 756);

struct alignas(16) StModel {
  uint16_t model_no;      // 0 marks an empty stage slot
  uint16_t disp_flags;
  uint16_t obj_num;       // objects in use
  uint16_t obj_table_num; // entries of the OMD object table
  gptr<OmdRestSt> rest;   // the OMD/TP2 80-byte rest records
  uint32_t pad0c;
  float pos[4];
  float rot[4];           // angles x, y, z
  float scale[4];
  float mtx[4][4];        // local-to-world matrix
  gptr<ModelMsgFunc> msg_func;
  gptr<void> msg_ctx;
  uint8_t area;
  uint8_t clip_bits;
  uint8_t kind;
  uint8_t hit_kind;       // kind of the last attacker: 1 enemy, 2 mech
  uint8_t hit_detail;
  uint8_t floor_light_frames;          // frames since the floor light changed (counts up to 12)
  uint16_t team;
  gptr<LightMtxPair> floor_light;      // the light of the floor model's stage record
  gptr<LightMtxPair> prev_floor_light; // the one before the last change; null when none
  float air_temp[2];
  gptr<ObjectSt> objects;
  gptr<StMixAnimationTable> motion_table;
  uint8_t anim_flags;
  uint8_t load_flags;
  uint16_t pad_aa;
  gptr<uint8_t> packet;                // the VU1 packets
  gptr<OmdEntrySt> obj_table;
  gptr<MdlAttachSt> attach_list;
  gptr<HmdSt> hit_model;
  gptr<void> placement;
  gptr<StageRecSt> body;               // collision body: the model's stage (light) record
  uint32_t pflags;                     // placement flags
  gptr<void> talk;
  float radius;
  float height;
  gptr<StModel> partner;
  gptr<OmdEntrySt> low_obj_table;
  float floor_height;
  uint16_t marker;
  uint8_t loop;
  uint8_t effect_keys;
  uint8_t group_motion[8];
  uint8_t draw_param[2];               // alpha-blend selector, fixed alpha
  uint8_t view_mask;                   // bit v: drawn in view v
  uint8_t pad_ef;
  gptr<uint8_t> low_packet;
  uint16_t owner;
  uint8_t floor_attr;
  uint8_t water_attr;
  float landing_height;
  float tracked_height[2];             // lowest and highest world y of the hit model
  int32_t durability;
  float water_height;
  float range;
  float tex_scroll[2];
  float fade;
  int32_t light_count;
  uint8_t light_slot[4];
  gptr<StModel> floor_model;           // the model this one stands on
  gptr<void> hit_link[2];
  float body_offset[4];                // body centre in model space (w = 1)
  gptr<void> octree;
  gptr<void> boxgrid;
  // Kept for the stage enemies: the hit-state word, the squad number (0 none, n: place n of the
  // stage's squad list), the burner part flag and the active byte (copied each frame from the
  // collision parent: 0 while that is hidden).
  uint16_t hit_state;
  uint8_t squad;
  uint8_t burner;
  uint8_t active;
  uint8_t reserved[47];
  float ref_height;                    // a lead point's y is capped at ref_height - height / 2
};
static_assert(sizeof(StModel) == 384);
static_assert(offsetof(StModel, ref_height) == 380);
static_assert(offsetof(StModel, pos) == 0x10 && offsetof(StModel, mtx) == 0x40);
static_assert(offsetof(StModel, floor_light) == 0x90 && offsetof(StModel, pflags) == 0xC4);
static_assert(offsetof(StModel, body_offset) == 0x130 && offsetof(StModel, boxgrid) == 0x144);
static_assert(offsetof(StModel, hit_state) == 0x148 && offsetof(StModel, active) == 0x14C);

// ---- the model library ----
// count objects from region 1, each with a world matrix from region 2 and a draw matrix from
// region 3; nothing is cleared. Null when a region is full or count is not above 0.
ObjectSt* MDL_AllocObject(int count);
void* Model_ReadAnim(StModel* model, void* mix, int relocate, const void* end);
void Model_SetCflag(StModel* model, uint16_t bits, int on);
// The angle before a rotation matrix is built from it: (a + pi) - 2pi trunc((a + pi) / 2pi) - pi.
float Model_ReduceAngle(float a);
// The next VU1 packet after p.
inline uint8_t* Model_NextPacket(uint8_t* p) {
  const uint16_t qwc = static_cast<uint16_t>(p[0] | p[1] << 8);
  return p + 16 * (static_cast<uint32_t>(qwc) + 1);
}

// Identity, turned about X, then Z, then Y by the object's angles, then moved to its position.
void DF_MakeObjectLocalMatrix(float dst[4][4], const ObjectSt* obj);
// Passes obj's matrix down to its first child and that child's siblings (child x parent).
void DF_MakeParentChain(ObjectSt* obj);
void update_model_matrix(StModel* model);
void DF_CALC_UpdateModelMatrix(StModel* model);
void DF_CALC_UpdateModelMatrix_ZXY(StModel* model);
void DF_CALC_UpdateModelMatrix_COPY(StModel* model, const float m[4][4]);
void DF_CALC_MoveModel(StModel* model, const float* v);
void DF_CALC_MoveModel_Local(StModel* model, const float* v);
void DF_CALC_RotateModel(StModel* model, const float* d);
void DF_CALC_RotateModel_ZXY(StModel* model, const float* d);
void DF_CALC_RotateModel2(StModel* model, const float* d);
void DF_CALC_RotateModel2_ZXY(StModel* model, const float* d);
void DF_MDL_SetModel(StModel* model, const float* pos, const float* rot, const float* scale);
float* DF_GetModelCenter(float* out, const StModel* model);
// Per-view draw mask of object obj.
void DF_MODEL_SetObjViewMask(StModel* model, int obj, uint32_t mask);

// Marker triangles.
void DF_MDL_SetDrawFlag(StModel* model, void* packet, OmdEntrySt* table);
void Model_DeleteDiscernVertex(StModel* model);
int Model_GetDiscernVertex(StModel* model, float* pos, float* vec, float r, float g, float b);

// Packet edits.
void DF_VU1ModelPrimChange(OmdEntrySt* table, int count, uint32_t clear, uint32_t set);
void DF_VU1ModelCallFChange(void* packet, OmdEntrySt* table, int count, uint32_t address);
void DF_MDL_ChangeforOPC(StModel* model);
int DF_CALC_MyRKTSS(StModel* model, int ds, int dt, OmdEntrySt* table);
