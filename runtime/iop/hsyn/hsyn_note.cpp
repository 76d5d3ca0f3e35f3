// Synthesizer MIDI note-on and note-off: one voice per matching split and sample, waiting for the
// tick's key-on pass; note-off releases, pedal-holds or frees the note's voices.
#include "runtime/iop/hsyn/hsyn.h"

namespace hsyn {

namespace {
// State shared by the start_voice calls of one note. The callers fill it by position, so the field
// order must match their initialiser lists.
struct NoteCtx {
  uint32_t env, ch, slot, prog;
  int port, note, velocity;
  uint32_t id;
  int started;
  bool stopped;
  // Program-mode sound effect: its bank and program, the message's pan and pitch.
  bool se;
  int bank, program, pan, pitch;
};

// Tries a free voice, then one that Reap finds finished, then a playing MIDI voice, then a MIDI
// voice still waiting for key-on. Returns 0 when all four fail.
uint32_t get_voice(int prio, uint8_t sel) {
  if (uint32_t vo = AllocVoice(sel)) return vo;
  // A set flag permits one Reap and is cleared first, so later notes skip the envelope reads until
  // it is set again.
  if (Rd32(W() + w::kEnvChecked)) {
    Wr32(W() + w::kEnvChecked, 0);
    if (Reap())
      if (uint32_t vo = AllocVoice(sel)) return vo;
  }
  if (uint32_t vo = StealPlayingKind(prio, sel, 3)) return vo;
  return StealPendingKind(prio, sel, 1);
}

bool start_voice(void* user, uint32_t split, uint32_t sset, uint32_t smp, uint32_t vag) {
  NoteCtx& n = *static_cast<NoteCtx*>(user);
  // The group is ended first, so its voices are already off the port's count when the limit is
  // checked below.
  if (const uint8_t group = Rd8(smp + 14)) KillGroup(n.ch, group);
  const int prio = Rd8(smp + 15) + Rd8(n.env);
  if (Rd8(n.env + 22) >= Rd8(n.env + 1) &&
      !(n.se ? SeStealChannel(n.env + 20, prio) : StealChannel(n.env + 20, prio))) {
    // The port is at its limit and nothing of equal or lower priority can be taken. Voices this
    // note has already started keep running.
    n.stopped = true;
    return false;
  }
  const uint8_t sel = Rd8(smp + 41);
  uint32_t vo;
  if (!n.se) vo = get_voice(prio, sel);
  else if (const uint8_t limit = Rd8(W() + w::kSeLimit); limit && Rd8(W() + w::kSeInUse) >= limit)
    vo = StealPlayingKind(prio, sel, 1);
  else vo = SeAlloc(prio, sel);
  // Without a voice only this sample is skipped; stopped stays false, so the note does not count
  // as refused.
  if (!vo) return true;
  // 0x0008 marks a voice waiting for key-on and 0x0200 a keyed note; release and stealing both
  // depend on these bits.
  Wr16(vo + v::kFlags, (n.se && (Rd8(n.env + 2) & 2)) ? 0x0608 : 0x0208);
  Wr16(vo + v::kEnv, 0);
  // uncount later finds the port's in-use count 2 bytes after this address, at env + 22.
  Wr32(vo + v::kPortVol, n.env + 20);
  Wr32(vo + v::kChannel, n.ch);
  Wr32(vo + 100, n.prog);
  Wr32(vo + 104, split);
  Wr32(vo + 108, smp);
  Wr32(vo + 112, vag);
  Wr32(vo + v::kPorta, 0);
  Wr16(vo + v::kPrio, static_cast<uint16_t>(prio));
  Wr8(vo + 67, static_cast<uint8_t>(n.note));
  Wr32(vo + v::kId, n.id);
  Wr16(vo + 44, static_cast<uint16_t>(n.se ? n.pitch : 0));
  Wr32(vo + 116, Rd32(n.slot + 24));
  Wr8(vo + 72, static_cast<uint8_t>(n.velocity));
  Wr8(vo + 73, Rd8(smp + 14));
  Wr8(vo + 74, Rd8(sset));
  Wr16(vo + v::kBend, Rd16(n.ch + 40));
  Wr8(vo + v::kExprPreset, Rd8(n.ch + 47));
  Wr8(vo + v::kPanPreset, static_cast<uint8_t>(n.se ? n.pan : Rd8(n.ch + 48)));
  Wr8(vo + v::kKind, n.se ? 1 : 0);
  if (n.se) {
    Wr8(vo + 66, static_cast<uint8_t>(n.program));
    Wr8(vo + v::kSeBank, static_cast<uint8_t>(n.bank));
  }
  Wr8(vo + 89, Rd8(n.env + 3));
  IdleRamps(vo);
  Wr8(n.env + 22, static_cast<uint8_t>(Rd8(n.env + 22) + 1));
  const uint32_t in_use = W() + (n.se ? w::kSeInUse : w::kMidiInUse);
  Wr8(in_use, static_cast<uint8_t>(Rd8(in_use) + 1));
  ListInsertFront(ChanHead(n.ch, 0), vo, 8);
  if (Rd8(n.ch + 51) <= 127 && Rd16(n.ch + 36) != 0) Portamento(vo);
  VoiceSetup(vo);
  ListInsertFront(Base() + kOffWaitLists + 8 * (Rd8(vo + v::kCoreNo) & 1), vo);
  StatusWrite(vo, 0, static_cast<uint8_t>(0x90 | (n.port & 0x0F)));
  ++n.started;
  return true;
}

// Walks the channel's program; false when the voice limit stopped the note.
bool note_on(NoteCtx& n) {
  WalkBank(n.slot, n.prog, n.note, n.velocity, start_voice, &n);
  if (n.stopped) return false;
  if (n.started) {
    // The bend, expression and pan presets serve one note: its voices have copied them, so they
    // are reset. If no voice started they stay for the next note.
    Wr16(n.ch + 40, 0xFFFF);
    Wr8(n.ch + 47, 255);
    Wr8(n.ch + 48, 255);
  }
  return true;
}
}  // namespace

// Returns 0 when there is no program or the voice limit stopped the note, otherwise one more than
// the number of voices started, so 1 means none.
int NoteOn(uint32_t env, uint32_t ch, int port, int note, int velocity, uint32_t id) {
  const uint32_t prog = Rd32(ch + 24);
  if (!prog || Rd8(prog + 4) == 0) return 0;
  NoteCtx n{env, ch, Rd32(ch + 32), prog, port, note, velocity, id, 0, false, false, 0, 0, 0, 0};
  if (!note_on(n)) return 0;
  return n.started + 1;
}

int NoteOnSe(uint32_t env, int port, int bank, int program, int note, int velocity, int pan, int pitch, uint32_t id) {
  // Only the low four bits pick the slot, so bank 18 uses slot 2.
  const uint32_t slot = env + kEnvBanks + static_cast<uint32_t>(bank & 15) * kBankSlotSize;
  const uint32_t prog = ChunkEntry(Rd32(slot + 4), static_cast<uint32_t>(program));
  if (!prog || Rd8(prog + 4) == 0) return -1;
  // Program-mode effects play on channel 0, whose program and slot are overwritten here.
  const uint32_t ch = env + kEnvChannels;
  Wr32(ch + 24, prog);
  Wr32(ch + 32, slot);
  NoteCtx n{env, ch, slot, prog, port, note, velocity, id, 0, false, true, bank, program, pan, pitch};
  return note_on(n) ? 0 : -1;
}

void NoteOff(uint32_t ch, int note, uint32_t id) {
  // A value above 128, such as the 255 from ResetControllers, is left alone, so start_voice goes
  // on skipping Portamento.
  if (Rd8(ch + 51) <= 128) Wr8(ch + 51, static_cast<uint8_t>(note));
  uint32_t list[kWalkMax];
  // A snapshot of the keyed list, since the loop moves voices to other lists. Id 255 matches any
  // id.
  const int n = Collect(ChanHead(ch, 0), 8, -1, true, list);
  for (int i = 0; i < n; ++i) {
    const uint32_t vo = list[i];
    if (Rd8(vo + 67) != note || (id != 255 && Rd32(vo + v::kId) != id)) continue;
    ListUnlink(vo, 8);
    const uint16_t flags = Rd16(vo + v::kFlags);
    Wr16(vo + v::kFlags, static_cast<uint16_t>(flags & ~0x0300));
    if (Rd8(ch + 50)) {
      // With the pedal down the voice moves to the held list. 0x0008 is kept, so a voice not yet
      // keyed on is still recognised when the pedal comes up.
      Wr16(vo + v::kFlags, static_cast<uint16_t>((flags & ~0x0300) | 0x0100));
      ListInsertFront(ChanHead(ch, 1), vo, 8);
    } else if (flags & 0x0008) {
      ReleaseVoice(vo);
    } else {
      LfoRelease(vo + 120);
      LfoRelease(vo + 160);
      const uint32_t a = W() + w::kKeyOff + 4 * (Rd8(vo + v::kCoreNo) & 1);
      Wr32(a, Rd32(a) | 1u << (Rd8(vo + v::kIndex) % kVoicesPerCore));
      ListInsertFront(ChanHead(ch, 2), vo, 8);
      StatusWrite(vo, 0x8F, 0x30);
    }
  }
}

}  // namespace hsyn
