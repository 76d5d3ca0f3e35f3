#include "src/event/talk2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "lib/libc/libc.h"
#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdstream.h"
#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/main/npctab.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "src/sound/sndmanage.h"
#include "src/sound/vags.h"
#include "src/stage/stage.h"
#include "src/stat/msgwnd.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_bank.h"
#include "tests/support/tq_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

StModel g_chr[4];

// A voice file: 54 clips, clip k a VAG of 2 + k % 3 blocks filled from 4 k.
Bytes voice_file(int blocks_extra = 0) {
  std::vector<sndbank::Sound> s;
  for (int k = 0; k < TALK2_SITUATIONS * TALK2_VARIANTS; ++k)
    s.push_back({sndbank::vag(2 + k % 3 + blocks_extra, true, uint8_t(4 * k))});
  return sndbank::image(sndbank::build(s));
}

// The wave data of program n of a bank image, or empty.
Bytes clip(const uint8_t* image, int n) {
  uint32_t hd, bd;
  std::memcpy(&hd, image + 8, 4);
  std::memcpy(&bd, image + 12, 4);
  TqEmsVagInfoSt info{};
  if (EmsVag_GetVagInfo(image + hd, image + bd, n, &info) <= 0) return {};
  return Bytes(info.data.get(), info.data.get() + info.size);
}

// ---- the choice of line, against the real clip player ----
class RadioTalk : public ::testing::Test {
 protected:
  void SetUp() override {
    MsgWnd_Reset();
    tqfx::start();
    tqsd_reset();
    tqsdstream_reset();
    ASSERT_EQ(tqsdInit(), 1);
    tqfx::reply(3, 0x10000, 1);
    ASSERT_EQ(Vags_Init(), 1);
    tqfx::reply(3, 0x2000000, 1);
    tqfx::reply(3, 0x2070000, 0);  // the line plays on
    SndManage_ResetRecord();
    Sm->se_volume = 127;
    for (int s = 0; s < 4; ++s) RkInst_Init(s);
    g_rk[0].ap = 100;
    g_rk[0].body = &MyRK[0];
    s_sortie = StSortie{};
    FRAME = 1000;
    Chr = g_chr;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = 4;
    for (StModel& m : g_chr) m = StModel{};
    DF_NPCTAB_Reset();
    DF_TALK2_Init(nullptr, 0);
    DF_TALK2_Start();
    bank_ = new tqfx::Low(voice_file());
  }
  void TearDown() override {
    delete bank_;
    Chr = nullptr;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
    Vags_ResetModule();
    tqsdstream_reset();
    tqsd_reset();
    tqfx::stop();
  }
  // Speaker `slot` on character model chr with the given situations, its bank the voice file.
  void speaker(int slot, int chr, std::initializer_list<int> situations) {
    StTalk2Com& c = TCom[slot - 1];
    c = StTalk2Com{};
    c.slot = uint16_t(slot);
    for (int s : situations) c.enabled |= 1u << s;
    c.pending = c.enabled;
    g_chr[chr].kind = MODEL_KIND_CHARACTER;
    g_chr[chr].team = 1;
    DF_TALK2_SetModel(slot, &g_chr[chr]);
    TVoice[slot - 1] = bank_->p;
    TMng.count = slot > TMng.count ? slot : TMng.count;
  }
  static int starts() {
    int n = 0;
    for (const tqfx::Call& c : tqfx::calls_of(3)) n += c.command == 0x2000000;
    return n;
  }
  tqfx::Low* bank_ = nullptr;
};

TEST_F(RadioTalk, NoAlliesNeverSpeak) {
  FRAME = 0;  // the mission start would apply
  for (int f = 0; f < 20; ++f) DF_TALK2_Exec();
  EXPECT_EQ(TMng.count, 0);
  EXPECT_EQ(TMng.playing, 0);
  EXPECT_EQ(starts(), 0);
}

TEST_F(RadioTalk, FinePlayOnlyAfterFiveKillsOfAnotherTeam) {
  speaker(1, 0, {11});
  g_chr[1].team = 2;  // an opponent
  g_chr[2].team = 1 | 8;  // shares the low team bit
  for (int k = 0; k < 4; ++k) DF_TALK2_Destroyed(&g_chr[1], 1, 0);
  DF_TALK2_Destroyed(&g_chr[2], 1, 0);
  DF_TALK2_Destroyed(&g_chr[1], 2, 127);  // no shooter
  DF_TALK2_Exec();
  EXPECT_EQ(TCom[0].fineplay, 4);
  EXPECT_EQ(TMng.playing, 0);
  DF_TALK2_Destroyed(&g_chr[1], 1, 0);
  DF_TALK2_Exec();
  EXPECT_EQ(TMng.playing, 1);
  EXPECT_EQ(TCom[0].pending, 0u);
  EXPECT_EQ(starts(), 1);
}

TEST_F(RadioTalk, PlayerFinePlayFollowsTheScriptKeptCounter) {
  for (const auto& [counter, value] : {std::pair{0, 0.0f}, std::pair{9, 0.0f}, std::pair{10, 1.0f}, std::pair{40, 1.0f}}) {
    RkSubInfo.scriptCounter = counter;
    EXPECT_EQ(calc_seq_value_plyr_fineplay(&TCom[0]), value) << counter;
  }
  RkSubInfo.scriptCounter = 0;
}

TEST_F(RadioTalk, HitsBetweenThePlayerAndAnAllyRaiseItsCounters) {
  speaker(1, 0, {13, 15});
  for (int f = 0; f < 10; ++f) EXPECT_EQ(DF_TALK2_Damaged(&g_chr[0], 2, 0), 1);  // the player shoots
  EXPECT_EQ(TCom[0].complain, 100);
  EXPECT_EQ(DF_TALK2_Damaged(&MyRK[0], 1, 0), 1);  // the ally shoots the player
  EXPECT_EQ(TCom[0].damaged, 10);
  EXPECT_EQ(DF_TALK2_Damaged(&g_chr[0], 2, 127), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(calc_seq_value_frnd_complain(&TCom[0]), 1.0f) << i;
  EXPECT_EQ(calc_seq_value_frnd_complain(&TCom[0]), 0.0f);
}

TEST_F(RadioTalk, TwoSpeakersTakeTurnsAndEachLineComesOnce) {
  speaker(1, 0, {7});
  speaker(2, 1, {3, 7});
  FRAME = 10;
  DF_TALK2_Exec();
  EXPECT_EQ(TMng.playing, 1);
  EXPECT_EQ(TCom[0].pending, 0u);
  EXPECT_EQ(TCom[1].pending, TCom[1].enabled);
  DF_TALK2_Exec();  // still playing
  EXPECT_EQ(TMng.playing, 1);
  EXPECT_EQ(starts(), 1);
  tqfx::reply(3, 0x2070000, 1);  // the line has ended
  DF_TALK2_Exec();
  EXPECT_EQ(TMng.playing, 2);
  EXPECT_EQ(TCom[1].pending, 1u << 3);
  EXPECT_EQ(starts(), 2);
  DF_TALK2_Exec();
  EXPECT_EQ(TMng.playing, 0);  // nothing applies any more
  EXPECT_EQ(starts(), 2);

  // A busy quit window holds the line back.
  TCom[0].pending = TCom[0].enabled;
  s_msgwndSortie.state = MSGWND_SHOWN;  // the radio window is busy
  DF_TALK2_Exec();
  EXPECT_EQ(TMng.playing, 0);
  EXPECT_EQ(TCom[0].pending, TCom[0].enabled);
}

// The archive of picked clips: renumbered from 0 in the order given, each clip's wave data up to
// its end block, nothing read past a damaged image and nothing written past the output.
TEST_F(RadioTalk, RebuiltArchiveHoldsThePickedClipsRenumbered) {
  const Bytes bytes = voice_file();
  tqfx::Low low(bytes);  // clip records point into it: game memory
  const uint8_t* file = low.p;
  const uint32_t size = uint32_t(bytes.size());
  const int picked[] = {1, 5, 6, 50};
  alignas(16) static uint8_t out[0x10000];
  const uint32_t n = talk2_rebuild(file, size, picked, 4, out, sizeof out);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, size);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(clip(out, j), clip(file, picked[j])) << j;
  EXPECT_TRUE(clip(out, 4).empty());
  EXPECT_EQ(clip(out, 3).size(), 16u * (2 + 50 % 3));

  // Played through the clip player: clip 0 and the last clip, not one past them.
  tqfx::Low image(Bytes(out, out + n));
  EXPECT_EQ(Vags_Play(0, 2, image.p), 1);
  EXPECT_EQ(Vags_Play(3, 2, image.p), 1);
  EXPECT_EQ(Vags_Play(4, 2, image.p), 0);

  EXPECT_EQ(talk2_rebuild(file, 200, picked, 4, out, sizeof out), 0u);  // cut short
  EXPECT_EQ(talk2_rebuild(file, size, picked, 4, out, 256), 0u);
  const int beyond[] = {54};
  EXPECT_EQ(talk2_rebuild(file, size, beyond, 1, out, sizeof out), 0u);
}

// ---- banks read from the disc ----
class RadioTalkBanks : public GameKernelTest {};

TEST_F(RadioTalkBanks, VariantsDrawnInSituationOrderAndAnOversizeBankSilent) {
  const Bytes small = voice_file(), big = voice_file(0x70000 / 16 / 7);
  open_game_disc({{TALK2_VOICE_FILE + 60, std::string(small.begin(), small.end())},
                  {TALK2_VOICE_FILE + 61, std::string(big.begin(), big.end())}});
  DF_NPCTAB_Reset();
  ASSERT_EQ(DF_NPCTAB_Add(11, 0, 0, 0), 0);  // friend id 60
  ASSERT_EQ(DF_NPCTAB_Add(12, 0, 0, 1), 0);  // forced: no speaker
  ASSERT_EQ(DF_NPCTAB_Add(12, 0, 0, 0), 0);  // friend id 61
  uint8_t* buffer = static_cast<uint8_t*>(Memm_Alloc(1, 0xE0000, 0x80));
  ASSERT_NE(buffer, nullptr);
  LogCapture log;
  ps2_srand(7);
  DF_TALK2_Init(buffer, 0xE0000);
  ASSERT_EQ(TMng.count, 2);
  EXPECT_EQ(TCom[0].chara, 60);
  EXPECT_EQ(TCom[1].chara, 61);
  EXPECT_EQ(DF_TALK2_SearchTCom(61), 2);
  EXPECT_EQ(DF_TALK2_SearchTCom(12), -1);

  // The same draws again: a permutation per speaker, each followed by its bank's variants.
  tqfx::Low small_low(small);
  ps2_srand(7);
  for (int sp = 0; sp < 2; ++sp) {
    int perm[TALK2_SITUATIONS];
    randperm(perm, TALK2_SITUATIONS);
    uint32_t bits = 0;
    for (int k = 0; k < TALK2_PICKED; ++k) bits |= 1u << perm[k];
    EXPECT_EQ(TCom[sp].enabled, bits);
    int j = 0;
    for (int s = 1; s <= TALK2_SITUATIONS; ++s) {
      if (!(bits >> s & 1)) continue;
      const int want = TALK2_VARIANTS * (s - 1) + ps2_rand() % TALK2_VARIANTS;
      if (sp == 0) {
        EXPECT_EQ(clip(TVoice[0].get(), j), clip(small_low.p, want)) << s;
      }
      ++j;
    }
  }
  EXPECT_EQ(TVoice[0].get(), buffer);
  EXPECT_EQ(TVoice[1].get(), nullptr);  // its archive is above 0x70000 bytes
  EXPECT_EQ(log.starting("talk2: voice archive of file 2771").size(), 1u);
}

}  // namespace
