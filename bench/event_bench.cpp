// One frame of the event manager and the script interpreter: 64 running events of 16 jobs each
// (the timeline issues one job a frame per event) and 16 scripts that wait and issue commands.
#include <benchmark/benchmark.h>

#include "src/event/evmng.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/script/script.h"
#include "src/stage/stage.h"
#include "tests/support/event_script.h"

namespace {

void BM_EventsAndScripts(benchmark::State& state) {
  Memm_InitGeneralBuffer();
  EVMNG_Reset();
  Script_Reset();
  std::vector<evfix::Event> events(EVMNG_SLOTS);
  for (evfix::Event& e : events) {
    e.length = 15;
    e.repeat = 255;
    for (uint32_t j = 0; j < 16; ++j) e.jobs.push_back(evfix::Job{0, 0, j, {1.0f, 2.0f, 3.0f}});
  }
  evfix::LowBuffer cmd(evfix::section(events));
  s_pCmdBuf = cmd.data();
  s_CmdSize = cmd.size();
  EVMNG_Init();
  for (int n = 0; n < EVMNG_SLOTS; ++n) EVMNG_Exec(n);
  evfix::Program p;
  for (uint16_t id = 1; id <= SCR_SLOTS; ++id) p.label(id).wait(2).cmd(101, {{0, 1}, {0, 2}}).jump(-9);
  evfix::LowBuffer scr(p.bytes());
  ScrTopP = scr.data();
  g_ScriptSize = scr.size();
  ScriptInit(ScrTopP);
  for (int id = 1; id <= SCR_SLOTS; ++id) DF_ScriptStart(id, nullptr);
  for (auto _ : state) {
    DF_EVMNG_Proc();
    benchmark::DoNotOptimize(DF_ScriptProc());
  }
  s_pCmdBuf = nullptr;
  s_CmdSize = 0;
  ScrTopP = nullptr;
  g_ScriptSize = 0;
  EVMNG_Reset();
  Script_Reset();
}
BENCHMARK(BM_EventsAndScripts);

}  // namespace
