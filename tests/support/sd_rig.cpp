/*
 * Runs the SPU2 mixer and the sound library under the IOP kernel's scheduler, all on one static
 * rig. The wiring function must come first: it makes the mixer that the hooks use and hands the
 * kernel those hooks. From then on, advancing IOP time is what drives mixing and servicing, and
 * mixer events come back as interrupt lines.
 */
#include "tests/support/sd_rig.h"

#include <cstring>

#include "runtime/iop/iopk.h"
#include "runtime/spu2/snd_mixer.h"

namespace sdrig {
namespace {

Rig g_rig;
void (*g_body)() = nullptr;
bool g_done = false;

// With recording on, each call appends 2 * n samples, so n = 48 grows the buffer by 96; otherwise
// the mixer still runs, with no output buffer.
void spu_run(void*, int n) {
  Rig& r = g_rig;
  if (!r.record) {
    snd_mixer_mix(r.mixer, nullptr, n);
    return;
  }
  const size_t at = r.out.size();
  r.out.resize(at + 2 * static_cast<size_t>(n));
  snd_mixer_mix(r.mixer, r.out.data() + at, n);
}

void spu_tick(void*) {
  ++g_rig.passes;
  snd_mixer_service(g_rig.mixer);
}

void raise(int line) {
  ++g_rig.irq_lines[line];
  iopk::RaiseIrq(line);
}

void mix_event(void*, int kind, int core) {
  if (kind == SND_EVENT_IRQ) {
    raise(sd::kLineSpu2);
  } else if (kind == SND_EVENT_DMA_END) {
    sd::DmaEnd(core);
    raise(core ? sd::kLineDma1 : sd::kLineDma0);
  }
}

// The sum is 64-bit so a large byte count cannot wrap past the bound; a block running over the end
// of RAM is skipped whole, leaving dst untouched.
void mix_adma(void*, int, uint32_t iop_address, void* dst, uint32_t bytes) {
  const void* src = iopk::Ptr(iop_address);
  if (src && (iop_address & 0x1FFFFF) + uint64_t{bytes} <= iopk::kRamSize) std::memcpy(dst, src, bytes);
}

int ee_write(void*, void* ee_address, const void* source, uint32_t length) {
  std::memcpy(ee_address, source, length);
  return 1;
}

void thread_entry(void*) {
  g_body();
  g_done = true;
}

}  // namespace

Rig& rig() { return g_rig; }

void wire() {
  Rig& r = g_rig;
  iopk::Reset();
  if (!r.mixer) r.mixer = snd_mixer_create();
  snd_mixer_reset(r.mixer);
  std::memset(snd_mixer_ram(r.mixer), 0, 2u << 20);
  snd_mixer_set_mode(r.mixer, SND_INTERP_GAUSS, 1);
  snd_mixer_set_callbacks(r.mixer, mix_event, mix_adma, nullptr);
  r.record = false;
  r.out.clear();
  r.passes = 0;
  std::memset(r.irq_lines, 0, sizeof r.irq_lines);
  iopk::Hooks h{};
  h.mix = spu_run;
  h.pump = spu_tick;
  h.ee_write = ee_write;
  iopk::SetHooks(&h);
  r.module_base = iopk::AllocSysMemory(0, 22912, 0);
  // The zero area starts 19776 bytes into the 22912-byte block, leaving 3136 bytes for it.
  r.hw = sd::Hw{r.mixer, nullptr, iopk::SdHwSync, nullptr, nullptr, iopk::Ram(), iopk::kRamSize,
                r.module_base + 19776, nullptr};
  sd::ResetModuleState();
  sd::Attach(iopk::SdKernel(), &r.hw);
}

void reattach() { sd::Attach(iopk::SdKernel(), &g_rig.hw); }

void unwire() {
  sd::Attach(nullptr, nullptr);
  sd::ResetModuleState();
  iopk::Reset();
  iopk::SetHooks(nullptr);
  if (g_rig.mixer) snd_mixer_set_callbacks(g_rig.mixer, nullptr, nullptr, nullptr);
}

bool run_thread(void (*fn)(), int priority, uint64_t limit) {
  g_body = fn;
  g_done = false;
  iopk::ThreadParam p{0, 0, thread_entry, 0x4000, priority};
  const int id = iopk::CreateThread(&p);
  if (id <= 0) return false;
  iopk::StartThread(id, nullptr);
  // Completion is checked between mix ticks, so a limit of 0 advances nothing.
  const uint64_t end = iopk::Now() + limit;
  while (!g_done && iopk::Now() < end) iopk::Advance(iopk::Now() + iopk::kMixTick);
  return g_done;
}

void run_for(uint64_t cycles) { iopk::Advance(iopk::Now() + cycles); }

}  // namespace sdrig
