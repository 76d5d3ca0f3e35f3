// The transfers of the immediate menu drawing, captured instead of sent: each kick with its
// arguments and the packet it named (a chain kick keeps the eight quadwords of an upload
// packet at its first tag), and each normal-mode send with the GIF channel's CHCR as it stood.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/sdk/dma.h"
#include "runtime/plat/gptr.h"
#include "src/menu/mdraw.h"

struct MenuKick {
  uint32_t channel, chcr, madr, qwc, tadr;
  std::vector<uint32_t> words;
};

class MenuKickCapture {
 public:
  MenuKickCapture() {
    self() = this;
    const MDrawKickHooks h{&kick, &send_n};
    MDraw_SetKickHooks(&h);
  }
  ~MenuKickCapture() {
    MDraw_SetKickHooks(nullptr);
    self() = nullptr;
  }
  MenuKickCapture(const MenuKickCapture&) = delete;
  MenuKickCapture& operator=(const MenuKickCapture&) = delete;

  std::vector<MenuKick> kicks;
  std::vector<MenuKick> sends;
  std::vector<uint32_t> chcr_at_send;

 private:
  static MenuKickCapture*& self() {
    static MenuKickCapture* s = nullptr;
    return s;
  }
  static std::vector<uint32_t> words_at(uint32_t addr, uint32_t qwc) {
    std::vector<uint32_t> w(size_t(qwc) * 4);
    if (addr && qwc) std::memcpy(w.data(), gptr<uint8_t>::from_addr(addr).get(), w.size() * 4);
    return w;
  }
  static uint32_t kick(Rq*, uint32_t channel, uint32_t chcr, uint32_t madr, uint32_t qwc, uint32_t tadr) {
    MenuKick k{channel, chcr, madr, qwc, tadr, madr ? words_at(madr, qwc) : words_at(tadr, 8)};
    self()->kicks.push_back(std::move(k));
    return 0;
  }
  static int send_n(sceDmaChan* chan, const void* data, int qwc) {
    self()->chcr_at_send.push_back(sdk_dma_reg(chan)->chcr);
    self()->sends.push_back(MenuKick{2, 0, gaddr(data), uint32_t(qwc), 0, words_at(gaddr(data), uint32_t(qwc))});
    return 0;
  }
};

// What the captured kicks drew, in screen pixels.
namespace menukick {
// An unfiltered textured sprite: where, which texels, colour (RGBA, red low).
struct Sprite {
  int x, y, w, h, uL, vT, uR, vB;
  uint32_t rgba;
  bool operator==(const Sprite&) const = default;
};
// The nine-quadword packets of DF_MDRAW_DrawTexSprite, in kick order.
inline std::vector<Sprite> tex_sprites(const std::vector<MenuKick>& kicks) {
  std::vector<Sprite> out;
  for (const MenuKick& k : kicks) {
    if (!k.madr || k.qwc != 9) continue;
    auto i = [&](int n) { return int32_t(k.words[size_t(n)]); };
    const int x0 = (i(24) - 0x6C00) / 16, y0 = (i(25) - 0x7200) / 16;
    const int x1 = (i(32) - 0x6C00) / 16, y1 = (i(33) - 0x7200) / 16;
    out.push_back({x0, y0, x1 - x0, y1 - y0, (i(20) - 8) / 16, (i(21) - 8) / 16, i(28) / 16, i(29) / 16,
                   k.words[16] | k.words[17] << 8 | k.words[18] << 16 | k.words[19] << 24});
  }
  return out;
}
// The first vertex colour of every line strip (GS primitive 2).
inline std::vector<uint32_t> line_colours(const std::vector<MenuKick>& kicks) {
  std::vector<uint32_t> out;
  for (const MenuKick& k : kicks) {
    if (!k.madr || k.words.size() < 8 || !(k.words[1] & 0x4000) || ((k.words[1] >> 15) & 7) != 2) continue;
    out.push_back(k.words[4] | k.words[5] << 8 | k.words[6] << 16 | k.words[7] << 24);
  }
  return out;
}
// Texture-font glyphs (not their shadows): {x, y, height, alpha}.
inline std::vector<std::vector<int>> font_glyphs(const std::vector<MenuKick>& kicks) {
  std::vector<std::vector<int>> out;
  for (const MenuKick& k : kicks) {
    if (!k.madr) continue;
    const std::vector<uint32_t>& w = k.words;
    uint32_t blend = 0;
    size_t q = 0;
    const size_t n = w.size() / 4;
    while (q < n) {
      const uint32_t nloop = w[4 * q] & 0x7FFF, nreg = w[4 * q + 1] >> 28;
      const uint64_t regs = w[4 * q + 2] | uint64_t(w[4 * q + 3]) << 32;
      ++q;
      if (regs == 0xE && nreg == 1) {
        for (uint32_t i = 0; i < nloop && q < n; ++i, ++q)
          if (w[4 * q + 2] == 0x42) blend = w[4 * q];
        continue;
      }
      if (nreg == 0) break;
      for (uint32_t i = 0; i < nloop && q + nreg <= n; ++i, q += nreg) {
        if (blend != 0x48) continue;
        const int x0 = (int(w[4 * q + 8]) - 0x6C00 + 8) / 16, y0 = (int(w[4 * q + 9]) + 3) / 16 - 1824;
        const int y1 = (int(w[4 * q + 17]) + 3) / 16 - 1824;
        out.push_back({x0, y0, y1 - y0, int(w[4 * q + 3])});
      }
    }
  }
  return out;
}
}  // namespace menukick
