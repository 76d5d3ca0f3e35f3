// Unit sprites over a written layout: the parts a unit shows, the empty slot of a missing part,
// the multiply colour and its hook slot, and where and how the unit draws its children.
#include "src/menu/unitsprite.h"

#include <gtest/gtest.h>

#include "src/menu/mobj2.h"
#include "src/menu/mobj_kinds.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_compound.h"
#include "tests/support/menu_kicks.h"

namespace {

using layoutfix::Record;

// Checks unit sprites built from a small written layout: which children a unit gets, how its
// multiply colour is set, and how it moves and draws them. The record holds three units of 40, 4
// and 2 parts, where the 4-part one has a hole at part id 2. A unit owns the drawing: its children
// carry no draw function, and the unit's position and multiply colour are applied to them as it
// draws.
Record units_record() {
  layoutfix::Unit gaps = layoutfix::numbered_unit(4);
  gaps.parts[2].id = 7;  // ids 0, 1, 7, 3: part id 2 is missing
  return {{{"forty", 0, 0, 0}, {"gaps", 1, 100, 50}, {"pair", 2, 5, 6}},
          {layoutfix::numbered_unit(40), gaps, layoutfix::numbered_unit(2)}};
}

// skip_hook takes no argument, so each case passes its answer through this variable.
int hook_answer;
int skip_hook() { return hook_answer; }

using UnitSprite = MenuCompoundTest;

// A child's slot number is its part id, not its rank among the parts found, so callers must expect
// null inside the range. Parts beyond the 32 slots are dropped.
TEST_F(UnitSprite, ShowsAtMostThirtyTwoPartsAndLeavesMissingPartsEmpty) {
  layoutfix::Installed lo({{1, units_record()}});
  stMobj* forty = UnitSprite_New(nullptr, lo.record(1), "forty");
  ASSERT_NE(forty, nullptr);
  EXPECT_EQ(forty->as<stUnitSprite>()->count, 32);
  for (int i = 0; i < 32; ++i) {
    stMobj* c = UnitSprite_GetChildObject(forty, i);
    ASSERT_NE(c, nullptr) << i;
    EXPECT_EQ(c->as<stMobjSprite>()->textureId, 1000 + i) << "part id " << i;
    EXPECT_EQ(c->draw.get(), nullptr) << "the unit draws its children";
    EXPECT_GT(slot_of(c), slot_of(forty)) << "children play after the unit";
  }
  // One step outside each end of the slots 0 to 31.
  EXPECT_EQ(UnitSprite_GetChildObject(forty, 32), nullptr);
  EXPECT_EQ(UnitSprite_GetChildObject(forty, -1), nullptr);

  stMobj* gaps = UnitSpriteBlink_New(nullptr, lo.record(1), "gaps");
  ASSERT_NE(gaps, nullptr);
  // The count is 4 although only three children exist: it covers the empty slot as well.
  EXPECT_EQ(gaps->as<stUnitSprite>()->count, 4);
  EXPECT_EQ(UnitSprite_GetChildObject(gaps, 2), nullptr);
  for (int i : {0, 1, 3}) {
    stMobj* c = UnitSprite_GetChildObject(gaps, i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->play.get(), __PlayBlinkSprite) << "the blink form";
    // The item stands at x 100 and its parts are 10 apart, so slot 3 lies at 130; had the hole
    // been closed up it would be in slot 2.
    EXPECT_EQ(c->as<stMobjSprite>()->rect.x, 100 + 10 * i) << "slot " << i << " keeps part id " << i;
  }
  // A missing item: a unit without children.
  stMobj* none = UnitSprite_New(nullptr, lo.record(1), "absent");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->as<stUnitSprite>()->count, 0);
  UnitSprite_Delete(gaps);
  // Deleting marks the unit, so its flags can still be read here, but its children are out of
  // reach at once.
  EXPECT_TRUE(gaps->flags & MOBJ_DELETE);
  EXPECT_EQ(UnitSprite_GetChildObject(gaps, 0), nullptr);
}

// The cases run in order on one unit, and the second depends on the first: a hook that answers 1
// makes the call keep the stored 0x40201008. An empty slot or an answer of 0 lets the new colour
// in.
TEST_F(UnitSprite, MultiplyFollowsTheHookSlot) {
  layoutfix::Installed lo({{1, units_record()}});
  stMobj* u = UnitSprite_New(nullptr, lo.record(1), "pair");
  EXPECT_EQ(u->as<stUnitSprite>()->multiply, 0x80808080u);
  const struct {
    bool hooked;
    int answer;
    uint32_t colour, want;
  } cases[] = {{false, 0, 0x40201008u, 0x40201008u}, {true, 1, 0x11111111u, 0x40201008u}, {true, 0, 0x22222222u, 0x22222222u}};
  for (const auto& c : cases) {
    hook_unitsprite_skip_multiply = c.hooked ? skip_hook : nullptr;
    hook_answer = c.answer;
    UnitSprite_SetMultiply(u, &c.colour);
    EXPECT_EQ(u->as<stUnitSprite>()->multiply, c.want) << c.hooked << c.answer;
  }
}

TEST_F(UnitSprite, DrawsChildrenAtTheOffsetWithTheMultiplyColour) {
  // The textures of part ids 0 and 1, the two parts of the pair.
  register_textures({1000, 1001});
  layoutfix::Installed lo({{1, units_record()}});
  stMobj* u = UnitSprite_New(nullptr, lo.record(1), "pair");
  const uint32_t mul = 0x40802010u;  // R 16, G 32, B 128, A 64
  UnitSprite_SetMultiply(u, &mul);
  // Draws one frame and returns its textured sprites, so the same unit can be compared before and
  // after the move.
  auto drawn = [] {
    MenuKickCapture cap;
    DF_MOBJ_Draw();
    return menukick::tex_sprites(cap.kicks);
  };
  const auto home = drawn();
  ASSERT_EQ(home.size(), 2u);
  EXPECT_EQ(home[1].x - home[0].x, 10) << "parts 0 and 1 in order";
  const stMenuIVec2 to{30, -10};
  // The target is an offset from the layout position, reached in two equal steps: 15, -5 and then
  // 30, -10.
  UnitSprite_SetMove(u, &to, 2);
  pass();
  stMenuIVec2 at{};
  UnitSprite_GetPosition(u, &at);
  EXPECT_EQ(at.x, 15);
  EXPECT_EQ(at.y, -5);
  pass();
  UnitSprite_GetPosition(u, &at);
  EXPECT_EQ(at.x, 30);
  const auto moved = drawn();
  // Stops the test here if a sprite is missing, since the loop indexes both lists.
  ASSERT_EQ(moved.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(moved[i].x - home[i].x, 30);
    EXPECT_EQ(moved[i].y - home[i].y, -10);
    EXPECT_EQ(moved[i].w, home[i].w);
    // Grey is the neutral value, so scaling it by the multiply colour gives that colour itself,
    // alpha included.
    EXPECT_EQ(moved[i].rgba, 0x40802010u) << "grey parts scaled by the multiply colour";
  }
  // Drawing off: nothing.
  DF_MOBJ_SetDrawEnable(u, 0);
  MenuKickCapture none;
  // Calls the unit's own draw function directly, so the switch has to be honoured there and not
  // just by the pass over all objects.
  UnitSprite_Draw(u);
  EXPECT_TRUE(menukick::tex_sprites(none.kicks).empty());
}

}  // namespace
