// Enemy squads: squad records read from the squad file, members bound at stage-event set-up, the
// per-frame leash, pattern and shot-budget pass, and the formation think of members.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/enemy/eneop.h"

struct StModel;
struct EnemySt;

constexpr int ENESQ_IDS = 128, ENESQ_DATA = 16, ENESQ_LIST = 32, ENESQ_MEMBERS = 8, ENESQ_PATTERNS = 3;
constexpr int ENESQ_RULES = 8, ENESQ_THINK_KIND = 127;

// Squad flags (data byte 0).
constexpr uint8_t ENESQ_F_SHARE_TARGET = 1u << 1, ENESQ_F_FOLLOW_FIRE = 1u << 2, ENESQ_F_REASSIGN = 1u << 3;
constexpr uint8_t ENESQ_F_BUDGET = 1u << 4, ENESQ_F_OWN_LOGIC = 1u << 5;
constexpr uint32_t ENESQ_ACTIVE = 1u << 0, ENESQ_IN_FORMATION = 1u << 0;

// Views of one 1536-byte squad record (little-endian, read field by field).
struct EneSqMemberView {
  uint16_t logic_id;
  uint32_t weights_in, weights_out;
};
struct EneSqRuleView {
  uint8_t measure, compare;
  float weight;
  int32_t ivalue;
  float fvalue;
};
struct EneSqSlotView {
  float height, distance, angle, leash;
};
struct EneSqPatternView {
  int32_t anchor;
  float tol_v, tol_h;
  uint16_t hold;
};
uint8_t enesq_flags(const uint8_t* data);
uint16_t enesq_budget_window(const uint8_t* data);
uint16_t enesq_budget_allowance(const uint8_t* data);
EneSqMemberView enesq_member(const uint8_t* data, int m);
EneSqRuleView enesq_rule(const uint8_t* data, int pattern, int rule);
EneSqPatternView enesq_pattern(const uint8_t* data, int pattern);
EneSqSlotView enesq_slot(const uint8_t* data, int pattern, int slot);

struct EnemySqMembSt {
  uint32_t flags;
  gptr<EnemySt> enemy;
  uint8_t slot;
  uint32_t fire_frame;
};
static_assert(sizeof(EnemySqMembSt) == 16);

struct EnemySqSt {
  uint8_t number;
  uint8_t members;
  uint8_t controlled;
  uint8_t pattern;
  uint32_t flags;
  uint16_t leader_pad;
  uint16_t pattern_frames;
  uint16_t budget_shots;
  uint16_t budget_frames;
  gptr<EnemySqMembSt> member[ENESQ_MEMBERS];
  gptr<uint8_t> data;
};
static_assert(sizeof(EnemySqSt) == 52);

struct EneSqMngSt {
  int32_t count;
  gptr<int16_t> list;
  gptr<EnemySqSt> squad[ENESQ_LIST];
};
extern int8_t s_EneSqID2SqDataID[ENESQ_IDS];
extern gptr<uint8_t> s_pEneSqData[ENESQ_DATA];
extern EneSqMngSt s_EneSqMng;

// The squad operation table: rows laid out like the operation table's, then two values and a weight.
struct EneSqOpTabSt {
  EneOpTabSt row;
  uint16_t values[2];
  float weight;
};
extern const EneSqOpTabSt opTab[2];

void EneSq_BuildSquad(void* list);
void EneSq_Proc();
void EneSq_Think(EnemySt* enemy, StModel* model);
int EneSq_IsSquadCtrlNum(EnemySqSt* squad);
void EneSq_SquadDestroy(EnemySqSt* squad);
void enesq_set_logic(EnemySqSt* squad, EnemySqMembSt* member, int m, int logic_id);
float __EnevlTraceForm(EnemySt* enemy, EneInfoSt* info);
void __EneopTraceForm(EnemySt* enemy, EneInfoSt* info);

// ---- the steps the entry points are made of ----
// Build steps 1 and 2: the tables emptied, the squad file read, each listed id's record copied
// once. The number of records loaded.
int enesq_load(const int16_t* list);
// Build step 3: a squad for each listed id that is loaded.
void enesq_make_squads(const int16_t* list);
// Build step 4: every enemy with a squad number joins that squad.
void enesq_add_members();
// The logic state drawn from member m's weights (in or out of formation by its flag).
int enesq_logic_state(const EnemySqSt* squad, const EnemySqMembSt* member, int m);
// The leash pass: flips the in-formation bit of each member crossing its leash radius and writes
// the crossing members (by number) and the logic ids they are to get; returns their count.
int enesq_leash(EnemySqSt* squad, int* crossed, int* logic_ids);
// The pattern choice with controlled members counted; the winner (pattern and frames are set).
int enesq_choose_pattern(EnemySqSt* squad);
// Formation slots of the pattern handed to the nearest members.
void enesq_reassign_slots(EnemySqSt* squad);
// The point of formation slot `slot` of `pattern` (w from the anchor); false without an anchor.
bool enesq_slot_point(const EnemySqSt* squad, int pattern, int slot, float* out);
// Think steps 6 and 7 on the member's pad: the leader's cannon and staggered fire, the budget.
void enesq_follow_fire(EnemySqSt* squad, EnemySqMembSt* member);
void enesq_spend_budget(EnemySqSt* squad, EnemySt* enemy);
// Per-frame budget window.
void enesq_budget_frame(EnemySqSt* squad);
// The squad module back to its start (tests).
void EneSq_Reset();
