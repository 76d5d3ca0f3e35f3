// Sound device library: the register map onto the SPU2 mixer, the hook order of a register access,
// parameter ids, switches, addresses, core attributes and note/pitch conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/iop/sd.h"
#include "runtime/spu2/snd_mixer.h"
#include "tests/support/sd_rig.h"

namespace {

struct Calls {
  std::vector<std::string> log;
  int syncs = 0;
};
Calls g_calls;
SndMixer* g_m = nullptr;

void on_sync(void*) {
  ++g_calls.syncs;
  g_calls.log.push_back("sync pitch=" + std::to_string(snd_mixer_voice_get(g_m, 0, 1, SND_V_PITCH)));
}
void on_pre(void*, uint32_t reg, uint16_t value) {
  g_calls.log.push_back("pre " + std::to_string(reg) + "=" + std::to_string(value));
}
void on_trace(void*, int kind, uint32_t reg, uint16_t value) {
  g_calls.log.push_back(std::string(1, static_cast<char>(kind)) + " " + std::to_string(reg) + "=" +
                        std::to_string(value));
}

class SdReg : public ::testing::Test {
 protected:
  void SetUp() override {
    sdrig::wire();
    g_m = sdrig::rig().mixer;
    g_calls = Calls{};
  }
  void TearDown() override { sdrig::unwire(); }
  // Counting and logging hooks on every slot.
  void hook_all() {
    sdrig::rig().hw.sync = on_sync;
    sdrig::rig().hw.pre_write = on_pre;
    sdrig::rig().hw.trace = on_trace;
    sdrig::reattach();
  }
};

TEST_F(SdReg, WriteAndReadRunTheirHooksInOrder) {
  hook_all();
  // 0x0814 & 0x7FE = 0x14: voice 1's pitch. The sync sees the value before the write.
  sd::RegWrite(0x0815, 0x1234);
  EXPECT_EQ(sd::RegRead(0x14), 0x1234);
  const std::vector<std::string> want = {"sync pitch=0", "pre 20=4660", "W 2069=4660", "sync pitch=4660",
                                         "R 20=4660"};
  EXPECT_EQ(g_calls.log, want);
}

TEST_F(SdReg, RefusedIdsCallNoHook) {
  hook_all();
  for (uint32_t id : {0x2900u, 0x2901u, 0xFFFFu, 0x12345u}) {
    sd::SetParam(id, 1);
    EXPECT_EQ(sd::GetParam(id), 0);
    sd::SetSwitch(id, 0xFFFFFF);
    EXPECT_EQ(sd::GetSwitch(id), 0u);
    sd::SetAddr(id, 0x1000);
    EXPECT_EQ(sd::GetAddr(id), 0u);
  }
  EXPECT_TRUE(g_calls.log.empty());
  sd::SetParam(0x28FF, 0);  // the last id still counts
  EXPECT_FALSE(g_calls.log.empty());
}

// What reading a register back gives after writing v to it, by the map; -1 for registers whose
// write has a side effect that a plain read-back cannot show (the data port).
int expected_readback(uint32_t r, uint16_t v) {
  if (r >= 0x7B0) return v;
  if (r >= 0x760) {
    const uint32_t o = r - (r >= 0x788 ? 0x788 : 0x760);
    return o >= 0x10 && o < 0x14 ? 0 : v;  // current master volumes are read-only (0 here)
  }
  const uint32_t o = r & 0x3FF;
  if (o < 0x180) return (o & 0xF) >= 0xC ? 0 : v;  // current outputs are read-only
  const bool address_pair = (o >= 0x19C && o < 0x1A0) || o == 0x1A8 || o == 0x1AA ||
                            (o >= 0x1C0 && o < 0x2E0) || (o >= 0x2E0 && o < 0x33C);
  if (address_pair) {
    const bool high = o >= 0x1C0 && o < 0x2E0 ? ((o - 0x1C0) % 4) == 0 : (o & 2) == 0;
    return high ? (v & 0xF) : v;
  }
  if (o < 0x198 || (o >= 0x1A0 && o < 0x1A8)) return (o & 2) ? (v & 0xFF) : v;  // mask halves
  switch (o) {
    case 0x198:
    case 0x19A:
    case 0x1AE:
    case 0x1B0: return v;
    case 0x1AC: return -1;
    case 0x33C: return v & 0xF;
    case 0x340:
    case 0x342: return 0;  // a write clears end flags
    case 0x344: return 0x80;  // status, read-only
    default: return 0;
  }
}

TEST_F(SdReg, EveryRegisterReadsBackAsTheMapSays) {
  int checked = 0;
  for (uint32_t r = 0; r < 0x800; r += 2) {
    const auto v = static_cast<uint16_t>(0x8000 | (r * 7 + 0x5A5) % 0x7FFF);
    const int want = expected_readback(r, v);
    if (want < 0) continue;
    sd::RegWrite(r, v);
    EXPECT_EQ(sd::RegRead(r), want) << std::hex << "register 0x" << r << " value 0x" << v;
    ++checked;
  }
  EXPECT_EQ(checked, 1022);  // all but the two data ports
}

// Writes land in the mixer state they name.
TEST_F(SdReg, WritesReachTheMixer) {
  struct Case {
    uint32_t reg;
    uint16_t value;
    uint32_t (*get)();
    uint32_t want;
  };
  const Case cases[] = {
      {0x404 + 5 * 16, 0x0800, [] { return uint32_t{snd_mixer_voice_get(g_m, 1, 5, SND_V_PITCH)}; }, 0x800},
      {0x1C0 + 7 * 12 + 2, 0x4560, [] { return snd_mixer_voice_addr_get(g_m, 0, 7, SND_VA_START); }, 0x4560},
      {0x5C0 + 23 * 12 + 8, 0x3, [] { return snd_mixer_voice_addr_get(g_m, 1, 23, SND_VA_NEXT); }, 0x30000},
      {0x2E4, 0x2, [] { return snd_mixer_core_addr_get(g_m, 0, SND_CA_OFS4); }, 0x20000},
      {0x73A, 0x1111, [] { return snd_mixer_core_addr_get(g_m, 1, 25); }, 0x1111},
      {0x788, 0x3FFF, [] { return uint32_t{snd_mixer_core_get(g_m, 1, SND_C_MVOLL)}; }, 0x3FFF},
      {0x79E, 0x4321, [] { return uint32_t{snd_mixer_core_get(g_m, 1, SND_C_COEF8 + 1)}; }, 0x4321},
      {0x786, 0x7000, [] { return uint32_t{snd_mixer_core_get(g_m, 0, SND_C_COEF8 + 9)}; }, 0x7000},
      {0x596, 0x1FF, [] { return snd_mixer_core_mask_get(g_m, 1, SND_M_VMIXER); }, 0xFF0000},
      {0x33C, 0xA, [] { return snd_mixer_core_addr_get(g_m, 0, SND_CA_EEA); }, 0xAFFFF},
      {0x7C2, 0x000C, [] { return uint32_t{snd_mixer_irqinfo(g_m)}; }, 0xC},
  };
  for (const Case& c : cases) {
    sd::RegWrite(c.reg, c.value);
    EXPECT_EQ(c.get(), c.want) << std::hex << "register 0x" << c.reg;
  }
}

TEST_F(SdReg, HighKeyOnIsMaskedToVoices16To23) {
  for (int core = 0; core < 2; ++core) {
    sd::RegWrite(0x1A2 + 0x400 * core, 0x1FF);
    EXPECT_EQ(sd::RegRead(0x1A2 + 0x400 * core), 0xFF);
    for (int v = 0; v < 24; ++v)
      EXPECT_EQ(snd_mixer_voice_phase(g_m, core, v) != SND_PH_OFF, v >= 16) << "core " << core << " voice " << v;
    sd::RegWrite(0x1A6 + 0x400 * core, 0x1FF);
    EXPECT_EQ(sd::RegRead(0x1A6 + 0x400 * core), 0xFF);
    EXPECT_EQ(snd_mixer_voice_phase(g_m, core, 16), SND_PH_RELEASE);
  }
}

TEST_F(SdReg, AddressHalvesMerge) {
  snd_mixer_core_addr_set(g_m, 0, SND_CA_IRQ, 0x7ABCD);
  sd::RegWrite(0x19E, 0x1234);
  EXPECT_EQ(snd_mixer_core_addr_get(g_m, 0, SND_CA_IRQ), 0x71234u);
  sd::RegWrite(0x19C, 0xA5);
  EXPECT_EQ(snd_mixer_core_addr_get(g_m, 0, SND_CA_IRQ), 0x51234u);
  EXPECT_EQ(sd::RegRead(0x19C), 5);
  EXPECT_EQ(sd::RegRead(0x19E), 0x1234);
}

TEST_F(SdReg, EndFlagsAreClearedByWritingThem) {
  // Voice 17 keyed on a block that ends at once sets its end flag.
  const uint16_t block[8] = {0x0100, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) snd_mixer_ram(g_m)[0x3000 + i] = static_cast<int16_t>(block[i]);
  snd_mixer_voice_addr_set(g_m, 0, 17, SND_VA_START, 0x3000);
  snd_mixer_voice_set(g_m, 0, 17, SND_V_PITCH, 0x4000);
  snd_mixer_key_on(g_m, 0, 1u << 17);
  snd_mixer_mix(g_m, nullptr, 8);
  EXPECT_EQ(sd::RegRead(0x342), 0x2);
  EXPECT_EQ(sd::GetSwitch(0x1700), 1u << 17);
  sd::RegWrite(0x342, 0x1);
  EXPECT_EQ(sd::RegRead(0x342), 0x2);
  sd::RegWrite(0x342, 0x2);
  EXPECT_EQ(sd::RegRead(0x342), 0);
}

TEST_F(SdReg, ParameterIdsNameTheirRegisters) {
  struct Case {
    uint32_t id;
    uint32_t reg;
  };
  const Case cases[] = {
      {0x0203, 0x414},  // pitch, voice 1, core 1
      {0x002E, 0x170},  // volume left, voice 23
      {0x0801, 0x598},  // mix switches, core 1
      {0x0981, 0x788},  // master volume left, core 1 (bit 7: the volume block)
      {0x1280, 0x772},  // current master volume right, core 0
      {0x1E01, 0x5A8},  // transfer address high
      {0x2501, 0x5AC},  // data port
      {0x2800, 0x344},  // status
  };
  for (const Case& c : cases) {
    g_calls = Calls{};
    sdrig::rig().hw.trace = on_trace;
    sdrig::reattach();
    sd::GetParam(c.id);
    ASSERT_EQ(g_calls.log.size(), 1u);
    EXPECT_EQ(g_calls.log[0].rfind("R " + std::to_string(c.reg) + "=", 0), 0u) << std::hex << "id 0x" << c.id;
  }
  sd::SetParam(0x0203, 0x2345);
  EXPECT_EQ(snd_mixer_voice_get(g_m, 1, 1, SND_V_PITCH), 0x2345);
}

TEST_F(SdReg, SwitchesAre24BitMasks) {
  sd::SetSwitch(0x1401, 0x00ABCDEF);  // noise, core 1
  EXPECT_EQ(snd_mixer_core_mask_get(g_m, 1, SND_M_NON), 0xABCDEFu);
  EXPECT_EQ(sd::GetSwitch(0x1401), 0xABCDEFu);
  sd::SetSwitch(0x1800, 0xFF123456);  // dry left, core 0: bits above 23 dropped
  EXPECT_EQ(snd_mixer_core_mask_get(g_m, 0, SND_M_VMIXL), 0x123456u);
  EXPECT_EQ(sd::GetSwitch(0x1800), 0x123456u);
}

TEST_F(SdReg, AddressesAreByteAddresses) {
  const uint32_t ssa_v3 = 0x2000 | 3 << 1;
  sd::SetAddr(ssa_v3, 0x12345);
  EXPECT_EQ(snd_mixer_voice_addr_get(g_m, 0, 3, SND_VA_START), 0x91A0u);
  EXPECT_EQ(sd::GetAddr(ssa_v3), 0x12340u);
  sd::SetAddr(0x1F01, 0x1FFFFE);  // IRQ address of core 1
  EXPECT_EQ(snd_mixer_core_addr_get(g_m, 1, SND_CA_IRQ), 0xFFFF8u);
  sd::SetAddr(0x1D00, 0x1DFFFF);  // effect end: high register only
  EXPECT_EQ(snd_mixer_core_addr_get(g_m, 0, SND_CA_EEA), 0xEFFFFu);
  EXPECT_EQ(sd::GetAddr(0x1D00), 0x1DFFFFu);
  // Loop and next addresses read both registers twice.
  snd_mixer_voice_addr_set(g_m, 1, 2, SND_VA_NEXT, 0x23456);
  hook_all();
  EXPECT_EQ(sd::GetAddr(0x2200 | 2 << 1 | 1), 0x468ACu);
  EXPECT_EQ(g_calls.syncs, 4);
}

TEST_F(SdReg, CoreAttributes) {
  sd::SetCoreAttr(9, 0x7F);  // noise clock, core 1
  EXPECT_EQ(snd_mixer_core_get(g_m, 1, SND_C_ATTR), 0x3F00);
  EXPECT_EQ(sd::GetCoreAttr(9), 0x3Fu);
  sd::SetCoreAttr(3, 3);  // effect enable: bit 0 of the value
  sd::SetCoreAttr(5, 1);
  sd::SetCoreAttr(7, 1);
  EXPECT_EQ(snd_mixer_core_get(g_m, 1, SND_C_ATTR), 0x3F00 | 0x80 | 0x40 | 0x4000);
  EXPECT_EQ(sd::GetCoreAttr(3), 1u);
  EXPECT_EQ(sd::GetCoreAttr(2), 0u);
  sd::SetCoreAttr(5, 0);
  EXPECT_EQ(sd::GetCoreAttr(5), 0u);
  sd::SetCoreAttr(12, 1);  // bit 0 only, reads 0
  EXPECT_EQ(snd_mixer_core_get(g_m, 0, SND_C_ATTR), 1);
  EXPECT_EQ(sd::GetCoreAttr(12), 0u);
  // S/PDIF output mode: remembered; other modes refused.
  for (uint32_t mode : {0x0u, 0x1u, 0x482u, 0x883u}) {
    EXPECT_EQ(sd::SetCoreAttr(10, mode), 0);
    EXPECT_EQ(sd::GetCoreAttr(10), mode);
    EXPECT_EQ(sd::GetCoreAttr(11), mode);
  }
  EXPECT_EQ(sd::SetCoreAttr(10, 4), sd::kErrArg);
  EXPECT_EQ(sd::GetCoreAttr(10), 0x883u);
}

TEST(SdPitch, NoteToPitch) {
  struct Case {
    uint16_t note;
    int16_t fine;
    uint16_t pitch;
  };
  const Case cases[] = {
      {60, 0, 0x1000}, {72, 0, 0x2000}, {48, 0, 0x800},  {36, 0, 0x400},   {24, 0, 0x200},
      {61, 0, 0x10F4}, {59, 0, 0xF1A},  {60, -1, 0xFFE}, {60, 64, 0x1078}, {60, 300, 0x1252},
      {84, 0, 0x4000},
      {60, -200, 0},  // the fine index falls outside the table
  };
  for (const Case& c : cases)
    EXPECT_EQ(sd::Note2Pitch(60, 0, c.note, c.fine), c.pitch) << "note " << c.note << " fine " << c.fine;
  EXPECT_EQ(sd::Note2Pitch(48, 0, 48, 0), 0x1000);
}

TEST(SdPitch, PitchToNoteRoundTrips) {
  for (uint16_t note = 36; note <= 83; ++note)
    EXPECT_EQ(sd::Pitch2Note(60, 0, sd::Note2Pitch(60, 0, note, 0)), note << 8) << "note " << note;
  for (int16_t fine : {16, 32, 64, 100})
    EXPECT_EQ(sd::Pitch2Note(60, 0, sd::Note2Pitch(60, 0, 60, fine)), 60 << 8 | fine);
  EXPECT_EQ(sd::Pitch2Note(60, 0, 0xFFFF), sd::Pitch2Note(60, 0, 0x3FFF));
  EXPECT_EQ(sd::Pitch2Note(60, 0, 0), 0xAC00);
}

}  // namespace
