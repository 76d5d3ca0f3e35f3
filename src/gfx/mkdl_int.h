// What the frame and the model writers of the display-list module share.
#pragma once
#include <cstdint>

struct StModel;
struct StageRecSt;

// VU0 macro registers that carry the two fog vectors of the effects pass.
constexpr int VU0_MACRO_FOG1 = 12, VU0_MACRO_FOG2 = 13;
// Fields this module reads whose place the stage and model records do not name yet: the stage
// array's level-of-detail byte, the placement's depth bias (f32) and blend-pattern byte, the
// light record's level-of-detail distance (f32), the model's camouflage parameter pointer (in
// its reserved bytes) and the far-cull distance of the system information (f32).
constexpr int STG_ARRAY_LOD_BYTE = 0x08;
constexpr int PLACE_DEPTH_BIAS = 0x58;
constexpr int PLACE_BLEND_PATTERN = 0x3B;
constexpr int REC_LOD_DISTANCE = 0x28;
constexpr int MODEL_OPC_PARAM = 0;
constexpr int SYSINFO_FAR_CULL = 0x50;

// The model's light record: its own (characters, mechs and parts: their floor model's), else
// the first map piece's; null when neither exists.
const StageRecSt* mkdl_light_record(const StModel* m);
// One line per stage for a model drawn without a light record.
void mkdl_no_light_record(const StModel* m);
// One line per stage for a model cut short because its display-list half is full.
void mkdl_model_cut(const StModel* m);
float mkdl_lod_distance(const StageRecSt* rec);
float mkdl_depth_bias(const StModel* m);
int mkdl_blend_pattern(const StModel* m);
int mkdl_attached_map(const StModel* m);
const float* mkdl_opc_param(const StModel* m);
int mkdl_hands_with_body(int mech);
// Sets CUR_DRAW_CAM from the view's camera: false when the view has none.
bool mkdl_select_camera(int view);
int mkdl_camera_kind(int view);
float mkdl_screen_distance();
// Where list output at c must stop: the end of the half being written, less the room of the
// list's closing words (nothing fits once c has passed it).
const void* mkdl_list_end(const uint32_t* c);
void mkdl_model_reset();
