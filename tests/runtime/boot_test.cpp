// Options, root folder rule, crash report and the program run as a process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/boot/boot.h"
#include "runtime/boot/exit_codes.h"
#include "runtime/plat/crash.h"
#include "runtime/plat/fs.h"
#include "runtime/video/video.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {
struct Parsed {
  SpOptions opt;
  VideoConfig vc;
  std::string err;
};

Parsed parse(std::vector<std::string> args) {
  video_config_reset();
  args.insert(args.begin(), "yrbo");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  Parsed p{};
  testing::internal::CaptureStderr();
  sp_parse_options(static_cast<int>(argv.size()), argv.data(), &p.opt);
  p.err = testing::internal::GetCapturedStderr();
  p.vc = *video_config();
  return p;
}
}  // namespace

TEST(BootOptions, NoArgumentsGiveTheDefaults) {
  Parsed p = parse({});
  EXPECT_EQ(p.opt.headless, 0);
  EXPECT_EQ(p.opt.mute, 0);
  EXPECT_STREQ(p.opt.replay, "");
  EXPECT_EQ(p.vc.fast, 0);
  EXPECT_EQ(p.vc.exit_after, 0u);
  EXPECT_EQ(p.vc.shot_count, 0);
  EXPECT_EQ(p.err, "");
}

TEST(BootOptions, EdgeCases) {
  std::vector<std::string> shots;
  for (int i = 1; i <= 17; ++i) {
    shots.push_back("--shot");
    shots.push_back(std::to_string(i * 10));
  }
  Parsed s = parse(shots);
  ASSERT_EQ(s.vc.shot_count, 16);
  EXPECT_EQ(s.vc.shots[15], 160u);
  EXPECT_EQ(s.err, "");  // the 17th is consumed and dropped silently

  Parsed r = parse({"--headless", "--replay"});
  EXPECT_EQ(r.opt.headless, 1);
  EXPECT_STREQ(r.opt.replay, "");
  EXPECT_EQ(r.err, "yrbo: option --replay ignored\n");

  Parsed f = parse({"--foo", "5", "--mute"});
  EXPECT_EQ(f.err, "yrbo: option --foo ignored\nyrbo: option 5 ignored\n");
  EXPECT_EQ(f.opt.mute, 1);

  Parsed e = parse({"--exit-after", "0x10", "--exit-after", "010", "--fast"});
  EXPECT_EQ(e.vc.exit_after, 8u);  // the last wins; octal with a leading 0
  EXPECT_EQ(parse({"--exit-after", "0x10"}).vc.exit_after, 16u);
  EXPECT_EQ(parse({"--exit-after", "zz"}).vc.exit_after, 0u);
  EXPECT_EQ(e.vc.fast, 1);

  Parsed set = parse({"--set", "video.scale=2", "--set", "foo=1"});
  EXPECT_EQ(set.vc.scale, 2);
  EXPECT_EQ(set.err,
            "yrbo: --set foo=1 ignored (video.scale / video.aspect / video.window / audio.enable / "
            "audio.volume / input.* only)\n");

  Parsed paths = parse({"--replay", "a.txt", "--record", "b.txt", "--replay", "c.txt"});
  EXPECT_STREQ(paths.opt.replay, "c.txt");
  EXPECT_STREQ(paths.opt.record, "b.txt");
}

TEST(BootOptions, ValuesThatWouldBeCutOrWrappedAreIgnored) {
  // A path that the buffer would cut names another file: refused, an earlier one stays.
  const std::string fits(599, 'x'), too_long(600, 'x');
  Parsed p = parse({"--record", fits, "--replay", "a.txt", "--record", too_long, "--replay", too_long});
  EXPECT_EQ(std::string(p.opt.record), fits);
  EXPECT_STREQ(p.opt.replay, "a.txt");
  EXPECT_EQ(p.err,
            "yrbo: option --record ignored: its value is longer than 599 characters\n"
            "yrbo: option --replay ignored: its value is longer than 599 characters\n");

  // Numbers of 2^32 or more (or negative ones) would wrap: ignored, the value is still consumed.
  Parsed n = parse({"--exit-after", "7", "--exit-after", "4294967297", "--shot", "0x100000000",
                    "--shot", "-1", "--shot", "4294967295"});
  EXPECT_EQ(n.vc.exit_after, 7u);
  ASSERT_EQ(n.vc.shot_count, 1);
  EXPECT_EQ(n.vc.shots[0], 4294967295u);
  EXPECT_EQ(n.err,
            "yrbo: option --exit-after ignored\nyrbo: option --shot ignored\n"
            "yrbo: option --shot ignored\n");
}

TEST(BootRoot, ThreeLevelsAboveTheProgram) {
  struct Case {
    const char* program;
    const char* root;
  } cases[] = {
      {"/games/R/port/build/yrbo", "/games/R"},
      {"/port/build/yrbo", ""},
      {"yrbo", "yrbo"},  // no separator: every cut leaves the text unchanged
      {nullptr, "."},
  };
  for (const auto& c : cases) {
    char out[SP_PATH_MAX];
    sp_root_from_program(c.program, out, sizeof out);
    EXPECT_STREQ(out, c.root) << (c.program ? c.program : "(none)");
  }
  std::string too_long = "/" + std::string(700, 'a') + "/port/build/yrbo";
  char out[SP_PATH_MAX];
  sp_root_from_program(too_long.c_str(), out, sizeof out);
  EXPECT_STREQ(out, ".");
}

namespace {
__attribute__((noinline)) void fault_here() {
  volatile uintptr_t bad = 16;  // unmapped, and not null (the sanitizer would catch null first)
  *reinterpret_cast<volatile int*>(bad) = 1;
}
}  // namespace

TEST(BootCrashDeathTest, ReportsFaultAndProgramWords) {
  EXPECT_DEATH(
      {
        plat_crash_install(sp_crash);
        fault_here();
      },
      "yrbo: crash c0000005 at 0x[0-9a-f]+ \\(yrbo.exe\\+0x[0-9a-f]+\\) vblank 0\n"
      "(yrbo:   stack \\+(0|0x[0-9a-f]+): yrbo.exe\\+0x[0-9a-f]+\n)+");
}

TEST(BootProcess, BannerIgnoredOptionAndBootCode) {
  TempDir t;
  ProcResult r = run_process(yrbo_program_path(), {"--headless", "--bogus"},
                             {{"YRBO_ISO", t.file("missing.iso")}});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Varkesh: Tolmirra - source port (Stage 0)\n");
  EXPECT_NE(r.err.find("yrbo: option --bogus ignored\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.code, YRBO_EXIT_NO_DISC) << r.err;
  EXPECT_EQ(r.err.find("no window"), std::string::npos);  // boot failures open nothing
}

namespace {
// Runs the boot step with the program at `program`; returns what it printed.
std::string boot_with_program(const std::string& program, int* rc) {
  plat_set_program_path_for_test(program.c_str());
  testing::internal::CaptureStderr();
  *rc = sp_boot();
  std::string err = testing::internal::GetCapturedStderr();
  plat_set_program_path_for_test(nullptr);
  return err;
}
}  // namespace

TEST(BootIni, BesideTheProgramElsePortBuildUnderTheRoot) {
  unsetenv("YRBO_ISO");
  TempDir t;
  // An ini beside the program wins; its relative disc.path hangs under the program's folder.
  t.write("A/tools/bin/yrbo", "");
  t.write("A/tools/bin/yrbo.ini", "[disc]\npath = beside.iso\n");
  t.write("A/port/build/yrbo.ini", "disc.path = root.iso\n");
  int rc = 0;
  std::string err = boot_with_program(t.file("A/tools/bin/yrbo"), &rc);
  EXPECT_EQ(rc, YRBO_EXIT_NO_DISC);
  EXPECT_NE(err.find("disc image: " + t.file("A/tools/bin/beside.iso")), std::string::npos) << err;
  EXPECT_EQ(std::string(sp_root_dir), t.file("A"));  // three levels above A/tools/bin/yrbo

  // No ini beside the program: port/build under the root (three levels up from X/Y/Z/yrbo is X).
  t.write("X/Y/Z/yrbo", "");
  t.write("X/port/build/yrbo.ini", "disc.path = fromroot.iso\n");
  err = boot_with_program(t.file("X/Y/Z/yrbo"), &rc);
  EXPECT_NE(err.find("disc image: " + t.file("X/port/build/fromroot.iso")), std::string::npos) << err;

  // No ini at all: the default image in the game folder, else the first other .iso there.
  t.write("R/port/build/yrbo", "");
  t.mkdir("R/game/Varkesh - Tolmirra (USA).iso");  // a folder of that name does not count
  t.write("R/game/b.iso", "");
  t.write("R/game/a.iso", "");
  err = boot_with_program(t.file("R/port/build/yrbo"), &rc);
  EXPECT_NE(err.find("disc image: " + t.file("R/game/a.iso")), std::string::npos) << err;
}
