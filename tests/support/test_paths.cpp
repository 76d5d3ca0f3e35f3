/*
 * Hands out three paths fixed at compile time through macros.
 */
#include "tests/support/test_paths.h"

const char* yrbo_test_source_dir() { return YRBO_SOURCE_DIR; }
const char* yrbo_test_binary_dir() { return YRBO_BINARY_DIR; }
const char* yrbo_test_program_path() { return YRBO_PROGRAM_PATH; }
