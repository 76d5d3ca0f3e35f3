// The parts catalogue on written catalogue, shop-defaults and initial-assembly files.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/boot/hooks.h"
#include "src/main/playerinfo.h"
#include "src/menu/menu.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpart.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/part_catalogue.h"

namespace {

using catfix::Part;
using Indexes = std::vector<int>;

alignas(16) uint8_t g_initial[64];

void clean() {
  PlayerInfo_Init();
  DF_MPART_Reset();
  MenuMng.block3010 = nullptr;
  hook_mpart_asm_default = nullptr;
}

class MPart : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }
};

Indexes list_of(const MPartIDTable& t) {
  Indexes out;
  for (int i = 0; i < t.count; ++i) out.push_back(t.entry[i].index);
  return out;
}

// The small catalogue with a core of type code 4 and legs of type code 15 in row 2, and a head
// whose first part costs 1005.
catfix::Image small_image() {
  auto kinds = catfix::small_catalogue();
  kinds[0][1].price = 1005;
  kinds[1][2].category = 4;
  kinds[3][2].category = 15;
  return catfix::Image(catfix::catalogue_file(kinds));
}

}  // namespace

TEST_F(MPart, RemapSortsEachBlockInPlaceAndMapsEveryIdByte) {
  // Head: keys out of order. Core: no records. Arms: one record. Legs: equal keys in a block of
  // fewer than 7 records, and ID 255. Optional (the last map): ID 255 too.
  catfix::Image img(catfix::catalogue_file({
      {0, {Part{0, ""}, Part{7, "HD-C", 2, 0, 0}, Part{3, "HD-A", 1, 5, 0}, Part{4, "HD-B", 1, 2, 9},
           Part{9, "HD-E", 1, 2, 1}}},
      {2, {Part{0, ""}}},
      {3, {Part{0, ""}, Part{10, "L1", 1, 0, 0, 0, 0, 1}, Part{255, "L2", 1, 0, 0, 0, 0, 2},
           Part{11, "L3", 1, 0, 0, 0, 0, 3}}},
      {13, {Part{0, ""}, Part{255, "OP-255", 1}}},
  }));
  img.maps()[MPART_MAP_BYTES] = 0xEE;
  EXPECT_EQ(img.remap(), img.maps() + MPART_MAP_BYTES);
  EXPECT_EQ(img.maps()[MPART_MAP_BYTES], 0xEE) << "the maps stay inside their area";

  // Each block starts right after the last record of the one before it.
  uint8_t* at = img.table() + 16;
  for (int kind : {0, 1, 2, 3}) {
    EXPECT_EQ(reinterpret_cast<uint8_t*>(MPartKindTblp[kind].get()), at) << kind;
    at += 16 + 32 * MPartKindTblp[kind]->count;
  }
  const std::vector<std::vector<int>> ids = {{0, 9, 4, 3, 7}, {}, {0}, {0, 10, 255, 11}};
  for (int kind = 0; kind < 4; ++kind) {
    for (size_t row = 0; row < ids[size_t(kind)].size(); ++row)
      EXPECT_EQ(DF_MPART_Index2TrueID(kind, int(row)), ids[size_t(kind)][row]) << kind << " " << row;
    EXPECT_EQ(DF_MPART_Index2TrueID(kind, int(ids[size_t(kind)].size())), -1) << kind;
  }
  // Equal keys keep their file order.
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(MPartKindTblp[3]->rec[row].r00[0], row);

  struct Lookup {
    int kind, id, index;
  } lookups[] = {{0, 4, 2}, {0, 7, 4}, {0, 8, 0}, {1, 1, 1000}, {3, 255, 3002}, {3, 11, 3003},
                 {13, 255, 13001}, {13, 254, 13000}, {14, 1, 14000}, {0, 256, 0}, {0, -1, 0}};
  for (const Lookup& l : lookups) EXPECT_EQ(DF_MPART_TrueID2Index(l.kind, l.id), l.index) << l.kind << " " << l.id;
}

TEST_F(MPart, ABlockThatDoesNotFitEmptiesItAndEveryKindAfterIt) {
  // Five kinds of three records end at byte 576; a block there of 4077 records still ends
  // inside the 0x20000-byte buffer.
  struct Case {
    int32_t count;
    int emptyFrom;
  } cases[] = {{4078, 5}, {-1, 5}, {0x7FFFFFFF, 5}, {4077, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    catfix::Image img(catfix::catalogue_file(catfix::small_catalogue(), {{5, c.count}}));
    LogCapture log;
    img.remap();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"mpart: catalogue block " + std::to_string(c.emptyFrom) +
                                                    " does not fit the file; it and the kinds after it are empty"});
    for (int kind = c.emptyFrom; kind < MPART_KINDS; ++kind) {
      EXPECT_EQ(MPartKindTblp[kind]->count, 0) << kind;
      EXPECT_EQ(DF_MPART_Index2TrueID(kind, 0), -1);
    }
    MPartIDTable t;
    DF_MPART_MakeIDTable(&t, 0, 0, 12, 13);
    EXPECT_EQ(list_of(t), Indexes{12000}) << "only the none entry";
    EXPECT_EQ(DF_MPART_Index2TrueID(4, 2), 2);
  }
}

TEST_F(MPart, NamesPricesAndModelFiles) {
  auto kinds = catfix::small_catalogue();
  kinds[2][2].name = "ABCDEFGHIJKLMN";  // 14 bytes, no terminator
  catfix::Image img(catfix::catalogue_file(kinds));
  img.remap();
  struct Case {
    int index;
    int result;
    const char* text;  // nullptr: the buffer is left as it was
  } cases[] = {
      {0, 0, ""},      {1, 1, "HEAD-1"}, {3, 0, ""},        {11002, 1, "RWEP-2"}, {2002, 1, "ABCDEFGHIJKLM"},
      {-5, 0, ""},     {15007, 0, "SYS-7"}, {15000, 0, "SYS-0"}, {14000, -1, nullptr}, {-1000, -1, nullptr},
      {16000, -1, nullptr},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, "untouched");
    EXPECT_EQ(DF_MPART_ID2Name(c.index, buf), c.result) << c.index;
    EXPECT_STREQ(buf, c.text ? c.text : "untouched") << c.index;
    EXPECT_EQ(DF_MPART_ID2Name(c.index, nullptr), c.result) << c.index;
  }
  // By true ID: the row is searched; a match in row 0 is no part.
  char buf[32];
  EXPECT_EQ(DF_MPART_PartsID2Name(10002, buf), 1);
  EXPECT_STREQ(buf, "BACK-2");
  EXPECT_EQ(DF_MPART_PartsID2Name(10000, buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(DF_MPART_PartsID2Name(10009, buf), 0);
  EXPECT_EQ(DF_MPART_PartsID2Name(15003, buf), 0);
  EXPECT_STREQ(buf, "SYS-3");

  EXPECT_STREQ(DF_MPART_GetNamePointer(1001), "CORE-1");
  EXPECT_EQ(DF_MPART_GetNamePointer(1000), nullptr);
  EXPECT_EQ(DF_MPART_GetNamePointer(1003), nullptr);
  EXPECT_EQ(DF_MPART_GetOPPrice(13002), 28000);
  EXPECT_EQ(DF_MPART_GetOPPrice(1002), 4000);
  EXPECT_EQ(DF_MPART_GetOPPrice(13000), -1);
  EXPECT_EQ(DF_MPART_GetOPPrice(13003), -1);
  EXPECT_EQ(DF_MPART_GetOPPrice(14001), -1);

  EXPECT_EQ(DF_MPART_ID2LsnID(1002), 42400 + 2 - 1);
  EXPECT_EQ(DF_MPART_ID2LsnID(13001), 46000);
  EXPECT_EQ(DF_MPART_ID2LsnID(5003), 43600 - 2);
}

TEST_F(MPart, OptionSlotsWeaponFlagsAndSlotMaps) {
  auto kinds = catfix::small_catalogue();
  kinds[13] = {Part{0, ""}, Part{4, "O-5", 1, 0, 0, 0x05}, Part{6, "O-85", 2, 0, 0, 0x85}, Part{40, "O-7F", 3, 0, 0, 0x7F}};
  catfix::Image img(catfix::catalogue_file(kinds));
  img.remap();
  struct Slot {
    int index, slot;
  } slots[] = {{13001, 5}, {13002, 5}, {13003, -1}, {13004, -1}, {13000, -1}, {12001, -1}};
  for (const Slot& s : slots) EXPECT_EQ(DF_MPART_GetOPSlot(s.index), s.slot) << s.index;
  // Rows 1-3 hold IDs 4, 6 and 40: bit (ID - 1) for those up to 31; bits past the rows add nothing.
  EXPECT_EQ(DF_MPART_Option_Index2TrueID(0x7u | 0x40000000u), (1u << 3) | (1u << 5));

  EXPECT_EQ(DF_MPART_IsWbackWepIdx(10002), 1);
  EXPECT_EQ(DF_MPART_IsWbackWepIdx(10001), 0);
  EXPECT_EQ(DF_MPART_IsWbackWepIdx(11002), 0);
  EXPECT_NE(DF_MPART_IsWbackWep(10002), 0);
  EXPECT_EQ(DF_MPART_IsWbackWep(10001), 0);
  EXPECT_EQ(DF_MPART_IsWbackWep(10077), 0);

  const int kind_of_slot[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 11, 12, 13};
  for (int s = 0; s < 17; ++s) EXPECT_EQ(MPart_RkpeqToMpart(s), kind_of_slot[s]) << s;
  const int slot_of_kind[14] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 16};
  for (int k = 0; k < 14; ++k) EXPECT_EQ(MPart_MpartToRkpeq(k), slot_of_kind[k]) << k;
  EXPECT_EQ(MPart_MpartToRkpeq(14), -1);
  EXPECT_EQ(DF_MPART_GetRepositRKPEQ(15), 13);
  EXPECT_EQ(DF_MPART_GetRepositRKPEQ(14), 12);
  EXPECT_EQ(DF_MPART_GetRepositRKPEQ(11), 11);
}

TEST_F(MPart, ConnectionModels) {
  catfix::Image img = small_image();
  img.remap();
  EXPECT_EQ(DF_MPART_GetConnectMI2ID(1002, 2002, 3002), 72);  // codes 4, 3, 15
  EXPECT_EQ(DF_MPART_GetConnectMI2ID(1000, 2000, 3000), 1);   // codes 0, 0, 0
  EXPECT_EQ(DF_MPART_GetConnectMI2ID(1001, 2001, 3001), 25 + 8 + 1);
  EXPECT_EQ(DF_MPART_GetConnectMI2ID(1009, 2009, 3009), 1);  // rows that are not there
  EXPECT_EQ(DF_MPART_GetConnectMI2Kind(0, 0, 3002), 5);
  EXPECT_EQ(DF_MPART_GetConnectMI2Kind(0, 0, 3001), 0);

  _stMModel part{};
  int32_t out = 0;
  EXPECT_EQ(DF_MPART_GetConnectPrm(1, nullptr, &out), -1);
  EXPECT_EQ(DF_MPART_GetConnectPrm(1, &part, nullptr), -1);
  part.id = 3002;
  EXPECT_EQ(DF_MPART_GetConnectPrm(1, &part, &out), 1);
  EXPECT_EQ(out, 2574);
  part.id = 5001;
  out = 0;
  EXPECT_EQ(DF_MPART_GetConnectPrm(1, &part, &out), 0);
  EXPECT_EQ(out, 0);
}

TEST_F(MPart, PartListsByModeOwnershipAndSlot) {
  catfix::Image img = small_image();
  img.remap();
  const std::array<int16_t, 16> initial = {1};
  std::memcpy(g_initial, initial.data(), 32);
  MenuMng.block3010 = g_initial;
  PlayerInfo_SetExistPartsGarage(0, 0, 1, 1);   // head 1 (the initial head)
  PlayerInfo_SetExistPartsReposit(0, 0, 2, 1);  // head 2 stored
  PlayerInfo_SetExistPartsGarage(0, 1, 1, 1);
  PlayerInfo_SetExistPartsShop(0, 3, 1, 1);
  PlayerInfo_SetExistPartsGarage(0, 3, 2, 1);
  PlayerInfo_SetExistPartsGarage(0, 10, 2, 1);  // the weapon back, owned in the right back slot
  PlayerInfo_SetExistPartsGarage(0, 11, 1, 1);
  PlayerInfo_SetExistPartsGarage(0, 12, 1, 1);
  PlayerInfo_SetExistPartsGarage(0, 12, 2, 1);  // the hand weapon a spare slot may carry
  struct Case {
    bool qv;
    int mode, kind, slot;
    Indexes list;
  } cases[] = {
      {false, 0, 0, 0, {0, 1}},
      {false, 0 | MPART_LIST_REPOSIT, 0, 0, {0, 1, 2}},
      {false, 2, 0, 0, {1}},
      {false, 4, 0, 0, {2}},  // the initial head left out, the stored one by the fallback
      {false, 5, 0, 0, {2}},
      {false, 7, 0, 0, {}},
      {false, 7 | MPART_LIST_REPOSIT, 0, 0, {2}},
      {false, 0, 1, 1, {1001}},  // no none entry for the core
      {false, 0, 13, 16, {}},
      {false, 6, 13, 16, {13001, 13002}},
      {false, 1, 3, 3, {3001}},
      {false, 3, 3, 3, {3001}},
      {false, 3, 4, 4, {4000}},  // empty lists: modes 3 and 4 get the none entry
      {false, 4, 4, 4, {4000}},
      {false, 2, 4, 4, {}},
      {true, 2, 10, 11, {10001, 10002}},  // the weapon back by its ownership in slot 10
      {true, 2, 10, 10, {10002}},
      {true, 2, 11, 12, {11001, 11002}},
      {true, 2, 11, 14, {11002}},  // spare slots list flagged hand weapons only
      {true, 0, 12, 15, {12000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " kind " + std::to_string(c.kind) + " slot " + std::to_string(c.slot));
    MPartIDTable t;
    std::memset(&t, 0xEE, sizeof t);
    if (c.qv) DF_MPART_MakeIDTableQv(&t, c.mode, 0, c.kind, c.slot);
    else DF_MPART_MakeIDTable(&t, c.mode, 0, c.kind, c.slot);
    EXPECT_EQ(DF_MPART_MakeIDTable_rkpeq, -1);
    EXPECT_EQ(list_of(t), c.list);
    EXPECT_EQ(t.player, 0);
    EXPECT_EQ(t.mode, uint8_t(c.mode));
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.entry[t.count].index, 0) << "the table is cleared";
    if (!c.list.empty()) {
      EXPECT_EQ(DF_MPART_PartID2TableIdx(&t, c.list.back()), int(c.list.size()) - 1);
    }
    EXPECT_EQ(DF_MPART_PartID2TableIdx(&t, 9999), 0);
  }
  EXPECT_EQ(DF_MPART_PartID2TableIdx(nullptr, 1), 0);
}

TEST_F(MPart, BuySellCountAndTheOverride) {
  catfix::Image img = small_image();
  img.remap();
  PlayerInfo_SetExistPartsShop(0, 3, 1, 1);
  EXPECT_NE(DF_MPART_Buy(0, 3001, 1), 0);
  EXPECT_TRUE(PlayerInfo_IsExistPartsGarage(0, 3, 1));
  EXPECT_EQ(DF_MPART_Buy(0, 3001, 1), 0) << "no longer in the shop";
  EXPECT_EQ(DF_MPART_Buy(0, 3002, 1), 0);
  EXPECT_FALSE(PlayerInfo_IsExistParts(0, 3, 2));
  EXPECT_EQ(DF_MPART_GetPartCountQv(0, 0, 3001, -1), 1);
  EXPECT_EQ(DF_MPART_GetPartCountQv(1, 0, 3001, -1), 0);
  EXPECT_EQ(DF_MPART_MakeIDTable_rkpeq, -1);

  // Slot 11: the weapon back goes to slot 10, the plain back stays in 11.
  PlayerInfo_SetExistPartsShop(1, 10, 2, 1);
  PlayerInfo_SetExistPartsShop(1, 11, 1, 1);
  EXPECT_NE(DF_MPART_BuyQv(1, 10002, 11, 1), 0);
  EXPECT_EQ(DF_MPART_MakeIDTable_rkpeq, -1);
  EXPECT_NE(DF_MPART_BuyQv(1, 10001, 11, 1), 0);
  EXPECT_EQ(DF_MPART_MakeIDTable_rkpeq, -1);
  EXPECT_TRUE(PlayerInfo_IsExistPartsGarage(1, 10, 2));
  EXPECT_TRUE(PlayerInfo_IsExistPartsGarage(1, 11, 1));
  EXPECT_EQ(DF_MPART_GetPartCountQv(0, 1, 10001, 11), 1);
  EXPECT_EQ(DF_MPART_GetPartCountQv(0, 1, 10002, 11), 0);

  PlayerInfo_SetPartsUsed(1, 10, 2, 1);
  for (int level = 0; level < 5; ++level) PlayerInfo_SetPartsTuneLv(1, 10, 2, level, level + 3);
  DF_MPART_SellQv(1, 10002, 11);
  EXPECT_TRUE(PlayerInfo_IsExistPartsShop(1, 10, 2));
  EXPECT_FALSE(PlayerInfo_IsPartsUsed(1, 10, 2));
  EXPECT_EQ(PlayerInfo_GetPartsTuneRate(1, 10, 2), 0);
  EXPECT_EQ(DF_MPART_MakeIDTable_rkpeq, -1);
  DF_MPART_SellQv(1, 10009, 11);  // not a row: nothing
  EXPECT_FALSE(PlayerInfo_IsExistParts(1, 11, 9));
}

TEST_F(MPart, AssemblyValueCountsHeldPartsAndUsedOnesAtNinetyPercent) {
  catfix::Image img = small_image();
  img.remap();
  uint16_t ids[16] = {1, 2, 2, 9, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PlayerInfo_SetExistPartsGarage(0, 0, 1, 1);
  PlayerInfo_SetPartsUsed(0, 0, 1, 1);           // 1005 used: 904
  PlayerInfo_SetExistPartsReposit(0, 1, 2, 1);   // 4000
  PlayerInfo_SetExistPartsShop(0, 2, 2, 1);      // in the shop: nothing
  PlayerInfo_SetExistPartsGarage(0, 3, 9, 1);    // no row has ID 9: nothing
  PlayerInfo_SetExistPartsGarage(0, 16, 32, 1);  // the option slot reads ID 32, which no row has
  EXPECT_EQ(Mpart_GetAssmblyPartsPrice(0, ids), 904 + 4000);
  EXPECT_EQ(Mpart_GetAssmblyPartsPrice(1, ids), 0);
  EXPECT_EQ(Mpart_GetAssmblyPartsPrice(0, nullptr), 0);
}

TEST_F(MPart, InitialPartsAndTheWeaponBackCorrection) {
  catfix::Image img = small_image();
  img.remap();
  std::array<int16_t, 16> initial = {};
  initial[0] = 1;
  initial[10] = 2;
  initial[11] = 1;
  initial[13] = 1;
  std::memcpy(g_initial, initial.data(), 32);
  MenuMng.block3010 = g_initial;
  struct Case {
    int slot, index, result;
  } cases[] = {{0, 1, 1}, {0, 2, 0}, {0, 0, 0}, {11, 10002, 1}, {10, 10001, 1}, {15, 12001, 1},
               {13, 12002, 0}, {16, 13001, 0}, {0, 9, 0}};
  for (const Case& c : cases) EXPECT_EQ(DF_MPART_IsInitialPartIdx(c.slot, c.index), c.result) << c.slot << " " << c.index;

  PlayerInfo_SetExistPartsGarage(0, 11, 1, 1);
  PlayerInfo_SetExistPartsReposit(0, 11, 2, 1);
  PlayerInfo_SetExistPartsGarage(0, 10, 2, 1);
  DF_MPART_CorrectPlayerParts(0);
  EXPECT_TRUE(PlayerInfo_IsExistPartsGarage(0, 11, 1));
  EXPECT_FALSE(PlayerInfo_IsExistParts(0, 11, 2));
  EXPECT_TRUE(PlayerInfo_IsExistPartsGarage(0, 10, 2));
}

TEST_F(MPart, AssemblyDefaultsSkipSecretPartsAndCallTheHookOnce) {
  auto kinds = catfix::small_catalogue();
  // Booster 5 and core 15 are secret parts; IDs from 128 up are not granted.
  kinds[4].push_back(Part{5, "SECRET", 4});
  kinds[4].push_back(Part{6, "BOOST-6", 4});
  kinds[1].push_back(Part{15, "SECRET", 4});
  kinds[0].push_back(Part{200, "HD-200", 4});
  catfix::Image img(catfix::catalogue_file(kinds));
  img.remap();
  static int calls;
  calls = 0;
  hook_mpart_asm_default = [] { ++calls; };
  DF_MPART_SetAsmDefault();
  EXPECT_EQ(calls, 1);
  for (int player : {0, 1}) {
    EXPECT_TRUE(PlayerInfo_IsExistPartsGarage(player, 4, 6));
    EXPECT_TRUE(PlayerInfo_IsExistPartsGarage(player, 16, 2));
    EXPECT_TRUE(PlayerInfo_IsExistPartsGarage(player, 11, 2)) << "Back parts also in the left back";
    EXPECT_FALSE(PlayerInfo_IsExistParts(player, 4, 5));
    EXPECT_FALSE(PlayerInfo_IsExistParts(player, 1, 15));
    EXPECT_FALSE(PlayerInfo_IsExistParts(player, 0, 200));
    EXPECT_FALSE(PlayerInfo_IsExistParts(player, 0, 0));
  }
  EXPECT_FALSE(PlayerInfo_IsExistParts(2, 4, 6));
}

// The shop defaults and the catalogue's file limit need the disc.
class MPartDisc : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    clean();
  }
  void TearDown() override {
    clean();
    GameKernelTest::TearDown();
  }
};

TEST_F(MPartDisc, ShopDefaultsFromTheFile) {
  const std::string shop = catfix::shop_defaults_file({
      {0, {1, 9, 0, 2}},  // ID 9 has no row
      {10, {1, 2}},       // the plain back also in slot 11, the weapon back not
      {11, {2}},          // the second Back row is not read
      {12, {1}},          // right-hand weapons
      {14, {2}},          // options
  });
  const std::string catalogue = catfix::catalogue_file(catfix::small_catalogue());
  open_game_disc({{MPART_SHOP_FILE, shop}, {MPART_CATALOGUE_FILE, catalogue}});
  catfix::Image img(catalogue);
  img.remap();
  PlayerInfo_SetExistPartsGarage(1, 0, 1, 1);  // an owned part stays owned
  DF_MPART_SetShopDefault();
  for (int player : {0, 1}) {
    SCOPED_TRACE(player);
    EXPECT_EQ(PlayerInfo_IsExistPartsShop(player, 0, 1), player == 0);
    EXPECT_TRUE(PlayerInfo_IsExistPartsShop(player, 0, 2));
    EXPECT_FALSE(PlayerInfo_IsExistParts(player, 0, 9));
    EXPECT_TRUE(PlayerInfo_IsExistPartsShop(player, 10, 1));
    EXPECT_TRUE(PlayerInfo_IsExistPartsShop(player, 11, 1));
    EXPECT_TRUE(PlayerInfo_IsExistPartsShop(player, 10, 2));
    EXPECT_FALSE(PlayerInfo_IsExistParts(player, 11, 2));
    EXPECT_TRUE(PlayerInfo_IsExistPartsShop(player, 12, 1));
    EXPECT_FALSE(PlayerInfo_IsExistParts(player, 12, 2));
    EXPECT_TRUE(PlayerInfo_IsExistPartsShop(player, 16, 2));
  }
  EXPECT_TRUE(PlayerInfo_IsExistPartsGarage(1, 0, 1));

  // No file, and a file too large for its buffer: nothing changes.
  for (const std::string& bad : {std::string(), std::string(3000, '\1')}) {
    open_game_disc({{MPART_SHOP_FILE, bad}, {MPART_CATALOGUE_FILE, catalogue}});
    PlayerInfo_Init();
    LogCapture log;
    DF_MPART_SetShopDefault();
    EXPECT_EQ(log.lines().size(), bad.empty() ? 0u : 1u);
    EXPECT_FALSE(PlayerInfo_IsExistParts(0, 0, 2));
  }
}

TEST_F(MPartDisc, ABlockPastTheEndOfTheFileIsEmpty) {
  // The Optional block claims three records, but the file ends after one.
  const std::string file = catfix::catalogue_file(catfix::small_catalogue(), {{13, 5}});
  open_game_disc({{MPART_CATALOGUE_FILE, file}});
  catfix::Image img(file);
  LogCapture log;
  img.remap();
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "mpart: catalogue block 13 does not fit the file; it and the kinds after it are empty"});
  EXPECT_EQ(MPartKindTblp[13]->count, 0);
  EXPECT_EQ(MPartKindTblp[12]->count, 3);
}
