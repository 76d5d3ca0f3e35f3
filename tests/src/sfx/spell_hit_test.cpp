// A projectile's contact: damage falloff, the shooter and friendly-fire rules, hits on enemies,
// mechs, projectiles and stage models, and the children and sparks it leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "src/com/comtg.h"
#include "src/collision/coll.h"
#include "src/enemy/enemy.h"
#include "src/lib/calc.h"
#include "src/lib/mathtbl.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/myinfo.h"
#include "src/main/sinfo.h"
#include "src/rk/combat.h"
#include "src/sfx/spell.h"
#include "src/sfx/spell_prog.h"
#include "src/stage/ecmfield.h"
#include "src/stage/stage.h"
#include "tests/support/combat_record.h"
#include "tests/support/enemy_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/magic_rig.h"
#include "tests/support/rk_rig.h"
#include "tests/support/spell_rig.h"

namespace {

// These counts also bound the hit codes: character index 3 and mech index 2 are the first ones
// that name nothing, and the tests for bad codes use exactly those.
constexpr int OBJS = 2, CHRS = 3;
alignas(16) StModel g_obj[OBJS], g_chr[CHRS];
RkRig g_mech[2];
int g_user;
// Registered only so that a projectile owns a collision object. The tests here hand a code
// straight to the hit resolution instead of running the collision update, so contacts do not come
// through this callback.
int no_callback(void*, void*, int32_t) { return 0; }

// Records of the test's file 5.
enum : int { SHOT = 1, CHILD = 2, CHILD_B = 3, OTHER = 4, CHILD_DEF = 5, FILE_RECORDS = 16 };

// Packs a contact the way the resolution takes it apart: class in the top four bits, surface class
// in the next four, index at the bottom. code_of(4, 1) is 0x40000001 and code_of(2, 0, 2) is
// 0x22000000. A surface above 15 would spill into the class.
uint32_t code_of(int cls, int index, int surface = 0) {
  return (uint32_t(cls) << 28) | (uint32_t(surface) << 24) | uint32_t(index);
}
// For SPELL the index is the number of the other projectile's collision object, its coll field,
// not its place in the projectile pool.
const uint32_t ENEMY = 3, MECH = 4, SPELL = 5;

// The boot's sine table while in scope (angles to directions read it).
struct SineTable {
  SineTable() {
    for (int i = 0; i < SINTABLE_SIZE; ++i) Sintable[i] = static_cast<float>(std::sin(i * 2.0 * M_PI / SINTABLE_STEPS));
  }
  // Zeroed again so that a later test cannot depend on a table it did not set up itself.
  ~SineTable() { std::memset(Sintable, 0, sizeof Sintable); }
};

constexpr uint16_t FULL_HP = 1000;

// Each test edits file records through def(), launches with shot(), passes a hand-made code to the
// resolution and then reads the victim, the return value (0 taken, -1 ignored) and the spawned
// children. Records must be edited before the launch or hit that is meant to see them.
class SpellHit : public ::testing::Test {
 protected:
  void SetUp() override {
    Info_Reset();
    Memm_InitGeneralBuffer();
    std::memset(static_cast<void*>(&MyI), 0, sizeof MyI);
    NowPlayerNum = 2;
    ASSERT_EQ(Info_CreateData(INFO_PLAYER, 1), 1);
    ASSERT_EQ(Info_CreateData(INFO_RK, 4), 1);
    ASSERT_EQ(Info_CreateData(INFO_ENEMY, 8), 1);
    magicfix::pool_begin();
    // Effect 23 is the contact spark. It needs a definition here because tests count its requests,
    // including those that expect none.
    magicfix::def(23) = magicfix::plain(10);
    // The manager has to exist before shot(), which adds an object to it and writes into s_mng
    // directly.
    ASSERT_NE(DF_COLL_Create(), nullptr);
    for (int i = 0; i < 2; ++i) {
      g_mech[i].init(i);
      g_mech[i].body.kind = MODEL_KIND_MECH;
    }
    // The durability is far above one hit's 100, so damage can be read as a plain difference
    // without reaching zero.
    for (StModel& m : g_obj) m = StModel{}, m.kind = MODEL_KIND_OBJECT, m.durability = 10000;
    for (StModel& m : g_chr) m = StModel{}, m.kind = MODEL_KIND_CHARACTER;
    EnemySt* e = enemyfix::install(CHRS, {&g_chr[0], &g_chr[1], &g_chr[2]});
    for (int i = 0; i < CHRS; ++i) {
      // The model's msg_ctx leads from a character index in a hit code to its enemy record. The
      // links start at 0xFFFF, meaning none; 0 would be a real link to enemy 0.
      g_chr[i].msg_ctx = &e[i], e[i].link[0] = e[i].link[1] = 0xFFFF;
      e[i].hp = FULL_HP;
      enemyfix::data(i).armour = FULL_HP;
    }
    Com_Dmg_Init();
    Obj = g_obj;
    Chr = g_chr;
    // The arrays and their counts are published together, since an index in a hit code has to be
    // judged against the count before the array is read.
    STAGE_ModelNum[MODEL_KIND_OBJECT] = OBJS;
    STAGE_ModelNum[MODEL_KIND_CHARACTER] = CHRS;
    // def() dereferences this pointer, so the file must be allocated before the records are filled
    // in below. TearDown deletes it.
    file_ = new spellfix::SpellFile(FILE_RECORDS);
    spellfix::pool_begin();
    FRAME = 1;
    def(SHOT) = spellfix::def(2);
    // A round 100 makes damage equal to the percentage that the falloff leaves.
    def(SHOT).hit.damage = 100;
    for (int n : {CHILD, CHILD_B, CHILD_DEF}) def(n) = spellfix::def(3);
    def(OTHER) = spellfix::def(2);
    spellfix::spawned().clear();
  }
  void TearDown() override {
    delete file_;
    // The model pointers and counts are cleared together so that nothing after this test walks
    // arrays it did not install.
    Obj = Chr = nullptr;
    STAGE_ModelNum[MODEL_KIND_OBJECT] = STAGE_ModelNum[MODEL_KIND_CHARACTER] = 0;
    enemyfix::clear();
    Com_Dmg_Reset();
    DF_COLL_Reset();
    magicfix::pool_end();
    Info_Reset();
    NowPlayerNum = 0;
  }
  _spell2_data_st& def(int n) { return (*file_)[n]; }
  // A projectile of record n with a collision object whose last hit was at `at`.
  _spell2* shot(int n = SHOT, int t = 2, int o = 0, const float* at = nullptr, uint16_t weapon = 0) {
    // Owner type t is 1 for an enemy and 2 for a mech, with o its index; 127 stands for no owner.
    // The position is left null because it is written by hand below.
    _spell2* s = DF_SPELL2_AppearSpellPtr(&def(n), t, o, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, 0, weapon);
    EXPECT_NE(s, nullptr);
    if (!s) return nullptr;
    s->coll = int16_t(DF_COLL_AddList(&g_user, no_callback, 1));
    static const float k_at[4] = {4, 5, 6, 1};
    // The hit location has x = 4 while the matrix position below has x = 1. A child's x therefore
    // tells which of the two points placed it, and many checks rest on that difference.
    std::memcpy(s_mng->obj[s->coll].hit_loc, at ? at : k_at, 16);
    const float pos[4] = {1, 2, 3, 1}, ang[4] = {0.25f, 0.5f, 0, 1}, vel[4] = {0, 0, 2, 0};
    std::memcpy(s->pos, pos, 16);
    std::memcpy(s->matrix[3], pos, 16);
    // The yaw of 0.5 serves as a marker: a child with angles[1] at 0.5 took over the projectile's
    // angles, one with 0 did not.
    std::memcpy(s->angles, ang, 16);
    std::memcpy(s->velocity, vel, 16);
    s->speed = 2.0f;
    // The launch itself enters the spawn list, so it is emptied here; afterwards kids() holds just
    // what the contact created.
    spellfix::spawned().clear();
    return s;
  }
  static std::vector<spellfix::Spawned>& kids() { return spellfix::spawned(); }
  spellfix::SpellFile* file_ = nullptr;
  // As a member it fills the sine table before SetUp runs and clears it after TearDown, so the
  // table covers the whole test.
  SineTable sines_;
};

// ---- damage falloff ----

TEST_F(SpellHit, DamageFallsOffWithRangeOrAge) {
  // Damage climbs from near_floor per cent at the start to 100 at near_ramp, then falls from 100
  // at far_ramp to far_floor at the end of the range. With floor 50 and ramp end 20, progress 10
  // is halfway: 75. With far floor 25 and ramp start 60, progress 80 is halfway between 100 and
  // 25: 62.5, expected as 62.
  struct Case {
    const char* name;
    // In order: near_floor, far_floor, near_ramp, far_ramp, all in per cent.
    uint8_t b[4];
    float progress;  // per cent of the range travelled (or of the life, for a missile)
    bool missile;
    float range;     // of the launch block; the life is 60 frames unless a missile's is 0
    int damage;
  } cases[] = {
      {"near ramp at 10%", {50, 0, 20, 100}, 10, false, 100, 75},
      {"near ramp start", {50, 0, 20, 100}, 0, false, 100, 50},
      {"near ramp end", {50, 0, 20, 100}, 20, false, 100, 100},
      {"far start above 99 switches the far ramp off", {50, 0, 20, 100}, 150, false, 100, 100},
      {"before the far ramp", {0, 25, 0, 60}, 50, false, 100, 100},
      {"far ramp at 80%", {0, 25, 0, 60}, 80, false, 100, 62},
      {"far ramp end", {0, 25, 0, 60}, 100, false, 100, 25},
      {"near end past far start: never changed", {50, 0, 20, 0}, 0, false, 100, 100},
      {"past the range to nothing", {0, 0, 0, 60}, 250, false, 100, 0},
      {"a missile counts its age", {0, 25, 0, 60}, 80, true, 100, 62},
      {"zero range: the end of the range", {0, 25, 0, 60}, 5, false, 0, 25},
      {"zero life: the end of the life", {0, 25, 0, 60}, 0, true, 100, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SfxDstat& h = def(SHOT).hit;
    h.near_floor = c.b[0], h.far_floor = c.b[1], h.near_ramp = c.b[2], h.far_ramp = c.b[3];
    def(SHOT).launch.range = c.range;
    // A missile row with progress 0 is how the table asks for a life of zero; the other rows keep
    // 60 frames.
    def(SHOT).launch.life = c.missile && c.progress == 0 ? 0 : 60;
    _spell2* s = shot();
    if (c.missile) {
      s->missile = 1;
      // Progress becomes an age within the 60-frame life: 80 per cent is frame 48.
      s->frame = int32_t(c.progress * 60 / 100);
      s->distance = 1000.0f;  // not read for a missile
    } else {
      // Progress becomes a travelled distance, 80 per cent of 100 being 80. With a range of zero
      // the product would be 0, so the next line uses the progress itself as a distance already
      // past the end.
      s->distance = c.progress * c.range / 100.0f;
      if (c.range == 0) s->distance = c.progress;
    }
    g_obj[1].durability = 10000;
    EXPECT_EQ(__spell_Hit(s, code_of(MODEL_KIND_OBJECT, 1, 2), 0, 0), 0);
    EXPECT_EQ(10000 - g_obj[1].durability, c.damage);
    EXPECT_EQ(h.damage, 100);  // the definition's block is never written
  }
}

TEST_F(SpellHit, TheHitBlockIsTheDefinitionsAgainAfterEveryContact) {
  // Static storage gives the block a global's address, which suits the pool's 32-bit pointers, and
  // keeps it valid for as long as the projectile points at it.
  alignas(16) static SfxDstat weapon;
  weapon = spellfix::hit_block(40);
  weapon.far_ramp = 50;
  // The three codes leave the resolution by different ways: a contact that is taken, the shooter's
  // own mech, and a projectile object that is not there. The hit pointer must be put back on the
  // two ignored ones as well.
  for (uint32_t code : {code_of(MODEL_KIND_OBJECT, 1, 2), code_of(MECH, 0), code_of(SPELL, 200)}) {
    SCOPED_TRACE(code);
    _spell2* s = shot();
    s->hit = &weapon;
    s->distance = 100.0f;  // at the end of the range: the far ramp takes everything
    g_obj[1].durability = 10000;
    const int r = __spell_Hit(s, code, 0, 0);
    EXPECT_EQ(r, code == code_of(MODEL_KIND_OBJECT, 1, 2) ? 0 : -1);  // own shooter, no such projectile
    EXPECT_EQ(g_obj[1].durability, 10000);  // the weapon's block with its falloff, not the definition's
    EXPECT_EQ(s->hit.get(), &def(SHOT).hit);
    EXPECT_EQ(weapon.damage, 40);
  }
}

// ---- who may be hit ----

TEST_F(SpellHit, TheShooterIsPassedThroughUntilItsDelay) {
  struct Case {
    const char* name;
    int t, o;
    uint32_t code;
    // A delay of 0 does not mean at once: the shooter then stays immune, even at frame 1000. With
    // delay 5 the shot still passes at frame 4 and hits at frame 5. The delay concerns the shooter
    // alone, so another mech is hit at frame 0.
    uint32_t delay;
    int32_t frame;
    int result;
  } cases[] = {
      {"mech, no delay", 2, 1, code_of(MECH, 1), 0, 1000, -1},
      {"mech, before the delay", 2, 1, code_of(MECH, 1), 5, 4, -1},
      {"mech, at the delay", 2, 1, code_of(MECH, 1), 5, 5, 0},
      {"another mech", 2, 0, code_of(MECH, 1), 0, 0, 0},
      {"enemy, no delay", 1, 2, code_of(ENEMY, 2), 0, 1000, -1},
      {"enemy, after the delay", 1, 2, code_of(ENEMY, 2), 3, 9, 0},
      {"a mech's shot on the enemy of the same index", 2, 2, code_of(ENEMY, 2), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (RkRig& r : g_mech) r.m->state = 0;
    _spell2* s = shot(SHOT, c.t, c.o);
    s->frame = c.frame;
    EXPECT_EQ(__spell_Hit(s, c.code, c.delay, 0), c.result);
  }
  // A mech hitting itself after the delay takes the hit but is no hitter of its own.
  for (RkRig& r : g_mech) r.m->state = 0;
  _spell2* s = shot(SHOT, 2, 1);
  s->frame = 5;
  ASSERT_EQ(__spell_Hit(s, code_of(MECH, 1), 5, 0), 0);
  // The victim still records its attacker as type 2, index 1, but the mark for having hit somebody
  // stays clear because shooter and victim are the same mech.
  EXPECT_EQ(g_mech[1].m->state & RK_STATE_HIT, 0);
  EXPECT_EQ(g_mech[1].body.hit_kind, 2);
  EXPECT_EQ(g_mech[1].body.hit_detail, 1);
}

TEST_F(SpellHit, AnEnemysShotPassesThroughTheEnemiesLinkedToIt) {
  for (int slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(slot);
    Enemy[2].link[0] = Enemy[2].link[1] = 0xFFFF;
    // One slot names the shooter, enemy 1, and the other stays empty, so either slot alone must be
    // enough to let the shot pass.
    Enemy[2].link[slot] = 1;
    EXPECT_EQ(__spell_Hit(shot(SHOT, 1, 1), code_of(ENEMY, 2), 0, 0), -1);
  }
  EXPECT_EQ(Enemy[2].hp, FULL_HP);
  // Linked to another enemy, or shot by a mech of that index: hit, the killer bytes name the hitter.
  Enemy[2].link[0] = Enemy[2].link[1] = 0;
  EXPECT_EQ(__spell_Hit(shot(SHOT, 1, 1), code_of(ENEMY, 2), 0, 0), 0);
  EXPECT_LT(Enemy[2].hp, FULL_HP);
  EXPECT_EQ(g_chr[2].hit_kind, 1);
  EXPECT_EQ(g_chr[2].hit_detail, 1);
  // Mech 0 has the same index as the linked enemy 0, so the link test must look at the owner's
  // type too; comparing indices alone would let this shot through.
  EXPECT_EQ(__spell_Hit(shot(SHOT, 2, 0), code_of(ENEMY, 2), 0, 0), 0);
  EXPECT_EQ(g_chr[2].hit_kind, 2);
  EXPECT_EQ(g_chr[2].hit_detail, 0);
}

TEST_F(SpellHit, HitCodesNamingNothingAreIgnoredWithOneLine) {
  LogCapture log;
  // Character 1 is inside the stage's count but has no enemy behind it, so the range check alone
  // does not catch it.
  g_chr[1].msg_ctx = nullptr;
  struct Case {
    uint32_t code;
  } cases[] = {{code_of(ENEMY, CHRS)}, {code_of(ENEMY, 1)}, {code_of(ENEMY, 0xFFFF)},
               {code_of(MECH, 2)},     {code_of(MECH, 7)},  {code_of(SPELL, 0xFFFF)}};
  // The second round repeats the same bad codes: six bad character contacts and four bad mech
  // contacts in total must still leave one log line for each group.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      _spell2* s = shot(SHOT, 2, 0);
      EXPECT_EQ(__spell_Hit(s, c.code, 0, 0), -1) << std::hex << c.code;
      EXPECT_TRUE(kids().empty());
    }
  for (int i = 0; i < CHRS; ++i) EXPECT_EQ(Enemy[i].hp, FULL_HP);
  EXPECT_EQ(int(log.starting("spell: a hit names character").size()), 1);
  EXPECT_EQ(int(log.starting("spell: a hit names mech").size()), 1);
  EXPECT_EQ(g_mech[0].m->state & RK_STATE_HIT, 0);
}

// ---- enemies and mechs ----

TEST_F(SpellHit, AnEnemyHitCountsHeatTheHitterAndBladeKills) {
  CombatRecordOn record;
  def(SHOT).hit.heat = 7;
  // The child table is indexed by the class of contact: 6 serves enemies and mechs, 0 other
  // projectiles, and 1 and 2 are surface classes of stage models.
  def(SHOT).child[6] = CHILD;
  struct Case {
    const char* name;
    uint16_t weapon;
    bool kill;
    int8_t kill_kind;
    uint8_t life;
    bool hitter;
    int blade_kills;
  } cases[] = {
      {"a gun's hit", 20, false, 0, 0, true, 0},
      {"a blade wave's kill", 165, true, 0, 0, true, 1},
      {"a gun's kill", 160, true, 0, 0, true, 0},
      {"a blade wave's hit without a kill", 171, false, 0, 0, true, 0},
      {"a kill category outside the record", 161, true, 9, 0, true, 0},
      {"a dead enemy", 20, false, 0, ENE_LIFE_DEAD, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_mech[0].m->state = 0;
    // Starting from 3, the block's heat of 7 must be added to give 10; overwriting would leave 7.
    Enemy[1].heat_input = 3;
    Enemy[1].life = c.life;
    enemyfix::data(1).kill_kind = c.kill_kind;
    // One hit point makes the 100 damage lethal; the full value lets the enemy survive it.
    Enemy[1].hp = c.kill ? 1 : FULL_HP;
    // Both counters accumulate over the cases, so each case compares against the value taken just
    // before its hit.
    const int32_t blade = GetBladeKill(), hits = Info_GetData(INFO_RK, 3, 0, 0);
    _spell2* s = shot(SHOT, 2, 0, nullptr, c.weapon);
    ASSERT_EQ(__spell_Hit(s, code_of(ENEMY, 1), 0, 0), 0);
    EXPECT_EQ(Enemy[1].heat_input, 10);
    // A dead enemy still receives heat and still counts in the hit statistics; the shooter's mark
    // is the part that is withheld.
    EXPECT_EQ((g_mech[0].m->state & RK_STATE_HIT) != 0, c.hitter);
    EXPECT_EQ(GetBladeKill() - blade, c.blade_kills);
    EXPECT_EQ(Info_GetData(INFO_RK, 3, 0, 0) - hits, 1);
    // A contact with an enemy sets this bit in the owner word. Later placement of the child reads
    // it, and a mech contact clears it again.
    EXPECT_TRUE(s->owner & SPELL_OWNER_SPHERE);
    ASSERT_EQ(kids().size(), 1u);
    EXPECT_EQ(kids()[0].def, &def(CHILD));
  }
  // An enemy's or an unowned shot: the hit, no statistics.
  g_mech[0].m->state = 0;
  const int32_t hits = Info_GetData(INFO_RK, 3, 0, 0);
  for (int t : {1, 2}) {
    Enemy[1].hp = FULL_HP;
    ASSERT_EQ(__spell_Hit(shot(SHOT, t, t == 1 ? 0 : 127), code_of(ENEMY, 1), 0, 0), 0);
    EXPECT_LT(Enemy[1].hp, FULL_HP);
    EXPECT_EQ(g_chr[1].hit_kind, t == 1 ? 1 : 0);  // 2 with 127 is no attacker
  }
  EXPECT_EQ(Info_GetData(INFO_RK, 3, 0, 0), hits);
  EXPECT_EQ(g_mech[0].m->state, 0);
}

TEST_F(SpellHit, AMechHitRecordsTheHitterAndTheTrend) {
  def(SHOT).child[6] = CHILD;
  struct Case {
    const char* name;
    int t, o, mech;
    bool shooter_marked;
    // The trend grows by one when mech 0 is hit by an owned shot, from mech 1 or an enemy. Hits on
    // mech 1 and unowned shots leave it alone.
    int trend;
  } cases[] = {
      {"mech 0 hits mech 1", 2, 0, 1, true, 0},
      {"mech 1 hits mech 0", 2, 1, 0, true, 1},
      {"an enemy hits mech 0", 1, 2, 0, false, 1},
      {"an enemy hits mech 1", 1, 2, 1, false, 0},
      {"no owner", 2, 127, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects 9, so a record that the resolution failed to write shows up as a mismatch.
    for (RkRig& r : g_mech) r.m->state = 0, r.body.hit_kind = r.body.hit_detail = 9;
    const uint32_t trend = s_TrainingTrend.damaging_hits;
    _spell2* s = shot(SHOT, c.t, c.o);
    // Set as an earlier enemy contact would have left it, so the check below proves that a mech
    // contact clears it.
    s->owner |= SPELL_OWNER_SPHERE;
    ASSERT_EQ(__spell_Hit(s, code_of(MECH, c.mech), 0, 0), 0);
    if (c.shooter_marked) { EXPECT_TRUE(g_mech[c.o].m->state & RK_STATE_HIT); }
    EXPECT_EQ(g_mech[c.mech].m->state & RK_STATE_HIT, 0);
    // An unowned shot leaves its raw 2 and 127 on a mech, whereas the same shot on an enemy is
    // recorded with kind 0.
    EXPECT_EQ(g_mech[c.mech].body.hit_kind, c.t);
    EXPECT_EQ(g_mech[c.mech].body.hit_detail, c.o);
    EXPECT_EQ(int(s_TrainingTrend.damaging_hits - trend), c.trend);
    // The last contact was no enemy: the child goes to the hit location.
    EXPECT_FALSE(s->owner & SPELL_OWNER_SPHERE);
    ASSERT_EQ(kids().size(), 1u);
    EXPECT_EQ(kids()[0].slot->pos[0], 4.0f);
  }
}

// ---- projectiles touching projectiles ----

TEST_F(SpellHit, ProjectilesOfSomeKindsIgnoreOtherProjectiles) {
  def(SHOT).child[0] = CHILD;
  for (int k : {1, 7, 8, 22}) {
    // The special kind is put first on the touching projectile and then on the touched one; either
    // side is enough to cancel the contact.
    for (bool mine : {true, false}) {
      SCOPED_TRACE(k * 10 + mine);
      def(SHOT).kind = uint16_t(mine ? k : 2);
      def(OTHER).kind = uint16_t(mine ? 2 : k);
      _spell2* other = shot(OTHER);
      _spell2* s = shot(SHOT);
      EXPECT_EQ(__spell_Hit(s, code_of(SPELL, other->coll), 0, 0), -1);
      EXPECT_GT(other->number, 0);
      EXPECT_TRUE(kids().empty());
    }
  }
  // Only live projectiles are found, never the projectile itself.
  def(SHOT).kind = def(OTHER).kind = 2;
  _spell2* s = shot(SHOT);
  EXPECT_EQ(__spell_Hit(s, code_of(SPELL, s->coll), 0, 0), -1);
  _spell2* gone = shot(OTHER);
  __spell_KillSpellProc(gone);
  EXPECT_EQ(__spell_Hit(s, code_of(SPELL, gone->coll), 0, 0), -1);
}

TEST_F(SpellHit, ADecoyPairDiesTogetherWithBothChildren) {
  def(SHOT).child[0] = CHILD;
  def(OTHER).child[0] = CHILD_B;
  // Kinds 9 and 17 act as decoys. A decoy on the touching side, or kind 9 on the touched side,
  // takes the other projectile down too; two of kind 2 leave the other alive and spawn just one
  // child.
  struct Case {
    uint16_t mine, theirs;
    bool both;
  } cases[] = {{9, 2, true}, {2, 9, true}, {17, 2, true}, {2, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mine * 100 + c.theirs);
    def(SHOT).kind = c.mine;
    def(OTHER).kind = c.theirs;
    _spell2* other = shot(OTHER);
    // The x of -7 marks the other projectile's own matrix position. Its child must appear there,
    // without angles or owner, while the first child sits at the hit location with x = 4.
    const float there[4] = {-7, 8, 9, 1};
    std::memcpy(other->matrix[3], there, 16);
    _spell2* s = shot(SHOT);
    spellfix::calls().clear();
    ASSERT_EQ(__spell_Hit(s, code_of(SPELL, other->coll), 0, 0), 0);
    EXPECT_EQ(other->number < 0, c.both);
    EXPECT_GT(s->number, 0);  // the Hit program kills it
    ASSERT_EQ(kids().size(), c.both ? 2u : 1u);
    EXPECT_EQ(kids()[0].def, &def(CHILD));
    EXPECT_EQ(kids()[0].slot->pos[0], 4.0f);
    if (c.both) {
      EXPECT_EQ(kids()[1].def, &def(CHILD_B));
      EXPECT_EQ(kids()[1].slot->pos[0], -7.0f);
      EXPECT_EQ(kids()[1].slot->angles[0], 0.0f);
      EXPECT_EQ(kids()[1].owner_kind, 0);
    }
    EXPECT_TRUE(magicfix::requests(23).empty());
  }
}

// ---- stage models ----

TEST_F(SpellHit, StageContactsBySurfaceClassAndKind) {
  // Filling the whole table with two different records shows which entry was chosen, and makes the
  // missing child of surface class 7 a rule of that class rather than an empty entry.
  for (int c = 0; c < SPELL_CHILD_CLASSES; ++c) def(SHOT).child[c] = int16_t(c == 1 ? CHILD_B : CHILD);
  struct Case {
    const char* name;
    uint16_t kind;
    int surface;
    int32_t frame;
    // This delay holds back surface class 1 alone. With a delay of 10 such a contact is ignored at
    // frame 9 and taken at frame 10, while class 2 is taken at frame 9 already.
    int32_t surface_delay;
    int result;
    bool damaged;
    int child;  // 0 none
    bool angles;
  } cases[] = {
      {"plain", 2, 2, 0, 0, 0, true, CHILD, true},
      {"surface class 1: no angles", 2, 1, 0, 0, 0, true, CHILD_B, false},
      {"surface class 7: no child", 2, 7, 0, 0, 0, true, 0, false},
      {"kind 13 ignores the stage", 13, 2, 0, 0, -1, false, 0, false},
      {"kind 14 ignores the stage", 14, 2, 0, 0, -1, false, 0, false},
      {"surface class 1 inside the delay", 21, 1, 9, 10, -1, false, 0, false},
      {"surface class 1 at the delay", 21, 1, 10, 10, 0, true, CHILD_B, false},
      {"another surface inside the delay", 21, 2, 9, 10, 0, true, CHILD, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    def(SHOT).kind = c.kind;
    _spell2* s = shot(SHOT);
    s->frame = c.frame;
    g_obj[0].durability = 10000;
    ASSERT_EQ(__spell_Hit(s, code_of(MODEL_KIND_OBJECT, 0, c.surface), 0, c.surface_delay), c.result);
    EXPECT_EQ(g_obj[0].durability, c.damaged ? 9900 : 10000);
    if (c.damaged) { EXPECT_EQ(g_obj[0].hit_kind, 2); }
    ASSERT_EQ(kids().size(), c.child ? 1u : 0u);
    if (c.child) {
      EXPECT_EQ(kids()[0].def, &def(c.child));
      EXPECT_EQ(kids()[0].slot->pos[0], 4.0f);
      EXPECT_EQ(kids()[0].slot->angles[1], c.angles ? 0.5f : 0.0f);
    }
    EXPECT_TRUE(magicfix::requests(23).empty());
  }
}

TEST_F(SpellHit, AGlancingShellTurnsOffTheSurfaceWithoutDamage) {
  def(SHOT).kind = 11;
  // Kind 11 glances off with this parameter at 1. The last part of the test also sets parameter B
  // to 1, and then the shell damages the surface like an ordinary shot.
  def(SHOT).param_a = 1;
  def(SHOT).child[2] = CHILD;
  def(SHOT).child[1] = CHILD_B;
  def(CHILD).kind = 13;
  const float pitch = 0.5235988f;  // the normal climbs 30 degrees along +x
  // About (0.866, 0.5, 0). The shell's new yaw is that of the normal, a quarter turn from +z to
  // +x, and its new pitch is the normal's climb with the sign reversed, about -0.524.
  const float normal[4] = {std::cos(pitch), std::sin(pitch), 0, 0};
  for (int surface : {2, 1}) {
    SCOPED_TRACE(surface);
    _spell2* s = shot(SHOT);
    std::memcpy(s_mng->obj[s->coll].normal, normal, 16);
    g_obj[0].durability = 10000;
    ASSERT_EQ(__spell_Hit(s, code_of(MODEL_KIND_OBJECT, 0, surface), 0, 0), 0);
    // The contact counts as taken, with result 0, although the surface loses nothing.
    EXPECT_EQ(g_obj[0].durability, 10000);
    EXPECT_NEAR(s->angles[0], -pitch, 1e-5);
    EXPECT_NEAR(s->angles[1], CALC_HALF_PI, 1e-5);
    ASSERT_EQ(kids().size(), 1u);
    if (surface == 2) {
      EXPECT_NEAR(kids()[0].slot->angles[0], -pitch, 1e-5);
      EXPECT_EQ(kids()[0].slot->work.deflected.parent_id, s->work.shell.running_id);
      // Without this check the comparison above would also pass if both ids were simply 0.
      EXPECT_NE(s->work.shell.running_id, 0);
    } else {
      // Surface class 1 keeps its rule here too: its child gets no angles, even though the shell
      // itself has turned.
      EXPECT_EQ(kids()[0].slot->angles[0], 0.0f);
    }
  }
  // Without its parameters the shell damages the surface.
  def(SHOT).param_b = 1;
  _spell2* s = shot(SHOT);
  ASSERT_EQ(__spell_Hit(s, code_of(MODEL_KIND_OBJECT, 0, 2), 0, 0), 0);
  EXPECT_EQ(g_obj[0].durability, 9900);
  EXPECT_EQ(s->angles[0], 0.25f);
  ASSERT_EQ(kids().size(), 1u);
  // A child left by ordinary damage is not tied to the shell, so its parent id stays 0.
  EXPECT_EQ(kids()[0].slot->work.deflected.parent_id, 0);
}

// ---- children ----

TEST_F(SpellHit, ChildrenArePlacedByTheLastContactAndTheEffectHead) {
  partfix::LowBlocks blocks;
  _spell2_data_st child = spellfix::def(3);
  // The head carries two records: the projectile's own at index 0 and its child at index 1.
  _stSfxCombHead* head = spellfix::head(blocks, {spellfix::def(2), child});
  def(SHOT).child[6] = CHILD;
  def(SHOT).child[2] = CHILD;
  struct Case {
    const char* name;
    bool head;
    bool sphere;
    bool coll;
    float switch_value;
    uint32_t code;
    // The hit location (x = 4) is used unless the projectile has no collision object, or has the
    // sphere bit with the switch at 0; then the matrix position (x = 1) is used. In the last row
    // the bit was set beforehand and a stage contact does not clear it, so that child too goes to
    // x = 1.
    float x;             // where the child is
    int owner_t, owner;  // its owner
    bool angles;
    bool spark;
  } cases[] = {
      {"a mech: at the hit location", false, false, true, 0, code_of(MECH, 1), 4, 0, 0, true, true},
      {"with a head: the shooter's type", true, false, true, 0, code_of(MECH, 1), 4, 2, 127, true, true},
      {"an enemy: at the matrix position", false, true, true, 0, code_of(ENEMY, 0), 1, 0, 0, false, true},
      {"an enemy with the switch: at the hit location", false, true, true, 1, code_of(ENEMY, 0), 4, 0, 0, false,
       true},
      {"no collision object: at the matrix position", false, false, false, 1, code_of(MODEL_KIND_OBJECT, 0, 2), 1, 0,
       0, false, false},
      {"a stage model with the sphere bit", true, true, true, 0, code_of(MODEL_KIND_OBJECT, 0, 2), 1, 0, 0, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    def(SHOT).value_a = c.switch_value;
    _spell2_data_st* d = c.head ? reinterpret_cast<_spell2_data_st*>(head->spell.get()) : &def(SHOT);
    // With a head, child numbers count within the head's own records, so 1 means its second record
    // and not record 1 of the file.
    if (c.head) d->child[6] = d->child[2] = 1;
    // Launched directly rather than through shot(), because the head must be passed in and weapon
    // 31 must be seen to reach the child.
    _spell2* s = DF_SPELL2_AppearSpellPtr(d, 2, 0, nullptr, nullptr, c.head ? head : nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, 0, 31);
    ASSERT_NE(s, nullptr);
    const float pos[4] = {1, 2, 3, 1}, ang[4] = {0.25f, 0.5f, 0, 1}, loc[4] = {4, 5, 6, 1};
    std::memcpy(s->matrix[3], pos, 16);
    std::memcpy(s->angles, ang, 16);
    // A negative number means no collision object; the hit location cannot be read then.
    s->coll = -1;
    if (c.coll) {
      s->coll = int16_t(DF_COLL_AddList(&g_user, no_callback, 1));
      std::memcpy(s_mng->obj[s->coll].hit_loc, loc, 16);
    }
    if (c.sphere) s->owner |= SPELL_OWNER_SPHERE;
    // An enemy's contact leaves the sphere bit set; the spawn list starts after the projectile.
    spellfix::spawned().clear();
    // Sparks of the previous case would otherwise be counted with this one's.
    magicfix::drop_emitters();
    ASSERT_EQ(__spell_Hit(s, c.code, 0, 0), 0);
    ASSERT_EQ(kids().size(), 1u);
    const spellfix::Spawned& k = kids()[0];
    EXPECT_EQ(k.def, c.head ? static_cast<void*>(reinterpret_cast<_spell2_data_st*>(head->spell.get()) + 1)
                            : static_cast<void*>(&def(CHILD)));
    EXPECT_EQ(k.effect_set, c.head ? static_cast<void*>(head) : nullptr);
    EXPECT_EQ(k.weapon_id, 31u);
    EXPECT_EQ(k.flags, 0u);
    EXPECT_EQ(k.slot->pos[0], c.x);
    // Without a head the child has no owner data at all, 0 and 0. With one it keeps the shooter's
    // type 2 but has 127 as its index, so it is tied to no mech.
    EXPECT_EQ(k.owner_kind, c.owner_t);
    EXPECT_EQ(k.owner, c.owner);
    EXPECT_EQ(k.slot->angles[1], c.angles ? 0.5f : 0.0f);
    const auto sparks = magicfix::requests(23);
    ASSERT_EQ(sparks.size(), c.spark ? 1u : 0u);
    if (c.spark) { EXPECT_EQ(sparks[0]->pos[0], c.x); }
  }
}

TEST_F(SpellHit, ABurstScattersItsChildAroundThePointHalfAFrameAhead) {
  def(SHOT).kind = 22;
  def(SHOT).child[2] = CHILD;
  for (uint32_t seed : {1u, 77u, 4242u}) {
    SCOPED_TRACE(seed);
    _spell2* s = shot(SHOT, 2, 0);
    s->angles[0] = 0.0f, s->angles[1] = 0.0f;  // along +z
    // Cleared so that the 2.0 checked below must have been rebuilt from the angles, straight along
    // +z, and the speed of 2.
    s->velocity[2] = 0.0f;
    ps2_srand(seed);
    float u[3];
    // Maps a remainder of 0 to 1.0 and one of 65535 to about -1.00003, so the offsets reach just
    // past the nominal radius on the negative side.
    for (float& v : u) v = float(32767 - (ps2_rand() % 65536)) / 32767.0f;
    // Seeding again makes the resolution draw the same three numbers that were just computed. The
    // order matters: x, then y, then z.
    ps2_srand(seed);
    const spellfix::DrawProbe probe;
    ASSERT_EQ(__spell_Hit(s, code_of(MODEL_KIND_OBJECT, 0, 2), 0, 0), 0);
    EXPECT_EQ(probe.draws(), 3);
    EXPECT_NEAR(s->velocity[2], 2.0f, 1e-6);
    ASSERT_EQ(kids().size(), 1u);
    const _spell2* k = kids()[0].slot;
    EXPECT_FLOAT_EQ(k->pos[0], 1.0f + 7.5f * u[0]);
    EXPECT_FLOAT_EQ(k->pos[1], 2.0f + 5.0f * u[1]);
    // The matrix z of 3, plus half of one frame's travel at speed 2, plus the scatter. The
    // vertical scatter above is 5 where the other two axes have 7.5.
    EXPECT_FLOAT_EQ(k->pos[2], 3.0f + 1.0f + 7.5f * u[2]);
    EXPECT_EQ(kids()[0].owner_kind, 0);
    EXPECT_EQ(kids()[0].owner, 0);
    EXPECT_EQ(k->angles[1], 0.0f);
  }
  // Without a child nothing is drawn.
  def(SHOT).child[2] = 0;
  const spellfix::DrawProbe probe;
  ASSERT_EQ(__spell_Hit(shot(SHOT, 2, 0), code_of(MODEL_KIND_OBJECT, 0, 2), 0, 0), 0);
  EXPECT_EQ(probe.draws(), 0);
}

// ---- direction to angles ----

TEST(Dir2Ang, InvertsTheAngleToVectorConversion) {
  // This test does not use the fixture, so it needs its own table before converting angles to
  // vectors.
  SineTable sines;
  // Pitches stay within a quarter turn of level. Beyond that the same direction is also described
  // by another pitch and yaw, and the inverse could not return the original pair.
  for (float pitch : {-1.2f, -0.3f, 0.0f, 0.7f, 1.4f})
    for (float yaw : {-3.0f, -1.0f, 0.0f, 0.4f, 2.5f}) {
      SCOPED_TRACE(pitch * 100 + yaw);
      const float pair[2] = {pitch, yaw};
      alignas(16) float v[4], a[4];
      DF_CALC_Angle2Vector(v, pair);
      dir2ang(a, v);
      EXPECT_NEAR(a[0], pitch, 2e-3);
      // Yaws that differ by a full turn are equal: -3.0 coming back as about 3.283 leaves a
      // remainder near zero.
      EXPECT_NEAR(std::remainder(a[1] - yaw, 2 * CALC_PI), 0.0f, 2e-3);
      EXPECT_EQ(a[2], 0.0f);
      EXPECT_EQ(a[3], 1.0f);
    }
  // Straight up and straight down have no yaw, so it must come out as exactly 0. The length of 3
  // shows that the vector need not be normalised, and the zero vector must give zero angles.
  struct Case {
    float d[4];
    float pitch;
  } cases[] = {{{0, 3, 0, 0}, CALC_HALF_PI}, {{0, -3, 0, 0}, -CALC_HALF_PI}, {{0, 0, 0, 0}, 0.0f}};
  for (const Case& c : cases) {
    float a[4];
    dir2ang(a, c.d);
    EXPECT_EQ(a[0], c.pitch);
    EXPECT_EQ(a[1], 0.0f);
  }
}


// ---- the shared Hit and Kill programs ----

TEST_F(SpellHit, HitProgramsPassTheirDelaysToTheResolution) {
  const uint32_t WALL = 2;  // an object model
  // The record's delay is 10. The shared program applies it to walls, the drone to its shooter but
  // not to walls, kind 21 to surface class 1, and kind 24 not at all. A delay of 0 still protects
  // the shooter, so kind 24 survives mech 0 at frame 50.
  struct Case {
    const char* name;
    int kind;
    SpellHitFn hit;
    int frame;
    uint32_t code;
    bool killed;
  } cases[] = {
      {"shared: inside the hit delay", 2, __spell_HitProg02, 9, code_of(WALL, 0, 2), false},
      {"shared: at the hit delay", 2, __spell_HitProg02, 10, code_of(WALL, 0, 2), true},
      {"kind 19 as the shared one", 19, __spell_HitProg19, 9, code_of(WALL, 0, 2), false},
      {"drone: a wall at once", 16, __spell_HitProg16, 5, code_of(WALL, 0, 2), true},
      {"drone: its shooter inside the delay", 16, __spell_HitProg16, 5, code_of(MECH, 0), false},
      {"kind 21: surface 1 inside the delay", 21, __spell_HitProg21, 5, code_of(WALL, 0, 1), false},
      {"kind 21: another surface", 21, __spell_HitProg21, 5, code_of(WALL, 0, 2), true},
      {"kind 21: surface 1 at the delay", 21, __spell_HitProg21, 10, code_of(WALL, 0, 1), true},
      {"kind 24: no delays", 24, __spell_HitProg24, 0, code_of(WALL, 0, 1), true},
      {"shooter with no delay: never", 24, __spell_HitProg24, 50, code_of(MECH, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    def(SHOT).kind = uint16_t(c.kind);
    def(SHOT).launch.hit_delay = 10;
    s_SpellFunc[c.kind].hit = c.hit;
    s_SpellFunc[c.kind].kill = __spell_KillProg01;
    _spell2* s = shot(SHOT, 2, 0);
    s->frame = c.frame;
    // The touched pointer is null, so the outcome rests on the code alone.
    c.hit(s, nullptr, c.code);
    EXPECT_EQ(s->number < 0, c.killed);
    EXPECT_EQ(s->coll < 0, c.killed);
  }
  // Kind 22 only takes mechs, then cools down for parameter A frames (5 when 0), alive.
  s_SpellFunc[22].hit = __spell_HitProg22;
  def(SHOT).kind = 22;
  for (uint16_t a : {0, 7}) {
    def(SHOT).param_a = a;
    _spell2* s = shot(SHOT, 2, 0);
    // For kind 22 the frame field works as the cool-down: 0 means ready, and a contact with a mech
    // sets it. The wall contact must leave it at 0.
    s->frame = 0;
    __spell_HitProg22(s, nullptr, code_of(WALL, 0, 2));
    EXPECT_EQ(s->frame, 0);
    __spell_HitProg22(s, nullptr, code_of(MECH, 1));
    EXPECT_EQ(s->frame, a ? a : 5);
    EXPECT_GT(s->number, 0);
    __spell_HitProg22(s, nullptr, code_of(MECH, 1));  // cooling down: nothing
    EXPECT_EQ(s->frame, a ? a : 5);
    __spell_HitProg22(s, nullptr, code_of(MECH, 0));  // its shooter: ignored, no cool-down
  }
}

TEST_F(SpellHit, KillProgramsCleanUpWhatTheirKindsOwn) {
  magicfix::def(48) = magicfix::plain(10);
  // Kind 3: the body effect keeps retracting at the shot's speed.
  def(SHOT).kind = 3;
  _spell2* s = shot();
  s->magic_id = uint16_t(DF_MAGIC2_AppearMagic(23, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  magicfix::frames(1);
  _magic2_st* body = DF_MAGIC2_SearchID(s->magic_id);
  ASSERT_NE(body, nullptr);
  // Different from the 2 that shot() sets, so the retract speed must come from the projectile's
  // current speed at the time of the kill.
  s->speed = 12;
  __spell_KillProg03(s);
  EXPECT_EQ(body->retract_speed, 12.0f);
  EXPECT_EQ(s->number, -2);
  EXPECT_EQ(s->coll, -1);
  // Smoke: a count of 12 cleans the eight ids; without a smoke effect nothing is cleaned.
  for (int16_t smoke : {int16_t(23), int16_t(0)}) {
    SCOPED_TRACE(smoke);
    def(SHOT).kind = 4;
    // The count of 12 is larger than the eight smoke entries, so the clean-up has to stop at eight
    // instead of running past the array.
    def(SHOT).param_b = 12;
    def(SHOT).second_magic = smoke;
    s = shot();
    std::vector<_magic2_st*> puffs;
    for (int i = 0; i < 8; ++i) {
      _magic2_st* p = DF_MAGIC2_AppearMagic2(23, nullptr, nullptr, 0);
      ASSERT_NE(p, nullptr);
      puffs.push_back(p);
      // The entries hold effect slot numbers, and 0 marks an empty one. Cleaning must both end the
      // effect, giving it a negative state, and zero the entry.
      s->smoke[i] = uint16_t(magicfix::slot(p));
    }
    __spell_KillProg04(s);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(s->smoke[i] == 0, smoke != 0) << i;
      EXPECT_EQ(puffs[size_t(i)]->state < 0, smoke != 0) << i;
    }
  }
  // Kind 15 bursts with effect 48; kind 17 gives its ECM slot back.
  def(SHOT).kind = 15;
  s = shot();
  __spell_KillProg15(s);
  EXPECT_EQ(magicfix::requests(48).size(), 1u);
  EXPECT_EQ(s->coll, -1);
  EcmField_Init();
  // The returned slot number counts from 1, which is why the check below reads source[ecm - 1];
  // giving the slot back shows as its strength falling from 100 to 0.
  const int ecm = EcmField_RegisterEcm(ECM_KIND_PROJECTILE, 1, 0, 100);
  ASSERT_GT(ecm, 0);
  def(SHOT).kind = 17;
  s = shot();
  s->work.field.ecm_slot = uint8_t(ecm);
  __spell_KillProg17(s);
  EXPECT_EQ(s_EcmField.source[ecm - 1].strength, 0);
  EXPECT_EQ(s->number, -2);
}

}  // namespace
