#include "tests/support/vu1_forge.h"

#include <algorithm>
#include <cstring>

#include "runtime/rq/rq_vu1.h"
#include "tests/support/dma_chain.h"

namespace {
constexpr uint32_t kPrime = 0x01000193u;

uint32_t inverse(uint32_t a) {  // modulo 2^32, a odd
  uint32_t x = a;
  for (int i = 0; i < 5; i++) x *= 2 - a * x;
  return x;
}
}  // namespace

// Meet in the middle: the forward half runs two tail bytes from the zeros' state, the backward
// half undoes the last two bytes from the target; the middle byte closes the low eight bits, so
// 65,536 x 65,536 pairs matched on 24 bits leave about 256 solutions.
std::vector<uint8_t> vu1_forge_range(uint32_t start, uint32_t end, uint32_t hash) {
  const uint32_t len = (end - start) * 8;
  std::vector<uint8_t> code(len, 0);
  uint32_t h0 = 0x811C9DC5u;
  for (uint32_t i = 0; i + 5 < len; i++) h0 *= kPrime;
  struct Fwd {
    uint32_t top, h2;
    uint8_t b1, b2;
  };
  std::vector<Fwd> fwd;
  fwd.reserve(65536);
  for (uint32_t b1 = 0; b1 < 256; b1++)
    for (uint32_t b2 = 0; b2 < 256; b2++) {
      uint32_t h2 = (((h0 ^ b1) * kPrime) ^ b2) * kPrime;
      fwd.push_back({h2 >> 8, h2, static_cast<uint8_t>(b1), static_cast<uint8_t>(b2)});
    }
  std::sort(fwd.begin(), fwd.end(), [](const Fwd& a, const Fwd& b) { return a.top < b.top; });
  const uint32_t pinv = inverse(kPrime);
  const uint32_t x = hash * pinv;
  for (uint32_t b5 = 0; b5 < 256; b5++)
    for (uint32_t b4 = 0; b4 < 256; b4++) {
      uint32_t z = (((x ^ b5) * pinv) ^ b4) * pinv;  // h2 ^ b3
      auto it = std::lower_bound(fwd.begin(), fwd.end(), z >> 8,
                                 [](const Fwd& f, uint32_t top) { return f.top < top; });
      if (it == fwd.end() || it->top != z >> 8) continue;
      const uint8_t tail[5] = {it->b1, it->b2, static_cast<uint8_t>((it->h2 ^ z) & 0xFF),
                               static_cast<uint8_t>(b4), static_cast<uint8_t>(b5)};
      std::memcpy(code.data() + len - 5, tail, 5);
      return code;
    }
  return {};  // not reached for any practical range
}

std::vector<uint32_t> vu1_mpg_words(uint32_t start, const std::vector<uint8_t>& code) {
  std::vector<uint32_t> w;
  const uint32_t instructions = static_cast<uint32_t>(code.size() / 8);
  for (uint32_t done = 0; done < instructions;) {
    uint32_t n = std::min(instructions - done, 256u);
    w.push_back(vif::mpg(n & 0xFF, start + done));
    for (uint32_t i = 0; i < n * 2; i++) {
      uint32_t word;
      std::memcpy(&word, code.data() + (done * 8 + i * 4), 4);
      w.push_back(word);
    }
    done += n;
  }
  return w;
}

std::vector<uint32_t> vu1_forge_program(int row) {
  const RqVu1Prog& p = rq_vu1_progs[row];
  return vu1_mpg_words(p.start, vu1_forge_range(p.start, p.end, p.hash));
}
