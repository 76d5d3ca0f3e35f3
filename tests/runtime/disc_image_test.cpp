#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/boot/disc_id.h"
#include "runtime/disc/disc.h"
#include "runtime/log/log.h"
#include "tests/support/iso_writer.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"

namespace {

std::vector<std::string> g_log;
void capture_log(const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  g_log.push_back(line);
}

class DiscTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    plat_set_log(capture_log);
  }
  void TearDown() override {
    disc_close();
    disc_set_walk_limits_for_test(0, 0, 0);
    plat_set_log(nullptr);
  }
  bool logged(const std::string& part) const {
    for (const auto& l : g_log)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  TempDir tmp;
};

struct Found {
  bool ok;
  uint32_t lsn, size;
};
Found find(const char* path) {
  Found f{false, 0xAAAA, 0xBBBB};
  f.ok = disc_find(path, &f.lsn, &f.size) == 1;
  return f;
}

std::string read_sectors(uint32_t lsn, uint32_t count, int* rc) {
  std::string buf(size_t(count) * DISC_SECTOR, '\x55');
  *rc = disc_read(lsn, count, buf.data());
  return buf;
}

std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  return s;
}

// ---- folder source ----

TEST_F(DiscTest, FolderNumbersDirectoriesThenFilesDepthFirst) {
  const std::string irx = pattern(5000, 1);
  tmp.write("f/SYSTEM.CNF", std::string(100, 'c'));
  tmp.write("f/iop/irx.bin", irx);
  ASSERT_EQ(disc_open(tmp.file("f").c_str()), 0);
  EXPECT_EQ(disc_kind(), 2);
  EXPECT_TRUE(logged("disc: folder " + tmp.file("f") + ": 2 dirs, 2 files, 28 sectors"));

  struct Case {
    const char* path;
    bool ok;
    uint32_t lsn, size;
  } cases[] = {
      {"\\IOP\\IRX.BIN;1", true, 24, 5000},
      {"iop/irx.bin", true, 24, 5000},
      {"\\IOP", true, 23, 2048},
      {"\\SYSTEM.CNF", true, 27, 100},
      {"system.cnf", true, 27, 100},
      {"\\SYSTEM.CNF;1", true, 27, 100},
      {"/SYSTEM.CNF", true, 27, 100},
      {"\\\\IOP//\\IRX.BIN", true, 24, 5000},
      {"\\SYSTEM.CNF;2", false, 0, 0},
      {"\\SYSTEM.CNF\\X", false, 0, 0},
      {"\\IOP\\IRX.BIN\\A", false, 0, 0},
      {"\\NOPE", false, 0, 0},
      {"", true, 22, 2048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Found f = find(c.path);
    EXPECT_EQ(f.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(f.lsn, c.lsn);
      EXPECT_EQ(f.size, c.size);
    } else {
      EXPECT_EQ(f.lsn, 0xAAAAu);  // outputs untouched
    }
  }

  int rc;
  const std::string zero(DISC_SECTOR, '\0');
  for (uint32_t lsn : {0u, 22u, 23u}) {
    EXPECT_EQ(read_sectors(lsn, 1, &rc), zero);
    EXPECT_EQ(rc, 0);
  }
  read_sectors(28, 1, &rc);
  EXPECT_EQ(rc, -1);
  read_sectors(27, 2, &rc);  // runs past the end
  EXPECT_EQ(rc, -1);
  std::string tail = read_sectors(26, 1, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(tail, irx.substr(4096) + std::string(1144, '\0'));
  // Whole file across sectors, then a sector of another file (the cached host file changes).
  std::string all = read_sectors(24, 4, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(all.substr(0, 5000), irx);
  EXPECT_EQ(all.substr(3 * DISC_SECTOR, 100), std::string(100, 'c'));

  uint32_t size = 0;
  uint8_t* buf = disc_load_file("\\IOP\\IRX.BIN;1", &size);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(size, 5000u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5000), irx);
  std::free(buf);
  EXPECT_EQ(disc_load_file("\\MISSING", &size), nullptr);

  disc_close();
  EXPECT_EQ(disc_kind(), 0);
  EXPECT_FALSE(find("\\SYSTEM.CNF").ok);
  read_sectors(22, 1, &rc);
  EXPECT_EQ(rc, -1);
}

TEST_F(DiscTest, FolderEmptyFileAndVersionedSubfolder) {
  tmp.write("f/A.BIN", "");
  // A folder whose name looks like a file name must keep its own LSN, not a file's.
  tmp.write("f/sub;1/b.txt", "hello");
  tmp.write("f/Z.BIN", "z");
  ASSERT_EQ(disc_open(tmp.file("f").c_str()), 0);
  // dirs 22 (root), 23 (SUB;1); files A.BIN 24 (empty, one slot), B.TXT 25, Z.BIN 26.
  EXPECT_TRUE(logged(": 2 dirs, 3 files, 27 sectors"));
  Found a = find("A.BIN");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.lsn, 24u);
  EXPECT_EQ(a.size, 0u);
  int rc;
  EXPECT_EQ(read_sectors(24, 1, &rc), std::string(DISC_SECTOR, '\0'));
  EXPECT_EQ(rc, 0);
  uint32_t size = 7;
  uint8_t* buf = disc_load_file("A.BIN", &size);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(size, 0u);
  std::free(buf);

  Found sub = find("\\SUB;1");
  ASSERT_TRUE(sub.ok);
  EXPECT_EQ(sub.lsn, 23u);
  EXPECT_EQ(sub.size, 2048u);
  Found b = find("\\SUB;1\\B.TXT");
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.lsn, 25u);
  EXPECT_EQ(find("Z.BIN").lsn, 26u);
  EXPECT_EQ(disc_read(0, 0, nullptr), 0);
}

TEST_F(DiscTest, FolderSkipsFilesOf4GBOrMore) {
  const std::string big = tmp.write("f/BIG.BIN", "");
  std::filesystem::resize_file(big, 0x100000000ull);  // sparse
  tmp.write("f/SMALL.BIN", "x");
  ASSERT_EQ(disc_open(tmp.file("f").c_str()), 0);
  EXPECT_FALSE(find("BIG.BIN").ok);
  EXPECT_TRUE(logged("disc: " + big + " skipped: 4 GB or more"));
  Found s = find("SMALL.BIN");
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.lsn, 23u);
}

TEST_F(DiscTest, OpenFailures) {
  EXPECT_EQ(disc_open(nullptr), -1);
  EXPECT_EQ(disc_kind(), 0);
  EXPECT_EQ(disc_open(tmp.file("none.iso").c_str()), -1);
  EXPECT_EQ(disc_kind(), 0);
  // Too short for a volume descriptor: open, but nothing can be found.
  ASSERT_EQ(disc_open(tmp.write("short.iso", std::string(0x8000, 'x')).c_str()), 0);
  EXPECT_EQ(disc_kind(), 1);
  EXPECT_FALSE(find("").ok);
  EXPECT_EQ(disc_load_file("\\SYSTEM.CNF", nullptr), nullptr);
}

// ---- ISO image ----

TEST_F(DiscTest, IsoSectorsBeyond4GBAreReadAt64BitOffsets) {
  IsoWriter iso;
  iso.add_file("SYSTEM.CNF;1", "x");
  const std::string path = tmp.file("big.iso");
  ASSERT_TRUE(iso.write(path));
  // Sparse: sectors from LSN 0x200000 (4 GB) on, each holding its own pattern.
  constexpr uint32_t kFar = 0x200000 + 5;
  constexpr uint32_t kCount = 10;
  const std::string far = pattern(size_t(kCount) * DISC_SECTOR, 9);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(kFar) * DISC_SECTOR);
    f.write(far.data(), std::streamsize(far.size()));
    ASSERT_TRUE(f.good());
  }
  ASSERT_EQ(disc_open(path.c_str()), 0);
  ASSERT_TRUE(find("SYSTEM.CNF").ok);
  int rc = -9;
  // One sector (through the read-ahead), then a long read straight into the buffer.
  EXPECT_EQ(read_sectors(kFar + 1, 1, &rc), far.substr(DISC_SECTOR, DISC_SECTOR));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(read_sectors(kFar, kCount, &rc), far);
  EXPECT_EQ(rc, 0);
  // The 4 GB sector below the offset's 32-bit wrap reads as zeros, not as sector 5 of the image.
  EXPECT_EQ(read_sectors(0x200000, 1, &rc), std::string(DISC_SECTOR, '\0'));
  EXPECT_EQ(rc, 0);
  read_sectors(kFar + kCount - 1, 2, &rc);  // runs past the image's end
  EXPECT_EQ(rc, -1);
}

TEST_F(DiscTest, IsoLookupsComeFromTheCacheReadAtOpen) {
  IsoWriter w;
  const std::string data = pattern(70000, 3);
  w.add_file("SYSTEM.CNF;1", "BOOT2 = x\n");
  w.add_file("DATA/SUB/BIG.BIN;1", data);
  w.add_file("DATA/ONE.TXT;1", "1");
  w.add_dir("EMPTY", true);
  const std::string long_dir(63, 'L');
  w.add_file(long_dir + "/TAIL.BIN;1", "t");
  // A file whose bytes look like a directory holding EVIL;1.
  std::string fake(2048, '\0');
  auto put = [&](uint32_t pos, const std::string& name) {
    uint8_t* r = reinterpret_cast<uint8_t*>(&fake[pos]);
    r[0] = static_cast<uint8_t>(34 + name.size());
    r[2] = 16;  // extent LSN 16, length 2048
    r[11] = 8;
    r[25] = 2;
    r[32] = static_cast<uint8_t>(name.size());
    std::memcpy(r + 33, name.data(), name.size());
    return pos + r[0];
  };
  put(put(put(0, std::string(1, '\0')), std::string(1, '\1')), "EVIL;1");
  w.add_file("FAKE.DIR;1", fake);
  const std::string img_path = tmp.file("a.iso");
  ASSERT_TRUE(w.write(img_path));
  ASSERT_EQ(disc_open(img_path.c_str()), 0);
  EXPECT_EQ(disc_kind(), 1);

  // Wipe the directories (they precede all file data) on the host: lookups must not need them.
  const Found big_before = find("\\DATA\\SUB\\BIG.BIN;1");
  ASSERT_TRUE(big_before.ok);
  uint32_t first_file = big_before.lsn;
  for (const char* p : {"\\SYSTEM.CNF", "\\DATA\\ONE.TXT", "\\FAKE.DIR"})
    first_file = std::min(first_file, find(p).lsn);
  {
    std::fstream f(img_path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(18 * DISC_SECTOR);
    const std::string zeros(size_t(first_file - 18) * DISC_SECTOR, '\0');
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }

  const std::string long_path = std::string("\\") + long_dir + "TAIL.BIN";
  struct Case {
    const char* path;
    bool ok;
    uint32_t size;
  } cases[] = {
      {"\\DATA\\SUB\\BIG.BIN;1", true, 70000},
      {"data/sub/big.bin", true, 70000},
      {"\\DATA\\ONE.TXT", true, 1},
      {"\\SYSTEM.CNF;1", true, 10},
      {"\\SYSTEM.CNF;2", false, 0},
      {"\\DATA\\SUB\\BIG.BIN;1\\X", false, 0},
      {"\\FAKE.DIR\\EVIL", false, 0},  // a file is never read as a directory
      {"\\EMPTY", true, 0},
      {"\\EMPTY\\X", false, 0},
      // 63 characters, then the rest is the next component.
      {long_path.c_str(), true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Found f = find(c.path);
    EXPECT_EQ(f.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(f.size, c.size);
    }
  }
  EXPECT_EQ(find("\\DATA\\SUB\\BIG.BIN").lsn, big_before.lsn);

  uint32_t size = 0;
  uint8_t* buf = disc_load_file("\\DATA\\SUB\\BIG.BIN", &size);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(size, 70000u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), data);
  std::free(buf);
  int rc;
  const uint32_t end = static_cast<uint32_t>(std::filesystem::file_size(img_path) / DISC_SECTOR);
  read_sectors(end - 1, 1, &rc);
  EXPECT_EQ(rc, 0);
  read_sectors(end - 1, 2, &rc);  // runs past the image's end

  EXPECT_EQ(rc, -1);
}

TEST_F(DiscTest, IsoDeepAndCappedDirectoriesAreReadOnDemand) {
  IsoWriter w;
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += "D" + std::to_string(i) + "/";
  w.add_file(deep + "DEEP.BIN;1", "deep");
  for (int i = 0; i < 6; ++i)
    w.add_file("W" + std::to_string(i) + "/F.BIN;1", std::string(i + 1, 'f'));
  const std::string img = tmp.file("b.iso");
  ASSERT_TRUE(w.write(img));

  ASSERT_EQ(disc_open(img.c_str()), 0);
  EXPECT_FALSE(logged("image refused"));
  std::string disc_path = "\\" + deep + "DEEP.BIN";
  Found f = find(disc_path.c_str());
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.size, 4u);

  // The limits hold for directories read on demand too: past them the disc is refused whole.
  disc_set_walk_limits_for_test(24, 1000, 1000);
  ASSERT_EQ(disc_open(img.c_str()), 0);
  EXPECT_FALSE(logged("image refused"));
  EXPECT_TRUE(find("\\W0\\F.BIN").ok);  // walked at open
  EXPECT_FALSE(find(disc_path.c_str()).ok);  // needs four more directories, the limit allows one
  EXPECT_TRUE(logged("disc: image refused: its directories go beyond the limit of 24 directories"));
  EXPECT_FALSE(find("\\W0\\F.BIN").ok);
}

// Whatever the image holds, opening and identifying it stays bounded and ends with its code.
TEST_F(DiscTest, ImagesOfAnyContentStayBounded) {
  auto check = [](const std::string& image) {
    char message[600];
    uint8_t* boot = nullptr;
    uint32_t size = 0;
    const int rc = disc_boot_open(&disc_id_yrbo, image.c_str(), &boot, &size, message, sizeof message);
    std::free(boot);
    return rc;
  };
  // An image whose root directory claims nearly 4 GB of directory sectors.
  IsoWriter w;
  w.add_file("SYSTEM.CNF;1", "BOOT2 = cdrom0:\\PQRT_604.18;1\n");
  std::string huge_root = w.image();
  for (int i = 0; i < 4; ++i) huge_root[16 * DISC_SECTOR + 166 + i] = '\xF0';
  // A folder disc with a pipe, and with two links back to the folder itself.
  SyntheticDiscOptions folder;
  folder.folder = true;
  const std::string disc = build_synthetic_disc(tmp.mkdir("f"), folder);
  ASSERT_EQ(mkfifo((disc + "/PIPE").c_str(), 0600), 0);
  std::filesystem::create_directory_symlink(".", disc + "/LOOP1");
  std::filesystem::create_directory_symlink("..", disc + "/IOP/LOOP2");
  struct Case {
    std::string name, image;
    int code;
    std::string log;
  } cases[] = {
      {"root beyond the sector limit", tmp.write("huge.iso", huge_root), 2,
       "disc: image refused: its directories go beyond the limit of 65536 directory sectors"},
      {"not an image", tmp.write("notes.txt", "just text\n"), 2, ""},
      {"a device", "/dev/urandom", 2, ""},
      {"a folder with a pipe and links back to itself", disc, 0,
       "disc: folder " + disc + ": 3 dirs, 26 files, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_log.clear();
    EXPECT_EQ(check(c.image), c.code);
    if (!c.log.empty()) {
      EXPECT_TRUE(logged(c.log)) << (g_log.empty() ? "" : g_log.back());
    }
    if (c.code == 0) {
      EXPECT_FALSE(find("\\PIPE").ok);
      EXPECT_FALSE(find("\\LOOP1").ok);
      EXPECT_FALSE(find("\\IOP\\LOOP2").ok);
    }
    disc_close();
  }

  // A folder scan stops at the limits as well, and the disc is refused.
  disc_set_walk_limits_for_test(2, 1000, 1000);
  g_log.clear();
  EXPECT_EQ(check(disc), 2);
  EXPECT_TRUE(logged("disc: image refused: its directories go beyond the limit of 2 directories"));
}

}  // namespace
