#include "runtime/iop/sndhost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/disc/disc.h"
#include "runtime/log/log.h"
#include "runtime/spu2/snd_mixer.h"

namespace sndhost {
namespace {

constexpr int kNotRun = 1000;
constexpr uint32_t kSector = 2048;

struct EeServer {
  uint32_t sid;
  EeServerFn handler;
  void* buffer;
  const void* queue;
  const void* key;
};

IopHostBinding g_bind{};
SndMixer* g_mix = nullptr;
SndMixer* g_own_mix = nullptr;
EeWriteFn g_ee_write = nullptr;
void* g_ee_user = nullptr;
int g_nmods = 0;
uint32_t g_waited[kWaited];
int g_nwaited = 0;
// The servers the running native modules register (0 for none), and whether a module runs whose
// servers the host cannot name (the caller's own start function, or no native_server slot).
constexpr int kServed = 32;
uint32_t g_served[kServed];
int g_nserved = 0;
int g_served_open = 0;
EeServer g_srv[kEeServers];
int g_nsrv = 0;
int g_auto = 1;
int g_serving = 0;
uint64_t g_ee_base = 0;
MixTapFn g_tap = nullptr;
void* g_tap_user = nullptr;
PostedFn g_posted = nullptr;
void* g_posted_user = nullptr;
bool g_unnamed = false;
int g_ready = 0;
// Set when the IOP posts a request to an EE-side server; cleared when every server was served.
int g_posted_any = 0;

bool tracing() { return snd_trace_on != 0 && snd_trace_enabled(); }

int relay_ee_write(void*, void* dst, const void* src, uint32_t len) {
  return g_ee_write ? g_ee_write(g_ee_user, dst, src, len) : 0;
}
int has_ee_server(void*, uint32_t sid) {
  for (int i = 0; i < g_nsrv; ++i)
    if (g_srv[i].sid == sid) return 1;
  return 0;
}
void relay_posted(void*, uint32_t sid) {
  g_posted_any = 1;
  if (g_posted) g_posted(g_posted_user, sid);
}

int empty_start(const iopk::ModuleArgs*) { return 0; }

// Notes the server a module that just started may register.
void note_servers(const char* name, bool native) {
  if (!native || !g_bind.native_server) {
    g_served_open = 1;
    return;
  }
  const uint32_t sid = g_bind.native_server(name);
  if (!sid) return;
  for (int i = 0; i < g_nserved; ++i)
    if (g_served[i] == sid) return;
  if (g_nserved < kServed) {
    g_served[g_nserved++] = sid;
  } else {
    g_served_open = 1;  // no room to remember it: wait for every sid, as without the list
  }
}

bool may_be_served(uint32_t sid) {
  if (g_served_open) return true;
  for (int i = 0; i < g_nserved; ++i)
    if (g_served[i] == sid) return true;
  return false;
}

int serve_one(const EeServer& s) {
  int n = 0;
  iopk::EeRpcRequest r;
  while (iopk::EeRpcNext(s.sid, &r)) {
    uint32_t copied = 0;
    if (r.send && r.send_size && s.buffer) {
      copied = (r.send_size + 15) & ~15u;
      std::memcpy(s.buffer, r.send, copied);
    }
    void* reply = s.handler(r.fno, s.buffer, static_cast<int>(r.send_size));
    if (tracing()) {
      const uint32_t scrc = copied ? disc_crc32(s.buffer, copied) : 0;
      const uint32_t rcrc = reply && r.recv_size ? disc_crc32(reply, r.recv_size) : 0;
      snd_trace("IOP", "RPC sid %08x fno %08x mode %x ssize %x rsize %x scrc %08x -> ret %08x rcrc %08x cyc %llu",
                r.sid, r.fno, r.mode, r.send_size, r.recv_size, scrc,
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reply)), rcrc,
                static_cast<unsigned long long>(iopk::Now()));
    }
    iopk::EeRpcComplete(r.slot, reply);
    ++n;
  }
  return n;
}

// Serves the servers of one queue (all of them for null).
int serve(const void* queue, bool all) {
  if (g_serving) return 0;
  g_serving = 1;
  if (all) g_posted_any = 0;
  int n = 0;
  for (int i = 0; i < g_nsrv; ++i)
    if (g_srv[i].handler && (all || g_srv[i].queue == queue)) n += serve_one(g_srv[i]);
  g_serving = 0;
  return n;
}

void auto_serve() {
  if (g_auto) serve(nullptr, true);
}

// The EE waits inside one of our calls (RPC, bind, module start), so its RPC thread cannot run:
// what the IOP posts meanwhile is served here, whatever the auto-serve setting, or an IOP thread
// that waits for an EE server's answer would hold the call until it times out. The IOP is between
// scheduler passes; a handler that calls back into the IOP is refused by the kernel.
void wait_serve(void*) {
  if (g_posted_any) serve(nullptr, true);
}

// Name, memory size and start of an IRX image that lies in `length` bytes; -1 when it is none.
int load_image(const void* image, size_t length, const char* label, const char* args, int arg_length,
               int* result) {
  iopk::IrxInfo info{};
  if (iopk::ParseIrx(image, length, &info) != 0) {
    plat_log("sndhost: %s: not an IRX", label);
    return -1;
  }
  const char* name = info.name;
  if (!name[0]) {
    name = g_bind.name_by_size ? g_bind.name_by_size(info.memory_size) : nullptr;
    g_unnamed = name != nullptr;
    if (!name) name = label;
  }
  const int r = StartModule(name, label, info.memory_size, args, arg_length, nullptr, nullptr, result);
  g_unnamed = false;
  return r;
}

}  // namespace

void Init(const Config& config) {
  g_bind = config.binding ? *config.binding : IopHostBinding{};
  if (config.mixer) {
    g_mix = config.mixer;
  } else {
    if (!g_own_mix) {
      g_own_mix = snd_mixer_create();
      // The mixer's trace of the whole run, for the mixer benchmark's recorded road.
      const char* trace = std::getenv("YRBO_MIX_TRACE");
      if (g_own_mix && trace && *trace && !snd_mixer_trace_to_file(g_own_mix, trace))
        plat_log("sndhost: cannot write mixer trace %s", trace);
    }
    g_mix = g_own_mix;
  }
  g_ee_write = config.ee_write;
  g_ee_user = config.ee_write_user;
  g_nmods = g_nwaited = g_nsrv = 0;
  g_nserved = g_served_open = 0;
  g_auto = 1;
  g_serving = 0;
  g_posted_any = 0;
  g_ee_base = 0;
  g_unnamed = false;
  iopk::Hooks hooks{};
  hooks.ee_write = config.ee_write ? relay_ee_write : nullptr;
  hooks.ee_has_server = has_ee_server;
  hooks.ee_rpc_posted = relay_posted;
  hooks.host_wait = wait_serve;
  if (g_bind.host_init) g_bind.host_init(g_mix, &hooks);
  if (g_tap && g_bind.set_mix_tap) g_bind.set_mix_tap(g_tap, g_tap_user);
  g_ready = 1;
}

void Quit() {
  iopk::SetHooks(nullptr);
  if (g_bind.set_mix_tap) g_bind.set_mix_tap(nullptr, nullptr);
  g_nwaited = g_nsrv = 0;
  g_nserved = g_served_open = 0;
  g_posted = nullptr;
  g_posted_user = nullptr;
  g_ready = 0;
}

int Ready() { return g_ready; }
SndMixer* Mixer() { return g_mix; }
uint64_t Now() { return iopk::Now(); }
void SetAutoServe(int on) { g_auto = on; }
void SetPostedHook(PostedFn fn, void* user) {
  g_posted = fn;
  g_posted_user = user;
}
void SetEeBase(uint64_t base) { g_ee_base = base; }

void SetMixTap(MixTapFn fn, void* user) {
  g_tap = fn;
  g_tap_user = user;
  if (g_ready && g_bind.set_mix_tap) g_bind.set_mix_tap(fn, user);
}

uint32_t AllocIopHeap(uint32_t size) { return iopk::AllocSysMemory(0, size, 0); }
void FreeIopHeap(uint32_t iop_addr) { iopk::FreeSysMemory(iop_addr); }
int DmaToIop(const void* src, uint32_t iop_addr, uint32_t size) { return iopk::EeDmaToIop(src, iop_addr, size); }

int StartModule(const char* name, const char* path, uint32_t memory_size, const char* args, int arg_length,
                iopk::ModuleStart start, uint32_t* base_out, int* result_out) {
  if (result_out) *result_out = 0;
  const char* shown = name ? name : "";
  const char* where = path ? path : "";
  const bool native = start == nullptr;
  if (!start) {
    uint32_t size = 0;
    start = g_bind.native_start ? g_bind.native_start(shown, &size) : nullptr;
    if (!start && size) start = empty_start;
    if (!start) {
      plat_log("sndhost: module %s (%s) not run", shown, where);
      if (tracing()) snd_trace("IOP", "MOD skip %s (%s)", shown, where);
      return kNotRun + g_nmods;
    }
  }
  uint32_t base = 0;
  int result = 0;
  if (iopk::StartModule(shown, where, memory_size, args, arg_length, start, nullptr, &base, &result) < 0) {
    plat_log("sndhost: module %s (%s) failed to start", shown, where);
    return -1;
  }
  if (base_out) *base_out = base;
  if (result_out) *result_out = result;
  if (tracing())
    snd_trace("IOP", "MOD load %s (%s) at %06x size %x args %d cyc %llu", g_unnamed ? "(unnamed)" : shown, where,
              base, memory_size, arg_length, static_cast<unsigned long long>(iopk::Now()));
  ++g_nmods;
  note_servers(shown, native);
  auto_serve();
  return g_nmods;
}

int LoadModuleBuffer(uint32_t iop_addr, const char* argp, int args, int* result) {
  const void* image = iopk::Ptr(iop_addr);
  if (!image) return -1;
  char label[32];
  std::snprintf(label, sizeof label, "iopmem:%06x", iop_addr);
  return load_image(image, iopk::kRamSize - (iop_addr & (iopk::kRamSize - 1)), label, argp, args, result);
}

int LoadModuleFile(const char* path, const char* argp, int args, int* result) {
  const char* colon = path ? std::strchr(path, ':') : nullptr;
  uint32_t lsn = 0, size = 0;
  if (!colon || !disc_find(colon + 1, &lsn, &size)) {
    plat_log("sndhost: module %s not found", path ? path : "");
    return -1;
  }
  // The size comes from the disc: no image larger than IOP memory is a module.
  if (size > iopk::kRamSize) {
    plat_log("sndhost: %s: not an IRX", path);
    return -1;
  }
  const uint64_t sectors = (uint64_t{size} + kSector - 1) / kSector;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[sectors * kSector + kSector]);
  if (!buf) return -1;
  if (sectors && disc_read(lsn, static_cast<uint32_t>(sectors), buf.get()) != 0) return -1;
  return load_image(buf.get(), size, path, argp, args, result);
}

int Bind(uint32_t sid) {
  if (iopk::HaveServer(sid)) return 1;
  // Waiting for a server that no running module registers would only move the IOP ahead of the EE.
  if (!may_be_served(sid)) return 0;
  for (int i = 0; i < g_nwaited; ++i)
    if (g_waited[i] == sid) return 0;
  if (g_nwaited < kWaited) g_waited[g_nwaited++] = sid;
  const int r = iopk::WaitServer(sid);
  auto_serve();
  return r;
}

int RpcCall(uint32_t sid, uint32_t fno, const void* send, uint32_t ssize, void* recv, uint32_t rsize) {
  const int r = iopk::RpcCall(sid, fno, send, ssize, recv, rsize);
  auto_serve();
  return r;
}

int RegisterEeServer(uint32_t sid, EeServerFn func, void* buf, const void* queue, const void* key) {
  for (int i = 0; i < g_nsrv; ++i)
    if (g_srv[i].sid == sid) {
      g_srv[i] = EeServer{sid, func, buf, queue, key};
      return 0;
    }
  if (g_nsrv == kEeServers) {
    plat_log("sndhost: EE server table full (sid %08x)", sid);
    return -1;
  }
  g_srv[g_nsrv++] = EeServer{sid, func, buf, queue, key};
  return 0;
}

void RemoveEeServer(const void* key) {
  for (int i = 0; i < g_nsrv; ++i)
    if (g_srv[i].key == key) {
      g_srv[i] = g_srv[--g_nsrv];
      return;
    }
}

int ServeQueue(const void* queue) { return serve(queue, false); }
int ServePending() { return serve(nullptr, true); }

void Advance(uint64_t iop_time) {
  if (iopk::Now() < iop_time) iopk::Advance(iop_time);
  auto_serve();
}

void AdvanceEe(uint64_t ee_cycles) { Advance(g_ee_base + ee_cycles / 8); }

}  // namespace sndhost
