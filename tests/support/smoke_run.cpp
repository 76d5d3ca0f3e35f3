/*
 * Plays the recorded smoke road once through the synthetic program and collects the records the
 * tests read. The disc image and replay are built on the first call and handed to every later run,
 * while names like {dir}/disc.iso stand for files in the run's own folder.
 */
#include "tests/support/smoke_run.h"

#include "tests/support/synthetic_disc.h"
#include "tests/support/tempdir.h"
#include "tests/support/test_paths.h"
#include "yrbo_synthetic_path.h"

std::vector<SmokePadRow> smoke_run_sortie_rows() {
  constexpr int s = SMOKE_SORTIE_VBLANK;
  // Each row holds its buttons until the next one, so the walk from s + 11 lasts 40 vertical
  // blanks and the zero row lets Cross go after 6.
  return {{s + 11, 0x1000}, {s + 51, 0x2000}, {s + 71, 0x1000}, {s + 91, 0x0040}, {s + 97, 0x0000}};
}

std::vector<int> smoke_run_dumps() {
  constexpr int s = SMOKE_SORTIE_VBLANK;
  // The dumps at s + 50, 70 and 90 fall one vertical blank before the next pad row, so each shows
  // how the previous key's movement ended.
  return {s + 6, s + 50, s + 70, s + 90, s + 122, s + 171, s + 531};
}

SharedRun smoke_road_run(const std::string& name, const std::string& iop_backend) {
  // The inputs are the same for every run: made once per test process.
  static const TempDir dir;
  // Must come after dir: both statics write into that folder, and statics are destroyed in reverse
  // order, so the folder outlives them.
  static const std::string image = build_synthetic_disc(dir.path());
  static const SmokeReplay smoke = smoke_replay(dir, smoke_run_sortie_rows());
  std::string dumps;
  for (int vb : smoke_run_dumps()) dumps += (dumps.empty() ? "" : ",") + std::to_string(vb);
  dumps += "," + std::to_string(SMOKE_RUN_SAVE_DUMP);
  std::map<std::string, std::string> env = {
      {"YRBO_ISO", "{dir}/disc.iso"},
      {"YRBO_MEMCARD", "{dir}/card"},
      {"YRBO_DISC_TRACE", std::string("{dir}/") + SMOKE_RUN_TRACE},
      {"YRBO_RQ_HASH", "1"},
      {"YRBO_STATE_HASH", "1"},
      {"YRBO_STATE_FIELDS", std::string(yrbo_test_source_dir()) + "/port/statehash/fields.txt"},
      {"YRBO_STATE_DUMP", dumps},
      {"YRBO_STATE_DUMP_DIR", std::string("{dir}/") + SMOKE_RUN_DUMP_DIR},
      {"YRBO_AUDIO_DUMP", std::string("{dir}/") + SMOKE_RUN_WAV},
      {"YRBO_SND_TRACE", std::string("{dir}/") + SMOKE_RUN_SND_TRACE}};
  if (!iop_backend.empty()) env["YRBO_IOPK_BACKEND"] = iop_backend;
  // The backend is part of the run's name, so that runs differing only in it stay apart.
  return shared_run("smoke_" + name + (iop_backend.empty() ? "" : "_" + iop_backend), YRBO_SYNTHETIC_PROGRAM_PATH,
                    {"--headless", "--fast", "--exit-after", std::to_string(SMOKE_EXIT_AFTER), "--replay",
                     "{dir}/smoke.rpl"},
                    env, {{"disc.iso", image}, {"card", smoke.card}, {"smoke.rpl", smoke.path}});
}
