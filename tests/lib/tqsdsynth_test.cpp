// The synthesizer client against a recording slot-4 handler on the real IOP path: SE packets byte
// for byte, the flush, bank and sequence loading with their failures, reverbs, the output switch
// and the surround gain pack.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdsynth.h"
#include "lib/tq/tqspummng.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "src/sound/mixhdbd.h"
#include "tests/support/sound_bank.h"
#include "tests/support/tq_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the synthesizer client against scripted replies and checks what it leaves in its packet
// buffer, in IOP memory and in the list of commands sent. The fixture brings the layers up and
// gives SPU2 row 0 one block. The tests then load a bank, because effects and sequences name it by
// index, and call the system start before they expect a sound to be accepted. Failure tests
// compare the free IOP and SPU2 memory with its earlier size, so a leak shows up. This helper
// supports that: it returns the size of row 0's first free block, or -1 for an empty list.
int32_t TqSpuFree0() {
  const int16_t h = TqSpuMmng_Manager()->free[0].head;
  return h >= 0 ? TqSpuMmng_Nodes()[h].size : -1;
}

using tqfx::Low;

// SetUp and TearDown reset both sound layers around each test, because their state is global.
// TearDown goes from the synthesizer down to the environment, the reverse of the start order.
class TqSynth : public ::testing::Test {
 protected:
  void SetUp() override {
    tqfx::start();
    tqsd_reset();
    tqsdsynth_reset();
    ASSERT_EQ(tqsdInit(), 1);
    const tqfx::SynthAreas a = tqfx::answer_synth_transfers();
    trans_ = a.trans;
    area_ = a.area;
    ASSERT_EQ(tqsdsynthInit(), 0);
    // One block of 0x1DAF70 bytes, so the first body loaded lands at 0x5010. The tests that look
    // at SPU2 addresses and free sizes rely on both numbers.
    tqsdsynthAddSpu2MemoryBlock(0, 0x5010, 0x1DAF70);
  }
  void TearDown() override {
    tqsdsynth_reset();
    tqsd_reset();
    tqfx::stop();
  }
  // Puts header and body into Low buffers for the length of the call and returns the bank index or
  // a negative code. The final 3 comes back as the fourth word of command 0x10100 and as "bank=3"
  // in that command's failure text.
  int add_bank(int port, const sndbank::Bank& b) {
    Low hd(b.hd), bd(b.bd);
    return tqsdsynthAddBankFromEE2(port, hd.p, static_cast<int>(b.hd.size()), bd.p, static_cast<int>(b.bd.size()), 3);
  }
  // The buffer starts with a 32-bit body length and the body follows at offset 4. Reading the
  // length before and after f cuts out just the bytes f added, and a call that writes nothing
  // gives an empty vector. f must not flush, since that sets the length back to zero.
  static Bytes appended(const std::function<void()>& f) {
    const uint8_t* buf = tqsdsynth_se_buf();
    uint32_t before, after;
    std::memcpy(&before, buf, 4);
    f();
    std::memcpy(&after, buf, 4);
    return Bytes(buf + 4 + before, buf + 4 + after);
  }
  // IOP address where flushed packets arrive; the flush test turns it into a pointer with
  // iopk::Ptr.
  uint32_t trans_ = 0, area_ = 0;
};

sndbank::Bank small_bank() { return sndbank::build({{sndbank::vag(4)}, {sndbank::vag(6)}}); }

TEST_F(TqSynth, SePacketsByteForByte) {
  ASSERT_EQ(add_bank(5, small_bank()), 0);
  // The bank is loaded already, so the missing system start is what makes this call fail.
  EXPECT_EQ(tqsdsynthSeOn(3, 0, 0, 0x12, 60, 100, 0, 30), -1);  // before the system start
  ASSERT_EQ(tqsdsynthSystemStart(), 0);
  struct Case {
    std::function<int()> call;
    int result;
    Bytes bytes;
  };
  // The cases run in order and share state: id 3 keeps port 5 and note 60 from its start, which is
  // why the volume, pan and bend packets carry 60 though their callers pass no note. The third
  // byte counts the bytes after it: 24 with a program change, 22 when program 0xFF leaves out the
  // two-byte 0xC0 message. Bend is sent as value + 8192 in two 7-bit halves, low first: 0 gives 00
  // 40, -8191 gives 01 00 and 8191 gives 7F 7F.
  const std::vector<Case> cases = {
      {[] { return tqsdsynthSeOn(3, 0, 0, 0x12, 60, 100, 0, 30); }, 3,
       {0xFF, 5, 24, 0xC0, 0x12, 0xF9, 1, 0, 30, 0, 0xF9, 2, 0, 0x00, 0x40, 0xF9, 0, 0, 100, 0, 0xFD, 0x10, 0, 60, 3, 0x7F, 0}},
      {[] { return tqsdsynthSeOn(3, 0, 0, 0xFF, 60, 100, -8191, 30); }, 3,
       {0xFF, 5, 22, 0xF9, 1, 0, 30, 0, 0xF9, 2, 0, 0x01, 0x00, 0xF9, 0, 0, 100, 0, 0xFD, 0x10, 0, 60, 3, 0x7F, 0}},
      {[] { return tqsdsynthSeVolume(3, 90); }, 0, {0xFF, 5, 7, 0xFD, 0, 0, 60, 3, 90, 0}},
      {[] { return tqsdsynthSePan(3, 20); }, 0, {0xFF, 5, 7, 0xFD, 1, 0, 60, 3, 20, 0}},
      {[] { return tqsdsynthSePitchBend(3, 8191); }, 0, {0xFF, 5, 7, 0xFD, 2, 0, 60, 3, 0x7F, 0x7F}},
      {[] { return tqsdsynthChangeSeParam(2, 3, 0); }, 0, {0xFF, 5, 7, 0xFD, 2, 0, 60, 3, 0x00, 0x40}},
      {[] { return tqsdsynthChangeSeParam(3, 3, 0); }, 0, {}},
      {[] { return tqsdsynthSeOff(3); }, 0, {0xFF, 5, 7, 0xFD, 0x10, 0, 60, 3, 0, 0}},
      {[] { return tqsdsynthSeOff(3); }, 0, {}},  // already free
      {[] { return tqsdsynthSeStreamOn(7, 0, 1, 0x22, 0x30, 0x50, 0x10); }, 7,
       {0xFF, 5, 13, 0xFE, 1, 7, 0, 0, 0x10, 0xA1, 0x22, 0x30, 0x50, 0x10, 0, 0}},
      {[] { return tqsdsynthSeStreamOn_forSurround(8, 0, 1, 0x22, 0x30); }, 8,
       {0xFF, 5, 13, 0xFE, 1, 8, 0, 0, 0x10, 0xA1, 0x22, 0x30, 1, 63, 0, 0}},
      {[] { return tqsdsynthSeStreamOff(7); }, 0, {0xFF, 5, 13, 0xFE, 1, 7, 0, 0, 0x10, 0xA1, 0x22, 0x30, 0, 0x40, 0, 0}},
      // Ids outside 0..125, negative ones included; a bank outside the table.
      {[] { return tqsdsynthSeOn(126, 0, 0, 1, 1, 1, 0, 0); }, -1, {}},
      {[] { return tqsdsynthSeOn(-1, 0, 0, 1, 1, 1, 0, 0); }, -1, {}},
      {[] { return tqsdsynthSeOn(1, 16, 0, 1, 1, 1, 0, 0); }, -1, {}},
      {[] { return tqsdsynthSeVolume(126, 1); }, -1, {}},
      {[] { return tqsdsynthSePan(-5, 1); }, -1, {}},
  };
  tqfx::Console con;
  for (size_t i = 0; i < cases.size(); ++i) {
    int r = 0;
    // The packet is compared before the result because appended() is what runs the call and fills
    // r.
    EXPECT_EQ(appended([&] { r = cases[i].call(); }), cases[i].bytes) << i;
    EXPECT_EQ(r, cases[i].result) << i;
  }
  // Four of the five refused calls print a line. The one with bank 16 returns -1 silently.
  EXPECT_EQ(con.take(),
            "<tqlibsdsynth> can't se on. - wrong-se-id=126\n<tqlibsdsynth> can't se on. - wrong-se-id=-1\n"
            "<tqlibsdsynth> se index isn't exist. - id=126\n<tqlibsdsynth> se index isn't exist. - id=-5\n");

  // A mono output writes pan 63 whatever the caller asks.
  tqsdsynthSetMono();
  EXPECT_EQ(tqsdsynth_data().bank[0].stereo, 0);
  // Started outside appended(), so its packet is not compared; it is needed because a pan message
  // is written only for an id in use.
  tqsdsynthSeOn(4, 0, 0, 0xFF, 60, 100, 0, 30);
  EXPECT_EQ(appended([] { tqsdsynthSePan(4, 20); }), (Bytes{0xFF, 5, 7, 0xFD, 1, 0, 60, 4, 63, 0}));
  // Removing the bank frees its ids: later messages write nothing.
  EXPECT_EQ(tqsdsynthRemoveBank(0), 0);
  // The id is in range but free, so the result is 0, unlike the -1 for an id such as 126.
  EXPECT_EQ(appended([] { EXPECT_EQ(tqsdsynthSeVolume(4, 1), 0); }), Bytes{});
}

TEST_F(TqSynth, ThePacketKeepsItsBodyBelow1020BytesAndFlushesOncePerFrame) {
  ASSERT_EQ(add_bank(5, small_bank()), 0);
  tqsdsynthSystemStart();
  tqsdsynthSeOn(0, 0, 0, 0xFF, 1, 1, 0, 0);                                 // 25
  for (int i = 1; i <= 4; ++i) tqsdsynthSeStreamOn(i, 0, 0, 1, 1, 1, 1);     // 64
  for (int i = 0; i < 92; ++i) tqsdsynthSeVolume(0, i);                     // 920
  const uint8_t* buf = tqsdsynth_se_buf();
  uint32_t len;
  std::memcpy(&len, buf, 4);
  // An effect start without program change takes 3 + 22 = 25 bytes, a stream start 3 + 13 = 16 and
  // a volume message 3 + 7 = 10, so 25 + 4 * 16 + 92 * 10 = 1009.
  ASSERT_EQ(len, 1009u);
  EXPECT_EQ(tqsdsynthSeVolume(0, 1), 0);
  std::memcpy(&len, buf, 4);
  EXPECT_EQ(len, 1019u);
  tqfx::Console con;
  // Another 10 bytes would make 1029, so the message is refused and the length stays at 1019. The
  // volume call fails without text; the start call after it prints the length.
  EXPECT_EQ(tqsdsynthSeVolume(0, 1), -2);
  EXPECT_EQ(tqsdsynthSeOn(9, 0, 0, 0xFF, 1, 1, 0, 0), -2);
  EXPECT_EQ(con.take(), "<tqlibsdsynth> can't se on. - valid-size=1019\n");

  uint8_t* area = static_cast<uint8_t*>(iopk::Ptr(area_));
  // The fill value makes bytes the transfer did not touch recognisable.
  std::memset(area, 0xEE, TQSYN_SE_BUF);
  EXPECT_EQ(tqsdsynthSeFlush(), 0);
  uint32_t sent;
  std::memcpy(&sent, area, 4);
  EXPECT_EQ(sent, 1019u);
  // The flush clears the length but leaves the body bytes in the local buffer, so they can still
  // be compared here.
  EXPECT_EQ(std::memcmp(area + 4, buf + 4, 1019), 0);
  std::memset(area, 0xEE, TQSYN_SE_BUF);
  const size_t before = tqfx::commands(4).size();
  EXPECT_EQ(tqsdsynthSeFlush(), 0);  // empty: 16 bytes still go
  EXPECT_EQ(area[0] | area[1] | area[2] | area[3], 0);
  EXPECT_NE(area[15], 0xEE);
  // Byte 15 was overwritten and byte 16 was not, which pins the empty transfer to 16 bytes.
  EXPECT_EQ(area[16], 0xEE);
  EXPECT_EQ(tqfx::commands(4).size(), before + 1);
  EXPECT_EQ(tqfx::commands(4).back(), 0x10800u);
}

TEST_F(TqSynth, AddingABankMovesHeaderAndBodyInPieces) {
  // A header over two transfer pieces and a body over two bounce buffers.
  std::vector<sndbank::Sound> sounds(1, {sndbank::vag(0x5001)});
  sndbank::Bank b = sndbank::build(sounds);
  b.hd.resize(0x4000 + 0x123, 0x5C);
  // Leave less than 0x80000 of IOP memory so the bounce buffer halves once.
  const uint32_t free_now = iopk::QueryMaxFreeMemSize();
  // Leaves a 0x70000-byte hole. A bounce buffer of 0x80000 does not fit there, but half of it
  // does, even after the header and its mono copy have taken their share.
  const uint32_t filler = sndhost::AllocIopHeap(free_now - 0x70000);
  ASSERT_NE(filler, 0u);
  tqfx::calls().clear();
  tqfx::Console con;
  // Port -1 is accepted, unlike -2 or 16, and the record ends up with port 0.
  ASSERT_EQ(add_bank(-1, b), 0);
  const TqSynBankSt& rec = tqsdsynth_data().bank[0];
  EXPECT_EQ(rec.port, 0);
  // The header of 0x4123 bytes is rounded up to a multiple of 16, which gives 0x4130. The second
  // transfer still carries the exact remainder of 0x123 bytes.
  EXPECT_EQ(rec.hd_size, 0x4130u);
  EXPECT_EQ(rec.bd_size, 0x50010u);
  EXPECT_EQ(rec.spu, 0x5010u);
  EXPECT_EQ(std::memcmp(iopk::Ptr(rec.hd), b.hd.data(), b.hd.size()), 0);
  char expect[200];
  std::snprintf(expect, sizeof expect, "HD IOP Addr:0x%x...0x%x\nMono HD IOP Addr:0x%x...0x%x\n", rec.hd,
                rec.hd + 0x4130, rec.mono_hd, rec.mono_hd + 0x4130);
  EXPECT_EQ(con.take(), expect);

  const std::vector<tqfx::Call> c = tqfx::calls_of(4);
  std::vector<uint32_t> cmds;
  for (const tqfx::Call& x : c) cmds.push_back(x.command);
  // In order: two header pieces, the mono copy made from the header already in IOP memory, the
  // body pieces as 0x900 with a 0x800 before each and one after the last, and finally the bank
  // registration.
  EXPECT_EQ(cmds, (std::vector<uint32_t>{0xB00, 0xB00, 0x10700, 0x800, 0x900, 0x800, 0x900, 0x800, 0x10100}));
  EXPECT_EQ(c[0].word(1), 0x4000u);
  EXPECT_EQ(c[1].word(0), rec.hd + 0x4000);
  EXPECT_EQ(c[1].word(1), 0x123u);
  EXPECT_EQ(c[2].word(0), rec.mono_hd);
  EXPECT_EQ(c[2].word(1), rec.hd);
  EXPECT_EQ(c[2].word(2), 0x4130u);
  EXPECT_EQ(c[3].word(1), 1u);
  EXPECT_EQ(c[4].word(3), 0x5010u);
  EXPECT_EQ(c[4].word(4), 0x40000u);  // the halved bounce buffer
  // The second piece goes 0x40000 bytes behind the first: 0x5010 + 0x40000 = 0x45010. The two
  // sizes, 0x40000 and 0x10010, add up to the body's 0x50010.
  EXPECT_EQ(c[6].word(3), 0x45010u);
  EXPECT_EQ(c[6].word(4), 0x10010u);
  // The last piece is still in the bounce buffer's memory after the load, so it can be compared
  // with the body from 0x40000 on.
  EXPECT_EQ(std::memcmp(iopk::Ptr(c[6].word(2)), b.bd.data() + 0x40000, 0x10010), 0);
  EXPECT_EQ((std::vector<uint32_t>{c[8].word(0), c[8].word(1), c[8].word(2), c[8].word(3)}),
            (std::vector<uint32_t>{0, 0x5010, rec.hd, 3}));
  sndhost::FreeIopHeap(filler);
}

TEST_F(TqSynth, BankFailuresGiveTheirCodesAndLeaveNothingBehind) {
  const sndbank::Bank b = small_bank();
  const uint32_t free_before = iopk::QueryMaxFreeMemSize();
  struct Case {
    int port;
    std::function<void()> setup;
    int code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {17, [] {}, -2, "<tqsdsynthAddBankFromEE2> wrong port number. - port=17\n"},
      {16, [] {}, -2, "<tqsdsynthAddBankFromEE2> wrong port number. - port=16\n"},
      {-2, [] {}, -2, "<tqsdsynthAddBankFromEE2> wrong port number. - port=-2\n"},
      {1, [] { tqsdsynthAssociateSpu2MemBlockIdWithPort(2, 1u << 1); }, -1,
       "<tqsdsynthAddBankFromEE2> cannot allocate SPU2 memory..."},
      {1, [] { tqfx::reply(4, 0x900, 5); }, -1, "<tqsdsynthAddBankFromEE2> can't trans bd to spu2. - res=5\n"},
      {1, [] { tqfx::reply(4, 0x10100, 9); }, -6,
       "<tqsdsynthAddBankFromEE2> can't load hd to hsyn csl. - res=9\nbank=3\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    // Undoes what an earlier case changed: all 16 ports go back to row 0 and both commands succeed
    // again. The 0x900 reply is the piece size rounded up to 64, for example 0x10010 to 0x10040;
    // another value counts as a failed transfer, as the case replying 5 shows.
    tqsdsynthAssociateSpu2MemBlockIdWithPort(0, 0xFFFF);
    tqfx::respond(4, 0x900, [](const tqfx::Call& c) { return tqfx::words({(c.word(4) + 63) & ~63u}); });
    tqfx::reply(4, 0x10100, 0);
    k.setup();
    tqfx::Console con;
    EXPECT_EQ(add_bank(k.port, b), k.code);
    std::string out = con.take();
    // Everything after the allocation lines.
    const size_t at = out.find("<");
    // Cases that get as far as the header first print its addresses. Those vary, so the comparison
    // starts at the first "<".
    EXPECT_EQ(out.substr(at == std::string::npos ? 0 : at), k.text);
    EXPECT_EQ(tqsdsynth_data().bank[0].hd, 0u);
    EXPECT_EQ(iopk::QueryMaxFreeMemSize(), free_before);
    // The full size means that the body's block was freed and also merged back into the row.
    EXPECT_EQ(TqSpuFree0(), 0x1DAF70);
  }
}

TEST_F(TqSynth, TheTableAndIopMemoryRunOut) {
  const sndbank::Bank b = small_bank();
  // Sixteen bodies fill the row exactly: fifteen splits and one exact fit use the 16 nodes.
  TqSpuMmng_Init();
  tqsdsynthAddSpu2MemoryBlock(0, 0x5010, 16 * static_cast<int32_t>(b.bd.size()));
  for (int i = 0; i < TQSYN_BANKS; ++i) ASSERT_EQ(add_bank(i, b), i);
  tqfx::Console con;
  // Table and SPU2 row are both full here; the text shows that the table is checked first.
  EXPECT_EQ(add_bank(0, b), -1);
  EXPECT_EQ(con.take(), "<tqsdsynthAddBankFromEE2> bank table over flow.\n");
  EXPECT_EQ(tqsdsynthRemoveBank(16), -1);
  EXPECT_EQ(tqsdsynthRemoveBank(-1), -1);
  EXPECT_EQ(con.take(),
            "<tqsdsynthRemoveBank> wong bank index. - index=16\n<tqsdsynthRemoveBank> wong bank index. - index=-1\n");
  for (int i = 0; i < TQSYN_BANKS; ++i) ASSERT_EQ(tqsdsynthRemoveBank(i), 0);

  // No IOP memory for the header.
  std::vector<uint32_t> fill;
  while (iopk::QueryMaxFreeMemSize() >= 0x100) fill.push_back(sndhost::AllocIopHeap(iopk::QueryMaxFreeMemSize()));
  EXPECT_EQ(add_bank(0, b), -3);
  // The failed load cleans up through the remove call, which reports twice that there is no header
  // to free.
  EXPECT_EQ(con.take(), "<tqsdsynthAddBankFromEE2> can't alloc iop heap\nhd-addr=0x0\n"
                        "<tqsdsynthRemoveBank> hd data is't exist. - id=0\n<tqsdsynthRemoveBank> hd data is't exist. - id=0\n");
  EXPECT_EQ(tqsdsynth_data().bank[0].hd, 0u);
  for (uint32_t a : fill) sndhost::FreeIopHeap(a);
}

// A header block whose end reaches the top of IOP memory (0x200000, past 0x1FFFFF) is refused.
TEST_F(TqSynth, AHeaderEndingAtTheTopOfIopMemoryIsRefused) {
  // A header of whole 256-byte blocks, so its end is its block's end.
  sndbank::Bank b = small_bank();
  b.hd.resize((b.hd.size() + 255) & ~size_t{255});
  const uint32_t x = static_cast<uint32_t>(b.hd.size());
  std::vector<uint32_t> fill;
  uint32_t top = 0, top_size = 0;
  while (const uint32_t n = iopk::QueryMaxFreeMemSize()) {
    if (n < 0x100) break;
    const uint32_t a = sndhost::AllocIopHeap(n);
    // Takes every large block and remembers the one that ends at the top of memory, because the
    // holes are cut from it.
    if (a + n == iopk::kRamSize) top = a, top_size = n;
    else fill.push_back(a);
  }
  ASSERT_NE(top, 0u);
  // Three header sizes are needed: the low hole, the used block between and the high hole.
  ASSERT_GE(top_size, 3 * x);
  // Holes of the header's size: one low, one ending at the top, a used block between.
  sndhost::FreeIopHeap(top);
  // Allocation proceeds from the low end, so taking the surplus first leaves exactly the last 3 *
  // x bytes; the assertion on high confirms the layout.
  if (top_size > 3 * x) fill.push_back(sndhost::AllocIopHeap(top_size - 3 * x));
  const uint32_t low = sndhost::AllocIopHeap(x);
  fill.push_back(sndhost::AllocIopHeap(x));
  const uint32_t high = sndhost::AllocIopHeap(x);
  ASSERT_EQ(high + x, iopk::kRamSize);
  sndhost::FreeIopHeap(low);
  sndhost::FreeIopHeap(high);
  tqfx::Console con;
  // A bank needs two blocks of this size, one for the header and one for its mono copy. One fits
  // the low hole, and the other can only end at the top.
  EXPECT_EQ(add_bank(0, b), -3);
  EXPECT_EQ(tqsdsynth_data().bank[0].hd, 0u);
  // rfind with position 0 tests for a prefix; the cleanup text after it is left open.
  EXPECT_EQ(con.take().rfind("<tqsdsynthAddBankFromEE2> can't alloc iop heap\n", 0), 0u);
  for (uint32_t a : fill) sndhost::FreeIopHeap(a);
}

TEST_F(TqSynth, SequencesReverbsAndTheOutputSwitch) {
  ASSERT_EQ(add_bank(2, small_bank()), 0);
  tqfx::Console con;
  const Bytes sq(100, 0x42);
  Low sqm(sq);
  EXPECT_EQ(tqsdsynthAddSqFromEE(-1, 0, sqm.p, 100), 0);
  const TqSynSqSt q = tqsdsynth_data().sq[0];
  // 100 bytes rounded up to a multiple of 16.
  EXPECT_EQ(q.size, 112u);
  EXPECT_EQ(std::memcmp(iopk::Ptr(q.addr), sq.data(), 100), 0);
  EXPECT_EQ(tqfx::calls_of(4).back().command, 0x20000u);
  EXPECT_EQ(tqfx::calls_of(4).back().word(1), q.addr);
  EXPECT_EQ(tqsdsynthAddSqFromEE(4, 0, sqm.p, 100), -2);
  EXPECT_EQ(tqsdsynthAddSqFromEE(1, 16, sqm.p, 100), -4);
  EXPECT_EQ(tqsdsynthPlaySq(0, 1), -1);  // not started
  tqsdsynthSystemStart();
  tqfx::reply(4, 0x20100, 1);
  EXPECT_EQ(tqsdsynthPlaySq(0, 1), 0);
  EXPECT_EQ(tqsdsynthCheckSqEos(0), 1);
  EXPECT_EQ(tqsdsynthPlaySq(-1, 1), -1);  // the music layer's "no music"
  EXPECT_EQ(tqsdsynthPlaySq(1, 1), -1);
  tqfx::reply(4, 0x20400, 4);
  EXPECT_EQ(tqsdsynthStopSq(0), -1);
  EXPECT_EQ(tqsdsynthCheckSqEos(4), -1);
  const size_t sent = tqfx::calls_of(4).size();
  EXPECT_EQ(tqsdsynthSqVolume(-1, 5), 0);
  EXPECT_EQ(tqsdsynthSqVolume(4, 5), 0);
  // An index outside 0..3 returns 0 and sends no command, unlike the play and end checks, which
  // return -1.
  EXPECT_EQ(tqfx::calls_of(4).size(), sent);
  tqsdsynthSqVolume(0, -2);
  EXPECT_EQ(tqfx::calls_of(4).back().word(1), 0xFFFFFFFEu);
  con.take();

  // Mono and back: the bank reloaded with its mono header, the sequence re-bound.
  tqfx::calls().clear();
  tqsdsynthSetMono();
  std::vector<uint32_t> cmds = tqfx::commands(4);
  // One 0x500, then sixteen commands of which the last is 0x11100 for 15, then 0xC00, 0x10100,
  // 0x20700 and 0x400: 1 + 16 + 4 = 21.
  ASSERT_EQ(cmds.size(), 21u);
  EXPECT_EQ(cmds[0], 0x500u);
  EXPECT_EQ(cmds[16], 0x11100u);
  EXPECT_EQ(tqfx::calls_of(4)[16].word(0), 15u);
  EXPECT_EQ(cmds[17], 0xC00u);
  EXPECT_EQ(cmds[18], 0x10100u);
  EXPECT_EQ(tqfx::calls_of(4)[18].word(2), tqsdsynth_data().bank[0].mono_hd);
  EXPECT_EQ(cmds[19], 0x20700u);
  EXPECT_EQ(tqfx::calls_of(4)[19].word(4), 0u);
  EXPECT_EQ(cmds[20], 0x400u);

  // Reverbs.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tqsdsynthAddReverb(7, 1, 2, -3, 0x8004, 5, 6, i & 1), i);
  EXPECT_EQ(tqsdsynthAddReverb(7, 1, 2, 3, 4, 5, 6, 0), -2);
  EXPECT_EQ(tqsdsynthSetReverb(1), 0);
  const tqfx::Call rv = tqfx::calls_of(4).back();
  EXPECT_EQ(rv.command, 0x400700u);
  EXPECT_EQ(rv.size, 32);
  // Parameters are packed in pairs: 7 with the flag 1 in the next byte gives 0x107, 1 and 2 give
  // 0x20001, 5 and 6 give 0x60005. The two between are sign-extended from 16 bits, so 0x8004
  // becomes 0xFFFF8004.
  EXPECT_EQ((std::vector<uint32_t>{rv.word(0), rv.word(1), rv.word(2), rv.word(3), rv.word(4), rv.word(5)}),
            (std::vector<uint32_t>{1, 0x107, 0x20001, 0xFFFFFFFD, 0xFFFF8004, 0x60005}));
  EXPECT_EQ(tqsdsynthSetReverb(4), -1);
  EXPECT_EQ(tqsdsynthRemoveReverb(2), 0);
  EXPECT_EQ(tqsdsynthRemoveReverb(2), -1);
  EXPECT_EQ(tqsdsynthRemoveReverb(-1), -1);
  EXPECT_EQ(con.take(),
            "<tqlibsdsynth> reverb table over flow.\n<tqsdsynthSetReverb> wrong reverb id. - id=4\n"
            "<tqsdsynthRemoveReverb> reverb not defined. - id=2\n<tqsdsynthRemoveReverb> wrong reverb id. - id=-1\n");
  EXPECT_EQ(tqsdsynthRemoveSq(0), 0);
  EXPECT_EQ(tqsdsynthRemoveSq(0), -1);
}

TEST_F(TqSynth, TheSurroundPackSendsGainsInGroupsOf16) {
  ASSERT_EQ(add_bank(2, small_bank()), 0);
  tqsdsynthSystemStart();
  for (int id = 0; id < 20; ++id) tqsdsynthSeStreamOn_forSurround(id, 0, 0, 0xF0 + (id & 1), 1);
  // Each record starts with volume and angle. A full turn is 2048 steps, so 512 is a quarter and
  // 1024 a half turn.
  std::vector<TqSynSurroundSt> rec(20, TqSynSurroundSt{127, 0, {0, 0}});
  rec[1] = {127, -512, {0, 0}};
  rec[2] = {127, 512, {0, 0}};
  rec[3] = {300, 1024, {0, 0}};
  rec[4] = {64, 0, {0, 0}};
  rec[5] = {-4, 0, {0, 0}};
  tqfx::calls().clear();
  tqsdsynthPackSeStreamSurroundOn(9, 20, rec.data());
  const std::vector<tqfx::Call> c = tqfx::calls_of(4);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].command, 0x411C00u);
  // Sixteen entries of three words, 16 * 12 = 192 bytes; the other four entries go in a second
  // command.
  EXPECT_EQ(c[0].size, 192);
  const auto gains = [&](int k) { return c[0].word(3 * k); };
  EXPECT_EQ(gains(0), 16383u);                     // A 16383, B 0
  EXPECT_EQ(gains(1), 16383u << 16);               // B 16383
  // Gains are kept in 15 bits, so -16383 becomes 0x8000 - 0x3FFF = 0x4001. A sits in the low half
  // of the word and B, the negated sine, in the high half.
  EXPECT_EQ(gains(2), 0x4001u << 16);              // B -16383
  EXPECT_EQ(gains(3), 0x4001u);                    // A -16383, the volume clamped
  // 16383 * 64 / 127 = 8256. In the next record the volume -4 is clamped to 0.
  EXPECT_EQ(gains(4), 8256u);
  EXPECT_EQ(gains(5), 0u);
  EXPECT_EQ(c[0].word(1), 0xFFF0u);                // program 0xF0 sign-extended, id 0
  EXPECT_EQ(c[0].word(4), 0x1FFF1u);
  EXPECT_EQ(c[0].word(2), tqsdsynth_data().bank[0].hd);
  // Entry 3 of the second command is id 16 + 3 = 19, held in the upper half of the word above the
  // program.
  EXPECT_EQ(c[1].word(3 * 3 + 1) >> 16, 19u);
  EXPECT_EQ(c[1].word(3 * 4 + 2), 0u);             // zero after the last entry
  EXPECT_EQ(_Sinf(0), 0);
  EXPECT_EQ(_Cosf(0), 16383);
  EXPECT_EQ(_Sinf(-512), -16383);
}

}  // namespace

namespace {

// A stage bank merged from two map sound files goes to the synthesizer like any other.
TEST_F(TqSynth, MergedStageBankLoads) {
  Bytes f1 = sndbank::map_file({3, 7}, 0x10), f2 = sndbank::map_file({5}, 0x80);
  // The buffers start at the largest size the merge may fill and are cut to the reported sizes
  // afterwards, so the loader sees only real data.
  sndbank::Bank merged{Bytes(kMixHdMax), Bytes(kMixBdMax)};
  int32_t hd_size = 0, bd_size = 0;
  std::vector<int16_t> table(8192, -1);
  ASSERT_EQ(MixHdBd_Mix(merged.hd.data(), &hd_size, merged.bd.data(), &bd_size, table.data(), f1.data(), f2.data()), 0);
  merged.hd.resize(hd_size);
  merged.bd.resize(bd_size);
  tqfx::Console con;
  ASSERT_EQ(add_bank(6, merged), 0);
  // The header address lines are still printed on success; an error would carry this prefix.
  EXPECT_EQ(con.take().find("<tqsdsynthAddBankFromEE2>"), std::string::npos);
  const TqSynBankSt& b = tqsdsynth_data().bank[0];
  EXPECT_EQ(b.hd_size, 576u);
  EXPECT_EQ(0, std::memcmp(iopk::Ptr(b.hd), merged.hd.data(), merged.hd.size()));
}

}  // namespace
