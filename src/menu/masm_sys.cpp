// The assembly screen: the sixteen part positions of the shown mech, the parts the player owns
// for each, a trial of the browsed part on the mech, fitting, the reposit, the list mode, the
// tune check and the normal and detail displays.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "src/hdd/loader.h"
#include "src/lib/layout.h"
#include "src/main/playerinfo.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/masm.h"
#include "src/menu/masmd.h"
#include "src/menu/masmp.h"
#include "src/menu/mback.h"
#include "src/menu/mbguide.h"
#include "src/menu/mdata.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mhelp.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mpart.h"
#include "src/menu/mpkt.h"
#include "src/menu/mstr.h"
#include "src/menu/mview.h"
#include "src/menu/unitsprite.h"
#include "src/menu/windowex.h"

// The tune screen is a routine this system does not carry: reaching it ends the program.
extern "C" [[noreturn]] void MenuTune_New();

// Maps each position to the thousands digit group of its part numbers. Positions 10 and 11 share
// kind 10, 12 and 14 share kind 11, and 13 and 15 share kind 12, so a kind alone does not identify
// a position. Position 13 gives kind 12, whose numbers start at 12000.
const uint8_t masm_kind_table[MASM_POSITIONS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 11, 12};
// Indexed by the company byte that company_of reads from the part record, so the order must follow
// the values 0 to 2.
const char* const masm_company_icon_name[3] = {"kigyou_mir_0", "kigyou_cre_0", "kigyou_kis_0"};

namespace {

// Both fade handlers count this many calls in the object's counter and go on at the sixth call,
// provided their other waits are over.
constexpr int FADE_FRAMES = 5;
constexpr int MOVE_FRAMES = 6;
constexpr int CAMERA_ENTER = 20;
constexpr int CAMERA_LEAVE = 10;
constexpr int KEY_GUIDE_PAGE = 17;
constexpr int ARROW_TIMER = 60;
constexpr int ARROW_STEP = 2;
constexpr int ARROW_FLASH_STEP = 35;
constexpr int ARROW_FLASH_TIME = 12;
constexpr int ARROW_ALPHA_MAX = 254;
constexpr int ARROW_ALPHA_MIN = 60;
constexpr int HELP_PART_NAME = 101001;
constexpr int POSITION_TEXT = 101100;
constexpr int SLOT_TEXT = 106003;
constexpr int TUNED_TEXT = 100039;
constexpr int DESCRIPTION_AT = 41, DESCRIPTION_STEP = 73, COMPANY_AT = 40;
constexpr uint32_t VIF_FLUSHA = 0x13000000u;
// Any value above 2 has no icon. The tests for companyIcon <= 2 rely on this to keep the index
// inside the company array.
constexpr uint8_t NO_COMPANY = 255;
constexpr uint8_t EXIT_READ_ERROR = 12;
constexpr uint8_t ERROR_SHOWN = 8;
constexpr int WEAPON_ARMS_CATEGORY = 7;

constexpr uint32_t TEXT_COLOUR = 0x80808080u;
constexpr uint32_t POSITION_COLOUR = 0x8092928cu;

enum Sound : int {
  SND_DECIDE = 1002, SND_BACK = 1003, SND_DISPLAY = 1004, SND_CURSOR = 1006, SND_FITTED = 1007,
  SND_EMPTIED = 1008, SND_MESSAGE = 1009,
};

// Messages.
enum : int32_t {
  MSG_NECESSARY = 200100, MSG_NO_ARMS = 200101, MSG_WEAPON_ARMS = 200102, MSG_NO_BOOSTER = 200103,
  MSG_HANDS_OFF = 200104, MSG_EMPTY = 200110, MSG_OPTIONS = 200111, MSG_NO_CORE = 200129,
  MSG_ARMS_PARTS = 200133, MSG_FITTED = 200134, MSG_NO_HAND = 200145, MSG_NO_SPARES = 200147,
  MSG_SPARE_SAME = 200160, MSG_INITIAL = 200156, MSG_NO_TUNE = 200157, MSG_REPOSIT_BASE = 200189,
  MSG_READ_ERROR = 202000,
};

// The first two windows stay on screen in both displays and are moved between the two layouts by
// __AsmSys_ChangeDisp.
const char* const k_windows[4] = {"parts01a_0", "parts01_0", "parts00_0", "parts03_0"};
// Sprite 0 stays in both displays. Sprites 1 to 3 belong to the normal display and fade when it
// changes.
const char* const k_sprites[4] = {"parts07_0", "parts04_0", "parts04_1", "parts06_0"};
const stMenuRect k_model_rect{30, 83, 260, 171};
const stMenuRect k_model_small{236, 180, 64, 64};
const stMenuRect k_gene_rect{24, 306, 270, 96};
const stMenuRect k_detail_rect{24, 90, 270, 336};

stAsmSys& sys(stMobj* s) { return *s->as<stAsmSys>(); }
const _LO_HEADER* layout() { return LAYOUT_GetLayoutData(MASM_LAYOUT); }

void voice(int id) { g_menuSnd.voice_call(id, 127); }
const stMPad& pad(int player) { return MPad[player & 1]; }
bool pressed(int player, int button) { return pad(player).hold[button] == 1; }
// The repeat flags are packed eight to a byte: button 10 is bit 2 of byte 1.
bool repeat(int player, int button) { return pad(player).repeat[button / 8] & (1u << (button % 8)); }

// Returns a reference into the manager's reserved block, so callers assign to it directly. The
// block starts at offset 0xE0, which makes this byte index 2.
uint8_t& display_byte() { return MenuMng.reservedE0[0xE2 - 0xE0]; }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(id)); }

// Entry 0 of each kind means nothing fitted: 3000 is empty and 3012 is a part. Plain 0 is empty
// too.
bool empty_part(int part) { return part % 1000 == 0; }
int kind_of(const stAsmSys& S) { return S.kinds[S.position & 15]; }

// ---- part records ----

// The parameter record of a part object and its weapon menu records 1 and 2, as the position uses
// them: record 1 for positions 1, 2 and 8-15, record 2 for the arms only.
struct PartRecords {
  const void* param = nullptr;
  const void* weapon1 = nullptr;
  const void* weapon2 = nullptr;
};
// Gives null unless the slot holds more than n entries, so asking for entry 1 needs at least two
// of them.
const void* data_entry(const _stMModel* m, int n) {
  if (!m || !m->slot) return nullptr;
  const stMMDSlot* s = m->slot;
  if (!s->partInfo || s->partInfoCount <= n) return nullptr;
  return DF_MDATA_GetData(s->partInfo, n);
}
// Fields that do not apply to the position stay null, and so does the whole set when there is no
// model. The general and detail windows are handed these nulls as they are.
PartRecords records_of(const _stMModel* m, int position) {
  PartRecords r;
  if (!m) return r;
  r.param = DF_MMODEL_GetPartsName(m);
  if (position == 1 || position == 2 || position >= 8) r.weapon1 = data_entry(m, 1);
  if (position == 2) r.weapon2 = data_entry(m, 2);
  return r;
}

// The model arrays are indexed through DF_M_RK_EquipIDX2IDX, while partNo is indexed through
// masm_kind_part_idx. The two indices must not be mixed.
_stMModel* equipped_model(stAsmSys& S) { return S.mech->model[DF_M_RK_EquipIDX2IDX(S.position)]; }
_stMModel* drawn_model(stAsmSys& S) { return S.mech->drawModel[DF_M_RK_EquipIDX2IDX(S.position)]; }

// The part's description line and company from its parameter record.
const char* description_of(const _stMModel* m) {
  // The name stands at the start of the record, and the returned pointer reaches into that same
  // record, so it must not outlive it. Each language has its own line of 73 bytes from offset 41:
  // language 2 starts at 41 + 146 = 187. A negative language reads the first line.
  const char* rec = DF_MMODEL_GetPartsName(m);
  if (!rec) return "";
  const int lang = MenuMng.language < 0 ? 0 : MenuMng.language;
  return rec + DESCRIPTION_AT + DESCRIPTION_STEP * lang;
}
int company_of(const _stMModel* m) {
  const char* rec = DF_MMODEL_GetPartsName(m);
  if (!rec) return NO_COMPANY;
  // The cast to unsigned matters: with a signed char a byte of 0xFF would be -1 and pass the test
  // for <= 2. Values above 2 become NO_COMPANY.
  const uint8_t c = uint8_t(rec[COMPANY_AT]);
  return c <= 2 ? c : NO_COMPANY;
}

// The colours a part of the position is shown in.
struct Colours {
  const void* part = nullptr;
  const void* second = nullptr;
  int side = 0;
};
// The pointers lead into the mech's own colour data and are not copies. The mech must not be null.
// Positions 4 to 9 fall to the default and keep null colours.
Colours colours_for(stMenuRK* mech, int position) {
  Colours c;
  MENU_RK_COLOR_ST* col = &mech->color;
  switch (position) {
    case 0: c.part = col->row[0]; break;
    case 1: c.part = col->row[1]; break;
    case 2: c.part = col->row[3], c.second = col->row[2]; break;
    case 3: c.part = col->row[4]; break;
    // Both hand positions take the second colour from position 10. The side tells the model window
    // which of the two it is showing.
    case 10:
    case 11:
      c.part = M_RK_GetWepColorFromRKPEQ(position, col);
      c.second = M_RK_GetWepColorFromRKPEQ(10, col);
      c.side = position == 10 ? 0 : 1;
      break;
    case 12: case 13: case 14: case 15: c.part = M_RK_GetWepColorFromRKPEQ(position, col); break;
    default: break;
  }
  return c;
}

// ---- ownership ----

// The equip slot whose ownership state a part of the position lives in.
int reposit_slot(int position, int part) {
  // Slot 11 is split by the part itself, so the same part number finds one ownership state
  // whichever position it is browsed from. Other slots pass through unchanged.
  const int slot = DF_MPART_GetRepositRKPEQ(position);
  if (slot == 11) return DF_MPART_IsWbackWepIdx(part) ? 10 : 11;
  return slot;
}
int id_byte(int part) { return DF_MPART_Index2TrueID(part / 1000, part); }
// Empty entries and parts without a positive ID are never counted as being in the reposit, which
// keeps the ownership lookup to real IDs.
bool in_reposit(const stAsmSys& S, int part) {
  if (empty_part(part)) return false;
  const int id = id_byte(part);
  return id > 0 && PlayerInfo_IsExistPartsReposit(S.player, reposit_slot(S.position, part), id);
}

// ---- the list ----

int list_count(const stAsmSys& S) { return S.list ? S.list.get()->count : 0; }
// A row outside the list gives the empty entry of the position's kind, for example 10000 for kind
// 10. Callers can therefore ask with an empty or missing list and still get a usable part number.
int list_part(const stAsmSys& S, int row) {
  if (!S.list || row < 0 || row >= S.list.get()->count) return S.kinds[S.position & 15] * 1000;
  return S.list.get()->entry[row].index;
}
// Refills the same table in place for the current position and list mode. Rows found before the
// call are void afterwards, so callers look up the cursor again.
void build_list(stAsmSys& S) {
  if (!S.list) return;
  DF_MPART_MakeIDTableQv(S.list, S.repositList ? MPART_LIST_REPOSIT : 0, S.player, kind_of(S), S.position);
}

// ---- messages ----

void queue_clear(stAsmSys& S) { S.msgCount = 0, S.msgIndex = 0; }
// Messages beyond the capacity are dropped, and those queued first are kept.
void queue_add(stAsmSys& S, int32_t id) {
  if (S.msgCount < MASM_MESSAGES) S.msg[S.msgCount++] = id;
}
void open_message(int kind, int32_t id) {
  DF_MDIALOG_Open(kind, info_text(id), nullptr, 0, 0, 0, 0, 0);
}
// Shows the queued messages one after another; nothing with an empty queue.
void show_messages(stMobj* s) {
  stAsmSys& S = sys(s);
  if (S.msgCount == 0) return;
  S.msgIndex = 0;
  open_message(4, S.msg[0]);
  // From here __AsmSys_PlayDialog runs instead of __AsmSys_Play, so no input reaches the screen
  // until the last message has been closed.
  s->state = 3;
  s->play = __AsmSys_PlayDialog;
}
// Drops whatever was queued, so the refusal is the one message shown. Callers must return after
// it, since the play handler has already been changed.
void refuse(stMobj* s, int32_t id) {
  stAsmSys& S = sys(s);
  queue_clear(S);
  queue_add(S, id);
  voice(SND_MESSAGE);
  show_messages(s);
}

// ---- texts and marks ----

void fade_out_delete_string(gptr<stMobj>& o) {
  // Requests deletion at once, without a fade, and clears the caller's pointer through the
  // reference. A null pointer is passed over, so repeated calls do nothing.
  if (stMobj* x = o) MobjRequestDelete(x);
  o = nullptr;
}

// At most two name strings live at a time, the current one and the one fading out. Each has its
// own buffer, because the string is built directly on the buffer and overwriting it would alter
// the text that is still fading.
void set_part_name(stMobj* s, const _stMModel* m) {
  stAsmSys& S = sys(s);
  // The old name fades out; the one before it goes.
  fade_out_delete_string(S.prevPartName);
  if (stMobj* old = S.partName) DF_MOBJ_SetFadeOut(old);
  S.prevPartName = S.partName;
  S.partName = nullptr;
  S.nameCur ^= 1;
  char* buf = S.name[S.nameCur];
  const char* name = DF_MMODEL_GetPartsName(m);
  if (buf) {
    // The whole buffer is zeroed and one byte less is copied, so a name that fills it still ends
    // in a terminator. A null name leaves an empty string.
    std::memset(buf, 0, MASM_NAME_BYTES);
    if (name) std::strncpy(buf, name, MASM_NAME_BYTES - 1);
  }
  const bool has = name && name[0];
  if (buf) {
    S.partName = DF_MOBJ_NewStringDirectFromLayoutName(s, buf, layout(), "parts20c_0", &TEXT_COLOUR, 0, 0);
    if (stMobj* o = S.partName) {
      if (S.detail) DF_MOBJ_SetDrawEnable(o, 0);
      else DF_MOBJ_SetFadeIn(o);
    }
  }
  if (S.help)
    if (MHelpParam* p = DF_MHELP_GetParam(S.help, 1)) {
      // The help entry has to follow the new string, since the old one is deleted at the next
      // change. A part without a name switches the entry off.
      p->obj = S.partName;
      DF_MHELP_SetParamEnable(p, has ? 1 : 0);
    }
}

// The version string appears only for parts whose version is above 1, so an ordinary part leaves
// the place blank. It hangs on the model window when there is one and on the screen otherwise.
void update_version(stMobj* s) {
  stAsmSys& S = sys(s);
  fade_out_delete_string(S.version);
  if (empty_part(S.browsedPart)) return;
  const int kind = S.browsedPart / 1000;
  const int id = id_byte(S.browsedPart);
  if (id <= 0 || loader_GetVersion(kind, id) <= 1) return;
  char text[64] = {};
  loader_GetPartsVersionString(text, kind, id);
  stMobj* parent = S.modelWin ? S.modelWin.get() : s;
  S.version = DF_MOBJ_NewStringCopy(parent, text, 0, 100, 220, &TEXT_COLOUR, 0, 0);
}

void set_reposit_mark(stAsmSys& S, bool on) {
  const bool was = S.stateFlags & MASM_STATE_REPOSIT;
  // The flag is updated in both displays, but the sprite fades only in the normal one and only on
  // a real change, so browsing from one reposit part to the next does not restart the fade.
  // __AsmSys_ChangeDisp restores the mark from this flag.
  S.stateFlags = uint8_t(on ? S.stateFlags | MASM_STATE_REPOSIT : S.stateFlags & ~MASM_STATE_REPOSIT);
  if (S.detail || !S.repositMark || on == was) return;
  if (on) UnitSprite_SetFadeIn(S.repositMark);
  else UnitSprite_SetFadeOut(S.repositMark);
}

// ---- windows ----

void alerts_fade(stAsmSys& S, bool out) {
  stMobj* w = S.alartWin;
  if (!w) return;
  stMasmAlartWin* a = w->as<stMasmAlartWin>();
  w->state = out ? MOBJ_FADE_OUT : MOBJ_FADE_IN;
  if (!out) DF_MOBJ_SetDrawEnable(w, 1);
  // The alerts and their sprites are faded one by one, each with its counter reset, along with the
  // window's own state. Unused places are null and skipped.
  for (auto& l : a->live) {
    stMobj* o = l;
    if (!o) continue;
    o->state = out ? MOBJ_FADE_OUT : MOBJ_FADE_IN;
    o->counter = 0;
    if (stMobj* spr = o->as<stMasmAlart>()->sprite) {
      if (out) UnitSprite_SetFadeOut(spr);
      else UnitSprite_SetFadeIn(spr);
    }
  }
}

// Caption, underline and items are separate objects, so each needs its own fade as well as the
// window. The window is not released here: specWin still points to it until spec_replace or
// delete_all.
void spec_fade_out(stAsmSys& S) {
  stMobj* w = S.specWin;
  if (!w) return;
  stMasmSpecWin* sw = w->as<stMasmSpecWin>();
  if (stMobj* c = sw->caption) DF_MOBJ_SetFadeOut(c);
  if (stMobj* u = sw->underline) DF_MOBJ_SetFadeOut(u);
  for (auto& it : sw->item)
    if (stMobj* i = it) DF_MOBJ2_SetItemFadeOut(i);
  w->state = MOBJ_FADE_OUT;
  w->counter = 0;
}

void spec_new(stMobj* s, int form) {
  stAsmSys& S = sys(s);
  S.specWin = __MASM_NewRKSpecWin(s, S.mech, form);
  stMobj* w = S.specWin;
  if (!w) return;
  stMasmSpecWin* sw = w->as<stMasmSpecWin>();
  if (stMobj* c = sw->caption) DF_MOBJ_SetFadeIn(c);
  if (stMobj* u = sw->underline) DF_MOBJ_SetFadeIn(u);
  for (auto& it : sw->item)
    if (stMobj* i = it) DF_MOBJ2_SetItemFadeIn(i);
  w->state = MOBJ_FADE_IN;
  w->counter = 0;
}

// Replaces the faded spec window with a new one of the form.
void spec_replace(stMobj* s, int form) {
  stAsmSys& S = sys(s);
  // The old window is only marked through deleteReq and its pointer dropped. It has to be marked
  // before spec_new overwrites specWin.
  if (stMobj* old = S.specWin) old->as<stMasmSpecWin>()->deleteReq = 1;
  S.specWin = nullptr;
  spec_new(s, form);
}

// Clearing the pointer makes a second call harmless to the window and lets other routines test
// geneWin for its presence.
void delete_gene(stAsmSys& S) {
  if (stMobj* g = S.geneWin) DF_MASMP_DeleteGeneWin(g);
  S.geneWin = nullptr;
}
void delete_detail(stAsmSys& S) {
  if (stMobj* d = S.detailWin) DF_MASMD_DeleteDetailWin(d);
  S.detailWin = nullptr;
}

// ---- the arrows ----

stMobj* arrow(stAsmSys& S, int i) { return S.arrows ? UnitSprite_GetChildObject(S.arrows, i) : nullptr; }
int arrow_alpha(stMobj* a) { return int(a->as<stMobjSprite>()->colour >> 24); }
// Alpha is the top byte of the colour, and the lower 24 bits are kept. The value must lie between
// 0 and 255.
void set_arrow_alpha(stMobj* a, int alpha) {
  stMobjSprite* sp = a->as<stMobjSprite>();
  sp->colour = (sp->colour & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
}

// While an arrow's timer runs it brightens by its step, and afterwards it dims until the next step
// would reach the floor. Taken alone, an arrow at 62 gains 2 a frame for 60 frames and reaches
// 182, then falls back to 62. There 62 - 2 = 60 is not above the floor, so the timers are loaded
// again.
void arrow_pulse(stAsmSys& S) {
  // The arrows fade as one and the fourth stands for all; their unit object's own state does not
  // follow their fades.
  stMobj* fourth = arrow(S, 3);
  if (!fourth) return;
  const uint8_t st = fourth->state;
  if (st == MOBJ_FADE_OUT || st == MOBJ_FINISHED) return;
  for (int i = 0; i < MASM_ARROWS; ++i) {
    stMobj* a = arrow(S, i);
    if (!a) continue;
    const int alpha = arrow_alpha(a);
    if (S.arrowTimer[i] > 0) {
      --S.arrowTimer[i];
      // A step that would pass 254 is skipped rather than clamped, so the alpha can rest below the
      // maximum until the timer ends.
      if (alpha + S.arrowStep[i] <= ARROW_ALPHA_MAX) set_arrow_alpha(a, alpha + S.arrowStep[i]);
    } else {
      // The first timer to run out returns every arrow to the slow step, which also ends a flash.
      // When the floor is reached all timers are loaded together, which keeps the arrows close in
      // phase.
      for (uint8_t& step : S.arrowStep) step = ARROW_STEP;
      if (alpha - S.arrowStep[i] > ARROW_ALPHA_MIN) set_arrow_alpha(a, alpha - S.arrowStep[i]);
      else
        for (int16_t& t : S.arrowTimer) t = ARROW_TIMER;
    }
  }
}

// Gives one arrow a large step and twelve more frames of brightening. From alpha 100 it goes 135,
// 170, 205, 240 and then holds, as 275 is over the limit. The time is added and not set, so
// repeated presses prolong the flash. Index 0 is right, 1 left, 2 down and 3 up.
void arrow_flash(stAsmSys& S, int i) {
  S.arrowStep[i] = ARROW_FLASH_STEP;
  S.arrowTimer[i] = int16_t(S.arrowTimer[i] + ARROW_FLASH_TIME);
}

// ---- leaving ----

bool reading(const stMenuRK* m) { return m && (m->flags & M_RK_READING); }

// Runs once the fades are over, from __AsmSys_PlayFadeOut. Every pointer is cleared as its object
// is let go, and objects that were never made are skipped.
void delete_all(stMobj* s) {
  stAsmSys& S = sys(s);
  for (auto* o : {&S.slotTitle, &S.rkName, &S.posName, &S.prevPosName, &S.partName, &S.prevPartName, &S.tuned,
                  &S.version})
    fade_out_delete_string(*o);
  for (auto& w : S.window) {
    if (stMobj* o = w) WindowEx_Delete(o);
    w = nullptr;
  }
  for (auto* u : {&S.sprite[0], &S.sprite[1], &S.sprite[2], &S.sprite[3], &S.repositMark, &S.company[0],
                  &S.company[1], &S.company[2], &S.arrows, &S.equippedMark}) {
    if (stMobj* o = *u) UnitSprite_Delete(o);
    *u = nullptr;
  }
  if (stMobj* m = S.modelWin) DF_MOBJ2_DeleteMdlWin(m);
  S.modelWin = nullptr;
  // After a display change has begun, oldSpec and specWin can point to the same window. Marking it
  // twice has the same effect as marking it once.
  if (stMobj* w = S.specWin) w->as<stMasmSpecWin>()->deleteReq = 1;
  if (stMobj* w = S.oldSpec) w->as<stMasmSpecWin>()->deleteReq = 1;
  S.specWin = S.oldSpec = nullptr;
  if (stMobj* w = S.alartWin) w->as<stMasmAlartWin>()->deleteReq = 1;
  S.alartWin = nullptr;
  delete_gene(S);
  delete_detail(S);
  if (S.help) DF_MHELP_DeleteList(S.help);
  S.help = nullptr;
  // The first argument must match the one given at allocation: 1 for the list and 2 for the name
  // buffers.
  if (S.list) DF_MMM_Free(1, S.list);
  S.list = nullptr;
  for (auto& n : S.name) {
    if (n) DF_MMM_Free(2, n);
    n = nullptr;
  }
}

}  // namespace

// ---- helpers with names of their own ----

int masm_kind_part_idx(int position) {
  // The spare positions 14 and 15 share their kinds with 12 and 13, so a lookup by kind would land
  // on the wrong slot. They are answered before it.
  if (position == 14) return M_RK_RSPARE;
  if (position == 15) return M_RK_LSPARE;
  const int idx = DF_M_RK_PartID2IDX(masm_kind_table[position & 15] * 1000);
  // Position 11 has the same kind as 10 and therefore takes the index after it.
  return position == 11 ? idx + 1 : idx;
}

// Looks below the cursor for the first row whose category is higher than the browsed part's, and
// returns 0 when there is none, which wraps to the top. This relies on categories rising down the
// list: with 0, 1, 1, 2, 2 row 1 leads to row 3, and row 3 leads to row 0.
int masm_next_category(const stAsmSys* sys_) {
  const stAsmSys& S = *sys_;
  const int n = list_count(S);
  const int cat = DF_MPART_GetCategory(S.browsedPart);
  for (int r = S.listCursor + 1; r < n; ++r)
    if (DF_MPART_GetCategory(list_part(S, r)) > cat) return r;
  return 0;
}

// Turns the result bits of a fitting into messages in the order they are shown, and returns their
// number. The middle group excludes itself: either of bits 0x03 hides 0x2000, which in turn hides
// 0x1800. A result of 0x2881 gives MSG_OPTIONS and MSG_HANDS_OFF, so 2. Bits without a message can
// leave the count at 0.
int masm_result_messages(uint32_t r, int32_t out[MASM_MESSAGES]) {
  int n = 0;
  auto add = [&](int32_t id) {
    if (n < MASM_MESSAGES) out[n++] = id;
  };
  if (r & 0x80) add(MSG_OPTIONS);
  if (r & 0x04) add(MSG_ARMS_PARTS);
  if (r & 0x03) add(MSG_HANDS_OFF);
  else if (r & 0x2000) add(200146);
  else if (r & 0x1800) {
    if (r & 0x800) add(200148);
    if (r & 0x1000) add(200149);
  }
  if (r & 0x400) add(200108);
  if (r & 0x08) add(200105);
  if (r & 0x10) add(200106);
  if (r & 0x20) add(200109);
  if (r & 0x40) add(200107);
  return n;
}

// ---- texts, icon and windows of the part ----

void __AsmSys_UpdateTunedStr(stMobj* s) {
  stAsmSys& S = sys(s);
  // The old string goes first, so an empty, unidentified or untuned part ends with no string at
  // all.
  fade_out_delete_string(S.tuned);
  if (empty_part(S.browsedPart)) return;
  const int id = id_byte(S.browsedPart);
  if (id <= 0) return;
  const uint8_t rate = uint8_t(PlayerInfo_GetPartsTuneRate(S.player, S.position, id));
  if (rate == 0) return;
  char text[MOBJ_STRING_MAX + 1];
  // The number is padded to three places, so 7 is shown as two blanks and 7%. snprintf cuts a long
  // label to the buffer.
  std::snprintf(text, sizeof text, "%s%3d%%", DF_MSTR_GetName(MenuMng.language, 0, TUNED_TEXT), int(rate));
  S.tuned = DF_MOBJ_NewStringBaseFromLayoutName(s, layout(), "tuned_0", &TEXT_COLOUR, 0, 0);
  if (stMobj* o = S.tuned) {
    // The text lies in a local buffer, so it has to be copied into the string object and not
    // referenced.
    DF_MOBJ_SetStringCopy(o, text);
    if (S.detail) DF_MOBJ_SetDrawEnable(o, 0);
    else DF_MOBJ_SetFadeIn(o);
  }
}

void masm_company_icon(stMobj* s, int company) {
  stAsmSys& S = sys(s);
  const uint8_t c = company >= 0 && company <= 2 ? uint8_t(company) : NO_COMPANY;
  // An unchanged company returns early, which keeps the icon steady while parts of one maker are
  // browsed.
  if (c == S.companyIcon) return;
  if (S.companyIcon <= 2)
    if (stMobj* o = S.company[S.companyIcon]) UnitSprite_SetFadeOut(o);
  S.companyIcon = c;
  if (c > 2) return;
  if (stMobj* o = S.company[c]) {
    DF_MOBJ_SetDrawEnable(o, 1);
    // In the detail display the icon stays hidden and only companyIcon records it.
    // __AsmSys_ChangeDisp enables and fades it in on the way back.
    if (S.detail) DF_MOBJ_SetDrawEnable(o, 0);
    else UnitSprite_SetFadeIn(o);
  }
}

void __ChangeCategoryStr(stMobj* s) {
  stAsmSys& S = sys(s);
  fade_out_delete_string(S.prevPosName);
  if (stMobj* o = S.posName) DF_MOBJ_SetFadeOut(o);
  S.prevPosName = S.posName;
  // The text ID follows the position directly: position 12 uses 101112. The same ID goes to help
  // entry 0.
  const int id = POSITION_TEXT + S.position;
  S.posName = DF_MOBJ_NewStringFromLayoutName(s, 0, id, 0, layout(), "parts20_0", &POSITION_COLOUR, 0, 0);
  if (stMobj* o = S.posName) DF_MOBJ_SetFadeIn(o);
  if (S.help)
    if (MHelpParam* p = DF_MHELP_GetParam(S.help, 0)) {
      p->strId = id;
      p->obj = S.posName;
    }
}

// The model and the tune levels must come from the same side: 1 takes the equipped model with
// tuneEquip, any other value the drawn model with tuneDraw. An existing window is deleted first,
// so this can also serve to replace it.
void __AsmSys_CreateGeneWin2(stMobj* s, int fitted) {
  stAsmSys& S = sys(s);
  stMenuRK* mech = S.mech;
  const _stMModel* m = fitted == 1 ? equipped_model(S) : drawn_model(S);
  const PartRecords r = records_of(m, S.position);
  delete_gene(S);
  S.geneWin = DF_MASMP_NewGeneWin(s, &k_gene_rect, kind_of(S), 1, r.param, r.weapon1, r.weapon2, S.help,
                                  fitted == 1 ? mech->tuneEquip : mech->tuneDraw);
  if (stMobj* g = S.geneWin) DF_MASMP_SetGeneWinFadeIn(g);
}

// Does nothing while there is no general window, as in the detail display, so callers need not
// know which display is shown.
void __AsmSys_ChangeGeneWin2(int fitted, stMobj* s, int flag) {
  stAsmSys& S = sys(s);
  stMobj* g = S.geneWin;
  if (!g) return;
  const _stMModel* m = fitted == 1 ? equipped_model(S) : drawn_model(S);
  const PartRecords r = records_of(m, S.position);
  DF_MASMP_ChangeGeneWin(g, kind_of(S), r.param, r.weapon1, r.weapon2, flag,
                         fitted == 1 ? S.mech->tuneEquip : S.mech->tuneDraw);
}

// The counterpart for the detail window, with the same pairing of model and tune levels.
// __AsmSys_CheckEquip calls both routines, and the one whose window is missing returns at once.
void __AsmSys_ChangeDetailWin(int fitted, stMobj* s, int flag) {
  stAsmSys& S = sys(s);
  stMobj* d = S.detailWin;
  if (!d) return;
  const _stMModel* m = fitted == 1 ? equipped_model(S) : drawn_model(S);
  const PartRecords r = records_of(m, S.position);
  DF_MASMD_ChangeDetailWin(d, kind_of(S), r.param, r.weapon1, r.weapon2, flag,
                           fitted == 1 ? S.mech->tuneEquip : S.mech->tuneDraw);
}

// The window starts from the fitted part even when another part is browsed.
// __AsmSys_PlayChangingDisp then changes it to the drawn part, so the fitted values are there
// first to compare with.
void __AsmSys_NewDetailWin(stMobj* s, int mode) {
  stAsmSys& S = sys(s);
  delete_detail(S);
  const PartRecords r = records_of(equipped_model(S), S.position);
  S.detailWin = DF_MASMD_NewDetailWin(s, &k_detail_rect, kind_of(S), r.param, r.weapon1, r.weapon2, S.help,
                                      S.mech->tuneEquip, mode);
  if (stMobj* d = S.detailWin) DF_MASMD_SetDetailWinFadeIn(d);
}

namespace {

// The general window after a part change: the trial model with the drawn tune levels, taken as
// the reference when the browsed part is the fitted one or the position has nothing fitted.
void gene_follow_trial(stAsmSys& S) {
  stMobj* g = S.geneWin;
  if (!g) return;
  const _stMModel* m = S.mech->tmpModel[0];
  const PartRecords r = records_of(m, S.position);
  const bool nothing_fitted = empty_part(S.mech->partNo[masm_kind_part_idx(S.position)]);
  // The conditional covers the whole of the or, so either condition gives 1.
  const int take = (S.stateFlags & MASM_STATE_EQUIPPED) || nothing_fitted ? 1 : 0;
  DF_MASMP_ChangeGeneWin(g, kind_of(S), r.param, r.weapon1, r.weapon2, take, S.mech->tuneDraw);
}

// The part's texts, icon, marks and windows once its trial has been read.
void refresh_after_change(stMobj* s) {
  stAsmSys& S = sys(s);
  stMenuRK* mech = S.mech;
  // An empty entry uses no trial model, because __AsmSys_PlayChanging does not wait for one in
  // that case. The null then clears the name, the description and the company.
  const _stMModel* trial = empty_part(S.browsedPart) ? nullptr : mech->tmpModel[0].get();
  set_part_name(s, trial);
  DF_M1HELP_ChangeString(description_of(trial));
  masm_company_icon(s, company_of(trial));
  __AsmSys_UpdateTunedStr(s);
  update_version(s);
  DF_M_RK_CheckEquipFlag(mech, 1);
  __AsmSys_CheckAlart(s);
  if (S.detailWin) {
    // At a new position, or on the fitted part, the fitted records are shown. Otherwise the drawn
    // part is set against them.
    if (S.stateFlags & (MASM_STATE_EQUIPPED | MASM_STATE_POS_CHANGED)) __AsmSys_ChangeDetailWin(1, s, 0);
    else __AsmSys_ChangeDetailWin(0, s, 2);
  }
  // The flag is set by change_position for a single refresh. It is cleared after the detail window
  // has used it, or the next part browsed would be treated as a new position too.
  S.stateFlags &= uint8_t(~MASM_STATE_POS_CHANGED);
  gene_follow_trial(S);
  set_reposit_mark(S, in_reposit(S, S.browsedPart));
  if (stMobj* w = S.specWin) __MASM_SetRKSpecInfo(w);
}

// The texts, icon, windows and flags of the mech as it stands (the pending update).
void refresh_from_mech(stMobj* s) {
  stAsmSys& S = sys(s);
  stMenuRK* mech = S.mech;
  M_RK_UpdateTuneStat(mech, 0);
  M_RK_UpdateTuneStat(mech, 1);
  // The head is used throughout because the pending update runs before any input, while the screen
  // is still at position 0.
  __AsmSys_ChangeGeneWin2(1, s, 1);
  const _stMModel* head = mech->drawModel[M_RK_HEAD];
  DF_M1HELP_ChangeString(description_of(head));
  masm_company_icon(s, company_of(head));
  set_part_name(s, head);
  __AsmSys_UpdateTunedStr(s);
  update_version(s);
  DF_M_RK_CheckEquipFlag(mech, 0);
  if (stMobj* w = S.specWin) __MASM_SetRKSpecInfo(w);
}

// Input is held back while the model window moves, while help or the key guide is open, and until
// the button guide and the camera have settled.
bool busy(stAsmSys& S) {
  if (S.modelWin && S.modelWin->state == MOBJ_MOVING) return true;
  if (MenuMng.helpMode || !DF_MBGUIDE_Sync(0)) return true;
  if (MViewp && !DF_MVIEW_MotionSync(MViewp)) return true;
  return MenuKeyGuide_IsShown() != 0;
}

// Expects S.position to be the new position already and from to be the one left. The trial is
// dropped and the old part deselected first. Then the list is rebuilt and browsing starts at the
// part fitted in the new position. __AsmSys_ChangePart must follow to bring in the model.
void change_position(stMobj* s, int from) {
  stAsmSys& S = sys(s);
  stMenuRK* mech = S.mech;
  DF_M_RK_UpdateTmpPart(mech, 0);
  DF_M_RK_SelectPart(mech, from, 0);
  build_list(S);
  S.browsedPart = mech->partNo[masm_kind_part_idx(S.position)];
  S.listCursor = int8_t(DF_MPART_PartID2TableIdx(S.list, S.browsedPart));
  __ChangeCategoryStr(s);
  DF_M_RK_SelectPart(mech, S.position, 1);
  S.stateFlags |= MASM_STATE_POS_CHANGED;
}

// The first row of the group of a row and the first row of the previous group, over the list
// as a ring of runs of equal category.
int same_cat(stAsmSys& S, int a, int b) {
  return DF_MPART_GetCategory(list_part(S, a)) == DF_MPART_GetCategory(list_part(S, b));
}
// Walks upwards from the row while the category stays the same, passing from row 0 to the last
// row. With categories 0, 1, 1, 2, 2 row 4 gives 3. If the whole list is one category the walk
// returns to its start and the answer is 0.
int top_of_run(stAsmSys& S, int index) {
  const int n = list_count(S);
  if (n <= 0) return 0;
  int i = index;
  for (int k = 0; k < n; ++k) {
    const int before = (i + n - 1) % n;
    if (!same_cat(S, before, index)) return i;
    i = before;
    if (i == index) return 0;
  }
  return 0;
}
// Goes to the top of the row's own run first and to the run before only when already there. With
// 0, 1, 1, 2, 2 row 4 gives 3, row 3 gives 1 and row 0 wraps to 3.
int previous_group(stAsmSys& S, int index) {
  const int n = list_count(S);
  if (n <= 1) return index;
  const int t = top_of_run(S, index);
  if (t < index) return t;
  // Row 0 is treated as row n, so the row before it is the last one. The stop test takes j modulo
  // n to come back to 0.
  const int j = index == 0 ? n : index;
  const int last = j - 1;
  int i = last;
  for (int k = 0; k < n; ++k) {
    const int before = (i + n - 1) % n;
    if (!same_cat(S, before, last)) return i;
    i = before;
    if (i == j % n) return 0;
  }
  return 0;
}

int group_back(stAsmSys& S) {
  const int n = list_count(S);
  // At position 1 row 0 is an ordinary part of the ring. At the others row 0 is the empty entry
  // and is a stop of its own, reached from row 1.
  if (S.position == 1) return previous_group(S, S.listCursor);
  if (S.listCursor == 1) return 0;
  int r;
  if (S.listCursor == 0) {
    if (n <= 0) return 0;
    const int c = n - 1;
    // From the empty entry the cursor goes to the top of the last run. The test is needed because
    // a last run of one row is its own top, and previous_group would step past it.
    r = top_of_run(S, c) != c ? previous_group(S, c) : c;
  } else {
    r = previous_group(S, S.listCursor);
  }
  // A walk that ends on row 0 is moved to row 1, so the empty entry is reached only by the step
  // from row 1.
  if (r == 0) r = 1;
  // A list of the empty entry alone has no row 1: the cursor stays inside the list.
  return r < n ? r : n - 1;
}

// From the empty entry the first group starts at row 1, or the cursor stays when there is no such
// row. Elsewhere the next category is sought, and after the last one the cursor wraps to 0.
int group_forward(stAsmSys& S) {
  if (S.position == 1 || S.listCursor != 0) return masm_next_category(&S);
  return list_count(S) > 1 ? 1 : 0;
}

// If the read error is still set when its message has been closed the screen fades out, otherwise
// normal play resumes.
void leave_if_error_stays(stMobj* s) {
  if (MenuMng.exitState == EXIT_READ_ERROR) __AsmSys_SetFadeOut(s);
  else s->play = __AsmSys_Play;
}

}  // namespace

// ---- creation ----

stMobj* DF_MASM_NewSystem(stMobj* garage, int a, int player) {
  stMobj* s = DF_MOBJ_GetNewObject(garage);
  if (!s) return nullptr;
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_FADE_IN;
  stAsmSys& S = sys(s);
  S.player = uint8_t(player & 1);
  S.argument = uint8_t(a);
  // M_RKp holds a run of M_RK_SLOTS mechs for each player, and this screen works on the first of
  // the run. The others are faded out below and hidden when the fade-in ends.
  S.mech = M_RKp[M_RK_SLOTS * S.player];
  stMenuRK* mech = S.mech;
  for (int i = 0; i < MASM_ARROWS; ++i) S.arrowTimer[i] = ARROW_TIMER, S.arrowStep[i] = ARROW_STEP;
  for (auto& n : S.name) n = static_cast<char*>(DF_MMM_Alloc(2, MASM_NAME_BYTES));
  std::memcpy(S.kinds, masm_kind_table, sizeof S.kinds);
  S.companyIcon = NO_COMPANY;
  // -1 matches no position, so the refusal in __AsmSys_CheckEquip for emptying the same position
  // again cannot apply before the first press of Cross.
  S.lastPosition = -1;
  S.lastPart = -1;
  S.help = DF_MHELP_NewList(0);
  if (S.help) {
    // The order fixes the indices: entry 0 is the position text and entry 1 the part name, as the
    // text routines look them up.
    DF_MHELP_AddParamToList(S.help, DF_MHELP_NewParam(0, POSITION_TEXT, nullptr));
    DF_MHELP_AddParamToList(S.help, DF_MHELP_NewParam(0, HELP_PART_NAME, nullptr));
  }
  if (mech) {
    // Pending means that the texts and windows must be refreshed once reading ends. A positive
    // result from the necessary check also marks the first update as done. With no change and
    // nothing reading, the check is repeated by __AsmSys_Play, which needs it before Circle may
    // leave.
    if (reading(mech)) S.stateFlags |= MASM_STATE_PENDING;
    const int r = DF_M_RK_SetEquipNecessary(mech);
    if (r > 0) S.stateFlags |= MASM_STATE_PENDING | MASM_STATE_FIRST_DONE;
    if (r == 1) S.stateFlags |= MASM_STATE_NECESSARY;
    if (!(S.stateFlags & MASM_STATE_PENDING)) DF_M_RK_CheckEquipFlag(mech, 0);
  }
  S.position = 0;
  S.list = static_cast<MPartIDTable*>(DF_MMM_Alloc(1, MASM_LIST_BYTES));
  // Needs the position, the kinds and the list memory to be set, and must precede the row lookup
  // below.
  build_list(S);
  S.browsedPart = mech ? mech->partNo[M_RK_HEAD] : 0;
  S.listCursor = int8_t(DF_MPART_PartID2TableIdx(S.list, S.browsedPart));
  display_byte() = 0;
  S.detail = 0;

  const _LO_HEADER* L = layout();
  for (int i = 0; i < 4; ++i) {
    S.window[i] = WindowEx_NewFromLayout(s, 0, L, k_windows[i]);
    if (stMobj* w = S.window[i]) WindowEx_SetFadeIn(w);
    S.sprite[i] = UnitSprite_New(s, L, k_sprites[i]);
    if (stMobj* o = S.sprite[i]) UnitSprite_SetFadeIn(o);
  }
  S.equippedMark = UnitSprite_New(s, L, "equipped_0");
  if (stMobj* o = S.equippedMark) DF_MOBJ_SetDrawEnable(o, 0);
  S.repositMark = UnitSprite_New(s, L, "reposit_0");
  if (stMobj* o = S.repositMark) DF_MOBJ_SetDrawEnable(o, 0);
  for (int i = 0; i < 3; ++i) {
    S.company[i] = UnitSprite_New(s, L, masm_company_icon_name[i]);
    if (stMobj* o = S.company[i]) DF_MOBJ_SetDrawEnable(o, 0);
  }
  S.arrows = UnitSprite_New(s, L, "yajirushi");
  if (stMobj* o = S.arrows) UnitSprite_SetFadeIn(o);
  DF_MBACK_PushSceneLabel(MASM_SCENE_LABEL);
  const int slot = PlayerInfo_GetCurrentRkNo(S.player);
  // The slot number is added to the text ID, so slot 2 uses 106005.
  S.slotTitle = DF_MOBJ_NewStringFromLayoutName(s, 0, SLOT_TEXT + slot, 0, L, "parts20e_1", &TEXT_COLOUR, 0, 0);
  if (stMobj* o = S.slotTitle) DF_MOBJ_SetFadeIn(o);
  if (const char* name = PlayerInfo_GetRkName(S.player, slot)) {
    S.rkName = DF_MOBJ_NewStringDirectFromLayoutName(s, name, L, "parts20g_10", &TEXT_COLOUR, 0, 0);
    if (stMobj* o = S.rkName) DF_MOBJ_SetFadeIn(o);
  }
  __ChangeCategoryStr(s);
  const _stMModel* head = mech ? mech->drawModel[M_RK_HEAD].get() : nullptr;
  set_part_name(s, head);
  __AsmSys_UpdateTunedStr(s);
  masm_company_icon(s, company_of(head));
  for (int k = 1; k < M_RK_SLOTS; ++k)
    if (stMenuRK* m = M_RKp[M_RK_SLOTS * S.player + k]) DF_M_RK_SetFadeOut(m, 5, 0.3f);

  if (mech) {
    const Colours c = colours_for(mech, 0);
    S.modelWin = DF_MOBJ2_QuvelNewMdlWin(s, 1, &k_model_rect, &k_model_rect, &k_model_small, c.part, c.second,
                                         MOBJ_MODEL_PART, S.browsedPart, c.side, mech, 0, 0, 0, 0, 0.0f, 0.0f, 0, 1.0f);
    if (stMobj* w = S.modelWin) {
      w->as<stMobjMdlWin>()->modelParent = s;
    }
  }
  if (MViewp) DF_MVIEW_MotionStart(MViewp, CAMERA_ENTER);
  if (mech) {
    // Both sets of tune levels are updated before the general and spec windows are made from the
    // mech.
    M_RK_UpdateTuneStat(mech, 0);
    M_RK_UpdateTuneStat(mech, 1);
    __AsmSys_CreateGeneWin2(s, 1);
    spec_new(s, MASM_SPEC_FORM_NORMAL);
  }
  S.alartWin = __MASM_NewAlartWin(s);
  DF_M1HELP_ChangeString(description_of(head));
  s->play = __AsmSys_PlayFadeIn;
  s->draw = __AsmSys_Draw;
  s->packet = __MakeVu1PacketAssem;
  __AsmSys_CheckAlart(s);
  return s;
}

void __AsmSys_Draw(stMobj*) {}

void __MakeVu1PacketAssem(stMobj*) {
  if (!MPktCurrentp) return;
  // FLUSHA holds the VIF until the running VU1 program and the GIF transfers have ended. The
  // returned pointer is the new write position and has to be stored, or the next code would
  // overwrite this one.
  MPktCurrentp = DF_MPKT_MakeVIFCode(MPktCurrentp, 0, 0, 0, VIF_FLUSHA);
}

void __AsmSys_PlayFadeIn(stMobj* s) {
  stAsmSys& S = sys(s);
  arrow_pulse(S);
  if (s->counter < FADE_FRAMES) {
    ++s->counter;
    return;
  }
  if (DF_M1HELP_GetStat() != 0) return;
  if (stMobj* o = S.repositMark) {
    DF_MOBJ_SetDrawEnable(o, 1);
    // Drawn but faded out until a part of the reposit is browsed.
    UnitSprite_SetFadeOut(o);
  }
  // The other mechs of the player have had their fade by now, so clearing the flag takes them off
  // the screen without a jump.
  for (int k = 1; k < M_RK_SLOTS; ++k)
    if (stMenuRK* m = M_RKp[M_RK_SLOTS * S.player + k]) m->flags &= uint8_t(~M_RK_VISIBLE);
  if (S.mech) DF_M_RK_SelectPart(S.mech, S.position, 1);
  s->counter = 0;
  s->state = MOBJ_STABLE;
  s->play = __AsmSys_Play;
}

// ---- the main function ----

void __AsmSys_Play(stMobj* s) {
  stAsmSys& S = sys(s);
  stMenuRK* mech = S.mech;
  arrow_pulse(S);
  if (busy(S)) return;
  MPadUser = S.player;
  const int p = S.player;
  // 1. A read error: the message once, then the screen leaves.
  if (MenuMng.exitState == EXIT_READ_ERROR) {
    // On the second pass the message has already been shown, so the screen leaves without
    // repeating it.
    if (MenuMng.errorFlags & ERROR_SHOWN) {
      __AsmSys_SetFadeOut(s);
      return;
    }
    open_message(1, MSG_READ_ERROR);
    // Keeps the low three bits, sets the shown bit and clears the rest: 5 becomes 13.
    MenuMng.errorFlags = uint8_t((MenuMng.errorFlags & 7) | ERROR_SHOWN);
    s->state = 3;
    s->play = __PlayOpenDialog;
    return;
  }
  // 2. Back to the garage once the mech stands updated.
  if (pressed(p, MPAD_CIRCLE) && (S.stateFlags & MASM_STATE_FIRST_DONE) && !(S.stateFlags & MASM_STATE_PENDING)) {
    // This comes before the reading test, so Circle can leave while a browsed part is still being
    // read. The trial is dropped in __AsmSys_SetFadeOut.
    voice(SND_BACK);
    display_byte() = 0;
    __AsmSys_SetFadeOut(s);
    return;
  }
  // 3. Nothing more while the mech reads.
  if (reading(mech)) return;
  // 4. The first update.
  if (!(S.stateFlags & MASM_STATE_FIRST_DONE)) {
    S.stateFlags |= MASM_STATE_FIRST_DONE;
    // The old head is kept because the call below may fit another one, and the model window was
    // opened with the old part. It is changed only if the head really differs.
    const int16_t head = mech->partNo[M_RK_HEAD];
    if (DF_M_RK_SetEquipNecessary(mech) == 1) S.stateFlags |= MASM_STATE_NECESSARY;
    if ((S.stateFlags & MASM_STATE_NECESSARY) && mech->partNo[M_RK_HEAD] > 0 && mech->partNo[M_RK_HEAD] != head) {
      const int16_t now = mech->partNo[M_RK_HEAD];
      const Colours c = colours_for(mech, 0);
      DF_MOBJ2_SetMdlWinChange(S.modelWin, MOBJ_MODEL_PART, now, c.part, c.second, c.side, 0, 0, mech);
      S.browsedPart = S.lastPart = now;
      S.listCursor = int8_t(DF_MPART_PartID2TableIdx(S.list, now));
    }
  }
  // 5. The pending update.
  if (S.stateFlags & MASM_STATE_PENDING) {
    // Asked again because the first update above may itself have started a read.
    if (reading(mech)) return;
    refresh_from_mech(s);
    S.stateFlags &= uint8_t(~MASM_STATE_PENDING);
    if (S.stateFlags & MASM_STATE_NECESSARY) {
      S.stateFlags &= uint8_t(~MASM_STATE_NECESSARY);
      // The message opens after the refresh, so the texts behind it already show the parts that
      // were fitted.
      queue_clear(S);
      queue_add(S, MSG_NECESSARY);
      show_messages(s);
    }
    return;
  }
  // 6. Input.
  if (pressed(p, MPAD_SELECT)) {
    DF_MHELP_Mode(1);
    return;
  }
  if (pressed(p, MPAD_START)) {
    MenuKeyGuide_Show(KEY_GUIDE_PAGE);
    return;
  }
  if (pressed(p, MPAD_CROSS)) {
    __AsmSys_CheckEquip(s);
    DF_M_RK_CheckEquipFlag(mech, 0);
    __AsmSys_CheckAlart(s);
    // Records what Cross was last pressed on, whether it was fitted or refused. Pressing it again
    // on the same empty entry is then answered with MSG_EMPTY.
    S.lastPart = S.browsedPart;
    S.lastPosition = S.position;
    return;
  }
  if (pressed(p, MPAD_R2)) {
    __AsmSys_OnReposit(s);
    return;
  }
  if (pressed(p, MPAD_L2)) {
    voice(SND_DECIDE);
    __AsmSys_OnPartsListModeChange(s);
    return;
  }
  if (pressed(p, MPAD_SQUARE)) {
    if (__AsmSys_CheckTune(s)) {
      voice(SND_DECIDE);
      __AsmSys_EnterTune(s);
    }
    return;
  }
  if (pressed(p, MPAD_TRIANGLE)) {
    const stMobj* a = S.alartWin;
    if (a && a->state != MOBJ_STABLE && a->state != MOBJ_FINISHED) return;
    // The display is switched before __AsmSys_ChangeDisp is called, which reads detail as the
    // display to go to. While the alerts are still fading the button is ignored above.
    S.detail = S.detail ? 0 : 1;
    display_byte() = S.detail;
    if (S.help) DF_MHELP_Select(S.help, 0);
    __AsmSys_ChangeDisp(s);
    return;
  }
  // The position is kept so that a change can be seen after the chain, which accepts one direction
  // per frame. Directions 3 and 4 stand for forward and back in the list, 1 and 2 for down and up
  // through the positions.
  const int from = S.position;
  const int n = list_count(S);
  int direction = 0;
  if (repeat(p, MPAD_R1)) {
    voice(SND_CURSOR);
    S.listCursor = int8_t(group_forward(S));
    direction = 3;
  } else if (repeat(p, MPAD_L1)) {
    voice(SND_CURSOR);
    S.listCursor = int8_t(group_back(S));
    direction = 4;
  } else if (repeat(p, MPAD_RIGHT)) {
    voice(SND_CURSOR);
    S.listCursor = int8_t(S.listCursor + 1 >= n ? 0 : S.listCursor + 1);
    arrow_flash(S, 0);
    direction = 3;
  } else if (repeat(p, MPAD_LEFT)) {
    voice(SND_CURSOR);
    // From row 0 of an eight-row list this gives row 7. An empty list keeps the cursor at 0.
    S.listCursor = int8_t(S.listCursor - 1 < 0 ? (n - 1 < 0 ? 0 : n - 1) : S.listCursor - 1);
    arrow_flash(S, 1);
    direction = 4;
  } else if (repeat(p, MPAD_UP)) {
    voice(SND_CURSOR);
    S.position = int8_t(S.position == 0 ? MASM_POSITIONS - 1 : S.position - 1);
    arrow_flash(S, 3);
    direction = 2;
  } else if (repeat(p, MPAD_DOWN)) {
    voice(SND_CURSOR);
    S.position = int8_t(S.position == MASM_POSITIONS - 1 ? 0 : S.position + 1);
    arrow_flash(S, 2);
    direction = 1;
  }
  // Must come before the part change, which reads the list and cursor of the new position.
  if (S.position != from) change_position(s, from);
  if (direction) __AsmSys_ChangePart(s, direction);
}

void __AsmSys_PlayDialog(stMobj* s) {
  stAsmSys& S = sys(s);
  arrow_pulse(S);
  if (S.msgCount == 0) {
    s->state = MOBJ_STABLE;
    s->play = __AsmSys_Play;
    return;
  }
  if (!(DF_MDIALOG_Sync() & MDLG_CLOSED)) return;
  // With three messages the index goes to 1 and 2, opening one each time, and at 3 the queue is
  // done. The first was opened by show_messages.
  if (++S.msgIndex < S.msgCount) {
    open_message(4, S.msg[S.msgIndex]);
    return;
  }
  queue_clear(S);
  s->state = MOBJ_STABLE;
  s->play = __AsmSys_Play;
}

void __PlayOpenDialog(stMobj* s) {
  if (!(DF_MDIALOG_Sync() & MDLG_CLOSED)) return;
  s->state = MOBJ_STABLE;
  leave_if_error_stays(s);
}

// ---- the part change ----

void __AsmSys_ChangePart(stMobj* s, int direction) {
  // Only starts the change: the model window begins to read the new part, and
  // __AsmSys_PlayChanging finishes the rest. The cursor must already stand on the wanted row. The
  // old name fades now, while the new one waits for the trial model.
  stAsmSys& S = sys(s);
  stMenuRK* mech = S.mech;
  S.browsedPart = int16_t(list_part(S, S.listCursor));
  const Colours c = colours_for(mech, S.position);
  DF_MOBJ2_SetMdlWinChange(S.modelWin, MOBJ_MODEL_PART, S.browsedPart, c.part, c.second, c.side, direction, 0, mech);
  if (stMobj* o = S.partName) DF_MOBJ_SetFadeOut(o);
  S.direction = uint8_t(direction);
  S.step = 0;
  s->state = MOBJ_MOVING;
  s->play = __AsmSys_PlayChanging;
}

void __AsmSys_PlayChanging(stMobj* s) {
  stAsmSys& S = sys(s);
  stMenuRK* mech = S.mech;
  arrow_pulse(S);
  // The trial is fitted once the model window has its part and the mech is idle. An empty entry
  // has no model to wait for.
  if (S.step == 0) {
    if (!empty_part(S.browsedPart) && !DF_MOBJ2_MdlWinReadSync(S.modelWin)) return;
    if (reading(mech)) return;
    DF_M_RK_SetTmpPart(mech, S.position, S.browsedPart);
    S.step = 10;
    // The trial may start reads of its own, so the waits below begin on the next frame.
    return;
  }
  if (DF_M_RK_AllCheckReading(S.player) || reading(mech)) return;
  M_RK_UpdateTuneStat(mech, 1);
  if (!empty_part(S.browsedPart)) {
    // The name and records are taken from the trial model, so its data must be set first. A
    // missing model does not hold the screen up.
    const _stMModel* t = mech->tmpModel[0];
    if (t && !(t->flags & MMODEL_DATA_SET)) return;
  }
  refresh_after_change(s);
  s->state = MOBJ_STABLE;
  s->play = __AsmSys_Play;
}

// ---- fitting ----

void __AsmSys_CheckEquip(stMobj* s) {
  // Tests run from the general to the particular, and a refusal leaves the mech as it is. Fitting
  // takes place only when no message has been queued.
  stAsmSys& S = sys(s);
  stMenuRK* mech = S.mech;
  queue_clear(S);
  const int part = S.browsedPart;
  // A missing core blocks every part except a core, numbers 1000 to 1999.
  const bool is_core = part >= 1000 && part <= 1999;
  if (!is_core && (mech->tmpFlags & 0x08)) return refuse(s, MSG_NO_CORE);
  if (part == S.lastPart && empty_part(part) && S.position == S.lastPosition) return refuse(s, MSG_EMPTY);
  if (!empty_part(part) && (S.stateFlags & MASM_STATE_EQUIPPED)) return refuse(s, MSG_FITTED);
  // Bit 0x04 refuses by itself. Missing arms hide the hand and spare messages: 0x19 queues
  // MSG_NO_ARMS and MSG_NO_BOOSTER and drops MSG_NO_HAND. Bits without a message, such as 0x80
  // alone, do not stop the fitting.
  if (const uint32_t check = mech->tmpResult) {
    if (check & 0x04) return refuse(s, MSG_EMPTY);
    if (check & 0x01) queue_add(S, MSG_NO_ARMS);
    if (check & 0x02) queue_add(S, MSG_WEAPON_ARMS);
    if (!(check & 0x03)) {
      if (check & 0x10) queue_add(S, MSG_NO_HAND);
      if (check & 0x20) queue_add(S, MSG_NO_SPARES);
      if (check & 0x40) queue_add(S, MSG_SPARE_SAME);
    }
    if (check & 0x08) queue_add(S, MSG_NO_BOOSTER);
    if (S.msgCount) {
      voice(SND_MESSAGE);
      show_messages(s);
      return;
    }
  }
  // The argument 1 fits the trial, where 0 drops it elsewhere in the screen. The part is selected
  // again because the fitting may have replaced the model.
  const uint32_t result = DF_M_RK_UpdateTmpPart(mech, 1);
  DF_M_RK_SelectPart(mech, S.position, 1);
  // A part fitted out of the reposit is returned to the garage, so a fitted part is not left
  // stored away. The flag is cleared with it.
  if (S.stateFlags & MASM_STATE_REPOSIT) {
    const int id = id_byte(part);
    int slot = DF_MPART_GetRepositRKPEQ(S.position);
    if (slot == 11) slot = DF_MPART_IsWbackWep(part / 1000 * 1000 + id) ? 10 : 11;
    if (id > 0) PlayerInfo_SetExistPartsGarage(S.player, slot, id, 1);
    S.stateFlags &= uint8_t(~MASM_STATE_REPOSIT);
    if (!S.detail && S.repositMark) UnitSprite_SetFadeOut(S.repositMark);
  }
  // The fitted records are now the values to compare with, so both windows are given the equipped
  // side.
  __AsmSys_ChangeDetailWin(1, s, 0);
  __AsmSys_ChangeGeneWin2(1, s, 1);
  voice(empty_part(part) ? SND_EMPTIED : SND_FITTED);
  // The part is already fitted here. These messages tell what else the fitting brought about and
  // do not undo it.
  if (result) {
    S.msgCount = uint8_t(masm_result_messages(result, S.msg));
    if (S.msgCount) {
      voice(SND_MESSAGE);
      show_messages(s);
    }
  }
}

// ---- the reposit ----

void __AsmSys_OnReposit(stMobj* s) {
  stAsmSys& S = sys(s);
  const int part = S.browsedPart;
  if (empty_part(part)) return;
  // One bit for each mech slot that uses the part, and the message ID is the base plus the mask.
  // Slots 0 and 2 give mask 5 and message 200194. A part in use cannot be stored.
  int mask = 0;
  for (int i = 0; i < M_RK_SLOTS; ++i) {
    const stMenuRK* m = M_RKTable[S.player] ? M_RKTable[S.player].get() + i : nullptr;
    if (m && DF_M_RK_IsEquipPart4(m, part, S.position == 11 ? 1 : 0)) mask |= 1 << i;
  }
  if (mask) return refuse(s, MSG_REPOSIT_BASE + mask);
  voice(SND_DECIDE);
  const int id = id_byte(part);
  const int slot = reposit_slot(S.position, part);
  if (id <= 0) return;
  // The button works as a toggle. Taking a part back leaves the list unchanged, since the row is
  // already there.
  if (PlayerInfo_IsExistPartsReposit(S.player, slot, id)) {
    PlayerInfo_SetExistPartsGarage(S.player, slot, id, 1);
    S.stateFlags &= uint8_t(~MASM_STATE_REPOSIT);
    if (!S.detail && S.repositMark) UnitSprite_SetFadeOut(S.repositMark);
    return;
  }
  PlayerInfo_SetExistPartsReposit(S.player, slot, id, 1);
  // The list with the reposit still contains the part, so its mark is enough. In the plain list
  // the part has just disappeared and browsing must move on.
  if (S.repositList) {
    S.stateFlags |= MASM_STATE_REPOSIT;
    if (!S.detail && S.repositMark) UnitSprite_SetFadeIn(S.repositMark);
    return;
  }
  build_list(S);
  const int n = list_count(S);
  // Moves to the row above the one removed, or to the last row from row 0, and then changes the
  // part as Left does.
  S.listCursor = int8_t(S.listCursor - 1 < 0 ? (n > 0 ? n - 1 : 0) : S.listCursor - 1);
  __AsmSys_ChangePart(s, 4);
}

// ---- the list mode ----

void __AsmSys_OnPartsListModeChange(stMobj* s) {
  stAsmSys& S = sys(s);
  if (!S.list) return;
  if (!S.repositList) {
    S.repositList = 1;
    build_list(S);
    // The browsed part stays the same and only its row may differ, so no part change is started.
    S.listCursor = int8_t(DF_MPART_PartID2TableIdx(S.list, S.browsedPart));
    return;
  }
  S.repositList = 0;
  // build_list overwrites the table in place, so the old rows are copied first for the search
  // below.
  MPartIDTable old;
  std::memcpy(&old, S.list.get(), sizeof old);
  const int oldCursor = S.listCursor;
  build_list(S);
  const int n = list_count(S);
  const int row = DF_MPART_PartID2TableIdx(S.list, S.browsedPart);
  // The browsed part survived the shorter list, so moving the cursor is enough.
  if (row > 0 && row < n) {
    S.listCursor = int8_t(row);
    return;
  }
  if (oldCursor == 0) {
    S.listCursor = 0;
    return;
  }
  // Searches upwards from the old row for the nearest part still listed. If old rows 5 and 4 are
  // gone and row 3 is now row 2, the cursor goes to 2. A lookup of 0 does not count as found, so
  // without any other match the cursor ends on row 0.
  int cursor = 0;
  for (int i = oldCursor; i >= 0 && i < old.count; --i) {
    const int r = DF_MPART_PartID2TableIdx(S.list, old.entry[i].index);
    if (r > 0) {
      cursor = r;
      break;
    }
  }
  S.listCursor = int8_t(cursor);
  __AsmSys_ChangePart(s, 4);
}

// ---- tuning ----

int __AsmSys_CheckTune(stMobj* s) {
  stAsmSys& S = sys(s);
  // The detail display and empty entries give 0 without a message. The other failures open their
  // own message here, so the caller acts only on 1.
  if (S.detail || empty_part(S.browsedPart)) return 0;
  // Arms are tunable in general, but those of the weapon arms category are not.
  const bool weapon_arms = S.position == 2 && DF_MPART_GetCategory(S.browsedPart) == WEAPON_ARMS_CATEGORY;
  if (S.position > 7 || S.position == 5 || weapon_arms) {
    refuse(s, MSG_NO_TUNE);
    return 0;
  }
  if (DF_MPART_IsInitialPartIdx(S.position, S.browsedPart)) {
    refuse(s, MSG_INITIAL);
    return 0;
  }
  return 1;
}

void __AsmSys_EnterTune(stMobj*) {
  // Called with the screen, the drawn part's record, tuneDraw, the position, the player and the
  // ID byte in the game; the routine is not carried here.
  MenuTune_New();
}

// ---- the display change ----

void __AsmSys_ChangeDisp(stMobj* s) {
  stAsmSys& S = sys(s);
  voice(SND_DISPLAY);
  spec_fade_out(S);
  // The faded window stays reachable through both pointers until __AsmSys_PlayChangingDisp
  // replaces it.
  S.oldSpec = S.specWin;
  // The layout is that of the display being entered, since detail has already been switched.
  const _LO_HEADER* L = LAYOUT_GetLayoutData(S.detail ? MASM_LAYOUT_DETAIL : MASM_LAYOUT);
  for (int i = 0; i < 2; ++i)
    if (stMobj* w = S.window[i]) WindowEx_MoveToLayout(w, L, k_windows[i], MOVE_FRAMES);
  if (S.detail) {
    alerts_fade(S, true);
    if (stMobj* g = S.geneWin) DF_MASMP_SetGeneWinFadeOut(g);
    if (stMobj* o = S.equippedMark) UnitSprite_SetFadeOut(o);
    if (stMobj* o = S.partName) DF_MOBJ_SetFadeOut(o);
    if (stMobj* o = S.repositMark) UnitSprite_SetFadeOut(o);
    if (S.companyIcon <= 2)
      if (stMobj* o = S.company[S.companyIcon]) UnitSprite_SetFadeOut(o);
    if (stMobj* o = S.arrows) UnitSprite_SetFadeOut(o);
    for (int i : {3, 1, 2})
      if (stMobj* o = S.sprite[i]) UnitSprite_SetFadeOut(o);
  } else {
    for (int i : {3, 1, 2})
      if (stMobj* o = S.sprite[i]) UnitSprite_SetFadeIn(o);
    // These strings may have been made with drawing off during the detail display, so drawing is
    // enabled before the fade.
    if (stMobj* o = S.tuned) {
      DF_MOBJ_SetDrawEnable(o, 1);
      DF_MOBJ_SetFadeIn(o);
    }
    if (stMobj* o = S.arrows) UnitSprite_SetFadeIn(o);
    if (stMobj* o = S.partName) {
      DF_MOBJ_SetDrawEnable(o, 1);
      DF_MOBJ_SetFadeIn(o);
    }
    // The marks are rebuilt from the state flags, which were kept up to date while the sprites
    // were hidden.
    if ((S.stateFlags & MASM_STATE_EQUIPPED) && S.equippedMark) UnitSprite_SetFadeIn(S.equippedMark);
    if ((S.stateFlags & MASM_STATE_REPOSIT) && S.repositMark) UnitSprite_SetFadeIn(S.repositMark);
    if (S.companyIcon <= 2)
      if (stMobj* o = S.company[S.companyIcon]) {
        DF_MOBJ_SetDrawEnable(o, 1);
        UnitSprite_SetFadeIn(o);
      }
    alerts_fade(S, false);
    if (stMobj* d = S.detailWin) DF_MASMD_SetDetailWinFadeOut(d);
  }
  S.step = 0;
  s->state = MOBJ_MOVING;
  s->play = __AsmSys_PlayChangingDisp;
}

// Works in two steps: the outgoing window finishes its fade and is replaced, then the incoming one
// is awaited before input returns. A missing window counts as finished in both steps.
void __AsmSys_PlayChangingDisp(stMobj* s) {
  stAsmSys& S = sys(s);
  arrow_pulse(S);
  if (S.step == 0) {
    if (S.detail) {
      stMobj* g = S.geneWin;
      if (g && g->state != MOBJ_FINISHED) return;
      delete_gene(S);
      // With the fitted part browsed one set of values is enough. Otherwise the window is made
      // from the fitted part and then given the drawn part to compare.
      if (S.stateFlags & MASM_STATE_EQUIPPED) {
        __AsmSys_NewDetailWin(s, 0);
      } else {
        __AsmSys_NewDetailWin(s, 1);
        __AsmSys_ChangeDetailWin(0, s, 2);
      }
      // spec_replace marks the same window through specWin, so this second pointer is dropped
      // first.
      S.oldSpec = nullptr;
      spec_replace(s, MASM_SPEC_FORM_DETAIL);
    } else {
      stMobj* d = S.detailWin;
      if (d && d->state != MOBJ_FINISHED) return;
      delete_detail(S);
      S.oldSpec = nullptr;
      spec_replace(s, MASM_SPEC_FORM_NORMAL);
      // With a part fitted the window starts from it and then changes to the browsed one if they
      // differ. With nothing fitted there is no such start, and the drawn part is used directly.
      if (!empty_part(S.mech->partNo[masm_kind_part_idx(S.position)])) {
        __AsmSys_CreateGeneWin2(s, 1);
        if (!(S.stateFlags & MASM_STATE_EQUIPPED)) __AsmSys_ChangeGeneWin2(0, s, 0);
      } else {
        __AsmSys_CreateGeneWin2(s, 0);
      }
    }
    S.step = 1;
    return;
  }
  if (S.step == 1) {
    stMobj* w = S.detail ? S.detailWin.get() : S.specWin.get();
    if (w && w->state != MOBJ_STABLE) return;
    S.step = 2;
  }
  s->state = MOBJ_STABLE;
  s->play = __AsmSys_Play;
}

// ---- leaving ----

void __AsmSys_SetFadeOut(stMobj* s) {
  // Starts every fade at once and releases nothing, as the objects are needed until
  // __AsmSys_PlayFadeOut has finished waiting.
  stAsmSys& S = sys(s);
  if (stMobj* o = S.arrows) UnitSprite_SetFadeOut(o);
  for (auto* o : {&S.slotTitle, &S.rkName, &S.posName, &S.partName, &S.tuned, &S.version})
    if (stMobj* x = *o) DF_MOBJ_SetFadeOut(x);
  for (auto& w : S.window)
    if (stMobj* o = w) WindowEx_SetFadeOut(o);
  for (auto* u : {&S.sprite[0], &S.sprite[1], &S.sprite[2], &S.sprite[3], &S.repositMark, &S.equippedMark})
    if (stMobj* o = *u) UnitSprite_SetFadeOut(o);
  alerts_fade(S, true);
  if (S.companyIcon <= 2)
    if (stMobj* o = S.company[S.companyIcon]) UnitSprite_SetFadeOut(o);
  if (stMobj* m = S.modelWin) DF_MOBJ2_SetMdlWinFadeOut(m);
  spec_fade_out(S);
  if (stMobj* g = S.geneWin) DF_MASMP_SetGeneWinFadeOut(g);
  if (stMobj* d = S.detailWin) DF_MASMD_SetDetailWinFadeOut(d);
  if (stMenuRK* mech = S.mech) {
    // An unfitted trial must not stay on the mech after the screen, so it is dropped before the
    // part is deselected.
    DF_M_RK_UpdateTmpPart(mech, 0);
    DF_M_RK_SelectPart(mech, S.position, 0);
  }
  if (MViewp) DF_MVIEW_MotionStart(MViewp, CAMERA_LEAVE);
  DF_M1HELP_FadeOut();
  // The label pushed at creation is kept for exit states 2 to 6 and popped for the rest.
  if (MenuMng.exitState < 2 || MenuMng.exitState > 6) DF_MBACK_PopSceneLabel();
  s->state = MOBJ_FADE_OUT;
  s->counter = 0;
  s->play = __AsmSys_PlayFadeOut;
}

void __AsmSys_PlayFadeOut(stMobj* s) {
  stAsmSys& S = sys(s);
  if (s->counter < FADE_FRAMES) {
    ++s->counter;
    return;
  }
  // A model window whose model never loaded (an empty entry) has no fade to finish.
  if (stMobj* m = S.modelWin)
    if (m->state == MOBJ_FADE_OUT && m->as<stMobjMdlWin>()->model && DF_MOBJ2_MdlWinReadSync(m)) return;
  if (MViewp && !DF_MVIEW_MotionSync(MViewp)) return;
  // Comes after all waits, because the model window, the strings and the buffers are in use during
  // the fades. Clearing the handler afterwards ends the screen's own processing.
  delete_all(s);
  s->state = MOBJ_FINISHED;
  s->play = nullptr;
}
