// The menu's environment ball: the section walk over the copied ball model, a ball whose counts
// pass its entry, and the packet pass (view, ball, view again).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "runtime/plat/gptr.h"
#include "src/gfx/model.h"
#include "src/gfx/vu1mpg.h"
#include "src/menu/menu.h"
#include "src/menu/menvbl.h"
#include "src/menu/mmm.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpkt.h"
#include "src/menu/mview.h"
#include "src/stage/stage.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_tex.h"
#include "tests/support/menu_view_data.h"

namespace {

using menufix::BallObject;
using menufix::LowCopy;

// Checks how the menu's ball model is copied, walked and turned into packets. A test builds a ball
// entry, init() places it in the menu data and runs the view and ball set-up, and the results are
// read from Envball, EnvBallMng and the copy in Envballbuf. The packet test then plays both parts
// and scans the bytes written at MPktCurrentp. These buffers are static and outlive each test, so
// TearDown clears the globals that may refer to them.
alignas(256) uint8_t g_pkt[MPKT_AREAS * MPKT_AREA_BYTES + 256];
alignas(64) uint8_t g_mem[256 * 1024];
alignas(16) uint8_t g_area[64 * 1024];

// Copied with memcpy, so the offset need not be aligned.
uint32_t w32(const uint8_t* p, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}

class Backdrop : public ::testing::Test {
 protected:
  void SetUp() override {
    DF_MMM_Init();
    DF_MMM_KindInit(0, g_mem, sizeof g_mem / 2);
    DF_MMM_KindInit(1, g_mem + sizeof g_mem / 2, sizeof g_mem / 2);
  }
  void TearDown() override {
    MenuMng = {};
    MLightMng = nullptr;
    MPktCurrentp = nullptr;
    std::memset(static_cast<void*>(&Envball), 0, sizeof Envball);
    DF_MMM_Init();
  }
  // data_ owns the block that menuData points into, so it has to live as long as the test uses the
  // ball. The area is passed 4 bytes off alignment on purpose.
  uint8_t* init(const std::string& ball) {
    data_ = std::make_unique<LowCopy>(menufix::menu_data_with({{MENVBL_BALL_ENTRY, ball}}));
    MenuMng.menuData = data_->data();
    DF_MVIEW_Init();
    return static_cast<uint8_t*>(DF_MENVBL_Init(g_area + 4));
  }
  // The copy holds a 16-byte header and then one 80-byte record per object.
  static const uint8_t* record(int i) { return menvbl::Envballbuf + 16 + 80 * i; }
  std::unique_ptr<LowCopy> data_;
};

TEST_F(Backdrop, SectionsFollowEachOtherInTheData) {
  // Object 0: blocks of 2 and 1 quadword pairs, 3 and 1 items; object 1 lists no sections.
  init(menufix::ball_entry({{{1, 0}, 3, 1}, {{}, 0, 0}}));
  EXPECT_EQ(Envball.obj_num, 2);
  EXPECT_EQ(Envball.obj_table_num, 2);
  EXPECT_EQ(Envball.rest.addr, gaddr(menvbl::Envballbuf + 16));
  const uint32_t data = gaddr(menvbl::Envballbuf + 16 + 160);
  EXPECT_EQ(w32(record(0), 52), data);
  // A block value is its pair count less one: 1 and 0 mean 2 and 1 pairs of 32 bytes, so 64 + 32.
  EXPECT_EQ(w32(record(0), 60), data + 64 + 32);
  // The first item list holds 3 items of 16 bytes, 48 in all; the second adds 16 and ends the
  // object's data at 96 + 64.
  EXPECT_EQ(w32(record(0), 68), data + 96 + 48);
  const uint32_t after = data + 96 + 64;
  for (uint32_t at : {52u, 60u, 68u}) EXPECT_EQ(w32(record(1), at), after) << at;
  // Work records start with the object's placement.
  ASSERT_TRUE(Envball.objects);
  EXPECT_FLOAT_EQ(Envball.objects[1].pos[0], 2.0f);
  EXPECT_TRUE(Envball.objects[1].mtx);
}

TEST_F(Backdrop, BallPassingItsEntryIsRefusedWithOneLine) {
  // Each ball claims more than it holds. In the blocks case 0xFF means 256 pairs, 8192 bytes, in
  // an entry cut to 112; in the items case 500 items need 8000 bytes, in an entry that ends after
  // its only record.
  struct Case {
    const char* name;
    std::string ball;
  } const cases[] = {
      {"records", menufix::ball_entry({{{}, 0, 0}}, 400)},
      {"blocks", menufix::ball_entry({{{0xFF}, 0, 0}}).substr(0, 112)},
      {"items", menufix::ball_entry({{{}, 500, 0}}).substr(0, 96)},
  };
  for (const Case& c : cases) {
    LogCapture log;
    uint8_t* end = init(c.ball);
    EXPECT_EQ(Envball.obj_num, 0) << c.name;
    EXPECT_FALSE(Envball.packet) << c.name;
    EXPECT_EQ(log.lines().size(), 1u) << c.name;
    EXPECT_EQ(log.starting("menvbl: ").size(), 1u) << c.name;
    // Even a refused ball returns an end behind the packet space, so the caller still gets a
    // usable cursor.
    EXPECT_EQ(end, EnvBallMng.packetEnd.get() + 128);
    EXPECT_EQ(EnvBallMng.packetTop.get(), g_area + 16) << "aligned to 16";
  }
}

TEST_F(Backdrop, CopyKeepsToItsEntry) {
  // An entry of a few bytes is followed by other data in the block: none of it is copied.
  data_ = std::make_unique<LowCopy>(
      menufix::menu_data_with({{MENVBL_BALL_ENTRY, std::string(16, '\0')}, {2, std::string(64, 'x')}}));
  MenuMng.menuData = data_->data();
  // A non-zero fill shows that the bytes behind the short entry are cleared, not just left alone.
  std::memset(menvbl::Envballbuf, 0x55, MENVBL_BUF_BYTES);
  DF_MENVBL_Init(g_area);
  EXPECT_EQ(menvbl::Envballbuf[16], 0);
  EXPECT_EQ(menvbl::Envballbuf[MENVBL_BUF_BYTES - 1], 0);
}

TEST_F(Backdrop, PacketPassIsViewBallView) {
  init(menufix::ball_entry({{{}, 0, 0}}));
  DF_MPKT_Init(g_pkt);
  DF_MVIEW_Play();
  // A wrong value put in beforehand proves that the play step rebuilds the matrix.
  Envball.mtx[0][1] = 5.0f;
  DF_MENVBL_Play();
  EXPECT_FLOAT_EQ(Envball.mtx[0][1], 0.0f);
  EXPECT_FLOAT_EQ(Envball.mtx[3][3], 1.0f);
  // Taken after the play steps, so the scan covers only what the two packet calls write.
  auto* start = static_cast<uint8_t*>(MPktCurrentp.get());
  DF_MVIEW_MakeVU1Packet();
  DF_MENVBL_MakeVu1Packet();
  auto* end = static_cast<uint8_t*>(MPktCurrentp.get());
  // Where the GS state of the view and the ball's program call lie.
  std::vector<size_t> views;
  size_t ball = 0;
  for (size_t at = 0; at + 16 <= size_t(end - start); at += 16) {
    if (w32(start, uint32_t(at)) == 0x1000000Cu && w32(start, uint32_t(at + 28)) == 0x5100000Bu) views.push_back(at);
    if (w32(start, uint32_t(at)) >> 28 == 5 && w32(start, uint32_t(at + 4)) == gaddr(g_pmpgVu1EnvBall)) ball = at;
  }
  ASSERT_EQ(views.size(), 2u) << "the view, and again after the ball";
  // Offset 0 doubles as not found, which works because the view's packet comes first.
  ASSERT_NE(ball, 0u);
  EXPECT_LT(views[0], ball);
  EXPECT_GT(views[1], ball);
}

}  // namespace
