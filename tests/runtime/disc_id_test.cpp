/*
 * Checks the steps that decide whether a disc may boot: SHA-1, the ini lookup, the choice of image
 * path and the identity check that uses a disc's files. The identity tests build a synthetic disc
 * in a temp folder, spoil it through an option or by changing its files, and pass it to
 * disc_boot_open through open(). A result of 0 hands over the boot file and leaves the disc open;
 * 2, 3 and 4 are refusals whose message ends with the image path. The open disc and YRBO_ISO are
 * shared by the whole process, so the fixtures close the one and restore the other after each
 * test.
 */
#include "runtime/boot/disc_id.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "runtime/disc/disc.h"
#include "runtime/disc/sha1.h"
#include "runtime/log/log.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"

namespace {

// Hashes data in pieces of chunk bytes, the last one shorter if need be, so that callers can show
// that the split does not change the digest. Empty data makes no update call at all. chunk must
// not be 0, or the loop would not advance.
std::string sha1_of(const std::string& data, size_t chunk) {
  Sha1 c;
  sha1_init(&c);
  for (size_t i = 0; i < data.size(); i += chunk)
    sha1_update(&c, data.data() + i, std::min(chunk, data.size() - i));
  uint8_t d[20];
  sha1_final(&c, d);
  // 20 digest bytes give 40 hex digits, plus the closing NUL.
  char hex[41];
  sha1_hex(d, hex);
  return hex;
}

TEST(Sha1, KnownDigests) {
  struct Case {
    std::string in;
    const char* hex;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // Chunks of 7 do not divide the 64-byte SHA-1 block, so pieces straddle block borders; 64 fits
  // it exactly, and 1 << 20 takes even the million bytes in one call. The 56-byte text is an edge
  // case of its own: with the padding byte and the 8-byte length it needs 65 bytes and so spills
  // into a second block.
  for (const auto& c : cases)
    for (size_t chunk : {size_t(1), size_t(7), size_t(64), size_t(1) << 20}) {
      // Leaves out a million one-byte updates; the short inputs cover that chunk size.
      if (chunk == 1 && c.in.size() > 1000) continue;
      EXPECT_EQ(sha1_of(c.in, chunk), c.hex) << c.in.size() << " bytes in chunks of " << chunk;
    }
}

// ---- ini file ----

TEST(IniFile, Lookups) {
  // Each case pairs a small ini text with a dotted key. The cases fix that section and key names
  // ignore case, that blanks around them and around the value are dropped, that a later match
  // replaces an earlier one, and that quotes, ';' and '#' inside a value are kept as text.
  TempDir tmp;
  struct Case {
    const char* text;
    const char* key;
    const char* want;  // nullptr: absent
  } cases[] = {
      {"disc.path = D:\\images\\game.iso\n", "disc.path", "D:\\images\\game.iso"},
      {"[disc]\npath=game.iso\n", "disc.path", "game.iso"},
      {"[ Disc ]  trailing\n  PATH  =  a b  \n", "DISC.path", "a b"},
      {"disc.path = first\n[disc]\npath = second\n", "disc.path", "second"},
      {"[video]\ndisc.path = dotted keys ignore the section\n", "disc.path",
       "dotted keys ignore the section"},
      {"[disc]\npath = \"q\" ; not a comment # either\n", "disc.path",
       "\"q\" ; not a comment # either"},
      {"; disc.path = commented\n# disc.path = commented\n", "disc.path", nullptr},
      {"= empty key\ndisc.path\n", "disc.path", nullptr},
      {"[disc\npath = x\n", "disc.path", nullptr},  // no ']': the section stays empty
      {"[disc]\n[other]\npath = x\n", "disc.path", nullptr},
      {"disc.path =\n", "disc.path", ""},
      {"disc.path = a\r\n", "disc.path", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = tmp.write("yrbo.ini", c.text);
    // Filled beforehand, so that a lookup that returns the buffer without writing to it fails the
    // comparison, even where the expected value is empty.
    char out[64] = "untouched";
    const char* r = ini_file_get(path.c_str(), c.key, out, sizeof out);
    // An absent key gives a null pointer, while "disc.path =" gives the buffer holding an empty
    // string. Callers can tell the two apart.
    if (!c.want) {
      EXPECT_EQ(r, nullptr);
    } else {
      // The result must be the caller's own buffer, not storage inside the reader.
      ASSERT_EQ(r, out);
      EXPECT_STREQ(out, c.want);
    }
  }
  char out[8];
  // A file that cannot be found looks the same to the caller as a key that is absent.
  EXPECT_EQ(ini_file_get(tmp.file("missing.ini").c_str(), "disc.path", out, sizeof out), nullptr);
  // Cut to the caller's buffer.
  const std::string path = tmp.write("yrbo.ini", "disc.path = 0123456789\n");
  // The buffer has 8 bytes, so 7 of the 10 digits fit before the NUL.
  EXPECT_STREQ(ini_file_get(path.c_str(), "disc.path", out, sizeof out), "0123456");
}

TEST(IniFile, LongLinesAreReadInPieces) {
  TempDir tmp;
  // 1,023 characters make one line; what follows on the same text line is read as another.
  const std::string line = std::string("x = ") + std::string(1019, 'y') + "disc.path = tail\n";
  // "x = " and 1,019 times 'y' make the 1,023 characters, so the cut falls exactly before
  // "disc.path", which then parses as a key at the start of a line.
  const std::string path = tmp.write("yrbo.ini", line);
  char out[2048];
  ASSERT_NE(ini_file_get(path.c_str(), "disc.path", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "tail");
  ASSERT_NE(ini_file_get(path.c_str(), "x", out, sizeof out), nullptr);
  // The first piece keeps its full value: nothing of the text after the cut is added to it.
  EXPECT_EQ(std::strlen(out), 1019u);
}

// ---- image path ----

class ImagePath : public ::testing::Test {
 protected:
  // Removes YRBO_ISO, which would otherwise win over the paths under test on a machine that has it
  // set. had_ keeps a variable set to an empty string apart from one that was not set.
  void SetUp() override {
    const char* e = std::getenv("YRBO_ISO");
    had_ = e != nullptr;
    if (e) saved_ = e;
    unsetenv("YRBO_ISO");
  }
  void TearDown() override {
    // Puts back exactly what SetUp found, so that later tests in the same process see the
    // environment unchanged.
    if (had_)
      setenv("YRBO_ISO", saved_.c_str(), 1);
    else
      unsetenv("YRBO_ISO");
  }
  // Resolves value with "/F" as the ini folder and "/R" as the root, so the start of the result
  // shows which base was used. It also checks that the caller's buffer is what comes back.
  std::string path(const char* value, const char* ini_folder = "/F") {
    char out[256];
    EXPECT_EQ(disc_boot_path(&disc_id_yrbo, value, ini_folder, "/R", out, sizeof out), out);
    return out;
  }
  bool had_ = false;
  std::string saved_;
};

TEST_F(ImagePath, Rules) {
  const std::string def = std::string("/R/") + disc_id_yrbo.default_image;
  // With neither a value nor the variable, the default image is taken from the root, not from the
  // ini folder.
  EXPECT_EQ(path(nullptr), def);
  EXPECT_EQ(path(""), def);
  EXPECT_EQ(path("/abs/game.iso"), "/abs/game.iso");
  EXPECT_EQ(path("\\abs\\game.iso"), "/abs/game.iso");
  // A drive prefix counts as a full path even without a separator after it, so no folder is put in
  // front.
  EXPECT_EQ(path("C:game.iso"), "C:game.iso");
  EXPECT_EQ(path("images\\game.iso"), "/F/images/game.iso");
  // Without an ini folder a relative path stays relative; no '/' is added, which would turn it
  // into an absolute one.
  EXPECT_EQ(path("images/game.iso", ""), "images/game.iso");
  EXPECT_EQ(path("images/game.iso", nullptr), "images/game.iso");
  // A variable that is set but empty must not hide the ini value.
  setenv("YRBO_ISO", "", 1);
  EXPECT_EQ(path("images/game.iso"), "/F/images/game.iso");
  // A variable with text wins over a value and over the default alike.
  setenv("YRBO_ISO", "/env/disc.iso", 1);
  EXPECT_EQ(path("images/game.iso"), "/env/disc.iso");
  EXPECT_EQ(path(nullptr), "/env/disc.iso");
}

// ---- identity check ----

class Identity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // An empty log callback keeps the refusals' log lines out of the test output for the whole
    // suite. The suite's end takes it away again.
    plat_set_log([](const char*, va_list) {});
  }
  static void TearDownTestSuite() { plat_set_log(nullptr); }
  // A disc that passes stays open, so it is closed here before the next test opens its own.
  void TearDown() override { disc_close(); }

  struct Result {
    int rc;
    std::string message;
    std::string boot;
  };
  // Runs the full check on image and copies what it hands over into a Result, so that callers need
  // not free anything. It does not close a disc that passed; tests that go on to another one do
  // that themselves or leave it to TearDown.
  Result open(const std::string& image, const DiscId* id = &disc_id_yrbo) {
    // Starts as a pointer that is neither null nor usable. The null check after a refusal
    // therefore proves that disc_boot_open cleared it, not that it was left alone.
    uint8_t* boot = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 0;
    // A pass must overwrite this with an empty message, which the passing test checks.
    char message[600] = "untouched";
    Result r;
    r.rc = disc_boot_open(id, image.c_str(), &boot, &size, message, sizeof message);
    r.message = message;
    if (r.rc == 0 && boot) r.boot.assign(reinterpret_cast<char*>(boot), size);
    if (r.rc != 0) {
      EXPECT_EQ(boot, nullptr);
    }
    // On a pass the buffer belongs to the caller and is released with free. After a refusal
    // nothing is freed, because a pointer left at its start value would crash here and hide the
    // failed check above.
    std::free(r.rc == 0 ? boot : nullptr);
    return r;
  }
  TempDir tmp;
};

TEST_F(Identity, EveryResultWithItsMessage) {
  const std::string rel = synthetic_release_text;
  // The codes sort the refusals: 2 when the disc, SYSTEM.CNF or the boot file cannot be read, 3
  // when the boot line names another release, 4 when the name is right but a file is missing or
  // differs.
  struct Case {
    DiscFault fault;
    int rc;
    std::string message;
  } cases[] = {
      {DiscFault::no_system_cnf, 2,
       "The disc image has no readable SYSTEM.CNF: set your disc image with YRBO_ISO, disc.path in yrbo.ini or the game/ folder."},
      {DiscFault::no_boot2_line, 2,
       "The disc image has no readable SYSTEM.CNF: set your disc image with YRBO_ISO, disc.path in yrbo.ini or the game/ folder."},
      {DiscFault::lower_case_boot2, 2,
       "The disc image has no readable SYSTEM.CNF: set your disc image with YRBO_ISO, disc.path in yrbo.ini or the game/ folder."},
      {DiscFault::other_release, 3, "This disc is XXXX_999.99; only " + rel + " is supported."},
      {DiscFault::no_boot_file, 2,
       "The disc image's boot file \\PQRT_604.18;1 cannot be read: set your disc image with YRBO_ISO, disc.path in yrbo.ini or the game/ folder."},
      {DiscFault::unreadable_boot_file, 2,
       "The disc image's boot file \\PQRT_604.18;1 cannot be read: set your disc image with YRBO_ISO, disc.path in yrbo.ini or the game/ folder."},
      {DiscFault::missing_overlay, 4,
       "Modified or unknown version of the game (\\OLSORTIE.BIN;1 is missing)."},
      {DiscFault::missing_required, 4,
       "The disc image is incomplete (\\ADS\\ADS0008.ADX;1 is missing): set a full image of " +
           rel + " with YRBO_ISO, disc.path in yrbo.ini or the game/ folder."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    SyntheticDiscOptions o;
    o.fault = c.fault;
    const std::string image = build_synthetic_disc(dir.path(), o);
    Result r = open(image);
    EXPECT_EQ(r.rc, c.rc);
    // The image path is added to every refusal in the same way, so the table holds just the part
    // before it.
    EXPECT_EQ(r.message, c.message + "\n  disc image: " + image);
    EXPECT_EQ(disc_kind(), 0);  // closed again
  }

  // Digest mismatches name the computed digest.
  for (DiscFault f : {DiscFault::changed_boot_file, DiscFault::changed_overlay}) {
    TempDir dir;
    SyntheticDiscOptions o;
    o.fault = f;
    // Builds the same file set that goes onto the disc below, changed file included, so the
    // expected digest comes from the very bytes the check will read.
    auto files = synthetic_disc_files(o);
    const bool boot = f == DiscFault::changed_boot_file;
    // Refers into files, which must stay alive and unchanged until the digest is done.
    const std::string& changed = files[boot ? "PQRT_604.18;1" : "OLMENU.BIN;1"];
    Sha1 c;
    uint8_t d[20];
    char hex[41];
    sha1_init(&c);
    sha1_update(&c, changed.data(), changed.size());
    sha1_final(&c, d);
    sha1_hex(d, hex);
    const std::string image = build_synthetic_disc(dir.path(), o);
    Result r = open(image);
    EXPECT_EQ(r.rc, 4);
    // Both messages carry the digest, but only the boot file's goes on to name the supported
    // release.
    EXPECT_EQ(r.message, boot ? "Modified or unknown version of the game (\\PQRT_604.18;1 sha1 " +
                                    std::string(hex) + "); only " + rel +
                                    " is supported.\n  disc image: " + image
                              : "Modified or unknown version of the game (\\OLMENU.BIN;1 sha1 " +
                                    std::string(hex) + ").\n  disc image: " + image);
  }

  Result none = open(tmp.file("nothing.iso"));
  EXPECT_EQ(none.rc, 2);
  EXPECT_EQ(none.message,
            "No disc image is set or it cannot be opened: set your disc image with YRBO_ISO, disc.path in yrbo.ini or the game/ folder.\n"
            "  disc image: " +
                tmp.file("nothing.iso"));
}

TEST_F(Identity, PassesOnImageAndFolderAndHandsOverTheBootFile) {
  for (bool folder : {false, true}) {
    TempDir dir;
    SyntheticDiscOptions o;
    o.folder = folder;
    Result r = open(build_synthetic_disc(dir.path(), o));
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.message, "");
    // Compares length and bytes, so a short or padded boot file fails too.
    EXPECT_EQ(r.boot, synthetic_boot_file());
    EXPECT_EQ(disc_kind(), folder ? 2 : 1);  // stays open
    // Closes the disc while its temp folder still exists; dir is removed at the end of each pass
    // of the loop.
    disc_close();
  }
  // The check alone, with nowhere to put the boot file.
  TempDir dir;
  // disc_id_check works on the disc that is already open, so it is opened by hand here. Null
  // outputs and a message size of 0 must be accepted.
  disc_open(build_synthetic_disc(dir.path()).c_str());
  EXPECT_EQ(disc_id_check(&disc_id_yrbo, nullptr, nullptr, nullptr, 0), 0);
  // Boot bytes other than the release's are refused.
  const std::string other = "another boot file";
  // The options hold a pointer to the replacement bytes, so other has to outlive the build. The
  // boot line still names the right release, which is why the result is 4 and not 3.
  SyntheticDiscOptions o;
  o.boot = &other;
  TempDir dir2;
  EXPECT_EQ(open(build_synthetic_disc(dir2.path(), o)).rc, 4);
}

TEST_F(Identity, BootLineForms) {
  using namespace std::string_literals;
  // The text is a std::string, and the rows with a NUL use the s suffix, because a plain literal
  // would end at the first NUL. The rows fix that blanks and tabs around the parts are skipped,
  // that device and file name ignore case, that the first BOOT2 line counts, that a longer key
  // such as BOOT2X does not, and that the version after ';' must match: ";2" is another release.
  struct Case {
    std::string cnf;
    int rc;
  } cases[] = {
      {"BOOT2 = cdrom0:\\PQRT_604.18;1\r\nVER = 1.00\r\n", 0},
      // A NUL byte before the boot line hides nothing: lines run over the whole file.
      {"VER = 1.00\0\r\nBOOT2 = cdrom0:\\PQRT_604.18;1\r\n"s, 0},
      {"\0\nBOOT2 = cdrom0:\\XXXX_999.99;1\n"s, 3},
      {"\r\n\r\n \t BOOT2\t=\tCDROM0:\\pqrt_604.18;1  \t", 0},
      {"BOOT2=cdrom0:\\PQRT_604.18;1", 0},
      {"BOOT2X = cdrom0:\\XXXX_999.99;1\nBOOT2 = cdrom0:\\PQRT_604.18;1\n", 0},
      {"BOOT2 = cdrom0:\\PQRT_604.18;1\nBOOT2 = cdrom0:\\XXXX_999.99;1\n", 0},
      {"BOOT2 = cdrom0:\\PQRT_604.18;2\n", 3},
      {"BOOT2\n", 2},
      {"BOOT2 cdrom0:\\PQRT_604.18;1\n", 2},
      {"", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cnf);
    TempDir dir;
    SyntheticDiscOptions o;
    // Replaces the generated SYSTEM.CNF under the same name; the rest of the disc stays valid, so
    // the result depends on this text alone.
    o.extra["SYSTEM.CNF;1"] = c.cnf;
    EXPECT_EQ(open(build_synthetic_disc(dir.path(), o)).rc, c.rc);
    // The rows that give 0 leave the disc open; it is closed before the next row builds another.
    disc_close();
  }
  // Another release's name is cut at ';' and to 63 characters.
  TempDir dir;
  SyntheticDiscOptions o;
  o.extra["SYSTEM.CNF;1"] = "BOOT2 = cdrom0:\\DIR\\" + std::string(70, 'N') + ";1\n";
  // "This disc is " has 13 characters, then come 63 of the 70 'N' and the message's own ';', 77 in
  // all. The folder "DIR\" is not part of the name shown.
  EXPECT_EQ(open(build_synthetic_disc(dir.path(), o)).message.substr(0, 13 + 63 + 1),
            "This disc is " + std::string(63, 'N') + ";");
}

// A disc folder whose file is there by name but is no file the game can read: the check names the
// file and what is wrong with it (the host's error when the host cannot look at it), and an empty
// or unreadable required file leaves the disc incomplete (4) as a missing one does.
TEST_F(Identity, FilesThatAreThereButUnusableAreNamedWithTheirFault) {
  namespace fs = std::filesystem;
  const std::string rel = synthetic_release_text;
  const std::string where = " with YRBO_ISO, disc.path in yrbo.ini or the game/ folder.";
  // Builds the text for a required file that cannot be used; rel and where are captured by
  // reference and must outlive the table.
  auto incomplete = [&](const std::string& path, const std::string& fault) {
    return "The disc image is incomplete (" + path + " " + fault + "): set a full image of " + rel + where;
  };
  // Each case builds a sound disc folder, then lets make spoil one host file in it. Host names
  // lack the ";1" that the messages show. The 5 GiB file is 5,368,709,120 bytes, more than the
  // 4,294,967,295 that 32 bits can hold.
  struct Case {
    std::string name;
    std::string host;  // inside the disc folder
    std::function<void(const std::string&)> make;
    int rc;
    std::string message;
  } cases[] = {
      {"an empty required file", "RK.BIN", [](const std::string& p) { fs::resize_file(p, 0); }, 4,
       incomplete("\\RK.BIN;1", "is empty")},
      {"a required file of 5 GiB", "RK.BIN", [](const std::string& p) { fs::resize_file(p, 5ull << 30); }, 4,
       incomplete("\\RK.BIN;1", "is 4 GB or more")},
      {"a pipe for a required file", "RK.BIN",
       [](const std::string& p) {
         // mkfifo fails on a path that exists, so the real file goes first. Opening a pipe for
         // reading normally waits for a writer, so a check that simply opened the file could hang
         // here.
         fs::remove(p);
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
       },
       4, incomplete("\\RK.BIN;1", "is not a regular file")},
      {"a device for a required file", "ADS/ADS0003.ADX",
       [](const std::string& p) {
         fs::remove(p);
         // The link leads to a device, so the fault must come from what the link points to, not
         // from the link itself.
         fs::create_symlink("/dev/null", p);
       },
       4, incomplete("\\ADS\\ADS0003.ADX;1", "is not a regular file")},
      {"a loop of links for a required file", "RK.BIN",
       [](const std::string& p) {
         fs::remove(p);
         // The link points to itself, so the host cannot resolve it and its own error text ends up
         // in the message.
         fs::create_symlink(p, p);
       },
       4, incomplete("\\RK.BIN;1", "cannot be opened: Too many levels of symbolic links")},
      {"a folder for a required file", "BMSS.DAT",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       4, incomplete("\\BMSS.DAT;1", "is not a regular file")},
      {"a pipe for an overlay", "OLSORTIE.BIN",
       [](const std::string& p) {
         // An overlay with a fault is reported as a modified game, not as an incomplete image,
         // though the code is 4 for both.
         fs::remove(p);
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
       },
       4, "Modified or unknown version of the game (\\OLSORTIE.BIN;1 is not a regular file)."},
      {"a pipe for the boot file", "PQRT_604.18",
       [](const std::string& p) {
         // An unusable boot file gives 2, not 4: without its bytes the release cannot be judged.
         fs::remove(p);
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
       },
       2, "The disc image's boot file \\PQRT_604.18;1 cannot be read (it is not a regular file): set your disc "
          "image" + where},
      {"a folder for SYSTEM.CNF", "SYSTEM.CNF",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       2, "The disc image has no readable SYSTEM.CNF (\\SYSTEM.CNF;1 is not a regular file): set your disc image" +
              where},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SyntheticDiscOptions o;
    o.folder = true;
    const std::string disc = build_synthetic_disc(dir.path(), o);
    const std::string host = disc + "/" + c.host;
    // Catches a wrong host name in the table. Removing a missing file is no error, so such a case
    // would otherwise spoil nothing and fail for an unclear reason.
    ASSERT_TRUE(fs::exists(host));
    c.make(host);
    const Result r = open(disc);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.message, c.message + "\n  disc image: " + disc);
  }
}

// An image refused for its directories says so, not that SYSTEM.CNF is missing.
TEST_F(Identity, RefusedImageSaysWhy) {
  TempDir dir;
  // Binary mode keeps the image's bytes as they are; the copy is then changed in memory and
  // written out as a new image.
  std::ifstream in(build_synthetic_disc(dir.path()), std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration.
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The root directory's length (volume descriptor, sector 16) claims nearly 4 GB.
  for (int i = 0; i < 4; ++i) image[16 * 2048 + 166 + i] = '\xF0';
  // The four bytes just set lie at 32,768 + 166 = 32,934 and read 0xF0F0F0F0 in either byte order.
  // That is 4,042,322,160 bytes or about 1.97 million sectors, far above the limit of 65,536.
  const std::string path = dir.write("huge.iso", image);
  const Result r = open(path);
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.message,
            "The disc image cannot be read (its directories go beyond the limit of 65536 directory sectors): set "
            "your disc image with YRBO_ISO, disc.path in yrbo.ini or the game/ folder.\n  disc image: " + path);
}

TEST_F(Identity, PlaceholderDigestsSayTheBuildCannotKnowTheRelease) {
  // Works on a copy, so the shared disc_id_yrbo stays as it is for the other tests.
  DiscId id = disc_id_yrbo;
  id.release = "the USA release (PQRT-60418)";
  // Dashes are not hex digits, so no computed digest can equal this text and even a sound disc
  // ends with 4. The message must then name the lack of digests as the cause.
  id.boot_digest = "----------------------------------------";
  const Result r = open(build_synthetic_disc(tmp.path()), &id);
  EXPECT_EQ(r.rc, 4);
  EXPECT_NE(
      r.message.find(
          "only the USA release (PQRT-60418) is supported. This build carries no SHA-1 digests"),
      std::string::npos)
      << r.message;
}

}  // namespace
