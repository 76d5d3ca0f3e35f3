// Stand-ins for neighbours that are not built yet. Each file of this folder holds the stand-ins
// of one subsystem; the work that builds the real code deletes them.
#pragma once
#include <cstdio>
#include <cstdlib>

// A stand-in that must never be reached: names itself and stops like an unported routine.
#define YRBO_PENDING(name)                          \
  do {                                              \
    std::fflush(stdout);                            \
    std::fprintf(stderr, "pending: %s\n", name);    \
    std::fflush(stderr);                            \
    std::_Exit(70);                                 \
  } while (0)
