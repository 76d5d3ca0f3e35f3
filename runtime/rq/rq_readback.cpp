// The local-to-host transfer: the READBACK record's pixels, packed at the transfer's pixel size
// when the record is consumed, handed out as channel-1 DMA or FIFO reads pull them, and compared
// with reference bytes.
#include <cstdlib>
#include <cstring>

#include "runtime/rq/rq_tex_int.h"

namespace {

// Bits of the transfer object's log_readback; a set bit means that message has already been
// logged, so repeated reads don't flood the log.
constexpr uint32_t LOG_BAD_ADDRESS = 1, LOG_NO_TRANSFER = 2;

void bad_address(uint32_t* logged, uint32_t address) {
  if (*logged & LOG_BAD_ADDRESS) return;
  *logged |= LOG_BAD_ADDRESS;
  rq_log("rq_tex: bad readback address %08x", address);
}

// Grows the scratch buffer to at least length bytes and never shrinks it. If realloc fails, the
// old buffer and its capacity stay valid and the caller gets null.
uint8_t* scratch(RqTex* t, uint32_t length) {
  if (t->rb_scratch_cap < length) {
    uint8_t* p = static_cast<uint8_t*>(std::realloc(t->rb_scratch, length));
    if (!p) return nullptr;
    t->rb_scratch = p;
    t->rb_scratch_cap = length;
  }
  return t->rb_scratch;
}

}  // namespace

// Hands out the next length bytes of the packed transfer and advances rb_pos, zero-filling
// whatever the transfer can't supply. With 40 bytes left and length 64, 40 are copied and 24
// zeroed; the following call finds nothing left, returns zeros and logs once.
void rd_pack(RqTex* t, uint8_t* buffer, uint32_t length) {
  const uint32_t left = t->rb_total - t->rb_pos;
  if (!left) {
    std::memset(buffer, 0, length);
    if (!(t->log_readback & LOG_NO_TRANSFER)) {
      t->log_readback |= LOG_NO_TRANSFER;
      rq_log("rq_tex: FIFO read without an active local->host transfer");
    }
    return;
  }
  const uint32_t n = left < length ? left : length;
  std::memcpy(buffer, t->rb_data + t->rb_pos, n);
  std::memset(buffer + n, 0, length - n);
  t->rb_pos += n;
}

void rqt_readback_deliver(Rq* rq, uint32_t address, uint32_t quadwords) {
  const uint32_t length = quadwords * 16;
  RqTex* t = rq->tex;
  if (!t) {
    // Headless runs have no GS memory: readbacks hand out zeros, never what the buffer held.
    if (!rq->opt.deliver_readbacks || !length) return;
    void* p = rq_mem(address & ~15u, length);
    if (p) {
      std::memset(p, 0, length);
    } else if (!rq->rb_bad_logged) {
      rq->rb_bad_logged = 1;
      rq_log("rq_tex: bad readback address %08x", address);
    }
    return;
  }
  // The packed pixels exist only once the READBACK record has been consumed, so this must precede
  // any look at rb_total or rb_pos.
  rqt_consume(rq);
  // Forgets the previous delivery, so an early return below can't leave stale bytes for
  // rq_readback_compare.
  t->rb_delivered = 0;
  uint8_t* dst;
  if (rq->opt.deliver_readbacks) {
    dst = static_cast<uint8_t*>(rq_mem(address & ~15u, length));
    if (!dst) {
      bad_address(&t->log_readback, address);
      return;
    }
  } else {
    // With delivery off, guest memory stays untouched: the bytes go to scratch, and rb_delivered
    // tells rq_readback_compare how many to check.
    dst = scratch(t, length);
    if (!dst) return;
    t->rb_delivered = length;
  }
  rd_pack(t, dst, length);
}

void rqt_fifo_read(Rq* rq, uint8_t* buffer16) {
  RqTex* t = rq->tex;
  // Covers the paths that never fill the caller's buffer: no texture side, or delivery switched
  // off.
  std::memset(buffer16, 0, 16);
  if (!t) return;
  rqt_consume(rq);
  if (rq->opt.deliver_readbacks) {
    t->rb_delivered = 0;
    rd_pack(t, buffer16, 16);
    return;
  }
  uint8_t* dst = scratch(t, 16);
  if (!dst) return;
  t->rb_delivered = 16;
  rd_pack(t, dst, 16);
}

int32_t rqt_fifo_pending(Rq* rq) {
  RqTex* t = rq->tex;
  if (!t) return 0;
  rqt_consume(rq);
  return t->rb_pos < t->rb_total ? 1 : 0;
}

extern "C" uint32_t rq_readback_compare(Rq* rq, const uint8_t* reference, uint32_t length) {
  RqTex* t = rq->tex;
  if (!t || !t->rb_delivered || !t->rb_scratch) return 0;
  const uint32_t got = t->rb_delivered;
  const uint32_t n = length < got ? length : got;
  // first == n means no mismatch among the common bytes. A length difference then counts on its
  // own: reference 48 against 32 delivered, all equal, gives d = 16 and first = 32.
  uint32_t d = 0, first = n;
  for (uint32_t i = 0; i < n; i++)
    if (!reference || reference[i] != t->rb_scratch[i]) {
      if (first == n) first = i;
      d++;
    }
  d += length > got ? length - got : got - length;
  rq->rb_compared++;
  if (d) {
    rq->rb_mismatch_deliveries++;
    rq->rb_mismatch_bytes += d;
    if (rq->rb_log_lines < static_cast<uint32_t>(rq->opt.log_limit)) {
      rq->rb_log_lines++;
      const uint32_t ref = reference && first < length ? reference[first] : 0;
      const uint32_t mine = first < got ? t->rb_scratch[first] : 0;
      rq_log("rq readback diff: after vblank %u delivery %llu sbp 0x%x sbw %u psm 0x%x rect %d,%d "
             "%dx%d: byte %u of %u ref %02x rq %02x (%u bytes differ)",
             rq->vblank, static_cast<unsigned long long>(rq->readbacks), t->rb_sbp, t->rb_sbw,
             t->rb_spsm, static_cast<int32_t>(t->rb_ssax), static_cast<int32_t>(t->rb_ssay),
             static_cast<int32_t>(t->rb_rrw), static_cast<int32_t>(t->rb_rrh), first, length, ref,
             mine, d);
    }
  }
  // Each delivery is compared once; a second call returns 0 until more bytes are delivered.
  t->rb_delivered = 0;
  return d;
}
