/*
 * Checks the window that lists a part's data: which rows a record gives, how numbers are coloured
 * and how labels, help entries and objects come and go. The tests build records in memory, open a
 * window with open(), swap the part through DF_MASMD_ChangeDetailWin and read the result back with
 * rows() and row_of(). The window holds its current rows in cur, the ones fading out in prev, and
 * the numbers for later comparisons in memory. Changes take effect at once, while fades and
 * deletions need frames, which pass() runs.
 */
#include "src/menu/masmd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "src/menu/mdata.h"
#include "src/menu/mmd.h"
#include "src/menu/mmodel.h"
#include "tests/support/log_capture.h"
#include "tests/support/part_windows.h"

namespace {

using mechfix::Record;

constexpr stMenuRect kRect{100, 50, 200, 300};

// A plain copy of one row, so a test can go on using it after the window has changed and its
// objects have been replaced.
struct Row {
  int label;      // 0: no label item
  bool number;    // a number object
  int value;      // the number
  uint32_t colour;
  std::string text;  // a text object's text
};

class DetailWin : public PartWindowTest {
 protected:
  void TearDown() override {
    // Tests switch these globals on and don't switch them off, so they are cleared here. Left set,
    // they would change how the windows of later tests build their rows.
    __MASMD_ChangeAll = 0;
    __MASMD_AddStringCopy = 0;
    PartWindowTest::TearDown();
  }
  static stMasmdRows* cur(stMobj* w) { return w->as<stMasmdWin>()->cur->as<stMasmdRows>(); }
  // Copies the current rows in display order. A row without a value object comes out with number
  // false, colour 0 and empty text, which is also how a header row looks.
  static std::vector<Row> rows(stMobj* w) {
    std::vector<Row> out;
    stMasmdRows* r = cur(w);
    for (int i = 0; i < r->count; ++i) {
      Row row{label_id(r->label[i]), false, 0, 0, ""};
      if (const stMobj* v = r->value[i]) {
        row.number = v->kind == MOBJ_NUMBER;
        row.value = row.number ? const_cast<stMobj*>(v)->as<stMobjNumber>()->value : 0;
        row.colour = colour_of(v);
        row.text = text_of(v);
      }
      out.push_back(row);
    }
    return out;
  }
  // Returns the first row with the label. If there is none, the test is marked as failed but goes
  // on with an empty Row, so further mismatches may follow from the same cause.
  static Row row_of(stMobj* w, int label) {
    for (const Row& r : rows(w))
      if (r.label == label) return r;
    ADD_FAILURE() << "no row " << label;
    return {};
  }
  // The defaults show one part without weapon records. With no help list passed in, the window
  // makes a list of its own and must give it back when deleted.
  stMobj* open(int kind, const uint8_t* p, const uint8_t* r1 = nullptr, const uint8_t* r2 = nullptr,
               int mode = MASMD_SHOW, MHelpList* help = nullptr) {
    stMobj* w = DF_MASMD_NewDetailWin(nullptr, &kRect, kind, p, r1, r2, help, nullptr, mode);
    EXPECT_NE(w, nullptr);
    return w;
  }
  // The fraction in 1234.9 is there to tell truncation from rounding: the row must read 1234, not
  // 1235.
  static Record head(int weight) {
    Record r(320);
    r.common(weight, 30, 0).u16(0x100, 900).u8(0x10f, 1).f32(0x110, 1234.9f).u16(0x118, 7);
    return r;
  }
  // Weight and output are the two values the comparison tests vary. The rest is constant, so those
  // rows can't differ between two generators.
  static Record generator(int weight, int output) {
    Record r(272);
    r.common(weight, 0, 0).u16(0x100, output).u16(0x102, 5000).u16(0x104, 3).u16(0x106, 40);
    return r;
  }
};

TEST_F(DetailWin, TakeInThenCompareTheSamePartShowsEveryNumberGrey) {
  const uint8_t* p = rec(head(250));
  stMobj* w = open(0, p, nullptr, nullptr, MASMD_TAKE);
  stMasmdWin* d = w->as<stMasmdWin>();
  // Taking in draws nothing and makes no labels, but remembers every number.
  EXPECT_EQ(cur(w)->count, 17);
  // The slots stay empty although count has already reached 17: taking in walks through the same
  // rows without creating objects for them.
  for (int i = 0; i < MASMD_ROWS; ++i) EXPECT_FALSE(cur(w)->label[i] || cur(w)->value[i]) << i;
  // Of the 17 rows, ten are numbers, and just those are remembered for comparison.
  EXPECT_EQ(d->memory->count, 10);
  // The sub-type stays at -1 after taking in, so the next change can't match it and has to build
  // the labels.
  EXPECT_EQ(d->subType, -1);

  ASSERT_EQ(DF_MASMD_ChangeDetailWin(w, 0, p, nullptr, nullptr, MASMD_COMPARE, nullptr), 1);
  const auto r = rows(w);
  ASSERT_EQ(r.size(), 17u);
  int numbers = 0;
  for (const Row& row : r) {
    EXPECT_NE(row.label, 0) << "labels are built on the change";
    if (row.number) {
      EXPECT_EQ(row.colour, MASMD_GREY) << row.label;
    }
    numbers += row.number;
  }
  EXPECT_EQ(numbers, 10);
  EXPECT_EQ(row_of(w, 101401).value, 1234) << "the radar range is truncated";
  EXPECT_EQ(w->state, MOBJ_MOVING);
}

TEST_F(DetailWin, ComparesAgainstTheReferenceWithLowerIsBetterLabels) {
  struct Case {
    int weight, output;
    uint32_t weightColour, outputColour;
  };
  const Case cases[] = {
      {400, 1200, MASMD_BLUE, MASMD_BLUE},  // lighter and stronger
      {600, 800, MASMD_RED, MASMD_RED},     // heavier and weaker
      {500, 1000, MASMD_GREY, MASMD_GREY},
  };
  // Stores weight 500 and output 1000 as the reference for all the cases below.
  stMobj* w = open(6, rec(generator(500, 1000)), nullptr, nullptr, MASMD_TAKE);
  // Comparing doesn't move the reference. The last case shows it: 500 is grey against the stored
  // 500, but would be blue against the 600 of the case before.
  for (const Case& c : cases) {
    DF_MASMD_ChangeDetailWin(w, 6, rec(generator(c.weight, c.output)), nullptr, nullptr, MASMD_COMPARE, nullptr);
    EXPECT_EQ(row_of(w, 101333).colour, c.weightColour) << c.weight;
    EXPECT_EQ(row_of(w, 101216).colour, c.outputColour) << c.output;
    EXPECT_EQ(row_of(w, 101333).value, c.weight);
  }
  // For a reversed label the smaller number is the better one, so weight 400 against 500 is blue,
  // while output needs the larger number for blue.
  EXPECT_EQ(MASMD_IsReverseParam(101333), 1);
  EXPECT_EQ(MASMD_IsReverseParam(101216), 0);
}

TEST_F(DetailWin, LeftBladesOfBothTypesCompareThroughTheTranslation) {
  // The two types keep their attack in different places: type 0 in the part record at 0x10e, type
  // 1 in the weapon record at offset 26. They also show it under different labels.
  Record blade0(320);
  blade0.common(300, 10, 0).u8(0x100, 0).u16(0x10e, 1000).u16(0x106, 50);
  Record blade1(320);
  blade1.common(300, 10, 0).u8(0x100, 1).u16(0x106, 60);
  Record wep(92);
  wep.u16(26, 1200);
  stMobj* w = open(12, rec(blade0), nullptr, nullptr, MASMD_TAKE);
  DF_MASMD_ChangeDetailWin(w, 12, rec(blade1), rec(wep), nullptr, MASMD_COMPARE, nullptr);
  // The translation maps the labels of type 1 to those type 0 was remembered under, so the lookup
  // finds the stored number. Labels without a counterpart, such as 101202, come back unchanged.
  EXPECT_EQ(MASMD_TransParamStringID(101309), 101304);
  EXPECT_EQ(MASMD_TransParamStringID(101243), 101256);
  EXPECT_EQ(MASMD_TransParamStringID(101202), 101202);
  const Row attack = row_of(w, 101309);
  EXPECT_EQ(attack.value, 1200);
  EXPECT_EQ(attack.colour, MASMD_BLUE) << "1200 against the stored 101304 of 1000";
  // The second pair is 60 against the stored 50, both from offset 0x106, and the higher number is
  // the worse one.
  EXPECT_EQ(row_of(w, 101243).colour, MASMD_RED) << "compared as 101256, lower is better";
}

TEST_F(DetailWin, CoreByte0x120DecidesWhetherTheLabelsAreRebuilt) {
  // Byte 0x114 stays at 1, so the sub-type is the same for all three cores and byte 0x120 alone
  // can cause a rebuild.
  auto core = [&](int byte120, int ap) {
    Record r(336);
    r.common(100, 10, 0).u16(0x100, ap).u8(0x114, 1).u8(0x120, uint8_t(byte120));
    return rec(r);
  };
  stMobj* w = open(1, core(1, 1000));
  DF_MASMD_SetDetailWinFadeIn(w);
  // Kept to check identity later: the test is about whether these very objects stay, not whether
  // equal ones appear.
  stMobj* firstLabel = cur(w)->label[0];
  stMobj* firstValue = cur(w)->value[0];

  DF_MASMD_ChangeDetailWin(w, 1, core(1, 2000), nullptr, nullptr, MASMD_SHOW, nullptr);
  EXPECT_EQ(cur(w)->label[0].get(), firstLabel) << "equal bytes: the labels stay";
  EXPECT_EQ(row_of(w, 101202).value, 2000);
  stMasmdRows* prev = w->as<stMasmdWin>()->prev->as<stMasmdRows>();
  EXPECT_EQ(prev->value[0].get(), firstValue) << "the old values fade out in the other holder";
  EXPECT_EQ(firstValue->state, MOBJ_FADE_OUT);

  DF_MASMD_ChangeDetailWin(w, 1, core(2, 3000), nullptr, nullptr, MASMD_SHOW, nullptr);
  // The old label is still fading out and so still exists, which means a rebuilt label must be a
  // different object.
  EXPECT_NE(cur(w)->label[0].get(), firstLabel) << "a different byte rebuilds the labels";
  EXPECT_EQ(firstLabel->state, MOBJ_FADE_OUT);
  EXPECT_EQ(row_of(w, 101202).value, 3000);
}

// Each change passes the same kind and the same record, a case in which the labels would otherwise
// be kept.
TEST_F(DetailWin, ChangeAllRebuildsTheLabelsOnEveryChange) {
  const uint8_t* p = rec(generator(500, 1000));
  stMobj* w = open(6, p);
  __MASMD_ChangeAll = 1;
  for (int i = 0; i < 3; ++i) {
    stMobj* before = cur(w)->label[0];
    DF_MASMD_ChangeDetailWin(w, 6, p, nullptr, nullptr, MASMD_SHOW, nullptr);
    EXPECT_NE(cur(w)->label[0].get(), before) << i;
    pass();
  }
}

TEST_F(DetailWin, LegsShowDashesByLegsType) {
  struct Case {
    int type;
    std::vector<int> dashed;
  };
  // Types 3 and 4 dash the same three labels, type 0 three others.
  const Case cases[] = {{3, {101528, 101354, 101330}}, {4, {101528, 101354, 101330}}, {0, {101371, 101387, 101246}}};
  for (const Case& c : cases) {
    Record legs(336);
    // The fields are given nonzero values, so a dash must come from the legs type and can't stand
    // for a zero.
    legs.common(800, 20, 0).u8(0x108, c.type).u16(0x116, 5).u16(0x110, 6).u8(0x109, 7).u16(0x118, 8);
    legs.u16(0x11a, 9).u16(0x124, 10);
    stMobj* w = open(3, rec(legs));
    const auto r = rows(w);
    ASSERT_EQ(r.size(), 17u);
    for (const Row& row : r) {
      const bool dash = std::find(c.dashed.begin(), c.dashed.end(), row.label) != c.dashed.end();
      // Checked in both directions: a listed label must show the dash, and a label outside the
      // list must show a number.
      EXPECT_EQ(row.text == s(100050), dash) << "type " << c.type << " label " << row.label;
      EXPECT_EQ(row.number, !dash) << "type " << c.type << " label " << row.label;
    }
    // Clears the window and its objects away before the next type opens its own.
    DF_MASMD_DeleteDetailWin(w);
    pass(2);
  }
}

TEST_F(DetailWin, OutOfTableTypesAndGroupsShowUnknown) {
  Record fcs(368);
  // Type 4 still has a name and type 5 does not, so the two records test both sides of the table's
  // end.
  fcs.common(50, 5, 0).u8(0x100, 5);
  stMobj* w = open(5, rec(fcs));
  EXPECT_EQ(row_of(w, 101319).text, "unkonwn");
  Record fcs4(368);
  fcs4.u8(0x100, 4);
  DF_MASMD_ChangeDetailWin(w, 5, rec(fcs4), nullptr, nullptr, MASMD_SHOW, nullptr);
  EXPECT_EQ(row_of(w, 101319).text, s(101483));

  // A back weapon whose lock group is 4 (with a lock value, so the name is shown).
  Record back(320);
  back.common(400, 40, 0).u8(0x101, 0);
  Record wep(92);
  wep.u8(8, 4).u8(10, 3);
  DF_MASMD_ChangeDetailWin(w, 10, rec(back), rec(wep), nullptr, MASMD_SHOW, nullptr);
  EXPECT_EQ(row_of(w, 101318).text, "unkonwn");
  Record wep3(92);
  wep3.u8(8, 3).u8(10, 3);
  DF_MASMD_ChangeDetailWin(w, 10, rec(back), rec(wep3), nullptr, MASMD_SHOW, nullptr);
  EXPECT_EQ(row_of(w, 101318).text, s(101481));
}

TEST_F(DetailWin, ATwentyFirstRowIsLeftOutAndNotRemembered) {
  LogCapture log;
  stMobj* w = open(6, nullptr);
  // Begin and AddParam are called directly because no part record gives enough rows to reach the
  // limit. Row i gets label 200000 + i and value 100 + i.
  __MASMD_Begin(w);
  for (int i = 0; i < 21; ++i) {
    const MasmdParam row{200000 + i, MASMD_NUMBER, {}, 100 + i, 0, nullptr};
    __MASMD_AddParam(w, &row);
  }
  EXPECT_EQ(cur(w)->count, MASMD_ROWS);
  EXPECT_EQ(w->as<stMasmdWin>()->memory->count, MASMD_ROWS);
  // One row too many gives exactly one log line.
  EXPECT_EQ(log.starting("masmd: ").size(), 1u);

  // Compared later, the row that was not remembered stays grey, a remembered one is coloured.
  w->as<stMasmdWin>()->mode = MASMD_COMPARE;
  // Begin starts the rows again from slot 0 but keeps the remembered numbers, so the two rows
  // added next land in slots 0 and 1.
  __MASMD_Begin(w);
  // Label 200000 was remembered with 100, so 500 counts as better. Label 200020 was the row left
  // out and has nothing to compare with.
  const MasmdParam kept{200000, MASMD_NUMBER, {}, 500, 0, nullptr};
  const MasmdParam lost{200020, MASMD_NUMBER, {}, 500, 0, nullptr};
  __MASMD_AddParam(w, &kept);
  __MASMD_AddParam(w, &lost);
  EXPECT_EQ(colour_of(cur(w)->value[0]), MASMD_BLUE);
  EXPECT_EQ(colour_of(cur(w)->value[1]), MASMD_GREY);
}

// Runs each kind through 160 record shapes: 20 types, two flag values, two values of weapon byte 2
// and two classes, with two values for the weapon pair byte. The largest row count seen must fit
// the label slots.
TEST_F(DetailWin, NoRowSetPassesTheLabelSlots) {
  LogCapture log;
  stMobj* w = open(0, nullptr);
  // Two buffers rewritten for every case.
  auto* P = const_cast<uint8_t*>(rec(Record(368)));
  auto* R = const_cast<uint8_t*>(rec(Record(160)));
  int largest = 0;
  for (int kind = 0; kind < MASMD_KINDS; ++kind)
    for (int type = 0; type < 20; ++type)
      for (int flags : {0, 0x20})
        for (int second : {0, 1})
          for (int cls : {0, 4}) {
            Record p(368);
            // The type goes into each byte that some kind reads its type from, so the loop needs
            // no knowledge of which offset belongs to which kind.
            p.u8(0x10f, type).u8(0x114, type).u8(0x108, type).u8(0x100, type).u8(0x101, type).u8(0x120, type);
            Record r(160);
            r.u8(24, flags).u8(2, second).u8(0, cls).u8(10, 1);
            std::memcpy(P, p.bytes().data(), 368);
            std::memcpy(R, r.bytes().data(), 160);
            DF_MASMD_ChangeDetailWin(w, kind, P, R, R, MASMD_SHOW, nullptr);
            largest = std::max(largest, int(cur(w)->count));
            pass();
          }
  EXPECT_LE(largest, MASMD_ROWS);
  // The exact figure is checked as well as the limit, so a row set that grows is noticed before it
  // runs out of slots.
  EXPECT_EQ(largest, 17);
  EXPECT_TRUE(log.starting("masmd: ").empty());
  // A kind outside the catalogue builds nothing.
  for (int kind : {-1, 14, 99}) {
    DF_MASMD_ChangeDetailWin(w, kind, P, nullptr, nullptr, MASMD_SHOW, nullptr);
    EXPECT_EQ(cur(w)->count, 0) << kind;
  }
}

TEST_F(DetailWin, HeaderRowsAndPairs) {
  Record core(336);
  core.u8(0x114, 0);  // own weapon
  Record wep(92);
  // Offsets 26 and 4 supply the two numbers of the pair row. Each is padded to five characters, so
  // 321 becomes two spaces and 321, and 12 becomes three spaces and 12.
  wep.u16(26, 321).u16(4, 12).u8(24, 0x20);
  stMobj* w = open(1, rec(core), rec(wep));
  EXPECT_EQ(row_of(w, 101573).text, s(101459)) << "weapon class by flag bit 5";
  EXPECT_EQ(row_of(w, 101517).text, "<COLOR>8c9292  321<COLOR>8c9292:<COLOR>8c9292   12");
  EXPECT_TRUE(row_of(w, 101357).number) << "flag bit 5 picks 101357";

  core.u8(0x114, 1);
  __MASMD_AddStringCopy = 1;
  DF_MASMD_ChangeDetailWin(w, 1, rec(core), nullptr, nullptr, MASMD_SHOW, nullptr);
  // A header is a label alone: it has neither text nor a number beside it.
  const Row header = row_of(w, 101288);
  EXPECT_EQ(header.text, "");
  EXPECT_FALSE(header.number);
}

TEST_F(DetailWin, MissingAndShortWeaponRecordsReadZeros) {
  // Inside type 0 reads R1; without a record every R1 value is 0 and the lock range is a dash.
  Record inside(272);
  inside.common(70, 7, 0).u8(0x100, 0);
  // The record carries its name from offset 18 on, and the name row shows these four characters.
  inside.u8(18, 'N').u8(19, 'A').u8(20, 'M').u8(21, 'E');
  stMobj* w = open(8, rec(inside));
  EXPECT_EQ(row_of(w, 101296).text, "NAME");
  EXPECT_EQ(row_of(w, 101368).value, 0);
  EXPECT_EQ(row_of(w, 101212).text, s(100050));

  // A weapon record of 8 bytes in a part's data block, followed by a full one: nothing of the
  // second is read as the first.
  mechfix::PartObjects parts;
  _stMModel* m = parts.make(8001, inside, Record(8).u8(4, 9), Record(92).u16(10, 0x5555).u16(12, 0x6666));
  stMMDSlot* slot = m->slot;
  // A stand-alone slot table with the part's slot at its front. MMDTopp is pointed at it so that
  // the length of a record can be worked out from the data block it lies in.
  menufix::LowCopy table(std::string(sizeof(stMMDSlot) * MMD_SLOTS, '\0'));
  std::memcpy(table.data(), slot, sizeof *slot);
  const gptr<stMMDSlot> saved = MMDTopp;
  MMDTopp = reinterpret_cast<stMMDSlot*>(table.data());
  const auto* r1 = static_cast<const uint8_t*>(DF_MDATA_GetData(slot->partInfo, 1));
  // The length runs to the start of the next entry, so a record of 8 bytes counts as 16.
  EXPECT_EQ(MASMD_RecordBytes(r1, 160), 16u) << "up to the next entry";
  DF_MASMD_ChangeDetailWin(w, 8, DF_MDATA_GetData(slot->partInfo, 0), r1, nullptr, MASMD_SHOW, nullptr);
  // Offset 4 lies inside the 16 bytes and gives 9, while offset 26 lies beyond them and reads as
  // 0. Without the bound it would hit offset 10 of the second record and show 0x5555, that is
  // 21845.
  EXPECT_EQ(row_of(w, 101253).text, "<COLOR>8c9292    0<COLOR>8c9292:<COLOR>8c9292    9");
  EXPECT_EQ(row_of(w, 101368).value, 0);
  // The table is a local buffer, so the global must be put back before the buffer goes out of
  // scope.
  MMDTopp = saved;
}

TEST_F(DetailWin, HelpEntriesFollowTheLabels) {
  MHelpList* list = DF_MHELP_NewList(0);
  // Counted once the shared list exists, so the later comparisons see just the entries that
  // windows add.
  const int before = used_help_params();
  const uint8_t* gen = rec(generator(500, 1000));
  Record legs(336);
  legs.u8(0x108, 3);
  const uint8_t* leg = rec(legs);
  for (int cycle = 0; cycle < 100; ++cycle) {
    stMobj* w = open(6, gen, nullptr, nullptr, MASMD_SHOW, list);
    // There is one help entry for each label: five for a generator, seventeen for legs. Changing
    // the kind replaces the entries and doesn't append to them.
    EXPECT_EQ(list->count, 5);
    DF_MASMD_ChangeDetailWin(w, 3, leg, nullptr, nullptr, MASMD_SHOW, nullptr);
    EXPECT_EQ(list->count, 17);
    DF_MASMD_ChangeDetailWin(w, 3, leg, nullptr, nullptr, MASMD_SHOW, nullptr);  // labels reused
    EXPECT_EQ(list->count, 17);
    EXPECT_EQ(DF_MHELP_GetParam(list, 0)->strId, 101202);
    DF_MASMD_DeleteDetailWin(w);
    EXPECT_EQ(list->count, 0);
    pass(3);
  }
  EXPECT_EQ(used_help_params(), before);
  // A window with its own list gives it back.
  stMobj* w = open(6, gen);
  EXPECT_GT(used_help_params(), before);
  DF_MASMD_DeleteDetailWin(w);
  pass(3);
  EXPECT_EQ(used_help_params(), before);
  int live = 0;
  // Walks the whole object pool, so an object left behind by an earlier window in this test is
  // found too.
  for (stMobj* o = MenuObjTopp; o < MenuObjEndp.get(); ++o) live += o->flags & MOBJ_USED;
  EXPECT_EQ(live, 0) << "every object of the windows is gone";
}

TEST_F(DetailWin, FadesAndStates) {
  stMobj* w = open(6, rec(generator(500, 1000)));
  DF_MASMD_SetDetailWinFadeIn(w);
  EXPECT_EQ(w->state, MOBJ_FADE_IN);
  // Fading in and moving after a change are both over within eight frames, but fading out is still
  // running after six and ends with the seventh.
  pass(8);
  EXPECT_EQ(w->state, MOBJ_STABLE);
  DF_MASMD_ChangeDetailWin(w, 6, rec(generator(400, 1000)), nullptr, nullptr, MASMD_SHOW, nullptr);
  EXPECT_EQ(w->state, MOBJ_MOVING);
  pass(8);
  EXPECT_EQ(w->state, MOBJ_STABLE);
  DF_MASMD_SetDetailWinFadeOut(w);
  pass(6);
  EXPECT_EQ(w->state, MOBJ_FADE_OUT);
  pass(1);
  EXPECT_EQ(w->state, MOBJ_FINISHED);
  // Null windows are ignored.
  EXPECT_EQ(DF_MASMD_ChangeDetailWin(nullptr, 6, nullptr, nullptr, nullptr, 0, nullptr), 0);
  DF_MASMD_SetDetailWinFadeIn(nullptr);
  DF_MASMD_DeleteDetailWin(nullptr);
}

}  // namespace
