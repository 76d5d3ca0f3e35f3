// The projectile pool: spawn batches, the pool step and slot life, the chance flag, running ids,
// fire statistics, the kill entry points, the decoy list, unported kinds, the common tear-down
// and refused definitions.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "src/main/game_main.h"
#include "src/main/loopsortie.h"
#include "src/main/sinfo.h"
#include "src/main/sysdata.h"
#include "src/main/memm.h"
#include "src/sfx/mismoke.h"
#include "src/sfx/spell.h"
#include "tests/support/magic_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/spell_rig.h"

namespace {

using spellfix::def;

// Definitions live in globals: the pool keeps 32-bit pointers to them.
alignas(16) _spell2_data_st g_defs[96];
// Index of the next unused entry in g_defs. The Spell fixture sets it back to 0, so a later test
// overwrites the definitions of an earlier one; one test can take at most 96, because nothing
// checks the index.
int g_used = 0;
// The reference stays valid for the whole test because it points into the global array.
// Consecutive calls return adjacent entries, which some tests rely on to index the array by kind.
_spell2_data_st& D(uint16_t kind, uint16_t count = 0) {
  g_defs[g_used] = def(kind, count);
  return g_defs[g_used++];
}

// Spawns through the pointer entry point with every optional pointer null. As with that entry
// point, the result is the last projectile of the batch, or null when the batch could not be
// completed.
_spell2* fire(_spell2_data_st* d, uint32_t flags = 0, int ownerType = 0, int owner = SPELL_OWNER_NONE) {
  return DF_SPELL2_AppearSpellPtr(d, ownerType, owner, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, flags, 0);
}
int count_live() { return int(spellfix::live().size()); }

class Spell : public ::testing::Test {
 protected:
  void SetUp() override {
    spellfix::pool_begin();
    FRAME = 1;
    g_used = 0;
  }
};

TEST(SpellLayout, RecordsAreTheirFixedSizesAndThePositionIsWhereTheMissileAlertReadsIt) {
  EXPECT_EQ(sizeof(_spell2), 288u);
  EXPECT_EQ(offsetof(_spell2, pos), 0x70u);
  EXPECT_EQ(offsetof(_spell2, number), 0u);
  EXPECT_EQ(sizeof(_spell2_data_st), 192u);
  EXPECT_EQ(offsetof(_spell2_data_st, hit), 64u);
  EXPECT_EQ(offsetof(_spell2_data_st, launch), 96u);
  // The launch block starts at byte 96, so the radar field must stay 64 bytes into SpellLaunchSt:
  // 96 + 64 = 160.
  EXPECT_EQ(offsetof(_spell2_data_st, launch) + offsetof(SpellLaunchSt, radar), 160u);
  EXPECT_EQ(SYSDATA_SPELL_SIZE, 384u * 192u);
}

TEST_F(Spell, BatchesSpawnTheirCountAndOnlyTheFirstIsTheMuzzleShot) {
  // A count of 0 still spawns one projectile. The two calls therefore fill slot 1 and then slots
  // 2, 3 and 4.
  _spell2_data_st &one = D(1, 0), &three = D(2, 3);
  _spell2* a = fire(&one, 0x100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->number, 1);
  EXPECT_EQ(a->flags, 0x100);
  _spell2* b = fire(&three, 0x100);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->number, 4);  // the last of the batch
  const std::vector<spellfix::SpellCall> s = spellfix::spawns();
  ASSERT_EQ(s.size(), 4u);
  // The first shot of each batch keeps the caller's flags. The second and third shots of the batch
  // of three gain bit 8 and are initialised with s_MazzleFlag at 1.
  const uint16_t flags[] = {0x100, 0x100, 0x108, 0x108};
  const uint8_t mazzle[] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s[i].copy.flags, flags[i]) << i;
    EXPECT_EQ(s[i].mazzle, mazzle[i]) << i;
    EXPECT_EQ(s[i].copy.voice, SPELL_VOICE_NONE);
    EXPECT_EQ(s[i].copy.coll, -1);
    EXPECT_EQ(s[i].copy.coll2, -1);
    EXPECT_EQ(s[i].copy.pos[3], 1.0f);
    EXPECT_EQ(s[i].copy.hit.get(), &s[i].copy.def->hit);  // the definition's own blocks
    EXPECT_EQ(s[i].copy.launch.get(), &s[i].copy.def->launch);
  }
  // The flag is not cleared when a batch ends; it keeps the value of the last shot, here the third
  // of three.
  EXPECT_EQ(s_MazzleFlag, 1);
}

TEST_F(Spell, AFullPoolEndsTheBatchWithNullAndKeepsTheRunningId) {
  _spell2_data_st &one = D(1), &shells = D(11, 3);
  // Numbering starts at 1, so 510 single shots fill slots 1 to 510 and leave only slot 511. The
  // batch of three takes that slot and fails on its second shot. A null result therefore does not
  // mean that nothing was spawned, and the running id stays at 1 because the batch never finished.
  for (int i = 0; i < 510; ++i) ASSERT_NE(fire(&one), nullptr);
  EXPECT_EQ(fire(&shells), nullptr);
  EXPECT_EQ(count_live(), 511);
  EXPECT_EQ(sap0[511].def.get(), &shells);
  EXPECT_EQ(s_ParabolicID, 1);
}

TEST_F(Spell, SlotsLiveFromTheNextFrameAndAreFreeTwoFramesAfterTheirKill) {
  _spell2_data_st &d = D(1);
  // Gives kind 1 a recording row whose Main kills the slot on its first call.
  spellfix::record_row(1, true);
  _spell2* s = fire(&d);
  s->speed = 2.5f;
  spellfix::frames(1);  // spawned this frame: not stepped
  EXPECT_EQ(s->number, 1);
  // The one recorded call was made at the spawn, so this frame ran no Main.
  EXPECT_TRUE(spellfix::calls().size() == 1);
  spellfix::frames(1);  // first Main: killed, distance still added
  // A kill sets the number to -2 and the following frames count it up through -1 to 0. Only 0
  // means free, which is why the next shot goes to slot 2 while slot 1 stands at -1, and why slot
  // 1 is handed out again once it reaches 0.
  EXPECT_EQ(s->number, -2);
  EXPECT_EQ(s->distance, 2.5f);
  spellfix::frames(1);
  EXPECT_EQ(s->number, -1);
  EXPECT_EQ(fire(&d)->number, 2);  // a dying slot is not reused
  spellfix::frames(1);
  EXPECT_EQ(s->number, 0);
  EXPECT_EQ(fire(&d)->number, 1);
}

namespace {
_spell2_data_st* g_child;
// Stands in for the Main of kind 1. It makes no record of its own, so the 'M' entries counted by
// the test can only come from children.
void spawn_child(_spell2* s) {
  if (s->number == 1) fire(g_child);
}
}  // namespace

TEST_F(Spell, ASpawnDuringTheStepIsNotSteppedThatFrame) {
  _spell2_data_st &parent = D(1), &child = D(2);
  g_child = &child;
  fire(&parent);
  // The row can be replaced after the parent's spawn because the step takes Main from the table
  // when it runs. The frame that follows only carries the parent past its spawn frame.
  s_SpellFunc[1].main = spawn_child;
  spellfix::frames(1);
  spellfix::calls().clear();
  spellfix::frames(1);  // the parent steps and spawns slot 2; slot 2 waits
  ASSERT_EQ(sap0[2].number, 2);
  int mains = 0;
  for (const spellfix::SpellCall& c : spellfix::calls()) mains += c.what == 'M';
  EXPECT_EQ(mains, 0);
  spellfix::frames(1);
  // The parent spawns again on this frame, so the count is limited to slot 2. The entries of the
  // previous frame are still in the list but hold no 'M', so scanning them again adds nothing.
  for (const spellfix::SpellCall& c : spellfix::calls()) mains += c.what == 'M' && c.slot == &sap0[2];
  EXPECT_EQ(mains, 1);
}

TEST_F(Spell, KillSpellOnlyKillsLiveSlotsAndNullWritesNothing) {
  _spell2_data_st &d = D(1);
  _spell2* s = fire(&d);
  DF_SPELL2_KillSpell(s);
  EXPECT_EQ(s->number, -2);
  spellfix::calls().clear();
  DF_SPELL2_KillSpell(s);  // dying
  // Slot 9 has a definition but number 0. The kill must go by the number alone, or it would run a
  // tear-down on a free slot.
  sap0[9].def = &d;
  DF_SPELL2_KillSpell(&sap0[9]);  // free
  DF_SPELL2_KillSpell(nullptr);
  EXPECT_TRUE(spellfix::calls().empty());
  // SetFrame returns its argument even for a null projectile, and it still writes to a dying one.
  // IsAlive and GetDefinition, in contrast, treat a dying slot as gone.
  EXPECT_EQ(DF_SPELL2_SetFrame(nullptr, 7), 7);
  EXPECT_EQ(DF_SPELL2_SetFrame(s, 9), 9);
  EXPECT_EQ(s->frame, 9);
  EXPECT_EQ(DF_SPELL2_IsAlive(s), 0);
  EXPECT_EQ(DF_SPELL2_IsAlive(nullptr), 0);
  EXPECT_EQ(DF_SPELL2_GetDefinition(s), nullptr);
}

TEST_F(Spell, FreedMiddleSlotsAreTakenLowestFirst) {
  _spell2_data_st &d = D(1);
  for (int i = 0; i < 10; ++i) fire(&d);
  // The kill order 7, 3, 5 differs from the slot order on purpose: reuse must follow the lowest
  // free index, not the order of release. With 3, 5 and 7 taken again, the next free slot is 11.
  for (int n : {7, 3, 5}) {
    __spell_KillSpellProc(&sap0[n]);
  }
  // Three frames are enough for the killed slots to count from -2 up to 0.
  spellfix::frames(3);
  EXPECT_EQ(fire(&d)->number, 3);
  EXPECT_EQ(fire(&d)->number, 5);
  EXPECT_EQ(fire(&d)->number, 7);
  EXPECT_EQ(fire(&d)->number, 11);
}

TEST_F(Spell, TheChanceFlagDrawsOnceAndOnlyAfterTheOtherRefusals) {
  _spell2_data_st &d = D(1), &empty = D(0);
  ps2_srand(5);
  {
    spellfix::DrawProbe p;
    // The draw is counted whether or not the shot passes it, so the result of the spawn is not
    // checked here.
    fire(&d, SPELL_F_CHANCE);
    EXPECT_EQ(p.draws(), 1);
  }
  {
    spellfix::DrawProbe p;
    // Kind 0 and a null definition are refused before the roll, and AppearSpell2Ptr takes no flags
    // at all. None of them may advance the random sequence, or later draws would shift.
    EXPECT_EQ(fire(&empty, SPELL_F_CHANCE), nullptr);
    EXPECT_EQ(fire(nullptr, SPELL_F_CHANCE), nullptr);
    EXPECT_NE(DF_SPELL2_AppearSpell2Ptr(&d, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(p.draws(), 0);
  }
  // 10,000 calls from a fixed seed spawn exactly where the reference draws are at most 983.
  spellfix::pool_begin();
  // An independent copy of the generator: it steps a 64-bit state, takes 31 bits from the upper
  // half and reduces them modulo 32768. Accepting 0 to 983 gives 984 chances in 32768, about 300
  // spawns in 10,000 calls, which is where the bounds of 200 and 400 come from. The start value
  // must equal the seed given to ps2_srand.
  uint64_t state = 12345;
  int expected = 0;
  for (int i = 0; i < 10000; ++i) {
    state = state * 6364136223846793005ull + 1;
    expected += int((state >> 32) & 0x7FFFFFFF) % 32768 <= 983;
  }
  ps2_srand(12345);
  int spawned = 0;
  for (int i = 0; i < 10000; ++i) {
    if (_spell2* s = fire(&d, SPELL_F_CHANCE)) {
      ++spawned;
      s->number = 0;  // keep room
    }
  }
  EXPECT_EQ(spawned, expected);
  EXPECT_GT(spawned, 200);
  EXPECT_LT(spawned, 400);
}

TEST_F(Spell, KindElevenRunningIdsSkipZero) {
  // Both shells of a batch share one id, and the counter advances once per batch. The first two
  // batches fill slots 1 to 4 with ids 1, 1, 2, 2.
  _spell2_data_st &d = D(11, 2);
  fire(&d);
  fire(&d);
  EXPECT_EQ(sap0[1].work.shell.running_id, 1);
  EXPECT_EQ(sap0[2].work.shell.running_id, 1);
  EXPECT_EQ(sap0[3].work.shell.running_id, 2);
  EXPECT_EQ(s_ParabolicID, 3);
  // The third batch starts at slot 5 with id 65535. The next value would wrap to 0 in 16 bits, so
  // the counter goes to 1 instead.
  s_ParabolicID = 65535;
  fire(&d);
  EXPECT_EQ(sap0[5].work.shell.running_id, 65535);
  EXPECT_EQ(s_ParabolicID, 1);
}

TEST_F(Spell, FireStatisticsByOwnerAndWeaponClass) {
  NowPlayerNum = 4;
  ASSERT_EQ(Info_CreateData(0, 1), 1);
  ASSERT_EQ(Info_CreateData(1, 4), 1);
  ASSERT_EQ(Info_CreateData(2, 4), 1);
  _spell2_data_st &d = D(1);
  // Owner type 1 raises the enemy's counter and type 2 the mech's; types 0 and 3 count nothing,
  // nor does owner 127. Shots of mech 0 also raise a player counter chosen by weapon class:
  // classes 1 to 6 map to counters 0, 1, 2, 5, 3 and 4, and class 7 has none. The last case goes
  // through AppearSpell2Ptr, which carries no class and so raises only the mech's counter.
  struct Case {
    int type, owner, cls;
    bool second;
    int mech, enemy, player;  // counter that rose (-1: none)
  } cases[] = {
      {0, 0, 1, false, -1, -1, -1},    {1, 2, 1, false, -1, 2, -1},     {2, 1, 1, false, 1, -1, -1},
      {3, 0, 1, false, -1, -1, -1},    {2, 127, 1, false, -1, -1, -1},  {2, 0, 1, false, 0, -1, 0},
      {2, 0, 2, false, 0, -1, 1},      {2, 0, 3, false, 0, -1, 2},      {2, 0, 4, false, 0, -1, 5},
      {2, 0, 5, false, 0, -1, 3},      {2, 0, 6, false, 0, -1, 4},      {2, 0, 7, false, 0, -1, -1},
      {2, 0, 1, true, 0, -1, -1},
  };
  for (const Case& c : cases) {
    // Packs the case into one number for failure messages: type 2, owner 1, class 1 reads as 2011,
    // and the second entry point adds 100000.
    SCOPED_TRACE(c.type * 1000 + c.owner * 10 + c.cls + (c.second ? 100000 : 0));
    std::vector<int32_t> before;
    for (int k = 0; k < 6; ++k) before.push_back(Info_GetData(0, k, 0, 0));
    // With no mech expected, row 0 is read only to keep the index valid, and the difference is not
    // checked.
    const int32_t mech0 = Info_GetData(1, 2, c.mech < 0 ? 0 : c.mech, 0);
    const int32_t mech1 = Info_GetData(1, 2, 1, 0);
    const int32_t enemy = Info_GetData(2, 2, 2, 0);
    if (c.second)
      DF_SPELL2_AppearSpell2Ptr(&d, c.type, c.owner, nullptr, nullptr, nullptr, nullptr, nullptr);
    else
      fire(&d, uint32_t(c.cls) << 8, c.type, c.owner);
    // The class travels in the flags from bit 8 upwards. Exactly the expected player counter may
    // rise, and the other five must stay as they were.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(Info_GetData(0, k, 0, 0) - before[k], k == c.player ? 1 : 0) << k;
    if (c.mech >= 0) {
      EXPECT_EQ(Info_GetData(1, 2, c.mech, 0) - mech0, 1);
    }
    // Row 1 must stay unchanged in every case but the one fired by mech 1, which catches a shot
    // credited to the wrong row.
    if (c.mech != 1) {
      EXPECT_EQ(Info_GetData(1, 2, 1, 0), mech1);
    }
    EXPECT_EQ(Info_GetData(2, 2, 2, 0) - enemy, c.enemy == 2 ? 1 : 0);
  }
}

TEST_F(Spell, CutsceneAndMissileKillsFilterByKindFlagsAndOwner) {
  // The first definition is entry 0, because the fixture has just reset the index. Adding the
  // other kinds in order makes defs[k] the definition of kind k.
  _spell2_data_st* defs = &D(0);
  for (int k = 1; k < SPELL_KINDS; ++k) D(uint16_t(k));
  std::vector<_spell2*> mech, enemy;
  for (int k : {1, 2, 4, 5, 8, 10, 11, 17, 21, 30}) {
    mech.push_back(fire(&defs[k], 0, 2, 0));
    enemy.push_back(fire(&defs[k], 0, 1, 0));
  }
  // Empties the effect pool so that the requests counted below come only from the kills.
  magicfix::pool_begin();
  // The argument selects the owner type: the mech's shots of type 2 are filtered and the enemy's
  // of type 1 must all survive.
  DF_SPELL2_KillMissile_Kind(2);
  std::vector<int> killed;
  for (size_t i = 0; i < mech.size(); ++i) {
    if (mech[i]->number < 0) killed.push_back(mech[i]->def->kind);
    EXPECT_GT(enemy[i]->number, 0);
  }
  // Kind 8 has no cutscene flag, so it is never one of them.
  EXPECT_EQ(killed, (std::vector<int>{4, 5, 10, 21, 30}));
  // Each of the five killed missiles asks for effect 48 once.
  EXPECT_EQ(magicfix::requests(48).size(), 5u);
  SPELL2_DeleteFire();
  std::vector<int> left;
  for (_spell2* s : spellfix::live()) left.push_back(s->def->kind);
  // This kill ignores the owner: the kinds that remain are left in pairs, one from the mech and
  // one from the enemy. Kinds 2 and 11 go here although the missile kill spared them.
  EXPECT_EQ(left, (std::vector<int>{1, 1, 8, 8, 17, 17}));
}

TEST_F(Spell, TheDecoyListHoldsLiveDecoysThatAreNotExcluded) {
  _spell2_data_st &decoy = D(9), &excluded = D(9), &other = D(1);
  // A nonzero param_c keeps a decoy of kind 9 off the list.
  excluded.param_c = 1;
  _spell2* a = fire(&decoy);
  fire(&excluded);
  fire(&other);
  _spell2* b = fire(&decoy);
  _spell2* dead = fire(&decoy);
  __spell_KillSpellProc(dead);
  // The step rebuilds the list in slot order. The two decoys are listed although this is their
  // spawn frame, in which their Main does not run yet; the killed one is left out at once.
  spellfix::frames(1);
  ASSERT_EQ(s_NowFrameDecoy, 2);
  EXPECT_EQ(s_pNowFrameDecoy[0].get(), a);
  EXPECT_EQ(s_pNowFrameDecoy[1].get(), b);
}

TEST_F(Spell, AccessorsReadAndClearLiveProjectiles) {
  _spell2_data_st &missile = D(4), &beam = D(7);
  // Static, because the target is kept as a 32-bit pointer and a stack address may not fit. Only
  // the address is used.
  static int model;
  _spell2* m = DF_SPELL2_AppearSpellPtr(&missile, 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        &model, 0, 0);
  _spell2* b = fire(&beam);
  m->work.missile.target_spell = b;
  b->work.beam.target_spell = m;
  b->target = &model;
  EXPECT_EQ(DF_SPELL2_GetDefinition(m), reinterpret_cast<const uint8_t*>(&missile));
  EXPECT_EQ(DF_SPELL2_IsAlive(m), 1);
  // Missiles and beams keep their target projectile in different members of the work area, so the
  // clear has to choose by kind besides resetting the common target.
  DF_SPELL2_ClearTarget(m);
  DF_SPELL2_ClearTarget(b);
  EXPECT_EQ(m->target.get(), nullptr);
  EXPECT_EQ(m->work.missile.target_spell.get(), nullptr);
  EXPECT_EQ(b->target.get(), nullptr);
  EXPECT_EQ(b->work.beam.target_spell.get(), nullptr);
}

// Needs no fixture: each case runs in the child process of a death test and does its own set-up
// there, so the parent's pool is untouched.
class SpellUnported : public ::testing::TestWithParam<int> {};

TEST_P(SpellUnported, StopsWhereTheRowHasNoProgram) {
  const int kind = GetParam();
  // Reaching the exit with code 0 means that nothing stopped the kind, which fails the test
  // because code 70 is expected.
  auto run = [kind] {
    spellfix::pool_begin();
    DF_SPELL2_Init();  // the real rows
    _spell2_data_st& d = D(uint16_t(kind));
    FRAME = 1;
    fire(&d);
    // Marks on stderr that the spawn returned, so that a stop in Init can be told from one in
    // Main.
    std::fprintf(stderr, "spawned\n");
    // Two frames are needed because the spawn frame does not call Main.
    spellfix::frames(2);
    std::exit(0);
  };
  char init[32];
  std::snprintf(init, sizeof init, "__spell_InitProg%02d", kind);
  // Kind 27 gets through its Init and stops only in Main, so its pattern requires the marker
  // first. The others must name their Init, for example __spell_InitProg06 for kind 6.
  const std::string where = kind == 27 ? "spawned\n.*__spell_MainProg27" : init;
  EXPECT_EXIT(run(), testing::ExitedWithCode(70), where);
}
INSTANTIATE_TEST_SUITE_P(Kinds, SpellUnported, testing::Values(6, 12, 13, 14, 19, 20, 22, 25, 29, 27));

TEST_F(Spell, TheTearDownStopsItsVoiceEffectsObjectAndTrailOnce) {
  _spell2_data_st* defs = &D(0);
  for (int k = 1; k < SPELL_KINDS; ++k) D(uint16_t(k));
  std::vector<int> trails;
  Memm_InitGeneralBuffer();
  spellfix::pool_begin();
  DF_MAGIC3_Init(0);
  // Trail numbers start at 1, so trail k is emitter k - 1. All emitters run beforehand, and any
  // found dying afterwards was stopped by a kill.
  for (int k = 1; k < SPELL_KINDS; ++k) SmokeTop[k - 1].state = MAGIC3_EMIT;
  for (int k = 1; k < SPELL_KINDS; ++k) {
    _spell2* s = fire(&defs[k]);
    // Every kind gets the same voice, object and trail, even kinds that never use them. The voice
    // and object must be released for all, while the trail byte counts only for the kinds listed
    // below; for others those bytes belong to different work data.
    s->voice = 12;
    s->magic_id = 0;
    s->coll2 = 3;
    s->work.missile.trail = uint8_t(k);
    __spell_KillSpellProc(s);
    EXPECT_EQ(s->number, -2);
    EXPECT_EQ(s->voice, SPELL_VOICE_NONE);
    EXPECT_EQ(s->coll2, -1);
    // A second kill must leave every byte of the record alone, so calling the tear-down twice is
    // harmless.
    const _spell2 after = *s;
    __spell_KillSpellProc(s);
    EXPECT_EQ(std::memcmp(&after, s, sizeof after), 0);
  }
  for (int k = 1; k < SPELL_KINDS; ++k)
    if (SmokeTop[k - 1].state == MAGIC3_DYING) trails.push_back(k);
  EXPECT_EQ(trails, (std::vector<int>{4, 5, 8, 20, 21, 26, 28, 30}));
  // The body effect's group goes with it.
  _spell2* s = fire(&defs[1]);
  magicfix::pool_begin();
  magicfix::def(1) = magicfix::plain(50);
  s->magic_id = uint16_t(DF_MAGIC2_AppearMagic(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  ASSERT_EQ(DF_MAGIC2_IsAlive(s->magic_id), 1);
  // Saved first, because the kill sets magic_id to 0 and the effect could no longer be looked up.
  const int id = s->magic_id;
  __spell_KillSpellProc(s);
  EXPECT_EQ(s->magic_id, 0);
  EXPECT_EQ(DF_MAGIC2_IsAlive(id), 0);
}

TEST_F(Spell, BadDefinitionsAreRefusedWithOneLineAndTouchNothing) {
  spellfix::SpellFile file(20);
  file[5] = def(1);
  // Kind 40 lies outside the kind table, so record 6 is refused although its index is valid in a
  // file of 20 records.
  file[6] = def(40);
  const auto* pool = reinterpret_cast<const uint8_t*>(sap0.get());
  // A copy of the whole pool, compared byte by byte after the refusals, so that even a partly
  // filled slot would show.
  const std::vector<uint8_t> before(pool, pool + SPELL_SLOTS * sizeof(_spell2));
  LogCapture log;
  EXPECT_EQ(DF_SPELL2_AppearSpell(6, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
            nullptr);
  EXPECT_EQ(DF_SPELL2_AppearSpell(400, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
            nullptr);
  EXPECT_EQ(DF_SPELL2_AppearSpell2(-3, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(DF_SPELL2_AppearSpell(0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
            nullptr);
  // Four calls were refused but only three lines are expected, so one refusal is silent.
  ASSERT_EQ(log.lines().size(), 3u);
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix.
  for (const std::string& l : log.lines()) EXPECT_EQ(l.rfind("spell: ", 0), 0u) << l;
  EXPECT_NE(log.lines()[0].find("definition 6"), std::string::npos);
  EXPECT_NE(log.lines()[1].find("400"), std::string::npos);
  EXPECT_EQ(std::memcmp(before.data(), sap0.get(), before.size()), 0);
  // The lines stop after a few repeats.
  for (int i = 0; i < 10; ++i)
    DF_SPELL2_AppearSpell(6, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_LE(log.lines().size(), 6u);
  // Children without an effect head check the same count; with one they index its table.
  _spell2* s = DF_SPELL2_AppearSpell(5, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(s, nullptr);
  // This projectile has no effect head, so the index goes to the loaded file. Indices 20 and -1
  // fall outside its 20 records, and index 0 also yields null.
  EXPECT_EQ(__spell_ChildData(s, 5), &file[5]);
  EXPECT_EQ(__spell_ChildData(s, 0), nullptr);
  EXPECT_EQ(__spell_ChildData(s, 20), nullptr);
  EXPECT_EQ(__spell_ChildData(s, -1), nullptr);
  partfix::LowBlocks blocks;
  _stSfxCombHead* h = spellfix::head(blocks, {def(1), def(2)});
  // Spawned from the second of the head's two records. For its children index 0 is a real record,
  // unlike in the file.
  _spell2* w = DF_SPELL2_AppearSpellPtr(h->spell.get() + SPELL_DATA_BYTES, 0, 0, nullptr, nullptr, h, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(__spell_ChildData(w, 0)), h->spell.get());
  // A record past the head's count is refused, with its line.
  const size_t lines_before = log.lines().size();
  // Record 2 lies just past the head's records 0 and 1.
  EXPECT_EQ(DF_SPELL2_AppearSpellPtr(h->spell.get() + 2 * SPELL_DATA_BYTES, 0, 0, nullptr, nullptr, h, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, 0, 0),
            nullptr);
  ASSERT_EQ(log.lines().size(), lines_before + 1);
  EXPECT_NE(log.lines().back().find("not among its effect head's 2 records"), std::string::npos) << log.lines().back();
  EXPECT_TRUE(file.guards_intact());
}

}  // namespace
