// The opponent frame of the arena screens: the mech name, a comment typed by a briefing player
// (shown in mode 1) and, on the result page, the points and ranks before and after the battle.
#include "src/menu/munit.h"

#include <cstdio>

#include "src/menu/mbriefingplayer.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mstr.h"
#include "src/menu/munit_rank.h"
#include "src/menu/munit_rows.h"
#include "src/menu/unitsprite.h"

// Shows an opponent with six frames and seven strings from the layout table, eight extra strings
// for points and ranks, and a comment object that draws by itself. The style decides at fade-in
// which of these stay visible, and the mode switches between the name frame and the comment
// frames. The comment object reads that mode through a pointer back to the unit, and it has text
// to draw only once MUnitArenaFrame_SetData has made its player. Slide codes move nothing here:
// play ends them on its next call.
stMobjManager munit_arena_frame_mng[] = {
    {"waku%d", nullptr, 6, MMNG_UNIT, {}, 0, 0, 0, colour(MMNG_UNIT), {}, 0, {}},
    {"string%d", nullptr, 7, MMNG_STRING, {}, 0, 900280, 0, colour(MMNG_STRING), {}, 0, {}},
};

namespace {
constexpr int k_frames = 6, k_strings = 7, k_extras = 8;
constexpr int k_fade = 6;       // the comment's alpha steps
constexpr int k_alpha = 0x80;
constexpr int k_no_comment = 501000, k_comment = 500299;

struct Own {
  // Pairs of number and label: 0-1 old points, 2-3 new points, 4-5 old rank, 6-7 new rank.
  gptr<stMobj> extra[k_extras];
  int8_t mode;
};
// The comment child: the player it draws and the frame whose mode it follows.
struct Comment {
  gptr<stMenuBriefingPlayer> player;
  // The whole unit, not one of its frame sprites; comment_draw reads Own::mode through it.
  gptr<stMobj> frame;
  int8_t step;  // 0..k_fade
  int8_t dir;   // +1 fading in, -1 fading out
};

const MUnitDef k_def{munit_arena_frame_mng, int(std::size(munit_arena_frame_mng)), k_frames + k_strings, 1105,
                     sizeof(Own)};

stMobj* frame_item(stMobj* u, int n) { return munit_item(u, k_def, n); }
// Strings follow the frames in the item array, so string 2 is slot 8.
stMobj* string_item(stMobj* u, int n) { return munit_item(u, k_def, k_frames + n); }
Own* own(stMobj* u) { return munit_own<Own>(u, k_def); }
stMobj* comment_obj(stMobj* u) { return munit_head(u, k_def)->child[0]; }
Comment* comment(stMobj* u) {
  stMobj* c = comment_obj(u);
  return c ? reinterpret_cast<Comment*>(c->work) : nullptr;
}

// Strings and sprites have separate fade calls, so the kind picks the pair. Drawing is enabled
// before a fade in because hide may have switched it off.
void show(stMobj* o, bool on) {
  if (!o) return;
  if (o->kind == MOBJ_STRING) {
    if (on) DF_MOBJ_SetDrawEnable(o, 1), DF_MOBJ_SetFadeIn(o);
    else DF_MOBJ_SetFadeOut(o);
    return;
  }
  if (on) DF_MOBJ_SetDrawEnable(o, 1), UnitSprite_SetFadeIn(o);
  else UnitSprite_SetFadeOut(o);
}
void hide(stMobj* o) {
  if (o) DF_MOBJ_SetDrawEnable(o, 0);
}

void comment_play(stMobj* c) {
  Comment* k = reinterpret_cast<Comment*>(c->work);
  // The player runs in both modes, so the comment goes on being typed while the name frame is
  // shown.
  if (k->player) MenuBriefingPlayer_Play(k->player);
  const int next = k->step + k->dir;
  // A step outside 0..6 is refused, so the fade holds at either end while dir keeps its value.
  if (next >= 0 && next <= k_fade) k->step = int8_t(next);
}
void comment_draw(stMobj* c) {
  Comment* k = reinterpret_cast<Comment*>(c->work);
  if (!k->player || !k->frame || own(k->frame)->mode != 1) return;
  // Multiplied before dividing to keep the integer steps: step 3 gives 128 * 3 / 6 = 64.
  MenuBriefingPlayer_DrawText(k->player, k_alpha * k->step / k_fade);
}

void play(stMobj* u) { munit_play_phases(u, k_def); }

// A number or text pair centred on cx: `first` at y, `second` (a smaller label) 4 px lower.
void centre_pair(stMobj* first, stMobj* second, int cx, int y) {
  // Measures the text the string will show, either its own copy or the one looked up by id, in the
  // string's current font. A missing text counts as width 0.
  auto w = [](stMobj* o) {
    const stMobjString* s = o->as<stMobjString>();
    const char* t = s->source == MSTR_SRC_TEXT ? s->text.get() : DF_MSTR_GetName(MenuMng.language, 0, uint32_t(s->id));
    return t ? DF_MFONT_GetStringWSize(t, s->fontAttr, uint32_t(s->textFlags)) : 0;
  };
  const int w1 = w(first);
  // Widths of 40 and 20 around 400 put the first at 370 and the second at 410.
  const int x = cx - (w1 + w(second)) / 2;
  DF_MOBJ_SetStringPos(first, x, y);
  DF_MOBJ_SetStringPos(second, x + w1, y + MUNIT_RANK_SUFFIX_DROP);
}
// Both fonts have to be set before centre_pair, which measures the strings with them.
void put_points(stMobj* number, stMobj* label, int points, int cx) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", points);
  DF_MOBJ_SetStringCopy(number, text);
  number->as<stMobjString>()->fontAttr = MUNIT_RANK_NUMBER_FONT;
  DF_MOBJ_SetStringID(label, 0, 900015, MSTR_SRC_NAME);
  label->as<stMobjString>()->fontAttr = MUNIT_RANK_SUFFIX_FONT;
  centre_pair(number, label, cx, 331);
}
}  // namespace

stMobj* MUnitArenaFrame_NewSystem(stMobj* parent, int style) {
  stMobj* u = munit_new(parent, k_def, play, style);
  if (!u) return nullptr;
  Own* o = own(u);
  for (gptr<stMobj>& e : o->extra) {
    // These strings are outside the item table, so the group fades and munit_cleanup do not reach
    // them; the functions below handle them one by one. An entry stays null when no string could
    // be made.
    e = DF_MOBJ_NewString(u, 0, 900280, MSTR_SRC_NAME, MUNIT_RANK_NUMBER_FONT, 0, 0, &munit_string_colour, 0, 0);
    if (e) DF_MOBJ_SetDrawEnable(e, 0);
  }
  if (stMobj* c = DF_MOBJ_GetNewObject(u)) {
    c->play = comment_play;
    c->draw = comment_draw;
    c->packet = munit_empty;
    reinterpret_cast<Comment*>(c->work)->frame = u;
    // As a child of the head, the comment object is deleted by munit_cleanup.
    munit_head(u, k_def)->child[0] = c;
  }
  return u;
}

void MUnitArenaFrame_FadeInStart(stMobj* unit, int code) {
  if (!unit) return;
  MUnitHead* h = munit_head(unit, k_def);
  h->slide = uint8_t(code);
  munit_fade(unit, k_def, false);
  for (stMobj* e : own(unit)->extra) show(e, true);
  if (Comment* k = comment(unit)) k->dir = 1;
  // Hiding has to follow the fades above, which enable drawing again. Style 1 keeps the extras and
  // strings 3 to 6, the ones MUnitArenaFrame_SetResultData fills. Styles 0, 2 and 3 keep only
  // frames 0 and 1 and string 0, and from style 4 on nothing is hidden.
  if (h->style == 1) {
    for (int n = 1; n <= 3; ++n) hide(frame_item(unit, n));
    for (int n = 1; n <= 2; ++n) hide(string_item(unit, n));
  } else if (h->style < 4) {
    for (int n = 2; n < k_frames; ++n) hide(frame_item(unit, n));
    for (int n = 1; n < k_strings; ++n) hide(string_item(unit, n));
    for (stMobj* e : own(unit)->extra) hide(e);
  }
}

void MUnitArenaFrame_FadeOutStart(stMobj* unit, int code) {
  if (!unit) return;
  munit_head(unit, k_def)->slide = uint8_t(code);
  munit_fade(unit, k_def, true);
  for (stMobj* e : own(unit)->extra) show(e, false);
  if (Comment* k = comment(unit)) k->dir = -1;
}

void MUnitArenaFrame_Cleanup(stMobj* unit) {
  if (!unit) return;
  // The player goes first: munit_cleanup clears the child pointer, and after that the player could
  // no longer be reached.
  if (Comment* k = comment(unit)) {
    MenuBriefingPlayer_Delete(k->player);
    k->player = nullptr;
  }
  for (gptr<stMobj>& e : own(unit)->extra) {
    if (e) MobjRequestDelete(e);
    e = nullptr;
  }
  munit_cleanup(unit, k_def);
}

int MUnitArenaFrame_IsMove(stMobj* unit) { return munit_is_move(unit, k_def); }

void MUnitArenaFrame_SetData(stMobj* unit, const char* name, int id) {
  if (!unit) return;
  stMobj* s0 = string_item(unit, 0);
  if (name) DF_MOBJ_SetStringCopy(s0, name);
  else DF_MOBJ_SetStringID(s0, 0, k_no_comment, MSTR_SRC_NAME);
  DF_MOBJ_SetStringID(string_item(unit, 1), 0, 900805, MSTR_SRC_NAME);
  Comment* k = comment(unit);
  if (!k) return;
  // The old player is deleted before its pointer is overwritten, so repeated calls keep one
  // player.
  MenuBriefingPlayer_Delete(k->player);
  // Id 5 takes string 500304 and id 99 string 500398; from 100 on the text is 501000.
  const int text = id >= 100 ? k_no_comment : k_comment + id;
  k->player = MenuBriefingPlayer_New(nullptr, DF_MSTR_GetName(MenuMng.language, 0, uint32_t(text)), nullptr);
  stMobj* at = string_item(unit, 2);
  // String 2 only marks the place of the comment, and its position is read once, here.
  if (k->player && at) MenuBriefingPlayer_SetXY(k->player, at->as<stMobjString>()->x, at->as<stMobjString>()->y);
}

void MUnitArenaFrame_ChangeMode(stMobj* unit, int mode) {
  if (!unit) return;
  Own* o = own(unit);
  // -1 flips the mode, 1 sets it, and any other value clears it. String 0 is left alone in both
  // modes.
  o->mode = int8_t(mode == -1 ? !o->mode : mode == 1);
  const bool on = o->mode == 1;
  show(frame_item(unit, 1), !on);
  show(frame_item(unit, 2), on);
  show(frame_item(unit, 3), on);
  show(string_item(unit, 1), on);
  // The comment draws where string 2 stands.
  hide(string_item(unit, 2));
}

int MUnitArenaFrame_GetMode(stMobj* unit) { return unit ? own(unit)->mode : 0; }

// Takes the new values before the old ones, while the extras hold the old ones first: old in the
// column around x 400, new around x 544.
void MUnitArenaFrame_SetResultData(stMobj* unit, const char* name, int newPoints, int oldPoints, int newRank,
                                   int oldRank) {
  if (!unit) return;
  DF_MOBJ_SetStringCopy(string_item(unit, 0), name);
  const int ids[4] = {900904, 900293, 900905, 900293};
  for (int n = 0; n < 4; ++n) DF_MOBJ_SetStringID(string_item(unit, 3 + n), 0, ids[n], MSTR_SRC_NAME);
  munit_tint_string(string_item(unit, 4), MUNIT_COLOUR);
  munit_tint_string(string_item(unit, 6), MUNIT_COLOUR);
  Own* o = own(unit);
  // The pairs are measured and placed through their pointers, so one missing extra leaves all the
  // numbers unset; the name and the captions are already in place by then.
  for (stMobj* e : o->extra)
    if (!e) return;
  put_points(o->extra[0], o->extra[1], oldPoints, 400);
  put_points(o->extra[2], o->extra[3], newPoints, 544);
  munit_rank_put_centred(o->extra[4], o->extra[5], oldRank, 400, 376);
  munit_rank_put_centred(o->extra[6], o->extra[7], newRank, 544, 376);
}
