// IOP sound host: the services the host side calls.
#pragma once
#include <cstdint>

namespace sndhost {
// Called after every mixed piece of at most 256 frames: interleaved signed 16-bit left/right
// samples at 48 kHz, on the thread that runs the mixing step.
using MixTapFn = void (*)(void* user, const int16_t* samples, int frames);
// Installs the mixer's PCM tap; null removes it.
void SetMixTap(MixTapFn fn, void* user);
}  // namespace sndhost
