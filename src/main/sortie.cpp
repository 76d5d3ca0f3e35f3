/*
 * Carries one battle from the menus' request to the result they read back. Sortie_Init publishes
 * pointers into s_sortie, Sortie_BeginStage fills that record from g_nextstage, and the setters
 * note the battle's outcome in its input part. Sortie_EndStage then settles the outcome and fills
 * g_nextmenu. When MyI.resultChoice is set, the start keeps the old record and the end skips the
 * settlement.
 */
#include "src/main/sortie.h"

#include <cstring>

#include "src/lib/file.h"
#include "src/lib/pad.h"
#include "src/main/gamedata.h"
#include "src/main/myinfo.h"
#include "src/rk/combat.h"
#include "src/snd/snd.h"

StNextStage g_nextstage;
StSortie s_sortie;
StSortiePointers g_sortie;
StNextMenu g_nextmenu;
uint8_t s_miTable[MISSION_TABLE_BYTES];

namespace {
constexpr int MISSION_TABLE_FILE = 57;
constexpr uint32_t MISSION_TABLE_BUFFER = 10240;
constexpr int DEFAULT_SORTIE_VOLUME = 127;
constexpr int PART_KIND_OPTIONAL = 16;
constexpr int OPTIONAL_PART_BITS = 31;

bool slot_ok(int slot) { return slot >= 0 && slot < SORTIE_SLOTS; }
bool arena_type(uint8_t type) { return type == SORTIE_ARENA || type == SORTIE_ARENA3; }
// Types whose end touches credits, used parts and the follow-up: mission and both arena types.
bool settled_type(uint8_t type) { return type == SORTIE_MISSION || arena_type(type); }
// Only the high byte counts: 0x0100 turns the settlement off, 0x00FF does not.
bool no_settlement() { return (s_sortie.result >> 8) != 0; }

// The part kind of each assembly slot word: words 0-13 are kinds 0-13, word 14 kind 12 and
// word 15 kind 13.
constexpr int kAssemblySlotKind[ASSEMBLY_PART_SLOTS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 12, 13};

// Player 1's parts of a settled sortie are marked used. An assembly loaded from a card may hold
// any id: those beyond the parts table are left alone.
void mark_parts_used(const StAssemblyInfo* a) {
  if (!a) return;
  // The index gives the kind and the word gives the part id, so words 12 and 14 both mark parts of
  // kind 12. A zero word is an empty slot.
  for (int w = 0; w < ASSEMBLY_PART_SLOTS; ++w)
    if (a->parts[w] != 0) PlayerInfo_SetPartsUsed(0, kAssemblySlotKind[w], a->parts[w], 1);
  // Bit b stands for optional part b + 1: bit 0 is part 1 and bit 30 is part 31. Bit 31 is not
  // looked at.
  for (int b = 0; b < OPTIONAL_PART_BITS; ++b)
    if (a->optionalParts & (1u << b)) PlayerInfo_SetPartsUsed(0, PART_KIND_OPTIONAL, b + 1, 1);
}

void copy_request() {
  const StNextStage& r = g_nextstage;
  StSortie& s = s_sortie;
  s.stage = r.stage;
  for (uint8_t& f : s.flag) f = uint8_t(r.flag);
  s.subStage = r.subStage;
  s.type = r.type;
  s.variant = r.variant;
  s.mode = r.mode;
  s.menuReturn = r.menuReturn;
  s.opponent = r.opponent;
  for (int k = 0; k < SORTIE_SLOTS; ++k) {
    // A zero slot byte falls back to the slot's own number counted from 1, so an empty entry in
    // slot 2 becomes 3.
    s.slot[k].entry = r.slot[k] ? r.slot[k] : uint8_t(k + 1);
    s.slot[k].priceFactor = r.slotWord[k];
  }
  s.slot[0].word = Game_GetMoney(0);
  // The request holds a percentage: 150 becomes 1.5.
  s.rate = float(r.rate) / 100.0f;
  s.result = r.result;
  s.split = r.split;
  s.ctrl.menuByte = 0;
  StResultInput& in = s.input;
  in.thresholds = r.thresholds;
  in.rewards = r.rewards;
  std::memcpy(in.extra, r.extra, sizeof in.extra);
  in.noCost = r.noCost;
  in.paySuccess = r.paySuccess;
  in.payOther = r.payOther;
}
}  // namespace

int Sortie_Init() {
  // Clears just the first 16 bytes, stage through mode. Sortie_BeginStage clears the whole record
  // for each new sortie.
  std::memset(static_cast<void*>(&s_sortie), 0, 16);
  g_sortie.sortie = &s_sortie;
  g_sortie.ctrl = &s_sortie.ctrl;
  g_sortie.result = &s_sortie.missionResult;
  g_sortie.input = &s_sortie.input;
  return 1;
}

void Sortie_BeginStage() {
  if (MyI.resultChoice) {
    // The same sortie again, or its replay: the record stays as it was.
    s_sortie.input.time = 0;
  } else {
    // Must come before the lines below, which fill the cleared record. The pointers in g_sortie
    // stay valid because the record itself does not move.
    std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
    s_sortie.ctrl.pauseAllowed = 1;
    for (int k = 0; k < SORTIE_SLOTS; ++k) {
      // These point into g_nextstage and are not copies, so a later change to the request's
      // assemblies or options shows through the sortie record.
      s_sortie.assembly[k] = &g_nextstage.assembly[k];
      s_sortie.rkOpt[k] = reinterpret_cast<RkOpt*>(g_nextstage.rkOpt[k]);
    }
    g_nextstage.flagCopy[0] = g_nextstage.flagCopy[1] = g_nextstage.flag;
    copy_request();
    CombatRecord_Init();
    CombatRecord_OnSortie();
    Game_AddMissionSortieCount(0);
  }
  // Volume 0 in the request means the default of 127. This and the pad split are applied to
  // repeated sorties too.
  SndManage_SetSortieVolume(g_nextstage.volume ? g_nextstage.volume : DEFAULT_SORTIE_VOLUME);
  Pad_SetSplit(g_nextstage.split);
}

void Sortie_EndStage() {
  MyI.replayMode = 0;
  StSortie& s = s_sortie;
  // A repeat or replay skips all of this, so credits, used parts and combat records are not
  // changed a second time. g_nextmenu is still filled below from the kept result.
  if (!MyI.resultChoice) {
    const int cleared = s.ctrl.cleared;
    MissRes_Settle(&s.missionResult, &s.input, arena_type(s.type), cleared);
    const bool paid = cleared ? false : s.input.result != 0;
    if (s.type == SORTIE_MISSION) {
      Game_ResultMission();
      if (!no_settlement() && s.missionResult.rank >= Game_GetMissionClearRank()) Game_SetMissionClearRank();
    }
    Game_Sitmp_ResultMission(0, cleared);
    if (settled_type(s.type)) {
      // Credits are written back only on disc type 1. They are left alone when the sortie was not
      // cleared, input.result is non-zero and settlement is on.
      if (Rk_GetDiscType() == 1 && !(paid && !no_settlement())) Game_SetMoney(0, s.missionResult.creditsAfter);
      mark_parts_used(s.assembly[0]);
    }
    if (s.type == SORTIE_ARENA) {
      // Slot 0 winning counts as a win and another slot as a loss; NO_WINNER records neither. A
      // mission records a win when cleared but no loss otherwise.
      if (s.missionResult.winner == 0)
        CombatRecord_OnWin(1);
      else if (s.missionResult.winner != NO_WINNER)
        CombatRecord_OnWin(0);
    } else if (s.type == SORTIE_MISSION && cleared) {
      CombatRecord_OnWin(1);
    }
    CombatRecord_Save();
    if (settled_type(s.type)) {
      // No settlement takes precedence over a requested stage change.
      if (no_settlement())
        MyI.followUp = 2;  // back to the menu
      else if (s.missionResult.changeStage != 0)
        MyI.followUp = 1;
    }
  }
  std::memset(static_cast<void*>(&g_nextmenu), 0, sizeof g_nextmenu);
  g_nextmenu.menuReturn = s.menuReturn;
  g_nextmenu.movieSelect = s.ctrl.menuByte;
  g_nextmenu.result = s.missionResult;
}

int32_t Sortie_GetCombatTime() { return CombatRecord_GetRecord()[COMBAT_RECORD_TIME_WORD]; }

void Sortie_SetEscapeSortie(int f) { s_sortie.input.escaped = f != 0; }
void Sortie_SetVsTimeOver(int f) { s_sortie.input.timeOver = f != 0; }

void Sortie_SetVsWinner(int slot, int won, int lost) {
  if (!slot_ok(slot)) return;
  uint8_t& v = s_sortie.input.vsResult[slot];
  // Replaces the two result bits and keeps the other six.
  v = uint8_t((v & ~(VS_WON | VS_LOST)) | (won ? VS_WON : 0) | (lost ? VS_LOST : 0));
}

StAssemblyInfo* Sortie_GetRkAssembly(int slot) { return slot_ok(slot) ? s_sortie.assembly[slot].get() : nullptr; }
StAssemblyInfo* Sortie_GetRkAssemblyForInitializer(int slot) { return Sortie_GetRkAssembly(slot); }
RkOpt* Sortie_GetRkOption(int slot) { return slot_ok(slot) ? s_sortie.rkOpt[slot].get() : nullptr; }
RkOpt* Sortie_GetRkOptionForInitializer(int slot) { return Sortie_GetRkOption(slot); }

int Miss_Init() {
  alignas(64) static uint8_t buffer[MISSION_TABLE_BUFFER];
  std::memset(buffer, 0, sizeof buffer);
  // A missing, oversized or short file leaves the table as it was.
  if (!File_ReadFit(MISSION_TABLE_FILE, buffer, sizeof buffer, 1) || !File_GetResult()) return 0;
  // The buffer was zeroed, so without this check a short file would pass as a table ending in
  // zeros.
  if (File_GetRealSize(MISSION_TABLE_FILE) < MISSION_TABLE_BYTES) return 0;
  std::memcpy(s_miTable, buffer, sizeof s_miTable);
  // The training records are reset only once a new table is in place.
  TrainingRecordReset();
  TrainingTrendInit();
  return 1;
}
