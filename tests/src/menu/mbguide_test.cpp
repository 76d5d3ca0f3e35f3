// The button guide as a timeline of Play steps: where each item stands and how strongly it is
// drawn, the requests ignored while it slides, Sync, GetKind and Pop.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "src/gfx/draw.h"
#include "src/menu/mbguide.h"
#include "src/menu/mdraw.h"
#include "src/menu/menu.h"
#include "src/menu/mfont.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmm.h"
#include "src/menu/mstr.h"
#include "src/menu/mtex.h"
#include "tests/support/game_files.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_kicks.h"
#include "tests/support/menu_tex.h"
#include "tests/support/rq_fresh.h"

namespace {

using Ints = std::vector<int>;
using menufix::LowCopy;

alignas(64) uint8_t g_kind0[256 * 1024];
alignas(16) uint8_t g_plain[2 * MDRAW_BUFF_BYTES];

class Guide : public ::testing::Test {
 protected:
  void SetUp() override {
    menufix::fresh_menu_drawing(g_plain, g_kind0, sizeof g_kind0);
    DF_MFONT_Init();
    DF_MBGUIDE_Init();
    MenuMng.language = 0;
    // The label of kind 16, as the string table of a loaded menu holds it.
    table_ = std::make_unique<LowCopy>(menufix::string_table({{100042, "BACK", "", "BACK", ""}}));
    MStrHead* h = reinterpret_cast<MStrHead*>(table_->data());
    MStrEntry* e = reinterpret_cast<MStrEntry*>(table_->data() + sizeof(MStrHead));
    // The table stores texts as offsets from its own start. Adding the block's address turns them
    // into pointers; a zero offset is left alone so that it stays null.
    for (gptr<char>* text : {&e->name0, &e->info0, &e->name1, &e->info1})
      if (text->addr) text->addr += gaddr(table_->data());
    MStrTable = h;
    std::vector<PackedEntry> entries;
    for (uint16_t id : {1004, 1008}) entries.push_back({id, menu_tm2(menufix::MenuTm2{0x13, 8, 8}), ""});
    bundle_ = std::make_unique<LowCopy>(packed_file(entries));
    // The bundle's memory has to stay in place while it is registered, which is why TearDown
    // unregisters it before bundle_ is destroyed.
    ASSERT_EQ(MenuTex_RegisterBndTexture(bundle_->data(), bundle_->size()), 1);
    stMenuTexHead resident;
    for (uint16_t id : {1004, 1008}) ASSERT_EQ(MenuTex_StandbyTexture(id, &resident), 1);
    // The item's full width: 36 for the icon sprite, the measured label, and 16 more. Both the
    // target position and the slide distance follow from it.
    width_ = 36 + DF_MFONT_GetStringWSize("BACK", 0, 0) + 16;
  }
  void TearDown() override {
    DF_MBGUIDE_Init();
    MenuTex_UnRegisterBndTexture(bundle_->data());
    MenuTex_Clear();
    DF_MMM_Init();
    DF_MDRAW_Reset();
    MStrTable = nullptr;
  }
  // What one draw shows: the icon sprites' {x, alpha} and the label glyphs' {x, alpha}.
  struct Shown {
    std::vector<Ints> icons, labels;
    uint32_t first_reg = 0;
  };
  static Shown draw() {
    MenuKickCapture cap;
    DF_MBGUIDE_Draw();
    Shown s;
    // In the second quadword of the kick, word 6 is the register number and word 4 the low half of
    // its value. Joining them lets one comparison check both.
    if (!cap.kicks.empty()) s.first_reg = cap.kicks[0].words[6] << 16 | cap.kicks[0].words[4];
    // Only sprites of 36 by 14 count as button icons; other textured sprites of the same draw are
    // passed over.
    for (const menukick::Sprite& sp : menukick::tex_sprites(cap.kicks))
      if (sp.w == 36 && sp.h == 14) s.icons.push_back({sp.x, int(sp.rgba >> 24)});
    // The first glyph stands for the whole label: element 0 is its x and element 3 its alpha.
    const auto glyphs = menukick::font_glyphs(cap.kicks);
    if (!glyphs.empty()) s.labels.push_back({glyphs[0][0], glyphs[0][3]});
    return s;
  }
  std::vector<int> kinds() {
    // Filled with -1 beforehand, so a slot that DF_MBGUIDE_GetKind fails to write shows up as -1
    // instead of passing for an empty 0.
    std::vector<int32_t> k(MBG_SLOTS, -1);
    DF_MBGUIDE_GetKind(k.data());
    return {k.begin(), k.end()};
  }
  std::unique_ptr<LowCopy> table_, bundle_;
  int width_ = 0;
};

TEST_F(Guide, ShowSlidesInFromTheRightEdgeOverSixSteps) {
  DF_MBGUIDE_Show();
  const int target = 640 - width_;
  // A reference into the live state, not a copy. Slot 7 is the last one, and the item starts at x
  // 640, the right edge of the screen.
  const MBGItem& it = MBGMng.cur[7];
  EXPECT_EQ((Ints{it.kind, it.icons, it.icon[0], it.strId, it.x, it.targetX, it.state}),
            (Ints{16, 1, 14, 100042, 640, target, MBG_APPEARING}));
  EXPECT_EQ(kinds(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 16}));
  const Shown before = draw();
  EXPECT_EQ(before.first_reg, 0x470000u | 0x30003u) << "TEST_1 first";
  // The label starts 40 right of its item, so an item at 640 puts it at 680, and its alpha is
  // still 0.
  EXPECT_EQ(before.labels, (std::vector<Ints>{{644 + 36, 0}}));
  // x and label alpha after each Play; icons keep their tint's alpha.
  const std::vector<Ints> want = {{target + 4 * width_ / 5, 25}, {target + 3 * width_ / 5, 51},
                                  {target + 2 * width_ / 5, 76}, {target + width_ / 5, 102},
                                  {target, 128},                  {target, 128}};
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i + 1);
    DF_MBGUIDE_Play();
    // The position runs over five steps while six Plays are made, so the last call asks for step 6
    // of 5 and has to stay on the target.
    EXPECT_EQ(MBGMng.cur[7].x, DF_MFUNC_CalcInterValue(640, target, int(i) + 1, 5));
    const Shown s = draw();
    // Icons move with the item at a constant alpha of 80; only the label fades in.
    EXPECT_EQ(s.icons, (std::vector<Ints>{{MBGMng.cur[7].x, 80}}));
    ASSERT_EQ(s.labels.size(), 1u);
    EXPECT_EQ(s.labels[0][0], MBGMng.cur[7].x + 40);
    // After n Plays the label has 128 * n / 5 rounded down: 25, 51, 76, 102, then 128, which the
    // sixth Play leaves as it is.
    EXPECT_EQ(s.labels[0][1], want[i][1]);
  }
  EXPECT_EQ(MBGMng.sliding, 0);
  EXPECT_EQ(MBGMng.cur[7].state, MBG_SETTLED);

  // Showing it again changes nothing.
  MBGItem cur[MBG_SLOTS];
  // The raw copy takes in padding bytes too, so the byte comparisons below cannot fail on anything
  // but a real change.
  std::memcpy(cur, MBGMng.cur, sizeof cur);
  DF_MBGUIDE_Show();
  EXPECT_EQ(MBGMng.sliding, 0);
  EXPECT_EQ(std::memcmp(cur, MBGMng.cur, sizeof cur), 0);
  EXPECT_EQ(DF_MBGUIDE_Change(1, 2, 3, 99), 0);
  EXPECT_EQ(std::memcmp(cur, MBGMng.cur, sizeof cur), 0);
  EXPECT_EQ(MBGMng.sliding, 0);
}

TEST_F(Guide, HideFadesInPlaceAndThenDrawsNothing) {
  DF_MBGUIDE_Show();
  // Sync with 1 runs the slide to its end, so the hide starts from a settled item.
  ASSERT_EQ(DF_MBGUIDE_Sync(1), 1);
  const int x = MBGMng.cur[7].x;
  DF_MBGUIDE_Hide();
  // The kinds read zero at once because the current slots are already empty; the leaving item
  // lives on in prev until its fade is over.
  EXPECT_EQ(kinds(), std::vector<int>(8, 0));
  EXPECT_EQ(MBGMng.prev[7].state, MBG_DISAPPEARING);
  // Each value is 128 less the part already gone, 128 * n / 5 rounded down: 128 - 25 = 103, 128 -
  // 51 = 77, 128 - 76 = 52, 128 - 102 = 26.
  const std::vector<int> alphas = {103, 77, 52, 26};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i + 1);
    DF_MBGUIDE_Play();
    const Shown s = draw();
    if (i < 4) {
      EXPECT_EQ(MBGMng.prev[7].x, x) << "in place";
      ASSERT_EQ(s.labels.size(), 1u);
      EXPECT_EQ(s.labels[0], (Ints{x + 40, alphas[size_t(i)]}));
      EXPECT_EQ(s.icons.size(), 1u);
    } else {
      // The fifth step would have alpha 0, so neither label nor icon is sent from there on.
      EXPECT_TRUE(s.labels.empty());
      EXPECT_TRUE(s.icons.empty());
    }
  }
  EXPECT_EQ(MBGMng.sliding, 0);
}

TEST_F(Guide, RequestsDuringASlideAreDroppedAndSyncWaitsOrNot) {
  DF_MBGUIDE_Show();
  DF_MBGUIDE_Play();
  DF_MBGUIDE_Play();
  // Two steps into the slide the hide is dropped, not queued: the kind stays 16 and the counter
  // stays at 2.
  DF_MBGUIDE_Hide();
  EXPECT_EQ(kinds(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 16}));
  EXPECT_EQ(MBGMng.counter, 2);
  EXPECT_EQ(DF_MBGUIDE_Sync(0), 0);
  EXPECT_EQ(MBGMng.counter, 2) << "no wait, no step";
  // With 1 it makes the remaining steps itself before returning, so no Play is needed from the
  // caller.
  EXPECT_EQ(DF_MBGUIDE_Sync(1), 1);
  EXPECT_EQ(MBGMng.sliding, 0);
  EXPECT_EQ(MBGMng.cur[7].x, 640 - width_);
  EXPECT_EQ(DF_MBGUIDE_Sync(0), 1);

  EXPECT_EQ(DF_MBGUIDE_Pop(), 0);
  EXPECT_EQ(MBGMng.depth, 0);
  // The depth is set by hand to reach the case where there is something to pop; Pop reports 1 for
  // that and 0 for an empty stack.
  MBGMng.depth = 2;
  EXPECT_EQ(DF_MBGUIDE_Pop(), 1);
}

}  // namespace
