// Target lists of the computer pilots and the damage events of the sortie: every slot keeps a
// scored list of candidates; every hit is queued as an event and once per frame the events raise
// the scores of whoever hit or was hit around each pilot.
#pragma once
#include <cstdint>

#include "runtime/plat/gptr.h"
#include "src/com/comslot.h"

struct StModel;
struct RkPlayerSt;

// One candidate (16 bytes, region 1, never freed); scores are kept x100.
struct stComTgNode {
  gptr<StModel> model;
  gptr<stComTgNode> next;
  uint16_t score;
  uint16_t base;
  uint16_t min;
  uint16_t max;
};
static_assert(sizeof(stComTgNode) == 16);

// Offsets of the 16-bit values of the parameter block.
enum : int {
  COMTG_USER_BONUS = 4,
  COMTG_W_RANGE = 6,
  COMTG_W_NEAR = 8,
  COMTG_W_BEARING = 10,
  COMTG_W_GOOD_AP = 12,
  COMTG_W_POOR_AP = 14,
  COMTG_SPREAD = 16,
  COMTG_DECAY = 18,
  COMTG_HIT_ME = 20,
  COMTG_HIT_MATE = 22,
  COMTG_I_HIT = 24,
  COMTG_MATE_HITS = 26,
};
constexpr int COMTG_NODES_MAX = 64;
constexpr int COMTG_DECAY_PERIOD = 60;

// Ids of the damage report: bits 28..31 the kind (3 an enemy, else a mech), 0..27 the index.
constexpr uint32_t COM_ID_ENEMY = 3u << 28;
constexpr uint32_t COM_ID_INDEX = 0x0FFFFFFFu;

struct stComDmgEvent {
  int32_t attacker;
  int32_t victim;
  gptr<StModel> attacker_model;
  gptr<StModel> victim_model;
  int32_t damage;
  uint8_t attacker_kind;
  uint8_t victim_kind;
  uint8_t zero[10];
};
static_assert(sizeof(stComDmgEvent) == 32);
constexpr int COM_DMG_EVENTS = 32;
constexpr int COM_DMG_BUFFER = 1024;

struct stComtgEvMng {
  int8_t count;
  gptr<stComDmgEvent> buf;
};
extern stComtgEvMng s_ComtgEvMng;

// Com_Init_Tgmanage, Com_Tg_AddHlAll and Com_Tg_GetTarget are declared with the slots.
// 1, or -1 for a null model, a full list or no memory.
int Com_Tg_AddHl(stComInfo* com, StModel* model, int base, int min, int max);
// 1 after unlinking the first node of model, -1 when it is not listed.
int Com_Tg_DelHl(stComTgMng* tg, StModel* model);
void Com_ChangeCFlag(RkPlayerSt* mech, int team);
void _tg_general_init(stComInfo* com);
void _tg_general_proc(stComInfo* com);
// The node of the model named by hit's first word gets the hit bonus.
void _tg_general_hit(stComTgMng* tg, const void* hit);
// The new count; -1 when the queue is full, -2 without a buffer.
int Com_Dmg_AddEvent(const stComDmgEvent* ev);
// Sortie start: an empty queue and its buffer. Once per frame: the queue spread over the lists.
void Com_Dmg_Init();
void Com_Dmg_Proc();
void DF_ComDamage(uint32_t victim, uint32_t attacker, int damage);
// The event manager back to its start (tests).
void Com_Dmg_Reset();
