// The libFuzzer entry points of the fuzz tree's one program: the target named by
// YRBO_FUZZ_TARGET gets every input.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz.h"

namespace {
FuzzFn g_target = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* name = std::getenv("YRBO_FUZZ_TARGET");
  g_target = name ? fuzz_target(name) : nullptr;
  if (!g_target) {
    std::fprintf(stderr, "fuzz: set YRBO_FUZZ_TARGET to one of:");
    for (const std::string& t : fuzz_target_names()) std::fprintf(stderr, " %s", t.c_str());
    std::fprintf(stderr, "\n");
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return g_target(data, size); }
