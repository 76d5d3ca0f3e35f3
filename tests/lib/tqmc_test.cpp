// The memory-card request library on a card kept in a temporary host folder: the block format
// byte for byte, verified reads, the card check, retries, space, refusals, the card tables and a
// save image through the card.
#include "lib/tqmc/tqmc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/sdk/sif.h"
#include "runtime/boot/hooks.h"
#include "runtime/memcard/ps2mc.h"
#include "runtime/plat/lowmem.h"
#include "src/main/gamedata.h"
#include "src/main/playerinfo.h"
#include "src/main/save.h"
#include "src/menu/emb.h"
#include "src/stage/destobj.h"
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"

namespace {

// Faults put between the library and the card: a named call refuses (returns 1) or has its
// result replaced, a given number of times; GetInfo's answers can be forced.
struct Faults {
  std::string call;
  int times = 0;
  bool refuse = true;
  int result = PS2MC_FAILED;
  int free = -1, type = -1, format = -1;
  int info = INT_MIN;
} F;
bool g_spoil = false;

// 0 when the call goes through as it is; 1 when it refuses; 2 when its result is spoiled (the
// call then moves nothing, so that a repeat finds the file as it was).
int fault(const char* name) {
  if (F.call != name || F.times <= 0) return 0;
  --F.times;
  if (F.refuse) return 1;
  g_spoil = true;
  return 2;
}

template <class Fn, class... A>
int faulty(const char* name, Fn fn, A... a) {
  return fault(name) == 1 ? 1 : fn(a...);
}

const TqmcCard k_faulty = {
    [] { return sceMcInit(); },
    [](int p, int s, int* t, int* f, int* fm) {
      const int r = faulty("getinfo", sceMcGetInfo, p, s, t, f, fm);
      if (F.free >= 0) *f = F.free;
      if (F.type >= 0) *t = F.type;
      if (F.format >= 0) *fm = F.format;
      return r;
    },
    [](int mode, int* cmd, int* res) {
      const int s = sceMcSync(mode, cmd, res);
      if (s == 1 && g_spoil) *res = F.result;
      if (s == 1 && *cmd == PS2MC_CMD_GETINFO && F.info != INT_MIN) *res = F.info;
      g_spoil = false;
      return s;
    },
    [](int p, int s, const char* n, unsigned m, int max, void* t) {
      return faulty("getdir", sceMcGetDir, p, s, n, m, max, t);
    },
    [](int p, int s, const char* n, int m) {
      const int f = fault("open");
      return f == 1 ? 1 : sceMcOpen(p, s, f ? nullptr : n, m);
    },
    [](int fd) {
      const int f = fault("close");
      return f == 1 ? 1 : sceMcClose(f ? -1 : fd);
    },
    [](int fd, int o, int w) { return faulty("seek", sceMcSeek, fd, o, w); },
    [](int fd, void* b, int n) {
      const int f = fault("read");
      return f == 1 ? 1 : sceMcRead(fd, b, f ? 0 : n);
    },
    [](int fd, const void* b, int n) {
      // A spoiled write with a count writes that many bytes.
      const int f = fault("write");
      return f == 1 ? 1 : sceMcWrite(fd, b, f ? std::max(0, std::min(n, F.result)) : n);
    },
    [](int p, int s, const char* n) { return faulty("mkdir", sceMcMkdir, p, s, n); },
    [](int p, int s) { return faulty("format", sceMcFormat, p, s); },
};

// A block the game can address, freed at the end of the test.
struct LowBuf {
  explicit LowBuf(size_t n) : size(n), p(static_cast<uint8_t*>(plat_low_alloc(n))) {}
  ~LowBuf() { plat_low_free(p, size); }
  size_t size;
  uint8_t* p;
};

std::string pattern(size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed + i / 977) & 0xFF);
  return s;
}

// The block format built straight from its description, to compare the library's files with.
std::string blocks_of(const std::string& d) {
  const size_t n = d.size();
  std::string f = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
  for (size_t i = 0, cap = 1019;; cap = 1023) {
    const size_t len = std::min(cap, n - i);
    unsigned char sum = 0;
    for (size_t k = 0; k < len; ++k) sum = (unsigned char)(sum + (unsigned char)~d[i + k]);
    f += d.substr(i, len);
    f += char(sum);
    i += len;
    if (len < cap || i == n) break;
  }
  f += '\1';
  f.resize((f.size() + 31) / 32 * 32, '\0');
  return f;
}

// Paths handed to the library live as long as the command.
const char* card_path(const char* fmt, int n) {
  static char paths[8][64];
  static int next = 0;
  char* p = paths[next++ % 8];
  std::snprintf(p, 64, fmt, n);
  return p;
}

enum Buf { INTERNAL, KB2, KB4 };

class Tqmc : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("YRBO_MEMCARD");
    tmp_.mkdir("port");
    ps2mc_init(tmp_.path().c_str());
    card_ = tmp_.file("port/memcard/mc0");
    tmp_.mkdir("port/memcard/mc0/SAVE");
    F = Faults();
    g_spoil = false;
    tqmc_reset(&k_faulty);
    ASSERT_EQ(tqmc_Init(), 0);
  }
  void TearDown() override {
    tqmc_reset(nullptr);
    ps2mc_init(tmp_.path().c_str());  // closes what a failing test left open
  }

  // Advances the queued command to its end; its final answer.
  int run(int* steps = nullptr) {
    int n = 0, r;
    while ((r = tqmc_FuncCheck()) > 0 && n < 100000) ++n;
    if (steps) *steps = n;
    return r;
  }
  // The card's first GetInfo reports a new card; most tests start after it.
  void settle() {
    ASSERT_EQ(tqmc_GetFileInfo(0, 0), 0);
    ASSERT_EQ(run(), -100);
    ASSERT_EQ(tqmc_MessageCheck(), TQMC_MSG_NEW_CARD);
  }
  void use(Buf b) {
    const int kb = b == KB2 ? 2 : b == KB4 ? 4 : 0;
    ASSERT_EQ(tqmc_SetWorkBuffer(kb ? wk_.p : nullptr, kb), 0);
  }
  int write(const char* path, const std::string& d) {
    LowBuf src(d.size() + 1);
    std::memcpy(src.p, d.data(), d.size());
    EXPECT_EQ(tqmc_DataWrite(0, 0, path, src.p, int(d.size())), 0);
    EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_WRITING);
    return run();
  }
  // Reads into a destination of want + 16 bytes that starts out as 0xEE.
  int read(const char* path, int want, std::string* out) {
    LowBuf dst(size_t(want) + 16);
    std::memset(dst.p, 0xEE, dst.size);
    EXPECT_EQ(tqmc_DataRead(0, 0, path, dst.p, want), 0);
    EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_READING);
    const int r = run();
    out->assign(reinterpret_cast<char*>(dst.p), dst.size);
    return r;
  }
  std::string host(const char* card_file) { return read_file_bytes(card_ + card_file); }
  void put_host(const char* card_file, const std::string& bytes) {
    std::ofstream(card_ + card_file, std::ios::binary | std::ios::trunc) << bytes;
  }

  LogCapture log_;
  TempDir tmp_;
  std::string card_;
  LowBuf wk_{4096 + 64};
};

TEST_F(Tqmc, BlockWriterTableThroughEveryBuffer) {
  settle();
  struct Case {
    size_t n, length, marker;
  };
  const Case cases[] = {{100, 128, 105},    {1019, 1056, 1024}, {1020, 1056, 1026},
                        {2000, 2016, 2006}, {2042, 2080, 2048}, {0, 32, 5}};
  std::memset(wk_.p, 0x5A, wk_.size);
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const std::string d = pattern(c.n, unsigned(c.n));
    const std::string want = blocks_of(d);
    ASSERT_EQ(want.size(), c.length);
    for (Buf b : {INTERNAL, KB2, KB4}) {
      SCOPED_TRACE(b);
      use(b);
      const char* path = card_path("/SAVE/F%d", file++);
      ASSERT_EQ(write(path, d), 0);
      EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_WRITE_DONE);
      const std::string f = host(path);
      ASSERT_EQ(f, want);
      EXPECT_EQ(uint8_t(f[0]) | uint8_t(f[1]) << 8, int(c.n));
      EXPECT_EQ(f[c.marker], 1);
      EXPECT_EQ(f.find_first_not_of('\0', c.marker + 1), std::string::npos);
    }
  }
  // Nothing written beyond the 4 KB of the work buffer.
  for (size_t i = 4096; i < wk_.size; ++i) ASSERT_EQ(wk_.p[i], 0x5A) << i;
}

TEST_F(Tqmc, ReadsBackWhatWasWritten) {
  settle();
  // The sizes include every N that fills its last block exactly (1,019 + 1,023k).
  const size_t sizes[] = {0, 1, 100, 1019, 1020, 2000, 2042, 3065, 5000};
  std::memset(wk_.p, 0x5A, wk_.size);
  int file = 0;
  for (size_t n : sizes) {
    const std::string d = pattern(n, 3);
    for (Buf b : {INTERNAL, KB2, KB4}) {
      SCOPED_TRACE(testing::Message() << n << " " << b);
      use(b);
      const char* path = card_path("/SAVE/R%d", file++);
      ASSERT_EQ(write(path, d), 0);
      std::string got;
      ASSERT_EQ(read(path, int(n), &got), 0);
      EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_READ_DONE);
      EXPECT_EQ(got.substr(0, n), d);
      EXPECT_EQ(got.substr(n), std::string(16, '\xEE'));
    }
  }
  for (size_t i = 4096; i < wk_.size; ++i) ASSERT_EQ(wk_.p[i], 0x5A) << i;
}

TEST_F(Tqmc, ReadCopiesNoMoreThanAskedAndRefusesAShortFile) {
  settle();
  const std::string d = pattern(2000);
  ASSERT_EQ(write("/SAVE/A", d), 0);
  std::string got;
  ASSERT_EQ(read("/SAVE/A", 1500, &got), 0);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_READ_DONE);
  EXPECT_EQ(got.substr(0, 1500), d.substr(0, 1500));
  EXPECT_EQ(got.substr(1500), std::string(16, '\xEE'));
  EXPECT_EQ(tqmc_GetReadSize(), 2000) << "the file's own size word";
  // A file holding less than the read asks for fails, with nothing copied.
  ASSERT_EQ(write("/SAVE/B", pattern(100)), 0);
  LowBuf dst(300);
  std::memset(dst.p, 0xEE, 300);
  ASSERT_EQ(tqmc_DataRead(0, 0, "/SAVE/B", dst.p, 300), 0);
  EXPECT_EQ(run(), -100);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_READ_FAILED);
  EXPECT_EQ(tqmc_GetReadSize(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dst.p), 300), std::string(300, '\xEE'));
  ASSERT_EQ(tqmc_DataRead(0, 0, "/SAVE/B", dst.p, 100), 0);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dst.p), 100), pattern(100));
  EXPECT_EQ(tqmc_GetReadSize(), 100);
}

TEST_F(Tqmc, DamagedFilesFailWithMessage71) {
  settle();
  const std::string d = pattern(2000);
  const std::string good = blocks_of(d);
  struct Case {
    const char* what;
    std::string file;
    bool untouched;  // nothing may reach the destination
  };
  auto with = [&](size_t at, char v) {
    std::string f = good;
    f[at] = v;
    return f;
  };
  auto size_field = [&](uint32_t n) {
    std::string f = good;
    for (int i = 0; i < 4; ++i) f[i] = char(n >> (8 * i));
    return f;
  };
  const Case cases[] = {
      {"changed data byte in block 1", with(1500, char(good[1500] ^ 0x10)), false},
      {"changed check byte", with(1023, char(good[1023] + 1)), false},
      {"missing marker", with(2006, 0), true},
      {"cut short", good.substr(0, 1024), true},
      {"size beyond the file", size_field(5000), true},
      {"huge size", size_field(0xFFFFFFF0u), true},
      {"size field cut", good.substr(0, 3), true},
      {"empty file", "", true},
  };
  for (Buf b : {INTERNAL, KB4}) {
    use(b);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " " << b);
      put_host("/SAVE/D", c.file);
      std::string got;
      EXPECT_EQ(read("/SAVE/D", 2000, &got), -100);
      EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_READ_FAILED);
      if (c.untouched) {
        EXPECT_EQ(got, std::string(2016, '\xEE'));
      }
    }
  }
  // A check-byte mismatch leaves its mark in the info step.
  put_host("/SAVE/D", with(100, char(good[100] ^ 1)));
  std::string got;
  EXPECT_EQ(read("/SAVE/D", 2000, &got), -100);
  EXPECT_EQ(__MCMNG.info_step, -399);
  // Every failed read closed its file: more failures than the card has handles, then a good read.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(read("/SAVE/D", 2000, &got), -100);
  ASSERT_EQ(write("/SAVE/E", d), 0);
  ASSERT_EQ(read("/SAVE/E", 2000, &got), 0);
}

TEST_F(Tqmc, FirstCommandOnAFreshCardReportsANewCard) {
  const std::string d = pattern(100);
  EXPECT_EQ(write("/SAVE/N", d), -100);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_NEW_CARD);
  EXPECT_EQ(tqmc_GetInfoCode(0, 0), -1);
  EXPECT_FALSE(std::filesystem::exists(card_ + "/SAVE/N"));
  EXPECT_EQ(write("/SAVE/N", d), 0);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_WRITE_DONE);
  EXPECT_EQ(tqmc_GetInfoCode(0, 0), 0);
  EXPECT_EQ(tqmc_GetMemoryCardType(0, 0), TQMC_TYPE_PS2);

  // GetFileInfo alike, on a card started afresh.
  ps2mc_init(tmp_.path().c_str());
  ASSERT_EQ(tqmc_GetFileInfo(0, 0), 0);
  EXPECT_EQ(tqmc_FuncCheck(), TQMC_GETFILEINFO);
  EXPECT_EQ(run(), -100);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_NEW_CARD);
  ASSERT_EQ(tqmc_GetFileInfo(0, 0), 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_OK);
  // Port 1 has no card.
  ASSERT_EQ(tqmc_GetFileInfo(1, 0), 0);
  EXPECT_EQ(run(), -100);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_NO_CARD);
}

TEST_F(Tqmc, CardCheckMessages) {
  settle();
  ASSERT_EQ(write("/SAVE/C", pattern(10)), 0);
  struct Case {
    int type, format, info;
    int read_mess, icon_mess;
  };
  const Case cases[] = {
      {2, 1, 0, 72, 62}, {2, 1, -1, 2, 2},  {2, 1, -2, 4, 4}, {3, 1, -1, 1, 1},
      {3, 1, -2, 1, 1},  {2, 0, 0, 3, 3},   {3, 1, 0, 1, 61}, {1, 1, 0, 1, 61},
      {0, 0, -10, 1, 1}, {0, 0, -11, 1, 1}, {2, 1, -5, 1, 1}, {2, 1, -4, 100, 100},
  };
  LowBuf buf(64);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.format << " " << c.info);
    F.type = c.type;
    F.format = c.format;
    F.info = c.info;
    ASSERT_EQ(tqmc_DataRead(0, 0, "/SAVE/C", buf.p, 10), 0);
    EXPECT_EQ(run(), c.read_mess == 72 ? 0 : -100);
    EXPECT_EQ(tqmc_MessageCheck(), c.read_mess);
    ASSERT_EQ(tqmc_IconWrite(0, 0, "/SAVE/I", buf.p, 10), 0);
    EXPECT_EQ(run(), c.icon_mess == 62 ? 0 : -100);
    EXPECT_EQ(tqmc_MessageCheck(), c.icon_mess);
  }
  // GetFileInfo asks again while a card may still be settling (below -10), not for -10.
  for (int info : {-11, -10}) {
    F.info = info;
    ASSERT_EQ(tqmc_GetFileInfo(0, 0), 0);
    int steps = 0;
    EXPECT_EQ(run(&steps), -100);
    EXPECT_EQ(steps, info == -11 ? 5 : 1);
    EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_NO_CARD);
  }
  // GetFileInfo on a card that answers "same card": only a formatted PS2 card passes; any other
  // card reads as unformatted, another device as no usable card.
  const struct {
    int type, format, mess;
  } infos[] = {{2, 1, 0}, {2, 0, 3}, {1, 1, 3}, {0, 1, 3}, {3, 1, 1}};
  for (const auto& c : infos) {
    SCOPED_TRACE(testing::Message() << "GetFileInfo " << c.type << " " << c.format);
    F.type = c.type;
    F.format = c.format;
    F.info = 0;
    ASSERT_EQ(tqmc_GetFileInfo(0, 0), 0);
    EXPECT_EQ(run(), c.mess == 0 ? 0 : -100);
    EXPECT_EQ(tqmc_MessageCheck(), c.mess);
  }
  // GetInfo refused at every sub-step: the check gives up with no usable card.
  F = Faults();
  F.call = "getinfo";
  F.times = 100;
  ASSERT_EQ(tqmc_DataRead(0, 0, "/SAVE/C", buf.p, 10), 0);
  int steps = 0;
  EXPECT_EQ(run(&steps), -100);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_NO_CARD);
  EXPECT_EQ(F.times, 97);
}

TEST_F(Tqmc, TheThirdFailureEndsTheCommand) {
  settle();
  struct Case {
    const char* call;
    bool refuse;
    int result, times;
    int want, mess;
  };
  const Case cases[] = {
      {"open", true, 0, 2, 0, 62},         {"open", true, 0, 3, -100, 61},
      {"write", true, 0, 2, 0, 62},        {"write", false, -4, 2, 0, 62},
      {"write", false, -4, 3, -100, 61},   {"write", false, -8, 1, -100, 61},
      {"write", false, 7, 1, -100, 61},    {"seek", false, -4, 3, -100, 61},
      {"getdir", false, -6, 3, -100, 100}, {"getdir", false, -4, 1, 0, 62},
      {"close", false, -4, 2, 0, 62},
  };
  const std::string d = pattern(3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.call << " " << c.refuse << " " << c.times);
    std::filesystem::remove(card_ + "/SAVE/T");
    F = Faults();
    F.call = c.call;
    F.refuse = c.refuse;
    F.result = c.result;
    F.times = c.times;
    EXPECT_EQ(write("/SAVE/T", d), c.want);
    EXPECT_EQ(tqmc_MessageCheck(), c.mess);
    EXPECT_EQ(F.times, 0);
    if (c.want == 0) {
      EXPECT_EQ(host("/SAVE/T"), blocks_of(d));
    }
  }
  // Reads too, with the file closed on the way out; a read whose blocks all passed but whose
  // file will not close has failed as well, and has no size either.
  F = Faults();
  ASSERT_EQ(write("/SAVE/T", d), 0);
  std::string got;
  for (const bool close : {false, true}) {
    for (int times : {2, 3}) {
      SCOPED_TRACE(testing::Message() << (close ? "close " : "read ") << times);
      F.call = close ? "close" : "read";
      F.refuse = close;
      F.times = times;
      EXPECT_EQ(read("/SAVE/T", 3000, &got), times == 2 ? 0 : -100);
      EXPECT_EQ(tqmc_MessageCheck(), times == 2 ? 72 : 71);
      EXPECT_EQ(tqmc_GetReadSize(), times == 2 ? 3000 : 0);
    }
  }
  F = Faults();
  for (int i = 0; i < 35; ++i) {
    F.call = "read";
    F.refuse = false;
    F.times = 3;
    ASSERT_EQ(read("/SAVE/T", 3000, &got), -100);
  }
  F = Faults();
  EXPECT_EQ(read("/SAVE/T", 3000, &got), 0);
  EXPECT_EQ(got.substr(0, 3000), d);
}

TEST_F(Tqmc, OpenErrorsMapToMessages) {
  settle();
  ASSERT_EQ(write("/SAVE/O", pattern(10)), 0);
  struct Case {
    int result, write_mess, read_mess;
  };
  const Case cases[] = {{-2, 3, 3},   {-3, 30, 30}, {-10, 1, 1},  {-11, 1, 1},
                        {-4, 61, 71}, {-7, 61, 71}, {-5, 61, 100}};
  LowBuf buf(64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    F.call = "open";
    F.refuse = false;
    F.result = c.result;
    F.times = 3;
    EXPECT_EQ(write("/SAVE/O", pattern(10)), -100);
    EXPECT_EQ(tqmc_MessageCheck(), c.write_mess);
    F.times = 3;
    ASSERT_EQ(tqmc_DataRead(0, 0, "/SAVE/O", buf.p, 10), 0);
    EXPECT_EQ(run(), -100);
    EXPECT_EQ(tqmc_MessageCheck(), c.read_mess);
  }
  // A missing file.
  F = Faults();
  ASSERT_EQ(tqmc_DataRead(0, 0, "/SAVE/NONE", buf.p, 10), 0);
  EXPECT_EQ(run(), -100);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_READ_FAILED);
}

TEST_F(Tqmc, SpaceOnTheCard) {
  settle();
  ASSERT_EQ(write("/SAVE/OLD", pattern(2000)), 0);  // 2,016 bytes: 2 clusters
  LowBuf data(4000);
  struct Case {
    int free;
    const char* path;
    int size;
    int data_mess, icon_mess;
  };
  const Case cases[] = {
      {2, "/SAVE/NEW", 10, 31, 31},    // absent, fewer than 3 clusters available
      {2, "/SAVE/OLD", 10, 62, 62},    // the old file's 2 clusters count
      {5, "/SAVE/NEW", 4000, 31, 61},  // 4 clusters needed, 3 left beside the new entry
      {6, "/SAVE/NEW2", 4000, 62, 62},
      {0, "/SAVE/OLD", 3000, 31, 61},  // 3 clusters needed, only the old 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.free << " " << c.path << " " << c.size);
    F.free = c.free;
    ASSERT_EQ(tqmc_DataWrite(0, 0, c.path, data.p, c.size), 0);
    EXPECT_EQ(run(), c.data_mess == 62 ? 0 : -100);
    EXPECT_EQ(tqmc_MessageCheck(), c.data_mess);
    ASSERT_EQ(tqmc_IconWrite(0, 0, c.path, data.p, c.size), 0);
    EXPECT_EQ(run(), c.icon_mess == 62 ? 0 : -100);
    EXPECT_EQ(tqmc_MessageCheck(), c.icon_mess);
  }
  EXPECT_FALSE(std::filesystem::exists(card_ + "/SAVE/NEW"));
}

TEST_F(Tqmc, IconWriteStoresRawBytes) {
  settle();
  const std::string d = pattern(5000, 9);
  LowBuf src(5000);
  std::memcpy(src.p, d.data(), 5000);
  ASSERT_EQ(tqmc_IconWrite(0, 0, "/SAVE/icon.sys", src.p, 5000), 0);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_WRITING);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_WRITE_DONE);
  EXPECT_EQ(host("/SAVE/icon.sys"), d);
  // A write that takes only part of the bytes goes on from where it stopped.
  F.call = "write";
  F.refuse = false;
  F.result = 1000;
  F.times = 2;
  ASSERT_EQ(tqmc_IconWrite(0, 0, "/SAVE/icon2.sys", src.p, 5000), 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(host("/SAVE/icon2.sys"), d);
  EXPECT_EQ(F.times, 0);
}

TEST_F(Tqmc, DirectoriesFilesAndFormat) {
  // MkDir: a new folder, then the same one again.
  // One console call per step: the request, then its poll.
  ASSERT_EQ(tqmc_MkDir(0, 0, "/BAPQRT-60418"), 0);
  EXPECT_EQ(tqmc_FuncCheck(), TQMC_MKDIR);
  EXPECT_EQ(tqmc_FuncCheck(), 0);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_OK);
  // A new folder at the root is in place once its icon record is written.
  EXPECT_FALSE(std::filesystem::exists(card_ + "/BAPQRT-60418"));
  settle();
  LowBuf icon(4);
  icon.p[0] = 'i';
  ASSERT_EQ(tqmc_IconWrite(0, 0, "/BAPQRT-60418/icon.sys", icon.p, 1), 0);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(card_ + "/BAPQRT-60418"));
  ASSERT_EQ(tqmc_MkDir(0, 0, "/BAPQRT-60418"), 0);
  EXPECT_EQ(run(), -100);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_CARD_ERROR);

  // FileChk.
  ASSERT_EQ(tqmc_FileChk(0, 0, "/BAPQRT-60418/DATA"), 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_FILE_ABSENT);
  tmp_.write("port/memcard/mc0/BAPQRT-60418/DATA", std::string(333, 'x'));
  tmp_.write("port/memcard/mc0/BAPQRT-60418/icon.sys", "i");
  ASSERT_EQ(tqmc_FileChk(0, 0, "/BAPQRT-60418/DATA"), 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_FILE_FOUND);

  // GetDir: ".", ".." and the two files, the count in both places.
  LowBuf table(8 * sizeof(McDirEntry));
  static int out = -1;
  ASSERT_EQ(tqmc_GetDir(0, 0, "/BAPQRT-60418/*", table.p, 8, &out), 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_OK);
  EXPECT_EQ(out, 4);
  EXPECT_EQ(tqmc_GetDirPoints(), 4);
  EXPECT_STREQ(reinterpret_cast<McDirEntry*>(table.p)[2].name, "DATA");
  EXPECT_EQ(reinterpret_cast<McDirEntry*>(table.p)[2].size, 333u);
  ASSERT_EQ(tqmc_GetDir(0, 0, "/*", table.p, 8, nullptr), 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(tqmc_GetDirPoints(), 2);  // SAVE and BAPQRT-60418
  // GetDir refused by an unformatted card.
  F.call = "getdir";
  F.refuse = false;
  F.result = -2;
  F.times = 3;
  ASSERT_EQ(tqmc_GetDir(0, 0, "/*", table.p, 8, nullptr), 0);
  EXPECT_EQ(run(), -100);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_UNFORMATTED);

  // Format.
  F = Faults();
  ASSERT_EQ(tqmc_Format(0, 0), 0);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_FORMATTING);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_FORMAT_DONE);
  ASSERT_EQ(tqmc_Format(1, 0), 0);
  EXPECT_EQ(run(), -100);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_FORMAT_FAILED);
}

TEST_F(Tqmc, RequestsRefusedWhileBusyOrOutOfRange) {
  static const char* const P = "/SAVE/X";
  LowBuf b(2048);
  using Req = int (*)(int port, int slot, void* buf);
  const Req reqs[] = {
      [](int p, int s, void*) { return tqmc_GetFileInfo(p, s); },
      [](int p, int s, void* t) { return tqmc_GetDir(p, s, P, t, 1, nullptr); },
      [](int p, int s, void* d) { return tqmc_DataWrite(p, s, P, d, 10); },
      [](int p, int s, void* d) { return tqmc_DataRead(p, s, P, d, 10); },
      [](int p, int s, void* d) { return tqmc_IconWrite(p, s, P, d, 10); },
      [](int p, int s, void*) { return tqmc_Format(p, s); },
      [](int p, int s, void*) { return tqmc_MkDir(p, s, P); },
      [](int p, int s, void*) { return tqmc_FileChk(p, s, P); },
  };
  for (Req r : reqs) {
    EXPECT_EQ(r(2, 0, b.p), -1);
    EXPECT_EQ(r(0, 4, b.p), -1);
    EXPECT_EQ(r(-1, 0, b.p), -1);
    EXPECT_EQ(__MCMNG.func, 0);
  }
  ASSERT_EQ(tqmc_MkDir(1, 3, "/SAVE/Y"), 0);
  const McMngSt before = __MCMNG;
  for (Req r : reqs) EXPECT_EQ(r(0, 0, b.p), 1);
  EXPECT_EQ(tqmc_SetWorkBuffer(b.p, 2), 1);
  EXPECT_EQ(std::memcmp(&before, &__MCMNG, sizeof before), 0);
  EXPECT_EQ(tqmc_FuncCheck(), TQMC_MKDIR);
  EXPECT_EQ(run(), -100);  // port 1 has no card
  EXPECT_EQ(tqmc_FuncCheck(), 0);

  EXPECT_EQ(tqmc_SetWorkBuffer(b.p, 1), -1);
  EXPECT_EQ(tqmc_SetWorkBuffer(b.p, 2), 0);
  EXPECT_EQ(tqmc_SetWorkBuffer(nullptr, 0), 0);
}

TEST_F(Tqmc, FreeMemoryAndCardInfo) {
  settle();
  ASSERT_EQ(tqmc_GetFileInfo(0, 0), 0);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(tqmc_GetFreeMemory(0, 0), 6998);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_OK);
  EXPECT_EQ(tqmc_GetFreeMemory(1, 0), -1);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_NO_CARD);
  __MCMNG.free[0][0] = 2;
  EXPECT_EQ(tqmc_GetFreeMemory(0, 0), 0);
  __MCMNG.free[0][0] = 3;
  EXPECT_EQ(tqmc_GetFreeMemory(0, 0), 1);
  EXPECT_EQ(tqmc_GetFreeMemory(5, 9), -1);

  struct Case {
    int type, info, result, mess;
  };
  const Case cases[] = {
      {1, 0, -1, 1}, {2, -3, -2, 1}, {2, -10, -2, 1}, {0, 0, -5, 1},  {2, 0, 0, 0},
      {2, -1, 1, 2}, {2, -2, 2, 3},  {3, 0, -6, 1},   {3, -1, -6, 1}, {2, 1, -6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.info);
    __MCMNG.type[1][2] = c.type;
    __MCMNG.info[1][2] = c.info;
    __MCMNG.mess = 77;
    EXPECT_EQ(tqmc_GetCardInfo(1, 2), c.result);
    EXPECT_EQ(tqmc_MessageCheck(), c.mess);
  }
}

TEST_F(Tqmc, InitReportsTheCardAnswerAndClearsInfoCodes) {
  settle();
  EXPECT_EQ(tqmc_GetInfoCode(0, 0), -1);
  ASSERT_EQ(tqmc_MkDir(0, 0, "/Z"), 0);
  EXPECT_EQ(tqmc_Init(), 0);
  EXPECT_EQ(__MCMNG.func, 0);
  EXPECT_EQ(tqmc_GetInfoCode(0, 0), 0);
  static const TqmcCard refusing = [] {
    TqmcCard c = tqmc_default_card();
    c.init = [] { return -3; };
    return c;
  }();
  tqmc_reset(&refusing);
  EXPECT_EQ(tqmc_Init(), -3);
}

// A player's progress through the card: the image made, written, read back and distributed
// gives the records back as they were, but for the stopover byte the save was made with.
TEST_F(Tqmc, SaveImageRoundTrip) {
  sp_hooks_reset();
  settle();
  auto fill = [](void* p, size_t n, unsigned seed) {
    const std::string d = pattern(n, seed);
    std::memcpy(p, d.data(), n);
  };
  fill(&g_gamedata[2], sizeof(StGameData), 1);
  fill(&s_playerinfo[2], sizeof(StPlayerInfo), 2);
  fill(EmblemTM2[2], EMBLEM_IMAGE_BYTES, 3);
  std::vector<uint8_t> dm(DESTOBJ_MEM_BYTES);
  fill(dm.data(), dm.size(), 4);
  DestObjMem_Load(dm.data());
  g_gamedata[2].stopover = 0;
  const std::string gd(reinterpret_cast<const char*>(&g_gamedata[2]), sizeof(StGameData));
  const std::string pi(reinterpret_cast<const char*>(&s_playerinfo[2]), sizeof(StPlayerInfo));
  const std::string em(reinterpret_cast<const char*>(EmblemTM2[2]), EMBLEM_IMAGE_BYTES);

  static uint8_t image[SAVE_IMAGE_BYTES], back[SAVE_IMAGE_BYTES];
  ASSERT_EQ(Save_MakeSaveData(image, 2, 1), 1);
  use(KB4);
  ASSERT_EQ(tqmc_DataWrite(0, 0, "/SAVE/DATA", image, int(SAVE_IMAGE_BYTES)), 0);
  ASSERT_EQ(run(), 0);

  fill(&g_gamedata[2], sizeof(StGameData), 11);
  fill(&s_playerinfo[2], sizeof(StPlayerInfo), 12);
  fill(EmblemTM2[2], EMBLEM_IMAGE_BYTES, 13);
  std::vector<uint8_t> other(DESTOBJ_MEM_BYTES, 0x11);
  DestObjMem_Load(other.data());
  use(INTERNAL);
  ASSERT_EQ(tqmc_DataRead(0, 0, "/SAVE/DATA", back, int(SAVE_IMAGE_BYTES)), 0);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(tqmc_MessageCheck(), TQMC_MSG_READ_DONE);
  ASSERT_EQ(Save_DistributeSaveData(back, 2), 1);

  EXPECT_EQ(g_gamedata[2].stopover, 1);
  g_gamedata[2].stopover = 0;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&g_gamedata[2]), sizeof(StGameData)), gd);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s_playerinfo[2]), sizeof(StPlayerInfo)), pi);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(EmblemTM2[2]), EMBLEM_IMAGE_BYTES), em);
  std::vector<uint8_t> now(DESTOBJ_MEM_BYTES);
  DestObjMem_Save(now.data());
  EXPECT_EQ(now, dm);
  sp_hooks_reset();
}

}  // namespace
