// The arena ranking screen and the opponent mech reader on the booted menu, with written arena
// assembly records, emblem files and part models: which places the list shows, which record it
// reads first, the reads and their cancelling, the player's mech and emblems put back byte for
// byte, the reader's idle count, blank emblems, the versus choice, and screens without a reader.
#include "src/menu/mranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/menu/emb.h"
#include "src/menu/m_rk.h"
#include "src/menu/marena.h"
#include "src/menu/menu.h"
#include "src/menu/mmm.h"
#include "src/menu/mpad.h"
#include "src/menu/mpart.h"
#include "src/menu/munit.h"
#include "src/menu/mobj.h"
#include "src/menu/mvs.h"
#include "tests/support/layout_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_driver.h"
#include "tests/support/mmd_writer.h"

namespace {

// Ranker n uses record 399 + n, so thirty rankers fill records 400 to 429 and 430 is the smallest
// count that covers them all.
constexpr int k_records = 430;
// The same bytes as the assembly file. Tests that create a reader directly pass this array, while
// the ranking screen loads the file for itself.
alignas(64) uint8_t g_asm[k_records * ARENA_ASEM_BYTES];

std::string pilot(int n) { return "PILOT " + std::to_string(n); }

// Record i: head, core, arms and legs of ID byte 1 + i % 3, no other part; colour rows filled
// with i + row, the camouflage bytes of head, core, arms and legs set.
std::string record(int i) {
  std::string r(ARENA_ASEM_BYTES, '\0');
  for (int s = 0; s < 4; ++s) {
    // IDs run through 1, 2 and 3, so neighbouring records have different parts and a stale mech
    // shows. Record 404 gives 1 + 404 % 3 = 3.
    const int16_t id = int16_t(1 + i % 3);
    std::memcpy(&r[2 * s], &id, 2);
  }
  // Colour rows are 16 bytes from offset 32, with 15 bytes of colour and the camouflage flag last.
  // Values wrap to a byte: record 404 has 404 - 256 = 148 in row 0.
  for (int row = 0; row < 13; ++row)
    for (int c = 0; c < 15; ++c) r[32 + 16 * row + c] = char(i + row);
  for (int row : {0, 1, 2, 4}) r[32 + 16 * row + 15] = 1;
  return r;
}

// An emblem image whose pixels and palette carry the ranker's mark, with the header the menu
// mech's drawing gives it.
std::string emblem(int mark, size_t size = EMBLEM_IMAGE_BYTES) {
  std::string e(size, '\0');
  // The pattern repeats every 251 bytes rather than at a power of two, so data displaced by a
  // round number of bytes does not compare equal.
  for (size_t k = 0; k < size; ++k) e[k] = char(mark + k % 251);
  alignas(16) static uint8_t head[EMBLEM_IMAGE_BYTES];
  DF_EMB_MakeTm2Header(head, 0, EMBLEM_MENU_TBP, EMBLEM_CBP);
  // The header replaces the start of the pattern, so the size must be at least
  // EMBLEM_HEADER_BYTES. The complete image can then be compared byte for byte with one the menu
  // has prepared.
  std::memcpy(e.data(), head, EMBLEM_HEADER_BYTES);
  return e;
}

// Pixels and palette of an image (the drawing writes the header of the shown emblem every frame).
std::string body(const void* image) {
  return std::string(static_cast<const char*>(image) + EMBLEM_HEADER_BYTES, EMBLEM_IMAGE_BYTES - EMBLEM_HEADER_BYTES);
}
std::string blank() { return std::string(EMBLEM_IMAGE_BYTES - EMBLEM_HEADER_BYTES, '\0'); }

// What kind 0 of the menu memory can still hand out, in the granule sizes it gives.
long free_bytes() {
  // Takes blocks until an allocation fails, halving the size from 16 MB down to one granule, then
  // returns them all. The total includes fragmented space and leaves the allocator as full as it
  // was, so two calls show whether memory has been lost between them.
  long total = 0;
  std::vector<void*> v;
  for (int n = 1 << 24; n >= MMM_GRANULE; n /= 2)
    while (void* p = DF_MMM_Alloc(0, n)) v.push_back(p), total += n;
  for (void* p : v) DF_MMM_Free(0, p);
  return total;
}

// Boots the menu on generated files and keeps the displayed mech at hand, so that tests can
// compare it before and after a reader has used it.
class Ranking : public MenuDriverTest {
 protected:
  void SetUp() override {
    MenuDriverTest::SetUp();
    std::vector<menufix::StrEntry> table;
    for (int n = 1; n <= MRANKING_RANKERS; ++n) {
      table.push_back({uint32_t(MRANKING_PILOT_NAME + n), pilot(n), "", pilot(n), ""});
      table.push_back({uint32_t(MRANKING_MECH_NAME + n), "MECH " + std::to_string(n), "", "", ""});
    }
    // Pilot and mech names are pushed in turn but belong to two separate ID ranges, so the table
    // has to be sorted by ID before it is written.
    std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    NumberedFiles files{{4005, menufix::string_table(table)}};
    mmdfix::add_first_part_models(files);
    std::string asmFile;
    for (int i = 0; i < k_records; ++i) asmFile += record(i);
    std::memcpy(g_asm, asmFile.data(), sizeof g_asm);
    files[ARENA_ASEM_FILE] = asmFile;
    // Emblem files are numbered by record index: ranker 1 has the file for index 400. The mark
    // equals the ranker number, so an image tells whose emblem was loaded.
    for (int n = 1; n <= MRANKING_RANKERS; ++n) files[MRANKING_EMBLEM_FILE + 399 + n] = emblem(n);
    // Runs after the standard files are in place, so a derived fixture can add to them, replace
    // them or erase them before the boot reads them.
    extra(files);
    boot(files);
    hold_first_screen();
    parent_ = DF_MOBJ_GetNewObject(nullptr);
    mech_ = M_RKTable[0].get();
    // Rank 7 is the basis for the expected places in the tests that do not set their own: the
    // player stands at place 7 and later places hold the ranker one lower.
    g_gamedata[0].arenaRank = 7;
  }
  void TearDown() override {
    // The installed layout goes before the driver is torn down, the reverse of the order in which
    // they were set up.
    layout_.reset();
    MenuDriverTest::TearDown();
  }
  virtual void extra(NumberedFiles&) {}

  void run(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Sends a single frame with the button held and its repeat bit set. Repeat bits are packed eight
  // to a byte: a button numbered 9 would be bit 1 of byte 1.
  void press(int button) {
    stMPad pads[2] = {};
    pads[0].hold[button] = 1;
    pads[0].repeat[button / 8] = uint8_t(1u << (button % 8));
    frame(pads);
  }
  // Frames until the reader rests at its last step; whether it got there.
  bool read_to_end(stMobj* reader, int limit = 300) {
    for (int i = 0; i < limit; ++i) {
      const stMRankingRead* r = MRankingMng_ReadWork(reader);
      // The step alone is not enough. Right after a new request the reader still rests at its last
      // step with the previous index, so the current index has to match the request as well.
      if (r && r->step == MRK_STEP_IDLE && r->current == r->request) return true;
      frame();
    }
    return false;
  }
  // A screen run until its reader exists.
  stMobj* open(int mode, StVsRkInfo* slot = nullptr) {
    // Returns the screen even when no reader appeared within 200 frames, so callers that need the
    // reader must check for it.
    stMobj* s = MArenaRanking_NewSystem(parent_, mode, slot);
    for (int i = 0; i < 200 && s && !MArenaRanking_Work(s)->reader; ++i) frame();
    return s;
  }

  stMobj* parent_ = nullptr;
  stMenuRK* mech_ = nullptr;
  std::unique_ptr<layoutfix::Installed> layout_;
};

TEST(RankingPlaces, AroundThePlayersRankOrAllRankersForAClass) {
  // At rank 7, places 1 to 6 show the rankers of the same number, place 7 is the player with
  // ranker 0 and index -1, and place 8 shows ranker 7, index 399 + 7 = 406. Rank 101 leaves no
  // gap, so place 30 is ranker 30, index 429.
  struct Case {
    int playerRank, place, ranker, index;
  } const cases[] = {
      {7, 1, 1, 400},  {7, 6, 6, 405},   {7, 7, 0, -1},    {7, 8, 7, 406},    {7, 30, 29, 428},
      {101, 1, 1, 400}, {101, 7, 7, 406}, {101, 30, 30, 429}, {1, 1, 0, -1},   {1, 2, 1, 400},
      {30, 29, 29, 428}, {30, 30, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rank " << c.playerRank << " place " << c.place);
    EXPECT_EQ(MArenaRanking_RankerAt(c.place, c.playerRank), c.ranker);
    EXPECT_EQ(MArenaRanking_ReadIndexAt(c.place, c.playerRank), c.index);
  }
}

TEST_F(Ranking, FirstReadIsThePlayersOwnMechOnlyAtRankOne) {
  // The cursor starts on place 1. Only at rank 1 is that the player; otherwise it is ranker 1,
  // whose record is 400.
  const std::pair<int, int> cases[] = {{1, MRANKING_OWN_MECH}, {7, 400}, {101, 400}};
  for (const auto& [rank, first] : cases) {
    SCOPED_TRACE(rank);
    g_gamedata[0].arenaRank = int8_t(rank);
    stMobj* s = open(MRANKING_MODE_ARENA);
    ASSERT_TRUE(s && MArenaRanking_Work(s)->reader);
    EXPECT_EQ(MRankingMng_ReadWork(MArenaRanking_Work(s)->reader)->request, first);
    press(MPAD_CIRCLE);
    // Closing takes several frames to fade out, and the reader must be gone by the time the screen
    // reports that it has finished. Deleting the screen also takes a frame, before the next case
    // opens another.
    run(14);
    EXPECT_EQ(s->state, MOBJ_FINISHED);
    EXPECT_FALSE(MArenaRanking_Work(s)->reader);
    MobjRequestDelete(s);
    run(1);
  }
}

TEST_F(Ranking, RowsShowPlacesAroundThePlayer) {
  layoutfix::Record row;
  row.items = {{"ita_ranker", 0, 0, 0}, {"string_ranker0", 1, 10, 0}, {"string_ranker1", 1, 30, 0},
               {"string_ranker2", 1, 50, 0}, {"string_ranker3", 1, 70, 0}, {"cursor", 0, 0, 0},
               {"arrow0", 0, 0, 0}, {"arrow1", 0, 0, 0}};
  row.units = {layoutfix::numbered_unit(1), layoutfix::numbered_unit(1)};
  // The layout has to be installed before the screen is created, because the rows take their
  // string items from it.
  layout_ = std::make_unique<layoutfix::Installed>(std::map<uint16_t, layoutfix::Record>{{1121, row}});
  stMobj* s = MArenaRanking_NewSystem(parent_, MRANKING_MODE_ARENA, nullptr);
  ASSERT_TRUE(s);
  const stMArenaRanking& w = *MArenaRanking_Work(s);
  // A row's strings: the number, its ordinal, the name.
  auto text = [&](int r, int k) {
    // Item 0 of a row is its plate, so the three strings begin at item 1.
    stMobj* item = munit_items(w.row[r])[1 + k];
    return item && item->as<stMobjString>()->text ? std::string(item->as<stMobjString>()->text.get())
                                                  : std::string("?");
  };
  auto rank = [&](int r) { return text(r, 0) + text(r, 1); };
  EXPECT_EQ(rank(5), "6TH");
  EXPECT_EQ(text(5, 2), pilot(6));
  EXPECT_EQ(rank(6), "7TH");
  EXPECT_EQ(text(6, 2), std::string(Game_GetName(0)));
  EXPECT_EQ(rank(7), "8TH");
  EXPECT_EQ(text(7, 2), pilot(7));
  // The screen keeps eleven rows for ten visible ones. Row IDs count from 0, so the spare row has
  // ID 10 and shows place 11.
  EXPECT_EQ(rank(10), "11TH") << "the spare row holds the next place";
  EXPECT_EQ(MUnitRankerName3_GetID(w.row[10]), 10);
}

TEST_F(Ranking, CursorScrollsPastTheTenthRowAndWrapsUpward) {
  stMobj* s = open(MRANKING_MODE_ARENA);
  ASSERT_TRUE(s);
  stMArenaRanking& w = *MArenaRanking_Work(s);
  for (int i = 0; i < 10; ++i) {
    press(MPAD_DOWN);
    run(6);
  }
  // Starting from entry 0, nine presses bring the cursor to the bottom row. The tenth moves only
  // the list, so the entry becomes 10 while the cursor stays at 9.
  EXPECT_EQ(w.current, 10);
  EXPECT_EQ(w.cursor, 9);
  auto row_places = [&] {
    std::vector<int> p;
    for (const auto& r : w.row) p.push_back(MUnitRankerName3_GetID(r));
    return p;
  };
  std::vector<int> places = row_places();
  EXPECT_EQ(places, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0})) << "the top row went to the end";
  EXPECT_EQ(MRankingMng_ReadWork(w.reader)->request, 409) << "place 11 with the player at 7: ranker 10";

  // Up past the top row scrolls down: the spare row comes first with the place above.
  for (int i = 0; i < 11; ++i) {
    press(MPAD_UP);
    run(6);
  }
  EXPECT_EQ(w.current, 29);
  EXPECT_EQ(w.cursor, 0);
  places = row_places();
  EXPECT_EQ(places, (std::vector<int>{29, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(Ranking, ReaderShowsARankerAndPutsThePlayersMechAndEmblemsBack) {
  // Both emblem slots get marks above 30, which no ranker uses, so the player's images cannot be
  // mistaken for a loaded one when they are compared at the end.
  std::memcpy(EmblemTM2[0], emblem(200).data(), EMBLEM_IMAGE_BYTES);
  std::memcpy(EmblemTM2[1], emblem(100).data(), EMBLEM_IMAGE_BYTES);
  stMenuRK before;
  std::memcpy(&before, mech_, sizeof before);
  std::vector<uint8_t> e0(EmblemTM2[0], EmblemTM2[0] + EMBLEM_IMAGE_BYTES);
  std::vector<uint8_t> e1(EmblemTM2[1], EmblemTM2[1] + EMBLEM_IMAGE_BYTES);

  stMobj* reader = MRankingMng_NewSystem(parent_, 2, g_asm);
  ASSERT_TRUE(reader);
  MRankingMng_SetNextReadID(reader, 404);
  ASSERT_TRUE(read_to_end(reader));
  // Index 404 is ranker 404 - 399 = 5. The override is compared with the ranker number, not the
  // record index, and 0 stands for no ranker.
  EXPECT_EQ(mrm_conn_override(), 5) << "ranker 5's connection data";
  const int id = 1 + 404 % 3;
  EXPECT_EQ(mech_->partNo[M_RK_HEAD], DF_MPART_TrueID2Index(0, id));
  EXPECT_EQ(mech_->partNo[M_RK_LEGS], DF_MPART_TrueID2Index(3, id));
  EXPECT_EQ(mech_->color.row[0][0], uint8_t(404 + 0));
  EXPECT_EQ(mech_->camo[3], 1);
  EXPECT_EQ(std::memcmp(EmblemTM2[0], emblem(5).data(), EMBLEM_IMAGE_BYTES), 0) << "ranker 5's emblem on the mech";
  stMobj* em = MRankingMng_ReadWork(reader)->emblem;
  ASSERT_TRUE(em);
  const stMRankingEmblem& e = *em->as<stMRankingEmblem>();
  EXPECT_GE(e.texture, 0);
  ASSERT_TRUE(e.sprite);

  // Record 10 has no emblem file: a blank emblem, and the emblem child leaves.
  MRankingMng_SetNextReadID(reader, 10);
  ASSERT_TRUE(read_to_end(reader));
  EXPECT_EQ(mrm_conn_override(), 0);
  EXPECT_EQ(body(EmblemTM2[0]), blank());
  // The reader drops its pointer at once, while the child object takes some more frames to leave.
  // The saved pointer is used afterwards to look at its used flag.
  EXPECT_FALSE(MRankingMng_ReadWork(reader)->emblem);
  run(10);
  EXPECT_FALSE(em->flags & MOBJ_USED) << "the emblem child deleted itself";

  // The reader borrows the displayed mech and the first emblem slot, so the cleanup has to restore
  // both in full, including state the reader changed only indirectly.
  MRankingMng_Cleanup(reader);
  EXPECT_EQ(reader->state, MOBJ_FINISHED);
  EXPECT_EQ(std::memcmp(mech_, &before, sizeof before), 0) << "the displayed mech byte for byte";
  EXPECT_EQ(std::vector<uint8_t>(EmblemTM2[0], EmblemTM2[0] + EMBLEM_IMAGE_BYTES), e0);
  EXPECT_EQ(std::vector<uint8_t>(EmblemTM2[1], EmblemTM2[1] + EMBLEM_IMAGE_BYTES), e1);
  EXPECT_EQ(mrm_conn_override(), 0);
}

TEST_F(Ranking, HiddenEmblemStaysHiddenWhenTheMechIsShown) {
  stMobj* reader = MRankingMng_NewSystem(parent_, 4, g_asm);
  ASSERT_TRUE(reader);
  MRankingMng_SetNextReadID(reader, 405);
  ASSERT_TRUE(read_to_end(reader));
  stMobj* sprite = MRankingMng_ReadWork(reader)->emblem->as<stMRankingEmblem>()->sprite;
  ASSERT_TRUE(sprite);
  run(8);
  EXPECT_TRUE(sprite->flags & MOBJ_DRAWN);

  // Mode -1 toggles: this call hides the emblem and the same call further down shows it again.
  MRankingMng_ChangeEmblemMode(reader, -1);  // hide
  EXPECT_EQ(sprite->state, MOBJ_FADE_OUT);
  run(8);
  MRankingMng_SetShow(reader, 0);
  EXPECT_EQ(mech_->fadeState, M_RK_FADING_OUT);
  EXPECT_EQ(mech_->fadeFrames, 5);
  run(8);
  MRankingMng_SetShow(reader, 1);
  EXPECT_EQ(mech_->fadeState, M_RK_FADING_IN);
  // Showing the mech takes 15 frames and hiding it only 5. The emblem normally comes along, so the
  // hidden state has to be remembered separately from the mech's.
  EXPECT_EQ(mech_->fadeFrames, 15);
  EXPECT_NE(sprite->state, MOBJ_FADE_IN) << "the hidden emblem is not shown with the mech";
  MRankingMng_ChangeEmblemMode(reader, -1);  // show again
  EXPECT_EQ(sprite->state, MOBJ_FADE_IN);
  MRankingMng_Cleanup(reader);
}

TEST_F(Ranking, OwnMechReadTakesThePlayersEmblem) {
  std::memcpy(EmblemTM2[0], emblem(200).data(), EMBLEM_IMAGE_BYTES);
  stMobj* reader = MRankingMng_NewSystem(parent_, 4, g_asm);
  ASSERT_TRUE(reader);
  // Reading a ranker first overwrites the emblem slot. The own-mech read must then bring back the
  // saved image with mark 200, not merely leave the slot alone.
  MRankingMng_SetNextReadID(reader, 401);
  ASSERT_TRUE(read_to_end(reader));
  MRankingMng_SetNextReadID(reader, MRANKING_OWN_MECH);
  ASSERT_TRUE(read_to_end(reader));
  EXPECT_EQ(std::memcmp(EmblemTM2[0], emblem(200).data(), EMBLEM_IMAGE_BYTES), 0);
  EXPECT_EQ(mrm_conn_override(), 0);
  MRankingMng_Cleanup(reader);
}

TEST_F(Ranking, NewIndexWhilePartsLoadFadesTheMechOutAndStartsOver) {
  stMobj* reader = MRankingMng_NewSystem(parent_, 4, g_asm);
  ASSERT_TRUE(reader);
  stMRankingRead& r = *MRankingMng_ReadWork(reader);
  MRankingMng_SetNextReadID(reader, 401);
  // Stops in the middle of the work: the reader waits for the parts while the build still has a
  // step function, which means that loading is under way.
  for (int i = 0; i < 100 && r.step != MRK_STEP_PARTS_WAIT; ++i) frame();
  ASSERT_EQ(r.step, MRK_STEP_PARTS_WAIT);
  ASSERT_TRUE(r.build->stepFn) << "parts still loading";
  MRankingMng_SetNextReadID(reader, 402);
  frame();
  // A new index must send the reader back to its early steps instead of letting it finish the old
  // mech. The mech fades out meanwhile, drifting by -0.3.
  EXPECT_LE(r.step, MRK_STEP_LIST_BY_ID + 0) << "started over";
  EXPECT_EQ(mech_->fadeState, M_RK_FADING_OUT);
  EXPECT_FLOAT_EQ(mech_->fadeDrift, -0.3f);
  ASSERT_TRUE(read_to_end(reader)) << int(r.step) << " mech step " << int(r.build->readStep) << " busy "
                                   << int(MenuMng.modelReadBusy) << " fn " << bool(r.build->stepFn);
  EXPECT_EQ(r.current, 402);
  // Row 1 of record 402 holds 402 + 1 = 403, which is 147 as a byte, and index 402 belongs to
  // ranker 3. Together they show that nothing of record 401 was kept.
  EXPECT_EQ(mech_->color.row[1][0], uint8_t(402 + 1));
  EXPECT_EQ(std::memcmp(EmblemTM2[0], emblem(3).data(), EMBLEM_IMAGE_BYTES), 0);
  MRankingMng_Cleanup(reader);
}

// Every ranker with connection data of its own: a header-only block the menu mech takes.
class RankingConnections : public Ranking {
  void extra(NumberedFiles& files) override {
    // The block is only a header whose first word gives its own size. Ranker n's file is 8099 + n,
    // so ranker 5 has 8104.
    std::string block(MRM_CONN_HEAD, '\0');
    const uint32_t size = MRM_CONN_HEAD;
    std::memcpy(block.data(), &size, 4);
    for (int n = 1; n <= MRANKING_RANKERS; ++n) files[8099 + n] = block;
  }
};

// Rankers' mechs take their own connection data; whatever the reader read, cancelled or showed,
// the cleanup gives every block of menu memory back and leaves the player's mech as it was.
TEST_F(RankingConnections, CleanupGivesBackAllMenuMemory) {
  // Where a read is interrupted: while the build's step function is still set, or after it has
  // been cleared but before the reader has shown the mech. Different allocations are held at the
  // two points, so each needs its own case.
  enum Cut { kNone, kWhileLoading, kBuiltNotShown };
  struct Case {
    const char* name;
    std::vector<int> reads;
    Cut cut;  // how the last read before the final one is interrupted
  };
  const Case cases[] = {
      {"one ranker", {404}, kNone},
      {"rankers in turn, then the own mech", {404, 405, 409, MRANKING_OWN_MECH}, kNone},
      {"a record without a rank", {10}, kNone},
      {"cancelled while the parts load", {401, 402}, kWhileLoading},
      {"cancelled once built, before it is shown", {401, 402}, kBuiltNotShown},
  };
  // The first pass leaves the part models the reads load in the menu's model cache.
  for (int pass = 0; pass < 2; ++pass)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stMenuRK before;
    std::memcpy(&before, mech_, sizeof before);
    // Measured before the reader exists, as the level that must be reached again after the
    // cleanup.
    const long memory = free_bytes();
    stMobj* reader = MRankingMng_NewSystem(parent_, 4, g_asm);
    ASSERT_TRUE(reader);
    stMRankingRead& r = *MRankingMng_ReadWork(reader);
    for (size_t k = 0; k < c.reads.size(); ++k) {
      MRankingMng_SetNextReadID(reader, c.reads[k]);
      // Only the last read but one is cut short. With two reads that is the first, and the next
      // turn of the loop replaces its request with the final index.
      if (c.cut != kNone && k + 2 == c.reads.size()) {
        const bool built = c.cut == kBuiltNotShown;
        // Runs until the wait for parts is reached with the step function in the wanted state, or
        // gives up after 300 frames. The assertions that follow tell these two outcomes apart.
        for (int i = 0; i < 300 && !(r.step == MRK_STEP_PARTS_WAIT && bool(r.build->stepFn) != built); ++i) frame();
        ASSERT_EQ(r.step, MRK_STEP_PARTS_WAIT);
        ASSERT_EQ(bool(r.build->stepFn), !built);
        continue;
      }
      ASSERT_TRUE(read_to_end(reader));
    }
    EXPECT_LT(free_bytes(), memory);
    // Only a ranker's record brings connection data of its own. After record 10 or the own mech
    // there is no such block to expect, so the check is skipped.
    if (c.reads.back() >= MRANKING_FIRST_RECORD)
      EXPECT_TRUE(mech_->connData && mech_->connData.addr != before.connData.addr) << "the ranker's own block";
    MRankingMng_Cleanup(reader);
    EXPECT_EQ(std::memcmp(mech_, &before, sizeof before), 0) << "the displayed mech byte for byte";
    run(10);  // the emblem child and the reader's objects go
    // The first pass ends with less memory free because the cached part models stay loaded. From
    // the second pass on, the total must match exactly.
    if (pass) EXPECT_EQ(free_bytes(), memory);
  }
}

TEST_F(Ranking, FinishedReadingAfterMoreThanEightIdleCalls) {
  stMobj* reader = MRankingMng_NewSystem(parent_, 2, g_asm);
  ASSERT_TRUE(reader);
  for (int round = 0; round < 2; ++round) {
    // The first MRK_IDLE_CALLS calls answer false and the one after them true, so finishing
    // depends on how often the function is asked while nothing is being read.
    for (int i = 0; i < MRK_IDLE_CALLS; ++i) EXPECT_FALSE(MRankingMng_IsFinishReading(reader)) << i;
    EXPECT_TRUE(MRankingMng_IsFinishReading(reader));
    // A single busy call has to clear the count completely. The second round shows this by needing
    // the full number of idle calls again.
    MenuMng.modelReadBusy = 1;  // a busy read starts the count again
    EXPECT_FALSE(MRankingMng_IsFinishReading(reader));
    MenuMng.modelReadBusy = 0;
  }
  MRankingMng_Cleanup(reader);
}

TEST_F(Ranking, VersusChoiceWritesTheRankerIntoTheSlot) {
  static StVsRkInfo slot;
  std::memset(&slot, 0, sizeof slot);
  // The name field starts out full of letters, so a copy that left the bytes after the name
  // untouched would be noticed.
  std::memset(slot.comName, 'x', sizeof slot.comName);
  stMenuRK before;
  std::memcpy(&before, mech_, sizeof before);
  stMobj* s = open(MRANKING_MODE_VERSUS, &slot);
  ASSERT_TRUE(s);
  stMArenaRanking& w = *MArenaRanking_Work(s);
  // The versus list has ten entries with ranker numbers of their own: entry 0 is ranker 5, entry 2
  // ranker 14 and entry 9 ranker 30. Rankers map to record indices as in the arena list, so ranker
  // 5 is 404.
  EXPECT_EQ(MRankingMng_ReadWork(w.reader)->request, 404) << "ranker 5 first";
  // Ten entries wrap without a scroll.
  press(MPAD_UP);
  run(3);
  EXPECT_EQ(w.current, 9);
  EXPECT_EQ(w.cursor, 9);
  EXPECT_EQ(MRankingMng_ReadWork(w.reader)->request, 399 + 30);
  // From entry 9, three presses go through 0 and 1 to 2. All ten entries are on screen, so the
  // cursor moves with the entry in both directions.
  for (int i = 0; i < 3; ++i) {
    press(MPAD_DOWN);
    run(3);
  }
  EXPECT_EQ(w.cursor, 2);
  EXPECT_EQ(MRankingMng_ReadWork(w.reader)->request, 399 + 14);
  // Voices from moving the cursor are dropped, so that the list afterwards holds only what the
  // choice itself played.
  voices_.clear();
  press(MPAD_CROSS);
  EXPECT_EQ(slot.comPilot, 14);
  EXPECT_EQ(std::string(slot.comName), pilot(14));
  EXPECT_EQ(slot.comName[sizeof slot.comName - 1], 0) << "the rest of the field cleared";
  EXPECT_EQ(voices_, (std::vector<int>{1002}));
  // The slot is already filled on the frame of the press; these frames only let the screen fade
  // out, finish and put the player's mech back.
  run(14);
  EXPECT_EQ(s->state, MOBJ_FINISHED);
  EXPECT_EQ(std::memcmp(mech_, &before, sizeof before), 0);
}

TEST_F(Ranking, ArenaRankingDecideChoosesNothing) {
  static StVsRkInfo slot;
  std::memset(&slot, 0, sizeof slot);
  // A slot is passed although the arena mode makes no choice, so that a write by the decide button
  // would be visible in it.
  stMobj* s = open(MRANKING_MODE_ARENA, &slot);
  ASSERT_TRUE(s);
  run(5);
  press(MPAD_CROSS);
  run(14);
  EXPECT_NE(s->state, MOBJ_FINISHED);
  EXPECT_EQ(slot.comPilot, 0);
}

TEST_F(Ranking, SquareTurnsTheFramePageAndTheEmblemTogether) {
  stMobj* s = open(MRANKING_MODE_ARENA);
  ASSERT_TRUE(s);
  stMArenaRanking& w = *MArenaRanking_Work(s);
  run(8);
  // The first press turns both on and the second turns both off. The frame page and the reader's
  // hidden flag are kept in separate objects and must not drift apart.
  for (int on : {1, 0}) {
    press(MPAD_SQUARE);
    EXPECT_EQ(MUnitArenaFrame_GetMode(w.frame), on);
    EXPECT_EQ(MRankingMng_Work(w.reader)->emblemHidden, on);
    run(2);
  }
}

// Replaces the emblem files of the first four rankers: one byte short, missing, one byte more than
// the read buffer, and longer than an image but within the buffer. Only the last yields a picture.
class RankingEmblemFiles : public Ranking {
  void extra(NumberedFiles& files) override {
    files[MRANKING_EMBLEM_FILE + 400] = emblem(1, EMBLEM_IMAGE_BYTES - 1);   // short
    files.erase(MRANKING_EMBLEM_FILE + 401);                                 // missing
    files[MRANKING_EMBLEM_FILE + 402] = emblem(3, MRANKING_EMBLEM_READ + 1);  // beyond the buffer
    files[MRANKING_EMBLEM_FILE + 403] = emblem(4, 20000);                    // a whole image and more
  }
};

TEST_F(RankingEmblemFiles, AnEmblemFileWithoutAWholeImageGivesABlankEmblemAndOneLine) {
  stMobj* reader = MRankingMng_NewSystem(parent_, 2, g_asm);
  ASSERT_TRUE(reader);
  const std::pair<int, bool> cases[] = {{400, false}, {401, false}, {402, false}, {403, true}};
  for (const auto& [index, whole] : cases) {
    SCOPED_TRACE(index);
    // This is the slot after the player's two. Its marker is set again for each file, so an
    // oversized read that spills beyond its own slot is seen at the first or last byte.
    std::memset(EmblemTM2[2], 0x5A, EMBLEM_IMAGE_BYTES);
    LogCapture log;
    MRankingMng_SetNextReadID(reader, index);
    ASSERT_TRUE(read_to_end(reader));
    // Only the part after the header is compared, because the drawing rewrites the header of the
    // shown emblem, including that of a blank one.
    EXPECT_EQ(body(EmblemTM2[0]), whole ? body(emblem(4).data()) : blank());
    EXPECT_EQ(log.starting("mranking: emblem file").size(), whole ? 0u : 1u);
    EXPECT_EQ(EmblemTM2[2][0], 0x5A) << "the next player's emblem is never written";
    EXPECT_EQ(EmblemTM2[2][EMBLEM_IMAGE_BYTES - 1], 0x5A);
  }
  MRankingMng_Cleanup(reader);
}

TEST_F(Ranking, WithoutMemoryForTheReaderTheScreenGoesOnWithoutOne) {
  stMenuRK before;
  std::memcpy(&before, mech_, sizeof before);
  // Take all of menu memory kind 0.
  std::vector<void*> taken;
  // Takes blocks from 1 MB down to 64 bytes until nothing can be allocated, so the reader fails at
  // its first request. The blocks are freed again before the screen is created, which needs memory
  // for itself.
  for (int size = 1 << 20; size >= 64; size /= 2)
    while (void* p = DF_MMM_Alloc(0, size)) taken.push_back(p);
  LogCapture log;
  EXPECT_FALSE(MRankingMng_NewSystem(parent_, 2, g_asm));
  EXPECT_EQ(log.starting("mranking: no memory").size(), 1u);
  for (void* p : taken) DF_MMM_Free(0, p);
  taken.clear();

  // The screen's loading makes no reader either (the assembly read takes its memory first).
  stMobj* s = MArenaRanking_NewSystem(parent_, MRANKING_MODE_ARENA, nullptr);
  ASSERT_TRUE(s);
  stMArenaRanking& w = *MArenaRanking_Work(s);
  // The assembly buffer must be allocated before the memory is taken up. Otherwise the screen
  // would stall at its own file read and never get as far as creating a reader.
  for (int i = 0; i < 200 && !s_stArenaAsemMng.buffer; ++i) frame();
  for (int size = 1 << 20; size >= 64; size /= 2)
    while (void* p = DF_MMM_Alloc(0, size)) taken.push_back(p);
  run(3);
  // The screen reaches the same step without a reader. Moving, turning the page and closing must
  // then cope with the empty pointer, and the player's mech must be unchanged.
  EXPECT_EQ(w.step, 2);
  EXPECT_FALSE(w.reader);
  press(MPAD_DOWN);
  run(2);
  press(MPAD_SQUARE);
  press(MPAD_CIRCLE);
  run(14);
  EXPECT_EQ(s->state, MOBJ_FINISHED);
  EXPECT_EQ(std::memcmp(mech_, &before, sizeof before), 0);
  for (void* p : taken) DF_MMM_Free(0, p);
}

}  // namespace
