// The mech record: its layout, the linking of the instance memory and the small operations.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkact.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkgaze.h"
#include "src/stage/stage.h"

namespace {

// Checks the four mech records in g_rk and the instance memory RkInst_Init links to each, by
// writing fields directly, calling one operation and reading the result back through records,
// blocks and accessors. The fixture sets up all four pairs again before each test, because the
// tests share these globals and leave them dirty. Record layout and linking come first, as the
// later tests reach their part states through those links. After them come the small operations:
// rates and damage reads, flags and effect requests, booster enumeration, stage regions, revival
// and placement.
class RkCtrl : public ::testing::Test {
 protected:
  // RkInst_Init zeroes as well as links, so a field a test does not set reads as 0 or null,
  // whatever the test before it left behind.
  void SetUp() override {
    for (int n = 0; n < 4; ++n) RkInst_Init(n);
  }
};

// The fields other modules read stay where they are.
TEST_F(RkCtrl, RecordLayout) {
  // The expected offsets are literals on purpose: inserting, resizing or reordering a field shifts
  // what follows it and fails here.
  EXPECT_EQ(sizeof(RkPlayerSt), 0x2600u);
  EXPECT_EQ(offsetof(RkPlayerSt, index), 0x0u);
  EXPECT_EQ(offsetof(RkPlayerSt, ap), 0x4u);
  EXPECT_EQ(offsetof(RkPlayerSt, state), 0x1Cu);
  EXPECT_EQ(offsetof(RkPlayerSt, pos), 0x64u);
  EXPECT_EQ(offsetof(RkPlayerSt, rot), 0x74u);
  EXPECT_EQ(offsetof(RkPlayerSt, lock), 0xC8u);
  EXPECT_EQ(offsetof(RkPlayerSt, asmp), 0x6F8u);
  EXPECT_EQ(offsetof(RkPlayerSt, body), 0xC2Cu);
  EXPECT_EQ(offsetof(RkPlayerSt, weapon), 0x17D0u);
  // Offsets inside the nested struct are checked as positions in the whole record: 0x6F8 + 0x124 =
  // 0x81C for the weapons, 0x6F8 + 0xB8 = 0x7B0 for max_ap.
  EXPECT_EQ(offsetof(RkPlayerSt, asmp) + offsetof(RkAsmParamSt, weapon), 0x81Cu);
  EXPECT_EQ(offsetof(RkPlayerSt, asmp) + offsetof(RkAsmParamSt, max_ap), 0x7B0u);
  EXPECT_EQ(sizeof(RkPlayerSt::lock), 1584u);
  EXPECT_EQ(sizeof(RkPlayerSt::lock_lead), 656u);
  // Dividing the array's size by its element's size gives the element count, so this pins 28
  // matrices whatever one of them measures.
  EXPECT_EQ(sizeof(RkPlayerSt::obj_mtx) / sizeof(ObjCMatSt), 28u);
  EXPECT_EQ(sizeof(RkPlayerSt::react) / sizeof(RkJointReactSt), 15u);
  // jcon2 must start exactly four bytes after the end of jcon1.
  EXPECT_EQ(offsetof(RkPlayerSt, jcon2) - offsetof(RkPlayerSt, jcon1), sizeof(_rk_jointctrl) + 4);
}

TEST_F(RkCtrl, InstInitZeroesAndLinksEveryBlock) {
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    // Both areas are filled with nonzero patterns first, so a byte that RkInst_Init fails to clear
    // shows up in the zero checks below.
    std::memset(static_cast<void*>(&g_rk[n]), 0xA5, sizeof g_rk[n]);
    std::memset(static_cast<void*>(&s_rkinstantMemory[n]), 0x5A, sizeof s_rkinstantMemory[n]);
    RkInst_Init(n);
    RkPlayerSt& rk = g_rk[n];
    RkInstMemSt& m = s_rkinstantMemory[n];
    EXPECT_EQ(rk.inst.get(), &m);
    EXPECT_EQ(rk.ctrl.get(), &m.ctrl);
    const RkBlockListSt& l = m.list;
    const RkCtrlBlockSt& c = m.ctrl;
    // The list and the control block each keep their own copy of these links, and the two copies
    // must agree.
    EXPECT_EQ(c.effect.addr, l.effect.addr);
    EXPECT_EQ(c.uidev.addr, l.uidev.addr);
    EXPECT_EQ(c.se.addr, l.se.addr);
    EXPECT_EQ(c.sfx.addr, l.sfx.addr);
    EXPECT_EQ(c.act.addr, l.act.addr);
    EXPECT_EQ(c.weapon.addr, l.weapon.addr);
    EXPECT_EQ(c.parts_res.addr, l.parts_res.addr);
    // Each accessor lands in its own block, in the area's order.
    EXPECT_EQ(RkCtrl_GetEffect(&rk), &m.effect);
    EXPECT_EQ(RkCtrl_GetUidev(&rk), &m.uidev);
    EXPECT_EQ(RkCtrl_GetSe(&rk), &m.se);
    EXPECT_EQ(RkCtrl_GetSfx(&rk), static_cast<void*>(m.sfx));
    EXPECT_EQ(RkCtrl_GetAct(&rk), static_cast<void*>(m.act));
    EXPECT_EQ(RkCtrl_GetPartsRes(&rk), &m.parts_res);
    EXPECT_EQ(l.parts.get(), &m.parts);
    EXPECT_EQ(l.parts_destroy.get(), &m.parts_destroy);
    // The gaze block sits at the very start of the parts area, so its address equals that of the
    // whole area.
    EXPECT_EQ(RkInst_GetPartsGaze(&rk), static_cast<void*>(&m.parts));
    EXPECT_EQ(RkInst_GetAllPartsParam(&rk), &m.parts.param);
    EXPECT_EQ(RkCtrl_GetPartsEo(&rk)->priv.get(), &m.parts.eo_priv);
    EXPECT_EQ(RkCtrl_GetPartsExt(&rk)->work.get(), &m.parts.ext_work);
    EXPECT_EQ(RkCtrl_GetPartsLgun(&rk)->state.get(), &m.parts.lgun_state);
    // This link points from one member of the left gun's state to another member of the same
    // state; a plain copy of the state would still point into the old one.
    EXPECT_EQ(m.parts.lgun_state.slot.params.get(), &m.parts.lgun_state.weapon);
    EXPECT_EQ(m.uidev.priv.get(), &m.uidev.priv_storage);
    EXPECT_EQ(rkact_GetWork(&rk)->table.get(), &reinterpret_cast<RkActBlockSt*>(m.act)->table);
    // These blocks are compared by address only, which fixes their order within the parts area but
    // not their sizes.
    EXPECT_LT(RkInst_GetPartsSlow(&rk), RkInst_GetPartsOpc(&rk));
    EXPECT_LT(RkInst_GetPartsOpc(&rk), RkInst_GetPartsOb(&rk));
    EXPECT_LT(static_cast<void*>(RkInst_GetPartsLgun(&rk)), RkInst_GetPartsRblade(&rk));
    EXPECT_LT(RkInst_GetPartsRblade(&rk), RkInst_GetPartsBlade(&rk));
    EXPECT_LT(RkInst_GetPartsBlade(&rk), static_cast<void*>(RkInst_GetAllPartsParam(&rk)));
    // The way back: from the address of a block inside the instance memory to the mech record that
    // owns it.
    EXPECT_EQ(RkInst_OwnerOf(RkInst_GetAllPartsParam(&rk)), &rk);
    // Everything else is zero: the record but its two links, the block but its links.
    RkPlayerSt rz = rk;
    // The links are cleared in a copy, so the live record stays linked while every other byte is
    // compared with zero.
    rz.inst = nullptr;
    rz.ctrl = nullptr;
    const auto* rb = reinterpret_cast<const uint8_t*>(&rz);
    EXPECT_EQ(std::vector<uint8_t>(rb, rb + sizeof rz), std::vector<uint8_t>(sizeof rz, 0));
    // The copied links still point into the original block, so they are set to null one by one
    // before the count. A new link made by RkInst_Init needs its own line here, or the count below
    // is no longer 0.
    RkInstMemSt& mz = *new RkInstMemSt(m);
    std::memset(&mz.list, 0, sizeof mz.list);
    std::memset(&mz.ctrl, 0, sizeof mz.ctrl);
    mz.parts.eo.priv = nullptr;
    mz.parts.ext.work = nullptr;
    mz.parts.lgun.state = nullptr;
    mz.parts.lgun_state.slot.params = nullptr;
    mz.uidev.priv = nullptr;
    reinterpret_cast<RkActBlockSt*>(mz.act)->work.table = nullptr;
    const auto* mb = reinterpret_cast<const uint8_t*>(&mz);
    size_t nonzero = 0;
    for (size_t i = 0; i < sizeof mz; ++i) nonzero += mb[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    delete &mz;
  }
  RkInst_Init(4);  // outside: nothing
  RkInst_Init(-1);
}

TEST_F(RkCtrl, ApRateAliveAndDamageTables) {
  struct Case {
    int32_t ap, max;
    float rate;
  };
  // 50 of 200 gives 0.25. With a maximum of 0 there is no division: the result is FLT_MAX with the
  // sign of the armour points, and 0 counts as positive. So 0/0 has the highest rate although the
  // mech is not alive.
  for (const Case& c : {Case{50, 200, 0.25f}, Case{10, 0, FLT_MAX}, Case{-10, 0, -FLT_MAX}, Case{0, 0, FLT_MAX}}) {
    SCOPED_TRACE(std::to_string(c.ap) + "/" + std::to_string(c.max));
    g_rk[2].ap = c.ap;
    g_rk[2].asmp.max_ap = c.max;
    EXPECT_EQ(RkCtrl_GetApRate(2), c.rate);
    EXPECT_EQ(RkCtrl_IsAlive(2), c.ap > 0 ? 1 : 0);
  }
  RkInstHeadSt& h = s_rkinstantMemory[1].head;
  // Each entry carries its own index, so 103 can only have come from entry 3.
  for (int m = 0; m < 4; ++m) h.dmg_rk[m] = 100 + m;
  h.dmg_enemy = 77;
  EXPECT_EQ(RkCtrl_GetDmgForRk(1, 3), 103);
  EXPECT_EQ(RkCtrl_GetDmgForRk(1, 0), 100);
  // An index outside 0..3, for either the mech or its opponent, reads as 0 damage.
  EXPECT_EQ(RkCtrl_GetDmgForRk(1, 4), 0);
  EXPECT_EQ(RkCtrl_GetDmgForRk(1, -1), 0);
  EXPECT_EQ(RkCtrl_GetDmgForRk(5, 0), 0);
  EXPECT_EQ(RkCtrl_GetDmgForEnemy(1), 77);
  EXPECT_EQ(RkCtrl_GetDmgForEnemy(4), 0);
}

TEST_F(RkCtrl, DestroyInfoSidesSpareSlotsAndFlags) {
  RkPlayerSt* m = &g_rk[0];
  // The second argument only chooses a side: any nonzero value, here 1 and -3, gives
  // destroy_back[0], and 0 gives another record.
  RkDestroyInfoSt* first = rkbkwep_GetDestroyInfo(m, 1);
  EXPECT_NE(first, rkbkwep_GetDestroyInfo(m, 0));
  EXPECT_EQ(first, rkbkwep_GetDestroyInfo(m, -3));
  EXPECT_EQ(first, &m->inst->head.destroy_back[0]);
  EXPECT_EQ(rkrgun_GetDestroyInfo(m), &m->inst->head.destroy_rgun);
  EXPECT_EQ(rkshield_GetDestroyInfo(m), &m->inst->head.destroy_shield);

  // Spares by the assembly's positions 14 (right) and 15 (left); bit 1 of the slot is ignored.
  alignas(16) static uint8_t assembly[256];
  std::memset(assembly, 0, sizeof assembly);
  m->asmp.asm_record = assembly;
  const uint16_t left = 12003;
  // Positions are 16-bit values, so position 15 lies at byte 30 and position 14 at byte 28.
  std::memcpy(assembly + 30, &left, 2);
  // Only the left spare is fitted so far: the odd slots 13 and 15 report it, the even slots 12 and
  // 14 do not.
  for (int slot : {12, 14}) EXPECT_EQ(RkCtrl_IsExistSpareWep(m, slot), 0) << slot;
  for (int slot : {13, 15}) EXPECT_EQ(RkCtrl_IsExistSpareWep(m, slot), 1) << slot;
  const uint16_t right = 11004;
  std::memcpy(assembly + 28, &right, 2);
  for (int slot : {12, 14}) EXPECT_EQ(RkCtrl_IsExistSpareWep(m, slot), 1) << slot;
  // Both spares are fitted by now, so a 0 here comes from the slot number being outside 12..15.
  for (int slot : {0, 5, 11, 16, 29}) EXPECT_EQ(RkCtrl_IsExistSpareWep(m, slot), 0) << slot;

  RkCtrl_SetSpecialFlag(m, 0x12, 1);
  RkCtrl_SetNoDeestroyParts(0, 1);
  RkCtrl_SetHalfBoostEnergy(m, 1);
  // 0x12 from the general setter, 0x01 for the parts flag and 0x08 for half boost energy add up to
  // 0x1B. Each setter touches its own bits only.
  EXPECT_EQ(m->special, 0x1B);
  RkCtrl_SetSpecialFlag(m, 0x2, 0);
  RkCtrl_SetNoBoostEnergy(m, 1);
  RkCtrl_SetHalfBoostEnergy(m, 0);
  // From 0x1B, clearing 0x02 leaves 0x19, setting the no-boost flag 0x04 gives 0x1D, and clearing
  // 0x08 leaves 0x15.
  EXPECT_EQ(m->special, 0x15);
  RkCtrl_ForceAppearEffect(m, 0x3);
  RkCtrl_ForceAppearEffect(m, 0x10);
  // Forced effects accumulate: 0x03 and then 0x10 leave 0x13, not just the last request.
  EXPECT_EQ(m->inst->head.forced_effect, 0x13u);
  RkCtrl_SetDeadPause(m, 7);
  // The pause is kept as 0 or 1, so the 7 passed in is stored as 1.
  EXPECT_EQ(m->inst->head.dead_pause, 1);

  // The gaze lock manager only for a gaze core with the lock on.
  m->asmp.special_kind = 3;
  // The core is of the right kind, but the lock is still off, so there is no manager yet.
  EXPECT_EQ(RkCtrl_GetGazeLockMng(m), nullptr);
  RkCtrl_SetGazeLock(m, 1);
  // The gaze block opens with its mech; the manager follows.
  EXPECT_EQ(RkCtrl_GetGazeLockMng(m), &static_cast<RkGazeSt*>(RkInst_GetPartsGaze(m))->lock);
  m->asmp.special_kind = 0;
  // The lock is still on; changing the core kind alone takes the manager away.
  EXPECT_EQ(RkCtrl_GetGazeLockMng(m), nullptr);

  // Foot sparks only on biped legs; the boost fires set the effect byte.
  m->asmp.leg_type = RK_LEG_TANK;
  RkCtrl_DispFootSpark(m);
  EXPECT_EQ(m->effect_req, 0u);
  m->asmp.leg_type = RK_LEG_BIPED;
  RkCtrl_DispFootSpark(m);
  RkCtrl_DispLegBoostFire(m);
  // Requests are collected as bits: the spark and the leg fire together give 0x6, and the blades
  // below add 0x10.
  EXPECT_EQ(m->effect_req, 0x6u);
  EXPECT_EQ(m->effect_byte, 2);
  RkCtrl_DispBlade(m, 1, 3.5f);
  RkCtrl_DispBlade(m, 2, 9.0f);
  EXPECT_EQ(m->effect_req, 0x16u);
  // Lengths are kept per blade: the later call for blade 2 leaves the 3.5 of blade 1 alone.
  EXPECT_EQ(RkCtrl_GetEffect(m)->blade[1].length, 3.5f);
}

TEST_F(RkCtrl, EnumHideBoosterWalksBoostsThenBlades) {
  RkPlayerSt* m = &g_rk[3];
  RkEffectSt* e = RkCtrl_GetEffect(m);
  alignas(16) static uint8_t fx[32][16];
  // The cells serve only as distinguishable addresses. Effects 0 and 1 of slot s get cells 2s and
  // 2s + 1, so they differ from slot to slot.
  for (int s = 0; s < RK_BOOST_SLOTS; ++s)
    for (int k = 0; k < 4; ++k) e->boost[s].effect[k] = fx[(s * 2 + k) % 32];
  for (int b = 0; b < RK_BLADE_SLOTS; ++b) e->blade[b].effect = fx[b + 20];
  std::vector<void*> got;
  int cursor = 0;
  void* out = nullptr;
  while (RkCtrl_EnumHideBooster(m, &cursor, &out)) got.push_back(out);
  ASSERT_EQ(got.size(), 22u);
  EXPECT_EQ(cursor, 22);
  // Cursors 0 to 16 take the first two effects of each boost slot: 5 gives slot 2, effect 1. The
  // run ends at 16 with slot 8, effect 0, so that slot's second effect is left out.
  for (int c = 0; c <= 16; ++c) EXPECT_EQ(got[size_t(c)], e->boost[c / 2].effect[c & 1].get()) << c;
  // Cursors 17 to 21 map to blades 2 to 6; blades 0 and 1 are not handed out.
  for (int c = 17; c < 22; ++c) EXPECT_EQ(got[size_t(c)], e->blade[c - 15].effect.get()) << c;
  cursor = 22;
  out = nullptr;
  // At the end the call returns 0 and leaves both the cursor and the output as they were.
  EXPECT_EQ(RkCtrl_EnumHideBooster(m, &cursor, &out), 0);
  EXPECT_EQ(cursor, 22);
  EXPECT_EQ(out, nullptr);
  cursor = -1;
  EXPECT_EQ(RkCtrl_EnumHideBooster(m, &cursor, &out), 0);
}

TEST_F(RkCtrl, ArriveDummyRegionByKindAndInclusiveBox) {
  // A stage array whose marker 2 is a box of kind 10 around (100, 100, 100).
  std::vector<uint8_t> stage(STG_ARRAY_BYTES);
  auto* const saved = Array;
  Array = reinterpret_cast<decltype(Array)>(stage.data());
  // The marker is looked up through the global Array, so this must come after the swap above.
  StageMarkerSt& k = *STAGE_GetMakerPointer(2);
  k.kind = 10;
  for (int a = 0; a < 3; ++a) {
    k.pos[a] = 100.0f;
    // The box corners are offsets from the marker's position: 100 - 5 to 100 + 5 gives 95..105 on
    // each axis.
    k.lo[a] = -5.0f;
    k.hi[a] = 5.0f;
  }
  struct Case {
    float x, y, z;
    int kind, in;
  };
  // The first three points lie on the faces or corners and count as inside. The next two miss by
  // 0.01 on a single axis, and the last is dead centre but asks for the wrong kind.
  for (const Case& c : {Case{95, 95, 95, 10, 1}, Case{105, 105, 105, 10, 1}, Case{100, 95, 105, 10, 1},
                        Case{94.99f, 100, 100, 10, 0}, Case{100, 105.01f, 100, 10, 0}, Case{100, 100, 100, 12, 0}}) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z << " kind " << c.kind);
    g_rk[1].pos[0] = c.x;
    g_rk[1].pos[1] = c.y;
    g_rk[1].pos[2] = c.z;
    EXPECT_EQ(RkCtrl_IsArriveDmy(1, 2, c.kind), c.in);
  }
  EXPECT_EQ(RkCtrl_IsArriveDmy(1, 9, 10), 0);    // a marker of another kind
  EXPECT_EQ(RkCtrl_IsArriveDmy(1, 200, 10), 0);  // no such marker
  EXPECT_EQ(RkCtrl_IsArriveDmy(4, 2, 10), 0);
  // The vector is freed when the test ends, so leaving Array on it would give later tests a
  // dangling pointer.
  Array = saved;
}

TEST_F(RkCtrl, ReviveRestoresLifeRunsActionZeroAndRefills) {
  RkPlayerSt* m = &g_rk[1];
  alignas(16) static StModel body;
  body = StModel{};
  body.disp_flags = MODEL_DISP_HIDDEN | MODEL_DISP_NO_HIT;
  m->body = &body;
  m->asmp.max_ap = 9000;
  m->ap = -20;
  m->dead = 1;
  // Everything a death or a fight could leave behind gets a nonzero value first, so each reset
  // checked below is a real change.
  m->state = 0x8004;
  m->effect_req = 0xFF;
  m->area_state = 2;
  m->shield_up = 1;
  m->death_counter = 150;
  m->action = 21;
  for (_weapon_st& w : m->asmp.weapon) {
    w.magazine = 40;
    w.ammo = 3;
  }
  m->asmp.ext_weapon.magazine = 6;
  RkCtrl_GetPartsExt(m)->kind = 4;
  RkPartsEoSt* eo = RkCtrl_GetPartsEo(m);
  // With shells_type 1 the orbit fires shells and is refilled; the second half of the test sets 0
  // to see it left alone.
  eo->priv->shells_type = 1;
  eo->priv->weapon.magazine = 12;
  RkPartsLgunSt* lgun = RkCtrl_GetPartsLgun(m);
  alignas(16) static RkPlayerParamSt parts;
  parts = RkPlayerParamSt{};
  m->asmp.asm_params = &parts;
  m->asmp.left_hand_kind = 3;  // a left-hand gun, set up again with the weapons
  m->asmp.asm_parts[13] = 12003;
  // Starts as a valid slot, so that WEP_NO_SLOT afterwards proves the selection was made anew.
  m->weapon_sel[WEP_SEL_SECOND] = 0;
  EXPECT_EQ(RkCtrl_ReviveForEnemy(1), 1);
  EXPECT_EQ(m->weapon_sel[WEP_SEL_SECOND], WEP_NO_SLOT);  // the weapons were set up again
  EXPECT_EQ(m->action, 0);  // the stop action, entered and run once
  EXPECT_EQ(m->act_step, 0);
  EXPECT_EQ(m->ap, 9000);
  EXPECT_EQ(m->dead, 0);
  // Reviving shows the body again but clears only the hidden bit; the no-hit bit survives.
  EXPECT_EQ(body.disp_flags, MODEL_DISP_NO_HIT);
  EXPECT_EQ(m->state, 0);
  EXPECT_EQ(m->effect_req, 0u);
  EXPECT_EQ(m->area_state, 0);
  EXPECT_EQ(m->shield_up, 0);
  EXPECT_EQ(m->death_counter, 0);
  EXPECT_EQ(m->action, 0);
  for (const _weapon_st& w : m->asmp.weapon) EXPECT_EQ(w.ammo, 40);
  EXPECT_EQ(m->asmp.ext_weapon.ammo, 6);
  EXPECT_EQ(eo->priv->weapon.ammo, 12);
  // The orbit's shell count is held twice, in the weapon and in the part state, and both must be
  // refilled together.
  EXPECT_EQ(eo->shells, 12);
  EXPECT_EQ(lgun->flags & 1, 1);
  // The gun's part number comes from entry 13 of the assembly's part list, set above.
  EXPECT_EQ(lgun->state->weapon.part_id, 12003u);
  EXPECT_EQ(lgun->state->weapon.ammo, lgun->state->weapon.magazine);
  // Without an extension (kind 17), an energy orbit and a left gun not carried, those stay.
  m->asmp.ext_weapon.ammo = 1;
  RkCtrl_GetPartsExt(m)->kind = 17;
  eo->priv->shells_type = 0;
  // The magazine still holds 12, so an unwanted refill would show as 12 instead of 1.
  eo->priv->weapon.ammo = eo->shells = 1;
  m->asmp.left_hand_kind = 0;
  lgun->state->weapon.ammo = 1;
  RkCtrl_ReviveForEnemy(1);
  EXPECT_EQ(m->asmp.ext_weapon.ammo, 1);
  EXPECT_EQ(eo->priv->weapon.ammo, 1);
  EXPECT_EQ(eo->shells, 1);
  EXPECT_EQ(lgun->state->weapon.ammo, 1);
}

TEST_F(RkCtrl, PlacementBodyModelAndTheSettlementsReads) {
  // The first four floats are the position and the last four the rotation, each copied as 16
  // bytes.
  float place[8] = {1, 2, 3, 1, 0.5f, 1.5f, 0, 1};
  RkCtrl_SetPlacement(2, reinterpret_cast<const uint8_t*>(place));
  EXPECT_EQ(std::memcmp(g_rk[2].pos, place, 16), 0);
  EXPECT_EQ(std::memcmp(g_rk[2].rot, place + 4, 16), 0);
  RkCtrl_SetPlacement(4, reinterpret_cast<const uint8_t*>(place));
  EXPECT_EQ(RkCtrl_GetBodyModel(2), nullptr);
  alignas(16) static StModel body;
  g_rk[2].body = &body;
  EXPECT_EQ(RkCtrl_GetBodyModel(2), &body);
  EXPECT_EQ(RkCtrl_GetBodyModel(-1), nullptr);
  EXPECT_EQ(RkCtrl_GetPlayer(4), nullptr);

  RkPlayerSt* m = &g_rk[2];
  m->asmp.weapon_count = 9;  // damaged: never beyond the four slots
  EXPECT_EQ(RkCtrl_GetWeaponNum(m), 4);
  // Slot 1 is below the weapon count, but that is not enough: its parameter link is still null.
  EXPECT_EQ(RkCtrl_GetWeapon(m, 1), nullptr);  // a slot without parameters
  m->weapon[1].params = &m->asmp.weapon[1];
  EXPECT_EQ(RkCtrl_GetWeapon(m, 1), &m->asmp.weapon[1]);
  EXPECT_EQ(RkCtrl_GetWeapon(m, 4), nullptr);
  m->asmp.left_hand_kind = 3;
  // The getter receives only the part state, yet returns a value set in the mech's assembly, so it
  // has to find its owner first.
  EXPECT_EQ(RkLgun_GetType(RkCtrl_GetPartsLgun(m)), 3);
  m->asmp.ext_weapon.cost = 9;
  m->asmp.ext_weapon.hit[0] = 0x30;
  EXPECT_EQ(RkExt_GetPrice(RkCtrl_GetPartsExt(m)), 9);
  EXPECT_EQ(RkExt_GetFlags(RkCtrl_GetPartsExt(m)), 0x30u);
  // A record never linked has no part states.
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  // The wipe also removed the link to the instance memory. The accessors must return null then,
  // rather than an address computed from a null base.
  EXPECT_EQ(RkCtrl_GetPartsExt(m), nullptr);
  EXPECT_EQ(RkCtrl_GetPartsLgun(m), nullptr);
  EXPECT_EQ(RkCtrl_GetPartsEo(m), nullptr);
}

}  // namespace
