// The state hash's fields file as the hash loads it: read line by line and compiled into its
// tables. No name tables are loaded here, so every name the file asks for is refused: what is
// fuzzed is the reading of lines, keywords, ranges, rules and conditions up to that point.
#include <string>

#include "runtime/harness/statehash_tables.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(fields) {
  bool opened = false;
  std::string error;
  statehash::compile_fields(fuzz_temp_file(data, size), &opened, &error);
  return 0;
}
