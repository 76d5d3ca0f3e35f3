/*
 * Answers sound requests the EE sends by RPC and passes sound interrupts back to it. ModuleStart
 * resets the state, reads the priorities and starts ServerThread, which registers Dispatch and
 * stays in the RPC loop. Dispatch decodes the command number, calls the sound library or an
 * override from SetIo, and returns a reply kept in the module's IOP memory. The interrupt relays
 * set bits in the event word, and CallbackThread, created by command 0xE620, sends that block to
 * the EE. Offsets count from s_base, so ModuleStart has to run first.
 */
#include "runtime/iop/sdr.h"

#include <climits>
#include <cstring>

#include "runtime/log/log.h"

namespace sdr {
namespace {

constexpr int kDefaultPriority = 24;
constexpr int kMinPriority = 9;
constexpr int kMaxPriority = 123;
// One step above the range callers may set (a lower number runs first), so the threads
// SetThreadPriority changes do not preempt it halfway.
constexpr int kRaisedPriority = 8;
constexpr int kIllegalPriority = -403;
constexpr uint32_t kThreadAttr = 0x2000000;
constexpr uint32_t kThreadStack = 2048;
constexpr uint32_t kBatchResults = kBatchReply + 4;
constexpr uint32_t kInlineEntries = (64 - 8) / sizeof(sd::BatchEntry);
constexpr uint32_t kExResultsPerEntry = 24;  // an all-voices entry gives one result per voice

uint32_t s_base = 0;
const Io* g_io = nullptr;
// The IOP address each s_cbFn entry belongs to; callback_command runs the function only while the
// table in IOP memory still holds this address.
uint32_t s_cbAddr[16] = {};
CallbackFn s_cbFn[16] = {};
int s_loggedHandler = 0;
int s_loggedCb = 0;
int s_mainPri = kDefaultPriority;
int s_cbPri = kDefaultPriority;
int s_mainTh = 0;
int s_cbTh = 0;
iopk::RpcServer s_server{};
iopk::RpcQueue s_queue{};

uint8_t* at(uint32_t offset) { return static_cast<uint8_t*>(iopk::Ptr(s_base + offset)); }
uint32_t get(uint32_t offset) {
  uint32_t w = 0;
  if (const uint8_t* p = at(offset)) std::memcpy(&w, p, 4);
  return w;
}
void put(uint32_t offset, uint32_t value) {
  if (uint8_t* p = at(offset)) std::memcpy(p, &value, 4);
}

// Called from interrupts, hence the i form of the wakeup. The bit is stored first so that the
// thread finds it on waking.
int relay(uint32_t bit) {
  put(kEvent, get(kEvent) | bit);
  if (s_cbTh > 0) iopk::iWakeupThread(s_cbTh);
  return 1;
}
int relay_dma0(int, void*) { return relay(kEventDma0); }
int relay_dma1(int, void*) { return relay(kEventDma1); }
int relay_spu2(int cores, void*) {
  // The core word goes in before the flag, since the flag is what makes CallbackThread send the
  // block.
  put(kEvent + 4, static_cast<uint32_t>(cores));
  return relay(kEventSpu2);
}

// Digits of any length; a value past the int range saturates (and is then out of range anyway).
const char* parse_priority(const char* s, int* out) {
  long long v = 0;
  // Growth stops at the first value past INT_MAX, at most 21474836479, so the 64-bit sum cannot
  // overflow. The loop still eats the remaining digits, so the caller finds the comma.
  for (; *s >= '0' && *s <= '9'; ++s) v = v > INT_MAX ? v : v * 10 + (*s - '0');
  *out = v > INT_MAX ? INT_MAX : static_cast<int>(v);
  return s;
}
// An out-of-range value falls back to 24, not to the nearest limit: 8 and 200 both give 24.
int checked(int priority) {
  if (priority >= kMinPriority && priority <= kMaxPriority) return priority;
  iopk::Printf(" SDR driver error: invalid priority %d\n", priority);
  return kDefaultPriority;
}
// Lifts a callback value that would run ahead of the main thread: main 30 with callback 20 gives
// 30 for both.
void callback_not_below_main() {
  if (s_cbPri >= s_mainPri) return;
  iopk::Printf(" SDR driver ERROR:\n");
  iopk::Printf("   callback th. priority is higher than main th. priority.\n");
  s_cbPri = s_mainPri;
}

// The library hands back host function pointers, which mean nothing to the EE, so each relay is
// turned into a fixed address in the module's memory. No handler and an unknown one both give 0.
uint32_t handle_of(const void* handler) {
  if (!handler) return 0;
  if (handler == reinterpret_cast<const void*>(&relay_dma0)) return s_base + kHandleDma0;
  if (handler == reinterpret_cast<const void*>(&relay_dma1)) return s_base + kHandleDma1;
  if (handler == reinterpret_cast<const void*>(&relay_spu2)) return s_base + kHandleSpu2;
  if (!s_loggedHandler++) plat_log("sdr: previous interrupt handler is not SDR's (replied as 0)");
  return 0;
}

uint16_t h(uint32_t w) { return static_cast<uint16_t>(w); }
int16_t sh(uint32_t w) { return static_cast<int16_t>(w); }

// Entries that lie wholly inside IOP memory from the given address, each `bytes` long.
uint32_t fit(uint32_t address, uint64_t bytes) {
  // Masking turns the address into an offset in RAM, which needs kRamSize to be a power of two.
  // With 20 bytes left and 8-byte entries the result is 2.
  const uint64_t room = iopk::kRamSize - (address & (iopk::kRamSize - 1));
  return static_cast<uint32_t>(room / bytes);
}

int32_t batch(uint32_t command, const uint32_t* w) {
  uint32_t count = w[3];
  const bool ex = command == 0x80C0;
  uint32_t n = count;
  n = n < fit(w[1], sizeof(sd::BatchEntry)) ? n : fit(w[1], sizeof(sd::BatchEntry));
  // The Ex form needs 24 words, 96 bytes, of result room per entry, so the result side can be the
  // tighter limit.
  const uint32_t rmax = fit(w[2], 4ull * (ex ? kExResultsPerEntry : 1));
  n = n < rmax ? n : rmax;
  if (n != count) plat_log("sdr: batch %04x count %u cut to %u (IOP memory)", command, count, n);
  const auto* entries = static_cast<const sd::BatchEntry*>(iopk::Ptr(w[1]));
  auto* results = static_cast<uint32_t*>(iopk::Ptr(w[2]));
  if (!entries || !results) return 0;
  return ex ? sd::ProcBatchEx(entries, results, static_cast<int>(n), w[4])
            : sd::ProcBatch(entries, results, static_cast<int>(n));
}

// Handles batches whose entries travel in the receive block: count in bytes 2 and 3, the Ex
// argument in w[1], entries from byte 8. The reply is the return value followed by the results.
void* inline_batch(uint32_t command, const uint8_t* block, const uint32_t* w) {
  uint16_t count16;
  std::memcpy(&count16, block + 2, 2);
  uint32_t n = count16;
  if (n > kInlineEntries) {
    plat_log("sdr: batch %04x count %u cut to %u (receive block)", command, n, kInlineEntries);
    n = kInlineEntries;
  }
  sd::BatchEntry entries[kInlineEntries];
  std::memcpy(entries, block + 8, n * sizeof(sd::BatchEntry));
  auto* results = reinterpret_cast<uint32_t*>(at(kBatchResults));
  const int r = command == 0x81D0 ? sd::ProcBatchEx(entries, results, static_cast<int>(n), w[1])
                                  : sd::ProcBatch(entries, results, static_cast<int>(n));
  put(kBatchReply, static_cast<uint32_t>(r));
  put(kResult, static_cast<uint32_t>(r));
  return at(kBatchReply);
}

// The attributes start at byte 0 of the block, where plain commands have their arguments from w[1]
// on; the core therefore comes from the command number.
sd::EffectAttr effect_attr(const void* block) {
  sd::EffectAttr a;
  std::memcpy(&a, block, sizeof a);
  return a;
}

uint32_t callback_command(uint32_t command, const void* block) {
  // 0x9030 gives slot 3, the word at kCallbackTable + 12.
  const uint32_t slot = (command >> 4) & 15;
  const uint32_t addr = get(kCallbackTable + 4 * slot);
  if (!addr) return 0;
  if (addr == s_cbAddr[slot] && s_cbFn[slot]) return s_cbFn[slot](command, block);
  if (!s_loggedCb++) plat_log("sdr: callback %04x at IOP address %x has no host function (replied 0)", command, addr);
  return 0;
}

void create_callback_thread() {
  iopk::ThreadParam p{kThreadAttr, 0, CallbackThread, kThreadStack, s_cbPri};
  const int id = iopk::CreateThread(&p);
  if (id <= 0) return;
  // Set before the thread starts, so that a relay can wake it from its first sleep on.
  s_cbTh = id;
  iopk::StartThread(id, nullptr);
  iopk::Printf("SDR callback thread created\n");
}

}  // namespace

int ModuleStart(const iopk::ModuleArgs* args) {
  s_base = args ? args->base : 0;
  s_loggedHandler = s_loggedCb = 0;
  std::memset(s_cbAddr, 0, sizeof s_cbAddr);
  std::memset(s_cbFn, 0, sizeof s_cbFn);
  s_mainTh = s_cbTh = 0;
  iopk::Printf("SDR driver version 4.0.1\n");
  s_mainPri = s_cbPri = kDefaultPriority;
  // argv[0] is skipped, and a later thpri= overrides an earlier one. With "thpri=30" only the main
  // priority is set, and the callback default of 24 is then lifted to 30 below.
  for (int i = 1; args && i < args->argc; ++i) {
    const char* a = args->argv[i];
    if (!a || std::strncmp(a, "thpri=", 6) != 0) continue;
    const char* s = a + 6;
    if (*s >= '0' && *s <= '9') {
      int v;
      s = parse_priority(s, &v);
      s_mainPri = checked(v);
      if (s[0] == ',' && s[1] >= '0' && s[1] <= '9') {
        parse_priority(s + 1, &v);
        s_cbPri = checked(v);
      }
    }
  }
  callback_not_below_main();
  iopk::Printf(" SDR driver: thread priority: main=%d, callback=%d\n", s_mainPri, s_cbPri);
  iopk::ThreadParam p{kThreadAttr, 0, ServerThread, kThreadStack, s_mainPri};
  const int id = iopk::CreateThread(&p);
  if (id <= 0) return 1;
  s_mainTh = id;
  iopk::StartThread(id, nullptr);
  iopk::Printf(" Exit rsd_main \n");
  return 0;
}

uint32_t Base() { return s_base; }
int MainPriority() { return s_mainPri; }
int CallbackPriority() { return s_cbPri; }

sd::TransHandler TransIntrHandler(int core) { return core ? relay_dma1 : relay_dma0; }
sd::Spu2Handler Spu2IntrHandler() { return relay_spu2; }

int SetThreadPriority(int main, int callback) {
  // Both values are checked before either is stored, so a refused call changes nothing.
  if (main < kMinPriority || main > kMaxPriority || callback < kMinPriority || callback > kMaxPriority)
    return kIllegalPriority;
  s_mainPri = main;
  s_cbPri = callback;
  callback_not_below_main();
  const int self = iopk::GetThreadId();
  iopk::ThreadInfo info{};
  if (self > 0) {
    iopk::ReferThreadStatus(self, &info);
    if (int r = iopk::ChangeThreadPriority(self, kRaisedPriority); r < 0) return r;
  }
  if (s_mainTh > 0)
    if (int r = iopk::ChangeThreadPriority(s_mainTh, s_mainPri); r < 0) return r;
  // A callback thread not created yet takes s_cbPri later, in create_callback_thread.
  if (s_cbTh > 0)
    if (int r = iopk::ChangeThreadPriority(s_cbTh, s_cbPri); r < 0) return r;
  if (self > 0)
    if (int r = iopk::ChangeThreadPriority(self, info.priority); r < 0) return r;
  return 0;
}

int32_t SetCallback(uint32_t command, uint32_t iop_address) {
  if (command < 0x9000 || command > 0x90F0 || !s_base) return -1;
  const uint32_t off = kCallbackTable + 4 * ((command >> 4) & 15);
  const uint32_t old = get(off);
  put(off, iop_address);
  return static_cast<int32_t>(old);
}

int32_t SetCallbackFn(uint32_t command, uint32_t iop_address, CallbackFn fn) {
  const int32_t old = SetCallback(command, iop_address);
  // The test is repeated because the result cannot tell: an old address of 0xFFFFFFFF also reads
  // as -1.
  if (command >= 0x9000 && command <= 0x90F0 && s_base) {
    s_cbAddr[(command >> 4) & 15] = iop_address;
    s_cbFn[(command >> 4) & 15] = fn;
  }
  return old;
}

void SetIo(const Io* table) { g_io = table; }

void ServerThread(void*) {
  iopk::SifInitRpc(0);
  // The queue is tied to this thread, because SifRpcLoop below waits on it and runs Dispatch here.
  iopk::SifSetRpcQueue(&s_queue, iopk::GetThreadId());
  iopk::SifRegisterRpc(&s_server, kServer, Dispatch, at(kRecv), nullptr, nullptr, &s_queue);
  // Empties the 16 slots, so a callback set before this thread has run must be set again.
  if (uint8_t* t = at(kCallbackTable)) std::memset(t, 0, 64);
  iopk::SifRpcLoop(&s_queue);
}

// The low digit of the number is split off as the core: 0x8131 is command 0x8130 for core 1. The
// returned pointer leads into module memory that later requests overwrite.
void* Dispatch(int fno, void* data, int) {
  const uint32_t number = static_cast<uint32_t>(fno);
  const uint32_t command = number & 0xFFF0;
  const int core = static_cast<int>(number & 0xF);
  uint8_t zero[64] = {};
  uint8_t* block = data ? static_cast<uint8_t*>(data) : zero;
  uint32_t w[6];
  std::memcpy(w, block, sizeof w);
  put(kResult, 0);

  if (g_io && command >= 0x8000 && command <= 0x81D0) {
    // The table ends at 0x81B0, so 0x81C0 and 0x81D0 share entries 11 and 12 with 0x80B0 and
    // 0x80C0; an override tells them apart by the number.
    const uint32_t index = command >= 0x81C0 ? (command - 0x81C0) / 0x10 + 11 : (command - 0x8000) / 0x10;
    const IoOp op = g_io->op[index];
    // An empty entry replies 0 and does not fall back to the library.
    put(kResult, op ? op(g_io->user, number, block) : 0);
    return at(kResult);
  }

  int32_t r = 0;
  switch (command) {
    case 0x8000: r = sd::Init(static_cast<int>(w[1])); break;
    case 0x8010: sd::SetParam(h(w[1]), h(w[2])); break;
    case 0x8020: r = sd::GetParam(h(w[1])); break;
    case 0x8030: sd::SetSwitch(h(w[1]), w[2]); break;
    case 0x8040: r = static_cast<int32_t>(sd::GetSwitch(h(w[1]))); break;
    case 0x8050: sd::SetAddr(h(w[1]), w[2]); break;
    case 0x8060: r = static_cast<int32_t>(sd::GetAddr(h(w[1]))); break;
    case 0x8070: sd::SetCoreAttr(h(w[1]), h(w[2])); break;
    // Widened as unsigned, so bit 15 does not spread into the upper half of the reply.
    case 0x8080: r = static_cast<uint16_t>(sd::GetCoreAttr(h(w[1]))); break;
    case 0x8090: r = sd::Note2Pitch(h(w[1]), h(w[2]), h(w[3]), sh(w[4])); break;
    case 0x80A0: r = sd::Pitch2Note(h(w[1]), h(w[2]), h(w[3])); break;
    case 0x80B0:
    case 0x80C0: r = batch(command, w); break;
    case 0x80D0: r = sd::VoiceTrans(sh(w[1]), h(w[2]), w[3], w[4], w[5]); break;
    case 0x80E0: r = sd::BlockTrans(sh(w[1]), h(w[2]), w[3], w[4], w[5]); break;
    case 0x80F0: r = sd::VoiceTransStatus(sh(w[1]), sh(w[2])); break;
    case 0x8100: r = static_cast<int32_t>(sd::BlockTransStatus(sh(w[1]))); break;
    case 0x8130: {
      const sd::EffectAttr a = effect_attr(block);
      r = sd::SetEffectAttr(core, &a);
      break;
    }
    case 0x8140: {
      sd::EffectAttr a{};
      sd::GetEffectAttr(core, &a);
      // The reply is the structure itself; kResult keeps the 0 stored on entry.
      if (uint8_t* p = at(kEffectReply)) std::memcpy(p, &a, sizeof a);
      return at(kEffectReply);
    }
    case 0x8150: r = sd::ClearEffectWorkArea(static_cast<int>(w[1]), static_cast<int>(w[2]), static_cast<int>(w[3])); break;
    case 0x8160: {
      const int c = w[1] != 0;
      // The request carries no host function, so w[2] just switches the core's relay on or off.
      const sd::TransHandler prev = sd::SetTransIntrHandler(c, w[2] ? TransIntrHandler(c) : nullptr, nullptr);
      r = static_cast<int32_t>(handle_of(reinterpret_cast<const void*>(prev)));
      break;
    }
    case 0x8170: {
      const sd::Spu2Handler prev = sd::SetSpu2IntrHandler(w[1] ? relay_spu2 : nullptr, nullptr);
      r = static_cast<int32_t>(handle_of(reinterpret_cast<const void*>(prev)));
      break;
    }
    case 0x8180: r = static_cast<int32_t>(sd::StopTrans(static_cast<int>(w[1]))); break;
    case 0x8190: r = sd::CleanEffectWorkArea(static_cast<int>(w[1]), static_cast<int>(w[2]), static_cast<int>(w[3])); break;
    case 0x81A0: {
      const sd::EffectAttr a = effect_attr(block);
      r = sd::SetEffectMode(core, &a);
      break;
    }
    case 0x81B0: {
      const sd::EffectAttr a = effect_attr(block);
      r = sd::SetEffectModeParams(core, &a);
      break;
    }
    case 0x81C0:
    case 0x81D0: return inline_batch(command, block, w);
    case 0x8F10: r = SetThreadPriority(static_cast<int>(w[1]), static_cast<int>(w[2])); break;
    case 0xE620: create_callback_thread(); break;
    default:
      if (command >= 0x9000 && command <= 0x90F0) {
        r = static_cast<int32_t>(callback_command(number, block));
        break;
      }
      iopk::Printf("SDR driver ERROR: unknown command %x \n", number);
      break;
  }
  put(kResult, static_cast<uint32_t>(r));
  return at(kResult);
}

void CallbackThread(void*) {
  put(kEvent, 0);
  auto* client = reinterpret_cast<iopk::RpcClient*>(at(kClient));
  for (;;) {
    // A bind can succeed before the EE has registered its server; client->server is then null and
    // the bind is repeated. A negative result parks the thread for good.
    if (iopk::SifBindRpc(client, kEeServer, 0) < 0) {
      iopk::Printf("error \n");
      for (;;) iopk::SleepThread();
    }
    if (client->server) break;
    iopk::WaitNextEvent();
  }
  for (;;) {
    while (get(kEvent) == 0) iopk::SleepThread();
    int old = 0;
    // Interrupts are held off so that a relay cannot change the flags or the core word halfway
    // through the copy.
    iopk::CpuSuspendIntr(&old);
    std::memcpy(at(kCallbackSend), at(kEvent), 64);
    iopk::CpuResumeIntr(old);
    const uint32_t sent = get(kCallbackSend);
    iopk::SifCallRpc(client, 0, 0, at(kCallbackSend), 64, nullptr, 0, nullptr, nullptr);
    iopk::CpuSuspendIntr(&old);
    const uint32_t now = get(kEvent);
    // No new bits came in during the call, so the block is cleared and wakeups left over from
    // events already sent are cancelled.
    if (now == sent) {
      put(kEvent, 0);
      iopk::iCancelWakeupThread(0);
    } else {
      // Keeps the bits that came in during the call: sent 0x100 and now 0x300 leave 0x200, and the
      // loop goes round without sleeping.
      put(kEvent, now & ~sent);
    }
    iopk::CpuResumeIntr(old);
  }
}

}  // namespace sdr
