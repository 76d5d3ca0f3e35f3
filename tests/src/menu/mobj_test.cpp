// Menu object pool: slot search, the play pass with its releases, the packet and draw passes by
// kind and priority, and the small per-object operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/rq/rq.h"
#include "runtime/rq/rq_int.h"
#include "src/menu/m_rk.h"
#include "src/menu/mdraw.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj.h"

namespace {

alignas(64) uint8_t g_pool[sizeof(stMobj) * MOBJ_SLOTS + 64];
alignas(64) uint8_t g_mem[4096];

std::vector<std::string> g_calls;  // "p3" play of slot 3, "d3" draw, "k3" packet
int slot(const stMobj* o) { return int(o - MenuObjTopp.get()); }
void rec_play(stMobj* o) { g_calls.push_back("p" + std::to_string(slot(o))); }
void rec_draw(stMobj* o) { g_calls.push_back("d" + std::to_string(slot(o))); }
void rec_packet(stMobj* o) { g_calls.push_back("k" + std::to_string(slot(o))); }

class MenuPool : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    ASSERT_EQ(DF_MOBJ_Init(g_pool), g_pool + sizeof(stMobj) * MOBJ_SLOTS);
  }
  void TearDown() override {
    MenuObjTopp = nullptr;
    MenuObjEndp = nullptr;
    DF_MMM_Init();
  }
  static stMobj* at(int i) { return MenuObjTopp.get() + i; }
  // A live object in slot i with recording functions.
  static stMobj* put(int i, uint8_t kind = 0, int prio = 0) {
    stMobj* o = DF_MOBJ_GetNewObject(i ? at(i - 1) : nullptr);
    EXPECT_EQ(o, at(i));
    o->kind = kind;
    o->play = rec_play;
    o->draw = rec_draw;
    o->packet = rec_packet;
    DF_MOBJ_SetDrawPrio(o, prio);
    return o;
  }
};

TEST_F(MenuPool, NewObjectsTakeTheFirstFreeSlotAfterTheGivenOne) {
  stMobj* a = DF_MOBJ_GetNewObject(nullptr);
  ASSERT_EQ(a, at(0));
  EXPECT_EQ(a->flags, MOBJ_USED | MOBJ_DRAWN);
  EXPECT_EQ(a->state, 0);
  std::memset(at(5)->work, 0x77, MOBJ_WORK);  // left over: cleared when taken
  EXPECT_EQ(DF_MOBJ_GetNewObject(at(4)), at(5));
  EXPECT_EQ(at(5)->work[100], 0);
  EXPECT_EQ(DF_MOBJ_GetNewObject(a), at(1));
  // No wrap: after the last slot nothing is found even with earlier slots free.
  EXPECT_EQ(DF_MOBJ_GetNewObject(at(MOBJ_SLOTS - 1)), nullptr);
  // An address that is not a slot of the pool.
  EXPECT_EQ(DF_MOBJ_GetNewObject(reinterpret_cast<stMobj*>(g_pool + 4)), nullptr);
  EXPECT_EQ(DF_MOBJ_GetNewObject(reinterpret_cast<stMobj*>(g_mem)), nullptr);
  for (int i = 0; i < MOBJ_SLOTS; ++i) at(i)->flags = MOBJ_USED;
  EXPECT_EQ(DF_MOBJ_GetNewObject(nullptr), nullptr);
  MenuObjTopp = nullptr;
  MenuObjEndp = nullptr;
  EXPECT_EQ(DF_MOBJ_GetNewObject(nullptr), nullptr);
}

TEST_F(MenuPool, PlayPassCountsAndPlaysInPoolOrder) {
  EXPECT_EQ(DF_MOBJ_Play(), 0);
  put(0);
  put(1)->play = nullptr;  // no play function: still live
  put(7);
  at(7)->flags |= MOBJ_DELETE;  // gone without playing
  put(9);
  EXPECT_EQ(DF_MOBJ_Play(), 3);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"p0", "p9"}));
  EXPECT_EQ(at(7)->flags, 0);
  EXPECT_EQ(DF_MOBJ_Play(), 3);
}

// Objects made or deleted during the pass.
void spawn_play(stMobj* o) {
  rec_play(o);
  if (o->counter++ == 0) {
    DF_MOBJ_GetNewObject(o)->play = rec_play;                // slot 3: plays this pass
    DF_MOBJ_GetNewObject(nullptr)->play = rec_play;          // slot 0: from the next pass
    MobjRequestDelete(o + 4);                                // slot 6: released this pass
    MobjRequestDelete(o - 1);                                // slot 1: already played
  }
}

TEST_F(MenuPool, ObjectsMadeOrDeletedDuringThePass) {
  put(1);
  put(2)->play = spawn_play;
  put(6);
  EXPECT_EQ(DF_MOBJ_Play(), 3);  // 1, 2 and the new 3
  EXPECT_EQ(g_calls, (std::vector<std::string>{"p1", "p2", "p3"}));
  EXPECT_EQ(at(6)->flags, 0);
  EXPECT_EQ(at(1)->flags & MOBJ_DELETE, MOBJ_DELETE);
  EXPECT_EQ(at(1)->flags & MOBJ_DRAWN, 0);
  g_calls.clear();
  EXPECT_EQ(DF_MOBJ_Play(), 3);  // 0, 2, 3; slot 1 released
  EXPECT_EQ(g_calls, (std::vector<std::string>{"p0", "p2", "p3"}));
  EXPECT_EQ(at(1)->flags, 0);
}

TEST_F(MenuPool, PassesTakeTheirKinds) {
  const uint8_t kinds[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10};
  for (int i = 0; i < 10; ++i) put(i, kinds[i]);
  put(10, 1)->flags &= uint8_t(~MOBJ_DRAWN);  // not drawn: in no pass
  put(11, 2);
  MobjRequestDelete(at(11));
  auto run = [](void (*pass)()) {
    g_calls.clear();
    pass();
    return g_calls;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(run(DF_MOBJ_MakeVu1Paket), (V{"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k8", "k9"}));
  EXPECT_EQ(run(DF_MOBJ_MakeVu1Paket2ND), (V{"k7"}));
  EXPECT_EQ(run(DF_MOBJ_Draw), (V{"d0", "d1", "d2", "d3", "d4", "d5", "d7"}));
  EXPECT_EQ(run(DF_MOBJ_Draw_2ND), (V{"d6", "d8", "d9"}));
}

TEST_F(MenuPool, DrawRoundsGoByPriorityThenPoolOrder) {
  put(0, 1, 3);
  put(1, 1, 0);
  put(2, 7, 2);
  put(3, 1, 1);
  put(4, 1, 0);
  put(5, 9, 0);
  DF_MOBJ_Draw();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"d1", "d4", "d3", "d0"}));
  g_calls.clear();
  DF_MOBJ_Draw_2ND();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"d5", "d2"}));
}

TEST_F(MenuPool, DrawPassesSetTheFlatObjectsRegistersFirst) {
  alignas(16) static uint8_t buffers[2 * MDRAW_BUFF_BYTES];
  DF_MDRAW_Reset();
  DF_MDRAW_InitBuffNoSPR(buffers);
  for (void (*pass)() : {DF_MOBJ_Draw, DF_MOBJ_Draw_2ND}) {
    const uint64_t* q = static_cast<const uint64_t*>(DF_MDRAW_GetSPRBuff());
    const uint32_t kicks = yrbo_rq()->frame_kicks;
    pass();
    // Sent at once, and the next packet goes to the other buffer.
    EXPECT_EQ(yrbo_rq()->frame_kicks, kicks + 1);
    EXPECT_NE(DF_MDRAW_GetSPRBuff(), q);
    const uint64_t expect[8] = {0x1000000000008003ull, 0xE, 0x3000F, 0x47, 0x44, 0x42, 0, 0x08};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(q[i], expect[i]) << i;
  }
  DF_MDRAW_Reset();
}

// The first draw pass runs inside one menu tag scope; the second opens none.
std::vector<uint32_t> g_depths;
void note_scope(stMobj*) {
  const Rq* rq = yrbo_rq();
  g_depths.push_back(rq->tag_depth * 100 + (rq->tag_depth ? rq->tag_scope[rq->tag_depth - 1].kind : 0));
}

TEST_F(MenuPool, FirstDrawPassIsOneMenuTagScope) {
  put(0, 1)->draw = note_scope;
  put(1, 7)->draw = note_scope;
  const uint32_t depth = yrbo_rq()->tag_depth;
  g_depths.clear();
  DF_MOBJ_Draw();
  EXPECT_EQ(yrbo_rq()->tag_depth, depth);
  DF_MOBJ_Draw_2ND();
  EXPECT_EQ(g_depths, (std::vector<uint32_t>{(depth + 1) * 100 + RQ_TAG_MENU, depth * 100}));
}

TEST_F(MenuPool, DeletedModelObjectsReleaseTheirModels) {
  ASSERT_NE(DF_MMM_KindInit(2, g_mem, sizeof g_mem), nullptr);
  alignas(64) static uint8_t conn_mem[1024];  // kind 0: the menu mechs' connection blocks
  ASSERT_NE(DF_MMM_KindInit(0, conn_mem, sizeof conn_mem), nullptr);
  alignas(64) static uint8_t models[sizeof(_stMModel) * MMODEL_POOL + 64];
  static stMMDSlot slots[3];
  constexpr uint16_t kept = MMODEL_USED | MMODEL_VISIBLE | MMODEL_DRAW_NORMAL | MMODEL_LOAD_TEXTURES;
  constexpr uint16_t gone = MMODEL_USED | MMODEL_DELETED | MMODEL_DRAW_NORMAL | MMODEL_LOAD_TEXTURES;
  struct Case {
    uint8_t kind;
    int16_t type;
    int children;
    bool copy;
    uint16_t flags;  // of the main model and its children afterwards
  } cases[] = {
      // Part models go with their data; each has a slot of its own here.
      {5, MOBJ_MODEL_PART, 2, false, gone | MMODEL_DELETE_MMD},
      {8, MOBJ_MODEL_RESIDENT, 1, false, gone},
      {8, MOBJ_MODEL_MECH, 0, true, kept},
      {5, MOBJ_MODEL_MECH, 0, false, kept},
      {1, MOBJ_MODEL_PART, 1, false, kept},  // not a model object: the view is not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind) * 10 + c.type);
    DF_MMODEL_Init(models);
    _stMModel* ms[3];
    for (int i = 0; i < 3; ++i) {
      ms[i] = DF_MMODEL_GetNewModel(i ? ms[i - 1] : nullptr);
      slots[i] = {};
      slots[i].used = 1;
      slots[i].kind = 1;
      slots[i].id = 2001 + i;
      ms[i]->slot = &slots[i];
    }
    stMobj* o = put(0, c.kind);
    stMobjModel* m = o->as<stMobjModel>();
    m->modelType = c.type;
    m->model = ms[0];
    m->childCount = int8_t(c.children);
    for (int i = 0; i < c.children; ++i) m->children[i] = ms[1 + i];
    void* copy = c.copy ? DF_MMM_Alloc(2, 1024) : nullptr;
    void* conn = c.copy ? DF_MMM_Alloc(0, 64) : nullptr;
    m->mechCopy = static_cast<stMenuRK*>(copy);
    if (copy) {
      // The copy's own part model goes with the copy; its data stays.
      std::memset(copy, 0, sizeof(stMenuRK));
      m->mechCopy->model[0] = ms[2];
      // Its connection block is its source mech's, whatever the copy's flags say.
      m->mechCopy->connData = static_cast<uint8_t*>(conn);
    }
    MobjRequestDelete(o);
    EXPECT_EQ(DF_MOBJ_Play(), 0);
    for (int i = 0; i <= c.children; ++i) EXPECT_EQ(ms[i]->flags, c.flags) << i;
    for (int i = 0; i < int(sizeof(stMobj)); ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(o)[i], 0);
    if (copy) {
      EXPECT_EQ(ms[2]->flags, gone);
      EXPECT_EQ((static_cast<MMMBlock*>(copy) - 1)->used, 0) << "the copy goes back to kind 2";
      EXPECT_NE((static_cast<MMMBlock*>(conn) - 1)->used, 0) << "the source keeps its connection block";
      DF_MMM_Free(0, conn);
    }
  }
  MModelTopp = nullptr;
}

TEST_F(MenuPool, SmallOperations) {
  stMobj* o = put(0, 2);
  DF_MOBJ_SetDrawPrio(o, 7);
  EXPECT_EQ(o->flags, MOBJ_USED | MOBJ_DRAWN | 0x30);
  DF_MOBJ_SetDrawPrio(o, 1);
  EXPECT_EQ(o->flags, MOBJ_USED | MOBJ_DRAWN | 0x10);
  DF_MOBJ_SetDrawPrio(nullptr, 1);
  EXPECT_EQ(DF_MOBJ_SetDrawEnable(o, 2), o);
  EXPECT_EQ(o->flags & MOBJ_DRAWN, 0);
  DF_MOBJ_SetDrawEnable(o, 3);
  EXPECT_EQ(o->flags & MOBJ_DRAWN, MOBJ_DRAWN);
  EXPECT_EQ(DF_MOBJ_SetDrawEnable(nullptr, 1), nullptr);

  EXPECT_EQ(DF_MOBJ_IsFinished(nullptr), 1);
  EXPECT_EQ(DF_MOBJ_IsFinished(o), 0);
  DF_MOBJ_Finish(o);
  DF_MOBJ_Finish(nullptr);
  EXPECT_EQ(DF_MOBJ_IsFinished(o), 1);
  EXPECT_FALSE(o->play || o->draw || o->packet);
  EXPECT_EQ(o->flags & MOBJ_USED, MOBJ_USED) << "the owner deletes it";

  // Fades go to the kind's own fade: fading in (1), then out (2); other kinds are left alone.
  const struct {
    uint8_t kind;
    uint8_t in, out;
  } fades[] = {{1, 1, 2}, {7, 1, 2}, {2, 1, 2}, {9, 1, 2},
               {3, 1, 2}, {4, 1, 2}, {10, 1, 2}, {5, 1, 2},
               {8, 1, 2}, {0, 9, 9}, {6, 9, 9}};
  for (const auto& f : fades) {
    o->kind = f.kind;
    o->state = 9;
    DF_MOBJ_SetFadeIn(o);
    EXPECT_EQ(o->state, f.in) << int(f.kind);
    DF_MOBJ_SetFadeOut(o);
    EXPECT_EQ(o->state, f.out) << int(f.kind);
    DF_MOBJ_SetFadeIn(nullptr);
  }
}

TEST_F(MenuPool, HelpPositionByKind) {
  stMobj* o = put(0);
  const int32_t words[2] = {-12, 300};
  std::memcpy(o->work, words, sizeof words);
  stMobjString* s = put(1, 2)->as<stMobjString>();
  s->x = -7;
  s->y = 31000;
  const struct {
    uint8_t kind;
    int slot;
    int32_t x, y;
  } cases[] = {{1, 0, -12, 300}, {2, 1, -7, 31000}, {0, 0, -7, 31000}, {3, 0, -12, 300},
               {9, 1, -7, 31000}, {5, 0, -7, 31000}, {4, 0, -12, 300},  {10, 0, -12, 300}, {7, 0, -12, 300}};
  int32_t* pair = nullptr;
  for (const auto& c : cases) {
    stMobj* obj = at(c.slot);
    obj->kind = c.kind;
    int32_t* p = DF_MOBJ_GetHelpPos(obj);
    if (pair) {
      EXPECT_EQ(p, pair) << "one static pair";
    }
    pair = p;
    EXPECT_EQ(p[0], c.x) << int(c.kind);
    EXPECT_EQ(p[1], c.y) << int(c.kind);
  }
}

}  // namespace
