// The memory-card screen: port selection with its card models, the game-data list, and the save
// and load machines over the card file layer.
#include "src/menu/msys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/boot/hooks.h"
#include "runtime/log/log.h"
#include "src/lib/layout.h"
#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/main/save.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/mback.h"
#include "src/menu/mbguide.h"
#include "src/menu/mdata.h"
#include "src/menu/mdialog.h"
#include "src/menu/emb.h"
#include "src/menu/menu.h"
#include "src/menu/mgarage.h"
#include "src/menu/mgen.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mpart.h"
#include "src/menu/mpkt.h"
#include "src/menu/mstr.h"
#include "src/menu/mview.h"
#include "src/menu/windowex.h"

// Formatting a card is not carried.
extern "C" [[noreturn]] void Rk2_Mcf_Format();

// Set to 1 for a player once a game load has been taken over; msys_reset and DF_InitMemCard clear
// it.
uint8_t gLoadCheckF[4];
uint8_t gMcMode;
// Outcome of the last card screen: 0 from its creation, 1 after a finished game or stopover save,
// 2 after a finished load from the game-data list.
uint8_t s_msysMcResult;
// What the card layer answered in the latest __PlayMcProc. card_gone treats -1 like a removed
// card, and step 5 of the save and load machines keeps waiting while it is 0.
int32_t Mcf_Proc_Ret;
// Work block handed to Rk2_Mcf_Start, owned by the screen and freed in shell_end. Mcf_Start_Info
// is derived from the end pointer which that call returns, so it is cleared with the block and not
// freed by itself.
gptr<uint8_t> Mcf_Start_Buf;
gptr<uint8_t> Mcf_Start_Info;
McfListInfoSt mc_info[2][MCF_FILES];
int32_t mc_ret[2][MCF_FILES];
MsysFileMngSt s_msysFileMng;
// Save icons pointing into the loaded card-screen file. They are cleared together with the file in
// msys_FileFree, and the third stays null.
gptr<uint8_t> IconInfo[3];
// Port and list row of the last finished save or load, -1 for none. __NewMcSystem and
// __PlayMcSystem use them to start at the same place again.
int8_t s_msysLastPort = -1;
int8_t s_msysLastRow = -1;

namespace {

constexpr int SND_MOVE = 1001, SND_DECIDE = 1002, SND_BACK = 1003, SND_LIST = 1004;
constexpr int VIEW_MOTION = 172;
constexpr int HELP_PORTS = 103130;
constexpr int KEY_GUIDE_EMBLEM = 54, KEY_GUIDE_TOP = 47, KEY_GUIDE_PORTS = 7, KEY_GUIDE_SAVE = 8, KEY_GUIDE_LOAD = 9;
constexpr int MSG_BUSY = 200202, MSG_PULLED = 200203, MSG_FORMAT = 200204, MSG_NO_CARD1 = 200200,
              MSG_NO_CARD2 = 200201, MSG_NEW_SAVE = 200208, MSG_OVERWRITE = 200209, MSG_SAVING = 200210,
              MSG_SAVE_FAILED = 200211, MSG_SAVED = 200212, MSG_NO_ROOM = 200213, MSG_LOAD_ASK = 200214,
              MSG_LOADING = 200215, MSG_LOAD_FAILED = 200216, MSG_LOADED = 200217, MSG_NO_ROOM_EMBLEM = 200220,
              MSG_NO_OLD_SAVE = 200240, MSG_NO_EMBLEM_OLD = 200241, MSG_NO_GAME = 200244, MSG_NO_EMBLEM = 200245,
              MSG_DAMAGED = 200257, MSG_LEAVE_ASK = 200270;
constexpr int PANEL_LAYOUT = 1122, PANEL_LAYOUT_OLD = 1046, ARROW_LAYOUT = 1046;
constexpr int MOVE_FRAMES = 5, FADE_FRAMES = 10, LEAVE_FRAMES = 30;
constexpr uint32_t DIM = 0x30808080u, BRIGHT = 0x80808080u;

// Port selection phases.
enum : uint8_t { P_WAIT = 0, P_READ, P_SETTLE, P_MODELS, P_MOTION };

void voice(int id) { g_menuSnd.voice_call(id, 127); }
// Players 0 to 3 share two pads: players 0 and 2 read pad 0, players 1 and 3 read pad 1.
const stMPad& pad_of(int player) { return MPad[player & 1]; }
bool pressed(int player, int b) { return pad_of(player).hold[b] == 1; }
// The repeat flags are packed eight buttons to a byte: button 10 is bit 2 of byte 1.
bool repeat(int player, int b) { return pad_of(player).repeat[b / 8] & (1u << (b % 8)); }
const char* message_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 1, uint32_t(id)); }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(id)); }

stMcSystem* sys(stMobj* o) { return o->as<stMcSystem>(); }
stMcModel* mdl(stMobj* o) { return o->as<stMcModel>(); }
stMcGameSystem* lst(stMobj* o) { return o->as<stMcGameSystem>(); }
stMcGamePanel* pnl(stMobj* o) { return o->as<stMcGamePanel>(); }

// A message the pad closes (kind 5), a yes/no question with No preselected (kind 2), a busy
// message the pad cannot close, a done message (kind 4).
void message(int id) { DF_MDIALOG_Open(5, message_text(id), nullptr, 0, 0, 0, 0, 0); }
void question(int id) { DF_MDIALOG_Open(2, message_text(id), nullptr, 0, 0, 0, 1, 0); }
void busy(int id) { DF_MDIALOG_Open(5, message_text(id), nullptr, 0, 0, 0, 0, 1); }
void done_message(int id) { DF_MDIALOG_Open(4, message_text(id), nullptr, 0, 0, 0, 0, 0); }
bool dialog_closed() { return (DF_MDIALOG_Sync() & MDLG_CLOSED) != 0; }
bool dialog_stable() { return DF_MDIALOG_Sync() == MDLG_STABLE; }

// At least one frame is stored, so a move always ends at its target after the first step at the
// latest when 0 frames are asked for.
void mover_start(MsysMover& m, int from, int to, int frames) {
  m.from = int16_t(from);
  m.to = int16_t(to);
  m.count = 0;
  m.frames = uint8_t(std::max(frames, 1));
}
// Does nothing when the mover already heads for the same target. Callers may therefore call it
// each frame without restarting the move.
void mover_toward(MsysMover& m, int value, int to, int frames) {
  if (m.to == to) return;
  mover_start(m, value, to, frames);
}
// Linear in whole numbers: from 0 to 128 in 5 frames gives 51 at count 2 and exactly 128 at count
// 5, so rounding leaves no rest at the end.
int mover_value(const MsysMover& m) { return m.from + (m.to - m.from) * m.count / std::max<int>(m.frames, 1); }
int mover_step(MsysMover& m) {
  if (m.count < m.frames) ++m.count;
  return mover_value(m);
}

bool saving_type(int type) { return type == MSYS_SAVE_GAME || type == MSYS_SAVE_EMBLEM || type == MSYS_SAVE_STOPOVER; }
int kind_of_type(int type) {
  return type == MSYS_SAVE_EMBLEM || type == MSYS_LOAD_EMBLEM ? MCF_KIND_EMBLEM : MCF_KIND_GAME;
}
int title_of_type(int type, int submode) {
  if (type == MSYS_LOAD_OLD_GAME) return 4;
  if (type == MSYS_LOAD_EMBLEM) return submode == 0 ? 5 : submode == 1 ? 4 : 3;
  return MCF_TITLE_THIS_GAME;
}
int help_of_type(int type) {
  switch (type) {
    case MSYS_SAVE_GAME: return 103141;
    case MSYS_LOAD_GAME: return 103142;
    case MSYS_SAVE_EMBLEM: return 103143;
    case MSYS_LOAD_EMBLEM: return 103144;
    case MSYS_SAVE_STOPOVER: return 103140;
    case MSYS_LOAD_OLD_GAME: return 103153;
    default: return 0;
  }
}

// Both signs count as removal: the port reporting status 0 and the card layer having given -1. The
// list and its machines ask this before anything else in a frame.
bool card_gone(int port) { return GetPortStatus(port) == 0 || Mcf_Proc_Ret == -1; }

void show_help(int id) {
  DF_M1HELP_SetString(info_text(id));
  DF_M1HELP_FadeIn();
}

// ---- the layer stepper ----

stMobj* new_stepper(stMobj* owner) {
  stMobj* p = DF_MOBJ_GetNewObject(owner);
  if (!p) return nullptr;
  p->kind = MOBJ_SCREEN;
  p->play = __PlayMcProc;
  return p;
}

// ---- the card models ----

_stMModel* card_part(int entry, float x, float y) {
  uint8_t* file = s_msysFileMng.data;
  void* mmd = file ? DF_MDATA_GetData(file, entry) : nullptr;
  if (!mmd) return nullptr;
  const float pos[4] = {x, y, 0.0f, 1.0f};
  return DF_MGEN_NewModelEasyFromMMD(entry, mmd, pos, nullptr, nullptr, nullptr);
}

// Alpha runs from 0 to 128 and replaces the top byte of the colour. Only strings, numbers and
// sprites are handled; windows are left alone and get their colour through WindowEx_SetColor in
// panel_place.
void set_alpha(stMobj* o, int alpha) {
  if (!o) return;
  const uint32_t a = uint32_t(std::clamp(alpha, 0, 128));
  if (o->kind == MOBJ_STRING || o->kind == MOBJ_STRING2) {
    stMobjString* s = o->as<stMobjString>();
    s->colour = (s->colour & 0x00FFFFFFu) | a << 24;
  } else if (o->kind == MOBJ_NUMBER) {
    stMobjNumber* n = o->as<stMobjNumber>();
    n->colour = (n->colour & 0x00FFFFFFu) | a << 24;
  } else if (o->kind == MOBJ_SPRITE || o->kind == MOBJ_SPRITE2) {
    stMobjSprite* s = o->as<stMobjSprite>();
    s->colour = (s->colour & 0x00FFFFFFu) | a << 24;
  }
}

// Clears the reference as well as requesting the deletion, so a second call on the same field does
// nothing.
void delete_obj(gptr<stMobj>& o) {
  if (stMobj* p = o) MobjRequestDelete(p);
  o = nullptr;
}

// The children are reached through the model's work area, so they are released before the object
// that holds it.
void delete_card_model(gptr<stMobj>& g) {
  stMobj* m = g;
  if (!m) return;
  stMcModel& M = *mdl(m);
  delete_obj(M.title);
  delete_obj(M.name);
  for (auto& i : M.info) delete_obj(i);
  for (auto& p : M.model) {
    if (_stMModel* x = p) DF_MMODEL_DeleteModelAndMMD(x);
    p = nullptr;
  }
  MobjRequestDelete(m);
  g = nullptr;
}

// Starts from the present value, so a fade that is turned round halfway continues without a jump.
void fade_models(stMcSystem& S, int to) {
  for (stMobj* m : {S.model[0].get(), S.model[1].get()})
    if (m) mover_start(mdl(m)->fade, mover_value(mdl(m)->fade), to, FADE_FRAMES);
}

// Restarts both highlights from their end values, 0 to 64 for the chosen port and 64 to 0 for the
// other, whatever they show at the moment.
void highlight_port(stMcSystem& S) {
  for (int i = 0; i < 2; ++i)
    if (stMobj* m = S.model[i]) mover_start(mdl(m)->highlight, i == S.port ? 0 : 64, i == S.port ? 64 : 0, MOVE_FRAMES);
}

// ---- the card screen's ending ----

void shell_end(stMobj* s) {
  stMcSystem& S = *sys(s);
  if (gMcMode) DF_MBACK_PopSceneLabel();
  else DF_MBGUIDE_Hide();
  delete_obj(S.stepper);
  for (auto& m : S.model) delete_card_model(m);
  Rk2_Mcf_Stop();
  // Bounded: a layer that does not wind down writes its line and is taken down.
  Rk2_Mcf_Proc(0);
  if (uint8_t* b = Mcf_Start_Buf) DF_MMM_Free(0, b);
  Mcf_Start_Buf = nullptr;
  Mcf_Start_Info = nullptr;
  Rk2_Mcf_SetWorkBuffer(nullptr, 0);
  if (uint8_t* b = S.libBuffer) DF_MMM_Free(0, b);
  S.libBuffer = nullptr;
  msys_FileFree(MSYS_FILE_CARD);
  DF_MOBJ_Finish(s);
}

// Begins the way out. A top-level screen also fades the whole menu, and __PlayMcSystemFadeOut then
// counts the same LEAVE_FRAMES from the frame counter reset here; any other screen ends on the
// next call.
void leave(stMobj* s) {
  stMcSystem& S = *sys(s);
  S.frame = 0;
  S.step = 0;
  if (S.topLevel) {
    DF_MENU_SetFadeOut(LEAVE_FRAMES);
    DF_MBACK_ClearSceneLabel();
    DF_MBGUIDE_Hide();
  }
  DF_M1HELP_FadeOut();
  s->state = MOBJ_FADE_OUT;
  s->play = __PlayMcSystemFadeOut;
}

void back_to_ports(stMobj* s) {
  s->state = MOBJ_STABLE;
  s->play = __PlayMcSystem;
}

void open_port_message(stMobj* s, int id) {
  message(id);
  s->play = __DlgMcSystemMessage;
}

// ---- the list panels ----

void panel_place(stMobj* p, int alpha) {
  stMcGamePanel& P = *pnl(p);
  for (stMobj* c : {P.label.get(), P.name.get(), P.creditLabel.get(), P.credits.get(), P.creditUnit.get(),
                    P.pointsLabel.get(), P.points.get(), P.pointsUnit.get(), P.emptyText.get(),
                    P.corruptText.get(), P.stopover.get()}) {
    if (!c) continue;
    set_alpha(c, alpha);
  }
  for (stMobj* w : {P.window.get(), P.highlight.get()}) {
    if (!w) continue;
    uint32_t colour = w == P.highlight.get() ? BRIGHT : (P.selected ? BRIGHT : DIM);
    const uint32_t a = (colour >> 24) * uint32_t(std::clamp(alpha, 0, 128)) / 128;
    colour = (colour & 0x00FFFFFFu) | a << 24;
    WindowEx_SetColor(w, &colour);
  }
}

// Moves every child of a panel by dy pixels.
void panel_shift(stMobj* p, int dy) {
  if (!dy) return;
  stMcGamePanel& P = *pnl(p);
  for (stMobj* c : {P.label.get(), P.name.get(), P.creditLabel.get(), P.credits.get(), P.creditUnit.get(),
                    P.pointsLabel.get(), P.points.get(), P.pointsUnit.get(), P.emptyText.get(), P.corruptText.get()})
    if (c) {
      const stMobjString* v = c->as<stMobjString>();
      DF_MOBJ_SetStringPos(c, v->x, v->y + dy);
    }
  if (stMobj* c = P.stopover) c->as<stMobjSprite>()->rect.y += dy;
  const stMenuIVec2 d{0, dy};
  for (stMobj* w : {P.window.get(), P.highlight.get()})
    if (w) WindowEx_MoveAddPos(w, &d, 0);
}

// Offset of the panel from row 0 in pixels. On the way from row 3 to row 2, at count 2 of 5, it
// lies two fifths of a step above row 3.
int row_y(const stMcGamePanel& P) {
  const int from = P.fromRow * MSYS_PANEL_STEP, to = P.row * MSYS_PANEL_STEP;
  return from + (to - from) * P.move.count / std::max<int>(P.move.frames, 1);
}

// Takes the offset before and after the step and moves the children by the difference. Because
// both come from the same formula, the differences of a completed move add up to exactly the full
// distance.
void __PlayGameDataPanel(stMobj* p) {
  stMcGamePanel& P = *pnl(p);
  const int before = row_y(P);
  mover_step(P.move);
  panel_shift(p, row_y(P) - before);
  panel_place(p, mover_step(P.alpha));
}

// Each child is released before the panel itself, whose work area holds the references. An unused
// panel slot is null and is passed over.
void panel_delete(gptr<stMobj>& g) {
  stMobj* p = g;
  if (!p) return;
  stMcGamePanel& P = *pnl(p);
  for (gptr<stMobj>* c : {&P.window, &P.highlight, &P.label, &P.name, &P.creditLabel, &P.credits, &P.creditUnit,
                          &P.pointsLabel, &P.points, &P.pointsUnit, &P.stopover, &P.emptyText, &P.corruptText})
    delete_obj(*c);
  MobjRequestDelete(p);
  g = nullptr;
}

// Used when a panel is built and again after a save, when it turns an empty panel into a filled
// one. Each child is tested because the credit fields exist only on panels for old game data.
void panel_fill(stMobj* p, const char* name, int credits, int points, int stopover) {
  stMcGamePanel& P = *pnl(p);
  P.kind = MSYS_PANEL_FILLED;
  char text[32];
  if (P.name) DF_MOBJ_SetStringCopy(P.name, name);
  if (P.credits) {
    std::snprintf(text, sizeof text, "%ld", long(credits));
    DF_MOBJ_SetStringCopy(P.credits, text);
  }
  if (P.points) {
    std::snprintf(text, sizeof text, "%ld", long(points));
    DF_MOBJ_SetStringCopy(P.points, text);
  }
  for (stMobj* c : {P.label.get(), P.name.get(), P.creditLabel.get(), P.credits.get(), P.creditUnit.get(),
                    P.pointsLabel.get(), P.points.get(), P.pointsUnit.get()})
    if (c) DF_MOBJ_SetDrawEnable(c, 1);
  if (P.stopover) DF_MOBJ_SetDrawEnable(P.stopover, stopover ? 1 : 0);
  if (P.emptyText) DF_MOBJ_SetDrawEnable(P.emptyText, 0);
  if (P.corruptText) DF_MOBJ_SetDrawEnable(P.corruptText, 0);
}

// Recolours at once with the current fade value, so a change of selection during a fade does not
// disturb the fade.
void panel_select(stMobj* p, int on) {
  stMcGamePanel& P = *pnl(p);
  P.selected = uint8_t(on ? 1 : 0);
  if (P.highlight) DF_MOBJ_SetDrawEnable(P.highlight, on);
  panel_place(p, mover_value(P.alpha));
}

// ---- the game-data list ----

void list_close(stMobj* l) {
  stMcGameSystem& L = *lst(l);
  for (auto& p : L.panel)
    if (stMobj* x = p) mover_start(pnl(x)->alpha, mover_value(pnl(x)->alpha), 0, MOVE_FRAMES);
  DF_M1HELP_FadeOut();
  L.frame = 0;
  l->state = MOBJ_FADE_OUT;
  l->play = __PlayMcGameSystemFadeOut;
}

// The card left the list: message 200203, then the list closes with the port's record checked.
void list_pulled(stMobj* l) {
  stMcGameSystem& L = *lst(l);
  SetForceMCardStatus(L.port, 0);
  L.closing = 1;
  L.phase = 3;
  message(MSG_PULLED);
  l->play = __PlayMcGameSystem;
}

// Resets the machine before each run, since the same list can start one again after the player
// answered No. The started flag later decides which message a pulled card gives.
void start_machine(stMobj* l) {
  stMcGameSystem& L = *lst(l);
  L.step = 0;
  L.started = 0;
  L.done = 0;
  L.frame = 0;
  l->play = L.save ? __SaveMcGameSystem : __LoadMcGameSystem;
}

void to_list(stMobj* l) {
  stMcGameSystem& L = *lst(l);
  L.phase = 2;
  l->play = __PlayMcGameSystem;
}

// Common end of both machines. Only a run that reached its done step leaves a result. A load also
// sets exitState to 4, which makes __PlayMcSystemDispatch leave the screen instead of returning to
// the port selection.
void finish_machine(stMobj* l) {
  stMcGameSystem& L = *lst(l);
  if (L.done) {
    if (L.save && (L.type == MSYS_SAVE_GAME || L.type == MSYS_SAVE_STOPOVER)) s_msysMcResult = 1;
    if (!L.save) {
      s_msysMcResult = 2;
      MenuMng.exitState = 4;
    }
  }
  list_close(l);
}

// Null for any index outside the list, which lets __SelectMcGameSystem pass -1 when no panel was
// selected before.
stMobj* panel_at(stMcGameSystem& L, int i) { return i >= 0 && i < L.count ? L.panel[i].get() : nullptr; }

// The port and list row used last: the list opens on that row again.
void remember(stMcGameSystem& L) {
  if (gMcMode) return;
  s_msysLastPort = int8_t(L.port);
  s_msysLastRow = L.cursor;
}

// Removal during an operation (or the layer giving up): closes a stable dialog first.
void game_pulled(stMobj* l) {
  stMcGameSystem& L = *lst(l);
  const int d = DF_MDIALOG_Sync();
  if (d == MDLG_STABLE) {
    DF_MDIALOG_Close();
    return;
  }
  if (DF_MDIALOG_IsPlay()) return;
  if (L.done) {
    finish_machine(l);
    return;
  }
  const int id = L.started ? (L.save ? MSG_SAVE_FAILED : MSG_LOAD_FAILED) : MSG_PULLED;
  SetForceMCardStatus(L.port, 0);
  L.closing = 1;
  L.phase = 3;
  message(id);
  l->play = __PlayMcGameSystem;
}

// Takes over chosen parts of an old game's save: the player record and emblem go to slot 0, and
// slots 1 to 3 are reset to initial records. The game data ranges are copied to the same offsets
// in the present record, so its layout must keep those offsets.
void import_old_save(const uint8_t* image) {
  PlayerInfo_Load(0, image + 0x4990);
  for (int p = 1; p < 4; ++p) PlayerInfo_InitPlayer(p);
  std::memcpy(EmblemTM2[0], image + 0x9190, EMBLEM_IMAGE_BYTES);
  uint8_t* g = reinterpret_cast<uint8_t*>(&g_gamedata[0]);
  std::memcpy(g, image, GAME_NAME_BYTES);
  std::memcpy(g + 0x50, image + 0x50, 128);
  std::memcpy(g + 0x38, image + 0x38, 4);
  g[0x3C] = image[0x3C];
}

// The image is allocated once per list and reused by later runs. Its size depends on the list's
// type, which does not change, so the first allocation fits them all. It is cleared on each run to
// keep nothing of an earlier one, and the card gets a pointer to it.
bool allocate_image(stMcGameSystem& L, int bytes) {
  if (!L.image) L.image = static_cast<uint8_t*>(DF_MMM_Alloc(0, bytes));
  if (!L.image) return false;
  std::memset(L.image.get(), 0, size_t(bytes));
  L.card->data = L.image.get();
  return true;
}

// The end steps shared by both machines: 7-9 (done message) and 90-93 (refused).
bool machine_tail(stMobj* l, int refused_id) {
  stMcGameSystem& L = *lst(l);
  // A message the pad closes on Cross or Circle; true once it has closed.
  const auto closed_by_pad = [&L] {
    if (dialog_stable() && (pressed(L.player, MPAD_CROSS) || pressed(L.player, MPAD_CIRCLE))) {
      voice(pressed(L.player, MPAD_CROSS) ? SND_DECIDE : SND_BACK);
      DF_MDIALOG_Close();
    }
    return dialog_closed();
  };
  switch (L.step) {
    case 7:
      // Keeps the done message up for a minimum time before the pad can close it; step 61 set the
      // counter to 0.
      if (++L.frame < MSYS_BUSY_FRAMES) return true;
      L.step = 8;
      return true;
    case 8:
    case 9:
      if (closed_by_pad()) finish_machine(l);
      return true;
    case 90:
      if (dialog_stable()) DF_MDIALOG_Close();
      if (DF_MDIALOG_IsPlay()) return true;
      message(refused_id);
      L.step = 91;
      return true;
    case 91:
    case 92:
      if (!closed_by_pad()) return true;
      Rk2_Mcf_GetMcInfo();
      Rk2_Mcf_Proc(0);
      L.step = 93;
      return true;
    case 93:
      finish_machine(l);
      return true;
    default:
      return false;
  }
}

// A save icon of the card-screen data: written to the card with its fixed size from the entry's
// start, whatever follows it in the block; only an icon that would run past the block's end is
// refused (a save is then refused before anything is written).
uint8_t* icon_entry(uint8_t* block, int index, int bytes) {
  uint8_t* at = static_cast<uint8_t*>(DF_MDATA_GetData(block, index));
  if (!at) return nullptr;
  // Bytes from the entry to the end of the block: in a block of 1000 bytes, an entry at 900 has
  // room for an icon of 100 bytes but not for one of 101.
  const int64_t room = block + reinterpret_cast<const MDataHead*>(block)->size - at;
  if (room >= bytes) return at;
  plat_log("msys: the card-screen icon %d holds %lld of its %d bytes before its block's end; saves are refused",
           index, static_cast<long long>(room), bytes);
  return nullptr;
}

}  // namespace

// ---- files ----

uint8_t* msys_FileReadSync(int owner) {
  if (s_msysFileMng.data) return s_msysFileMng.data;
  s_msysFileMng.savedWorkp = MenuWorkp;
  s_msysFileMng.data = menu_read_mdata_sync(MSYS_DATA_FILE);
  s_msysFileMng.owner = owner;
  for (int i = 0; i < 2; ++i) IconInfo[i] = icon_entry(s_msysFileMng.data, 8 + i, mc_icon_size_tbl[i]);
  IconInfo[2] = nullptr;
  return s_msysFileMng.data;
}

void msys_FileFree(int owner) {
  if (!s_msysFileMng.data || s_msysFileMng.owner != owner) return;
  MenuWorkp = s_msysFileMng.savedWorkp;
  s_msysFileMng = MsysFileMngSt{};
  for (auto& i : IconInfo) i = nullptr;
}

// Forgets the state without freeing the layer buffer or putting MenuWorkp back, so a card screen
// that is still open has to go through shell_end first.
void msys_reset() {
  std::memset(gLoadCheckF, 0, sizeof gLoadCheckF);
  gMcMode = 0;
  s_msysMcResult = 0;
  Mcf_Proc_Ret = 0;
  Mcf_Start_Buf = nullptr;
  Mcf_Start_Info = nullptr;
  std::memset(mc_info, 0, sizeof mc_info);
  std::memset(mc_ret, 0, sizeof mc_ret);
  s_msysFileMng = MsysFileMngSt{};
  for (auto& i : IconInfo) i = nullptr;
  DF_MSYS_ClearLastSlot();
}

void DF_MSYS_ClearLastSlot() {
  s_msysLastPort = -1;
  s_msysLastRow = -1;
}

void DF_InitMemCard() {
  std::memset(gLoadCheckF, 0, sizeof gLoadCheckF);
  if (hook_init_mem_card) hook_init_mem_card();
}

// ---- creation ----

stMobj* DF_MSYS_NewMcSystem(stMobj* parent, int player, int type, int submode, void* buffer, int value) {
  stMobj* s = type == MSYS_LOAD_EMBLEM ? __NewEmblemLoadSystem(parent, player, submode, buffer, value)
                                       : __NewMcSystem(parent, player, type, submode, buffer, value);
  if (s && type != MSYS_LOAD_EMBLEM) sys(s)->topLevel = 1;
  return s;
}

stMobj* DF_MSYS_NewMcSystemForSave(stMobj* parent, int player, int type, int submode, void* buffer, int value) {
  stMobj* s = __NewMcSystem(parent, player, type, submode, buffer, value);
  if (!s) return nullptr;
  stMcSystem& S = *sys(s);
  S.topLevel = 1;
  // Marks a screen opened for the sake of saving: Circle then asks before leaving, and a finished
  // save closes the screen.
  S.saveRequest = type == MSYS_SAVE_GAME ? 1 : 0;
  return s;
}

// Sets up the card layer before the first frame: library buffer, layer buffer, start, then the
// first request for card information. The stepper comes last, so the layer is not run before it
// has been started.
stMobj* __NewMcSystem(stMobj* parent, int player, int type, int submode, void* buffer, int value) {
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_FADE_IN;
  stMcSystem& S = *sys(s);
  S.type = uint8_t(type);
  S.player = uint8_t(player & 3);
  S.submode = uint8_t(submode);
  S.buffer = buffer;
  S.value = value;
  const bool game = type == MSYS_SAVE_GAME || type == MSYS_LOAD_GAME || type == MSYS_SAVE_STOPOVER ||
                    type == MSYS_LOAD_OLD_GAME;
  // The remembered port counts only for the game-data types and outside gMcMode. The test for 1
  // makes "none" (-1) fall back to port 0.
  S.port = uint8_t(game && !gMcMode && s_msysLastPort == 1 ? 1 : 0);
  Rk2_Mcf_Init();
  S.title = uint8_t(title_of_type(type, submode));
  S.libBuffer = static_cast<uint8_t*>(DF_MMM_Alloc(0, MSYS_LIB_BUFFER_KB * 1024));
  Rk2_Mcf_SetWorkBuffer(S.libBuffer.get(), MSYS_LIB_BUFFER_KB);
  Mcf_Start_Buf = static_cast<uint8_t*>(DF_MMM_Alloc(0, MSYS_LAYER_BUFFER));
  // Without a buffer the layer is not started and the screen still opens, with no card shown. The
  // list information goes behind what the layer takes of the block, rounded up to 64 bytes: an end
  // at 0x1010 gives 0x1040.
  void* end = Mcf_Start_Buf ? Rk2_Mcf_Start(&S.card[0], &S.card[1], kind_of_type(type), Mcf_Start_Buf.get()) : nullptr;
  Mcf_Start_Info = end ? reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(end) + 63) & ~uintptr_t(63)) : nullptr;
  if (!end) plat_log("msys: no card layer buffer; the screen shows no card");
  Rk2_Mcf_GetMcInfo();
  ChangeConvertMode(S.title);
  S.stepper = new_stepper(s);
  DF_MBACK_PushSceneLabel(type >= MSYS_LOAD_OLD_GAME ? 78 : type + 71);
  s_msysMcResult = 0;
  Mcf_Proc_Ret = 0;
  s->play = __PlayMcSystemFadeIn;
  return s;
}

// Copies the layer's list into mc_info and mc_ret after each step. On -1 the old entries stay as
// they were. The layer numbers the ports 1 and 2, while this screen uses 0 and 1.
void __PlayMcProc(stMobj*) {
  Mcf_Proc_Ret = Rk2_Mcf_Proc(1);
  if (Mcf_Proc_Ret == -1) return;
  for (int p = 0; p < 2; ++p)
    for (int n = 0; n < MCF_FILES; ++n) mc_ret[p][n] = Rk2_Mcf_GetListInfo(&mc_info[p][n], p + 1, n);
}

// ---- the port selection ----

void __PlayMcSystemFadeIn(stMobj* s) {
  stMcSystem& S = *sys(s);
  switch (S.phase) {
    case P_WAIT:
      if (++S.frame < 5) return;
      if (MViewp) DF_MVIEW_MotionStart(MViewp, VIEW_MOTION);
      show_help(HELP_PORTS);
      DF_MBGUIDE_Show();
      if (!S.reentry) busy(MSG_BUSY);
      S.phase = P_READ;
      return;
    case P_READ:
      // This read blocks. It runs one phase after the busy message was opened and is skipped on a
      // return, when the file is still loaded.
      if (!s_msysFileMng.data) {
        msys_FileReadSync(MSYS_FILE_CARD);
        S.readFile = 1;
      }
      S.phase = S.reentry ? P_MODELS : P_SETTLE;
      return;
    case P_SETTLE:
      if (S.card[0].status == 1 || S.card[1].status == 1) return;
      if (!dialog_stable()) return;
      DF_MDIALOG_Close();
      S.phase = P_MODELS;
      return;
    case P_MODELS:
      if (DF_MDIALOG_IsPlay()) return;
      for (int i = 0; i < 2; ++i)
        if (!S.model[i]) S.model[i] = __MC_MODEL_New(s, i, S.port);
      highlight_port(S);
      fade_models(S, 128);
      S.phase = P_MOTION;
      return;
    default:
      // The pad is not read until the view has finished its motion; phase and frame are then
      // reset.
      if (MViewp && !DF_MVIEW_MotionSync(MViewp)) return;
      S.phase = 0;
      S.frame = 0;
      back_to_ports(s);
      return;
  }
}

// One input is taken per frame, in the order Start, Circle, left or right, Cross. Cross then
// checks the chosen card from the outside in (present, formatted, room or files) and the first
// failure opens its message instead of the list.
void __PlayMcSystem(stMobj* s) {
  stMcSystem& S = *sys(s);
  const int p = S.player;
  if (MenuKeyGuide_IsShown()) return;
  if (pressed(p, MPAD_START)) {
    MenuKeyGuide_Show(S.type == MSYS_LOAD_EMBLEM ? KEY_GUIDE_EMBLEM : S.topLevel ? KEY_GUIDE_TOP : KEY_GUIDE_PORTS);
    return;
  }
  if (pressed(p, MPAD_CIRCLE)) {
    voice(SND_BACK);
    if (S.saveRequest) {
      question(MSG_LEAVE_ASK);
      s->play = __DlgMcSystemLeave;
      return;
    }
    fade_models(S, 0);
    leave(s);
    return;
  }
  if (repeat(p, MPAD_LEFT) || repeat(p, MPAD_RIGHT)) {
    voice(SND_MOVE);
    // With two ports, left and right both mean the other one.
    S.port ^= 1;
    highlight_port(S);
    return;
  }
  if (!pressed(p, MPAD_CROSS)) return;
  // Cross is ignored without a sound until the layer reports that its card information is ready.
  if (!Rk2_Mcf_CheckGetInfoStep()) return;
  voice(SND_DECIDE);
  const McfCardSt& c = S.card[S.port];
  if (!c.present) {
    open_port_message(s, S.port == 0 ? MSG_NO_CARD1 : MSG_NO_CARD2);
    return;
  }
  const bool emblem = S.type == MSYS_SAVE_EMBLEM || S.type == MSYS_LOAD_EMBLEM;
  if (saving_type(S.type)) {
    if (!c.formatted) {
      question(MSG_FORMAT);
      s->play = __DlgMcSystemFormat;
      return;
    }
    // Room is required here only on a card without files. If there are some, one of them may be
    // overwritten, so the list opens and step 0 of the save machine checks the room for a new
    // file.
    if (c.nfiles <= 0 && c.free < (emblem ? MSYS_EMBLEM_ROOM : MSYS_GAME_ROOM)) {
      open_port_message(s, emblem ? MSG_NO_ROOM_EMBLEM : MSG_NO_ROOM);
      return;
    }
  } else if (c.nfiles <= 0) {
    int id = MSG_NO_GAME;
    if (S.type == MSYS_LOAD_OLD_GAME) id = MSG_NO_OLD_SAVE;
    else if (S.type == MSYS_LOAD_EMBLEM) id = S.submode ? MSG_NO_EMBLEM_OLD : MSG_NO_EMBLEM;
    open_port_message(s, id);
    return;
  }
  const int help = help_of_type(S.type);
  const int save = saving_type(S.type) ? 1 : 0;
  McfCardSt* card = &S.card[S.port];
  if (emblem) {
    S.list = __NewMcEmbSystem(s, S.type, S.submode, S.player, S.port, card, S.buffer.get(), S.value, save, help);
  } else {
    // The remembered row belongs to the remembered port; on the other port the list starts at the
    // top.
    const int cursor = !gMcMode && s_msysLastPort == S.port && s_msysLastRow >= 0 ? s_msysLastRow : 0;
    S.list = __NewMcGameSystem(s, S.type, S.submode, S.player, S.port, card, S.buffer.get(), S.value, save, help,
                               cursor);
  }
  fade_models(S, 0);
  s->state = 3;
  s->play = __PlayMcSystemDispatch;
}

void __DlgMcSystemMessage(stMobj* s) {
  if (!dialog_closed()) return;
  back_to_ports(s);
}

// Only the first answer leaves the screen. No and any other way of closing the question lead back
// to the port selection.
void __DlgMcSystemLeave(stMobj* s) {
  const int r = DF_MDIALOG_Sync();
  if (!(r & MDLG_CLOSED)) return;
  if (r == MDLG_FIRST) {
    fade_models(*sys(s), 0);
    leave(s);
    return;
  }
  back_to_ports(s);
}

void __DlgMcSystemFormat(stMobj* s) {
  stMcSystem& S = *sys(s);
  const int r = DF_MDIALOG_Sync();
  // The card can be pulled while the question is open. The question is then closed without regard
  // to its answer, and the removal message takes its place.
  if (!S.card[S.port].present) {
    if (r == MDLG_STABLE) DF_MDIALOG_Close();
    if (!(r & MDLG_CLOSED)) return;
    open_port_message(s, MSG_PULLED);
    return;
  }
  if (!(r & MDLG_CLOSED)) return;
  if (r == MDLG_FIRST) {
    Rk2_Mcf_Format();
  }
  back_to_ports(s);
}

// Waits for the list to finish and decides where to go. A load that went through has set exitState
// to 4 and ends the screen. A finished game save ends it too, outside gMcMode or when the screen
// was opened for saving. Anything else returns to the port selection.
void __PlayMcSystemDispatch(stMobj* s) {
  stMcSystem& S = *sys(s);
  stMobj* l = S.list;
  if (l && l->state != MOBJ_FINISHED) return;
  bool saved = false;
  if (l) {
    // Emblem lists are made by another creator, so their work area is not read as stMcGameSystem
    // and they never count as saved here.
    const stMcGameSystem* L = (S.type == MSYS_SAVE_EMBLEM || S.type == MSYS_LOAD_EMBLEM) ? nullptr : lst(l);
    saved = L && L->save && L->done;
    MobjRequestDelete(l);
  }
  S.list = nullptr;
  if (MenuMng.exitState == 4) {
    if (gMcMode) {
      shell_end(s);
      return;
    }
    leave(s);
    return;
  }
  if ((S.saveRequest && saved) || (!gMcMode && S.type == MSYS_SAVE_GAME && saved)) {
    leave(s);
    return;
  }
  // Tells the fade-in to skip the busy message and the wait for the cards.
  S.reentry = 1;
  S.phase = P_WAIT;
  S.frame = 0;
  s->state = MOBJ_FADE_IN;
  s->play = __PlayMcSystemFadeIn;
}

void __PlayMcSystemFadeOut(stMobj* s) {
  stMcSystem& S = *sys(s);
  if (S.topLevel && ++S.frame < LEAVE_FRAMES) return;
  shell_end(s);
}

// ---- the card models ----

stMobj* __MC_MODEL_New(stMobj* owner, int port, int cursor) {
  stMobj* m = DF_MOBJ_GetNewObject(owner);
  if (!m) return nullptr;
  m->kind = MOBJ_SCREEN;
  stMcModel& M = *mdl(m);
  M.owner = owner;
  M.port = int8_t(port);
  const int dx = port ? 240 : 0, dxi = port ? 232 : 0;
  const uint32_t white = BRIGHT;
  M.title = DF_MOBJ_NewString(m, 0, 103054, 0, 0, 96 + dx, 130, &white, 0, 0);
  M.name = DF_MOBJ_NewString(m, 0, port ? 103056 : 103055, 0, 0, 146 + dx, 146, &white, 0, 0);
  static const int info_id[4] = {103133, 103134, 103135, 103136};
  static const int info_at[4][2] = {{196, 210}, {168, 222}, {182, 234}, {183, 246}};
  for (int i = 0; i < 4; ++i)
    M.info[i] = DF_MOBJ_NewString(m, 0, info_id[i], 0, 0, info_at[i][0] + dxi, info_at[i][1], &white, 0, 0);
  const float x = port ? 3.4f : -3.4f;
  M.model[0] = card_part(3, x, -0.1f);
  M.model[1] = card_part(7, x, -0.1f);
  M.model[2] = card_part(2, x, -0.1f);
  M.model[3] = card_part(port ? 1 : 0, x, 0.0f);
  mover_start(M.highlight, port == cursor ? 64 : 0, port == cursor ? 64 : 0, 1);
  mover_start(M.fade, 0, 0, 1);
  const int present = GetPortStatus(port) == 2 ? 128 : 0;
  mover_start(M.presence, present, present, 1);
  m->play = __MC_MODEL_Update;
  m->packet = __MC_MODEL_PktMdl;
  // Run once by hand so that the texts and parts have their alpha before they can be drawn for the
  // first time.
  __MC_MODEL_Update(m);
  return m;
}

// Advances highlight, fade and presence and mixes them into the alphas. Presence follows the port
// status by itself, so a card put in or pulled out fades over without any call from the screen.
void __MC_MODEL_Update(stMobj* m) {
  stMcModel& M = *mdl(m);
  const int h = mover_step(M.highlight), f = mover_step(M.fade);
  const int want = GetPortStatus(M.port) == 2 ? 128 : 0;
  mover_toward(M.presence, mover_value(M.presence), want, MOVE_FRAMES);
  const int pr = mover_step(M.presence);
  // The title stays half visible on the port not chosen: at full fade a highlight of 0 gives 64
  // and a highlight of 64 gives 128.
  set_alpha(M.title, (h + 64) * f / 128);
  set_alpha(M.name, (h + 64) * f / 128);
  for (auto& i : M.info) set_alpha(i, f * (128 - pr) / 128);
  const float ff = float(f) / 128.0f, pp = float(pr) / 128.0f;
  // With full fade and highlight, an empty port gives 1, 1, 0.5 and 0, and a port with a card
  // gives 1, 1, 0 and 1. Parts 2 and 3 thus replace each other as the presence changes.
  const float alpha[4] = {ff, float(h) / 64.0f * ff, 0.5f * (1.0f - pp) * ff, pp * ff};
  for (int i = 0; i < 4; ++i)
    if (_stMModel* x = M.model[i]) {
      x->param[2] = alpha[i];
      if (i == 3) {
        // The vertex grey follows the highlight from 64 to 128.
        const uint8_t g = uint8_t(std::min(h + 64, 255));
        DF_MMODEL_SetVertColor(x, 0, uint32_t(g) | uint32_t(g) << 8 | uint32_t(g) << 16 | 0x80u << 24);
      }
      DF_MMODEL_Play(x);
    }
}

// Parts with no alpha are left out of the packet. Each call returns the new write position, which
// has to be stored for the next part.
void __MC_MODEL_PktMdl(stMobj* m) {
  stMcModel& M = *mdl(m);
  for (auto& p : M.model)
    if (_stMModel* x = p)
      if (MPktCurrentp && x->param[2] > 0.0f) MPktCurrentp = DF_MMODEL_MakeVu1PacketRK(MPktCurrentp, x, nullptr, 0);
}

// ---- the game-data list ----

stMobj* __NewMcGameSystem(stMobj* owner, int type, int submode, int player, int port, McfCardSt* card, void* buffer,
                          int value, int save, int help, int cursor) {
  stMobj* l = DF_MOBJ_GetNewObject(owner);
  if (!l) return nullptr;
  l->kind = MOBJ_SCREEN;
  l->state = MOBJ_FADE_IN;
  stMcGameSystem& L = *lst(l);
  L.owner = owner;
  L.type = uint8_t(type);
  L.submode = uint8_t(submode);
  L.player = uint8_t(player & 3);
  L.port = uint8_t(port & 1);
  L.card = card;
  L.buffer = buffer;
  L.value = value;
  L.save = uint8_t(save ? 1 : 0);
  L.help = help;
  // Only a first limit; __MakeMcGameSystemList sets the cursor to 0 if the list turns out shorter.
  L.cursor = int8_t(std::clamp(cursor, 0, MSYS_PANELS - 1));
  l->play = __PlayMcGameSystemFadeIn;
  return l;
}

// First asks the layer for the file list, then waits under a busy message. The list is built only
// when the layer is idle and the message is stable. A card pulled meanwhile has its busy message
// closed first, so that the removal message can open.
void __PlayMcGameSystemFadeIn(stMobj* l) {
  stMcGameSystem& L = *lst(l);
  switch (L.phase) {
    case 0:
      if (++L.frame < 5) return;
      show_help(L.help);
      busy(MSG_BUSY);
      for (auto& i : L.card->icon) i = IconInfo[0].get();
      Rk2_Mcf_GetList(L.port + 1, Mcf_Start_Info.get());
      L.portName = DF_MOBJ_NewString(l, 0, L.port ? 103058 : 103057, 0, 0, 47, 40, nullptr, 0, 0);
      L.phase = 1;
      return;
    default:
      if (card_gone(L.port)) {
        if (dialog_stable()) DF_MDIALOG_Close();
        if (DF_MDIALOG_IsPlay()) return;
        list_pulled(l);
        return;
      }
      if (CheckMCardProc() || !dialog_stable()) return;
      DF_MDIALOG_Close();
      Rk2_Mcf_GetMcInfo();
      __MakeMcGameSystemList(l);
      L.phase = 2;
      l->state = MOBJ_STABLE;
      l->play = __PlayMcGameSystem;
      return;
  }
}

// Makes one panel per file found; -1 means no such file and -2 a damaged one. Rows are packed
// while each panel keeps its file number: with files 0 and 2 on the card, rows 0 and 1 hold the
// numbers 0 and 2.
void __MakeMcGameSystemList(stMobj* l) {
  stMcGameSystem& L = *lst(l);
  L.count = 0;
  McfListInfoSt info{};
  bool listed[MCF_FILES] = {};
  for (int n = 0; n < MCF_FILES; ++n) {
    const int r = Rk2_Mcf_GetListInfo(&info, L.port + 1, n);
    if (r == -1) continue;
    listed[n] = true;
    L.panel[L.count] = __GAMEDATA_New(l, L.type, L.count, n, r == -2 ? MSYS_PANEL_DAMAGED : MSYS_PANEL_FILLED, &info);
    ++L.count;
  }
  // A list for saving gets one empty panel at its end if a panel slot is left. Its number is the
  // first one not listed, 1 in the example above, though the save itself passes -1 to ask for a
  // new file.
  if (L.save && L.count < MSYS_PANELS) {
    int n = 0;
    while (n < MCF_FILES && listed[n]) ++n;
    L.panel[L.count] = __GAMEDATA_New(l, L.type, L.count, n, MSYS_PANEL_EMPTY, nullptr);
    ++L.count;
  }
  if (L.cursor >= L.count) L.cursor = 0;
  L.top = 0;
  if (L.count >= 7) {
    const _LO_HEADER* arrows = LAYOUT_GetLayoutData(ARROW_LAYOUT);
    L.arrow[0] = DF_MOBJ2_NewBlinkSpriteFromLayoutName(l, arrows, "up_0", 0, 0);
    L.arrow[1] = DF_MOBJ2_NewBlinkSpriteFromLayoutName(l, arrows, "down_0", 0, 0);
  }
  __SelectMcGameSystem(l, -1);
  voice(SND_LIST);
}

// Moves the selection and scrolls as far as needed to keep it visible. With six rows shown and the
// top at 0, moving to row 6 sets the top to 1; wrapping round from the end to row 0 sets it back
// to 0.
void __SelectMcGameSystem(stMobj* l, int old_cursor) {
  stMcGameSystem& L = *lst(l);
  if (stMobj* p = panel_at(L, old_cursor)) panel_select(p, 0);
  if (stMobj* p = panel_at(L, L.cursor)) panel_select(p, 1);
  if (L.count > MSYS_ROWS_SHOWN) {
    // The first visible row follows the cursor: at most five rows above it, never below it.
    if (L.top > L.cursor) L.top = L.cursor;
    if (L.top < L.cursor - (MSYS_ROWS_SHOWN - 1)) L.top = int8_t(L.cursor - (MSYS_ROWS_SHOWN - 1));
  } else {
    L.top = 0;
  }
  for (int i = 0; i < L.count; ++i) {
    stMobj* p = L.panel[i];
    if (!p) continue;
    stMcGamePanel& P = *pnl(p);
    const int row = i - L.top;
    if (row != P.row) {
      P.fromRow = P.row;
      P.row = int16_t(row);
      mover_start(P.move, 0, 0, MOVE_FRAMES);
    }
    const bool shown = row >= 0 && row < MSYS_ROWS_SHOWN;
    // Panels outside the shown rows fade to 0 but are kept, so scrolling back only has to fade
    // them in.
    mover_toward(P.alpha, mover_value(P.alpha), shown ? 128 : 0, MOVE_FRAMES);
  }
  if (stMobj* a = L.arrow[0]) DF_MOBJ_SetDrawEnable(a, L.top != 0);
  if (stMobj* a = L.arrow[1]) DF_MOBJ_SetDrawEnable(a, L.top < L.count - MSYS_ROWS_SHOWN);
}

// Normal input of the list, and also the waiting place for a closing message. The latter is tested
// first: otherwise the missing card would open the same message again in each frame.
void __PlayMcGameSystem(stMobj* l) {
  stMcGameSystem& L = *lst(l);
  if (L.phase == 3) {
    // A closing message: the list closes once it has.
    if (!dialog_closed()) return;
    list_close(l);
    return;
  }
  if (card_gone(L.port)) {
    list_pulled(l);
    return;
  }
  const int p = L.player;
  if (MenuKeyGuide_IsShown() || DF_MDIALOG_IsPlay()) return;
  if (pressed(p, MPAD_START)) {
    MenuKeyGuide_Show(L.save ? KEY_GUIDE_SAVE : KEY_GUIDE_LOAD);
    return;
  }
  if (pressed(p, MPAD_CIRCLE)) {
    voice(SND_BACK);
    list_close(l);
    return;
  }
  if (L.count > 0 && pressed(p, MPAD_CROSS)) {
    voice(SND_DECIDE);
    start_machine(l);
    return;
  }
  if (L.count <= 1) return;
  const int before = L.cursor;
  // The cursor wraps at both ends.
  if (repeat(p, MPAD_UP)) L.cursor = int8_t(L.cursor > 0 ? L.cursor - 1 : L.count - 1);
  else if (repeat(p, MPAD_DOWN)) L.cursor = int8_t(L.cursor + 1 < L.count ? L.cursor + 1 : 0);
  if (L.cursor == before) return;
  voice(SND_MOVE);
  __SelectMcGameSystem(l, before);
}

// Saves in numbered steps, one per frame: check the room, ask, write, keep the busy message up,
// report. Each wait returns and is tried again in the next frame. Removal is tested before the
// step, and the closing steps are in machine_tail.
void __SaveMcGameSystem(stMobj* l) {
  stMcGameSystem& L = *lst(l);
  if (card_gone(L.port)) {
    game_pulled(l);
    return;
  }
  if (machine_tail(l, MSG_SAVE_FAILED)) return;
  stMobj* p = panel_at(L, L.cursor);
  stMcGamePanel* P = p ? pnl(p) : nullptr;
  const bool empty = !P || P->kind == MSYS_PANEL_EMPTY;
  switch (L.step) {
    case 0:
      // Room matters only for a new file; overwriting skips the test.
      if (empty && L.card->free <= MSYS_GAME_ROOM - 1) {
        message(MSG_NO_ROOM);
        L.step = 1;
        return;
      }
      L.step = 2;
      return;
    case 1:
      if (dialog_closed()) to_list(l);
      return;
    case 2:
      question(empty ? MSG_NEW_SAVE : MSG_OVERWRITE);
      L.step = 3;
      return;
    case 3: {
      const int r = DF_MDIALOG_Sync();
      if (!(r & MDLG_CLOSED)) return;
      if (r == MDLG_FIRST) L.step = 4;
      else to_list(l);
      return;
    }
    case 4: {
      if (!allocate_image(L, MCF_GAME_BYTES)) {
        plat_log("msys: no memory for the save image");
        L.step = 90;
        return;
      }
      // In gMcMode the game's own state tells whether this is a stopover save; otherwise the type
      // of the screen does.
      const int stopover = gMcMode ? (Game_IsStopoverSave(L.player) ? 1 : 0) : (L.type == MSYS_SAVE_STOPOVER ? 1 : 0);
      Save_MakeSaveData(L.image.get(), L.player, stopover);
      if (Rk2_Mcf_Save(L.port + 1, empty ? -1 : P->number) < 0) {
        L.step = 90;
        return;
      }
      // Set only once the layer has accepted the save. From here a pulled card is reported as a
      // failed save and no longer as a mere removal.
      L.started = 1;
      L.opFrame = 0;
      busy(MSG_SAVING);
      L.step = 5;
      return;
    }
    case 5:
      ++L.opFrame;
      // Both conditions are needed to go on: the latest layer step gave something other than 0 and
      // no card work is under way. A result of -1 does not get here, as card_gone has caught it.
      if (Mcf_Proc_Ret == 0 || CheckMCardProc()) return;
      L.step = 6;
      return;
    case 6: {
      // The counter has run since the save began, so the busy message stays for at least
      // MSYS_BUSY_FRAMES in all, however quick the card was.
      if (++L.opFrame < MSYS_BUSY_FRAMES) return;
      if (!dialog_stable()) return;
      DF_MDIALOG_Close();
      L.step = 61;
      return;
    }
    case 61: {
      // The busy message must be gone before the done message is opened.
      if (DF_MDIALOG_IsPlay()) return;
      done_message(MSG_SAVED);
      const StGameData& g = g_gamedata[L.player];
      char name[GAME_NAME_BYTES + 1];
      // The stored name may fill its field with no terminator, so it is copied into a buffer one
      // byte longer and ended there.
      std::memcpy(name, g.name, GAME_NAME_BYTES);
      name[GAME_NAME_BYTES] = 0;
      const int stopover = gMcMode ? (Game_IsStopoverSave(L.player) ? 1 : 0) : (L.type == MSYS_SAVE_STOPOVER ? 1 : 0);
      if (p) panel_fill(p, name, g.credits, int(g.rankingPoints), stopover);
      remember(L);
      // From here on the save counts as complete, even if the card is pulled while the done
      // message is still up.
      L.done = 1;
      L.frame = 0;
      L.step = 7;
      return;
    }
    default:
      return;
  }
}

// Same course as the save machine, with the room check replaced by a check for damage. The game
// state is untouched until step 61, so a load refused or broken off earlier leaves the running
// game as it was.
void __LoadMcGameSystem(stMobj* l) {
  stMcGameSystem& L = *lst(l);
  if (card_gone(L.port)) {
    game_pulled(l);
    return;
  }
  if (machine_tail(l, MSG_LOAD_FAILED)) return;
  stMobj* p = panel_at(L, L.cursor);
  stMcGamePanel* P = p ? pnl(p) : nullptr;
  switch (L.step) {
    case 0:
      // Step 4 reads P without a test: a missing panel is turned away here, and the cursor does
      // not move while the machine runs.
      if (!P || P->kind == MSYS_PANEL_DAMAGED) {
        message(MSG_DAMAGED);
        L.step = 1;
        return;
      }
      L.step = 2;
      return;
    case 1:
      if (dialog_closed()) to_list(l);
      return;
    case 2:
      question(MSG_LOAD_ASK);
      L.step = 3;
      return;
    case 3: {
      const int r = DF_MDIALOG_Sync();
      if (!(r & MDLG_CLOSED)) return;
      if (r == MDLG_FIRST) L.step = 4;
      else to_list(l);
      return;
    }
    case 4:
      // Old game data has its own image size, and step 61 has to read it with the matching import.
      if (!allocate_image(L, L.type == MSYS_LOAD_OLD_GAME ? MSYS_OLD_IMAGE_BYTES : MCF_GAME_BYTES)) {
        plat_log("msys: no memory for the save image");
        L.step = 90;
        return;
      }
      if (Rk2_Mcf_Load(L.port + 1, P->number) < 0) {
        L.step = 90;
        return;
      }
      L.started = 1;
      L.opFrame = 0;
      busy(MSG_LOADING);
      L.step = 5;
      return;
    case 5:
      ++L.opFrame;
      if (Mcf_Proc_Ret == 0 || CheckMCardProc()) return;
      L.step = 6;
      return;
    case 6:
      if (++L.opFrame < MSYS_BUSY_FRAMES) return;
      if (!dialog_stable()) return;
      DF_MDIALOG_Close();
      L.step = 61;
      return;
    case 61:
      if (DF_MDIALOG_IsPlay()) return;
      done_message(MSG_LOADED);
      // The loaded data is put in place first; the calls below, which work on the mechs, parts and
      // garage, run after it.
      if (L.type == MSYS_LOAD_OLD_GAME) import_old_save(L.image.get());
      else Save_DistributeSaveData(L.image.get(), L.player);
      gLoadCheckF[L.player & 3] = 1;
      DF_M_RK_SetAll();
      DF_MPART_ExtPartsDispose();
      DF_MGARAGE_SetMissionRk(L.player);
      remember(L);
      L.done = 1;
      L.frame = 0;
      L.step = 7;
      return;
    default:
      return;
  }
}

// The list only marks itself finished here; __PlayMcSystemDispatch sees that state and deletes it.
// The card record belongs to the screen and outlives the list, so its pointer to the freed image
// is cleared.
void __PlayMcGameSystemFadeOut(stMobj* l) {
  stMcGameSystem& L = *lst(l);
  if (++L.frame < MOVE_FRAMES) return;
  for (auto& p : L.panel) panel_delete(p);
  for (auto& a : L.arrow) delete_obj(a);
  delete_obj(L.portName);
  if (uint8_t* b = L.image) DF_MMM_Free(0, b);
  L.image = nullptr;
  if (McfCardSt* c = L.card) c->data = nullptr;
  DF_MOBJ_Finish(l);
}

// Builds all children in the layout's place for row 0 and then shifts them to their row. Window
// and highlight come from the same layout entry; the highlight lies over the window, blinks and
// stays hidden until the panel is selected.
stMobj* __GAMEDATA_New(stMobj* list, int type, int row, int number, int kind, const McfListInfoSt* info) {
  stMobj* p = DF_MOBJ_GetNewObject(list);
  if (!p) return nullptr;
  p->kind = MOBJ_SCREEN;
  stMcGamePanel& P = *pnl(p);
  P.number = number;
  P.kind = uint8_t(kind);
  const bool old = type == MSYS_LOAD_OLD_GAME;
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(old ? PANEL_LAYOUT_OLD : PANEL_LAYOUT);
  P.window = WindowEx_NewFromLayout(p, 0, layout, "ita_0");
  P.highlight = WindowEx_NewFromLayout(p, 0, layout, "ita_0");
  if (P.highlight) {
    WindowEx_BlinkBegin(P.highlight);
    DF_MOBJ_SetDrawEnable(P.highlight, 0);
  }
  P.label = DF_MOBJ_NewStringFromLayoutName(p, 0, 103060, 0, layout, "koumoku_0", nullptr, 0, 0);
  P.name = DF_MOBJ_NewStringDirectFromLayoutName(p, "", layout, "name_0", nullptr, 0, 0);
  if (P.name) DF_MOBJ_SetStringCopy(P.name, "");
  if (old) {
    P.creditLabel = DF_MOBJ_NewStringFromLayoutName(p, 0, 103005, 0, layout, "koumoku_6", nullptr, 0, 0);
    P.credits = DF_MOBJ_NewStringDirectFromLayoutName(p, "", layout, "suuchi_0", nullptr, 0, 0);
    if (P.credits) DF_MOBJ_SetStringCopy(P.credits, "");
    P.creditUnit = DF_MOBJ_NewStringFromLayoutName(p, 0, 100036, 0, layout, "kigou_0", nullptr, 0, 0);
  }
  P.pointsLabel = DF_MOBJ_NewStringFromLayoutName(p, 0, old ? 103071 : 103072, 0, layout, "koumoku_7", nullptr, 0, 0);
  P.points = DF_MOBJ_NewStringDirectFromLayoutName(p, "", layout, "suuchi_1", nullptr, 0, 0);
  if (P.points) DF_MOBJ_SetStringCopy(P.points, "");
  P.pointsUnit = DF_MOBJ_NewStringFromLayoutName(p, 0, 103070, 0, layout, "kigou_1", nullptr, 0, 0);
  LoLayoutData mark{};
  DF_LO_GetLayoutData(layout, "info_0", 0, &mark);
  mark.x += 40;
  P.stopover = DF_MOBJ_NewSpriteFromLayout(p, &mark);
  if (P.stopover) DF_MOBJ_SetDrawEnable(P.stopover, 0);
  const int tx = old ? 60 : 138;
  P.emptyText = DF_MOBJ_NewString(p, 0, 103139, 0, 0, tx, 74, nullptr, 0, 0);
  P.corruptText = DF_MOBJ_NewStringDirect(p, "Corrupt File", 0, tx, 74, nullptr, 0, 0);
  // Without file information the panel is shown as empty or damaged: the data fields are hidden
  // and one of the two texts appears. The stopover mark was hidden above.
  if (kind == MSYS_PANEL_FILLED && info) {
    panel_fill(p, info->name, info->money, info->points, info->stopover);
  } else {
    for (stMobj* c : {P.label.get(), P.name.get(), P.creditLabel.get(), P.credits.get(), P.creditUnit.get(),
                      P.pointsLabel.get(), P.points.get(), P.pointsUnit.get()})
      if (c) DF_MOBJ_SetDrawEnable(c, 0);
    if (P.emptyText) DF_MOBJ_SetDrawEnable(P.emptyText, kind == MSYS_PANEL_EMPTY);
    if (P.corruptText) DF_MOBJ_SetDrawEnable(P.corruptText, kind == MSYS_PANEL_DAMAGED);
  }
  P.row = int16_t(row);
  P.fromRow = int16_t(row);
  mover_start(P.move, 0, 0, 1);
  // A panel below the shown rows gets 0 as its target and stays invisible until the list scrolls
  // to it.
  mover_start(P.alpha, 0, row < MSYS_ROWS_SHOWN ? 128 : 0, MOVE_FRAMES);
  panel_shift(p, row * MSYS_PANEL_STEP);
  // Starts fully transparent, so the panel does not flash at full strength before its first play
  // step.
  panel_place(p, 0);
  p->play = __PlayGameDataPanel;
  return p;
}
