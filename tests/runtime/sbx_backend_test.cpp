// The host's harness backend: memory probes, folders, sentinels, log line, pins, state-hash switch.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/boot/boot.h"
#include "runtime/boot/elfdata.h"
#include "runtime/harness/sbx.h"
#include "runtime/kernel/vsync.h"
#include "runtime/plat/crash.h"
#include "runtime/plat/fs.h"
#include "tests/support/vsync_offline.h"

namespace {

// Each test begins and ends with the same reset, because the state these tests touch lives in
// process-wide records that would otherwise carry over from one test to the next.
class SbxBackendTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    reset();
    unsetenv("YRBO_STATE_HASH");
  }
  static void reset() {
    sbx_backend_reset();
    plat_set_program_path_for_test(nullptr);
    sp_vsync_reset();
    ovl_reset();
  }
};

// Read at run time because mprotect and munmap work on whole pages, and the tests put their ranges
// exactly across page edges.
const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// Pages mapped read-write for a test, unmapped at the end.
struct Pages {
  uint8_t* p;
  // The number of pages the destructor unmaps. A test that has already given up the last page
  // lowers it.
  size_t n;
  explicit Pages(size_t count) : n(count) {
    p = static_cast<uint8_t*>(mmap(nullptr, n * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  }
  ~Pages() { munmap(p, n * kPage); }
  uintptr_t at(size_t offset) const { return reinterpret_cast<uintptr_t>(p + offset); }
};

TEST_F(SbxBackendTest, ProbesFollowTheProcessMap) {
  Pages guard(2);
  ASSERT_EQ(mprotect(guard.p + kPage, kPage, PROT_NONE), 0);
  EXPECT_NE(sp_ptr(guard.at(0), kPage), nullptr);
  EXPECT_EQ(sp_ptr(guard.at(kPage - 4), 8), nullptr);  // ends in the inaccessible page
  EXPECT_EQ(sp_wptr(guard.at(kPage - 4), 8), nullptr);

  Pages ro(1);
  // A read-only page tells the two probes apart: sp_ptr accepts it and hands back the same
  // address, sp_wptr refuses it.
  ASSERT_EQ(mprotect(ro.p, kPage, PROT_READ), 0);
  EXPECT_EQ(sp_ptr(ro.at(16), 4), reinterpret_cast<void*>(ro.at(16)));
  EXPECT_EQ(sp_wptr(ro.at(16), 4), nullptr);

  // First and last byte readable, the middle page unmapped: refused too.
  Pages hole(3);
  ASSERT_EQ(munmap(hole.p + kPage, kPage), 0);
  // The unmapping happened behind the probe's back, so a region remembered from earlier could
  // still cover the hole. The reset drops it.
  sbx_backend_reset();
  EXPECT_NE(sp_ptr(hole.at(0), 8), nullptr);
  EXPECT_NE(sp_ptr(hole.at(2 * kPage), 8), nullptr);
  // With 4096-byte pages this asks for bytes 8 to 12279. Both ends are readable, so checking only
  // the ends would wrongly accept it.
  EXPECT_EQ(sp_ptr(hole.at(8), 3 * kPage - 16), nullptr);
  EXPECT_EQ(sp_wptr(hole.at(8), 3 * kPage - 16), nullptr);

  // Writable across two adjacent read-write mappings.
  Pages rw(2);
  EXPECT_NE(sp_wptr(rw.at(kPage - 2), 4), nullptr);

  // Null, zero length and wraparound must be refused by arithmetic alone, so the query count may
  // not move. With 64-bit addresses the last range starts at 2^64 - 3, and adding 8 makes its end
  // 5.
  const int queries = sbx_probe_queries();
  EXPECT_EQ(sp_ptr(0, 4), nullptr);
  EXPECT_EQ(sp_ptr(rw.at(0), 0), nullptr);
  EXPECT_EQ(sp_wptr(0, 4), nullptr);
  EXPECT_EQ(sp_ptr(~uintptr_t{0} - 2, 8), nullptr);  // wraps around
  EXPECT_EQ(sbx_probe_queries(), queries);
}

TEST_F(SbxBackendTest, ProbeRegionIsReadAgainInALaterVblank) {
  Pages pages(2);
  ASSERT_NE(sp_ptr(pages.at(0), 8), nullptr);
  const int queries = sbx_probe_queries();
  // The second page belongs to the same mapping as the first, so no new query is needed.
  ASSERT_NE(sp_ptr(pages.at(kPage), 8), nullptr);
  EXPECT_EQ(sbx_probe_queries(), queries);  // the cached region answers
  ASSERT_EQ(munmap(pages.p + kPage, kPage), 0);
  VsyncDeps deps = vsync_offline_deps();
  sp_vsync_set_deps(&deps);
  // Moves on to a later vblank, after which the remembered region no longer counts and the
  // unmapped page is noticed.
  idle_hook(nullptr);
  EXPECT_EQ(sp_ptr(pages.at(kPage), 8), nullptr);
  EXPECT_GT(sbx_probe_queries(), queries);
  // The second page is already gone, so the destructor must release only the first.
  pages.n = 1;
}

TEST_F(SbxBackendTest, RecordFolderSlotsAndSentinels) {
  plat_set_program_path_for_test("/opt/game/port/build/yrbo");
  SbxBackend* b = sbx_sourceport_init();
  ASSERT_EQ(b, sbx_backend());
  EXPECT_STREQ(b->name, "sourceport");
  EXPECT_STREQ(b->exe_dir, "/opt/game/port/build");
  EXPECT_STREQ(b->build_dir, "/opt/game/port/build/../../port/build");
  // A bare program name has no folder part. The build path then starts at "." so that it stays
  // relative; with an empty start it would begin at the file system's root.
  plat_set_program_path_for_test("yrbo");
  EXPECT_EQ(sbx_sourceport_init(), b);  // the same record, filled again
  EXPECT_STREQ(b->exe_dir, "");
  EXPECT_STREQ(b->build_dir, "./../../port/build");

  // sp_exit is the harness's own; every other name is the game's to answer.
  EXPECT_EQ(b->sentinel("sp_exit"), reinterpret_cast<uintptr_t>(&sp_exit));
  EXPECT_EQ(b->sentinel("MenuObjTopp"), 0u);
  // Answers 0x20 for one name and 0x40 for the rest. An unchanged sp_exit therefore shows that the
  // harness answers that name before asking the game.
  sbx_set_game_sentinel([](const char* name) -> uintptr_t { return std::strcmp(name, "g_gamedata") ? 0x40 : 0x20; });
  EXPECT_EQ(b->sentinel("sp_exit"), reinterpret_cast<uintptr_t>(&sp_exit));
  EXPECT_EQ(b->sentinel("g_gamedata"), 0x20u);
  EXPECT_EQ(b->sentinel("MenuObjTopp"), 0x40u);

  uintptr_t base = 0;
  plat_image_range(&base, nullptr);
  // With the last argument 1 the result is the image base plus the second argument; with 0 it is
  // 0. The first argument enters neither result.
  EXPECT_EQ(b->row_addr(0x12345, 0x100, 1), base + 0x100);
  EXPECT_EQ(b->row_addr(0x12345, 0x100, 0), 0u);

  int ee = -1, iop = -1;
  b->get_pins(&ee, &iop);
  EXPECT_EQ(ee, 0);
  EXPECT_EQ(iop, 1);
  EXPECT_EQ(b->vblank(), sp_vblank());

  uint8_t data[4], zero[4];
  // The overlay number does not follow row order: OLMENU is row 0 and reports 2, OLSORTIE is row 1
  // and reports 1. Before either is restored the number is 0.
  SpOverlay rows[2] = {{"OLMENU", data, data + 2, zero, zero + 2}, {"OLSORTIE", data + 2, data + 4, zero + 2, zero + 4}};
  ASSERT_EQ(ovl_init(rows, 2), 0);
  EXPECT_EQ(b->overlay(), 0);
  ASSERT_EQ(ovl_restore("OLSORTIE"), 1);
  EXPECT_EQ(b->overlay(), 1);
  ASSERT_EQ(ovl_restore("OLMENU"), 1);
  EXPECT_EQ(b->overlay(), 2);

  sbx_set_backend(nullptr);
  EXPECT_EQ(sbx_backend(), nullptr);
}

TEST_F(SbxBackendTest, PinsAndLogLines) {
  SbxBackend* b = sbx_sourceport_init();
  struct Case {
    int ee, iop;
    const char* line;
  } cases[] = {
      {2, 1, "sandbox: replay header pins ee_cpi=2 iop_cpi0=1 (the source port has no CPI model): ee_cpi != 0 - the "
             "run may diverge\n"},
      {0, 5, "sandbox: replay header pins ee_cpi=0 iop_cpi0=5 (the source port has no CPI model)\n"},
  };
  // Only a nonzero ee_cpi adds the warning about divergence; an iop_cpi0 of 5 is merely reported.
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    b->set_pins(c.ee, c.iop);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }

  // Text beyond 8190 characters is dropped, but the newline is still added, so a cut line does not
  // run into the next one.
  std::string long_line(9000, 'x');
  testing::internal::CaptureStderr();
  b->log("sandbox: short");
  b->log(long_line.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "sandbox: short\n" + std::string(8190, 'x') + "\n");

  // Harness lines go through the installed record, or straight to standard error without one.
  testing::internal::CaptureStderr();
  sbx_log("sandbox: %d", 7);
  sbx_set_backend(nullptr);
  sbx_log("script: %s", "direct");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "sandbox: 7\nscript: direct\n");
}

TEST_F(SbxBackendTest, StateHashSwitchIsReadOnce) {
  struct Case {
    const char* value;
    int on;
  } cases[] = {{"0", 0}, {"", 0}, {"1", 1}, {nullptr, 0}, {"yes", 1}};
  for (const Case& c : cases) {
    // Forgets the answer of the previous row; without it each row would see the first row's
    // result.
    sbx_backend_reset();
    if (c.value)
      setenv("YRBO_STATE_HASH", c.value, 1);
    else
      unsetenv("YRBO_STATE_HASH");
    EXPECT_EQ(statehash_on(), c.on) << (c.value ? c.value : "unset");
    // Flips the variable after the first call. The second call must still give the old answer,
    // which shows that the environment is not read again.
    setenv("YRBO_STATE_HASH", c.on ? "0" : "1", 1);
    EXPECT_EQ(statehash_on(), c.on) << "read again";
  }
}

}  // namespace
