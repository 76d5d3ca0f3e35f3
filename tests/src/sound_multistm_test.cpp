// Multi-stream music and voices against recording slot-10 and 0x4010 handlers: the binder set-up,
// tasks on free tracks, the track step, the crossfade and the stage end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/tq/tqmfstrm.h"
#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdstream.h"
#include "src/sound/multistm.h"
#include "src/sound/sndmanage.h"
#include "src/sound/sndsvc.h"
#include "tests/support/log_capture.h"
#include "tests/support/tq_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kS = tqfx::kStreamServer;
constexpr uint32_t kLsn = 1000;
constexpr uint32_t kFileSize = 0x100000;

// The binder header of BMSS.DAT: entries 1..5 of 0x8000 bytes each from 0x10000, entry 9 reaching
// past the end of the file.
Bytes binder_header() {
  Bytes h(MS_HEADER_BYTES, 0);
  const auto put = [&](size_t at, uint32_t v) { std::memcpy(h.data() + at, &v, 4); };
  const uint32_t n = 6;
  put(16, n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t id = i < 5 ? i + 1 : 9;
    put(32 + 16 * i, id);
    put(32 + 16 * i + 4, i < 5 ? 0x10000 + 0x8000 * i : kFileSize - 0x800);
    put(32 + 16 * i + 8, i < 5 ? 0x8000 : 0x1000);
  }
  return h;
}

struct Neighbours {
  static inline int flags = 0x200;
  static inline bool disc_has_file = true;
  static inline int vblanks = 0;
  static SndDeps deps() {
    SndDeps d = snd_default_deps();
    d.iop_init_flag = [] { return flags; };
    d.convert_path = [](const char* p) { return p; };
    d.file_is_exist_nm = [](const char* p, int) {
      return disc_has_file && !std::strcmp(p, "cdrom0:\\BMSS.DAT;1") ? 1 : 0;
    };
    d.file_search_file_m = [](Ps2CdFile* r, const char*, int) {
      std::memset(r, 0, sizeof *r);
      r->lsn = kLsn;
      r->size = kFileSize;
      return 1;
    };
    d.file_read_nm = [](const char*, int size, void* buffer, int, int) {
      const Bytes h = binder_header();
      std::memcpy(buffer, h.data(), std::min<size_t>(size_t(size), h.size()));
      return 1;
    };
    d.vblank_wait = [] { ++vblanks; };
    return d;
  }
};

class SoundMultiStm : public ::testing::Test {
 protected:
  void SetUp() override {
    tqfx::start();
    tqsd_reset();
    tqsdstream_reset();
    tqmfstrm_reset();
    tqfx::start_stream_server();
    ASSERT_EQ(tqsdInit(), 1);
    MultiStm_ResetModule();
    SndManage_ResetRecord();
    Sm->bgm_volume = 127;
    Sm->ms_bgm_volume = 127;
    Sm->se_volume = 127;
    Neighbours::flags = 0x200;
    Neighbours::disc_has_file = true;
    Neighbours::vblanks = 0;
    deps_ = Neighbours::deps();
    snd_set_deps(&deps_);

    tqfx::reply(10, 0x10000, 1);
    for (uint32_t c : {0x40000u, 0x50000u, 0x60000u}) tqfx::reply(10, c, 1);
    tqfx::respond(10, 0xE0000, [this](const tqfx::Call&) {
      Bytes b(TQIVAG_STAT, 0);
      for (int t = 0; t < MS_TRACKS; ++t) b[64 + t] = uint8_t(state_[t]);
      return b;
    });
    tqfx::reply(kS, 0x600, 1);
    tqfx::respond(kS, 0x1000, [this](const tqfx::Call&) { return tqfx::words({uint32_t(next_iop_++)}); });
    tqfx::reply(kS, 0x4000, 1);
    tqfx::Console con;
    ASSERT_EQ(MultiStm_Init(), 1);
    MultiStm_Start();
    ASSERT_EQ(s_flagThis, MS_INITED | MS_BINDER | MS_STARTED);
    tqfx::calls().clear();
  }
  void TearDown() override {
    snd_set_deps(nullptr);
    MultiStm_ResetModule();
    tqmfstrm_reset();
    tqsdstream_reset();
    tqsd_reset();
    tqfx::stop();
  }

  // Reservations (track, IOP stream index) since the last call.
  std::vector<std::pair<uint32_t, uint32_t>> reserved() {
    std::vector<std::pair<uint32_t, uint32_t>> r;
    for (const tqfx::Call& c : tqfx::calls_of(10))
      if (c.command == 0x40000) r.push_back({c.word(0), c.word(1)});
    tqfx::calls().clear();
    return r;
  }
  // Channel volumes (track, channel, left, right), in order.
  static std::vector<std::vector<uint32_t>> ch_volumes() {
    std::vector<std::vector<uint32_t>> v;
    for (const tqfx::Call& c : tqfx::calls_of(10))
      if (c.command == 0xA0000) v.push_back({c.word(0), c.word(1), c.word(2), c.word(3)});
    return v;
  }
  static int count(uint32_t command, int track = -1) {
    int n = 0;
    for (const tqfx::Call& c : tqfx::calls_of(10))
      n += c.command == command && (track < 0 || c.word(0) == uint32_t(track));
    return n;
  }

  SndDeps deps_{};
  int state_[MS_TRACKS] = {};
  int next_iop_ = 0;
};

TEST_F(SoundMultiStm, InitSetsUpStreamsAndTheBinder) {
  EXPECT_EQ(s_cdfileStm.lsn, kLsn);
  EXPECT_EQ(s_bmngStm.count, 6u);
  EXPECT_EQ(std::memcmp(s_cHeaderData, binder_header().data(), MS_HEADER_BYTES), 0);
  for (int t = 0; t < MS_TRACKS; ++t) EXPECT_EQ(s_track[t].stream, t);
  EXPECT_EQ(MultiStm_SetupFile(), 0);  // initialised: nothing more

  // Without the IOP modules nothing is set up and every request is refused.
  MultiStm_ResetModule();
  Neighbours::flags = 0;
  EXPECT_EQ(MultiStm_Init(), 1);
  EXPECT_TRUE(tqfx::calls().empty());
  EXPECT_EQ(MultiStm_PlayBgm(1), 0);
  // No binder on the disc: the set-up fails with its line and the module is never started.
  Neighbours::disc_has_file = false;
  LogCapture log;
  EXPECT_EQ(MultiStm_SetupFile(), 0);
  EXPECT_EQ(log.lines().size(), 1u);
  MultiStm_Start();
  EXPECT_EQ(s_flagThis, 0u);
  Neighbours::disc_has_file = true;
  EXPECT_EQ(MultiStm_SetupFile(), 1);
  EXPECT_EQ(s_flagThis, MS_BINDER);
}

TEST_F(SoundMultiStm, VoiceWaitsForAFreeTrackAndNinthRequestIsRefused) {
  const int busy[MS_TRACKS] = {1, 2, 4, 5};
  std::memcpy(state_, busy, sizeof busy);
  EXPECT_EQ(MultiStm_PlayVoice(3), 1);
  MultiStm_Exec();
  EXPECT_TRUE(reserved().empty());
  for (int i = 1; i < MS_TASKS; ++i) EXPECT_EQ(MultiStm_PlayBgm(1), 1) << i;
  EXPECT_EQ(MultiStm_PlayVoice(4), 0);
  EXPECT_EQ(MultiStm_ChangeBgm(4), 0);

  state_[2] = 0;
  MultiStm_Exec();
  EXPECT_EQ(reserved(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}}));
  EXPECT_EQ(s_track[2].state, MS_TRACK_RESERVED);
  EXPECT_EQ(s_track[2].kind, 1);
  EXPECT_EQ(s_track[2].vol_l, 16256);  // SE volume 127 * 128
  EXPECT_EQ(s_task[0].type, 0);

  // Ready: a voice plays on channel 0 with both volumes.
  state_[2] = 3;
  MultiStm_Exec();
  EXPECT_EQ(ch_volumes(), (std::vector<std::vector<uint32_t>>{{2, 0, 16256, 16256}}));
  EXPECT_EQ(count(0x140000, 2), 1);
  EXPECT_EQ(count(0x70000, 2), 1);
  EXPECT_EQ(s_track[2].playing, 1);
  // Finished while playing: stopped and detached.
  tqfx::calls().clear();
  state_[2] = 6;
  MultiStm_Exec();
  EXPECT_EQ(count(0x80000, 2), 1);
  int detach = 0;
  for (const tqfx::Call& c : tqfx::calls_of(kS)) detach += c.command == 0x5000;
  EXPECT_EQ(detach, 1);
  EXPECT_EQ(s_track[2].playing, 0);
}

TEST_F(SoundMultiStm, MusicTrackVolumesAndTheStereoPair) {
  EXPECT_EQ(MultiStm_PlayBgm(2), 1);
  EXPECT_EQ(s_task[0].va_l, 16383);
  EXPECT_EQ(s_task[0].va_r, 16383);
  EXPECT_EQ(s_task[0].music, 1);
  Sm->ms_bgm_volume = 64;
  EXPECT_EQ(MultiStm_PlayBgm(2), 1);
  EXPECT_EQ(s_task[1].va_l, 8256);  // 1 * 64 / 127 * 16383
  s_task[1].type = 0;
  MultiStm_Exec();
  ASSERT_EQ(reserved().size(), 1u);
  EXPECT_EQ(s_cross.in_a, 0);
  EXPECT_EQ(s_cross.in_b, -1);
  EXPECT_EQ(s_cross.full[MS_IN_AL], 16383);
  EXPECT_EQ(s_cross.step, 0);  // a plain play starts no crossfade
  state_[0] = 3;
  MultiStm_Exec();
  EXPECT_EQ(ch_volumes(), (std::vector<std::vector<uint32_t>>{{0, 0, 16383, 0}, {0, 1, 0, 16383}}));
}

TEST_F(SoundMultiStm, AttachUsesTheBinderSectorAndBadEntriesAreDropped) {
  std::vector<tqfx::Call> attach;
  tqfx::respond(kS, 0x4000, [&](const tqfx::Call& c) {
    attach.push_back(c);
    return tqfx::words({1});
  });
  MultiStm_PlayVoice(3);
  MultiStm_Exec();
  ASSERT_EQ(attach.size(), 1u);
  EXPECT_EQ(attach[0].word(1), kLsn + (0x10000 + 2 * 0x8000) / 2048);
  EXPECT_EQ(attach[0].word(2), 0x8000u);

  // A missing entry and one reaching past BMSS.DAT: dropped with a line each.
  LogCapture log;
  state_[0] = 1;
  MultiStm_PlayVoice(7);
  MultiStm_PlayVoice(9);
  MultiStm_Exec();
  EXPECT_EQ(attach.size(), 1u);
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(s_task[0].type, 0);
  EXPECT_EQ(s_task[1].type, 0);
  EXPECT_EQ(s_track[1].state, 0);
  // A change to a bad entry still starts its crossfade.
  MultiStm_ChangeBgm(9);
  MultiStm_Exec();
  EXPECT_EQ(s_cross.step, 1);
  EXPECT_EQ(attach.size(), 1u);
}

TEST_F(SoundMultiStm, StopVoiceDropsTasksOrStopsWhenReady) {
  MultiStm_PlayVoice(1);
  EXPECT_EQ(MultiStm_StopVoice(), 0);
  MultiStm_Exec();
  EXPECT_TRUE(reserved().empty());

  MultiStm_PlayVoice(1);
  MultiStm_PlayBgm(2);
  MultiStm_Exec();
  EXPECT_EQ(reserved().size(), 2u);
  MultiStm_StopVoice();
  EXPECT_EQ(s_track[0].stop_request, 1);
  EXPECT_EQ(s_track[1].stop_request, 0);
  state_[0] = 3;
  state_[1] = 3;
  MultiStm_Exec();
  EXPECT_EQ(count(0x80000, 0), 1);
  EXPECT_EQ(count(0x70000, 0), 0);
  EXPECT_EQ(count(0x70000, 1), 1);

  // Stop music: only music tracks that are busy.
  tqfx::calls().clear();
  state_[0] = 4;
  state_[1] = 4;
  MultiStm_Exec();
  MultiStm_StopBgm();
  EXPECT_EQ(count(0x80000, 1), 1);
  EXPECT_EQ(count(0x80000, 0), 0);
  EXPECT_EQ(s_track[1].playing, 0);
}

TEST_F(SoundMultiStm, CrossfadeOf59UpdatesAndTheFirstSilencesTrackZero) {
  state_[0] = 4;  // something playing on track 0
  MultiStm_ChangeBgm(1);
  MultiStm_Exec();
  ASSERT_EQ(reserved(), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
  EXPECT_EQ(s_cross.step, 1);
  state_[1] = 4;
  // A second change waits for the crossfade to end.
  MultiStm_ChangeBgm(2);
  std::vector<uint32_t> in_left;
  int frames = 0;
  while (reserved().empty() && frames < 400) {
    MultiStm_Exec();
    ++frames;
    for (const std::vector<uint32_t>& v : ch_volumes()) {
      if (v[0] == 0) {
        EXPECT_EQ(v[2] + v[3], 0u);  // the outgoing track 0 silenced
      } else if (v[0] == 1 && v[1] == 0) {
        in_left.push_back(v[2]);
      }
    }
    if (frames == 295) {
      // The crossfade ended on this frame: track 0 stopped (as outgoing A and B), track 1 kept.
      EXPECT_EQ(count(0x80000, 0), 2);
      EXPECT_EQ(count(0x80000, 1), 0);
    }
  }
  EXPECT_EQ(frames, 295);  // 59 updates of 5 frames; the waiting change starts in the last one
  ASSERT_EQ(in_left.size(), 59u);
  for (int k = 0; k < 59; ++k) {
    const float f = float(k + 2) / 60.0f;
    EXPECT_EQ(in_left[size_t(k)], uint32_t(int(16383 * f + 0.5f))) << k;
  }
  EXPECT_EQ(in_left.front(), 546u);
  EXPECT_EQ(in_left.back(), 16383u);
  EXPECT_EQ(s_cross.out_a, 1);  // served after the swap: track 1 outgoing, the new one incoming
  EXPECT_EQ(s_cross.in_a, 2);
  EXPECT_EQ(s_cross.step, 1);
  EXPECT_EQ(s_cross.full[MS_OUT_AL], 16383);
}

TEST_F(SoundMultiStm, EndWaitsUpTo60VblanksThenResets) {
  const int busy[MS_TRACKS] = {0, 4, 0, 0};
  std::memcpy(state_, busy, sizeof busy);
  MultiStm_End();
  EXPECT_EQ(count(0x80000), 4);
  EXPECT_EQ(count(0xE0000), 60);
  EXPECT_EQ(Neighbours::vblanks, 60);
  EXPECT_EQ(count(0x150000), 1);
  EXPECT_EQ(s_flagThis & MS_STARTED, 0u);
  EXPECT_EQ(MultiStm_PlayVoice(1), 0);

  MultiStm_Start();
  tqfx::calls().clear();
  Neighbours::vblanks = 0;
  state_[1] = 0;
  MultiStm_End();
  EXPECT_EQ(count(0xE0000), 1);
  EXPECT_EQ(Neighbours::vblanks, 0);
  EXPECT_EQ(count(0x150000), 0);

  tqfx::Console con;
  MultiStm_Cleanup();
  EXPECT_EQ(s_flagThis & MS_INITED, 0u);
  EXPECT_EQ(count(0x20000), 1);
}

}  // namespace
