// The TqMFStrm module: start-up, the EE's commands on server 0x4010, the calls back to the EE's
// server 0x4020 and the DMA arbiter that moves buffered stream data to EE memory.
#include <algorithm>
#include <cstring>

#include "runtime/iop/mfstrm/mfstrm.h"
#include "runtime/iop/mfstrm/pool.h"
#include "runtime/iop/mfstrm/strm_int.h"

namespace mfstrm {

uint32_t g_base = 0;
iopk::RpcClient s_scdRpc{};
int s_DmaSema = -1;
int g_DmaThID = -1;
int s_bInited = 0;
uint32_t s_dma_pkt = 0;
int32_t s_dma_pkt_size = 0;
// Set to 1 before a DMA is queued and back to 0 by its end callback, outside normal thread flow,
// hence volatile.
volatile int32_t s_DmaStat = 0;
ArbMng s_ArbMng{};
ArbInfo s_ArbInfo[kRecords];

// The piece in flight.
struct SifTransData {
  uint32_t source, dest;
  // remaining still includes part until _SifTransSync has seen that part's DMA end.
  int32_t remaining, part;
  uint32_t id;
  int32_t active, cancel;
};
SifTransData s_sdiData{};
iopk::SifDmaData s_sddPacket{};

namespace {

constexpr uint32_t kThreadAttr = 0x2000000;
constexpr int kRpcPriority = 40;
// A larger number is a lower priority on the IOP, so the RPC thread preempts the arbiter thread.
constexpr int kDmaPriority = 45;
constexpr uint32_t kStack = 0x800;
constexpr int32_t kMaxPacket = 0xFFFF0;
constexpr int32_t kMaxPiece = 0x4000;
constexpr int kBusyChecks = 10000001;

iopk::RpcServer s_server{};
iopk::RpcQueue s_queue{};

// Null while g_base is 0, which makes the dispatcher and tqmfstrm_CallRpc return early instead of
// touching low memory.
uint8_t* at(uint32_t offset) { return g_base ? static_cast<uint8_t*>(iopk::Ptr(g_base + offset)) : nullptr; }

int32_t word(const void* data, int offset) {
  int32_t w;
  std::memcpy(&w, static_cast<const uint8_t*>(data) + offset, 4);
  return w;
}
uint16_t half(const void* data, int offset) {
  uint16_t h;
  std::memcpy(&h, static_cast<const uint8_t*>(data) + offset, 2);
  return h;
}

void error_line(const char* function, const char* cause) {
  iopk::Printf("%s : ERROR!!! ", function);
  iopk::Printf("%s", cause);
}

// --- Arbiter ---

bool arb_after(const ArbInfo& a, const ArbInfo& b) { return a.priority > b.priority; }

// Call with s_DmaSema held. When a stream has several requests, only the first in list order is
// found.
int first_of(unsigned stream) {
  for (int i = s_ArbMng.list.used_head; i >= 0; i = s_ArbInfo[i].next)
    if (s_ArbInfo[i].stream == static_cast<int16_t>(stream)) return i;
  return -1;
}

void tell_end(int i) {
  // The EE gets the record index as second word only when a packet buffer is in use, otherwise 0.
  // The call does not wait for an answer.
  tqmfstrm_CallRpc(kEeEndReading, 0, s_ArbInfo[i].stream, s_dma_pkt ? i : 0);
}

void release(int i) {
  s_ArbInfo[i].state = 0;
  pool_give(s_ArbMng.list, s_ArbInfo, i);
}

void _SifDmaEndFunc(void*) { s_DmaStat = 0; }

void start_part() {
  iopk::SifDmaData& d = s_sddPacket;
  d.source = iopk::Ptr(s_sdiData.source);
  d.dest = s_sdiData.dest;
  d.size = static_cast<uint32_t>(s_sdiData.part);
  d.attr = 0;
  // This has to precede the queuing: a callback that ran first would have its 0 overwritten, and
  // _SifTransSync would report a moving piece for ever.
  s_DmaStat = 1;
  s_sdiData.id = iopk::SifSetDmaIntr(&d, 1, _SifDmaEndFunc, nullptr);
}

int part_of(int32_t remaining) {
  if (s_dma_pkt && s_dma_pkt_size > 0 && s_dma_pkt_size < remaining) return s_dma_pkt_size;
  // Rounded up to whole 16-byte units: 100 bytes go out as 112, which takes remaining to -12, so
  // the end test in _SifTransSync is <= 0.
  return (remaining + 15) & ~15;
}

void _SifTransBuffer(uint32_t source, uint32_t dest, int32_t size) {
  int old = 0;
  // With interrupts off the end callback cannot run before the new record is complete. Refilling
  // it also clears a cancel left from an earlier piece.
  iopk::CpuSuspendIntr(&old);
  s_sdiData = SifTransData{source, dest, size, part_of(size), 0, 1, 0};
  start_part();
  iopk::CpuResumeIntr(old);
}

// 1 when no piece is active any more, 0 while one is moving.
int _SifTransSync() {
  if (!s_sdiData.active) return 1;
  if (s_DmaStat) return 0;
  s_sdiData.remaining -= s_sdiData.part;
  // A cancel takes effect only here, between parts; a DMA already queued runs to its end.
  if (s_sdiData.remaining <= 0 || s_sdiData.cancel) {
    s_sdiData.active = 0;
    return 1;
  }
  s_sdiData.source += static_cast<uint32_t>(s_sdiData.part);
  s_sdiData.dest += static_cast<uint32_t>(s_sdiData.part);
  s_sdiData.part = part_of(s_sdiData.remaining);
  start_part();
  return 0;
}

void send_piece(int i) {
  ArbInfo& a = s_ArbInfo[i];
  int piece = a.remaining;
  uint32_t source = 0;
  if (s_dma_pkt) {
    // The data is copied to the packet buffer, so the DMA does not read from the ring buffer.
    piece = mstrm_GetData(a.stream, s_dma_pkt, std::min(piece, s_dma_pkt_size));
    source = s_dma_pkt;
  } else {
    piece = std::min(piece, kMaxPiece);
    // Here the DMA reads straight from the stream's buffer. piece goes in as the limit, and the
    // length sent is whatever the call leaves in it.
    source = mstrm_GetBufferData(a.stream, &piece);
    if (!source) piece = -1;
  }
  if (piece > 0) {
    a.state = 3;
    a.source = source;
    a.piece = piece;
    _SifTransBuffer(source, a.dest, piece);
    s_ArbMng.last = static_cast<int16_t>(i);
    iopk::SignalSema(g_iUpdateSema);
  } else {
    // Nothing could be fetched, so the request waits and a later dma_Update tries again.
    a.state = 1;
  }
}

void _dma_Thread(void*) {
  for (;;) {
    // Each pass starts at most one piece, so without a packet buffer this thread asks for no more
    // than 0x4000 bytes per 4 ms.
    dma_Update();
    iopk::DelayThread(4000);
  }
}

}  // namespace

// Only forgets handles and memory; dma_ArbiterQuit is what deletes the thread and semaphore and
// frees the buffer.
void dma_ResetState() {
  s_DmaSema = g_DmaThID = -1;
  s_bInited = 0;
  s_dma_pkt = 0;
  s_dma_pkt_size = 0;
  s_DmaStat = 0;
  for (auto& a : s_ArbInfo) a = ArbInfo{};
  s_ArbMng = ArbMng{PoolMng{-1, 0, -1, 0}, -1};
  s_sdiData = SifTransData{};
  s_sddPacket = iopk::SifDmaData{};
}

const ArbInfo* ArbRecord(int i) { return i >= 0 && i < kRecords ? &s_ArbInfo[i] : nullptr; }
const ArbMng* ArbManager() { return &s_ArbMng; }

void dma_ArbiterInit() {
  if (s_bInited) return;
  for (auto& a : s_ArbInfo) a = ArbInfo{0, 0, 0, 0, 0, 0, 0, -1, 0, 0};
  pool_build(s_ArbMng.list, s_ArbInfo, kRecords);
  s_ArbMng.last = -1;
  // A single count, available from the start, makes this a mutex over the request list and the
  // piece in flight.
  const iopk::SemaParam sp{0, 0, 1, 1};
  s_DmaSema = iopk::CreateSema(&sp);
  if (s_DmaSema <= 0) {
    iopk::Printf("dma_ArbiterInit : ERROR!!! Can not create semaphore...\n");
  } else {
    const iopk::ThreadParam tp{kThreadAttr, 0, _dma_Thread, kStack, kDmaPriority};
    g_DmaThID = iopk::CreateThread(&tp);
    if (g_DmaThID <= 0) {
      iopk::Printf("dma_ArbiterInit : ERROR!!! Can't create dma thread...\n");
      g_DmaThID = -1;
    } else if (const int r = iopk::StartThread(g_DmaThID, nullptr); r < 0) {
      iopk::Printf("dma_ArbiterInit : ERROR!!! Can not start dma thread...ret=%d\n", r);
    }
  }
  s_bInited = 1;
}

void dma_ArbiterQuit() {
  if (!s_bInited) return;
  if (s_DmaSema > 0) {
    // dma_Update holds the semaphore for its whole pass, so taking it lets a pass in progress
    // finish before the thread is terminated.
    iopk::WaitSema(s_DmaSema);
    iopk::DeleteSema(s_DmaSema);
  }
  s_DmaSema = -1;
  if (g_DmaThID >= 0) {
    iopk::TerminateThread(g_DmaThID);
    iopk::DeleteThread(g_DmaThID);
    g_DmaThID = -1;
  }
  // While a DMA is moving it may still read the packet buffer, so the buffer then stays allocated.
  if (!s_DmaStat) dma_FreePacketBuffer();
  s_bInited = 0;
}

// Returns 0 when a buffer already exists, the size is not positive or memory runs out. Larger
// requests are cut to 0xFFFF0 and still return 1.
int dma_AllocPacketBuffer(int size) {
  if (s_dma_pkt) return 0;
  size = std::min(size, kMaxPacket);
  if (size <= 0) return 0;
  const uint32_t a = iopk::AllocSysMemory(0, static_cast<uint32_t>(size), 0);
  if (!a) return 0;
  s_dma_pkt = a;
  s_dma_pkt_size = size;
  return 1;
}

int dma_FreePacketBuffer() {
  if (s_DmaStat) return 0;
  if (s_dma_pkt) iopk::FreeSysMemory(s_dma_pkt);
  s_dma_pkt = 0;
  s_dma_pkt_size = 0;
  return 1;
}

// Queues a transfer and returns the bytes accepted, or -1. A negative prio takes the stream's own;
// the arbiter thread does the sending later.
int dma_RequestTransBuffer(unsigned stream, unsigned dst, unsigned size, int prio, int advance, int cont) {
  const int s = static_cast<int>(stream);
  if (!mstrm_IsAttached(s)) {
    error_line("dma_RequestTransBuffer", "select stream is not attached...\n");
    return -1;
  }
  if (prio < 0) {
    prio = mstrm_GetPriority(s);
    if (prio < 0) {
      error_line("dma_RequestTransBuffer", "Cannot get priority...\n");
      return -1;
    }
  }
  // The request is capped at what the stream can still deliver: asking for 10000 with 4096
  // remaining and 2048 buffered is accepted as 6144. Negative results count as 0, and the 64-bit
  // sum cannot overflow.
  const int64_t have = int64_t{std::max(mstrm_GetRemainSize(s), 0)} + std::max(mstrm_GetValidDataSize(s), 0);
  const int32_t accepted = static_cast<int32_t>(std::min<int64_t>(size, have));
  iopk::WaitSema(s_DmaSema);
  const int i = pool_take(s_ArbMng.list, s_ArbInfo);
  if (i < 0) {
    iopk::SignalSema(s_DmaSema);
    error_line("dma_RequestTransBuffer", "Cannot find free arbiter information...\n");
    return -1;
  }
  ArbInfo& a = s_ArbInfo[i];
  a.source = 0;
  a.dest = dst;
  a.remaining = accepted;
  a.piece = 0;
  a.stream = static_cast<int16_t>(s);
  a.priority = static_cast<uint16_t>(prio);
  a.state = 1;
  a.flags = (advance ? 1u : 0u) | (cont ? 2u : 0u);
  pool_resort(s_ArbMng.list, s_ArbInfo, i, arb_after);
  iopk::SignalSema(s_DmaSema);
  return accepted;
}

void dma_CancelTransBuffer(unsigned stream) {
  iopk::WaitSema(s_DmaSema);
  const int i = first_of(stream);
  if (i >= 0) {
    // A request that is not moving is reported and freed at once. A moving one is only marked:
    // _SifTransSync stops it after the current part, and step 1 of a later pass reports and frees
    // it.
    if (s_ArbInfo[i].state != 2 && s_ArbInfo[i].state != 3) {
      tell_end(i);
      release(i);
    } else {
      s_ArbInfo[i].flags |= 4;
      s_sdiData.cancel = 1;
    }
  }
  iopk::SignalSema(s_DmaSema);
}

int dma_Sync(unsigned stream) {
  iopk::WaitSema(s_DmaSema);
  const int i = first_of(stream);
  const int r = i < 0 || s_ArbInfo[i].state == 0 || s_ArbInfo[i].state == 5 ? 1 : 0;
  iopk::SignalSema(s_DmaSema);
  return r;
}

void dma_Update() {
  // Looked at without the lock to keep idle passes cheap; a request queued just after this is
  // picked up on the next pass.
  if (s_ArbMng.list.used_count <= 0) return;
  iopk::WaitSema(s_DmaSema);
  // 1: cancelled requests that are not moving are freed and reported.
  for (int i = s_ArbMng.list.used_head; i >= 0;) {
    // Read before release, which relinks the record.
    const int next = s_ArbInfo[i].next;
    if ((s_ArbInfo[i].flags & 4) && s_ArbInfo[i].state != 2 && s_ArbInfo[i].state != 3) {
      tell_end(i);
      release(i);
    }
    i = next;
  }
  // 2: the piece in flight.
  int chosen = -1;
  for (int i = s_ArbMng.list.used_head; i >= 0; i = s_ArbInfo[i].next) {
    ArbInfo& a = s_ArbInfo[i];
    if (a.state != 3) continue;
    // There is one s_sdiData for the whole arbiter, so nothing else may start until this piece is
    // through.
    if (!_SifTransSync()) {
      iopk::SignalSema(s_DmaSema);
      return;
    }
    a.state = 4;
    if (s_sdiData.cancel) {
      s_sdiData.cancel = 0;
      break;
    }
    a.remaining -= a.piece;
    // Direct pieces are released only now, because until the DMA ended it was still reading them
    // from the stream's buffer.
    if (!s_dma_pkt) mstrm_ReleaseData(a.stream, a.piece);
    if (a.remaining <= 0) {
      a.state = 5;
      tell_end(i);
      // Uses pool_give directly, so the returned record keeps state 5 instead of the 0 that
      // release would set.
      pool_give(s_ArbMng.list, s_ArbInfo, i);
      break;
    }
    if (!(a.flags & 4)) {
      // Without the advance flag each piece is written to the same destination.
      if (a.flags & 1) a.dest += static_cast<uint32_t>(a.piece);
      if ((a.flags & 2) && mstrm_GetRemainSize(a.stream) > 0) {
        // A continuing request keeps its turn and skips the priority search in step 3; without the
        // flag it stays in state 4 and competes again.
        a.state = 2;
        chosen = i;
      }
    }
    break;
  }
  // 3: the request most in need, equal priorities in turns.
  if (chosen < 0) {
    for (int i = s_ArbMng.list.used_head; i >= 0; i = s_ArbInfo[i].next) {
      const ArbInfo& a = s_ArbInfo[i];
      // A cancelled request ends the search but keeps a choice already made; step 1 of the next
      // pass frees it.
      if (a.flags & 4) break;
      // The list is sorted by priority, so nothing better can follow.
      if (chosen >= 0 && a.priority > s_ArbInfo[chosen].priority) break;
      if ((a.state != 4 && a.state != 1) || mstrm_GetValidDataSize(a.stream) <= 0) continue;
      if (chosen < 0 || a.priority < s_ArbInfo[chosen].priority) {
        chosen = i;
      } else if (a.priority == s_ArbInfo[chosen].priority && s_ArbMng.last >= 0 && a.prev == s_ArbMng.last &&
                 s_ArbInfo[s_ArbMng.last].priority == a.priority) {
        // The direct successor of the last one served takes over. With equal A, B, C all holding
        // data and A last, A is chosen first, then replaced by B; with C last no successor exists
        // and A stays.
        chosen = i;
      }
    }
  }
  // 4: its next piece.
  if (chosen >= 0) send_piece(chosen);
  iopk::SignalSema(s_DmaSema);
}

// --- Calls to the EE ---

int tqmfstrm_CallRpc(unsigned command, unsigned wait, int word0, int word1) {
  // All calls share one client and one buffer, so the previous call must be finished before the
  // buffer is overwritten. After 10000001 waits it gives up with -1.
  for (int n = 0; iopk::SifCheckStatRpc(&s_scdRpc) == 1; ++n) {
    if (n >= kBusyChecks) {
      iopk::Printf("<_CallRpcSyncWait> sceSifCheckStatRpc() == 1\n");
      return -1;
    }
    iopk::WaitNextEvent();
  }
  uint8_t* buf = at(kCallOffset);
  if (!buf) return -1;
  const int32_t words[8] = {word0, word1, 0, 0, 0, 0, 0, 0};
  std::memcpy(buf, words, sizeof words);
  // The DMA reads main memory, so the words just written must leave the cache first.
  iopk::FlushDcache();
  iopk::SifCallRpc(&s_scdRpc, command, wait ? 0 : iopk::kSifNoWait, buf, 32, buf, 16, nullptr, nullptr);
  // This is the EE's answer only for a waiting call; tell_end passes wait 0 and ignores the value.
  return word(buf, 0);
}

// --- The module ---

void ResetState() {
  g_base = 0;
  s_scdRpc = iopk::RpcClient{};
  s_server = iopk::RpcServer{};
  s_queue = iopk::RpcQueue{};
  sbuf_ResetState();
  strm_ResetState();
  mstrm_ResetState();
  dma_ResetState();
}

uint32_t Base() { return g_base; }

int ModuleStart(const iopk::ModuleArgs* args) {
  ResetState();
  // Must follow ResetState, which clears it, and precede StartThread, because the new thread
  // registers its receive buffer from it.
  g_base = args ? args->base : 0;
  const iopk::ThreadParam p{kThreadAttr, 0, EtoI_RpcThread, kStack, kRpcPriority};
  const int id = iopk::CreateThread(&p);
  // To the IOP loader 1 means the module does not stay resident, 2 that it stays and can be
  // removed.
  if (id <= 0) return 1;
  iopk::StartThread(id, nullptr);
  return 2;
}

int ModuleStop() { return 1; }

void EtoI_RpcThread(void*) {
  iopk::SifInitRpc(0);
  iopk::SifSetRpcQueue(&s_queue, iopk::GetThreadId());
  iopk::SifRegisterRpc(&s_server, kServer, _EtoI_RpcDispatch, at(kRecvOffset), nullptr, nullptr, &s_queue);
  // Commands are served one at a time on this thread, so a handler that waits holds up the later
  // ones.
  iopk::SifRpcLoop(&s_queue);
}

namespace {

// The name of an attach command and where its trailing fields start: the name runs from byte 4
// to a NUL inside the receive buffer; -1 when it has none or its fields would lie past the buffer.
int name_fields(const void* data, int fields_size) {
  const char* p = static_cast<const char*>(data) + 4;
  // The search covers the 252 bytes after the first word, so it ends with the receive buffer.
  const void* nul = std::memchr(p, 0, kRecvSize - 4);
  if (!nul) return -1;
  const int len = static_cast<int>(static_cast<const char*>(nul) - p);
  // Fields start at the first multiple of 4 past the NUL: a 3-letter name has its NUL at byte 7
  // and fields at 8, a 4-letter one its NUL at 8 and fields at 12.
  const int e = 8 + (len & ~3);
  return e + fields_size <= static_cast<int>(kRecvSize) ? e : -1;
}

}  // namespace

void* _EtoI_RpcDispatch(int command, void* data, int) {
  uint8_t* reply = at(kReplyOffset);
  if (!reply || !data) return reply;
  int32_t r = 0;
  // Commands that clear this leave the reply buffer as it was, so an earlier command's result may
  // still be in it.
  bool store = true;
  const int s = word(data, 0);
  switch (static_cast<uint32_t>(command)) {
    case 0x100: r = mstrm_Init(); break;
    case 0x200: mstrm_Quit(); store = false; break;
    case 0x300:
      while (iopk::SifBindRpc(&s_scdRpc, kEeServer, 0) >= 0 && s_scdRpc.server == 0) iopk::WaitNextEvent();
      store = false;
      break;
    case 0x400: dma_ArbiterInit(); store = false; break;
    case 0x500: dma_ArbiterQuit(); store = false; break;
    case 0x600: r = dma_AllocPacketBuffer(s); break;
    case 0x700: r = dma_FreePacketBuffer(); break;
    case 0x1000: r = mstrm_AllocStream(s); break;
    case 0x2000: r = mstrm_FreeStream(s); break;
    case 0x3000: {
      const int e = name_fields(data, 2);
      // A name without a NUL, or with its fields past the buffer, is answered with 0 and attaches
      // nothing.
      r = e < 0 ? 0 : mstrm_AttachFile(s, static_cast<const char*>(data) + 4, half(data, e));
      break;
    }
    case 0x4000: r = mstrm_AttachSector(s, word(data, 4), word(data, 8), half(data, 12)); break;
    case 0x5000: r = mstrm_DetachFileSector(s); break;
    case 0x6000: r = mstrm_GetAttachDataSize(s); break;
    case 0x7000: r = mstrm_GetRemainSize(s); break;
    case 0x8000: r = mstrm_GetValidDataSize(s); break;
    case 0x9000: r = mstrm_GetValidDataSizeF(s); break;
    case 0xA000: r = mstrm_SetReloadSize(s, word(data, 4)); break;
    case 0xB000: mstrm_SetReadStart(s, word(data, 4)); store = false; break;
    case 0xC000: r = mstrm_SetPriority(s, half(data, 4)); break;
    case 0xD000: mstrm_SetLoopPoint(s, word(data, 4), word(data, 8), word(data, 12)); store = false; break;
    case 0xE000: r = mstrm_IsAttached(s); break;
    case 0xF000: r = mstrm_SetCdRMode(s, static_cast<const uint8_t*>(data) + 4); break;
    case 0x10000: r = mstrm_GetReadError(s); break;
    case 0x11000: mstrm_SetReadPacketSize(s); store = false; break;
    case 0x12000: r = mstrm_Seek(s, word(data, 4)); break;
    case 0x13000: {
      // The 12 bytes are the priority in the first two, two unused, then offset and size as words.
      const int e = name_fields(data, 12);
      r = e < 0 ? 0
                : mstrm_AttachFileOffset(s, static_cast<const char*>(data) + 4, half(data, e), word(data, e + 4),
                                         word(data, e + 8));
      break;
    }
    case 0x100000:
      // Requests from the EE use the stream's own priority, advance the destination and do not
      // hold their turn between pieces.
      r = dma_RequestTransBuffer(static_cast<unsigned>(s), static_cast<unsigned>(word(data, 4)),
                                 static_cast<unsigned>(word(data, 8)), -1, 1, 0);
      break;
    case 0x200000:
      r = dma_Sync(static_cast<unsigned>(s));
      // A nonzero second word makes the command wait, checking every 1 ms. The delay lets the
      // lower-priority arbiter thread run and finish the transfer.
      if (word(data, 4)) {
        while (!dma_Sync(static_cast<unsigned>(s))) iopk::DelayThread(1000);
        r = 1;
      }
      break;
    case 0x300000: dma_CancelTransBuffer(static_cast<unsigned>(s)); store = false; break;
    case 0x1000000: r = mstrm_IsDevBusy(s); break;
    default: store = false; break;
  }
  if (store) std::memcpy(reply, &r, 4);
  return reply;
}

}  // namespace mfstrm
