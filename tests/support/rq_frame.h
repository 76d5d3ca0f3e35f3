// GS work for whole frames, sent through GIF path 3 of a queue: drawing state, sprites, image
// uploads, CLUT loads, readbacks and the display registers, as the game's packets would set them.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/rq/rq_gif.h"
#include "runtime/rq/rq_gsmem.h"
#include "runtime/rq/rq_int.h"
#include "tests/support/gif_packet.h"

namespace rqf {

enum : uint32_t {
  PRIM = 0x00, RGBAQ = 0x01, UV = 0x03, XYZ2 = 0x05, TEX0_1 = 0x06, TEX1_1 = 0x14,
  XYOFFSET_1 = 0x18, TEXCLUT = 0x1C, SCISSOR_1 = 0x40, ALPHA_1 = 0x42, TEST_1 = 0x47,
  FRAME_1 = 0x4C, ZBUF_1 = 0x4E, BITBLTBUF = 0x50, TRXPOS = 0x51, TRXREG = 0x52, TRXDIR = 0x53,
};
// PRIM bits.
constexpr uint32_t SPRITE = 6, TME = 0x10, FST = 0x100;
constexpr uint64_t CENTRE = 0x8000ull | 0x8000ull << 32;  // XYOFFSET at (2048, 2048)

inline void send(Rq* rq, const std::vector<RqQw>& v) {
  rqp_gif_transfer(rq, 3, v.data(), static_cast<uint32_t>(v.size()));
}
inline void reg(Rq* rq, uint32_t r, uint64_t v) { send(rq, gif::ad_packet({{r, v}})); }

// Each helper below builds its packet (the *_packet form) and sends it.

inline uint64_t frame(uint32_t fbp, uint32_t fbw, uint32_t psm) {
  return fbp | static_cast<uint64_t>(fbw) << 16 | static_cast<uint64_t>(psm) << 24;
}
inline uint64_t scissor(uint32_t w, uint32_t h) {
  return static_cast<uint64_t>(w - 1) << 16 | static_cast<uint64_t>(h - 1) << 48;
}

// Context 1 drawing into a frame buffer (and a depth buffer when zpsm is 0x30 or more) with the
// scissor at w x h, no alpha test, depth test as given (0 off).
inline std::vector<RqQw> target_packet(uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t w,
                                      uint32_t h, uint32_t zbp = 0, uint32_t zpsm = 0,
                                      uint32_t ztst = 0) {
  return gif::ad_packet({{FRAME_1, frame(fbp, fbw, psm)},
                           {XYOFFSET_1, CENTRE},
                           {SCISSOR_1, scissor(w, h)},
                           {ZBUF_1, zpsm ? (zbp | static_cast<uint64_t>(zpsm & 0xF) << 24)
                                         : (1ull << 32)},
                           {TEST_1, ztst ? (0x10000ull | static_cast<uint64_t>(ztst) << 17) : 0}});
}
inline void target(Rq* rq, uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t w, uint32_t h,
                   uint32_t zbp = 0, uint32_t zpsm = 0, uint32_t ztst = 0) {
  send(rq, target_packet(fbp, fbw, psm, w, h, zbp, zpsm, ztst));
}

// A sprite from (x0, y0) to (x1, y1) in pixels; textured ones map texels (u0, v0)-(u1, v1).
inline std::vector<RqQw> sprite_packet(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                      uint32_t rgba, uint32_t z = 0, bool textured = false,
                                      uint32_t u0 = 0, uint32_t v0 = 0, uint32_t u1 = 0,
                                      uint32_t v1 = 0) {
  using namespace gif;
  const uint32_t prim = SPRITE | (textured ? TME | FST : 0);
  std::vector<RqQw> v{tag(1, false, PACKED, 6, D_PRIM | D_RGBAQ << 4 | D_UV << 8 | D_XYZ2 << 12 |
                                                   static_cast<uint64_t>(D_UV) << 16 |
                                                   static_cast<uint64_t>(D_XYZ2) << 20),
                      qw(prim, 0, 0, 0),
                      rgbaq(rgba & 0xFF, (rgba >> 8) & 0xFF, (rgba >> 16) & 0xFF, rgba >> 24),
                      uv(u0 * 16, v0 * 16), xyz2(x0, y0, z), uv(u1 * 16, v1 * 16), xyz2(x1, y1, z)};
  return v;
}
inline void sprite(Rq* rq, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgba,
                   uint32_t z = 0, bool textured = false, uint32_t u0 = 0, uint32_t v0 = 0,
                   uint32_t u1 = 0, uint32_t v1 = 0) {
  send(rq, sprite_packet(x0, y0, x1, y1, rgba, z, textured, u0, v0, u1, v1));
}

// A host-to-local image transfer of w x h pixels at (x, y) of a buffer; bytes as the GS takes them.
inline std::vector<RqQw> upload_packet(uint32_t dbp, uint32_t dbw, uint32_t dpsm, uint32_t x,
                                      uint32_t y, uint32_t w, uint32_t h,
                                      const std::vector<uint8_t>& bytes) {
  using namespace gif;
  std::vector<RqQw> v = ad_packet({{BITBLTBUF, static_cast<uint64_t>(dbp) << 32 | static_cast<uint64_t>(dbw) << 48 |
                                      static_cast<uint64_t>(dpsm) << 56},
                      {TRXPOS, static_cast<uint64_t>(x) << 32 | static_cast<uint64_t>(y) << 48},
                      {TRXREG, w | static_cast<uint64_t>(h) << 32},
                      {TRXDIR, 0}});
  const uint32_t nq = static_cast<uint32_t>((bytes.size() + 15) / 16);
  const size_t at = v.size();
  v.push_back(tag(nq, false, IMAGE, 0, 0));
  v.resize(at + 1 + nq, RqQw{});
  std::memcpy(v.data() + at + 1, bytes.data(), bytes.size());
  return v;
}
inline void upload(Rq* rq, uint32_t dbp, uint32_t dbw, uint32_t dpsm, uint32_t x, uint32_t y,
                   uint32_t w, uint32_t h, const std::vector<uint8_t>& bytes) {
  send(rq, upload_packet(dbp, dbw, dpsm, x, y, w, h, bytes));
}

// A local-to-host transfer of w x h pixels at (x, y) of a buffer; deliver it with channel 1.
inline std::vector<RqQw> readback_packet(uint32_t sbp, uint32_t sbw, uint32_t spsm, uint32_t x,
                                        uint32_t y, uint32_t w, uint32_t h) {
  return gif::ad_packet({{BITBLTBUF, sbp | static_cast<uint64_t>(sbw) << 16 |
                                           static_cast<uint64_t>(spsm) << 24},
                           {TRXPOS, x | static_cast<uint64_t>(y) << 16},
                           {TRXREG, w | static_cast<uint64_t>(h) << 32},
                           {TRXDIR, 1}});
}
inline void readback(Rq* rq, uint32_t sbp, uint32_t sbw, uint32_t spsm, uint32_t x, uint32_t y,
                     uint32_t w, uint32_t h) {
  send(rq, readback_packet(sbp, sbw, spsm, x, y, w, h));
}

// Circuit 1 alone showing w x h pixels of a frame buffer.
inline void display(Rq* rq, uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t w, uint32_t h) {
  const uint64_t pmode = 1 | 1u << 5 | 0xFFu << 8;
  const uint64_t dispfb = fbp | static_cast<uint64_t>(fbw) << 9 | static_cast<uint64_t>(psm) << 15;
  const uint64_t disp = static_cast<uint64_t>(w - 1) << 32 | static_cast<uint64_t>(h - 1) << 44;
  rq_priv_write(rq, 0x12000000, 8, &pmode);
  rq_priv_write(rq, 0x12000070, 8, &dispfb);
  rq_priv_write(rq, 0x12000080, 8, &disp);
}

}  // namespace rqf
