// Bank transfer and HD editing: the transfer buffer, the voice-transfer wait and the in-place HD
// edits (mono copy, envelope registers, program volume). HDs are walked through the bounded
// accessors only, so a damaged bank can never make these write outside IOP memory.
#include "runtime/iop/iopk.h"
#include "runtime/iop/sd.h"
#include "runtime/iop/synth/synth.h"

namespace synth {

namespace {

constexpr uint32_t kMissing = 0xFFFFFFFFu;
constexpr uint32_t kProgChunk = 36, kSsetChunk = 40, kSmplChunk = 44;
constexpr uint32_t kSplitSize = 20;
constexpr uint8_t kCentre = 63;

// Address of entry `index` of the indexed chunk whose offset the HD holds at `table_word`; 0 when
// the index is above the chunk's largest or the entry is absent.
uint32_t HdEntry(uint32_t hd, uint32_t table_word, uint32_t index) {
  const uint32_t off = Rd32(hd + table_word);
  if (off == kMissing) return 0;
  const uint32_t chunk = hd + off;
  if (index > Rd32(chunk + 12)) return 0;
  const uint32_t e = Rd32(chunk + 16 + 4 * index);
  return e == kMissing ? 0 : chunk + e;
}

// Program entry with at least one split, or 0.
uint32_t Program(uint32_t hd, uint32_t prog) {
  const uint32_t p = HdEntry(hd, kProgChunk, prog);
  return p && Rd8(p + 4) ? p : 0;
}

// Calls fn(split block) for each split of the program and fn2(sample entry) for every sample of
// the split's sample set.
template <typename Split, typename Sample>
void Walk(uint32_t hd, uint32_t p, Split split, Sample sample) {
  const uint32_t first = p + Rd32(p);
  const uint32_t n = Rd8(p + 4);
  for (uint32_t s = 0; s < n; ++s) {
    const uint32_t sb = first + kSplitSize * s;
    split(sb);
    const uint32_t set = HdEntry(hd, kSsetChunk, Rd16(sb));
    if (!set) continue;
    const uint32_t count = Rd8(set + 3);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t smp = HdEntry(hd, kSmplChunk, Rd16(set + 4 + 2 * i));
      if (smp) sample(smp);
    }
  }
}

}  // namespace

void synthCopyFromPacket(uint32_t destination, uint32_t count) {
  // The count comes from the EE: never read past the transfer buffer.
  const uint32_t n = count < kTransferSize ? count : kTransferSize;
  for (uint32_t i = 0; i < n; ++i) Wr8(destination + i, Rd8(Base() + kTransfer + i));
}

int synthVoiceTransStatus(int channel, int flag) {
  // A low priority lets the other IOP threads run while the transfer finishes.
  const int self = iopk::GetThreadId();
  if (self > 0) iopk::ChangeThreadPriority(self, 86);
  const int r = sd::VoiceTransStatus(channel, flag);
  if (self > 0) iopk::ChangeThreadPriority(self, 25);
  return r;
}

void MakeMonoHd(uint32_t destination, uint32_t source, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) Wr8(destination + i, Rd8(source + i));
  const uint32_t last = Rd32(destination + kProgChunk) == kMissing ? 0 : Rd32(destination + Rd32(destination + kProgChunk) + 12);
  for (uint32_t prog = 0; prog <= last && prog < 0x10000; ++prog) {
    const uint32_t p = Program(destination, prog);
    if (!p) continue;
    Wr8(p + 7, kCentre);
    Wr8(p + 10, 0);
    Walk(destination, p, [](uint32_t sb) { Wr8(sb + 17, kCentre); }, [](uint32_t smp) { Wr8(smp + 13, kCentre); });
  }
}

uint32_t GetHdAdsr(uint32_t hd, uint32_t prog) {
  const uint32_t p = Program(hd, prog);
  uint32_t v = 0;
  if (p) Walk(hd, p, [](uint32_t) {}, [&v](uint32_t smp) { v = static_cast<uint32_t>(Rd16(smp + 18)) << 16 | Rd16(smp + 20); });
  return v;
}

void SetHdAdsr(uint32_t hd, uint32_t prog, uint32_t value) {
  const uint32_t p = Program(hd, prog);
  if (!p) return;
  Walk(hd, p, [](uint32_t) {},
       [value](uint32_t smp) {
         Wr16(smp + 18, static_cast<uint16_t>(value >> 16));
         Wr16(smp + 20, static_cast<uint16_t>(value));
       });
}

uint32_t HdProgramEntry(uint32_t hd, uint32_t prog) { return hd ? HdEntry(hd, kProgChunk, prog) : 0; }

uint32_t HdProgramVolume(uint32_t hd, uint32_t prog) {
  const uint32_t p = HdProgramEntry(hd, prog);
  return p ? Rd8(p + 6) : 127;
}

}  // namespace synth
