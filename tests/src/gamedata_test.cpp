// Game data and player records: accessors, key configuration, awards, the parts-state word, the
// new-game set-ups, radio messages and cockpit colours.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/main/anon_olsortie.h"
#include "src/main/commsg.h"
#include "src/main/gamedata.h"
#include "src/main/myinfo.h"
#include "src/main/playerinfo.h"
#include "src/menu/emb.h"
#include "src/menu/mfunc.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"

namespace {

// Each test starts from the state Game_InitAllData leaves behind. The records are globals and
// there is no TearDown, so a test may leave them in disorder for the next SetUp to reset.
class GameData : public ::testing::Test {
 protected:
  void SetUp() override {
    // AwardSettlement switches the disc type to 3 and does not switch it back, so it is set again
    // here before the records are built.
    Rk_SetDiscType(1);
    Game_InitAllData();
  }
};

const uint8_t* bytes(const void* p) { return static_cast<const uint8_t*>(p); }
// Compares raw bytes, padding included, so it suits whole records as well as buffers. A length of
// 0 gives true.
bool all_zero(const void* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (bytes(p)[i]) return false;
  return true;
}

// One 32-bit word holds everything about a part: five tuning nibbles in bits 0-19, a two-bit state
// in bits 20-21 and the used flag in bit 22. The test builds the word up step by step and checks
// that a change to one field leaves the others alone.
TEST_F(GameData, PartsStateWord) {
  // Tuning levels are nibbles 0-4: v & 15, levels above 4 neither stored nor read.
  PlayerInfo_SetPartsTuneLv(1, 3, 7, 0, 1);
  // Level i lands in bits 4i to 4i+3, so the values 1 to 5 in levels 0 to 4 read as 0x54321.
  PlayerInfo_SetPartsTuneLv(1, 3, 7, 1, 2);
  PlayerInfo_SetPartsTuneLv(1, 3, 7, 2, 3);
  PlayerInfo_SetPartsTuneLv(1, 3, 7, 3, 4);
  PlayerInfo_SetPartsTuneLv(1, 3, 7, 4, 0x15);  // 5
  // Nibble 5 would be bits 20-23, where the state and the used flag live. A 9 stored there would
  // set bit 20 and make the part look as if it were in the garage.
  PlayerInfo_SetPartsTuneLv(1, 3, 7, 5, 9);
  PlayerInfo_SetPartsTuneLv(1, 3, 7, -1, 9);
  EXPECT_EQ(s_playerinfo[1].parts[3][7], 0x54321u);
  // With the levels 1 to 5 stored, the rate of 150 is ten times their sum of 15.
  EXPECT_EQ(PlayerInfo_GetPartsTuneRate(1, 3, 7), 150);
  EXPECT_EQ(PlayerInfo_GetPartsTuneLv(1, 3, 7, 4), 5);
  EXPECT_EQ(PlayerInfo_GetPartsTuneLv(1, 3, 7, 5), 0);

  struct State {
    void (*set)(int, int, int, int);
    uint32_t bits;
    int garage, shop, reposit;
  };
  // The state is a number and not a set of flags: 1 garage, 2 shop, 3 reposit. Since 3 contains
  // the bits of both 1 and 2, a query that tested a single bit would wrongly say yes in the last
  // row.
  for (const State& c : {State{PlayerInfo_SetExistPartsGarage, 1u << 20, 1, 0, 0},
                         State{PlayerInfo_SetExistPartsShop, 2u << 20, 0, 1, 0},
                         State{PlayerInfo_SetExistPartsReposit, 3u << 20, 0, 0, 1}}) {
    c.set(1, 3, 7, 1);
    EXPECT_EQ(s_playerinfo[1].parts[3][7], 0x54321u | c.bits);
    EXPECT_EQ(PlayerInfo_IsExistParts(1, 3, 7), 1);
    EXPECT_EQ(PlayerInfo_IsExistPartsGarage(1, 3, 7), c.garage);
    EXPECT_EQ(PlayerInfo_IsExistPartsShop(1, 3, 7), c.shop);
    EXPECT_EQ(PlayerInfo_IsExistPartsReposit(1, 3, 7), c.reposit);
    // Clearing has to take away both state bits and leave the tuning nibbles, so the word returns
    // to 0x54321.
    c.set(1, 3, 7, 0);
    EXPECT_EQ(s_playerinfo[1].parts[3][7], 0x54321u);
    EXPECT_EQ(PlayerInfo_IsExistParts(1, 3, 7), 0);
  }

  // Any nonzero value must be stored as the single bit 22. Shifting the 5 in unchanged would set
  // bits 22 and 24 and give 0x1454321 instead of 0x454321.
  PlayerInfo_SetPartsUsed(1, 3, 7, 5);
  EXPECT_EQ(s_playerinfo[1].parts[3][7], 0x454321u);
  EXPECT_EQ(PlayerInfo_IsPartsUsed(1, 3, 7), 1);
  PlayerInfo_SetPartsUsed(1, 3, 7, 0);
  EXPECT_EQ(PlayerInfo_IsPartsUsed(1, 3, 7), 0);

  // The shop only takes a part that has no state.
  PlayerInfo_AddShopParts(1, 3, 7);
  // Part 7 still carries its tuning levels here, so "no state" means that the two state bits are
  // 0, not that the whole word is.
  EXPECT_EQ(PlayerInfo_IsExistPartsShop(1, 3, 7), 1);
  PlayerInfo_SetExistPartsGarage(1, 3, 8, 1);
  PlayerInfo_AddShopParts(1, 3, 8);
  EXPECT_EQ(PlayerInfo_IsExistPartsGarage(1, 3, 8), 1);
}

// The accessors check their own indices. The test copies the whole tables, makes calls with bad
// indices and compares byte for byte, so a stray write anywhere in a table is caught, not just one
// at the expected place.
TEST_F(GameData, OutOfRangeIndicesWriteNothingAndReadZero) {
  std::vector<uint8_t> before(sizeof s_playerinfo + 16);
  std::memcpy(before.data(), s_playerinfo, sizeof s_playerinfo);
  struct Ix {
    int n, kind, id;
  };
  // Each row breaks one index by a single step and keeps the other two valid. The accepted ranges
  // are therefore players 0-3, kinds 0-16 and ids 0-255.
  for (const Ix& c : {Ix{4, 0, 0}, Ix{-1, 0, 0}, Ix{0, 17, 0}, Ix{0, -1, 0}, Ix{0, 0, 256}, Ix{0, 0, -1}}) {
    PlayerInfo_SetExistPartsGarage(c.n, c.kind, c.id, 1);
    PlayerInfo_AddShopParts(c.n, c.kind, c.id);
    PlayerInfo_SetPartsUsed(c.n, c.kind, c.id, 1);
    PlayerInfo_SetPartsTuneLv(c.n, c.kind, c.id, 0, 3);
    EXPECT_EQ(PlayerInfo_IsExistParts(c.n, c.kind, c.id), 0);
    EXPECT_EQ(PlayerInfo_IsPartsUsed(c.n, c.kind, c.id), 0);
    EXPECT_EQ(PlayerInfo_GetPartsTuneRate(c.n, c.kind, c.id), 0);
  }
  PlayerInfo_SetRkName(0, 3, "X");
  PlayerInfo_SetCurrentRkNo(4, 1);
  EXPECT_EQ(std::memcmp(before.data(), s_playerinfo, sizeof s_playerinfo), 0);
  EXPECT_TRUE(all_zero(PlayerInfo_GetRkName(0, -1), 48));
  EXPECT_TRUE(all_zero(PlayerInfo_GetRkName(0, 3), 48));
  // A bad index still returns a pointer that can be written through. The next call must show zeros
  // again, so what one caller writes there may not reach another, and the pointer may not lead
  // into a real record.
  PlayerInfo_GetAssemblyInfo(0, 3)->parts[0] = 5;
  EXPECT_TRUE(all_zero(PlayerInfo_GetAssemblyInfo(0, 3), sizeof(StAssemblyInfo)));
  EXPECT_EQ(PlayerInfo_GetAssemblyPartsId(0, 0, 16), 0);

  std::vector<uint8_t> data(sizeof g_gamedata);
  std::memcpy(data.data(), g_gamedata, sizeof g_gamedata);
  Game_SetOptionValue(0, 16, 9);  // would land in the key configuration
  Game_SetOptionValue(0, -1, 9);
  Game_SetMoney(4, 1);
  Game_IncClearCount(-1);
  EXPECT_EQ(std::memcmp(data.data(), g_gamedata, sizeof g_gamedata), 0);
  EXPECT_EQ(Game_GetOptionValue(0, 16), 0);
  EXPECT_EQ(Game_GetMoney(4), 0);
  // The same rule as for the assembly record: a write through the fallback name must be gone at
  // the next call.
  Game_GetName(4)[0] = 'x';
  EXPECT_TRUE(all_zero(Game_GetName(4), 48));
}

TEST_F(GameData, MechNamesAreFortyEightBytes) {
  const std::string sixty(60, 'N');
  PlayerInfo_SetRkName(2, 1, sixty.c_str());
  // A name that fills its 48 bytes has no terminator, so the string is built with an explicit
  // length; reading up to a zero would run into the next name.
  EXPECT_EQ(std::string(PlayerInfo_GetRkName(2, 1), 48), std::string(48, 'N'));
  EXPECT_EQ(s_playerinfo[2].rkName[2][0], 0);  // the next name is not touched
  PlayerInfo_SetRkName(2, 1, "ABC");
  // The rest of the field is filled with zeros, so nothing of the earlier 48 N's remains behind
  // the short name.
  EXPECT_EQ(std::string(PlayerInfo_GetRkName(2, 1), 48), std::string("ABC") + std::string(45, '\0'));
}

// A configuration has two key sets, and map[set][action] holds the key id. The getter searches a
// set for a key and returns the action, or -1 if there is none; passing -1 as the set means the
// one named by setInUse.
TEST_F(GameData, KeyConfiguration) {
  const StKeyConfig& cfg = g_gamedata[0].keyConfig;
  EXPECT_EQ(cfg.setInUse, 1);
  EXPECT_EQ(Game_GetConfigKeyIdAct(&cfg, -1, 13), 6);
  // The same key gives different actions in the two sets: key 0 is action 7 in set 0 and action 0
  // in set 1.
  EXPECT_EQ(Game_GetConfigKeyIdAct(&cfg, 0, 0), 7);
  EXPECT_EQ(Game_GetConfigKeyIdAct(&cfg, 1, 0), 0);
  EXPECT_EQ(Game_GetConfigKeyIdAct(&cfg, -1, 99), -1);
  EXPECT_EQ(Game_GetConfigKeyIdAct(&cfg, -1, -1), 7);  // 0xFF reads as -1: the first free action
  EXPECT_EQ(Game_GetConfigKeyIdAct(&cfg, 2, 0), -1);

  StKeyConfig c = cfg;
  Game_SetConfigKeyIdAct(&c, -1, 40, 21);
  EXPECT_EQ(c.map[1][21], 40);
  EXPECT_EQ(Game_GetConfigKeyIdAct(&c, -1, 40), 21);
  // The copy is taken after the one valid change. The four calls that follow use actions -1 and
  // 22, just outside 0-21, and sets 2 and -2, so only -1 stands for the set in use.
  const StKeyConfig keep = c;
  Game_SetConfigKeyIdAct(&c, -1, 41, -1);
  Game_SetConfigKeyIdAct(&c, -1, 41, 22);
  Game_SetConfigKeyIdAct(&c, 2, 41, 0);
  Game_SetConfigKeyIdAct(&c, -2, 41, 0);
  EXPECT_EQ(std::memcmp(&c, &keep, sizeof c), 0);
  // A set-in-use byte from a save that names no set: nothing is read or written.
  c.setInUse = 7;
  Game_SetConfigKeyIdAct(&c, -1, 41, 0);
  // Key 0 is bound in both sets, so this -1 comes from the bad set byte and not from a missing
  // binding.
  EXPECT_EQ(Game_GetConfigKeyIdAct(&c, -1, 0), -1);
  // Puts the byte back so that the comparison with the copy covers nothing but the rejected write.
  c.setInUse = 1;
  EXPECT_EQ(std::memcmp(&c, &keep, sizeof c), 0);

  // The analog default selects set 0, where key 0 is action 7, as in the lookup with an explicit
  // set above.
  Game_SetKeyDefaultAnalog(3);
  EXPECT_EQ(g_gamedata[3].keyConfig.setInUse, 0);
  EXPECT_EQ(Game_GetConfigKeyIdAct(&g_gamedata[3].keyConfig, -1, 0), 7);
}

TEST_F(GameData, VolumesCountsAndFlags) {
  // Volumes are clamped to 0-127 and not cut to a byte: 200 becomes 127, and -5 becomes 0, not
  // 251.
  Game_SetBgmVolume(1, 200);
  Game_SetSeVolume(1, -5);
  EXPECT_EQ(Game_GetOptionValue(1, OPT_BGM_VOLUME), 127);
  EXPECT_EQ(Game_GetOptionValue(1, OPT_SE_VOLUME), 0);

  // The two counters overflow differently. The clear count stops at 0x7FFF, while the sortie count
  // wraps from 0xFFFF to 0.
  g_gamedata[2].clearCount = 0x7FFE;
  Game_IncClearCount(2);
  EXPECT_EQ(Game_GetClearCount(2), 0x7FFF);
  Game_IncClearCount(2);
  EXPECT_EQ(Game_GetClearCount(2), 0x7FFF);
  g_gamedata[2].missionSortieCount = 0xFFFF;
  Game_AddMissionSortieCount(2);
  EXPECT_EQ(g_gamedata[2].missionSortieCount, 0);
  // Any nonzero stopover byte reads as 1.
  g_gamedata[2].stopover = 9;
  EXPECT_EQ(Game_IsStopoverSave(2), 1);
  g_gamedata[2].rankingPoints = 1234;
  EXPECT_EQ(Game_GetRavenPointEx(&g_gamedata[2]), 1234u);
  // Money is signed and has no lower limit at 0, so a debt is kept.
  Game_SetMoney(2, -7);
  EXPECT_EQ(Game_GetMoney(2), -7);
}

// The globals are first filled with 0xA5, so a zero found afterwards must have been written by the
// new-game set-up and cannot be left over from SetUp.
TEST_F(GameData, NewGame) {
  std::memset(g_gamedata, 0xA5, sizeof g_gamedata);
  std::memset(s_playerinfo, 0xA5, sizeof s_playerinfo);
  std::memset(&MyI, 0xA5, sizeof MyI);
  std::memset(EmblemTM2, 0xA5, sizeof EmblemTM2);
  std::memset(EmblemSTM2, 0xA5, sizeof EmblemSTM2);
  Game_InitAllData();
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    uint32_t size;
    // The first word of an emblem's header is the size of the whole image, header included.
    std::memcpy(&size, EmblemTM2[p], 4);
    EXPECT_EQ(size, uint32_t(EMBLEM_IMAGE_BYTES));
    EXPECT_TRUE(all_zero(EmblemTM2[p] + EMBLEM_HEADER_BYTES, EMBLEM_PIXEL_BYTES)) << "a blank emblem";
    std::memcpy(&size, EmblemSTM2[p], 4);
    EXPECT_EQ(size, uint32_t(EMBLEM_SMALL_BYTES));
    EXPECT_TRUE(all_zero(EmblemSTM2[p] + EMBLEM_HEADER_BYTES, EMBLEM_SMALL_PIXEL_BYTES));
  }
  const std::vector<std::string> order = {
      "DF_SND_SetBGMVolume", "DF_SND_SetSEVolume",
      "DF_SND_SetBGMVolume", "DF_SND_SetSEVolume", "DF_SND_SetBGMVolume", "DF_SND_SetSEVolume",
      "DF_SND_SetBGMVolume", "DF_SND_SetSEVolume", "DF_SND_SetMVolume",   "DF_NPCTAB_Reset"};
  EXPECT_TRUE(all_zero(&MyI, sizeof MyI));
  EXPECT_TRUE(all_zero(s_playerinfo, sizeof s_playerinfo));
  // Eight values are given and the language sets the other eight to 0, so the comparison also
  // requires options 8 to 15 to be zero.
  const uint8_t options[16] = {127, 127, 0, 1, 0, 1, 127, 0};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    const StGameData& g = g_gamedata[n];
    const uint8_t* b = bytes(&g);
    // The fields are read by byte offset instead of by member, which ties the test to the record's
    // layout as well as to its values.
    EXPECT_EQ(b[0x5BC], 0x66);
    EXPECT_EQ(b[0x13B24], 0xFF);
    EXPECT_EQ(b[0x450], 4);
    EXPECT_TRUE(all_zero(b + 0x451, 15));
    EXPECT_EQ(std::memcmp(b + 0x50, options, 16), 0);
    EXPECT_EQ(Game_GetConfigKeyIdAct(&g.keyConfig, -1, 13), 6);
    EXPECT_EQ(g.credits, 0);
    EXPECT_TRUE(all_zero(b, 0x50));
    for (int row = 0; row < 6; ++row)
      for (int e = 0; e < 5; ++e) {
        // Six rows of five 8-byte entries fill 0x360 to 0x44F; row 2, entry 2 lies at 0x360 + 12 *
        // 8 = 0x3C0. Byte 4 of an entry is 1 in the first three entries of the first three rows,
        // for player 0 alone.
        const uint8_t* entry = b + 0x360 + (row * 5 + e) * 8;
        EXPECT_EQ(entry[4], n == 0 && row < 3 && e < 3 ? 1 : 0);
        EXPECT_TRUE(all_zero(entry, 4));
      }
  }
}

// The records are filled with patterns that depend on the position, so the kept parts must survive
// in place and unshifted, while the reset parts must lose their fill.
TEST_F(GameData, NewGameKeepingPlayerOnesParts) {
  std::memset(g_gamedata, 0x5A, sizeof g_gamedata);
  uint8_t* first = reinterpret_cast<uint8_t*>(&g_gamedata[0]);
  // All 48 bytes are letters, so the name has to be carried over by length; a string copy would
  // run on past its end.
  for (int i = 0; i < 48; ++i) first[i] = uint8_t('a' + i % 26);  // no terminator
  for (int i = 0; i < 128; ++i) first[0x50 + i] = uint8_t(i * 3);
  g_gamedata[0].cockpitWord = 0x12345678;
  g_gamedata[0].cockpitColor = 5;
  for (size_t i = 0; i < sizeof(StPlayerInfo); ++i) reinterpret_cast<uint8_t*>(&s_playerinfo[0])[i] = uint8_t(i * 7);
  std::vector<uint8_t> parts(sizeof(StPlayerInfo));
  std::memcpy(parts.data(), &s_playerinfo[0], parts.size());
  std::memset(&s_playerinfo[1], 0x33, sizeof(StPlayerInfo));
  std::vector<uint8_t> kept(first, first + 0xD0);

  std::memset(EmblemTM2[0], 0xEE, EMBLEM_HEADER_BYTES);
  // The pattern runs from 1 to 200 and is never 0, so a blanked picture cannot pass for a kept
  // one.
  for (int i = 0; i < EMBLEM_PIXEL_BYTES; ++i) EmblemTM2[0][EMBLEM_HEADER_BYTES + i] = uint8_t(1 + i % 200);
  std::memset(EmblemTM2[1], 0x77, EMBLEM_IMAGE_BYTES);

  Game_InitAllDataWOparts();
  const std::vector<std::string> order = {"DF_SND_SetBGMVolume", "DF_SND_SetSEVolume", "DF_SND_SetMVolume",
                                          "DF_NPCTAB_Reset"};
  // Player 0's picture stays under a rebuilt header with its small image; player 1's is blanked.
  uint32_t words[2];
  std::memcpy(words, EmblemTM2[0], 8);
  EXPECT_EQ(words[0], uint32_t(EMBLEM_IMAGE_BYTES));
  EXPECT_EQ(words[1], uint32_t(EMBLEM_PIXEL_BYTES));
  EXPECT_EQ(EmblemTM2[0][EMBLEM_HEADER_BYTES + 5], 6);
  // Byte 1 of the small image equals byte 2 of the full one, which is 3 here, so the small image
  // is made anew from the kept picture.
  EXPECT_EQ(EmblemSTM2[0][EMBLEM_HEADER_BYTES + 1], EmblemTM2[0][EMBLEM_HEADER_BYTES + 2]);
  EXPECT_TRUE(all_zero(EmblemTM2[1] + EMBLEM_HEADER_BYTES, EMBLEM_PIXEL_BYTES));

  EXPECT_EQ(std::memcmp(first, kept.data(), 48), 0);
  EXPECT_EQ(std::memcmp(first + 0x50, kept.data() + 0x50, 128), 0);
  EXPECT_EQ(g_gamedata[0].cockpitWord, 0x12345678u);
  EXPECT_EQ(g_gamedata[0].cockpitColor, 5);
  // Credits are reset even for player 0, unlike the name, options, cockpit colour and parts around
  // them.
  EXPECT_EQ(g_gamedata[0].credits, 0);
  EXPECT_EQ(std::memcmp(&s_playerinfo[0], parts.data(), parts.size()), 0);
  EXPECT_TRUE(all_zero(&s_playerinfo[1], sizeof(StPlayerInfo)));
  for (int n = 0; n < 4; ++n) {
    const uint8_t* b = bytes(&g_gamedata[n]);
    EXPECT_EQ(b[0x5BC], 0x66);
    EXPECT_EQ(b[0x13B24], 0xFF);
    EXPECT_EQ(b[0x450], 4);
    EXPECT_EQ(b[0x360 + 4], n == 0 ? 1 : 0);
  }
  // Options and keys of the other players are not set.
  EXPECT_TRUE(all_zero(bytes(&g_gamedata[1]) + 0x50, 0x40));
}

// An award is first pushed into a slot and then settled by the mission's result, which hands out
// the part, drops it or leaves the slot. Each case runs this on an empty table.
TEST_F(GameData, AwardSettlement) {
  struct Case {
    const char* what;
    int category, id, needsClear, keep, cleared;
    std::vector<int> kinds;  // part kinds given the part
    bool slotKept;
  };
  // The category decides the part kinds. Categories 3 and 9 give the kind of the same number, but
  // 10 gives both 10 and 11, which moves 11 to kind 12 and 12 to kind 13; 13 gives kind 16.
  const Case cases[] = {
      {"needs clear, failed: dropped", 3, 7, 1, 0, 0, {}, false},
      {"needs clear, cleared", 3, 7, 1, 0, 1, {3}, false},
      {"no clear needed, failed", 9, 7, 0, 0, 0, {9}, false},
      {"kept slot (no bit 1)", 3, 7, 0, 1, 1, {}, true},
      {"category 10: two kinds", 10, 7, 0, 0, 1, {10, 11}, false},
      {"category 11", 11, 7, 0, 0, 1, {12}, false},
      {"category 12", 12, 7, 0, 0, 1, {13}, false},
      {"category 13", 13, 7, 0, 0, 1, {16}, false},
      {"category 14: none", 14, 7, 0, 0, 1, {}, false},
      {"id 0: none", 3, 0, 0, 0, 1, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the parts won in the case before, which would otherwise be counted again, since most
    // cases use the same id.
    PlayerInfo_Init();
    std::memset(g_gamedata[1].award, 0, sizeof g_gamedata[1].award);
    ASSERT_EQ(Game_Sitmp_PushSecretParts(1, c.category, c.id, 0x42, c.needsClear, c.keep), 1);
    Game_Sitmp_ResultMission(1, c.cleared);
    int given = 0;
    // Counting over all kinds catches a part given in excess; the loop after it checks that the
    // right kinds got theirs.
    for (int kind = 0; kind < PLAYERINFO_PART_KINDS; ++kind) given += PlayerInfo_IsExistPartsGarage(1, kind, c.id);
    EXPECT_EQ(given, int(c.kinds.size()));
    for (int kind : c.kinds) EXPECT_EQ(PlayerInfo_IsExistPartsGarage(1, kind, c.id), 1) << kind;
    const StAwardSlot& s = g_gamedata[1].award[0];
    if (c.slotKept)
      EXPECT_EQ(s.kind, AWARD_SECRET_PARTS);
    else
      EXPECT_TRUE(all_zero(&s, sizeof s));
  }

  // Slot contents, defeated enemies and a full table.
  std::memset(g_gamedata[1].award, 0, sizeof g_gamedata[1].award);
  Rk_SetDiscType(3);
  ASSERT_EQ(Game_Sitmp_PushSecretParts(1, 4, 9, 0x42, 1, 0), 1);
  // Byte 4 is the disc type set above. Byte 6 holds the flags: bit 0 for needing a clear and bit 1
  // for not being kept, so 1 and 0 give 1 | 2 = 3.
  const uint8_t want[8] = {1, 0x42, 4, 9, 3, 0, 3, 0};
  EXPECT_EQ(std::memcmp(&g_gamedata[1].award[0], want, 8), 0);
  ASSERT_EQ(Game_Sitmp_PushDefeatEnemy(1, 77), 1);
  const uint8_t enemy[8] = {2, 77, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&g_gamedata[1].award[1], enemy, 8), 0);
  // Two slots are taken already, so these fourteen fill the sixteen. Further pushes of either sort
  // return 0.
  for (int i = 2; i < 16; ++i) ASSERT_EQ(Game_Sitmp_PushDefeatEnemy(1, i), 1);
  EXPECT_EQ(Game_Sitmp_PushDefeatEnemy(1, 99), 0);
  EXPECT_EQ(Game_Sitmp_PushSecretParts(1, 0, 1, 0, 0, 0), 0);
  EXPECT_EQ(Game_Sitmp_PushDefeatEnemy(4, 1), 0);
  Game_Sitmp_ResultMission(1, 1);
  EXPECT_TRUE(all_zero(g_gamedata[1].award, sizeof g_gamedata[1].award));
  EXPECT_EQ(PlayerInfo_IsExistPartsGarage(1, 4, 9), 1);
}

TEST_F(GameData, SoundEffectsAreOnUntilThePlayRecordSaysOff) {
  EXPECT_EQ(MyI_IsSeOff(), 0);
  MyI.seOff = 1;
  EXPECT_EQ(MyI_IsSeOff(), 1);
  Game_InitAllData();  // a new game clears the play record
  EXPECT_EQ(MyI_IsSeOff(), 0);
}

TEST_F(GameData, SystemMessages) {
  StComMsg out;
  // The fill shows whether a refused id touched the output: soundId must still read 0xEEEE.
  std::memset(&out, 0xEE, sizeof out);
  for (int id : {0, -3, 100}) {
    EXPECT_EQ(ComMsg_GetSystemMessage(&out, id), 0);
    EXPECT_EQ(out.soundId, 0xEEEE);
  }
  // No first mech model: no sound and so no text.
  RkInst_Init(0);
  // Returns 1 even without a sound, so the result tells only whether the id was valid, not whether
  // there is something to play.
  EXPECT_EQ(ComMsg_GetSystemMessage(&out, 5), 1);
  EXPECT_EQ(out.soundId, 0);
  EXPECT_FALSE(out.text);

  // With it, the pilot speaks with voice kind 0, variant 0 (base 2000).
  g_rk[0].body = &MyRK[0];
  struct Case {
    int id, sound;
    const void* text;
  };
  // The sound is the base plus the id less one: id 22 gives 2000 + 21 = 2021. Ids 23 and 99 have a
  // sound but no text, so a null text is a normal result.
  for (const Case& c : {Case{1, 2000, sp_anon_OLSORTIE_1e6bf70}, Case{2, 2001, sp_anon_OLSORTIE_n02},
                        Case{22, 2021, sp_anon_OLSORTIE_1e6c2f0}, Case{23, 2022, nullptr}, Case{99, 2098, nullptr}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ComMsg_GetSystemMessage(&out, c.id), 1);
    EXPECT_EQ(out.soundId, c.sound);
    EXPECT_EQ(out.zero[0] | out.zero[1], 0);
    EXPECT_EQ(static_cast<const void*>(out.text.get()), c.text);
  }
  // SetUp does not reset the mech table, so the model is taken off again here for the tests that
  // follow.
  RkInst_Init(0);
}

TEST_F(GameData, CockpitColours) {
  struct Case {
    int c;
    uint32_t color;
  };
  // Index 14 and the negative indices give the colour of index 0. The colour is both returned and
  // written through the pointer, and the two must agree.
  for (const Case& k : {Case{0, 0x80295CA6}, Case{7, 0x80000000}, Case{8, 0x80673F89}, Case{14, 0x80295CA6},
                        Case{20, 0x802C8488}, Case{-1, 0x80295CA6}, Case{-200, 0x80295CA6}}) {
    SCOPED_TRACE(k.c);
    uint32_t out = 0;
    EXPECT_EQ(DF_MFUNC_GetCockpitColor(&out, k.c), k.color);
    EXPECT_EQ(out, k.color);
  }
}

}  // namespace
