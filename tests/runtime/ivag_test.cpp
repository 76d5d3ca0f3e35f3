/*
 * Sends numbered commands to the module's RPC entry point and checks the reply, the module's
 * globals and the sound registers behind them. The fixture wires up the sd rig and resets the
 * module for each test, but starts no streamer threads. Tests therefore set the initialised flag,
 * track states and voice slots by hand before a command that depends on them. Playing tracks show
 * volume changes in the registers, while other states show them only in the slots or as a refusal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/iop/iopk.h"
#include "runtime/iop/ivag/ivag.h"
#include "runtime/iop/sd.h"
#include "runtime/iop/tqsd.h"
#include "tests/support/sd_rig.h"

namespace {

class IvagCmd : public ::testing::Test {
 protected:
  void SetUp() override {
    sdrig::wire();
    ASSERT_EQ(sd::Init(0), 0);
    ivag::ResetState();
    // One test compares the whole reservation mask, so no voice may start out reserved.
    for (int v = 0; v < 48; ++v) tqsd::HsynSetReservVoiceFlag(v, 0);
  }
  void TearDown() override {
    ivag::ResetState();
    sdrig::unwire();
  }

  // The command number travels in the upper half of the first argument and the block size is given
  // in bytes. Only the first word of the reply comes back; a longer reply has to be read from
  // RpcCallBack directly.
  int32_t Call(int no, std::vector<int32_t> words, int32_t* reply_size = nullptr) {
    int32_t rs = 0;
    void* r = ivag::RpcCallBack(static_cast<uint32_t>(no) << 16, words.data(),
                                static_cast<int>(words.size() * 4), &rs);
    if (reply_size) *reply_size = rs;
    int32_t w;
    std::memcpy(&w, r, 4);
    return w;
  }

  // A set-up track on the given slots, as a set-up leaves it.
  void FakeTrack(int track, int channels, int first_slot) {
    ivag::IVagTrack& t = ivag::s_IVagTrack[track];
    t.channels = channels;
    t.flags = ivag::kFlagSetUp | ivag::kFlagFirstHalf | ivag::kFlagReverb;
    // State 4 is the playing state, in which volume commands reach the registers; tests that need
    // another state overwrite it.
    t.state = 4;
    for (int c = 0; c < channels; ++c) {
      ivag::IVagVoice& v = ivag::s_IVagVoice[first_slot + c];
      v.flags = ivag::kSlotTaken;
      v.vol_l = v.vol_r = 0x3FFF;
      t.slot[c] = &v;
    }
  }
};

TEST_F(IvagCmd, SpuMemoryAreaRefusedWhenItReachesTheEndOrWhileBusy) {
  // 0x1F0000 + 0x10000 is 0x200000, exactly the end of the 2 MiB of SPU2 memory, and that already
  // counts as too far.
  EXPECT_EQ(Call(6, {0x1F0000, 0x10000}), 0);
  EXPECT_EQ(Call(6, {0x5010, 0x40000}), 1);
  EXPECT_EQ(ivag::s_IVagMng.spu_start, 0x5010u);
  // The whole area can be allocated in one piece, so the command also set up the allocator.
  EXPECT_EQ(ivag::SpuMmng_Alloc(0x40000), 0x5010);
  ivag::s_IVagMng.trans_state = 1;
  // This area ends at 0x1F0000 and would fit; the transfer in progress is what refuses it.
  EXPECT_EQ(Call(6, {0x1E0000, 0x10000}), 0);
  EXPECT_EQ(Call(5, {4096}), 0);
}

TEST_F(IvagCmd, PacketBufferIsReplacedAndFreed) {
  EXPECT_EQ(Call(5, {4096}), 1);
  const uint32_t first = ivag::PacketBuffer();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(ivag::s_IVagMng.packet_size, 4096);
  // A size of 0 frees the buffer without making a new one and still reports success.
  EXPECT_EQ(Call(5, {0}), 1);
  EXPECT_EQ(ivag::PacketBuffer(), 0u);
  EXPECT_EQ(Call(5, {0x7FFFFFFF}), 0);
}

TEST_F(IvagCmd, CoreVoice38LeavesTheTopSlotsWithoutVoicesAndNeverWritesThem) {
  EXPECT_EQ(Call(15, {38}), 0);
  for (int i = 0; i < 10; ++i) {
    // Slot i gets voice number 38 + i, split by 24: 38 is core 1 voice 14, and slot 9 reaches 47,
    // core 1 voice 23.
    EXPECT_EQ(ivag::s_IVagVoice[i].core, 1) << i;
    EXPECT_EQ(ivag::s_IVagVoice[i].voice, 14 + i) << i;
  }
  for (int i = 10; i < 16; ++i) EXPECT_EQ(ivag::s_IVagVoice[i].core * 24 + ivag::s_IVagVoice[i].voice, 38 + i);
  uint32_t mask[2];
  tqsd::ReserveMask(mask);
  EXPECT_EQ(mask[0], 0u);  // 48-53 reserve nothing on core 0
  // Bits 14 to 23, the ten real voices of core 1.
  EXPECT_EQ(mask[1], 0xFFC000u);

  // A track on slots 10 and 11: volumes, reverb and master volume leave core 0 untouched.
  ivag::s_iInitialize = 1;
  FakeTrack(0, 2, 10);
  // Numbers 48-53 would land on voices 0-5 of core 0 if they wrapped round, so those registers get
  // a marker value that must survive.
  for (int v = 0; v < 6; ++v) sd::SetParam(static_cast<uint32_t>(v << 1), 0x1234);
  const uint32_t mix = sd::GetSwitch(0x1900);
  EXPECT_EQ(Call(10, {0, 0, 0x2000, 0x2000}), 1);
  EXPECT_EQ(Call(11, {0x3FFF, 0x3FFF}), 1);
  ivag::ivagSetTrackReverb(0, 0);
  for (int v = 0; v < 6; ++v) EXPECT_EQ(sd::GetParam(static_cast<uint32_t>(v << 1)), 0x1234) << v;
  EXPECT_EQ(sd::GetSwitch(0x1900), mix);
}

TEST_F(IvagCmd, TrackCoreVoiceRefusedPast47AndVolumesScaleByMaster) {
  FakeTrack(2, 2, 0);
  // The second channel would need voice 48; starting at 46 puts the two channels on 46 and 47, the
  // last voices of core 1.
  EXPECT_EQ(Call(19, {2, 47}), 0);
  EXPECT_EQ(Call(19, {2, 46}), 1);
  EXPECT_EQ(ivag::s_IVagVoice[1].core, 1);
  EXPECT_EQ(ivag::s_IVagVoice[1].voice, 23);
  EXPECT_EQ(Call(18, {2, 2, 5}), 0);  // no channel 2
  EXPECT_EQ(Call(12, {2}), 2);

  ivag::s_iInitialize = 1;
  ivag::s_IVagMng.master_l = ivag::s_IVagMng.master_r = 0x3FFF;
  EXPECT_EQ(Call(10, {2, 1, 0x2000, 0x1000}), 1);
  // The id is parameter << 8 | voice << 1 | core, with 0 for left and 1 for right. A master of
  // 0x3FFF leaves the volumes as they are.
  EXPECT_EQ(sd::GetParam(0 << 8 | 23 << 1 | 1), 0x2000);
  EXPECT_EQ(sd::GetParam(1 << 8 | 23 << 1 | 1), 0x1000);
  // A new master volume rewrites the registers of a playing track at once, scaled from the volume
  // kept in its slot.
  EXPECT_EQ(Call(11, {0x2000, 0x3FFF}), 1);
  EXPECT_EQ(sd::GetParam(0 << 8 | 23 << 1 | 1), ivag::VolScale(0x2000, 0x2000));

  ivag::s_IVagTrack[2].state = 6;
  EXPECT_EQ(Call(10, {2, 0, 1, 1}), 0);
}

TEST_F(IvagCmd, VolScaleWrapsOverflowingProductsInto15Bits) {
  EXPECT_EQ(ivag::VolScale(0x3FFF, 0x3FFF), 0x3FFF);
  EXPECT_EQ(ivag::VolScale(0x2000, 0x3FFF), 0x2000);
  EXPECT_EQ(ivag::VolScale(0, 0x3FFF), 0);
  // The product 0xFFFE0001 becomes -131071 as a signed word; divided by 0x3FFF it gives -8, so the
  // expected result is 8 ^ 0x7FFF = 0x7FF7.
  const int32_t p = static_cast<int32_t>(0xFFFFu * 0xFFFFu);
  EXPECT_EQ(ivag::VolScale(0xFFFF, 0xFFFF), ((-(p / 0x3FFF)) & 0x3FFF) ^ 0x7FFF);
}

TEST_F(IvagCmd, VolumePackLimitedToTheRecordsTheBlockHolds) {
  FakeTrack(1, 2, 0);
  ivag::s_IVagTrack[1].state = 3;
  // Count 5, three records in the block.
  std::vector<int32_t> block = {5};
  auto rec = [&](uint16_t t, uint16_t c, uint16_t l, uint16_t r) {
    // A record is two words: track and channel in the first, left and right volume in the second,
    // low half first.
    block.push_back(t | c << 16);
    block.push_back(l | r << 16);
  };
  rec(1, 0, 0x100, 0x200);
  rec(1, 1, 0x300, 0x400);
  rec(1, 0, 0x500, 0x600);
  EXPECT_EQ(Call(13, block), 1);
  // Records apply in order, so the third overrides the first on channel 0.
  EXPECT_EQ(ivag::s_IVagVoice[0].vol_l, 0x500);
  EXPECT_EQ(ivag::s_IVagVoice[1].vol_r, 0x400);
  // Not playing: nothing written yet.
  EXPECT_EQ(sd::GetParam(0), 0);

  block = {2};
  // Neither record names an existing track and channel, so the command reports 0, while an empty
  // block counts as success.
  rec(9, 0, 1, 1);
  rec(1, 2, 1, 1);
  EXPECT_EQ(Call(13, block), 0);
  EXPECT_EQ(Call(13, {}), 1);
}

TEST_F(IvagCmd, StatusPackAndReserveResult) {
  for (auto& e : ivag::s_IVagStatePack.entry) e[0] = -1;
  ivag::s_IVagStatePack.entry[3][1] = 1;
  ivag::s_IVagStatePack.state[3] = 2;
  int32_t size = 0;
  void* r = ivag::RpcCallBack(14 << 16, nullptr, 0, &size);
  // Eight entries of two words make 64 bytes, and one state byte per track follows.
  EXPECT_EQ(size, 72);
  EXPECT_EQ(static_cast<const uint8_t*>(r)[64 + 3], 2);
  // With -1 in an entry's first word no set-up is pending and the second word is the result;
  // another value there, or a track past 7, answers -1.
  EXPECT_EQ(Call(17, {3}), 1);
  ivag::s_IVagStatePack.entry[3][0] = 7;
  EXPECT_EQ(Call(17, {3}), -1);
  EXPECT_EQ(Call(17, {8}), -1);
  EXPECT_EQ(Call(99, {}), 0);
  EXPECT_EQ(Call(16, {3}), 0);
  EXPECT_EQ(ivag::s_IVagMng.dma_channel, 1);
}

TEST_F(IvagCmd, TrackReverbFlipsTheMixBits) {
  ivag::ivagSetCoreVoice(0);
  FakeTrack(0, 1, 4);
  // Slot 4 is voice 4 of core 0, so bit 4 stands for it in both mix switches; 0 clears the bit and
  // a non-zero value sets it again.
  sd::SetSwitch(0x1900, 1u << 4);
  sd::SetSwitch(0x1B00, 1u << 4);
  ivag::ivagSetTrackReverb(0, 0);
  EXPECT_EQ(sd::GetSwitch(0x1900), 0u);
  EXPECT_EQ(sd::GetSwitch(0x1B00), 0u);
  ivag::ivagSetTrackReverb(0, 3);
  EXPECT_EQ(sd::GetSwitch(0x1900), 1u << 4);
  EXPECT_EQ(sd::GetSwitch(0x1B00), 1u << 4);
}

}  // namespace
