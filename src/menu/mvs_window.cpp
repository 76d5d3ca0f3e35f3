// The situation window: stage picture, time limit, end rule and who plays on this console.
#include <cstdio>
#include <cstring>

#include "src/lib/layout.h"
#include "src/menu/m1help.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mvs.h"
#include "src/menu/windowex.h"

namespace {

constexpr uint16_t LAYOUT_WINDOW = 1035;
constexpr uint16_t LAYOUT_LABEL = 1034;
constexpr int STAGE_TEXTURE = 5000;
constexpr uint32_t CAPTION_COLOUR = 0x80C6C077u;
constexpr uint32_t PICTURE_COLOUR = 0x80808080u;
constexpr int TEXT_LABEL = 5;
const char* const k_captions[3] = {"SITUATION", "TIME LIMIT", "BREAK TARGET"};
const char* const k_rules[3] = {"ALL RK", "LEADER", "TEAM"};
const char* const k_players[4] = {"1P", "2P", "3P", "4P"};

// The last of three or more consoles when the players do not reach it.
bool watching() {
  // The last console is played on only when the players number at least (i + 1) * (split + 1) -
  // split. Three consoles with split on need 3 * 2 - 1 = 5, so four players leave the third one
  // watching.
  const int i = play_info.consoleIndex, split = play_info.split ? 1 : 0;
  return play_info.consoles >= 3 && i == play_info.consoles - 1 &&
         play_info.players < (i + 1) * (split + 1) - split;
}

// The second of two consoles when three play keeps one player even with split screen.
bool lone_third() { return play_info.consoleIndex == 1 && play_info.consoles == 2 && play_info.players == 3; }

// Non-leader consoles not yet confirmed are told to wait for the leader.
bool waits_for_leader() { return play_info.consoleIndex > 0 && !watching() && !play_info.setupConfirmed; }

// Text longer than MVSW_TEXT_BYTES is cut, and an entry without a buffer is skipped.
void write_text(StMvsSituation& r, int k, const char* text) {
  if (char* t = r.text[k]) std::snprintf(t, MVSW_TEXT_BYTES, "%s", text);
}

}  // namespace

// `out` must hold MVSW_TEXT_BYTES. `localPlayers` may be null; it is set before the watching test,
// so a watching console reports a count too.
void DF_MVS_SituationLabel(char* out, int* localPlayers) {
  const int i = play_info.consoleIndex;
  const bool split = play_info.split == 1;
  if (localPlayers) *localPlayers = split && !lone_third() ? 2 : 1;
  if (watching()) {
    std::snprintf(out, MVSW_TEXT_BYTES, "LIVE MONITOR");
    return;
  }
  // With split screen console 0 takes two players, so console 1 starts one further on: 1 + 1 = 2
  // gives "3P&4P". Without split its f stays 1 and gives "2P".
  const int f = i + (i > 0 && split ? 1 : 0);
  const char* first = f >= 0 && f < 4 ? k_players[f] : "";
  if (split && !lone_third() && f + 1 >= 0 && f + 1 < 4)
    std::snprintf(out, MVSW_TEXT_BYTES, "%s&%s", first, k_players[f + 1]);
  else
    std::snprintf(out, MVSW_TEXT_BYTES, "%s", first);
}

// May be called again for the same slot: the record and the objects it already holds are kept, the
// texts are rewritten from the form, and the whole window is faded in again.
void DF_MVS_SetSituationWindow(stMobj* owner, gptr<StMvsSituation>* slot) {
  if (!slot) return;
  if (!slot->get()) {
    // The record and its text buffers are carved as one block from the menu workspace, and
    // MenuWorkp moves past them. Putting MenuWorkp back to an earlier value therefore ends the
    // record's life as well.
    uint8_t* at = reinterpret_cast<uint8_t*>(DF_MFUNC_Aligned(reinterpret_cast<uintptr_t>(MenuWorkp.get()), 16));
    const int bytes = int(sizeof(StMvsSituation)) + MVSW_TEXTS * MVSW_TEXT_BYTES;
    std::memset(at, 0, size_t(bytes));
    MenuWorkp = at + bytes;
    StMvsSituation* r = reinterpret_cast<StMvsSituation*>(at);
    for (int k = 0; k < MVSW_TEXTS; ++k)
      r->text[k] = reinterpret_cast<char*>(at + sizeof(StMvsSituation) + k * MVSW_TEXT_BYTES);
    *slot = r;
  }
  StMvsSituation& r = *slot->get();
  const _LO_HEADER* frame = LAYOUT_GetLayoutData(LAYOUT_WINDOW);
  const _LO_HEADER* labels = LAYOUT_GetLayoutData(LAYOUT_LABEL);

  // Texts first: the string objects show the record's buffers.
  for (int k = 0; k < 3; ++k) write_text(r, k, k_captions[k]);
  char time[MVSW_TEXT_BYTES];
  if (play_info.minutes == MVS_TIME_NO_LIMIT)
    std::snprintf(time, sizeof time, "NO LIMIT");
  else
    std::snprintf(time, sizeof time, "%02d:00", int(play_info.minutes));
  write_text(r, 3, time);
  // A teamMode of 3 or more shows an empty text instead of reading past k_rules.
  write_text(r, 4, play_info.teamMode < 3 ? k_rules[play_info.teamMode] : "");
  char label[MVSW_TEXT_BYTES];
  int local = 1;
  DF_MVS_SituationLabel(label, &local);
  write_text(r, TEXT_LABEL, label);
  // The count worked out for the label is also stored in the form, so opening the window changes
  // play_info.
  play_info.localPlayers = int8_t(local);

  if (!r.window.get()) r.window = WindowEx_NewFromLayout(owner, 0, frame, "parts01_0");
  // stageChoice is read only when the sprite is made; while the record keeps a picture, another
  // call leaves its texture as it is.
  if (!r.picture.get()) {
    const stMenuRect rect{88, 64, 464, 64}, uv{0, 0, 464, 64};
    r.picture = DF_MOBJ_QVNewSprite(owner, STAGE_TEXTURE + play_info.stageChoice, &rect, &uv, &PICTURE_COLOUR, 1, 0,
                                    0, 0);
  }
  // Strings below 3 are the captions and take their own colour. The player label is text 5 and is
  // made separately, because its place comes from the other layout.
  for (int k = 0; k < MVSW_STRINGS; ++k) {
    if (r.string[k].get()) continue;
    char name[24];
    std::snprintf(name, sizeof name, "parts20d_%d", k);
    r.string[k] = DF_MOBJ_NewStringDirectFromLayoutName(owner, r.text[k].get(), frame, name,
                                                        k < 3 ? &CAPTION_COLOUR : nullptr, 0, 0);
  }
  if (!r.label.get())
    r.label = DF_MOBJ_NewStringDirectFromLayoutName(owner, r.text[TEXT_LABEL].get(), labels, "player_0", nullptr, 0, 0);

  WindowEx_SetFadeIn(r.window);
  DF_MOBJ_SetFadeIn(r.picture);
  for (const gptr<stMobj>& s : r.string) DF_MOBJ_SetFadeIn(s);
  DF_MOBJ_SetFadeIn(r.label);
  if (waits_for_leader()) {
    DF_M1HELP_SetStringId(MVSW_HELP_UNCONFIRMED);
    DF_M1HELP_FadeIn();
  }
}

void DF_MVS_SetSituationWindowFadeOut(StMvsSituation* record) {
  if (!record) return;
  WindowEx_SetFadeOut(record->window);
  DF_MOBJ_SetFadeOut(record->picture);
  for (const gptr<stMobj>& s : record->string) DF_MOBJ_SetFadeOut(s);
  DF_MOBJ_SetFadeOut(record->label);
  if (waits_for_leader()) DF_M1HELP_FadeOut();
}

// Accepts a null or empty slot. The workspace is not handed back here; the slot becomes null, so
// the next DF_MVS_SetSituationWindow carves a new record.
void DF_MVS_DeleteSituationWindow(gptr<StMvsSituation>* slot) {
  if (!slot || !slot->get()) return;
  StMvsSituation& r = *slot->get();
  if (stMobj* w = r.window) {
    WindowEx_Delete(w);
    std::memset(static_cast<void*>(w), 0, sizeof(stMobj));
  }
  if (stMobj* p = r.picture) MobjRequestDelete(p);
  for (const gptr<stMobj>& s : r.string)
    if (stMobj* o = s) MobjRequestDelete(o);
  if (stMobj* l = r.label) MobjRequestDelete(l);
  r = StMvsSituation{};
  *slot = nullptr;
}
