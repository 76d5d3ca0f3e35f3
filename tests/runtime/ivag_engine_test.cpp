// The interleaved VAG streamer's set-up and transfer engine driven step by step through its
// operations table: an in-memory stream, SPU2 memory as a byte array, DMA ends delivered at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/iop/iopk.h"
#include "runtime/iop/ivag/ivag.h"
#include "tests/support/log_capture.h"
#include "tests/support/stream_headers.h"

namespace {

namespace sf = stream_fixture;

struct Rig {
  std::string stream;
  size_t pos = 0;
  int loop_start = -1, loop_end = -1;
  std::vector<uint8_t> spu = std::vector<uint8_t>(0x200000);
  int (*trans_handler)(int, void*) = nullptr;
  int (*irq_handler)(int, void*) = nullptr;
  std::map<uint32_t, uint32_t> params, addrs, switches;
  std::vector<std::pair<uint32_t, uint32_t>> switch_log;
  std::vector<std::vector<uint32_t>> messages;
  std::map<uint32_t, uint32_t> attrs;
  uint32_t nax = 0;
  std::string printed;
  int transfers = 0;
  // A stream running dry: the reader has delivered up to byte `limit` of the file until IOP time
  // `refill_at`, everything after; the IOP times at which the streamer asked how much is there.
  size_t limit = SIZE_MAX;
  uint64_t refill_at = UINT64_MAX;
  std::vector<uint64_t> polls;

  size_t end() {
    if (iopk::Now() >= refill_at) limit = SIZE_MAX;
    return std::min(stream.size(), std::max(limit, pos));
  }
  // The stream jumps back to its loop start when it reaches the loop end.
  void wrap() {
    if (loop_end > 0 && pos >= static_cast<size_t>(loop_end)) pos = static_cast<size_t>(loop_start);
  }
  int take(uint32_t dst, int size, bool copy) {
    wrap();
    int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(size), end() - pos));
    if (loop_end > 0) n = std::min(n, loop_end - static_cast<int>(pos));
    if (copy) std::memcpy(iopk::Ptr(dst), stream.data() + pos, static_cast<size_t>(n));
    pos += static_cast<size_t>(n);
    return n;
  }
};

Rig* g_rig;

ivag::EngineIo MakeIo() {
  ivag::EngineIo io{};
  io.user = nullptr;
  io.set_trans_intr_handler = [](void*, int, int (*h)(int, void*), void*) {
    g_rig->trans_handler = h;
    return 0;
  };
  io.set_spu2_intr_handler = [](void*, int (*h)(int, void*), void*) {
    g_rig->irq_handler = h;
    return 0;
  };
  io.set_core_attr = [](void*, uint32_t a, uint32_t v) {
    g_rig->attrs[a] = v;
    return 0;
  };
  io.set_addr = [](void*, uint32_t id, uint32_t a) { g_rig->addrs[id] = a; };
  io.get_addr = [](void*, uint32_t) { return g_rig->nax; };
  io.voice_trans = [](void*, int channel, uint32_t, uint32_t iop, uint32_t spu, uint32_t size) {
    EXPECT_LE(spu + size, g_rig->spu.size());
    std::memcpy(g_rig->spu.data() + spu, iopk::Ptr(iop), size);
    ++g_rig->transfers;
    if (g_rig->trans_handler) g_rig->trans_handler(channel, nullptr);
    return static_cast<int>(size);
  };
  io.voice_trans_status = [](void*, int, int) { return 1; };
  io.is_attached = [](void*, int) { return 1; };
  io.valid_data_size = [](void*, int) {
    g_rig->wrap();
    g_rig->polls.push_back(iopk::Now());
    return static_cast<int>(g_rig->end() - g_rig->pos);
  };
  io.get_data = [](void*, int, uint32_t dst, int size) { return g_rig->take(dst, size, true); };
  io.get_data_sync = [](void*, int, uint32_t dst, int size) { return g_rig->take(dst, size, true); };
  io.release_data = [](void*, int, int size) { return g_rig->take(0, size, false); };
  io.debug_out = [](void*, const char* text) { g_rig->printed += text; };
  io.stream_buffer_size = [](void*, int) { return 0x10000; };
  io.seek = [](void*, int, int p) {
    g_rig->pos = static_cast<size_t>(p);
    return 1;
  };
  io.set_loop_point = [](void*, int, int s, int e, int) {
    g_rig->loop_start = s;
    g_rig->loop_end = e;
  };
  io.set_param = [](void*, uint32_t id, uint16_t v) { g_rig->params[id] = v; };
  io.set_switch = [](void*, uint32_t id, uint32_t v) {
    g_rig->switches[id] = v;
    g_rig->switch_log.emplace_back(id, v);
  };
  io.get_switch = [](void*, uint32_t id) { return g_rig->switches[id]; };
  io.call_rpc = [](void*, const uint32_t w[8]) {
    g_rig->messages.emplace_back(w, w + 8);
    return 0u;
  };
  return io;
}

// A body of `blocks_per_channel` counting blocks per channel, interleaved in 2048-byte blocks;
// channel c's k-th block carries c * 100000 + k.
std::string Interleaved(int channels, uint32_t blocks_per_channel, uint32_t interleave = 2048) {
  std::string body;
  const uint32_t per = interleave / 16;
  for (uint32_t at = 0; at < blocks_per_channel; at += per) {
    for (int c = 0; c < channels; ++c) body += sf::counting_body(std::min(per, blocks_per_channel - at), c * 100000u + at);
  }
  return body;
}

class IvagEngine : public ::testing::Test {
 protected:
  // A fresh kernel and module wired to this test's rig.
  void Wire() {
    iopk::Reset();
    ivag::ResetState();
    g_rig = &rig;
    io = MakeIo();
    ivag::SetEngineIo(&io);
  }
  void SetUp() override {
    Wire();
    // The module as ivagInit leaves it, without its threads: the test plays their part.
    ivag::s_iInitialize = 1;
    ivag::s_IVagMng.spu_start = 0x5010;
    ivag::s_IVagMng.spu_size = 0x40000;
    ivag::SpuMmng_Init(0x5010, 0x40000);
    ivag::s_IVagMng.master_l = ivag::s_IVagMng.master_r = 0x3FFF;
    ivag::s_IVagMng.master_track = ivag::s_IVagMng.trans_track = ivag::kNone;
    for (int i = 0; i < ivag::kVoiceSlots; ++i) {
      ivag::s_IVagVoice[i].core = 0;
      ivag::s_IVagVoice[i].voice = static_cast<uint8_t>(i);
    }
    for (auto& e : ivag::s_IVagStatePack.entry) e[0] = -1;
    ASSERT_EQ(ivag::ivagSetPacketBuffer(8192), 1);
  }
  void TearDown() override {
    ivag::ResetState();
    iopk::Reset();
    g_rig = nullptr;
  }

  // The main thread's work for what has happened so far.
  void Pump() {
    for (bool again = true; again;) {
      again = false;
      if (ivag::s_IVagMng.trans_state == 2 && ivag::s_ucIrqFlag) {
        ivag::_IRQProc();
        again = true;
      }
      if (ivag::s_IVagMng.trans_state == 1 && ivag::s_ucTransFlag) {
        ivag::_AfterTransProc();
        again = true;
      }
    }
  }
  void FireIrq() {
    ASSERT_NE(rig.irq_handler, nullptr);
    rig.irq_handler(1, nullptr);
    Pump();
  }
  // A stereo "SShd" track on track 0, preloaded and keyed on; the second half not yet sent.
  void PlayStereo(uint32_t blocks_per_channel) {
    sf::SShd h;
    h.body_size = 2 * 16 * blocks_per_channel;
    rig.stream = sf::sshd_header(h) + Interleaved(2, blocks_per_channel);
    ASSERT_EQ(ivag::ivagSetup(0, 0), 1);
    Pump();
    ivag::_CommandPlay(0);
  }
  uint8_t Flag(uint32_t spu_addr) const { return rig.spu[spu_addr + 1]; }
  uint32_t Index(uint32_t spu_addr) const { return sf::block_index(rig.spu.data() + spu_addr); }

  Rig rig;
  ivag::EngineIo io{};
};

TEST_F(IvagEngine, StereoPreloadPlayAndHalfInterrupts) {
  sf::SShd h;
  h.body_size = 2 * 2048 * 16;  // 64 KiB a channel: four halves
  rig.stream = sf::sshd_header(h) + Interleaved(2, 2048 * 16 / 16);
  ASSERT_EQ(ivag::ivagSetup(0, 3), 1);
  const ivag::IVagTrack& t = ivag::s_IVagTrack[0];
  ASSERT_EQ(t.channels, 2);
  EXPECT_EQ(t.half_size, 8192);
  EXPECT_EQ(t.slot[0]->spu_size, 16384);
  EXPECT_EQ(t.slot[0]->spu_addr, 0x5010u);
  EXPECT_EQ(t.slot[1]->spu_addr, 0x5010u + 16384);
  Pump();
  // The preload filled the first half of each channel, block by block in stream order.
  EXPECT_EQ(t.state, 3);
  EXPECT_EQ(ivag::s_IVagStatePack.state[0], 3);
  EXPECT_EQ(rig.transfers, 8);
  const uint32_t a0 = t.slot[0]->spu_addr, a1 = t.slot[1]->spu_addr;
  for (uint32_t b = 0; b < 512; ++b) {
    ASSERT_EQ(Index(a0 + b * 16), b) << b;
    ASSERT_EQ(Index(a1 + b * 16), 100000 + b) << b;
  }
  EXPECT_EQ(Flag(a0), 6);
  EXPECT_EQ(Flag(a0 + 16), 2);
  EXPECT_EQ(Flag(a0 + 8192 - 16), 2);
  EXPECT_EQ(ivag::s_IVagMng.trans_state, 0);

  ivag::_CommandPlay(0);
  EXPECT_EQ(t.state, 4);
  EXPECT_EQ(rig.switches[0x1500], 3u);  // both voices of core 0 keyed on
  EXPECT_EQ(rig.params[2u << 8 | 0], 0x1000);
  EXPECT_EQ(rig.params[3u << 8 | 2], 0x80FF);
  EXPECT_EQ(rig.params[4u << 8 | 2], 0xDFE0);
  EXPECT_EQ(rig.addrs[0x2040], a0);
  ASSERT_EQ(rig.messages.size(), 1u);
  EXPECT_EQ(rig.messages[0][0], 1u);  // track 0 started
  EXPECT_EQ(ivag::s_IVagMng.master_track, 0);
  Pump();
  // The second half is filled, its last block jumping back to the start; then the master waits.
  EXPECT_EQ(Index(a0 + 8192), 512u);
  EXPECT_EQ(Flag(a0 + 16384 - 16), 3);
  EXPECT_EQ(Flag(a1 + 16384 - 16), 3);
  EXPECT_EQ(ivag::s_IVagMng.trans_state, 2);
  EXPECT_EQ(rig.addrs[0x1F00], a0 + 8192 - 16);  // the last block of the half playing
  EXPECT_EQ(rig.attrs[4], 1u);

  // Each interrupt refills the half just played; the fourth half ends the sound.
  for (int i = 0; i < 4 && t.state == 4; ++i) {
    rig.nax = a0;
    FireIrq();
  }
  EXPECT_EQ(t.state, 6);
  EXPECT_EQ(ivag::s_IVagStatePack.state[0], 6);
  EXPECT_EQ(rig.switches[0x1600], 3u);
  EXPECT_EQ(rig.messages.back()[1], 1u);  // track 0 ended
  // Its last data block stops the voice.
  bool stop_seen = false;
  for (uint32_t at = a0; at < a0 + 16384; at += 16) stop_seen = stop_seen || Flag(at) == 1;
  EXPECT_TRUE(stop_seen);
  EXPECT_EQ(ivag::SpuMmng_Alloc(0x40000), 0x5010);  // both blocks given back
}

TEST_F(IvagEngine, MonoVagpAt24kTakesOneBlockAndIsReadAHalfAtATime) {
  rig.stream = sf::vagp_header(24000, 2048) + sf::counting_body(128);
  ASSERT_EQ(ivag::ivagSetup(2, 0), 1);
  const ivag::IVagTrack& t = ivag::s_IVagTrack[2];
  EXPECT_EQ(t.channels, 1);
  EXPECT_EQ(t.half_size, 4096);
  EXPECT_EQ(t.slot[0]->spu_size, 8192);
  EXPECT_EQ(ivag::SpuMmng_Alloc(0x40000 - 8192), 0x5010 + 8192);
  // Without an interleave the stream is read a half at a time, the short body padded.
  Pump();
  EXPECT_EQ(t.state, 3);
  const uint32_t a = t.slot[0]->spu_addr;
  EXPECT_EQ(Index(a + 16 * 127), 127u);
  EXPECT_EQ(Flag(a), 6);
  EXPECT_EQ(rig.spu[a + 2048 + 4], 0);
  EXPECT_EQ(Flag(a + 4096 - 16), 1);
}

TEST_F(IvagEngine, ShortSShdIsPaddedMarkedAndEnds) {
  sf::SShd h;
  h.channels = 1;
  h.body_size = 4096;
  rig.stream = sf::sshd_header(h) + sf::counting_body(256);
  ASSERT_EQ(ivag::ivagSetup(0, 0), 1);
  Pump();
  const ivag::IVagTrack& t = ivag::s_IVagTrack[0];
  const uint32_t a = t.slot[0]->spu_addr;
  EXPECT_EQ(t.state, 3);
  EXPECT_EQ(Index(a + 4096 - 16), 255u);
  EXPECT_EQ(Flag(a + 4096 - 32), 0);
  EXPECT_EQ(Flag(a + 4096 - 16), 1);
  // The rest of the half is silence.
  for (uint32_t at = a + 4096; at < a + 8192; ++at) {
    if ((at & 15) != 1) {
      ASSERT_EQ(rig.spu[at], 0) << at;
    }
  }
  ivag::_CommandPlay(0);
  Pump();
  for (int i = 0; i < 3 && t.state == 4; ++i) FireIrq();
  EXPECT_EQ(t.state, 6);
}

TEST_F(IvagEngine, BadHeadersLeaveTheTrackFree) {
  struct Case {
    const char* name;
    std::string header;
    const char* line;  // printed after "ivagSetup : ERROR!!! ", or "" for a host-log line
  };
  sf::SShd pcm;
  pcm.type = 0;
  sf::SShd rate;
  rate.rate = 44100;
  // A rate of 0 is a multiple of 12000: it gets as far as a half size of 0, which has no memory.
  sf::SShd zero;
  zero.rate = 0;
  sf::SShd three;
  three.channels = 3;
  std::string other = sf::sshd_header(sf::SShd{});
  std::memcpy(other.data(), "RIFF", 4);
  const Case cases[] = {{"pcm", sf::sshd_header(pcm), "16bit PCM data is not supported...\n"},
                        {"rate", sf::sshd_header(rate), "This vag data is not supported...sampling rate=44100\n"},
                        {"rate 0", sf::sshd_header(zero), "can't allocate spu memory...\n"},
                        {"channels", sf::sshd_header(three), ""},
                        {"tag", other, "read file is not supported... RIFF\n"}};
  for (const Case& c : cases) {
    rig.stream = c.header + sf::counting_body(256);
    rig.pos = 0;
    rig.printed.clear();
    ivag::s_IVagStatePack.entry[1][0] = 5;
    EXPECT_EQ(ivag::ivagSetup(1, 0), 0) << c.name;
    if (*c.line) {
      EXPECT_EQ(rig.printed, std::string("ivagSetup : ERROR!!! ") + c.line) << c.name;
    }
    EXPECT_EQ(ivag::s_IVagTrack[1].state, 0) << c.name;
    EXPECT_EQ(ivag::s_IVagStatePack.entry[1][0], -1) << c.name;
    for (const ivag::IVagVoice& v : ivag::s_IVagVoice) EXPECT_EQ(v.flags & ivag::kSlotTaken, 0) << c.name;
  }
  EXPECT_EQ(ivag::SpuMmng_Alloc(0x40000), 0x5010);
}

TEST_F(IvagEngine, QueueHoldsTwoCommandsATrackAndReserveRefusesBusyTracks) {
  ivag::s_IVagTrack[4].state = 4;
  EXPECT_EQ(ivag::ivagPause(4), 1);
  EXPECT_EQ(ivag::ivagClose(4), 1);
  EXPECT_EQ(ivag::ivagClose(4), 0);
  EXPECT_EQ(ivag::ivagPlay(4), 0);  // not in state 2, 3 or 5
  EXPECT_EQ(ivag::ivagReserveSetup(4, 1), 0);
  EXPECT_EQ(ivag::ivagReserveSetup(5, -1), 0);
  EXPECT_EQ(ivag::ivagReserveSetup(5, 2), 1);
  EXPECT_EQ(ivag::s_IVagTrack[5].state, 1);
  EXPECT_EQ(ivag::ivagGetReserveSetupResult(5), -1);
}

TEST_F(IvagEngine, LoopingTrackRereadsFromTheSectorAlignedLoopStart) {
  sf::SShd h;
  h.channels = 1;
  h.loop_start = 200;  // byte 3200 of the channel
  h.loop_end = 1024;   // 16 KiB
  h.body_size = 32768;
  rig.stream = sf::sshd_header(h) + sf::counting_body(2048);
  ASSERT_EQ(ivag::ivagSetup(0, 0), 1);
  EXPECT_EQ(rig.loop_start, 2048 + 2048);  // the sector holding byte 3200 of the body
  EXPECT_EQ(rig.loop_end, (1024 * 16 + 4080) & ~2047);
  Pump();
  ivag::_CommandPlay(0);
  Pump();
  const ivag::IVagTrack& t = ivag::s_IVagTrack[0];
  const uint32_t a = t.slot[0]->spu_addr;
  rig.nax = 0x1FFFF0;  // never past an interrupt point: one half per interrupt
  // The half after the loop end starts again at the loop start, 1152 bytes into its sector.
  FireIrq();
  EXPECT_EQ(Index(a + 16384 - 16), 1023u);
  EXPECT_EQ(Index(a), 200u);
  EXPECT_EQ(Index(a + 8192 - 16), 200u + 511);
  for (int i = 0; i < 8; ++i) FireIrq();
  EXPECT_EQ(t.state, 4);
  EXPECT_EQ(t.played, 0);
  EXPECT_EQ(t.transferred, 0);
}

TEST_F(IvagEngine, AlreadyPassedInterruptIsHandledAtOnce) {
  PlayStereo(2048);
  const uint32_t a0 = ivag::s_IVagTrack[0].slot[0]->spu_addr;
  // The voice is already past the interrupt point when the master is armed.
  rig.nax = a0 + 8192 + 32;
  const int before = rig.transfers;
  Pump();
  EXPECT_GT(rig.transfers, before + 8);  // the next half went out without an interrupt
  EXPECT_EQ(ivag::s_IVagTrack[0].half_count, 1);
}

TEST_F(IvagEngine, PauseKeysOffAtTheNextInterruptAndPlayResumesOnTheOtherHalf) {
  PlayStereo(8192);
  Pump();
  ivag::_CommandPause(0);
  EXPECT_EQ(ivag::s_IVagTrack[0].state, 4);
  rig.nax = ivag::s_IVagTrack[0].slot[0]->spu_addr;
  FireIrq();
  EXPECT_EQ(ivag::s_IVagTrack[0].state, 5);
  EXPECT_EQ(rig.switches[0x1600], 3u);
  const ivag::IVagTrack& t = ivag::s_IVagTrack[0];
  ivag::_CommandPlay(0);
  EXPECT_EQ(t.state, 4);
  const uint32_t half = (t.flags & ivag::kFlagFirstHalf) ? 8192u : 0u;
  EXPECT_EQ(rig.addrs[0x2040], t.slot[0]->spu_addr + half);
}

TEST_F(IvagEngine, KeyOnsOfBothCoresGoOutBeforeTheirMixSwitches) {
  ivag::s_IVagVoice[1].core = 1;
  ivag::s_IVagVoice[1].voice = 5;
  PlayStereo(2048);
  std::vector<uint32_t> ids;
  for (const auto& [id, value] : rig.switch_log) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x1500, 0x1501, 0x1B00, 0x1900, 0x1B01, 0x1901}));
  EXPECT_EQ(rig.switches[0x1500], 1u);
  EXPECT_EQ(rig.switches[0x1501], 1u << 5);
  EXPECT_EQ(rig.switches[0x1901], 1u << 5);  // reverb send on after set-up
}

TEST_F(IvagEngine, SlotsWithoutAVoiceAreNeverKeyedOrWritten) {
  // After the game's first voice 38, slots 10-15 carry numbers 48-53, which name no SPU2 voice.
  for (int i = 0; i < ivag::kVoiceSlots; ++i) {
    ivag::s_IVagVoice[i].core = static_cast<uint8_t>((38 + i) / 24);
    ivag::s_IVagVoice[i].voice = static_cast<uint8_t>((38 + i) % 24);
  }
  for (int i = 0; i < 10; ++i) ivag::s_IVagVoice[i].flags = ivag::kSlotTaken;
  sf::SShd h;
  h.body_size = 2 * 2048 * 16;
  rig.stream = sf::sshd_header(h) + Interleaved(2, 2048);
  ASSERT_EQ(ivag::ivagSetup(0, 0), 1);
  EXPECT_EQ(ivag::s_IVagTrack[0].slot[0], &ivag::s_IVagVoice[10]);
  Pump();
  ivag::_CommandPlay(0);
  Pump();
  EXPECT_EQ(ivag::s_IVagTrack[0].state, 4);
  EXPECT_TRUE(rig.params.empty());
  EXPECT_TRUE(rig.switch_log.empty());
  EXPECT_EQ(rig.addrs.count(0x2040u | 2), 0u);
  EXPECT_EQ(rig.addrs.count(0x1F00u | 2), 0u);
}

TEST_F(IvagEngine, ZeroDivisorsGiveTheDividendWithOneLineAPlace) {
  LogCapture log;
  ivag::IVagTrack& t = ivag::s_IVagTrack[0];
  ivag::IVagVoice& v = ivag::s_IVagVoice[0];
  v.flags = ivag::kSlotTaken;
  v.ch_size = 4096;
  t.slot[0] = &v;
  t.flags = ivag::kFlagSetUp;
  t.state = 4;
  t.held = 1;  // nothing more is sent
  t.interleave = 2048;
  t.body_size = 4096;
  const auto transfer_ended = [&](int channels, int half) {
    t.channels = channels;
    t.half_size = half;
    t.current = 0;
    v.write_offset = 512;
    v.transferred = 0;
    v.last_transfer = 2048;
    ivag::s_IVagMng.trans_state = 1;
    ivag::s_IVagMng.trans_track = 0;
    ivag::_AfterTransProc();
  };
  transfer_ended(1, 0);
  EXPECT_EQ(v.write_offset, 2560);  // the remainder is the dividend
  transfer_ended(1, 0);
  transfer_ended(0, 8192);
  EXPECT_NE(t.current, 0);
  transfer_ended(0, 8192);
  // The master's last half with a half size of 0: the interrupt lies at the data's last block.
  t.channels = 1;
  t.half_size = 0;
  v.played = 4096;
  t.flags = ivag::kFlagSetUp;
  ivag::s_IVagMng.master_track = 0;
  rig.nax = 0x1FFFF0;
  ivag::_SetIntrMasterTrack();
  EXPECT_EQ(rig.addrs[0x1F00], v.spu_addr + 4080);
  EXPECT_EQ(log.starting("iop: division"),
            (std::vector<std::string>{"iop: division by zero at ivag _AfterTransProc half 0 (0a001) dividend 00000a00",
                                      "iop: division by zero at ivag _AfterTransProc nch 0 (0a002) dividend 00000001",
                                      "iop: division by zero at ivag _SetIntrMasterTrack half 0 (0a004) dividend 00000ff0"}));
}

// A stream that runs dry holds up the reading, a fixed step at a time, until the reader has
// delivered the data; then the streamer goes on with it: nothing padded, the track not ended.
class IvagDry : public IvagEngine {
 protected:
  static uint64_t Us(uint64_t us) { return us * iopk::kCyclesPerSecond / 1000000; }
  // Runs fn on an IOP thread until it returns.
  static void OnIopThread(const std::function<void()>& fn) {
    struct Job {
      const std::function<void()>* fn;
      bool done;
    } job{&fn, false};
    const iopk::ThreadParam p{0x2000000, 0,
                              [](void* a) {
                                Job* j = static_cast<Job*>(a);
                                (*j->fn)();
                                j->done = true;
                              },
                              0x800, 30};
    const int id = iopk::CreateThread(&p);
    ASSERT_GT(id, 0);
    iopk::StartThread(id, &job);
    for (int i = 0; i < 100 && !job.done; ++i) iopk::Advance(iopk::Now() + Us(10000));
    EXPECT_TRUE(job.done);
  }
  // The stream stays dry for `ms` from now: only what lies before byte `limit` of the file is there.
  void DryFor(size_t limit, uint64_t ms) {
    rig.limit = limit;
    rig.refill_at = iopk::Now() + Us(ms * 1000);
    rig.polls.clear();
  }
  // The streamer asked every `step_us` until the data was there, and took it at the first ask after.
  void ExpectPolledEvery(uint64_t step_us) {
    ASSERT_GE(rig.polls.size(), 2u);
    size_t i = 1;
    for (; i < rig.polls.size() && rig.polls[i - 1] < rig.refill_at; ++i) {
      EXPECT_EQ(rig.polls[i] - rig.polls[i - 1], Us(step_us)) << i;
    }
    EXPECT_GE(rig.polls[i - 1], rig.refill_at);
    EXPECT_LT(rig.polls[i - 1], rig.refill_at + Us(step_us));
  }
  uint32_t PacketIndex(int block) const {
    return sf::block_index(static_cast<const uint8_t*>(iopk::Ptr(ivag::PacketBuffer())) + 16 * block);
  }
};

TEST_F(IvagDry, APreloadWaitsInFourMillisecondStepsAndGoesOnWithTheData) {
  sf::SShd h;
  h.channels = 1;
  h.body_size = 16384;
  rig.stream = sf::sshd_header(h) + sf::counting_body(1024);
  DryFor(2048, 10);  // the header sector only
  int r = 0;
  OnIopThread([&] { r = ivag::ivagSetup(0, 0); });
  EXPECT_EQ(r, 1);
  ExpectPolledEvery(4000);
  Pump();
  const ivag::IVagTrack& t = ivag::s_IVagTrack[0];
  EXPECT_EQ(t.state, 3);
  const uint32_t a = t.slot[0]->spu_addr;
  for (uint32_t b = 0; b < 512; ++b) ASSERT_EQ(Index(a + 16 * b), b) << b;
  EXPECT_EQ(Flag(a + 8192 - 16), 2);  // not an end: more data follows
}

TEST_F(IvagDry, LoopReadsWaitInSixteenMillisecondSteps) {
  sf::SShd h;
  h.channels = 1;
  h.loop_start = 0;
  h.loop_end = 1024;  // 16 KiB of the 32 KiB body
  h.body_size = 32768;
  rig.stream = sf::sshd_header(h) + sf::counting_body(2048);
  ASSERT_EQ(ivag::ivagSetup(0, 0), 1);
  Pump();
  ivag::IVagTrack& t = ivag::s_IVagTrack[0];
  ivag::IVagVoice& v = *t.slot[0];
  ASSERT_EQ(t.state, 3);

  // The block that reaches the loop end.
  v.read = 16384 - 2048;
  v.write_offset = 0;
  rig.pos = 2048 + static_cast<size_t>(v.read);
  DryFor(rig.pos, 40);
  int n = 0;
  OnIopThread([&] { n = ivag::_ReadTrackData(&t); });
  EXPECT_EQ(n, 2048);
  ExpectPolledEvery(16000);
  EXPECT_EQ(PacketIndex(0), 896u);
  EXPECT_EQ(PacketIndex(127), 1023u);
  EXPECT_NE(v.flags & ivag::kSlotWrapped, 0);
  EXPECT_EQ(v.read, 0);

  // The first block after the jump back to the loop start.
  DryFor(2048, 20);
  OnIopThread([&] { n = ivag::_ReadTrackData(&t); });
  EXPECT_EQ(n, 2048);
  ExpectPolledEvery(16000);
  EXPECT_EQ(PacketIndex(0), 0u);
  EXPECT_EQ(PacketIndex(127), 127u);
  EXPECT_EQ(t.state, 3);
}

// With its threads: the command thread takes up reserved set-ups while the EE polls the result.
class IvagThreads : public IvagEngine {
 protected:
  void SetUp() override { Wire(); }
};

TEST_F(IvagThreads, ReservedSetupRunsOnTheCommandThreadAndForceResetDropsThePacketBuffer) {
  ASSERT_EQ(ivag::ivagInit(), 1);
  EXPECT_EQ(ivag::ivagInit(), 0);
  EXPECT_NE(ivag::PacketBuffer(), 0u);
  EXPECT_GT(ivag::s_iSetupThreadID, 0);
  sf::SShd h;
  h.body_size = 2 * 2048 * 16;
  rig.stream = sf::sshd_header(h) + Interleaved(2, 2048);
  EXPECT_EQ(ivag::ivagReserveSetup(0, 3), 1);
  EXPECT_EQ(ivag::ivagGetReserveSetupResult(0), -1);
  EXPECT_EQ(ivag::ivagReserveSetup(0, 3), 0);
  EXPECT_NE(rig.printed.find("ivagReserveSetup : ERROR!!! track is busy... select track id = 0, stat = 1"),
            std::string::npos);
  iopk::Advance(iopk::Now() + 36864000);
  EXPECT_EQ(ivag::ivagGetReserveSetupResult(0), 1);
  EXPECT_GE(ivag::s_IVagTrack[0].state, 2);
  EXPECT_EQ(ivag::ivagGetChNum(0), 2);

  EXPECT_EQ(ivag::ivagForceReset(), 0);
  EXPECT_EQ(ivag::PacketBuffer(), 0u);
  EXPECT_EQ(ivag::s_IVagTrack[0].state, 0);
  EXPECT_EQ(ivag::s_IVagStatePack.entry[0][0], -1);
  EXPECT_GT(ivag::s_IVagMng.thread, 0);
  // Without a packet buffer the next set-up fails.
  rig.pos = 0;
  EXPECT_EQ(ivag::ivagReserveSetup(1, 3), 1);
  iopk::Advance(iopk::Now() + 36864000);
  EXPECT_EQ(ivag::ivagGetReserveSetupResult(1), 0);
  // The reservation is given back: the track is free again.
  EXPECT_EQ(ivag::s_IVagTrack[1].state, 0);
  EXPECT_EQ(ivag::s_IVagStatePack.state[1], 0);
  EXPECT_EQ(ivag::ivagReserveSetup(1, 3), 1);
  EXPECT_EQ(ivag::ivagQuit(), 1);
  EXPECT_EQ(ivag::ivagQuit(), 0);
}

}  // namespace
