/*
 * Computes SHA-1 digests from input fed in pieces of any size. A caller runs sha1_init, then
 * sha1_update as often as needed, then sha1_final; sha1_hex only formats a finished digest. Sha1
 * carries the running state between calls, and up to 63 bytes wait in its block until sha1_block
 * can mix in a full one.
 */
#include "runtime/disc/sha1.h"

#include <cstring>

namespace {
uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void sha1_block(Sha1* c, const uint8_t* p) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t(p[4 * i]) << 24) | (uint32_t(p[4 * i + 1]) << 16) |
           (uint32_t(p[4 * i + 2]) << 8) | uint32_t(p[4 * i + 3]);
  for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = c->h[0], b = c->h[1], cc = c->h[2], d = c->h[3], e = c->h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & cc) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ cc ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & cc) | (b & d) | (cc & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ cc ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = rol(a, 5) + f + e + k + w[i];
    e = d;
    d = cc;
    cc = rol(b, 30);
    b = a;
    a = t;
  }
  c->h[0] += a;
  c->h[1] += b;
  c->h[2] += cc;
  c->h[3] += d;
  c->h[4] += e;
}
}  // namespace

void sha1_init(Sha1* c) {
  c->h[0] = 0x67452301;
  c->h[1] = 0xEFCDAB89;
  c->h[2] = 0x98BADCFE;
  c->h[3] = 0x10325476;
  c->h[4] = 0xC3D2E1F0;
  c->bytes = 0;
  c->fill = 0;
}

void sha1_update(Sha1* c, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  c->bytes += size;
  // Pending bytes go first to keep the input order: with fill 60 and size 10, 4 bytes complete the
  // block and the other 6 are stored below.
  if (c->fill) {
    size_t take = 64 - c->fill < size ? 64 - c->fill : size;
    std::memcpy(c->block + c->fill, p, take);
    c->fill += static_cast<uint32_t>(take);
    p += take;
    size -= take;
    if (c->fill < 64) return;
    sha1_block(c, c->block);
    c->fill = 0;
  }
  for (; size >= 64; p += 64, size -= 64) sha1_block(c, p);
  if (size) {
    std::memcpy(c->block, p, size);
    c->fill = static_cast<uint32_t>(size);
  }
}

void sha1_final(Sha1* c, uint8_t digest[20]) {
  const uint64_t bits = c->bytes * 8;
  c->block[c->fill++] = 0x80;
  // The length needs the last 8 bytes: fill 60 becomes 61 with the 0x80 byte, so zeros end this
  // block and the length goes into another.
  if (c->fill > 56) {
    std::memset(c->block + c->fill, 0, 64 - c->fill);
    sha1_block(c, c->block);
    c->fill = 0;
  }
  std::memset(c->block + c->fill, 0, 56 - c->fill);
  // Bit count, high byte first: 3 input bytes put 24 into block[63].
  for (int i = 0; i < 8; ++i) c->block[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  sha1_block(c, c->block);
  c->fill = 0;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(c->h[i] >> (24 - 8 * j));
}

void sha1_hex(const uint8_t digest[20], char out[41]) {
  static const char hex[] = "0123456789abcdef";
  for (int i = 0; i < 20; ++i) {
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 15];
  }
  out[40] = 0;
}
