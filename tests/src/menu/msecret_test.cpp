// Secret parts grants and their notice, the result bridge and manager, and the helpers that read
// the menu record (blink alpha, sample colours).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/menu/mdialog.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmm.h"
#include "src/menu/mresult.h"
#include "src/menu/msecret.h"
#include "src/menu/mstr.h"
#include "src/rk/combat.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_tex.h"

namespace {

using menufix::LowCopy;

// Backing memory for menu memory kind 0, shared by the tests of the fixture and handed over afresh
// in SetUp.
alignas(64) uint8_t g_kind0[64 * 1024];

// Callers hold the result in a local for as long as they look strings up.
std::unique_ptr<LowCopy> strings(const std::vector<menufix::StrEntry>& entries) {
  return menufix::installed_string_table(entries);
}

class SecretParts : public ::testing::Test {
 protected:
  // The memory manager is reset before kind 0 gets its buffer, as a reset afterwards would drop
  // it. The voice hook becomes a stub that ignores its arguments and returns 1.
  void SetUp() override {
    PlayerInfo_Init();
    std::memset(&g_gamedata[0], 0, sizeof g_gamedata[0]);
    DF_MMM_Init();
    DF_MMM_KindInit(0, g_kind0, sizeof g_kind0);
    MenuMng.language = 1;
    s_stSecretPartsMng = stSecretPartsMng{};
    DF_MDIALOG_Init();
    g_menuSnd.voice_call = [](int, int) { return 1; };
  }
  // These are process-wide globals, so garage contents, rank, dialog and sound hooks are put back
  // here and don't carry over into the next test.
  void TearDown() override {
    DF_MDIALOG_Init();
    menu_snd_defaults();
    MSecretPartsMng_Cleanup();
    DF_MMM_Init();
    DF_MSTR_Init();
    PlayerInfo_Init();
    std::memset(&g_gamedata[0], 0, sizeof g_gamedata[0]);
  }
  static void rank(int r) { g_gamedata[0].arenaRank = int8_t(r); }
  static std::vector<int> list() {
    return std::vector<int>(s_stSecretPartsMng.list, s_stSecretPartsMng.list + SECRET_NEW_MAX);
  }
  // Asks the garage itself whether entry e was granted, independent of the manager's own list. The
  // first number of the entry picks the garage slot through the table: 10 stays 10, but 11 gives
  // slot 12 and 13 gives slot 16.
  static int owned(int e) {
    const int slot = std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 16}[s_aSecretPartsList[e][0]];
    return PlayerInfo_IsExistPartsGarage(0, slot, s_aSecretPartsList[e][1]);
  }
};

TEST_F(SecretParts, TheListAndItsLookup) {
  EXPECT_EQ(MSecretPartsMng_IsSecretParts(3, 36), 1);
  EXPECT_EQ(MSecretPartsMng_IsSecretParts(0, 26), 1);
  EXPECT_EQ(MSecretPartsMng_IsSecretParts(12, 72), 1);
  // The order of the two numbers counts: 3, 36 is listed while 36, 3 is not.
  EXPECT_EQ(MSecretPartsMng_IsSecretParts(36, 3), 0);
  EXPECT_EQ(MSecretPartsMng_IsSecretParts(12, 73), 0);
}

TEST_F(SecretParts, ArenaRankGrantsByLimit) {
  // A smaller rank number earns more: an entry is granted when its limit is at least the current
  // rank. Rank 100 satisfies only entries 62 and 63, and unused places in the list read -1.
  rank(100);
  EXPECT_EQ(MSecretPartsMng_CreateArenaSecretPartsList(), 2);
  EXPECT_EQ(list(), (std::vector<int>{62, 63, -1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(owned(62) + owned(63), 2);
  EXPECT_EQ(PlayerInfo_IsExistPartsGarage(0, 11, 99), 1);  // entry 63 is a back unit: both slots
  for (int e = 58; e < SECRET_PARTS; ++e) EXPECT_EQ(owned(e), e == 62 || e == 63 ? 1 : 0) << e;
  // Owned already: neither given again nor listed.
  rank(30);
  EXPECT_EQ(MSecretPartsMng_CreateArenaSecretPartsList(), 1);
  EXPECT_EQ(list(), (std::vector<int>{64, -1, -1, -1, -1, -1, -1, -1}));
  // Rank 102 is beyond the limit of every arena entry, so nothing is added.
  rank(102);
  EXPECT_EQ(MSecretPartsMng_CreateArenaSecretPartsList(), 0);
}

TEST_F(SecretParts, TenNewPartsAreListedAsEight) {
  // The notice is put together from three id ranges: the heading 900501, category names from
  // 901010 and part names from 901100. Part names get three trailing spaces to show that they are
  // trimmed.
  std::vector<menufix::StrEntry> s = {{900500, "", "", "", ""}, {900501, "", "", "NEW PARTS", ""}};
  for (int c = 0; c < 14; ++c) s.push_back({uint32_t(901010 + c), "", "", "CAT" + std::to_string(c), ""});
  for (int e = 0; e < SECRET_PARTS; ++e) s.push_back({uint32_t(901100 + e), "", "", "P" + std::to_string(e) + "   ", ""});
  auto table = strings(s);
  rank(6);
  // The result counts all granted parts, while the list has room for the first eight only. Ten
  // parts therefore enter the garage, but the notice below reports 8.
  EXPECT_EQ(MSecretPartsMng_CreateArenaSecretPartsList(), 10);
  for (int e = 58; e <= 70; ++e) EXPECT_EQ(owned(e), s_aLimitRank[e - 58] >= 6 ? 1 : 0) << e;
  EXPECT_EQ(MSecretPartsMng_CreateShowMessage(900501), 8);
  EXPECT_EQ(DF_MDIALOG_Type(), 4);
  // The dialog points at the manager's own text block rather than a copy, so the block has to stay
  // alive while the dialog uses it.
  EXPECT_EQ(DlgMng.text.get(), s_stSecretPartsMng.message.get());
  ASSERT_TRUE(s_stSecretPartsMng.message);
  // Trailing spaces of the part names go; the first eight of 58-60 and 62-68 are listed.
  const std::string text = s_stSecretPartsMng.message.get();
  const std::string head = "NEW PARTS<BR>  CAT11  P58<BR>  CAT1  P59<BR>  CAT12  P60<BR>  CAT11  P62<BR>";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // Entry 61 has a limit below 6 and is skipped, which makes 66 the eighth listed part. Entries 67
  // and 68 are granted but not named, and the text doesn't end in a line break.
  EXPECT_EQ(text.substr(text.size() - 16), "<BR>  CAT12  P66");
  EXPECT_EQ(s_stSecretPartsMng.count, 8);
  MSecretPartsMng_Cleanup();
  EXPECT_FALSE(s_stSecretPartsMng.message);
}

TEST_F(SecretParts, NothingNewOpensNoDialogAndLongNamesStayInTheBlock) {
  auto table = strings({{900501, "", "", "HEAD", ""}});
  rank(102);
  EXPECT_EQ(MSecretPartsMng_CreateArenaSecretPartsList(), 0);
  EXPECT_EQ(MSecretPartsMng_CreateShowMessage(900501), 0);
  EXPECT_EQ(DF_MDIALOG_Type(), 0);

  std::vector<menufix::StrEntry> s = {{900501, "", "", std::string(600, 'H'), ""}};
  for (int e = 0; e < SECRET_PARTS; ++e) s.push_back({uint32_t(901100 + e), "", "", std::string(500, 'x'), ""});
  auto big = strings(s);
  // Rank 1 earns all 13 arena entries. The heading of 600 and eight names of 500 characters make
  // at least 4600, which is more than the block holds.
  rank(1);
  EXPECT_EQ(MSecretPartsMng_CreateArenaSecretPartsList(), 13);
  EXPECT_EQ(MSecretPartsMng_CreateShowMessage(900501), 8);
  // The text is cut one byte short of the block size, which leaves room for the terminating zero.
  EXPECT_EQ(std::strlen(s_stSecretPartsMng.message.get()), size_t(SECRET_MESSAGE_BYTES - 1));
}

TEST_F(SecretParts, TrainingRewardsWhenEveryLevelHasTheBestGrade) {
  // The grade word of every training level's trend record in the game data.
  auto grade_all = [](uint32_t grade) {
    // One record below grade 3 would be enough to miss the condition, so every level of each stage
    // and course gets the same grade.
    for (int c = 0; c < TRAINING_COURSES; ++c)
      for (int s = 0; s < TRAINING_STAGES; ++s)
        for (int l = 0; l < TRAINING_LEVELS; ++l) static_cast<StTrainingTrend*>(GetTrainingTrendLv(c, s, l))->prize = grade;
  };
  TrainingTrendInit();
  grade_all(3);
  // Entries 0 to 57 are the training rewards and are given all together; the arena entries begin
  // at 58. Again only the first eight reach the list.
  EXPECT_EQ(MSecretPartsMng_CreateTrainingSecretPartsList(), 58);
  EXPECT_EQ(list(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (int e = 0; e < 58; ++e) EXPECT_EQ(owned(e), 1) << e;
  grade_all(0);
  EXPECT_EQ(MSecretPartsMng_CreateTrainingSecretPartsList(), 0);
}

// ---- result bridge and manager ----

TEST(ResultBridge, InitKeepsFlagAndSlotsAndAppendsFromSlotZero) {
  static int a = 0, b = 0;  // low: the slots hold game pointers
  s_stMResultBridge.flag = 0;
  MResultBridge_Init();
  MResultBridge_AddData(&a);
  MResultBridge_AddData(&b);
  MResultBridge_SetFlag(0x21, 0);
  // The second init only rewinds the append position. The flag stays 0x21 and slot 1 still holds
  // &b, and the next added entry overwrites slot 0.
  MResultBridge_Init();
  EXPECT_EQ(MResultBridge_GetFlag(), 0x21);
  EXPECT_EQ(MResultBridge_GetAtData(1), &b);
  MResultBridge_AddData(&b);
  EXPECT_EQ(MResultBridge_GetAtData(0), &b);
  EXPECT_EQ(MResultBridge_GetDataBuff()[0].get(), &b);
  // Set then clear puts the byte back.
  MResultBridge_SetFlag(0x06, 0);
  // A second argument of 0 sets the bits and 1 clears them: 0x21 becomes 0x27 and then 0x21 again,
  // as 0x06 shares no bit with it.
  MResultBridge_SetFlag(0x06, 1);
  EXPECT_EQ(MResultBridge_GetFlag(), 0x21);
  // Outside the 64 slots nothing is read or written; the 65th entry is refused with one line.
  MResultBridge_SetAtData(64, &a);
  MResultBridge_SetAtData(-1, &a);
  EXPECT_EQ(MResultBridge_GetAtData(64), nullptr);
  EXPECT_EQ(MResultBridge_GetAtData(-1), nullptr);
  MResultBridge_Init();
  // Fills all 64 slots with &a, so slot 63 would reveal it if the refused &b had overwritten the
  // last entry.
  for (int i = 0; i < MRESULT_SLOTS; ++i) MResultBridge_AddData(&a);
  LogCapture log;
  MResultBridge_AddData(&b);
  EXPECT_EQ(log.starting("mresult: ").size(), 1u);
  EXPECT_EQ(MResultBridge_GetAtData(63), &a);
  MResultBridge_Init();
  // Init leaves slots and flag alone, so both are cleared by hand to keep these pointers out of
  // other tests.
  for (auto& s : s_aBridgeData) s = nullptr;
  s_stMResultBridge.flag = 0;
}

TEST(ResultBridge, ManagerTakesEntryElevenOfTheMenuData) {
  // Only entry 11 differs from the filler, so taking any other index would yield a run of 'e'.
  std::vector<std::optional<std::string>> entries(12, std::string(16, 'e'));
  entries[11] = std::string("RESULT DATA.....");
  LowCopy block(menufix::mdata_block(entries));
  MenuMng.menuData = block.data();
  // With every byte at 0xFF, each word expected below as something other than -1 must have been
  // written by MResultMng_Init.
  std::memset(s_stResultMng, 0xFF, sizeof s_stResultMng);
  EXPECT_EQ(MResultMng_Init(), 0);
  ASSERT_TRUE(s_pResultDataHead);
  EXPECT_EQ(std::memcmp(s_pResultDataHead.get(), "RESULT DATA", 11), 0);
  int32_t w[16];
  std::memcpy(w, s_stResultMng, sizeof w);
  EXPECT_EQ((std::vector<int32_t>(w, w + 16)),
            (std::vector<int32_t>{0, 48, 98, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1}));
  // The block is a local, so the global pointer is cleared before its memory goes away.
  MenuMng.menuData = nullptr;
}

// ---- helpers that read the menu record ----

TEST(MenuRecordHelpers, BlinkAlphaIsATriangleOfFortyFrames) {
  // The alpha climbs from 64 to 228 in 20 frames, 8.2 a frame with the fraction dropped, then
  // falls back the same way. Frame 1 gives 72.2, so 72; frame 19 gives 219.8, so 219; frame 60 is
  // frame 20 of the second cycle.
  const int frames[] = {0, 1, 10, 19, 20, 21, 30, 39, 40, 60};
  const int want[] = {64, 72, 146, 219, 228, 219, 146, 72, 64, 228};
  for (int i = 0; i < 10; ++i) {
    MenuMng.frameCount = frames[i];
    EXPECT_EQ(DF_MFUNC_GetBlinkAlpha(), want[i]) << frames[i];
  }
  MenuMng.frameCount = 0;
}

TEST(MenuRecordHelpers, SampleColoursComeFromEntryTwo) {
  // A 16-byte header and three 80-byte colour records make 256 bytes, so each byte value occurs
  // once and a wrong offset can't match by chance.
  std::string colours(16 + 80 * 3, '\0');
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = char(i);
  LowCopy block(menufix::mdata_block({std::string(16, 'a'), std::string(16, 'b'), colours}));
  MenuMng.menuData = block.data();
  // Record 1 starts at 16 + 80 = 96. Its 80 bytes are followed by zeros up to the 176 bytes of the
  // returned record.
  const uint8_t* c = DF_MFUNC_GetRKSampleColor(1);
  for (int i = 0; i < 80; ++i) ASSERT_EQ(c[i], uint8_t(16 + 80 + i)) << i;
  for (int i = 80; i < 176; ++i) ASSERT_EQ(c[i], 0) << i;
  LogCapture log;
  // Record 40 would start at 16 + 40 * 80 = 3216, far past the 256 bytes of the entry.
  c = DF_MFUNC_GetRKSampleColor(40);  // past the block: a cleared record
  for (int i = 0; i < 176; ++i) ASSERT_EQ(c[i], 0) << i;
  EXPECT_EQ(log.starting("mfunc: ").size(), 1u);
  MenuMng.menuData = nullptr;
}

}  // namespace
