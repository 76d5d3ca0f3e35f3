#include "tests/support/pilot_mech.h"

#include <array>
#include <cstring>

#include "src/rk/rkext.h"
#include "src/rk/rkloader.h"
#include "src/rk/rkwep.h"
#include "src/rk/rkwep_rblade.h"
#include "tests/support/model_blocks.h"
#include "tests/support/part_catalogue.h"
#include "tests/support/part_files.h"

namespace pilotfix {

namespace {
using partfix::Bytes;

template <typename T>
void put(Bytes& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}
template <typename T>
void put(void* block, size_t at, T v) {
  std::memcpy(static_cast<uint8_t*>(block) + at, &v, sizeof v);
}

// Positions of the changed parts.
constexpr int kMotions = 70, kMotionFrames = 30;
constexpr int POS_ARMS = 2, POS_EXT = 9, POS_BACK_R = 10, POS_BACK_L = 11, POS_ARM_R = 12, POS_ARM_L = 13;

// A weapon record firing one round of projectile 0 per shot from sight row 0, its motions the
// first three of its model.
Bytes weapon(uint8_t kind, uint16_t ammo, uint8_t locks, uint8_t interval, uint8_t reload, float range) {
  Bytes w = partfix::weapon_record(kind, range);
  w[2] = 1;  // burst cycles
  put(w, 4, ammo);
  w[8] = 0;  // sight row
  w[10] = locks;
  w[11] = 100;  // lock percentage
  w[12] = 1;    // rounds per shot
  w[13] = 1;    // shots per trigger
  w[14] = interval;
  w[16] = reload;
  w[18] = 0, w[19] = 1, w[20] = 2;  // equip, release and shot motions
  put(w, 24 + 2, uint16_t(100));    // damage of the hit block
  put(w, 68, int16_t(0));           // projectile 0 of the part's effect set
  put(w, 84, 8.0f);                 // launch speed
  return w;
}

// The entries of one position's file with the weapon records (if any) in its effect set.
std::string file_of(int pos, const RkPlayerParamSt& p, const std::vector<Bytes>& weapons) {
  std::vector<partfix::Entry> e = partfix::synthetic_part_entries(pos, p);
  if (!weapons.empty()) {
    partfix::EffectSet fx;
    fx.weapons = weapons;
    fx.spells = 1;
    fx.icon = true;
    e[1].data = partfix::effect_set(fx);
  }
  return partfix::part_file(partfix::part_image(e));
}

// The body motions: every motion the mech plays (the blade swings are 49, 50, 66 and 67) as
// kMotionFrames frames of the synthetic body's nodes standing still.
std::string motion_file() {
  std::vector<mdlfix::Mi2> motions(kMotions);
  for (mdlfix::Mi2& m : motions) {
    m.length = kMotionFrames;
    for (int i = 0; i < partfix::SYNTH_BODY_NODES; ++i) {
      mdlfix::Node n;
      n.omd_obj = uint8_t(i);
      n.sibling = i + 1 < partfix::SYNTH_BODY_NODES ? i + 1 : -1;
      n.keys = {mdlfix::Key{}};
      m.nodes.push_back(n);
    }
  }
  const Bytes b = mdlfix::mix(motions);
  return std::string(b.begin(), b.end());
}

std::string player_assembly() {
  std::array<int16_t, 16> ids{};
  for (int p = 0; p < 14; ++p) ids[size_t(p)] = partfix::SYNTH_PLAYER_PART_ID;
  ids[POS_BACK_L] = 0;
  return catfix::initial_assembly_file(ids);
}
}  // namespace

Bytes gun_record() { return weapon(WEP_KIND_GUN, kGunAmmo, 1, kGunInterval, kGunReload, 300.0f); }
Bytes missile_record() { return weapon(WEP_KIND_MISSILE, kMissileAmmo, kMissileLocks, 20, 30, 500.0f); }

void pilot_part_params(RkPlayerParamSt* p) {
  partfix::synthetic_part_params(p);
  for (int pos = 0; pos < 16; ++pos) {
    RkPartCommonSt* c = RkAsm_PartBlock(p, pos);
    c->id = uint16_t(RkLoader_PartKind(pos)->category * 1000 + partfix::SYNTH_PLAYER_PART_ID);
  }
  // The arms carry the blade rate every blade's damage is scaled by.
  RkBladeValuesSt arms{};
  arms.rate = 100;
  std::memcpy(reinterpret_cast<uint8_t*>(&p->arms) + RK_BLADE_VALUES_ARMS, &arms, sizeof arms);
  // A blade on the left arm (left-hand kind 0).
  p->arm_left.c.kind = 0;
  RkBladeValuesSt blade{};
  blade.energy = 10;
  blade.recovery = 20;
  blade.reach = kBladeReach;
  blade.heat = 1.0f;
  blade.rate = 100;
  std::memcpy(blade.hit + 2, &kBladeDamage, 2);
  std::memcpy(reinterpret_cast<uint8_t*>(&p->arm_left) + RK_BLADE_VALUES_ARM_LEFT, &blade, sizeof blade);
  // The right back is a weapon (second kind byte 0), the arms are plain arms (kind 0).
  p->back[0].c.kind = 0;
  p->back[0].c.kind2 = 0;
  p->arms.b.c.kind = 0;
  // A side booster: thrust, its push and length in frames, the energy per use.
  p->ext.kind = RKEXT_SIDE_BOOST;
  p->ext.thrust = 4.0f;
  p->ext.value = 50;
  p->ext.byte[0] = kExtPushFrames;
  p->ext.byte[1] = kExtFrames;
  p->ext.heat = 1.0f;
}

NumberedFiles pilot_mech_files() {
  static RkPlayerParamSt p;
  pilot_part_params(&p);
  NumberedFiles f;
  const auto number = [](int pos) { return partfix::file_base(pos) + partfix::SYNTH_PLAYER_PART_ID; };
  f[number(POS_ARMS)] = file_of(POS_ARMS, p, {});
  f[number(POS_EXT)] = file_of(POS_EXT, p, {});
  f[number(POS_BACK_R)] = file_of(POS_BACK_R, p, {missile_record()});
  f[number(POS_ARM_R)] = file_of(POS_ARM_R, p, {gun_record()});
  f[number(POS_ARM_L)] = file_of(POS_ARM_L, p, {});
  f[3010] = player_assembly();
  f[60000 + RkLoader_GetAnimIdFromCoreArmLeg(&p)] = motion_file();
  return f;
}

}  // namespace pilotfix
