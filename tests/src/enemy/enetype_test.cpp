// The enemy mechs' action-state machine frame by frame on a small hit world with scripted pad
// words, footsteps, and the other types' procedures.
#include "src/enemy/enetype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/vu0/vu0.h"
#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/enemy/eneatk.h"
#include "src/enemy/enedamage.h"
#include "src/enemy/enemove.h"
#include "src/enemy/enese.h"
#include "src/gfx/anim.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"
#include "tests/support/anim_rig.h"
#include "tests/support/enemy_rig.h"
#include "tests/support/hit_world.h"
#include "tests/support/spell_rig.h"

namespace {

constexpr int MOTIONS = 40, MOTION_FRAMES = 3;
alignas(16) EneVtxSt g_vtx[ENE_VTX_NUM];
alignas(16) float g_part[4][4];
alignas(16) StModel g_mech;

// Motion 0 (the stand) of 8 frames with keys at 0, 2, 4 and 6 on its only node; motion 24 (the
// second blade, the cannon's and the breath's start) of 30 frames; every other motion ends three
// frames after it starts.
std::vector<mdlfix::Mi2> motions() {
  std::vector<mdlfix::Mi2> out(MOTIONS, animfix::scripted_end(MOTION_FRAMES));
  out[24] = animfix::scripted_end(30);
  mdlfix::Mi2& stand = out[0];
  stand.length = 8;
  stand.nodes[0].keys.resize(4);
  for (int k = 0; k < 4; ++k) {
    stand.nodes[0].keys[size_t(k)].frame = uint16_t(2 * k);
    stand.nodes[0].keys[size_t(k)].span = 2;
  }
  return out;
}

class EnemyMech : public ::testing::Test {
 protected:
  void SetUp() override {
    DF_SND2_Reset();
    // The hit world laid out the stage regions: the model and its motions come from region 1.
    s_sortie = StSortie{};
    g_sortie.ctrl = &s_sortie.ctrl;
    NowPlayerNum = 0;
    mdlfix::Hmd h;
    hitfix::add_floor(h, -150, -150, 150, 150, 0);
    world_.add(MODEL_KIND_MAP, hitfix::hmd_with_flags(h));
    world_.alloc_lists();
    DF_HIT_HitInit();
    HitSpcInit();
    HitBoxInit();
    m_ = motions_.model(motions());
    ASSERT_NE(m_, nullptr);
    m_->kind = MODEL_KIND_CHARACTER;
    m_->pos[1] = -0.1f, m_->pos[3] = 1.0f;
    m_->height = 10.0f, m_->radius = 2.0f;
    sceVu0UnitMatrix(m_->mtx);
    e_ = enemyfix::install(1, {m_});
    m_->msg_ctx = e_;
    EnemyDataSt& d = enemyfix::data(0);
    d.type = 120;
    d.boost_capacity = 100;
    d.ground_accel = 0.2f, d.ground_limit = 1.0f, d.ground_damping = 0.9f;
    d.air_accel = 0.1f, d.air_limit = 1.0f;
    d.step_height = 2.0f;
    d.yaw_accel = 0.01f, d.yaw_limit = 0.05f;
    for (EnemySoundSt& s : d.sound) s = {1, 100, 0, 1.0f};
    EnemySt& e = *e_;
    e.voice[0] = e.voice[1] = e.voice[2] = ENE_VOICE_NONE;
    e.gravity = 0.042f, e.max_fall = 1.74f;
    e.state = ENE_STATE_SET_UP | ENE_STATE_MODEL_FLAG;
    e.falling = DFene_Falling;
    e.boost_energy = 800, e.boost_cost = 8;
    e.ctrl = ENE_CTRL_RUN;
    std::memset(static_cast<void*>(g_vtx), 0, sizeof g_vtx);
    sceVu0UnitMatrix(g_part);
    for (EneVtxSt& v : g_vtx) v.part = &g_part;
    ene_vtx = g_vtx;
    file_ = new spellfix::SpellFile(300);
    spellfix::pool_begin();
    (*file_)[267] = spellfix::def(3);
    Ene120_Initial(e_, m_);
    frame(0);  // lands on the floor, then stands
    frame(0);
    ASSERT_EQ(e.state & ENE_STATE_GROUND, 1);
    ASSERT_EQ(e.action, 0);
  }
  void TearDown() override {
    delete file_;
    ene_vtx = nullptr;
    enemyfix::clear();
    s_pHitBoxHead = nullptr;
    s_pHitBoxUpdateList = nullptr;
    DF_SND2_Reset();
  }
  // One enemy frame with the pad word: control, falling, animation.
  void frame(uint16_t pad) {
    e_->pad = pad;
    e094_control(e_, m_);
    DFene_Falling(e_, m_);
    Anim_Update(m_);
    e_->prev_pad = e_->pad;
  }
  // Frames with the pad until the state leaves `state` (at most `limit`); the frames taken.
  int until_leaves(int state, uint16_t pad, int limit = 120) {
    for (int f = 1; f <= limit; ++f) {
      frame(pad);
      if (e_->action != state) return f;
    }
    return -1;
  }
  EnemyDataSt& data() { return enemyfix::data(0); }
  hitfix::HitWorld world_;
  animfix::Motions motions_;
  StModel* m_ = nullptr;
  EnemySt* e_ = nullptr;
  spellfix::SpellFile* file_ = nullptr;
};

TEST_F(EnemyMech, BoostWhileMovingDashesAndBrakesThirteenFramesAfterRelease) {
  EnemySt& e = *e_;
  frame(EPAD_FWD | EPAD_BOOST);
  EXPECT_EQ(e.action, 1);
  EXPECT_EQ(e.boost_energy, 792);
  frame(EPAD_FWD | EPAD_BOOST);  // held: spends again, the boost flag stays on
  EXPECT_EQ(e.action, 1);
  EXPECT_EQ(e.boost_energy, 784);
  EXPECT_TRUE(e.motion & ENE_MOTION_BOOST);
  frame(EPAD_FWD);  // released: 13 more frames of dash
  EXPECT_EQ(e.dash_timer, ENE_DASH_RELEASE_FRAMES);
  EXPECT_EQ(e.boost_energy, 784 + ENE_BOOST_REGAIN);
  EXPECT_EQ(until_leaves(1, EPAD_FWD), ENE_DASH_RELEASE_FRAMES);
  EXPECT_EQ(e.action, 5);  // brake
  EXPECT_GT(until_leaves(5, 0), 0);
  EXPECT_EQ(e.action, 0);
  // The energy regains 5 a frame up to capacity x 8.
  for (int f = 0; f < 40; ++f) frame(0);
  EXPECT_EQ(e.boost_energy, 800);
}

TEST_F(EnemyMech, RunningOutOfBoostOrStoppingBrakesAtOnce) {
  EnemySt& e = *e_;
  frame(EPAD_FWD | EPAD_BOOST);
  e.boost_energy = 8;
  frame(EPAD_FWD | EPAD_BOOST);
  EXPECT_EQ(e.boost_energy, 0);
  EXPECT_EQ(e.action, 5);
  EXPECT_EQ(e.saved_direction, 0);
}

TEST_F(EnemyMech, StandingJumpStartsThenRisesWithTheJumpSpeed) {
  EnemySt& e = *e_;
  data().jump_speed = 1.5f;
  frame(EPAD_BOOST);
  EXPECT_EQ(e.action, 2);
  const int points = DF_SND2_CallCounts().point;
  // The jump-start motion plays out; the frame that sees its end lifts off.
  for (int f = 0; f < 20 && e.action == 2; ++f) {
    const float y = m_->pos[1];
    e.pad = 0;
    e094_control(e_, m_);
    if (e.action == 3) {
      EXPECT_FLOAT_EQ(m_->pos[1], y - (2.0f + 0.042f));
      EXPECT_FLOAT_EQ(e.velocity[1], -1.5f);
      EXPECT_EQ(DF_SND2_CallCounts().point, points + 1);  // the jet sound, once
      break;
    }
    DFene_Falling(e_, m_);
    Anim_Update(m_);
  }
  EXPECT_EQ(e.action, 3);
}

TEST_F(EnemyMech, LandingsSoftToStandingHardThroughStateFour) {
  EnemySt& e = *e_;
  struct Case {
    const char* what;
    int movement, ground;
    int want;
    int sounds;
  } cases[] = {{"soft", 0, 1, 0, 0}, {"hard", 0, 2, 4, 1}, {"hard, tracked", 2, 2, 0, 0}, {"in the air", 0, 0, 3, 0}};
  for (const Case& c : cases) {
    data().movement = uint8_t(c.movement);
    e.action = 3;
    e.state = uint8_t((e.state & ~ENE_STATE_GROUND) | c.ground);
    const int points = DF_SND2_CallCounts().point;
    e.pad = 0;
    e094_control(e_, m_);
    EXPECT_EQ(e.action, c.want) << c.what;
    EXPECT_EQ(DF_SND2_CallCounts().point - points, c.sounds) << c.what;
  }
  e.state = uint8_t((e.state & ~ENE_STATE_GROUND) | 1);
  data().movement = 0;
  e.action = 4;
  EXPECT_GT(until_leaves(4, 0), 0);
  EXPECT_EQ(e.action, 0);
}

TEST_F(EnemyMech, AStaggerWhileStaggeredRestartsOneFrameLater) {
  EnemySt& e = *e_;
  e.stagger_side = 2, e.stagger_frames = 20;
  frame(0);
  EXPECT_EQ(e.action, 29);
  EXPECT_EQ(e.stagger_side, 0);
  e.stagger_side = 1;  // hit again
  frame(0);
  EXPECT_EQ(e.action, 0);
  EXPECT_EQ(e.stagger_side, 1);
  frame(0);
  EXPECT_EQ(e.action, 28);
  EXPECT_EQ(e.stagger_side, 0);
  // It ends with its motion or its frames, whichever first.
  e.stagger_frames = 1;
  frame(0);
  EXPECT_EQ(e.action, 0);
  EXPECT_EQ(e.stagger_frames, 0);
}

TEST_F(EnemyMech, CannonStates) {
  EnemySt& e = *e_;
  data().weapon[0].shot = ENE_SHOT_CANNON;
  frame(EPAD_FIRE);
  EXPECT_EQ(e.action, 10);
  EXPECT_GT(until_leaves(10, 0), 0);
  EXPECT_EQ(e.action, 11);
  frame(0);
  EXPECT_EQ(e.action, 11);  // aiming: no move, still a cannon
  frame(EPAD_PX);
  EXPECT_EQ(e.action, 12);
  EXPECT_GT(until_leaves(12, 0), 0);
  EXPECT_EQ(e.action, 0);
  // A weapon that is no longer a cannon lowers it; the recoil state waits for the last frame.
  e.action = 11;
  data().weapon[0].shot = 0;
  frame(0);
  EXPECT_EQ(e.action, 12);
  e.action = 13;
  Anim_ChangeAnim(m_, 5, 0, 0);
  EXPECT_GT(until_leaves(13, 0), 0);
  EXPECT_EQ(e.action, 11);
  // A shell that leaves the barrel this frame puts the cannon into its recoil.
  data().weapon[0].shot = ENE_SHOT_CANNON;
  data().weapon[0].spell = 267;
  data().weapon[0].muzzle = 0x10;  // one barrel at point 0
  e.shot_wait = 0, e.burst_shots = 0;
  spellfix::spawned().clear();
  frame(EPAD_FIRE);
  EXPECT_EQ(spellfix::spawned().size(), 1u);
  EXPECT_EQ(e.action, 13);
}

TEST_F(EnemyMech, ChargeAndBreath) {
  EnemySt& e = *e_;
  data().weapon[0].shot = 11;
  data().weapon[0].muzzle = 0x12;  // first point 2
  reinterpret_cast<uint8_t*>(&data())[18] = 4;
  const int traces = DF_SND2_CallCounts().trace;
  frame(EPAD_FIRE);
  EXPECT_EQ(e.action, 23);
  EXPECT_TRUE(e.motion & ENE_MOTION_SHIELD);
  EXPECT_EQ(DF_SND2_CallCounts().trace, traces + 1);  // the charge sound in slot 1
  ASSERT_EQ(spellfix::spawned().size(), 1u);
  EXPECT_EQ(spellfix::spawned()[0].def, &(*file_)[267]);
  EXPECT_EQ(spellfix::spawned()[0].muzzle, reinterpret_cast<ObjCMatSt*>(&g_vtx[2]));
  e.voice[ENE_SE_MOVE] = 3;
  const int stops = DF_SND2_CallCounts().stop;
  EXPECT_EQ(until_leaves(23, 0), 4);  // timer 4 counted down
  EXPECT_EQ(e.action, 24);
  EXPECT_EQ(e.voice[ENE_SE_MOVE], ENE_VOICE_NONE);
  EXPECT_EQ(DF_SND2_CallCounts().stop, stops + 1);
  // Breath: start, then the breath itself once the start motion ends.
  e.action = 0;
  e.shot_wait = 0;
  data().weapon[0].shot = 12;
  frame(EPAD_FIRE);
  EXPECT_EQ(e.action, 25);
  EXPECT_GT(until_leaves(25, 0), 0);
  EXPECT_EQ(e.action, 26);
  // With a shot wait neither starts.
  e.action = 0;
  e.shot_wait = 5;
  frame(EPAD_FIRE);
  EXPECT_EQ(e.action, 0);
}

TEST_F(EnemyMech, FootstepsOnInnerKeysAndTheWadingRecord) {
  EnemyDataSt& d = data();
  // Record 0 silent (refused before the layer): only record 1 reaches the layer.
  d.sound[0].volume = 0;
  ObjectSt& o = m_->objects.get()[m_->obj_num - 1];
  o.motion = 0;
  struct Case {
    int frame;
    bool wading;
    int calls;
  } cases[] = {{0, true, 0}, {2, true, 1}, {4, true, 1}, {6, true, 0}, {3, true, 0}, {2, false, 0}};
  for (const Case& c : cases) {
    o.frame = uint16_t(c.frame);
    e_->floor_height = 0.0f;
    m_->water_height = c.wading ? -3.0f : 5.0f;  // surface above the floor, feet in, middle out
    m_->pos[1] = -0.1f;
    const int points = DF_SND2_CallCounts().point;
    e094_walk_put_animSE(m_, d.sound);
    EXPECT_EQ(DF_SND2_CallCounts().point - points, c.calls) << c.frame << c.wading;
  }
  o.motion = 255;
  o.frame = 2;
  const int points = DF_SND2_CallCounts().point;
  e094_walk_put_animSE(m_, d.sound);
  EXPECT_EQ(DF_SND2_CallCounts().point, points);
}

TEST_F(EnemyMech, BurnerHoverReachesTheTypeFifteenTurn) {
  data().movement = 5;
  frame(EPAD_BOOST);
  ASSERT_EQ(e_->action, 14);
  EXPECT_GT(until_leaves(14, 0), 0);
  ASSERT_EQ(e_->action, 16);
  EXPECT_EQ(m_->burner, 1);
  EXPECT_TRUE(e_->ctrl & ENE_CTRL_NO_GRAVITY);
  EXPECT_EXIT(frame(0), ::testing::ExitedWithCode(70), "e015_turn_cw");
}

TEST_F(EnemyMech, ASecondBladeInTheFollowThroughChains) {
  EnemyWeaponSt& w = data().weapon[4];
  w.shot = 5;
  w.burst_wait = 2;
  EXPECT_EXIT(
      {
        frame(EPAD_BLADE);
        if (e_->action != 7) std::exit(1);
        // The swing's motion ends before its timer reaches the blade sound.
        for (int f = 0; f < 40 && e_->action == 7; ++f) frame(0);
        if (e_->action != 17) std::exit(2);
        frame(EPAD_BLADE);
        if (e_->action != 18 || e_->blade_timer != 15) std::exit(3);
        std::fprintf(stderr, "chained\n");
        for (int f = 0; f < 40; ++f) frame(0);
        std::exit(4);
      },
      ::testing::ExitedWithCode(70), "chained(.|\n)*ene_rk_se_blade");
}

TEST_F(EnemyMech, TypeNinetyThreeFightsMechZero) {
  g_mech = StModel{};
  g_rk[0].body = &g_mech;
  Ene093_Initial(e_, m_);
  EXPECT_EQ(e_->proc.get(), &e093_main);
  EXPECT_EQ(e_->think.get(), &e093_think);
  e_->ctrl = ENE_CTRL_RUN;  // not thinking
  e093_main(e_, m_);
  EXPECT_EQ(e_->target.get(), &g_mech);
  EXPECT_EQ(e_->pad, 0);
  g_rk[0].body = nullptr;
}

TEST_F(EnemyMech, TypeFourRunsAsTypeOneTwentyInModeZero) {
  Ene004_Init(e_, m_);
  EXPECT_EQ(e_->proc.get(), &Ene004_Main);
  EXPECT_EQ(m_->msg_func.get(), &Ene004_MsgFunc);
  EXPECT_EQ(e_->control.get(), &e094_control);
  EXPECT_EQ(e_->weapon_flags & 0x1C, 0x08);  // weapon 1 off, 0 and 2 on
  e_->prev_sub_state = 9;
  e_->pad = EPAD_FWD | EPAD_BOOST;
  Ene004_Main(e_, m_);
  EXPECT_EQ(e_->prev_sub_state, 0);
  EXPECT_EQ(e_->action, 1);  // the mech's own frame ran: boost while moving dashes
  EXPECT_EQ(e_->pad, 0);
  Ene004_Dying(e_, m_);  // mode 0: nothing
  e_->sub_state = 1;
  EXPECT_EXIT(Ene004_Main(e_, m_), ::testing::ExitedWithCode(70), "e015_main");
  e_->sub_state = 2;
  EXPECT_EXIT(Ene004_Main(e_, m_), ::testing::ExitedWithCode(70), "e015_ctrl_init");
  e_->sub_state = 1;
  EXPECT_EXIT(Ene004_Dying(e_, m_), ::testing::ExitedWithCode(70), "e015_dying");
}

TEST_F(EnemyMech, TurretTurnsWithinItsHalfRangeOrFollowsItsStageModel) {
  EnemyDataSt& d = data();
  d.weapon[1].muzzle = 0x20;
  d.yaw_range = 0.5f;
  Ene001_Initial(e_, m_);
  EXPECT_EQ(e_->proc.get(), &e001_main);
  EXPECT_EQ(e_->anim.get(), nullptr);
  EXPECT_EQ(e_->sub_state, 1);  // alternate weapons
  e_->yaw_speed = 0.3f;
  m_->rot[1] = 0.4f;
  e001_turn(e_, m_);
  EXPECT_FLOAT_EQ(m_->rot[1], 0.5f);
  e_->yaw_speed = -2.0f;
  e001_turn(e_, m_);
  EXPECT_FLOAT_EQ(m_->rot[1], -0.5f);
  // Mounted on a stage model: the heading is that model's, turned round and offset.
  StModel* const saved_map = Map;
  const int32_t saved_num = STAGE_ModelNum[MODEL_KIND_MAP];
  static StModel stage_map[2];
  Map = stage_map, STAGE_ModelNum[MODEL_KIND_MAP] = 2;
  stage_map[1].rot[1] = 0.3f;
  reinterpret_cast<uint8_t*>(&d)[18] = 1;
  d.heading_offset = 90.0f;
  e_->link[0] = MODEL_KIND_MAP, e_->link[1] = 1;
  e_->yaw_speed = 0.2f;
  e001_control(e_, m_);
  Map = saved_map, STAGE_ModelNum[MODEL_KIND_MAP] = saved_num;
  EXPECT_NEAR(e_->heading, 0.3f - 0.5f * CALC_PI, 1e-5f);
  EXPECT_FLOAT_EQ(m_->rot[1], -0.5f);  // its own turn is not run
}

TEST_F(EnemyMech, TurretLeadsItsAimByTheWeaponsLeadMode) {
  EnemyDataSt& d = data();
  d.weapon[0].spell = 267;  // shells of speed 2
  Ene001_Initial(e_, m_);
  g_mech = StModel{};
  for (int k = 0; k < 4; ++k) g_mech.pos[k] = m_->pos[k];
  g_mech.pos[2] += 100.0f;  // straight ahead
  struct Case {
    uint8_t function;
    float vx;
    uint16_t turn;
  } cases[] = {{0x00, 2.0f, 0}, {0x20, 0.0f, 0}, {0x20, 2.0f, EPAD_TURN_UP}, {0x20, -2.0f, EPAD_TURN_DOWN}};
  for (const Case& c : cases) {
    d.weapon[0].function = c.function;
    e_->weapon = 0, e_->heading = 0.0f, e_->yaw_speed = 0.0f, e_->pad = 0;
    e_->target = &g_mech;
    e_->lock_target = &g_mech;  // seen last frame c.vx to the side
    alignas(16) float tc[4] = {g_mech.pos[0], g_mech.pos[1], g_mech.pos[2], 1.0f};
    DF_GetModelCenter(tc, &g_mech);
    std::memcpy(e_->last_target_centre, tc, sizeof tc);
    e_->last_target_centre[0] -= c.vx;
    e001_think(e_, m_);
    EXPECT_EQ(e_->pad & (EPAD_TURN_UP | EPAD_TURN_DOWN), c.turn) << int(c.function) << " " << c.vx;
    EXPECT_EQ(e_->lock_target.get(), &g_mech);
  }
  e_->target = nullptr;
  e001_think(e_, m_);
  EXPECT_EQ(e_->lock_target.get(), nullptr);
}

TEST_F(EnemyMech, TurretAlternatesWeaponsAfterEachBurst) {
  EnemyDataSt& d = data();
  d.yaw_range = CALC_PI;
  for (int w = 0; w < 2; ++w) d.weapon[w].spell = 267;
  d.weapon[0].muzzle = 0x10;  // one barrel at point 0
  struct Case {
    uint8_t muzzle1;
    uint8_t byte19;
    std::vector<int> weapons;  // after each firing frame
  } cases[] = {{0x20, 0, {1, 0, 1}}, {0x00, 0, {0, 0, 0}}, {0x20, 1, {0, 0, 0}}};
  for (const Case& c : cases) {
    d.weapon[1].muzzle = c.muzzle1;
    reinterpret_cast<uint8_t*>(&d)[19] = c.byte19;
    d.lock[0].range = d.lock[1].range = 50;
    Ene001_Initial(e_, m_);
    g_mech = StModel{};
    g_mech.pos[2] = 200.0f;  // beyond the lock range
    e_->lock_target = c.byte19 ? &g_mech : nullptr;
    e_->weapon = 0, e_->shot_wait = 0, e_->burst_shots = 0;
    for (int want : c.weapons) {
      e_->pad = EPAD_FIRE;
      e001_control(e_, m_);
      EXPECT_EQ(e_->weapon, want) << int(c.muzzle1) << " " << int(c.byte19);
    }
  }
  // The shot aims at the target itself: a poor marksman draws no lead noise.
  reinterpret_cast<uint8_t*>(&d)[19] = 0;
  g_mech.pos[1] = m_->pos[1], g_mech.pos[2] = 30.0f, g_mech.height = m_->height;  // in clear sight
  e_->lock_target = &g_mech;
  e_->precision = 5;
  e_->shot_wait = 0, e_->burst_shots = 0;
  spellfix::spawned().clear();
  const spellfix::DrawProbe probe;
  e_->pad = EPAD_FIRE;
  e001_control(e_, m_);
  EXPECT_EQ(probe.draws(), 0);
  ASSERT_FALSE(spellfix::spawned().empty());
  EXPECT_TRUE(spellfix::spawned()[0].has_aim);
}

// The cannon vehicle on the same rig: fixed type-53 procedures in place of the mech's.
class CannonVehicle : public EnemyMech {
 protected:
  void SetUp() override {
    EnemyMech::SetUp();
    Ene053_Init(e_, m_);
    g_mech = StModel{};
    for (int k = 0; k < 4; ++k) g_mech.pos[k] = m_->pos[k];
    g_mech.pos[2] += 30.0f;
    e_->target = &g_mech;
    e_->target_hold = 10000;
    data().lock[0].range = 50;
    data().weapon[0].burst_wait = 20;
    ENE_mis_reload = 0;
  }
  void TearDown() override {
    ENE_mis_reload = 0;
    EnemyMech::TearDown();
  }
  // One control frame with the pad word, then the animation; the pad word left.
  uint16_t control(uint16_t pad) {
    e_->pad = pad;
    __Ene053_Control(e_, m_);
    Anim_Update(m_);
    return e_->pad;
  }
};

TEST_F(CannonVehicle, SalvoTimerAndTheSharedMissileReload) {
  EnemySt& e = *e_;
  EXPECT_EQ(e.proc.get(), &__Ene053_Main);
  EXPECT_EQ(e.control.get(), &__Ene053_Control);
  EXPECT_EQ(e.dead.get(), &ene_dead);
  EXPECT_EQ(e.sub_state, 0);
  e.ctrl = ENE_CTRL_RUN;  // not thinking: the fire bit stays for the pad word
  e.weapon = 0;
  __Ene053_Main(e_, m_);
  EXPECT_TRUE(e.prev_pad & EPAD_FIRE);
  EXPECT_EQ(ENE_mis_reload, 10);
  EXPECT_EQ(e.per_type[0], 20u);
  // The timer counts down; at 0 the shared reload must have run out too.
  ENE_mis_reload = 1;
  for (int f = 1; f <= 20; ++f) {
    __Ene053_Main(e_, m_);
    EXPECT_FALSE(e.prev_pad & EPAD_FIRE) << f;
  }
  EXPECT_EQ(e.per_type[0], 0u);
  ENE_mis_reload = 0;
  g_mech.pos[0] += 60.0f;  // out of lock range
  __Ene053_Main(e_, m_);
  EXPECT_FALSE(e.prev_pad & EPAD_FIRE);
  g_mech.pos[0] -= 60.0f;
  __Ene053_Main(e_, m_);
  EXPECT_TRUE(e.prev_pad & EPAD_FIRE);
  // Other weapons keep no salvo timer.
  e.weapon = 1;
  e.per_type[0] = 0;
  ENE_mis_reload = 0;
  __Ene053_Main(e_, m_);
  EXPECT_FALSE(e.prev_pad & EPAD_FIRE);
  EXPECT_EQ(ENE_mis_reload, 0);
}

TEST_F(CannonVehicle, CannonRaisedOnlyForWeaponZero) {
  EnemySt& e = *e_;
  e.ctrl = ENE_CTRL_RUN | ENE_CTRL_THINK;
  e.weapon = 0;
  Anim_ChangeAnim(m_, 5, 0, 0);
  // Lowered: fire and strafes are held back while it rises through states 1 and 2.
  int frames = 0;
  while (e.sub_state != 2 && frames < 200) {
    EXPECT_EQ(control(EPAD_FIRE | EPAD_PX | EPAD_FWD) & (EPAD_FIRE | EPAD_PX), 0) << frames;
    ++frames;
  }
  ASSERT_EQ(e.sub_state, 2);
  EXPECT_EQ(m_->objects.get()[m_->obj_num - 1].motion, 2);
  EXPECT_EQ(control(EPAD_FIRE | EPAD_PX) & (EPAD_FIRE | EPAD_PX), EPAD_FIRE);
  EXPECT_EQ(e.sub_state, 2);  // weapon 0 stays raised
  // Another weapon lowers it: 2 -> 3 -> 0.
  e.weapon = 1;
  frames = 0;
  while (e.sub_state == 2 && frames++ < 200) control(0);
  EXPECT_EQ(e.sub_state, 3);
  while (e.sub_state == 3 && frames++ < 400) control(0);
  EXPECT_EQ(e.sub_state, 0);
  // Without thinking nothing moves the cannon.
  e.ctrl = ENE_CTRL_RUN;
  for (int f = 0; f < 10; ++f) control(0);
  EXPECT_EQ(e.sub_state, 0);
}

}  // namespace
