// yrbo_synthetic_disc DIR: writes the default synthetic disc as DIR/disc.iso and prints its path,
// so that the synthetic program can be run by hand (scripts/demo) without a disc image.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tests/support/synthetic_disc.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "yrbo_synthetic_disc: usage: yrbo_synthetic_disc DIR\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "yrbo_synthetic_disc: cannot make %s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  const std::string path = build_synthetic_disc(argv[1]);
  if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) == 0) {
    std::fprintf(stderr, "yrbo_synthetic_disc: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}
