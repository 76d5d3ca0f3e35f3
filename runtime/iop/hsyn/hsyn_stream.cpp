// Message streams: each tick takes every port's buffer and reads it as sound-effect messages
// (marker 0xFE) or as MIDI messages. Reads stay inside the used bytes and inside IOP memory: a
// message that does not end before the buffer's end is dropped.
#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/iop/iopk.h"

namespace hsyn {

namespace {

// Reads a VLQ at *at (below end): groups up to the first byte without bit 7, groups beyond 32 bits
// shifted out; false when it does not end before end.
bool vlq(uint32_t* at, uint32_t end, uint32_t* out) {
  // The advance of *at is kept even when the read fails, but *out is written only on success.
  // Bytes 0x81 0x00 give 1 << 7 | 0 = 128.
  uint32_t x = 0;
  while (*at < end) {
    const uint8_t b = Rd8((*at)++);
    x = x << 7 | (b & 0x7F);
    if (!(b & 0x80)) {
      *out = x;
      return true;
    }
  }
  return false;
}
// Built byte by byte because message fields sit at arbitrary, possibly odd, addresses. The top
// byte is cast first so that a value of 0x80 or more is not shifted into the sign bit of an int.
uint32_t le32(uint32_t a) { return Rd8(a) | Rd8(a + 1) << 8 | Rd8(a + 2) << 16 | static_cast<uint32_t>(Rd8(a + 3)) << 24; }
uint32_t le16(uint32_t a) { return Rd8(a) | Rd8(a + 1) << 8; }
// Pan positions are signed: negative ones lie behind the listener.
int pos(uint32_t a) { return static_cast<int8_t>(Rd8(a)); }

// A sound-effect command message (kind 0xB) at m with its operands from at; the position after
// its last operand, or 0 when it does not fit.
uint32_t se_command(uint32_t env, uint32_t m, uint32_t end) {
  // ParseSe has checked that the ten header bytes fit, so only the operands from m + 10 on need
  // testing here. That offset also means a good result is never 0, which leaves 0 free to signal
  // failure.
  const uint32_t id = le32(m + 2);
  const int bank = Rd8(m + 6) & 0x0F, prog = Rd8(m + 7), note = Rd8(m + 8), code = Rd8(m + 9);
  uint32_t at = m + 10, t = 0;
  auto need = [&](uint32_t n) { return at + n <= end; };
  switch (code) {
    case 0:
    case 1:
    case 3:
    case 4:
      // The VLQ has a variable length, so the room for the two bytes after it can be tested only
      // once vlq has moved at. The last byte is a signed pan position.
      if (!vlq(&at, end, &t) || !need(2)) return 0;
      SelSeg(env, id, bank, prog, note, code, t, Rd8(at), pos(at + 1));
      return at + 2;
    case 2:
      SelSeg(env, id, bank, prog, note, 2, 0, 0, 0);
      return at;
    case 5:
      if (!need(2)) return 0;
      SelSeg(env, id, bank, prog, note, 5, 0, 0, pos(at));
      return at + 2;
    case 7:
      if (!vlq(&at, end, &t) || !need(2)) return 0;
      SelVolRamp(env, id, bank, prog, note, t, Rd8(at));
      return at + 2;
    case 10:
      // The operands are checked and passed over without any call, so that the search goes on
      // behind them and cannot take an operand of 0xFE for a new message.
      if (!vlq(&at, end, &t) || !need(2)) return 0;
      return at + 2;
    case 12:
    case 13:
      if (!vlq(&at, end, &t) || !need(2)) return 0;
      SelSeg(env, id, bank, prog, note, code, t, 0, pos(at));
      return at + 2;
    case 14:
    case 15:
      if (!vlq(&at, end, &t) || !need(2)) return 0;
      SelPitchRamp(env, id, bank, prog, note, code, t, le16(at));
      return at + 2;
    case 16:
    case 17:
      if (!need(2)) return 0;
      SelDepth(env, id, bank, prog, note, code, le16(at));
      return at + 2;
    case 32:
    case 33:
      if (!need(2)) return 0;
      SelDepth(env, id, bank, prog, note, code, Rd8(at));
      return at + 2;
    case 18:
    case 34:
      if (!vlq(&at, end, &t)) return 0;
      SelRate(env, id, bank, prog, note, code, t & 0xFFFF);
      return at;
    default:
      // The operand length of an unknown code is not known, so the position just after the header
      // is returned and ParseSe searches from there for the next marker.
      iopk::Printf("SESQ: unknown command %02x\n", code);
      return at;
  }
}

// A control message (kind 0xC); the position after it, or 0 when it does not fit.
uint32_t se_control(uint32_t env, uint32_t m, uint32_t end) {
  // The eight bytes up to here are covered by the length test in ParseSe.
  uint32_t at = m + 8, t = 0;
  auto skip = [&](uint32_t n) { return at + n <= end ? at + n : 0; };
  switch (Rd8(m + 7)) {
    case 30:
      // Here skip serves only as a bounds test for the two masks; the position is returned after
      // they are read.
      if (!skip(8)) return 0;
      SeReleaseMasked(env, le32(at), le32(at + 4));
      return at + 8;
    case 31: SeReleaseById(env, le32(m + 2)); return at;
    case 0:
    case 17:
    case 18: return skip(3);
    case 16: return skip(6);
    case 19: return skip(4);
    case 32:
    case 48: return skip(2);
    // The lambda holds at by reference, so skip counts its two bytes from the end of the VLQ and
    // not from m + 8.
    case 49: return vlq(&at, end, &t) ? skip(2) : 0;
    default: return at;
  }
}

void trace(char kind, int port, uint32_t env, uint32_t ch, uint32_t a, uint32_t b = 0, uint32_t c = 0,
           uint32_t d = 0) {
  // The event lives on the stack, so the pointer handed to TraceInput is valid only during that
  // call.
  const InEvent e{static_cast<uint32_t>(kind), static_cast<uint32_t>(port), env, ch, {a, b, c, d}};
  TraceInput(&e);
}

uint32_t in_ram(uint32_t end) { return end < iopk::kRamSize ? end : iopk::kRamSize; }

// 64 is the centre and becomes 0; 2 becomes -62, and 0, 1 and values above 191 become -63. Results
// above 63 are cut by PanLaw.
int cc_pan(int v) { return v >= 2 && v <= 191 ? v - 64 : -63; }

void controller(uint32_t ch, int c, int v) {
  switch (c) {
    // The bank is only stored; it takes effect when the next program change reads it.
    case 0: Wr8(ch + 42, static_cast<uint8_t>(v)); break;
    case 1: SetChCc1(ch, v); break;
    case 2: SetChCc2(ch, v); break;
    // The unit is milliseconds, as Portamento uses it: 127 gives 2540 ms, and 0 switches the glide
    // off.
    case 5: Wr16(ch + 36, static_cast<uint16_t>(v * 20)); break;
    // Data entry acts on the parameter chosen by controllers 99 (high) and 98 (low), where 255
    // means none chosen. The three bytes are reset afterwards, so a second data entry without a
    // new selection has no effect.
    case 6: {
      Wr8(ch + 55, static_cast<uint8_t>(v));
      const uint8_t low = Rd8(ch + 54), high = Rd8(ch + 53);
      if (low != 255) {
        if (high == 3) NrpnEffectParam(low, static_cast<uint8_t>(v));
        else if (high == 2) NrpnEffectType(low, static_cast<uint8_t>(v));
      }
      Wr8(ch + 53, 255);
      Wr8(ch + 54, 255);
      Wr8(ch + 55, 255);
      break;
    }
    case 7: SetChVolume(ch, v); break;
    case 10: SetChPan(ch, v); break;
    case 11: SetChExpression(ch, v); break;
    case 64: HoldPedal(ch, v); break;
    case 65:
      if (v > 0) {
        // 128 marks portamento as on without a start key; Portamento makes no glide from values
        // above 127. A value other than 255 is kept, so repeating the switch-on does not lose a
        // stored key.
        if (Rd8(ch + 51) == 255) Wr8(ch + 51, 128);
      } else {
        Wr8(ch + 51, 255);
      }
      break;
    case 84: Wr8(ch + 52, static_cast<uint8_t>(v)); break;
    case 98: Wr8(ch + 54, static_cast<uint8_t>(v)); break;
    case 99:
      Wr8(ch + 53, static_cast<uint8_t>(v));
      // Choosing the high part clears the low part, so 99 must come before 98; a 98 sent first is
      // forgotten.
      Wr8(ch + 54, 255);
      Wr8(ch + 55, 255);
      break;
    case 120: AllSoundOffCh(ch); break;
    case 121: ResetControllers(ch); break;
    case 123: AllNotesOff(ch); break;
    default: break;
  }
}

void program_change(uint32_t ch, uint32_t env, uint32_t p) {
  const uint8_t b = Rd8(ch + 42);
  uint32_t entry = 0, slot = 0;
  if (b <= 15) {
    slot = env + kEnvBanks + b * kBankSlotSize;
    entry = ChunkEntry(Rd32(slot + 4), p);
    // An entry whose byte 4 is zero counts as missing. The channel then holds 0 for both entry and
    // slot, as it does for a bank above 15, so the two fields are valid together or zero together.
    if (!entry || Rd8(entry + 4) == 0) entry = 0;
  }
  Wr32(ch + 24, entry);
  Wr32(ch + 32, entry ? slot : 0);
}

void pitch_bend(uint32_t ch, int value) {
  if (value == static_cast<int16_t>(Rd16(ch + 38))) return;
  // The value is stored as well as applied, because VoiceSetup reads it for voices that start
  // later. An unchanged value has already returned above, leaving the voices untouched.
  Wr16(ch + 38, static_cast<uint16_t>(value));
  EachChanVoice(ch, [value](uint32_t vo) { SetBend(vo, value); });
}

// 0xFD: per-note changes of the matching voices, or note on and off with an id.
void per_note(uint32_t env, int port, uint32_t m) {
  const int sub = Rd8(m + 1), chb = Rd8(m + 2), note = Rd8(m + 3), id = Rd8(m + 4), lo = Rd8(m + 5), hi = Rd8(m + 6);
  const uint32_t ch = env + kEnvChannels + (chb & 0x0F) * kChannelSize;
  const bool all = (chb & 0x10) != 0;
  if (sub == 16) {
    // A velocity of 0 means note off, as in a plain note message, but here the id from the message
    // goes along.
    if (lo) NoteOn(env, ch, port, note, lo, static_cast<uint32_t>(id));
    else NoteOff(ch, note, static_cast<uint32_t>(id));
    return;
  }
  if (sub > 2) return;
  EachChanVoice(ch, [&](uint32_t vo) {
    // Bit 0x10 of the channel byte drops the note test and id 127 drops the id test; with both,
    // every voice EachChanVoice visits is changed.
    if ((!all && Rd8(vo + 67) != note) || (id != 127 && Rd32(vo + v::kId) != static_cast<uint32_t>(id))) return;
    switch (sub) {
      case 0:
        // Scales 0 to 127 onto 0 to 128, where 128 is full level: 127 gives 128 and 64 gives 64.
        // It must be stored before UpdateVolume, which reads it.
        Wr8(vo + 84, static_cast<uint8_t>(lo * 128 / 127));
        UpdateVolume(vo);
        break;
      case 1: PanLaw(vo, cc_pan(lo)); break;
      default: SetBend(vo, lo + hi * 128 - 8192); break;
    }
  });
}

}  // namespace

void StreamDispatch(uint32_t entries, uint32_t count) {
  // Two counts make one 16-byte entry, and an odd last one is ignored: count 4 handles k = 0 and
  // 1, count 3 only k = 0. The 64-bit product keeps a huge count from wrapping the test.
  for (uint32_t k = 0; 2 * uint64_t{k} + 1 < count; ++k) {
    const uint32_t e = entries + 16 * k;
    if ((e & 0x1FFFFF) + 16 > iopk::kRamSize) break;
    const uint32_t buf = Rd32(e + 4), env = Rd32(e + 12);
    if (!buf || !env) continue;
    const int32_t used = static_cast<int32_t>(Rd32(buf + 4));
    if (used <= 0) continue;
    // Cleared before parsing, so the bytes are consumed once even when a parser gives up in the
    // middle.
    Wr32(buf + 4, 0);
    const uint32_t start = (buf & 0x1FFFFF) + 8;
    // The sum is made in 64 bits because a large used count could wrap 32 bits and pass as a small
    // end.
    const uint64_t end = uint64_t{start} + static_cast<uint32_t>(used);
    const uint32_t stop = static_cast<uint32_t>(end < iopk::kRamSize ? end : iopk::kRamSize);
    if (Rd8(env + 2) & 1) ParseSe(env, static_cast<int>(k), start, stop);
    else ParseMs(env, static_cast<int>(k), start, stop);
  }
}

void ParseSe(uint32_t env, int port, uint32_t start, uint32_t end) {
  ParseSeCount();
  end = in_ram(end);
  uint32_t at = start;
  while (at < end) {
    while (at < end && Rd8(at) != 0xFE) ++at;
    // Eight bytes are the shortest message that can be read. The test subtracts, which cannot wrap
    // because at is below end here.
    if (at >= end || end - at < 8) return;
    const uint32_t m = at;
    const uint8_t status = Rd8(m + 6);
    const int kind = status >> 4, bank = status & 0x0F;
    const uint32_t id = le32(m + 2);
    at = m + 7;  // where the search resumes for a message that is not read
    if (kind == 9 || kind == 0xA) {
      const bool pan_flag = Rd8(m + 1) != 0;
      // Ten bytes up to the velocity, an optional pan byte, and two pitch bytes: 12 without pan,
      // 13 with it.
      const uint32_t len = pan_flag ? 13 : 12;
      // A note that does not fit is skipped and the search goes on from m + 7, whereas a command
      // or control message that does not fit ends the whole buffer.
      if (m + len > end) continue;
      const int prog = Rd8(m + 7), note = Rd8(m + 8), vel = Rd8(m + 9);
      const int pan = pan_flag ? static_cast<int8_t>(Rd8(m + 10)) : -128;
      const uint32_t p = m + (pan_flag ? 11 : 10);
      // Two groups of seven bits, low group first: bytes 0x00 0x40 give 8192.
      const int pitch = (Rd8(p) & 0x7F) | (Rd8(p + 1) & 0x7F) << 7;
      // Kind 9 starts a note even at velocity 0; kind 0xA starts one too unless its velocity is 0,
      // which releases it.
      if (kind == 9 || vel != 0) SeNoteOn(env, port, bank, prog, note, vel, pan, pitch, id);
      else SeNoteOff(env, bank, prog, note, id);
      at = m + len;
    } else if (kind == 0xB) {
      if (m + 10 > end) continue;
      const uint32_t next = se_command(env, m, end);
      if (!next) return;
      at = next;
    } else if (kind == 0xC) {
      const uint32_t next = se_control(env, m, end);
      if (!next) return;
      at = next;
    }
  }
}

void ParseMs(uint32_t env, int port, uint32_t start, uint32_t end) {
  end = in_ram(end);
  uint32_t at = start;
  while (at < end) {
    const uint8_t s = Rd8(at);
    // There is no running status: data bytes without a status byte before them are passed over one
    // at a time.
    if (s < 0x80) {
      ++at;
      continue;
    }
    const uint32_t ch = env + kEnvChannels + (s & 0x0F) * kChannelSize;
    auto d = [&](uint32_t i) { return static_cast<int>(Rd8(at + 1 + i)); };
    uint32_t n = 0;  // data bytes
    switch (s >> 4) {
      // Note off carries one data byte here, not the two of standard MIDI. A velocity byte sent
      // after it would be skipped as a stray data byte.
      case 0x8:
      case 0xC:
      case 0xD: n = 1; break;
      case 0x9:
      case 0xA:
      case 0xB:
      case 0xE: n = 2; break;
      default: break;
    }
    if (s < 0xF0) {
      if (end - at - 1 < n) return;
      switch (s >> 4) {
        case 0x8:
          trace('F', port, env, ch, d(0), 255);
          NoteOff(ch, d(0), 255);
          break;
        case 0x9:
          if (d(1)) {
            trace('N', port, env, ch, d(0), d(1), 255);
            NoteOn(env, ch, port, d(0), d(1), 255);
          } else {
            trace('F', port, env, ch, d(0), 255);
            NoteOff(ch, d(0), 255);
          }
          break;
        case 0xB:
          trace('C', port, env, ch, d(0), d(1));
          controller(ch, d(0), d(1));
          break;
        case 0xC:
          trace('P', port, env, ch, d(0));
          program_change(ch, env, static_cast<uint32_t>(d(0)));
          break;
        case 0xE:
          trace('B', port, env, ch, d(1), d(0));
          pitch_bend(ch, d(0) + d(1) * 128 - 8192);
          break;
        // Kinds 0xA and 0xD have no effect, but their data bytes are still stepped over below.
        default: break;
      }
      at += 1 + n;
      continue;
    }
    if (s == 0xF0) {
      uint32_t e = at + 1;
      while (e < end && Rd8(e) != 0xF7) ++e;
      // A system exclusive block without its 0xF7 takes the rest of the buffer with it.
      if (e >= end) return;
      trace('X', port, env, 0, 0);
      at = e + 1;
    } else if (s == 0xF9) {
      if (end - at - 1 < 4) return;
      // The channel comes from the second data byte, since the low nibble of the status is part of
      // the message type. The first data byte picks the field and the last two hold the value.
      const uint32_t c = env + kEnvChannels + (d(1) & 0x0F) * kChannelSize;
      trace('O', port, env, c, d(0), d(2), d(3));
      switch (d(0)) {
        case 0: Wr8(c + 47, static_cast<uint8_t>(d(2))); break;
        case 1: Wr8(c + 48, static_cast<uint8_t>(d(2))); break;
        case 2: Wr16(c + 40, static_cast<uint16_t>(d(2) + d(3) * 128)); break;
        default: break;
      }
      at += 5;
    } else if (s == 0xFD) {
      if (end - at - 1 < 6) return;
      const uint32_t c = env + kEnvChannels + (d(1) & 0x0F) * kChannelSize;
      // The all-notes flag is packed into bit 7 of the traced note, and the last two data bytes
      // into one number with the later byte on top.
      trace('D', port, env, c, d(0), d(2) | (d(1) & 0x10 ? 0x80 : 0), d(3), d(5) * 256 + d(4));
      per_note(env, port, at);
      at += 7;
    } else {
      ++at;
    }
  }
}

}  // namespace hsyn
