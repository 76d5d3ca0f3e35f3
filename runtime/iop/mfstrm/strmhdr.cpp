/*
 * Decodes the first block of a streamed sound file into one StreamHeader, whichever of its two
 * known tags it carries. ReadIvagHeader runs ReadStreamHeader into a local copy and then applies
 * its own limits on top. Neither writes the caller's output until its last check has passed, and
 * nothing is kept between calls.
 */
#include "runtime/iop/mfstrm/strmhdr.h"

#include <cstring>

#include "runtime/log/log.h"

namespace mfstrm {
namespace {

constexpr size_t kSShdRead = 40;
constexpr size_t kVagpRead = 20;

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The tag as text for a message: bytes outside printable ASCII shown as '?'.
void tag_text(const uint8_t* p, char out[5]) {
  for (int i = 0; i < 4; ++i) out[i] = p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '?';
  out[4] = 0;
}

}  // namespace

int ReadStreamHeader(const void* block, size_t length, StreamHeader* out) {
  if (!block || !out || length < 4) {
    plat_log("mfstrm: stream header of %zu bytes is too short", length);
    return -1;
  }
  const uint8_t* p = static_cast<const uint8_t*>(block);
  StreamHeader h{};
  if (std::memcmp(p, "SShd", 4) == 0) {
    if (length < kSShdRead) {
      plat_log("mfstrm: SShd header of %zu bytes is too short", length);
      return -1;
    }
    h.kind = HeaderKind::kSShd;
    h.chunk_size = le32(p + 4);
    h.type = le32(p + 8);
    h.rate = le32(p + 12);
    h.channels = le32(p + 16);
    h.interleave = le32(p + 20);
    h.loop_start = static_cast<int32_t>(le32(p + 24));
    h.loop_end = static_cast<int32_t>(le32(p + 28));
    std::memcpy(h.body_tag, p + 32, 4);
    h.body_size = le32(p + 36);
  } else if (std::memcmp(p, "VAGp", 4) == 0) {
    if (length < kVagpRead) {
      plat_log("mfstrm: VAGp header of %zu bytes is too short", length);
      return -1;
    }
    h.kind = HeaderKind::kVagp;
    h.body_size = le32(p + 12);
    h.rate = le32(p + 16);
    // Channel count and loop points are fixed here, not read; -1 in both loop fields makes loops()
    // false.
    h.channels = 1;
    h.interleave = 0;
    h.loop_start = h.loop_end = -1;
  } else {
    char tag[5];
    tag_text(p, tag);
    plat_log("mfstrm: unknown stream header tag \"%s\"", tag);
    return -1;
  }
  *out = h;
  return 0;
}

int ReadIvagHeader(const void* block, size_t length, StreamHeader* out) {
  StreamHeader h{};
  if (ReadStreamHeader(block, length, &h) != 0) return -1;
  // The kind test matters: a VAGp header leaves type at 0 and would otherwise be refused.
  if (h.kind == HeaderKind::kSShd && h.type != 0x10) {
    plat_log("mfstrm: SShd type %x is 16-bit PCM, not 4-bit ADPCM", h.type);
    return -1;
  }
  // Zero needs its own test because 0 % 12000 is 0. 24000 and 48000 pass; 44100 leaves 8100 and is
  // refused.
  if (h.rate == 0 || h.rate % 12000 != 0) {
    plat_log("mfstrm: stream rate %u is not a multiple of 12000", h.rate);
    return -1;
  }
  if (h.channels != 1 && h.channels != 2) {
    plat_log("mfstrm: stream of %u channels", h.channels);
    return -1;
  }
  // A null out is accepted here, unlike in ReadStreamHeader: the call then only checks the block.
  if (out) *out = h;
  return 0;
}

}  // namespace mfstrm
