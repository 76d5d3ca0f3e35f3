// The header blocks of streamed sound files: an "SShd" chunk (with the head of the body chunk) or
// a "VAGp" header in the first 2048-byte sector; the body follows at byte 2048. All fields are
// little-endian 32-bit words.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mfstrm {

constexpr int kHeaderBlock = 2048;

enum class HeaderKind { kSShd, kVagp };

struct StreamHeader {
  HeaderKind kind;
  uint32_t chunk_size;  // SShd only
  uint32_t type;        // SShd only; 0x10 = 4-bit ADPCM
  uint32_t rate;
  uint32_t channels;
  uint32_t interleave;
  int32_t loop_start;  // in 16-byte blocks of one channel; -1 none
  int32_t loop_end;
  char body_tag[4];  // SShd only
  uint32_t body_size;  // all channels
  bool loops() const { return loop_start != -1 && loop_end != -1; }
  uint32_t channel_size() const { return channels ? body_size / channels : 0; }
};

// Reads the fields of either header (the ADS player's view: nothing checked but the tag).
// 0, or -1 for a block shorter than its header or an unknown tag (logged with the tag).
int ReadStreamHeader(const void* block, size_t length, StreamHeader* out);

// The interleaved VAG streamer's view: ReadStreamHeader, then an SShd must be 4-bit ADPCM (type
// 0x10) with 1 or 2 channels, and either kind a rate that is a non-zero multiple of 12000.
// 0, or -1 with a line naming the cause.
int ReadIvagHeader(const void* block, size_t length, StreamHeader* out);

}  // namespace mfstrm
