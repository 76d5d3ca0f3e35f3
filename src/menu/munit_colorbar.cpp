// The training category colour bar: two bars tinted by the category's colour and a caption.
#include "src/menu/munit.h"

#include "src/menu/mdraw.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/munit_rows.h"
#include "src/menu/unitsprite.h"

// Tints two bar sprites with a colour from a small table and slides them together with a caption.
// ChangeCursor picks the colour and the caption text; draw_bar, installed as the bars' draw
// callback, applies the colour when drawing. The fade calls store a slide code, which play first
// turns from a start into a running movement and then advances through run. The caption is held
// back until an entrance has finished.
const uint8_t mucb_tab[MUCB_COLOURS][3] = {{182, 69, 19},  {171, 154, 28}, {26, 128, 66},
                                           {12, 111, 131}, {136, 12, 163}, {48, 51, 159}};

stMobjManager munit_colorbar_mng[] = {
    {"colorbar_mono", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"colorbar_grad", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string_training", nullptr, 0, MMNG_STRING, {}, 0, 900020, 0, colour(MMNG_STRING), {}, 0, {}},
};

// Packs red in the lowest byte and a fixed alpha of 0x80 in the top one: entry 0, (182, 69, 19),
// becomes 0x801345B6. An index outside the table falls back to entry 0.
uint32_t MUnitColorbar_Colour(int n) {
  if (n < 0 || n >= MUCB_COLOURS) n = 0;
  return uint32_t(mucb_tab[n][0]) | uint32_t(mucb_tab[n][1]) << 8 | uint32_t(mucb_tab[n][2]) << 16 | 0x80u << 24;
}

namespace {
const MUnitDef k_def{munit_colorbar_mng, int(std::size(munit_colorbar_mng)), 3, 1091, 0};
constexpr int k_bars = 2, k_caption = 2;

// The bars draw their sprites from texture 1300 in the unit's colour (kept in the bar's tint
// word) on all four corners, with each sprite's own alpha.
void draw_bar(stMobj* bar) {
  // This function replaces the bar's own draw callback, so it must honour the drawn flag itself.
  if (!(bar->flags & MOBJ_DRAWN)) return;
  const stUnitSprite* us = bar->as<stUnitSprite>();
  for (int i = 0; i < us->count && i < UNITSPRITE_MAX; ++i) {
    stMobj* c = us->child[i];
    if (!c) continue;
    const stMobjSprite* s = c->as<stMobjSprite>();
    // Colour from the bar, alpha from the sprite, so a sprite's fade survives the tint: 0x801345B6
    // with a sprite colour of 0x40FFFFFF gives 0x401345B6.
    const uint32_t word = (us->multiply & 0x00FFFFFFu) | (s->colour & 0xFF000000u);
    const uint32_t colours[4] = {word, word, word, word};
    // A copy, so that adding the position does not build up in the sprite's own rectangle from
    // frame to frame.
    stMenuRect dst = s->rect;
    dst.x += us->pos.pos.x;
    dst.y += us->pos.pos.y;
    DF_MDRAW_DrawTexSprite4ColorsI(MUCB_TEXTURE, &dst, &s->uv, colours, s->drawFlags);
  }
}

void show_caption(stMobj* u) {
  if (stMobj* c = munit_item(u, k_def, k_caption)) {
    DF_MOBJ_SetDrawEnable(c, 1);
    DF_MOBJ_SetFadeIn(c);
  }
}

void fade_bars(stMobj* u, bool out) {
  // The manager calls below work on the table rows directly, so the unit's definition is bound
  // first. The range of two leaves the caption out.
  munit_bind(k_def);
  if (out) MOBJManager_FadeOut(munit_items(u), 0, k_bars, k_def.rows);
  else MOBJManager_FadeIn(munit_items(u), 0, k_bars, k_def.rows);
}

// One frame of a slide by distance; at its end the caption shows when asked and the items go
// home when asked.
void run(stMobj* u, MUnitHead* h, int distance, bool caption, bool home) {
  // Until munit_slide reports the end, nothing else happens; the closing steps run once, as the
  // rest code stops further calls.
  if (!munit_slide(u, k_def, &h->move, distance, MUNIT_SLIDE_FRAMES, 1)) return;
  if (home) munit_reset(u, k_def);
  if (caption) show_caption(u);
  h->slide = MUNIT_REST;
}

void play(stMobj* u) {
  MUnitHead* h = munit_head(u, k_def);
  // The starts, then the frame's step of the running movement.
  switch (h->slide) {
    case MUNIT_IN_RIGHT:
    case MUNIT_BAR_BACK:
      munit_reset(u, k_def);
      // Both ways in then slide by -MUNIT_SLIDE. MUNIT_IN_RIGHT therefore ends at home, while
      // MUNIT_BAR_BACK starts two slides out and ends one slide to the right of home.
      munit_move(u, k_def, h->slide == MUNIT_IN_RIGHT ? MUNIT_SLIDE : 2 * MUNIT_SLIDE, 0);
      break;
    case MUNIT_BAR_OUT:
      // Jumps one slide from the present position with no reset, and the movement adds another:
      // from home the bars end two slides out.
      munit_move(u, k_def, MUNIT_SLIDE, 0);
      break;
    case MUNIT_OUT_RIGHT:
    case MUNIT_SHIFT_LEFT:
    case MUNIT_SHIFT_RIGHT:
      break;
    case MUNIT_STOP_FILL:
      show_caption(u);
      h->slide = MUNIT_REST;
      return;
    default:
      // Lets the even running codes through to the second switch. An odd code with no case above,
      // or one past the last movement, is dropped to rest.
      if (h->slide % 2 == 1 || h->slide > MUNIT_SHIFT_RIGHT + 1) h->slide = MUNIT_REST;
      break;
  }
  // Start codes are odd and their running codes the next even number, so this fires once per
  // movement and the mover is not restarted midway.
  if (h->slide % 2 == 1) {
    MoveMng_Init(&h->move);
    ++h->slide;
  }
  switch (h->slide) {
    case MUNIT_IN_RIGHT + 1:
    case MUNIT_BAR_BACK + 1:
      run(u, h, -MUNIT_SLIDE, true, false);
      break;
    case MUNIT_OUT_RIGHT + 1:
      run(u, h, MUNIT_SLIDE, false, true);
      break;
    case MUNIT_BAR_OUT + 1:
    case MUNIT_SHIFT_RIGHT + 1:
      run(u, h, MUNIT_SLIDE, false, false);
      break;
    case MUNIT_SHIFT_LEFT + 1:
      run(u, h, -MUNIT_SLIDE, false, false);
      break;
    default:
      h->slide = MUNIT_REST;
      break;
  }
}
}  // namespace

stMobj* MUnitColorbar_NewSystem(stMobj* parent) {
  stMobj* u = munit_new(parent, k_def, play, 0);
  if (!u) return nullptr;
  for (int i = 0; i < k_bars; ++i)
    if (stMobj* bar = munit_item(u, k_def, i)) bar->draw = draw_bar;
  // Gives the bars a tint and the caption its text before the first frame is drawn.
  MUnitColorbar_ChangeCursor(u, 0);
  return u;
}
void MUnitColorbar_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  // These codes act on bars already on screen, so fading them in again would make them flicker out
  // and back.
  if (code == MUNIT_SHIFT_LEFT || code == MUNIT_SHIFT_RIGHT || code == MUNIT_STOP_FILL) return;
  // The caption is left out here; run shows it when the entrance ends.
  fade_bars(unit, false);
}
void MUnitColorbar_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  if (code == MUNIT_SHIFT_LEFT || code == MUNIT_SHIFT_RIGHT) return;
  // Unlike the way in, the caption fades together with the bars.
  munit_fade(unit, k_def, true);
}
void MUnitColorbar_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitColorbar_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
void MUnitColorbar_ChangeCursor(stMobj* unit, int n) {
  if (!unit) return;
  munit_head(unit, k_def)->cursor = int8_t(n);
  // Text and colour share the index: n = 2 asks for string 900022 and the colour (26, 128, 66). n
  // should stay within the colour table, as only the colour falls back to entry 0.
  if (stMobj* c = munit_item(unit, k_def, k_caption)) DF_MOBJ_SetStringID(c, 0, 900020 + n, 0);
  const uint32_t word = MUnitColorbar_Colour(n);
  for (int i = 0; i < k_bars; ++i)
    if (stMobj* bar = munit_item(unit, k_def, i)) UnitSprite_SetMultiply(bar, &word);
}
