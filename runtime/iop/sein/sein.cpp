/*
 * Builds short sound-effect messages and appends them to output buffers in IOP memory, found
 * through the stream table at address s. The builders lay out their bytes and pass them to emit,
 * while PutSeMsg takes its bytes from IOP memory. Both ways end in Append, which finds the buffer
 * of output o, checks the room, writes a 6-byte header and the body, and then moves the used
 * count. What lasts between calls lies in those buffers.
 */
#include "runtime/iop/sein/sein.h"

#include <cstring>
#include <initializer_list>

namespace sein {

namespace {

uint32_t g_base = 0;

// Comparing against the remaining room avoids a + n, which could wrap in 32 bits. Where this
// fails, Rd32 gives 0 and the writes do nothing.
bool InRam(uint32_t a, uint32_t n) { return a < iopk::kRamSize && iopk::kRamSize - a >= n; }
uint32_t Rd32(uint32_t a) {
  uint32_t v = 0;
  if (InRam(a, 4)) std::memcpy(&v, iopk::Ram() + a, 4);
  return v;
}
void Wr32(uint32_t a, uint32_t v) {
  if (InRam(a, 4)) std::memcpy(iopk::Ram() + a, &v, 4);
}
void Wr8(uint32_t a, uint8_t v) {
  if (InRam(a, 1)) iopk::Ram()[a] = v;
}

// Group 1 of a stream table: entry count and entry array.
uint32_t OutCount(uint32_t s) { return Rd32(Rd32(s + 4) + 8); }
// Entries are 8 bytes long, with the buffer address in the second word.
uint32_t OutArray(uint32_t s) { return Rd32(Rd32(s + 4) + 12); }

// A small body under construction; the longest is the mask form at 10 bytes.
struct Body {
  uint8_t b[16];
  uint32_t n = 0;
  // There is no bounds check, so a message form has to stay within 16 bytes.
  void put(uint32_t v) { b[n++] = static_cast<uint8_t>(v); }
  // Seven bits per byte, high group first, with bit 7 set on all but the last: 200 becomes 0x81
  // 0x48, and 0 is a single zero byte. The limit of five groups covers 32 bits and keeps the shift
  // below 32.
  void vlq(uint32_t x) {
    int groups = 1;
    while (groups < 5 && (x >> (7 * groups)) != 0) ++groups;
    for (int g = groups - 1; g >= 0; --g) put(((x >> (7 * g)) & 0x7F) | (g ? 0x80 : 0));
  }
};

// Writes the message header and n body bytes from byte(i); refused without room for used + n + 14
// (the buffer's 8-byte header and the message's 6).
template <typename Byte>
int Append(uint32_t s, uint32_t o, uint32_t id, uint32_t n, Byte byte) {
  if (s == 0 || o >= OutCount(s)) return -1;
  const uint32_t buf = Rd32(OutArray(s) + 8 * o + 4);
  const uint32_t cap = Rd32(buf), used = Rd32(buf + 4);
  // The sum is 64-bit so that large counts cannot wrap past the test. With capacity 64, 30 used
  // and a 7-byte body, 51 fits and the used count becomes 43.
  if (buf == 0 || static_cast<uint64_t>(cap) < static_cast<uint64_t>(used) + n + 14) return -1;
  const uint32_t at = buf + 8 + used;
  const uint8_t head[6] = {0xFE, 1, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                           static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 24)};
  for (uint32_t i = 0; i < 6; ++i) Wr8(at + i, head[i]);
  for (uint32_t i = 0; i < n; ++i) Wr8(at + 6 + i, byte(i));
  // Stored last, so the count covers only messages written whole.
  Wr32(buf + 4, used + n + 6);
  return 0;
}

int Note(uint32_t s, uint32_t o, uint32_t id, uint32_t head, uint32_t b, uint32_t p, uint32_t k, uint32_t vel,
         uint32_t pan, uint32_t pitch_lo, uint32_t pitch_hi) {
  // A larger b would carry into the high digit and change the status byte's kind.
  if (b > 15) return -1;
  Body m;
  if (head) m.put(head + b);
  for (uint32_t v : {0xA0 + b, p, k, vel, pan, pitch_lo, pitch_hi}) m.put(v);
  return emit(s, o, id, m.b, m.n);
}

// 0xB0 + b, p, k, command: the head of every timed and LFO change.
bool Timed(Body& m, uint32_t b, uint32_t p, uint32_t k, uint32_t command) {
  if (b > 15) return false;
  for (uint32_t v : {0xB0 + b, p, k, command}) m.put(v);
  return true;
}

}  // namespace

int ModuleStart(const iopk::ModuleArgs* args) {
  g_base = args ? args->base : 0;
  return 0;
}
uint32_t Base() { return g_base; }
int ATick() { return 0; }
int Load() { return 0; }

// Accepts a table only if every output has a buffer with room for at least its 8-byte header.
// Addresses outside RAM read as 0 and fail the same tests.
int Init(uint32_t s) {
  if (s == 0 || Rd32(s) < 2 || Rd32(s + 4) == 0) return -1;
  const uint32_t n = OutCount(s), arr = OutArray(s);
  if (n == 0 || arr == 0) return -1;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t buf = Rd32(arr + 8 * i + 4);
    if (buf == 0 || Rd32(buf) <= 7) return -1;
  }
  return 0;
}

int emit(uint32_t s, uint32_t o, uint32_t id, const uint8_t* body, uint32_t n) {
  return Append(s, o, id, n, [body](uint32_t i) { return body[i]; });
}

int NoteOn(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t vel, uint32_t pan) {
  return Note(s, o, id, 0, b, p, k, vel, pan, 0, 0);
}
int PitchOn(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t vel, uint32_t pan,
            uint32_t pitch) {
  // The pitch goes out as two 7-bit halves, low first: 300 gives 0x2C and 0x02. Bits above the
  // 14th are dropped.
  return Note(s, o, id, 0, b, p, k, vel, pan, pitch & 0x7F, (pitch >> 7) & 0x7F);
}
int NoteOn90(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t vel, uint32_t pan) {
  return Note(s, o, id, 0x90, b, p, k, vel, pan, 0, 0);
}
int PitchOn90(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t vel, uint32_t pan,
              uint32_t pitch) {
  return Note(s, o, id, 0x90, b, p, k, vel, pan, pitch & 0x7F, (pitch >> 7) & 0x7F);
}

int PutMsg(uint32_t s, uint32_t o, uint32_t id, uint32_t w1, uint32_t w2) {
  if ((w1 & 0xF0) != 0xA0) return -1;
  Body m;
  // Low byte first: w1 = 0x403C01A2 gives A2 01 3C 40. The top byte of w2 is not sent.
  for (int i = 0; i < 4; ++i) m.put(w1 >> (8 * i));
  for (int i = 0; i < 3; ++i) m.put(w2 >> (8 * i));
  return emit(s, o, id, m.b, m.n);
}

int AllNoteOff(uint32_t s, uint32_t o, uint32_t id) {
  const uint8_t body[2] = {0xC0, 0x1F};
  return emit(s, o, id, body, 2);
}

int AllNoteOffMask(uint32_t s, uint32_t o, uint32_t id, uint32_t pattern, uint32_t mask) {
  Body m;
  m.put(0xC0);
  m.put(0x1E);
  for (int i = 0; i < 4; ++i) m.put(pattern >> (8 * i));
  for (int i = 0; i < 4; ++i) m.put(mask >> (8 * i));
  return emit(s, o, id, m.b, m.n);
}

// A change over time: the timed head, VLQ(time), then two value bytes.
int TimeChange(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t command,
               uint32_t time, uint32_t v0, uint32_t v1) {
  Body m;
  if (!Timed(m, b, p, k, command)) return -1;
  // The time takes one to five bytes, so the whole body is 7 to 11 bytes long.
  m.vlq(time);
  m.put(v0);
  m.put(v1);
  return emit(s, o, id, m.b, m.n);
}

int TimeVolume(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t time, uint32_t level) {
  return TimeChange(s, o, id, b, p, k, 7, time, level, 0);
}

int TimePanpot(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t time, uint32_t value,
               uint32_t command) {
  if (command != 12 && command != 13) return -1;
  return TimeChange(s, o, id, b, p, k, command, time, value, 0);
}

int TimePitch(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t time, uint32_t amount,
              uint32_t command) {
  if (command != 14 && command != 15) return -1;
  // put keeps the low 8 bits, so an amount of 0x1234 is sent as 0x34 0x12.
  return TimeChange(s, o, id, b, p, k, command, time, amount, amount >> 8);
}

int PitchLFO(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t value, uint32_t command) {
  Body m;
  // Commands 16 and 17 carry a 16-bit value, low byte first; 18 carries a variable-length one.
  if (command < 16 || command > 18 || !Timed(m, b, p, k, command)) return -1;
  if (command == 18) {
    m.vlq(value);
  } else {
    m.put(value);
    m.put(value >> 8);
  }
  return emit(s, o, id, m.b, m.n);
}

int AmpLFO(uint32_t s, uint32_t o, uint32_t id, uint32_t b, uint32_t p, uint32_t k, uint32_t value, uint32_t command) {
  Body m;
  if (command < 32 || command > 34 || !Timed(m, b, p, k, command)) return -1;
  // 34 is the variable-length case, as 18 is in PitchLFO.
  if (command == 34) {
    m.vlq(value);
  } else {
    // The synthesizer reads two bytes for these depths: the high byte keeps the message whole.
    m.put(value);
    m.put(value >> 8);
  }
  return emit(s, o, id, m.b, m.n);
}

int PutSeMsg(uint32_t s, uint32_t o, uint32_t id, uint32_t address, uint32_t n) {
  // Bytes go straight to the buffer, so n is not bound by Body's 16. A source address outside RAM
  // supplies 0 and does not fail the call.
  return Append(s, o, id, n, [address](uint32_t i) { return InRam(address + i, 1) ? iopk::Ram()[address + i] : uint8_t{0}; });
}

}  // namespace sein
