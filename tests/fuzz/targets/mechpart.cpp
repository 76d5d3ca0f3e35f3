// Mech part files as the sortie's mech loader reads them: the fitted assembly's part files and
// motion file on a disc, one of them (chosen by the input's first byte, the motion file last)
// the rest of the input, then the mech loaded into its part buffer in both levels of detail.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/sortie.h"
#include "src/rk/rkctrl.h"
#include "src/rk/rkloader.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/part_files.h"
#include "tests/support/synthetic_mech.h"

namespace {
constexpr int kBodyPositions = 14;

// The assembly's files: each position's part file, then its motion file.
const std::vector<FuzzFile>& assembly_files() {
  static const std::vector<FuzzFile> files = [] {
    const std::map<int, std::string> all = partfix::synthetic_part_files();
    RkPlayerParamSt p;
    partfix::synthetic_part_params(&p);
    std::vector<FuzzFile> out;
    for (int pos = 0; pos < kBodyPositions; ++pos) {
      const int n = partfix::file_base(pos) + 1 + pos;
      out.push_back({n, all.at(n)});
    }
    const int motion = 60000 + RkLoader_GetAnimIdFromCoreArmLeg(&p);
    out.push_back({motion, all.at(motion)});
    return out;
  }();
  return files;
}
}  // namespace

FUZZ_TARGET(mechpart) {
  if (!size) return 0;
  std::vector<FuzzFile> files = assembly_files();
  files[data[0] % files.size()].bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!fuzz_disc_files(files)) return 0;
  std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
  std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
  for (int k = 0; k < SORTIE_SLOTS; ++k) s_sortie.assembly[k] = &g_nextstage.assembly[k];
  SynthAssembly a;
  synth_assembly(&a);
  fuzz_rq_fresh();
  for (int detail : {1, 0}) {
    std::memcpy(&g_nextstage.assembly[0], a.record, sizeof a.record);
    Memm_InitGeneralBuffer();
    if (!Memm_AllocStageBuffer(0x40000)) return 0;
    NowPlayerNum = 4;
    for (int m = 0; m < 4; ++m) RkCtrl_Init(m);
    RkLoader_Init();
    RkLoader_AllocRkBuffer();
    RkLoader_LoadAndSetup(g_pbufRk[0], -1, 0, detail);
  }
  NowPlayerNum = 0;
  std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
  std::memset(static_cast<void*>(&g_nextstage), 0, sizeof g_nextstage);
  return 0;
}
