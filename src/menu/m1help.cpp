// The one-line help bar: the band of layout 1001 with a string object on it, cross-faded when
// the text changes.
#include "src/menu/m1help.h"

#include <cstring>

#include "src/lib/layout.h"
#include "src/menu/menu.h"
#include "src/menu/menu_parts.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mstr.h"
#include "src/menu/unitsprite.h"

const char m1help_part_name[] = "1g_help";
gptr<stM1Help> M1HelpMngP;

namespace {

constexpr uint16_t k_layout = 1001;
constexpr int k_font = 6;
constexpr int k_textX = 28, k_textY = 411;
constexpr uint32_t k_colour = 0x809B917Du;  // (125, 145, 155, 128)

stM1Help* bar() { return M1HelpMngP.get(); }

// Asks for the object's deletion and forgets the handle at once, so a second call on the same
// field does nothing.
void drop(gptr<stMobj>& obj) {
  if (stMobj* o = obj) MobjRequestDelete(o);
  obj = nullptr;
}

void drop_band(stM1Help* h) {
  UnitSprite_Delete(h->band);
  h->band = nullptr;
}

// At most 66 bytes of text (null: empty).
void copy_text(char* dst, const char* text) {
  // The whole 72-byte buffer is cleared first because strncpy writes no terminator for a text of
  // 66 bytes or more; bytes 66 to 71 stay zero and end the string.
  std::memset(dst, 0, M1HELP_TEXT);
  if (text) std::strncpy(dst, text, M1HELP_TEXT_MAX);
}

stMobj* new_string(stM1Help* h) {
  return DF_MOBJ_NewStringDirect(h->band, h->text, k_font, k_textX, k_textY, &k_colour, 0, 0);
}

const char* info_text(int id) { return DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(id)); }

}  // namespace

void* DF_M1HELP_Init(void* area) {
  stM1Help* h = static_cast<stM1Help*>(area);
  std::memset(area, 0, M1HELP_AREA);
  M1HelpMngP = h;
  h->rect = {0, 406, 640, 28};
  // Late in the pool, so that the bar plays and draws after almost everything.
  stMobj* top = MenuObjTopp;
  h->parent = top ? DF_MOBJ_GetNewObject(top + M1HELP_PARENT_SLOT) : nullptr;
  h->state = M1HELP_IDLE;
  return static_cast<uint8_t*>(area) + M1HELP_AREA;
}

// Rebuilds band and string from whatever the text buffer holds, so the text has to be set
// beforehand. A repeated call during a running fade-in returns early and does not restart it.
void DF_M1HELP_FadeIn() {
  stM1Help* h = bar();
  if (!h || h->state == M1HELP_FADE_IN) return;
  drop(h->string);
  drop(h->prevString);
  drop_band(h);
  h->band = UnitSprite_New(h->parent, LAYOUT_GetLayoutData(k_layout), m1help_part_name);
  DF_MOBJ_SetDrawEnable(h->band, 1);
  // The string object hangs on the band, so the band has to exist first.
  h->string = new_string(h);
  UnitSprite_SetFadeIn(h->band);
  DF_MOBJ_SetFadeIn(h->string);
  h->state = M1HELP_FADE_IN;
}

void DF_M1HELP_FadeOut() {
  stM1Help* h = bar();
  if (!h || h->state == M1HELP_FADE_OUT) return;
  drop(h->prevString);
  UnitSprite_SetFadeOut(h->band);
  DF_MOBJ_SetFadeOut(h->string);
  h->state = M1HELP_FADE_OUT;
}

void DF_M1HELP_ChangeString(const char* text) {
  stM1Help* h = bar();
  if (!h) return;
  // There is room for one outgoing string: if the text changes again mid-fade, the older one goes
  // at once.
  drop(h->prevString);
  // The outgoing object keeps showing the old text from a copy while it fades.
  h->prevString = h->string;
  h->string = nullptr;
  // Must run before text is overwritten further down, or the outgoing line would be lost.
  copy_text(h->prevText, h->text);
  DF_MOBJ_SetStringDirect(h->prevString, h->prevText);
  DF_MOBJ_SetFadeOut(h->prevString);
  copy_text(h->text, text);
  h->string = new_string(h);
  DF_MOBJ_SetFadeIn(h->string);
  h->state = M1HELP_CHANGE;
}

void DF_M1HELP_ChangeStringId(int id) { DF_M1HELP_ChangeString(info_text(id)); }

// Swaps the text without a fade and leaves the state alone; a pending fade state is then judged by
// the new string object.
void DF_M1HELP_SetString(const char* text) {
  stM1Help* h = bar();
  if (!h) return;
  drop(h->string);
  drop(h->prevString);
  copy_text(h->text, text);
  h->string = new_string(h);
}

void DF_M1HELP_SetStringId(int id) { DF_M1HELP_SetString(info_text(id)); }

// Changes the buffer without building a string object; FadeIn builds its string from this buffer.
void DF_M1HELP_SetStringIdCopy(int id) {
  if (stM1Help* h = bar()) copy_text(h->text, info_text(id));
}

int DF_M1HELP_GetStat() { return bar() ? bar()->state : 0; }

// The string's state stands for the whole bar; the band is not asked. Without a string the state
// stays as it is.
void DF_M1HELP_Play() {
  stM1Help* h = bar();
  if (!h || !h->string) return;
  const uint8_t s = h->string.get()->state;
  if ((h->state == M1HELP_FADE_IN || h->state == M1HELP_CHANGE) && s == MOBJ_STABLE) h->state = M1HELP_IDLE;
  else if (h->state == M1HELP_FADE_OUT && s == MOBJ_FINISHED) h->state = M1HELP_DONE;
}

// The children are dropped before their parent. The record stays reachable afterwards, in the done
// state.
void DF_M1HELP_Finish() {
  stM1Help* h = bar();
  if (!h) return;
  drop_band(h);
  drop(h->string);
  drop(h->prevString);
  drop(h->parent);
  h->state = M1HELP_DONE;
}

void DF_M1HELP_SetWindow() {}

void m1help_reset() { M1HelpMngP = nullptr; }
