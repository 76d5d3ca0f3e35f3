/*
 * Checks the window that shows a short set of a part's values beside its model. Opening it with a
 * part stores that part's values as the reference, and DF_MASMP_ChangeGeneWin colours each later
 * part against them until its take argument makes the new part the reference. The tests read
 * labels, colours and numbers straight from the window's arrays through the fixture's helpers.
 * Further tests cover the help list shared with the screen, the clean-up after deletion and the
 * model's movement into view, which advances frame by frame with pass().
 */
#include "src/menu/masmp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "src/menu/masmd.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpkt.h"
#include "tests/support/part_windows.h"

namespace {

using mechfix::Record;

// The right edge lies at 300 + 200 = 500, and the value positions checked below are measured back
// from it.
constexpr stMenuRect kRect{300, 100, 200, 20};

class GeneWin : public PartWindowTest {
 protected:
  // With no help list passed in, the window has none from the screen. `wide` moves the values'
  // distance from the right edge.
  stMobj* open(int kind, const uint8_t* p, const uint8_t* r1 = nullptr, MHelpList* help = nullptr, int wide = 0) {
    stMobj* w = DF_MASMP_NewGeneWin(nullptr, &kRect, kind, wide, p, r1, nullptr, help, nullptr);
    EXPECT_NE(w, nullptr);
    return w;
  }
  static stMasmpWin* g(stMobj* w) { return w->as<stMasmpWin>(); }
  // Returns the label ids in display order, so comparing the result checks the order of the rows
  // as well as their choice.
  static std::vector<int> labels(stMobj* w) {
    std::vector<int> out;
    for (int i = 0; i < g(w)->count; ++i) out.push_back(label_id(g(w)->label[i]));
    return out;
  }
  static uint32_t colour(stMobj* w, int row) { return colour_of(g(w)->value[row]); }
  // A row of another type fails the check but is still read as a number, so use this just for rows
  // that should hold one.
  static int number(stMobj* w, int row) {
    stMobj* v = g(w)->value[row];
    EXPECT_EQ(v->kind, MOBJ_NUMBER) << row;
    return v->as<stMobjNumber>()->value;
  }
  static Record generator(int weight, int output) {
    Record r(272);
    r.common(weight, 0, 0).u16(0x100, output).u16(0x102, 900).u16(0x104, 3).u16(0x106, 40);
    return r;
  }
  // The type byte at 0x100 decides the row set, together with flag 0x20 of the weapon record.
  static Record inside(int type) {
    Record r(272);
    r.common(60, 6, 0).u8(0x100, type);
    return r;
  }
};

TEST_F(GeneWin, CandidatesAreColouredAgainstTheReferenceUntilTheFlagMovesIt) {
  stMobj* w = open(6, rec(generator(500, 1000)));
  EXPECT_EQ(labels(w), (std::vector<int>{101333, 101216, 101313, 101291, 101364}));
  // The opened part is its own reference, so it starts out grey.
  EXPECT_EQ(colour(w, 0), MASMP_GREY);
  EXPECT_EQ(g(w)->refCount, 5);

  struct Step {
    int weight, output, take;
    uint32_t weightColour, outputColour;
  };
  const Step steps[] = {
      {400, 900, 0, MASMP_BLUE, MASMP_RED},    // against 500 / 1000
      {600, 1100, 0, MASMP_RED, MASMP_BLUE},   // still against 500 / 1000
      {600, 1100, 1, MASMP_GREY, MASMP_GREY},  // becomes the reference
      {500, 1000, 0, MASMP_BLUE, MASMP_RED},   // against 600 / 1100
  };
  // The order of the steps matters, as each is judged by the reference the earlier ones left. The
  // last one shows that the third moved it: weight 500 is blue and output 1000 red, where the
  // first reference would make both grey.
  for (const Step& s : steps) {
    DF_MASMP_ChangeGeneWin(w, 6, rec(generator(s.weight, s.output)), nullptr, nullptr, s.take, nullptr);
    EXPECT_EQ(number(w, 0), s.weight);
    EXPECT_EQ(colour(w, 0), s.weightColour) << s.weight << " take " << s.take;
    EXPECT_EQ(colour(w, 1), s.outputColour) << s.output << " take " << s.take;
    EXPECT_EQ(w->state, MOBJ_MOVING);
    pass();
  }
}

TEST_F(GeneWin, TextRowsAreNeverColouredAndNumbersUnderATextReferenceStayGrey) {
  // Inside type 0 without attack and lock range: both are dashes (text rows) in the reference.
  stMobj* w = open(8, rec(inside(0)), rec(Record(92)));
  EXPECT_EQ(labels(w), (std::vector<int>{101333, 101336, 101305, 101210, 101212}));
  EXPECT_EQ(text_of(g(w)->value[2]), s(100050));
  // A text row stores this marker in place of a number, which keeps a later number in the same row
  // from being compared with it.
  EXPECT_EQ(g(w)->refValue[2], MASMP_TEXT_VALUE);

  Record armed(92);
  // Attack 800 and 30 rounds are set, but no lock range, so row 4 stays a dash.
  armed.u16(26, 800).u16(4, 30);
  DF_MASMP_ChangeGeneWin(w, 8, rec(inside(0)), rec(armed), nullptr, 0, nullptr);
  EXPECT_EQ(number(w, 2), 800);
  EXPECT_EQ(colour(w, 2), MASMP_GREY) << "its reference is a text row";
  // Zero rounds is a real number and not a text row, so this row does get a colour.
  EXPECT_EQ(colour(w, 3), MASMP_BLUE) << "30 rounds against 0";
  EXPECT_EQ(text_of(g(w)->value[4]), s(100050));
  EXPECT_EQ(colour(w, 4), MASMP_GREY);
}

TEST_F(GeneWin, FcsTypesAboveFourTakeTheNameOfFour) {
  Record fcs(368);
  // Type 5 takes the text of type 4 here, unlike the detail window, which shows such a type as
  // unknown. Byte 0x152 appears unchanged as the number in row 4.
  fcs.u8(0x100, 5).u8(0x101, 16).u8(0x152, 9);
  stMobj* w = open(5, rec(fcs));
  EXPECT_EQ(text_of(g(w)->value[2]), s(101464));
  EXPECT_EQ(text_of(g(w)->value[3]), s(101466));
  EXPECT_EQ(number(w, 4), 9);
}

TEST_F(GeneWin, InsideRowSetsBySubtype) {
  struct Case {
    int type, flags;
    std::vector<int> labels;
  };
  const Case cases[] = {
      {2, 0, {101333, 101336, 101250, 101396, 101210}},
      {2, 0x20, {101333, 101336, 101396, 101210, 101314}},  // subtype 12: not the type 2 set
      {1, 0, {101333, 101336, 101396, 101210, 101314}},
      {0, 0x20, {101333, 101336, 101305, 101210, 101212}},  // subtype 10
  };
  for (const Case& c : cases) {
    Record wep(160);
    // The record is 160 bytes long because offset 146 lies beyond the usual 92. The values 11, 22
    // and 33 differ, so the number shown tells which offset was read.
    wep.u8(24, c.flags).u16(146, 11).u16(80, 22).u16(4, 33);
    stMobj* w = open(8, rec(inside(c.type)), rec(wep));
    EXPECT_EQ(labels(w), c.labels) << c.type << " " << c.flags;
    // This is the one case whose row 2 is read from offset 146. With flag 0x20 the same type
    // becomes 2 + 10 = 12 and gets the rows of type 1.
    if (c.type == 2 && !c.flags) {
      EXPECT_EQ(number(w, 2), 11);
    }
    DF_MASMP_DeleteGeneWin(w);
    pass(2);
  }
}

TEST_F(GeneWin, SubtypesWithoutARowSetShowNoRows) {
  struct Case {
    int kind, typeAt, type;
  };
  // Back parts hold their type at 0x101 and the other two kinds at 0x100, so each case names the
  // offset along with the value.
  const Case cases[] = {{9, 0x100, 17}, {10, 0x101, 2}, {10, 0x101, 6}, {10, 0x101, 9}, {12, 0x100, 4}, {12, 0x100, 9}};
  MHelpList* list = DF_MHELP_NewList(0);
  for (const Case& c : cases) {
    Record p(368);
    p.u8(c.typeAt, c.type);
    stMobj* w = open(c.kind, rec(p), nullptr, list);
    EXPECT_EQ(g(w)->count, 0) << c.kind << " " << c.type;
    EXPECT_EQ(list->count, 0);
    DF_MASMP_DeleteGeneWin(w);
    pass(2);
  }
  // A missing record and a kind outside the catalogue build nothing either.
  stMobj* w = open(6, nullptr);
  EXPECT_EQ(g(w)->count, 0);
  // Even with the take argument set, an unknown kind adds no rows.
  DF_MASMP_ChangeGeneWin(w, 20, rec(Record(368)), nullptr, nullptr, 1, nullptr);
  EXPECT_EQ(g(w)->count, 0);
}

TEST_F(GeneWin, LeftBladesShareLabelsThroughTheTranslation) {
  Record blade0(320);
  blade0.u8(0x100, 0).u16(0x10e, 1000).u16(0x106, 50);
  Record blade1(320);
  blade1.u8(0x100, 1).u16(0x106, 40);
  Record wep(92);
  wep.u16(26, 900);
  stMobj* w = open(12, rec(blade0));
  // The new blade takes its attack of 900 from the weapon record, while the reference took its
  // 1000 from offset 0x10e of the part.
  DF_MASMP_ChangeGeneWin(w, 12, rec(blade1), rec(wep), nullptr, 0, nullptr);
  EXPECT_EQ(labels(w), (std::vector<int>{101333, 101336, 101309, 101310, 101243}));
  // The label shown is 101309, but the id used for comparing is the translated one, which matches
  // the reference's row.
  EXPECT_EQ(g(w)->curLabel[2], 101304);
  EXPECT_EQ(colour(w, 2), MASMP_RED) << "900 against a blade attack of 1000";
  EXPECT_EQ(colour(w, 4), MASMP_BLUE) << "101243 compares as 101256, lower is better";
}

TEST_F(GeneWin, OptionalPartsAndTheWideRightEdge) {
  Record op(272);
  op.u8(0x100, 7);
  stMobj* w = open(13, rec(op), nullptr, nullptr, 1);
  EXPECT_EQ(number(w, 0), 7);
  // The number is placed 40 from the right edge, at x = 460; the text in the narrow window below
  // sits 16 from it, at x = 484.
  EXPECT_EQ(g(w)->value[0]->as<stMobjNumber>()->x, kRect.x + kRect.w - 40);
  Record intensify(272);
  // Writes the name from offset 0, without a terminator. A record that starts like this shows a
  // fixed text in place of a number.
  for (int i = 0; const char c : std::string("OP-INTENSIFY")) intensify.u8(i++, c);
  stMobj* narrow = open(13, rec(intensify));
  EXPECT_EQ(text_of(g(narrow)->value[0]), s(100056));
  EXPECT_EQ(g(narrow)->value[0]->as<stMobjString>()->x, kRect.x + kRect.w - 16);
}

TEST_F(GeneWin, DeletingNeverTakesTheHelpListBelowItsCountAtCreation) {
  MHelpList* list = DF_MHELP_NewList(0);
  // These three entries, with ids 1 to 3, belong to the screen and must survive whatever the
  // window does.
  for (int i = 0; i < 3; ++i) DF_MHELP_AddParamToList(list, DF_MHELP_NewParam(0, 1 + i, nullptr));
  stMobj* w = open(6, rec(generator(500, 1000)), nullptr, list);
  // The window notes the list's length when it is created. It removes its own entries from the
  // end, and this number is the floor it stops at.
  EXPECT_EQ(g(w)->helpBase, 3);
  EXPECT_EQ(list->count, 8);
  // The screen takes four entries off the list meanwhile.
  for (int i = 0; i < 4; ++i) DF_MHELP_DeleteParamFromList(list, DF_MHELP_GetLastParam(list));
  DF_MASMP_ChangeGeneWin(w, 4, rec(Record(304)), nullptr, nullptr, 0, nullptr);  // another kind
  EXPECT_EQ(list->count, 8) << "down to 3, then five new labels";
  for (int i = 0; i < 3; ++i) DF_MHELP_DeleteParamFromList(list, DF_MHELP_GetLastParam(list));
  DF_MASMP_DeleteGeneWin(w);  // five labels, but only two entries above the count at creation
  // The list held 8 - 3 = 5 entries, so removing five would have emptied it. It stops at 3.
  EXPECT_EQ(list->count, 3);
  // The last entry left is the screen's own third one, so the right entries were removed and not
  // just the right number of them.
  EXPECT_EQ(DF_MHELP_GetParam(list, 2)->strId, 3);
}

TEST_F(GeneWin, HelpEntriesDoNotLeakOverManyCycles) {
  MHelpList* list = DF_MHELP_NewList(0);
  const int before = used_help_params();
  const uint8_t* gen = rec(generator(500, 1000));
  const uint8_t* legs = rec(Record(336));
  for (int cycle = 0; cycle < 100; ++cycle) {
    stMobj* w = open(6, gen, nullptr, list);
    // The three changes cover a new kind, a repeat that keeps the labels and a repeat that
    // rebuilds them. Each must end with the same five entries.
    DF_MASMP_ChangeGeneWin(w, 3, legs, nullptr, nullptr, 0, nullptr);
    DF_MASMP_ChangeGeneWin(w, 3, legs, nullptr, nullptr, 0, nullptr);  // labels kept
    DF_MASMP_ChangeGeneWin(w, 3, legs, nullptr, nullptr, 1, nullptr);  // rebuilt
    EXPECT_EQ(list->count, 5);
    DF_MASMP_SetGeneWinFadeOut(w);
    DF_MASMP_DeleteGeneWin(w);
    pass(3);
  }
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(used_help_params(), before);
  int live = 0;
  for (stMobj* o = MenuObjTopp; o < MenuObjEndp.get(); ++o) live += o->flags & MOBJ_USED;
  EXPECT_EQ(live, 0);
}

TEST_F(GeneWin, ModelTurnsIntoViewAndIsPacked) {
  // The 16 extra bytes leave room to round the start up to a multiple of 16: an address ending in
  // 8 moves on by 8 and the model still fits.
  menufix::LowCopy mem(std::string(sizeof(_stMModel) + 16, '\0'));
  auto* m = reinterpret_cast<_stMModel*>((reinterpret_cast<uintptr_t>(mem.data()) + 15) & ~uintptr_t(15));
  stMobj* w = open(6, rec(generator(500, 1000)));
  g(w)->model = m;
  DF_MASMP_SetGeneWinFadeIn(w);
  pass();
  // After one frame the first angle and the first position have covered a sixth of their way:
  // 0.2443461 / 6 and 8.1 / 6 = 1.35. The second angle stands at -19 degrees.
  EXPECT_FLOAT_EQ(m->rot[0], 0.04072435f);
  EXPECT_FLOAT_EQ(m->rot[1], -0.33161256f);
  EXPECT_FLOAT_EQ(m->pos[0], 1.35f);
  pass();
  EXPECT_FLOAT_EQ(m->rot[1], -0.41887903f) << "held at -24 degrees";
  pass(10);
  EXPECT_EQ(w->state, MOBJ_STABLE);
  EXPECT_FLOAT_EQ(m->rot[0], 0.2443461f) << "held at 14 degrees";
  EXPECT_FLOAT_EQ(m->pos[0], 8.1f);
  EXPECT_FLOAT_EQ(m->pos[1], 3.3f);
  EXPECT_FLOAT_EQ(m->pos[2], 0.5f);

  // The packet: one VIF code, then the model's packet (nothing for a model without data).
  menufix::LowCopy arena(std::string(MPKT_AREAS * MPKT_AREA_BYTES + 256, '\0'));
  // The packet code writes through global pointers, so it is given a local arena for this check.
  DF_MPKT_Init(arena.data());
  auto* start = static_cast<uint8_t*>(MPktCurrentp.get());
  __MakeVu1PackeGeneWin(w);
  uint32_t words[4];
  std::memcpy(words, start + 16, sizeof words);
  EXPECT_EQ(words[3], 0x13000000u);
  // The write position has moved by exactly 32 bytes, so nothing was added for the model, which
  // has no data.
  EXPECT_EQ(static_cast<uint8_t*>(MPktCurrentp.get()), start + 32);
  // The globals still point into the local arena and are cleared before it is freed.
  for (auto& b : MPktBuff) b = nullptr;
  MPktCurrentp = MPktTmpTopp = nullptr;

  DF_MASMP_SetGeneWinFadeOut(w);
  pass(8);
  EXPECT_FLOAT_EQ(m->pos[1], 0.0f);
  EXPECT_FLOAT_EQ(m->pos[2], 0.0f);
  EXPECT_FLOAT_EQ(m->pos[0], 8.1f) << "the first placement value stays";
  EXPECT_EQ(w->state, MOBJ_FINISHED);
  // The model's memory is a local buffer that ends with the test, so the window must let go of it
  // before the fixture is torn down.
  g(w)->model = nullptr;
}

}  // namespace
