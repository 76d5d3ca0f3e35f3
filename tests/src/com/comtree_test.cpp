// Decision tree of a computer pilot on blobs built field by field: the blob check and relocation,
// the walk's branch rules, commands, the choice with its keep rules, the value terms, the stance
// and return operations, and the weapon handlers on a real mech record.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/libc/libc.h"
#include "src/com/com.h"
#include "src/gfx/model.h"
#include "src/main/game_main.h"
#include "src/menu/comdata.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkctrl_frame.h"
#include "src/rk/rkwep.h"
#include "src/sfx/spell.h"
#include "src/stage/stage.h"
#include "src/stat/lock.h"
#include "tests/support/com_tree.h"
#include "tests/support/log_capture.h"

namespace {

using comtree::Builder;
using comtree::DrawProbe;
using comtree::op_record;
using comtree::wep_record;

// Bodies of mechs 0 and 1 and one plain object. The first two lead back to their mech records
// through msg_ctx; g_target leads to none, so checks that need a mech behind the target get
// nothing from it.
StModel g_body, g_body1, g_target;

// Condition: constant a compared with constant b.
int const_cond(Builder& b, int a, uint8_t cmp, int v, uint8_t mode = 0) { return b.cond(0, a, cmp, 0, v, mode); }
// Command: variable n := v.
int set_var(Builder& b, int n, int v) { return b.cmd(n, 0, 1, v); }

// Each test builds a blob, loads it into slot 0 and then either runs a whole choice or calls one
// procedure directly. The pilot data, mech records and bodies are globals, so a case starts clean
// only after SetUp.
class ComTree : public ::testing::Test {
 protected:
  // Tests with a table of cases also call this themselves at the top of a loop, because relocated
  // links, command variables and pad bits would otherwise carry over from the case before.
  void SetUp() override {
    Com_Reset();
    std::memset(ComData, 0, sizeof ComData);
    std::memset(CopyOfSysInfo, 0, sizeof CopyOfSysInfo);
    for (int i = 0; i < 4; ++i) RkInst_Init(i);
    for (StModel* m : {&g_body, &g_body1, &g_target}) std::memset(static_cast<void*>(m), 0, sizeof *m);
    g_rk[0].eye_handle = 0xFF;
    g_rk[0].body = &g_body;
    g_body.kind = MODEL_KIND_MECH;
    g_body.msg_ctx = &g_rk[0];
    g_rk[1].body = &g_body1;
    g_body1.kind = MODEL_KIND_MECH;
    g_body1.msg_ctx = &g_rk[1];
    g_target.kind = MODEL_KIND_OBJECT;
    // Purge draws depend on the frame number being a multiple of 300. Frame 1 keeps them out of
    // the draw counts until a test sets FRAME itself.
    FRAME = 1;
  }
  void TearDown() override {
    Com_Reset();
  }
  // Loads the blob into slot 0 and sets the pilot up on mech 0. The write has to come first, since
  // ComInit checks the blob and turns its node indices into pointers in place. For the same reason
  // a slot can only be set up again after a fresh write.
  stComInfo* slot(const Builder& b) {
    b.write(0);
    return ComInit(0, 0, &g_rk[0]);
  }
  // One walk and choice of slot 0.
  static void choose() {
    // The tree procedures take the current pilot and its mech from these two globals and not from
    // arguments. Tests that call a handler directly have to set comp, and com_rkp where it is
    // used, in the same way.
    comp = &com_info[0];
    com_rkp = &g_rk[0];
    ComTree_SelMainProc(com_data(0)->tree);
  }
  // Finds the node table through the offset in the blob's header. The nodes hold usable pointers
  // only after slot has relocated them. The header is copied out because the tree is raw bytes.
  static tagNode* nodes() {
    ComTreeHead h;
    std::memcpy(&h, com_data(0)->tree, sizeof h);
    return reinterpret_cast<tagNode*>(com_data(0)->tree + h.node_ofs);
  }
};

// ---- walk ----
TEST_F(ComTree, ConditionBranchesFollowIfElseIfElse) {
  // x and y are the values expected in command variables 0 and 1, so they show which of the two
  // commands the walk reached. The draw count shows whether a condition with a random value was
  // evaluated or skipped.
  struct Case {
    const char* name;
    std::function<void(Builder&)> build;
    int16_t x, y;
    int draws;
    int flag_only = -1;  // a node flagged as having children whose child link is 0
  };
  const Case cases[] = {
      // if A (true, flagged with children but none linked); else-if B {X}: the chain ends at A.
      {"true if flagged with children but linking none",
       [](Builder& b) {
         // The last two arguments of node are the indices of the next sibling and of the first
         // child, with 0 for none. Here node 0 is followed by node 1, and node 2 hangs below node
         // 1. The last argument of a condition is its mode: 0 for if, 1 for else-if, 2 for else.
         b.node(COM_NODE_COND, uint8_t(const_cond(b, 1, 0, 0)), 1);
         b.node(COM_NODE_COND, uint8_t(const_cond(b, 0, 5, 0, 1)), 0, 2);
         b.node(COM_NODE_CMD, uint8_t(set_var(b, 0, 1)));
       },
       0, 0, 0, 0},
      // if A (true, no children); else-if B {X}: X is walked and B (a random value) never drawn.
      {"else-if after a childless true if",
       [](Builder& b) {
         b.node(COM_NODE_COND, uint8_t(const_cond(b, 1, 0, 0)), 1);
         // Value kind 11 is a random number and costs one draw when evaluated. With 0 draws
         // expected and variable 0 still set to 1, the walk must enter this node's child without
         // testing the condition.
         b.node(COM_NODE_COND, uint8_t(b.cond(11, 100, 0, 0, 1000, 1)), 0, 2);
         b.node(COM_NODE_CMD, uint8_t(set_var(b, 0, 1)));
       },
       1, 0, 0},
      {"if A {X} true: else {Y} skipped",
       [](Builder& b) {
         b.node(COM_NODE_COND, uint8_t(const_cond(b, 1, 0, 0)), 2, 1);
         b.node(COM_NODE_CMD, uint8_t(set_var(b, 0, 1)));
         b.node(COM_NODE_COND, uint8_t(const_cond(b, 0, 0, 0, 2)), 0, 3);
         b.node(COM_NODE_CMD, uint8_t(set_var(b, 1, 1)));
       },
       1, 0, 0},
      {"if A {X} false: else {Y} walked",
       [](Builder& b) {
         // 0 against 1 fails, so node 1 is passed over and the walk goes on to sibling 2, the
         // else, whose child sets variable 1.
         b.node(COM_NODE_COND, uint8_t(const_cond(b, 0, 0, 1)), 2, 1);
         b.node(COM_NODE_CMD, uint8_t(set_var(b, 0, 1)));
         b.node(COM_NODE_COND, uint8_t(const_cond(b, 0, 0, 0, 2)), 0, 3);
         b.node(COM_NODE_CMD, uint8_t(set_var(b, 1, 1)));
       },
       0, 1, 0},
      {"false if, tested else-if (one draw) true",
       [](Builder& b) {
         b.node(COM_NODE_COND, uint8_t(const_cond(b, 0, 0, 1)), 1, 2);
         // Here the if before it has failed, so this condition is really tested: one draw, a
         // number compared with 1000 that passes, and node 3 sets variable 1.
         b.node(COM_NODE_COND, uint8_t(b.cond(11, 100, 1, 0, 1000, 1)), 0, 3);
         b.node(COM_NODE_CMD, uint8_t(set_var(b, 0, 1)));
         b.node(COM_NODE_CMD, uint8_t(set_var(b, 1, 1)));
       },
       0, 1, 1},
      {"unknown comparison and value kind are false",
       [](Builder& b) {
         // Comparison code 9 makes this condition fail although its values are 1 and 0, so node 2
         // stays unwalked and the else-if is tested.
         b.node(COM_NODE_COND, uint8_t(const_cond(b, 1, 9, 0)), 1, 2);
         // A value of the unknown kind 99 is compared with the constant 0 under code 5, and the
         // walk is expected to enter node 3: variable 1 ends at 1 while variable 0 stays 0.
         b.node(COM_NODE_COND, uint8_t(b.cond(99, 0, 5, 0, 0, 1)), 0, 3);
         b.node(COM_NODE_CMD, uint8_t(set_var(b, 0, 1)));
         b.node(COM_NODE_CMD, uint8_t(set_var(b, 1, 1)));
       },
       0, 1, 0},
  };
  for (const Case& k : cases) {
    SetUp();
    Builder b;
    k.build(b);
    stComInfo* c = slot(b);
    ASSERT_NE(c->opmng.get(), nullptr) << k.name;
    if (k.flag_only >= 0) {
      // The mismatch is made by hand after relocation: the node's child link is first checked to
      // be null, then the flag is added. The walk therefore meets a node that claims children and
      // has none.
      ASSERT_EQ(nodes()[k.flag_only].child.get(), nullptr);
      nodes()[k.flag_only].flags |= COM_NODE_HAS_CHILDREN;
    }
    // -1 means no operation is running, so no keep rule of an earlier choice can take part.
    c->op_cur = -1;
    // The probe is created after set-up and right before the choice, so that it counts only the
    // draws of this one walk.
    DrawProbe probe;
    choose();
    EXPECT_EQ(c->cmd[0], k.x) << k.name;
    EXPECT_EQ(c->cmd[1], k.y) << k.name;
    EXPECT_EQ(probe.draws(), k.draws) << k.name;
  }
}

// Command variables are 16 bits wide and wrap. Operation codes 0 to 4 assign, add, subtract,
// multiply and divide; operand kinds 0, 1 and 2 are another variable, a constant and a random
// number below the operand.
TEST_F(ComTree, CommandsUseSixteenBitArithmeticAndRequestPurges) {
  struct Case {
    int16_t start;
    uint8_t op, kind;
    int32_t operand;
    int16_t want;
    int draws;
  };
  // Columns are start, operation, operand kind, operand, result and draws. Dividing by 0 gives -1,
  // or 1 for a negative start. 300 x 300 = 90000 wraps to 90000 - 65536 = 24464. The constant
  // 65536 is cut to 16 bits and so divides as 0. A random number below 0 or -4 is 0 but still
  // costs its draw. Operation 7 leaves the variable alone, and operand kind 9 counts as 0.
  const Case cases[] = {
      {5, 4, 1, 0, -1, 0},          {-5, 4, 1, 0, 1, 0},      {0, 4, 1, 0, -1, 0},
      {32767, 1, 1, 1, -32768, 0},  {300, 3, 1, 300, 24464, 0}, {7, 2, 1, 10, -3, 0},
      {9, 4, 1, 65536, -1, 0},      {9, 0, 2, 0, 0, 1},       {9, 0, 2, -4, 0, 1},
      {9, 1, 0, 5, 9 + 42, 0},      {9, 7, 1, 3, 9, 0},       {9, 0, 9, 3, 0, 0},
  };
  for (const Case& k : cases) {
    SetUp();
    Builder b;
    b.node(COM_NODE_CMD, uint8_t(b.cmd(2, k.op, k.kind, k.operand)));
    stComInfo* c = slot(b);
    c->op_cur = -1;
    c->cmd[2] = k.start;
    // Operand of the row with kind 0, which names variable 5: 9 + 42 = 51.
    c->cmd[5] = 42;
    DrawProbe probe;
    choose();
    EXPECT_EQ(c->cmd[2], k.want) << k.start << " op " << int(k.op) << " kind " << int(k.kind);
    EXPECT_EQ(probe.draws(), k.draws) << k.start << " op " << int(k.op);
  }
  // A random number below the operand, and the two purge requests.
  SetUp();
  Builder b;
  b.node(COM_NODE_CMD, uint8_t(b.cmd(3, 0, 2, 10)), 1);
  b.node(COM_NODE_CMD, uint8_t(b.cmd(2, 0, 0, 0, 3)), 2);
  b.node(COM_NODE_CMD, uint8_t(b.cmd(4, 0, 3, 1)), 3);
  b.node(COM_NODE_CMD, uint8_t(b.cmd(4, 0, 0, 0, 3)));
  stComInfo* c = slot(b);
  c->op_cur = -1;
  c->cmd[4] = 8;
  LogCapture log;
  // The generator is seeded twice with the same number: once to look at the first draw, once to
  // rewind it, so the command's own draw gives the same r.
  ps2_srand(77);
  const int r = ps2_rand();
  ps2_srand(77);
  choose();
  // Reduces the draw to 0..9 through its higher part. A draw of 100000, for example, stays 100000
  // below 163840 and gives 100000 / 16384 = 6.
  EXPECT_EQ(c->cmd[3], (r % (10 * 16384)) / 16384);
  // Kind 3 as the destination turns the command into a purge request for state 2. On the next line
  // kind 3 as the operand does the same for state 1, and the variable it is assigned to loses its
  // 8.
  EXPECT_EQ(c->purge[2], 0x02);
  EXPECT_EQ(c->purge[1], 0x02);
  EXPECT_EQ(c->cmd[4], 0);  // the purge operand counts as 0
  EXPECT_EQ(log.starting("com: slot 0: purge state 4").size(), 0u);
  EXPECT_EQ(c->purge[COM_PURGE_STATES - 1], 0);
}

// ---- relocation and the blob check ----
TEST_F(ComTree, RelocationPointsNodesAtTheirRecords) {
  Builder b;
  // Node 0 has both a sibling and a child, the siblings run 0, 1, 3, 4, 5, and node 2 is the only
  // one below another. All four record sections are used, so each section's offset is checked on
  // its own.
  b.node(COM_NODE_COND, uint8_t(const_cond(b, 0, 0, 0)), 1, 2);
  b.node(COM_NODE_CMD, uint8_t(set_var(b, 0, 1)), 3);
  b.node(COM_NODE_CMD, uint8_t(set_var(b, 1, 1)));
  b.node(COM_NODE_OP, uint8_t(b.op(op_record(2, 50))), 4);
  b.node(COM_NODE_OP, uint8_t(b.op(op_record(3, 50))), 5);
  b.node(COM_NODE_WEP, uint8_t(b.wep(wep_record(0))));
  stComInfo* c = slot(b);
  ComTreeHead h;
  std::memcpy(&h, com_data(0)->tree, sizeof h);
  uint8_t* blob = com_data(0)->tree;
  tagNode* n = nodes();
  EXPECT_EQ(n[0].next.get(), &n[1]);
  EXPECT_EQ(n[0].child.get(), &n[2]);
  EXPECT_EQ(n[2].next.get(), nullptr);
  EXPECT_EQ(n[0].rec.get(), blob + h.cond_ofs);
  // A record's address is its section's offset plus its index times the record size: 16 bytes for
  // a command, 128 for an operation. Node 2 holds command 1 and node 4 operation 1.
  EXPECT_EQ(n[2].rec.get(), blob + h.cmd_ofs + 16);
  EXPECT_EQ(n[4].rec.get(), blob + h.op_ofs + 128);
  EXPECT_EQ(n[5].rec.get(), blob + h.wep_ofs);
  EXPECT_EQ(c->op_num, 2);
  EXPECT_EQ(c->wep_num, 1);
  // Operation and weapon managers share the slot's storage. The operation managers come first, one
  // per operation record, and the weapon managers follow directly, so the start of the second
  // array moves with op_num.
  EXPECT_EQ(c->opmng.get(), reinterpret_cast<stComOpMng*>(c->storage));
  EXPECT_EQ(c->wepmng.get(), reinterpret_cast<stComWepMng*>(c->storage + 2 * sizeof(stComOpMng)));
  EXPECT_EQ(c->opmng.get()[1].rec.get(), reinterpret_cast<stOpData*>(blob + h.op_ofs + 128));
  EXPECT_EQ(c->opmng.get()[1].operate.get(), &op_roming);
}

TEST_F(ComTree, WeaponRecordsTakeTheFirstFittingSlot) {
  RkPlayerSt& m = g_rk[0];
  // One slot for each position value the records can ask for, plus an emptied one. No record below
  // is expected to get slot 3.
  const uint8_t positions[4] = {1, WEP_POS_ARMS, WEP_POS_INSIDE, WEP_POS_EMPTIED};
  m.asmp.weapon_count = 4;
  for (int i = 0; i < 4; ++i) {
    m.asmp.weapon[i].position = positions[i];
    m.asmp.weapon[i].range = 100.0f;
    m.weapon[i].params = &m.asmp.weapon[i];
  }
  struct Want {
    uint8_t want;
    int8_t klass;
    int slot;  // -1: no manager
    uint8_t arm;
  };
  // Want 2 finds slot 0, want 4 the inside weapon in slot 2. Wants 1 and 0 both find slot 1 and
  // differ only in the arm they note. Want 3 fits nothing here. A slot is not used up: the first
  // and the seventh record both get slot 0. Classes -1 and 11 get no manager even though a slot
  // would fit.
  const Want wants[] = {{2, 0, 0, 0},  {1, 0, 1, 1}, {0, 0, 1, 0}, {4, 0, 2, 0},
                        {3, 0, -1, 0}, {2, -1, -1, 0}, {2, 0, 0, 0}, {2, 11, -1, 0}};
  Builder b;
  // The records hang on no node. Managers are made from the weapon record section itself, so the
  // manager's index equals the record's index.
  for (const Want& w : wants) b.wep(wep_record(w.want, 50, w.klass));
  LogCapture log;
  stComInfo* c = slot(b);
  for (size_t i = 0; i < std::size(wants); ++i) {
    const stComWepMng& w = c->wepmng.get()[i];
    // A null record pointer marks a manager that was not set up. Such gaps stay in the array, so
    // code that runs over the managers has to test for them.
    EXPECT_EQ(w.rec.get() != nullptr, wants[i].slot >= 0) << i;
    if (wants[i].slot < 0) continue;
    EXPECT_EQ(w.slot, wants[i].slot) << i;
    EXPECT_EQ(w.arm, wants[i].arm) << i;
    EXPECT_EQ(w.weight, 50) << i;
  }
  EXPECT_EQ(log.starting("com: slot 0: weapon record class 11").size(), 1u);
}

TEST_F(ComTree, DamagedBlobsAreRefusedBeforeRelocation) {
  // A sound blob of three nodes, one operation record and two command records. Each case changes
  // exactly one thing in it, so the refusal can have only that one reason.
  auto base = [] {
    Builder b;
    b.node(COM_NODE_OP, uint8_t(b.op(op_record(2, 50))), 1, 2);
    b.node(COM_NODE_CMD, uint8_t(set_var(b, 0, 1)));
    b.node(COM_NODE_CMD, uint8_t(set_var(b, 1, 1)));
    return b;
  };
  struct Case {
    const char* name;
    std::function<void(Builder&)> edit;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* why;
  };
  // Overwrites a 32-bit header field in the finished bytes. Byte 12 holds the node table's offset,
  // 16 that of the operation records and 28 that of the commands. A node table at 20 would begin
  // inside the header, an operation record at 5100 would end at 5228, and a command at 5112 would
  // end at 5128.
  auto put32 = [](std::vector<uint8_t>& v, size_t at, int32_t x) { std::memcpy(&v[at], &x, 4); };
  const Case cases[] = {
      {"sibling past the node count", [](Builder& b) { b.nodes[1].next = 3; }, nullptr, "link past the node count"},
      {"record index past its section", [](Builder& b) { b.nodes[0].index = 1; }, nullptr,
       "record index past its section"},
      {"a cycle", [](Builder& b) { b.nodes[2].next = 1; b.nodes[1].next = 2; }, nullptr, "a node reached twice"},
      {"operation records past the end", nullptr, [&](std::vector<uint8_t>& v) { put32(v, 16, 5100); },
       "operation records outside the blob"},
      {"node table before the header's end", nullptr, [&](std::vector<uint8_t>& v) { put32(v, 12, 20); },
       "node table outside the blob"},
      {"command record past the end", nullptr, [&](std::vector<uint8_t>& v) { put32(v, 28, 5112); },
       "record index past its section"},
  };
  for (const Case& k : cases) {
    SetUp();
    Builder b = base();
    if (k.edit) k.edit(b);
    std::vector<uint8_t> v = b.bytes();
    if (k.damage) k.damage(v);
    // The bytes go straight into the slot, because slot would write the builder's own version
    // without the damage.
    std::memcpy(com_data(0)->tree, v.data(), v.size());
    LogCapture log;
    stComInfo* c = ComInit(0, 0, &g_rk[0]);
    // A refusal must come before the first link is changed. A blob relocated halfway would be left
    // with a mix of indices and pointers.
    EXPECT_EQ(std::memcmp(com_data(0)->tree, v.data(), v.size()), 0) << k.name;
    EXPECT_EQ(c->op_num, 0) << k.name;
    // A pilot without a tree stays in its slot but presses nothing.
    EXPECT_EQ(DF_ComInKey(0), 0u) << k.name;
    EXPECT_EQ(log.lines(), std::vector<std::string>{std::string("com: slot 0: pilot tree refused: ") + k.why})
        << k.name;
  }
  // A second set-up without reloading the pilot data finds the relocated links.
  SetUp();
  stComInfo* c = slot(base());
  EXPECT_EQ(c->op_num, 1);
  LogCapture log;
  // The first set-up replaced the indices by pointers. Read as indices again, these exceed the
  // node count, so the blob is refused and not relocated twice.
  c = ComInit(0, 0, &g_rk[0]);
  EXPECT_EQ(c->op_num, 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"com: slot 0: pilot tree refused: link past the node count"});
}

// ---- choice ----
TEST_F(ComTree, ForcedAndEqualOperations) {
  Builder b;
  // The size is taken before the node is added, so each node links to the one after it. The last
  // one would link to node 4, which does not exist, and the next line cuts that link.
  for (uint8_t w : {50, 80, 90, 90}) b.node(COM_NODE_OP, uint8_t(b.op(op_record(2, w))), b.nodes.size() + 1);
  b.nodes.back().next = 0;
  stComInfo* c = slot(b);
  c->op_cur = -1;
  choose();
  EXPECT_EQ(s_idSelOp, 2);  // 0.9 twice: the first
  EXPECT_FLOAT_EQ(s_valueMaxOp, 0.9f);
  // A negative value forces the operation, however high the others score: -1.0 x 0.8 = -0.8 beats
  // 0.9. The plus sign turns the lambda into the plain function pointer that the manager stores.
  c->opmng.get()[1].value_nosel = +[](stComOpMng*, void*) { return -1.0f; };
  choose();
  EXPECT_EQ(s_idSelOp, 1);
  EXPECT_EQ(s_flagForceOp, 1);
  EXPECT_FLOAT_EQ(s_valueMaxOp, -0.8f);
  // Operations above kind 10 get no manager and are never chosen.
  SetUp();
  Builder k;
  // Weight 100 would win easily against weight 10 if kind 11 were accepted. The refused record
  // still takes up index 0, so the remaining operation is chosen as number 1.
  k.node(COM_NODE_OP, uint8_t(k.op(op_record(11, 100))), 1);
  k.node(COM_NODE_OP, uint8_t(k.op(op_record(2, 10))));
  LogCapture log;
  c = slot(k);
  c->op_cur = -1;
  choose();
  EXPECT_EQ(s_idSelOp, 1);
  EXPECT_EQ(log.starting("com: slot 0: operation 0 of kind 11").size(), 1u);
}

TEST_F(ComTree, RunningOperationKeepsItsMinimumDurationUnlessStuck) {
  Builder b;
  // Operation 0 has the far lower weight but a minimum duration of 10 frames. After 3 frames that
  // minimum is what holds it against operation 1.
  b.node(COM_NODE_OP, uint8_t(b.op(op_record(2, 10, 0, 100, 10, 100))), 1);
  b.node(COM_NODE_OP, uint8_t(b.op(op_record(2, 90))));
  stComInfo* c = slot(b);
  c->opmng.get()[0].move_check = nullptr;
  // At 29 stuck frames the minimum duration still counts; at 30 it is dropped and the better
  // operation takes over.
  for (const auto& [stuck, want] : {std::pair{29, 0}, std::pair{30, 1}}) {
    c->op_cur = 0;
    c->opmng.get()[0].frames = 3;
    c->stuck_frames = uint16_t(stuck);
    choose();
    EXPECT_EQ(c->op_cur, want) << stuck;
  }
  // The change of operation clears the counter, so the new operation is not counted as stuck from
  // its first frame.
  EXPECT_EQ(c->stuck_frames, 0);
  // A select procedure that refuses keeps the running one and counts its frame.
  c->op_cur = 0;
  // 50 frames are past the minimum of 10 and below the maximum of 100, so operation 1 wins on its
  // score and only its own select procedure can stop the change.
  c->opmng.get()[0].frames = 50;
  c->opmng.get()[1].select = +[](stComOpMng*, stOpData*, void*) { return 0; };
  choose();
  EXPECT_EQ(c->op_cur, 0);
  EXPECT_EQ(c->opmng.get()[0].frames, 51);
}

TEST_F(ComTree, WeaponChoicePressesTheChangeAndDrawsPurgesInOrder) {
  RkPlayerSt& m = g_rk[0];
  m.asmp.weapon_count = 2;
  for (int i = 0; i < 2; ++i) {
    m.asmp.weapon[i].position = 1;
    m.asmp.weapon[i].kind = 3;
    m.asmp.weapon[i].range = 100.0f;
    m.asmp.weapon[i].ammo = 10;
    m.asmp.weapon[i].magazine = 10;
    m.weapon[i].params = &m.asmp.weapon[i];
  }
  stComWepData w = wep_record(2, 100);
  w.frames_min = 20;
  Builder k;
  k.node(COM_NODE_OP, uint8_t(k.op(op_record(2, 50))), 1);
  k.node(COM_NODE_WEP, uint8_t(k.wep(w)));
  stComInfo* c = slot(k);
  // With a chance of 100 each purge draw succeeds, so the flags show exactly which draws were
  // made.
  c->data->purge_chance = 100;
  c->target = &g_target;
  c->dist = 75.0f;
  // Slot 1 is both in hand and requested, while the record's first fitting slot is 0. Choosing it
  // therefore needs a press of the change button.
  m.weapon_sel[WEP_SEL_SELECTED] = 1;
  m.weapon_sel[WEP_SEL_TARGET] = 1;
  m.asmp.weapon[1].ammo = 0;  // the weapon in hand is empty
  FRAME = 300;
  {
    DrawProbe probe;
    choose();
    EXPECT_EQ(c->wep_slot, 0);
    EXPECT_EQ(c->wep_cur, 0);
    EXPECT_EQ(c->pad & COMPAD_CHANGE, COMPAD_CHANGE);
    EXPECT_TRUE(c->flags & COM_F_PURGE_HAND);
    EXPECT_EQ(probe.draws(), 1);  // the purge draw; no left-hand gun, no extension
  }
  // The requested slot now holds the choice: frames on the weapon count while it is held.
  c->pad = 0;
  // Plays the mech's part: the button was down in the last frame and the mech has switched to slot
  // 0. In hand and requested now agree with the choice, so no new press may follow.
  c->prev_pad = COMPAD_CHANGE;
  m.weapon_sel[WEP_SEL_TARGET] = 0;
  m.weapon_sel[WEP_SEL_SELECTED] = 0;
  FRAME = 301;
  choose();
  EXPECT_EQ(c->pad & COMPAD_CHANGE, 0u);
  // The first choice did not count because the weapon was not in hand yet. Counting starts with
  // the first frame in which it is held.
  EXPECT_EQ(c->wepmng.get()[0].frames, 1);

  // An empty extension of kind 2 draws for its purge every 300th frame after a weapon choice
  // (step 7), never after the no-weapon rule (step 8), which draws for the weapon in hand only.
  RkPartsExtSt* ext = RkCtrl_GetPartsExt(&m);
  ASSERT_NE(ext, nullptr);
  ext->kind = 2;
  ext->uses_left = 0;
  ext->work = nullptr;
  m.asmp.weapon[0].part_id = 1;
  struct Case {
    bool target;
    int draws;
    uint16_t flags;
  };
  // With a target, the weapon in hand and the extension both draw: two draws, two flags. Without
  // one, only the weapon in hand draws. The change button is pressed either way, because slot 1 is
  // in hand again and still empty.
  for (const Case& k : {Case{true, 2, COM_F_PURGE_HAND | COM_F_PURGE_EXT}, Case{false, 1, COM_F_PURGE_HAND}}) {
    c->pad = c->prev_pad = 0;
    c->flags = 0;
    c->wep_cur = -1;
    c->wep_slot = 0;
    c->target = k.target ? &g_target : nullptr;
    m.weapon_sel[WEP_SEL_SELECTED] = m.weapon_sel[WEP_SEL_TARGET] = 1;
    FRAME = 600;
    DrawProbe probe;
    choose();
    EXPECT_EQ(probe.draws(), k.draws) << k.target;
    EXPECT_EQ(c->flags & (COM_F_PURGE_HAND | COM_F_PURGE_EXT), k.flags) << k.target;
    EXPECT_EQ(c->pad & COMPAD_CHANGE, COMPAD_CHANGE) << k.target;
  }
}

TEST_F(ComTree, AntiMissileWeaponsDrawWhateverTheChance) {
  // An incoming missile is passed to the pilot only as a pointer that is not null; its record
  // stays zeroed.
  static _spell2 incoming;
  RkPlayerSt& m = g_rk[0];
  m.asmp.weapon_count = 1;
  _weapon_st& wp = m.asmp.weapon[0];
  wp.position = WEP_POS_INSIDE;
  wp.part_id = 103;
  wp.range = 100.0f;
  wp.ammo = wp.magazine = 10;
  m.weapon[0].params = &wp;
  Builder k;
  k.node(COM_NODE_OP, uint8_t(k.op(op_record(2, 50))), 1);
  k.node(COM_NODE_WEP, uint8_t(k.wep(wep_record(4, 50))));
  ps2_srand(DrawProbe().seed);
  // Works out in advance how the first draw under the probe's seed compares with 50. The row with
  // chance 50 depends on it, so the test holds whichever way that draw falls.
  const bool first_below_50 = ps2_rand() % 100 < 50;
  struct Case {
    uint8_t chance;
    bool missile;
    int draws;
    bool at_once;  // chosen without a score
  } cases[] = {
      {0, false, 0, false},  {50, false, 0, false},           {100, false, 0, false},
      {0, true, 1, true},    {50, true, 1, first_below_50},   {100, true, 1, true},
  };
  // Without a missile there is no draw and the weapon is chosen by its score. With one there is a
  // draw at each of the three chances. Chances 0 and 100 then take the weapon at once, and chance
  // 50 does so only if the draw is below 50.
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "chance " << int(t.chance) << " missile " << t.missile);
    stComInfo* c = slot(k);
    ASSERT_EQ(c->wepmng.get()[0].slot, 0);
    c->data->antimissile = t.chance;
    c->target = &g_target;
    c->dist = 75.0f;
    c->missile = t.missile ? &incoming : nullptr;
    DrawProbe probe;
    choose();
    EXPECT_EQ(probe.draws(), t.draws);
    // The same weapon wins in each row, as it is the only one. Only the best value tells the two
    // ways apart: exactly -100 marks a choice made at once, anything higher a scored one.
    EXPECT_EQ(s_idSelWp, 0);
    EXPECT_EQ(s_idEqeWp, 0);
    EXPECT_EQ(c->wep_cur, 0);
    if (t.at_once)
      EXPECT_EQ(s_valueMaxWp, -100.0f);
    else
      EXPECT_GT(s_valueMaxWp, -100.0f);
  }
}

// ---- value terms ----
TEST_F(ComTree, ValueTerms) {
  Builder b;
  b.node(COM_NODE_OP, uint8_t(b.op(op_record(2, 50))));
  stComInfo* c = slot(b);
  comp = c;
  com_rkp = &g_rk[0];
  c->energy_ratio = 1.0f;
  g_rk[0].ap = 100;
  g_rk[0].asmp.max_ap = 0;  // x is then the largest float
  stComCalcValue t[8] = {};
  EXPECT_FLOAT_EQ(COMOP_CalcValue(t), 0.0f);
  t[3] = {50, 10, 0, 40};    // energy 1.0: fz_large saturates at 1
  t[0] = {50, 10, 0, 30};    // AP over a zero maximum: saturates at 1
  t[5] = {50, 10, 0, 100};   // no missile: adds nothing
  t[4] = {50, 10, 0, 100};   // no weapon slot chosen: adds nothing
  t[6] = {0, 0, 1, 100};     // positions 6 and 7 never add
  t[7] = {0, 0, 1, 100};
  t[2] = {50, 10, 1, 0};     // weight 0: off
  // Only the terms at 3 and 0 add, each at its full weight: 1 x 0.40 + 1 x 0.30 = 0.70.
  EXPECT_FLOAT_EQ(COMOP_CalcValue(t), 0.7f);
  // The target holds a lock on this com's mech.
  c->target = &g_body1;
  // The check needs three things together: a current lock on the target's mech, that lock aimed at
  // this pilot's body, and its locked flag. They are added one after another, and the answer turns
  // to 1 only with the last.
  EXPECT_EQ(COMOP_IsTgtLockON(c), 0);
  StWeaponLockManage& lk = g_rk[1].lock;
  lk.current = &lk.slot[0];
  lk.slot[0].target = &g_body;
  EXPECT_EQ(COMOP_IsTgtLockON(c), 0);
  lk.slot[0].flags = LOCK_LOCKED;
  EXPECT_EQ(COMOP_IsTgtLockON(c), 1);
  c->target = &g_target;
  EXPECT_EQ(COMOP_IsTgtLockON(c), 0);
}

// ---- operations ----
void set_area(const float* inner_max, const float* inner_min, const float* outer_max, const float* outer_min) {
  float f[12];
  // The system data holds the area as twelve floats in the order inner maximum, inner minimum,
  // outer maximum, outer minimum, with three axes each.
  for (int i = 0; i < 3; ++i) f[i] = inner_max[i], f[3 + i] = inner_min[i], f[6 + i] = outer_max[i], f[9 + i] = outer_min[i];
  std::memcpy(CopyOfSysInfo + SYSINFO_AREA, f, sizeof f);
}

TEST_F(ComTree, ReturnIntoTheAreaRampsFromInnerToOuterFace) {
  const float imax[3] = {100, 0, 100}, imin[3] = {-100, 0, -100}, omax[3] = {300, 0, 200}, omin[3] = {-300, 0, -200};
  set_area(imax, imin, omax, omin);
  Builder b;
  b.node(COM_NODE_OP, uint8_t(b.op(op_record(1, 100))));
  stComInfo* c = slot(b);
  comp = c;
  com_rkp = &g_rk[0];
  stComOpMng* m = &c->opmng.get()[0];
  struct Case {
    float x, z;
    int action;
    float want;
  };
  // The value falls from 0 at the inner face to -2 at the outer face and stays there beyond it: x
  // = 150 gives 2 x 50 / 200 = 0.5. With two axes outside, the one further out in units decides:
  // at (200, 175) x is 100 out and z 75, so the result is 2 x 100 / 200 = 1 and not 2 x 75 / 100 =
  // 1.5. Under COM_ACT_OB a point inside the area also gets a negative value.
  const Case cases[] = {
      {100, 0, 0, 0.0f},    {0, -100, 0, 0.0f},   {350, 0, 0, -2.0f},   {150, 0, 0, -0.5f},
      {0, -150, 0, -1.0f},  {150, 150, 0, -1.0f}, {200, 175, 0, -1.0f}, {85, 0, COM_ACT_OB, -0.15f},
  };
  for (const Case& k : cases) {
    c->pos[0] = k.x, c->pos[2] = k.z;
    g_rk[0].action = uint16_t(k.action);
    EXPECT_NEAR(vl_returnregion(m, m->work), k.want, 1e-5f) << k.x << "," << k.z;
  }
  // A marker past the array scores 0 and does nothing.
  c->opmng.get()[0].rec->param[1] = 200;
  LogCapture log;
  // A marker value that shows whether the operation wrote a destination.
  c->dest[0] = 5.0f;
  EXPECT_EQ(vl_returnregion(m, m->work), 0.0f);
  op_returnregion(m, m->work);
  EXPECT_EQ(c->dest[0], 5.0f);
  // The value procedure and the operation both meet the bad marker, yet it is reported once.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"com: slot 0: marker 200 outside 0..127"});
}

TEST_F(ComTree, StanceReplansByIntervalAndStuckCounter) {
  struct Case {
    uint8_t interval;
    int stuck;
    int draws;
  };
  // Interval 0 plans on each of the ten calls, interval 4 only twice. From 60 stuck frames on, the
  // interval is ignored and each call plans again; 59 is still too few.
  for (const Case& k : {Case{0, 0, 10}, Case{4, 0, 2}, Case{4, 60, 10}, Case{4, 59, 2}}) {
    SetUp();
    Builder b;
    stOpData d = op_record(0, 100);
    comtree::op_float(d, 40, 5.0f);  // a height offset: the yaw draw is a plan's only draw
    comtree::op_float(d, 32, 20.0f);
    d.param[65 - 16] = k.interval;
    b.node(COM_NODE_OP, uint8_t(b.op(d)));
    stComInfo* c = slot(b);
    comp = c;
    stComOpMng* m = &c->opmng.get()[0];
    c->stuck_frames = uint16_t(k.stuck);
    DrawProbe probe;
    // The operation is called directly here, so the test has to advance the frame count that the
    // interval is measured by.
    for (int f = 0; f < 10; ++f, ++m->frames) op_stdvsene(m, m->work);
    EXPECT_EQ(probe.draws(), k.draws) << int(k.interval) << " " << k.stuck;
  }
}

TEST_F(ComTree, CurveMoveDrawsForItsSideOnlyNearlyFaceOn) {
  struct Case {
    float face, dist;
    int draws;
    bool moved;
  };
  // Radius 20, tolerance 0; a height offset so that the plan draws nothing else.
  for (const Case& k : {Case{0.05f, 50.0f, 1, true}, Case{0.2f, 50.0f, 0, true}, Case{0.05f, 20.0f, 1, true},
                        Case{0.0f, 20.0f, 0, false}}) {
    SetUp();
    Builder b;
    stOpData d = op_record(0, 100);
    d.param[66 - 16] = 1;
    comtree::op_float(d, 32, 20.0f);
    comtree::op_float(d, 40, 5.0f);
    b.node(COM_NODE_OP, uint8_t(b.op(d)));
    stComInfo* c = slot(b);
    comp = c;
    stComOpMng* m = &c->opmng.get()[0];
    c->tg_face_term = k.face;
    c->dist_xz = k.dist;
    c->dest[0] = -7.0f;
    DrawProbe probe;
    op_stdvsene(m, m->work);
    EXPECT_EQ(probe.draws(), k.draws) << k.face << " " << k.dist;
    EXPECT_EQ(c->dest[0] != -7.0f, k.moved) << k.face << " " << k.dist;
  }
}

TEST_F(ComTree, OrbitFlipsItsSideWhenTheCountdownRunsOut) {
  Builder b;
  stOpData d = op_record(0, 100);
  d.param[66 - 16] = 3;
  b.node(COM_NODE_OP, uint8_t(b.op(d)));
  stComInfo* c = slot(b);
  comp = c;
  stComOpMng* m = &c->opmng.get()[0];
  auto* w = reinterpret_cast<ComStanceWork*>(m->work);
  op_stdvsene(m, m->work);
  EXPECT_EQ(w->side, 1);
  EXPECT_GE(w->countdown, 45);
  EXPECT_LE(w->countdown, 89);
  // Read before the loop, because each call counts the work area's value down. After exactly this
  // many further calls the side has changed.
  const int n = w->countdown;
  for (int f = 0; f < n; ++f) op_stdvsene(m, m->work);
  EXPECT_EQ(w->side, -1);
  // Above 60 stuck frames the side flips on each call, whatever is left of the countdown: from -1
  // to 1, then back to -1.
  c->stuck_frames = 61;
  op_stdvsene(m, m->work);
  EXPECT_EQ(w->side, 1);
  op_stdvsene(m, m->work);
  EXPECT_EQ(w->side, -1);
}

TEST_F(ComTree, RoamingReplansAtOnceNearItsDestination) {
  Builder b;
  stOpData d = op_record(2, 100);
  comtree::op_float(d, 16, 50.0f);
  const uint16_t interval = 99;
  std::memcpy(d.param + 4, &interval, 2);
  b.node(COM_NODE_OP, uint8_t(b.op(d)));
  stComInfo* c = slot(b);
  comp = c;
  stComOpMng* m = &c->opmng.get()[0];
  // Frame 7 of an interval of 99: no plan is due by time, so a new one can only come from being
  // close to the destination.
  m->frames = 7;
  c->dest[0] = 2.0f;
  DrawProbe near;
  op_roming(m, m->work);
  EXPECT_EQ(near.draws(), 4);
  // The call before has written a new destination, so x and z are both set again. 30 units is far
  // enough for the pilot to keep it, and nothing is drawn.
  c->dest[0] = 30.0f, c->dest[2] = 0.0f;
  DrawProbe far;
  op_roming(m, m->work);
  EXPECT_EQ(far.draws(), 0);
}

// ---- weapon handlers on a real mech record ----
TEST_F(ComTree, WeaponClassByPartIdAndSubType) {
  struct Case {
    uint8_t position, kind;
    uint32_t part;
    int klass;
  };
  // In position 3 the part id decides the class and other ids, such as 7, fall to class 10. In the
  // other positions the kind decides: 1, 2 and 4 give classes 2, 3 and 9, while 0, 3 and the
  // unknown 9 give class 1.
  const Case cases[] = {{3, 0, 96, 8},  {3, 0, 401, 8}, {3, 0, 104, 4}, {3, 0, 399, 4}, {3, 0, 405, 5},
                        {3, 0, 107, 6}, {3, 0, 7, 10},  {0, 1, 7, 2},   {1, 2, 7, 3},   {0, 3, 7, 1},
                        {6, 4, 7, 9},   {0, 0, 7, 1},   {4, 9, 7, 1}};
  for (const Case& k : cases) {
    _weapon_st w{};
    w.position = k.position, w.kind = k.kind, w.part_id = k.part;
    EXPECT_EQ(COM_WeaponClass(&w), k.klass) << int(k.position) << " " << int(k.kind) << " " << k.part;
  }
}

TEST_F(ComTree, FireProceduresOnAMech) {
  RkPlayerSt& m = g_rk[0];
  struct Case {
    const char* name;
    int klass;
    std::function<void(stComInfo*, stComWepData&, _weapon_st&)> setup;
    std::vector<int> fires;  // result of successive calls
    uint32_t pad_cleared;    // bits the last call must have removed
  };
  const Case cases[] = {
      {"gun chance 0 never", 1, [](stComInfo*, stComWepData& r, _weapon_st&) { r.chance = 0; }, {0, 0}, 0},
      {"gun chance 1 always", 1, [](stComInfo*, stComWepData& r, _weapon_st&) { r.chance = 1; }, {1, 1}, 0},
      {"gun exactly at range", 1,
       [](stComInfo* c, stComWepData& r, _weapon_st&) {
         r.chance = 1;
         // The range set below is 100, so a distance equal to the range is already too far.
         c->dist = 100.0f;
       },
       {0}, 0},
      {"gun not in sight, blind chance 0 and a draw above", 1,
       [](stComInfo* c, stComWepData& r, _weapon_st&) {
         r.chance = 1;
         c->flags = 0;
         c->target = &g_body1;  // an object target would be shot at without sight
         r.blind = 0;
         for (unsigned seed = 1;; ++seed) {  // a first draw above 0 (mod 100)
           ps2_srand(seed);
           if (ps2_rand() % 100 != 0) {
             ps2_srand(seed);
             break;
           }
         }
       },
       {0}, 0},
      {"decoy waits its interval", 4,
       [](stComInfo*, stComWepData& r, _weapon_st&) {
         r.chance = 1;
         // After a shot the handler waits two calls and fires again on the next one, which gives
         // 1, 0, 0, 1.
         r.interval = 2;
       },
       {1, 0, 0, 1}, 0},
      {"pile banker reach 10 acts as 30", 9,
       [](stComInfo* c, stComWepData& r, _weapon_st&) {
         r.chance = 1;
         r.reach = 10;
         r.cone_pitch = r.cone_yaw = 10;
         // 25 lies outside the stored reach of 10 but inside the 30 it is raised to, so a shot
         // proves that the raised value is the one used.
         c->dist = 25.0f;
       },
       {1}, 0},
      {"locked shot within the lock distance", 1,
       [](stComInfo* c, stComWepData& r, _weapon_st&) {
         r.chance = 1;
         r.reach = 60;
         c->pitch_diff = 3.0f;  // outside every cone: only the lock fires
         StWeaponLockManage& lk = g_rk[0].lock;
         lk.current = &lk.slot[0];
         lk.slot[0].target = c->target;
         lk.slot[0].flags = LOCK_LOCKED;
       },
       {1}, 0},
      {"locked shot beyond the lock distance needs a lock level", 1,
       [](stComInfo* c, stComWepData& r, _weapon_st&) {
         r.chance = 1;
         r.reach = 10;
         r.lock_min = 5;
         c->pitch_diff = 3.0f;
         StWeaponLockManage& lk = g_rk[0].lock;
         lk.current = &lk.slot[0];
         lk.slot[0].target = c->target;
         lk.slot[0].flags = LOCK_LOCKED;
         // One frame short of the required lock level of 5. The target at 50 is also beyond the
         // reach of 10, so the lock alone may not fire the shot.
         lk.slot[0].locked_frames = 4;
       },
       {0}, 0},
      {"stance cannon in its stance clears boost and moves", 3,
       [](stComInfo* c, stComWepData& r, _weapon_st&) {
         r.chance = 1;
         g_rk[0].action = COM_ACT_CANNON;
         c->pad = 0x4C50 | COMPAD_TURN_POS;
       },
       {1}, 0x4C50},
      {"floating mine too far", 8,
       [](stComInfo* c, stComWepData& r, _weapon_st&) {
         r.chance = 1;
         // The limit is 30 and includes it: 31 is refused here and 30 fires in the next case.
         c->dist_xz = 31.0f;
       },
       {0}, 0},
      {"floating mine close", 8,
       [](stComInfo* c, stComWepData& r, _weapon_st&) {
         r.chance = 1;
         c->dist_xz = 30.0f;
         c->tg_ofs[1] = 3.0f;
       },
       {1}, 0},
      {"bomb over the shoulder", 7,
       [](stComInfo* c, stComWepData& r, _weapon_st&) {
         r.reach = 50;
         r.interval = 0;
         r.lock_over = 0;
         c->vel[2] = -1.0f;  // backwards against a heading of 0
         c->yaw_diff = 2.0f;
         c->dist_xz = 40.0f;
         c->tg_ofs[1] = 0.0f;
       },
       {1}, 0},
  };
  for (const Case& k : cases) {
    SetUp();
    std::memset(CopyOfSysInfo, 0, sizeof CopyOfSysInfo);
    // An area far larger than any distance used, with inner and outer faces alike, so that the
    // area does not get in the way of a shot.
    const float imax[3] = {1000, 0, 1000}, imin[3] = {-1000, 0, -1000};
    set_area(imax, imin, imax, imin);
    stComInfo* c = slot(Builder());
    comp = c;
    com_rkp = &m;
    c->target = &g_target;
    c->flags = COM_F_SIGHT;
    c->dist = c->dist_xz = 50.0f;
    _weapon_st& w = m.asmp.weapon[0];
    w = {};
    w.range = 100.0f;
    w.ammo = 5;
    w.magazine = 5;
    static stComWepData r;  // game pointers to these must lie low
    static stComWepMng mng;
    r = wep_record(0);
    r.klass = int8_t(k.klass);
    // Runs before COM_InitWeapon, which reads the record and may rewrite it. It runs after the
    // defaults above, so a case only states what differs: a target in sight at 50, range 100,
    // ammunition left.
    k.setup(c, r, w);
    mng = {};
    ASSERT_EQ(COM_InitWeapon(&mng, &r, &w, 0), 1) << k.name;
    // Keeps the pad bits the case has set. They are restored before each call, so a press left
    // over from the call before cannot pass for a new one.
    const uint32_t keep = c->pad;
    for (size_t i = 0; i < k.fires.size(); ++i) {
      c->prev_pad = 0;
      c->pad = keep;
      EXPECT_EQ(mng.fire(&mng, &r, &w, mng.work), k.fires[i]) << k.name << " call " << i;
      EXPECT_EQ((c->pad & COMPAD_FIRE) != 0, k.fires[i] == 1) << k.name << " call " << i;
    }
    if (k.pad_cleared) {
      EXPECT_EQ(c->pad & k.pad_cleared, 0u) << k.name;
    }
    if (k.klass == 9) {
      // The raised limits are written into the record itself, not only into the manager.
      EXPECT_EQ(r.reach, 30);
      EXPECT_EQ(r.cone_pitch, 15);
      EXPECT_EQ(r.cone_yaw, 25);
    }
  }
  // Set-up write-backs.
  static stComWepData r;
  static stComWepMng mng;
  r = wep_record(0);
  // Both maxima lie below their minima and the weight is 0. Set-up raises each maximum to its
  // minimum, 20 to 60 and 3 to 9, and uses 50 for the weight in the manager while the record keeps
  // its 0.
  r.value_min = 60, r.value_max = 20, r.frames_min = 9, r.frames_max = 3, r.weight = 0;
  _weapon_st& w = g_rk[1].asmp.weapon[0];
  w = {};
  w.range = 80.0f;
  mng = {};
  COM_InitWeapon(&mng, &r, &w, 0);
  EXPECT_EQ(mng.weight, 50);
  EXPECT_EQ(r.weight, 0);
  EXPECT_EQ(r.value_max, 60);
  EXPECT_EQ(r.frames_max, 9);
  EXPECT_EQ(r.ideal, 60);
  // An ideal distance beyond the weapon's range is cut down to that range, here 80.
  r.ideal = 500;
  COM_InitWeapon(&mng, &r, &w, 0);
  EXPECT_EQ(r.ideal, 80);
}

TEST_F(ComTree, MissileCountsWantedLocksAndPressesOnEvenFrames) {
  Builder b;
  b.node(COM_NODE_OP, uint8_t(b.op(op_record(2, 50))));
  stComInfo* c = slot(b);
  comp = c;
  com_rkp = &g_rk[0];
  c->target = &g_target;
  c->flags = COM_F_SIGHT;
  c->dist = 50.0f;
  _weapon_st& w = g_rk[0].asmp.weapon[0];
  w = {};
  w.range = 100.0f;
  w.kind = 1;
  w.lock_on = 1;
  static stComWepData r;
  static stComWepMng mng;
  r = wep_record(2);
  r.chance = 1;
  mng = {};
  ASSERT_EQ(COM_InitWeapon(&mng, &r, &w, 0), 1);
  auto* k = reinterpret_cast<ComMissileWork*>(mng.work);
  EXPECT_EQ(k->lock_needed, 1);
  StWeaponLockManage& lk = g_rk[0].lock;
  lk.current = &lk.slot[0];
  lk.slot[0].target = &g_target;
  lk.slot[0].flags = LOCK_LOCKED;
  lk.locked_shots = 3;
  // The missile handler times its presses by the frame count of the running operation, which is
  // why this test needs an operation in its tree.
  stComOpMng& op = c->opmng.get()[0];
  for (int f = 0; f < 2; ++f) {
    op.frames = uint16_t(f);
    c->pad = 0;
    // The handler reports 1 on both frames but presses the button only on the even one. The result
    // alone does not tell whether the button is down.
    EXPECT_EQ(mng.fire(&mng, &r, &w, mng.work), 1);
    EXPECT_EQ(c->pad & COMPAD_FIRE, f % 2 == 0 ? COMPAD_FIRE : 0u);
  }
  EXPECT_EQ(k->current, 3);
  EXPECT_EQ(k->largest, 3);
  EXPECT_EQ(k->wanted, 2);  // max(previous 0, 2) - 1, then one up towards the largest
  // The lock is lost: the count of 3 becomes the previous one and the current one drops to 0, but
  // the largest count seen still drives the wanted number up.
  lk.slot[0].flags = 0;
  mng.fire(&mng, &r, &w, mng.work);
  EXPECT_EQ(k->previous, 3);
  EXPECT_EQ(k->current, 0);
  EXPECT_EQ(k->wanted, 3);  // 3 - 1, then one up
}

}  // namespace
