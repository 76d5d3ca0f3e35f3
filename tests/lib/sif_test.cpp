// SIF entry points against a recording sound host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/sdk/sif.h"
#include "runtime/log/log.h"

namespace {

// Records what the SIF layer asks of the sound host and holds the answers it gets back. The
// fixture owns a new one for each test, so call lists and canned results start from these
// defaults.
struct Host {
  int ready = 0;
  int inits = 0;
  // Starts at -1 so that a recorded 0 proves the setter was called.
  int auto_serve = -1;
  sndhost::PostedFn posted = nullptr;
  std::vector<uint32_t> servers;  // ids the IOP knows
  std::vector<std::string> calls;
  std::vector<uint8_t> last_send;
  uint32_t reply0 = 0;
  // Exclusive end of the accepted range: a transfer may end exactly here, but 0x1FFFF0 + 64 =
  // 0x200030 is refused.
  uint32_t dma_limit = 0x200000;
  // Negative makes both module loaders fail; zero or more is the id they return.
  int module_result = -1;
};
// The functions in k_host capture nothing, so they reach the running test's Host through this
// pointer. It must be set before any of them runs.
Host* h = nullptr;
std::vector<std::string> g_log;

// The entries are matched to SifDeps by position, so their order must follow its members.
const SifDeps k_host = {
    [] { return h->ready; },
    [](const sndhost::Config& c) {
      ++h->inits;
      // Reporting ready from here on is what lets a later SIF call see a started host and skip a
      // second init.
      h->ready = 1;
      EXPECT_EQ(c.ee_write, &sif_ee_write);
      EXPECT_EQ(c.mixer, nullptr);
    },
    [](int on) { h->auto_serve = on; },
    [](sndhost::PostedFn fn, void*) { h->posted = fn; },
    [](uint32_t size) { return size ? 0x10000u : 0u; },
    [](uint32_t) {},
    [](const void* src, uint32_t iop, uint32_t size) {
      // Recorded before the range check, so a refused transfer still shows up in calls.
      h->calls.push_back("dma " + std::to_string(iop) + " " + std::to_string(size));
      return src && iop + size <= h->dma_limit ? 1 : 0;
    },
    [](uint32_t, const char*, int, int* result) {
      // A failed load leaves the caller's result alone, so any value a test finds there after a
      // failure was written by the SIF layer.
      if (result && h->module_result >= 0) *result = 0;
      return h->module_result;
    },
    [](const char*, const char*, int, int* result) {
      if (result && h->module_result >= 0) *result = 0;
      return h->module_result;
    },
    [](uint32_t sid) {
      for (uint32_t s : h->servers)
        if (s == sid) return 1;
      return 0;
    },
    [](uint32_t sid, uint32_t fno, const void* send, uint32_t ssize, void* recv, uint32_t rsize) {
      h->calls.push_back("rpc " + std::to_string(sid) + " " + std::to_string(fno));
      const uint8_t* s = static_cast<const uint8_t*>(send);
      // A null send block gives an empty range, whatever ssize says.
      h->last_send.assign(s, s ? s + ssize : s);
      for (uint32_t known : h->servers)
        if (known == sid) {
          // Fills in just the first reply word; the rest of the receive buffer stays as it was.
          if (recv && rsize >= 4) std::memcpy(recv, &h->reply0, 4);
          return 0;
        }
      return -1;
    },
    [](uint32_t, sndhost::EeServerFn, void*, const void*, const void*) { return 0; },
    [](const void*) {},
    [](const void*) {},
    [](int id) { h->calls.push_back("wakeup " + std::to_string(id)); },
    [] { return 0; },
};

class Sif : public ::testing::Test {
 protected:
  void SetUp() override {
    h = &host_;
    g_log.clear();
    trace_reset_for_test();
    // Keeps each formatted line for exact comparison; a line longer than 255 characters is cut.
    plat_set_log([](const char* fmt, va_list ap) {
      char line[256];
      std::vsnprintf(line, sizeof line, fmt, ap);
      g_log.emplace_back(line);
    });
    sif_reset(&k_host);
  }
  void TearDown() override {
    // Drops k_host while h still points at a Host, since its functions dereference h.
    sif_reset(nullptr);
    trace_reset_for_test();
    h = nullptr;
  }
  Host host_;
};

uint32_t server_word(const uint32_t* client) { return client[SIF_CLIENT_SERVER_WORD]; }

TEST_F(Sif, FirstCallStartsTheSoundHostOnce) {
  EXPECT_EQ(sceSifMInitRpc(), 0);
  // sceSifMInitRpc alone does not start the host; the next call does.
  EXPECT_EQ(host_.inits, 0);
  sceSifInitRpc();
  sceSifInitIopHeap();
  EXPECT_EQ(host_.inits, 1);
  EXPECT_EQ(host_.auto_serve, 0);
  EXPECT_EQ(host_.posted, &sif_posted);
  EXPECT_EQ(sceSifRebootIop("img"), 1);
  EXPECT_EQ(sceSifSyncIop(), 1);
  EXPECT_EQ(sceSifDmaStat(7), -1);
  EXPECT_EQ(sceSifCheckStatRpc(nullptr), 0);
  EXPECT_EQ(sceSifAllocIopHeap(64), 0x10000u);
}

TEST_F(Sif, BindMarksTheClientAndKnowsItsLimit) {
  host_.servers = {0x80000701};
  alignas(16) static uint32_t clients[130][16];
  std::memset(clients, 0, sizeof clients);
  EXPECT_EQ(sceSifBindRpc(clients[0], 0x80000701, 0), 0);
  // Both expected words equal 0x30000 plus the id's low 16 bits with the last hex digit cleared:
  // 0x80000701 gives 0x0700, 0x1234567F gives 0x5670.
  EXPECT_EQ(server_word(clients[0]), 0x30700u);
  EXPECT_TRUE(g_log.empty());
  // Binding to an id the host does not know still succeeds and takes a slot; the log line is the
  // one sign of it.
  EXPECT_EQ(sceSifBindRpc(clients[1], 0x1234567F, 0), 0);
  EXPECT_EQ(server_word(clients[1]), 0x35670u);
  EXPECT_EQ(g_log, std::vector<std::string>{"sif: bind to unknown server 1234567f"});
  // Clients 0 and 1 hold two slots and these 126 fill the rest, so the 129th client is refused and
  // its server word stays 0.
  for (int i = 2; i < 128; ++i) ASSERT_EQ(sceSifBindRpc(clients[i], 0x80000701, 0), 0);
  EXPECT_EQ(sceSifBindRpc(clients[128], 0x80000701, 0), -1);
  EXPECT_EQ(server_word(clients[128]), 0u);
  // A client bound again takes its new server id without a new slot.
  EXPECT_EQ(sceSifBindRpc(clients[1], 0x80000701, 0), 0);
  uint32_t reply[4];
  sceSifCallRpc(clients[1], 3, 0, nullptr, 0, reply, 16, nullptr, nullptr);
  EXPECT_EQ(host_.calls.back(), "rpc " + std::to_string(0x80000701u) + " 3");
}

// The host answers -1 here, yet the caller gets 0, a zeroed reply and its end function run. A
// client that was not bound calls server id 0.
TEST_F(Sif, CallToAnUnknownServerZeroFillsTheReply) {
  alignas(16) uint32_t never_bound[16] = {};
  uint8_t reply[24];
  int ends = 0;
  for (int i = 0; i < 18; ++i) {
    std::memset(reply, 0xEE, sizeof reply);
    ASSERT_EQ(sceSifCallRpc(never_bound, 5, 0, nullptr, 0, reply, 16,
                            [](void* p) { ++*static_cast<int*>(p); }, &ends),
              0);
    for (int b = 0; b < 16; ++b) ASSERT_EQ(reply[b], 0) << i << " " << b;
    // The first byte past the 16 requested must keep its fill pattern.
    EXPECT_EQ(reply[16], 0xEE);
  }
  EXPECT_EQ(ends, 18);
  EXPECT_EQ(host_.calls.front(), "rpc 0 5");
  // Only the first 16 are logged.
  ASSERT_EQ(g_log.size(), 16u);
  EXPECT_EQ(g_log[0], "sif: call to unknown server 00000000 fno 5 (ssize 0 rsize 10)");
  // A negative receive size writes nothing.
  std::memset(reply, 0xEE, sizeof reply);
  sceSifCallRpc(never_bound, 5, 0, nullptr, 0, reply, -4, nullptr, nullptr);
  EXPECT_EQ(reply[0], 0xEE);
}

TEST_F(Sif, SoundRemoteSendsItsBlockOrRefusesTheCommand) {
  host_.servers = {0x80000701};
  host_.reply0 = 0x1234;
  ASSERT_EQ(sceSdRemoteInit(), 0);
  EXPECT_EQ(sceSdRemote(1, 0x8000, 0), 0x1234);
  ASSERT_EQ(host_.last_send.size(), 64u);
  uint32_t words[16];
  std::memcpy(words, host_.last_send.data(), 64);
  EXPECT_NE(words[0], 0u);  // the block's own address
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(sceSdRemote(0, 0x8010, 77), 0x1234);
  std::memcpy(words, host_.last_send.data(), 64);
  // The argument after the command lands in the second word of the 64-byte block.
  EXPECT_EQ(words[1], 77u);

  const size_t calls = host_.calls.size();
  // All eleven return 0 without reaching the host, but just the first four leave a log line.
  const int refused[] = {0x8130, 0x8140, 0x8160, 0x8170, 0x81A0, 0x81B0, 0x81C0, 0x81D0, 0x9000, 0x9010, 0x90F0};
  for (int cmd : refused) EXPECT_EQ(sceSdRemote(1, cmd, 5), 0) << std::hex << cmd;
  EXPECT_EQ(host_.calls.size(), calls);
  const std::vector<std::string> want = {
      "sceSdRemote: command 8130 not ported (REV)", "sceSdRemote: command 8140 not ported (REV)",
      "sceSdRemote: command 8160 not ported (REV)", "sceSdRemote: command 8170 not ported (REV)"};
  EXPECT_EQ(g_log, want);
  // Neighbours of the refused range still go through.
  EXPECT_EQ(sceSdRemote(1, 0x9100, 0), 0x1234);
  EXPECT_EQ(sceSdRemote(1, 0x8FF0, 0), 0x1234);
  EXPECT_EQ(host_.calls.size(), calls + 2);
}

TEST_F(Sif, SoundRemoteInitFailsWhenTheBindTableIsFull) {
  alignas(16) static uint32_t clients[128][16];
  // Server 1 is unknown, but each bind still takes a slot, leaving none for the remote's own
  // client. These binds log too, hence the check on the last line alone.
  for (auto& c : clients) ASSERT_EQ(sceSifBindRpc(c, 1, 0), 0);
  EXPECT_EQ(sceSdRemoteInit(), -1);
  EXPECT_EQ(g_log.back(), "sceSdRemoteInit: bind error");
}

TEST_F(Sif, DmaIdsAndSkippedRecords) {
  alignas(16) static uint8_t data[64];
  const SifDmaTransfer t[4] = {
      {data, 0x1000, 64, 0},
      {nullptr, 0x2000, 64, 0},
      {data, 0x3000, 0, 0},
      {data, 0x1FFFF0, 64, 0},
  };
  // The null source and the zero size are skipped without a log line. The last record reaches the
  // host, is refused and logged, and the call still returns an id; the next call returns 2.
  EXPECT_EQ(sceSifSetDma(t, 4), 1u);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"dma 4096 64", "dma 2097136 64"}));
  EXPECT_EQ(g_log, std::vector<std::string>{"sif: SetDma to IOP 001ffff0 size 40 out of range"});
  EXPECT_EQ(sceSifSetDma(t, 1), 2u);
}

TEST_F(Sif, FailedModulesGetFakeIds) {
  int result = 9;
  // Fake ids count up from 1000, and both loaders draw on the same counter. The result is set to 0
  // even though nothing ran, and may be null.
  EXPECT_EQ(sceSifLoadStartModule(nullptr, 0, nullptr, &result), 1000);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(sceSifLoadStartModuleBuffer(0x5000, 0, nullptr, nullptr), 1001);
  EXPECT_EQ(sceSifLoadStartModule("cdrom0:\\MODULES\\X.IRX;1", 0, nullptr, &result), 1002);
  const std::vector<std::string> want = {"sif: module ? not loaded", "sif: module (IOP heap image) not loaded",
                                         "sif: module cdrom0:\\MODULES\\X.IRX;1 not loaded"};
  EXPECT_EQ(g_log, want);
  host_.module_result = 4;
  EXPECT_EQ(sceSifLoadStartModule("x", 0, nullptr, &result), 4);
}

TEST_F(Sif, PostedRequestsWakeTheirServerThreadsOncePerVblank) {
  // The test needs just distinct addresses for its queues and servers, so plain ints will do.
  static int q1, q2, serve1, serve2, serve3;
  sceSifSetRpcQueue(&q1, 7);
  sceSifSetRpcQueue(&q2, 0);  // no thread yet
  sceSifSetRpcQueue(&q2, 9);  // set again: new thread id
  sceSifRegisterRpc(&serve1, 0x100, nullptr, nullptr, nullptr, nullptr, &q1);
  sceSifRegisterRpc(&serve2, 0x200, nullptr, nullptr, nullptr, nullptr, &q1);
  // Registering again moves the server: if it stayed on q1, the post to 0x200 would not wake
  // thread 9.
  sceSifRegisterRpc(&serve2, 0x200, nullptr, nullptr, nullptr, nullptr, &q2);  // moved to q2
  sceSifRegisterRpc(&serve3, 0x300, nullptr, nullptr, nullptr, nullptr, &q2);
  ASSERT_NE(host_.posted, nullptr);
  host_.posted(nullptr, 0x100);
  host_.posted(nullptr, 0x100);
  host_.posted(nullptr, 0x200);
  host_.posted(nullptr, 0x999);  // no such server
  sif_vblank_wake(nullptr);
  // Two posts to 0x100 collapse into one wakeup of thread 7, and the unknown id 0x999 adds none.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"wakeup 7", "wakeup 9"}));
  host_.calls.clear();
  // The first wake cleared the pending marks, so a vblank without new posts wakes no thread.
  sif_vblank_wake(nullptr);
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(Sif, EeWriterRefusesANullDestination) {
  const char src[4] = {1, 2, 3, 4};
  char dst[4] = {};
  EXPECT_EQ(sif_ee_write(nullptr, nullptr, src, 4), 0);
  EXPECT_EQ(sif_ee_write(nullptr, dst, src, 4), 1);
  EXPECT_EQ(0, std::memcmp(dst, src, 4));
}

}  // namespace
