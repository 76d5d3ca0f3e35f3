// Sequencer internals shared by its three parts: IOP memory access, the module switches, the
// guarded readers of event and song data, and the one-time reports.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "runtime/iop/iopdiv.h"
#include "runtime/iop/iopmem.h"
#include "runtime/iop/midi/midi.h"

namespace midi {

constexpr uint32_t kMask = 0x1FFFFF;

// IOP memory by address, masked to 21 bits; an access running past the end reads 0 and writes
// nothing.
using namespace iopmem;  // Rd8 … Wr32

bool Debug();
bool Verbose();
uint32_t TickPeriod();

// Readers of sequence data at a stored read position (the 32-bit word at `at`). Positions are kept
// below 2 MB; one at or past the end is never wrapped: the read yields 0 and raises the overrun
// flag, which the decoder turns into a malformed event.
extern bool g_overrun;
uint8_t Take(uint32_t at);
uint32_t TakeVlq(uint32_t at);
void Skip(uint32_t at, uint32_t n);

// Port table: group g's entry count and entry array.
uint32_t GroupCount(uint32_t t, uint32_t g);
uint32_t GroupArray(uint32_t t, uint32_t g);
uint32_t GroupRecord(uint32_t t, uint32_t g);

// One line per module run for a callback word that names IOP code ("meta", "sysex", "loop", "nrpn").
void ReportCallback(const char* kind, uint32_t value);

void ReportSongLoop(uint32_t value);
// The channel-message filter through the host's resolver; without one the message passes (one line
// per module run).
uint32_t Resolve(uint32_t token, uint32_t message, uint32_t data);

iopdiv::Site& DivSite(int which);
enum : int { kDivRes, kDivRel, kDivTempoLog, kDivBpm, kDivFade, kDivFadeVol, kDivSongTempo, kDivSites };

// The channel state record of channel c.
inline uint32_t ChState(uint32_t pos, uint32_t c) { return pos + p::kChannels + kChannelStateSize * c; }

// Port stop: the hold-off and all-notes-off pairs of the used channels.
void StopPort(uint32_t e, uint32_t outputs);

}  // namespace midi
