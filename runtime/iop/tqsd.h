// tqsd: the IOP module that multiplexes the sound library's RPC traffic. It serves 0x101A, routes
// commands of slots 1..15 to the sub-modules registered there, handles the slot-0 base commands,
// gives the sub-modules a client of the EE's callback server 0x102A and owns the 48-voice
// reserved-voice mask it pushes to the synthesizer.
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"

namespace tqsd {

constexpr uint32_t kServer = 0x101A;
constexpr uint32_t kEeServer = 0x102A;
constexpr int kSlots = 16;
constexpr int kReplySize = 256;

// A sub-module's handler: (command without the slot bits, received data, received size, reply
// size out) -> its reply bytes.
using Handler = void* (*)(uint32_t command, void* data, int size, int32_t* reply_size);

// The synthesizer as tqsd sees it.
struct Hsyn {
  void* user;
  int (*init)(void* user, int a, int b);
  void (*reserve)(void* user, const uint32_t mask[2]);
};

int ModuleStart(const iopk::ModuleArgs* args);
Handler Register(int slot, Handler handler);
uint32_t CallRpc(int slot, int wait, uint32_t command, const uint32_t words[8]);
void SetHsyn(const Hsyn* hsyn);
uint32_t Base();
void ReserveMask(uint32_t out[2]);
int HsynInit(int a, int b);
int HsynSetReservVoice(const uint32_t mask[2]);
void HsynSetReservVoiceFlag(int voice, int on);
int HsynValidateReservVoice();
void HsynClearReservVoice();

// The server thread and its dispatcher.
void EeToIopRpcThread(void* argument);
void* EeToIopRpcDispatch(int fno, void* data, int size);

}  // namespace tqsd
