/*
 * Lays out and animates a right-aligned row of button hints, each made of tinted icons and a text.
 * A change request copies the current items to a second set, rebuilds the slots that differ and
 * computes where each one must end up. DF_MBGUIDE_Play then moves the items step by step, while
 * DF_MBGUIDE_Draw cross-fades the old set against the new one using the same counter. Both sets
 * and the counter live in MBGMng, and new requests are refused until the slide has ended.
 */
#include "src/menu/mbguide.h"

#include <cstring>

#include "src/menu/mdraw.h"
#include "src/menu/mdraw_gif.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mfunc.h"
#include "src/menu/mobj.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"

stMBGMng MBGMng;

namespace {

constexpr uint32_t TEX_ICONS = 1004;
constexpr int SCREEN_RIGHT = 640;

// One hint: its icon indices, of which at most two are drawn, and the string number of its text.
struct KindRow {
  int8_t kind, icons, icon[2];
  int32_t strId;
};
// Indexed directly by kind, so each row must stand at the position its first field names. Row 0 is
// the empty slot.
const KindRow s_kind_tbl[MBG_KINDS] = {
    {0, 0, {0, 0}, 0},        {1, 1, {6, 0}, 100021},   {2, 1, {5, 0}, 100022},   {3, 1, {7, 0}, 100023},
    {4, 2, {9, 11}, 100024},  {5, 2, {9, 11}, 100025},  {6, 2, {9, 11}, 100026},  {7, 1, {8, 0}, 100027},
    {8, 2, {10, 12}, 100028}, {9, 1, {11, 0}, 100029},  {10, 1, {9, 0}, 100030},  {11, 1, {6, 0}, 100031},
    {12, 1, {7, 0}, 100032},  {13, 1, {8, 0}, 100033},  {14, 2, {5, 6}, 100022},  {15, 1, {8, 0}, 100039},
    {16, 1, {14, 0}, 100042},
};

// Red goes in the lowest byte. Nothing is masked, so each part must be at most 255: (224, 91, 16,
// 80) gives 0x50105BE0.
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// Icon tints by icon index; icons keep their alpha while the labels fade.
uint32_t s_col_tbl(int index) {
  switch (index) {
    case 5: return rgba(224, 91, 16, 80);
    case 6: return rgba(16, 117, 226, 80);
    case 7: return rgba(0, 197, 71, 80);
    case 8: return rgba(193, 49, 168, 80);
    default: return rgba(128, 128, 128, 80);
  }
}
// Two corners, not a position and size: 59 - 23 = 36 and 175 - 161 = 14 match the sprite drawn.
// Each icon uses this same cell and differs only in tint.
const stMenuRect s_uv{23, 161, 59, 175};

void __DF_MBGUIDE_Change(int k) {
  stMBGMng& g = MBGMng;
  // A running slide is not interrupted; the request is dropped and req keeps the kinds of the
  // slide in progress.
  if (g.sliding == 1) return;
  // Only the last slot takes the kind; the others are emptied, and MBG_HIDE empties that one too.
  for (int i = 0; i < MBG_SLOTS; ++i) g.req[i] = int8_t(k == MBG_HIDE || i < MBG_SLOTS - 1 ? 0 : k);
  std::memcpy(g.prev, g.cur, sizeof g.cur);
  bool changed = false;
  for (int i = 0; i < MBG_SLOTS; ++i) {
    const int want = g.req[i];
    if (g.cur[i].kind == want) continue;
    changed = true;
    const KindRow& row = s_kind_tbl[want >= 0 && want < MBG_KINDS ? want : 0];
    MBGItem& it = g.cur[i];
    std::memset(&it, 0, sizeof it);
    it.kind = row.kind;
    it.icons = row.icons;
    it.icon[0] = row.icon[0];
    it.icon[1] = row.icon[1];
    it.strId = row.strId;
    // 36 pixels per icon, the text, and 16 for spacing. One icon with a 60 pixel text gives 112;
    // the sum must fit in 8 bits.
    it.width = uint8_t(row.kind == 0 ? 0
                                     : row.icons * 36 +
                                           DF_MFONT_GetStringWSize(DF_MSTR_GetName(MenuMng.language, 0, uint32_t(row.strId)), 0, 0) +
                                           16);
    // A replaced item fades out as a bare label.
    if (g.prev[i].kind != 0 && it.kind != 0) {
      g.prev[i].icons = 0;
      g.prev[i].icon[0] = g.prev[i].icon[1] = 0;
    }
  }
  if (!changed) {
    g.sliding = 0;
    return;
  }
  // Starting at 640 less all widths makes the row end at the right edge: a single item of width
  // 112 lands at 528.
  int x = SCREEN_RIGHT;
  for (const MBGItem& it : g.cur)
    if (it.kind != 0) x -= it.width;
  for (int i = 0; i < MBG_SLOTS; ++i) {
    MBGItem& c = g.cur[i];
    MBGItem& p = g.prev[i];
    if (c.kind != 0) {
      // An item in a slot that was in use starts from the old position; one in an empty slot
      // slides in from the right edge.
      c.startX = c.x = int16_t(p.kind != 0 ? p.x : SCREEN_RIGHT);
      c.targetX = int16_t(x);
    }
    // Old copies get their own position as target, so they fade out in place.
    p.startX = p.targetX = p.x;
    if (c.kind == p.kind) {
      p.state = MBG_KEPT_HIDDEN;
      c.state = MBG_KEPT;
    } else {
      c.state = MBG_APPEARING;
      p.state = MBG_DISAPPEARING;
    }
    x += c.kind != 0 ? c.width : 0;
  }
  g.counter = 0;
  g.sliding = 1;
}

void __DrawItem(const MBGItem& it, int alpha) {
  stMenuTexHead head;
  std::memset(&head, 0, sizeof head);
  MenuTex_StandbyTexture(TEX_ICONS, &head);
  // A kept item ignores the fade, so it does not dim while its neighbours change. The result
  // applies to the text only.
  const int a = it.state == MBG_KEPT_HIDDEN ? 0 : it.state == MBG_KEPT ? 128 : alpha;
  DF_MDRAW_KickReg(uint32_t(mdgif::R_ALPHA_1), 0, 0x48, 0);
  for (int i = 0; i < it.icons && i < 2; ++i) {
    const stMenuRect dst{it.x + 36 * i, 16, 36, 14};
    const uint32_t tint = s_col_tbl(it.icon[i]);
    DF_MDRAW_DrawTexSprite(&head, &dst, &s_uv, &tint, 0);
  }
  stMFontAttr f;
  std::memset(&f, 0, sizeof f);
  // The text begins 4 pixels after the icons: for x 528 and one icon, at 568.
  f.x = int16_t(it.x + 36 * it.icons + 4);
  f.y = 17;
  f.text = DF_MSTR_GetName(MenuMng.language, 0, uint32_t(it.strId));
  f.r = 114;
  f.g = 134;
  f.b = 141;
  f.a = uint8_t(a);
  DF_MFONT_SetFontAttr(&f, 0);
  DF_MFONT_Draw(&f, 0);
}

}  // namespace

void DF_MBGUIDE_Init() { std::memset(&MBGMng, 0, sizeof MBGMng); }

void DF_MBGUIDE_Show() { __DF_MBGUIDE_Change(16); }

void DF_MBGUIDE_Hide() { __DF_MBGUIDE_Change(MBG_HIDE); }

int DF_MBGUIDE_Change(...) { return 0; }

void DF_MBGUIDE_Play() {
  stMBGMng& g = MBGMng;
  if (!g.sliding) return;
  // Steps one to five interpolate with the counter at 1 to 5; the sixth sets the exact targets and
  // ends the slide.
  const int before = g.counter++;
  if (before >= MBG_FRAMES) {
    for (int i = 0; i < MBG_SLOTS; ++i) {
      g.prev[i].x = g.prev[i].targetX;
      g.prev[i].state = MBG_KEPT;
      g.cur[i].x = g.cur[i].targetX;
      g.cur[i].state = MBG_SETTLED;
    }
    g.sliding = 0;
    return;
  }
  for (MBGItem& p : g.prev)
    if (p.kind != 0 && p.state != MBG_KEPT_HIDDEN)
      p.x = int16_t(DF_MFUNC_CalcInterValue(p.startX, p.targetX, g.counter, MBG_FRAMES));
  for (MBGItem& c : g.cur)
    if (c.kind != 0) c.x = int16_t(DF_MFUNC_CalcInterValue(c.startX, c.targetX, g.counter, MBG_FRAMES));
}

void DF_MBGUIDE_Draw() {
  const stMBGMng& g = MBGMng;
  int a = 128, b = 0;
  if (g.sliding) {
    // The two strengths add up to 128. At counter 2 the new items get 2 * 128 / 5 = 51 and the old
    // ones 77.
    a = g.counter * 128 / MBG_FRAMES;
    b = 128 - a;
  }
  DF_MDRAW_KickReg(uint32_t(mdgif::R_TEST_1), 0, 0x30003, 0);
  // Once settled, b is 0 and the old set is skipped, though its items still hold their kinds.
  if (b != 0)
    for (const MBGItem& p : g.prev)
      if (p.kind != 0 && p.state != MBG_KEPT_HIDDEN) __DrawItem(p, b);
  for (const MBGItem& c : g.cur)
    if (c.kind != 0) __DrawItem(c, a);
}

// Waiting runs the remaining steps in a loop without drawing; the counter rises on each one, so
// the loop ends.
int DF_MBGUIDE_Sync(int wait) {
  if (!MBGMng.sliding) return 1;
  if (!wait) return 0;
  while (MBGMng.sliding) DF_MBGUIDE_Play();
  return 1;
}

// Reports the kinds last accepted, which are already the new ones while the slide is still
// running.
void DF_MBGUIDE_GetKind(int32_t kinds[MBG_SLOTS]) {
  for (int i = 0; i < MBG_SLOTS; ++i) kinds[i] = MBGMng.req[i];
}

// Stops at 0, so a surplus pop just returns 0. The visible slots are not touched.
int DF_MBGUIDE_Pop() {
  if (MBGMng.depth > 0) --MBGMng.depth;
  return MBGMng.depth;
}
