/*
 * Assembles sound streams in memory. Header sectors start as zeroed 2048-byte strings, and their
 * numeric fields go through one 32-bit writer. The sine stream encodes each channel whole,
 * interleaves the results and fills in its header last, because the body size is taken from the
 * finished body.
 */
#include "tests/support/stream_headers.h"

#include <cstring>
#include <vector>

#include "tests/support/sound.h"

namespace stream_fixture {
namespace {

// Shifts place the bytes, so the host's byte order plays no part: 0x1234 is stored as 34 12 00 00,
// or as 00 00 12 34 with big set.
void put(std::string& s, size_t at, uint32_t v, bool big = false) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (big ? 24 - 8 * i : 8 * i));
}

}  // namespace

std::string sshd_header(const SShd& h) {
  std::string s(2048, '\0');
  std::memcpy(s.data(), "SShd", 4);
  put(s, 4, 24);
  put(s, 8, h.type);
  put(s, 12, h.rate);
  put(s, 16, h.channels);
  put(s, 20, h.interleave);
  put(s, 24, static_cast<uint32_t>(h.loop_start));
  put(s, 28, static_cast<uint32_t>(h.loop_end));
  std::memcpy(s.data() + 32, "SSbd", 4);
  put(s, 36, h.body_size);
  return s;
}

std::string vagp_header(uint32_t rate, uint32_t body_size, bool big_endian) {
  std::string s(2048, '\0');
  std::memcpy(s.data(), "VAGp", 4);
  put(s, 12, body_size, big_endian);
  put(s, 16, rate, big_endian);
  return s;
}

std::string counting_body(uint32_t blocks, uint32_t first) {
  std::string s(static_cast<size_t>(blocks) * 16, '\0');
  for (uint32_t i = 0; i < blocks; ++i) {
    const size_t at = static_cast<size_t>(i) * 16;
    s[at] = 0x0C;  // shift 12, filter 0
    // block_index reads the index back from byte 4, so the two offsets must stay in step.
    put(s, at + 4, first + i);
    put(s, at + 8, ~(first + i));
  }
  return s;
}

uint32_t block_index(const void* block) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(block) + 4, 4);
  return v;
}

std::string sshd_sine_stream(const std::vector<double>& hz, uint32_t chunks, double amplitude, uint32_t interleave) {
  // A 2048-byte chunk is 128 ADPCM blocks, hence 128 * 28 = 3584 samples a channel.
  const size_t samples = static_cast<size_t>(chunks) * interleave / 16 * 28;
  std::vector<std::string> ch;
  for (double f : hz) {
    const std::vector<uint16_t> v = sndfx::vag_encode(sndfx::pcm_sine(samples, f, 48000, amplitude));
    ch.emplace_back(reinterpret_cast<const char*>(v.data()), v.size() * 2);
  }
  std::string body;
  for (uint32_t c = 0; c < chunks; ++c) {
    for (const std::string& s : ch) body += s.substr(static_cast<size_t>(c) * interleave, interleave);
  }
  SShd h;
  h.channels = static_cast<uint32_t>(hz.size());
  h.interleave = interleave;
  h.body_size = static_cast<uint32_t>(body.size());
  return sshd_header(h) + body;
}

std::string ads_sine_body(uint32_t frames) {
  const std::vector<int16_t> pcm = sndfx::pcm_sine(frames, 440, 48000, 12000);
  std::string b(frames * 4, '\0');
  for (uint32_t f = 0; f < frames; ++f) {
    // Frame 300 is place 44 of block 1: left at byte 1112, right at 1624. With frames a multiple
    // of 256, the last right half ends exactly at frames * 4.
    const uint32_t block = f / 256, at = f % 256;
    std::memcpy(&b[block * 1024 + at * 2], &pcm[f], 2);
    std::memcpy(&b[block * 1024 + 512 + at * 2], &pcm[f], 2);
  }
  return b;
}

}  // namespace stream_fixture
