// The per-vblank state hash: its hash primitives, and what tests reach of its state. The host
// calls statehash_vblank (declared in sbx.h) once per vblank while YRBO_STATE_HASH is on.
#pragma once
#include <cstdint>

// h = (h ^ v) * golden ratio, then h ^= h >> 29.
uint64_t statehash_step(uint64_t h, uint64_t v);
// FNV-1a (64-bit prime) from the hash of the empty text, 0x14650FB0739D0383.
constexpr uint64_t statehash_text(const char* text) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (const char* p = text; *p; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= 0x100000001B3ull;
  }
  return h;
}
// The 64-bit finaliser that spreads one element's hash before an unordered sum.
uint64_t statehash_mix(uint64_t x);
// The printed form of a 64-bit hash: the XOR of its halves.
inline uint32_t statehash_fold(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }

// Marker values hashed in place of memory.
constexpr uint64_t STATEHASH_UNREADABLE = 0x00756E7265616462ull;
constexpr uint64_t STATEHASH_NULL = 0x000000006E756C6Cull;
constexpr uint64_t STATEHASH_MEMO = 0x000000006D656D6Full;

// Forgets the compiled fields file and every per-run state, so that the next statehash_vblank
// loads again (tests).
void statehash_reset();
// -1 not loaded yet, 0 off after an error, 1 hashing.
int statehash_state();
// Full-tier items whose saved sub-hash was reused because their bytes had not changed (tests).
int statehash_memo_hits();
// Areas whose hashes were taken from their last walk because nothing it read had changed (tests).
int statehash_area_reuses();
