/*
 * Synthesizes the test disc's sound files from sines. The bank builders encode tones as VAG and
 * pack them through bank_file; the music file joins such a bank with a note sequence under a
 * header of offsets and sizes; the two streams take their audio from stream_fixture. Results are
 * byte strings, and the fields put16 and put32 write are in the host's byte order.
 */
#include "tests/support/synthetic_sound.h"

#include <cstring>
#include <vector>

#include "tests/support/game_files.h"
#include "tests/support/sound.h"
#include "tests/support/sound_bank.h"
#include "tests/support/sq_builder.h"
#include "tests/support/stream_headers.h"

namespace {

// A one-shot sine of `ms` milliseconds at 48 kHz as VAG bytes.
std::vector<uint8_t> tone(double hz, int ms, double amplitude) {
  // 48 samples make a millisecond, so a 120 ms tone has 5,760 samples.
  std::vector<uint16_t> v = sndfx::vag_encode(sndfx::pcm_sine(static_cast<size_t>(48 * ms), hz, 48000, amplitude));
  // Changes v in place, so it has to come before the copy into bytes.
  sndfx::vag_make_oneshot(v);
  std::vector<uint8_t> out(v.size() * 2);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

// A sine that loops over its 1,344 samples (a whole number of periods at multiples of 250 Hz).
std::vector<uint8_t> loop_tone(double hz, double amplitude) {
  // 1,344 samples are 48 VAG blocks of 28, so the loop ends on a block boundary; a 1000 Hz tone
  // fits 28 periods.
  std::vector<uint16_t> v = sndfx::vag_encode_loop(sndfx::pcm_sine(48 * 28, hz, 48000, amplitude));
  std::vector<uint8_t> out(v.size() * 2);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

std::string bank_file(const std::vector<sndbank::Sound>& sounds) {
  const std::vector<uint8_t> img = sndbank::image(sndbank::build(sounds));
  return std::string(img.begin(), img.end());
}

void put16(std::string& s, size_t at, uint16_t v) { std::memcpy(&s[at], &v, 2); }
void put32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }

}  // namespace

std::string synthetic_se_common_bank() {
  return bank_file({{tone(600, 120, 12000), 48000}, {tone(900, 120, 12000), 48000}});
}

std::string synthetic_se_menu_bank() { return bank_file({{tone(SYNTH_SE_MENU_HZ, 60, 8000), 48000}}); }

std::string synthetic_se_numbers() {
  std::string s(2 * 8192 * 2, '\0');
  // Programs are stored plus one and alternate: sound 0 gives 1, sound 1 gives 2, sound 2 gives 1
  // again. Numbers not written here keep 0.
  for (int n = 0; n < 1000; ++n) put16(s, 2 * static_cast<size_t>(n), static_cast<uint16_t>(n % SYNTH_SE_COMMON_PROGRAMS + 1));
  for (int n = 1000; n < 2000; ++n)
    put16(s, 2 * (8192 + static_cast<size_t>(n)), static_cast<uint16_t>((n - 1000) % SYNTH_SE_MENU_PROGRAMS + 1));
  return s;
}

std::string synthetic_music_file() {
  const sndbank::Bank bank = sndbank::build({{loop_tone(1000, 10000), 48000}});
  // 480 ticks a quarter at 480,000 us a quarter: a tick is a millisecond. Four notes, then the end.
  sqfile::Events ev;
  ev.delta(0).tempo(480000).delta(0).program(0, 0).delta(0);
  // Each note sounds for 200 ms and rests for 100 ms, 1.2 s in all. The last delta(100) is the one
  // that precedes the end event.
  for (int n : {60, 64, 67, 72}) ev.on(0, n, 127).delta(200).off(0, n).delta(100);
  ev.eot();
  sqfile::Sq sq;
  sq.blocks.push_back({480, {}, ev.bytes()});
  const std::vector<uint8_t> seq = sqfile::build(sq).bytes;
  const uint32_t hd = 64;
  // Rounds up to 16 bytes: a bank header of 100 bytes would end at 164, so the sample data would
  // start at 176.
  const uint32_t bd = (hd + static_cast<uint32_t>(bank.hd.size()) + 15) & ~15u;
  const uint32_t sqat = (bd + static_cast<uint32_t>(bank.bd.size()) + 15) & ~15u;
  std::string s(sqat + seq.size(), '\0');
  put32(s, 8, hd);
  put32(s, 12, bd);
  put32(s, 16, sqat);
  put32(s, 40, static_cast<uint32_t>(bank.hd.size()));
  put32(s, 44, static_cast<uint32_t>(bank.bd.size()));
  put32(s, 48, static_cast<uint32_t>(seq.size()));
  std::memcpy(&s[hd], bank.hd.data(), bank.hd.size());
  std::memcpy(&s[bd], bank.bd.data(), bank.bd.size());
  std::memcpy(&s[sqat], seq.data(), seq.size());
  return s;
}

std::string synthetic_ads_track() {
  stream_fixture::SShd h;
  h.type = 1;  // 16-bit little-endian PCM
  h.body_size = SYNTH_ADS_BODY;
  // A stereo frame of two 16-bit samples takes four bytes, so 102,400 body bytes are 25,600
  // frames.
  return stream_fixture::sshd_header(h) + stream_fixture::ads_sine_body(SYNTH_ADS_BODY / 4);
}

std::string synthetic_multi_stream() {
  PackedOptions o;
  // Divides evenly, into 21 sectors.
  o.table_sectors = 43008 / 2048;
  return packed_file({{0, stream_fixture::sshd_sine_stream({440, 660}, 8, 8000), ""}}, o);
}
