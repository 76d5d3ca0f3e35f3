// The sortie start and end: the stage and every mech loaded, all battle subsystems set up, and
// at the end the fade-out, the sound stopped and the stage freed.
#include "src/main/loopsortie.h"

#include <cstring>

#include "lib/libc/libc.h"
#include "lib/sdk/gs.h"
#include "lib/sdk/sif.h"
#include "lib/tqlibpad/tqpad.h"
#include "lib/tqmath/tqmath.h"
#include "runtime/log/log.h"
#include "src/autogen/autogen.h"
#include "src/com/com.h"
#include "src/gfx/draw.h"
#include "src/lib/cdvd.h"
#include "src/link/link.h"
#include "src/main/abval.h"
#include "src/main/amap.h"
#include "src/main/game_main.h"
#include "src/main/gamedata.h"
#include "src/main/loop.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/myopt.h"
#include "src/main/nowload.h"
#include "src/main/npctab.h"
#include "src/main/rplay.h"
#include "src/main/sortie.h"
#include "src/main/viewmode.h"
#include "src/menu/marena.h"
#include "src/menu/mvs.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "src/sfx/effects.h"
#include "src/sfx/spell.h"
#include "src/snd/snd.h"
#include "src/stage/destobj.h"
#include "src/stage/stage.h"
#include "src/stage/stgconf.h"
#include "src/stage/stginfo.h"
#include "src/stat/msgwnd.h"

int s_frameSortie;
int s_first_wait;
uint32_t s_keyCur[4];
uint32_t s_keyPrev[4];
uint16_t BothKey;
uint16_t BothKeyB;
int NowPlayerNum;
int NowUserPlayerNum;
int NowArenaRKNum;
int NowFrndRKNum;
int NowAIRKNum;
uint8_t UseAI[SORTIE_MECH_SLOTS];
int ViewNum = 1;
int ViewCamID[SORTIE_VIEWS] = {0, 1, 2, 3};
uint8_t team_condition[SORTIE_MECH_SLOTS];
int RK_VS_RESTTIME;

namespace {
constexpr float PI_F = 3.14159265358979f;
constexpr int MASTER_VOLUME_FULL = 0x3FFF;
// Bytes held back from the end of the replay buffer when its size is passed to DF_RPLAY_Init; the
// single type holds back far more.
constexpr int REPLAY_TAIL = 128;
constexpr int REPLAY_TAIL_SINGLE = 217216;
constexpr int TALK_BUFFER = 0xE0000;
constexpr int ARENA_WORK = 0x2400;
constexpr int SIGNAL_Y = 224;
constexpr int FRIEND_SLOT_RK = 0, FRIEND_SLOT_COMDATA = 1, FRIEND_SLOT_OTHER = 2;

alignas(16) uint8_t s_stageHeader[STAGE_HEADER_BYTES];
// True only between a successful Stage_Load and the end of LoopSortie_End, which uses it to avoid
// stopping enemy sounds of a stage that was not loaded.
bool s_stageLoaded = false;

uint8_t type() { return s_sortie.type; }
bool versus() { return type() == SORTIE_VERSUS || type() == SORTIE_VERSUS_NET; }
bool split() { return s_sortie.split != 0; }

int clamp_mechs(int n) { return n < 0 ? 0 : n > SORTIE_MECH_SLOTS ? SORTIE_MECH_SLOTS : n; }

// The slots of the versus form in the network order: first those whose bit is set in the form's
// console mask, then the others, each group in slot order.
void versus_order(int order[SORTIE_MECH_SLOTS]) {
  // Each slot matches exactly one of the two passes, so all four entries are filled. With slotMask
  // 0b0101 the order becomes 0, 2, 1, 3.
  int k = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (int s = 0; s < SORTIE_MECH_SLOTS; ++s)
      if (((play_info.slotMask >> s) & 1) == (pass == 0 ? 1 : 0)) order[k++] = s;
}

// The offset counts bytes from the start of StgInfo, and the copy goes through memcpy so the field
// needs neither an int type nor alignment.
void stginfo_set(int at, int32_t v) { std::memcpy(reinterpret_cast<uint8_t*>(&StgInfo) + at, &v, 4); }
void stginfo_add(int at) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&StgInfo) + at, 4);
  stginfo_set(at, v + 1);
}

StStageHeaderInfo header_info() {
  StStageHeaderInfo h{};
  StageHeader_GetInfo(&h);
  return h;
}

// Turns the versus form into player counts, this console's own mechs and its cameras. It overrides
// defaults that LoopSortie_SetupPlayers and LoopSortie_Begin have already set, partsBreakable
// among them, so it has to run after those.
void versus_setup() {
  MyI.itemFlag = 0;
  MyI.partsBreakable = 0;
  RkOptFlag[0] = 0;
  RkOptFlag[1] = 1;
  // The form is filled by the menus; counts beyond the four mech slots are cut to them.
  NowUserPlayerNum = NowPlayerNum = clamp_mechs(play_info.players);
  MyI.linkedConsoles = uint8_t(play_info.consoles);
  MyI.linkIndex = play_info.consoleIndex;
  MyI.teamMode = play_info.teamMode;
  const int index = MyI.linkIndex;
  if (!split()) {
    // Without a split screen each console plays the mech with its own index. A console whose index
    // is beyond the players watches through the neutral camera.
    if (index < 0 || index >= NowPlayerNum) {
      MyI.spectator = 1;
      ViewCamID[0] = VIEW_CAM_NEUTRAL;
    } else {
      MyI.localPlayer = int8_t(index);
      ViewCamID[0] = index;
    }
  } else if (index < 0 || index > 1 || MyI.replayMode) {
    // A split screen gives each console two of the four mechs, so only indexes 0 and 1 can play.
    // Other consoles, and replays, get a single neutral view.
    MyI.spectator = 1;
    ViewNum = 1;
    ViewCamID[0] = VIEW_CAM_NEUTRAL;
  } else {
    const int n = play_info.players + play_info.coms;
    if (type() == SORTIE_VERSUS) {
      // Console 0 plays mechs 0 and 1, console 1 plays mechs 2 and 3.
      MyI.localPlayer = int8_t(2 * index);
      MyI.secondPlayer = int8_t(2 * index + 1);
    } else {
      int order[SORTIE_MECH_SLOTS];
      versus_order(order);
      int number[SORTIE_MECH_SLOTS];
      // Slots at or beyond the number of mechs become the neutral camera. With slotMask 0b0101 and
      // four mechs, console 1 gets slots 1 and 3, the last two of the order.
      for (int p = 0; p < SORTIE_MECH_SLOTS; ++p) number[p] = order[p] < n ? order[p] : VIEW_CAM_NEUTRAL;
      MyI.localPlayer = int8_t(number[2 * index]);
      MyI.secondPlayer = int8_t(number[2 * index + 1]);
    }
    // With three mechs, console 1 in plain versus holds mechs 2 and 3. Mech 3 does not exist, so
    // the second half falls back to the neutral camera.
    ViewCamID[0] = MyI.localPlayer < n ? MyI.localPlayer : VIEW_CAM_NEUTRAL;
    ViewCamID[1] = MyI.secondPlayer < n ? MyI.secondPlayer : VIEW_CAM_NEUTRAL;
    ViewNum = 2;
  }
  for (int s = 0; s < SORTIE_MECH_SLOTS; ++s) UseAI[s] = play_info.slotFlags[s] & 1;
}

// Where a mech starts: its slot's start location of the stage.
void place_at_start(int slot) {
  if (const StStageLocation* l = Stage_GetStartLocation(slot)) DF_PLAY_InitLocation(slot, l->position, l->heading);
}

// Reads (pass 0) or sets up (pass 1) a mech driven by a computer pilot from its own part buffer.
int computer_mech(int pass, int slot) {
  if (pass == 0) return RkLoader_LoadAndSetup(g_pbufRk[slot], -1, slot, 1) ? 0 : -1;
  RkCtrl_BootupStage(slot);
  place_at_start(slot);
  init_team(slot);
  return 0;
}

// A mission computer mech in slot `slot`: read, or set up by `setup`.
template <class Setup>
int mission_mech(int pass, int slot, int index, int n, Setup setup) {
  // Pass 0 only reads the data and never calls setup; pass 1 boots the slot first, so setup can
  // place the mech and choose its side.
  if (pass == 0) return DF_LOOP_ReadMissionComRK(slot, index, n) < 0 ? -1 : 0;
  RkCtrl_BootupStage(slot);
  setup();
  return 0;
}

// The friends' character models follow the stage's own characters in Chr: 0, or -1 when they
// would run past the models the stage has.
int setup_friends() {
  const StStageHeaderInfo h = header_info();
  stginfo_set(STGINFO_CHR_NUM, h.chrNum);
  DF_NPCTAB_SetTBPOfs(h.tbpValue, h.tbpOfs);
  const int models = Stage_GetChrModelNum();
  if (h.chrNum < 0 || h.chrNum > models) {
    plat_log("sortie: stage character count %d beyond its %d character models", h.chrNum, models);
    return -1;
  }
  // Friends take models after the stage's own: mech type 1 uses one, type 2 uses three, others
  // none. With 4 of 8 models taken, a type 2 friend gets models 4 to 6, and a second one would
  // need 10 and fails.
  int model = h.chrNum;
  for (int i = 0; i < DF_NPCTAB_GetFrndNum(); ++i) {
    // Forced friends are whole mechs with a computer pilot. They take a mech slot in
    // __RkReadModelOrInit and need no character model.
    if (DF_NPCTAB_IsForce(i) != 0) continue;
    const int mechType = DF_NPCTAB_GetMechType(i);
    const int used = mechType == 1 ? 1 : mechType == 2 ? 3 : 0;
    if (!used) continue;
    if (model + used > models) {
      plat_log("sortie: friend %d needs character models beyond the stage's %d", i, models);
      return -1;
    }
    DF_NPC_SetupChr();
    if (type() <= SORTIE_TEST_RUN) DF_TALK2_SetModel(DF_TALK2_SearchTCom(DF_NPCTAB_GetFrndID(i)), &Chr[model]);
    model += used;
  }
  return 0;
}

void fade_step(float factor) {
  // Each step sets the volume and waits one vertical blank, so the number of calls fixes the
  // length of the fade.
  DF_SND_SetMVolume(int(float(MASTER_VOLUME_FULL) * factor));
  sceGsSyncV(0);
}
}  // namespace

// Sets defaults for every type first and lets the switch override them, so nothing from the
// previous sortie carries over. The counts chosen here decide how many slots __RkReadModelOrInit
// fills, so this must run before the mechs are read.
void LoopSortie_SetupPlayers() {
  MyI.viewCamera = 0;
  RkOptFlag[2] = 1;
  MyI.linkIndex = 0;
  RkOptFlag[0] = 1;
  MyI.linkedConsoles = 1;
  MyI.resultChoice = 0;
  DF_MkDL_ViewReset();
  NowArenaRKNum = NowAIRKNum = NowFrndRKNum = 0;
  std::memset(UseAI, 0, sizeof UseAI);
  // One view of the local mech unless the type says otherwise; a previous versus sortie may
  // have left this console watching.
  MyI.spectator = 0;
  ViewNum = 1;
  for (int v = 0; v < SORTIE_VIEWS; ++v) ViewCamID[v] = v;
  switch (type()) {
    case SORTIE_MISSION:
    case SORTIE_TEST_RUN:
      MyI.localPlayer = 0;
      MyI.secondPlayer = 1;
      NowAIRKNum = 0;
      NowPlayerNum = NowUserPlayerNum = 1;
      break;
    case SORTIE_ARENA:
      MyI.localPlayer = 0;
      RkOptFlag[0] = 0;
      NowUserPlayerNum = 1;
      NowArenaRKNum = 1;
      // Counts the player and the opponent together, while NowArenaRKNum covers the opponent
      // alone. The three-mech arena below follows the same rule with 1 + 2 = 3.
      NowPlayerNum = 2;
      break;
    case SORTIE_ARENA3:
      NowArenaRKNum = 2;
      MyI.localPlayer = 0;
      RkOptFlag[0] = 0;
      RkOptFlag[1] = 1;
      NowUserPlayerNum = 1;
      NowPlayerNum = 3;
      break;
    case SORTIE_VERSUS:
      std::memcpy(team_condition, play_info.slotByte, sizeof team_condition);
      versus_setup();
      break;
    case SORTIE_VERSUS_NET: {
      int order[SORTIE_MECH_SLOTS];
      versus_order(order);
      // The bytes are taken in network order: with slotMask 0b0101, entry 1 receives the byte of
      // slot 2.
      for (int p = 0; p < SORTIE_MECH_SLOTS; ++p) team_condition[p] = play_info.slotByte[order[p]];
      versus_setup();
      break;
    }
    case SORTIE_SINGLE:
      RkOptFlag[0] = 0;
      MyI.localPlayer = 0;
      NowUserPlayerNum = 1;
      // The computer mech is counted only here. NowPlayerNum stays 1, so the default key set-up
      // and the replay see one player.
      NowAIRKNum = 1;
      NowPlayerNum = 1;
      break;
    default:
      break;
  }
}

void LoopSortie_SetupSignals() {
  if (split() && !MyI.replayMode) {
    DF_SGNL_Init(1);
    // A mech's signal sits on the half that shows it: even places of the (reordered) table on
    // the left, odd ones on the right.
    int order[SORTIE_MECH_SLOTS] = {0, 1, 2, 3};
    if (type() == SORTIE_VERSUS_NET) versus_order(order);
    // With the order 0, 2, 1, 3, slots 0 and 1 are centred at 128 on the left, and slots 2 and 3
    // at 384 on the right.
    for (int p = 0; p < SORTIE_MECH_SLOTS; ++p) DF_SGNL_SetCenter(order[p], p & 1 ? 384 : 128, SIGNAL_Y);
  } else {
    DF_SGNL_Init(0);
    for (int v = 0; v < SORTIE_VIEWS; ++v) DF_SGNL_SetCenter(v, 256, SIGNAL_Y);
  }
}

// Gives a mech its side. The three-mech arena has fixed sides, slots 0 and 1 against slot 2, while
// versus reads them from team_condition. Other types return unchanged, so callers may use it for
// any mech once its slot has been booted.
void init_team(int slot) {
  if (type() == SORTIE_ARENA3) {
    if (slot == 0 || slot == 1) DF_PLAY_ResetCF(slot, 1);
    else if (slot == 2) DF_PLAY_ResetCF(slot, 2);
    MyI.teamLeader[0] = 0;
    MyI.teamLeader[1] = 2;
    return;
  }
  if (!versus() || slot < 0 || slot >= SORTIE_MECH_SLOTS) return;
  const uint8_t c = team_condition[slot];
  const int mode = MyI.teamMode;
  if (mode == 1 || mode == 2) {
    const bool leader = (c & TEAM_LEADER) != 0;
    // The label is base plus 0 or 1 for team 1 and plus 2 or 3 for team 2, the leader first. In
    // mode 1 a plain member of team 2 gets 7 + 3 = 10; in mode 2 it gets 19.
    const int base = mode == 1 ? 7 : 16;  // label kinds: leader, member of team 1, then of team 2
    if (c & TEAM_1) {
      DF_PLAY_ResetCF(slot, 1);
      if (mode == 1 && leader) MyI.teamLeader[0] = uint16_t(slot);
      DF_RKSTAT_AddMapString(RkCtrl_GetBodyModel(slot), 0, -10, 0, 100000, base + (leader ? 0 : 1));
    } else if (c & TEAM_2) {
      DF_PLAY_ResetCF(slot, 2);
      if (mode == 1 && leader) MyI.teamLeader[1] = uint16_t(slot);
      DF_RKSTAT_AddMapString(RkCtrl_GetBodyModel(slot), 0, -10, 0, 100000, base + (leader ? 2 : 3));
    } else {
      // A mech in neither team gets a bit of its own: slot 3 is given 8.
      DF_PLAY_ResetCF(slot, 1 << slot);
    }
  }
  // Applies to versus mechs in every team mode. LoopSortie_Begin turns partsBreakable on and
  // versus_setup turns it off again, so it is normally off here.
  if (!MyI.partsBreakable) RkCtrl_SetNoDeestroyParts(slot, 1);
}

// Runs twice, reading every mech in pass 0 and setting it up in pass 1. Slots are handed out in
// walking order: players, stage mechs, friends, arena opponents, then the computer mech. Both
// passes must take the same branches and advance slot equally, or pass 1 would set up a slot with
// another mech's data. Returns -1 at the first failure.
int __RkReadModelOrInit(int pass) {
  int slot = 0;
  int index = 0;  // the running index of mission mechs
  // Every mech needs one of the four slots; a stage or table asking for more cannot be loaded.
  auto full = [&slot]() {
    if (slot < SORTIE_MECH_SLOTS) return false;
    plat_log("sortie: more mechs than the %d mech slots", SORTIE_MECH_SLOTS);
    return true;
  };

  for (; slot < clamp_mechs(NowUserPlayerNum); ++slot) {
    if (UseAI[slot]) {
      if (computer_mech(pass, slot) < 0) return -1;
    } else if (pass == 0) {
      if (!RkLoader_LoadAndSetup(g_pbufRk[slot], -1, slot, RkOptFlag[1])) return -1;
    } else {
      RkCtrl_BootupStage(slot);
      init_team(slot);
    }
  }

  const StStageHeaderInfo h = header_info();
  const int missions = h.missionRkNum[0] + h.missionRkNum[1];
  for (int j = 0; j < missions; ++j) {
    const StMissionRkInfo* e = Stage_GetMissionRkInfo(j);
    if (!e) return -1;
    // Such an entry is a friend without a mech, so it takes neither a slot nor a mission index.
    if (e->frndComData) {
      DF_NPC_ReadFrndComData();
      continue;
    }
    if (full()) return -1;
    if (pass == 0) {
      const int r = e->frndRk ? DF_NPC_ReadFrndRK() : DF_LOOP_ReadMissionComRK(slot, index, e->data);
      if (r < 0) return -1;
    } else {
      RkCtrl_BootupStage(slot);
      RkCtrl_SetPlacement(slot, e->placement);
      if (e->frndRk) DF_PLAY_ResetCF(slot, 1);
    }
    // The index counts only the stage's own computer mechs, so a friend mech takes a slot but
    // leaves no gap in the numbering.
    if (!e->frndRk) ++index;
    ++slot;
  }
  // Recorded before the friends are added, so it covers the players and the stage's mechs. The
  // three friend counters are zeroed in each pass, which keeps the second from doubling them.
  stginfo_set(STGINFO_RK_SLOTS, slot);
  for (int k = 0; k < 3; ++k) stginfo_set(STGINFO_FRIENDS + 4 * k, 0);

  for (int i = 0; i < DF_NPCTAB_GetFrndNum(); ++i) {
    if (DF_NPCTAB_IsForce(i) != 0) {
      if (full() || computer_mech(pass, slot) < 0) return -1;
      stginfo_add(STGINFO_FRIENDS + 4 * FRIEND_SLOT_RK);
      ++slot;
      continue;
    }
    // The bound is tested first because slot may already be 4 here, one past the end of UseAI.
    if (slot < SORTIE_MECH_SLOTS && UseAI[slot]) continue;
    switch (DF_NPCTAB_GetMechType(i)) {
      case 1:
        DF_NPC_ReadFrndComData();
        stginfo_add(STGINFO_FRIENDS + 4 * FRIEND_SLOT_COMDATA);
        break;
      case 0: {
        if (full()) return -1;
        const int s = slot;
        const int id = DF_NPCTAB_GetFrndID(i);
        const int r = mission_mech(pass, s, id, DF_NPCTAB_GetMechId(i), [s, i, id]() {
          // In these types a friend starts at its slot's start location and takes its side from
          // init_team. Elsewhere it starts at the marker named in the friend table, on side 1.
          if (type() >= SORTIE_ARENA3 && type() <= SORTIE_VERSUS_NET) {
            place_at_start(s);
            init_team(s);
            return;
          }
          if (const StStageLocation* l = Stage_GetMarkerLocation(DF_NPCTAB_GetLocID(i)))
            DF_PLAY_InitLocation(s, l->position, l->heading);
          DF_PLAY_ResetCF(s, 1);
          if (type() <= SORTIE_TEST_RUN) DF_TALK2_SetModel(DF_TALK2_SearchTCom(id), RkCtrl_GetBodyModel(s));
        });
        if (r < 0) return -1;
        stginfo_add(STGINFO_FRIENDS + 4 * FRIEND_SLOT_RK);
        ++slot;
        break;
      }
      default:
        stginfo_add(STGINFO_FRIENDS + 4 * FRIEND_SLOT_OTHER);
        break;
    }
  }

  for (int k = 0; k < NowArenaRKNum; ++k) {
    if (full()) return -1;
    const int s = slot;
    // Opponent numbers are packed one per byte, lowest first: 0x120A gives 10 for the first
    // opponent and 18 for the second.
    const int n = int((s_sortie.opponent >> (8 * (k & 3))) & 0xFF);
    if (mission_mech(pass, s, index, n, [s]() {
          place_at_start(s);
          init_team(s);
        }) < 0)
      return -1;
    // Arena opponents continue the index that the stage's own mechs began.
    ++index;
    ++slot;
  }

  for (int k = 0; k < NowAIRKNum; ++k) {
    if (full() || computer_mech(pass, slot) < 0) return -1;
    ++slot;
  }
  return 0;
}

// Loads and prepares a whole sortie in a fixed order: state resets, player counts, the stage,
// subsystems, mechs, then the display and sound. It returns -1 when the sound table cannot be
// read, -4 for the stage, -3 for the mechs and -2 for the link. The -3 paths call LoopSortie_End
// themselves before returning.
int LoopSortie_Begin() {
  Draw_SetupFrameBuffer(1, 1);
  Draw_SetLastDrawFunc(LoopSortie_DrawIndicator);
  sceSdRemote(1, 0x8000, 0);
  Sortie_BeginStage();

  // The sound-effect table goes to the working memory's first 256-byte boundary.
  const uintptr_t global = reinterpret_cast<uintptr_t>(g_pbufGlobal);
  // The distance to the boundary: an address ending in 0x10 skips 240 bytes, an aligned one skips
  // none. The read limit below is reduced by the same amount.
  const uint32_t skip = uint32_t(((global + 255) & ~uintptr_t(255)) - global);
  uint8_t* const seTable = g_pbufGlobal + skip;
  if (!NL_ReadFit(SORTIE_SE_TABLE_FILE, seTable, MEMM_WORK_SIZE - skip, 1, "the working memory", 0)) return -1;
  DF_SND_Setting_SECOM(seTable);

  MyI.skipState = 0;
  MyI.sceneLock = 1;
  MyI.replayStep = 0;
  MyI.replayRun = 1;
  MyI.pauseState = 0;
  MyI.missionEnd = 0;
  MyI.linkError = 0;
  MyI.inputLock = 0;
  FRAME = 0;
  MyI.deathStop = 0;
  MyI.waitSync = MyI.eventScene = 0;
  MyI.waitFrame = 0;
  // Must be set before LoopSortie_SetupPlayers, which clears it again for versus.
  MyI.partsBreakable = 1;
  MyI.termBits = 0;

  DRAW_Reset();
  MAPSTR_Reset();
  RkLoader_Init();
  DF_SIGHT_SetVFCFactor(0.5f, 0.362f);
  DF_MkDL_SetVFCFactor(0.5f, 0.362f);

  LoopSortie_SetupPlayers();

  // The stage file: its header fixes the sortie's region size, volume and stage size word.
  const int stage = s_sortie.stage;
  // Keeps base + 100 * stage within the range of an int, so the file number cannot overflow.
  if (stage < 0 || stage > (0x7FFFFFFF - SORTIE_STAGE_FILE_BASE) / 100) return -4;
  const int stageFile = SORTIE_STAGE_FILE_BASE + 100 * stage;
  if (!NL_ReadFit(stageFile, g_pbufRead, MEMM_READ_SIZE, 0, "the read buffer", 0)) return -4;
  // Without this test the header copy would pick up whatever bytes an earlier read left behind a
  // short file.
  if (Cdvd_GetSizeByte(stageFile) < STAGE_HEADER_BYTES) {
    plat_log("sortie: stage file %d is shorter than its %d-byte header", stageFile, STAGE_HEADER_BYTES);
    return -4;
  }
  std::memcpy(s_stageHeader, g_pbufRead, sizeof s_stageHeader);
  // The first header word gives the region size in units of 64 bytes. Its largest value, 32767,
  // makes 2097088 bytes, so the product fits an int.
  int16_t regionWord;
  std::memcpy(&regionWord, s_stageHeader, 2);
  // A negative or oversized word would lay the regions outside the working memory.
  if (regionWord < 0 || !Memm_AllocStageBuffer(64 * regionWord)) {
    plat_log("sortie: stage file %d asks for regions of %d bytes", stageFile, 64 * regionWord);
    return -4;
  }

  StgConf[STGCONF_VERSUS_ONLY] = type() == SORTIE_VERSUS;
  StgConf[STGCONF_NOT_VERSUS] = type() != SORTIE_VERSUS;

  // Header byte 3 scales the volume: a volume of 64 with byte 100 gives 50. Results from 128 to
  // 255 turn negative as int8_t and are stored as 127, so 200 becomes 127.
  const int volume = int(float(SndManage_GetSortieVolume()) / 127.0f * float(s_stageHeader[3]));
  SndManage_SetSortieVolume(int8_t(volume) < 0 ? 127 : uint8_t(volume));

  // The generator is seeded from the sortie's seed and its first number kept, so the same seed
  // gives the same sortieRandom.
  ps2_srand(MyI.sortieSeed);
  MyI.sortieRandom = uint32_t(ps2_rand());

  DestObjMem_ReadMissionState(stage, g_nextstage.missionState);
  uint32_t stageSize;
  std::memcpy(&stageSize, s_stageHeader + 4, 4);
  if (!Stage_Load(stage, stageSize)) return -4;
  s_stageLoaded = true;

  EcmField_Init();
  // Small versus matches without a split screen clear the flag that RkLoader_LoadAndSetup receives
  // for player mechs, so this has to come before the first model pass.
  if (versus() && !split() && NowPlayerNum <= 2) RkOptFlag[1] = 0;

  RkLoader_AllocRkBuffer();
  // Slots beyond the human players get the standard key layout: slot 1 in an arena match, slots 1
  // and 2 with two opponents.
  for (int slot = NowUserPlayerNum; slot < NowPlayerNum; ++slot) Game_SetKeyDefault(slot);
  InitMyOption();

  DF_RPLAY_Init(MyI.replayMode, NowPlayerNum, Memm_GetReplayBuff(),
                Memm_GetReplayBuffSize() - (type() == SORTIE_SINGLE ? REPLAY_TAIL_SINGLE : REPLAY_TAIL));
  // The conversation system must be running before setup_friends and __RkReadModelOrInit, which
  // attach models to its speakers for these same types.
  if (type() <= SORTIE_TEST_RUN) {
    DF_TALK2_Init(Memm_Alloc(1, TALK_BUFFER, 0x80), TALK_BUFFER);
    DF_TALK2_Start();
  }
  if (MyI.arenaWork) Memm_Alloc(1, ARENA_WORK, 0x10);

  const int reduced = versus() && stage < 100 ? 1 : 0;
  DF_MAGIC2_AllInit(reduced);
  DF_MAGIC3_Init(reduced);
  DF_EYE2_Init(ViewNum == 1 ? 32 : 16);
  DF_SPELL2_Init();
  DF_SHAKE_Init();
  CLOUD_Init();

  for (int slot = 0; slot < SORTIE_MECH_SLOTS; ++slot) RkCtrl_Init(slot);
  if (setup_friends() < 0) {
    LoopSortie_End();
    return -3;
  }
  WEPICON_Create();

  // All mechs are read before any is booted, so a failed read ends the sortie with no mech set up.
  if (__RkReadModelOrInit(0) < 0) {
    LoopSortie_End();
    return -3;
  }
  if (type() >= SORTIE_ARENA && type() <= SORTIE_SINGLE) MyI.sceneLock = 0;
  if (__RkReadModelOrInit(1) < 0) {
    LoopSortie_End();
    return -3;
  }

  // The generated logic is made for mech 1, after the second pass has booted that slot.
  if (g_nextstage.generatedOpponent) {
    AutoGenLogic_Init();
    AutoGenLogic_CreateComLogic(1, g_nextPilotInfo, g_nextPilotClass);
    AutoGenLogic_Finish();
  }

  GSX_SetWindowSize(256, 224, 4, 3);
  const int cockpit = ViewMode_UseCockpit(MyI.localPlayer);
  // The type the first status record of the local mech will ask for: head maker and core selector.
  const RkPlayerSt* local = RkCtrl_GetPlayer(MyI.localPlayer);
  // The selector is 0 when there is no local mech, as for a console that only watches, or when its
  // special_kind is 1.
  const int selector = local && local->asmp.special_kind != 1 ? 1 : 0;
  const int hud = StatTex_MakeType(split(), WEPICON_HeadMaker(MyI.localPlayer), selector, cockpit);
  // Only versus has a time limit; -1 is passed for the other types.
  DF_RKST2_Open(versus() ? g_nextstage.timeLimit : -1, hud, MyI.localPlayer);
  if (versus()) DF_RKST2_DispSwitch(0x100, 1);

  LoopSortie_SetupSignals();

  MsgWnd_Clear();
  Lock_Init();
  WEPICON_SetWepName(MyI.localPlayer, -1);
  if (ViewNum == 2) WEPICON_SetWepName(MyI.secondPlayer, -1);

  EmsVag_Reset();
  Ads_Reset();
  NL_LoopNowLoading(1);
  Stage_Begin();
  NL_LoopNowLoading(1);
  MyI.hudOn = type() >= SORTIE_ARENA;
  MyI.sceneLock = 1;
  NL_LoopNowLoading(1);
  DF_EFF_InitBlur();
  SHIMMER_Init();
  DF_FADE_Init(1);
  NL_LoopNowLoading(1);
  DF_CAM_InitAll();
  DF_CALC_InitNeutralCamera();
  ViewMode_CheckAll(0);
  NL_LoopNowLoading(1);
  DF_AMAP_Init();
  DF_LOOP_BlackMask();
  DF_SND_SetMode(Game_GetOptionValue(0, OPT_SOUND_MODE));
  Snd_BeginStage();
  DF_StageEventProcInit();
  AbVal_Init(1);
  // Array can be null when the stage has no such table; the counts are then 0.
  MkDL_Init(Map, Array ? Array[STAGE_ARRAY_MAP] : 0, Obj, Array ? Array[STAGE_ARRAY_OBJ] : 0);

  // The link is synchronised last, once this console has finished all its loading.
  if (sync_link(1) < 0) return -2;
  if (versus()) sceGsResetGraph(0, 1, 2, 1);
  return 0;
}

// Ends a sortie and also cleans up after a failed LoopSortie_Begin, so it must cope with a partly
// prepared one. The picture goes black first, then the sound fades, and the stage and its objects
// are released only after that.
void LoopSortie_End() {
  DF_LOOP_BlackMask();
  sceGsSyncPath(0, 0);
  const uint8_t t = type();
  if ((t == SORTIE_MISSION || t == SORTIE_TEST_RUN || t == SORTIE_MISSION_LIKE) && s_stageLoaded) DFene_SEStopAll();
  // The link is shut down only in plain versus with at least two consoles, and before the long
  // fade, during which this console no longer takes part in the synchronisation.
  if (t == SORTIE_VERSUS && MyI.linkedConsoles >= 2) {
    tqlnk_SetCheckAlive(0);
    tqlnk_LinkSyncStop();
    tqlnk_LinkSyncTerm();
  }
  sceGsSyncV(0);
  // Both motors are cleared and the pad update sends it, so no pad keeps shaking through the fade.
  tqpad_PadSetVibra(0, 0, 0);
  tqpad_PadSetVibra(1, 0, 0);
  tqpad_PadUpdate();
  sceGsSyncV(0);

  // The master volume fades out over 60 vertical blanks.
  for (int k = 29; k >= 0; --k) fade_step(1.0f - tqmath_CosVU0(float(k) * PI_F / 60.0f) / 2.0f);
  // The first loop falls from about 0.97 to 0.5 and this one goes on from just below 0.5 to 0,
  // reached at k = 30 where the cosine is zero. Together they form one smooth curve of 60 steps.
  for (int k = 1; k <= 30; ++k) fade_step(tqmath_CosVU0(float(k) * PI_F / 60.0f) / 2.0f);
  DF_SND_SetRevVolume(0);
  for (int i = 0; i < SORTIE_END_WAIT_VBLANKS; ++i) sceGsSyncV(0);

  Snd_EndStage();
  sceSdRemote(1, 0x8000, 0);
  MsgWnd_Clear();
  sceGsSyncV(0);

  // Effects, doors and icons are released before Stage_End and Sortie_EndStage, while the stage
  // they belong to still exists.
  PLIT_Reset();
  PTEMP_Reset();
  HEFF_Reset();
  WETH_Reset();
  DOOR_Destroy();
  WEPICON_Destroy();
  EcmField_Cleanup();
  Stage_End();
  Sortie_EndStage();
  CopyCombatRecordToTrainingTrend();
  // Cleared so that no pointer to the ended stage's tables remains; LoopSortie_Begin tests it for
  // null.
  Array = nullptr;
  s_stageLoaded = false;
  sceGsSyncV(0);

  // The fade left the master volume at zero, so sound mode, reverb and full volume are put back
  // for whatever runs next.
  DF_SND_SetMode(1);
  DF_SND_SetReverb(5, 5000, 5000, 0, 0, 6000, 6000);
  DF_SND_SetMVolume(MASTER_VOLUME_FULL);
  Draw_SetupFrameBuffer(0, 0);
  // The indicator drawing installed by LoopSortie_Begin is removed, or later flips outside the
  // sortie would still call it.
  Draw_SetLastDrawFunc(nullptr);
}

// Puts the sortie's own variables back to their values at program start, including the one view
// and cameras 0 to 3. It releases nothing, so a loaded stage has to be ended with LoopSortie_End
// first.
void LoopSortie_Reset() {
  s_frameSortie = s_first_wait = 0;
  std::memset(s_keyCur, 0, sizeof s_keyCur);
  std::memset(s_keyPrev, 0, sizeof s_keyPrev);
  BothKey = BothKeyB = 0;
  NowPlayerNum = NowUserPlayerNum = NowArenaRKNum = NowAIRKNum = NowFrndRKNum = 0;
  std::memset(UseAI, 0, sizeof UseAI);
  ViewNum = 1;
  for (int v = 0; v < SORTIE_VIEWS; ++v) ViewCamID[v] = v;
  std::memset(team_condition, 0, sizeof team_condition);
  RK_VS_RESTTIME = 0;
  std::memset(s_stageHeader, 0, sizeof s_stageHeader);
  s_stageLoaded = false;
}
