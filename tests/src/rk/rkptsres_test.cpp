// Part resources and the mech's effect slots: relocation of effect-set chunks, the getters and
// their bounds, and the boost, shield, blade and weapon slots.
#include "src/rk/rkptsres.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/plat/lowmem.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkeff.h"
#include "src/sfx/magic.h"
#include "tests/support/magic_rig.h"
#include "tests/support/part_files.h"

namespace {

// Fixture for the part resource table of mech 0. The table holds pointers into chunks, so the
// chunks have to live as long as the fixture does.
class PtsRes : public ::testing::Test {
 protected:
  void SetUp() override {
    magicfix::pool_begin();
    RkInst_Init(0);
    // The table belongs to the instance, so RkInst_Init has to run before it is fetched and
    // emptied.
    table_ = RkCtrl_GetPartsRes(&g_rk[0]);
    RkPtsRes_Init(table_);
  }
  void TearDown() override {
    // The reduce switch is global; one test sets it to 1, and left on it would change the magic
    // getters in later tests.
    Magic2_Reduce = 0;
  }
  // A chunk in low memory.
  _stSfxCombHead* chunk(const std::vector<uint8_t>& bytes) {
    store_.push_back(bytes);
    store_.back().resize(bytes.size() + 16);
    auto* p = reinterpret_cast<_stSfxCombHead*>(low_.emplace_back(bytes));
    return p;
  }
  RkPartsResSt* table_ = nullptr;
  std::vector<std::vector<uint8_t>> store_;
  partfix::LowBlocks low_;
};

TEST_F(PtsRes, RelocatedOnceAndReRegisteredAsItIs) {
  partfix::EffectSet s;
  s.weapons = {partfix::weapon_record(1, 120.0f), partfix::weapon_record(0, 300.0f)};
  s.spells = 2;
  s.magics = 3;
  s.magics_reduced = 2;
  s.icon = true;
  const std::vector<uint8_t> bytes = partfix::effect_set(s);
  // The check runs on the bytes as loaded, while their words are still offsets from the start of
  // the chunk.
  ASSERT_EQ(RkPtsRes_CheckWsfx(bytes.data(), uint32_t(bytes.size())), 1);
  _stSfxCombHead* c = chunk(bytes);
  const uint32_t base = gptr<_stSfxCombHead>(c).addr;
  // The offsets are kept from before the registration, since relocation overwrites them in place:
  // each becomes base + offset. Words 2, 3 and 4 are spell, magic and icon, and the entries start
  // at word 5.
  uint32_t raw[15];
  std::memcpy(raw, c, sizeof raw);
  RkPtsRes_RegisterWsfx(table_, 5, c);
  EXPECT_EQ(RkPtsRes_GetSfxCombHead(table_, 5), c);
  EXPECT_EQ(c->spell.addr, base + raw[2]);
  EXPECT_EQ(c->magic.addr, base + raw[3]);
  EXPECT_EQ(c->icon.addr, base + raw[4]);
  EXPECT_EQ(c->entry[0].addr, base + raw[5]);
  EXPECT_EQ(c->entry[2].get(), nullptr);  // offsets 0..63 read as none
  // Moving the part to another row keeps every address.
  uint32_t after[15];
  std::memcpy(after, c, sizeof after);
  // Registering again must not relocate again, or base would be added twice and each pointer would
  // lead out of the chunk. Row 5 is then cleared by registering null, which leaves the chunk
  // itself untouched.
  RkPtsRes_ReRegisterWsfx(table_, 11, c);
  RkPtsRes_RegisterWsfx(table_, 5, nullptr);
  EXPECT_EQ(std::memcmp(after, c, sizeof after), 0);
  EXPECT_EQ(RkPtsRes_GetSfxCombHead(table_, 5), nullptr);
  EXPECT_EQ(RkPtsRes_GetSfxCombHead(table_, 11), c);

  // Getters, indices at and past the counts.
  uint8_t* w1 = RkPtsRes_GetWeaponPtr(table_, 11, 1);
  ASSERT_NE(w1, nullptr);
  EXPECT_EQ(w1[0], 0);
  float range;
  // The second weapon record starts with 0 and has its range, 300, at byte 88; it is copied out
  // because the record is plain bytes.
  std::memcpy(&range, w1 + 88, 4);
  EXPECT_EQ(range, 300.0f);
  EXPECT_EQ(RkPtsRes_GetWeaponPtr(table_, 11, 2), nullptr);
  EXPECT_EQ(RkPtsRes_GetWeaponPtr(table_, 11, -1), nullptr);
  // Spell records are 192 bytes apart and magic records 320, so magic 2 lies at 640. An index
  // equal to the count answers null.
  EXPECT_EQ(RkPtsRes_GetWeaponSpellPtr(table_, 11, 1), c->spell.get() + 192);
  EXPECT_EQ(RkPtsRes_GetWeaponSpellPtr(table_, 11, 2), nullptr);
  EXPECT_EQ(RkPtsRes_GetWeaponMagicPtr(table_, 11, 2), c->magic.get() + 640);
  EXPECT_EQ(RkPtsRes_GetWeaponMagicPtr(table_, 11, 3), nullptr);
  EXPECT_EQ(RkPtsRes_GetSpellPtr(table_, 11, 0), c->entry[0].get());
  EXPECT_EQ(RkPtsRes_GetSpellPtr(table_, 11, 8), nullptr);
  EXPECT_EQ(RkPtsRes_GetMagicPtr(table_, 11, 0), c->entry[0].get());
  EXPECT_EQ(RkPtsRes_GetWeaponIcon(table_, 11), c->icon.get());
  // While effects are reduced: the reduced set and entry i + 1.
  Magic2_Reduce = 1;
  // The reduced set has its own count of 2, so index 2 is valid in the full set but null here. The
  // entry getter moves up by one as well: 0 reads entry 1, and 7 would need entry 8, which does
  // not exist.
  EXPECT_EQ(RkPtsRes_GetWeaponMagicPtr(table_, 11, 1), c->magic_reduced.get() + 320);
  EXPECT_EQ(RkPtsRes_GetWeaponMagicPtr(table_, 11, 2), nullptr);
  EXPECT_EQ(RkPtsRes_GetMagicPtr(table_, 11, 0), c->entry[1].get());
  EXPECT_EQ(RkPtsRes_GetMagicPtr(table_, 11, 7), nullptr);
}

TEST_F(PtsRes, EmptyRowsAndRowsAboveTwelveAnswerNull) {
  // Covers rows that exist but are empty, rows past the effect sets and a negative row. Each
  // getter has to answer null without following a chunk pointer.
  for (int row : {0, 5, 12, 13, 14, -1}) {
    EXPECT_EQ(RkPtsRes_GetSfxCombHead(table_, row), nullptr) << row;
    EXPECT_EQ(RkPtsRes_GetWeaponPtr(table_, row, 0), nullptr) << row;
    EXPECT_EQ(RkPtsRes_GetSpellPtr(table_, row, 0), nullptr) << row;
    EXPECT_EQ(RkPtsRes_GetMagicPtr(table_, row, 0), nullptr) << row;
    EXPECT_EQ(RkPtsRes_GetWeaponMagicPtr(table_, row, 0), nullptr) << row;
    EXPECT_EQ(RkPtsRes_GetWeaponSpellPtr(table_, row, 0), nullptr) << row;
    EXPECT_EQ(RkPtsRes_GetWeaponIcon(table_, row), nullptr) << row;
  }
  static int tp2 = 0, tm2 = 0;
  RkPtsRes_RegisterMonoeyeTp2(table_, &tp2);
  RkPtsRes_RegisterMonoeyeTm2(table_, &tm2);
  EXPECT_EQ(RkPtsRes_GetMonoeyeTp2(table_), &tp2);
  EXPECT_EQ(RkPtsRes_GetMonoeyeTm2(table_), &tm2);
  EXPECT_EQ(RkPtsRes_GetSfxCombHead(table_, 13), nullptr);  // the mono-eye is no effect set
}

TEST_F(PtsRes, CheckRefusesOffsetsAndCountsOutsideTheChunk) {
  partfix::EffectSet s;
  s.weapons = {partfix::weapon_record(1, 1.0f)};
  s.spells = 1;
  s.magics = 1;
  const std::vector<uint8_t> good = partfix::effect_set(s);
  struct Case {
    const char* what;
    size_t off;
    uint32_t value;  // written as a word, or a byte below 4
  };
  const Case cases[] = {
      {"spell table past the end", 8, uint32_t(good.size()) - 100},
      {"magic count past the end", 2, 200},
      {"entry past the end", 20, uint32_t(good.size())},
      {"entry whose record runs past the end", 20, uint32_t(good.size()) - 40},
      {"icon flag with its offset outside", 3, 1},
  };
  EXPECT_EQ(RkPtsRes_CheckWsfx(good.data(), uint32_t(good.size())), 1);
  // Forty bytes cut off the header itself, so the set must be refused although its offsets are
  // good.
  EXPECT_EQ(RkPtsRes_CheckWsfx(good.data(), 40), 0);
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    if (c.off < 4)
      b[c.off] = uint8_t(c.value);
    else
      std::memcpy(b.data() + c.off, &c.value, 4);
    if (c.off == 3) {
      // The icon flag alone would leave the old offset in place, so the word at 16 is also set to
      // a value beyond the chunk.
      const uint32_t far = 0x10000;
      std::memcpy(b.data() + 16, &far, 4);
    }
    EXPECT_EQ(RkPtsRes_CheckWsfx(b.data(), uint32_t(b.size())), 0) << c.what;
  }
}

// ---- effect slots ----

// The flames are particles of the effect pool: on while switched on (status bit 1); asked: the
// flags the slot gave.
_magic2_st* particle(void* fx) { return static_cast<_magic2_st*>(fx); }
int on(void* fx) { return (particle(fx)->status >> 1) & 1; }
// Masks out the boost, hidden and no-age-child bits, which are not part of what the test compares,
// leaving the remaining flags.
int asked(void* fx) {
  return particle(fx)->flags & ~(MAGIC2_F_BOOST | MAGIC2_F_HIDDEN | MAGIC2_F_NO_AGE_CHILD);
}

class EffSlots : public PtsRes {
 protected:
  void SetUp() override {
    PtsRes::SetUp();
    // The index is 2 rather than 0, so that numbers built from it can be told apart: the blade
    // trail expects definition 508 + 2.
    g_rk[0].index = 2;
    e_ = RkCtrl_GetEffect(&g_rk[0]);
    ASSERT_EQ(rkeff_Init(e_, &g_rk[0]), 1);
    // Magic definitions in every row the slots read: entry k's colour bytes distinct.
    partfix::EffectSet s;
    s.entries = 3;
    // Row 8 is left out on purpose of the weapon test, which registers from it to get a slot
    // without a definition.
    for (int row : {2, 3, 4, 5, 6, 7, 9}) {
      std::vector<uint8_t> b = partfix::effect_set(s);
      _stSfxCombHead* c = chunk(b);
      RkPtsRes_RegisterWsfx(table_, row, c);
    }
    uint8_t* def = RkPtsRes_GetMagicPtr(table_, 4, 0);
    const int8_t scale[4] = {50, -100, 120, 100};
    const uint8_t base[4] = {200, 30, 99, 255};
    // The signed scale goes to byte 228 and the base colour to byte 140 of the boost definition.
    // The four pairs cover a normal product, a negative one, a fraction that is cut and the full
    // 255.
    for (int c = 0; c < 4; ++c) def[228 + c] = uint8_t(scale[c]), def[140 + c] = base[c];
  }
  RkEffectSt* e_ = nullptr;
  // Records the game points at live in low memory (globals).
  alignas(16) static inline float world_[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}};
  alignas(16) static inline ObjCMatSt rec_;
  // The record is shared by the tests, so it is cleared before use; a matrix or source left from
  // another test would move the effect.
  static ObjCMatSt& fresh_rec() {
    rec_ = ObjCMatSt{};
    return rec_;
  }
};

TEST_F(EffSlots, InitNeedsABlock) {
  EXPECT_EQ(rkeff_Init(nullptr, &g_rk[0]), 0);
  EXPECT_EQ(e_->mech.get(), &g_rk[0]);
}

TEST_F(EffSlots, WeaponRowsFillThenAnswer255) {
  ObjCMatSt& rec = fresh_rec();
  // There are four weapon rows, handed out from 0, and 255 says that none is free. A freed row 1
  // is the next one given out.
  for (int want : {0, 1, 2, 3, 255}) EXPECT_EQ(rkeff_RegisterWeapon(e_, 5, 0, &rec), want);
  EXPECT_EQ(rkeff_ControlWeapon(e_, 4, 1), 0);
  EXPECT_EQ(rkeff_FreeWeapon(e_, 1), 1);
  EXPECT_EQ(rkeff_RegisterWeapon(e_, 5, 0, &rec), 1);  // the freed row is taken again
  // No definition: the row stays free, control answers 1 without an effect.
  EXPECT_EQ(rkeff_FreeWeapon(e_, 2), 1);
  EXPECT_EQ(rkeff_RegisterWeapon(e_, 8, 0, &rec), 2);
  EXPECT_EQ(e_->row[2].effect.get(), nullptr);
  EXPECT_EQ(rkeff_ControlWeapon(e_, 2, 1), 1);
}

TEST_F(EffSlots, ShieldSlotThreeChangesNothing) {
  // A full copy taken before the refused calls, so the comparison below would catch a write to a
  // neighbouring slot as well.
  const RkEffectSt before = *e_;
  ObjCMatSt& rec = fresh_rec();
  EXPECT_EQ(rkeff_RegisterShield(e_, 3, 6, 0, &rec), 0);
  EXPECT_EQ(rkeff_ControlShield(e_, 3, 1), 0);
  EXPECT_EQ(rkeff_GetShield(e_, 3), nullptr);
  EXPECT_EQ(std::memcmp(&before, e_, sizeof before), 0);

  // Slot 0 follows its record: L x S.
  rec.local[0][0] = rec.local[1][1] = rec.local[2][2] = rec.local[3][3] = 1.0f;
  rec.local[3][0] = 2.0f;
  rec.source = world_;
  // The slot's matrix is the record's local matrix times its source: the local x of 2 lands on the
  // world's 10 to give 12, while z stays at 30.
  ASSERT_EQ(rkeff_RegisterShield(e_, 0, 6, 0, &rec), 1);
  ASSERT_NE(e_->shield[0].effect.get(), nullptr);
  EXPECT_EQ(rkeff_ControlShield(e_, 0, 1), 1);
  EXPECT_EQ(e_->shield[0].mtx[3][0], 12.0f);
  EXPECT_EQ(e_->shield[0].mtx[3][2], 30.0f);
  EXPECT_EQ(on(e_->shield[0].effect.get()), 1);
}

TEST_F(EffSlots, BoostWithMaskEightHasThreeEffects) {
  rkeff_SetBoostParam(e_, 0);
  const RkBoostDescSt& d = e_->set[0].desc[0];
  EXPECT_EQ(d.use_def, 1);
  EXPECT_EQ(d.number, 0);
  EXPECT_EQ(d.def.get(), RkPtsRes_GetMagicPtr(table_, 4, 0));
  EXPECT_EQ(d.comb.get(), RkPtsRes_GetSfxCombHead(table_, 4));
  // trunc(signed scale x base / 100): 50 x 200, -100 x 30, 120 x 99, 100 x 255.
  EXPECT_EQ(d.colour[0], 100.0f);
  EXPECT_EQ(d.colour[1], -30.0f);
  EXPECT_EQ(d.colour[2], 118.0f);
  EXPECT_EQ(d.colour[3], 255.0f);
  rkeff_SetBoostParam(e_, 4);  // no such set
  // Leaves set 0 with two ways to name an effect: descriptor 0 uses the definition pointer, and
  // descriptor 1 the number 77, which is what effect 1 is checked for.
  e_->set[0].desc[1].number = 77;  // the second descriptor spawns by number

  ObjCMatSt& rec = fresh_rec();
  rec.local[0][0] = rec.local[1][1] = rec.local[2][2] = rec.local[3][3] = 1.0f;
  EXPECT_EQ(rkeff_RegisterBoost(e_, 14, world_, &rec, 0, 0), 0);
  // Mask 8 is bit 3, so effect 3 is left out and 0 to 2 are made. Slot 14 in the call above is out
  // of range and answers 0.
  ASSERT_EQ(rkeff_RegisterBoost(e_, 1, world_, &rec, 8, 1), 1);
  const RkBoostSlotSt* s = rkeff_GetBoost(e_, 1);
  EXPECT_EQ(s->effect[3].get(), nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_NE(s->effect[i].get(), nullptr) << i;
  EXPECT_EQ(asked(s->effect[0].get()), 0x204);
  EXPECT_EQ(particle(s->effect[1].get())->def.get(), &magicfix::def(77));
  EXPECT_EQ(asked(s->effect[2].get()), 4);
  // The set's colour, as the low bytes of its integers, on every flame.
  for (int i = 0; i < 3; ++i) {
    const uint8_t* c = particle(s->effect[i].get())->base_colour;
    // Colours are kept as floats but reach the flame as bytes: -30 becomes 256 - 30 = 226.
    EXPECT_EQ((std::vector<int>{c[0], c[1], c[2], c[3]}), (std::vector<int>{100, 226, 118, 255})) << i;
  }

  // The slot reads the first flame's drawn alpha as its intensity while it is lit.
  particle(s->effect[0].get())->flags &= uint16_t(~MAGIC2_F_HIDDEN);
  particle(s->effect[0].get())->colour[3] = 96.0f;
  EXPECT_EQ(rkeff_ControlBoost(e_, 1, 1), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(on(s->effect[i].get()), 1) << i;
  EXPECT_EQ(s->intensity, 96.0f);
  EXPECT_EQ(s->colour.get(), particle(s->effect[0].get())->colour);
  EXPECT_EQ(s->mtx[3][1], 20.0f);
  EXPECT_EQ(rkeff_ControlBoost(e_, 2, 1), 0);  // never registered: no source
  _magic2_st* flames[3];
  // The pointers are saved first because freeing the slot sets its effect fields to null, while
  // the particles themselves can still be checked for state -2.
  for (int i = 0; i < 3; ++i) flames[i] = particle(s->effect[i].get());
  rkeff_FreeBoost(e_, 1);
  for (_magic2_st* f : flames) EXPECT_EQ(f->state, -2);
  for (const gptr<void>& fx : s->effect) EXPECT_EQ(fx.get(), nullptr);

  // Set 3's colours from set 0: RGB only.
  e_->set[3].desc[0].colour[3] = 7.0f;
  // Copies from set 0 into set 3. The alpha of 7 written before has to survive, as only the first
  // three components are taken.
  rkeff_CopyBoostColor(e_, 3, 0);
  EXPECT_EQ(e_->set[3].desc[0].colour[2], 118.0f);
  EXPECT_EQ(e_->set[3].desc[0].colour[3], 7.0f);
}

TEST_F(EffSlots, BladeTrailBurnsSixMoreControls) {
  ObjCMatSt& rec = fresh_rec();
  rec.local[3][3] = 1.0f;
  rec.source = world_;
  ASSERT_EQ(rkeff_RegisterBlade(e_, 0, 5, 0, &rec), 1);
  RkBladeSlotSt* b = rkeff_GetBlade(e_, 0);
  EXPECT_EQ(b->id, -1);
  ASSERT_NE(b->trail.get(), nullptr);
  EXPECT_EQ(particle(b->trail.get())->def.get(), &magicfix::def(508 + 2));
  EXPECT_EQ(asked(b->trail.get()), 0);
  // One control with the blade on starts the count. Each later control with it off uses up one
  // step, so the trail stays lit for six of them and is off from the seventh, with hold back at 0.
  rkeff_ControlBlade(e_, 0, 1);
  std::vector<int> trail;
  for (int k = 0; k < 8; ++k) {
    rkeff_ControlBlade(e_, 0, 0);
    trail.push_back(on(b->trail.get()));
  }
  EXPECT_EQ(trail, (std::vector<int>{1, 1, 1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(b->hold, 0);
  // Slots above 1 get no trail; slot 7 is refused.
  ASSERT_EQ(rkeff_RegisterBlade(e_, 2, 5, 0, &rec), 1);
  EXPECT_EQ(e_->blade[2].trail.get(), nullptr);
  EXPECT_EQ(rkeff_RegisterBlade(e_, 7, 5, 0, &rec), 0);
  EXPECT_EQ(rkeff_GetBlade(e_, 7), nullptr);
  // A state of 9 is planted so that the reset to 0 by rkeff_AppearBlade is visible.
  e_->blade[0].state = 9;
  rkeff_AppearBlade(e_, 0);
  EXPECT_EQ(e_->blade[0].state, 0);
  // As with the flames, the effect pointer is kept before the slot is freed, to see that the
  // particle was ended.
  void* fx = b->effect.get();
  rkeff_FreeBlade(e_, 0);
  EXPECT_EQ(particle(fx)->state, -2);
  EXPECT_EQ(b->trail.get(), nullptr);
}

}  // namespace
