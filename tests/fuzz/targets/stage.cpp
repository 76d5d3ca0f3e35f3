// A whole stage as the sortie start loads it: the stage block, the destroyable-object, character
// and event files (each packed as the disc holds it, a stored stream so that the bytes reach the
// loader as given) and the environment ball, on a disc of their own; then Stage_Load over a fresh
// sortie layout. The input is the four contents, each after its little-endian length, and the
// ball as the rest.
#include <cstring>
#include <string>
#include <vector>

#include "src/enemy/enemy.h"
#include "src/main/loopsortie.h"
#include "src/main/memm.h"
#include "src/main/npctab.h"
#include "src/main/sortie.h"
#include "src/rk/rkboot.h"
#include "src/stage/stage.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/game_files.h"

namespace {
// A bound on the three unpacked sizes well inside region 1 (the sortie layout leaves it most of
// the working memory).
constexpr uint32_t kLimit = 0x1000000;

std::string packed(const std::string& data) { return std::string(32, '\0') + tqlzss_stored(data); }
}  // namespace

FUZZ_TARGET(stage) {
  FuzzBytes in{data, size};
  const std::string block = in.section(), dobj = in.section(), chr = in.section(), ev = in.section();
  const std::string ball(reinterpret_cast<const char*>(in.rest()), in.n);
  std::vector<FuzzFile> files = {{10000, packed(block)}, {10016, packed(dobj)}, {10032, packed(chr)},
                                 {10048, packed(ev)}};
  if (!ball.empty()) files.push_back({6, ball});
  if (!fuzz_disc_files(files)) return 0;
  Stage_Reset();
  Enemy_Reset();
  LoopSortie_Reset();
  DF_NPCTAB_Reset();
  std::memset(static_cast<void*>(&s_sortie), 0, sizeof s_sortie);
  std::memset(RkOptFlag, 0, sizeof RkOptFlag);
  Memm_InitGeneralBuffer();
  if (!Memm_AllocStageBuffer(64 * 64)) return 0;
  fuzz_rq_fresh();
  Stage_Load(0, kLimit);
  Stage_Reset();
  Enemy_Reset();
  LoopSortie_Reset();
  return 0;
}
