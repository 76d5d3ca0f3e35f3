// Menu mech models: the connection walk, camouflage layers and the placement of parts whose
// mount polygon is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "src/menu/m_rk.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpart.h"
#include "src/menu/mview.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_tex.h"
#include "tests/support/menu_view_data.h"
#include "tests/support/mmd_writer.h"
#include "tests/support/part_catalogue.h"

namespace {

using menufix::LowCopy;
using namespace mmdfix;

alignas(64) uint8_t g_mem[3 * 256 * 1024];
alignas(64) uint8_t g_area[64 * 1024];
alignas(64) uint8_t g_models[sizeof(_stMModel) * MMODEL_POOL + 64];
// Room for a 16-byte head and three nodes of 64 bytes, the most conn_block can take. There is one
// buffer, so building a block overwrites the one before.
alignas(64) uint8_t g_block[16 + 64 * 3];
alignas(64) stMenuRK g_rk;

constexpr float k_pi = 3.14159265358979323846f;

struct NodeSpec {
  uint16_t index;
  float rot[3], trans[3];
  int child, sibling;  // node numbers, -1 none
};

// A relocated connection block of the given nodes.
void* conn_block(const std::vector<NodeSpec>& nodes) {
  std::memset(g_block, 0, sizeof g_block);
  const uint32_t size = uint32_t(16 + 64 * nodes.size()), count = uint32_t(nodes.size());
  std::memcpy(g_block, &size, 4);
  std::memcpy(g_block + 8, &count, 4);
  for (size_t i = 0; i < nodes.size(); ++i) {
    uint8_t* e = g_block + 16 + 64 * i;
    std::memcpy(e + 4, &nodes[i].index, 2);
    std::memcpy(e + 16, nodes[i].rot, 12);
    std::memcpy(e + 32, nodes[i].trans, 12);
    // Links are byte offsets from the start of the block: node 2 is at 16 + 2 * 64 = 144. 0 can
    // mean none because the head is there.
    const uint32_t child = nodes[i].child < 0 ? 0 : uint32_t(16 + 64 * nodes[i].child);
    const uint32_t sibling = nodes[i].sibling < 0 ? 0 : uint32_t(16 + 64 * nodes[i].sibling);
    std::memcpy(e + 56, &child, 4);
    std::memcpy(e + 60, &sibling, 4);
  }
  // Turns the offsets into links in place, so all nodes must be written before it.
  DF_MFUNC_RemapMI2Sized(g_block, size);
  return g_block;
}

class MechModels : public ::testing::Test {
 protected:
  void SetUp() override {
    MenuMng = {};
    std::memset(&g_rk, 0, sizeof g_rk);
    DF_MMM_Init();
    for (int k = 0; k < 3; ++k) DF_MMM_KindInit(k, g_mem + 256 * 1024 * k, 256 * 1024);
    DF_MMD_Init(g_area);
    DF_MMODEL_Init(g_models);
    catalogue_.remap();
  }
  void TearDown() override {
    MenuMng = {};
    MMDTopp = nullptr;
    MMDReadTopp = MMDReadCurp = nullptr;
    MModelTopp = nullptr;
    DF_MPART_Reset();
    DF_MMM_Init();
  }
  _stMModel* model(int id, const Mmd& data) {
    stMMDSlot* s = DF_MMD_GetNewMMD(nullptr);
    // The slot refers to this data, so files_ keeps each copy until the fixture goes. Holding them
    // by pointer keeps their addresses steady when the vector grows.
    files_.emplace_back(std::make_unique<LowCopy>(mmd_file(data)));
    DF_MMD_SetData(s, 1, id, files_.back()->data());
    _stMModel* m = DF_MMODEL_GetNewModel(nullptr);
    const float zero[4] = {0, 0, 0, 1}, one[4] = {1, 1, 1, 1};
    DF_MMODEL_SetData(m, s, zero, zero, one);
    // Made visible from the start, so a test that finds the model hidden knows that the code under
    // test did it.
    m->flags |= MMODEL_VISIBLE;
    return m;
  }
  static Mmd objects(int n) {
    Mmd m = minimal_mmd(0);
    while (int(m.objects.size()) < n) m.objects.push_back(minimal_mmd(0).objects[0]);
    return m;
  }
  catfix::Image catalogue_{catfix::catalogue_file(catfix::small_catalogue())};
  std::vector<std::unique_ptr<LowCopy>> files_;
};

void expect_row(const float* row, float x, float y, float z, const char* what) {
  EXPECT_NEAR(row[0], x, 1e-5f) << what;
  EXPECT_NEAR(row[1], y, 1e-5f) << what;
  EXPECT_NEAR(row[2], z, 1e-5f) << what;
}

TEST_F(MechModels, ConnectionWalkPlacesThePartsObjectsOnTheirNodes) {
  // Root turned half round about Y (given as 3 pi: wrapped), with a child and the child's sibling.
  const void* block = conn_block({{0, {0, 3 * k_pi, 0}, {1, 2, 3}, 1, -1},
                                  {1, {0, 0, 0}, {0, 5, 0}, -1, 2},
                                  {2, {k_pi, 0, 0}, {2, 0, 0}, -1, -1}});
  _stMModel* part = model(1001, objects(2));
  // The part takes two nodes from index 1 on: node 1 drives object 0, node 2 object 1. The root
  // belongs to no object but still turns and moves both, and counts in the returned 3.
  const MRMConnPart p{part, 1, 2};
  float unit[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const auto* first = reinterpret_cast<const MRMConnNode*>(static_cast<const uint8_t*>(block) + MRM_CONN_HEAD);
  EXPECT_EQ(__ConnectObject(&p, first, unit), 3);
  const float(*a)[4] = part->objects[0].nodes[0].world;
  const float(*b)[4] = part->objects[1].nodes[0].world;
  // The half turn about Y leaves node 1's offset (0, 5, 0) alone, giving (1, 7, 3). Node 2's (2,
  // 0, 0) becomes (-2, 0, 0), giving (-1, 2, 3).
  expect_row(a[3], 1, 7, 3, "node 1 under the root");
  expect_row(a[0], -1, 0, 0, "node 1 turned with the root");
  expect_row(b[3], -1, 2, 3, "node 2 under the root, beside node 1");
  expect_row(b[0], -1, 0, 0, "node 2's x axis");
  expect_row(b[1], 0, -1, 0, "node 2 turned half round about X");

  // Under a moved parent everything moves with it; nodes outside [first, first + count) leave
  // their objects alone.
  float moved[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}};
  // Now only node 2 is taken, and it drives object 0: its x goes from -1 to 9 with the parent
  // moved by 10. Object 1 keeps the place from the first walk.
  const MRMConnPart one{part, 2, 1};
  __ConnectObject(&one, first, moved);
  expect_row(part->objects[0].nodes[0].world[3], 9, 2, 3, "object 0 takes node 2");
  expect_row(part->objects[1].nodes[0].world[3], -1, 2, 3, "object 1 untouched");

  // A block whose node is its own sibling is walked a bounded number of times.
  const void* loop = conn_block({{0, {0, 0, 0}, {0, 0, 0}, -1, 0}});
  const auto* l = reinterpret_cast<const MRMConnNode*>(static_cast<const uint8_t*>(loop) + MRM_CONN_HEAD);
  EXPECT_LE(__ConnectObject(&p, l, unit), 512);
}

TEST_F(MechModels, CamouflageLayers) {
  // A 1 in hidden masks the layer out. In these rows the camouflage layers are the last ones: one
  // for part 0, two for parts 1 and 3, four for part 2. Camouflage on hides the layers before
  // them, off hides them. A model with no layers beyond that number shows them all, as part 3 with
  // two.
  struct Case {
    int part, camo, layers;
    std::vector<uint8_t> hidden;
  } const cases[] = {
      {2, 1, 8, {1, 1, 1, 1, 0, 0, 0, 0}}, {2, 0, 8, {0, 0, 0, 0, 1, 1, 1, 1}}, {2, 1, 6, {1, 1, 0, 0, 0, 0}},
      {0, 1, 1, {0}},                      {0, 1, 2, {1, 0}},                   {3, 1, 4, {1, 1, 0, 0}},
      {3, 0, 2, {0, 0}},                   {1, 0, 3, {0, 1, 1}},
  };
  for (const Case& c : cases) {
    Mmd data = minimal_mmd(0);
    data.textures.assign(size_t(c.layers), Texture{});
    _stMModel* m = model(c.part * 1000 + 1, data);
    g_rk.camo[c.part] = uint8_t(c.camo);
    DF_M_RK_SetCamoPettern(&g_rk, m, c.part);
    EXPECT_EQ(std::vector<uint8_t>(m->mask, m->mask + c.layers), c.hidden)
        << "part " << c.part << " camo " << c.camo << " layers " << c.layers;
  }
}

TEST_F(MechModels, PartsWithoutTheirMountPolygonAreHidden) {
  stMenuRK* mech = &g_rk;
  mech->flags = M_RK_VISIBLE | M_RK_POSE_SET;
  mech->bright = 128;
  // The memset left the scale at 0, which would collapse the models.
  mech->scale[0] = mech->scale[1] = mech->scale[2] = 1.0f;
  mech->tmpIdx = 255;
  // Core and arms without any mount polygon.
  mech->model[M_RK_CORE] = model(1001, minimal_mmd(0));
  mech->model[M_RK_ARMS] = model(2001, minimal_mmd(0));
  mech->model[M_RK_RBACK] = model(10001, minimal_mmd(0));
  // connNode is the ID of the polygon the part hangs on. Neither 2 nor the extension's 6 exists on
  // these models, yet only the back unit is hidden; the extension falls back to a default point.
  mech->model[M_RK_RBACK]->connNode = 2;
  mech->model[M_RK_EXTENSION] = model(9001, minimal_mmd(0));
  mech->model[M_RK_EXTENSION]->connNode = 6;
  mech->pos[2] = 15.0f;
  // Only model is filled above; this call sets up drawModel, which the checks read.
  __OneRK_PlayBasic(mech);
  EXPECT_FALSE(mech->drawModel[M_RK_RBACK]->flags & MMODEL_VISIBLE) << "no polygon 2 on the core";
  _stMModel* ext = mech->drawModel[M_RK_EXTENSION];
  EXPECT_TRUE(ext->flags & MMODEL_VISIBLE);
  // The default point ends up 8 behind the mech's own position on z: 15 - 8 = 7.
  expect_row(ext->world[3], 0, 0, 7, "the extension's default point");
  // A brightness of 128 comes out as 1.0.
  EXPECT_NEAR(ext->param[2], 1.0f, 1e-6f) << "drawn at the mech's brightness";

  // A weapon put on a model that lacks its polygon is hidden; found, it takes the polygon.
  Mmd withPoly = minimal_mmd(0);
  Chunk poly;
  // All three vertices carry ID 10 and lie on the same point, (1, 2, 3), so the polygon's position
  // is unmistakable.
  for (int i = 0; i < 3; ++i) poly.verts.push_back(data_vertex(10, 1, 2, 3));
  withPoly.objects[0].nodes[0].chunks.push_back(poly);
  _stMModel* hand = model(15001, withPoly);
  // The hand has to be played first, as the gun is placed by where its polygon stands in the
  // world.
  DF_MMODEL_Play(hand);
  _stMModel* gun = model(11001, minimal_mmd(0));
  gun->connNode = 10;
  DF_M_RK_ConnectPartByID(gun, hand, 0);
  EXPECT_TRUE(gun->flags & MMODEL_VISIBLE);
  expect_row(gun->world[3], -1, 2, -3, "on the hand's polygon 10, as the hand stands (turned half round)");
  // The gun is visible from the call before, so being hidden now can only come from the missing
  // polygon 9.
  gun->connNode = 9;
  DF_M_RK_ConnectPartByID(gun, hand, 0);
  EXPECT_FALSE(gun->flags & MMODEL_VISIBLE);
}

}  // namespace
