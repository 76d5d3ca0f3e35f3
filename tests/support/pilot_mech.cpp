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

// Boxes around the mech's origin by part position, so that the drawn mech shows its parts: legs,
// core and head stacked (y grows downwards), arms and hand weapons at the sides, back units and
// the extension behind.
struct Box {
  float x0, y0, z0, x1, y1, z1;
  float rgba[4];
};
const Box kBoxes[14] = {
    {-1.6f, -6.0f, -1.0f, 1.6f, -3.2f, 1.0f, {90, 100, 120, 128}},     // core
    {-0.7f, -7.3f, -0.7f, 0.7f, -6.0f, 0.7f, {120, 120, 130, 128}},    // head
    {-2.8f, -5.8f, -0.6f, 2.8f, -4.8f, 0.6f, {80, 90, 110, 128}},      // arms
    {-1.3f, -3.2f, -0.8f, 1.3f, 0.0f, 0.8f, {70, 75, 90, 128}},        // legs
    {-1.0f, -5.6f, 1.0f, 1.0f, -3.8f, 1.8f, {60, 60, 70, 128}},        // booster
    {0, 0, 0, 0, 0, 0, {0, 0, 0, 0}},                                   // (FCS, generator and
    {0, 0, 0, 0, 0, 0, {0, 0, 0, 0}},                                   //  radiator have no
    {0, 0, 0, 0, 0, 0, {0, 0, 0, 0}},                                   //  model)
    {-0.5f, -4.6f, -1.2f, 0.5f, -4.0f, -1.0f, {80, 80, 80, 128}},      // inside
    {-2.2f, -4.4f, 0.8f, -1.6f, -3.6f, 1.6f, {150, 120, 40, 128}},     // extension
    {0.6f, -7.6f, 1.0f, 1.6f, -5.8f, 2.0f, {140, 60, 50, 128}},        // right back
    {-1.6f, -7.6f, 1.0f, -0.6f, -5.8f, 2.0f, {140, 60, 50, 128}},      // left back
    {2.6f, -5.2f, -2.4f, 3.3f, -4.5f, 0.4f, {60, 60, 60, 128}},        // right hand
    {-3.3f, -5.2f, -2.0f, -2.6f, -4.5f, 0.4f, {170, 170, 190, 128}},   // left hand
};

// Where the gun's muzzle marker sits in its model: the middle of the right hand's front face, where
// its rounds leave (forward is -z).
constexpr float kGunMuzzle[3] = {2.95f, -4.85f, -2.4f};

// A muzzle marker: a triangle of colour (12, 12, 12, 255) around `at`, the first muzzle of a weapon
// model, its normal (three bytes biased by 128) pointing forward; the loader folds it to a point.
std::vector<mdlfix::RunVertex> muzzle_marker(const float at[3]) {
  const float offset[3][2] = {{0.0f, -0.1f}, {-0.1f, 0.05f}, {0.1f, 0.05f}};
  std::vector<mdlfix::RunVertex> v(3);
  for (int k = 0; k < 3; ++k) {
    v[size_t(k)].pos[0] = at[0] + offset[k][0];
    v[size_t(k)].pos[1] = at[1] + offset[k][1];
    v[size_t(k)].pos[2] = at[2];
    const float n[3] = {128.0f, 128.0f, 127.0f}, c[4] = {12.0f, 12.0f, 12.0f, 255.0f};
    std::memcpy(v[size_t(k)].normal, n, sizeof n);
    std::memcpy(v[size_t(k)].rgba, c, sizeof c);
    v[size_t(k)].restart = k < 2;
  }
  return v;
}

// The box of position `pos` as one packet; the right hand's own model (`muzzle`) starts with its
// muzzle marker.
mdlfix::Packet box_packet(int pos, bool first, bool last, bool muzzle = false) {
  const Box& b = kBoxes[pos];
  std::vector<mdlfix::RunVertex> v = muzzle ? muzzle_marker(kGunMuzzle) : std::vector<mdlfix::RunVertex>{};
  for (const mdlfix::RunVertex& r : mdlfix::box_run_vertices(b.x0, b.y0, b.z0, b.x1, b.y1, b.z1, b.rgba))
    v.push_back(r);
  // The object's first packet starts the model program, the later ones continue it; the last
  // returns to the list that called the object.
  constexpr uint32_t kStripGouraud = 0x04 | 0x08, kStart = 0x14000200u, kContinue = 0x17000000u;
  mdlfix::Packet packet;
  packet.raw = mdlfix::vu1_run_packet(v, kStripGouraud, 0, first ? kStart : kContinue, last ? 6 : 1);
  return packet;
}

// A one-object model of the boxes of `positions`.
Bytes boxes_model(const std::vector<int>& positions, bool muzzle = false) {
  mdlfix::OmdObject o;
  for (size_t i = 0; i < positions.size(); ++i)
    o.packets.push_back(box_packet(positions[i], i == 0, i + 1 == positions.size(), muzzle && i == 0));
  return mdlfix::omd({o});
}

// The models of position `pos`: the body parts (core, head, arms, legs) carry the whole figure,
// since the body's first object is the one the mech's matrix places; the others their own box.
Bytes part_model(int pos) {
  if (pos <= 3) return boxes_model({3, 0, 1, 2, 4, 8, 9, 10, 12, 13});
  return boxes_model({pos}, pos == POS_ARM_R);
}

// The entries of one position's file with the weapon records (if any) in its effect set, and the
// position's box as its models.
std::string file_of(int pos, const RkPlayerParamSt& p, const std::vector<Bytes>& weapons,
                    const std::vector<Bytes>& spells = {}, const std::vector<Bytes>& magics = {}) {
  std::vector<partfix::Entry> e = partfix::synthetic_part_entries(pos, p);
  for (partfix::Entry& entry : e)
    if (entry.type == 3 || entry.type == 4) entry.data = part_model(pos);
  if (!weapons.empty()) {
    partfix::EffectSet fx;
    fx.weapons = weapons;
    fx.spells = 1;
    fx.spell_records = spells;
    fx.magic_records = magics;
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

NumberedFiles pilot_mech_files() { return pilot_mech_files(Arms{gun_record(), missile_record(), {}, {}, {}}); }

NumberedFiles pilot_mech_files(const Arms& arms) {
  static RkPlayerParamSt p;
  pilot_part_params(&p);
  NumberedFiles f;
  const auto number = [](int pos) { return partfix::file_base(pos) + partfix::SYNTH_PLAYER_PART_ID; };
  for (int pos = 0; pos < 14; ++pos) {
    // FCS, generator and radiator files are blocks alone; the empty left back would share the
    // right back's file.
    if ((pos >= 5 && pos <= 7) || pos == POS_BACK_L) continue;
    if (pos == POS_BACK_R) f[number(pos)] = file_of(pos, p, {arms.missile}, arms.missile_spells, arms.magics);
    else if (pos == POS_ARM_R) f[number(pos)] = file_of(pos, p, {arms.gun}, arms.gun_spells, arms.magics);
    else f[number(pos)] = file_of(pos, p, {});
  }
  f[3010] = player_assembly();
  f[60000 + RkLoader_GetAnimIdFromCoreArmLeg(&p)] = motion_file();
  return f;
}

}  // namespace pilotfix
