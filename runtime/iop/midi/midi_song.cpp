// Songs of the SQ file's Song chunk: three-byte records that start MIDI blocks one after another,
// repeat sections and set the song's volume (with fades), pan and tempo; one song step per tick.
#include <cstdint>

#include "runtime/iop/midi/midi_int.h"
#include "runtime/log/log.h"

namespace midi {

namespace {

// The song's whole state in the port's flag word. SongReset clears all three together, so a port
// with none of them set has a song that is stopped and rewound.
constexpr uint32_t kSongBits = kSongPlaying | kSongBlock | kSongEnded;
// More records than 2 MB can hold without a repeat: a song that gets there repeats without end.
constexpr uint32_t kRecordBudget = 1u << 21;

uint32_t Flags(uint32_t e) { return Rd32(e + kFlags); }
void SetFlags(uint32_t e, uint32_t f) { Wr32(e + kFlags, f); }

// Reads the record at the song's read position and advances past it; false (with one line) when
// it would run past the end of IOP memory.
bool Record(uint32_t e, uint8_t r[3]) {
  const uint32_t at = Rd32(e + s::kRead);
  // The first test keeps the subtraction from wrapping when the position lies beyond the end; a
  // record that starts exactly 3 bytes before the end still fits.
  if (at >= iopk::kRamSize || iopk::kRamSize - at < 3) {
    plat_log("midi: port %06x: song data runs past the end of IOP memory, song stopped", e);
    return false;
  }
  for (uint32_t k = 0; k < 3; ++k) r[k] = Rd8(at + k);
  Wr32(e + s::kRead, at + 3);
  return true;
}

// A key of 0 marks a free entry. The count byte is left stale because SongRepeat writes it anew
// when it claims the entry.
void FreeRepeats(uint32_t e) {
  for (uint32_t k = 0; k < kRepeatEntries; ++k) Wr32(e + s::kRepeats + kRepeatSize * k, 0);
}

// Ends a running fade at its target.
void EndFade(uint32_t e) {
  if (Rd32(e + s::kFadeLeft) == 0) return;
  Wr32(e + s::kFadeLeft, 0);
  Wr8(e + s::kVol, Rd8(e + s::kTarget));
}

// PortOf fills e and pos; on top of that the port must have a song selected, which a negative song
// number rules out.
uint32_t SongOf(uint32_t t, uint32_t j, uint32_t* e, uint32_t* pos) {
  return PortOf(t, j, e, pos) && static_cast<int32_t>(Rd32(*e + kSongNo)) >= 0;
}

// Turns beats per minute into microseconds per beat, so 120 gives 500000, then has the port's
// timing recalculated from it. Callers pass the stored tempo byte, whose writers here keep it at
// 10 or more, so the divisor is not 0.
void ApplyTempo(uint32_t pos, uint32_t bpm) {
  Wr32(pos + p::kTempo, iopdiv::DivU(60000000u, bpm, DivSite(kDivSongTempo)));
  Recalc(pos);
}

}  // namespace

// The three clamps take a signed value so that a relative record can overshoot either way: volume
// 20 lowered by 50 arrives as -30 and is stored as 0. Volume tops out at 128, which SongVolUpdate
// treats as full scale.
void ClampVol(uint32_t e, int32_t v) { Wr8(e + s::kVol, static_cast<uint8_t>(v < 0 ? 0 : v > 128 ? 128 : v)); }
void ClampPan(uint32_t e, int32_t v) { Wr8(e + s::kPan, static_cast<uint8_t>(v < 0 ? 0 : v > 127 ? 127 : v)); }
void ClampTempo(uint32_t e, int32_t v) { Wr8(e + s::kTempo, static_cast<uint8_t>(v < 10 ? 10 : v > 255 ? 255 : v)); }

// Rewinds to the first record with no repeat pending. The song's data address has to be stored
// before this runs, since the read position is copied from it.
void SongReset(uint32_t e, uint32_t) {
  SetFlags(e, Flags(e) & ~kSongBits);
  Wr32(e + s::kRead, Rd32(e + s::kData));
  FreeRepeats(e);
}

// The chunk holds the highest song number at offset 12, then one offset per song from 16 on,
// relative to the chunk itself; 0xFFFFFFFF marks a number without a song. These checks come before
// any write, so a refused selection leaves the current song running.
int SongSelect(uint32_t t, uint32_t j, uint32_t n) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos)) return -1;
  const uint32_t chunk = Rd32(pos + p::kSong);
  if (chunk == 0 || n > Rd32(chunk + 12)) return -1;
  const uint32_t off = Rd32(chunk + 16 + 4 * n);
  if (off == 0xFFFFFFFFu) return -1;
  // The old song must stop while its number and data address are still in place. The switch also
  // ends a fade by writing the volume, which the defaults below then replace.
  if (Flags(e) & kSongPlaying) SongPlaySwitch(t, j, 0);
  Wr32(e + s::kFadeLen, 0);
  Wr32(e + s::kFadeLeft, 0);
  Wr8(e + s::kVol, 128);
  Wr32(e + s::kData, (chunk + off) & kMask);
  Wr8(e + s::kVolFactor, 128);
  // 255 differs from the 128 that the starting volume and factor produce, so the first update is
  // sent rather than taken for a repeat.
  Wr8(e + s::kLastSent, 255);
  Wr8(e + s::kSearch, 0);
  Wr8(e + s::kPan, 64);
  Wr8(e + s::kTempo, 120);
  Wr16(e + s::kRel, 256);
  Wr32(e + kSongNo, n);
  SongReset(e, pos);
  return 0;
}

// Works out the volume of this tick and sends it when it has changed. During a fade kVol keeps the
// starting volume and the result runs in a straight line to the target: from 128 to 0 over 100
// ticks with 25 left gives 0 + 25 * 128 / 100 = 32. The volume factor then scales it, 128 leaving
// it unchanged.
void SongVolUpdate(uint32_t t, uint32_t j, uint32_t pos) {
  const uint32_t e = pos - kPos;
  const int32_t vol = Rd8(e + s::kVol), target = Rd8(e + s::kTarget);
  const int32_t left = static_cast<int32_t>(Rd32(e + s::kFadeLeft));
  const int32_t length = static_cast<int32_t>(Rd32(e + s::kFadeLen));
  int64_t current = vol;
  if (left) {
    // A long fade at a short tick takes the product past 32 bits: it is kept whole, not wrapped.
    const int64_t product = int64_t{left} * (vol - target);
    if (length != 0) {
      current = target + product / length;
    } else {
      // The length can be 0 with a fade still running, when a 0x07 record with value 0 arrives in
      // the middle of it. The division by zero is left to iopdiv, which takes a 32-bit dividend,
      // so the product is saturated first.
      const int32_t dividend = product > INT32_MAX ? INT32_MAX : product < INT32_MIN ? INT32_MIN : int32_t(product);
      current = target + iopdiv::DivS(dividend, 0, DivSite(kDivFadeVol));
    }
  }
  const uint8_t factor = static_cast<uint8_t>(current * Rd8(e + s::kVolFactor) / 128);
  if (factor == Rd8(e + s::kLastSent)) return;
  SetChannelVolumeFactor(t, j, 255, factor);
  Wr8(e + s::kLastSent, factor);
}

// Returns 1 once the block is playing, which makes PlaySong wait for it. A block that cannot be
// selected or started gives 0, and PlaySong goes on with the next record instead of stopping the
// song.
int SongStart(uint32_t t, uint32_t j, uint32_t e, uint32_t n) {
  const uint32_t pos = e + kPos;
  if (SelectMidi(t, j, n) != 0) return 0;
  MidiSetRelativeTempo(t, j, Rd16(e + s::kRel));
  ApplyTempo(pos, Rd8(e + s::kTempo));
  if (MidiPlaySwitch(t, j, 1) != 0) return 0;
  SongVolUpdate(t, j, pos);
  // The message is packed with the status in the low byte: control change, controller 10 (pan),
  // then the value. Pan 64 gives 0x400AB0.
  SendAll(t, j, 0xB0 | 10 << 8 | uint32_t{Rd8(e + s::kPan)} << 16, 3);
  SetFlags(e, Flags(e) | kSongBlock);
  return 1;
}

// Handles the second half of a repeat, an 0xA1 record with the jump target. The first arrival
// claims a table entry and jumps; later ones count it down and jump until it reaches 0, which
// frees the entry and lets the song go on. With count 2 the section is heard three times: once
// before the repeat and twice after jumps. Count 0 jumps without using an entry and so repeats
// forever.
int SongRepeat(uint32_t e, uint32_t count) {
  const uint32_t at = Rd32(e + s::kRead);
  uint8_t r[3];
  if (!Record(e, r)) return 0;
  if (r[0] != 0xA1) {
    Wr32(e + s::kRead, at);
    if (Debug()) plat_log("songRepeat Status Error %02x", r[0]);
    return 0;
  }
  // The address just past the record pair identifies this repeat, so nested repeats get entries of
  // their own. It is at least 3 and cannot be mistaken for the 0 of a free entry.
  const uint32_t key = at + 3;
  // The target is a big-endian 16-bit offset from the start of the song: bytes 01 20 mean 0x120.
  const uint32_t target = (Rd32(e + s::kData) + (uint32_t{r[1]} << 8 | r[2])) & kMask;
  if (const uint32_t cb = Rd32(e + kLoopCb)) ReportSongLoop(cb);
  if (count == 0) {
    Wr32(e + s::kRead, target);
    return 1;
  }
  uint32_t free_entry = 0;
  for (uint32_t k = 0; k < kRepeatEntries; ++k) {
    const uint32_t entry = e + s::kRepeats + kRepeatSize * k;
    const uint32_t k_key = Rd32(entry);
    if (k_key == key) {
      const uint8_t left = static_cast<uint8_t>(Rd8(entry + 4) - 1);
      Wr8(entry + 4, left);
      if (left > 0) Wr32(e + s::kRead, target);
      else Wr32(entry, 0);
      return 1;
    }
    // The free entry is only remembered here; the scan must go on, because a matching key may sit
    // further along.
    if (k_key == 0 && free_entry == 0) free_entry = entry;
  }
  if (free_entry == 0) {
    if (Debug()) plat_log("songRepeat repeat table overflow");
    return 0;
  }
  Wr32(free_entry, key);
  Wr8(free_entry + 4, static_cast<uint8_t>(count));
  Wr32(e + s::kRead, target);
  return 1;
}

// Runs records until one starts a block, the song ends or an error stops it. Records that only
// change settings take no time, so a repeat around nothing else would spin here within one tick;
// the budget breaks that.
void PlaySong(uint32_t t, uint32_t j, uint32_t e) {
  for (uint32_t budget = kRecordBudget; Flags(e) & kSongPlaying; --budget) {
    uint8_t r[3];
    if (budget == 0) {
      plat_log("midi: port %06x: song records repeat without end within one tick, song stopped", e);
      SongPlaySwitch(t, j, 0);
      return;
    }
    if (!Record(e, r)) {
      SongPlaySwitch(t, j, 0);
      return;
    }
    const uint8_t op = r[1], v = r[2];
    if (r[0] != 0xA0) {
      if (Debug()) plat_log("playSong unknown status %02x", r[0]);
      SongPlaySwitch(t, j, 0);
      return;
    }
    const int32_t vol = Rd8(e + s::kVol), pan = Rd8(e + s::kPan), tempo = Rd8(e + s::kTempo);
    switch (op) {
      case 0x00:
        if (SongStart(t, j, e, v)) return;
        break;
      case 0x01: ClampVol(e, v); break;
      case 0x02: ClampVol(e, vol + v); break;
      case 0x03: ClampVol(e, vol - v); break;
      case 0x04: ClampPan(e, v); break;
      case 0x05: ClampPan(e, pan + v); break;
      case 0x06: ClampPan(e, pan - v); break;
      // The length is counted in ticks. The largest product, 255 * 12800000 = 3264000000, fits an
      // unsigned 32-bit word but not a signed one.
      case 0x07: Wr32(e + s::kFadeLen, iopdiv::DivU(v * 12800000u, TickPeriod(), DivSite(kDivFade))); break;
      case 0x08:
        if (v == vol) {
          Wr32(e + s::kFadeLeft, 0);
          ClampVol(e, v);
        } else {
          // The fade runs over the length set by the last 0x07 record; with a length of 0 the new
          // volume applies at once.
          Wr32(e + s::kFadeLeft, Rd32(e + s::kFadeLen));
          if (Rd32(e + s::kFadeLeft) != 0) Wr8(e + s::kTarget, v);
          else ClampVol(e, v);
        }
        break;
      case 0x11:
        if (!SongRepeat(e, v)) {
          SongPlaySwitch(t, j, 0);
          return;
        }
        break;
      case 0x21: ClampTempo(e, v); break;
      case 0x22: ClampTempo(e, tempo + v); break;
      case 0x23: ClampTempo(e, tempo - v); break;
      case 0x7F:
        if (v == 0) {
          MidiPlaySwitch(t, j, 0);
          SendAll(t, j, 0xB0 | 120 << 8, 3);
        } else if (v == 1) {
          MidiPlaySwitch(t, j, 0);
        } else if (v == 127) {
          // Dropping kSongPlaying ends the loop. kSongEnded stays behind and keeps SongPlaySwitch
          // from resuming until the song is reset.
          SetFlags(e, (Flags(e) & ~(kSongPlaying | kSongBlock)) | kSongEnded);
        } else {
          if (Debug()) plat_log("playSong unknown control %02x", v);
          SongPlaySwitch(t, j, 0);
          return;
        }
        break;
      default:
        if (Debug()) plat_log("playSong unknown operation %02x", op);
        SongPlaySwitch(t, j, 0);
        return;
    }
  }
}

// Looks for block-start record number count, counted from 0 in the order written, since repeats
// are stepped over and not followed. With flag set the read position goes just past the previous
// block start, so settings in between are still applied: for A0 00 05, A0 01 40, A0 00 06 and
// count 1 that is offset 3, without flag 6. SongReset has cleared the playing state by then, and
// restoring it is up to the caller.
int SongSearch(uint32_t e, uint32_t pos, uint32_t count, uint32_t flag) {
  SongReset(e, pos);
  uint32_t last = Rd32(e + s::kData), found = 0;
  bool ok = false;
  for (uint32_t budget = kRecordBudget; budget > 0; --budget) {
    const uint32_t at = Rd32(e + s::kRead);
    uint8_t r[3];
    if (!Record(e, r)) break;
    if (r[0] != 0xA0) {
      if (Debug()) plat_log("searchPlay unknown status %02x", r[0]);
      break;
    }
    if (r[1] == 0x00) {
      if (found++ == count) {
        Wr32(e + s::kRead, flag ? last : at);
        ok = true;
        break;
      }
      last = at + 3;
    } else if (r[1] == 0x11) {
      uint8_t target[3];
      if (!Record(e, target)) break;
      if (target[0] != 0xA1) {
        if (Debug()) plat_log("searchPlay loop ofst staus error %02x", target[0]);
        break;
      }
    } else if (r[1] == 0x7F && r[2] == 127) {
      break;
    }
  }
  Wr8(e + s::kSearch, 0);
  if (!ok) SetFlags(e, (Flags(e) & ~kSongBits) | kSongEnded);
  return ok ? 1 : 0;
}

// One tick of the song. The fade moves on first, so that the volume sent belongs to this tick;
// records are read only when no block started by the song is still playing.
void SongStep(uint32_t t, uint32_t j, uint32_t e) {
  if (!(Flags(e) & kSongPlaying)) return;
  const uint32_t pos = e + kPos;
  if (const uint32_t left = Rd32(e + s::kFadeLeft)) {
    Wr32(e + s::kFadeLeft, left - 1);
    // On the last tick the target becomes the plain volume, so the update below sends it exactly.
    if (left == 1) Wr8(e + s::kVol, Rd8(e + s::kTarget));
  }
  SongVolUpdate(t, j, pos);
  if ((Flags(e) & (kPlaying | kSongBlock)) == (kPlaying | kSongBlock)) return;
  const uint8_t request = Rd8(e + s::kSearch);
  if (request & 1) {
    // SongSearch clears these bits even when it succeeds; without putting them back PlaySong would
    // return at once.
    const uint32_t bits = Flags(e) & kSongBits;
    if (!SongSearch(e, pos, Rd8(e + s::kSearchCount), request >> 1 & 1)) return;
    SetFlags(e, Flags(e) | bits);
  }
  PlaySong(t, j, e);
}

// Bit 0 of flags defers the jump until the current block has ended, bit 1 goes straight to the
// block and skips the settings before it. If the song is not playing, only the read position moves
// and a later SongPlaySwitch starts from there.
int SongSearchPlay(uint32_t t, uint32_t j, uint32_t count, uint32_t flags) {
  uint32_t e = 0, pos = 0;
  if (!SongOf(t, j, &e, &pos)) return -1;
  const bool playing = Flags(e) & kSongPlaying;
  if (playing && (flags & 1)) {
    // Bit 0 of the stored request marks it pending and bit 1 is the flag for SongSearch: flags 1
    // gives 3, flags 3 gives 1.
    Wr8(e + s::kSearch, static_cast<uint8_t>((flags & 2) ^ 3));
    Wr8(e + s::kSearchCount, static_cast<uint8_t>(count));
    return 0;
  }
  if (playing) {
    MidiPlaySwitch(t, j, 0);
    EndFade(e);
  }
  const int found = SongSearch(e, pos, count, !(flags & 2));
  if (!playing) return found ? 0 : -1;
  if (!found) return -1;
  return SongPlaySwitch(t, j, 2);
}

// Kind 0 stops and rewinds, 1 pauses, 2 starts or resumes. A pause leaves kSongBlock and the read
// position alone, which is how kind 2 knows to set the interrupted block going again.
int SongPlaySwitch(uint32_t t, uint32_t j, uint32_t kind) {
  uint32_t e = 0, pos = 0;
  if (!SongOf(t, j, &e, &pos) || kind > 2) return -1;
  if (kind == 0) {
    SetFlags(e, Flags(e) & ~kSongBits);
    Wr8(e + s::kSearch, 0);
    MidiPlaySwitch(t, j, 0);
    EndFade(e);
    SongReset(e, pos);
  } else if (kind == 1) {
    SetFlags(e, Flags(e) & ~kSongPlaying);
    Wr8(e + s::kSearch, 0);
    MidiPlaySwitch(t, j, 0);
  } else if (!(Flags(e) & kSongPlaying)) {
    Wr8(e + s::kSearch, Rd8(e + s::kSearch) & ~3u);
    if (Flags(e) & kSongEnded) {
      SetFlags(e, Flags(e) & ~(kSongPlaying | kSongBlock));
    } else {
      SetFlags(e, Flags(e) | kSongPlaying);
      if (Flags(e) & kSongBlock) MidiPlaySwitch(t, j, 1);
    }
  }
  return 0;
}

// Bit 7 of the value means full volume, 128. Without a block of the song the value is only stored,
// and SongStart sends it with the next one.
int SongSetVolume(uint32_t t, uint32_t j, uint32_t volume) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos)) return -1;
  Wr8(e + s::kVol, (volume & 0x80) ? 128 : static_cast<uint8_t>(volume));
  if (Flags(e) & kSongBlock) SongVolUpdate(t, j, pos);
  return 0;
}

int SongSetVolumeFactor(uint32_t t, uint32_t j, uint32_t factor) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos)) return -1;
  Wr8(e + s::kVolFactor, static_cast<uint8_t>(factor));
  if (Flags(e) & kSongBlock) SongVolUpdate(t, j, pos);
  return 0;
}

// Only the low byte of bpm counts. The new tempo reaches the port at once if the song has a block,
// otherwise when SongStart runs.
int SongSetTempo(uint32_t t, uint32_t j, uint32_t bpm) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos)) return -1;
  const uint8_t b = static_cast<uint8_t>(bpm);
  Wr8(e + s::kTempo, b < 10 ? 10 : b);
  if (Flags(e) & kSongBlock) ApplyTempo(pos, Rd8(e + s::kTempo));
  return 0;
}

int SongSetRelTempo(uint32_t t, uint32_t j, uint32_t factor) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos)) return -1;
  Wr16(e + s::kRel, static_cast<uint16_t>(factor));
  if (Flags(e) & kSongBlock) MidiSetRelativeTempo(t, j, factor & 0xFFFF);
  return 0;
}

}  // namespace midi
