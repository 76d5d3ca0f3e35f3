// The built synthetic program running the game's main on the default synthetic disc, headless
// and fast, to its --exit-after vblank.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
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
#include "tests/support/smoke_replay.h"
#include "tests/support/smoke_run.h"
#include "tests/support/synthetic_disc.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/synthetic_stage.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"
#include "yrbo_synthetic_path.h"

namespace {

// The smoke run's marks, pinned from its output: its last vertical blank and the last valid frame
// of its test-run sortie (which MissionEnd ends: the end at frame 120, then the termination).
constexpr int kExitAfter = SMOKE_EXIT_AFTER;
constexpr int kLastFrame = 661;
// The sortie's frame 1 falls on this vertical blank; the road's pad rows walk the mech in the
// sortie (smoke_run_sortie_rows) and its state is dumped at smoke_run_dumps: standing after the
// fall, the end of the first walk, the turn and the second walk, near the top of the jump, and
// later.
constexpr int kSortie = SMOKE_SORTIE_VBLANK;
constexpr int kJumpTop = kSortie + 122;
const std::vector<int> kPlaces = smoke_run_dumps();

// Mech 0's place (its rk0_pos area) at each sortie frame, from the first state line of the frame.
std::map<int, std::string> sortie_places(const std::vector<std::string>& states) {
  const std::regex line("^state vb \\d+ fr (\\d+) ov 1:.* rk0_pos (\\S+) ");
  std::map<int, std::string> out;
  std::smatch m;
  for (const std::string& l : states)
    if (std::regex_search(l, m, line)) out.emplace(std::stoi(m[1]), m[2]);
  return out;
}

// Mech 0's position (x, y, z) in the state dump of one vertical blank; empty when the dump lacks it.
std::vector<float> dumped_place(const std::string& dir, int vblank) {
  const std::string text = read_file_bytes(dir + "/state_" + std::to_string(vblank) + ".txt");
  const std::regex line("^rk0_pos g_rk\\[0\\]\\.pos\\S* = (.*)$"), value("\\(([-+0-9.eE]+|-?inf|-?nan)\\)");
  std::vector<float> out;
  std::istringstream in(text);
  std::smatch m;
  for (std::string l; std::getline(in, l);) {
    if (!std::regex_match(l, m, line)) continue;
    const std::string v = m[1];
    for (std::sregex_iterator it(v.begin(), v.end(), value), end; it != end; ++it) out.push_back(std::stof((*it)[1]));
  }
  if (out.size() > 3) out.resize(3);
  return out;
}

// Mech 0's action in the state dump of one vertical blank; -1 when the dump lacks it.
int dumped_action(const std::string& dir, int vblank) {
  const std::string text = read_file_bytes(dir + "/state_" + std::to_string(vblank) + ".txt");
  const std::regex line("^rk0 g_rk\\[0\\]\\.action = (-?\\d+)$");
  std::istringstream in(text);
  std::smatch m;
  for (std::string l; std::getline(in, l);)
    if (std::regex_match(l, m, line)) return std::stoi(m[1]);
  return -1;
}

// A disc trace with the host's buffer addresses masked.
std::string masked_trace(std::string t) {
  t = std::regex_replace(t, std::regex("buf [0-9a-f]{8}"), "buf ADDR");
  return std::regex_replace(t, std::regex("sceRead (\\d+) [0-9a-f]{8}"), "sceRead $1 ADDR");
}

// The disc trace of one run with the host's buffer addresses masked; `dump` names vertical blanks
// whose state goes in full to files in `dump_dir`.
std::string run_trace(const std::string& image, const std::string& trace, ProcResult* r,
                      const std::string& exit_after = std::to_string(kExitAfter), const std::string& replay = "",
                      const std::string& dump = "", const std::string& dump_dir = "",
                      const std::map<std::string, std::string>& extra_env = {}) {
  std::vector<std::string> args = {"--headless", "--fast", "--exit-after", exit_after};
  if (!replay.empty()) args.insert(args.end(), {"--replay", replay});
  std::map<std::string, std::string> env = {
      {"YRBO_ISO", image},
      {"YRBO_DISC_TRACE", trace},
      {"YRBO_RQ_HASH", "1"},
      {"YRBO_STATE_HASH", "1"},
      {"YRBO_STATE_FIELDS", std::string(yrbo_test_source_dir()) + "/port/statehash/fields.txt"}};
  env.insert(extra_env.begin(), extra_env.end());
  if (!dump.empty()) {
    env["YRBO_STATE_DUMP"] = dump;
    env["YRBO_STATE_DUMP_DIR"] = dump_dir;
  }
  *r = run_process(YRBO_SYNTHETIC_PROGRAM_PATH, args, env);
  return masked_trace(read_file_bytes(trace));
}

TEST(GameMainProcess, DefaultDiscBootsToTheMenuSortieAndEndingInDiscOrder) {
  // The road's run, shared with the other tests that read it.
  const SharedRun a = smoke_road_run("a");
  const ProcResult& r = a.r;
  const std::string trace = masked_trace(read_file_bytes(a.file(SMOKE_RUN_TRACE)));
  const std::string dump_dir = a.file(SMOKE_RUN_DUMP_DIR);
  const std::string image = a.file("disc.iso");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("video: exit after vblank " + std::to_string(kExitAfter)), std::string::npos) << r.err;
  // The road's screens are all real ones, and the ending comes from the sandbox's request.
  EXPECT_EQ(r.err.find("pending: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("sandbox: @" + std::to_string(SMOKE_ENDING_POKE_VBLANK) + " poke u8 MyI.endingRequest = 0x1"),
            std::string::npos) << r.err;
  // The card screens find their data file (the card models and the save icons) on the disc.
  EXPECT_EQ(r.err.find("menu: file 4014 is missing"), std::string::npos) << r.err;

  // Where each numbered file of the road lies, to name the reads of the trace; a read of a
  // numbered file must cover its sectors from the start with their bytes' CRC.
  struct Spot {
    std::string name;
    uint32_t sectors = 0;
    std::string bytes;  // empty: not checked
  };
  std::map<uint32_t, Spot> by_lsn;
  {
    LogCapture quiet;
    ASSERT_EQ(disc_open(image.c_str()), 0);
    for (const auto& [n, bytes] : synthetic_game_numbered()) {
      NumberedSpot s;
      ASSERT_TRUE(synthetic_numbered_spot(synthetic_game_numbered(), n, &s));
      std::string padded = bytes;
      padded.resize(size_t(s.sectors) * 2048, '\0');
      by_lsn[s.lsn] = {std::to_string(n), s.sectors, padded};
    }
    uint32_t lsn = 0;
    ASSERT_TRUE(disc_find("\\IOP\\IRX.BIN;1", &lsn, nullptr));
    by_lsn[lsn] = {"pack", 0, ""};
    disc_close();
  }
  std::vector<std::string> events;
  std::istringstream in(trace);
  std::string line;
  const std::regex read("^(\\d+) EE sceCdRead lsn (\\d+) n (\\d+) buf ADDR -> 1 crc ([0-9a-f]{8})"),
      open("^(\\d+) EE sceOpen cdrom0:\\\\(\\w+)\\.BIN"), table("sceCdSearchFile \\\\(RK|DISC)\\.BIN");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, table)) {
      events.push_back(m[1].str() + ".BIN");
    } else if (std::regex_search(line, m, read) && by_lsn.count(uint32_t(std::stoul(m[2])))) {
      const Spot& s = by_lsn[uint32_t(std::stoul(m[2]))];
      events.push_back(s.name);
      if (s.bytes.empty()) continue;
      const uint32_t n = uint32_t(std::stoul(m[3]));
      EXPECT_LE(n, s.sectors) << line;
      const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.bytes.data()), std::min(n, s.sectors) * 2048));
      EXPECT_EQ(std::stoul(m[4].str(), nullptr, 16), crc) << line;
    } else if (std::regex_search(line, m, open)) {
      events.push_back(m[2].str() + "@" + m[1].str());
    }
  }
  // The pack at the IOP start, the two tables and the disc information at the end of the boot,
  // the install information behind two black frames, the system data files and the sound-effect
  // number table, the now-loading and area-map packs, the emblem palette (file 22), the mission
  // table, the stage table, the assembly coefficients and the overweight table; then every menu:
  // its overlay, the menu sound bank and the BGM staged by the reset, the menu data in the
  // order of the read loop and the key guide read by the boot. Between the menus: the opening's timeline (file 50, 300 ms and the
  // black mask) with the menu sound bank; at the top menu the menu mech's connection file (the
  // fallback 8033) and its part models (42100 + 300 x kind + id - 1, one per kind), and the
  // connection again as the mech settles; the garage's test-run sortie (its common sound bank and
  // stage 176's header, destroyable-object, character, main and event files (variants 1) and the
  // environment ball, the effect textures, definitions and distortion patterns (17, 1, 4, 12),
  // the part files of player 1's mech handed over by the menus (the FCS,
  // generator and radiator blocks, the core, head, arms and legs, the motion file, then the
  // booster, the weapons, the extension and the inside part) behind one now-loading frame, the
  // status display's HUD textures of type 0 (71, 73, the common set 80 and the win/lose picture
  // 81) and its cockpit file 75, the frame loop's passes until the termination ends the test run (MissionEnd at frame 120, then 480
  // frames and the fade), the end's fade); back in the garage the menu data and the mech again;
  // the arena top (its mech already set up) reads nothing; in the garage again the mech's
  // connection twice as it settles; and, once the sandbox asked for the ending and the garage's
  // second test run left the top menu, the ending's timelines 52 and 51, each with the menu sound
  // bank.
  const std::vector<std::string> menu = {"2501", "2600", "4100", "4005", "4010", "4009", "4101", "3010", "3026",
                                         "4103", "4016", "4015"};
  const std::vector<std::string> mech = {"8033",  "42100", "42400", "42700", "43000", "43300", "43600", "43900",
                                         "44200", "44500", "44800", "45100", "45400", "45700", "8033",  "8033"};
  std::vector<std::string> want = {"pack", "RK.BIN", "DISC.BIN", "100000", "60", "26", "5", "4", "15", "17",
                                   "1", "13", "2502", "30", "31", "2700", "2702", "21", "22", "57", "800", "91", "95", "OLMENU@31"};
  auto add = [&want](const std::vector<std::string>& more) { want.insert(want.end(), more.begin(), more.end()); };
  // The first menu reads its data four times: at the logo, the title and the new game the
  // manager restarts the menu, and the name entry's wait restarts it to ask for the opening. The
  // title reads its logos' and its picture's texture bundles.
  for (int run = 0; run < 4; ++run) {
    add(menu);
    if (run == 1) add({"3003", "4105"});
  }
  add({"50", "2501", "OLMENU@" + std::to_string(SMOKE_TEST_RUN_VBLANK - 230)});
  add(menu);
  add(mech);
  add({"OLSORTIE@" + std::to_string(SMOKE_TEST_RUN_VBLANK + 76), "2500", "27601", "27617", "27633", "27600", "27649", "6", "17", "1", "4", "12", "61601",
       "61901", "62201", "60101", "60401", "60701", "61001", "60002", "61301", "63101", "63401", "63701", "63701", "62801",
       "62501", "71", "73", "80", "81", "75", "1999", "1998",
       "OLMENU@" + std::to_string(kSortie + 771)});
  add(menu);
  add(mech);
  // The System page's save: the card screen's data file, then the top menu's mech read again
  // (the page let it go), whose connection the garage reads as it settles.
  add({"4014"});
  add(mech);
  add({"52", "2501", "51", "2501", "OLMENU@" + std::to_string(SMOKE_ENDING_VBLANK + 51)});
  add(menu);
  // The save screen the manager opens after the ending reads the card screen's data file.
  add({"4014"});
  EXPECT_EQ(events, want) << trace;

  // The frames of the sequences hold the font packets: the same records in every run.
  const std::regex frame("rq frame (\\d+): (\\d+) records hash ([0-9a-f]{16})");
  // Every frame's hash, and those that hold more than the display record.
  auto frame_hashes = [&frame](const std::string& err, bool drawnOnly) {
    std::map<int, std::string> out;
    for (std::sregex_iterator it(err.begin(), err.end(), frame), end; it != end; ++it)
      if (!drawnOnly || std::stoi((*it)[2]) > 1) out[std::stoi((*it)[1])] = (*it)[3];
    return out;
  };
  const std::map<int, std::string> hashes = frame_hashes(r.err, true);
  EXPECT_EQ(frame_hashes(r.err, false).size(), size_t(kExitAfter));
  // Beyond the display record, every flip draws: it puts the next side's drawing environment
  // with its clear, and in the sortie the default copy of the picture. So the frames of the
  // boot's and the sequences' loops draw, the menu's data reading (one flip per vertical blank),
  // the menu frames (one every second vertical blank), the now-loading indicator's and every
  // frame of the sortie; the waits in between do not: the boot's reads of the message window's
  // conversion table and font, the set-up of the opening, the menu set-up
  // before the sortie, the sortie end's 60-vblank fade and 30 waits with the road back (removing
  // a sequence's menu sounds waits 6 vblanks and the stage's sounds 14), and the ending's last
  // frames.
  constexpr int L = SMOKE_NAME_LEN;
  auto drawn = [&](int from, int to) {
    int n = 0;
    for (const auto& [vblank, hash] : hashes) n += vblank >= from && vblank < to;
    return n;
  };
  // The spans as the road would have them with no name typed: from the name entry's end (vblank
  // 698) on, each lies L later, and the name entry's own span draws a menu frame every second
  // vertical blank of the typing.
  const struct {
    int from, to, frames;
  } spans[] = {{0, 2, 0},         {2, 31, 29},       {31, 63, 0},       {63, 78, 8},       {78, 118, 0},
               {118, 351, 118},   {351, 361, 0},     {361, 698, 183},   {698, 708, 0},     {708, 743, 32},
               {743, 753, 0},     {753, 776, 23},    {776, 782, 0},     {782, 1077, 163},  {1077, 1087, 0},
               {1087, 1787, 700}, {1787, 1895, 0},   {1895, 3325, 731}, {3325, 3335, 0},   {3335, 3352, 17},
               {3352, 3358, 0},   {3358, 3380, 22},  {3380, 3386, 0},   {3386, 3449, 46},  {3449, 3450, 0}};
  auto later = [](int vblank) { return vblank >= 698 ? vblank + L : vblank; };
  for (const auto& sp : spans)
    EXPECT_EQ(drawn(later(sp.from), later(sp.to)), sp.frames + (sp.from == 361 ? L / 2 : 0))
        << sp.from << "-" << sp.to << r.err;

  // The game's state, one line per vblank: FRAME counts the sortie's valid frames.
  auto state_lines = [](const std::string& err) {
    std::vector<std::string> out;
    std::istringstream lines(err);
    for (std::string l; std::getline(lines, l);)
      if (!l.compare(0, 9, "state vb ")) out.push_back(l);
    return out;
  };
  const std::vector<std::string> states = state_lines(r.err);
  ASSERT_EQ(states.size(), size_t(kExitAfter)) << r.err;
  EXPECT_EQ(states[0].rfind("state vb 1 fr 0 ", 0), 0u) << states[0];
  EXPECT_EQ(states.back().rfind("state vb " + std::to_string(kExitAfter) + " fr " + std::to_string(kLastFrame) + " ", 0),
            0u) << states.back();
  // In the sortie the stage area holds the default stage: three map pieces and one object.
  EXPECT_NE(states[kSortie + 30].find(" map 3:"), std::string::npos) << states[kSortie + 30];
  EXPECT_NE(states[kSortie + 30].find(" obj 1:"), std::string::npos) << states[kSortie + 30];
  EXPECT_NE(states[kSortie + 30].find(" chr - "), std::string::npos) << states[kSortie + 30];
  EXPECT_NE(states[kSortie + 30].find(" stage_world "), std::string::npos) << states[kSortie + 30];
  // The cameras are hashed from the sortie on.
  EXPECT_NE(states[kSortie + 30].find(" cam0 "), std::string::npos) << states[kSortie + 30];
  EXPECT_NE(states[kSortie + 30].find(" cam5 "), std::string::npos) << states[kSortie + 30];
  // The event manager's slots and job records and the script slots are live in the sortie.
  EXPECT_NE(states[kSortie + 30].find(" evmng_slots 64:"), std::string::npos) << states[kSortie + 30];
  EXPECT_NE(states[kSortie + 30].find(" evmng_jobs 64:"), std::string::npos) << states[kSortie + 30];
  EXPECT_NE(states[kSortie + 30].find(" scripts15 "), std::string::npos) << states[kSortie + 30];
  // Mech 0, alive, falls onto the floor in its first frames; the pad rows then walk it, turn it and
  // walk it again over the floor and jump it, and it comes down to stand there at the end.
  std::map<int, std::string> place = sortie_places(states);
  ASSERT_TRUE(place.count(1) && place.count(kLastFrame)) << r.err;
  EXPECT_NE(place[1], place[10]);  // falling onto the floor
  EXPECT_NE(place[10], place[60]);  // walking
  EXPECT_EQ(place[kLastFrame - 1], place[kLastFrame]);  // standing at the end
  std::map<int, std::vector<float>> at;
  for (int vb : kPlaces) {
    at[vb] = dumped_place(dump_dir, vb);
    ASSERT_EQ(at[vb].size(), 3u) << vb;
  }
  const float floor = at[kPlaces[0]][1];  // standing (y points down)
  auto moved = [&at](int a, int b) {
    return std::hypot(at[b][0] - at[a][0], at[b][2] - at[a][2]);
  };
  EXPECT_GT(moved(kPlaces[0], kPlaces[1]), 1.0f);  // the first walk
  EXPECT_GT(moved(kPlaces[2], kPlaces[3]), 1.0f);  // the second walk, after the turn
  for (size_t i = 1; i < kPlaces.size(); ++i) {
    if (kPlaces[i] != kJumpTop) {
      EXPECT_EQ(at[kPlaces[i]][1], floor) << kPlaces[i];
    }
  }
  // The jump: flying well above the floor near its top (the assembled mech's weight holds it
  // lower than an empty one's), then landed and standing (action 0).
  EXPECT_LT(at[kJumpTop][1], floor - 5.0f);
  EXPECT_EQ(dumped_action(dump_dir, kJumpTop), 8);
  for (int vb : {kSortie + 171, kSortie + 531}) EXPECT_EQ(dumped_action(dump_dir, vb), 0) << vb;

  // Every sortie frame kicks the display list of the stage built in the frame before; the render
  // queue follows it to its end and no model was left out of it.
  EXPECT_EQ(r.err.find("rq: dma1 bad"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("mkdl: "), std::string::npos) << r.err;
  // The menu boot's resident models and the background's three are set from the model table.
  EXPECT_EQ(r.err.find("mmd: "), std::string::npos) << r.err;
  // The catalogue loads whole; the new game's default parts are all of it, less the weapon back
  // in the left back slot.
  EXPECT_EQ(r.err.find("mpart: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("game: all parts unlocked after default parts (player 1 garage parts 30 -> 29)"),
            std::string::npos) << r.err;
  EXPECT_TRUE(std::any_of(states.begin(), states.begin() + 99,
                          [](const std::string& l) { return l.find(" menu_models 5:") != std::string::npos; }));

  // A second run of the same road reads the disc alike, draws the same records and keeps the
  // same states.
  const SharedRun b = smoke_road_run("b");
  const ProcResult& again = b.r;
  EXPECT_EQ(masked_trace(read_file_bytes(b.file(SMOKE_RUN_TRACE))), trace);
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(frame_hashes(again.err, false), frame_hashes(r.err, false));
  EXPECT_EQ(state_lines(again.err), states);

}

// A stage with more mission mechs than the computer slots fails the garage test run's mech set-up
// (-3): the run goes back to the menu overlay before the next menu step, which resumes at the
// title, and two runs keep the same state.
TEST(GameMainProcess, FailedMechSetupReturnsToTheMenuOverlay) {
  TempDir dir;
  const std::string kExit = std::to_string(SMOKE_SORTIE_VBLANK + 137);
  SyntheticDiscOptions o;
  o.numbered = synthetic_game_numbered();
  stgfix::Stage st = stgfix::default_stage();
  for (uint8_t n = 0; n < 4; ++n) {
    st.mission.push_back(std::vector<uint8_t>(64, 0));
    st.mission.back()[2] = n;
  }
  for (auto& [number, bytes] : stgfix::files(st, SYNTH_TEST_RUN_STAGE, 1, 1, 1)) o.numbered[number] = bytes;
  // Regions large enough for the matrices of the player's mech and three more.
  SynthStageHeader h;
  h.regionWord = 64;
  constexpr int kStageFile = 10001 + 100 * SYNTH_TEST_RUN_STAGE;
  o.numbered[kStageFile] = synthetic_stage_file(h);
  const std::string image = build_synthetic_disc(dir.path(), o);
  std::map<uint32_t, std::string> by_lsn;
  {
    LogCapture quiet;
    ASSERT_EQ(disc_open(image.c_str()), 0);
    for (int n : {kStageFile, SYNTH_ENDING_FILE}) {
      NumberedSpot s;
      ASSERT_TRUE(synthetic_numbered_spot(o.numbered, n, &s));
      by_lsn[s.lsn] = std::to_string(n);
    }
    disc_close();
  }
  const SmokeReplay smoke = smoke_replay(dir);
  ProcResult r;
  const std::string trace = run_trace(image, dir.file("a.txt"), &r, kExit, smoke.path, "", "", smoke.env());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("npctab: computer mech 3 in computer slot 2 is out of range"), std::string::npos) << r.err;

  // The overlays opened and the stage and ending reads, with their vblanks.
  std::vector<std::string> events;
  std::vector<int> at;
  std::istringstream in(trace);
  const std::regex read("^(\\d+) EE sceCdRead lsn (\\d+) "), open("^(\\d+) EE sceOpen cdrom0:\\\\(OL\\w+)\\.BIN");
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, m, read) && by_lsn.count(uint32_t(std::stoul(m[2])))) {
      events.push_back(by_lsn[uint32_t(std::stoul(m[2]))]);
      at.push_back(std::stoi(m[1]));
    } else if (std::regex_search(line, m, open)) {
      events.push_back(m[2].str());
      at.push_back(std::stoi(m[1]));
    }
  }
  // The opening's two menu loads, the sortie, its stage file, then the menu overlay again.
  const std::vector<std::string> want = {"OLMENU", "OLMENU", "OLSORTIE", std::to_string(kStageFile), "OLMENU"};
  ASSERT_EQ(events, want) << trace;
  const int sortie_vb = at[2], menu_vb = at[4];

  // The state lines show the sortie overlay (1) from the sortie's start up to the failed start's
  // end, and the menu overlay (2) from there on.
  auto state_lines = [](const std::string& err) {
    std::vector<std::string> out;
    std::istringstream lines(err);
    for (std::string l; std::getline(lines, l);)
      if (!l.compare(0, 9, "state vb ")) out.push_back(l);
    return out;
  };
  const std::vector<std::string> states = state_lines(r.err);
  ASSERT_EQ(states.size(), size_t(std::stoi(kExit))) << r.err;
  const std::regex ov("^state vb (\\d+) fr \\S+ ov (\\d+):");
  for (const std::string& l : states) {
    ASSERT_TRUE(std::regex_search(l, m, ov)) << l;
    const int vb = std::stoi(m[1]), overlay = std::stoi(m[2]);
    if (vb > sortie_vb && vb < menu_vb) {
      EXPECT_EQ(overlay, 1) << l;
    } else if (vb > menu_vb) {
      EXPECT_EQ(overlay, 2) << l;
    }
  }

  ProcResult again;
  EXPECT_EQ(run_trace(image, dir.file("b.txt"), &again, kExit, smoke.path, "", "", smoke.env()), trace);
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(state_lines(again.err), states);
}

}  // namespace
