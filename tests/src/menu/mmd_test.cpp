// Menu model data: parsing written MMD files into slots (relocation, texture packets, data
// polygons, part texture addresses, damaged files), the slot table and the part-model read queue
// on the synthetic disc.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/hdd/loader.h"
#include "src/lib/file.h"
#include "src/main/memm.h"
#include "src/menu/mdata.h"
#include "src/menu/menu.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mpart.h"
#include "tests/support/game_env.h"
#include "tests/support/game_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_tex.h"
#include "tests/support/mmd_writer.h"
#include "tests/support/part_catalogue.h"

namespace {

using menufix::LowCopy;
using namespace mmdfix;

// Checks how written model files become slots, how slots are found and freed, and how part models
// arrive through the read queue. Most tests describe a model as an Mmd, turn it into bytes with
// mmd_file and pass a low-memory copy to DF_MMD_SetData, then follow the slot's addresses into the
// relocated data. The queue tests put such bytes on the disc and alternate DF_MMD_ReadSync with
// loader_AsyncProc until an answer comes. Both paths share g_area and the two halves of g_mem, so
// menu_memory has to run before a slot is taken.
alignas(64) uint8_t g_area[64 * 1024];
alignas(64) uint8_t g_mem[4 * 1024 * 1024];

// Starts from an empty allocator, then gives kinds 0 and 1 one half of g_mem each, 2 MiB apiece.
// The slot table and the read queue live in g_area, outside the allocator, so a test can set the
// allocator up again and keep its slots.
void menu_memory() {
  DF_MMM_Init();
  DF_MMM_KindInit(0, g_mem, sizeof g_mem / 2);
  DF_MMM_KindInit(1, g_mem + sizeof g_mem / 2, sizeof g_mem / 2);
  DF_MMD_Init(g_area);
}

// Copies the bytes out because packet and file fields are read at arbitrary byte offsets; a cast
// pointer would assume alignment and type.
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

// A chunk of n plain vertices with its TEX0 low half.
Chunk plain_chunk(int n, uint16_t tex0 = 0) {
  Chunk c;
  c.tex0 = tex0;
  c.verts.resize(size_t(n));
  return c;
}

// Covers the relocation paths in one small model: two nodes with two chunks and one, three texture
// formats, and a motion whose first node has a key and a link to node 1. The damaged-file cases
// patch single words of this same model.
Mmd full_model() {
  Mmd m;
  m.objectNumber = 160;
  m.extended = true;
  Node a, b;
  a.chunks = {plain_chunk(3), plain_chunk(4)};
  b.chunks = {plain_chunk(5)};
  // A value other than the default, so that reading node 1's rest pose back proves the right node
  // was reached.
  b.trans[0] = 2;
  m.objects = {Object{{a, b}}};
  Texture t4;  // 4-bit, CSM 0
  t4.tbp = 100;
  t4.cbp = 200;
  Texture t8;  // 8-bit, CSM 1
  t8.psm = 0x13;
  t8.tw = 4;
  t8.th = 4;
  t8.csm = 1;
  t8.seed = 2;
  Texture t32;
  t32.psm = 0;
  t32.seed = 3;
  m.textures = {t4, t8, t32};
  Motion mo;
  mo.lastFrame = 3;
  // Node 0 has one key and the links 1 and -1. After relocation the 1 must be the address of node
  // record 1 and the -1 must be 0.
  mo.nodes = {MotionNode{{Key{}}, false, 1, -1}, MotionNode{}};
  m.motions = {mo};
  m.partInfo = true;
  return m;
}

class ModelData : public ::testing::Test {
 protected:
  void SetUp() override { menu_memory(); }
  // The globals point into buffers that the next test sets up afresh, so they are cleared here
  // instead of being left on old contents.
  void TearDown() override {
    MMDTopp = nullptr;
    MMDReadTopp = MMDReadCurp = nullptr;
    MenuMng = {};
    DF_MMM_Init();
  }
  // Takes the first free slot and fills it. The slot comes back even when the data is refused, so
  // callers tell the two apart by block and dataSet.
  stMMDSlot* set(const std::string& file, int kind, int id) {
    files_.emplace_back(std::make_unique<LowCopy>(file));
    stMMDSlot* s = DF_MMD_GetNewMMD(nullptr);
    return DF_MMD_SetData(s, kind, id, files_.back()->data());
  }
  // Keeps the source bytes alive until the fixture goes. The unique_ptr leaves each copy at its
  // address when the vector grows.
  std::vector<std::unique_ptr<LowCopy>> files_;
};

// The allocator's header sits directly in front of the data, so the block size is read one
// MMMBlock below it. The sums are done in 64 bits so that an address near the top of the 32-bit
// range cannot wrap and pass.
bool inside(const stMMDSlot* s, uint32_t addr, uint32_t bytes = 1) {
  const MMMBlock* h = reinterpret_cast<const MMMBlock*>(s->block.get()) - 1;
  return addr >= s->block.addr && uint64_t(addr) + bytes <= uint64_t(s->block.addr) + uint32_t(h->size);
}

TEST_F(ModelData, SetDataRelocatesEveryEntryInsideTheBlock) {
  const Mmd m = full_model();
  stMMDSlot* s = set(mmd_file(m), 2, 160);
  ASSERT_TRUE(s->block);
  EXPECT_EQ(s->dataSet, 1);
  EXPECT_EQ(s->id, 160);
  EXPECT_EQ(s->header.addr, s->block.addr);
  EXPECT_EQ(rd32(s->header.get()), 272u);
  ASSERT_TRUE(s->extension);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s->extension.get()), 4), "EXT!");
  EXPECT_EQ(s->objectCount, 1);
  EXPECT_EQ(s->textureCount, 3);
  EXPECT_EQ(s->motionCount, 1);
  EXPECT_EQ(s->partInfoCount, 2);
  for (uint32_t a : {s->objects.addr, s->entry5.addr, s->entry6.addr, s->entry7.addr, s->entry8.addr,
                     s->motions.addr, s->partInfo.addr, s->dataPoly.addr, s->textures.addr})
    EXPECT_TRUE(inside(s, a)) << std::hex << a;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(DF_MDATA_GetData(s->entry7, 0)), 16), std::string(16, '7'));

  // Nodes: their chunk lists are addresses of chunks inside the block.
  uint8_t* obj = static_cast<uint8_t*>(DF_MDATA_GetData(s->objects, 0));
  // An object has a 16-byte head and 96 bytes for each node, so two nodes take 16 + 96 * 2 = 208
  // bytes.
  ASSERT_TRUE(obj && inside(s, gaddr(obj), 16 + 96 * 2));
  MMDNodeRec* nodes = mmd_nodes(obj);
  // Vertex counts of the first chunk of each node: node 0 starts with its chunk of 3, node 1 with
  // its chunk of 5.
  const uint32_t verts[2] = {3, 5};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(inside(s, nodes[i].chunks.addr, mmd_chunk_bytes(nodes[i].chunks)));
    EXPECT_EQ(mmd_chunk_vertices(nodes[i].chunks), verts[i]);
  }
  EXPECT_EQ(nodes[0].chunkCount, 2);
  EXPECT_EQ(mmd_rest_pose(obj, 1)[0], 2.0f);

  // Motions: the key and child links relocated inside the block.
  uint8_t* motion = static_cast<uint8_t*>(DF_MDATA_GetData(s->motions, 0));
  EXPECT_TRUE(inside(s, rd32(motion + 16 + 48), 128));
  // Motion node records follow a 16-byte head and are 64 bytes apart, so link 1 becomes motion +
  // 16 + 64.
  EXPECT_EQ(rd32(motion + 16 + 56), gaddr(motion) + 16 + 64);
  EXPECT_EQ(rd32(motion + 16 + 60), 0u);

  // Textures: image and CLUT packets by format; the image goes up at its own base for kind 2.
  struct Want {
    // Sizes in 16-byte quadwords. The 4-bit image is 32 bytes, so 2, and its 16 colours of 4 bytes
    // are 4, sent as 8 by 2. The 8-bit image is 16 by 16, 256 bytes, so 16, and its 256 colours
    // are 64, sent as one row of 256 because of CSM 1. The 32-bit image has no CLUT.
    uint32_t imageQwc, clutQwc, clutW, clutH;
  } want[3] = {{2, 4, 8, 2}, {16, 64, 256, 1}, {16, 0, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const stMMDTexture& t = s->textures[i];
    EXPECT_EQ(rd64(t.desc), texture_tex0(m.textures[size_t(i)]));
    EXPECT_EQ(uint32_t(t.imageQwc), want[i].imageQwc);
    // The packet has a fixed 144 bytes around the pixels: 2 quadwords give 144 + 32 = 176 bytes,
    // 16 give 400.
    EXPECT_EQ(t.imagePacketBytes, int32_t(144 + 16 * want[i].imageQwc));
    EXPECT_TRUE(inside(s, t.imagePacket.addr, uint32_t(t.imagePacketBytes)));
    const std::string image = texture_image(m.textures[size_t(i)]);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.imageData.get()), image.size()), image);
    // The destination base is the 14-bit field at bit 32 of the register, hence the shift and the
    // 0x3FFF mask.
    EXPECT_EQ((rd64(t.imagePacket + 48) >> 32) & 0x3FFF, m.textures[size_t(i)].tbp) << "BITBLTBUF DBP";
    // Tag id 6 is the DMA "ret". The packet is entered by a call tag, and without the return the
    // transfer would not come back to the calling chain.
    EXPECT_EQ(rd32(t.imagePacket + t.imagePacketBytes - 16), 0x60000000u) << "ends in a return";
    if (!want[i].clutQwc) {
      EXPECT_FALSE(t.clutPacket);
      EXPECT_EQ(t.clutQwc, 0);
      EXPECT_FALSE(t.clutData);
      EXPECT_EQ(t.clutPacketBytes, 0);
      continue;
    }
    EXPECT_EQ(uint32_t(t.clutQwc), want[i].clutQwc);
    // The transfer size has the width in the low word and the height in the high word, so a 4-bit
    // CLUT reads 8 | 2 << 32.
    EXPECT_EQ(rd64(t.clutPacket + 80), uint64_t(want[i].clutW) | uint64_t(want[i].clutH) << 32) << "TRXREG";
    EXPECT_EQ((rd64(t.clutPacket + 48) >> 32) & 0x3FFF, m.textures[size_t(i)].cbp);
    const std::string clut = texture_clut(m.textures[size_t(i)]);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.clutData.get()), clut.size()), clut);
  }
}

// Kind 1 is handled differently from kind 2: texture addresses inside the chunks and the image
// upload base move by 4480, while the CLUT base does not.
TEST_F(ModelData, PartModelsMoveTheirTextureAddresses) {
  Mmd m;
  Node n;
  // Bit 14 above the address is kept.
  n.chunks = {plain_chunk(1, 6720 | 0x4000), plain_chunk(1, 8959), plain_chunk(1, 8960), plain_chunk(1, 6719)};
  m.objects = {Object{{n}}};
  Texture t;
  t.tbp = 50;
  t.cbp = 60;
  m.textures = {t};
  stMMDSlot* s = set(mmd_file(m), 1, 6001);
  ASSERT_TRUE(s->block);
  EXPECT_EQ(s->id, 6001);
  uint8_t* c = mmd_nodes(static_cast<uint8_t*>(DF_MDATA_GetData(s->objects, 0)))[0].chunks;
  // The moved range is 6720 to 8959 with both ends included: 6720 + 4480 = 11200 and 8959 + 4480 =
  // 13439. Its outer neighbours 6719 and 8960 stay, which pins the comparisons at both ends.
  const uint16_t want[4] = {11200 | 0x4000, 13439, 8960, 6719};
  for (uint16_t w : want) {
    uint16_t v;
    std::memcpy(&v, c + MMD_CHUNK_TEX0, 2);
    EXPECT_EQ(v, w);
    c += mmd_chunk_bytes(c);
  }
  // The image goes to the part area; the CLUT stays at its base.
  EXPECT_EQ((rd64(s->textures[0].imagePacket + 48) >> 32) & 0x3FFF, 50u + 4480);
  EXPECT_EQ((rd64(s->textures[0].clutPacket + 48) >> 32) & 0x3FFF, 60u);
}

// Alpha is the fourth float of the vertex colour, 12 bytes into it. A value of 0 is how a data
// polygon is kept from being drawn.
float alpha(const uint8_t* chunk, int v) {
  float a;
  std::memcpy(&a, chunk + MMD_CHUNK_HEAD + MMD_VERTEX * v + MMD_VERTEX_COLOUR + 12, 4);
  return a;
}

TEST_F(ModelData, DataPolygonsAreFoundByCodeAndHidden) {
  // Head parts list 69, 70: the 70 comes first in the chunk but 69 is searched first.
  Mmd m;
  Chunk c;
  // Vertices 0-2 are the triangle of code 70, 3-5 the first of code 69, 6-8 a second one of code
  // 69 that gets no table entry, and 9 is a plain vertex.
  c.verts = {data_vertex(70, 0, 0, 0, 1, 0, 0), data_vertex(70, 3, 0, 0), data_vertex(70, 0, 3, 0),
             data_vertex(69, 1, 1, 1, 0, 0, 1), data_vertex(69, 2, 2, 2), data_vertex(69, 3, 3, 3),
             data_vertex(69, 9, 9, 9), data_vertex(69, 9, 9, 9), data_vertex(69, 9, 9, 9),
             Vertex{}};
  Node other, n;
  other.chunks = {plain_chunk(2)};
  n.chunks = {c};
  m.objects = {Object{{other, n}}};
  stMMDSlot* s = set(mmd_file(m), 1, 501);
  ASSERT_TRUE(s->block);
  const stMMDDataPoly* dp = s->dataPoly;
  EXPECT_EQ(dp[0].valid, 1);
  EXPECT_EQ(dp[0].code, 69);
  EXPECT_EQ(dp[0].node, 1);
  // The point is the mean of the three corners: (1 + 2 + 3) / 3 = 2 for code 69, and (0 + 3 + 0) /
  // 3 = 1 in x for code 70. The direction matches the one given with the triangle's first vertex.
  EXPECT_EQ(dp[0].point[0], 2.0f);
  EXPECT_EQ(dp[0].dir[2], 1.0f);
  EXPECT_EQ(dp[1].code, 70);
  EXPECT_EQ(dp[1].point[0], 1.0f);
  EXPECT_EQ(dp[1].point[1], 1.0f);
  EXPECT_EQ(dp[1].dir[0], 1.0f);
  EXPECT_EQ(dp[2].valid, 0);
  // Found ones and the leftover one are not drawn; a plain vertex keeps its alpha.
  const uint8_t* chunk = mmd_nodes(static_cast<uint8_t*>(DF_MDATA_GetData(s->objects, 0)))[1].chunks;
  for (int v = 0; v < 9; ++v) EXPECT_EQ(alpha(chunk, v), 0.0f) << v;
  EXPECT_EQ(alpha(chunk, 9), 128.0f);

  float p[4], d[4];
  EXPECT_EQ(DF_MMD_GetDataPoly(s, 0, 70, p, d), 1);
  EXPECT_EQ(p[3], 1.0f);
  // The direction also gets a fourth component of 1 here, unlike DF_MMODEL_GetDataPoly, which
  // returns it with 0.
  EXPECT_EQ(d[3], 1.0f);
  EXPECT_EQ(DF_MMD_GetDataPoly(s, 0, 71, p, d), -1);
  // The code exists, but in object 0; the object index is part of the search.
  EXPECT_EQ(DF_MMD_GetDataPoly(s, 1, 70, p, d), -1);
}

TEST_F(ModelData, TwentyDataPolygonsAtMostAndTheRestHidden) {
  // Category 14 searches every code: 25 polygons, codes 0-24.
  Mmd m;
  Chunk c;
  for (int code = 0; code < 25; ++code)
    for (int k = 0; k < 3; ++k) c.verts.push_back(data_vertex(code, float(code), 0, 0));
  Node n;
  n.chunks = {c};
  m.objects = {Object{{n}}};
  stMMDSlot* s = set(mmd_file(m), 1, 14003);
  ASSERT_TRUE(s->block);
  // With the codes searched in rising order, entry i holds code i until the table is full.
  for (int i = 0; i < MMD_DATA_POLYS; ++i) EXPECT_EQ(s->dataPoly[i].code, i);
  const uint8_t* chunk = mmd_nodes(static_cast<uint8_t*>(DF_MDATA_GetData(s->objects, 0)))[0].chunks;
  // 25 triangles make 75 vertices. Those of the polygons that found no room must be hidden too, or
  // they would show up as stray triangles.
  for (int v = 0; v < 75; ++v) EXPECT_EQ(alpha(chunk, v), 0.0f) << v;
  float p[4];
  EXPECT_EQ(DF_MMD_GetDataPoly(s, 0, 21, p, p), -1);
  // Categories without a list find nothing and hide nothing.
  stMMDSlot* none = set(mmd_file(m), 1, 5003);
  EXPECT_EQ(none->dataPoly[0].valid, 0);
  // 255 is the alpha the data vertex was written with, so the chunk was left as it came.
  EXPECT_EQ(alpha(mmd_nodes(static_cast<uint8_t*>(DF_MDATA_GetData(none->objects, 0)))[0].chunks, 0), 255.0f);
}

TEST_F(ModelData, DamagedFilesAreNotSet) {
  const std::vector<std::string> good = mmd_entries(full_model());
  const std::string file = mmd_join(good);
  // Returns a copy of the good file with one 32-bit word replaced, so each case differs from a
  // valid file in a single place.
  auto with = [&](size_t at, uint32_t v) {
    std::string f = file;
    std::memcpy(&f[at], &v, 4);
    return f;
  };
  // Row n of the entry table starts at byte 16 + 16 * n and begins with the entry's file offset.
  // Entry 1 holds objects, 2 textures and 3 motions.
  const uint32_t e1 = rd32(reinterpret_cast<const uint8_t*>(file.data()) + 16 + 16);
  const uint32_t e2 = rd32(reinterpret_cast<const uint8_t*>(file.data()) + 16 + 32);
  const uint32_t e3 = rd32(reinterpret_cast<const uint8_t*>(file.data()) + 16 + 48);
  // An entry is a table itself, with its first offset at byte 16 counted from the entry's own
  // start; adding both gives the place in the file.
  const uint32_t obj = e1 + rd32(reinterpret_cast<const uint8_t*>(file.data()) + e1 + 16);
  const uint32_t tex = e2 + rd32(reinterpret_cast<const uint8_t*>(file.data()) + e2 + 16);
  const uint32_t mot = e3 + rd32(reinterpret_cast<const uint8_t*>(file.data()) + e3 + 16);
  // The image case rewrites the low word of TEX0: format 0x14 at bit 20 and a width exponent of 10
  // at bit 26, so 1024 pixels across. The height exponent straddles two words, so 10u << 30 sets
  // just its low two bits. The link of 40 is no multiple of the 64-byte node record, so it points
  // into the middle of one.
  const struct {
    const char* what;
    std::string file;
    const char* why;
  } cases[] = {
      {"entry 5 past the end", with(16 + 5 * 16, uint32_t(file.size()) + 16), "entry outside the file"},
      {"entry count beyond the table", with(4, 4000), "entry count out of range"},
      {"object size past its entry", with(obj + 4, 1 << 20), "object outside its entry"},
      {"chunk list past the object", with(obj + 16 + 4, 1 << 16), "object outside its entry"},
      {"image larger than its entry", with(tex + 16, 0x14u << 20 | 10u << 26 | 10u << 30), "texture outside its entry"},
      {"keys past the motion", with(mot + 16, 5000), "motion outside its entry"},
      {"child link between nodes", with(mot + 16 + 56, 40), "motion outside its entry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    stMMDSlot* s = set(c.file, 2, 7);
    EXPECT_FALSE(s->block);
    EXPECT_EQ(s->dataSet, 0);
    // The count is an ASSERT because the next line indexes the first entry, and more than one line
    // per refused file would be wrong as well.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], std::string("mmd: model data of kind 2 id 7 is damaged (") + c.why + "); not set");
  }
}

TEST_F(ModelData, SlotTableAndTheModelTable) {
  stMMDSlot* a = DF_MMD_GetNewMMD(nullptr);
  stMMDSlot* b = DF_MMD_GetNewMMD(nullptr);
  stMMDSlot* c = DF_MMD_GetNewMMD(a);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  // MMDCurMaxIdx is one past the highest slot handed out and bounds the search: slots 0 to 2 are
  // taken, so it is 3.
  EXPECT_EQ(MMDCurMaxIdx, 3);
  b->kind = 2;
  b->id = 50;
  EXPECT_EQ(DF_MMD_GetMMD(2, 50), b);
  // A used slot at or above the bound is not seen.
  MMDTopp[9].used = 1;
  MMDTopp[9].kind = 2;
  MMDTopp[9].id = 51;
  EXPECT_EQ(DF_MMD_GetMMD(2, 51), nullptr);
  DF_MMD_DeleteMMD(b);
  // Slot 2 is still in use above the freed slot 1, so the bound cannot drop.
  EXPECT_EQ(MMDCurMaxIdx, 3);
  EXPECT_EQ(DF_MMD_GetMMD(2, 50), nullptr);
  DF_MMD_DeleteMMD(c);
  // The bound falls by one, from 3 to 2, although slot 1 below it is free as well; a free slot
  // under the bound is harmless to a search.
  EXPECT_EQ(MMDCurMaxIdx, 2);
  DF_MMD_DeleteMMD(c);  // unused: ignored
  EXPECT_EQ(MMDCurMaxIdx, 2);
  EXPECT_EQ(DF_MMD_GetNewMMD(nullptr), b);

  // The general models from the model table: kind 1 ids 15001-15003 are objects 5-7.
  std::vector<std::optional<std::string>> table;
  for (uint32_t n : {5u, 6u, 7u, 160u, 161u, 162u}) table.push_back(mmd_file(minimal_mmd(n)));
  // Puts an empty entry between objects 6 and 7. The lookup has to step over it, and object 161
  // ends up at index 5.
  table.insert(table.begin() + 2, std::nullopt);
  LowCopy t(menufix::mdata_block(table));
  MenuMng.modelTable = t.data();
  // The table is written with offsets, and DF_MDATA_Remap turns them into addresses; lookups need
  // that done first.
  DF_MDATA_Remap(t.data());
  EXPECT_EQ(DF_MMD_GetObjectMMD(161), DF_MDATA_GetData(t.data(), 5));
  {
    LogCapture log;
    EXPECT_EQ(DF_MMD_GetObjectMMD(8), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"mmd: object 8 is not in the menu model table"});
  }
  DF_MMD_SetGeneralMMD();
  for (int id : {15001, 15002, 15003}) ASSERT_TRUE(DF_MMD_GetMMD(1, id)) << id;
  for (int id : {160, 161, 162}) ASSERT_TRUE(DF_MMD_GetMMD(2, id)) << id;
  stMMDSlot* g = DF_MMD_GetMMD(1, 15002);
  EXPECT_EQ(g->dataSet, 1);
  DF_MMD_SetGeneralMMD();  // present ones are not set again
  // The same slot pointer shows that the second call found the model and took no new slot.
  EXPECT_EQ(DF_MMD_GetMMD(1, 15002), g);
  DF_MMD_ReleaseGeneralMMD();
  for (int id : {15001, 15002, 15003}) EXPECT_FALSE(DF_MMD_GetMMD(1, id));
  EXPECT_FALSE(DF_MMD_GetMMD(2, 160));
  // The table is a local of this test, so the global must not outlive it.
  MenuMng.modelTable = nullptr;
}

TEST_F(ModelData, NoMemoryLeavesTheSlotWithoutData) {
  // Sets the allocator up again with 1024 bytes for kind 0 and no area at all for kind 1, too
  // little for this model. The slot table in g_area is untouched, so a slot can still be taken.
  DF_MMM_Init();
  DF_MMM_KindInit(0, g_mem, 1024);
  LogCapture log;
  stMMDSlot* s = set(mmd_file(full_model()), 2, 160);
  EXPECT_FALSE(s->block);
  EXPECT_EQ(s->dataSet, 0);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("mmd: no menu memory for ", 0), 0u) << log.lines()[0];
}

TEST_F(ModelData, DamagedModelTableEntriesAreSkipped) {
  std::string first = mmd_file(minimal_mmd(50));
  const uint32_t big = 1 << 20;  // its size word passes the end of the table
  std::memcpy(&first[0], &big, 4);
  // Both entries carry object number 50. The first is skipped for its size, so the search must go
  // on and return the second.
  LowCopy t(menufix::mdata_block({first, mmd_file(minimal_mmd(50))}));
  MenuMng.modelTable = t.data();
  DF_MDATA_Remap(t.data());
  LogCapture log;
  EXPECT_EQ(DF_MMD_GetObjectMMD(50), DF_MDATA_GetData(t.data(), 1));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"mmd: entry 0 of the menu model table does not fit in the table; skipped"});
}

TEST_F(ModelData, TexturePacketCallsTheUnmaskedTextures) {
  stMMDSlot* s = set(mmd_file(full_model()), 2, 160);
  alignas(16) static uint8_t pkt[1024];
  // One byte per texture, where 1 leaves the texture out. Texture 1 is dropped, texture 0 gives an
  // image and a CLUT call, and texture 2 an image call alone.
  const uint8_t mask[24] = {0, 1, 0};
  uint8_t* end = static_cast<uint8_t*>(DF_MMD_MakeTM2Packet(pkt, s, mask));
  // Three call tags of 16 bytes and a closing 64-byte flush: 48 + 64 = 112 bytes.
  ASSERT_EQ(end - pkt, 16 * 3 + 64);
  EXPECT_EQ(rd32(pkt), 0x50000000u);
  EXPECT_EQ(rd32(pkt + 4), s->textures[0].imagePacket.addr);
  EXPECT_EQ(rd32(pkt + 20), s->textures[0].clutPacket.addr);
  EXPECT_EQ(rd32(pkt + 36), s->textures[2].imagePacket.addr);
  EXPECT_EQ(rd64(pkt + 48 + 48), 0xFFFFFFFFull);
  // Register 0x3F is TEXFLUSH. The write follows the uploads so that the GS does not draw from
  // stale texture data.
  EXPECT_EQ(rd64(pkt + 48 + 56), 0x3Full);
  s->used = 0;
  EXPECT_EQ(DF_MMD_MakeTM2Packet(pkt, s, mask), pkt);
}

// ---- the read queue on the synthetic disc ----

constexpr int PART = 1005;                      // core row 5, whose ID byte is 5
constexpr int PART_FILE = 42100 + 300 + 5 - 1;  // the core's model files start at 42400
// The ids 1006 to 1008 use the next rows and the next files, 42405 to 42407; 42405 is the number
// that turns up in the expected log line.
constexpr int BIG = 1006, BIG_FILE = PART_FILE + 1;
constexpr int BAD = 1007, BAD_FILE = PART_FILE + 2;
constexpr int HUGE_PART = 1008, HUGE_FILE = PART_FILE + 3;

// Core rows 0-8 hold ID bytes 0-8.
std::string core_catalogue() {
  std::vector<catfix::Part> core;
  // Row and ID byte are equal, so part 1000 + r is looked up in row r and read from file 42400 + r
  // - 1.
  for (int r = 0; r <= 8; ++r) core.push_back(catfix::Part{r, "CORE", 0, 0, r});
  return catfix::catalogue_file({{1, core}});
}

// Runs the same slots with the kernel, the disc and the loader behind them. The catalogue is both
// on the disc and in memory, since a read start looks up its file number there.
class ModelReads : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    std::string bad = mmd_file(full_model());
    const uint32_t far = 0xF00000;  // entry 5 far past the end
    std::memcpy(&bad[16 + 5 * 16], &far, 4);
    open_game_disc({{PART_FILE, part_model_file(mmd_file(full_model()))},
                    {BIG_FILE, part_model_file(std::string(MMD_UNPACK_OFFSET, '\0'))},
                    {BAD_FILE, part_model_file(bad)},
                    // Unpacked it would pass the end of the read buffer.
                    {HUGE_FILE, gfz_container("tqliblzs", tqlzss_stored(std::string(64, '\0'), 600000))},
                    {MPART_CATALOGUE_FILE, core_catalogue()}});
    catalogue_.remap();
    Memm_InitGeneralBuffer();
    menu_memory();
    MenuMng = {};
  }
  void TearDown() override {
    loader_Init(nullptr);
    MMDTopp = nullptr;
    MMDReadTopp = MMDReadCurp = nullptr;
    DF_MMM_Init();
    GameKernelTest::TearDown();
  }
  // Syncs until the queue answers something other than "pending" (bounded).
  static int sync_until_answer() {
    // An answer of 0 means pending, and each pass lets the loader move on. After 100 passes the 0
    // is returned and the caller's check fails instead of the test hanging.
    int r = 0;
    for (int i = 0; i < 100 && (r = DF_MMD_ReadSync(0)) == 0; ++i) loader_AsyncProc(0);
    return r;
  }
  catfix::Image catalogue_{core_catalogue()};
};

TEST_F(ModelReads, AReadIsQueuedOnceAndSetsItsSlot) {
  EXPECT_EQ(DF_MMD_ReadSync(0), 1) << "nothing queued";
  stMMDSlot* s = DF_MMD_GetNewMMD(nullptr);
  // ReadStart answers -1 for a missing slot, 1 for a request taken and 0 for one that is already
  // queued.
  EXPECT_EQ(DF_MMD_ReadStart(nullptr, 1, PART, 0x10000), -1);
  EXPECT_EQ(DF_MMD_ReadStart(s, 1, PART, 0x10000), 1);
  EXPECT_EQ(DF_MMD_ReadStart(s, 1, PART, 0x10000), 0);
  EXPECT_EQ(MMDReadTopp[0].location, PART_FILE);
  EXPECT_EQ(MMDReadTopp[1].used, 0);
  EXPECT_EQ(DF_MMD_ReadSync(0), 0);
  // Starting only fills the queue; the first ReadSync begins the disc read and raises both busy
  // marks.
  EXPECT_EQ(MMDReadTopp[0].state, MMD_READ_READING);
  EXPECT_EQ(MenuMng.modelReadBusy, 1);
  EXPECT_EQ(MMDIsUseCdvd, 1);
  EXPECT_EQ(sync_until_answer(), 1);
  EXPECT_EQ(s->dataSet, 1);
  EXPECT_EQ(s->kind, 1);
  EXPECT_EQ(s->id, PART);
  EXPECT_EQ(s->textureCount, 3);
  EXPECT_EQ(MMDReadTopp[0].used, 0);
  EXPECT_EQ(MMDReadTopp[0].state, MMD_READ_IDLE);
  EXPECT_EQ(MenuMng.modelReadBusy, 0);
  EXPECT_EQ(MMDIsUseCdvd, 0);
  // Another reader holds the disc: nothing starts.
  stMMDSlot* t = DF_MMD_GetNewMMD(nullptr);
  // Set by hand, as another user of the disc would. ReadSync must leave the entry queued until the
  // mark is cleared.
  MenuMng.modelReadBusy = 1;
  EXPECT_EQ(DF_MMD_ReadStart(t, 1, PART, 0x10000), 1);
  EXPECT_EQ(DF_MMD_ReadSync(0), 0);
  EXPECT_EQ(DF_MMD_ReadSync(0), 0);
  EXPECT_EQ(MMDReadCurp->state, MMD_READ_QUEUED);
  MenuMng.modelReadBusy = 0;
  EXPECT_EQ(sync_until_answer(), 1);
  EXPECT_EQ(t->dataSet, 1);
}

TEST_F(ModelReads, ErrorsRepeatUntilTheReadIsCancelled) {
  // The cases fail at different stages: before reading, as 524268 bytes round up to 256 sectors of
  // 2048, which is 524288; when the slot is set; and when the data is unpacked, where both the
  // unpacker and the caller log a line.
  struct Case {
    int id;
    std::vector<std::string> lines;
  } cases[] = {
      {BIG, {"file: file 42405 of 524268 bytes (524288 in whole sectors) does not fit 524224 bytes"}},
      {BAD, {"mmd: model data of kind 1 id 1007 is damaged (entry outside the file); not set"}},
      {HUGE_PART,
       {"tqlzss: declared size past the output at output byte 0", "mmd: part model 1008 did not unpack into the read buffer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    stMMDSlot* s = DF_MMD_GetNewMMD(nullptr);
    LogCapture log;
    ASSERT_EQ(DF_MMD_ReadStart(s, 1, c.id, 0x10000), 1);
    EXPECT_EQ(sync_until_answer(), -1);
    EXPECT_EQ(DF_MMD_ReadSync(0), -1);
    EXPECT_EQ(DF_MMD_ReadSync(2), -1);
    // Compared after the repeated syncs, so it also proves that a standing error is logged once
    // and not on every call.
    EXPECT_EQ(log.lines(), c.lines);
    EXPECT_FALSE(s->block);
    EXPECT_EQ(DF_MMD_ReadBreak(s), 1);
    EXPECT_EQ(MenuMng.modelReadBusy, 0);
    // The first ReadBreak removed the entry and released the disc, so there is nothing left to
    // cancel and the queue reports 1 again.
    EXPECT_EQ(DF_MMD_ReadBreak(s), -1);
    EXPECT_EQ(DF_MMD_ReadSync(0), 1);
  }
}

TEST_F(ModelReads, FullQueueAndOtherKinds) {
  stMMDSlot* s = DF_MMD_GetNewMMD(nullptr);
  // The same slot with different ids makes separate requests, so the queue fills up; one more is
  // refused with -2 until ReadBreak makes room.
  for (int i = 0; i < MMD_READS; ++i) ASSERT_EQ(DF_MMD_ReadStart(s, 1, 2000 + i, 0x10000), 1) << i;
  EXPECT_EQ(DF_MMD_ReadStart(s, 1, 3000, 0x10000), -2);
  EXPECT_EQ(DF_MMD_ReadBreak(s), 1);
  EXPECT_EQ(DF_MMD_ReadStart(s, 1, 3000, 0x10000), 1);
  // The variant picks the part number, the location code and the preference.
  DF_MMD_Init(g_area);
  EXPECT_EQ(DF_MMD_ReadStart(s, 1, PART, 0x40000 | 9), 1);
  EXPECT_EQ(MMDReadTopp[0].location, PART_FILE) << "the catalogue index names the file";
  // Other kinds have nowhere to be read from: nothing is queued.
  DF_MMD_Init(g_area);
  LogCapture log;
  // The call still answers 1, so the return value alone does not show that something was queued;
  // the log line and the idle queue do.
  EXPECT_EQ(DF_MMD_ReadStart(s, 2, 50, 0x10000), 1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"mmd: read of model kind 2 id 50 has nowhere to come from; nothing read"});
  EXPECT_EQ(DF_MMD_ReadSync(0), 1);
}

}  // namespace
