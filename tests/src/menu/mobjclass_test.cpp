// Class-style menu objects: the one-time filling of class records along the chain, creation and
// destruction, and message-map dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/menu/mobjclass.h"

namespace {

// Builds small class records by hand, creates objects from them in a private pool, and checks what
// creation, message dispatch and destruction do with those records. Initializers, handlers and
// destructors leave traces in g_order or g_calls, which the tests compare with the expected order.
// The records, message maps and traces are globals, so the fixture clears the traces before a
// test, and a test writes the chain, g_a or g_b afresh before using it.
alignas(64) uint8_t g_pool[sizeof(stMobj) * MOBJ_SLOTS];

std::vector<std::string> g_calls;
std::vector<int> g_order;

template <int I>
void rec_init(MObjClassInfo*) {
  g_order.push_back(I);
}
template <int I>
constexpr MObjInitFunc* k_init = rec_init<I>;

// A chain of n classes, class 0 on the root, each with a recording initClassInfo.
// Class records are game records: they live below 2 GB, as globals.
struct Chain {
  MObjClassInfo c[12];
  void build(int n) {
    // Zeroing also clears bit 0 of flags, the mark of a filled class. Without it the 12-class
    // build would keep the mark that the 3-class round left on class 2.
    std::memset(c, 0, sizeof c);
    MObjInitFunc* inits[12] = {k_init<0>, k_init<1>, k_init<2>, k_init<3>, k_init<4>,  k_init<5>,
                               k_init<6>, k_init<7>, k_init<8>, k_init<9>, k_init<10>, k_init<11>};
    for (int i = 0; i < n; ++i) {
      std::memcpy(c[i].magic, "MOBJ", 4);
      c[i].size = 20;
      c[i].base = i ? &c[i - 1] : &MOBJ_BASE_ST_s_ClassInfo;
      c[i].initClassInfo = inits[i];
    }
  }
};
Chain g_chain;
MObjClassInfo g_a, g_b;

class MenuClass : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_order.clear();
    mobjclass_reset();
    DF_MOBJ_Init(g_pool);
  }
  void TearDown() override {
    MenuObjTopp = nullptr;
    MenuObjEndp = nullptr;
    mobjclass_reset();
  }
};

TEST_F(MenuClass, ChainsAreFilledOnceRootFirst) {
  for (int n : {3, 12}) {
    SCOPED_TRACE(n);
    g_order.clear();
    g_chain.build(n);
    MObjClassInfo* leaf = &g_chain.c[n - 1];
    // One creation runs the initializers of the leaf's whole base chain. For n = 3 the leaf is
    // c[2] and g_order becomes 0, 1, 2, from the class on the root down to the leaf.
    stMobj* a = __MObj_New(nullptr, leaf);
    ASSERT_NE(a, nullptr);
    std::vector<int> want;
    for (int i = 0; i < n; ++i) want.push_back(i);
    EXPECT_EQ(g_order, want);
    EXPECT_EQ(leaf->flags & 1, 1);
    EXPECT_EQ(MObj_GetMyClassInfo(a), leaf);
    // The second object of the class does not fill it again.
    g_order.clear();
    EXPECT_NE(__MObj_New(a, leaf), nullptr);
    EXPECT_TRUE(g_order.empty());
  }
}

void slot_play(stMobj*) {}
void slot_draw(stMobj*) {}
void fade_in_a(stMobj*) { g_calls.push_back("fadeIn a"); }
void fade_in_b(stMobj*) { g_calls.push_back("fadeIn b"); }
// t is the record being filled, which may belong to a derived class. When b is filled, this runs
// on b's record before init_b does, so play stays while fadeIn is replaced by fade_in_b.
void init_a(MObjClassInfo* t) {
  t->play = slot_play;
  t->fadeIn = fade_in_a;
  StMobjCmdTarget_InitClassInfo(t);
}
void init_b(MObjClassInfo* t) {
  t->draw = slot_draw;
  t->fadeIn = fade_in_b;
}

TEST_F(MenuClass, DerivedSlotsOverrideAndAFullPoolStillFillsTheClass) {
  MObjClassInfo& a = g_a;
  MObjClassInfo& b = g_b;
  a = {};
  b = {};
  a.base = &StMobjCmdTarget_s_ClassInfo;
  a.initClassInfo = init_a;
  b.base = &a;
  b.initClassInfo = init_b;
  // No slot after the pool's last one: the pool is full for this parent.
  stMobj* last = MenuObjTopp.get() + (MOBJ_SLOTS - 1);
  // The search for a free slot starts after the parent, so the pool's last slot as parent leaves
  // none. Creation answers null, yet b has been filled by then.
  EXPECT_EQ(__MObj_New(last, &b), nullptr);
  EXPECT_EQ(b.flags & 1, 1);
  EXPECT_EQ(b.play.get(), slot_play);
  EXPECT_EQ(b.draw.get(), slot_draw);
  EXPECT_EQ(b.onCmdMsg.get(), StMobjCmdTarget_OnCmdMsg);
  // The fill ran into b's record only; a is still unfilled.
  EXPECT_EQ(a.flags & 1, 0);
  EXPECT_EQ(a.play.get(), nullptr);

  stMobj* o = __MObj_New(nullptr, &b);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->play.get(), slot_play);
  EXPECT_EQ(o->draw.get(), slot_draw);
  EXPECT_EQ(o->packet.get(), nullptr);
  // The message ends in the fadeIn slot the object got from b. The slot of the base class is
  // replaced, not called in addition.
  EXPECT_EQ(MCmdTarget_OnCmdMsg(o, 0, MCMD_FADEIN, nullptr), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"fadeIn b"}));
}

TEST_F(MenuClass, FadeMessagesWithoutSlotsAnswerOneAndChangeNothing) {
  stMobj* o = __MObj_New(nullptr, &StMobjCmdTarget_s_ClassInfo);
  ASSERT_NE(o, nullptr);
  stMobj before;
  // Copied as raw bytes, padding included, because the memcmp below compares the whole object and
  // not its members.
  std::memcpy(&before, o, sizeof before);
  EXPECT_EQ(MCmdTarget_OnCmdMsg(o, 0, MCMD_FADEIN, nullptr), 1);
  EXPECT_EQ(MCmdTarget_OnCmdMsg(o, 0, MCMD_FADEOUT, nullptr), 1);
  EXPECT_EQ(std::memcmp(&before, o, sizeof before), 0);
  // Ids other than 0 are not the fade entries' ids.
  EXPECT_EQ(MCmdTarget_OnCmdMsg(o, 1, MCMD_FADEIN, nullptr), 0);
  EXPECT_EQ(__CmdTarget_OnMsg_SET_FADEIN(nullptr, nullptr), 1);
}

// ---- dispatch ----
stMobj* g_seen_obj;
void h_void(stMobj* o) {
  g_seen_obj = o;
  g_calls.push_back("void");
}
// Returns 7 so that a handler's own result can be told from the 1 that dispatch answers for a void
// handler.
int h_int(stMobj*) {
  g_calls.push_back("int");
  return 7;
}
void h_id(stMobj*, int n) { g_calls.push_back("id " + std::to_string(n)); }
void h_extra(stMobj*, void* e) { g_calls.push_back("extra " + std::to_string(*static_cast<int*>(e))); }
int h_extra_int(stMobj*, void* e) {
  g_calls.push_back("extra int " + std::to_string(*static_cast<int*>(e)));
  return 9;
}
void h_base(stMobj*) { g_calls.push_back("base"); }

const MObjMsgEntry k_empty[] = {{0, 0, 0, 0, 0, nullptr}};
MObjMsgEntry g_base_entries[3];
MObjMsgEntry g_entries[8];
MObjMsgMap g_base_map, g_mid_map, g_map;
const MObjMsgMap* get_map(stMobj*) { return &g_map; }
const MObjMsgMap* get_null_map(stMobj*) { return nullptr; }

TEST_F(MenuClass, DispatchBySignatureMessageCodeAndIdRange) {
  g_base_entries[0] = {0x111, 9, 0, 0, MSIG_VOID, mobj_handler(h_base)};
  g_base_entries[1] = {0x111, 1, 0, 0, MSIG_INT, mobj_handler(h_int)};  // hidden by the derived entry
  g_base_entries[2] = {};
  // An entry holds message, code, first id, last id, signature and handler. {0x111, 3, 5, 9, ...}
  // below therefore takes code 3 for ids 5 to 9.
  g_entries[0] = {0x111, 1, 0, 0, MSIG_VOID, mobj_handler(h_void)};
  g_entries[1] = {0x111, 2, 0, 0, MSIG_INT, mobj_handler(h_int)};
  g_entries[2] = {0x111, 3, 5, 9, MSIG_ID, mobj_handler(h_id)};
  g_entries[3] = {0x111, 4, 0, 0, MSIG_EXTRA_VOID, mobj_handler(h_extra)};
  g_entries[4] = {0x500, 4, 0, 0, MSIG_EXTRA_INT, mobj_handler(h_extra_int)};
  g_entries[5] = {0x111, 6, 0, 0, 6, mobj_handler(h_void)};
  g_entries[6] = {};
  g_base_map = {nullptr, g_base_entries};
  g_mid_map = {&g_base_map, k_empty};  // an empty list is passed over
  // The lookup goes from g_map through g_mid_map to g_base_map and stops at the first match: code
  // 1 ends at h_void here, code 9 is found in the base.
  g_map = {&g_mid_map, g_entries};
  MObjClassInfo& cls = g_a;
  cls = {};
  cls.base = &StMobjCmdTarget_s_ClassInfo;
  stMobj* o = __MObj_New(nullptr, &cls);
  ASSERT_NE(o, nullptr);
  // Set after o was created. Dispatch takes the map from the class record at the time of the call,
  // so swapping getMsgMap further down changes the answers for the same object.
  cls.getMsgMap = get_map;

  int extra = 42;
  // The high half of code is the message and the low half the code within it. 0x05000004 is
  // message 0x500 with code 4 and reaches h_extra_int, while 0x00000004 means 0x111 with code 4
  // and reaches h_extra.
  struct Case {
    int id, code;
    int answer;
    std::vector<std::string> calls;
  } cases[] = {
      {0, 0x00000001, 1, {"void"}},  // high half 0: the default message 0x111
      {0, 0x01110001, 1, {"void"}},
      {1, 0x00000001, 0, {}},        // ids 0-0 match only id 0
      {0x10000, 0x00000001, 1, {"void"}},  // only the id's low half counts
      {0, 0x00000002, 7, {"int"}},
      {7, 0x00000003, 1, {"id 7"}},
      {0x30009, 0x00000003, 1, {"id 9"}},
      {4, 0x00000003, 0, {}},
      {0, 0x00000004, 1, {"extra 42"}},
      {0, 0x05000004, 9, {"extra int 42"}},
      {0, 0x00000006, 0, {}},  // an unknown signature calls nothing
      {0, 0x00000009, 1, {"base"}},  // found in the base map
      {0, 0x00000005, 0, {}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    g_seen_obj = nullptr;
    EXPECT_EQ(MCmdTarget_OnCmdMsg(o, c.id, c.code, &extra), c.answer) << std::hex << c.code << " id " << c.id;
    EXPECT_EQ(g_calls, c.calls) << std::hex << c.code << " id " << c.id;
  }
  // The last case left g_seen_obj null, so this call has to set it. h_void takes no extra pointer,
  // so null will do.
  MCmdTarget_OnCmdMsg(o, 0, 1, nullptr);
  EXPECT_EQ(g_seen_obj, o);

  // A class without a map, or whose map is null, answers 0.
  cls.getMsgMap = get_null_map;
  EXPECT_EQ(MCmdTarget_OnCmdMsg(o, 0, 1, nullptr), 0);
  cls.getMsgMap = nullptr;
  EXPECT_EQ(MCmdTarget_OnCmdMsg(o, 0, 1, nullptr), 0);
}

void dtor_a(stMobj*) { g_calls.push_back("dtor a"); }
void dtor_b(stMobj*) { g_calls.push_back("dtor b"); }
void init_dtor_a(MObjClassInfo* t) { t->destructor = dtor_a; }
// On b's record this runs after init_dtor_a and overwrites its slot. The "dtor a" call must
// therefore come from a's own record, which is why the test also creates an object of a.
void init_dtor_b(MObjClassInfo* t) { t->destructor = dtor_b; }

TEST_F(MenuClass, DestructWalksTowardsTheRootAndRequestsDeletion) {
  MObjClassInfo& a = g_a;
  MObjClassInfo& b = g_b;
  a = {};
  b = {};
  a.base = &StMobjCmdTarget_s_ClassInfo;
  a.initClassInfo = init_dtor_a;
  b.base = &a;
  b.initClassInfo = init_dtor_b;
  __MObj_New(nullptr, &a);  // fills a as well
  stMobj* o = __MObj_New(nullptr, &b);
  ASSERT_NE(o, nullptr);
  __MObj_Destruct(o);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"dtor b", "dtor a"}));
  // The object is marked for deletion and taken out of drawing, but its slot can still be read
  // here.
  EXPECT_EQ(o->flags & (MOBJ_DELETE | MOBJ_DRAWN), MOBJ_DELETE);
  __MObj_Destruct(nullptr);
}

}  // namespace
