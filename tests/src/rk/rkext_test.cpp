// Extension parts: set-up and its refusals, the button step (purge chord, toggle, frame count),
// removal to an item and the pickup, the derived values, and each kind driven by pad frames with
// synthetic parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "src/gfx/mdlfile.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkext.h"
#include "src/rk/rkwep_pick.h"
#include "src/stage/item.h"
#include "src/stage/stage.h"
#include "src/rk/combat.h"
#include "tests/support/log_capture.h"
#include "tests/support/model_blocks.h"
#include "tests/support/rk_rig.h"
#include "tests/support/spell_rig.h"

namespace {

constexpr float PI = 3.14159265358979323846f;
constexpr uint16_t BUTTON = K(RKEXT_KEY_BUTTON);
constexpr uint16_t BOOST = K(RKEXT_KEY_BOOST);
constexpr uint16_t CHORD = RKEXT_PURGE_CHORD;  // digital purge: all four shoulder buttons
constexpr uint16_t PART_ID = 77;

RkRig rig;
// Both models and their objects are globals, because the mech and a dropped item hold plain
// pointers to them. SetUp overwrites them, so a hidden flag or rotation left by one test does not
// reach the next.
alignas(16) StModel g_left, g_right;
alignas(16) ObjectSt g_left_obj[1], g_right_obj[1];
int g_closes = 0;
int counting_close(RkPlayerSt*, RkPartsExtSt*) { return ++g_closes, 0; }

// Fixture with one mech whose extension slot is wired up but not yet initialised. A test first
// fills in the part or assembly values it needs and then calls setup with a kind. After that it
// drives the extension through frame and press and reads the result from the mech, the extension
// or the item table.
class RkExt : public ::testing::Test {
 protected:
  void SetUp() override {
    spellfix::pool_begin();
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    s_sortie.type = SORTIE_MISSION;
    DF_ITM_Init();
    rig.init(0);
    m = rig.m;
    m->energy = m->energy_max = 1000;
    params = RkInst_GetAllPartsParam(m);
    std::memset(static_cast<void*>(params), 0, sizeof *params);
    part = &params->ext;
    part->c.id = PART_ID;
    part->destroy_word0 = 900;
    part->destroy_word1 = 5;
    // The slot is filled twice, by part number and by record pointer. Removal clears both and a
    // pickup restores the number, so both need a known value at the start.
    m->asmp.asm_parts[RKEXT_POSITION] = PART_ID;
    m->asmp.part[RKEXT_POSITION] = &part->c;
    for (auto* s : {&g_left, &g_right}) *s = StModel{};
    g_left_obj[0] = g_right_obj[0] = ObjectSt{};
    g_left.objects = g_left_obj;
    g_right.objects = g_right_obj;
    g_left.obj_num = g_right.obj_num = 1;
    m->part_model[RKEXT_MODEL_L] = &g_left;
    m->part_model[RKEXT_MODEL_R] = &g_right;
    ext = RkInst_GetPartsExt(m);
    g_closes = 0;
    // These four entries of the shared table get a neutral 1 here, and TearDown sets them to 0
    // instead of restoring earlier values. A test that changes another entry has to put it back
    // itself.
    for (int n : {RKEXT_E_AIM_UP, RKEXT_E_AIM_DOWN, RKEXT_E_COOLANT, RKEXT_E_CURE}) g_asmparam[n] = 1.0f;
  }
  void TearDown() override {
    for (int n : {RKEXT_E_AIM_UP, RKEXT_E_AIM_DOWN, RKEXT_E_COOLANT, RKEXT_E_CURE}) g_asmparam[n] = 0.0f;
  }
  // Writes the kind into the part record and passes on the result of rkext_Init: 1 for a working
  // extension, 0 for a refusal. Calling it again in the same test also puts the extension back to
  // its waiting procedure.
  int setup(int kind) {
    part->kind = uint8_t(kind);
    return rkext_Init(ext, part, m);
  }
  // One frame of the extension with these buttons held (pressed when not held the frame before).
  void frame(uint16_t held = 0) {
    // The pad state must be set before the control step, which reads the button edges of this
    // frame from it.
    rig.state(held);
    rkext_Control(ext);
  }
  // The empty frame comes first so that the button counts as newly pressed even if it was held
  // before. A press therefore takes two frames, which matters when a cool-down is running.
  void press() {
    frame(0);
    frame(BUTTON);
  }
  // Tests keep this pointer right after setup as the waiting procedure and later compare against
  // it to see whether a use has started or ended.
  RkExtProc* current() { return ext->work->proc.get(); }
  RkExtProc* busy_proc() { return ext->work->busy_proc.get(); }
  bool busy_flag() const { return (m->effect_req & RKEXT_EFFECT_BUSY) != 0; }
  int item_count() {
    int n = 0;
    for (uint8_t s : ItemStat) n += s != 0;
    return n;
  }
  RkPlayerSt* m = nullptr;
  RkPlayerParamSt* params = nullptr;
  RkParamExtSt* part = nullptr;
  RkPartsExtSt* ext = nullptr;
};

// ---- set-up ----

TEST_F(RkExt, NoParametersOrAKindOutsideTheTableMeansNoExtension) {
  // A refusal still leaves a usable extension: its kind becomes RKEXT_NONE, the mech pointer is
  // set and no procedure is installed, so the control step can go on running on it.
  for (int kind : {17, 18, 255}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(setup(kind), 0);
    EXPECT_EQ(ext->kind, RKEXT_NONE);
    EXPECT_EQ(ext->work->mech.get(), m);
    EXPECT_EQ(current(), nullptr);
  }
  EXPECT_EQ(rkext_Init(ext, nullptr, m), 0);
  EXPECT_EQ(ext->kind, RKEXT_NONE);
  // The button finds no procedures: the default open and close only animate.
  press();
  EXPECT_EQ(ext->open, 1);
  press();
  EXPECT_EQ(ext->open, 0);
}

// A part without markers is still accepted: setup returns 1 with zero points, and the effect slots
// keep null matrices instead of pointing at unused entries.
TEST_F(RkExt, ModelsWithoutMarkersGiveNoPointsAndEffectKindsRegisterNothing) {
  for (int kind : {RKEXT_SIDE_BOOST, RKEXT_ENERGY_SHIELD}) {
    SCOPED_TRACE(kind);
    RkEffectSt* fx = RkCtrl_GetEffect(m);
    ASSERT_EQ(setup(kind), 1);
    EXPECT_EQ(ext->points, 0);
    for (int i = 0; i < RKEXT_MAX_POINTS; ++i) EXPECT_EQ(fx->boost[RKEXT_BOOST_SLOT + i].local.get(), nullptr);
    for (const RkShieldSlotSt& s : fx->shield) EXPECT_EQ(s.local.get(), nullptr);
  }
}

// A model of one object carrying a marker triangle for each number, centred at x = number.
StModel* marker_model(const std::vector<int>& markers, std::vector<mdlfix::Guarded*>& keep) {
  using namespace mdlfix;
  // All three corners of a triangle get the same x, so the centre has exactly that x and a point
  // found later can be traced back to its marker number.
  OmdObject o;
  for (int n : markers) {
    Packet p = marker_packet(float(n), float(n), float(n));
    for (int k = 0; k < 3; ++k) p.verts[k].pos[0] = float(n);
    p.verts[0].q2[0] = 255, p.verts[0].q2[1] = 128, p.verts[0].q2[2] = 128;
    o.packets.push_back(p);
  }
  auto* g = new Guarded(omd({o}));
  // The caller owns the file data and deletes it after the last use of the model. The model itself
  // comes from the stage buffer, so that buffer must be allocated before this helper is called.
  keep.push_back(g);
  auto* mdl = static_cast<StModel*>(Memm_Alloc(1, sizeof(StModel), 16));
  std::memset(static_cast<void*>(mdl), 0, sizeof *mdl);
  // The reader returns where it stopped. Anything but the exact end of the data means the model
  // was not read completely, and the caller gets null.
  if (DF_ReadOMDPointer(g->data(), mdl, 0, g->end()) != g->end()) return nullptr;
  return mdl;
}

TEST_F(RkExt, EffectPointsComeFromMarkers12And13OfBothModelsAnd15ForTheTurnBooster) {
  ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);
  std::vector<mdlfix::Guarded*> keep;
  StModel* left = marker_model({12, 15}, keep);
  StModel* right = marker_model({13, 14}, keep);
  ASSERT_TRUE(left && right);
  m->part_model[RKEXT_MODEL_L] = left;
  m->part_model[RKEXT_MODEL_R] = right;
  struct Case {
    int kind;
    std::vector<float> x;  // the points in the order found
  };
  // The left model holds 12 and 15, the right one 13 and 14. The side booster ignores 14 and 15.
  // The turn booster takes all four in the order of their numbers, whereas going through one whole
  // model after the other would give 12, 15, 13, 14.
  for (const Case& c : {Case{RKEXT_SIDE_BOOST, {12, 13}}, Case{RKEXT_TURN_BOOST, {12, 13, 14, 15}}}) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(setup(c.kind), 1);
    ASSERT_EQ(ext->points, int(c.x.size()));
    // Row 3 of the point's matrix is its translation, so its x must equal the marker number. Small
    // whole numbers are exact as floats, which allows the plain comparison.
    for (size_t i = 0; i < c.x.size(); ++i) EXPECT_EQ(ext->work->point[i].local[3][0], c.x[i]);
    // The booster flames follow the points.
    EXPECT_EQ(RkCtrl_GetEffect(m)->boost[RKEXT_BOOST_SLOT].local.get(), &ext->work->point[0]);
  }
  for (mdlfix::Guarded* g : keep) delete g;
  Memm_Reset();
}

TEST_F(RkExt, SetParamDerivesTheCoolDownAndTheCounterValues) {
  struct Case {
    uint8_t cooldown;
    uint32_t option;
    uint8_t want;
  };
  // With the option bit a cool-down of 20 becomes 30, while 95 and 150 both end at 100. Without
  // the bit 150 passes unchanged, so the ceiling belongs to the option and can even shorten a long
  // cool-down.
  for (const Case& c : {Case{20, 0, 20}, Case{20, 1, 30}, Case{95, 1, 100}, Case{150, 0, 150}, Case{150, 1, 100}}) {
    SCOPED_TRACE(int(c.cooldown));
    part->booster_cooldown = c.cooldown;
    m->asmp.option_flags = c.option;
    rkext_SetParam(&m->asmp, part);
    EXPECT_EQ(m->asmp.ext_cooldown, c.want);
  }
  part->intercept = 35;
  part->range = 300;
  part->angle = 90;
  // The counter values are stored ready for use: the chance goes to the assembly and the mech
  // alike, the range is squared (300 gives 90000) and the angle turns from degrees into radians
  // (90 gives half of pi).
  rkext_SetParam(&m->asmp, part);
  EXPECT_EQ(m->asmp.ext_intercept, 35);
  EXPECT_EQ(m->prov_counter_chance, 35);
  EXPECT_FLOAT_EQ(m->prov_counter_range2, 90000.0f);
  EXPECT_FLOAT_EQ(m->prov_counter_yaw, PI / 2);
}

TEST_F(RkExt, AWeaponNumberNamingNoRecordLeavesNoExtensionWeapon) {
  // A leftover count of 40 shows that a failed lookup clears the old weapon; starting from 0 the
  // check below would prove nothing.
  m->asmp.ext_weapon.ammo = 40;
  m->asmp.asm_params = params;
  part->kind = RKEXT_JAMMER;
  part->weapon_number = 7;
  LogCapture log;
  rkext_SetParam(&m->asmp, part);
  EXPECT_EQ(m->asmp.ext_weapon.ammo, 0);
  EXPECT_EQ(m->asmp.ext_weapon.spell.get(), nullptr);
  EXPECT_EQ(log.starting("rkext: weapon 7").size(), 1u);
  // Kinds without a weapon say nothing.
  part->kind = RKEXT_SIDE_BOOST;
  log.clear();
  rkext_SetParam(&m->asmp, part);
  EXPECT_TRUE(log.lines().empty());
}

// ---- the button step ----

TEST_F(RkExt, PurgeHeldWhileOpenRemovesNothingAndOnlySomeKindsToggle) {
  for (int kind = 0; kind < RKEXT_KINDS; ++kind) {
    if (kind == RKEXT_PASSIVE_SHIELD) continue;
    SCOPED_TRACE(kind);
    ASSERT_EQ(setup(kind), 1);
    // Releasing everything first makes both the button and the chord new presses in the frame
    // under test.
    frame(0);
    // The extension is forced open by hand, so no kind needs energy, uses or an opening motion.
    // The counting close procedure then shows whether the press closed it, whatever that kind
    // would normally do on closing.
    ext->open = 1;
    ext->work->close_proc = counting_close;
    g_closes = 0;
    frame(BUTTON | CHORD);
    EXPECT_EQ(ext->kind, kind);
    EXPECT_EQ(m->asmp.part[RKEXT_POSITION].get(), &part->c);
    EXPECT_EQ(item_count(), 0);
    // For the kinds listed here a press while open does not call the close procedure; for the
    // other kinds in the loop it does so exactly once.
    const bool stays = kind == 0 || kind == 1 || kind == 5 || kind == 7 || kind == 11 || kind == 12 || kind == 13;
    EXPECT_EQ(g_closes, stays ? 0 : 1);
  }
}

int g_switch_at = -1;
int other_proc(RkPlayerSt*, RkPartsExtSt*) { return 0; }
// Switches to the other procedure when the count it sees equals g_switch_at, which lets the test
// place the switch in a chosen frame.
int switching_proc(RkPlayerSt*, RkPartsExtSt* e) {
  if (e->frames == g_switch_at) rkext_Switch(e, other_proc);
  return 0;
}

TEST_F(RkExt, AProcedureThatSwitchesStartsItsFrameCountAtZero) {
  setup(RKEXT_NONE);
  g_switch_at = 3;
  rkext_Switch(ext, switching_proc);
  // The count goes up after the procedure has run, so these three frames see 0, 1 and 2 and leave
  // 3. The fourth sees 3 and switches, and the new procedure must not inherit a count of 1 from
  // that frame.
  for (int f = 0; f < 3; ++f) frame();
  EXPECT_EQ(ext->frames, 3);
  frame();  // switches in this frame: the count stays 0 for it
  EXPECT_EQ(current(), other_proc);
  EXPECT_EQ(ext->frames, 0);
  frame();
  EXPECT_EQ(ext->frames, 1);
}

// ---- removal and pickup ----

TEST_F(RkExt, RemovalIsRefusedWhileOpenAndDropsAnItemThatAPickupTakesBack) {
  part->uses = 3;
  part->duration = 10;
  ASSERT_EQ(setup(RKEXT_STEALTH), 1);
  // The current durability is set apart from the full value of 900, so that after the pickup it is
  // clear that 400 travelled with the item and was not reset from the part record.
  ext->work->destroy.durability = 400;
  press();
  ASSERT_EQ(ext->open, 1);
  EXPECT_EQ(rkext_Remove(ext, 0), 0);
  EXPECT_EQ(item_count(), 0);
  press();
  ASSERT_EQ(ext->open, 0);
  ASSERT_EQ(ext->uses_left, 2);
  // Purged with the chord: the part lies on the stage as an item.
  frame(0);
  frame(BUTTON | CHORD);
  EXPECT_EQ(ext->kind, RKEXT_NONE);
  EXPECT_EQ(m->asmp.part[RKEXT_POSITION].get(), nullptr);
  EXPECT_EQ(m->asmp.asm_parts[RKEXT_POSITION], 0);
  EXPECT_EQ(m->part_model[RKEXT_MODEL_L].get(), nullptr);
  ASSERT_EQ(item_count(), 1);
  const ItemInfoSt& it = ItemInfo[0];
  EXPECT_EQ(it.kind, RKWEP_ITEM_BLOCK);
  EXPECT_EQ(it.kind_byte, RKWEP_ITEM_EXTENSION);
  EXPECT_EQ(it.model.get(), &g_left);
  EXPECT_EQ(it.model2.get(), &g_right);
  ItemExtBlockSt b;
  // The item's data is a raw byte block, so it is copied into a typed structure. The copy also
  // outlives the item and is used again below to build a second one.
  std::memcpy(&b, it.data, sizeof b);
  EXPECT_EQ(b.position, RKEXT_ITEM_POSITION);
  EXPECT_EQ(b.kind, RKEXT_ITEM_KIND);
  EXPECT_EQ(b.part_id, PART_ID);
  EXPECT_EQ(b.durability, 400u);
  EXPECT_EQ(b.params.get(), part);
  EXPECT_EQ(b.count, 2);

  // Taken back: the same part with its uses, durability and destroy values.
  const int item = it.number;
  ASSERT_EQ(RkWep_PickUpWeapon(m, item), 1);
  EXPECT_EQ(item_count(), 0);
  EXPECT_EQ(ext->kind, RKEXT_STEALTH);
  EXPECT_EQ(ext->uses_left, 2);
  EXPECT_EQ(m->asmp.asm_parts[RKEXT_POSITION], PART_ID);
  EXPECT_EQ(m->part_model[RKEXT_MODEL_R].get(), &g_right);
  const RkDestroyInfoSt* d = rkext_GetDestroyInfo(ext);
  EXPECT_EQ(d->durability, 400);
  EXPECT_EQ(d->full, 900);
  EXPECT_EQ(d->value, 5u);
  // A mech that carries one refuses another.
  const int again = DF_ITM_New(m->pos, nullptr, &g_left, nullptr, 0.0f, RKWEP_ITEM_BLOCK);
  ASSERT_GT(again, 0);
  ItemInfo[again - 1].kind_byte = RKWEP_ITEM_EXTENSION;
  std::memcpy(ItemInfo[again - 1].data, &b, sizeof b);
  EXPECT_EQ(rkext_PickupExtension(m, again), 0);
}

TEST_F(RkExt, APickedUpPartWithNoUsesLeftCannotBeUsed) {
  part->uses = 1;
  part->duration = 10;
  ASSERT_EQ(setup(RKEXT_CURE), 1);
  press();
  ASSERT_EQ(ext->uses_left, 0);
  // The duration is 10 frames, so 12 are enough for the use to end by itself. The part has to be
  // closed before it can be removed as an item.
  for (int f = 0; f < 12; ++f) frame();
  ASSERT_EQ(ext->open, 0);
  ASSERT_EQ(rkext_Remove(ext, 0), 1);
  ASSERT_EQ(rkext_PickupExtension(m, ItemInfo[0].number), 1);
  // The count comes from the item and not from the part record, where uses is still 1. Dropping
  // and taking back a part therefore does not refill it.
  EXPECT_EQ(ext->uses_left, 0);
  for (int f = 0; f < 40; ++f) frame();  // any cool-down runs out
  press();
  EXPECT_EQ(ext->open, 0);
  EXPECT_EQ(ext->uses_left, 0);
}

TEST_F(RkExt, ADestroyedPartIsHiddenAndLeavesNoItem) {
  ASSERT_EQ(setup(RKEXT_PASSIVE_SHIELD), 1);
  ASSERT_EQ(ext->open, 1);  // the passive shield is always open, and still goes
  // The second argument tells how the part goes: with 1 it is destroyed, which hides both models
  // and makes no item, while 0 in the tests above drops it on the stage.
  EXPECT_EQ(rkext_Remove(ext, 1), 1);
  EXPECT_TRUE(g_left.disp_flags & MODEL_DISP_HIDDEN);
  EXPECT_TRUE(g_right.disp_flags & MODEL_DISP_HIDDEN);
  EXPECT_EQ(item_count(), 0);
  EXPECT_EQ(ext->shield, 0);
  EXPECT_EQ(ext->open, 0);
}

// ---- boosters ----

TEST_F(RkExt, ABoosterPressedDuringItsCoolDownStaysShutAndTheCoolDownRunsOnlyWhileWaiting) {
  m->asmp.ext_value = 40;
  m->asmp.ext_cooldown = 6;
  m->asmp.ext_boost[0] = 2.0f;
  m->asmp.ext_boost_byte[0] = 1;  // thrust frames
  m->asmp.ext_boost_byte[1] = 3;  // busy frames
  ASSERT_EQ(setup(RKEXT_SIDE_BOOST), 1);
  RkExtProc* waiting = current();
  press();
  EXPECT_EQ(m->energy, 960);
  EXPECT_EQ(ext->cooldown, 6);
  EXPECT_TRUE(busy_flag());
  // The limit of 20 frames keeps a boost that never ends from hanging the test; the check after
  // the loop then reports it.
  for (int f = 0; f < 20 && current() != waiting; ++f) {
    EXPECT_EQ(ext->cooldown, 6);  // no count while the boost runs
    frame();
  }
  ASSERT_EQ(current(), waiting);
  frame();
  EXPECT_EQ(ext->cooldown, 5);
  EXPECT_EQ(ext->open, 0);
  // The refused press still counts as a waiting frame, so the cool-down goes from 5 to 4 while the
  // energy stays at 960.
  frame(BUTTON);  // during the cool-down: refused, nothing drained
  EXPECT_EQ(current(), waiting);
  EXPECT_EQ(m->energy, 960);
  EXPECT_EQ(ext->open, 0);
  EXPECT_EQ(ext->cooldown, 4);
  while (ext->cooldown > 0) frame();
  // The special flags lower the cost: none with 0x4, half with 0x8.
  struct Cost {
    uint16_t special;
    int32_t cost;
  };
  for (const Cost& c : {Cost{RK_SPECIAL_NO_BOOST_ENERGY, 0}, Cost{RK_SPECIAL_HALF_BOOST_ENERGY, 20}}) {
    ASSERT_EQ(setup(RKEXT_SIDE_BOOST), 1);
    m->special = c.special;
    m->energy = 500;
    press();
    EXPECT_EQ(m->energy, 500 - c.cost);
    EXPECT_NE(current(), waiting);
  }
}

TEST_F(RkExt, TheTurnBoosterTurnsExactlyAQuarterTurnWhateverItsSpeed) {
  struct Case {
    float speed;  // radians per frame
    uint8_t last_turn;
    float sign;
  };
  for (const Case& c : {Case{0.3f, 1, 1.0f}, Case{0.7f, 1, 1.0f}, Case{0.45f, 0, -1.0f}}) {
    SCOPED_TRACE(c.speed);
    // The stored thrust is 16 times the turn per frame: 0.3 radians are entered as 4.8.
    m->asmp.ext_boost[0] = c.speed * 16.0f;
    // With 60 here and at most 30 frames in the loop below, the return to the waiting procedure
    // has to come from the finished turn and not from this count running out.
    m->asmp.ext_boost_byte[1] = 60;
    m->last_turn = c.last_turn;
    m->rot[1] = 0.0f;
    m->turn_speed = 0.0f;
    ASSERT_EQ(setup(RKEXT_TURN_BOOST), 1);
    RkExtProc* waiting = current();
    frame(0);
    std::vector<float> steps;
    float before = m->rot[1];
    frame(BUTTON);
    for (int f = 0; f < 30 && current() != waiting; ++f) {
      EXPECT_NE(ext->busy, 0);  // the pad turning holds off while it turns
      steps.push_back(m->rot[1] - before);
      before = m->rot[1];
      frame();
    }
    // The loop ends before it records the frame that went back to waiting, so that step is added
    // here. Frames without any turning at the end are then dropped, leaving just the steps of the
    // turn.
    steps.push_back(m->rot[1] - before);
    ASSERT_EQ(current(), waiting);
    EXPECT_EQ(ext->busy, 0);
    while (!steps.empty() && steps.back() == 0.0f) steps.pop_back();
    EXPECT_NEAR(m->rot[1], c.sign * PI / 2, 2e-6f);
    // At 0.3 radians per frame a quarter turn of about 1.571 holds 5 full steps (1.5) and a last
    // one of about 0.071. At 0.7 it is 2 full steps and about 0.171. The last step must be cut
    // short, or the mech would overshoot.
    const int full = int(std::floor((PI / 2) / c.speed));
    ASSERT_EQ(int(steps.size()), full + 1);
    for (int i = 0; i < full; ++i) EXPECT_NEAR(steps[i], c.sign * c.speed, 1e-6f);
    EXPECT_NEAR(steps.back(), c.sign * (PI / 2 - full * c.speed), 2e-6f);  // exactly the rest
  }
}

TEST_F(RkExt, TheAimedBoosterAimedDownPushesDownAndFliesReleasingADeployedCannon) {
  m->asmp.ext_boost[0] = 1.0f;
  m->asmp.ext_boost[2] = 3.0f;  // vertical impulse
  m->asmp.ext_boost_byte[1] = 5;
  ASSERT_EQ(setup(RKEXT_AIMED_BOOST), 1);
  EXPECT_EQ(g_left_obj[0].stopped, 1);
  // Sets up a deployed cannon that is still in the hand. The boost has to release it before the
  // action may change to flying.
  m->action = RKACT_CANNON_SET;
  m->hand_empty = 0;
  m->view_angle[0] = 0.6f;  // beyond 30 degrees down
  press();
  EXPECT_FLOAT_EQ(m->velocity[1], -3.0f);
  EXPECT_EQ(m->hand_empty, 1);  // the cannon went first
  EXPECT_EQ(m->action, RKACT_FLY);
  // The part points where the mech aims.
  EXPECT_FLOAT_EQ(g_left_obj[0].rot[0], -0.6f);
  EXPECT_FLOAT_EQ(g_right_obj[0].rot[0], -0.6f);
}

TEST_F(RkExt, TheHoverBoosterWithBoostHeldKeepsItsVerticalSpeedAfterTheFirstFrame) {
  struct Case {
    uint16_t held;
    float after;
  };
  for (const Case& c : {Case{BOOST, 2.0f}, Case{0, 0.4f}}) {
    SCOPED_TRACE(c.held);
    m->asmp.ext_boost[1] = 0.5f;  // damping 0.1 / 0.5
    ASSERT_EQ(setup(RKEXT_HOVER_BOOST), 1);
    m->velocity[1] = 10.0f;
    m->pos[1] = -7.0f;
    // Boost is already held in this frame, so it is no new press when the extension button
    // follows.
    frame(c.held);
    frame(c.held | BUTTON);
    // The damping factor is 0.1 / 0.5 = 0.2, so 10 drops to 2 in the first frame. Without boost
    // the next frame damps again to 0.4; with boost held the speed stays at 2.
    EXPECT_FLOAT_EQ(m->velocity[1], 2.0f);  // the first frame damps
    EXPECT_FLOAT_EQ(ext->start_height, -7.0f);
    frame(c.held);
    EXPECT_FLOAT_EQ(m->velocity[1], c.after);
  }
}

// ---- shields, stealth and the timed kinds ----

TEST_F(RkExt, TheEnergyShieldDrainsEveryFrameAndClosesWhenItCannotPay) {
  m->asmp.ext_value = 30;
  m->energy = 100;
  ASSERT_EQ(setup(RKEXT_ENERGY_SHIELD), 1);
  // The shield mark is set by the set-up while the part is still closed, so it tells what the part
  // is and not that it is up; open has to be checked as well.
  EXPECT_EQ(ext->shield, 1);
  press();
  EXPECT_EQ(ext->open, 1);
  EXPECT_EQ(m->energy, 40);  // the open's payment and the first busy frame's
  EXPECT_TRUE(busy_flag());
  frame();
  EXPECT_EQ(m->energy, 10);
  // The 10 units left do not cover the price of 30. The shield closes without taking the rest, so
  // the energy never goes below zero.
  frame();
  EXPECT_EQ(m->energy, 10);
  EXPECT_EQ(ext->open, 0);
  EXPECT_FALSE(busy_flag());
}

TEST_F(RkExt, StealthClosedEarlyCoolsDownForTheFramesItWasUsed) {
  part->uses = 2;
  part->duration = 60;
  ASSERT_EQ(setup(RKEXT_STEALTH), 1);
  press();  // the opening motion ends at once
  ASSERT_EQ(ext->open, 1);
  EXPECT_EQ(m->stealth_frames, 60);
  for (int f = 0; f < 12; ++f) frame();
  EXPECT_TRUE(rig.body.team & RKEXT_TEAM_STEALTH);
  EXPECT_EQ(rkext_Close(ext), 1);
  EXPECT_EQ(ext->open, 0);
  // The cool-down equals the 12 frames used after the press and not the planned 60. The team bit
  // goes at once, while 30 stealth frames remain on the mech.
  EXPECT_EQ(ext->cooldown, 12);
  EXPECT_EQ(ext->busy, 0);
  EXPECT_EQ(m->stealth_frames, 30);
  EXPECT_FALSE(rig.body.team & RKEXT_TEAM_STEALTH);
  EXPECT_EQ(ext->uses_left, 1);
  // Pressed again during the cool-down: refused.
  press();
  EXPECT_EQ(ext->open, 0);
  EXPECT_EQ(ext->uses_left, 1);
}

TEST_F(RkExt, TheStatusCureWithoutEnergyLosesAUseAndStaysShut) {
  part->uses = 3;
  part->duration = 4;
  m->asmp.ext_value = 50;
  m->energy = 10;
  ASSERT_EQ(setup(RKEXT_CURE), 1);
  RkExtProc* waiting = current();
  press();
  // The use is taken off before the energy is checked: 10 units cannot pay 50, yet the count drops
  // from 3 to 2.
  EXPECT_EQ(ext->uses_left, 2);
  EXPECT_EQ(ext->open, 0);
  EXPECT_EQ(current(), waiting);
  // With energy it cures the jamming in its first frame.
  g_asmparam[RKEXT_E_CURE] = 25.0f;
  m->energy = 100;
  m->lock_jam_frames = 40;
  m->radar_jam_frames = 10;
  m->drain_frames = 0;
  press();
  EXPECT_EQ(ext->uses_left, 1);
  // One frame takes 25 off each jam counter: 40 becomes 15, and 10 stops at 0 instead of turning
  // negative.
  EXPECT_EQ(m->lock_jam_frames, 15);
  EXPECT_EQ(m->radar_jam_frames, 0);
  EXPECT_EQ(m->drain_frames, 0);
}

TEST_F(RkExt, TheMagazineRefillFillsToTheMaximumAndEndsTheUse) {
  part->uses = 2;
  part->duration = 5;
  part->use_cooldown = 9;
  part->magazine[0] = 50;
  ASSERT_EQ(setup(RKEXT_MAGAZINE), 1);
  _weapon_st& w = m->asmp.weapon[0];
  w = _weapon_st{};
  w.ammo = 180;
  w.magazine = 200;
  w.hit[0] = 0x08 | 0x10;
  m->weapon[0].params = &w;
  m->asmp.part[12] = &params->arm_right.c;
  CombatRecord_Init();
  StTrainingTrend& trend = *GetTrainingTrend();
  // A stale value that the refill must overwrite; otherwise the zero checked at the end could
  // simply be the initial one.
  trend.weapon[TREND_ARM_R].rounds = 7;
  press();
  EXPECT_EQ(w.ammo, 200);
  // The use is over within the press, although the part has a duration of 5 frames.
  EXPECT_EQ(ext->open, 0);
  EXPECT_EQ(ext->cooldown, 9);
  EXPECT_EQ(ext->uses_left, 1);
  // The trend counts the 20 rounds refilled; the right arm has none missing now.
  EXPECT_EQ(trend.weapon[TREND_EXT].rounds, 20);
  EXPECT_EQ(trend.weapon[TREND_ARM_R].rounds, 0);
}

// ---- weapons ----

TEST_F(RkExt, TheLinkWeaponRidesOnTheMissileHookAtTheLockedTargets) {
  alignas(16) static StModel a, b;
  m->lock.slot[0].flags = LOCK_LOCKED;
  m->lock.slot[0].target = &a;
  m->lock.slot[0].shots = 1;
  m->lock.slot[1].flags = LOCK_LOCKED;
  m->lock.slot[1].target = &b;
  m->lock.slot[1].shots = 1;
  ASSERT_EQ(setup(RKEXT_LINK), 1);
  // The plain test models carry no markers, so the number of launch points is set by hand. One
  // shot leaves from each, which takes the ammunition from 10 to 7.
  ext->points = 3;
  m->asmp.ext_weapon.ammo = 10;
  m->asmp.ext_weapon.reload = 2;
  m->asmp.ext_weapon.part_id = 555;
  frame();
  EXPECT_EQ(m->hook_missile_launch.get(), nullptr);  // waits to be opened
  press();
  frame();
  ASSERT_NE(m->hook_missile_launch.get(), nullptr);
  alignas(16) static _spell2_data_st shot = spellfix::def(1);
  m->asmp.ext_weapon.spell = static_cast<void*>(&shot);
  spellfix::spawned().clear();
  // The missile launcher calls the hook after a shot that launched.
  EXPECT_EQ(m->hook_missile_launch.get()(m), 1);
  const auto& calls = spellfix::spawned();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].target, &a);
  EXPECT_EQ(calls[1].target, &b);
  EXPECT_EQ(calls[2].target, &a);  // after the last target, the first again
  for (const spellfix::Spawned& c : calls) {
    EXPECT_EQ(c.flags, 0x900u);
    EXPECT_EQ(c.owner_kind, 2);
  }
  EXPECT_EQ(calls[1].muzzle, &ext->work->point[1]);
  EXPECT_EQ(m->asmp.ext_weapon.ammo, 7);
  // The hook takes itself off after the volley, so a missile launched during the reload brings no
  // second one.
  EXPECT_EQ(m->hook_missile_launch.get(), nullptr);
  // Reloaded, the hook is set again.
  for (int f = 0; f < 5; ++f) frame();
  EXPECT_NE(m->hook_missile_launch.get(), nullptr);
}

TEST_F(RkExt, TheJammerMakesMissilesLoseTheirTargetAsOftenAsTheRollsSay) {
  m->asmp.ext_intercept = 30;
  // Endless ammunition keeps the hundred calls below from running the jammer dry.
  m->asmp.ext_weapon.ammo = WEP_AMMO_ENDLESS;
  ASSERT_EQ(setup(RKEXT_JAMMER), 1);
  press();
  frame();
  RkMissileHook* hook = m->hook_missile_count.get();
  ASSERT_NE(hook, nullptr);
  alignas(16) static uint8_t def[192];
  std::memset(def, 0, sizeof def);
  def[0] = 4;  // a guided missile
  static StModel target;
  auto missile_at = [&] {
    return DF_SPELL2_AppearSpellPtr(def, 0, SPELL_OWNER_NONE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, &target, 0, 0);
  };
  // The same seed is used twice: first to work out the expected losses, then for the real calls.
  // The totals agree only as long as the hook draws one number per missile and launching a missile
  // draws none.
  ps2_srand(1234);
  int expected = 0;
  // The shift turns the remainder into a roll from 0 to 99, since 0x190000 is 100 times 2 to the
  // 14th. A roll of 30 or more loses the target, so the value is the chance to keep it and about
  // 70 of 100 missiles go astray.
  for (int i = 0; i < 100; ++i) expected += int((uint32_t(ps2_rand()) % 0x190000u) >> 14) >= 30;
  ps2_srand(1234);
  int lost = 0;
  for (int i = 0; i < 100; ++i) {
    _spell2* missile = missile_at();
    ASSERT_NE(missile, nullptr);
    const int r = hook(m, missile);
    const bool gone = missile->target.get() == nullptr;
    EXPECT_EQ(r, gone ? 1 : 0);
    lost += gone;
  }
  EXPECT_EQ(lost, expected);
  EXPECT_GT(lost, 55);
  EXPECT_LT(lost, 85);
  // The missile's definition adds to the value: 30 + 70 keeps every target.
  def[64] = 70;
  for (int i = 0; i < 20; ++i) {
    _spell2* missile = missile_at();
    EXPECT_EQ(hook(m, missile), 0);
    EXPECT_EQ(missile->target.get(), &target);
  }
  // A missile that died this frame is left alone and costs no round.
  m->asmp.ext_weapon.ammo = 5;
  _spell2* dead = missile_at();
  __spell_KillSpellProc(dead);
  EXPECT_EQ(hook(m, dead), 0);
  EXPECT_EQ(m->asmp.ext_weapon.ammo, 5);
}

TEST_F(RkExt, TheAutomaticCounterNeedsARoundAndWaitsOutItsCoolDown) {
  part->use_cooldown = 4;
  ASSERT_EQ(setup(RKEXT_AUTO_COUNTER), 1);
  press();
  frame();
  RkHitHook* hook = m->hook_hit.get();
  ASSERT_NE(hook, nullptr);
  const int32_t saved = STAGE_ModelNum[MODEL_KIND_MECH];
  // The model count is a global, so it is raised to cover mech 0 for the hook's lookup and put
  // back at the end.
  STAGE_ModelNum[MODEL_KIND_MECH] = 1;
  alignas(16) static _spell2_data_st shot = spellfix::def(1);
  m->asmp.ext_weapon.spell = static_cast<void*>(&shot);
  m->asmp.ext_weapon.ammo = 0;
  EXPECT_EQ(hook(m, 2, 0), 0);  // no round
  EXPECT_TRUE(spellfix::spawned().empty());
  m->asmp.ext_weapon.ammo = 3;
  EXPECT_EQ(hook(m, 2, 0), 1);
  ASSERT_EQ(spellfix::spawned().size(), 1u);
  // The hit names kind 2 and index 0, which leads to the body of mech 0. As the rig has just this
  // one mech, the counter aims at its own carrier.
  EXPECT_EQ(spellfix::spawned()[0].target, m->body.get());
  EXPECT_EQ(ext->cooldown, 4);
  // During the cool-down the round is still spent, but nothing is fired.
  EXPECT_EQ(hook(m, 2, 0), 0);
  EXPECT_EQ(m->asmp.ext_weapon.ammo, 1);
  EXPECT_EQ(spellfix::spawned().size(), 1u);
  STAGE_ModelNum[MODEL_KIND_MECH] = saved;
}

}  // namespace
