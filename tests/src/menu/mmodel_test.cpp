// Menu model instances: deferred deletion, motions against the Hermite keys, weapon colours,
// selection, data polygons through the node matrices, colour tables, shadows and the VU1 packet.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/rq/rq.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpkt.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_tex.h"
#include "tests/support/mmd_writer.h"
#include "tests/support/rq_fresh.h"

namespace {

using menufix::LowCopy;
using namespace mmdfix;

// Checks model instances from creation to the VU1 packet they send. Tests write a small Mmd, load
// it into a slot, bind an instance to it with the fixture's model, and then run the frame cycle:
// DF_MMODEL_UpdateMatrix opens a frame, DF_MMODEL_Play poses the nodes, DF_MMODEL_MakeVu1PacketRK
// writes the packet and DF_MMODEL_Update frees what was retired. The slot, its data blocks and the
// light tables are shared between instances, so many checks ask who still uses a block and when it
// may go. Packets are read back as DMA tags and register writes.
alignas(64) uint8_t g_area[64 * 1024];
alignas(64) uint8_t g_models[sizeof(_stMModel) * MMODEL_POOL + 64];
alignas(64) uint8_t g_mem[2 * 1024 * 1024];
// Packets are built from the start of this buffer, and the tests find fields by quadword index, so
// g_pkt + 16 * 28 is quadword 28.
alignas(64) uint8_t g_pkt[16 * 1024];

uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t rd64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Light sets 0 and 1 and their fog rows, as the menu data holds them.
std::string menu_data() {
  // Two light sets of 32 floats follow a 16-byte head and are numbered 1 to 64 throughout. Set 0
  // therefore starts with 1, 2, 3 and set 1 with 33, which makes a wrong set or row visible.
  std::string lights(16 + 2 * 128, '\0');
  for (int i = 0; i < 64; ++i) {
    const float v = float(i + 1);
    std::memcpy(&lights[16 + 4 * size_t(i)], &v, 4);
  }
  // Just the second 48-byte row is filled, so a draw with light set 1 has to pick up these values.
  // The colour bytes 0x44, 0x33 and 0x55 read back as 0x553344.
  std::string fog(16 + 2 * 48, '\0');
  const uint32_t colour = 0x3344, far = 0x11, near = 0x22;
  fog[16 + 48 + 2] = char(0x55);
  std::memcpy(&fog[16 + 48], &colour, 2);
  std::memcpy(&fog[16 + 48 + 40], &far, 4);
  std::memcpy(&fog[16 + 48 + 44], &near, 4);
  // The lights are entry 6 and the fog entry 8; the empty entries hold the places in between.
  return menufix::mdata_block({std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               lights, std::nullopt, fog});
}

class Models : public ::testing::Test {
 protected:
  // The allocator comes first, then the slots, then the instances on top of them. The light
  // globals are set by hand from entry 6, and the count of 2 matches the two sets written.
  void SetUp() override {
    DF_MMM_Init();
    DF_MMM_KindInit(0, g_mem, sizeof g_mem / 2);
    DF_MMM_KindInit(1, g_mem + sizeof g_mem / 2, sizeof g_mem / 2);
    DF_MMD_Init(g_area);
    DF_MMODEL_Init(g_models);
    data_ = std::make_unique<LowCopy>(menu_data());
    MenuMng.menuData = data_->data();
    MLightMng = static_cast<uint8_t*>(DF_MDATA_GetData(data_->data(), 6));
    MLightSetCount = 2;
  }
  void TearDown() override {
    MMDTopp = nullptr;
    MMDReadTopp = MMDReadCurp = nullptr;
    MModelTopp = nullptr;
    MLightMng = nullptr;
    MLightSetCount = 0;
    MenuMng = {};
    DF_MMM_Init();
  }
  stMMDSlot* slot(const Mmd& m, int kind, int id) {
    files_.emplace_back(std::make_unique<LowCopy>(mmd_file(m)));
    return DF_MMD_SetData(DF_MMD_GetNewMMD(nullptr), kind, id, files_.back()->data());
  }
  // Binds a new instance to the slot with ones as its last argument. Tests that need another scale
  // change the instance afterwards.
  _stMModel* model(stMMDSlot* s) {
    _stMModel* m = DF_MMODEL_GetNewModel(nullptr);
    static const float one[4] = {1, 1, 1, 1};
    DF_MMODEL_SetData(m, s, nullptr, nullptr, one);
    return m;
  }
  // Opens a new frame. Play works once per frame, so a test calls this before each further Play.
  static void frame() { DF_MMODEL_UpdateMatrix(); }
  // MenuMng.menuData and MLightMng point into this copy, so it has to last as long as the fixture.
  std::unique_ptr<LowCopy> data_;
  std::vector<std::unique_ptr<LowCopy>> files_;
};

TEST_F(Models, DeletionWaitsForTheEndOfTheFrame) {
  stMMDSlot* s = slot(minimal_mmd(1), 1, 2001);
  _stMModel* a = model(s);
  _stMModel* b = model(s);
  EXPECT_EQ(a->flags, MMODEL_USED | MMODEL_VISIBLE | MMODEL_HAS_OBJECTS | MMODEL_DRAW_NORMAL |
                          MMODEL_LOAD_TEXTURES | MMODEL_DATA_SET);
  // Two on one slot: the first goes without the data, which the second still uses.
  DF_MMODEL_DeleteModelAndMMD(a);
  // The delete mark for the data is not set because b still uses the slot; freeing it here would
  // take the data from under b.
  EXPECT_EQ(a->flags & MMODEL_DELETE_MMD, 0);
  _stMModel* c = DF_MMODEL_GetNewModel(nullptr);
  EXPECT_NE(c, a) << "not handed out in the frame of its deletion";
  // The deleted instance keeps its objects until DF_MMODEL_Update, because packets already built
  // this frame may refer to them.
  EXPECT_TRUE(a->objects);
  DF_MMODEL_Update();
  EXPECT_EQ(a->flags & MMODEL_USED, 0);
  EXPECT_FALSE(a->objects);
  EXPECT_EQ(s->used, 1);
  // Once Update has cleared the used flag, the entry is free again and is the first one found.
  EXPECT_EQ(DF_MMODEL_GetNewModel(nullptr), a);
  // The last one takes the slot with it, at the end of the frame.
  DF_MMODEL_DeleteModelAndMMD(b);
  EXPECT_NE(b->flags & MMODEL_DELETE_MMD, 0);
  EXPECT_EQ(s->used, 1);
  DF_MMODEL_Update();
  EXPECT_EQ(s->used, 0);
  EXPECT_EQ(b->flags & MMODEL_USED, 0);

  // General models stay loaded.
  stMMDSlot* g = slot(minimal_mmd(5), 1, 15001);
  _stMModel* d = model(g);
  DF_MMODEL_DeleteModelAndMMD(d);
  DF_MMODEL_Update();
  // Id 15001 is one of the general models, so deleting its last instance leaves the slot in use
  // and its data set.
  EXPECT_EQ(g->used, 1);
  EXPECT_EQ(g->dataSet, 1);
  // A plain deletion never takes the slot.
  stMMDSlot* r = slot(minimal_mmd(2), 2, 50);
  DF_MMODEL_DeleteModel(model(r));
  DF_MMODEL_Update();
  EXPECT_EQ(r->used, 1);
  EXPECT_EQ(DF_MMODEL_IsMMDUsing(r), 0);
  // No live instance is left on g either, yet it counts as in use; r, an ordinary slot, reports 0.
  EXPECT_EQ(DF_MMODEL_IsMMDUsing(g), 1);
}

// Builds a key that moves in x alone, with the tangent arriving at the key and the one leaving it.
Key key(uint16_t start, uint16_t length, float x, float in, float out) {
  Key k;
  k.start = start;
  k.length = length;
  k.pos[0] = x;
  k.posIn[0] = in;
  k.posOut[0] = out;
  return k;
}

// Reference curve for the cubic Hermite form: u = 0 gives p0 and u = 1 gives p1. With 0, 8, 10 and
// 20 at u = 0.25 the parts are 1.25 + 1.40625 - 0.9375 = 1.71875.
float hermite(float p0, float p1, float t0, float t1, float u) {
  return p0 * (2 * u * u * u - 3 * u * u + 1) + p1 * (3 * u * u - 2 * u * u * u) + t0 * (u * u * u - 2 * u * u + u) +
         t1 * (u * u * u - u * u);
}

Mmd animated() {
  Mmd m = minimal_mmd(9);
  Node child;
  child.trans[0] = 7;
  m.objects[0].nodes.push_back(child);
  Motion mo;
  mo.lastFrame = 4;
  // Between the two keys the curve uses the first key's outgoing tangent, 10, and the second key's
  // incoming one, 20. Node 0 links to node 1 as its child, and node 1 has no keys.
  mo.nodes = {MotionNode{{key(0, 4, 0, 0, 10), key(4, 4, 8, 20, 0)}, false, 1, -1}, MotionNode{{}, true}};
  m.motions = {mo};
  return m;
}

TEST_F(Models, MotionsFollowTheirKeysAndStopOrLoop) {
  _stMModel* m = model(slot(animated(), 2, 9));
  DF_MMODEL_SetAnim(m, 0, 0, 0, 0);
  const MModelObject& o = m->objects[0];
  // Four frames lie between the keys, so frame f stands at u = f / 4; the middle values come to
  // 1.71875, 2.75 and 4.40625.
  const float want[5] = {0, hermite(0, 8, 10, 20, 0.25f), hermite(0, 8, 10, 20, 0.5f), hermite(0, 8, 10, 20, 0.75f), 8};
  for (int f = 0; f <= 4; ++f) {
    frame();
    m->flags |= MMODEL_ROT_XZY;
    DF_MMODEL_Play(m);
    EXPECT_FLOAT_EQ(o.nodes[0].trans[0], want[f]) << f;
    // The child without animation keeps its rest pose below its parent.
    EXPECT_EQ(o.nodes[1].trans[0], 7.0f);
    // Row 3 of the world matrix is the translation. The child adds its own 7 to the parent's x, so
    // frame 4 gives 8 + 7 = 15.
    EXPECT_FLOAT_EQ(o.nodes[1].world[3][0], want[f] + 7.0f) << f;
  }
  EXPECT_EQ(o.finished, 1);
  // A motion that does not loop stays on its last frame, 4, with finished set.
  EXPECT_EQ(o.frame, 4);
  // Finished: not evaluated again.
  m->objects[0].nodes[0].trans[0] = -1;
  // The -1 written just before is a marker: if Play evaluated the keys again, it would be
  // overwritten.
  frame();
  DF_MMODEL_Play(m);
  EXPECT_EQ(o.nodes[0].trans[0], -1.0f);

  // Looping: after the last frame back to 0 and the first key.
  DF_MMODEL_SetAnim(m, 0, 0, 1, 0);
  for (int f = 0; f <= 5; ++f) {
    frame();
    DF_MMODEL_Play(m);
  }
  EXPECT_EQ(o.finished, 0);
  // Six plays show frames 0, 1, 2, 3, 4 and 0. The counter already names the next frame, 1, while
  // the pose is still that of frame 0.
  EXPECT_EQ(o.frame, 1);
  EXPECT_EQ(o.nodes[0].trans[0], 0.0f);
  EXPECT_EQ(o.nodes[0].key, 0);
  // Played once per frame only.
  DF_MMODEL_Play(m);
  // No new frame was opened, so the second Play must not advance the motion.
  EXPECT_EQ(o.frame, 1);

  // Out of range: nothing changes.
  DF_MMODEL_SetAnim(m, 1, 0, 0, 0);
  DF_MMODEL_SetAnim(m, 0, 1, 0, 0);
  // The model has one object and one motion, so index 1 is invalid in either place. The loop flag
  // from the earlier call shows that the refused calls did not reset the state.
  EXPECT_EQ(o.loop, 1);
  EXPECT_EQ(o.frame, 1);
}

TEST_F(Models, WeaponColoursPickTheirTextures) {
  Mmd m = minimal_mmd(3);
  m.textures.resize(12);
  // Colours above 5 act like 5: colour 7 shows texture 5. Ids in the 10000s show a pair, 2 *
  // colour and the one after it, so colour 2 gives 4 and 5, and colour 9 gives 10 and 11. Id 3001
  // shows no texture.
  const struct {
    int id, colour;
    std::vector<int> shown;
  } cases[] = {{11005, 7, {5}}, {12001, 0, {0}}, {10002, 2, {4, 5}}, {10002, 9, {10, 11}}, {3001, 1, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id * 10 + c.colour);
    _stMModel* md = model(slot(m, 1, c.id));
    uint8_t rec[16] = {};
    // The colour is taken from byte 15 of the part record; the rest of it is zero here.
    rec[15] = uint8_t(c.colour);
    DF_MMODEL_SetWepColor(md, rec);
    std::vector<int> shown;
    // A mask byte of 1 leaves a texture out, so the other values are collected as shown.
    for (int i = 0; i < MMODEL_MASK_BYTES; ++i)
      if (md->mask[i] != 1) shown.push_back(i);
    EXPECT_EQ(shown, c.shown);
  }
}

// One token per DMA tag: "cnt<qwc>:<last VIF code>", "ref<qwc>", "call", "ret".
std::vector<std::string> tokens(const uint8_t* p, const uint8_t* end) {
  std::vector<std::string> out;
  char buf[32];
  while (p < end) {
    const uint32_t w0 = rd32(p);
    const uint32_t qwc = w0 & 0xFFFF;
    // The tag id is in bits 28 to 30. A cnt tag has its qwc quadwords right behind it and is
    // stepped over together with them; ref and call point elsewhere, so the next tag is 16 bytes
    // on.
    switch ((w0 >> 28) & 7) {
      case 1:
        // Byte 28 is the last word of the first data quadword, where the builder puts the VIF code
        // that says what the data is for.
        std::snprintf(buf, sizeof buf, "cnt%u:%08x", qwc, rd32(p + 28));
        p += 16 * (1 + qwc);
        break;
      case 3:
        std::snprintf(buf, sizeof buf, "ref%u", qwc);
        p += 16;
        break;
      case 5:
        std::snprintf(buf, sizeof buf, "call");
        p += 16;
        break;
      default:
        std::snprintf(buf, sizeof buf, "tag%08x", w0);
        p += 16;
        break;
    }
    out.push_back(buf);
  }
  return out;
}

// The values written to a GS register by the packet's A+D writes of one register each.
std::vector<uint64_t> reg_writes(const uint8_t* p, const uint8_t* end, uint64_t reg) {
  std::vector<uint64_t> out;
  while (p < end) {
    const uint32_t w0 = rd32(p);
    const uint32_t n = (w0 >> 28) & 7 ? w0 & 0xFFFF : 0;
    // Matches a cnt of three quadwords: VIF codes, GIF tag and one A+D pair. Code 0x51000002 sends
    // two quadwords to the GS; the value is then at byte 48 and the register number at byte 56.
    if ((w0 >> 28) == 1 && n == 3 && rd32(p + 28) == 0x51000002 && rd64(p + 56) == reg) out.push_back(rd64(p + 48));
    p += (w0 >> 28) == 1 ? 16 * (1 + n) : 16;
  }
  return out;
}

TEST_F(Models, PacketOfOneNodeNormalAndSelected) {
  stMMDSlot* s = slot(minimal_mmd(2), 2, 50);
  _stMModel* m = model(s);
  m->param[0] = 3;
  frame();
  m->flags |= MMODEL_ROT_XZY;
  DF_MMODEL_Play(m);
  // The matrices have to be worked out by Play and the next frame opened before the packet is
  // built, since the packet refers to the node's pub matrix.
  frame();
  uint8_t* end = static_cast<uint8_t*>(DF_MMODEL_MakeVu1PacketRK(g_pkt, m, nullptr, 1));
  // Adding up the sizes gives the fixed positions used below: a cnt takes 1 + qwc quadwords, ref
  // and call take one. The two light refs land on quadwords 28 and 31, the fog data starts at 34,
  // the parameters at 41 and the end is at 56.
  const std::vector<std::string> want = {
      "cnt3:51000002",                                                  // ALPHA_2
      "call", "call", "cnt3:51000002",                                  // texture, CLUT, TEXFLUSH
      "cnt3:51000002", "cnt3:51000002", "cnt3:51000002", "cnt3:51000002",  // TEX0 reloads
      "cnt1:6c04000c", "ref4", "cnt1:6c040010", "ref4",                  // light matrices
      "cnt6:6c050014", "cnt10:6c090040",                                 // fog and registers; parameters
      "cnt1:6c040004", "ref4", "call",                                   // the node
      "cnt1:11000000"};
  EXPECT_EQ(tokens(g_pkt, end), want);
  // Kind 2 draws without a blend factor; the light set's rows, the fog row and the registers.
  EXPECT_EQ(reg_writes(g_pkt, end, 0x43), std::vector<uint64_t>{0x68});
  // Registers 0x06 and 0x07 are TEX0 of the two GS contexts. The two values differ just in the
  // CLUT load field at bits 61 to 63, 2 first and then 3.
  EXPECT_EQ(reg_writes(g_pkt, end, 0x06), (std::vector<uint64_t>{0x4000000045304000ull, 0x6000000045304000ull}));
  EXPECT_EQ(reg_writes(g_pkt, end, 0x07), (std::vector<uint64_t>{0x4000000045304000ull, 0x6000000045304000ull}));
  const uint8_t* lights = MLightMng.get() + 16 + 128;
  EXPECT_EQ(rd32(g_pkt + 16 * 28 + 4), gaddr(lights));
  EXPECT_EQ(rd32(g_pkt + 16 * 31 + 4), gaddr(lights + 64));
  const uint8_t* fog = g_pkt + 16 * 34;
  EXPECT_EQ(rd32(fog + 8), 0x11u);
  EXPECT_EQ(rd32(fog + 12), 0x22u);
  // GIF tag for three A+D writes, whose values follow at bytes 32, 48 and 64; the second word of
  // the first pair, 0x3D, is the fog colour register.
  EXPECT_EQ(rd64(fog + 16), 0x1000400000008003ull);
  EXPECT_EQ(rd64(fog + 32), 0x553344ull);
  EXPECT_EQ(rd64(fog + 40), 0x3Dull);
  EXPECT_EQ(rd64(fog + 48), 0x44ull);
  EXPECT_EQ(rd64(fog + 64), 0x7000Full);
  float param;
  std::memcpy(&param, g_pkt + 16 * 41, 4);
  EXPECT_EQ(param, 3.0f);
  const MModelObject& o = m->objects[0];
  // Counted back from the end: the closing cnt takes two quadwords, the chunk call before it one,
  // and the matrix ref one more.
  EXPECT_EQ(rd32(end - 16 * 4 + 4), gaddr(o.nodes[0].pub));
  EXPECT_EQ(rd32(end - 16 * 3 + 4), o.draw[0].chunks.addr);

  // A change detector over the packet's words, addresses left out.
  uint64_t h = 1469598103934665603ull;
  // The hash skips word 1 when the quadword's first word has id 3 or 5, the address of a ref or
  // call, because buffer addresses vary between builds. Data quadwords are judged by the same
  // test.
  for (const uint8_t* p = g_pkt; p < end; p += 16) {
    const uint32_t id = (rd32(p) >> 28) & 7;
    for (int w = 0; w < 4; ++w) {
      const uint32_t v = w == 1 && (id == 3 || id == 5) ? 0 : rd32(p + 4 * w);
      h = (h ^ v) * 1099511628211ull;
    }
  }
  // A deliberate change to the packet changes this number too; the checks above then say which
  // part moved.
  EXPECT_EQ(h, 2004990156756213745ull);

  // The chain runs through the VIF1 path without a complaint.
  rq_fresh();
  {
    LogCapture log;
    uint8_t* chain_end = static_cast<uint8_t*>(DF_MPKT_MakeEnd(end));
    ASSERT_EQ(chain_end, end + 16);
    // Channel 1 is VIF1, and 0x105 starts it from memory in chain mode, so the tags themselves
    // steer the transfer through the calls and back.
    rq_dma_kick(yrbo_rq(), 1, 0x105, 0, 0, gaddr(g_pkt));
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
  }

  // A selected part model: FIX 0, the slot's colour tables, TEST 0x5180B, the light directions
  // scaled by 1 / scale x and sent inline.
  stMMDSlot* ps = slot(minimal_mmd(3), 1, 2005);
  _stMModel* pm = model(ps);
  pm->scale[0] = 2;
  static const uint8_t rgb[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  DF_MMODEL_SetPartsCluts(pm, rgb, rgb);
  DF_MMODEL_Select(pm, 1, 0);
  // The parameter is the inverse of the scale in x: 1 / 2 = 0.5. It undoes the scale in the light
  // directions.
  EXPECT_EQ(pm->param[2], 0.5f);
  end = static_cast<uint8_t*>(DF_MMODEL_MakeVu1PacketRK(g_pkt, pm, nullptr, 0));
  const std::vector<std::string> tok = tokens(g_pkt, end);
  ASSERT_GE(tok.size(), 10u);
  // The directions are sent inline, as a VIF quadword and four of matrix, instead of by a ref,
  // because the scaled copy exists nowhere else.
  EXPECT_EQ(tok[8], "cnt5:6c04000c");
  EXPECT_EQ(rd32(g_pkt + 16 * 4 + 4), ps->textures[0].imagePacket.addr);
  EXPECT_EQ(rd32(g_pkt + 16 * 5 + 4), ps->textures[0].clutPacket.addr) << "the slot's table";
  EXPECT_EQ(reg_writes(g_pkt, end, 0x43), std::vector<uint64_t>{0x68});
  float light;
  std::memcpy(&light, g_pkt + 16 * 28 + 4, 4);
  // Quadword 28 is the first matrix row, and its second float in light set 0 is 2, scaled by 0.5.
  EXPECT_EQ(light, 1.0f);  // 2 / 2
  // Deselected: full blend and its own colour table.
  DF_MMODEL_Select(pm, 0, 0);
  end = static_cast<uint8_t*>(DF_MMODEL_MakeVu1PacketRK(g_pkt, pm, nullptr, 0));
  // The blend factor FIX is at bit 32 of ALPHA: 64 for the deselected part, 0 for the selected
  // one.
  EXPECT_EQ(reg_writes(g_pkt, end, 0x43), std::vector<uint64_t>{0x68 | 64ull << 32});
  EXPECT_EQ(rd32(g_pkt + 16 * 5 + 4), pm->cluts[0].packet.addr);
  // Hidden or deleted models send nothing.
  DF_MMODEL_DeleteModel(pm);
  // The deletion has not been carried out yet, but the packet pointer comes back unmoved, so a
  // deleted model is not drawn even in the same frame.
  EXPECT_EQ(DF_MMODEL_MakeVu1PacketRK(g_pkt, pm, nullptr, 0), g_pkt);
}

// An object without nodes (a damaged part model) keeps no node records and draws nothing; the
// object beside it is posed and drawn as ever.
TEST_F(Models, ObjectWithoutNodesIsSetAndSkipped) {
  Mmd mm = minimal_mmd(2);
  // The empty object goes in front, so posing and drawing must pass over it to reach the real one.
  mm.objects.insert(mm.objects.begin(), Object{});
  stMMDSlot* s = slot(mm, 2, 50);
  ASSERT_EQ(s->objectCount, 2);
  _stMModel* m = model(s);
  ASSERT_TRUE(m->objects);
  EXPECT_EQ(m->objects[0].nodeCount, 0);
  EXPECT_FALSE(m->objects[0].nodes);
  EXPECT_EQ(m->objects[1].nodeCount, 1);
  DF_MMODEL_Play(m);
  frame();
  uint8_t* end = static_cast<uint8_t*>(DF_MMODEL_MakeVu1PacketRK(g_pkt, m, nullptr, 1));
  const std::vector<std::string> t = tokens(g_pkt, end);
  ASSERT_GE(t.size(), 4u);
  // The last four tokens are one node's matrix and call and the closing cnt, so the empty object
  // added no draw of its own.
  EXPECT_EQ(std::vector<std::string>(t.end() - 4, t.end()),
            (std::vector<std::string>{"cnt1:6c040004", "ref4", "call", "cnt1:11000000"}));
}

// Nodes without chunks: a chunk offset outside the object is left as it stands instead of
// refusing the model, one inside is made an address as any; neither node is called.
TEST_F(Models, NodesWithoutChunksAreKeptAndNotCalled) {
  Mmd mm = minimal_mmd(2);
  mm.objects[0].nodes.insert(mm.objects[0].nodes.begin(), Node{});
  mm.objects[0].nodes.push_back(Node{});  // offset 0 from the writer
  std::string file = mmd_file(mm);
  const uint8_t* f = reinterpret_cast<const uint8_t*>(file.data());
  // Row 1 of the entry table, at byte 32, gives the object entry, and the word 16 bytes into that
  // entry gives object 0 relative to it.
  const uint32_t obj = rd32(f + 32) + rd32(f + rd32(f + 32) + 16);
  const uint32_t far = 0x7FFF0000;
  // Overwrites the chunk offset of node 0, which is the second word of its record.
  std::memcpy(&file[obj + MMD_OBJECT_HEAD + 4], &far, 4);
  files_.emplace_back(std::make_unique<LowCopy>(file));
  stMMDSlot* s = DF_MMD_SetData(DF_MMD_GetNewMMD(nullptr), 2, 50, files_.back()->data());
  ASSERT_TRUE(s->block);
  uint8_t* object = static_cast<uint8_t*>(DF_MDATA_GetData(s->objects, 0));
  const MMDNodeRec* nodes = mmd_nodes(object);
  EXPECT_EQ(nodes[0].chunks.addr, far);
  // With three nodes the chunk data starts after the object head, three 16-byte records and three
  // rest poses.
  EXPECT_EQ(nodes[1].chunks.get(), object + MMD_OBJECT_HEAD + 3 * (16 + MMD_REST_POSE));
  // Offset 0 becomes the object's own start: a valid address, but no chunk, so the chunk count has
  // to be what decides about drawing.
  EXPECT_EQ(nodes[2].chunks.get(), object);

  _stMModel* m = model(s);
  // Making the shadow table goes over the same nodes, so it must not follow the address of one
  // without chunks either.
  DF_MMODEL_SetShadow(m, 0);
  DF_MMODEL_Play(m);
  frame();
  uint8_t* end = static_cast<uint8_t*>(DF_MMODEL_MakeVu1PacketRK(g_pkt, m, nullptr, 1));
  const std::vector<std::string> t = tokens(g_pkt, end);
  ASSERT_GE(t.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(t.end() - 5, t.end()),
            (std::vector<std::string>{"cnt10:6c090040", "cnt1:6c040004", "ref4", "call", "cnt1:11000000"}));
  // The single call belongs to the middle node, the one that has a chunk.
  EXPECT_EQ(rd32(end - 16 * 3 + 4), nodes[1].chunks.addr);
  rq_fresh();
  LogCapture log;
  DF_MPKT_MakeEnd(end);
  rq_dma_kick(yrbo_rq(), 1, 0x105, 0, 0, gaddr(g_pkt));
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

// The corners (1, 0, 0), (1, 3, 0) and (1, 0, 3) have the mean (1, 1, 1); the node's translation
// of 10 in z moves it to (1, 1, 11).
TEST_F(Models, DataPolygonsThroughTheNodeMatrix) {
  Mmd mm = minimal_mmd(4);
  mm.objects[0].nodes[0].chunks[0].verts = {data_vertex(12, 1, 0, 0, 0, 1, 0), data_vertex(12, 1, 3, 0),
                                            data_vertex(12, 1, 0, 3)};
  mm.objects[0].nodes[0].trans[2] = 10;
  _stMModel* m = model(slot(mm, 1, 11002));
  float p[4], d[4];
  EXPECT_EQ(DF_MMODEL_GetDataPoly(m, 0, 12, p, d), -1) << "not played this frame";
  m->flags |= MMODEL_ROT_XZY;
  DF_MMODEL_Play(m);
  // The answers differ: -1 when the node matrices are not from this frame, -2 when the code is not
  // in the model and 0 when it is found.
  EXPECT_EQ(DF_MMODEL_GetDataPoly(m, 0, 13, p, d), -2);
  ASSERT_EQ(DF_MMODEL_GetDataPoly(m, 0, 12, p, d), 0);
  EXPECT_FLOAT_EQ(p[0], 1);
  EXPECT_FLOAT_EQ(p[1], 1);
  EXPECT_FLOAT_EQ(p[2], 11);
  EXPECT_EQ(p[3], 1.0f);
  EXPECT_FLOAT_EQ(d[1], 1);
  // A fourth component of 0 makes it a direction: the matrix turns it, but the translation does
  // not apply.
  EXPECT_EQ(d[3], 0.0f);
  frame();
  EXPECT_EQ(DF_MMODEL_GetDataPoly(m, 0, 12, p, d), -1);
}

TEST_F(Models, ShadowAndVertexColoursUseOwnTables) {
  Mmd mm = minimal_mmd(6);
  mm.objects[0].nodes[0].chunks[0].prim = 0xFFFF;
  mm.objects[0].nodes[0].chunks[0].verts[1].colour[3] = 0;
  stMMDSlot* s = slot(mm, 2, 60);
  _stMModel* m = model(s);
  const uint8_t* shared = m->objects[0].draw[0].chunks;
  DF_MMODEL_SetShadow(m, 0);
  const MModelObject& o = m->objects[0];
  ASSERT_NE(o.flags & MMOBJ_OWN_SHADOW, 0);
  const uint8_t* c = o.shadow[0].chunks;
  EXPECT_NE(c, shared);
  // The shadow copy clears bits 3 to 10 of the primitive word: 0xFFFF without 0x07F8 is 0xF807.
  // The primitive type in bits 0 to 2 stays.
  EXPECT_EQ(rd32(c + MMD_CHUNK_PRIM), 0xF807u);
  // The last word of the copied chunk is the VIF code MSCAL with address 0x600, which starts the
  // VU1 program there.
  EXPECT_EQ(rd32(c + mmd_chunk_bytes(c) - 4), 0x14000600u);
  float col[4];
  std::memcpy(col, c + MMD_CHUNK_HEAD + MMD_VERTEX_COLOUR, 16);
  EXPECT_EQ(col[0], 255.0f);
  EXPECT_EQ(col[3], 128.0f);
  std::memcpy(col, c + MMD_CHUNK_HEAD + MMD_VERTEX + MMD_VERTEX_COLOUR, 16);
  // Vertex 1 was written with alpha 0, and the shadow copy keeps it out by making its colour 0 as
  // well.
  EXPECT_EQ(col[0], 0.0f);
  EXPECT_EQ(rd32(shared + MMD_CHUNK_PRIM), 0xFFFFu) << "the slot's data is left alone";

  DF_MMODEL_SetVertColor(m, 0, 0x40302010);
  ASSERT_NE(o.flags & MMOBJ_OWN_DRAW, 0);
  std::memcpy(col, o.draw[0].chunks + MMD_CHUNK_HEAD + MMD_VERTEX * 2 + MMD_VERTEX_COLOUR, 16);
  // The packed colour has red in the lowest byte and alpha in the highest: 0x10 is 16 and 0x40 is
  // 64.
  EXPECT_EQ(col[0], 16.0f);
  EXPECT_EQ(col[3], 64.0f);
  std::memcpy(col, o.draw[0].chunks + MMD_CHUNK_HEAD + MMD_VERTEX + MMD_VERTEX_COLOUR, 16);
  EXPECT_EQ(col[3], 0.0f) << "a hidden vertex stays hidden";
  // A second copy retires the first until the end of the frame.
  const MMDNodeRec* first = o.draw;
  DF_MMODEL_CopyOMDTable(m, 0, 0);
  EXPECT_EQ(o.retiredDraw.get(), first);
  // The block header just below the data still says used, because a packet built earlier in the
  // frame may call into the old table.
  EXPECT_EQ((reinterpret_cast<const MMMBlock*>(first) - 1)->used, 1);
  DF_MMODEL_Update();
  EXPECT_EQ((reinterpret_cast<const MMMBlock*>(first) - 1)->used, 0);
  EXPECT_FALSE(o.retiredDraw);
}

TEST_F(Models, ColourTablesAreCopiedAndTheOldSetRetired) {
  Mmd mm = minimal_mmd(7);
  Texture t8;  // body-part palettes: 256 entries
  t8.psm = 0x13;
  mm.textures = {t8, t8, t8, t8, Texture{}};
  _stMModel* m = model(slot(mm, 1, 2003));
  static const uint8_t a[15] = {}, b[15] = {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200};
  DF_MMODEL_SetPartsCluts(m, a, b);
  ASSERT_TRUE(m->cluts);
  EXPECT_NE(m->flags & MMODEL_OWN_CLUTS, 0);
  const MModelClut* first = m->cluts;
  // A 16-entry CLUT is copied but not recoloured.
  EXPECT_EQ(std::memcmp(first[4].data.get(), m->slot->textures[4].clutData.get(), 64), 0);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(first[i].packet) << i;
    EXPECT_EQ(first[i].bytes, m->slot->textures[i].clutPacketBytes);
  }
  // Arm textures 2 and 3 take the second set.
  EXPECT_NE(std::memcmp(first[1].data.get(), first[2].data.get(), 64), 0);
  EXPECT_EQ(std::memcmp(first[2].data.get(), first[3].data.get(), 64), 0);
  DF_MMODEL_SetPartsCluts(m, a, b);
  // The set that was replaced stays allocated as prevCluts until DF_MMODEL_Update, like a retired
  // draw table.
  EXPECT_EQ(m->prevCluts.get(), first);
  EXPECT_NE(m->flags & MMODEL_PREV_CLUTS, 0);
  DF_MMODEL_Update();
  EXPECT_FALSE(m->prevCluts);
  EXPECT_EQ((reinterpret_cast<const MMMBlock*>(first) - 1)->used, 0);
}

TEST_F(Models, PartNamesAndBackUnits) {
  Mmd mm = minimal_mmd(8);
  mm.partInfo = true;
  mm.name = "CANNON X";
  mm.name2 = "B";
  mm.partKind = 2;
  _stMModel* m = model(slot(mm, 1, 10004));
  ASSERT_TRUE(DF_MMODEL_GetPartsName(m));
  EXPECT_EQ(std::string(DF_MMODEL_GetPartsName(m)), "CANNON X");
  // The second name is at a fixed 18 bytes after the first, so it does not depend on the first
  // name's length.
  EXPECT_EQ(std::string(DF_MMODEL_GetPartsName(m) + 18), "B");
  EXPECT_EQ(DF_MMODEL_IsBackCannon(m), 1);
  EXPECT_EQ(DF_MMODEL_IsWBackWeapon(m), 0);
  _stMModel* inside = model(slot(mm, 1, 8004));
  EXPECT_EQ(inside->mask[1], 1) << "inside parts leave texture 1 out";
  // The record is the same as for the cannon; the id 8004 alone rules it out, so the part's id
  // counts as well as its kind.
  EXPECT_EQ(DF_MMODEL_IsBackCannon(inside), 0);
  // The file has a part record, but a model of kind 2 is not a part, so no name is given.
  EXPECT_EQ(DF_MMODEL_GetPartsName(model(slot(mm, 2, 70))), nullptr);
  // The record's class byte is not its kind: a class of 2 with another kind is no cannon.
  Mmd other = minimal_mmd(9);
  other.partInfo = true;
  other.partClass = 2;
  other.partKind = 1;
  EXPECT_EQ(DF_MMODEL_IsBackCannon(model(slot(other, 1, 10005))), 0);
}

}  // namespace
