// SHA-1 (FIPS 180): identity check of the disc and state hashes of the test harness.
#pragma once
#include <cstddef>
#include <cstdint>

struct Sha1 {
  uint32_t h[5];
  uint64_t bytes;     // total bytes hashed so far
  uint8_t block[64];  // pending input
  uint32_t fill;      // bytes in block
};

void sha1_init(Sha1* c);
void sha1_update(Sha1* c, const void* data, size_t size);
// Finishes the hash into digest (20 bytes); the context must be initialised again before reuse.
void sha1_final(Sha1* c, uint8_t digest[20]);
// 40 lower-case hexadecimal characters and a NUL into out (41 bytes).
void sha1_hex(const uint8_t digest[20], char out[41]);
