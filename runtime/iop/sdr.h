// sdr: the sound remote server. Lets the EE call the sound device library by RPC (server
// 0x80000701) and relays the library's interrupts back to the EE through a callback thread that
// calls the EE's server 0x80000704.
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"
#include "runtime/iop/sd.h"

namespace sdr {

constexpr uint32_t kServer = 0x80000701;
constexpr uint32_t kEeServer = 0x80000704;
constexpr uint32_t kModuleSize = 6680;

// Offsets inside the module's block of IOP memory.
enum : uint32_t {
  kHandleDma0 = 3404,
  kHandleDma1 = 3468,
  kHandleSpu2 = 3532,
  kResult = 4768,
  kCallbackTable = 4784,
  kEvent = 4848,
  kCallbackSend = 4912,
  kBatchReply = 4992,
  kRecv = 6528,
  kEffectReply = 6592,
  kClient = 6640
};
enum : uint32_t { kEventDma0 = 0x100, kEventDma1 = 0x200, kEventSpu2 = 0x400 };

// A host function answering a callback command: (command, received block) -> the reply value.
using CallbackFn = uint32_t (*)(uint32_t command, const void* block);

// Override operations: (user, command, received block) -> the reply value.
using IoOp = uint32_t (*)(void* user, uint32_t command, void* block);
constexpr int kIoOps = 28;  // 0x8000 .. 0x81B0
struct Io {
  void* user;
  IoOp op[kIoOps];
};

int ModuleStart(const iopk::ModuleArgs* args);
uint32_t Base();
sd::TransHandler TransIntrHandler(int core);
sd::Spu2Handler Spu2IntrHandler();
int SetThreadPriority(int main, int callback);
int32_t SetCallback(uint32_t command, uint32_t iop_address);
int32_t SetCallbackFn(uint32_t command, uint32_t iop_address, CallbackFn fn);
void SetIo(const Io* table);

// The server's dispatcher and the two threads.
void* Dispatch(int fno, void* data, int size);
void ServerThread(void* argument);
void CallbackThread(void* argument);

// Priorities in use (tests).
int MainPriority();
int CallbackPriority();

}  // namespace sdr
