// Synthesizer message streams: the per-tick drain, the sound-effect parser and the MIDI parser,
// byte tables in, voices, channel state and the input trace out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/iop/iopk.h"
#include "tests/support/hsyn_rig.h"
#include "tests/support/log_capture.h"

namespace {

using namespace hsyn;
using hsynrig::cat;
using hsynrig::Rig;
using hsynrig::se_cmd;
using hsynrig::se_note;
using Bytes = std::vector<uint8_t>;
using hdbank::one_program;

struct Traced {
  std::vector<InEvent> events;
  std::string letters() const {
    std::string s;
    for (const InEvent& e : events) s += static_cast<char>(e.kind);
    return s;
  }
};
void record(void* user, const InEvent* e) { static_cast<Traced*>(user)->events.push_back(*e); }

TEST(HsynStream, SoundEffectMessagesGarbageVelocityZeroAndCounts) {
  Rig r;
  r.se_port(4);
  r.load(4, one_program());
  const uint32_t ch = r.ch(4);
  // Garbage before the marker is skipped; kind 9 with velocity 0 starts a note.
  r.put(4, cat({{0x00, 0x13, 0x90}, se_note(0xA, 0, 0, 60, 100, 7), se_note(9, 0, 0, 62, 0, 8, 10)}));
  r.tick();
  EXPECT_EQ(ParseSeCalls(), 1);
  EXPECT_EQ(Rd32(r.buf[4] + 4), 0u);
  ASSERT_EQ(r.listed(ch, 0), 2);
  // Kind 0xA with velocity 0 releases the matching voice only.
  r.put(4, se_note(0xA, 0, 0, 62, 0, 7));  // another id: nothing
  r.put(4, se_note(0xA, 0, 0, 60, 0, 7));
  r.tick();
  EXPECT_EQ(r.listed(ch, 0), 1);
  EXPECT_EQ(r.listed(ch, 2), 1);
  EXPECT_EQ(ParseSeCalls(), 2);
  // A tick with empty buffers parses nothing.
  r.tick();
  EXPECT_EQ(ParseSeCalls(), 2);
}

TEST(HsynStream, SoundEffectMessagesThatDoNotFitAreDropped) {
  Rig r;
  r.se_port(4);
  r.load(4, one_program());
  const Bytes note = se_note(9, 0, 0, 60, 100, 7, 0);
  struct Case {
    const char* what;
    Bytes bytes;
    int voices;
  } cases[] = {
      {"a note one byte short", Bytes(note.begin(), note.end() - 1), 0},
      {"seven bytes after the marker", Bytes(note.begin(), note.begin() + 7), 0},
      // A short note resumes the search at its offset 7: the marker in its pitch bytes is not there.
      {"a short note, then a whole one", cat({Bytes(note.begin(), note.begin() + 11), note}), 1},
      {"a command without its operands", cat({note, se_cmd(0, 0, 60, 7, 7, {0x81})}), 1},
      {"an unknown kind, then a note", cat({{0xFE, 1, 7, 0, 0, 0, 0xD0}, note}), 1},
      {"control 16 skips six bytes", cat({{0xFE, 1, 7, 0, 0, 0, 0xC0, 16, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE}, note}),
       1},
  };
  for (const Case& c : cases) {
    AllSoundOffCh(r.ch(4));
    r.put(4, c.bytes);
    r.tick();
    EXPECT_EQ(r.listed(r.ch(4), 0), c.voices) << c.what;
  }
}

TEST(HsynStream, UnknownSoundEffectCommandIsPrintedAndSkipsTenBytes) {
  Rig r;
  r.se_port(4);
  r.load(4, one_program());
  LogCapture log;
  r.put(4, cat({se_cmd(0, 0, 60, 6, 7, {}), se_note(9, 0, 0, 61, 100, 7, 0)}));
  r.tick();
  EXPECT_EQ(log.starting("[iop] SESQ: unknown command 06").size(), 1u);
  EXPECT_EQ(r.listed(r.ch(4), 0), 1);
}

TEST(HsynStream, ControlMessagesReleaseByIdAndByMaskedPattern) {
  Rig r;
  r.se_port(4);
  r.load(4, one_program());
  const uint32_t ids[] = {0x12340001, 0x12340002, 0x12350001, 0x00000001};
  for (uint32_t id : ids) r.put(4, se_note(9, 0, 0, 60, 100, id, 0));
  r.tick();
  ASSERT_EQ(r.listed(r.ch(4), 0), 4);
  // Sub-code 30: pattern 0x1234xxxx under mask 0xFFFF0000.
  r.put(4, {0xFE, 1, 0, 0, 0, 0, 0xC0, 30, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0xFF, 0xFF});
  r.tick();
  EXPECT_EQ(r.listed(r.ch(4), 0), 2);
  EXPECT_EQ(r.listed(r.ch(4), 2), 2);
  // Sub-code 31: the message's own id.
  r.put(4, {0xFE, 1, 0x01, 0x00, 0x35, 0x12, 0xC0, 31});
  r.tick();
  EXPECT_EQ(r.listed(r.ch(4), 0), 1);
  EXPECT_EQ(Rd32(Rd32(ChanHead(r.ch(4), 0) + 8) + v::kId), 1u);
}

TEST(HsynStream, MidiMessagesByTable) {
  Rig r;
  r.load(0, one_program());
  struct Case {
    const char* what;
    Bytes bytes;
    const char* letters;
    int voices;
  } cases[] = {
      {"note off takes one data byte", {0x80, 60, 60, 0x90, 60, 100}, "FN", 1},
      {"0xF0 without 0xF7 drops the rest", {0xF0, 1, 2, 0x90, 60, 100}, "", 0},
      {"0xF0 with 0xF7", {0xF0, 1, 0xF7, 0x90, 60, 100}, "XN", 1},
      {"velocity 0 is a note off", {0x90, 60, 100, 0x90, 60, 0}, "NF", 0},
      {"an incomplete note on", {0x90, 60}, "", 0},
      {"aftertouch, channel pressure and 0xF1 are skipped", {0xA0, 1, 2, 0xD0, 3, 0xF1, 0x90, 60, 100}, "N", 1},
      {"bank 16 clears the program", {0xB0, 0, 16, 0xC0, 0, 0x90, 60, 100}, "CPN", 0},
      {"a missing program clears it", {0xC0, 5, 0x90, 60, 100}, "PN", 0},
  };
  for (const Case& c : cases) {
    Traced t;
    SetInputTrace(record, &t);
    r.put(0, {0xB0, 0, 0, 0xC0, 0});  // bank 0, program 0
    r.tick();
    t.events.clear();
    r.put(0, c.bytes);
    r.tick();
    EXPECT_EQ(t.letters(), c.letters) << c.what;
    EXPECT_EQ(r.listed(r.ch(0), 0), c.voices) << c.what;
    AllSoundOffCh(r.ch(0));
  }
}

TEST(HsynStream, MidiControllersPanPresetsAndBend) {
  Rig r;
  r.load(0, one_program());
  const uint32_t ch = r.ch(0, 3);
  const struct {
    int value, pan;
  } pans[] = {{0, -63}, {1, -63}, {2, -62}, {64, 0}, {127, 63}};
  for (auto p : pans) {
    r.put(0, {0xB3, 10, static_cast<uint8_t>(p.value)});
    r.tick();
    EXPECT_EQ(static_cast<int8_t>(Rd8(ch + 49)), p.pan) << p.value;
  }
  Traced t;
  SetInputTrace(record, &t);
  r.put(0, {0xB3, 7, 127, 0xB3, 11, 64, 0xB3, 5, 3, 0xB3, 65, 1, 0xB3, 99, 3, 0xB3, 98, 0, 0xE3, 0x05, 0x41});
  r.tick();
  EXPECT_EQ(Rd8(ch + 43), 128);
  EXPECT_EQ(Rd8(ch + 44), 64);
  EXPECT_EQ(Rd16(ch + 36), 60);
  EXPECT_EQ(Rd8(ch + 51), 128);
  EXPECT_EQ(Rd8(ch + 53), 3);
  EXPECT_EQ(Rd8(ch + 54), 0);
  EXPECT_EQ(static_cast<int16_t>(Rd16(ch + 38)), 0x05 + 0x41 * 128 - 8192);
  ASSERT_EQ(t.letters(), "CCCCCCB");
  EXPECT_EQ(t.events[6].v[0], 0x41u);  // bend: high, then low
  EXPECT_EQ(t.events[6].v[1], 0x05u);
  EXPECT_EQ(t.events[6].port, 0u);
  EXPECT_EQ(t.events[6].channel, ch);
  // Data entry with NRPN 3/0: depth of core 0's effect; the NRPN state returns to 255.
  r.put(0, {0xB3, 6, 9});
  r.tick();
  EXPECT_EQ(Rd8(ch + 53), 255);
  EXPECT_EQ(Rd8(ch + 54), 255);
  EXPECT_EQ(Rd8(ch + 55), 255);
}

TEST(HsynStream, MidiPresetsAndPerNoteChangesWithIds) {
  Rig r;
  r.load(0, one_program());
  const uint32_t ch = r.ch(0, 2);
  Traced t;
  SetInputTrace(record, &t);
  // Program change, presets for expression 90, pan 20, bend 0x2000 + 5, then note 60 with id 5 and
  // note 60 with id 6 (the EE's sound-effect form).
  r.put(0, {0xC2, 0, 0xF9, 0, 2, 90, 0, 0xF9, 1, 2, 20, 0, 0xF9, 2, 2, 5, 64, 0xFD, 16, 2, 60, 5, 127, 0,
            0xFD, 16, 2, 60, 6, 100, 0});
  r.tick();
  EXPECT_EQ(t.letters(), "POOODD");
  EXPECT_EQ(t.events[1].v[0], 0u);
  EXPECT_EQ(t.events[1].v[1], 90u);
  EXPECT_EQ(t.events[4].v[1], 60u);
  EXPECT_EQ(t.events[4].v[2], 5u);
  EXPECT_EQ(t.events[4].v[3], 127u);
  ASSERT_EQ(r.listed(ch, 0), 2);
  const uint32_t first = Rd32(ChanHead(ch, 0) + 12);  // tail: the first note
  EXPECT_EQ(Rd32(first + v::kId), 5u);
  EXPECT_EQ(Rd8(first + 84), 90);
  EXPECT_EQ(Rd8(first + v::kPanPreset), 20);
  EXPECT_EQ(static_cast<int16_t>(Rd16(first + v::kBend)), 5 + 64 * 128);
  EXPECT_EQ(Rd16(ch + 40), 0xFFFF);  // presets used up by the note
  EXPECT_EQ(Rd8(ch + 47), 255);
  // Per-note expression for id 127 (all ids) of note 60; then id 6's note off.
  r.put(0, {0xFD, 0, 2, 60, 127, 64, 0, 0xFD, 0, 2, 61, 127, 10, 0, 0xFD, 16, 2, 60, 6, 0, 0});
  r.tick();
  EXPECT_EQ(Rd8(first + 84), 64);
  EXPECT_EQ(r.listed(ch, 0), 1);
  EXPECT_EQ(r.listed(ch, 2), 1);
  EXPECT_EQ(t.events.back().v[1], 60u);
  // All notes (bit 4 of the channel byte): per-note pan of every voice of the channel.
  r.put(0, {0xFD, 1, 0x12, 0, 127, 0, 0});
  r.tick();
  EXPECT_EQ(t.events.back().v[1], 0x80u);
  EXPECT_EQ(Rd8(first + 77), 0);  // pan 0 is -63: nothing on the right
}

TEST(HsynStream, DispatchClearsEachUsedCountFirstAndGoesUpThePorts) {
  Rig r;
  r.load(0, one_program());
  r.load(1, one_program());
  static Rig* rig = &r;
  static std::vector<std::pair<uint32_t, uint32_t>> seen;  // port, its used count while parsing
  seen.clear();
  SetInputTrace([](void*, const InEvent* e) { seen.push_back({e->port, Rd32(rig->buf[e->port] + 4)}); }, nullptr);
  r.put(1, {0xC0, 0});
  r.put(0, {0xC0, 0});
  r.put(0, {0xC1, 0});
  // A negative used count is not a message count: the buffer is left alone.
  Wr32(r.buf[2] + 4, 0x80000000u);
  r.tick();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(0u, 0u));
  EXPECT_EQ(seen[1], std::make_pair(0u, 0u));
  EXPECT_EQ(seen[2], std::make_pair(1u, 0u));
  EXPECT_EQ(Rd32(r.buf[2] + 4), 0x80000000u);
}

TEST(HsynStream, ParsingStopsAtTheEndOfIopMemory) {
  Rig r;
  // A MIDI message that would run past the end of IOP memory is dropped; nothing beyond is read.
  Traced t;
  SetInputTrace(record, &t);
  const uint32_t end = iopk::kRamSize;
  Wr8(end - 2, 0xB0);
  Wr8(end - 1, 7);
  ParseMs(r.env[0], 0, end - 2, end);
  EXPECT_TRUE(t.events.empty());
  Wr8(end - 1, 0xC0);
  ParseMs(r.env[0], 0, end - 2, end + 4);
  EXPECT_TRUE(t.events.empty());
}

}  // namespace
