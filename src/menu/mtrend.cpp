// Trend pages: the record's statistics on three pages of menu-font rows. The record is saved
// game data, so every value it gives is formatted into a bounded buffer and nothing is indexed
// with it.
#include "src/menu/mtrend.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mgen_tab.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "src/menu/mpart.h"
#include "src/menu/mstr.h"
#include "src/rk/combat.h"

// Paints statistics pages from one shared manager state that points at a record owned elsewhere.
// Creating the page object also creates a drawer child and configures the manager; the drawer's
// draw callback then paints the current page, reads the pad and refreshes the arrows, but only
// while the items are faded in. Closing hides the items at once, waits a few frames and then
// removes the drawer. Since the state is shared, configuring it for one page object replaces the
// record and page of any other.
stTrendMng s_stTrendMng;
// Maps a weapon slot of the record to an index into the mech's partNo, so slot 0 takes its part
// from partNo[16]. The order must match the record's slots.
const uint8_t s_mtrend_part_tab[MTREND_WEAPONS] = {16, 17, 18, 19, 14, 15, 10, 2, 12};
// All text of these pages goes out through this pointer, so replacing it redirects every row.
MTrendTextDraw* g_mtrendTextDraw = DF_MFONT_Draw;

namespace {

constexpr int WAIT_FRAMES = 7;
constexpr int SE_MOVE = 1001;
constexpr int HELP_TRAINING = 900112, HELP_ARENA = 900119;
constexpr int TITLE_X = 48, TITLE_Y = 104, ROW_Y = 124, ROW_STEP = 20, NAME_X = 54;
constexpr int VALUE_ATTR = 3, TITLE_ATTR = 1, NAME_ATTR = 7;
constexpr uint32_t ROW_FLAGS = 0x401;
constexpr int PAGE1_TITLE = 900210, PAGE1_UNIT = 900211, PAGE1_UNIT_KIND1 = 900212, PAGE1_COUNT = 900213;
constexpr int PAGE2_TITLE = 900220, PAGE2_ROWS = 900221, PAGE2_COUNT = 900222, PAGE2_MORE = 900226;
constexpr int PAGE2_MORE_Y = 224;
constexpr int PAGE3_TITLE = 900240, PAGE3_RATIO = 900242, PAGE3_ROWS = 900249;
constexpr int TIME_WORD = 9, COUNT_WORD = 14, PAGE3_WORD = 22;
constexpr char TIME_TAG[] = "<TIME>";

stMTrainingTrend* trend_of(stMobj* o) { return o->as<stMTrainingTrend>(); }

const stMPad& pad() { return MPad[MPadUser & 1]; }
// One bit per button, eight to a byte: button 10 is bit 2 of byte 1.
bool repeat(int button) { return pad().repeat[button / 8] & (1u << (button % 8)); }

// A missing string becomes an empty one, so callers can draw, compare or format the result without
// a null test.
const char* name_text(int id) {
  const char* s = DF_MSTR_GetName(MenuMng.language, 0, uint32_t(id));
  return s ? s : "";
}
const char* info_text(int id) {
  const char* s = DF_MSTR_GetInfo(MenuMng.language, 0, uint32_t(id));
  return s ? s : "";
}

// ---- the record ----
int32_t word(int n) {
  int32_t v = 0;
  std::memcpy(&v, s_stTrendMng.record.get() + 4 * n, 4);
  return v;
}
float float_word(int n) {
  float v = 0;
  std::memcpy(&v, s_stTrendMng.record.get() + 4 * n, 4);
  return v;
}
// Hands out a copy; a change reaches the record only when it is copied back, as
// MTrendMng_SetConfig does.
stMTrendWeapon weapon(int slot) {
  stMTrendWeapon w;
  std::memcpy(&w, s_stTrendMng.record.get() + MTREND_WEAPON_OFFSET + sizeof w * slot, sizeof w);
  return w;
}

// A float truncated toward zero; saved data may hold any bits, so out-of-range values saturate
// and NaN gives 0.
int32_t trunc_int(float v) {
  if (std::isnan(v)) return 0;
  // The limit is 2 to the power 31 because INT32_MAX has no exact float; converting a float
  // outside the int range would be undefined.
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

// The part name of a weapon slot, empty when it has none (or the identifier is no part).
void part_name(const stMTrendWeapon& w, char* out) {
  out[0] = '\0';
  DF_MPART_ID2Name(w.partId, out);
}
// Drawn texts must lie in game memory: the part name is kept here.
char g_part_name[32];
// Also fills the name buffer, which the caller draws next. A slot whose part has no name is
// skipped like an empty one.
bool shown(const stMTrendWeapon& w, char* name) {
  if (w.type == MTREND_WEAPON_EMPTY) return false;
  part_name(w, name);
  return name[0] != '\0';
}

// ---- drawing ----
void style(stMFontAttr* f, int attr, uint32_t flags, uint8_t r, uint8_t g, uint8_t b) {
  f->flags = flags;
  DF_MFONT_SetFontAttr(f, attr);
  f->r = r;
  f->g = g;
  f->b = b;
  f->a = 128;
}
void value_style(stMFontAttr* f) { style(f, VALUE_ATTR, ROW_FLAGS, 128, 128, 128); }

// The same font record serves every text on the page, so the draw function must have finished with
// it and its text when it returns.
void put(stMFontAttr* f, int x, int y, const char* text) {
  f->x = int16_t(x);
  f->y = int16_t(y);
  f->text = text;
  g_mtrendTextDraw(f, 0);
}
// Here x is the right edge: a text 30 wide at 285 starts at 255, and a following put at 285
// continues right behind it. The width depends on attr and flags, so the style must be set first.
void put_right(stMFontAttr* f, int x, int y, const char* text) {
  put(f, x - DF_MFONT_GetStringWSize(text, f->attr, f->flags), y, text);
}
// Formatted texts live in the record's own text area.
template <class... A>
const char* format(stMFontAttr* f, const char* fmt, A... args) {
  std::snprintf(f->textArea, sizeof f->textArea, fmt, args...);
  return f->textArea;
}
const char* time_text(stMFontAttr* f, int32_t frames) {
  __MTrendMng_OutputDataForTime(f->textArea, sizeof f->textArea, frames);
  return f->textArea;
}

void title(stMFontAttr* f, int id) {
  style(f, TITLE_ATTR, 0, 222, 165, 97);
  put(f, TITLE_X, TITLE_Y, name_text(id));
}
void row_name(stMFontAttr* f, int y, const char* name) {
  style(f, NAME_ATTR, ROW_FLAGS, 128, 128, 128);
  put(f, NAME_X, y, name);
  value_style(f);
}

// A value right-aligned at 285 with its row's info text behind it, unless that is the time tag.
void value_and_info(stMFontAttr* f, int y, const char* value, const char* info) {
  put_right(f, 285, y, value);
  if (std::strcmp(info, TIME_TAG) != 0) put(f, 285, y, info);
}

// Fills the page slots that have no content, so the table holds no null entry.
void empty_page(stMFontAttr*) {}

}  // namespace

// ---- the statistics page object ----

stMobj* MTrainingTrend_NewSystem(stMobj* parent, int kind) {
  // Kinds 1 and 3 show the current record and kind 2 the one for the given level; any other kind
  // leaves the manager as it was last configured. Returns null if either object cannot be had.
  stMobj* o = DF_MOBJ_GetNewObject(parent);
  if (!o) return nullptr;
  std::memset(o->work, 0, sizeof o->work);
  stMTrainingTrend* t = trend_of(o);
  t->kind = uint8_t(kind);
  o->kind = MOBJ_SCREEN;
  o->state = MOBJ_FADE_IN;
  t->tabInfo = MUnitMng_GetUnit(7);
  stMobj* d = DF_MOBJ_GetNewObject(o);
  if (!d) {
    // Without its drawer the page could never show or close: it goes again at once.
    MobjRequestDelete(o);
    return nullptr;
  }
  d->kind = MOBJ_SCREEN;
  *d->as<gptr<stMobj>>() = o;
  d->draw = __MTrainingTrend_DrawTrend;
  t->drawObj = d;
  // The training selection belongs to the training screens, which this system does not carry.
  const int course = 0, stage = 0, level = 0;
  if (kind == 1 || kind == 3) {
    MTrendMng_SetConfig(course, stage, level, GetTrainingTrend(), 1);
  } else if (kind == 2) {
    MTrendMng_SetConfig(course, stage, level, GetTrainingTrendLv(course, stage, level), 2);
  }
  o->play = __MTrainingTrend_Play;
  o->draw = __MTrainingTrend_Draw;
  o->packet = __MTrainingTrend_Pkt;
  t->phase = MTREND_RUNNING;
  return o;
}

// The counter serves both waits: the fade in turns stable on the 7th call, and after
// MTrainingTrend_InitPhaseCancel has zeroed it the 7th closing call finishes the object.
void __MTrainingTrend_Play(stMobj* o) {
  stMTrainingTrend* t = trend_of(o);
  if (t->phase == MTREND_RUNNING) {
    if (o->state == MOBJ_FADE_IN && ++o->counter >= WAIT_FRAMES) o->state = MOBJ_STABLE;
  } else if (t->phase == MTREND_CLOSING) {
    if (++o->counter < WAIT_FRAMES) return;
    // The drawer holds a pointer back to this object, so it is removed before the object reports
    // itself finished.
    if (stMobj* d = t->drawObj) MobjRequestDelete(d);
    t->drawObj = nullptr;
    o->state = MOBJ_FINISHED;
    o->play = nullptr;
    o->draw = nullptr;
    o->packet = nullptr;
  }
}

void __MTrainingTrend_Draw(stMobj*) {}
void __MTrainingTrend_Pkt(stMobj*) {}

void __MTrainingTrend_DrawTrend(stMobj* d) {
  stMobj* o = *d->as<gptr<stMobj>>();
  if (!o) return;
  stMTrainingTrend* t = trend_of(o);
  // Input is handled inside this call, so the page test below it sees a page turn in the same
  // frame.
  if (t->itemState == MTREND_ITEM_SHOWN) MTrendMng_Play();
  if (MTrendMng_IsChangePage()) MUnitTabInfo_SetArrowState(t->tabInfo, MTrendMng_GetArrowState());
}

void MTrainingTrend_FadeInItem(stMobj* o) {
  if (!o) return;
  stMTrainingTrend* t = trend_of(o);
  t->itemState = MTREND_ITEM_SHOWN;
  // Set by hand because the opening page does not count as a change, so the drawer would not set
  // the arrows for it.
  MUnitTabInfo_SetArrowState(t->tabInfo, MTrendMng_GetArrowState());
  DF_M1HELP_ChangeString(info_text(t->kind == 1 || t->kind == 2 ? HELP_TRAINING : HELP_ARENA));
}

void MTrainingTrend_FadeOutItem(stMobj* o) {
  if (o) trend_of(o)->itemState = MTREND_ITEM_HIDDEN;
}

void MTrainingTrend_InitPhaseCancel(stMobj* o) {
  if (!o) return;
  stMTrainingTrend* t = trend_of(o);
  // Hiding the items stops painting and pad input at once, while the object itself lives on until
  // the closing wait is over.
  t->phase = MTREND_CLOSING;
  t->itemState = MTREND_ITEM_HIDDEN;
  o->counter = 0;
}

// ---- the page manager ----

void MTrendMng_SetConfig(int course, int stage, int level, void* record, int kind) {
  stTrendMng& m = s_stTrendMng;
  m.course = uint8_t(course);
  m.stage = uint8_t(stage);
  m.level = uint8_t(level);
  m.record = static_cast<uint8_t*>(record);
  m.kind = uint8_t(kind);
  m.page = 0;
  // Equal to page, so that MTrendMng_IsChangePage stays quiet until the user moves.
  m.reportedPage = 0;
  m.lastPage = MTREND_LAST_PAGE;
  // The current record names the weapons by slot; the pages show the parts the first menu mech
  // carries there.
  const stMenuRK* mech = M_RKp[0].get();
  if (kind != 1 || !record || !mech) return;
  for (int i = 0; i < MTREND_WEAPONS; ++i) {
    stMTrendWeapon w = weapon(i);
    if (w.type == MTREND_WEAPON_EMPTY) continue;
    w.partId = uint16_t(mech->partNo[s_mtrend_part_tab[i]]);
    std::memcpy(m.record.get() + MTREND_WEAPON_OFFSET + sizeof w * i, &w, sizeof w);
  }
}

// Paints first and reads the pad afterwards, so a new page appears on the next call. Without a
// record nothing is painted, but the page can still be turned.
void MTrendMng_Play() {
  using Painter = void(stMFontAttr*);
  static Painter* const apDrawPageFuncTable[MTREND_PAGE_SLOTS] = {__MTrendMng_Page1, __MTrendMng_Page2,
                                                                  __MTrendMng_Page3, empty_page, empty_page};
  static stMFontAttr font;
  stTrendMng& m = s_stTrendMng;
  std::memset(&font, 0, sizeof font);
  font.x = TITLE_X;
  font.y = TITLE_Y;
  value_style(&font);
  // The page is checked against the table size here because it is used directly as an index.
  if (m.record && m.page >= 0 && m.page < MTREND_PAGE_SLOTS) apDrawPageFuncTable[m.page](&font);
  if (MenuKeyGuide_IsShown()) return;
  if (repeat(MPAD_DOWN) && m.page < m.lastPage) {
    ++m.page;
    g_menuSnd.voice_call(SE_MOVE, 127);
  }
  // Tested after down, not instead of it: with both pressed on page 0 the page goes to 1 and back
  // to 0, with two sounds.
  if (repeat(MPAD_UP) && m.page > 0) {
    --m.page;
    g_menuSnd.voice_call(SE_MOVE, 127);
  }
}

// Reports each change once: asking also marks the current page as reported, so a second caller in
// the same frame would get 0.
int MTrendMng_IsChangePage() {
  stTrendMng& m = s_stTrendMng;
  if (m.page == m.reportedPage) return 0;
  m.reportedPage = m.page;
  return 1;
}

// The value combines 1 and 2: page 0 gives 2, page 1 gives both as 3, later pages give 1.
int MTrendMng_GetArrowState() {
  switch (s_stTrendMng.page) {
    case 0:
      return 2;
    case 1:
      return 3;
    default:
      return 1;
  }
}

// Counts 60 frames to a second. For f = 3750, minutes is 1, seconds is 62 - 60 = 2, and the 30
// frames left give 49.99, cut to 49: "01:02:49". With 59 frames left the last field is 98, so it
// never needs a third digit.
void __MTrendMng_OutputDataForTime(char* text, size_t size, int32_t f) {
  const int32_t minutes = f / 3600;
  const int32_t seconds = f / 60 - minutes * 60;
  const int32_t hundredths = int32_t(double(f % 60) * 1.6666666);
  std::snprintf(text, size, "%02d:%02d:%02d", minutes, seconds, hundredths);
}

// Weapons: shots of each fitted weapon over its count.
void __MTrendMng_Page1(stMFontAttr* f) {
  title(f, PAGE1_TITLE);
  int y = ROW_Y;
  for (int i = 0; i < MTREND_WEAPONS; ++i) {
    const stMTrendWeapon w = weapon(i);
    if (!shown(w, g_part_name)) continue;
    row_name(f, y, g_part_name);
    // countA ends at 237 with its unit and a slash behind it, and countB ends at 285. Each text is
    // drawn before the shared area is formatted again.
    put_right(f, 237, y, format(f, "%d", int(w.countA)));
    put(f, 237, y, format(f, "%s/", info_text(w.type == 1 ? PAGE1_UNIT_KIND1 : PAGE1_UNIT)));
    put_right(f, 285, y, format(f, "%d", int(w.countB)));
    put(f, 285, y, info_text(PAGE1_COUNT));
    // Advances only for weapons that are shown, so skipped slots leave no gap.
    y += ROW_STEP;
  }
}

// Times and counts.
void __MTrendMng_Page2(stMFontAttr* f) {
  title(f, PAGE2_TITLE);
  int y = ROW_Y;
  // Times and counts lie in two runs of five words: row r = 2 pairs word 11 with word 16. The rows
  // end at y 204, just above the second block at 224.
  for (int r = 0; r < 5; ++r, y += ROW_STEP) {
    row_name(f, y, name_text(PAGE2_ROWS + r));
    put_right(f, 250, y, time_text(f, word(TIME_WORD + r)));
    put(f, 250, y, "/");
    put_right(f, 285, y, format(f, "%d", word(COUNT_WORD + r)));
    put(f, 285, y, info_text(PAGE2_COUNT));
  }
  y = PAGE2_MORE_Y;
  for (int r = 0; r < 4; ++r, y += ROW_STEP) {
    const int id = PAGE2_MORE + r;
    row_name(f, y, name_text(id));
    // These rows do not follow the record's order: words 7 and 6 are times, words 8 and 19 are
    // floats cut to whole numbers.
    const char* value = r == 0   ? time_text(f, word(7))
                        : r == 1 ? time_text(f, word(6))
                        : r == 2 ? format(f, "%d", trunc_int(float_word(8)))
                                 : format(f, "%d", trunc_int(float_word(19)));
    value_and_info(f, y, value, info_text(id));
  }
}

// Ratios of each weapon, then five further values.
void __MTrendMng_Page3(stMFontAttr* f) {
  title(f, PAGE3_TITLE);
  int y = ROW_Y;
  for (int i = 0; i < MTREND_WEAPONS; ++i) {
    const stMTrendWeapon w = weapon(i);
    if (!shown(w, g_part_name)) continue;
    row_name(f, y, g_part_name);
    // A zero divisor gives 0 instead of a division; other odd results, such as NaN, are caught by
    // trunc_int. For example 50 over 4 shows 12.
    const int32_t ratio = w.divisor == 0.0f ? 0 : trunc_int(w.sum / w.divisor);
    put_right(f, 285, y, format(f, "%d", ratio));
    put(f, 285, y, info_text(PAGE3_RATIO));
    y += ROW_STEP;
  }
  // Continues below the last weapon shown, so the start depends on how many there were: three
  // weapons put the first of these rows at y 184.
  for (int r = 0; r < 5; ++r, y += ROW_STEP) {
    const int id = PAGE3_ROWS + r;
    row_name(f, y, name_text(id));
    const char* info = info_text(id);
    const int32_t v = word(PAGE3_WORD + r);
    // The string table decides the format: a row whose info text is the time tag is shown as a
    // time and the tag itself is not drawn; any other row is a plain number with its info text.
    value_and_info(f, y, std::strcmp(info, TIME_TAG) == 0 ? time_text(f, v) : format(f, "%d", v), info);
  }
}
