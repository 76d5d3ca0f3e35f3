// HD sound banks: attaching a bank to a port's slot, the bank walk of note-ons and the body transfer.
#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/log/log.h"

namespace hsyn {

namespace {
const char* const kChunkNames[] = {"Head", "Prog", "Sset", "Smpl", "Vagi", "Setb"};
// A chunk passes only if both of its first two words match, the shared signature and then its own
// tag.
bool tagged(uint32_t chunk, uint32_t tag) { return Rd32(chunk) == kTagScei && Rd32(chunk + 4) == tag; }
}  // namespace

uint32_t ChunkEntry(uint32_t chunk, uint32_t index) {
  // The word at +12 is the highest index, not a count, so a chunk holding 2 there has entries 0, 1
  // and 2. A null chunk gives 0 as well, so callers can pass on a chunk address without testing
  // it.
  if (!chunk || index > Rd32(chunk + 12)) return 0;
  const uint32_t off = Rd32(chunk + 16 + 4 * index);
  return off == 0xFFFFFFFFu ? 0 : chunk + off;
}

int Load(uint32_t table, uint32_t port, uint32_t body, uint32_t hd, uint32_t slot) {
  uint32_t env = 0;
  if (slot >= 16 || !PortLookup(table, port, &env, nullptr)) return -1;
  if (Rd8(env + 3) == 1) slot = 0;
  const uint32_t bs = env + kEnvBanks + slot * kBankSlotSize;
  auto clear = [bs] {
    for (uint32_t b = 0; b < kBankSlotSize; b += 4) Wr32(bs + b, 0);
  };
  // The slot is emptied before anything is checked, so a refused bank doesn't leave the earlier
  // one attached. With body or hd null the call is a plain detach and returns 0.
  clear();
  if (body && hd) {
    const uint32_t head = hd + 16;
    Wr32(bs, head);
    const bool setb = Rd8(hd + 14) > 1;
    for (uint32_t k = 0; k < 5; ++k) {
      // The fifth offset is read only when the byte at hd + 14 is above 1; otherwise the slot's
      // word at +20 stays 0 and SetbRecord finds nothing.
      if (k == 4 && !setb) break;
      const uint32_t off = Rd32(head + 20 + 4 * k);
      if (off != 0xFFFFFFFFu) Wr32(bs + 4 + 4 * k, hd + off);
    }
    // The first chunk that fails its tags, -1 for the Vers chunk.
    int bad = tagged(hd, kTagVers) ? -2 : -1;
    for (uint32_t k = 0; bad == -2 && k < 6; ++k) {
      const uint32_t at = Rd32(bs + 4 * k);
      if (at && !tagged(at, kChunkTags[k])) bad = static_cast<int>(k);
    }
    if (bad != -2) {
      plat_log("hsyn: bank for port %u slot %u refused: bad %s chunk", port, slot,
               bad < 0 ? "Vers" : kChunkNames[bad]);
      clear();
      return -1;
    }
    Wr32(bs + 24, body);
  }
  // Channels still bound to this slot lose their binding, since what they hold belongs to the bank
  // just replaced.
  for (uint32_t c = 0; c < 16; ++c) {
    const uint32_t ch = env + kEnvChannels + c * kChannelSize;
    if (Rd32(ch + 32) == bs) {
      Wr32(ch + 24, 0);
      Wr32(ch + 32, 0);
    }
  }
  return 0;
}

int VoiceTrans(int16_t channel, uint32_t iop, uint32_t spu, uint32_t size) {
  SdTransStatus(channel);
  const int n = SdVoiceTrans(channel, iop, spu, size);
  SdTransStatus(channel);
  // The transfer is expected to report the size rounded up to 64 bytes: for size 100 the count
  // must be 128.
  return static_cast<uint32_t>(n) == ((size + 63) & ~63u) ? 0 : -1;
}

uint32_t BankVag(uint32_t slot, uint32_t sample, bool* noise) {
  const uint32_t vagi = Rd32(slot + 16);
  const uint32_t index = Rd16(sample);
  *noise = false;
  // An index past the table selects noise rather than an error, so callers must test the flag
  // before treating 0 as no sample.
  if (vagi && index > Rd32(vagi + 12)) {
    *noise = true;
    return 0;
  }
  const uint32_t e = ChunkEntry(vagi, index);
  if (!e || Rd32(e) == 0xFFFFFFFFu) return 0;
  return e;
}

int WalkBank(uint32_t slot, uint32_t prog, int note, int velocity, BankHit hit, void* user) {
  if (!prog) return 0;
  const uint32_t splits = prog + Rd32(prog);
  const int nsplits = Rd8(prog + 4);
  int n = 0;
  for (int s = 0; s < nsplits; ++s) {
    const uint32_t sp = splits + 20 * static_cast<uint32_t>(s);
    if (note < (Rd8(sp + 2) & 0x7F) || note > (Rd8(sp + 4) & 0x7F)) continue;
    const uint32_t set = ChunkEntry(Rd32(slot + 8), Rd16(sp));
    // Sets compare the whole velocity byte, while the splits and samples mask their limits to 7
    // bits.
    if (!set || velocity < Rd8(set + 1) || velocity > Rd8(set + 2)) continue;
    const int count = Rd8(set + 3);
    for (int k = 0; k < count; ++k) {
      const uint32_t smp = ChunkEntry(Rd32(slot + 12), Rd16(set + 4 + 2 * static_cast<uint32_t>(k)));
      if (!smp || velocity < (Rd8(smp + 2) & 0x7F) || velocity > (Rd8(smp + 4) & 0x7F)) continue;
      bool noise = false;
      const uint32_t vag = BankVag(slot, smp, &noise);
      if (!vag && !noise) continue;
      ++n;
      // A callback returning false ends the walk, and its hit is still counted. A null callback
      // just counts the matches.
      if (hit && !hit(user, sp, set, smp, vag)) return n;
    }
  }
  return n;
}

uint32_t SetbRecord(uint32_t slot, uint32_t set, uint32_t index, int note) {
  const uint32_t setb = Rd32(slot + 20);
  const uint32_t s = ChunkEntry(setb, set);
  if (!s || index > Rd32(s)) return 0;
  const uint32_t off = Rd32(s + 4 + 4 * index);
  if (off == 0xFFFFFFFFu) return 0;
  const uint32_t e = setb + off;
  if (note < Rd8(e + 5) || note > Rd8(e + 6)) return 0;
  // Records lie one per note from the low limit at e + 5, each Rd8(e + 4) bytes long: with low
  // note 60 and size 4, note 62 is 8 bytes past the first.
  return e + Rd32(e) + static_cast<uint32_t>(note - Rd8(e + 5)) * Rd8(e + 4);
}

}  // namespace hsyn
