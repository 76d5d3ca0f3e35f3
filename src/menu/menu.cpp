#include "src/menu/menu.h"

#include <cstdio>
#include <cstring>

#include "lib/sdk/gs.h"
#include "lib/sdk/host_answers.h"
#include "src/gfx/draw.h"
#include "src/main/gamedata.h"
#include "src/main/sortie.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj.h"
#include "src/menu/mstr.h"
#include "src/sound/bgm.h"
#include "src/sound/sndsys.h"
#include "src/menu/mpad.h"
#include "src/menu/mtex.h"

namespace {
// What the movie call takes besides the path: the work buffer and the four mode words.
struct MovieSettings {
  gptr<void> work;
  int32_t a, b, zero1, c, zero2;
};
}  // namespace

stMenuMng MenuMng;
gptr<uint8_t> MenuBuffTopp = nullptr;
int32_t MenuBuffSize = 0;
gptr<uint8_t> MenuWorkTopp = nullptr;
gptr<uint8_t> MenuWorkp = nullptr;
gptr<uint8_t> MenuWorkp_save = nullptr;
MenuSndCalls g_menuSnd = {DF_SND_Setting_SEMENU, Bgm_RegisterSeq};

void menu_snd_defaults() { g_menuSnd = MenuSndCalls{DF_SND_Setting_SEMENU, Bgm_RegisterSeq}; }

namespace {
uint8_t* align(uint8_t* p, uintptr_t n) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + n - 1) & ~(n - 1));
}
}  // namespace

const char* const movieFileName[MENU_MOVIES] = {
    nullptr,          "DISC\\YRBO_OP.PSS", "DISCQ\\P1.PSS",  nullptr,
    "DISCQ\\G1.PSS",  nullptr,             "ARK_RKRT.PSS",   nullptr,
    "DISCJ\\A1.PSS",  "DISCJ\\A2.PSS",     "DISCJ\\A3.PSS",  "DISCJ\\A4.PSS",
    "DISCJ\\A5.PSS",  "DISCJ\\A6.PSS",     "DISCJ\\A7.PSS",  "DISCJ\\A8.PSS",
};

void DF_MENU_Init() {
  const uint8_t started = MenuMng.managerStarted;
  std::memset(&MenuMng, 0, sizeof MenuMng);
  MenuMng.managerStarted = started;
  MenuBuffTopp = nullptr;
  MenuBuffSize = 0;
  MenuWorkTopp = nullptr;
  MenuWorkp = nullptr;
  MenuWorkp_save = nullptr;
  MenuMng.resumeCode = 0;
  MenuMng.firstBoot = 1;
  MenuMng.language = 1;
  DF_MPAD_Init();
  DF_MDRAW_ChangeUseSPR(0);
}

void DF_MENU_SetResume(int code) {
  if (code == 1) MenuMng.resumeCode = 98;
  else if (code == 2) MenuMng.resumeCode = 99;
}

void DF_MENU_SetFadeIn(int frames) {
  MenuMng.veilMode = 1;
  MenuMng.veilAlpha = 128;
  MenuMng.veilCount = 0;
  MenuMng.veilFrames = frames > 1 ? frames : 1;
}

void DF_MENU_SetFadeOut(int frames) {
  MenuMng.veilMode = 2;
  MenuMng.veilAlpha = 0;
  MenuMng.veilCount = 0;
  MenuMng.veilFrames = frames > 1 ? frames : 1;
}

void __MENU_VeilStep() {
  stMenuMng& m = MenuMng;
  if (m.veilMode) {
    ++m.veilCount;
    const int32_t frames = m.veilFrames > 0 ? m.veilFrames : 1;
    const int32_t done = m.veilCount < frames ? m.veilCount : frames;
    m.veilAlpha = uint8_t(m.veilMode == 1 ? 128 * (frames - done) / frames : 128 * done / frames);
    if (m.veilCount >= frames) m.veilMode = 0;
  }
  if (!m.veilAlpha) return;
  DF_MDRAW_KickReg(0x42, 0, 0x44, 0);  // ALPHA_1: (Cs - Cd) * As + Cd
  int32_t colour[4] = {0, 0, 0, m.veilAlpha};
  int32_t corners[8] = {1728 * 16, 1824 * 16, 0, 0, (640 + 1728) * 16, (448 + 1824) * 16, 0, 0};
  DF_Draw2DSprite_Color(colour, corners, 0x40);
}

int DF_MENU_PlayMovieBlockId(int id, void* work, int a, int b, int c) {
  // The name lookup is bounded: an id outside the list plays nothing.
  const char* name = id >= 0 && id < MENU_MOVIES ? movieFileName[id] : nullptr;
  if (!name) return 1;
  sceGsSyncPath(0, 0);
  char path[64];
  std::snprintf(path, sizeof path, "\\MOVIE\\%s", name);
  const MovieSettings settings{work, a, b, 0, c, 0};
  const int r = Movie_PlayForMenu(path, &settings) & 0xFF;
  Draw_SetupFrameBuffer(0, 0);
  MenuTex_InvalidateCache();
  return r;
}

void DF_MENU_Reset() {
  DF_SendPGVU1();
  DF_MFONT_Init();
  uint8_t* const top = MenuBuffTopp;
  std::memset(top, 0, size_t(MenuBuffSize > 0 ? MenuBuffSize : 0));
  uint8_t* w = align(top, 64);
  MenuWorkTopp = w;
  MenuWorkp = w;
  stMenuMng& m = MenuMng;
  m.menuData = m.modelTable = m.partsTable = m.block4010 = m.block4009 = m.block41 = m.cardData = nullptr;
  m.block3010 = nullptr;
  m.bundleTexture = nullptr;
  DF_MSTR_Init();
  DF_MDIALOG_Init();
  DF_MBGUIDE_Init();
  DF_MMM_Init();
  // Both sound sets are staged at the cursor, which they do not advance.
  const uint32_t room = uint32_t(top + MenuBuffSize - w);
  g_menuSnd.setting_semenu(w, room);
  const int r = m.resumeCode;
  const bool versus = (r >= 2 && r <= 4) || (r >= 49 && r <= 51);
  g_menuSnd.bgm_register_seq(versus || Rk_GetDiscType() == 1 ? 0 : 2, w);
  w = static_cast<uint8_t*>(DF_MMM_KindInit(0, w, 0xF49000));
  w = static_cast<uint8_t*>(DF_MMM_KindInit(1, w, 0x40000));
  w = static_cast<uint8_t*>(DF_MMM_KindInit(2, w, 0x2000));
  std::memset(w, 0, 0x3100);
  DF_MDRAW_InitBuffNoSPR(align(w, 128));
  w += 0x3100;
  MenuTex_Init();
  w = static_cast<uint8_t*>(DF_MOBJ_Init(w));
  w = static_cast<uint8_t*>(DF_MHELP_Init(w));
  w = static_cast<uint8_t*>(DF_MPKT_Init(w));
  w = static_cast<uint8_t*>(DF_MMD_Init(w));
  w = static_cast<uint8_t*>(DF_MMODEL_Init(w));
  w = static_cast<uint8_t*>(DF_M1HELP_Init(w));
  MenuWorkp = w;
  Draw_SetupFrameBuffer(0, 0);
  m.veilAlpha = 0;
  m.veilMode = 0;
  m.veilCount = 0;
  m.veilFrames = 0;
  static const float black[4] = {0, 0, 0, 0};
  DF_SetDBuffClrCol(&DBUFF, black);
  DF_SetDBuffClrCol(&DBUFF2, black);
  std::memset(&g_nextstage, 0, 1600);
}
