// Missile guidance: decoy capture, lost targets, lead, the approach message and the pilot alert,
// the wobble and its guards, and the cluster carrier's sub-missiles, their search and its life.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "lib/libc/libc.h"
#include "lib/m/ps2math.h"
#include "src/com/comslot.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/lib/mathtbl.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/sfx/spell.h"
#include "src/stat/lock.h"
#include "tests/support/spell_rig.h"

namespace {

// Each test starts from a fresh pool, places a missile, decoys or target models by hand, and calls
// one guidance routine directly instead of running the sortie's frames. Results are read from two
// places: the aim point the routine writes out, and the state it keeps in the missile's slot for
// the next call. Definition 0 serves the missiles and definition 1 the decoys. Definitions,
// models, the decoy list, the sine table and the recorded messages are shared, so the fixture
// resets them before each test.
alignas(16) _spell2_data_st g_def[2];
alignas(16) StModel g_model[2];
constexpr float PI = CALC_PI;

std::vector<int> g_msgs;
int record_msg(void*, int msg, StModel*, void*) {
  g_msgs.push_back(msg);
  return 0;
}

class SpellHoming : public ::testing::Test {
 protected:
  void SetUp() override {
    spellfix::pool_begin();
    FRAME = 10;
    // Entry i holds the sine of i steps, with SINTABLE_STEPS steps to the full circle. TearDown
    // zeroes the table again.
    for (int i = 0; i < SINTABLE_SIZE; ++i) Sintable[i] = float(std::sin(i * 2.0 * M_PI / SINTABLE_STEPS));
    g_def[0] = spellfix::def(4);
    g_def[1] = spellfix::def(9);
    // Assigning a fresh model also drops the kind, range, message routine and display flags that a
    // previous test set.
    for (StModel& m : g_model) m = StModel{}, m.pos[3] = 1;
    g_msgs.clear();
    s_NowFrameDecoy = 0;
    Lock_Init();
    NowPlayerNum = 0;
  }
  void TearDown() override {
    std::memset(Sintable, 0, sizeof Sintable);
    s_NowFrameDecoy = 0;
    // The pilot alert test raises this to 1 and SetUp does not touch it, so it has to be put back
    // here.
    NowUserPlayerNum = 0;
  }
  // A missile of mech 0 at the origin flying along +z.
  _spell2* missile(uint16_t owner = 2) {
    // The owner packs its kind in the low two bits and its index above them: the default 2 gives
    // kind 2, index 0.
    _spell2* s = DF_SPELL2_AppearSpellPtr(&g_def[0], owner & 3, owner >> 2, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, &g_model[0], 0, 0);
    EXPECT_NE(s, nullptr);
    // Written after the spawn, so the geometry of a test does not depend on what the spawn derived
    // from the definition.
    const float dir[4] = {0, 0, 1, 0}, pos[4] = {0, 0, 0, 1};
    std::memcpy(s->dir, dir, 16);
    std::memcpy(s->pos, pos, 16);
    s->speed = 10;
    return s;
  }
  // Appends to this frame's decoy list, so the order of calls is the list order that decides ties.
  // The default owner differs from the missile's; passing kind 2, index 0 makes the decoy the
  // missile's own.
  _spell2* decoy(float x, float y, float z, int ownerType = 1, int owner = 4) {
    _spell2* d = DF_SPELL2_AppearSpellPtr(&g_def[1], ownerType, owner, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, 0, 0);
    const float p[4] = {x, y, z, 1};
    std::memcpy(d->pos, p, 16);
    s_pNowFrameDecoy[s_NowFrameDecoy++] = d;
    return d;
  }
};

TEST_F(SpellHoming, DecoysCaptureAMissileOnlyCloseByAndAhead) {
  // A decoy whose direction is exactly pi/6 off in yaw: the z that puts atan2(1, z) on it.
  float edge = 1.7f;
  while (ps2_atan2f(1.0f, edge) > PI / 6) edge = std::nextafter(edge, 2.0f);
  // The loop walks up float by float and stops at the first angle not above pi/6. Equality must
  // hold here, or the "exactly pi/6" case would not test that the bound itself is excluded.
  ASSERT_EQ(ps2_atan2f(1.0f, edge), PI / 6);
  struct Case {
    const char* name;
    std::vector<std::array<float, 4>> decoys;  // x, y, z, own owner
    int captured;                              // index, -1 none
  } cases[] = {
      {"200.5 away", {{0, 0, 200.5f, 0}}, -1},
      {"200 away", {{0, 0, 200, 0}}, 0},
      {"the missile's own owner", {{0, 0, 50, 1}}, -1},
      {"nearest first", {{0, 0, 150, 0}, {0, 0, 100, 0}}, 1},
      {"equal distances in list order", {{10, 0, 100, 0}, {-10, 0, 100, 0}}, 0},
      {"exactly pi/6 off", {{1, 0, edge, 0}}, -1},
      {"just inside pi/6", {{1, 0, edge * 1.001f, 0}}, 0},
      {"behind", {{0, 0, -50, 0}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pool and list start over in each case, so decoys of the case before cannot be captured.
    spellfix::pool_begin();
    s_NowFrameDecoy = 0;
    _spell2* m = missile();
    std::vector<_spell2*> ds;
    for (const auto& d : c.decoys) ds.push_back(d[3] ? decoy(d[0], d[1], d[2], 2, 0) : decoy(d[0], d[1], d[2]));
    float out[4];
    __spell_MissileHoming(out, m, 0);
    _spell2* want = c.captured < 0 ? nullptr : ds[size_t(c.captured)];
    EXPECT_EQ(m->work.missile.target_spell.get(), want);
    if (want) {
      EXPECT_EQ(out[2], want->pos[2]);
      EXPECT_EQ(m->target_pos[2], want->pos[2]);
      EXPECT_EQ(m->target.get(), &g_model[0]);  // a capture keeps the target model
    }
    // Decoys are ignored when the switch says so.
    m->work.missile.target_spell = nullptr;
    // The capture was cleared just before, so a projectile found afterwards could only come from
    // this call.
    __spell_MissileHoming(out, m, 1);
    EXPECT_EQ(m->work.missile.target_spell.get(), nullptr);
  }
}

TEST_F(SpellHoming, LeadRefinesAtMostEightTimesAndALostTargetEndsHoming) {
  StModel& t = g_model[0];
  t.pos[0] = 0, t.pos[1] = 0, t.pos[2] = 100;  // height 0: the centre is the position
  struct Case {
    uint16_t lead;
    float speed;
    int rounds;
  } cases[] = {{0, 10, 0}, {1, 10, 1}, {8, 10, 8}, {12, 10, 8}, {3, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lead);
    // Lead 12 must give the same aim as 8, which shows the cap.
    g_def[0].launch.lead_iterations = c.lead;
    _spell2* m = missile();
    m->speed = c.speed;
    // The movement is the current centre minus this stored point: (0, 0, 100) - (-1, 0, 100) = (1,
    // 0, 0).
    const float prev[4] = {-1, 0, 100, 1};  // the target moved 1 along +x since last frame
    std::memcpy(m->target_pos, prev, 16);
    float out[4];
    __spell_MissileHoming(out, m, 0);
    float want = 0;
    if (c.rounds < 0) {
      // At speed 0 the flight time is the largest float, and a movement of 1 per frame carries it
      // unchanged into x.
      want = FLT_MAX;
    } else {
      float o[3] = {0, 0, 100};
      for (int k = 0; k < c.rounds; ++k) {
        // The target moves 1 per frame, so the flight time is also the x offset. At speed 10 the
        // first round gives 100 / 10 = 10, the second sqrt(100 + 10000) / 10 = 10.05.
        const float time = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]) / c.speed;
        o[0] = time;
      }
      want = o[0];
    }
    EXPECT_FLOAT_EQ(out[0], want);
    EXPECT_EQ(out[2], 100.0f);
    EXPECT_EQ(m->target_pos[0], 0.0f);  // the unled centre for next frame
  }
  // The target is gone: the last aim point, and no target any more.
  _spell2* m = missile();
  const float last[4] = {7, 8, 9, 1};
  std::memcpy(m->target_pos, last, 16);
  // With this flag set the model counts as lost, although it is still at z 100; the aim must come
  // from the stored point instead.
  t.disp_flags = 0x4;
  float out[4];
  __spell_MissileHoming(out, m, 0);
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(m->target.get(), nullptr);
}

TEST_F(SpellHoming, TheTargetIsToldOnceAndOnlyComputerPilotsAreAlerted) {
  StModel& t = g_model[0];
  t.kind = MODEL_KIND_MECH;
  t.range = 50;
  t.msg_func = record_msg;
  NowUserPlayerNum = 1;
  struct Case {
    int index;
    bool alerted;
  } cases[] = {{0, false}, {2, true}, {6, false}};  // a player, computer slot 1, beyond the four slots
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // The pilot is told by the index field, not by the place in g_rk: element 3 plays all three.
    // With one player, index 2 is computer slot 1 and index 6 would be slot 5.
    g_rk[3].index = c.index;
    t.msg_ctx = &g_rk[3];
    g_msgs.clear();
    for (stComAlert& a : com_info[1].alert) a.spell = nullptr;
    _spell2* m = missile();
    t.pos[2] = 400;
    float out[4];
    // At 400 the target is inside the alert distance of 500 but outside its own range of 50, so
    // bit 1 may be set while no message is sent yet.
    for (int f = 0; f < 3; ++f) __spell_MissileHoming(out, m, 0);
    EXPECT_EQ(bool(m->work.missile.homing & 2), c.alerted);
    if (c.alerted) { EXPECT_EQ(DF_COM_ExistMissile(c.index - 1, m), 1); }
    EXPECT_TRUE(g_msgs.empty());
    t.pos[2] = 40;
    for (int f = 0; f < 3; ++f) __spell_MissileHoming(out, m, 0);
    // Three calls inside the range yield a single message; bit 0 of homing records that it was
    // sent.
    EXPECT_EQ(g_msgs, std::vector<int>{1});
    EXPECT_TRUE(m->work.missile.homing & 1);
  }
  // Out of 500 no alert.
  g_rk[3].index = 2;
  // Index 2 was alerted above, so only the distance of 501 can hold the alert back.
  _spell2* m = missile();
  t.pos[2] = 501;
  float out[4];
  __spell_MissileHoming(out, m, 0);
  EXPECT_FALSE(m->work.missile.homing & 2);
}

TEST_F(SpellHoming, TheWobbleDrawsSixTimesPerNewBendAndItsGuardsDoNothing) {
  _spell2* m = missile();
  struct Guard {
    float s;
    uint32_t longest, shortest;
  } guards[] = {{0, 40, 10}, {8.5f, 40, 10}, {8, 10, 10}, {8, 9, 10}};
  for (const Guard& g : guards) {
    // The whole slot is compared, so a guard that returned late, after changing a counter or an
    // angle, would show.
    const _spell2 before = *m;
    spellfix::DrawProbe probe;
    __spell_Aberrance(m, g.s, g.longest, g.shortest);
    EXPECT_EQ(probe.draws(), 0);
    EXPECT_EQ(std::memcmp(&before, m, sizeof before), 0);
  }
  __spell_Aberrance(nullptr, 8, 40, 10);
  SpellWorkMissile& w = m->work.missile;
  for (int bend = 0; bend < 3; ++bend) {
    spellfix::DrawProbe probe;
    const float prev[2] = {w.wobble[0], w.wobble[1]};
    __spell_Aberrance(m, 8, 40, 10);
    EXPECT_EQ(probe.draws(), 6);
    EXPECT_EQ(m->dir[2], 1.0f);  // not bent in the frame of the draw
    EXPECT_GE(w.wobble_frames, 10);
    EXPECT_LT(w.wobble_frames, 40);
    // The sign flips with each bend: a previous value that is not negative, such as the initial 0,
    // must be followed by one that is not positive, and a negative one by a positive.
    EXPECT_EQ(w.wobble[0] > 0, prev[0] < 0);
    EXPECT_EQ(w.wobble[1] > 0, prev[1] < 0);
    EXPECT_LE(std::fabs(w.wobble[0]), PI / 180);
    // Copied because w refers to the live slot, whose counter runs down to 0 during the loop.
    const int frames = w.wobble_frames;
    for (int f = 0; f < frames; ++f) {
      spellfix::DrawProbe quiet;
      __spell_Aberrance(m, 8, 40, 10);
      ASSERT_EQ(quiet.draws(), 0);
    }
    EXPECT_EQ(w.wobble_frames, 0);
    EXPECT_NEAR(std::sqrt(m->dir[0] * m->dir[0] + m->dir[1] * m->dir[1] + m->dir[2] * m->dir[2]), 1.0f, 1e-5);
    const float flat[4] = {0, 0, 1, 0};
    // Back to straight ahead, as the next round again checks that the drawing call leaves the
    // direction alone.
    std::memcpy(m->dir, flat, 16);
  }
}

TEST_F(SpellHoming, ACarrierReleasesSubMissilesUpwardAndEndsAfterItsCount) {
  spellfix::SpellFile file(4);
  file[1] = spellfix::def(10);
  file[2] = spellfix::def(4);
  file[2].launch.homing_frame = 7;
  file[1].special_child = 2;
  file[1].launch.life = 50;
  // Two targets, mirrored about the carrier's level.
  StModel &up = g_model[0], &down = g_model[1];
  // The sub-missile's search is expected to choose between these two, so both are entered as
  // targets first.
  ASSERT_EQ(DF_SetTargetObjectModel(&up), 1);
  ASSERT_EQ(DF_SetTargetObjectModel(&down), 1);
  auto carrier = [&] {
    _spell2* k = DF_SPELL2_AppearSpellPtr(&file[1], 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, 0, 0);
    const float dir[4] = {0, 0, 1, 0};
    std::memcpy(k->dir, dir, 16);
    return k;
  };
  // A seed whose random direction climbs at about 30 degrees (the draws give steps of 9).
  const float base[4] = {0, 0, 0, 1};
  int seed = 1;
  float a[4] = {0, 0, 0, 1};
  for (;; ++seed) {
    ps2_srand(uint32_t(seed));
    angrand(a, base, PI / 2, PI);
    if (std::fabs(a[0] - PI / 6) < 0.06f) break;
    // Makes a failed search for a seed end the test instead of looping on.
    ASSERT_LT(seed, 100000);
  }
  float v[4];
  DF_CALC_Angle2Vector(v, a);
  // Both targets are equally far from the origin and differ only in the sign of y, so the release
  // direction has to decide between them.
  for (int j = 0; j < 3; ++j) up.pos[j] = 100 * v[j], down.pos[j] = 100 * v[j];
  down.pos[1] = -up.pos[1];
  ASSERT_GT(up.pos[1], 40.0f);  // above the carrier (y grows towards the climb here)
  spellfix::spawned().clear();
  _spell2* k = carrier();
  // The carrier's own spawn is recorded too; without this the count of one below would be wrong.
  spellfix::spawned().clear();
  // Seeded after the carrier is spawned, so that draws made by the spawn cannot shift the sequence
  // and the release repeats the angles found in a.
  ps2_srand(uint32_t(seed));
  __spell_MainProg10_missile_fire(k);
  ASSERT_EQ(spellfix::spawned().size(), 1u);
  const spellfix::Spawned& sub = spellfix::spawned()[0];
  EXPECT_EQ(sub.target, &up);
  EXPECT_EQ(sub.slot->frame, 7);
  EXPECT_NEAR(sub.slot->angles[0], a[0], 1e-6);
  // Carrier life: the launch frames + 110 for a count of 0, + 20 for 3.
  for (const auto& [count, extra] : {std::pair{0, 110}, std::pair{3, 20}}) {
    SCOPED_TRACE(count);
    file[1].param_b = uint16_t(count);
    _spell2* c = carrier();
    // For a count of 3 the carrier must still live at frame 69 and end at 70; for 0 the frames are
    // 159 and 160. A negative number marks a slot that has ended.
    c->frame = 50 + extra - 1;
    __spell_MainProg10_missile_fire(c);
    EXPECT_GT(c->number, 0);
    c->frame = 50 + extra;
    __spell_MainProg10_missile_fire(c);
    EXPECT_LT(c->number, 0);
  }
  // A sub-missile number outside file 5 spawns nothing.
  file[1].special_child = 40;
  _spell2* bad = carrier();
  spellfix::spawned().clear();
  __spell_MainProg10_missile_fire(bad);
  EXPECT_TRUE(spellfix::spawned().empty());
}

}  // namespace
