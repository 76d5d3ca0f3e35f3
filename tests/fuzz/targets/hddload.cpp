// The install table (game file 60) as the part loader reads it at the menu start, then every
// part's version and version text asked for as the part lists show them.
#include "src/hdd/loader.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(hddload) {
  if (!fuzz_disc_file(LOADER_INSTALL_FILE, data, size)) return 0;
  loader_Init(nullptr);
  loader_LoadInstallInfo();
  char text[LOADER_VERSION_STRING];
  for (int kind = -1; kind <= LOADER_KINDS; ++kind)
    for (int part = -1; part <= LOADER_PARTS; part += 7) loader_GetPartsVersionString(text, kind, part);
  for (int version = -1; version < 300; ++version) loader_GetVersionString(text, version);
  return 0;
}
