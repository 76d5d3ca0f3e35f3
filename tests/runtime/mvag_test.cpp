// The multi-track VAG streamer driven directly with a recording table of replacement operations
// and small synthetic track files on an in-memory disc; the play thread's wake-ups are run by hand
// in place of the transfer-end and SPU2 interrupts.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/iop/iopk.h"
#include "runtime/iop/mvag/mvag.h"
#include "tests/support/log_capture.h"

namespace {

constexpr int kSec = 2048;

struct DiscFile {
  std::string name;
  uint32_t lsn;
  std::vector<uint8_t> bytes;
};

struct Trans {
  uint32_t spu;
  uint32_t size;
  std::vector<uint8_t> data;
};

struct Rec {
  std::vector<DiscFile> files;
  std::map<int, size_t> fd_pos;  // fd -> position; fd = file index + 1
  std::map<uint32_t, uint16_t> params;
  std::vector<std::pair<uint32_t, uint32_t>> switches;
  std::map<uint32_t, uint32_t> addrs;
  std::map<uint32_t, uint32_t> attrs;
  std::vector<Trans> trans;
  std::vector<std::vector<uint32_t>> rpcs;
  std::vector<std::vector<uint8_t>> dmas;
  std::vector<uint32_t> cd_reads;  // every sector read
  std::vector<std::string> logs;
  std::vector<int> closes;
  std::vector<int> devctl;
  uint32_t reserve[2] = {};
  void* trans_arg = nullptr;

  const DiscFile* by_lsn(uint32_t lsn) const {
    for (const DiscFile& f : files)
      if (lsn >= f.lsn && lsn < f.lsn + (f.bytes.size() + kSec - 1) / kSec) return &f;
    return nullptr;
  }
  // KON / KOFF masks written so far.
  std::vector<uint32_t> keys(uint32_t id) const {
    std::vector<uint32_t> out;
    for (auto& s : switches)
      if (s.first == id) out.push_back(s.second);
    return out;
  }
};

Rec* R;

const mvag::Io kIo = {
    nullptr,
    [](void*, int) { return 0; },
    [](void*, uint32_t id, uint16_t v) { R->params[id] = v; },
    [](void*, uint32_t id) -> uint16_t { return static_cast<uint16_t>(R->params.count(id) ? R->params[id] : 0); },
    [](void*, uint32_t id, uint32_t m) { R->switches.push_back({id, m}); },
    [](void*, uint32_t id, uint32_t a) { R->addrs[id] = a; },
    [](void*, uint32_t id, uint32_t v) {
      R->attrs[id] = v;
      return 0;
    },
    [](void*, int, uint32_t, uint32_t iop, uint32_t spu, uint32_t size) {
      const uint8_t* p = static_cast<const uint8_t*>(iopk::Ptr(iop));
      R->trans.push_back({spu, size, std::vector<uint8_t>(p, p + size)});
      return static_cast<int>(size);
    },
    [](void*, int, sd::TransHandler, void* arg) -> sd::TransHandler {
      R->trans_arg = arg;
      return nullptr;
    },
    [](void*, sd::Spu2Handler, void*) -> sd::Spu2Handler { return nullptr; },
    [](void*, uint32_t command, const uint32_t w[8]) {
      std::vector<uint32_t> v{command};
      v.insert(v.end(), w, w + 8);
      R->rpcs.push_back(v);
      return 0u;
    },
    [](void*, const iopk::SifDmaData* d, int) {
      const uint8_t* p = static_cast<const uint8_t*>(d->source);
      R->dmas.emplace_back(p, p + d->size);
      return 1u;
    },
    nullptr,  // DMA status: done
    [](void*, const char* path, int) {
      for (size_t i = 0; i < R->files.size(); ++i)
        if ("cdrom0:" + R->files[i].name == path) {
          R->fd_pos[static_cast<int>(i + 1)] = 0;
          return static_cast<int>(i + 1);
        }
      return -2;
    },
    [](void*, int fd) {
      R->closes.push_back(fd);
      return 0;
    },
    [](void*, int fd, void* buf, uint32_t size) {
      if (fd < 1 || fd > static_cast<int>(R->files.size())) return -9;
      const auto& b = R->files[static_cast<size_t>(fd - 1)].bytes;
      size_t& pos = R->fd_pos[fd];
      const size_t n = pos >= b.size() ? 0 : std::min<size_t>(size, b.size() - pos);
      std::memcpy(buf, b.data() + pos, n);
      for (size_t s = pos / kSec; n && s <= (pos + n - 1) / kSec; ++s) R->cd_reads.push_back(static_cast<uint32_t>(s));
      pos += n;
      return static_cast<int>(n);
    },
    [](void*, int fd, int32_t off, int whence) {
      if (fd < 1 || fd > static_cast<int>(R->files.size())) return -9;
      const int32_t size = static_cast<int32_t>(R->files[static_cast<size_t>(fd - 1)].bytes.size());
      const int32_t at = whence == 2 ? size + off : off;
      R->fd_pos[fd] = static_cast<size_t>(at);
      return at;
    },
    [](void*, iopk::CdlFILE* f, const char* name) {
      for (const DiscFile& d : R->files)
        if (d.name == name) {
          f->lsn = d.lsn;
          f->size = static_cast<uint32_t>(d.bytes.size());
          return 1;
        }
      return 0;
    },
    [](void*, uint32_t lsn, uint32_t n, void* buf, const void*) {
      uint8_t* out = static_cast<uint8_t*>(buf);
      for (uint32_t s = 0; s < n; ++s) {
        R->cd_reads.push_back(lsn + s);
        std::memset(out + s * kSec, 0, kSec);
        if (const DiscFile* f = R->by_lsn(lsn + s)) {
          const size_t at = (lsn + s - f->lsn) * kSec;
          std::memcpy(out + s * kSec, f->bytes.data() + at, std::min<size_t>(kSec, f->bytes.size() - at));
        }
      }
      return 1;
    },
    [](void*, int) { return 0; },
    [](void*, const char*, int c) {
      R->devctl.push_back(c);
      return 1;
    },
    nullptr,
    [](void*, const char* text) { R->logs.push_back(text); },
    [](void*, const uint32_t m[2]) {
      R->reserve[0] = m[0];
      R->reserve[1] = m[1];
    },
};

// A track file: "VAG" with its 64-byte header, or headerless; every byte after the header is a
// pattern of its offset (never 0) so moved data can be traced back.
std::vector<uint8_t> track_file(size_t size, bool vag = true) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(1 + (i * 7 + i / 256) % 250);
  if (vag && size >= 3) std::memcpy(b.data(), "VAG", 3);
  return b;
}

// Compares sent data with file bytes, leaving out the flag byte of every block.
bool same_data(const uint8_t* sent, const uint8_t* file, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if ((i % 16) != 1 && sent[i] != file[i]) return false;
  return true;
}
bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if ((i % 16) != 1 && p[i]) return false;
  return true;
}

class Mvag : public ::testing::Test {
 protected:
  void SetUp() override {
    iopk::Reset();
    mvag::Reset();
    rec = Rec{};
    R = &rec;
    mvag::SetIo(&kIo);
  }
  void TearDown() override {
    mvag::Reset();
    iopk::Reset();
    R = nullptr;
  }
  int cmd(uint32_t command, std::vector<uint32_t> w = {}) {
    w.resize(40, 0);
    int32_t size = 0;
    void* r = mvag::RpcCallBack(command, w.data(), 160, &size);
    EXPECT_EQ(size, 4);
    return *static_cast<int32_t*>(r);
  }
  // Init (CD or file mode, mode 1 or 2), then start with `tracks` of `buffer` bytes from 0x20000.
  void boot(int tracks, int buffer, int mode = 1, bool cd = true, uint32_t sub = 0) {
    ASSERT_EQ(cmd(0x000, {0, 0, cd ? 1u : 0u, 0x20000, static_cast<uint32_t>(mode), sub}), 1);
    ASSERT_EQ(cmd(0x200, {static_cast<uint32_t>(tracks), static_cast<uint32_t>(buffer), 0x20000, 1}), 1);
  }
  void add_file(const std::string& name, std::vector<uint8_t> bytes) {
    const uint32_t lsn = 100 + 100 * static_cast<uint32_t>(rec.files.size());
    rec.files.push_back({name, lsn, std::move(bytes)});
  }
  // Set file by path ("cdrom0:" + name) with flags, EE address and partner.
  int set_file(int tr, const std::string& name, uint32_t flags = 0, uint32_t ee = 0, int partner = -1) {
    std::vector<uint32_t> w(40, 0);
    const std::string path = "cdrom0:" + name;
    std::memcpy(w.data(), path.c_str(), path.size() + 1);
    w[32] = 0;
    w[33] = 0;
    w[34] = flags;
    w[35] = ee;
    w[36] = static_cast<uint32_t>(partner);
    return cmd(0x400u | static_cast<uint32_t>(tr), w);
  }
  void wake(int n = 1) {
    for (int i = 0; i < n; ++i) mvag::PlayWake();
  }
  const uint8_t* send() const { return mvag::s_pucSendBuf; }
  Rec rec;
};

TEST_F(Mvag, CommandTableRepliesAndKeepsValues) {
  boot(4, 0x2000);
  // An unknown command keeps what the previous command replied, with its line when logging.
  EXPECT_EQ(cmd(0x10000), 2);
  EXPECT_EQ(cmd(0x3000), 2);
  EXPECT_EQ(cmd(0x2000 | 1, {1}), 1);
  rec.logs.clear();
  EXPECT_EQ(cmd(0xC00), 1);
  EXPECT_TRUE(rec.logs.empty());
  mvag::s_uiSubMode = 0x10000;
  cmd(0xC00);
  ASSERT_FALSE(rec.logs.empty());
  EXPECT_EQ(rec.logs.back(), "MTVAG driver error: unknown uiCommand c00 \n");
  mvag::s_uiSubMode = 0;

  // Set voice 30 is voice 6, with its parameters and the synthesizer reservation.
  EXPECT_EQ(cmd(0x1000 | 2, {30}), 1);
  EXPECT_EQ(mvag::s_trTable[2].voice, 6);
  EXPECT_EQ(rec.params[0x0200 | 6 << 1], 0x1000);
  EXPECT_EQ(rec.params[0x0400 | 6 << 1], 0x1FC0);
  EXPECT_EQ(rec.addrs[0x2040 | 6 << 1], mvag::s_trTable[2].spu_addr);
  EXPECT_EQ(rec.reserve[0], 1u << 6);

  // Statuses and volumes reply 0 at or above the tracks in use; track commands there too.
  mvag::s_trTable[4].status = 3;
  mvag::s_trTable[3].status = 3;
  EXPECT_EQ(cmd(0x20000 | 3), 3);
  for (uint32_t c : {0x20000u | 4, 0x20000u | 15, 0x20000u | 200, 0x40000u | 4, 0x60000u | 5, 0x900u | 4})
    EXPECT_EQ(cmd(c), 0) << std::hex << c;

  // Init with mode byte 3 and core word 5 keeps the earlier mode and core.
  EXPECT_EQ(cmd(0x000, {1, 0, 1, 0x8000, 2, 0}), 1);
  EXPECT_EQ(mvag::s_usCore, 1);
  EXPECT_EQ(mvag::s_iMode, 2);
  EXPECT_EQ(cmd(0x000, {5, 0, 1, 0x8000, 3, 0}), 1);
  EXPECT_EQ(mvag::s_usCore, 1);
  EXPECT_EQ(mvag::s_iMode, 2);
  EXPECT_EQ(mvag::s_iMaxBuffSize, 0x8000);
  // Start, play and stop in the wrong status reply 0.
  EXPECT_EQ(cmd(0x600), 0);
  EXPECT_EQ(cmd(0x700), 0);
  EXPECT_EQ(cmd(0x200, {2, 0x2000, 0x20000, 1}), 1);
  EXPECT_EQ(cmd(0x200, {2, 0x2000, 0x20000, 1}), 0);
}

TEST_F(Mvag, InitWithLargerBuffersReplacesTheSendBlock) {
  const uint32_t free0 = iopk::QueryTotalFreeMemSize();
  ASSERT_EQ(cmd(0x000, {0, 0, 1, 0x8000, 1, 0}), 1);
  const uint32_t small = free0 - iopk::QueryTotalFreeMemSize();
  ASSERT_EQ(cmd(0x000, {0, 0, 1, 0x20000, 1, 0}), 1);
  // The block of the earlier init is freed, a block of the larger half + 80 taken.
  EXPECT_EQ(free0 - iopk::QueryTotalFreeMemSize() - small, 0x10000u - 0x4000u);
  ASSERT_EQ(cmd(0x200, {2, 0x20000, 0x20000, 1}), 1);
  EXPECT_EQ(mvag::s_iHalfBuffSize, 0x10000);
  // A smaller init keeps the larger block.
  const uint32_t taken = iopk::QueryTotalFreeMemSize();
  ASSERT_EQ(cmd(0x100), 1);
  ASSERT_EQ(cmd(0x000, {0, 0, 1, 0x20000, 1, 0}), 1);
  ASSERT_EQ(cmd(0x000, {0, 0, 1, 0x4000, 1, 0}), 1);
  EXPECT_EQ(iopk::QueryTotalFreeMemSize(), taken);
}

TEST_F(Mvag, SoundEffectReplayKeysOnAtOnceUnlessSubModeBitZero) {
  for (uint32_t sub : {0u, 1u}) {
    SetUp();
    boot(3, 0x2000, 1, true, sub);
    mvag::Track& t = mvag::s_trTable[1];
    t.voice = 5;
    t.status = 2;
    t.on_memory = 1;
    t.vol_l = 0x1234;
    t.vol_r = 0x2345;
    EXPECT_EQ(cmd(0x40000 | 1), sub ? 0 : 1);
    EXPECT_EQ(cmd(0x900 | 1), 1);
    if (!sub) {
      EXPECT_EQ(rec.keys(0x1500), std::vector<uint32_t>{1u << 5});
      EXPECT_EQ(rec.params[0x0000 | 5 << 1], 0x1234);
      EXPECT_EQ(t.key_request, 0);
    } else {
      EXPECT_TRUE(rec.keys(0x1500).empty());
      EXPECT_EQ(t.key_request, 1);
      EXPECT_EQ(mvag::s_boMstrmKeyOn, 1u);
    }
    // A looping track never replays at once; the fixed master refuses track play.
    t.loop = 1;
    EXPECT_EQ(cmd(0x40000 | 1), 0);
    EXPECT_EQ(cmd(0x900 | 2), 0);
  }
}

TEST_F(Mvag, VagFileOfTenThousandBytes) {
  for (bool cd : {true, false}) {
    SetUp();
    boot(4, 0x2000, 1, cd);  // halves of 4096 bytes: 2 sectors
    const auto file = track_file(10000);
    add_file("T.VAG", file);
    ASSERT_EQ(set_file(0, "T.VAG"), 1);
    ASSERT_EQ(mvag::ReadPreloadFile(0), 1);
    const mvag::Track& t = mvag::s_trTable[0];
    EXPECT_EQ(t.file.sectors, 5);
    EXPECT_EQ(t.file.tail_bytes, 1808);
    EXPECT_EQ(t.head, 64);
    EXPECT_EQ(t.tail_cut, 16);
    EXPECT_EQ(t.read_count, 3);
    ASSERT_EQ(mvag::ReadHalfBufferFile(0), 4096);
    EXPECT_TRUE(all_zero(send(), 64));
    EXPECT_TRUE(same_data(send() + 64, file.data() + 64, 4096 - 64));
    ASSERT_EQ(mvag::ReadHalfBufferFile(0), 4096);
    EXPECT_TRUE(same_data(send(), file.data() + 4096, 4096));
    // The last read: 1,792 valid bytes, the rest of the half silent.
    ASSERT_EQ(mvag::ReadHalfBufferFile(0), 4096);
    EXPECT_TRUE(same_data(send(), file.data() + 8192, 1792));
    EXPECT_TRUE(all_zero(send() + 1792, 4096 - 1792));
    EXPECT_EQ(t.read_pos, 6);
  }
}

TEST_F(Mvag, FileEndingInsideTheTailCutDropsItsLastSector) {
  struct Case {
    int tail;
    int sectors;
  };
  for (Case c : {Case{1, 4}, Case{16, 4}, Case{17, 5}}) {
    SetUp();
    boot(4, 0x2000);
    const int size = 4 * kSec + c.tail;
    add_file("E.VAG", track_file(static_cast<size_t>(size)));
    ASSERT_EQ(set_file(0, "E.VAG"), 1);
    ASSERT_EQ(mvag::ReadPreloadFile(0), 1);
    const mvag::Track& t = mvag::s_trTable[0];
    EXPECT_EQ(t.file.sectors, c.sectors) << c.tail;
    EXPECT_EQ(t.file.size, c.sectors == 4 ? size - 16 : size);
    EXPECT_EQ(t.tail_cut, c.sectors == 4 ? 0 : 16);
    rec.cd_reads.clear();
    while (mvag::ReadHalfBufferFile(0) > 0 && t.read_pos < t.file.sectors) {
    }
    int last = 0;
    for (uint32_t s : rec.cd_reads) last = std::max(last, static_cast<int>(s - 100));
    if (c.sectors == 4) {
      EXPECT_LT(last, 4) << c.tail;
      EXPECT_EQ(t.read_count, 2);
    }
  }
}

TEST_F(Mvag, LoopingStreamWrapsInsideOneHalf) {
  boot(4, 0x2000);
  const auto file = track_file(5000);  // 3 sectors, 888 bytes after the cut in the last
  add_file("L.VAG", file);
  ASSERT_EQ(set_file(0, "L.VAG"), 1);
  mvag::s_trTable[0].loop = 1;
  ASSERT_EQ(mvag::ReadPreloadFile(0), 1);
  ASSERT_EQ(mvag::ReadHalfBufferFile(0), 4096);
  ASSERT_EQ(mvag::ReadHalfBufferFile(0), 4096);
  const uint8_t* s = send();
  EXPECT_TRUE(same_data(s, file.data() + 4096, 888));
  EXPECT_TRUE(all_zero(s + 888, 2048 - 888 + 64));            // silence, then the zeroed header
  EXPECT_TRUE(same_data(s + 2048 + 64, file.data() + 64, 2048 - 64));  // the file's first sector
  EXPECT_EQ(mvag::s_trTable[0].read_pos, 1);
  // Its next half goes on from there.
  ASSERT_EQ(mvag::ReadHalfBufferFile(0), 4096);
  EXPECT_TRUE(same_data(send(), file.data() + 2048, 2048));
}

TEST_F(Mvag, EeTrackFollowsItsPartnerAndGoesToTheEe) {
  boot(4, 0x2000);
  const auto a = track_file(20000), b = track_file(20000, false);
  add_file("A.VAG", a);
  add_file("B.DAT", b);
  ASSERT_EQ(set_file(0, "A.VAG"), 1);
  ASSERT_EQ(set_file(1, "B.DAT", 1, 0x01230000, 0), 1);
  ASSERT_EQ(mvag::ReadPreloadFile(0), 1);
  ASSERT_EQ(mvag::ReadPreloadFile(1), 1);
  mvag::s_trTable[0].read_pos = 4;
  ASSERT_EQ(mvag::ReadHalfBufferFile(1), 4096);
  EXPECT_TRUE(same_data(send(), b.data() + 4 * kSec, 4096));
  EXPECT_EQ(mvag::s_trTable[0].read_pos, 6);
  EXPECT_EQ(mvag::s_trTable[1].read_pos, 6);
  EXPECT_EQ(mvag::LoadTrack(1, 0, 4096), 0);
  ASSERT_EQ(rec.rpcs.size(), 2u);
  EXPECT_EQ(rec.rpcs[0], (std::vector<uint32_t>{0x101, 0, 0x01230000, 4096, 0, 0, 0, 0, 0}));
  EXPECT_EQ(rec.rpcs[1], (std::vector<uint32_t>{0x101, 1, 0x01230000, 4096, 0, 0, 0, 0, 0}));
  ASSERT_EQ(rec.dmas.size(), 1u);
  EXPECT_TRUE(rec.trans.empty());
  // The partner's position at its end: nothing more to send.
  mvag::s_trTable[0].read_pos = mvag::s_trTable[1].file.sectors;
  EXPECT_EQ(mvag::ReadHalfBufferFile(1), 0);
}

TEST_F(Mvag, BlockFlagsAndATinyTrackWithoutEndFlag) {
  boot(4, 0x2000);
  uint8_t* s = mvag::s_pucSendBuf;
  struct Case {
    int kind, loop;
    uint8_t first, middle, last;
  };
  for (Case c : {Case{0, 1, 6, 2, 2}, Case{1, 1, 2, 2, 3}, Case{2, 0, 4, 0, 1}, Case{2, 1, 6, 2, 3}}) {
    std::memset(s, 0xEE, 64);
    mvag::SetLoopFlag(c.kind, 48, c.loop);
    EXPECT_EQ(s[1], c.first) << c.kind;
    EXPECT_EQ(s[17], c.middle) << c.kind;
    EXPECT_EQ(s[33], c.last) << c.kind;
    EXPECT_EQ(s[49], 0xEE);
  }
  // A headerless track of 10 bytes: loaded whole, no end flag before the send buffer.
  add_file("TINY.DAT", track_file(10, false));
  ASSERT_EQ(set_file(0, "TINY.DAT"), 1);
  ASSERT_EQ(mvag::ReadPreloadFile(0), 1);
  std::memset(mvag::s_pucFileBuf, 0xAA, 80);
  const int size = mvag::ReadHalfBufferFile(0);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(mvag::LoadTrack(0, 0, size), 1);
  for (int i = 0; i < 80; ++i) ASSERT_EQ(mvag::s_pucFileBuf[i], 0xAA) << i;
  ASSERT_EQ(rec.trans.size(), 1u);
  EXPECT_EQ(rec.trans[0].size, 10u);
}

TEST_F(Mvag, LocationFailureLeavesTheTrackSet) {
  boot(4, 0x2000);
  mvag::s_uiSubMode = 0x10000;
  ASSERT_EQ(set_file(0, "NONE.VAG"), 1);  // CD mode opens nothing
  EXPECT_EQ(mvag::ReadPreloadFile(0), 0);
  EXPECT_EQ(mvag::s_trTable[0].status, 1);
  EXPECT_EQ(cmd(0x600), 1);
  wake();
  EXPECT_EQ(mvag::s_trTable[0].status, 1);
  EXPECT_EQ(mvag::s_iMstrmStatus, 2);
  // File mode: an unopenable file replies 0 and leaves the track as it was.
  SetUp();
  boot(4, 0x2000, 1, false);
  add_file("K.VAG", track_file(3000));
  ASSERT_EQ(set_file(0, "K.VAG"), 1);
  mvag::s_trTable[0].status = 7;
  EXPECT_EQ(set_file(0, "NONE.VAG"), 0);
  EXPECT_EQ(mvag::s_trTable[0].status, 7);
  EXPECT_STREQ(mvag::s_trTable[0].file.path, "cdrom0:K.VAG");
  EXPECT_EQ(mvag::s_trTable[0].file.size, 0);
  // An index outside the table reads a zeroed spare record, with one line.
  LogCapture log;
  mvag::TrAt(-1)->status = 5;
  EXPECT_EQ(mvag::TrAt(16)->status, 0);
  EXPECT_EQ(log.starting("mvag: ").size(), 1u);
  EXPECT_EQ(log.starting("mvag: "), std::vector<std::string>{"mvag: track index -1 outside the table"});
}

// ---- the machines ----

TEST_F(Mvag, OnMemoryTracksOnlyInFixedMode) {
  boot(3, 0x2000);  // master 2
  const auto small = track_file(3000), big = track_file(6000);
  add_file("S.VAG", small);
  add_file("B.VAG", big);
  ASSERT_EQ(set_file(0, "S.VAG"), 1);
  ASSERT_EQ(set_file(1, "B.VAG"), 1);
  ASSERT_EQ(cmd(0x600), 1);
  EXPECT_EQ(mvag::s_iMstrmStatus, 3);
  for (int i = 0; i < 8 && mvag::s_iMstrmStatus == 3; ++i) wake();
  ASSERT_EQ(mvag::s_iMstrmStatus, 4);
  // Master halves 0 and 1, the small track whole, the big one in two halves; keyed on together.
  ASSERT_EQ(rec.trans.size(), 5u);
  const uint32_t b0 = mvag::s_trTable[0].spu_addr, b1 = mvag::s_trTable[1].spu_addr;
  EXPECT_EQ(rec.trans[2].spu, b0);
  EXPECT_EQ(rec.trans[2].size, 3000u - 64 - 16 + 64);
  EXPECT_EQ(rec.trans[3].spu, b1);
  EXPECT_EQ(rec.trans[4].spu, b1 + 4096);
  EXPECT_EQ(rec.trans[4].data[rec.trans[4].size - 16 + 1], 1);  // the end of a non-looping sound
  EXPECT_EQ(rec.keys(0x1500), std::vector<uint32_t>{7u});
  EXPECT_EQ(mvag::s_trTable[0].status, 4);
  EXPECT_EQ(mvag::s_trTable[1].status, 4);
  EXPECT_EQ(rec.addrs[0x1F00], mvag::s_trTable[2].spu_addr + 4096);
  // Each cycle: no loads, the play time counted, the interrupt address moved; the small track
  // (one half) ends in the first cycle, the big one (two halves) in the second.
  wake();
  EXPECT_EQ(rec.trans.size(), 5u);
  EXPECT_EQ(rec.addrs[0x1F00], mvag::s_trTable[2].spu_addr);
  EXPECT_EQ(rec.keys(0x1600), std::vector<uint32_t>{1u});
  EXPECT_EQ(mvag::s_trTable[0].status, 7);
  wake();
  EXPECT_EQ(rec.keys(0x1600), (std::vector<uint32_t>{1u, 2u}));
  EXPECT_EQ(mvag::s_trTable[1].status, 7);
  EXPECT_EQ(mvag::s_trTable[2].status, 3);
  EXPECT_EQ(mvag::s_iBuffTime, 3);
}

TEST_F(Mvag, DynamicModeWithoutStreamingTrackGoesIdle) {
  boot(3, 0x2000, 2);
  add_file("S.VAG", track_file(3000));
  ASSERT_EQ(set_file(0, "S.VAG"), 1);
  ASSERT_EQ(cmd(0x600), 1);
  for (int i = 0; i < 6 && mvag::s_iMstrmStatus == 3; ++i) wake();
  EXPECT_EQ(mvag::s_iMstrmStatus, 2);
  EXPECT_EQ(mvag::s_iSubStep, 4);
  EXPECT_TRUE(rec.keys(0x1500).empty());
  // Played again with a streaming track, the pre-load starts over: it locates and keys it on.
  add_file("B.VAG", track_file(40000));
  ASSERT_EQ(set_file(1, "B.VAG"), 1);
  ASSERT_EQ(cmd(0x600), 1);
  for (int i = 0; i < 6 && mvag::s_iMstrmStatus == 3; ++i) wake();
  EXPECT_EQ(mvag::s_iMstrmStatus, 4);
  EXPECT_EQ(mvag::s_trTable[1].status, 3);
  EXPECT_EQ(rec.keys(0x1500), std::vector<uint32_t>{3u});  // with the on-memory track 0
}

TEST_F(Mvag, StreamingTrackKeyedOffWhenItsHalvesHavePlayed) {
  boot(3, 0x2000);
  const auto file = track_file(10000);  // three halves
  add_file("T.VAG", file);
  ASSERT_EQ(set_file(0, "T.VAG"), 1);
  ASSERT_EQ(cmd(0x600), 1);
  for (int i = 0; i < 8 && mvag::s_iMstrmStatus == 3; ++i) wake();
  ASSERT_EQ(mvag::s_iMstrmStatus, 4);
  EXPECT_EQ(mvag::s_trTable[0].status, 3);
  EXPECT_EQ(rec.keys(0x1500), std::vector<uint32_t>{5u});
  // Each cycle refills the half the voice has left.
  int cycles = 0;
  while (mvag::s_trTable[0].status == 3 && cycles < 10) {
    const int before = mvag::s_iBuffTime;
    while (mvag::s_iBuffTime == before) wake();
    ++cycles;
  }
  EXPECT_EQ(mvag::s_trTable[0].status, 7);
  EXPECT_EQ(mvag::s_trTable[0].played, 0);
  EXPECT_EQ(rec.keys(0x1600), std::vector<uint32_t>{1u});
  EXPECT_EQ(mvag::s_iBuffTime, 4);  // keyed off in the cycle whose play time reached 3
  // Halves 0 and 1 at the start, then half 0 once more: the file's last data.
  std::vector<uint32_t> track_loads;
  for (const Trans& t : rec.trans)
    if (t.spu < mvag::s_trTable[1].spu_addr) track_loads.push_back(t.spu - mvag::s_trTable[0].spu_addr);
  EXPECT_EQ(track_loads, (std::vector<uint32_t>{0, 4096, 0}));
  EXPECT_TRUE(same_data(rec.trans.back().data.data(), file.data() + 8192, 1792));
}

TEST_F(Mvag, TrackSetWhileRunningEntersAtHalfZero) {
  boot(3, 0x2000);
  add_file("T.VAG", track_file(40000));
  add_file("U.VAG", track_file(40000));
  ASSERT_EQ(set_file(0, "T.VAG"), 1);
  mvag::s_trTable[0].loop = 1;
  ASSERT_EQ(cmd(0x600), 1);
  for (int i = 0; i < 8 && mvag::s_iMstrmStatus == 3; ++i) wake();
  ASSERT_EQ(mvag::s_iMstrmStatus, 4);
  ASSERT_EQ(set_file(1, "U.VAG"), 1);
  EXPECT_EQ(mvag::s_boMstrmEntryLoad, 1u);
  const uint32_t u = mvag::s_trTable[1].spu_addr;
  int loaded_at = -1, keyed_at = -1;
  for (int i = 0; i < 12 && keyed_at < 0; ++i) {
    const int side = mvag::s_iBusSide;
    const size_t n = rec.trans.size();
    const size_t k = rec.keys(0x1500).size();
    wake();
    for (size_t j = n; j < rec.trans.size(); ++j)
      if (rec.trans[j].spu == u && loaded_at < 0) {
        loaded_at = i;
        EXPECT_EQ(side, 0);
      }
    if (rec.keys(0x1500).size() > k) {
      keyed_at = i;
      EXPECT_EQ(rec.keys(0x1500).back(), 2u);
      EXPECT_EQ(side, 1);  // with the master's next half 0
    }
  }
  EXPECT_GE(loaded_at, 0);
  EXPECT_GT(keyed_at, loaded_at);
  EXPECT_EQ(mvag::s_trTable[1].status, 3);
  EXPECT_EQ(mvag::s_boMstrmEntryLoad, 0u);
}

TEST_F(Mvag, TerminateLeavesEveryTrackStopped) {
  boot(4, 0x2000);
  add_file("A.VAG", track_file(40000));
  add_file("B.VAG", track_file(3000));
  add_file("C.DAT", track_file(40000, false));
  ASSERT_EQ(set_file(0, "A.VAG"), 1);
  ASSERT_EQ(set_file(1, "B.VAG"), 1);
  ASSERT_EQ(set_file(2, "C.DAT", 1, 0x00400000, 0), 1);
  ASSERT_EQ(cmd(0x600), 1);
  for (int i = 0; i < 10 && mvag::s_iMstrmStatus == 3; ++i) wake();
  ASSERT_EQ(mvag::s_iMstrmStatus, 4);
  EXPECT_EQ(mvag::s_trTable[2].status, 5);
  EXPECT_EQ(cmd(0xB00 | 0), 1);  // a pause pending
  EXPECT_EQ(cmd(0x800), 1);
  EXPECT_EQ(mvag::s_iMstrmStatus, 5);
  wake();
  EXPECT_EQ(mvag::s_iMstrmStatus, 2);
  for (int tr = 0; tr < 4; ++tr) EXPECT_EQ(mvag::s_trTable[tr].status, 7) << tr;
  EXPECT_EQ(rec.keys(0x1600).back(), 0xBu);  // voices 0, 1 and the master 3; not the EE track
  EXPECT_EQ(rec.params[0x0000], 0);
  // The end command stops at the next cycle and returns to status 1.
  EXPECT_EQ(cmd(0x300), 1);
  wake();
  EXPECT_EQ(mvag::s_iMstrmStatus, 5);
  wake();
  EXPECT_EQ(mvag::s_iMstrmStatus, 1);
  EXPECT_EQ(rec.devctl, (std::vector<int>{0x4381, 0x4380}));
}

TEST_F(Mvag, FileModeTrackStoppedAndPlayedAgainReopensItsFile) {
  boot(3, 0x2000, 1, false);
  const auto file = track_file(40000);
  add_file("T.VAG", file);
  ASSERT_EQ(set_file(0, "T.VAG"), 1);
  mvag::s_trTable[0].loop = 1;
  ASSERT_EQ(cmd(0x600), 1);
  for (int i = 0; i < 8 && mvag::s_iMstrmStatus == 3; ++i) wake();
  ASSERT_EQ(mvag::s_iMstrmStatus, 4);
  EXPECT_EQ(cmd(0xA00 | 0), 1);
  while (mvag::s_trTable[0].status != 7) wake();
  EXPECT_EQ(rec.closes, std::vector<int>{1});
  EXPECT_EQ(static_cast<int32_t>(mvag::s_trTable[0].file.cd.lsn), -1);
  EXPECT_EQ(cmd(0x900 | 0), 1);
  for (int i = 0; i < 8 && mvag::s_trTable[0].status != 3; ++i) wake();
  EXPECT_EQ(mvag::s_trTable[0].status, 3);
  EXPECT_EQ(static_cast<int32_t>(mvag::s_trTable[0].file.cd.lsn), 1);
  const size_t n = rec.trans.size();
  wake(2);
  ASSERT_GT(rec.trans.size(), n);
  const Trans& t = rec.trans.back();
  EXPECT_FALSE(all_zero(t.data.data(), t.size));
}

}  // namespace
