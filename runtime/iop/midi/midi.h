// Midi_Sequencer_Module: plays the MIDI blocks (and songs) of SQ files into the synthesizer's
// message stream buffers, one step per front-end tick. Its state lives in IOP memory: the module
// block and the port environments of the port table the front end owns. Every operation takes the
// port table's IOP address t and a port j.
#pragma once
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
