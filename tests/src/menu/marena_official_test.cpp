// The arena's official screen on the booted menu with written arena files: the cursor's range
// from the filled entries (a corrupt assembly index counting as empty), decide on an empty entry,
// the loading steps (stored colours, map textures, emblem sprites, the reader), waiting for
// memory, the match start, and everything the screen took given back when it leaves.
#include "src/menu/marena_official.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/main/sortie.h"
#include "src/lib/layout.h"
#include "src/menu/emb.h"
#include "src/menu/m1help.h"
#include "src/menu/m_rk.h"
#include "src/menu/marena.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mmm.h"
#include "src/menu/mobj_kinds.h"
#include "src/menu/mpad.h"
#include "src/menu/mranking.h"
#include "src/menu/mtex.h"
#include "src/menu/munit.h"
#include "src/menu/mvs.h"
#include "tests/support/game_files.h"
#include "tests/support/layout_file.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/menu_tex.h"
#include "tests/support/mmd_writer.h"

namespace {

// Drives the arena's official screen frame by frame on a booted menu and checks what it shows,
// starts and gives back. The fixture boots with written files: 430 assembly records, a pack of map
// textures and an emblem for each ranker. A test writes the opponent entries with fill(), then
// open() makes the screen and runs it until it is ready, press() feeds one frame of input, and
// close() waits for the end and deletes the screen. close() does not make the screen leave, so
// circle or a started match has to come before it.
constexpr int k_records = 430;

// Record i: head, core, arms and legs of ID byte 1 + i % 3; colour bytes all i.
std::string record(int i) {
  // The colour bytes carry the low byte of the index, so that a record can be told by its
  // contents: record 407 is filled with 151.
  std::string r(ARENA_ASEM_BYTES, '\0');
  for (int s = 0; s < 4; ++s) {
    const int16_t id = int16_t(1 + i % 3);
    std::memcpy(&r[2 * s], &id, 2);
  }
  std::memset(&r[32], i & 0xFF, ARENA_COLOR_BYTES);
  return r;
}

// The whole image is filled with the mark first and the header then laid over its front; the other
// way round the fill would destroy the header.
std::string emblem(int mark) {
  std::string e(EMBLEM_IMAGE_BYTES, char(mark));
  alignas(16) static uint8_t head[EMBLEM_IMAGE_BYTES];
  DF_EMB_MakeTm2Header(head, 0, EMBLEM_MENU_TBP, EMBLEM_CBP);
  std::memcpy(e.data(), head, EMBLEM_HEADER_BYTES);
  return e;
}

// Entry q: a class opponent (classFlags != 0) or the numbered ranker of the assembly index.
void fill(int q, int32_t asmIndex, uint8_t classFlags, uint8_t stage) {
  StArenaOfficial& e = g_gamedata[0].official[q];
  std::memset(&e, 0, sizeof e);
  e.asmIndex = asmIndex;
  e.flag[0] = classFlags;
  // Rankers count from 1 starting at record 400: index 407 gives 8, while a class opponent such as
  // 5 gives 0.
  e.flag[1] = uint8_t(asmIndex >= MRANKING_FIRST_RECORD ? asmIndex - MRANKING_FIRST_RECORD + 1 : 0);
  std::snprintf(e.mechName, sizeof e.mechName, "MECH %d", q);
  std::snprintf(e.pilotName, sizeof e.pilotName, "PILOT %d", q);
  e.stage = stage;
  // 0xC0 + q differs from the bytes of records 5 and 407 (5 and 151), so a test can tell which
  // colours ended up in the assembly data.
  std::memset(g_gamedata[0].officialColor[q], 0xC0 + q, ARENA_COLOR_BYTES);
}

// Every kind-0 block the menu memory can still hand out, largest first.
std::vector<void*> hog() {
  // Large blocks go first, and each halving fills smaller gaps, down to one granule, so no further
  // allocation can succeed. The blocks stay taken until release() gets the vector.
  std::vector<void*> v;
  for (int n = 1 << 24; n >= MMM_GRANULE; n /= 2)
    while (void* p = DF_MMM_Alloc(0, n)) v.push_back(p);
  return v;
}
void release(std::vector<void*>& v) {
  for (void* p : v) DF_MMM_Free(0, p);
  v.clear();
}
// What kind 0 can hand out, in the granule sizes the allocator gives.
long free_bytes() {
  // Takes everything as hog() does, adds up the sizes and gives it all back, so that two calls can
  // be compared around a screen's life.
  long total = 0;
  std::vector<void*> v;
  for (int n = 1 << 24; n >= MMM_GRANULE; n /= 2)
    while (void* p = DF_MMM_Alloc(0, n)) v.push_back(p), total += n;
  release(v);
  return total;
}
int live_objects() {
  int n = 0;
  for (stMobj* o = MenuObjTopp.get(); o < MenuObjEndp.get(); ++o) n += o->bits.used;
  return n;
}
int single_textures() {
  int n = 0;
  for (const MenuTexEntry& e : s_SingleTex) n += e.id != 0;
  return n;
}

class Official : public MenuDriverTest {
 protected:
  // The files must be complete before boot() gets them. Both entries are cleared afterwards, so a
  // test that fills only one has an empty other.
  void SetUp() override {
    MenuDriverTest::SetUp();
    std::vector<menufix::StrEntry> table{{900970, "", "HELP 0", "", ""},
                                         {900971, "", "HELP 1", "", ""},
                                         {900990, "FIGHT?", "", "", ""}};
    NumberedFiles files{{4005, menufix::string_table(table)}};
    mmdfix::add_first_part_models(files);
    std::string asmFile;
    for (int i = 0; i < k_records; ++i) asmFile += record(i);
    files[ARENA_ASEM_FILE] = asmFile;
    std::vector<PackedEntry> maps;
    for (int i = 0; i < ARENA_MAPS; ++i)
      maps.push_back({uint16_t(MARENA_MAP_TEXTURE + i), menufix::menu_tm2(menufix::MenuTm2{0x13, 8, 8}), ""});
    files[MARENA_MAP_FILE] = packed_file(maps);
    // The emblem's file number follows the record index: ranker n is record 399 + n, so ranker 8
    // is found at offset 407.
    for (int n = 1; n <= MRANKING_RANKERS; ++n) files[MRANKING_EMBLEM_FILE + 399 + n] = emblem(n);
    boot(files);
    hold_first_screen();
    parent_ = DF_MOBJ_GetNewObject(nullptr);
    for (int q = 0; q < 2; ++q) std::memset(&g_gamedata[0].official[q], 0, sizeof(StArenaOfficial));
    g_gamedata[0].arenaRank = 100;
  }
  // exitState is put back to 0 because a started match leaves it at 6.
  void TearDown() override {
    layout_.reset();
    MenuMng.exitState = 0;
    MenuDriverTest::TearDown();
  }
  void run(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // The pad has one element per button for holding but one bit per button for the repeat: button
  // 10 would be bit 2 of byte 1. The press lasts a single frame.
  void press(int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    pads[0].repeat[button / 8] = uint8_t(1u << (button % 8));
    frame(pads);
  }
  stMArenaOfficial& w() { return *MArenaOfficial_Work(screen_); }
  // The screen made and run until it takes the choice.
  void open() {
    // The ready step alone is not enough, since the emblems are tracked apart from it. The limit
    // of 300 frames turns a screen that never gets ready into a failed test instead of a hang.
    screen_ = MArenaOfficial_NewSystem(parent_);
    ASSERT_TRUE(screen_);
    for (int i = 0; i < 300 && !(w().step == MARENA_OFFICIAL_READY && w().emblemsIn); ++i) frame();
    ASSERT_EQ(w().step, MARENA_OFFICIAL_READY);
    ASSERT_TRUE(w().emblemsIn);
  }
  // Frames until the screen has finished, then its deletion.
  void close() {
    for (int i = 0; i < 40 && screen_->state != MOBJ_FINISHED; ++i) frame();
    ASSERT_EQ(screen_->state, MOBJ_FINISHED);
    MobjRequestDelete(screen_);
    run(12);  // the reader's emblem fades out on its own
  }

  stMobj* parent_ = nullptr;
  stMobj* screen_ = nullptr;
  std::unique_ptr<layoutfix::Installed> layout_;
};

// With 430 records the usable indices are 1 to 429: 0 stands for an empty entry, and 430, -1 and 1
// << 30 lie outside the assembly file.
TEST(OfficialEntries, OnlyAnIndexOfTheFlagDataHoldsAnOpponent) {
  StArenaOfficial e{};
  for (const auto& [index, holds] : std::vector<std::pair<int32_t, bool>>{
           {0, false}, {1, true}, {399, true}, {400, true}, {429, true}, {430, false}, {-1, false}, {1 << 30, false}}) {
    e.asmIndex = index;
    EXPECT_EQ(MArenaOfficial_HoldsOpponent(e), holds) << index;
  }
}

TEST_F(Official, CursorKeepsToTheFilledEntries) {
  // With both entries filled the cursor wraps: from 0, down gives 1, down 0, up 1, up 0. With only
  // one filled it starts there and stays, whichever way is pressed.
  struct Case {
    int32_t a, b;
    std::vector<int> cursors;  // at the start, then after down, down, up, up
  } const cases[] = {
      {0, 5, {1, 1, 1, 1, 1}},
      {5, 0, {0, 0, 0, 0, 0}},
      {5, 405, {0, 1, 0, 1, 0}},
      {5000, 405, {1, 1, 1, 1, 1}},  // an out-of-range index is no opponent
      {-7, 6, {1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    fill(0, c.a, 1, 74);
    fill(1, c.b, 2, 5);
    open();
    std::vector<int> seen{w().cursor};
    for (int b : {MPAD_DOWN, MPAD_DOWN, MPAD_UP, MPAD_UP}) {
      press(b);
      seen.push_back(w().cursor);
    }
    EXPECT_EQ(seen, c.cursors);
    const stMRankingRead* r = MRankingMng_ReadWork(w().reader);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->request, g_gamedata[0].official[w().cursor].asmIndex) << "the reader follows the cursor";
    press(MPAD_CIRCLE);
    close();
  }
}

TEST_F(Official, DecideOnAnEmptyEntryDoesNothing) {
  for (int32_t a : {0, 430, -1}) {
    SCOPED_TRACE(a);
    fill(0, a, 1, 74);
    fill(1, 0, 0, 5);
    MenuMng.exitState = 0;
    open();
    EXPECT_FALSE(w().reader) << "no opponent, no reader";
    // Cleared after opening, so that only a sound caused by the decide button would count.
    voices_.clear();
    press(MPAD_CROSS);
    run(3);
    EXPECT_EQ(screen_->state, 1);
    EXPECT_EQ(DlgMng.kind, 0);
    EXPECT_TRUE(voices_.empty());
    EXPECT_EQ(MenuMng.exitState, 0);
    press(MPAD_CIRCLE);
    close();
  }
}

TEST_F(Official, LoadingDressesRecordsAndShowsMapsAndEmblems) {
  layoutfix::Record card;
  card.items = {{"ita_arena_official", 0, 0, 0}, {"amap", 0, 0, 0}, {"cursor", 0, 0, 0}, {"dummy_emblem", 0, 40, 60}};
  card.units = {layoutfix::numbered_unit(1)};
  layout_ = std::make_unique<layoutfix::Installed>(std::map<uint16_t, layoutfix::Record>{{1106, card}});
  fill(0, 5, 1, 162);     // a class opponent on the third map
  fill(1, 407, 0, 63);    // ranker 8 on the fourth
  open();
  const uint8_t* asem = MArenaAsemMng_GetAsemData();
  ASSERT_TRUE(asem);
  // Entry 0 is a class opponent, so its stored 0xC0 colours replace those of record 5. Entry 1 has
  // stored colours too, but as a ranker it leaves record 407 at 151.
  const uint8_t* r5 = asem + 5 * ARENA_ASEM_BYTES;
  const uint8_t* r407 = asem + 407 * ARENA_ASEM_BYTES;
  // Bytes 31 and 240 frame the colour area of 32 to 239; both must still be 0, which shows that
  // the colours were written neither too early nor too far.
  EXPECT_EQ(r5[31], 0) << "the parts stay";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r5 + 32), ARENA_COLOR_BYTES), std::string(ARENA_COLOR_BYTES, char(0xC0)));
  EXPECT_EQ(r5[240], 0);
  EXPECT_EQ(r407[32], uint8_t(407 & 0xFF)) << "a ranker keeps its own colours";
  EXPECT_GT(w().mapBytes, 0u);
  EXPECT_FALSE(w().emblemFile[0]) << "a class opponent has no emblem file";
  ASSERT_TRUE(w().emblemSprite[1]);
  EXPECT_GT(w().emblemTex[1], 0);
  const stMobjSprite* sp = w().emblemSprite[1]->as<stMobjSprite>();
  LoLayoutData d;
  ASSERT_TRUE(DF_LO_GetLayoutData(layout_->record(1106), "dummy_emblem", 0, &d));
  EXPECT_EQ(sp->rect.x, d.x);
  // The layout gives a single emblem place; the emblem of entry 1 goes one pitch below it.
  EXPECT_EQ(sp->rect.y, d.y + MARENA_EMBLEM_PITCH);
  EXPECT_EQ(sp->textureId, w().emblemTex[1]);
  const stMRankingRead* rd = MRankingMng_ReadWork(w().reader);
  ASSERT_TRUE(rd);
  EXPECT_EQ(rd->request, 5);
  press(MPAD_CIRCLE);
  close();
}

TEST_F(Official, LoadingWaitsForMemory) {
  fill(0, 5, 1, 162);
  fill(1, 407, 0, 63);
  // Both steps need menu memory. open() would run past them, so the screen is stepped by hand
  // until it stands at the one under test.
  for (int step : {2, 4}) {
    SCOPED_TRACE(step);
    screen_ = MArenaOfficial_NewSystem(parent_);
    ASSERT_TRUE(screen_);
    for (int i = 0; i < 300 && w().step < step; ++i) frame();
    ASSERT_EQ(w().step, step);
    // With no kind-0 memory left the step has to hold for five frames, then move on by itself once
    // the blocks are back.
    std::vector<void*> held = hog();
    run(5);
    EXPECT_EQ(w().step, step);
    release(held);
    for (int i = 0; i < 30 && w().step == step; ++i) frame();
    EXPECT_GT(w().step, step);
    for (int i = 0; i < 300 && !w().emblemsIn; ++i) frame();
    EXPECT_GT(w().emblemTex[1], 0) << "the emblem still comes";
    press(MPAD_CIRCLE);
    close();
  }
}

TEST_F(Official, YesStartsTheMatchOnTheEntrysStageAndGivesEverythingBack) {
  fill(0, 5, 1, 162);
  fill(1, 407, 0, 63);
  DF_M1HELP_SetString("");  // the help bar's own text object, kept across screens
  run(1);
  const int objects = live_objects(), singles = single_textures(), bundles = s_nTexContainer;
  open();
  EXPECT_EQ(s_nTexContainer, bundles + 1);
  EXPECT_GT(single_textures(), singles);
  press(MPAD_DOWN);
  ASSERT_EQ(w().cursor, 1);
  press(MPAD_CROSS);
  EXPECT_EQ(screen_->state, 2);
  EXPECT_EQ(DlgMng.kind, 2);
  run(20);
  // The dialog starts on its second button, so left has to move to yes before cross confirms. The
  // frames run before it give the dialog time to open.
  press(MPAD_LEFT);
  press(MPAD_CROSS);
  for (int i = 0; i < 30 && screen_->state == 2; ++i) frame();
  run(2);
  EXPECT_EQ(MenuMng.exitState, 6);
  EXPECT_EQ(g_nextstage.stage, 63) << "the entry's stored stage";
  EXPECT_EQ(MenuMng.arenaOpponent.kind, 3);
  EXPECT_EQ(screen_->state, 4);
  // No circle is pressed here, because the started match already makes the screen leave.
  close();
  EXPECT_EQ(single_textures(), singles);
  EXPECT_EQ(s_nTexContainer, bundles);
  EXPECT_EQ(live_objects(), objects);
}

// Without an opponent no mech reader runs: the menu memory the screen used comes back whole.
TEST_F(Official, LeavingGivesBackTheMenuMemory) {
  fill(0, 0, 0, 74);
  fill(1, 0, 0, 5);
  // Measured before the screen exists and again after its deletion; the smaller figure in between
  // proves that the screen did take memory, so the final equality means something.
  const long memory = free_bytes();
  open();
  EXPECT_LT(free_bytes(), memory);
  press(MPAD_CIRCLE);
  close();
  EXPECT_EQ(free_bytes(), memory);
}

// Cross alone answers no and brings the screen from state 2 back to 1. Circle then still ends it,
// which shows that the choice takes input again.
TEST_F(Official, NoInTheQuestionGoesBackToTheChoice) {
  fill(0, 5, 1, 162);
  open();
  press(MPAD_CROSS);
  run(20);
  press(MPAD_CROSS);  // the dialog starts on its second button
  for (int i = 0; i < 30 && screen_->state == 2; ++i) frame();
  EXPECT_EQ(screen_->state, 1);
  EXPECT_EQ(MenuMng.exitState, 0);
  press(MPAD_CIRCLE);
  close();
}

}  // namespace
