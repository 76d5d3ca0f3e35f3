// The assembly coefficient file (game file 91) and the overweight table (game file 95) as the
// boot reads them, then a fitted mech's figures derived from them for every animation set, as
// the assembly screens and the sortie start derive them.
// Input: four bytes of file 91's length, file 91, then file 95.
#include <string>

#include "src/rk/rkasm.h"
#include "src/rk/rkboot.h"
#include "src/rk/rkctrl.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/synthetic_mech.h"

FUZZ_TARGET(asmparam) {
  FuzzBytes in{data, size};
  const std::string coefficients = in.section();
  const std::string overweight(reinterpret_cast<const char*>(in.rest()), in.n);
  if (!fuzz_disc_files({{ASMPARAM_FILE, coefficients}, {LOADAGE_FILE, overweight}})) return 0;
  synth_asmparam_fill(g_asmparam);
  synth_loadage_fill(RkAsm_LoadageRatioTable);
  AsmParam_Load();
  RkAsm_LoadLoadageRatioTable();
  static SynthAssembly a;
  synth_assembly(&a);
  RkInst_Init(0);
  RkPlayerParamSt* params = RkInst_GetAllPartsParam(&g_rk[0]);
  for (int set = 0; set < RK_ANIM_SETS; set += 3) {
    synth_part_params(params);
    RkAsm_Interface(&g_rk[0].asmp, a.record, params, a.option, set);
  }
  return 0;
}
