// The game sound system and its sound-effect voices against the real EE libraries, IOP kernel and
// tqsd module, with a recording synthesizer in slot 4 and the neighbours put in by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdsynth.h"
#include "lib/tq/tqspummng.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "src/snd/snd.h"
#include "src/sound/mixhdbd.h"
#include "src/sound/sndmanage.h"
#include "src/sound/sndsvc.h"
#include "src/stage/stgconf.h"
#include "runtime/disc/disc.h"
#include "src/lib/cdvd.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_bank.h"
#include "tests/support/sound_host_fixture.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "tests/support/tq_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The neighbours as the test sets them.
struct World {
  int views = 1;
  int cam_id[2] = {0, 1};
  float cam[6][4] = {};  // x, y, z, yaw
  std::vector<int16_t> stage = std::vector<int16_t>(8192, -1);
  bool has_stage = true;
  int se_off = 0;
  int master = 100;
  int master_set[4] = {-1, -1, -1, -1};
  int vblanks = 0;
  std::map<int, Bytes> files;
  int mpvcs_stops = 0;
};
World* w;

SndDeps test_deps() {
  SndDeps d = snd_default_deps();
  d.file_size = [](int n) { return w->files.count(n) ? int(w->files[n].size()) : -1; };
  d.file_read = [](int n, void* buffer, uint32_t capacity) {
    if (!w->files.count(n) || w->files[n].size() > capacity) return 0;
    std::memcpy(buffer, w->files[n].data(), w->files[n].size());
    return 1;
  };
  d.view_num = [] { return w->views; };
  d.view_cam_id = [](int v) { return w->cam_id[v]; };
  d.se_off = [] { return w->se_off; };
  d.master_option = [] { return w->master; };
  d.set_master_option = [](int p, int v) { w->master_set[p] = v; };
  d.vblank_wait = [] { ++w->vblanks; };
  d.camera = [](int id, float* pos, float* yaw) {
    if (id < 0 || id >= 6) return -1;
    std::memcpy(pos, w->cam[id], 12);
    *yaw = w->cam[id][3];
    return 0;
  };
  d.stage_sound_table = []() -> const int16_t* { return w->has_stage ? w->stage.data() : nullptr; };
  d.mpvcs_proc = d.ohvcs_proc = d.ohvcs_stop = [] {};
  d.mpvcs_stop = [] { ++w->mpvcs_stops; };
  return d;
}

// Object positions lie where game records do (voices keep their addresses as game pointers).
float g_positions[8][3];
int g_npositions;
float* position(std::initializer_list<float> xyz) {
  float* p = g_positions[g_npositions++ % 8];
  std::copy(xyz.begin(), xyz.end(), p);
  return p;
}

// One SE packet message: port and command bytes.
struct Msg {
  int port;
  Bytes cmd;
};

class SndLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    w = &world_;
    deps_ = test_deps();
    snd_set_deps(&deps_);
    std::memset(StgConf, 0, sizeof StgConf);
    tqfx::start();
    ASSERT_GT(soundhost_fixture::start_native("sdr_driver"), 0);
    tqsd_reset();
    tqsdsynth_reset();
    Snd_Reset();
    const tqfx::SynthAreas a = tqfx::answer_synth_transfers();
    trans_ = a.trans;
    area_ = a.area;
    tqfx::reply(4, 0x800, 1);
  }
  void TearDown() override {
    Snd_Reset();
    tqsdsynth_reset();
    tqsd_reset();
    tqfx::stop();
    snd_set_deps(nullptr);
    std::memset(StgConf, 0, sizeof StgConf);
    w = nullptr;
  }
  // Snd_Init, SE volume 127, stereo, a common bank in index 0 and a map bank in index 1.
  void start() {
    ASSERT_EQ(Snd_Init(), 0);
    DF_SND_SetSEVolume(127);
    DF_SND_SetMode(1);
    const sndbank::Bank b = sndbank::build({{sndbank::vag(4)}, {sndbank::vag(4)}});
    world_.files[SND_SECOM_FILE] = sndbank::image(b);
    tqfx::Low image(world_.files[SND_SECOM_FILE]);
    DF_SND_Setting_SECOM(image.p);
    ASSERT_EQ(Sm->com_se_bank, 0);
    tqfx::Low hd(b.hd), bd(b.bd);
    DF_SND_Setting_MAPSE(hd.p, int(b.hd.size()), bd.p, int(b.bd.size()));
    ASSERT_EQ(Sm->map_se_bank, 1);
    s_smartSs[10] = 5;          // common sound 10: program 4
    s_smartSs[8192 + 1010] = 3;  // map sound 1010: program 2
    world_.stage[3000] = 7;
    tqfx::calls().clear();
  }
  // The messages written into the frame's SE packet by f.
  static std::vector<Msg> written(const std::function<void()>& f) {
    const uint8_t* buf = tqsdsynth_se_buf();
    uint32_t before, after;
    std::memcpy(&before, buf, 4);
    f();
    std::memcpy(&after, buf, 4);
    std::vector<Msg> out;
    for (uint32_t at = 4 + before; at < 4 + after;) {
      out.push_back({buf[at + 1], Bytes(buf + at + 3, buf + at + 3 + buf[at + 2])});
      at += 3 + buf[at + 2];
    }
    return out;
  }
  // Values of one kind of per-voice FD message (0 volume, 1 pan, 2 bend, 0x10 key off).
  static std::vector<int> fd(const std::vector<Msg>& m, int kind) {
    std::vector<int> out;
    for (const Msg& x : m)
      if (x.cmd.size() == 7 && x.cmd[0] == 0xFD && x.cmd[1] == kind) out.push_back(x.cmd[5]);
    return out;
  }
  std::vector<uint32_t> synth_commands() { return tqfx::commands(4); }

  World world_;
  SndDeps deps_{};
  uint32_t trans_ = 0, area_ = 0;
};

// ---- start-up and the system calls ----

TEST_F(SndLayer, InitSendsItsSequenceAndTheFirstCallSetsFullVolume) {
  EXPECT_EQ(DF_SND_CallOff(1), -1);  // before the start-up
  DF_SND_SetMode(2);
  EXPECT_EQ(tqfx::calls().size(), 0u);
  ASSERT_EQ(Snd_Init(), 0);
  const std::vector<uint32_t> init = {0x100, 0x11D00, 0x300, 0xA00, 0x1000, 0x300, 0x400};
  EXPECT_EQ(synth_commands(), init);
  const std::vector<tqfx::Call> c = tqfx::calls_of(4);
  EXPECT_EQ(c[4].word(0), 10u);
  EXPECT_EQ(c[4].word(1), 0x800u);
  EXPECT_EQ(c[5].word(0), 0x3FFFu);
  EXPECT_EQ(tqfx::ee_count(tqsdCommand(0, 0x40000)), 2);  // both cores' master volume
  for (int port = 0; port < TQSYN_PORTS; ++port) EXPECT_EQ(tqsdsynth_port_row(port), 0);
  EXPECT_EQ(TqSpuMmng_Manager()->free[0].count, 1);
  EXPECT_EQ(TqSpuMmng_Nodes()[TqSpuMmng_Manager()->free[1].head].addr, 0x1F0000);
  EXPECT_EQ(world_.master_set[0], 127);
  EXPECT_EQ(world_.master_set[1], 127);
  ASSERT_EQ(Sm, &g_sound_manage_data);
  EXPECT_EQ(Sm->com_se_bank, -1);
  EXPECT_EQ(Sm->bgm_current, -1);
  EXPECT_EQ(Sm->reverb[0], 0xFF);
  EXPECT_EQ(g_vw, &g_erv[63]);

  // A later start-up sets the player's option × 129 and keeps the volumes the game set.
  DF_SND_SetSEVolume(90);
  Snd_Cleanup();
  tqfx::calls().clear();
  world_.master = 100;
  ASSERT_EQ(Snd_Init(), 0);
  const std::vector<tqfx::Call> again = tqfx::calls_of(4);
  ASSERT_EQ(again.size(), init.size());
  EXPECT_EQ(again[5].word(0), 12900u);
  EXPECT_EQ(Sm->se_volume, 90);
}

// A later start-up sends the player's volume even when the record was never pointed at (the
// first start-up happened before a reset of the layer's record).
TEST_F(SndLayer, LaterInitSendsTheOptionVolumeWithoutARecord) {
  FirstSoundInitCalled = 1;
  ASSERT_EQ(Sm, nullptr);
  world_.master = 50;
  ASSERT_EQ(Snd_Init(), 0);
  const std::vector<tqfx::Call> c = tqfx::calls_of(4);
  ASSERT_EQ(c.size(), 7u);
  EXPECT_EQ(c[5].command, 0x300u);
  EXPECT_EQ(c[5].word(0), 50u * 129u);
  EXPECT_EQ(world_.master_set[0], -1);  // the option bytes stay as they are
  EXPECT_EQ(world_.master_set[1], -1);
}

TEST_F(SndLayer, ModeCallOffAndVolumes) {
  start();
  EXPECT_EQ(DF_SND_CallOff(1), 0);
  EXPECT_EQ(DF_SND_CallOff(0), 1);
  DF_SND_SetMode(3);  // changes nothing
  EXPECT_EQ(synth_commands(), std::vector<uint32_t>{});
  EXPECT_EQ(Sm->output_mode, 1);
  DF_SND_SetMode(2);
  const std::vector<tqfx::Call> c = tqfx::calls_of(4);
  std::vector<std::pair<uint32_t, uint32_t>> streams;
  for (const tqfx::Call& x : c)
    if (x.command == 0x11600) streams.push_back({x.word(0), x.word(1)});
  EXPECT_EQ(streams, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 0}, {6, 1}}));
  EXPECT_EQ(Sm->output_mode, 2);
  tqfx::calls().clear();
  DF_SND_SetMVolume(0x1234);
  DF_SND_SetRevVolume(77);
  const std::vector<tqfx::Call> v = tqfx::calls_of(4);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0].word(0), 0x1234u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[1 + i].word(1), 77u);
  EXPECT_EQ(v[4].word(0), 0xC81u);
}

TEST_F(SndLayer, StageBeginAndEndByTheStageConfiguration) {
  start();
  StgConf[35] = 1;
  StgConf[36] = 1;
  // The multi-stream binder is set up and the streamer accepts its packet and memory.
  s_flagThis = MS_BINDER;
  tqfx::reply(10, 0x50000, 1);
  tqfx::reply(10, 0x60000, 1);
  tqfx::respond(10, 0xE0000, [](const tqfx::Call&) { return Bytes(72, 0); });
  Snd_BeginStage();
  EXPECT_EQ(s_ads.enabled, 0);  // enabled by byte 35, then off again for the multi-stream music
  EXPECT_EQ(s_flagThis & MS_STARTED, MS_STARTED);
  // With multi-stream music the stage's music goes there only.
  tqfx::calls().clear();
  EXPECT_EQ(Snd_PlayStageBgm(2, 1), 1);
  EXPECT_EQ(s_task[0].type, 1);
  EXPECT_EQ(s_task[0].entry, 2);
  Snd_StopStageBgm();
  EXPECT_EQ(tqfx::commands(5), (std::vector<uint32_t>{0x3070000, 0x3040000}));  // ADS stopped, never set up

  // The end: the stage's banks and reverbs go, the BGM part of the record is reset.
  DF_SND_SetReverb(5, 5000, 5000, 0, 0, 6000, 6000);
  EXPECT_EQ(Sm->reverb[1], 0);
  EXPECT_EQ(Sm->reverb[2], 1);
  EXPECT_EQ(tqsdsynth_data().reverb[0].core, 1);
  DF_SND_CallOff(1);
  world_.vblanks = 0;
  Snd_EndStage();
  EXPECT_EQ(Sm->calls_off, 0);
  EXPECT_EQ(Sm->com_se_bank, -1);
  EXPECT_EQ(Sm->map_se_bank, -1);
  EXPECT_EQ(Sm->reverb[1], 0xFF);
  EXPECT_EQ(tqsdsynth_data().bank[0].hd, 0u);
  EXPECT_EQ(tqsdsynth_data().bank[1].hd, 0u);
  EXPECT_EQ(tqsdsynth_data().reverb[0].core, -1);
  EXPECT_EQ(Sm->bank_index[0], 0);
  EXPECT_EQ(Sm->seq_id[0], -1);
  EXPECT_EQ(world_.vblanks, 14);
  EXPECT_EQ(world_.mpvcs_stops, 1);
}

TEST_F(SndLayer, ExecStepsInOrder) {
  EXPECT_EQ(Snd_Exec(), 0);  // before the start-up: nothing
  EXPECT_EQ(tqfx::calls().size(), 0u);
  start();
  ASSERT_EQ(Voice_Call(10, 100), 0);
  const int frame = Sm->frame_counter;
  EXPECT_EQ(Snd_Exec(), 0);
  const std::vector<uint32_t> cmds = synth_commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[1], 0x10800u);  // the frame's SE packet after the voice information
  EXPECT_EQ(g_erv[0].frames, 1);
  EXPECT_EQ(DF_SND2_VoiceCount(), 1);
  EXPECT_EQ(OneFrameVoiceCallNum, 0);
  EXPECT_EQ(Sm->frame_counter, frame + 1);

  // The music around them: the BGM fade first, the streams after the frame's SE packet.
  Sm->bgm_current = 0;
  Sm->seq_id[0] = 0;
  Sm->bgm_volume = 127;
  Sm->bgm_fade_level = 127;
  tqfx::reply(4, 0x20100, 1);
  s_flagThis = MS_STARTED;
  tqfx::respond(10, 0xE0000, [](const tqfx::Call&) { return Bytes(72, 0); });
  tqfx::calls().clear();
  EXPECT_EQ(Snd_Exec(), 0);
  std::vector<std::pair<int, uint32_t>> order;
  for (const tqfx::Call& c : tqfx::calls()) order.push_back({c.slot, c.command});
  EXPECT_EQ(order, (std::vector<std::pair<int, uint32_t>>{
                       {4, 0x10600}, {4, 0x20100}, {4, 0x810200}, {4, 0x10800}, {10, 0xE0000}}));
}

TEST_F(SndLayer, BankImagesWhosePartsLeaveTheFileAreRefused) {
  start();
  DF_SND_Remove_SECOM();
  EXPECT_EQ(Sm->com_se_bank, -1);
  const sndbank::Bank b = sndbank::build({{sndbank::vag(4)}});
  Bytes image = sndbank::image(b);
  struct Case {
    const char* name;
    int word;
    uint32_t value;
  } cases[] = {{"body size", 11, 0x100000}, {"header offset", 2, 0xFFFFFFF0}, {"body offset", 3, uint32_t(image.size())}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = image;
    sndbank::put32(bad, 4 * c.word, c.value);
    world_.files[SND_SECOM_FILE] = bad;
    tqfx::Low low(bad);
    LogCapture log;
    tqfx::calls().clear();
    DF_SND_Setting_SECOM(low.p);
    EXPECT_EQ(Sm->com_se_bank, -1);
    EXPECT_EQ(log.starting("sound: bank image for port 4").size(), 1u);
    EXPECT_EQ(tqfx::calls_of(4).size(), 0u);  // nothing reached the synthesizer
  }
  // A map bank with no body adds nothing.
  const int before = Sm->map_se_bank;
  tqfx::Low hd(b.hd);
  DF_SND_Setting_MAPSE(hd.p, int(b.hd.size()), hd.p, 0);
  EXPECT_EQ(Sm->map_se_bank, before);
}

TEST_F(SndLayer, MenuBankAndItsRemoval) {
  ASSERT_EQ(Snd_Init(), 0);
  const sndbank::Bank b = sndbank::build({{sndbank::vag(4)}});
  world_.files[SND_SEMENU_FILE] = sndbank::image(b);
  tqfx::Low buffer(Bytes(0x8000));
  DF_SND_Setting_SEMENU(buffer.p + 100, 0x8000 - 100);
  EXPECT_EQ(Sm->map_se_bank, 0);
  EXPECT_EQ(Sm->bank_port[0], SND_PORT_SEMENU);
  EXPECT_EQ(tqsdsynth_data().bank[0].port, SND_PORT_SEMENU);
  EXPECT_EQ(Sm->reverb[0], 0);
  EXPECT_EQ(tqsdsynth_data().reverb[0].core, 0);
  // The file went 256 bytes past the buffer rounded down to 256.
  const uintptr_t at = (reinterpret_cast<uintptr_t>(buffer.p + 100) & ~uintptr_t(0xFF)) + 256;
  EXPECT_EQ(0, std::memcmp(reinterpret_cast<void*>(at), world_.files[SND_SEMENU_FILE].data(), 64));
  world_.vblanks = 0;
  DF_SND_Remove_SEMENU();
  EXPECT_EQ(Sm->map_se_bank, -1);
  EXPECT_EQ(Sm->reverb[0], 0xFF);
  EXPECT_EQ(tqsdsynth_data().bank[0].hd, 0u);
  EXPECT_EQ(world_.vblanks, 6);
}

// Through the real numbered-file read, which lands in whole sectors: the bank must fit what the
// caller's buffer has left from the bank's 256-byte boundary on, or nothing is read at all.
TEST_F(SndLayer, MenuBankBoundedByTheRoomLeft) {
  ASSERT_EQ(Snd_Init(), 0);
  Bytes bank = sndbank::image(sndbank::build({{sndbank::vag(4)}}));
  ASSERT_LE(bank.size(), 5000u);
  bank.resize(5000);  // three sectors
  TempDir tmp;
  SyntheticDiscOptions o;
  o.numbered = {{SND_SEMENU_FILE, std::string(bank.begin(), bank.end())}};
  {
    LogCapture quiet;
    ASSERT_EQ(disc_open(build_synthetic_disc(tmp.path(), o).c_str()), 0);
    Cdvd_ResetForTest();
    ASSERT_EQ(Cdvd_Init(), 1);
    ASSERT_EQ(Cdvd_SetupFile(), 1);
  }
  deps_.file_size = snd_default_deps().file_size;
  deps_.file_read = snd_default_deps().file_read;
  constexpr uint8_t kFill = 0xA5;
  tqfx::Low low(Bytes(0x4000, kFill));
  uint8_t* const buffer = low.p + 100;  // low memory is page-aligned: the bank goes to low.p + 256
  const uint32_t fits = 156 + 3 * 2048;
  struct Case {
    uint32_t room;
    bool read;
  };
  for (const Case c : {Case{fits, true}, Case{fits - 1, false}, Case{0, false}}) {
    SCOPED_TRACE(c.room);
    std::memset(low.p, kFill, 0x4000);
    LogCapture log;
    DF_SND_Setting_SEMENU(buffer, c.room);
    if (c.read) {
      EXPECT_EQ(Sm->map_se_bank, 0);
      EXPECT_EQ(0, std::memcmp(low.p + 256, bank.data(), bank.size()));
      EXPECT_TRUE(log.lines().empty());
    } else {
      EXPECT_EQ(Sm->map_se_bank, -1);
      EXPECT_EQ(log.lines(), std::vector<std::string>{
                                 "sound: menu sound bank (file 2501, 5000 bytes) does not fit the " +
                                 std::to_string(c.room > 156 ? c.room - 156 : 0) +
                                 " bytes left in the buffer"});
    }
    // Nothing past the room, and nothing at all when refused.
    const uint32_t end = 100 + (c.read ? c.room : 0);
    EXPECT_EQ(std::count(low.p + end, low.p + 0x4000, kFill), 0x4000 - end);
    DF_SND_Remove_SEMENU();
  }
  disc_close();
  Cdvd_ResetForTest();
}

TEST_F(SndLayer, SmartTableReadOnce) {
  Bytes table(2 * 8192 * 2);
  table[2 * 7] = 9;
  world_.files[SND_SMART_SS_FILE] = table;
  DF_SND_ReadSmartSSTable();
  EXPECT_EQ(s_smartSs[7], 9);
  world_.files[SND_SMART_SS_FILE][2 * 7] = 4;
  DF_SND_ReadSmartSSTable();
  EXPECT_EQ(s_smartSs[7], 9);
}

// ---- voices ----

TEST_F(SndLayer, VoiceCallReturnCodes) {
  start();
  // The lookup's bounds: every number that names no entry is refused with one line.
  s_smartSs[0] = 1;
  s_smartSs[999] = 1;
  s_smartSs[8192 + 1000] = 1;
  s_smartSs[8192 + 1999] = 1;
  world_.stage[2000] = 1;
  world_.stage[8191] = 1;
  struct Case {
    int n;
    bool plays;
  } cases[] = {{-1000, false}, {-999, false}, {-1, false},  {0, true},     {999, true},   {1000, true},
               {1999, true},   {2000, true},  {8191, true}, {8192, false}, {65535, false}};
  LogCapture log;
  for (const Case& c : cases) {
    const int r = Voice_Call(c.n, 100);
    EXPECT_EQ(r <= 62, c.plays) << c.n << " -> " << r;
    if (!c.plays) {
      EXPECT_EQ(r, 81) << c.n;
    }
    Voice_Stop(r, 0);
    Snd_Exec();
  }
  EXPECT_EQ(log.starting("sound: sound number ").size(), 5u);
  Voice_Call(8192, 100);
  EXPECT_EQ(log.starting("sound: sound number ").size(), 5u);  // once per number

  // Calls off.
  DF_SND_CallOff(1);
  EXPECT_EQ(Voice_Call(10, 100), 81);
  EXPECT_EQ(Voice_CallLoop(10, 100), 81);
  DF_SND_CallOff(0);

  // Ten counted calls, the eleventh accepted, then refused until the frame's update; looping and
  // traced calls are not counted but refused as well.
  Snd_Exec();
  for (int i = 0; i < 11; ++i) EXPECT_EQ(Voice_Call(10, 100), i) << i;
  EXPECT_EQ(Voice_Call(10, 100), 81);
  float* here = position({0, 0, 5});
  EXPECT_EQ(Voice_CallTraceLoc(10, 100, here, 100), 81);
  EXPECT_EQ(Voice_CallLoop(10, 100), 81);
  Snd_Exec();
  EXPECT_EQ(Voice_CallLoop(10, 100), 11);
  EXPECT_EQ(Voice_CallTraceLoc(10, 100, here, 100), 12);
  EXPECT_EQ(OneFrameVoiceCallNum, 0);
  EXPECT_EQ(Voice_Call(10, 100), 13);
  EXPECT_EQ(OneFrameVoiceCallNum, 1);

  // A point voice out of range: 84, no slot taken.
  float* far = position({0, 0, 500});
  EXPECT_EQ(Voice_CallPoint(10, 100, far, 100), 84);
  EXPECT_EQ(g_erv[14].active, 0);
  EXPECT_EQ(Voice_Call(10, 100), 14);

  // No free slot among the 56 a plain call may take.
  Snd_Exec();
  for (int s = 0; s < 56; ++s) g_erv[s].active = 1;
  EXPECT_EQ(Voice_CallLoop(10, 100), 81);
}

TEST_F(SndLayer, SePacketsOfPlainPointAndTracedVoices) {
  start();
  world_.cam[0][2] = -10;  // the listener 10 units behind the origin, facing +z
  const auto on = [](const std::vector<Msg>& m) {
    for (const Msg& x : m)
      if (x.cmd.size() == 24 && x.cmd[0] == 0xC0) return x;
    return Msg{-1, {}};
  };
  // Plain: bank and port of the common sounds, program, note from the parameter, volume, centre.
  const Msg plain = on(written([] { EXPECT_EQ(Voice_Call(10, 62 << 16 | 100), 0); }));
  EXPECT_EQ(plain.port, SND_PORT_SECOM);
  EXPECT_EQ(plain.cmd[1], 4);    // program
  EXPECT_EQ(plain.cmd[5], 63);   // pan
  EXPECT_EQ(plain.cmd[15], 100);  // volume
  EXPECT_EQ(plain.cmd[20], 62);   // note
  EXPECT_EQ(plain.cmd[21], 0);    // SE id = slot
  EXPECT_EQ(plain.cmd[10], 0);    // pitch bend 0
  EXPECT_EQ(plain.cmd[11], 0x40);
  EXPECT_EQ(g_erv[0].bank, 0);

  // Point, straight ahead at 10 units in range 100: panned as at 64 degrees, full volume.
  float* ahead = position({0, 0, 0});
  const Msg point = on(written([&] { EXPECT_EQ(Voice_CallPoint(1010, 80, ahead, 100), 1); }));
  EXPECT_EQ(point.port, SND_PORT_MAPSE);
  EXPECT_EQ(point.cmd[1], 2);
  EXPECT_EQ(point.cmd[5], 81);
  EXPECT_EQ(point.cmd[15], 80);
  EXPECT_EQ(point.cmd[20], 60);
  // No Doppler on a voice's first frame, wherever the slot's last voice was.
  EXPECT_EQ(point.cmd[10], 0);
  EXPECT_EQ(point.cmd[11], 0x40);
  EXPECT_EQ(g_erv[1].kind, SE_KIND_PLAIN);  // not updated again

  // Traced: the stage table's program on the map bank, then followed each frame.
  float* moving = position({0, 0, 0});
  const Msg traced = on(written([&] { EXPECT_EQ(Voice_CallTraceLoc(3000, 120, moving, 100), 2); }));
  EXPECT_EQ(traced.port, SND_PORT_MAPSE);
  EXPECT_EQ(traced.cmd[1], 7);
  EXPECT_EQ(traced.cmd[15], 120);
  moving[2] = 40;  // 50 units away: 120 - 120 * 40 / 90 = 67
  const std::vector<Msg> m = written([] { DF_SND2_VoiceManagementProc(); });
  EXPECT_EQ(fd(m, 0), std::vector<int>{67});
  EXPECT_EQ(fd(m, 1), std::vector<int>{81});
  ASSERT_EQ(fd(m, 2).size(), 1u);
  // Doppler of a source moving 40 units away in one frame: the most it bends down.
  const Msg bend = [&] {
    for (const Msg& x : m)
      if (x.cmd.size() == 7 && x.cmd[1] == 2) return x;
    return Msg{};
  }();
  EXPECT_EQ(bend.cmd[5] | ((bend.cmd[6] ^ 0x40) << 7), (-8191) & 0x3FFF);

  // The SE-off flag silences traced voices: a key off, the slot kept.
  world_.se_off = 1;
  const std::vector<Msg> off = written([] { DF_SND2_VoiceManagementProc(); });
  EXPECT_EQ(fd(off, 0x10).size(), 1u);
  EXPECT_EQ(g_erv[2].active, 1);
  EXPECT_EQ(g_erv[2].started, 0);
  EXPECT_EQ(DF_SND2_VolumeFilter_SE(100), 0);
  world_.se_off = 0;
  DF_SND_SetSEVolume(64);
  EXPECT_EQ(DF_SND2_VolumeFilter_SE(100), 50);
}

// A script's traced voice follows the slot's own copy of the position it was given.
TEST_F(SndLayer, ScriptVoiceFollowsItsOwnPosition) {
  start();
  world_.cam[0][2] = -10;
  struct Case {
    int note, sent;
  } cases[] = {{0, 60}, {62, 62}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const std::vector<Msg> m = written([&] { EXPECT_EQ(Voice_CallTraceScript(3000, 120, c.note, 0, 0, 0, 100), 0); });
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].cmd[15], 120);
    EXPECT_EQ(m[0].cmd[20], c.sent);
    SeVoiceSt& v = g_erv[0];
    EXPECT_EQ(v.source.get(), v.pos);
    EXPECT_EQ(v.life, SE_LIFE_LOOP);
    v.pos[2] = 40;  // 50 units away: 120 - 120 * 40 / 90 = 67
    EXPECT_EQ(fd(written([] { DF_SND2_VoiceManagementProc(); }), 0), std::vector<int>{67});
    Voice_Stop(0, 0);
  }
}

TEST_F(SndLayer, TracedVoicesOfTheArenaMapAndTheSoundThatPrintsItsSlot) {
  start();
  tqfx::Console console;
  float* at = position({0, 0, 5});
  s_smartSs[8192 + 3160] = 0;
  world_.stage[3160] = 1;
  EXPECT_EQ(Voice_CallTraceLoc(3160, 100, at, 100), 0);
  EXPECT_EQ(console.take(), "this 0\n");
  DF_SND_ChangeVCMode(1);
  tqsdsynthSeFlush();
  EXPECT_TRUE(written([] { DF_SND2_VoiceManagementProcAmap(); }).empty());  // nothing is sent for them
  EXPECT_EQ(g_erv[0].volume, 0);
  EXPECT_EQ(g_erv[0].pan, int16_t(0xFF00));
  // Plain voices there end after 25 frames.
  EXPECT_EQ(Voice_Call(10, 100), 1);
  for (int f = 0; f < 25; ++f) DF_SND2_VoiceManagementProcAmap();
  EXPECT_EQ(g_erv[1].active, 1);
  DF_SND2_VoiceManagementProcAmap();
  EXPECT_EQ(g_erv[1].active, 0);
}

TEST_F(SndLayer, VoiceLifeAndRelease) {
  start();
  // A plain voice ends after 41 frames, without a key off; life class 2 after 661.
  ASSERT_EQ(Voice_Call(10, 100), 0);
  g_erv[0].life = SE_LIFE_SHORT;
  ASSERT_EQ(Voice_CallLoop(10, 100), 1);
  g_erv[1].life = SE_LIFE_LONG;
  for (int f = 0; f < 41; ++f) EXPECT_TRUE(written([] { DF_SND2_VoiceManagementProc(); }).empty());
  EXPECT_EQ(g_erv[0].active, 1);
  EXPECT_TRUE(written([] { DF_SND2_VoiceManagementProc(); }).empty());
  EXPECT_EQ(g_erv[0].active, 0);
  for (int f = 42; f < 661; ++f) DF_SND2_VoiceManagementProc();
  EXPECT_EQ(g_erv[1].active, 1);
  DF_SND2_VoiceManagementProc();
  EXPECT_EQ(g_erv[1].active, 0);

  // A release from volume 10: 6, 2, 0 and the key off.
  ASSERT_EQ(Voice_CallLoop(10, 10), 0);
  Voice_Stop(0, 1);
  std::vector<Msg> all;
  for (int f = 0; f < 4; ++f) {
    const std::vector<Msg> m = written([] { DF_SND2_VoiceManagementProc(); });
    all.insert(all.end(), m.begin(), m.end());
  }
  EXPECT_EQ(fd(all, 0), (std::vector<int>{6, 2, 0}));
  EXPECT_EQ(fd(all, 0x10).size(), 1u);
  EXPECT_EQ(g_erv[0].active, 0);
  // A stop without release keys off at once.
  ASSERT_EQ(Voice_CallLoop(10, 10), 0);
  EXPECT_EQ(fd(written([] { Voice_Stop(0, 0); }), 0x10).size(), 1u);
  EXPECT_EQ(g_erv[0].active, 0);
}

TEST_F(SndLayer, SlotControlsAndStoppingEverything) {
  start();
  ASSERT_EQ(Voice_CallLoop(10, 90), 0);
  ASSERT_EQ(Voice_CallLoop(10, 90), 1);
  Voice_SetLoopVoiceParamVm(0, -1, 0);
  EXPECT_EQ(g_erv[0].base_volume, 90);
  Voice_SetLoopVoiceParamVm(0, 50, 30);
  EXPECT_EQ(g_erv[0].base_volume, 50);
  EXPECT_EQ(g_erv[0].range, 30);
  Voice_SetLoopVoiceParamVmt(0, 70 << 16 | 20, -1);
  EXPECT_EQ(g_erv[0].base_volume, 20);
  EXPECT_EQ(g_erv[0].note, 70);
  EXPECT_EQ(g_erv[0].range, 30);
  Voice_SetLoopVoiceParamVmt(0, 20, 0);
  EXPECT_EQ(g_erv[0].note, 60);
  DF_SettingPitchBend(0, 100);
  DF_SettingPitchBend(5, 100);  // not active: nothing
  DF_SettingPitchBend(63, 100);  // the assembly record is no voice
  EXPECT_EQ(g_erv[0].bend, 100);
  EXPECT_EQ(g_erv[5].bend, 0);
  EXPECT_EQ(g_erv[63].bend, 0);
  // Stopping everything: a slot marked in bit 7 is only cleared, the others are keyed off.
  g_erv[1].active = 0x81;
  const std::vector<Msg> m = written([] { DF_SND2_AllVoiceQueryOff(); });
  EXPECT_EQ(fd(m, 0x10).size(), 1u);
  EXPECT_EQ(g_erv[0].active | g_erv[1].active, 0);
  EXPECT_EQ(world_.mpvcs_stops, 1);
}

TEST_F(SndLayer, SplitScreenPanAndVolume) {
  start();
  world_.views = 2;
  world_.cam[0][0] = world_.cam[1][0] = 3;
  float* source = position({3, 0, 0});
  DF_SND_SetMode(1);
  const std::vector<Msg> m = written([&] { EXPECT_EQ(Voice_CallPoint(10, 100, source, 50), 0); });
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].cmd[5], 64);    // both cameras at the source
  EXPECT_EQ(m[0].cmd[15], 127);  // 100 + 100, at most 127
  // One camera missing: only the other hears it, panned fully to its side.
  world_.cam_id[1] = -1;
  world_.cam[0][0] = 13;
  const std::vector<Msg> one = written([&] { EXPECT_EQ(Voice_CallPoint(10, 100, source, 50), 1); });
  EXPECT_EQ(one[0].cmd[15], 80);             // (50 - 10) × 100 / 50
  EXPECT_EQ(one[0].cmd[5], 0);               // 10 × 128 / (10 + 100000)
}

TEST_F(SndLayer, MuteRestoresTheVolumesAsMuted) {
  start();
  ASSERT_EQ(Voice_CallLoop(10, 90), 0);
  ASSERT_EQ(Voice_CallLoop(10, 40), 1);
  EXPECT_EQ(fd(written([] { DF_SND_Mute(1); }), 0), std::vector<int>{});  // flushed at once
  std::vector<uint32_t> cmds = synth_commands();
  EXPECT_EQ(cmds.back(), 0x10800u);
  g_erv[0].volume = 5;  // changed while muted
  // Watch the packet before the flush sends it.
  tqfx::calls().clear();
  std::vector<Msg> seen;
  tqfx::respond(4, 0x10800, [&](const tqfx::Call&) {
    const uint8_t* area = static_cast<const uint8_t*>(iopk::Ptr(area_));
    uint32_t n;
    std::memcpy(&n, area, 4);
    for (uint32_t at = 4; at < 4 + n; at += 3 + area[at + 2])
      seen.push_back({area[at + 1], Bytes(area + at + 3, area + at + 3 + area[at + 2])});
    return tqfx::words({0});
  });
  DF_SND_Mute(0);
  EXPECT_EQ(fd(seen, 0), (std::vector<int>{90, 40}));
  seen.clear();
  DF_SND_Mute(1);
  EXPECT_EQ(fd(seen, 0), (std::vector<int>{0, 0}));
}

// ---- the stage bank merge into the synthesizer ----

TEST_F(SndLayer, MergedStageBankLoads) {
  start();
  Bytes f1 = sndbank::map_file({3, 7}, 0x10), f2 = sndbank::map_file({5}, 0x80);
  std::vector<uint8_t> hd(kMixHdMax), bd(kMixBdMax);
  int32_t hd_size = 0, bd_size = 0;
  std::vector<int16_t> table(8192, -1);
  ASSERT_EQ(MixHdBd_Mix(hd.data(), &hd_size, bd.data(), &bd_size, table.data(), f1.data(), f2.data()), 0);
  hd.resize(hd_size);
  bd.resize(bd_size);
  tqfx::Low h(hd), b(bd);
  DF_SND_Remove_SECOM();
  tqfx::Console console;
  DF_SND_Setting_MAPSE(h.p, hd_size, b.p, bd_size);
  EXPECT_GE(Sm->map_se_bank, 0);
  EXPECT_EQ(console.take().find("can't"), std::string::npos);
  EXPECT_EQ(Sm->bank_port[Sm->map_se_bank], SND_PORT_MAPSE);
}

}  // namespace
