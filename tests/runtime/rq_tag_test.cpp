// Kick tags: packet registrations met by the DMA walk, scopes, frame roll-over and the profile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/rq/rq_int.h"
#include "tests/support/dma_chain.h"
#include "tests/support/gif_packet.h"

namespace {

using namespace gif;

class RqTag : public ::testing::Test {
 protected:
  void SetUp() override {
    RqOptions o{};
    rq = rq_create(&o);
    rqg_ad(0x18, 0x8000ull | 0x8000ull << 32);
  }
  void TearDown() override { rq_destroy(rq); }
  void rqg_ad(uint32_t reg, uint64_t v) {
    std::vector<RqQw> p = ad_packet({{reg, v}});
    for (const RqQw& q : p) rq_fifo_write(rq, 3, &q);
  }
  // A normal-mode kick of one POINT packet; returns the packet's address.
  uint32_t point_packet() {
    uint32_t at = buf.here();
    RqQw t = tag(1, true, PACKED, 1, D_XYZ2, 0);
    RqQw x = xyz2(1, 1, 0);
    buf.words({t.w[0], t.w[1], t.w[2], t.w[3]});
    buf.words({x.w[0], x.w[1], x.w[2], x.w[3]});
    return at;
  }
  void kick(uint32_t at) { rq_dma_kick(rq, 2, 1, at, 2, 0); }
  // Kind of the last record's last tag run (or its own tag).
  uint16_t last_kind() {
    const RqRecHeader* h = reinterpret_cast<const RqRecHeader*>(rq->rec->headers.data);
    const RqRecHeader& r = h[rq->rec->count - 1];
    if (!r.nruns) return r.tag.kind;
    return reinterpret_cast<const RqTagRun*>(rq->rec->runs.data)[r.first_run + r.nruns - 1].tag.kind;
  }
  RqKickTag t(uint16_t kind, uint32_t id = 0) { return RqKickTag{kind, 0, 0, id, 0}; }
  Rq* rq = nullptr;
  DmaBuf buf{64};
};

TEST_F(RqTag, PacketTagsMatchRoundedAddressesAndEndWithTheKick) {
  uint32_t p = point_packet();
  RqKickTag hud = t(RQ_TAG_HUD, 1);
  rq_tag_packet(rq, p + 7, &hud);
  kick(p);
  EXPECT_EQ(last_kind(), RQ_TAG_HUD);
  EXPECT_EQ(rq->tag_packet.kind, 0);  // cleared at the end of the kick
  EXPECT_EQ(rq->rec->tag.kind, 0);
  // Registering again keeps one entry with the later tag.
  RqKickTag menu = t(RQ_TAG_MENU, 2);
  rq_tag_packet(rq, p, &menu);
  EXPECT_EQ(rq->tag_count[rq->tag_cur], 1u);
  kick(p);
  EXPECT_EQ(last_kind(), RQ_TAG_MENU);
  EXPECT_EQ(rq->tag_stats.hits, 2u);
  EXPECT_EQ(rq->tag_stats.packets, 2u);
}

TEST_F(RqTag, ScopesAndKindZeroPacketTags) {
  uint32_t p = point_packet();
  uint32_t q = point_packet();
  RqKickTag fx = t(RQ_TAG_EFFECT), none = t(RQ_TAG_NONE, 9);
  rq_tag_scope(rq, &fx);
  rq_tag_packet(rq, p, &none);
  kick(p);  // a kind-0 packet tag leaves the scope in force
  EXPECT_EQ(last_kind(), RQ_TAG_EFFECT);
  kick(q);  // no registered address: the scope holds
  EXPECT_EQ(last_kind(), RQ_TAG_EFFECT);
  // Nine nested scopes: the ninth is not stored; the eighth stays in force.
  for (uint16_t k = 2; k <= 9; k++) {
    RqKickTag s = t(k);
    rq_tag_scope(rq, &s);
  }
  EXPECT_EQ(rq->tag_depth, 9);
  EXPECT_EQ(rq->rec->tag.kind, 8);
  rq_tag_end(rq);
  EXPECT_EQ(rq->rec->tag.kind, 8);
  rq_tag_end(rq);
  EXPECT_EQ(rq->rec->tag.kind, 7);
  for (int i = 0; i < 12; i++) rq_tag_end(rq);  // closing too often does nothing
  EXPECT_EQ(rq->tag_depth, 0);
  EXPECT_EQ(rq->rec->tag.kind, 0);
  // The op entry point opens and closes scopes too.
  yrbo_rq_reset();
  yrbo_rq_tag(1, 0, RQ_TAG_TEXT, 3, 4, 5);
  EXPECT_EQ(yrbo_rq()->rec->tag.detail, 3);
  EXPECT_EQ(yrbo_rq()->rec->tag.group, 5u);
  yrbo_rq_tag(2, 0, 0, 0, 0, 0);
  EXPECT_EQ(yrbo_rq()->rec->tag.kind, 0);
  yrbo_rq_reset();
}

TEST_F(RqTag, RegistrationsLiveForTheirFrameAndTheNext) {
  uint32_t p = point_packet();
  RqKickTag sh = t(RQ_TAG_SHADOW);
  rq_tag_packet(rq, p, &sh);
  rq_present(rq, 1, nullptr, nullptr);
  kick(p);
  EXPECT_EQ(last_kind(), RQ_TAG_SHADOW);
  rq_present(rq, 2, nullptr, nullptr);
  kick(p);
  EXPECT_EQ(last_kind(), RQ_TAG_NONE);
}

// Thousands of registrations share slots: each is found by its own address (any byte of its
// quadword), addresses never registered are not, and a frame's entries go with the frame after it.
TEST_F(RqTag, CrowdedTablesFindEachEntryAndForgetItTwoFramesOn) {
  auto addr = [](uint32_t i, uint32_t base) { return base + i * 0x130; };
  auto kind = [](uint32_t i) { return static_cast<uint16_t>(1 + i % (RQ_TAG_KINDS - 1)); };
  auto found = [&](uint32_t a) {
    rq->tag_packet = RqKickTag{};
    rqk_visit(rq, a);
    return rq->tag_packet.kind;
  };
  constexpr uint32_t kN = 5000;
  for (uint32_t i = 0; i < kN; i++) {
    RqKickTag k = t(kind(i), i);
    rq_tag_packet(rq, addr(i, 0), &k);
  }
  for (uint32_t i = 0; i < kN; i++) {
    ASSERT_EQ(found(addr(i, 0) + 9), kind(i)) << i;
    ASSERT_EQ(rq->tag_packet.id, i);
    ASSERT_EQ(found(addr(i, 0) + 0x10), RQ_TAG_NONE) << i;
  }
  rq_present(rq, 1, nullptr, nullptr);
  RqKickTag s = t(RQ_TAG_SHADOW);
  rq_tag_packet(rq, addr(7, 0x400000), &s);  // this frame's table
  EXPECT_EQ(found(addr(kN - 1, 0)), kind(kN - 1));
  EXPECT_EQ(found(addr(7, 0x400000)), RQ_TAG_SHADOW);
  rq_present(rq, 2, nullptr, nullptr);
  for (uint32_t i = 0; i < kN; i++) ASSERT_EQ(found(addr(i, 0)), RQ_TAG_NONE) << i;
  EXPECT_EQ(found(addr(7, 0x400000)), RQ_TAG_SHADOW);
  // The cleared table takes a new frame's entries.
  RqKickTag h = t(RQ_TAG_HUD);
  rq_tag_packet(rq, addr(3, 0), &h);
  EXPECT_EQ(found(addr(3, 0)), RQ_TAG_HUD);
}

TEST_F(RqTag, OverflowBeyond12288PerFrame) {
  RqKickTag m = t(RQ_TAG_MODEL);
  for (uint32_t i = 0; i < 12290; i++) rq_tag_packet(rq, 0x100000 + i * 16, &m);
  EXPECT_EQ(rq->tag_count[rq->tag_cur], 12288u);
  EXPECT_EQ(rq->tag_stats.overflows, 2u);
  rq_tag_packet(rq, 0x100000, &m);  // an existing entry is still updated
  EXPECT_EQ(rq->tag_stats.overflows, 2u);
}

TEST_F(RqTag, FrameProfileCountsSegmentsAndVertices) {
  uint32_t p = point_packet();
  RqKickTag hud = t(RQ_TAG_HUD), text = t(RQ_TAG_TEXT), odd = t(40);
  rq_tag_scope(rq, &hud);
  kick(p);
  kick(p);
  rq_tag_end(rq);
  rq_tag_scope(rq, &text);
  kick(p);  // same state: merges into the DRAW as a tag run
  rq_tag_end(rq);
  rq_tag_scope(rq, &odd);
  rqg_ad(0x53, 2);  // a COPY record tagged with an unknown kind counts as NONE
  rq_event(rq);
  char line[1024];
  rq_present(rq, 1, nullptr, nullptr);  // the DISPLAY record too
  rqk_summary(rq, line, sizeof line);
  EXPECT_EQ(std::string(line),
            "rq tags (segments/vertices): MODEL 0/0 SHADOW 0/0 EFFECT 0/0 SPRITE2D 0/0 HUD 1/2 "
            "TEXT 1/1 MENU 0/0 POST 0/0 ENV 0/0 UPLOAD 0/0 READBACK 0/0 NONE 2/0\n"
            "rq tag calls: packet 0 (hits 0, overflow 0), scopes 3 (open at vblank 1, depth now "
            "1), draw tag runs 1, events 1");
  char small[20];
  EXPECT_EQ(rqk_summary(rq, small, sizeof small), 19);
  EXPECT_EQ(std::string(small), "rq tags (segments/v");
}

}  // namespace
