// Hits on a mech: the damage formula and its AP rules, kills and their statistics, guards,
// knock-back and the attacker indices a projectile hands over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "src/com/comtg.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/rk/parts/ob.h"
#include "src/rk/rkact.h"
#include "src/rk/rkasm.h"
#include "src/rk/rkdamage.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkboot.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"
#include "tests/support/combat_record.h"
#include "tests/support/rk_rig.h"

namespace {

RkRig rig;
float g_saved[ASMPARAM_ENTRIES];
int g_hook_calls, g_hook_kind, g_hook_index, g_guard_msgs;

int hit_hook(RkPlayerSt*, int kind, int index) {
  ++g_hook_calls;
  g_hook_kind = kind;
  g_hook_index = index;
  return 0;
}
int attacker_msg(void*, int msg, StModel*, void*) {
  if (msg == 2) ++g_guard_msgs;
  return 0;
}

class RkDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(g_saved, g_asmparam, sizeof g_saved);
    std::memset(g_asmparam, 0, sizeof g_asmparam);
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    s_sortie.type = SORTIE_TEST_RUN;
    s_sortie.prov_damage_reduction = 0.0f;
    NowPlayerNum = NowUserPlayerNum = 1;
    ViewNum = 1;
    g_hook_calls = g_guard_msgs = 0;
    g_asmparam[67] = 1.0f;   // heat per raw heat
    g_asmparam[98] = 1.0f;   // damage scale of enemy and environment hits
    g_asmparam[99] = 2.0f;   // damage scale of mech hits
    g_asmparam[100] = g_asmparam[101] = 1.0f;
    g_asmparam[103] = 1.0f;  // stagger per impact
    g_asmparam[104] = 100.0f;
    g_asmparam[105] = 3.0f;
    g_asmparam[106] = 3.0f;
    g_asmparam[46] = 20.0f;  // stagger that knocks back
    mech(0);
  }
  void TearDown() override {
    std::memcpy(g_asmparam, g_saved, sizeof g_saved);
    Info_Reset();
    Com_Dmg_Reset();
  }
  // Mech n facing heading 0, 10 high, defence 64/64 with stability 64.
  RkPlayerSt* mech(int n) {
    rig.init(n);
    RkPlayerSt* x = rig.m;
    x->height = 10.0f;
    x->radius = 7.0f;
    x->asmp.option_mul2 = 1.0f;
    const int32_t base[4] = {64, 64, 64, 0};
    std::memcpy(x->asmp.def_base, base, sizeof base);
    std::memcpy(x->asmp.def_shield, base, sizeof base);
    std::memcpy(x->asmp.def_ext, base, sizeof base);
    RK_SetAction(x, RKACT_STOP);
    return x;
  }
  static void hit(RkPlayerSt* x, RkDamageSt d, int kind = 0, int index = 0, const float* pos = nullptr) {
    static const float dir[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float front[4] = {x->pos[0], x->pos[1] - 5.0f, x->pos[2] - 20.0f, 1.0f};
    RkCtrl_HitAttack(x, &d, dir, pos ? pos : front, kind, index);
  }
};

TEST_F(RkDamage, DamageFormulaOverAssemblies) {
  struct Case {
    const char* name;
    uint16_t flags, damage;
    int32_t physical, energy;
    int kind, index;
    uint16_t special;
    int32_t ap, ap_after;
  };
  const Case cases[] = {
      // 74 / 75 is 0: no damage at all, yet it heats, staggers and reaches the hit hook.
      {"below one unit", 0x0000, 74, 64, 64, 0, 0, 0, 1000, 1000},
      {"no defence", 0x0000, 7500, 32, 32, 0, 0, 0, 1000, 900},
      {"physical halved", 0x0010, 1500, 32, 64, 0, 0, 0, 1000, 990},
      {"energy doubled, mech scale", 0x0020, 750, 64, 128, 2, 1, 0, 1000, 960},
      {"defence kind 0x30 is none", 0x0030, 750, 1, 1, 0, 0, 0, 1000, 990},
      // The AP floor keeps 1 AP and the mech still reacts.
      {"AP floor", 0x0000, 7500, 64, 64, 0, 0, RK_SPECIAL_AP_FLOOR, 5, 1},
      {"no damage flag", 0x0000, 7500, 64, 64, 0, 0, RK_SPECIAL_NO_DAMAGE, 1000, 1000},
  };
  for (const Case& c : cases) {
    RkPlayerSt* x = mech(0);
    x->asmp.def_base[0] = c.physical;
    x->asmp.def_base[1] = c.energy;
    x->ap = c.ap;
    x->special = c.special;
    x->hook_hit = hit_hook;
    g_hook_calls = 0;
    hit(x, RkDamageSt{c.flags, c.damage, 10, 10}, c.kind, c.index);
    EXPECT_EQ(x->ap, c.ap_after) << c.name;
    EXPECT_GT(x->inst->head.heat_in, 0.0f) << c.name;
    EXPECT_EQ(g_hook_calls, 1) << c.name;
    EXPECT_EQ(x->death_counter, 0) << c.name;
    if (c.special != RK_SPECIAL_NO_DAMAGE) {
      EXPECT_EQ(x->stagger_frames, 5) << c.name;  // 10 x 64 / 64
    }
    EXPECT_EQ((x->state & RK_STATE_DAMAGED) != 0, c.ap != c.ap_after || c.special == RK_SPECIAL_AP_FLOOR) << c.name;
  }
  // Sortie scales: a mission takes its reduction off, a versus uses entry 197.
  s_sortie.type = SORTIE_MISSION;
  s_sortie.prov_damage_reduction = 0.25f;
  RkPlayerSt* x = mech(0);
  hit(x, RkDamageSt{0, 7500, 0, 0});
  EXPECT_EQ(x->ap, 925);
  s_sortie.type = SORTIE_VERSUS;
  g_asmparam[197] = 3.0f;
  x = mech(0);
  hit(x, RkDamageSt{0, 7500, 0, 0});
  EXPECT_EQ(x->ap, 700);
  // Invulnerable or combat off: nothing at all.
  x = mech(0);
  x->state = RK_STATE_INVULNERABLE;
  hit(x, RkDamageSt{0, 7500, 10, 10});
  EXPECT_EQ(x->ap, 1000);
  EXPECT_EQ(x->inst->head.heat_in, 0.0f);
}

TEST_F(RkDamage, DescriptorEffects) {
  g_asmparam[123] = 2.0f;   // jam frames per raw damage
  g_asmparam[109] = 0.0f;   // burn damage per damage: 0 gives 1
  g_asmparam[111] = 30.0f;  // burn frames
  g_asmparam[165] = 40.0f;  // drain frames
  RkPlayerSt* x = mech(0);
  hit(x, RkDamageSt{RKDMG_JAM | RKDMG_BURN | RKDMG_DRAIN, 150, 0, 0});
  EXPECT_EQ(x->lock_jam_frames, 300);
  EXPECT_EQ(x->flare_damage, 1);
  EXPECT_EQ(x->flare_frames, 30);
  EXPECT_EQ(x->drain_frames, 40);
  // Jamming is capped, halved by the head's sensor bit, and a new jam replaces the running one.
  hit(x, RkDamageSt{RKDMG_JAM, 60000, 0, 0});
  EXPECT_EQ(x->lock_jam_frames, RK_LOCK_JAM_MAX);
  x->asmp.sensor_flags = 0x02;
  hit(x, RkDamageSt{RKDMG_JAM, 151, 0, 0});
  EXPECT_EQ(x->lock_jam_frames, 151);
}

TEST_F(RkDamage, KillOfMech2ByMech0CountsItsStatistics) {
  CombatRecordOn record;
  LoopSortie_Reset();
  Memm_InitGeneralBuffer();
  Info_Reset();
  NowPlayerNum = 3;
  ASSERT_EQ(Info_CreateData(INFO_PLAYER, 1), 1);
  ASSERT_EQ(Info_CreateData(INFO_RK, 3), 1);
  ASSERT_EQ(Info_CreateData(INFO_MISSION, 1), 1);
  Com_Dmg_Init();
  static StModel killer_body;
  killer_body = StModel{};
  killer_body.team = 0x1;
  RkPlayerSt* k = &g_rk[0];
  RkInst_Init(0);
  k->index = 0;
  k->body = &killer_body;
  RkPlayerSt* v = mech(2);
  v->body->team = 0x2;  // no team bit shared: an enemy kill
  v->ap = 10;
  hit(v, RkDamageSt{0, 7500, 0, 0}, RK_ATTACKER_MECH, 0);
  EXPECT_EQ(v->ap, 0);
  EXPECT_EQ(v->death_counter, 1);
  EXPECT_EQ(v->inst->head.killer_kind, RK_ATTACKER_MECH);
  EXPECT_EQ(v->inst->head.killer_index, 0);
  EXPECT_EQ(v->inst->head.dmg_rk[0], 200);
  EXPECT_EQ(Info_GetData(INFO_RK, 6, 0, 0), 1);
  EXPECT_EQ(Info_GetData(INFO_RK, 8, 0, 0), 1);
  EXPECT_EQ(Info_GetData(INFO_RK, 7, 0, 0), 0);
  EXPECT_EQ(Info_GetData(INFO_PLAYER, 23, 0, 2), 1);
  EXPECT_EQ(Info_GetData(INFO_MISSION, 5, 0, 0), 1);
  EXPECT_EQ(s_CombatRecord.kills[1], 1u);
  EXPECT_EQ(SPELL_Shooter2Model(RK_ATTACKER_MECH, 0), RkCtrl_GetBodyModel(0));  // the radio talk's shooter
  // One damage event for the computer pilots: victim mech 2, attacker mech 0.
  ASSERT_EQ(s_ComtgEvMng.count, 1);
  const stComDmgEvent& ev = s_ComtgEvMng.buf.get()[0];
  EXPECT_EQ(ev.victim, 2);
  EXPECT_EQ(ev.victim_kind, 0);
  EXPECT_EQ(ev.attacker, 0);
  EXPECT_EQ(ev.attacker_model.get(), &killer_body);
  EXPECT_EQ(ev.victim_model.get(), v->body.get());
  EXPECT_EQ(ev.damage, 200);
  EXPECT_EQ(v->body->hit_kind, RK_ATTACKER_MECH);
  // A further hit on the wreck counts no second kill.
  hit(v, RkDamageSt{0, 7500, 0, 0}, RK_ATTACKER_MECH, 0);
  EXPECT_EQ(Info_GetData(INFO_RK, 6, 0, 0), 1);
  EXPECT_EQ(s_CombatRecord.kills[1], 1u);
  EXPECT_EQ(v->death_counter, 1);
}

TEST_F(RkDamage, KillDuringOverBoostClosesItAndTheExtension) {
  RkPlayerSt* x = mech(0);
  x->asmp.special_kind = RK_SPECIAL_OB;
  rkob_Init(RkInst_GetPartsOb(x), x);
  rkob_Get(x)->state = RKOB_BUSY;
  RK_SetAction(x, RKACT_OB);
  x->floor_height = x->pos[1];  // on the ground
  x->ap = 3;
  RkCtrl_GetPartsExt(x)->open = 1;
  hit(x, RkDamageSt{0, 7500, 0, 0});
  EXPECT_EQ(x->ap, 0);
  EXPECT_EQ(x->action, RKACT_DASHBRAKE);
  EXPECT_EQ(rkob_Get(x)->state, RKOB_CLOSE);
  EXPECT_EQ(RkCtrl_GetPartsExt(x)->open, 0);  // the extension closed
  EXPECT_EQ(x->view_angle[0], 0.0f);
  // The dying mech reacts no more: no stagger, no damage action.
  EXPECT_EQ(x->stagger_frames, 0);
}

TEST_F(RkDamage, GuardAngles) {
  constexpr float deg = 0.017453292f;
  struct Case {
    const char* name;
    bool arm;           // arm shield up (else a side shield)
    int16_t side_el, side_dir;
    float x, y, z;      // hit position relative to the centre (y down, the mech faces -z)
    int guard;          // 0 none, 1 arm shield, 2 side shield
  };
  const Case cases[] = {
      {"arm: straight ahead", true, 0, 0, 0, 0, -20, 1},
      {"arm: behind", true, 0, 0, 0, 0, 20, 0},
      {"arm: ahead, too high", true, 0, 0, 0, -20, -20, 0},
      {"arm: ahead, at the side limit", true, 0, 0, -9, 0, -20, 1},
      {"side: directly above, from behind", false, 91, 30, 0, -20, 0.001f, 2},
      {"side: low from behind (elevation alone)", false, 45, 30, 0, 0, 20, 2},
      {"side: high from behind", false, 45, 30, 0, -30, 20, 0},
      {"side: high ahead (direction alone)", false, 45, 30, 0, -30, -5, 2},
  };
  for (const Case& c : cases) {
    RkPlayerSt* x = mech(0);
    x->asmp.shield_angle[0] = 30.0f * deg;  // elevation
    x->asmp.shield_angle[1] = 25.0f * deg;  // direction
    x->asmp.def_shield[0] = x->asmp.def_shield[1] = 16;
    x->asmp.def_ext[0] = x->asmp.def_ext[1] = 32;
    static RkParamExtSt part;
    part = RkParamExtSt{};
    if (c.arm) {
      x->shield_up = 1;
    } else {
      part.angle = c.side_el;
      part.range = c.side_dir;
      x->asmp.asm_parts[9] = 1;
      x->asmp.part[9] = reinterpret_cast<RkPartCommonSt*>(&part);
      RkPartsExtSt* ext = RkCtrl_GetPartsExt(x);
      ext->kind = 6;
      ext->open = 1;
      ext->shield = 1;
    }
    RkInst_Init(1);
    static StModel attacker;
    attacker = StModel{};
    attacker.msg_func = attacker_msg;
    g_rk[1].body = &attacker;
    g_guard_msgs = 0;
    const float pos[4] = {c.x, -5.0f + c.y, c.z, 1.0f};
    hit(x, RkDamageSt{RKDMG_PHYSICAL, 7500, 0, 0}, RK_ATTACKER_MECH, 1, pos);
    const int32_t expect_ap = 1000 - (c.guard == 1 ? 50 : c.guard == 2 ? 100 : 200);
    EXPECT_EQ(x->ap, expect_ap) << c.name;
    EXPECT_EQ((x->effect_req & 0x0800) != 0, c.guard == 1) << c.name;
    EXPECT_EQ(g_guard_msgs, c.guard ? 1 : 0) << c.name;
  }
}

TEST_F(RkDamage, KnockBackClampsAndStagger) {
  // Impact 100 with entry 104 at 100: strength 80, so every component runs into its clamp.
  RkPlayerSt* x = mech(0);
  x->pos[0] = 1.0f;  // moved 1 this frame on x
  const float dir[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  const float from[4] = {-30.0f, 0.0f, 0.0f, 1.0f};
  RkDamageSt d{0, 0, 0, 100};
  RkCtrl_HitAttack(x, &d, dir, from, 0, 0);
  EXPECT_EQ(x->action, RKACT_GNDDAMAGE);
  EXPECT_FLOAT_EQ(x->velocity[0], 3.0f - 0.08f);  // min(radius - 0.01, entry 105), then the brake
  EXPECT_EQ(x->damage_stagger, 60);       // 100 x 64 / 64, capped
  // Entry 105 above the radius: the radius limits.
  g_asmparam[105] = 100.0f;
  x = mech(0);
  RkCtrl_HitAttack(x, &d, dir, from, 0, 0);
  EXPECT_FLOAT_EQ(x->velocity[0], 6.99f - 0.08f);
  // Airborne: the air damage action with half the vertical knock-back.
  x = mech(0);
  RK_SetAction(x, RKACT_FLY);
  const float down[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  const float above[4] = {0.0f, -30.0f, 0.0f, 1.0f};
  RkCtrl_HitAttack(x, &d, down, above, 0, 0);
  EXPECT_EQ(x->action, RKACT_AIRDAMAGE);
  EXPECT_FLOAT_EQ(x->velocity[1], 1.5f);  // clamp 3 halved
  // A light hit only freezes the animation, at most 5 frames.
  x = mech(0);
  d.impact = 12;
  RkCtrl_HitAttack(x, &d, dir, from, 0, 0);
  EXPECT_EQ(x->action, RKACT_STOP);
  EXPECT_EQ(x->stagger_frames, 5);
  // Stability 0: the full stagger; in over boost no knock-back at all.
  x = mech(0);
  x->asmp.def_base[2] = 0;
  RK_SetAction(x, RKACT_OB);
  RkCtrl_HitAttack(x, &d, dir, from, 0, 0);
  EXPECT_EQ(x->action, RKACT_OB);
  EXPECT_EQ(x->velocity[0], 0.0f);
  // The guard reaction of a blade striking a shield: damage 0, still knocked back.
  x = mech(0);
  d.impact = 100;
  RkCtrl_DamageReaction(x, &d, dir, from, 0);
  EXPECT_EQ(x->action, RKACT_GNDDAMAGE);
  EXPECT_EQ(x->state & RK_STATE_DAMAGED, 0);
}

TEST_F(RkDamage, AttackerIndices) {
  RkPlayerSt* x = mech(0);
  Memm_InitGeneralBuffer();
  Com_Dmg_Init();
  // A mech index outside the four mechs: the damage lands, no counter moves, one line.
  testing::internal::CaptureStderr();
  hit(x, RkDamageSt{0, 7500, 0, 0}, RK_ATTACKER_MECH, 9);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(x->ap, 800);
  for (int32_t c : x->inst->head.dmg_rk) EXPECT_EQ(c, 0);
  EXPECT_EQ(x->inst->head.dmg_enemy, 0);
  // 0x7F marks no attacker: kind 0, index 0, the smaller scale.
  hit(x, RkDamageSt{0, 7500, 0, 0}, RK_ATTACKER_MECH, RK_ATTACKER_ANON);
  EXPECT_EQ(x->ap, 700);
  EXPECT_EQ(x->body->hit_kind, 0);
  EXPECT_EQ(x->body->hit_detail, 0);
  // An enemy that does not exist adds to the enemy damage but reaches no computer pilot.
  Chr = nullptr;
  hit(x, RkDamageSt{0, 7500, 0, 0}, RK_ATTACKER_ENEMY, 3);
  EXPECT_EQ(x->inst->head.dmg_enemy, 100);
  EXPECT_EQ(s_ComtgEvMng.count, 0);
  EXPECT_EQ(SPELL_Shooter2Model(RK_ATTACKER_ENEMY, 3), nullptr);  // the radio talk finds no shooter
}

TEST_F(RkDamage, SuppliesAndHeat) {
  RkPlayerSt* x = mech(0);
  x->ap = 40;
  x->state = RK_STATE_LOW_AP;
  RkCtrl_APRestore(x);
  EXPECT_EQ(x->ap, 100);
  EXPECT_NE(x->state & RK_STATE_LOW_AP, 0);  // exactly a tenth keeps the bit
  x->ap = 980;
  RkCtrl_APRestore(x);
  EXPECT_EQ(x->ap, 1000);
  EXPECT_EQ(x->state & RK_STATE_LOW_AP, 0);
  // Heat gain: the assembly factor times the sortie multiplier of the sortie type.
  g_asmparam[100] = 2.0f;
  g_asmparam[101] = 5.0f;
  x->asmp.option_mul2 = 1.5f;
  RkCtrl_AddHeat(x, 10.0f);
  EXPECT_FLOAT_EQ(x->inst->head.heat_in, 30.0f);
  s_sortie.type = SORTIE_ARENA;
  RkCtrl_AddHeat(x, 10.0f);
  EXPECT_FLOAT_EQ(x->inst->head.heat_in, 105.0f);
  MyI.sceneLock = 1;  // combat off
  RkCtrl_AddHeat(x, 10.0f);
  EXPECT_FLOAT_EQ(x->inst->head.heat_in, 105.0f);
  // Magazines back to their maximum.
  MyI.sceneLock = 0;
  x->asmp.weapon[2].magazine = 40;
  x->asmp.weapon[2].ammo = 3;
  RkCtrl_GetPartsExt(x)->kind = 17;
  x->asmp.ext_weapon.magazine = 9;
  RkCtrl_MagazineSupply(x);
  EXPECT_EQ(x->asmp.weapon[2].ammo, 40);
  EXPECT_EQ(x->asmp.ext_weapon.ammo, 0);  // no extension
}

}  // namespace
