/*
 * Runs the versus entry screen, which gathers linked consoles, lets the leader pick a player count
 * and then opens the next screen as its child. The object's play handler is the current phase,
 * while the draw handler polls the link and switches that phase when consoles join, the choice is
 * made or the link fails. The phases share the StMvse work record, and the outcome goes to
 * play_info, which the child receives. Exits run through the fade-out, which either opens the
 * child or finishes the object. A running link has to be stopped with mvse_link_stop before
 * another is started.
 */
#include "src/menu/mvse.h"

#include <cstdio>
#include <cstring>

#include "lib/sdk/gs.h"
#include "runtime/log/log.h"
#include "src/lib/cdvd.h"
#include "src/lib/file.h"
#include "src/lib/layout.h"
#include "src/link/link.h"
#include "src/main/gamedata.h"
#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/mcf.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mfunc.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj.h"
#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mpart.h"
#include "src/menu/mpkt.h"
#include "src/menu/mmodel.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"
#include "src/menu/mview.h"
#include "src/menu/mvs.h"
#include "src/menu/unitsprite.h"
#include "src/menu/windowex.h"

extern "C" {
// The network adaptor's operations: routines this build does not carry.
[[noreturn]] void Ether_GetConnectedNum();
[[noreturn]] void Ether_Proc();
[[noreturn]] void Ether_GetAddressList();
[[noreturn]] void Ether_CheckAddressList();
[[noreturn]] void Ether_SendErrorToAll();
}

// Both tables are indexed by console count minus one: the first holds how many player counts are
// offered, the second the smallest of them. Two consoles give base 2 and three items, so 2, 3 or 4
// players.
const int8_t s_mvse_max_idx[MVSE_MAX_CONSOLES] = {2, 3, 3, 2, 1};
const int8_t s_mvse_base[MVSE_MAX_CONSOLES] = {1, 2, 2, 3, 4};
// Every console sends the same block; a console running other data answers with other bytes.
const char s_mvse_check_block[MVSE_CHECK_BLOCK] = "VERSUS LOBBY CHECK BLOCK 0001";
const char s_mvse_check_fill[MVSE_CHECK_BLOCK] = "-------------------------------";

namespace {

constexpr int FADE_FRAMES = 6;
constexpr int CURSOR_STYLE = 11;
constexpr int VIEW_MOTION_BASE = 59;  // + consoles
constexpr int LINK_MODEL_BASE = 428;  // + consoles
constexpr int ICON_KIND = 3;
constexpr int LINK_KIND = 4;
constexpr int SMALL_EMBLEM = 5152;
constexpr int SYNC_FRAMES_OUT = 60;  // the synchronisation time-out
constexpr int SYNC_MODE = 2;
constexpr uint8_t LOBBY_ONE_CONSOLE = 3;
// The console icons: the menu model table's cube and its shadow.
constexpr int32_t k_iconModels[MOBJ2_ICON_LAYERS] = {460, 461, MOBJ2_ICON_NONE, MOBJ2_ICON_NONE, MOBJ2_ICON_NONE};

struct TagPos {
  int16_t x, y;
};
// Row is the console count minus one, column the console. x is the middle of the text, since
// tag_place takes off half its width.
const TagPos k_tagPos[MVSE_MAX_CONSOLES][MVSE_MAX_CONSOLES] = {
    {{320, 48}},
    {{264, 50}, {376, 50}},
    {{190, 54}, {320, 54}, {430, 54}},
    {{164, 60}, {268, 60}, {372, 60}, {476, 60}},
    {{120, 64}, {220, 64}, {320, 64}, {420, 64}, {520, 64}},
};
// Indexed by console count minus one, chosen item and console. Unfilled entries are null pointers,
// which __MVSE_TagText turns into an empty text.
const char* const k_tags[MVSE_MAX_CONSOLES][3][MVSE_MAX_CONSOLES] = {
    {{"1P"}, {"1P&2P"}, {}},
    {{"1P", "2P"}, {"1P&2P", "3P&LIVE"}, {"1P&2P", "3P&4P"}},
    {{"1P", "2P", "LIVE"}, {"1P", "2P", "3P"}, {"1P&2P", "3P&4P", "LIVE"}},
    {{"1P", "2P", "3P", "LIVE"}, {"1P", "2P", "3P", "4P"}, {}},
    {{"1P", "2P", "3P", "4P", "LIVE"}, {}, {}},
};

StMvse& W(stMobj* o) { return *o->as<StMvse>(); }
const stMPad& pad() { return MPad[MPadUser & 1]; }
bool pressed(int button) { return pad().hold[button] == 1; }
// The repeat flags are packed eight to a byte: button 10 is bit 2 of byte 1.
bool repeated(int button) { return (pad().repeat[button >> 3] >> (button & 7)) & 1; }
void voice(int id) { g_menuSnd.voice_call(id, 127); }
const _LO_HEADER* layout() { return LAYOUT_GetLayoutData(MVSE_LAYOUT); }
// Having no view counts as still, so the phases that wait on the camera go on without one.
bool view_still() { return !MViewp || DF_MVIEW_MotionSync(MViewp); }
int consoles_ok(int n) { return n >= 1 && n <= MVSE_MAX_CONSOLES; }
// A console count out of range falls back to the entry for one console, here and in items_for.
int base_players(int n) { return s_mvse_base[consoles_ok(n) ? n - 1 : 0]; }
int items_for(int n) { return s_mvse_max_idx[consoles_ok(n) ? n - 1 : 0]; }
bool one_console_lobby() { return play_info.lobbyState == LOBBY_ONE_CONSOLE; }
int link_kind() { return play_info.linkKind > 0 ? LINK_ETHER : LINK_ILINK; }

// ---- the form ----
void clear_vs_rk_info() {
  // The emblem pointers lead into the block that DF_MVSE_NewSystem allocated. They are carried
  // over the wipe because restart_lobby clears the records while that block is still in use.
  gptr<uint8_t> emblem[4];
  for (int k = 0; k < 4; ++k) emblem[k] = vs_rk_info[k].smallEmblem;
  std::memset(static_cast<void*>(vs_rk_info), 0, sizeof vs_rk_info);
  const char* com = DF_MSTR_GetName(MenuMng.language, 0, 500104);
  for (int k = 0; k < 4; ++k) {
    if (com) std::snprintf(vs_rk_info[k].comName, sizeof vs_rk_info[k].comName, "%s", com);
    vs_rk_info[k].smallEmblem = emblem[k];
  }
}

void clear_form() {
  // These two select the kind of link and the one-console lobby, which the link start after a wipe
  // still has to know, so they outlive the memset.
  const int8_t kind = play_info.linkKind;
  const uint8_t lobby = play_info.lobbyState;
  std::memset(static_cast<void*>(&play_info), 0, sizeof play_info);
  play_info.linkKind = kind;
  play_info.lobbyState = lobby;
  for (uint8_t& p : play_info.comPilot) p = MVS_DEFAULT_PILOT;
  play_info.minutes = 5;
}

// Game data, menu mechs, extra parts and the card as a fresh lobby needs them.
void reinit_game() {
  Game_InitAllData();
  DF_M_RK_Init(MenuMng.block3010);
  DF_M_RK_SetAll();
  DF_MPART_ExtPartsDispose();
  DF_InitMemCard();
}

// ---- link ----
void link_start(int count, int size, int live) {
  tqlnk_LinkReset();
  tqlnk_SetCheckAlive(1);
  tqlnk_SetOnLook(0);
  tqlnk_SetLiveMonitor(live);
  tqlnk_LinkSyncInit(count, size, SYNC_FRAMES_OUT, 0, SYNC_MODE);
  tqlnk_LinkStart();
}

void link_fresh() {
  // A one-console lobby has no transport to initialise. The console count is not known yet, so the
  // sync is opened for MVSE_MAX_CONSOLES; __PlayVsEnterSystemWaitSync opens it again with the real
  // count.
  if (!one_console_lobby()) tqlnk_LinkInit(link_kind());
  link_start(MVSE_MAX_CONSOLES, 8, 1);
}

// ---- objects ----
void tag_place(StMvse& w) {
  const int n = consoles_ok(w.consoles) ? w.consoles : 1;
  const int c = w.cursor >= 0 && w.cursor < 3 ? w.cursor : 0;
  for (int k = 0; k < MVSE_MAX_CONSOLES; ++k) {
    stMobj* t = w.tag[k];
    if (!t) continue;
    const char* text = k < n ? __MVSE_TagText(n, c, k) : "";
    DF_MOBJ_SetStringCopy(t, text);
    if (k < n) {
      // Centres the text on its table position: a width of 80 at x 320 starts at 280.
      const int width = DF_MFONT_GetStringWSize(text, 0, 0);
      DF_MOBJ_SetStringPos(t, k_tagPos[n - 1][k].x - width / 2, k_tagPos[n - 1][k].y);
    }
    // Tags beyond the console count are emptied and hidden, not deleted, so they are ready when
    // more consoles join.
    DF_MOBJ_SetDrawEnable(t, k < n ? 1 : 0);
  }
  w.lastCursor = w.cursor;
}

stMobj2Placement icon_place(int n, int k) {
  stMobj2Placement p{};
  // Spreads n icons evenly around 0, 48 units apart: three stand at -48, 0 and 48, two at -24 and
  // 24.
  p.position[0] = (float(k) - float(n - 1) / 2.0f) * 48.0f;
  p.position[3] = 1.0f;
  return p;
}

void cursor_to(StMvse& w, int frames) {
  char name[24];
  std::snprintf(name, sizeof name, "parts10_%d", w.cursor);
  WindowEx_MoveToLayout(w.cursorWin, layout(), name, frames);
}

// Expects consoles, index, items, cursor and chooser to be up to date. The chooser gets the item
// list and cursor window, any other console only the waiting text; both get tags and icons.
void __MVSE_ItemCreate(stMobj* o, StMvse& w) {
  const _LO_HEADER* lo = layout();
  char name[24], text[48];
  if (w.chooser) {
    for (int i = 0; i < w.items && i < MVSE_MAX_ITEMS; ++i) {
      std::snprintf(name, sizeof name, "ita_%d", i);
      w.itemSprite[i] = UnitSprite_New(o, lo, name);
      std::snprintf(name, sizeof name, "parts20b_%d", i);
      w.itemText[i] = DF_MOBJ_NewStringFromLayoutName(o, 0, MVSE_ITEM_TEXT, MSTR_SRC_NAME, lo, name, nullptr, 0, 0);
      // The layout string is made with a common text first and then overwritten with the one
      // composed for this item.
      __MVSE_ItemText(text, sizeof text, w.consoles, i);
      DF_MOBJ_SetStringCopy(w.itemText[i], text);
    }
    w.cursorWin = WindowEx_NewFromLayout(o, CURSOR_STYLE, lo, "parts10_0");
    cursor_to(w, 0);
  } else {
    w.waitText = DF_MOBJ_NewStringFromLayoutName(o, 0, MVSE_WAIT_TEXT, MSTR_SRC_NAME,
                                                 LAYOUT_GetLayoutData(MVSE_WAIT_LAYOUT), "parts20a_0", nullptr, 0, 0);
  }
  for (int k = 0; k < MVSE_MAX_CONSOLES; ++k)
    if (!w.tag[k]) w.tag[k] = DF_MOBJ_NewStringCopy(o, "", 0, 0, 0, nullptr, 0, 0);
  const int n = consoles_ok(w.consoles) ? w.consoles : 1;
  for (int k = 0; k < n; ++k) {
    const stMobj2Placement p = icon_place(n, k);
    w.icon[k] = DF_MOBJ2_NewIconModel(o, ICON_KIND, &p, nullptr, 0, k_iconModels, k == w.index ? 1 : 0);
  }
  // The link model stands for connections, so a lone console has none. Its number follows the
  // count: three consoles use 428 + 3 = 431.
  if (n > 1) {
    const int32_t numbers[MOBJ2_ICON_LAYERS] = {LINK_MODEL_BASE + n, MOBJ2_ICON_NONE, MOBJ2_ICON_NONE,
                                                MOBJ2_ICON_NONE, MOBJ2_ICON_NONE};
    const stMobj2Placement p = icon_place(1, 0);
    w.linkModel = DF_MOBJ2_NewIconModel(o, LINK_KIND, &p, nullptr, 0, numbers, 0);
  }
  // Records what is now on screen. __DrawVsEnterSystem compares the link's count and index with
  // these to see whether a new layout is needed.
  w.consolesShown = w.consoles;
  w.indexShown = w.index;
  tag_place(w);
}

// Slots that are null are passed over, so the same call serves the chooser and the waiting
// consoles.
void __MVSE_ItemFadeIn(StMvse& w) {
  for (int i = 0; i < MVSE_MAX_ITEMS; ++i) {
    if (w.itemSprite[i]) UnitSprite_SetFadeIn(w.itemSprite[i]);
    if (w.itemText[i]) DF_MOBJ_SetFadeIn(w.itemText[i]);
  }
  if (w.cursorWin) {
    WindowEx_SetFadeIn(w.cursorWin);
    WindowEx_BlinkBegin(w.cursorWin);
  }
  if (w.waitText) DF_MOBJ_SetFadeIn(w.waitText);
  for (const gptr<stMobj>& t : w.tag)
    if (t) DF_MOBJ_SetFadeIn(t);
  for (const gptr<stMobj>& i : w.icon)
    if (i) DF_MOBJ2_SetIconModelFadeIn(i);
  if (w.linkModel) DF_MOBJ2_SetIconModelFadeIn(w.linkModel);
}

void __MVSE_ItemFadeOut(StMvse& w) {
  for (int i = 0; i < MVSE_MAX_ITEMS; ++i) {
    if (w.itemSprite[i]) UnitSprite_SetFadeOut(w.itemSprite[i]);
    if (w.itemText[i]) DF_MOBJ_SetFadeOut(w.itemText[i]);
  }
  if (w.cursorWin) WindowEx_SetFadeOut(w.cursorWin);
  if (w.waitText) DF_MOBJ_SetFadeOut(w.waitText);
  for (const gptr<stMobj>& t : w.tag)
    if (t) DF_MOBJ_SetFadeOut(t);
  for (const gptr<stMobj>& i : w.icon)
    if (i) DF_MOBJ2_SetIconModelFadeOut(i);
  if (w.linkModel) DF_MOBJ2_SetIconModelFadeOut(w.linkModel);
}

// Deletes the items and window, and with `all` the tags and models too.
void delete_items(StMvse& w, bool all) {
  // Each slot is set to null after its delete, so a repeated call finds nothing left to do.
  for (int i = 0; i < MVSE_MAX_ITEMS; ++i) {
    if (stMobj* s = w.itemSprite[i]) UnitSprite_Delete(s);
    if (stMobj* t = w.itemText[i]) MobjRequestDelete(t);
    w.itemSprite[i] = w.itemText[i] = nullptr;
  }
  if (stMobj* c = w.cursorWin) WindowEx_Delete(c);
  if (stMobj* t = w.waitText) MobjRequestDelete(t);
  w.cursorWin = w.waitText = nullptr;
  for (gptr<stMobj>& i : w.icon) {
    if (stMobj* p = i) DF_MOBJ2_DeleteIconModel(p);
    i = nullptr;
  }
  if (stMobj* l = w.linkModel) DF_MOBJ2_DeleteIconModel(l);
  w.linkModel = nullptr;
  // Icons and link model are gone by now in either case, since their number depends on the console
  // count. Only the tags stay without `all`, and __MVSE_ItemCreate uses them again.
  if (!all) return;
  for (gptr<stMobj>& t : w.tag) {
    if (stMobj* p = t) MobjRequestDelete(p);
    t = nullptr;
  }
}

void music_once(StMvse& w) {
  if (w.musicStarted) return;
  w.musicStarted = 1;
  g_menuSnd.bgm_play();
}

void chooser_update(StMvse& w) {
  // The leader, index 0, chooses once a second console is there; a one-console lobby can choose at
  // once.
  w.chooser = one_console_lobby() || (w.index == 0 && w.consoles > 1) ? 1 : 0;
}

// The common way into the fade-out. Dropping the draw handler ends the link polling, which could
// otherwise switch the phase again, and counter and step are zeroed because the fade-out counts
// with them.
void __SetVsEnterSystemFadeOut(stMobj* o, StMvse& w) {
  __MVSE_ItemFadeOut(w);
  MenuKeyGuide_Hide();
  o->draw = nullptr;
  o->play = __PlayVsEnterSystemFadeOut;
  o->state = MOBJ_FADE_OUT;
  w.counter = 0;
  w.step = 0;
}

void mvse_finish(stMobj* o, StMvse& w) {
  delete_items(w, true);
  // Gives back everything carved from the menu workspace since DF_MVSE_NewSystem saved this
  // pointer.
  MenuWorkp = w.savedWorkp;
  if (uint8_t* b = w.emblemBlock) {
    // The records outlive this screen, so their emblem pointers are cleared before the block they
    // lead into is freed.
    for (StVsRkInfo& r : vs_rk_info) r.smallEmblem = nullptr;
    DF_MMM_Free(0, b);
  }
  w.emblemBlock = w.scratch = nullptr;
  for (int k = 0; k < 2; ++k) {
    // A size above 0 marks a registered texture, which is taken out before its memory goes. The
    // aligned pointer is the one registered, the raw block the one freed.
    if (w.texSize[k] > 0) MenuTex_UnRegisterBndTexture(w.tex[k]);
    if (uint8_t* b = w.texBlock[k]) DF_MMM_Free(0, b);
    w.texBlock[k] = w.tex[k] = nullptr;
    w.texSize[k] = 0;
  }
  DF_MOBJ_Finish(o);
}

// ---- the network address check (network adaptor, fresh entry) ----
int ether_connected() { Ether_GetConnectedNum(); }
int ether_proc() { Ether_Proc(); }
const uint8_t* ether_address_list() { Ether_GetAddressList(); }
int ether_check_address_list(const uint8_t*) { Ether_CheckAddressList(); }
void ether_send_error() { Ether_SendErrorToAll(); }

// 1 when every console's check block has arrived and matches ours, -1 when one differs, 0 while
// waiting. Only the block's own bytes are read and compared.
int check_blocks(StMvse& w, int consoles) {
  // Sizes are tested for every other console before anything is read, so an early return consumes
  // no data.
  for (int c = 0; c < consoles; ++c)
    if (c != w.index && tqlnk_LinkRecvDataSize(c) < MVSE_CHECK_BLOCK) return 0;
  // The first block of the scratch holds our own outgoing copy; received bytes go into the one
  // after it.
  uint8_t* got = w.scratch.get() + MVSE_CHECK_BLOCK;
  for (int c = 0; c < consoles; ++c) {
    if (c == w.index) continue;
    // Overwrites what the previous console left, so that a short read cannot match on old bytes.
    std::memcpy(got, s_mvse_check_fill, MVSE_CHECK_BLOCK);
    if (tqlnk_LinkRecvData(got, c, MVSE_CHECK_BLOCK) < 0) return -1;
    if (std::memcmp(got, s_mvse_check_block, MVSE_CHECK_BLOCK) != 0) return -1;
  }
  return 1;
}

// One frame of the check: true when it is done (or failed into the error dialog).
bool network_check(stMobj* o, StMvse& w) {
  const int n = ether_connected();
  int r = ether_proc();
  if (++w.checkCounter > MVSE_CHECK_FRAMES || !w.scratch) r = -1;
  if (r >= 0) {
    switch (w.checkStep) {
      case 0: {
        tqlnk_LinkSendData(ether_address_list(), MVSE_ADDRESS_LIST);
        w.checkCounter = 0;
        w.checkStep = 1;
        return false;
      }
      case 1: {
        for (int c = 0; c < n; ++c)
          if (c != w.index && tqlnk_LinkRecvDataSize(c) < MVSE_ADDRESS_LIST) return false;
        uint8_t list[MVSE_ADDRESS_LIST];
        for (int c = 0; c < n; ++c) {
          if (c == w.index) continue;
          if (tqlnk_LinkRecvData(list, c, MVSE_ADDRESS_LIST) < 0 || ether_check_address_list(list) != 1) {
            r = MVSE_ERR_BAD_ADDRESS;
            break;
          }
        }
        if (r >= 0) w.checkStep = 2;
        break;
      }
      case 2:
        std::memcpy(w.scratch, s_mvse_check_block, MVSE_CHECK_BLOCK);
        tqlnk_LinkSendData(w.scratch, MVSE_CHECK_BLOCK);
        w.checkStep = 3;
        return false;
      case 3: {
        const int c = check_blocks(w, n);
        if (c == 0) return false;
        if (c < 0) r = MVSE_ERR_BAD_ADDRESS;
        else w.checkStep = 4;
        break;
      }
      default:
        break;
    }
  }
  if (r < 0) {
    if (!w.checkFailed) ether_send_error();
    w.checkFailed = 1;
    __MVSE_ShowErrorDlg(o, r);
    return true;
  }
  if (w.checkStep == 4) {
    w.checkStep = 255;
    return true;
  }
  return false;
}

// Restarts the lobby as on a fresh entry after its child backed out.
void restart_lobby(stMobj* o, StMvse& w) {
  // The link is stopped but not destroyed, because link_fresh opens it again straight away.
  mvse_link_stop(0);
  link_fresh();
  w.resume = 0;
  w.consoles = 1;
  w.index = 0;
  w.cursor = 0;
  w.items = s_mvse_max_idx[0];
  w.decided = 0;
  w.allSynced = 0;
  w.proceed = 0;
  w.leaveCode = 0;
  clear_vs_rk_info();
  clear_form();
  reinit_game();
  chooser_update(w);
  // Keeps the draw handler from polling until the fade-in has ended.
  w.firstFrame = 1;
  // Step 5 comes after the texture loading; the textures of the first entry are still held.
  w.step = 5;
  w.counter = 0;
  o->state = MOBJ_FADE_IN;
  o->play = __PlayVsEnterSystemFadeIn;
  o->draw = __DrawVsEnterSystem;
}

// A value a peer handed over, used only inside [0, limit); one line when it is not.
bool peer_value_ok(const char* what, int value, int limit) {
  // The upper limit is exclusive: with two items a 2 is refused and logged as outside 0..1.
  if (value >= 0 && value < limit) return true;
  plat_log("mvse: %s %d from the link outside 0..%d, dropped", what, value, limit - 1);
  return false;
}

}  // namespace

// Items count up from the base, and more players than consoles means split screen. Two consoles
// and item 1 give 2 + 1 = 3 players, "3PLAYERS  SPLIT SCREEN".
void __MVSE_ItemText(char* out, int size, int n, int item) {
  const int count = base_players(n) + item;
  std::snprintf(out, size_t(size), "%1dPLAYER%s  %s SCREEN", count, count == 1 ? "" : "S",
                count > n ? "SPLIT" : "FULL");
}

const char* __MVSE_TagText(int n, int cursor, int k) {
  if (!consoles_ok(n) || cursor < 0 || cursor > 2 || k < 0 || k >= n) return "";
  const char* t = k_tags[n - 1][cursor][k];
  return t ? t : "";
}

// Returns 1 on a last console, third or later, that the players do not reach: four consoles
// without split need 4 players, so with three the fourth looks on. It reads the form, which must
// be filled in first.
int mvse_onlook() {
  const int i = play_info.consoleIndex;
  const int split = play_info.split;
  return play_info.consoles == i + 1 && i + 1 >= 3 && play_info.players < (i + 1) * (split + 1) - split ? 1 : 0;
}

// Takes the link down from the sync layer to the link itself, waiting for a vertical blank after
// each call. Callers pass 0 when they stay in the lobby or start the link again, and 1 when they
// leave it.
void mvse_link_stop(int destroy) {
  tqlnk_LinkSyncStop();
  sceGsSyncV(0);
  tqlnk_LinkSyncTerm();
  sceGsSyncV(0);
  tqlnk_LinkStop();
  sceGsSyncV(0);
  tqlnk_LinkTerm();
  sceGsSyncV(0);
  if (!destroy) return;
  tqlnk_LinkDestroy();
  sceGsSyncV(0);
}

void __MVSE_ShowErrorDlg(stMobj* o, int code) {
  StMvse& w = W(o);
  // A second error finds the code already set, so it neither opens another dialog nor stops the
  // link twice.
  if (w.leaveCode == MVSE_LEAVE_LINK_ERROR) return;
  const int text = code == MVSE_ERR_BAD_ADDRESS ? MVSE_MSG_BAD_ADDRESS : MVSE_MSG_LINK_ERROR;
  DF_MDIALOG_Open(5, DF_MSTR_GetInfo(MenuMng.language, 1, text), nullptr, 0, 0, 0, 0, 0);
  mvse_link_stop(1);
  // The dispatch waits for the dialog and then fades out. There leaveCode is tested before
  // proceed, so this 1 does not open the child.
  w.proceed = 1;
  w.leaveCode = MVSE_LEAVE_LINK_ERROR;
  w.dialogOpen = 1;
  o->draw = nullptr;
  o->play = __PlayVsEnterDispatch;
}

// With resume 0 the form and game data start afresh; any other value keeps them and reads consoles
// and index from play_info. Returns null when no object is free.
stMobj* DF_MVSE_NewSystem(stMobj* parent, int resume) {
  stMobj* o = DF_MOBJ_GetNewObject(parent);
  if (!o) return nullptr;
  std::memset(o->work, 0, sizeof(StMvse));
  StMvse& w = W(o);
  w.savedWorkp = MenuWorkp;
  w.resume = int8_t(resume);
  if (resume == 0) {
    w.consoles = 1;
    w.index = 0;
    clear_vs_rk_info();
    clear_form();
    reinit_game();
  } else {
    w.consoles = consoles_ok(play_info.consoles) ? play_info.consoles : 1;
    w.index = play_info.consoleIndex >= 0 && play_info.consoleIndex < w.consoles ? play_info.consoleIndex : 0;
  }
  w.items = items_for(w.consoles);
  chooser_update(w);
  w.firstFrame = 1;
  play_info.state = 0;
  play_info.linkFailure = 0;
  // The four small emblems, 16-byte aligned, then the scratch buffers.
  if (uint8_t* b = static_cast<uint8_t*>(DF_MMM_Alloc(0, MVSE_EMBLEM_BLOCK))) {
    std::memset(b, 0, MVSE_EMBLEM_BLOCK);
    w.emblemBlock = b;
    // The four emblems take 4 * 5152 = 20608 bytes from the aligned start, and the scratch begins
    // right behind them. A failed allocation leaves emblemBlock and scratch null.
    uint8_t* at = reinterpret_cast<uint8_t*>(DF_MFUNC_Aligned(reinterpret_cast<uintptr_t>(b), 16));
    for (StVsRkInfo& r : vs_rk_info) {
      r.smallEmblem = at;
      at += SMALL_EMBLEM;
    }
    w.scratch = at;
  }
  DF_MVS_InitTransVSRK();
  // A resume of 1 with a single console has no peers, so no link is opened.
  if (!(resume == 1 && play_info.consoles <= 1)) {
    if (resume) {
      mvse_link_stop(0);
      if (!one_console_lobby()) tqlnk_LinkInit(link_kind());
      // A live monitor is not counted among the synchronised consoles: three with one monitor sync
      // as two. The size is 8 with split screen and 4 without.
      link_start(play_info.consoles - play_info.liveMonitor, play_info.split ? 8 : 4, play_info.liveMonitor);
    } else {
      link_fresh();
    }
  }
  o->state = MOBJ_FADE_IN;
  o->play = __PlayVsEnterSystemFadeIn;
  o->packet = __PktVsEnterSystem;
  // Only a fresh entry polls through the draw handler; a resumed one checks the link itself in
  // step 4 of the fade-in.
  o->draw = resume == 0 ? __DrawVsEnterSystem : nullptr;
  return o;
}

void __PlayVsEnterSystemFadeIn(stMobj* o) {
  StMvse& w = W(o);
  switch (w.step) {
    case 0:
    case 2: {
      // Steps 0 and 2 start a read, 1 and 3 finish it, so step / 2 is the texture number: 0, 0, 1,
      // 1.
      const int k = w.step / 2;
      const int number = k == 0 ? MVSE_TEX_FIRST : MVSE_TEX_SECOND;
      if (w.texBlock[k]) {
        w.step = int8_t(w.step + 2);
        return;
      }
      if (Cdvd_IsBusy() || Cdvd_CdSync() == 1) return;
      const int size = Cdvd_GetSizeByte(number);
      // The 63 extra bytes leave room to move the start up to a 64-byte boundary.
      uint8_t* b = size > 0 ? static_cast<uint8_t*>(DF_MMM_Alloc(0, size + 63)) : nullptr;
      if (!b) {  // no such file or no room: the screen goes on without its pictures
        w.step = int8_t(w.step + 2);
        return;
      }
      w.texBlock[k] = b;
      w.tex[k] = reinterpret_cast<uint8_t*>(DF_MFUNC_Aligned(reinterpret_cast<uintptr_t>(b), 64));
      if (!File_ReadFit(number, w.tex[k], uint32_t(size), 0)) {
        DF_MMM_Free(0, b);
        w.texBlock[k] = w.tex[k] = nullptr;
        w.step = int8_t(w.step + 2);
        return;
      }
      ++w.step;
      return;
    }
    case 1:
    case 3: {
      const int k = w.step / 2;
      if (Cdvd_IsBusy() || Cdvd_CdSync() == 1) return;
      // texSize is set only when both the read and the registration succeeded; mvse_finish relies
      // on this to know what to unregister.
      if (File_GetResult() && MenuTex_RegisterBndTexture(w.tex[k], uint32_t(Cdvd_GetSizeByte(k ? MVSE_TEX_SECOND : MVSE_TEX_FIRST))))
        w.texSize[k] = Cdvd_GetSizeByte(k ? MVSE_TEX_SECOND : MVSE_TEX_FIRST);
      sceGsSyncPath(0, 0);
      ++w.step;
      return;
    }
    case 4: {
      if (!w.resume) {
        w.step = 5;
        w.counter = 0;
        return;
      }
      // A resumed screen shows no items: once the link answers 1, or with a single console, it
      // goes straight to the fade-out, which opens the child. A lost transport is tolerated until
      // MVSE_RESUME_FRAMES have passed; another negative result ends the wait at once.
      const int r = tqlnk_LinkCheckConnect(0, 3);
      if ((r >= 0 || r == LINK_TRANSPORT_LOST) && ++w.counter <= MVSE_RESUME_FRAMES) {
        if (r == 1 || play_info.consoles <= 1) {
          if (play_info.consoles > 1) tqlnk_SetOnLook(mvse_onlook());
          music_once(w);
          w.proceed = 1;
          __SetVsEnterSystemFadeOut(o, w);
        }
        return;
      }
      DF_MDIALOG_Open(5, DF_MSTR_GetInfo(MenuMng.language, 1, MVSE_MSG_LINK_ERROR), nullptr, 0, 0, 0, 0, 0);
      mvse_link_stop(1);
      w.proceed = 1;
      w.leaveCode = MVSE_LEAVE_LINK_ERROR;
      w.dialogOpen = 1;
      o->play = __PlayVsEnterDispatch;
      return;
    }
    case 5:
      // The counter advances only while the view is still, so the 15 frames begin after the camera
      // has stopped.
      if (!view_still() || ++w.counter < 15) return;
      music_once(w);
      if (MViewp) DF_MVIEW_MotionStart(MViewp, w.consoles + VIEW_MOTION_BASE);
      DF_MBACK_PushSceneLabel(MVSE_SCENE_LABEL);
      w.labelPushed = 1;
      __MVSE_ItemCreate(o, w);
      __MVSE_ItemFadeIn(w);
      w.counter = 0;
      w.step = 6;
      return;
    case 6:
      if (++w.counter < 30) return;
      w.step = 7;
      return;
    default:
      if (w.cursorWin && WindowEx_IsMoving(w.cursorWin)) return;
      // From here on the draw handler polls the link, now that the items exist and the cursor
      // window has settled.
      w.firstFrame = 0;
      o->state = MOBJ_STABLE;
      o->play = __PlayVsEnterSystem;
      return;
  }
}

void __PlayVsEnterSystem(stMobj* o) {
  StMvse& w = W(o);
  // The key guide takes the pad while it is shown.
  const bool cancel = !MenuKeyGuide_IsShown() && pressed(MPAD_CIRCLE);
  // An exitState of 12 leaves in the same way as the cancel button, only without the sound.
  if (MenuMng.exitState == 12 || cancel) {
    if (cancel) voice(1003);
    mvse_link_stop(1);
    w.proceed = 0;
    w.leaveCode = MVSE_LEAVE_CANCEL;
    __SetVsEnterSystemFadeOut(o, w);
    return;
  }
  if (!w.chooser || MenuKeyGuide_IsShown()) return;
  if (pressed(MPAD_START)) {
    MenuKeyGuide_Show(MVSE_KEY_GUIDE_PAGE);
    return;
  }
  if (pressed(MPAD_CROSS)) {
    voice(1002);
    w.players = int8_t(base_players(w.consoles) + w.cursor);
    // With no other console to agree with, the choice takes effect at once and the link is
    // stopped.
    if (one_console_lobby()) {
      mvse_link_stop(0);
      tqlnk_SetCheckAlive(0);
      w.proceed = 1;
      __SetVsEnterSystemFadeOut(o, w);
    } else {
      // The leader does not move on here. It announces the choice, and its own draw handler acts
      // when tqlnk_GetForceConnect reports 2, as on the other consoles.
      tqlnk_SetPlayerNum(w.cursor);
      tqlnk_SetForceConnect();
    }
    return;
  }
  int next = w.cursor;
  // The cursor wraps at both ends: up from item 0 goes to items - 1, down from the last goes to 0.
  if (repeated(MPAD_UP)) next = w.cursor > 0 ? w.cursor - 1 : w.items - 1;
  else if (repeated(MPAD_DOWN)) next = w.cursor + 1 < w.items ? w.cursor + 1 : 0;
  if (next != w.cursor) {
    voice(1001);
    w.cursor = int8_t(next);
    cursor_to(w, FADE_FRAMES);
    tag_place(w);
  }
  // Sent every frame, moved or not, so that a console which joins later picks up the current item
  // for its tags.
  tqlnk_SetPlayerNum(w.cursor);
}

void __PlayVsEnterSystemMove(stMobj* o) {
  StMvse& w = W(o);
  switch (w.step) {
    case 0:
      MenuKeyGuide_Hide();
      if (MViewp) DF_MVIEW_MotionStart(MViewp, w.consoles + VIEW_MOTION_BASE);
      __MVSE_ItemFadeOut(w);
      w.counter = 0;
      w.step = 1;
      return;
    case 1:
      // Gives the fade and the camera 60 frames before the old layout is deleted.
      if (++w.counter < 60) return;
      delete_items(w, false);
      chooser_update(w);
      w.items = items_for(w.consoles);
      // The number of items may have changed with the console count, so the old cursor could lie
      // outside the new list.
      w.cursor = 0;
      __MVSE_ItemCreate(o, w);
      __MVSE_ItemFadeIn(w);
      // Lets the draw handler take new counts again; it ignores them while this is set.
      w.relayout = 0;
      w.step = 0;
      o->play = __PlayVsEnterSystem;
      return;
  }
}

void __PlayVsEnterSystemWaitSync(stMobj* o) {
  StMvse& w = W(o);
  // Counts from the decision, so the limit covers the item fade as well as the synchronisation.
  if (++w.counter > MVSE_SYNC_FRAMES) {
    __MVSE_ShowErrorDlg(o, -1);
    return;
  }
  if (w.step == 0) {
    if (w.counter <= FADE_FRAMES) return;  // the items fade out first
    delete_items(w, false);
    // One console is a monitor when this sum is odd. For three consoles, cursor 0 gives 5 and
    // cursor 2 gives 7, both live, while cursor 1 gives 6 and no monitor, in step with the LIVE
    // entries of k_tags.
    const int live = w.consoles >= 3 && ((w.cursor + 2 * w.consoles - 1) & 1) ? 1 : 0;
    play_info.liveMonitor = uint8_t(live);
    if (!one_console_lobby()) tqlnk_LinkInit(link_kind());
    tqlnk_SetLiveMonitor(live);
    tqlnk_LinkSyncInit(w.consoles - live, w.players > w.consoles ? 8 : 4, SYNC_FRAMES_OUT, 0, SYNC_MODE);
    tqlnk_LinkStart();
    // Polling starts again only now that the new link is up; the draw handler then sets allSynced.
    o->draw = __DrawVsEnterSystem;
    w.step = 1;
    return;
  }
  if (w.allSynced) {
    w.proceed = 1;
    __SetVsEnterSystemFadeOut(o, w);
  }
}

void __PlayVsEnterSystemFadeOut(stMobj* o) {
  StMvse& w = W(o);
  if (!view_still()) return;
  if (w.counter < FADE_FRAMES) {
    ++w.counter;
    return;
  }
  // Runs once. The counter stays at FADE_FRAMES, so later frames come straight past this block to
  // the checks below.
  if (w.step == 0) {
    delete_items(w, true);
    if (w.labelPushed) DF_MBACK_PopSceneLabel();
    w.labelPushed = 0;
    w.step = 1;
  }
  if (w.proceed && w.leaveCode != MVSE_LEAVE_LINK_ERROR && !w.resume && tqlnk_GetLinkMode() == LINK_ETHER &&
      w.checkStep != 255) {
    network_check(o, w);
    return;
  }
  // Tested before proceed, which a link error sets too. The first pass starts the background and
  // music fades, later ones wait until the background has finished.
  if (w.leaveCode == MVSE_LEAVE_LINK_ERROR) {
    if (!w.backFading) {
      w.backFading = 1;
      DF_MBACK_SetFadeOutQV();
      g_menuSnd.bgm_fade_out_start();
      return;
    }
    if (!DF_MBACK_Sync()) return;
    mvse_finish(o, w);
    return;
  }
  if (!w.proceed) {
    mvse_finish(o, w);
    return;
  }
  // A resumed screen keeps the form it came back with. On a fresh entry it must be complete before
  // mvse_onlook reads it; two consoles with three players set split to 1.
  if (!w.resume) {
    play_info.players = w.players;
    play_info.split = w.consoles < w.players ? 1 : 0;
    play_info.consoles = w.consoles;
    play_info.consoleIndex = w.index;
    tqlnk_SetOnLook(mvse_onlook());
    for (int p = 0; p < 4; ++p) Game_SetKeyDefaultAnalog(p);
  }
  // The leader, index 0, gets the setting screen and every other console the waiting one.
  w.child = w.index != 0 ? DF_MVSW_NewSystem(o, &play_info) : DF_MVSS_NewSystem(o, &play_info, w.resume);
  o->state = 3;  // waiting on its child
  o->play = __PlayVsEnterDispatch;
}

void __PlayVsEnterDispatch(stMobj* o) {
  StMvse& w = W(o);
  if (w.dialogOpen) {
    if (!(DF_MDIALOG_Sync() & 4)) return;
    w.dialogOpen = 0;
    // A state other than 0 tells that versus is being left; the check below treats a child's value
    // in the same way.
    play_info.state = 255;
    w.dialogSeen = 1;
    __SetVsEnterSystemFadeOut(o, w);
    return;
  }
  stMobj* c = w.child;
  if (c && c->state != MOBJ_FINISHED) return;
  if (c) MobjRequestDelete(c);
  w.child = nullptr;
  // A child that finished with state 0 only backed out, so the lobby starts again. Any other
  // state, or no child at all, closes this screen.
  if (play_info.state != 0 || !c) {
    w.proceed = 0;
    __SetVsEnterSystemFadeOut(o, w);
    return;
  }
  restart_lobby(o, w);
}

void __DrawVsEnterSystem(stMobj* o) {
  StMvse& w = W(o);
  if (w.firstFrame) return;
  // Polls with 1 while consoles gather and with 2 after the choice, when the link has been started
  // anew.
  const int r = tqlnk_LinkCheckConnect(0, w.decided + 1);
  if (r < 0) {
    __MVSE_ShowErrorDlg(o, r);
    return;
  }
  if (r == 1 && w.decided) {
    tqlnk_SetCheckAlive(1);
    w.allSynced = 1;
    return;
  }
  if (w.decided) return;
  if (tqlnk_GetForceConnect() == 2) {
    // The choice needs a second console; a lone one that gets this signal treats it as a link
    // error.
    if (w.consoles <= 1) {
      __MVSE_ShowErrorDlg(o, -1);
      return;
    }
    const int cursor = tqlnk_GetPlayerNum();
    // The item comes from the link and goes into the player count and the tag table, so it is
    // tested against our own list first.
    if (!peer_value_ok("player count item", cursor, w.items)) {
      __MVSE_ShowErrorDlg(o, -1);
      return;
    }
    voice(1002);
    mvse_link_stop(0);
    tqlnk_SetCheckAlive(0);
    w.cursor = int8_t(cursor);
    w.players = int8_t(base_players(w.consoles) + w.cursor);
    w.decided = 1;
    __MVSE_ItemFadeOut(w);
    MenuKeyGuide_Hide();
    w.counter = 0;
    w.step = 0;
    // No polling while the link is down; __PlayVsEnterSystemWaitSync puts the handler back after
    // it has started the new one.
    o->draw = nullptr;
    o->play = __PlayVsEnterSystemWaitSync;
    return;
  }
  // While a new layout is pending the count and index stay frozen, so __PlayVsEnterSystemMove
  // builds for the same numbers it started with.
  if (one_console_lobby() || w.relayout) return;
  // The link reports the other consoles, so ours is added: two connected make n = 3. The check
  // takes n - 1 and thus allows n from 1 to MVSE_MAX_CONSOLES.
  const int n = tqlnk_GetConnectedNum() + 1;
  if (!peer_value_ok("console count", n - 1, MVSE_MAX_CONSOLES)) return;
  const int index = tqlnk_GetIndex();
  if (!peer_value_ok("console index", index, n)) return;
  // Waiting consoles follow the leader's cursor, but only while the count matches the screen,
  // since the item list belongs to that count.
  if (index != 0 && n == w.consolesShown) {
    const int cursor = tqlnk_GetPlayerNum();
    if (peer_value_ok("player count item", cursor, w.items) && cursor != w.cursor) {
      w.cursor = int8_t(cursor);
      tag_place(w);
    }
  }
  w.consoles = int8_t(n);
  w.index = int8_t(index);
  if (n != w.consolesShown || index != w.indexShown) {
    w.relayout = 1;
    w.step = 0;
    o->play = __PlayVsEnterSystemMove;
  }
}

void __PktVsEnterSystem(stMobj* o) {
  StMvse& w = W(o);
  void* p = MPktCurrentp;
  p = DF_MPKT_MakeVIFCode(p, 0, 0, 0, 0x13000000);  // FLUSHA
  // Layers form the outer loop, so one layer of all models is written before the next begins.
  // Layers without a model are skipped.
  for (int layer = 0; layer < MOBJ2_ICON_LAYERS; ++layer) {
    for (const gptr<stMobj>& i : w.icon)
      if (stMobj* icon = i)
        if (_stMModel* m = icon->as<stMobjIconModel>()->layer[layer]) p = DF_MMODEL_MakeVu1PacketRK(p, m, nullptr, 3);
    if (stMobj* l = w.linkModel)
      if (_stMModel* m = l->as<stMobjIconModel>()->layer[layer]) p = DF_MMODEL_MakeVu1PacketRK(p, m, nullptr, 3);
  }
  // Stores the new end of the packet, so that the next writer continues behind these models.
  MPktCurrentp = p;
}
