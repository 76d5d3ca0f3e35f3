// The multi-file stream reader: ring arithmetic, streams on a synthetic disc reached through
// server 0x4010 as the EE reaches it, notices to the EE's server 0x4020, the DMA arbiter, and the
// stream header readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/disc/disc.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/mfstrm/mfstrm.h"
#include "runtime/iop/mfstrm/strmhdr.h"
#include "runtime/iop/sndhost.h"
#include "tests/runtime/iopk_scenario.h"
#include "tests/support/iso_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_host_fixture.h"
#include "tests/support/stream_headers.h"
#include "tests/support/tempdir.h"

namespace {

namespace fx = soundhost_fixture;
namespace sf = stream_fixture;
using namespace mfstrm;

// --- Ring buffers ---

class Ring : public ::testing::Test {
 protected:
  void SetUp() override {
    iopk::Reset();
    ResetState();
    ASSERT_EQ(sbuf_Init() & 1, 1u);
  }
  void TearDown() override {
    sbuf_Quit();
    iopk::Reset();
  }
};

TEST_F(Ring, EmptyOffersTheRunToItsEndAndFullOffersNothing) {
  StrmBuffInfo* b = sbuf_AllocStreamBuffer(0x4000);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(sbuf_RequiredRead(b, 0), 1);
  BlockReq r{0, 0x100000};
  EXPECT_EQ(sbuf_AllocReadBlock(b, &r), b->base);
  EXPECT_EQ(r.size, 0x4000);
  EXPECT_EQ(b->reserve_end, b->base);  // the block reached the end: wrapped
  EXPECT_EQ(sbuf_FreeReadBlock(b), 1);
  EXPECT_EQ(sbuf_GetValidDataSize(b), 0x4000);
  r = BlockReq{0, 2048};
  EXPECT_EQ(sbuf_AllocReadBlock(b, &r), 0u);
  EXPECT_EQ(sbuf_RequiredRead(b, 0x4000), 0);
  // Emptied again it offers the run from the write pointer to the end.
  EXPECT_EQ(sbuf_RemoveDataBlock(b, 0x3000), 0x3000);
  EXPECT_EQ(sbuf_RemoveDataBlock(b, -1), -1);
  EXPECT_EQ(sbuf_RemoveDataBlock(b, 0x5000), 0x1000);
  r = BlockReq{0, 0x100000};
  EXPECT_EQ(sbuf_AllocReadBlock(b, &r), b->base);
  EXPECT_EQ(r.size, 0x4000);
  sbuf_FreeStreamBuffer(b);
}

TEST_F(Ring, BlocksStopAtTheEndAndDataWrapsInTwoParts) {
  StrmBuffInfo* b = sbuf_AllocStreamBuffer(0x4000);
  ASSERT_NE(b, nullptr);
  BlockReq r{0, 12288};
  ASSERT_EQ(sbuf_AllocReadBlock(b, &r), b->base);
  // A second reservation is refused while one is open.
  BlockReq again{0, 2048};
  EXPECT_EQ(sbuf_AllocReadBlock(b, &again), 0u);
  sbuf_FreeReadBlock(b);
  EXPECT_EQ(sbuf_RemoveDataBlock(b, 9000), 9000);
  // Only 4096 bytes lie before the end, though 12,288 are free.
  r = BlockReq{0, 0x4000};
  EXPECT_EQ(sbuf_AllocReadBlock(b, &r), b->base + 12288);
  EXPECT_EQ(r.size, 4096);
  sbuf_FreeReadBlock(b);
  EXPECT_EQ(b->write, b->base);
  EXPECT_EQ(sbuf_GetValidDataSize(b), 7384);
  r = BlockReq{0, 2048};
  EXPECT_EQ(sbuf_AllocReadBlock(b, &r), b->base);
  sbuf_FreeReadBlock(b);
  EXPECT_EQ(sbuf_GetValidDataSize(b), 9432);
  BlockReq d{0, 9432};
  EXPECT_EQ(sbuf_GetDataBlock(b, &d), b->base + 9000);
  EXPECT_EQ(d.size, 7384);
  EXPECT_EQ(sbuf_RemoveDataBlock(b, d.size), 7384);
  d = BlockReq{0, 9432 - 7384};
  EXPECT_EQ(sbuf_GetDataBlock(b, &d), b->base);
  EXPECT_EQ(d.size, 2048);
  EXPECT_EQ(sbuf_ClearData(b), 2048);
  d = BlockReq{0, 16};
  EXPECT_EQ(sbuf_GetDataBlock(b, &d), 0u);
  sbuf_FreeStreamBuffer(b);
}

TEST_F(Ring, RequestsRoundToWholeSectors) {
  StrmBuffInfo* b = sbuf_AllocStreamBuffer(0x20000);
  ASSERT_NE(b, nullptr);
  BlockReq r{0, 5000};
  ASSERT_NE(sbuf_AllocReadBlock(b, &r), 0u);
  EXPECT_EQ(r.size, 6144);
  sbuf_FreeReadBlock(b);
  EXPECT_EQ(sbuf_GetValidDataSize(b), 6144);
  // Caller memory: the size is cut down to whole sectors and the memory stays the caller's.
  StrmBuffInfo* c = sbuf_SetStreamBuffer(0x180000, 5000);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(sbuf_GetBufferSize(c), 4096);
  EXPECT_EQ(c->flags & 1, 0);
  EXPECT_EQ(sbuf_SetStreamBuffer(0, 4096), nullptr);
  sbuf_FreeStreamBuffer(c);
  sbuf_FreeStreamBuffer(b);
  sbuf_Quit();
  EXPECT_EQ(sbuf_AllocStreamBuffer(2048), nullptr);
  EXPECT_EQ(sbuf_GetBufferSize(b), -1);
}

// Attaching a buffer is refused while the stream is ready or reading, detaching while it is
// ready or a read is being started or in flight (the read would land in the detached buffer).
TEST_F(Ring, BufferAttachAndDetachFollowTheStreamState) {
  StrmBuffInfo* b = sbuf_AllocStreamBuffer(0x8000);
  ASSERT_NE(b, nullptr);
  struct Case {
    int status;
    bool attach, detach;
  };
  for (const Case c : {Case{0, true, true}, Case{1, false, false}, Case{2, false, false}, Case{3, false, false},
                       Case{4, true, true}, Case{6, true, true}, Case{7, true, true}}) {
    StrmInfo s{};
    strm_InitInfo(&s);
    s.status = c.status;
    EXPECT_EQ(strm_AttachStreamBuffer(&s, b), c.attach ? 1 : 0) << c.status;
    s.buffer = b;
    s.status = c.status;
    EXPECT_EQ(strm_DetachStreamBuffer(&s), c.detach ? &s : nullptr) << c.status;
    EXPECT_EQ(s.buffer, c.detach ? nullptr : b) << c.status;
    EXPECT_EQ(s.status, c.detach ? 0 : c.status) << c.status;
  }
  sbuf_FreeStreamBuffer(b);
}

// --- The module on a synthetic disc ---

constexpr uint32_t kSectorsA = 256;  // 512 KB
constexpr uint32_t kLoopSectors = 8;
alignas(64) uint8_t g_ee[0x40000];  // EE memory the arbiter writes to (low: linked without PIE)

struct Notice {
  uint32_t fno;
  int32_t w0, w1;
};
std::vector<Notice> g_notices;
alignas(16) uint8_t g_ee_recv[256];
alignas(16) uint8_t g_ee_reply[16];

void* ee_server(uint32_t fno, void* data, int) {
  int32_t w[2];
  std::memcpy(w, data, 8);
  g_notices.push_back(Notice{fno, w[0], w[1]});
  return g_ee_reply;
}

std::string body_a() { return sf::counting_body(kSectorsA * 128); }

struct Disc {
  TempDir tmp;
  uint32_t lsn_a = 0, lsn_b = 0, lsn_loop = 0, total = 0;
  Disc() {
    IsoWriter iso;
    iso.add_file("SND/A.BIN;1", body_a());
    iso.add_file("SND/B.BIN;1", sf::counting_body(5000 / 16 + 1).substr(0, 5000));
    iso.add_file("SND/L.BIN;1", sf::counting_body(kLoopSectors * 128));
    iso.add_file("A;1", sf::counting_body(128));
    iso.add_file("ABCD;1", sf::counting_body(128));
    const std::string image = iso.image();
    total = static_cast<uint32_t>(image.size() / 2048);
    const std::string path = tmp.write("disc.iso", image);
    disc_open(path.c_str());
    uint32_t size = 0;
    disc_find("SND/A.BIN;1", &lsn_a, &size);
    disc_find("SND/B.BIN;1", &lsn_b, &size);
    disc_find("SND/L.BIN;1", &lsn_loop, &size);
  }
  ~Disc() { disc_close(); }
};

// Starts the module as the EE library does: init, callback server, arbiter, packet size.
void start_module() {
  fx::start();
  g_notices.clear();
  sndhost::RegisterEeServer(kEeServer, ee_server, g_ee_recv, nullptr, &g_notices);
  uint32_t base = 0;
  fx::start_native("TqMFStrm", "", &base);
  sndhost::Bind(kServer);
}

int32_t cmd(uint32_t fno, std::vector<uint32_t> words = {}) {
  return static_cast<int32_t>(fx::call(kServer, fno, words.data(), static_cast<int>(words.size())));
}

// An attach by name: stream at 0, the name at 4, then `tail` at the offset the module computes.
int32_t cmd_name(uint32_t fno, int stream, const std::string& name, int tail_at, const std::vector<uint32_t>& tail,
                 bool terminate = true) {
  uint8_t send[256];
  std::memset(send, terminate ? 0 : 'x', sizeof send);
  std::memcpy(send, &stream, 4);
  std::memcpy(send + 4, name.data(), name.size());
  if (tail_at >= 0) std::memcpy(send + tail_at, tail.data(), tail.size() * 4);
  uint32_t recv[4] = {0xDEADBEEF};
  sndhost::RpcCall(kServer, fno, send, sizeof send, recv, 16);
  return static_cast<int32_t>(recv[0]);
}

void run_us(uint64_t us) { sndhost::Advance(sndhost::Now() + us * iopk::kCyclesPerSecond / 1000000); }

// The block index at byte `at` of a stream's buffered data.
uint32_t buffered_block(int stream, uint32_t at) {
  const StrmBuffInfo* b = StreamInfo(stream)->buffer;
  const uint32_t off = (b->read - b->base + at) % static_cast<uint32_t>(b->size);
  return sf::block_index(iopk::Ptr(b->base + off));
}

class Mfstrm : public ::testing::Test {
 protected:
  void SetUp() override {
    start_module();
    ASSERT_EQ(cmd(0x100), 1);
    cmd(0x300);
    cmd(0x400);
    cmd(0x11000, {0x10000});
  }
  void TearDown() override {
    cmd(0x500);
    cmd(0x200);
    sndhost::RemoveEeServer(&g_notices);
    fx::stop();
  }
  Disc disc_;
};

TEST_F(Mfstrm, FourStreamsFillAsIopTimePasses) {
  int s[4];
  for (int i = 0; i < 4; ++i) {
    s[i] = cmd(0x1000, {0x20000});
    ASSERT_GE(s[i], 0);
    EXPECT_EQ(cmd(0xA000, {uint32_t(s[i]), 0x10000}), 1);
    EXPECT_EQ(cmd(0xF000, {uint32_t(s[i]), 0}), 1);
  }
  EXPECT_EQ(cmd(0x1000, {0}), -1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cmd(0x9000, {uint32_t(s[i])}), 0);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(cmd(0x4000, {uint32_t(s[i]), disc_.lsn_a + 64u * i, 0x40000, 0x4000}), 1);
  run_us(20000);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cmd(0x9000, {uint32_t(s[i])}), 0x20000) << i;
    EXPECT_EQ(cmd(0x7000, {uint32_t(s[i])}), 0x20000) << i;
    EXPECT_EQ(cmd(0x6000, {uint32_t(s[i])}), 0x40000) << i;
    // Sector 64 × i of the file is where each stream starts.
    EXPECT_EQ(buffered_block(s[i], 0), 64u * 128 * i);
    EXPECT_EQ(buffered_block(s[i], 0x1FFF0), 64u * 128 * i + 0x1FFF);
  }
  EXPECT_TRUE(g_notices.empty());
  EXPECT_EQ(cmd(0x10000, {8}), 0);
  EXPECT_EQ(cmd(0x5000, {uint32_t(s[0])}), 1);
  EXPECT_EQ(cmd(0xE000, {uint32_t(s[0])}), 0);
  EXPECT_EQ(StreamInfo(s[0])->status, 7);
  EXPECT_EQ(cmd(0x2000, {uint32_t(s[0])}), 1);
  EXPECT_EQ(cmd(0x2000, {uint32_t(s[0])}), 0);  // not taken any more
  EXPECT_EQ(cmd(0x2000, {9}), 0);
}

TEST_F(Mfstrm, SectorsPastTheDiscsEndAreReportedAndRetried) {
  const int s = cmd(0x1000, {0x8000});
  LogCapture log;
  EXPECT_EQ(cmd(0x4000, {uint32_t(s), disc_.total + 100, 0x8000, 0x10}), 1);
  run_us(10000);
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0].fno, kEeReadError);
  EXPECT_EQ(g_notices[0].w0, s);
  EXPECT_EQ(g_notices[0].w1, kErrRead);
  EXPECT_EQ(cmd(0x10000, {uint32_t(s)}), kErrRead);
  EXPECT_EQ(cmd(0x10000, {8}), kErrRead);
  EXPECT_EQ(StreamInfo(s)->status, 4);
  EXPECT_EQ(cmd(0x9000, {uint32_t(s)}), 0);
  // The next pass of the reader tries again.
  cmd(0xB000, {uint32_t(s), 1});
  ASSERT_EQ(g_notices.size(), 2u);
  EXPECT_EQ(g_notices[1].fno, kEeReadError);
  EXPECT_FALSE(log.starting("[iop] _strm_ReadCdvd : ERROR!!! sceCdRead() is failed...err=48").empty());
  // Attached anew to data on the disc, the error clears.
  EXPECT_EQ(cmd(0x4000, {uint32_t(s), disc_.lsn_a, 0x8000, 0x10}), 1);
  run_us(10000);
  EXPECT_EQ(cmd(0x9000, {uint32_t(s)}), 0x8000);
  EXPECT_EQ(cmd(0x10000, {uint32_t(s)}), 0);
  EXPECT_EQ(cmd(0x10000, {8}), 0);
}

TEST_F(Mfstrm, EqualPrioritiesTakeTurnsAndALowerValueGoesFirst) {
  const int a = cmd(0x1000, {0x8000}), b = cmd(0x1000, {0x8000}), c = cmd(0x1000, {0x8000});
  // Reads of runs past the disc's end fail at once, so each pass shows whom it chose.
  cmd(0x4000, {uint32_t(a), disc_.total + 10, 0x8000, 0x20});
  cmd(0x4000, {uint32_t(b), disc_.total + 20, 0x8000, 0x20});
  for (int i = 0; i < 4; ++i) cmd(0xB000, {uint32_t(a), 1});
  std::vector<int> order;
  for (const Notice& n : g_notices) order.push_back(n.w0);
  EXPECT_EQ(order, (std::vector<int>{a, b, a, b, a, b}));
  // A smaller value wins every pass.
  g_notices.clear();
  cmd(0x4000, {uint32_t(c), disc_.total + 30, 0x8000, 0x10});
  cmd(0xB000, {uint32_t(a), 1});
  order.clear();
  for (const Notice& n : g_notices) order.push_back(n.w0);
  EXPECT_EQ(order, (std::vector<int>{c, c}));
}

TEST_F(Mfstrm, AShortTailIsReadAsWholeSectorsAndEndsTheStream) {
  const int s = cmd(0x1000, {0x20000});
  EXPECT_EQ(cmd(0x4000, {uint32_t(s), disc_.lsn_b, 5000, 0x10}), 1);
  run_us(20000);
  const StrmInfo* i = StreamInfo(s);
  EXPECT_EQ(i->status, 6);
  EXPECT_EQ(i->position, 6144);
  EXPECT_NE(i->flags & kEndOfData, 0u);
  EXPECT_EQ(cmd(0x9000, {uint32_t(s)}), 6144);
  cmd(0xB000, {uint32_t(s), 1});
  EXPECT_EQ(cmd(0x9000, {uint32_t(s)}), 6144);
  // A seek clears the end and reading starts again from there.
  EXPECT_EQ(cmd(0x12000, {uint32_t(s), 2048}), 1);
  run_us(20000);
  EXPECT_EQ(cmd(0x9000, {uint32_t(s)}), 4096);
  EXPECT_EQ(buffered_block(s, 0), 128u);
}

TEST_F(Mfstrm, LoopsJumpBackCountedOrForEver) {
  const int s = cmd(0x1000, {0x20000});
  cmd(0xB000, {uint32_t(s), 0});
  EXPECT_EQ(cmd(0x4000, {uint32_t(s), disc_.lsn_loop, kLoopSectors * 2048, 0x10}), 1);
  cmd(0xD000, {uint32_t(s), 0, 4000, 2});  // the end is rounded up to 4096
  cmd(0xB000, {uint32_t(s), 1});
  run_us(20000);
  // Two passes over the loop, then on to the end: 4096 + 4096 + 16384 bytes.
  EXPECT_EQ(cmd(0x9000, {uint32_t(s)}), 24576);
  EXPECT_EQ(StreamInfo(s)->status, 6);
  for (uint32_t at : {0u, 4096u, 8192u}) {
    EXPECT_EQ(buffered_block(s, at), 0u) << at;
    EXPECT_EQ(buffered_block(s, at + 4080), 255u) << at;
  }
  EXPECT_EQ(buffered_block(s, 8192 + 16368), kLoopSectors * 128 - 1);

  // For ever: the buffer fills with the loop and the stream never ends.
  cmd(0xB000, {uint32_t(s), 0});
  EXPECT_EQ(cmd(0x4000, {uint32_t(s), disc_.lsn_loop, kLoopSectors * 2048, 0x10}), 1);
  cmd(0xD000, {uint32_t(s), 2048, 6144, 0xFFFFFFFF});
  cmd(0xA000, {uint32_t(s), 0x20000});  // read until the buffer is full
  cmd(0xB000, {uint32_t(s), 1});
  run_us(40000);
  EXPECT_EQ(cmd(0x9000, {uint32_t(s)}), 0x20000);
  EXPECT_EQ(StreamInfo(s)->status, 4);
  EXPECT_EQ(StreamInfo(s)->loop_count, -1);
  // The first read ran from 0 to the loop end, every later one over the loop only.
  EXPECT_EQ(buffered_block(s, 0), 0u);
  for (uint32_t at = 6144; at < 0x20000; at += 4096) EXPECT_EQ(buffered_block(s, at), 128u) << at;
}

TEST_F(Mfstrm, NamesOpenOnTheDiscOrAreRefusedAsHostFiles) {
  const int s = cmd(0x1000, {0x8000});
  LogCapture log;
  // Fields follow the name at 8 + its length rounded down to 4.
  EXPECT_EQ(cmd_name(0x3000, s, "cdrom0:\\SND\\B.BIN;1", 8 + 16, {0x1234}), 1);
  EXPECT_EQ(StreamInfo(s)->priority, 0x1234);
  EXPECT_EQ(StreamInfo(s)->size, 5000);
  EXPECT_EQ(StreamInfo(s)->flags & kDevMask, kDevDisc);
  EXPECT_EQ(cmd_name(0x3000, s, "cdrom:A", 12, {0x21}), 1);  // 7 characters: at 12
  EXPECT_EQ(StreamInfo(s)->priority, 0x21);
  EXPECT_EQ(cmd_name(0x3000, s, "cdrom:ABCD", 16, {0x22}), 1);  // 10 characters: at 16
  EXPECT_EQ(StreamInfo(s)->priority, 0x22);
  EXPECT_EQ(cmd_name(0x13000, s, "cdrom1:\\SND\\A.BIN", 8 + 16, {0x23, 4096, 0x1000000}), 1);
  EXPECT_EQ(StreamInfo(s)->source, int32_t(disc_.lsn_a + 2));
  EXPECT_EQ(StreamInfo(s)->size, int32_t(kSectorsA * 2048 - 4096));
  EXPECT_EQ(StreamInfo(s)->offset, 4096);
  run_us(10000);
  EXPECT_EQ(buffered_block(s, 0), 256u);

  // Host and hard-disk names reach the IOP's open, which refuses them.
  for (const char* name : {"SND\\B.BIN", "ab", "pfs0:/music/a.ssd", "host0:a"}) {
    log.clear();
    EXPECT_EQ(cmd_name(0x3000, s, name, -1, {}), 0) << name;
    EXPECT_EQ(cmd(0xE000, {uint32_t(s)}), 0) << name;
    EXPECT_EQ(log.starting(std::string("iop: open ") + name + " -> ENODEV").size(), 1u) << name;
  }
  EXPECT_EQ(cmd_name(0x3000, s, "cdrom0:\\NONE.BIN", 28, {1}), 0);
  EXPECT_FALSE(log.starting("[iop] _strm_OpenCdvd : ERROR!!! File not found... fname = \\NONE.BIN").empty());
  // A name without a NUL in the buffer, and one whose fields would lie past it, are refused.
  log.clear();
  EXPECT_EQ(cmd_name(0x3000, s, "cdrom0:\\SND\\B.BIN;1", -1, {}, false), 0);
  EXPECT_EQ(cmd_name(0x13000, s, "cdrom0:\\SND\\B.BIN;1" + std::string(230, ';'), -1, {}), 0);
  EXPECT_TRUE(log.lines().empty());
}

// --- The arbiter ---

TEST_F(Mfstrm, ArbiterRequests) {
  const int s = cmd(0x1000, {0x8000}), idle = cmd(0x1000, {0x8000});
  cmd(0xB000, {uint32_t(s), 0});
  cmd(0x4000, {uint32_t(s), disc_.lsn_b, 5000, 0x10});
  const uint32_t ee = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_ee));
  EXPECT_EQ(cmd(0x200000, {uint32_t(s), 0}), 1);  // no request
  EXPECT_EQ(cmd(0x100000, {uint32_t(s), ee, 100000}), 5000);
  EXPECT_EQ(cmd(0x100000, {uint32_t(idle), ee, 100}), -1);  // nothing attached
  for (int i = 1; i < 8; ++i) EXPECT_EQ(cmd(0x100000, {uint32_t(s), ee, 16}), 16) << i;
  EXPECT_EQ(cmd(0x100000, {uint32_t(s), ee, 16}), -1);  // the ninth
  EXPECT_EQ(cmd(0x200000, {uint32_t(s), 0}), 0);
  EXPECT_EQ(ArbManager()->list.used_count, 8);
  // Cancelled while waiting for data: freed and reported at once, one at a time.
  cmd(0x300000, {uint32_t(s)});
  EXPECT_EQ(ArbManager()->list.used_count, 7);
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0].fno, kEeEndReading);
  EXPECT_EQ(g_notices[0].w0, s);
}

// A caller's buffer follows the allocation rules: no size, no stream.
TEST_F(Mfstrm, CallerBuffersNeedASize) {
  const uint32_t mem = iopk::AllocSysMemory(0, 0x2000, 0);
  ASSERT_NE(mem, 0u);
  for (const int size : {0, -4096}) EXPECT_EQ(mstrm_AllocStreamSetBuffer(mem, size), -1) << size;
  EXPECT_EQ(StreamMng()->list.used_count, 0);
  const int s = mstrm_AllocStreamSetBuffer(mem, 0x2000);
  ASSERT_GE(s, 0);
  EXPECT_EQ(mstrm_GetStreamBufferSize(s), 0x2000);
  EXPECT_EQ(mstrm_FreeStream(s), 1);
  EXPECT_EQ(iopk::FreeSysMemory(mem), 0);  // the memory stays the caller's
}

TEST_F(Mfstrm, TransfersReachEeMemoryAcrossTheBuffersEnd) {
  // Through a packet buffer the copy out of the ring comes in two parts, in one piece at the EE.
  EXPECT_EQ(cmd(0x600, {0x4000}), 1);
  EXPECT_EQ(cmd(0x600, {0x4000}), 0);
  const int s = cmd(0x1000, {0x2000});
  cmd(0x11000, {0x2000});
  cmd(0x4000, {uint32_t(s), disc_.lsn_a, 0x40000, 0x10});
  run_us(10000);
  const uint32_t ee = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_ee));
  std::memset(g_ee, 0xEE, sizeof g_ee);
  uint32_t done = 0;
  for (uint32_t piece : {6000u, 6000u, 6000u, 0x3000u}) {
    ASSERT_EQ(cmd(0x100000, {uint32_t(s), ee + done, piece}), int32_t(piece));
    for (int i = 0; i < 50 && cmd(0x200000, {uint32_t(s), 0}) == 0; ++i) run_us(4000);
    EXPECT_EQ(cmd(0x200000, {uint32_t(s), 0}), 1);
    done += piece;
  }
  const std::string want = body_a().substr(0, done);
  EXPECT_EQ(std::memcmp(g_ee, want.data(), done), 0);
  long ends = 0;
  for (const Notice& n : g_notices) ends += n.fno == kEeEndReading && n.w0 == s;
  EXPECT_EQ(ends, 4);
}

TEST_F(Mfstrm, ACancelWhileAPieceMovesIsReportedAtTheNextPass) {
  const int s = cmd(0x1000, {0x8000});
  cmd(0x4000, {uint32_t(s), disc_.lsn_a, 0x40000, 0x10});
  run_us(10000);
  const int32_t valid = cmd(0x9000, {uint32_t(s)});
  ASSERT_EQ(valid, 0x8000);
  const uint32_t ee = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_ee));
  ASSERT_EQ(cmd(0x100000, {uint32_t(s), ee, 0x8000}), 0x8000);
  int req = ArbManager()->list.used_head;
  ASSERT_GE(req, 0);
  for (int i = 0; i < 100 && ArbRecord(req)->state != 3; ++i) run_us(500);
  ASSERT_EQ(ArbRecord(req)->state, 3);
  cmd(0x300000, {uint32_t(s)});
  EXPECT_EQ(ArbRecord(req)->flags & 4, 4u);
  EXPECT_TRUE(g_notices.empty());
  for (int i = 0; i < 100 && g_notices.empty(); ++i) run_us(500);
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0].fno, kEeEndReading);
  EXPECT_EQ(ArbManager()->list.used_count, 0);
  EXPECT_EQ(cmd(0x200000, {uint32_t(s), 1}), 1);
  // The cancelled piece was not counted: its data is still in the stream.
  EXPECT_EQ(cmd(0x9000, {uint32_t(s)}), valid);
}

// A free while a read is in flight waits for it: the buffer is not given back under a read, and
// the record comes back without its source.
int g_free_result = -1, g_free_status = -1;
void free_in_flight(void*) {
  StrmInfo* s = const_cast<StrmInfo*>(StreamInfo(0));
  g_free_status = strm_Read(s, 0x2000, 0) ? s->status : -1;
  g_free_result = mstrm_FreeStream(0);
  iopk::ExitThread();
}

TEST_F(Mfstrm, AFreeWaitsForTheReadInFlight) {
  const int s = cmd(0x1000, {0x8000});
  ASSERT_EQ(s, 0);
  cmd(0xB000, {uint32_t(s), 0});
  cmd(0x4000, {uint32_t(s), disc_.lsn_a, 0x40000, 0x10});
  const uint32_t base = StreamInfo(s)->buffer->base;
  g_free_result = g_free_status = -1;
  iopk_scenario::spawn(free_in_flight, 20);
  run_us(1000);
  EXPECT_EQ(g_free_status, 3);
  EXPECT_EQ(g_free_result, 1);
  EXPECT_EQ(StreamInfo(s)->buffer, nullptr);
  EXPECT_EQ(StreamInfo(s)->source, -1);
  // The memory went back to the heap, and the record comes back empty.
  EXPECT_EQ(iopk::AllocSysMemory(2, 0x100, base), base);
  iopk::FreeSysMemory(base);
  EXPECT_EQ(cmd(0x1000, {0x8000}), s);
  EXPECT_EQ(cmd(0xE000, {uint32_t(s)}), 0);
  EXPECT_EQ(StreamInfo(s)->status, 0);
}

// Copies out of a stream stay inside IOP memory: one that would leave it is skipped with its
// line, and its data still counts as taken.
int g_copy_result = -1;
void copy_outside(void*) {
  g_copy_result = mstrm_GetData(0, 0x1FFF00, 0x200);
  iopk::ExitThread();
}

TEST_F(Mfstrm, CopiesLeavingIopMemoryAreSkipped) {
  const int s = cmd(0x1000, {0x8000});
  ASSERT_EQ(s, 0);
  cmd(0x4000, {uint32_t(s), disc_.lsn_a, 0x40000, 0x10});
  run_us(10000);
  ASSERT_EQ(cmd(0x9000, {uint32_t(s)}), 0x8000);
  LogCapture log;
  g_copy_result = -1;
  iopk_scenario::spawn(copy_outside, 20);
  run_us(1000);
  EXPECT_EQ(g_copy_result, 0x200);
  EXPECT_EQ(log.starting("mfstrm: memcpy 001fff00 <- ").size(), 1u);
  EXPECT_EQ(buffered_block(s, 0), 0x20u);
}

// --- Both backends ---

std::vector<Notice> g_run_notices;
void client_run() {
  Disc disc;
  start_module();
  cmd(0x100);
  cmd(0x300);
  cmd(0x400);
  cmd(0x11000, {0x10000});
  for (uint32_t i = 0; i < 4; ++i) {
    cmd(0x1000, {0x20000});
    cmd(0xA000, {i, 0x10000});
    cmd(0xF000, {i, 0});
  }
  for (uint32_t i = 0; i < 3; ++i) cmd(0x4000, {i, disc.lsn_a + 64 * i, 0x40000, 0x4000});
  cmd(0x4000, {3, disc.total + 5, 0x40000, 0x4000});
  for (int t = 0; t < 10; ++t) {
    run_us(2000);
    for (uint32_t i = 0; i < 4; ++i) iopk_scenario::ev("valid %u %d", i, cmd(0x9000, {i}));
  }
  cmd(0x500);
  cmd(0x200);
  g_run_notices = g_notices;
  sndhost::RemoveEeServer(&g_notices);
  fx::stop();
}

TEST(MfstrmBackends, TheClientsRunGivesTheSameLogOnBoth) {
  const int backend = iopk::Backend();
  std::string log[2];
  std::vector<Notice> notices[2];
  for (int b = 0; b < 2; ++b) {
    log[b] = iopk_scenario::run_on(b, client_run);
    notices[b] = g_run_notices;
  }
  iopk::Reset();
  iopk::SetBackend(backend);
  EXPECT_EQ(log[0], log[1]);
  EXPECT_NE(log[0].find("valid 2 131072"), std::string::npos) << log[0];
  ASSERT_EQ(notices[0].size(), notices[1].size());
  ASSERT_FALSE(notices[0].empty());
  EXPECT_EQ(notices[0][0].fno, kEeReadError);
  EXPECT_EQ(notices[0][0].w0, 3);
}

// --- Headers ---

TEST(StreamHeaders, SShdAndVagp) {
  LogCapture log;
  StreamHeader h{};
  sf::SShd stereo;
  stereo.body_size = 0x10000;
  ASSERT_EQ(ReadIvagHeader(sf::sshd_header(stereo).data(), 2048, &h), 0);
  EXPECT_EQ(h.kind, HeaderKind::kSShd);
  EXPECT_EQ(h.channels, 2u);
  EXPECT_EQ(h.interleave, 2048u);
  EXPECT_FALSE(h.loops());
  EXPECT_EQ(h.channel_size(), 0x8000u);
  sf::SShd looped = stereo;
  looped.loop_start = 0;
  looped.loop_end = 64;
  ASSERT_EQ(ReadIvagHeader(sf::sshd_header(looped).data(), 2048, &h), 0);
  EXPECT_TRUE(h.loops());
  EXPECT_EQ(h.loop_end, 64);

  sf::SShd pcm = stereo;
  pcm.type = 0;
  EXPECT_EQ(ReadIvagHeader(sf::sshd_header(pcm).data(), 2048, &h), -1);
  EXPECT_EQ(ReadStreamHeader(sf::sshd_header(pcm).data(), 2048, &h), 0);  // the ADS view takes it
  EXPECT_EQ(h.type, 0u);
  for (uint32_t rate : {12000u, 24000u, 36000u, 48000u, 44100u, 0u}) {
    sf::SShd r = stereo;
    r.rate = rate;
    EXPECT_EQ(ReadIvagHeader(sf::sshd_header(r).data(), 2048, &h), rate && rate % 12000 == 0 ? 0 : -1) << rate;
  }

  ASSERT_EQ(ReadIvagHeader(sf::vagp_header(48000, 0x4000).data(), 2048, &h), 0);
  EXPECT_EQ(h.kind, HeaderKind::kVagp);
  EXPECT_EQ(h.channels, 1u);
  EXPECT_EQ(h.interleave, 0u);
  EXPECT_FALSE(h.loops());
  EXPECT_EQ(h.body_size, 0x4000u);
  EXPECT_EQ(ReadIvagHeader(sf::vagp_header(48000, 0x4000, true).data(), 2048, &h), -1);  // big-endian: a bad rate

  log.clear();
  std::string other = sf::sshd_header(stereo);
  std::memcpy(other.data(), "RIF\x01", 4);
  EXPECT_EQ(ReadIvagHeader(other.data(), 2048, &h), -1);
  EXPECT_EQ(log.starting("mfstrm: unknown stream header tag \"RIF?\"").size(), 1u);
  EXPECT_EQ(ReadStreamHeader(other.data(), 2, &h), -1);
  EXPECT_EQ(ReadStreamHeader(sf::sshd_header(stereo).data(), 39, &h), -1);
}

TEST(StreamHeaders, CountingBodiesNumberTheirBlocks) {
  const std::string b = sf::counting_body(300, 1000);
  ASSERT_EQ(b.size(), 4800u);
  EXPECT_EQ(sf::block_index(b.data()), 1000u);
  EXPECT_EQ(sf::block_index(b.data() + 16 * 299), 1299u);
  EXPECT_EQ(b[1], 0);  // no loop flags
}

}  // namespace
