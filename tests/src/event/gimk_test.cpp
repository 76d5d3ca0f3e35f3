// Gimmicks on a small hand-made stage: records and init table, the node pool and its passes,
// messages and the pad event, the shared helpers, and the kinds of motion, texture, effect and
// animation.
#include "src/event/gimk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "lib/vu0/vu0.h"
#include "src/gfx/anim.h"
#include "src/gfx/mdlfile.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/main/memm.h"
#include "src/rk/rkloader.h"
#include "src/main/gamedata.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/sound/sndse.h"
#include "src/stage/destobj.h"
#include "src/stage/stage.h"
#include "src/stage/stginfo.h"
#include "src/sfx/magic.h"
#include "src/stat/msgwnd.h"
#include "tests/support/magic_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/model_blocks.h"
#include "tests/support/spell_rig.h"
#include "tests/support/stage_models.h"

namespace {

constexpr int N = 8;
constexpr float DEG = 0.017453292f;
alignas(16) StModel g_map[N];
alignas(16) ArraySt g_ent[N];
alignas(16) StageRecSt g_body[N];
alignas(16) uint8_t g_buf[N * 64 + GIMK_POOL_BYTES + 32];
alignas(16) ObjectSt g_obj[8];
alignas(16) float g_mtx[8][4][4];

template <typename T>
void put(ArraySt& e, int offset, T v) {
  std::memcpy(reinterpret_cast<uint8_t*>(&e) + offset, &v, sizeof v);
}

void translation(float m[4][4], float x, float y, float z) {
  sceVu0UnitMatrix(m);
  m[3][0] = x;
  m[3][1] = y;
  m[3][2] = z;
}

std::vector<int> g_ran;  // procedures run, by their tag
void run1(GimkSt*) { g_ran.push_back(1); }
void run2(GimkSt*) { g_ran.push_back(2); }
void run3(GimkSt*) { g_ran.push_back(3); }
void run4(GimkSt*) { g_ran.push_back(4); }

int free_nodes() {
  int n = 0;
  for (GimkExecSt* e = s_pGimkEmptyListFirst; e; e = e->next) ++n;
  return n;
}

class Gimmicks : public ::testing::Test {
 protected:
  void SetUp() override {
    MsgWnd_Reset();
    magicfix::pool_begin();
    made_.clear();
    waiting_.clear();
    DF_SND2_Reset();
    std::memset(static_cast<void*>(g_map), 0, sizeof g_map);
    std::memset(static_cast<void*>(g_ent), 0, sizeof g_ent);
    std::memset(static_cast<void*>(g_body), 0, sizeof g_body);
    std::memset(static_cast<void*>(g_obj), 0, sizeof g_obj);
    for (int i = 0; i < 8; ++i) {
      translation(g_mtx[i], 0, 0, 0);
      g_obj[i].mtx = &g_mtx[i];
    }
    stagefix::install_map_models(g_map, g_ent, g_body, N);
    FRAME = 0;
    g_ran.clear();
    g_rk[0].action = 0;
    g_rk[0].air = 0;
    s_sortie = StSortie{};
    g_sortie.ctrl = &s_sortie.ctrl;
    std::memset(g_gamedata, 0, sizeof g_gamedata);
  }
  void TearDown() override {
    DF_GIMK_Alloc(nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0);
    Map = nullptr;
    STAGE_ModelNum[MODEL_KIND_MAP] = 0;
    g_sortie.ctrl = nullptr;
    FRAME = 0;
  }
  // The map models 0..n-1 as the stage's gimmicks, records made and initialised.
  void start(int n, uint8_t* buffer = g_buf) {
    DF_GIMK_Alloc(buffer, g_ent, g_map, n, nullptr, nullptr, 0, nullptr, nullptr, 0);
    InitAllGimk();
  }
  GimkSt* gimmick_of(int model) { return static_cast<GimkSt*>(g_map[model].msg_ctx.get()); }
  // Sortie frames: the gimmicks, then the effect pool; the effects requested each frame are noted.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      ExecGimk();
      // An emitter made in frame 0 waits for frame 1: it is noted once.
      for (const _magic2_dup_st* e : magicfix::emitters())
        if (e->counter == 0 && std::find(waiting_.begin(), waiting_.end(), e) == waiting_.end())
          made_.push_back({e->def.get(), FRAME});
      DF_MAGIC2_Proc();
      waiting_.clear();
      for (const _magic2_dup_st* e : magicfix::emitters())
        if (e->counter == 0) waiting_.push_back(e);
      ++FRAME;
    }
  }
  struct Made {
    const void* def;
    int frame;
  };
  std::vector<Made> made_;
  std::vector<const _magic2_dup_st*> waiting_;
  // Effect requests of record `number` noted by frames().
  int made(int number) {
    int n = 0;
    for (const Made& m : made_) n += m.def == &magicfix::def(number);
    return n;
  }
  // Live particles of record `number`.
  static int alive(int number) {
    int n = 0;
    for (const _magic2_st* p : magicfix::live()) n += p->def.get() == &magicfix::def(number);
    return n;
  }
};

// ---- records, pool and passes ----

TEST_F(Gimmicks, RecordsOnlyForTypesThatGetOne) {
  struct Case {
    uint16_t type;
    int record;
  };
  for (const Case c : {Case{0, 0}, Case{80, 0}, Case{96, 0}, Case{97, 0}, Case{98, 0}, Case{112, 0}, Case{115, 0},
                       Case{2, 1}, Case{3, 1}, Case{99, 1}, Case{200, 1}, Case{0x150, 0}, Case{0x102, 1}}) {
    g_ent[0].gimmick = c.type;
    EXPECT_EQ(GetGimkCount(g_ent, 1), c.record) << c.type;
  }
  EXPECT_EQ(GetGimkCount(nullptr, 4), 0);
}

TEST_F(Gimmicks, StageWithoutGimmicksLeavesNoRecords) {
  start(N);
  EXPECT_EQ(s_pGimk, nullptr);
  EXPECT_EQ(s_GimkNum, 0);
  ExecGimk();
  EXPECT_EQ(g_map[0].msg_func.get(), nullptr);
  // A null buffer clears whatever an earlier stage left.
  g_ent[1].gimmick = 3;
  start(N);
  EXPECT_EQ(s_GimkNum, 1);
  EXPECT_EQ(DF_GIMK_Alloc(nullptr, g_ent, g_map, N, nullptr, nullptr, 0, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(s_pGimk, nullptr);
  EXPECT_EQ(s_GimkNum, 0);
  EXPECT_EQ(s_pGimkExecListFirst, nullptr);
}

TEST_F(Gimmicks, RecordsFollowTheArraysAndThePoolFollowsTheRecords) {
  alignas(16) static StModel obj[2], dobj[2];
  alignas(16) static ArraySt oent[2], dent[2];
  g_ent[0].gimmick = 3;
  g_ent[1].gimmick = 80;
  oent[1].gimmick = 3;
  dent[0].gimmick = 3;
  void* end = DF_GIMK_Alloc(g_buf, g_ent, g_map, 2, oent, obj, 2, dent, dobj, 2);
  ASSERT_EQ(s_GimkNum, 3);
  EXPECT_EQ(s_pGimk[0].model.get(), &g_map[0]);
  EXPECT_EQ(s_pGimk[1].model.get(), &obj[1]);
  EXPECT_EQ(s_pGimk[2].model.get(), &dobj[0]);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(s_pGimkExecListFirst), g_buf + 3 * 64);
  EXPECT_EQ(end, g_buf + 3 * 64 + GIMK_POOL_BYTES);
}

TEST_F(Gimmicks, InitialisedRecordsAndOddTypes) {
  const uint16_t types[] = {3, 80, 200, 2, 0x102};
  for (int i = 0; i < 5; ++i) g_ent[i].gimmick = types[i];
  LogCapture log;
  start(5);
  ASSERT_EQ(s_GimkNum, 4);
  EXPECT_EQ(log.starting("gimk: "),
            (std::vector<std::string>{"gimk: 1 gimmicks of types beyond the init table stay idle"}));
  const uint8_t want[] = {3, 200, 2, 2};
  for (int i = 0; i < 4; ++i) {
    const GimkSt& g = s_pGimk[i];
    EXPECT_EQ(g.type, want[i]);
    EXPECT_EQ(g.state, GIMK_RUN);
    EXPECT_EQ(g.model->msg_func.get(), &__gimk_ReceiveMsg);
    EXPECT_EQ(g.model->msg_ctx.get(), &g);
  }
  EXPECT_EQ(s_pGimk[0].free, 48);  // odd type: no block, no node
  EXPECT_EQ(s_pGimk[1].free, 48);  // beyond the table
  EXPECT_EQ(s_pGimk[2].free, 0);   // the turning block takes the whole area
  // Type 80 has no record but offers a pad event.
  EXPECT_EQ(g_map[1].msg_func.get(), nullptr);
  EXPECT_EQ(Gfunc_IsEventBtnExec(&g_map[1]), 1);
  EXPECT_EQ(free_nodes(), 255 - 2);
}

TEST_F(Gimmicks, PoolHandsOut254Nodes) {
  g_ent[0].gimmick = 3;
  start(1);
  GimkSt* g = &s_pGimk[0];
  for (int i = 0; i < 254; ++i) ASSERT_NE(gimk_add_exec(g, run1, 0), nullptr) << i;
  EXPECT_EQ(gimk_add_exec(g, run1, 0), nullptr);
  ExecGimk();
  EXPECT_EQ(g_ran.size(), 254u);
  EXPECT_EQ(s_pGimkExecListLast->index, 254);
}

TEST_F(Gimmicks, ReleaseInMidListKeepsTheWalkGoing) {
  g_ent[0].gimmick = 3;
  start(1);
  GimkSt* g = &s_pGimk[0];
  gimk_add_exec(g, run1, 0);
  GimkExecSt* mid = gimk_add_exec(g, run2, GIMK_EXEC_RELEASE);
  gimk_add_exec(g, run3, 0);
  GimkExecSt* tail = gimk_add_exec(g, run4, GIMK_EXEC_RELEASE);
  ExecGimk();
  EXPECT_EQ(g_ran, (std::vector<int>{1, 3}));
  EXPECT_EQ(mid->gimmick.get(), nullptr);
  EXPECT_EQ(tail->gimmick.get(), nullptr);
  EXPECT_EQ(s_pGimkEmptyListLast, tail);
  // The tail moved back: a new node follows the last one still running.
  gimk_add_exec(g, run2, 0);
  g_ran.clear();
  ExecGimk();
  EXPECT_EQ(g_ran, (std::vector<int>{1, 3, 2}));
}

TEST_F(Gimmicks, LatePassRunsAfterEveryEarlyNode) {
  g_ent[0].gimmick = 3;
  start(1);
  GimkSt* g = &s_pGimk[0];
  gimk_add_exec(g, run1, GIMK_EXEC_LATE);
  gimk_add_exec(g, run2, 0);
  gimk_add_exec(g, run3, 0);
  ExecGimk();
  EXPECT_EQ(g_ran, (std::vector<int>{2, 3, 1}));
}

TEST_F(Gimmicks, PausedKeepsItsNodesAndEndedReleasesThem) {
  g_ent[0].gimmick = 3;
  g_ent[1].gimmick = 3;
  start(2);
  GimkSt* a = &s_pGimk[0];
  GimkSt* b = &s_pGimk[1];
  gimk_add_exec(a, run1, 0);
  gimk_add_exec(a, run2, GIMK_EXEC_LATE);
  gimk_add_exec(b, run3, 0);
  const int held = free_nodes();
  __gimk_ReceiveMsg(a, 4, nullptr, nullptr);
  EXPECT_EQ(a->state, GIMK_PAUSE);
  ExecGimk();
  EXPECT_EQ(g_ran, (std::vector<int>{3}));
  EXPECT_EQ(free_nodes(), held);
  __gimk_ReceiveMsg(a, 3, nullptr, nullptr);
  g_ran.clear();
  ExecGimk();
  EXPECT_EQ(g_ran, (std::vector<int>{1, 3, 2}));
  __gimk_ReceiveMsg(a, 5, nullptr, nullptr);
  EXPECT_EQ(a->state, GIMK_END);
  __gimk_ReceiveMsg(a, 3, nullptr, nullptr);  // an ended gimmick takes no more messages
  EXPECT_EQ(a->state, GIMK_END);
  g_ran.clear();
  ExecGimk();
  EXPECT_EQ(g_ran, (std::vector<int>{3}));
  EXPECT_EQ(free_nodes(), held + 2);
}

TEST_F(Gimmicks, MisalignedPoolLeavesTheKindsWithoutNodes) {
  g_ent[0].gimmick = 2;  // turning, 1 degree a frame about y
  put(g_ent[0], 0x64, 1.0f);
  EXPECT_EQ(DF_GIMK_Alloc(g_buf + 4, g_ent, g_map, 1, nullptr, nullptr, 0, nullptr, nullptr, 0), nullptr);
  InitAllGimk();
  ASSERT_EQ(s_GimkNum, 1);
  EXPECT_EQ(s_pGimk[0].free, 0);  // the initialiser ran
  EXPECT_EQ(gimk_add_exec(&s_pGimk[0], run1, 0), nullptr);
  frames(3);
  EXPECT_EQ(g_map[0].rot[1], 0.0f);
}

TEST_F(Gimmicks, MessagesByNumber) {
  g_ent[0].gimmick = 16;  // a destructible kind: its record reacts to a mech standing on it
  g_ent[1].gimmick = 3;
  start(2);
  GimkSt* d = gimmick_of(0);
  g_map[0].durability = 100;
  EXPECT_EQ(__gimk_ReceiveMsg(d, 1, &g_map[1], nullptr), 0);
  EXPECT_EQ(g_map[0].durability, 100);  // not without flag bit 1
  d->flags |= GIMK_FLAG_STAND;
  __gimk_ReceiveMsg(d, 1, &g_map[1], nullptr);
  EXPECT_EQ(g_map[0].durability, 0);
  g_map[0].durability = 50;
  g_map[0].disp_flags = GIMK_MDL_BREAKING;  // already breaking: no second blast
  __gimk_ReceiveMsg(d, 1, &g_map[1], nullptr);
  EXPECT_EQ(g_map[0].durability, 50);
  GimkSt* o = gimmick_of(1);
  for (int bad : {6, -1, 255}) __gimk_ReceiveMsg(o, bad, nullptr, nullptr);
  EXPECT_EQ(o->state, GIMK_RUN);
  EXPECT_EQ(__gimk_ReceiveMsg(nullptr, 4, nullptr, nullptr), 0);
  EXPECT_EQ(__gimk_ReceiveMsg(o, 0, nullptr, nullptr), -1);  // no pad event for this type
}

TEST_F(Gimmicks, HiddenPartPickedUpByThePadEvent) {
  g_ent[0].gimmick = 56;
  g_ent[0].rest[0x60 - 0x58] = 0x02;  // flag passed with the award
  g_ent[0].rest[0x61 - 0x58] = 11;    // part kind
  g_ent[0].rest[0x62 - 0x58] = 7;     // part
  g_ent[0].rest[0x64 - 0x58] = 3;     // part number
  g_ent[1].gimmick = 2;
  start(2);
  EXPECT_EQ(ExecGimkEvent(nullptr), -1);
  static GimkSt stray;
  EXPECT_EQ(ExecGimkEvent(&stray), -1);  // a context that is no gimmick record
  EXPECT_EQ(ExecGimkEvent(gimmick_of(1)), -1);
  g_rk[0].action = 18;
  EXPECT_EQ(ExecGimkEvent(gimmick_of(0)), -1);
  g_rk[0].action = 0;
  g_rk[0].air = 1;
  EXPECT_EQ(__gimk_ReceiveMsg(gimmick_of(0), 0, nullptr, nullptr), -1);
  EXPECT_EQ(g_map[0].disp_flags, 0);
  g_rk[0].air = 0;
  EXPECT_EQ(ExecGimkEvent(gimmick_of(0)), 0);
  EXPECT_EQ(g_map[0].disp_flags & 3, 3);
  EXPECT_EQ(s_msgwndSortie.kind, 1) << "the pick-up's operator message";
  EXPECT_EQ(MsgWnd_IsBusy(1), 1);
  EXPECT_EQ(DF_SND2_CallCounts().point, 1);
  const StAwardSlot& a = g_gamedata[0].award[0];
  EXPECT_EQ(a.kind, AWARD_SECRET_PARTS);
  EXPECT_EQ(a.category, 11);
  EXPECT_EQ(a.id, 7);
  EXPECT_EQ(a.detail, 3);
  EXPECT_EQ(a.flags & AWARD_NEEDS_CLEAR, AWARD_NEEDS_CLEAR);
}

// ---- helpers ----

TEST_F(Gimmicks, RandomStartValues) {
  ps2_srand(1234);
  std::vector<int> r;
  for (int i = 0; i < 4; ++i) r.push_back(ps2_rand());
  ps2_srand(1234);
  EXPECT_EQ(gimk_random_start(25), 25);
  EXPECT_EQ(gimk_random_start(0), 0);
  EXPECT_EQ(gimk_random_start(-100), int((int64_t(r[0]) % (100 * 16384)) / 16384));
  EXPECT_EQ(gimk_random_start(-1), 0);
  EXPECT_EQ(gimk_random_start(INT_MIN), 0);
  EXPECT_EQ(ps2_rand(), r[3]);  // each negative value drew once, in order
  for (int i = 0; i < 200; ++i) {
    const int v = gimk_random_start(-7);
    EXPECT_TRUE(v >= 0 && v < 7) << v;
  }
}

TEST_F(Gimmicks, PadEventAndDestroyTypeQuestions) {
  struct Case {
    uint16_t type;
    int button, destroy;
  };
  for (const Case c : {Case{52, 1, 0}, Case{54, 1, 1}, Case{56, 1, 0}, Case{80, 1, 0}, Case{16, 0, 1},
                       Case{22, 0, 1}, Case{24, 0, 1}, Case{96, 0, 1}, Case{97, 0, 0}, Case{115, 0, 1},
                       Case{2, 0, 0}, Case{0, 0, 0}}) {
    g_ent[0].gimmick = c.type;
    EXPECT_EQ(Gfunc_IsEventBtnExec(&g_map[0]), c.button) << c.type;
    EXPECT_EQ(DF_GIMK_IsDestroyModel(&g_map[0]), c.destroy) << c.type;
  }
  g_ent[0].gimmick = 56;
  g_map[0].kind = MODEL_KIND_CHARACTER;
  EXPECT_EQ(Gfunc_IsEventBtnExec(&g_map[0]), 0);
  g_map[0].placement = nullptr;
  EXPECT_EQ(DF_GIMK_IsDestroyModel(&g_map[0]), 0);
}

TEST_F(Gimmicks, DestroyedObjectMemory) {
  g_ent[0].gimmick = 3;
  g_ent[0].destmem = 0x400 | 5;  // object 5; the bits above 10 are not the number
  start(1);
  std::memset(s_tblMapLtR, 0, sizeof s_tblMapLtR);
  s_tblMapLtR[2][0] = 40;
  s_sortie.stage = 40;
  DestObjMem_Init();
  EXPECT_EQ(Gfunc_IsNowDestroyModel(&s_pGimk[0]), 0);
  DestObjMem_MemoryDestObj(3, 5, 1);
  EXPECT_EQ(Gfunc_IsNowDestroyModel(&s_pGimk[0]), 1);
  s_sortie.stage = 41;  // a stage without a logical number
  EXPECT_EQ(Gfunc_IsNowDestroyModel(&s_pGimk[0]), 0);
  DestObjMem_Init();
  std::memset(s_tblMapLtR, 0, sizeof s_tblMapLtR);
}

TEST_F(Gimmicks, YxzAnglesOfARotation) {
  const float cases[][3] = {{0.3f, -1.2f, 2.5f}, {-0.7f, 3.0f, -0.1f}, {1.4f, 0.2f, -3.0f}};
  for (const auto& a : cases) {
    // The Y turn acts first, then X, then Z.
    float m[4][4];
    sceVu0UnitMatrix(m);
    sceVu0RotMatrixY(m, m, a[1]);
    sceVu0RotMatrixX(m, m, a[0]);
    sceVu0RotMatrixZ(m, m, a[2]);
    float out[4];
    DFvu0_Matrix2YXZangN(out, m);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], a[k], 1e-4f) << k;
    EXPECT_EQ(out[3], 1.0f);
  }
}

// ---- kinds ----

TEST_F(Gimmicks, TurningModelWithAndWithoutLimits) {
  g_ent[0].gimmick = 2;  // 2 degrees a frame about y, no limits
  put(g_ent[0], 0x64, 2.0f);
  g_ent[1].gimmick = 2;  // the same between -9 and +9 degrees
  put(g_ent[1], 0x64, 2.0f);
  put<int16_t>(g_ent[1], 0x74, -9);
  put<int16_t>(g_ent[1], 0x76, 9);
  g_ent[2].gimmick = 2;  // starts at frame 5
  put(g_ent[2], 0x64, 2.0f);
  put(g_ent[2], 0x6C, 5);
  start(3);
  std::vector<int> free_run, limited;
  for (int f = 0; f < 16; ++f) {
    frames(1);
    free_run.push_back(int(std::lround(g_map[0].rot[1] / DEG)));
    limited.push_back(int(std::lround(g_map[1].rot[1] / DEG)));
  }
  EXPECT_EQ(free_run, (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32}));
  // The offset from the placement reaches a limit at 10 degrees: the turn reverses that frame.
  EXPECT_EQ(limited, (std::vector<int>{2, 4, 6, 8, 10, 8, 6, 4, 2, 0, -2, -4, -6, -8, -10, -8}));
  EXPECT_NEAR(g_map[2].rot[1], 11 * 2 * DEG, 1e-4f);  // frames 5 to 15
}

TEST_F(Gimmicks, TurningModelOutsideItsLimitsFlipsEveryFrame) {
  g_ent[0].gimmick = 2;
  put(g_ent[0], 0x64, 2.0f);
  put<int16_t>(g_ent[0], 0x74, -9);
  put<int16_t>(g_ent[0], 0x76, 9);
  start(1);
  g_map[0].rot[1] = 20 * DEG;
  std::vector<int> seen;
  for (int f = 0; f < 4; ++f) {
    frames(1);
    seen.push_back(int(std::lround(g_map[0].rot[1] / DEG)));
  }
  EXPECT_EQ(seen, (std::vector<int>{18, 20, 18, 20}));
}

TEST_F(Gimmicks, TextureScrollPeriods) {
  const int32_t periods[][2] = {{4, -4}, {-1, 0}};
  for (int i = 0; i < 2; ++i) {
    g_ent[i].gimmick = 4;
    put(g_ent[i], 0x60, periods[i][0]);
    put(g_ent[i], 0x64, periods[i][1]);
    g_map[i].tex_scroll[1] = 0.3f;
  }
  g_ent[2].gimmick = 10;  // with a turn; the scroll starts at frame 3
  put(g_ent[2], 0x70, 2);
  put(g_ent[2], 0x78, 3);
  start(3);
  std::vector<float> u, v, late;
  for (int f = 0; f < 6; ++f) {
    frames(1);
    u.push_back(g_map[0].tex_scroll[0]);
    v.push_back(g_map[0].tex_scroll[1]);
    EXPECT_EQ(g_map[1].tex_scroll[0], 1.0f);
    EXPECT_EQ(g_map[1].tex_scroll[1], 0.3f);
    late.push_back(g_map[2].tex_scroll[0]);
  }
  EXPECT_EQ(u, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 0, 0.25f}));
  EXPECT_EQ(v, (std::vector<float>{1, 0.75f, 0.5f, 0.25f, 1, 0.75f}));
  EXPECT_EQ(late, (std::vector<float>{0, 0, 0, 0.5f, 0, 0.5f}));
}

TEST_F(Gimmicks, MovingModelJumpsBackOnlyOnItsAxis) {
  const uint8_t axes[] = {1, 0, 4, 2};
  for (int i = 0; i < 4; ++i) {
    g_ent[i].gimmick = 8;
    put(g_ent[i], 0x60, 1.0f);   // x speed
    put(g_ent[i], 0x6C, -5.0f);  // restart x
    put(g_ent[i], 0x78, 3.0f);   // limit
    g_ent[i].rest[0x7C - 0x58] = axes[i];
    g_ent[i].rot[1] = 0.5f;
  }
  start(4);
  g_map[0].rot[1] = 2.0f;  // turned since: the restart takes the placement's turn back
  std::vector<float> x0;
  for (int f = 0; f < 6; ++f) {
    frames(1);
    x0.push_back(g_map[0].pos[0]);
  }
  EXPECT_EQ(x0, (std::vector<float>{1, 2, 3, -5, -4, -3}));
  EXPECT_EQ(g_map[0].rot[1], 0.5f);
  EXPECT_EQ(g_map[1].pos[0], 6.0f);
  EXPECT_EQ(g_map[2].pos[0], 6.0f);
  // Axis 2: y speed 0 and y position 0 against the limit 3 -> jumps back every frame.
  EXPECT_EQ(g_map[3].pos[0], -5.0f);
}

// A parent map model 0 with two objects; object 1 is what the rider sits on.
class Riders : public Gimmicks {
 protected:
  void SetUp() override {
    Gimmicks::SetUp();
    g_map[0].objects = g_obj;
    g_map[0].obj_num = 2;
    translation(g_mtx[1], 10, 20, 30);
  }
  void rider(int i, uint8_t keep_look, uint8_t keep_running, uint8_t object = 1) {
    g_ent[i].gimmick = 12;
    g_ent[i].rest[0x60 - 0x58] = MODEL_KIND_MAP;
    g_ent[i].rest[0x61 - 0x58] = object;
    g_ent[i].rest[0x65 - 0x58] = keep_look;
    g_ent[i].rest[0x66 - 0x58] = keep_running;
  }
};

TEST_F(Riders, FollowTheParentsObject) {
  rider(1, 0, 0);
  start(2);
  EXPECT_EQ(g_map[1].durability, INT32_MAX);
  frames(1);
  EXPECT_EQ(g_map[1].pos[0], 10.0f);
  EXPECT_EQ(g_map[1].pos[2], 30.0f);
  EXPECT_EQ(g_map[1].mtx[3][1], 20.0f);
  // The sortie's stop byte holds every rider.
  translation(g_mtx[1], 1, 2, 3);
  s_sortie.ctrl.halt = 1;
  frames(1);
  EXPECT_EQ(g_map[1].pos[0], 10.0f);
  s_sortie.ctrl.halt = 0;
  g_map[0].disp_flags = GIMK_MDL_BREAKING;
  frames(1);
  EXPECT_EQ(g_map[1].pos[0], 1.0f);
  EXPECT_EQ(g_map[1].disp_flags, GIMK_MDL_BREAKING);
  // Destroyed: hidden, no collision, destroyed, and the gimmick ends.
  g_map[0].disp_flags = GIMK_MDL_DESTROYED;
  frames(1);
  EXPECT_EQ(g_map[1].disp_flags, GIMK_MDL_HIDDEN | GIMK_MDL_NO_HIT | GIMK_MDL_DESTROYED);
  EXPECT_EQ(gimmick_of(1)->state, GIMK_END);
}

TEST_F(Riders, KeepRidingABrokenParent) {
  rider(1, 1, 1);
  start(2);
  g_map[0].disp_flags = GIMK_MDL_DESTROYED;
  frames(1);
  translation(g_mtx[1], 4, 5, 6);
  frames(1);
  EXPECT_EQ(g_map[1].pos[1], 5.0f);
  EXPECT_EQ(g_map[1].disp_flags, 0);
  EXPECT_EQ(gimmick_of(1)->state, GIMK_RUN);
}

TEST_F(Riders, ParentObjectTheModelLacksLeavesTheRiderStill) {
  rider(1, 0, 0, 2);
  LogCapture log;
  start(2);
  EXPECT_EQ(log.starting("gimk: ").size(), 1u);
  const int held = free_nodes();
  frames(2);
  EXPECT_EQ(g_map[1].pos[0], 0.0f);
  EXPECT_EQ(held, 255);
}

// Effect sources on parent map model 0.
class EffectSources : public Gimmicks {
 protected:
  void source(int i, uint8_t mode, bool projectile, int32_t repeat) {
    g_ent[i].gimmick = 6;
    g_ent[i].rest[0x60 - 0x58] = projectile;
    g_ent[i].rest[0x62 - 0x58] = mode;
    g_ent[i].rest[0x63 - 0x58] = MODEL_KIND_MAP;
    put<uint16_t>(g_ent[i], 0x64, 33);  // effect number
    put<uint16_t>(g_ent[i], 0x66, 0);   // parent index
    put(g_ent[i], 0x68, repeat);
  }
};

TEST_F(EffectSources, MagicFadesOverFiftyFramesWhenTheParentFalls) {
  magicfix::def(33) = magicfix::plain(0);
  magicfix::def(33).flags = MAGIC2_DF_ENDLESS;
  source(1, 1, false, 0);
  start(2);
  frames(3);
  EXPECT_EQ(made(33), 1);  // the gate stays shut while it lives
  const int32_t id = reinterpret_cast<__gimk_sfx_st*>(gimmick_of(1)->data)->handle;
  _magic2_st* p = DF_MAGIC2_SearchID(id);
  ASSERT_NE(p, nullptr);
  g_map[0].disp_flags = GIMK_MDL_DESTROYED;
  std::vector<float> fades;
  for (int f = 0; f < 50; ++f) {
    frames(1);
    fades.push_back(p->alpha_rate);
  }
  EXPECT_FLOAT_EQ(fades.front(), 1.0f);
  EXPECT_FLOAT_EQ(fades[1], 0.98f);
  EXPECT_FLOAT_EQ(fades.back(), 0.02f);
  EXPECT_EQ(DF_MAGIC2_IsAlive(id), 1);
  EXPECT_EQ(gimmick_of(1)->state, GIMK_RUN);
  frames(1);
  EXPECT_EQ(DF_MAGIC2_IsAlive(id), 0);  // killed by its id
  EXPECT_EQ(p->state, -1);
  EXPECT_EQ(gimmick_of(1)->state, GIMK_END);
}

TEST_F(EffectSources, ProjectileKilledAtOnce) {
  spellfix::SpellFile file(40);
  file[33] = spellfix::def(1);
  spellfix::pool_begin();
  source(1, 1, true, 0);
  source(2, 2, true, 0);  // mode 2 only waits while the parent is down
  start(3);
  frames(1);
  ASSERT_EQ(spellfix::spawned().size(), 2u);
  for (const spellfix::Spawned& c : spellfix::spawned()) EXPECT_EQ(c.def, &file[33]);
  g_map[0].disp_flags = GIMK_MDL_BREAKING;
  frames(1);
  int kills = 0;
  for (const spellfix::SpellCall& c : spellfix::calls()) kills += c.what == 'K';
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(DF_SPELL2_IsAlive(spellfix::spawned()[0].slot) + DF_SPELL2_IsAlive(spellfix::spawned()[1].slot), 1);
  EXPECT_EQ(gimmick_of(1)->state, GIMK_END);
  EXPECT_EQ(gimmick_of(2)->state, GIMK_RUN);
}

TEST_F(EffectSources, FreeSourceRespawnsOnTheNextMultipleOfItsRepeat) {
  magicfix::def(33) = magicfix::plain(0);
  magicfix::def(33).flags = MAGIC2_DF_ENDLESS;
  source(1, 0, false, 7);
  start(2);
  for (int f = 0; f < 30; ++f) {
    if (FRAME == 9) DF_MAGIC2_Kill_ID(reinterpret_cast<__gimk_sfx_st*>(gimmick_of(1)->data)->handle);  // it died
    frames(1);
  }
  std::vector<int> spawned;
  for (const Made& m : made_) spawned.push_back(m.frame);
  EXPECT_EQ(spawned, (std::vector<int>{7, 14}));  // 21 and 28: the second one still lives
}

TEST_F(EffectSources, PauseAndEndKillTheLiveEffect) {
  magicfix::def(33) = magicfix::plain(0);
  magicfix::def(33).flags = MAGIC2_DF_ENDLESS;
  source(1, 0, false, 0);
  start(2);
  frames(2);
  EXPECT_EQ(alive(33), 1);
  __gimk_ReceiveMsg(gimmick_of(1), 4, nullptr, nullptr);
  EXPECT_EQ(alive(33), 0);
  auto* s = reinterpret_cast<__gimk_sfx_st*>(gimmick_of(1)->data);
  EXPECT_EQ(s->flags & GIMK_SFX_ALIVE, 0);
  __gimk_ReceiveMsg(gimmick_of(1), 5, nullptr, nullptr);  // nothing left to kill
  EXPECT_EQ(alive(33), 0);
}

// A built-up model: object 0 with children 1 (other), 2 (intact head) and 3 (broken head); the
// intact parts 4 (at the origin) and 5 (at x = 10), the broken parts 6 and 7.
class BuiltUp : public Gimmicks {
 protected:
  void SetUp() override {
    Gimmicks::SetUp();
    g_obj[0].child = &g_obj[1];
    g_obj[1].sibling = &g_obj[2];
    g_obj[2].sibling = &g_obj[3];
    g_obj[2].child = &g_obj[4];
    g_obj[4].sibling = &g_obj[5];
    g_obj[3].child = &g_obj[6];
    g_obj[6].sibling = &g_obj[7];
    translation(g_mtx[5], 10, 0, 0);
    g_map[0].objects = g_obj;
    g_map[0].obj_num = 8;
    g_ent[0].gimmick = 48;
    put<int16_t>(g_ent[0], 0x62, 40);   // effect
    put<uint16_t>(g_ent[0], 0x64, 77);  // sound
    for (int k = 0; k < 3; ++k) put(g_ent[0], 0x68 + 4 * k, 4.0f);
    start(1);
    FRAME = 100;
  }
  void hit(float x, float y, float z) {
    const float h[4] = {x, y, z, 1};
    __gimk_ReceiveMsg(gimmick_of(0), 2, reinterpret_cast<StModel*>(const_cast<float*>(h)), nullptr);
  }
  std::vector<int> hidden() {
    std::vector<int> v;
    for (int i = 0; i < 8; ++i) v.push_back(g_obj[i].hidden);
    return v;
  }
};

TEST_F(BuiltUp, HitsBreakThePartsWhoseBoxTheyFall) {
  EXPECT_EQ(hidden(), (std::vector<int>{0, 0, 0, 1, 0, 0, 1, 1}));
  hit(20, 0, 0);  // outside every part's box
  hit(0, 2, 0);   // on the edge: strictly within only
  EXPECT_EQ(hidden(), (std::vector<int>{0, 0, 0, 1, 0, 0, 1, 1}));
  EXPECT_EQ(DF_SND2_CallCounts().point, 0);
  hit(1, 0, -1.5f);
  EXPECT_EQ(hidden(), (std::vector<int>{0, 0, 0, 1, 1, 0, 0, 1}));
  ASSERT_EQ(magicfix::requests(40).size(), 1u);
  EXPECT_EQ(magicfix::requests(40)[0]->pos[0], 0.0f);
  EXPECT_EQ(magicfix::requests(40)[0]->pos[2], 0.0f);
  EXPECT_EQ(magicfix::requests(40)[0]->flags, 0);
  EXPECT_EQ(DF_SND2_CallCounts().point, 1);
  // Within ten frames of the last sound the next break is silent.
  FRAME = 105;
  hit(9, 0, 0);
  EXPECT_EQ(hidden(), (std::vector<int>{0, 0, 0, 1, 1, 1, 0, 0}));
  EXPECT_EQ(DF_SND2_CallCounts().point, 1);
}

TEST_F(BuiltUp, NothingBreaksOnceTheIntactGroupIsHidden) {
  g_obj[2].hidden = 1;
  hit(0, 0, 0);
  EXPECT_EQ(g_obj[4].hidden, 0);
  hit(0, 0, 0);
  __gimk_ReceiveMsg(gimmick_of(0), 2, nullptr, nullptr);  // a forced destruction has no position
}

// Animated models: map models 0..n-1 each read a 20-frame motion of one moving object.
class Animated : public Gimmicks {
 protected:
  void SetUp() override {
    Gimmicks::SetUp();
    ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr);
    mdlfix::Key a, b;
    a.span = 20;
    b.frame = 20;
    b.pos[0] = 20;
    mdlfix::Mi2 m;
    m.length = 20;
    m.nodes.resize(1);
    m.nodes[0].keys = {a, b};
    motion_ = m;
  }
  void TearDown() override {
    MyRK[0].floor_model = nullptr;
    Gimmicks::TearDown();
    Memm_Reset();
  }
  // Each model reads its own copy: reading relocates the block.
  void read(int i) {
    blocks_.push_back(std::make_unique<mdlfix::Guarded>(mdlfix::mix({motion_})));
    ASSERT_EQ(Anim_ReadMixPointer(blocks_.back()->data(), &g_map[i], 1, blocks_.back()->end()), blocks_.back()->end());
  }
  void animated(int i, uint8_t loop, int32_t start) {
    read(i);
    g_ent[i].gimmick = 32;
    g_ent[i].rest[0x61 - 0x58] = loop;
    put(g_ent[i], 0x64, start);
  }
  mdlfix::Mi2 motion_;
  std::vector<std::unique_ptr<mdlfix::Guarded>> blocks_;
};

TEST_F(Animated, StartValueIsAFrameOfTheMotionOrAStartFrame) {
  animated(0, 0, 5);   // below the length: the motion starts at frame 5
  animated(1, 0, 30);  // the gimmick starts at frame 30
  start(2);
  EXPECT_EQ(g_map[0].motion_table->frame, 5);
  EXPECT_EQ(g_map[1].motion_table->frame, 0);
  frames(30);
  EXPECT_EQ(g_map[1].motion_table->frame, 0);
  EXPECT_EQ(gimmick_of(0)->state, GIMK_END);  // one-shot: ended with its motion
  frames(1);
  EXPECT_EQ(g_map[1].motion_table->frame, 1);
}

TEST_F(Animated, OnlyModelsInAViewOrMovingHitModelsStep) {
  animated(0, 1, 0);
  animated(1, 1, 0);
  start(2);
  static StModel floor;
  floor.area = 9;
  MyRK[0].floor_model = &floor;
  g_map[0].view_mask = 0;
  g_map[1].view_mask = 0;
  g_map[1].pflags = MODEL_PFLAG_MOVING_HIT;
  frames(25);  // looping: never ends
  EXPECT_EQ(g_map[0].motion_table->frame, 0);
  EXPECT_EQ(g_map[1].motion_table->frame, 5);
  EXPECT_EQ(g_map[1].view_mask, 3);
  EXPECT_EQ(g_map[1].area, 9);
  EXPECT_EQ(gimmick_of(1)->state, GIMK_RUN);
  g_map[0].view_mask = 1;
  frames(2);
  EXPECT_EQ(g_map[0].motion_table->frame, 2);
}

TEST_F(Animated, EffectOnlyWhileTheAnimationRuns) {
  animated(0, 0, 0);
  g_ent[1].gimmick = 6;
  g_ent[1].rest[0x61 - 0x58] = 1;  // only while the model's animation runs
  put<uint16_t>(g_ent[1], 0x64, 12);
  read(1);
  Anim_SetAnimId(&g_map[1], 0);
  Anim_SetLoop(&g_map[1], 0);
  magicfix::def(12) = magicfix::plain(0);
  magicfix::def(12).flags = MAGIC2_DF_ENDLESS;
  start(2);
  frames(2);
  EXPECT_EQ(made(12), 1);
  EXPECT_EQ(alive(12), 1);
  g_map[1].view_mask = 0;  // out of every view: the animation stops, the effect goes
  frames(1);
  EXPECT_EQ(alive(12), 0);
  frames(3);
  EXPECT_EQ(made(12), 1);
}

TEST_F(Gimmicks, HiddenPartAlreadyHeldStaysVisible) {
  // Nobody holds a part in this build: the model stays shown.
  g_ent[0].gimmick = 56;
  start(1);
  EXPECT_EQ(g_map[0].disp_flags, 0);
  EXPECT_EQ(free_nodes(), 255);
}

}  // namespace
