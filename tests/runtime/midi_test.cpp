/*
 * Drives a MIDI sequencer through its calls and through the emulated IOP memory it works on. A
 * fixture lays out a port table, port environments and output buffers in that memory, starts and
 * initialises the module and copies built SQ images in. The usual path is load, select a block,
 * switch play on, then call ATick, which moves due events into the output buffers that the tests
 * empty and compare as raw MIDI bytes. A derived fixture does the same for song records, which
 * choose the blocks to play. Port state is read back by offset, and captured log lines are
 * compared as text, so wording and order count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/iop/iophost.h"
#include "runtime/iop/iopk.h"
#include "runtime/iop/midi/midi.h"
#include "tests/support/log_capture.h"
#include "tests/support/sq_builder.h"

namespace {

using sqfile::Events;

// Addresses here are offsets into IOP memory, so a must lie at least four bytes below its end.
// Copying with memcpy lets a be unaligned.
uint32_t R32(uint32_t a) {
  uint32_t v;
  std::memcpy(&v, iopk::Ram() + a, 4);
  return v;
}
void W32(uint32_t a, uint32_t v) { std::memcpy(iopk::Ram() + a, &v, 4); }
uint8_t R8(uint32_t a) { return iopk::Ram()[a]; }

// A sequencer port table as the front end builds it (two ports, three output streams of capacity
// 1032) in the upper half of IOP memory, the module block below it, the SQ file at kSq.
class Midi : public ::testing::Test {
 protected:
  // The areas are packed by hand. The two environments share the 0xE00 bytes between kEnv and
  // kBufs, so a kEnvSize above 0x700 would run into the buffers. The three buffers end at
  // 0x105C18, well below kSq.
  static constexpr uint32_t kBase = 0x100000, kTable = 0x104000, kGroups = kTable + 20, kEntries = kTable + 64,
                            kOutputs = kTable + 128, kEnv = 0x104200, kBufs = 0x105000, kSq = 0x110000;
  // The capacity counts the 8-byte header of a buffer (capacity word, used word), which leaves
  // 1024 bytes for messages.
  static constexpr uint32_t kBufSize = 1032;
  static constexpr uint32_t t = kTable;

  // The order matters. Memory is cleared first, a resolver left installed by another test is
  // dropped, and the module is started before the table is filled in. Init comes last because it
  // checks the group counts and writes defaults into the environments that the table points to.
  void SetUp() override {
    std::memset(iopk::Ram() + kBase, 0, iopk::kRamSize - kBase);
    midi::SetChMsgResolver(nullptr, nullptr);
    Start({});
    // The table head says two groups of 8 bytes each: the first describes the port entries, the
    // second the outputs.
    const uint32_t words[] = {2, kGroups};
    std::memcpy(iopk::Ram() + kTable, words, sizeof words);
    // Four entries of 8 bytes serve two ports. The first entry of a pair holds the SQ file address
    // at offset 4 and the second the environment address, which is offset 12 from the start of the
    // pair.
    W32(kGroups, 4);
    W32(kGroups + 4, kEntries);
    W32(kGroups + 8, 3);
    W32(kGroups + 12, kOutputs);
    for (uint32_t j = 0; j < 2; ++j) W32(kEntries + 16 * j + 12, Env(j));
    for (uint32_t i = 0; i < 3; ++i) {
      W32(kOutputs + 8 * i + 4, Buf(i));
      W32(Buf(i), kBufSize);
    }
    ASSERT_EQ(midi::Init(t, 4167), 0);
  }

  // Puts the module name in argv[0], so the real arguments start at index 1. The argv pointers
  // refer to the strings in args and hold only until this call returns. Tests also call it after
  // Put to change a switch, and the loaded port stays playable.
  void Start(std::vector<std::string> args) {
    args.insert(args.begin(), "Midi_Sequencer_Module");
    iopk::ModuleArgs a{};
    a.base = kBase;
    a.argc = static_cast<int32_t>(args.size());
    for (size_t i = 0; i < args.size(); ++i) a.argv[i] = args[i].data();
    ASSERT_EQ(midi::ModuleStart(&a), 0);
  }

  static uint32_t Env(uint32_t j) { return kEnv + midi::kEnvSize * j; }
  static uint32_t Pos(uint32_t j) { return Env(j) + midi::kPos; }
  static uint32_t Buf(uint32_t i) { return kBufs + kBufSize * i; }
  static uint32_t Flags(uint32_t j = 0) { return R32(Env(j) + midi::kFlags); }
  static uint32_t Tick(uint32_t j = 0) { return R32(Env(j) + midi::kTick); }

  // Copies the file to kSq, binds it to port j and selects block `block`.
  sqfile::Image Put(const sqfile::Sq& sq, uint32_t j = 0, uint32_t at = kSq, int block = 0) {
    // Returns the built image because its chunk offsets, added to the load address, give the
    // pointers a test expects to find in the port state. A negative block loads without selecting.
    // The address has to be in the port's entry before Load, which takes it from there. The checks
    // are EXPECT rather than ASSERT because gtest allows ASSERT only in functions that return
    // void.
    sqfile::Image im = sqfile::build(sq);
    std::memcpy(iopk::Ram() + at, im.bytes.data(), im.bytes.size());
    W32(kEntries + 16 * j + 4, at);
    EXPECT_EQ(midi::Load(t, j), 0);
    if (block >= 0) {
      EXPECT_EQ(midi::SelectMidi(t, j, static_cast<uint32_t>(block)), 0);
    }
    return im;
  }
  static sqfile::Sq One(const Events& ev, std::vector<uint8_t> table = {}) {
    sqfile::Sq sq;
    sq.blocks.push_back({480, std::move(table), ev.bytes()});
    return sq;
  }

  // Bytes in output stream i, emptied.
  static std::vector<uint8_t> Take(uint32_t i = 0) {
    // Only the used count is reset. The old bytes stay in the buffer, and the next message is
    // written over them from offset 8.
    const uint32_t used = R32(Buf(i) + 4);
    std::vector<uint8_t> out(iopk::Ram() + Buf(i) + 8, iopk::Ram() + Buf(i) + 8 + used);
    W32(Buf(i) + 4, 0);
    return out;
  }
  // Runs ticks until port 0 stops (at most n); everything output 0 received.
  static std::vector<uint8_t> Run(int n = 400) {
    // Emptying the buffer after each tick keeps a long run from filling its 1024 bytes and losing
    // messages. The limit n ends the loop for a sequence that repeats for ever. Outputs 1 and 2
    // are not emptied here.
    std::vector<uint8_t> all;
    for (int k = 0; k < n && (Flags() & midi::kPlaying); ++k) {
      midi::ATick(t);
      const std::vector<uint8_t> got = Take();
      all.insert(all.end(), got.begin(), got.end());
    }
    return all;
  }
  // Matches at any byte offset, not only at message starts. A pattern should begin with a status
  // byte: data bytes in the stream are below 0x80, so such a pattern cannot match halfway through
  // a message.
  static int Count(const std::vector<uint8_t>& b, std::vector<uint8_t> what) {
    int n = 0;
    for (size_t i = 0; i + what.size() <= b.size(); ++i)
      if (std::equal(what.begin(), what.end(), b.begin() + static_cast<long>(i))) ++n;
    return n;
  }
};

// What a stopping port sends for a channel it has used, here channel 0: controller 64 (sustain) to
// 0, then controller 123 (all notes off). Channels that were not used get nothing.
const std::vector<uint8_t> kStop0 = {0xB0, 64, 0, 0xB0, 123, 0};

TEST_F(Midi, ModuleArgumentsSetTheSwitches) {
  // A switch takes effect only when its name is followed by '=' or a space and a number, and
  // leading blanks are skipped. So "debug" and "debug2" both leave 0.
  struct Case {
    const char* arg;
    uint32_t debug, verbose;
  } cases[] = {{"debug=1", 1, 0}, {"debug", 0, 0}, {"verbose 2", 0, 2}, {"debug2", 0, 0}, {" \tdebug=7", 7, 0},
               {"other=3", 0, 0}};
  for (const Case& c : cases) {
    // Clears the module block so that a switch set by one case cannot show up in the next.
    std::memset(iopk::Ram() + kBase, 0, midi::kBlockSize);
    Start({c.arg});
    EXPECT_EQ(R32(kBase + midi::kOffDebug), c.debug) << c.arg;
    EXPECT_EQ(R32(kBase + midi::kOffVerbose), c.verbose) << c.arg;
  }
  EXPECT_EQ(midi::Base(), kBase);
  EXPECT_EQ(midi::Reserved(), 0);
}

TEST_F(Midi, InitSetsMasksAndTheTickPeriodAndRefusesBadTables) {
  // The period is kept in 1/128 microsecond: 4167 * 128 = 533376. Sequence tick lengths use the
  // same unit, so the two can be compared directly.
  EXPECT_EQ(R32(kBase + midi::kOffTickPeriod), 4167u * 128);
  EXPECT_EQ(R8(Env(1) + midi::kOutMask + 30), 1);
  EXPECT_EQ(R8(Env(1) + midi::kSysexMask), 1);
  // Ports own entries in pairs, so an odd count cannot describe whole ports.
  W32(kGroups, 3);  // an odd entry count
  EXPECT_EQ(midi::Init(t, 1000), -1);
  EXPECT_EQ(R32(kBase + midi::kOffTickPeriod), 128000u);  // stored before the checks
  W32(kGroups, 4);
  W32(kGroups + 8, 0);  // no outputs
  EXPECT_EQ(midi::Init(t, 4167), -1);
  EXPECT_EQ(midi::Init(0, 4167), -1);
}

TEST_F(Midi, LoadChecksTheChunksAndFindsTheOptionalSong) {
  sqfile::Sq sq = One(Events().delta(0).eot());
  sq.songs.push_back({{0xA0, 0x7F, 0x7F}});
  // Loads without selecting, so the flags show the effect of Load alone.
  const sqfile::Image im = Put(sq, 0, kSq, -1);
  EXPECT_EQ(Flags(), midi::kLoaded);
  EXPECT_EQ(R32(Pos(0) + midi::p::kSong), kSq + im.song);
  EXPECT_EQ(R32(Pos(0) + midi::p::kMidi), kSq + im.midi);

  // A wrong tag on the Song chunk does not refuse the file. The song pointer stays 0, and it is
  // SongSelect that fails later.
  sq.song_tag = false;  // the Song offset names a chunk that is not a Song chunk
  Put(sq, 0, kSq, -1);
  EXPECT_EQ(Flags(), midi::kLoaded);
  EXPECT_EQ(R32(Pos(0) + midi::p::kSong), 0u);
  EXPECT_EQ(midi::SongSelect(t, 0, 0), -1);

  // Refused files: each damage on a fresh copy.
  const sqfile::Image good = sqfile::build(One(Events().delta(0).eot()));
  struct Damage {
    const char* what;
    uint32_t at, value;
  } damages[] = {{"Vers tag", 4, 0x73726576},           {"Sequ tag", 16, 0},
                 {"Midi offset -1", 36, 0xFFFFFFFFu}, {"Midi tag", good.midi + 4, 0x4D494449}};
  for (const Damage& d : damages) {
    std::memcpy(iopk::Ram() + kSq, good.bytes.data(), good.bytes.size());
    W32(kSq + d.at, d.value);
    EXPECT_EQ(midi::Load(t, 0), -1) << d.what;
    // The port still held the file loaded by Put, so flags of 0 on the first round also show that
    // a refused load drops what was there before.
    EXPECT_EQ(Flags(), 0u) << d.what;
    EXPECT_EQ(midi::SelectMidi(t, 0, 0), -1) << d.what;
  }
  W32(kEntries + 4, 0);
  EXPECT_EQ(midi::Load(t, 0), -1);
  EXPECT_EQ(midi::Load(t, 2), -1);  // no such port
}

TEST_F(Midi, VerboseTracesTheTagsItCompares) {
  Start({"verbose=1"});
  // Capturing starts after the module start and before Put, so the first lines are those of Load.
  // The check is for at least three lines because more may follow the Midi tag.
  LogCapture log;
  Put(One(Events().delta(0).eot()), 0, kSq, -1);
  ASSERT_GE(log.lines().size(), 3u);
  EXPECT_EQ(log.lines()[0], "[SCEI] [Vers]");
  EXPECT_EQ(log.lines()[1], "[SCEI] [Sequ]");
  EXPECT_EQ(log.lines()[2], "[SCEI] [Midi]");
}

TEST_F(Midi, SelectUsesTheCompressionTableOnlyWhenComplete) {
  sqfile::Sq sq;
  sq.blocks.push_back({480, {}, Events().delta(0).eot().bytes(), 10});                        // offset 10
  sq.blocks.push_back({96, {0xB0, 0x07, 0xB0, 0x0A}, Events().delta(0).eot().bytes()});       // offset 14
  sq.blocks.push_back({480, {0xB0, 0x07}, Events().delta(0).eot().bytes(), 10});              // too short
  sq.blocks.push_back({480, {}, Events().bytes(), -1});                                       // unusable
  sq.blocks.push_back({480, {}, Events().bytes(), -2, true});                                 // missing
  const sqfile::Image im = Put(sq, 0, kSq, -1);
  // The table sits 6 bytes into the block and counts only when the data offset leaves room for it.
  // Offset 14 does, offset 10 does not, and the table pointer is then 0.
  const uint32_t expect_table[] = {0, kSq + im.block[1] + 6, 0};
  for (uint32_t n = 0; n < 3; ++n) {
    ASSERT_EQ(midi::SelectMidi(t, 0, n), 0) << n;
    EXPECT_EQ(R32(Pos(0) + midi::p::kTable), expect_table[n]) << n;
    EXPECT_EQ(R32(Env(0) + midi::kBlockNo), n);
  }
  // Block 2 has 480 again after the 96 of block 1, so the resolution is taken anew at each
  // selection.
  EXPECT_EQ(R32(Pos(0) + midi::p::kRes), 480u);
  EXPECT_EQ(midi::SelectMidi(t, 0, 3), -1);
  // The unusable block's table address is taken before its data offset refuses it.
  EXPECT_EQ(R32(Pos(0) + midi::p::kTable), kSq + im.block[3] + 6);
  EXPECT_EQ(midi::SelectMidi(t, 0, 4), -1);
  EXPECT_EQ(midi::SelectMidi(t, 0, 5), -1);
  // A failed selection leaves no block selected, shown as block number -1, and not the last good
  // one.
  EXPECT_EQ(R32(Env(0) + midi::kBlockNo), 0xFFFFFFFFu);
}

TEST_F(Midi, TempoQueriesAndTheTickLength) {
  Put(One(Events().delta(0).eot()));
  // 60000000 / 200000 is 300 and reads as 255; 60000000 / 3000001 is just under 20 and still reads
  // as 20. The reported tempo stays within 20 to 255, while the raw value is kept as it was set.
  const uint32_t cases[][2] = {{500000, 120}, {200000, 255}, {3000000, 20}, {3000001, 20}};
  for (const auto& c : cases) {
    ASSERT_EQ(midi::SetTempoRaw(t, 0, c[0]), 0);
    EXPECT_EQ(midi::MidiGetAbsoluteTempo(t, 0), c[1]) << c[0];
  }
  midi::SetTempoRaw(t, 0, 500000);
  // The length of one sequence tick is 500000 * 128 / 480 = 133333, in the unit of the tick
  // period. A period of 533376 therefore covers about four sequence ticks per ATick at this tempo.
  EXPECT_EQ(R32(Pos(0) + midi::p::kLen), 133333u);
  // 256 is normal speed. 512 doubles it, so the tick length halves: 133333 * 256 / 512 = 66666.
  ASSERT_EQ(midi::MidiSetRelativeTempo(t, 0, 512), 0);
  EXPECT_EQ(R32(Pos(0) + midi::p::kLen), 66666u);
  EXPECT_EQ(midi::GetRelativeTempo(t, 0), 512u);
  EXPECT_EQ(midi::SetTempoBpm(t, 0, 0x178), 0);  // the byte 0x78: 120
  EXPECT_EQ(midi::GetTempoRaw(t, 0), 500000u);
  {
    LogCapture log;
    EXPECT_EQ(midi::SetTempoBpm(t, 5, 0), -1);  // no such port: nothing is divided
    EXPECT_TRUE(log.lines().empty());
    midi::SetTempoBpm(t, 0, 0);
    midi::SetTempoBpm(t, 0, 0);
    // A tempo of 0 beats per minute divides by zero. The result is -1, stored as 0xFFFFFFFF, and
    // the second identical call adds no further log line.
    EXPECT_EQ(midi::GetTempoRaw(t, 0), 0xFFFFFFFFu);
    EXPECT_EQ(log.lines().size(), 1u);  // the division by zero, once
  }
  midi::SetTempoRaw(t, 0, 0);
  EXPECT_EQ(midi::MidiGetAbsoluteTempo(t, 0), 0u);
  EXPECT_EQ(midi::MidiSetRelativeTempo(t, 5, 256), -1);
  midi::SelectMidi(t, 0, 9);  // fails and leaves no block selected
  EXPECT_EQ(midi::MidiGetAbsoluteTempo(t, 0), 0u);
  EXPECT_EQ(midi::GetRelativeTempo(t, 0), 0u);
}

TEST_F(Midi, OmittedDeltaAndRunningStatus) {
  // 0xC0 is velocity 0x40 with bit 7 set, which says that the next event follows without a delta.
  // The pair 0x40 0x7F then runs under the status 0x90, and that status is written out again for
  // it.
  Put(One(Events().delta(0).raw({0x90, 0x3C, 0xC0, 0x40, 0x7F}).delta(0).eot()));
  ASSERT_EQ(midi::MidiPlaySwitch(t, 0, 1), 0);
  midi::ATick(t);
  std::vector<uint8_t> want = {0x90, 0x3C, 0x40, 0x90, 0x40, 0x7F};
  want.insert(want.end(), kStop0.begin(), kStop0.end());
  EXPECT_EQ(Take(), want);
  EXPECT_EQ(Flags(), midi::kLoaded | midi::kEnded);
  EXPECT_EQ(midi::MidiPlaySwitch(t, 0, 1), -1);  // after the end until selected again
  ASSERT_EQ(midi::SelectMidi(t, 0, 0), 0);
  EXPECT_EQ(midi::MidiPlaySwitch(t, 0, 1), 0);
}

TEST_F(Midi, CompressedControllersGoThroughTheTable) {
  // The low digit of the status picks the pair in the table: 0xA0 gives B0 07 and 0xA1 gives B0
  // 0A. The third event, 0xA0 0x13, puts nothing in the stream.
  Put(One(Events().delta(0).raw({0xA0, 0x05}).delta(0).raw({0xA1, 0x05}).delta(0).raw({0xA0, 0x13}).delta(1).eot(),
          {0xB0, 0x07, 0xB0, 0x0A}));
  midi::MidiPlaySwitch(t, 0, 1);
  midi::ATick(t);
  EXPECT_EQ(Take(), (std::vector<uint8_t>{0xB0, 0x07, 0x2F, 0xB0, 0x0A, 0x2F, 0xB0, 64, 0, 0xB0, 123, 0}));
}

TEST_F(Midi, VolumeIsScaledAndController32Reroutes) {
  // Controller 32 with 0x12 moves channel 1 to output 2. The controller message itself already
  // goes there, and so do the note and the closing messages, while channel 0 stays on output 0.
  Put(One(Events().delta(0).ctl(0, 7, 100).delta(0).ctl(1, 32, 0x12).delta(0).on(1, 60, 90).delta(1).eot()));
  ASSERT_EQ(midi::SetChannelVolumeFactor(t, 0, 0, 64), 0);
  midi::MidiPlaySwitch(t, 0, 1);
  midi::ATick(t);
  EXPECT_EQ(Take(0), (std::vector<uint8_t>{0xB0, 7, 50, 0xB0, 64, 0, 0xB0, 123, 0}));
  EXPECT_EQ(Take(1), std::vector<uint8_t>{});
  EXPECT_EQ(Take(2), (std::vector<uint8_t>{0xB1, 32, 0x12, 0x91, 60, 90, 0xB1, 64, 0, 0xB1, 123, 0}));
  // The factor changes only what is sent: 100 * 64 / 128 = 50 leaves the port and 100 stays
  // recorded, so a later factor starts from the unscaled volume.
  EXPECT_EQ(R8(Pos(0) + midi::p::kVolume), 100);
}

TEST_F(Midi, ChannelVolumeSettersSendWhilePlaying) {
  Put(One(Events().delta(50).eot()));
  EXPECT_EQ(midi::SetChannelVolume(t, 0, 3, 100), 0);
  EXPECT_EQ(Take(), std::vector<uint8_t>{});  // stored, not sent while stopped
  midi::MidiPlaySwitch(t, 0, 1);
  EXPECT_EQ(Take(), std::vector<uint8_t>{});  // the state is re-sent before the port plays: no volume
  EXPECT_EQ(R8(Pos(0) + midi::p::kVolume + 3), 100);
  EXPECT_EQ(midi::SetChannelVolume(t, 0, 3, 0x80), 0);       // bit 7: 127
  // Channel 255 stands for the master factor and sends the volume on all 16 channels, 48 bytes.
  // Before them in the stream are the 3 bytes of the single volume message sent by the line above.
  EXPECT_EQ(midi::SetChannelVolumeFactor(t, 0, 255, 64), 0);
  const std::vector<uint8_t> got = Take();
  ASSERT_EQ(got.size(), 3u + 48u);
  EXPECT_EQ(got[2], 127);
  // 127 * 64 / 128 is 63.5, cut to 63. The index skips the first message and channels 0 to 2, then
  // takes the third byte.
  EXPECT_EQ(got[3 + 3 * 3 + 2], 63);  // channel 3 at half the master factor
  EXPECT_EQ(midi::SetChannelVolume(t, 0, 16, 1), -1);
  EXPECT_EQ(midi::SetChannelVolumeFactor(t, 0, 254, 1), -1);
  // A message is packed with the status in the lowest byte and the data bytes above it. SendAll
  // replaces the channel digit, so the sixteenth message, at byte 45, starts with 0xBF.
  EXPECT_EQ(midi::SendAll(t, 0, 0x0078B5, 3), 0);
  const std::vector<uint8_t> all = Take();
  ASSERT_EQ(all.size(), 48u);
  EXPECT_EQ(all[45], 0xBF);
}

TEST_F(Midi, FullStreamBufferDropsTheMessage) {
  Start({"debug=1"});
  const uint32_t outputs = kGroups + 8;
  LogCapture log;
  // Of the 1024 message bytes 1022 are taken. Two more fit exactly, three do not, and a message
  // that does not fit is dropped whole with the used count unchanged.
  W32(Buf(0) + 4, 1022);
  midi::Send(Env(0), Pos(0), outputs, 0x3C80, 2);
  EXPECT_EQ(R32(Buf(0) + 4), 1024u);
  W32(Buf(0) + 4, 1022);
  midi::Send(Env(0), Pos(0), outputs, 0x403C90, 3);
  EXPECT_EQ(R32(Buf(0) + 4), 1022u);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"sendChMsg Buffer OverRun"});
}

TEST_F(Midi, FullStreamBufferDropsASystemExclusiveMessage) {
  // 0xF0 and five data bytes need used + 5 + 9 bytes of capacity.
  const struct {
    // The limit is the full capacity of 1032: 1018 + 14 just reaches it, 1019 + 14 passes it. The
    // byte 0x7E and the length byte are not sent, so only 6 bytes are added.
    uint32_t used, after;
    size_t lines;
  } cases[] = {{1018, 1024, 0}, {1019, 1019, 1}};
  for (const auto& c : cases) {
    Start({"debug=1"});
    Put(One(Events().delta(0).raw({0xF0, 0x7E, 5, 1, 2, 3, 4, 5}).delta(1).eot()));
    W32(Buf(0) + 4, c.used);
    LogCapture log;
    midi::MidiPlaySwitch(t, 0, 1);
    midi::ATick(t);
    EXPECT_EQ(R32(Buf(0) + 4), c.after) << c.used;
    EXPECT_EQ(log.lines(), std::vector<std::string>(c.lines, "paesExcEvent Buffer OverRun")) << c.used;
  }
}

TEST_F(Midi, DataBytesWithBit7OmitTheNextDeltaAndAreNotResent) {
  // Volume 0x64 | 0x80 at factor 64 is sent as 50; the pitch bend's low byte carries bit 7.
  Put(One(Events()
              .delta(0)
              .raw({0xB0, 7, 0xE4})
              .raw({0x90, 60, 1})
              .delta(0)
              .raw({0xE1, 0x80, 0x40})
              .raw({0x91, 61, 1})
              .delta(1)
              .eot()));
  midi::SetChannelVolumeFactor(t, 0, 0, 64);
  midi::MidiPlaySwitch(t, 0, 1);
  midi::ATick(t);
  EXPECT_EQ(Take(), (std::vector<uint8_t>{0xB0, 7, 50, 0x90, 60, 1, 0xE1, 0, 0x40, 0x91, 61, 1, 0xB0, 64, 0, 0xB0,
                                          123, 0, 0xB1, 64, 0, 0xB1, 123, 0}));
  // The volume is recorded without bit 7 and before scaling, though 50 was sent.
  EXPECT_EQ(R8(Pos(0) + midi::p::kVolume), 100);
  // Replayed to tick 1 and started: the volume waits for play, the pitch bend counts as not seen.
  midi::SelectMidi(t, 0, 0);
  ASSERT_EQ(midi::MidiSetLocation(t, 0, 1), 0);
  midi::MidiPlaySwitch(t, 0, 1);
  EXPECT_EQ(Take(), std::vector<uint8_t>{});
}

TEST_F(Midi, FilterGoesThroughTheResolver) {
  struct Seen {
    uint32_t token, message, data;
  };
  // The resolver is a plain function pointer, so its lambda cannot capture. A static vector can be
  // used without capture, and it is cleared in case the test runs more than once in a process.
  static std::vector<Seen> seen;
  seen.clear();
  W32(Env(0) + midi::kFilter, 0x1234);
  W32(Env(0) + midi::kFilterData, 0x55);
  const uint32_t outputs = kGroups + 8;
  {
    LogCapture log;
    midi::Send(Env(0), Pos(0), outputs, 0xC0BC91, 3);  // data bits 7 are cleared first
    midi::Send(Env(0), Pos(0), outputs, 0x0092, 2);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"midi: channel-message callback 001234 without a resolver (passed)"});
    EXPECT_EQ(Take(), (std::vector<uint8_t>{0x91, 0x3C, 0x40, 0x92, 0x00}));
  }
  midi::SetChMsgResolver(
      [](void*, uint32_t token, uint32_t message, uint32_t data) {
        seen.push_back({token, message, data});
        return (message & 0xF0) == 0xB0 ? (message & 0xFFFF) | 0x3F0000 : 0u;
      },
      nullptr);
  // The two sends above marked channels 1 and 2 as used. Resetting the mask lets the check at the
  // end see only what follows.
  W32(Pos(0) + midi::p::kUsed, 0);
  midi::Send(Env(0), Pos(0), outputs, 0x000AB2, 3);
  midi::Send(Env(0), Pos(0), outputs, 0x403C94, 3);  // the resolver gives 0: dropped
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].token, 0x1234u);
  EXPECT_EQ(seen[0].data, 0x55u);
  EXPECT_EQ(Take(), (std::vector<uint8_t>{0xB2, 0x0A, 0x3F}));
  // Bit 2 for channel 2 alone: a message that the filter drops does not count as use of its
  // channel, so no closing messages will be sent for it.
  EXPECT_EQ(R8(Pos(0) + midi::p::kUsed), 0x04);  // channel 4 was not marked
}

TEST_F(Midi, HostWiringMapsTheFrontEndsTokensToItsFilter) {
  // The front end's block at 0x20000: port 1's token centres pan as its mono filter does.
  const iophost::SynthLink link{[] { return 0x20000u; },
                                [](int port, uint32_t m) {
                                  // The mask removes the channel digit, so controller 10 matches
                                  // on all channels. Controller 11 must come through unchanged.
                                  return port == 1 && (m & 0xFFF0) == 0x0AB0 ? (m & 0xFFFF) | 0x3F0000 : m;
                                }};
  iophost::SetSynthLink(&link);
  iophost::MidiNative(nullptr);  // installs the host's resolver
  W32(Env(0) + midi::kFilter, 0x20000 + 8180 + 92);
  Put(One(Events().delta(0).ctl(3, 10, 0).delta(0).ctl(3, 11, 0).delta(1).eot()));
  midi::MidiPlaySwitch(t, 0, 1);
  midi::ATick(t);
  EXPECT_EQ(Take(), (std::vector<uint8_t>{0xB3, 10, 0x3F, 0xB3, 11, 0, 0xB3, 64, 0, 0xB3, 123, 0}));
  // The recorded pan is the sequence's own.
  EXPECT_EQ(R8(Pos(0) + midi::p::kChannels + 12 * 3 + 6), 0);
  // The link is a local of this test, and the host was given its address. It has to be withdrawn
  // before the test returns.
  iophost::SetSynthLink(nullptr);
}

TEST_F(Midi, NrpnLoopPlaysItsBodyCountPlusOneTimes) {
  Put(One(Events()
              .delta(0)
              .loop_start(0, 1)
              .delta(10)
              .on(0, 60, 100)
              .delta(10)
              .off(0, 60)
              .delta(0)
              .loop_end(0, 1, 2)
              .delta(10)
              .on(0, 62, 100)
              .delta(0)
              .eot()));
  midi::MidiPlaySwitch(t, 0, 1);
  const std::vector<uint8_t> all = Run();
  EXPECT_EQ(Count(all, {0x90, 60, 100}), 3);
  EXPECT_EQ(Count(all, {0x90, 62, 100}), 1);
  EXPECT_EQ(Flags() & midi::kEnded, midi::kEnded);
  // The third loop end found the count used up: the entry counts no more.
  EXPECT_EQ(R8(Pos(0) + midi::p::kLoops), 1);
  // The second byte of a loop entry holds the jumps still to come, and 255 means that the loop is
  // not counting.
  EXPECT_EQ(R8(Pos(0) + midi::p::kLoops + 1), 255);
}

TEST_F(Midi, LoopAndNrpnCallbacksAreReportedOnceAndARestartedLoopIsNoted) {
  // The second start of loop 1 moves the loop start there; the body after it plays twice.
  Put(One(Events()
              .delta(0)
              .loop_start(0, 1)
              .delta(1)
              .on(0, 60, 1)
              .delta(0)
              .loop_start(0, 1)
              .delta(0)
              .raw({0xB0, 99, 16, 0, 98, 1, 0, 6, 3, 0, 38, 4})  // NRPN 16/1 with both data bytes
              .delta(1)
              .on(0, 61, 1)
              .delta(0)
              .loop_end(0, 1, 1)
              .delta(1)
              .eot()));
  W32(Env(0) + midi::kLoopCb, 0x4000);
  W32(Env(0) + midi::kNrpnCb, 0x3000);
  Start({"debug=1"});
  LogCapture log;
  midi::MidiPlaySwitch(t, 0, 1);
  const std::vector<uint8_t> all = Run();
  EXPECT_EQ(Count(all, {0x90, 60, 1}), 1);
  EXPECT_EQ(Count(all, {0x90, 61, 1}), 2);
  // The loop callback is reported after the NRPN one although two loop starts come first: it is
  // reached at the loop end. Each kind is reported once, even though the body runs twice.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"midi: nrpn callback 003000 is IOP code: not supported, treated as unset",
                                                   "midi: loop callback 004000 is IOP code: not supported, treated as unset"}));
  // A loop start met while its loop is counting is noted and starts the loop afresh.
  log.clear();
  const uint32_t entry = Pos(0) + midi::p::kLoops;
  // Writing 2 marks the loop as counting. That is what sets this start apart from the second start
  // in the sequence above, which met an entry at 255 and logged nothing.
  iopk::Ram()[entry + 1] = 2;
  // Controller 99 with value 0 announces a loop start, and controller 6 then gives the loop
  // number. Both calls are needed, in this order.
  midi::Nrpn(Env(0), Pos(0), 0, 99, 0, kGroups + 8);
  midi::Nrpn(Env(0), Pos(0), 0, 6, 1, kGroups + 8);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"loop start duplext 1"});
  EXPECT_EQ(R8(entry), 1);
  EXPECT_EQ(R8(entry + 1), 255);
}

TEST_F(Midi, LoopStartWithAFullTableIsIgnored) {
  Events ev;
  ev.delta(0);
  // Eight entries of 12 bytes hold loops 1 to 8. The ninth start finds no room, so its loop end
  // has nothing to return to, logs that and lets playing go on.
  for (int id = 1; id <= 9; ++id) ev.loop_start(0, id).delta(0);
  ev.loop_end(0, 9, 1).delta(1).eot();
  Put(One(ev));
  Start({"debug=1"});
  LogCapture log;
  midi::MidiPlaySwitch(t, 0, 1);
  Run();
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(R8(Pos(0) + midi::p::kLoops + 12 * k), k + 1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"not found loop start 9"});
  EXPECT_EQ(Flags() & midi::kEnded, midi::kEnded);
}

TEST_F(Midi, MalformedEventsEndTheSequence) {
  struct Case {
    const char* what;
    Events ev;
    const char* line;
  } cases[] = {
      {"tempo of length 4", Events().delta(0).on(0, 60, 100).delta(5).raw({0xFF, 0x51, 4, 7, 0xA1, 0x20, 0}).delta(0).on(0, 62, 1),
       "parseMetaEvent tempo length error 4"},
      {"status F4", Events().delta(0).on(0, 60, 100).delta(5).raw({0xF4, 0}).delta(0).on(0, 62, 1),
       "playEnv unknown status f4"},
  };
  for (Case& c : cases) {
    Start({"debug=1"});
    Put(One(c.ev));
    midi::MidiPlaySwitch(t, 0, 1);
    LogCapture log;
    const std::vector<uint8_t> all = Run();
    std::vector<uint8_t> want = {0x90, 60, 100};
    want.insert(want.end(), kStop0.begin(), kStop0.end());
    EXPECT_EQ(all, want) << c.what;
    EXPECT_EQ(Flags(), midi::kLoaded) << c.what;  // stopped, but no end of track
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.line}) << c.what;
  }
  // A data byte first, with no running status yet.
  Put(One(Events().delta(0).raw({0x3C, 0x40}).delta(0).eot()));
  Start({"debug=1"});
  LogCapture log;
  midi::MidiPlaySwitch(t, 0, 1);
  Run();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"playEnv running status error 3c 00"});
}

TEST_F(Midi, DamagedSequenceOverZeroedMemoryEndsAtTheEndOfMemory) {
  // The block's data ends in a running status; zeros follow up to the end of IOP memory.
  const uint32_t at = 0x1C0000;
  Put(One(Events().delta(0).on(0, 60, 100).delta(0)), 0, at);
  LogCapture log;
  midi::MidiPlaySwitch(t, 0, 1);
  midi::ATick(t);
  const std::string line = "midi: port 104200: event data runs past the end of IOP memory, sequence ended";
  EXPECT_EQ(log.lines(), std::vector<std::string>{line});
  EXPECT_EQ(Flags(), midi::kLoaded);
  EXPECT_EQ(R32(Pos(0) + midi::p::kRead), iopk::kRamSize);
  const std::vector<uint8_t> got = Take();  // the zeros as note-offs until the buffer was full
  // Each group of zeros reads as delta 0, note 0 and velocity 0 under the running status 0x90. 341
  // messages of 3 bytes make 1023, and the next does not fit. The closing messages find no room
  // either, yet the used mask is cleared.
  ASSERT_EQ(got.size(), 1023u);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 6), (std::vector<uint8_t>{0x90, 60, 100, 0x90, 0, 0}));
  EXPECT_EQ(R8(Pos(0) + midi::p::kUsed), 0);
  // Started again it reads nothing from the start of memory: it ends again at once.
  log.clear();
  midi::MidiPlaySwitch(t, 0, 1);
  midi::ATick(t);
  EXPECT_EQ(log.lines(), std::vector<std::string>{line});
  // Silent replay and a sysex length reach the same end.
  midi::SelectMidi(t, 0, 0);
  log.clear();
  EXPECT_EQ(midi::MidiSetLocation(t, 0, 10), -1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{line});
  // The bytes 8F FF 7F form the length 15 * 16384 + 127 * 128 + 127 = 262143. The file starts 96
  // bytes before the end of memory, so that length reaches far past it.
  Put(One(Events().delta(0).raw({0xF0, 0x00, 0x8F, 0xFF, 0x7F})), 0, iopk::kRamSize - 96);
  log.clear();
  midi::MidiPlaySwitch(t, 0, 1);
  midi::ATick(t);
  EXPECT_EQ(log.lines(), std::vector<std::string>{line});
}

TEST_F(Midi, LoopWithoutEndWithinOneTickIsStopped) {
  // Count 0 repeats for ever. With no delta in the body no time passes, so without a limit ATick
  // would not return.
  Put(One(Events().delta(0).loop_start(0, 1).delta(0).loop_end(0, 1, 0).delta(1).eot()));
  LogCapture log;
  midi::MidiPlaySwitch(t, 0, 1);
  midi::ATick(t);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"midi: port 104200: events repeat without end within one tick, sequence ended"});
  EXPECT_EQ(Flags(), midi::kLoaded);
}

TEST_F(Midi, TempoZeroAdvancesOneSequenceTickPerUnit) {
  ASSERT_EQ(midi::Init(t, 1), 0);  // a period of 128 units
  Put(One(Events().delta(0).tempo(0).delta(0).loop_start(0, 1).delta(1).on(0, 60, 1).delta(1).loop_end(0, 1, 0)));
  midi::MidiPlaySwitch(t, 0, 1);
  midi::ATick(t);  // returns: the loop repeats for ever, but 128 sequence ticks per tick
  EXPECT_EQ(R32(Pos(0) + midi::p::kLen), 0u);
  EXPECT_EQ(Flags() & midi::kPlaying, midi::kPlaying);
  // One pass of the loop takes two sequence ticks, so 128 of them give about 64 notes. The bound
  // of 30 leaves a wide margin.
  EXPECT_GT(Count(Take(), {0x90, 60, 1}), 30);
}

TEST_F(Midi, SysexAndMetaEvents) {
  Put(One(Events()
              .delta(0)
              .raw({0xF0, 0x7E, 3, 1, 2, 3})
              .delta(0)
              .raw({0xF7, 2, 9, 9})
              .delta(0)
              .raw({0xFF, 0x01, 2, 'h', 'i'})
              .delta(0)
              .tempo(250000)
              .delta(0)
              .on(0, 60, 1)
              .delta(1)
              .eot()));
  W32(Env(0) + midi::kMetaCb, 0x1000);
  W32(Env(0) + midi::kSysexCb, 0x2000);
  LogCapture log;
  midi::MidiPlaySwitch(t, 0, 1);
  midi::ATick(t);
  // The F0 message goes out without its 0x7E and length bytes. The F7 event and the meta events
  // put nothing in the stream.
  EXPECT_EQ(Take(), (std::vector<uint8_t>{0xF0, 1, 2, 3, 0x90, 60, 1, 0xB0, 64, 0, 0xB0, 123, 0}));
  EXPECT_EQ(R32(Pos(0) + midi::p::kTempo), 250000u);
  EXPECT_EQ(R32(Pos(0) + midi::p::kLen), 66666u);
  // Each callback is reported once, although several meta events pass.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"midi: sysex callback 002000 is IOP code: not supported, treated as unset",
                                                   "midi: meta callback 001000 is IOP code: not supported, treated as unset"}));
}

TEST_F(Midi, SetLocationReplaysSilentlyAndPlayResendsTheState) {
  Put(One(Events()
              .delta(0)
              .program(0, 5)
              .delta(0)
              .raw({0xE0, 0x00, 0x40})
              .delta(100)
              .ctl(0, 10, 30)
              .delta(100)
              .on(0, 60, 100)
              .delta(100)
              .eot()));
  midi::MidiPlaySwitch(t, 0, 1);
  // At about four sequence ticks per call, 40 calls reach about tick 160, so setting the location
  // to 120 moves backwards and needs a replay from the start.
  for (int k = 0; k < 40; ++k) midi::ATick(t);
  ASSERT_GT(Tick(), 150u);
  Take();
  EXPECT_EQ(midi::MidiSetLocation(t, 0, 120), 0);
  EXPECT_EQ(Tick(), 120u);
  // The next event is the note at 200. The events at 0 and 100 have already been taken in
  // silently.
  EXPECT_EQ(R32(Pos(0) + midi::p::kNext), 200u);
  EXPECT_EQ(Take(), std::vector<uint8_t>{});
  midi::MidiPlaySwitch(t, 0, 0);
  EXPECT_EQ(Take(), kStop0);
  midi::MidiPlaySwitch(t, 0, 1);
  // Program, pan and pitch bend come from the replayed events. The note is not sent, as it lies
  // after tick 120.
  EXPECT_EQ(Take(), (std::vector<uint8_t>{0xC0, 5, 0xB0, 10, 30, 0xE0, 0, 0x40}));
  EXPECT_EQ(midi::MidiSetLocation(t, 0, 250), 0);
  EXPECT_EQ(midi::MidiSetLocation(t, 0, 400), -1);  // the end of the track at 300
  // A location past the end fails but still moves the port: it stops at the end of the track, 300.
  EXPECT_EQ(Tick(), 300u);
  EXPECT_EQ(midi::MidiSetLocation(t, 0, 500), -1);
}

TEST_F(Midi, UnloadForgetsTheSequence) {
  Put(One(Events().delta(0).on(2, 60, 100).delta(100).eot()));
  midi::MidiPlaySwitch(t, 0, 1);
  midi::ATick(t);
  Take();
  EXPECT_EQ(midi::Unload(t, 0), 0);
  // Unloading a playing port first silences the channels it has used, here channel 2 alone, and
  // only then clears the state.
  EXPECT_EQ(Take(), (std::vector<uint8_t>{0xB2, 64, 0, 0xB2, 123, 0}));
  EXPECT_EQ(Flags(), 0u);
  EXPECT_EQ(R32(Env(0) + midi::kBlockNo), 0xFFFFFFFFu);
  EXPECT_EQ(R8(Pos(0) + midi::p::kFactor), 0);
  EXPECT_EQ(midi::MidiPlaySwitch(t, 0, 1), -1);
  EXPECT_EQ(midi::Unload(t, 7), -1);
}

// Songs: block n plays note 60 + n for 8 ticks.
class MidiSong : public Midi {
 protected:
  // Blocks differ only in their note, so the list of notes shows which blocks ran and in what
  // order. Eight sequence ticks take about two calls of ATick.
  sqfile::Sq Song(std::vector<uint8_t> records, int blocks = 2) {
    sqfile::Sq sq;
    for (int n = 0; n < blocks; ++n)
      sq.blocks.push_back({480, {}, Events().delta(0).on(0, 60 + n, 100).delta(8).off(0, 60 + n).delta(0).eot().bytes()});
    sq.songs.push_back({std::move(records)});
    return sq;
  }
  // No block is selected by hand, since the song records do that. Mode 2 starts playing; mode 0
  // stops and rewinds.
  void Begin(const sqfile::Sq& sq) {
    Put(sq, 0, kSq, -1);
    ASSERT_EQ(midi::SongSelect(t, 0, 0), 0);
    ASSERT_EQ(midi::SongPlaySwitch(t, 0, 2), 0);
  }
  // Ticks until the song stops playing; the notes started, in order.
  std::vector<int> Notes(int n = 200) {
    std::vector<int> notes;
    for (int k = 0; k < n && (Flags() & midi::kSongPlaying); ++k) {
      midi::ATick(t);
      const std::vector<uint8_t> b = Take();
      // Only a 0x90 status with a velocity other than 0 counts as a start. Data bytes are below
      // 0x80, so scanning byte by byte cannot mistake one for a status.
      for (size_t i = 0; i + 2 < b.size(); ++i)
        if (b[i] == 0x90 && b[i + 2] != 0) notes.push_back(b[i + 1]);
    }
    return notes;
  }
  static uint32_t SongBits() { return Flags() & (midi::kSongPlaying | midi::kSongBlock | midi::kSongEnded); }
};

TEST_F(MidiSong, RecordsPlayBlocksInTurnThenEnd) {
  Begin(Song({0xA0, 0x00, 0x00, 0xA0, 0x00, 0x01, 0xA0, 0x7F, 0x7F}));
  EXPECT_EQ(Notes(), (std::vector<int>{60, 61}));
  EXPECT_EQ(SongBits(), midi::kSongEnded);
  EXPECT_EQ(midi::SongPlaySwitch(t, 0, 2), 0);  // play on an ended song: still ended
  EXPECT_EQ(SongBits(), midi::kSongEnded);
  EXPECT_EQ(midi::SongPlaySwitch(t, 0, 0), 0);  // stopped and rewound
  EXPECT_EQ(SongBits(), 0u);
  EXPECT_EQ(midi::SongPlaySwitch(t, 0, 3), -1);
}

TEST_F(MidiSong, RepeatPlaysTheSectionCountPlusOneTimes) {
  // Operation 0x11 gives the repeat count and must be followed by an 0xA1 record that gives where
  // to go back to, here offset 0. Count 2 makes block 0 play three times.
  Begin(Song({0xA0, 0x00, 0x00, 0xA0, 0x11, 0x02, 0xA1, 0x00, 0x00, 0xA0, 0x00, 0x01, 0xA0, 0x7F, 0x7F}));
  EXPECT_EQ(Notes(), (std::vector<int>{60, 60, 60, 61}));
  EXPECT_EQ(SongBits(), midi::kSongEnded);
}

TEST_F(MidiSong, FadeLengthAndTempoSettings) {
  Begin(Song({0xA0, 0x07, 10, 0xA0, 0x22, 200, 0xA0, 0x00, 0x00}));
  midi::ATick(t);
  // Fade length is set in tenths of a second and kept in ticks: 10 * 12800000 / 533376 = 239.
  // Adding 200 to the tempo stops at the upper limit, 255.
  EXPECT_EQ(R32(Env(0) + midi::s::kFadeLen), 239u);
  EXPECT_EQ(R8(Env(0) + midi::s::kTempo), 255);
  EXPECT_EQ(R32(Pos(0) + midi::p::kTempo), 60000000u / 255);
  Begin(Song({0xA0, 0x23, 200, 0xA0, 0x05, 100, 0xA0, 0x03, 30, 0xA0, 0x00, 0x00}));
  midi::ATick(t);
  // Taking 200 from the tempo stops at the lower limit, 10, and the raised pan stops at 127.
  // Volume starts at 128, so taking 30 away gives 98.
  EXPECT_EQ(R8(Env(0) + midi::s::kTempo), 10);
  EXPECT_EQ(R8(Env(0) + midi::s::kPan), 127);
  EXPECT_EQ(R8(Env(0) + midi::s::kVol), 98);
  // The block start sent the song's volume as the master factor and its pan on every channel.
  EXPECT_EQ(R8(Pos(0) + midi::p::kMaster), 98);
}

TEST_F(MidiSong, FadeMovesTheMasterFactorTickByTick) {
  Begin(Song({0xA0, 0x07, 1, 0xA0, 0x08, 0x00, 0xA0, 0x00, 0x00, 0xA0, 0x7F, 0x7F}, 1));
  midi::ATick(t);  // fade length 1 * 12800000 / 533376 = 23 ticks towards 0; the block starts
  EXPECT_EQ(R32(Env(0) + midi::s::kFadeLen), 23u);
  EXPECT_EQ(R8(Pos(0) + midi::p::kMaster), 128);
  Take();
  midi::ATick(t);  // 22 left: 22 * 128 / 23
  EXPECT_EQ(R8(Pos(0) + midi::p::kMaster), 122);
  const std::vector<uint8_t> b = Take();
  // The master factor 122 acts on the default channel volume 127 with channel factor 128: 122 *
  // 127 * 128 >> 14 = 121. Channel 5 stands for all the others.
  EXPECT_EQ(Count(b, {0xB5, 7, 122 * 127 * 128 >> 14 & 0x7F}), 1);
}

TEST_F(MidiSong, SearchAndErrors) {
  Begin(Song({0xA0, 0x00, 0x00, 0xA0, 0x7F, 0x7F}));
  midi::SongPlaySwitch(t, 0, 1);
  EXPECT_EQ(midi::SongSearchPlay(t, 0, 1, 0), -1);  // past the only block start
  EXPECT_EQ(SongBits(), midi::kSongEnded);
  EXPECT_EQ(midi::SongSearchPlay(t, 0, 0, 0), 0);
  // The song was not playing when it was searched, and a successful search leaves it so. It does
  // clear the ended mark set by the failed search.
  EXPECT_EQ(SongBits(), 0u);
  Start({"debug=1"});
  LogCapture log;
  Begin(Song({0xA0, 0x11, 0x01, 0xA2, 0x00, 0x00}));
  midi::ATick(t);
  Begin(Song({0xA0, 0x42, 0x01}));
  midi::ATick(t);
  Begin(Song({0xA0, 0x7F, 0x05}));
  midi::ATick(t);
  Begin(Song({0xA3, 0x00, 0x00}));
  midi::ATick(t);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"songRepeat Status Error a2", "playSong unknown operation 42",
                                                   "playSong unknown control 05", "playSong unknown status a3"}));
  EXPECT_EQ(SongBits(), 0u);
  EXPECT_EQ(midi::SongSelect(t, 0, 1), -1);
}

TEST_F(MidiSong, ForeverRepeatWithoutABlockAndDataPastTheEndStopTheSong) {
  // Count 0 repeats for ever, and no record in the section starts a block, so the song would never
  // wait for a tick.
  Begin(Song({0xA0, 0x01, 0x10, 0xA0, 0x11, 0x00, 0xA1, 0x00, 0x00}));
  LogCapture log;
  midi::ATick(t);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"midi: port 104200: song records repeat without end within one tick, song stopped"});
  EXPECT_EQ(SongBits(), 0u);
  // A song whose only record ends at the last byte of IOP memory: the next read stops it.
  const sqfile::Image im = sqfile::build(Song({0xA0, 0x01, 0x10}));
  // Places the image so that the 3-byte record ends exactly at the end of memory. Only the bytes
  // up to there are copied, as the rest would fall outside.
  const uint32_t at = iopk::kRamSize - (im.songs[0] + 3);
  std::memcpy(iopk::Ram() + at, im.bytes.data(), im.songs[0] + 3);
  W32(kEntries + 4, at);
  ASSERT_EQ(midi::Load(t, 0), 0);
  ASSERT_EQ(midi::SongSelect(t, 0, 0), 0);
  midi::SongPlaySwitch(t, 0, 2);
  log.clear();
  midi::ATick(t);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"midi: port 104200: song data runs past the end of IOP memory, song stopped"});
  // The last record was still carried out before the stop: its volume, 0x10, is in place.
  EXPECT_EQ(R8(Env(0) + midi::s::kVol), 16);
  EXPECT_EQ(SongBits(), 0u);
}

TEST_F(MidiSong, SearchPlayResumesAtTheSettingsBeforeTheBlockStartOrAtIt) {
  const std::vector<uint8_t> records = {0xA0, 0x01, 0x10, 0xA0, 0x00, 0x00, 0xA0, 0x01, 0x20,
                                        0xA0, 0x00, 0x01, 0xA0, 0x7F, 0x7F};
  // Searched at once while block 0 plays: flags bit 1 clear goes back to the volume record.
  const struct {
    uint32_t flags, read, volume;
  } cases[] = {{0, 6, 32}, {2, 9, 16}};
  // The records are 3 bytes each, so offset 6 is the second volume record and 9 the start of block
  // 1. Resuming at 6 applies volume 32; resuming at 9 skips it and keeps 16.
  for (const auto& c : cases) {
    Begin(Song(records));
    midi::ATick(t);
    midi::ATick(t);
    EXPECT_EQ(midi::SongSearchPlay(t, 0, 1, c.flags), 0) << c.flags;
    EXPECT_EQ(R32(Env(0) + midi::s::kRead) - R32(Env(0) + midi::s::kData), c.read) << c.flags;
    EXPECT_EQ(SongBits(), midi::kSongPlaying) << c.flags;
    midi::ATick(t);
    EXPECT_EQ(R8(Pos(0) + midi::p::kMaster), c.volume) << c.flags;
  }
  // Deferred (flags bit 0) to the step after block 0 ends: block 0 plays again.
  Begin(Song(records));
  // Empties what the cases above left behind. The first note 60 is sent by the ATick below and
  // stays in the buffer until Notes collects it, which is why 60 appears twice.
  Take();
  midi::ATick(t);
  EXPECT_EQ(midi::SongSearchPlay(t, 0, 0, 1), 0);
  EXPECT_EQ(R8(Env(0) + midi::s::kSearch), 3);
  EXPECT_EQ(Notes(), (std::vector<int>{60, 60, 61}));
  EXPECT_EQ(R8(Env(0) + midi::s::kSearch), 0);
}

TEST_F(MidiSong, NineLiveRepeatsOverflowTheTable) {
  std::vector<uint8_t> records;  // each repeat jumps to the start: repeat k is live while 0..k-1 run
  // No record starts a block, so all the jumps happen within one call of ATick.
  for (int k = 0; k < 9; ++k) records.insert(records.end(), {0xA0, 0x11, 0x01, 0xA1, 0x00, 0x00});
  Start({"debug=1"});
  LogCapture log;
  Begin(Song(records));
  midi::ATick(t);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"songRepeat repeat table overflow"});
  EXPECT_EQ(SongBits(), 0u);
}

TEST_F(MidiSong, FadeVolumeAtLongAndZeroFadeLengths) {
  // A 25.5 s fade at a 1 us tick is 25,500,000 ticks: the fade product passes 2^31.
  ASSERT_EQ(midi::Init(t, 1), 0);
  Begin(Song({0xA0, 0x07, 255, 0xA0, 0x08, 0x00, 0xA0, 0x00, 0x00}, 1));
  midi::ATick(t);
  // With a period of 128 the sum is 255 * 12800000 / 128 = 25,500,000. Times 128 that no longer
  // fits in 32 bits, so the fade needs a wider product.
  EXPECT_EQ(R32(Env(0) + midi::s::kFadeLen), 25500000u);
  midi::ATick(t);
  // 128 - 0 faded over 25,500,000 ticks, one gone: 25,499,999 * 128 / 25,500,000 = 127.
  EXPECT_EQ(R8(Pos(0) + midi::p::kMaster), 127);
  // A fade whose length is set to 0 while it runs divides by zero: -1, sent as the factor byte 255.
  ASSERT_EQ(midi::Init(t, 4167), 0);
  Start({});
  LogCapture log;
  Begin(Song({0xA0, 0x07, 1, 0xA0, 0x08, 0x00, 0xA0, 0x07, 0, 0xA0, 0x00, 0x00}, 1));
  midi::ATick(t);
  midi::ATick(t);
  EXPECT_EQ(R32(Env(0) + midi::s::kFadeLeft), 22u);
  EXPECT_EQ(R8(Pos(0) + midi::p::kMaster), 255);
  // The dividend 0xB80 is 2944 = 23 * 128, the fade at its full length, so the report comes from
  // the first tick. The second tick adds no line.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"iop: division by zero at midi song fade volume (12402) dividend 00000b80"});
}

}  // namespace

namespace {

TEST_F(MidiSong, SearchDebugLinesNameTheByteThatStoppedIt) {
  Start({"debug=1"});
  LogCapture log;
  Put(Song({0xA0, 0x04, 0x10, 0xA3, 0x00, 0x00}), 0, kSq, -1);
  ASSERT_EQ(midi::SongSelect(t, 0, 0), 0);
  EXPECT_EQ(midi::SongSearchPlay(t, 0, 0, 0), -1);
  // The search has to step over the repeat pair to reach the block start behind it, and it gives
  // up when the second record of the pair is not 0xA1.
  Put(Song({0xA0, 0x11, 0x01, 0xA5, 0x00, 0x00, 0xA0, 0x00, 0x00}), 0, kSq, -1);
  ASSERT_EQ(midi::SongSelect(t, 0, 0), 0);
  EXPECT_EQ(midi::SongSearchPlay(t, 0, 0, 0), -1);
  EXPECT_EQ(SongBits(), midi::kSongEnded);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"searchPlay unknown status a3", "searchPlay loop ofst staus error a5"}));
}

TEST_F(Midi, VerboseTracesEachTempoInBeatsPerMinute) {
  Start({"verbose=1"});
  W32(kBase + midi::kOffTickPeriod, 4167 * 128);
  Put(One(Events().delta(0).tempo(250000).delta(0).tempo(0).delta(1).eot()));
  // Capturing starts after Put, so the traces of loading are left out. The first line is then
  // 60000000 / 250000 = 240, and the last comes from tempo 0, where the division by zero gives -1.
  LogCapture log;
  midi::MidiPlaySwitch(t, 0, 1);
  midi::ATick(t);
  const std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "TEMPO = 240");
  EXPECT_EQ(lines.back(), "TEMPO = -1");
}

}  // namespace
