// DMA chain walking on channels 1 and 2.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "runtime/rq/rq_int.h"
#include "tests/support/dma_chain.h"

namespace {

// Builds DMA chains in a DmaBuf, kicks them with rq_dma_kick and reads VU1 memory to learn which
// blocks arrived and in what order. A Kick holds the register values that start a transfer; a
// ChainCase pairs a builder with the arrival order and the log text it must give. The markers
// share one running sum in the queue, so arrival numbers start at 1 once per queue and the table
// test makes a new queue for each case. The later tests cover a full call stack, the tag cap and
// kicks that deliver no block.
struct Kick {
  uint32_t channel, chcr, madr, qwc, tadr;
};

// Each marker block is one quadword of VIF codes that adds 1 to ROW.x (MODE 2) and writes the
// sum to VU1 quadword `id`: VU1[id].x is then the order in which the block arrived (0: never).
uint32_t marker(DmaBuf& b, uint32_t id) {
  b.align();
  // Two NOPs fill the block up to four words, so a tag's QWC counts it as exactly 1. The returned
  // address serves as ADDR or MADR where a case sends the marker from outside the chain.
  return b.words({vif::unpack(vif::S32, 1, id), 1, vif::nop(), vif::nop()});
}

struct ChainCase {
  const char* name;
  std::function<Kick(DmaBuf&)> build;
  std::map<uint32_t, uint32_t> order;  // marker id -> arrival order
  std::string log;                     // expected message ("" = none)
};

class RqDma : public ::testing::Test {
 protected:
  void SetUp() override {
    RqOptions o{};
    rq = rq_create(&o);
    // The markers depend on this mode: without the add to ROW, each would write its plain data
    // word 1 and the order would be lost.
    rq->vif_mode = 2;
  }
  void TearDown() override { rq_destroy(rq); }
  Rq* rq = nullptr;
};

TEST_F(RqDma, ChainsDeliverBlocksInOrder) {
  const uint32_t ch = dma_chcr_chain();
  std::vector<ChainCase> cases = {
      {"cnt then end",
       [&](DmaBuf& b) {
         uint32_t t = b.tag(DMA_CNT, 2);
         marker(b, 1), marker(b, 2);
         b.tag(DMA_END, 1);
         marker(b, 3);
         return Kick{1, ch, 0, 0, t};
       },
       {{1, 1}, {2, 2}, {3, 3}}, ""},
      {"next jumps over a block",
       [&](DmaBuf& b) {
         uint32_t t = b.tag(DMA_NEXT, 1, 0);
         marker(b, 1);
         b.tag(DMA_END, 1);
         marker(b, 2);  // skipped
         uint32_t t2 = b.tag(DMA_END, 1);
         marker(b, 3);
         // Word 1 of a tag is its ADDR. The target is built after the tag that names it, so the
         // address is patched in here.
         b.at(t)[1] = t2;
         return Kick{1, ch, 0, 0, t};
       },
       {{1, 1}, {3, 2}}, ""},
      {"ref and refs send from ADDR and go on after the tag",
       [&](DmaBuf& b) {
         uint32_t d1 = marker(b, 1);
         uint32_t d2 = marker(b, 2);
         // Marker 2 lies behind marker 1 in memory but is sent first, so an arrival order of 2, 1
         // shows that ADDR was used.
         uint32_t t = b.tag(DMA_REF, 1, d2);
         b.tag(DMA_REFS, 1, d1);
         b.tag(DMA_END, 0);
         return Kick{1, ch, 0, 0, t};
       },
       {{2, 1}, {1, 2}}, ""},
      {"refe ends after its data",
       [&](DmaBuf& b) {
         uint32_t d = marker(b, 1);
         uint32_t t = b.tag(DMA_REFE, 1, d);
         b.tag(DMA_END, 1);
         marker(b, 2);
         return Kick{1, ch, 0, 0, t};
       },
       {{1, 1}}, ""},
      {"call and ret nest two deep",
       [&](DmaBuf& b) {
         // Subroutines are built innermost first, so each call already knows its target. The walk
         // is: call (1), call (2), ret (3) back to the tag after marker 2, ret (4) back to the tag
         // after marker 1, end (5).
         uint32_t sub2 = b.tag(DMA_RET, 1);
         marker(b, 3);
         uint32_t sub1 = b.tag(DMA_CALL, 1, sub2);
         marker(b, 2);
         b.tag(DMA_RET, 1);
         marker(b, 4);
         uint32_t t = b.tag(DMA_CALL, 1, sub1);
         marker(b, 1);
         b.tag(DMA_END, 1);
         marker(b, 5);
         return Kick{1, ch, 0, 0, t};
       },
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, ""},
      {"third call overflows after sending its data",
       [&](DmaBuf& b) {
         uint32_t c3 = b.tag(DMA_CALL, 1, 0);
         marker(b, 3);
         uint32_t c2 = b.tag(DMA_CALL, 1, c3);
         marker(b, 2);
         uint32_t t = b.tag(DMA_CALL, 1, c2);
         marker(b, 1);
         // Closes the chain into a loop. If the third call were followed, marker 1 would arrive
         // again and hold 4 instead of 1.
         b.at(c3)[1] = t;
         return Kick{1, ch, 0, 0, t};
       },
       {{1, 1}, {2, 2}, {3, 3}}, "rq: dma1 call stack overflow"},
      {"ret with an empty stack ends",
       [&](DmaBuf& b) {
         uint32_t t = b.tag(DMA_RET, 1);
         marker(b, 1);
         b.tag(DMA_END, 1);
         marker(b, 2);
         return Kick{1, ch, 0, 0, t};
       },
       {{1, 1}}, ""},
      {"cnt with QWC 0 goes on at the next quadword",
       [&](DmaBuf& b) {
         // No data follows, so the next tag is read 16 bytes on.
         uint32_t t = b.tag(DMA_CNT, 0);
         b.tag(DMA_END, 1);
         marker(b, 1);
         return Kick{1, ch, 0, 0, t};
       },
       {{1, 1}}, ""},
      {"TIE stops after the IRQ tag's data",
       [&](DmaBuf& b) {
         uint32_t t = b.tag(DMA_CNT, 1, 0, true);
         marker(b, 1);
         b.tag(DMA_END, 1);
         marker(b, 2);
         return Kick{1, dma_chcr_chain(false, true), 0, 0, t};
       },
       {{1, 1}}, ""},
      {"without TIE the IRQ bit is ignored",
       [&](DmaBuf& b) {
         uint32_t t = b.tag(DMA_CNT, 1, 0, true);
         marker(b, 1);
         b.tag(DMA_END, 1);
         marker(b, 2);
         return Kick{1, ch, 0, 0, t};
       },
       {{1, 1}, {2, 2}}, ""},
      {"bad data address is logged and skipped",
       [&](DmaBuf& b) {
         uint32_t t = b.tag(DMA_REF, 3, 0x1234);
         b.tag(DMA_END, 1);
         marker(b, 1);
         return Kick{1, ch, 0, 0, t};
       },
       {{1, 1}}, "rq: dma1 bad address 00001234 (3 qw)"},
      {"an empty block at a low address is checked too, and nothing is read",
       [&](DmaBuf& b) {
         uint32_t t = b.tag(DMA_REF, 0, 0x100);
         b.tag(DMA_END, 1);
         marker(b, 1);
         return Kick{1, ch, 0, 0, t};
       },
       {{1, 1}}, "rq: dma1 bad address 00000100 (0 qw)"},
      {"bad tag address ends the walk",
       [&](DmaBuf& b) {
         // The inline marker is still delivered, because the target is checked when the walk moves
         // on to it.
         uint32_t t = b.tag(DMA_NEXT, 1, 0x8000);
         marker(b, 1);
         return Kick{1, ch, 0, 0, t};
       },
       {{1, 1}}, "rq: dma1 bad tag address 00008000"},
      {"channel 2 checks its addresses too",
       [&](DmaBuf& b) {
         uint32_t t = b.tag(DMA_REFE, 1, 0xFFF0);
         return Kick{2, ch, 0, 0, t};
       },
       {}, "rq: dma2 bad address 0000fff0 (1 qw)"},
      {"chain kick with QWC sends MADR first, then walks TADR",
       [&](DmaBuf& b) {
         uint32_t m = marker(b, 1);
         uint32_t t = b.tag(DMA_END, 1);
         marker(b, 2);
         // The tag ID in CHCR decides whether a walk follows the MADR block: cnt lets it go on at
         // TADR, while end in the next case finishes the transfer there.
         return Kick{1, dma_chcr_chain(false, false, 0, DMA_CNT), m, 0x10001, t};  // low 16 bits count
       },
       {{1, 1}, {2, 2}}, ""},
      {"chain kick with QWC and tag ID end does not walk",
       [&](DmaBuf& b) {
         uint32_t m = marker(b, 1);
         uint32_t t = b.tag(DMA_END, 1);
         marker(b, 2);
         return Kick{1, dma_chcr_chain(false, false, 0, DMA_END), m, 1, t};
       },
       {{1, 1}}, ""},
      {"normal mode sends QWC from MADR",
       [&](DmaBuf& b) {
         uint32_t m = marker(b, 1);
         marker(b, 2);
         b.tag(DMA_END, 1);
         marker(b, 3);
         // TADR points at a marker, not at a tag; normal mode ignores it and stops after two
         // quadwords, so marker 3 stays 0.
         return Kick{1, dma_chcr_normal(), m, 2, m};
       },
       {{1, 1}, {2, 2}}, ""},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the fixture's queue by hand, which resets ROW, VU1 memory and the kick count
    // between cases. The last queue is left for the fixture to destroy.
    TearDown();
    SetUp();
    DmaBuf b;
    Kick k = c.build(b);
    ::testing::internal::CaptureStderr();
    rq_dma_kick(rq, k.channel, k.chcr, k.madr, k.qwc, k.tadr);
    std::string err = ::testing::internal::GetCapturedStderr();
    for (uint32_t id = 1; id < 8; id++) {
      auto it = c.order.find(id);
      // A marker that is not in the map must still hold 0, so a block sent by mistake fails the
      // case as surely as a missing one.
      EXPECT_EQ(rq->vu1_mem[id].w[0], it == c.order.end() ? 0u : it->second) << "marker " << id;
    }
    if (c.log.empty())
      EXPECT_EQ(err, "");
    else
      EXPECT_EQ(err, c.log + "\n");
    // The kick counts once even when its walk ended on an error.
    EXPECT_EQ(rq->frame_kicks, 1u);
  }
}

// An ASP of 3 in the given CHCR counts as a full stack: a ret pops the second entry, never the
// word after the stack, and a call overflows.
TEST_F(RqDma, AspOfThreeCountsAsAFullStack) {
  DmaBuf b;
  uint32_t back = b.tag(DMA_END, 1);
  marker(b, 2);
  uint32_t stray = b.tag(DMA_END, 1);
  marker(b, 3);
  uint32_t t = b.tag(DMA_RET, 1);
  marker(b, 1);
  // Entry 1 is the top of channel 1's two-entry stack, so the ret must go to marker 2; reaching
  // marker 3 would mean it popped entry 2.
  rq->dma_stack[0][1] = back;
  rq->dma_stack[1][0] = stray;  // what a pop past channel 1's stack would read
  rq_dma_kick(rq, 1, dma_chcr_chain(false, false, 3), 0, 0, t);
  EXPECT_EQ(rq->vu1_mem[1].w[0], 1u);
  EXPECT_EQ(rq->vu1_mem[2].w[0], 2u);
  EXPECT_EQ(rq->vu1_mem[3].w[0], 0u);

  uint32_t c = b.tag(DMA_CALL, 1, back);
  marker(b, 4);
  ::testing::internal::CaptureStderr();
  rq_dma_kick(rq, 1, dma_chcr_chain(false, false, 3), 0, 0, c);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "rq: dma1 call stack overflow\n");
  // ROW carries on from the first kick, where markers 1 and 2 took 1 and 2.
  EXPECT_EQ(rq->vu1_mem[4].w[0], 3u);
  EXPECT_EQ(rq->vu1_mem[2].w[0], 2u);  // the call's target never ran again
}

// A chain that never ends stops silently after 1,000,000 tags; TTE hands every tag's upper
// words to the VIF, which counts the tags.
TEST_F(RqDma, EndlessChainStopsAtTheCap) {
  DmaBuf b;
  // QWC is 0, so the tag's upper two words, an UNPACK code and its data 1, are all the VIF gets
  // per tag.
  uint32_t t = b.tag(DMA_NEXT, 0, 0, false, vif::unpack(vif::S32, 1, 9), 1);
  b.at(t)[1] = t;
  ::testing::internal::CaptureStderr();
  rq_dma_kick(rq, 1, dma_chcr_chain(true), 0, 0, t);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(rq->vu1_mem[9].w[0], 1000000u);
}

// From the GS into memory: counted as a readback, nothing walked.
TEST_F(RqDma, ChannelOneFromTheGsCountsAReadback) {
  DmaBuf b;
  uint32_t m = marker(b, 1);
  rq_dma_kick(rq, 1, 0x4 /* chain, DIR 0 */, m, 3, m);
  EXPECT_EQ(rq->readbacks, 1u);
  // 3 quadwords of 16 bytes.
  EXPECT_EQ(rq->readback_bytes, 48u);
  EXPECT_EQ(rq->vu1_mem[1].w[0], 0u);
  rq_dma_kick(rq, 5, dma_chcr_chain(), m, 1, m);  // no such channel: nothing moves
  EXPECT_EQ(rq->vu1_mem[1].w[0], 0u);
  // The kick on channel 5 is counted although it moved nothing.
  EXPECT_EQ(rq->frame_kicks, 2u);
}

}  // namespace
