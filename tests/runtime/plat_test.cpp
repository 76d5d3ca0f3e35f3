// Platform layer: low memory, game pointers, paths, listings, clock, loading, low stack.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/plat/clock.h"
#include "runtime/plat/crash.h"
#include "runtime/plat/ctx.h"
#include "runtime/plat/dynlib.h"
#include "runtime/plat/fs.h"
#include "runtime/plat/gptr.h"
#include "runtime/plat/hostthread.h"
#include "runtime/plat/lowmem.h"
#include "tests/support/tempdir.h"

namespace {
// Writable data, read-only data and code each lie in their own part of the program image, so one
// sample of each is checked.
int g_some_global = 7;
const char g_some_table[] = "table";
void some_function(int) {}

struct Rec {
  gptr<int> p;
  gptr<void(int)> fn;
};
// Each gptr takes four bytes even in a 64-bit build, for data and functions alike. A structure
// laid out for 32-bit pointers therefore keeps its offsets, and a wider gptr would stop the build
// here.
static_assert(sizeof(Rec) == 8);
}  // namespace

TEST(PlatLowMem, GameVisibleMemoryIsBelow2GB) {
  // Globals, functions and program code are low because the program is linked non-PIE.
  EXPECT_TRUE(plat_is_low(&g_some_global));
  EXPECT_TRUE(plat_is_low(g_some_table));
  EXPECT_TRUE(plat_is_low(reinterpret_cast<const void*>(&some_function)));
  // The sizes run from 100000 to 800000 and none is a multiple of 4096, so the last byte checked
  // lies inside a partly used final page.
  void* blocks[8];
  for (size_t i = 0; i < 8; ++i) {
    size_t size = (i + 1) * 100000;
    blocks[i] = plat_low_alloc(size);
    ASSERT_NE(blocks[i], nullptr);
    EXPECT_TRUE(plat_is_low(blocks[i], size));
    EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[size - 1], 0);  // zero-filled
  }
  // Freeing takes the size as well as the pointer, so the formula must match the one used to
  // allocate.
  for (size_t i = 0; i < 8; ++i) plat_low_free(blocks[i], (i + 1) * 100000);
}

TEST(PlatLowMem, StackHasGuardPageBelow) {
  const size_t size = 1 << 20;
  char* base = static_cast<char*>(plat_low_stack_alloc(size));
  ASSERT_NE(base, nullptr);
  // The checked range starts one 4096-byte page below the base, so the guard page must be low as
  // well as the usable stack.
  EXPECT_TRUE(plat_is_low(base - 4096, size + 4096));
  base[0] = 1;
  base[size - 1] = 1;
  // The volatile write cannot be optimised away, and it faults in the death test's child process.
  // The parent carries on with the stack intact and frees it.
  EXPECT_DEATH({ *(volatile char*)(base - 1) = 1; }, "");
  plat_low_stack_free(base, size);
}

// The crash report's stack walk asks this before it reads a page: a guard page (mapped, no
// access) must stop it, as an unmapped page does.
TEST(PlatCrash, PageCheckTellsGuardPagesFromStackMemory) {
  const size_t size = 64 << 10;
  char* base = static_cast<char*>(plat_low_stack_alloc(size));
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(plat_page_mapped(base));
  // Neither this address nor base - 1 is page-aligned: the check must work for an address anywhere
  // in its page.
  EXPECT_TRUE(plat_page_mapped(base + size - 1));
  EXPECT_FALSE(plat_page_mapped(base - 1));
  errno = 1234;
  EXPECT_FALSE(plat_page_mapped(base - 4096));
  EXPECT_EQ(errno, 1234);  // the filter leaves errno as the fault found it
  plat_low_stack_free(base, size);
}

namespace {
void report_fault(const PlatCrash&) { plat_write_stderr("host thread fault reported\n"); }

// Each level uses at least 1024 bytes, so a 256 KiB stack is gone in fewer than 256 calls, long
// before n could overflow.
int deep(int n) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(n);
  if (n < 0) return 0;              // never: the stack runs out first
  return deep(n + 1) + frame[0];  // not a tail call: every level keeps its frame
}
void overflow_stack(void*) { deep(0); }

// With a null first argument sigaltstack only reports the current setting. That setting belongs to
// the calling thread, so the query has to run as the body of the created thread.
void signal_stack_of_thread(void* out) {
  stack_t cur{};
  sigaltstack(nullptr, &cur);
  *static_cast<bool*>(out) = !(cur.ss_flags & SS_DISABLE) && cur.ss_size >= 16384;
}
}  // namespace

// A host thread's stack overflowing into its guard page is still reported: the filter runs on a
// signal stack of that thread, not on the stack that faulted.
TEST(PlatCrashDeathTest, FaultOnAHostThreadIsReported) {
  // The thread writes this flag through its argument. It may be read only after the join, which
  // also keeps the local alive for as long as the thread uses it.
  bool has_signal_stack = false;
  PlatThread* t = plat_thread_create(64 << 10, signal_stack_of_thread, &has_signal_stack);
  ASSERT_NE(t, nullptr);
  plat_thread_join(t);
  EXPECT_TRUE(has_signal_stack);
  // Installing the filter inside the statement changes signal handling in the child process only.
  EXPECT_DEATH(
      {
        plat_crash_install(report_fault);
        plat_thread_join(plat_thread_create(256 << 10, overflow_stack, nullptr));
      },
      "host thread fault reported");
}

// The target comes from plat_low_alloc because an ordinary heap or stack address may lie too high
// for a gptr to hold.
TEST(PlatGptr, ConvertsBothWays) {
  int* x = static_cast<int*>(plat_low_alloc(64));
  Rec r{};
  EXPECT_FALSE(r.p);
  r.p = x;
  r.fn = &some_function;
  EXPECT_EQ(r.p.get(), x);
  // addr is the plain 32-bit address, neither an offset nor a handle, so from_addr can rebuild the
  // same pointer from the number alone.
  EXPECT_EQ(r.p.addr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(x)));
  *r.p = 5;
  EXPECT_EQ(*x, 5);
  void (*f)(int) = r.fn;
  EXPECT_EQ(f, &some_function);
  EXPECT_EQ(gptr<int>::from_addr(r.p.addr).get(), x);
  plat_low_free(x, 64);
}

#ifndef NDEBUG
// Cut to 32 bits, 0x100000000 would become 0 and pass for a null pointer. The conversion stops the
// program instead, in builds without NDEBUG.
TEST(PlatGptrDeathTest, HighAddressStops) {
  int* high = reinterpret_cast<int*>(uintptr_t{0x100000000});
  EXPECT_DEATH({ gptr<int> g(high); (void)g; }, "above 2 GB");
}
#endif

// Backslashes in either part become slashes and exactly one slash joins the parts, whether neither
// or one of them brings its own. An empty second part adds no trailing slash.
TEST(PlatPath, JoinAndSlashes) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"/r", "port\\host", "/r/port/host"},
      {"/r/", "x", "/r/x"},
      {"/r", "\\x\\y", "/r/x/y"},
      {"", "x", "/x"},
      {"C:\\dir", "", "C:/dir"},
  };
  for (const auto& c : cases) {
    char out[64];
    EXPECT_STREQ(plat_path_join(out, sizeof out, c.a, c.b), c.want) << c.a << " + " << c.b;
  }
  // Eight bytes hold seven characters and the terminator, so "/abcdef/ghij" is cut to "/abcdef".
  char small[8];
  EXPECT_STREQ(plat_path_join(small, sizeof small, "/abcdef", "ghij"), "/abcdef");
}

// The pattern must cover the whole name: "*.iso" rejects "game.iso.txt". A star may match nothing,
// while a question mark needs exactly one character.
TEST(PlatPath, NameMatchIsCaseInsensitive) {
  struct Case {
    const char* pat;
    const char* name;
    bool want;
  } cases[] = {
      {"*.iso", "Game.ISO", true},   {"*.iso", "game.iso.txt", false}, {"BA?", "bax", true},
      {"*", "", true},               {"a*b*c", "aXXbYYc", true},       {"a*b*c", "aXXbYY", false},
      {"?", "", false},              {"BI*", "BISLPM", true},
  };
  for (const auto& c : cases) EXPECT_EQ(plat_name_match(c.pat, c.name), c.want) << c.pat << " " << c.name;
}

TEST(PlatFs, ListingIsSortedAndFiltered) {
  TempDir t;
  t.write("b.iso", "bb");
  t.write("A.ISO", "a");
  t.write("c.txt", "c");
  t.mkdir("d.iso");
  std::vector<PlatDirEntry> list;
  ASSERT_EQ(plat_dir_list(t.path().c_str(), "*.iso", &list), 0);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "A.ISO");
  EXPECT_EQ(list[1].name, "b.iso");
  EXPECT_EQ(list[1].size, 2u);
  EXPECT_EQ(list[2].name, "d.iso");
  EXPECT_TRUE(list[2].is_dir);
  // A folder that cannot be listed gives -1, which callers can tell from the 0 of a successful
  // listing.
  EXPECT_EQ(plat_dir_list(t.file("missing").c_str(), "*", &list), -1);
  EXPECT_TRUE(plat_is_dir(t.path().c_str()));
  EXPECT_FALSE(plat_is_dir(t.file("c.txt").c_str()));
  EXPECT_EQ(plat_mkdir(t.file("new").c_str()), 0);
  // Creating a folder that already exists counts as success, but a file of that name is an error.
  // plat_mkdir_new is the strict variant, which also refuses an existing folder.
  EXPECT_EQ(plat_mkdir(t.file("new").c_str()), 0);
  EXPECT_EQ(plat_mkdir(t.file("c.txt").c_str()), -1);
}

// The test is on whole components, not on where the path ends up: "a/../b" counts although it
// stays inside its start folder, while "a..b" and "..." are ordinary names.
TEST(PlatPath, DotDotComponents) {
  const struct {
    const char* path;
    bool climbs;
  } cases[] = {
      {"..", true},          {"a/../b", true},   {"a\\..\\b", true}, {"/..", true},
      {"a/..", true},        {"a..b", false},    {"...", false},     {"./a/.", false},
      {"a/b..", false},      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(plat_path_has_dotdot(c.path), c.climbs) << c.path;
}

TEST(PlatFs, RenameNeverReplacesAndRemoveKinds) {
  TempDir t;
  const std::string a = t.write("a", "A"), b = t.write("b", "B"), d = t.mkdir("d");
  // An existing target blocks the rename whether it is a file or a folder. Reading b afterwards
  // shows that the refused calls left its contents alone.
  EXPECT_EQ(plat_rename_noreplace(a.c_str(), b.c_str()), -1);
  EXPECT_EQ(plat_rename_noreplace(d.c_str(), b.c_str()), -1);
  EXPECT_EQ(plat_rename_noreplace(a.c_str(), d.c_str()), -1);
  EXPECT_EQ(read_file_bytes(b), "B");
  EXPECT_EQ(plat_rename_noreplace(a.c_str(), t.file("c").c_str()), 0);
  EXPECT_EQ(read_file_bytes(t.file("c")), "A");
  EXPECT_FALSE(plat_exists(a.c_str()));

  EXPECT_EQ(plat_mkdir_new(d.c_str()), -1);  // exists already
  EXPECT_EQ(plat_mkdir_new(t.file("e").c_str()), 0);
  EXPECT_EQ(plat_remove_file(d.c_str()), -1);  // a folder is no file
  EXPECT_EQ(plat_rmdir(b.c_str()), -1);
  EXPECT_EQ(plat_rmdir(d.c_str()), 0);
  EXPECT_EQ(plat_remove_file(b.c_str()), 0);
  EXPECT_FALSE(plat_exists(b.c_str()));
}

TEST(PlatFs, ProgramPathAndOverride) {
  char buf[600];
  ASSERT_EQ(plat_program_path(buf, sizeof buf), 0);
  EXPECT_TRUE(plat_path_absolute(buf));
  // A path that does not fit is an error, not a shortened result as in plat_path_join.
  char tiny[4];
  EXPECT_EQ(plat_program_path(tiny, sizeof tiny), -1);
  plat_set_program_path_for_test("/x/port/build/yrbo");
  ASSERT_EQ(plat_program_path(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "/x/port/build/yrbo");
  plat_set_program_path_for_test(nullptr);
}

TEST(PlatClock, MonotonicNanoseconds) {
  EXPECT_EQ(plat_counter_freq(), 1000000000u);
  uint64_t a = plat_clock_ns();
  plat_sleep_ns(1000000);
  uint64_t b = plat_clock_ns();
  // Only a lower bound is checked, since a sleep may last longer than the 1,000,000 ns asked for.
  EXPECT_GE(b - a, 1000000u);
}

TEST(PlatDynlib, LoadsByNameAndFindsSymbols) {
  void* lib = plat_dl_open("libz.so.1");
  ASSERT_NE(lib, nullptr) << plat_dl_error();
  EXPECT_NE(plat_dl_sym(lib, "crc32"), nullptr);
  EXPECT_EQ(plat_dl_sym(lib, "no_such_symbol_here"), nullptr);
  plat_dl_close(lib);
  EXPECT_EQ(plat_dl_open("libno-such-library.so.9"), nullptr);
  EXPECT_STRNE(plat_dl_error(), "");
}

namespace {
// The address of a local variable shows which stack the function is running on.
int on_low_stack(void* arg) {
  int local = 0;
  *static_cast<bool*>(arg) = plat_is_low(&local);
  return 42;
}
}  // namespace

TEST(PlatCtx, RunsOnALowStack) {
  // low starts false and rc starts 0, so a callback that did not run could not pass. The call's
  // own result only tells whether the run took place; the callback's 42 arrives through rc.
  bool low = false;
  int rc = 0;
  ASSERT_TRUE(plat_run_on_low_stack(on_low_stack, &low, 1 << 20, &rc));
  EXPECT_EQ(rc, 42);
  EXPECT_TRUE(low);
}
