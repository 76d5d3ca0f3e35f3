// Synthesizer core: Init and its refusals, ports, reserved voices, effects, the voice pool and
// stealing, reaping, channel operations, list walks and the IOP memory bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/iop/iopk.h"
#include "tests/support/hd_bank_builder.h"
#include "tests/support/log_capture.h"

namespace {

using namespace hsyn;

// One recorded driver call. The kind tells which mock slot ran, and id and value change meaning
// with it: for a register write (1, 3, 5, 7) they are the register id and the data, for 19 the
// core and the effect mode, for 13 the transfer size and 0, for 15 the channel and 0.
struct Call {
  int kind;
  uint32_t id;
  uint32_t value;
};
std::vector<Call> g_calls;
// Voice end flags per core, one bit per voice, handed out for switch ids 0x17xx with bit 0 of the
// id choosing the core.
uint32_t g_ends[2];
// Envelope level that the mock reports for each core and voice. Tests write here to make a voice
// look loud, quiet or finished.
uint16_t g_env[2][24];
sd::EffectAttr g_eff[2];
int g_trans_reply = 0;

const SdOps kMock = {
    nullptr,
    [](void*, uint32_t id, uint16_t x) { g_calls.push_back({1, id, x}); },
    [](void*, uint32_t id) -> uint16_t {
      // A voice register id holds the register in the high byte, the voice in bits 1 to 5 and the
      // core in bit 0. For example 0x052E is an envelope read of core 0, voice 23, since 0x2E >> 1
      // = 23.
      if ((id >> 8) == 5) return g_env[id & 1][(id >> 1) & 31];
      return 0;
    },
    [](void*, uint32_t id, uint32_t x) { g_calls.push_back({3, id, x}); },
    [](void*, uint32_t id) -> uint32_t { return (id >> 8) == 0x17 ? g_ends[id & 1] : 0; },
    [](void*, uint32_t id, uint32_t x) -> int {
      g_calls.push_back({7, id, x});
      return 0;
    },
    [](void*, int core, const sd::EffectAttr* a) -> int {
      g_calls.push_back({19, static_cast<uint32_t>(core), static_cast<uint32_t>(a->mode)});
      // Kept per core so that the matching getter returns what was last set. Code that reads the
      // attributes, changes one field and writes them back therefore works against the mock.
      g_eff[core & 1] = *a;
      return 0;
    },
    [](void*, int core, sd::EffectAttr* a) -> int {
      *a = g_eff[core & 1];
      return 0;
    },
    [](void*, int, uint32_t, uint32_t, uint32_t, uint32_t size) -> int {
      g_calls.push_back({13, size, 0});
      // The reported transferred size comes from the test and not from the request, which lets
      // VoiceTrans see both full and short transfers.
      return g_trans_reply;
    },
    [](void*, int ch, int) -> int {
      g_calls.push_back({15, static_cast<uint32_t>(ch), 0});
      return 1;
    },
    [](void*, uint32_t id, uint32_t x) { g_calls.push_back({5, id, x}); },
};

// Fixture that gives each test a fresh work area, a mocked sound driver and a port table for 16
// ports. SetUp builds the tables but does not call Init, so a test can spoil them first. The
// helper use() places voices directly on the lists, which lets tests reach voice states without a
// loaded bank.
class Hsyn : public ::testing::Test {
 protected:
  uint32_t table = 0, group = 0, entries = 0, env[16] = {};

  void SetUp() override {
    // The kernel model is reset before the first allocation because everything below, work block
    // included, lives in memory taken from it.
    iopk::Reset();
    iopk::ModuleArgs args{};
    args.base = iopk::AllocSysMemory(0, kBlockSize, 0);
    ASSERT_NE(args.base, 0u);
    ModuleStart(&args);
    // Set after ModuleStart, which clears the mock pointer; in the other order the tests would run
    // without the mock.
    g_sdMock = &kMock;
    g_calls.clear();
    // 0x100 is nonzero, so Reap does not take a voice for finished, and it is below the level of
    // 1000 at which a waiting voice is held back from key-on.
    for (auto& c : g_env)
      for (auto& e : c) e = 0x100;
    g_ends[0] = g_ends[1] = 0;
    g_eff[0] = g_eff[1] = sd::EffectAttr{};
    table = iopk::AllocSysMemory(0, 16, 0);
    // The table and its single group share one 16-byte block: the group count and group address at
    // +0 and +4, then the entry count and entry address at +8 and +12.
    group = table + 8;
    entries = iopk::AllocSysMemory(0, 32 * 8, 0);
    Wr32(table, 1);
    Wr32(table + 4, group);
    // 32 entries of 8 bytes describe 16 ports, two entries per port. That is why an odd count is
    // refused.
    Wr32(group, 32);
    Wr32(group + 4, entries);
    for (uint32_t k = 0; k < 16; ++k) {
      env[k] = iopk::AllocSysMemory(0, 1368, 0);
      // Each port takes 16 bytes of the entry array: the second word of its first entry is a small
      // buffer, the second word of its second entry the port's environment block, which holds its
      // channels and bank slots.
      Wr32(entries + 16 * k + 4, iopk::AllocSysMemory(0, 64, 0));
      Wr32(entries + 16 * k + 12, env[k]);
    }
  }
  // Drops the pointer to the mock so that it does not stay installed after the test.
  void TearDown() override { g_sdMock = nullptr; }

  uint32_t ch(int port, int c) const { return env[port] + kEnvChannels + static_cast<uint32_t>(c) * kChannelSize; }
  // Puts a voice in use the way note-on does: playing (or waiting) on its core, on list l of the channel.
  uint32_t use(uint32_t channel, uint32_t l, uint8_t sel, uint16_t prio, uint16_t flags, uint8_t kind = 0,
               bool waiting = false) {
    // The selector picks the core: 0x10 for core 0, 0x20 for core 1, 0 for whichever has more free
    // voices. A result of 0 means no voice was free, and nothing has been changed yet at that
    // point.
    uint32_t vo = AllocVoice(sel);
    if (!vo) return 0;
    uint32_t e = Rd32(channel + 28);
    // The flag values used in these tests are 0x0200 for a keyed voice, 0x0100 for one held by the
    // pedal and 0 for a released one. 0x08 is added while the voice still waits for key-on.
    Wr16(vo + v::kFlags, flags);
    Wr16(vo + v::kPrio, prio);
    Wr8(vo + v::kKind, kind);
    Wr32(vo + v::kPortVol, e + 20);
    Wr32(vo + v::kChannel, channel);
    // The port's voice count at +22 and the MIDI count below must go up here, because ending or
    // stealing a voice takes them down again. Only kind 0 counts as MIDI.
    Wr8(e + 22, static_cast<uint8_t>(Rd8(e + 22) + 1));
    if (kind == 0) Wr8(W() + w::kMidiInUse, static_cast<uint8_t>(Rd8(W() + w::kMidiInUse) + 1));
    const int c = Rd8(vo + v::kCoreNo);
    // A voice sits on two lists at once: a per-core list through the links at its start, and a
    // channel list through the links at +8. Inserting at the front leaves the oldest voice at the
    // tail, which the stealing tests rely on.
    ListInsertFront(waiting ? Base() + kOffWaitLists + 8 * c : W() + w::kPlaying + 8 * c, vo);
    // Channel list 0 holds keyed voices, list 1 those held by the pedal, list 2 the released ones.
    ListInsertFront(ChanHead(channel, l), vo, 8);
    return vo;
  }
  int free_count(int c) const { return Rd8(W() + w::kFreeCount + c); }
  int writes(int kind) const {
    int n = 0;
    for (auto& c : g_calls) n += c.kind == kind;
    return n;
  }
};

// A refused Init is not free of effects: the tick value is stored and the status buffer address
// cleared before the tables are checked. Each round therefore spoils both first, so that values
// left from the round before cannot satisfy the checks.
TEST_F(Hsyn, InitRefusesBadTablesAfterStoringTickAndClearingStatusBuffer) {
  struct Case {
    const char* what;
    uint32_t groups, count, entries_set;
  } cases[] = {{"odd entry count", 1, 31, 1}, {"zero group count", 0, 32, 1}, {"zero entry address", 1, 32, 0}};
  for (const Case& c : cases) {
    SetVoiceStatBuffer(0x1000);
    Wr32(W() + w::kTick, 0);
    Wr32(table, c.groups);
    Wr32(group, c.count);
    Wr32(group + 4, c.entries_set ? entries : 0);
    EXPECT_EQ(Init(table, 4167), -1) << c.what;
    EXPECT_EQ(Rd32(W() + w::kTick), 1066u) << c.what;
    EXPECT_EQ(Rd32(W() + w::kStatBuf), 0u) << c.what;
  }
  EXPECT_EQ(Init(0, 4167), -1);
}

// Checks the starting state that the other tests build on: 24 free voices per core, empty channel
// lists and default values in ports, channels and voices.
TEST_F(Hsyn, InitBuildsPortsChannelsAndPoolInOrder) {
  ASSERT_EQ(Init(table, 4167), 0);
  for (int c = 0; c < 2; ++c) {
    uint8_t order[48];
    ASSERT_EQ(ListOrder(0, c, order, 48), 24);
    // The free list runs from 0 to 23 and allocation takes from its tail, which is why the first
    // voice a test gets from a core is number 23.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(free_count(c), 24);
  }
  // Offset +1 of the port environment is its voice limit, and +20 its volume, here 256.
  EXPECT_EQ(Rd8(env[3] + 1), 48);
  EXPECT_EQ(Rd16(env[3] + 20), 256);
  const uint32_t c5 = ch(3, 5);
  EXPECT_EQ(Rd32(c5 + 28), env[3]);
  EXPECT_EQ(Rd8(c5 + 43), 128);
  EXPECT_EQ(Rd16(c5 + 40), 0xFFFF);
  for (uint32_t l = 0; l < 3; ++l) EXPECT_TRUE(ListEmpty(ChanHead(c5, l), 8));
  // 255 stands for no voice keyed on yet.
  EXPECT_EQ(Rd8(W() + w::kLastVoice), 255);
  EXPECT_EQ(Rd32(W() + w::kEnvChecked), 1u);
  const uint32_t v7 = VoiceAddr(1, 7);
  EXPECT_EQ(Rd8(v7 + v::kCoreNo), 1);
  EXPECT_EQ(Rd8(v7 + v::kIndex), 7);
  EXPECT_EQ(Rd8(v7 + v::kKind), 255);
  EXPECT_EQ(Rd8(v7 + v::kPanPreset), 128);
  EXPECT_EQ(Rd16(v7 + v::kBend), 0xFFFF);
  EXPECT_EQ(Rd32(v7 + v::kSegGains), 128u);
  EXPECT_EQ(Rd32(v7 + v::kSegGains + 4), 128u);
  EXPECT_EQ(GetOutputMode(), 1);
}

TEST_F(Hsyn, PortOperationsAndModes) {
  ASSERT_EQ(Init(table, 4167), 0);
  EXPECT_EQ(SetVolume(table, 2, 300), 0);
  EXPECT_EQ(GetVolume(table, 2), 300);
  EXPECT_EQ(SetVolume(table, 16, 1), -1);
  EXPECT_EQ(SetVolume(0, 0, 1), -1);
  // A bad port reads as volume 0, not -1, so the result alone does not tell a silent port from a
  // missing one.
  EXPECT_EQ(GetVolume(table, 16), 0);
  uint32_t e = 0, ev = 0;
  EXPECT_EQ(PortLookup(table, 15, &e, &ev), 1);
  EXPECT_EQ(ev, env[15] + 20);
  // Only the low byte counts: 0x130 gives 0x30 = 48, the largest limit accepted.
  EXPECT_EQ(SESetMaxVoices(0x130), 0);
  EXPECT_EQ(Rd8(W() + w::kSeLimit), 48);
  EXPECT_EQ(SESetMaxVoices(49), -1);
  EXPECT_EQ(SetOutputMode(0), 0);
  EXPECT_EQ(GetOutputMode(), 0);
  EXPECT_EQ(SetOutputMode(2), -1);
  EXPECT_EQ(SetOutputMode(1), 0);
  EXPECT_EQ(GetOutputMode(), 1);
}

TEST_F(Hsyn, ReservingASoundingVoiceLeavesItPlaying) {
  ASSERT_EQ(Init(table, 4167), 0);
  const uint32_t vo = use(ch(0, 0), 0, 0x10, 10, 0x0200);  // voice 23 of core 0
  ASSERT_EQ(vo, VoiceAddr(0, 23));
  // Core 0 asks for voices 0, 1 and 23, core 1 for voice 4. Voice 23 is sounding, so only 0 and 1
  // leave the free list of core 0: 24 - 1 in use - 2 reserved = 21.
  const uint32_t mask[2] = {(1u << 23) | 0x3, 0x10};
  EXPECT_EQ(SetReservVoice(mask), 0);
  EXPECT_EQ(free_count(0), 21);
  EXPECT_EQ(free_count(1), 23);
  EXPECT_EQ(WalkOrder(W() + w::kPlaying, 0, nullptr, 0), 1);
  EXPECT_EQ(WalkOrder(W() + w::kResList, 0, nullptr, 0), 2);
  uint32_t out[2];
  EXPECT_EQ(GetReservVoice(out), 0);
  // The whole requested mask is reported, including voice 23, which is not on the reserved list
  // yet. The mask shows the request, not what has been set aside.
  EXPECT_EQ(out[0], mask[0]);
  EXPECT_EQ(out[1], mask[1]);
  // Freed, it goes back to the free list; only the next call reserves it.
  Kill(vo);
  EXPECT_EQ(free_count(0), 22);
  EXPECT_EQ(SetReservVoice(mask), 0);
  EXPECT_EQ(free_count(0), 21);
  EXPECT_EQ(WalkOrder(W() + w::kResList, 0, nullptr, 0), 3);
}

TEST_F(Hsyn, ChannelStatusAndStatusBuffer) {
  ASSERT_EQ(Init(table, 4167), 0);
  const uint32_t buf = iopk::AllocSysMemory(0, 160, 0);
  SetVoiceStatBuffer(buf);
  const uint32_t c2 = ch(1, 2);
  use(c2, 0, 0, 1, 0x0200);
  const uint32_t rel = use(c2, 2, 0, 1, 0);
  const uint32_t out = iopk::AllocSysMemory(0, 16, 0);
  EXPECT_EQ(GetChStat(table, 1, out), 0);
  // Channel 2 has a keyed voice on list 0 and a released one on list 2, giving 1 + 4 = 5. Channel
  // 0 has none and reads 0.
  EXPECT_EQ(Rd8(out + 2), 5);
  EXPECT_EQ(Rd8(out + 0), 0);
  EXPECT_EQ(GetChStat(table, 16, out), -1);
  // Status byte of the released voice, then the id query.
  const uint32_t n = Rd8(rel + v::kCoreNo) * 24u + Rd8(rel + v::kIndex);
  Wr8(buf + 8 + n, 0xB1);
  Wr32(rel + v::kId, 7);
  // The query id 0x107 finds the voice whose id is 7, because only its low byte is compared.
  EXPECT_EQ(MSGetVoiceStateByID(table, 1, 0x107, out, 4), 1);
  EXPECT_EQ(Rd8(out), 0xB1);
  Kill(rel);
  // Ending the voice clears the 0x30 bits of its status byte and keeps the rest: 0xB1 becomes
  // 0x81.
  EXPECT_EQ(Rd8(buf + 8 + n), 0x81);
  SetVoiceStatBuffer(0);
  // The state query depends on the status buffer and fails without one; the envelope query does
  // not use it.
  EXPECT_EQ(MSGetVoiceStateByID(table, 1, 7, out, 4), -1);
  EXPECT_EQ(MSGetVoiceEnvByID(table, 1, 7, out, 4), 1);
}

// Walks all sixteen low-nibble types. Types 1 to 10 switch the effect on; 0 and 11 to 15 set type
// 0 and switch it off, yet the call still succeeds and still writes the depth.
TEST_F(Hsyn, EffectTypesAboveTenSwitchTheEffectOff) {
  ASSERT_EQ(Init(table, 4167), 0);
  const uint32_t rec = iopk::AllocSysMemory(0, 24, 0);
  for (uint32_t type = 0; type < 16; ++type) {
    g_calls.clear();
    Wr32(rec, 1);
    Wr32(rec + 4, type | 0x100);
    Wr16(rec + 20, 0x1234);
    EXPECT_EQ(SetEffectAttr(rec), 0);
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0].value, (type <= 10 ? type : 0) + 0x100) << type;
    EXPECT_EQ(g_calls[1].id, 3u);
    EXPECT_EQ(g_calls[1].value, (type >= 1 && type <= 10) ? 1u : 0u) << type;
    EXPECT_EQ(g_calls[2].id, 0x0B81u);
    EXPECT_EQ(g_calls[2].value, 0x1234u);
  }
  g_calls.clear();
  NrpnEffectType(0x10, 5);
  NrpnEffectType(0x10, 10);
  NrpnEffectType(0x01, 5);
  // Of the three requests only the first reaches the driver: type 10 is refused here although
  // SetEffectAttr takes it, and so is a selector of 0x01. The high nibble of the selector chooses
  // the core, so 0x10 changes core 1.
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_eff[1].mode, 0x105);
  NrpnEffectParam(0x11, 3);
  EXPECT_EQ(g_eff[1].depth_l, -768);
  NrpnEffectParam(0x02, 40);
  EXPECT_EQ(g_eff[0].delay, 40);
  NrpnEffectParam(0x23, 40);
  // A high nibble of 2 names no core, so the request leaves the feedback of core 0 alone.
  EXPECT_EQ(g_eff[0].feedback, 0);
}

// Traces the free counts: after the first call they are 24 and 23, so core 0 is taken; 23 and 23
// is a tie and core 0 is taken again; 22 and 23 gives core 1; 22 and 22 with both bits set gives
// core 0.
TEST_F(Hsyn, AllocationPicksTheCoreByTheSelectorByte) {
  ASSERT_EQ(Init(table, 4167), 0);
  EXPECT_EQ(AllocVoice(0x20), VoiceAddr(1, 23));
  EXPECT_EQ(AllocVoice(0x00), VoiceAddr(0, 23));  // core 0 has more free voices
  EXPECT_EQ(AllocVoice(0x00), VoiceAddr(0, 22));  // a tie goes to core 0
  EXPECT_EQ(AllocVoice(0x00), VoiceAddr(1, 22));
  EXPECT_EQ(AllocVoice(0x30), VoiceAddr(0, 21));  // both bits: as neither
  // A core-restricted sample never takes the other core's voices.
  while (AllocVoice(0x20)) {
  }
  EXPECT_EQ(free_count(1), 0);
  EXPECT_EQ(AllocVoice(0x20), 0u);
  // Core 0 has given three voices, 24 - 3 = 21, and draining core 1 did not touch it.
  EXPECT_EQ(free_count(0), 21);
}

// One request to StealPlayingKind. The selector limits the core as in AllocVoice, prio is the
// priority of the new sound, and filter is 0 for any voice, 1 for sound effects and 3 for MIDI.
struct StealCase {
  const char* what;
  uint8_t sel;
  int prio;
  int filter;
  int expect;  // index into the set-up voices, -1 none
};

// Key state outweighs priority: the released voice 3 goes first at priority 9 although keyed
// voices of priority 5 exist. Between the released voices 3 and 4 the lower envelope, 0x10 against
// 0x20, decides. Restricted to core 1 there is no released voice, so the pedal-held one goes
// before the keyed one.
TEST_F(Hsyn, StealingChoosesByKeyStatePriorityAndEnvelope) {
  const StealCase cases[] = {
      {"released before keyed", 0, 100, 0, 3},
      {"core-1 restricted", 0x20, 100, 0, 1},
      {"core-0 restricted", 0x10, 100, 0, 3},
      {"higher priorities never", 0, 4, 0, -1},
      {"sound effects only", 0, 100, 1, 4},
      {"MIDI only", 0, 100, 3, 3},
  };
  for (const StealCase& c : cases) {
    // Init runs again for each case so that the pool, the port count and the pending key-off masks
    // start clean.
    ASSERT_EQ(Init(table, 4167), 0);
    const uint32_t k = ch(0, 0);
    // 0: core 1 keyed prio 5; 1: core 1 pedal prio 5; 2: core 0 keyed prio 5;
    // 3: core 0 released prio 9 env 0x10; 4: core 0 released SE prio 9 env 0x20
    uint32_t vs[5] = {use(k, 0, 0x20, 5, 0x0200), use(k, 1, 0x20, 5, 0x0100), use(k, 0, 0x10, 5, 0x0200),
                      use(k, 2, 0x10, 9, 0), use(k, 2, 0x10, 9, 0, 1)};
    Wr16(vs[3] + v::kEnv, 0x10);
    Wr16(vs[4] + v::kEnv, 0x20);
    const uint32_t got = StealPlayingKind(c.prio, c.sel, c.filter);
    EXPECT_EQ(got, c.expect < 0 ? 0 : vs[c.expect]) << c.what;
    if (got) {
      // A stolen voice is marked for key-off on its own core, its id is set to 255, and it leaves
      // the port's count, 5 - 1 = 4. It is not put on the free list, because the caller takes it
      // over.
      EXPECT_EQ(Rd32(W() + w::kKeyOff + 4 * Rd8(got + v::kCoreNo)), 1u << Rd8(got + v::kIndex)) << c.what;
      EXPECT_EQ(Rd32(got + v::kId), 255u);
      EXPECT_EQ(Rd8(env[0] + 22), 4);
    }
  }
}

TEST_F(Hsyn, StealingOverAFullPool) {
  ASSERT_EQ(Init(table, 4167), 0);
  std::vector<uint32_t> vs;
  for (int i = 0; i < 48; ++i) {
    // With selector 0 the cores take turns, so even entries land on core 0 with priority 9 and odd
    // ones on core 1 with priority 5.
    const uint32_t vo = use(ch(0, i % 16), 0, 0, static_cast<uint16_t>(i % 2 ? 5 : 9), 0x0200);
    ASSERT_NE(vo, 0u);
    Wr16(vo + v::kEnv, 100);
    vs.push_back(vo);
  }
  EXPECT_EQ(AllocVoice(0), 0u);
  EXPECT_EQ(StealPlayingKind(4, 0, 0), 0u);  // every voice outranks the new sound
  Wr16(vs[6] + v::kEnv, 50);   // priority 9: not a candidate at 5
  Wr16(vs[13] + v::kEnv, 60);  // priority 5
  // Equal priority may be stolen, higher may not. Entry 6 has the lowest envelope, 50, but
  // outranks the request, so entry 13 with 60 is taken.
  EXPECT_EQ(StealPlayingKind(5, 0, 0), vs[13]);
  // A full tie: core 1 first, from the tail of its playing list (the voice that started first).
  EXPECT_EQ(StealPlayingKind(9, 0, 0), vs[1]);
  EXPECT_EQ(StealPlayingKind(9, 0x10, 0), vs[6]);  // core 0 only (all priority 9): lowest envelope
  // Three of the 48 MIDI voices were stolen, and each theft lowered the count by one.
  EXPECT_EQ(Rd8(W() + w::kMidiInUse), 45);
}

TEST_F(Hsyn, EqualReleasedVoicesLoseNearestCoreOneTailFirst) {
  ASSERT_EQ(Init(table, 4167), 0);
  // The first of two equal voices on core 1, and so the tail of that core's playing list.
  const uint32_t a = use(ch(0, 0), 2, 0x20, 3, 0);
  use(ch(0, 0), 2, 0x20, 3, 0);
  use(ch(0, 0), 2, 0x10, 3, 0);
  EXPECT_EQ(StealPlayingKind(3, 0, 0), a);
  // A waiting voice of lower priority is taken from the key-on wait list without a key-off bit.
  Wr32(W() + w::kKeyOff + 4, 0);
  // This voice has not keyed on, so there is nothing to key off: the mask of core 1, cleared just
  // above, has to stay 0.
  const uint32_t wv = use(ch(0, 1), 0, 0x20, 2, 0x0208, 0, true);
  EXPECT_EQ(StealPendingKind(5, 0, 1), wv);
  EXPECT_EQ(Rd32(W() + w::kKeyOff + 4), 0u);
}

// A voice with its end flag set and a zero envelope would normally be reaped. While its grace
// count lasts it is kept instead: three passes use up the 3, and the fourth frees it. Reap returns
// true when it freed a voice.
TEST_F(Hsyn, ReapKeepsAFreshVoiceForItsGraceCount) {
  ASSERT_EQ(Init(table, 4167), 0);
  const uint32_t vo = use(ch(0, 0), 0, 0x10, 1, 0x0200);
  Wr8(vo + v::kGrace, 3);
  g_ends[0] = 1u << 23;
  g_env[0][23] = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Reap()) << i;
    // During the grace the stored envelope is forced to 0x7FFF, which also makes the fresh voice a
    // poor choice for stealing, where the lowest envelope loses.
    EXPECT_EQ(Rd16(vo + v::kEnv), 0x7FFF);
  }
  EXPECT_TRUE(Reap());
  EXPECT_EQ(free_count(0), 24);
  // A clear end flag ends the grace at once; a released voice dies on a zero envelope alone.
  const uint32_t v2 = use(ch(0, 0), 0, 0x10, 1, 0x0200);
  Wr8(v2 + v::kGrace, 3);
  g_ends[0] = 0;
  EXPECT_FALSE(Reap());
  EXPECT_EQ(Rd8(v2 + v::kGrace), 0);
  EXPECT_EQ(v2, VoiceAddr(0, 22));  // the free list is reused from its tail
  // With flags 0 the voice counts as released. It survives the next pass because its envelope
  // still reads 0x100, then dies once that reads 0, even though its end flag is clear.
  Wr16(v2 + v::kFlags, 0);
  EXPECT_FALSE(Reap());
  g_env[0][22] = 0;
  EXPECT_TRUE(Reap());
}

TEST_F(Hsyn, ChannelEndings) {
  ASSERT_EQ(Init(table, 4167), 0);
  const uint32_t k = ch(2, 4);
  AllSoundOffCh(k);
  // A channel without voices causes no driver writes at all, so the calls recorded below start at
  // index 0.
  EXPECT_TRUE(g_calls.empty());
  use(k, 0, 0, 1, 0x0200);
  use(k, 2, 0, 1, 0);
  AllSoundOffCh(k);
  ASSERT_EQ(writes(1), 2);
  // 0xC021 written to register 4 is the fast release; both the keyed and the released voice get it
  // and are freed at once.
  EXPECT_EQ(g_calls[0].value, 0xC021u);
  EXPECT_EQ(g_calls[0].id >> 8, 4u);
  EXPECT_EQ(free_count(0) + free_count(1), 48);
  EXPECT_EQ(Rd8(env[2] + 22), 0);
  // All notes off: a waiting voice is freed, a keyed one goes to the released list.
  const uint32_t keyed = use(k, 0, 0x10, 1, 0x0200);
  use(k, 0, 0x10, 1, 0x0208, 0, true);
  AllNotesOff(k);
  EXPECT_EQ(WalkOrder(ChanHead(k, 2), -1, nullptr, 0, 8), 1);
  EXPECT_EQ(Rd32(ChanHead(k, 2) + 8), keyed);
  // Only the waiting voice came back, 22 + 1 = 23. The keyed one is on the released list and stays
  // in use until it is reaped or killed.
  EXPECT_EQ(free_count(0), 23);
  // Exclusive group and port stealing.
  Wr8(keyed + 73, 2);
  KillGroup(k, 2);
  EXPECT_EQ(free_count(0), 24);
  use(k, 0, 0x10, 9, 0x0200);
  // The port is named by the address of its volume, the same value each voice stores. A request of
  // priority 8 cannot take the voice of priority 9, one of equal priority can.
  EXPECT_EQ(StealChannel(env[2] + 20, 8), 0);
  EXPECT_EQ(StealChannel(env[2] + 20, 9), 1);
}

TEST_F(Hsyn, SettersSkipUnchangedValuesAndResetRestoresDefaults) {
  ASSERT_EQ(Init(table, 4167), 0);
  const uint32_t k = ch(0, 0);
  SetChVolume(k, 127);
  // Controller value 127 is stored as 128, so that full volume is a round scale factor; 64 is
  // stored as it is.
  EXPECT_EQ(Rd8(k + 43), 128);
  SetChVolume(k, 64);
  EXPECT_EQ(Rd8(k + 43), 64);
  SetChPan(k, 0);
  EXPECT_EQ(static_cast<int8_t>(Rd8(k + 49)), -63);
  SetChCc1(k, 127);
  HoldPedal(k, 100);
  // A value other than the default, so that the reset to 255 below can be seen.
  Wr8(k + 51, 60);
  ResetControllers(k);
  EXPECT_EQ(Rd8(k + 43), 128);
  EXPECT_EQ(Rd8(k + 49), 0);
  EXPECT_EQ(Rd8(k + 46), 0);
  EXPECT_EQ(Rd8(k + 50), 0);
  EXPECT_EQ(Rd8(k + 51), 255);
  // Releasing the pedal frees a pedal-held voice that never keyed on.
  HoldPedal(k, 127);
  use(k, 1, 0x10, 1, 0x0108, 0, true);
  EXPECT_EQ(free_count(0), 23);
  HoldPedal(k, 0);
  // The voice is freed without waiting for a tick, since it was still on the key-on wait list when
  // the pedal came up.
  EXPECT_EQ(free_count(0), 24);
  EXPECT_TRUE(ListEmpty(ChanHead(k, 1), 8));
  EXPECT_EQ(Rd8(env[0] + 22), 0);
  EXPECT_EQ(ResetAllControler(table, 0), 0);
  EXPECT_EQ(AllNoteOff(table, 16), -1);
}

// Mixes starting, killing, stealing and reserving, and checks after every step that no voice is
// lost or listed twice. The fixed seed makes a failing step repeatable.
TEST_F(Hsyn, ListsStayConsistentThroughARandomRun) {
  ASSERT_EQ(Init(table, 4167), 0);
  std::mt19937 rng(47);
  std::vector<uint32_t> live;
  for (int step = 0; step < 2000; ++step) {
    const int op = static_cast<int>(rng() % 4);
    if (op <= 1) {
      const uint32_t vo = use(ch(0, static_cast<int>(rng() % 16)), rng() % 3, static_cast<uint8_t>((rng() % 3) << 4),
                              static_cast<uint16_t>(rng() % 8), 0);
      if (vo) live.push_back(vo);
    } else if (op == 2 && !live.empty()) {
      const size_t i = rng() % live.size();
      Kill(live[i]);
      live.erase(live.begin() + static_cast<long>(i));
    } else if (op == 3) {
      // All priorities here are 0 to 7, so at 7 no live voice is out of reach.
      const uint32_t got = StealPlayingKind(7, 0, 0);
      if (got) {
        // The voice has to leave the live set, or a later kill would end a voice that is already
        // free.
        std::erase(live, got);
        // A stolen voice is reused at once; here it goes back as a killed one would.
        ListInsertFront(W() + w::kFree + 8 * Rd8(got + v::kCoreNo), got);
        Wr8(W() + w::kFreeCount + Rd8(got + v::kCoreNo),
            static_cast<uint8_t>(free_count(Rd8(got + v::kCoreNo)) + 1));
      }
    }
    // Runs at steps 250, 750, 1250 and 1750. Voices in the mask that are sounding stay on the
    // playing list, so live needs no change.
    if (step % 500 == 250) {
      const uint32_t mask[2] = {static_cast<uint32_t>(rng() & 0xFFFFFF), static_cast<uint32_t>(rng() & 0xFFFFFF)};
      SetReservVoice(mask);
    }
    int total = 0;
    for (int c = 0; c < 2; ++c) {
      const int f = ListOrder(0, c, nullptr, 0);
      ASSERT_EQ(f, free_count(c));
      // List numbers are 0 for free, 1 for reserved, 2 for waiting and 3 for playing. Waiting
      // voices do not occur in this run, so the other three must add up to 48. A broken list gives
      // -1 and is caught before it enters the sum.
      const int r = ListOrder(1, c, nullptr, 0), p = ListOrder(3, c, nullptr, 0);
      ASSERT_GE(r, 0);
      ASSERT_GE(p, 0);
      total += f + r + p;
    }
    ASSERT_EQ(total, 48) << step;
  }
}

TEST_F(Hsyn, WalksStopAtALoopedListAndAccessesStayInsideIopMemory) {
  ASSERT_EQ(Init(table, 4167), 0);
  const uint32_t a = VoiceAddr(0, 3);
  Wr32(a, a);  // a voice pointing at itself: the walk never gets back to the head
  EXPECT_EQ(WalkOrder(W() + w::kFree, 0, nullptr, 0), -1);
  EXPECT_EQ(ListOrder(0, 0, nullptr, 0), -1);
  Wr32(VoiceAddr(0, 0), 0x1234);  // a node that is not a voice
  EXPECT_EQ(WalkOrder(W() + w::kFree, 0, nullptr, 0), -1);
  EXPECT_EQ(ListOrder(0, 0, nullptr, 0), -1);
  uint32_t out[48];
  // The walk is bounded, so even on the damaged list it writes no more than the 48 entries that
  // out can hold.
  EXPECT_LE(Collect(W() + w::kFree, 0, 0, false, out), 48);

  Wr8(0x1FFFFF, 0xAB);
  EXPECT_EQ(Rd8(0xFFFFFFFF), 0xAB);  // masked to 21 bits
  // The access would run past the last byte of the 2 MB, so it reads as 0 and does not wrap to
  // address 0.
  EXPECT_EQ(Rd16(0x1FFFFF), 0);
  EXPECT_EQ(Rd32(0x1FFFFE), 0u);
  Wr32(0x1FFFFD, 0xFFFFFFFF);
  // The word at 0x1FFFFD would end one byte too far, so the whole write is dropped and not just
  // the part outside.
  EXPECT_EQ(Rd8(0x1FFFFF), 0xAB);
}

TEST_F(Hsyn, LogRingReusesEntryZeroAndMarksUnfinishedOperations) {
  ASSERT_EQ(Init(table, 4167), 0);
  // The ring is a 12-byte header, with the capacity at +0 and the next index at +8, followed by
  // 28-byte entries, four of them here.
  const uint32_t ring = iopk::AllocSysMemory(0, 12 + 4 * 28, 0);
  Wr32(ring, 4);
  Wr32(ring + 8, 3);
  EXPECT_EQ(SetLogRing(ring), 0);
  // Attaching a ring rewinds it: the index of 3 left in the header becomes 0.
  EXPECT_EQ(Rd32(ring + 8), 0u);
  for (uint32_t i = 0; i < 4; ++i) SdSetParam(0x0100 + i, static_cast<uint16_t>(i));
  // Four operations fill the four entries and the index wraps from 3 to 0, so the next one
  // overwrites the oldest.
  EXPECT_EQ(Rd32(ring + 8), 0u);
  g_ends[1] = 0xABC;
  EXPECT_EQ(SdGetSwitch(0x1701), 0xABCu);  // the fifth operation
  // Entry 0 now holds the fifth operation: its kind, 4, then the result at +4 and the register id
  // at +8. Entry 1 still holds the second parameter write, kind 1 with value 1 at +12.
  EXPECT_EQ(Rd32(ring + 12), 4u);
  EXPECT_EQ(Rd32(ring + 12 + 4), 0xABCu);
  EXPECT_EQ(Rd32(ring + 12 + 8), 0x1701u);
  EXPECT_EQ(Rd32(ring + 12 + 28), 1u);
  EXPECT_EQ(Rd32(ring + 12 + 28 + 12), 1u);
  const uint32_t e = LogBegin(13, 1, 0, 0x1000, 0x5000, 128);
  EXPECT_EQ(e, ring + 12 + 28);
  // The top bit marks an operation that has begun but not ended; LogDone clears it, leaving the
  // plain kind 13. An entry stuck with that bit shows where a driver call did not return.
  EXPECT_EQ(Rd32(e), 0x8000000Du);  // never completed
  LogDone(e, 128);
  EXPECT_EQ(Rd32(e), 13u);
  SetLogRing(0);
  // With no ring attached the begin call returns 0 in place of an entry address.
  EXPECT_EQ(LogBegin(1), 0u);
}

// An exclusive group ends keyed and pedal-held voices with their key-off bit; a released voice,
// already keyed off, only gets the fast release; other groups stay.
TEST_F(Hsyn, ExclusiveGroupKeysOffOnlyVoicesNotYetReleased) {
  ASSERT_EQ(Init(table, 4167), 0);
  const uint32_t k = ch(0, 0);
  const uint32_t keyed = use(k, 0, 0x10, 1, 0x0200), held = use(k, 1, 0x10, 1, 0x0100);
  const uint32_t released = use(k, 2, 0x10, 1, 0), other = use(k, 2, 0x10, 1, 0);
  // All but the last voice join group 2; the last is on the released list too, but in group 3.
  for (uint32_t vo : {keyed, held, released}) Wr8(vo + 73, 2);
  Wr8(other + 73, 3);
  g_calls.clear();
  KillGroup(k, 2);
  // The released voice gets no key-off bit, yet it does get its own fast-release write, hence two
  // bits here but three writes below.
  EXPECT_EQ(Rd32(W() + w::kKeyOff), 1u << Rd8(keyed + v::kIndex) | 1u << Rd8(held + v::kIndex));
  EXPECT_EQ(writes(1), 3);
  for (const Call& c : g_calls) EXPECT_EQ(c.value, 0xC021u);
  // Four voices were taken and three ended: 24 - 4 + 3 = 23.
  EXPECT_EQ(free_count(0), 23);
  EXPECT_EQ(Rd32(ChanHead(k, 2) + 8), other);
}

TEST_F(Hsyn, StubRecorderKeepsSixtyFourAndCountsAll) {
  for (uint32_t i = 0; i < 70; ++i) EXPECT_EQ(M4Log(18540 + i, 0x100, i, 0, 0), static_cast<int>(i + 1));
  StubCall out[80] = {};
  EXPECT_EQ(GetStubCalls(out, 80), 70);
  // Calls after the 64th are counted but not stored. Entry 64 keeps the 0 that out was initialised
  // with, and the returned total is 70 even when the buffer has room for only 2.
  EXPECT_EQ(out[63].id, 18540u + 63);
  EXPECT_EQ(out[64].id, 0u);
  EXPECT_EQ(GetStubCalls(out, 2), 70);
  StubSetShape(-5);
  EXPECT_EQ(ShapeMockEval(0, 1), -5);
  StubView view;
  GetStubView(&view);
  EXPECT_EQ(view.shape_evals, 1u);
  EXPECT_EQ(view.last_wrap, 1u);
  EXPECT_EQ(view.calls, 70u);
  StubClearCalls();
  EXPECT_EQ(GetStubCalls(out, 80), 0);
  ParseSeCount();
  EXPECT_EQ(ParseSeCalls(), 1);
  iopk::ModuleArgs args{};
  args.base = Base();
  // Starting the module again on the same block clears the recorder counters, the shape setting
  // and the mock pointer.
  ModuleStart(&args);
  EXPECT_EQ(ParseSeCalls(), 0);
  EXPECT_FALSE(StubShapeOn());
  EXPECT_EQ(g_sdMock, nullptr);
}

TEST_F(Hsyn, ViewShowsTheWorkArea) {
  ASSERT_EQ(Init(table, 4167), 0);
  const uint32_t mask[2] = {1, 6};
  SetReservVoice(mask);
  SetVoiceStatBuffer(0x4000);
  View view;
  GetView(&view);
  EXPECT_EQ(view.free0, 23);
  EXPECT_EQ(view.free1, 22);
  EXPECT_EQ(view.last_key_on, 255);
  EXPECT_EQ(view.reserved[1], 6u);
  EXPECT_EQ(view.status_buffer, 0x4000u);
  EXPECT_EQ(view.tick, 1066u);
  EXPECT_EQ(view.env_checked, 1u);
  uint8_t idx[4];
  EXPECT_EQ(ListOrder(1, 1, idx, 4), 2);
  EXPECT_EQ(idx[0], 2);  // moved to the front one by one: the last one first
}

// Copies a built bank image into IOP memory and returns its address. The block is left allocated;
// the kernel reset in the next SetUp reclaims it.
uint32_t put(const hdbank::Image& img) {
  const uint32_t a = iopk::AllocSysMemory(0, static_cast<uint32_t>(img.bytes.size()), 0);
  for (size_t i = 0; i < img.bytes.size(); ++i) Wr8(a + static_cast<uint32_t>(i), img.bytes[i]);
  return a;
}

// A bank small enough to work out by hand. One program has set 0 over all notes, set 1 over 50 to
// 70 and set 0 again over 80 to 90. Set 0 has two playable samples; set 1 answers up to velocity
// 100, and of its samples one is skipped and the other needs velocity 90.
hdbank::Bank two_by_two() {
  hdbank::Bank b;
  b.programs.push_back({{{0, 0, 127}, {1, 50, 70}, {0, 80, 90}}});
  b.ssets = {{0, 0, 127, {0, 1}}, {0, 0, 100, {2, 3}}};
  b.samples.resize(4);
  b.samples[1].vag = 9;  // above the Vagi range: noise
  b.samples[2].vag = 1;  // unusable waveform: skipped
  b.samples[3].vel_low = 90;
  b.vags = {{0, 44100, 1}, {0xFFFFFFFF, 0, 0}};
  // The Setb set starts at note 60 and has two notes, so it covers 60 and 61 only.
  b.sets.push_back({{{60, {{0}, {0}}}}});
  return b;
}

// Spoils one chunk tag at a time and expects Load to refuse the bank. Version 1 does not use Setb,
// so there a bad Setb tag does no harm and its address stays 0.
TEST_F(Hsyn, LoadChecksEveryRecordedChunk) {
  ASSERT_EQ(Init(table, 4167), 0);
  using hdbank::Chunk;
  struct Case {
    const char* what;
    int broken;  // chunk whose tag is spoiled, -1 none
    uint8_t version;
    int result;
    uint32_t setb_expected;
  } cases[] = {
      {"good", -1, 2, 0, 1},        {"version 1 ignores Setb", hdbank::SETB, 1, 0, 0},
      {"Vers", hdbank::VERS, 2, -1, 0}, {"Head", hdbank::HEAD, 2, -1, 0},
      {"Prog", hdbank::PROG, 2, -1, 0}, {"Sset", hdbank::SSET, 2, -1, 0},
      {"Smpl", hdbank::SMPL, 2, -1, 0}, {"Vagi", hdbank::VAGI, 2, -1, 0},
      {"Setb", hdbank::SETB, 2, -1, 0},
  };
  for (const Case& c : cases) {
    hdbank::Bank b = two_by_two();
    b.version = c.version;
    hdbank::Image img = hdbank::build(b);
    // Inverts one byte of the tag, which sits at +4 of the chunk.
    if (c.broken >= 0) img.bytes[img.at[c.broken] + 4] ^= 0xFF;
    const uint32_t hd = put(img);
    LogCapture log;
    const uint32_t bs = env[1] + kEnvBanks + 3 * kBankSlotSize;
    EXPECT_EQ(Load(table, 1, 0x5000, hd, 3), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(Rd32(bs), hd + 16) << c.what;
      EXPECT_EQ(Rd32(bs + 4), hd + img.at[hdbank::PROG]);
      EXPECT_EQ(Rd32(bs + 20), c.setb_expected ? hd + img.at[hdbank::SETB] : 0u) << c.what;
      EXPECT_EQ(Rd32(bs + 24), 0x5000u);
      EXPECT_TRUE(log.starting("hsyn:").empty());
    } else {
      // The good cases ran first and filled this same slot, so these zeros show that a failed load
      // empties the slot and does not leave the earlier bank in it.
      for (uint32_t k = 0; k < kBankSlotSize; k += 4) EXPECT_EQ(Rd32(bs + k), 0u) << c.what;
      ASSERT_EQ(log.starting("hsyn:").size(), 1u) << c.what;
      EXPECT_NE(log.starting("hsyn:")[0].find("port 1 slot 3"), std::string::npos);
      EXPECT_NE(log.starting("hsyn:")[0].find(std::string("bad ") + c.what), std::string::npos) << c.what;
    }
  }
  EXPECT_EQ(Load(table, 1, 0, 0, 16), -1);
  EXPECT_EQ(Load(table, 16, 0, 0, 0), -1);
}

TEST_F(Hsyn, LoadInSetModeFillsSlotZeroAndDetachesChannels) {
  ASSERT_EQ(Init(table, 4167), 0);
  const uint32_t hd = put(hdbank::build(two_by_two()));
  // Turns on set mode for the port. Load then uses slot 0 whatever slot is asked for, which is why
  // slot 5 stays empty.
  Wr8(env[2] + 3, 1);
  ASSERT_EQ(Load(table, 2, 0x7000, hd, 5), 0);
  const uint32_t slot0 = env[2] + kEnvBanks;
  EXPECT_EQ(Rd32(slot0 + 24), 0x7000u);
  EXPECT_EQ(Rd32(env[2] + kEnvBanks + 5 * kBankSlotSize), 0u);
  // A channel playing from the slot keeps its voice but loses its program on a reload.
  const uint32_t k = ch(2, 7);
  Wr32(k + 24, hd + 100);
  Wr32(k + 32, slot0);
  const uint32_t vo = use(k, 0, 0, 1, 0x0200);
  ASSERT_EQ(Load(table, 2, 0x7000, hd, 0), 0);
  // The channel must let go of its program and slot, since these addresses belong to the bank
  // being replaced. The voice already sounding stays on its list.
  EXPECT_EQ(Rd32(k + 24), 0u);
  EXPECT_EQ(Rd32(k + 32), 0u);
  EXPECT_EQ(Rd32(ChanHead(k, 0) + 8), vo);
  // Zero addresses empty the slot.
  ASSERT_EQ(Load(table, 2, 0, hd, 0), 0);
  // A zero data address is enough to empty the slot; the header address passed here was a usable
  // one.
  EXPECT_EQ(Rd32(slot0), 0u);
  // ResetBankSlot re-initialises the channels that used it.
  Wr32(k + 32, slot0);
  Wr8(k + 43, 3);
  // Slot 9 acts on slot 0 because the port is in set mode, but the range is still checked, so 16
  // is refused.
  EXPECT_EQ(ResetBankSlot(table, 2, 9), 0);
  EXPECT_EQ(Rd8(k + 43), 128);
  EXPECT_EQ(ResetBankSlot(table, 2, 16), -1);
}

// The four record addresses that WalkBank passes for one matching sample. The last is 0 for noise,
// which has no waveform.
struct Hit {
  uint32_t split, sset, sample, vag;
};
// Accepts each sample, so the walk's result can be compared with the number of all matches.
bool collect_hit(void* user, uint32_t sp, uint32_t set, uint32_t smp, uint32_t vag) {
  static_cast<std::vector<Hit>*>(user)->push_back({sp, set, smp, vag});
  return true;
}

TEST_F(Hsyn, BankWalkBySplitsSetsSamplesAndVagEntries) {
  ASSERT_EQ(Init(table, 4167), 0);
  const hdbank::Image img = hdbank::build(two_by_two());
  const uint32_t hd = put(img);
  ASSERT_EQ(Load(table, 0, 0x5000, hd, 0), 0);
  const uint32_t slot = env[0] + kEnvBanks;
  const uint32_t prog = ChunkEntry(Rd32(slot + 4), 0);
  ASSERT_NE(prog, 0u);
  EXPECT_EQ(ChunkEntry(Rd32(slot + 4), 1), 0u);  // above the largest index
  struct Case {
    int note, vel, hits;
  } cases[] = {{40, 64, 2}, {60, 64, 2}, {60, 95, 3}, {60, 120, 2}, {85, 64, 4}};
  // At 60/64 set 1 matches, but neither of its samples plays: one is skipped, the other needs 90.
  // At 60/95 that one joins the two of set 0, making 3. At 60/120 set 1 is out of range, leaving
  // 2. At 85/64 two splits lead to set 0, making 4.
  for (const Case& c : cases) {
    std::vector<Hit> hits;
    EXPECT_EQ(WalkBank(slot, prog, c.note, c.vel, collect_hit, &hits), c.hits) << c.note << "/" << c.vel;
    ASSERT_GE(hits.size(), 2u);
    EXPECT_NE(hits[0].vag, 0u);
    EXPECT_EQ(hits[1].vag, 0u);  // noise
  }
  EXPECT_NE(SetbRecord(slot, 0, 0, 61), 0u);
  EXPECT_EQ(SetbRecord(slot, 0, 0, 62), 0u);
  EXPECT_EQ(SetbRecord(slot, 0, 1, 60), 0u);
  // Records of neighbouring notes lie 52 bytes apart.
  EXPECT_EQ(SetbRecord(slot, 0, 0, 61) - SetbRecord(slot, 0, 0, 60), 52u);
}

// The size is rounded up to a multiple of 64, so 100 bytes count as complete only when the driver
// reports 128. A size of 0 expects exactly 0. Three driver calls are made either way, the channel
// status before the transfer.
TEST_F(Hsyn, VoiceTransNeedsTheRoundedSize) {
  struct Case {
    uint32_t size;
    int reply, result;
  } cases[] = {{100, 128, 0}, {100, 100, -1}, {0, 0, 0}, {0, 64, -1}};
  for (const Case& c : cases) {
    g_trans_reply = c.reply;
    g_calls.clear();
    EXPECT_EQ(VoiceTrans(1, 0x1000, 0x5000, c.size), c.result) << c.size << "/" << c.reply;
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].kind, 15);
    EXPECT_EQ(g_calls[1].kind, 13);
  }
}

TEST_F(Hsyn, RandomGeneratorFollowsItsSeed) {
  // One step of the linear congruential generator, wrapping at 32 bits. The result is the upper
  // half taken as a signed number, so it can be negative.
  uint32_t s = 0x2CEE9D7u * 1103515245u + 12345u;
  EXPECT_EQ(Rand(), static_cast<int32_t>(s) >> 16);
}

// ---- notes and the tick ----
hdbank::Bank scene() {
  hdbank::Bank b;
  // Program 0: one split of the looping and the noise sample; program 1: two splits over note 60,
  // each of two samples.
  b.programs.push_back({{{0, 0, 127}}});
  b.programs.push_back({{{1, 0, 127}, {1, 50, 70}}});
  b.ssets = {{0, 0, 127, {0}}, {0, 0, 127, {1, 2}}};  // program 1 layers set 1 twice
  b.samples.resize(3);
  b.samples[0].outputs = 0x13;  // core 0, dry left and right
  b.samples[1].vag = 1;
  b.samples[1].outputs = 0x13;
  b.samples[2].vag = 9;  // noise
  b.samples[2].outputs = 0x13;
  b.vags = {{0x100, 24000, 1}, {0x800, 48000, 0}};
  return b;
}

// Adds a loaded bank to the base fixture, in the order the code needs: tables, Init, Load, then
// the program. Notes are started through NoteOn and reach the driver when ATick runs.
class HsynNotes : public Hsyn {
 protected:
  uint32_t slot = 0, k = 0;
  void SetUp() override {
    Hsyn::SetUp();
    ASSERT_EQ(Init(table, 4167), 0);
    ASSERT_EQ(Load(table, 0, 0x5000, put(hdbank::build(scene())), 0), 0);
    slot = env[0] + kEnvBanks;
    k = ch(0, 0);
    select(0);
  }
  // Points the channel straight at a program record and its bank slot, the two addresses NoteOn
  // needs to find samples.
  void select(uint32_t prog) {
    Wr32(k + 24, ChunkEntry(Rd32(slot + 4), prog));
    Wr32(k + 32, slot);
  }
  std::vector<Call> of(int kind, uint32_t reg) const {
    std::vector<Call> out;
    for (auto& c : g_calls)
      if (c.kind == kind && (c.id >> 8) == reg) out.push_back(c);
    return out;
  }
  // Length of the key-on wait list of one core: voices that NoteOn has allocated but no tick has
  // started.
  int waiting(int c) const {
    uint8_t idx[48];
    return ListOrder(2, c, idx, 48);
  }
};

TEST_F(HsynNotes, NoteOnKeysOnInTheTickAndNoteOffKeysOff) {
  EXPECT_NE(NoteOn(env[0], k, 0, 60, 100, 255), 0);
  EXPECT_EQ(waiting(0), 1);
  EXPECT_TRUE(g_calls.empty());
  ATick();
  const uint32_t vo = VoiceAddr(0, Rd8(W() + w::kLastVoice));
  // Low byte of this voice's register ids. The core bit is 0 because the sample is restricted to
  // core 0.
  const uint32_t id = static_cast<uint32_t>(Rd8(vo + v::kIndex)) << 1;
  auto ssa = of(5, 0x20);
  ASSERT_EQ(ssa.size(), 1u);
  EXPECT_EQ(ssa[0].id, 0x2000u | id);
  // The start address is the bank's data address plus the waveform offset of 0x100.
  EXPECT_EQ(ssa[0].value, 0x5000u + 0x100);
  auto pitch = of(1, 0x02);
  ASSERT_EQ(pitch.size(), 1u);
  // The waveform is recorded at 24000 Hz, half of 48000, so the pitch for the note is scaled by
  // 32768 / 65536.
  EXPECT_EQ(pitch[0].value, sd::Note2Pitch(60, 0, 60, 0) * 32768u >> 16);
  EXPECT_EQ(of(1, 0x03).at(0).value, 0x80FFu);
  EXPECT_EQ(of(1, 0x04).at(0).value, 0x5FC0u);
  ASSERT_EQ(of(1, 0x00).size(), 1u);
  ASSERT_EQ(of(1, 0x01).size(), 1u);
  EXPECT_EQ(of(3, 0x15).size(), 1u);
  EXPECT_EQ(of(3, 0x15).at(0).value, 1u << (id >> 1));
  EXPECT_EQ(of(3, 0x18).size(), 1u);
  EXPECT_EQ(of(3, 0x1A).at(0).value & (1u << (id >> 1)), 1u << (id >> 1));
  // The outputs value 0x13 holds only the core and the two dry bits, so the effect send mask stays
  // empty.
  EXPECT_EQ(of(3, 0x19).at(0).value, 0u);
  EXPECT_EQ(waiting(0), 0);
  // An idle tick writes nothing.
  g_calls.clear();
  ATick();
  EXPECT_TRUE(g_calls.empty());
  // The note off only marks the voice; the key-off register is written by the next tick.
  NoteOff(k, 60, 255);
  ATick();
  ASSERT_EQ(of(3, 0x16).size(), 1u);
  EXPECT_EQ(of(3, 0x16).at(0).value, 1u << (id >> 1));
  // Note 72 on the sample recorded at 60 sounds an octave up.
  g_calls.clear();
  NoteOn(env[0], k, 0, 72, 100, 255);
  ATick();
  // Twelve semitones above the recorded note 60, with the same halving for the sample rate.
  EXPECT_EQ(of(1, 0x02).at(0).value, sd::Note2Pitch(60, 0, 72, 0) * 32768u >> 16);
}

TEST_F(HsynNotes, KeyOnWaitsForTheEnvelopeAndGathersOneWritePerCore) {
  NoteOn(env[0], k, 0, 60, 100, 255);
  NoteOn(env[0], k, 0, 62, 100, 255);
  ATick();
  ASSERT_EQ(of(3, 0x15).size(), 1u);
  // Both notes start in one tick, so their bits are merged into a single key-on write.
  EXPECT_EQ(__builtin_popcount(of(3, 0x15).at(0).value), 2);
  // A loud voice waits in the key-on list until its envelope falls below 1000.
  NoteOn(env[0], k, 0, 64, 100, 255);
  // Set for the whole core, because it does not matter here which voice the note was given. A
  // level of 1000 still holds the voice back, 999 lets it start.
  for (auto& e : g_env[0]) e = 1000;
  g_calls.clear();
  ATick();
  EXPECT_TRUE(of(3, 0x15).empty());
  EXPECT_EQ(waiting(0), 1);
  for (auto& e : g_env[0]) e = 999;
  ATick();
  EXPECT_EQ(of(3, 0x15).size(), 1u);
  EXPECT_EQ(waiting(0), 0);
}

TEST_F(HsynNotes, NoteOffBeforeKeyOnAndThePedal) {
  const int free0 = free_count(0);
  NoteOn(env[0], k, 0, 60, 100, 255);
  NoteOff(k, 60, 255);
  // A voice that has not keyed on goes straight back to the free list, so the tick finds nothing
  // to start.
  EXPECT_EQ(free_count(0), free0);
  ATick();
  EXPECT_TRUE(of(3, 0x15).empty());
  HoldPedal(k, 127);
  NoteOn(env[0], k, 0, 60, 100, 255);
  ATick();
  NoteOff(k, 60, 255);
  g_calls.clear();
  ATick();
  // With the pedal down the note off moves the voice to the pedal's care, and the key-off follows
  // only once the pedal is up and a tick has run.
  EXPECT_TRUE(of(3, 0x16).empty());
  HoldPedal(k, 0);
  ATick();
  EXPECT_EQ(of(3, 0x16).size(), 1u);
}

TEST_F(HsynNotes, LayersLimitsPortamentoAndClamps) {
  select(1);
  EXPECT_NE(NoteOn(env[0], k, 0, 60, 100, 255), 0);
  // Two splits over note 60, each leading to two samples, need four voices for a single note.
  EXPECT_EQ(waiting(0), 4);
  ATick();
  EXPECT_EQ(__builtin_popcount(of(3, 0x15).at(0).value), 4);
  int clocks = 0;
  for (auto& c : g_calls) clocks += c.kind == 7 && c.id == 8;
  EXPECT_EQ(clocks, 2);  // noise clock for the two noise voices
  // A full port whose voices all outrank the note: nothing starts, presets stay.
  uint32_t held[kWalkMax];
  // Offset 8 selects the channel links and -1 accepts voices of either core.
  const int nheld = Collect(ChanHead(k, 0), 8, -1, false, held);
  ASSERT_EQ(nheld, 4);
  for (int i = 0; i < nheld; ++i) Wr16(held[i] + v::kPrio, 200);
  // Lowers the port limit to the four voices in use. They all have priority 200, so NoteOn can
  // neither add a voice nor steal one.
  Wr8(env[0] + 1, 4);
  Wr8(k + 47, 50);
  EXPECT_EQ(NoteOn(env[0], k, 0, 62, 100, 255), 0);
  EXPECT_EQ(Rd8(k + 47), 50);
  Wr8(env[0] + 1, 48);
  EXPECT_NE(NoteOn(env[0], k, 0, 62, 100, 255), 0);
  // The preset at +47 applies to one note: a note that starts uses it up and resets it to 255,
  // while the refused note above left it at 50.
  EXPECT_EQ(Rd8(k + 47), 255);
  // Portamento from 60 to 64: starts 4 semitones low.
  select(0);
  Wr8(k + 51, 128);
  Wr16(k + 36, 100);
  NoteOff(k, 60, 255);
  NoteOn(env[0], k, 0, 64, 100, 255);
  // The newest voice is at the front of the channel's keyed list.
  const uint32_t vo = Rd32(ChanHead(k, 0) + 8);
  // A semitone is 128 units, so 4 semitones low is -4 * 128 = -512.
  EXPECT_EQ(static_cast<int32_t>(Rd32(vo + v::kPorta)), -512);
  // Pitch and volume above 0x3FFF are written as 0x3FFF.
  Wr16(env[0] + 20, 0xFFFF);
  Wr32(vo + 60, 0x1FFFF);
  Wr8(vo + 67, 127);
  Wr32(vo + 48, 0);
  g_calls.clear();
  ATick();
  // Other voices are written in the same tick, so the clamped value is searched for among all the
  // writes and not expected at a fixed place.
  bool seen_pitch = false, seen_vol = false;
  for (auto& c : of(1, 0x02)) seen_pitch |= c.value == 0x3FFF;
  for (auto& c : of(1, 0x00)) seen_vol |= c.value == 0x3FFF;
  EXPECT_TRUE(seen_pitch);
  EXPECT_TRUE(seen_vol);
}

}  // namespace
