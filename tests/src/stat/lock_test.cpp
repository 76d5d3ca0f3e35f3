// The lock-on managers on real candidates: the search, the priorities, the sight merge, the
// standard, missile and blade locks, the firing walk, the extra models and the lock times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "lib/libc/libc.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/rk/rkctrl.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "src/stat/lock.h"
#include "tests/support/log_capture.h"

namespace {

constexpr int CHARACTERS = 520;
alignas(16) StModel g_chr[CHARACTERS];
alignas(16) StModel g_extra[5];
alignas(16) StModel g_mech_body[4];

class Lock : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_chr_ = Chr;
    saved_n_ = StgInfo.nChr;
    saved_players_ = NowPlayerNum;
    saved_frame_ = FRAME;
    saved_views_ = ViewNum;
    saved_cam_ = ViewCamID[0];
    Chr = g_chr;
    StgInfo.nChr = 0;
    NowPlayerNum = 0;
    ViewNum = 1;
    ViewCamID[0] = 0;
    FRAME = 1;
    Lock_Init();
    DF_SND2_Reset();
    for (RkPlayerSt& r : g_rk) std::memset(static_cast<void*>(&r), 0, sizeof r);
    std::memset(static_cast<void*>(&m_), 0, sizeof m_);
    std::memset(static_cast<void*>(&db_), 0, sizeof db_);
    Lock_InitMng(&m_);
    m_.owner_type = 2;
    m_.owner_index = 0;
    m_.scale = 1.0f;
    sight_ = sight(10);
    w_ = _weapon_st{};
    w_.lock_percent = 100;
    w_.lock_value = 4;
    w_.launch_value = 10.0f;
    w_.range = 1000.0f;
    w_.lock_on = 12;
    w_.ammo = 100;
  }
  void TearDown() override {
    Chr = saved_chr_;
    StgInfo.nChr = saved_n_;
    NowPlayerNum = saved_players_;
    FRAME = saved_frame_;
    ViewNum = saved_views_;
    ViewCamID[0] = saved_cam_;
    Lock_Init();
    for (RkPlayerSt& r : g_rk) std::memset(static_cast<void*>(&r), 0, sizeof r);
  }
  // A sight of range 1000, cone 0.5 rad, window 0.2 rad, lead divisor 1, one lock slot.
  static WepSightSt sight(uint16_t std_frames, uint8_t kind = 1) {
    WepSightSt s{};
    s.kind = kind;
    s.own_range = s.range = 1000.0f;
    s.pitch_half = s.yaw_half = 0.5f;
    s.pitch_window = s.yaw_window = 0.2f;
    s.lead_divisor = 1;
    s.lock_slots = 1;
    s.missile_frames = 2;
    s.std_frames = std_frames;
    return s;
  }
  // Character i at (x, y, z).
  static StModel* enemy(int i, float x, float y, float z) {
    StModel& c = g_chr[i];
    c = StModel{};
    c.kind = MODEL_KIND_CHARACTER;
    c.pos[0] = x, c.pos[1] = y, c.pos[2] = z, c.pos[3] = 1.0f;
    if (StgInfo.nChr < i + 1) StgInfo.nChr = uint16_t(i + 1);
    return &c;
  }
  static StModel* extra(int i, float x, float y, float z) {
    StModel& c = g_extra[i];
    c = StModel{};
    c.pos[0] = x, c.pos[1] = y, c.pos[2] = z, c.pos[3] = 1.0f;
    EXPECT_EQ(DF_SetTargetObjectModel(&c), 1);
    return &c;
  }
  static StModel* mech(int j, float x, float y, float z) {
    StModel& b = g_mech_body[j];
    b = StModel{};
    b.kind = MODEL_KIND_MECH;
    b.pos[0] = x, b.pos[1] = y, b.pos[2] = z, b.pos[3] = 1.0f;
    b.msg_ctx = &g_rk[j];
    g_rk[j].ap = 100;
    g_rk[j].body = &b;
    if (NowPlayerNum < j + 1) NowPlayerNum = j + 1;
    return &b;
  }
  static int search(float range = 1000.0f, int owner_type = 2, int owner_index = 0, uint32_t mask = 0) {
    static const float P[4] = {0, 0, 0, 1}, A[4] = {0, 0, 0, 0};
    return DF_get_lock(P, A, mask, range, 0.5f, 0.5f, owner_type, owner_index);
  }
  static std::vector<StModel*> found(int n) {
    std::vector<StModel*> v;
    for (int i = 0; i < n; ++i) v.push_back(s_bufLock[i].target.get());
    return v;
  }
  void std_frame(int frame) {
    FRAME = frame;
    static const float P[4] = {0, 0, 0, 1}, A[4] = {0, 0, 0, 0};
    Lock_GetLockStd(&m_, P, A, &w_);
  }
  void mis_frame(int frame) {
    FRAME = frame;
    static const float P[4] = {0, 0, 0, 1}, A[4] = {0, 0, 0, 0};
    Lock_GetLockMis(&m_, P, A, &w_);
  }
  static int sounds() { return DF_SND2_CallCounts().call; }

  // Game records hold their addresses: statics below 2 GB.
  alignas(16) static inline StWeaponLockManage m_;
  alignas(16) static inline StDeflectionDb db_;
  alignas(16) static inline WepSightSt sight_;
  alignas(16) static inline _weapon_st w_;

 private:
  StModel* saved_chr_;
  uint16_t saved_n_;
  int saved_players_, saved_frame_, saved_views_, saved_cam_;
};

// ---- the candidate search ----

TEST_F(Lock, TheSearchTakesTheBoxAndCylinderAndSkipsWhatMayNotBeLocked) {
  StModel* edge = enemy(0, 0.0f, 0.1f, 1000.0f);  // at R, 0.1 below
  enemy(1, 1.0f, 0.0f, 1000.0f);                   // (1, 0, R): outside the cylinder
  StModel* masked = enemy(2, 0.0f, 0.0f, 50.0f);
  masked->team = 0x4;
  StModel* gone = enemy(3, 0.0f, 0.0f, 60.0f);
  gone->disp_flags = 0x4;
  StModel* self_enemy = enemy(4, 0.0f, 0.0f, 70.0f);
  StModel* always = enemy(5, 0.0f, 0.0f, 80.0f);
  always->team = 0x1000;  // every search masks this bit
  mech(0, 0.0f, 0.0f, 90.0f);                    // the shooter
  StModel* other = mech(1, 0.0f, 0.0f, 95.0f);
  mech(2, 0.0f, 0.0f, 96.0f)->disp_flags = MODEL_DISP_HIDDEN;
  mech(3, 0.0f, 0.0f, 97.0f);
  g_rk[3].ap = 0;
  EXPECT_EQ(found(search(1000.0f, 2, 0, 0x4)), (std::vector<StModel*>{edge, self_enemy, other}));
  EXPECT_EQ(s_bufLock[0].flags, LOCK_IN_RANGE | LOCK_IN_CONE);
  EXPECT_NEAR(s_bufLock[0].distance, 1000.0f, 1e-3f);
  // An enemy shooter skips only itself; dead and out-of-area mechs are never candidates.
  g_rk[1].dead = 1;
  EXPECT_EQ(found(search(1000.0f, 1, 4, 0)), (std::vector<StModel*>{edge, masked, g_rk[0].body.get()}));
}

TEST_F(Lock, AnEnemyShooterLocksTheExtraModelOfItsOwnIndex) {
  enemy(0, 0, 0, 100);
  enemy(1, 0, 0, 110);
  StModel* self = enemy(2, 0, 0, 120);
  extra(0, 0, 0, 130);
  extra(1, 0, 0, 140);
  StModel* x2 = extra(2, 0, 0, 150);
  const std::vector<StModel*> got = found(search(1000.0f, 1, 2));
  EXPECT_EQ(got.size(), 5u);
  EXPECT_NE(std::find(got.begin(), got.end(), x2), got.end());
  EXPECT_EQ(std::find(got.begin(), got.end(), self), got.end());
  // A fifth extra model is refused and changes nothing.
  extra(3, 0, 0, 160);
  EXPECT_EQ(DF_SetTargetObjectModel(&g_extra[4]), -1);
  EXPECT_EQ(s_iTrgObjMdlNum, 4);
}

TEST_F(Lock, TheCandidateBufferStopsAtItsSizeWithOneLine) {
  for (int i = 0; i < CHARACTERS; ++i) enemy(i, 0.0f, 0.0f, 10.0f + float(i));
  LogCapture log;
  EXPECT_EQ(search(), LOCK_CANDIDATES);
  EXPECT_EQ(search(), LOCK_CANDIDATES);
  EXPECT_EQ(log.starting("lock: more than 513").size(), 1u);
}

TEST_F(Lock, PriorityFactorsAndTheNearestModel) {
  alignas(16) static StModel t, u;
  StWepLock c{};
  c.target = &t;
  c.angles[0] = 0.1f;
  c.angles[1] = 0.2f;
  c.distance = 100.0f;
  c.shots = 12;
  const float k = 1.2732395f;
  const float centre = 2 * k * 0.1f + 4 * k * 0.2f + 0.1f;
  EXPECT_FLOAT_EQ(pri_exp_tab[0](&c, &u), centre);
  EXPECT_FLOAT_EQ(pri_exp_tab[0](&c, &t), centre * 0.6f);
  c.flags = LOCK_IN_CONE;
  EXPECT_FLOAT_EQ(pri_exp_tab[1](&c, nullptr), (k * 0.1f + 2 * k * 0.2f + 0.8f) * 0.25f);
  EXPECT_FLOAT_EQ(pri_exp_tab[2](&c, nullptr), centre * 0.25f);
  c.shots = 10;
  EXPECT_FLOAT_EQ(pri_exp_tab[3](&c, nullptr), (2 * k * 0.1f + 4 * k * 0.2f + 0.8f) * 0.25f * 0.75f * 0.75f);
  // Equal scores: the earlier candidate (enemies before extra models before mechs).
  StModel* a = enemy(0, 0, 0, 100);
  extra(0, 0, 0, 100);
  const float P[4] = {0, 0, 0, 1}, A[4] = {0, 0, 0, 0};
  EXPECT_EQ(DF_get_nearest(P, A, 1000.0f, 0.5f, 0.5f, 0, 2, 0), a);
  StgInfo.nChr = 0;
  Lock_Init();
  EXPECT_EQ(DF_get_nearest(P, A, 1000.0f, 0.5f, 0.5f, 0, 2, 0), nullptr);
}

// ---- the sight merge ----

TEST_F(Lock, TwoSightsMergeByLockabilityAndSplitTheLeadDatabase) {
  static WepSightSt a, b;
  a = sight(10, 0), b = sight(20, 0);
  a.range = 100.0f, b.range = 300.0f;
  a.yaw_half = 0.2f, b.yaw_half = 0.6f;
  a.lock_slots = 2, b.lock_slots = 3;
  a.flags = 1, b.flags = 2;
  a.sight_type = 2, b.sight_type = 1;
  b.lead_divisor = 7;
  m_.scale = 0.5f;
  Lock_SetDeflectionDb(&m_, &db_);
  db_.count[0] = db_.count[1] = 5;
  Lock_SetSight(&m_, 0, &a);
  EXPECT_EQ(m_.work.own_range, 100.0f);  // one sight: copied whole
  EXPECT_EQ(db_.share[0], 32);
  EXPECT_EQ(db_.share[1], 0);
  EXPECT_EQ(db_.count[0], 0);
  Lock_SetSight(&m_, 1, &b);
  // Both lockable: averages times the scale, sums and maxima, bytes from sight 0 and ORed.
  EXPECT_FLOAT_EQ(m_.work.own_range, 100.0f);
  EXPECT_FLOAT_EQ(m_.work.yaw_half, 0.2f);
  EXPECT_EQ(m_.work.lock_slots, 5);
  EXPECT_EQ(m_.work.lead_divisor, 7);
  EXPECT_EQ(m_.work.flags, 3);
  EXPECT_EQ(m_.work.sight_type, 2);
  EXPECT_EQ(m_.work.shown, 1);
  EXPECT_EQ(db_.share[0], 8);
  EXPECT_EQ(db_.share[1], 8);
  // One lockable: that one copied, its range the working range, bytes merged.
  a.lock_slots = 0;
  Lock_UnifyTwoSight(&m_);
  EXPECT_EQ(m_.work.own_range, 300.0f);
  EXPECT_EQ(m_.work.lock_slots, 3);
  EXPECT_EQ(m_.work.sight_type, 2);
  // Neither: the maxima.
  b.lock_slots = 0;
  Lock_UnifyTwoSight(&m_);
  EXPECT_EQ(m_.work.own_range, 300.0f);
  EXPECT_FLOAT_EQ(m_.work.yaw_half, 0.6f);
  EXPECT_EQ(m_.work.lock_slots, 0);
  // Only sight 1 of kind 0: its share is the whole database; none: not shown.
  Lock_SetSight(&m_, 0, nullptr);
  EXPECT_EQ(db_.share[0], 0);
  EXPECT_EQ(db_.share[1], 32);
  Lock_SetSight(&m_, 1, nullptr);
  EXPECT_EQ(m_.work.shown, 0);
  EXPECT_EQ(db_.share[1], 0);
}

// ---- the standard lock ----

TEST_F(Lock, AStandardLockHoldsOnTheTwelfthFrameInTheWindowWithItsSounds) {
  Lock_SetSight(&m_, 0, &sight_);
  StModel* t = enemy(0, 0.0f, 0.0f, 200.0f);
  int locked_at = -1;
  for (int f = 1; f <= 25; ++f) {
    std_frame(f);
    if (locked_at < 0 && (m_.slot[0].flags & LOCK_LOCKED)) locked_at = f;
  }
  EXPECT_EQ(Lock_CurrentTarget(m_), t);
  EXPECT_EQ(locked_at, 13);  // the target was taken on frame 1
  // The search beep on frame 10, the lock sound once.
  EXPECT_EQ(sounds(), 2);
  EXPECT_FLOAT_EQ(m_.aim[0], m_.slot[0].angles[0]);
  // One frame outside the window (inside the cone) restarts the count.
  t->pos[0] = 200.0f * std::tan(0.3f);
  std_frame(26);
  EXPECT_EQ(m_.slot[0].flags & (LOCK_LOCKED | LOCK_IN_WINDOW), 0);
  EXPECT_EQ(m_.slot[0].counter, 0);
  t->pos[0] = 0.0f;
  locked_at = -1;
  for (int f = 27; f <= 45 && locked_at < 0; ++f) {
    std_frame(f);
    if (m_.slot[0].flags & LOCK_LOCKED) locked_at = f;
  }
  EXPECT_EQ(locked_at, 38);
  // Leaving the cone drops the target.
  t->pos[0] = 200.0f;
  std_frame(46);
  EXPECT_EQ(m_.slot[0].target.get(), nullptr);
}

TEST_F(Lock, NoLockSoundsWithoutAViewOrWithTheSoundsOff) {
  Lock_SetSight(&m_, 0, &sight_);
  enemy(0, 0.0f, 0.0f, 200.0f);
  ViewCamID[0] = 3;
  for (int f = 1; f <= 20; ++f) std_frame(f);
  EXPECT_NE(m_.slot[0].flags & LOCK_LOCKED, 0);
  EXPECT_EQ(sounds(), 0);
  ViewCamID[0] = 0;
  m_.sound_flags = LOCK_MNG_SILENT;
  Lock_ClearMng(&m_, 0);
  for (int f = 21; f <= 40; ++f) std_frame(f);
  EXPECT_EQ(sounds(), 0);
  // A sight type without a row of sounds plays nothing either, with one line.
  m_.sound_flags = 0;
  sight_.sight_type = 3;
  Lock_SetSight(&m_, 0, &sight_);
  Lock_ClearMng(&m_, 0);
  LogCapture log;
  for (int f = 41; f <= 60; ++f) std_frame(f);
  EXPECT_EQ(sounds(), 0);
  EXPECT_EQ(log.starting("lock: sight type 3 has no lock sounds").size(), 1u);
}

TEST_F(Lock, TheLeadFollowsTheMovingTargetFromTheSecondLockedFrame) {
  struct Case {
    const char* name;
    bool db;
    int16_t divisor;
    bool leads;
  };
  for (const Case& c : {Case{"database", true, 1, true}, Case{"refined", false, 1, true},
                        Case{"divisor 0", false, 0, false}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    sight_ = sight(0, c.db ? 0 : 1);
    sight_.lead_divisor = c.divisor;
    if (c.db) Lock_SetDeflectionDb(&m_, &db_);
    Lock_SetSight(&m_, 0, &sight_);
    StModel* t = enemy(0, 0.0f, 0.0f, 200.0f);
    int first = -1;
    for (int f = 1; f <= 12; ++f) {
      t->pos[0] += 1.0f;  // one unit a frame to the right
      std_frame(f);
      if (first < 0 && (m_.slot[0].flags & LOCK_LOCKED)) {
        first = f;
        // The first locked frame aims at the target itself.
        EXPECT_FLOAT_EQ(m_.slot[0].aim[0], t->pos[0]);
      }
    }
    EXPECT_EQ(first, 3);
    ASSERT_NE(m_.slot[0].flags & LOCK_LOCKED, 0);
    // About 20 frames of shell flight at one unit a frame ahead, or on the target itself.
    if (c.leads) {
      EXPECT_GT(m_.slot[0].aim[0], t->pos[0] + 5.0f);
    } else {
      EXPECT_FLOAT_EQ(m_.slot[0].aim[0], t->pos[0]);
    }
    if (c.db) {
      EXPECT_EQ(db_.count[0], 10);
    }
  }
}

// ---- the missile lock ----

TEST_F(Lock, MissileLocksStopAtTheCapAndTheLimitAndTheWalkSpendsThem) {
  // The limit is the rounds left, a 16-bit count; the multi-lock count is not a limit here.
  struct Case {
    int16_t cap;
    uint16_t ammo;
    uint8_t lock_on;
    int locked;
  };
  for (const Case& c : {Case{3, 12, 12, 3}, Case{3, 2, 12, 2}, Case{12, 12, 12, 12}, Case{12, 300, 12, 12},
                        Case{12, 300, 2, 12}, Case{3, 0, 12, 0}}) {
    SCOPED_TRACE(testing::Message() << "cap " << c.cap << " ammo " << c.ammo << " lock_on " << int(c.lock_on));
    SetUp();
    sight_.lock_slots = c.cap;
    sight_.lead_divisor = 1280;  // the cursor reaches any target in a frame
    w_.kind = 1;
    w_.ammo = c.ammo;
    w_.lock_on = c.lock_on;
    Lock_SetSight(&m_, 0, &sight_);
    enemy(0, -20.0f, 0.0f, 200.0f);
    enemy(1, 0.0f, 0.0f, 200.0f);
    enemy(2, 20.0f, 0.0f, 200.0f);
    for (int f = 1; f <= 200; ++f) mis_frame(f);
    EXPECT_EQ(m_.locked_shots, c.locked);
    int shots = 0;
    for (const StWepLock& s : m_.slot) shots += s.shots;
    EXPECT_EQ(shots, c.locked);
    // The walk visits the slots with shots, spends them and then answers 0 for good.
    StLockCursor it;
    int spent = 0;
    for (;;) {
      DF_init_next_lock(&it, &m_);
      if (!DF_get_next_lock(&it)) break;
      DF_discard_lock(it.slot.get());
      ++spent;
    }
    EXPECT_EQ(spent, c.locked);
    EXPECT_EQ(it.left, -1);
    EXPECT_EQ(DF_get_next_lock(&it), 0);
    for (const StWepLock& s : m_.slot) EXPECT_EQ(s.flags & LOCK_LOCKED, 0);
  }
}

TEST_F(Lock, AWalkThatFindsNothingKeepsItsNextSlot) {
  static StModel a, b;
  struct Case {
    const char* name;
    std::vector<int> locked;  // slots with a target and one shot
  } cases[] = {{"two locks", {3, 7}}, {"no lock", {}}, {"the last slot", {LOCK_SLOTS - 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (size_t i = 0; i < c.locked.size(); ++i) {
      m_.slot[c.locked[i]].target = i ? &b : &a;
      m_.slot[c.locked[i]].shots = 1;
    }
    // A slot with a target but no shots is passed over.
    m_.slot[1].target = &b;
    StLockCursor it;
    DF_init_next_lock(&it, &m_);
    StWepLock* next = &m_.slot[0];
    for (int s : c.locked) {
      ASSERT_EQ(DF_get_next_lock(&it), 1);
      EXPECT_EQ(it.slot.get(), &m_.slot[s]);
      EXPECT_EQ(it.target.get(), m_.slot[s].target.get());
      EXPECT_EQ(it.left, LOCK_SLOTS - 1 - s);
      next = &m_.slot[s + 1];
      EXPECT_EQ(it.next.get(), next);
    }
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(DF_get_next_lock(&it), 0);
      EXPECT_EQ(it.left, -1);
      EXPECT_EQ(it.next.get(), next);
    }
  }
}

TEST_F(Lock, TheMissileCursorAndItsSounds) {
  sight_.lock_slots = 2;
  sight_.lead_divisor = 256;  // 0.2 rad a frame
  sight_.pitch_window = sight_.yaw_window = 0.45f;
  w_.kind = 1;
  Lock_SetSight(&m_, 0, &sight_);
  enemy(0, 200.0f * std::tan(0.35f), 0.0f, 200.0f);  // 0.35 rad to the right
  mis_frame(8);
  EXPECT_FLOAT_EQ(m_.cursor[1], 0.2f);
  EXPECT_NE(m_.flags & LOCK_MNG_ADDING, 0);
  EXPECT_EQ(m_.slot[0].counter, 0);  // 0.15 rad off: nothing counts yet
  mis_frame(9);
  EXPECT_NEAR(m_.cursor[1], 0.35f, 1e-6f);
  EXPECT_EQ(m_.slot[0].counter, 1);
  // Counting past the missile lock frames (2) locks one shot (sound 3) on frame 12, the cursor
  // starts again and the last shot locks on frame 17 (sound 4); the locking beep on frame 10.
  for (int f = 10; f <= 16; ++f) mis_frame(f);
  EXPECT_EQ(m_.slot[0].shots, 1);
  EXPECT_EQ(m_.shots_left, 1);
  mis_frame(17);
  EXPECT_EQ(m_.slot[0].shots, 2);
  EXPECT_EQ(m_.shots_left, 0);
  EXPECT_EQ(m_.cursor[1], 0.0f);
  EXPECT_EQ(sounds(), 3);
  mis_frame(18);
  EXPECT_EQ(m_.locked_shots, 2);
  EXPECT_EQ(m_.flags & LOCK_MNG_ADDING, 0);
}

TEST_F(Lock, AJammingTargetLosesItsShotsAtRandomUnlessKept) {
  sight_.lock_slots = 1;
  w_.kind = 1;
  Lock_SetSight(&m_, 0, &sight_);
  StModel* t = enemy(0, 0.0f, 0.0f, 200.0f);
  t->team = 0x800;
  m_.slot[0].target = t;
  m_.slot[0].flags = LOCK_LOCKED | LOCK_IN_CONE | LOCK_IN_RANGE;
  m_.slot[0].shots = 1;
  // The frame the generator first draws below 547 (mod 32768), one draw a frame.
  ps2_srand(11);
  int expect = 0;
  while (ps2_rand() % 32768 >= 547) ++expect;
  ps2_srand(11);
  int lost = -1;
  for (int f = 0; f < 5000 && lost < 0; ++f) {
    mis_frame(f + 1);
    if (m_.slot[0].shots == 0) lost = f;
  }
  EXPECT_EQ(lost, expect);
  EXPECT_EQ(m_.slot[0].flags & LOCK_LOCKED, 0);
  // The keep flag protects the slot.
  m_.slot[0].flags |= LOCK_LOCKED;
  m_.slot[0].shots = 1;
  m_.slot[0].keep = 1;
  for (int f = 0; f < 3000; ++f) mis_frame(f + 1);
  EXPECT_EQ(m_.slot[0].shots, 1);
}

TEST_F(Lock, ASightOneMissileWeaponClearsTheSlotsItsLocksAreIn) {
  static WepSightSt s1;
  s1 = sight_;
  s1.lock_slots = 3;
  s1.lead_divisor = 1280;
  w_.kind = 1;
  w_.left_hand = 1;
  Lock_SetSight(&m_, 1, &s1);
  StModel* a = enemy(0, -20.0f, 0.0f, 200.0f);
  StModel* b = enemy(1, 0.0f, 0.0f, 200.0f);
  StModel* c = enemy(2, 20.0f, 0.0f, 200.0f);
  for (int f = 1; f <= 100; ++f) mis_frame(f);
  EXPECT_EQ(m_.locked_shots, 3);
  // The sight loses them all: the twelve slots are emptied.
  for (StModel* t : {a, b, c}) t->pos[2] = 5000.0f;
  mis_frame(101);
  for (const StWepLock& s : m_.slot) EXPECT_EQ(s.target.get(), nullptr);
}

// ---- the blade lock and the lock times ----

TEST_F(Lock, TheBladeTakesTheNearestInItsConeAndJammingStopsIt) {
  StModel* near = enemy(0, 0.0f, 0.0f, 50.0f);
  enemy(1, 0.0f, 0.0f, 150.0f);
  uint8_t blade[16] = {};
  const float values[3] = {300.0f, 0.5f, 0.5f};
  std::memcpy(blade + 4, values, sizeof values);
  const float P[4] = {0, 0, 0, 1}, A[4] = {0, 0, 0, 0};
  m_.work.shown = 1;
  EXPECT_EQ(Lock_GetLockBld(&m_, P, A, blade), LOCK_IN_RANGE | LOCK_IN_CONE);
  EXPECT_EQ(m_.slot[0].target.get(), near);
  EXPECT_EQ(m_.current.get(), &m_.slot[0]);
  EXPECT_EQ(m_.work.shown, 0);
  m_.flags = LOCK_MNG_DISABLED;
  EXPECT_EQ(Lock_GetLockBld(&m_, P, A, blade), 0);
  m_.flags = 0;
  StgInfo.nChr = 0;
  EXPECT_EQ(Lock_GetLockBld(&m_, P, A, blade), 0);
  EXPECT_EQ(m_.slot[0].target.get(), nullptr);
}

TEST_F(Lock, LockTimesCountThePlayersFrames) {
  static _weapon_st missile;
  missile = _weapon_st{};
  missile.kind = 1;
  g_rk[0].weapon_sel[0] = 0;
  g_rk[0].weapon[0].params = &missile;
  SetLockTime();
  EXPECT_EQ(GetMissLockTime(), 1);
  missile.kind = 0;
  SetLockTime();
  EXPECT_EQ(GetMissLockTime(), 2);  // nothing held
  alignas(16) static StModel t;
  g_rk[0].lock.extra.target = &t;
  SetLockTime();
  EXPECT_EQ(GetLockTime(), 1);
  Lock_Init();
  EXPECT_EQ(GetLockTime(), 0);
  EXPECT_EQ(GetMissLockTime(), 0);
  EXPECT_EQ(CurSightType, -1);
}

TEST_F(Lock, PrioritiesOutsideTheTableTakeTheFirstWithOneLine) {
  sight_.priority = 9;
  Lock_SetSight(&m_, 0, &sight_);
  LogCapture log;
  enemy(0, 0.0f, 0.0f, 200.0f);
  std_frame(1);
  EXPECT_TRUE(log.starting("lock: sight priority").empty());  // one candidate: no function
  enemy(1, 0.0f, 0.0f, 300.0f);
  std_frame(2);
  std_frame(3);
  EXPECT_EQ(log.starting("lock: sight priority 9").size(), 1u);
  EXPECT_EQ(Lock_CurrentTarget(m_), &g_chr[0]);
  // Another manager with the same sight has its own line.
  alignas(16) static StWeaponLockManage other;
  Lock_InitMng(&other);
  Lock_SetSight(&other, 0, &sight_);
  const float P[4] = {0, 0, 0, 1}, A[4] = {0, 0, 0, 0};
  Lock_GetLockStd(&other, P, A, &w_);
  Lock_GetLockStd(&other, P, A, &w_);
  EXPECT_EQ(log.starting("lock: sight priority 9").size(), 2u);
}

}  // namespace
