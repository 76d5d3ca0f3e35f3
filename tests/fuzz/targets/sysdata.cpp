// The resident system data as the boot's system-data step reads it: the system data file (its
// header's table pointers and the joint data it holds) and the light effects, then every light
// started on an effect of the table as the stage events start them and run over frames.
// Input: four bytes of the system data's length, the system data, then the light effects.
#include <string>
#include <vector>

#include "src/event/evlight.h"
#include "src/main/memm.h"
#include "src/main/sysdata.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(sysdata) {
  FuzzBytes in{data, size};
  const std::string system = in.section();
  const std::string lights(reinterpret_cast<const char*>(in.rest()), in.n);
  std::vector<FuzzFile> files;
  if (!system.empty()) files.push_back({SYSDATA_FILE_SYSTEM, system});
  if (!lights.empty()) files.push_back({SYSDATA_FILE_LIGHTS, lights});
  if (!fuzz_disc_files(files)) return 0;
  // The read buffer the effect textures go through; laid out once (clearing it is most of a run).
  static const bool laid = (Memm_InitGeneralBuffer(), true);
  (void)laid;
  fuzz_rq_fresh();
  DF_GAME_SystemDataRead();
  EvLight_Reset();
  DF_LIT_Init(LitData);
  for (int light = 0; light < LIT_SLOTS; ++light) DF_LIT_Set(light, (light * 5) % (LIT_EFFECTS + 2) - 1);
  for (int f = 0; f < 90; ++f) DF_LIT_Proc();
  EvLight_Reset();
  return 0;
}
