// The SPU2 mixer: a voice's blocks. ADPCM decoding, the voice's table of decoded blocks (looked
// up before decoding), the block visit (IRQ test, header flags, loop start) and the window of
// source samples a run reads. Used by the key-on (snd_mixer.cpp) and the voice path.
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/spu2/snd_mixer_int.h"

namespace sndmix {
namespace {

// ADPCM filter pairs (positive, negative).
constexpr int kFiltPos[5] = {0, 60, 115, 98, 122};
constexpr int kFiltNeg[5] = {0, 0, -52, -55, -60};

// One block: the header and 7 data halfwords of 4 nibbles each, low nibble first.
inline void decode_block(uint16_t header, const int16_t* data, int32_t& s1, int32_t& s2,
                         int16_t* out) {
  int shift = header & 0xF;
  if (shift > 12) shift = 9;
  int filter = (header >> 4) & 7;
  if (filter > 4) filter = 4;
  const int p = kFiltPos[filter], n = kFiltNeg[filter];
  for (int j = 0; j < 28; j++) {
    const int nib = (static_cast<uint16_t>(data[j >> 2]) >> (4 * (j & 3))) & 0xF;
    const int32_t x = static_cast<int16_t>(static_cast<uint16_t>(nib << 12)) >> shift;
    const int32_t y = clamp16(x + ((s1 * p + s2 * n + 32) >> 6));
    out[j] = static_cast<int16_t>(y);
    s2 = s1;
    s1 = y;
  }
}

inline uint64_t decoded_key(int16_t s1, int16_t s2) {
  return uint64_t{1} << 32 | uint32_t{static_cast<uint16_t>(s1)} << 16 | static_cast<uint16_t>(s2);
}

// A block not in the voice's table of decoded blocks: decoded into its slot.
__attribute__((noinline)) void decode_into(SndVoice& v, int slot, uint16_t header, const int16_t* raw,
                                           int16_t s1, int16_t s2) {
  SndDecoded& d = v.decoded[slot];
  int32_t p1 = s1, p2 = s2;
  decode_block(header, raw + 1, p1, p2, d.out);
  std::memcpy(v.raw[slot], raw, 16);
  d.key = decoded_key(s1, s2);
}

// Whether the voice's slot holds the block `raw` decoded from the predictor state `key`.
inline bool decoded_hit(const SndVoice& v, int slot, const int16_t* raw, uint64_t key) {
  const __m128i same = _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(v.raw[slot])),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw)));
  return (v.decoded[slot].key == key) & (_mm_movemask_epi8(same) == 0xFFFF);
}

__attribute__((noinline)) void block_irq_test(SndMixer* m, uint32_t a) {
  irq_test(m, [a](uint32_t irqa) { return ((irqa - a) & 0xFFFF8) == 0; });
}

// The block at the voice's next address with the predictor state (s1, s2): the IRQ test, the
// header's flags and loop start; returns its slot in the voice's table.
inline int voice_block(SndMixer* m, SndVoice& v, int16_t s1, int16_t s2) {
  const uint32_t a = v.next & 0xFFFF8;
  if ((m->core[0].attr | m->core[1].attr) & 0x40) block_irq_test(m, a);
  const uint16_t header = static_cast<uint16_t>(m->ram[a]);
  v.flags = static_cast<uint16_t>(header >> 8);
  if ((header & 0x400) && !v.loop_fixed) v.loop = a;
  // a <= 0xFFFF8, so the block never wraps.
  const int16_t* raw = &m->ram[a];
  const int slot = static_cast<int>((a >> 3) & 3);
  if (!decoded_hit(v, slot, raw, decoded_key(s1, s2))) decode_into(v, slot, header, raw, s1, s2);
  return slot;
}

// The voice moves on to the block at its next address: the current block's last three samples
// become the history, and its last two the predictor state.
inline void voice_decode(SndMixer* m, SndVoice& v) {
  const int16_t* out = v.decoded[v.cur].out;
  const int16_t s1 = out[27], s2 = out[26];
  v.hist[0] = out[25];
  v.hist[1] = s2;
  v.hist[2] = s1;
  v.cur = static_cast<uint16_t>(voice_block(m, v, s1, s2));
}

// A voice's source as a window: the history, then the current block's 28 samples (and 4 more
// that mean nothing).
inline void window_load(const SndVoice& v, int16_t* win) {
  std::memcpy(win, v.hist, sizeof v.hist);  // its fourth entry is overwritten next
  const __m128i* d = reinterpret_cast<const __m128i*>(v.decoded[v.cur].out);
  for (int k = 0; k < 4; k++) _mm_storeu_si128(reinterpret_cast<__m128i*>(win + 3 + 8 * k), _mm_load_si128(d + k));
}

}  // namespace
}  // namespace sndmix
