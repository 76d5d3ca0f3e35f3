// EMS VAG client: slot 3. One sample at a time; the IOP asks for pieces of it, which go through
// the staging buffer by SIF DMA.
#include <algorithm>
#include <cstring>

#include "lib/sdk/sif.h"
#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdstream.h"
#include "runtime/log/log.h"

namespace {

constexpr int kSlot = 3;
constexpr int kBufSize = 0x4000;
constexpr uint32_t kDataRequest = 0x2040000;

TqEmsVagSt s_evmInfo;
alignas(64) uint8_t s_ucVagBuff[TQEVAG_STAGING];
// Static because the callback returns its address, and the dispatcher copies the four bytes after
// the callback has ended.
alignas(16) int32_t s_iRpcEeToIopRet;
SifDmaTransfer s_dma;

int status() { return tqsdCallRpcVoid(kSlot, 1, 0x2070000); }

// Copies byte by byte, since offsets in the bank header need not be aligned for a 32-bit read.
uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t rd16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

int tqsdemsvagInit() {
  // The handler is registered before the IOP side is started, so it is in place when the first
  // data request arrives.
  tqsdRegister(kSlot, tqsdemsvag_Callback);
  if (tqsdCallRpcVoid(kSlot, 1, 0x10000) == 0) return 0;
  tqsdRequireIopToEeRpc();
  tqsdemsvagReset();
  return 1;
}

// Clears the record only. A buffer or transfer still noted in it would be forgotten, so playback
// has to be stopped first.
void tqsdemsvagReset() {
  s_evmInfo = TqEmsVagSt{};
  s_evmInfo.buf_size = kBufSize;
}

// The order matters: the IOP is told to stop, a running transfer is waited out, and only then is
// its target memory freed. Freeing earlier would let the transfer write into memory that could
// already belong to someone else.
int tqsdemsvagStop() {
  if (s_evmInfo.state == 0) return 0;
  tqsdCallRpcVoid(kSlot, 1, 0x2060000);
  if (s_evmInfo.dma_id) {
    while (sceSifDmaStat(static_cast<uint32_t>(s_evmInfo.dma_id)) >= 0) {
    }
    s_evmInfo.dma_id = 0;
  }
  tqsdFreeIopMemory(s_evmInfo.iop_buf);
  s_evmInfo.iop_buf = 0;
  s_evmInfo.state = 0;
  s_evmInfo.playing = 0;
  return 1;
}

int tqsdemsvagStart(const void* data, int size, int rate, int left, int right) {
  if (!data || size == 0) return 0;
  if (s_evmInfo.state >= 1 && s_evmInfo.state <= 3) tqsdemsvagStop();
  // A buffer left from a start that the IOP refused is used again. The request is 0x4000 + 64 =
  // 16448 bytes.
  if (!s_evmInfo.iop_buf) s_evmInfo.iop_buf = tqsdAllocIopMemory(s_evmInfo.buf_size + 64);
  // No IOP buffer: the player stays idle.
  if (!s_evmInfo.iop_buf) return 0;
  // Only the address is kept, and the callback copies from it piece by piece, so the sample must
  // stay in place until playback has stopped.
  s_evmInfo.data = gaddr(data);
  s_evmInfo.size = size;
  s_evmInfo.rate = rate;
  if (tqsdCallRpc(kSlot, 1, 0x2000000, static_cast<int32_t>(s_evmInfo.iop_buf), size, rate, s_evmInfo.buf_size / 2) !=
      1) {
    tqsdCallRpcVoid(kSlot, 1, 0x2060000);
    return 0;
  }
  s_evmInfo.vol_l = static_cast<uint16_t>(left);
  s_evmInfo.vol_r = static_cast<uint16_t>(right);
  tqsdCallRpc(kSlot, 1, 0x2080000, s_evmInfo.vol_l, s_evmInfo.vol_r);
  s_evmInfo.state = 1;
  s_evmInfo.playing = 0;
  return 1;
}

// Needs calling regularly. State 1 waits for status 3, then starts playback and moves to state 2,
// which ends in a stop at status 8.
void tqsdemsvagProc() {
  if (s_evmInfo.state == 2) {
    if (status() == 8) tqsdemsvagStop();
  } else if (s_evmInfo.state == 1) {
    if (status() == 3) {
      tqsdCallRpcVoid(kSlot, 1, 0x2010000);
      s_evmInfo.playing = 1;
      s_evmInfo.state = 2;
    }
  }
  // A negative DMA status means the transfer is done. The IOP is told so, and clearing the id lets
  // the callback accept the next request.
  if (s_evmInfo.dma_id && sceSifDmaStat(static_cast<uint32_t>(s_evmInfo.dma_id)) < 0) {
    if (s_evmInfo.state != 0) tqsdCallRpcVoid(kSlot, 1, 0x2050000);
    s_evmInfo.dma_id = 0;
  }
}

int tqsdemsvagIsEndOfStream() {
  if (s_evmInfo.state == 0) return 0;
  // Gives 1 when the status has a bit other than 8 set: 3 gives 1, while 0 and 8 give 0.
  return (status() & ~0x08) != 0 ? 1 : 0;
}

void* tqsdemsvag_Callback(uint32_t command, void* data, int size, int32_t* reply_size) {
  if (command == kDataRequest) {
    // The last transfer may still be reading the staging buffer, so it is not overwritten and the
    // answer is 0.
    if (s_evmInfo.dma_id) {
      s_iRpcEeToIopRet = 0;
    } else {
      const uint8_t* d = static_cast<const uint8_t*>(data);
      const int32_t offset = d && size >= 8 ? static_cast<int32_t>(rd32(d)) : 0;
      const int32_t length = d && size >= 8 ? static_cast<int32_t>(rd32(d + 4)) : 0;
      // Only what lies inside both the staging buffer and the sample is copied; the rest of the
      // piece is zero.
      const int32_t piece = length < 0 ? 0 : length > TQEVAG_STAGING ? TQEVAG_STAGING : length;
      int64_t copy = 0;
      // With a sample of 20000 bytes, offset 16384 and a piece of 8192, the copy is 3616 bytes and
      // the other 4576 are zeroed.
      if (offset >= 0 && offset < s_evmInfo.size) copy = std::min<int64_t>(piece, s_evmInfo.size - offset);
      if (copy > 0)
        std::memcpy(s_ucVagBuff, reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(s_evmInfo.data)) + offset,
                    static_cast<size_t>(copy));
      if (copy < piece) std::memset(s_ucVagBuff + copy, 0, static_cast<size_t>(piece - copy));
      if (copy != length)
        plat_log("tqsdemsvag: data request offset %d length %d outside the sample of %d bytes", offset, length,
                 s_evmInfo.size);
      s_dma = SifDmaTransfer{s_ucVagBuff, s_evmInfo.iop_buf, piece, 0};
      const uint32_t id = sceSifSetDma(&s_dma, 1);
      s_evmInfo.dma_id = static_cast<int32_t>(id);
      s_iRpcEeToIopRet = id ? 1 : 0;
    }
  }
  *reply_size = 4;
  return &s_iRpcEeToIopRet;
}

// Follows a chain of indices through the header: program, split block, sample set, sample, vagi
// entry, and from there an offset into the body. A missing or unsupported program returns 0
// quietly; an offset out of range is logged as well. On success out->data points into the body,
// which must outlive its use.
int tqsdemsvagGetVagInfo(const void* hd_v, const void* bd_v, int program, TqEmsVagInfoSt* out) {
  const uint8_t* hd = static_cast<const uint8_t*>(hd_v);
  const uint8_t* bd = static_cast<const uint8_t*>(bd_v);
  if (!hd || !bd || !out) return 0;
  // Every offset is checked against the header and body sizes the Head chunk records.
  const uint32_t hd_size = rd32(hd + 0x1C), body = rd32(hd + 0x20);
  const auto damaged = [&](const char* what) {
    plat_log("tqsdemsvag: bank %s out of range (program %d)", what, program);
    return 0;
  };
  // The last chunk offset sits at 0x30 and ends at 0x34, so a shorter header cannot hold all four.
  if (hd_size < 0x34) return damaged("header");
  // The sum is taken in 64 bits; in 32 bits 0xFFFFFFF0 + 16 would wrap to 0 and pass.
  const auto fits = [&](uint64_t at, uint64_t n) { return at + n <= hd_size; };
  // Chunk at header word `word`: its highest index, and the offset of entry k (record of n bytes).
  struct Chunk {
    uint32_t at, max;
  };
  const auto chunk = [&](uint32_t word, Chunk* c) {
    c->at = rd32(hd + word);
    if (!fits(c->at, 16)) return false;
    // This is the highest index and not a count, so index checks use "greater than", and 0 means
    // one entry.
    c->max = rd32(hd + c->at + 12);
    return true;
  };
  // Entries are relative to their chunk: for a chunk at 0x100, entry 2 is read at 0x118, and a
  // value of 0x40 leads to 0x140.
  const auto entry = [&](const Chunk& c, uint32_t k, uint32_t n, uint32_t* at) {
    if (!fits(uint64_t{c.at} + 16 + 4ull * k, 4)) return false;
    const uint32_t off = rd32(hd + c.at + 16 + 4 * k);
    *at = c.at + off;
    return off != 0xFFFFFFFFu && fits(uint64_t{c.at} + off, n);
  };
  Chunk prog{}, sset{}, smpl{}, vagi{};
  if (!chunk(0x24, &prog) || !chunk(0x28, &sset) || !chunk(0x2C, &smpl) || !chunk(0x30, &vagi))
    return damaged("chunk");
  if (program < 0 || static_cast<uint32_t>(program) > prog.max) return 0;
  const uint32_t k = static_cast<uint32_t>(program);
  if (!fits(uint64_t{prog.at} + 16 + 4ull * k, 4)) return damaged("program table");
  // An empty program slot is normal, so it is caught here before entry() would report it as
  // damage.
  if (rd32(hd + prog.at + 16 + 4 * k) == 0xFFFFFFFFu) return 0;
  uint32_t p = 0;
  if (!entry(prog, k, 8, &p)) return damaged("program");
  if (hd[p + 4] != 1) return 0;
  const uint32_t split = p + rd32(hd + p);
  if (!fits(split, 20)) return damaged("split block");
  const uint32_t si = rd16(hd + split);
  if (si > sset.max) return 0;
  uint32_t s = 0;
  if (!entry(sset, si, 6, &s)) return damaged("sample set");
  if (hd[s + 3] != 1) return 0;
  const uint32_t mi = rd16(hd + s + 4);
  if (mi > smpl.max) return 0;
  uint32_t m = 0;
  if (!entry(smpl, mi, 2, &m)) return damaged("sample");
  const uint32_t vi = rd16(hd + m);
  if (vi > vagi.max) return 0;
  uint32_t v = 0;
  if (!entry(vagi, vi, 6, &v)) return damaged("vagi");
  const uint32_t offset = rd32(hd + v);
  if (uint64_t{offset} + 16 > body) return damaged("sample offset");
  uint32_t blocks = 0;
  uint8_t prev = 0;
  for (;;) {
    // Checked before each read, so a body without an end mark stops the count at its last whole
    // block.
    if (uint64_t{offset} + 16ull * (blocks + 1) > body) {
      plat_log("tqsdemsvag: program %d has no end block; it ends at the body's end", program);
      break;
    }
    const uint8_t flag = bd[offset + 16 * blocks + 1];
    ++blocks;
    // The end is a block with flag 7 that follows one with bit 0 set, and it is counted too: flags
    // 0, 1, 7 give three blocks, 48 bytes.
    if (blocks >= 2 && flag == 7 && (prev & 1)) break;
    prev = flag;
  }
  // The volume byte is scaled by 128 and capped: 100 gives 12800, and 128 would give 16384 but
  // becomes 16383.
  const int vol = hd[p + 6] * 128 < 0x3FFF ? hd[p + 6] * 128 : 0x3FFF;
  out->data = bd + offset;
  out->rate = rd16(hd + v + 4);
  out->size = blocks * 16;
  out->vol_l = out->vol_r = static_cast<uint16_t>(vol);
  return 1;
}

const TqEmsVagSt& tqsdemsvag_state() { return s_evmInfo; }
const uint8_t* tqsdemsvag_staging() { return s_ucVagBuff; }
