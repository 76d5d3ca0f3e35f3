// The built synthetic program running the game's main on the default synthetic disc, headless
// and fast, to its --exit-after vblank.
#include <gtest/gtest.h>

#include <map>
// GCC 12 warns falsely inside <regex> at -O1.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <sstream>
#include <string>
#include <vector>

#include "runtime/disc/disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/tempdir.h"
#include "yrbo_synthetic_path.h"

namespace {

// The disc trace of one run with the host's buffer addresses masked.
std::string run_trace(const std::string& image, const std::string& trace, ProcResult* r) {
  *r = run_process(YRBO_SYNTHETIC_PROGRAM_PATH, {"--headless", "--fast", "--exit-after", "310"},
                   {{"YRBO_ISO", image}, {"YRBO_DISC_TRACE", trace}, {"YRBO_RQ_HASH", "1"}});
  std::string t = read_file_bytes(trace);
  t = std::regex_replace(t, std::regex("buf [0-9a-f]{8}"), "buf ADDR");
  return std::regex_replace(t, std::regex("sceRead (\\d+) [0-9a-f]{8}"), "sceRead $1 ADDR");
}

TEST(GameMainProcess, DefaultDiscBootsToTheMenuSortieAndEndingInDiscOrder) {
  TempDir dir;
  const std::string image = build_synthetic_disc(dir.path());
  ProcResult r;
  const std::string trace = run_trace(image, dir.file("a.txt"), &r);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("video: exit after vblank 310"), std::string::npos) << r.err;

  // Where each numbered file of the road lies, to name the reads of the trace.
  std::map<uint32_t, std::string> by_lsn;
  {
    LogCapture quiet;
    ASSERT_EQ(disc_open(image.c_str()), 0);
    for (const auto& [n, bytes] : synthetic_game_numbered()) {
      NumberedSpot s;
      ASSERT_TRUE(synthetic_numbered_spot(synthetic_game_numbered(), n, &s));
      by_lsn[s.lsn] = std::to_string(n);
    }
    uint32_t lsn = 0;
    ASSERT_TRUE(disc_find("\\IOP\\IRX.BIN;1", &lsn, nullptr));
    by_lsn[lsn] = "pack";
    disc_close();
  }
  std::vector<std::string> events;
  std::istringstream in(trace);
  std::string line;
  const std::regex read("^(\\d+) EE sceCdRead lsn (\\d+) "), open("^(\\d+) EE sceOpen cdrom0:\\\\(\\w+)\\.BIN"),
      table("sceCdSearchFile \\\\(RK|DISC)\\.BIN");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, table)) events.push_back(m[1].str() + ".BIN");
    else if (std::regex_search(line, m, read) && by_lsn.count(uint32_t(std::stoul(m[2]))))
      events.push_back(by_lsn[uint32_t(std::stoul(m[2]))]);
    else if (std::regex_search(line, m, open)) events.push_back(m[2].str() + "@" + m[1].str());
  }
  // The pack at the IOP start, the two tables and the disc information at the end of the boot,
  // the install information behind two black frames, the system data files and now-loading
  // packs, the mission table, the menu set-up's overlay, the opening's timeline (file 50, 300 ms
  // and the black mask) and its overlay, the test-run sortie (its sound-effect table and stage
  // file, the stand-in frame loop's 60 vblanks, the end's fade) and its way back, and the
  // ending's timelines 52 and 51 and its overlay.
  const std::vector<std::string> want = {
      "pack", "RK.BIN", "DISC.BIN", "100000", "60", "26", "5", "4", "15", "17", "1", "30", "31", "57",
      "OLMENU@32", "50", "OLMENU@54", "OLSORTIE@54", "2500", "10001", "OLMENU@224", "52", "51", "OLMENU@262"};
  EXPECT_EQ(events, want) << trace;

  // The frames of the sequences hold the font packets: the same records in every run.
  const std::regex frame("rq frame (\\d+): (\\d+) records hash ([0-9a-f]{16})");
  std::map<int, std::string> hashes;
  for (std::sregex_iterator it(r.err.begin(), r.err.end(), frame), end; it != end; ++it)
    if (std::stoi((*it)[2]) > 1) hashes[std::stoi((*it)[1])] = (*it)[3];
  // Beyond the display record, only the sequences draw: the opening and the ending.
  auto drawn = [&](int from, int to) {
    int n = 0;
    for (const auto& [vblank, hash] : hashes) n += vblank >= from && vblank < to;
    return n;
  };
  EXPECT_GT(drawn(32, 54), 5) << r.err;
  EXPECT_EQ(drawn(54, 224), 0) << r.err;
  EXPECT_GT(drawn(224, 262), 10) << r.err;
  EXPECT_EQ(drawn(0, 32) + drawn(262, 311), 0) << r.err;

  ProcResult again;
  EXPECT_EQ(run_trace(image, dir.file("b.txt"), &again), trace);
  EXPECT_EQ(again.code, 0);
  std::map<int, std::string> again_hashes;
  for (std::sregex_iterator it(again.err.begin(), again.err.end(), frame), end; it != end; ++it)
    if (std::stoi((*it)[2]) > 1) again_hashes[std::stoi((*it)[1])] = (*it)[3];
  EXPECT_EQ(again_hashes, hashes);
}

}  // namespace
