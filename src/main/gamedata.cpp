/*
 * Holds the per-player game records and the functions through which other code reads and changes
 * them: money, options, key maps and clear counts. Most go through player(), which gives null for
 * a number out of range, so a bad player number reads as 0 or changes nothing. Awards are queued
 * in a record's slots during a mission and turned into garage parts by Game_Sitmp_ResultMission.
 * Two resets rebuild everything for a new game, one from nothing and one that keeps player 1's
 * name, settings and player info.
 */
#include "src/main/gamedata.h"

#include <cstring>

#include "src/main/myinfo.h"
#include "src/main/npctab.h"
#include "src/main/playerinfo.h"
#include "src/main/sortie.h"
#include "src/menu/emb.h"
#include "src/snd/snd.h"

StGameData g_gamedata[GAME_PLAYERS];
StAiRkData gAiRkData;
StMyInfo MyI;
int s_disctype = 1;

int MyI_IsSeOff() { return MyI.seOff; }

namespace {
constexpr int VOLUME_MAX = 127;
constexpr uint16_t CLEAR_COUNT_MAX = 0x7FFF;
constexpr int MASTER_VOLUME_FULL = 0x3FFF;
// What a new game keeps of player 1 beside the name: the options, the key configuration and what
// follows them.
constexpr size_t KEPT_OPTION_BYTES = 128;

// Set 0, then set 1.
constexpr uint8_t kDefaultKeys[2][KEY_ACTIONS] = {
    {255, 255, 255, 255, 4, 5, 13, 0, 1, 8, 9, 14, 15, 16, 255, 7, 6, 12, 10, 11, 2, 3},
    {0, 1, 2, 3, 8, 10, 13, 255, 255, 255, 255, 6, 5, 7, 4, 9, 11, 12, 255, 255, 255, 255},
};

StGameData* player(int n) { return n >= 0 && n < GAME_PLAYERS ? &g_gamedata[n] : nullptr; }

int clamp_volume(int v) { return v < 0 ? 0 : v > VOLUME_MAX ? VOLUME_MAX : v; }

// The key set: -1 is the set in use; a set in use other than 0 or 1 (a save can hold any byte)
// is none (-1).
int key_set(const StKeyConfig* cfg, int set) {
  if (set == -1) set = cfg->setInUse;
  return set == 0 || set == 1 ? set : -1;
}

// The bytes of a record from the option bytes on.
uint8_t* from_options(StGameData& g) { return reinterpret_cast<uint8_t*>(&g) + offsetof(StGameData, option); }

// Gives the first free slot, or null when the player number is out of range or all slots are
// taken; the push functions then return 0 and the award is dropped.
StAwardSlot* free_award(int n) {
  StGameData* g = player(n);
  if (!g) return nullptr;
  for (StAwardSlot& s : g->award)
    if (s.kind == AWARD_FREE) return &s;
  return nullptr;
}

// The part kinds an award of a part category goes to (10 gives two kinds); returns the count.
int award_kinds(int category, int kinds[2]) {
  if (category >= 0 && category <= 9) {
    kinds[0] = category;
    return 1;
  }
  switch (category) {
    case 10: kinds[0] = 10; kinds[1] = 11; return 2;
    case 11: kinds[0] = 12; return 1;
    case 12: kinds[0] = 13; return 1;
    case 13: kinds[0] = 16; return 1;
    default: return 0;
  }
}

// The parts of a new game common to every player record. The 6 x 5 table lives only in the
// first record: the game writes it there on every pass.
void init_progress(StGameData& g) {
  for (int row = 0; row < 6; ++row)
    for (int e = 0; e < 5; ++e) g_gamedata[0].table[row][e].cleared = row < 3 && e < 3 ? 1 : 0;
  std::memset(g.unlockMask, 0, sizeof g.unlockMask);
  g.unlockMask[0] = 4;  // class 102 unlocked
  g.arenaRank = 102;
  g.passcodeSeed = -1;
}
}  // namespace

char* Game_GetName(int n) {
  // Another player's name reads as all zeros; what a caller writes there goes nowhere.
  static char none[GAME_NAME_BYTES];
  if (StGameData* g = player(n)) return g->name;
  std::memset(none, 0, sizeof none);
  return none;
}
int32_t Game_GetMoney(int n) { return player(n) ? player(n)->credits : 0; }
void Game_SetMoney(int n, int32_t v) {
  if (StGameData* g = player(n)) g->credits = v;
}
int Game_GetClearCount(int n) { return player(n) ? player(n)->clearCount : 0; }
void Game_IncClearCount(int n) {
  // Stops at 0x7FFF and does not wrap, so a game cleared many times cannot look like one never
  // cleared. The mission sortie count below does wrap, from 65535 to 0.
  if (StGameData* g = player(n); g && g->clearCount != CLEAR_COUNT_MAX) ++g->clearCount;
}
void Game_AddMissionSortieCount(int n) {
  if (StGameData* g = player(n)) g->missionSortieCount = uint16_t(g->missionSortieCount + 1);
}
int Game_IsStopoverSave(int n) { return player(n) && player(n)->stopover ? 1 : 0; }
int Game_IsEnableCockpitView(int n) { return player(n) ? player(n)->cockpitView : 0; }

int Game_GetOptionValue(int n, int k) {
  return player(n) && k >= 0 && k < GAME_OPTION_BYTES ? player(n)->option[k] : 0;
}
void Game_SetOptionValue(int n, int k, int v) {
  if (StGameData* g = player(n); g && k >= 0 && k < GAME_OPTION_BYTES) g->option[k] = uint8_t(v);
}

void Game_SetBgmVolume(int n, int v) {
  // Clamped first so that the stored option and the sound driver get the same value: 200 becomes
  // 127 and -5 becomes 0. The driver is set even when the player number is out of range.
  v = clamp_volume(v);
  Game_SetOptionValue(n, OPT_BGM_VOLUME, v);
  DF_SND_SetBGMVolume(v);
}

void Game_SetSeVolume(int n, int v) {
  v = clamp_volume(v);
  Game_SetOptionValue(n, OPT_SE_VOLUME, v);
  DF_SND_SetSEVolume(v);
}

void Game_SetDefaultKeyConfig(StKeyConfig* cfg) {
  cfg->setInUse = 1;
  std::memcpy(cfg->map, kDefaultKeys, sizeof cfg->map);
}

void Game_SetKeyDefault(int n) {
  if (StGameData* g = player(n)) Game_SetDefaultKeyConfig(&g->keyConfig);
}

// Loads the same two maps as Game_SetKeyDefault but leaves set 0 in use where that one leaves set
// 1.
void Game_SetKeyDefaultAnalog(int n) {
  if (StGameData* g = player(n)) {
    Game_SetDefaultKeyConfig(&g->keyConfig);
    g->keyConfig.setInUse = 0;
  }
}

void Game_SetConfigKeyIdAct(StKeyConfig* cfg, int set, int key, int action) {
  set = key_set(cfg, set);
  // Only the action is range-checked; the key is cut to a byte, so -1 is stored as 255. Nothing
  // removes the key from another action that already has it.
  if (set >= 0 && action >= 0 && action < KEY_ACTIONS) cfg->map[set][action] = uint8_t(key);
}

int Game_GetConfigKeyIdAct(const StKeyConfig* cfg, int set, int key) {
  set = key_set(cfg, set);
  if (set < 0) return -1;
  // When several actions share the key, the lowest action number is returned.
  for (int action = 0; action < KEY_ACTIONS; ++action)
    if (int8_t(cfg->map[set][action]) == key) return action;
  return -1;
}

uint32_t Game_GetRavenPointEx(const StGameData* record) { return record->rankingPoints; }

int Game_Sitmp_PushSecretParts(int n, int category, int id, int extra, int needsClear, int keep) {
  StAwardSlot* s = free_award(n);
  if (!s) return 0;
  *s = {};
  s->kind = AWARD_SECRET_PARTS;
  s->detail = uint8_t(extra);
  s->category = uint8_t(category);
  s->id = uint8_t(id);
  // With a nonzero keep the settle flag stays off, and Game_Sitmp_ResultMission then passes the
  // slot over and leaves it filled.
  s->flags = uint8_t((needsClear ? AWARD_NEEDS_CLEAR : 0) | (keep == 0 ? AWARD_SETTLE : 0));
  s->discType = uint8_t(s_disctype);
  return 1;
}

int Game_Sitmp_PushDefeatEnemy(int n, int enemy) {
  StAwardSlot* s = free_award(n);
  if (!s) return 0;
  *s = {};
  // Category and id stay 0 here. Category 0 is a valid part kind, but the id test at settlement
  // keeps it from granting a part.
  s->kind = AWARD_DEFEAT_ENEMY;
  s->detail = uint8_t(enemy);
  s->flags = AWARD_NEEDS_CLEAR | AWARD_SETTLE;
  return 1;
}

void Game_Sitmp_ResultMission(int n, int cleared) {
  StGameData* g = player(n);
  if (!g) return;
  for (StAwardSlot& s : g->award) {
    if (s.kind == AWARD_FREE || !(s.flags & AWARD_SETTLE)) continue;
    // A cleared mission settles each flagged slot; a failed one grants only secret parts pushed
    // without the needs-clear flag.
    if (cleared || (s.kind == AWARD_SECRET_PARTS && !(s.flags & AWARD_NEEDS_CLEAR))) {
      int kinds[2];
      const int count = award_kinds(s.category, kinds);
      for (int i = 0; i < count; ++i)
        if (s.id != 0) PlayerInfo_SetExistPartsGarage(n, kinds[i], s.id, 1);
    }
    // The slot is emptied whether or not it granted anything, so an award missed in a failed
    // mission does not carry over to the next.
    s = {};
  }
}

int Game_IsAchievement(int, int) { return 0; }
int Game_ResultMission() { return 0; }
int Game_ResultArena() { return 0; }
int Game_ResultExArena() { return 0; }
int Game_AddExArenaSortieCount() { return 0; }
int Game_SetMissionClearRank() { return 0; }
int Game_GetMissionClearRank() { return 0; }

void Game_InitAllData() {
  std::memset(&MyI, 0, sizeof MyI);
  PlayerInfo_Init();
  DF_EMB_Init(EmblemTM2[0], EmblemSTM2[0]);
  DF_EMB_Init(EmblemTM2[1], EmblemSTM2[1]);
  // Comes before the loop because the loop writes only some fields; the name, the award slots and
  // the option bytes after the first eight rely on this zeroing.
  std::memset(g_gamedata, 0, sizeof g_gamedata);
  for (int n = 0; n < GAME_PLAYERS; ++n) {
    StGameData& g = g_gamedata[n];
    static constexpr uint8_t options[8] = {VOLUME_MAX, VOLUME_MAX, 0, 1, 0, 1, VOLUME_MAX, 0};
    std::memcpy(g.option, options, sizeof options);
    DF_SND_SetBGMVolume(VOLUME_MAX);
    DF_SND_SetSEVolume(VOLUME_MAX);
    Game_SetKeyDefault(n);
    g.credits = 0;
    init_progress(g);
  }
  DF_SND_SetMVolume(MASTER_VOLUME_FULL);
  Sortie_Init();
  DF_NPCTAB_Reset();
}

void Game_InitAllDataWOparts() {
  std::memset(&MyI, 0, sizeof MyI);
  static StPlayerInfo copy;  // 18 KB: kept off the stack
  // Has to run before PlayerInfo_Init, which would otherwise reset the data this reset is meant to
  // keep. The copy is loaded back near the end.
  PlayerInfo_Save(0, &copy);
  PlayerInfo_Init();
  DF_EMB_MakeTm2Header(EmblemTM2[0], 0, 0x2100, 0x3D5C);
  DF_EMB_MakeSmallEmblem(EmblemSTM2[0], EmblemTM2[0]);
  DF_EMB_Init(EmblemTM2[1], EmblemSTM2[1]);

  StGameData& first = g_gamedata[0];
  char name[GAME_NAME_BYTES];
  uint8_t kept[KEPT_OPTION_BYTES];
  // What is kept goes into locals here because the memset below wipes all records, player 1's
  // included.
  std::memcpy(name, first.name, sizeof name);
  std::memcpy(kept, from_options(first), sizeof kept);
  const uint32_t cockpitWord = first.cockpitWord;
  const int8_t cockpitColor = first.cockpitColor;
  std::memset(g_gamedata, 0, sizeof g_gamedata);

  // The kept bytes begin at option[0], so the option indices work on them directly.
  DF_SND_SetBGMVolume(kept[OPT_BGM_VOLUME]);
  DF_SND_SetSEVolume(kept[OPT_SE_VOLUME]);
  for (StGameData& g : g_gamedata) init_progress(g);

  // Restored after init_progress, so the kept values are the last written to the record.
  std::memcpy(first.name, name, sizeof name);
  std::memcpy(from_options(first), kept, sizeof kept);
  first.cockpitWord = cockpitWord;
  first.cockpitColor = cockpitColor;
  DF_SND_SetMVolume(MASTER_VOLUME_FULL);
  Sortie_Init();
  PlayerInfo_Load(0, &copy);
  DF_NPCTAB_Reset();
}

// Game_Sitmp_PushSecretParts stamps this type into each award, so it should be set before any are
// pushed; boot does so from the disc information.
void Rk_SetDiscType(int t) { s_disctype = t; }
int Rk_GetDiscType() { return s_disctype; }

// Returns the caller's own pointer and makes no copy, so the result lives only as long as the
// argument.
const char* Env_ConvertPath(const char* path) { return path; }
const char* Env_ConvertIrxPath(const char* path) { return path; }
