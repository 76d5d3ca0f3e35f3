// Trend pages on a filled record: the rows each page draws (and where), the time format, page
// turns with their arrows, the part names of the current record, and the page object's life.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mobj.h"
#include "src/menu/mpad.h"
#include "src/menu/mpart.h"
#include "src/menu/mstr.h"
#include "src/menu/mtrend.h"
#include "src/menu/munit.h"
#include "src/rk/combat.h"
#include "tests/support/menu_tex.h"
#include "tests/support/part_catalogue.h"

namespace {

alignas(64) uint8_t g_pool[sizeof(stMobj) * MOBJ_SLOTS];
// The record under test as raw bytes. The helpers below copy values in and out with memcpy, so no
// alignment or aliasing rule is broken whatever the offset.
alignas(16) uint8_t g_record[MTREND_RECORD_BYTES];
stMenuRK g_mech;

// One drawn text: where it starts, where it ends, and its font.
struct Drawn {
  std::string text;
  int x, right, y, attr;
  uint32_t rgba;
};
// Global because record_text and the voice callback are plain functions without state of their
// own; both lists are emptied in SetUp.
std::vector<Drawn> g_drawn;
std::vector<int> g_sounds;

// Stands in for the font's draw function and notes the text instead of drawing it. The colour is
// packed with red in the lowest byte and alpha in the highest, so r 0xDE, g 0xA5, b 0x61, a 0x80
// becomes 0x8061A5DE.
void record_text(const stMFontAttr* f, int) {
  const char* t = f->text.get();
  const int w = DF_MFONT_GetStringWSize(t, f->attr, f->flags);
  g_drawn.push_back({t, f->x, f->x + w, f->y, f->attr,
                     uint32_t(f->r) | uint32_t(f->g) << 8 | uint32_t(f->b) << 16 | uint32_t(f->a) << 24});
}

// Parts of kind 11: a named gun, a nameless part and a second named gun (rows 1-3).
constexpr int GUN_A = 11001, NAMELESS = 11002, GUN_B = 11003;
// Replaces kind 11 alone and keeps the other kinds of the small catalogue. A part's number is kind
// * 1000 + row, so row 3 of kind 11 is GUN_B, 11003.
std::map<int, std::vector<catfix::Part>> catalogue() {
  auto kinds = catfix::small_catalogue();
  kinds[11] = {catfix::Part{0, "", 0}, catfix::Part{1, "GUN-A", 1}, catfix::Part{2, "", 2},
               catfix::Part{3, "GUN-B", 3}};
  return kinds;
}

// The index n counts 4-byte words from the start of the record, so word 9 lies at byte 36.
void put_word(int n, int32_t v) { std::memcpy(g_record + 4 * n, &v, 4); }
void put_float(int n, float v) { std::memcpy(g_record + 4 * n, &v, 4); }
void put_weapon(int slot, stMTrendWeapon w) {
  std::memcpy(g_record + MTREND_WEAPON_OFFSET + sizeof w * slot, &w, sizeof w);
}
stMTrendWeapon weapon_at(const uint8_t* record, int slot) {
  stMTrendWeapon w;
  std::memcpy(&w, record + MTREND_WEAPON_OFFSET + sizeof w * slot, sizeof w);
  return w;
}
// A slot is empty because of its type, not because it is zero: type 0 is a real weapon type here,
// the one drawn with "rds".
stMTrendWeapon empty_weapon() {
  stMTrendWeapon w{};
  w.type = MTREND_WEAPON_EMPTY;
  return w;
}
// The counts are narrowed to 16 and 8 bits, so 65535 and 255 are the largest values a test can
// pass without losing bits.
stMTrendWeapon gun(int part, int a, int b, uint8_t type, float sum, float divisor) {
  stMTrendWeapon w{};
  w.countA = uint16_t(a);
  w.countB = uint8_t(b);
  w.type = type;
  w.partId = uint16_t(part);
  w.sum = sum;
  w.divisor = divisor;
  return w;
}

std::string time_of(int32_t f) {
  char t[32];
  __MTrendMng_OutputDataForTime(t, sizeof t, f);
  return t;
}

class TrendPages : public ::testing::Test {
 protected:
  void SetUp() override {
    DF_MFONT_Init();
    DF_MOBJ_Init(g_pool);
    DF_MPART_Reset();
    DF_M_RK_Clear();
    m1help_reset();
    catalogue_.remap();
    MenuMng = {};
    MenuMng.language = 0;
    // In each entry the first text is a row's label and the second its unit. The unit "<TIME>" is
    // a tag that is not drawn: it makes the page format the value as a time. IDs left out of the
    // table, such as 900223, come out as empty texts.
    strings_ = menufix::installed_string_table({
        {900210, "WEAPONS", "", "", ""},    {900211, "", "rds", "", ""},       {900212, "", "hits", "", ""},
        {900213, "", "%", "", ""},          {900220, "TIMES", "", "", ""},     {900221, "WALK", "", "", ""},
        {900222, "", "x", "", ""},          {900225, "BOOST", "", "", ""},     {900226, "GROUND", "<TIME>", "", ""},
        {900227, "AIR", "<TIME>", "", ""},  {900228, "SPEED", "km/h", "", ""}, {900229, "DIST", "m", "", ""},
        {900240, "RATIOS", "", "", ""},     {900242, "", "%", "", ""},         {900249, "LOCK", "<TIME>", "", ""},
        {900250, "HEAT", "sec", "", ""},
    });
    std::memset(g_record, 0, sizeof g_record);
    // Zeroed bytes alone would read as nine weapons of type 0, so each slot is marked empty by
    // hand.
    for (int i = 0; i < MTREND_WEAPONS; ++i) put_weapon(i, empty_weapon());
    std::memset(MPad, 0, sizeof MPad);
    MPadUser = 0;
    std::memset(&g_KeyGuideMng, 0, sizeof g_KeyGuideMng);
    g_drawn.clear();
    g_sounds.clear();
    g_mtrendTextDraw = record_text;
    g_menuSnd.voice_call = [](int sound, int volume) {
      EXPECT_EQ(volume, 127);
      g_sounds.push_back(sound);
      return 1;
    };
    std::memset(&g_mech, 0, sizeof g_mech);
    s_stTrendMng = {};
  }
  void TearDown() override {
    // The draw hook, sounds, string table, object pool and trend state are all global. They are
    // put back here so that later tests do not reach this test's memory or callbacks.
    g_mtrendTextDraw = DF_MFONT_Draw;
    menu_snd_defaults();
    MStrTable = nullptr;
    DF_MPART_Reset();
    DF_M_RK_Clear();
    std::memset(&g_KeyGuideMng, 0, sizeof g_KeyGuideMng);
    std::memset(MPad, 0, sizeof MPad);
    MenuObjTopp = MenuObjEndp = nullptr;
    MenuMng = {};
    s_stTrendMng = {};
    s_stMUnitMng = stMUnitMng{};
  }
  // The rows of one page as "x|right y text": x for left-aligned texts, "|right" for
  // right-aligned ones.
  static std::vector<std::string> page(int n) {
    // Jumps straight to page n. MTrendMng_Play also reads the pad, so the pad must be idle, as
    // SetUp leaves it, or the page could turn before it is drawn.
    s_stTrendMng.page = int8_t(n);
    g_drawn.clear();
    MTrendMng_Play();
    std::vector<std::string> out;
    for (const Drawn& d : g_drawn) out.push_back(std::to_string(d.x) + " " + std::to_string(d.y) + " " + d.text);
    return out;
  }
  // The expected line of a right-aligned text: it starts at the edge minus its measured width.
  // Attribute 3 and flags 0x501 must match those the page draws its values with, or the width
  // would differ.
  static std::string right(int edge, int y, const std::string& text) {
    return std::to_string(edge - DF_MFONT_GetStringWSize(text.c_str(), 3, 0x501)) + " " + std::to_string(y) + " " +
           text;
  }
  static std::string left(int x, int y, const std::string& text) {
    return std::to_string(x) + " " + std::to_string(y) + " " + text;
  }
  // Sets the button's repeat bit: button / 8 picks the byte and button % 8 the bit, so button 10
  // would set bit 2 of byte 1.
  static stMPad held(int button) {
    stMPad p{};
    p.repeat[button / 8] = uint8_t(1u << (button % 8));
    return p;
  }

  catfix::Image catalogue_{catfix::catalogue_file(catalogue())};
  // Keeps the memory of the installed string table alive for the whole test. TearDown clears
  // MStrTable before this member is destroyed.
  std::unique_ptr<menufix::LowCopy> strings_;
};

TEST_F(TrendPages, TimeIsMinutesSecondsAndTruncatedHundredthsCutToItsBuffer) {
  const struct {
    int32_t frames;
    const char* text;
  } cases[] = {{0, "00:00:00"},    {3, "00:00:04"},    {59, "00:00:98"},
               {3599, "00:59:98"}, {3600, "01:00:00"}, {216000, "60:00:00"},
               {-61, "00:-1:-1"},  {std::numeric_limits<int32_t>::max(), "596523:14:11"}};
  for (const auto& c : cases) EXPECT_EQ(time_of(c.frames), c.text) << c.frames;
  char small[6];
  // Filled with a letter so that a missing terminator would show. Of "00:59:98" five characters
  // and the closing null fit in six bytes.
  std::memset(small, 'z', sizeof small);
  __MTrendMng_OutputDataForTime(small, sizeof small, 3599);
  EXPECT_EQ(std::string(small), "00:59");
}

TEST_F(TrendPages, WeaponPageListsNamedWeaponsWithoutGaps) {
  // Slots 2, 3 and 4 are a nameless part, an empty slot and an unknown part number. None of them
  // takes a row, so GUN-B from slot 6 is drawn at 144, right below GUN-A at 124.
  put_weapon(1, gun(GUN_A, 120, 45, 0, 0, 0));
  put_weapon(2, gun(NAMELESS, 5, 5, 0, 0, 0));
  put_weapon(3, empty_weapon());
  put_weapon(4, gun(60000, 7, 7, 0, 0, 0));  // no part at all
  put_weapon(6, gun(GUN_B, 65535, 255, 1, 0, 0));
  MTrendMng_SetConfig(1, 2, 3, g_record, 2);
  // Each row is a name at 54, a count ending at 237 with its unit starting there, and a second
  // count ending at 285. The weapon's type chooses the first unit: 0 gives "rds", 1 gives "hits".
  EXPECT_EQ(page(0), (std::vector<std::string>{
                         left(48, 104, "WEAPONS"),
                         left(54, 124, "GUN-A"), right(237, 124, "120"), left(237, 124, "rds/"),
                         right(285, 124, "45"), left(285, 124, "%"),
                         left(54, 144, "GUN-B"), right(237, 144, "65535"), left(237, 144, "hits/"),
                         right(285, 144, "255"), left(285, 144, "%"),
                     }));
  // Fonts: the title in its own colour, the names in attribute 7, the values in attribute 3.
  ASSERT_GE(g_drawn.size(), 3u);
  EXPECT_EQ((std::vector<uint32_t>{uint32_t(g_drawn[0].attr), g_drawn[0].rgba}),
            (std::vector<uint32_t>{1, 0x8061A5DEu}));
  EXPECT_EQ((std::vector<uint32_t>{uint32_t(g_drawn[1].attr), g_drawn[1].rgba}),
            (std::vector<uint32_t>{7, 0x80808080u}));
  EXPECT_EQ((std::vector<uint32_t>{uint32_t(g_drawn[2].attr), g_drawn[2].rgba}),
            (std::vector<uint32_t>{3, 0x80808080u}));
}

TEST_F(TrendPages, TimesPageShowsFrameCountsAsTimeAndLeavesOutTheTimeTag) {
  const int32_t times[5] = {3599, 3600, 0, 60, 7200};
  for (int r = 0; r < 5; ++r) {
    // Words 9 to 13 hold the five times and words 14 to 18 the counts drawn beside them.
    put_word(9 + r, times[r]);
    put_word(14 + r, 10 * r);
  }
  // The record keeps air before ground, but the page draws the ground row first.
  put_word(6, 90);    // air
  put_word(7, 3600);  // ground
  put_float(8, 123.9f);
  // Infinity does not fit an integer, and the page is expected to show the largest one,
  // 2147483647. The speed of 123.9 is cut to 123.
  put_float(19, std::numeric_limits<float>::infinity());
  MTrendMng_SetConfig(0, 0, 0, g_record, 2);
  const std::vector<std::string> rows = page(1);
  std::vector<std::string> want = {left(48, 104, "TIMES")};
  // The table has names for the first and fifth rows alone. The three between keep their place and
  // values but have an empty name.
  const char* names[5] = {"WALK", "", "", "", "BOOST"};
  for (int r = 0; r < 5; ++r) {
    const int y = 124 + 20 * r;
    const std::string t = time_of(times[r]);
    want.insert(want.end(), {left(54, y, names[r]), right(250, y, t), left(250, y, "/"),
                             right(285, y, std::to_string(10 * r)), left(285, y, "x")});
  }
  // The two time rows have no unit text because theirs is the time tag. The 90 frames of air time
  // are expected as 00:01:49, one below the exact 50 hundredths.
  want.insert(want.end(), {left(54, 224, "GROUND"), right(285, 224, "01:00:00"),
                           left(54, 244, "AIR"), right(285, 244, "00:01:49"),
                           left(54, 264, "SPEED"), right(285, 264, "123"), left(285, 264, "km/h"),
                           left(54, 284, "DIST"), right(285, 284, "2147483647"), left(285, 284, "m")});
  EXPECT_EQ(rows, want);
  // The rows above were built with time_of, the same formatter the page is tested on, so one value
  // is also checked against a literal.
  EXPECT_NE(std::find(rows.begin(), rows.end(), right(250, 124, "00:59:98")), rows.end());
}

TEST_F(TrendPages, RatioPageShowsZeroForNoDivisorAndMovesItsRowsUp) {
  // 7 / 2 = 3.5 is cut to 3. A divisor of 0 and a sum that is not a number both show 0, and the
  // nameless part gets no row although its ratio of 3 is valid.
  put_weapon(0, gun(GUN_A, 0, 0, 0, 7.0f, 2.0f));
  put_weapon(1, gun(NAMELESS, 0, 0, 0, 9.0f, 3.0f));
  put_weapon(5, gun(GUN_B, 0, 0, 0, 50.0f, 0.0f));
  put_weapon(8, gun(GUN_A, 0, 0, 0, std::nanf(""), 1.0f));
  // Word 22 is drawn as a time, 3600 frames being one minute, and words 23 to 26 as plain numbers.
  // With three weapon rows at 124, 144 and 164 these five start at 184.
  for (int r = 0; r < 5; ++r) put_word(22 + r, r == 0 ? 3600 : 100 + r);
  MTrendMng_SetConfig(0, 0, 0, g_record, 2);
  EXPECT_EQ(page(2), (std::vector<std::string>{
                         left(48, 104, "RATIOS"),
                         left(54, 124, "GUN-A"), right(285, 124, "3"), left(285, 124, "%"),
                         left(54, 144, "GUN-B"), right(285, 144, "0"), left(285, 144, "%"),
                         left(54, 164, "GUN-A"), right(285, 164, "0"), left(285, 164, "%"),
                         left(54, 184, "LOCK"), right(285, 184, "01:00:00"),
                         left(54, 204, "HEAT"), right(285, 204, "101"), left(285, 204, "sec"),
                         left(54, 224, ""), right(285, 224, "102"), left(285, 224, ""),
                         left(54, 244, ""), right(285, 244, "103"), left(285, 244, ""),
                         left(54, 264, ""), right(285, 264, "104"), left(285, 264, ""),
                     }));
}

TEST_F(TrendPages, UpAndDownTurnPagesWithinTheThreeAndReportEachChangeOnce) {
  MTrendMng_SetConfig(0, 0, 0, g_record, 2);
  // The arrow value has 2 set while there is a page below and 1 while there is one above, so the
  // three pages give 2, 3 and 1. A press past either end, or under the key guide, leaves the page
  // as it is and makes no sound.
  struct Step {
    int button;
    bool guide;
    int page;
    bool sound;
    int arrows;
  } steps[] = {
      {MPAD_UP, false, 0, false, 2},  {MPAD_DOWN, true, 0, false, 2}, {MPAD_DOWN, false, 1, true, 3},
      {MPAD_DOWN, false, 2, true, 1}, {MPAD_DOWN, false, 2, false, 1}, {MPAD_UP, false, 1, true, 3},
      {MPAD_UP, false, 0, true, 2},
  };
  int before = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "to page " << s.page << (s.guide ? " under the key guide" : ""));
    g_sounds.clear();
    g_KeyGuideMng.shown = s.guide;
    MPad[0] = held(s.button);
    MTrendMng_Play();
    EXPECT_EQ(s_stTrendMng.page, s.page);
    EXPECT_EQ(g_sounds, s.sound ? std::vector<int>{1001} : std::vector<int>{});
    EXPECT_EQ(MTrendMng_GetArrowState(), s.arrows);
    EXPECT_EQ(MTrendMng_IsChangePage(), s.page != before ? 1 : 0);
    // Reading the change flag clears it, so the second call answers 0 even right after a page
    // turn.
    EXPECT_EQ(MTrendMng_IsChangePage(), 0);
    before = s.page;
  }
}

TEST_F(TrendPages, CurrentRecordTakesTheFirstMenuMechsPartsForItsWeapons) {
  // Each part number carries its own index, so the number found in a weapon tells which part it
  // was taken from: 1014 is part 14.
  for (int i = 0; i < M_RK_PARTS; ++i) g_mech.partNo[i] = int16_t(1000 + i);
  M_RKp[0] = &g_mech;
  put_weapon(0, gun(1, 1, 1, 0, 0, 0));
  put_weapon(4, gun(2, 1, 1, 0, 0, 0));
  put_weapon(8, gun(3, 1, 1, 0, 0, 0));
  // The last argument is the record's kind. With 1 the mech's part numbers are written into the
  // caller's record itself, over the 1, 2 and 3 set above.
  MTrendMng_SetConfig(0, 0, 0, g_record, 1);
  for (int i = 0; i < MTREND_WEAPONS; ++i) {
    const stMTrendWeapon w = weapon_at(g_record, i);
    if (i == 0 || i == 4 || i == 8) {
      EXPECT_EQ(w.partId, 1000 + s_mtrend_part_tab[i]) << i;
    } else {
      EXPECT_EQ(w.partId, 0) << "an empty slot keeps its identifier " << i;
    }
  }
  EXPECT_EQ(weapon_at(g_record, 4).partId, 1014);  // the right back weapon
  // The training level's record is shown as it stands.
  put_weapon(0, gun(1, 1, 1, 0, 0, 0));
  MTrendMng_SetConfig(0, 0, 0, g_record, 2);
  EXPECT_EQ(weapon_at(g_record, 0).partId, 1);
}

TEST_F(TrendPages, PageObjectShowsArrowsDrawsWhileShownAndClosesAfterSevenFrames) {
  std::memset(GetTrainingTrend(), 0, MTREND_RECORD_BYTES);
  stMobj* parent = DF_MOBJ_GetNewObject(nullptr);
  // The units must exist before the page is created, since it takes its tab information window
  // from them.
  MUnitMng_Init(parent);
  stMobj* o = MTrainingTrend_NewSystem(parent, 3);
  ASSERT_NE(o, nullptr);
  const stMTrainingTrend* t = o->as<stMTrainingTrend>();
  EXPECT_EQ(t->tabInfo.get(), MUnitMng_GetUnit(7)) << "the shared tab information window";
  stMobj* d = t->drawObj;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(static_cast<void*>(s_stTrendMng.record.get()), static_cast<void*>(GetTrainingTrend()));
  EXPECT_EQ(s_stTrendMng.kind, 1);
  EXPECT_EQ(o->state, MOBJ_FADE_IN);

  // Hidden: nothing drawn and no page turned.
  MPad[0] = held(MPAD_DOWN);
  d->draw(d);
  EXPECT_TRUE(g_drawn.empty());
  EXPECT_EQ(s_stTrendMng.page, 0);

  MTrainingTrend_FadeInItem(o);
  EXPECT_EQ(MUnitTabInfo_GetArrowState(t->tabInfo), 2);
  d->draw(d);
  EXPECT_FALSE(g_drawn.empty());
  EXPECT_EQ(s_stTrendMng.page, 1);
  EXPECT_EQ(MUnitTabInfo_GetArrowState(t->tabInfo), 3) << "the arrows follow the page";

  // The play function is called by hand, one call per frame, so nothing but this object moves on.
  // The seventh call ends the fade-in.
  for (int i = 0; i < 7; ++i) o->play(o);
  EXPECT_EQ(o->state, MOBJ_STABLE);
  MTrainingTrend_InitPhaseCancel(o);
  // The texts are hidden at once, while the object itself still counts seven frames before it
  // finishes.
  EXPECT_EQ(t->itemState, MTREND_ITEM_HIDDEN);
  for (int i = 0; i < 6; ++i) o->play(o);
  EXPECT_NE(o->state, MOBJ_FINISHED);
  o->play(o);
  EXPECT_EQ(o->state, MOBJ_FINISHED);
  // The draw object is marked for deletion but not yet freed, as no pass over the pool runs in
  // this test.
  EXPECT_EQ(d->flags & MOBJ_DELETE, MOBJ_DELETE);
  EXPECT_EQ(o->play.get(), nullptr);
}

}  // namespace
