// The queue's options, life cycle with the null backend, statistics and privileged registers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/plat/fs.h"
#include "runtime/rq/rq_int.h"
#include "tests/support/tempdir.h"

namespace {

// The queue behind yrbo_rq() and the YRBO_RQ_* variables are shared by the whole process, so each
// test starts and ends with the variables unset and the queue reset.
class RqLife : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override {
    yrbo_rq_reset();
    clear();
  }
  static void clear() {
    unsetenv("YRBO_RQ_HASH");
    unsetenv("YRBO_RQ_DUMP");
    unsetenv("YRBO_RQ_DUMP_DIR");
    yrbo_rq_reset();
  }
  TempDir tmp;
};

TEST_F(RqLife, DumpListParsing) {
  struct Case {
    const char* text;
    std::vector<uint32_t> want;
  };
  // 70 numbers against room for 64: the list is cut after 64. The cases keep many.c_str(), so the
  // string must not change once they are built.
  std::string many;
  std::vector<uint32_t> first64;
  for (uint32_t i = 1; i <= 70; i++) {
    many += std::to_string(i) + ",";
    if (i <= 64) first64.push_back(i);
  }
  // Text that is no number, or nothing between two commas, counts as 0; a trailing comma adds no
  // entry; another separator ends the list, so "7;8" gives only 7.
  std::vector<Case> cases = {
      {"1,5,x", {1, 5, 0}}, {"3,,4", {3, 0, 4}}, {"3,", {3}}, {"7;8", {7}}, {many.c_str(), first64},
  };
  setenv("YRBO_RQ_DUMP_DIR", tmp.file("d").c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The options are read when the queue is created, so it has to be reset for the new text to
    // count.
    yrbo_rq_reset();
    setenv("YRBO_RQ_DUMP", c.text, 1);
    Rq* rq = yrbo_rq();
    std::vector<uint32_t> got(rq->opt.dump_frames, rq->opt.dump_frames + rq->opt.dump_count);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(rq->opt.dump_all, 0);
    EXPECT_EQ(rq->opt.record, 1);
  }
  yrbo_rq_reset();
  setenv("YRBO_RQ_DUMP", "all", 1);
  EXPECT_EQ(yrbo_rq()->opt.dump_all, 1);
  // No frame has been presented here, so the folder comes from creating the queue with a dump
  // list.
  EXPECT_TRUE(plat_is_dir(tmp.file("d").c_str()));
}

TEST_F(RqLife, EmptyDumpCreatesNothingAndHashNeedsLeadingOne) {
  setenv("YRBO_RQ_DUMP", "", 1);
  setenv("YRBO_RQ_DUMP_DIR", tmp.file("d").c_str(), 1);
  // A leading 1 is enough: "10" switches hashing on, while "01" and "x1" leave it off.
  setenv("YRBO_RQ_HASH", "10", 1);
  Rq* rq = yrbo_rq();
  EXPECT_FALSE(plat_exists(tmp.file("d").c_str()));
  EXPECT_EQ(rq->opt.dump_count, 0);
  EXPECT_EQ(rq->opt.hash, 1);
  EXPECT_EQ(rq->opt.record, 1);
  EXPECT_EQ(rq->opt.deliver_readbacks, 1);
  EXPECT_EQ(rq->opt.post_fix, 1);
  EXPECT_EQ(rq->opt.log_limit, 10);
  EXPECT_EQ(yrbo_rq_backend(), 0);
  // Until a reset, later calls return the same queue.
  EXPECT_EQ(yrbo_rq(), rq);
  for (const char* h : {"01", "", "x1"}) {
    yrbo_rq_reset();
    setenv("YRBO_RQ_HASH", h, 1);
    EXPECT_EQ(yrbo_rq()->opt.hash, 0) << h;
    EXPECT_EQ(yrbo_rq()->opt.record, 0) << h;
  }
}

// Without an OpenGL context: whole frames are presented, hashed and dumped, with no output.
TEST_F(RqLife, NullBackendRunsFramesHashesAndDumps) {
  setenv("YRBO_RQ_HASH", "1", 1);
  setenv("YRBO_RQ_DUMP", "2", 1);
  setenv("YRBO_RQ_DUMP_DIR", tmp.file("dumps").c_str(), 1);
  Rq* rq = yrbo_rq();
  EXPECT_EQ(rq->be, &rq_backend_null);
  EXPECT_EQ(rq->tex, nullptr);
  RqQw q{{0, 0, 0, 0}};
  ::testing::internal::CaptureStderr();
  rq_dma_kick(rq, 2, 1, 0x20000000, 0, 0);  // an empty normal-mode kick
  rq_dma_kick(rq, 2, 1, 0x20000000, 0, 0);
  rq_fifo_write(rq, 3, &q);
  RqFrameResult r;
  rq_present(rq, 1, nullptr, &r);
  RqFrameStats s1;
  rq_frame_stats(rq, &s1);
  rq_present(rq, 2, nullptr, &r);
  // The result is optional. Passing none also leaves r with frame 2, which the checks below
  // compare with the log line.
  rq_present(rq, 3, nullptr, nullptr);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(s1.vblank, 1u);
  // Kicks are counted per frame: two before the first present, and 0 by frame 3 below.
  EXPECT_EQ(s1.kicks, 2u);
  EXPECT_EQ(r.vblank, 2u);
  EXPECT_EQ(r.compared, 0u);
  // Each frame holds its DISPLAY record.
  EXPECT_EQ(r.records, 1u);
  char want[80];
  std::snprintf(want, sizeof want, "rq frame 2: 1 records hash %016llx\n",
                static_cast<unsigned long long>(r.hash));
  EXPECT_NE(err.find(want), std::string::npos) << err;
  // This value is the FNV-1a start value, the hash of an empty list, so a different one shows that
  // the DISPLAY record was hashed.
  EXPECT_NE(r.hash, 0xcbf29ce484222325ull);
  EXPECT_NE(err.find("rq frame 1: "), std::string::npos);
  EXPECT_NE(err.find("rq frame 3: "), std::string::npos);
  EXPECT_TRUE(plat_exists(tmp.file("dumps/2.txt").c_str()));
  EXPECT_FALSE(plat_exists(tmp.file("dumps/1.txt").c_str()));

  RqFrameStats s;
  rq_frame_stats(rq, &s);
  EXPECT_EQ(s.vblank, 3u);
  EXPECT_EQ(s.kicks, 0u);
  char line[512];
  rq_stats(rq, line, sizeof line);
  EXPECT_EQ(std::string(line).rfind("rq work vblank 3: ", 0), 0u) << line;

  // Start values other than 0 show that rq_output clears the size itself when there is no picture.
  int32_t w = 5, h = 5;
  uint32_t px[4];
  EXPECT_EQ(rq_output(rq, &w, &h), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(rq_read_output(rq, px, 2, 2, 2), 0);
  EXPECT_EQ(rq_blit_output(rq, 640, 448, 0, 0, 640, 448, 640, 448, 0), 0);

  char sum[4096];
  int32_t n = rq_summary(rq, sum, sizeof sum);
  std::string text(sum, static_cast<size_t>(n));
  EXPECT_EQ(text.rfind("rq: 3 frames, ", 0), 0u) << text;
  EXPECT_NE(text.find(" records (no compare)\nrq partial uploads 0, readbacks 0 (0 bytes), "
                      "byte mismatches n/a, vu1 calls 0 missing 0\nrq host time: kick "),
            std::string::npos)
      << text;
  // A small buffer is cut, never overrun.
  char small[12];
  // Twelve bytes hold 11 characters and the terminator.
  EXPECT_EQ(rq_summary(rq, small, sizeof small), 11);
  EXPECT_EQ(std::string(small), "rq: 3 frame");
}

// The window layer's hand-in decides the scale and the backend and travels in the options.
TEST_F(RqLife, HostHandInReachesTheOptions) {
  // Static, because the functions of a local struct can be plain callbacks but cannot reach the
  // test's automatic variables.
  static int32_t current = 0;
  static int calls = 0;
  struct H {
    static int32_t scale() { return 3; }
    static int32_t is_current() { return current; }
    static void* proc(const char*) {
      ++calls;
      return nullptr;
    }
  };
  const RqHost host = {H::scale, H::is_current, H::proc, nullptr};
  EXPECT_EQ(rq_gl_current(), 0);
  EXPECT_EQ(rq_gl_proc("glClear"), nullptr);
  yrbo_rq_host(&host);
  Rq* rq = yrbo_rq();
  EXPECT_EQ(rq->opt.scale, 3);
  // is_current() returns 0, so the null backend is chosen although a host is present.
  EXPECT_EQ(rq->opt.backend, 0);
  EXPECT_EQ(rq->opt.gl_current, &H::is_current);
  EXPECT_EQ(rq->opt.gl_proc, &H::proc);
  rq_gl_proc("glClear");
  EXPECT_EQ(calls, 1);
  // The hand-in is withdrawn before the reset, so the next queue falls back to scale 1 and no
  // loader.
  yrbo_rq_host(nullptr);
  yrbo_rq_reset();
  EXPECT_EQ(yrbo_rq()->opt.scale, 1);
  EXPECT_EQ(yrbo_rq()->opt.gl_proc, nullptr);
}

TEST_F(RqLife, DumpIntoMissingFolderIsLoggedAndTheRunGoesOn) {
  RqOptions o{};
  o.dump_all = 1;
  o.dump_dir = "/nonexistent/rq";
  Rq* rq = rq_create(&o);
  ::testing::internal::CaptureStderr();
  rq_present(rq, 4, nullptr, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "rq: cannot write /nonexistent/rq/4.txt\n");
  EXPECT_EQ(rq->frames, 1u);
  rq_destroy(rq);
  rq_destroy(nullptr);
}

TEST_F(RqLife, CreateCopiesAtMost64DumpNumbers) {
  uint32_t list[80];
  for (uint32_t i = 0; i < 80; i++) list[i] = i;
  RqOptions o{};
  o.dump_frames = list;
  o.dump_count = 80;
  Rq* rq = rq_create(&o);
  EXPECT_EQ(rq->opt.dump_count, 64);
  // The queue points at its own copy, so the caller's array need not outlive rq_create.
  EXPECT_EQ(rq->opt.dump_frames, rq->dump_list);
  EXPECT_EQ(rq->dump_list[63], 63u);
  EXPECT_STREQ(rq->opt.dump_dir, "rq");
  EXPECT_EQ(rq->vif_cl, 1u);
  EXPECT_EQ(rq->vif_wl, 1u);
  EXPECT_EQ(rq->gs_reg[0x1A], 1u);
  rq_destroy(rq);
}

// Ranges start at 0x10000 and may end exactly at 2^32: 0xFFFFFFF0 + 0x10 just fits, + 0x20 would
// wrap. An empty range still needs a valid start, hence 0 with length 0 is refused.
TEST(RqMem, RefusesLowAndWrappingRanges) {
  struct Case {
    uint32_t addr, len;
    bool ok;
  } cases[] = {
      {0xFFFF, 1, false},     {0x10000, 0, true},       {0xFFFFFFF0, 0x10, true},
      {0xFFFFFFF0, 0x20, false}, {0x7FFF0000, 0x10000, true}, {0, 0, false},
  };
  for (const Case& c : cases) {
    void* p = rq_mem(c.addr, c.len);
    EXPECT_EQ(p != nullptr, c.ok) << std::hex << c.addr << " " << c.len;
    if (p) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p), c.addr);
    }
  }
}

TEST(RqPriv, WritesAndCsrRules) {
  RqOptions o{};
  Rq* rq = rq_create(&o);
  uint64_t v = 0x1122334455667788ull;
  rq_priv_write(rq, 0x12000000 + 0x1080, 8, &v);  // the address is taken modulo 8 KB
  EXPECT_EQ(rq_siglblid(rq), v);
  rq_priv_write(rq, 0x1FFC, 8, &v);  // does not fit: ignored
  EXPECT_EQ(rq->priv[0x1FFC], 0);

  uint64_t csr = 0xABCD00002000ull | 0x1F | 0x400;
  // Copied straight into the register, as rq_priv_write would apply the CSR rules.
  std::memcpy(rq->priv + 0x1000, &csr, 8);
  uint32_t clear = 0x05;  // SIGNAL and HSINT written as 1 are cleared
  rq_priv_write(rq, 0x1000, 4, &clear);
  uint64_t got;
  std::memcpy(&got, rq->priv + 0x1000, 8);
  // The low bits go from 0x1F to 0x1A; bits that were not written as 1 keep their value, including
  // those above the 4 bytes written.
  EXPECT_EQ(got, csr & ~0x5ull);
  uint16_t reset = 0x201;  // RESET: only bit 13 stays; short data reads as zero
  rq_priv_write(rq, 0x1000, 2, &reset);
  std::memcpy(&got, rq->priv + 0x1000, 8);
  EXPECT_EQ(got, 0x2000u);
  rq_destroy(rq);
}

}  // namespace
