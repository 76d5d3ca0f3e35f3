// Menu views: motions along camera rows with their sine ease and chains, the look-ups of unknown
// ids, the matrices of one camera, and the main view's packet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "lib/vu0/vu0.h"
#include "src/menu/menu.h"
#include "src/menu/mfunc.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpkt.h"
#include "src/menu/mview.h"
#include "tests/support/menu_tex.h"
#include "tests/support/menu_view_data.h"

namespace {

using menufix::CameraRow;
using menufix::LowCopy;
using menufix::MotionRow;

alignas(256) uint8_t g_pkt[MPKT_AREAS * MPKT_AREA_BYTES + 256];

// Cameras 1 (origin), 2 and 3; camera 2 twice, the later row counting.
const std::vector<CameraRow> k_cameras = {
    {1, {0, 0, 0}, {0, 0, 0}, 30.0f},
    {2, {99, 99, 99}, {0, 0, 0}, 30.0f},
    {2, {10, 20, 30}, {0, 90, 0}, 60.0f},
    {3, {-8, 4, 2}, {45, 0, 0}, 40.0f},
};
// Motion 4 first; 5 with lengths below 4 made by the tests; 6 from where the view stands; 7 chains
// into 8, which ends the chain.
const std::vector<MotionRow> k_motions = {
    {4, 1, 3, 20, -1}, {6, -1, 2, 8, -1}, {7, 1, 2, 8, 8}, {8, -1, 3, 8, -1}, {9, 1, 77, 8, -1},
};

class Views : public ::testing::Test {
 protected:
  void SetUp() override { use(k_cameras, k_motions); }
  void TearDown() override {
    MenuMng = {};
    MLightMng = nullptr;
    MPktCurrentp = nullptr;
  }
  // An empty list leaves its entry out of the menu data altogether, which is how the tests get
  // tables without rows. Replacing data_ frees the previous copy, so menuData has to be set again
  // and DF_MVIEW_Init run before a view is used.
  void use(const std::vector<CameraRow>& cams, const std::vector<MotionRow>& motions) {
    std::map<int, std::string> e;
    if (!cams.empty()) e[MVIEW_CAMERA_ENTRY] = menufix::camera_entry(cams);
    if (!motions.empty()) e[MVIEW_MOTION_ENTRY] = menufix::motion_entry(motions);
    e[MVIEW_LIGHT_ENTRY] = menufix::light_entry(1);
    data_ = std::make_unique<LowCopy>(menufix::menu_data_with(e));
    MenuMng.menuData = data_->data();
    DF_MVIEW_Init();
  }
  // Rows give angles in degrees and the view holds radians: 90 in a row is expected as about
  // 1.5708. The fourth position component stays 1.
  static void expect_at(const stMView* v, const CameraRow& c) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(v->pos[i], c.pos[i]) << i;
      EXPECT_FLOAT_EQ(v->ang[i], c.angDeg[i] * 0.017453292f) << i;
    }
    EXPECT_FLOAT_EQ(v->pos[3], 1.0f);
    EXPECT_FLOAT_EQ(v->fov, c.fov);
  }
  std::unique_ptr<LowCopy> data_;
};

TEST_F(Views, InitPointsAtBothViewsAndTheLightSets) {
  EXPECT_EQ(MViewp.get(), &MViewMng[0]);
  EXPECT_EQ(MWorkViewp.get(), &MViewMng[1]);
  EXPECT_FLOAT_EQ(MViewp->scrDist, 1000.0f);
  EXPECT_FLOAT_EQ(MWorkViewp->scrDist, 512.0f);
  EXPECT_FLOAT_EQ(MViewp->pos[2], -35.0f);
  EXPECT_TRUE(MLightMng);
  EXPECT_EQ(DF_MVIEW_MotionSync(MViewp), 1);
}

TEST_F(Views, ShortMotionsArriveAtTheirFirstStep) {
  // A length of 8 takes four frames, two units of length to a frame. Lengths 2 and 3 therefore
  // give one frame and 0 and 1 none, yet each must arrive with the first Play. k_cameras[2] is the
  // later of the two rows with id 2.
  for (int16_t length : {0, 1, 2, 3}) {
    use(k_cameras, {{5, 1, 2, length, -1}});
    DF_MVIEW_MotionStart(MViewp, 5);
    EXPECT_EQ(DF_MVIEW_MotionSync(MViewp), 0) << length;
    DF_MVIEW_Play();
    expect_at(MViewp, k_cameras[2]);
    EXPECT_EQ(DF_MVIEW_MotionSync(MViewp), 1) << length;
  }
}

TEST_F(Views, EaseIsHalfWayAtHalfTheDuration) {
  // Length 8: four frames, the sine at 0 after two.
  DF_MVIEW_MotionStart(MViewp, 7);
  // Half way between cameras 1 and 2 is x 5, y 10 and a field of 45. A linear motion would stand
  // at x 2.5 after the first of four frames; the ease has to be below that.
  DF_MVIEW_Play();
  const float first = MViewp->pos[0];
  DF_MVIEW_Play();
  EXPECT_FLOAT_EQ(MViewp->pos[0], 5.0f);
  EXPECT_FLOAT_EQ(MViewp->pos[1], 10.0f);
  EXPECT_FLOAT_EQ(MViewp->fov, 45.0f);
  EXPECT_GT(first, 0.0f);
  EXPECT_LT(first, 2.5f) << "slow at the start";
  EXPECT_FLOAT_EQ(MViewp->scrDist, DF_MFUNC_CalcScrzFromViewRad(45.0f * 0.017453292f)) << "from the moving field";
}

TEST_F(Views, StartOfMinusOneMovesFromWhereTheViewStands) {
  const float pos[4] = {4, 5, 6, 1}, ang[3] = {0, 0, 0};
  DF_MVIEW_Set(pos, ang, 50.0f);
  DF_MVIEW_MotionStart(MViewp, 6);
  EXPECT_FLOAT_EQ(MViewp->start.pos[0], 4.0f);
  EXPECT_FLOAT_EQ(MViewp->start.fov, 50.0f);
  DF_MVIEW_Play();
  DF_MVIEW_Play();
  EXPECT_FLOAT_EQ(MViewp->pos[0], 7.0f) << "half way from 4 to 10";

  // From the middle of another motion: the start is where that one had got to.
  DF_MVIEW_MotionStart(MWorkViewp, 7);
  // One Play moves the work view as well as the main one. The start values are a copy taken at
  // MotionStart, so the way to camera 2 is measured from x, not from the moving position: two
  // frames into motion 6 the view is midway between x and 10.
  DF_MVIEW_Play();
  const float x = MWorkViewp->pos[0], y = MWorkViewp->pos[1];
  DF_MVIEW_MotionStart(MWorkViewp, 6);
  EXPECT_FLOAT_EQ(MWorkViewp->start.pos[0], x);
  EXPECT_FLOAT_EQ(MWorkViewp->start.pos[1], y);
  DF_MVIEW_Play();
  DF_MVIEW_Play();
  EXPECT_FLOAT_EQ(MWorkViewp->pos[0], x + (10.0f - x) * 0.5f);
}

TEST_F(Views, UnknownIdsUseTheFirstRows) {
  DF_MVIEW_SetID(1234);  // motion 4: to camera 3
  expect_at(MViewp, k_cameras[3]);
  expect_at(MWorkViewp, k_cameras[3]);
  DF_MVIEW_MotionStart(MViewp, 9);  // camera 77: the first camera
  for (int i = 0; i < 4; ++i) DF_MVIEW_Play();
  expect_at(MViewp, k_cameras[0]);
}

TEST_F(Views, TablesWithoutRowsLeaveTheViewWhereItIs) {
  use(k_cameras, {});
  const float before = MViewp->pos[2];
  DF_MVIEW_SetID(6);
  DF_MVIEW_MotionStart(MViewp, 6);
  EXPECT_EQ(DF_MVIEW_MotionSync(MViewp), 1);
  use({}, k_motions);
  DF_MVIEW_SetID(6);
  DF_MVIEW_MotionStart(MViewp, 7);
  DF_MVIEW_Play();
  EXPECT_FLOAT_EQ(MViewp->pos[2], before);
  EXPECT_EQ(DF_MVIEW_MotionSync(MViewp), 1);
}

TEST_F(Views, ChainKeepsMotionSyncAtZeroUntilTheLastArrives) {
  DF_MVIEW_MotionStart(MViewp, 7);
  int frames = 0;
  // The limit of 20 turns a chain that never ends into a failed count instead of a hang. Motion 7
  // reaches camera 2 in four frames; motion 8, starting from there, takes four more to camera 3,
  // and the sync must not show 1 in between.
  while (DF_MVIEW_MotionSync(MViewp) == 0 && frames < 20) {
    DF_MVIEW_Play();
    ++frames;
  }
  EXPECT_EQ(frames, 8) << "two motions of four frames";
  expect_at(MViewp, k_cameras[3]);
  EXPECT_EQ(DF_MVIEW_ChangeSync(), 1);
}

// Applies m to (x, y, z, 1).
void apply(float out[4], const float m[4][4], float x, float y, float z) {
  const float v[4] = {x, y, z, 1.0f};
  sceVu0ApplyMatrix(out, m, v);
}

TEST_F(Views, MatricesOfOneCamera) {
  // Camera 2: at (10, 20, 30) turned a quarter round Y.
  DF_MVIEW_SetID(6);
  DF_MVIEW_Play();
  const stMView& v = *MViewp;
  float p[4];
  apply(p, v.worldView, 10, 20, 30);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], 0.0f, 1e-4f) << "the camera is the origin of view space";
  apply(p, v.worldView, 11, 20, 30);
  EXPECT_NEAR(std::fabs(p[2]), 1.0f, 1e-5f) << "a quarter turn takes x to z";
  EXPECT_NEAR(p[0], 0.0f, 1e-5f);

  // View space to screen: the axis to the centre, the distance and the 0.94 aspect.
  float vs[4][4];
  std::memcpy(vs, v.viewScreen, sizeof vs);
  apply(p, vs, 0, 0, 100);
  EXPECT_NEAR(p[0] / p[3], 2048.0f, 1e-2f);
  EXPECT_NEAR(p[1] / p[3], 2048.0f, 1e-2f);
  apply(p, vs, 10, 10, 100);
  // A point 10 off the axis at depth 100 has the ratio 0.1; times the screen distance that is its
  // offset from the centre at 2048, and the vertical offset is also scaled by 0.94.
  EXPECT_NEAR(p[0] / p[3] - 2048.0f, v.scrDist * 0.1f, 1e-2f);
  EXPECT_NEAR(p[1] / p[3] - 2048.0f, v.scrDist * 0.1f * 0.94f, 1e-2f);

  // World-screen is the two in turn; the previous one is kept.
  float ws[4][4];
  sceVu0MulMatrix(ws, v.viewScreen, v.worldView);
  EXPECT_EQ(std::memcmp(ws, v.worldScreen, sizeof ws), 0);
  const stMView before = v;
  DF_MVIEW_Play();
  EXPECT_EQ(std::memcmp(v.prevWorldScreen, before.worldScreen, 64), 0);
}

uint32_t w32(const uint8_t* p, int word) {
  uint32_t v;
  std::memcpy(&v, p + 4 * word, 4);
  return v;
}

TEST_F(Views, MainViewPacket) {
  DF_MPKT_Init(g_pkt);
  DF_MVIEW_SetID(6);
  DF_MVIEW_Play();
  auto* start = static_cast<uint8_t*>(MPktCurrentp.get());
  DF_MVIEW_MakeVU1Packet();
  const uint8_t* q = start;
  // Position to 74.
  EXPECT_EQ(w32(q, 0), 0x10000002u);
  // Word 7 ends the second quadword and holds the VIF unpack code: one quadword to address 0x4A,
  // which is 74. The low half of word 0 counts the quadwords after the DMA tag, so this piece is 3
  // quadwords or 48 bytes, and its data begins at byte 32.
  EXPECT_EQ(w32(q, 7), 0x6C01004Au);
  float x;
  std::memcpy(&x, q + 32, 4);
  EXPECT_FLOAT_EQ(x, 10.0f);
  q += 48;
  // Twelve quadwords: DIRECT of eleven, ten A+D writes.
  EXPECT_EQ(w32(q, 0), 0x1000000Cu);
  EXPECT_EQ(w32(q, 7), 0x5100000Bu);
  EXPECT_EQ(w32(q, 8), 0x800Au) << "ten loops, end of packet, no PRIM";
  EXPECT_EQ(w32(q, 9), 0x10000000u);
  EXPECT_EQ(w32(q, 10), 0xEu);
  const uint8_t* regs = q + 48;
  // In an A+D write the data lies in the first two words and the register address in word 2, so
  // each pair reads as address, then low data word.
  auto reg = [&](int i) { return std::pair<uint32_t, uint32_t>{w32(regs + 16 * i, 2), w32(regs + 16 * i, 0)}; };
  EXPECT_EQ(reg(0), (std::pair<uint32_t, uint32_t>{0x49, 0}));
  EXPECT_EQ(reg(1), (std::pair<uint32_t, uint32_t>{0x42, 0x0A}));
  EXPECT_EQ(w32(regs + 32, 1), 0x40u) << "ALPHA_2 FIX";
  EXPECT_EQ(reg(3), (std::pair<uint32_t, uint32_t>{0x47, 0x7000F}));
  EXPECT_EQ(reg(4), (std::pair<uint32_t, uint32_t>{0x48, 0x50FF5}));
  EXPECT_EQ(w32(regs + 16 * 6, 1), 447u << 16);
  for (int i : {8, 9}) {
    EXPECT_EQ(w32(regs + 16 * i, 2), uint32_t(0x18 + i - 8));
    // These offsets are in sixteenths of a pixel: 0x6C00 is 1728 and 0x7200 is 1824, which lie 320
    // and 224 before the centre at 2048.
    EXPECT_EQ(w32(regs + 16 * i, 0), 0x6C00u);
    EXPECT_EQ(w32(regs + 16 * i, 1), 0x7200u);
  }
  q += 16 * 13;
  // The matrices to 0 and 28.
  EXPECT_EQ(w32(q, 0), 0x10000005u);
  EXPECT_EQ(w32(q, 7), 0x6C040000u);
  EXPECT_EQ(std::memcmp(q + 32, MViewp->worldScreen, 64), 0);
  q += 96;
  EXPECT_EQ(w32(q, 7), 0x6C04001Cu);
  EXPECT_EQ(std::memcmp(q + 32, MViewp->worldView, 64), 0);
  EXPECT_EQ(static_cast<uint8_t*>(MPktCurrentp.get()), q + 96);

  // A view of its own: its matrices updated, camera data only.
  stMView own = *MViewp;
  own.pos[0] += 5.0f;
  DF_MVIEW_MakeVU1PacketMyView(&own);
  // q still marks the last matrix packet of the main view. The own view's position begins 96 bytes
  // on, its first matrix packet 48 later at 144 with data at 176, so no register writes come
  // between.
  EXPECT_EQ(w32(q + 96, 7), 0x6C01004Au);
  EXPECT_EQ(w32(q + 144, 7), 0x6C040000u);
  EXPECT_EQ(std::memcmp(q + 176, own.worldScreen, 64), 0);
  EXPECT_NE(std::memcmp(own.worldScreen, MViewp->worldScreen, 64), 0);
}

}  // namespace
