#include "tests/support/sd_rig.h"

#include <cstring>

#include "runtime/iop/iophost.h"
#include "runtime/iop/iopk.h"
#include "runtime/spu2/snd_mixer.h"

namespace sdrig {
namespace {

Rig g_rig;
void (*g_body)() = nullptr;
bool g_done = false;

// The wiring's own bodies, with the counts and the recording the tests read.
void record(void*, const int16_t* samples, int frames) {
  if (g_rig.record) g_rig.out.insert(g_rig.out.end(), samples, samples + 2 * frames);
}

void spu_tick(void* user) {
  ++g_rig.passes;
  iophost::spu_tick(user);
}

void mix_event(void* user, int kind, int core) {
  if (kind == SND_EVENT_IRQ) ++g_rig.irq_lines[sd::kLineSpu2];
  else if (kind == SND_EVENT_DMA_END) ++g_rig.irq_lines[core ? sd::kLineDma1 : sd::kLineDma0];
  iophost::mix_event(user, kind, core);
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
  if (!r.mixer) r.mixer = snd_mixer_create();
  snd_mixer_reset(r.mixer);
  std::memset(snd_mixer_ram(r.mixer), 0, 2u << 20);
  snd_mixer_set_mode(r.mixer, SND_INTERP_GAUSS, 1);
  r.record = false;
  r.out.clear();
  r.passes = 0;
  std::memset(r.irq_lines, 0, sizeof r.irq_lines);
  iopk::Hooks h{};
  h.ee_write = ee_write;
  iophost::Init(r.mixer, &h, nullptr, nullptr);
  iophost::SetMixTap(record, nullptr);
  h.mix = iophost::spu_run;
  h.pump = spu_tick;
  iopk::SetHooks(&h);
  snd_mixer_set_callbacks(r.mixer, mix_event, iophost::mix_adma, nullptr);
  r.module_base = iopk::AllocSysMemory(0, 22912, 0);
  r.hw = iophost::HwRecord(r.module_base);
  r.hw.trace = nullptr;
  r.hw.trace_dma = nullptr;
  r.hw.pre_write = nullptr;
  sd::ResetModuleState();
  sd::Attach(iopk::SdKernel(), &r.hw);
}

void reattach() { sd::Attach(iopk::SdKernel(), &g_rig.hw); }

void unwire() {
  sd::Attach(nullptr, nullptr);
  sd::ResetModuleState();
  iopk::Reset();
  iopk::SetHooks(nullptr);
  iophost::SetMixTap(nullptr, nullptr);
  if (g_rig.mixer) snd_mixer_set_callbacks(g_rig.mixer, nullptr, nullptr, nullptr);
}

bool run_thread(void (*fn)(), int priority, uint64_t limit) {
  g_body = fn;
  g_done = false;
  iopk::ThreadParam p{0, 0, thread_entry, 0x4000, priority};
  const int id = iopk::CreateThread(&p);
  if (id <= 0) return false;
  iopk::StartThread(id, nullptr);
  const uint64_t end = iopk::Now() + limit;
  while (!g_done && iopk::Now() < end) iopk::Advance(iopk::Now() + iopk::kMixTick);
  return g_done;
}

void run_for(uint64_t cycles) { iopk::Advance(iopk::Now() + cycles); }

}  // namespace sdrig
