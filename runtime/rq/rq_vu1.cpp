// VU1 program identification: the resident microcode is recognised by a hash of each known
// program's range, and a start at one of its entries runs the native equivalent.
#include <xmmintrin.h>

#include <cstring>

#include "runtime/rq/rq_int.h"

const RqVu1Prog rq_vu1_progs[rq_vu1_nprogs] = {
    {"mmodel", 0x200, 0x396, rq_vu1_release_hash[0], mm_init, mm_batch, 0x200, 0x394, 0x10E,
     0x00000000, 1, 0x0000, 0},
    {"unlit_a", 0x600, 0x68C, rq_vu1_release_hash[1], ua_init, ua_batch, 0x600, 0x68A, 0x106,
     0x010E1FFE, 0, 0x0000, 0},
    {"unlit_b", 0x200, 0x2B4, rq_vu1_release_hash[2], ub_init, ub_batch, 0x200, 0x2B2, 0x10E,
     0x010E3FFE, 1, 0x0000, 0},
    {"proj", 0x200, 0x290, rq_vu1_release_hash[3], pj_init, pj_batch, 0x200, 0x28F, 0x10E,
     0x01FC1E00, 1, 0x0000, 0},
    {"fogunlit", 0x200, 0x266, rq_vu1_release_hash[4], fu_init, fu_batch, 0x200, 0x265, 0x10C,
     0x0054383E, 1, 0x8080, 0},
    {"amap", 0x200, 0x2D9, rq_vu1_release_hash[5], am_init, am_batch, 0x200, 0x2D7, 0x10B,
     0xFFFFFFFE, 0, 0x0000, 0},
};

uint32_t rq_vu1_hash(const uint8_t* micro, uint32_t start, uint32_t end) {
  uint32_t h = 0x811C9DC5u;
  if (end <= start) return h;
  // Addresses wrap in micro memory; a range longer than the memory reads it once.
  uint64_t n = (static_cast<uint64_t>(end) - start) * 8;
  if (n > RQ_VU1_MICRO) n = RQ_VU1_MICRO;
  uint32_t at = (start * 8) % RQ_VU1_MICRO;
  for (uint64_t i = 0; i < n; i++) {
    h = (h ^ micro[at]) * 0x01000193u;
    at = (at + 1) % RQ_VU1_MICRO;
  }
  return h;
}

int32_t rq_vu1_lookup(const uint32_t hashes[6], uint32_t address, uint32_t* entry_out,
                      int32_t include_disabled) {
  for (int32_t i = 0; i < rq_vu1_nprogs; i++) {
    const RqVu1Prog& p = rq_vu1_progs[i];
    if (hashes[i] != p.hash || (p.disabled && !include_disabled)) continue;
    if (address == p.entry_init * 8 || address == p.entry_batch * 8) {
      *entry_out = address == p.entry_init * 8 ? 0 : 1;
      return i;
    }
  }
  return -1;
}

void rqv_micro_written(Rq* rq) { rq->vu1_dirty = 1; }

namespace {

void skip(Rq* rq, uint32_t address) {
  rq->vu1_missing++;
  rq->events |= RQ_EV_VU1_MISSING;
  if (rq->vu1_missing <= 5)
    rq_log("rq: vu1 entry %04x has no HLE program (skipped, %u so far)", address / 8,
           rq->vu1_missing);
}

void kick(RqVu1Ctx* ctx, uint32_t address, int32_t) { rqp_xgkick(ctx->rq, address); }

// The hash of program row i's range. Games swap a few programs in and out of the same addresses
// every frame: a range whose bytes match one remembered recently takes its hash without hashing.
uint32_t range_hash(Rq* rq, int i) {
  const RqVu1Prog& p = rq_vu1_progs[i];
  const uint32_t at = p.start * 8, n = p.end > p.start ? (p.end - p.start) * 8 : 0;
  if (n == 0 || n > RQ_VU1_MEMO_BYTES || at + n > RQ_VU1_MICRO)
    return rq_vu1_hash(rq->vu1_micro, p.start, p.end);
  const uint8_t* bytes = rq->vu1_micro + at;
  RqVu1Memo* memo = rq->vu1_memo[i];
  for (uint32_t w = 0; w < RQ_VU1_MEMO_WAYS; w++)
    if (memo[w].used && std::memcmp(memo[w].bytes, bytes, n) == 0) return memo[w].hash;
  RqVu1Memo& m = memo[rq->vu1_memo_next[i]];
  rq->vu1_memo_next[i] = (rq->vu1_memo_next[i] + 1) % RQ_VU1_MEMO_WAYS;
  m.used = 1;
  m.hash = rq_vu1_hash(rq->vu1_micro, p.start, p.end);
  std::memcpy(m.bytes, bytes, n);
  return m.hash;
}

}  // namespace

void rqv_exec(Rq* rq, uint32_t address) {
  if (rq->vu1_dirty) {
    for (int i = 0; i < rq_vu1_nprogs; i++) rq->vu1_hashes[i] = range_hash(rq, i);
    rq->vu1_dirty = 0;
  }
  uint32_t entry = 0;
  int32_t row = rq_vu1_lookup(rq->vu1_hashes, address, &entry, 0);
  if (row < 0) {
    skip(rq, address);
    return;
  }
  rq->vu1_calls++;
  RqVu1Ctx& c = rq->vu1_ctx;
  c.mem = rq->vu1_mem;
  c.regs = &rq->vu1_regs;
  c.tops = rq->vu1_tops & 0x3FF;
  c.itop = rq->vu1_itop & 0x3FF;
  c.kick = kick;
  c.rq = rq;
  c.side = rq->opt.reproject ? rq->vu1_side : nullptr;
  c.call = rq->vu1_calls;
  // The programs apply the VU float rules themselves, on IEEE single precision with gradual
  // underflow: run them under the default control word whatever the caller's flush modes.
  const unsigned int csr = _mm_getcsr();
  _mm_setcsr(0x1F80);
  const RqVu1Prog& p = rq_vu1_progs[row];
  (entry ? p.batch : p.init)(&c);
  _mm_setcsr(csr);
}
