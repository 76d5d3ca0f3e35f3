/*
 * Runs the menu from arena set-up to exit. DF_MENU_MainLoop plays a requested movie, has
 * DF_MENU_Reset carve the arena into pools, lets menu_boot read the data files, and then repeats
 * __MENU_Frame until no object is left playing. Reset and the reading steps share one bump cursor,
 * MenuWorkp, so the order of the steps fixes the memory layout. Packets built by one frame's first
 * pass are built after that frame's kick, so they wait for the next one. Fades, movie requests,
 * the resume code and error flags travel between the functions in MenuMng.
 */
#include "src/menu/menu.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "lib/sdk/gs.h"
#include "lib/sdk/host_answers.h"
#include "lib/tqlibpad/tqpad.h"
#include "lib/vu0/vu0.h"
#include "runtime/log/log.h"
#include "src/gfx/draw.h"
#include "src/hdd/loader.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/lib/layout.h"
#include "src/main/gamedata.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/marena.h"
#include "src/menu/mback.h"
#include "src/menu/mbguide.h"
#include "src/menu/mdata.h"
#include "src/menu/mdbg.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "src/menu/mpart.h"
#include "src/menu/mpkt.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"
#include "src/menu/mvs.h"
#include "src/sound/ads.h"
#include "src/sound/bgm.h"
#include "src/sound/sndse.h"
#include "src/sound/sndsys.h"
#include "src/sound/vags.h"


stMenuMng MenuMng;
gptr<uint8_t> MenuBuffTopp = nullptr;
int32_t MenuBuffSize = 0;
gptr<uint8_t> MenuWorkTopp = nullptr;
// The bump cursor: everything below it in the arena is taken. Nothing is released singly; a reset
// takes it back to the start.
gptr<uint8_t> MenuWorkp = nullptr;
gptr<uint8_t> MenuWorkp_save = nullptr;
alignas(16) float MRM_SHADOW_SCREEN_MATRIX[4][4];

namespace {
// Gives Snd_Exec the plain int() signature that the call table needs.
int sound_exec() { return Snd_Exec(); }
constexpr MenuSndCalls k_menu_snd = {Voice_Call,    Bgm_RegisterSeq, Bgm_RemoveSeq, Bgm_Play,
                                     Bgm_FadeOutStart, Vags_Play,     Vags_Stop,     DF_SND_Setting_SEMENU,
                                     DF_SND_Remove_SEMENU, sound_exec, Ads_Exec,      Snd_Init,
                                     Snd_Cleanup};
void menu_pads() {
  tqpad_PadUpdate();
  DF_MPAD_Update();
}
constexpr MenuLoopCalls k_menu_loop = {Draw_FlipBufferForMenu, Draw_FlipBufferStandard, menu_pads, Movie_PlayForMenu};
}  // namespace

// These are writable copies of the constant tables, so single calls can be swapped out. The two
// functions below put the standard set back.
MenuSndCalls g_menuSnd = k_menu_snd;
MenuLoopCalls g_menuLoop = k_menu_loop;
void menu_snd_defaults() { g_menuSnd = k_menu_snd; }
void menu_loop_defaults() { g_menuLoop = k_menu_loop; }

namespace {
// Rounds p up to a multiple of n, which must be a power of two for the mask to work. With n = 64,
// 0x1001 becomes 0x1040, and 0x1040 stays as it is.
uint8_t* align(uint8_t* p, uintptr_t n) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + n - 1) & ~(n - 1));
}
}  // namespace

// Indexed by movie id. A null entry (0, 3, 5 and 7) is an id with no movie, which both players of
// this table skip.
const char* const movieFileName[MENU_MOVIES] = {
    nullptr,          "DISC\\YRBO_OP.PSS", "DISCQ\\P1.PSS",  nullptr,
    "DISCQ\\G1.PSS",  nullptr,             "ARK_RKRT.PSS",   nullptr,
    "DISCJ\\A1.PSS",  "DISCJ\\A2.PSS",     "DISCJ\\A3.PSS",  "DISCJ\\A4.PSS",
    "DISCJ\\A5.PSS",  "DISCJ\\A6.PSS",     "DISCJ\\A7.PSS",  "DISCJ\\A8.PSS",
};

void DF_MENU_Init() {
  // managerStarted is the one field that outlives the clearing, so it is carried around the
  // memset.
  const uint8_t started = MenuMng.managerStarted;
  std::memset(&MenuMng, 0, sizeof MenuMng);
  MenuMng.managerStarted = started;
  MenuBuffTopp = nullptr;
  MenuBuffSize = 0;
  MenuWorkTopp = nullptr;
  MenuWorkp = nullptr;
  MenuWorkp_save = nullptr;
  MenuMng.resumeCode = 0;
  // menu_boot does its one-time set-up while this is 1 and then clears it, so a later restart
  // keeps the parts state.
  MenuMng.firstBoot = 1;
  MenuMng.language = 1;
  DF_MPAD_Init();
  DF_MDRAW_ChangeUseSPR(0);
}

// Translates the caller's code to a resume code: 1 gives 98 and 2 gives 99. Any other value leaves
// the present code alone.
void DF_MENU_SetResume(int code) {
  if (code == 1) MenuMng.resumeCode = 98;
  else if (code == 2) MenuMng.resumeCode = 99;
}

// Starts from full black. The length is at least one frame, so a request of 0 or less still ends,
// on the next veil step.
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

// Starts the leaving effects together. The frame count rules only the veil; the background, music
// and help fades are started without a length.
void menu_leave_fades(int frames) {
  DF_MENU_SetFadeOut(frames);
  DF_MBACK_SetFadeOutQV();
  g_menuSnd.bgm_fade_out_start();
  DF_MBACK_PushSceneLabel(0);
  DF_MBGUIDE_Hide();
  DF_M1HELP_FadeOut();
}

// Advances the veil by one frame and draws it as a black sprite over the whole screen. A fade-in
// of 4 frames gives alpha 96, 64, 32, 0; a fade-out gives 32, 64, 96, 128. When a fade ends only
// the mode is cleared, so after a fade-out the alpha stays at 128 and the screen is kept black
// until a fade-in or a reset.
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
  // Corners are in GS units of 1/16 pixel. The 640 x 448 screen is centred on 2048 in the drawing
  // space, hence 2048 - 320 = 1728 and 2048 - 224 = 1824.
  int32_t corners[8] = {1728 * 16, 1824 * 16, 0, 0, (640 + 1728) * 16, (448 + 1824) * 16, 0, 0};
  DF_Draw2DSprite_Color(colour, corners, 0x40);
}

int DF_MENU_PlayMovieBlockId(int id, void* work, int a, int b, int c) {
  // The name lookup is bounded: an id outside the list plays nothing.
  const char* name = id >= 0 && id < MENU_MOVIES ? movieFileName[id] : nullptr;
  if (!name) return 1;
  // Drawing still under way must end before the player takes over the display. Afterwards the
  // frame buffer is set up again and the texture cache is dropped, since neither can be relied on
  // to be as the menu left it.
  sceGsSyncPath(0, 0);
  char path[64];
  std::snprintf(path, sizeof path, "\\MOVIE\\%s", name);
  const MovieSettings settings{work, {a, b, 0, c}, 0};
  const int r = g_menuLoop.movie(path, &settings) & 0xFF;
  Draw_SetupFrameBuffer(0, 0);
  MenuTex_InvalidateCache();
  return r;
}

// Clears the arena and lays it out from the bottom up: three MMM pools, the draw buffers, then the
// work areas of the other modules. Each init call takes the cursor and returns the first byte
// after its share, so the calls cannot be reordered without moving everything behind them.
// MenuBuffTopp and MenuBuffSize must be set before the call.
void DF_MENU_Reset() {
  DF_SendPGVU1();
  DF_MFONT_Init();
  uint8_t* const top = MenuBuffTopp;
  std::memset(top, 0, size_t(MenuBuffSize > 0 ? MenuBuffSize : 0));
  uint8_t* w = align(top, 64);
  MenuWorkTopp = w;
  MenuWorkp = w;
  stMenuMng& m = MenuMng;
  // These pointed into the arena that has just been cleared; the reading steps fill them again.
  m.menuData = m.modelTable = m.partsTable = m.block4010 = m.block4009 = m.block41 = m.cardData = nullptr;
  m.block3010 = nullptr;
  m.bundleTexture = nullptr;
  DF_MSTR_Init();
  DF_MDIALOG_Init();
  DF_MBGUIDE_Init();
  DF_MMM_Init();
  // Both sound sets are staged at the cursor, which they do not advance.
  const uint32_t room = uint32_t(top + MenuBuffSize - w);
  // Both sound calls must come before the pools, because the first pool begins at the same address
  // and takes over the staging space.
  g_menuSnd.semenu_setting(w, room);
  const int r = m.resumeCode;
  // Resume codes 2 to 4 and 49 to 51 select music set 0, as does disc type 1; everything else gets
  // set 2.
  const bool versus = (r >= 2 && r <= 4) || (r >= 49 && r <= 51);
  g_menuSnd.bgm_register_seq(versus || Rk_GetDiscType() == 1 ? 0 : 2, w);
  w = static_cast<uint8_t*>(DF_MMM_KindInit(0, w, 0xF49000));
  w = static_cast<uint8_t*>(DF_MMM_KindInit(1, w, 0x40000));
  w = static_cast<uint8_t*>(DF_MMM_KindInit(2, w, 0x2000));
  std::memset(w, 0, 0x3100);
  // The padding for the 128-byte alignment comes out of the 0x3100 bytes. If w ends in 0x40, the
  // buffers start 0x40 further on and have 0x30C0 bytes left.
  DF_MDRAW_InitBuffNoSPR(align(w, 128));
  w += 0x3100;
  MenuTex_Init();
  w = static_cast<uint8_t*>(DF_MOBJ_Init(w));
  w = static_cast<uint8_t*>(DF_MHELP_Init(w));
  w = static_cast<uint8_t*>(DF_MPKT_Init(w));
  w = static_cast<uint8_t*>(DF_MMD_Init(w));
  w = static_cast<uint8_t*>(DF_MMODEL_Init(w));
  w = static_cast<uint8_t*>(DF_M1HELP_Init(w));
  // The shared cursor is moved only here, once all the shares are handed out; until then it stays
  // at the aligned start of the arena.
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

// ---- the data reading ----

namespace {
MenuReadSt s_read;

// A request counts from its acceptance, before the disc step has issued it.
bool disc_busy() { return Cdvd_IsBusy() || Cdvd_CdSync() == 1; }

uint8_t* arena_end() { return MenuBuffTopp.get() + (MenuBuffSize > 0 ? MenuBuffSize : 0); }
// Gives 0 at or past the end, where the plain subtraction would wrap to a huge unsigned size.
uint32_t room_at(const uint8_t* at) { return at < arena_end() ? uint32_t(arena_end() - at) : 0; }

// Starts reading a whole file to the cursor aligned to 64; the file must fit the arena left.
uint8_t* read_at_cursor(int number, int sync) {
  uint8_t* at = align(MenuWorkp, 64);
  MenuWorkp = at;
  s_read.ok = 0;
  if (Cdvd_GetSizeByte(number) < 0) {
    plat_log("menu: file %d is missing; its block stays empty", number);
  } else if (File_ReadFit(number, at, room_at(at), sync)) {
    s_read.ok = 1;
  }
  return at;
}

// A read that did not deliver leaves an empty block: a cleared header.
bool read_delivered(uint8_t* at, int number) {
  if (s_read.ok && File_GetResult()) return true;
  if (s_read.ok) plat_log("menu: file %d could not be read; its block stays empty", number);
  // The header is cleared only if the arena still has room for it, so a block at the very end is
  // not written past.
  if (room_at(at) >= sizeof(MDataHead)) std::memset(at, 0, sizeof(MDataHead));
  s_read.ok = 0;
  return false;
}

// Relocates the MDATA block read at block and moves the cursor past it: by its size word, cut to
// the file, and never less than its header.
void take_mdata(uint8_t* block, int number) {
  int64_t advance = sizeof(MDataHead);
  if (read_delivered(block, number)) {
    MDataHead* h = reinterpret_cast<MDataHead*>(block);
    const int64_t file = Cdvd_GetSizeByte(number);
    if (h->size > file || h->size < int32_t(sizeof(MDataHead))) {
      plat_log("menu: file %d says it holds %d bytes in a file of %lld; cut to the file", number, h->size,
               static_cast<long long>(file));
      h->size = int32_t(file < int64_t(sizeof(MDataHead)) ? 0 : file);
      if (!h->size) std::memset(h, 0, sizeof *h);
    }
    const int64_t n = DF_MDATA_Remap(block);
    advance = n < int64_t(sizeof(MDataHead)) ? int64_t(sizeof(MDataHead)) : n > file ? file : n;
  }
  MenuWorkp = block + advance;
}

// The catalogue of fourteen empty part kinds: the file header and each kind's 16-byte header.
constexpr uint32_t k_empty_catalogue = 16 + 14 * 16;
constexpr int k_catalogue_tries = 3;
}  // namespace

// Reads and relocates one MDATA file in a single call, outside the step machine. It uses the same
// cursor and s_read flags, so it must not run between the steps of an unfinished read.
uint8_t* menu_read_mdata_sync(int number) {
  uint8_t* const at = read_at_cursor(number, 1);
  take_mdata(at, number);
  return at;
}

const MenuReadSt& __MENU_ReadState() { return s_read; }
void __MENU_ReadBegin() { s_read = MenuReadSt{}; }

// Does at most one state's work per call and returns the state reached. A break without a new
// state means "wait and try again next call". Each state first finishes the block that the one
// before requested and only then starts its own read, because the next block's address depends on
// how far the cursor moved.
int __MENU_ReadDataStep() {
  stMenuMng& m = MenuMng;
  MenuReadSt& r = s_read;
  switch (r.state) {
    case 0:
      if (disc_busy()) break;
      m.menuData = read_at_cursor(4100, 0);
      r.state = 1;
      break;
    case 1:
      if (disc_busy()) break;
      take_mdata(m.menuData, 4100);
      MAppellationMng_Init();
      // The table goes through the shared read buffer, which it must fit.
      if (uint64_t(File_GetSize(MSTR_FILE)) > MEMM_READ_SIZE) {
        plat_log("menu: the string table (file %d, %d bytes) does not fit the read buffer; no texts", MSTR_FILE,
                 File_GetSize(MSTR_FILE));
      } else {
        DF_MSTR_ReadStart(0);
      }
      r.state = 2;
      break;
    case 2:
      // The string table must be finished before the next request. With MStrReadIdx at -1 there is
      // no wait at all.
      if (MStrReadIdx != -1 && (disc_busy() || DF_MSTR_Sync(0))) break;
      m.block4010 = read_at_cursor(4010, 0);
      r.state = 3;
      break;
    case 3:
      if (disc_busy()) break;
      take_mdata(m.block4010, 4010);
      m.block4009 = read_at_cursor(4009, 0);
      r.state = 4;
      break;
    case 4:
      if (disc_busy()) break;
      take_mdata(m.block4009, 4009);
      m.modelTable = read_at_cursor(4101, 0);
      r.state = 5;
      break;
    case 5:
      if (disc_busy()) break;
      take_mdata(m.modelTable, 4101);
      r.state = 6;
      break;
    case 6:
      m.block3010 = read_at_cursor(3010, 1);
      read_delivered(m.block3010, 3010);
      r.state = 7;
      break;
    case 7:
      if (disc_busy()) break;
      // This block takes a fixed 9616 bytes whether or not the read delivered, unlike the MDATA
      // blocks, which advance by their own size.
      MenuWorkp = m.block3010.get() + 9616;
      r.state = 8;
      break;
    case 8:
      r.state = 9;
      break;
    case 9:
      if (disc_busy()) break;
      r.state = 12;
      break;
    case 12: {
      if (disc_busy()) break;
      uint8_t* table = align(MenuWorkp, 16);
      m.partsTable = table;
      // The full 0x20000 bytes are reserved at once, so the cursor already lies behind the table
      // when DF_MPART_Remap gets it as its second argument. The read itself is limited to the room
      // left in the arena.
      MenuWorkp = table + 0x20000;
      const uint32_t room = room_at(table);
      loader_ReadMenuPartsTableAsync(table, room < 0x20000 ? room : 0x20000);
      r.state = 13;
      break;
    }
    case 13: {
      loader_AsyncProc(1);
      if (loader_IsAsyncBusy()) break;
      if (loader_GetAsyncResult() < 0) {
        loader_SetReadyHdd(nullptr);
        // Stays set even if a later try succeeds, so menu_boot still reports the HDD error.
        r.partsFailed = 1;
        // A catalogue that keeps failing (no file on a disc without the HDD) is given up.
        if (++r.partsTries < k_catalogue_tries) {
          const uint32_t room = room_at(m.partsTable);
          loader_ReadMenuPartsTableAsync(m.partsTable, room < 0x20000 ? room : 0x20000);
          break;
        }
        plat_log("menu: the parts catalogue could not be read %d times; the menus run with an empty catalogue",
                 k_catalogue_tries);
        std::memset(m.partsTable.get(), 0, k_empty_catalogue);
      }
      MenuWorkp = align(static_cast<uint8_t*>(DF_MPART_Remap(m.partsTable, MenuWorkp)), 64);
      r.state = 14;
      break;
    }
    case 14:
    case 15:
    case 16:
      if (disc_busy()) break;
      MenuWorkp = align(MenuWorkp, 64);
      ++r.state;
      break;
    case 17:
      if (File_IsAsyncBusy()) break;
      r.block = read_at_cursor(4103, 0);
      r.state = 18;
      break;
    case 18:
      if (File_IsAsyncBusy()) break;
      // On failure the cursor stays at the block's start, so the next file reuses the space, and
      // bundleTexture remains null.
      if (read_delivered(r.block, 4103)) {
        m.bundleTexture = r.block;
        MenuTex_RegisterBndTexture(r.block, uint32_t(File_GetSize(4103)));
        MenuWorkp = r.block.get() + File_GetSize(4103);
      }
      r.state = 19;
      break;
    case 19:
      if (File_IsAsyncBusy()) break;
      r.block = read_at_cursor(4016, 0);
      r.state = 20;
      break;
    case 20:
      if (File_IsAsyncBusy()) break;
      if (read_delivered(r.block, 4016)) {
        LAYOUT_RegistBindData(r.block, uint32_t(File_GetSize(4016)));
        MenuWorkp = r.block.get() + File_GetSize(4016);
      }
      r.state = 21;
      break;
    case 21:
      MResultMng_Init();
      MRankMng_Init();
      MArenaPointMng_Init();
      r.state = MENU_READ_DONE;
      break;
    default:
      break;
  }
  return r.state;
}

// Runs the reading steps to the end, one per flip. Cdvd_Exec has to be called in the loop because
// it moves the accepted disc requests on; without it the steps would wait for ever. Returns
// nonzero if any try at the parts catalogue failed.
int DF_MENU_ReadDataLoop() {
  __MENU_ReadBegin();
  while (s_read.state != MENU_READ_DONE) {
    g_menuLoop.read_flip();
    Cdvd_Exec();
    __MENU_ReadDataStep();
    sceGsSyncPath(0, 0);
  }
  return s_read.partsFailed;
}

// ---- the boot ----

void menu_boot() {
  stMenuMng& m = MenuMng;
  const int failed = DF_MENU_ReadDataLoop();
  m.exitState = 0;
  DF_MVIEW_Init();
  DF_MHELP_Reset();
  MResultBridge_Init();
  MArenaAsemMng_Init();
  DF_MDATA_GetData(m.menuData, 0);
  DF_MPART_Init();
  if (m.firstBoot == 1) DF_M_RK_Init(m.block3010);
  MenuWorkp = static_cast<uint8_t*>(DF_M_RK_InitWork(MenuWorkp));
  DF_M_RK_SetAll();
  MenuWorkp = static_cast<uint8_t*>(DF_MENVBL_Init(MenuWorkp));
  DF_MBACK_Init(1, 0);
  sceVu0ViewScreenMatrix(MRM_SHADOW_SCREEN_MATRIX, 512.0f, 1.0f, -1.0f, 2048.0f, 2048.0f, 0.0f, 65535.0f, 10.0f,
                         65536.0f);
  if (m.firstBoot == 1) {
    if (gMManageCtr[1]) {
      DF_MDBG_PartsAll();
    } else {
      DF_MPART_SetAsmDefault();
      DF_MPART_SetShopDefault();
    }
    DF_MPART_ExtPartsDispose();
    m.firstBoot = 0;
  }
  if (loader_IsDisposeExtPartsFlag()) {
    DF_MPART_ExtPartsDispose();
    loader_ClearDisposeExtPartsFlag();
  }
  for (int player = 0; player < 4; ++player) DF_MPART_CorrectPlayerParts(player);
  MenuTex_RegisterCommon();
  MenuTex_RegisterJfont();
  MenuTex_RegisterControl();
  MenuKeyGuide_Init();
  for (int id : {50, 51}) {
    // A model already registered under this id is kept. If no slot is free, the id is passed over.
    if (DF_MMD_GetMMD(2, id)) continue;
    stMMDSlot* slot = DF_MMD_GetNewMMD(nullptr);
    if (slot) DF_MMD_SetData(slot, 2, id, DF_MMD_GetObjectMMD(id));
  }
  DF_MMANAGE_NewSystem();
  sceGsSyncPath(0, 0);
  sceGsSyncV(0);
  g_odevCur = 1;
  BuffID = 1;
  BuffID2 = 1;
  // Comes last because the dialog runs its own drawing loop, which needs the modules and buffer
  // indices set up above. It also picks up an error that was deferred while the menu was not
  // running.
  if (failed || loader_IsOutOfMenuError()) DF_MENU_NotifyHddError(0);
}

// ---- the HDD-error dialog ----

namespace {
// Appends the first pass to the packet at MPktCurrentp and closes it. It only builds; the kick is
// left to the caller's next DF_MPKT_Kick.
void packet_pass1() {
  DF_MVIEW_MakeVU1Packet();
  DF_MENVBL_MakeVu1Packet();
  DF_MBACK_MakeVu1Packet();
  DF_M_RK_MakeVu1Packet();
  DF_MOBJ_MakeVu1Paket();
  DF_MDIALOG_MakeVu1Paket();
  MPktCurrentp = DF_MPKT_MakeEnd(MPktCurrentp);
}

void draw_pass1() {
  DF_MBACK_Draw();
  DF_M_RK_DrawShadow();
  DF_MHELP_DrawBack();
  DF_MOBJ_Draw();
}

void disc_service() {
  Cdvd_Exec();
  loader_AsyncProc(1);
}

void show_hdd_error() {
  stMenuMng& m = MenuMng;
  DF_MDIALOG_Open(1, DF_MSTR_GetInfo(m.language, 1, 202000), nullptr, 0, 0, 0, 1, 0);
  // Keeps the low three flags and sets bit 3, dropping the rest: 0x15 becomes 0x0D.
  m.errorFlags = uint8_t((m.errorFlags & 7) | 8);
  loader_ClearOutOfMenuError();
  // Modal: the menu objects stand still while the dialog is up.
  while (!(DF_MDIALOG_Sync() & 4)) {
    packet_pass1();
    DF_MMODEL_Update();
    sceGsSyncPath(0, 0);
    draw_pass1();
    ++m.frameCount;
    sceGsSyncPath(0, 0);
    Draw_FlipBufferTearing();
    DF_MMODEL_UpdateMatrix();
    DF_MPKT_Kick();
    g_menuLoop.pads();
    // The disc and loader must still be served here, since the normal frame does not run until the
    // dialog closes.
    disc_service();
    DF_MDIALOG_Play();
  }
}
}  // namespace

// Marks the HDD as not ready and leaves exit state 12. With deferred set, only a loader flag is
// raised, and the next menu_boot finds it and shows the dialog; otherwise the call blocks until
// the dialog is closed.
void DF_MENU_NotifyHddError(int deferred) {
  loader_SetReadyHdd(nullptr);
  MenuMng.modelReadBusy = 0;
  MenuMng.exitState = 12;
  // The versus form's first two bytes: its set byte becomes 0xFF.
  const uint16_t mark = 0x01FF;
  std::memcpy(&play_info, &mark, sizeof mark);
  if (deferred)
    loader_SetHddErrorAsOutOfMenu();
  else
    show_hdd_error();
}

// ---- the frame ----

void __MenuMakePacket2ND(int full) {
  void* const start = MPktCurrentp;
  DF_MVIEW_MakeVU1Packet();
  if (full) DF_MENVBL_MakeVu1Packet();
  DF_M_RK_MakeEmbPacket();
  DF_MOBJ_MakeVu1Paket2ND();
  if (full) DF_MDIALOG_MakeVu1Paket();
  MPktCurrentp = DF_MPKT_MakeEnd(MPktCurrentp);
  // The packet is written through the CPU's data cache, so it must be written back to memory
  // before DMA reads it.
  FlushCache(0);
  DF_MPKT_KickImmediate(gaddr(start));
}

// Shows the picture drawn by the previous call, runs the logic, then draws the next picture in two
// passes. Returns 0 when DF_MOBJ_Play reports nothing left, and in that case builds and draws
// nothing more.
int __MENU_Frame() {
  stMenuMng& m = MenuMng;
  Draw_SetFlickerFilter(g_nMenuCopyUOffset, g_nMenuCopyVOffset);
  Draw_SetCopyBlur(g_nMenuBlur);
  // Drawn just before the flip, so the veil lies over everything the previous call drew.
  __MENU_VeilStep();
  g_menuLoop.flip();
  DF_MMODEL_UpdateMatrix();
  DF_MPKT_Kick();
  g_menuLoop.pads();
  disc_service();
  const int n = DF_MOBJ_Play();
  DF_M1HELP_Play();
  DF_MVIEW_Play();
  DF_MENVBL_Play();
  DF_MBACK_Play();
  DF_M_RK_Play();
  DF_MHELP_Play();
  DF_MDIALOG_Play();
  DF_MBGUIDE_Play();
  MenuKeyGuide_Update();
  g_menuSnd.snd_exec();
  g_menuSnd.ads_exec();
  if (n == 0) return 0;
  packet_pass1();
  sceGsSyncPath(0, 0);
  MenuTex_InvalidateCache();
  draw_pass1();
  ++m.frameCount;
  sceGsSyncPath(0, 0);
  __MenuMakePacket2ND(1);
  // The second pass was kicked immediately, so it has to finish before the 2D layers are drawn
  // over it.
  sceGsSyncPath(0, 0);
  MenuTex_InvalidateCache();
  DF_MOBJ_Draw_2ND();
  DF_MHELP_Draw();
  DF_MDIALOG_Draw();
  DF_MBGUIDE_Draw();
  MenuKeyGuide_Draw();
  DF_MMODEL_Update();
  return 1;
}

// Textures and sounds are unregistered first, while their data is still in place; the arena is
// wiped last.
void __MENU_Exit() {
  stMenuMng& m = MenuMng;
  MenuTex_UnRegisterCommon();
  MenuTex_UnRegisterJfont();
  MenuTex_UnRegisterControl();
  MenuTex_UnRegisterBndTexture(m.bundleTexture);
  m.bundleTexture = nullptr;
  MenuTex_Clear();
  MenuKeyGuide_Cleanup();
  g_menuSnd.bgm_remove_seq();
  g_menuSnd.semenu_remove();
  if (MenuBuffTopp && MenuBuffSize > 0) std::memset(MenuBuffTopp.get(), 0, size_t(MenuBuffSize));
}

// One frame for a caller that does its own flipping: no veil, no flip and no second pass. It does
// not stop when DF_MOBJ_Play returns 0; the caller gets the resume code instead.
int DF_MENU_4VersusProc(int, int) {
  stMenuMng& m = MenuMng;
  DF_MMODEL_UpdateMatrix();
  DF_MPKT_Kick();
  g_menuLoop.pads();
  disc_service();
  DF_MOBJ_Play();
  DF_M1HELP_Play();
  DF_MVIEW_Play();
  DF_MENVBL_Play();
  DF_MBACK_Play();
  DF_M_RK_Play();
  DF_MHELP_Play();
  DF_MDIALOG_Play();
  DF_MBGUIDE_Play();
  MenuKeyGuide_Update();
  g_menuSnd.snd_exec();
  g_menuSnd.ads_exec();
  packet_pass1();
  DF_MMODEL_Update();
  sceGsSyncPath(0, 0);
  draw_pass1();
  ++m.frameCount;
  return int8_t(m.resumeCode);
}

// A reduced frame: it reads the pads and redraws the first pass, but advances no object and builds
// no packets.
void DF_MENU_CallbackMovie() {
  g_menuLoop.pads();
  draw_pass1();
  ++MenuMng.frameCount;
  sceGsSyncPath(0, 0);
}

namespace {
// The menu's own movies before a restart: the platform call's four mode words by movie.
void movie_step(void* arena) {
  stMenuMng& m = MenuMng;
  const int id = m.movieRequest;
  if (id <= 0) return;
  if (id != 2) {
    const char* name = id < MENU_MOVIES ? movieFileName[id] : nullptr;
    if (name) {
      char path[64];
      std::snprintf(path, sizeof path, "\\MOVIE\\%s", name);
      const MovieSettings settings = id == 6   ? MovieSettings{arena, {0, 0, 1, 0}, 0}
                                     : id == 7 ? MovieSettings{arena, {0, 1, 1, 0}, 0}
                                               : MovieSettings{arena, {1, 1, 0, 0}, 0};
      g_menuLoop.movie(path, &settings);
    }
    Draw_SetupFrameBuffer(0, 0);
  }
  m.movieRequest = 0;
}
}  // namespace

// Each turn is one whole menu session. After the exit, a pending movie or restart request starts
// another; otherwise the resume code is returned as a signed byte. Both requests are cleared at
// the start of a turn, so each causes only one restart.
int DF_MENU_MainLoop(void* arena, int size, int reset) {
  stMenuMng& m = MenuMng;
  for (;;) {
    movie_step(arena);
    m.restartRequest = 0;
    if (reset) {
      MenuBuffTopp = static_cast<uint8_t*>(arena);
      MenuBuffSize = size;
      DF_MENU_Reset();
      menu_boot();
    }
    while (__MENU_Frame()) {
    }
    __MENU_Exit();
    if (m.movieRequest <= 0 && !m.restartRequest) return int8_t(m.resumeCode);
  }
}
