/*
 * Runs the whole game as a step machine: each step function does its work and returns the number
 * of the next step, which GameMain_RunOnce stores and takes up on its next pass. Boot leads to
 * system data, menu set-up and the menu, and from there the game moves between menu, preparation
 * and sortie. Steps pass requests to each other through MyI, such as followUp, resultChoice and
 * the opening and ending flags. Menu and sortie code are separate overlays, so a step must load
 * the right one before it calls into it.
 */
#include "src/main/game_main.h"

#include <cstring>

#include "lib/sdk/dma.h"
#include "lib/sdk/gs.h"
#include "lib/sdk/host_answers.h"
#include "lib/sdk/sif.h"
#include "runtime/boot/elfdata.h"
#include "runtime/boot/hooks.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/log/log.h"
#include "src/gfx/draw.h"
#include "src/hdd/hdd.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/lib/pad.h"
#include "src/lib/timer0.h"
#include "src/link/link.h"
#include "src/main/amap.h"
#include "src/main/gamedata.h"
#include "src/main/iop.h"
#include "src/main/loop.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/nowload.h"
#include "src/main/sortie.h"
#include "src/main/sysdata.h"
#include "src/main/thretask.h"
#include "src/menu/emb.h"
#include "src/menu/menu.h"
#include "src/menu/mvs.h"
#include "src/rk/rkboot.h"
#include "src/snd/snd.h"
#include "src/stage/destobj.h"
#include "src/stage/stginfo.h"
#include "src/stat/msgwnd.h"

// Unported: a change of stage after a sortie.
extern "C" [[noreturn]] void __ChangeStage();

uint8_t s_lifeContinue = 1;
uint8_t s_stepMainCur = 0;
uint8_t s_stepMainNext = 0;
uint8_t s_stepMainPrev = 0;
int s_idMainThread = -1;
int FRAME = 0;

namespace {
constexpr const char* OLMENU = "cdrom0:\\OLMENU.BIN;1";
constexpr const char* OLSORTIE = "cdrom0:\\OLSORTIE.BIN;1";
constexpr const char* MOVIE_E1 = "cdrom0:\\MOVIE\\DISCQ\\E1.PSS;1";
constexpr const char* MOVIE_E2 = "cdrom0:\\MOVIE\\DISCQ\\E2.PSS;1";
constexpr const char* MOVIE_I1 = "cdrom0:\\MOVIE\\DISCQ\\I1.PSS;1";
constexpr const char* MOVIE_I2 = "cdrom0:\\MOVIE\\DISCQ\\I2.PSS;1";
constexpr int DISC_INFO_FILE = 100000;
constexpr int DISC_TYPE_BYTE = 328;
constexpr int SKIP_BUTTONS = 0x4008;
constexpr int SEED_DEFAULT = 100;

alignas(64) uint8_t s_discInfo[2048];

void overlay(const char* path) {
  // The loader takes its name from a zeroed buffer of the console's fixed size.
  char name[256];
  std::memset(name, 0, sizeof name);
  // At most 255 bytes are copied, so the last byte stays zero and the name is terminated even when
  // the path is cut.
  std::strncpy(name, path, sizeof name - 1);
  Overlay_Load(name);
}

// Switch back to the menu overlay; the menu step runs next without a new set-up.
int reload_menu() {
  overlay(OLMENU);
  return MAIN_MENU;
}

// Uses the sortie g_sortie points to, and falls back to s_sortie when that pointer is null.
uint8_t sortie_type() { return g_sortie.sortie ? g_sortie.sortie->type : s_sortie.type; }
bool versus(uint8_t t) { return t == SORTIE_VERSUS || t == SORTIE_VERSUS_NET; }

void play_movie(const char* path) { Movie_PlayEasy(Env_ConvertPath(path), g_pbufGlobal); }

int step_boot() {
  s_idMainThread = ps2_GetThreadId();
  ps2_ChangeThreadPriority(s_idMainThread, MAIN_PRIORITY);
  uint32_t info[3] = {};
  ps2GetSystemInfo(info);
  FullAllocAndFree();
  FRAME = 0;
  init_timer0();
  Iop_Init(0x200);
  sceDmaReset();
  sceDevVif0Reset();
  sceDevVu0Reset();
  sceDevVif1Reset();
  sceDevVu1Reset();
  sceSifInitIopHeap();
  sceGsResetPath();
  sceGsResetGraph(0, 1, 2, 1);
  Draw_Init();
  DF_LOOP_BlackMask();
  Snd_Init();
  Pad_Init();
  sceGsSyncV(0);
  DF_LOOP_PadWait();
  File_Init();
  Cdvd_SetupFile();
  MultiStm_SetupFile();
  std::memset(s_discInfo, 0, sizeof s_discInfo);
  // A disc information file that cannot be read leaves the zeroed buffer: disc type 0.
  if (!File_Read(DISC_INFO_FILE, sizeof s_discInfo, s_discInfo, 1) || !File_GetResult())
    plat_log("main: disc information file %d not read", DISC_INFO_FILE);
  // The byte is taken as signed, so 0xFF would become disc type -1 and not 255.
  Rk_SetDiscType(static_cast<int8_t>(s_discInfo[DISC_TYPE_BYTE]));
  installer_Init();
  ThreTask_Init(2);
  return MAIN_SYSTEM_DATA;
}

int step_system_data() {
  MyI.sortieSeed = SEED_DEFAULT;
  Memm_InitGeneralBuffer();
  DF_GAME_SystemDataRead();
  DF_SND_ReadSmartSSTable();
  NL_LoadTexture();
  ScrEff_Init();
  MsgWnd_Init();
  Ads_Init();
  Rk2_Mcf_Init();
  DF_AMAP_ReadData();
  DF_EMB_InitCLUT();
  for (int p = 0; p < 2; ++p) DF_EMB_Init(EmblemTM2[p], EmblemSTM2[p]);
  Miss_Init();
  StageInfo_Init();
  DestObjMem_Init();
  AsmParam_Load();
  RkAsm_LoadLoadageRatioTable();
  return MAIN_MENU_SETUP;
}

int step_menu_setup() {
  DF_LOOP_BlackMask();
  Game_SetOptionValue(0, OPT_MASTER_VOLUME, 0x7F);
  DF_SND_SetMVolume(0x3FFF);
  // This zeroes MyI and every game record, so anything that must survive into the menu has to be
  // set after it.
  Game_InitAllData();
  DF_RKFONT_Init();
  MyI.localPlayer = 0;
  overlay(OLMENU);
  DF_MENU_Init();
  return MAIN_MENU;
}

int step_menu() {
  DF_MENU_MainLoop(g_pbufGlobal, MAIN_WORK_SIZE, 1);
  // Ending wins when both requests are set. The flags are not cleared here but by the ending and
  // opening steps, once their movies have played.
  if (MyI.endingRequest) return MAIN_ENDING;
  if (MyI.openingRequest) return MAIN_OPENING;
  Draw_Init();
  // The record still holds the previous sortie here: a versus rematch keeps its seed.
  MyI.sortieSeed = versus(sortie_type()) ? play_info.seed : SEED_DEFAULT;
  return MAIN_SORTIE_PREP;
}

int step_sortie_prep() {
  StgInfo.flag = 0;
  RkOptFlag[1] = 0;
  // sortie_type() reads the sortie record, while the switch below goes by the type requested in
  // g_nextstage; the two can differ.
  if (sortie_type() != SORTIE_ARENA) MyI.arenaWork = 0;
  NL_SetMode(0);
  NL_LoadTexture();
  // Preparation puts replay mode back to 0, and only a network versus sortie can turn it on again
  // below.
  MyI.replayMode = 0;
  const uint8_t requested = g_nextstage.type;
  if (requested == SORTIE_MISSION) NL_SetMode(1);
  switch (requested) {
    case SORTIE_ARENA:
    case SORTIE_SINGLE:
      Game_SetKeyDefault(1);
      break;
    case SORTIE_ARENA3:
      for (int p = 1; p <= 3; ++p) Game_SetKeyDefault(p);
      Game_AddExArenaSortieCount();
      break;
    case SORTIE_VERSUS_NET:
      MyI.replayMode = play_info.b04 ? 1 : 0;
      break;
    default:
      break;
  }
  MyI.eventWork[0] = MyI.eventWork[1] = 0;
  MyI.vsWinner = 0xFF;
  MyI.itemFlag = 0;
  DF_EVENT_EvStageWkInit();
  if (hook_step_map_select) hook_step_map_select();
  return MAIN_SORTIE;
}

int results() {
  const uint8_t t = sortie_type();
  if (t == SORTIE_ARENA3) Game_ResultExArena();
  // Checked before the player's choice, so a broken link in a versus sortie leads to the error
  // step whatever was chosen. Outside versus, linkError is ignored.
  if (versus(t) && MyI.linkError) return MAIN_LINK_ERROR;
  if (t == SORTIE_ARENA) Game_ResultArena();
  switch (MyI.resultChoice) {
    case 1:
      MyI.replayMode = 0;
      // A versus rematch moves the seed on by one: 100 becomes 101, 254 becomes 255, and 255 wraps
      // to 2, so 0 and 1 are not reached by wrapping.
      if (versus(t)) MyI.sortieSeed = MyI.sortieSeed > 254 ? 2 : MyI.sortieSeed + 1;
      return MAIN_SORTIE_PREP;
    case 2:
      // The same sortie again from the recorded pads, without preparation.
      MyI.replayMode = 1;
      return MAIN_SORTIE;
    default:
      return reload_menu();
  }
}

int step_sortie() {
  clear_timer0();
  MsgWnd_Clear();
  overlay(OLSORTIE);
  const int r = LoopSortie_Begin();
  if (r < 0) {
    // Result -3 returns to the menu with the game data kept. Other negative results go through
    // menu set-up, which resets all of it.
    if (r == -3) {
      // Disc data can make a mech read fail for any sortie type: the menu must never run on the
      // sortie overlay, so every type goes back the way versus and single-mech sorties do.
      overlay(OLMENU);
      DF_MENU_Init();
      DF_MENU_SetResume(2);
      return MAIN_MENU;
    }
    LoopSortie_End();
    return MAIN_MENU_SETUP;
  }
  LoopSortie_Do();
  LoopSortie_End();
  const int a = MyI.followUp;
  // Cleared as soon as it is read, so that this request cannot be acted on again after a later
  // sortie.
  MyI.followUp = 0;
  switch (a) {
    case 1:
      // Declared noreturn, so control does not fall through into case 2.
      __ChangeStage();
    case 2:
      return reload_menu();
    case 3:
      return results();
    case 4:
      if (g_nextmenu.movieSelect == 2) play_movie(MOVIE_E2);
      else if (g_nextmenu.movieSelect == 1) play_movie(MOVIE_E1);
      return reload_menu();
    case 5:
    case 6:
      return MAIN_SORTIE_PREP;
    case 7:
      return MAIN_BOOT;
    case 8:
      return MAIN_MENU_SETUP;
    case 9:
      play_movie(MOVIE_I1);
      return reload_menu();
    case 10:
      play_movie(MOVIE_I2);
      return reload_menu();
    // Covers 0 as well: with no follow-up set, the next sortie is prepared.
    default:
      return MAIN_SORTIE_PREP;
  }
}

int step_link_error() {
  LOOP_LinkError(MyI.linkError == 2 ? 4 : 2);
  MyI.followUp = 0;
  terminate_link();
  overlay(OLMENU);
  DF_MENU_Init();
  DF_MENU_SetResume(2);
  return MAIN_MENU;
}

// The loop ends here; the next step keeps its preset.
int step_quit() {
  s_lifeContinue = 0;
  s_idMainThread = -1;
  return MAIN_SYSTEM_DATA;
}

// Repeats the system data step without the hardware and module set-up of step_boot.
int step_restart() { return MAIN_SYSTEM_DATA; }

int step_opening() {
  Draw_SetupFrameBuffer(1, 0);
  MMO_Play(50, -1, g_pbufGlobal, MAIN_WORK_SIZE, SKIP_BUTTONS);
  // Must be cleared before the menu runs again, or step_menu would choose the opening once more.
  MyI.openingRequest = 0;
  return reload_menu();
}

int step_ending() {
  // Read before the count goes up below, so the first clear sees 0 here and gets the save offer.
  const int n = Game_GetClearCount(0);
  Draw_SetupFrameBuffer(1, 0);
  MMO_Play(52, -1, g_pbufGlobal, MAIN_WORK_SIZE, SKIP_BUTTONS);
  MMO_Play(51, 8, g_pbufGlobal, MAIN_WORK_SIZE, SKIP_BUTTONS);
  Game_IncClearCount(0);
  MyI.endingRequest = 0;
  overlay(OLMENU);
  if ((n & 0xFFFF) == 0) DF_MENU_SetResume(1);  // the first clear offers a save
  return MAIN_MENU;
}
}  // namespace

// Indexed by the MAIN_ step numbers, so the order must follow that enum and a new step needs its
// entry at the matching place.
MainStepFn* const s_stepMainTable[MAIN_STEPS] = {
    step_boot,       step_system_data, step_menu_setup, step_menu,    step_sortie_prep, step_sortie,
    step_link_error, step_quit,        step_restart,    step_opening, step_ending,
};

void GameMain_Reset() {
  s_lifeContinue = 1;
  s_stepMainCur = s_stepMainNext = s_stepMainPrev = 0;
  s_idMainThread = -1;
  FRAME = 0;
}

void GameMain_RunOnce() {
  // The previous step changes only on a real change of step. If step 2 returned 3, this pass sets
  // previous to 2 and current to 3; a step that returns its own number runs again with previous
  // untouched.
  if (s_stepMainNext != s_stepMainCur) {
    s_stepMainPrev = s_stepMainCur;
    s_stepMainCur = s_stepMainNext;
  }
  // Every step starts from the preset next step 1; a step number past the table runs nothing,
  // so the preset stands.
  int next = MAIN_SYSTEM_DATA;
  if (s_stepMainCur < MAIN_STEPS) next = s_stepMainTable[s_stepMainCur]();
  s_stepMainNext = static_cast<uint8_t>(next);
}

int game_main() {
  while (s_lifeContinue) GameMain_RunOnce();
  return 0;
}
