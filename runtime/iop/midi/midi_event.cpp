// SQ event decoding: channel events with running status and the omitted delta, compressed
// controllers, meta and system-exclusive events, NRPN loops, and the output of channel messages
// through the filter and the channel output masks into the synthesizer's stream buffers.
#include "runtime/iop/midi/midi_int.h"
#include "runtime/log/log.h"

namespace midi {

namespace {

// More events than 2 MB can hold without a loop: a decode that gets there is looping without end.
constexpr uint32_t kEventBudget = 1u << 21;

// The result is false so that PlayEnv can return it directly as its "stop" value of 0.
bool Ends(uint32_t e) {
  plat_log("midi: port %06x: event data runs past the end of IOP memory, sequence ended", e);
  return false;
}

// Appends n bytes (from byte(k)) to stream buffer entry i of the output group; false when the
// buffer lacks `reserve` bytes beyond them.
template <typename Byte>
bool Append(uint32_t outputs, uint32_t i, uint32_t n, uint32_t reserve, Byte byte) {
  const uint32_t entry = OutEntry(i, outputs);
  const uint32_t buf = entry ? Rd32(entry + 4) : 0;
  // An absent output is not an error: the bytes are dropped and the caller sees success.
  if (buf == 0) return true;
  const uint32_t cap = Rd32(buf), used = Rd32(buf + 4);
  // The check comes before any write, so a message is appended whole or not at all. The 64-bit sum
  // cannot wrap.
  if (uint64_t{cap} < uint64_t{used} + n + reserve) return false;
  for (uint32_t k = 0; k < n; ++k) Wr8(buf + 8 + used + k, byte(k));
  Wr32(buf + 4, used + n);
  return true;
}

// Records the controller value in the channel state before the message is sent. It may change the
// data byte through d2, and NRPN controllers are passed on to Nrpn.
void Controller(uint32_t e, uint32_t pos, uint32_t n, uint32_t ctl, uint32_t* d2, uint32_t outputs) {
  const uint32_t s = ChState(pos, n);
  const uint8_t v = static_cast<uint8_t>(*d2 & 0x7F);
  switch (ctl) {
    case 0: Wr8(s + 1, v); break;
    case 1: Wr8(s + 2, v); break;
    case 2: Wr8(s + 3, v); break;
    case 5: Wr8(s + 4, v); break;
    // The state keeps the volume as written while d2 gets the scaled one. Bit 7 of d2 is
    // preserved, because PlayEnv still needs it as the omitted-delta flag.
    case 7:
      Wr8(pos + p::kVolume + n, v);
      Wr8(s + 5, v);
      *d2 = VolScale(pos, n) | (*d2 & 0x80);
      break;
    case 10: Wr8(s + 6, v); break;
    case 11: Wr8(s + 7, v); break;
    case 64: Wr8(s + 8, v); break;
    case 65: Wr8(s + 9, v); break;
    // Controller 32 routes the channel to a single output: value 3 gives mask 8. Send reads the
    // mask afterwards, so this message already goes to the new output.
    case 32: Wr16(e + kOutMask + 2 * n, static_cast<uint16_t>(1u << (v & 0x0F))); break;
    case 6:
    case 38:
    case 98:
    case 99: Nrpn(e, pos, 0, ctl, v, outputs); break;
    default: break;
  }
}

}  // namespace

uint32_t OutEntry(uint32_t i, uint32_t group) {
  if (group == 0 || i >= Rd32(group)) return 0;
  return Rd32(group + 4) + 8 * i;
}

// Searching for id 255 finds a free entry.
uint32_t FindLoop(uint32_t table, uint32_t id) {
  for (uint32_t k = 0; k < kLoops; ++k)
    if (Rd8(table + kLoopSize * k) == id) return table + kLoopSize * k;
  return 0;
}

// Plays every event due at the current tick. Returns 1 once the next event lies in the future, or
// 0 when the sequence must stop: at its end, on bad data or when the budget runs out.
int PlayEnv(uint32_t e, uint32_t pos, uint32_t outputs) {
  const uint32_t read = pos + p::kRead;
  uint32_t budget = kEventBudget;
  while (Rd32(e + kTick) >= Rd32(pos + p::kNext)) {
    if (budget-- == 0) {
      plat_log("midi: port %06x: events repeat without end within one tick, sequence ended", e);
      return 0;
    }
    g_overrun = false;
    const uint32_t b = Take(read);
    uint32_t status = b, d1 = 0;
    if (b & 0x80) {
      d1 = Take(read);
    } else {
      // A first byte without bit 7 is already data and reuses the last channel status. A stored
      // status of 0 means that none has come yet.
      status = Rd8(pos + p::kRunning);
      d1 = b;
      if (status == 0 && !g_overrun) {
        if (Debug()) plat_log("playEnv running status error %02x %02x", b, 0);
        return 0;
      }
    }
    if (g_overrun) return Ends(e);
    if (status >= 0xF0) {
      // These events are followed by a delta, so the flag is cleared. The running status is left
      // alone and survives them.
      Wr8(pos + p::kOmitted, 0);
      if (status == 0xF0) {
        Sysex(e, pos, outputs);
      } else if (status == 0xFF) {
        if (Meta(e, pos, d1) == 0) return g_overrun ? Ends(e) : 0;
      } else if (status == 0xF7) {
        SysexCont(pos);
      } else {
        if (Debug()) plat_log("playEnv unknown status %02x", status);
        return 0;
      }
      if (g_overrun) return Ends(e);
    } else {
      // Stored before the event is handled, because a loop start saves it and a loop end replaces
      // it.
      Wr8(pos + p::kRunning, static_cast<uint8_t>(status));
      const uint32_t n = status & 0x0F, kind = status & 0xF0;
      // With a compression table, 0xA0 is a packed controller with one data byte; without one it
      // is an ordinary message with two.
      const uint32_t table = kind == 0xA0 ? Rd32(pos + p::kTable) : 0;
      const bool two = kind == 0x90 || kind == 0xB0 || kind == 0xE0 || (kind == 0xA0 && table == 0);
      uint32_t d2 = two ? Take(read) : 0;
      if (g_overrun) return Ends(e);
      uint32_t length = two ? 3 : 2;
      bool drop = false;
      uint32_t message = status | d1 << 8;
      if (kind == 0xC0) {
        Wr8(ChState(pos, n), static_cast<uint8_t>(d1 & 0x7F));
      } else if (kind == 0xE0) {
        Wr8(ChState(pos, n) + 10, static_cast<uint8_t>(d1));
        Wr8(ChState(pos, n) + 11, static_cast<uint8_t>(d2));
      } else if (kind == 0xA0 && table) {
        // The high half of d1 and the channel pick a two-byte entry holding status and controller
        // number; the low half gives a coarse value. For d1 0x23 on channel 5 the offset is 0x25 *
        // 2 = 74 and the value 3 * 8 + 7 = 31. An offset beyond the table drops the message, but
        // the event is still consumed.
        const uint32_t i = ((d1 & 0xF0) | n) * 2;
        length = 3;
        if (i >= Rd16(table + 2)) drop = true;
        message = Rd8(table + 4 + i) | Rd8(table + 5 + i) << 8 | ((d1 & 0x0F) * 8 + 7) << 16;
      } else if (kind == 0xB0) {
        Controller(e, pos, n, d1, &d2, outputs);
      }
      if (two) message |= (d2 & 0xFF) << 16;
      if (!drop) Send(e, pos, outputs, message, length);
      // Bit 7 of either data byte means that no delta precedes the next event. NextDelta uses up
      // the flag, and Send strips the bit from the message.
      Wr8(pos + p::kOmitted, static_cast<uint8_t>((d1 | d2) & 0x80));
    }
    NextDelta(pos);
    if (g_overrun) return Ends(e);
  }
  return 1;
}

int Meta(uint32_t e, uint32_t pos, uint32_t type) {
  const uint32_t read = pos + p::kRead;
  const uint32_t length = TakeVlq(read);
  if (g_overrun) return 0;
  if (const uint32_t cb = Rd32(e + kMetaCb)) ReportCallback("meta", cb);
  if (type == 0x51) {
    if (length != 3) {
      if (Debug()) plat_log("parseMetaEvent tempo length error %d", static_cast<int>(length));
      return 0;
    }
    uint32_t tempo = 0;
    // High byte first: 07 A1 20 is 500000 microseconds per quarter note.
    for (int k = 0; k < 3; ++k) tempo = tempo << 8 | Take(read);
    if (g_overrun) return 0;
    Wr32(pos + p::kTempo, tempo);
    if (Verbose())
      plat_log("TEMPO = %d", iopdiv::DivS(60000000, static_cast<int32_t>(tempo), DivSite(kDivTempoLog)));
    Recalc(pos);
    return 1;
  }
  if (type == 0x2F) {
    // The regular end. The other returns of 0 stop playback too but do not set kEnded.
    Wr32(e + kFlags, Rd32(e + kFlags) | kEnded);
    return 0;
  }
  Skip(read, length);
  return g_overrun ? 0 : 1;
}

void Sysex(uint32_t e, uint32_t pos, uint32_t outputs) {
  const uint32_t read = pos + p::kRead;
  const uint32_t length = TakeVlq(read);
  if (g_overrun) return;
  if (const uint32_t cb = Rd32(e + kSysexCb)) ReportCallback("sysex", cb);
  const uint32_t from = Rd32(read);
  // Tested before copying so that Append never reads outside memory; the Skip inside then raises
  // g_overrun for PlayEnv.
  if (from >= iopk::kRamSize || length > iopk::kRamSize - from) {
    Skip(read, length);
    return;
  }
  const uint32_t mask = Rd16(e + kSysexMask);
  if (outputs && mask)
    for (uint32_t i = 0; i < 16; ++i) {
      if (!(mask >> i & 1)) continue;
      // One byte more than the data, since the 0xF0 status has to be put in front again.
      const bool ok = Append(outputs, i, length + 1, 8,
                             [&](uint32_t k) { return k == 0 ? uint8_t{0xF0} : Rd8(from + k - 1); });
      if (!ok && Debug()) plat_log("paesExcEvent Buffer OverRun");
    }
  Skip(read, length);
}

// PlayEnv has already taken the byte after 0xF7, which is the first byte of the length, so the
// position steps back by one. The data is skipped and not sent.
void SysexCont(uint32_t pos) {
  const uint32_t read = pos + p::kRead;
  Wr32(read, Rd32(read) - 1);
  const uint32_t length = TakeVlq(read);
  if (!g_overrun) Skip(read, length);
}

// Collects the NRPN number and data bytes, which may arrive one at a time, and acts once the set
// is complete. 255 marks a part not received, which no 7-bit value can equal.
void Nrpn(uint32_t e, uint32_t pos, uint32_t, uint32_t controller, uint32_t value, uint32_t outputs) {
  const uint8_t v = static_cast<uint8_t>(value);
  switch (controller) {
    case 6: Wr8(pos + p::kDataH, v); break;
    case 38: Wr8(pos + p::kDataL, v); break;
    case 98:
    case 99:
      Wr8(pos + (controller == 98 ? p::kNrpnL : p::kNrpnH), v);
      // A new number discards the old data, so a value meant for the previous NRPN cannot complete
      // this one.
      Wr8(pos + p::kDataL, 255);
      Wr8(pos + p::kDataH, 255);
      break;
    default: break;
  }
  const uint8_t h = Rd8(pos + p::kNrpnH), dh = Rd8(pos + p::kDataH), lo = Rd8(pos + p::kNrpnL),
                dl = Rd8(pos + p::kDataL);
  const uint32_t table = pos + p::kLoops;
  // Loop start, with the high data byte as loop id. The saved read position lies just after this
  // event, so a jump back continues with the delta that follows it.
  if (h == 0) {
    if (dh == 255) return;
    uint32_t entry = FindLoop(table, dh);
    if (entry && Rd8(entry + 1) != 255 && Debug()) plat_log("loop start duplext %d", dh);
    if (!entry) entry = FindLoop(table, 255);
    // With all eight entries in use the loop start has nowhere to go and is ignored.
    if (entry) {
      Wr8(entry + 1, 255);
      Wr8(entry, dh);
      Wr8(entry + 2, Rd8(pos + p::kRunning));
      Wr8(entry + 3, Rd8(pos + p::kOmitted));
      Wr32(entry + 4, Rd32(pos + p::kNext));
      Wr32(entry + 8, Rd32(pos + p::kRead));
    }
  } else if (h == 1) {
    if (dh == 255 || dl == 255) return;
    // With outputs 0 loop ends are ignored, so MidiSetLocation passes straight through loops.
    const uint32_t entry = outputs ? FindLoop(table, dh) : 0;
    if (outputs && !entry && Debug()) plat_log("not found loop start %d", dh);
    if (entry) {
      // The first arrival loads the count. With dl 2 the left byte goes 2, 1, 0 over two jumps,
      // and the third arrival resets it to 255 and plays on: three passes in all. A dl of 0 jumps
      // back every time.
      if (Rd8(entry + 1) == 255) Wr8(entry + 1, dl);
      if (dl == 0 || Rd8(entry + 1) != 0) {
        if (const uint32_t cb = Rd32(e + kLoopCb)) ReportCallback("loop", cb);
        Wr32(pos + p::kRead, Rd32(entry + 8));
        // The tick goes back together with the due tick; otherwise the repeated events would all
        // count as overdue and play at once.
        Wr32(e + kTick, Rd32(entry + 4));
        Wr32(pos + p::kNext, Rd32(entry + 4));
        Wr8(pos + p::kOmitted, Rd8(entry + 3));
        Wr8(pos + p::kRunning, Rd8(entry + 2));
        if (dl != 0) Wr8(entry + 1, static_cast<uint8_t>(Rd8(entry + 1) - 1));
      } else {
        Wr8(entry + 1, 255);
      }
    }
  } else if ((h == 16 && lo <= 1) || h == 17 || h == 18) {
    const bool needs_low = !(h == 17 || (h == 16 && lo == 0));
    if (dh == 255 || (needs_low && dl == 255)) return;
    if (outputs)
      if (const uint32_t cb = Rd32(e + kNrpnCb)) ReportCallback("nrpn", cb);
  } else if (!(h == 127 && lo == 127)) {
    return;
  }
  // Reached only when the set is complete or the number is 127/127; an incomplete set returns
  // earlier and keeps its parts.
  for (uint32_t f : {p::kDataL, p::kDataH, p::kNrpnL, p::kNrpnH}) Wr8(pos + f, 255);
}

void Send(uint32_t e, uint32_t pos, uint32_t outputs, uint32_t message, uint32_t length) {
  // Clears bit 7 of both data bytes and leaves the status byte whole.
  message &= 0x7F7FFF;
  if (const uint32_t filter = Rd32(e + kFilter)) message = Resolve(filter, message, Rd32(e + kFilterData));
  // A filter can drop a message by returning 0. Channel and mask are taken from the filtered
  // message, so a filter can also move it to another channel.
  if (message == 0) return;
  const uint32_t c = message & 0x0F;
  Wr16(pos + p::kUsed, static_cast<uint16_t>(Rd16(pos + p::kUsed) | 1u << c));
  if (outputs == 0) return;
  const uint32_t mask = Rd16(e + kOutMask + 2 * c);
  for (uint32_t i = 0; i < 16; ++i) {
    if (!(mask >> i & 1)) continue;
    const bool ok = Append(outputs, i, length, 8,
                           [&](uint32_t k) { return k < 4 ? static_cast<uint8_t>(message >> (8 * k)) : uint8_t{0}; });
    if (!ok && Debug()) plat_log("sendChMsg Buffer OverRun");
  }
}

// A factor of 128 is neutral: 127 * 128 * 128 >> 14 is 127, and volume 100 with factor 64 gives
// 50. The cap keeps larger factors from exceeding 127.
uint32_t VolScale(uint32_t pos, uint32_t c) {
  const uint64_t product =
      uint64_t{Rd8(pos + p::kVolume + c)} * Rd8(pos + p::kFactor + c) * Rd8(pos + p::kMaster);
  return static_cast<uint32_t>(product < 0x1FFFFF ? product : 0x1FFFFF) >> 14;
}

void SendVolume(uint32_t e, uint32_t pos, uint32_t outputs, uint32_t c) {
  if (Rd32(e + kFlags) & kPlaying) Send(e, pos, outputs, 0xB0 | c | 7 << 8 | VolScale(pos, c) << 16, 3);
}

// Sends again what the channel state has recorded, leaving out values with bit 7 set.
void ResendState(uint32_t e, uint32_t outputs) {
  const uint32_t pos = e + kPos;
  for (uint32_t c = 0; c < 16; ++c) {
    const uint32_t s = ChState(pos, c);
    auto ctl = [&](uint32_t number, uint32_t byte) {
      const uint8_t v = Rd8(s + byte);
      if (!(v & 0x80)) Send(e, pos, outputs, 0xB0 | c | number << 8 | uint32_t{v} << 16, 3);
    };
    // Bank select goes ahead of the program change, because a bank takes effect with the program
    // that follows it.
    ctl(0, 1);
    if (!(Rd8(s) & 0x80)) Send(e, pos, outputs, 0xC0 | c | uint32_t{Rd8(s)} << 8, 2);
    ctl(1, 2);
    ctl(2, 3);
    ctl(5, 4);
    if (!(Rd8(s + 5) & 0x80)) {
      Wr8(pos + p::kVolume + c, Rd8(s + 5));
      SendVolume(e, pos, outputs, c);
    }
    ctl(10, 6);
    ctl(11, 7);
    ctl(64, 8);
    ctl(65, 9);
    // Pitch bend is one message of two bytes, so both must have been seen.
    const uint8_t lo = Rd8(s + 10), hi = Rd8(s + 11);
    if (!((lo | hi) & 0x80)) Send(e, pos, outputs, 0xE0 | c | uint32_t{lo} << 8 | uint32_t{hi} << 16, 3);
  }
}

void AllNotesOff(uint32_t e, uint32_t outputs) {
  const uint32_t pos = e + kPos;
  // Only channels that Send has marked since the last stop are silenced.
  const uint32_t used = Rd16(pos + p::kUsed);
  for (uint32_t c = 0; c < 16; ++c) {
    if (!(used >> c & 1)) continue;
    // The sustain pedal is released as well, since held notes would otherwise ring on after All
    // Notes Off.
    Send(e, pos, outputs, 0xB0 | c | 64 << 8, 3);
    Send(e, pos, outputs, 0xB0 | c | 123 << 8, 3);
  }
  // Cleared after the loop because Send marks the channels again.
  Wr16(pos + p::kUsed, 0);
}

}  // namespace midi
