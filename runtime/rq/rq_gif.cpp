// GIF paths 1-3 and the GS register file: packet parsing, primitive assembly from vertex kicks,
// CLUT loads and image transfers, all turned into records of the frame's list.
#include "runtime/rq/rq_gif.h"

#include <algorithm>
#include <cstring>

#include "runtime/rq/rq_int.h"

namespace {

// GS register numbers.
enum : uint32_t {
  R_PRIM = 0x00, R_RGBAQ = 0x01, R_ST = 0x02, R_UV = 0x03, R_XYZF2 = 0x04, R_XYZ2 = 0x05,
  R_TEX0_1 = 0x06, R_TEX0_2 = 0x07, R_FOG = 0x0A, R_XYZF3 = 0x0C, R_XYZ3 = 0x0D,
  R_TEX2_1 = 0x16, R_TEX2_2 = 0x17, R_PRMODECONT = 0x1A, R_PRMODE = 0x1B, R_TEXCLUT = 0x1C,
  R_TEXA = 0x3B, R_FOGCOL = 0x3D, R_DIMX = 0x44, R_DTHE = 0x45, R_COLCLAMP = 0x46,
  R_PABE = 0x49, R_BITBLTBUF = 0x50, R_TRXPOS = 0x51, R_TRXREG = 0x52, R_TRXDIR = 0x53,
  R_HWREG = 0x54, R_SIGNAL = 0x60, R_FINISH = 0x61, R_LABEL = 0x62,
};

constexpr uint32_t FLG_PACKED = 0, FLG_REGLIST = 1;

// The context record slot of a register with _1 and _2 variants (TEX0 and TEX2 excluded).
uint64_t* ctx_slot(Rq* rq, uint32_t r) {
  // A null result means the register has no per-context slot here; rqg_write_reg then handles it
  // in its own switch. Index 0 holds the _1 registers and index 1 the _2 registers.
  RqGsCtx* c = rq->gs_ctx;
  switch (r) {
    case 0x08: return &c[0].clamp;
    case 0x09: return &c[1].clamp;
    case 0x14: return &c[0].tex1;
    case 0x15: return &c[1].tex1;
    case 0x18: return &c[0].xyoffset;
    case 0x19: return &c[1].xyoffset;
    case 0x34: return &c[0].miptbp1;
    case 0x35: return &c[1].miptbp1;
    case 0x36: return &c[0].miptbp2;
    case 0x37: return &c[1].miptbp2;
    case 0x40: return &c[0].scissor;
    case 0x41: return &c[1].scissor;
    case 0x42: return &c[0].alpha;
    case 0x43: return &c[1].alpha;
    case 0x47: return &c[0].test;
    case 0x48: return &c[1].test;
    case 0x4A: return &c[0].fba;
    case 0x4B: return &c[1].fba;
    case 0x4C: return &c[0].frame;
    case 0x4D: return &c[1].frame;
    case 0x4E: return &c[0].zbuf;
    case 0x4F: return &c[1].zbuf;
    default: return nullptr;
  }
}

// The palette formats (PSMT8, PSMT8H, PSMT4, PSMT4HL, PSMT4HH). A texture in another format has no
// use for a CLUT, so clut_rule records no load for it.
bool is_indexed(uint32_t psm) {
  return psm == 0x13 || psm == 0x1B || psm == 0x14 || psm == 0x24 || psm == 0x2C;
}

uint32_t lo32(uint64_t v) { return static_cast<uint32_t>(v); }
uint32_t hi32(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

// CLUT load by CLD; tex0 carries the CLD bits of the write.
void clut_rule(Rq* rq, uint64_t tex0) {
  uint32_t cld = static_cast<uint32_t>(tex0 >> 61);
  uint32_t cbp = static_cast<uint32_t>(tex0 >> 37) & 0x3FFF;
  bool load = false;
  switch (cld) {
    case 1: load = true; break;
    case 2: load = true; rq->cbp0 = cbp; break;
    case 3: load = true; rq->cbp1 = cbp; break;
    // CLD 4 and 5 load only on a change: with cbp0 at 0x100, a write with CBP 0x100 records
    // nothing, while 0x140 records a load and becomes the new cbp0.
    case 4:
      if (rq->cbp0 != cbp) { load = true; rq->cbp0 = cbp; }
      break;
    case 5:
      if (rq->cbp1 != cbp) { load = true; rq->cbp1 = cbp; }
      break;
    default: break;
  }
  // Tested after the switch, so cbp0 and cbp1 follow the write even when the format is not indexed
  // and no load is recorded.
  if (!load || !is_indexed(static_cast<uint32_t>(tex0 >> 20) & 0x3F)) return;
  uint64_t texclut = rq->gs_reg[R_TEXCLUT];
  rq_rec_clut(rq->rec, lo32(tex0), hi32(tex0), lo32(texclut), hi32(texclut));
}


// Uses BITBLTBUF, TRXPOS and TRXREG as they stand now, so a program must write them before TRXDIR.
// Direction 3 does nothing.
void trxdir(Rq* rq, uint64_t value) {
  const uint64_t bb = rq->gs_reg[R_BITBLTBUF], pos = rq->gs_reg[R_TRXPOS],
                 reg = rq->gs_reg[R_TRXREG];
  switch (value & 3) {
    case 0: {
      uint64_t rrw = reg & 0xFFF, rrh = (reg >> 32) & 0xFFF;
      // With a zero width or height the transfer stays inactive, and rqg_tr_write drops the data
      // that follows.
      rq->tr_active = rrw && rrh;
      // The bit count is rounded up to whole bytes: 3 x 3 pixels of 4 bits are 36 bits, (36 + 7) /
      // 8 = 5 bytes.
      rq->tr_left = static_cast<uint32_t>((rrw * rrh * rq_psm_bits((bb >> 56) & 0x3F) + 7) / 8);
      rq_rec_upload_begin(rq->rec, lo32(bb), hi32(bb), lo32(pos), hi32(pos), lo32(reg),
                          hi32(reg));
      break;
    }
    case 1:
      rq_rec_readback(rq->rec, lo32(bb), hi32(bb), lo32(pos), hi32(pos), lo32(reg), hi32(reg));
      break;
    case 2:
      rq_rec_copy(rq->rec, lo32(bb), hi32(bb), lo32(pos), hi32(pos), lo32(reg), hi32(reg));
      break;
    default: break;
  }
}

// Vertices a primitive needs, by type.
constexpr uint32_t NEEDED[8] = {1, 2, 2, 3, 3, 3, 2, 1};

// Builds a vertex from the current registers and queues it. Once the queue holds enough for the
// type, the primitive is recorded if draw is set; either way the queue then keeps just the
// vertices the next primitive shares.
void vertex_kick(Rq* rq, uint64_t value, bool xyzf, bool draw) {
  const uint64_t prim = rq->prim;
  // PRMODECONT bit 0 takes the attributes from PRIM, otherwise from PRMODE; the type in the low
  // three bits comes from PRIM in both cases.
  uint64_t attr_reg = (rq->gs_reg[R_PRMODECONT] & 1) ? prim : ((rq->prmode & ~7ull) | (prim & 7));
  uint32_t attr = lo32(attr_reg);
  uint32_t type = prim & 7;
  const RqGsCtx& c = rq->gs_ctx[(attr >> 9) & 1];

  RqVert v;
  std::memset(&v, 0, sizeof v);
  // Both values have 4 fraction bits, and the signed result may be negative. X 0x7000 with offset
  // 0x6C00 gives 0x400, which is pixel 64.
  v.x = static_cast<int32_t>(value & 0xFFFF) - static_cast<int32_t>(c.xyoffset & 0xFFFF);
  v.y = static_cast<int32_t>((value >> 16) & 0xFFFF) -
        static_cast<int32_t>((c.xyoffset >> 32) & 0xFFFF);
  uint32_t up = hi32(value);
  // XYZF carries a 24-bit Z with fog in the top byte; XYZ uses all 32 bits for Z and takes fog
  // from the FOG register.
  if (xyzf) {
    v.z = up & 0xFFFFFF;
    v.f = static_cast<uint8_t>(up >> 24);
  } else {
    v.z = up;
    v.f = static_cast<uint8_t>(rq->gs_reg[R_FOG] >> 56);
  }
  const uint64_t st = rq->gs_reg[R_ST], rgbaq = rq->gs_reg[R_RGBAQ], uv = rq->gs_reg[R_UV];
  v.s = lo32(st);
  v.t = hi32(st);
  v.q = hi32(rgbaq);
  v.u = static_cast<uint16_t>(uv & 0x3FFF);
  v.v = static_cast<uint16_t>((uv >> 16) & 0x3FFF);
  v.r = static_cast<uint8_t>(rgbaq);
  v.g = static_cast<uint8_t>(rgbaq >> 8);
  v.b = static_cast<uint8_t>(rgbaq >> 16);
  v.a = static_cast<uint8_t>(rgbaq >> 24);

  // Drops the oldest vertex of a full queue, so that the append below never goes past vq[2].
  if (rq->vq_count == 3) {
    rq->vq[0] = rq->vq[1];
    rq->vq[1] = rq->vq[2];
    rq->vq_count = 2;
  }
  rq->vq[rq->vq_count++] = v;
  uint32_t need = NEEDED[type];
  if (rq->vq_count < need) return;

  if (draw) {
    // The key is rebuilt only for the first primitive drawn after a state write cleared key_valid;
    // the primitives after it reuse it.
    if (!rq->key_valid) {
      const uint64_t env[6] = {rq->gs_reg[R_TEXA], rq->gs_reg[R_FOGCOL], rq->gs_reg[R_PABE],
                               rq->gs_reg[R_DIMX], rq->gs_reg[R_DTHE], rq->gs_reg[R_COLCLAMP]};
      rq_key_build(&rq->key, attr, hi32(attr_reg), &c, env);
      rq->key_valid = 1;
    }
    rq_rec_prim(rq->rec, &rq->key, rq->vq + (rq->vq_count - need), need);
  }
  switch (type) {
    case 2:  // line strip: the newest vertex starts the next line
      rq->vq[0] = rq->vq[rq->vq_count - 1];
      rq->vq_count = 1;
      break;
    case 4:  // triangle strip: the two newest stay
      rq->vq[0] = rq->vq[rq->vq_count - 2];
      rq->vq[1] = rq->vq[rq->vq_count - 1];
      rq->vq_count = 2;
      break;
    case 5:  // triangle fan: the first and the newest stay
      rq->vq[1] = rq->vq[rq->vq_count - 1];
      rq->vq_count = 2;
      break;
    default:
      rq->vq_count = 0;
      break;
  }
}

// One PACKED quadword by its register descriptor.
void packed(Rq* rq, uint32_t desc, const uint32_t* d) {
  switch (desc) {
    case 0x0:
      rqg_write_reg(rq, R_PRIM, d[0] & 0x7FF);
      break;
    case 0x1: {
      // This quadword has no Q. It comes from the last ST descriptor, so ST has to precede RGBAQ
      // in the register list; memcpy keeps the float's bits.
      uint32_t q;
      std::memcpy(&q, &rq->q, 4);
      rqg_write_reg(rq, R_RGBAQ,
                    (d[0] & 0xFF) | (d[1] & 0xFF) << 8 | (d[2] & 0xFF) << 16 |
                        static_cast<uint64_t>(d[3] & 0xFF) << 24 | static_cast<uint64_t>(q) << 32);
      break;
    }
    case 0x2:
      rqg_write_reg(rq, R_ST, d[0] | static_cast<uint64_t>(d[1]) << 32);
      std::memcpy(&rq->q, &d[2], 4);
      break;
    case 0x3:
      rqg_write_reg(rq, R_UV, (d[0] & 0x3FFF) | (d[1] & 0x3FFF) << 16);
      break;
    case 0x4: {
      // Z sits in bits 4 to 27 of the third word and fog in bits 4 to 11 of the fourth; both are
      // moved to their places in the 64-bit register.
      uint64_t v = (d[0] & 0xFFFF) | (d[1] & 0xFFFF) << 16 |
                   static_cast<uint64_t>((d[2] >> 4) & 0xFFFFFF) << 32 |
                   static_cast<uint64_t>((d[3] >> 4) & 0xFF) << 56;
      // Bit 15 of the last word selects the register variant that queues the vertex without
      // drawing.
      rqg_write_reg(rq, (d[3] & 0x8000) ? R_XYZF3 : R_XYZF2, v);
      break;
    }
    case 0x5: {
      uint64_t v = (d[0] & 0xFFFF) | (d[1] & 0xFFFF) << 16 | static_cast<uint64_t>(d[2]) << 32;
      rqg_write_reg(rq, (d[3] & 0x8000) ? R_XYZ3 : R_XYZ2, v);
      break;
    }
    case 0xA:
      rqg_write_reg(rq, R_FOG, static_cast<uint64_t>((d[3] >> 4) & 0xFF) << 56);
      break;
    // Address and data: the third word names the register, the first two hold its value.
    case 0xE:
      rqg_write_reg(rq, static_cast<int32_t>(d[2] & 0x7F), d[0] | static_cast<uint64_t>(d[1]) << 32);
      break;
    case 0xF:
      break;
    default:
      rqg_write_reg(rq, static_cast<int32_t>(desc), d[0] | static_cast<uint64_t>(d[1]) << 32);
      break;
  }
}

uint32_t descriptor(const RqGifPath& p) {
  // Sixteen 4-bit descriptors fill tag words 2 and 3. For reg 9 the word is 3 and the shift 4, so
  // bits 4 to 7 are taken.
  uint32_t r = p.reg;
  uint32_t word = p.tag[2 + (r >> 3)];
  return (word >> ((r & 7) * 4)) & 0xF;
}

// Next register of the loop; a loop is done when the index wraps.
void advance(RqGifPath& p) {
  if (++p.reg >= p.nreg) {
    p.reg = 0;
    p.loops--;
  }
}

}  // namespace

uint32_t rqp_gif_transfer(Rq* rq, int32_t path, const RqQw* data, uint32_t count) {
  if (path < 1 || path > 3) return 0;
  // The parse state lives in the path's record, so a packet may be split over several calls and
  // resumes where the last one stopped.
  RqGifPath& p = rq->gif[path - 1];
  uint32_t i = 0;
  while (i < count) {
    if (!p.active) {
      const uint32_t* t = data[i++].w;
      std::memcpy(p.tag, t, 16);
      p.loops = t[0] & 0x7FFF;
      p.nreg = t[1] >> 28;
      // A register count of 0 stands for 16.
      if (!p.nreg) p.nreg = 16;
      p.flg = (t[1] >> 26) & 3;
      p.reg = 0;
      // Each tag resets Q, so an RGBAQ with no ST before it in the packet gets 1.0.
      rq->q = 1.0f;
      if (p.flg == FLG_PACKED && (t[1] & (1u << 14))) rqg_write_reg(rq, R_PRIM, (t[1] >> 15) & 0x7FF);
      // A tag with no loops has no data, so the next quadword is read as a tag again.
      p.active = p.loops != 0;
      if (!p.active && path == 1 && (t[0] & 0x8000)) return i;
      continue;
    }
    if (p.flg == FLG_PACKED) {
      packed(rq, descriptor(p), data[i++].w);
      advance(p);
    } else if (p.flg == FLG_REGLIST) {
      const uint32_t* d = data[i++].w;
      // Two registers per quadword. With 3 registers and 1 loop the fourth half is padding: loops
      // is 0 by then and the half is skipped.
      for (int half = 0; half < 2 && p.loops; half++) {
        uint32_t desc = descriptor(p);
        if (desc < 0xE)
          rqg_write_reg(rq, static_cast<int32_t>(desc),
                        d[half * 2] | static_cast<uint64_t>(d[half * 2 + 1]) << 32);
        advance(p);
      }
    } else {
      // In image mode loops counts quadwords; the data may end before the packet does, and the
      // next call takes the rest.
      uint32_t n = std::min(count - i, p.loops);
      rqg_tr_write(rq, reinterpret_cast<const uint8_t*>(data + i), n * 16);
      i += n;
      p.loops -= n;
    }
    if (!p.loops) {
      p.active = 0;
      if (path == 1 && (p.tag[0] & 0x8000)) return i;
    }
  }
  return i;
}

void rqg_write_reg(Rq* rq, int32_t reg, uint64_t value) {
  uint32_t r = static_cast<uint32_t>(reg) & 0x7F;
  switch (r) {
    case R_RGBAQ: case R_ST: case R_UV: case R_XYZF2: case R_XYZ2: case R_FOG: case R_XYZF3:
    case R_XYZ3:
      break;
    default:
      rq->key_valid = 0;  // any state register may change the drawing key
      break;
  }
  if (uint64_t* slot = ctx_slot(rq, r)) {
    *slot = value;
    return;
  }
  switch (r) {
    case R_PRIM:
      rq->prim = value & 0x7FF;
      // A new PRIM drops the vertices queued so far, so an unfinished strip cannot join the next
      // primitive.
      rq->vq_count = 0;
      rq->gs_reg[r] = value;
      return;
    case R_XYZF2: case R_XYZ2:
      rq->gs_reg[r] = value;
      vertex_kick(rq, value, r == R_XYZF2, true);
      return;
    case R_XYZF3: case R_XYZ3:
      rq->gs_reg[r] = value;
      vertex_kick(rq, value, r == R_XYZF3, false);
      return;
    case R_TEX0_1: case R_TEX0_2:
      // The CLD bits are not stored: the TEX2 case below adds those of its own write, and an old
      // CLD left in here would mix with them.
      rq->gs_ctx[r - R_TEX0_1].tex0 = value & ~(7ull << 61);
      clut_rule(rq, value);
      return;
    case R_TEX2_1: case R_TEX2_2: {
      RqGsCtx& c = rq->gs_ctx[r - R_TEX2_1];
      const uint64_t keep = (0x3Full << 20) | (0xFFFFFFull << 37);  // PSM, CBP, CPSM, CSM, CSA
      c.tex0 = (c.tex0 & ~keep) | (value & keep);
      c.tex2 = value;
      clut_rule(rq, c.tex0 | (value & (7ull << 61)));
      return;
    }
    case R_PRMODE:
      rq->prmode = value;
      rq->gs_reg[r] = value;
      return;
    case R_TRXDIR:
      rq->gs_reg[r] = value;
      trxdir(rq, value);
      return;
    case R_HWREG: {
      rq->gs_reg[r] = value;
      uint8_t b[8];
      std::memcpy(b, &value, 8);
      rqg_tr_write(rq, b, 8);
      return;
    }
    case R_SIGNAL:
    case R_LABEL: {
      // The ID bits selected by the mask half replace those of the copy.
      rq->gs_reg[r] = value;
      uint32_t id = lo32(value), mask = hi32(value);
      uint32_t off = RQ_PRIV_SIGLBLID + (r == R_LABEL ? 4 : 0);
      uint32_t cur;
      std::memcpy(&cur, rq->priv + off, 4);
      // For example, a copy of 0x1234 with ID 0xFF and mask 0x0F becomes 0x123F.
      cur = (cur & ~mask) | (id & mask);
      std::memcpy(rq->priv + off, &cur, 4);
      if (r == R_SIGNAL) {
        rq->priv[RQ_PRIV_CSR] |= 1;
        rq->events |= RQ_EV_SIGNAL;
      }
      return;
    }
    case R_FINISH:
      rq->gs_reg[r] = value;
      rq->priv[RQ_PRIV_CSR] |= 2;
      rq->events |= RQ_EV_FINISH;
      return;
    default:
      rq->gs_reg[r] = value;
      return;
  }
}

void rqg_tr_write(Rq* rq, const uint8_t* bytes, uint32_t length) {
  if (!rq->tr_active) return;
  // Bytes beyond the image are dropped: an image of 5 bytes sent as one quadword records 5, ends
  // the transfer and ignores the other 11.
  uint32_t n = std::min(length, rq->tr_left);
  rq_rec_upload_data(rq->rec, bytes, n);
  rq->tr_left -= n;
  if (!rq->tr_left) rq->tr_active = 0;
}
