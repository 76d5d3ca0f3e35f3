// The top menu's training page: player 0's six training categories with their score totals,
// separator lines, and per category a bar of class marks, one per cleared mission by its level.
#include "src/menu/munit.h"

#include <cstdio>

#include "src/lib/layout.h"
#include "src/main/gamedata.h"
#include "src/menu/mdraw.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/munit_rows.h"
#include "src/menu/mtoprt.h"
#include "src/menu/unitsprite.h"
#include "src/rk/combat.h"

stMobjManager munit_top_training_mng[] = {
    {"string%d", nullptr, 18, MMNG_STRING, {}, 0, 0, 0, colour(MMNG_STRING), {}, 0, {}},
    {"class%d", nullptr, 4, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
};

namespace {
const MUnitDef k_def{munit_top_training_mng, int(std::size(munit_top_training_mng)), 22, 1110, 0};
// Strings: row r's caption at r, its value at 6 + r and its unit at 12 + r; class sprites 0-3 after.
constexpr int k_rows = TRAINING_COURSES, k_value = 6, k_unit = 12, k_class = 18, k_classes = 4;
constexpr int k_line = 0, k_marks = 1;  // the unit's drawing children
constexpr int k_fade_frames = 6, k_line_alpha = 32, k_mark_alpha = 64;
constexpr int k_mark_pitch = 11;
constexpr int k_bar_texture = 1303;

// A drawing child: its unit and its fade (count 0 to 6 frames, dir +1 in, -1 out).
struct Child {
  gptr<stMobj> unit;
  int32_t count;
  int32_t dir;
};
static_assert(sizeof(Child) <= MOBJ_WORK);

const StGameTableEntry (&results())[TRAINING_COURSES][TRAINING_STAGES] { return g_gamedata[0].table; }
bool row_shown(int r) { return results()[r][0].cleared != 0; }
long long row_total(int r) {
  long long sum = 0;
  for (const StGameTableEntry& e : results()[r]) sum += e.score;
  return sum;
}

void fill(stMobj* u) {
  for (int r = 0; r < k_rows; ++r) {
    if (stMobj* o = munit_item(u, k_def, r)) DF_MOBJ_SetStringID(o, 0, 900020 + r, 0);
    if (stMobj* o = munit_item(u, k_def, k_unit + r)) DF_MOBJ_SetStringID(o, 0, 900015, 0);
    char text[24];
    std::snprintf(text, sizeof text, "%lld", row_total(r));
    munit_set_text(u, k_def, k_value + r, text);
  }
}

// After a fade-in: rows without a cleared first stage go, values of 0 go with their unit, and the
// class sprites wait for the marks child.
void hide_unused(stMobj* u) {
  for (int r = 0; r < k_rows; ++r) {
    const bool shown = row_shown(r), valued = shown && row_total(r) != 0;
    if (!shown) DF_MOBJ_SetDrawEnable(munit_item(u, k_def, r), 0);
    if (!valued) {
      DF_MOBJ_SetDrawEnable(munit_item(u, k_def, k_value + r), 0);
      DF_MOBJ_SetDrawEnable(munit_item(u, k_def, k_unit + r), 0);
    }
  }
  for (int i = 0; i < k_classes; ++i) DF_MOBJ_SetDrawEnable(munit_item(u, k_def, k_class + i), 0);
}

int child_alpha(stMobj* c, int top) { return top * c->as<Child>()->count / k_fade_frames; }

void child_play(stMobj* c) {
  Child* ch = c->as<Child>();
  ch->count += ch->dir;
  if (ch->count < 0) ch->count = 0;
  if (ch->count > k_fade_frames) ch->count = k_fade_frames;
}

// Five separator lines that follow the slide.
void line_draw(stMobj* c) {
  stMobj* u = c->as<Child>()->unit;
  const int alpha = child_alpha(c, k_line_alpha);
  if (!u || alpha <= 0) return;
  const int dx = munit_head(u, k_def)->offset;
  const uint32_t colour = 68u | 78u << 8 | 78u << 16 | uint32_t(alpha) << 24;
  MDrawPrimVertex v[10];
  uint32_t colours[10];
  const int ys[5] = {106, 164, 222, 280, 338};
  for (int i = 0; i < 5; ++i) {
    v[2 * i] = {332 + dx, ys[i], 0, 0};
    v[2 * i + 1] = {619 + dx, ys[i], 0, 0};
    colours[2 * i] = colours[2 * i + 1] = colour;
  }
  DF_MDRAW_DrawPrim(1, 10, v, colours, 1.0f, 0);
}

bool layout_point(const char* pattern, int n, LoLayoutData* out) {
  char name[LO_NAME + 1];
  std::snprintf(name, sizeof name, pattern, n);
  return DF_LO_GetLayoutData(LAYOUT_GetLayoutData(k_def.layout), name, 0, out) != 0;
}

// The cleared missions of a category by trend level (levels outside 0-3 are not shown).
void count_levels(int category, int levels[4]) {
  for (int s = 0; s < TRAINING_STAGES; ++s) {
    const int cleared = results()[category][s].cleared;
    for (int m = 0; m < cleared && m < TRAINING_LEVELS; ++m) {
      const auto* t = static_cast<const StTrainingTrend*>(GetTrainingTrendLv(category, s, m));
      if (t->prize <= 3) ++levels[t->prize];
    }
  }
}

// Per shown category: the bar under its marks, then one class sprite per cleared mission, levels
// 1, 2, 3 and then 0, level L drawn with class sprite 3 - L.
void marks_draw(stMobj* c) {
  stMobj* u = c->as<Child>()->unit;
  const int alpha = child_alpha(c, k_mark_alpha);
  if (!u || alpha <= 0) return;
  const int dx = munit_head(u, k_def)->offset;
  const uint32_t tint = 0x00808080u | uint32_t(alpha) << 24;
  for (int category = 0; category < k_rows; ++category) {
    if (!row_shown(category)) continue;
    int levels[4] = {};
    count_levels(category, levels);
    const int n = levels[0] + levels[1] + levels[2] + levels[3];
    LoLayoutData bar{};
    if (n > 0 && layout_point("dummy_shadow%d", category, &bar)) {
      const int mid = k_mark_pitch * n - k_mark_pitch;
      const stMenuRect left{bar.x + dx, bar.y, 6, 4}, middle{bar.x + dx + 6, bar.y, mid, 4},
          right{bar.x + dx + 6 + mid, bar.y, 6, 4};
      const stMenuRect uvl{96, 0, 102, 4}, uvm{102, 0, 112, 4}, uvr{112, 0, 118, 4};
      DF_MDRAW_DrawTexSpriteI(k_bar_texture, &left, &uvl, &tint, 0);
      if (mid > 0) DF_MDRAW_DrawTexSpriteI(k_bar_texture, &middle, &uvm, &tint, 0);
      DF_MDRAW_DrawTexSpriteI(k_bar_texture, &right, &uvr, &tint, 0);
    }
    LoLayoutData first{};
    if (!layout_point("dummy_class%d", category, &first)) continue;
    int k = 0;
    for (int level : {1, 2, 3, 0})
      for (int i = 0; i < levels[level]; ++i, ++k) {
        const int sprite = 3 - level;
        stMobj* mark = munit_item(u, k_def, k_class + sprite);
        LoLayoutData home{};
        if (!mark || !layout_point("class%d", sprite, &home)) continue;
        const stMenuIVec2 p{first.x + k_mark_pitch * k + dx - home.x, first.y - home.y};
        UnitSprite_SetPosition(mark, &p);
        UnitSprite_SetMultiply(mark, &tint);
        DF_MOBJ_SetDrawEnable(mark, 1);
        UnitSprite_Draw(mark);
        DF_MOBJ_SetDrawEnable(mark, 0);
      }
  }
}

stMobj* new_child(stMobj* u, MobjFunc* draw) {
  stMobj* c = DF_MOBJ_GetNewObject(u);
  if (!c) return nullptr;
  c->kind = MOBJ_SCREEN;
  c->play = child_play;
  c->draw = draw;
  c->packet = munit_empty;
  *c->as<Child>() = Child{u, 0, 0};
  return c;
}

void fade_children(stMobj* u, int dir) {
  for (const gptr<stMobj>& c : munit_head(u, k_def)->child)
    if (c) c->as<Child>()->dir = dir;
}

void play(stMobj* u) { munit_play_slides(u, k_def, MUNIT_SLIDE); }
}  // namespace

stMobj* MUnitTopTraining_NewSystem(stMobj* parent) {
  stMobj* u = munit_new(parent, k_def, play, 0);
  if (!u) return nullptr;
  for (int r = 0; r < k_rows; ++r) munit_right_align(u, k_def, k_value + r);
  fill(u);
  MUnitHead* h = munit_head(u, k_def);
  h->child[k_line] = new_child(u, line_draw);
  h->child[k_marks] = new_child(u, marks_draw);
  return u;
}
void MUnitTopTraining_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  fill(unit);
  munit_fade(unit, k_def, false);
  hide_unused(unit);
  fade_children(unit, 1);
}
void MUnitTopTraining_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
  fade_children(unit, -1);
}
void MUnitTopTraining_Cleanup(stMobj* unit) { munit_cleanup(unit, k_def); }
int MUnitTopTraining_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
