// Ambient voices against the real sound layer: the volume and pan they send are read from the
// synthesizer's SE packet.
#include "src/event/ambvc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdsynth.h"
#include "src/camera/cam.h"
#include "src/main/loopsortie.h"
#include "src/snd/snd.h"
#include "src/sound/sndmanage.h"
#include "src/sound/sndse.h"
#include "src/sound/sndsvc.h"
#include "src/sound/sndsys.h"
#include "src/stage/stage.h"
#include "src/stage/stgconf.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_bank.h"
#include "tests/support/sound_host_fixture.h"
#include "tests/support/tq_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The file callbacks in deps() capture nothing, so they reach the bank image through this global;
// SetUp rebuilds it for each test.
Bytes g_secom;

// Starts from the default hooks and replaces those that would need a disc, a stage or a running
// game. A file other than the SECOM one has size -1, and a read into too small a buffer returns 0
// without copying.
SndDeps deps() {
  SndDeps d = snd_default_deps();
  d.file_size = [](int n) { return n == SND_SECOM_FILE ? int(g_secom.size()) : -1; };
  d.file_read = [](int n, void* buffer, uint32_t capacity) {
    if (n != SND_SECOM_FILE || g_secom.size() > capacity) return 0;
    std::memcpy(buffer, g_secom.data(), g_secom.size());
    return 1;
  };
  // Read at each call, so a test can change ViewNum after SetUp.
  d.view_num = [] { return ViewNum; };
  d.se_off = [] { return 0; };
  d.master_option = [] { return 100; };
  d.set_master_option = [](int, int) {};
  d.vblank_wait = [] {};
  d.stage_sound_table = []() -> const int16_t* { return nullptr; };
  // The per-frame hooks do nothing here: the tests call the two Proc functions themselves, so that
  // sent() sees just the messages of that call.
  d.mpvcs_proc = d.ohvcs_proc = d.mpvcs_stop = d.ohvcs_stop = [] {};
  return d;
}

alignas(16) StageMarkerSt g_markers[STG_MARKERS_NUM];

// Brings up the sound layer on the native driver with a small two-program bank, then gives each
// test one view and an empty marker table. View i listens through camera i, which is why
// listener() takes a camera index.
class AmbientVoices : public ::testing::Test {
 protected:
  void SetUp() override {
    deps_ = deps();
    snd_set_deps(&deps_);
    std::memset(StgConf, 0, sizeof StgConf);
    tqfx::start();
    ASSERT_GT(soundhost_fixture::start_native("sdr_driver"), 0);
    tqsd_reset();
    tqsdsynth_reset();
    Snd_Reset();
    tqfx::answer_synth_transfers();
    tqfx::reply(4, 0x800, 1);
    ASSERT_EQ(Snd_Init(), 0);
    DF_SND_SetSEVolume(127);
    DF_SND_SetMode(1);
    g_secom = sndbank::image(sndbank::build({{sndbank::vag(4)}, {sndbank::vag(4)}}));
    tqfx::Low image(g_secom);
    DF_SND_Setting_SECOM(image.p);
    s_smartSs[10] = 1;  // common sound 10: program 0
    CAM_Reset();
    ViewNum = 1;
    ViewCamID[0] = 0;
    ViewCamID[1] = 1;
    std::memset(g_markers, 0, sizeof g_markers);
    Snd_Exec();
  }
  // The voices stop while the sound layer still runs; the hooks are detached last because deps_
  // dies with the fixture.
  void TearDown() override {
    DF_MPVCS_Stop();
    DF_OHVCS_Stop();
    Snd_Reset();
    tqsdsynth_reset();
    tqsd_reset();
    tqfx::stop();
    snd_set_deps(nullptr);
    CAM_Reset();
  }
  static void marker(int i, uint8_t kind, float x, float y, float z, float radius) {
    g_markers[i].kind = kind;
    g_markers[i].pos[0] = x;
    g_markers[i].pos[1] = y;
    g_markers[i].pos[2] = z;
    // The radius is a float at byte 32 of the marker, written by memcpy because it is reached by
    // offset, not as a field.
    std::memcpy(reinterpret_cast<uint8_t*>(&g_markers[i]) + 32, &radius, 4);
  }
  static void listener(int cam, float x, float y, float z, float yaw) {
    CAM[cam].eye[0] = x;
    CAM[cam].eye[1] = y;
    CAM[cam].eye[2] = z;
    CAM[cam].yaw = yaw;
  }
  // The (volume, pan) values of the per-voice messages written by f.
  static std::vector<std::pair<int, int>> sent(const std::function<void()>& f) {
    // The packet starts with a 32-bit count of the bytes after it. Reading it before and after f
    // bounds the new messages; f must not empty the packet, or the range is lost.
    const uint8_t* buf = tqsdsynth_se_buf();
    uint32_t before, after;
    std::memcpy(&before, buf, 4);
    f();
    std::memcpy(&after, buf, 4);
    std::vector<std::pair<int, int>> out;
    // A message is a 3-byte header, whose third byte is the payload length, and then the payload:
    // length 7 moves on 10 bytes.
    for (uint32_t at = 4 + before; at < 4 + after; at += 3 + buf[at + 2]) {
      const uint8_t* c = buf + at + 3;
      // Payload byte 1 tells volume (0) from pan (1) and byte 5 holds the value; other messages
      // are skipped.
      if (buf[at + 2] == 7 && c[0] == 0xFD && c[1] <= 1) out.push_back({c[1], c[5]});
    }
    return out;
  }
  SndDeps deps_{};
};

// Sound 10 is the one SetUp maps to a program. Reach and centre matter to height sources; point
// sources take their radius from the marker.
AmbVoiceSpecSt spec(float reach = 0.0f, float centre = 0.0f) { return AmbVoiceSpecSt{10, {100, 0}, reach, centre}; }

TEST_F(AmbientVoices, PointSourcesFromMarkersWithTheirVolumeAndPan) {
  marker(0, 9, 0, 0, 10, 20);
  marker(1, 1, 0, 0, 0, 50);  // a camera point, not a voice
  AmbVoiceSpecSt s = spec();
  const int slot = DF_MPVC_Init(&s, g_markers);
  ASSERT_GE(slot, 0);
  ASSERT_LT(slot, SE_VOICES);
  EXPECT_EQ(MPVCSnum, 1);
  EXPECT_EQ(Mpvcs[0].radius, 20.0f);

  // Halfway out a point source still has 95 of 127, so the falloff is not linear. With yaw at a
  // quarter turn, 0 - 90 degrees is 270, hence the same pan of 108 as the source towards -x.
  struct Case {
    float x, z, yaw;
    int volume, pan;
  } cases[] = {
      {0, 10, 0.0f, 127, 63},        // on the source: weight 127, its own direction (0 - yaw)
      {0, 10, 1.5707964f, 127, 108},
      {0, 0, 0.0f, 95, 63},          // 10 of 20 away, straight ahead
      {10, 10, 0.0f, 95, 108},       // towards -x: 270 degrees
      {-10, 10, 0.0f, 95, 20},       // towards +x: 90 degrees
      {0, 100, 0.0f, 0, 63},      // out of range
  };
  for (const Case& c : cases) {
    // The trace number packs the position: (10, 10) shows as 10010. The first two rows differ only
    // in yaw and both show 10.
    SCOPED_TRACE(c.x * 1000 + c.z);
    listener(0, c.x, 0, c.z, c.yaw);
    const auto m = sent(DF_MPVCS_Proc);
    // Volume comes first, then pan, and both are sent even when the source is out of range and
    // silent.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0], std::make_pair(0, c.volume));
    EXPECT_EQ(m[1], std::make_pair(1, c.pan));
  }
}

TEST_F(AmbientVoices, TheSixtyFifthPointMarkerIsIgnored) {
  // Each marker's x is its index, so x = 63 in the last entry shows that the first 64 are kept in
  // table order.
  for (int i = 0; i < 70; ++i) marker(i, 9, float(i), 0, 0, 5);
  AmbVoiceSpecSt s = spec();
  DF_MPVC_Init(&s, g_markers);
  EXPECT_EQ(MPVCSnum, MPVCS_MAX);
  EXPECT_EQ(Mpvcs[63].pos[0], 63.0f);
  AmbVoiceSpecSt none{};
  // An all-zero spec starts no voice and also drops the sources set before.
  EXPECT_EQ(DF_MPVC_Init(&none, g_markers), 0);
  EXPECT_EQ(MPVCSnum, 0);
}

TEST_F(AmbientVoices, HeightSourcesAndTheirLimit) {
  AmbVoiceSpecSt s = spec(20.0f, -30.0f);
  const int slot = DF_OHVC_Init(&s);
  ASSERT_EQ(OHVCSnum, 1);
  // The falloff is linear here: y = -20 is 10 from the centre with a reach of 20, so 127 x 0.5 =
  // 63.5, cut to 63. At -50 the distance equals the reach and gives 0; beyond it the volume stays
  // at 0.
  struct Case {
    float y;
    int volume;
  } cases[] = {{-30, 127}, {-20, 63}, {0, 0}, {-50, 0}};
  for (const Case& c : cases) {
    listener(0, 0, c.y, 0, 0);
    const auto m = sent(DF_OHVCS_Proc);
    // A height source has no direction, so it sends a volume and no pan.
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].second, c.volume) << c.y;
    EXPECT_EQ(g_erv[slot].volume, c.volume);
  }
  // Reach 0: the largest value of the right sign, limited.
  Ohvcs[0].reach = 0.0f;
  listener(0, 0, -30, 0, 0);
  EXPECT_EQ(sent(DF_OHVCS_Proc)[0].second, 127);
  listener(0, 0, -29, 0, 0);
  EXPECT_EQ(sent(DF_OHVCS_Proc)[0].second, 0);

  LogCapture log;
  // Counts from 1 because DF_OHVC_Init already took an entry. The same slot may be added
  // repeatedly; only a full table refuses, with a 0 result and one log line.
  for (int i = 1; i < OHVCS_MAX; ++i) EXPECT_EQ(OHVCS_Set(slot, 0, 1), 1);
  EXPECT_EQ(OHVCS_Set(slot, 0, 1), 0);
  EXPECT_EQ(OHVCSnum, OHVCS_MAX);
  EXPECT_EQ(log.starting("ambvc: height source refused").size(), 1u);
}

TEST_F(AmbientVoices, TwoViewsBalanceThePan) {
  marker(0, 9, 0, 0, 0, 10);
  AmbVoiceSpecSt s = spec();
  DF_MPVC_Init(&s, g_markers);
  ViewNum = 2;
  listener(0, 0, 0, 0, 0);     // weight 127
  listener(1, 0, 0, 100, 0);   // out of range
  auto m = sent(DF_MPVCS_Proc);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].second, 95);  // 127 x 0.75
  EXPECT_EQ(m[1].second, 20);  // all of it in view 0: (1 - 1) x 127, limited
  // Camera 1 is still out of range, so neither view has any weight: the volume is 0 and the pan
  // falls to the middle, 64.
  listener(0, 0, 0, 100, 0);
  m = sent(DF_MPVCS_Proc);
  EXPECT_EQ(m[0].second, 0);
  EXPECT_EQ(m[1].second, 64);
}

}  // namespace
