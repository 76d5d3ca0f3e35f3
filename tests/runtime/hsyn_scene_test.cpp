// Synthesizer notes through the real sound device library and mixer: the pitch and volume the tick
// writes reach the mixer's voice registers.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sd.h"
#include "runtime/spu2/snd_mixer.h"
#include "tests/support/hd_bank_builder.h"
#include "tests/support/sd_rig.h"

namespace {

using namespace hsyn;

class HsynScene : public ::testing::Test {
 protected:
  uint32_t table = 0, env = 0, ch = 0;
  void SetUp() override {
    sdrig::wire();
    iopk::ModuleArgs args{};
    args.base = iopk::AllocSysMemory(0, kBlockSize, 0);
    ASSERT_NE(args.base, 0u);
    ModuleStart(&args);
    table = iopk::AllocSysMemory(0, 64, 0);
    env = iopk::AllocSysMemory(0, 1368, 0);
    Wr32(table, 1);
    Wr32(table + 4, table + 8);
    Wr32(table + 8, 2);
    Wr32(table + 12, table + 16);
    Wr32(table + 20, iopk::AllocSysMemory(0, 64, 0));
    Wr32(table + 28, env);
    ASSERT_EQ(Init(table, 4167), 0);
    hdbank::Bank b;
    b.programs.push_back({{{0, 0, 127}}});
    b.ssets = {{0, 0, 127, {0}}};
    b.samples.resize(1);
    b.samples[0].outputs = 0x13;
    b.vags = {{0, 48000, 1}};
    const hdbank::Image img = hdbank::build(b);
    const uint32_t hd = iopk::AllocSysMemory(0, static_cast<uint32_t>(img.bytes.size()), 0);
    for (size_t i = 0; i < img.bytes.size(); ++i) Wr8(hd + static_cast<uint32_t>(i), img.bytes[i]);
    ASSERT_EQ(Load(table, 0, 0x5000, hd, 0), 0);
    ch = env + kEnvChannels;
    Wr32(ch + 24, ChunkEntry(Rd32(env + kEnvBanks + 4), 0));
    Wr32(ch + 32, env + kEnvBanks);
  }
  void TearDown() override { sdrig::unwire(); }
  int reg(int field) const {
    const int idx = Rd8(W() + w::kLastVoice);
    return snd_mixer_voice_get(sdrig::rig().mixer, 0, idx, field);
  }
};

TEST_F(HsynScene, NoteSetsMixerPitchAndPan) {
  NoteOn(env, ch, 0, 60, 100, 255);
  ATick(table);
  const int p60 = reg(SND_V_PITCH);
  EXPECT_EQ(p60, 0x1000);  // the recorded note at 48 kHz
  // Pan 64 everywhere: balanced.
  EXPECT_GT(reg(SND_V_VOLL), 0);
  EXPECT_EQ(reg(SND_V_VOLL), reg(SND_V_VOLR));
  NoteOff(ch, 60, 255);
  // An octave up: twice the frequency; the far-left channel pan: silent on the right.
  SetChPan(ch, 0);
  NoteOn(env, ch, 0, 72, 100, 255);
  ATick(table);
  EXPECT_EQ(reg(SND_V_PITCH), 2 * p60);
  EXPECT_GT(reg(SND_V_VOLL), 0);
  EXPECT_EQ(reg(SND_V_VOLR), 0);
}

}  // namespace
