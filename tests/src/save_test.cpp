// The save image: layout, a round trip through one player slot, and distribution into another.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/boot/hooks.h"
#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/main/save.h"
#include "src/menu/emb.h"
#include "src/stage/destobj.h"

namespace {

uint8_t g_image[SAVE_IMAGE_BYTES];
// The hook slot takes a plain function, so its calls are counted in this global, which SetUp
// returns to 0 before each test.
int g_hook_calls = 0;
void count_hook() { ++g_hook_calls; }

// Byte i is i * 7 + i / 251 + seed * 13, cut to eight bits. With seed 1, byte 0 is 13 and byte 256
// is 14: without the i / 251 term the sequence would repeat every 256 bytes and a block copied
// from a shifted offset could still compare equal.
void pattern(void* p, size_t n, int seed) {
  for (size_t i = 0; i < n; ++i) static_cast<uint8_t*>(p)[i] = uint8_t(i * 7 + i / 251 + size_t(seed) * 13);
}
std::vector<uint8_t> copy(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return {b, b + n};
}
bool same(const void* p, const std::vector<uint8_t>& v) { return std::memcmp(p, v.data(), v.size()) == 0; }
bool zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// Reads the memory out through its own save routine, so states before and after a round trip can
// be compared as vectors.
std::vector<uint8_t> destobj() {
  std::vector<uint8_t> v(DESTOBJ_MEM_BYTES);
  DestObjMem_Save(v.data());
  return v;
}

class SaveImage : public ::testing::Test {
 protected:
  void SetUp() override {
    sp_hooks_reset();
    g_hook_calls = 0;
    // Each block gets a seed of its own (0 to 3, 10 to 13, 20 to 23, then 30), so data taken from
    // the wrong slot or section cannot match.
    for (int n = 0; n < 4; ++n) {
      pattern(&g_gamedata[n], sizeof(StGameData), n);
      pattern(&s_playerinfo[n], sizeof(StPlayerInfo), 10 + n);
      pattern(EmblemTM2[n], EMBLEM_IMAGE_BYTES, 20 + n);
    }
    std::vector<uint8_t> mem(DESTOBJ_MEM_BYTES);
    pattern(mem.data(), mem.size(), 30);
    DestObjMem_Load(mem.data());
  }
  void TearDown() override {
    sp_hooks_reset();
  }
};

TEST_F(SaveImage, MadeAndDistributedIntoTheSameSlot) {
  // The pattern leaves some arbitrary byte here. It is zeroed before the snapshot so that the
  // image can be compared once its own mark is cleared too.
  g_gamedata[1].stopover = 0;
  const auto gd = copy(&g_gamedata[1], sizeof(StGameData));
  const auto pi = copy(&s_playerinfo[1], sizeof(StPlayerInfo));
  const auto em = copy(EmblemTM2[1], EMBLEM_IMAGE_BYTES);
  const auto dm = destobj();
  hook_distribute_save = count_hook;

  // With the image filled with 0xEE, the zero checks below prove that the gaps are written and not
  // just left over.
  std::memset(g_image, 0xEE, sizeof g_image);
  // The flag is 5 but the image holds 1: a nonzero value is stored as 1.
  ASSERT_EQ(Save_MakeSaveData(g_image, 1, 5), 1);
  EXPECT_EQ(g_hook_calls, 0);
  EXPECT_EQ(g_gamedata[1].stopover, 0);  // only the image's copy is marked
  EXPECT_EQ(g_image[0x3E], 1);
  g_image[0x3E] = 0;
  EXPECT_TRUE(same(g_image + SAVE_GAMEDATA_AT, gd));
  // The gap ends where the player info starts: 0x13E00 + 0xA00 = 0x14800.
  EXPECT_TRUE(zero(g_image + 0x13E00, 0xA00));
  EXPECT_TRUE(same(g_image + 0x14800, pi));
  EXPECT_TRUE(same(g_image + 0x19000, em));
  EXPECT_TRUE(same(g_image + 0x1D420, dm));
  EXPECT_EQ(std::memcmp(g_image + 0x1D420, s_dmem, DESTOBJ_MEM_BYTES), 0);
  EXPECT_TRUE(zero(g_image + 0x1D620, 0x9E0));
  g_image[0x3E] = 1;

  // Everything scrambled, then distributed back.
  pattern(&g_gamedata[1], sizeof(StGameData), 99);
  // Seeds 97 to 99 are not used in SetUp, so a block that distribution failed to restore would
  // differ from its snapshot.
  pattern(&s_playerinfo[1], sizeof(StPlayerInfo), 98);
  pattern(EmblemTM2[1], EMBLEM_IMAGE_BYTES, 97);
  std::vector<uint8_t> other(DESTOBJ_MEM_BYTES, 0x11);
  DestObjMem_Load(other.data());
  ASSERT_EQ(Save_DistributeSaveData(g_image, 1), 1);
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(g_gamedata[1].stopover, 1);
  EXPECT_EQ(Game_IsStopoverSave(1), 1);
  // The mark came back with the image, while the snapshot was taken with 0.
  g_gamedata[1].stopover = 0;
  EXPECT_TRUE(same(&g_gamedata[1], gd));
  EXPECT_TRUE(same(&s_playerinfo[1], pi));
  EXPECT_TRUE(same(EmblemTM2[1], em));
  EXPECT_EQ(destobj(), dm);

  // A save made without the stopover flag clears it in the image.
  g_gamedata[1].stopover = 1;
  ASSERT_EQ(Save_MakeSaveData(g_image, 1, 0), 1);
  EXPECT_EQ(g_image[0x3E], 0);
}

TEST_F(SaveImage, DistributedIntoAnotherPlayer) {
  g_gamedata[0].stopover = 0;
  const auto gd = copy(&g_gamedata[0], sizeof(StGameData));
  const auto pi = copy(&s_playerinfo[0], sizeof(StPlayerInfo));
  const auto em = copy(EmblemTM2[0], EMBLEM_IMAGE_BYTES);
  const auto dm = destobj();
  ASSERT_EQ(Save_MakeSaveData(g_image, 0, 0), 1);
  std::vector<uint8_t> other(DESTOBJ_MEM_BYTES, 0x11);
  DestObjMem_Load(other.data());
  // Slot 1 is neither source nor target, so it must come through unchanged.
  const auto gd1 = copy(&g_gamedata[1], sizeof(StGameData));

  ASSERT_EQ(Save_DistributeSaveData(g_image, 2), 1);  // the hook slot is empty: nothing more
  EXPECT_TRUE(same(&g_gamedata[2], gd));
  EXPECT_TRUE(same(&s_playerinfo[2], pi));
  EXPECT_TRUE(same(EmblemTM2[2], em));
  EXPECT_EQ(destobj(), dm);  // shared by all players: replaced as well
  EXPECT_TRUE(same(&g_gamedata[0], gd));
  EXPECT_TRUE(same(&g_gamedata[1], gd1));
}

TEST_F(SaveImage, OtherPlayersAreRefused) {
  hook_distribute_save = count_hook;
  std::memset(g_image, 0xEE, sizeof g_image);
  const auto gd = copy(g_gamedata, sizeof g_gamedata);
  // The two numbers just outside the valid slots 0 to 3. Both calls must answer 0 before they
  // touch the image, the game data or the hook.
  for (int player : {-1, 4}) {
    EXPECT_EQ(Save_MakeSaveData(g_image, player, 1), 0);
    EXPECT_EQ(Save_DistributeSaveData(g_image, player), 0);
  }
  EXPECT_EQ(g_image[0], 0xEE);
  EXPECT_TRUE(same(g_gamedata, gd));
  EXPECT_EQ(g_hook_calls, 0);
}

}  // namespace

// The arena fields are a stored format: official entry 1 and the three fields that once lay
// inside it must come back through an image each in its own bytes.
TEST_F(SaveImage, ArenaFieldsKeepTheirOwnBytes) {
  StGameData& g = g_gamedata[0];
  std::memset(&g, 0, sizeof g);
  // Entry 1 fills 168 bytes from 0x508, so it ends at 0x5AF, and arenaRank at 0x5BC lies clear of
  // it.
  std::memset(&g.official[1], 0x5C, sizeof g.official[1]);
  g.totalPoint = 0x01020304;
  g.topVisited = 1;
  g.rankingPoints = 0xA1B2C3D4u;
  g.arenaRank = 100;
  g.arenaPoint = 999999;
  g.passcodeSeed = -1;
  ASSERT_EQ(Save_MakeSaveData(g_image, 0, 0), 1);
  const uint8_t* d = g_image + SAVE_GAMEDATA_AT;
  for (int i = 0; i < 168; ++i) ASSERT_EQ(d[0x508 + i], 0x5C) << i;
  uint32_t v;
  std::memcpy(&v, d + 0x13B3C, 4);
  EXPECT_EQ(v, 0x01020304u);
  EXPECT_EQ(d[0x13B40], 1);
  std::memcpy(&v, d + 81316, 4);
  EXPECT_EQ(v, 0xA1B2C3D4u);
  EXPECT_EQ(d[0x5BC], 100);
  EXPECT_EQ(d[0x13B24], 0xFF);

  // Cleared first, so the values checked below can only have come from the image.
  std::memset(&g, 0, sizeof g);
  ASSERT_EQ(Save_DistributeSaveData(g_image, 0), 1);
  EXPECT_EQ(g.official[1].flag[0], 0x5C);
  EXPECT_EQ(g.official[1].rankValue, 0x5C);
  EXPECT_EQ(g.totalPoint, 0x01020304);
  EXPECT_EQ(g.topVisited, 1);
  EXPECT_EQ(g.rankingPoints, 0xA1B2C3D4u);
  EXPECT_EQ(g.arenaPoint, 999999);
  EXPECT_EQ(g.passcodeSeed, -1);
}
