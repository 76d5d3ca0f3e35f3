// The card screen's emblem side: the emblem load screen that asks whose emblems to read, and the
// emblem list (the player's own emblem and the card's) with its save and load machines.
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "runtime/log/log.h"
#include "src/lib/layout.h"
#include "src/menu/emb.h"
#include "src/menu/m1help.h"
#include "src/menu/mback.h"
#include "src/menu/mbguide.h"
#include "src/menu/mdata.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mgen.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mpkt.h"
#include "src/menu/mstr.h"
#include "src/menu/msys.h"
#include "src/menu/mtex.h"
#include "src/menu/mview.h"
#include "src/menu/windowex.h"

// The damage check of a listed emblem is not carried.
extern "C" [[noreturn]] void GetGameFileBroken();

namespace {

constexpr int SND_MOVE = 1001, SND_DECIDE = 1002, SND_BACK = 1003, SND_LIST = 1004, SND_CLOSE = 1005;
constexpr int LOAD_LABEL = 74, LOAD_MOTION = 173, LOAD_HELP = 103131, LOAD_GUIDE = 53;
constexpr int GUIDE_SAVE = 52, GUIDE_LOAD = 55;
constexpr int PANEL_LAYOUT = 1061;
constexpr int MSG_BUSY = 200202, MSG_PULLED = 200203, MSG_NEW_SAVE = 200208, MSG_OVERWRITE = 200209,
              MSG_SAVING = 200210, MSG_SAVED = 200212, MSG_LOAD_ASK = 200214, MSG_LOADING = 200215,
              MSG_LOAD_FAILED = 200216, MSG_LOADED = 200217, MSG_SAVE_FAILED = 200219, MSG_NO_ROOM = 200220,
              MSG_DAMAGED = 200257;
// Counted in calls of the play functions, one call a frame. MOVE_FRAMES times both the highlight
// and the closing of the emblem list; BUSY_FRAMES is the least time the busy message counts up
// before it may close, and also the time a result message ignores the pad.
constexpr int WAIT_FRAMES = 5, MOVE_FRAMES = 5, FADE_FRAMES = 10, BUSY_FRAMES = 15;
constexpr int INSET = 6;
constexpr uint32_t WHITE = 0x80808080u;

void voice(int id) { g_menuSnd.voice_call(id, 127); }
// Player numbers run 0 to 3 but there are two pads here, so players 2 and 3 read pads 0 and 1.
const stMPad& pad_of(int player) { return MPad[player & 1]; }
// True only while the hold counter is exactly 1, so a button kept down acts once and cannot also
// answer the screen that comes next.
bool pressed(int player, int b) { return pad_of(player).hold[b] == 1; }
// The repeat flags are packed eight to a byte: button 10 is byte 1, mask 4.
bool repeat(int player, int b) { return pad_of(player).repeat[b / 8] & (1u << (b % 8)); }
const char* message_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 1, uint32_t(id)); }
const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(id)); }
void message(int id) { DF_MDIALOG_Open(5, message_text(id), nullptr, 0, 0, 0, 0, 0); }
void question(int id) { DF_MDIALOG_Open(2, message_text(id), nullptr, 0, 0, 0, 1, 0); }
void busy(int id) { DF_MDIALOG_Open(5, message_text(id), nullptr, 0, 0, 0, 0, 1); }
void done_message(int id) { DF_MDIALOG_Open(4, message_text(id), nullptr, 0, 0, 0, 0, 0); }
// Tests one bit, so it is true for whichever answer closed the dialog.
bool dialog_closed() { return (DF_MDIALOG_Sync() & MDLG_CLOSED) != 0; }
// Compares the whole value, not a bit: a dialog in any other state does not count, and callers
// keep polling until it settles.
bool dialog_stable() { return DF_MDIALOG_Sync() == MDLG_STABLE; }
// A card process result of -1 counts as a lost card as well as an empty port, so the callers'
// checks on entry also catch an operation that ended with -1.
bool card_gone(int port) { return GetPortStatus(port) == 0 || Mcf_Proc_Ret == -1; }

// At least one frame is kept, so a mover started with zero frames still reaches its end on the
// first step.
void mover_start(MsysMover& m, int from, int to, int frames) {
  m.from = int16_t(from);
  m.to = int16_t(to);
  m.count = 0;
  m.frames = uint8_t(std::max(frames, 1));
}
// Integer steps that land exactly on the end value: 0 to 64 over 5 frames gives 12, 25, 38, 51,
// 64.
int mover_value(const MsysMover& m) { return m.from + (m.to - m.from) * m.count / std::max<int>(m.frames, 1); }
// Once the count reaches the frame count it stays there, so the callers can step a finished mover
// every frame and keep getting its end value.
int mover_step(MsysMover& m) {
  if (m.count < m.frames) ++m.count;
  return mover_value(m);
}

// Alpha goes into the top byte of the colour, clamped to 0..128, and the three colour bytes are
// kept. Objects that are not strings are left unchanged.
void set_alpha(stMobj* o, int alpha) {
  if (!o) return;
  const uint32_t a = uint32_t(std::clamp(alpha, 0, 128));
  if (o->kind == MOBJ_STRING || o->kind == MOBJ_STRING2) {
    stMobjString* v = o->as<stMobjString>();
    v->colour = (v->colour & 0x00FFFFFFu) | a << 24;
  }
}

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void delete_obj(gptr<stMobj>& o) {
  if (stMobj* p = o) MobjRequestDelete(p);
  o = nullptr;
}

// ---- the emblem load screen ----

stMcEmbLoad* eld(stMobj* s) { return s->as<stMcEmbLoad>(); }

// Builds one model from an entry of the data file in memory. Without the file or the entry it
// returns null, and the users of E.model skip null parts, so the file has to be read before
// load_build runs.
_stMModel* load_part(int entry, float x) {
  uint8_t* file = s_msysFileMng.data;
  void* mmd = file ? DF_MDATA_GetData(file, entry) : nullptr;
  if (!mmd) return nullptr;
  const float pos[4] = {x, 0.0f, 0.0f, 1.0f};
  return DF_MGEN_NewModelEasyFromMMD(entry, mmd, pos, nullptr, nullptr, nullptr);
}

// Makes only what is still missing. The fade-in runs again after the card screen returns, and the
// strings and models from the first time are then reused. Index 0 is the left card, index 1 the
// right one, for strings and models alike.
void load_build(stMobj* s) {
  stMcEmbLoad& E = *eld(s);
  static const int ids[2][2] = {{103052, 103053}, {103050, 103051}};
  static const int at[2][2][2] = {{{79, 104}, {84, 120}}, {{345, 104}, {410, 120}}};
  for (int c = 0; c < 2; ++c) {
    for (int t = 0; t < 2; ++t)
      if (!E.text[c][t]) E.text[c][t] = DF_MOBJ_NewString(s, 0, ids[c][t], 0, 0, at[c][t][0], at[c][t][1], &WHITE, 0, 0);
    const float x = c ? 3.4f : -3.4f;
    if (!E.model[c][0]) E.model[c][0] = load_part(3, x);
    if (!E.model[c][1]) E.model[c][1] = load_part(7, x);
    if (!E.model[c][2]) E.model[c][2] = load_part(c ? 5 : 4, x);
  }
}

// Restarts both movers from fixed ends: the chosen card rises 0 to 64 while the other falls 64 to
// 0. It has to follow each change of E.choice, because load_update reads the movers and not the
// choice.
void load_highlight(stMcEmbLoad& E) {
  for (int c = 0; c < 2; ++c) mover_start(E.highlight[c], c == E.choice ? 0 : 64, c == E.choice ? 64 : 0, MOVE_FRAMES);
}

// Each frame: strings at (H + 64) F / 128, the first model at F, the highlight at H / 64 of F, the
// body tinted grey H + 64 at F.
void load_update(stMobj* s) {
  // Called first by each play function of this screen, so the movers advance once a frame in every
  // state. At full fade the chosen card (H = 64) has string alpha 128, highlight 1.0 and grey 128;
  // the other (H = 0) has 64, 0.0 and 64.
  stMcEmbLoad& E = *eld(s);
  const int f = mover_step(E.fade);
  for (int c = 0; c < 2; ++c) {
    const int h = mover_step(E.highlight[c]);
    for (auto& t : E.text[c]) set_alpha(t, (h + 64) * f / 128);
    const float ff = float(f) / 128.0f;
    const float alpha[3] = {ff, float(h) / 64.0f * ff, ff};
    for (int i = 0; i < 3; ++i)
      if (_stMModel* m = E.model[c][i]) {
        // This is also the value load_packet tests to decide whether the model is drawn.
        m->param[2] = alpha[i];
        if (i == 2) {
          const uint8_t g = uint8_t(std::min(h + 64, 255));
          // The same grey goes into the three low bytes and the top byte stays 0x80, so the tint
          // dims the body without changing its opacity; the fade is carried by param[2].
          DF_MMODEL_SetVertColor(m, 0, uint32_t(g) | uint32_t(g) << 8 | uint32_t(g) << 16 | 0x80u << 24);
        }
        DF_MMODEL_Play(m);
      }
  }
}

// Appends the visible models to the shared packet and moves MPktCurrentp on to the end each call
// returns. Models at alpha 0 are skipped, so an unlit highlight or a faded-out screen adds
// nothing.
void load_packet(stMobj* s) {
  stMcEmbLoad& E = *eld(s);
  for (auto& row : E.model)
    for (auto& p : row)
      if (_stMModel* m = p)
        if (MPktCurrentp && m->param[2] > 0.0f) MPktCurrentp = DF_MMODEL_MakeVu1PacketRK(MPktCurrentp, m, nullptr, 0);
}

// Starts from the value the fade has now, so the picture does not jump if the fade-in had not
// reached 128.
void load_fade_out(stMobj* s) {
  stMcEmbLoad& E = *eld(s);
  mover_start(E.fade, mover_value(E.fade), 0, FADE_FRAMES);
  DF_M1HELP_FadeOut();
}

// ---- the emblem list ----

stMcEmbSystem* elst(stMobj* l) { return l->as<stMcEmbSystem>(); }
stMcEmbPanel* epnl(stMobj* p) { return p->as<stMcEmbPanel>(); }

// Null for an index outside the list. An entry inside it can be null too, when the panel object
// could not be made, so callers test the result.
stMobj* panel_at(stMcEmbSystem& L, int i) { return i >= 0 && i < L.count ? L.panel[i].get() : nullptr; }

void panel_cursor(stMobj* p, int on) {
  if (p) DF_MOBJ_SetDrawEnable(epnl(p)->cursor, on);
}

// The one way the list closes: starts the fade of what is on screen and hands over to the
// fade-out, which deletes it. The frame counter is reset here because that function counts from
// it.
void list_close(stMobj* l) {
  stMcEmbSystem& L = *elst(l);
  for (auto& p : L.panel)
    if (stMobj* x = p) {
      stMcEmbPanel& P = *epnl(x);
      if (stMobj* w = P.window) WindowEx_SetFadeOut(w);
      // Only objects now drawn are faded; a hidden cursor, image or empty text is left as it is.
      for (stMobj* o : {P.cursor.get(), P.image.get(), P.empty[0].get(), P.empty[1].get(), P.empty[2].get()})
        if (o && (o->flags & MOBJ_DRAWN)) DF_MOBJ_SetFadeOut(o);
    }
  if (stMobj* n = L.portName) DF_MOBJ_SetFadeOut(n);
  DF_M1HELP_FadeOut();
  L.frame = 0;
  l->state = MOBJ_FADE_OUT;
  l->play = __PlayMcEmbSystemFadeOut;
}

// A message after which the list closes with the port's record checked.
void close_with(stMobj* l, int id) {
  // Leaves the message up and returns to the list's play function with closing set. That function
  // tests closing before it tests the card, so a card that is still out does not open the message
  // again.
  stMcEmbSystem& L = *elst(l);
  SetForceMCardStatus(L.port, 0);
  L.closing = 1;
  message(id);
  l->play = __PlayMcEmbSystem;
}

// The damage check of a listed emblem.
[[noreturn]] void emblem_damaged() { GetGameFileBroken(); }

// Panel 0 is the player's own emblem, with slot -1 because it has no file on the card. The count
// goes up even if a panel could not be made, so a null entry keeps its place in the list.
void build_list(stMobj* l) {
  stMcEmbSystem& L = *elst(l);
  L.count = 0;
  L.panel[L.count] = __EMBDATA_New(L.count, l, -1);
  __EMBDATA_SetEmb(MSYS_EMB_OWN + L.player, L.panel[L.count]);
  ++L.count;
  McfListInfoSt info{};
  bool listed[MCF_FILES] = {};
  for (int n = 0; n < MCF_FILES; ++n) {
    if (Rk2_Mcf_GetListInfo(&info, L.port + 1, n) == -1) continue;
    listed[n] = true;
    emblem_damaged();
  }
  // When saving, one more panel stands for a new file. It takes the first slot the card did not
  // list: with slots 0 and 1 listed it would get slot 2. If no slot or no panel place is left, it
  // is not added.
  if (L.save && L.count < MSYS_EMB_PANELS) {
    int n = 0;
    while (n < MCF_FILES && listed[n]) ++n;
    if (n < MCF_FILES) {
      L.panel[L.count] = __EMBDATA_New(L.count, l, n);
      if (stMobj* p = L.panel[L.count]) epnl(p)->kind = MSYS_PANEL_EMPTY;
      ++L.count;
    }
  }
  L.cursor = 0;
  panel_cursor(L.panel[0], 1);
  voice(SND_LIST);
}

// Shared by the end of the fade-in and by the machine when the player declines or a refusal
// message closes; the panels and the cursor stay as they were.
void to_list(stMobj* l) {
  stMcEmbSystem& L = *elst(l);
  L.phase = 2;
  l->state = MOBJ_STABLE;
  l->play = __PlayMcEmbSystem;
}

void finish_machine(stMobj* l) { list_close(l); }

// A card that left during a save or load: the dialog shown closes first.
void machine_pulled(stMobj* l) {
  // Called once a frame while the card is gone, so it works as a small wait loop: ask the dialog
  // to close, wait until it no longer plays, then decide. After a finished save or load (done) the
  // list closes without a further message. Before the operation began, as when the card leaves
  // during the question, the message is the plain one; after that it names the failed save or
  // load.
  stMcEmbSystem& L = *elst(l);
  if (dialog_stable()) {
    DF_MDIALOG_Close();
    return;
  }
  if (DF_MDIALOG_IsPlay()) return;
  if (L.done) {
    finish_machine(l);
    return;
  }
  close_with(l, L.started ? (L.save ? MSG_SAVE_FAILED : MSG_LOAD_FAILED) : MSG_PULLED);
}

// A message closed by the pad (Cross or Circle); true once closed.
bool closed_by_pad(stMcEmbSystem& L) {
  if (dialog_stable() && (pressed(L.player, MPAD_CROSS) || pressed(L.player, MPAD_CIRCLE))) {
    voice(pressed(L.player, MPAD_CROSS) ? SND_DECIDE : SND_BACK);
    DF_MDIALOG_Close();
  }
  return dialog_closed();
}

}  // namespace

// ---- the emblem load screen ----

stMobj* __NewEmblemLoadSystem(stMobj* parent, int player, int submode, void* buffer, int value) {
  (void)submode;  // the choice starts at this title
  stMobj* s = DF_MOBJ_GetNewObject(parent);
  if (!s) return nullptr;
  s->kind = MOBJ_SCREEN;
  s->state = MOBJ_FADE_IN;
  stMcEmbLoad& E = *eld(s);
  E.player = uint8_t(player & 3);
  E.buffer = buffer;
  E.value = value;
  // Holds the fade at 0 until the build starts it, so load_update can run from the first frame.
  mover_start(E.fade, 0, 0, 1);
  // Pairs with the pop at the end of __PlayEmblemLoadSystemFadeOut.
  DF_MBACK_PushSceneLabel(LOAD_LABEL);
  s->play = __PlayEmblemLoadSystemFadeIn;
  s->packet = load_packet;
  return s;
}

// Phase 0 waits WAIT_FRAMES calls and then builds everything in one frame; phase 1 waits for the
// view motion. It runs on first opening and again after a card screen closes, so phase and frame
// go back to 0 before it hands on.
void __PlayEmblemLoadSystemFadeIn(stMobj* s) {
  stMcEmbLoad& E = *eld(s);
  load_update(s);
  switch (E.phase) {
    case 0:
      if (++E.frame < WAIT_FRAMES) return;
      if (MViewp) DF_MVIEW_MotionStart(MViewp, LOAD_MOTION);
      DF_M1HELP_SetString(info_text(LOAD_HELP));
      DF_M1HELP_FadeIn();
      DF_MBGUIDE_Show();
      // readFile marks that this screen read the file. If the data was already in memory it
      // belongs to another screen, and the fade-out must not free it.
      if (!s_msysFileMng.data) {
        msys_FileReadSync(MSYS_FILE_EMBLEM_LOAD);
        E.readFile = 1;
      }
      load_build(s);
      load_highlight(E);
      mover_start(E.fade, mover_value(E.fade), 128, FADE_FRAMES);
      E.phase = 1;
      return;
    default:
      if (MViewp && !DF_MVIEW_MotionSync(MViewp)) return;
      E.phase = 0;
      E.frame = 0;
      s->state = MOBJ_STABLE;
      s->play = __PlayEmblemLoadSystem;
      return;
  }
}

void __PlayEmblemLoadSystem(stMobj* s) {
  stMcEmbLoad& E = *eld(s);
  load_update(s);
  const int p = E.player;
  // The key guide gets the pad first; when it takes the input, nothing below may act on the same
  // press.
  if (MenuKeyGuide_TakeInput(p, LOAD_GUIDE)) return;
  if (repeat(p, MPAD_LEFT) || repeat(p, MPAD_RIGHT)) {
    voice(SND_MOVE);
    // There are two cards, so left and right both mean the other one.
    E.choice ^= 1;
    load_highlight(E);
    return;
  }
  if (pressed(p, MPAD_CROSS)) {
    voice(SND_DECIDE);
    // The card screen is made before this screen fades, and both run side by side until the fade
    // is over. If it cannot be made, the dispatch state finds no child and fades this screen back
    // in.
    E.child = __NewMcSystem(s, E.player, MSYS_LOAD_EMBLEM, E.choice, E.buffer.get(), E.value);
    if (!E.child) std::fprintf(stderr, "msys: the card screen could not be made (object pool full)\n");
    load_fade_out(s);
    s->state = 3;
    s->play = __PlayEmblemLoadSystemDispatch;
    return;
  }
  if (pressed(p, MPAD_CIRCLE)) {
    voice(SND_BACK);
    load_fade_out(s);
    E.frame = 0;
    s->state = MOBJ_FADE_OUT;
    s->play = __PlayEmblemLoadSystemFadeOut;
  }
}

// Waits for the card screen to finish while load_update completes the fade-out begun on Cross.
// Then it deletes the child and restarts the fade-in; the models and strings were kept.
void __PlayEmblemLoadSystemDispatch(stMobj* s) {
  stMcEmbLoad& E = *eld(s);
  load_update(s);
  stMobj* c = E.child;
  if (c && c->state != MOBJ_FINISHED) return;
  if (c) MobjRequestDelete(c);
  E.child = nullptr;
  // A card screen of normal mode leaves its label to its opener.
  if (c && !gMcMode) DF_MBACK_PopSceneLabel();
  E.phase = 0;
  E.frame = 0;
  s->state = MOBJ_FADE_IN;
  s->play = __PlayEmblemLoadSystemFadeIn;
}

void __PlayEmblemLoadSystemFadeOut(stMobj* s) {
  stMcEmbLoad& E = *eld(s);
  load_update(s);
  // load_update has already stepped the fade in this call, so on the tenth call the value is 0 and
  // nothing visible is deleted.
  if (++E.frame < FADE_FRAMES) return;
  for (auto& row : E.text)
    for (auto& t : row) delete_obj(t);
  for (auto& row : E.model)
    for (auto& m : row) {
      if (_stMModel* x = m) DF_MMODEL_DeleteModelAndMMD(x);
      m = nullptr;
    }
  DF_MBACK_PopSceneLabel();
  // Comes after the models are deleted, since they were built from data inside this file.
  if (E.readFile) msys_FileFree(MSYS_FILE_EMBLEM_LOAD);
  E.readFile = 0;
  DF_MOBJ_Finish(s);
}

// ---- the emblem panels ----

stMobj* __EMBDATA_New(int number, stMobj* parent, int slot) {
  stMobj* p = DF_MOBJ_GetNewObject(parent);
  if (!p) return nullptr;
  p->kind = MOBJ_SCREEN;
  stMcEmbPanel& P = *epnl(p);
  P.slot = int8_t(slot);
  P.texture = -1;
  P.kind = MSYS_PANEL_FILLED;
  const _LO_HEADER* layout = LAYOUT_GetLayoutData(PANEL_LAYOUT);
  char name[16];
  std::snprintf(name, sizeof name, "ita_%d", slot + 1);
  P.window = WindowEx_NewFromLayout(p, 0, layout, name);
  stMenuRect r{};
  if (stMobj* w = P.window) WindowEx_GetRect(w, &r);
  P.cursor = DF_MOBJ2_NewBlinkSpriteFromLayoutName(p, layout, "select_0", 0, 0);
  if (stMobj* c = P.cursor) {
    const stMobjBlinkSprite* b = c->as<stMobjBlinkSprite>();
    // The layout holds the cursor for panel 0 only; the others are offset from it by whole steps,
    // the remainder giving the column and the quotient the row.
    DF_MOBJ2_SetBlinkSpritePos(c, b->sprite.rect.x + (number % MSYS_EMB_COLUMNS) * MSYS_EMB_STEP,
                               b->sprite.rect.y + (number / MSYS_EMB_COLUMNS) * MSYS_EMB_STEP);
    DF_MOBJ_SetDrawEnable(c, 0);
  }
  // The image sits INSET inside the window on each side, so a window 100 wide gives an image 88
  // wide. The width and height stop at 0 if there is no window to measure.
  const stMenuRect rect{r.x + INSET, r.y + INSET, std::max(r.w - 2 * INSET, 0), std::max(r.h - 2 * INSET, 0)};
  const stMenuRect uv{0, 0, EMBLEM_SIDE, EMBLEM_SIDE};
  P.image = DF_MOBJ_QVNewSprite(p, -1, &rect, &uv, &WHITE, 0, 0, 1, 0);
  DF_MOBJ_SetDrawEnable(P.image, 0);
  // The player's own panel (slot -1) gets no empty-slot texts, as it stands for no place on the
  // card.
  if (slot >= 0) {
    P.empty[0] = DF_MOBJ_NewString(p, 0, 103137, 0, 0, r.x + 181, r.y + 160, nullptr, 0, 0);
    P.empty[1] = DF_MOBJ_NewString(p, 0, 103138, 0, 0, r.x + 174, r.y + 172, nullptr, 0, 0);
    P.empty[2] = DF_MOBJ_NewString(p, 0, 100700, 0, 0, r.x + 165, r.y + 150, nullptr, 0, 0);
  }
  return p;
}

// Two index ranges: MSYS_EMB_OWN plus a player number shows that player's emblem in memory, and 0
// up to MCF_FILES shows an image block of the list buffer, block n starting at n times
// EMBLEM_IMAGE_BYTES. Another index, or a missing buffer, hides the image.
void __EMBDATA_SetEmb(int index, stMobj* panel) {
  if (!panel) return;
  stMcEmbPanel& P = *epnl(panel);
  const uint8_t* image = nullptr;
  if (index >= MSYS_EMB_OWN && index < MSYS_EMB_OWN + 4) image = EmblemTM2[index - MSYS_EMB_OWN];
  else if (index >= 0 && index < MCF_FILES && Mcf_Start_Info) image = Mcf_Start_Info.get() + index * EMBLEM_IMAGE_BYTES;
  // The old texture is released before the new one is registered, so a panel holds at most one.
  if (P.texture >= 0) MenuTex_UnRegisterSingleTex(P.texture);
  P.texture = image ? MenuTex_RegisterSingleTex(image, EMBLEM_IMAGE_BYTES) : -1;
  if (stMobj* o = P.image) {
    o->as<stMobjSprite>()->textureId = P.texture;
    DF_MOBJ_SetDrawEnable(o, P.texture >= 0);
  }
  // Whatever it showed before, the panel now counts as filled. This is how an empty panel changes
  // over after a save.
  for (auto& e : P.empty) DF_MOBJ_SetDrawEnable(e, 0);
  P.kind = MSYS_PANEL_FILLED;
}

// Releases the texture and the child objects before the panel itself. The caller still has to
// clear its own pointer to the panel.
void __EMBDATA_Delete(stMobj* panel) {
  if (!panel) return;
  stMcEmbPanel& P = *epnl(panel);
  if (P.texture >= 0) MenuTex_UnRegisterSingleTex(P.texture);
  P.texture = -1;
  if (stMobj* w = P.window) WindowEx_Delete(w);
  P.window = nullptr;
  delete_obj(P.cursor);
  delete_obj(P.image);
  for (auto& e : P.empty) delete_obj(e);
  MobjRequestDelete(panel);
}

// Moves with wrap inside the current row or column, counting only places that hold a panel, so the
// result is a valid index. With 5 panels in rows of 3, the rows hold 3 and 2 and the columns 2, 2
// and 1: left from 3 wraps to 4, and up or down from 2 stays on 2. An empty list or a cursor
// outside it gives 0; an unknown direction keeps the cursor.
int msys_emb_grid_move(int count, int cursor, int dir) {
  count = std::clamp(count, 0, MSYS_EMB_PANELS);
  if (count <= 0 || cursor < 0 || cursor >= count) return 0;
  // Panels fill the rows in order: the counts per row and per column.
  int rows[3] = {}, columns[MSYS_EMB_COLUMNS] = {};
  for (int i = 0; i < count; ++i) {
    ++rows[i / MSYS_EMB_COLUMNS];
    ++columns[i % MSYS_EMB_COLUMNS];
  }
  int r = cursor / MSYS_EMB_COLUMNS, c = cursor % MSYS_EMB_COLUMNS;
  switch (dir) {
    case MSYS_DIR_LEFT: c = c > 0 ? c - 1 : rows[r] - 1; break;
    case MSYS_DIR_RIGHT: c = c + 1 < rows[r] ? c + 1 : 0; break;
    case MSYS_DIR_UP: r = r > 0 ? r - 1 : columns[c] - 1; break;
    case MSYS_DIR_DOWN: r = r + 1 < columns[c] ? r + 1 : 0; break;
    default: break;
  }
  return r * MSYS_EMB_COLUMNS + c;
}

// ---- the emblem list ----

stMobj* __NewMcEmbSystem(stMobj* owner, int type, int submode, int player, int port, McfCardSt* card, void* buffer,
                         int value, int save, int help) {
  (void)buffer;
  (void)value;
  stMobj* l = DF_MOBJ_GetNewObject(owner);
  if (!l) return nullptr;
  l->kind = MOBJ_SCREEN;
  l->state = MOBJ_FADE_IN;
  stMcEmbSystem& L = *elst(l);
  L.owner = owner;
  L.type = uint8_t(type);
  L.submode = uint8_t(submode);
  L.player = uint8_t(player & 3);
  // Kept as 0 or 1 for the port tests; the card calls take this number plus 1.
  L.port = uint8_t(port & 1);
  L.card = card;
  // Reduced to 0 or 1: set means the list saves the player's emblem, clear means it loads one from
  // the card.
  L.save = uint8_t(save ? 1 : 0);
  L.help = help;
  l->play = __PlayMcEmbSystemFadeIn;
  return l;
}

// Phase 0 shows the busy message and starts the card listing; phase 1 polls until it is over and
// builds the panels. A card lost in between leads to the pulled message instead of a list.
void __PlayMcEmbSystemFadeIn(stMobj* l) {
  stMcEmbSystem& L = *elst(l);
  if (L.phase == 0) {
    if (++L.frame < WAIT_FRAMES) return;
    DF_M1HELP_SetString(info_text(L.help));
    DF_M1HELP_FadeIn();
    busy(MSG_BUSY);
    if (McfCardSt* c = L.card)
      for (auto& i : c->icon) i = IconInfo[1].get();
    // Only starts the read. The buffer must not be used before phase 1 has seen the card process
    // end.
    Rk2_Mcf_GetList(L.port + 1, Mcf_Start_Info.get());
    L.portName = DF_MOBJ_NewString(l, 0, L.port ? 103058 : 103057, 0, 0, 150, 96, nullptr, 0, 0);
    L.phase = 1;
    return;
  }
  if (card_gone(L.port)) {
    if (dialog_stable()) DF_MDIALOG_Close();
    if (DF_MDIALOG_IsPlay()) return;
    close_with(l, MSG_PULLED);
    return;
  }
  // Both must hold: the listing is over and the busy dialog has settled, so the close request
  // below goes to a dialog that is fully open.
  if (CheckMCardProc() || !dialog_stable()) return;
  DF_MDIALOG_Close();
  Rk2_Mcf_GetMcInfo();
  build_list(l);
  to_list(l);
}

void __PlayMcEmbSystem(stMobj* l) {
  stMcEmbSystem& L = *elst(l);
  // Comes before the card check, since the message being shown may itself be about a missing card.
  if (L.closing) {
    if (dialog_closed()) list_close(l);
    return;
  }
  if (card_gone(L.port)) {
    close_with(l, MSG_PULLED);
    return;
  }
  const int p = L.player;
  if (MenuKeyGuide_TakeInput(p, L.save ? GUIDE_SAVE : GUIDE_LOAD)) return;
  // The busy dialog may still be closing when the list appears; the pad is ignored until it is
  // gone.
  if (DF_MDIALOG_IsPlay()) return;
  if (pressed(p, MPAD_CIRCLE)) {
    voice(SND_BACK);
    voice(SND_CLOSE);
    list_close(l);
    return;
  }
  if (L.count > 0 && pressed(p, MPAD_CROSS)) {
    voice(SND_DECIDE);
    // The step, started and done are cleared for each run, because an earlier question may have
    // been declined and left the step at its last value.
    L.step = 0;
    L.started = 0;
    L.done = 0;
    L.frame = 0;
    l->play = __PlayMcEmbSystemMachine;
    return;
  }
  // With fewer than two panels there is nowhere to move.
  if (L.count < 2) return;
  int dir = -1;
  if (repeat(p, MPAD_LEFT)) dir = MSYS_DIR_LEFT;
  else if (repeat(p, MPAD_RIGHT)) dir = MSYS_DIR_RIGHT;
  else if (repeat(p, MPAD_UP)) dir = MSYS_DIR_UP;
  else if (repeat(p, MPAD_DOWN)) dir = MSYS_DIR_DOWN;
  if (dir < 0) return;
  const int next = msys_emb_grid_move(L.count, L.cursor, dir);
  // A wrap inside a single row or column can land on the same panel; then there is no sound and no
  // redraw of the cursor.
  if (next == L.cursor) return;
  voice(SND_MOVE);
  panel_cursor(panel_at(L, L.cursor), 0);
  L.cursor = int8_t(next);
  panel_cursor(panel_at(L, L.cursor), 1);
}

// The save and load machines, one step a frame.
void __PlayMcEmbSystemMachine(stMobj* l) {
  stMcEmbSystem& L = *elst(l);
  // Checked ahead of the steps, so a card pulled at any point, or a process result already at -1,
  // goes to machine_pulled.
  if (card_gone(L.port)) {
    machine_pulled(l);
    return;
  }
  stMobj* p = panel_at(L, L.cursor);
  stMcEmbPanel* P = p ? epnl(p) : nullptr;
  const bool empty = !P || P->kind == MSYS_PANEL_EMPTY;
  McfCardSt* card = L.card;
  switch (L.step) {
    case 0:
      // Only a new file needs free room on the card; overwriting an existing one skips this test.
      if (L.save && empty && card && card->free < MSYS_EMBLEM_ROOM) {
        message(MSG_NO_ROOM);
        L.step = 1;
      } else if (!L.save && P && P->kind == MSYS_PANEL_DAMAGED) {
        message(MSG_DAMAGED);
        L.step = 1;
      } else {
        question(L.save ? (empty ? MSG_NEW_SAVE : MSG_OVERWRITE) : MSG_LOAD_ASK);
        L.step = 3;
      }
      return;
    case 1:
      if (dialog_closed()) to_list(l);
      return;
    case 3: {
      const int r = DF_MDIALOG_Sync();
      if (!(r & MDLG_CLOSED)) return;
      // Only the exact first answer goes on. Closing the dialog in another way returns to the list
      // with nothing written or read.
      if (r == MDLG_FIRST) L.step = 4;
      else to_list(l);
      return;
    }
    case 4: {
      int r = -1;
      if (card && L.save) {
        card->data = EmblemTM2[L.player];
        // A slot of -1 asks for a new file; otherwise the save goes to the slot of the chosen
        // panel.
        r = Rk2_Mcf_Save(L.port + 1, empty || P->slot < 0 ? -1 : P->slot);
      } else if (card && P && P->slot >= 0) {
        // The load goes into a buffer of its own, kept for a second try, and reaches the player's
        // emblem only in step 61. A load that fails therefore leaves the player's emblem as it
        // was.
        if (!L.image) L.image = static_cast<uint8_t*>(DF_MMM_Alloc(0, EMBLEM_IMAGE_BYTES));
        if (L.image) {
          std::memset(L.image.get(), 0, EMBLEM_IMAGE_BYTES);
          card->data = L.image.get();
          r = Rk2_Mcf_Load(L.port + 1, P->slot);
        }
      }
      // Also reached when there is no card record, no usable slot or no memory, since r starts at
      // -1.
      if (r < 0) {
        L.step = 90;
        return;
      }
      L.started = 1;
      L.opFrame = 0;
      busy(L.save ? MSG_SAVING : MSG_LOADING);
      L.step = 5;
      return;
    }
    case 5:
      ++L.opFrame;
      if (Mcf_Proc_Ret == 0 || CheckMCardProc()) return;
      L.step = 6;
      return;
    case 6:
      // opFrame has been counting since step 5, so the busy message lasts at least BUSY_FRAMES in
      // all, even when the card is quick; a slower card adds no further wait.
      if (++L.opFrame < BUSY_FRAMES || !dialog_stable()) return;
      DF_MDIALOG_Close();
      L.step = 61;
      return;
    case 61:
      if (DF_MDIALOG_IsPlay()) return;
      if (L.save) {
        done_message(MSG_SAVED);
        // The chosen panel now shows what was just written to the card.
        __EMBDATA_SetEmb(MSYS_EMB_OWN + L.player, p);
      } else {
        done_message(MSG_LOADED);
        std::memcpy(EmblemTM2[L.player], L.image.get(), EMBLEM_IMAGE_BYTES);
      }
      // From here on a card taken out is no longer a failure: machine_pulled closes the list
      // without an error message.
      L.done = 1;
      L.frame = 0;
      L.step = 7;
      return;
    case 7:
      // The result message stays up for BUSY_FRAMES before step 8 starts to read the pad.
      if (++L.frame >= BUSY_FRAMES) L.step = 8;
      return;
    case 8:
      if (closed_by_pad(L)) finish_machine(l);
      return;
    case 90:
      if (dialog_stable()) DF_MDIALOG_Close();
      if (DF_MDIALOG_IsPlay()) return;
      message(L.save ? MSG_SAVE_FAILED : MSG_LOAD_FAILED);
      L.step = 91;
      return;
    case 91:
      if (!closed_by_pad(L)) return;
      // After a failure the card information is fetched again before the list closes; the machine
      // does not go back to the panels.
      Rk2_Mcf_GetMcInfo();
      Rk2_Mcf_Proc(0);
      finish_machine(l);
      return;
    default:
      return;
  }
}

void __PlayMcEmbSystemFadeOut(stMobj* l) {
  stMcEmbSystem& L = *elst(l);
  if (++L.frame < MOVE_FRAMES) return;
  for (auto& p : L.panel) {
    __EMBDATA_Delete(p);
    p = nullptr;
  }
  delete_obj(L.portName);
  // The load buffer lives as long as the list and is freed here, after the fade.
  if (uint8_t* b = L.image) DF_MMM_Free(0, b);
  L.image = nullptr;
  // The card record came from the caller and outlives the list. Its data pointer may still point
  // at the buffer just freed, so it is cleared.
  if (McfCardSt* c = L.card) c->data = nullptr;
  DF_MOBJ_Finish(l);
}
