// Midi_Sequencer_Module: plays the MIDI blocks (and songs) of SQ files into the synthesizer's
// message stream buffers, one step per front-end tick. Its state lives in IOP memory: the module
// block and the port environments of the port table the front end owns. Every operation takes the
// port table's IOP address t and a port j.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/iop/iopk.h"

namespace midi {

// Module block.
constexpr uint32_t kBlockSize = 16116;
constexpr uint32_t kOffDebug = 15976, kOffVerbose = 15980, kOffTickPeriod = 16112;

// Port environment (E) fields.
constexpr uint32_t kEnvSize = 564;
constexpr uint32_t kSongNo = 0, kBlockNo = 4, kTick = 8, kFlags = 12, kOutMask = 16, kSysexMask = 48,
                   kFilter = 52, kFilterData = 56, kMetaCb = 60, kSysexCb = 68, kLoopCb = 76, kNrpnCb = 84,
                   kPos = 92;
// Flags.
constexpr uint32_t kLoaded = 1, kPlaying = 2, kEnded = 4, kSongPlaying = 0x100, kSongBlock = 0x200,
                   kSongEnded = 0x400;

// Position record (P = E + 92) fields.
namespace p {
constexpr uint32_t kSequ = 0, kMidi = 4, kSong = 8, kTable = 12, kData = 16, kRead = 20, kNext = 24, kAcc = 28,
                   kLen = 32, kRes = 36, kTempo = 40, kRel = 44, kRunning = 48, kOmitted = 49, kMaster = 50,
                   kNrpnH = 51, kDataH = 52, kNrpnL = 53, kDataL = 54, kUsed = 58, kVolume = 60, kFactor = 76,
                   kChannels = 92, kSongState = 284, kLoops = 376;
}
constexpr uint32_t kChannelStateSize = 12, kLoopSize = 12, kLoops = 8;

// Song state (from E).
namespace s {
constexpr uint32_t kData = 376, kRead = 380, kFadeLen = 384, kFadeLeft = 388, kTarget = 392, kVol = 393,
                   kVolFactor = 394, kLastSent = 395, kSearch = 396, kSearchCount = 397, kPan = 398,
                   kTempo = 399, kRel = 400, kRepeats = 404;
}
constexpr uint32_t kRepeatSize = 8, kRepeatEntries = 8;

// The records in IOP memory as the code above addresses them by offset; their layouts are held
// against those offsets below. Numbers are little-endian, as the IOP stores them.
struct PortTable {  // the synthesizer's port table layout
  uint32_t groups;       // number of groups (at least 2: ports, then output streams)
  uint32_t group_array;  // IOP address of the {entry count, entry array} group records
};

struct DataBlock {  // a MIDI block's header; the compression table's two-byte entries follow at 10
  uint32_t data_offset;  // of the event data from the block, -1 = unusable
  uint16_t resolution;   // ticks per quarter note
  uint16_t compression;  // 1 = compressed controllers through the table
  uint16_t table_size;   // in bytes
};

struct ChannelState {  // last values seen; bit 7 set = not seen
  uint8_t program;
  uint8_t controller[9];  // controllers 0, 1, 2, 5, 7, 10, 11, 64, 65
  uint16_t pitch_bend;    // the two data bytes, low first
};

struct LoopEntry {
  uint8_t id;       // 255 = free
  uint8_t left;     // repeats left, 255 = not counting
  uint8_t running;  // running status at the loop start
  uint8_t omitted;  // omitted-delta flag at the loop start
  uint32_t tick;    // of the loop start
  uint32_t read;    // read position after the loop start event
};

struct RepeatEntry {
  uint32_t key;  // song read position after the target record, 0 = free
  uint8_t left;
  uint8_t unused[3];
};

struct SongState {
  uint32_t data, read, fade_length, fade_left;
  uint8_t target, volume, volume_factor, last_sent, search, search_count, pan, tempo;
  uint16_t relative_tempo;
  uint16_t unused;
  RepeatEntry repeats[kRepeatEntries];
};

struct Position {  // the position record at E + 92
  uint32_t sequ, midi, song, table, data, read, next, acc, length, resolution, tempo, relative_tempo;
  uint8_t running, omitted, master, nrpn_high, data_high, nrpn_low, data_low, unused[3];
  uint16_t used;
  uint8_t volume[16], factor[16];
  ChannelState channels[16];
  SongState song_state;
  LoopEntry loops[kLoops];
};

struct PortEnv {
  int32_t song, block;
  uint32_t tick, flags;
  uint16_t out_mask[16], sysex_mask, unused;
  uint32_t filter, filter_data, meta_cb, meta_data, sysex_cb, sysex_data, loop_cb, loop_data, nrpn_cb, nrpn_data;
  Position position;
};

static_assert(sizeof(PortEnv) == kEnvSize && offsetof(PortEnv, position) == kPos);
static_assert(offsetof(PortEnv, flags) == kFlags && offsetof(PortEnv, sysex_mask) == kSysexMask &&
              offsetof(PortEnv, nrpn_cb) == kNrpnCb);
static_assert(offsetof(Position, running) == p::kRunning && offsetof(Position, data_low) == p::kDataL &&
              offsetof(Position, used) == p::kUsed && offsetof(Position, factor) == p::kFactor &&
              offsetof(Position, channels) == p::kChannels && offsetof(Position, song_state) == p::kSongState &&
              offsetof(Position, loops) == p::kLoops);
static_assert(kPos + p::kSongState + offsetof(SongState, relative_tempo) == s::kRel &&
              kPos + p::kSongState + offsetof(SongState, repeats) == s::kRepeats && sizeof(SongState) == 92);
static_assert(sizeof(ChannelState) == kChannelStateSize && sizeof(LoopEntry) == kLoopSize &&
              sizeof(RepeatEntry) == kRepeatSize && offsetof(DataBlock, table_size) == 8);

// Maps a filter token (an IOP address) to the native filter: returns the message to send.
using ChMsgResolver = uint32_t (*)(void* user, uint32_t token, uint32_t message, uint32_t data);

int ModuleStart(const iopk::ModuleArgs* args);
void SetChMsgResolver(ChMsgResolver resolver, void* user);
uint32_t Base();
int Reserved();

int Init(uint32_t t, uint32_t tick_us);
int Load(uint32_t t, uint32_t j);
int Unload(uint32_t t, uint32_t j);
int SelectMidi(uint32_t t, uint32_t j, uint32_t n);
int MidiPlaySwitch(uint32_t t, uint32_t j, uint32_t on);
int MidiSetLocation(uint32_t t, uint32_t j, uint32_t tick);
uint32_t MidiGetAbsoluteTempo(uint32_t t, uint32_t j);
int MidiSetRelativeTempo(uint32_t t, uint32_t j, uint32_t factor);
uint32_t GetRelativeTempo(uint32_t t, uint32_t j);
int SetTempoBpm(uint32_t t, uint32_t j, uint32_t bpm);
int SetTempoRaw(uint32_t t, uint32_t j, uint32_t us);
uint32_t GetTempoRaw(uint32_t t, uint32_t j);
int SetChannelVolume(uint32_t t, uint32_t j, uint32_t channel, uint32_t volume);
int SetChannelVolumeFactor(uint32_t t, uint32_t j, uint32_t channel, uint32_t factor);
int SendAll(uint32_t t, uint32_t j, uint32_t message, uint32_t length);
int ATick(uint32_t t);

// Helpers.
int PortOf(uint32_t t, uint32_t j, uint32_t* e, uint32_t* pos);
int TagEq(uint32_t word1, uint32_t word2, const char* name1, const char* name2);
uint32_t Vlq(uint32_t pos);
uint32_t NextDelta(uint32_t pos);
void Recalc(uint32_t pos);
int RewindEnv(uint32_t e);
void Step(uint32_t e, uint32_t outputs);

// Event decoding and output.
int PlayEnv(uint32_t e, uint32_t pos, uint32_t outputs);
int Meta(uint32_t e, uint32_t pos, uint32_t type);
void Sysex(uint32_t e, uint32_t pos, uint32_t outputs);
void SysexCont(uint32_t pos);
void Nrpn(uint32_t e, uint32_t pos, uint32_t unused, uint32_t controller, uint32_t value, uint32_t outputs);
void Send(uint32_t e, uint32_t pos, uint32_t outputs, uint32_t message, uint32_t length);
void SendVolume(uint32_t e, uint32_t pos, uint32_t outputs, uint32_t channel);
uint32_t VolScale(uint32_t pos, uint32_t channel);
void ResendState(uint32_t e, uint32_t outputs);
void AllNotesOff(uint32_t e, uint32_t outputs);
uint32_t OutEntry(uint32_t i, uint32_t group);
uint32_t FindLoop(uint32_t table, uint32_t id);

// Songs.
int SongSelect(uint32_t t, uint32_t j, uint32_t n);
int SongPlaySwitch(uint32_t t, uint32_t j, uint32_t kind);
int SongSearchPlay(uint32_t t, uint32_t j, uint32_t count, uint32_t flags);
int SongSetVolume(uint32_t t, uint32_t j, uint32_t volume);
int SongSetVolumeFactor(uint32_t t, uint32_t j, uint32_t factor);
int SongSetTempo(uint32_t t, uint32_t j, uint32_t bpm);
int SongSetRelTempo(uint32_t t, uint32_t j, uint32_t factor);
void SongStep(uint32_t t, uint32_t j, uint32_t e);
void PlaySong(uint32_t t, uint32_t j, uint32_t e);
int SongStart(uint32_t t, uint32_t j, uint32_t e, uint32_t n);
int SongRepeat(uint32_t e, uint32_t count);
int SongSearch(uint32_t e, uint32_t pos, uint32_t count, uint32_t flag);
void SongVolUpdate(uint32_t t, uint32_t j, uint32_t pos);
void SongReset(uint32_t e, uint32_t pos);
void ClampVol(uint32_t e, int32_t volume);
void ClampPan(uint32_t e, int32_t pan);
void ClampTempo(uint32_t e, int32_t tempo);

}  // namespace midi
