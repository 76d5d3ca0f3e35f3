#include "lib/tqlibusb/tqusb.h"

#include <cstring>

#include "lib/sdk/sif.h"

TqUsbClient cdUsb[TQUSB_CLIENTS];
namespace {
const uint32_t s_mode[TQUSB_CLIENTS] = {0x1020, 0x1021, 0x1022};  // server ids
}  // namespace

int tqusb_UsbInit(int n) {
  // The bind completes when the client record names its server.
  do {
    if (sceSifBindRpc(&cdUsb[n], s_mode[n], 0) < 0) return -1;
  } while (cdUsb[n].word[SIF_CLIENT_SERVER_WORD] == 0);
  return 0;
}

int tqusb_UsbSync(int mode, int n) {
  if (mode == 1) return sceSifCheckStatRpc(&cdUsb[n]);
  if (mode == 0) {
    while (sceSifCheckStatRpc(&cdUsb[n]) != 0) {
    }
  }
  return 0;
}

void tqusb_reset() { std::memset(cdUsb, 0, sizeof cdUsb); }
