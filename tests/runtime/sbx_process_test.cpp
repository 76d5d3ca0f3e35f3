// The synthetic program playing sandbox replays end to end: the card check, a poke of the game
// data, a refused poke of a host variable, and the recorded version-3 file.
#include <gtest/gtest.h>

#include <string>

#include "runtime/disc/sha1.h"
#include "runtime/harness/sbx_engine.h"
#include "tests/support/process.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "yrbo_synthetic_path.h"

namespace {

// Holds the inputs of one program run: a synthetic disc and two card folders that differ in
// content. A test calls replay() first, because run() passes the fixed name sbx.txt and would
// otherwise find no such file.
class SbxProcess : public ::testing::Test {
 protected:
  TempDir dir;
  std::string image, card, other;
  std::string card_sha1;

  void SetUp() override {
    image = build_synthetic_disc(dir.path());
    card = dir.mkdir("card");
    dir.write("card/BASLUS-00000/data.bin", std::string(1000, 'c'));
    dir.write("card/icon.sys", "icon");
    other = dir.mkdir("other");
    dir.write("other/icon.sys", "another");
    // A SHA-1 is 20 bytes, so 40 hex digits and the terminating zero.
    char hex[41];
    sbx_card_sha1(card.c_str(), hex);
    card_sha1 = hex;
  }

  std::string replay(const std::string& events) {
    return dir.write("sbx.txt", "#yrbo-replay 3\n"
                                "#yrbo-sbx 1 script=e2e card=c1 card_sha1=" +
                                    card_sha1 +
                                    " ee_cpi=0 iop_cpi0=1 overlays=-\n"
                                    "#sbx-line step poke credits\n"
                                    "0 0000 80 80 80 80\n" +
                                    events);
  }
  // Runs the program and waits for its exit code and stderr. The vblank limit is text because it
  // goes straight into the argument list, and extra follows the fixed arguments.
  ProcResult run(const std::string& card_dir, const std::vector<std::string>& extra, const char* exit_after = "20") {
    std::vector<std::string> args = {"--headless", "--replay", dir.file("sbx.txt"), "--exit-after", exit_after};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_process(YRBO_SYNTHETIC_PROGRAM_PATH, args, {{"YRBO_ISO", image}, {"YRBO_MEMCARD", card_dir}});
  }
};

TEST_F(SbxProcess, PokeOfTheGameDataOnTheReplaysCard) {
  replay("x 10 poke s32 g_gamedata[0].credits 0x1234\n");
  ProcResult r = run(card, {"--record", dir.file("rec.txt")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("sandbox: SANDBOX replay " + dir.file("sbx.txt") + " (script e2e, 1 events, card c1)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("sandbox: card c1 sha1 " + card_sha1 + "\n"), std::string::npos) << r.err;
  // The match stops at "0x" because the address depends on the build.
  EXPECT_NE(r.err.find("sandbox: @10 poke s32 g_gamedata[0].credits = 0x1234 (at 0x"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("video: exit after vblank 20\n"), std::string::npos) << r.err;
  const std::string rec = read_file_bytes(dir.file("rec.txt"));
  // A reverse search limited to position 0 is a prefix test: it gives 0 on a match and npos
  // otherwise.
  EXPECT_EQ(rec.rfind("#yrbo-replay 3\n#yrbo-sim 1 ", 0), 0u) << rec;
  // The script's own hash varies, so the header is checked in two pieces, one before that value
  // and one after it.
  EXPECT_NE(rec.find("\n#yrbo-sbx 1 script=e2e sha1="), std::string::npos) << rec;
  EXPECT_NE(rec.find(" card=c1 card_sha1=" + card_sha1 + " ee_cpi=0 iop_cpi0=1 overlays=-\n#sbx-line step poke credits\n"),
            std::string::npos)
      << rec;
  EXPECT_NE(rec.find("\nx 10 poke s32 g_gamedata[0].credits 0x1234\n"), std::string::npos) << rec;
}

// Refusal leaves the program running: it exits at vblank 20 as usual, but with code 2 and with no
// trace of the poke due at vblank 10.
TEST_F(SbxProcess, AnotherCardRefusesTheReplay) {
  replay("x 10 poke s32 g_gamedata[0].credits 0x1234\n");
  ProcResult r = run(other, {});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("sandbox: replay refused at vblank 1: the run's card (" + other), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("poke s32"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("video: exit after vblank 20\n"), std::string::npos) << r.err;
}

// The limit here is 0, yet the run reaches vblank 5. It ends at vblank 6, one after the failed
// poke, with code 3 where a refusal gives 2.
TEST_F(SbxProcess, PokeOfAHostVariableFails) {
  replay("x 5 poke s32 sp_unlock_parts 0x0\n");
  ProcResult r = run(card, {}, "0");
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.err.find("sandbox: FAIL replay line 5 (x 5 poke s32 sp_unlock_parts 0x0) at vblank 5: sp_unlock_parts = "
                       "0x"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(": 4 bytes not inside one game variable of src/ or lib/\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("video: exit after vblank 6\n"), std::string::npos) << r.err;
}

// The type a4 has indexes 0 to 3, so 9 is rejected while the file is read, before an event can
// run.
TEST_F(SbxProcess, MalformedReplayIsRefusedAtLoad) {
  replay("x 5 poke s32 g_gamedata[9].credits 0x0\n");
  ProcResult r = run(card, {});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("sandbox: replay " + dir.file("sbx.txt") +
                       " line 5 (x 5 poke s32 g_gamedata[9].credits 0x0): index 9 out of range (a4:s:StGameData) in "
                       "\"g_gamedata[9].credits\": refused\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
