/*
 * Works through file-level state: the mixer pointer, the trace slots and the static function
 * tables, so there is one host at a time. host_init stores the mixer, resets the kernel and then
 * publishes the tables. After that the kernel drives the mixer through spu_run and spu_tick, and
 * the mixer calls back into mix_event and mix_adma. libsd_start copies the mixer pointer into the
 * hardware record, so Init has to come before the sound library starts.
 */
#include "runtime/iop/iophost.h"

#include <cstring>

#include "runtime/iop/ads/ads.h"
#include "runtime/iop/evag/evag.h"
#include "runtime/iop/hsyn/hsyn.h"
#include "runtime/iop/ivag/ivag.h"
#include "runtime/iop/midi/midi.h"
#include "runtime/iop/mfstrm/mfstrm.h"
#include "runtime/iop/mvag/mvag.h"
#include "runtime/iop/sd.h"
#include "runtime/iop/sdr.h"
#include "runtime/iop/sein/sein.h"
#include "runtime/iop/synth/synth.h"
#include "runtime/iop/tqsd.h"
#include "runtime/log/log.h"
#include "runtime/spu2/snd_mixer.h"

namespace iophost {

// NameBySize identifies a module by memory_size alone, so the sizes must stay distinct; names are
// matched exactly.
const Mod MODS[kMods] = {
    {"Sound_Device_Library", 22912, libsd_start, 0},
    {"Midi_Sequencer_Module", 16116, midi::ModuleStart, 0},
    {"SPU2_Synthesizer_Module", 61778, hsyn::ModuleStart, 0},
    {"SE_Sequence_Input_Module", 7328, sein::ModuleStart, 0},
    {"tqsd", 3424, tqsd::ModuleStart, tqsd::kServer},
    {"tqsdads", 11568, ads::ModuleStart, 0},
    {"tqsdsyth", 73408, synth::ModuleStart, 0},
    {"sdr_driver", 6680, sdr::ModuleStart, sdr::kServer},
    {"tqsdevag", 7872, evag::ModuleStart, 0},
    {"tqsdmvag", 26224, mvag::ModuleStart, 0},
    {"TqMFStrm", 30240, mfstrm::ModuleStart, mfstrm::kServer},
    {"tqiopsdivag", 24688, ivag::ModuleStart, 0},
};

namespace {

// Four channel callback records lie at 8180, 8272, 8364 and 8456 bytes from the synthesizer's
// base.
constexpr uint32_t kChMsgOffset = 8180;
constexpr uint32_t kChMsgStride = 92;
constexpr uint32_t kChMsgPorts = 4;

SndMixer* g_mixer = nullptr;
sndhost::MixTapFn g_tap = nullptr;
void* g_tap_user = nullptr;
WriteTrace g_write = nullptr, g_read = nullptr, g_pre = nullptr;
void *g_write_user = nullptr, *g_read_user = nullptr, *g_pre_user = nullptr;
DmaTrace g_dma = nullptr;
void* g_dma_user = nullptr;
AdmaTrace g_adma = nullptr;
void* g_adma_user = nullptr;
bool g_warned_chmsg = false;
SynthLink g_link{};
sd::Hw g_hw{};

// Static storage keeps the pointers handed out by WireNative valid for the whole run.
synth::Hsyn g_synth_hsyn{};
tqsd::Hsyn g_tqsd_hsyn{};
synth::Midi g_synth_midi{};

const IopHostBinding k_binding = {host_init, NativeStart, SetMixTap, NameBySize, NativeServer};

// Each link slot falls back on its own, so a link may replace the base and keep the module's
// chMsgCB, or the reverse.
uint32_t synth_base() { return g_link.base ? g_link.base() : synth::Base(); }
uint32_t synth_chmsg(int port, uint32_t message) {
  return g_link.chmsg ? g_link.chmsg(port, message) : synth::ChMsgCB(port, message);
}

}  // namespace

const IopHostBinding* HostBinding() { return &k_binding; }
SndMixer* Mixer() { return g_mixer; }

// The caller's hooks are copied, then mix, pump and next_event are overwritten whatever they held.
// The tap, the synth link and the read, pre-write, DMA and AutoDMA traces are left alone and
// survive a second Init. A null mixer is accepted: no callbacks are installed and spu_run and
// spu_tick do nothing.
void Init(SndMixer* mixer, const iopk::Hooks* hooks, WriteTrace write_trace, void* user) {
  g_mixer = mixer;
  g_write = write_trace;
  g_write_user = user;
  g_warned_chmsg = false;
  iopk::Reset();
  iopk::Hooks h = hooks ? *hooks : iopk::Hooks{};
  h.mix = spu_run;
  h.pump = spu_tick;
  h.next_event = nullptr;
  iopk::SetHooks(&h);
  if (mixer) snd_mixer_set_callbacks(mixer, mix_event, mix_adma, nullptr);
}

// Either table may be null and is then skipped. A table is cleared before filling, so slots not
// assigned here end up null. The lambdas capture nothing, which lets them convert to plain
// function pointers.
void HsynNative(synth::Hsyn* s, tqsd::Hsyn* t) {
  if (s) {
    *s = synth::Hsyn{};
    s->atick = [](void*, uint32_t table) { return hsyn::ATick(table); };
    s->load = [](void*, uint32_t table, uint32_t port, uint32_t body, uint32_t hd, uint32_t slot) {
      return hsyn::Load(table, port, body, hd, slot);
    };
    s->vtrans = [](void*, int16_t ch, uint32_t iop, uint32_t spu, uint32_t size) {
      return hsyn::VoiceTrans(ch, iop, spu, size);
    };
    s->effect = [](void*, uint32_t rec) { return hsyn::SetEffectAttr(rec); };
    s->setvol = [](void*, uint32_t table, uint32_t port, uint32_t vol) {
      // Only the low 16 bits of the volume pass on: 0x10040 arrives as 0x0040.
      return hsyn::SetVolume(table, port, static_cast<uint16_t>(vol));
    };
    s->allnoteoff = [](void*, uint32_t table, uint32_t port) { return hsyn::AllNoteOff(table, port); };
    s->resetctl = [](void*, uint32_t table, uint32_t port) { return hsyn::ResetAllControler(table, port); };
    s->statbuf = [](void*, uint32_t addr) { return hsyn::SetVoiceStatBuffer(addr); };
    s->chstat = [](void*, uint32_t table, uint32_t port, uint32_t addr) { return hsyn::GetChStat(table, port, addr); };
    s->outmode = [](void*, int mode) { return hsyn::SetOutputMode(mode); };
    s->semax = [](void*, uint32_t n) { return hsyn::SESetMaxVoices(n); };
    s->seretr = [](void*, uint32_t table, uint32_t port, uint32_t id, uint32_t addr, int count) {
      return hsyn::SERetrieveVoiceNumberByID(table, port, id, addr, count);
    };
    s->msget = [](void*, uint32_t table, uint32_t port, uint32_t id, uint32_t addr, int count) {
      return hsyn::MSGetVoiceStateByID(table, port, id, addr, count);
    };
  }
  if (t) {
    *t = tqsd::Hsyn{};
    t->init = [](void*, int table, int tick_us) {
      return hsyn::Init(static_cast<uint32_t>(table), static_cast<uint32_t>(tick_us));
    };
    t->reserve = [](void*, const uint32_t mask[2]) { hsyn::SetReservVoice(mask); };
  }
}

void MidiNative(synth::Midi* m) {
  if (m) {
    *m = synth::Midi{};
    m->init = [](void*, uint32_t t, uint32_t us) { return midi::Init(t, us); };
    m->atick = [](void*, uint32_t t) { return midi::ATick(t); };
    m->load = [](void*, uint32_t t, uint32_t j) { return midi::Load(t, j); };
    m->select = [](void*, uint32_t t, uint32_t j, uint32_t n) { return midi::SelectMidi(t, j, n); };
    m->play = [](void*, uint32_t t, uint32_t j, uint32_t on) { return midi::MidiPlaySwitch(t, j, on); };
    m->loc = [](void*, uint32_t t, uint32_t j, uint32_t tick) { return midi::MidiSetLocation(t, j, tick); };
    m->abstempo = [](void*, uint32_t t, uint32_t j) { return midi::MidiGetAbsoluteTempo(t, j); };
    m->reltempo = [](void*, uint32_t t, uint32_t j, uint32_t v) { return midi::MidiSetRelativeTempo(t, j, v); };
  }
  // Installed even when m is null, since the resolver belongs to the MIDI module and not to the
  // table.
  midi::SetChMsgResolver(md_chmsg, nullptr);
}

void WireNative() {
  HsynNative(&g_synth_hsyn, &g_tqsd_hsyn);
  MidiNative(&g_synth_midi);
  tqsd::SetHsyn(&g_tqsd_hsyn);
  synth::SetHsyn(&g_synth_hsyn);
  synth::SetMidi(&g_synth_midi);
}

// Passing a null write trace also clears one set by an earlier Init.
void host_init(SndMixer* mixer, const iopk::Hooks* hooks) {
  Init(mixer, hooks, nullptr, nullptr);
  WireNative();
}

// On a null or unknown name the result is null and *size keeps its old value.
iopk::ModuleStart NativeStart(const char* name, uint32_t* size) {
  if (!name) return nullptr;
  for (const Mod& m : MODS)
    if (std::strcmp(m.name, name) == 0) {
      if (size) *size = m.memory_size;
      return m.start;
    }
  return nullptr;
}

const char* NameBySize(uint32_t memory_size) {
  for (const Mod& m : MODS)
    if (m.memory_size == memory_size) return m.name;
  return nullptr;
}

uint32_t NativeServer(const char* name) {
  if (!name) return 0;
  for (const Mod& m : MODS)
    if (std::strcmp(m.name, name) == 0) return m.server;
  return 0;
}

void SetMixTap(sndhost::MixTapFn tap, void* user) {
  g_tap = tap;
  g_tap_user = tap ? user : nullptr;
}

// Without a tap the mixer advances n frames in one call with no output buffer. With one, the
// frames go through a stereo stack buffer in blocks of at most kTapFrames: n = 600 gives taps of
// 256, 256 and 88.
void spu_run(void*, int n) {
  if (!g_mixer || n <= 0) return;
  if (!g_tap) {
    snd_mixer_mix(g_mixer, nullptr, n);
    return;
  }
  int16_t buf[2 * kTapFrames];
  while (n > 0) {
    const int k = n < kTapFrames ? n : kTapFrames;
    snd_mixer_mix(g_mixer, buf, k);
    g_tap(g_tap_user, buf, k);
    n -= k;
  }
}

void spu_tick(void*) {
  if (g_mixer) snd_mixer_service(g_mixer);
}

void mix_event(void*, int type, int argument) {
  if (type == SND_EVENT_IRQ) {
    iopk::RaiseIrq(sd::kLineSpu2);
  } else if (type == SND_EVENT_DMA_END) {
    // The library hears of the finished transfer before the interrupt is raised, so a handler run
    // by RaiseIrq comes after DmaEnd. Argument 0 selects the first DMA line, anything else the
    // second.
    sd::DmaEnd(argument);
    iopk::RaiseIrq(argument ? sd::kLineDma1 : sd::kLineDma0);
  }
}

void mix_adma(void*, int core, uint32_t iop_address, void* dst, uint32_t length) {
  const void* src = iopk::Ptr(iop_address);
  // The end is computed in 64 bits so that a large length cannot wrap past the check. A block that
  // is unmapped or runs beyond RAM becomes silence as a whole, with no partial copy.
  if (src && uint64_t{iop_address & 0x1FFFFF} + length <= iopk::kRamSize) std::memcpy(dst, src, length);
  else std::memset(dst, 0, length);
  // Runs after dst is filled, so the trace sees the bytes the mixer gets, silence included.
  if (g_adma) g_adma(g_adma_user, core, iop_address, dst, length);
}

uint32_t md_chmsg(void*, uint32_t iop_address, uint32_t message, uint32_t) {
  const uint32_t base = synth_base();
  // Unsigned subtraction turns an address below the records into a huge offset, which the range
  // test rejects. An offset of 184 is port 2, while 190 fails because it falls inside a record.
  // Unmatched callbacks return the message unchanged and log once per Init.
  const uint32_t off = iop_address - base - kChMsgOffset;
  if (off < kChMsgStride * kChMsgPorts && base != 0 && off % kChMsgStride == 0)
    return synth_chmsg(static_cast<int>(off / kChMsgStride), message);
  if (!g_warned_chmsg) {
    g_warned_chmsg = true;
    plat_log("iophost: modmidi channel callback %06x is not a SYTH chMsgCB (passed)", iop_address);
  }
  return message;
}

sd::Hw HwRecord(uint32_t module_base) {
  return sd::Hw{g_mixer, nullptr, iopk::SdHwSync, sd_trace, sd_trace_dma, iopk::Ram(), iopk::kRamSize,
                module_base + kLibsdDataOffset, sd_pre_write};
}

// The record is filled before Attach receives its address, and module state is reset before
// ModuleStart runs. Null args count as a block at address 0.
int libsd_start(const iopk::ModuleArgs* args) {
  g_hw = HwRecord(args ? args->base : 0);
  sd::ResetModuleState();
  sd::Attach(iopk::SdKernel(), &g_hw);
  return sd::ModuleStart();
}

void sd_trace(void*, int kind, uint32_t reg, uint16_t value) {
  if (kind == 'W' && g_write) g_write(g_write_user, reg, value);
  else if (kind == 'R' && g_read) g_read(g_read_user, reg, value);
}

void sd_trace_dma(void*, int core, uint32_t iop_address, uint32_t chcr, uint32_t bytes, void* host) {
  // The trace takes bytes before chcr, the reverse of the relay's own order, and gets a flag
  // telling whether host is null.
  if (g_dma) g_dma(g_dma_user, core, iop_address, bytes, host == nullptr, chcr, host);
}

void sd_pre_write(void*, uint32_t reg, uint16_t value) {
  if (g_pre) g_pre(g_pre_user, reg, value);
}

// A null trace switches its relay off; this holds for the setters below too.
void SetPreWriteTrace(WriteTrace trace, void* user) {
  g_pre = trace;
  g_pre_user = user;
}
void SetReadTrace(WriteTrace trace, void* user) {
  g_read = trace;
  g_read_user = user;
}
void SetDmaTrace(DmaTrace trace, void* user) {
  g_dma = trace;
  g_dma_user = user;
}
void SetAdmaTrace(AdmaTrace trace, void* user) {
  g_adma = trace;
  g_adma_user = user;
}
// The link is copied, so the caller's struct may be temporary; null brings back the synthesizer
// module's own functions.
void SetSynthLink(const SynthLink* link) { g_link = link ? *link : SynthLink{}; }

}  // namespace iophost
