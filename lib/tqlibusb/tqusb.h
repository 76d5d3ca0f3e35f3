// The maker's USB library: the RPC clients of the IOP's USB servers, bound at IOP start-up.
#pragma once
#include <cstdint>

constexpr int TQUSB_CLIENTS = 3;

// A console SIF RPC client record; the SIF layer writes its server pointer (word 9).
struct TqUsbClient {
  uint32_t word[10];
};
static_assert(sizeof(TqUsbClient) == 40);

extern TqUsbClient cdUsb[TQUSB_CLIENTS];

// Binds client n to its server; -1 when a bind call fails, else 0.
int tqusb_UsbInit(int n);
// Mode 1: client n's busy state; mode 0: waits until it is idle, 0; other modes 0.
int tqusb_UsbSync(int mode, int n);

// Client records back to zero (tests).
void tqusb_reset();
