// IOP sound host: the services the host side calls.
#pragma once
#include <cstdint>

struct IopHostBinding;
struct SndMixer;

namespace sndhost {

// Writes len bytes into EE memory at dst; 1 when written, 0 when not.
using EeWriteFn = int (*)(void* user, void* dst, const void* src, uint32_t len);
// Called with a server id whenever the IOP posts a request to an EE-side server.
using PostedFn = void (*)(void* user, uint32_t sid);
// EE-side RPC server: returns the reply.
using EeServerFn = void* (*)(uint32_t fno, void* data, int size);

struct Config {
  const IopHostBinding* binding;
  SndMixer* mixer;  // null: the host makes its own
  EeWriteFn ee_write;
  void* ee_write_user;
};

int Ready();
void Init(const Config& config);
// Runs the IOP side up to the given EE time.
void AdvanceEe(uint64_t ee_cycles);
void SetAutoServe(int on);
void SetPostedHook(PostedFn fn, void* user);
uint32_t AllocIopHeap(uint32_t size);
void FreeIopHeap(uint32_t iop_addr);
int DmaToIop(const void* src, uint32_t iop_addr, uint32_t size);
int LoadModuleBuffer(uint32_t iop_addr, const char* argp, int args, int* result);
int LoadModuleFile(const char* path, const char* argp, int args, int* result);
int Bind(uint32_t sid);
int RpcCall(uint32_t sid, uint32_t fno, const void* send, uint32_t ssize, void* recv, uint32_t rsize);
int RegisterEeServer(uint32_t sid, EeServerFn func, void* buf, const void* queue, const void* serve);
void RemoveEeServer(const void* serve);
void ServeQueue(const void* queue);
// Called after every mixed piece of at most 256 frames: interleaved signed 16-bit left/right
// samples at 48 kHz, on the thread that runs the mixing step.
using MixTapFn = void (*)(void* user, const int16_t* samples, int frames);
// Installs the mixer's PCM tap; null removes it.
void SetMixTap(MixTapFn fn, void* user);

}  // namespace sndhost

namespace iophost {
const IopHostBinding* HostBinding();
}  // namespace iophost
