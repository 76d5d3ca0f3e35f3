#include "tests/support/synthetic_fight.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/rk/rkwep.h"
#include "src/sfx/magic.h"
#include "src/stage/stginfo.h"
#include "tests/support/event_script.h"
#include "tests/support/model_blocks.h"
#include "tests/support/pilot_mech.h"
#include "tests/support/stage_run.h"
#include "tests/support/synthetic_game.h"

namespace fightfix {

namespace {
using Bytes = std::vector<uint8_t>;

template <typename T>
Bytes bytes_of(const T& v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// A hit block of full damage over the whole flight.
SfxDstat hit(uint16_t damage, uint16_t heat) {
  SfxDstat h{};
  h.damage = damage;
  h.heat = heat;
  h.near_floor = h.far_floor = 100;
  h.near_ramp = 0;
  h.far_ramp = 100;
  return h;
}

SpellLaunchSt launch(uint16_t life, float speed, float range) {
  SpellLaunchSt l{};
  l.life = life;
  l.speed = speed;
  l.range = range;
  l.slowest_percent = 100;
  return l;
}

// A straight shot whose every hit leaves child `flash`.
_spell2_data_st shot(int16_t body, int16_t flash, const SfxDstat& h, const SpellLaunchSt& l) {
  _spell2_data_st d{};
  d.kind = kKindShot;
  d.body_magic = body;
  d.count = 1;
  d.special_child = -1;
  for (int16_t& c : d.child) c = flash;
  d.hit = h;
  d.launch = l;
  return d;
}

// A short-lived spark of a few particles, the effect kind the projectiles' bodies and flashes use,
// drawn with the synthetic effect model.
_magic2_data_st spark(uint8_t particles, uint16_t life, uint8_t red) {
  _magic2_data_st d{};
  d.life = life;
  d.per_burst = particles;
  d.model = kSynthEffectModel;
  d.alpha_reg = kSynthEffectAlpha;
  d.test_reg = kSynthEffectTest;
  d.key_kind = 1;
  d.key_period = 8;
  d.speed = 0.1f;
  for (float& s : d.base_scale) s = 1.5f;
  for (int a = 0; a < 3; ++a) d.scale_key[0][a] = 100, d.scale_key[3][a] = 40;
  d.colour[0] = red;
  d.colour[1] = 100;
  d.colour[2] = 40;
  d.colour[3] = 128;
  for (int c = 0; c < 4; ++c) d.colour_key[0][c] = 100;
  return d;
}

// The pilot's weapon record grown to hold its whole launch block from byte 80 (life, speed and
// range there are the record's launch values), with a hit block of full damage.
Bytes armed(Bytes w, const SfxDstat& h, const SpellLaunchSt& l) {
  w.resize(80 + sizeof(SpellLaunchSt), 0);
  std::memcpy(w.data() + 24, &h, sizeof h);
  std::memcpy(w.data() + 80, &l, sizeof l);
  return w;
}
}  // namespace

_spell2_data_st enemy_shot() {
  return shot(1, kHitFlash, hit(kEnemyDamage, kEnemyHeat), launch(90, 4.0f, 300.0f));
}

_spell2_data_st hit_flash(bool from_head) {
  _spell2_data_st d{};
  d.kind = kKindFlash;
  d.body_magic = from_head ? 1 : 2;
  d.count = 1;
  d.special_child = -1;
  for (int16_t& c : d.child) c = -1;
  d.value_a = d.value_b = 1.0f;  // start and end radius
  d.launch = launch(1, 0.0f, 0.0f);
  return d;
}

_spell2_data_st gun_shot() {
  return shot(0, kHeadFlash, hit(kGunDamage, kGunHeat), launch(60, 8.0f, 300.0f));
}

_spell2_data_st missile() {
  _spell2_data_st d = shot(0, kHeadFlash, hit(kMissileDamage, kMissileHeat), launch(180, 3.0f, 500.0f));
  d.kind = kKindMissile;
  d.launch.speed_spread = 0.08f;  // turn rate towards the aim point
  d.launch.accel = 0.05f;
  d.launch.speed_limit = 6.0f;
  d.launch.homing_frame = 8;
  d.launch.radar = 1;
  return d;
}

_spell2_data_st dying_effect() {
  _spell2_data_st d{};
  d.kind = kKindEmitter;
  d.body_magic = kDyingSparks;
  d.count = 1;
  d.special_child = -1;
  for (int16_t& c : d.child) c = -1;
  d.second_magic = kDyingFlare;
  d.muzzle_magic = kDyingBurst;
  // The count the dying model sets replaces this life.
  d.launch = launch(60, 0.0f, 0.0f);
  return d;
}

std::string spell_file() {
  std::string s(size_t(kDefinitions) * SPELL_DATA_BYTES, '\0');
  const _spell2_data_st shot = enemy_shot(), flash = hit_flash(false), dying = dying_effect();
  std::memcpy(&s[kEnemyShot * SPELL_DATA_BYTES], &shot, sizeof shot);
  std::memcpy(&s[kHitFlash * SPELL_DATA_BYTES], &flash, sizeof flash);
  std::memcpy(&s[size_t(kDyingEffect) * SPELL_DATA_BYTES], &dying, sizeof dying);
  return s;
}

namespace {

// The stage enemies' one gun (bursts of the enemy shot), lock, stagger, worth and heat.
void arm(EnemyDataSt& d, int burst_wait) {
  EnemyWeaponSt& w = d.weapon[0];
  w.spell = kEnemyShot;
  w.burst_wait = burst_wait;
  w.muzzle = 0x10;  // one barrel at connection point 0
  w.damage = kEnemyDamage;
  w.impact = 0;  // no knock-back: the pilots keep their keys through the hits
  d.burst[0] = {2, 3, 8};
  d.lock[0] = {250, 32, 32};
  d.stagger = 1000.0f;
  d.death_value = 30;
  d.heat_threshold = kTurretHeatThreshold;
  d.overheat = kTurretOverheat;
}

}  // namespace

EnemyDataSt turret_data() {
  EnemyDataSt d{};
  d.type = 1;
  d.armour = kTurretArmour;
  d.radius = 3.0f;
  d.height = 4.0f;
  d.logic_id = kTurretLogic;
  d.step_height = 1.0f;
  d.pitch_min = -0.6f;
  d.pitch_max = 0.6f;
  d.yaw_range = 3.0f;
  d.hit_flags = kTurretTeam;
  d.yaw_accel = 0.01f;
  d.yaw_limit = 0.04f;
  arm(d, 40);
  return d;
}

EnemyLogicSt turret_logic() {
  EnemyLogicSt l{};
  for (EnemyLogicStateSt& s : l.state) {
    s.think = 1;
    s.shoot_weapon = 1;  // weapon 0
    s.search_range = 250.0f;
    s.search_pitch = 64.0f;
    s.search_yaw = 128.0f;
    EnemyWeaponUseSt& u = s.use[0];
    u.min_dist = 0;
    u.max_dist = 250;
    u.cone_pitch = u.cone_yaw = 0.5f;
    u.probability = 100;
    u.weight = 1;
  }
  return l;
}

EnemyDataSt walker_data() {
  EnemyDataSt d{};
  d.type = kWalkerType;
  // It falls to the floor and never takes the area-alert operation (the stage draws no area).
  d.flags = EDATA_F_GRAVITY | EDATA_F_NO_ALERT;
  d.armour = kWalkerArmour;
  d.radius = 2.5f;
  d.height = 8.0f;
  d.movement = 0;  // a walker: its walk motions' root motion moves it
  d.logic_id = kWalkerLogic;
  d.step_height = 1.0f;
  d.pitch_min = -0.6f;
  d.pitch_max = 0.6f;
  d.hit_flags = kTurretTeam;
  d.yaw_accel = 0.004f;
  d.yaw_limit = 0.03f;
  d.ground_accel = 0.05f;
  d.ground_limit = 0.6f;
  d.ground_damping = 0.8f;
  arm(d, 60);
  return d;
}

EnemyLogicSt walker_logic() {
  EnemyLogicSt l{};
  for (EnemyLogicStateSt& s : l.state) {
    s.think = 120;
    s.search_range = 250.0f;
    s.search_pitch = 64.0f;
    s.search_yaw = 128.0f;
    EnemyWeaponUseSt& u = s.use[0];
    u.min_dist = 0;
    u.max_dist = 200;
    u.cone_pitch = u.cone_yaw = 0.3f;
    u.probability = 100;
    u.weight = 1;
    // APPROACH 2, ROUND REAR and TURN TO ENE; the fourth (operation 0, weight 0) ends the list.
    s.candidate[0] = {13, 0, 90, 1.0f, {kWalkerNear, kWalkerFar}};
    s.candidate[1] = {4, 0, 120, 0.6f, {0.0f, 0.0f}};
    s.candidate[2] = {6, 0, 40, 0.3f, {0.0f, 0.0f}};
  }
  return l;
}

stgfix::Stage::ChrModel walker_model(bool drawn) {
  constexpr uint32_t kStrip = 0x04 | 0x08, kStart = 0x14000200u, kContinue = 0x17000000u;
  constexpr uint32_t kNext = 1, kReturn = 6;
  // The root part: one triangle that is not drawn.
  std::vector<mdlfix::RunVertex> root(3);
  for (int k = 0; k < 3; ++k) root[size_t(k)].pos[0] = 0.1f * float(k), root[size_t(k)].restart = true;
  // The body: legs, core, head, arms and the gun on the right arm (y grows downwards, forward is
  // -z), then the gun's marker, a triangle of red 12 around kWalkerMuzzle.
  const float legs[4] = {70, 80, 95, 128}, core[4] = {120, 60, 50, 128}, head[4] = {140, 140, 150, 128},
              gun[4] = {50, 50, 55, 128};
  std::vector<mdlfix::RunVertex> body = mdlfix::box_run_vertices(-1.4f, -3.5f, -0.9f, 1.4f, 0.0f, 0.9f, legs);
  for (const auto& part : {mdlfix::box_run_vertices(-1.8f, -6.5f, -1.2f, 1.8f, -3.5f, 1.2f, core),
                           mdlfix::box_run_vertices(-0.8f, -8.0f, -0.8f, 0.8f, -6.5f, 0.8f, head),
                           mdlfix::box_run_vertices(2.0f, -6.4f, -2.2f, 2.8f, -5.6f, 0.6f, gun)})
    body.insert(body.end(), part.begin(), part.end());
  mdlfix::Packet marker = mdlfix::marker_packet(12.0f, 0.0f, 0.0f, 1);
  float centre[3] = {};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) centre[i] += marker.verts[size_t(k)].pos[i] / 3.0f;
  for (mdlfix::Vertex& v : marker.verts)
    for (int i = 0; i < 3; ++i) v.pos[i] += kWalkerMuzzle[i] - centre[i];
  marker.dma_id = 6;
  mdlfix::OmdObject r, b;
  if (drawn) {
    const uint64_t tex = stgfix::chr_tex0();
    mdlfix::Packet p;
    p.raw = mdlfix::vu1_run_packet(root, kStrip, tex, kStart, kReturn);
    r.packets = {p};
    // The body starts the model program; the marker's packet continues it and returns.
    mdlfix::Packet q;
    q.raw = mdlfix::vu1_run_packet(body, kStrip, tex, kStart, kNext);
    std::vector<mdlfix::RunVertex> m(marker.verts.size());
    for (size_t i = 0; i < m.size(); ++i) {
      std::memcpy(m[i].pos, marker.verts[i].pos, sizeof m[i].pos);
      std::memcpy(m[i].rgba, marker.verts[i].rgba, sizeof m[i].rgba);
      m[i].restart = marker.verts[i].restart;
    }
    mdlfix::Packet mk;
    mk.raw = mdlfix::vu1_run_packet(m, kStrip, tex, kContinue, kReturn);
    b.packets = {q, mk};
  } else {
    mdlfix::Packet p;
    p.verts = mdlfix::strip(3);
    p.dma_id = 6;
    r.packets = {p};
    b.packets = {marker};
  }
  const mdlfix::Bytes omd = mdlfix::omd({r, b});
  // Every motion: the root's node and the body's beside it (siblings: the body does not follow the
  // root's walk). A walk carries the root along its direction by kWalkerStride a frame, in a
  // straight line (both keys' tangents the whole step); every other motion stands still.
  constexpr float kDir[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
  std::vector<mdlfix::Mi2> motions(kWalkerMotions);
  for (int n = 0; n < kWalkerMotions; ++n) {
    mdlfix::Mi2& m = motions[size_t(n)];
    m.length = kWalkerMotionFrames;
    m.nodes.resize(2);
    m.nodes[0].omd_obj = 0;
    m.nodes[0].sibling = 1;
    m.nodes[1].omd_obj = 1;
    m.nodes[0].keys = m.nodes[1].keys = {mdlfix::Key{}};
    for (int dir = 0; dir < 8; ++dir) {
      if (n != kWalkerWalk[dir] && n != kWalkerWalk[dir] + 30) continue;
      const float len = std::sqrt(kDir[dir][0] * kDir[dir][0] + kDir[dir][1] * kDir[dir][1]);
      const float step[4] = {kDir[dir][0] / len * kWalkerStride * kWalkerMotionFrames, 0.0f,
                             kDir[dir][1] / len * kWalkerStride * kWalkerMotionFrames, 0.0f};
      mdlfix::Key a, z;
      a.span = uint16_t(kWalkerMotionFrames);
      z.frame = uint16_t(kWalkerMotionFrames);
      for (int i = 0; i < 3; ++i) a.pos_out[i] = z.pos_in[i] = z.pos[i] = step[i];
      m.nodes[0].keys = {a, z};
    }
  }
  return {omd, mdlfix::mix(motions)};
}

std::vector<uint8_t> gun_record() {
  return armed(pilotfix::gun_record(), hit(kGunDamage, kGunHeat), gun_shot().launch);
}

std::vector<uint8_t> missile_record() {
  Bytes w = armed(pilotfix::missile_record(), hit(kMissileDamage, kMissileHeat), missile().launch);
  w[11] = kMissileLockPercent;
  return w;
}

stgfix::Stage fight_stage() {
  stgfix::Stage s = stgfix::stage_run_stage();
  s.start[0][3] = kFightStartHeading;
  for (int i = 0; i < kTurrets; ++i) {
    stgfix::Entry t;
    t.id = kTurretModel;
    t.pos[0] = kTurretAt[i][0];
    t.pos[2] = kTurretAt[i][1];
    t.team = kTurretTeam;
    t.chr = {uint8_t(kTurretData), 1, 0, 0, 0};  // type data, logic state 0
    s.chr.push_back(t);
  }
  s.chrMuzzles[kTurretModel] = {kTurretMuzzle[0], kTurretMuzzle[1], kTurretMuzzle[2]};
  stgfix::Entry w;
  w.id = kWalkerModel;
  w.pos[0] = kWalkerAt[0];
  w.pos[2] = kWalkerAt[1];
  w.team = kTurretTeam;
  w.chr = {uint8_t(kWalkerData), 1, 0, 0, 0};
  s.chr.push_back(w);
  s.chrModels[kWalkerModel] = walker_model(s.drawn);
  // The start event of the stage run's stage, with the gauges turned on as a mission's script does.
  evfix::Event start;
  start.atStart = true;
  start.length = stgfix::kStageRunEnd;
  start.jobs = {evfix::Job{0, 0, uint32_t(kGaugeOnFrame), {1.0f}},
                evfix::Job{6, 1, uint32_t(stgfix::kStageRunMessageFrame), {float(stgfix::kStageRunMessage)}},
                evfix::Job{0, 14, uint32_t(stgfix::kStageRunEnd), {1.0f}}};
  s.sections[0] = evfix::section({start});
  return s;
}

std::vector<PadStep> mission_pilot() {
  return {{kPilotJump, kPadBoost},   {kPilotJump + 8, 0},      {kPilotGunFrom, kPadFire}, {kPilotGunTo, 0},
          {kPilotChange, kPadChange}, {kPilotChange + 1, 0}, {kPilotChange + 4, kPadChange}, {kPilotChange + 5, 0},
          {kPilotMissiles, kPadFire}, {kPilotMissiles + 1, 0}};
}

std::vector<PadStep> road_pilot() {
  return {{kRoadJump, kPadBoost},        {kRoadJump + 8, 0},       {kRoadGunFrom, kPadFire},
          {kRoadGunTo, 0},               {kRoadChange, kPadChange}, {kRoadChange + 1, 0},
          {kRoadChange + 4, kPadChange}, {kRoadChange + 5, 0},      {kRoadMissiles[0], kPadFire},
          {kRoadMissiles[0] + 1, 0},     {kRoadMissiles[1], kPadFire}, {kRoadMissiles[1] + 1, 0}};
}

std::vector<std::pair<int, std::string>> mission_event_list(int yes, int first, int back) {
  char stage[64];
  std::snprintf(stage, sizeof stage, "freeze 1 s32 g_nextstage.stage 0x%x", unsigned(kFightStage));
  std::vector<std::pair<int, std::string>> out = {
      {yes, stage}, {first, "unfreeze 1"}, {first, "poke u8 s_sortie.type 0x0"}};
  if (back > 0) out.push_back({back, "poke u8 s_sortie.type 0x1"});
  return out;
}

std::string mission_events(int yes, int first, int back) {
  std::string r;
  for (const auto& [vb, event] : mission_event_list(yes, first, back)) r += "x " + std::to_string(vb) + " " + event + "\n";
  return r;
}

NumberedFiles fight_files() {
  NumberedFiles f;
  const int n = kFightStage;
  const uint8_t v = kFightVariant;
  for (auto& [number, bytes] : stgfix::stage_run_files(fight_stage(), n, v, v, v)) f[number] = bytes;
  pilotfix::Arms arms;
  arms.gun = gun_record();
  arms.missile = missile_record();
  arms.gun_spells = {bytes_of(gun_shot()), bytes_of(hit_flash(true))};
  arms.missile_spells = {bytes_of(missile()), bytes_of(hit_flash(true))};
  arms.magics = {bytes_of(spark(2, 12, 250)), bytes_of(spark(4, 8, 200))};
  for (auto& [number, bytes] : pilotfix::pilot_mech_files(arms)) f[number] = bytes;
  f[5] = spell_file();
  const EnemyDataSt d = turret_data();
  const EnemyLogicSt l = turret_logic();
  f[EDATA_TYPE_FILE + kTurretData] = std::string(reinterpret_cast<const char*>(&d), sizeof d);
  f[EDATA_LOGIC_FILE + kTurretLogic] = std::string(reinterpret_cast<const char*>(&l), sizeof l);
  const EnemyDataSt wd = walker_data();
  const EnemyLogicSt wl = walker_logic();
  f[EDATA_TYPE_FILE + kWalkerData] = std::string(reinterpret_cast<const char*>(&wd), sizeof wd);
  f[EDATA_LOGIC_FILE + kWalkerLogic] = std::string(reinterpret_cast<const char*>(&wl), sizeof wl);
  return f;
}

void add_fight(NumberedFiles& files) {
  // The logical stage table is shared: the base's rows stay, the fight stage takes a row of its own.
  std::string table = files.count(STAGEINFO_FILE) ? files[STAGEINFO_FILE] : std::string();
  if (table.size() < STAGEINFO_ROWS * 8) table.resize(STAGEINFO_ROWS * 8, char(0xFF));
  table[size_t(8 * (kFightLogicalStage - 1))] = char(kFightStage);
  for (auto& [number, bytes] : fight_files()) files[number] = bytes;
  files[STAGEINFO_FILE] = table;
}

}  // namespace fightfix
