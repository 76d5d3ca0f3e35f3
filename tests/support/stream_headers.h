// Streamed sound files for tests: "SShd" and "VAGp" header sectors and counting-pattern ADPCM
// bodies in which every 16-byte block carries its own index, so a test can tell which block
// landed where.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace stream_fixture {

struct SShd {
  uint32_t type = 0x10;
  uint32_t rate = 48000;
  uint32_t channels = 2;
  uint32_t interleave = 2048;
  int32_t loop_start = -1;
  int32_t loop_end = -1;
  uint32_t body_size = 0;
};

// A 2048-byte header sector holding an "SShd" chunk (chunk size 24) and a "SSbd" body chunk head.
std::string sshd_header(const SShd& h);
// A 2048-byte "VAGp" header sector; big_endian writes the size and rate fields byte-swapped.
std::string vagp_header(uint32_t rate, uint32_t body_size, bool big_endian = false);
// `blocks` 16-byte ADPCM blocks (flags byte 0) numbered from `first`.
std::string counting_body(uint32_t blocks, uint32_t first = 0);
// The index a counting block carries.
uint32_t block_index(const void* block);

// An interleaved "SShd" stream file (header sector and body, 48 kHz, SPU2 ADPCM): a sine of
// `hz[c]` on each channel c, encoded channel by channel and cut into `interleave`-byte blocks,
// `chunks` blocks a channel (interleave / 16 x 28 samples each).
std::string sshd_sine_stream(const std::vector<double>& hz, uint32_t chunks, double amplitude,
                             uint32_t interleave = 2048);

// A 440 Hz sine (amplitude 12,000 at 48 kHz) of `frames` stereo frames in the sound-data input's
// layout: blocks of 256 left then 256 right 16-bit samples.
std::string ads_sine_body(uint32_t frames);

}  // namespace stream_fixture
