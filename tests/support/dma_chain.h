// DMA chains and VIF code streams in low memory, for feeding the render queue.
#pragma once
#include <cstdint>
#include <initializer_list>

// DMA tag ids.
enum DmaTagId : uint32_t {
  DMA_REFE, DMA_CNT, DMA_NEXT, DMA_REF, DMA_REFS, DMA_CALL, DMA_RET, DMA_END
};

// CHCR values: direction to the peripheral, chain mode, optional TTE/TIE/ASP and tag ID.
inline uint32_t dma_chcr_chain(bool tte = false, bool tie = false, uint32_t asp = 0,
                               uint32_t tag_id = 0) {
  return 1u | (1u << 2) | (asp & 3) << 4 | (tte ? 0x40u : 0u) | (tie ? 0x80u : 0u) |
         (tag_id & 7) << 28;
}
inline uint32_t dma_chcr_normal() { return 1u; }

// An arena of quadwords below 2 GB with an append cursor.
class DmaBuf {
 public:
  explicit DmaBuf(uint32_t quadwords = 4096);
  ~DmaBuf();
  DmaBuf(const DmaBuf&) = delete;
  DmaBuf& operator=(const DmaBuf&) = delete;

  // Game address of the next quadword appended.
  uint32_t here() const { return base_ + used_ * 4; }
  uint32_t base() const { return base_; }
  uint32_t* at(uint32_t address) const;
  // Appends a DMA tag; words 2 and 3 go to the VIF with TTE. Returns the tag's address.
  uint32_t tag(uint32_t id, uint32_t qwc, uint32_t addr = 0, bool irq = false, uint32_t w2 = 0,
               uint32_t w3 = 0);
  // Appends words; returns the address of the first.
  uint32_t words(std::initializer_list<uint32_t> w);
  uint32_t word(uint32_t w);
  // Pads with zero words (VIF NOP) up to a quadword boundary.
  void align();
  // Quadwords appended since the given address (which must be quadword aligned).
  uint32_t qw_since(uint32_t address) const { return (here() - address) / 16; }

 private:
  uint32_t* mem_;
  uint32_t base_;
  uint32_t cap_words_;
  uint32_t used_ = 0;
};

// VIFcodes.
namespace vif {
constexpr uint32_t IRQ = 0x80000000u;
constexpr uint32_t code(uint32_t cmd, uint32_t num = 0, uint32_t imm = 0) {
  return cmd << 24 | (num & 0xFF) << 16 | (imm & 0xFFFF);
}
constexpr uint32_t nop() { return 0; }
constexpr uint32_t stcycl(uint32_t cl, uint32_t wl) { return code(0x01, 0, cl | wl << 8); }
constexpr uint32_t offset(uint32_t n) { return code(0x02, 0, n); }
constexpr uint32_t base(uint32_t n) { return code(0x03, 0, n); }
constexpr uint32_t itop(uint32_t n) { return code(0x04, 0, n); }
constexpr uint32_t stmod(uint32_t m) { return code(0x05, 0, m); }
constexpr uint32_t mark(uint32_t n) { return code(0x07, 0, n); }
constexpr uint32_t mscal(uint32_t a) { return code(0x14, 0, a); }
constexpr uint32_t mscalf(uint32_t a) { return code(0x15, 0, a); }
constexpr uint32_t mscnt() { return code(0x17); }
constexpr uint32_t stmask() { return code(0x20); }
constexpr uint32_t strow() { return code(0x30); }
constexpr uint32_t stcol() { return code(0x31); }
constexpr uint32_t mpg(uint32_t num, uint32_t addr) { return code(0x4A, num, addr); }
constexpr uint32_t direct(uint32_t qwc) { return code(0x50, 0, qwc); }
constexpr uint32_t directhl(uint32_t qwc) { return code(0x51, 0, qwc); }
// Formats by VN << 2 | VL.
enum Fmt : uint32_t {
  S32 = 0x0, S16 = 0x1, S8 = 0x2, V2_32 = 0x4, V2_16 = 0x5, V2_8 = 0x6, V3_32 = 0x8,
  V3_16 = 0x9, V3_8 = 0xA, V4_32 = 0xC, V4_16 = 0xD, V4_8 = 0xE, V4_5 = 0xF
};
constexpr uint32_t USN = 1u << 14, FLG = 1u << 15, MASKED = 1u << 28;
constexpr uint32_t unpack(Fmt f, uint32_t num, uint32_t addr, uint32_t flags = 0) {
  return (0x60u | f) << 24 | (num & 0xFF) << 16 | (addr & 0x3FF) | flags;
}
}  // namespace vif
