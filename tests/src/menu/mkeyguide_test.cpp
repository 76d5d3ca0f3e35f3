// Key guide: relocation of file 4015 and its damaged entries, the fade steps, closing by pad, the
// overlay's drawing (dimming, window, rows with their button drawings, title), the item texts,
// the key type, and the file as the menu boot reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/menu/menu.h"
#include "src/menu/mkeyguide.h"
#include "src/menu/mpad.h"
#include "tests/support/keyguide_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_compound.h"
#include "tests/support/menu_driver.h"
#include "tests/support/menu_kicks.h"

namespace {

using kgfix::pool;
// Voices asked for since the last clear, in call order: the id itself at volume 127, the id
// negated at any other volume, so one comparison checks both.
std::vector<int> g_voices;

class KeyGuide : public MenuCompoundTest {
 protected:
  void SetUp() override {
    MenuCompoundTest::SetUp();
    g_KeyGuideMng = KeyGuideMngSt{};
    std::memset(MPad, 0, sizeof MPad);
    MPadUser = 0;
    g_voices.clear();
    g_menuSnd.voice_call = [](int id, int volume) {
      g_voices.push_back(volume == 127 ? id : -id);
      return 1;
    };
  }
  void TearDown() override {
    // Drops the manager's pointer into file_, which would otherwise dangle: the manager is global,
    // while the copy goes away with the fixture object after TearDown.
    g_KeyGuideMng = KeyGuideMngSt{};
    std::memset(MPad, 0, sizeof MPad);
    menu_snd_defaults();
    MenuCompoundTest::TearDown();
  }
  KeyGuideFileHead* install(const kgfix::File& f) {
    // The manager keeps only a raw pointer into this copy, so file_ has to own it. A second
    // install frees the earlier copy, and pointers taken from that one are dead from then on.
    file_ = std::make_unique<menufix::LowCopy>(kgfix::keyguide_file(f));
    EXPECT_EQ(__MenuKeyGuideFile_Init(file_->data(), file_->size()), 1);
    g_KeyGuideMng.file = reinterpret_cast<KeyGuideFileHead*>(file_->data());
    return g_KeyGuideMng.file;
  }
  // Shows the page and draws frames until the fade-in is done.
  static void show_full(int page) {
    MenuKeyGuide_Show(page);
    // Drawing alone moves the fade; MenuKeyGuide_Update is not needed for it.
    for (int i = 0; i < KEYGUIDE_FADE_FRAMES; ++i) MenuKeyGuide_Draw();
  }
  std::unique_ptr<menufix::LowCopy> file_;
};

// Three pages: page 0 shows groups 1 and 2, page 1 group 0, page 2 group 2 (no items).
kgfix::File three_pages() {
  kgfix::File f;
  f.relocated = 1;  // not trusted
  // Pages and groups are pairs of count and first index: page {2, 1} covers groups 1 and 2, group
  // {1, 2} holds the single item 2. Going page by page, the items are met in the order 0, 1, 2,
  // which is the order of the pool.
  f.pages = {{2, 1}, {1, 0}, {1, 2}};
  f.groups = {{1, 2}, {2, 0}, {0, 0}};
  f.items = {{6, 99}, {99, 99}, {3, 99}};
  f.pool = pool({"first", "second", "third"});
  return f;
}

TEST_F(KeyGuide, RelocatesPagesGroupsItemsAndThePoolInOrder) {
  LogCapture log;
  KeyGuideFileHead* h = install(three_pages());
  EXPECT_TRUE(log.lines().empty());
  uint8_t* base = file_->data();
  // The header takes 32 bytes and each table entry 16. With three entries per table the items
  // start at 32 + 96 = 128 and the texts at 32 + 144 = 176.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(h->pages.get()), base + 32);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(h->groups.get()), base + 32 + 16 * 3);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(h->items.get()), base + 32 + 16 * 6);
  EXPECT_EQ(h->pages[0].groups.get(), h->groups + 1);
  EXPECT_EQ(h->pages[1].groups.get(), h->groups + 0);
  EXPECT_EQ(h->pages[2].groups.get(), h->groups + 2);
  EXPECT_EQ(h->groups[0].items.get(), h->items + 2);
  EXPECT_EQ(h->groups[1].items.get(), h->items + 0);
  // The pool goes out page by page, group by group: page 0's group 1 takes the first two texts.
  const char* pool0 = reinterpret_cast<const char*>(base + 32 + 16 * 9);
  EXPECT_EQ(h->items[0].text.get(), pool0);
  EXPECT_STREQ(h->items[1].text.get(), "second");
  EXPECT_STREQ(h->items[2].text.get(), "third");
  EXPECT_EQ(h->relocated, 1u);
}

TEST_F(KeyGuide, DamagedEntriesAreDroppedWithOneLine) {
  struct Case {
    const char* name;
    kgfix::File file;
    std::vector<int> pageGroups;   // group count of each page after loading
    std::vector<int> groupItems;   // item count of each group
  };
  std::vector<Case> cases;
  {
    kgfix::File f = three_pages();
    // With three groups, 3 is the first index outside the table. Page 2 asks for groups 2 and 3
    // and loses both instead of keeping the good one. Group 0 is then on no page but keeps its
    // count of 1.
    f.pages[1] = {1, 3};  // past the group table
    f.pages[2] = {2, 2};  // runs past it
    cases.push_back({"group index past its table", f, {2, 0, 0}, {1, 2, 0}});
  }
  {
    kgfix::File f = three_pages();
    f.groups[0] = {2, 2};  // items 2 and 3 of three
    cases.push_back({"item run past its table", f, {2, 1, 1}, {0, 2, 0}});
  }
  {
    kgfix::File f = three_pages();
    f.pool = pool({"first", "second"}) + "thi";  // the last text runs past the end
    cases.push_back({"text past the end", f, {2, 1, 1}, {0, 2, 0}});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    KeyGuideFileHead* h = install(c.file);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.starting("mkeyguide: file 4015: ").size(), 1u);
    std::vector<int> pages, groups;
    for (int i = 0; i < h->pageCount; ++i) pages.push_back(h->pages[i].groupCount);
    for (int i = 0; i < h->groupCount; ++i) groups.push_back(h->groups[i].itemCount);
    EXPECT_EQ(pages, c.pageGroups);
    EXPECT_EQ(groups, c.groupItems);
  }
  // Tables that do not fit the file: no pages at all.
  for (int64_t count : {int64_t(0xFFFFFFFF), int64_t(1000)}) {  // -1 and too many
    kgfix::File f = three_pages();
    // Only the header's count is changed; the file still carries three items. 0xFFFFFFFF is -1 as
    // a signed 32-bit number, so a check against the upper end alone would let it through.
    f.itemCount = count;
    LogCapture log;
    KeyGuideFileHead* h = install(f);
    EXPECT_EQ(log.starting("mkeyguide: file 4015 of ").size(), 1u) << count;
    EXPECT_EQ(h->pageCount, 0);
    show_full(0);
    EXPECT_EQ(MenuKeyGuide_IsShown(), 1);
  }
}

TEST_F(KeyGuide, FadesInStaysAndFadesOutOnCircleOrStart) {
  std::vector<int> fades;
  // One frame: pad first, then drawing, with the fade logged last. A hold value of 1 means the
  // button went down in this frame; -1 is logged once the guide is no longer shown.
  auto frame = [&fades](int button = -1) {
    std::memset(MPad, 0, sizeof MPad);
    if (button >= 0) MPad[0].hold[button] = 1;
    MenuKeyGuide_Update();
    MenuKeyGuide_Draw();
    fades.push_back(MenuKeyGuide_IsShown() ? g_KeyGuideMng.fade : -1);
  };
  for (int button : {MPAD_CIRCLE, MPAD_START}) {
    fades.clear();
    g_voices.clear();
    // No file is installed in this test, so only the state, the fade and the voices are exercised,
    // whatever the page number.
    MenuKeyGuide_Show(3);
    EXPECT_EQ(g_voices, std::vector<int>{1004});
    frame(button);  // ignored while fading in
    for (int i = 0; i < 5; ++i) frame();
    // The update sees this press before the draw, so the same frame already shows 80 after the two
    // frames at 100.
    frame(button);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(fades, (std::vector<int>{20, 40, 60, 80, 100, 100, 80, 60, 40, 20, -1, -1})) << button;
    EXPECT_EQ(g_voices, (std::vector<int>{1004, 1005}));
    EXPECT_EQ(g_KeyGuideMng.fade, 0);
  }
  // A button held since an earlier frame does not close it.
  show_full(1);
  MPad[0].hold[MPAD_CIRCLE] = 2;
  MenuKeyGuide_Update();
  EXPECT_EQ(g_KeyGuideMng.status, KEYGUIDE_SHOWN);

  // Hide during the fade-in goes on from the fade-in's counter.
  fades.clear();
  // After frames at 20 and 40, the first frame after Hide still shows 40, the next 20, and the
  // third has nothing left. A fade-out starting from 100 would make the guide jump to full
  // strength first.
  MenuKeyGuide_Show(1);
  frame();
  frame();
  MenuKeyGuide_Hide();
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_EQ(fades, (std::vector<int>{20, 40, 40, 20, -1, -1}));
}

TEST_F(KeyGuide, DrawsDimmingWindowRowsAndTitle) {
  register_textures({1003, 1012});
  install(three_pages());
  struct Box {
    int x0 = 10000, y0 = 10000, x1 = -1, y1 = -1;
  };
  // The window's outline and the button sprites (26 or 50 wide) of one drawn frame.
  auto split = [](const std::vector<menukick::Sprite>& sprites, Box* window, std::vector<std::vector<int>>* icons) {
    // Sprites are told apart by width alone: 640 is the dimming, 26 or 50 a button drawing, and
    // the rest widens the window's box. A window piece given one of those widths would be taken
    // for a button.
    for (const menukick::Sprite& s : sprites) {
      if (s.w == 640) continue;  // the dimming
      if (s.w == 26 || s.w == 50) {
        icons->push_back({s.x, s.y, s.w, s.h});
        continue;
      }
      window->x0 = std::min(window->x0, s.x);
      window->y0 = std::min(window->y0, s.y);
      window->x1 = std::max(window->x1, s.x + s.w);
      window->y1 = std::max(window->y1, s.y + s.h);
    }
  };
  const uint32_t rowLine = 0x20494949, titleLine = 0x80494949;
  {
    SCOPED_TRACE("page 0: two rows, the first with Set05, the second with no painter");
    MenuKeyGuide_Show(0);
    for (int i = 0; i < KEYGUIDE_FADE_FRAMES - 1; ++i) MenuKeyGuide_Draw();
    MenuKickCapture cap;
    MenuKeyGuide_Draw();
    Box window;
    std::vector<std::vector<int>> icons;
    split(menukick::tex_sprites(cap.kicks), &window, &icons);
    // At full fade the height is 24 for each row plus 30, so the bottom edge is at 39 + 48 + 30 =
    // 117. The second row counts although it has no button drawing.
    EXPECT_EQ((std::vector<int>{window.x0, window.y0, window.x1, window.y1}),
              (std::vector<int>{237, 39, 237 + 392, 39 + 24 * 2 + 30}));
    EXPECT_EQ(icons, (std::vector<std::vector<int>>{{269, 62, 26, 22}, {295, 62, 26, 22}}));
    EXPECT_EQ(menukick::line_colours(cap.kicks), (std::vector<uint32_t>{rowLine, titleLine}));
  }
  {
    SCOPED_TRACE("page 2: no items, at fade 60");
    MenuKeyGuide_Show(2);
    MenuKeyGuide_Draw();
    MenuKeyGuide_Draw();
    MenuKickCapture cap;
    MenuKeyGuide_Draw();
    ASSERT_EQ(g_KeyGuideMng.fade, 60);
    Box window;
    std::vector<std::vector<int>> icons;
    split(menukick::tex_sprites(cap.kicks), &window, &icons);
    // The height grows with the fade: 30 * 60 / 100 = 18, which puts the bottom edge at 57.
    EXPECT_EQ((std::vector<int>{window.y0, window.y1}), (std::vector<int>{39, 39 + 30 * 60 / 100}));
    EXPECT_TRUE(icons.empty());
    EXPECT_EQ(menukick::line_colours(cap.kicks), std::vector<uint32_t>{titleLine});
    // The dimming: a full-screen strip of two triangles.
    int strips = 0;
    // Reads the upper half of the GIF tag's first 64 bits: bit 14 says the tag carries a
    // primitive, and the three bits from 15 up give its type, where 4 is a triangle strip.
    for (const MenuKick& k : cap.kicks)
      if (k.madr && k.words.size() >= 8 && (k.words[1] & 0x4000) && ((k.words[1] >> 15) & 7) == 4) ++strips;
    EXPECT_EQ(strips, 1);
  }
  {
    SCOPED_TRACE("the page count: nothing drawn, still shown");
    show_full(2);
    // Three pages have the numbers 0 to 2, so 3 is the first one outside. Not even the dimming is
    // drawn then, but the state still moves to shown.
    MenuKeyGuide_Show(3);
    MenuKickCapture cap;
    for (int i = 0; i < 6; ++i) MenuKeyGuide_Draw();
    EXPECT_TRUE(cap.kicks.empty());
    EXPECT_EQ(MenuKeyGuide_IsShown(), 1);
  }
}

TEST(KeyGuideText, PercentPairsBecomeOnePercent) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"50%% 10%d", "50% 10%d"}, {"%s%", "%s%"}, {"%%%%", "%%"}, {"", ""}, {nullptr, ""}};
  for (const Case& c : cases) {
    char out[256];
    // Only pairs are shortened: "%%%%" holds two and gives "%%", while a single percent sign
    // passes through with the letter after it. A null text gives an empty string.
    __MenuKeyGuide_ItemText(out, sizeof out, c.in);
    EXPECT_STREQ(out, c.out) << (c.in ? c.in : "null");
  }
  char small[4];
  __MenuKeyGuide_ItemText(small, sizeof small, "abcdef");
  EXPECT_STREQ(small, "abc");
}

TEST(KeyType, SetAndGetPerPlayer) {
  const StKeyConfig saved = g_gamedata[1].keyConfig;
  struct Case {
    int set, want;
  } cases[] = {{0, 0}, {5, 1}, {1, 1}, {255, 1}};
  for (const Case& c : cases) {
    MenuKeyCnfg_SetKeyType(uint8_t(c.set), 1);
    EXPECT_EQ(g_gamedata[1].keyConfig.setInUse, c.want) << c.set;
    // Writes the raw value past the setter, to show that the getter turns a nonzero value such as
    // 255 into 1 as well.
    g_gamedata[1].keyConfig.setInUse = uint8_t(c.set);
    uint8_t out = 77;
    MenuKeyCnfg_GetKeyType(&out, 1);
    EXPECT_EQ(out, c.want) << c.set;
  }
  uint8_t out = 77;
  // A player number outside the range still gets an answer: 0 replaces the 77.
  MenuKeyCnfg_GetKeyType(&out, 4);
  EXPECT_EQ(out, 0);
  MenuKeyCnfg_SetKeyType(1, -1);  // nothing written
  g_gamedata[1].keyConfig = saved;
}

// ---- the file as the menu boot reads it ----

class KeyGuideBoot : public MenuDriverTest {
 protected:
  void TearDown() override {
    MenuKeyGuide_Cleanup();
    MenuDriverTest::TearDown();
  }
};

TEST_F(KeyGuideBoot, TheBootReadsAndRelocatesFile4015) {
  kgfix::File f = three_pages();
  boot({{KEYGUIDE_FILE, kgfix::keyguide_file(f)}});
  const KeyGuideFileHead* h = g_KeyGuideMng.file;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->pageCount, 3);
  // Follows page 1 to group 0 to item 2, which works only if the three tables and the pool were
  // all relocated.
  EXPECT_STREQ(h->pages[1].groups->items->text.get(), "third");
  EXPECT_EQ(MenuKeyGuide_IsShown(), 0);
  MenuKeyGuide_Cleanup();
  EXPECT_FALSE(g_KeyGuideMng.file);
}

TEST_F(KeyGuideBoot, MissingOrHeaderlessFileLeavesNoPagesWithOneLine) {
  for (const std::string& bytes : {std::string(), std::string(10, 'x')}) {
    SCOPED_TRACE(bytes.size());
    open_game_disc({{KEYGUIDE_FILE, bytes}});
    LogCapture log;
    boot();
    EXPECT_EQ(log.starting("mkeyguide: ").size(), 1u);
    EXPECT_FALSE(g_KeyGuideMng.file);
    MenuKeyGuide_Show(1);
    frame();
    EXPECT_EQ(MenuKeyGuide_IsShown(), 1);
  }
}

}  // namespace
