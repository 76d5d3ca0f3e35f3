// The ADS, EMS VAG and interleaved VAG clients against recording handlers in slots 5, 3 and 10 on
// the real IOP path; the EMS VAG bank lookup on synthetic banks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/tq/tqmfstrm.h"
#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdstream.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_bank.h"
#include "tests/support/tq_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

using tqfx::Low;

// Shared fixture for the three stream clients. Client state outlives a test, so SetUp starts the
// simulated IOP first and then resets each client before tqsdInit, and TearDown resets the clients
// while the IOP side is still up.
class TqStream : public ::testing::Test {
 protected:
  void SetUp() override {
    tqfx::start();
    tqsd_reset();
    tqsdstream_reset();
    tqmfstrm_reset();
    ASSERT_EQ(tqsdInit(), 1);
  }
  void TearDown() override {
    tqsdstream_reset();
    tqmfstrm_reset();
    tqsd_reset();
    tqfx::stop();
  }
};

// The recorder in slot 5 stores each command with its words. The set-up reply of 7 must come back
// as 1 and a reply of 0 as 0, so the client reduces the module's answer to a yes or no.
TEST_F(TqStream, AdsCommands) {
  tqfx::reply(5, 0x3020000, 7);
  EXPECT_EQ(tqsdadsSetupWithLsn(1, 1234, 5678), 1);
  tqfx::reply(5, 0x3020000, 0);
  EXPECT_EQ(tqsdadsSetupWithLsn(1, 1234, 5678), 0);
  tqsdadsSync();
  tqsdadsClose(1);
  tqsdadsPlay(1, 1);
  tqsdadsStop(1);
  tqsdadsVolume(1, 0x13FFF, 0x2000);
  tqadsGetPcm(9);
  const std::vector<tqfx::Call> c = tqfx::calls_of(5);
  ASSERT_EQ(c.size(), 8u);
  const std::vector<uint32_t> cmds = tqfx::commands(5);
  EXPECT_EQ(cmds, (std::vector<uint32_t>{0x3020000, 0x3020000, 0x3030000, 0x3040000, 0x3060000, 0x3070000,
                                         0x3090000, 0x3100000}));
  EXPECT_EQ((std::vector<uint32_t>{c[0].word(0), c[0].word(1), c[0].word(2)}), (std::vector<uint32_t>{1, 1234, 5678}));
  EXPECT_EQ(c[2].size, 0);
  EXPECT_EQ(c[3].size, 16);
  EXPECT_EQ(c[4].word(1), 1u);
  // Call 6 is the volume command. Its left value is cut to 16 bits: 0x13FFF goes out as 0x3FFF.
  EXPECT_EQ(c[6].word(1), 0x3FFFu);
  EXPECT_EQ(c[7].word(0), 9u);
}

// Adds an initialised EMS VAG client and a sample of 0x3000 bytes, one and a half of the client's
// 0x2000 halves.
class EmsVag : public TqStream {
 protected:
  void SetUp() override {
    TqStream::SetUp();
    // Both replies must be in place before use: the first lets tqsdemsvagInit succeed, the second
    // lets each later start pass its set-up.
    tqfx::reply(3, 0x10000, 1);
    tqfx::reply(3, 0x2000000, 1);
    ASSERT_EQ(tqsdemsvagInit(), 1);
    ASSERT_GE(tqsd_rpc_thread(), 1);
    for (size_t i = 0; i < sample_.size(); ++i) sample_[i] = static_cast<uint8_t>(i * 7);
    data_ = std::make_unique<Low>(sample_);
    // Measured after the initialisation, so a later difference is only what a start has allocated.
    free_ = iopk::QueryMaxFreeMemSize();
  }
  // Sets what the module will answer to a status query. Nothing changes in the client until its
  // next call that asks.
  void status(int s) { tqfx::reply(3, 0x2070000, s); }
  // Calls the client's callback directly, without the RPC path, and returns the reply word it
  // points to: 1 for a piece sent, 0 for one refused.
  static void* request(int32_t offset, int32_t length) {
    int32_t w[2] = {offset, length};
    int32_t n = 0;
    void* r = tqsdemsvag_Callback(0x2040000, w, 32, &n);
    EXPECT_EQ(n, 4);
    return r;
  }
  static int32_t word(void* p) {
    int32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }
  Bytes sample_ = Bytes(0x3000);
  std::unique_ptr<Low> data_;
  uint32_t free_ = 0;
};

// Walks the client through its states, 0 idle, 1 preloading, 2 playing and back to 0, with the
// module's status replies set by hand.
TEST_F(EmsVag, StartPreloadPlayAndEnd) {
  EXPECT_EQ(tqsdemsvagStart(nullptr, 16, 1, 1, 1), 0);
  EXPECT_EQ(tqsdemsvagIsEndOfStream(), 0);
  tqfx::calls().clear();
  ASSERT_EQ(tqsdemsvagStart(data_->p, 0x3000, 22050, 0x1000, 0x2000), 1);
  // A reference to the live state, so the later checks see each change without fetching it again.
  const TqEmsVagSt& s = tqsdemsvag_state();
  ASSERT_NE(s.iop_buf, 0u);
  // Two halves and 64 bytes more, rounded up to the heap's 256-byte unit: 0x4040 becomes 0x4100.
  EXPECT_EQ(iopk::QueryMaxFreeMemSize(), free_ - ((0x4000 + 64 + 0xFF) & ~0xFFu));
  std::vector<tqfx::Call> c = tqfx::calls_of(3);
  ASSERT_EQ(c.size(), 2u);
  // The set-up carries the IOP buffer, the sample's size, its rate and the half size; the volumes
  // follow in a command of their own.
  EXPECT_EQ((std::vector<uint32_t>{c[0].command, c[0].word(0), c[0].word(1), c[0].word(2), c[0].word(3)}),
            (std::vector<uint32_t>{0x2000000, s.iop_buf, 0x3000, 22050, 0x2000}));
  EXPECT_EQ((std::vector<uint32_t>{c[1].command, c[1].word(0), c[1].word(1)}),
            (std::vector<uint32_t>{0x2080000, 0x1000, 0x2000}));
  EXPECT_EQ(s.state, 1);

  status(1);
  tqsdemsvagProc();
  EXPECT_EQ(s.state, 1);
  status(3);  // preloaded
  tqsdemsvagProc();
  EXPECT_EQ(s.state, 2);
  EXPECT_EQ(s.playing, 1);
  EXPECT_EQ(tqfx::commands(3).back(), 0x2010000u);
  // Bit 0x10 makes the difference here: 0x08 alone is not reported as the end of the stream, 0x18
  // is.
  status(0x08);
  EXPECT_EQ(tqsdemsvagIsEndOfStream(), 0);
  status(0x18);
  EXPECT_EQ(tqsdemsvagIsEndOfStream(), 1);
  // On a status of 8 the client's own step closes the player and gives the IOP buffer back, so the
  // stop below finds nothing to do and returns 0.
  status(8);  // ended
  tqsdemsvagProc();
  EXPECT_EQ(s.state, 0);
  EXPECT_EQ(s.iop_buf, 0u);
  EXPECT_EQ(tqfx::commands(3).back(), 0x2060000u);
  EXPECT_EQ(iopk::QueryMaxFreeMemSize(), free_);
  EXPECT_EQ(tqsdemsvagStop(), 0);

  // A refused set-up closes and stays idle.
  tqfx::reply(3, 0x2000000, 0);
  EXPECT_EQ(tqsdemsvagStart(data_->p, 0x3000, 22050, 1, 1), 0);
  EXPECT_EQ(tqfx::commands(3).back(), 0x2060000u);
  EXPECT_EQ(s.state, 0);
}

// The second start must close the first before its set-up. The heap check shows that the old
// buffer was freed: only one buffer's worth is missing.
TEST_F(EmsVag, AStartWhilePlayingStopsFirst) {
  ASSERT_EQ(tqsdemsvagStart(data_->p, 0x3000, 22050, 1, 1), 1);
  status(3);
  tqsdemsvagProc();
  tqfx::calls().clear();
  ASSERT_EQ(tqsdemsvagStart(data_->p, 0x1000, 11025, 1, 1), 1);
  EXPECT_EQ(tqfx::commands(3), (std::vector<uint32_t>{0x2060000, 0x2000000, 0x2080000}));
  EXPECT_EQ(tqsdemsvag_state().state, 1);
  EXPECT_EQ(iopk::QueryMaxFreeMemSize(), free_ - ((0x4000 + 64 + 0xFF) & ~0xFFu));
}

TEST_F(EmsVag, DataRequestsFeedTheIopBuffer) {
  ASSERT_EQ(tqsdemsvagStart(data_->p, 0x3000, 22050, 1, 1), 1);
  // Each copy is expected at the start of this buffer, whatever its offset in the sample.
  const uint8_t* iop = static_cast<const uint8_t*>(iopk::Ptr(tqsdemsvag_state().iop_buf));
  // From the IOP, through the callback server: offset 0x100, 0x200 bytes.
  iopk::RpcClient cl{};
  ASSERT_EQ(iopk::SifBindRpc(&cl, TQSD_EE_SERVER, 0), 0);
  const uint32_t at = sndhost::AllocIopHeap(64);
  uint32_t* buf = static_cast<uint32_t*>(iopk::Ptr(at));
  buf[0] = 0x100;
  buf[1] = 0x200;
  // The top four bits select slot 3 and the rest is command 0x2040000. The call does not wait, so
  // ServePending has to run it on this thread. The reply goes to byte 32, just behind the 32 bytes
  // sent.
  iopk::SifCallRpc(&cl, 0x32040000, iopk::kSifNoWait, buf, 32, buf + 8, 4, nullptr, nullptr);
  EXPECT_EQ(sndhost::ServePending(), 1);
  EXPECT_EQ(buf[8], 1u);
  EXPECT_EQ(std::memcmp(iop, sample_.data() + 0x100, 0x200), 0);
  EXPECT_NE(tqsdemsvag_state().dma_id, 0);

  // While that DMA counts as pending, a request copies nothing and answers 0.
  const uint8_t before = tqsdemsvag_staging()[0];
  EXPECT_EQ(word(request(0x800, 0x10)), 0);
  EXPECT_EQ(tqsdemsvag_staging()[0], before);
  // Other commands leave the reply word.
  int32_t n = 0;
  EXPECT_EQ(word(tqsdemsvag_Callback(0x2030000, nullptr, 0, &n)), 0);
  tqfx::calls().clear();
  // The client's step confirms the copy with 0x2050000 and clears the DMA id. Without it the next
  // request would be refused, which is why a step stands between the requests below.
  tqsdemsvagProc();
  EXPECT_EQ(tqfx::commands(3), (std::vector<uint32_t>{0x2070000, 0x2050000}));
  EXPECT_EQ(tqsdemsvag_state().dma_id, 0);

  // A piece reaching past the sample: only the sample's bytes, the rest zero, one line.
  LogCapture log;
  // The sample ends at 0x3000, so 0x10 of the 0x40 bytes are real and 0x30 are zero.
  EXPECT_EQ(word(request(0x2FF0, 0x40)), 1);
  EXPECT_EQ(std::memcmp(iop, sample_.data() + 0x2FF0, 0x10), 0);
  EXPECT_EQ(iop[0x10] | iop[0x3F], 0);
  tqsdemsvagProc();
  // A negative offset gives zeros for the whole piece: byte 0x1F would be sample byte 15, which is
  // 105, if the part inside the sample were copied.
  EXPECT_EQ(word(request(-16, 0x20)), 1);
  EXPECT_EQ(iop[0] | iop[0x1F], 0);
  tqsdemsvagProc();
  EXPECT_EQ(word(request(0, 0x8000)), 1);  // more than the staging buffer holds: 16 KB go
  EXPECT_EQ(std::memcmp(iop, sample_.data(), 0x3000), 0);
  EXPECT_EQ(log.starting("tqsdemsvag:").size(), 3u);
}

// Blocks are 16 bytes with the flag in byte 1. The end is a 7 that follows a block with a loop
// end, so in the odd sample the 7 in block 1 is passed over and the one in block 3 ends it, at 64
// bytes.
TEST_F(EmsVag, BankLookupFindsTheSampleAndItsEnd) {
  Bytes odd = sndbank::vag(4, false, 0x40);
  odd[16 + 1] = 7;  // a 7 without a loop end before it does not end the sample
  odd[32 + 1] = 1;
  odd[48 + 1] = 7;
  sndbank::Sound two{sndbank::vag(6)};
  two.splits = 2;
  const sndbank::Bank b = sndbank::build({{sndbank::vag(4), 22050, 100, 1}, two, {odd, 44100, 1, 1},
                                          {sndbank::vag(5, false), 8000, 127, 1}});
  Low hd(b.hd), bd(b.bd);
  TqEmsVagInfoSt info{};
  ASSERT_EQ(tqsdemsvagGetVagInfo(hd.p, bd.p, 0, &info), 1);
  EXPECT_EQ(info.data.get(), bd.p);
  EXPECT_EQ(info.rate, 22050u);
  EXPECT_EQ(info.size, 64u);
  // The bank's volume times 128: 100 gives 12800, and 127 further down gives 16256.
  EXPECT_EQ(info.vol_l, 12800);
  EXPECT_EQ(info.vol_r, 12800);
  EXPECT_EQ(tqsdemsvagGetVagInfo(hd.p, bd.p, 1, &info), 0);  // two split blocks
  LogCapture log;
  ASSERT_EQ(tqsdemsvagGetVagInfo(hd.p, bd.p, 2, &info), 1);
  // Samples lie one after another in the body: 4 and 6 blocks come before this one, 160 bytes, and
  // its own 4 put the next at 224.
  EXPECT_EQ(info.data.get(), bd.p + 160);
  EXPECT_EQ(info.size, 64u);
  EXPECT_EQ(info.vol_l, 128);
  EXPECT_TRUE(log.starting("tqsdemsvag:").empty());
  ASSERT_EQ(tqsdemsvagGetVagInfo(hd.p, bd.p, 3, &info), 1);  // no end block: the body's end
  EXPECT_EQ(info.data.get(), bd.p + 224);
  EXPECT_EQ(info.size, 80u);
  EXPECT_EQ(info.vol_l, 16256);
  EXPECT_EQ(log.starting("tqsdemsvag:").size(), 1u);
  // The bank has samples 0 to 3. An index outside them is refused without a log line, so the count
  // stays at 1.
  EXPECT_EQ(tqsdemsvagGetVagInfo(hd.p, bd.p, 4, &info), 0);
  EXPECT_EQ(tqsdemsvagGetVagInfo(hd.p, bd.p, -1, &info), 0);
  EXPECT_EQ(log.starting("tqsdemsvag:").size(), 1u);

  // Damaged offsets: refused with a line, nothing read outside the header.
  struct Damage {
    uint32_t at;
    uint32_t value;
  };
  const uint32_t prog = sndbank::get32(b.hd, sndbank::kProgOffset);
  const uint32_t p0 = sndbank::entry(b.hd, sndbank::kProgOffset, 0);
  const uint32_t v0 = sndbank::entry(b.hd, sndbank::kVagiOffset, 0);
  for (const Damage& d : {Damage{sndbank::kProgOffset, 0x7FFFFFF0}, Damage{prog + 16, 0x100000},
                          Damage{p0, 0xFFFF0000}, Damage{v0, 0x10000}, Damage{sndbank::kHeadHeaderSize, 0x20}}) {
    // Each case damages one field in a fresh copy of a header that was just read correctly, so the
    // refusal can only come from that field.
    Bytes bad = b.hd;
    sndbank::put32(bad, d.at, d.value);
    Low h(bad);
    log.clear();
    EXPECT_EQ(tqsdemsvagGetVagInfo(h.p, bd.p, 0, &info), 0) << d.at;
    EXPECT_EQ(log.starting("tqsdemsvag:").size(), 1u) << d.at;
  }
}

// Covers the client's start, its track states, its commands and its callback against the recorder
// in slot 10.
TEST_F(TqStream, InterleavedVagCommandsAndTrackStates) {
  tqfx::Console con;
  EXPECT_EQ(tqsdivagInit(), 0);
  EXPECT_EQ(con.take(), "tqsdivagInit : ERROR!!! IOP module can't initialized...\n");
  tqfx::reply(10, 0x10000, 1);
  EXPECT_EQ(tqsdivagInit(), 1);
  EXPECT_GE(tqsd_rpc_thread(), 1);
  tqfx::respond(10, 0xE0000, [](const tqfx::Call&) {
    Bytes r(72, 0);
    // The eight track states are the bytes from 64 on in the status reply.
    for (int t = 0; t < 8; ++t) r[64 + t] = static_cast<uint8_t>(t + 1);
    return r;
  });
  // Reading a track's state only looks at the last reply fetched, so it is still 0 until the
  // update asks the module.
  EXPECT_EQ(tqsdivagGetTrackStat(3), 0);
  tqsdivagUpdateTrackStat();
  EXPECT_EQ(tqfx::ee_calls().back().rsize, 80u);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(tqsdivagGetTrackStat(t), t + 1);
  EXPECT_EQ(tqsdivagGetTrackStat(8), -1);
  EXPECT_EQ(tqsdivagGetTrackStat(-1), -1);

  tqfx::calls().clear();
  // No stream was allocated in this test, so stream 9 is unknown and the command carries -1 in its
  // place.
  tqsdivagReserveSetup(2, 9);
  tqsdivagSetPacket(0x800);
  tqsdivagSetSpuMemory(0x100000, 0x8000);
  tqsdivagPlay(2);
  tqsdivagStop(2);
  tqsdivagSetChVolume(2, 1, 0x10100, 0x200);
  tqsdivagSetCoreVoice(20);
  tqsdivagSetDmaChannel(1);
  tqsdivagSetTrackReverb(2, 1);
  tqsdivagForceReset();
  EXPECT_EQ(tqfx::commands(10), (std::vector<uint32_t>{0x40000, 0x50000, 0x60000, 0x70000, 0x80000, 0xA0000, 0xF0000,
                                                       0x100000, 0x140000, 0x150000}));
  const std::vector<tqfx::Call> c = tqfx::calls_of(10);
  EXPECT_EQ(c[0].word(1), 0xFFFFFFFFu);  // no such stream
  // Word 2 follows the track and the channel and is cut to 16 bits: 0x10100 becomes 0x100.
  EXPECT_EQ(c[5].word(2), 0x100u);
  EXPECT_EQ(c[8].word(1), 1u);
  EXPECT_EQ(tqsdivagQuit(), 0);
  EXPECT_EQ(con.take(), "tqsdivagQuit : ERROR!!! IOP module didn't be initialized...\n");

  // The size starts at -1 so that the 4 proves the callback wrote it.
  int32_t w[2] = {1, 2}, n = -1;
  void* r = tqsdivag_Callback(0x1000000, w, 8, &n);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(*static_cast<int32_t*>(r), 0);
}

}  // namespace
