// The render queue object, shared by the queue's own modules (not for drawing code).
#pragma once
#include <cstdint>

#include "runtime/rq/rq.h"
#include "runtime/rq/rq_backend.h"
#include "runtime/rq/rq_rec.h"
#include "runtime/rq/rq_tag.h"
#include "runtime/rq/rq_tex.h"
#include "runtime/rq/rq_vu1.h"

constexpr uint32_t RQ_VU1_QW = 1024;       // VU1 data memory, quadwords
constexpr uint32_t RQ_VU1_MICRO = 16384;   // VU1 micro memory, bytes
constexpr uint32_t RQ_VU1_MEMO_WAYS = 4;   // contents remembered per known program range
constexpr uint32_t RQ_VU1_MEMO_BYTES = 0x200 * 8;  // the longest known program range fits

// A known program range's bytes as last seen, with their hash.
struct RqVu1Memo {
  uint32_t used, hash;
  uint8_t bytes[RQ_VU1_MEMO_BYTES];
};
constexpr uint32_t RQ_VIF_BUF = 1032;      // words buffered for a split command
constexpr uint32_t RQ_PRIV_SIZE = 8192;
constexpr uint32_t RQ_PRIV_CSR = 0x1000;
constexpr uint32_t RQ_PRIV_SIGLBLID = 0x1080;
constexpr uint32_t RQ_DMA_TAG_CAP = 1000000;

// Kick event bits.
enum : uint32_t {
  RQ_EV_VIF_IRQ = 1,
  RQ_EV_SIGNAL = 2,
  RQ_EV_FINISH = 4,
  RQ_EV_VU1_MISSING = 8,
};

struct RqGifPath {
  uint32_t tag[4];
  uint32_t loops;
  uint32_t nreg;  // 1-16
  uint32_t flg;
  uint32_t reg;
  int32_t active;
};

// Registers with _1 and _2 variants, one record per drawing context.
struct RqGsCtx {
  uint64_t xyoffset, tex0, tex1, tex2, clamp, miptbp1, miptbp2, scissor, alpha, test, fba, frame,
      zbuf;
};

struct Rq {
  RqOptions opt;
  uint32_t dump_list[RQ_DUMP_MAX];

  const RqBackend* be;
  void* be_state;

  uint32_t dma_stack[2][2];  // channel 1 and 2 call stacks

  // VIF1
  uint32_t vif_cl, vif_wl, vif_mode, vif_mask;
  uint32_t vif_row[4], vif_col[4];
  uint32_t vif_base, vif_offset, vif_tops, vif_itop, vif_dbf, vif_mark;
  uint32_t vif_code;   // code being executed
  uint32_t vif_owed;   // data words still owed to it
  uint32_t vif_nbuf;   // words buffered so far
  uint32_t vif_buf[RQ_VIF_BUF];
  uint32_t direct_owed;  // quadwords still owed to DIRECT/DIRECTHL
  uint32_t direct_stage[4];
  uint32_t direct_nstage;

  alignas(16) RqQw vu1_mem[RQ_VU1_QW];
  alignas(16) uint8_t vu1_micro[RQ_VU1_MICRO];

  // VU1 side
  RqVu1Side vu1_side[RQ_VU1_QW];
  RqVu1Regs vu1_regs;
  uint32_t vu1_tops, vu1_itop;  // handed to the next program
  uint32_t vu1_hashes[rq_vu1_nprogs];
  int32_t vu1_dirty;
  RqVu1Memo vu1_memo[rq_vu1_nprogs][RQ_VU1_MEMO_WAYS];
  uint32_t vu1_memo_next[rq_vu1_nprogs];
  RqVu1Ctx vu1_ctx;
  uint32_t vu1_calls, vu1_missing;

  // GIF and GS
  RqGifPath gif[3];
  uint64_t gs_reg[128];
  RqGsCtx gs_ctx[2];
  uint64_t prim;
  uint64_t prmode;
  float q;
  RqVert vq[3];
  uint32_t vq_count;
  uint32_t cbp0, cbp1;
  int32_t tr_active;
  uint32_t tr_left;
  alignas(16) uint8_t priv[RQ_PRIV_SIZE];
  RqKey key;
  int32_t key_valid;

  // kick tags
  RqKickTag tag_scope[RQ_TAG_SCOPES];
  int32_t tag_depth;
  RqPacketTag* tag_table[2];
  uint32_t tag_count[2];
  uint16_t* tag_slots[2];  // the slots each table's entries took, in the order they were taken
  // Per slot of each table: its packet address | 1 while used, else 0. The walk probes these
  // (a sixth of the table's size) and reads the table only on a hit.
  uint32_t* tag_keys[2];
  uint32_t tag_cur;
  RqKickTag tag_packet;

  RqRecList* rec;
  uint32_t events;

  // counters
  uint64_t frames, records, frames_compared, frames_differ;
  uint32_t diff_lines;
  RqFrameResult first_diff;
  RqTagStats tag_stats;
  uint64_t readbacks, readback_bytes, readbacks_at_present;
  uint64_t rb_compared, rb_mismatch_bytes, rb_mismatch_deliveries;
  uint32_t rb_log_lines;
  uint32_t rb_bad_logged;  // headless: the bad readback address line was logged
  uint32_t vblank;
  uint64_t frame_kick_ns, frame_consume_ns;
  uint32_t frame_kicks, frame_syncs;
  uint64_t total_kick_ns, total_consume_ns, total_present_ns, total_syncs;

  RqFrameStats stats;
  RqTex* tex;
};

// Test seam: queues made from now on use this backend table whatever their options say (null
// puts the choice back).
void rq_backend_install(const RqBackend* backend);

// VIF1 decoder: words of channel 1; keeps its state between calls.
void rqp_vif_write(Rq* rq, const uint32_t* words, uint32_t count);
// Sends a GS packet from VU1 data memory through GIF path 1.
void rqp_xgkick(Rq* rq, uint32_t address);

// Bits per pixel of a GS pixel storage mode (the 4-bit modes are the default).
inline uint32_t rq_psm_bits(uint32_t psm) {
  switch (psm) {
    case 0x00: case 0x30: return 32;
    case 0x01: case 0x31: return 24;
    case 0x02: case 0x0A: case 0x32: case 0x3A: return 16;
    case 0x13: case 0x1B: return 8;
    default: return 4;
  }
}
