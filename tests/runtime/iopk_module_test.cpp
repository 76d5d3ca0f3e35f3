// IOP kernel: the IRX reader on synthetic images, and what a module start leaves in IOP memory
// (block, records, argument block).
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/iop/iopk.h"
#include "runtime/iop/iopk_core.h"
#include "tests/support/irx_info.h"
#include "tests/support/log_capture.h"

namespace {

void put32(std::string& s, size_t at, uint32_t v) { elf32_detail::put32(s, at, v); }
void put16(std::string& s, size_t at, uint32_t v) { elf32_detail::put16(s, at, v); }

// File offset of the module information (the first program header's).
uint32_t info_offset(const std::string& image) {
  // The four bytes after the type field of an ELF program header are its file offset, stored
  // little-endian.
  const auto* p = reinterpret_cast<const uint8_t*>(image.data()) + kIrxFirstPh + 4;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One damaged or borderline image: change edits a private copy of the good image, and result is
// what ParseIrx must return for it.
struct IrxCase {
  const char* what;
  std::function<void(std::string&)> change;
  int result;
};

TEST(IopkIrx, ParsesOrRefusesWithoutReadingPastTheImage) {
  const std::string good = irx_build(IrxModuleInfo{});
  // The limits sit one byte apart: an information offset of size - 26 leaves 26 bytes and is
  // refused, while cutting the image to offset + 27 is accepted, since the name starts at 0x1A
  // (26) and one byte of it is then present. The 0xFFFFFFF0 values make a 32-bit sum wrap to a
  // small number, so a bounds check done in 32 bits would wrongly pass.
  const std::vector<IrxCase> cases = {
      {"good", [](std::string&) {}, 0},
      {"under 52 bytes", [](std::string& s) { s.resize(51); }, -1},
      {"wrong magic", [](std::string& s) { s[1] = 'X'; }, -1},
      {"no program headers", [](std::string& s) { put16(s, kIrxPhNum, 0); }, -1},
      {"entry size under 24", [](std::string& s) { put16(s, kIrxPhEntSize, 20); }, -1},
      {"headers past the end", [](std::string& s) { put16(s, kIrxPhNum, 200); }, -1},
      {"header table end wraps", [](std::string& s) { put32(s, kIrxPhOff, 0xFFFFFFF0u); }, -1},
      {"information past the end", [](std::string& s) { put32(s, kIrxFirstPh + 4, uint32_t(s.size()) - 26); }, -1},
      {"information offset wraps", [](std::string& s) { put32(s, kIrxFirstPh + 4, 0xFFFFFFF0u); }, -1},
      {"information ends the image", [](std::string& s) { s.resize(info_offset(s) + 27); }, 0},
      {"no information header", [](std::string& s) { put32(s, kIrxFirstPh, 1); }, -1},
      {"sizes beyond 32 bits", [](std::string& s) { put32(s, info_offset(s) + 0x0C, 0xFFFFFFF0u); }, -1},
  };
  for (const IrxCase& c : cases) {
    std::string image = good;
    c.change(image);
    // Exactly the image's bytes on the heap: ASan catches any read past them.
    std::vector<uint8_t> exact(image.begin(), image.end());
    iopk::IrxInfo info{};
    EXPECT_EQ(iopk::ParseIrx(exact.data(), exact.size(), &info), c.result) << c.what;
  }
  // A null image is refused whatever its size, but a null output is allowed, so a caller can check
  // an image without taking its fields.
  EXPECT_EQ(iopk::ParseIrx(nullptr, 100, nullptr), -1);
  EXPECT_EQ(iopk::ParseIrx(good.data(), good.size(), nullptr), 0);
}

TEST(IopkIrx, ReadsTheModuleFields) {
  IrxModuleInfo m;
  m.entry = 0x1234;
  m.gp = 0x9000;
  m.text_size = 0x2000;
  m.data_size = 0x300;
  m.bss_size = 0x100;
  m.name = "Sound_Device_Library_With_A_Long_Name";  // 37 characters
  iopk::IrxInfo info{};
  std::string image = irx_build(m, 0, 0x2000);
  ASSERT_EQ(iopk::ParseIrx(image.data(), image.size(), &info), 0);
  EXPECT_STREQ(info.name, "Sound_Device_Library_With_A_Lon");  // 31
  EXPECT_EQ(info.entry, 0x1234u);
  EXPECT_EQ(info.gp, 0x9000u);
  EXPECT_EQ(info.text_size, 0x2000u);
  EXPECT_EQ(info.data_size, 0x300u);
  EXPECT_EQ(info.bss_size, 0x100u);
  EXPECT_EQ(info.load_address, 0u);
  EXPECT_EQ(info.load_memory_size, 0x2000u);
  // 0x2000 + 0x300 + 0x100 = 0x2400, larger than the segment's 0x2000.
  EXPECT_EQ(info.memory_size, 0x2400u);  // the sections outgrow the segment

  // A segment that reaches further decides; the first loadable segment with memory is taken.
  std::vector<Elf32Segment> segs = {{0, irx_module_info(m), kIrxModuleInfoType, 0},
                                    {0x100, "", 1, 0},
                                    {0x400, std::string(8, 'a'), 1, 0x3000},
                                    {0x8000, std::string(8, 'b'), 1, 0x100}};
  image = elf32_build(segs);
  // The segment at 0x100 has no memory and is skipped. The one at 0x400 ends at 0x400 + 0x3000 =
  // 0x3400, beyond the sections' 0x2400. The segment at 0x8000 would end at 0x8100 but comes
  // later, so it does not count.
  ASSERT_EQ(iopk::ParseIrx(image.data(), image.size(), &info), 0);
  EXPECT_EQ(info.load_address, 0x400u);
  EXPECT_EQ(info.load_memory_size, 0x3000u);
  EXPECT_EQ(info.memory_size, 0x3400u);

  // A name that runs into the end of the image stops there.
  image = irx_build(m);
  // Keeps three name bytes and no NUL. The exact-size copy lets ASan catch a scan that runs on
  // looking for the terminator.
  image.resize(info_offset(image) + 0x1A + 3);
  std::vector<uint8_t> exact(image.begin(), image.end());
  ASSERT_EQ(iopk::ParseIrx(exact.data(), exact.size(), &info), 0);
  EXPECT_EQ(std::strlen(info.name), 3u);
}

// Kernel state is global, so each test resets it on both sides; module indices, the record count
// and allocation addresses in the tests depend on that fresh start. The SSE control register is
// put back last, so no change to it reaches later tests.
class IopkModule : public ::testing::Test {
 protected:
  void SetUp() override {
    csr_ = _mm_getcsr();
    iopk::Reset();
    iopk::SetHooks(nullptr);
  }
  void TearDown() override {
    iopk::Reset();
    _mm_setcsr(csr_);
  }
  uint32_t csr_ = 0;
};

// Filled by record_args and read after StartModule returns. The copy is shallow: its argv strings
// still lie in IOP memory, while g_argv holds copies of them.
iopk::ModuleArgs g_seen;
std::vector<std::string> g_argv;
int g_zero_bytes = -1;

// Module entry that records what it was given. It counts the zero bytes in the module's block, so
// a count equal to the size proves the whole block was cleared. The 3 it returns must come back
// through StartModule's result pointer.
int record_args(const iopk::ModuleArgs* a) {
  g_seen = *a;
  g_argv.clear();
  for (int i = 0; i < a->argc; ++i) g_argv.emplace_back(a->argv[i]);
  const auto* block = static_cast<const uint8_t*>(iopk::Ptr(a->base));
  g_zero_bytes = 0;
  for (uint32_t i = 0; i < a->size; ++i) g_zero_bytes += block[i] == 0;
  return 3;
}

uint32_t ram32(uint32_t addr) {
  uint32_t v;
  std::memcpy(&v, iopk::Ram() + addr, 4);
  return v;
}

TEST_F(IopkModule, ArgumentBlockAndZeroedMemory) {
  std::memset(iopk::Ram() + 0x10000, 0xAA, 0x10000);  // stale bytes where the blocks will go
  const char args[] = "alpha\0beta\0\0gamma";           // the last one without its NUL
  int user = 0;
  uint32_t base = 0;
  int result = -1;
  // The return value is the module's index, separate from the entry's own result. The size leaves
  // out the literal's closing NUL, so "gamma" ends at the length alone, and the doubled NUL yields
  // an empty argument.
  ASSERT_EQ(iopk::StartModule("mod", "cdrom0:\\MOD.IRX;1", 0x1234, args, sizeof args - 1, record_args, &user,
                              &base, &result),
            0);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(base, 0x10000u);
  EXPECT_EQ(g_seen.index, 0);
  EXPECT_EQ(g_seen.base, base);
  EXPECT_EQ(g_seen.size, 0x1234u);
  EXPECT_EQ(g_seen.user, &user);
  EXPECT_EQ(g_zero_bytes, 0x1234);
  EXPECT_EQ(g_argv, (std::vector<std::string>{"cdrom0:\\MOD.IRX;1", "alpha", "beta", "", "gamma"}));
  ASSERT_EQ(g_seen.argc, 5);
  EXPECT_EQ(g_seen.argv[5], nullptr);

  // The argument block follows the module's: argv as IOP addresses, strings from 0x40.
  const uint32_t block = 0x11300;
  // The module ends at 0x10000 + 0x1234 = 0x11234, and the next multiple of 0x100 is 0x11300.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ram32(block + 4 * i), iopk::Addr(g_seen.argv[i])) << i;
  EXPECT_EQ(ram32(block + 4 * 5), 0u);
  // Sixteen 4-byte argv slots fill the first 0x40 bytes: the path, up to 14 arguments and the
  // closing null.
  EXPECT_EQ(iopk::Addr(g_seen.argv[0]), block + 0x40);
  // The 36 bytes include a NUL after "gamma" that the input did not have.
  EXPECT_EQ(std::memcmp(iopk::Ram() + block + 0x40, "cdrom0:\\MOD.IRX;1\0alpha\0beta\0\0gamma", 36), 0);

  // At most 14 arguments beside the path.
  std::string many;
  for (int i = 0; i < 20; ++i) many += std::to_string(i) + '\0';
  ASSERT_EQ(iopk::StartModule("many", "m", 0x100, many.data(), int(many.size()), record_args, nullptr, nullptr,
                              nullptr),
            1);
  // The path plus "0" to "13" makes 15; "14" to "19" are dropped.
  EXPECT_EQ(g_seen.argc, 15);
  EXPECT_EQ(g_argv.back(), "13");
  EXPECT_EQ(g_seen.argv[15], nullptr);
}

TEST_F(IopkModule, RecordsNamesAndCountsEveryStart) {
  const std::string forty(40, 'n');
  uint32_t base = 0;
  ASSERT_EQ(iopk::StartModule(forty.c_str(), "p", 0x100, nullptr, 0, nullptr, nullptr, &base, nullptr), 0);
  // Names are stored cut to 31 characters, yet a lookup by either the full 40 or the cut form
  // finds the record.
  EXPECT_EQ(std::string(iopk::core::g.modules[0].name), forty.substr(0, 31));
  EXPECT_EQ(iopk::ModuleBase(forty.c_str()), base);
  EXPECT_EQ(iopk::ModuleBase(forty.substr(0, 31).c_str()), base);
  // Together with the first start this fills all 32 records.
  for (int i = 1; i < 32; ++i)
    ASSERT_EQ(iopk::StartModule("same", "p", 0x100, nullptr, 0, nullptr, nullptr, &base, nullptr), i);
  EXPECT_EQ(iopk::ModuleBase("same"), base);  // the latest of that name
  // The table is full: the start still happens and reports the record count.
  int result = -1;
  EXPECT_EQ(iopk::StartModule("late", "p", 0x100, nullptr, 0, record_args, nullptr, &base, &result), 32);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(g_seen.index, 32);
  // With no record, the late module cannot be found by name, though it ran and its entry saw index
  // 32.
  EXPECT_EQ(iopk::ModuleBase("late"), 0u);
  EXPECT_EQ(iopk::core::g.module_count, 32);
}

TEST_F(IopkModule, RefusalsAndFullMemory) {
  LogCapture log;
  // A 3 MB module does not fit: the start fails with -1, logs the size in hex and leaves no record
  // behind.
  EXPECT_EQ(iopk::StartModule("big", "host0:big", 0x300000, nullptr, 0, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(log.starting("iopk: no memory for host0:big (300000)").size(), 1u);
  EXPECT_EQ(iopk::core::g.module_count, 0);
  log.clear();

  // Room for the module and its start thread only: the arguments go to address 0 and stop at
  // the end of the reserved 64 KB, with one line.
  const uint32_t filler = iopk::AllocSysMemory(0, iopk::QueryMaxFreeMemSize() - 0x8000, 0);
  // Marks the memory just above the reserved area, so an argument copy that runs too far shows up
  // as a changed byte.
  std::memset(iopk::Ptr(filler), 0xEE, 0x100);
  std::string args;
  // Seven arguments of 10,001 bytes each come to 70,007, more than both the 0x8000 bytes left free
  // and the reserved 65,536.
  for (char c = 'a'; c <= 'g'; ++c) args += std::string(10000, c) + '\0';
  int result = -1;
  ASSERT_EQ(iopk::StartModule("cut", "cut.irx", 0x100, args.data(), int(args.size()), record_args, nullptr,
                              nullptr, &result),
            0);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(log.starting("iopk: cut.irx: module arguments cut at the reserved 64 KB").size(), 1u);
  ASSERT_EQ(g_seen.argc, 8);
  EXPECT_EQ(iopk::Addr(g_seen.argv[0]), 0x40u);
  EXPECT_EQ(g_argv[6], std::string(10000, 'f'));
  const uint32_t last = iopk::Addr(g_seen.argv[7]);
  // The strings before it take 0x40 + 8 + 6 × 10,001 = 60,078 bytes, so the last argument keeps
  // 65,536 - 60,078 - 1 = 5,457 characters, with the final byte at 0xFFFF left for its NUL.
  EXPECT_EQ(g_argv[7], std::string(0x10000 - last - 1, 'g'));
  EXPECT_EQ(iopk::Ram()[0xFFFF], 0);
  EXPECT_EQ(iopk::Ram()[0x10000], 0xEE);  // nothing past the reserved 64 KB
}

}  // namespace
