// The training programme window: rows of the programme, medals and the brief map. Its item
// fades, moves and brief-map drawing are not carried: a slide, a drawn graph, an attached movie
// window or a shown brief map reach those routines.
#include "src/menu/munit.h"

#include <cstring>
#include <initializer_list>

#include "src/lib/file.h"
#include "src/menu/menu.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/munit_rows.h"
#include "src/menu/unitsprite.h"
#include "src/rk/combat.h"

extern "C" {
// None of these routines returns. Whatever follows a call to one runs only when the condition
// guarding that call was false.
[[noreturn]] void __MUnitProgram_Move();
[[noreturn]] void __MUnitProgram_Reset();
[[noreturn]] void __MUnitProgram_DrawGraph();
[[noreturn]] void __MUnitProgram_FadeInItem();
[[noreturn]] void __MUnitProgram_FadeOutItem();
[[noreturn]] void __MUnitProgram_UpdateBriefmap();
[[noreturn]] void MovieWnd_Delete();
[[noreturn]] void MovieWnd_IsEnd();
}

stMobjManager munit_program_mng[] = {
    {"win_program", nullptr, 0, MMNG_WINDOW, {}, 0, 0, 0, colour(MMNG_WINDOW), {}, 0, {}},
    {"string_program%d", nullptr, 5, MMNG_STRING, {}, 0, 900280, 0, colour(MMNG_STRING), {}, 0, {}},
    {"medal_under", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"medal%d", nullptr, 3, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"map_under", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"map_over", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string_training_s%d", nullptr, 5, MMNG_STRING, {}, 0, 900280, 0, colour(MMNG_STRING), {}, 0, {}},
    {"passbox", nullptr, 0, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string_passcode", nullptr, 0, MMNG_STRING, {}, 0, 900280, 0, colour(MMNG_STRING), {}, 0, {}},
    {"string_pass%d", nullptr, 4, MMNG_STRING, {}, 0, 900280, 0, colour(MMNG_STRING), {}, 0, {}},
    {"string_change%d", nullptr, 4, MMNG_STRING, {}, 0, 900280, 0, colour(MMNG_STRING), {}, 0, {}},
    {"string_movie%d", nullptr, 2, MMNG_STRING, {}, 0, 900280, 0, colour(MMNG_STRING), {}, 0, {}},
};

namespace {
// The table's rows add up to 29 items. The window, five programme strings and the medal base come
// first, which puts the first medal at slot 7.
constexpr int k_items = 29, k_first_medal = 7, k_brief_file = 1000;
const MUnitDef k_def{munit_program_mng, int(std::size(munit_program_mng)), k_items, 1087, sizeof(MUnitProgramOwn)};

// Lies over the graph object's work area and holds the stage and mission last seen, so that a
// change can be noticed.
struct GraphWork {
  uint8_t stage, mission, redraw;
};

void graph_play(stMobj* g) {
  GraphWork* w = g->as<GraphWork>();
  // The comparison must come before the two copies below, or no change would ever be seen. The
  // flag is only raised here, not lowered.
  if (w->stage != MenuMng.trainingStage || w->mission != MenuMng.trainingMission) w->redraw = 1;
  w->stage = MenuMng.trainingStage;
  w->mission = MenuMng.trainingMission;
}
void graph_draw(stMobj*) { __MUnitProgram_DrawGraph(); }

int trend_level() {
  const uint8_t* r = static_cast<const uint8_t*>(
      GetTrainingTrendLv(MenuMng.trainingCourse, MenuMng.trainingStage, MenuMng.trainingMission));
  int32_t level = 0;
  // The level is four bytes at offset 16 of the record; copying them avoids an unaligned read.
  // With no record the level stays 0, which shows no medal.
  if (r) std::memcpy(&level, r + 16, 4);
  return level;
}

void show_medals(stMobj* u) {
  const int level = trend_level();
  for (int i = 0; i < 3; ++i) {
    stMobj* m = munit_item(u, k_def, k_first_medal + i);
    if (!m) continue;
    // Levels count against the slots: level 1 shows the third medal, level 2 the second and level
    // 3 the first. At most one is visible, and a level outside 1 to 3 hides all three.
    const bool on = level >= 1 && level <= 3 && i == 3 - level;
    DF_MOBJ_SetDrawEnable(m, on ? 1 : 0);
  }
}

// The order of the tests matters, since several end in calls that don't return. Medals are updated
// before the brief map test, and the last step is reached only at rest, with style 1 and a brief
// state other than 2.
void play(stMobj* u) {
  MUnitHead* h = munit_head(u, k_def);
  MUnitProgramOwn* o = munit_own<MUnitProgramOwn>(u, k_def);
  if (h->slide != MUNIT_REST) __MUnitProgram_Move();
  if (o->medals && h->style != 3) show_medals(u);
  if (o->movie && o->briefState == 1) MovieWnd_IsEnd();
  if (o->briefState == 2 || h->style != 1) __MUnitProgram_UpdateBriefmap();
  // State 3 waits for the owner to go: a null owner or one in state 0 ends the wait and leads to
  // state 4. With a movie attached, the delete call doesn't come back, so state 4 is reached only
  // without one.
  if (o->briefState == 3 && (!o->owner || o->owner->state == 0)) {
    if (o->movie) MovieWnd_Delete();
    o->briefState = 4;
  }
}
}  // namespace

MUnitProgramOwn* MUnitProgram_Own(stMobj* unit) { return munit_own<MUnitProgramOwn>(unit, k_def); }

stMobj* MUnitProgram_NewSystem(stMobj* parent, int style) {
  stMobj* u = munit_new(parent, k_def, play, style);
  if (!u) return nullptr;
  MUnitProgramOwn* o = munit_own<MUnitProgramOwn>(u, k_def);
  for (gptr<stMobj>& s : o->strings) {
    s = DF_MOBJ_NewString(u, 0, 900280, 0, 7, 0, 0, &munit_string_colour, 0, 0);
    // The strings start hidden, each created with the same placeholder id.
    DF_MOBJ_SetDrawEnable(s, 0);
  }
  // Made with its drawn bit clear: the graph's drawing is not carried.
  if (stMobj* g = DF_MOBJ_GetNewObject(u)) {
    // The graph object is optional: if none can be had, the unit is still returned without it.
    g->kind = MOBJ_SCREEN;
    g->play = graph_play;
    g->draw = graph_draw;
    g->packet = munit_empty;
    g->flags = uint8_t(g->flags & ~MOBJ_DRAWN);
    o->graph = g;
  }
  // The buffer takes the real size of file 1000. A size of zero or less skips the allocation, so
  // users of the buffer must allow for its absence.
  const int size = File_GetRealSize(k_brief_file);
  if (size > 0) o->buffer = static_cast<uint8_t*>(DF_MMM_Alloc(0, size));
  return u;
}
void MUnitProgram_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  // A code of MUNIT_REST is just stored; any other goes on to the item fade and does not return.
  if (code != MUNIT_REST) __MUnitProgram_FadeInItem();
}
void MUnitProgram_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  if (code != MUNIT_REST) __MUnitProgram_FadeOutItem();
}
void MUnitProgram_Cleanup(stMobj* unit) {
  if (!unit) return;
  // The unit's own data is still used after munit_cleanup, so the unit object has to outlive this
  // call. MUnitMng_Cleanup asks for its deletion only afterwards.
  MUnitProgramOwn* o = munit_own<MUnitProgramOwn>(unit, k_def);
  munit_cleanup(unit, k_def);
  if (o->movie) MovieWnd_Delete();
  // The list holds the addresses of the members, so the loop can null them as well as delete what
  // they point to; a second cleanup then finds nothing.
  for (gptr<stMobj>* p : {&o->graph, &o->strings[0], &o->strings[1], &o->strings[2], &o->strings[3], &o->strings[4],
                          &o->strings[5], &o->strings[6], &o->strings[7]}) {
    if (*p) MobjRequestDelete(*p);
    *p = nullptr;
  }
  // Freed with the same first argument, 0, that it was allocated with.
  if (o->buffer) DF_MMM_Free(0, o->buffer.get());
  o->buffer = nullptr;
}
int MUnitProgram_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }
