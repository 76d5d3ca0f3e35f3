// The menu mech record: its work layout, the conversion to and from the saved assemblies with the
// repair of what the card holds, the drawing order, copies, resets, reads, fades and tune levels.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/main/playerinfo.h"
#include "src/menu/m_rk.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpart.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_tex.h"
#include "tests/support/part_catalogue.h"

namespace {

// Checks how the menu's mech records are laid out in memory, filled from the saved assemblies and
// written back, ordered, copied, posed, faded and reset. The MenuRK tests start with the global
// state wiped, a small part catalogue mapped and both players' record blocks laid out in g_work.
// Many of them then write raw bytes into a saved assembly, run the conversion and compare the
// record or the saved bytes. Tests that make models must call pools() first, since the setup
// leaves the model pools unset. The index tables need no such state and are tested without the
// fixture.
alignas(64) uint8_t g_work[16384];
alignas(64) uint8_t g_area[64 * 1024];
alignas(64) uint8_t g_models[sizeof(_stMModel) * MMODEL_POOL + 64];
alignas(64) uint8_t g_mem[64 * 1024];

// The saved assembly as raw bytes, so that the tests pin its layout: sixteen 16-bit part IDs from
// 0, thirteen 16-byte colour rows from 0x20, a 16-bit word at 0xF0, and 8 x 5 tune bytes from
// 0xF8, which end at 288.
uint8_t* raw(int player, int slot) { return reinterpret_cast<uint8_t*>(PlayerInfo_GetAssemblyInfo(player, slot)); }

// Copied bytewise because p is a plain byte pointer: a direct 16-bit store would depend on its
// alignment and on the aliasing rules.
void put16(uint8_t* p, int v) {
  const int16_t w = int16_t(v);
  std::memcpy(p, &w, 2);
}
int get16(const uint8_t* p) {
  int16_t w;
  std::memcpy(&w, p, 2);
  return w;
}

class MenuRK : public ::testing::Test {
 protected:
  // clean() has to come first: it resets the part module and the record tables, which the next two
  // calls then set up.
  void SetUp() override {
    clean();
    catalogue_.remap();
    DF_M_RK_InitWork(g_work);
  }
  void TearDown() override { clean(); }
  // Runs before and after each test because all of this is global: the pool pointers would
  // otherwise still point at entries a former test left in the static buffers.
  static void clean() {
    PlayerInfo_Init();
    DF_MPART_Reset();
    DF_M_RK_Clear();
    MenuMng = {};
    MMDTopp = nullptr;
    MMDReadTopp = MMDReadCurp = nullptr;
    MModelTopp = nullptr;
    DF_MMM_Init();
  }
  // The menu model pools, for the operations that make models.
  static void pools() {
    DF_MMM_KindInit(1, g_mem, sizeof g_mem);
    DF_MMD_Init(g_area);
    DF_MMODEL_Init(g_models);
  }
  // Each player's table entry points at a block of three records, so player must be 0 or 1 and
  // slot 0 to 2.
  static stMenuRK* rk(int player, int slot) { return M_RKTable[player].get() + slot; }
  catfix::Image catalogue_{catfix::catalogue_file(catfix::small_catalogue())};
};

}  // namespace

// The expected layout is recomputed by rounding up: the mission table to 16 bytes, each player
// block to 64. For an offset of 17 the mission table starts at 32 and its 1340 bytes end at 1372,
// so the first block starts at 1408, the second at 4416 (1408 + 2976 = 4384, rounded up), and the
// returned end is 7392.
TEST_F(MenuRK, InitWorkLaysOutTheMissionTableAndBothBlocks) {
  for (size_t from : {size_t(0), size_t(3), size_t(17), size_t(40)}) {
    SCOPED_TRACE(from);
    // The 0xEE fill makes the clearing visible: the first and last byte of each area must have
    // become 0, while the byte at the returned end must still be 0xEE.
    std::memset(g_work, 0xEE, sizeof g_work);
    uint8_t* const start = g_work + from;
    uint8_t* const end = static_cast<uint8_t*>(DF_M_RK_InitWork(start));
    auto at = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    const uintptr_t mission = (at(start) + 15) & ~uintptr_t(15);
    const uintptr_t first = (mission + 5 * 268 + 63) & ~uintptr_t(63);
    const uintptr_t second = (first + 3 * 992 + 63) & ~uintptr_t(63);
    EXPECT_EQ(at(M_RKMissionTable.get()), mission);
    EXPECT_EQ(at(M_RKTable[0].get()), first);
    EXPECT_EQ(at(M_RKTable[1].get()), second);
    EXPECT_EQ(at(end), second + 3 * 992);
    for (uintptr_t a : {mission, mission + 5 * 268 - 1, first, first + 3 * 992 - 1, second, second + 3 * 992 - 1})
      EXPECT_EQ(*reinterpret_cast<uint8_t*>(a), 0) << a - at(g_work);
    EXPECT_EQ(*end, 0xEE);
  }
}

// A refused core is replaced by one from the garage, or by ID 1 when the garage has none; a
// refused head becomes 0. In the last case a valid core 2 stays although the garage holds core 1.
// The result goes into the saved assembly as well as the record, where core 2 reads 1002.
TEST_F(MenuRK, GetPlayerInfoRepairsPartIdsTheLoaderRefuses) {
  struct Case {
    int core;       // saved core ID
    int ownedCore;  // core ID in the garage, -1 none
    int head;       // saved head ID
    int wantCore, wantHead;
    bool corrected;
  } cases[] = {
      {256, -1, 1, 1, 1, true},  {256, 2, 1, 2, 1, true}, {-3, -1, 2, 1, 2, true},
      {2, -1, 256, 2, 0, true},  {1, -1, -1, 1, 0, true}, {2, 1, 1, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.core) + " " + std::to_string(c.head));
    for (int player : {0, 1}) {
      PlayerInfo_InitPlayer(player);
      // Bit 3 is set beforehand to show that a correction adds bit 0 to the error flags (0x08
      // becomes 0x09) and does not overwrite them.
      MenuMng.errorFlags = 0x08;
      PlayerInfo_SetExistPartsShop(player, 1, 1, 1);  // a core in the shop does not count
      if (c.ownedCore >= 0) PlayerInfo_SetExistPartsGarage(player, 1, c.ownedCore, 1);
      put16(raw(player, 2) + 2, c.core);
      put16(raw(player, 2) + 0, c.head);
      put16(raw(player, 2) + 2 * 5, 300);  // FCS
      // The uncorrected case must hold nothing to repair, so its FCS ID of 300 gives way to 1.
      if (c.corrected == false) put16(raw(player, 2) + 2 * 5, 1);
      DF_M_RK_GetPlayerInfo(player, 2);
      EXPECT_EQ(get16(raw(player, 2) + 2), c.wantCore);
      EXPECT_EQ(get16(raw(player, 2)), c.wantHead);
      EXPECT_EQ(rk(player, 2)->partNo[M_RK_CORE], 1000 + c.wantCore);
      EXPECT_EQ(rk(player, 2)->partNo[M_RK_HEAD], c.wantHead);
      EXPECT_EQ(MenuMng.errorFlags, c.corrected ? 0x09 : 0x08);
    }
  }
}

TEST_F(MenuRK, PlayerInfoRoundTripsTheSavedAssembly) {
  // Tunable parts carry levels in the ownership words; the saved tune bytes hold the same.
  uint8_t* a = raw(0, 1);
  // Indexed by saved equipment entry, not by place in the record. Entry 8 holds 2, which reads
  // 8002 and fills both inside places; entry 15 holds 0, which reads 12000.
  const int ids[16] = {1, 2, 1, 2, 1, 2, 1, 2, 2, 1, 1, 2, 2, 1, 2, 0};
  for (int e = 0; e < 16; ++e) put16(a + 2 * e, ids[e]);
  // Multiplying by 7 modulo 256 gives 208 different bytes, so a byte copied to the wrong place
  // shows in the comparison.
  for (int i = 0x20; i < 0xF0; ++i) a[i] = uint8_t(i * 7);
  // Rows 2 and 3 share one camouflage value in the record, so five saved bytes come back as four:
  // 1, 0, 1, 1. Both rows must hold the same value here, or the way back could not restore them.
  for (int row : {0, 1, 2, 3, 4}) a[0x20 + 16 * row + 15] = row == 1 ? 0 : 1;  // camouflage, arms in 2 and 3
  for (int row = 7; row < 13; ++row) a[0x20 + 16 * row] = uint8_t(row - 7);  // weapon choices 0-5
  put16(a + 0xF0, 0x1234);
  a[0xF2] = 0x5A;
  PlayerInfo_GetAssemblyInfo(0, 1)->optionalParts = 0x3;  // option IDs 1 and 2
  for (int t = 0; t < 8; ++t)
    for (int k = 0; k < 5; ++k) {
      PlayerInfo_SetPartsTuneLv(0, t, ids[t], k, (t + k) & 15);
      a[0xF8 + 5 * t + k] = uint8_t((t + k) & 15);
    }
  const std::vector<uint8_t> before(a, a + 288);
  DF_M_RK_GetPlayerInfo(0, 1);
  const stMenuRK* m = rk(0, 1);
  EXPECT_EQ(m->partNo[M_RK_INSIDE], 8002);
  EXPECT_EQ(m->partNo[M_RK_INSIDE2], 8002);
  EXPECT_EQ(m->partNo[M_RK_EXTENSION2], 9001);
  EXPECT_EQ(m->partNo[M_RK_RHAND], 15000);
  EXPECT_EQ(m->partNo[M_RK_LHAND], 15000);
  EXPECT_EQ(m->partNo[M_RK_LBACK], 10002);
  EXPECT_EQ(m->partNo[M_RK_LSPARE], 12000);
  EXPECT_EQ(m->optMask, 0x3u);
  EXPECT_EQ(m->optAux, 0x1234);
  EXPECT_EQ(m->colorp.get(), &m->color);
  EXPECT_EQ((std::vector<uint8_t>{m->camo, m->camo + 4}), (std::vector<uint8_t>{1, 0, 1, 1}));
  // The record orders the weapon rows differently from the save and keeps the choice in byte 15
  // instead of byte 0: choice 0 from saved row 7 lands in row 9, choice 2 from saved row 9 in row
  // 5.
  const int menuRow[6] = {9, 10, 5, 6, 7, 8};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m->color.row[menuRow[i]][15], i);
  EXPECT_EQ(std::memcmp(m->tuneEquip, a + 0xF8, 40), 0);
  EXPECT_EQ(std::memcmp(m->tuneDraw, a + 0xF8, 40), 0);

  // Everything SetPlayerInfo writes is cleared first, so the comparison sees each field come back.
  std::memset(a, 0, 32);
  for (int row = 0; row < 5; ++row) std::memset(a + 0x20 + 16 * row, 0, 16);
  // 0xCC and not 0, since choice 0 is a real value for row 7 and an unwritten byte would go
  // unnoticed. Rows 5 and 6 and the byte at 0xF2 are not cleared at all: they must survive the
  // write as they are.
  for (int row = 7; row < 13; ++row) a[0x20 + 16 * row] = 0xCC;
  std::memset(a + 0xF0, 0, 2);
  PlayerInfo_GetAssemblyInfo(0, 1)->optionalParts = 0;
  std::memset(a + 0xF8, 0, 40);
  DF_M_RK_SetPlayerInfo(0, 1);
  EXPECT_EQ(std::vector<uint8_t>(a, a + 288), before);
}

// Bit n of the saved mask stands for option ID n + 1, so bits 30 and 31 are IDs 31 and 32. The
// record keeps only the first, and writing it back then drops bit 31 from the save as well.
TEST_F(MenuRK, OptionPartsPastRow31AreNotCarried) {
  // Option rows 1-32 hold IDs 1-32 in order.
  auto kinds = catfix::small_catalogue();
  kinds[13] = {catfix::Part{0, ""}};
  for (int r = 1; r <= 32; ++r) kinds[13].push_back(catfix::Part{r, "OPT", 0, 0, r});
  catfix::Image img(catfix::catalogue_file(kinds));
  img.remap();
  PlayerInfo_GetAssemblyInfo(1, 0)->optionalParts = (1u << 30) | (1u << 31);
  DF_M_RK_GetPlayerInfo(1, 0);
  EXPECT_EQ(rk(1, 0)->optMask, 1u << 30);
  DF_M_RK_SetPlayerInfo(1, 0);
  EXPECT_EQ(PlayerInfo_GetAssemblyInfo(1, 0)->optionalParts, 1u << 30);
}

TEST_F(MenuRK, PlayerAndSlotOutsideTheRecordsChangeNothing) {
  // Core 300 is an ID the repair would change, so an out-of-range call that touched a saved
  // assembly would show in its bytes or in errorFlags. Player 2 has a saved assembly but no menu
  // record.
  put16(raw(2, 0) + 2, 300);
  put16(raw(0, 0) + 2, 300);
  std::memset(rk(0, 0), 0x11, sizeof(stMenuRK));
  const std::vector<uint8_t> saved2(raw(2, 0), raw(2, 0) + 288), saved0(raw(0, 0), raw(0, 0) + 288);
  DF_M_RK_GetPlayerInfo(2, 0);
  DF_M_RK_GetPlayerInfo(0, 3);
  DF_M_RK_GetPlayerInfo(-1, 0);
  DF_M_RK_SetPlayerInfo(0, 3);
  DF_M_RK_SetPlayerInfo(2, 0);
  EXPECT_EQ(std::vector<uint8_t>(raw(2, 0), raw(2, 0) + 288), saved2);
  EXPECT_EQ(std::vector<uint8_t>(raw(0, 0), raw(0, 0) + 288), saved0);
  EXPECT_EQ(MenuMng.errorFlags, 0);
  EXPECT_EQ(rk(0, 0)->partNo[0], 0x1111);
}

// M_RKp holds three records for each player, starting at the current slot and wrapping: a stored 2
// gives slots 2, 0, 1. A stored value outside 0 to 2 counts as 0, so 7 starts at slot 0 and not at
// 7 % 3 = 1.
TEST_F(MenuRK, SetAllOrdersEachPlayerFromItsCurrentSlot) {
  struct Case {
    uint8_t stored;  // the current slot byte of player 0 (0xFF: -1)
    int first;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {0xFF, 0}, {7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.stored));
    s_playerinfo[0].currentRk = c.stored;
    s_playerinfo[1].currentRk = 1;
    DF_M_RK_SetAll();
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(M_RKp[k].get(), rk(0, (c.first + k) % 3)) << k;
      EXPECT_EQ(M_RKp[3 + k].get(), rk(1, (1 + k) % 3)) << k;
    }
    // The slot really used, after the fallback to 0, is also kept in the menu manager, with the
    // two players' bytes 16 apart.
    EXPECT_EQ(MenuMng.reserved4C[0x6C - 0x4C], c.first);
    EXPECT_EQ(MenuMng.reserved4C[0x6C - 0x4C + 16], 1);
    for (int p = 0; p < 2; ++p)
      for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(rk(p, s)->slot, s);
        EXPECT_EQ(rk(p, s)->player, p);
        EXPECT_EQ(rk(p, s)->partNo[M_RK_RHAND], 15000);
      }
  }
  // Select turns 5 into slot 2, unlike SetAll, which falls back to 0 for a value out of range.
  DF_M_RK_Select(1, 5);
  EXPECT_EQ(M_RKp[3].get(), rk(1, 2));
  EXPECT_EQ(M_RKp[4].get(), rk(1, 0));
}

// The part IDs come from the initial assembly file and the colours from the third menu data entry,
// whose first 16 bytes are skipped. The option mask of 5 is planted in one assembly to prove that
// Init clears it.
TEST_F(MenuRK, InitResetsEveryAssemblyFromTheInitialData) {
  std::string colours(16 + 208, '\0');
  for (size_t i = 16; i < colours.size(); ++i) colours[i] = char(i);
  menufix::LowCopy data(menufix::mdata_block({std::nullopt, std::nullopt, colours}));
  MenuMng.menuData = data.data();
  std::array<int16_t, 16> initial = {};
  initial[0] = 2;
  initial[12] = 1;
  menufix::LowCopy block(catfix::initial_assembly_file(initial, 64));
  PlayerInfo_GetAssemblyInfo(1, 2)->optionalParts = 5;
  DF_M_RK_Init(block.data());
  for (int p = 0; p < 2; ++p)
    for (int s = 0; s < 3; ++s) {
      const uint8_t* a = raw(p, s);
      EXPECT_EQ(std::memcmp(a, initial.data(), 32), 0);
      EXPECT_EQ(PlayerInfo_GetAssemblyInfo(p, s)->optionalParts, 0u);
      EXPECT_EQ(get16(a + 0xF0), 0);
      EXPECT_EQ(std::memcmp(a + 0x20, colours.data() + 16, 5 * 16), 0) << "the colour record from byte 16";
      // Byte 0 of these rows is forced to 0 while the next one comes from the colour record: byte
      // 1 of row 5 is 16 + 80 + 1 = 97.
      for (int row = 5; row < 13; ++row) {  // every weapon choice 0
        EXPECT_EQ(a[0x20 + 16 * row], 0);
        EXPECT_EQ(a[0x20 + 16 * row + 1], uint8_t(16 + 16 * row + 1));
      }
    }
  // The catalogue's defaults follow: every part in both garages.
  EXPECT_TRUE(PlayerInfo_IsExistPartsGarage(1, 13, 2));
}

// A copy gets models of its own but shares the model data and the connection block by pointer, so
// both records depend on these staying loaded.
TEST_F(MenuRK, CopyIsRefusedWhileTheSourceReadsAndSharesConnectionData) {
  pools();
  stMenuRK* src = rk(0, 0);
  stMenuRK* dst = rk(1, 1);
  DF_M_RK_GetPlayerInfo(0, 0);
  src->partNo[M_RK_CORE] = 1002;
  src->partNo[M_RK_ARMS] = 2000;
  stMMDSlot* data = DF_MMD_GetNewMMD(nullptr);
  data->kind = 1;
  data->id = 1002;
  _stMModel* core = DF_MMODEL_GetNewModel(nullptr);
  core->slot = data;
  src->model[M_RK_CORE] = core;
  src->model[M_RK_ARMS] = DF_MMODEL_GetNewModel(core);  // an empty part: no model for the copy
  src->model[M_RK_ARMS]->slot = data;
  src->connData = g_mem;
  src->connNo = 72;
  src->pos[0] = 5.0f;
  src->color.row[3][2] = 77;
  src->bright = 40;
  src->flagsWord = 0xABCD;
  src->flags = M_RK_READING | M_RK_VISIBLE;
  // The fill serves twice: partNo still reads 0x3333 after the refused copy, and player reads 0
  // after the real one only because Copy clears what it does not carry over.
  std::memset(dst, 0x33, sizeof *dst);
  DF_M_RK_Copy(dst, src);
  EXPECT_EQ(dst->partNo[0], 0x3333) << "refused while reading";
  DF_M_RK_Copy(dst, nullptr);
  DF_M_RK_Copy(nullptr, src);

  // Of these four flags only visible and pose pass to the copy, which gains the copy flag.
  // Brightness does not pass either: the source's 40 becomes 128.
  src->flags = M_RK_VISIBLE | M_RK_POSE_SET | M_RK_TRIAL_SHOWN | M_RK_TURNING;
  DF_M_RK_Copy(dst, src);
  EXPECT_EQ(dst->flags, M_RK_VISIBLE | M_RK_POSE_SET | M_RK_COPY);
  EXPECT_EQ(dst->flagsWord, 0xABCDu);
  EXPECT_EQ(dst->bright, 128);
  EXPECT_EQ(dst->connData.get(), g_mem);
  EXPECT_EQ(dst->connNo, 72);
  EXPECT_EQ(dst->pos[0], 5.0f);
  EXPECT_EQ(dst->color.row[3][2], 77);
  EXPECT_EQ(dst->colorp.get(), &dst->color);
  EXPECT_EQ(dst->partNo[M_RK_CORE], 1002);
  EXPECT_EQ(dst->player, 0) << "the rest is cleared";
  ASSERT_NE(dst->model[M_RK_CORE].get(), nullptr);
  EXPECT_NE(dst->model[M_RK_CORE].get(), core);
  EXPECT_EQ(dst->model[M_RK_CORE]->slot.get(), data);
  EXPECT_EQ(dst->model[M_RK_ARMS].get(), nullptr);
  EXPECT_EQ(dst->drawModel[M_RK_CORE].get(), dst->model[M_RK_CORE].get());
}

// Follows one record through its life: posed with models, put into reading, faded, reset and posed
// again. Each stage builds on what the one before left, so the blocks cannot be reordered.
TEST_F(MenuRK, PoseReadFadesAndReset) {
  pools();
  stMenuRK* m = rk(0, 2);
  m->slot = 2;
  m->player = 0;
  DF_M_RK_GetPlayerInfo(0, 2);
  m->partNo[M_RK_HEAD] = 1;
  m->partNo[M_RK_CORE] = 1002;
  m->optMask = 3;
  m->camo[1] = 1;
  // The core's model data is already in the pool and the head's is not, so SetData has to reuse
  // this entry for the core and make a new one for the head.
  stMMDSlot* loaded = DF_MMD_GetNewMMD(nullptr);
  loaded->kind = 1;
  loaded->id = 1002;

  DF_M_RK_SetData(m);
  EXPECT_EQ(m->pos[3], 1.0f);
  // Each slot is turned a third of a circle further, plus half a circle: slot 2 gives 4.189 +
  // 3.142 = 7.330 radians, not reduced to one turn.
  EXPECT_FLOAT_EQ(m->rot[1], 2.0f * 2.0943951f + 3.14159265f);
  EXPECT_EQ(m->scale[2], 1.0f);
  EXPECT_EQ(m->flags, M_RK_VISIBLE | M_RK_POSE_SET);
  EXPECT_EQ(m->fadeState, M_RK_STEADY);
  EXPECT_EQ(m->frameFn.get(), &__OneRK_PlayBasic);
  ASSERT_NE(m->model[M_RK_CORE].get(), nullptr);
  EXPECT_EQ(m->model[M_RK_CORE]->slot.get(), loaded) << "the loaded model data";
  ASSERT_NE(m->model[M_RK_HEAD].get(), nullptr);
  stMMDSlot* fresh = m->model[M_RK_HEAD]->slot;
  EXPECT_EQ(fresh->kind, 1);
  EXPECT_EQ(fresh->id, 1);
  EXPECT_EQ(fresh->dataSet, 0) << "a new entry, not read";
  EXPECT_EQ(m->model[M_RK_ARMS].get(), nullptr);
  EXPECT_EQ(m->model[M_RK_RHAND].get(), nullptr);
  _stMModel* const core = m->model[M_RK_CORE];
  m->rot[1] = 9.0f;
  DF_M_RK_SetData(m);
  EXPECT_EQ(m->rot[1], 9.0f) << "nothing once the pose is set";

  std::memset(m->texState, 100, sizeof m->texState);
  m->flags |= M_RK_FLAG7;
  EXPECT_EQ(DF_M_RK_AllCheckReading(0), 0);
  // Starting a read hides the mech and clears FLAG7 and the texture states but keeps the pose. It
  // only installs the step function; nothing runs the steps here, so the test takes the reading
  // flag down by hand afterwards.
  EXPECT_EQ(DF_M_RK_PartsRead(m), 1);
  EXPECT_EQ(m->flags, M_RK_POSE_SET | M_RK_READING);
  EXPECT_EQ(m->texState[20], 0);
  EXPECT_EQ(m->stepFn.get(), &__OneRK_ReadAll);
  EXPECT_EQ(DF_M_RK_AllCheckReading(0), 1);
  EXPECT_EQ(DF_M_RK_AllCheckReading(1), 0);
  EXPECT_EQ(DF_M_RK_PartsRead(m), -1);
  m->flags &= uint8_t(~M_RK_READING);

  // The two fades in differ in where they start: SetFadeIn drops the brightness to 0 first,
  // SetFadeInNatural goes on from the present 70. Both raise the visible flag at once, while a
  // fade out leaves it as it was, here cleared.
  struct Fade {
    void (*start)(stMenuRK*, int, float);
    uint8_t brightBefore, from, to, brightAfter;
    int16_t state;
    bool visible;
  } fades[] = {
      {DF_M_RK_SetFadeIn, 70, 0, 128, 0, M_RK_FADING_IN, true},
      {DF_M_RK_SetFadeInNatural, 70, 70, 128, 70, M_RK_FADING_IN, true},
      {DF_M_RK_SetFadeOut, 70, 70, 0, 70, M_RK_FADING_OUT, false},
  };
  for (const Fade& f : fades) {
    m->flags &= uint8_t(~M_RK_VISIBLE);
    m->bright = f.brightBefore;
    m->fadeCount = 9;
    f.start(m, 12, 0.5f);
    EXPECT_EQ(m->bright, f.brightAfter);
    EXPECT_EQ(m->fadeFrom, f.from);
    EXPECT_EQ(m->fadeTo, f.to);
    EXPECT_EQ(m->fadeState, f.state);
    EXPECT_EQ(m->fadeCount, 0);
    EXPECT_EQ(m->fadeFrames, 12);
    EXPECT_EQ(m->fadeDrift, 0.5f);
    EXPECT_EQ(m->frameFn.get(), &__OneRK_PlayFade);
    EXPECT_EQ((m->flags & M_RK_VISIBLE) != 0, f.visible);
  }

  // Reset keeps what describes the mech (parts, options, camouflage, colours, slot) and clears its
  // running state (models, flags, brightness, frame function). The colour pointer must again point
  // into the record itself.
  const MENU_RK_COLOR_ST colour = m->color;
  DF_M_RK_Reset(m);
  // The pointer taken earlier can still be read, because Reset marks the model as deleted and its
  // entry stays in g_models.
  EXPECT_TRUE(core->flags & MMODEL_DELETED);
  EXPECT_FALSE(core->flags & MMODEL_DELETE_MMD) << "Reset keeps the model data";
  EXPECT_EQ(m->model[M_RK_CORE].get(), nullptr);
  EXPECT_EQ(m->partNo[M_RK_CORE], 1002);
  EXPECT_EQ(m->optMask, 3u);
  EXPECT_EQ(m->camo[1], 1);
  EXPECT_EQ(m->slot, 2);
  EXPECT_EQ(std::memcmp(&m->color, &colour, sizeof colour), 0);
  EXPECT_EQ(m->colorp.get(), &m->color);
  EXPECT_EQ(m->flags, 0);
  EXPECT_EQ(m->bright, 0);
  EXPECT_EQ(m->frameFn.get(), nullptr);

  // Works again because Reset also cleared the pose flag, which had stopped the second SetData
  // above.
  DF_M_RK_SetData(m);
  _stMModel* const head = m->model[M_RK_HEAD];
  DF_M_RK_Reset2(m);
  EXPECT_TRUE(head->flags & MMODEL_DELETE_MMD) << "Reset2 frees the model data with the model";
}

// Levels sit five to a part, so the core, tune part 1, takes bytes 5 to 9. The same core has
// levels 1 to 5 for player 0 and 9 for player 1, which shows whose words were read.
TEST_F(MenuRK, TuneLevelsFollowTheOwnershipWordsForPlayersZeroAndOne) {
  pools();
  for (int k = 0; k < 5; ++k) {
    PlayerInfo_SetPartsTuneLv(0, 1, 2, k, k + 1);  // core 2 of player 0
    PlayerInfo_SetPartsTuneLv(1, 1, 2, k, 9);
  }
  stMenuRK* m = rk(0, 0);
  DF_M_RK_GetPlayerInfo(0, 0);
  m->partNo[M_RK_CORE] = 1002;
  m->model[M_RK_CORE] = DF_MMODEL_GetNewModel(nullptr);
  m->model[M_RK_CORE]->id = 1002;
  m->drawModel[M_RK_CORE] = m->model[M_RK_CORE];
  std::memset(m->tuneEquip, 0xEE, 40);
  // The second argument picks the table: 1 fills tuneEquip, 0 fills tuneDraw, and neither call
  // touches the other table.
  M_RK_UpdateTuneStat(m, 1);
  const uint8_t core[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(std::memcmp(m->tuneEquip + 5, core, 5), 0);
  EXPECT_EQ(m->tuneEquip[0], 0) << "an empty part gives zeros";
  EXPECT_EQ(m->tuneDraw[5], 0) << "the drawn table's copy is left";
  M_RK_UpdateTuneStat(m, 0);
  EXPECT_EQ(std::memcmp(m->tuneDraw + 5, core, 5), 0);

  uint8_t out[40];
  // The record belongs to player 0, yet 9 is player 1's level: this call takes the player from its
  // arguments, not from the record.
  M_RK_GetTuneStatFromPlayerInfo(out, m, 1, 0, 1);
  EXPECT_EQ(out[5], 9);
  M_RK_GetTuneStatFromPlayerInfoByPartId(out, m, 0);
  EXPECT_EQ(std::memcmp(out + 5, core, 5), 0);

  // A mech of no player keeps what was written into it.
  m->player = 2;
  std::memset(m->tuneEquip, 7, 40);
  std::memset(m->tuneDraw, 7, 40);
  M_RK_UpdateTuneStat(m, 1);
  M_RK_UpdateTuneStat(m, 0);
  EXPECT_EQ(m->tuneEquip[5], 7);
  EXPECT_EQ(m->tuneDraw[5], 7);
}

// An index without a counterpart gives 0, which is also the valid answer for entry 0, so a 0 alone
// does not reveal a miss.
TEST(MenuRKTables, NumberingsAndColourRows) {
  const int equip2idx[16] = {0, 1, 2, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 17, 18, 19};
  for (int e = 0; e < 16; ++e) {
    EXPECT_EQ(DF_M_RK_EquipIDX2IDX(e), equip2idx[e]);
    EXPECT_EQ(DF_M_RK_IDX2EquipIDX(equip2idx[e]), e);
  }
  for (int bad : {16, -1}) EXPECT_EQ(DF_M_RK_EquipIDX2IDX(bad), 0);
  for (int idx : {3, 4, 11, 13, 20}) EXPECT_EQ(DF_M_RK_IDX2EquipIDX(idx), 0);
  const int kind2idx[14] = {0, 1, 2, 5, 6, 7, 8, 9, 10, 12, 14, 16, 17, 20};
  // The added 5 shows that only the thousands count: 9005 is kind 9 and gives place 12.
  for (int k = 0; k < 14; ++k) EXPECT_EQ(DF_M_RK_PartID2IDX(k * 1000 + 5), kind2idx[k]);
  EXPECT_EQ(DF_M_RK_PartID2IDX(15001), 0);
  EXPECT_EQ(M_RK_eRkPartsEquip_to_eRkTuneParts(7), 7);
  EXPECT_EQ(M_RK_eRkPartsEquip_to_eRkTuneParts(8), 0);

  MENU_RK_COLOR_ST c{};
  // Entries 10 to 15 give rows 9, 10, 5, 6, 7, 8, the same order as in the assembly round trip.
  // Entry 3 is no weapon and falls back to row 5.
  const int rows[7][2] = {{10, 9}, {11, 10}, {12, 5}, {13, 6}, {14, 7}, {15, 8}, {3, 5}};
  for (const auto& r : rows) EXPECT_EQ(M_RK_GetWepColorFromRKPEQ(r[0], &c), c.row[r[1]]) << r[0];
}
