/*
 * Answers the console's SIF, remote sound, memory card and pad calls with direct calls into host
 * services. SIF work goes through the function table d, and start() brings the IOP side up on
 * first use. For outgoing RPC, a bind ties a client pointer to a server id, and a later call looks
 * that id up and runs to completion before it returns. For servers on the game's side, a posted
 * request marks its id, the next vblank turns the mark into a queue and then a thread to wake, and
 * that thread serves the queue in sceSifRpcLoop. Card and pad calls keep no state here.
 */
#include "lib/sdk/sif.h"

#include <algorithm>
#include <cstring>

#include "runtime/input/ps2pad.h"
#include "runtime/iop/iophost.h"
#include "runtime/kernel/ps2k.h"
#include "runtime/kernel/vsync.h"
#include "runtime/log/log.h"
#include "runtime/memcard/ps2mc.h"

namespace {
// A full bind table makes sceSifBindRpc return -1; a full queue, server or mark table drops the
// new entry without telling the caller.
constexpr int MAX_BINDS = 128;
constexpr int MAX_QUEUES = 8;
constexpr int MAX_SERVERS = 16;
constexpr int MAX_MARKED = 16;
// Log limits: after 16 unknown calls or 4 refused commands the messages stop until sif_reset,
// while the calls are answered as before.
constexpr int LOG_UNKNOWN_CALLS = 16;
constexpr int LOG_REFUSED_REMOTE = 4;
constexpr uint32_t SDR_SERVER = 0x80000701;
constexpr uint32_t FAKE_MODULE_ID = 1000;

struct Bind {
  void* client;
  uint32_t sid;
};
// Maps a queue to the thread that serves it; an id of 0 or below is kept but not woken.
struct Queue {
  void* queue;
  int thread_id;
};
struct Server {
  uint32_t sid;
  void* queue;
};

Bind sif_binds[MAX_BINDS];
int sif_nbinds = 0;
Queue sif_q[MAX_QUEUES];
int sif_nq = 0;
Server sif_srv[MAX_SERVERS];
int sif_nsrv = 0;
uint32_t sif_marked[MAX_MARKED];
int sif_nmarked = 0;
uint32_t sif_dma_id = 0;
int sif_nmods = 0;
int rpc_n_log = 0;
int sdr_n_log = 0;
// The SPU2 remote server's client record and the block it sends and receives.
alignas(16) uint32_t sdr_cd[16];
alignas(64) uint32_t sdr_buf[16];

void serve_queue(const void* queue) { sndhost::ServeQueue(queue); }

const SifDeps k_default_deps = {
    sndhost::Ready, sndhost::Init, sndhost::SetAutoServe, sndhost::SetPostedHook, sndhost::AllocIopHeap,
    sndhost::FreeIopHeap, sndhost::DmaToIop, sndhost::LoadModuleBuffer, sndhost::LoadModuleFile,
    sndhost::Bind, sndhost::RpcCall, sndhost::RegisterEeServer, sndhost::RemoveEeServer,
    serve_queue, ps2k_irq_wakeup, ps2_SleepThread,
};
// Holds the caller's pointer, not a copy, so a table given to sif_reset must stay alive while it
// is in use.
const SifDeps* d = &k_default_deps;

// Whichever SIF call comes first starts the IOP side.
void start() {
  // The host's own ready state decides, not a flag here, so a table that already reports ready
  // gets no init and no hooks.
  if (d->ready()) return;
  sndhost::Config config = {iophost::HostBinding(), nullptr, sif_ee_write, nullptr};
  d->init(config);
  // With automatic serving off, queued requests wait for the game's thread in sceSifRpcLoop; the
  // posted hook and the vblank wake below are what get that thread running.
  d->set_auto_serve(0);
  d->set_posted_hook(sif_posted, nullptr);
  sif_nmarked = 0;
  sp_vsync_set_ee_wake(sif_vblank_wake, nullptr);
}

// A module that did not load still gets an id, so callers go on.
int module_failed(const char* name, int* result) {
  // Each failure uses up one id: the first gives 1000, the next 1001. All are non-negative, unlike
  // a loader error.
  if (result) *result = 0;
  plat_log("sif: module %s not loaded", name);
  return static_cast<int>(FAKE_MODULE_ID) + sif_nmods++;
}

// Copies the bytes because an RPC buffer need not be aligned for a 32-bit read.
uint32_t word0(const void* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Commands that sceSdRemote answers with 0 without calling the server. The range includes both
// ends, so 0x90F0 is refused and 0x90F1 goes through.
bool sd_refused(int command) {
  switch (command) {
    case 0x8130: case 0x8140: case 0x8160: case 0x8170:
    case 0x81A0: case 0x81B0: case 0x81C0: case 0x81D0:
      return true;
    default:
      return command >= 0x9000 && command <= 0x90F0;
  }
}
}  // namespace

const SifDeps& sif_default_deps() { return k_default_deps; }

// Null selects the default table. Only the state in this layer is cleared; the services behind the
// table are not shut down.
void sif_reset(const SifDeps* deps) {
  d = deps ? deps : &k_default_deps;
  sif_nbinds = sif_nq = sif_nsrv = sif_nmarked = 0;
  sif_dma_id = 0;
  sif_nmods = 0;
  rpc_n_log = sdr_n_log = 0;
  std::memset(sdr_cd, 0, sizeof sdr_cd);
  std::memset(sdr_buf, 0, sizeof sdr_buf);
}

// Handed to the sound host in start() as its way to write game memory. Returns 0 for a null
// destination and 1 after the copy; the two ranges must not overlap.
int sif_ee_write(void*, void* dst, const void* src, uint32_t len) {
  if (!dst) return 0;
  std::memcpy(dst, src, len);
  return 1;
}

// Only notes the id; the wake waits for vblank. A repeated id takes no second slot, so several
// posts in one frame cost one mark.
void sif_posted(void*, uint32_t sid) {
  for (int i = 0; i < sif_nmarked; ++i)
    if (sif_marked[i] == sid) return;
  if (sif_nmarked < MAX_MARKED) sif_marked[sif_nmarked++] = sid;
}

// Follows each mark from server id to queue to thread: an id registered on queue Q, with Q set to
// thread 5, ends in irq_wakeup(5). Two marked ids on one queue wake its thread twice.
void sif_vblank_wake(void*) {
  for (int m = 0; m < sif_nmarked; ++m) {
    void* queue = nullptr;
    // A separate flag is needed because a server may be registered with a null queue, which is
    // still a match.
    bool found = false;
    for (int i = sif_nsrv - 1; i >= 0 && !found; --i)
      if (sif_srv[i].sid == sif_marked[m]) {
        queue = sif_srv[i].queue;
        found = true;
      }
    if (!found) continue;
    for (int i = 0; i < sif_nq; ++i)
      if (sif_q[i].queue == queue && sif_q[i].thread_id > 0) d->irq_wakeup(sif_q[i].thread_id);
  }
  // Marks are dropped even when no server or thread was found, so an unmatched id has to be posted
  // again to count.
  sif_nmarked = 0;
}

extern "C" {

void sceSifInitRpc() { start(); }
int sceSifMInitRpc() { return 0; }
void sceSifMExitRpc() {}
int sceSifInitIopHeap() {
  start();
  return 0;
}
int sceSifLoadFileReset() { return 0; }
int sceSifRebootIop(const char*) {
  start();
  return 1;
}
int sceSifSyncIop() { return 1; }

uint32_t sceSifAllocIopHeap(uint32_t size) {
  start();
  return d->alloc_iop_heap(size);
}

int sceSifFreeIopHeap(uint32_t addr) {
  start();
  d->free_iop_heap(addr);
  return 0;
}

// An entry without a source or with size 0 is skipped, and a refused one is logged while the rest
// still go. The caller gets an id in every case.
uint32_t sceSifSetDma(const SifDmaTransfer* transfers, int n) {
  start();
  for (int i = 0; i < n; ++i) {
    const SifDmaTransfer& t = transfers[i];
    if (!t.src || t.size == 0) continue;
    if (!d->dma_to_iop(t.src.get(), t.dest, static_cast<uint32_t>(t.size)))
      plat_log("sif: SetDma to IOP %08x size %x out of range", t.dest, static_cast<uint32_t>(t.size));
  }
  // Zero is kept out of the ids: after 0xFFFFFFFF the counter wraps to 0 and is stepped on to 1.
  if (++sif_dma_id == 0) ++sif_dma_id;
  return sif_dma_id;
}

// A negative status means the transfer is over, so a caller polling any id stops at once.
int sceSifDmaStat(uint32_t) { return -1; }

int sceSifLoadStartModuleBuffer(uint32_t addr, int args, const char* argp, int* result) {
  start();
  const int id = d->load_module_buffer(addr, argp, args, result);
  return id >= 0 ? id : module_failed("(IOP heap image)", result);
}

int sceSifLoadStartModule(const char* path, int args, const char* argp, int* result) {
  start();
  // A null path skips the loader and takes the same failure route as a missing file.
  const int id = path ? d->load_module_file(path, argp, args, result) : -1;
  return id >= 0 ? id : module_failed(path ? path : "?", result);
}

int sceSifBindRpc(void* client, uint32_t sid, int) {
  start();
  int i = 0;
  while (i < sif_nbinds && sif_binds[i].client != client) ++i;
  // The client pointer is the key: binding the same client again reuses its slot and replaces the
  // id, so only new clients use up the table.
  if (i == sif_nbinds) {
    if (sif_nbinds == MAX_BINDS) return -1;
    sif_binds[sif_nbinds++].client = client;
  }
  sif_binds[i].sid = sid;
  // An unknown server is logged but the bind still succeeds; calls to it are then answered with
  // zeros by sceSifCallRpc.
  if (!d->bind(sid)) plat_log("sif: bind to unknown server %08x", sid);
  // The game only tests the server pointer for null; no IOP server lives at this address.
  const uint32_t marker = (sid & 0xFFF0) | 0x30000;
  // The 0x30000 bit keeps the marker non-zero for every id: 0x80000701 gives 0x0700, then 0x30700.
  // sceSdRemoteInit tests this same word.
  std::memcpy(static_cast<uint8_t*>(client) + SIF_CLIENT_SERVER_WORD * 4, &marker, 4);
  return 0;
}

// Runs the call synchronously, so recv is filled on return whatever mode says; mode is only traced
// and recorded. A client that was not bound goes out with server id 0. Failure is not reported:
// the result is 0 either way.
int sceSifCallRpc(void* client, uint32_t fno, int mode, const void* send, int ssize, void* recv, int rsize,
                  SifEndFn end_func, void* end_param) {
  start();
  uint32_t sid = 0;
  for (int i = 0; i < sif_nbinds; ++i)
    if (sif_binds[i].client == client) {
      sid = sif_binds[i].sid;
      break;
    }
  // Negative sizes count as 0 for the transfer, while the trace and log show the values as passed.
  const uint32_t ssz = static_cast<uint32_t>(std::max(ssize, 0));
  const uint32_t rsz = static_cast<uint32_t>(std::max(rsize, 0));
  const bool trace = snd_trace_on != 0 && snd_trace_enabled();
  uint32_t s0 = 0, scrc = 0;
  // The request must be summed before the call, since send and recv can be one buffer, as in
  // sceSdRemote, and the reply would overwrite it. The recording below is taken early for the same
  // reason.
  if (trace && send && ssz > 0) {
    scrc = disc_crc32(send, ssz);
    if (ssz >= 4) s0 = word0(send);
  }
  const bool rec = snd_rec_enabled();
  if (rec) {
    const uint32_t n = send ? ssz : 0;
    const uint32_t words[5] = {sid, fno, static_cast<uint32_t>(mode), static_cast<uint32_t>(ssize), n};
    snd_rec("RPCS", words, 5, send, n, nullptr, 0);
  }

  if (d->rpc_call(sid, fno, send, ssz, recv, rsz) < 0) {
    if (rpc_n_log++ < LOG_UNKNOWN_CALLS)
      plat_log("sif: call to unknown server %08x fno %x (ssize %x rsize %x)", sid, fno,
               static_cast<uint32_t>(ssize), static_cast<uint32_t>(rsize));
    // Clears the reply so that the caller reads zeros instead of whatever the buffer held before.
    if (recv && rsz > 0) std::memset(recv, 0, rsz);
  }

  if (trace) {
    const uint32_t r0 = recv && rsz >= 4 ? word0(recv) : 0;
    const uint32_t rcrc = recv && rsz > 0 ? disc_crc32(recv, rsz) : 0;
    snd_trace("EE", "RPC sid %08x fno %08x mode %x ssize %x rsize %x s0 %08x scrc %08x -> r0 %08x rcrc %08x",
              sid, fno, static_cast<uint32_t>(mode), static_cast<uint32_t>(ssize),
              static_cast<uint32_t>(rsize), s0, scrc, r0, rcrc);
  }
  if (rec) {
    const uint32_t n = recv ? rsz : 0;
    const uint32_t words[3] = {sid, fno, n};
    snd_rec("RPCR", words, 3, recv, n, nullptr, 0);
  }
  // Runs last, on the caller's own thread, when the reply is already in place.
  if (end_func) end_func(end_param);
  return 0;
}

// Zero means not busy, which holds because sceSifCallRpc finishes before it returns.
int sceSifCheckStatRpc(void*) { return 0; }

// Setting a known queue again only changes its thread, so the next vblank wakes the new one.
void sceSifSetRpcQueue(void* queue, int thread_id) {
  for (int i = 0; i < sif_nq; ++i)
    if (sif_q[i].queue == queue) {
      sif_q[i].thread_id = thread_id;
      return;
    }
  if (sif_nq < MAX_QUEUES) sif_q[sif_nq++] = {queue, thread_id};
}

// The host gets the server itself; the table here keeps only the id and queue that sif_vblank_wake
// needs. Registering an id again moves it to the new queue.
void sceSifRegisterRpc(void* serve, uint32_t sid, SifServeFn func, void* buf, SifServeFn, void*, void* queue) {
  start();
  d->register_ee_server(sid, func, buf, queue, serve);
  for (int i = 0; i < sif_nsrv; ++i)
    if (sif_srv[i].sid == sid) {
      sif_srv[i].queue = queue;
      return;
    }
  if (sif_nsrv < MAX_SERVERS) sif_srv[sif_nsrv++] = {sid, queue};
}

int sceSifRemoveRpc(void* serve, void*) {
  d->remove_ee_server(serve);
  return 0;
}

int sceSifRemoveRpcQueue(void*) { return 0; }

// Does not return. Serving comes before sleeping, so requests posted before the thread got here
// are handled without waiting for a wake.
void sceSifRpcLoop(void* queue) {
  start();
  for (;;) {
    d->serve_queue(queue);
    d->sleep_thread();
  }
}

// Needs sceSdRemoteInit first, which binds sdr_cd. One static buffer carries both request and
// reply, so each call overwrites the last.
int sceSdRemote(int flag, int command, int value) {
  start();
  sdr_buf[0] = gaddr(sdr_buf);
  sdr_buf[1] = static_cast<uint32_t>(value);
  for (int i = 2; i <= 6; ++i) sdr_buf[i] = 0;
  if (sd_refused(command)) {
    if (sdr_n_log++ < LOG_REFUSED_REMOTE) plat_log("sceSdRemote: command %x not ported (REV)", command);
    return 0;
  }
  sceSifCallRpc(sdr_cd, static_cast<uint32_t>(command), flag == 0 ? 1 : 0, sdr_buf, 64, sdr_buf, 16, nullptr,
                sdr_buf);
  // Word 0 went out holding the buffer's address and is read back as the result; if the server is
  // unknown, the cleared reply makes this 0.
  return static_cast<int>(sdr_buf[0]);
}

int sceSdRemoteInit() {
  start();
  // A successful bind writes a non-zero marker into the tested word, so the loop ends after one
  // pass.
  do {
    if (sceSifBindRpc(sdr_cd, SDR_SERVER, 0) < 0) {
      plat_log("sceSdRemoteInit: bind error");
      return -1;
    }
  } while (sdr_cd[SIF_CLIENT_SERVER_WORD] == 0);
  return 0;
}

// Memory card: straight to the card service.
int sceMcInit() { return ps2mc_mc_init(); }
int sceMcGetInfo(int port, int slot, int* type, int* free, int* format) {
  return ps2mc_get_info(port, slot, type, free, format);
}
int sceMcSync(int mode, int* cmd, int* result) { return ps2mc_sync(mode, cmd, result); }
int sceMcGetDir(int port, int slot, const char* name, unsigned mode, int max_entries, void* table) {
  return ps2mc_get_dir(port, slot, name, mode, max_entries, table);
}
int sceMcOpen(int port, int slot, const char* name, int mode) { return ps2mc_open(port, slot, name, mode); }
int sceMcClose(int fd) { return ps2mc_close(fd); }
int sceMcSeek(int fd, int offset, int origin) { return ps2mc_seek(fd, offset, origin); }
int sceMcRead(int fd, void* buf, int size) { return ps2mc_read(fd, buf, size); }
int sceMcWrite(int fd, const void* buf, int size) { return ps2mc_write(fd, buf, size); }
// Creates the directory through the open call with mode 0x40 and returns that call's result.
int sceMcMkdir(int port, int slot, const char* name) { return ps2mc_open(port, slot, name, 0x40); }
int sceMcFormat(int port, int slot) { return ps2mc_format(port, slot); }
int sceMcUnformat(int port, int slot) { return ps2mc_unformat(port, slot); }
int sceMcChdir(int port, int slot, const char* path, char* cwd) { return ps2mc_chdir(port, slot, path, cwd); }

// Pads: straight to the pad service.
int scePadInit(int mode) { return ps2pad_init(mode); }
int scePadPortOpen(int port, int slot, void* dma_buf) { return ps2pad_port_open(port, slot, dma_buf); }
int scePadGetState(int port, int slot) { return ps2pad_get_state(port, slot); }
int scePadGetReqState(int port, int slot) { return ps2pad_get_req_state(port, slot); }
int scePadInfoMode(int port, int slot, int term, int offset) { return ps2pad_info_mode(port, slot, term, offset); }
int scePadInfoAct(int port, int slot, int actuator, int term) { return ps2pad_info_act(port, slot, actuator, term); }
int scePadInfoPressMode(int port, int slot) { return ps2pad_info_press_mode(port, slot); }
int scePadSetMainMode(int port, int slot, int offset, int lock) {
  return ps2pad_set_main_mode(port, slot, offset, lock);
}
int scePadEnterPressMode(int port, int slot) { return ps2pad_enter_press_mode(port, slot); }
int scePadExitPressMode(int port, int slot) { return ps2pad_exit_press_mode(port, slot); }
// The one caller buffer fills both trailing arguments of the pad service, as it does in scePadRead
// and scePadSetActDirect.
int scePadSetActAlign(int port, int slot, const uint8_t* data) {
  return ps2pad_set_act_align(port, slot, data, data);
}
int scePadRead(int port, int slot, uint8_t* data) { return ps2pad_read(port, slot, data, data); }
int scePadSetActDirect(int port, int slot, const uint8_t* data) {
  return ps2pad_set_act_direct(port, slot, data, data);
}

}  // extern "C"
