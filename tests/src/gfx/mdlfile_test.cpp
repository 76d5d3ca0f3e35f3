/*
 * Tests the readers that turn raw model, hit-model and motion blocks into pointers a StModel can
 * use. A block is built in memory by the model_blocks helpers and wrapped in a Guarded buffer; the
 * reader gets its start and end, rewrites stored offsets in place, fills the model and returns the
 * address after the block, or null when it refuses. Good cases compare the pointers with
 * hand-computed offsets. Refusal cases compare log, block, model and allocator state, so a reader
 * must finish its checks before its first write. The fixture's stage buffer has to exist before a
 * model or object is allocated.
 */
#include "src/gfx/mdlfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/sdk/spr.h"
#include "src/gfx/model.h"
#include "src/main/memm.h"
#include "tests/support/log_capture.h"
#include "tests/support/model_blocks.h"

using namespace mdlfix;

namespace {

class ModelFiles : public ::testing::Test {
 protected:
  // ASSERT rather than EXPECT, because a fatal failure in SetUp skips the test body, which could
  // not allocate a model without this buffer.
  void SetUp() override { ASSERT_NE(Memm_AllocStageBuffer(0x40000), nullptr); }
  void TearDown() override { Memm_Reset(); }

  // A cleared model in low memory.
  static StModel* model() {
    auto* m = static_cast<StModel*>(Memm_Alloc(1, sizeof(StModel), 16));
    // Clearing matters because readers act on what the model already holds: a null motion_table
    // makes the mix reader allocate one, and null objects let a motion block create them.
    std::memset(m, 0, sizeof *m);
    return m;
  }
};

// A packet of n vertices takes 11 + 4n quadwords, and its 16-bit quadword count leaves out the
// first one. For n = 3 the count is 22 and the packet is 23 * 16 = 368 bytes. scroll_s serves as a
// tag that tells packets apart after a read.
Packet plain(int n, int32_t s = 0) {
  Packet p;
  p.verts = strip(n);
  p.scroll_s = s;
  return p;
}

// obj 0: two packets at rest (1, 2, 3) turned (0.1, 0.2, 0.3); obj 1: one packet.
std::vector<OmdObject> two_objects() {
  OmdObject a;
  const float pos[4] = {1, 2, 3, 1}, rot[4] = {0.1f, 0.2f, 0.3f, 0};
  std::memcpy(a.pos, pos, sizeof pos);
  std::memcpy(a.rot, rot, sizeof rot);
  a.packets = {plain(3, 1), plain(4, 2)};
  OmdObject b;
  // With this packet the whole block is 16 header + 192 tables + 368 + 432 + 496 packet bytes + 16
  // closing = 1520 bytes. The expected log lines in damages() depend on that size, so changing a
  // vertex count here changes them too.
  b.packets = {plain(5, 3)};
  return {a, b};
}

// Relocation adds the block's address to stored offsets, so doing it twice would ruin the packet
// pointers. The mark at byte 8 prevents this: the first read sets it, and the second read finds it
// and just points its model at the same tables.
TEST_F(ModelFiles, OmdSharedByTwoModelsIsRelocatedOnce) {
  const Bytes omd_bytes = omd(two_objects());
  Guarded g(omd_bytes);
  uint8_t* b = g.data();
  StModel* m1 = model();
  StModel* m2 = model();
  EXPECT_EQ(DF_ReadOMDPointer(b, m1, 0, g.end()), g.end());
  EXPECT_EQ(get32(b, 8), OMD_MARK_RELOCATED);
  EXPECT_EQ(DF_ReadOMDPointer(b, m2, 0, g.end()), g.end());
  for (StModel* m : {m1, m2}) {
    EXPECT_EQ(m->obj_num, 2);
    EXPECT_EQ(m->obj_table_num, 2);
    EXPECT_EQ(m->load_flags, MODEL_LOAD_OMD);
    // The tables follow the 16-byte header: two 16-byte entries, then two 80-byte rest records, so
    // packets start at 16 + 32 + 160 = 16 + 192.
    EXPECT_EQ(m->obj_table.get(), reinterpret_cast<OmdEntrySt*>(b + 16));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(m->rest.get()), b + 16 + 32);
    EXPECT_EQ(m->packet.get(), b + 16 + 192);
    // The expected offsets come from omd_bytes, the untouched copy, because the entries in the
    // guarded buffer hold addresses by now.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(m->obj_table.get()[i].packet.get(), b + omd_packet_offset(omd_bytes, i));
    const ObjectSt& o = m->objects.get()[0];
    EXPECT_EQ(o.pos[2], 3.0f);
    EXPECT_EQ(o.rot[1], 0.2f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(o.mtx.get()) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(o.draw_mtx.get()) % 64, 0u);
  }
  // The block is shared but the objects are not, so each model can be posed without moving the
  // other.
  EXPECT_NE(m1->objects.get(), m2->objects.get());
}

// With the third argument set to 1 the reader fills the table pointers and counts but creates no
// objects; a model that has none keeps a null array.
TEST_F(ModelFiles, KeepObjectsAllocatesNothing) {
  Guarded g(omd(two_objects()));
  StModel* m = model();
  void* next = Memm_GetNext();
  // Two allocator readings are taken, so an allocation that moves only one of them still shows.
  const int free2 = Memm_GetInfo(2, 3);
  EXPECT_EQ(DF_ReadOMDPointer(g.data(), m, 1, g.end()), g.end());
  EXPECT_EQ(Memm_GetNext(), next);
  EXPECT_EQ(Memm_GetInfo(2, 3), free2);
  EXPECT_EQ(m->objects.get(), nullptr);
  EXPECT_EQ(m->obj_num, 2);
}

TEST_F(ModelFiles, LowDetailOmdFillsTheLowDetailTableAndPackets) {
  Guarded full(omd(two_objects()));
  Guarded low(omd(two_objects()));
  StModel* m = model();
  ASSERT_EQ(DF_ReadOMDPointer(full.data(), m, 0, full.end()), full.end());
  // This snapshot holds the full-detail pointers, which the low-detail read must leave as they
  // are.
  const StModel before = *m;
  void* next = Memm_GetNext();
  EXPECT_EQ(DF_ReadOMDPointerLowEnd(low.data(), m, low.end()), low.end());
  EXPECT_EQ(Memm_GetNext(), next);
  EXPECT_EQ(m->low_obj_table.get(), reinterpret_cast<OmdEntrySt*>(low.data() + 16));
  EXPECT_EQ(m->low_packet.get(), low.data() + 16 + 192);
  // Byte 36 is entry 1's packet field. In the full block it is already an address, so subtracting
  // that block's base gives the plain offset again, which is then applied to the low block.
  EXPECT_EQ(m->low_obj_table.get()[1].packet.get(), low.data() + get32(full.data(), 32 + 4) - gaddr(full.data()));
  EXPECT_EQ(m->obj_table.get(), before.obj_table.get());
  EXPECT_EQ(m->packet.get(), before.packet.get());
  EXPECT_EQ(m->objects.get(), before.objects.get());
  EXPECT_EQ(m->obj_num, 2);
}

TEST_F(ModelFiles, ExternalMemoryJoinsThreeBlocksIntoOnePacketArea) {
  OmdObject a, b, c, d;
  a.packets = {plain(3, 10)};
  b.packets = {plain(4, 20), plain(3, 21)};
  c.packets = {plain(5, 30)};
  d.packets = {plain(3, 40), plain(3, 41)};
  const Bytes blocks[3] = {omd({a}), omd({b, c}), omd({d})};
  Guarded g0(blocks[0]), g1(blocks[1]), g2(blocks[2]);
  // The joined packets, exactly as long as the set's packet area: an exact fit is taken.
  Bytes want;
  for (const Bytes& blk : blocks) {
    // Packet data starts after the 16-byte header and 96 table bytes per object: at 112 for the
    // one-object blocks and at 208 for the middle one.
    const size_t area = 16 + 96 * get32(blk.data(), 0);
    want.insert(want.end(), blk.begin() + area, blk.end() - 16);
  }
  want.insert(want.end(), blocks[2].end() - 16, blocks[2].end());
  Guarded mem(Bytes(0x4000, 0));
  OmdMemSetSt set;
  set.table = mem.data();
  set.rest = mem.data() + 0x100;
  set.packet = mem.data() + 0x400;
  // The areas are sized for exactly four objects: 4 * 16 = 64 bytes of entries and 4 * 80 = 320
  // bytes of rest records. The set's table, rest and packet pointers advance as blocks are added,
  // while the _end pointers are the limits.
  set.table_end = mem.data() + 64;
  set.rest_end = mem.data() + 0x100 + 320;
  set.packet_end = mem.data() + 0x400 + want.size();
  StModel* m = model();
  EXPECT_EQ(tp2_ReadOmdPointer_ExtMemFirst(g0.data(), m, 0, &set, g0.end()), g0.end());
  // An added block's packets start 16 bytes back, over the closing quadword left by the previous
  // one. The first block puts 368 + 16 bytes in the area, so this block's packets begin at 368,
  // not 384.
  EXPECT_EQ(tp2_ReadOmdPointer_ExtMemAdd(m, g1.data(), &set, g1.end()), g1.end());
  EXPECT_EQ(tp2_ReadOmdPointer_ExtMemAdd(m, g2.data(), &set, g2.end()), g2.end());
  EXPECT_EQ(m->obj_num, 4);
  EXPECT_EQ(m->obj_table_num, 4);
  EXPECT_EQ(m->load_flags, MODEL_LOAD_OMD);
  EXPECT_EQ(m->packet.get(), mem.data() + 0x400);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(m->rest.get()), mem.data() + 0x100);
  EXPECT_EQ(set.table.get(), mem.data() + 64);
  EXPECT_EQ(set.rest.get(), mem.data() + 0x100 + 320);
  // The packets of all objects run on; only the last block's closing quadword stays.
  ASSERT_EQ(set.packet.get(), m->packet.get() + want.size());
  EXPECT_EQ(Bytes(m->packet.get(), m->packet.get() + want.size()), want);
  // Each entry points at its object's first packet in the joined area.
  const int32_t first_scroll[4] = {10, 20, 30, 40};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* p = m->obj_table.get()[i].packet.get();
    ASSERT_GE(p, m->packet.get());
    // Byte 64 of a packet holds scroll_s. The tags 21 and 41 belong to second packets, so meeting
    // one of them here would mean that an entry points past its object's first packet.
    EXPECT_EQ(int32_t(get32(p, 64)), first_scroll[i]);
  }
  // Objects were made for the first block only.
  EXPECT_NE(m->objects.get(), nullptr);
}

// The TP2 records hold counts, and the reader finds list and item addresses by walking the data
// area after the records. A list takes 32 bytes plus 32 per packet and an item takes 16, so one
// wrong size shifts all that follows.
TEST_F(ModelFiles, Tp2PointersFollowTheDataArea) {
  Tp2Object a, b;
  a.pos[0] = 7;
  a.lists = {1, 0};
  a.items1 = 2;
  a.items2 = 1;
  b.rot[2] = 0.5f;
  b.lists = {3};
  b.items2 = 2;
  Guarded g(tp2({a, b}));
  uint8_t* d = g.data();
  StModel* m = model();
  EXPECT_EQ(DF_ReadTP2Pointer(d, m, 0, g.end()), g.end());
  const auto* r = reinterpret_cast<const Tp2ObjSt*>(d + 16);
  const uint8_t* area = d + 16 + 160;
  EXPECT_EQ(r[0].list.get(), area);
  // Object 0's lists of one and zero packets take 64 + 32 bytes; an empty list still costs its 32.
  EXPECT_EQ(r[0].item1.get(), area + 64 + 32);
  EXPECT_EQ(r[0].item2.get(), area + 96 + 32);
  // Object 1 starts after object 0's 96 list bytes and three 16-byte items, at 144.
  EXPECT_EQ(r[1].list.get(), area + 96 + 48);
  EXPECT_EQ(r[1].item1.get(), area + 144 + 128);
  // Object 1 has no items of the first kind, so both item pointers hold the same address. The
  // count, not the pointer, tells that the first table is empty.
  EXPECT_EQ(r[1].item2.get(), area + 144 + 128);
  EXPECT_EQ(m->obj_num, 2);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(m->rest.get()), d + 16);
  EXPECT_EQ(m->objects.get()[0].pos[0], 7.0f);
  EXPECT_EQ(m->objects.get()[1].rot[2], 0.5f);
}

TEST_F(ModelFiles, HmdEntriesBecomeVertexCacheSlots) {
  Hmd h;
  h.strips = {{0, {{0}, {1}, {2}}}, {2, {{3}, {1}, {2}, {0}}}};
  h.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
  h.third = 2;
  Guarded g(hmd(h));
  uint8_t* d = g.data();
  StModel* m = model();
  EXPECT_EQ(DF_ReadHMDPointer(d, m, g.end()), g.end());
  const HmdSt* hm = m->hit_model;
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(hm), d);
  EXPECT_EQ(hm->first_strip.get(), d + 32);
  // After the 32-byte header come strip 0 (32 bytes + 3 entries of 16) and strip 1 (32 + 4 * 16),
  // then the vertices at 16 bytes each.
  const uint8_t* vtx = d + 32 + 32 + 48 + 32 + 64;
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(hm->vertex.get()), vtx);
  EXPECT_EQ(hm->third.get(), vtx + 64);
  const uint32_t want[7] = {0, 1, 2, 3, 1, 2, 0};
  const size_t at[7] = {64, 80, 96, 144, 160, 176, 192};
  // The reader replaces each vertex index by the address of its slot in g_ps2_spr: index 3 becomes
  // base + 256 + 48. The stored index is gone afterwards. Repeated indices, such as 1 in both
  // strips, give the same slot.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(get32(d, at[i]), gaddr(g_ps2_spr + 256 + 16 * want[i])) << i;
}

// Four nodes, despite the name: node 0 has child 1, and node 1 has sibling 2 and child 3. The
// block is 16 header + 4 * 48 node + 4 * 128 key bytes = 720 bytes, and the offsets in the damage
// rows rely on this.
Mi2 three_node_tree() {
  Mi2 m;
  m.length = 30;
  m.nodes.resize(4);
  m.nodes[0].child = 1;
  m.nodes[0].joint = 10;
  m.nodes[1].sibling = 2;
  m.nodes[1].child = 3;
  m.nodes[1].omd_obj = 1;
  m.nodes[1].joint = 11;
  m.nodes[2].omd_obj = 2;
  m.nodes[2].joint = 12;
  m.nodes[2].still_pos[0] = 9;  // no keys: posed at zero, the still pose stays in the block
  // No OMD object has number 255 in these tests, so this node takes part in the tree without
  // matching an attach record.
  m.nodes[3].omd_obj = 255;
  Key k0;
  k0.pos[0] = 1, k0.pos[1] = 2, k0.rot[2] = 0.25f;
  Key k1 = k0;
  k1.frame = 10;
  m.nodes[0].keys = {k0, k1};
  Key k2;
  k2.pos[2] = -4;
  m.nodes[1].keys = {k2};
  m.nodes[3].keys = {k2};
  return m;
}

TEST_F(ModelFiles, Mi2WiresChildrenAndSiblingsAndPosesFromTheFirstKey) {
  const Bytes blk = mi2(three_node_tree());
  Guarded g(blk);
  uint8_t* d = g.data();
  StModel* m = model();
  // The single-motion reader needs a table to register the block in and refuses a model without
  // one; only the mix reader makes its own.
  m->motion_table = static_cast<StMixAnimationTable*>(Memm_Alloc(1, sizeof(StMixAnimationTable), 16));
  EXPECT_EQ(Anim_ReadMi2Pointer(d, m, 1, g.end()), g.end());
  const StMixAnimationTable* t = m->motion_table;
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(t->mi2[0].get(), d);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(t->nodes[0].get()), d + 16);
  EXPECT_EQ(m->anim_flags & MODEL_ANIM_ON, MODEL_ANIM_ON);
  EXPECT_EQ(m->obj_num, 4);
  ObjectSt* o = m->objects;
  // The model had no objects before the read, so the motion reader created one per node. A model
  // that already has objects keeps them, and its count becomes the limit.
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o[0].child.get(), &o[1]);
  EXPECT_EQ(o[0].sibling.get(), nullptr);
  EXPECT_EQ(o[1].sibling.get(), &o[2]);
  EXPECT_EQ(o[1].child.get(), &o[3]);
  EXPECT_EQ(o[2].child.get(), nullptr);
  EXPECT_EQ(o[0].pos[1], 2.0f);
  EXPECT_EQ(o[0].rot[2], 0.25f);
  EXPECT_EQ(o[1].pos[2], -4.0f);
  const float zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(o[2].pos, zero, 16), 0);
  EXPECT_EQ(std::memcmp(o[2].rot, zero, 16), 0);
  // Byte 16 of a node is its still position. It stays readable in the block although the object
  // was posed at zero.
  EXPECT_EQ(getf(d, 16 + 96 + 16), 9.0f);
  EXPECT_EQ(o[1].joint, 11);
  const auto* nodes = reinterpret_cast<const Mi2NodeSt*>(d + 16);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(nodes[0].key.get()), d + 16 + 192);
  // Node 0's two keys take 2 * 128 = 256 bytes, so node 1's key begins right after them.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(nodes[1].key.get()), d + 16 + 192 + 256);
}

// Two models use one motion block. The first read relocates it and the second passes 0 to leave
// its offsets alone. The second model also has an attach list, whose OMD object numbers are to be
// replaced by the joint numbers of the nodes that draw them.
TEST_F(ModelFiles, SecondReaderWithoutRelocationAndAttachListResolution) {
  const Bytes blk = mix({three_node_tree()});
  Guarded g(blk);
  StModel* a = model();
  StModel* b = model();
  // b owns an OMD with four objects and an attach list of four records.
  Guarded o(omd({OmdObject{}, OmdObject{}, OmdObject{}, OmdObject{}}));
  ASSERT_NE(DF_ReadOMDPointer(o.data(), b, 0, o.end()), nullptr);
  auto* list = static_cast<MdlAttachSt*>(Memm_Alloc(1, 4 * sizeof(MdlAttachSt), 16));
  std::memset(list, 0, 4 * sizeof(MdlAttachSt));
  list[0].obj = 1;   // node 1 draws OMD object 1: joint 11
  // Node 2 draws object 2 and has joint 12, so without the resolved flag below this would become
  // 12.
  list[1].obj = 2;
  list[1].resolved = 1;  // already resolved: left alone
  list[2].obj = 7;   // no node draws it
  list[3].obj = 0;   // node 0 (the first match): joint 10
  // The list is used only when the load flag is set too, so both go together.
  b->attach_list = list;
  b->load_flags |= MODEL_LOAD_ATTACH;

  EXPECT_EQ(Anim_ReadMixPointer(g.data(), a, 1, g.end()), g.end());
  const Bytes relocated(g.data(), g.end());
  EXPECT_EQ(Model_ReadAnim(b, g.data(), 0, g.end()), g.end());
  EXPECT_EQ(Bytes(g.data(), g.end()), relocated);  // not relocated twice
  EXPECT_EQ(b->objects.get()[0].pos[1], 2.0f);
  EXPECT_EQ(b->objects.get()[3].pos[2], -4.0f);
  EXPECT_EQ(b->obj_num, 4);
  // Object number 1 has become joint number 11. The resolved flag keeps a later read from taking
  // 11 for an object number and translating it again.
  EXPECT_EQ(list[0].obj, 11);
  EXPECT_EQ(list[0].resolved, 1);
  EXPECT_EQ(list[1].obj, 2);
  EXPECT_EQ(list[2].obj, 7);
  EXPECT_EQ(list[2].resolved, 0);
  EXPECT_EQ(list[3].obj, 10);
  // Without load flag bit 6 the list is not touched.
  EXPECT_EQ(a->attach_list.get(), nullptr);
}

TEST_F(ModelFiles, MixOfNoMotionsClearsTheTable) {
  Guarded g(mix({}), 64);
  StModel* m = model();
  EXPECT_EQ(Anim_ReadMixPointer(g.data(), m, 1, g.end()), g.data() + 16);
  StMixAnimationTable* t = m->motion_table;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 16, 0u);
  // The table is filled with junk so that the second read has to clear it. It must reuse this
  // table rather than allocate another.
  std::memset(t, 0x77, sizeof *t);
  EXPECT_EQ(Anim_ReadMixPointer(g.data(), m, 1, g.end()), g.data() + 16);
  EXPECT_EQ(m->motion_table.get(), t);
  const StMixAnimationTable zero{};
  EXPECT_EQ(std::memcmp(t, &zero, sizeof zero), 0);
}

TEST_F(ModelFiles, MixReadsItsMotionsInOrder) {
  Mi2 a = three_node_tree(), b = three_node_tree();
  b.nodes.pop_back();
  // Node 3 has just been removed, so node 1 must not name it as child any more or the link would
  // point past the nodes.
  b.nodes[1].child = -1;
  const Bytes blk = mix({a, b});
  Guarded g(blk);
  StModel* m = model();
  EXPECT_EQ(Anim_ReadMixPointer(g.data(), m, 1, g.end()), g.end());
  const StMixAnimationTable* t = m->motion_table;
  EXPECT_EQ(t->count, 2);
  // The mix header is 16 bytes plus 16 per motion, so with two motions the first block starts at
  // 48 and the second directly after it.
  EXPECT_EQ(t->mi2[0].get(), g.data() + 48);
  EXPECT_EQ(t->mi2[1].get(), g.data() + 48 + mi2(a).size());
  // The last motion read sets the object count: the first has four nodes, this one three.
  EXPECT_EQ(m->obj_num, 3);
}

// ---- damaged blocks ----

struct Damage {
  const char* name;
  std::function<Bytes()> build;
  // Reads the block; the model is a fresh one (an OMD of `objects` objects read first when set).
  std::function<void*(uint8_t*, StModel*, const void*)> read;
  const char* line;
  int objects = 0;
  bool table = true;  // the model has a motion table
};

Bytes omd_one() { return omd(two_objects()); }

void* rd_omd(uint8_t* b, StModel* m, const void* e) { return DF_ReadOMDPointer(b, m, 0, e); }
void* rd_tp2(uint8_t* b, StModel* m, const void* e) { return DF_ReadTP2Pointer(b, m, 0, e); }
void* rd_hmd(uint8_t* b, StModel* m, const void* e) { return DF_ReadHMDPointer(b, m, e); }
void* rd_mix(uint8_t* b, StModel* m, const void* e) { return Anim_ReadMixPointer(b, m, 1, e); }
void* rd_mi2(uint8_t* b, StModel* m, const void* e) { return Anim_ReadMi2Pointer(b, m, 1, e); }

Hmd small_hmd() {
  Hmd h;
  h.strips = {{0, {{0}, {1}, {2}}}};
  h.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  h.third = 1;
  return h;
}

template <class F>
std::function<Bytes()> edit(std::function<Bytes()> make, F f) {
  // make and f are captured by value because the returned function outlives the call. Each run
  // starts from a newly built block, so edits never add up.
  return [make, f] {
    Bytes b = make();
    f(b);
    return b;
  };
}

const std::vector<Damage>& damages() {
  static const std::vector<Damage> rows = [] {
    std::vector<Damage> r;
    const std::function<Bytes()> o = omd_one;
    r.push_back({"omd header", [] { return Bytes(8, 0); }, rd_omd,
                 "model: DF_ReadOMDPointer: header past the buffer end (8 bytes left)"});
    // The size field is cut to 192, which is less than the 208 bytes of header and tables that two
    // objects need.
    r.push_back({"omd size below tables", edit(o, [](Bytes& b) { put32(b, 4, 16 + 192 - 16); }), rd_omd,
                 "model: DF_ReadOMDPointer: block size 192 below its tables (208)"});
    r.push_back({"omd size past end", edit(o, [](Bytes& b) { put32(b, 4, uint32_t(b.size() + 16)); }), rd_omd,
                 "model: DF_ReadOMDPointer: block size 1536 past the buffer end (1520 bytes left)"});
    // Offset 200 lies in the last rest record, 8 bytes before the packets start at 208.
    r.push_back({"omd offset outside", edit(o, [](Bytes& b) { put32(b, 16 + 16 + 4, 200); }), rd_omd,
                 "model: DF_ReadOMDPointer: entry 1 packet offset 0xc8 outside the packet area"});
    // Entry 1 now claims two packets but has one. The walk goes on to the closing quadword and
    // reads its count of 0, which is below the 10 that a packet without vertices has.
    r.push_back({"omd walk outside", edit(o, [](Bytes& b) { put16(b, 16 + 16 + 10, 2); }), rd_omd,
                 "model: DF_ReadOMDPointer: entry 1 packet 1 quadword count 0 outside the packet area"});
    r.push_back({"omd qwc", edit(o, [](Bytes& b) { put16(b, 208, 0x4000); }), rd_omd,
                 "model: DF_ReadOMDPointer: entry 0 packet 0 quadword count 16384 outside the packet area"});
    r.push_back({"omd qwc below 10", edit(o, [](Bytes& b) { put16(b, 208, 9); }), rd_omd,
                 "model: DF_ReadOMDPointer: entry 0 packet 0 quadword count 9 outside the packet area"});
    // The first packet holds 3 vertices: quadword count 22.
    r.push_back({"omd loop count", edit(o, [](Bytes& b) { put16(b, 208 + 128, 1000); }), rd_omd,
                 "model: DF_ReadOMDPointer: entry 0 packet 0 loop count 1000 does not match its quadword count 22"});
    // A count of 23 fits no whole number of vertices, since 10 + 4 * 3 = 22 and 10 + 4 * 4 = 26.
    r.push_back({"omd qwc between vertices", edit(o, [](Bytes& b) { put16(b, 208, 23); }), rd_omd,
                 "model: DF_ReadOMDPointer: entry 0 packet 0 loop count 3 does not match its quadword count 23"});

    Tp2Object t;
    t.lists = {2};
    t.items1 = 1;
    t.items2 = 1;
    const std::function<Bytes()> tp = [t] { return tp2({t}); };
    r.push_back({"tp2 records", edit(tp, [](Bytes& b) { put32(b, 8, 40); }), rd_tp2,
                 "model: DF_ReadTP2Pointer: header and 40 object records past the buffer end"});
    // The single list grows from two packets to three, 32 + 96 = 128 bytes, which uses up the 32
    // bytes that the two items need.
    r.push_back({"tp2 list", edit(tp, [](Bytes& b) { put16(b, 96, 3); }), rd_tp2,
                 "model: DF_ReadTP2Pointer: object 0 item tables past the buffer end"});
    // With nine lists claimed, list 1 is read out of the 32 item bytes and list 2 would start at
    // the block's end.
    r.push_back({"tp2 lists count", edit(tp, [](Bytes& b) { put16(b, 16 + 48, 9); }), rd_tp2,
                 "model: DF_ReadTP2Pointer: object 0 packet list 2 past the buffer end"});
    r.push_back({"tp2 items", edit(tp, [](Bytes& b) { put16(b, 16 + 64, 2); }), rd_tp2,
                 "model: DF_ReadTP2Pointer: object 0 item tables past the buffer end"});

    const std::function<Bytes()> hm = [] { return hmd(small_hmd()); };
    r.push_back({"hmd header", [] { return Bytes(31, 0); }, rd_hmd,
                 "model: DF_ReadHMDPointer: header past the buffer end (31 bytes left)"});
    r.push_back({"hmd strip walk", edit(hm, [](Bytes& b) { put16(b, 32, 60000); }), rd_hmd,
                 "model: DF_ReadHMDPointer: strip 0 of 1 past the buffer end"});
    r.push_back({"hmd index", edit(hm, [](Bytes& b) { put32(b, 64 + 32, 3); }), rd_hmd,
                 "model: DF_ReadHMDPointer: strip 0 entry 2 vertex index 3 not below 3"});
    // Slot addresses start at 256 and take 16 bytes each, so 1008 vertices end at 256 + 16128 =
    // 16384, the size of the PS2 scratchpad. One more would run past it.
    r.push_back({"hmd vertex count", edit(hm, [](Bytes& b) { put32(b, 12, 1009); }), rd_hmd,
                 "model: DF_ReadHMDPointer: vertex count 1009 above 1008"});
    r.push_back({"hmd tables", edit(hm, [](Bytes& b) { put16(b, 20, 2); }), rd_hmd,
                 "model: DF_ReadHMDPointer: vertex and third tables past the buffer end"});

    const std::function<Bytes()> one = [] { return mi2(three_node_tree()); };
    r.push_back({"mix count", [] {
                   Bytes b = mix({});
                   put32(b, 0, 95);
                   // The block is made long enough for a header of 95 motions, 16 + 16 * 95 bytes,
                   // so that the limit of 94 refuses it and not the buffer end.
                   b.resize(16 * 96);
                   return b;
                 },
                 rd_mix, "model: Anim_ReadMixPointer: motion count 95 above 94"});
    r.push_back({"mix header", [] {
                   Bytes b = mix({});
                   put32(b, 0, 2);
                   return b;
                 },
                 rd_mix, "model: Anim_ReadMixPointer: header of 2 motions past the buffer end"});
    r.push_back({"mix damaged motion", [] {
                   Bytes b = mix({three_node_tree(), three_node_tree()});
                   // Only the second motion is damaged. The reader must check all motions before
                   // relocating the first, or the unchanged-block comparison would fail.
                   put32(b, 48 + mi2(three_node_tree()).size() + 16 + 8, 20);
                   return b;
                 },
                 rd_mix, "model: Anim_ReadMixPointer: node 0 link offset 0x14 is not a node"});
    r.push_back({"mi2 nodes", edit(one, [](Bytes& b) { put32(b, 8, 600); }), rd_mi2,
                 "model: Anim_ReadMi2Pointer: node count 600 past the buffer end"});
    r.push_back({"mi2 child offset", edit(one, [](Bytes& b) { put32(b, 16 + 8, 20); }), rd_mi2,
                 "model: Anim_ReadMi2Pointer: node 0 link offset 0x14 is not a node"});
    // Links are offsets from the block start, with node i at 16 + 48 * i. 208 has the right
    // spacing but would be node 4 of a four-node block.
    r.push_back({"mi2 child number", edit(one, [](Bytes& b) { put32(b, 16 + 48 + 12, 16 + 48 * 4); }), rd_mi2,
                 "model: Anim_ReadMi2Pointer: node 1 link offset 0xd0 is not a node"});
    // One key needs 128 bytes and only 64 are left: 0x290 = 656, and 656 + 128 goes past 720.
    r.push_back({"mi2 key offset", edit(one, [](Bytes& b) { put32(b, 16 + 48 + 4, uint32_t(b.size() - 64)); }),
                 rd_mi2, "model: Anim_ReadMi2Pointer: node 1 key offset 0x290 (1 keys) outside the keys"});
    r.push_back({"mi2 key in nodes", edit(one, [](Bytes& b) { put32(b, 16 + 4, 16); }), rd_mi2,
                 "model: Anim_ReadMi2Pointer: node 0 key offset 0x10 (2 keys) outside the keys"});
    r.push_back({"mi2 keys without offset", edit(one, [](Bytes& b) { put32(b, 16 + 4, 0); }), rd_mi2,
                 "model: Anim_ReadMi2Pointer: node 0 key offset 0 (2 keys) outside the keys"});
    // Node 2 had no keys, so claiming three raises the total from 4 to 7. The total is tested
    // against the buffer: 208 + 7 * 128 = 1104 bytes, above 720.
    r.push_back({"mi2 key count", edit(one, [](Bytes& b) { put16(b, 16 + 96, 3); }), rd_mi2,
                 "model: Anim_ReadMi2Pointer: key count 7 past the buffer end"});
    // Node 2 now links back to node 0. No node is left without a link to it, so there is no root
    // to start from and zero nodes are counted in trees.
    r.push_back({"mi2 loop to root", edit(one, [](Bytes& b) { put32(b, 16 + 96 + 8, 16); }), rd_mi2,
                 "model: Anim_ReadMi2Pointer: node links loop (0 of 4 nodes in trees)"});
    r.push_back({"mi2 self loop", edit(one, [](Bytes& b) { put32(b, 16 + 12, 16); }), rd_mi2,
                 "model: Anim_ReadMi2Pointer: node links loop (0 of 4 nodes in trees)"});
    // Node 3 is already node 1's child. The second link makes no loop, but it would put one object
    // in two places of the tree.
    r.push_back({"mi2 two parents", edit(one, [](Bytes& b) { put32(b, 16 + 96 + 8, 16 + 144); }), rd_mi2,
                 "model: Anim_ReadMi2Pointer: node 3 reached twice (again from node 2)"});
    Damage above{"mi2 above objects", one, rd_mi2,
                 "model: Anim_ReadMi2Pointer: node count 4 above the model's 2 objects"};
    // The model first reads an OMD with two objects; posing four nodes would write past that
    // array.
    above.objects = 2;
    r.push_back(above);
    Damage no_table{"mi2 without table", one, rd_mi2, "model: Anim_ReadMi2Pointer: motion table missing"};
    no_table.table = false;
    r.push_back(no_table);
    return r;
  }();
  return rows;
}

TEST_F(ModelFiles, DamagedBlocksAreRefusedWithOneLineAndNothingWritten) {
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.name);
    const Bytes blk = d.build();
    Guarded g(blk);
    StModel* m = model();
    // Declared outside the if, because the model keeps pointers into this block until the
    // iteration ends.
    std::unique_ptr<Guarded> og;
    if (d.objects) {
      og = std::make_unique<Guarded>(omd(std::vector<OmdObject>(d.objects)));
      ASSERT_NE(DF_ReadOMDPointer(og->data(), m, 0, og->end()), nullptr);
    }
    if (d.table) m->motion_table = static_cast<StMixAnimationTable*>(Memm_Alloc(1, sizeof(StMixAnimationTable), 16));
    // The snapshots and the log capture come after the setup, so that its own allocations and
    // messages are not counted against the reader.
    const StModel before = *m;
    void* next = Memm_GetNext();
    LogCapture log;
    EXPECT_EQ(d.read(g.data(), m, g.end()), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{d.line});
    EXPECT_EQ(Bytes(g.data(), g.end()), blk);
    EXPECT_EQ(std::memcmp(m, &before, sizeof before), 0);
    EXPECT_EQ(Memm_GetNext(), next);
  }
}

TEST_F(ModelFiles, FullRegionRefusesTheBlock) {
  // The stage buffer from SetUp has to go first, so that the tiny one takes its place.
  Memm_Reset();
  ASSERT_NE(Memm_AllocStageBuffer(64), nullptr);  // one matrix in each matrix region
  Guarded g(omd(two_objects()));
  StModel* m = model();
  const StModel before = *m;
  LogCapture log;
  EXPECT_EQ(DF_ReadOMDPointer(g.data(), m, 0, g.end()), nullptr);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"model: DF_ReadOMDPointer: MDL_AllocObject(2) failed"});
  EXPECT_EQ(std::memcmp(m, &before, sizeof before), 0);
  // Still marked fresh: object allocation comes before relocation, so a refused block can be read
  // again later.
  EXPECT_EQ(get32(g.data(), 8), OMD_MARK_FRESH);
}

// A further block's packets start 16 bytes back, over the closing quadword of the blocks read
// before: a block without one, or an Add with no block read before, would copy before the packet
// area. The area lies inside a wider buffer, so such a copy shows as changed bytes.
TEST_F(ModelFiles, ExternalMemoryNeverCopiesBeforeThePacketArea) {
  auto bare = [](uint32_t size) {
    // The 0xAB filling differs from the zeroed memory set, so a single copied byte would show.
    Bytes b(size, 0xAB);
    put32(b, 0, 0);
    put32(b, 4, size);
    put32(b, 8, OMD_MARK_FRESH);
    put32(b, 12, 0);
    return b;
  };
  OmdObject one;
  one.packets = {plain(3, 10)};
  struct Case {
    const char* name;
    Bytes first;  // empty: no first block
    Bytes add;
    std::vector<std::string> lines;
  } cases[] = {
      {"first block of one packet byte", bare(17), bare(63),
       {"model: tp2_ReadOmdPointer_ExtMemFirst: 1 packet bytes hold no closing quadword",
        "model: tp2_ReadOmdPointer_ExtMemAdd: no earlier block's closing quadword in the memory set's packets"}},
      {"add without a first block", {}, omd({one}),
       {"model: tp2_ReadOmdPointer_ExtMemAdd: no earlier block's closing quadword in the memory set's packets"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Guarded mem(Bytes(0x800, 0));
    OmdMemSetSt set{mem.data(), mem.data() + 0x100, mem.data() + 0x400,
                    mem.data() + 0x100, mem.data() + 0x400, mem.end()};
    StModel* m = model();
    LogCapture log;
    void* next = nullptr;
    if (!c.first.empty()) {
      Guarded g(c.first);
      next = tp2_ReadOmdPointer_ExtMemFirst(g.data(), m, 0, &set, g.end());
    }
    // As a loader would go on with the next block whatever the first gave.
    Guarded g(c.add);
    tp2_ReadOmdPointer_ExtMemAdd(m, g.data(), &set, g.end());
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(log.lines(), c.lines);
    // The whole buffer is compared, including the bytes just before the packet area at 0x400,
    // where a copy starting 16 bytes back would land.
    EXPECT_EQ(Bytes(mem.data(), mem.end()), Bytes(0x800, 0));
    EXPECT_EQ(set.packet.get(), mem.data() + 0x400);
  }
}

// An empty object's packet offset is never followed, so any value reads; a read that keeps a
// model's objects or fills a memory set never writes past what they hold (the arrays and areas lie
// between guard bytes).
TEST_F(ModelFiles, EmptyObjectsReadAndNoReaderWritesPastItsArrays) {
  // Model objects of one entry, between guards; the matrix update after a read walks them.
  Guarded one(Bytes(sizeof(ObjectSt), 0));
  // The object is copied out of stage memory, so its matrix pointers stay valid while the object
  // itself lies between guard bytes.
  std::memcpy(one.data(), MDL_AllocObject(1), sizeof(ObjectSt));
  // A memory set with room for one object and 64 packet bytes.
  Guarded table(Bytes(16, 0)), rest(Bytes(80, 0)), packets(Bytes(64, 0));
  OmdMemSetSt set{table.data(), rest.data(), packets.data(), table.end(), rest.end(), packets.end()};

  OmdObject bare;
  bare.packets = {plain(0)};  // 192 packet bytes with the closing quadword
  Bytes empty = omd({bare, OmdObject{}});  // 400 bytes
  // Offset 0 points into the block header, which would be refused for an object with packets.
  put32(empty, 16 + 16 + 4, 0);            // the empty object's packet offset
  struct Case {
    const char* name;
    Bytes block;
    bool holdsOne;  // the model already holds the one-object array
    std::function<void*(uint8_t*, StModel*, const void*)> read;
    const char* line;  // null: the block is read
  } cases[] = {
      {"empty object at offset 0", empty, false, [](uint8_t* b, StModel* m, const void* e) { return DF_ReadOMDPointer(b, m, 0, e); }, nullptr},
      {"kept objects beyond the array", omd(two_objects()), true,
       [](uint8_t* b, StModel* m, const void* e) { return DF_ReadOMDPointer(b, m, 1, e); },
       "model: DF_ReadOMDPointer: object count 2 above the model's 1 objects"},
      {"low-detail objects beyond the array", omd(two_objects()), true,
       [](uint8_t* b, StModel* m, const void* e) { return DF_ReadOMDPointerLowEnd(b, m, e); },
       "model: DF_ReadOMDPointerLowEnd: object count 2 above the model's 1 objects"},
      {"packets beyond the memory set", omd({bare}), false,
       [&set](uint8_t* b, StModel* m, const void* e) { return tp2_ReadOmdPointer_ExtMemFirst(b, m, 1, &set, e); },
       "model: tp2_ReadOmdPointer_ExtMemFirst: 192 packet bytes past the memory set's end (64 bytes left)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Guarded g(c.block);
    StModel* m = model();
    if (c.holdsOne) {
      m->objects = reinterpret_cast<ObjectSt*>(one.data());
      m->obj_num = m->obj_table_num = 1;
      m->load_flags = MODEL_LOAD_OMD;
    }
    const StModel before = *m;
    const OmdMemSetSt setBefore = set;
    LogCapture log;
    void* next = c.read(g.data(), m, g.end());
    if (!c.line) {
      EXPECT_EQ(next, g.end());
      EXPECT_EQ(log.lines(), std::vector<std::string>{});
      EXPECT_EQ(m->obj_num, 2);
      EXPECT_EQ(m->obj_table.get()[0].packet.get(), g.data() + 208);
    } else {
      EXPECT_EQ(next, nullptr);
      EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
      EXPECT_EQ(Bytes(g.data(), g.end()), c.block);
      EXPECT_EQ(std::memcmp(m, &before, sizeof before), 0);
      EXPECT_EQ(std::memcmp(&set, &setBefore, sizeof set), 0);
    }
    // Run after refusals as well: it walks the model's objects, so a count left larger than the
    // array would lead it into the guard bytes.
    DF_CALC_UpdateModelMatrix(m);
  }
  EXPECT_EQ(Bytes(packets.data(), packets.end()), Bytes(64, 0));
}

TEST(ModelFileOffsets, PacketAreaOffset) {
  const Bytes b = omd(two_objects());
  // The area starts after 96 table bytes per object and the 16-byte header, which is 208 here.
  EXPECT_EQ(tp2_GetOmdVu1mpOffset(b.data()), 2 * 96 + 16);
}

}  // namespace
