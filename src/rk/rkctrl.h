// The mech record (RkPlayerSt) of the four mechs of a sortie, the instance memory beside each,
// the accessors every other module reaches them through, and the data tables of this module that
// the boot fills from the disc (data/elfdata.tsv).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkwep.h"
#include "src/stat/lock.h"


struct StModel;
struct RkPlayerSt;
// The records the settlement reads: a weapon's parameters and the left-gun, extension and
// orbit-weapon states.
using RkWeaponSt = _weapon_st;
struct RkPartsLgunSt;
struct RkPartsExtSt;
struct RkPartsEoSt;
using RkLgunSt = RkPartsLgunSt;
using RkExtSt = RkPartsExtSt;
using RkEoSt = RkPartsEoSt;

constexpr int RK_RECORD_SIZE = 0x2600;
constexpr int RK_RECORD_RESERVED = 156;
// ---- The mech record ----
constexpr int RK_SLOTS_MAX = 4;
constexpr int RK_OBJ_MATRICES = 28;
constexpr int RK_JOINT_REACTIONS = 15;
constexpr int RK_WEAPON_SLOTS = 4;

// State word bits.
constexpr uint16_t RK_STATE_HIT = 0x0001;
constexpr uint16_t RK_STATE_DAMAGED = 0x0002;
constexpr uint16_t RK_STATE_CHARGING = 0x0004;
constexpr uint16_t RK_STATE_LOW_AP = 0x0008;
constexpr uint16_t RK_STATE_GUARDED = 0x0020;
constexpr uint16_t RK_STATE_CONTROL_OFF = 0x2000;
constexpr uint16_t RK_STATE_INVULNERABLE = 0x4000;
constexpr uint16_t RK_STATE_OVERHEAT = 0x8000;
// Special flags.
constexpr uint16_t RK_SPECIAL_NO_DESTROY_PARTS = 0x0001;
constexpr uint16_t RK_SPECIAL_NO_DAMAGE = 0x0002;
constexpr uint16_t RK_SPECIAL_NO_BOOST_ENERGY = 0x0004;
constexpr uint16_t RK_SPECIAL_HALF_BOOST_ENERGY = 0x0008;
constexpr uint16_t RK_SPECIAL_AP_FLOOR = 0x0010;

using RkActProc = int(RkPlayerSt* mech);
using RkActDirProc = int(RkPlayerSt* mech, int direction);
using RkMissileHook = int(RkPlayerSt* mech, void* missile);
using RkHitHook = int(RkPlayerSt* mech, int attacker_kind, int attacker_index);

// Joint control (aiming joints): procedure(mech, joint control, argument).
struct _rk_jointctrl;
using RkJconProc = int(RkPlayerSt* mech, _rk_jointctrl* jc, void* arg);
struct _rk_jointctrl {
  uint16_t step;
  uint16_t pad;
  gptr<void> arg;
  gptr<RkJconProc> proc;
  int32_t frames;
};
static_assert(sizeof(_rk_jointctrl) == 16);

// Recoil reaction of one body object.
struct RkJointReactSt {
  int16_t frame;
  int16_t delay;
  int16_t duration;  // 0 idle
  int16_t spare;
  float vec[4];      // amplitude, scale, ...
  uint32_t spare2[2];
};
static_assert(sizeof(RkJointReactSt) == 32);

struct RkPlayerSt {
  // identity, life, energy and state
  int32_t index;
  int32_t ap;
  int32_t energy_gauge;
  int32_t energy_reserve;
  int32_t energy;
  int32_t energy_max;
  uint16_t action;
  uint16_t air;
  uint16_t state;
  uint16_t warning;
  uint16_t area_state;
  uint16_t step_events;
  uint32_t effect_req;
  uint8_t effect_byte;
  uint8_t shield_up;
  uint8_t weapon_sel[8];      // selected slot first
  uint8_t intercept;          // bit 0: a missile was shot down this frame
  uint8_t dead;
  int32_t blade_word[3];
  int32_t view_timer;
  float view_angle[4];
  float view_speed[4];
  // motion
  float pos[4];
  float rot[4];
  float prev_pos[4];
  float prev_rot[4];
  float velocity[4];
  float temperature;
  float vstep;
  float turn_speed;
  float floor_height;
  float water_height;
  // lock-on and assembly
  StWeaponLockManage lock;
  RkAsmParamSt asmp;
  // bodies, models and per-frame working values
  gptr<void> parts_res;
  float height;
  float radius;
  int32_t def_use[4];
  gptr<StModel> body;
  gptr<void> body_objects;
  gptr<StModel> object_ahead;
  gptr<StModel> part_model[8];  // MyLBW, MyRBW, MyLEX, MyREX, MyLHW, MyRHW, MyLCV, MyRCV
  uint8_t loop_se[8];
  float floor_ref[4];
  float radar_range;
  float eye_height;
  uint16_t act_step;
  uint16_t act_next;
  int32_t act_frames;
  uint8_t hand_empty;
  uint8_t input_free;
  uint8_t eye_handle;
  uint8_t pad0;
  float extra_cooling;
  uint16_t boost_frames;
  uint8_t prev_lateral;
  uint8_t pad1;
  gptr<RkActDirProc> act_proc;
  gptr<RkActProc> leg_proc;
  gptr<RkActProc> hook_missile_launch;
  gptr<RkMissileHook> hook_missile_count;
  gptr<RkMissileHook> hook_missile_callback;
  gptr<RkHitHook> hook_hit;
  uint8_t script_control;
  uint8_t out_of_area;
  uint8_t last_turn;
  uint8_t pad2;
  _rk_jointctrl jcon1;
  float ground_speed;
  _rk_jointctrl jcon2;
  uint8_t last_object;
  uint8_t prov_cpu_no_shadow;  // a computer-driven mech casts no shadow
  uint16_t special;
  float ground_ref;
  uint32_t pad4[2];
  ObjCMatSt obj_mtx[RK_OBJ_MATRICES];
  RkJointReactSt react[RK_JOINT_REACTIONS];
  float tank_ref[4];
  float foot[4][4];
  _rk_weaponctrl weapon[RK_WEAPON_SLOTS];
  StDeflectionDb lock_lead;   // the lead database given to the lock manager
  int16_t flare_frames;
  int16_t flare_damage;
  int16_t lock_jam_frames;
  int16_t stealth_frames;
  int16_t drain_frames;
  int16_t radar_jam_frames;
  int16_t death_counter;
  uint16_t ecm_noise;
  int16_t stagger_frames;
  int16_t damage_stagger;
  float ecm_ratio;
  gptr<StModel> core_model;   // MyEOB
  gptr<StModel> booster_model;  // MyBST
  gptr<StModel> subleg_model;   // MySLG
  gptr<StModel> inside_model;   // MyINS
  gptr<struct RkInstMemSt> inst;
  gptr<struct RkCtrlBlockSt> ctrl;
  float radar_snap[2][4];
  // Values the game kernel keeps on the mech whose place in the record is not laid out yet.
  uint8_t prov_no_camera_jump;  // a view change must not make the camera jump
  uint8_t prov_map_flag;        // the area map keeps what it revealed
  uint8_t prov_no_cockpit;      // the mech has no cockpit view
  uint8_t prov_hands_with_body;  // the hand weapons are drawn with the body's part models
  float prov_cam_float[2];      // camera offsets cleared on leaving cockpit view
  // Values of the weapons and extensions the per-frame control reads, not laid out yet.
  float prov_spread[2];         // right-arm and left-arm firing spread
  float prov_spread_base;       // the spread of a gun at rest (0)
  float prov_spread_peak;
  int16_t prov_spread_countdown;  // frames of recovery left; below 0 none
  int16_t prov_spread_duration;   // set by the firing weapon (its cycle and reload)
  uint8_t prov_pad0;
  uint8_t prov_counter_chance;  // per cent chance of the counter hook
  uint8_t prov_pad[2];
  float prov_counter_range2;
  float prov_counter_yaw;
  int32_t prov_ext_supply;      // energy an extension supplies per frame
  // The cannon ability word: a computer pilot's set-up turns a nonzero one into 0xFFFF.
  uint16_t prov_cannon_ability;
  uint8_t prov_pad3[2];
  uint8_t reserved[RK_RECORD_RESERVED];
};
static_assert(sizeof(RkPlayerSt) == RK_RECORD_SIZE);
// Fields other modules read: a change must not move them silently.
static_assert(offsetof(RkPlayerSt, ap) == 0x4 && offsetof(RkPlayerSt, state) == 0x1C);
static_assert(offsetof(RkPlayerSt, pos) == 0x64 && offsetof(RkPlayerSt, rot) == 0x74);
static_assert(offsetof(RkPlayerSt, lock) == 0xC8 && offsetof(RkPlayerSt, asmp) == 0x6F8);
static_assert(offsetof(RkPlayerSt, body) == 0xC2C && offsetof(RkPlayerSt, weapon) == 0x17D0);
static_assert(offsetof(RkPlayerSt, prov_cannon_ability) == RK_RECORD_SIZE - RK_RECORD_RESERVED - 4);

// ---- The instance memory beside each record ----
struct RkDestroyInfoSt {
  int32_t durability;
  int32_t full;
  uint32_t value;
  gptr<RkDestroyInfoSt> self;
};
static_assert(sizeof(RkDestroyInfoSt) == 16);

struct RkMissileAlertSt {
  gptr<void> missile;
  uint16_t spare;
  uint8_t state;
  uint8_t spare2;
};

struct RkVibraSt {
  int32_t port;      // 0 or 1; other values disable it
  uint8_t power;
  uint8_t pad;
  int16_t frames;
  int16_t duration;
  uint8_t rest[6];
};
static_assert(sizeof(RkVibraSt) == 16);

struct alignas(16) RkInstHeadSt {
  uint32_t prev_effect;
  uint32_t forced_effect;
  uint8_t dead_pause;
  uint8_t killer_kind;
  uint16_t killer_index;
  gptr<StModel> floor_model;
  RkMissileAlertSt alert[16];
  RkVibraSt vibra;
  float floor_mtx[4][4];
  uint8_t icpt_counter;
  uint8_t hook_counter;
  uint8_t auto_turn;     // 0xFF none this frame, 0 none, 1 right, 2 left
  uint8_t gaze_lock;
  uint8_t slow_active;
  uint8_t polyg;
  uint8_t radar_ready;
  uint8_t pad0;
  int16_t radar_countdown;
  uint16_t pad1;
  float carry[4];
  float floor_rot[4];
  int32_t dmg_rk[4];
  int32_t dmg_enemy;
  float heat_in;
  float heat_carried;
  uint8_t half_ap_msg;
  uint8_t low_ap_msg;
  uint8_t pad2[2];
  gptr<RkActProc> special_proc;
  gptr<void> special_arg;
  RkDestroyInfoSt destroy_rgun;
  RkDestroyInfoSt destroy_back[2];
  RkDestroyInfoSt destroy_shield;
};

// The block pointer list and the control block.
struct RkBlockListSt {
  gptr<void> effect, uidev, se, sfx, act, weapon, parts, parts_res, parts_destroy;
};
struct RkCtrlBlockSt {
  gptr<void> effect, uidev, se, sfx, act, weapon, parts_res;
};

// Part states.
struct RkPartsEoPrivSt;
struct RkPartsEoSt {
  int16_t state;
  int16_t step;
  int16_t frames;
  uint16_t shells;
  int32_t muzzles;
  gptr<RkPartsEoPrivSt> priv;
};
struct RkEoUnitSt {
  StWeaponLockManage lock;
  gptr<void> object;
  gptr<void> target;
  int16_t frames;
  uint8_t state;
  uint8_t muzzle_mask;
  int16_t refire;
  uint16_t pad;
  ObjCMatSt dock;
  gptr<void> glow[2];
  uint32_t pad2[2];
};
struct alignas(16) RkPartsEoPrivSt {
  ObjCMatSt muzzle[4];
  _weapon_st weapon;
  RkEoUnitSt unit[2];
  uint16_t refill;
  uint16_t shells_type;  // 1: rounds
  gptr<void> core;
  gptr<RkPlayerSt> mech;
};

struct RkPartsExtSt;
using RkExtProc = int(RkPlayerSt* mech, RkPartsExtSt* ext);
struct alignas(16) RkPartsExtWorkSt {
  int16_t step;
  uint8_t side;
  uint8_t pad0;
  int32_t energy;
  uint16_t magazine[2];
  uint32_t pad1;
  ObjCMatSt point[4];
  gptr<RkExtProc> open_proc, busy_proc, close_proc, proc;
  RkDestroyInfoSt destroy;
  gptr<void> effect_def;
  gptr<void> effect_head;
  gptr<RkPlayerSt> mech;
};
struct RkPartsExtSt {
  uint8_t open;
  uint8_t kind;        // 0..16, 17 none
  uint8_t points;
  uint8_t shield;
  uint16_t frames;
  uint8_t turn_side;
  uint8_t pad0;
  uint16_t alternate;
  int16_t uses_left;
  uint16_t duration;
  uint16_t cooldown_after;
  uint16_t busy;
  uint16_t pad1;
  float turn_angle;
  uint16_t turn_frames;
  int16_t cooldown;
  float cooling;
  float start_height;
  gptr<RkPartsExtWorkSt> work;
};

struct RkPartsLgunStateSt;
struct RkPartsLgunSt {
  uint8_t flags;       // bit 0 carried, 1 trigger latched, 2 ready
  uint8_t pad[3];
  gptr<RkPartsLgunStateSt> state;
};
struct alignas(16) RkPartsLgunStateSt {
  _weapon_st weapon;
  uint32_t pad0;
  _rk_weaponctrl slot;
  _rk_jointctrl aim;
  RkDestroyInfoSt destroy;
  uint8_t stage;
  int8_t arm_counter;
  int8_t lower_delay;
  uint8_t shot;
  uint8_t next_shot;
  uint8_t in_cycle;
  uint8_t pad1[2];
  gptr<RkPlayerSt> mech;
};

// States of mech parts kept as room in the order of the area; each part's own header lays its
// record out (the slowing field's state has no code and stays zero).
constexpr int RK_GAZE_BYTES = 512, RK_SLOW_BYTES = 128, RK_OPC_BYTES = 128, RK_OB_BYTES = 256;
constexpr int RK_RBLADE_BYTES = 1024, RK_BLADE_BYTES = 1024;
struct alignas(16) RkPartsAreaSt {
  uint8_t gaze[RK_GAZE_BYTES];
  uint8_t slow[RK_SLOW_BYTES];
  uint8_t opc[RK_OPC_BYTES];
  uint8_t ob[RK_OB_BYTES];
  RkPartsEoSt eo;
  RkPartsEoPrivSt eo_priv;
  RkPartsExtSt ext;
  RkPartsExtWorkSt ext_work;
  RkPartsLgunSt lgun;
  RkPartsLgunStateSt lgun_state;
  uint8_t rblade[RK_RBLADE_BYTES];
  uint8_t blade[RK_BLADE_BYTES];
  RkPlayerParamSt param;
};

// The effect block.
struct RkBoostDescSt {
  int16_t use_def;
  int16_t number;
  gptr<void> def;
  gptr<void> comb;
  uint32_t reserved;
  float colour[4];
};
struct RkBoostSetSt {
  RkBoostDescSt desc[2];
};
struct alignas(16) RkBoostSlotSt {
  float intensity;
  gptr<float> colour;
  gptr<float[4]> source;
  gptr<ObjCMatSt> local;
  float mtx[4][4];
  gptr<void> effect[4];
};
struct alignas(16) RkBladeSlotSt {
  float mtx[4][4];
  int16_t state;
  int16_t pad0;
  int32_t id;          // the blade's collision object, -1 none
  gptr<void> effect;
  gptr<ObjCMatSt> local;
  gptr<void> trail;
  uint8_t hold;
  uint8_t hit_flags;   // bit 0: the running swing has scored a hit
  uint8_t reserved[2];
  float length;        // glow length (RkCtrl_DispBlade)
};
static_assert(sizeof(RkBladeSlotSt) == 96);
struct alignas(16) RkShieldSlotSt {
  gptr<void> cleared;
  gptr<void> effect;
  gptr<ObjCMatSt> local;
  uint32_t pad;
  float mtx[4][4];
};
struct alignas(16) RkWeaponRowSt {
  uint32_t word;
  gptr<void> effect;
  gptr<ObjCMatSt> local;
  uint32_t pad;
  float mtx[4][4];
};
constexpr int RK_BOOST_SLOTS = 14, RK_BLADE_SLOTS = 7, RK_SHIELD_SLOTS = 3, RK_WEAPON_ROWS = 4;
struct alignas(16) RkEffectSt {
  RkBoostSetSt set[4];
  RkBoostSlotSt boost[RK_BOOST_SLOTS];
  RkBladeSlotSt blade[RK_BLADE_SLOTS];
  RkShieldSlotSt shield[RK_SHIELD_SLOTS];
  RkWeaponRowSt row[RK_WEAPON_ROWS];
  gptr<RkPlayerSt> mech;
};

// The pad device.
struct RkPadStateSt {
  uint16_t held;
  uint16_t pressed;
  int8_t axis[4];
};
struct RkUidevPrivSt {
  uint8_t event_pad[8];
  uint16_t key_delay;
  uint16_t ring_index;
  uint8_t ring[8][8];
  uint8_t mode;        // 1 analog
  uint8_t pad0;
  uint16_t key_mask[2][17];
  uint8_t axis_sel[4];
  uint8_t axis3_dir;
  uint8_t pad1[3];
  gptr<RkPlayerSt> owner;
};
struct RkUidevSt {
  RkPadStateSt cur;
  gptr<RkUidevPrivSt> priv;
  RkUidevPrivSt priv_storage;
};

struct RkSeSt {
  float volume;
  int32_t intensity_a;
  int32_t intensity_b;
};

// Working blocks not laid out yet.
constexpr int RK_SFX_BYTES = 2048, RK_ACT_BYTES = 512, RK_WEAPON_BLOCK_BYTES = 512;
constexpr int RK_PARTS_RES_ROWS = 15;
struct RkPartsResSt {
  gptr<void> row[RK_PARTS_RES_ROWS];
};
struct RkPartsDestroySt {
  gptr<RkPlayerSt> mech;
};

struct alignas(16) RkInstMemSt {
  RkInstHeadSt head;
  RkBlockListSt list;
  RkCtrlBlockSt ctrl;
  RkPartsAreaSt parts;
  RkEffectSt effect;
  RkUidevSt uidev;
  RkSeSt se;
  alignas(16) uint8_t sfx[RK_SFX_BYTES];
  uint8_t act[RK_ACT_BYTES];
  uint8_t weapon[RK_WEAPON_BLOCK_BYTES];
  RkPartsResSt parts_res;
  RkPartsDestroySt parts_destroy;
};

extern RkPlayerSt g_rk[RK_SLOTS_MAX];
extern RkInstMemSt s_rkinstantMemory[RK_SLOTS_MAX];

// Zeroes record n and its instance block, links the blocks and stores the block in the record.
void RkInst_Init(int n);

// ---- accessors into the instance memory ----
RkEffectSt* RkCtrl_GetEffect(RkPlayerSt* mech);
RkUidevSt* RkCtrl_GetUidev(RkPlayerSt* mech);
RkSeSt* RkCtrl_GetSe(RkPlayerSt* mech);
void* RkCtrl_GetSfx(RkPlayerSt* mech);
void* RkCtrl_GetAct(RkPlayerSt* mech);
RkPartsResSt* RkCtrl_GetPartsRes(RkPlayerSt* mech);
void* RkInst_GetPartsGaze(RkPlayerSt* mech);
void* RkInst_GetPartsSlow(RkPlayerSt* mech);
void* RkCtrl_GetPartsSlow(RkPlayerSt* mech);
void* RkInst_GetPartsOpc(RkPlayerSt* mech);
void* RkInst_GetPartsOb(RkPlayerSt* mech);
void* RkCtrl_GetPartsOb(RkPlayerSt* mech);
RkPartsEoSt* RkInst_GetPartsEo(RkPlayerSt* mech);
RkPartsEoSt* RkCtrl_GetPartsEo(RkPlayerSt* mech);
RkPartsExtSt* RkInst_GetPartsExt(RkPlayerSt* mech);
RkPartsExtSt* RkCtrl_GetPartsExt(RkPlayerSt* mech);
RkPartsLgunSt* RkInst_GetPartsLgun(RkPlayerSt* mech);
RkPartsLgunSt* RkCtrl_GetPartsLgun(RkPlayerSt* mech);
void* RkInst_GetPartsRblade(RkPlayerSt* mech);
void* RkCtrl_GetPartsRblade(RkPlayerSt* mech);
void* RkInst_GetPartsBlade(RkPlayerSt* mech);
void* RkCtrl_GetPartsBlade(RkPlayerSt* mech);
RkPlayerParamSt* RkInst_GetAllPartsParam(RkPlayerSt* mech);
RkDestroyInfoSt* rkrgun_GetDestroyInfo(RkPlayerSt* mech);
// side != 0: the first back record, side 0 the second.
RkDestroyInfoSt* rkbkwep_GetDestroyInfo(RkPlayerSt* mech, int side);
RkDestroyInfoSt* rkshield_GetDestroyInfo(RkPlayerSt* mech);

// ---- small operations ----
int RkCtrl_IsAlive(int n);
float RkCtrl_GetApRate(int n);
int RkCtrl_IsCharging(const RkPlayerSt* mech);
int RkCtrl_IsAnalog(RkPlayerSt* mech);
int RkCtrl_IsSelfExceptSlow(RkPlayerSt* mech);
int RkCtrl_IsGazeLock(RkPlayerSt* mech);
void RkCtrl_SetGazeLock(RkPlayerSt* mech, int flag);
void RkCtrl_NotifyControlPolyG(RkPlayerSt* mech, int flag);
void RkCtrl_SetDeadPause(RkPlayerSt* mech, int flag);
void RkCtrl_ForceAppearEffect(RkPlayerSt* mech, uint32_t bits);
void RkCtrl_SetSpecialFlag(RkPlayerSt* mech, uint16_t bits, int on);
void RkCtrl_SetNoDeestroyParts(int mech, int on);
void RkCtrl_SetNoBoostEnergy(RkPlayerSt* mech, int on);
void RkCtrl_SetHalfBoostEnergy(RkPlayerSt* mech, int on);
void RkCtrl_ClearAreaoveredFlag(int n);
int RkCtrl_GetDmgForEnemy(int n);
// 0 for m outside 0..3.
int RkCtrl_GetDmgForRk(int n, int m);
int RkCtrl_IsExistSpareWep(RkPlayerSt* mech, int slot);
int RkCtrl_IsSpareWepFuncCore(RkPlayerSt* mech);
StWeaponLockManage* RkCtrl_GetGazeLockMng(RkPlayerSt* mech);
void rkshield_SetAnimGroup(RkPlayerSt* mech, int flag);
void RkCtrl_DispBlade(RkPlayerSt* mech, int blade, float length);
void RkCtrl_DispFootSpark(RkPlayerSt* mech);
void RkCtrl_DispLegBoostFire(RkPlayerSt* mech);
void RkCtrl_DispBackBoostFire(RkPlayerSt* mech);
// The flame and glow effects to hide in cockpit view, from *cursor (0 to start): 1 while one was
// written to *out, 0 from cursor 22 on.
int RkCtrl_EnumHideBooster(RkPlayerSt* mech, int* cursor, void** out);
// 1 when stage marker `marker` has the kind and mech n stands inside its box.
int RkCtrl_IsArriveDmy(int n, int marker, int kind);
int RkCtrl_ReviveForEnemy(int n);

// ---- what the game kernel reads ----
RkPlayerSt* RkCtrl_GetPlayer(int slot);  // null outside 0..3
// The mech height (assembly height + 1.5).
float RkCtrl_GetHeight(const RkPlayerSt* mech);
int32_t RkCtrl_GetAP(const RkPlayerSt* mech);
int32_t RkCtrl_GetMaxAP(const RkPlayerSt* mech);
int RkCtrl_GetWeaponNum(const RkPlayerSt* mech);
RkWeaponSt* RkCtrl_GetWeapon(RkPlayerSt* mech, int i);
int RkLgun_GetType(const RkLgunSt* lgun);
// The left-hand gun's weapon record, slot record, arm joint control and destroy info.
RkWeaponSt* RkLgun_GetWeaponData(RkLgunSt* lgun);
_rk_weaponctrl* RkLgun_GetWeaponCtrl(RkLgunSt* lgun);
_rk_jointctrl* RkLgun_GetJointCtrl(RkLgunSt* lgun);
RkDestroyInfoSt* RkLgun_GetDestroyInfo(RkLgunSt* lgun);
int rkeo_IsShellType(RkEoSt* eo);
RkWeaponSt* rkeo_GetWeapon(RkEoSt* eo);
int RkWep_GetKind(const RkWeaponSt* w);
uint32_t RkWep_GetFlags(const RkWeaponSt* w);
int32_t RkWep_GetPrice(const RkWeaponSt* w);
int32_t RkWep_GetCapacity(const RkWeaponSt* w);
int32_t RkWep_GetRemaining(const RkWeaponSt* w);
int RkExt_GetKind(const RkExtSt* ext);
uint32_t RkExt_GetFlags(const RkExtSt* ext);
int32_t RkExt_GetPrice(const RkExtSt* ext);
int32_t RkExt_GetCapacity(const RkExtSt* ext);
int32_t RkExt_GetRemaining(const RkExtSt* ext);
// The mech whose instance block holds p, or null.
RkPlayerSt* RkInst_OwnerOf(const void* p);
// The voice of the first mech's pilot: kind and variant; 0 when there is no first mech model
// (g_rk[0] without its body model). The mech records carry no voice of their own: every pilot
// speaks with voice kind 0, variant 0.
int RkCtrl_GetPilotVoice(int* kind, int* variant);

// The mech sub-record that the stage scripts keep values in. Only its script-kept counter is read
// (the radio talk's fine-play condition); it is kept as the record's first signed 32-bit word,
// zero at start.
struct RkSubInfoSt {
  int32_t scriptCounter;
};
extern RkSubInfoSt RkSubInfo;
int RkSubInfo_GetScriptCounter();

// ---- the sortie frame ----
// The mech's own models outside its body model (MyBST, MyEOB and MySLG): their per-view draw mask.
void RkCtrl_SetPartsViewMask(int slot, int viewBit, uint32_t mask);
void RkCtrl_Exec(int slot, uint32_t* pad);
void RkCtrl_UpdateMatrix(int slot);
int RkWep_ReleaseWeapon(int mech, int slot);
// Puts the mech's arm blade back to idle (its arm-blade stage 0).
void RkCtrl_ClearRbladeStage(int slot);
void SetTrainingTrendWeapon(int slot);
void SetTrainingTrendInitAP(int ap);
void CombatRecord_OnFrameMove(int slot);
void Vibra_StopAll();
// Per-frame bits of the interception byte that survive the frame.
constexpr uint8_t RK_FLAGS_KEPT = 0x8C;

// ---- callees of the revival (declared with their modules too) ----
void RkWep_InitAllWeapons(RkPlayerSt* mech);
uint64_t RK_SetAction(RkPlayerSt* mech, int action);
void RkAct_Exec(RkPlayerSt* mech);
