// Sound fixtures: ADPCM (VAG) blocks and an encoder, PCM generators, a WAV reader and PCM
// measurements, shared by the mixer and sound-module tests.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct SndMixer;

namespace sndfx {

// ADPCM block flags (high byte of the header).
enum : uint8_t { LOOP_END = 1, LOOP_REPEAT = 2, LOOP_START = 4 };

using Block = std::array<uint16_t, 8>;

// One block: header (shift, filter, flags) and 28 four-bit samples (low nibble first).
Block adpcm_block(int shift, int filter, uint8_t flags, const int8_t nibbles[28]);
// One block whose 28 samples all carry the same nibble.
Block adpcm_block_fill(int shift, int filter, uint8_t flags, int nibble);

// Encodes PCM (padded with zeros to whole blocks) choosing the filter and shift with the least
// squared error per block, tracking the decoder's predictor exactly. Flags are 0.
std::vector<uint16_t> vag_encode(const int16_t* pcm, size_t n);
inline std::vector<uint16_t> vag_encode(const std::vector<int16_t>& pcm) {
  return vag_encode(pcm.data(), pcm.size());
}
// Encodes PCM that loops over its whole length: the first block uses filter 0 (it must not
// depend on the predictor, which differs between the first pass and the repeats) and the flags
// of vag_make_loop are set.
std::vector<uint16_t> vag_encode_loop(const std::vector<int16_t>& pcm);
// Sets the flags of block `index` (negative: from the end) of an encoded stream.
void vag_set_flags(std::vector<uint16_t>& vag, int index, uint8_t flags);
// Marks an encoded stream as looping over its whole length: loop start on the first block,
// loop end + repeat on the last.
void vag_make_loop(std::vector<uint16_t>& vag);
// A one-shot stream: loop end without repeat on the last block.
void vag_make_oneshot(std::vector<uint16_t>& vag);
// Writes halfwords into a mixer's sound memory at a halfword address (wrapping).
void snd_load(SndMixer* m, uint32_t address, const std::vector<uint16_t>& halfwords);
void snd_load(SndMixer* m, uint32_t address, const Block& block);

// The effect preset of mode 7 (the largest work area) in the sound library's value order: two
// all-pass delays, eight coefficients, twenty work-area offsets (units of 8 bytes), two input
// coefficients.
extern const uint16_t kReverbMode7[32];
constexpr uint32_t kReverbMode7Bytes = 98368;
// Writes a preset into a core by hand, its work area of `bytes` ending at halfword `end`
// (inclusive); sets the effect start, end and current address.
void snd_reverb_load(SndMixer* m, int core, const uint16_t values[32], uint32_t bytes,
                     uint32_t end);
// Random reverb coefficients (a quarter of them at the extremes), the core on with effects
// written when `write`, voices and inputs routed to the effect, and a full effect return
// (left in phase, right inverted): for tests that compare reverbs worked in different ways.
void snd_reverb_random(SndMixer* m, int core, std::mt19937& rng, bool write);
// An event callback that records the mixer's frame count at each event:
// snd_mixer_set_callbacks(m, &EventFrames::event, nullptr, &seen).
struct EventFrames {
  SndMixer* m;
  std::vector<uint64_t> frames;
  static void event(void* user, int kind, int core);
};

// A busy scene: `per_core` voices on each core (up to 24) looping short synthetic waves, pitches
// spread over 0x0800..0x3FFF, fast attack into a slowly falling sustain, voices 20 and 21 on
// noise and 5 and 6 pitch-modulated (when present), all voices routed dry and to the effects,
// reverb with the mode-7 preset on both cores when `reverb`. Keys every voice on.
void snd_scene(SndMixer* m, int per_core, bool reverb);

// PCM generators (mono, 16-bit, rounded, clamped).
std::vector<int16_t> pcm_sine(size_t n, double freq, double rate, double amplitude,
                              double phase = 0.0);
// Linear frequency sweep from f0 to f1 over n samples.
std::vector<int16_t> pcm_sweep(size_t n, double f0, double f1, double rate, double amplitude);

// A PCM WAV file: 16-bit samples, interleaved.
struct Wav {
  int channels = 0;
  int rate = 0;
  std::vector<int16_t> samples;
  size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
};
// Reads a 16-bit PCM WAV file (any chunk order); "" on success, else what is wrong.
std::string wav_read(const std::string& path, Wav* out);

// Measurements of one channel of interleaved PCM (stride = channel count).
struct PcmStats {
  int peak = 0;        // largest |sample|
  double rms = 0;
  double dc = 0;       // mean
  int max_jump = 0;    // largest |x[i] - x[i-1]|
};
PcmStats pcm_stats(const int16_t* pcm, size_t frames, int stride = 1, int channel = 0);
// Power of one frequency (Goertzel), normalised so a full-scale sine gives about 0.25.
double pcm_goertzel(const int16_t* pcm, size_t frames, double freq, double rate, int stride = 1,
                    int channel = 0);
// Frequency from the count of zero crossings around the mean.
double pcm_zero_cross_freq(const int16_t* pcm, size_t frames, double rate, int stride = 1,
                           int channel = 0);
// The frequency between lo and hi (in steps of `step` Hz) with the most Goertzel power.
double pcm_dominant_freq(const int16_t* pcm, size_t frames, double rate, double lo, double hi,
                         double step, int stride = 1, int channel = 0);
// Checks (gtest expectations) a stereo dump of a stream that holds a sine of hz[c] on side c for
// `frames` frames at `amplitude` (before volumes): heard from its first frame at |x| >= 200 for
// that long (to within 64 frames); over its middle each side at its own frequency with the other
// side's far below it, loud enough, and no sample-to-sample step beyond the sine's slope (a break
// at a buffer boundary would show as one). Returns the first frame heard.
size_t expect_sine_sides(const Wav& w, size_t frames, const double hz[2], double amplitude);

// Signal-to-noise ratio in dB of `got` against `ref` (same length, mono).
double pcm_snr_db(const int16_t* ref, const int16_t* got, size_t n);

}  // namespace sndfx
