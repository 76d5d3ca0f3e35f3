// The stage enemies: set-up from synthetic enemy files on a small hit world, the connection
// points, the fight loop with scripted procedures, the fall-limit sweep, the matrix pass, the
// accessors, the per-type table, and the landed readers on real records.
#include "src/enemy/enemy.h"
#include "src/stage/ecmfield.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/collision/hit.h"
#include "src/collision/hitbox.h"
#include "src/event/evmng.h"
#include "src/event/evmsg.h"
#include "src/gfx/anim.h"
#include "src/gfx/mdlfile.h"
#include "src/gfx/model.h"
#include "src/lib/calc.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/main/sinfo.h"
#include "src/main/sortie.h"
#include "src/sound/sndse.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "tests/support/anim_rig.h"
#include "tests/support/enemy_rig.h"
#include "tests/support/game_env.h"
#include "tests/support/hit_world.h"
#include "tests/support/log_capture.h"
#include "tests/support/model_blocks.h"

namespace {

// One more than the largest stage built here, which places 17 characters, so no test indexes past
// either pool.
constexpr int N = 18;
alignas(16) StModel g_chr[N];
alignas(16) ArraySt g_place[N];

// The ARRAY_CHR offsets count from the start of the record, so the offset of rest is subtracted
// before indexing. An offset below that of rest would index outside the array.
uint8_t& chr_byte(ArraySt* e, int offset) { return e->rest[offset - offsetof(ArraySt, rest)]; }
std::string bytes(const enemyfix::Bytes& b) { return std::string(b.begin(), b.end()); }

// Whatever is not set here stays zero, so a test that wants gravity, a boost or hit flags has to
// add them. Armour 500 becomes the starting hit points, and radius and height are multiplied by
// the scale of the character.
EnemyDataSt type_data(uint16_t type, uint8_t logic) {
  EnemyDataSt d{};
  d.type = type;
  d.logic_id = logic;
  d.armour = 500;
  d.radius = 2.0f;
  d.height = 5.0f;
  return d;
}

// A test calls stage first, then writes its placement bytes, rotations and markers, and only then
// calls set_up, because the set-up reads them and copies the results into the enemy records.
// Values written later no longer reach those results.
class Enemies : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    Enemy_Reset();
    EcmField_Init();
    Info_Reset();
    s_sortie = StSortie{};
    // The code under test reads the control block through this pointer, so tests change the halt
    // byte in s_sortie.ctrl.
    g_sortie.ctrl = &s_sortie.ctrl;
    // The fall-limit sweep runs on multiples of 600, frame 0 included, so 1 keeps it out of tests
    // that do not ask for it.
    FRAME = 1;
    for (int i = 0; i < N; ++i) {
      g_chr[i] = StModel{};
      g_place[i] = ArraySt{};
      g_chr[i].kind = MODEL_KIND_CHARACTER;
      g_chr[i].placement = &g_place[i];
      for (int a = 0; a < 3; ++a) g_place[i].scale[a] = 1.0f;
      // Characters stand 10 apart along x. Height grows downwards, so -20 is 20 above the floor at
      // 0 and every enemy starts in the air.
      g_place[i].pos[0] = float(10 * i);
      g_place[i].pos[1] = -20.0f;
    }
  }
  // Chr and the control pointer refer to static objects that outlive a test, so they are cleared
  // here and the next test starts without them.
  void TearDown() override {
    world_.reset();
    Enemy_Reset();
    Chr = nullptr;
    StgInfo.nChr = 0;
    g_sortie.ctrl = nullptr;
    FRAME = 0;
    Info_Reset();
    GameKernelTest::TearDown();
  }
  // A disc with these files, a floor at height 0 under everything, and n placed characters.
  void stage(const NumberedFiles& files, int n) {
    open_game_disc(files);
    world_ = std::make_unique<hitfix::HitWorld>();
    floor_ = hitfix::add_flat_floor(*world_);
    Chr = g_chr;
    // The fight loop is bounded by this count as well as by the number of records, so it has to
    // match the characters placed.
    StgInfo.nChr = uint16_t(n);
    ASSERT_EQ(Info_CreateData(INFO_ENEMY, n), 1);
    ASSERT_EQ(Info_CreateData(INFO_MISSION, 1), 1);
  }
  // The pool is allocated first and filled second. With n = 0 the pool stays null and the check
  // fails, so the test without enemies calls the two steps itself.
  void set_up(int n) {
    ENEMY_New(n);
    ASSERT_NE(Enemy.get(), nullptr);
    ENEMY_AllEnemyInit(n, Enemy, g_chr);
  }
  // The STG offsets are byte offsets, hence the byte view of the stage array.
  static uint8_t* array() { return reinterpret_cast<uint8_t*>(Array); }
  std::unique_ptr<hitfix::HitWorld> world_;
  StModel* floor_ = nullptr;
};

// The memory check in the set-up test counts in these sizes, 512 for a type record and 1280 for a
// logic record, and the synthetic files carry the same records.
TEST(EnemyLayout, RecordsHoldTheirSizes) {
  EXPECT_EQ(sizeof(EnemySt), 512u);
  EXPECT_EQ(sizeof(EnemyDataSt), 512u);
  EXPECT_EQ(sizeof(EnemyLogicSt), 1280u);
  EXPECT_EQ(sizeof(EneVtxSt), 80u);
  EXPECT_EQ(sizeof(StModel), 384u);
}

// Characters 0 and 1 share type data 3 while character 2 uses 4, and both types name logic 9. That
// lets one stage show sharing, separate records and the two sides of most flag rules.
TEST_F(Enemies, SetUpFromTheEnemyFiles) {
  EnemyDataSt a = type_data(7, 9), b = type_data(200, 9);
  a.hit_flags = 0x1000;
  a.flags = EDATA_F_FLAG_BYTE3 | EDATA_F_GRAVITY | EDATA_F_NO_STUN | EDATA_F_UNLIMITED_BOOST;
  a.boost_capacity = 10;
  a.ecm_strength = 3;
  b.hit_flags = 0x3003;
  b.flags = EDATA_F_FLAG_BYTE2 | EDATA_F_NO_ALERT | EDATA_F_MODEL_FLAG;
  b.gravity_factor = 0.5f;
  // Too large for the hit points, which stop at 65535 instead of wrapping.
  b.armour = 100000;
  EnemyLogicSt logic{};
  // States 0 and 2 get different parameters, so the copied value also proves which state was
  // chosen.
  logic.state[0].think_param = 4.0f;
  logic.state[2].think_param = 6.0f;
  // The two halves, 5 and 10, are the skill rows looked up below. State 0 keeps skill 0, which is
  // why enemy 1 ends with a different frequency.
  logic.state[2].skill = 0x5A;
  // File numbers are 1400 plus the type-data id and 1700 plus the logic id, so id 3 is file 1403
  // and logic 9 is file 1709.
  stage({{1403, bytes(enemyfix::type_file(a))},
         {1404, bytes(enemyfix::type_file(b))},
         {1709, bytes(enemyfix::logic_file(logic))}},
        3);
  for (int i : {0, 1}) chr_byte(&g_place[i], ARRAY_CHR_DATA_ID) = 3;
  chr_byte(&g_place[2], ARRAY_CHR_DATA_ID) = 4;
  chr_byte(&g_place[1], ARRAY_CHR_STATE) = 1;
  chr_byte(&g_place[2], ARRAY_CHR_STATE) = 3;
  chr_byte(&g_place[1], ARRAY_CHR_ECM_SIDE) = 5;
  chr_byte(&g_place[1], ARRAY_CHR_SQUAD) = 3;
  g_place[1].rot[1] = 1.0f;
  g_place[2].scale[0] = 2.0f, g_place[2].scale[1] = 3.0f;
  g_chr[2].scale[0] = 2.0f, g_chr[2].scale[1] = 3.0f;
  g_chr[2].team = 0x5;
  s_sortie.difficulty = 1;
  const float region[4] = {100, 200, -100, -200};
  std::memcpy(array() + STG_ENEMY_REGION, region, 16);
  // The two steps are called apart here, so that the memory reading between them leaves the pool
  // itself out of the difference.
  ENEMY_New(3);
  const int used = Memm_GetInfo(1, 2);
  ENEMY_AllEnemyInit(3, Enemy, g_chr);
  // One shared record per id, and region 1 grows once for each.
  EXPECT_EQ(Enemy[0].data.get(), Enemy[1].data.get());
  EXPECT_NE(Enemy[0].data.get(), Enemy[2].data.get());
  EXPECT_EQ(Enemy[0].logic.get(), Enemy[2].logic.get());
  // The tables turn an id into a slot, given out in loading order: id 3 came first and has slot 0,
  // id 4 has slot 1. An id without a slot reads -1.
  EXPECT_EQ(s_EneID2EneDataID[3], 0);
  EXPECT_EQ(s_EneID2EneDataID[4], 1);
  EXPECT_EQ(s_EneID2EneLogicID[9], 0);
  // Two type records and one logic record make 2304 bytes. Loading the shared type 3 again for
  // character 1 would add another 512.
  EXPECT_EQ(Memm_GetInfo(1, 2) - used, 512 + 512 + 1280);
  EXPECT_EQ(EnemyNum, 3);
  // Logic state from the placement byte, type, heading, hit points.
  EXPECT_EQ(Enemy[0].logic_state, 2);
  EXPECT_EQ(Enemy[1].logic_state, 0);
  EXPECT_EQ(Enemy[2].logic_state, 2);
  EXPECT_EQ(Enemy[0].think_param, 6.0f);
  EXPECT_EQ(Enemy[1].think_param, 4.0f);
  EXPECT_EQ(Enemy[0].type, 7);
  // The file says type 200, which is stored as 0.
  EXPECT_EQ(Enemy[2].type, 0);
  // The heading is the placement's turn plus half a turn, wrapped: 1 + 3.14 = 4.14 becomes about
  // -2.14. Exactly pi is left as it is, as enemy 0 shows.
  EXPECT_FLOAT_EQ(Enemy[1].heading, 1.0f + CALC_PI - CALC_2PI);
  EXPECT_FLOAT_EQ(Enemy[0].heading, CALC_PI);
  EXPECT_EQ(Enemy[0].hp, 500);
  EXPECT_EQ(Enemy[2].hp, 65535);
  // The hit-flag rule both ways, the flag bytes, the scaled body.
  EXPECT_EQ(g_chr[0].team, 0x1002);
  EXPECT_EQ(g_chr[2].team, 0x3005);
  EXPECT_EQ(g_chr[0].disp_flags & 0x200, 0x200);
  EXPECT_EQ(g_chr[2].disp_flags & 0x2, 0x2);
  // The x scale applies to the radius, 2 * 2 = 4, and the y scale to the height, 5 * 3 = 15.
  EXPECT_FLOAT_EQ(g_chr[2].radius, 4.0f);
  EXPECT_FLOAT_EQ(g_chr[2].height, 15.0f);
  EXPECT_EQ(g_chr[2].scale[3], 0.0f);
  EXPECT_EQ(g_chr[0].floor_model.get(), floor_);
  EXPECT_EQ(g_chr[0].hit_state, 0xFF);
  EXPECT_EQ(g_chr[1].squad, 3);
  EXPECT_EQ(g_chr[0].hit_link[0].addr, 0xFFFFFFFFu);
  EXPECT_EQ(g_chr[0].msg_ctx.get(), &Enemy[0]);
  // Gravity with and without a factor, control and state flags, boost.
  EXPECT_FLOAT_EQ(Enemy[0].gravity, 0.042f);
  EXPECT_FLOAT_EQ(Enemy[0].max_fall, 1.74f);
  // The factor is added to 1, so 0.5 gives one and a half times both values and the 0 of the other
  // type gives the plain ones.
  EXPECT_FLOAT_EQ(Enemy[2].gravity, 0.042f * 1.5f);
  EXPECT_FLOAT_EQ(Enemy[2].max_fall, 1.74f * 1.5f);
  EXPECT_EQ(Enemy[0].ctrl, ENE_CTRL_RUN | ENE_CTRL_THINK | ENE_CTRL_NO_STUN);
  EXPECT_EQ(Enemy[2].ctrl, ENE_CTRL_RUN | ENE_CTRL_THINK | ENE_CTRL_NO_GRAVITY);
  EXPECT_EQ(Enemy[0].state, ENE_STATE_MODEL_FLAG | ENE_STATE_SET_UP);
  EXPECT_EQ(Enemy[2].state, ENE_STATE_NO_ALERT | ENE_STATE_SET_UP);
  // Energy starts at eight times the capacity, 8 * 10 = 80. The unlimited flag makes the cost 0
  // where the other type pays 8.
  EXPECT_EQ(Enemy[0].boost_energy, 80);
  EXPECT_EQ(Enemy[0].boost_cost, 0);
  EXPECT_EQ(Enemy[2].boost_cost, 8);
  // Fixed starting values.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const EnemySt& e = Enemy[i];
    EXPECT_EQ(e.enabled, 1);
    EXPECT_EQ(e.index, i);
    EXPECT_EQ(e.model.get(), &g_chr[i]);
    EXPECT_EQ(e.voice[0] + e.voice[1] + e.voice[2], 3 * ENE_VOICE_NONE);
    EXPECT_EQ(e.op_duration, 20);
    EXPECT_EQ(e.designated_chance, 100);
    EXPECT_EQ(e.keep_distance, -1.0f);
    EXPECT_EQ(e.self_ids[0], i);
    EXPECT_EQ(e.local_pos[0], g_place[i].pos[0]);
    EXPECT_EQ(0, std::memcmp(e.alert_region, region, 16));
    EXPECT_EQ(e.proc.get(), nullptr);  // types 7 and 0 have no procedures
  }
  // ECM side, skill columns (row 10 and row 5 of column 1).
  EXPECT_EQ(Enemy[0].ecm_side, 2);
  EXPECT_EQ(Enemy[1].ecm_side, 5);
  EXPECT_EQ(Enemy[0].ecm_strength, 3);
  EXPECT_EQ(Enemy[0].frequency, 70);
  EXPECT_EQ(Enemy[0].precision, 75);
  EXPECT_EQ(Enemy[1].frequency, 100);
  // Each enemy fell once: in the air above the floor at 0, which the line below found; only
  // the type with gravity gained speed.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(g_chr[i].floor_height, 0.0f, 1e-4f);
    EXPECT_NEAR(Enemy[i].floor_height, 0.0f, 1e-4f);
    EXPECT_EQ(Enemy[i].state & 3, 0);
    EXPECT_EQ(g_chr[i].disp_flags & 0x80, 0x80);
  }
  // One falling step from rest adds gravity once. Enemy 2 has a gravity value too, but its control
  // flag keeps the step from using it.
  EXPECT_FLOAT_EQ(Enemy[0].velocity[1], 0.042f);
  EXPECT_EQ(Enemy[2].velocity[1], 0.0f);
  // Enemies with an ECM strength registered a source of their own side.
  for (int i = 0; i < 3; ++i) {
    const int id = Enemy[i].ecm_source;
    // The stored id is one more than the source's index, which leaves 0 free to mean no source.
    // The side is likewise stored one lower in the source.
    EXPECT_EQ(id != 0, Enemy[i].ecm_strength != 0) << i;
    if (id) EXPECT_EQ(s_EcmField.source[id - 1].kind, ECM_KIND_ENEMY);
    if (id) EXPECT_EQ(s_EcmField.source[id - 1].side, Enemy[i].ecm_side - 1);
  }
}

TEST_F(Enemies, WithoutAFallingStepTheFallFlagFollowsTheType) {
  EnemyDataSt follows = type_data(0, 0), keeps = type_data(0, 0);
  follows.flags = EDATA_F_NO_FALLING;
  keeps.flags = EDATA_F_NO_FALLING | EDATA_F_MODEL_FLAG;
  stage({{1401, bytes(enemyfix::type_file(follows))}, {1402, bytes(enemyfix::type_file(keeps))}}, 2);
  chr_byte(&g_place[0], ARRAY_CHR_DATA_ID) = 1, chr_byte(&g_place[1], ARRAY_CHR_DATA_ID) = 2;
  // Each character starts with the opposite of what it should end with: 0 has the fall flag and
  // loses it, 1 lacks it and gains it. A set-up that wrote nothing would fail both checks.
  g_chr[0].disp_flags = 0x80;
  LogCapture quiet;
  set_up(2);
  EXPECT_EQ(Enemy[0].falling.get(), nullptr);
  EXPECT_EQ(g_chr[0].disp_flags & 0x80, 0);
  EXPECT_EQ(g_chr[1].disp_flags & 0x80, 0x80);
}

TEST_F(Enemies, BadFilesFallBackWithOneLineEach) {
  // Seventeen type-data ids (the 17th has no slot), a 100-byte logic file, state byte 9.
  NumberedFiles files;
  for (int id = 0; id < 17; ++id) files[1400 + id] = bytes(enemyfix::type_file(type_data(7, 1)));
  // The 17th enemy falls back to a zeroed type record and so asks for logic 0. This file answers
  // it, which keeps that fallback from causing a further log line.
  files[1700] = bytes(enemyfix::logic_file(EnemyLogicSt{}));
  files[1701] = std::string(100, '\x01');
  stage(files, 17);
  for (int i = 0; i < 17; ++i) chr_byte(&g_place[i], ARRAY_CHR_DATA_ID) = uint8_t(i);
  chr_byte(&g_place[3], ARRAY_CHR_STATE) = 9;
  LogCapture log;
  set_up(17);
  // One line each for the type data without a slot, the short logic file and the bad state byte.
  // Sixteen enemies name logic 1, yet its failure is logged once.
  EXPECT_EQ(log.starting("enemy: ").size(), 3u);
  EXPECT_EQ(Enemy[15].type, 7);
  EXPECT_EQ(Enemy[16].type, 0);
  EXPECT_EQ(Enemy[16].data->armour, 0);
  EXPECT_EQ(Enemy[16].hp, 0);
  EXPECT_EQ(s_EneID2EneDataID[16], -1);
  // Byte 9 is out of range and ends in state 2, like byte 0.
  EXPECT_EQ(Enemy[3].logic_state, 2);
  const EnemyLogicSt zero{};
  // The short file leaves a zeroed record, not one partly filled with its 0x01 bytes.
  EXPECT_EQ(0, std::memcmp(Enemy[0].logic.get(), &zero, sizeof zero));
  EXPECT_NE(Enemy[0].logic.get(), Enemy[16].logic.get());
}

TEST_F(Enemies, ConnectionPointsFromMarkerVertices) {
  stage({{1400, bytes(enemyfix::type_file(type_data(0, 0)))}}, 2);
  // Character 0 carries the marker of point 0 (key 12) on its second part.
  mdlfix::OmdObject plain, marked;
  mdlfix::Packet strip;
  // The first part has ordinary geometry and no marker, so the connection point has to refer to
  // objects[1] and not just to the first part found.
  strip.verts = mdlfix::strip(3);
  plain.packets = {strip};
  mdlfix::Packet p = mdlfix::marker_packet(12, 0, 0);
  // Height grows downwards, so up is -1 in y, and the Z row, the negated normal, comes out as +1.
  p.verts[0].q2[1] = -1.0f;  // the marker normal points up
  marked.packets = {p};
  mdlfix::Guarded block(mdlfix::omd({plain, marked}));
  ASSERT_NE(DF_ReadOMDPointer(block.data(), &g_chr[0], 0, block.end()), nullptr);
  LogCapture quiet;
  set_up(2);
  const EneVtxSt* v = DFene_GetOBJCMAT(0, 0);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->part.get(), g_chr[0].objects.get()[1].mtx.get());
  EXPECT_FLOAT_EQ(v->m[2][1], 1.0f);  // Z = -normal
  EXPECT_FLOAT_EQ(v->m[3][0], 1.0f);  // the marker triangle's centre
  EXPECT_FLOAT_EQ(v->m[3][1], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(v->m[3][2], 1.0f);
  EXPECT_EQ(v->m[3][3], 1.0f);
  // A point without a marker still has a record, told apart by its null part. An enemy or point
  // number out of range gives a null record instead.
  for (int n = 1; n < ENE_VTX_NUM; ++n) EXPECT_EQ(DFene_GetOBJCMAT(0, n)->part.get(), nullptr) << n;
  EXPECT_EQ(DFene_GetOBJCMAT(1, 0)->part.get(), nullptr);
  EXPECT_EQ(DFene_GetOBJCMAT(0, 24), nullptr);
  EXPECT_EQ(DFene_GetOBJCMAT(-1, 0), nullptr);
  EXPECT_EQ(DFene_GetOBJCMAT(EnemyNum, 0), nullptr);
  EXPECT_EQ(DFene_GetEnemy(-1), nullptr);
  EXPECT_EQ(DFene_GetEnemy(EnemyNum), nullptr);
  EXPECT_EQ(DFene_GetEnemy(1), &Enemy[1]);
}

TEST_F(Enemies, ReturnMarkerIsTheNearestOfKindTwo) {
  stage({{1400, bytes(enemyfix::type_file(type_data(0, 0)))}}, 2);
  auto* mk = reinterpret_cast<StageMarkerSt*>(array() + STG_MARKERS);
  // Enemy 0 at (0, -20, 0): markers 4 and 6 are equally near, 2 is nearer but of kind 3.
  mk[2].kind = 3;
  mk[4].kind = mk[6].kind = mk[9].kind = MARKER_KIND_DUMMY;
  // Markers 4 and 6 are both 5 away from enemy 0, and on a tie the lower index is kept.
  mk[4].pos[0] = 5, mk[4].pos[1] = -20;
  mk[6].pos[0] = -5, mk[6].pos[1] = -20;
  mk[9].pos[0] = 50, mk[9].pos[1] = -20;
  mk[2].pos[1] = -20;
  // At x = 45 the second enemy is 5 from marker 9 and 40 from marker 4, so the choice depends on
  // the enemy's own place.
  g_place[1].pos[0] = 45.0f;
  LogCapture quiet;
  set_up(2);
  EXPECT_EQ(Enemy[0].return_marker, 4);
  EXPECT_EQ(Enemy[1].return_marker, 9);
  // Without a marker of kind 2: none.
  mk[4].kind = mk[6].kind = mk[9].kind = 0;
  // Setting up again on the same stage searches the changed markers. The result 255 stands for no
  // marker.
  set_up(2);
  EXPECT_EQ(Enemy[0].return_marker, 255);
}

// Procedures the fight-loop tests install.
std::vector<std::string> g_calls;
void note(const char* what, const EnemySt* e) { g_calls.push_back(std::string(what) + std::to_string(e->index)); }
void proc_a(EnemySt* e, StModel*) { note("a", e); }
// Replaces its own procedure while it runs, which lets a test see how the loop counts the frame of
// a change.
void proc_switch(EnemySt* e, StModel*) {
  note("s", e);
  DFene_SetFunc(e, proc_a);
}
// Writes a floor value other than FLT_MAX, so a test can tell a step that ran from the loop's
// reset.
void falling_step(EnemySt* e, StModel* m) {
  note("f", e);
  m->floor_height = 3.0f;
}
// Animation and matrix steps receive only the model, so the number comes from its position in
// g_chr.
void anim_step(StModel* m) { g_calls.push_back("n" + std::to_string(m - g_chr)); }
void matrix_step(StModel* m) { g_calls.push_back("m" + std::to_string(m - g_chr)); }

// Four enemies built from one type file, so they share a single type record and a write through
// one enemy's data changes it for all. The set-up installs its own steps, so the recording ones go
// in afterwards and the call list is emptied last.
class FightLoop : public Enemies {
 protected:
  void SetUp() override {
    Enemies::SetUp();
    stage({{1400, bytes(enemyfix::type_file(type_data(0, 0)))}}, 4);
    LogCapture quiet;
    set_up(4);
    for (int i = 0; i < 4; ++i) {
      EnemySt& e = Enemy[i];
      e.proc = proc_a;
      e.falling = falling_step;
      e.anim = anim_step;
      e.matrix = matrix_step;
    }
    g_calls.clear();
  }
  static std::vector<int> listed() {
    std::vector<int> v;
    for (int i = 0; i < CurFrameEnemyNum; ++i) v.push_back(CurFrameEnemy[i]->index);
    return v;
  }
};

TEST_F(FightLoop, HaltByteStopsTheLoopAndOnlyHaltOneTheMatrices) {
  DF_FIGHT_FightProc();
  EXPECT_EQ(listed(), (std::vector<int>{0, 1, 2, 3}));
  // An enemy finishes its procedure, fall and animation, in that order, before the next one
  // starts.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a0", "f0", "n0", "a1", "f1", "n1", "a2", "f2", "n2", "a3", "f3", "n3"}));
  g_calls.clear();
  ENE_mis_reload = 2;
  s_sortie.ctrl.halt = 2;
  DF_FIGHT_FightProc();
  EXPECT_EQ(CurFrameEnemyNum, 0);
  EXPECT_EQ(ENE_mis_reload, 1);  // the reload counter still runs
  EXPECT_TRUE(g_calls.empty());
  s_sortie.ctrl.halt = 0;
  // The halted frame left the enemy list empty, so a normal frame fills it again before the matrix
  // pass is tried under halt 2.
  DF_FIGHT_FightProc();
  s_sortie.ctrl.halt = 2;
  g_calls.clear();
  DF_FIGHT_UpdateAllEnemyMatrix();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"m0", "m1", "m2", "m3"}));
  s_sortie.ctrl.halt = 1;
  g_calls.clear();
  DF_FIGHT_UpdateAllEnemyMatrix();
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(FightLoop, FrozenDisabledHiddenParentAndDead) {
  Enemy[0].life = ENE_LIFE_FROZEN;
  Enemy[1].enabled = 0;
  Enemy[3].life = ENE_LIFE_DEAD;
  DF_FIGHT_FightProc();
  // A frozen enemy stays in the frame's list although none of its steps run. A disabled or dead
  // one is not listed.
  EXPECT_EQ(listed(), (std::vector<int>{0, 2}));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a2", "f2", "n2"}));
  EXPECT_EQ(g_chr[3].floor_height, FLT_MAX);  // reset even for the dead
  // A hidden collision parent: sounds stopped, skipped unless dying or flag byte 3 bit 1.
  floor_->disp_flags |= 0x4;
  Enemy[0].life = 0;
  Enemy[1].enabled = 1;
  Enemy[1].life = ENE_LIFE_DYING;
  Enemy[1].dying_timer = 100;  // still dying after this frame
  g_chr[2].disp_flags |= 0x200;
  g_calls.clear();
  // Enemy i gets a voice in slot i, so the three enemies together use each slot once. The count
  // must rise by exactly 3, which includes the two enemies that go on running.
  for (int i = 0; i < 3; ++i) Enemy[i].voice[i] = uint8_t(10 + i);
  const int stops = DF_SND2_CallCounts().stop;
  DF_FIGHT_FightProc();
  EXPECT_EQ(listed(), (std::vector<int>{1, 2}));
  EXPECT_EQ(g_chr[0].active, 0);
  EXPECT_EQ(DF_SND2_CallCounts().stop, stops + 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Enemy[i].voice[i], ENE_VOICE_NONE) << i;
  // An enemy that is dead after its frame is hidden.
  floor_->disp_flags = 0;
  // The plus sign turns the lambda into a plain function pointer before it is assigned.
  Enemy[2].proc = +[](EnemySt* e, StModel*) { e->life |= ENE_LIFE_DEAD; };
  DF_FIGHT_FightProc();
  EXPECT_EQ(g_chr[2].disp_flags & 0x7, 0x7);
  EXPECT_EQ(g_chr[0].active, 1);
}

TEST_F(FightLoop, ProcFramesCountOnlyWhileTheProcStays) {
  EnemySt& e = Enemy[0];
  e.proc = proc_switch;
  // Any count other than 0 will do: it shows that the change of procedure resets the counter.
  e.proc_frames = 5;
  DF_FIGHT_FightProc();
  EXPECT_EQ(e.proc.get(), &proc_a);
  EXPECT_EQ(e.proc_frames, 0);  // changed this frame: not counted
  DF_FIGHT_FightProc();
  EXPECT_EQ(e.proc_frames, 1);
  // Setting the procedure already in place answers 0 and leaves the counter alone, so a repeated
  // call does not restart a state.
  EXPECT_EQ(DFene_SetFunc(&e, proc_a), 0);
  EXPECT_EQ(e.proc_frames, 1);
  // The counter stops at its maximum. Wrapping to 0 would make a procedure that starts its motion
  // at frame 0 start it again.
  e.proc_frames = ENE_PROC_FRAMES_MAX;
  DF_FIGHT_FightProc();
  EXPECT_EQ(e.proc_frames, ENE_PROC_FRAMES_MAX);
  // Not running: no proc and no animation, but it still falls; no falling step resets the floor.
  g_calls.clear();
  e.ctrl &= uint8_t(~ENE_CTRL_RUN);
  Enemy[1].falling = nullptr;
  // A one-time request: the loop clears the model's hidden bit and then the request itself.
  Enemy[1].ctrl |= ENE_CTRL_SHOW;
  g_chr[1].disp_flags |= 0x4;
  DF_FIGHT_FightProc();
  // Enemy 0 shows only its fall, without procedure or animation, and enemy 1 its procedure and
  // animation without a fall.
  EXPECT_EQ(std::vector<std::string>(g_calls.begin(), g_calls.begin() + 3), (std::vector<std::string>{"f0", "a1", "n1"}));
  EXPECT_EQ(g_chr[1].floor_height, FLT_MAX);
  EXPECT_EQ(g_chr[1].disp_flags & 0x4, 0);
  EXPECT_EQ(Enemy[1].ctrl & ENE_CTRL_SHOW, 0);
}

TEST_F(Enemies, SetUpPutsEveryPartWhereTheMotionChangesReachIt) {
  stage({{1403, bytes(enemyfix::type_file(type_data(7, 9)))}, {1709, bytes(enemyfix::logic_file(EnemyLogicSt{}))}}, 1);
  chr_byte(&g_place[0], ARRAY_CHR_DATA_ID) = 3;
  animfix::Motions motions;
  ASSERT_TRUE(motions.give(&g_chr[0], {animfix::scripted_end(6, 2), animfix::scripted_end(8, 2)}));
  ASSERT_EQ(g_chr[0].obj_num, 2);
  // The stage's loader leaves a character's parts in no animation group.
  for (int i = 0; i < 2; ++i) g_chr[0].objects.get()[i].group_bits = 0;
  set_up(1);
  // The set-up plays motion 0; a state's motion change (group 0) then reaches every part.
  Anim_ChangeAnim(&g_chr[0], 1, 0, 1);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(g_chr[0].objects.get()[i].motion, 1) << i;
}

// A scripted enemy: it plays motion 0 to its end, then walks by motion 1's root motion.
void proc_walk(EnemySt* e, StModel* m) {
  // The counter is 0 only on the first call, because a change resets it and the changing frame is
  // not counted. The motion is therefore started once.
  if (e->proc_frames == 0) Anim_SetAnim(m, 1, 1);
  float v[4];
  Anim_GetMoveVector(m, v);
  for (int k = 0; k < 3; ++k) m->pos[k] += v[k];
}
void proc_play(EnemySt* e, StModel* m) {
  // The end is asked for only on later frames, so the frame that starts the motion cannot switch
  // at once.
  if (e->proc_frames == 0) Anim_SetAnim(m, 0, 0);
  else if (Anim_IsEnd(m)) DFene_SetFunc(e, proc_walk);
}

TEST_F(FightLoop, AScriptedMotionEndSwitchesTheProcAndItsRootMotionMovesTheModel) {
  animfix::Motions motions;
  const float step[3] = {0.5f, 0, -0.25f};
  ASSERT_TRUE(motions.give(&g_chr[0], {animfix::scripted_end(6), animfix::root_motion(10, step)}));
  EnemySt& e = Enemy[0];
  e.proc = proc_play;
  e.proc_frames = 0;
  e.anim = Anim_Update;
  const float x0 = g_chr[0].pos[0], z0 = g_chr[0].pos[2];
  // Frames 1-6 play the six frames; frame 7's proc finds the end and switches.
  for (int f = 1; f <= 6; ++f) {
    DF_FIGHT_FightProc();
    ASSERT_EQ(e.proc.get(), &proc_play) << f;
    EXPECT_EQ(g_chr[0].objects.get()[0].frame, f);
  }
  DF_FIGHT_FightProc();
  EXPECT_EQ(e.proc.get(), &proc_walk);
  // Frame 7 only installs the walk, which first runs in the next frame.
  EXPECT_EQ(e.proc_frames, 0);
  // Four frames of walking, one step each.
  for (int f = 0; f < 4; ++f) DF_FIGHT_FightProc();
  EXPECT_EQ(e.proc_frames, 4);
  EXPECT_NEAR(g_chr[0].pos[0], x0 + 4 * step[0], 1e-4);
  EXPECT_NEAR(g_chr[0].pos[2], z0 + 4 * step[2], 1e-4);
  // Stopped: neither the walk nor the animation goes on.
  e.ctrl &= uint8_t(~ENE_CTRL_RUN);
  const uint16_t frame = g_chr[0].objects.get()[0].frame;
  for (int f = 0; f < 3; ++f) DF_FIGHT_FightProc();
  EXPECT_EQ(g_chr[0].objects.get()[0].frame, frame);
  EXPECT_NEAR(g_chr[0].pos[0], x0 + 4 * step[0], 1e-4);
}

TEST_F(FightLoop, FallLimitSweepEvery600Frames) {
  const float limit = 100.0f;
  std::memcpy(array() + STG_ENEMY_FALL_LIMIT, &limit, 4);
  // Bit 0 of the team takes this enemy out of the targets, which leaves three targets and one
  // other.
  g_chr[1].team |= 1;  // not a mission target
  EINFO_SetEnemyCountToSINFO();
  const int32_t targets = Info_GetData(INFO_MISSION, 7, 0, 0);
  EXPECT_EQ(targets, 3);
  EXPECT_EQ(Info_GetData(INFO_MISSION, 6, 0, 0), 1);
  struct Case {
    int frame;
    bool sweeps;
  } cases[] = {{0, true}, {599, false}, {600, true}, {1200, true}};
  int lost = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    // Lives and heights are restored for each case, so the same enemies can be lost again. Height
    // 150 is below the limit of 100, since height grows downwards.
    for (int i = 0; i < 4; ++i) Enemy[i].life = 0, g_chr[i].disp_flags = 0, g_chr[i].pos[1] = 150.0f;
    g_chr[3].pos[1] = 50.0f;     // above the limit
    g_chr[2].disp_flags = 0x4;   // hidden: kept
    // The sweep must also reach an enemy that has no procedure.
    Enemy[0].proc = nullptr;
    FRAME = c.frame;
    const int32_t before = Info_GetData(INFO_MISSION, 7, 0, 0);
    DF_FIGHT_FightProc();
    EXPECT_EQ((Enemy[0].life & ENE_LIFE_DEAD) != 0, c.sweeps);
    EXPECT_EQ((Enemy[1].life & ENE_LIFE_DEAD) != 0, c.sweeps);
    EXPECT_EQ(Enemy[2].life & ENE_LIFE_DEAD, 0);
    EXPECT_EQ(Enemy[3].life & ENE_LIFE_DEAD, 0);
    if (c.sweeps) {
      EXPECT_EQ(g_chr[0].disp_flags & 0x7, 0x7);
    }
    // Only enemy 0 is a mission target of the two lost.
    EXPECT_EQ(before - Info_GetData(INFO_MISSION, 7, 0, 0), c.sweeps ? 1 : 0);
    lost += c.sweeps;
  }
  // Three of the four frames sweep and each takes enemy 0, so the count falls from 3 to 0.
  EXPECT_EQ(targets - Info_GetData(INFO_MISSION, 7, 0, 0), lost);
}

TEST_F(FightLoop, TheLoopWalksTheSmallerOfTheStageCountAndTheRecords) {
  // The smaller bound wins: 2 of 4 records here, and all 4 records when the stage claims 200.
  StgInfo.nChr = 2;
  DF_FIGHT_FightProc();
  EXPECT_EQ(listed(), (std::vector<int>{0, 1}));
  StgInfo.nChr = 200;
  DF_FIGHT_FightProc();
  EXPECT_EQ(listed(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(FightLoop, ThinkSwitchGroupCountersAndTheReload) {
  Enemy_AllEnemyThinkOnOff(2);  // bit 0 clear: off
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Enemy[i].ctrl & ENE_CTRL_THINK, 0);
  Enemy_AllEnemyThinkOnOff(1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Enemy[i].ctrl & ENE_CTRL_THINK, ENE_CTRL_THINK);
  chr_byte(&g_place[0], ARRAY_CHR_GROUP) = 5;
  chr_byte(&g_place[1], ARRAY_CHR_GROUP) = 32;
  // Two more losses would make 256, but the counter stops at 255.
  EneGrpDestroyCnt[5] = 254;
  DF_EINFO_GrpDestroyCnt(&Enemy[0]);
  DF_EINFO_GrpDestroyCnt(&Enemy[0]);
  DF_EINFO_GrpDestroyCnt(&Enemy[1]);
  EXPECT_EQ(EneGrpDestroyCnt[5], 255);
  DF_EINFO_Init();
  EXPECT_EQ(EneGrpDestroyCnt[5], 0);
  ENE_mis_reload = 0;
  // A counter at 0 stays there and does not go negative.
  DFene_DecMisReload();
  EXPECT_EQ(ENE_mis_reload, 0);
}

TEST_F(FightLoop, ATypeWithoutEntriesIsListedAndFallsWithoutAProc) {
  for (int i = 0; i < 4; ++i) {
    // With type 0 the table gives a null procedure, which the loop has to skip while the real
    // falling step still runs.
    Enemy[i].proc = DF_ProcTab[Enemy[i].type].init;
    Enemy[i].falling = DFene_Falling;
  }
  ASSERT_EQ(Enemy[0].proc.get(), nullptr);
  DF_FIGHT_FightProc();
  EXPECT_EQ(listed(), (std::vector<int>{0, 1, 2, 3}));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(g_chr[i].floor_height, 0.0f, 1e-4f) << i;  // each fell over the floor
  EXPECT_EQ(g_calls, (std::vector<std::string>{"n0", "n1", "n2", "n3"}));
}

TEST_F(FightLoop, ThinkStepFollowsTheLogicStateThinkKind) {
  alignas(16) static EnemyLogicSt logic;
  logic = EnemyLogicSt{};
  EnemySt& e = Enemy[0];
  e.logic = &logic;
  e.logic_state = 1;
  e.think_flags = 0xFFFF;
  e.op_scratch[0] = e.op_scratch[1] = 9;
  // The three low bits of the mode, 0xFD & 7 = 5, go into bits 1 to 3 of the flags. 0xFFFF becomes
  // 0xFFF1 and then 0xFFFB, with the other bits kept.
  logic.state[1].mode = 0xFD;
  struct Case {
    uint8_t kind;
    EnemyProcFn* want;  // null: an unported step
  } cases[] = {{1, e001_think}, {127, EneSq_Think}, {0, e120_think}, {93, e120_think}, {5, nullptr}, {15, nullptr},
               {35, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    logic.state[1].think = c.kind;
    ene_set_think(&e);
    ASSERT_NE(e.think.get(), nullptr);
    if (c.want) {
      EXPECT_EQ(e.think.get(), c.want);
    } else {
      // These steps have no name to compare with here, so the check is that they are not mistaken
      // for e120_think, which kinds 0 and 93 select.
      EXPECT_NE(e.think.get(), &e120_think);
    }
    EXPECT_EQ(e.think_flags, (0xFFFF & ~0xE) | (5 << 1));
    EXPECT_EQ(e.op_scratch[0] | e.op_scratch[1], 0);
  }
}

// Landed readers on real records.
TEST_F(FightLoop, NpcSwitchesAndTheCharacterSwitch) {
  Enemy[1].life = ENE_LIFE_DYING;
  StgInfo.chrNum = 0;
  // Starting from 0, the bits found afterwards are those the switch itself set.
  for (int i = 0; i < 2; ++i) Enemy[i].ctrl = 0;
  DF_EVT_SetNPCFlag(0, 0, 0, 0);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Enemy[i].ctrl, ENE_CTRL_SHOW);
    EXPECT_EQ(Enemy[i].enabled, 0);
    EXPECT_EQ(g_chr[i].disp_flags & (MODEL_DISP_NO_HIT | MODEL_DISP_HIDDEN), MODEL_DISP_NO_HIT | MODEL_DISP_HIDDEN);
  }
  DF_EVT_SetNPCFlag(1, 1, 1, 1);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Enemy[i].ctrl, ENE_CTRL_THINK | ENE_CTRL_RUN);
    EXPECT_EQ(Enemy[i].enabled, 1);
  }
  EXPECT_EQ(Enemy[1].life, ENE_LIFE_DYING);  // the dying one stays dying
  // The character switch hides with bits 0 and 2 for types with flag 14, else bits 0 and 1.
  Enemy[0].data->flags = EDATA_F_FLAG_BYTE2;
  Enemy[3].life = ENE_LIFE_DEAD;
  for (int i = 0; i < 4; ++i) g_chr[i].disp_flags = 0x7, Enemy[i].ctrl = 0;
  // The switch takes the number of characters from the stage array, so this has to match the four
  // set up.
  Array[STAGE_ARRAY_CHR] = 4;
  EVMNG_AllChrOnOff(1);
  // Switching on clears bits 0 and 2, so 7 becomes 2. Switching off afterwards gives 3 and not 7,
  // since bit 2 is not set again for this type.
  EXPECT_EQ(g_chr[0].disp_flags, 0x2);  // all four share the type record
  EXPECT_EQ(g_chr[3].disp_flags, 0x7);  // the dead one is left alone
  EXPECT_EQ(Enemy[0].ctrl, ENE_CTRL_SHOW | ENE_CTRL_RUN | ENE_CTRL_THINK);
  EVMNG_AllChrOnOff(0);
  EXPECT_EQ(g_chr[1].disp_flags, 0x3);
  EXPECT_EQ(Enemy[1].ctrl, 0);
}

TEST_F(FightLoop, StatisticKindsReadTheRecord) {
  Enemy[2].hp = 77;
  Enemy[2].data->armour = 500;
  EXPECT_EQ(Info_GetData(INFO_ENEMY, 0, 2, 0), 500);
  EXPECT_EQ(Info_GetData(INFO_ENEMY, 1, 2, 0), 77);
  // The area is reported only once the enemy is dying; until then the answer is -1.
  EXPECT_EQ(Info_GetData(INFO_ENEMY, 4, 2, 0), -1);
  Enemy[2].life = ENE_LIFE_DYING;
  g_chr[2].area = 6;
  EXPECT_EQ(Info_GetData(INFO_ENEMY, 4, 2, 0), 6);
}

TEST_F(Enemies, NoEnemiesLeaveThePoolEmpty) {
  stage({}, 0);
  ENEMY_New(0);
  EXPECT_EQ(Enemy.get(), nullptr);
  EXPECT_EQ(ene_vtx.get(), nullptr);
  ENEMY_AllEnemyInit(0, Enemy, g_chr);
  EXPECT_EQ(EnemyNum, 0);
  // A sweep is due on this frame, so the loop also has to get through it with a null pool.
  FRAME = 600;
  DF_FIGHT_FightProc();
  DF_FIGHT_UpdateAllEnemyMatrix();
  EXPECT_EQ(CurFrameEnemyNum, 0);
}

using EnemyTypesDeathTest = ::testing::TestWithParam<int>;

// The procedure runs in a child process, so its exit does not end the test program. The check for
// null comes first because calling a null entry would not end with code 70.
TEST_P(EnemyTypesDeathTest, UnportedTypeProceduresStopTheProgram) {
  const int type = GetParam();
  alignas(16) static EnemySt e;
  alignas(16) static StModel m;
  ASSERT_NE(DF_ProcTab[type].init, nullptr);
  EXPECT_EXIT(DF_ProcTab[type].init(&e, &m), ::testing::ExitedWithCode(70), "");
}
INSTANTIATE_TEST_SUITE_P(Types, EnemyTypesDeathTest,
                         ::testing::Values(3, 5, 9, 11, 13, 14, 15, 16, 17, 18, 19, 21, 23, 30, 35, 39, 40, 43, 50, 51,
                                           65, 66, 67, 68, 71, 72, 73, 74, 75, 80, 81, 82, 83, 84, 85, 86, 92, 95, 99,
                                           101, 121, 125, 126));

TEST(EnemyProcTab, DyingEntriesAndEmptyTypes) {
  for (int t : {5, 9, 13, 14, 15, 16, 17, 21, 35, 71, 101, 121, 4}) EXPECT_NE(DF_ProcTab[t].dying, nullptr) << t;
  for (int t : {0, 2, 6, 52, 94, 127}) {
    EXPECT_EQ(DF_ProcTab[t].init, nullptr) << t;
    EXPECT_EQ(DF_ProcTab[t].dying, nullptr) << t;
  }
  // Types 14 and 21 use the dying procedure of type 13, so a change to it affects all three.
  EXPECT_EQ(DF_ProcTab[14].dying, DF_ProcTab[13].dying);
  EXPECT_EQ(DF_ProcTab[21].dying, DF_ProcTab[13].dying);
  EXPECT_EQ(DF_ProcTab[1].init, &Ene001_Initial);
  EXPECT_EQ(DF_ProcTab[93].init, &Ene093_Initial);
}

}  // namespace
