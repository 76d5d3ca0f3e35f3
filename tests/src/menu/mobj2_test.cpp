// Blink sprites, tag windows and items frame by frame: the pulse, a fade-out cut into a fade-in,
// the title place and selection of a tag window, the value objects of an item and their changes.
#include "src/menu/mobj2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/lib/layout.h"
#include "src/menu/mfont.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_compound.h"
#include "tests/support/menu_kicks.h"

namespace {

using Ints = std::vector<int>;
// Blink sprites, tag windows and items are built by their constructors, driven by setters and
// single calls of their play callbacks, and read back through their kind views. The helpers turn
// rects and places into integer vectors, so one comparison covers all the coordinates and a
// failure prints them. Two clocks are at work: the pulse follows MenuMng.frameCount, which the
// tests set by hand, while fades and flashes advance with each play call. Tag windows and items
// own child objects, so many checks look at what an operation on the parent did to its children.
Ints R(const stMenuRect& r) { return {r.x, r.y, r.w, r.h}; }
// The callback is called without a null check and only for this object. What changes in a child
// after this comes from the parent's callback.
void play(stMobj* o, int times = 1) {
  for (int i = 0; i < times; ++i) o->play.get()(o);
}
// Alpha is the top byte of the packed colour, so 0x7F102030 has alpha 0x7F.
uint32_t alpha(stMobj* blink) { return blink->as<stMobjBlinkSprite>()->sprite.colour >> 24; }
Ints pos(stMobj* s) { return {s->as<stMobjString>()->x, s->as<stMobjString>()->y}; }

using MenuCompound = MenuCompoundTest;

TEST_F(MenuCompound, BlinkSpritePulsesAndFadesOutOfAShortFadeIn) {
  const stMenuRect r{10, 20, 30, 40};
  stMobj* b = DF_MOBJ2_NewBlinkSpriteQV(nullptr, 1004, &r, nullptr, nullptr, 0, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, MOBJ_SCREEN);
  // The 80-frame pulse of a full-alpha sprite: 70 at 0, 128 at 20, 186 at 40, back at 80.
  const struct {
    int frame;
    uint32_t a;
  } pulse[] = {{0, 70}, {20, 128}, {40, 186}, {60, 128}, {80, 70}, {-20, 128}};
  // Each row sets the frame counter itself, so the alpha depends on the frame and not on how often
  // the sprite was played. The row at -20 shows that a negative counter works too.
  for (const auto& p : pulse) {
    MenuMng.frameCount = p.frame;
    play(b);
    EXPECT_EQ(alpha(b), p.a) << p.frame;
  }
  // The flash overrides the pulse while it is brighter, dropping by 4 a frame.
  MenuMng.frameCount = 0;
  // The flash is shown first and lowered afterwards: three calls show 80, 76 and 72 and leave 68.
  // That is below the pulse's 70 at frame 0, so the fourth call shows 70.
  b->as<stMobjBlinkSprite>()->flash = 80;
  play(b, 3);
  EXPECT_EQ(alpha(b), 72u);
  EXPECT_EQ(b->as<stMobjBlinkSprite>()->flash, 68);
  play(b);
  EXPECT_EQ(alpha(b), 70u) << "the pulse is brighter again";
  // Cleared so that a leftover flash cannot hide the fade's alpha.
  b->as<stMobjBlinkSprite>()->flash = 0;

  DF_MOBJ2_SetBlinkSpriteFadeIn(b);
  play(b, 3);
  // The frame counter is still 0, so the fade scales a pulse of 70: three of six steps give 35.
  EXPECT_EQ(alpha(b), 70u * 3 / 6);
  DF_MOBJ2_SetBlinkSpriteFadeOut(b);
  EXPECT_EQ(b->as<stMobjBlinkSprite>()->sprite.fadeLength, 3) << "the frames the fade-in had used";
  std::vector<int> states;
  // The shortened fadeLength does not shorten the wait: the state stays 2 for six calls and
  // becomes 5 on the seventh.
  for (int i = 0; i < 7; ++i) {
    play(b);
    states.push_back(b->state);
  }
  EXPECT_EQ(states, (std::vector<int>{2, 2, 2, 2, 2, 2, 5}));
  EXPECT_EQ(alpha(b), 0u);
  EXPECT_EQ(R(b->as<stMobjBlinkSprite>()->sprite.rect), R(b->as<stMobjBlinkSprite>()->sprite.fromRect));
}

TEST_F(MenuCompound, BlinkSpriteFromALayoutItem) {
  layoutfix::Unit u = layoutfix::numbered_unit(1);
  u.parts[0].blend[0] = 1;
  u.parts[0].blend[1] = 2;
  u.parts[0].blend[2] = 3;
  u.parts[0].blend[3] = 0;
  u.parts[0].fix = 0x40;
  u.parts[0].colour = 0x7F102030u;
  // The item sits at 50, 60 but the sprite is expected at 50, 80. The extra 20 and the size 8 by 4
  // come from the numbered unit, not from the item.
  layoutfix::Installed lo({{2, {{{"cur", 0, 50, 60}}, {u}}}});
  stMobj* b = DF_MOBJ2_NewBlinkSpriteFromLayoutName(nullptr, lo.record(2), "cur", 3, 1);
  // This is a reference into the live object, so the checks after the setters see the new values.
  const stMobjSprite& s = b->as<stMobjBlinkSprite>()->sprite;
  EXPECT_EQ(R(s.rect), (Ints{50, 80, 8, 4}));
  EXPECT_EQ(R(b->as<stMobjBlinkSprite>()->baseRect), (Ints{50, 80, 8, 4}));
  // The four blend selectors are packed two bits each, the first lowest: 1 + 8 + 48 + 0 = 0x39.
  // The fix value goes into the second word.
  EXPECT_EQ(s.alphaReg[0], 1u | 2u << 2 | 3u << 4);
  EXPECT_EQ(s.alphaReg[1], 0x40u);
  EXPECT_EQ(s.textureId, 1000);
  EXPECT_EQ(s.baseColour, 0x7F102030u);
  EXPECT_EQ(b->draw.get(), __DrawBlinkSpriteQV);
  DF_MOBJ2_SetBlinkSpritePos(b, 1, 2);
  DF_MOBJ2_SetBlinkSpriteSize(b, 3, 4);
  DF_MOBJ2_SetBlinkSpriteAlphaReg(b, 0x48, 7);
  EXPECT_EQ(R(s.rect), (Ints{1, 2, 3, 4}));
  // Both words are checked at once: 0x48 in the low byte and 7 above it make 0x748.
  EXPECT_EQ(s.alphaReg[0] | s.alphaReg[1] << 8, 0x748u);
  // A null sprite is ignored, not written through.
  DF_MOBJ2_SetBlinkSpritePos(nullptr, 1, 2);
  DF_MOBJ2_SetBlinkSpriteSize(nullptr, 1, 2);
  DF_MOBJ2_SetBlinkSpriteAlphaReg(nullptr, 1, 2);
  // An unknown item name still gives an object, with an empty rect and no colour, rather than
  // null.
  stMobj* z = DF_MOBJ2_NewBlinkSpriteFromLayoutName(nullptr, lo.record(2), "none", 0, 0);
  EXPECT_EQ(R(z->as<stMobjBlinkSprite>()->sprite.rect), (Ints{0, 0, 0, 0}));
  EXPECT_EQ(z->as<stMobjBlinkSprite>()->sprite.colour, 0u) << "an all-zero record";
}

TEST_F(MenuCompound, TagWindowTitlePlaceAndSelection) {
  const stMenuRect r{100, 50, 80, 20};
  const uint32_t title = 0x80806040u;
  stMobj* t = DF_MOBJ2_NewTagWindow(nullptr, &r, 4, 0, 0, 0, 1234, 3, &title, 7, 0);
  ASSERT_NE(t, nullptr);
  stMobjTagWindow* v = t->as<stMobjTagWindow>();
  stMobj* win = v->window;
  stMobj* frame = v->frame;
  stMobj* text = v->title;
  // The title starts 8 right of and 5 above the rect's corner. The frame goes 8 beyond the rect at
  // each side and 6 at top and bottom: 100 - 8 = 92 and 80 + 16 = 96.
  EXPECT_EQ(pos(text), (Ints{108, 45}));
  EXPECT_EQ(text->as<stMobjString>()->id, 1234);
  EXPECT_EQ(frame->as<stMobjWindow>()->type, 5);
  EXPECT_EQ(R(frame->as<stMobjWindow>()->rect), (Ints{92, 44, 96, 32}));
  EXPECT_FALSE(frame->flags & MOBJ_DRAWN) << "unselected";
  EXPECT_EQ(win->as<stMobjWindow>()->colour, 0x60808080u);
  EXPECT_LT(slot_of(win), slot_of(frame));
  EXPECT_LT(slot_of(frame), slot_of(text));

  DF_MOBJ2_SetTagWindowPos(t, 200, 100);
  EXPECT_EQ(R(win->as<stMobjWindow>()->rect), (Ints{200, 100, 80, 20}));
  EXPECT_EQ(pos(text), (Ints{200, 100})) << "the stored offsets (0) apply";
  EXPECT_EQ(frame->as<stMobjWindow>()->rect.x, 192);

  DF_MOBJ2_SelectTagWindow(t, 1);
  EXPECT_EQ(v->flash, 164);
  EXPECT_TRUE(frame->flags & MOBJ_DRAWN);
  EXPECT_EQ(win->as<stMobjWindow>()->colour, 0x30808080u);
  // A value the code would not set by itself is planted here; a restarted flash would put back
  // 164.
  v->flash = 50;
  DF_MOBJ2_SelectTagWindow(t, 1);
  EXPECT_EQ(v->flash, 50) << "the same flags change nothing";
  DF_MOBJ2_SelectTagWindow(t, 1 | 2 | 4);
  // Each colour byte drops by 0x20 and alpha stays: 80, 60, 40 become 60, 40, 20 in hex.
  EXPECT_EQ(text->as<stMobjString>()->colour, 0x80604020u) << "the title dims by 32";
  play(t);
  EXPECT_EQ(frame->as<stMobjWindow>()->colour >> 24, 80u) << "a steady frame";

  DF_MOBJ2_DeleteTagWindow(t);
  // One play of the tag window alone must flag its three children as well.
  play(t);
  for (stMobj* o : {t, win, frame, text}) EXPECT_TRUE(o->flags & MOBJ_DELETE);
}

TEST_F(MenuCompound, ItemValuesAndTheirChanges) {
  auto table = menufix::installed_string_table({{100050, std::string("NONE"), {}, {}, {}}});
  const stMenuRect r{100, 200, 150, 16};
  // Font 3: width 12, value pad 8, separator pad -4; R = 250.
  stMobj* it = DF_MOBJ2_NewItem(nullptr, &r, 2, 0, 3, 555, 4, 123, 45, 9);
  ASSERT_NE(it, nullptr);
  stMobjItem* v = it->as<stMobjItem>();
  EXPECT_EQ(R(v->line), (Ints{108, 206, 148, 8}));
  EXPECT_EQ(pos(v->label), (Ints{100, 200}));
  // With R = 250 and 12 pixels a character, the value is at 250 - 4 * 12 + 8 = 210, the separator
  // at 250 - 5 * 12 - 4 = 186 and the second value at 250 - 9 * 12 = 142.
  EXPECT_EQ(pos(v->separator), (Ints{186, 200}));
  EXPECT_EQ(v->separator.get()->as<stMobjString>()->id, 100051);
  EXPECT_EQ(v->value.get()->as<stMobjNumber>()->x, 210);
  EXPECT_EQ(v->value.get()->as<stMobjNumber>()->value, 123);
  EXPECT_EQ(v->value2.get()->as<stMobjNumber>()->x, 142);
  EXPECT_EQ(v->compare[0], 0x803E64BCu);

  // The special value shows string 100050, right-aligned at R + 8.
  stMobj* tx = DF_MOBJ2_NewItem(nullptr, &r, 1, 4, 3, 556, 4, MOBJ2_VALUE_TEXT, 0, 9);
  stMobj* val = tx->as<stMobjItem>()->value;
  // The kind is asserted first, because the view below is right only for a string object; an
  // ordinary value is a number object.
  ASSERT_EQ(val->kind, MOBJ_STRING);
  const stMobjString* s = val->as<stMobjString>();
  EXPECT_EQ(std::string(s->text.get()), "NONE");
  // The width is measured with the object's own text flags, so the right edge is tested without
  // fixing the width of the text.
  EXPECT_EQ(s->x + DF_MFONT_GetStringWSize("NONE", 3, uint32_t(s->textFlags)), 258);
  EXPECT_EQ(tx->as<stMobjItem>()->compare[0], 0x8063596Bu) << "selector 4 swaps the colours";

  // A change fades the old values out and the new ones in; a second change drops the first old.
  stMobj* old = v->value;
  DF_MOBJ2_ChangeItemParam(it, 7, 8);
  EXPECT_EQ(v->prevValue.get(), old);
  EXPECT_EQ(old->state, MOBJ_FADE_OUT);
  EXPECT_EQ(v->value.get()->state, MOBJ_FADE_IN);
  EXPECT_EQ(v->value.get()->as<stMobjNumber>()->baseColour, 0x80968C5Fu);
  EXPECT_EQ(v->value.get()->as<stMobjNumber>()->x, 210) << "placed as at creation";
  // prevValue holds one object, so this change, made before the first fade has ended, must give up
  // the oldest value.
  DF_MOBJ2_ChangeItemParam(it, 9, 9);
  EXPECT_TRUE(old->flags & MOBJ_DELETE);

  // Type 0: no value object ever.
  stMobj* label = DF_MOBJ2_NewItem(nullptr, &r, 0, 0, 1, 557, 4, 1, 1, 9);
  // The change has no value object to work on here and must leave both fields null.
  DF_MOBJ2_ChangeItemParam(label, 5, 5);
  EXPECT_EQ(label->as<stMobjItem>()->value, nullptr);
  EXPECT_EQ(label->as<stMobjItem>()->prevValue, nullptr);
  EXPECT_NE(label->as<stMobjItem>()->label, nullptr);
  EXPECT_EQ(label->as<stMobjItem>()->line.y, 208) << "font 1";

  // The underline fades in over 6 frames and is drawn additively at a quarter of its alpha.
  DF_MOBJ2_SetItemFadeIn(label);
  std::vector<int> a;
  for (int i = 0; i < 7; ++i) {
    play(label);
    a.push_back(label->as<stMobjItem>()->lineAlpha);
  }
  // The steps are 80 * n / 6 rounded down, so 13, 26, 40 and so on up to 80 at the sixth call. The
  // seventh holds 80 while the state settles.
  EXPECT_EQ(a, (std::vector<int>{13, 26, 40, 53, 66, 80, 80}));
  EXPECT_EQ(label->state, MOBJ_STABLE);
  MenuKickCapture cap;
  __DrawItem(label);
  // A quarter of the alpha 80 is 20, the 0x14 in the top byte.
  EXPECT_EQ(menukick::line_colours(cap.kicks), (std::vector<uint32_t>{0x14494949u}));
}

}  // namespace
