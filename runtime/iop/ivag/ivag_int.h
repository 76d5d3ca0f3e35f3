// Shared inside the interleaved VAG streamer: helpers of the command layer that the transfer
// engine uses, and the engine's entry points that the command layer calls.
#pragma once
#include <cstdint>

#include "runtime/iop/ivag/ivag.h"

namespace ivag {

void Error(const char* op, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Whether a slot's voice number names an SPU2 voice; the first miss of each slot is logged.
bool HasVoice(const IVagVoice& v);
uint32_t VoiceId(int reg, const IVagVoice& v);
// VOLL/VOLR of a slot's voice; interrupts masked by the caller.
void WriteVolume(const IVagVoice& v);
void Lock(int sema);
void Unlock(int sema);
// Gives a slot back (keeping its voice) and frees its SPU2 block.
void ReleaseSlot(IVagVoice*& slot);
void ForgetNoVoiceLogs();
// The engine's flags, logs and operations table back to their initial state.
void ResetEngine();

}  // namespace ivag
