// Computer pilot slots: the slot record, the pilot data view, the button groups with their
// reaction delays, the missile alerts, and the pad synthesis that turns intentions into pad bits.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/main/playerinfo.h"

struct StModel;
struct RkPlayerSt;
struct EnemySt;
struct _spell2;
struct _weapon_st;
struct _rk_weaponctrl;

constexpr int COM_SLOTS = 4;
constexpr int COM_DATA_BYTES = 10240;
constexpr int COM_TREE_OFFSET = 5120;
constexpr int COM_TREE_BYTES = 5120;
constexpr int COM_PAD_GROUPS = 6;
constexpr int COM_PAD_RING = 8;
constexpr int COM_ALERTS = 16;
// Command variables and purge states: the decision tree and the weapon list decide which numbers
// occur; these sizes hold every generated tree and the longest weapon list, and numbers beyond
// them read 0 and write nothing.
constexpr int COM_CMD_VARS = 64;
constexpr int COM_PURGE_STATES = 8;

// Pad word bits.
constexpr uint32_t COMPAD_OB = 0x0004;
constexpr uint32_t COMPAD_FORWARD = 0x0010;
constexpr uint32_t COMPAD_TURN_POS = 0x0020;
constexpr uint32_t COMPAD_BACK = 0x0040;
constexpr uint32_t COMPAD_TURN_NEG = 0x0080;
constexpr uint32_t COMPAD_PITCH_UP = 0x0100;
constexpr uint32_t COMPAD_PITCH_DOWN = 0x0200;
constexpr uint32_t COMPAD_SIDE_NEG = 0x0400;
constexpr uint32_t COMPAD_SIDE_POS = 0x0800;
constexpr uint32_t COMPAD_CHANGE = 0x1000;
constexpr uint32_t COMPAD_ACTION = 0x2000;
constexpr uint32_t COMPAD_BOOST = 0x4000;
constexpr uint32_t COMPAD_FIRE = 0x8000;
constexpr uint32_t COMPAD_MOVE_BITS = 0x0C50;
constexpr uint32_t COMPAD_TURN_BITS = 0x00A0;

// Flag bits of a slot.
constexpr uint16_t COM_F_PAD_SET = 0x0001;
constexpr uint16_t COM_F_SIGHT = 0x0002;
constexpr uint16_t COM_F_PURGE_HAND = 0x0004;
constexpr uint16_t COM_F_PURGE_EXT = 0x0008;
constexpr uint16_t COM_F_PURGE_LGUN = 0x0010;

// Mech actions the pilots test.
constexpr int COM_ACT_DASH = 5;
constexpr int COM_ACT_FLY = 8;
constexpr int COM_ACT_CANNON = 16;
constexpr int COM_ACT_OB = 18;

// ---- the operation record of a decision tree (128 bytes, little-endian) ----
struct stComCalcValue {
  uint8_t centre;
  uint8_t width;
  int8_t shape;   // nonzero: fz_small, 0: fz_large
  int8_t weight;  // 0 switches the term off
};
static_assert(sizeof(stComCalcValue) == 4);
struct stOpData {
  uint8_t kind;
  uint8_t weight;
  uint8_t value_min;
  uint8_t value_max;
  uint8_t r04;
  uint8_t move_weight[5];  // walk, leg boost, hop, fly, over boost (per cent)
  uint16_t frames_min;
  uint16_t frames_max;
  uint16_t fly_gap;
  uint8_t param[64];
  stComCalcValue value[8];
  uint8_t no_target;  // nonzero: evaluated and run also without a target
  uint8_t hop_ground;
  uint8_t hop_air;
  uint8_t r73[13];
};
static_assert(sizeof(stOpData) == 128 && offsetof(stOpData, frames_min) == 10 && offsetof(stOpData, param) == 16);
static_assert(offsetof(stOpData, value) == 80 && offsetof(stOpData, no_target) == 112);

// ---- the pilot data of one slot (10240 bytes; ComData holds four) ----
struct stComData {
  uint8_t r0000[3072];
  uint8_t lau[32];          // launcher settings
  uint16_t eo_sight;        // orbit weapon: frames in sight (not read)
  int16_t eo_heat;          // heat limit
  uint8_t eo_enabled;
  uint8_t eo_toggle;
  int8_t eo_energy;         // energy threshold, per cent
  int8_t eo_ammo;           // minimum ammunition
  int8_t eo_sight_min;      // minimum frames in sight
  uint8_t r3113;
  uint16_t eo_range;
  uint8_t r3116[4];
  uint8_t tg_param[128];    // target manager parameters
  uint16_t tg_value;
  uint16_t tg_hold_limit;
  uint8_t r3252[148];
  uint8_t antimissile;      // chance (per cent) of an anti-missile weapon; provisional place
  uint8_t purge_chance;
  uint8_t r3402[38];
  uint8_t delay[12];        // press and release delay of the six button groups
  uint8_t r3452[4];
  uint16_t energy_th;       // per cent
  uint16_t heat_limit;
  uint16_t ammo_th;         // per cent
  uint8_t snap_interval;    // the target is sampled every (interval + 1) frames
  uint8_t r3463;
  // Landing boost (provisional place): energy threshold and probability, per cent.
  uint8_t land_energy;
  uint8_t land_chance;
  uint8_t r3466[6];
  uint16_t react_dist;
  uint8_t r3474[14];
  float ext_f[8];
  uint16_t ext_q[3];
  uint8_t r3526[COM_TREE_OFFSET - 3526];
  uint8_t tree[COM_TREE_BYTES];
};
static_assert(sizeof(stComData) == COM_DATA_BYTES);
static_assert(offsetof(stComData, eo_sight) == 3104 && offsetof(stComData, eo_range) == 3114);
static_assert(offsetof(stComData, tg_param) == 3120 && offsetof(stComData, tg_hold_limit) == 3250);
static_assert(offsetof(stComData, purge_chance) == 3401 && offsetof(stComData, delay) == 3440);
static_assert(offsetof(stComData, energy_th) == 3456 && offsetof(stComData, snap_interval) == 3462);
static_assert(offsetof(stComData, react_dist) == 3472 && offsetof(stComData, ext_f) == 3488);
static_assert(offsetof(stComData, tree) == COM_TREE_OFFSET);
// Tree blob header fields the slot reads.
constexpr int COM_TREE_OP_COUNT = 34, COM_TREE_WEP_COUNT = 35;

// ---- managers of the later layers, kept in the slot's storage ----
struct stComInfo;
struct stComOpMng;
struct stComTgMng;
using ComOpInitFn = int(stComOpMng* mng, stOpData* rec, void* work);
using ComOpValueFn = float(stComOpMng* mng, void* work);
using ComOpProcFn = void(stComOpMng* mng, void* work);
using ComOpMoveFn = int(stComOpMng* mng, float* move);
struct stComOpMng {
  uint8_t step;
  uint8_t weight;
  uint16_t frames;
  gptr<stOpData> rec;
  gptr<ComOpInitFn> init;
  gptr<ComOpValueFn> value_nosel;
  gptr<ComOpValueFn> value_sel;
  gptr<ComOpInitFn> select;
  gptr<ComOpProcFn> operate;
  gptr<ComOpProcFn> end;
  gptr<ComOpMoveFn> move_check;
  uint8_t fired;
  uint8_t r25[27];
  uint8_t work[64];
};
static_assert(sizeof(stComOpMng) == 128 && offsetof(stComOpMng, work) == 64);

struct stComWepMng;
// Byte of a weapon record that holds its shot interval (frames between fire procedure calls).
constexpr int COM_WEP_SHOT_INTERVAL = 23;

// The most records a tree blob can hold: each needs a 128-byte record and a 16-byte node after
// the 36-byte header.
constexpr int COM_MNG_RECORDS = (COM_TREE_BYTES - 36) / (128 + 16);
constexpr int COM_MNG_BYTES = COM_MNG_RECORDS * 128;

using ComStateFn = int(stComInfo* com);
struct stComLauMng {
  uint8_t kind;  // 0 blade, 1 shield, 2 laser gun, 4 none
  uint8_t r01;
  uint16_t state;
  int32_t frames;
  int32_t count[2];
  gptr<uint8_t> settings;
  gptr<ComStateFn> proc;
  uint8_t work[8];
};
struct stComExtMng {
  uint16_t state;
  uint16_t r02;
  int32_t frames;
  gptr<ComStateFn> proc;
};
struct stComEoSet {
  uint16_t range;
  uint16_t sight;  // frames the target has been in sight (up to 6000)
  int16_t heat;
  uint8_t enabled;
  uint8_t toggle;  // last toggle: 1 open, 0 close
  int8_t energy;
  int8_t ammo;
  int8_t sight_min;
  uint8_t r0b;
};
using ComTgFn = void(stComInfo* com);
using ComTgHitFn = void(stComTgMng* tg, const void* hit);
struct stComTgMng {
  gptr<void> first, last;
  gptr<ComTgFn> init, proc, spare;
  gptr<ComTgHitFn> hit;
  uint8_t param[128];
  uint16_t hold;
  uint16_t value;
  uint16_t hold_limit;
  uint8_t nodes;
  uint8_t cur;
  uint8_t work[16];
};

struct stComPadEntry {
  uint16_t frames;
  uint16_t bits;
};
struct stComPadGroup {
  uint16_t press_delay;
  uint16_t release_delay;
  uint16_t state;  // 0 idle, 1 waiting to press, 2 pressing, 3 holding before release
  uint16_t timer;
  uint16_t held;
  uint16_t read;
  uint16_t write;
  uint16_t r0e;
  stComPadEntry ring[COM_PAD_RING];
};
static_assert(sizeof(stComPadGroup) == 48);

struct stComAlert {
  gptr<_spell2> spell;
  uint32_t reserved;
};

// One slot (zeroed at set-up).
struct alignas(16) stComInfo {
  uint8_t slot;
  uint8_t kind;         // 0 mech, 1 enemy
  uint8_t enemy_index;  // 0xFF for a mech slot
  uint8_t r03;
  gptr<void> driven;
  gptr<stComData> data;
  uint32_t pad;
  uint32_t prev_pad;
  // target geometry
  float dist;
  float dist_xz;
  float pitch_diff;
  float yaw_diff;
  float tg_pitch_term;
  float tg_face_term;
  float height;
  float energy_ratio;
  float height2;
  uint32_t r3c;
  float pos[4];
  float prev_pos[4];
  float rot[4];  // pitch, heading, roll
  float prev_rot[4];
  float vel[4];
  float view[4];
  float tg_ofs[4];
  float tg_pitch;
  float tg_yaw;
  gptr<_spell2> missile;
  gptr<_spell2> missile2;
  float dest[4];
  float aim[4];
  uint16_t stuck_frames;
  uint16_t state6_frames;
  uint16_t nosight_frames;
  uint16_t same_tg_frames;
  uint8_t op_num;
  int8_t op_cur;
  uint8_t wep_num;
  int8_t wep_slot;
  uint8_t arm_type;
  int8_t wep_cur;
  uint8_t r11e[2];
  gptr<StModel> target;
  float tg_range;
  uint8_t hop_state;
  uint8_t hop_count;
  uint16_t flags;
  gptr<stComOpMng> opmng;
  gptr<stComWepMng> wepmng;
  int16_t cmd[COM_CMD_VARS];
  stComLauMng lau;
  stComExtMng ext;
  stComEoSet eo;
  stComTgMng tg;
  stComPadGroup group[COM_PAD_GROUPS];
  float tg_snap_pos[4];
  float tg_snap_rot[4];
  float tap_turn;
  float turn_ahead;
  uint8_t follow;
  uint8_t route_stall;
  uint16_t purge_cooldown;
  uint8_t purge[COM_PURGE_STATES];
  stComAlert alert[COM_ALERTS];
  float move_ok_pos[4];
  alignas(16) uint8_t storage[COM_MNG_BYTES];
};

extern stComInfo com_info[COM_SLOTS];
extern int32_t ComNum;
extern int8_t ComKeyIndex[COM_SLOTS];
extern gptr<stComInfo> comp;
extern gptr<RkPlayerSt> com_rkp;
extern gptr<EnemySt> com_enp;
extern uint32_t s_MovePad;
extern uint16_t s_MovePadNoChangeFrame;
extern uint32_t g_NoMoveFlag;
// The assembly of each computer-piloted mech, by computer slot.
extern StAssemblyInfo ComWare[COM_SLOTS];
// The pilot data as slot records.
stComData* com_data(int slot);

// Sets slot `slot` up: enemy = enemy index + 1 (or 0 for a mech slot), mech the driven mech.
stComInfo* ComInit(int slot, int enemy, RkPlayerSt* mech);
// One frame of slot `slot`: the pad word (low 16 bits meaningful); 0 outside 0..3.
uint32_t DF_ComInKey(int slot);
stComInfo* RK3_Com_GetComInfo();
void DF_COM_AlertMissile(int slot, _spell2* spell);
int DF_COM_ExistMissile(int slot, _spell2* spell);
// Sends `bits` through button group `group` of the current slot.
void ComPad_SendPad(int group, uint32_t bits);
uint32_t ComPad_KeyExist(int group);
// Command variables and purge states of the current slot; numbers outside the arrays read 0 and
// write nothing.
int16_t Com_GetCmdVar(const stComInfo* com, int n);
void Com_SetCmdVar(stComInfo* com, int n, int16_t v);
// Puts the shared statics and the slot table back to their start.
void Com_Reset();

// ---- pad synthesis on the current slot ----
void compad_init_threshold(stComInfo* com, const RkPlayerSt* mech);
void compad_turn_ang(float bearing);
void com_view_pitch(float change);
void compad_ang_move(float bearing);
void compad_loc_move(const float* point);
void compad_loc_move_xyz(const float* point);
void compad_turn_to_vec(const float* v);
void compad_turn_to_ene();
void compad_select_move(stComOpMng* mng);
void compad_fly();
void com_leg_boost();
void compad_jump();
int com_is_dossun_speed();
// box: maximum (x, y, z, w) then minimum (x, y, z, w).
int com_check_in_region_xyz(const float* p, const float* box, float margin);
int com_check_in_region(const float* p, const float* box, float margin);

// ---- the later layers of the pilots ----
void Com_Init_Tgmanage(stComTgMng* tg, const uint8_t* param);
void Com_Tg_AddHlAll(stComInfo* com);
StModel* Com_Tg_GetTarget(stComInfo* com);
void COMLAU_Init(stComInfo* com, _weapon_st* launcher);
extern ComStateFn* const com_extinit_tbl[18];
