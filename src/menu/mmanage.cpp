// The menu manager: first screen by resume code, and the decision table when a screen ends.
#include "src/menu/mmanage.h"

#include <cstring>

#include "lib/libc/libc.h"
#include "lib/sdk/gs.h"
#include "lib/sdk/sif.h"
#include "runtime/boot/hooks.h"
#include "runtime/log/log.h"
#include "src/hdd/loader.h"
#include "src/lib/pad.h"
#include "src/link/link.h"
#include "src/main/gamedata.h"
#include "src/main/iop.h"
#include "src/main/myinfo.h"
#include "src/main/npctab.h"
#include "src/main/sortie.h"
#include "src/menu/emb.h"
#include "src/menu/m_rk.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mmm.h"
#include "src/menu/mscene.h"
#include "src/menu/msys.h"
#include "src/menu/mvs.h"

// Zero at start; no game code sets them.
uint8_t gMManageCtr[4];

// Declared as not returning, so the two switch rows that call it (code 20 in first_screen and in
// title_ended) need no break to keep control out of the row below.
extern "C" [[noreturn]] void DF_MGALLE_NewSystem();
extern "C" intptr_t tqilk_IlinkDestroy(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

namespace {
constexpr int k_card_file = 3016;

MManageWork* work_of(stMobj* m) { return m->as<MManageWork>(); }

// The screen id and the child go in together: __MMANAGE_PlaySystem waits on the child and then
// picks its row by the id, so a child stored under another id would be ended by another screen's
// rules.
void set_child(stMobj* m, int screen, stMobj* child) {
  work_of(m)->screenId = screen;
  work_of(m)->child = child;
}

void new_title(stMobj* m) { set_child(m, MSCREEN_TITLE, MTitle_NewSystem()); }
void new_top(stMobj* m, int type) { set_child(m, MSCREEN_TOP, DF_MTOP_NewSystem(type)); }
void new_logo(stMobj* m) { set_child(m, MSCREEN_LOGO, DF_MTQLOGO_NewSystem()); }

void end_run(stMobj* m) {
  MobjRequestDelete(m);
  DF_M1HELP_Finish();
}

void restart(stMobj* m) {
  MenuMng.restartRequest = 1;
  end_run(m);
}

// Replaces the play function, so __MMANAGE_PlaySystem no longer runs for this manager; the new one
// polls the transfer started here and ends the run once it is through. Callers store the resume
// code first.
void hand_over(stMobj* m) {
  DF_M_RK_MissionTransStart();
  m->play = __MMANAGE_PlayMissionTrasnSync;
}

void wait_then_end(stMobj* m) { m->play = __MMANAGE_PlayWait; }

bool after_error() { return MenuMng.exitState == 12 || loader_IsOutOfMenuError(); }

void error_or_title(stMobj* m) {
  // Code 96 comes through remap_after_error unchanged, so the next run opens the logo whether or
  // not the error still stands by then.
  if (after_error()) {
    MenuMng.resumeCode = 96;
    MenuMng.restartRequest = 1;
    wait_then_end(m);
  } else {
    new_title(m);
  }
}

void free_card_data() {
  if (!MenuMng.cardData) return;
  DF_MMM_Free(0, MenuMng.cardData);
  // Cleared so that a second call, or leaving a screen that loaded nothing, frees nothing.
  MenuMng.cardData = nullptr;
}

void clear_versus_form() {
  std::memset(&play_info, 0, sizeof play_info);
  play_info.consoles = 1;
}

void back_fade_in() {
  DF_MBACK_SetDraw(1);
  DF_MBACK_SetFadeInQV();
}

// A code or exit state no row knows would leave the menu without a screen: the title instead.
void title_instead(stMobj* m, const char* what, int value) {
  plat_log("mmanage: %s %d builds no screen; the title screen instead", what, value);
  new_title(m);
}

// The codes of the rows that follow an error.
int remap_after_error(int code) {
  if (code > 97) return 96;
  switch (code) {
    // These are the codes whose row in first_screen can open the top menu, and they return there
    // through 97. The rest go to the logo through 96: 12 gives 97, while 2 and 98 give 96.
    case 0: case 1: case 5: case 11: case 12: case 13: case 14: case 17: case 97:
      return 97;
    default:
      return 96;
  }
}

void first_screen(stMobj* m) {
  stMenuMng& g = MenuMng;
  const int code = g.resumeCode;
  switch (code) {
    case 0:
      if (gMManageCtr[0]) new_top(m, 0);
      else new_logo(m);
      break;
    case 1:
      DF_NPCTAB_Reset();
      new_top(m, 5);
      break;
    case 2:
    case 49:
      // Code 2 opens mode 0; code 49, which versus_ended stores when a sortie starts from this
      // screen, opens mode 1.
      set_child(m, MSCREEN_VERSUS, MenuVsr_NewSystem(m, code == 2 ? 0 : 1));
      back_fade_in();
      break;
    case 3:
      set_child(m, MSCREEN_VERSUS2, MenuVsr_NewSystem(m, 0));
      DF_MBACK_SetDraw(1);
      break;
    case 4:
      set_child(m, MSCREEN_VERSUS3, MenuVsr_NewSystem(m, 0));
      back_fade_in();
      break;
    case 5:
      new_top(m, 3);
      DF_MBACK_ChangeTag();
      break;
    case 9:
      // Starts without card data, so that free_card_data, called when this screen or the name
      // entry is left, does not free a leftover pointer.
      g.cardData = nullptr;
      set_child(m, MSCREEN_SYS_OPTION, MenuSysOption_NewGameDlg_New(m, 0, 2, 0));
      break;
    case 10:
      // Cleared before the screen opens because its row in __MMANAGE_PlaySystem takes exit state 4
      // as the way to the top menu; a 4 left by an earlier screen must not count.
      g.exitState = 0;
      mmanage_load_card_data();
      DF_MBACK_ChangeTag();
      set_child(m, MSCREEN_CARD_LOAD, DF_MSYS_NewMcSystem(m, 0, 1, 0, nullptr, 0));
      break;
    case 11:
    case 14:
      new_top(m, 1);
      break;
    case 12:
      new_top(m, 2);
      break;
    case 13:
      new_top(m, 4);
      DF_MBACK_ChangeTag();
      break;
    case 17:
      new_top(m, 0);
      break;
    case 20:
      g.exitState = 0;
      g.restartRequest = 1;
      work_of(m)->screenId = MSCREEN_GALLERY;
      DF_MGALLE_NewSystem();
    case 21:
      g.exitState = 0;
      mmanage_load_card_data();
      DF_MBACK_ChangeTag();
      set_child(m, MSCREEN_CARD_DATA, DF_MSYS_NewMcSystem(m, 0, 7, 0, nullptr, 0));
      break;
    case 50:
      set_child(m, MSCREEN_VERSUS2, MenuVsr_NewSystem(m, 2));
      DF_MBACK_SetDraw(1);
      break;
    case 51:
      set_child(m, MSCREEN_VERSUS3, MenuVsr_NewSystem(m, 3));
      back_fade_in();
      break;
    case 96:
      new_logo(m);
      break;
    case 97:
      // The first arrival opens type 6 and raises openingRequest; while that flag stays set, later
      // arrivals with code 97 get type 0.
      if (g_gamedata[0].topVisited || MyI.openingRequest) {
        new_top(m, 0);
      } else {
        new_top(m, 6);
        MyI.openingRequest = 1;
      }
      break;
    case 98:
      mmanage_load_card_data();
      set_child(m, MSCREEN_CARD_SAVE, DF_MSYS_NewMcSystemForSave(m, 0, 0, 0, nullptr, 0));
      break;
    case 99:
      new_title(m);
      break;
    case 102:
      DF_MBACK_SetDraw(0);
      DF_MGARAGE_SetMissionRk(0);
      // Code 1 is meant for the next run, where it opens the top menu with type 5. This run builds
      // no screen and only waits for the transfer.
      g.resumeCode = 1;
      hand_over(m);
      break;
    default:
      title_instead(m, "resume code", code);
      break;
  }
}

void title_ended(stMobj* m) {
  stMenuMng& g = MenuMng;
  // The game data and the versus form are reset ahead of the switch, so each way out of the title,
  // even one that leads back to it, starts from them.
  Game_InitAllData();
  DF_M_RK_Init(g.block3010);
  clear_versus_form();
  switch (g.resumeCode) {
    case 2:
      play_info.lobbyState = 0;
      restart(m);
      break;
    case 3:
    case 4:
      restart(m);
      break;
    case 9:
    case 10:
    case 21:
      mmanage_iop_reinit();
      restart(m);
      break;
    case 15:
      g.exitState = 0;
      restart(m);
      break;
    case 20:
      g.restartRequest = 1;
      g.exitState = 0;
      work_of(m)->screenId = MSCREEN_GALLERY;
      DF_MGALLE_NewSystem();
    case 100:
      new_title(m);
      break;
    default:
      title_instead(m, "title resume code", g.resumeCode);
      break;
  }
}

void top_ended(stMobj* m) {
  stMenuMng& g = MenuMng;
  DF_EMB_MakeSmallEmblem(EmblemSTM2[0], EmblemTM2[0]);
  MyI.secondSortie = 0;
  // Each row that leaves for a sortie also stores the code that decides where the next run begins.
  // Exit state 6, for example, sets the arena type and code 11, which first_screen answers with
  // the top menu in type 1.
  switch (g.exitState) {
    case 2:
      g_nextstage.type = SORTIE_MISSION;
      g.resumeCode = 1;
      end_run(m);
      break;
    case 3:
      new_title(m);
      break;
    case 4:
      g.resumeCode = 97;
      restart(m);
      break;
    case 5:
      g.resumeCode = 5;
      g_nextstage.type = SORTIE_TEST_RUN;
      DF_NPCTAB_Reset();
      hand_over(m);
      break;
    case 6:
      g_nextstage.type = SORTIE_ARENA;
      g.resumeCode = 11;
      hand_over(m);
      break;
    case 7:
      g_nextstage.type = SORTIE_ARENA3;
      g.resumeCode = 12;
      hand_over(m);
      break;
    case 8:
      g.resumeCode = 13;
      g_nextstage.type = SORTIE_TEST_RUN;
      end_run(m);
      break;
    case 9:
      g_nextstage.type = SORTIE_MISSION;
      g.resumeCode = 1;
      hand_over(m);
      break;
    case 10:
      g_nextstage.type = SORTIE_ARENA;
      g.resumeCode = 14;
      MyI.secondSortie = 1;
      end_run(m);
      break;
    case 12:
      loader_SetDisposeExtPartsFlag();
      g.resumeCode = 97;
      // Keeps only the low three bits: 0x2D becomes 5. If the error still stands in the next run,
      // DF_MMANAGE_NewSystem clears those three as well and leaves code 97 as it is.
      g.errorFlags = uint8_t(g.errorFlags & 7);
      restart(m);
      break;
    case 13:
      g.resumeCode = 97;
      restart(m);
      break;
    case 14:
      g.restartRequest = 0;
      g.resumeCode = 17;
      end_run(m);
      break;
    default:
      title_instead(m, "top menu exit state", g.exitState);
      break;
  }
}

// Versus modes 2 and 3 (screen ids 8 and 9) and the set form of modes 0 and 1.
void versus_ended(stMobj* m, int resume) {
  stMenuMng& g = MenuMng;
  // With state 1 the run ends for a versus sortie, and resume (49, 50 or 51) reopens the same
  // screen id in mode 1, 2 or 3. With another state the link is taken down before the next screen
  // is chosen.
  if (play_info.state == 1) {
    if (resume == 49) g.restartRequest = 0;
    g.resumeCode = uint8_t(resume);
    g_nextstage.type = SORTIE_VERSUS;
    end_run(m);
    return;
  }
  mmanage_link_teardown();
  error_or_title(m);
}

void card_ended() {
  DF_MBGUIDE_Change(99);
  DF_MBACK_SetFadeOutQV();
}
}  // namespace

stMobj* DF_MMANAGE_NewSystem() {
  // An object from the hook replaces the whole construction: the steps below, the work area's
  // alignment and managerStarted included, are skipped. A null from it leads on to the normal
  // build.
  if (hook_mmanage_new_system) {
    if (void* obj = hook_mmanage_new_system()) return static_cast<stMobj*>(obj);
  }
  stMobj* m = DF_MOBJ_GetNewObject(nullptr);
  if (!m) return nullptr;
  m->kind = MOBJ_SCREEN;
  stMenuMng& g = MenuMng;
  // Rounds up to a multiple of 64: 0x1005 becomes 0x1040, and 0x1040 stays. MenuWorkp_save keeps
  // the result as the point to rewind to after each screen.
  const uintptr_t at = (reinterpret_cast<uintptr_t>(MenuWorkp.get()) + 63) & ~uintptr_t(63);
  MenuWorkp = reinterpret_cast<uint8_t*>(at);
  MenuWorkp_save = MenuWorkp;
  ps2_srand(unsigned(g.frameCount));
  DF_M_RK_SetAll();
  if (after_error()) {
    g.errorFlags = uint8_t(g.errorFlags & ~7);
    g.resumeCode = uint8_t(remap_after_error(g.resumeCode));
  }
  // Set before first_screen because the row for code 102 replaces it with the transfer wait; set
  // afterwards, it would undo that.
  m->play = __MMANAGE_PlaySystem;
  first_screen(m);
  g.managerStarted = 1;
  return m;
}

void __MMANAGE_PlaySystem(stMobj* m) {
  MManageWork* w = work_of(m);
  stMobj* child = w->child;
  if (!child || child->state != MOBJ_FINISHED) return;
  MobjRequestDelete(child);
  w->child = nullptr;
  // Rewound before the switch, whose rows build the next screen, so that screen starts from the
  // same aligned address as the first one.
  MenuWorkp = MenuWorkp_save;
  stMenuMng& g = MenuMng;
  switch (w->screenId) {
    case MSCREEN_TITLE:
      title_ended(m);
      break;
    case MSCREEN_LOGO:
      g.resumeCode = 99;
      restart(m);
      break;
    case MSCREEN_CARD_SAVE:
      card_ended();
      g.resumeCode = 96;
      g.restartRequest = 1;
      wait_then_end(m);
      break;
    case MSCREEN_SYS_OPTION:
      if (g.exitState == 2) {
        // The name entry's row also tests for exit state 2, so the 2 that opened it is cleared;
        // left standing, it could pass for a finished entry.
        g.exitState = 0;
        set_child(m, MSCREEN_NAME_ENTRY, DF_MNAMEE2_NewSystem(m, 0, 0, 0, 3, nullptr));
      } else {
        free_card_data();
        DF_MBGUIDE_Change(99);
        new_title(m);
      }
      break;
    case MSCREEN_CARD_LOAD:
      card_ended();
      if (g.exitState == 4) {
        g.firstBoot = 0;
        new_top(m, 0);
      } else {
        new_title(m);
      }
      break;
    case MSCREEN_NAME_ENTRY:
      // Going back to the option screen keeps the card data; it is freed only when the pair of
      // screens is left for good.
      if (g.exitState != 2) {
        set_child(m, MSCREEN_SYS_OPTION, MenuSysOption_New(m, 0, 2, 1));
        break;
      }
      free_card_data();
      DF_MBGUIDE_Change(99);
      DF_MBACK_SetFadeOutQV();
      DF_MGARAGE_SetMissionRk(0);
      g.resumeCode = 97;
      g.movieRequest = 2;
      DF_MSYS_ClearLastSlot();  // a new pilot starts from the first card port and row
      DF_EMB_MakeSmallEmblem(EmblemSTM2[0], EmblemTM2[0]);
      wait_then_end(m);
      break;
    case MSCREEN_TOP:
      top_ended(m);
      break;
    case MSCREEN_VERSUS:
      // A lobby state of 1 or 2 reopens this screen in mode 0 through a restart, without taking
      // the link down.
      if (play_info.lobbyState == 1 || play_info.lobbyState == 2) {
        g.resumeCode = 2;
        restart(m);
      } else {
        versus_ended(m, 49);
      }
      break;
    case MSCREEN_VERSUS2:
      versus_ended(m, 50);
      break;
    case MSCREEN_VERSUS3:
      versus_ended(m, 51);
      break;
    case MSCREEN_GALLERY:
      w->screenId = MSCREEN_TITLE;
      // A requested movie ends the run, and code 20 brings the next one back to the gallery;
      // without a request the title follows within this run.
      if (g.movieRequest > 0) {
        g.resumeCode = 20;
        end_run(m);
      } else {
        new_title(m);
      }
      break;
    case MSCREEN_CARD_DATA:
      card_ended();
      if (g.exitState == 4) {
        Game_InitAllDataWOparts();
        clear_versus_form();
        g.firstBoot = 0;
        g.exitState = 0;
        mmanage_iop_reinit();
        MyI.openingRequest = 1;
        new_top(m, 6);
      } else {
        new_title(m);
      }
      break;
    default:
      break;
  }
}

void __MMANAGE_PlayMissionTrasnSync(stMobj* m) {
  stMenuMng& g = MenuMng;
  // Tested ahead of the transfer, so an error cuts it short: the run restarts with code 97 and the
  // emblem is not uploaded.
  if (g.exitState == 12) {
    DF_M_RK_MissionTransForceEnd();
    g.resumeCode = 97;
    g.restartRequest = 1;
    end_run(m);
    return;
  }
  if (!DF_M_RK_MissionTransSync()) return;
  // Uploads the small emblem; sceGsSyncPath then waits for the transfer paths to drain, so the run
  // does not end with the image still on its way.
  DF_MDRAW_Tm2LoadImageQV(EmblemSTM2[0], 0, 0);
  sceGsSyncPath(0, 0);
  end_run(m);
}

void __MMANAGE_PlayWait(stMobj* m) {
  // Counts before it tests, so from a counter of 0 the 25th call ends the run.
  if (++m->counter >= MMANAGE_WAIT_FRAMES) end_run(m);
}

void mmanage_load_card_data() {
  MenuMng.cardData = static_cast<uint8_t*>(menu_read_mdata_sync(k_card_file));
  DF_MVIEW_SetID(10);
  DF_MBACK_SetDraw(1);
  DF_MBACK_SetFadeInQV();
}

void mmanage_iop_reinit() {
  // The bit tested is also part of the 0x201 given to Iop_Init below. When it is already set
  // nothing is done again, so a row can call this without checking first.
  if (Iop_GetInitFlag() & 0x200) return;
  // Sound goes down before the IOP is initialised again and comes back only once the IOP heap can
  // be reached, which is what sceSifInitIopHeap provides.
  g_menuSnd.snd_cleanup();
  Iop_Init(0x201);
  sceSifInitIopHeap();
  g_menuSnd.snd_init();
  Rk2_Mcf_Init();
  Pad_Init();
  sceGsSyncV(0);
}

void mmanage_link_teardown() {
  tqlnk_LinkSyncStop();
  tqlnk_LinkSyncTerm();
  tqlnk_LinkStop();
  tqlnk_LinkTerm();
  tqilk_IlinkDestroy(0, 0, 0, 0, 0, 0);
}
