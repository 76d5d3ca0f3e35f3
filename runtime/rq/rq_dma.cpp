// DMA channels 1 (VIF1) and 2 (GIF path 3): chain walking and the FIFO entries.
#include <cstring>

#include "runtime/rq/rq_gif.h"
#include "runtime/rq/rq_int.h"

namespace {

// The order matters: the values are compared with the 3-bit ID field of a DMA tag.
enum : uint32_t { TAG_REFE, TAG_CNT, TAG_NEXT, TAG_REF, TAG_REFS, TAG_CALL, TAG_RET, TAG_END };

// One data block to the channel's sink; an unreadable block is logged and skipped. An empty
// block is checked like any other (a chain pointing a 0-QWC tag at low memory is a bad chain),
// though nothing is read from it.
void send(Rq* rq, uint32_t channel, uint32_t addr, uint32_t qwc) {
  const void* p = rq_mem(addr & ~15u, qwc * 16);
  if (!p) {
    rq_log("rq: dma%u bad address %08x (%u qw)", channel, addr, qwc);
    return;
  }
  if (!qwc) return;
  // The VIF sink counts 32-bit words, four per quadword, while the GIF sink counts quadwords.
  if (channel == 1)
    rqp_vif_write(rq, static_cast<const uint32_t*>(p), qwc * 4);
  else
    rqp_gif_transfer(rq, 3, static_cast<const RqQw*>(p), qwc);
}

void walk(Rq* rq, uint32_t channel, uint32_t chcr, uint32_t tadr) {
  uint32_t* stack = rq->dma_stack[channel - 1];
  // The stack holds two addresses: an ASP of 3 would pop past it, so it counts as full.
  uint32_t asp = (chcr >> 4) & 3;
  if (asp > 2) asp = 2;
  bool tte = channel == 1 && (chcr & 0x40);
  bool tie = (chcr & 0x80) != 0;
  uint32_t addr = tadr;
  // The cap ends a chain that loops back on itself.
  for (uint32_t n = 0; n < RQ_DMA_TAG_CAP; n++) {
    rqk_visit(rq, addr);
    const uint32_t* t = static_cast<const uint32_t*>(rq_mem(addr & ~15u, 16));
    if (!t) {
      rq_log("rq: dma%u bad tag address %08x", channel, addr);
      return;
    }
    uint32_t lo = t[0], hi = t[1];
    // With tag transfer on, the tag's upper two words reach the VIF ahead of the block's data.
    if (tte) rqp_vif_write(rq, t + 2, 2);
    uint32_t qwc = lo & 0xFFFF;
    uint32_t id = (lo >> 28) & 7;
    bool irq = (lo >> 31) != 0;
    uint32_t a = hi & 0x7FFFFFFF;
    uint32_t after_tag = (addr & ~15u) + 16;
    // These tags point at data outside the chain, so that address is visited besides the tag's
    // own.
    if (id == TAG_REFE || id == TAG_REF || id == TAG_REFS) rqk_visit(rq, a);
    switch (id) {
      case TAG_REFE:
        send(rq, channel, a, qwc);
        return;
      case TAG_CNT:
        send(rq, channel, after_tag, qwc);
        // The next tag follows the data: a tag at 0x1000 with 2 quadwords has data at 0x1010 and
        // its successor at 0x1030.
        addr = after_tag + qwc * 16;
        break;
      case TAG_NEXT:
        send(rq, channel, after_tag, qwc);
        addr = a;
        break;
      case TAG_REF:
      case TAG_REFS:
        send(rq, channel, a, qwc);
        addr = after_tag;
        break;
      case TAG_CALL:
        send(rq, channel, after_tag, qwc);
        // The call's own data has already been sent when a full stack ends the chain.
        if (asp >= 2) {
          rq_log("rq: dma%u call stack overflow", channel);
          return;
        }
        stack[asp++] = after_tag + qwc * 16;
        addr = a;
        break;
      case TAG_RET:
        send(rq, channel, after_tag, qwc);
        // A return with nothing on the stack ends the chain normally, without a log line.
        if (asp == 0) return;
        addr = stack[--asp];
        break;
      default:  // end
        send(rq, channel, after_tag, qwc);
        return;
    }
    // Tested after the switch, so the tag's data has been sent before the interrupt bit stops the
    // chain.
    if (tie && irq) return;
  }
}

void add_kick_time(Rq* rq, uint64_t t0) { rq->frame_kick_ns += rq_clock_ns() - t0; }

}  // namespace

uint32_t rq_dma_kick(Rq* rq, uint32_t channel, uint32_t chcr, uint32_t madr, uint32_t qwc,
                     uint32_t tadr) {
  uint64_t t0 = rq_clock_ns();
  // Cleared first, so the return value holds only events raised during this kick.
  rq->events = 0;
  qwc &= 0xFFFF;
  if (channel == 1 && !(chcr & 1)) {
    // From the GS into memory.
    rq_rec_readback_data(rq->rec, qwc);
    rq->readbacks++;
    rq->readback_bytes += static_cast<uint64_t>(qwc) * 16;
    rqt_readback_deliver(rq, madr, qwc);
  } else if (channel == 1 || channel == 2) {
    if (((chcr >> 2) & 3) != 1) {
      rqk_visit(rq, madr);
      if (qwc) send(rq, channel, madr, qwc);
    } else {
      bool done = false;
      // A chain can start with a block left in MADR and QWC. It goes first, and the tag ID in CHCR
      // tells whether it was the chain's last: after REFE or END no further tag is read.
      if (qwc) {
        rqk_visit(rq, madr);
        send(rq, channel, madr, qwc);
        uint32_t id = (chcr >> 28) & 7;
        done = id == TAG_REFE || id == TAG_END;
      }
      if (!done) walk(rq, channel, chcr, tadr);
    }
    rqk_kick_end(rq);
  }
  rqt_kick_done(rq);
  rq->frame_kicks++;
  add_kick_time(rq, t0);
  return rq->events;
}

uint32_t rq_fifo_write(Rq* rq, int32_t kind, const RqQw* qw) {
  uint64_t t0 = rq_clock_ns();
  rq->events = 0;
  if (kind == 1)
    rqp_vif_write(rq, qw->w, 4);
  else if (kind == 3)
    rqp_gif_transfer(rq, 3, qw, 1);
  // Unlike a kick, a FIFO write neither calls rqk_kick_end nor starts a consume pass, and it
  // clears the events once they are copied for the caller.
  add_kick_time(rq, t0);
  uint32_t ev = rq->events;
  rq->events = 0;
  return ev;
}

void rq_fifo_read(Rq* rq, RqQw* out) {
  uint64_t t0 = rq_clock_ns();
  // Zeroed, so bytes that rqt_fifo_read does not fill reach the caller as zero.
  uint8_t bytes[16] = {};
  rqt_fifo_read(rq, bytes);
  std::memcpy(out, bytes, 16);
  rq->readbacks++;
  rq->readback_bytes += 16;
  rq_rec_readback_data(rq->rec, 1);
  add_kick_time(rq, t0);
}

int32_t rq_fifo_pending(Rq* rq) { return rqt_fifo_pending(rq); }
