// VIF1: the VIFcode interpreter, UNPACK into VU1 data memory, MPG into micro memory, DIRECT to
// GIF path 2, and the starts of VU1 programs.
#include <algorithm>
#include <cstring>

#include "runtime/rq/rq_gif.h"
#include "runtime/rq/rq_int.h"

namespace {

// Runs a VIF1 word stream as a resumable state machine whose state is all in Rq, so a write may
// end at any word. Each turn of rqp_vif_write serves an unfinished DIRECT first, then the data
// another command still owes, and only then takes the next word as a VIFcode. execute either acts
// at once or records how much data is owed; complete applies buffered data once the last word
// arrives. A command's interrupt event is raised after its data is used, not when its code is
// read. Program starts leave through rqv_exec, and rqp_xgkick carries VU1 memory back out to GIF
// path 1.
enum : uint32_t {
  VIF_NOP = 0x00, VIF_STCYCL = 0x01, VIF_OFFSET = 0x02, VIF_BASE = 0x03, VIF_ITOP = 0x04,
  VIF_STMOD = 0x05, VIF_MSKPATH3 = 0x06, VIF_MARK = 0x07, VIF_FLUSHE = 0x10, VIF_FLUSH = 0x11,
  VIF_FLUSHA = 0x13, VIF_MSCAL = 0x14, VIF_MSCALF = 0x15, VIF_MSCNT = 0x17, VIF_STMASK = 0x20,
  VIF_STROW = 0x30, VIF_STCOL = 0x31, VIF_MPG = 0x4A, VIF_DIRECT = 0x50, VIF_DIRECTHL = 0x51,
};

inline uint32_t cmd_of(uint32_t code) { return (code >> 24) & 0x7F; }
inline bool is_unpack(uint32_t code) { return (code & 0x60000000u) == 0x60000000u; }
// A NUM field of 0 stands for 256, so the result is 1 to 256 and loops over it run at least once.
inline uint32_t num_of(uint32_t code) {
  uint32_t n = (code >> 16) & 0xFF;
  return n ? n : 256;
}

uint32_t unpack_bytes_per_vector(uint32_t vn, uint32_t vl) {
  if (vn == 3 && vl == 3) return 2;  // V4-5
  return (vn + 1) * (32u >> vl) / 8;
}

// Counts the data words an UNPACK takes from the stream, rounded up to a whole word. With WL above
// CL only the first CL vectors of each WL written carry data: CL 1, WL 4, NUM 10 gives 1 * 2 +
// min(2, 1) = 3 vectors, or 12 words in V4-32. The division is reached only when WL is above CL,
// so WL is not 0 there.
uint32_t unpack_words(const Rq* rq, uint32_t code) {
  uint32_t num = num_of(code);
  uint32_t cl = rq->vif_cl, wl = rq->vif_wl;
  uint32_t vectors = num;
  if (wl > cl) vectors = cl * (num / wl) + std::min(num % wl, cl);
  uint32_t bpv = unpack_bytes_per_vector((code >> 26) & 3, (code >> 24) & 3);
  return (vectors * bpv + 3) / 4;
}

// Element k of the vector at byte offset off; data beyond the given words reads as 0.
template <uint32_t VL>
inline uint32_t element(const uint8_t* data, uint32_t len_bytes, uint32_t off, uint32_t k,
                        bool usn) {
  constexpr uint32_t eb = 4u >> VL;
  uint32_t at = off + k * eb;
  if (at + eb > len_bytes) return 0;
  if constexpr (VL == 0) {
    uint32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
  } else if constexpr (VL == 1) {
    uint16_t v;
    std::memcpy(&v, data + at, 2);
    // Signed unless usn is set: 0xFFFE widens to 0xFFFFFFFE, or to 0x0000FFFE with usn.
    return usn ? v : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
  } else {
    uint8_t v = data[at];
    return usn ? v : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
  }
}

// Reads one vector with data into d[4] by format.
template <uint32_t VN, uint32_t VL>
inline void read_vector(const uint8_t* data, uint32_t len, uint32_t off, bool usn, uint32_t d[4]) {
  if constexpr (VN == 3 && VL == 3) {
    uint32_t v = 0;
    if (off + 2 <= len) v = static_cast<uint32_t>(data[off]) | static_cast<uint32_t>(data[off + 1]) << 8;
    // Each 5-bit field moves to the top of an 8-bit value and the single bit becomes 0x80: 0x801F
    // unpacks to F8, 0, 0, 80 in hex.
    d[0] = (v & 0x1F) << 3;
    d[1] = ((v >> 5) & 0x1F) << 3;
    d[2] = ((v >> 10) & 0x1F) << 3;
    d[3] = ((v >> 15) & 1) << 7;
  } else if constexpr (VN == 0) {
    d[0] = d[1] = d[2] = d[3] = element<VL>(data, len, off, 0, usn);
  } else if constexpr (VN == 1) {
    d[0] = d[2] = element<VL>(data, len, off, 0, usn);
    d[1] = d[3] = element<VL>(data, len, off, 1, usn);
  } else {
    // V3 also reads W: the element after Z, the first of the next vector.
    for (uint32_t k = 0; k < 4; k++) d[k] = element<VL>(data, len, off, k, usn);
  }
}

template <uint32_t VN, uint32_t VL>
void unpack_general(Rq* rq, uint32_t code, const uint32_t* words, uint32_t len, uint32_t addr) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(words);
  const uint32_t len_bytes = len * 4;
  const uint32_t num = num_of(code);
  const bool usn = (code >> 14) & 1;
  const bool m = (code >> 28) & 1;
  const uint32_t cl = rq->vif_cl;
  const uint32_t wl = rq->vif_wl ? rq->vif_wl : 1;
  const uint32_t mode = rq->vif_mode;
  const uint32_t mask = rq->vif_mask;
  const uint32_t bpv = unpack_bytes_per_vector(VN, VL);
  uint32_t* row = rq->vif_row;
  uint32_t off = 0;
  uint32_t g = 0;
  if (!m && mode == 0 && cl >= wl) {
    // Common case: every vector carries data and is written as read.
    for (uint32_t i = 0; i < num; i++) {
      // i / wl is the write cycle and g the place in it, so CL above WL skips quadwords: CL 4, WL
      // 2 writes at addr + 0, 1, 4, 5, 8. The mask wraps at the end of VU1 data memory.
      uint32_t dst = (addr + g + cl * (i / wl)) & (RQ_VU1_QW - 1);
      read_vector<VN, VL>(data, len_bytes, off, usn, rq->vu1_mem[dst].w);
      off += bpv;
      if (++g >= wl) g = 0;
    }
    return;
  }
  for (uint32_t i = 0; i < num; i++) {
    // With WL above CL the writes are contiguous and the tail of each cycle has no data: CL 1, WL
    // 4 reads a vector for i = 0 and fills for i = 1 to 3.
    bool fill = cl < wl && g >= cl;
    uint32_t dst = (cl >= wl ? addr + g + cl * (i / wl) : addr + i) & (RQ_VU1_QW - 1);
    uint32_t d[4] = {0, 0, 0, 0};
    if (!fill) {
      read_vector<VN, VL>(data, len_bytes, off, usn, d);
      // Only vectors with data advance the offset, and by the packed size: V3-32 moves 12 bytes
      // although 16 were read.
      off += bpv;
    }
    if (fill && !m) {
      // without a mask a filling vector leaves memory alone
    } else {
      uint32_t* out = rq->vu1_mem[dst].w;
      uint32_t gi = g < 3 ? g : 3;
      for (uint32_t j = 0; j < 4; j++) {
        // The mask holds two bits per element and eight per cycle position, with the fourth and
        // later positions sharing the last byte. Position 5, element 1 uses bits 26 and 27. Value
        // 3 leaves the element in memory unchanged.
        uint32_t c = m ? (mask >> (gi * 8 + j * 2)) & 3 : 0;
        switch (c) {
          case 0:
            // Mode 2 keeps the running sum in the row registers, so it carries over into later
            // vectors and later UNPACKs: row 10 with data 1, 2, 3 writes 11, 13, 16. Elements the
            // mask takes from row or column do not add to it.
            if (fill)
              out[j] = row[j];
            else if (mode == 1)
              out[j] = d[j] + row[j];
            else if (mode == 2)
              out[j] = row[j] = row[j] + d[j];
            else
              out[j] = d[j];
            break;
          case 1:
            out[j] = row[j];
            break;
          case 2:
            out[j] = rq->vif_col[gi];
            break;
          default:
            break;
        }
      }
    }
    if (++g >= wl) g = 0;
  }
}

using UnpackFn = void (*)(Rq*, uint32_t, const uint32_t*, uint32_t, uint32_t);

// Formats with VL 3 other than V4-5 never occur in the game's data: their data is consumed and
// nothing is written.
void unpack_none(Rq*, uint32_t, const uint32_t*, uint32_t, uint32_t) {}

// Indexed by the low four command bits, VN * 4 + VL, so the order of the rows is fixed: index 6 is
// VN 1, VL 2.
constexpr UnpackFn kUnpack[16] = {
    unpack_general<0, 0>, unpack_general<0, 1>, unpack_general<0, 2>, unpack_none,
    unpack_general<1, 0>, unpack_general<1, 1>, unpack_general<1, 2>, unpack_none,
    unpack_general<2, 0>, unpack_general<2, 1>, unpack_general<2, 2>, unpack_none,
    unpack_general<3, 0>, unpack_general<3, 1>, unpack_general<3, 2>, unpack_general<3, 3>,
};

void do_unpack(Rq* rq, uint32_t code, const uint32_t* words, uint32_t len) {
  uint32_t addr = code & 0x3FF;
  if (code & 0x8000) addr += rq->vif_tops;
  addr &= RQ_VU1_QW - 1;
  uint32_t num = num_of(code);
  uint32_t vnvl = (code >> 24) & 0xF;
  // WL 0 counts as 1, so CL 0 / WL 0 is a filling write, not a copy.
  const uint32_t wl = rq->vif_wl ? rq->vif_wl : 1;
  // A plain copy is right only for unmasked V4-32 in mode 0 with CL equal to WL, where
  // destinations are contiguous and the data is stored as read. The length test keeps the copy
  // inside the given words; short input goes to the general path, which reads zeros past the end.
  if (!(code & 0x10000000u) && vnvl == 0xC && rq->vif_mode == 0 && rq->vif_cl == wl &&
      len >= num * 4) {
    // Whole quadwords: copy in at most two runs around the wrap.
    uint32_t first = std::min(num, RQ_VU1_QW - addr);
    std::memcpy(&rq->vu1_mem[addr], words, first * 16);
    if (num > first) std::memcpy(&rq->vu1_mem[0], words + first * 4, (num - first) * 16);
    return;
  }
  kUnpack[vnvl](rq, code, words, len, addr);
}

void start_program(Rq* rq, uint32_t address) {
  // The program gets the current TOPS before the double buffer flips, so it works on the half just
  // filled while later UNPACKs go to the other. With base 0x10 and offset 0x100, the first start
  // sees 0x10 and leaves TOPS at 0x110; the next sees 0x110 and returns it to 0x10.
  rq->vu1_tops = rq->vif_tops & 0x3FF;
  rq->vu1_itop = rq->vif_itop & 0x3FF;
  if (rq->vif_dbf) {
    rq->vif_dbf = 0;
    rq->vif_tops = rq->vif_base;
  } else {
    rq->vif_dbf = 1;
    rq->vif_tops = (rq->vif_base + rq->vif_offset) & 0x3FF;
  }
  rqv_exec(rq, address);
}

inline void irq_done(Rq* rq, uint32_t code) {
  if (code & 0x80000000u) rq->events |= RQ_EV_VIF_IRQ;
}

// A buffered command has all its data.
void complete(Rq* rq) {
  uint32_t code = rq->vif_code;
  const uint32_t* b = rq->vif_buf;
  uint32_t cmd = cmd_of(code);
  if (is_unpack(code)) {
    do_unpack(rq, code, b, rq->vif_nbuf);
  } else if (cmd == VIF_STMASK) {
    rq->vif_mask = b[0];
  } else if (cmd == VIF_STROW) {
    std::memcpy(rq->vif_row, b, 16);
  } else if (cmd == VIF_STCOL) {
    std::memcpy(rq->vif_col, b, 16);
  } else if (cmd == VIF_MPG) {
    // Games upload the same microcode again and again: only a change asks for the programs to be
    // recognised afresh.
    uint32_t base = (code & 0xFFFF) * 8;
    bool changed = false;
    for (uint32_t i = 0; i < rq->vif_nbuf; i++) {
      uint32_t at = (base + 4 * i) % RQ_VU1_MICRO;  // 4-byte aligned: never straddles the end
      if (std::memcmp(rq->vu1_micro + at, &b[i], 4) == 0) continue;
      std::memcpy(rq->vu1_micro + at, &b[i], 4);
      changed = true;
    }
    if (changed) rqv_micro_written(rq);
  }
  // The in-place UNPACK path tests for an empty buffer, and the next command's data must start at
  // index 0.
  rq->vif_nbuf = 0;
  irq_done(rq, code);
}

void execute(Rq* rq, uint32_t code) {
  rq->vif_code = code;
  rq->vif_nbuf = 0;
  rq->vif_owed = 0;
  uint32_t imm = code & 0xFFFF;
  uint32_t cmd = cmd_of(code);
  if (is_unpack(code)) {
    rq->vif_owed = unpack_words(rq, code);
    // CL 0 with a nonzero WL makes every vector a fill, so no data will come to trigger complete.
    // It runs here, and the null pointer is never read.
    if (!rq->vif_owed) {
      do_unpack(rq, code, nullptr, 0);
      irq_done(rq, code);
    }
    return;
  }
  switch (cmd) {
    case VIF_STCYCL:
      rq->vif_cl = imm & 0xFF;
      rq->vif_wl = (imm >> 8) & 0xFF;
      break;
    case VIF_OFFSET:
      rq->vif_offset = imm & 0x3FF;
      // OFFSET also restarts double buffering at the current base. BASE alone leaves TOPS as it is
      // until the next OFFSET or program start.
      rq->vif_dbf = 0;
      rq->vif_tops = rq->vif_base;
      break;
    case VIF_BASE:
      rq->vif_base = imm & 0x3FF;
      break;
    case VIF_ITOP:
      rq->vif_itop = imm & 0x3FF;
      break;
    case VIF_STMOD:
      rq->vif_mode = imm & 3;
      break;
    case VIF_MARK:
      rq->vif_mark = imm;
      break;
    case VIF_MSCAL:
    case VIF_MSCALF:
      start_program(rq, imm * 8);
      break;
    case VIF_MSCNT:
      // rqv_exec compares byte addresses: MSCAL scales its immediate by 8, while tpc is passed on
      // unscaled.
      start_program(rq, rq->vu1_regs.tpc);
      break;
    case VIF_STMASK:
      rq->vif_owed = 1;
      return;
    case VIF_STROW:
    case VIF_STCOL:
      rq->vif_owed = 4;
      return;
    case VIF_MPG:
      // NUM counts 8-byte instructions, two words each, so NUM 0 owes 512 words.
      rq->vif_owed = num_of(code) * 2;
      return;
    case VIF_DIRECT:
    case VIF_DIRECTHL:
      rq->direct_owed = imm ? imm : 65536;
      rq->direct_nstage = 0;
      return;
    default:  // NOP, MSKPATH3, FLUSHE, FLUSH, FLUSHA and unknown codes
      break;
  }
  irq_done(rq, code);
}

}  // namespace

void rqp_vif_write(Rq* rq, const uint32_t* words, uint32_t count) {
  uint32_t i = 0;
  while (i < count) {
    if (rq->direct_owed) {
      // The direct path needs an empty stage, or a partly staged quadword would be overtaken. With
      // 6 words left and 3 quadwords owed, one goes straight through and 2 words are staged until
      // the next write completes them.
      if (rq->direct_nstage == 0 && count - i >= 4) {
        // Whole quadwords straight from the input.
        uint32_t k = std::min(rq->direct_owed, (count - i) / 4);
        rqp_gif_transfer(rq, 2, reinterpret_cast<const RqQw*>(words + i), k);
        i += k * 4;
        rq->direct_owed -= k;
      } else {
        rq->direct_stage[rq->direct_nstage++] = words[i++];
        if (rq->direct_nstage == 4) {
          RqQw q;
          std::memcpy(q.w, rq->direct_stage, 16);
          rq->direct_nstage = 0;
          rqp_gif_transfer(rq, 2, &q, 1);
          rq->direct_owed--;
        }
      }
      if (!rq->direct_owed) irq_done(rq, rq->vif_code);
      continue;
    }
    if (rq->vif_owed) {
      uint32_t left = count - i;
      if (rq->vif_nbuf == 0 && is_unpack(rq->vif_code) && left >= rq->vif_owed) {
        // The whole UNPACK is here: use the data in place.
        uint32_t n = rq->vif_owed;
        rq->vif_owed = 0;
        do_unpack(rq, rq->vif_code, words + i, n);
        i += n;
        irq_done(rq, rq->vif_code);
        continue;
      }
      uint32_t k = std::min(left, rq->vif_owed);
      // RQ_VIF_BUF must hold the largest payload, 1024 words for 256 V4-32 vectors; with less, k
      // would become 0 and the loop would stop advancing.
      k = std::min(k, RQ_VIF_BUF - rq->vif_nbuf);
      std::memcpy(rq->vif_buf + rq->vif_nbuf, words + i, k * 4);
      rq->vif_nbuf += k;
      rq->vif_owed -= k;
      i += k;
      if (!rq->vif_owed) complete(rq);
      continue;
    }
    execute(rq, words[i++]);
  }
}

void rqp_xgkick(Rq* rq, uint32_t address) {
  RqGifPath& p = rq->gif[0];
  // Clearing the path state makes the first quadword be read as a new GIFtag, whatever an earlier
  // kick left behind.
  p.active = 0;
  p.loops = 0;
  uint32_t addr = address & (RQ_VU1_QW - 1);
  // The bound ends a packet with no end mark after one lap of VU1 memory.
  for (uint32_t sent = 0; sent < RQ_VU1_QW;) {
    uint32_t c = rqp_gif_transfer(rq, 1, &rq->vu1_mem[addr], 1);
    if (!c) break;
    sent += c;
    addr = (addr + c) & (RQ_VU1_QW - 1);
    // Bit 15 of the tag is EOP: the packet ends once the tag carrying it has no data outstanding.
    if (!p.active && (p.tag[0] & 0x8000)) break;
  }
}
