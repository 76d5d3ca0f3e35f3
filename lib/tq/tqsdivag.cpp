// Interleaved VAG client: slot 10. Track data comes from the multi-file stream reader on the IOP.
#include <cstring>

#include "lib/tq/tq_print.h"
#include "lib/tq/tqmfstrm.h"
#include "lib/tq/tqsd.h"
#include "lib/tq/tqsdstream.h"

namespace {

constexpr int kSlot = 10;
constexpr uint32_t kTrackStatus = 0x1000000;
// One status byte per track follows the first 64 bytes, so eight tracks end exactly with the
// 72-byte pack: track 7 is byte 71.
constexpr int kStatOffset = 64;
constexpr int kTracks = 8;

alignas(16) uint8_t s_StatPack[TQIVAG_STAT];
// Play start and end callbacks: nothing in the system sets them.
void (*s_playStart)(int) = nullptr;
void (*s_playEnd)(int) = nullptr;
alignas(16) int32_t s_iRpcEeToIopRet;

int call(uint32_t command, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0) {
  return tqsdCallRpc(kSlot, 1, command, a0, a1, a2, a3);
}

}  // namespace

int tqsdivagInit() {
  if (tqsdCallRpcVoid(kSlot, 1, 0x10000) == 0) {
    tq_print("tqsdivagInit : ERROR!!! IOP module can't initialized...\n");
    return 0;
  }
  // The callback goes in only after the module has answered, so a failed start registers nothing
  // here.
  tqsdRegister(kSlot, tqsdivag_Callback);
  tqsdRequireIopToEeRpc();
  return 1;
}

int tqsdivagQuit() {
  const int r = tqsdCallRpcVoid(kSlot, 1, 0x20000);
  if (r == 0) tq_print("tqsdivagQuit : ERROR!!! IOP module didn't be initialized...\n");
  return r;
}

int tqsdivagReserveSetup(int track, int stream) { return call(0x40000, track, tqmfstrm_GetIopIndex(stream)); }
int tqsdivagSetPacket(int size) { return call(0x50000, size); }
int tqsdivagSetSpuMemory(int address, int size) { return call(0x60000, address, size); }
int tqsdivagPlay(int track) { return call(0x70000, track); }
int tqsdivagStop(int track) { return call(0x80000, track); }
int tqsdivagSetChVolume(int track, int channel, int left, int right) {
  // The masks keep the low 16 bits, so a negative volume travels without its sign extension: -1 is
  // sent as 0xFFFF.
  return call(0xA0000, track, channel, left & 0xFFFF, right & 0xFFFF);
}
int tqsdivagUpdateTrackStat() {
  const int r = tqsdCallRpcStruct(kSlot, 1, 0, TQIVAG_STAT, 0xE0000, nullptr);
  // The copy lets tqsdivagGetTrackStat answer without an RPC, so a status is as old as the last
  // call made here.
  std::memcpy(s_StatPack, tqsdGetCalledRpcResult(), TQIVAG_STAT);
  return r;
}
int tqsdivagSetCoreVoice(int first_voice) { return call(0xF0000, first_voice); }
int tqsdivagSetDmaChannel(int channel) { return call(0x100000, channel); }
int tqsdivagSetTrackReverb(int track, int on) { return tqsdCallRpc(kSlot, 0, 0x140000, track, on); }
int tqsdivagForceReset() { return tqsdCallRpcVoid(kSlot, 1, 0x150000); }

int tqsdivagGetTrackStat(int track) {
  if (track < 0 || track >= kTracks) return -1;
  // The status is an unsigned byte, 0 to 255, so a result of -1 can only mean a track number out
  // of range.
  return s_StatPack[kStatOffset + track];
}

void* tqsdivag_Callback(uint32_t command, void* data, int size, int32_t* reply_size) {
  if (command == kTrackStatus && data && size >= 8) {
    int32_t w[2];
    std::memcpy(w, data, 8);
    if (s_playStart && w[0]) s_playStart(w[0]);
    if (s_playEnd && w[1]) s_playEnd(w[1]);
  }
  s_iRpcEeToIopRet = 0;
  *reply_size = 4;
  // The reply is read through this pointer after the function has returned, so the word has to be
  // static and not on the stack.
  return &s_iRpcEeToIopRet;
}

void tqsdstream_reset() {
  tqsdemsvagReset();
  std::memset(s_StatPack, 0, sizeof s_StatPack);
  s_iRpcEeToIopRet = 0;
}
