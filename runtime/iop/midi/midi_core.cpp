// The sequencer module: its block and switches, the SQ file as it is bound and selected, playback
// switching, locating, tempo and volume settings, and the tick that advances every playing port.
#include <cstdlib>
#include <cstring>

#include "runtime/iop/midi/midi_int.h"
#include "runtime/log/log.h"

namespace midi {

// Raised by Take and Skip when a read position leaves IOP memory. They never lower it: PlayEnv
// does so before each event and tests it after every group of reads.
bool g_overrun = false;

namespace {

uint32_t g_base = 0;
ChMsgResolver g_resolver = nullptr;
void* g_resolver_user = nullptr;

// Limits the log to one line per callback kind until ModuleStart clears the marks.
struct Once {
  const char* kind;
  bool seen;
};
Once g_once[] = {{"meta", false}, {"sysex", false}, {"loop", false}, {"nrpn", false}};
bool g_no_resolver_seen = false, g_song_loop_seen = false;

// Entries are picked by position through the kDiv constants, so the order here is tied to theirs.
iopdiv::Site g_div[kDivSites] = {
    {"midi tick length resolution", 0x12101, false}, {"midi tick length relative tempo", 0x12102, false},
    {"midi tempo trace", 0x12301, false},            {"midi tempo by bpm", 0x12103, false},
    {"midi song fade length", 0x12401, false},       {"midi song fade volume", 0x12402, false},
    {"midi song tempo", 0x12403, false},
};

// Parses one module argument: "debug" or "verbose", one character skipped, then a number.
void Switch(const char* arg) {
  if (!arg) return;
  while (*arg == '\t' || *arg == '\n' || *arg == '\v' || *arg == '\f' || *arg == '\r' || *arg == ' ') ++arg;
  const struct {
    const char* name;
    uint32_t offset;
  } names[] = {{"debug", kOffDebug}, {"verbose", kOffVerbose}};
  for (const auto& n : names) {
    const size_t len = std::strlen(n.name);
    if (std::strncmp(arg, n.name, len) != 0) continue;
    const char* at = arg + len;
    // The separator may be any character: "debug=1" and "debug 1" both store 1. A bare "debug"
    // stores 0, since strtol finds no digits.
    if (*at) ++at;
    Wr32(g_base + n.offset, static_cast<uint32_t>(std::strtol(at, nullptr, 10)));
    return;
  }
}

// A port takes two neighbouring 8-byte entries of group 0. The second word of the first holds the
// SQ file address, that of the other the port environment (see PortOf). For port 3 these are at
// offsets 52 and 60.
uint32_t SqOf(uint32_t t, uint32_t j) { return Rd32(GroupArray(t, 0) + 16 * j + 4) & kMask; }

}  // namespace

bool Debug() { return Rd32(g_base + kOffDebug) != 0; }
bool Verbose() { return Rd32(g_base + kOffVerbose) != 0; }
uint32_t TickPeriod() { return Rd32(g_base + kOffTickPeriod); }

// Reads the byte at the position stored at address `at` and advances that position. Past the end
// of memory it returns 0 and leaves the position alone.
uint8_t Take(uint32_t at) {
  const uint32_t pos = Rd32(at);
  if (pos >= iopk::kRamSize) {
    g_overrun = true;
    return 0;
  }
  Wr32(at, pos + 1);
  return iopk::Ram()[pos];
}

// Seven bits per byte, high group first, bit 7 meaning that more follow: 0x81 0x48 gives 1 * 128 +
// 72 = 200. The overrun test ends the loop when the data runs out of memory.
uint32_t TakeVlq(uint32_t at) {
  uint32_t v = 0;
  for (;;) {
    const uint8_t b = Take(at);
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80) || g_overrun) return v;
  }
}

void Skip(uint32_t at, uint32_t n) {
  const uint32_t pos = Rd32(at);
  // Compared by subtraction because pos + n could wrap around 32 bits and look valid. On failure
  // the position is parked at the end of memory, so a later Take fails too.
  if (pos >= iopk::kRamSize || n > iopk::kRamSize - pos) {
    g_overrun = true;
    Wr32(at, iopk::kRamSize);
    return;
  }
  Wr32(at, pos + n);
}

uint32_t GroupRecord(uint32_t t, uint32_t g) { return Rd32(t + 4) + 8 * g; }
uint32_t GroupCount(uint32_t t, uint32_t g) { return Rd32(GroupRecord(t, g)); }
uint32_t GroupArray(uint32_t t, uint32_t g) { return Rd32(GroupRecord(t, g) + 4); }

void ReportCallback(const char* kind, uint32_t value) {
  for (Once& o : g_once)
    if (std::strcmp(o.kind, kind) == 0) {
      if (o.seen) return;
      o.seen = true;
      plat_log("midi: %s callback %06x is IOP code: not supported, treated as unset", kind, value);
      return;
    }
}

iopdiv::Site& DivSite(int which) { return g_div[which]; }

// The base has to be set before the arguments are parsed, because Switch writes its values through
// it. argv[0] is skipped, and an installed resolver stays in place.
int ModuleStart(const iopk::ModuleArgs* args) {
  g_base = args ? args->base : 0;
  for (Once& o : g_once) o.seen = false;
  for (iopdiv::Site& s : g_div) s.seen = false;
  g_no_resolver_seen = g_song_loop_seen = false;
  if (args)
    for (int i = 1; i < args->argc && i < 16; ++i) Switch(args->argv[i]);
  return 0;
}

void SetChMsgResolver(ChMsgResolver resolver, void* user) {
  g_resolver = resolver;
  g_resolver_user = user;
}
// Without a resolver the message passes through unchanged, with a single log line until the next
// ModuleStart.
uint32_t Resolve(uint32_t token, uint32_t message, uint32_t data) {
  if (g_resolver) return g_resolver(g_resolver_user, token, message, data);
  if (!g_no_resolver_seen) {
    g_no_resolver_seen = true;
    plat_log("midi: channel-message callback %06x without a resolver (passed)", token);
  }
  return message;
}

void ReportSongLoop(uint32_t value) {
  if (g_song_loop_seen) return;
  g_song_loop_seen = true;
  plat_log("midi: song loop callback %06x is IOP code: not supported, treated as unset", value);
}

uint32_t Base() { return g_base; }
int Reserved() { return 0; }

// Returns 1 and fills e and pos, or returns 0 and leaves both untouched. Both entries of the pair
// must exist: with 6 entries port 2 is the last. The 64-bit product keeps a huge j from wrapping
// into range.
int PortOf(uint32_t t, uint32_t j, uint32_t* e, uint32_t* pos) {
  if (t == 0 || uint64_t{2} * j + 1 >= GroupCount(t, 0)) return 0;
  const uint32_t env = Rd32(GroupArray(t, 0) + 16 * j + 12) & kMask;
  if (env == 0) return 0;
  *e = env;
  *pos = env + kPos;
  return 1;
}

// The tag's first character sits in the top byte of the word, so "SCEI" is 0x53434549 and the
// names are compared from their far end.
int TagEq(uint32_t word1, uint32_t word2, const char* name1, const char* name2) {
  if (Verbose()) {
    auto c = [](uint32_t w, int i) { return static_cast<char>(w >> (8 * i)); };
    plat_log("[%c%c%c%c] [%c%c%c%c]", c(word1, 3), c(word1, 2), c(word1, 1), c(word1, 0), c(word2, 3), c(word2, 2),
             c(word2, 1), c(word2, 0));
  }
  for (int i = 0; i < 4; ++i)
    if (static_cast<char>(word1 >> (8 * i)) != name1[3 - i] || static_cast<char>(word2 >> (8 * i)) != name2[3 - i])
      return 0;
  return 1;
}

uint32_t Vlq(uint32_t pos) { return TakeVlq(pos + p::kRead); }

// Moves kNext, the absolute tick at which the next event is due, by the delta in the data. When
// the last event was flagged as having no delta, the flag is used up and nothing is read, so the
// next event falls on the same tick.
uint32_t NextDelta(uint32_t pos) {
  if (Rd8(pos + p::kOmitted)) {
    Wr8(pos + p::kOmitted, 0);
    return 0;
  }
  const uint32_t d = Vlq(pos);
  Wr32(pos + p::kNext, Rd32(pos + p::kNext) + d);
  return d;
}

// Tick length in 1/128 microsecond, the unit of TickPeriod. Tempo 500000 at resolution 480 gives
// 64000000 / 480 = 133333; a relative tempo of 256 keeps that, 512 halves it to 66666 and so
// doubles the speed. Call it after any change to tempo, resolution or relative tempo.
void Recalc(uint32_t pos) {
  const uint32_t q = iopdiv::DivU(Rd32(pos + p::kTempo) * 128u, Rd32(pos + p::kRes), g_div[kDivRes]);
  Wr32(pos + p::kLen, iopdiv::DivU(q * 256u, Rd32(pos + p::kRel), g_div[kDivRel]));
}

// Returns the port to the start of its block, keeping tempo, relative tempo and the loop table.
// The read position and the omitted flag must be reset before NextDelta, which reads the first
// event's delta from the data.
int RewindEnv(uint32_t e) {
  const uint32_t pos = e + kPos;
  Wr32(e + kTick, 0);
  for (uint32_t f : {p::kNext, p::kAcc, p::kLen}) Wr32(pos + f, 0);
  Wr8(pos + p::kRunning, 0);
  Wr8(pos + p::kOmitted, 0);
  for (uint32_t f : {p::kNrpnH, p::kDataH, p::kNrpnL, p::kDataL}) Wr8(pos + f, 255);
  Wr32(pos + p::kRead, Rd32(pos + p::kData));
  for (uint32_t c = 0; c < 16; ++c) {
    Wr8(pos + p::kVolume + c, 127);
    // 0xFF sets bit 7 in every state byte, which ResendState takes as "not seen" and does not
    // send.
    for (uint32_t k = 0; k < kChannelStateSize; ++k) Wr8(ChState(pos, c) + k, 0xFF);
  }
  Recalc(pos);
  NextDelta(pos);
  return 1;
}

// The tick period is stored even if the port table is then refused. Load's result is ignored on
// purpose of the loop: a port without a usable file just stays unloaded and the others go on.
int Init(uint32_t t, uint32_t tick_us) {
  Wr32(g_base + kOffTickPeriod, tick_us * 128u);
  if (t == 0 || Rd32(t) < 2 || Rd32(t + 4) == 0 || GroupArray(t, 0) == 0 || (GroupCount(t, 0) & 1)) return -1;
  for (uint32_t j = 0; uint64_t{2} * j + 1 < GroupCount(t, 0); ++j) {
    uint32_t e = 0, pos = 0;
    if (!PortOf(t, j, &e, &pos)) continue;
    // Mask 1 routes each channel to output 0 alone.
    for (uint32_t c = 0; c < 16; ++c) Wr16(e + kOutMask + 2 * c, 1);
    Wr16(e + kSysexMask, 1);
    for (uint32_t f : {kFilter, kMetaCb, kSysexCb, kLoopCb, kNrpnCb}) Wr32(e + f, 0);
    Load(t, j);
  }
  const uint32_t n = GroupCount(t, 1), arr = GroupArray(t, 1);
  if (n == 0 || arr == 0) return -1;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t buf = Rd32(arr + 8 * i + 4);
    // Empties the stream buffer: its second word counts the bytes in use.
    if (buf) Wr32(buf + 4, 0);
  }
  return 0;
}

// Binds the port's SQ file. Everything is reset first and kLoaded is set last, so a failure at any
// tag or offset leaves the port unloaded.
int Load(uint32_t t, uint32_t j) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos)) return -1;
  Wr32(e + kSongNo, 0xFFFFFFFFu);
  Wr32(e + kBlockNo, 0xFFFFFFFFu);
  Wr32(e + kTick, 0);
  Wr32(e + kFlags, 0);
  for (uint32_t f : {p::kSequ, p::kMidi, p::kSong}) Wr32(pos + f, 0);
  Wr16(pos + p::kUsed, 0);
  for (uint32_t c = 0; c < 16; ++c) Wr8(pos + p::kFactor + c, 128);
  Wr8(pos + p::kMaster, 128);
  const uint32_t file = SqOf(t, j);
  if (file == 0 || !TagEq(Rd32(file), Rd32(file + 4), "SCEI", "Vers")) return -1;
  const uint32_t sequ = (file + Rd32(file + 8)) & kMask;
  if (!TagEq(Rd32(sequ), Rd32(sequ + 4), "SCEI", "Sequ")) return -1;
  // The song chunk is optional: without one kSong stays 0 and loading goes on, whereas a missing
  // Midi chunk fails the load.
  uint32_t song = 0;
  const uint32_t song_off = Rd32(sequ + 16);
  if (song_off != 0xFFFFFFFFu) {
    const uint32_t c = (file + song_off) & kMask;
    if (TagEq(Rd32(c), Rd32(c + 4), "SCEI", "Song")) song = c;
  }
  const uint32_t midi_off = Rd32(sequ + 20);
  if (midi_off == 0xFFFFFFFFu) return -1;
  const uint32_t midi = (file + midi_off) & kMask;
  if (!TagEq(Rd32(midi), Rd32(midi + 4), "SCEI", "Midi")) return -1;
  Wr32(pos + p::kSequ, sequ);
  Wr32(pos + p::kMidi, midi);
  Wr32(pos + p::kSong, song);
  Wr32(e + kFlags, kLoaded);
  return 0;
}

int Unload(uint32_t t, uint32_t j) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos)) return -1;
  // Stopping has to come before the wipe, because the note-offs are sent to the channels marked in
  // kUsed.
  if (Rd32(e + kFlags) & kPlaying) MidiPlaySwitch(t, j, 0);
  Wr32(e + kSongNo, 0xFFFFFFFFu);
  Wr32(e + kBlockNo, 0xFFFFFFFFu);
  Wr32(e + kFlags, 0);
  Wr32(e + kTick, 0);
  for (uint32_t f : {p::kSequ, p::kMidi, p::kSong, p::kTable, p::kData, p::kNext, p::kAcc, p::kLen}) Wr32(pos + f, 0);
  Wr8(pos + p::kRunning, 0);
  Wr8(pos + p::kOmitted, 0);
  for (uint32_t f : {p::kNrpnH, p::kDataH, p::kNrpnL, p::kDataL}) Wr8(pos + f, 255);
  Wr8(pos + p::kMaster, 128);
  Wr16(pos + p::kUsed, 0);
  // Volumes and factors go to 0 here; Load sets the factors back to 128 and RewindEnv the volumes
  // to 127.
  for (uint32_t c = 0; c < 16; ++c) {
    Wr8(pos + p::kVolume + c, 0);
    Wr8(pos + p::kFactor + c, 0);
    for (uint32_t k = 0; k < kChannelStateSize; ++k) Wr8(ChState(pos, c) + k, 0xFF);
  }
  return 0;
}

int SelectMidi(uint32_t t, uint32_t j, uint32_t n) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos)) return -1;
  if (Rd32(e + kFlags) & kPlaying) MidiPlaySwitch(t, j, 0);
  Wr32(e + kFlags, Rd32(e + kFlags) & ~(kPlaying | kEnded));
  Wr32(e + kBlockNo, 0xFFFFFFFFu);
  const uint32_t midi = Rd32(pos + p::kMidi);
  // The word at midi + 12 is the highest valid block number, not a count, so n may equal it.
  if (midi == 0 || !(Rd32(e + kFlags) & kLoaded) || n > Rd32(midi + 12)) return -1;
  const uint32_t off = Rd32(midi + 16 + 4 * n);
  if (off == 0xFFFFFFFFu) return -1;
  const uint32_t block = (midi + off) & kMask;
  // The table address is taken before the block is judged: an unusable block leaves it set.
  Wr32(pos + p::kTable, block + 6);
  const uint32_t data_off = Rd32(block);
  if (data_off == 0xFFFFFFFFu) return -1;
  // The table is kept only for compression 1, a non-empty table and room for at least one entry:
  // 10 header bytes plus 2 make 12. It is addressed from block + 6, so PlayEnv finds the size at
  // table + 2 and the entries from table + 4.
  if (Rd16(block + 6) != 1 || data_off < 12 || Rd16(block + 8) == 0) Wr32(pos + p::kTable, 0);
  for (uint32_t k = 0; k < kLoops; ++k) {
    Wr8(pos + p::kLoops + kLoopSize * k, 255);
    Wr8(pos + p::kLoops + kLoopSize * k + 1, 255);
  }
  Wr32(pos + p::kData, (block + data_off) & kMask);
  // The start values are 500000 microseconds per quarter note, or 120 bpm, and an unscaled
  // relative tempo. They and the resolution must be in place before RewindEnv, which computes the
  // tick length from them.
  Wr32(pos + p::kTempo, 500000);
  Wr32(pos + p::kRel, 256);
  Wr32(pos + p::kRes, Rd16(block + 4));
  RewindEnv(e);
  // Written last: until then the port counts as having no block selected.
  Wr32(e + kBlockNo, n);
  return 0;
}

void StopPort(uint32_t e, uint32_t outputs) {
  Wr32(e + kFlags, Rd32(e + kFlags) & ~kPlaying);
  AllNotesOff(e, outputs);
}

int MidiPlaySwitch(uint32_t t, uint32_t j, uint32_t on) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos)) return -1;
  const uint32_t outputs = GroupRecord(t, 1);
  const uint32_t flags = Rd32(e + kFlags);
  if (on == 1) {
    // A sequence that has reached its end cannot be started again until SelectMidi clears kEnded.
    if ((flags & (kLoaded | kEnded)) != kLoaded || static_cast<int32_t>(Rd32(e + kBlockNo)) < 0) return -1;
    ResendState(e, outputs);
    Wr32(e + kFlags, Rd32(e + kFlags) | kPlaying);
  } else if (on == 0 && (flags & kPlaying)) {
    StopPort(e, outputs);
  }
  return 0;
}

// Moves to a tick by decoding the events before it with outputs 0, which updates tempo and channel
// state without sending anything. An earlier tick means rewinding and decoding from the start.
int MidiSetLocation(uint32_t t, uint32_t j, uint32_t tick) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos)) return -1;
  if (tick < Rd32(e + kTick)) RewindEnv(e);
  while (Rd32(e + kTick) < tick) {
    if (Rd32(e + kFlags) & kEnded) return -1;
    const uint32_t next = Rd32(pos + p::kNext);
    // An event due exactly at the target is left for playback. With events at 96 and 120 and a
    // target of 100, the tick goes to 96, that event is decoded, then the tick is set to 100.
    if (next >= tick) {
      Wr32(e + kTick, tick);
      break;
    }
    Wr32(e + kTick, next);
    if (PlayEnv(e, pos, 0) == 0) break;
  }
  return Rd32(e + kTick) == tick ? 0 : -1;
}

namespace {
// The port's position record when a block is selected, else 0.
uint32_t Selected(uint32_t t, uint32_t j) {
  uint32_t e = 0, pos = 0;
  // The signed test catches 0xFFFFFFFF, the mark for no block.
  if (!PortOf(t, j, &e, &pos) || static_cast<int32_t>(Rd32(e + kBlockNo)) < 0) return 0;
  return pos;
}
int SetTempo(uint32_t t, uint32_t j, uint32_t tempo) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos)) return -1;
  Wr32(pos + p::kTempo, tempo);
  Recalc(pos);
  return 0;
}
}  // namespace

// Beats per minute without the relative tempo, held to 20..255: 500000 gives 120, 200000 would
// give 300 and returns 255. No block or a tempo of 0 gives 0.
uint32_t MidiGetAbsoluteTempo(uint32_t t, uint32_t j) {
  const uint32_t pos = Selected(t, j);
  const uint32_t tempo = pos ? Rd32(pos + p::kTempo) : 0;
  if (tempo == 0) return 0;
  if (tempo > 3000000) return 20;
  const uint32_t bpm = 60000000u / tempo;
  return bpm > 255 ? 255 : bpm;
}

int MidiSetRelativeTempo(uint32_t t, uint32_t j, uint32_t factor) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos)) return -1;
  // Only 16 bits are kept; 256 is normal speed.
  Wr32(pos + p::kRel, factor & 0xFFFF);
  Recalc(pos);
  return 0;
}

uint32_t GetRelativeTempo(uint32_t t, uint32_t j) {
  const uint32_t pos = Selected(t, j);
  return pos ? Rd32(pos + p::kRel) & 0xFFFF : 0;
}

int SetTempoBpm(uint32_t t, uint32_t j, uint32_t bpm) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos)) return -1;
  // Only the low byte of bpm counts: 120 gives 500000, while 300 is taken as 44.
  return SetTempo(t, j, iopdiv::DivU(60000000u, bpm & 0xFF, g_div[kDivBpm]));
}
int SetTempoRaw(uint32_t t, uint32_t j, uint32_t us) { return SetTempo(t, j, us); }
uint32_t GetTempoRaw(uint32_t t, uint32_t j) {
  const uint32_t pos = Selected(t, j);
  return pos ? Rd32(pos + p::kTempo) : 0;
}

int SetChannelVolume(uint32_t t, uint32_t j, uint32_t channel, uint32_t volume) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos) || (channel > 15 && channel != 255)) return -1;
  // Anything with bit 7 set becomes 127, as the stored state uses that bit for "not seen".
  const uint8_t v = (volume & 0x80) ? 127 : static_cast<uint8_t>(volume);
  for (uint32_t c = channel == 255 ? 0 : channel; c < 16; ++c) {
    Wr8(pos + p::kVolume + c, v);
    // The unscaled volume also goes into the channel state, from which ResendState restores it.
    Wr8(ChState(pos, c) + 5, v);
    SendVolume(e, pos, GroupRecord(t, 1), c);
    if (channel != 255) break;
  }
  return 0;
}

int SetChannelVolumeFactor(uint32_t t, uint32_t j, uint32_t channel, uint32_t factor) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos) || (channel > 15 && channel != 255)) return -1;
  const uint32_t outputs = GroupRecord(t, 1);
  // Channel 255 changes the one master factor rather than the 16 channel factors, so every
  // channel's volume has to be sent again.
  if (channel == 255) {
    Wr8(pos + p::kMaster, static_cast<uint8_t>(factor));
    for (uint32_t c = 0; c < 16; ++c) SendVolume(e, pos, outputs, c);
  } else {
    Wr8(pos + p::kFactor + channel, static_cast<uint8_t>(factor));
    SendVolume(e, pos, outputs, channel);
  }
  return 0;
}

int SendAll(uint32_t t, uint32_t j, uint32_t message, uint32_t length) {
  uint32_t e = 0, pos = 0;
  if (!PortOf(t, j, &e, &pos)) return -1;
  // The low four bits of the message are replaced by each channel number in turn.
  for (uint32_t c = 0; c < 16; ++c) Send(e, pos, GroupRecord(t, 1), (message & ~0x0Fu) | c, length);
  return 0;
}

// Adds one front-end period to the accumulator and spends it in MIDI ticks. A 4000 microsecond
// period is 512000 units; at a tick length of 133333 it advances 3 ticks and carries 112001 over.
// Events are played before the length is read, so a tempo change applies to the very tick it
// stands on.
void Step(uint32_t e, uint32_t outputs) {
  const uint32_t pos = e + kPos;
  uint32_t acc = Rd32(pos + p::kAcc) + TickPeriod();
  for (;;) {
    if (PlayEnv(e, pos, outputs) == 0) {
      StopPort(e, outputs);
      Wr32(pos + p::kAcc, 0);
      return;
    }
    // A zero tick length (a tempo of 0) would never use up the accumulator: count it as 1.
    uint32_t len = Rd32(pos + p::kLen);
    if (len == 0) len = 1;
    if (acc < len) {
      Wr32(pos + p::kAcc, acc);
      return;
    }
    Wr32(e + kTick, Rd32(e + kTick) + 1);
    acc -= len;
  }
}

// The flags are read again before the song part, so SongStep runs with whatever Step has just
// changed in them.
int ATick(uint32_t t) {
  if (t == 0 || GroupCount(t, 0) < 2) return 0;
  for (uint32_t j = 0; uint64_t{2} * j + 1 < GroupCount(t, 0); ++j) {
    uint32_t e = 0, pos = 0;
    if (!PortOf(t, j, &e, &pos)) continue;
    if (Rd32(e + kFlags) & kPlaying) Step(e, GroupRecord(t, 1));
    if (Rd32(e + kFlags) & kSongPlaying) SongStep(t, j, e);
  }
  return 0;
}

}  // namespace midi
