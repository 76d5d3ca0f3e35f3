// Weapon purge, pickup and spares: the selection after a purge, refusals, the item block a purge
// writes and a pickup checks, the left-back pickup into a full left back, spares and the shells'
// cost settlement.
#include <gtest/gtest.h>

#include <cstring>

#include "src/collision/het.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkblade.h"
#include "src/rk/rkloader.h"
#include "src/rk/rkptsres.h"
#include "src/rk/rkwep_pick.h"
#include "tests/support/rk_rig.h"

namespace {

// Moves weapons between a player's slots and the item table and checks both ends after each step.
// A purge empties the weapon slot, clears the part id and model, and writes a block into an item;
// a pickup checks that block and rebuilds the slot from it. The fixture fits weapons by hand, so
// the weapon record, part block, part id and model have to agree. Player, item table and sortie
// state are shared globals, which SetUp resets before each test.
RkRig rig;
alignas(16) StModel g_gun, g_back, g_back2, g_left;
alignas(16) uint8_t g_chunk[128];
// Memory outside the player's part parameters, used as a part block that a pickup has to refuse.
alignas(16) uint8_t g_junk[512];
// These index asm_parts and part, while the PM_ constants index part_model; the two numberings
// differ for the same place.
constexpr int POS_BACK_R = 10, POS_BACK_L = 11, POS_ARM_R = 12, POS_ARM_L = 13, POS_SPARE_R = 14;
constexpr int PM_BACK_L = 0, PM_BACK_R = 1, PM_HAND_L = 4, PM_HAND_R = 5;

int g_release_result = 1;
// Stands in the on_release hook that a purge consults; returning 0 vetoes the purge.
int release(RkPlayerSt*, _rk_weaponctrl*) { return g_release_result; }

class RkWepPick : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    s_sortie.type = SORTIE_MISSION;
    s_sortie.input.baseAmmoCost = 0;
    DF_ITM_Init();
    HetReset();  // no collision world: a dropped part probes nothing left by an earlier test
    rig.init(0);
    m = rig.m;
    p = RkInst_GetAllPartsParam(m);
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    m->asmp.asm_params = p;
    m->asmp.weapon_count = 3;
    for (int i = 0; i < 3; ++i) empty(i);
    // Purges and pickups change the models themselves, such as the hidden flag or a mirrored
    // scale, so each test starts with fresh ones.
    for (StModel* s : {&g_gun, &g_back, &g_back2, &g_left}) *s = StModel{};
    g_release_result = 1;
  }
  void TearDown() override {
    s_sortie.type = SORTIE_MISSION;
  }
  void empty(int n) {
    m->asmp.weapon[n] = _weapon_st{};
    // The mark is needed because a zeroed record would read as position 0, which is the right
    // hand.
    m->asmp.weapon[n].position = WEP_POS_EMPTIED;
    m->weapon[n].params = &m->asmp.weapon[n];
    m->weapon[n].effect = 255;
  }
  // A weapon in slot n at a position and mount, its part block and model.
  void fit(int n, int position, int mount, int part_pos, RkPartCommonSt* part, StModel* model, int pm, uint16_t id) {
    _weapon_st& w = m->asmp.weapon[n];
    w = _weapon_st{};
    w.part_id = id;
    w.position = uint8_t(position);
    w.mount = uint8_t(mount);
    // Forty rounds left of 100 at a cost of 3 make a purge settle 60 x 3 = 180.
    w.ammo = 40;
    w.magazine = 100;
    w.cost = 3;
    w.hit[0] = WEAPON_HIT_SHELLS;
    // The same id goes into the record, the part block and asm_parts; a pickup refuses a block
    // whose carried id does not match.
    part->id = id;
    m->asmp.asm_parts[part_pos] = id;
    m->asmp.part[part_pos] = part;
    m->part_model[pm] = model;
    _rk_weaponctrl& s = m->weapon[n];
    s.params = &w;
    s.model[0] = model;
    s.on_release = release;
    s.effect = 255;
  }
  int item_count() {
    int n = 0;
    for (uint8_t s : ItemStat) n += s != 0;
    return n;
  }
  RkPlayerSt* m = nullptr;
  RkPlayerParamSt* p = nullptr;
};

TEST_F(RkWepPick, PurgingTheOnlyWeaponEmptiesTheHandAndDropsItsBlock) {
  fit(0, 0, 1, POS_ARM_R, &p->arm_right.c, &g_gun, PM_HAND_R, 501);
  m->weapon_sel[WEP_SEL_SELECTED] = m->weapon_sel[WEP_SEL_TARGET] = 0;
  // Cleared first, so that the 1 read after the purge can only come from the purge.
  m->hand_empty = 0;
  ASSERT_EQ(RkWep_RemoveWeapon(m, &m->weapon[0], 0), 1);
  EXPECT_EQ(m->hand_empty, 1);
  // With no other weapon to step to, the selection stays on slot 0 and hand_empty alone tells that
  // nothing is held.
  EXPECT_EQ(m->weapon_sel[WEP_SEL_SELECTED], 0);
  EXPECT_EQ(m->weapon_sel[WEP_SEL_TARGET], 0);
  EXPECT_EQ(m->asmp.weapon[0].position, WEP_POS_EMPTIED);
  EXPECT_EQ(m->part_model[PM_HAND_R].get(), nullptr);
  EXPECT_EQ(m->asmp.asm_parts[POS_ARM_R], 0);
  ASSERT_EQ(item_count(), 1);
  const ItemInfoSt& it = ItemInfo[0];
  EXPECT_EQ(it.kind, RKWEP_ITEM_BLOCK);
  EXPECT_EQ(it.kind_byte, 1);
  EXPECT_EQ(it.model.get(), &g_gun);
  ItemWeaponBlockSt b;
  // The item holds the block as raw bytes, so it is copied out before its fields are read.
  std::memcpy(&b, it.data, sizeof b);
  EXPECT_EQ(b.position, 0);
  EXPECT_EQ(b.carried_id, 501);
  EXPECT_EQ(b.ammo, 40);
  EXPECT_EQ(b.magazine, 100);
  // The block points at the player's own part block; it does not carry a copy of it.
  EXPECT_EQ(b.params.get(), &p->arm_right);
  // The shells spent were settled: (100 - 40) x 3.
  EXPECT_EQ(s_sortie.input.baseAmmoCost, 180);
}

TEST_F(RkWepPick, PurgeStepsToTheNextUsableWeaponAndRefusesWhatCannotGo) {
  fit(0, 0, 1, POS_ARM_R, &p->arm_right.c, &g_gun, PM_HAND_R, 501);
  // Slot 1 stays empty, so stepping on from slot 0 has to skip it and land on 2.
  fit(2, 2, 4, POS_BACK_R, &p->back[0].c, &g_back, PM_BACK_R, 601);
  m->hand_empty = 0;
  // An arm blade mid-swing: its release refuses and the weapon stays.
  g_release_result = 0;
  EXPECT_EQ(RkWep_RemoveWeapon(m, &m->weapon[0], 0), 0);
  EXPECT_EQ(m->asmp.weapon[0].position, 0);
  EXPECT_EQ(item_count(), 0);
  g_release_result = 1;
  EXPECT_EQ(RkWep_RemoveWeapon(m, &m->weapon[0], 0), 1);
  EXPECT_EQ(m->weapon_sel[WEP_SEL_TARGET], 2);
  EXPECT_EQ(m->weapon_sel[WEP_SEL_CHANGE], 1);
  // Inside weapons never go; destroyed ones leave no item.
  fit(1, 3, 7, 8, &p->inside.c, &g_back2, 6, 701);
  EXPECT_EQ(RkWep_RemoveWeapon(m, &m->weapon[1], 0), 0);
  // The last argument of 1 purges the weapon as destroyed: the model is hidden and the item count
  // stays at the one left by slot 0.
  EXPECT_EQ(RkWep_RemoveWeapon(m, &m->weapon[2], 1), 1);
  EXPECT_TRUE(g_back.disp_flags & MODEL_DISP_HIDDEN);
  EXPECT_EQ(item_count(), 1);
  EXPECT_EQ(m->asmp.asm_parts[POS_BACK_R], 0);
}

TEST_F(RkWepPick, ALeftBackTakenIntoAFullLeftBackGoesMirroredToTheRightBack) {
  fit(1, 1, 5, POS_BACK_L, &p->back[1].c, &g_back, PM_BACK_L, 611);
  m->weapon_sel[WEP_SEL_SELECTED] = 0;
  ASSERT_EQ(RkWep_RemoveWeapon(m, &m->weapon[1], 0), 1);
  ASSERT_EQ(item_count(), 1);
  // A pickup takes the item's number, not its index in ItemInfo.
  const int item = ItemInfo[0].number;
  // Another left-back weapon is fitted meanwhile.
  fit(1, 1, 5, POS_BACK_L, &p->back[1].c, &g_back2, PM_BACK_L, 611);
  EXPECT_EQ(RkWep_PickUpWeapon(m, item), 1);
  EXPECT_EQ(item_count(), 0);
  EXPECT_EQ(m->part_model[PM_BACK_R].get(), &g_back);
  // The negative x scale mirrors the left-back model, while position 1 becomes 2 and mount 5
  // becomes 4. The part keeps its id, 611, and the weapon already on the left back is untouched.
  EXPECT_EQ(g_back.scale[0], -1.0f);
  EXPECT_EQ(m->asmp.weapon[2].position, 2);
  EXPECT_EQ(m->asmp.weapon[2].mount, 4);
  EXPECT_EQ(m->asmp.weapon[2].ammo, 40);
  EXPECT_EQ(m->asmp.asm_parts[POS_BACK_R], 611);
  EXPECT_EQ(m->part_model[PM_BACK_L].get(), &g_back2);
}

TEST_F(RkWepPick, PickupsRefusedByTheMountOrTheBlock) {
  fit(1, 1, 5, POS_BACK_L, &p->back[1].c, &g_back, PM_BACK_L, 611);
  ASSERT_EQ(RkWep_RemoveWeapon(m, &m->weapon[1], 0), 1);
  const int item = ItemInfo[0].number;
  // The position's slot still holds a weapon.
  m->asmp.weapon[1].position = 1;
  m->asmp.weapon[1].part_id = 99;
  EXPECT_EQ(RkWep_PickUpWeapon(m, item), 0);
  EXPECT_EQ(item_count(), 1);
  m->asmp.weapon[1].position = WEP_POS_EMPTIED;
  // Crafted blocks: a position, a mount or a part block outside the tables.
  ItemWeaponBlockSt good;
  std::memcpy(&good, ItemInfo[0].data, sizeof good);
  // Each call starts from the unedited block, so a refusal comes from the one field changed.
  const auto crafted = [&](auto edit) {
    ItemWeaponBlockSt b = good;
    edit(b);
    std::memcpy(ItemInfo[0].data, &b, sizeof b);
    return RkWep_PickUpWeapon(m, item);
  };
  EXPECT_EQ(crafted([](ItemWeaponBlockSt& b) { b.position = 9; }), 0);
  EXPECT_EQ(crafted([](ItemWeaponBlockSt& b) { b.kind = 3; }), 0);
  EXPECT_EQ(crafted([](ItemWeaponBlockSt& b) { b.params = g_junk; }), 0);
  EXPECT_EQ(crafted([](ItemWeaponBlockSt& b) { b.carried_id = 612; }), 0);
  // An item some other code made.
  ItemInfo[0].kind = 0;
  EXPECT_EQ(crafted([](ItemWeaponBlockSt&) {}), 0);
  ItemInfo[0].kind = RKWEP_ITEM_BLOCK;
  EXPECT_EQ(RkWep_PickUpWeapon(m, 0), 0);
  EXPECT_EQ(RkWep_PickUpWeapon(m, 41), 0);
  EXPECT_EQ(item_count(), 1);
  // The unedited block is accepted at the end, which shows that the refusals above used up neither
  // the item nor the slot.
  EXPECT_EQ(crafted([](ItemWeaponBlockSt&) {}), 1);
}

TEST_F(RkWepPick, TheLeftHandPartGoesAndComesBack) {
  p->arm_left.c.id = 801;
  p->arm_left.c.kind = 2;
  m->asmp.asm_parts[POS_ARM_L] = 801;
  m->asmp.part[POS_ARM_L] = &p->arm_left.c;
  m->asmp.left_hand_kind = 2;
  m->part_model[PM_HAND_L] = &g_left;
  // The blade is set up from the left-hand part before the purge, as it would be for a player
  // carrying one.
  ASSERT_EQ(rkblade_Init(rkblade_Of(m), m), 1);
  ASSERT_EQ(RkWep_RemoveLeftHandParts(m, 0), 1);
  // An emptied left hand reads as kind 4, not 0; the pickup puts back kind 2.
  EXPECT_EQ(m->asmp.left_hand_kind, 4);
  EXPECT_EQ(RkWep_RemoveLeftHandParts(m, 0), 0);  // nothing left to remove
  ASSERT_EQ(item_count(), 1);
  EXPECT_EQ(ItemInfo[0].kind_byte, RKWEP_ITEM_LEFT_HAND);
  EXPECT_EQ(RkWep_PickUpWeapon(m, ItemInfo[0].number), 1);
  EXPECT_EQ(m->asmp.left_hand_kind, 2);
  EXPECT_EQ(m->asmp.asm_parts[POS_ARM_L], 801);
  EXPECT_EQ(m->part_model[PM_HAND_L].get(), &g_left);
  EXPECT_EQ(item_count(), 0);
}

TEST_F(RkWepPick, IsPickUpWeaponNeedsTheFlagOutsideActions16And17) {
  EXPECT_EQ(RkWep_IsPickUpWeapon(m), 0);
  MyI.itemFlag = 1;
  EXPECT_EQ(RkWep_IsPickUpWeapon(m), 1);
  // The item flag is still set, so the action alone causes the refusal.
  for (int a : {16, 17}) {
    m->action = uint16_t(a);
    EXPECT_EQ(RkWep_IsPickUpWeapon(m), 0);
  }
}

TEST_F(RkWepPick, ASpareChangeSwitchesTexturesAndReRegistersWithoutRelocating) {
  alignas(16) static uint8_t tex[RK_TEXTURE_BUFFER_BYTES];
  g_prktex[0] = tex;
  g_isSwTexTransR[0] = 0;
  std::memset(tex, 0, sizeof tex);
  // The change copies the spare's image from row 864 to row 928 of 256 bytes each, so this byte
  // should turn up at 256 * 928.
  tex[256 * 864] = 0x5A;  // the spare's first image byte
  std::memset(g_chunk, 0, sizeof g_chunk);
  g_chunk[0] = 1;
  // Relocating the head a second time would alter this word, so finding 100 again afterwards
  // proves it was left alone.
  const uint32_t word = 100;
  std::memcpy(g_chunk + 4, &word, 4);
  RkPartsResSt* res = RkCtrl_GetPartsRes(m);
  // The spare's effect head is registered in slot 11; the change has to hand the same pointer to
  // slot 5.
  RkPtsRes_ReRegisterWsfx(res, 11, reinterpret_cast<_stSfxCombHead*>(g_chunk));
  p->spare_right.c.id = 901;
  m->asmp.part[POS_SPARE_R] = &p->spare_right.c;
  s_sortie.type = SORTIE_TEST_RUN;
  EXPECT_EQ(RkWep_ChangeWeapon(m, 1), 1);
  EXPECT_EQ(tex[256 * 928], 0x5A);
  EXPECT_EQ(g_isSwTexTransR[0], 1);
  EXPECT_EQ(RkPtsRes_GetSfxCombHead(res, 5), reinterpret_cast<_stSfxCombHead*>(g_chunk));
  uint32_t after;
  std::memcpy(&after, g_chunk + 4, 4);
  EXPECT_EQ(after, word);
  EXPECT_EQ(m->part_model[PM_HAND_R].get(), &MyRSW[0]);
  EXPECT_EQ(m->asmp.asm_parts[POS_ARM_R], 901);
  EXPECT_EQ(m->asmp.part[POS_SPARE_R].get(), nullptr);
  EXPECT_EQ(RkWep_ChangeWeapon(m, 1), 0);  // the spare is gone
  // The globals outlive the test, so the texture pointer, the transfer flag and the spare model
  // are put back for later tests.
  g_prktex[0] = nullptr;
  g_isSwTexTransR[0] = 0;
  MyRSW[0] = StModel{};
}

TEST_F(RkWepPick, SettleShellOnlyInMissionsForMechZero) {
  _weapon_st w{};
  w.magazine = 50;
  w.ammo = 20;
  w.cost = 4;
  w.hit[0] = WEAPON_HIT_SHELLS;
  struct Case {
    uint8_t type;
    int index;
    uint8_t hit;
    int32_t want;
  } cases[] = {{SORTIE_MISSION, 0, WEAPON_HIT_SHELLS, 120},
               {SORTIE_TEST_RUN, 0, WEAPON_HIT_SHELLS, 0},
               {SORTIE_MISSION, 1, WEAPON_HIT_SHELLS, 0},
               {SORTIE_MISSION, 0, WEAPON_HIT_ENERGY, 0}};
  for (const Case& c : cases) {
    s_sortie.type = c.type;
    // Settling adds to the running total, so it is zeroed for each case.
    s_sortie.input.baseAmmoCost = 0;
    m->index = c.index;
    w.hit[0] = c.hit;
    RkWep_SettleShell(m, &w);
    EXPECT_EQ(s_sortie.input.baseAmmoCost, c.want) << int(c.type) << " " << c.index;
  }
  m->index = 0;
}

}  // namespace
