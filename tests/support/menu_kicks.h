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
