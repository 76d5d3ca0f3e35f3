// The projectile pool: 512 slots driven by per-kind programs, the definition records they are
// made from, the spawners, the per-frame step and the kill entry points.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/rk/rkptsres.h"

struct StModel;
struct ObjCMatSt;

// ---- definition records (game file 5, or an effect head's table) ----

// Hit block: damage, heat and the range falloff.
struct SfxDstat {
  uint16_t flags;  // bit 9: the hit direction is projectile -> hit point
  uint16_t damage;
  uint16_t heat;
  uint16_t unused6;
  uint8_t near_floor;  // damage per cent at the start of the flight
  uint8_t far_floor;   // damage per cent at the end of the range
  uint8_t near_ramp;   // progress per cent where full damage is reached
  uint8_t far_ramp;    // progress per cent after which damage falls
  uint8_t unused12[4];
};
static_assert(sizeof(SfxDstat) == 16);

// Launch block: life, speeds, spreads, sounds.
struct SpellLaunchSt {
  uint16_t life;
  uint16_t lead_iterations;  // kinds 7 and 8: also the shoot-down chance in per cent
  float speed;
  float range;
  float speed_spread;  // missiles: turn rate
  float accel;
  float speed_limit;
  float pitch_spread;
  float yaw_spread;
  uint16_t accel_frame;
  uint16_t homing_frame;
  uint8_t reserved36[4];
  float line_backoff;
  uint16_t hit_delay;
  uint8_t reserved46[2];
  uint16_t trace_se;
  uint16_t trace_se_param;
  float trace_se_value;
  uint16_t point_se;
  uint16_t point_se_param;
  float point_se_value;
  uint8_t radar;
  uint8_t slowest_percent;
  uint16_t ecm_level;
};
static_assert(sizeof(SpellLaunchSt) == 68);

constexpr int SPELL_DATA_BYTES = 192;
constexpr int SPELL_DATA_MAX = 384;  // records SpellBuffer holds
constexpr int SPELL_CHILD_CLASSES = 7;

struct _spell2_data_st {
  uint16_t kind;          // row of s_SpellFunc; 0: never spawned
  int16_t body_magic;     // kind 18: spark effect; kind 23: object effect
  uint16_t count;         // spawns per call, 0 counts as 1
  uint8_t reserved6[2];
  uint16_t param_a;
  uint16_t param_b;
  uint16_t param_c;       // kind 9: non-zero keeps it off the decoy list
  int16_t special_child;
  int16_t child[SPELL_CHILD_CLASSES];  // by surface class; [6] also after a mech or enemy hit
  uint8_t reserved30[2];
  int16_t second_magic;
  int16_t muzzle_magic;
  uint8_t reserved36[4];
  float value_a;  // non-zero: children at the hit location
  float value_b;
  float value_c;
  uint8_t reserved52[4];
  float pitch_offset;  // degrees
  float yaw_offset;
  SfxDstat hit;
  uint8_t reserved80[16];
  SpellLaunchSt launch;
  uint8_t reserved164[12];
  float fan_h;  // kind 5; kind 17: contact mode
  float fan_v;
  float fan_spread;
  uint8_t reserved188[4];
};
static_assert(sizeof(_spell2_data_st) == SPELL_DATA_BYTES);
static_assert(offsetof(_spell2_data_st, special_child) == 14 && offsetof(_spell2_data_st, child) == 16);
static_assert(offsetof(_spell2_data_st, second_magic) == 32 && offsetof(_spell2_data_st, value_a) == 40);
static_assert(offsetof(_spell2_data_st, pitch_offset) == 56 && offsetof(_spell2_data_st, hit) == 64);
static_assert(offsetof(_spell2_data_st, launch) == 96 && offsetof(_spell2_data_st, fan_h) == 176);

// ---- the slot ----

// Owner word: bits 0-1 owner type, bits 2-11 owner index (127 none), bit 14 on the radar, bit 15
// last contact an enemy / sphere object.
constexpr uint16_t SPELL_OWNER_RADAR = 0x4000, SPELL_OWNER_SPHERE = 0x8000;
constexpr int SPELL_OWNER_NONE = 127;
// Spawn flags.
constexpr uint16_t SPELL_F_TARGET_SPELL = 0x01;  // the target model is a projectile
constexpr uint16_t SPELL_F_CHANCE = 0x02;        // spawns with probability 984 in 32768
constexpr uint16_t SPELL_F_NO_WALL = 0x04;
constexpr uint16_t SPELL_F_FOLLOWER = 0x08;      // not the first of its batch
constexpr uint16_t SPELL_F_KEEP_TARGET = 0x80;
constexpr int SPELL_VOICE_NONE = 80;

struct _spell2;

// The per-kind work area, one view per kind family.
struct SpellWorkBlast {  // kind 1
  float radius;
};
struct SpellWorkShot {  // kinds 2, 3, 25, 27
  float range;
  float wall[3];
  float prev[4];
};
struct SpellWorkMissile {  // kinds 4, 5, 8, 20, 21, 26, 28, 30
  float wobble[2];
  uint8_t wobble_frames;
  uint8_t trail;   // magic-trail id, 0 none
  uint8_t homing;  // bit 0 approach reported, bit 1 pilot alerted, bit 2 ignore decoys
  uint8_t pad11;
  gptr<_spell2> target_spell;
  float prev[4];
};
struct SpellWorkBeam {  // kind 7
  gptr<_spell2> target_spell;
};
struct SpellWorkDecoy {  // kind 9
  uint8_t phase;
  uint8_t rising;
};
struct SpellWorkShell {  // kinds 11, 24
  float hspeed;
  float flown;
  uint16_t falling;
  uint16_t running_id;  // kind 11
};
struct SpellWorkDeflected {  // kind 13
  uint8_t reserved[14];
  uint16_t parent_id;  // running id of the kind-11 shell it glanced off
};
struct SpellWorkDrone {  // kinds 15, 16
  float station[4];
  float facing[2];
  uint8_t state;
  uint8_t index;
};
struct SpellWorkField {  // kind 17
  float wobble[2];
  uint8_t wobble_frames;
  uint8_t pad9[3];
  // The status byte of each target the jamming routine marked (bit 5 while jammed).
  gptr<uint8_t> jammed[4];
  uint8_t ecm_slot;
};
struct SpellWorkEmitter {  // kind 18
  uint32_t last_se_frame;
};
struct SpellWorkSource {  // kind 23
  gptr<StModel> source;
};
union SpellWork {
  uint8_t raw[32];
  SpellWorkBlast blast;
  SpellWorkShot shot;
  SpellWorkMissile missile;
  SpellWorkBeam beam;
  SpellWorkDecoy decoy;
  SpellWorkShell shell;
  SpellWorkDeflected deflected;
  SpellWorkDrone drone;
  SpellWorkField field;
  SpellWorkEmitter emitter;
  SpellWorkSource source;
};
static_assert(sizeof(SpellWork) == 32);

struct alignas(16) _spell2 {
  int16_t number;  // 0 free, its index while live, below 0 dying
  uint16_t owner;
  int32_t frame;
  gptr<_spell2_data_st> def;
  uint8_t voice;
  uint8_t line_class;
  int16_t coll;
  float speed;
  gptr<void> target;  // a model, or a projectile with SPELL_F_TARGET_SPELL
  gptr<SfxDstat> hit;
  uint16_t magic_id;
  uint16_t weapon_id;
  gptr<ObjCMatSt> base;
  gptr<SpellLaunchSt> launch;
  uint32_t spawn_frame;
  uint8_t speed_percent;
  uint8_t pad45;
  uint16_t map_hit;
  float matrix[4][4];
  float pos[4];
  float angles[4];
  float dir[4];
  float velocity[4];
  float target_pos[4];  // w == 1.0: aim at it
  uint16_t smoke[8];
  SpellWork work;
  uint32_t alloc_frame;
  int16_t coll2;
  uint8_t pad246[2];
  gptr<_stSfxCombHead> head;
  uint8_t missile;
  uint8_t coll_shape;
  uint16_t flags;
  float distance;
  float launch_pt[4];  // where the smoke puffs are strung from
  uint8_t pad276[12];
};
static_assert(sizeof(_spell2) == 288);
// The mech control's missile alert reads the position of the projectiles it tracks here.
static_assert(offsetof(_spell2, pos) == 0x70 && offsetof(_spell2, matrix) == 0x30);
static_assert(offsetof(_spell2, work) == 208 && offsetof(_spell2, head) == 248);

// ---- program table ----
using SpellProgFn = void (*)(_spell2*);
using SpellHitFn = int (*)(_spell2*, void* touched, uint32_t code);
struct SpellFuncSt {
  SpellProgFn init;
  SpellProgFn main;
  SpellHitFn hit;
  SpellProgFn kill;
  uint16_t flags;
};
constexpr int SPELL_KINDS = 32;
constexpr uint16_t SPELL_KIND_TRAIL = 0x001;     // the tear-down kills its magic trail
constexpr uint16_t SPELL_KIND_CUTSCENE = 0x100;  // removed when a cutscene starts
// DF_SPELL2_Init puts every row back, so a test may replace rows between sorties.
extern SpellFuncSt s_SpellFunc[SPELL_KINDS];

// ---- pool-wide state ----
constexpr int SPELL_SLOTS = 512;
extern gptr<_spell2> sap0;
extern gptr<_spell2> s_pNowFrameDecoy[SPELL_SLOTS];
extern int16_t s_NowFrameDecoy;
extern uint8_t s_MazzleFlag;
extern uint16_t s_ParabolicID;
extern uint8_t s_FunnelID;
struct SpellSeExpSt {
  int32_t se;
  int32_t frame;
};
extern SpellSeExpSt s_seexp[4];
extern int32_t RK_nFire[9];
extern int32_t RK_nHit[9];
extern int32_t Ene_nFire;
extern int32_t Ene_nHit;
extern int32_t g_nEneHitBullet;

// ---- entry points ----
void DF_SPELL2_Init();
void DF_SPELL2_SpellProc();
// The spawners: the last projectile spawned, or null. Pointers left null take the definition's
// own blocks (hit, launch) or leave the slot's field zero (position, angles, target block).
_spell2* DF_SPELL2_AppearSpellPtr(void* def, int ownerType, int ownerIndex, void* hit, void* launch, void* head,
                                  const float* pos, const float* angles, const float* target, ObjCMatSt* base,
                                  void* targetModel, uint32_t flags, uint32_t weaponId);
_spell2* DF_SPELL2_AppearSpell(int number, int ownerType, int ownerIndex, void* hit, void* launch, const float* pos,
                               const float* angles, const float* target, ObjCMatSt* base, void* targetModel,
                               uint32_t flags, uint32_t weaponId);
_spell2* DF_SPELL2_AppearSpell2Ptr(void* def, int ownerType, int ownerIndex, void* hit, void* head, void* base,
                                   const float* target, void* targetModel);
_spell2* DF_SPELL2_AppearSpell2(int number, int ownerType, int ownerIndex, void* hit, void* base, const float* target,
                                void* targetModel);
// Runs the kind's Kill program of a live projectile (null, dying and free: nothing).
void DF_SPELL2_KillSpell(void* spell);
// Kills the owner type's live missiles with a burst effect.
void DF_SPELL2_KillMissile_Kind(int ownerType);
// Kills every live projectile of the kinds a cutscene removes.
void SPELL2_DeleteFire();
// Writes the frame counter (null: nothing); returns the frame.
int32_t DF_SPELL2_SetFrame(void* spell, int32_t frame);

// Accessors over a projectile handle: 1 while live; its definition while live, else null; a live
// projectile forgets its target model and the projectile its kind pursues.
int DF_SPELL2_IsAlive(void* spell);
const uint8_t* DF_SPELL2_GetDefinition(void* spell);
void DF_SPELL2_ClearTarget(void* spell);

// Child number n of a projectile: its effect head's record n, or SpellData2's record n (0 and
// numbers outside the file: null, with a line).
_spell2_data_st* __spell_ChildData(const _spell2* spell, int n);
// The common tear-down every Kill program ends with.
void __spell_KillSpellProc(_spell2* spell);
// A contact of the projectile (the collision layer's hit code: class in bits 28-31, surface class
// in 24-27, index in 0-15): -1 when it is ignored and the projectile lives on, 0 when resolved.
// ownDelay: frames before the shooter itself can be hit (0: never); surfaceDelay: frames during
// which surface class 1 is passed through (0: none). The projectile's hit block is the
// definition's again afterwards.
int __spell_Hit(_spell2* spell, uint32_t code, uint32_t ownDelay, int32_t surfaceDelay);
// Sortie start: the hit resolution's refusal lines may be printed again.
void __spell_HitInit();
// Sortie start: the effect emitters may report a model without parts again.
void __spell_EmitterInit();
// Direction to (pitch, yaw, 0, 1), pitch positive towards +y: the inverse of DF_CALC_Angle2Vector.
void dir2ang(float* out, const float* dir);

// ---- launch helpers and orbit drones ----
// Speed and speed per cent from the launch block (one draw; a second on the 8-bit wrap).
void spell_init_speed(_spell2* spell);
// Fixed offsets and random scatter (two draws) added to pitch and yaw.
void spell_er(_spell2* spell);
// Scatter, speed (base + spread draw), direction, velocity and world matrix.
void spell_launch_tail(_spell2* spell, float base);
// Start position and angles from the launch base and the target block, then spell_launch_tail.
void spell_pose_launch_base(_spell2* spell, float base);
// The launch sound, at most once per few frames for one sound number.
void __spell_CallPointVoice(_spell2* spell);
void DF_SPELL2_Funnel_Init(_spell2* spell);
// A drone's target and station: 1 when one was found.
int __spell_MainProg15_Search(_spell2* spell);
// The station next to the current target; out gets the station's offset from the target.
void funnel_retarget(_spell2* spell, float* out);
// A beam's vector made unit (speed: 1 / length) and the angles facing back along it.
void decoy_ang(_spell2* spell);
// Geometry shared by the kinds' programs: a launch base's parent world matrix (null without one),
// the base's world matrix, the (pitch, yaw) from one point to another (pitch positive towards +y)
// and the projectile's world matrix from its angles (roll first) and position.
float* spell_parent_of(const ObjCMatSt* base);
void spell_base_world(float w[4][4], const ObjCMatSt* base);
void spell_aim_angles(float out[2], const float* from, const float* to);
void spell_world_matrix(_spell2* spell);
// An angle brought into [-pi, pi] by whole turns.
float spell_wrap(float a);

// ---- shared launch, effect, sound, collision and clean-up steps of the Init and Kill programs ----
// Launch pose with aim (kinds 2, 3, 27 and the missiles): angles given to the spawner are offsets.
void __spell_LaunchPose(_spell2* spell);
// Body, second and muzzle-flash effects by kind.
void __spell_LaunchEffects(_spell2* spell);
// Launch sound and trace sound by kind.
void __spell_LaunchSounds(_spell2* spell);
// The standard collision object with the owner's self code.
void __spell_SetColl(_spell2* spell);
// Kills the smoke puffs of the projectile.
void __spell_SmokeKill(_spell2* spell);

// ---- projectile smoke and the owner helpers ----
void __spell_SmokeInit(_spell2* spell);
void __spell_SmokeProc(_spell2* spell);
void spell_trail_magic(_spell2* spell);
// The owner's model (an enemy's character, a mech's body), or null.
StModel* SPELL_Shooter2Model(int type, int index);
StModel* Sfunc_GetShooterModel(int type, int index);
// The lock flags a target search by this owner skips.
uint16_t DF_SPELL_GetShooterUlockMask(int type, int index);

// ---- missile guidance ----
// The point to steer at (decoys may capture the missile unless ignoreDecoys).
void __spell_MissileHoming(float* out, _spell2* spell, int ignoreDecoys);
// Bends the direction for a wobble of shortest..longest-1 frames (strength: degrees x 8).
void __spell_Aberrance(_spell2* spell, float strength, uint32_t longest, uint32_t shortest);
// Releases one sub-missile of a cluster carrier; ends the carrier after its release time.
void __spell_MainProg10_missile_fire(_spell2* spell);
