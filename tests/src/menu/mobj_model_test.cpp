// Model objects on written model data: resident models set up at once, the part models' wait
// for their data, the spin and the help overlay, the fade of alpha and view rectangle, the arm's
// second object on the hand's data polygons, the packet inside the scissor and the release of the
// models through the pool.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "src/menu/m_rk.h"
#include "src/menu/menu.h"
#include "src/menu/mmd.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mobj.h"
#include "src/menu/mpkt.h"
#include "src/menu/mview.h"
#include "tests/support/menu_data.h"
#include "tests/support/menu_tex.h"
#include "tests/support/menu_view_data.h"
#include "tests/support/mmd_writer.h"

namespace {

using menufix::LowCopy;
using namespace mmdfix;

// The buffers in this group are static, so they start zeroed and are shared by all tests here. The
// fixture sets up the pools again for each test, but g_mech is left alone, so a test that changes
// it must put it back.
alignas(256) uint8_t g_pkt[MPKT_AREAS * MPKT_AREA_BYTES + 256];
alignas(64) uint8_t g_mem[3 * 512 * 1024];
alignas(64) uint8_t g_area[64 * 1024];
alignas(64) uint8_t g_models[sizeof(_stMModel) * MMODEL_POOL + 64];
alignas(64) uint8_t g_pool[sizeof(stMobj) * MOBJ_SLOTS];
alignas(64) uint8_t g_mech[992];

// Covers x 100 to 299 and y 50 to 149. The fade's starting line and the packet's scissor values
// below are worked out from these numbers.
const stMenuRect k_rect{100, 50, 200, 100};

// An arm: object 0 holds the hands' data polygons 0x28 at (1, 2, 3) and 0x29 at (-4, 5, 6);
// objects 1 and 2 are what hangs on them.
Mmd arm_mmd() {
  Mmd m = minimal_mmd(0);
  Chunk hands;
  for (int i = 0; i < 3; ++i) hands.verts.push_back(data_vertex(0x28, 1, 2, 3));
  for (int i = 0; i < 3; ++i) hands.verts.push_back(data_vertex(0x29, -4, 5, 6));
  // The hands go into object 0 because the arm test asks for data polygons 0x28 and 0x29 there.
  // Three equal vertices make one polygon, so its point is simply that position.
  m.objects[0].nodes[0].chunks.push_back(hands);
  m.objects.push_back(minimal_mmd(0).objects[0]);
  m.objects.push_back(minimal_mmd(0).objects[0]);
  return m;
}

class ModelObjects : public ::testing::Test {
 protected:
  // Memory kinds come first, then the pools, then the menu data. MenuMng must point at both blocks
  // before the view and the general models are set up. The three table entries become resident ids
  // 0xA0 to 0xA2, that is 160 to 162.
  void SetUp() override {
    DF_MMM_Init();
    for (int k = 0; k < 3; ++k) DF_MMM_KindInit(k, g_mem + 512 * 1024 * k, 512 * 1024);
    DF_MMD_Init(g_area);
    DF_MMODEL_Init(g_models);
    DF_MOBJ_Init(g_pool);
    DF_MPKT_Init(g_pkt);
    data_ = std::make_unique<LowCopy>(menufix::menu_data_with({{MVIEW_LIGHT_ENTRY, menufix::light_entry(8)}}));
    table_ = std::make_unique<LowCopy>(menufix::mdata_block(
        {mmd_file(minimal_mmd(160)), mmd_file(minimal_mmd(161)), mmd_file(minimal_mmd(162))}));
    MenuMng.menuData = data_->data();
    MenuMng.modelTable = table_->data();
    DF_MVIEW_Init();
    DF_MMD_SetGeneralMMD();
  }
  // The globals point into data_ and table_, which die with the fixture, so they are cleared while
  // those still exist. Resetting MenuMng also drops the helpMode that the overlay test sets.
  void TearDown() override {
    MenuMng = {};
    MLightMng = nullptr;
    MMDTopp = nullptr;
    MMDReadTopp = MMDReadCurp = nullptr;
    MModelTopp = nullptr;
    MenuObjTopp = MenuObjEndp = nullptr;
    MPktCurrentp = nullptr;
    DF_MMM_Init();
  }
  // A slot of a part model, with its data or waiting for it.
  stMMDSlot* part_slot(int id, const Mmd* m) {
    // With a null m the slot is claimed under its id but holds no data, which is how a test makes
    // a model wait.
    stMMDSlot* s = DF_MMD_GetNewMMD(nullptr);
    s->kind = 1;
    s->id = id;
    if (m) set(s, id, *m);
    return s;
  }
  void set(stMMDSlot* s, int id, const Mmd& m) {
    // files_ keeps each copy alive until the fixture is destroyed, so the pointer given to
    // DF_MMD_SetData stays valid throughout the test.
    files_.emplace_back(std::make_unique<LowCopy>(mmd_file(m)));
    DF_MMD_SetData(s, 1, id, files_.back()->data());
  }
  static stMobj* make(int type, int id, int side = 0, uint32_t flags = 0, stMenuRK* mech = nullptr) {
    return DF_MOBJ_NewModelRK(nullptr, type, id, side, &k_rect, nullptr, nullptr, 128, 0.5f, mech, 0, flags, 0, 0);
  }
  // One menu frame. Play must come before DF_MMODEL_Update: playing a deleted object only marks
  // its models as deleted, and the update then frees them within the same frame.
  static void frames(int n) {
    for (int i = 0; i < n; ++i) {
      DF_MMODEL_UpdateMatrix();
      DF_MOBJ_Play();
      DF_MMODEL_Update();
    }
  }
  static stMobjModel* v(stMobj* o) { return o->as<stMobjModel>(); }
  std::unique_ptr<LowCopy> data_, table_;
  std::vector<std::unique_ptr<LowCopy>> files_;
};

TEST_F(ModelObjects, WholeThousandsShowResidentModels) {
  struct Case {
    int id;
    uint32_t flags;
    int shown;
  } const cases[] = {{3000, 4, 0xA2}, {3000, 3, 0xA1}, {0, 0, 0xA0}, {11000, 1, 0xA0}};
  // Each case asks for a part model, but an id that divides evenly by 1000 turns it into a
  // resident one. Id 3000 shows 0xA2 or 0xA1 depending on the flags alone.
  for (const Case& c : cases) {
    stMobj* o = make(MOBJ_MODEL_PART, c.id, 0, c.flags);
    ASSERT_TRUE(o);
    EXPECT_EQ(v(o)->modelType, MOBJ_MODEL_RESIDENT) << c.id;
    EXPECT_EQ(v(o)->modelId, c.shown) << c.id;
    EXPECT_EQ(v(o)->loadState, 2) << "resident: its data is in";
    EXPECT_EQ(DF_MOBJ_ModelReadSync(o), 0);
    frames(1);
    EXPECT_EQ(DF_MOBJ_ModelReadSync(o), 1) << "set up on its first play";
    _stMModel* m = v(o)->model;
    EXPECT_EQ(m->slot->id, c.shown);
    EXPECT_FLOAT_EQ(m->pos[1], -5.8f);
    EXPECT_FLOAT_EQ(m->scale[0], 0.7f);
    EXPECT_EQ(m->alpha, 0x48u);
    EXPECT_TRUE(m->flags & MMODEL_HAS_OBJECTS);
    EXPECT_EQ(o->kind, MOBJ_MODEL2) << "the pass kind of the menu";
  }
}

TEST_F(ModelObjects, PartModelIsNotReadyUntilItsSetUpHasRun) {
  stMMDSlot* s = part_slot(5003, nullptr);
  stMobj* o = make(MOBJ_MODEL_PART, 5003);
  // loadState is already 2 although the slot is empty, so it does not tell whether the model can
  // be shown. DF_MOBJ_ModelReadSync does.
  EXPECT_EQ(v(o)->loadState, 2);
  frames(3);
  EXPECT_EQ(DF_MOBJ_ModelReadSync(o), 0);
  EXPECT_FALSE(v(o)->model->flags & MMODEL_HAS_OBJECTS);
  set(s, 5003, minimal_mmd(0));
  // Data arriving is not enough. The answer stays 0 until the next play has set the model up.
  EXPECT_EQ(DF_MOBJ_ModelReadSync(o), 0);
  frames(1);
  EXPECT_EQ(DF_MOBJ_ModelReadSync(o), 1);
  EXPECT_FALSE(v(o)->model->objects[0].flags & MMOBJ_SHOWN) << "a generator hides its object 0";
  EXPECT_FLOAT_EQ(v(o)->model->pos[2], 10.0f);
  // No object counts as ready, so code polling for one does not wait forever.
  EXPECT_EQ(DF_MOBJ_ModelReadSync(nullptr), 1);
}

TEST_F(ModelObjects, HelpOverlayStopsPartsAndResidentsButNotMechs) {
  const Mmd data = minimal_mmd(0);
  part_slot(4002, &data);
  stMobj* part = make(MOBJ_MODEL_PART, 4002);
  stMobj* resident = make(MOBJ_MODEL_RESIDENT, 0xA0);
  stMobj* mech = make(MOBJ_MODEL_MECH, 0, 0, 0, reinterpret_cast<stMenuRK*>(g_mech));
  ASSERT_TRUE(v(mech)->mechCopy) << "copied at once: the mech is not being read";
  frames(1);
  const float spins[3] = {v(part)->spin, v(resident)->spin, v(mech)->spin};
  EXPECT_FLOAT_EQ(v(resident)->model->rot[1], 3.796091f);
  frames(1);
  // The step is pi / 360, half a degree a frame.
  EXPECT_NEAR(v(part)->spin - spins[0], 0.008726646f, 1e-6f);
  MenuMng.helpMode = 1;
  const float part_turn = v(part)->model->rot[1];
  frames(3);
  EXPECT_FLOAT_EQ(v(part)->spin, spins[0] + 0.008726646f);
  EXPECT_FLOAT_EQ(v(resident)->spin, spins[1] + 0.008726646f);
  EXPECT_FLOAT_EQ(v(part)->model->rot[1], part_turn);
  // Four steps since the spins were noted: one ordinary frame and three under the overlay. The
  // part and the resident got only the first.
  EXPECT_NEAR(v(mech)->spin, spins[2] + 4 * 0.008726646f, 1e-5f) << "the mech keeps turning";
}

TEST_F(ModelObjects, SpinWrapsToMinusPi) {
  stMobj* o = make(MOBJ_MODEL_RESIDENT, 0xA0);
  frames(1);
  v(o)->spin = 3.14f;
  frames(1);
  // 3.14 + 0.0087 passes pi, and the spin is then set to -pi itself. Subtracting a full turn would
  // give about -3.1345 instead.
  EXPECT_FLOAT_EQ(v(o)->spin, -3.1415927f);
}

TEST_F(ModelObjects, FadeInGrowsFromAVerticalLine) {
  stMobj* o = make(MOBJ_MODEL_RESIDENT, 0xA1);
  frames(1);
  DF_MOBJ_SetFadeIn(o);
  EXPECT_EQ(o->state, MOBJ_FADE_IN);
  EXPECT_EQ(v(o)->alpha, 0);
  EXPECT_EQ(v(o)->fromRect.w, 2);
  // The line is two wide around the middle of the rectangle: 100 + 200 / 2 - 1 = 199.
  EXPECT_EQ(v(o)->fromRect.x, 199);
  // Sixths of 128 with the fraction cut off: 128 * 2 / 6 = 42.67 gives 42, and the sixth step
  // lands on 128 exactly.
  const int alphas[6] = {21, 42, 64, 85, 106, 128};
  int prev_w = 2;
  for (int f = 0; f < 6; ++f) {
    frames(1);
    EXPECT_EQ(v(o)->alpha, alphas[f]) << f;
    EXPECT_GT(v(o)->viewRect.w, prev_w) << f;
    prev_w = v(o)->viewRect.w;
    EXPECT_FLOAT_EQ(v(o)->model->param[2], float(alphas[f]) / 128.0f);
  }
  EXPECT_EQ(std::memcmp(&v(o)->viewRect, &k_rect, sizeof k_rect), 0);
  // Full size is reached on the sixth frame, but the state changes one frame later. The fade out
  // below takes seven frames too.
  frames(1);
  EXPECT_EQ(o->state, MOBJ_STABLE);

  DF_MOBJ_SetFadeOut(o);
  frames(7);
  EXPECT_EQ(o->state, MOBJ_FINISHED);
  EXPECT_EQ(v(o)->alpha, 0);
  EXPECT_EQ(v(o)->viewRect.h, 2) << "shrunk to a horizontal line";
}

TEST_F(ModelObjects, ArmObjectsHangOnTheHandsDataPolygons) {
  struct Case {
    int side;
    float at[3];
  } const cases[] = {{0, {1, 2, 3}}, {1, {-4, 5, 6}}};
  // Side 0 pairs polygon 0x28 with object 1, and side 1 pairs 0x29 with object 2. Row 3 of the
  // node's world matrix is its position, which must equal the polygon's point.
  for (const Case& c : cases) {
    const int id = 2010 + c.side;
    const Mmd arm = arm_mmd();
    part_slot(id, &arm);
    stMobj* o = make(MOBJ_MODEL_PART, id, c.side);
    frames(1);
    _stMModel* m = v(o)->model;
    ASSERT_EQ(m->objectCount, 3);
    float point[4], dir[4];
    ASSERT_GE(DF_MMODEL_GetDataPoly(m, 0, 0x28 + c.side, point, dir), 0);
    const float* t = m->objects[c.side + 1].nodes[0].world[3];
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(t[k], point[k]) << c.side << " " << k;
    EXPECT_FALSE(m->objects[c.side == 0 ? 2 : 1].flags & MMOBJ_SHOWN) << "the other hand's object hidden";
  }
}

TEST_F(ModelObjects, PacketKeepsToItsScissorAndWaitsForTheSetUp) {
  stMMDSlot* s = part_slot(5004, nullptr);
  stMobj* o = make(MOBJ_MODEL_PART, 5004);
  void* start = MPktCurrentp;
  DF_MOBJ_MakeVu1Paket2ND();
  EXPECT_EQ(MPktCurrentp.get(), start) << "nothing kept before the set-up";
  set(s, 5004, minimal_mmd(0));
  frames(1);
  DF_MOBJ_MakeVu1Paket2ND();
  auto* q = static_cast<uint8_t*>(start);
  // Reads the 32-bit word at a byte offset. The register blocks start at 32, 96 and 160, with the
  // value 48 bytes in and the register number 8 bytes after it.
  auto w = [&](int at) {
    uint32_t x;
    std::memcpy(&x, q + at, 4);
    return x;
  };
  EXPECT_EQ(w(16 + 12), 0x13000000u) << "FLUSHA";
  EXPECT_EQ(w(32 + 48 + 8), 0x47u);
  EXPECT_EQ(w(32 + 48), 0x32001u) << "depth only";
  // Then (no texture 1004 here) the two scissors of the view rectangle.
  EXPECT_EQ(w(96 + 48 + 8), 0x40u);
  // Scissor edges are inclusive, low half first: 100 + 200 - 1 = 299 across and 50 + 100 - 1 = 149
  // down.
  EXPECT_EQ(w(96 + 48), 100u | 299u << 16);
  EXPECT_EQ(w(96 + 48 + 4), 50u | 149u << 16);
  EXPECT_EQ(w(160 + 48 + 8), 0x41u);
  // The second scissor ends at 160 + 64 = 224, so anything beyond it is the model's own part of
  // the packet.
  EXPECT_GT(static_cast<uint8_t*>(MPktCurrentp.get()), q + 224);
  (void)o;
}

TEST_F(ModelObjects, DeletedObjectReleasesItsModels) {
  const Mmd data = minimal_mmd(0);
  stMMDSlot* s = part_slot(4007, &data);
  stMobj* part = make(MOBJ_MODEL_PART, 4007);
  stMobj* resident = make(MOBJ_MODEL_RESIDENT, 0xA2);
  frames(1);
  // Taken before the delete, since the released object is wiped and its model pointers go with it.
  _stMModel* pm = v(part)->model;
  _stMModel* rm = v(resident)->model;
  stMMDSlot* rs = rm->slot;
  MobjRequestDelete(part);
  MobjRequestDelete(resident);
  frames(1);
  EXPECT_EQ(part->flags & MOBJ_USED, 0);
  EXPECT_EQ(pm->flags & MMODEL_USED, 0);
  EXPECT_EQ(rm->flags & MMODEL_USED, 0);
  EXPECT_EQ(s->used, 0) << "the part's data goes with it";
  EXPECT_EQ(rs->used, 1) << "the resident data stays";
}

TEST_F(ModelObjects, MenuMechWaitsWhileItsMechIsRead) {
  auto* mech = reinterpret_cast<stMenuRK*>(g_mech);
  mech->flags |= M_RK_READING;
  stMobj* o = make(MOBJ_MODEL_MECH, 0, 0, 0, reinterpret_cast<stMenuRK*>(g_mech));
  EXPECT_FALSE(v(o)->mechCopy);
  frames(2);
  EXPECT_EQ(DF_MOBJ_ModelReadSync(o), 0);
  // Lets the copy happen on the next play, and leaves the shared g_mech as the other tests expect
  // it.
  mech->flags &= uint8_t(~M_RK_READING);
  frames(1);
  EXPECT_EQ(DF_MOBJ_ModelReadSync(o), 1);
  // A mech model ends with loadState 1, unlike the 2 of part and resident models.
  EXPECT_EQ(v(o)->loadState, 1);
}

}  // namespace
