/*
 * Makes test sound, feeds it to a mixer and measures what comes out. PCM from the generators goes
 * through a block encoder that mirrors the decoder's arithmetic, gets its loop flags, and is
 * written to sound memory, where snd_scene points voices at it and keys them on last. The
 * measuring half reads a WAV back and reduces one interleaved channel at a time to levels, steps
 * and frequencies; expect_sine_sides combines these into a check of a whole stereo dump. Apart
 * from the mixer passed in, no state is kept between calls.
 */
#include "tests/support/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "runtime/spu2/snd_mixer.h"

namespace sndfx {
namespace {

// Predictor weights in 64ths for the last two decoded samples, indexed by filter. Filter 0
// predicts nothing, so its blocks decode the same whatever came before.
constexpr int kPos[5] = {0, 60, 115, 98, 122};
constexpr int kNeg[5] = {0, 0, -52, -55, -60};

int clamp16(long x) { return static_cast<int>(std::clamp(x, -32768L, 32767L)); }

// Encodes 28 samples with one filter and shift from the given predictor state; returns the
// squared error and leaves the decoder's state and the nibbles.
double encode_try(const int16_t* x, int shift, int filter, int& s1, int& s2, int8_t nib[28]) {
  double err = 0;
  for (int j = 0; j < 28; j++) {
    // Adding 32 before the shift rounds to nearest: filter 1 after a sample of 100 gives (6000 +
    // 32) >> 6 = 94.
    const int pred = (s1 * kPos[filter] + s2 * kNeg[filter] + 32) >> 6;
    const long want = long{x[j]} - pred;
    // nibble << 12 >> shift approximates want: nibble = want * 2^shift / 4096, rounded.
    long q = std::lround(std::ldexp(static_cast<double>(want), shift - 12));
    // A step too big for this shift saturates here, and the error it leaves makes another shift
    // win. With want 1000 and shift 4, q is 4, which decodes to 1024.
    q = std::clamp(q, -8L, 7L);
    // Try the neighbour too when it lands closer after clamping the output.
    int best_n = static_cast<int>(q), best_y = 0;
    double best_e = 1e300;
    for (long c = std::max(-8L, q - 1); c <= std::min(7L, q + 1); c++) {
      // Decodes as the player does: the nibble goes to the top of 16 bits so that the cast gives
      // it its sign, then shifts down. Nibble -1 is -4096 before the shift, and -1 at shift 12.
      const int d = static_cast<int16_t>(static_cast<uint16_t>((c & 0xF) << 12)) >> shift;
      const int y = clamp16(long{d} + pred);
      const double e = static_cast<double>(y - x[j]) * (y - x[j]);
      if (e < best_e) {
        best_e = e;
        best_n = static_cast<int>(c);
        best_y = y;
      }
    }
    nib[j] = static_cast<int8_t>(best_n);
    err += best_e;
    // The history takes the decoded value, not the input, so that the next prediction equals the
    // decoder's and rounding errors don't build up unseen.
    s2 = s1;
    s1 = best_y;
  }
  return err;
}

}  // namespace

Block adpcm_block(int shift, int filter, uint8_t flags, const int8_t nibbles[28]) {
  Block b{};
  // Shift in bits 0-3, filter in bits 4-6, flags in the high byte: shift 4, filter 1 and
  // LOOP_START give 0x0414.
  b[0] = static_cast<uint16_t>((shift & 0xF) | (filter & 7) << 4 | flags << 8);
  for (int j = 0; j < 28; j++)
    b[1 + j / 4] |= static_cast<uint16_t>((nibbles[j] & 0xF) << (4 * (j % 4)));
  return b;
}

Block adpcm_block_fill(int shift, int filter, uint8_t flags, int nibble) {
  int8_t n[28];
  std::fill(n, n + 28, static_cast<int8_t>(nibble));
  return adpcm_block(shift, filter, flags, n);
}

namespace {
// Tries each allowed filter with shifts 0 to 12, up to 65 encodings a block, and keeps the one
// with the least squared error; on a tie the first found stays.
std::vector<uint16_t> encode(const int16_t* pcm, size_t n, bool first_plain) {
  std::vector<uint16_t> out;
  int s1 = 0, s2 = 0;
  // The at == 0 case lets empty input through once, giving one silent block, so a stream always
  // has a block to carry flags.
  for (size_t at = 0; at < n || at == 0; at += 28) {
    int16_t x[28] = {};
    for (size_t j = 0; j < 28 && at + j < n; j++) x[j] = pcm[at + j];
    double best = 1e300;
    int bs = 0, bf = 0, b1 = 0, b2 = 0;
    int8_t bn[28] = {};
    const int filters = first_plain && at == 0 ? 1 : 5;
    for (int f = 0; f < filters; f++) {
      for (int s = 0; s <= 12; s++) {
        // Each try works on copies of the predictor state; only the winner's state goes on to the
        // next block.
        int t1 = s1, t2 = s2;
        int8_t nib[28];
        const double e = encode_try(x, s, f, t1, t2, nib);
        if (e < best) {
          best = e;
          bs = s;
          bf = f;
          b1 = t1;
          b2 = t2;
          std::memcpy(bn, nib, sizeof nib);
        }
      }
    }
    s1 = b1;
    s2 = b2;
    const Block b = adpcm_block(bs, bf, 0, bn);
    out.insert(out.end(), b.begin(), b.end());
    if (n == 0) break;
  }
  return out;
}
}  // namespace

std::vector<uint16_t> vag_encode(const int16_t* pcm, size_t n) { return encode(pcm, n, false); }

std::vector<uint16_t> vag_encode_loop(const std::vector<int16_t>& pcm) {
  std::vector<uint16_t> vag = encode(pcm.data(), pcm.size(), true);
  vag_make_loop(vag);
  return vag;
}

void vag_set_flags(std::vector<uint16_t>& vag, int index, uint8_t flags) {
  const int blocks = static_cast<int>(vag.size() / 8);
  // With 4 blocks, -1 becomes 3. The index must name an existing block, as it isn't checked.
  if (index < 0) index += blocks;
  uint16_t& h = vag[static_cast<size_t>(index) * 8];
  // Replaces all the flags of the block and keeps its shift and filter.
  h = static_cast<uint16_t>((h & 0xFF) | flags << 8);
}

void vag_make_loop(std::vector<uint16_t>& vag) {
  const int blocks = static_cast<int>(vag.size() / 8);
  for (int i = 0; i < blocks; i++) vag_set_flags(vag, i, 0);
  vag_set_flags(vag, 0, LOOP_START);
  // In a one-block stream this overwrites the start flag set just above, so it is put in again:
  // the flags are then 7, against 4 on the first and 3 on the last block of a longer stream.
  vag_set_flags(vag, -1, static_cast<uint8_t>((blocks == 1 ? LOOP_START : 0) | LOOP_END | LOOP_REPEAT));
}

// Touches the last block only: flags on earlier blocks, such as a LOOP_START, stay.
void vag_make_oneshot(std::vector<uint16_t>& vag) { vag_set_flags(vag, -1, LOOP_END); }

void snd_load(SndMixer* m, uint32_t address, const std::vector<uint16_t>& halfwords) {
  int16_t* ram = snd_mixer_ram(m);
  for (size_t i = 0; i < halfwords.size(); i++)
    ram[(address + i) & 0xFFFFF] = static_cast<int16_t>(halfwords[i]);
}

void snd_load(SndMixer* m, uint32_t address, const Block& block) {
  snd_load(m, address, std::vector<uint16_t>(block.begin(), block.end()));
}

const uint16_t kReverbMode7[32] = {3,    3,    32767, 32767, 0,    0,    0,    33024,
                                   0,    0,    8189,  4093,  4105, 9,    0,    0,
                                   4105, 9,    8191,  8191,  8190, 8190, 8190, 8190,
                                   8190, 8190, 4104,  4100,  8,    4,    32768, 32768};

void snd_reverb_load(SndMixer* m, int core, const uint16_t values[32], uint32_t bytes,
                     uint32_t end) {
  // Sizes are in bytes and addresses in halfwords, hence the half. Mode 7 takes 49184 halfwords,
  // so an end of 0xEFFFF gives a start of 0xE3FE0.
  snd_mixer_core_addr_set(m, core, SND_CA_ESA, end + 1 - bytes / 2);
  snd_mixer_core_addr_set(m, core, SND_CA_EEA, end);
  // Offsets count units of 8 bytes, which are 4 halfwords: a value of 3 becomes 12.
  snd_mixer_core_addr_set(m, core, 4, values[0] * 4u);
  snd_mixer_core_addr_set(m, core, 5, values[1] * 4u);
  for (int i = 0; i < 8; i++) snd_mixer_core_set(m, core, 8 + i, values[2 + i]);
  // The preset's order isn't the register order: values 2-9 went to registers 8-15, values 10-29
  // go to address registers 6-25, and the last two to registers 16 and 17.
  for (int i = 0; i < 20; i++) snd_mixer_core_addr_set(m, core, 6 + i, values[10 + i] * 4u);
  snd_mixer_core_set(m, core, 16, values[30]);
  snd_mixer_core_set(m, core, 17, values[31]);
}

void snd_reverb_random(SndMixer* m, int core, std::mt19937& rng, bool write) {
  const uint16_t extremes[] = {0x8000, 0x7FFF, 0xC000, 0x4000};
  // Either branch draws two numbers per coefficient, so a seed always advances the generator by 20
  // draws here.
  for (int k = 8; k <= 17; k++)
    snd_mixer_core_set(m, core, k, rng() % 4 == 0 ? extremes[rng() % 4] : static_cast<uint16_t>(rng()));
  snd_mixer_core_set(m, core, SND_C_ATTR, static_cast<uint16_t>(0xB000 | (write ? 0x80 : 0)));
  snd_mixer_core_set(m, core, SND_C_MMIX, 0xFF0);
  snd_mixer_core_set(m, core, SND_C_EVOLL, 0x7FFF);
  snd_mixer_core_set(m, core, SND_C_EVOLR, 0x8000);
}

// Expects `user` to be an EventFrames whose m is already set. Kind and core are ignored, so all
// events share one list in the order they arrive.
void EventFrames::event(void* user, int, int) {
  EventFrames* s = static_cast<EventFrames*>(user);
  s->frames.push_back(snd_mixer_frames(s->m));
}

void snd_scene(SndMixer* m, int per_core, bool reverb) {
  // One bit per voice: 5 voices give 0x1F, and 24 give all 24 bits.
  const uint32_t mask = per_core >= 24 ? 0xFFFFFFu : (1u << per_core) - 1;
  for (int c = 0; c < 2; c++) {
    for (int i = 0; i < per_core; i++) {
      const int n = c * 24 + i;
      // 4 blocks = 112 samples holding a whole number of cycles, so the loop is seamless.
      std::vector<int16_t> pcm = pcm_sine(112, 1 + n % 7, 112, 9000 + 200 * (n % 11));
      const std::vector<uint16_t> vag = vag_encode_loop(pcm);
      // Streams lie 0x40 halfwords apart and each takes 32 (4 blocks of 8), so they don't overlap;
      // the last, at 0x5BC0, is far below the reverb work areas.
      const uint32_t at = 0x5000 + 0x40 * static_cast<uint32_t>(n);
      snd_load(m, at, vag);
      snd_mixer_voice_addr_set(m, c, i, SND_VA_START, at);
      // Runs over all 48 voices of both cores: n = 0 gives 0x0800 and n = 47 exactly 0x3FFF.
      snd_mixer_voice_set(m, c, i, SND_V_PITCH, static_cast<uint16_t>(0x0800 + (0x3FFF - 0x0800) * n / 47));
      snd_mixer_voice_set(m, c, i, SND_V_VOLL, static_cast<uint16_t>(0x0800 + 0x40 * i));
      snd_mixer_voice_set(m, c, i, SND_V_VOLR, static_cast<uint16_t>(0x1400 - 0x40 * i));
      snd_mixer_voice_set(m, c, i, SND_V_ADSR1, 0x000F);
      snd_mixer_voice_set(m, c, i, SND_V_ADSR2, 0xD40A);
    }
    // The mask drops voices that aren't in the scene: with per_core 6, the modulation mask below
    // keeps voice 5 alone.
    snd_mixer_core_mask_set(m, c, SND_M_NON, (3u << 20) & mask);
    snd_mixer_core_mask_set(m, c, SND_M_PMON, (3u << 5) & mask);
    for (int k = SND_M_VMIXL; k <= SND_M_VMIXER; k++) snd_mixer_core_mask_set(m, c, k, mask);
    snd_mixer_core_set(m, c, SND_C_MMIX, c == 0 ? 0xFF0 : 0xFFC);
    snd_mixer_core_set(m, c, SND_C_MVOLL, 0x3FFF);
    snd_mixer_core_set(m, c, SND_C_MVOLR, 0x3FFF);
    snd_mixer_core_set(m, c, SND_C_EVOLL, 0x2000);
    snd_mixer_core_set(m, c, SND_C_EVOLR, 0x2000);
    snd_mixer_core_set(m, c, SND_C_ATTR, static_cast<uint16_t>(0x8000 | 0x3000 | (reverb ? 0x80 : 0)));
    if (reverb)
      snd_reverb_load(m, c, kReverbMode7, kReverbMode7Bytes, c == 0 ? 0xEFFFF : 0xFFFFF);
  }
  snd_mixer_core_set(m, 1, SND_C_AVOLL, 0x7FFF);
  snd_mixer_core_set(m, 1, SND_C_AVOLR, 0x7FFF);
  // Keyed on only after both cores are set up, so no voice starts on half-written settings.
  snd_mixer_key_on(m, 0, mask);
  snd_mixer_key_on(m, 1, mask);
}

std::vector<int16_t> pcm_sine(size_t n, double freq, double rate, double amplitude, double phase) {
  std::vector<int16_t> v(n);
  // Clamped after rounding, so an amplitude above full scale flattens the peaks instead of
  // wrapping their sign.
  for (size_t i = 0; i < n; i++)
    v[i] = static_cast<int16_t>(
        clamp16(std::lround(amplitude * std::sin(2 * M_PI * freq * i / rate + phase))));
  return v;
}

std::vector<int16_t> pcm_sweep(size_t n, double f0, double f1, double rate, double amplitude) {
  std::vector<int16_t> v(n);
  double ph = 0;
  for (size_t i = 0; i < n; i++) {
    v[i] = static_cast<int16_t>(clamp16(std::lround(amplitude * std::sin(ph))));
    const double f = f0 + (f1 - f0) * static_cast<double>(i) / static_cast<double>(n);
    // Summing the phase step by step keeps the wave continuous while the frequency changes. The
    // sweep stops one step short of f1: with 100 samples the last frequency is 99% of the way.
    ph += 2 * M_PI * f / rate;
  }
  return v;
}

std::string wav_read(const std::string& path, Wav* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "cannot open";
  std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // These readers don't check bounds; the size tests before each use must hold.
  auto u32 = [&](size_t at) {
    return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 |
           uint32_t{d[at + 3]} << 24;
  };
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); };
  if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) || std::memcmp(d.data() + 8, "WAVE", 4))
    return "not a RIFF WAVE file";
  bool fmt = false;
  int bits = 0;
  for (size_t at = 12; at + 8 <= d.size();) {
    const uint32_t len = u32(at + 4);
    const size_t body = at + 8;
    // A length that runs past the end of the file is cut to what is there, so a truncated data
    // chunk still gives its samples.
    const size_t avail = std::min<size_t>(len, d.size() - body);
    if (!std::memcmp(&d[at], "fmt ", 4)) {
      if (avail < 16) return "short fmt chunk";
      if (u16(body) != 1) return "not PCM";
      out->channels = u16(body + 2);
      out->rate = static_cast<int>(u32(body + 4));
      bits = u16(body + 14);
      fmt = true;
    } else if (!std::memcmp(&d[at], "data", 4)) {
      // The read ends at the data chunk, so the format must be known by then.
      if (!fmt) return "data before fmt";
      if (bits != 16) return "not 16-bit";
      out->samples.resize(avail / 2);
      for (size_t i = 0; i < out->samples.size(); i++)
        out->samples[i] = static_cast<int16_t>(u16(body + 2 * i));
      return out->channels > 0 ? "" : "no channels";
    }
    // Chunks are padded to even lengths: one at 12 with 5 bytes of body is followed by the next at
    // 26.
    at = body + len + (len & 1);
  }
  return "no data chunk";
}

PcmStats pcm_stats(const int16_t* pcm, size_t frames, int stride, int channel) {
  PcmStats s;
  double sum = 0, sq = 0;
  for (size_t i = 0; i < frames; i++) {
    // Frame 3 of channel 1 in stereo is at index 7.
    const int x = pcm[i * static_cast<size_t>(stride) + static_cast<size_t>(channel)];
    s.peak = std::max(s.peak, std::abs(x));
    sum += x;
    sq += double{1.0} * x * x;
    if (i > 0) {
      const int p = pcm[(i - 1) * static_cast<size_t>(stride) + static_cast<size_t>(channel)];
      s.max_jump = std::max(s.max_jump, std::abs(x - p));
    }
  }
  // With no frames the means are skipped and everything stays 0.
  if (frames) {
    s.dc = sum / static_cast<double>(frames);
    s.rms = std::sqrt(sq / static_cast<double>(frames));
  }
  return s;
}

double pcm_goertzel(const int16_t* pcm, size_t frames, double freq, double rate, int stride,
                    int channel) {
  const double w = 2 * M_PI * freq / rate, k = 2 * std::cos(w);
  double a = 0, b = 0;
  for (size_t i = 0; i < frames; i++) {
    const double x = pcm[i * static_cast<size_t>(stride) + static_cast<size_t>(channel)] / 32768.0;
    const double y = x + k * a - b;
    b = a;
    a = y;
  }
  // Squared magnitude from the last two filter states, independent of phase. A sine of amplitude A
  // gives about A * A / 4 after the division by frames squared, so half scale reads about 0.0625.
  const double p = a * a + b * b - k * a * b;
  return frames ? p / (static_cast<double>(frames) * static_cast<double>(frames)) : 0;
}

double pcm_zero_cross_freq(const int16_t* pcm, size_t frames, double rate, int stride,
                           int channel) {
  // Counting around the mean keeps a constant offset from hiding crossings.
  const double dc = pcm_stats(pcm, frames, stride, channel).dc;
  size_t crossings = 0;
  bool prev = false;
  for (size_t i = 0; i < frames; i++) {
    const bool pos = pcm[i * static_cast<size_t>(stride) + static_cast<size_t>(channel)] > dc;
    if (i > 0 && pos != prev) crossings++;
    prev = pos;
  }
  // A cycle crosses twice: 200 crossings in 4800 frames at 48000 Hz make 1000 Hz.
  return frames ? static_cast<double>(crossings) / 2 * rate / static_cast<double>(frames) : 0;
}

double pcm_dominant_freq(const int16_t* pcm, size_t frames, double rate, double lo, double hi,
                         double step, int stride, int channel) {
  // Starting below zero lets the first candidate win even on silence, which therefore answers lo.
  // The step must be positive or the search never ends.
  double best = lo, best_p = -1;
  for (double f = lo; f <= hi; f += step) {
    const double p = pcm_goertzel(pcm, frames, f, rate, stride, channel);
    if (p > best_p) {
      best_p = p;
      best = f;
    }
  }
  return best;
}

size_t expect_sine_sides(const Wav& w, size_t frames, const double hz[2], double amplitude) {
  EXPECT_EQ(w.channels, 2);
  if (w.channels != 2) return 0;
  constexpr int kHeard = 200;
  // Onset and end are sought on the left side only; the right side is judged later, over the
  // middle.
  size_t on = 0;
  while (on < w.frames() && std::abs(w.samples[2 * on]) < kHeard) ++on;
  EXPECT_LT(on + frames / 2, w.frames()) << "the sound starts too late or not at all";
  // A failed EXPECT doesn't stop the function, so this return keeps the measurements below within
  // the samples.
  if (on + frames / 2 >= w.frames()) return on;
  size_t off = w.frames();
  while (off > on && std::abs(w.samples[2 * (off - 1)]) < kHeard) --off;
  // Heard for the body's length, to within the level threshold at its last sample.
  EXPECT_NEAR(static_cast<double>(off - on), static_cast<double>(frames), 64);
  const size_t n = std::min(frames, w.frames() - on);
  if (n <= 9600) return on;
  // Leaves out 2400 frames at the start and 7200 at the end: a body of 48000 frames is measured
  // from 2400 to 40800. Bodies of 9600 frames or fewer have had only their onset and length
  // checked.
  const int16_t* pcm = w.samples.data() + 2 * (on + 2400);
  const size_t m = n - 9600;
  for (int ch = 0; ch < 2; ++ch) {
    const PcmStats st = pcm_stats(pcm, m, 2, ch);
    EXPECT_GT(st.rms, amplitude * 0.2) << "side " << ch;
    EXPECT_NEAR(pcm_dominant_freq(pcm, m, 48000, 500, 2000, 5, 2, ch), hz[ch], 5) << "side " << ch;
    EXPECT_LT(pcm_goertzel(pcm, m, hz[1 - ch], 48000, 2, ch), pcm_goertzel(pcm, m, hz[ch], 48000, 2, ch) / 1000)
        << "side " << ch << " carries the other side's sine";
    // A sine's steepest step is 2 * pi * f / rate times its peak; 15% and 64 are added as margin.
    // At 1000 Hz with a peak of 8000 the limit is about 1268.
    const double slope = 2 * M_PI * hz[ch] / 48000 * st.peak * 1.15 + 64;
    EXPECT_LT(st.max_jump, slope) << "side " << ch;
  }
  return on;
}

double pcm_snr_db(const int16_t* ref, const int16_t* got, size_t n) {
  double sig = 0, noise = 0;
  for (size_t i = 0; i < n; i++) {
    sig += double{1.0} * ref[i] * ref[i];
    const double e = double{1.0} * got[i] - ref[i];
    noise += e * e;
  }
  // Identical signals, or none at all, answer 200 rather than dividing by zero. Otherwise an error
  // a tenth of the signal's amplitude gives 20 dB, and a silent reference gives minus infinity.
  if (noise == 0) return 200;
  return 10 * std::log10(sig / noise);
}

}  // namespace sndfx
