// The game's sound on the default synthetic disc, end to end: the built synthetic program boots
// headless and fast through the menu, the opening, a sortie and the ending while its mixed sound
// is dumped. Every sound module of the disc starts, the sequences' typing sounds and the staff
// roll's music are heard, and the mix repeats byte for byte, also on the other IOP backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
// GCC 12 warns falsely inside <regex> at -O1.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/smoke_run.h"
#include "tests/support/sound.h"
#include "tests/support/synthetic_sound.h"
#include "tests/support/tempdir.h"

namespace {

// The smoke road's run (to SMOKE_EXIT_AFTER, after the ending, which starts at kEnding), shared
// with the other tests that read it.
constexpr int kVblanks = SMOKE_EXIT_AFTER;
constexpr int kEnding = SMOKE_ENDING_VBLANK;
constexpr double kFramesPerVblank = 48048.0 / 60.0;
// The first key of the smoke road that the menus answer with a sound (the Start tapped at 316).
constexpr int kFirstMenuKey = 316;

struct SoundRun {
  ProcResult r;
  std::string wav, trace;
  std::string wav_path;
};

SoundRun run(const std::string& name, const std::string& backend) {
  const SharedRun s = smoke_road_run(name, backend);
  return {s.r, read_file_bytes(s.file(SMOKE_RUN_WAV)), read_file_bytes(s.file(SMOKE_RUN_SND_TRACE)),
          s.file(SMOKE_RUN_WAV)};
}

std::vector<std::string> state_lines(const std::string& err) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = err.find("state vb ", at)) != std::string::npos) {
    const size_t end = err.find('\n', at);
    out.push_back(err.substr(at, end - at));
    at = end;
  }
  return out;
}

// Peak of both channels over vblanks [from, to).
int peak(const sndfx::Wav& w, int from, int to) {
  const size_t a = static_cast<size_t>(from * kFramesPerVblank), b = static_cast<size_t>(to * kFramesPerVblank);
  if (b > w.frames() || a >= b) return -1;
  const int16_t* pcm = w.samples.data() + 2 * a;
  return std::max(sndfx::pcm_stats(pcm, b - a, 2, 0).peak, sndfx::pcm_stats(pcm, b - a, 2, 1).peak);
}

// Goertzel power of a frequency over vblanks [from, to) of the left channel.
double power(const sndfx::Wav& w, int from, int to, double hz) {
  const size_t a = static_cast<size_t>(from * kFramesPerVblank), b = static_cast<size_t>(to * kFramesPerVblank);
  if (b > w.frames() || a >= b) return -1;
  return sndfx::pcm_goertzel(w.samples.data() + 2 * a, b - a, hz, 48000, 2, 0);
}

TEST(GameSoundProcess, TheRoadStartsEverySoundModuleAndItsMixIsHeardAndRepeats) {
  const SoundRun a = run("a", "");
  ASSERT_EQ(a.r.code, 0) << a.r.err;
  ASSERT_EQ(state_lines(a.r.err).size(), static_cast<size_t>(kVblanks));

  // Every sound module of the disc is started, from the pack or by path. The only modules not
  // run are those that have no native module (pads, memory card, USB, ...), and the only unknown
  // servers are the USB ones they would have served.
  for (const char* m : {"Sound_Device_Library", "Midi_Sequencer_Module", "SPU2_Synthesizer_Module",
                        "SE_Sequence_Input_Module", "tqsd", "tqsdads", "tqsdsyth", "sdr_driver", "tqsdevag",
                        "TqMFStrm", "tqiopsdivag"})
    EXPECT_NE(a.trace.find(std::string("MOD load ") + m + " ("), std::string::npos) << m << "\n" << a.trace;
  const std::regex not_run("^sndhost: module synth_\\w+ \\((iopmem:[0-9a-f]{6}|cdrom0:\\\\IOP\\\\\\w+\\.IRX;1)\\) not run$"),
      usb("^sif: bind to unknown server 0000102[01]$");
  std::istringstream lines(a.r.err);
  for (std::string l; std::getline(lines, l);) {
    if (!l.compare(0, 8, "sndhost:")) {
      EXPECT_TRUE(std::regex_match(l, not_run)) << l;
    }
    if (!l.compare(0, 4, "sif:")) {
      EXPECT_TRUE(std::regex_match(l, usb)) << l;
    }
    for (const char* refusal : {"ERROR", "error", "can't", "not on the disc", "names no sound"})
      EXPECT_EQ(l.find(refusal), std::string::npos) << l;
  }

  sndfx::Wav w;
  ASSERT_EQ(sndfx::wav_read(a.wav_path, &w), "");
  ASSERT_EQ(w.channels, 2);
  ASSERT_EQ(w.rate, 48000);
  EXPECT_GE(w.frames(), static_cast<size_t>((kVblanks - 2) * kFramesPerVblank));
  // The IOP keeps time with the EE from the boot on (the USB binds find no module to wait for), so
  // the mix lines up with the vblanks: silence until the key at kFirstMenuKey, whose menu sound
  // (the menu bank's 1,500 Hz sine) the game sends with its next frame.
  EXPECT_EQ(peak(w, 0, kFirstMenuKey + 1), 0);
  EXPECT_GT(peak(w, kFirstMenuKey + 1, kFirstMenuKey + 2), 3000);
  EXPECT_GT(power(w, kFirstMenuKey + 1, kFirstMenuKey + 3, SYNTH_SE_MENU_HZ),
            10 * power(w, kFirstMenuKey + 1, kFirstMenuKey + 3, 440));
  // The ending (from kEnding, after the test run and the menus): its first sequence types with
  // the menu bank's 1,500 Hz sound, the staff roll then adds its looped 440 Hz music track.
  EXPECT_GT(peak(w, kEnding + 6, kEnding + 20), 3000);
  EXPECT_GT(power(w, kEnding + 6, kEnding + 20, SYNTH_SE_MENU_HZ), 10 * power(w, kEnding + 6, kEnding + 20, 440));
  EXPECT_GT(peak(w, kEnding + 29, kEnding + 47), 3000);
  EXPECT_GT(power(w, kEnding + 29, kEnding + 47, 440), 0.01);

  // The same mix and the same states again, and on host threads.
  const SoundRun b = run("b", "");
  EXPECT_EQ(b.r.code, 0);
  EXPECT_TRUE(b.wav == a.wav);
  EXPECT_EQ(state_lines(b.r.err), state_lines(a.r.err));
  const SoundRun t = run("a", "thread");
  EXPECT_EQ(t.r.code, 0) << t.r.err;
  EXPECT_TRUE(t.wav == a.wav);
  EXPECT_EQ(state_lines(t.r.err), state_lines(a.r.err));
}

}  // namespace
