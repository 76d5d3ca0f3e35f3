// Sound host: the EE-side face of the IOP. The EE's SIF, module-loading and sound-remote entry
// points call only this module; it starts the IOP kernel with its host hooks, loads modules (from
// IOP memory or the disc) and decides which run natively, calls IOP servers, serves the IOP's
// requests to EE-side servers, moves IOP time with the EE clock and carries the mixer's audio tap.
// Everything runs on the host side of the thread that drives both processors.
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"

struct SndMixer;

// What the IOP host wiring gives the sound host: four slots, in this order.
struct IopHostBinding {
  // Sets up the kernel (resetting it) and the native modules.
  void (*host_init)(SndMixer* mixer, const iopk::Hooks* hooks);
  // Start function of the native module of that name (or null) and its memory size.
  iopk::ModuleStart (*native_start)(const char* name, uint32_t* size);
  // Forwards the audio tap to the IOP host.
  void (*set_mix_tap)(void (*tap)(void* user, const int16_t* samples, int frames), void* user);
  // Name of the native module with that memory size, or null.
  const char* (*name_by_size)(uint32_t memory_size);
  // The RPC server the native module of that name registers once it runs (0: none). Without this
  // slot the host cannot tell which servers may come, and every bind to a missing server waits.
  uint32_t (*native_server)(const char* name);
};

namespace sndhost {

// Writes len bytes into EE memory at dst; non-zero when written.
using EeWriteFn = int (*)(void* user, void* dst, const void* src, uint32_t len);
// Called with a server id whenever the IOP posts a request to an EE-side server.
using PostedFn = void (*)(void* user, uint32_t sid);
// EE-side RPC server: (fno, receive buffer, send size) -> reply data.
using EeServerFn = void* (*)(uint32_t fno, void* data, int size);
// Called after every mixed piece of at most 256 frames: interleaved signed 16-bit left/right
// samples at 48 kHz, on whatever context runs the IOP.
using MixTapFn = void (*)(void* user, const int16_t* samples, int frames);

struct Config {
  const IopHostBinding* binding;
  SndMixer* mixer;  // null: the host's own
  EeWriteFn ee_write;
  void* ee_write_user;
};

constexpr int kEeServers = 16;
constexpr int kWaited = 32;

// --- Set-up ---
void Init(const Config& config);
void Quit();
int Ready();
SndMixer* Mixer();
uint64_t Now();
void SetAutoServe(int on);
void SetPostedHook(PostedFn fn, void* user);
// IOP time of EE cycle 0.
void SetEeBase(uint64_t base);
// Installs the mixer's PCM tap; null removes it. Kept when called before Init.
void SetMixTap(MixTapFn fn, void* user);

// --- IOP heap and SIF DMA ---
uint32_t AllocIopHeap(uint32_t size);
void FreeIopHeap(uint32_t iop_addr);
int DmaToIop(const void* src, uint32_t iop_addr, uint32_t size);

// --- Modules: the module count, 1000 + the count when the module is not run, or -1 ---
int StartModule(const char* name, const char* path, uint32_t memory_size, const char* args, int arg_length,
                iopk::ModuleStart start, uint32_t* base_out, int* result_out);
int LoadModuleBuffer(uint32_t iop_addr, const char* argp, int args, int* result);
int LoadModuleFile(const char* path, const char* argp, int args, int* result);

// --- RPC ---
// While the EE waits inside Bind, RpcCall or a module start, what the IOP posts to EE-side
// servers is served there and then (whatever the auto-serve setting): the EE's own RPC loop cannot
// run until the call returns.
// 1 when an IOP server with that sid exists (now or after waiting), else 0. Only a sid that a
// running module may still register is waited for: one that no running native module serves
// answers 0 at once and leaves IOP time alone. A module started with the caller's own start
// function may register any sid.
int Bind(uint32_t sid);
// 0, or -1 when no IOP server has the sid.
int RpcCall(uint32_t sid, uint32_t fno, const void* send, uint32_t ssize, void* recv, uint32_t rsize);
// 0, or -1 when the 16-entry table is full; a known sid is replaced in place.
int RegisterEeServer(uint32_t sid, EeServerFn func, void* buf, const void* queue, const void* key);
void RemoveEeServer(const void* key);
// Requests served (0 while serving is already in progress).
int ServeQueue(const void* queue);
int ServePending();

// --- Time ---
void Advance(uint64_t iop_time);
void AdvanceEe(uint64_t ee_cycles);

}  // namespace sndhost
