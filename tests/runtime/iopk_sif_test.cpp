// IOP kernel: SIF DMA in both directions, the CD and file calls on a synthetic disc, the console,
// and the EE->IOP call rules that need no scheduler scenario.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/disc/disc.h"
#include "runtime/fileio/ps2f.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/iopk_core.h"
#include "tests/support/iso_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"

namespace {

// Drives the IOP kernel's SIF, console, CD and file calls from the host side and checks return
// values, copied bytes and log lines. Writes toward the EE pass through a hook: use_recorder
// installs record_write, which stores each write in the static g_writes and answers with
// g_write_result, so a test sees exact addresses and bytes and can make a write fail. Completion
// callbacks are deferred and show up only after iopk::Advance moves the clock. IopkCd adds a disc
// image on top of the same fixture. The kernel is global state, so it is reset both before and
// after a test.
class IopkSif : public ::testing::Test {
 protected:
  void SetUp() override {
    csr_ = _mm_getcsr();
    iopk::Reset();
    iopk::SetHooks(nullptr);
    g_writes.clear();
    // A test may leave this at 0, and statics outlive the fixture object, so the success answer
    // has to be set again here.
    g_write_result = 1;
  }
  void TearDown() override {
    iopk::Reset();
    iopk::SetHooks(nullptr);
    _mm_setcsr(csr_);
  }
  uint32_t csr_ = 0;

 public:
  // The address is kept as a number and not dereferenced, which lets the tests use made-up EE
  // addresses such as 0x100000. The type is public because the free function record_write fills
  // it.
  struct Write {
    uintptr_t address;
    std::string bytes;
    bool operator==(const Write&) const = default;
  };
  static std::vector<Write> g_writes;
  static int g_write_result;
};
std::vector<IopkSif::Write> IopkSif::g_writes;
int IopkSif::g_write_result = 1;

// Copies the bytes during the call, as the source may be a short-lived padding buffer. A write is
// recorded even when the answer is failure, so g_writes counts attempts.
int record_write(void*, void* ee, const void* src, uint32_t n) {
  IopkSif::g_writes.push_back({reinterpret_cast<uintptr_t>(ee), std::string(static_cast<const char*>(src), n)});
  return IopkSif::g_write_result;
}

void use_recorder() {
  iopk::Hooks h{};
  h.ee_write = record_write;
  iopk::SetHooks(&h);
}

// Byte i is i * 13 + seed modulo 256: seed 1 gives 1, 14, 27. As 13 is odd, values repeat only
// after 256 bytes, so a copy taken from a slightly wrong offset does not match.
std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + size_t(seed));
  return s;
}

int g_calls = 0;
void count_call(void*) { ++g_calls; }

TEST_F(IopkSif, IopToEeDmaPadsTo16) {
  use_recorder();
  const std::string bytes = pattern(32, 1);
  std::memcpy(iopk::Ram() + 0x20000, bytes.data(), bytes.size());
  const std::string host = pattern(20, 2);
  // Size 20 is padded to 32. The pattern placed in IOP memory is 32 bytes long, so the 12 bytes
  // after the requested ones are known too.
  const iopk::SifDmaData from_iop{iopk::Ram() + 0x20000, 0x100000, 20, 0};
  const iopk::SifDmaData from_host{host.data(), 0x200000, 20, 0};
  const iopk::SifDmaData nothing{nullptr, 0x300000, 20, 0};

  EXPECT_EQ(iopk::SifSetDma(&from_iop, 1), 1u);
  EXPECT_EQ(g_writes, (std::vector<Write>{{0x100000, bytes}}));  // the padding is the next IOP bytes
  g_writes.clear();
  const iopk::SifDmaData two[] = {from_host, nothing};
  EXPECT_EQ(iopk::SifSetDma(two, 2), 2u);
  // Bytes past the end of a host buffer must not be read, so the transfer is split: the whole
  // 16-byte part goes straight from the source, then the last 4 bytes go out with 12 zeros. The
  // entry with a null source adds no write.
  EXPECT_EQ(g_writes, (std::vector<Write>{{0x200000, host.substr(0, 16)},
                                          {0x200010, host.substr(16) + std::string(12, '\0')}}));
  g_writes.clear();
  // Below 16 bytes there is no whole part, which leaves a single padded write.
  const iopk::SifDmaData small{host.data(), 0x200000, 4, 0};
  iopk::SifSetDma(&small, 1);
  EXPECT_EQ(g_writes, (std::vector<Write>{{0x200000, host.substr(0, 4) + std::string(12, '\0')}}));
  // An IOP source whose padding would pass the end of IOP memory goes the host way.
  g_writes.clear();
  // 20 bytes fit before the end of memory, but the padded 32 would pass it by 12.
  const iopk::SifDmaData at_end{iopk::Ram() + iopk::kRamSize - 20, 0x100000, 20, 0};
  iopk::SifSetDma(&at_end, 1);
  ASSERT_EQ(g_writes.size(), 2u);
  EXPECT_EQ(g_writes[1].bytes.substr(4), std::string(12, '\0'));
  EXPECT_EQ(iopk::SifDmaStat(2), -1);

  LogCapture log;
  g_write_result = 0;
  iopk::SifSetDma(&from_iop, 1);
  iopk::SifSetDma(&from_host, 1);
  // Two writes remain from the transfer at the end of memory, and each failing transfer adds one
  // attempt: 2 + 1 + 1.
  EXPECT_EQ(g_writes.size(), 4u);  // the host way stops after the failing first write
  // Without a write hook a transfer is reported as failed in the same way.
  iopk::SetHooks(nullptr);
  iopk::SifSetDma(&from_iop, 1);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"iopk: IOP->EE dma -> 00100000 (20) failed",
                                                   "iopk: IOP->EE dma -> 00200000 (20) failed",
                                                   "iopk: IOP->EE dma -> 00100000 (20) failed"}));
}

TEST_F(IopkSif, DmaIntrCallbackRunsAtInterruptLevel) {
  use_recorder();
  g_calls = 0;
  const iopk::SifDmaData d{iopk::Ram() + 0x20000, 0x100000, 16, 0};
  EXPECT_EQ(iopk::SifSetDmaIntr(&d, 1, count_call, nullptr), 1u);
  EXPECT_EQ(g_writes.size(), 1u);
  // The data is written during the call, while the callback stays pending until the clock runs.
  EXPECT_EQ(g_calls, 0);
  iopk::Advance(1);
  EXPECT_EQ(g_calls, 1);
}

TEST_F(IopkSif, EeToIopDmaChecksItsRange) {
  LogCapture log;
  const std::string bytes = pattern(64, 3);
  EXPECT_EQ(iopk::EeDmaToIop(bytes.data(), 0xA0001000, 64), 1);  // segment bits ignored
  EXPECT_EQ(std::memcmp(iopk::Ram() + 0x1000, bytes.data(), 64), 0);
  // 0x1FFFC0 + 0x40 is 0x200000. The end is exclusive, so this is the last address where 64 bytes
  // fit; one byte higher is refused below.
  EXPECT_EQ(iopk::EeDmaToIop(bytes.data(), 0x1FFFC0, 64), 1);  // ends exactly at 2 MB
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(iopk::EeDmaToIop(bytes.data(), 0x1FFFC1, 64), 0);
  // 0x10 + 0xFFFFFFF8 is 8 in 32 bits, so comparing only the wrapped end with the memory size
  // would accept this transfer.
  EXPECT_EQ(iopk::EeDmaToIop(bytes.data(), 0x10, 0xFFFFFFF8u), 0);  // the end wraps
  // A null source gets the same log line as a bad range, though the range itself is fine.
  EXPECT_EQ(iopk::EeDmaToIop(nullptr, 0x1000, 4), 0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"iopk: EE->IOP dma -> 001fffc1 (40) bad range",
                                                   "iopk: EE->IOP dma -> 00000010 (fffffff8) bad range",
                                                   "iopk: EE->IOP dma -> 00001000 (4) bad range"}));
}

// A server registered from the host side, with nothing serving it: enough for the copy rules.
TEST_F(IopkSif, RpcCopiesIntoTheReceiveBufferOrSaysWhy) {
  static iopk::RpcQueue q;
  static iopk::RpcServer inside, outside;
  char host_buffer[16] = {};
  iopk::SifRegisterRpc(&inside, 0x10, nullptr, iopk::Ram() + 0x30000, nullptr, nullptr, &q);
  iopk::SifRegisterRpc(&outside, 0x20, nullptr, host_buffer, nullptr, nullptr, &q);
  EXPECT_TRUE(iopk::HaveServer(0x10));
  EXPECT_FALSE(iopk::HaveServer(0x30));
  LogCapture log;
  char recv[4] = {'r', 'r', 'r', 'r'};
  // The length 5 includes the terminating zero, which lets the copy be compared as a C string. The
  // argument is copied even though nobody answers; after the timeout the result is 0 and the
  // caller's reply buffer is untouched.
  EXPECT_EQ(iopk::RpcCall(0x10, 1, "data", 5, recv, 4), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(iopk::Ram() + 0x30000), "data");
  EXPECT_EQ(std::string(recv, 4), "rrrr");
  EXPECT_EQ(log.starting("iopk: RPC 00000010 fno 1 timed out").size(), 1u);
  log.clear();
  EXPECT_EQ(iopk::RpcCall(0x20, 1, "data", 5, nullptr, 0), 0);
  // Only the first line is compared, as the unanswered call may log more after it.
  EXPECT_EQ(log.lines().front(), "iopk: RPC 00000020: receive buffer outside IOP RAM");
  EXPECT_EQ(host_buffer[0], 0);
  // No module was started: waiting for a server that is not there returns at once.
  const uint64_t t = iopk::Now();
  EXPECT_EQ(iopk::WaitServer(0x30), 0);
  EXPECT_EQ(iopk::WaitServer(0x20), 1);
  EXPECT_EQ(iopk::Now(), t);
  // The server loop needs an IOP thread.
  iopk::SifRpcLoop(&q);
}

// Globals, because the thread registers them after late_module has returned and its lambda cannot
// capture.
iopk::RpcQueue g_late_queue;
iopk::RpcServer g_late_server;

// A module whose thread registers server 0x55 after 0.1 s of IOP time.
int late_module(const iopk::ModuleArgs*) {
  iopk::ThreadParam p{0, 0,
                      [](void*) {
                        iopk::DelayThread(100000);
                        iopk::SifRegisterRpc(&g_late_server, 0x55, nullptr, nullptr, nullptr, nullptr, &g_late_queue);
                      },
                      0x800, 20};
  iopk::StartThread(iopk::CreateThread(&p), nullptr);
  return 0;
}

TEST_F(IopkSif, WaitServerRunsTheIopHalfASecond) {
  iopk::StartModule("late", "late", 0x100, nullptr, 0, late_module, nullptr, nullptr, nullptr);
  EXPECT_EQ(iopk::WaitServer(0x66), 0);
  EXPECT_EQ(iopk::Now(), iopk::kCyclesPerSecond / 2);
  // Besides setting the clock back to zero, this removes server 0x55, which the first module
  // registered during the half-second wait. Without it the second wait would succeed at once.
  iopk::Reset();
  iopk::StartModule("late", "late", 0x100, nullptr, 0, late_module, nullptr, nullptr, nullptr);
  EXPECT_EQ(iopk::WaitServer(0x55), 1);
  // The wait ends at the very cycle of the registration, not at the next polling step.
  EXPECT_EQ(iopk::Now(), iopk::kCyclesPerSecond / 10);
}

TEST_F(IopkSif, ConsoleLines) {
  LogCapture log;
  // The result counts all formatted characters, but "b" has no newline yet and stays buffered
  // until the next call completes the line.
  EXPECT_EQ(iopk::Printf("a\nb"), 3);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[iop] a"}));
  iopk::Printf("%s\r\n\n", "c");  // carriage returns dropped, empty lines not logged
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[iop] a", "[iop] bc"}));
  log.clear();
  const std::string long_line(1030, 'x');
  iopk::Printf("%s\n", long_line.c_str());
  // A line is cut when 1,023 characters are pending: 1,030 gives 1,023 and 7.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[iop] " + std::string(1023, 'x'), "[iop] " + std::string(7, 'x')}));
  log.clear();
  const std::string huge(3000, 'y');
  EXPECT_EQ(iopk::Printf("%s", huge.c_str()), 2047);  // formatted into 2,048 bytes
  iopk::Printf("\n");
  // The 2,047 kept characters make 1,023 + 1,023 + 1; the last one waits for the newline.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[iop] " + std::string(1023, 'y'), "[iop] " + std::string(1023, 'y'),
                                                   "[iop] y"}));
}

// CD and file calls on a synthetic disc image.
class IopkCd : public IopkSif {
 protected:
  void SetUp() override {
    IopkSif::SetUp();
    IsoWriter iso;
    iso.add_file("DATA/F5000.BIN;1", kFile);
    iso.add_file("SYSTEM.CNF;1", "BOOT2 = cdrom0:\\X;1\r\n");
    path_ = tmp_.file("disc.iso");
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(iso.write(path_));
    ASSERT_EQ(disc_open(path_.c_str()), 0);
    ps2f_init(tmp_.path().c_str());
  }
  void TearDown() override {
    ps2f_init(nullptr);
    disc_close();
    IopkSif::TearDown();
  }
  const std::string kFile = pattern(5000, 7);
  TempDir tmp_;
  std::string path_;
};

int g_reason = 0;

TEST_F(IopkCd, SearchReadAndCallback) {
  LogCapture log;
  iopk::CdlFILE f{};
  // Filled with a nonzero byte so that the name check also proves the 5 bytes after the
  // 11-character name were cleared.
  std::memset(&f, 0x55, sizeof f);
  ASSERT_EQ(iopk::CdSearchFile(&f, "\\DATA\\F5000.BIN;1"), 1);
  EXPECT_EQ(f.size, 5000u);
  EXPECT_EQ(std::string(f.name, sizeof f.name), std::string("F5000.BIN;1") + std::string(5, '\0'));
  // A miss must leave the record alone: the read below still uses the lsn of the earlier hit.
  EXPECT_EQ(iopk::CdSearchFile(&f, "\\NONE;1"), 0);

  g_reason = 0;
  EXPECT_EQ(iopk::CdCallback([](int reason) { g_reason = reason; }), nullptr);
  uint8_t* buf = iopk::Ram() + 0x40000;
  // Two sectors of 2,048 bytes, the first 4,096 of the file's 5,000. The data is in place on
  // return.
  EXPECT_EQ(iopk::CdRead(f.lsn, 2, buf, nullptr), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4096), kFile.substr(0, 4096));
  EXPECT_EQ(g_reason, 0);  // later, as a deferred call
  iopk::Advance(1);
  EXPECT_EQ(g_reason, 1);
  EXPECT_EQ(iopk::CdSync(0), 0);
  // Setting a callback returns the previous one, so this call both checks and removes it before
  // the failing read.
  EXPECT_NE(iopk::CdCallback(nullptr), nullptr);
  EXPECT_EQ(iopk::CdRead(100000, 1, buf, nullptr), 0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"iop: sceCdSearchFile \\NONE;1 not found",
                                                   "iop: sceCdRead lsn 100000 n 1 failed"}));
  EXPECT_EQ(iopk::CdInit(0) + iopk::CdSeek(5) + iopk::CdBreak(), 3);
  EXPECT_EQ(iopk::CdGetError(), 0);
  EXPECT_EQ(iopk::CdDiskReady(0), 2);
  EXPECT_EQ(iopk::CdStatus(), 10);
}

TEST_F(IopkCd, FilesOnlyFromTheDisc) {
  LogCapture log;
  // The answer is "no such device" rather than "no such file", even though SetUp gave the file
  // layer a host directory.
  EXPECT_EQ(iopk::Open("host0:F5000.BIN", 1), PS2F_ENODEV);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"iop: open host0:F5000.BIN -> ENODEV"}));
  const int fd = iopk::Open("cdrom0:\\DATA\\F5000.BIN;1", 1);
  ASSERT_EQ(fd, 1);
  EXPECT_EQ(iopk::Lseek(fd, 4000, 0), 4000);
  uint8_t* buf = iopk::Ram() + 0x40000;
  // Only 1,000 bytes follow offset 4,000, so the read comes back short. It starts inside the
  // file's second sector and crosses into the third.
  EXPECT_EQ(iopk::Read(fd, buf, 2000), 1000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 1000), kFile.substr(4000));
  EXPECT_EQ(iopk::Ioctl(fd, 1, nullptr), 0);
  EXPECT_EQ(iopk::Close(fd), 0);
  EXPECT_EQ(iopk::Close(fd), PS2F_EBADF);
}

}  // namespace
