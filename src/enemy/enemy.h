// Stage enemies: the record, the pool bound to the stage's character models, the set-up at
// stage-event start, the per-type procedure table, the per-frame fight loop and matrix pass,
// and the accessors other modules use.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/enemy/edata.h"

struct StModel;
struct EnemySt;
struct EnemySqSt;

using EnemyProcFn = void(EnemySt* enemy, StModel* model);
using EnemyModelFn = void(StModel* model);
using EnemyDeadFn = void(EnemySt* enemy);

// Life flags.
constexpr uint8_t ENE_LIFE_FROZEN = 1u << 2, ENE_LIFE_NO_DROP = 1u << 3;
constexpr uint8_t ENE_LIFE_DYING = 1u << 6, ENE_LIFE_DEAD = 1u << 7;
// Control flags.
constexpr uint8_t ENE_CTRL_SHOW = 1u << 0, ENE_CTRL_RUN = 1u << 2, ENE_CTRL_THINK = 1u << 3;
constexpr uint8_t ENE_CTRL_NO_STUN = 1u << 4, ENE_CTRL_NO_BURN = 1u << 5, ENE_CTRL_NO_GRAVITY = 1u << 6;
constexpr uint8_t ENE_CTRL_WRECK = 1u << 7;
// State flags.
constexpr uint8_t ENE_STATE_MODEL_FLAG = 1u << 2, ENE_STATE_NO_WALLS = 1u << 3, ENE_STATE_SET_UP = 1u << 4;
constexpr uint8_t ENE_STATE_NO_ALERT = 1u << 5, ENE_STATE_WRECK_DONE = 1u << 6;
constexpr uint8_t ENE_VOICE_NONE = 80;

// One connection point: a matrix riding on a model part (absent while part is null).
struct alignas(16) EneVtxSt {
  float m[4][4];
  gptr<float[4][4]> part;
};
static_assert(sizeof(EneVtxSt) == 80);
constexpr int ENE_VTX_NUM = 24;
extern const uint8_t s_ene_vtx_r[ENE_VTX_NUM];

struct alignas(16) EnemySt {
  gptr<StModel> model;
  uint16_t type;
  uint8_t index;
  uint8_t enabled;
  uint8_t life;
  uint8_t voice[3];
  uint16_t hp;
  uint8_t ctrl;
  uint8_t state;
  gptr<void> carrier;
  gptr<EnemySt> child[2];
  uint8_t motion;
  int8_t action;
  int8_t direction;
  int8_t saved_direction;
  uint16_t dying_timer;
  int16_t stun;
  uint16_t proc_frames;
  uint16_t pad;
  uint16_t prev_pad;
  gptr<StModel> prev_lock_target;
  gptr<void> cur_candidate;
  gptr<void> cur_operation;
  uint16_t op_duration;
  uint16_t op_frames;
  int16_t op_scratch[2];
  gptr<EnemyProcFn> proc;
  gptr<EnemyProcFn> falling;
  gptr<EnemyModelFn> anim;
  gptr<EnemyModelFn> matrix;
  gptr<EnemyDeadFn> dead;
  gptr<EnemyProcFn> think;
  gptr<EnemyProcFn> control;
  gptr<EnemyDataSt> data;
  uint16_t burst_shots;
  uint8_t weapon_flags;
  uint8_t target_frames;
  uint16_t boost_magic[4];
  uint8_t sub_state;
  uint8_t prev_sub_state;
  uint32_t per_type[3];
  uint8_t burning;
  int8_t squad_slot;
  int16_t heat;
  gptr<StModel> designated;
  uint8_t designated_chance;
  uint8_t burst_index;
  int16_t boost_energy;
  uint8_t boost_cost;
  int16_t move_sound_ramp;
  alignas(16) float last_target_centre[4];
  float formation[4];
  float target_velocity[4];
  gptr<StModel> aim_model;
  uint8_t aim_ramp;
  uint8_t aim_active;
  alignas(16) float local_pos[4];
  float last_control_pos[4];
  float velocity[3];
  float alert_region[4];  // maximum x, maximum z, minimum x, minimum z
  float pitch;
  float heading;
  float view[3];
  uint8_t dash_timer;
  uint8_t blade_timer;
  int16_t shot_wait;
  float gravity;
  float max_fall;
  float yaw_speed;
  float local_push[2];
  float pitch_speed;
  float think_param;
  float water_height;
  float floor_height;
  int16_t strongest_hit;
  uint16_t strongest_attacker;
  int16_t target_hold;
  uint8_t damage_class;
  uint8_t locomotion;
  gptr<StModel> target;
  int32_t heat_input;
  gptr<StModel> lock_target;
  int8_t prev_weapon;
  uint8_t stuck_count;
  uint8_t weapon_change_timer;
  int8_t weapon;
  uint16_t effect_ids[2];
  int32_t spare;
  gptr<void> route_marker;
  alignas(16) float frame_start[4];
  int32_t residual_heat;
  int8_t logic_state;
  uint8_t stagger_side;
  uint8_t stagger_frames;
  uint16_t think_flags;
  uint16_t self_ids[2];
  uint16_t link[2];
  gptr<EnemyLogicSt> logic;
  float reaction_delay;
  int16_t ecm_strength;
  int16_t ecm_resistance;
  uint8_t fire_delay, fire_pending, boost_up_delay, boost_up_pending;
  int16_t precision;
  int16_t frequency;
  uint8_t ecm_source;
  uint8_t return_marker;
  uint8_t ecm_side;
  gptr<EnemySqSt> squad;
  float keep_distance;
  uint8_t reserved[512 - 436];
};
static_assert(offsetof(EnemySt, keep_distance) == 432 && offsetof(EnemySt, local_pos) == 208);
static_assert(sizeof(EnemySt) == 512);

// ---- the pool ----
constexpr int ENE_TYPES = 128, ENE_DATA_IDS = 16, ENE_ID_MAP = 256;
constexpr int ENE_SWEEP_FRAMES = 600;
constexpr uint16_t ENE_PROC_FRAMES_MAX = 0x7FFF;
extern gptr<EnemySt> Enemy;
extern gptr<EneVtxSt> ene_vtx;  // EnemyNum blocks of ENE_VTX_NUM
extern int32_t EnemyNum;
extern gptr<EnemySt> _EnemyTop, _EnemyLast;
extern gptr<StModel> _ModelTop;
extern gptr<EnemySt> CurFrameEnemy[256];
extern int32_t CurFrameEnemyNum;
extern int8_t s_EneID2EneDataID[ENE_ID_MAP];
extern gptr<EnemyDataSt> s_pEnemyData[ENE_DATA_IDS];
extern int8_t s_EneID2EneLogicID[ENE_ID_MAP];
extern gptr<EnemyLogicSt> s_pEnemyLogic[ENE_DATA_IDS];
extern uint8_t EneGrpDestroyCnt[32];
extern int32_t ENE_mis_reload;

struct EneProcTabSt {
  EnemyProcFn* init;
  EnemyProcFn* dying;
};
extern const EneProcTabSt DF_ProcTab[ENE_TYPES];

// Called by the stage loader: count records and connection-matrix blocks from region 1.
void ENEMY_New(int count);
// Called by the stage-event set-up with the count, Enemy and the first character model.
void ENEMY_AllEnemyInit(int count, EnemySt* enemies, StModel* models);
EnemySt* DFene_GetEnemy(int n);
EneVtxSt* DFene_GetOBJCMAT(int n, int p);
// 1 when proc was installed (frames zeroed), 0 when it already was the proc.
int DFene_SetFunc(EnemySt* enemy, EnemyProcFn* proc);
void ene_set_think(EnemySt* enemy);
void Enemy_AllEnemyThinkOnOff(int on);
void DF_FIGHT_FightProc();
void DF_EnemyProc(EnemySt* enemy, StModel* model);
void DF_FIGHT_UpdateAllEnemyMatrix();
void EINFO_SetEnemyCountToSINFO();
void DF_EINFO_Init();
void DF_EINFO_GrpDestroyCnt(EnemySt* enemy);
void DFene_DecMisReload();
// The loaded logic state record of an enemy (state outside 0..4: none).
EnemyLogicStateSt* DFene_LogicState(EnemySt* enemy);
// Puts the module back to its state at program start (tests).
void Enemy_Reset();

// ---- neighbours of the enemy frame ----
void DFene_Falling(EnemySt* enemy, StModel* model);
void DFene_AnimUpdate(StModel* model);
void DFene_UpdateMatrix(StModel* model);
void EneCtrl_RegistECM(EnemySt* enemy);
void DFene_SEStop(EnemySt* enemy, int slot);
void DFene_EcmProc(EnemySt* enemy, StModel* model);
void DFene_BurnProc(EnemySt* enemy, StModel* model);
void DFene_HeatProc(EnemySt* enemy, StModel* model);
void DFene_DeathProc(EnemySt* enemy, StModel* model);
void e001_think(EnemySt* enemy, StModel* model);
void e120_think(EnemySt* enemy, StModel* model);
void EneSq_Think(EnemySt* enemy, StModel* model);
void Ene001_Initial(EnemySt* enemy, StModel* model);
void Ene004_Init(EnemySt* enemy, StModel* model);
void Ene004_Dying(EnemySt* enemy, StModel* model);
void Ene053_Init(EnemySt* enemy, StModel* model);
void Ene093_Initial(EnemySt* enemy, StModel* model);
void Ene120_Initial(EnemySt* enemy, StModel* model);
