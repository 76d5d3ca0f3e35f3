/*
 * Runs the menu a frame at a time with its sound, flip, pad and movie calls replaced by lambdas
 * that record into the fixture. The lambdas capture nothing and reach the running test through
 * g_driver, so it is set before they are installed and cleared after the defaults return. boot()
 * gives the menu its memory and first screen; frame() then leaves the pads in g_pads, from where
 * the loop's pad hook copies them to MPad.
 */
#include "tests/support/menu_driver.h"

#include <cstring>

#include "src/gfx/draw.h"
#include "src/main/memm.h"
#include "src/menu/menu.h"
#include "src/menu/mmanage.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj.h"
#include "src/menu/mstr.h"
#include "tests/support/log_capture.h"

namespace {
MenuDriverTest* g_driver = nullptr;
stMPad g_pads[2];
}  // namespace

void MenuDriverTest::SetUp() {
  GameKernelTest::SetUp();
  g_driver = this;
  DF_MENU_Init();
  // Starts from the current table so that the calls not replaced below keep their entries.
  MenuSndCalls s = g_menuSnd;
  s.voice_call = [](int sound, int) {
    g_driver->voices_.push_back(sound);
    return 1;
  };
  s.bgm_register_seq = [](int set, void*) {
    g_driver->sound_log_.push_back("bgm set " + std::to_string(set));
    return 1;
  };
  s.bgm_remove_seq = [] { g_driver->sound_log_.push_back("bgm remove"); };
  s.semenu_setting = [](void*, uint32_t) { g_driver->sound_log_.push_back("se set"); };
  s.semenu_remove = [] { g_driver->sound_log_.push_back("se remove"); };
  s.snd_exec = [] { return 0; };
  s.ads_exec = [] {};
  g_menuSnd = s;
  g_menuLoop.flip = [] { ++g_driver->flips_; };
  g_menuLoop.read_flip = [] { ++g_driver->read_flips_; };
  g_menuLoop.pads = [] { std::memcpy(MPad, g_pads, sizeof g_pads); };
  g_menuLoop.movie = [](const char* path, const void* settings) {
    const MovieSettings* m = static_cast<const MovieSettings*>(settings);
    g_driver->movies_.push_back(path);
    g_driver->movie_modes_.push_back({m->mode[0], m->mode[1], m->mode[2], m->mode[3], m->last});
    return 1;
  };
}

void MenuDriverTest::TearDown() {
  menu_snd_defaults();
  menu_loop_defaults();
  MenuObjTopp = nullptr;
  MenuObjEndp = nullptr;
  DF_MMM_Init();
  DF_MSTR_Init();
  DF_MENU_Init();
  MenuMng.managerStarted = 0;
  g_driver = nullptr;
  GameKernelTest::TearDown();
}

void MenuDriverTest::boot(const NumberedFiles& changed) {
  // With no changed files the disc is left as it already stands.
  if (!changed.empty()) open_game_disc(changed);
  MenuBuffTopp = g_pbufGlobal;
  MenuBuffSize = int32_t(MEMM_WORK_SIZE);
  DF_MENU_Reset();
  menu_boot();
}

int MenuDriverTest::frame(const stMPad* pads) {
  if (pads)
    std::memcpy(g_pads, pads, sizeof g_pads);
  else
    std::memset(g_pads, 0, sizeof g_pads);
  return __MENU_Frame();
}

int MenuDriverTest::frames_until_empty(int limit) {
  // The frame that returns 0 is counted too: if the third one does, the result is 3. A result
  // equal to limit can therefore mean either ending.
  int n = 0;
  while (n < limit) {
    ++n;
    if (!frame()) break;
  }
  return n;
}

stMobj* MenuDriverTest::hold_first_screen() {
  if (!MenuObjTopp) return nullptr;
  for (stMobj* o = MenuObjTopp.get(); o < MenuObjEndp.get(); ++o) {
    if (!(o->flags & MOBJ_USED) || o->play.get() != __MMANAGE_PlaySystem) continue;
    // Only the child loses its play function; the manager object keeps its own and still holds the
    // child.
    stMobj* child = o->as<MManageWork>()->child;
    if (child) child->play = nullptr;
    return child;
  }
  return nullptr;
}
