// Sequenced music against a recording slot-4 handler, ADS music against a recording slot-5 handler
// with tracks on a synthetic disc, the height controller, and voice clips on slot 3.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdstream.h"
#include "lib/tq/tqsdsynth.h"
#include "runtime/disc/disc.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "src/sound/ads.h"
#include "src/sound/bgm.h"
#include "src/sound/sndmanage.h"
#include "src/sound/sndsvc.h"
#include "src/sound/vags.h"
#include "tests/support/iso_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_bank.h"
#include "tests/support/tempdir.h"
#include "tests/support/tq_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A music file: words 2, 3, 4 the HD, BD and SQ offsets, words 10, 11, 12 their sizes.
Bytes music_file() {
  const sndbank::Bank b = sndbank::build({{sndbank::vag(4)}});
  Bytes f(64, 0);
  // A fixed fill pattern, so the register test can recognise the sequence bytes in the client's
  // memory.
  const Bytes sq(48, 0x5A);
  // HD, BD and SQ follow the 64-byte header without gaps, so each offset is the previous one plus
  // the previous size.
  const uint32_t hd = 64, bd = hd + uint32_t(b.hd.size()), q = bd + uint32_t(b.bd.size());
  f.insert(f.end(), b.hd.begin(), b.hd.end());
  f.insert(f.end(), b.bd.begin(), b.bd.end());
  f.insert(f.end(), sq.begin(), sq.end());
  sndbank::put32(f, 8, hd);
  sndbank::put32(f, 12, bd);
  sndbank::put32(f, 16, q);
  sndbank::put32(f, 40, uint32_t(b.hd.size()));
  sndbank::put32(f, 44, uint32_t(b.bd.size()));
  sndbank::put32(f, 48, uint32_t(sq.size()));
  return f;
}

// The neighbours the tests hand the sound layer: numbered files from a map, one view whose camera
// stands at a given height, counted vertical blanks.
struct Neighbours {
  // Static because the callbacks in deps() capture nothing and can reach only static state. It
  // outlives a test, so SetUp calls reset() before handing the callbacks over.
  static inline std::vector<std::pair<int, Bytes>> files;
  static inline float camera_y = 0;
  static inline int views = 1;
  static inline int vblanks = 0;
  static inline const int16_t* table = nullptr;

  // The pointer goes into `files` and is good only until that list is changed.
  static const Bytes* find(int n) {
    for (const auto& f : files)
      if (f.first == n) return &f.second;
    return nullptr;
  }
  static SndDeps deps() {
    SndDeps d = snd_default_deps();
    d.file_size = [](int n) { return find(n) ? int(find(n)->size()) : -1; };
    // A missing file and one larger than the buffer both return 0 with the buffer untouched.
    d.file_read = [](int n, void* buffer, uint32_t capacity) {
      const Bytes* f = find(n);
      if (!f || f->size() > capacity) return 0;
      std::memcpy(buffer, f->data(), f->size());
      return 1;
    };
    d.view_num = [] { return views; };
    d.view_cam_id = [](int) { return 0; };
    d.camera = [](int, float* p, float* yaw) {
      p[0] = 0, p[1] = camera_y, p[2] = 0;
      *yaw = 0;
      return 0;
    };
    d.vblank_wait = [] { ++vblanks; };
    d.stage_sound_table = [] { return table; };
    return d;
  }
  static void reset() {
    files.clear();
    camera_y = 0;
    views = 1;
    vblanks = 0;
    table = nullptr;
  }
};

class SoundMusic : public ::testing::Test {
 protected:
  // Order matters: the recorder starts first, and the slot-4 answers are in place before the
  // synthesizer client is initialised and started. The status answer reads `playing_` at each
  // query, so a test can end the sequence midway by changing the member.
  void SetUp() override {
    tqfx::start();
    tqsd_reset();
    tqsdsynth_reset();
    tqsdstream_reset();
    ASSERT_EQ(tqsdInit(), 1);
    tqfx::answer_synth_transfers();
    tqfx::reply(4, 0x800, 1);
    playing_ = 1;
    tqfx::respond(4, 0x20100, [this](const tqfx::Call&) { return tqfx::words({uint32_t(playing_)}); });
    ASSERT_EQ(tqsdsynthInit(), 0);
    tqsdsynthAddSpu2MemoryBlock(0, 0x5010, 0x1DAF70);
    ASSERT_EQ(tqsdsynthSystemStart(), 0);
    SndManage_ResetRecord();
    Sm->bgm_volume = 127;  // volume message = level
    Sm->se_volume = 127;
    Neighbours::reset();
    deps_ = Neighbours::deps();
    snd_set_deps(&deps_);
  }
  // Takes the callbacks away first, then undoes the set-up in reverse. disc_close() runs here for
  // the derived ADS tests, which open a disc on top of this set-up.
  void TearDown() override {
    snd_set_deps(nullptr);
    disc_close();
    tqsdstream_reset();
    tqsdsynth_reset();
    tqsd_reset();
    tqfx::stop();
  }

  // The music volumes sent since the last call.
  std::vector<int> volumes() {
    std::vector<int> v;
    const std::vector<tqfx::Call> c = tqfx::calls_of(4);
    for (size_t i = seen_; i < c.size(); ++i)
      if (c[i].command == 0x10600) v.push_back(int16_t(c[i].word(1)));
    seen_ = c.size();
    return v;
  }
  // Registers music number 3, which is read from file 2600 + 3. The closing volumes() call
  // discards messages sent so far, so a test's first volumes() starts with its own. A failed
  // ASSERT here leaves only this helper, and the test body runs on.
  void registered() {
    Neighbours::files = {{2603, music_file()}};
    tqfx::Low buf(Bytes(8192, 0));
    tqfx::Console con;
    ASSERT_GE(Bgm_RegisterSeq(3, buf.p), 0);
    ASSERT_EQ(Sm->seq_id[0], 0);
    volumes();
  }

  SndDeps deps_{};
  int playing_ = 1;
  size_t seen_ = 0;
};

TEST_F(SoundMusic, RegisterLoadsBankSequenceAndMusicReverb) {
  tqsdsynthAddReverb(5, 5000, 5000, 0, 0, 1000, 1000, 0);  // a menu reverb in record 0
  Sm->reverb[0] = 0;
  registered();
  EXPECT_EQ(Sm->bank_index[0], 0);
  // Registering fills the bank and sequence slots but starts nothing; -1 means no current music.
  EXPECT_EQ(Sm->bgm_current, -1);
  EXPECT_EQ(Sm->reverb[0], 0);  // the menu reverb removed, the music reverb in its place
  const TqSynReverbSt& r = tqsdsynth_data().reverb[0];
  EXPECT_EQ(r.mode, 0x102);
  EXPECT_EQ(r.depth_l, 0x3000);
  EXPECT_EQ(r.delay, 40);
  EXPECT_EQ(r.vol_r, 0x3800);
  EXPECT_EQ(tqfx::commands(4).back(), 0x400700u);
  const TqSynSqSt& q = tqsdsynth_data().sq[0];
  EXPECT_EQ(q.port, 0);
  EXPECT_EQ(q.bank, 0);
  // The file buffer in registered() is gone by now, so the sequence must have been copied to the
  // address the client recorded.
  EXPECT_EQ(std::memcmp(iopk::Ptr(q.addr), Bytes(48, 0x5A).data(), 48), 0);

  // Removal waits four vertical blanks and must clear both sides: the handles in `Sm` and the
  // client's bank and sequence records.
  Bgm_RemoveSeq();
  EXPECT_EQ(Neighbours::vblanks, 4);
  EXPECT_EQ(Sm->seq_id[0], -1);
  EXPECT_EQ(Sm->bank_index[0], -1);
  EXPECT_EQ(tqsdsynth_data().bank[0].hd, 0u);
  EXPECT_EQ(tqsdsynth_data().sq[0].addr, 0u);
}

TEST_F(SoundMusic, DamagedOrMissingFilesRegisterNothing) {
  Bytes past = music_file();
  sndbank::put32(past, 48, 0x7FFFFFF0);  // SQ size beyond the file
  Bytes wrap = music_file();
  // In 32-bit arithmetic this offset plus a BD size of 16 or more comes out as a small number that
  // looks as if it were inside the file.
  sndbank::put32(wrap, 12, 0xFFFFFFF0);  // BD offset that wraps
  const std::vector<std::pair<std::vector<std::pair<int, Bytes>>, const char*>> cases = {
      {{}, "sound: music file 2600 missing"},
      {{{2600, Bytes(20, 0)}}, "sound: music file 2600 missing or too short"},
      {{{2600, past}}, "sound: music file 2600 of"},
      {{{2600, wrap}}, "sound: music file 2600 of"},
  };
  for (const auto& c : cases) {
    Neighbours::files = c.first;
    tqfx::calls().clear();
    tqfx::Low buf(Bytes(8192, 0));
    LogCapture log;
    EXPECT_EQ(Bgm_RegisterSeq(0, buf.p), -1) << c.second;
    ASSERT_EQ(log.lines().size(), 1u) << c.second;
    // rfind() from position 0 tests for a prefix, so the numbers later in the line are left open.
    EXPECT_EQ(log.lines()[0].rfind(c.second, 0), 0u) << log.lines()[0];
    // The file is checked in full before the synthesizer gets a single message, so a refusal
    // leaves nothing to undo.
    EXPECT_TRUE(tqfx::calls_of(4).empty()) << c.second;
    EXPECT_EQ(Sm->bank_index[0], -1);
    EXPECT_EQ(Sm->seq_id[0], -1);
  }
}

TEST_F(SoundMusic, RefusedSequenceStillWaitsAndInstallsTheMusicReverb) {
  // Four registrations fill the client's sequence table; the fifth sequence is refused.
  Neighbours::files = {{2603, music_file()}};
  tqfx::Low buf(Bytes(8192, 0));
  int results[5];
  size_t start = 0, before = 0;
  std::string printed;
  {
    tqfx::Console con;
    for (int i = 0; i < 4; ++i) {
      // Overwritten on each pass, so after the loop `start` to `before` spans the fourth
      // registration alone, the last accepted one and the yardstick for the fifth.
      start = tqfx::commands(4).size();
      results[i] = Bgm_RegisterSeq(3, buf.p);
    }
    before = tqfx::commands(4).size();
    // Drops the output of the first four registrations, so `printed` holds only the fifth's.
    con.take();
    results[4] = Bgm_RegisterSeq(3, buf.p);
    printed = con.take();
  }
  // The fifth call also returns a non-negative value; the refused sequence shows only as -1 in
  // seq_id.
  for (int r : results) EXPECT_GE(r, 0);
  EXPECT_NE(printed.find("sq table over flow"), std::string::npos) << printed;
  EXPECT_EQ(Sm->seq_id[0], -1);
  EXPECT_EQ(Sm->bgm_current, -1);
  const std::vector<uint32_t> all = tqfx::commands(4);
  const std::vector<uint32_t> sent(all.begin() + long(before), all.end());
  // Counts the 0x800 status queries between two positions in the command log.
  const auto status_queries = [&](size_t from, size_t to) {
    int n = 0;
    for (size_t i = from; i < to; ++i) n += all[i] == 0x800;
    return n;
  };
  // The transfer waits run as for an accepted sequence.
  EXPECT_EQ(status_queries(before, all.size()), status_queries(start, before));
  EXPECT_EQ(sent.back(), 0x400700u);
  EXPECT_LE(Sm->reverb[0], 3);
}

TEST_F(SoundMusic, FadeOutSpeedsUpEveryFrame) {
  registered();
  EXPECT_EQ(Bgm_Play(), 0);
  // Starting sends level 0 first and the full level after it.
  EXPECT_EQ(volumes(), (std::vector<int>{0, 127}));
  EXPECT_EQ(tqfx::commands(4).back(), 0x10600u);
  EXPECT_EQ(Sm->seq_started[0], 1);
  Bgm_FadeOutStart();
  for (int i = 0; i < 8; ++i) Bgm_Exec();
  // The drop grows by 4 each time: 127 - 4 = 123 from the start call itself, then 8, 12, 16 and so
  // on down to 15. The next drop of 32 would give -17 and is held at 0. One start and eight frames
  // make nine messages.
  EXPECT_EQ(volumes(), (std::vector<int>{123, 115, 103, 87, 67, 43, 15, 0, 0}));
  EXPECT_EQ(Sm->bgm_fade_speed, 0);
  EXPECT_EQ(Sm->bgm_current, 0);  // a faded-out sequence keeps running at level 0
}

TEST_F(SoundMusic, PlayDuringAFadeOutFadesBackIn) {
  registered();
  Bgm_Play();
  Bgm_FadeOutStart();
  Bgm_Exec();
  // Discards 123 and 115, which leaves the level at 115 when play is called again.
  volumes();
  EXPECT_EQ(Bgm_Play(), 0);  // playing: no restart
  for (int i = 0; i < 4; ++i) Bgm_Exec();
  // The way up has a constant step of 4: the play call sends 115 + 4 = 119, two frames reach 127,
  // and the level stays there.
  EXPECT_EQ(volumes(), (std::vector<int>{119, 123, 127, 127, 127}));
  EXPECT_EQ(Sm->bgm_fade_speed, 0);
  int plays = 0;
  for (uint32_t c : tqfx::commands(4)) plays += c == 0x20300;
  EXPECT_EQ(plays, 1);
}

TEST_F(SoundMusic, FadeOutAtLevelTwoStopsAtOnce) {
  registered();
  EXPECT_EQ(Bgm_FadeOutStart(), 0);  // no music yet
  EXPECT_TRUE(volumes().empty());
  Bgm_Play();
  // Below the first drop of 4, so the fade is over within the start call: one zero is sent and no
  // speed is left for later frames.
  Sm->bgm_fade_level = 2;
  volumes();
  Bgm_FadeOutStart();
  EXPECT_EQ(Sm->bgm_fade_level, 0);
  EXPECT_EQ(Sm->bgm_fade_speed, 0);
  EXPECT_EQ(volumes(), (std::vector<int>{0}));
}

TEST_F(SoundMusic, EndedSequenceRestartsOnTheNextFrame) {
  registered();
  Bgm_Play();
  // Cleared by hand, so the 1 checked below can come only from the restart.
  Sm->seq_started[0] = 0;
  playing_ = 0;
  const size_t before = tqfx::commands(4).size();
  Bgm_Exec();
  const std::vector<uint32_t> all = tqfx::commands(4);
  // One frame sends the volume, asks for the status, starts the sequence again and sends the
  // volume once more, because the restart needs its level set again.
  EXPECT_EQ(std::vector<uint32_t>(all.begin() + long(before), all.end()),
            (std::vector<uint32_t>{0x10600, 0x20100, 0x20300, 0x10600}));
  EXPECT_EQ(Sm->seq_started[0], 1);
  EXPECT_EQ(tqfx::calls_of(4).back().word(1), 127u);
}

TEST_F(SoundMusic, BgmVolumeZeroSendsZero) {
  registered();
  Sm->bgm_volume = 0;
  Bgm_Play();
  Bgm_FadeOutStart();
  Bgm_Exec();
  for (int v : volumes()) EXPECT_EQ(v, 0);
  Sm->bgm_volume = 64;
  EXPECT_EQ(Bgm_Volume(127), 64);
  // 812800 / 16129 is 50.4, cut to 50. At level 127 the two factors of 127 cancel and the music
  // volume comes through unchanged.
  EXPECT_EQ(Bgm_Volume(100), 50);  // 64 * 100 * 127 / 16129
}

TEST_F(SoundMusic, NothingRegisteredIsRefusedByTheClient) {
  tqfx::Console con;
  Bgm_Play();
  Bgm_Exec();
  Bgm_Stop();
  // The status query's -1 is not "ended": no second start.
  EXPECT_EQ(con.take(),
            "<tqsdsynthPlaySq> wrong index. - id=-1\n<tqsdsynthCheckSqEos> wrong index. - id=-1\n"
            "<tqsdsynthStopSq> wrong index. - id=-1\n");
  // A refused start must not be recorded as the current music.
  EXPECT_EQ(Sm->bgm_current, -1);
}

// ---- ADS ----

class SoundAds : public SoundMusic {
 protected:
  // The disc has to be open before Ads_Init(), which looks the tracks up on it. Five tracks are
  // written, each 4096 bytes longer than the one before, so a size identifies its track. The log
  // is cleared last, so tests see only their own commands.
  void SetUp() override {
    SoundMusic::SetUp();
    IsoWriter iso;
    for (int i = 0; i < 5; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "ADS/ADS%04d.ADX;1", i);
      iso.add_file(name, std::string(4096 * (i + 1), char(i)));
    }
    ASSERT_EQ(disc_open(tmp_.write("disc.iso", iso.image()).c_str()), 0);
    ASSERT_EQ(Ads_Init(), 1);
    tqfx::calls().clear();
  }
  // Goes through the whole log each time, unlike volumes(), so later checks look only at the last
  // value.
  std::vector<int> ads_volumes() {
    std::vector<int> v;
    for (const tqfx::Call& c : tqfx::calls_of(5))
      if (c.command == 0x3090000) v.push_back(int16_t(c.word(1)));
    return v;
  }
  // A member, so the directory with the image lasts until TearDown has closed the disc.
  TempDir tmp_;
};

TEST_F(SoundAds, TracksFoundAtStartAndMissingOnes) {
  EXPECT_EQ(s_ads.enabled, 1);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(s_cdfileAds[i].lsn, 0u) << i;
    EXPECT_EQ(s_cdfileAds[i].size, 4096u * (i + 1)) << i;
  }
  const sceCdlFILE zero{};
  for (int i = 5; i < ADS_TRACKS; ++i) EXPECT_EQ(std::memcmp(&s_cdfileAds[i], &zero, sizeof zero), 0) << i;
  LogCapture log;
  // Track 7 has no file on the disc. Each of these three requests prints a line and sends nothing
  // to slot 5.
  EXPECT_EQ(Ads_Play(7, 1), 0);
  EXPECT_EQ(Ads_Play(-3, 1), 0);  // n mod 8 of a negative stage number
  EXPECT_EQ(Ads_Play(32, 1), 0);
  EXPECT_EQ(log.lines().size(), 3u);
  EXPECT_TRUE(tqfx::calls_of(5).empty());
  Ads_Enable(0);
  // Track 2 is on the disc, so only the switch can be the cause of this refusal.
  EXPECT_EQ(Ads_Play(2, 1), 0);
  EXPECT_TRUE(tqfx::calls_of(5).empty());
}

TEST_F(SoundAds, PreloadVolumeThenLinearVolumeAndTheFirstLoopChoice) {
  Ads_Reset();
  EXPECT_EQ(Ads_Play(3, 0), 1);
  EXPECT_EQ(Ads_Play(4, 1), 1);  // before the preload: the first choice stays
  const std::vector<tqfx::Call> setup = tqfx::calls_of(5);
  ASSERT_EQ(setup.size(), 5u);
  EXPECT_EQ(setup[2].command, 0x3020000u);
  // The sector is track 3's, so the second request did not replace the first. The size word is
  // 0x10000, while track 3 itself is 0x4000 bytes long.
  EXPECT_EQ(setup[2].word(1), s_cdfileAds[3].lsn);
  EXPECT_EQ(setup[2].word(2), 0x10000u);
  EXPECT_EQ(ads_volumes(), (std::vector<int>{20480, 20480}));

  // Answer 0 to the sync query means still preloading: the frame ends with the query and nothing
  // is started. Answer 1 lets the next frame start the track and then raise the volume to full.
  tqfx::reply(5, 0x3030000, 0);
  Ads_Exec();  // still preloading
  EXPECT_EQ(tqfx::commands(5).back(), 0x3030000u);
  tqfx::reply(5, 0x3030000, 1);
  Ads_Exec();
  const std::vector<tqfx::Call> c = tqfx::calls_of(5);
  ASSERT_GE(c.size(), 2u);
  EXPECT_EQ(c[c.size() - 2].command, 0x3060000u);
  EXPECT_EQ(c[c.size() - 2].word(1), 0u);  // played once
  EXPECT_EQ(ads_volumes().back(), 32767);
  const size_t n = tqfx::calls_of(5).size();
  Ads_Exec();
  // The volume goes out only when a change is pending, so a quiet frame costs one message.
  EXPECT_EQ(tqfx::calls_of(5).size(), n + 1);  // only the sync

  // Rates are clamped to 0..4095, and the return value is the clamped rate.
  EXPECT_EQ(Ads_SetVolumeRate(5000), 4095);
  EXPECT_EQ(s_ads.rate, 4095);
  EXPECT_EQ(Ads_SetVolumeRate(-3), 0);
  EXPECT_EQ(s_ads.rate, 0);
  Ads_Exec();
  EXPECT_EQ(ads_volumes().back(), 0);
  Ads_SetVolumeRate(2048);
  Sm->bgm_volume = 64;
  Ads_Exec();
  EXPECT_EQ(ads_volumes().back(), 8258);  // 2048 / 4095 * (64 / 127 * 32767)
  Ads_Play(1, 1);
  // The preload volume follows the square root of the music volume, whereas the volume sent by
  // Ads_Exec() is linear in it and in the rate.
  EXPECT_EQ(ads_volumes().back(), 14538);  // sqrt(64 / 127) * 20480

  Ads_Stop();
  EXPECT_EQ(tqfx::commands(5).back(), 0x3040000u);
  EXPECT_EQ(s_ads.start_request, 0);
}

TEST_F(SoundAds, HeightControllerRates) {
  EXPECT_EQ(FuncTab[0], nullptr);
  EXPECT_EQ(FuncTab[1], &DF_ADSVC_Type1);
  DF_ADSVC_Init();
  // The last rate starts at full, so a first result of 4095 counts as no change.
  EXPECT_EQ(ADSVC_MNG.last_rate, 4095);
  DF_ADSVC_Proc();  // type 0: nothing
  EXPECT_EQ(s_ads.volume_pending, 0);
  DF_ADSVC_SetParam(-100.0f, 50.0f, 150.0f);
  // The span is 150 - 50, the stretch over which the sound fades out.
  EXPECT_EQ(ADSVC_MNG.span, 100.0f);
  struct Case {
    float y;
    int rate;
  } cases[] = {{-100, 4095}, {-60, 4095}, {-150, 4095}, {-25, 3071}, {25, 1023}, {0, 2047}, {50, 0}, {400, 0}};
  for (const Case& c : cases) {
    Neighbours::camera_y = c.y;
    s_ads.rate = -1;
    DF_ADSVC_Proc();
    EXPECT_EQ(ADSVC_MNG.last_rate, c.rate) << c.y;
  }
  // Only a changed rate is passed on; two views leave it alone.
  s_ads.rate = -1;
  DF_ADSVC_Proc();
  EXPECT_EQ(s_ads.rate, -1);
  Neighbours::views = 2;
  // With one view this height would give 4095, so the unchanged 0 shows that the second view
  // stopped the update.
  Neighbours::camera_y = -100;
  DF_ADSVC_Proc();
  EXPECT_EQ(ADSVC_MNG.last_rate, 0);
}

// ---- voice clips ----

TEST_F(SoundMusic, VoiceClipsScaleTwiceBySeVolume) {
  tqfx::reply(3, 0x10000, 1);
  ASSERT_EQ(Vags_Init(), 1);
  EXPECT_EQ(s_vags.enabled, 1);
  tqfx::reply(3, 0x2000000, 1);
  sndbank::Sound s{sndbank::vag(8)};
  s.volume = 128;  // 128 * 128 capped at 0x3FFF
  s.rate = 22050;
  tqfx::Low image(sndbank::image(sndbank::build({s})));

  // The second argument picks the bank: 0 the stage's, 1 the message bank, 2 the image passed in.
  // A null image, a negative number or an absent bank gives 0.
  EXPECT_EQ(Vags_Play(0, 1, image.p), 0);  // no message bank
  EXPECT_EQ(Vags_Play(-1, 2, image.p), 0);
  EXPECT_EQ(Vags_Play(0, 2, nullptr), 0);
  EXPECT_EQ(Vags_Play(0, 0, image.p), 0);  // no stage voice bank
  // At 127 both scalings leave 16383 as it is. At 64 the first gives 16383 * 64 / 127 = 8256 and
  // the second 4160.
  for (const auto& [se, want] : std::vector<std::pair<int, uint32_t>>{{127, 16383}, {64, 4160}}) {
    Sm->se_volume = uint8_t(se);
    tqfx::calls().clear();
    EXPECT_EQ(Vags_Play(0, 2, image.p), 1);
    std::vector<tqfx::Call> c = tqfx::calls_of(3);
    ASSERT_FALSE(c.empty());
    if (c[0].command == 0x2060000) c.erase(c.begin());  // the clip before is stopped first
    EXPECT_EQ(c[0].command, 0x2000000u);
    EXPECT_EQ(c[0].word(2), 22050u);
    EXPECT_EQ(c.back().command, 0x2080000u);
    EXPECT_EQ(c.back().word(0), want);
    EXPECT_EQ(c.back().word(1), want);
  }
  Vags_Enable(0);
  EXPECT_EQ(s_vags.enabled, 0);
  EXPECT_EQ(Vags_Play(0, 2, image.p), 0);
  // The fixture's TearDown does not reset the voice module, so the tests that initialise it do so
  // themselves.
  Vags_ResetModule();
}

TEST_F(SoundMusic, StageVoiceClipsUseTheStageTable) {
  tqfx::reply(3, 0x10000, 1);
  tqfx::reply(3, 0x2000000, 1);
  ASSERT_EQ(Vags_Init(), 1);
  const sndbank::Bank b = sndbank::build({{sndbank::vag(4)}, {sndbank::vag(4)}});
  // A 16-byte header precedes the bank, with the HD offset in word 0 and the BD offset in word 1.
  Bytes img(16, 0);
  sndbank::put32(img, 0, 16);
  sndbank::put32(img, 4, 16 + uint32_t(b.hd.size()));
  img.insert(img.end(), b.hd.begin(), b.hd.end());
  img.insert(img.end(), b.bd.begin(), b.bd.end());
  tqfx::Low image(img);
  // The record keeps a pointer to the image, which must stay alive until Vags_CleanupStage()
  // clears it.
  Sm->stage_voice_bank = image.p;
  std::vector<int16_t> table(SND_STAGE_TABLE_ENTRIES, -1);
  table[5] = 10001;  // program 1 of the bank
  Neighbours::table = table.data();
  EXPECT_EQ(Vags_Play(4, 0, nullptr), 0);     // negative entry
  EXPECT_EQ(Vags_Play(8192, 0, nullptr), 0);  // beyond the table
  tqfx::calls().clear();
  EXPECT_EQ(Vags_Play(5, 0, nullptr), 1);
  ASSERT_FALSE(tqfx::calls_of(3).empty());
  EXPECT_EQ(tqfx::calls_of(3)[0].word(1), 64u);  // the second sample's four blocks
  Vags_CleanupStage();
  EXPECT_EQ(Sm->stage_voice_bank.get(), nullptr);
  // The same request succeeded above; with the bank pointer cleared it is refused, although the
  // table still has its entry.
  EXPECT_EQ(Vags_Play(5, 0, nullptr), 0);
  Vags_ResetModule();
}

}  // namespace
