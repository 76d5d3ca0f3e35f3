// The magic effect pool: definition records, particles and their emitters, group ids, the
// per-frame emitter pass and particle step, and the screen distortion spots and heat shimmer that
// some particles start.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"

struct ObjCMatSt;
struct _stSfxCombHead;
struct _spell2;

// Reads the effect model file; the result of the system data read.
int DF_MAGIC2_ReadTFM();

// ---- definition records (game file 4 or 23, or an effect head's table) ----
constexpr int MAGIC2_DATA_BYTES = 320;
constexpr int MAGIC2_DATA_MAX = 512;  // records of the global table; 0 marks "no definition"

// Definition flag word.
constexpr uint16_t MAGIC2_DF_ENDLESS = 0x001, MAGIC2_DF_LOOP = 0x002, MAGIC2_DF_WORLD = 0x004;
constexpr uint16_t MAGIC2_DF_ZFIRST = 0x080, MAGIC2_DF_STAGE_COLOUR = 0x200;

struct _magic2_data_st {
  uint16_t flags;
  uint8_t key_kind;  // 0 none, 1 two keys, 2 three, 3 four
  uint8_t per_burst;
  uint16_t burst_gap;
  uint8_t bursts;
  uint8_t reserved7;
  uint16_t life;
  uint16_t model;
  uint16_t key_period;
  uint16_t tex_frames;
  float pos_spread[3];
  float dir_base[3];
  float dir_spread[3];
  float start_offset;
  float speed;
  float speed_extra;
  float gravity;
  float accel;
  float drag;
  float depth_bias;
  float ori_base[3];
  float ori_spread[3];
  float spin_base[3];
  uint8_t scale_ease[3][3];  // [segment][axis]
  uint8_t ori_mode;          // 0 spawn angles, 1 faces its motion, 2 absolute
  uint8_t parent_mode;       // 0 whole matrix, 1 position and heading, 2 position
  uint8_t bits;              // 0 distortion, 1 children take scale, 2 colour, 3 camera fade, 7 alternate spin
  uint8_t colour_ease[3][4];  // [segment][channel]
  uint8_t colour[4];
  uint16_t scale_t1[3];
  uint16_t scale_t2[3];
  uint8_t reserved9c[4];
  uint16_t colour_t1[4];
  uint16_t colour_t2[4];
  float base_scale[4];
  int8_t scale_key[4][3];  // percent, [key][axis]
  float roll_gain;
  uint8_t reservedd0[4];
  float spin_spread[3];
  int8_t colour_key[4][4];  // percent, [key][channel]
  uint16_t child_trigger[3];
  int16_t child[3];
  uint8_t reservedfc[4];
  uint32_t tex_anim;  // bits 0-14 step, 15-22 wait, 30 play once, 31 palette too
  uint32_t tex_base;  // bits 0-13 texture base, 14-27 palette base
  float light_range;
  uint8_t light_colour[4];
  uint16_t light_frames;
  uint16_t after_gap;
  uint16_t after_life;
  uint8_t reserved116[2];
  float beam_unit;  // flames: period of the repeated child
  float beam_max;
  uint8_t group_kill;
  uint8_t reserved121;
  int16_t scroll_u;
  int16_t scroll_v;
  uint8_t reserved126[2];
  uint64_t alpha_reg;
  uint64_t test_reg;
  uint8_t reserved138[8];
};
static_assert(sizeof(_magic2_data_st) == MAGIC2_DATA_BYTES);
static_assert(offsetof(_magic2_data_st, pos_spread) == 0x10 && offsetof(_magic2_data_st, ori_base) == 0x50);
static_assert(offsetof(_magic2_data_st, scale_ease) == 0x74 && offsetof(_magic2_data_st, ori_mode) == 0x7D);
static_assert(offsetof(_magic2_data_st, colour_ease) == 0x80 && offsetof(_magic2_data_st, colour) == 0x8C);
static_assert(offsetof(_magic2_data_st, colour_t1) == 0xA0 && offsetof(_magic2_data_st, base_scale) == 0xB0);
static_assert(offsetof(_magic2_data_st, scale_key) == 0xC0 && offsetof(_magic2_data_st, roll_gain) == 0xCC);
static_assert(offsetof(_magic2_data_st, spin_spread) == 0xD4 && offsetof(_magic2_data_st, colour_key) == 0xE0);
static_assert(offsetof(_magic2_data_st, child_trigger) == 0xF0 && offsetof(_magic2_data_st, child) == 0xF6);
static_assert(offsetof(_magic2_data_st, tex_anim) == 0x100 && offsetof(_magic2_data_st, light_range) == 0x108);
static_assert(offsetof(_magic2_data_st, after_gap) == 0x112 && offsetof(_magic2_data_st, beam_unit) == 0x118);
static_assert(offsetof(_magic2_data_st, group_kill) == 0x120 && offsetof(_magic2_data_st, scroll_u) == 0x122);
static_assert(offsetof(_magic2_data_st, alpha_reg) == 0x128 && offsetof(_magic2_data_st, test_reg) == 0x130);

// ---- the particle ----
// Particle flags (an emitter's flag word is copied into its particles).
constexpr uint16_t MAGIC2_F_PARENT_DRAW = 0x0001, MAGIC2_F_PARENT_SPACE = 0x0004, MAGIC2_F_TO_WORLD = 0x0008;
constexpr uint16_t MAGIC2_F_HIDDEN = 0x0010, MAGIC2_F_BEAM = 0x0020, MAGIC2_F_AFTERIMAGE = 0x0040;
constexpr uint16_t MAGIC2_F_ATTACHED = 0x0080, MAGIC2_F_BOOST = 0x0100, MAGIC2_F_MIRROR = 0x0200;
constexpr uint16_t MAGIC2_F_CHANCE = 0x0400, MAGIC2_F_PAIR = 0x0800, MAGIC2_F_NO_AGE_CHILD = 0x1000;
constexpr uint16_t MAGIC2_F_OUTSIDE = 0x2000, MAGIC2_F_FOLLOWED = 0x4000, MAGIC2_F_RARE = 0x8000;

struct alignas(16) _magic2_st {
  int16_t life;
  int16_t age;
  int16_t state;  // its index while alive, -2 killed, -1 a step later, 0 free
  uint16_t flags;
  uint16_t group;
  int8_t shake;
  uint8_t key_kind;
  uint8_t status;  // bit 0 stepped once; bits 1-7 booster flames
  uint8_t view_hide;
  uint16_t draw_index;
  int32_t light_frames;
  gptr<void> model;
  gptr<_magic2_data_st> def;
  gptr<float[4]> parent_mtx;
  float retract_speed;
  gptr<ObjCMatSt> attach;
  uint32_t step_stamp;
  uint8_t base_colour[4];
  uint16_t tex_first, tex_now, tex_restart, tex_last;
  int16_t tex_step;
  uint8_t tex_wait, tex_wait_frames;
  uint16_t pal_first, pal_now;
  float pos[4];
  float angles[4];
  float scale[4];
  float colour[4];
  float dir[4];
  float velocity[4];
  float origin[4];
  float alpha_factor;
  float speed;
  gptr<_magic2_st> parent;
  gptr<_magic2_st> partner;
  float world[4][4];
  float colour_buf[2][4];
  uint64_t tex_reg[2][2];
  float base_scale[4];
  float scroll[2];
  gptr<_spell2> owner;
  gptr<_stSfxCombHead> head;
  float alpha_rate;
  float scale_rate;
  float draw_colour[4];
  float spin[4];
};
static_assert(offsetof(_magic2_st, pos) == 64 && offsetof(_magic2_st, world) == 192);

// ---- the emitter ----
constexpr uint8_t MAGIC2_HAS_POS = 1, MAGIC2_HAS_ANGLES = 2, MAGIC2_HAS_SCALE = 4, MAGIC2_HAS_COLOUR = 8,
                  MAGIC2_HAS_ALPHA = 0x10;
struct alignas(16) _magic2_dup_st {
  uint16_t group;
  uint8_t pad2[2];
  gptr<_spell2> owner;
  gptr<_magic2_st> parent;
  uint16_t counter;
  uint16_t flags;
  uint8_t present;
  uint8_t bursts_left;  // 0: free
  uint8_t pad18[2];
  gptr<float[4]> parent_mtx;
  gptr<ObjCMatSt> attach;
  uint32_t last_frame;
  float pos[4];
  float angles[4];
  float scale[4];
  float colour[4];  // fourth: the alpha multiplier
  gptr<_magic2_dup_st> prev;
  gptr<_magic2_dup_st> next;
  gptr<_magic2_data_st> def;
  gptr<_stSfxCombHead> head;
  uint8_t pad112[16];
};
static_assert(sizeof(_magic2_dup_st) == 128 && offsetof(_magic2_dup_st, pos) == 32);

// ---- pool state ----
constexpr int MAGIC2_SLOTS = 512;
constexpr int MAGIC2_EMITTERS = 128;
constexpr int MAGIC2_GROUPS = 512;
constexpr int MAGIC2_MATRIX_BUFFER_BYTES = 32 * 1024;
extern gptr<_magic2_st> Mag2St;
extern gptr<uint8_t> Magic2MatrixBuf[4];
extern _magic2_dup_st s_Duplicate[MAGIC2_EMITTERS];
extern gptr<_magic2_dup_st> duplicate_top;
extern gptr<_magic2_dup_st> duplicate_now;
extern uint16_t StillLiveID[MAGIC2_GROUPS];
extern int32_t s_MagTop;
extern int32_t Magic2_Reduce;
extern int32_t NowFrameMag2Num;
extern gptr<_magic2_st> NowFrameMag2P[MAGIC2_SLOTS];
extern uint8_t Magic2RgbaiSW;
extern float g_distMagCutStart, g_distMagCutCmplt, s_rateMagCutAlpha;

// ---- set-up and queries ----
// Reads the effect textures and definitions, then resets the pool.
void DF_MAGIC2_AllInit(int reduce);
// The pool part of the sortie start over the pool memory Mag2St points at: slots, emitters,
// groups, draw list and near-camera fade (tests call it over a pool and definitions of their own).
void Magic2_ResetPool(int reduce);
int DF_MAGIC2_GetMagicReduce();
int DF_MAGIC2_CheckFree(const _magic2_st* slot);
void DF_MAGIC2_Init_MP(_magic2_st* slot);
_magic2_st* DF_MAGIC2_GetFreeMagic(int* index);
_magic2_st* DF_MAGIC2_SearchID(int group);
void DF_MAGIC2_SetAlphaRate(int32_t group, float rate);
void DF_MAGIC2_SetScaleRate(int32_t group, float rate);
// 1 while the group still has a particle or an emitter.
int DF_MAGIC2_IsAlive(int32_t group);

// ---- spawning through an emitter: the group id, 0 when nothing was requested ----
int32_t DF_MAGIC2_AppearMagicPtr(void* def, void* head, const float* pos, const float* angles, const float* scale,
                                 const float* colour, float (*parentMatrix)[4], void* reserved, int flags);
int32_t DF_MAGIC2_AppearMagic(int n, const float* pos, const float* angles, const float* scale, const float* colour,
                              float (*parentMatrix)[4], int reserved, int flags);
int32_t DF_MAGIC2_AppearMagic_SPL2Ptr(void* def, void* head, const float* pos, const float* angles,
                                      const float* scale, const float* colour, float (*parentMatrix)[4], void* reserved,
                                      int flags, _spell2* owner);
int32_t DF_MAGIC2_AppearMagic_SPL2(int n, const float* pos, const float* angles, const float* scale,
                                   const float* colour, float (*parentMatrix)[4], void* reserved, int flags,
                                   _spell2* owner);
int32_t DF_MAGIC2_AppearMagic_SPL2AlphaPtr(void* def, void* head, const float* pos, const float* angles,
                                           const float* scale, const float* colour, float (*parentMatrix)[4],
                                           void* reserved, int flags, _spell2* owner, float alpha);
int32_t DF_MAGIC2_AppearMagic_SPL2Alpha(int n, const float* pos, const float* angles, const float* scale,
                                        const float* colour, float (*parentMatrix)[4], void* reserved, int flags,
                                        _spell2* owner, float alpha);
int32_t DF_MAGIC2_AppearMagicOCMPPtr(void* def, void* head, ObjCMatSt* attachment, int flags);
int32_t DF_MAGIC2_AppearMagicOCMP(int n, ObjCMatSt* attachment, int flags);
// A child request of a live particle; always 0.
int32_t DF_MAGIC2_AppearMagic_InMagic2Ptr(void* def, void* head, const float* pos, _magic2_st* parent, int flags);

// ---- spawning one particle at once ----
_magic2_st* DF_MAGIC2_AppearMagic2Ptr(void* def, void* head, const float* pos, const float* angles, int flags);
_magic2_st* DF_MAGIC2_AppearMagic2(int n, const float* pos, const float* angles, int flags);

// ---- ending effects ----
void DF_MAGIC2_Kill(void* particle);
void DF_MAGIC2_Kill_ID(int32_t group);
void MAGIC2_DeleteAllMagic();
void DF_MAGIC2_Kill_sub(_magic2_st* p);
void DF_MAGIC2_INDEPENDENCE(_magic2_st* p);

// ---- per frame ----
void DF_MAGIC2_Proc();

// ---- particle set-up, step and motion ----
void DF_MAGIC2_Init(_magic2_st* p, int births);
void magic2_step(_magic2_st* p);
void DF_MAGIC2_Main(_magic2_st* p);
void DF_MAGIC2_Main_Matrix(_magic2_st* p);
void DF_MAGIC2_Animkey2(_magic2_st* p);
void DF_MAGIC2_Animkey3(_magic2_st* p);
void DF_MAGIC2_Animkey4(_magic2_st* p);
void DF_MAGIC2_Vec2Ang(float* out, const float* v);
void DF_MAGIC2_Mat2Ang(float* out, const float m[4][4]);
// The five easing curves (index 0..4; other indices ease linearly).
float Magic2_Erp(int index, float t);
// Booster flames' own motion, in place of DF_MAGIC2_Main.
void DF_MAGIC2_MainBoost(_magic2_st* p);
// The record n of the effect head's table in use (null when n is not below its count).
_magic2_data_st* Magic2_HeadRecord(const _stSfxCombHead* head, int n);
// A definition pointer inside the effect head's table in use.
bool Magic2_InHead(const _stSfxCombHead* head, const void* def);
// Group ids shared by the pool and the particle step: a new id (0 when none is free), and a
// member leaving its group.
int Magic2_NewGroup();
void Magic2_LeaveGroup(uint16_t* member);
// No pool, emitters, groups or distortion spots, as before the first sortie (tests that run sortie
// frames without a sortie start).
void Magic2_Forget();
// Forgets which definitions were reported for out-of-range fields (sortie start).
void Magic2_ResetLog();
// Record n (1..511) of the global table, null outside it.
_magic2_data_st* Magic2_GlobalRecord(int n);
// The model of an effect model number (null: nothing drawn).
void* Magic_GetModel(int n);

// ---- the mech's continuous effects (booster flames) ----
// A boost flame on a matrix, by number or from a definition and its effect set; null when none
// was made.
void* DF_MAGIC2_AppearBoost(int number, void* attachment, float (*matrix)[4], int flags);
void* DF_MAGIC2_AppearBoostPtr(void* def, void* set, void* attachment, float (*matrix)[4], int flags);
// Switches a flame and its partners on (on > 0) or off.
void DF_MAGIC2_Boost(void* effect, int on);
// The low bytes of rgba[0..3] become the base colour of the flame and its direct partner.
void DF_MAGIC2_BoostColorChange(void* effect, const int32_t* rgba);
// What a slot reads back from its effect: the flame intensity (the alpha it is drawn with, 0 while
// hidden), the colour it is drawn with (four floats, RGBA) and its definition's four colour bytes.
float DF_MAGIC2_GetIntensity(void* effect);
float* DF_MAGIC2_GetColor(void* effect);
const uint8_t* DF_MAGIC2_GetColorBytes(void* effect);

// The projectile smoke trail `id` stops emitting and dies (other ids: nothing).
void DF_MAGIC3_Kill(int id);

// ---- screen distortion spots ----
struct ShakeSt {
  float pos[3];
  int32_t on;
  int32_t frames;  // 0 free, -1 endless
  int32_t depth_offset;
  uint32_t pattern;
};
static_assert(sizeof(ShakeSt) == 28);
constexpr int SHAKE_SPOTS = 16;
constexpr int SHAKE_FILE = 12;
constexpr uint32_t SHAKE_FILE_BYTES = 148032;
extern gptr<ShakeSt> shake;
extern int32_t ShakeStTop;
extern uint32_t SHAKE_FRAME;
extern gptr<uint8_t> bokashi[16];
extern uint32_t before_texture;
extern int32_t output_frame;
extern int32_t sw;
void DF_SHAKE_Init();
int DF_SHAKE_AppearShake(const float* position, int frames);
void DF_SHAKE_SetSW(int handle, int on);
void DF_SHAKE_SetPos(int handle, const float* position);
void DF_SHAKE_ADDz(int handle, float offset);
void DF_SHAKE_Kill(int handle);
int DF_SHAKE_CheckFree(const ShakeSt* record);
void DF_SHAKE_Proc();
// The final sprite of a spot into packet `q` (quadwords); returns the quadwords written.
int DF_SHAKE_SpriteDraw(uint64_t* q, int l, int t, int r, int b, int v, int h, uint32_t depth);

// ---- heat shimmer ----
struct ShimMngSt {
  uint8_t state;  // 0 off, 1 fading in, 2 on, 3 fading out
  uint8_t uv_mode;
  uint8_t columns;
  uint8_t rows;
  float cell_w, cell_h;
  float target[2];
  float amp[2];
  float rate[2];
  uint32_t depth;
};
extern ShimMngSt s_ShimMng;
void SHIMMER_Init();
void SHIMMER_Switch(int mode);
void SHIMMER_SetAmp(float x, float y);
void SHIMMER_Draw();
