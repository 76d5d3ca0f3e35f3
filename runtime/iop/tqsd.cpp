/*
 * Receives RPC calls on a server thread and routes them by the top four bits of the function
 * number. ModuleStart clears the state and starts the thread, which registers EeToIopRpcDispatch
 * and stays in the RPC loop. Slot 0 runs the built-in commands; other slots go to handlers
 * installed with Register, and results return through one shared reply buffer. Calls to the EE go
 * through CallRpc, which needs the client bound by command 0x20000. The reserved-voice mask is
 * kept here and handed to the synthesizer hooks once HsynInit has run.
 */
#include "runtime/iop/tqsd.h"

#include <cstring>

#include "runtime/iop/sd.h"
#include "runtime/log/log.h"

namespace tqsd {
namespace {

// Buffers inside the module's block of IOP memory.
constexpr uint32_t kReplyOffset = 0x800;
// The receive buffer starts where the reply buffer ends: replies take 0x800 to 0x8FF, received
// data 0x900 to 0x9FF, and outgoing calls start at 0xA00.
constexpr uint32_t kRecvOffset = kReplyOffset + kReplySize;
constexpr uint32_t kCallOffset = kRecvOffset + 256;
constexpr int kThreadPriority = 25;
constexpr uint32_t kThreadAttr = 0x2000000;
constexpr uint32_t kThreadStack = 0x800;

uint32_t s_base = 0;
uint8_t _fdata = 0;
uint8_t s_iIsInitHsyn = 0;
uint32_t s_uiHsynReserveVoice[2] = {};
Handler s_psrcFunc[kSlots] = {};
iopk::RpcClient s_scdRpc{};
Hsyn s_hsyn{};
iopk::RpcServer s_server{};
iopk::RpcQueue s_queue{};

uint8_t* at(uint32_t offset) { return static_cast<uint8_t*>(iopk::Ptr(s_base + offset)); }

// A word that the received data does not fully cover reads as 0, so short commands act as if
// padded with zeros.
uint32_t word(const void* data, int size, int index) {
  uint32_t w = 0;
  if (data && size >= 4 * (index + 1)) std::memcpy(&w, static_cast<const uint8_t*>(data) + 4 * index, 4);
  return w;
}

// Interrupts are suspended around the hook so that it gets both mask words as one consistent pair.
void push_mask() {
  int old = 0;
  iopk::CpuSuspendIntr(&old);
  if (s_hsyn.reserve) s_hsyn.reserve(s_hsyn.user, s_uiHsynReserveVoice);
  iopk::CpuResumeIntr(old);
}

int32_t base_command(uint32_t fno, const void* data, int size) {
  switch (fno) {
    case 0x10000:
      // Runs once per module start. HsynInit sets the same flag, so this command leaves the sound
      // hardware alone after the synthesizer has been initialized.
      if (!_fdata) {
        sd::Init(0);
        sd::SetParam(0x980, 0x3FFF);
        sd::SetParam(0xA80, 0x3FFF);
        sd::SetParam(0x981, 0x3FFF);
        sd::SetParam(0xA81, 0x3FFF);
        _fdata = 1;
      }
      return 0;
    // A bind can succeed before the EE has registered its server, leaving server at 0. The loop
    // retries until it is set, waiting for an event between tries, and gives up on a negative
    // result.
    case 0x20000:
      while (iopk::SifBindRpc(&s_scdRpc, kEeServer, 0) >= 0 && s_scdRpc.server == 0) iopk::WaitNextEvent();
      return 0;
    case 0x30000:
      return static_cast<int32_t>(iopk::QueryMaxFreeMemSize());
    case 0x40000: {
      const uint32_t core = word(data, size, 0) & 0xFFFF;
      sd::SetParam(core | 0x980, static_cast<uint16_t>(word(data, size, 1)));
      sd::SetParam(core | 0xA80, static_cast<uint16_t>(word(data, size, 2)));
      return 0;
    }
    // Changes the stored mask only; command 0x60000 is what passes it on.
    case 0x50000: {
      const uint32_t lo = word(data, size, 0), hi = word(data, size, 1);
      if (word(data, size, 2)) {
        s_uiHsynReserveVoice[0] |= lo;
        s_uiHsynReserveVoice[1] |= hi;
      } else {
        s_uiHsynReserveVoice[0] &= ~lo;
        s_uiHsynReserveVoice[1] &= ~hi;
      }
      return 0;
    }
    case 0x60000:
      if (s_iIsInitHsyn) push_mask();
      return 0;
    default:
      return -1;
  }
}

}  // namespace

int ModuleStart(const iopk::ModuleArgs* args) {
  s_base = args ? args->base : 0;
  _fdata = s_iIsInitHsyn = 0;
  s_uiHsynReserveVoice[0] = s_uiHsynReserveVoice[1] = 0;
  std::memset(s_psrcFunc, 0, sizeof s_psrcFunc);
  s_scdRpc = iopk::RpcClient{};
  iopk::SifInitRpc(0);
  iopk::ThreadParam p{kThreadAttr, 0, EeToIopRpcThread, kThreadStack, kThreadPriority};
  const int id = iopk::CreateThread(&p);
  if (id <= 0) return 1;
  iopk::StartThread(id, nullptr);
  return 0;
}

// Slot 0 can be filled but is never dispatched to, because the dispatcher keeps that slot for the
// base commands.
Handler Register(int slot, Handler handler) {
  if (slot >= 0 && slot < kSlots) s_psrcFunc[slot] = handler;
  return handler;
}

// One buffer carries the 32 bytes out and the 4-byte answer back. The returned word is the EE's
// answer only when wait is nonzero; otherwise it may still be the first word sent.
uint32_t CallRpc(int slot, int wait, uint32_t command, const uint32_t words[8]) {
  uint8_t* buf = at(kCallOffset);
  if (!buf) return 0;
  std::memcpy(buf, words, 32);
  const uint32_t fno = static_cast<uint32_t>(slot) << 28 | (command & 0x0FFFFFFF);
  iopk::SifCallRpc(&s_scdRpc, fno, wait ? 0 : iopk::kSifNoWait, buf, 32, buf, 4, nullptr, nullptr);
  uint32_t w;
  std::memcpy(&w, buf, 4);
  return w;
}

void SetHsyn(const Hsyn* hsyn) { s_hsyn = hsyn ? *hsyn : Hsyn{}; }

uint32_t Base() { return s_base; }

void ReserveMask(uint32_t out[2]) {
  out[0] = s_uiHsynReserveVoice[0];
  out[1] = s_uiHsynReserveVoice[1];
}

int HsynInit(int a, int b) {
  if (s_iIsInitHsyn) return 0;
  const int r = s_hsyn.init ? s_hsyn.init(s_hsyn.user, a, b) : 0;
  s_iIsInitHsyn = 1;
  _fdata = 1;
  return r;
}

// Only adds voices. Returns 1 when the synthesizer was told, 0 when the bits are merely stored
// because HsynInit has not run.
int HsynSetReservVoice(const uint32_t mask[2]) {
  s_uiHsynReserveVoice[0] |= mask[0];
  s_uiHsynReserveVoice[1] |= mask[1];
  if (!s_iIsInitHsyn) return 0;
  if (s_hsyn.reserve) s_hsyn.reserve(s_hsyn.user, s_uiHsynReserveVoice);
  return 1;
}

// Voice 30 is bit 6 of word 1. The synthesizer is not told until HsynValidateReservVoice or
// another push.
void HsynSetReservVoiceFlag(int voice, int on) {
  if (voice < 0 || voice >= 48) return;
  const uint32_t bit = 1u << (voice % 24);
  if (on) s_uiHsynReserveVoice[voice / 24] |= bit;
  else s_uiHsynReserveVoice[voice / 24] &= ~bit;
}

int HsynValidateReservVoice() {
  if (!s_iIsInitHsyn) return 0;
  push_mask();
  return 1;
}

void HsynClearReservVoice() {
  if (!s_iIsInitHsyn) return;
  s_uiHsynReserveVoice[0] = s_uiHsynReserveVoice[1] = 0;
  push_mask();
}

void EeToIopRpcThread(void*) {
  iopk::SifInitRpc(0);
  iopk::SifSetRpcQueue(&s_queue, iopk::GetThreadId());
  iopk::SifRegisterRpc(&s_server, kServer, EeToIopRpcDispatch, at(kRecvOffset), nullptr, nullptr, &s_queue);
  iopk::SifRpcLoop(&s_queue);
}

void* EeToIopRpcDispatch(int fno, void* data, int size) {
  uint8_t* reply = at(kReplyOffset);
  if (!reply) return nullptr;
  // A slot without a handler, or a handler without output, thus answers with a zero word instead
  // of the previous reply.
  std::memset(reply, 0, 4);
  const uint32_t f = static_cast<uint32_t>(fno);
  // 0x30000012 is command 0x12 of slot 3. The shift leaves 0 to 15, so the slot always fits the
  // table.
  const uint32_t slot = f >> 28;
  if (slot == 0) {
    const int32_t r = base_command(f, data, size);
    std::memcpy(reply, &r, 4);
    return reply;
  }
  if (Handler h = s_psrcFunc[slot]) {
    int32_t n = 0;
    const void* out = h(f & 0x0FFFFFFF, data, size, &n);
    if (n > kReplySize) {
      // The reply buffer holds 256 bytes; a longer reply would overrun the module's block.
      plat_log("tqsd: slot %u reply of %d bytes cut to %d", slot, n, kReplySize);
      n = kReplySize;
    }
    // The handler may return memory that overlaps the reply buffer, which memmove allows.
    if (out && n > 0) std::memmove(reply, out, static_cast<size_t>(n));
  }
  return reply;
}

}  // namespace tqsd
