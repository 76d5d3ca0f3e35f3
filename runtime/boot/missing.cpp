/*
 * Reports a missing game routine on standard error, flushing standard output first, then exits.
 */
#include "runtime/boot/missing.h"

#include <cstdio>
#include <cstdlib>

void sp_missing(const SpMissing* record) {
  std::fflush(stdout);
  std::fprintf(stderr, "yrbo: reached %s (%s), a game routine this build does not carry\n", record->name,
               record->file);
  std::fflush(stderr);
  std::exit(70);
}
