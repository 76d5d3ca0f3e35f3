// IOP kernel: SIF DMA and RPC in both directions, the CD and file calls of the IOP (forwarded to
// the host file layer) and the IOP console.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/fileio/ps2f.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/iopk_core.h"
#include "runtime/log/log.h"

namespace iopk::core {

namespace {

// Drops the top three address bits, so 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr uint32_t kSegmentMask = 0x1fffffff;
constexpr uint64_t kRpcLimit = 10 * kCyclesPerSecond;
// Half a second of IOP time, not host time.
constexpr uint64_t kServerWait = kCyclesPerSecond / 2;
// An EE loop that polls through RPC while no IOP thread runs would hold the clock still: the call
// after this many identical ones at one IOP time moves it to the next event.
constexpr int32_t kRpcRepeats = 64;
constexpr int kConsoleFormat = 2048;

// The host pointer range [p, p + n) lies inside IOP memory.
bool in_ram(const void* p, uint64_t n) {
  // The tests subtract rather than add, so a huge n cannot wrap round and pass. An empty range
  // exactly at the end of RAM is accepted.
  auto a = reinterpret_cast<uintptr_t>(p);
  auto base = reinterpret_cast<uintptr_t>(Ram());
  return a >= base && a - base <= kRamSize && n <= kRamSize - (a - base);
}

void* ee_pointer(uint32_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

// Without a writer hook this returns 0, which sif_transfer reports as a failed transfer.
int ee_write(uint32_t dest, const void* source, uint32_t length) {
  return g_hooks.ee_write && g_hooks.ee_write(g_hooks.user, ee_pointer(dest), source, length);
}

RpcServer* server_of(uint32_t sid) {
  // Searches from the newest entry, so when a sid is registered twice the later registration
  // answers.
  for (int i = g.server_count - 1; i >= 0; --i)
    if (g.servers[i]->sid == sid) return g.servers[i];
  return nullptr;
}

uint32_t crc_of(const void* data, uint64_t size) { return data && size ? disc_crc32(data, size) : 0; }

// Runs on the IOP thread that is in SifRpcLoop. done is set only after the handler returns,
// because RpcCall stops waiting as soon as it sees it. A missing handler still completes the call,
// with a null reply.
void serve(RpcRequest& r) {
  RpcServer* s = r.server;
  r.reply = s && s->handler ? s->handler(static_cast<int>(r.fno), s->buffer, static_cast<int>(r.send_size)) : nullptr;
  r.done = 1;
}

void dump_threads() {
  plat_log("iopk: threads at T %llu (cur %d, intr %d/%d, irq pending %llx)", static_cast<unsigned long long>(g.now),
           g.current, g.intr_depth, g.intr_suspended, static_cast<unsigned long long>(g.pending));
  for (int i = 1; i <= kThreads; ++i) {
    const Thread& t = g.threads[i];
    if (t.in_use)
      plat_log("  %2d st %2d prio %3d wait %s/%d", i, t.state, t.priority, wait_kind_name(t.wait_kind), t.wait_id);
  }
}

// The repeat rule: counts identical calls that finish at one IOP time.
void note_call(const RpcKey& key) {
  // The first call of a series sets the count to 0, so the 65th identical call at one IOP time
  // brings it to 64 and moves the clock. A different key or a changed time starts the count again.
  if (g.now == g.rpc_time && key == g.rpc_key)
    ++g.rpc_repeats;
  else
    g.rpc_repeats = 0;
  g.rpc_key = key;
  g.rpc_time = g.now;
  if (g.rpc_repeats < kRpcRepeats) return;
  uint64_t e = earliest_event();
  // run_until does nothing unless its target lies ahead of now, so an event that is already due is
  // replaced by a step of one cycle.
  run_until(e > g.now ? e : g.now + 1, nullptr, nullptr);
  g.rpc_repeats = 0;
  // Taking the new time as the reference lets the next identical call count as repeat 1, so a loop
  // that keeps polling moves the clock again after 64 more calls.
  g.rpc_time = g.now;
}

uint32_t dma_all(const SifDmaData* transfers, int count) {
  for (int i = 0; transfers && i < count; ++i) sif_transfer(transfers[i]);
  return ++g.dma_count;
}

void console_flush() {
  // The terminator needs a free place in the buffer, which Printf guarantees by flushing at
  // kLineBuffer - 1 characters. Empty lines are not logged.
  g.line[g.line_length] = 0;
  if (g.line_length) plat_log("[iop] %s", g.line);
  g.line_length = 0;
}

}  // namespace

bool sif_transfer(const SifDmaData& d) {
  // Nothing to copy from: a null source would be read by the EE writer.
  if (!d.source || !d.size) return true;
  // Sizes round up to whole 16-byte units, so 20 becomes 32. The sum is done in 64 bits because a
  // size near 4 GB would otherwise wrap to a small number.
  const uint64_t padded = (uint64_t(d.size) + 15) & ~uint64_t{15};
  bool ok;
  // The padded size is tested, not the real one, because the padding bytes are read too. A source
  // that ends too close to the end of RAM takes the other branch.
  if (in_ram(d.source, padded)) {
    ok = ee_write(d.dest, d.source, static_cast<uint32_t>(padded));  // padding from IOP memory
  } else {
    // Outside IOP memory nothing past the source may be read. For size 20, 16 bytes go directly,
    // then the last 4 go in a block filled up with 12 zeros.
    const uint32_t whole = d.size & ~15u;
    const uint32_t rest = d.size & 15u;
    ok = whole == 0 || ee_write(d.dest, d.source, whole);
    if (ok && rest) {
      uint8_t block[16] = {};
      std::memcpy(block, static_cast<const uint8_t*>(d.source) + whole, rest);
      ok = ee_write(d.dest + whole, block, sizeof block);
    }
  }
  if (!ok) plat_log("iopk: IOP->EE dma -> %08x (%llx) failed", d.dest, static_cast<unsigned long long>(padded));
  return ok;
}

}  // namespace iopk::core

namespace iopk {

using namespace core;

// --- EE to IOP ---

int EeDmaToIop(const void* source, uint32_t address, uint32_t length) {
  const uint32_t a = address & kSegmentMask;
  // The sum is made in 64 bits, so a large length cannot wrap back into range. The whole transfer
  // is refused rather than cut.
  if (!source || uint64_t(a) + length > kRamSize) {
    plat_log("iopk: EE->IOP dma -> %08x (%x) bad range", address, length);
    return 0;
  }
  std::memmove(Ram() + a, source, length);
  return 1;
}

int HaveServer(uint32_t sid) { return server_of(sid) ? 1 : 0; }

int WaitServer(uint32_t sid) {
  if (HaveServer(sid)) return 1;
  // With no module started, the wait is skipped and the clock stays where it is.
  if (g.module_count == 0) return 0;
  run_until(
      g.now + kServerWait,
      [](void* s) {
        host_wait_step();
        return HaveServer(*static_cast<uint32_t*>(s));
      },
      &sid);
  // Looked up again because run_until also returns at its time limit, or at once when called from
  // inside the IOP.
  return HaveServer(sid);
}

int RpcCall(uint32_t sid, uint32_t fno, const void* send, uint32_t send_size, void* recv, uint32_t recv_size) {
  RpcServer* s = server_of(sid);
  if (!s) return -1;
  if (inside_iop()) {
    // The one request record belongs to the call in progress.
    plat_log("iopk: host entry from inside the IOP ignored");
    return -1;
  }
  // The data must be in the server's buffer before any thread is woken, since the handler is given
  // that buffer and not the caller's pointer.
  if (send && send_size && s->buffer) {
    if (in_ram(s->buffer, send_size))
      std::memmove(s->buffer, send, send_size);
    else
      plat_log("iopk: RPC %08x: receive buffer outside IOP RAM", sid);
  }
  // r refers to the shared record that SifRpcLoop reads, so taken and done change under it while
  // run_until runs.
  RpcRequest& r = g.request;
  r = RpcRequest{1, 0, 0, s, fno, send_size, nullptr};
  for (int i = 1; i <= g.thread_top; ++i) {
    Thread& t = g.threads[i];
    if (t.in_use && t.state == THS_WAIT && t.wait_kind == TSW_RPCLOOP && t.rpc_queue == s->queue) {
      // Marking the request taken here keeps another loop on the same queue from serving it as
      // well. If no thread is waiting, it stays untaken and SifRpcLoop finds it on its next pass.
      r.taken = 1;
      t.rpc_delivered = 1;
      make_ready(t, 0);
      break;
    }
  }
  run_until(
      g.now + kRpcLimit,
      [](void*) {
        host_wait_step();
        return g.request.done;
      },
      nullptr);
  const bool done = r.done;
  if (!done) {
    plat_log("iopk: RPC %08x fno %x timed out", sid, fno);
    dump_threads();
  }
  // Cleared after a timeout too, so that a loop arriving later does not pick up an untaken
  // request.
  r.active = 0;
  const void* reply = done ? r.reply : nullptr;
  const void* sent = in_ram(s->buffer, send_size) ? s->buffer : send;
  // The key is built before the call because note_call may run IOP threads. The copy to recv comes
  // afterwards and takes the reply buffer as those threads left it.
  note_call(RpcKey{sid, fno, crc_of(sent, send_size), crc_of(reply, recv_size)});
  if (recv && recv_size && reply) std::memmove(recv, reply, recv_size);
  return 0;
}

// --- IOP side of EE->IOP calls ---

void SifInitRpc(int) {}

int SifSetRpcQueue(RpcQueue* queue, int thread_id) {
  if (queue) queue->thread_id = thread_id;
  return KE_OK;
}

int SifRegisterRpc(RpcServer* server, uint32_t sid, RpcHandler handler, void* buffer, RpcHandler cancel,
                   void* cancel_buffer, RpcQueue* queue) {
  if (!server) return KE_ERROR;
  *server = RpcServer{sid, handler, buffer, cancel, cancel_buffer, queue};
  // The table keeps the caller's pointer, so the record must stay valid for as long as calls can
  // reach it.
  if (g.server_count < kRpcServers) g.servers[g.server_count++] = server;
  return KE_OK;
}

// Does not return once it runs on a thread; without a running thread, as in an interrupt, it
// returns at once.
void SifRpcLoop(RpcQueue* queue) {
  Thread* t = running_thread();
  if (!t) return;
  t->rpc_queue = queue;
  for (;;) {
    RpcRequest& r = g.request;
    // Catches a request posted while this thread was not waiting, for example before it entered
    // the loop.
    if (r.active && !r.taken && r.server && r.server->queue == queue) {
      r.taken = 1;
      serve(r);
      continue;
    }
    // Cleared before the wait so that a set flag afterwards can only mean RpcCall delivered a
    // request. Any other wake-up just goes round the loop again.
    t->rpc_delivered = 0;
    wait_as(*t, TSW_RPCLOOP, 0);
    if (t->rpc_delivered) serve(g.request);
  }
}

// --- IOP to EE ---

int SifBindRpc(RpcClient* client, uint32_t sid, int) {
  if (!client) return KE_ERROR;
  client->sid = sid;
  const bool there = g_hooks.ee_has_server && g_hooks.ee_has_server(g_hooks.user, sid);
  // A bound client gets a nonzero value: sid 0x123 gives 0x2000 | 0x230 = 0x2230. When the EE has
  // no such server the field is 0 and the call still returns KE_OK, so callers must test the
  // field.
  client->server = there ? 0x2000 | ((sid & 0xff) << 4) : 0;
  return KE_OK;
}

int SifCallRpc(RpcClient* client, uint32_t fno, uint32_t mode, const void* send, uint32_t send_size, void* recv,
               uint32_t recv_size, DeferFn end, void* end_argument) {
  const uint32_t sid = client ? client->sid : 0;
  if (!client || !g_hooks.ee_has_server || !g_hooks.ee_has_server(g_hooks.user, sid)) {
    plat_log("iopk: SifCallRpc to unknown EE server %08x", sid);
    return KE_ERROR;
  }
  int slot = 0;
  while (slot < kEeRpcSlots && g.ee_slots[slot].in_use) ++slot;
  if (slot == kEeRpcSlots) {
    plat_log("iopk: IOP->EE request queue full");
    return KE_ERROR;
  }
  // The slot is filled before the hook runs, so the hook can already find the request through
  // EeRpcNext. The send and recv pointers are kept, not copied, and must stay valid until
  // completion.
  g.ee_slots[slot] = EeSlot{1, sid, fno, mode, send_size, recv_size, send, recv, end, end_argument, client, GetThreadId()};
  if (g_hooks.ee_rpc_posted) g_hooks.ee_rpc_posted(g_hooks.user, sid);
  if (mode & kSifNoWait) return KE_OK;
  Thread* t = running_thread();
  if (!t) {
    log_blocking_refused(TSW_EERPC);
    return KE_OK;
  }
  // The slot number is the wait id, by which EeRpcComplete recognises the thread it has to wake.
  return wait_as(*t, TSW_EERPC, slot);
}

int SifCheckStatRpc(const RpcClient* client) {
  for (const EeSlot& s : g.ee_slots)
    if (s.in_use && s.client == client) return 1;
  return 0;
}

// Only looks: the slot stays in use, and the same request comes back until EeRpcComplete frees it.
// The lowest slot wins, which need not be the oldest request.
int EeRpcNext(uint32_t sid, EeRpcRequest* out) {
  for (int i = 0; i < kEeRpcSlots; ++i) {
    const EeSlot& s = g.ee_slots[i];
    if (!s.in_use || s.sid != sid) continue;
    if (out) *out = EeRpcRequest{i, s.sid, s.fno, s.mode, s.send_size, s.recv_size, s.send};
    return 1;
  }
  return 0;
}

void EeRpcComplete(int slot, const void* reply) {
  if (slot < 0 || slot >= kEeRpcSlots || !g.ee_slots[slot].in_use) return;
  // Works on a copy because the slot is freed before the thread is woken or the end function is
  // queued, which leaves it open for a new request.
  const EeSlot s = g.ee_slots[slot];
  if (s.recv && reply && s.recv_size) std::memmove(s.recv, reply, s.recv_size);
  g.ee_slots[slot] = EeSlot{};
  if (s.thread >= 1 && s.thread <= kThreads && !(s.mode & kSifNoWait)) {
    Thread& t = g.threads[s.thread];
    if (t.in_use && t.state == THS_WAIT && t.wait_kind == TSW_EERPC && t.wait_id == slot) {
      // A thread waiting on this slot is woken instead of having the end function queued; that
      // function is for calls nobody waits on.
      make_ready(t, 0);
      return;
    }
  }
  if (s.end) DeferCall(s.end, s.end_argument);
}

// --- SIF DMA from the IOP ---

uint32_t SifSetDma(const SifDmaData* transfers, int count) { return dma_all(transfers, count); }

uint32_t SifSetDmaIntr(const SifDmaData* transfers, int count, DeferFn callback, void* argument) {
  uint32_t id = dma_all(transfers, count);
  // The callback is queued after all transfers are done, not called from here.
  if (callback) DeferCall(callback, argument);
  return id;
}

int SifDmaStat(uint32_t) { return -1; }

// --- CD and files ---

int CdInit(int) { return 1; }
int CdSeek(uint32_t) { return 1; }
int CdBreak() { return 1; }
int CdGetError() { return 0; }
int CdDiskReady(int) { return 2; }
int CdStatus() { return 10; }

int CdRead(uint32_t lsn, uint32_t sectors, void* buffer, const void*) {
  const int ok = ps2f_iop_cd_read(lsn, sectors, buffer, Addr(buffer), g.cd_callback != nullptr);
  // The read is complete already; the callback still comes later, as on the console.
  if (g.cd_callback) defer_int(g.cd_callback, 1);
  return ok ? 1 : 0;
}

int CdSync(int mode) { return ps2f_iop_cd_sync(mode); }

int CdSearchFile(CdlFILE* file, const char* name) {
  uint32_t lsn = 0, size = 0;
  if (!ps2f_iop_cd_search_file(name, &lsn, &size)) return 0;
  if (file) {
    file->lsn = lsn;
    file->size = size;
    std::memset(file->name, 0, sizeof file->name);
    // Only the part after the last backslash is stored, so \DATA\A.BIN;1 gives A.BIN;1. The field
    // was zeroed and one byte is held back, so a long name is cut but still terminated.
    const char* last = std::strrchr(name, '\\');
    std::strncpy(file->name, last ? last + 1 : name, sizeof file->name - 1);
  }
  return 1;
}

CdCallbackFn CdCallback(CdCallbackFn callback) {
  CdCallbackFn old = g.cd_callback;
  g.cd_callback = callback;
  return old;
}

int Open(const char* path, int mode) { return ps2f_iop_open(path, mode); }
int Close(int fd) { return ps2f_iop_close(fd); }
int Read(int fd, void* buffer, uint32_t length) { return ps2f_iop_read(fd, buffer, length, Addr(buffer)); }
int Lseek(int fd, int32_t offset, int whence) { return ps2f_iop_lseek(fd, offset, whence); }
int Ioctl(int, int, void*) { return 0; }
void FlushDcache() {}

// --- Console ---

int Printf(const char* format, ...) {
  char text[kConsoleFormat];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (n < 0) return n;
  // vsnprintf returns the length the full text would have had. For 3000 characters, only 2047 are
  // in the buffer and the loop must stop there.
  if (n >= kConsoleFormat) n = kConsoleFormat - 1;
  for (int i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      console_flush();
      continue;
    }
    // Text gathers across calls until a newline; a line that fills the buffer is logged in pieces.
    if (g.line_length >= kLineBuffer - 1) console_flush();
    g.line[g.line_length++] = c;
  }
  return n;
}

}  // namespace iopk
