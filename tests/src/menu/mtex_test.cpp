// Menu texture registry on the real texture manager (headless queue): bundles searched newest
// first, single-image slots, categories from MDATA blocks, and damaged sources refused.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/menu/menu.h"
#include "src/menu/mmm.h"
#include "src/menu/mtex.h"
#include "tests/support/game_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_tex.h"
#include "tests/support/rq_fresh.h"
#include "tests/support/rq_records.h"

namespace {

using menufix::LowCopy;
using menufix::menu_tm2;
using menufix::MenuTm2;

// Backing memory for menu memory kind 0. It is shared by all tests of the fixture, and SetUp hands
// it over afresh before each one.
alignas(64) uint8_t g_kind0[256 * 1024];

// A PSMT8 image (with its CLUT) whose TEX1 word tells it apart.
std::string image(uint64_t tex1, uint32_t psm = 0x13) {
  MenuTm2 s{psm, 4, 4};
  s.tex1 = tex1;
  return menu_tm2(s);
}

// The registry keeps a pointer to the bundle's bytes, as the checks on s_TexContainer show, so the
// returned copy has to stay alive while it is registered.
std::unique_ptr<LowCopy> bundle(const std::vector<std::pair<uint16_t, uint64_t>>& ids) {
  std::vector<PackedEntry> entries;
  for (const auto& [id, tex1] : ids) entries.push_back({id, image(tex1), ""});
  return std::make_unique<LowCopy>(packed_file(entries));
}

class MenuTexture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Menu memory is set up before the registry, because registering a bundle takes its entries
    // from there.
    rq_fresh();
    DF_MMM_Init();
    DF_MMM_KindInit(0, g_kind0, sizeof g_kind0);
    MenuTex_Init();
  }
  void TearDown() override {
    MenuTex_Clear();
    DF_MMM_Init();
  }
  static uint64_t tex1_of(uint32_t id) {
    stMenuTexHead h{};
    // All ones stands for an id that was not found; no image in these tests uses that value for
    // its TEX1 word.
    return MenuTex_StandbyTexture(id, &h) ? h.tex1 : ~0ull;
  }
};

TEST_F(MenuTexture, NewestBundleWinsAndUnregisteringKeepsTheOrder) {
  // Id 1001 is in all three bundles with a different TEX1 word in each, so the word returned names
  // the bundle that answered.
  auto a = bundle({{1000, 0xA0}, {1001, 0xA1}});
  auto b = bundle({{1001, 0xB1}, {1004, 0xB4}});
  auto c = bundle({{1001, 0xC1}});
  ASSERT_EQ(MenuTex_RegisterBndTexture(a->data(), a->size()), 1);
  ASSERT_EQ(MenuTex_RegisterBndTexture(b->data(), b->size()), 1);
  EXPECT_EQ(tex1_of(1001), 0xB1u);
  EXPECT_EQ(tex1_of(1000), 0xA0u);
  ASSERT_EQ(MenuTex_RegisterBndTexture(c->data(), c->size()), 1);
  EXPECT_EQ(tex1_of(1001), 0xC1u);
  // Id 1004 is the second image of b: the first one starts at 2048 and this one at 4096.
  EXPECT_EQ(MenuTex_GetTexHeadSt(1004), b->data() + 2048 * 2);

  // Taking out the middle bundle moves c from index 2 to 1. The order has to hold, since the
  // search from newest to oldest depends on it.
  ASSERT_EQ(MenuTex_UnRegisterBndTexture(b->data()), 1);
  ASSERT_EQ(s_nTexContainer, 2);
  EXPECT_EQ(s_TexContainer[0].bundle.get(), a->data());
  EXPECT_EQ(s_TexContainer[1].bundle.get(), c->data());
  EXPECT_EQ(tex1_of(1004), ~0ull);
  EXPECT_EQ(MenuTex_UnRegisterBndTexture(b->data()), 0);
  EXPECT_EQ(MenuTex_UnRegisterBndTexture(nullptr), 1);
  ASSERT_EQ(MenuTex_UnRegisterBndTexture(c->data()), 1);
  EXPECT_EQ(tex1_of(1001), 0xA1u);

  // The head: the image's words with the GS placement filled in.
  stMenuTexHead h{};
  ASSERT_EQ(MenuTex_StandbyTexture(1000, &h), 1);
  // In the GS TEX0 word bits 20 to 25 hold the pixel format and bits 0 to 13 the base address in
  // blocks of 256 bytes. A page has 32 blocks, hence the factor.
  EXPECT_EQ((h.tex0 >> 20) & 0x3F, 0x13u);
  EXPECT_GE(h.tex0 & 0x3FFF, uint64_t(MENUTEX_FIRST_PAGE) * 32);
}

TEST_F(MenuTexture, FullListAndDamagedBundlesAreRefused) {
  std::vector<std::unique_ptr<LowCopy>> all;
  for (int i = 0; i < MENUTEX_BUNDLES; ++i) {
    all.push_back(bundle({{uint16_t(2000 + i), uint64_t(i)}}));
    ASSERT_EQ(MenuTex_RegisterBndTexture(all.back()->data(), all.back()->size()), 1) << i;
  }
  auto extra = bundle({{1, 1}});
  EXPECT_EQ(MenuTex_RegisterBndTexture(extra->data(), extra->size()), 0);
  // The list is emptied here because the cases below expect a count of 0 after each refusal.
  for (auto& b : all) MenuTex_UnRegisterBndTexture(b->data());

  auto good = bundle({{1001, 1}, {1002, 2}});
  struct Case {
    const char* name;
    uint32_t size;
    int patch_at;
    uint32_t value;
  };
  // A size of 0 stands for the whole file and a patch position of -1 for no patch. In the last
  // case the second image starts at 4096, so only 100 bytes of it are left.
  for (const Case c : {Case{"too short for the binder", 16, -1, 0}, Case{"entries leave the file", 0, 16, 500},
                       Case{"an image offset leaves the file", 0, 32 + 16 + 4, 0x100000},
                       Case{"an image passes the end", 2048 * 2 + 100, -1, 0}}) {
    SCOPED_TRACE(c.name);
    // Each case patches its own copy, so damage from one case does not carry over into the next.
    LowCopy copy(std::string(reinterpret_cast<char*>(good->data()), good->size()));
    if (c.patch_at >= 0) std::memcpy(copy.data() + c.patch_at, &c.value, 4);
    LogCapture log;
    EXPECT_EQ(MenuTex_RegisterBndTexture(copy.data(), c.size ? c.size : copy.size()), 0);
    EXPECT_EQ(log.starting("mtex: ").size(), 1u);
    EXPECT_EQ(s_nTexContainer, 0);
  }
  // No menu memory for the entries.
  DF_MMM_Init();
  // Menu memory has been reset without a region for kind 0, so even the undamaged bundle is
  // refused, again with a single log line.
  LogCapture log;
  EXPECT_EQ(MenuTex_RegisterBndTexture(good->data(), good->size()), 0);
  EXPECT_EQ(log.starting("mtex: ").size(), 1u);
  DF_MMM_KindInit(0, g_kind0, sizeof g_kind0);
}

TEST_F(MenuTexture, SingleSlotsAndTheirHandles) {
  // Format 0 is 32-bit colour without a CLUT and 0x14 is a 4-bit format with one, so reusing slot
  // 5 for b must also fill in the slot's CLUT.
  const std::string a = image(0xAA, 0), b = image(0xBB, 0x14);
  LowCopy ia(a), ib(b);
  {
    // A head whose pixel size puts the CLUT past the image's bytes (a damaged card's emblem).
    MenuTm2 bad{0x13, 4, 4};
    bad.data_size = 0x100000;
    LowCopy ic(menu_tm2(bad));
    LogCapture log;
    EXPECT_EQ(MenuTex_RegisterSingleTex(ic.data(), ic.size()), -1);
    EXPECT_EQ(log.starting("mtex: ").size(), 1u);
  }
  // The handles count up from 0xB0000, which also shows that the refused image above did not use
  // up a slot.
  for (int i = 0; i < MENUTEX_SINGLES; ++i) ASSERT_EQ(MenuTex_RegisterSingleTex(ia.data(), ia.size()), int(0xB0000 | i));
  EXPECT_EQ(MenuTex_RegisterSingleTex(ia.data(), ia.size()), -1);
  EXPECT_EQ(tex1_of(0xB0005), 0xAAu);
  EXPECT_EQ(MenuTex_UnRegisterSingleTex(0xB0005), 1);
  EXPECT_EQ(tex1_of(0xB0005), ~0ull);
  // The freed slot's handle names whatever image takes the slot next.
  EXPECT_EQ(MenuTex_RegisterSingleTex(ib.data(), ib.size()), 0xB0005);
  EXPECT_EQ(tex1_of(0xB0005), 0xBBu);
  EXPECT_NE(s_SingleTex[5].clut, 0u);
  // The three bad handles are zero, slot number 0x40 = 64, and a valid slot number under the wrong
  // category.
  for (int h : {0, 0xB0040, 0x70005}) EXPECT_EQ(MenuTex_UnRegisterSingleTex(h), 0) << h;
}

TEST_F(MenuTexture, CategoriesAndUnknownIds) {
  std::vector<std::optional<std::string>> entries;
  // There is one image more than the category has ids, so entry 25 holds a good image that must
  // still not be reachable.
  for (int i = 0; i < 26; ++i) entries.push_back(image(0x100 + i));
  entries[3] = std::nullopt;
  MenuTm2 bad{0x13, 4, 4};
  bad.data_size = 0x100000;  // its pixels would pass the block's end
  entries[4] = menu_tm2(bad);
  LowCopy block(menufix::mdata_block(entries));
  LogCapture log;
  __MenuTex_RegisterCategory(1, block.data());
  // Only the damaged image of entry 4 is logged; the empty entry 3 is passed over silently, and
  // the other images are still registered.
  EXPECT_EQ(log.starting("mtex: ").size(), 1u);
  EXPECT_EQ(tex1_of(0x10000), 0x100u);
  EXPECT_EQ(tex1_of(0x10018), 0x118u);
  struct Case {
    uint32_t id;
    const char* why;
  };
  for (const Case c : {Case{0x10000 + 25, "beyond the 25 font ids"}, Case{0x10003, "empty entry"},
                       Case{0x10004, "damaged image"}, Case{0x80000, "category 8 is never registered"},
                       Case{0x30000, "above the categories"}, Case{0xFFFFFFFFu, "none"},
                       Case{0xB0000, "free single slot"}, Case{1001, "no bundle"}}) {
    SCOPED_TRACE(c.why);
    stMenuTexHead h;
    // The head is filled with a known byte so that the loop below can prove that a failed lookup
    // writes nothing into it.
    std::memset(&h, 0xAB, sizeof h);
    EXPECT_EQ(MenuTex_StandbyTexture(c.id, &h), 0);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&h);
    for (size_t i = 0; i < sizeof h; ++i) ASSERT_EQ(p[i], 0xAB);
  }
  __MenuTex_UnRegisterCategory(1);
  EXPECT_EQ(tex1_of(0x10000), ~0ull);
}

TEST_F(MenuTexture, FontAndControlCategoriesFromTheMenuRecord) {
  std::vector<std::optional<std::string>> font, control;
  for (int i = 0; i < 25; ++i) font.push_back(image(0x1000 + i));
  // One image too many again: the last of the 21 ids is 0x20014, and the 22nd image at 0x20015
  // must not be found.
  for (int i = 0; i < 22; ++i) control.push_back(image(0x2000 + i));
  LowCopy f(menufix::mdata_block(font)), c(menufix::mdata_block(control));
  MenuMng.block4010 = f.data();
  MenuMng.block4009 = c.data();
  MenuTex_RegisterJfont();
  MenuTex_RegisterControl();
  EXPECT_EQ(tex1_of(0x10000), 0x1000u);  // the glyph texture
  EXPECT_EQ(tex1_of(0x20014), 0x2014u);
  EXPECT_EQ(tex1_of(0x20015), ~0ull);  // the control category has 21 ids
  MenuTex_UnRegisterJfont();
  EXPECT_EQ(tex1_of(0x10000), ~0ull);
  // The categories are dropped independently: the control images still answer after the font is
  // gone.
  EXPECT_EQ(tex1_of(0x20000), 0x2000u);
  MenuTex_UnRegisterControl();
  EXPECT_EQ(tex1_of(0x20000), ~0ull);
  // After a movie every image goes up again on its next use.
  MenuTex_RegisterJfont();
  rq_fresh();
  EXPECT_EQ(tex1_of(0x10000), 0x1000u);
  // The count is taken after the image has been used once, so any further upload can only come
  // from the lookups that follow.
  const uint32_t before = rq_record_totals().uploads;
  EXPECT_EQ(tex1_of(0x10000), 0x1000u);
  EXPECT_EQ(rq_record_totals().uploads, before);  // resident: no upload
  MenuTex_InvalidateCache();
  EXPECT_EQ(tex1_of(0x10000), 0x1000u);
  EXPECT_GT(rq_record_totals().uploads, before);
  // The blocks are locals of this test, so the menu record must not keep pointing at them once it
  // ends.
  MenuMng.block4010 = MenuMng.block4009 = nullptr;
}

}  // namespace
