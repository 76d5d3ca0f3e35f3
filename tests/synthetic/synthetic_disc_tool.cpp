// yrbo_synthetic_disc DIR [--smoke]: writes the road's synthetic disc (the default one with the
// stage run's stage as the garage's test-run stage, tests/support/stage_run.h, and the fight and
// arena data, tests/support/synthetic_fight.h and synthetic_arena.h) as DIR/disc.iso and prints its
// path, so that the synthetic program can be run by hand (scripts/demo) without a disc image.
// With --smoke it also writes the road's replay (the arena road: the smoke road with an arena match
// against a computer pilot before the save, and a mission against the fight stage's turrets and
// a walking enemy mech after it) and its empty card folder into DIR and prints, after
// the disc's path, the lines "replay PATH", "card PATH", "sortie VBLANK" (the test-run sortie's
// first frame) and "road VBLANK" (a run that plays the whole road).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tests/support/smoke_replay.h"
#include "tests/support/stage_run.h"
#include "tests/support/synthetic_disc.h"

int main(int argc, char** argv) {
  bool smoke = false, bad = argc < 2;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
    else bad = true;
  }
  if (bad) {
    std::fprintf(stderr, "yrbo_synthetic_disc: usage: yrbo_synthetic_disc DIR [--smoke]\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "yrbo_synthetic_disc: cannot make %s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  SyntheticDiscOptions o;
  o.numbered = stgfix::stage_run_road_numbered();
  o.fight = true;
  const std::string path = build_synthetic_disc(argv[1], o);
  if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) == 0) {
    std::fprintf(stderr, "yrbo_synthetic_disc: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  if (smoke) {
    // The replay names the card folder by the digest of its contents: it must start empty.
    const std::string card = std::string(argv[1]) + "/smoke_card";
    std::filesystem::remove_all(card, ec);
    const SmokeReplay r = smoke_replay_in(argv[1], {}, "smoke", stgfix::kStageRunRoadLater, true);
    if (!std::filesystem::is_regular_file(r.path, ec) || !std::filesystem::is_directory(r.card, ec)) {
      std::fprintf(stderr, "yrbo_synthetic_disc: cannot write the smoke replay into %s\n", argv[1]);
      return 1;
    }
    std::printf("replay %s\ncard %s\nsortie %d\nroad %d\n", r.path.c_str(), r.card.c_str(), SMOKE_SORTIE_VBLANK,
                smoke_arena_exit_after(stgfix::kStageRunRoadLater));
  }
  return 0;
}
