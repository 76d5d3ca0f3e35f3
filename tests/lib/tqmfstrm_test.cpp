// The multi-file stream client against a test server on 0x4010 on the real IOP path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/tq/tqmfstrm.h"
#include "lib/tq/tqsd.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/sndhost.h"
#include "runtime/kernel/ps2k.h"
#include "tests/support/tq_fixture.h"

namespace {

// Runs the multi-file stream client against a recording server: a test sets the answer to a
// command with tqfx::reply, calls the client, then checks the recorded command, words and sizes,
// the console text and the client's stream records. The fixture has already run tqmfstrm_Init, so
// the log starts with its two commands. The end-of-read test goes the other way, with a call from
// the IOP changing a record on the EE. The buffer-size test needs neither server nor fixture.
constexpr int kS = tqfx::kStreamServer;

class TqMfStrm : public ::testing::Test {
 protected:
  // The server must be running before tqmfstrm_Init, whose commands 0x100 and 0x300 the first test
  // expects in its log.
  void SetUp() override {
    tqfx::start();
    tqmfstrm_reset();
    tqfx::start_stream_server();
    tqfx::Console con;
    tqmfstrm_Init();
  }
  void TearDown() override {
    tqmfstrm_reset();
    tqfx::stop();
  }
  // Taking back() needs a non-empty log; the commands sent by tqmfstrm_Init in SetUp guarantee
  // that.
  static tqfx::Call last() { return tqfx::calls_of(kS).back(); }
};

TEST_F(TqMfStrm, InitBindsStartsTheCallbackThreadAndTheManager) {
  EXPECT_EQ(tqfx::commands(kS), (std::vector<uint32_t>{0x100, 0x300}));
  int prio = 0;
  ASSERT_NE(ps2k_thread_state(tqmfstrm_rpc_thread(), &prio, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(prio, 40);
  EXPECT_EQ(tqmfstrm_manager().inited, 1);
  EXPECT_EQ(tqmfstrm_manager().free_count, 8);
  EXPECT_EQ(tqmfstrm_manager().free_head, 0);
  tqmfstrm_Init();
  EXPECT_EQ(tqfx::commands(kS).size(), 2u);

  // The thread id is read before tqmfstrm_Quit so that the ended thread can still be asked for;
  // state 0 then means it is gone.
  const int tid = tqmfstrm_rpc_thread();
  tqmfstrm_Quit();
  EXPECT_EQ(tqfx::commands(kS).back(), 0x200u);
  EXPECT_EQ(ps2k_thread_state(tid, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(tqmfstrm_manager().inited, 0);
}

TEST_F(TqMfStrm, CallSizesAndTheirMessages) {
  std::vector<uint8_t> data(300, 0x33);
  tqfx::Console con;
  // The message already appears at exactly 256 bytes, which still go out whole. The receive size
  // is rounded up to a multiple of 16: 17 becomes 32.
  tqmfstrm_CallRpcStruct(0x7000, 1, 256, 17, data.data());
  EXPECT_EQ(con.take(), "tqmfstrm_CallRpcStruct : ERROR!!! RPC send size is over.iSend=256 -> 256\n");
  EXPECT_EQ(last().size, 256);
  EXPECT_EQ(tqfx::ee_calls().back().rsize, 32u);
  // Rounding comes before the limit: 300 becomes 304 and is then cut to 256, while 400 is already
  // a multiple of 16.
  tqmfstrm_CallRpcStruct(0x7000, 1, 300, 400, nullptr);
  EXPECT_EQ(con.take(),
            "CallRpc : ERROR!!! RPC send size is over. iSend=304 -> 256\n"
            "CallRpc : ERROR!!! RPC receive size is over. iRecv=400 -> 256\n");
  tqmfstrm_CallRpc(0x7100, 1, 1, 2, 3);
  EXPECT_EQ(last().size, 32);
  EXPECT_EQ(last().word(2), 3u);
  EXPECT_EQ(tqfx::ee_calls().back().rsize, 16u);
  tqmfstrm_CallRpcVoid(0x7200, 0);
  EXPECT_EQ(last().size, 0);
  EXPECT_EQ(tqfx::ee_calls().back().sid, TQMF_SERVER);
}

TEST_F(TqMfStrm, StreamsAllocateAttachAndDetach) {
  tqfx::Console con;
  // A negative reply makes the allocation fail, and the record must go back to the free list,
  // leaving all 8 free.
  tqfx::reply(kS, 0x1000, -3);
  EXPECT_EQ(tqmfstrm_AllocStream(1), -1);
  EXPECT_EQ(last().word(0), 2048u);
  EXPECT_EQ(con.take(),
            "mstrm_AllocIopStream : ERROR!!! IOP stream setup was failure...ret=-3\n"
            "tqmfstrm_AllocStream : ERROR!!! can not allocate IOP memory...\n");
  EXPECT_EQ(tqmfstrm_manager().free_count, 8);
  tqfx::reply(kS, 0x1000, 5);
  // Sizes go out in whole 2048-byte sectors: 1 became 2048 above, and 4097 becomes 3 * 2048 =
  // 6144. The returned 0 is the client's own index; the server's 5 is kept as the IOP index and
  // sent in later commands.
  EXPECT_EQ(tqmfstrm_AllocStream(4097), 0);
  EXPECT_EQ(last().word(0), 6144u);
  EXPECT_EQ(tqmfstrm_GetIopIndex(0), 5);
  EXPECT_EQ(tqmfstrm_GetIopIndex(8), -1);
  EXPECT_EQ(mstrm_AllocIopStream(0, 0), 0);
  EXPECT_EQ(mstrm_AllocIopStream(8, 10), 0);

  tqfx::reply(kS, 0x4000, 1);
  // Only the low 16 bits of the priority are sent, 0x12345 as 0x2345, but the console shows the
  // full value, 74565.
  EXPECT_EQ(tqmfstrm_AttachSector(0, 100, 200, 0x12345), 1);
  tqfx::Call a = last();
  EXPECT_EQ((std::vector<uint32_t>{a.command, a.word(0), a.word(1), a.word(2), a.word(3)}),
            (std::vector<uint32_t>{0x4000, 5, 100, 200, 0x2345}));
  TqStrmInfoSt* s = tqmfstrm_info(0);
  EXPECT_STREQ(s->text, "[SECTOR] : 100, [SIZE] : 200");
  EXPECT_EQ(s->flags, 2);
  EXPECT_EQ(con.take(), "mstrm_AttachSector : Index = 0, Lsn = 100, Size = 200, Prio = 74565\n");

  // Busy states refuse a new area; a completely read stream takes one.
  s->state = 3;
  // An unchanged call count shows that the refusal is made on the EE, without asking the server.
  const size_t n = tqfx::calls_of(kS).size();
  EXPECT_EQ(tqmfstrm_AttachSector(0, 300, 400, 1), 0);
  EXPECT_EQ(tqfx::calls_of(kS).size(), n);
  EXPECT_EQ(con.take(), "strm_OpenSector : ERROR!!! 処理中はアタッチできませんよ");
  s->state = 5;
  // Bit 0 is the mark that end of read sets; a new attach clears it, so 3 becomes 2.
  s->flags = 3;
  EXPECT_EQ(tqmfstrm_AttachSector(0, 300, 400, 1), 1);
  EXPECT_EQ(s->state, 0);
  EXPECT_EQ(s->flags, 2);
  EXPECT_EQ(s->size, 400);
  tqfx::reply(kS, 0x4000, 0);
  EXPECT_EQ(tqmfstrm_AttachSector(0, 1, 2, 3), 0);
  EXPECT_EQ(tqmfstrm_AttachSector(8, 1, 2, 3), 0);

  const int32_t mode = 0x1E;
  EXPECT_EQ(tqmfstrm_SetCdRMode(8, &mode), 0);
  tqmfstrm_SetCdRMode(0, &mode);
  EXPECT_EQ(last().size, 16);
  EXPECT_EQ(last().word(1), 0x1Eu);
  tqmfstrm_SetReloadSize(0, 0x8000);
  EXPECT_EQ(last().command, 0xA000u);
  EXPECT_EQ(last().word(1), 0x8000u);
  EXPECT_EQ(tqmfstrm_SetReloadSize(9, 1), -1);
  tqfx::reply(kS, 0x9000, 77);
  EXPECT_EQ(tqmfstrm_GetIopReadSizeF(0), 77);
  // Stream 1 was never allocated, so the result is -1 and not the server's 77.
  EXPECT_EQ(tqmfstrm_GetIopReadSizeF(1), -1);

  EXPECT_EQ(tqmfstrm_DetachFileSector(0), 1);
  EXPECT_EQ(last().command, 0x5000u);
  EXPECT_EQ(s->state, 6);
  EXPECT_EQ(s->text[0], 0);
  // A second detach of the same stream sends no command.
  const size_t m = tqfx::calls_of(kS).size();
  tqmfstrm_DetachFileSector(0);
  EXPECT_EQ(tqfx::calls_of(kS).size(), m);

  tqfx::reply(kS, 0x2000, 1);
  EXPECT_EQ(mstrm_DeleteStream(0), 1);
  EXPECT_EQ(last().command, 0x2000u);
  EXPECT_EQ(last().word(0), 5u);
  EXPECT_EQ(tqmfstrm_GetIopIndex(0), -1);
  EXPECT_EQ(mstrm_DeleteStream(0), 0);  // already free
  EXPECT_EQ(tqmfstrm_manager().free_count, 8);
  EXPECT_EQ(tqmfstrm_manager().used_count, 0);
}

TEST_F(TqMfStrm, EndOfReadCallsFromTheIop) {
  // The IOP index 2 differs from the client's index 0, so the calls below reach the record only if
  // it is looked up by IOP index.
  tqfx::reply(kS, 0x1000, 2);
  ASSERT_EQ(tqmfstrm_AllocStream(100), 0);
  TqStrmInfoSt* s = tqmfstrm_info(0);
  s->state = 2;
  // The size is two blocks of 0x800, so the second end of read completes it.
  s->size = 0x1000;
  s->block = 0x800;
  iopk::RpcClient c{};
  ASSERT_EQ(iopk::SifBindRpc(&c, TQMF_EE_SERVER, 0), 0);
  ASSERT_NE(c.server, 0u);
  uint32_t* buf = static_cast<uint32_t*>(iopk::Ptr(sndhost::AllocIopHeap(64)));
  const auto end_of_read = [&](uint32_t index) {
    buf[0] = index;
    // The reply goes to byte 32 of the buffer, clear of the 16 bytes sent. The call does not wait;
    // ServePending then runs it, and 1 means one call was served.
    iopk::SifCallRpc(&c, 0x10000100, iopk::kSifNoWait, buf, 16, buf + 8, 4, nullptr, nullptr);
    EXPECT_EQ(sndhost::ServePending(), 1);
  };
  end_of_read(9);  // no record holds index 9
  EXPECT_EQ(s->state, 2);
  EXPECT_EQ(s->read, 0);
  end_of_read(2);
  EXPECT_EQ(s->state, 4);
  EXPECT_EQ(s->read, 0x800);
  // State 3 ends in 5 where state 2 ended in 4; read goes from 0x800 to 0x1000, the full size.
  s->state = 3;
  s->block = 0x800;
  end_of_read(2);
  EXPECT_EQ(s->state, 5);
  EXPECT_EQ(s->flags & 1, 1);
  end_of_read(2);  // other states: nothing
  EXPECT_EQ(s->read, 0x1000);
}

TEST(TqMpg, RequiredBufferSizes) {
  struct Case {
    int type, extra, total;
  };
  // Only the low 16 bits of both arguments count: 0x10003 acts as type 3, and an extra of 0x20000
  // as 0. Extra is a switch, not an amount: 1 and 5 both add 147456 bytes.
  for (const Case& k : {Case{2, 0, 5102016}, Case{2, 1, 5249472}, Case{3, 0, 5962176}, Case{3, 0x20000, 5962176},
                        Case{0x10003, 5, 6109632}, Case{4, 0, 0}, Case{0, 1, 0}}) {
    tqfx::Console con;
    EXPECT_EQ(tqmpg_GetRequiredBufferSize(k.type, k.extra), k.total) << k.type;
    const std::string out = con.take();
    if (k.total == 0) {
      EXPECT_EQ(out, "");
    } else {
      // rfind with position 0 can match only at the start, so this checks a prefix.
      EXPECT_EQ(out.rfind("#####################################################\n\tStatic buffer size :\n", 0), 0u);
      EXPECT_NE(out.find(k.type % 0x10000 == 2 ? "\t\tvoBufData        : 2293760\n" : "\t\tvoBufTag         : 529536\n"),
                std::string::npos);
      EXPECT_NE(out.find("\t\ttimeStamp        : 12288\n#####"), std::string::npos);
    }
  }
}

}  // namespace
