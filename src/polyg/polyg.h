// The cutscene polygon library: one player record that reads a PGB pack (cuts with camera paths,
// camera shake from noise sets, model placements and model animation tables), advances it by a
// time step and computes the camera matrix, the field of view and the model matrices of the frame.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"

// Result of a step or parse that failed.
constexpr float POLYG_FAIL = -9999.0f;

// ---- PGB pack layout (offsets from the pack start unless said otherwise) ----
constexpr uint32_t PGB_SIZE = 4;        // size of the pack
constexpr uint32_t PGB_CUTS = 8;        // cut count
constexpr uint32_t PGB_FIRST_CUT = 16;  // the first cut; each has a 64-byte header
constexpr uint32_t PGB_CUT_HEAD = 64;
// Cut header, from the cut.
constexpr uint32_t PGB_CUT_START = 4, PGB_CUT_LENGTH = 8, PGB_CUT_TOTAL = 12, PGB_CUT_MODELS = 16,
                   PGB_CUT_MODEL_TAB = 20, PGB_CUT_CAMKEYS = 24, PGB_CUT_CAMKEY_TAB = 28, PGB_CUT_NOISES = 32,
                   PGB_CUT_NOISE_TAB = 36, PGB_CUT_ANIMS = 40, PGB_CUT_ANIM_TAB = 44, PGB_CUT_NEXT = 48,
                   PGB_CUT_VALUE = 52;
// Model entry: +0 model number, +4 rotation x, y, z (Z-X-Y), +16 position, +32 model list count,
// +36 model list offset.
constexpr uint32_t PGB_MODEL_SIZE = 48;
constexpr uint32_t PGB_CAMKEY_SIZE = 80;   // see below
constexpr uint32_t PGB_NOISE_SIZE = 128;   // a noise parameter record at +0
constexpr uint32_t PGB_ANIM_SIZE = 64;     // see below
constexpr uint32_t PGB_TOD_SIZE = 128;     // a key record
// Camera key: +0 path key count, +4 path key offset, +8 field-of-view pair count, +12 start frame,
// +16 end frame, +20 roll angle, +24 field-of-view pair offset (pairs of float frame, value), +28
// field of view without pairs, +32 position, +48 target (free camera: pitch, yaw), +64 free-camera
// flag, +72 path flag (position and target from the path: the key position and the linear
// vector), +76 roll flag.
constexpr uint32_t PGB_CAM_PATH_KEYS = 0, PGB_CAM_PATH_TAB = 4, PGB_CAM_FOVS = 8, PGB_CAM_START = 12,
                   PGB_CAM_END = 16, PGB_CAM_ROLL = 20, PGB_CAM_FOV_TAB = 24, PGB_CAM_FOV = 28, PGB_CAM_POS = 32,
                   PGB_CAM_TARGET = 48, PGB_CAM_FREE = 64, PGB_CAM_PATH = 72, PGB_CAM_ROLL_ON = 76;
// Animation entry: +0 model number (-1 none), +4 key count, +8 key offset, +12 in use, +16 0 =
// static pose, +32 position, +48 rotation.
constexpr uint32_t PGB_ANIM_MODEL = 0, PGB_ANIM_KEYS = 4, PGB_ANIM_KEY_TAB = 8, PGB_ANIM_INUSE = 12,
                   PGB_ANIM_MOVING = 16, PGB_ANIM_POS = 32, PGB_ANIM_ROT = 48;

// A key record of a camera path or an animation table: the MI2 key layout and a vector at +112
// that is interpolated linearly.
struct _TQ_PGBFST_TOD_DATA {
  uint16_t frame;
  uint16_t span;
  uint8_t pad4[12];
  float pos[4];
  float pos_in[4];
  float pos_out[4];
  float rot[4];
  float rot_in[4];
  float rot_out[4];
  float vec[4];
};
static_assert(sizeof(_TQ_PGBFST_TOD_DATA) == 128);

struct _TQ_PGBFST_NOISE_PARAM {
  uint32_t channel;    // offset into the permutation
  uint32_t fractal;    // 0 = one octave
  float frequency;
  float roughness;     // H
  uint32_t fade_in;
  uint32_t fade_out;
  uint8_t flags;       // bits 0-2: add 0.5 to channel x, y, z
  uint8_t pad19[7];
  float amplitude[3];
};
static_assert(sizeof(_TQ_PGBFST_NOISE_PARAM) == 44);

// The noise tables hold 256 entries and the 258 copied behind them (index + 1 never wraps).
constexpr int PGB_NOISE_TABLE = 256 + 258;
struct tqPs2PGBNoise {
  int32_t perm[PGB_NOISE_TABLE];
  float grad[PGB_NOISE_TABLE];
  float weight[7];
  float weight_h;       // the roughness the weights were computed for
  int32_t weight_valid;
};

// Flags (bit 0 models, bit 1 camera, bit 2 noise sets, bit 3 animation tables are processed).
constexpr uint32_t POLYG_DO_MODELS = 1, POLYG_DO_CAMERA = 2, POLYG_DO_NOISE = 4, POLYG_DO_ANIMS = 8;
constexpr uint32_t POLYG_RUNNING = 2;  // run flag: set after the first step

struct _TQ_POLYG_ST {
  char name[64];
  gptr<uint8_t> pack;
  gptr<uint8_t> work;
  uint32_t work_size;
  uint32_t flags;
  uint32_t run;
  float frame_ms;
  uint8_t state;            // 255 after init
  uint8_t pad[3];
  gptr<void> object;        // the object given to InitUseOB
  gptr<uint8_t> cut_half;   // model matrices of the cut, 64 bytes per model entry
  gptr<uint8_t> anim_half;  // two buffers of animation matrices, 64 bytes per entry each
  uint32_t half_size;
  uint32_t anim_buffer;     // which of the two animation buffers is current
  tqPs2PGBNoise noise;
  // parse state of the current cut
  uint32_t cut_off;
  uint32_t model_off, model_count;
  uint32_t camkey_off, camkey_count;
  uint32_t noise_off, noise_count;
  uint32_t anim_off, anim_count;
  int32_t cut_index;
  float cut_len, cut_time;
  float total_len, elapsed;
  // camera work
  float cam_mtx[4][4];
  float cam_pos[4];
  float cam_target[4];
  float fov;
};

void tqPs2PolyG_Init(_TQ_POLYG_ST* p);
int tqPs2PolyG_Create(_TQ_POLYG_ST* p, const char* name, float frame_ms);
// 0, or 1 refused (size 0, or a buffer already set); a null buffer stores size 0.
int tqPs2PolyG_AllocBuffer(_TQ_POLYG_ST* p, void* buffer, uint32_t size);
// Splits the work buffer, stores pack and object and parses the first cut: 0, or -9999.
int tqPs2PolyG_InitUseOB(_TQ_POLYG_ST* p, void* pack, void* object);
// One step of dt milliseconds: the remaining time, or -9999.
float tqPs2PolyG_Calc(_TQ_POLYG_ST* p, float dt, int* changed);
uint8_t* tqPs2PolyG_GetPGBCut_DatArray(_TQ_POLYG_ST* p);
// Entry `index` of the current cut's model list: the pointer its word +36 names, and its count
// (+32); null and 0 for an entry or pointer outside the pack.
uint8_t* tqPs2PolyG_GetPGBModelLst_DatArray(_TQ_POLYG_ST* p, int index);
int tqPs2PolyG_GetPGBModelLst_DatNum(_TQ_POLYG_ST* p, int index);

// Noise: reseeds the shared generator with 0 and draws 512 values.
void tqPs2PGBNoise_Init(tqPs2PGBNoise* n);
// 0, or 1 for bad input (no parameters, no output, length <= 0).
int tqPs2PGBNoise_NoiseAtTime(tqPs2PGBNoise* n, float* out, float t, float length, const _TQ_PGBFST_NOISE_PARAM* p);

// Vector helpers (4x4 float matrices, row vectors).
void tqPs2PolyGVu0_MatrixIdentity(float m[4][4]);
void tqPs2PolyGVu0_MatrixMultiply(float out[4][4], const float a[4][4], const float b[4][4]);  // a x b
void tqPs2PolyGVu0_MatrixTranslation(float m[4][4], float x, float y, float z);
void tqPs2PolyGVu0_MatrixRotationQuaternion(float m[4][4], const float* q);  // q = (x, y, z, w)
void tqPs2PolyGVu0_MatrixRotationAxis(float m[4][4], const float* axis, float angle);
void tqPs2PolyGVu0_MatrixRotationPitchYawRoll(float m[4][4], float pitch, float yaw, float roll);
void tqPs2PolyGVu0_Vec3Cross(float* out, const float* a, const float* b);
void tqPs2PolyGVu0_Vec3Normalize(float* out, const float* v);
void tqPs2PolyGVu0_Vec4Transform(float* out, const float* v, const float m[4][4]);
void tqPs2PolyGVu0_Vec4Hermite(float* out, const float* p0, const float* t0, const float* p1, const float* t1,
                               float u);
void tqPs2PolyGVu0_Vec4Lerp(float* out, const float* a, const float* b, float t);
