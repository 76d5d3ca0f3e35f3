// IOP host wiring: connects the native IOP sound modules. Gives the sound host its binding table
// (kernel start-up and the native module table), installs the kernel's mix and pump hooks on the
// SPU2 mixer, turns mixer events into IOP interrupts, feeds AutoDMA from IOP memory, starts the
// sound device library with its hardware table and fills the function tables the synthesizer,
// MIDI and tqsd modules call one another through. It also carries the audio tap.
#pragma once
#include <cstdint>

#include "runtime/iop/iopk.h"
#include "runtime/iop/sd.h"
#include "runtime/iop/sndhost.h"

struct SndMixer;
namespace synth {
struct Hsyn;
struct Midi;
}  // namespace synth
namespace tqsd {
struct Hsyn;
}

namespace iophost {

struct Mod {
  const char* name;  // the name the module's IRX image carries
  uint32_t memory_size;
  iopk::ModuleStart start;
  uint32_t server;  // the RPC server the module registers, 0 for none
};
constexpr int kMods = 12;
extern const Mod MODS[kMods];

constexpr uint32_t kLibsdDataOffset = 19776;  // the library's data inside its module block
constexpr int kTapFrames = 256;

using WriteTrace = void (*)(void* user, uint32_t reg, uint16_t value);
using DmaTrace = void (*)(void* user, int core, uint32_t iop_address, uint32_t bytes, int host_null, uint32_t chcr,
                          void* host);
using AdmaTrace = void (*)(void* user, int core, uint32_t iop_address, const void* dst, uint32_t bytes);

const IopHostBinding* HostBinding();
void host_init(SndMixer* mixer, const iopk::Hooks* hooks);
iopk::ModuleStart NativeStart(const char* name, uint32_t* size);
const char* NameBySize(uint32_t memory_size);
// The RPC server the native module of that name registers; 0 for none or an unknown name.
uint32_t NativeServer(const char* name);
void SetMixTap(sndhost::MixTapFn tap, void* user);

// Hook and callback bodies.
void spu_run(void* user, int n);
void spu_tick(void* user);
void mix_event(void* user, int type, int argument);
void mix_adma(void* user, int core, uint32_t iop_address, void* dst, uint32_t length);
uint32_t md_chmsg(void* user, uint32_t iop_address, uint32_t message, uint32_t data);
int libsd_start(const iopk::ModuleArgs* args);
// The library's hardware record for a module block at module_base (what libsd_start attaches).
sd::Hw HwRecord(uint32_t module_base);

// Trace relays of the sound device library.
void sd_trace(void* user, int kind, uint32_t reg, uint16_t value);
void sd_trace_dma(void* user, int core, uint32_t iop_address, uint32_t chcr, uint32_t bytes, void* host);
void sd_pre_write(void* user, uint32_t reg, uint16_t value);

// Offered without a caller in this program: the two halves of host_init, the table fillers and
// the trace setters.
void Init(SndMixer* mixer, const iopk::Hooks* hooks, WriteTrace write_trace, void* user);
void WireNative();
void HsynNative(synth::Hsyn* synth_table, tqsd::Hsyn* tqsd_table);
void MidiNative(synth::Midi* midi_table);
void SetPreWriteTrace(WriteTrace trace, void* user);
void SetReadTrace(WriteTrace trace, void* user);
void SetDmaTrace(DmaTrace trace, void* user);
void SetAdmaTrace(AdmaTrace trace, void* user);

// Test seam: where md_chmsg finds the synthesizer (null slots: the synthesizer module itself).
struct SynthLink {
  uint32_t (*base)();
  uint32_t (*chmsg)(int port, uint32_t message);
};
void SetSynthLink(const SynthLink* link);
// The mixer the wiring drives (null before host_init).
SndMixer* Mixer();

}  // namespace iophost
