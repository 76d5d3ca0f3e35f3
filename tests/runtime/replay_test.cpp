// Replay files: reading versions 2 and 3, playback cursors, the settings header, recording, and a
// record -> replay round trip through the vertical-blank step.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/boot/hooks.h"
#include "runtime/input/replay.h"
#include "runtime/kernel/vsync.h"
#include "runtime/log/log.h"
#include "runtime/video/video.h"
#include "tests/support/vsync_offline.h"
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"

namespace {
// Same field order and widths as a row in a replay file, so expected strings can be compared with
// file text by eye.
std::string hex(const PadFrame& p) {
  char s[32];
  std::snprintf(s, sizeof s, "%04x %02x %02x %02x %02x", p.buttons, p.lx, p.ly, p.rx, p.ry);
  return s;
}

// "vb: pad1 | pad2 connected" for one playback step.
std::string step(uint32_t vb) {
  PadFrame pads[2];
  // -1 is neither plugged in nor unplugged, so a replay_frame that left the flag unwritten would
  // show up in the string.
  int connected = -1;
  replay_frame(vb, pads, &connected);
  return hex(pads[0]) + " | " + hex(pads[1]) + " " + std::to_string(connected);
}

// Playback, the recorder and sp_unlock_parts are global state. Starting a replay can change
// sp_unlock_parts, so it is put back to 1 on both sides of each test.
class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    replay_reset_for_test();
    sp_unlock_parts = 1;
  }
  void TearDown() override {
    // Closing here covers a test that stopped at a failed ASSERT with its recorder open. It also
    // runs before dir_ is destroyed.
    replay_record_close();
    replay_reset_for_test();
    sp_unlock_parts = 1;
  }
  TempDir dir_;
};

// Both pads neutral and pad 2 unplugged, in the format step returns.
constexpr const char* REST = "0000 80 80 80 80 | 0000 80 80 80 80 0";

TEST_F(Replay, FilesParseAsTheirVersionAllows) {
  // result is the answer of replay_load: 1 for a file it accepted, even one without rows, and -1
  // for a missing or wrong version line. nsegs is the highest segment number seen, not a count:
  // marks for 3 and 7 give 7.
  struct Case {
    const char* name;
    std::string text;
    int result, rows1, rows2, nsegs, nevents;
    std::vector<std::pair<uint32_t, std::string>> steps;  // vblanks in ascending order
  };
  const std::vector<Case> cases = {
      {"one neutral row", "#yrbo-replay 2\n0 0000 80 80 80 80\n", 1, 1, 0, 0, 0, {{0, REST}, {5000, REST}}},
      {"a press from vblank 100",
       "#yrbo-replay 2\n#yrbo-sim 1 x=1\n# comment\n0 0000 80 80 80 80\n100 0040 10 20 30 40\n", 1, 2, 0, 0, 0,
       {{0, REST}, {99, REST}, {100, "0040 10 20 30 40 | 0000 80 80 80 80 0"}, {1000, "0040 10 20 30 40 | 0000 80 80 80 80 0"}}},
      {"pad 2 rows: plugged in, then out",
       "#yrbo-replay 2\np2 10 1 8000 ff 00 80 7f\np2 20 0 0000 80 80 80 80\n", 1, 0, 2, 0, 0,
       {{9, REST}, {10, "0000 80 80 80 80 | 8000 ff 00 80 7f 1"}, {20, REST}}},
      {"rows skipped over apply together",
       "#yrbo-replay 2\n1 0001 80 80 80 80\n2 0002 80 80 80 80\n3 0003 80 80 80 80\n", 1, 3, 0, 0, 0,
       {{0, REST}, {5, "0003 80 80 80 80 | 0000 80 80 80 80 0"}}},
      {"a malformed line ends the replay there",
       "#yrbo-replay 2\n0 0001 80 80 80 80\n5 0002 80 80\n9 0004 80 80 80 80\n", 1, 1, 0, 0, 0,
       {{100, "0001 80 80 80 80 | 0000 80 80 80 80 0"}}},
      {"short p2 row ends it", "#yrbo-replay 2\np2 1 1 0001 80 80 80\n0 0001 80 80 80 80\n", 1, 0, 0, 0, 0, {}},
      {"an x line is not a row in version 2", "#yrbo-replay 2\n0 0001 80 80 80 80\nx 5 poke\n6 0002 80 80 80 80\n", 1,
       1, 0, 0, 0, {}},
      {"version 3 events, header, rows",
       "#yrbo-replay 3\n#yrbo-sbx 1 script=a\r\n#sbx-line K V\nx 5 poke a=1\r\n0 0001 80 80 80 80\nx 9 freeze b\n", 1,
       1, 0, 0, 2, {}},
      {"version 3: x with no space after the number stops", "#yrbo-replay 3\nx 12a poke\n0 0001 80 80 80 80\n", 1, 0, 0, 0, 0, {}},
      {"segments 1..64 only; any word raises the highest",
       "#yrbo-replay 2\nseg 3 begin 100\nseg 3 end 200\nseg 7 middle 5\nseg 65 begin 1\nseg 0 end 1\n"
       "seg 100000 begin 9\n0 0000 80 80 80 80\n",
       1, 1, 0, 7, 0, {}},
      {"version 1", "#yrbo-replay 1\n0 0000 80 80 80 80\n", -1, 0, 0, 0, 0, {}},
      {"empty file", "", -1, 0, 0, 0, 0, {}},
      {"no version line", "0 0000 80 80 80 80\n", -1, 0, 0, 0, 0, {}},
  };
  // There is no reset between cases, so each load must replace what the one before left. The
  // version 1 case follows one with a row and nsegs 7, and must still report zeros.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.write("r.txt", c.text);
    EXPECT_EQ(replay_load(path.c_str(), nullptr, nullptr), c.result);
    EXPECT_EQ(replay_active(), c.result == 1 ? 1 : 0);
    EXPECT_EQ(replay_nrows(0), c.rows1);
    EXPECT_EQ(replay_nrows(1), c.rows2);
    EXPECT_EQ(replay_nsegs(), c.nsegs);
    EXPECT_EQ(replay_nevents(), c.nevents);
    // Playback keeps the last row reached. Jumping from vblank 0 to 5 passes rows 1, 2 and 3 and
    // leaves buttons 0003.
    for (const auto& [vb, want] : c.steps) EXPECT_EQ(step(vb), want) << "vblank " << vb;
  }
}

TEST_F(Replay, Version3DataForTheHarness) {
  const std::string path = dir_.write("r.txt",
                                      "#yrbo-replay 3\n#yrbo-sim 1\n#yrbo-sbx 1 script=a\r\n#yrbo-sbx 2 later\n"
                                      "x 5 poke a=1\r\n0 0001 80 80 80 80\nx 9 freeze b c\n");
  ASSERT_EQ(replay_load(path.c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(replay_version(), 3);
  // The first sandbox header is kept, without its carriage return, and the later one does not
  // replace it.
  EXPECT_STREQ(replay_sbx_header(), "#yrbo-sbx 1 script=a");
  uint32_t vb = 0;
  const char* text = nullptr;
  int line = 0;
  ASSERT_EQ(replay_event(0, &vb, &text, &line), 1);
  EXPECT_EQ(vb, 5u);
  EXPECT_STREQ(text, "poke a=1");
  EXPECT_EQ(line, 5);
  ASSERT_EQ(replay_event(1, &vb, &text, &line), 1);
  EXPECT_EQ(vb, 9u);
  EXPECT_STREQ(text, "freeze b c");
  EXPECT_EQ(line, 7);
  // An index outside 0 to 1 answers 0, so a caller can walk the events until the answer is 0.
  EXPECT_EQ(replay_event(2, &vb, &text, &line), 0);
  EXPECT_EQ(replay_event(-1, &vb, &text, &line), 0);

  // A version 2 file keeps no sandbox header.
  ASSERT_EQ(replay_load(dir_.write("v2.txt", "#yrbo-replay 2\n#yrbo-sbx 1 script=a\n").c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(replay_sbx_header(), nullptr);
}

TEST_F(Replay, SegmentMarksStayInsideTheTable) {
  const std::string path =
      dir_.write("r.txt", "#yrbo-replay 2\nseg 64 begin 10\nseg 64 end 20\nseg 65 begin 99\nseg -1 end 7\n");
  ASSERT_EQ(replay_load(path.c_str(), nullptr, nullptr), 1);
  // Only 64 counts here: 65 and -1 lie outside 1 to 64 and do not raise the highest number.
  EXPECT_EQ(replay_nsegs(), 64);
  uint32_t b = 1, e = 1;
  replay_seg(64, &b, &e);
  EXPECT_EQ(b, 10u);
  EXPECT_EQ(e, 20u);
  for (int n : {0, 65, -1}) {
    // Starting from 1 shows that replay_seg writes zeros for a number outside the table and does
    // not just leave the outputs alone.
    b = e = 1;
    replay_seg(n, &b, &e);
    EXPECT_EQ(b, 0u) << n;
    EXPECT_EQ(e, 0u) << n;
  }
}

TEST_F(Replay, LongLinesAreReadInPieces) {
  // 4095 characters per piece: the tail of a long comment is a line of its own and stops reading.
  const std::string path = dir_.write(
      "r.txt", "#yrbo-replay 2\n#" + std::string(4094, 'a') + "tail\n0 0001 80 80 80 80\n");
  // The version line alone makes the load succeed. The piece "tail" is not a row, so reading stops
  // before the real row and none is counted.
  ASSERT_EQ(replay_load(path.c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(replay_nrows(0), 0);

  // A line of exactly 4095 characters is one line: its line end (LF or CRLF) is not a line of
  // its own, so the rows after it still play and later lines keep their numbers.
  for (const char* end : {"\n", "\r\n"}) {
    // '#' plus 4094 letters is exactly 4095 characters, so the line end falls just past a full
    // piece.
    const std::string full = dir_.write("full.txt", "#yrbo-replay 3\n#" + std::string(4094, 'a') + end +
                                                        "x 5 ev\n0 0001 80 80 80 80\n");
    ASSERT_EQ(replay_load(full.c_str(), nullptr, nullptr), 1) << end;
    EXPECT_EQ(replay_nrows(0), 1) << end;
    uint32_t vb = 0;
    int line = 0;
    ASSERT_EQ(replay_event(0, &vb, nullptr, &line), 1) << end;
    EXPECT_EQ(line, 3) << end;
  }
}

TEST_F(Replay, PlaybackStartAnswersAndMessages) {
  // rc is the answer of sp_input_replay: 2 for a file in the wrong format, 0 otherwise, including
  // a missing file. unlock is sp_unlock_parts afterwards, and '@' in a line stands for the path.
  // Without a settings header the value drops to 0; a header lacking the key leaves it at 1; a
  // header value of 7 ends as 1.
  struct Case {
    const char* name;
    const char* text;  // null: no file
    int rc, unlock;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"version 1 refused", "#yrbo-replay 1\n", 2, 1,
       {"video: replay @ is not in the 2-pad format v2 (line 1 \"#yrbo-replay 2\"): convert it with the "
        "development version's scripts/replay_v2"}},
      {"missing file: live pads", nullptr, 0, 1, {"video: cannot open replay @"}},
      {"no header: parts locked", "#yrbo-replay 2\n0 0000 80 80 80 80\n", 0, 0,
       {"replay: @, 1 pad-1 lines (no settings header)"}},
      {"header with unlock_parts=0",
       "#yrbo-replay 2\n#yrbo-sim 1 video.culling=original game.unlock_parts=0 game.versus_garage=0 "
       "versus.all_maps=0 versus.quick=0\n",
       0, 0,
       {"replay: settings header v1: video.culling=original game.unlock_parts=0 game.versus_garage=0 "
        "versus.all_maps=0 versus.quick=0",
        "replay: game.unlock_parts=0 (played as recorded)", "replay: @, 0 pad-1 lines"}},
      {"header settings that differ or are unknown",
       "#yrbo-replay 2\n#yrbo-sim 4 video.culling=none game.unlock_parts=7 novalue versus.quick=1 hud.size=3\r\n"
       "p2 40 1 0000 80 80 80 80\np2 50 0 0000 80 80 80 80\n",
       0, 1,
       {"replay: settings header v4: video.culling=none game.unlock_parts=7 novalue versus.quick=1 hud.size=3",
        "replay: settings header video.culling=none, Stage 0 plays original (fixed): the run may diverge",
        "replay: game.unlock_parts=1 (played as recorded)",
        "replay: settings header versus.quick=1, Stage 0 plays 0 (fixed): the run may diverge",
        "replay: settings header key hud.size: the source port has no such setting yet (ignored)",
        "replay: @, 0 pad-1 lines", "replay: 2 pad-2 lines (pad 2 first plugged-in state 1 at vblank 40)"}},
      {"a header only counts on line 2", "#yrbo-replay 2\n# note\n#yrbo-sim 1 game.unlock_parts=1\n", 0, 0,
       {"replay: @, 0 pad-1 lines (no settings header)"}},
      {"a blank line ends the replay with a warning", "#yrbo-replay 2\n0 0001 80 80 80 80\n\n5 0002 80 80 80 80\n", 0,
       0, {"replay: @ line 3 is not a row: the replay ends there", "replay: @, 1 pad-1 lines (no settings header)"}},
      {"a truncated last row too", "#yrbo-replay 2\n#yrbo-sim 1\n0 0001 80 80 80 80\n9 0002 8", 0, 1,
       {"replay: settings header v1:", "replay: @ line 4 is not a row: the replay ends there",
        "replay: @, 1 pad-1 lines"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both resets are needed in each pass: an earlier case may have left rows loaded or
    // sp_unlock_parts at 0, and the missing-file case expects 1.
    replay_reset_for_test();
    sp_unlock_parts = 1;
    const std::string path = c.text ? dir_.write("run.txt", c.text) : dir_.file("absent.txt");
    LogCapture log;
    EXPECT_EQ(sp_input_replay(path.c_str()), c.rc);
    EXPECT_EQ(sp_unlock_parts, c.unlock);
    std::vector<std::string> want;
    for (std::string l : c.lines) {
      // Only the first '@' is replaced, so an expected line can name the path once.
      const size_t at = l.find('@');
      if (at != std::string::npos) l.replace(at, 1, path);
      want.push_back(l);
    }
    // Whole lists are compared, so an extra, missing or reordered message fails too.
    EXPECT_EQ(log.lines(), want);
  }

  // A folder is a file that cannot be opened, not a replay of the wrong format: live pads.
  LogCapture log;
  EXPECT_EQ(sp_input_replay(dir_.path().c_str()), 0);
  EXPECT_EQ(replay_active(), 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"video: cannot open replay " + dir_.path()});
}

TEST_F(Replay, RecordingAtRestWritesHeaderAndOneRow) {
  const std::string path = dir_.file("run.txt");
  LogCapture log;
  sp_input_record(path.c_str());
  ASSERT_NE(g_rec, nullptr);
  const PadFrame rest[2] = {PAD_NEUTRAL, PAD_NEUTRAL};
  // The first frame is written even though it is neutral; the other 29 add nothing. Pad 2 gets no
  // row because neutral and unplugged is its starting state.
  for (uint32_t vb = 1; vb <= 30; ++vb) replay_rec_frame(g_rec, vb, rest, 0);
  // Flushed per line: the file is complete before it is closed.
  EXPECT_EQ(read_file_bytes(path),
            "#yrbo-replay 2\n#yrbo-sim 1 video.culling=original game.unlock_parts=1 game.versus_garage=0 "
            "versus.all_maps=0 versus.quick=0\n1 0000 80 80 80 80\n");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"recording input to " + path});
  replay_record_close();
  EXPECT_EQ(g_rec, nullptr);
}

TEST_F(Replay, RecorderWritesOnlyChanges) {
  // The recorder is handed a bare stream, so the text holds rows only: the header comes from
  // sp_input_record, which is not used here.
  std::FILE* f = std::tmpfile();
  const PadFrame a = {0x0040, 0x80, 0x80, 0x80, 0x80};
  const PadFrame b = {0x8000, 0xFF, 0x00, 0x80, 0x7F};
  const struct {
    PadFrame p1, p2;
    int connected;
  } frames[] = {
      {PAD_NEUTRAL, PAD_NEUTRAL, 0}, {a, PAD_NEUTRAL, 0}, {a, PAD_NEUTRAL, 1},
      {a, b, 1},                     {a, b, 1},           {PAD_NEUTRAL, b, 0},
  };
  // Frames land on vblanks 10 to 15. At 12 only the connection changes, which is enough for a p2
  // row. At 14 nothing changes, so there is no row. At 15 both pads change: pad 1 is written
  // first, and pad 2's unplug row still carries its buttons and sticks.
  uint32_t vb = 10;
  for (const auto& fr : frames) {
    const PadFrame pads[2] = {fr.p1, fr.p2};
    replay_rec_frame(f, vb++, pads, fr.connected);
  }
  // The C library requires repositioning between writing and reading on one stream.
  std::rewind(f);
  char buf[512] = {};
  // Reading one byte less than the zeroed buffer holds keeps the text terminated for EXPECT_STREQ.
  std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_STREQ(buf,
               "10 0000 80 80 80 80\n11 0040 80 80 80 80\np2 12 1 0000 80 80 80 80\np2 13 1 8000 ff 00 80 7f\n"
               "15 0000 80 80 80 80\np2 15 0 8000 ff 00 80 7f\n");
}

TEST_F(Replay, RecordNeverOverwritesAnExistingFile) {
  // Names are relative to a fresh folder per case. The number goes before the last extension and
  // counts up from 2 to the first free name: with run.txt and run-2.txt taken, the result is
  // run-3.txt.
  struct Case {
    std::vector<std::string> existing;
    std::string asked, want;
  };
  const std::vector<Case> cases = {
      {{}, "run.txt", "run.txt"},
      {{"run.txt", "run-2.txt"}, "run.txt", "run-3.txt"},
      {{"d.x/run"}, "d.x/run", "d.x/run-2"},  // a dot in a folder name is not an extension
      {{"noext"}, "noext", "noext-2"},
      {{"a.b.txt"}, "a.b.txt", "a.b-2.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    TempDir d;
    d.mkdir("d.x");
    for (const std::string& e : c.existing) d.write(e, "keep " + e);
    LogCapture log;
    sp_input_record(d.file(c.asked).c_str());
    ASSERT_NE(g_rec, nullptr);
    replay_record_close();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"recording input to " + d.file(c.want)});
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(read_file_bytes(d.file(c.want)).rfind("#yrbo-replay 2\n", 0), 0u);
    for (const std::string& e : c.existing) EXPECT_EQ(read_file_bytes(d.file(e)), "keep " + e);
  }
}

TEST_F(Replay, UnwritableRecordFileLeavesTheRunUnrecorded) {
  // The recorder does not create missing folders: opening fails, g_rec stays null and one message
  // is logged.
  const std::string path = dir_.file("no/such/folder/run.txt");
  LogCapture log;
  sp_input_record(path.c_str());
  EXPECT_EQ(g_rec, nullptr);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"replay: cannot write " + path});
}

// ---- round trip through the vertical-blank step ----

std::vector<std::string>* g_latched = nullptr;
// An array cannot be a vector element, so the pair of frames is wrapped in a struct.
struct TwoPads {
  PadFrame p[2];
};
std::vector<TwoPads>* g_script = nullptr;
std::vector<int>* g_script_p2 = nullptr;
// Index of the next scripted frame. It wraps at the end of the script and must be set to 0 before
// a live run.
uint32_t g_poll_vb = 0;

const VsyncDeps& round_trip_deps(bool live) {
  // Static storage keeps the table alive after the return, since sp_vsync_set_deps is given its
  // address. Each call refills the same object, so a second call also changes what an earlier
  // reference sees.
  static VsyncDeps d;
  d = vsync_offline_deps();
  d.configure = [](const PadinConfig*, PadinKeyFn, void*) {};
  d.get_act = [](int, uint8_t*, uint8_t*) { return 0; };
  d.rumble = [](int, int, int) {};
  d.sbx_vblank = [](uint32_t, uint32_t*) {};
  d.set_connected = [](int, int connected) { g_latched->push_back("connected " + std::to_string(connected)); };
  d.latch = [](int port, const PadFrame* p) { g_latched->push_back(std::to_string(port) + " " + hex(*p)); };
  d.statehash_on = [] { return 0; };
  d.exit = [](int) {};
  // The hooks capture nothing, so the script and the log reach them through the globals above. The
  // return value is pad 2's connection flag.
  d.poll2 = [](int, PadFrame frames[2]) {
    const size_t i = g_poll_vb++ % g_script->size();
    frames[0] = (*g_script)[i].p[0];
    frames[1] = (*g_script)[i].p[1];
    return (*g_script_p2)[i];
  };
  // On the replay pass, any call to the live poll fails the test, which proves that the frames
  // came from the file.
  if (!live) d.poll2 = [](int, PadFrame[2]) -> int { ADD_FAILURE() << "live poll during a replay"; return 0; };
  return d;
}

TEST_F(Replay, RecordedRunReplaysTheSameFramesPerVblank) {
  // Pad 1 changes now and then, pad 2 is plugged in for a while with its own state.
  std::vector<TwoPads> script(40);
  std::vector<int> p2(40, 0);
  for (size_t i = 0; i < script.size(); ++i) {
    script[i].p[0] = PAD_NEUTRAL;
    script[i].p[1] = PadFrame{0x0100, 0x11, 0x22, 0x33, 0x44};
    if (i >= 5 && i < 12) script[i].p[0].buttons = 0x0040;
    // The stick moves on each of these frames, from 0x88 at i = 8 to 0x93 at i = 19, so the
    // recording gets runs of consecutive rows as well as held states.
    if (i >= 8 && i < 20) script[i].p[0].lx = static_cast<uint8_t>(0x80 + i);
    if (i >= 15 && i < 30) p2[i] = 1;
    if (i >= 22 && i < 25) script[i].p[1].buttons = 0x8000;
  }
  std::vector<std::string> recorded, replayed;
  g_script = &script;
  g_script_p2 = &p2;
  g_poll_vb = 0;

  const std::string path = dir_.file("run.txt");
  video_config_reset();
  sp_vsync_reset();
  // The log must be chosen before any hook can run, because the hooks write through this pointer.
  g_latched = &recorded;
  sp_vsync_set_deps(&round_trip_deps(true));
  testing::internal::CaptureStderr();
  sp_input_record(path.c_str());
  sp_vsync_init(0);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(sp_vsync_live(), 1);
  // Each idle_hook call advances one vertical blank, giving one connection entry and one latch per
  // port.
  for (size_t i = 0; i < script.size(); ++i) idle_hook(nullptr);
  // The recording is closed before the second half opens the same file for playback.
  replay_record_close();

  replay_reset_for_test();
  // The step is reset before its table is refilled, so the replay pass starts counting afresh as
  // the recorded one did.
  sp_vsync_reset();
  g_latched = &replayed;
  sp_vsync_set_deps(&round_trip_deps(false));
  testing::internal::CaptureStderr();
  ASSERT_EQ(sp_input_replay(path.c_str()), 0);
  sp_vsync_init(1);
  testing::internal::GetCapturedStderr();
  for (size_t i = 0; i < script.size(); ++i) idle_hook(nullptr);

  sp_vsync_reset();
  video_config_reset();
  // The pointer refers to a local vector and is cleared before that vector goes away.
  g_latched = nullptr;
  // 40 vblanks with three entries each make 120. The ASSERT also guards the fixed indexes below,
  // the highest being 3 * 35 + 2 = 107.
  ASSERT_EQ(recorded.size(), script.size() * 3);
  EXPECT_EQ(replayed, recorded);
  // Spot checks that the run was not neutral throughout.
  EXPECT_EQ(recorded[3 * 6 + 1], "0 0040 80 80 80 80");
  // Entry 3 * i is the connection at script frame i, followed by pad 1 and pad 2. Frame 16 lies in
  // the plugged-in range 15 to 29.
  EXPECT_EQ(recorded[3 * 16], "connected 1");
  EXPECT_EQ(recorded[3 * 23 + 2], "1 8000 11 22 33 44");
  // At frame 35 the script still offers 0100 11 22 33 44 for pad 2, but it is unplugged, so a
  // neutral frame is latched instead.
  EXPECT_EQ(recorded[3 * 35 + 2], "1 0000 80 80 80 80");
}
}  // namespace
