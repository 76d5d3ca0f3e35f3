// IOP kernel: the clock, scheduler, threads, wait objects, timers, interrupts and memory the IOP
// sound modules run on. IOP time moves only inside the scheduler, which the host enters through
// Advance (and the RPC and module-start calls built on it); exactly one IOP context or the host
// runs at a time, on fibers of the calling host thread (default) or on host threads handing a
// run token (YRBO_IOPK_BACKEND=thread).
//
// Rule for every IOP module: no object with a destructor may stay alive across a blocking kernel
// call (sleep, delay, semaphore and event-flag waits, exit, yield). A thread that is restarted,
// deleted or reset is resumed at the start of its entry or never again; the frames it had on its
// stack are abandoned without unwinding.
#pragma once
#include <cstddef>
#include <cstdint>

namespace iopk {

// Host interface, eight slots; a null slot is skipped. Held as a copy.
struct Hooks {
  void* user;                                 // first argument of every hook
  void (*mix)(void* user, int n);             // mix n (16) samples of the SPU2 mixer
  void (*pump)(void* user);                   // once per scheduler pass
  uint64_t (*next_event)(void* user);         // IOP time of the host's next event
  int (*ee_write)(void* user, void* ee_address, const void* source, uint32_t length);
  int (*ee_has_server)(void* user, uint32_t sid);
  void (*ee_rpc_posted)(void* user, uint32_t sid);
  // Once per scheduler pass, on the host side, while the host waits inside RpcCall, WaitServer or
  // StartModule: the EE side is blocked there, so this is where the host serves what the IOP asks
  // of it (an IOP thread waiting on an EE server would otherwise wait out the whole call).
  void (*host_wait)(void* user);
};

constexpr uint32_t kRamSize = 0x200000;
constexpr uint64_t kCyclesPerSecond = 36864000;
constexpr uint64_t kMixTick = 0x3000;  // 16 samples at 48 kHz

// Thread states.
enum : int { THS_RUN = 1, THS_READY = 2, THS_WAIT = 4, THS_DORMANT = 16 };
// Wait kinds.
enum : int {
  TSW_NONE = 0,
  TSW_SLEEP = 1,
  TSW_DELAY = 2,
  TSW_SEMA = 3,
  TSW_EVF = 4,
  TSW_RPCLOOP = 5,
  TSW_EERPC = 6
};
// Results of the kernel calls.
enum : int {
  KE_OK = 0,
  KE_ERROR = -1,
  KE_CPUDI = -102,
  KE_INTRDISABLE = -104,
  KE_NO_MEMORY = -400,
  KE_UNKNOWN_THID = -407,
  KE_UNKNOWN_SEMID = -408,
  KE_UNKNOWN_EVFID = -409,
  KE_NOT_WAIT = -413,
  KE_RELEASE_WAIT = -418,
  KE_SEMA_ZERO = -419,
  KE_SEMA_OVF = -420,
  KE_EVF_COND = -421,
  KE_WAIT_DELETE = -425
};
// Event-flag wait modes.
enum : uint32_t { WEF_AND = 0, WEF_OR = 1, WEF_CLEAR = 0x10 };

struct ThreadParam {
  uint32_t attr;
  uint32_t option;
  void (*entry)(void* argument);
  uint32_t stack_size;
  int32_t priority;
};

struct ThreadInfo {
  uint32_t attr;
  uint32_t option;
  int32_t state;
  void (*entry)(void* argument);
  uint32_t stack;
  uint32_t stack_size;
  int32_t init_priority;
  int32_t priority;
  int32_t wait_kind;
  int32_t wait_id;
  int32_t wakeup_count;
};

struct SemaParam {
  uint32_t attr;
  uint32_t option;
  int32_t initial;
  int32_t max;
};

struct SemaInfo {
  uint32_t attr;
  uint32_t option;
  int32_t initial;
  int32_t max;
  int32_t current;
  int32_t waiting;
};

struct EventFlagParam {
  uint32_t attr;
  uint32_t option;
  uint32_t bits;
};

// IOP time in cycles, low word first.
struct SysClock {
  uint32_t low;
  uint32_t high;
};

// Alarm and hard-timer handlers return the next interval in cycles, 0 to stop.
using TimerHandler = uint32_t (*)(void* user);
using IntrHandler = int (*)(void* user);
using DeferFn = void (*)(void* argument);

// --- Lifecycle and clock ---
void SetHooks(const Hooks* hooks);
// 0 fibers, 1 host threads; chosen from YRBO_IOPK_BACKEND on first use.
int Backend();
// -1 for values other than 0 and 1, or while any execution context exists.
int SetBackend(int backend);
// Back to the initial state (memory zeroed, every context reaped); refused inside the IOP.
void Reset();
uint64_t Now();
uint64_t MixedSamples();
// Runs the IOP up to target; nothing when target is not later than Now().
void Advance(uint64_t target);
// Catch the mixer up to Now() (before every SPU2 register access).
void SpuSync();
void SdHwSync(void* unused);
// Marks the running thread so that time moves to the next event after it yields.
void WaitNextEvent();

// --- Threads ---
int CreateThread(const ThreadParam* param);
int DeleteThread(int id);
int StartThread(int id, void* argument);
int ExitThread();
int TerminateThread(int id);
int ChangeThreadPriority(int id, int priority);
int ReleaseWaitThread(int id);
int GetThreadId();
int ReferThreadStatus(int id, ThreadInfo* info);
int SleepThread();
int WakeupThread(int id);
int iWakeupThread(int id);
int CancelWakeupThread(int id);
int iCancelWakeupThread(int id);
int DelayThread(uint32_t microseconds);

// --- Semaphores ---
int CreateSema(const SemaParam* param);
int DeleteSema(int id);
int WaitSema(int id);
int SignalSema(int id);
int iSignalSema(int id);
int PollSema(int id);
int ReferSemaStatus(int id, SemaInfo* info);

// --- Event flags ---
int CreateEventFlag(const EventFlagParam* param);
int DeleteEventFlag(int id);
int SetEventFlag(int id, uint32_t bits);
int iSetEventFlag(int id, uint32_t bits);
int ClearEventFlag(int id, uint32_t mask);
int iClearEventFlag(int id, uint32_t mask);
int WaitEventFlag(int id, uint32_t bits, uint32_t mode, uint32_t* result);
int PollEventFlag(int id, uint32_t bits, uint32_t mode, uint32_t* result);

// --- System clock ---
int GetSystemTime(SysClock* clock);
void USec2SysClock(uint32_t microseconds, SysClock* clock);
void SysClock2USec(const SysClock* clock, uint32_t* seconds, uint32_t* microseconds);

// --- Alarms ---
int SetAlarm(const SysClock* delay, TimerHandler handler, void* user);
int iSetAlarm(const SysClock* delay, TimerHandler handler, void* user);
int CancelAlarm(TimerHandler handler, void* user);
int iCancelAlarm(TimerHandler handler, void* user);

// --- Hard timers (ids 1..7) ---
int AllocHardTimer(int source, int size, int prescale);
int FreeHardTimer(int id);
int SetupHardTimer(int id, int source, int mode, int prescale);
int SetTimerHandler(int id, uint32_t compare, TimerHandler handler, void* user);
int StartHardTimer(int id);
int StopHardTimer(int id);
uint32_t GetTimerCounter(int id);

// --- Interrupts (lines 0..63) ---
int RegisterIntrHandler(int line, int mode, IntrHandler handler, void* user);
int ReleaseIntrHandler(int line);
int EnableIntr(int line);
int DisableIntr(int line, int* old);
void RaiseIrq(int line);
int QueryIntrContext();
int CpuSuspendIntr(int* old);
int CpuResumeIntr(int old);

// --- Deferred calls ---
int DeferCall(DeferFn function, void* argument);

// --- IOP memory ---
uint8_t* Ram();
// Host pointer of an IOP address (bits 29-31 ignored); null at or above 2 MB.
void* Ptr(uint32_t address);
// IOP address of a host pointer inside IOP memory, else 0.
uint32_t Addr(const void* pointer);
// Mode 1 last fit, 2 at address, anything else first fit. IOP address, or 0 (logged).
uint32_t AllocSysMemory(int mode, uint32_t size, uint32_t address);
int FreeSysMemory(uint32_t address);
uint32_t QueryMaxFreeMemSize();
uint32_t QueryTotalFreeMemSize();

// --- Modules ---

// What the reader takes from an IRX image (little-endian ELF32 with an IOP module header).
struct IrxInfo {
  char name[32];  // at most 31 characters
  uint32_t memory_size;
  uint32_t entry;
  uint32_t gp;
  uint32_t text_size;
  uint32_t data_size;
  uint32_t bss_size;
  uint32_t load_address;      // of the first loadable segment with a memory size
  uint32_t load_memory_size;
};

// What a module's start function receives.
struct ModuleArgs {
  int32_t index;  // module record
  uint32_t base;  // IOP address of the module's zeroed block
  uint32_t size;  // memory size asked for
  int32_t argc;
  char* argv[16];  // strings inside IOP memory; argv[argc] is null; argv[0] is the path
  void* user;
};

// Returns the module's start result (0: stays resident).
using ModuleStart = int (*)(const ModuleArgs* args);

constexpr int kModules = 32;

// 0, or -1 for an image that is not a readable IRX (nothing outside the image is read).
int ParseIrx(const void* image, size_t length, IrxInfo* out);
// Starts a module on a start thread and runs the IOP until its start function returns (at most
// 10 s of IOP time). Host side only. The module index, or -1.
int StartModule(const char* name, const char* path, uint32_t memory_size, const char* args, int arg_length,
                ModuleStart start, void* user, uint32_t* base_out, int* result_out);
// Base of the most recently started module of that name; 0 when none.
uint32_t ModuleBase(const char* name);

// --- SIF: DMA and RPC between the EE and the IOP ---

// One IOP->EE transfer.
struct SifDmaData {
  const void* source;  // host memory, usually inside IOP memory
  uint32_t dest;       // EE address
  uint32_t size;       // bytes
  uint32_t attr;       // not used
};

// An RPC server handler: (function number, receive buffer, send size) -> reply data or null.
using RpcHandler = void* (*)(int fno, void* data, int size);

struct RpcQueue {
  int32_t thread_id;
};

struct RpcServer {
  uint32_t sid;
  RpcHandler handler;
  void* buffer;  // receive buffer, normally inside IOP memory
  RpcHandler cancel;
  void* cancel_buffer;
  RpcQueue* queue;
};

// An IOP->EE client; server becomes nonzero once the EE server is known to exist.
struct RpcClient {
  uint32_t sid;
  uint32_t server;
  uint32_t reserved[6];  // the module's own
};

// One pending IOP->EE request, as the host serves it.
struct EeRpcRequest {
  int32_t slot;
  uint32_t sid;
  uint32_t fno;
  uint32_t mode;
  uint32_t send_size;
  uint32_t recv_size;
  const void* send;
};

constexpr int kRpcServers = 32;
constexpr int kEeRpcSlots = 16;
constexpr uint32_t kSifNoWait = 1;  // SifCallRpc mode bit: return at once

// EE side (host): copies into IOP memory; 0 for a null source or a range past 2 MB (logged).
int EeDmaToIop(const void* source, uint32_t address, uint32_t length);
int HaveServer(uint32_t sid);
// Runs the IOP up to 0.5 s until the server is registered (not before any module started).
int WaitServer(uint32_t sid);
// Calls an IOP server and runs the IOP until it answers (at most 10 s of IOP time): 0, or -1 for
// an unknown sid. A call that times out leaves the receive buffer untouched.
int RpcCall(uint32_t sid, uint32_t fno, const void* send, uint32_t send_size, void* recv, uint32_t recv_size);

// IOP side of EE->IOP calls.
void SifInitRpc(int mode);
int SifSetRpcQueue(RpcQueue* queue, int thread_id);
int SifRegisterRpc(RpcServer* server, uint32_t sid, RpcHandler handler, void* buffer, RpcHandler cancel,
                   void* cancel_buffer, RpcQueue* queue);
// Serves the queue's servers for ever; returns at once outside an IOP thread.
void SifRpcLoop(RpcQueue* queue);

// IOP->EE calls, served by the host through EeRpcNext and EeRpcComplete.
int SifBindRpc(RpcClient* client, uint32_t sid, int mode);
int SifCallRpc(RpcClient* client, uint32_t fno, uint32_t mode, const void* send, uint32_t send_size, void* recv,
               uint32_t recv_size, DeferFn end, void* end_argument);
int SifCheckStatRpc(const RpcClient* client);
// The lowest pending request for an EE server: 1 and *out filled, or 0.
int EeRpcNext(uint32_t sid, EeRpcRequest* out);
// Ends request slot with the reply: wakes its blocked caller, or queues its end callback.
void EeRpcComplete(int slot, const void* reply);

// IOP->EE DMA: every transfer is done when the call returns; the new transfer id.
uint32_t SifSetDma(const SifDmaData* transfers, int count);
uint32_t SifSetDmaIntr(const SifDmaData* transfers, int count, DeferFn callback, void* argument);
int SifDmaStat(uint32_t id);

// --- CD and files (disc image through the host file layer) ---

struct CdlFILE {
  uint32_t lsn;
  uint32_t size;
  char name[16];  // after the last backslash, at most 15 characters
};

using CdCallbackFn = void (*)(int reason);

int CdInit(int mode);
int CdSeek(uint32_t lsn);
int CdBreak();
int CdGetError();
int CdDiskReady(int mode);
int CdStatus();
// Synchronous; a set CD callback runs afterwards as a deferred call with reason 1.
int CdRead(uint32_t lsn, uint32_t sectors, void* buffer, const void* mode);
int CdSync(int mode);
int CdSearchFile(CdlFILE* file, const char* name);
CdCallbackFn CdCallback(CdCallbackFn callback);
int Open(const char* path, int mode);
int Close(int fd);
int Read(int fd, void* buffer, uint32_t length);
int Lseek(int fd, int32_t offset, int whence);
int Ioctl(int fd, int request, void* argument);
void FlushDcache();

// --- Console ---

// Appends to the console line; each finished line is logged as "[iop] ...".
int Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace iopk
