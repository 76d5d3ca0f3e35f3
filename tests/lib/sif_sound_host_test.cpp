// The SIF and sound-remote entry points on the real sound host: modules loaded from a synthetic
// disc, the tqsd base commands and the remote server reaching the mixer, and the vertical-blank
// step moving IOP time once the host is ready.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/sdk/sif.h"
#include "runtime/disc/disc.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sd.h"
#include "runtime/iop/sndhost.h"
#include "runtime/kernel/vsync.h"
#include "runtime/spu2/snd_mixer.h"
#include "tests/support/iso_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/sd_rig.h"
#include "tests/support/sound_host_fixture.h"
#include "tests/support/tempdir.h"

namespace {

namespace fx = soundhost_fixture;

// Every core and voice value the mixer keeps, for comparing two mixers.
std::vector<uint32_t> mixer_state(const SndMixer* m) {
  std::vector<uint32_t> s;
  for (int core = 0; core < 2; ++core) {
    for (int k = 0; k <= SND_C_ADMA; ++k) s.push_back(snd_mixer_core_get(m, core, k));
    for (int k = 0; k < 26; ++k) s.push_back(snd_mixer_core_addr_get(m, core, k));
    for (int k = 0; k <= SND_M_VMIXER; ++k) s.push_back(snd_mixer_core_mask_get(m, core, k));
    for (int v = 0; v < 24; ++v) {
      for (int k = 0; k <= SND_V_ADSR2; ++k) s.push_back(snd_mixer_voice_get(m, core, v, k));
      for (int k = 0; k <= SND_VA_LOOP; ++k) s.push_back(snd_mixer_voice_addr_get(m, core, v, k));
    }
  }
  return s;
}

class SifSoundHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host's own mixer lives as long as the process: start from a clean one, sound memory
    // included, not from the bank an earlier sound test left behind the silent block.
    sndhost::Init(sndhost::Config{});
    snd_mixer_reset(sndhost::Mixer());
    std::memset(snd_mixer_ram(sndhost::Mixer()), 0, 2u << 20);
    sndhost::Quit();
    sif_reset(nullptr);
    IsoWriter iso;
    iso.add_file("IOP/LIBSD.IRX;1", fx::irx("Sound_Device_Library", 22912));
    iso.add_file("IOP/TQSD.IRX;1", fx::irx("tqsd", 3424));
    iso.add_file("IOP/SDR.IRX;1", fx::irx("sdr_driver", 6680));
    iso.add_file("IOP/NONAME.IRX;1", fx::irx("", 6680));
    iso.add_file("IOP/JUNK.IRX;1", "irx module 4");
    std::string big = fx::irx("tqsd", 3424);
    big.resize(iopk::kRamSize + 1);
    iso.add_file("IOP/BIG.IRX;1", big);
    ASSERT_TRUE(iso.write(dir_.file("sound.iso")));
    ASSERT_EQ(disc_open(dir_.file("sound.iso").c_str()), 0);
  }
  void TearDown() override {
    disc_close();
    sp_vsync_reset();
    sif_reset(nullptr);
    fx::stop();
  }
  static int load(const char* path) {
    int result = -1;
    return sceSifLoadStartModule(path, 0, nullptr, &result);
  }
  TempDir dir_;
};

TEST_F(SifSoundHost, ModulesFromTheDiscServeTheSoundLibraryAndTheRemote) {
  LogCapture log;
  EXPECT_EQ(load("cdrom0:\\IOP\\LIBSD.IRX;1"), 1);
  EXPECT_EQ(sndhost::Ready(), 1);
  EXPECT_EQ(load("cdrom0:\\IOP\\TQSD.IRX;1"), 2);
  EXPECT_EQ(load("cdrom0:\\IOP\\SDR.IRX;1"), 3);
  EXPECT_EQ(load("cdrom0:\\IOP\\NONAME.IRX;1"), 4);
  // Files that are no modules: the boot goes on with an id of the SIF layer's.
  EXPECT_GE(load("cdrom0:\\IOP\\BIG.IRX;1"), 1000);
  EXPECT_GE(load("cdrom0:\\IOP\\JUNK.IRX;1"), 1000);
  EXPECT_GE(load("cdrom0:\\IOP\\NONE.IRX;1"), 1000);
  EXPECT_EQ(log.starting("sndhost:"), (std::vector<std::string>{"sndhost: cdrom0:\\IOP\\BIG.IRX;1: not an IRX",
                                                                "sndhost: cdrom0:\\IOP\\JUNK.IRX;1: not an IRX",
                                                                "sndhost: module cdrom0:\\IOP\\NONE.IRX;1 not found"}));

  alignas(16) uint32_t client[16] = {};
  ASSERT_EQ(sceSifBindRpc(client, 0x101A, 0), 0);
  EXPECT_TRUE(log.starting("sif: bind").empty());
  alignas(16) uint32_t send[4] = {}, recv[4] = {0xFFFFFFFF};
  EXPECT_EQ(sceSifCallRpc(client, 0x10000, 0, send, 16, recv, 16, nullptr, nullptr), 0);
  EXPECT_EQ(recv[0], 0u);
  SndMixer* m = sndhost::Mixer();
  for (int core = 0; core < 2; ++core) {
    EXPECT_EQ(snd_mixer_core_get(m, core, SND_C_MVOLL), 0x3FFF);
    EXPECT_EQ(snd_mixer_core_get(m, core, SND_C_MVOLR), 0x3FFF);
  }

  EXPECT_EQ(sceSdRemoteInit(), 0);
  EXPECT_EQ(sceSdRemote(1, 0x8000, 0), 0);
  const std::vector<uint32_t> remote = mixer_state(m);
  // The same initialisation straight on the library.
  sdrig::wire();
  ASSERT_TRUE(sdrig::run_thread([] { sd::Init(0); }));
  EXPECT_EQ(remote, mixer_state(sdrig::rig().mixer));
  sdrig::unwire();
}

TEST_F(SifSoundHost, AModuleThatDidNotRunIsAMissingServer) {
  LogCapture log;
  alignas(16) uint32_t client[16] = {};
  ASSERT_EQ(sceSifBindRpc(client, 0x101A, 0), 0);
  EXPECT_NE(client[SIF_CLIENT_SERVER_WORD], 0u);
  alignas(16) uint32_t send[4] = {}, recv[4] = {0xFFFFFFFF, 1, 2, 3};
  sceSifCallRpc(client, 0x10000, 0, send, 16, recv, 16, nullptr, nullptr);
  EXPECT_EQ(recv[0] | recv[1] | recv[2] | recv[3], 0u);
  EXPECT_EQ(log.starting("sif:"), (std::vector<std::string>{"sif: bind to unknown server 0000101a",
                                                            "sif: call to unknown server 0000101a fno 10000 (ssize 10 rsize 10)"}));
}

uint64_t g_ee_now = 0;

TEST_F(SifSoundHost, TheVerticalBlankStepMovesIopTimeOnceTheHostIsReady) {
  VsyncDeps deps = sp_vsync_default_deps();
  deps.advance_to = [](uint64_t target, int, void (*)(int)) {
    g_ee_now = target;
    return 0;
  };
  deps.now = [] { return g_ee_now; };
  sp_vsync_reset();
  sp_vsync_set_deps(&deps);
  iopk::Reset();
  idle_hook(nullptr);
  EXPECT_EQ(iopk::Now(), 0u);  // not ready: nothing moves
  sceSifInitRpc();
  ASSERT_EQ(sndhost::Ready(), 1);
  idle_hook(nullptr);
  EXPECT_EQ(iopk::Now(), g_ee_now / 8);
  EXPECT_GT(iopk::Now(), 0u);
  idle_hook(nullptr);
  EXPECT_EQ(iopk::Now(), g_ee_now / 8);
}

}  // namespace
