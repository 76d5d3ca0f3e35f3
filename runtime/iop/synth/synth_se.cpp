// Sound-effect routing: the packet flush into the port streams, sound-effect stream tables, and the
// queued surround volume records the tick writes straight into the voice registers.
#include "runtime/iop/sd.h"
#include "runtime/iop/sein/sein.h"
#include "runtime/iop/synth/synth.h"

namespace synth {

namespace {

constexpr uint32_t kRecordSize = 16;
constexpr uint32_t kPackEntries = 16, kPackEntrySize = 12;
constexpr uint32_t kSeKey = 0x10000000u;
constexpr uint32_t kSeTableSize = 72;

uint32_t B(uint32_t offset) { return Base() + offset; }
uint32_t Stream(uint32_t k) { return B(kStreams + kStreamSize * k); }

// Appends without checking for room, so callers test the count against kMaxSeVolumes first. A
// record occupies 16 bytes, of which three words are written.
void Record(uint32_t key, uint32_t left, uint32_t right) {
  const uint32_t r = B(kSeVolumes + kRecordSize * static_cast<uint32_t>(s_iSurroundCalledNum));
  Wr32(r, key);
  Wr32(r + 4, left);
  Wr32(r + 8, right);
  ++s_iSurroundCalledNum;
}

}  // namespace

// Moves the EE's sound-effect messages into the port streams, then empties the packet. After the
// length word each message is 0xFF, port, byte count n and n payload bytes, so FF 01 03 a b c
// appends three bytes to port 1 and moves on by six.
void FlushSe() {
  int old = 0;
  iopk::DisableIntr(15, &old);
  s_tick.state = kBusy;
  const uint32_t packet = B(kSePackets);
  const uint32_t len = Rd32(packet);
  // Messages never run past the packet area, whatever length the EE wrote.
  const uint32_t end = 4 + (len < 1020 ? len : 1020);
  uint32_t at = 4;
  while (at + 3 <= end && Rd8(packet + at) == 0xFF) {
    const uint32_t port = Rd8(packet + at + 1), n = Rd8(packet + at + 2);
    if (port >= kHsynPorts || at + 3 + n > end) break;
    const uint32_t buf = Stream(port);
    const uint32_t cap = Rd32(buf), used = Rd32(buf + 4);
    // The capacity includes the 8-byte header. The sum is made in 64 bits so a huge used count
    // cannot wrap and pass the test. Leaving the loop here drops the remaining messages too, since
    // the length is cleared below.
    if (static_cast<uint64_t>(used) + n + 8 > cap) break;
    for (uint32_t i = 0; i < n; ++i) Wr8(buf + 8 + used + i, Rd8(packet + at + 3 + i));
    Wr32(buf + 4, used + n);
    at += 3 + n;
  }
  Wr32(packet, 0);
  s_tick.state = kIdle;
  iopk::EnableIntr(15);
}

int SetCslSeStream(uint32_t a, uint32_t s) {
  const uint32_t entries = B(kHsynEntries) + 16 * a;
  Wr32(entries, 0);
  Wr32(entries + 4, Stream(a));
  Wr32(entries + 8, 0);
  Wr32(entries + 12, B(kHsynEnv + kHsynEnvSize * a));
  const uint32_t env = B(kHsynEnv + kHsynEnvSize * a);
  Wr8(env, 0);
  for (uint32_t o = 4; o <= 16; o += 4) Wr32(env + o, 0);
  Wr8(env + 2, 1);
  Wr8(env + 3, 0);
  // The table points into itself, at t + 20 and t + 36, and at the port's stream from t + 40. All
  // of it is filled in before sein::Init receives it.
  const uint32_t t = B(kSeTables + kSeTableSize * s);
  Wr32(t, 2);
  Wr32(t + 4, t + 20);
  Wr32(t + 12, 0);
  Wr32(t + 16, 0);
  Wr32(t + 20, 0);
  Wr32(t + 24, 0);
  Wr32(t + 28, 1);
  Wr32(t + 32, t + 36);
  Wr32(t + 36, 0);
  Wr32(t + 40, Stream(a));
  if (sein::Init(t) != 0) return -1;
  const Hsyn& h = HsynTable();
  if (h.semax) h.semax(h.user, 0);
  return 0;
}

void QueueSeVolume(uint32_t id, uint32_t left, uint32_t right) {
  if (s_iSurroundCalledNum < kMaxSeVolumes) Record(kSeKey + id, left, right);
}

// Scales by pv / 127. With bit 14 set, the distance below 0x7FFF is scaled instead: 0x7F00 with pv
// 64 has distance 255, which becomes 128 and gives 0x7F7F. With it clear, 0x2000 and pv 64 give
// 8192 * 64 / 127 = 4128.
int32_t ScaleSeVolume(int16_t v, uint32_t pv) {
  const int32_t x = v;
  if (x & 0x4000) return 0x7FFF - (0x7FFF - x) * static_cast<int32_t>(pv) / 127;
  return (x & 0x3FFF) * static_cast<int32_t>(pv) / 127;
}

void GeEeVolumePack(uint32_t pack) {
  if (s_sema >= 0) iopk::WaitSema(s_sema);
  for (uint32_t i = 0; i < kPackEntries; ++i) {
    // Leaves the loop, not the function, so the semaphore is still signalled below.
    if (s_iSurroundCalledNum >= kMaxSeVolumes) break;
    const uint32_t e = pack + kPackEntrySize * i;
    const int16_t prog = static_cast<int16_t>(Rd16(e + 4));
    if (prog < 0) continue;
    const uint32_t p = HdProgramEntry(Rd32(e + 8), static_cast<uint32_t>(prog));
    if (!p) continue;
    const uint32_t pv = Rd8(p + 6);
    Record(kSeKey + Rd16(e + 6), static_cast<uint32_t>(ScaleSeVolume(static_cast<int16_t>(Rd16(e)), pv)),
           static_cast<uint32_t>(ScaleSeVolume(static_cast<int16_t>(Rd16(e + 2)), pv)));
  }
  if (s_sema >= 0) iopk::SignalSema(s_sema);
}

void ApplySeVolumes() {
  if (s_sema >= 0) iopk::WaitSema(s_sema);
  const Hsyn& h = HsynTable();
  const uint32_t voices = B(kVoiceNumbers);
  for (int32_t r = 0; r < s_iSurroundCalledNum; ++r) {
    const uint32_t rec = B(kSeVolumes + kRecordSize * static_cast<uint32_t>(r));
    const uint32_t key = Rd32(rec);
    for (uint32_t k = 0; k < kHsynPorts; ++k) {
      const int n = h.seretr ? h.seretr(h.user, B(kHsynTable), k, key, voices, 48) : 0;
      for (int i = 0; i < n && i < 48; ++i) {
        const uint32_t v = Rd8(voices + static_cast<uint32_t>(i));
        // The core goes in bit 0 and the voice within that core above it: voice 25 gives 1 << 1 |
        // 1 = 3. Bit 8 then selects the right volume.
        const uint32_t id = (v % 24) << 1 | (v / 24);
        sd::SetParam(id, static_cast<uint16_t>(Rd32(rec + 4)));
        sd::SetParam(id | 0x100, static_cast<uint16_t>(Rd32(rec + 8)));
      }
    }
  }
  s_iSurroundCalledNum = 0;
  if (s_sema >= 0) iopk::SignalSema(s_sema);
}

}  // namespace synth
