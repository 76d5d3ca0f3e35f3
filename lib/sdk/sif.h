// SIF, IOP heap, module loading, RPC and sound-remote entry points, and the memory-card and pad
// entry points, all answered by host services.
#pragma once
#include <cstdint>

#include "runtime/iop/sndhost.h"
#include "runtime/plat/gptr.h"

// The client record's server pointer (byte 36): the only word of it written here.
constexpr int SIF_CLIENT_SERVER_WORD = 9;

// One EE-to-IOP transfer.
struct SifDmaTransfer {
  gptr<const void> src;
  uint32_t dest;
  int32_t size;
  uint32_t attr;
};
static_assert(sizeof(SifDmaTransfer) == 16);

using SifEndFn = void (*)(void* param);
using SifServeFn = void* (*)(uint32_t fno, void* data, int size);

extern "C" {
void sceSifInitRpc();
int sceSifMInitRpc();
void sceSifMExitRpc();
int sceSifInitIopHeap();
int sceSifLoadFileReset();
int sceSifRebootIop(const char* image);
int sceSifSyncIop();
uint32_t sceSifAllocIopHeap(uint32_t size);
int sceSifFreeIopHeap(uint32_t addr);
uint32_t sceSifSetDma(const SifDmaTransfer* transfers, int n);
int sceSifDmaStat(uint32_t id);
int sceSifLoadStartModuleBuffer(uint32_t addr, int args, const char* argp, int* result);
int sceSifLoadStartModule(const char* path, int args, const char* argp, int* result);
int sceSifBindRpc(void* client, uint32_t sid, int mode);
int sceSifCallRpc(void* client, uint32_t fno, int mode, const void* send, int ssize, void* recv, int rsize,
                  SifEndFn end_func, void* end_param);
int sceSifCheckStatRpc(void* client);
void sceSifSetRpcQueue(void* queue, int thread_id);
void sceSifRegisterRpc(void* serve, uint32_t sid, SifServeFn func, void* buf, SifServeFn cfunc, void* cbuf,
                       void* queue);
int sceSifRemoveRpc(void* serve, void* queue);
int sceSifRemoveRpcQueue(void* queue);
[[noreturn]] void sceSifRpcLoop(void* queue);
int sceSdRemote(int flag, int command, int value);
int sceSdRemoteInit();

int sceMcInit();
int sceMcGetInfo(int port, int slot, int* type, int* free, int* format);
int sceMcSync(int mode, int* cmd, int* result);
int sceMcGetDir(int port, int slot, const char* name, unsigned mode, int max_entries, void* table);
int sceMcOpen(int port, int slot, const char* name, int mode);
int sceMcClose(int fd);
int sceMcSeek(int fd, int offset, int origin);
int sceMcRead(int fd, void* buf, int size);
int sceMcWrite(int fd, const void* buf, int size);
int sceMcMkdir(int port, int slot, const char* name);
int sceMcFormat(int port, int slot);
int sceMcUnformat(int port, int slot);
int sceMcChdir(int port, int slot, const char* path, char* cwd);

int scePadInit(int mode);
int scePadPortOpen(int port, int slot, void* dma_buf);
int scePadGetState(int port, int slot);
int scePadGetReqState(int port, int slot);
int scePadInfoMode(int port, int slot, int term, int offset);
int scePadInfoAct(int port, int slot, int actuator, int term);
int scePadInfoPressMode(int port, int slot);
int scePadSetMainMode(int port, int slot, int offset, int lock);
int scePadEnterPressMode(int port, int slot);
int scePadExitPressMode(int port, int slot);
int scePadSetActAlign(int port, int slot, const uint8_t* data);
int scePadRead(int port, int slot, uint8_t* data);
int scePadSetActDirect(int port, int slot, const uint8_t* data);
}

// Callbacks handed to the sound host.
int sif_ee_write(void* user, void* dst, const void* src, uint32_t len);
void sif_posted(void* user, uint32_t sid);
// Per-vblank wake of the EE server threads the IOP posted to.
void sif_vblank_wake(void* user);

// Everything the SIF layer calls in the sound host and the kernel; tests put in their own.
struct SifDeps {
  int (*ready)();
  void (*init)(const sndhost::Config& config);
  void (*set_auto_serve)(int on);
  void (*set_posted_hook)(sndhost::PostedFn fn, void* user);
  uint32_t (*alloc_iop_heap)(uint32_t size);
  void (*free_iop_heap)(uint32_t addr);
  int (*dma_to_iop)(const void* src, uint32_t iop_addr, uint32_t size);
  int (*load_module_buffer)(uint32_t iop_addr, const char* argp, int args, int* result);
  int (*load_module_file)(const char* path, const char* argp, int args, int* result);
  int (*bind)(uint32_t sid);
  int (*rpc_call)(uint32_t sid, uint32_t fno, const void* send, uint32_t ssize, void* recv, uint32_t rsize);
  int (*register_ee_server)(uint32_t sid, sndhost::EeServerFn func, void* buf, const void* queue,
                            const void* serve);
  void (*remove_ee_server)(const void* serve);
  void (*serve_queue)(const void* queue);
  void (*irq_wakeup)(int thread_id);
  int (*sleep_thread)();
};
const SifDeps& sif_default_deps();
// Tables, counters and services back to their start (null: the real services).
void sif_reset(const SifDeps* deps);
