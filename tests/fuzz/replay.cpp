// The fuzz targets without libFuzzer: feeds a target its seeds (from the fixture builders) and
// the regression inputs kept beside it, or writes every target's seeds as the fuzzers' corpus.
//   yrbo_fuzz_replay NAME            seeds and tests/fuzz/targets/NAME/*
//   yrbo_fuzz_replay NAME FILE...    those files only
//   yrbo_fuzz_replay --write-seeds DIR   DIR/NAME/seed-N for every target
//   yrbo_fuzz_replay --list          the targets' names
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz.h"
#include "tests/fuzz/seeds.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {
bool read_file(const fs::path& p, std::string* out) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  *out = s.str();
  return true;
}

void run(FuzzFn fn, const std::string& bytes) {
  // A copy of exactly the input's size, as libFuzzer hands it over.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  fn(copy.data(), copy.size());
}

int write_seeds(const fs::path& dir) {
  for (const std::string& name : fuzz_target_names()) {
    const fs::path d = dir / name;
    fs::create_directories(d);
    int i = 0;
    for (const std::string& s : fuzz_seeds(name)) {
      std::ofstream(d / ("seed-" + std::to_string(i++)), std::ios::binary) << s;
    }
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && !std::strcmp(argv[1], "--list")) {
    for (const std::string& t : fuzz_target_names()) std::printf("%s\n", t.c_str());
    return 0;
  }
  if (argc == 3 && !std::strcmp(argv[1], "--write-seeds")) return write_seeds(argv[2]);
  if (argc < 2 || !fuzz_target(argv[1])) {
    std::fprintf(stderr, "fuzz: usage: yrbo_fuzz_replay NAME [FILE...] | --write-seeds DIR | --list\n");
    return 2;
  }
  const FuzzFn fn = fuzz_target(argv[1]);
  std::vector<fs::path> files;
  int seeds = 0;
  if (argc > 2) {
    for (int i = 2; i < argc; ++i) files.emplace_back(argv[i]);
  } else {
    for (const std::string& s : fuzz_seeds(argv[1])) {
      run(fn, s);
      ++seeds;
    }
    const fs::path d = fs::path(yrbo_test_source_dir()) / "tests/fuzz/targets" / argv[1];
    if (fs::is_directory(d))
      for (const auto& e : fs::directory_iterator(d)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
  }
  for (const fs::path& p : files) {
    std::string bytes;
    if (!read_file(p, &bytes)) {
      std::fprintf(stderr, "fuzz: cannot read %s\n", p.c_str());
      return 1;
    }
    std::fprintf(stderr, "fuzz: %s %s\n", argv[1], p.filename().c_str());
    run(fn, bytes);
  }
  std::printf("fuzz: %s: %d seeds and %zu files ran\n", argv[1], seeds, files.size());
  return 0;
}
