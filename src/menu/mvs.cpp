/*
 * Turns the versus form into the next sortie request: stage, time limit, sides, mech assemblies
 * and computer pilots. The form and four mech records are shared globals, with human slots first
 * and COM slots after them. For a random stage, the leader's draw has to supply the seed and stage
 * before the form is completed, which then redraws from the seed or takes the stored stage. The
 * remaining functions work out a slot's order on a console, who may act on it and its place among
 * the teams.
 */
#include "src/menu/mvs.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "lib/libc/libc.h"
#include "lib/sdk/gs.h"
#include "src/main/gamedata.h"
#include "src/main/myopt.h"
#include "src/main/npctab.h"
#include "src/main/sortie.h"
#include "src/menu/emb.h"
#include "src/menu/mpart.h"

StPlayInfo play_info;
StVsRkInfo vs_rk_info[4];

const uint8_t mvss_map_id[24] = {1, 2, 4, 5, 6, 12, 13, 14, 15, 16, 63, 64, 66, 68, 69, 72, 73, 74, 75, 76, 77, 78, 79, 0};
const uint8_t mvsg_map_id[24] = {1, 2, 4, 5, 6, 12, 13, 14, 15, 16, 63, 64, 66, 68, 69, 72, 73, 74, 75, 76, 77, 78, 79, 0};
const uint8_t mvs_map_id_2div[32] = {31, 32, 34, 35, 36, 42, 43, 44, 45, 46, 83, 84, 86, 88, 89, 92,
                                     93, 94, 95, 96, 97, 98, 99, 0,  0,  0,  0,  0,  0,  0,  0,  0};
const uint8_t mvs_noc_id[7] = {1, 2, 4, 6, 72, 79, 0};
// Holds choice indexes, not stage numbers. The choices left out, 0, 1, 2, 4, 15 and 22, are those
// whose stages 1, 2, 4, 6, 72 and 79 stand in mvs_noc_id.
const uint8_t mvs_rand_map_id[17] = {3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21};
const uint8_t s_aMapTable[10] = {74, 5, 162, 63, 73, 160, 161, 12, 16, 78};
const uint8_t s_aRankLimit[8] = {102, 101, 100, 16, 11, 6, 2, 1};

namespace {
constexpr int SLOTS = 4;
constexpr int LEGS = 3;  // part position and part kind of the legs
constexpr int BOOSTER = 4;

// The form's counts kept inside the four slots whatever the form holds.
int humans() { return std::clamp<int>(play_info.players, 0, SLOTS); }
// Humans take their slots first: with 3 players and 2 COMs requested, one COM remains.
int coms() { return std::clamp<int>(play_info.coms, 0, SLOTS - humans()); }
bool computer_flag(int slot) { return play_info.slotFlags[slot] & MVS_SLOT_COMPUTER; }
bool in_slots(int x) { return x >= 0 && x < SLOTS; }
// Teams of two slots agree (a slot outside the form never agrees).
bool same_team(int a, int b) {
  return in_slots(a) && in_slots(b) &&
         (play_info.slotByte[a] & MVS_TEAM_MASK) == (play_info.slotByte[b] & MVS_TEAM_MASK);
}

bool no_com_stage(int stage) { return std::find(std::begin(mvs_noc_id), std::end(mvs_noc_id), stage) != std::end(mvs_noc_id); }

// A stage choice inside the stage table; any other selects the first stage.
int stage_index(int m) { return m >= 0 && m < int(sizeof mvss_map_id) ? m : 0; }
}  // namespace

int DF_MVS_SetVSForm() {
  StPlayInfo& f = play_info;
  const int p = humans();
  const int c = coms();
  int flagged = 0, others = 0;
  for (int k = 0; k < p; ++k) flagged += computer_flag(k) ? 1 : 0;
  for (int j = 0; j < c; ++j) others += f.comPilot[j] >= 100 ? 1 : 0;
  f.humanComs = uint8_t(flagged);
  f.otherRecordComs = uint8_t(others);

  if (p + c > 0) {
    int h = 0, j = 0;
    for (int k = 0; k < p + c; ++k) {
      if (k < p) {
        if (!computer_flag(k)) f.packedSlot[h++] = f.slotByte[k];
      } else if (f.comPilot[k - p] <= 99) {
        // COMs are packed behind the humans that are not computer-controlled. With two players,
        // slot 0 flagged, and one COM with pilot 7, slot 1 goes to packed place 0 and the COM to 2
        // - 1 + 0 = 1.
        const int at = p - flagged + j++;
        if (in_slots(at)) f.packedSlot[at] = f.slotByte[k];
      }
    }
  }

  DF_NPCTAB_Reset();
  for (int j = 0; j < c; ++j) {
    const int pilot = f.comPilot[j];
    DF_NPCTAB_Add(pilot >= 1 && pilot <= 99 ? pilot : MVS_DEFAULT_PILOT, 4, 0, 0);
  }

  // One minute counts 3600, so 3 minutes give 10800; -1 means no limit.
  g_nextstage.timeLimit = f.minutes == MVS_TIME_NO_LIMIT ? -1 : f.minutes * 3600;

  int m = f.stageChoice;
  if (m == MVS_STAGE_RANDOM) {
    if (c > 0 || flagged > 0) {
      // Every console holds the same seed, so every console draws the same stage.
      ps2_srand(f.seed);
      for (;;) {
        const int candidate = mvs_rand_map_id[ps2_rand() % 17];
        f.stage = uint8_t(candidate);
        if (!no_com_stage(mvss_map_id[candidate])) break;
      }
    }
    m = f.stage;
  }
  m = stage_index(m);
  g_nextstage.stage = mvss_map_id[m];
  g_nextstage.flag = g_nextstage.flagCopy[0] = g_nextstage.flagCopy[1] = 1;
  // Both tables share the choice index: choice 10 is stage 63, or 83 with a split screen.
  if (f.split == 1) g_nextstage.stage = mvs_map_id_2div[m];
  g_nextstage.split = f.split == 1 ? 1 : 0;
  f.state = 1;
  return 1;
}

void DF_MVS_LeaderDrawStage(int frameCounter, int fromSetup) {
  StPlayInfo& f = play_info;
  if (f.stageChoice == MVS_STAGE_RANDOM) {
    const int p = humans();
    ps2_srand(unsigned(frameCounter));
    for (;;) {
      const int candidate = fromSetup ? ps2_rand() % MVS_STAGES : mvs_rand_map_id[ps2_rand() % 17];
      // Stages without COMs are still allowed when enough humans play: three in team modes 1 and
      // 2, two in mode 0. Two humans and no COM can therefore draw stage 1 in mode 0, but not in
      // mode 1.
      const bool refused = no_com_stage(mvsg_map_id[candidate]) &&
                           (coms() > 0 || ((f.teamMode == 1 || f.teamMode == 2) && p < 3) || (f.teamMode == 0 && p < 2));
      if (!refused) {
        f.stage = uint8_t(candidate);
        break;
      }
    }
  }
  // Written even when the stage was chosen by hand. Only the low byte is kept, and that byte is
  // what restarts the generator when the form is completed.
  f.seed = uint8_t(ps2_rand());
}

int DF_MVS_TransModelVSRK() {
  const int p = humans();
  for (int k = 0; k < p + coms(); ++k) {
    // Without teams each slot gets its own number, 1 to 4, so no two slots share a side.
    g_nextstage.slot[k] = play_info.teamMode ? play_info.slotByte[k] & MVS_TEAM_MASK : uint8_t(k + 1);
    if (k < p && !computer_flag(k)) DF_MVS_SetMissionPartsImmediate(&vs_rk_info[k].assembly, k);
  }
  return 1;
}

int DF_MVS_TransTextureVSRK() {
  const int p = humans();
  for (int k = 0; k < p + coms(); ++k) {
    if (k < p && !computer_flag(k) && vs_rk_info[k].smallEmblem)
      std::memcpy(EmblemSTM2[k], vs_rk_info[k].smallEmblem.get(), EMBLEM_SMALL_BYTES);
    sceGsSyncPath(0, 0);
  }
  return 1;
}

int DF_MVS_InitTransVSRK() { return 1; }

int DF_MVS_SetMissionPartsImmediate(const void* source, int k) {
  if (in_slots(k)) std::memcpy(&g_nextstage.assembly[k], source, sizeof g_nextstage.assembly[k]);
  return 1;
}

int DF_MVS_CheckConpose(int player, int mech) {
  const StAssemblyInfo* a = PlayerInfo_GetAssemblyInfo(player, mech);
  for (int i : {0, 1, 2, 3, 5, 6, 7})
    if (!a->parts[i]) return 0;
  // A part id of 0 counts as missing. The booster alone may be absent, and then only with legs of
  // category 13 or 15.
  if (a->parts[BOOSTER]) return 1;
  const int category = DF_MPART_GetCategory(DF_MPART_TrueID2Index(LEGS, a->parts[LEGS]));
  return category == 13 || category == 15 ? 1 : 0;
}

int __MVS_GetAIIndex(int k) {
  const StPlayInfo& f = play_info;
  const int i = f.consoleIndex;
  const int local = f.localPlayers;
  const int split = f.split;
  if (f.b1A == 0 && i == f.consoles - 1 && f.consoles >= 3 && f.players < (i + 1) * (split + 1) - split) return k;
  // Local slots move to the front and the slots before them shift back. With b1A 0, a split
  // screen, console 1 and two local players, first is 2: slots 2 and 3 become 0 and 1, while 0 and
  // 1 become 2 and 3.
  const int first = f.b1A ? (i != 0 ? f.players - local : 0) : i + (i > 0 && split == 1 ? 1 : 0);
  if (first <= k && k < first + local) return k - first;
  if (k < first) return k + local;
  return k;
}

int __MVS_GetControlEnable(int slot, int humansOnly) {
  const StPlayInfo& f = play_info;
  const int i = f.consoleIndex;
  const int own = humansOnly ? 2 * i : i + (i > 0 && f.split == 1 ? 1 : 0);
  if (f.players == 1 || f.consoles <= 1) return 1;
  if (f.teamMode == 1 || f.teamMode == 2) {
    if (humansOnly) return same_team(own, slot) ? 1 : 0;
    // COM numbers start after the human slots. A console may act on COMs that share a team with
    // one of its own players.
    const int com = f.players + slot;
    if (same_team(com, own)) return 1;
    if (f.localPlayers == 2 && same_team(com, own + 1)) return 1;
    // With both humans on one team, console 0 also gets the COMs of the other team.
    return i == 0 && f.players == 2 && same_team(0, 1) ? 1 : 0;
  }
  if (f.teamMode == 0) return i == 0 ? 1 : 0;
  return 0;
}

int __MVS_GetDirection(const uint8_t* bytes, int n, int k, int byTeam) {
  if (k < 0 || k >= n) return 0;
  const auto t = [bytes](int x) { return bytes[x] & MVS_TEAM_MASK; };
  int count = 0;
  for (int j = 0; j < n; ++j) {
    if (j == k) continue;
    if (t(j) < t(k)) {
      ++count;
    } else if (byTeam) {
      if (t(j) == t(k) && j < k) ++count;
    } else if (!(bytes[k] & MVS_TEAM_LEADER) && t(k) != 0 && t(j) == t(k)) {
      // A member who is not leader goes behind its team's others. Bytes 0x01, 0x11, 0x02, 0x12
      // give places 1, 0, 3, 2; with byTeam, slot order decides and they give 0, 1, 2, 3.
      ++count;
    } else if (t(j) == 0 && t(k) == 0 && j < k) {
      ++count;
    }
  }
  return count;
}

void mvsg_copy_start_rk(int p) {
  if (!in_slots(p)) return;
  StVsRkInfo& v = vs_rk_info[p];
  std::memcpy(&v.assembly, PlayerInfo_GetAssemblyInfo(p, PlayerInfo_GetCurrentRkNo(p)), sizeof v.assembly);
  StRkOptRecord opt;
  // The record is copied out, changed and copied back, so option fields not set below keep their
  // values.
  std::memcpy(&opt, v.rkOpt, sizeof opt);
  const StGameData& g = g_gamedata[p];
  opt.cockpitWord = g.cockpitWord;
  opt.cockpitColor = g.cockpitColor;
  opt.setupWord = g.setupWord;
  opt.option7 = g.option[7];
  opt.setupByte = g.setupByte;
  opt.keyConfig = g.keyConfig;
  std::memcpy(v.rkOpt, &opt, sizeof opt);
  if (v.smallEmblem) DF_EMB_MakeSmallEmblem(v.smallEmblem.get(), EmblemTM2[p]);
}
