/*
 * Carries calls between the EE sound code and the IOP, with one client record and one buffer
 * shared by all slots. An outgoing call fills the buffer, waits for the client to be free, issues
 * the command with its slot number and returns the first reply word. Incoming calls arrive on a
 * callback thread, whose dispatcher picks the handler registered for the slot. tqsdInit must come
 * before any call, and tqsdRequireIopToEeRpc before callbacks can arrive.
 */
#include "lib/tq/tqsd.h"

#include <cstring>

#include "lib/sdk/sif.h"
#include "lib/tq/tq_print.h"
#include "runtime/kernel/ps2k.h"

namespace {

constexpr int kBusyPolls = 10000001;
constexpr uint32_t kInit = 0x10000;
constexpr uint32_t kBindEe = 0x20000;
constexpr uint32_t kMaxFree = 0x30000;
constexpr uint32_t kMasterVolume = 0x40000;
const char tqsd_msg_sync_wait[] = "<CallRpcSyncWait> sceSifCheckStatRpc() == 1\n";

// What the SIF layer and the kernel see are globals, so they lie low.
alignas(64) uint32_t tqsd_cd[16];
// Shared by arguments and replies: the next call overwrites the last reply, so a caller must read
// what it needs first.
alignas(64) uint8_t g_ucEeToIopRpcBuff[TQSD_BUFF];
int s_iIsInit = 0;
int s_iIsMakeIopToEeRpc = 0;
int s_iIopToEeRpcThreadId = -1;
alignas(16) uint8_t s_ucRpcStack[TQSD_RPC_STACK];
alignas(16) uint32_t tqsd_qd[16];
alignas(16) uint32_t tqsd_sd[16];
alignas(64) uint8_t g_ucIopToEeRpcBuff[TQSD_BUFF];
alignas(64) uint8_t g_ucErrBuf[TQSD_BUFF];
TqsdHandler s_psrcFunc[TQSD_SLOTS];

// True once the client is free; prints the message when it stays busy.
bool sync_wait() {
  if (sceSifCheckStatRpc(tqsd_cd) != 1) return true;
  for (int i = 0; i < kBusyPolls; ++i)
    if (sceSifCheckStatRpc(tqsd_cd) != 1) return true;
  tq_print(tqsd_msg_sync_wait);
  return false;
}

int32_t word0() {
  int32_t w;
  std::memcpy(&w, g_ucEeToIopRpcBuff, 4);
  return w;
}

// The callers fill the buffer before coming here. For a call that does not wait, the word returned
// is read at once and need not be the reply yet.
int call(int slot, int wait, uint32_t command, int ssize, int rsize) {
  if (!sync_wait()) return -1;
  sceSifCallRpc(tqsd_cd, tqsdCommand(slot, command), wait ? 0 : 1, g_ucEeToIopRpcBuff, ssize,
                g_ucEeToIopRpcBuff, rsize, nullptr, nullptr);
  return word0();
}

int round_len(int n) {
  // Rounds up to 16 bytes within the buffer: 17 gives 32, 250 gives 256, 400 gives 256, and zero
  // or less gives 0.
  const int r = n <= 0 ? 0 : (n + 15) & ~15;
  return r >= TQSD_BUFF ? TQSD_BUFF : r;
}

}  // namespace

// Formats first and prints the result through "%s", so a percent sign in the finished text is not
// taken as a conversion. The text must fit in 256 bytes.
void tq_print_fmt_d(const char* fmt, int d) {
  static char buf[256];
  ps2_sprintf_d(buf, fmt, d);
  ps2_printf_s("%s", buf);
}

// Slot 3 with command 0x2040000 gives 0x32040000. The mask keeps high bits in the command from
// changing the slot.
uint32_t tqsdCommand(int slot, uint32_t command) {
  return static_cast<uint32_t>(slot) << 28 | (command & 0x0FFFFFFF);
}

int tqsdCallRpc(int slot, int wait, uint32_t command, int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                int32_t a5, int32_t a6, int32_t a7) {
  const int32_t v[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
  std::memcpy(g_ucEeToIopRpcBuff, v, sizeof v);
  return call(slot, wait, command, 32, 16);
}

int tqsdCallRpcInt(int slot, int wait, uint32_t command, int32_t value) {
  // Sets word 0 only; the other 12 of the 16 bytes sent keep what the buffer held before.
  std::memcpy(g_ucEeToIopRpcBuff, &value, 4);
  return call(slot, wait, command, 16, 16);
}

int tqsdCallRpcVoid(int slot, int wait, uint32_t command) { return call(slot, wait, command, 0, 16); }

int tqsdCallRpcStruct(int slot, int wait, int send_len, int recv_len, uint32_t command, const void* data) {
  // Never more than the buffer, whatever the caller asks.
  if (data && send_len > 0) std::memcpy(g_ucEeToIopRpcBuff, data, send_len < TQSD_BUFF ? send_len : TQSD_BUFF);
  return call(slot, wait, command, round_len(send_len), round_len(recv_len));
}

uint8_t* tqsdGetCalledRpcResult() { return g_ucEeToIopRpcBuff; }

int tqsdInit() {
  if (s_iIsInit) return 0;
  s_iIsMakeIopToEeRpc = 0;
  // Repeats until the client's server word is filled in; calls need a bound server.
  do {
    sceSifBindRpc(tqsd_cd, TQSD_SERVER, 0);
  } while (tqsd_cd[SIF_CLIENT_SERVER_WORD] == 0);
  call(0, 1, kInit, 0, 16);
  s_iIsInit = 1;
  return 1;
}

int tqsdRequireIopToEeRpc() {
  if (s_iIsMakeIopToEeRpc) return 0;
  EeThreadParam p{};
  p.entry = IopToEeRpcThread;
  p.stack = s_ucRpcStack;
  p.stack_size = TQSD_RPC_STACK;
  p.initial_priority = TQSD_RPC_PRIORITY;
  const int id = ps2_CreateThread(&p);
  // The flag is still clear here, so a later call tries to create the thread again.
  if (id < 0) return 1;
  s_iIopToEeRpcThreadId = id;
  ps2_StartThread(id, nullptr);
  call(0, 1, kBindEe, 0, 16);
  s_iIsMakeIopToEeRpc = 1;
  return 1;
}

// Returns the handler even when the slot is out of range and nothing was stored. A null handler
// clears the slot.
TqsdHandler tqsdRegister(int slot, TqsdHandler handler) {
  if (slot >= 0 && slot < TQSD_SLOTS) s_psrcFunc[slot] = handler;
  return handler;
}

int tqsdSetMasterVolume(int core, int left, int right) {
  return tqsdCallRpc(0, 1, kMasterVolume, core, left & 0xFFFF, right & 0xFFFF);
}

uint32_t tqsdAllocIopMemory(int size) {
  const int largest = call(0, 1, kMaxFree, 0, 16);
  // A busy client answers -1, which is below any size of zero or more, so that case also ends in
  // 0.
  if (largest < size) return 0;
  return sceSifAllocIopHeap(static_cast<uint32_t>(size));
}

void tqsdFreeIopMemory(uint32_t address) {
  if (address) sceSifFreeIopHeap(address);
}

int tqsdIsInited() { return s_iIsInit; }

// Ends the thread before removing the queue it serves. Registered handlers stay in their slots,
// and no command is sent to the IOP.
int tqsdCleanup() {
  if (s_iIsInit && s_iIsMakeIopToEeRpc) {
    ps2_TerminateThread(s_iIopToEeRpcThreadId);
    ps2_DeleteThread(s_iIopToEeRpcThreadId);
    s_iIopToEeRpcThreadId = -1;
    sceSifRemoveRpc(tqsd_sd, tqsd_qd);
    sceSifRemoveRpcQueue(tqsd_qd);
  }
  s_iIsInit = 0;
  s_iIsMakeIopToEeRpc = 0;
  return 1;
}

void IopToEeRpcThread(void*) {
  sceSifInitRpc();
  sceSifSetRpcQueue(tqsd_qd, ps2_GetThreadId());
  sceSifRegisterRpc(tqsd_sd, TQSD_EE_SERVER, IopToEeRpcDispatch, g_ucIopToEeRpcBuff, nullptr, nullptr, tqsd_qd);
  sceSifRpcLoop(tqsd_qd);
}

void* IopToEeRpcDispatch(uint32_t fno, void* data, int size) {
  // The first reply word is cleared up front, so an empty slot, slot 0 or a handler without a
  // reply answers 0.
  std::memset(g_ucErrBuf, 0, 4);
  // The shift leaves 0 to 15, which fits the 16 slots without a further check.
  const uint32_t slot = fno >> 28;
  TqsdHandler h = s_psrcFunc[slot];
  if (slot == 0 || !h) return g_ucErrBuf;
  int32_t n = 0;
  const void* out = h(fno & 0x0FFFFFFF, data, size, &n);
  // The reply buffer holds 256 bytes, whatever size the handler claims.
  if (n > TQSD_BUFF) n = TQSD_BUFF;
  // A handler may return memory inside this same buffer, so the copy has to allow overlap.
  if (out && n > 0) std::memmove(g_ucErrBuf, out, static_cast<size_t>(n));
  return g_ucErrBuf;
}

// A running callback thread is only forgotten here, not terminated.
void tqsd_reset() {
  std::memset(tqsd_cd, 0, sizeof tqsd_cd);
  std::memset(tqsd_qd, 0, sizeof tqsd_qd);
  std::memset(tqsd_sd, 0, sizeof tqsd_sd);
  std::memset(g_ucEeToIopRpcBuff, 0, sizeof g_ucEeToIopRpcBuff);
  std::memset(g_ucIopToEeRpcBuff, 0, sizeof g_ucIopToEeRpcBuff);
  std::memset(g_ucErrBuf, 0, sizeof g_ucErrBuf);
  std::memset(s_psrcFunc, 0, sizeof s_psrcFunc);
  s_iIsInit = s_iIsMakeIopToEeRpc = 0;
  s_iIopToEeRpcThreadId = -1;
}

int tqsd_rpc_thread() { return s_iIopToEeRpcThreadId; }
