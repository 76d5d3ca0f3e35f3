// ADS client: slot 5, every call blocking.
#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdstream.h"

namespace {
// Placed in the top four bits of each function number, so command 0x3060000 goes out as
// 0x53060000.
constexpr int kSlot = 5;
}

int tqsdadsSetupWithLsn(int channel, int lsn, int size) {
  // Reduces the reply word to 0 or 1.
  return tqsdCallRpc(kSlot, 1, 0x3020000, channel, lsn, size) != 0 ? 1 : 0;
}
int tqsdadsSync() { return tqsdCallRpcVoid(kSlot, 1, 0x3030000); }
int tqsdadsClose(int channel) { return tqsdCallRpcInt(kSlot, 1, 0x3040000, channel); }
int tqsdadsPlay(int channel, int mode) { return tqsdCallRpc(kSlot, 1, 0x3060000, channel, mode); }
int tqsdadsStop(int channel) { return tqsdCallRpcInt(kSlot, 1, 0x3070000, channel); }
int tqsdadsVolume(int channel, int left, int right) {
  // Each volume is cut to its low 16 bits, so -1 is sent as 65535.
  return tqsdCallRpc(kSlot, 1, 0x3090000, channel, left & 0xFFFF, right & 0xFFFF);
}
int tqadsGetPcm(int value) { return tqsdCallRpcInt(kSlot, 1, 0x3100000, value); }
