// The staff-roll sequences: a timeline file played over the work buffer until the player ends
// it or the skip buttons are pressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/font/font.h"
#include "lib/font/packet.h"
#include "lib/sdk/sif.h"
#include "lib/tqlibmmo/tqmmo.h"
#include "runtime/input/padin.h"
#include "runtime/input/ps2pad.h"
#include "runtime/kernel/vsync.h"
#include "runtime/plat/lowmem.h"
#include "runtime/rq/rq.h"
#include "src/lib/cdvd.h"
#include "src/main/loop.h"
#include "src/sound/sndse.h"
#include "tests/support/game_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/timeline_fixture.h"

namespace {

constexpr uint16_t kPadStart = 1u << 11;  // START in the host's pad frame
int g_press_from = -1;

// Latches pad 0 every vblank, with START held from vblank g_press_from on.
void latch_pad(void*) {
  PadFrame f = PAD_NEUTRAL;
  if (g_press_from >= 0 && sp_vblank() + 1 >= uint32_t(g_press_from)) f.buttons = kPadStart;
  ps2pad_latch(0, &f);
}

class MmoPlay : public GameKernelTest {
 protected:
  void SetUp() override {
    GameKernelTest::SetUp();
    // The SIF layer takes the vblank wake hook when it is first used (the music calls of the
    // sequence): started here, it leaves the hook to the pad latch.
    sceSifInitIopHeap();
    sp_vsync_set_ee_wake(latch_pad, nullptr);
    g_press_from = -1;
    fontlib_reset();
    tqmmo_Reset();
  }
  void TearDown() override {
    g_press_from = -1;
    tqmmo_Reset();
    fontlib_reset();
    yrbo_rq_reset();
    GameKernelTest::TearDown();
  }
  // Plays file with a buffer of `size` bytes; the vblanks it took.
  uint32_t play(int file, int track, int size, int* result) {
    buf_size_ = size_t(size) + 4096;
    buf_ = static_cast<uint8_t*>(plat_low_alloc(buf_size_));
    const uint32_t from = sp_vblank();
    *result = MMO_Play(file, track, buf_, size, 0x4008);
    return sp_vblank() - from;
  }
  void free_buffer() {
    if (buf_) plat_low_free(buf_, buf_size_);
    buf_ = nullptr;
  }
  ~MmoPlay() override { free_buffer(); }

  uint8_t* buf_ = nullptr;
  size_t buf_size_ = 0;
};

// Frames the synthetic opening (two objects of 150 ms) runs at the 60 Hz step.
int timeline_frames(uint32_t end_ms) {
  float t = 0;
  int n = 1;
  for (; uint32_t(t) <= end_ms; t += 16.666666f) ++n;
  return n;
}

TEST_F(MmoPlay, PlaysUntilThePlayerEnds) {
  DF_SND2_Reset();
  int r;
  const uint32_t vblanks = play(SYNTH_OPENING_FILE, -1, 0x40000, &r);
  EXPECT_EQ(r, 1);
  // The frames of the timeline, then the two frames of the black mask.
  EXPECT_EQ(int(vblanks), timeline_frames(300) + 2);
  // The typing sound is the staff-roll sound effect.
  EXPECT_GT(DF_SND2_CallCounts().call, 0);
}

TEST_F(MmoPlay, MusicTrackAndTheSkipButtons) {
  g_press_from = int(sp_vblank()) + 8;
  int r;
  const uint32_t vblanks = play(SYNTH_STAFF_FILE, 8, 0x40000, &r);
  EXPECT_EQ(r, 1);
  EXPECT_LT(int(vblanks), timeline_frames(300) + 2);
  EXPECT_GE(vblanks, 8u);
}

TEST_F(MmoPlay, WorkMemoryIsTheRestOfTheBufferLessTheMargin) {
  const int file_size = Cdvd_GetSizeByte(SYNTH_OPENING_FILE);
  ASSERT_GT(file_size, 0);
  // The packet buffer needs TQMMO_PACKET_BYTES at a 16-byte boundary behind the file.
  auto need = [&](uint8_t* buf) {
    const uintptr_t end = reinterpret_cast<uintptr_t>(buf) + uintptr_t(file_size);
    return int(((end + 15) & ~uintptr_t{15}) - reinterpret_cast<uintptr_t>(buf)) + int(TQMMO_PACKET_BYTES) + MMO_MARGIN;
  };
  int r;
  buf_size_ = 0x40000;
  buf_ = static_cast<uint8_t*>(plat_low_alloc(buf_size_));
  const int exact = need(buf_);
  ASSERT_EQ(MMO_Play(SYNTH_OPENING_FILE, -1, buf_, exact, 0x4008), 1);
  ASSERT_TRUE(tqfont_pPs2Info->single);
  EXPECT_EQ(tqfont_pPs2Info->single.addr % 16, 0u);
  EXPECT_EQ(tqfont_pPs2Info->single.addr - gaddr(buf_), uint32_t(need(buf_) - MMO_MARGIN - int(TQMMO_PACKET_BYTES)));
  // With one byte of work memory less the packet buffer does not fit: nothing is sent, and the
  // sequence still runs to its end.
  const int tight = need(buf_) - 1;
  if (tight >= ((file_size + 2047) & ~2047)) {
    ASSERT_EQ(MMO_Play(SYNTH_OPENING_FILE, -1, buf_, tight, 0x4008), 1);
    EXPECT_FALSE(tqfont_pPs2Info->single);
  }
  (void)r;
}

TEST_F(MmoPlay, ShortBufferIsRefusedAsIfSkipped) {
  const int file_size = Cdvd_GetSizeByte(SYNTH_OPENING_FILE);
  for (int size : {file_size + MMO_MARGIN - 1, file_size / 2}) {
    SCOPED_TRACE(size);
    LogCapture log;
    int r;
    EXPECT_EQ(play(SYNTH_OPENING_FILE, -1, size, &r), 0u);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(log.starting("loop: sequence file 50").size(), 1u);
    EXPECT_NE(log.lines()[0].find("does not fit"), std::string::npos) << log.lines()[0];
    free_buffer();
  }
  // A file the disc does not hold.
  LogCapture log;
  int r;
  EXPECT_EQ(play(77, -1, 0x10000, &r), 0u);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(log.starting("loop: sequence file 77 is not on the disc").size(), 1u);
}

TEST_F(MmoPlay, DamagedTimelineEndsAtOnce) {
  std::string bad = timeline_short(2, 150, u"X");
  std::memset(&bad[16], 0, 2);  // a zero count: the player is never ready
  open_game_disc({{SYNTH_OPENING_FILE, bad}});
  int r;
  const uint32_t vblanks = play(SYNTH_OPENING_FILE, -1, 0x40000, &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(vblanks, 1u + 2u);
}

}  // namespace
