// The decision tree of a computer pilot (the blob inside its pilot data), the operation managers
// with their procedure table and value terms, and the weapon managers with their handlers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "src/com/comslot.h"

// ---- the tree blob (little-endian, offsets from the blob start) ----
struct ComTreeHead {
  uint8_t r00[12];
  int32_t node_ofs;
  int32_t op_ofs;
  int32_t wep_ofs;
  int32_t cond_ofs;
  int32_t cmd_ofs;
  int16_t node_count;
  uint8_t op_count;
  uint8_t wep_count;
};
static_assert(sizeof(ComTreeHead) == 36 && offsetof(ComTreeHead, node_count) == 32);

enum : uint8_t { COM_NODE_ROOT = 0, COM_NODE_OP = 1, COM_NODE_WEP = 2, COM_NODE_COND = 3, COM_NODE_CMD = 4 };
constexpr uint8_t COM_NODE_HAS_CHILDREN = 0x01;

// One node: stored with indices, relocated into game pointers.
struct tagNode {
  gptr<void> rec;
  gptr<tagNode> next;
  gptr<tagNode> child;
  uint8_t flags;
  uint8_t kind;
  uint8_t r0e;
  uint8_t index;
};
static_assert(sizeof(tagNode) == 16);

struct ComCondRec {
  int32_t param_a;
  int32_t param_b;
  uint8_t cmp;     // 0 >, 1 <, 2 >=, 3 <=, 4 !=, 5 ==
  int8_t kind_a;
  int8_t kind_b;
  uint8_t mode;    // 0 if, 1 else-if, 2 else
  uint8_t r0c[4];
};
static_assert(sizeof(ComCondRec) == 16);

struct ComCmdRec {
  int32_t dest;
  int32_t operand;
  uint8_t op;            // 0 set, 1 add, 2 subtract, 3 multiply, 4 divide
  uint8_t purge;         // 3: request the purge named by dest
  uint8_t operand_kind;  // 0 variable, 1 constant, 2 random below, 3 purge request
  uint8_t r0b[5];
};
static_assert(sizeof(ComCmdRec) == 16);

// ---- weapon record (128 bytes, in the blob) ----
struct stComWepData {
  int8_t klass;         // 0 derive, 0xFF disabled
  uint8_t weight;       // per cent; 0 means 50
  uint8_t value_min;
  uint8_t value_max;
  uint16_t frames_min;
  uint16_t frames_max;
  uint16_t ideal;       // ideal range
  uint16_t dist_min;    // 0 = none
  uint16_t dist_max;    // 0 = none
  uint8_t chance;       // fire chance: a random float below this byte's value
  uint8_t lock_min;     // locked shot: minimum lock level
  uint8_t lock_over;    // locked shot: level to exceed; bombs: minimum lock frames
  uint8_t r11;
  uint16_t reach;       // locked shot: lock alone suffices up to here; bombs: horizontal reach; pile banker
  uint8_t aim_chance;   // 0 takes the fire chance on first use
  uint8_t cone_pitch;   // degrees
  uint8_t cone_yaw;     // degrees
  uint8_t interval;     // shot interval; minimum lock frames of locked shots and bombs
  uint8_t blind;        // per cent chance to fire without line of sight
  uint8_t want;         // wanted weapon class
  uint8_t r1a[102];
};
static_assert(sizeof(stComWepData) == 128 && offsetof(stComWepData, reach) == 18);
static_assert(offsetof(stComWepData, want) == 25 && offsetof(stComWepData, interval) == COM_WEP_SHOT_INTERVAL);

using ComWepFireFn = int(stComWepMng* mng, stComWepData* rec, _weapon_st* wep, void* work);
using ComWepValueFn = float(stComWepMng* mng, _weapon_st* wep);
struct stComWepMng {
  uint8_t weight;
  uint8_t r01;
  uint16_t frames;       // frames on this weapon
  uint16_t lock_frames;  // counted by the per-frame step
  uint16_t r06;
  gptr<stComWepData> rec;
  gptr<_weapon_st> wep;
  gptr<ComWepFireFn> fire;
  gptr<ComWepValueFn> value;
  uint8_t slot;
  uint8_t klass;
  uint8_t arm;
  uint8_t r1b;
  uint16_t wait;
  uint16_t r1e;
  uint8_t work[16];
};
static_assert(sizeof(stComWepMng) == 48);

// ---- decision tree ----
// Validates the blob of the slot's pilot data, relocates it in place and builds the managers; a
// refused blob leaves the slot without operations (one log line).
void ComTree_AnalyzeComTree(uint8_t* blob, stComInfo* com, stComData* data);
// The per-frame walk and choice of the current slot.
void ComTree_SelMainProc(uint8_t* blob);
// 0 when the blob may be relocated, else a short reason (no change to the blob).
const char* ComTree_CheckBlob(const uint8_t* blob);
using ComNodeFn = float(uint8_t* blob, tagNode* node, int cond);
extern ComNodeFn* const s_valueFunc[5];
// The selection of the last walk.
extern float s_valueMaxOp, s_valueMaxWp;
extern uint8_t s_idSelOp, s_idSelWp, s_idEqeWp, s_typeArm, s_flagForceOp;
extern gptr<stComOpMng> s_pSelOpMng;
// One log line per slot and cause in a sortie.
void Com_LogOnce(const stComInfo* com, int cause, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Forgets the causes logged so far (every slot).
void Com_LogReset();
enum : int {
  COM_LOG_TREE, COM_LOG_CMP, COM_LOG_VALUE_KIND, COM_LOG_CMD, COM_LOG_OPERAND, COM_LOG_VAR, COM_LOG_PURGE,
  COM_LOG_DIV0, COM_LOG_OP_KIND, COM_LOG_WEP_CLASS, COM_LOG_MARKER, COM_LOG_LAYER, COM_LOG_LINK, COM_LOG_CAUSES
};

// ---- operation managers ----
constexpr int COM_OP_KINDS = 11;
struct ComOpRow {
  ComOpInitFn* init;
  ComOpValueFn* value_nosel;
  ComOpValueFn* value_sel;
  ComOpInitFn* select;
  ComOpProcFn* operate;
  ComOpProcFn* end;
  ComOpMoveFn* move_check;
};
extern const ComOpRow opfunctable[COM_OP_KINDS];
using ComCalcFn = int(float* x);  // 0: the term adds nothing
extern ComCalcFn* const op_calcval_funcs[8];
int COMOP_InitManage(stComOpMng* mng, stOpData* rec);
float COMOP_CalcValue(const stComCalcValue* first);
int COMOP_IsTgtLockON(const stComInfo* com);
int xz_movechk(stComOpMng* mng, float* move);
void comop_wander(float radius);
float vl_stdvsene(stComOpMng* mng, void* work);
int init_stdvsene(stComOpMng* mng, stOpData* rec, void* work);
void op_stdvsene(stComOpMng* mng, void* work);
void mv_stdvse_curve(stComOpMng* mng, void* work, float k);
float vl_returnregion(stComOpMng* mng, void* work);
void op_returnregion(stComOpMng* mng, void* work);
float vl_roming(stComOpMng* mng, void* work);
void op_roming(stComOpMng* mng, void* work);
// Work area of the stance operation.
struct ComStanceWork {
  int16_t countdown;
  int8_t side;
};

// The evasive, route and follow operations (rows 4 to 10).
float nosel_avoid_missile(stComOpMng*, void*);
float onsel_avoid_missile(stComOpMng*, void*);
void op_avoid_missile(stComOpMng*, void*);
void end_avoid_missile(stComOpMng*, void*);
float noselvl_avoid_obstacle(stComOpMng*, void*);
float onselvl_avoid_obstacle(stComOpMng*, void*);
int init_avoid_obstacle(stComOpMng*, stOpData*, void*);
void op_avoid_obstacle(stComOpMng*, void*);
int init_follow_marker(stComOpMng*, stOpData*, void*);
float noselvl_follow_marker(stComOpMng*, void*);
float onselvl_follow_marker(stComOpMng*, void*);
int si_follow_marker(stComOpMng*, stOpData*, void*);
void op_follow_marker(stComOpMng*, void*);
float noselvl_follow_player(stComOpMng*, void*);
float onselvl_follow_player(stComOpMng*, void*);
void op_follow_player(stComOpMng*, void*);
float onselvl_escape_view(stComOpMng*, void*);
void op_escape_view(stComOpMng*, void*);
float noselvl_vsene_move_route(stComOpMng*, void*);
float onselvl_vsene_move_route(stComOpMng*, void*);
void op_vsene_move_route(stComOpMng*, void*);
float noselvl_seek_route(stComOpMng*, void*);
float onselvl_seek_route(stComOpMng*, void*);
void op_seek_route(stComOpMng*, void*);

// ---- weapon handlers ----
constexpr int COM_WEP_CLASSES = 11;
// Class installers by handler class: 1 installed, 0 none.
using ComWepInstallFn = int(stComWepMng* mng);
extern ComWepInstallFn* const s_wepmngFunc[COM_WEP_CLASSES];
int COM_InitWeapon(stComWepMng* mng, stComWepData* rec, _weapon_st* wep, int arm);
// The handler class a record of class 0 gets from its weapon.
int COM_WeaponClass(const _weapon_st* wep);
// Work area of the missile handler.
struct ComMissileWork {
  int16_t largest;
  int16_t previous;
  int16_t wanted;
  int16_t current;
  uint8_t lock_needed;
};
