// Shells under gravity with their bursts and two collision objects, drones flying to their
// stations, turning and shooting, drifting fields with their wobble, speed rules, ECM source and
// contact with the player's mech, and the effect emitters on a model's body and parts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "src/collision/coll.h"
#include "src/lib/calc.h"
#include "src/lib/mathtbl.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/rk/combat.h"
#include "src/rk/rkasm.h"
#include "src/sfx/magic.h"
#include "src/sfx/spell.h"
#include "src/sfx/spell_prog.h"
#include "src/stage/ecmfield.h"
#include "src/stage/stage.h"
#include "src/stat/lock.h"
#include "src/sound/sndse.h"
#include "tests/support/log_capture.h"
#include "tests/support/magic_rig.h"
#include "tests/support/rk_rig.h"
#include "tests/support/spell_rig.h"

namespace {

constexpr float PI = CALC_PI;
// Records of the test's file 5.
enum : int { SHELL = 1, SHELL_CHILD = 2, BURST = 3, DRONE = 4, SHOT = 5, FIELD = 6, EMITTER = 7, SPRAY = 8,
             // The file needs room up to record 257, which the last test uses because that record
             // number itself changes how an emitter fires.
             FILE_RECORDS = 260 };
// Effects of the global table.
enum : int { FX_START = 30, FX_FLASH = 31, FX_SPARK = 32, FX_BURST = 48 };

// One model shared by the whole suite as target and owner of parts. SetUp resets it and gives it
// an identity matrix, so a test may move, hide or retype it freely; the objects it points to are
// filled in by the emitter fixture.
alignas(16) StModel g_model;
alignas(16) ObjectSt g_objects[4];
alignas(16) float g_object_mtx[4][4][4];
alignas(16) StModel g_chr[2];
alignas(16) uint8_t g_placement[2][0x60];
RkRig g_mech;

// Fills the sine table with one full turn for as long as a fixture lives. It is a member of the
// fixture, so the table is ready before SetUp spawns or calculates anything and is zeroed only
// after TearDown.
struct SineTable {
  SineTable() {
    for (int i = 0; i < SINTABLE_SIZE; ++i) Sintable[i] = static_cast<float>(std::sin(i * 2.0 * M_PI / SINTABLE_STEPS));
  }
  ~SineTable() { std::memset(Sintable, 0, sizeof Sintable); }
};

void identity(float m[4][4]) {
  std::memset(m, 0, 64);
  for (int i = 0; i < 4; ++i) m[i][i] = 1;
}
float len3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Fixture for projectiles driven by hand. Tests edit a record of the file, spawn from it, then
// step that one projectile with main_of, so its state can be checked or overwritten between two
// frames.
class SpellKind2 : public ::testing::Test {
 protected:
  // Builds the world from the bottom up: player, mech and enemy data first, then the effect pool,
  // collision, ECM and lock state, then the projectile file and pool. The program table and the
  // records come last, since each spawn depends on all of them.
  void SetUp() override {
    Info_Reset();
    Memm_InitGeneralBuffer();
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    NowPlayerNum = 1;
    ASSERT_EQ(Info_CreateData(INFO_PLAYER, 1), 1);
    ASSERT_EQ(Info_CreateData(INFO_RK, 4), 1);
    ASSERT_EQ(Info_CreateData(INFO_ENEMY, 8), 1);
    magicfix::pool_begin();
    // Only these four effects get a definition here, so a test can tell which one a program
    // requested by counting the requests for its number.
    for (int n : {FX_START, FX_FLASH, FX_SPARK, FX_BURST}) magicfix::def(n) = magicfix::plain(10);
    ASSERT_NE(DF_COLL_Create(), nullptr);
    EcmField_Init();
    Lock_Init();
    DF_SND2_Reset();
    OneFrameVoiceCallNum = 0;
    g_mech.init(0);
    g_mech.body.kind = MODEL_KIND_MECH;
    file_ = new spellfix::SpellFile(FILE_RECORDS);
    spellfix::pool_begin();
    // The real programs of these rows (the others keep recording their spawns).
    s_SpellFunc[11] = {__spell_InitProg11, __spell_MainProg11, __spell_HitProg02, __spell_KillProg01, 0x100};
    s_SpellFunc[15] = {__spell_InitProg15, __spell_MainProg15, __spell_HitProg16, __spell_KillProg15, 0x100};
    s_SpellFunc[16] = {__spell_InitProg16, __spell_MainProg16, __spell_HitProg16, __spell_KillProg01, 0x100};
    s_SpellFunc[17] = {__spell_InitProg17, __spell_MainProg17, __spell_HitProg16, __spell_KillProg17, 0};
    s_SpellFunc[18] = {__spell_InitProg18, __spell_MainProg18, nullptr, __spell_KillProg18, 0};
    s_SpellFunc[23] = {__spell_InitProg23, __spell_MainProg23, nullptr, __spell_KillProg23, 0};
    s_SpellFunc[24] = {__spell_InitProg24, __spell_MainProg11, __spell_HitProg24, __spell_KillProg01, 0x100};
    FRAME = 1;
    // Every low record starts as a plain kind 2, whose spawns are merely recorded. BURST and SHOT
    // stay that way, so a test sees that they were created without running any behaviour of
    // theirs.
    for (int n = 1; n < 10; ++n) def(n) = spellfix::def(2);
    for (int n : {SHELL, SHELL_CHILD}) level(def(n) = spellfix::def(11), 10);
    def(DRONE) = spellfix::def(15);
    level(def(DRONE), 0.5f);
    def(FIELD) = spellfix::def(17);
    level(def(FIELD), 3);
    def(FIELD).fan_h = 2.0f;  // no contact
    g_model = StModel{};
    identity(g_model.mtx);
    spellfix::spawned().clear();
  }
  // Globals that single tests change are put back here and not at the end of those tests, because
  // a failing ASSERT returns early and would skip a reset placed there. Chr has to be cleared
  // since it may still point at g_chr.
  void TearDown() override {
    delete file_;
    Chr = nullptr;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
    std::memset(s_sortie.prov_ecm_side, 0, sizeof s_sortie.prov_ecm_side);
    EcmField_Init();
    DF_COLL_Reset();
    magicfix::pool_end();
    Info_Reset();
    NowPlayerNum = 0;
    FRAME = 0;
  }
  // No scatter, no spread: a launch at exactly `speed`.
  static void level(_spell2_data_st& d, float speed) {
    d.launch.speed = speed;
    d.launch.speed_spread = d.launch.pitch_spread = d.launch.yaw_spread = 0;
    // Life and range are far beyond the short runs below, so a projectile ends by the rule under
    // test unless the test lowers one of them. The shell limit test also finds this 1000 again as
    // the frame count.
    d.launch.life = 1000;
    d.launch.range = 100000;
  }
  // Returns the record itself, and a live projectile keeps a pointer to it, so an edit made after
  // spawning is seen by projectiles that are already flying.
  _spell2_data_st& def(int n) { return (*file_)[n]; }
  // t is the owner's kind and o its index; target may be a model or a pool slot, which the flags
  // have to tell apart. A null pos or angles leaves the placement to the spawn code.
  _spell2* spawn(int n, int t = 0, int o = 0, void* target = nullptr, uint32_t flags = 0,
                 const float* pos = nullptr, const float* angles = nullptr) {
    return DF_SPELL2_AppearSpellPtr(&def(n), t, o, nullptr, nullptr, nullptr, pos, angles, nullptr, nullptr, target,
                                    flags, 0);
  }
  // Counts all requests since the effects were last dropped, so tests that do not drop them
  // compare the count before and after.
  static int effects(int n) { return int(magicfix::requests(n).size()); }
  spellfix::SpellFile* file_ = nullptr;
  SineTable sines_;
};

// Runs one step of one projectile, choosing the program by the kind its record has at that moment.
// It does not advance FRAME; tests whose timing depends on that clock set it themselves.
void main_of(_spell2* s) { s_SpellFunc[s->def->kind].main(s); }

// ---- shells ----

TEST_F(SpellKind2, ShellsFallFromTheNextFrameAndLoseHorizontalSpeedByTheirFactor) {
  // The factor multiplies the horizontal speed once per frame: after ten frames 10 x 0.98^10 =
  // 8.17073. A factor of 0 means no slowing and does not stop the shell.
  struct Case {
    float factor;
    float hspeed;
  } cases[] = {{1.0f, 10.0f}, {0.0f, 10.0f}, {0.98f, 8.17073f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    def(SHELL).launch.accel = c.factor;
    _spell2* s = spawn(SHELL);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->work.shell.hspeed, 10.0f);
    EXPECT_GE(s->coll, 0);
    // Each step moves the shell before gravity is added, and y grows downwards. The first step
    // therefore falls by 0 and the tenth by 9 x 0.042, giving 1.89 in all, while the vertical
    // velocity already stands at 10 x 0.042 = 0.42.
    for (int f = 0; f < 10; ++f) main_of(s);
    EXPECT_NEAR(s->pos[1], 0.042 * 45, 1e-4);  // 0.042 x (1 + ... + 9)
    EXPECT_NEAR(s->work.shell.hspeed, c.hspeed, 1e-4);
    EXPECT_NEAR(s->velocity[2], c.hspeed, 1e-4);
    EXPECT_NEAR(s->velocity[1], 0.42, 1e-5);
    EXPECT_FLOAT_EQ(s->angles[0], 0.0f);  // the orientation keeps the launch direction
    __spell_KillProg01(s);
  }
}

TEST_F(SpellKind2, ShellsBurstAtTheStepAfterTheirLimitIntoTheChildTheDefinitionNames) {
  def(SHELL).param_c = 3;  // falling-frame limit
  def(SHELL).child[0] = BURST;
  def(SHELL).special_child = BURST;
  struct Case {
    const char* name;
    uint16_t a;
    int16_t special;
    // Whether a child is expected. param_a 0 takes child[0] and 1 takes special_child; the third
    // case shows that an empty special child spawns nothing and does not fall back on child[0],
    // which is still set.
    bool child;
  } cases[] = {{"class-0 child", 0, 0, true}, {"special child", 1, BURST, true}, {"special child 0", 1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    def(SHELL).param_a = c.a;
    def(SHELL).special_child = c.special;
    spellfix::spawned().clear();
    _spell2* s = spawn(SHELL, 2, 1, nullptr, 0x300);
    for (int f = 0; f < 3; ++f) main_of(s);
    EXPECT_EQ(s->frame, 3);
    main_of(s);  // the fourth falling frame
    // The step that passes the limit only moves the frame count to 1000, the life set by level().
    // The shell is still alive with nothing spawned, and the burst follows on the next step.
    EXPECT_EQ(s->frame, 1000);
    EXPECT_TRUE(spellfix::spawned().empty());
    EXPECT_GT(s->number, 0);
    // Copied before the step that ends the shell, because the child's pitch is checked against the
    // course the shell had when it burst.
    const float vel[3] = {s->velocity[0], s->velocity[1], s->velocity[2]};
    main_of(s);
    EXPECT_LT(s->number, 0);
    ASSERT_EQ(spellfix::spawned().size(), c.child ? 1u : 0u);
    if (!c.child) continue;
    const spellfix::Spawned& k = spellfix::spawned()[0];
    EXPECT_EQ(k.def, &def(BURST));
    EXPECT_EQ(k.target, s);
    // The child inherits the shell's flags 0x300 and gains 0x80. Its target is the bursting shell,
    // which is how it can read the parent's position and course.
    EXPECT_EQ(k.flags, 0x380u);
    EXPECT_EQ(k.owner_kind, 2);
    EXPECT_EQ(k.owner, 1);
    EXPECT_EQ(k.slot->pos[1], s->pos[1]);
    // The special child flies off along the shell's path, the class-0 child level.
    const float pitch = c.a == 1 ? std::atan2(vel[1], std::fabs(vel[2])) : 0.0f;
    EXPECT_NEAR(k.slot->angles[0], pitch, 2e-3);
  }
}

TEST_F(SpellKind2, AShellBurstingIntoAShellHandsOnItsSpeedButAModelTargetGivesNone) {
  def(SHELL).param_a = 1;
  def(SHELL).special_child = SHELL_CHILD;
  def(SHELL).launch.life = 60;
  def(SHELL_CHILD).launch.speed = 3;
  _spell2* s = spawn(SHELL);
  // Sixty steps use up the life of 60, so by the end the child has replaced the shell as the only
  // live projectile. s is still read below, which relies on its slot keeping the last velocity
  // after its end.
  for (int f = 0; f < 60; ++f) main_of(s);
  const std::vector<_spell2*> alive = spellfix::live();
  ASSERT_EQ(alive.size(), 1u);
  _spell2* k = alive[0];
  EXPECT_EQ(k->def.get(), &def(SHELL_CHILD));
  // The child's own record says 3, so a match with the shell's full velocity, fall included,
  // proves the speed was handed on.
  EXPECT_NEAR(k->speed, len3(s->velocity), 1e-5);
  EXPECT_NEAR(k->angles[0], std::atan2(s->velocity[1], s->velocity[2]), 2e-3);
  EXPECT_GT(k->angles[0], 0.1f);
  // A model, or anything outside the pool, is never read as a parent projectile.
  for (uint32_t flags : {0u, 0x1u, 0x80u}) {
    SCOPED_TRACE(flags);
    g_model.pos[0] = 1e6f;  // bytes that would read as a huge velocity
    _spell2* c = spawn(SHELL_CHILD, 0, 0, &g_model, flags);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->speed, 3.0f);
    __spell_KillProg01(c);
  }
  // Flag bit 0 with a pool slot as target: its speed.
  _spell2* c = spawn(SHELL_CHILD, 0, 0, k, SPELL_F_TARGET_SPELL);
  EXPECT_NEAR(c->speed, len3(k->velocity), 1e-5);
}

TEST_F(SpellKind2, AKind24ShellHitsItsShooterAfterTheDelayThroughItsFirstObjectOnly) {
  // The kind has to change before the spawn, since the Init program that creates the two collision
  // objects is chosen by it. Kind 24 shares its main program with kind 11 and differs in Init and
  // hit.
  def(SHELL).kind = 24;
  def(SHELL).launch.hit_delay = 5;
  _spell2* s = spawn(SHELL, 2, 0);
  ASSERT_GE(s->coll, 0);
  ASSERT_GE(s->coll2, 0);
  const CollObjSt& first = s_mng->obj[s->coll];
  const CollObjSt& second = s_mng->obj[s->coll2];
  // The tests are split between the objects: the first meets models and other objects, the second
  // only the map. The hit program can therefore tell a map contact from a body contact by the
  // object that reports it.
  EXPECT_EQ(first.flags & (COLL_TEST_CHR | COLL_TEST_MAP | COLL_TEST_OBJ), COLL_TEST_CHR | COLL_TEST_OBJ);
  EXPECT_EQ(second.flags & (COLL_TEST_CHR | COLL_TEST_MAP | COLL_TEST_OBJ), COLL_TEST_MAP);
  EXPECT_TRUE(s->owner & SPELL_OWNER_SPHERE);
  // A contact code packs the model kind into the top four bits and the index into the low ones, so
  // kind 4 with index 0 gives 0x40000000, the shooter's own mech.
  const uint32_t own = (4u << 28) | 0u;
  // Calls the object's callback directly with its stored user pointer, so a contact can be tested
  // at an exact frame without placing bodies and running the collision pass.
  auto touch = [&](const CollObjSt& o) { o.callback.get()(o.user.get(), nullptr, int32_t(own)); };
  g_mech.body.hit_kind = 0;
  s->frame = 4;
  touch(first);
  touch(second);
  EXPECT_GT(s->number, 0);  // before the delay, and never through the map object
  s->frame = 5;
  touch(second);
  EXPECT_GT(s->number, 0);
  touch(first);
  EXPECT_LT(s->number, 0);
  EXPECT_EQ(g_mech.body.hit_kind, 2);  // the shooter was hit
}

// ---- drones ----

TEST_F(SpellKind2, DronesTakeTheSixStationsInTurn) {
  std::vector<int> got;
  // All seven drones stay alive while the indices are gathered; the seventh starts the round again
  // at 0.
  for (int i = 0; i < 7; ++i) got.push_back(spawn(DRONE)->work.drone.index);
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5, 0}));
}

TEST_F(SpellKind2, ADroneTurnsAQuarterOfTheGapUpAndAtOnceDown) {
  for (float to : {0.4f, -0.4f}) {
    SCOPED_TRACE(to);
    _spell2* s = spawn(DRONE);
    s->work.drone.facing[0] = to;
    s->work.drone.facing[1] = s->angles[1] = 0.0f;
    s->angles[0] = 0.0f;
    std::vector<float> pitch;
    // Upwards each step closes a quarter of what is left: 0.4 / 4 = 0.1, then 0.1 + 0.3 / 4 =
    // 0.175, then 0.175 + 0.225 / 4 = 0.23125. Downwards the first step already reaches the target
    // pitch. The yaw gap is kept at 0 so only pitch is measured.
    for (int f = 0; f < 3; ++f) main_of(s), pitch.push_back(s->angles[0]);
    if (to > 0) {
      EXPECT_NEAR(pitch[0], 0.1f, 1e-6);
      EXPECT_NEAR(pitch[1], 0.175f, 1e-6);
      EXPECT_NEAR(pitch[2], 0.23125f, 1e-6);
    } else {
      for (float p : pitch) EXPECT_NEAR(p, to, 1e-6);
    }
    __spell_KillSpellProc(s);
  }
}

TEST_F(SpellKind2, ADroneClosesOnItsStationByItsBaseSpeedAndOnlyCountsItsLifeThere) {
  // No target: the station is the origin; start 8 units off with the facing reached.
  struct Case {
    // Base speed as a share of the remaining distance covered per step. The distance is multiplied
    // by 1 - k: 0.5 halves it, 1.5 halves it while changing sides, and 2 swings between 8 and -8
    // without ever arriving.
    float k;
    // The velocity set at the spawn does not exceed the distance itself, so 1.5 and 2 both give
    // -8. The main program works out its own step afterwards, which is why 1.5 still carries the
    // drone from 8 to -4.
    float first;  // first velocity's x
    bool arrives;
  } cases[] = {{0.5f, -4.0f, true}, {1.5f, -8.0f, true}, {2.0f, -8.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    def(DRONE).launch.speed = c.k;
    def(DRONE).launch.life = 30;
    const float start[4] = {8, 0, 0, 1};
    _spell2* s = spawn(DRONE, 0, 0, nullptr, 0, start);
    EXPECT_FLOAT_EQ(s->velocity[0], c.first);
    s->work.drone.facing[0] = s->angles[0];
    s->work.drone.facing[1] = s->angles[1];
    float prev = 8.0f;
    int steps = 0;
    // The step limit is needed for the case that never arrives. The other two are first within 0.1
    // of the station after seven steps, at 8 / 128 = 0.0625 in size.
    while (s->work.drone.state == 0 && steps < 40) {
      main_of(s);
      ++steps;
      EXPECT_NEAR(s->pos[0], prev * (1.0f - c.k), 1e-4);
      prev = s->pos[0];
    }
    // The flight to the station costs no life: the frame count is still 0, even after 40 steps of
    // swinging.
    EXPECT_EQ(s->frame, 0);
    if (!c.arrives) {
      EXPECT_EQ(s->work.drone.state, 0);
      __spell_KillSpellProc(s);
      continue;
    }
    EXPECT_EQ(s->work.drone.state, 1);
    EXPECT_LT(std::fabs(s->pos[0]), 0.1f);
    // On station without a target it hovers until its life is spent, then bursts.
    const int before = effects(FX_BURST);
    // With a life of 30 the drone survives thirty steps on station and ends with its burst on the
    // thirty-first.
    for (int f = 0; f < 30; ++f) main_of(s);
    EXPECT_GT(s->number, 0);
    EXPECT_FLOAT_EQ(s->speed, 5.0f);
    main_of(s);
    EXPECT_LT(s->number, 0);
    EXPECT_EQ(effects(FX_BURST) - before, 1);
  }
}

TEST_F(SpellKind2, AnEngagedDroneRepositionsEveryAFramesAndFiresEveryBFrames) {
  def(DRONE).special_child = SHOT;
  g_model.pos[0] = 10.0f;
  g_model.pos[3] = 1.0f;
  struct Case {
    uint16_t a, b;
    float distance;
    // Frames at which a move and a shot are expected. A period of 0 switches that action off, and
    // with periods 5 and 2 both fall on frame 10, so a reposition does not cancel the shot.
    std::vector<int> moves, shots;
  } cases[] = {
      {0, 3, 0, {}, {3, 6, 9, 12}},
      {4, 0, 0, {4, 8, 12}, {}},
      {5, 2, 0, {5, 10}, {2, 4, 6, 8, 10, 12}},
      {0, 1, 150, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}},  // too far: a new station, no shot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.a) * 100 + c.b);
    def(DRONE).param_a = c.a;
    def(DRONE).param_b = c.b;
    _spell2* s = spawn(DRONE, 0, 0, &g_model);
    const float station_x = s->work.drone.station[0];
    EXPECT_FLOAT_EQ(station_x, 10.0f + 45.0f * offset[s->work.drone.index][0]);
    // Set by hand to keep the distance to the target fixed at 20 or 150. It is repeated after each
    // step because the main program moves the drone, which would otherwise change the range case
    // in mid-run.
    s->pos[0] = c.distance == 0 ? g_model.pos[0] + 20.0f : g_model.pos[0] + c.distance;
    std::vector<int> moves, shots;
    for (int f = 1; f <= 12; ++f) {
      // A reposition drops the drone to state 0, where it flies and does not engage. Forcing state
      // 1 before each step keeps its clock running, so f is the engaged frame number.
      s->work.drone.state = 1;
      spellfix::spawned().clear();
      main_of(s);
      if (s->work.drone.state == 0) moves.push_back(f);
      if (!spellfix::spawned().empty()) {
        shots.push_back(f);
        EXPECT_EQ(spellfix::spawned()[0].def, &def(SHOT));
      }
      s->pos[0] = c.distance == 0 ? g_model.pos[0] + 20.0f : g_model.pos[0] + c.distance;
    }
    EXPECT_EQ(moves, c.moves);
    EXPECT_EQ(shots, c.shots);
    __spell_KillSpellProc(s);
  }
}

TEST_F(SpellKind2, AThrownDroneWithItsTargetOutOfRangeOnlyTurnsAndNeverFires) {
  def(DRONE).kind = 16;
  def(DRONE).param_a = 0;
  def(DRONE).param_b = 1;
  def(DRONE).special_child = SHOT;
  _spell2* s = spawn(DRONE);
  // The target is given after the spawn because Init of kind 16 drops the one handed to it.
  s->target = &g_model;
  g_model.pos[0] = 200.0f;
  s->work.drone.state = 1;
  // Out of range: a new facing (state 0), turned until one angle is aligned (state 1), again.
  for (int round = 0; round < 2; ++round) {
    main_of(s);
    EXPECT_EQ(s->work.drone.state, 0);
    // Remembered to show that turning does not advance the clock. With param_b at 1 a running
    // clock would be due to fire on every frame.
    const int32_t frame = s->frame;
    int turns = 0;
    while (s->work.drone.state == 0 && turns < 40) main_of(s), ++turns;
    EXPECT_EQ(s->work.drone.state, 1);
    EXPECT_EQ(s->frame, frame);  // the clock runs only while engaging
  }
  EXPECT_TRUE(spellfix::spawned().empty());
  EXPECT_FLOAT_EQ(s->pos[0], 0.0f);
  // In range it fires every B frames.
  g_model.pos[0] = 100.0f;
  main_of(s);
  EXPECT_EQ(spellfix::spawned().size(), 1u);
}

TEST_F(SpellKind2, ADroneWhoseTargetIsGoneAndFindsNoOtherDiesWithOneBurst) {
  for (int kind : {15, 16}) {
    SCOPED_TRACE(kind);
    def(DRONE).kind = uint16_t(kind);
    def(DRONE).param_a = 0;
    const float far[4] = {5000, 0, 0, 1};  // nothing within reach of a search
    _spell2* s = spawn(DRONE, 0, 0, nullptr, 0, far);
    s->target = &g_model;
    s->work.drone.state = 1;
    // This display flag makes the model count as gone. The drone drops it, looks for another
    // target from 5000 units away, finds none and ends.
    g_model.disp_flags = 0x4;
    const int before = effects(FX_BURST);
    main_of(s);
    EXPECT_LT(s->number, 0);
    EXPECT_EQ(effects(FX_BURST) - before, 1);
    EXPECT_EQ(s->target.get(), nullptr);
    g_model.disp_flags = 0;
  }
}

TEST_F(SpellKind2, AThrownDroneSlowsThroughItsLaunchPhaseThenSearches) {
  def(DRONE).kind = 16;
  def(DRONE).param_a = 20;
  def(DRONE).launch.speed = 4;
  def(DRONE).launch.accel = 0.9f;
  def(DRONE).launch.accel_frame = 1;
  const float far[4] = {5000, 0, 0, 1};
  _spell2* s = spawn(DRONE, 0, 0, &g_model, 0, far);
  EXPECT_EQ(s->target.get(), nullptr);  // a spawner's target is dropped
  EXPECT_EQ(s->work.drone.state, 2);
  float z = 0, speed = 4;
  // Each step moves by the current speed and then slows it: z is 4 after the first and 4 + 3.6 =
  // 7.6 after the second. param_a is the length of this phase, 20 frames, and step 21 no longer
  // moves the drone.
  for (int f = 1; f <= 20; ++f) {
    main_of(s);
    z += speed;
    speed *= 0.9f;
    ASSERT_NEAR(s->pos[2], z, 1e-3) << f;
    ASSERT_NEAR(s->speed, speed, 1e-4) << f;
  }
  EXPECT_EQ(s->frame, 20);
  main_of(s);  // searching: the clock runs, the drone stays
  EXPECT_EQ(s->frame, 21);
  EXPECT_NEAR(s->pos[2], z, 1e-3);
  EXPECT_EQ(s->work.drone.state, 2);
}

// ---- drifting fields ----

TEST_F(SpellKind2, AFieldIsAnEcmSourceOfItsOwnersSideWhileItLives) {
  g_chr[0] = g_chr[1] = StModel{};
  std::memset(g_placement, 0, sizeof g_placement);
  // For an owner of kind 1 the side is taken from this byte of its placement record, while an
  // owner of kind 2 takes it from prov_ecm_side. Only index 1 gets a side in either, so index 0
  // covers an owner without one.
  g_placement[1][0x5A] = 4;
  g_chr[0].placement = g_placement[0];
  g_chr[1].placement = g_placement[1];
  Chr = g_chr;
  STAGE_ModelNum[MODEL_KIND_CHARACTER] = 2;
  s_sortie.prov_ecm_side[1] = 2;
  def(FIELD).launch.ecm_level = 300;
  struct Case {
    // side is the value as stored with the owner, where 0 means none and no source is made. Kinds
    // 0 and 3 give none, even with index 1.
    int t, o, side;
  } cases[] = {{0, 0, 0}, {3, 1, 0}, {1, 0, 0}, {1, 1, 4}, {2, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t * 10 + c.o);
    EcmField_Init();
    _spell2* s = spawn(FIELD, c.t, c.o);
    // The slot number is one higher than the index into the source table, leaving 0 free to mean
    // no source. The side is shifted the other way: an owner's 4 is stored as 3.
    const int slot = s->work.field.ecm_slot;
    EXPECT_EQ(slot != 0, c.side != 0);
    if (slot) {
      EXPECT_EQ(s_EcmField.source[slot - 1].kind, 3);
      EXPECT_EQ(s_EcmField.source[slot - 1].side, c.side - 1);
      EXPECT_EQ(s_EcmField.source[slot - 1].strength, 300);
    }
    __spell_KillProg17(s);
    if (slot) { EXPECT_EQ(s_EcmField.source[slot - 1].strength, 0); }
  }
}

TEST_F(SpellKind2, AFieldWobblesWithinItsDefinitionsBoundsAndStrength) {
  def(FIELD).param_a = 1;
  struct Case {
    uint16_t b, c;
    float value_a;
    // The bounds and strength expected after checking. A shortest time of 0, or one not below the
    // longest, replaces both bounds with 180 and 60; strengths of 20, 0 and -3 are all replaced by
    // 8.
    uint32_t longest, shortest;
    float strength;
  } cases[] = {
      {100, 20, 2.5f, 100, 20, 2.5f}, {100, 0, 20, 180, 60, 8}, {100, 100, 0, 180, 60, 8},
      {100, 150, -3, 180, 60, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    def(FIELD).param_b = c.b;
    def(FIELD).param_c = c.c;
    def(FIELD).value_a = c.value_a;
    _spell2* s = spawn(FIELD);
    const float before = s->work.field.wobble[0];
    // The same seed is used twice: first to note the six numbers the program will draw, then to
    // let it draw them. The checks use the second for the size and the sixth for the duration, so
    // a change in the order of draws breaks them.
    ps2_srand(77);
    int r[6];
    for (int& x : r) x = ps2_rand();
    ps2_srand(77);
    main_of(s);
    // An eighth of the strength in degrees, as radians: 2.5 gives 0.3125 degrees, about 0.00545,
    // as the largest wobble.
    const float scale = (PI / 180.0f) * 0.125f * c.strength;
    EXPECT_FLOAT_EQ(std::fabs(s->work.field.wobble[0]), float(r[1] % 65536) / 65535.0f * scale);
    EXPECT_EQ(s->work.field.wobble[0] > 0, before < 0);
    // The remainder keeps the longest time itself out of reach: bounds 100 and 20 give 20 to 99
    // frames, the defaults 60 to 179. The sign flips at each renewal, so the field sways from side
    // to side.
    EXPECT_EQ(s->work.field.wobble_frames, c.shortest + uint32_t(r[5]) % (c.longest - c.shortest));
    __spell_KillProg17(s);
  }
  // A bend towards (0, 0.6, 0.8) keeps to a flatter course.
  def(FIELD).param_b = 100, def(FIELD).param_c = 20, def(FIELD).value_a = 8;
  _spell2* s = spawn(FIELD);
  // Frames left and a zero wobble keep the random part out of this step, so only the flattening
  // changes the direction.
  s->work.field.wobble_frames = 5;
  s->work.field.wobble[0] = s->work.field.wobble[1] = 0;
  const float bent[4] = {0, 0.6f, 0.8f, 0};
  std::memcpy(s->dir, bent, 16);
  main_of(s);
  // The vertical part 0.6 is cut to 0.24 and the vector is brought back to unit length: the root
  // of 0.0576 + 0.64 is about 0.8352, giving a direction of about (0, 0.287, 0.958). Velocity is
  // that direction times the speed of 3.
  const float n = std::sqrt(0.24f * 0.24f + 0.64f);
  EXPECT_NEAR(s->dir[1], 0.24f / n, 1e-5);
  EXPECT_NEAR(s->dir[2], 0.8f / n, 1e-5);
  EXPECT_NEAR(s->velocity[1], 3 * 0.24f / n, 1e-5);
  EXPECT_NEAR(s->angles[0], std::atan2(0.24f, 0.8f), 1e-3);
}

TEST_F(SpellKind2, AFieldsSpeedGrowsToItsLimitOrStopsBelowTheFloor) {
  struct Case {
    // Starting from 3, the fourth step would give 4.3923, so a limit of 4 holds it there from then
    // on. A limit of 0 means none, as the second case shows.
    float factor, limit;
    std::vector<float> speeds;
  } cases[] = {
      {1.1f, 4, {3.3f, 3.63f, 3.993f, 4, 4}},
      {1.1f, 0, {3.3f, 3.63f, 3.993f, 4.3923f, 4.83153f}},
  };
  def(FIELD).launch.accel_frame = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    def(FIELD).launch.accel = c.factor;
    def(FIELD).launch.speed_limit = c.limit;
    _spell2* s = spawn(FIELD);
    float z = 0;
    for (float want : c.speeds) {
      const float v = s->velocity[2];
      main_of(s);
      z += v;
      EXPECT_NEAR(s->speed, want, 1e-4);
      EXPECT_NEAR(s->pos[2], z, 1e-4);  // each new velocity moves it from the next frame
    }
    __spell_KillProg17(s);
  }
  def(FIELD).launch.accel = 0.5f;
  def(FIELD).launch.speed_limit = 0;
  _spell2* s = spawn(FIELD);
  int f = 0;
  while (s->speed != 0 && f < 100) main_of(s), ++f;
  EXPECT_EQ(f, 15);  // 3 / 2^15 is below 0.0001, 3 / 2^14 is not
  EXPECT_EQ(s->velocity[2], 0.0f);
}

TEST_F(SpellKind2, AContactFieldDamagesThePlayersMechAndEnds) {
  def(FIELD).fan_h = 1.0f;
  def(FIELD).hit.damage = 750;
  const float scale = g_asmparam[98];
  g_asmparam[98] = 1.0f;  // an enemy's hit does damage / 75
  g_mech.m->height = 100.0f;  // bounds the squared horizontal distance
  g_mech.m->radius = 20.0f;   // bounds the height above the feet
  struct Case {
    const char* name;
    // Where the field is after its step, relative to the feet, with up being negative y. 9 squared
    // is 81 and within the bound of 100, while 10.5 squared is 110.25 and outside; 19 above the
    // feet is within the bound of 20 and 21 is not.
    float pos[3];
    int16_t child;
    bool hits;
  } cases[] = {
      {"beside the feet", {9, -1, 0}, 0, true},
      {"with a child", {0, -19, 0}, SHOT, true},
      {"too far out", {10.5f, -1, 0}, 0, false},
      {"above the top", {0, -21, 0}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    def(FIELD).child[0] = c.child;
    g_mech.m->ap = 1000;
    const float pos[4] = {c.pos[0], c.pos[1] - 3, c.pos[2], 1};  // one frame of flight away
    const uint32_t trend = s_TrainingTrend.damaging_hits;
    spellfix::spawned().clear();
    _spell2* s = spawn(FIELD, 1, 0, nullptr, 0, pos);
    EXPECT_LT(s->coll, 0);
    // Replaces the launch course with a straight 3 down, so the start 3 units higher brings the
    // field exactly to the case's position in one step.
    s->velocity[0] = s->velocity[2] = 0, s->velocity[1] = 3;
    s->dir[0] = s->dir[2] = 0, s->dir[1] = 1;
    main_of(s);
    EXPECT_EQ(s->number < 0, c.hits);
    EXPECT_EQ(g_mech.m->ap < 1000, c.hits);
    EXPECT_EQ(int(s_TrainingTrend.damaging_hits - trend), c.hits ? 1 : 0);
    ASSERT_EQ(spellfix::spawned().size(), c.hits && c.child ? 1u : 0u);
    if (!spellfix::spawned().empty()) {
      EXPECT_EQ(spellfix::spawned()[0].slot->pos[1], s->matrix[3][1]);
      EXPECT_EQ(spellfix::spawned()[0].owner_kind, 1);
    }
    // A hit has already ended the field, so only one that missed is still there to be killed.
    if (s->number > 0) __spell_KillProg17(s);
  }
  g_asmparam[98] = scale;
}

TEST_F(SpellKind2, AFieldsModeMarksItForTheRadarOrMakesCollisionObjects) {
  def(FIELD).value_c = 2.0f;
  _spell2* s = spawn(FIELD, 2, 0);
  EXPECT_FALSE(s->owner & SPELL_OWNER_RADAR);
  EXPECT_LT(s->coll, 0);
  // The radar mark is set by the main program and not by Init, so it is missing right after the
  // spawn and takes one step to appear.
  main_of(s);
  EXPECT_TRUE(s->owner & SPELL_OWNER_RADAR);
  // Contact mode 0: a sphere and a map object that never touch each other, no owner self code.
  def(FIELD).value_c = 0;
  def(FIELD).fan_h = 0;
  _spell2* t = spawn(FIELD, 2, 0);
  ASSERT_GE(t->coll, 0);
  ASSERT_GE(t->coll2, 0);
  EXPECT_TRUE(t->owner & SPELL_OWNER_SPHERE);
  EXPECT_FLOAT_EQ(s_mng->obj[t->coll].length, 3.0f);
  EXPECT_FALSE(s_mng->obj[t->coll2].flags & COLL_TEST_CHR);
  main_of(t);
  EXPECT_FALSE(t->owner & SPELL_OWNER_RADAR);
}

TEST_F(SpellKind2, AFieldsKillLetsItsJammedTargetsGoUnlessItMarksRadars) {
  // Mode 3 is spawned and killed without a main step in between, because that step would end the
  // program, as the jamming test below shows.
  for (const float mode : {0.0f, 3.0f, 2.0f}) {
    SCOPED_TRACE(mode);
    def(FIELD).value_c = mode;
    _spell2* s = spawn(FIELD);
    static uint8_t status[2];
    status[0] = 0xFF, status[1] = 0x21;
    s->work.field.jammed[0] = &status[0];
    // Entries 0 and 2 are filled and entry 1 is left as the spawn made it, so the kill has to go
    // on past it.
    s->work.field.jammed[2] = &status[1];
    __spell_KillProg17(s);
    const bool kept = mode == 2.0f;
    // Letting go clears only bit 0x20 and leaves the other bits alone: 0xFF becomes 0xDF and 0x21
    // becomes 0x01.
    EXPECT_EQ(status[0], kept ? 0xFF : 0xDF);
    EXPECT_EQ(status[1], kept ? 0x21 : 0x01);
  }
}

TEST_F(SpellKind2, AJammingFieldReachesItsUnportedRoutine) {
  def(FIELD).value_c = 3.0f;
  _spell2* s = spawn(FIELD);
  // The step runs in a child process, since it ends the program with code 70. The text must appear
  // in that process's error output.
  EXPECT_EXIT(main_of(s), ::testing::ExitedWithCode(70), "__spell_MainProg17_Jam");
}

// ---- effect emitters ----

class SpellEmitter : public SpellKind2 {
 protected:
  // Runs the base SetUp first, since it creates the file whose records are replaced here. Each of
  // the four parts gets its own matrix, so a test can tell from an effect's parent pointer which
  // part it was attached to.
  void SetUp() override {
    SpellKind2::SetUp();
    _spell2_data_st& e = def(EMITTER) = spellfix::def(18);
    e.launch.life = 32;
    e.launch.pitch_spread = e.launch.yaw_spread = 0;
    e.second_magic = FX_START;
    e.muzzle_magic = FX_FLASH;
    e.body_magic = FX_SPARK;
    e.launch.point_se = 7;
    _spell2_data_st& p = def(SPRAY) = spellfix::def(23);
    p.body_magic = FX_SPARK;
    for (int i = 0; i < 4; ++i) {
      g_objects[i] = ObjectSt{};
      identity(g_object_mtx[i]);
      g_objects[i].mtx = &g_object_mtx[i];
    }
    g_model.objects = g_objects;
    g_model.obj_num = 4;
    g_model.radius = 10;
    g_model.height = 30;
  }
};

TEST_F(SpellEmitter, APeriodicEffectEvery16FramesByModelKindAndItLingersOnAShownModel) {
  struct Case {
    const char* name;
    bool model;
    uint8_t kind;
    bool periodic;
  } cases[] = {{"mech", true, 4, true}, {"character", true, 3, true}, {"stage object", true, 2, false},
               {"no model", false, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_model.kind = c.kind;
    g_model.disp_flags = 0;
    magicfix::drop_emitters();
    _spell2* s = spawn(EMITTER, 0, 0, c.model ? &g_model : nullptr);
    // Init itself requests one start effect and one flash, before any step; the periodic ones
    // gathered below come on top.
    EXPECT_EQ(effects(FX_START), 1);
    EXPECT_EQ(effects(FX_FLASH), 1);
    std::vector<int> at;
    for (int f = 0; f < 80 && s->number > 0; ++f) {
      const int before = effects(FX_START);
      spellfix::DrawProbe probe;
      main_of(s);
      if (effects(FX_START) > before) at.push_back(s->frame);
      // Without a model each step still makes exactly one random draw, so the sequence other code
      // sees does not depend on whether there is a model.
      if (!c.model && s->number > 0) { EXPECT_EQ(probe.draws(), 1); }
    }
    if (!c.periodic) {
      EXPECT_TRUE(at.empty());
    } else if (c.model) {
      // The count starts at 32 and runs on below zero while the model stays shown, with an effect
      // at each multiple of 16. The 80 steps stop short of -48.
      EXPECT_EQ(at, (std::vector<int>{32, 16, 0, -16, -32}));
    } else {
      EXPECT_EQ(at, (std::vector<int>{32, 16}));  // ends as its count falls below 1
      EXPECT_EQ(effects(FX_SPARK), 0);
    }
    if (!c.model) {
      EXPECT_LT(s->number, 0);
      continue;
    }
    EXPECT_GT(s->number, 0);  // lingering on the shown model
    g_model.disp_flags = MODEL_DISP_HIDDEN;
    main_of(s);
    EXPECT_LT(s->number, 0);
  }
}

TEST_F(SpellEmitter, SparksComeByChanceInsideTheBodyBoxAndSoundsKeepTheirGap) {
  def(EMITTER).launch.life = 20000;
  g_model.mtx[3][0] = 100;
  const float offset_in_model[4] = {0, -10, 0, 1};
  for (uint8_t kind : {4, 3}) {
    SCOPED_TRACE(int(kind));
    g_model.kind = kind;
    magicfix::drop_emitters();
    ps2_srand(5);
    _spell2* s = spawn(EMITTER, 0, 0, &g_model, 0, offset_in_model);
    int sparks = 0, eligible = 0, sounds = 0;
    uint32_t last = 0;
    for (int f = 0; f < 20000; ++f) {
      // The gap between sounds is measured on this clock and main_of does not move it, so it is
      // advanced by hand. Dropping the effects each time leaves only this step's spark to look at.
      ++FRAME;
      magicfix::drop_emitters();
      main_of(s);
      if (effects(FX_SPARK) == 0) continue;
      ++sparks;
      const _magic2_dup_st* e = magicfix::requests(FX_SPARK)[0];
      // The sparks are measured around the model's matrix, moved to x = 100. The limits of 8 and
      // 24 are four fifths of the model's radius 10 and height 30, so heights run from -15 to -39.
      EXPECT_LE(std::hypot(e->pos[0] - 100, e->pos[2]), 8.0f + 1e-3);
      EXPECT_LE(e->pos[1], -15.0f + 1e-4);  // point y -10, then at least 5 higher
      EXPECT_GE(e->pos[1], -15.0f - 24.0f - 1e-4);
      // Within five frames of the last sound no new one may start, so such a spark must leave the
      // stored frame unchanged and is not counted as a chance.
      if (uint32_t(FRAME) < last + 5) {
        EXPECT_EQ(s->work.emitter.last_se_frame, last);
        continue;
      }
      ++eligible;
      if (s->work.emitter.last_se_frame != last) ++sounds, last = s->work.emitter.last_se_frame;
    }
    // 6554 of 32768 is about 0.2 for a mech and 3277 about 0.1 for a character. The fixed seed
    // makes the measured share repeatable.
    const double want = (kind == 4 ? 6554.0 : 3277.0) / 32768.0;
    EXPECT_NEAR(sparks / 20000.0, want, 0.01);
    EXPECT_NEAR(double(sounds) / eligible, 0.5, 0.05);
    __spell_KillSpellProc(s);
  }
}

TEST_F(SpellEmitter, ASprayEmitterFiresOnItsPeriodOntoVisibleParts) {
  // Without a model it dies in its Init.
  _spell2* none = spawn(SPRAY);
  ASSERT_NE(none, nullptr);
  EXPECT_LT(none->number, 0);
  // A projectile handed on as the target is no model: no source, and a spark emitter without one.
  _spell2* parent = spawn(SHOT);
  EXPECT_LT(spawn(SPRAY, 0, 0, parent)->number, 0);
  _spell2* lone = spawn(EMITTER, 0, 0, parent);
  for (int f = 0; f < 33; ++f) main_of(lone);
  EXPECT_LT(lone->number, 0);
  EXPECT_EQ(effects(FX_SPARK), 0);
  __spell_KillSpellProc(parent);
  // Period 0 is 10.
  for (int frame : {20, 25}) {
    SCOPED_TRACE(frame);
    magicfix::drop_emitters();
    // An emitter fires when FRAME is a multiple of its period, so 20 gives an effect and 25 none.
    // It ends after its single step in both cases.
    FRAME = frame;
    def(SPRAY).count = 1;
    _spell2* s = spawn(SPRAY, 0, 0, &g_model);
    EXPECT_EQ(s->work.source.source.get(), &g_model);
    main_of(s);
    EXPECT_LT(s->number, 0);
    EXPECT_EQ(effects(FX_SPARK), frame % 10 == 0 ? 1 : 0);
  }
  // Three emitters, three parts each; a hidden part is skipped without another draw; A adds two.
  FRAME = 30;
  def(SPRAY).count = 3;
  g_objects[2].hidden = 1;
  for (uint16_t a : {0, 1}) {
    SCOPED_TRACE(a);
    def(SPRAY).param_a = a;
    magicfix::drop_emitters();
    std::vector<_spell2*> s;
    spawn(SPRAY, 0, 0, &g_model);
    // One spawn with a count of 3 makes three emitters but returns only one pointer, so they are
    // taken from the pool. The size check therefore needs all earlier projectiles to have ended.
    s = spellfix::live();
    ASSERT_EQ(s.size(), 3u);
    ps2_srand(11);
    int want = 0, draws = 0;
    for (int i = 0; i < 9; ++i) {
      // Repeats the program's choice: the first object is never picked, so four objects leave
      // parts 1 to 3. Hitting the hidden part 2 costs its draw without an effect, and param_a adds
      // two draws only for an effect that is really made.
      const int j = 1 + ps2_rand() % 3;
      ++draws;
      if (j == 2) continue;
      ++want;
      if (a) ps2_rand(), ps2_rand(), draws += 2;
    }
    ps2_srand(11);
    spellfix::DrawProbe probe;
    for (_spell2* e : s) main_of(e);
    EXPECT_EQ(probe.draws(), draws);
    ASSERT_EQ(effects(FX_SPARK), want);
    for (const _magic2_dup_st* e : magicfix::requests(FX_SPARK)) {
      EXPECT_NE(e->parent_mtx.get(), g_object_mtx[0]);
      EXPECT_NE(e->parent_mtx.get(), g_object_mtx[2]);
      EXPECT_NE(e->parent_mtx.get(), nullptr);
    }
  }
}

TEST_F(SpellEmitter, Record257FiresByChanceAndAModelWithoutPartsGetsNothing) {
  // Same content as SPRAY under another number, so any difference in behaviour comes from the
  // record number alone.
  def(257) = def(SPRAY);
  def(257).param_b = 1;  // the period is not used
  def(257).count = 1;
  int fired = 0;
  for (int i = 0; i < 4000; ++i) {
    magicfix::drop_emitters();
    _spell2* s = spawn(257, 0, 0, &g_model);
    main_of(s);
    fired += effects(FX_SPARK) > 0;
    spellfix::frames(2);
  }
  // 1639 of 32768 is about 0.05, so some 200 of the 4000 emitters should fire; a periodic one
  // would give a quite different share.
  EXPECT_NEAR(fired / 4000.0, 1639.0 / 32768.0, 0.012);
  // One object: no part to choose, no draw, one line.
  g_model.obj_num = 1;
  def(SPRAY).count = 3;
  FRAME = 40;
  LogCapture log;
  // Two rounds on the same model show that the message is logged once and not for each emitter.
  for (int i = 0; i < 2; ++i) {
    magicfix::drop_emitters();
    _spell2* s = spawn(SPRAY, 0, 0, &g_model);
    spellfix::DrawProbe probe;
    main_of(s);
    EXPECT_EQ(probe.draws(), 0);
    EXPECT_LT(s->number, 0);
    EXPECT_EQ(effects(FX_SPARK), 0);
  }
  EXPECT_EQ(log.starting("spell: an effect emitter's model has 1 objects").size(), 1u);
}

}  // namespace
