// Synthesizer sound-effect voices: set-mode and program-mode note-on, group and voice limits,
// releases and queries by id, ramps, LFO commands and pan segments, run through the tick with the
// register operations recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/iop/iopk.h"
#include "tests/support/hsyn_rig.h"
#include "tests/support/log_capture.h"

namespace {

using namespace hsyn;
using hsynrig::cat;
using hsynrig::Rig;
using hsynrig::se_cmd;
using hsynrig::se_note;

// Set 0, entry 0: notes 60 and 61 on one looping waveform.
hdbank::Bank set_bank(uint8_t group = 0, uint8_t limit = 0) {
  hdbank::Bank b;
  b.vags = {{0, 48000, 1}, {0xFFFFFFFF, 48000, 1}};
  hdbank::SeRecord rec;
  rec.group = group;
  rec.group_limit = limit;
  hdbank::SeRecord noise = rec, unusable = rec;
  noise.vag = 7;
  unusable.vag = 1;
  b.sets.push_back({{{60, {rec, rec, noise, unusable}}}});
  return b;
}

uint32_t tail(uint32_t channel, int list) { return Rd32(ChanHead(channel, static_cast<uint32_t>(list)) + 12); }

TEST(HsynSe, SetModeNoteOnPicksTheRecordByNote) {
  Rig r;
  r.se_port(4, 1);
  r.load(4, set_bank());
  const uint32_t env = r.env[4];
  struct Case {
    int set, index, note, result;
  } cases[] = {{0, 0, 59, -1}, {0, 0, 64, -1}, {0, 1, 60, -1}, {1, 0, 60, -1}, {0, 0, 63, -1}, {0, 0, 62, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(SeNoteOn(env, 4, c.set, c.index, c.note, 100, 0, 0, 9), c.result)
        << c.set << "/" << c.index << "/" << c.note;
  // Note 62's record plays noise: a voice without a waveform.
  ASSERT_EQ(r.listed(r.ch(4), 0), 1);
  EXPECT_EQ(Rd32(tail(r.ch(4), 0) + 112), 0u);
  EXPECT_EQ(SeNoteOn(env, 4, 0, 0, 61, 100, 0, 0x1234, 0x10000005), 0);
  const uint32_t vo = Rd32(ChanHead(r.ch(4), 0) + 8);
  EXPECT_EQ(Rd32(vo + v::kId), 0x10000005u);
  EXPECT_EQ(Rd8(vo + v::kKind), 1);
  EXPECT_EQ(Rd8(vo + 89), 1);
  EXPECT_EQ(Rd16(vo + 44), 0x1234);
  EXPECT_EQ(Rd16(vo + v::kFlags), 0x0208);
  EXPECT_EQ(Rd8(W() + w::kSeInUse), 2);
  EXPECT_EQ(Rd8(env + 22), 2);
  // A bank without a Setb chunk in slot 0 plays nothing.
  hdbank::Bank old = set_bank();
  old.version = 1;
  old.sets.clear();
  r.load(4, old);
  EXPECT_EQ(SeNoteOn(env, 4, 0, 0, 60, 100, 0, 0, 9), -1);
  // The port flag bit 1: the message's pitch is taken as a note.
  r.load(4, set_bank());
  Wr8(env + 2, 3);
  EXPECT_EQ(SeNoteOn(env, 4, 0, 0, 60, 100, 0, 0x1234, 9), 0);
  EXPECT_EQ(Rd16(Rd32(ChanHead(r.ch(4), 0) + 8) + v::kFlags), 0x0608);
}

TEST(HsynSe, GroupLimitEndsTheWholeGroupOnlyWhenExceeded) {
  Rig r;
  r.se_port(4, 1);
  r.load(4, set_bank(1, 2));
  const uint32_t env = r.env[4], ch = r.ch(4);
  ASSERT_EQ(SeNoteOn(env, 4, 0, 0, 60, 100, 0, 0, 1), 0);
  ASSERT_EQ(SeNoteOn(env, 4, 0, 0, 61, 100, 0, 0, 2), 0);
  r.tick();
  ASSERT_EQ(SeNoteOn(env, 4, 0, 0, 60, 100, 0, 0, 3), 0);  // two sounding: a third may start
  EXPECT_EQ(r.listed(ch, 0), 3);
  r.tick();
  r.calls.clear();
  ASSERT_EQ(SeNoteOn(env, 4, 0, 0, 61, 100, 0, 0, 4), 0);  // three sounding: all three end first
  EXPECT_EQ(r.listed(ch, 0), 1);
  EXPECT_EQ(Rd32(tail(ch, 0) + v::kId), 4u);
  const auto fast = r.writes(1, 0x04);
  ASSERT_EQ(fast.size(), 3u);
  for (const auto& c : fast) EXPECT_EQ(c.value, 0xC021u);
  EXPECT_EQ(Rd8(W() + w::kSeInUse), 1);
  // The key-off bits go out with the next tick.
  r.tick();
  const auto koff = r.writes(3, 0x16);
  ASSERT_FALSE(koff.empty());
}

TEST(HsynSe, SoundEffectVoiceLimitStealsOnlyEffectsOfNoHigherPriority) {
  Rig r;
  r.load(0, hdbank::one_program(1));  // MIDI port 0: a cheap voice
  r.put(0, {0xC0, 0, 0x90, 40, 100});
  r.se_port(4);
  r.load(4, hdbank::one_program(64));
  r.load(4, hdbank::one_program(5), 1);
  r.tick();
  ASSERT_EQ(r.listed(r.ch(0), 0), 1);
  const uint32_t midi = tail(r.ch(0), 0);
  ASSERT_EQ(SESetMaxVoices(8), 0);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(SeNoteOn(r.env[4], 4, 0, 0, 60 + i, 100, 0, 0, 10 + i), 0);
  r.tick();
  ASSERT_EQ(Rd8(W() + w::kSeInUse), 8);
  // A ninth of lower priority (bank slot 1, priority 5): no effect qualifies, the MIDI voice is
  // never taken, and nothing starts although free voices remain.
  EXPECT_EQ(SeNoteOn(r.env[4], 4, 1, 0, 70, 100, 0, 0, 99), 0);
  EXPECT_EQ(r.listed(r.ch(4), 0), 8);
  EXPECT_EQ(Rd8(W() + w::kSeInUse), 8);
  // A ninth of equal priority replaces one effect.
  EXPECT_EQ(SeNoteOn(r.env[4], 4, 0, 0, 71, 100, 0, 0, 100), 0);
  EXPECT_EQ(r.listed(r.ch(4), 0), 8);
  EXPECT_EQ(Rd8(W() + w::kSeInUse), 8);
  EXPECT_EQ(Rd32(Rd32(ChanHead(r.ch(4), 0) + 8) + v::kId), 100u);
  EXPECT_EQ(tail(r.ch(0), 0), midi);
  EXPECT_EQ(Rd8(midi + v::kKind), 0);
  EXPECT_EQ(Rd8(W() + w::kMidiInUse), 1);
}

TEST(HsynSe, QueriesAndWholePortOperationsNeedASoundEffectPort) {
  Rig r;
  r.se_port(4, 1);
  r.load(4, set_bank());
  const uint32_t out = iopk::AllocSysMemory(0, 64, 0);
  for (int id : {7, 7, 8}) ASSERT_EQ(SeNoteOn(r.env[4], 4, 0, 0, 60, 100, 0, 0, static_cast<uint32_t>(id)), 0);
  r.tick();
  EXPECT_EQ(SERetrieveVoiceNumberByID(r.table, 4, 7, out, 48), 2);
  const uint32_t first = tail(r.ch(4), 0);
  EXPECT_EQ(Rd8(out), Rd8(first + v::kCoreNo) * 24 + Rd8(first + v::kIndex));
  EXPECT_EQ(SERetrieveVoiceNumberByID(r.table, 4, 7, out, 1), 1);
  EXPECT_EQ(SERetrieveVoiceNumberByID(r.table, 4, 9, out, 48), 0);
  EXPECT_EQ(SEGetVoiceIDs(r.table, 4, out, 16), 2);
  EXPECT_EQ(Rd32(out), 7u);
  EXPECT_EQ(Rd32(out + 4), 8u);
  for (auto fn : {SEReleaseAll, SEKillAll}) {
    EXPECT_EQ(fn(r.table, 3), -1);  // a MIDI port
    EXPECT_EQ(fn(r.table, 16), -1);
  }
  EXPECT_EQ(SERetrieveVoiceNumberByID(r.table, 3, 7, out, 48), -1);
  EXPECT_EQ(SEGetVoiceIDs(r.table, 16, out, 16), -1);
  // Release all: to the released list, and a voice still waiting is freed.
  ASSERT_EQ(SeNoteOn(r.env[4], 4, 0, 0, 61, 100, 0, 0, 9), 0);
  EXPECT_EQ(SEReleaseAll(r.table, 4), 0);
  EXPECT_EQ(r.listed(r.ch(4), 0), 0);
  EXPECT_EQ(r.listed(r.ch(4), 2), 3);
  EXPECT_EQ(SERetrieveVoiceNumberByID(r.table, 4, 7, out, 48), 2);
  EXPECT_EQ(SEKillAll(r.table, 4), 0);
  EXPECT_EQ(r.listed(r.ch(4), 2), 0);
  EXPECT_EQ(Rd8(W() + w::kFreeCount) + Rd8(W() + w::kFreeCount + 1), 48);
}

// A set-mode effect keyed on, centred (message pan 64).
struct OneVoice {
  Rig r;
  uint32_t vo = 0;
  OneVoice() {
    r.se_port(4, 1);
    r.load(4, set_bank());
    r.put(4, se_note(9, 0, 0, 60, 100, 7, 64));
    r.tick();
    vo = tail(r.ch(4), 0);
  }
  void cmd(int code, std::initializer_list<uint8_t> ops) { r.put(4, se_cmd(0, 0, 60, code, 7, ops)); }
  uint32_t last(uint32_t reg) const {
    const auto w = r.writes(1, reg);
    return w.empty() ? 0xFFFFFFFFu : w.back().value;
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) r.tick();
  }
};

TEST(HsynSe, ReleasingOneEffectMarksItsStatusReleasingThePortDoesNot) {
  OneVoice t;
  const uint32_t status = iopk::AllocSysMemory(0, 160, 0);
  SetVoiceStatBuffer(status);
  t.r.put(4, cat({se_note(9, 0, 0, 61, 100, 8, 64), se_note(9, 0, 0, 60, 100, 9, 64)}));
  t.r.tick();
  const uint32_t second = Rd32(ChanHead(t.r.ch(4), 0) + 8), first = Rd32(second + 8);
  auto state = [&](uint32_t vo) { return Rd8(status + 8 + Rd8(vo + v::kCoreNo) * 24 + Rd8(vo + v::kIndex)) & 0x70; };
  ASSERT_EQ(Rd32(first + v::kId), 8u);
  ASSERT_EQ(state(first), 0x20);
  ASSERT_EQ(state(second), 0x20);
  SeReleaseById(t.r.env[4], 9);
  EXPECT_EQ(state(second), 0x30);
  EXPECT_EQ(SEReleaseAll(t.r.table, 4), 0);
  EXPECT_EQ(t.r.listed(t.r.ch(4), 2), 3);
  EXPECT_EQ(state(first), 0x20);
  SetVoiceStatBuffer(0);
}

TEST(HsynSe, ATimeRunsToItsFirstByteWithoutBitSeven) {
  OneVoice t;
  // 100 ms with five leading zero groups: still 100, then level 64.
  t.cmd(7, {0x80, 0x80, 0x80, 0x80, 0x80, 100, 64, 0});
  t.r.tick();
  EXPECT_EQ(Rd32(t.vo + 220 + 12), 23u);
  EXPECT_EQ(static_cast<int16_t>(Rd16(t.vo + 220 + 6)), 4096 - 12700);
}

TEST(HsynSe, VolumeAndPitchRamps) {
  OneVoice t;
  ASSERT_EQ(t.last(0x00), 12700u);  // 127 x velocity 100, centred
  // Level 64 over 100 ms: 24 ticks of 1066/256 ms, so 23 steps to 64 x 64 = 4096.
  t.cmd(7, {100, 64, 0});
  t.r.tick();
  EXPECT_EQ(Rd32(t.vo + 220 + 12), 23u);
  EXPECT_EQ(static_cast<int16_t>(Rd16(t.vo + 220 + 6)), 4096 - 12700);
  t.ticks(25);
  EXPECT_EQ(Rd8(t.vo + 220), 2);
  EXPECT_EQ(t.last(0x00), 4096u);
  EXPECT_EQ(t.last(0x01), 4096u);
  // An octave up at once, then down two from there.
  ASSERT_EQ(t.last(0x02), 0x1000u);
  t.cmd(14, {0, 0xB0, 0x04});  // 1200 cents
  t.ticks(2);
  EXPECT_EQ(t.last(0x02), 0x2000u);
  t.cmd(15, {0, 0x60, 0x09});  // 2400 cents down from the current +1536
  t.ticks(2);
  EXPECT_EQ(t.last(0x02), 0x800u);
}

TEST(HsynSe, LfoDepthAndRateCommands) {
  OneVoice t;
  t.cmd(16, {0x34, 0x12});
  t.cmd(17, {0x78, 0x56});
  t.cmd(32, {0x40, 0x7F});
  t.cmd(33, {0xC0, 0x00});
  t.cmd(18, {0x87, 0x68});  // 1000 ms
  t.cmd(34, {0x81, 0x48});  // 200 ms
  t.r.tick();
  EXPECT_EQ(Rd16(t.vo + 32), 0x1234);
  EXPECT_EQ(Rd16(t.vo + 34), 0x5678);
  EXPECT_EQ(Rd8(t.vo + 79), 0x40);
  EXPECT_EQ(Rd8(t.vo + 80), 0xC0);
  EXPECT_EQ(Rd32(t.vo + 120 + 28), 0x10000u / ((1000 * 256 + 533) / 1066));
  EXPECT_EQ(Rd32(t.vo + 160 + 28), 0x10000u / ((200 * 256 + 533) / 1066));
  // Another id, note or bank: nothing changes.
  t.r.put(4, se_cmd(0, 0, 61, 16, 7, {1, 0}));
  t.r.put(4, se_cmd(0, 0, 60, 16, 8, {1, 0}));
  t.r.put(4, se_cmd(1, 0, 60, 16, 7, {1, 0}));
  t.r.tick();
  EXPECT_EQ(Rd16(t.vo + 32), 0x1234);
  // A zero tick period: the labelled division results, each reported once.
  LogCapture log;
  Wr32(W() + w::kTick, 0);
  t.cmd(7, {100, 64, 0});
  t.cmd(7, {100, 64, 0});
  t.cmd(18, {100});
  t.cmd(0, {100, 0, 0});
  t.r.tick();
  EXPECT_EQ(Rd32(t.vo + 220 + 12), 1u);
  EXPECT_EQ(log.starting("iop: division by zero at hsyn SeVolRamp tickLen 0").size(), 1u);
  EXPECT_EQ(log.starting("iop: division by zero at hsyn SelRate tickLen 0").size(), 1u);
  EXPECT_EQ(log.starting("iop: division by zero at hsyn SeSegCmd tickLen 0").size(), 1u);
}

TEST(HsynSe, EndlessRotationEndsAtThePanPositionAfterTypeTwo) {
  OneVoice t;
  ASSERT_EQ(static_cast<int8_t>(Rd8(t.vo + 90)), 0);  // pan position 64
  t.cmd(0, {100, 0, 0});  // up, 24 ticks a turn, endless
  int min_left = 128, min_right = 128;
  for (int i = 0; i < 100; ++i) {
    t.r.tick();
    min_left = std::min<int>(min_left, static_cast<int>(Rd32(t.vo + seg::kGains)));
    min_right = std::min<int>(min_right, static_cast<int>(Rd32(t.vo + seg::kGains + 4)));
  }
  EXPECT_EQ(Rd32(t.vo + seg::kState), 1u);
  EXPECT_EQ(Rd32(t.vo + seg::kPasses), 0u);
  EXPECT_EQ(Rd32(t.vo + seg::kLength), 24u);
  EXPECT_LT(min_left, 32);  // it passed the right side (10.6 positions a tick)
  EXPECT_EQ(min_right, 0);  // and the left
  t.cmd(2, {});
  int n = 0;
  while (Rd32(t.vo + seg::kState) == 1 && n < 30) {
    t.r.tick();
    ++n;
  }
  EXPECT_LE(n, 26);
  EXPECT_EQ(Rd32(t.vo + seg::kState), 2u);
  EXPECT_EQ(static_cast<int32_t>(Rd32(t.vo + seg::kCur)), 64 * 4096);
  EXPECT_EQ(Rd32(t.vo + seg::kGains), 128u);
  EXPECT_EQ(Rd32(t.vo + seg::kGains + 4), 128u);
  EXPECT_EQ(t.last(0x00), t.last(0x01));
}

TEST(HsynSe, SegmentsToATarget) {
  struct Case {
    const char* what;
    int code;
    std::vector<uint8_t> ops;
    int target;
    uint32_t left, right;
  } cases[] = {
      {"type 12: one pass up to the right", 12, {100, 127, 0}, 127, 0, 128},
      {"type 13: one pass down to the left", 13, {100, 0, 0}, 0, 128, 0},
      {"type 3: a turn up, then on to the left", 3, {100, 1, 0}, 0, 128, 0},
      {"type 4: a turn down, then on to the right", 4, {100, 1, 127}, 127, 0, 128},
      {"type 12: a target byte 0xC0 lies behind the listener", 12, {100, 0xC0, 0}, -64, 128, 128},
  };
  for (const Case& c : cases) {
    OneVoice t;
    auto m = se_cmd(0, 0, 60, c.code, 7, {});
    m.insert(m.end(), c.ops.begin(), c.ops.end());
    t.r.put(4, m);
    t.r.tick();
    EXPECT_EQ(Rd32(t.vo + seg::kMode), kSegMode[c.code]) << c.what;
    t.ticks(60);
    EXPECT_EQ(Rd32(t.vo + seg::kState), 2u) << c.what;
    EXPECT_EQ(static_cast<int32_t>(Rd32(t.vo + seg::kCur)), c.target * 4096) << c.what;
    EXPECT_EQ(Rd32(t.vo + seg::kGains), c.left) << c.what;
    EXPECT_EQ(Rd32(t.vo + seg::kGains + 4), c.right) << c.what;
  }
  // Type 5 keeps the rotation's step and retargets: 192 positions up from the pan position 64 to 0
  // at 10.6 a tick end the pass after 18 ticks, where the segment stops.
  {
    OneVoice t;
    t.cmd(0, {100, 0, 0});
    t.ticks(5);
    t.cmd(5, {0, 0});
    t.r.tick();
    EXPECT_EQ(Rd32(t.vo + seg::kLength), 0xC0000u / (0xFF000u / 24));
    EXPECT_EQ(Rd32(t.vo + seg::kFinal), 0u);
    t.ticks(24);
    EXPECT_EQ(Rd32(t.vo + seg::kState), 2u);
    EXPECT_EQ(Rd32(t.vo + seg::kCur), 0u);
    EXPECT_EQ(Rd32(t.vo + seg::kGains + 4), 0u);
  }
  // Types 6 to 11 and above 13 are refused.
  OneVoice t;
  for (int type : {6, 11, 14}) EXPECT_EQ(SeSegCmd(t.vo, type, 100, 0, 0), -1) << type;
  EXPECT_EQ(Rd32(t.vo + seg::kState), 0u);
}

TEST(HsynSe, SegmentPanLaw) {
  Rig r;
  const uint32_t g = iopk::AllocSysMemory(0, 8, 0);
  struct Case {
    int surround, p;
    uint32_t left, right;
  } cases[] = {{0, 0, 128, 0},    {0, 1, 128, 2},    {0, 63, 128, 126}, {0, 64, 128, 128}, {0, 65, 126, 128},
               {0, 126, 4, 128},  {0, 127, 0, 128},  {1, -1, 128, 2},   {1, -64, 128, 128}, {1, -127, 0, 128},
               // Without surround a position behind the listener matches no case: both full.
               {0, -20, 128, 128}, {0, -128, 128, 128}};
  for (const Case& c : cases) {
    SePanLaw(g, c.surround, c.p);
    EXPECT_EQ(Rd32(g), c.left) << c.surround << "/" << c.p;
    EXPECT_EQ(Rd32(g + 4), c.right) << c.surround << "/" << c.p;
  }
  SetOutputMode(0);  // mono
  SePanLaw(g, 0, 0);
  EXPECT_EQ(Rd32(g + 4), 128u);
}

}  // namespace
