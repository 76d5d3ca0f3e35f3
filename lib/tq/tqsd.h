// tqsd: the EE sound library's RPC client of the IOP base module (server 0x101A) and its callback
// server for IOP-to-EE calls (0x102A). The sub-libraries share the client and are told apart by a
// slot in the top four bits of the function number.
#pragma once
#include <cstdint>

constexpr uint32_t TQSD_SERVER = 0x101A;
constexpr uint32_t TQSD_EE_SERVER = 0x102A;
constexpr int TQSD_SLOTS = 16;
constexpr int TQSD_BUFF = 256;
constexpr int TQSD_RPC_PRIORITY = 48;
constexpr int TQSD_RPC_STACK = 4096;

// Handler of calls arriving on 0x102A for one slot: (command without the slot bits, received
// data, received size, reply size out) -> reply bytes.
using TqsdHandler = void* (*)(uint32_t command, void* data, int size, int32_t* reply_size);

// slot << 28 | command.
uint32_t tqsdCommand(int slot, uint32_t command);

// Call variants; wait non-zero blocks. All return word 0 of the reply (-1 when the client stays
// busy).
int tqsdCallRpc(int slot, int wait, uint32_t command, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0,
                int32_t a3 = 0, int32_t a4 = 0, int32_t a5 = 0, int32_t a6 = 0, int32_t a7 = 0);
int tqsdCallRpcInt(int slot, int wait, uint32_t command, int32_t value);
int tqsdCallRpcVoid(int slot, int wait, uint32_t command);
int tqsdCallRpcStruct(int slot, int wait, int send_len, int recv_len, uint32_t command, const void* data);
// The 256-byte buffer holding the last reply.
uint8_t* tqsdGetCalledRpcResult();

int tqsdInit();
int tqsdRequireIopToEeRpc();
TqsdHandler tqsdRegister(int slot, TqsdHandler handler);
int tqsdSetMasterVolume(int core, int left, int right);
uint32_t tqsdAllocIopMemory(int size);
void tqsdFreeIopMemory(uint32_t address);
int tqsdIsInited();
int tqsdCleanup();

// The callback thread and its dispatcher.
void IopToEeRpcThread(void* argument);
void* IopToEeRpcDispatch(uint32_t fno, void* data, int size);

// Everything back to the state before tqsdInit, without touching the kernel (tests).
void tqsd_reset();
// The callback thread's id (-1 when none).
int tqsd_rpc_thread();
